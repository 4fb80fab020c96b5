// A Python oracle kept running for a whole test program: requests go to its input one line
// each, and every answer is a fixed number of lines. One interpreter start-up per program
// instead of one per checked case.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/peer/child_wait.h"

namespace testpeer {

class LinePeer {
  public:
    // `script` is started as "python3 script --serve" on the first request.
    explicit LinePeer(std::string script) : m_script(std::move(script)) {}
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;
    ~LinePeer() {
        if (m_in)
            fclose(m_in); // the oracle ends at the end of its input
        if (m_out >= 0)
            close(m_out);
        // An oracle that does not end at the end of its input is killed by its pid.
        if (m_pid > 0 && !WaitChildOrKill(m_pid, std::chrono::seconds(60)))
            std::fprintf(stderr, "%s (pid %d) did not end within 60 s; killed it\n",
                         m_script.c_str(), int(m_pid));
    }

    // The answer's lines without their line ends; empty when the oracle is not running. An
    // oracle that gives no whole answer within a minute is stopped (by its pid) and said so: a
    // hung oracle must fail its test, not hang the test program.
    std::vector<std::string> Ask(const std::string& request, unsigned lines) {
        std::vector<std::string> answer;
        if (m_stopped || (m_out < 0 && !Start()) || !m_in)
            return answer;
        if (fputs((request + "\n").c_str(), m_in) < 0 || fflush(m_in) != 0)
            return answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (answer.size() < lines) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                answer.push_back(m_buffer.substr(0, end));
                m_buffer.erase(0, end + 1);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready = {m_out, POLLIN, 0};
            const int n = poll(&ready, 1, left.count() > 0 ? int(left.count()) : 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0) {
                std::fprintf(stderr, "%s (pid %d) gave no answer within 60 s; stopped it\n",
                             m_script.c_str(), int(m_pid));
                Stop();
                return {};
            }
            char chunk[4096];
            const ssize_t got = n < 0 ? -1 : read(m_out, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return {};
            m_buffer.append(chunk, size_t(got));
        }
        return answer;
    }

  private:
    bool Start() {
        int toPeer[2], fromPeer[2];
        if (pipe(toPeer) != 0)
            return false;
        if (pipe(fromPeer) != 0) {
            close(toPeer[0]);
            close(toPeer[1]);
            return false;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toPeer[0], 0);
            dup2(fromPeer[1], 1);
            close(toPeer[0]);
            close(toPeer[1]);
            close(fromPeer[0]);
            close(fromPeer[1]);
            execl("/usr/bin/python3", "python3", m_script.c_str(), "--serve",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toPeer[0]);
        close(fromPeer[1]);
        if (m_pid < 0) {
            close(toPeer[1]);
            close(fromPeer[0]);
            return false;
        }
        // An oracle that died must fail the write, not end the test program.
        signal(SIGPIPE, SIG_IGN);
        m_in = fdopen(toPeer[1], "w");
        m_out = fromPeer[0];
        return m_in != nullptr;
    }
    // Kills the oracle by its pid and reaps it; later requests get no answer.
    void Stop() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        if (m_in)
            fclose(m_in);
        m_in = nullptr;
        close(m_out);
        m_out = -1;
        m_stopped = true;
    }

    std::string m_script;
    FILE* m_in = nullptr;
    int m_out = -1;
    std::string m_buffer;
    bool m_stopped = false;
    pid_t m_pid = -1;
};

} // namespace testpeer
