// Helpers of the OS layer's tests: a private temporary folder, whole-file reads, counting
// (text pieces, named threads) and running this test program again as a child process.
#pragma once

#include "os/thread.h"
#include "os/thread_local.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Sets an environment variable (null: unsets it) for the life of the object.
class OsEnvVar {
  public:
    OsEnvVar(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name))
            m_old = old, m_had = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~OsEnvVar() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    OsEnvVar(const OsEnvVar&) = delete;
    OsEnvVar& operator=(const OsEnvVar&) = delete;

  private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

class OsTempFolder {
  public:
    // A threadsafe death test's child runs its test again from the start and ends without
    // destructors; its folders go inside the parent's folder, which the parent removes.
    OsTempFolder() {
        const char* outer = getenv(kOuterVariable);
        const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
        std::string pattern = std::string(child && outer ? outer : "/tmp") + "/qv-os-test-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        m_made = made != nullptr;
        m_path = made ? made : "/tmp";
        if (made && !child && !outer) {
            setenv(kOuterVariable, made, 1);
            m_exported = true;
        }
    }
    ~OsTempFolder() {
        if (m_exported)
            unsetenv(kOuterVariable);
        if (!m_made)
            return; // the fallback path is not ours to remove
        const std::string command = "rm -rf '" + m_path + "'";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << m_path;
    }
    const std::string& Path() const { return m_path; }
    std::string File(const char* name) const { return m_path + "/" + name; }

  private:
    static constexpr const char* kOuterVariable = "QV_OS_TEST_TEMP";
    std::string m_path;
    bool m_made = false;
    bool m_exported = false;
};

inline std::string OsReadFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
    }
    close(fd);
    return text;
}

// Creates (or replaces) a file with the text; false when it cannot be written.
inline bool OsWriteTextFile(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    return close(fd) == 0 && ok;
}

inline bool OsFileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The number of listed threads of that name.
inline uint32_t OsCountNamedThreads(const char16_t* name) {
    uint32_t count = 0;
    ThreadListLock();
    for (ThreadRecord* r = ThreadListFirst(); r; r = ThreadListNext(r))
        if (std::u16string(ThreadGetName(r)) == name)
            ++count;
    ThreadListUnlock();
    return count;
}

inline size_t OsCount(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// Runs this test program again with only `filter` and extra environment entries; the child's
// standard input and descriptor 3 are the given descriptors (-1: none).
inline pid_t OsSpawnSelf(const std::string& filter, const std::vector<std::string>& env,
                         int stdinFd = -1, int fd3 = -1) {
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=" + filter};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars(env);
    for (char** e = environ; *e; ++e)
        vars.push_back(*e);
    std::vector<char*> envp;
    for (std::string& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    if (fd3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0);
    return error == 0 ? pid : -1;
}
