// The built program, started as a child process.
#include "base/os/os_test_util.h"
#include "qv/main/program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Says so on standard error once the first context runs without a game window.
constexpr const char* READY_TEXT = "running headless";

class ProgramProcess {
  public:
    ProgramProcess(const OsTempFolder& folder, const std::vector<std::string>& args) {
        std::vector<std::string> all = {QV_PROGRAM_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // A private data and runtime folder: the lock of a copy the developer runs is elsewhere.
        std::vector<std::string> vars = {"XDG_RUNTIME_DIR=" + folder.Path(),
                                         "XDG_DATA_HOME=" + folder.Path(),
                                         "XDG_CONFIG_HOME=" + folder.Path(), "QV_HEADLESS=1"};
        for (char** e = environ; *e; ++e)
            vars.push_back(*e);
        std::vector<char*> envp;
        for (std::string& v : vars)
            envp.push_back(v.data());
        envp.push_back(nullptr);

        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        const int error =
            posix_spawn(&m_pid, QV_PROGRAM_PATH, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_stderr = fds[0];
        EXPECT_EQ(error, 0) << strerror(error);
        if (error)
            m_pid = -1;
    }
    ~ProgramProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        close(m_stderr);
    }

    // Reads standard error until `text` shows or the stream ends (the process ended).
    bool WaitForText(const char* text) {
        char buffer[512];
        while (m_text.find(text) == std::string::npos) {
            const ssize_t n = read(m_stderr, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_text.append(buffer, size_t(n));
        }
        return true;
    }
    // The exit status (as waitpid gives it).
    int Wait() {
        int status = -1;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return status;
    }
    pid_t Pid() const { return m_pid; }
    const std::string& Text() const { return m_text; }

  private:
    pid_t m_pid = -1;
    int m_stderr = -1;
    std::string m_text;
};

bool ExitedWithZero(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ProgramTest, ExitOptionEndsAtOnceWithZero) {
    OsTempFolder folder;
    // An unknown option stops the parse silently; what came before it holds.
    const std::vector<std::string> cases[] = {{"-exit"}, {"/EXIT"}, {"-mute", "-exit", "-bogus"}};
    for (const auto& args : cases) {
        ProgramProcess program(folder, args);
        const bool ran = program.WaitForText(READY_TEXT);
        EXPECT_FALSE(ran) << args[0];
        if (!ran) {
            EXPECT_TRUE(ExitedWithZero(program.Wait())) << args[0];
        }
    }
}

TEST(ProgramTest, QuitSignalsEndTheRunCleanly) {
    for (int signal : {SIGTERM, SIGINT}) {
        OsTempFolder folder;
        // The transaction layer starts for real: it is pointed at a loopback port, never at the
        // servers' names.
        ProgramProcess program(folder,
                               {"-authsrv=127.0.0.1:9", "-password=hunter2", "-mute", "-bogus"});
        ASSERT_TRUE(program.WaitForText(READY_TEXT)) << program.Text();
        // The password left the process's visible arguments during start-up.
        const std::string cmdline =
            OsReadFile("/proc/" + std::to_string(program.Pid()) + "/cmdline");
        EXPECT_NE(cmdline.find("-mute"), std::string::npos);
        EXPECT_EQ(cmdline.find("hunter2"), std::string::npos);
        ASSERT_EQ(kill(program.Pid(), signal), 0);
        EXPECT_TRUE(ExitedWithZero(program.Wait())) << signal;
    }
}

} // namespace

namespace {

bool Blocked(int signal) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

TEST(QuitSignalsTest, StopRestoresTheMaskAndDropsPendingQuitSignals) {
    ASSERT_FALSE(Blocked(SIGTERM));
    MainQuitSignalsStart();
    EXPECT_TRUE(Blocked(SIGTERM));
    EXPECT_TRUE(Blocked(SIGINT));
    // Pending on this thread, where the watcher cannot read it: the stop must not let it end
    // the process when the mask is restored.
    ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);
    MainQuitSignalsStop();
    EXPECT_FALSE(Blocked(SIGTERM));
    EXPECT_FALSE(Blocked(SIGINT));
    EXPECT_EQ(MainQuitSignalCount(), 0u);
}

} // namespace
