// A scripted SMTP server on loopback for the mailer's and the crash dialog's tests.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace errmailtest {

// A listening socket on a free loopback port.
inline int ListenOnLoopback(uint16_t* port) {
    // The port is left at 0 in the address, so bind picks a free one and getsockname tells which.
    // That lets tests run side by side without agreeing on a number.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // From here the system completes a connection by itself, even before accept is called.
    EXPECT_EQ(::listen(fd, 1), 0);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// A mail server that takes the connection and never answers.
class CSilentPeer {
  public:
    // No accept follows: a client connects through the listen queue and then waits for a greeting
    // that does not come.
    CSilentPeer() { m_listen = ListenOnLoopback(&m_port); }
    ~CSilentPeer() { ::close(m_listen); }
    uint16_t Port() const { return m_port; }

  private:
    int m_listen = -1;
    uint16_t m_port = 0;
};

// A scripted SMTP server on loopback: it answers each command line by its verb, and records
// every byte it received.
struct PeerScript {
    std::string greeting = "220 mail.test ready\r\n";
    // A reply that starts with '5' also makes the server close the connection after sending it.
    std::string rcptReply = "250 ok\r\n";
    bool closeAfterMessage = false;
    bool closeAtGreeting = false;
};

class CSmtpPeer {
  public:
    explicit CSmtpPeer(PeerScript script) : m_script(std::move(script)) {
        // Listening starts before the thread, so Port is valid and a client can connect as soon as
        // the constructor returns.
        m_listen = ListenOnLoopback(&m_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CSmtpPeer() {
        ::shutdown(m_listen, SHUT_RDWR); // a peer nobody connected to stops waiting
        // Received may have joined the thread already. The listening socket is closed after the
        // join, so Serve does not use a number that has been given away.
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    uint16_t Port() const { return m_port; }
    // Everything received; valid after Join.
    const std::string& Received() {
        // Waits until Serve has returned, which needs the client to finish or disconnect first.
        // After the join no other thread writes the text.
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

  private:
    void Serve() {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        SendAll(fd, m_script.greeting);
        if (m_script.closeAtGreeting) {
            ::close(fd);
            return;
        }
        bool inData = false;
        // Start of the first line not yet handled. A command split over two reads stays there
        // until its CR LF has arrived, and several in one read are answered in turn.
        size_t scanned = 0;
        char buffer[512];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            m_received.append(buffer, size_t(n));
            size_t nl;
            while ((nl = m_received.find("\r\n", scanned)) != std::string::npos) {
                std::string line = m_received.substr(scanned, nl - scanned);
                scanned = nl + 2;
                // The mailer sends this byte ahead of its first command when the port is not 25.
                // It is taken off for the comparison but stays in the record.
                if (!line.empty() && line[0] == '\x08')
                    line.erase(0, 1);
                // Message lines get no answer; the single dot ends the message. A doubled dot, as
                // in "..hidden", is not mistaken for it.
                if (inData) {
                    if (line == ".") {
                        inData = false;
                        SendAll(fd, "250 queued\r\n");
                        if (m_script.closeAfterMessage) {
                            ::close(fd);
                            return;
                        }
                    }
                    continue;
                }
                if (line.rfind("helo ", 0) == 0 || line.rfind("mail from:", 0) == 0)
                    SendAll(fd, "250 ok\r\n");
                else if (line.rfind("rcpt to:", 0) == 0) {
                    // Sent once for each recipient, so a list of two gets two replies.
                    SendAll(fd, m_script.rcptReply);
                    if (m_script.rcptReply[0] == '5') {
                        ::close(fd); // refused: the server ends the session
                        return;
                    }
                } else if (line == "data")
                    SendAll(fd, "354 go ahead\r\n"), inData = true;
                else if (line == "quit") {
                    SendAll(fd, "221 bye\r\n");
                    ::close(fd);
                    return;
                } else
                    SendAll(fd, "500 what\r\n");
            }
        }
        ::close(fd);
    }
    static void SendAll(int fd, const std::string& text) {
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }

    PeerScript m_script;
    int m_listen = -1;
    uint16_t m_port = 0;
    // Started in the constructor's body, when m_received, declared after it, already exists.
    std::thread m_thread;
    std::string m_received;
};

} // namespace errmailtest
