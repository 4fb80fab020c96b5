// Helpers of the message-layer tests: hex text and the Python oracles under tests/net.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/peer/child_wait.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;

inline std::string Hex(const uint8_t* data, size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < bytes; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}
inline std::string Hex(const Bytes& b) {
    return Hex(b.data(), b.size());
}

inline Bytes FromHex(const std::string& h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b;
}

// A u32 of a decoded record.
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// A terminated UTF-16 string of a decoded record, as ASCII ('?' for anything else).
inline std::string Text(const uint8_t* p) {
    std::string s;
    for (;; p += 2) {
        char16_t c;
        memcpy(&c, p, 2);
        if (!c)
            return s;
        s += c < 0x80 ? char(c) : '?';
    }
}

// An assertion text escaped for EXPECT_DEATH's regular expression.
inline std::string Literal(const char* text) {
    std::string s;
    for (const char* p = text; *p; ++p) {
        if (strchr("\\^$.|?*+()[]{}", *p))
            s += '\\';
        s += *p;
    }
    return s;
}

// A script of tests/net run as a child with its standard output piped. Reads and the final
// wait have a time limit: a hung script is killed by its pid and its test fails instead of
// hanging the test program.
class Child {
  public:
    static constexpr std::chrono::seconds TIME_LIMIT{60};

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // A child still running here was left by a failed check: it is killed at once.
    ~Child() { Kill(); }

    bool Start(const std::string& script, const std::vector<std::string>& args) {
        const std::string path = QV_TESTS_DIR "/net/" + script;
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("python3"));
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        close(out[1]);
        if (m_pid < 0) {
            close(out[0]);
            return false;
        }
        m_out = out[0];
        return true;
    }

    // The next output line without its line end; false at the end of the output, or when none
    // came within the time limit (the child is then killed).
    bool ReadLine(std::string* line) {
        const auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                *line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return true;
            }
            if (m_out < 0)
                return false;
            pollfd ready = {m_out, POLLIN, 0};
            const int n = poll(&ready, 1, testpeer::MsLeft(deadline));
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0) {
                std::fprintf(stderr, "pid %d wrote no line within %lld s; killed it\n", int(m_pid),
                             static_cast<long long>(TIME_LIMIT.count()));
                Kill();
                return false;
            }
            char chunk[4096];
            const ssize_t got = n < 0 ? -1 : read(m_out, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                close(m_out);
                m_out = -1;
                if (m_buffer.empty())
                    return false;
                m_buffer += '\n'; // a last line without its line end
            } else {
                m_buffer.append(chunk, size_t(got));
            }
        }
    }

    // Ends the child: waits for it within the time limit, else kills it. True when it ended
    // by itself with exit status 0.
    bool Finish() {
        if (m_out >= 0)
            close(m_out);
        m_out = -1;
        if (m_pid <= 0)
            return false;
        int status = -1;
        const bool ended = testpeer::WaitChildOrKill(m_pid, TIME_LIMIT, &status);
        if (!ended)
            std::fprintf(stderr, "pid %d did not end within %lld s; killed it\n", int(m_pid),
                         static_cast<long long>(TIME_LIMIT.count()));
        m_pid = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        m_pid = -1;
        if (m_out >= 0)
            close(m_out);
        m_out = -1;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// Runs a script of tests/net with its arguments (each one argument of the script); returns its
// first output line without the line end, and false when it failed or did not end in time.
inline bool RunPython(const std::string& script, const std::vector<std::string>& args,
                      std::string* line) {
    Child child;
    if (!child.Start(script, args))
        return false;
    line->clear();
    std::string rest;
    bool ended = !child.ReadLine(line);
    // The rest is read so that the script never blocks on a full pipe.
    while (!ended && child.ReadLine(&rest)) {
    }
    return child.Finish();
}

} // namespace nettest
