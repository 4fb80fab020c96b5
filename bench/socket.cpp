// Round trips of 64 bytes over loopback TCP to an echo thread: our socket layer (send from the
// caller, data notice on the socket thread, wake the caller) against a plain blocking socket.
// The counter "ratio" is our time over the blocking socket's (above 1: ours is slower).
#include "os/exe/socket.h"

#include "bench/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Measures 64-byte round trips over two loopback connections, one through the socket layer and one
// through a plain blocking socket, each with its own echo thread. On our side the benchmark thread
// sends and sleeps on a condition variable, while BenchProc counts the returned bytes in the
// shared Waiter and wakes it. The plain side sends and receives on the benchmark thread itself.
// Both connections must be shut before the function returns, because the echo servers join their
// threads on destruction.
constexpr size_t MESSAGE = 64;

// Without this, Nagle's algorithm may hold a small write back until earlier data is acknowledged,
// which would distort the timing.
void NoDelay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Accepts one connection and echoes it until it closes.
class EchoServer {
  public:
    EchoServer() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is left at zero, so the system picks a free one and getsockname reads it back.
        bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        // Listening starts before the constructor returns, so a client can connect even if the
        // thread has not reached accept yet.
        listen(m_listener, 4);
        m_thread = std::thread([this] {
            const int fd = accept(m_listener, nullptr, nullptr);
            NoDelay(fd);
            char buffer[4096];
            // A closed connection gives 0 and an error gives -1; both end the loop.
            for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
                send(fd, buffer, size_t(n), MSG_NOSIGNAL);
            close(fd);
        });
    }
    ~EchoServer() {
        // Blocks until the client's connection ends, so the client must close first.
        m_thread.join();
        close(m_listener);
    }
    uint16_t Port() const { return m_port; }

  private:
    int m_listener;
    uint16_t m_port;
    std::thread m_thread;
};

// Shared between the benchmark thread and BenchProc, with the fields changed under the lock. The
// byte count is a running total that is not reset between messages.
struct Waiter {
    std::mutex lock;
    std::condition_variable changed;
    CIoSocket* socket = nullptr;
    size_t received = 0;
    bool ended = false;
};

uint32_t BenchProc(CIoSocket* socket, uint32_t code, void* block, uintptr_t* user) {
    if (code == SOCKET_NOTIFY_CONNECT_FAILED || code == SOCKET_NOTIFY_CONNECTED) {
        auto* waiter = reinterpret_cast<Waiter*>(static_cast<SocketConnectBlock*>(block)->param);
        *user = uintptr_t(waiter);
        std::lock_guard<std::mutex> guard(waiter->lock);
        waiter->socket = socket;
        waiter->ended = code == SOCKET_NOTIFY_CONNECT_FAILED;
        waiter->changed.notify_all();
        return 1;
    }
    auto* waiter = reinterpret_cast<Waiter*>(*user);
    std::lock_guard<std::mutex> guard(waiter->lock);
    if (code == SOCKET_NOTIFY_DATA) {
        auto* data = static_cast<SocketDataBlock*>(block);
        waiter->received += data->held;
        // The bytes are already counted and their content is not needed, so the whole block is
        // reported as consumed.
        data->consumed = data->held;
    } else if (code == SOCKET_NOTIFY_DISCONNECTED) {
        SocketClose(socket);
        waiter->ended = true;
    }
    waiter->changed.notify_all();
    return 1;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_SocketRoundTrip(benchmark::State& state) {
    const char message[MESSAGE] = "round trip";
    char reply[MESSAGE];

    EchoServer oursServer;
    Waiter waiter;
    NetAddr addr;
    NetAddrSet(&addr, 0x7F000001, oursServer.Port());
    uint32_t key;
    SocketConnect(&key, &addr, BenchProc, uintptr_t(&waiter), nullptr, 0, 0, 0);
    {
        std::unique_lock<std::mutex> guard(waiter.lock);
        // The condition also covers a notice that arrived before the wait began.
        waiter.changed.wait(guard, [&] { return waiter.socket || waiter.ended; });
    }
    if (!waiter.socket) {
        state.SkipWithError("connect failed");
        return;
    }
    SocketSetNagle(waiter.socket, 0);

    EchoServer peerServer;
    const int plain = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(peerServer.Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(plain, reinterpret_cast<sockaddr*>(&to), sizeof to);
    NoDelay(plain);

    double ours = 0, peer = 0;
    size_t expected = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        SocketSend(waiter.socket, message, MESSAGE);
        expected += MESSAGE;
        {
            std::unique_lock<std::mutex> guard(waiter.lock);
            // Totals are compared because a reply may arrive in pieces: the third round waits for
            // 192 bytes, however they were split.
            waiter.changed.wait(guard, [&] { return waiter.received >= expected || waiter.ended; });
        }
        ours += Seconds(start);

        start = std::chrono::steady_clock::now();
        send(plain, message, MESSAGE, MSG_NOSIGNAL);
        for (size_t got = 0; got < MESSAGE;) {
            // A read may return only part of the reply; after 40 bytes the next one asks for 24.
            const ssize_t n = recv(plain, reply + got, MESSAGE - got, 0);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        peer += Seconds(start);
    }

    close(plain);
    SocketDisconnect(waiter.socket, 1);
    {
        std::unique_lock<std::mutex> guard(waiter.lock);
        // BenchProc still uses the Waiter on this stack frame, so the function must not leave
        // before the final notice.
        waiter.changed.wait(guard, [&] { return waiter.ended; });
    }
    const double n = double(state.iterations());
    state.counters["ours_us"] = ours * 1e6 / n;
    state.counters["peer_us"] = peer * 1e6 / n;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.SetLabel("ours vs a blocking socket");
}

} // namespace

BENCHMARK(BM_SocketRoundTrip)->Iterations(20000);

int main(int argc, char** argv) {
    return benchratio::RunAndReportCounterRatios(argc, argv, "plain sockets (same run)");
}
