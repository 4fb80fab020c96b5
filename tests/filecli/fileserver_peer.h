// A loopback file server for the file client's tests: a blocking TCP peer on a 127.0.0.x
// address that reads what the client sends and writes packets of the file-server protocol,
// well-formed or hostile, built here byte by byte and independent of the client's code.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fspeer {

using Bytes = std::vector<uint8_t>;

constexpr int WAIT_LIMIT_MS = 20000;

inline void Put16(Bytes* b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b->push_back(uint8_t(v >> (8 * i)));
}
inline uint32_t Get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// A packet: sequence, type, u16 size (head included; `size` 0 means the true size), body.
inline Bytes Packet(uint8_t sequence, uint8_t type, const Bytes& body, uint32_t size = 0) {
    Bytes p{sequence, type};
    Put16(&p, size ? size : uint32_t(body.size() + 4));
    p.insert(p.end(), body.begin(), body.end());
    return p;
}
inline Bytes Hello(uint8_t sequence, uint32_t helloWord, uint32_t tableId, uint32_t programId,
                   uint32_t programOverride = 0) {
    Bytes body;
    Put32(&body, helloWord);
    Put32(&body, tableId);
    Put32(&body, programId);
    body.resize(24, 0xEE); // bytes 16 to 27 carry nothing the client reads
    Put32(&body, programOverride);
    return Packet(sequence, 2, body);
}
inline Bytes FileHeader(uint8_t sequence, uint32_t fileId, uint32_t outputBytes,
                        uint32_t compressedBytes, uint32_t check) {
    Bytes body;
    Put32(&body, fileId);
    Put32(&body, outputBytes);
    Put32(&body, compressedBytes);
    Put32(&body, check);
    return Packet(sequence, 5, body);
}
// The file's data as type-6 packets of at most `chunk` payload bytes.
inline Bytes FileData(uint8_t sequence, const Bytes& data, size_t chunk) {
    Bytes out;
    for (size_t at = 0; at < data.size(); at += chunk) {
        const size_t n = std::min(chunk, data.size() - at);
        const Bytes p = Packet(sequence, 6, Bytes(data.begin() + at, data.begin() + at + n));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The 21 bytes a client sends first.
inline Bytes Preamble(uint32_t programId) {
    Bytes b{1, 0, 0, 0, 0, 0xF1, 0, 16, 0};
    Put32(&b, programId);
    Put32(&b, 0);
    Put32(&b, 0);
    return b;
}

class Peer {
  public:
    // Listens on 127.0.0.`host`:`port` (0: any free port). `listening` false: bound only,
    // so connects are refused.
    explicit Peer(uint8_t host, uint16_t port = 0, bool listening = true) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(0x7F000000u | host);
        m_bound = bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        socklen_t length = sizeof local;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        if (listening && m_bound)
            m_bound = listen(m_listener, 16) == 0;
    }
    ~Peer() {
        Close();
        close(m_listener);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Bound() const { return m_bound; }
    uint16_t Port() const { return m_port; }

    bool Accept() {
        Close();
        pollfd p{m_listener, POLLIN, 0};
        if (poll(&p, 1, WAIT_LIMIT_MS) != 1)
            return false;
        m_conn = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const timeval limit{WAIT_LIMIT_MS / 1000, 0};
        setsockopt(m_conn, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const int on = 1;
        setsockopt(m_conn, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return m_conn >= 0;
    }
    bool Send(const Bytes& bytes) {
        const ssize_t sent = send(m_conn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        EXPECT_EQ(sent, ssize_t(bytes.size()));
        return sent == ssize_t(bytes.size());
    }
    // One send per byte, so that heads and bodies arrive in pieces.
    void SendByteByByte(const Bytes& bytes) {
        for (uint8_t b : bytes)
            EXPECT_EQ(send(m_conn, &b, 1, MSG_NOSIGNAL), 1);
    }
    Bytes Read(size_t bytes) {
        Bytes got;
        uint8_t buffer[65536];
        while (got.size() < bytes) {
            const size_t want = std::min(sizeof buffer, bytes - got.size());
            const ssize_t n = recv(m_conn, buffer, want, 0);
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    // One whole packet from the client; type 0xFF when the connection ended first.
    struct Received {
        uint8_t sequence = 0;
        uint8_t type = 0xFF;
        Bytes body;
    };
    Received ReadPacket() {
        Received r;
        const Bytes head = Read(4);
        if (head.size() < 4)
            return r;
        r.sequence = head[0];
        r.type = head[1];
        const uint32_t size = uint32_t(head[2]) | uint32_t(head[3]) << 8;
        if (size > 4)
            r.body = Read(size - 4);
        return r;
    }
    // True once the client has closed the connection (anything it sent first is skipped).
    bool WaitClosed() {
        uint8_t buffer[4096];
        for (;;) {
            const ssize_t n = recv(m_conn, buffer, sizeof buffer, 0);
            if (n == 0)
                return true;
            if (n < 0)
                return errno == ECONNRESET;
        }
    }
    void Close() {
        if (m_conn >= 0)
            close(m_conn);
        m_conn = -1;
    }

  private:
    int m_listener = -1;
    int m_conn = -1;
    uint16_t m_port = 0;
    bool m_bound = false;
};

} // namespace fspeer
