// A Python oracle kept running for a whole test program: requests go to its input one line
// each, and every answer is a fixed number of lines. One interpreter start-up per program
// instead of one per checked case.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
        if (m_out)
            fclose(m_out);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }

    // The answer's lines without their line ends; empty when the oracle is not running.
    std::vector<std::string> Ask(const std::string& request, unsigned lines) {
        std::vector<std::string> answer;
        if (!m_out && !Start())
            return answer;
        if (fputs((request + "\n").c_str(), m_in) < 0 || fflush(m_in) != 0)
            return answer;
        for (unsigned i = 0; i < lines; ++i) {
            std::string line;
            int c;
            while ((c = fgetc(m_out)) != EOF && c != '\n')
                line += char(c);
            if (c == EOF)
                return {};
            answer.push_back(line);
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
        m_out = fdopen(fromPeer[0], "r");
        return m_in && m_out;
    }

    std::string m_script;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
    pid_t m_pid = -1;
};

} // namespace testpeer
