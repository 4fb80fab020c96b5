// The built program, started as a child process.
#include "os/os_test_util.h"
#include "main/program.h"
#include "tests/peer/child_wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Says so on standard error once the first context runs without a game window.
constexpr const char* READY_TEXT = "running headless";
// Far above what a start or an end takes on a loaded machine.
constexpr std::chrono::seconds PROGRAM_TIME_LIMIT{60};

class ProgramProcess {
  public:
    // `env` entries come first, so they win over the folder's and the inherited ones.
    ProgramProcess(const OsTempFolder& folder, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}, const char* cwd = nullptr,
                   const std::string& program = QV_PROGRAM_PATH) {
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // A private data and runtime folder: the lock of a copy the developer runs is elsewhere.
        std::vector<std::string> vars(env);
        for (const char* name : {"XDG_RUNTIME_DIR=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME="})
            vars.push_back(name + folder.Path());
        vars.push_back("QV_HEADLESS=1");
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
        if (cwd)
            posix_spawn_file_actions_addchdir_np(&actions, cwd);
        const int error =
            posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_stderr = fds[0];
        EXPECT_EQ(error, 0) << strerror(error);
        if (error)
            m_pid = -1;
    }
    ~ProgramProcess() {
        KillAndReap();
        close(m_stderr);
    }

    // Reads standard error until `text` shows or the stream ends (the process ended). A
    // program that says neither within the time limit fails the test and is killed: a hung
    // child must not hang the suite.
    bool WaitForText(const char* text) {
        const auto deadline = std::chrono::steady_clock::now() + PROGRAM_TIME_LIMIT;
        char buffer[512];
        while (m_text.find(text) == std::string::npos) {
            pollfd fd = {m_stderr, POLLIN, 0};
            const int ready = poll(&fd, 1, testpeer::MsLeft(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                ADD_FAILURE() << "the program (pid " << m_pid << ") wrote neither '" << text
                              << "' nor ended in time; killed it. It wrote:\n"
                              << m_text;
                KillAndReap();
                return false;
            }
            const ssize_t n = ready < 0 ? -1 : read(m_stderr, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_text.append(buffer, size_t(n));
        }
        return true;
    }
    // The exit status (as waitpid gives it). A program that does not end within the time limit
    // fails the test and is killed; its status then is that of the kill.
    int Wait() {
        if (m_pid <= 0)
            return -1;
        int status = -1;
        if (!testpeer::WaitChildOrKill(m_pid, PROGRAM_TIME_LIMIT, &status))
            ADD_FAILURE() << "the program (pid " << m_pid << ") did not end in time; killed it";
        m_pid = -1;
        return status;
    }
    pid_t Pid() const { return m_pid; }
    const std::string& Text() const { return m_text; }
    // Everything the program wrote, once it has ended: what a failed check shows.
    const std::string& AllText() {
        WaitForText("\x01");
        return m_text;
    }

  private:
    void KillAndReap() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        int status;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

    pid_t m_pid = -1;
    int m_stderr = -1;
    std::string m_text;
};

// A second name of the built program's file, in a folder of its own beside it, removed with
// whatever the run left there: a run that falls back to the program's folder writes its archive
// there, and an archive beside the built program would make every later run count as installed
// in place.
class ProgramCopy {
  public:
    ProgramCopy() : m_folder(std::string(QV_PROGRAM_PATH) + "-copy-XXXXXX") {
        if (!mkdtemp(m_folder.data())) {
            ADD_FAILURE() << "cannot make " << m_folder << ": " << strerror(errno);
            m_folder.clear();
            return;
        }
        m_path = m_folder + "/qv";
        EXPECT_EQ(link(QV_PROGRAM_PATH, m_path.c_str()), 0) << strerror(errno);
    }
    ~ProgramCopy() {
        if (m_folder.empty())
            return;
        const std::string command = "rm -rf '" + m_folder + "'";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << m_folder;
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;
    const std::string& Path() const { return m_path; }

  private:
    std::string m_folder;
    std::string m_path;
};

// The folder of the built program, with the trailing slash.
std::string ProgramFolder() {
    const std::string path = QV_PROGRAM_PATH;
    return path.substr(0, path.rfind('/') + 1);
}

bool ExitedWithZero(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
bool ExitedWithOne(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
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
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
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
        EXPECT_EQ(cmdline.find("-password"), std::string::npos);
        ASSERT_EQ(kill(program.Pid(), signal), 0);
        const int status = program.Wait();
        EXPECT_TRUE(ExitedWithZero(status)) << signal << " status " << status << "\n"
                                            << program.AllText();
    }
}

TEST(ProgramTest, OptionFileIsReadFromTheStartFolderAndAStopIsNamed) {
    OsTempFolder folder;
    ASSERT_TRUE(OsWriteTextFile(folder.File("opts"), "-mute\n-exit\n"));
    {
        ProgramProcess program(folder, {"@opts"}, {}, folder.Path().c_str());
        EXPECT_FALSE(program.WaitForText(READY_TEXT)) << program.Text();
        EXPECT_TRUE(ExitedWithZero(program.Wait()));
    }
    // A typo stops the parse: the user is told where, and the program runs without the rest.
    ProgramProcess program(folder, {"-mute", "-bgus", "@opts"}, {}, folder.Path().c_str());
    ASSERT_TRUE(program.WaitForText(READY_TEXT)) << program.Text();
    EXPECT_NE(program.Text().find("qv: unknown option '-bgus': it and the options after it were "
                                  "not read."),
              std::string::npos)
        << program.Text();
    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    EXPECT_TRUE(ExitedWithZero(program.Wait())) << program.AllText();
}

TEST(ProgramTest, UnwritableDataFolderIsSaidAtStart) {
    OsTempFolder folder;
    // A file where the data folder's parent should be: no one can make the folder.
    const std::string file = folder.File("plain");
    ASSERT_TRUE(OsWriteTextFile(file, "x"));
    // The run falls back to its own folder: a copy's, so that the built program's stays clean.
    const std::string besideBuilt = ProgramFolder() + "Qv.dat";
    const bool builtHadArchive = OsFileExists(besideBuilt);
    ProgramCopy copy;
    ASSERT_FALSE(copy.Path().empty());
    {
        ProgramProcess program(folder, {}, {"XDG_DATA_HOME=" + file}, nullptr, copy.Path());
        ASSERT_TRUE(program.WaitForText(READY_TEXT)) << program.Text();
        EXPECT_EQ(OsCount(program.Text(),
                          "qv: cannot write to the data folder '" + file + "/Quillvane'"),
                  1u)
            << program.Text();
        ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
        EXPECT_TRUE(ExitedWithZero(program.Wait())) << program.AllText();
    }
    if (!builtHadArchive) {
        EXPECT_FALSE(OsFileExists(besideBuilt));
    }
}

TEST(ProgramTest, UninstallRemovesTheDesktopEntry) {
    OsTempFolder folder;
    const std::string applications = folder.File("applications");
    ASSERT_EQ(mkdir(applications.c_str(), 0700), 0);
    const std::string entry = applications + "/quillvane.desktop";
    ASSERT_TRUE(OsWriteTextFile(entry, "[Desktop Entry]\n"));
    ProgramProcess program(folder, {"-uninstall"});
    EXPECT_FALSE(program.WaitForText(READY_TEXT));
    EXPECT_TRUE(ExitedWithZero(program.Wait()));
    EXPECT_FALSE(OsFileExists(entry));
    EXPECT_NE(program.Text().find("qv: removed the desktop entry '" + entry + "'"),
              std::string::npos)
        << program.Text();
}

TEST(ProgramTest, ACopyBesideARecordedInstallationAsksAndHeadlessEndsAtOnce) {
    OsTempFolder folder;
    // The installation recorded by an earlier install, elsewhere.
    std::string key = folder.Path();
    for (const char* part : {"/Quillvane", "/registry", "/software", "/halcyra", "/quillvane"}) {
        key += part;
        ASSERT_EQ(mkdir(key.c_str(), 0700), 0) << key;
    }
    ASSERT_TRUE(OsWriteTextFile(key + "/=values", "QVREG 1\ns Path /nonexistent-qv-install/qv\n"));
    ASSERT_EQ(chmod((key + "/=values").c_str(), 0600), 0);
    // A copy of its own: an archive that another run left beside the built program would make
    // it run in place.
    ProgramCopy copy;
    ASSERT_FALSE(copy.Path().empty());
    ProgramProcess program(folder, {}, {}, nullptr, copy.Path());
    // Nobody can choose in a window without a display: it says so instead of waiting.
    EXPECT_FALSE(program.WaitForText(READY_TEXT)) << program.Text();
    EXPECT_TRUE(ExitedWithZero(program.Wait()));
    EXPECT_NE(program.Text().find("another copy of the program is installed"), std::string::npos)
        << program.Text();
}

TEST(ProgramTest, SecondCopySaysItWaitsAndStaysStoppable) {
    OsTempFolder folder;
    ProgramProcess first(folder, {});
    ASSERT_TRUE(first.WaitForText(READY_TEXT)) << first.Text();
    for (int signal : {SIGTERM, SIGINT}) {
        ProgramProcess second(folder, {});
        // At once, not after the minute the wait may last.
        ASSERT_TRUE(second.WaitForText("waiting up to 60 s")) << second.Text();
        ASSERT_EQ(kill(second.Pid(), signal), 0);
        EXPECT_TRUE(ExitedWithOne(second.Wait())) << signal;
        EXPECT_TRUE(second.WaitForText("stopped while waiting")) << second.Text();
        EXPECT_EQ(second.Text().find(READY_TEXT), std::string::npos);
    }
    ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
    EXPECT_TRUE(ExitedWithZero(first.Wait()));
}

TEST(ProgramTest, UnusableLockFolderIsSaidAndEndsNonZero) {
    OsTempFolder folder;
    ProgramProcess program(folder, {}, {"XDG_RUNTIME_DIR=/nonexistent-qv-runtime"});
    EXPECT_FALSE(program.WaitForText(READY_TEXT));
    EXPECT_TRUE(ExitedWithOne(program.Wait()));
    EXPECT_NE(program.Text().find("cannot make the lock folder '/nonexistent-qv-runtime/"),
              std::string::npos)
        << program.Text();
    EXPECT_EQ(program.Text().find("another copy"), std::string::npos) << program.Text();
}

TEST(ProgramTest, IgnoredHangUpStaysIgnored) {
    // As nohup starts a program: the terminal's end must not end it.
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &saved), 0);
    OsTempFolder folder;
    ProgramProcess program(folder, {});
    sigaction(SIGHUP, &saved, nullptr);
    ASSERT_TRUE(program.WaitForText(READY_TEXT)) << program.Text();
    // Still ignored, and not blocked for the quit watcher (where it would queue and quit).
    const std::string status = OsReadFile("/proc/" + std::to_string(program.Pid()) + "/status");
    auto mask = [&](const char* name) {
        const size_t at = status.find(name);
        return at == std::string::npos ? 0 : std::stoull(status.substr(at + 8, 16), nullptr, 16);
    };
    const unsigned long long hangup = 1ull << (SIGHUP - 1);
    EXPECT_NE(mask("SigIgn:\t") & hangup, 0u) << status;
    EXPECT_EQ(mask("SigBlk:\t") & hangup, 0u) << status;
    EXPECT_NE(mask("SigBlk:\t") & (1ull << (SIGTERM - 1)), 0u) << status;
    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    EXPECT_TRUE(ExitedWithZero(program.Wait())) << program.AllText();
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
    EXPECT_TRUE(Blocked(SIGHUP));
    // Pending on this thread, where the watcher cannot read it: the stop must not let it end
    // the process when the mask is restored.
    ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);
    MainQuitSignalsStop();
    EXPECT_FALSE(Blocked(SIGTERM));
    EXPECT_FALSE(Blocked(SIGINT));
    EXPECT_FALSE(Blocked(SIGHUP));
    EXPECT_EQ(MainQuitSignalCount(), 0u);
}

} // namespace
