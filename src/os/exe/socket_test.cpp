#include "os/exe/socket.h"

#include "os/exe/exe_local.h"
#include "os/os_test_util.h"
#include "os/thread_local.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// An upper bound only: waits return as soon as their condition holds, and a notice that never
// comes fails the test rather than hanging it.
constexpr auto WAIT_LIMIT = std::chrono::seconds(20);
// The same limit in the unit poll takes; keep the two equal.
constexpr int WAIT_LIMIT_MS = 20000;

// One connection of the socket layer: how its notify procedure answers, and what it saw.
struct Client {
    // Guards the trace, the received bytes, the socket pointer and the connect block, which the
    // socket thread writes while the test thread reads. The answer settings below are read without
    // it, so set them before connecting.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> trace;
    std::string received; // every byte consumed, in order
    // Filled in by the connect notice; null after a failed connect, and null again once ClientProc
    // has closed the socket.
    CIoSocket* socket = nullptr;
    SocketConnectBlock connectBlock{};

    uint32_t answerConnect = 1;
    uint32_t answerData = 1;
    // ClientProc caps this at what is held, so UINT32_MAX means "take everything" and 0 means
    // "take nothing".
    uint32_t consume = UINT32_MAX; // bytes consumed per data notice
    std::string sendOnConnect;
    // When false the object outlives the disconnect notice, and the test has to call SocketClose
    // itself.
    bool closeOnDisconnect = true;

    std::string Trace() {
        std::lock_guard<std::mutex> guard(lock);
        std::string text;
        for (const std::string& t : trace)
            text += (text.empty() ? "" : " ") + t;
        return text;
    }
    // Waits until the trace holds `entry`.
    bool WaitFor(const std::string& entry) {
        // The whole trace is searched, so an entry that came before the call satisfies the wait at
        // once.
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, WAIT_LIMIT, [&] {
            for (const std::string& t : trace)
                if (t == entry)
                    return true;
            return false;
        });
    }
    // Waits until the connection has ended (code 0 or 2).
    bool WaitEnd() {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, WAIT_LIMIT, [&] {
            // Only the last entry counts. A failed connect that is retried also satisfies this, so
            // a test with a retry has to wait for "2" by name.
            return !trace.empty() && (trace.back() == "0" || trace.back() == "2");
        });
    }
    bool WaitReceived(size_t bytes) {
        std::unique_lock<std::mutex> guard(lock);
        // Woken by Add, which ClientProc calls after it has appended the bytes; new bytes are
        // therefore in place when the condition is checked again.
        return changed.wait_for(guard, WAIT_LIMIT, [&] { return received.size() >= bytes; });
    }
    void Add(std::string entry) {
        std::lock_guard<std::mutex> guard(lock);
        trace.push_back(std::move(entry));
        // Notifying with the lock held keeps a waiter from returning, and its test from destroying
        // this object, before notify_all is done.
        changed.notify_all();
    }
};

// Codes 0 and 1 bring the Client pointer as `param`; it is copied into the socket's user word,
// from which the later notices fetch it. Each branch finishes its other updates before it adds the
// trace entry, so a test that sees the entry also sees those updates.
uint32_t ClientProc(CIoSocket* socket, uint32_t code, void* block, uintptr_t* user) {
    if (code == SOCKET_NOTIFY_CONNECT_FAILED || code == SOCKET_NOTIFY_CONNECTED) {
        auto* connect = static_cast<SocketConnectBlock*>(block);
        auto* client = reinterpret_cast<Client*>(connect->param);
        *user = connect->param;
        {
            std::lock_guard<std::mutex> guard(client->lock);
            client->connectBlock = *connect;
            client->socket = socket;
        }
        // Sends from inside the connect notice, before "1" is in the trace. The bytes must still
        // follow the initial data: "AB" and then "CD" reach the peer as "ABCD".
        if (code == SOCKET_NOTIFY_CONNECTED && !client->sendOnConnect.empty()) {
            EXPECT_EQ(SocketSend(socket, client->sendOnConnect.data(),
                                 uint32_t(client->sendOnConnect.size())),
                      1u);
        }
        client->Add(std::to_string(code));
        return client->answerConnect;
    }
    auto* client = reinterpret_cast<Client*>(*user);
    if (code == SOCKET_NOTIFY_DATA) {
        auto* data = static_cast<SocketDataBlock*>(block);
        EXPECT_EQ(data->consumed, 0u);
        const std::string held(reinterpret_cast<const char*>(data->data), data->held);
        // With `consume` 2 and "HELLO" held, 2 bytes are taken and "LLO" stays; when "X" arrives
        // the next notice holds "LLOX".
        data->consumed = client->consume < data->held ? client->consume : data->held;
        {
            std::lock_guard<std::mutex> guard(client->lock);
            // Only the consumed prefix is kept, so bytes offered several times appear in
            // `received` once.
            client->received.append(held, 0, data->consumed);
        }
        // Up to 16 bytes are traced as text, more only as a length: "4:HELLO", but "4#2920" for a
        // full buffer.
        client->Add(held.size() <= 16 ? "4:" + held : "4#" + std::to_string(held.size()));
        return client->answerData;
    }
    if (code == SOCKET_NOTIFY_SEND) {
        auto* notice = static_cast<SocketSendBlock*>(block);
        // Param 11 with the bytes "one" is traced as "5:11:one".
        client->Add("5:" + std::to_string(notice->param) + ":" +
                    std::string(static_cast<const char*>(notice->data), notice->bytes));
        return 1;
    }
    EXPECT_EQ(code, SOCKET_NOTIFY_DISCONNECTED);
    EXPECT_EQ(block, nullptr);
    // Closing is allowed here because the connection has already ended. The pointer is cleared
    // before "2" is added, so a test woken by that entry finds no stale socket.
    if (client->closeOnDisconnect) {
        SocketClose(socket);
        std::lock_guard<std::mutex> guard(client->lock);
        client->socket = nullptr;
    }
    client->Add("2");
    return 1;
}

// A plain blocking peer on 127.0.0.1.
class Peer {
  public:
    // `listening` false: bound but refusing connections.
    explicit Peer(bool listening = true, int backlog = 16) {
        // Close-on-exec keeps the descriptors out of the process that a thread-safe death test
        // starts by running the program again.
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the kernel picks a free one and getsockname reads it back.
        // Tests thus need no fixed port.
        EXPECT_EQ(bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        socklen_t length = sizeof local;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        // Without listen the port stays reserved by the bind, yet connects to it are refused.
        if (listening) {
            EXPECT_EQ(listen(m_listener, backlog), 0);
        }
    }
    ~Peer() {
        Close();
        close(m_listener);
    }
    NetAddr Address() const {
        NetAddr addr;
        NetAddrSet(&addr, 0x7F000001, m_port);
        return addr;
    }
    uint16_t Port() const { return m_port; }
    int Listener() const { return m_listener; }

    bool Accept() {
        // A blocking accept has no limit of its own, so poll supplies it. The receive timeout set
        // below, 20000 / 1000 = 20 seconds, does the same for later reads.
        pollfd p{m_listener, POLLIN, 0};
        if (poll(&p, 1, WAIT_LIMIT_MS) != 1)
            return false;
        m_conn = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const timeval limit{WAIT_LIMIT_MS / 1000, 0};
        setsockopt(m_conn, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return m_conn >= 0;
    }
    void Send(const std::string& bytes) {
        EXPECT_EQ(send(m_conn, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    std::string Read(size_t bytes) {
        std::string got;
        char buffer[65536];
        while (got.size() < bytes) {
            // Never asks for more than is missing, so bytes beyond `bytes` stay in the kernel for
            // the next read.
            const size_t want = std::min(sizeof buffer, bytes - got.size());
            const ssize_t n = recv(m_conn, buffer, want, 0);
            // End of stream, an error and the timeout all give a short result, which the caller's
            // comparison then reports.
            if (n <= 0)
                break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
    // Everything until the client shuts the connection down; "<timeout>" when it never does.
    std::string ReadToEnd() {
        std::string got;
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(m_conn, buffer, sizeof buffer, 0);
            if (n == 0)
                return got;
            // A reset counts as an end. Any other error, the receive timeout included, adds the
            // marker so that the comparison with the expected bytes fails.
            if (n < 0)
                return errno == ECONNRESET ? got : got + "<timeout>";
            got.append(buffer, size_t(n));
        }
    }
    void Close() {
        if (m_conn >= 0)
            close(m_conn);
        // Makes a second call harmless; the destructor calls this even after a script has closed
        // the connection.
        m_conn = -1;
    }
    void Reset() {
        // Lingering for 0 seconds makes close send a reset instead of an orderly end of stream.
        const linger abort{1, 0};
        setsockopt(m_conn, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close();
    }

  private:
    int m_listener = -1;
    int m_conn = -1;
    uint16_t m_port = 0;
};

// Declared ahead because the script type takes a row and a row holds a script.
struct SocketCase;
// The row's script for the peer and the test's own calls, run after SocketConnect.
using PeerScript = void (*)(Peer& peer, Client& client, const SocketCase& row);

struct SocketCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    bool listening;
    const char* initial; // initial data of the connect
    const char* sendOnConnect;
    uint32_t answerConnect;
    uint32_t answerData;
    uint32_t consume;
    PeerScript script;
    const char* trace;   // the whole trace; '*' stands for any text
    // ReadThenClose also takes its length as the number of bytes to read; scripts that do not read
    // ignore it.
    const char* peerGot; // what the peer reads until the client shuts down
};

// The socket thread lets go of an object just after its last notice returns.
bool WaitObjectCount(uint32_t count) {
    const auto limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
    // There is no notice for an object's release, so the count is polled.
    while (SocketObjectCount() != count) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        sched_yield();
    }
    return true;
}

// A '*' first tries to match nothing, then swallows one character and tries again. "1 *4#2920 2"
// matches both "1 4#2920 2" and "1 4#1460 4#2920 2".
bool GlobMatch(const char* pattern, const char* text) {
    if (*pattern == '*')
        return GlobMatch(pattern + 1, text) || (*text && GlobMatch(pattern, text + 1));
    if (!*pattern)
        return !*text;
    return *pattern == *text && GlobMatch(pattern + 1, text + 1);
}

void NoPeer(Peer&, Client&, const SocketCase&) {}

void AcceptAndClose(Peer& peer, Client&, const SocketCase&) {
    // Does not wait for the connect notice, so the close may come before the client has handled
    // the connect; the trace must be "1 2" all the same.
    ASSERT_TRUE(peer.Accept());
    peer.Close();
}

void AcceptAndReset(Peer& peer, Client& client, const SocketCase&) {
    ASSERT_TRUE(peer.Accept());
    // Waits so that the reset hits a connection the client has already been told about.
    ASSERT_TRUE(client.WaitFor("1"));
    peer.Reset();
}

void ReadThenClose(Peer& peer, Client& client, const SocketCase& row) {
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Read(std::strlen(row.peerGot)), row.peerGot);
    // Nothing goes out before the connect notice has returned.
    EXPECT_EQ(client.Trace(), "1");
    peer.Close();
}

void ReadToEnd(Peer& peer, Client&, const SocketCase& row) {
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.ReadToEnd(), row.peerGot);
}

void SendHelloThenX(Peer& peer, Client& client, const SocketCase&) {
    ASSERT_TRUE(peer.Accept());
    peer.Send("HELLO");
    // Sending "X" earlier could merge it with the first data into a single notice of "HELLOX".
    ASSERT_TRUE(client.WaitFor("4:HELLO"));
    peer.Send("X");
    ASSERT_TRUE(client.WaitFor("4:LLOX"));
    peer.Close();
}

void SendQ(Peer& peer, Client& client, const SocketCase& row) {
    ASSERT_TRUE(peer.Accept());
    peer.Send("Q");
    // The client answers 0 to the data, so the peer must see the end of the stream without having
    // sent one itself.
    EXPECT_EQ(peer.ReadToEnd(), row.peerGot);
    (void)client;
}

void SendFullBuffer(Peer& peer, Client&, const SocketCase& row) {
    ASSERT_TRUE(peer.Accept());
    // Exactly fills the client's buffer while nothing is consumed. No room is left for more, and
    // the connection must end. The bytes may arrive in pieces, hence the '*' in the row's trace.
    peer.Send(std::string(SOCKET_RECV_BUFFER, 'z'));
    EXPECT_EQ(peer.ReadToEnd(), row.peerGot);
}

void ClientDisconnects(Peer& peer, Client& client, const SocketCase& row) {
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(client.WaitFor("1"));
    {
        std::lock_guard<std::mutex> guard(client.lock);
        // Holding the lock across the call works because the disconnect notice runs on the socket
        // thread; ClientProc needs the same lock and would deadlock if it ran inside this call.
        SocketDisconnect(client.socket, 1);
    }
    EXPECT_EQ(peer.ReadToEnd(), row.peerGot);
}

// Rows keep both answers at 1 and `consume` at UINT32_MAX except where the case is about that very
// setting.
const SocketCase s_cases[] = {
    {"RefusedConnectFailsWithNoSocket", false, "AB", "", 1, 1, UINT32_MAX, NoPeer, "0", ""},
    {"PeerCloseDisconnects", true, "", "", 1, 1, UINT32_MAX, AcceptAndClose, "1 2", ""},
    {"PeerResetDisconnects", true, "", "", 1, 1, UINT32_MAX, AcceptAndReset, "1 2", ""},
    {"DataQueuedBeforeConnectGoesOutAfterConnectInOrder", true, "AB", "CD", 1, 1, UINT32_MAX,
     ReadThenClose, "1 2", "ABCD"},
    {"UnconsumedBytesComeAgainWithTheNextData", true, "", "", 1, 1, 2, SendHelloThenX,
     "1 4:HELLO 4:LLOX 2", ""},
    // The initial data never goes out: the connection is shut down first.
    {"RefusingTheConnectionDisconnects", true, "AB", "", 0, 1, UINT32_MAX, ReadToEnd, "1 2", ""},
    {"RefusingDataDisconnects", true, "", "", 1, 0, UINT32_MAX, SendQ, "1 4:Q 2", ""},
    {"FullBufferWithNothingConsumedIsAClose", true, "", "", 1, 1, 0, SendFullBuffer, "1 *4#2920 2",
     ""},
    {"DisconnectWithPostDisconnects", true, "", "", 1, 1, UINT32_MAX, ClientDisconnects, "1 2", ""},
};

// The layer's threads end after each test, so that no test leaves a named thread behind.
class SocketCaseTest : public ::testing::TestWithParam<SocketCase> {
  protected:
    void TearDown() override { ExeStopThreadsForTest(); }
};

class SocketTest : public ::testing::Test {
  protected:
    void TearDown() override { ExeStopThreadsForTest(); }
};

} // namespace

TEST_P(SocketCaseTest, NoticesFollowTheConnection) {
    const SocketCase& c = GetParam();
    // Every socket of the earlier tests is gone once the socket thread lets go of it.
    ASSERT_TRUE(WaitObjectCount(0));
    const uint32_t objects = 0;
    Peer peer(c.listening);
    Client client;
    client.answerConnect = c.answerConnect;
    client.answerData = c.answerData;
    client.consume = c.consume;
    client.sendOnConnect = c.sendOnConnect;
    const NetAddr addr = peer.Address();
    uint32_t key = 0;
    const uint32_t error = SocketConnect(&key, &addr, ClientProc, uintptr_t(&client), c.initial,
                                         uint32_t(std::strlen(c.initial)), 0, 0);
    // A refusal on loopback may be known before the call returns or only later; code 0 follows
    // either way, so both results are accepted.
    EXPECT_TRUE(error == 0 || error == ECONNREFUSED) << error;
    EXPECT_NE(key, 0u);

    c.script(peer, client, c);
    ASSERT_TRUE(client.WaitEnd()) << client.Trace();
    EXPECT_TRUE(GlobMatch(c.trace, client.Trace().c_str())) << client.Trace();

    const SocketConnectBlock& block = client.connectBlock;
    EXPECT_EQ(block.param, uintptr_t(&client));
    // For an empty string this reads the terminating 0, the value a connect without initial data
    // reports. A failed connect reports the byte too: 'A' in the refused row.
    EXPECT_EQ(block.firstByte, uint32_t(uint8_t(c.initial[0])));
    if (client.trace.front() == "1") {
        EXPECT_EQ(block.peer.family, NETADDR_FAMILY_IPV4);
        EXPECT_EQ(NetAddrCompare(&block.peer, &addr), 0);
    } else {
        EXPECT_EQ(client.socket, nullptr) << "a failed connect has no socket";
    }
    EXPECT_TRUE(WaitObjectCount(objects))
        << "the socket object is gone: " << SocketObjectCount() << " " << client.Trace();
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketCaseTest, ::testing::ValuesIn(s_cases),
                         [](const ::testing::TestParamInfo<SocketCase>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// Connections waiting in a listener's accept queue (the kernel reports it for listeners).
uint32_t AcceptQueueLength(int listener) {
    tcp_info info{};
    socklen_t length = sizeof info;
    getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &length);
    return info.tcpi_unacked;
}

bool WaitAcceptQueue(int listener, uint32_t length) {
    const auto limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
    // Compares with less-than, so a longer queue also ends the wait.
    while (AcceptQueueLength(listener) < length) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        sched_yield();
    }
    return true;
}

// Behaves like ClientProc but has another address, which lets the cancel test tell connects apart
// by procedure.
uint32_t OtherProc(CIoSocket* socket, uint32_t code, void* block, uintptr_t* user) {
    return ClientProc(socket, code, block, user);
}

uint32_t Connect(Client& client, const NetAddr& addr, SocketNotifyProc proc = ClientProc,
                 const char* initial = "", uint32_t sendBuffer = 0, uint32_t recvBuffer = 0) {
    uint32_t key = 0;
    const uint32_t error = SocketConnect(&key, &addr, proc, uintptr_t(&client), initial,
                                         uint32_t(std::strlen(initial)), sendBuffer, recvBuffer);
    // Demands 0, so this helper does not suit an address that may refuse at once.
    EXPECT_EQ(error, 0u);
    EXPECT_NE(key, 0u);
    return key;
}

} // namespace

TEST_F(SocketTest, CancelForcesPendingConnectsToFailByKeyOrByProcedure) {
    // Every socket of the earlier tests is gone once the socket thread lets go of it.
    ASSERT_TRUE(WaitObjectCount(0));
    const uint32_t objects = 0;
    // A full accept queue drops further connection requests, so those connects stay pending.
    Peer peer(true, 0);
    // Even with a backlog of 0 Linux lets one connection into the queue. This plain socket takes
    // that place and is never accepted, so the queue stays full.
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const NetAddr addr = peer.Address();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = addr.port;
    to.sin_addr.s_addr = addr.addr;
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // The connects under test may start only once the filler is counted as waiting; otherwise one
    // of them could get through.
    ASSERT_TRUE(WaitAcceptQueue(peer.Listener(), 1));

    Client a, b, c, d;
    const uint32_t keyA = Connect(a, addr);
    Connect(b, addr);
    const uint32_t keyC = Connect(c, addr, OtherProc);
    Connect(d, addr);
    // The connect of b took the key in between.
    EXPECT_EQ(keyC, keyA + 2) << "keys count up";

    SocketConnectCancel(ClientProc, keyA);
    SocketConnectCancel(OtherProc, keyC);
    ASSERT_TRUE(c.WaitEnd());
    // Requests run in order, so a wrong cancel of b or d would have shown by now.
    EXPECT_EQ(a.Trace(), "0");
    EXPECT_EQ(c.Trace(), "0");
    EXPECT_EQ(b.Trace(), "");
    EXPECT_EQ(d.Trace(), "");

    // Key 0 selects by procedure, so this reaches both b and d, the connects of ClientProc still
    // pending.
    SocketConnectCancel(ClientProc, 0);
    ASSERT_TRUE(b.WaitEnd());
    ASSERT_TRUE(d.WaitEnd());
    EXPECT_EQ(b.Trace(), "0");
    EXPECT_EQ(d.Trace(), "0");
    EXPECT_EQ(b.connectBlock.param, uintptr_t(&b));
    const NetAddr zero{};
    EXPECT_EQ(std::memcmp(&b.connectBlock.peer, &zero, sizeof zero), 0);
    EXPECT_TRUE(WaitObjectCount(objects));
    close(filler);
}

TEST_F(SocketTest, BulkDataArrivesWholeAndInOrderBothWays) {
    // Every socket of the earlier tests is gone once the socket thread lets go of it.
    ASSERT_TRUE(WaitObjectCount(0));
    const uint32_t objects = 0;
    Peer peer;
    Client client;
    client.consume = 1000; // never all at once: the rest is offered again
    const NetAddr addr = peer.Address();
    // The small buffers, 4096 bytes each way, force the layer to split its sends and receives.
    Connect(client, addr, ClientProc, "<", 4096, 4096);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(client.WaitFor("1"));
    CIoSocket* socket;
    {
        std::lock_guard<std::mutex> guard(client.lock);
        socket = client.socket;
    }
    SocketSetNagle(socket, 0);

    // Far more than the socket buffers hold: most of it waits in the send queue.
    std::string out = "<";
    for (uint32_t i = 0; out.size() < (4u << 20); ++i)
        out += char('a' + i * 7 % 26) + std::to_string(i);
    std::string in(1u << 20, 0);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = char(i * 131 >> 3);

    std::string peerGot;
    // Reading on its own thread lets both directions carry data at once. `peerGot` may be looked
    // at only after the join.
    std::thread reader([&] { peerGot = peer.Read(out.size()); });
    // Starts at 1 because the leading "<" already went as the connect's initial data.
    for (size_t at = 1; at < out.size(); at += 65536) {
        const size_t n = std::min<size_t>(65536, out.size() - at);
        ASSERT_EQ(SocketSend(socket, out.data() + at, uint32_t(n)), 1u);
    }
    peer.Send(in);
    reader.join();
    EXPECT_TRUE(peerGot == out) << "peer got " << peerGot.size() << " of " << out.size();
    // What stays unconsumed is offered again only with more data; the close drops it.
    ASSERT_TRUE(client.WaitReceived(in.size() - SOCKET_RECV_BUFFER));
    peer.Close();
    ASSERT_TRUE(client.WaitEnd());
    {
        std::lock_guard<std::mutex> guard(client.lock);
        // Every notice takes up to 1000 bytes, so a full buffer leaves at most 2920 - 1000 = 1920
        // behind. The total is therefore strictly above the size less one buffer.
        EXPECT_GT(client.received.size(), in.size() - SOCKET_RECV_BUFFER);
        EXPECT_TRUE(in.compare(0, client.received.size(), client.received) == 0);
    }
    EXPECT_TRUE(WaitObjectCount(objects));
}

TEST_F(SocketTest, SendsAfterThePeerResetRaiseNoSignalAndEndTheConnection) {
    Peer peer;
    Client client;
    // The socket is used again after its disconnect, so the notice must not free it.
    client.closeOnDisconnect = false;
    Connect(client, peer.Address());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(client.WaitFor("1"));
    peer.Reset();
    // Without MSG_NOSIGNAL one of these sends would end the test program.
    const std::string bytes(4096, 'x');
    const auto limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
    // The reset reaches the client at some later moment, so the first sends may still return 1.
    // The loop goes on until one returns 0 or time runs out.
    while (SocketSend(client.socket, bytes.data(), uint32_t(bytes.size())) == 1 &&
           std::chrono::steady_clock::now() < limit)
        sched_yield();
    ASSERT_TRUE(client.WaitEnd());
    EXPECT_EQ(client.Trace(), "1 2");
    EXPECT_EQ(SocketSend(client.socket, "x", 1), 0u) << "a disconnected socket takes nothing";
    SocketClose(client.socket);
}

TEST_F(SocketTest, SendNoticesComeInOrderAndBeforeTheDisconnect) {
    Peer peer;
    Client client;
    client.closeOnDisconnect = false;
    Connect(client, peer.Address());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(client.WaitFor("1"));
    // ClientProc reads the bytes through the notice's pointer on the socket thread; static storage
    // keeps them valid whenever that happens.
    static const char first[] = "one";
    static const char second[] = "two";
    EXPECT_EQ(s_api.socketSendNotify(client.socket, first, 3, 11), 1u);
    EXPECT_EQ(s_api.socketSendNotify(client.socket, second, 3, 12), 1u);
    // Waiting for the second notice is enough: the full trace below proves that the first came
    // before it.
    ASSERT_TRUE(client.WaitFor("5:12:two"));
    EXPECT_EQ(peer.Read(6), "onetwo");
    peer.Close();
    ASSERT_TRUE(client.WaitEnd());
    EXPECT_EQ(client.Trace(), "1 5:11:one 5:12:two 2");
    SocketClose(client.socket);
}

TEST_F(SocketTest, TheSocketThreadStopsAndStartsAgain) {
    {
        // The scope ends this connection and destroys its client before the thread is stopped.
        Peer peer;
        Client client;
        Connect(client, peer.Address());
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(client.WaitFor("1"));
        peer.Close();
        ASSERT_TRUE(client.WaitEnd());
    }
    ExeSocketStopThread(0xFFFFFFFF);
    ExeSocketStopThread(0xFFFFFFFF); // no thread: nothing to do
    Peer peer;
    Client client;
    // Nothing restarts the thread explicitly; the connect has to do so.
    Connect(client, peer.Address());
    ASSERT_TRUE(peer.Accept());
    peer.Send("hi");
    ASSERT_TRUE(client.WaitFor("4:hi"));
    peer.Close();
    ASSERT_TRUE(client.WaitEnd());
    EXPECT_EQ(client.Trace(), "1 4:hi 2");
}

namespace {

// This process's descriptor of the one TCP connection to port `peer`, or -1.
int FindConnectionTo(uint16_t peer) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in remote{};
        socklen_t length = sizeof remote;
        // Matches the client's end alone: the peer's accepted socket has the client's port as its
        // remote one, and getpeername fails for listeners, files and unused numbers.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length) == 0 &&
            remote.sin_family == AF_INET && ntohs(remote.sin_port) == peer)
            return fd;
    }
    return -1;
}

int NoDelay(int fd) {
    // Stays -1 if the option cannot be read, which matches neither expected value.
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length);
    return value;
}

} // namespace

TEST_F(SocketTest, TheTableSlotsCarryAConnectionEndToEnd) {
    // Starting with no layer threads makes the counts below the work of this one connect.
    ExeStopThreadsForTest();
    ASSERT_TRUE(WaitObjectCount(0));
    Peer peer;
    Client client;
    client.closeOnDisconnect = false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(peer.Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint32_t key = 0;
    // The table slot is given a plain sockaddr_in, where the direct calls pass a NetAddr.
    ASSERT_EQ(s_api.socketConnect(&key, &to, ClientProc, uintptr_t(&client), "go", 2, 0, 0), 0u);
    EXPECT_NE(key, 0u);
    // A connect starts the worker pool as well as the socket thread.
    EXPECT_EQ(OsCountNamedThreads(u"W9xWorker"), 2u);
    EXPECT_EQ(OsCountNamedThreads(u"W9xSock"), 1u);

    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(client.WaitFor("1"));
    CIoSocket* socket;
    {
        std::lock_guard<std::mutex> guard(client.lock);
        socket = client.socket;
    }
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(client.connectBlock.firstByte, uint32_t('g'));
    EXPECT_EQ(client.connectBlock.peer.port, to.sin_port);
    EXPECT_EQ(client.connectBlock.peer.addr, to.sin_addr.s_addr);

    const int fd = FindConnectionTo(peer.Port());
    ASSERT_GE(fd, 0);
    // The option has the opposite sense: Nagle off means TCP_NODELAY 1. The value is read from the
    // kernel, so the call must have taken effect by the time it returns.
    s_api.socketSetNagle(socket, 0);
    EXPECT_EQ(NoDelay(fd), 1);
    s_api.socketSetNagle(socket, 1);
    EXPECT_EQ(NoDelay(fd), 0);

    EXPECT_EQ(s_api.socketSend(socket, "abc", 3), 1u);
    EXPECT_EQ(peer.Read(5), "goabc") << "the initial data goes first";
    static const char notice[] = "de";
    EXPECT_EQ(s_api.socketSendNotify(socket, notice, 2, 7), 1u);
    ASSERT_TRUE(client.WaitFor("5:7:de"));
    EXPECT_EQ(peer.Read(2), "de");
    peer.Send("xyz");
    // Each notice is awaited before the next action, which fixes the order the trace is compared
    // with.
    ASSERT_TRUE(client.WaitFor("4:xyz"));

    s_api.socketDisconnect(socket, 1);
    ASSERT_TRUE(client.WaitEnd());
    EXPECT_EQ(client.Trace(), "1 5:7:de 4:xyz 2");
    // All 7 bytes sent, "goabc" and "de", were read above, so only the end of the stream is left.
    EXPECT_EQ(peer.ReadToEnd(), "") << "shut down both ways";
    EXPECT_EQ(s_api.socketSend(socket, "x", 1), 0u);
    s_api.socketClose(socket);
    EXPECT_TRUE(WaitObjectCount(0));
}

namespace {

const NetAddr* s_retryAddr; // where RetryProc connects again after a failed connect

// Connects again from inside the failed connect's notice, as a caller that retries does.
uint32_t RetryProc(CIoSocket* socket, uint32_t code, void* block, uintptr_t* user) {
    if (code == SOCKET_NOTIFY_CONNECT_FAILED && s_retryAddr) {
        const NetAddr to = *s_retryAddr;
        // Cleared before the new connect, so the retry happens once; the copy in `to` is what the
        // connect uses.
        s_retryAddr = nullptr;
        uint32_t key = 0;
        // The retry gets the same Client but ClientProc as its procedure, so both connections
        // write to one trace.
        EXPECT_EQ(SocketConnect(&key, &to, ClientProc,
                                static_cast<SocketConnectBlock*>(block)->param, "R", 1, 0, 0),
                  0u);
        EXPECT_NE(key, 0u);
    }
    // Records the failure after the retry was started. Since notices run one at a time on the
    // socket thread, the retry's "1" cannot get ahead of this "0".
    return ClientProc(socket, code, block, user);
}

} // namespace

TEST_F(SocketTest, AProcedureMayConnectAgainFromInsideAFailedConnect) {
    ASSERT_TRUE(WaitObjectCount(0));
    Peer refusing(false);
    Peer peer;
    Client client;
    const NetAddr retry = peer.Address();
    s_retryAddr = &retry;
    const NetAddr first = refusing.Address();
    uint32_t key = 0;
    const uint32_t error = SocketConnect(&key, &first, RetryProc, uintptr_t(&client), "", 0, 0, 0);
    EXPECT_TRUE(error == 0 || error == ECONNREFUSED) << error;
    // The refusing peer never listens, so what arrives here is the retried connection.
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Read(1), "R");
    peer.Close();
    ASSERT_TRUE(client.WaitFor("2"));
    EXPECT_EQ(client.Trace(), "0 1 2");
    EXPECT_EQ(s_retryAddr, nullptr);
    EXPECT_TRUE(WaitObjectCount(0));
}

TEST(SocketDeathTest, ClosingAConnectedSocketOrNoticingADisconnectedOneIsFatal) {
    // This style runs the program afresh for each death test instead of continuing a fork, which
    // matters because the layer runs threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is the condition of the failed check, escaped as a regular expression. It
    // ties the death to SocketClose rather than to some other failure in the block.
    EXPECT_DEATH(
        {
            Peer peer;
            Client client;
            Connect(client, peer.Address());
            peer.Accept();
            // Connected for certain once data has come.
            peer.Send("x");
            client.WaitFor("4:x");
            SocketClose(client.socket);
        },
        "IsDisconnected\\(\\) \\|\\| !IsConnected\\(\\)");
    // SocketSend answers 0 on a disconnected socket, but a send with a notice must abort. The
    // disconnect is awaited and the object kept, so the call meets a socket that exists but has
    // ended.
    EXPECT_DEATH(
        {
            Peer peer;
            Client client;
            client.closeOnDisconnect = false;
            Connect(client, peer.Address());
            peer.Accept();
            peer.Close();
            client.WaitEnd();
            s_api.socketSendNotify(client.socket, "x", 1, 0);
        },
        "!IsDisconnected\\(\\)");
}
