// For targets that play the server's end of a message connection: one real loopback socket for
// the connection to set its options on, the client's sends captured instead of written, and
// the server's half of the key exchange, so that hostile bytes can be enciphered as the client
// expects them and fed through its framing and deciphering.
#pragma once

#include "base/crypt/bignum.h"
#include "fuzz_input.h"
#include "net/cli/gcconn.h"
#include "net/cli/gcevent.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgcrypt.h"
#include "os/exe/socket.h"
#include "os/netaddr.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace qvfuzz {

// Timers never fire within a run.
inline void IgnoreSetTimer(float, GcTimerProc, uint32_t) {}
inline void IgnoreKillTimer(GcTimerProc, uint32_t) {}

struct LoopbackSocket {
    std::mutex lock;
    std::condition_variable ready;
    CIoSocket* socket = nullptr;
};

inline LoopbackSocket& TheLoopbackSocket() {
    static LoopbackSocket s_socket;
    return s_socket;
}

inline uint32_t LoopbackSocketProc(CIoSocket* socket, uint32_t code, void* block, uintptr_t*) {
    LoopbackSocket& s = TheLoopbackSocket();
    if (code == SOCKET_NOTIFY_CONNECTED) {
        std::lock_guard<std::mutex> guard(s.lock);
        s.socket = socket;
        s.ready.notify_all();
    } else if (code == SOCKET_NOTIFY_DATA) {
        auto* data = static_cast<SocketDataBlock*>(block);
        data->consumed = data->held;
    }
    return 1;
}

// Connects once to a listener of our own on loopback; every run reuses the socket.
inline CIoSocket* ConnectLoopback() {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) || listen(listener, 1))
        std::abort();
    NetAddr addr;
    NetAddrSet(&addr, 0x7F000001, ntohs(local.sin_port));
    uint32_t key = 0;
    if (SocketConnect(&key, &addr, LoopbackSocketProc, 0, nullptr, 0, 0, 0))
        std::abort();
    if (accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) < 0)
        std::abort();
    close(listener);
    LoopbackSocket& s = TheLoopbackSocket();
    std::unique_lock<std::mutex> guard(s.lock);
    if (!s.ready.wait_for(guard, std::chrono::seconds(10), [&] { return s.socket; }))
        std::abort();
    return s.socket;
}

// The client's first packet of the current run.
inline std::vector<uint8_t>& ClientHello() {
    static std::vector<uint8_t> s_hello;
    return s_hello;
}

inline uint32_t CaptureFirstSend(CIoSocket*, const void* data, uint32_t bytes) {
    std::vector<uint8_t>& hello = ClientHello();
    if (hello.empty()) {
        const auto* p = static_cast<const uint8_t*>(data);
        hello.assign(p, p + bytes);
    }
    return 1;
}

// The server's end of the key exchange, with a private value of our own.
struct KeyServer {
    MsgKeyParams params;
    CBigNum y{0x2468ACEu};
    CBigNum prime;
    uint8_t seed[20];

    KeyServer() {
        uint32_t bytes = 0;
        std::memcpy(&params, MsgGetKeyParams(&bytes), sizeof(params));
        prime.SetBytes(sizeof(params.prime), params.prime);
        CBigNum g(params.generator), pub;
        pub.PowMod(g, y, prime);
        uint32_t pubBytes = 0;
        const CBigNum::Val* words = pub.GetData(&pubBytes);
        std::memset(params.serverPublic, 0, sizeof(params.serverPublic));
        std::memcpy(params.serverPublic, words, pubBytes);
        for (int i = 0; i < 20; ++i)
            seed[i] = uint8_t(0x60 + i);
    }
    // The seed packet that answers the client's first packet, and the key of both streams.
    // The client's private value comes from a fixed seed, so a hello seen before gets the
    // answer kept from then.
    const std::vector<uint8_t>& Answer(const std::vector<uint8_t>& hello, uint8_t key[20]) {
        if (hello != m_hello) {
            m_hello = hello;
            CBigNum clientPublic(uint32_t(hello.size() - 2), hello.data() + 2), shared;
            shared.PowMod(clientPublic, y, prime);
            uint32_t sharedBytes = 0;
            const CBigNum::Val* words = shared.GetData(&sharedBytes);
            std::memset(m_key, 0, 20);
            std::memcpy(m_key, words, sharedBytes < 20 ? sharedBytes : 20);
            for (int i = 0; i < 20; ++i)
                m_key[i] ^= seed[i];
            m_answer = {1, 22};
            m_answer.insert(m_answer.end(), seed, seed + 20);
        }
        std::memcpy(key, m_key, 20);
        return m_answer;
    }

  private:
    std::vector<uint8_t> m_hello, m_answer;
    uint8_t m_key[20] = {};
};

// Everything a fuzz target needs once: the loopback socket, the captured sends and the
// server's keys.
inline KeyServer& StartKeyServer() {
    static KeyServer* s_server = [] {
        MsgConnSetSocketSendProc(CaptureFirstSend);
        ConnectLoopback();
        return new KeyServer;
    }();
    return *s_server;
}

// One run's server end, talking to a connection owner through its notify procedure.
using ConnNotifyProc = int (*)(uint32_t code, CIoSocket* socket, uint32_t bytes, const void* data,
                               uintptr_t* slot);
class ServerEnd {
  public:
    ServerEnd(KeyServer& server, ConnNotifyProc notify) : m_server(server), m_notify(notify) {}

    // The connect the connection layer reports, and the key exchange; false if the owner
    // refused either.
    bool Connect(uint32_t protocol) {
        GcConnectedRecord connected = {};
        connected.protocol = protocol;
        connected.connId = 1;
        for (int i = 0; i < 20; ++i)
            connected.seed[i] = uint8_t(3 * i + 1);
        ClientHello().clear();
        if (!Notify(GC_NOTIFY_CONNECTED, sizeof(connected), &connected))
            return false;
        m_connected = true;
        if (ClientHello().size() <= 2)
            return false;
        uint8_t key[20];
        const std::vector<uint8_t>& answer = m_server.Answer(ClientHello(), key);
        MsgCipherInit(&m_toClient, 20, key);
        return Notify(GC_NOTIFY_DATA, uint32_t(answer.size()), answer.data());
    }
    // Server bytes enciphered and delivered; false once the owner drops the connection.
    bool Send(const uint8_t* plain, size_t bytes) {
        std::vector<uint8_t> sealed(bytes);
        MsgCipherProcess(&m_toClient, uint32_t(bytes), plain, sealed.data());
        return Notify(GC_NOTIFY_DATA, uint32_t(bytes), sealed.data());
    }
    // The rest of the input in pieces of `piece` bytes, after each of which `between` runs,
    // until the owner drops the connection.
    template <class Between> bool SendPieces(Input& in, size_t piece, Between between) {
        bool open = true;
        while (open && in.Left()) {
            size_t got = 0;
            const uint8_t* p = in.Take(piece, &got);
            open = Send(p, got);
            between();
        }
        return open;
    }
    // A report of the connection layer's with no data (an error, a close).
    void Report(uint32_t code) { Notify(code, 0, nullptr); }
    // The connection layer reports the close of a socket that was handed over.
    ~ServerEnd() {
        if (m_connected)
            Report(GC_NOTIFY_CLOSED);
    }

  private:
    bool Notify(uint32_t code, uint32_t bytes, const void* data) {
        uintptr_t slot = 0;
        return m_notify(code, TheLoopbackSocket().socket, bytes, data, &slot) != 0;
    }

    KeyServer& m_server;
    ConnNotifyProc m_notify;
    MsgCipher m_toClient;
    bool m_connected = false;
};

} // namespace qvfuzz
