// Message connections over real loopback sockets against the Python peer of tests/net, which
// speaks the handshake, the key exchange and the enciphered framing on its own.
#include "net/msg/msgconn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "os/exe/socket.h"
#include "os/netaddr.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgcrypt.h"
#include "net/msg/msgdef.h"
#include "tests/net/net_test_util.h"

namespace {

constexpr uint32_t CH = 42;

// What the socket thread saw, for the test thread to wait on.
struct Session {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> log;
    // Set once, under the lock, when the connection has closed or could not be made.
    bool ended = false;
    // Written by the socket thread on connect and read by the test thread only after the end was
    // signalled.
    MsgConn* conn = nullptr;
    // Must be filled before connecting, because the connect callback passes it to the key
    // exchange.
    MsgKeyParams params;

    void Add(std::string entry) {
        std::lock_guard<std::mutex> guard(lock);
        log.push_back(std::move(entry));
        changed.notify_all();
    }
    // The predicate covers an end that came before the wait began; the time limit turns a peer
    // that hangs into a failed test.
    bool WaitEnd() {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return ended; });
    }
};

// The handlers' param is the connection, so they reach the log through this pointer. It is set
// only while a scenario runs, which allows one session at a time.
Session* s_session;

using nettest::Load32;
using nettest::Text;

// Builds message 10 as words: id, value and a pointer to the text. The connection has no queue, so
// without the flush the message would stay in the send buffer.
void SendText(MsgConn* conn, uint32_t value, const char16_t* text) {
    const uintptr_t words[] = {10, value, reinterpret_cast<uintptr_t>(text)};
    MsgConnSendWords(conn, words, 3);
    MsgConnFlush(conn);
}

// The record holds the id at 0, the integer at 4 and the text from 8.
bool OnPong(const void* record, uintptr_t) {
    const uint8_t* r = static_cast<const uint8_t*>(record);
    s_session->Add("2:" + std::to_string(Load32(r + 4)) + ":" + Text(r + 8));
    return true;
}
// The one-byte integer takes 4 bytes in the record, at 4; the element count is at 8 and the
// elements start at 12. Each takes 12 bytes, 4 for its integer and 8 for four characters, so the
// second element's text is at 28.
bool OnGroup(const void* record, uintptr_t) {
    const uint8_t* r = static_cast<const uint8_t*>(record);
    std::string s = "3:" + std::to_string(Load32(r + 4)) + ":" + std::to_string(Load32(r + 8));
    for (uint32_t i = 0; i < Load32(r + 8); ++i)
        s += ":" + std::to_string(Load32(r + 12 + 12 * i)) + "/" + Text(r + 16 + 12 * i);
    s_session->Add(s);
    return true;
}
// The count is at 4 and two-byte elements follow from 8, read low byte first. Elements 1, 2, 3 are
// logged as "4:3:1:2:3".
bool OnArray(const void* record, uintptr_t param) {
    const uint8_t* r = static_cast<const uint8_t*>(record);
    std::string s = "4:" + std::to_string(Load32(r + 4));
    for (uint32_t i = 0; i < Load32(r + 4); ++i)
        s += ":" + std::to_string(r[8 + 2 * i] | r[9 + 2 * i] << 8);
    s_session->Add(s);
    // The last reply: say goodbye from the handler.
    SendText(reinterpret_cast<MsgConn*>(param), 99, u"bye");
    return true;
}

// Sends the first message from inside the callback, which works because the ciphers are set up
// before it is called. A refusal code is only logged.
int Notify(uintptr_t param, uint32_t code) {
    s_session->Add("notify:" + std::to_string(code));
    if (code == 0)
        SendText(reinterpret_cast<MsgConn*>(param), 0x01020304, u"hi");
    return 1;
}

// Ties the socket's events to the connection, whose address is kept in *user. Returning 0 on
// connect or data gives the connection up.
uint32_t SocketProc(CIoSocket* socket, uint32_t code, void* block, uintptr_t* user) {
    Session* session = s_session;
    switch (code) {
    case SOCKET_NOTIFY_CONNECT_FAILED:
        session->Add("connect failed");
        {
            // Add locks the same non-recursive mutex, so it has to be called outside this guard.
            std::lock_guard<std::mutex> guard(session->lock);
            session->ended = true;
        }
        session->changed.notify_all();
        return 0;
    case SOCKET_NOTIFY_CONNECTED:
        // A seed of 0 bytes draws the private key from the entropy pool, and the public value goes
        // out within this call.
        session->conn = MsgConnCreate(socket, CH, Notify, sizeof(session->params), &session->params,
                                      0, nullptr);
        *user = reinterpret_cast<uintptr_t>(session->conn);
        return session->conn ? 1 : 0;
    case SOCKET_NOTIFY_DATA: {
        auto* data = static_cast<SocketDataBlock*>(block);
        // The whole piece is taken each time, since the connection itself remembers an unfinished
        // message.
        data->consumed = data->held;
        MsgConn* conn = reinterpret_cast<MsgConn*>(*user);
        if (MsgConnReceive(conn, data->data, data->held, *user))
            return 1;
        session->Add("failed");
        return 0; // the layer shuts the connection down
    }
    case SOCKET_NOTIFY_DISCONNECTED:
        // The socket is closed here, which is why RunScenario destroys the connection with
        // closeSocket false.
        SocketClose(socket);
        session->Add("closed");
        {
            // Notified under the lock: the test thread destroys the session as soon as it
            // sees the end, which must not be before this thread is done with it.
            std::lock_guard<std::mutex> guard(session->lock);
            session->ended = true;
            session->changed.notify_all();
        }
        return 1;
    default:
        return 1;
    }
}

const uint32_t SEND10[] = {10, MSG_INT4, MsgStr(8)};
const uint32_t RECV2[] = {2, MSG_INT4, MsgStr(8)};
// Five words: the id, the integer, the struct header for up to three elements, and the two fields
// of an element.
const uint32_t RECV3[] = {3, MSG_INT1, MsgStruct(3), MSG_INT2, MsgStr(4)};
const uint32_t RECV4[] = {4, MsgArrCount(8, 2), MSG_ARR_DATA};
const MsgSendDef SENDS[] = {{SEND10, 3}};
const MsgDef RECVS[] = {{RECV2, 3, OnPong}, {RECV3, 5, OnGroup}, {RECV4, 3, OnArray}};

// Runs one scenario of the peer; returns the session's log and the peer's result line.
void RunScenario(const char* scenario, std::vector<std::string>* log, std::string* result) {
    Session session;
    s_session = &session;
    uint32_t paramBytes = 0;
    const MsgKeyParams* builtIn = MsgGetKeyParams(&paramBytes);
    nettest::Child peer;
    // The peer gets the built-in prime and generator and answers with its port and a parameter
    // block in hex, which the client side then uses.
    ASSERT_TRUE(peer.Start("msgpeer.py", {scenario, nettest::Hex(builtIn->prime, 64),
                                          std::to_string(builtIn->generator)}));
    std::string line;
    ASSERT_TRUE(peer.ReadLine(&line));
    unsigned port = 0;
    char paramsHex[300] = {};
    ASSERT_EQ(sscanf(line.c_str(), "%u %299s", &port, paramsHex), 2) << line;
    nettest::Bytes params = nettest::FromHex(paramsHex);
    // The copy below takes a fixed size, so the decoded block must match it exactly.
    ASSERT_EQ(params.size(), sizeof(MsgKeyParams));
    memcpy(&session.params, params.data(), sizeof(MsgKeyParams));

    NetAddr addr;
    ASSERT_TRUE(NetAddrParse(&addr, ("127.0.0.1:" + std::to_string(port)).c_str(), 0));
    uint32_t key = 0;
    // Callbacks may start on another thread from here on, so the session and its parameters must
    // be complete.
    ASSERT_EQ(SocketConnect(&key, &addr, SocketProc, 0, nullptr, 0, 65535, 65535), 0u);
    ASSERT_TRUE(session.WaitEnd());
    // Null when the connect failed or the channel was not registered.
    if (session.conn)
        MsgConnDestroy(session.conn, false, 0);
    if (!peer.ReadLine(result))
        result->clear();
    peer.Finish();
    *log = session.log;
    s_session = nullptr;
}

class MsgConnPeerTest : public testing::Test {
  protected:
    void SetUp() override {
        MsgChannelListDestroy();
        MsgChannelRegister(CH, nullptr, SENDS, 1, RECVS, 3);
    }
    void TearDown() override { MsgChannelListDestroy(); }
};

TEST_F(MsgConnPeerTest, TalksWithAnIndependentServer) {
    std::vector<std::string> log;
    std::string result;
    RunScenario("talk", &log, &result);
    EXPECT_EQ(result, "ok");
    // The order shows the dialogue: handshake, three replies, then the close that follows the
    // goodbye sent by OnArray.
    const std::vector<std::string> expect = {
        "notify:0", "2:7:pong", "3:255:2:1/ab:2/", "4:3:1:2:3", "closed",
    };
    EXPECT_EQ(log, expect);
}

TEST_F(MsgConnPeerTest, BadInputEndsTheConnectionCleanly) {
    // Rows with "notify:0" fail after the handshake, in the enciphered stream. A refusal passes
    // its code to Notify before the receive fails, and a bad seed fails before any notification.
    // In each case the failed receive returns 0 to the socket layer, which then reports the close.
    struct Row {
        const char* scenario;
        std::vector<std::string> log;
    } rows[] = {
        {"lie", {"notify:0", "failed", "closed"}},
        {"unknown", {"notify:0", "failed", "closed"}},
        {"refuse", {"notify:1234", "failed", "closed"}},
        {"badseed", {"failed", "closed"}},
    };
    for (const Row& r : rows) {
        std::vector<std::string> log;
        std::string result;
        RunScenario(r.scenario, &log, &result);
        EXPECT_EQ(result, "closed") << r.scenario;
        EXPECT_EQ(log, r.log) << r.scenario;
    }
}

} // namespace
