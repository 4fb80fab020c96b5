// The authentication session end to end: a session object made as the connection layer makes
// one, its connection's handshake answered, then hostile server bytes enciphered with the
// session's key and fed in pieces through the connection's framing and deciphering, the
// channel's decoding, the session's and the account layer's handlers, and the replies to two
// transactions left waiting.
#include "base/crypt/bignum.h"
#include "os/exe/socket.h"
#include "os/netaddr.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "fuzz_input.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgcrypt.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcauth.h"
#include "net/cli/gcconn.h"
#include "net/cli/gcevent.h"
#include "net/cli/gctrans.h"
#include "tests/archive/archive_fixture.h"

#include <cstddef>
#include <cstdint>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// One real loopback connection carries every run's session: the session sets socket options
// on it, while what the client sends goes to CaptureSend instead.
std::mutex s_socketLock;
std::condition_variable s_socketReady;
CIoSocket* s_socket = nullptr;

uint32_t SocketProc(CIoSocket* socket, uint32_t code, void* block, uintptr_t*) {
    if (code == SOCKET_NOTIFY_CONNECTED) {
        std::lock_guard<std::mutex> guard(s_socketLock);
        s_socket = socket;
        s_socketReady.notify_all();
    } else if (code == SOCKET_NOTIFY_DATA) {
        auto* data = static_cast<SocketDataBlock*>(block);
        data->consumed = data->held;
    }
    return 1;
}

CIoSocket* Connect() {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) ||
        listen(listener, 1))
        std::abort();
    NetAddr addr;
    NetAddrSet(&addr, 0x7F000001, ntohs(local.sin_port));
    uint32_t key = 0;
    if (SocketConnect(&key, &addr, SocketProc, 0, nullptr, 0, 0, 0))
        std::abort();
    if (accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) < 0)
        std::abort();
    close(listener);
    std::unique_lock<std::mutex> guard(s_socketLock);
    if (!s_socketReady.wait_for(guard, std::chrono::seconds(10), [] { return s_socket; }))
        std::abort();
    return s_socket;
}
std::vector<uint8_t> s_hello; // the client's first packet

uint32_t CaptureSend(CIoSocket*, const void* data, uint32_t bytes) {
    if (s_hello.empty()) {
        const auto* p = static_cast<const uint8_t*>(data);
        s_hello.assign(p, p + bytes);
    }
    return 1;
}

bool Post(uint32_t, const void*, uint32_t) {
    return true;
}
void SetTimer(float, GcTimerProc, uint32_t) {}
void KillTimer(GcTimerProc, uint32_t) {}
const GcEventProcs s_events = {
    .post = Post,
    .setTimer = SetTimer,
    .killTimer = KillTimer,
};

uint32_t AuthReady(uint32_t* session) {
    *session = 1;
    return 0;
}
uint32_t GameError() {
    return 0;
}
void AuthConnect() {}
bool LoggedIn() {
    return true;
}
void DisconnectGame() {}
const GcTransServices s_services = {
    .authCheckReady = AuthReady,
    .gameError = GameError,
    .authConnect = AuthConnect,
    .loggedIn = LoggedIn,
    .disconnectGame = DisconnectGame,
    .post = Post,
    .setTimer = SetTimer,
    .killTimer = KillTimer,
};

// A request waiting for its reply.
class WaitingTrans final : public GcTrans {
  public:
    WaitingTrans() : GcTrans(TRANS_KIND_NET | 99, GC_PROTOCOL_AUTH) {}
    void Send() override {
        const uintptr_t words[] = {23, m_id};
        GcAuthSendWords(words, 2);
    }
    void Complete() override {}
};

// The server's end of the key exchange, with a private value of our own.
struct Server {
    MsgKeyParams params;
    CBigNum y{0x2468ACEu};
    CBigNum prime;
    uint8_t seed[20];

    Server() {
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
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& hello, uint8_t key[20]) {
        CBigNum clientPublic(uint32_t(hello.size() - 2), hello.data() + 2), shared;
        shared.PowMod(clientPublic, y, prime);
        uint32_t sharedBytes = 0;
        const CBigNum::Val* words = shared.GetData(&sharedBytes);
        std::memset(key, 0, 20);
        std::memcpy(key, words, sharedBytes < 20 ? sharedBytes : 20);
        for (int i = 0; i < 20; ++i)
            key[i] ^= seed[i];
        std::vector<uint8_t> packet = {1, 22};
        packet.insert(packet.end(), seed, seed + 20);
        return packet;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server* s_server = [] {
        ExeDiskInstall(&archtest::MemDiskProcs());
        FileSetDefaultArchive(
            ArchiveOpen(u"/mem/data.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr));
        MsgConnSetSocketSendProc(CaptureSend);
        Connect();
        return new Server;
    }();
    // The answer is the same every run: the client's private value comes from a fixed seed.
    static std::vector<uint8_t> s_answer;
    static uint8_t s_key[20];

    GcEventInstall(&s_events);
    GcTransInstall(&s_services);
    GcSetKeyParams(&s_server->params);
    GcAuthRegister();
    GcAccountInstallHandlers();

    GcConnectedRecord connected = {};
    connected.protocol = GC_PROTOCOL_AUTH;
    connected.connId = 1;
    for (int i = 0; i < 20; ++i)
        connected.seed[i] = uint8_t(3 * i + 1);
    uintptr_t slot = 0;
    s_hello.clear();
    if (GcAuthNotify(GC_NOTIFY_CONNECTED, s_socket, sizeof(connected), &connected, &slot)) {
        if (s_answer.empty() && s_hello.size() > 2)
            s_answer = s_server->Answer(s_hello, s_key);
        bool open = GcAuthNotify(GC_NOTIFY_DATA, s_socket, uint32_t(s_answer.size()),
                                 s_answer.data(), &slot) != 0;
        MsgCipher toClient;
        MsgCipherInit(&toClient, 20, s_key);
        // A session-ready message first, so that the requests can go out and wait.
        const uint8_t ready[] = {1, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        uint8_t sealed[sizeof(ready)];
        MsgCipherProcess(&toClient, sizeof(ready), ready, sealed);
        open = open && GcAuthNotify(GC_NOTIFY_DATA, s_socket, sizeof(sealed), sealed, &slot);
        GcTransSetLastId(0);
        new WaitingTrans;
        new WaitingTrans;
        GcTransUpdateAll();
        GcTransUpdateAll();

        qvfuzz::Input in(data, size);
        const uint32_t piece = 1 + in.U8();
        while (open && in.Left()) {
            size_t got = 0;
            const uint8_t* p = in.Take(piece, &got);
            std::vector<uint8_t> chunk(got);
            MsgCipherProcess(&toClient, uint32_t(got), p, chunk.data());
            open = GcAuthNotify(GC_NOTIFY_DATA, s_socket, uint32_t(got), chunk.data(), &slot);
            GcTransUpdateAll();
        }
        GcAuthNotify(GC_NOTIFY_CLOSED, s_socket, 0, nullptr, &slot);
    }
    GcTransDestroyAll();
    GcAuthUnregister();
    GcAuthResetForTest();
    GcAccountResetForTest();
    MsgChannelListDestroy();
    return 0;
}
