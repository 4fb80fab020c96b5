#include "net/cli/gcconn.h"

#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "os/exe/lookup.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "base/util/file.h"
#include "event/event.h"
#include "net/cli/gctrans.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr auto WAIT_LIMIT = std::chrono::seconds(20);

// Messages the connection layer posts from its threads, handed to the test thread.
struct Mailbox {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<uint32_t, Bytes>> queue;
};
Mailbox* s_mail;

bool PostToMailbox(uint32_t code, const void* data, uint32_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> guard(s_mail->lock);
    s_mail->queue.emplace_back(code, Bytes(p, p + bytes));
    s_mail->changed.notify_all();
    return true;
}

bool NotPlayback() {
    return false;
}
bool Playback() {
    return true;
}

// What the protocol's notify procedure saw; it runs on the test thread.
std::vector<std::string> s_notes;
int s_keep = 1;
GcConnectedRecord s_connected;
bool s_replay;

int AuthNotify(uint32_t code, CIoSocket* socket, uint32_t bytes, const void* data,
               uintptr_t* slot) {
    std::string note = std::to_string(code);
    if (code == GC_NOTIFY_CONNECTED) {
        EXPECT_EQ(socket == nullptr, s_replay); // a replay has no socket
        EXPECT_EQ(bytes, sizeof(GcConnectedRecord));
        memcpy(&s_connected, data, sizeof(s_connected));
        *slot = 77;
    } else if (code == GC_NOTIFY_DATA) {
        EXPECT_EQ(*slot, 77u);
        note += ":" + std::string(static_cast<const char*>(data), bytes);
    }
    s_notes.push_back(note);
    return s_keep;
}

std::vector<std::string> s_logLines;
std::mutex s_logLock;
void CaptureLog(uint32_t, const char16_t* text) {
    std::string line;
    for (; *text; ++text)
        line += char(*text);
    std::lock_guard<std::mutex> guard(s_logLock);
    s_logLines.push_back(line);
}

// A blocking server on 127.0.0.1.
class Listener {
  public:
    Listener() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        socklen_t length = sizeof local;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        listen(m_fd, 4);
    }
    ~Listener() {
        if (m_conn >= 0)
            close(m_conn);
        close(m_fd);
    }
    uint16_t Port() const { return m_port; }
    // Accepts one client and reads `bytes` bytes from it.
    Bytes AcceptAndRead(size_t bytes) {
        m_conn = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_GE(m_conn, 0);
        timeval tv{20, 0};
        setsockopt(m_conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        Bytes out(bytes);
        size_t got = 0;
        while (got < bytes) {
            ssize_t n = recv(m_conn, out.data() + got, bytes - got, 0);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        out.resize(got);
        return out;
    }
    void Send(const std::string& text) { send(m_conn, text.data(), text.size(), MSG_NOSIGNAL); }
    void Hangup() {
        close(m_conn);
        m_conn = -1;
    }

  private:
    int m_fd = -1;
    int m_conn = -1;
    uint16_t m_port = 0;
};

// A port with nothing listening.
uint16_t ClosedPort() {
    Listener l;
    return l.Port();
}

class GcConnTest : public testing::Test {
  protected:
    void SetUp() override {
        s_mail = &m_mail;
        s_notes.clear();
        s_keep = 1;
        s_replay = false;
        {
            std::lock_guard<std::mutex> guard(s_logLock);
            s_logLines.clear();
        }
        LogAddHandler(CaptureLog);
        GcConnResetForTest();
        static constexpr GcConnEventProcs procs = {
            .post = PostToMailbox,
            .postActive = PostToMailbox,
            .isPlayback = NotPlayback,
        };
        GcConnEventInstall(&procs);
        GcConnSetNotifyProc(GC_PROTOCOL_AUTH, AuthNotify);
    }
    void TearDown() override {
        GcConnDisconnectAll();
        GcConnShutdown();
        // Deliver what is still coming until every record is gone.
        GcConnShutdownDispatch();
        GcConnWaitIdle();
        GcConnEventInstall(nullptr);
        GcConnResetForTest();
        LookupSetResolver(nullptr);
        LogRemoveHandler(CaptureLog);
        s_mail = nullptr;
    }
    // Waits for the next posted message and hands it to the layer's handler; returns its code.
    uint32_t Pump() {
        std::pair<uint32_t, Bytes> msg;
        {
            std::unique_lock<std::mutex> guard(m_mail.lock);
            if (!m_mail.changed.wait_for(guard, WAIT_LIMIT, [&] { return !m_mail.queue.empty(); }))
                return UINT32_MAX;
            msg = std::move(m_mail.queue.front());
            m_mail.queue.pop_front();
        }
        m_lastPosted = msg.second;
        Bytes payload(sizeof(EventAppMsgPayload));
        const EventAppMsgPayload head = {msg.first, 0, uint32_t(msg.second.size())};
        memcpy(payload.data(), &head, sizeof(head));
        payload.insert(payload.end(), msg.second.begin(), msg.second.end());
        int stop = 0;
        EventHdr hdr{0, EVENT_APP_MSG, uint32_t(payload.size()), &stop, nullptr};
        GcConnAppMessage(&hdr, payload.data());
        EXPECT_EQ(stop, 1);
        return msg.first;
    }
    Mailbox m_mail;
    Bytes m_lastPosted; // the bytes of the message Pump handed on last
};

TEST_F(GcConnTest, FixedServerConnectsWithTheHeaderAndHandsEventsToTheProtocol) {
    Listener server;
    GcConnInitialize(server.Port());
    EXPECT_EQ(GcConnIdleError(), GC_ERROR_AUTH_NO_ADDRESS);
    EXPECT_FALSE(GcSetAuthServer(u"not an address"));
    const std::string narrow = "127.0.0.1:" + std::to_string(server.Port());
    ASSERT_TRUE(GcSetAuthServer(std::u16string(narrow.begin(), narrow.end()).c_str()));
    EXPECT_EQ(GcConnIdleError(), GC_ERROR_AUTH_UNREACHABLE);
    EXPECT_TRUE(GcConnAuthConnect(0, NetAddr{}));
    EXPECT_EQ(GcConnIdleError(), NET_PENDING);

    // 0x000C0400, build 41207, program 1, 4.
    const Bytes header = {0x00, 0x04, 0x0C, 0x00, 0xF7, 0xA0, 0x00, 0x00,
                          0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00};
    EXPECT_EQ(server.AcceptAndRead(16), header);
    ASSERT_EQ(Pump(), GC_APP_MSG_CONNECTED);
    // The message is recorded: it names its connection by id and holds no address, while the
    // protocol still gets the socket (AuthNotify checks it).
    GcConnectedRecord posted;
    ASSERT_EQ(m_lastPosted.size(), sizeof posted);
    memcpy(&posted, m_lastPosted.data(), sizeof posted);
    EXPECT_EQ(posted.socket, 0u);
    EXPECT_EQ(posted.record, 0u);
    EXPECT_EQ(s_connected.protocol, GC_PROTOCOL_AUTH);
    EXPECT_EQ(ntohs(s_connected.addr.port), server.Port());
    uint8_t zero[20] = {};
    EXPECT_NE(memcmp(s_connected.seed, zero, 20), 0); // drawn at the connect, carried in it

    server.Send("hello");
    ASSERT_EQ(Pump(), GC_APP_MSG_DATA);
    server.Hangup();
    ASSERT_EQ(Pump(), GC_APP_MSG_ERROR);
    ASSERT_EQ(Pump(), GC_APP_MSG_CLOSED);
    EXPECT_EQ(s_notes, (std::vector<std::string>{"1", "4:hello", "2", "3"}));
    EXPECT_EQ(GcConnIdleError(), GC_ERROR_AUTH_UNREACHABLE);

    // A later switch of the entry keeps the command-line server.
    EXPECT_FALSE(GcConnAuthConnect(1, NetAddr{}));
    server.AcceptAndRead(16);
    ASSERT_EQ(Pump(), GC_APP_MSG_CONNECTED);
}

// A "connected" message still in the queue at shutdown gives its record back, and is dropped
// if it is handled after all.
TEST_F(GcConnTest, UnhandledConnectedMessageDoesNotHoldShutdown) {
    Listener server;
    GcConnInitialize(server.Port());
    const std::string narrow = "127.0.0.1:" + std::to_string(server.Port());
    ASSERT_TRUE(GcSetAuthServer(std::u16string(narrow.begin(), narrow.end()).c_str()));
    EXPECT_TRUE(GcConnAuthConnect(0, NetAddr{}));
    server.AcceptAndRead(16);
    {
        std::unique_lock<std::mutex> guard(m_mail.lock);
        ASSERT_TRUE(m_mail.changed.wait_for(guard, WAIT_LIMIT, [&] {
            for (const auto& msg : m_mail.queue)
                if (msg.first == GC_APP_MSG_CONNECTED)
                    return true;
            return false;
        }));
    }
    GcConnDisconnectAll();
    GcConnShutdown();
    GcConnShutdownDispatch();
    GcConnWaitIdle(); // waited for ever while the message held its record
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_mail.lock);
            if (m_mail.queue.empty())
                break;
        }
        Pump();
    }
    EXPECT_TRUE(s_notes.empty());
}

// A replayed "connected" message hands the protocol the seed it recorded, every time it is
// replayed: the replay's key exchange is the live run's, so the recorded server bytes decipher.
TEST_F(GcConnTest, ReplayedConnectedMessageKeepsItsRecordedSeed) {
    static constexpr GcConnEventProcs procs = {
        .post = PostToMailbox,
        .postActive = PostToMailbox,
        .isPlayback = Playback,
    };
    GcConnEventInstall(&procs);
    s_replay = true;
    GcConnectedRecord recorded{};
    recorded.socket = 0x1000; // the recording process's pointers mean nothing here
    recorded.record = 0x2000;
    recorded.protocol = GC_PROTOCOL_AUTH;
    recorded.connId = 9;
    for (uint8_t i = 0; i < sizeof recorded.seed; ++i)
        recorded.seed[i] = uint8_t(0xC0 + i);
    Bytes data = {9, 0, 0, 0, 'h', 'i'};
    for (int replay = 0; replay < 2; ++replay) {
        memset(&s_connected, 0, sizeof s_connected);
        PostToMailbox(GC_APP_MSG_CONNECTED, &recorded, sizeof recorded);
        ASSERT_EQ(Pump(), GC_APP_MSG_CONNECTED);
        EXPECT_EQ(Bytes(s_connected.seed, s_connected.seed + 20),
                  Bytes(recorded.seed, recorded.seed + 20));
        EXPECT_EQ(s_connected.socket, 0u);
        EXPECT_EQ(s_connected.record, 0u);
        PostToMailbox(GC_APP_MSG_DATA, data.data(), uint32_t(data.size()));
        ASSERT_EQ(Pump(), GC_APP_MSG_DATA);
        PostToMailbox(GC_APP_MSG_CLOSED, data.data(), 4);
        ASSERT_EQ(Pump(), GC_APP_MSG_CLOSED);
    }
    EXPECT_EQ(s_notes, (std::vector<std::string>{"1", "4:hi", "3", "1", "4:hi", "3"}));
}

// Replayed messages come from a recording file: a protocol number the program does not have is
// refused with a log line, never a fatal check, and the next sound message still works.
TEST_F(GcConnTest, ReplayedMessagesOfAnUnknownProtocolAreRefused) {
    static constexpr GcConnEventProcs procs = {
        .post = PostToMailbox,
        .postActive = PostToMailbox,
        .isPlayback = Playback,
    };
    GcConnEventInstall(&procs);
    s_replay = true;
    const uint32_t protocols[] = {2, 0xFFFFFFFF};
    for (uint32_t protocol : protocols) {
        PostToMailbox(GC_APP_MSG_CONNECT_FAILED, &protocol, sizeof protocol);
        ASSERT_EQ(Pump(), GC_APP_MSG_CONNECT_FAILED);
        GcConnectedRecord recorded{};
        recorded.protocol = protocol;
        recorded.connId = 9;
        PostToMailbox(GC_APP_MSG_CONNECTED, &recorded, sizeof recorded);
        ASSERT_EQ(Pump(), GC_APP_MSG_CONNECTED);
    }
    EXPECT_TRUE(s_notes.empty());
    {
        std::lock_guard<std::mutex> guard(s_logLock);
        size_t refused = 0;
        for (const std::string& line : s_logLines)
            refused += line.find("unknown protocol") != std::string::npos;
        EXPECT_EQ(refused, 4u);
    }
    GcConnectedRecord recorded{};
    recorded.protocol = GC_PROTOCOL_AUTH;
    recorded.connId = 9;
    PostToMailbox(GC_APP_MSG_CONNECTED, &recorded, sizeof recorded);
    ASSERT_EQ(Pump(), GC_APP_MSG_CONNECTED);
    const uint8_t closed[4] = {9, 0, 0, 0};
    PostToMailbox(GC_APP_MSG_CLOSED, closed, 4);
    ASSERT_EQ(Pump(), GC_APP_MSG_CLOSED);
    EXPECT_EQ(s_notes, (std::vector<std::string>{"1", "3"}));
}

// A replayed data, error or closed message too short to hold its connection id is refused with
// a log line; it never reaches the protocol with a length below zero nor closes connection 0
// (which exists here, so the zero id would match).
TEST_F(GcConnTest, ReplayedMessagesShorterThanTheirIdAreRefused) {
    static constexpr GcConnEventProcs procs = {
        .post = PostToMailbox,
        .postActive = PostToMailbox,
        .isPlayback = Playback,
    };
    GcConnEventInstall(&procs);
    s_replay = true;
    GcConnectedRecord recorded{};
    recorded.protocol = GC_PROTOCOL_AUTH;
    recorded.connId = 0;
    PostToMailbox(GC_APP_MSG_CONNECTED, &recorded, sizeof recorded);
    ASSERT_EQ(Pump(), GC_APP_MSG_CONNECTED);
    const uint8_t cut[4] = {0, 0, 0, 0};
    for (uint32_t code : {GC_APP_MSG_DATA, GC_APP_MSG_ERROR, GC_APP_MSG_CLOSED}) {
        for (uint32_t bytes = 0; bytes < 4; ++bytes) {
            PostToMailbox(code, cut, bytes);
            ASSERT_EQ(Pump(), code);
        }
    }
    {
        std::lock_guard<std::mutex> guard(s_logLock);
        EXPECT_EQ(std::count_if(s_logLines.begin(), s_logLines.end(),
                                [](const std::string& line) {
                                    return line.find("shorter than its id") != std::string::npos;
                                }),
                  12);
    }
    PostToMailbox(GC_APP_MSG_CLOSED, cut, 4);
    ASSERT_EQ(Pump(), GC_APP_MSG_CLOSED);
    EXPECT_EQ(s_notes, (std::vector<std::string>{"1", "3"}));
}

TEST_F(GcConnTest, FailedConnectRetriesOnceThenReportsToTheProtocol) {
    GcConnInitialize(7130);
    const uint16_t port = ClosedPort();
    const std::string text = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(GcSetAuthServer(std::u16string(text.begin(), text.end()).c_str()));
    GcConnAuthConnect(0, NetAddr{});
    ASSERT_EQ(Pump(), GC_APP_MSG_CONNECT_FAILED);
    EXPECT_EQ(s_notes, std::vector<std::string>{"0"});
    EXPECT_EQ(GcConnIdleError(), GC_ERROR_AUTH_UNREACHABLE);
    std::lock_guard<std::mutex> guard(s_logLock);
    int retries = 0;
    for (const std::string& line : s_logLines)
        retries += line.find("Retrying auth server connection") != std::string::npos;
    EXPECT_EQ(retries, 1);
}

TEST_F(GcConnTest, GameConnectUsesTheLayersPortAndRetriesTwice) {
    Listener server;
    GcConnInitialize(server.Port());
    GcConnSetNotifyProc(GC_PROTOCOL_GAME, AuthNotify);
    NetAddr addr{};
    ASSERT_TRUE(NetAddrParse(&addr, "127.0.0.1:1", 0)); // the server's port is replaced
    Bytes header(64);
    for (size_t i = 0; i < header.size(); ++i)
        header[i] = uint8_t(i * 7);
    GcConnGameConnect(GC_PROTOCOL_GAME, addr, header.data(), uint32_t(header.size()));
    EXPECT_EQ(server.AcceptAndRead(64), header);
    ASSERT_EQ(Pump(), GC_APP_MSG_CONNECTED);
    EXPECT_EQ(s_connected.protocol, GC_PROTOCOL_GAME);
    EXPECT_EQ(GcConnIdleError(), GC_ERROR_AUTH_NO_ADDRESS); // not an authentication attempt

    GcConnInitialize(ClosedPort());
    GcConnGameConnect(GC_PROTOCOL_GAME, addr, header.data(), uint32_t(header.size()));
    ASSERT_EQ(Pump(), GC_APP_MSG_CONNECT_FAILED);
    EXPECT_EQ(s_notes, (std::vector<std::string>{"1", "0"}));
    std::lock_guard<std::mutex> guard(s_logLock);
    int retries = 0;
    for (const std::string& line : s_logLines)
        retries += line.find("Retrying game server connection") != std::string::npos;
    EXPECT_EQ(retries, 2);
}

uint32_t TwoAddresses(const char*, uint32_t capacity, uint32_t* addrs) {
    EXPECT_GE(capacity, 2u);
    addrs[0] = 0x7F000002; // 127.0.0.2: the listener is not there
    addrs[1] = 0x7F000001;
    return 2;
}

TEST_F(GcConnTest, LookedUpAddressesPreferTheCachedOne) {
    Listener server;
    LookupSetResolver(TwoAddresses);
    GcConnInitialize(server.Port());
    NetAddr cached{};
    ASSERT_TRUE(NetAddrParse(&cached, ("127.0.0.1:" + std::to_string(server.Port())).c_str(), 0));
    EXPECT_TRUE(GcConnAuthConnect(0, cached));
    EXPECT_EQ(GcConnIdleError(), NET_PENDING); // looking up
    EXPECT_EQ(server.AcceptAndRead(16).size(), 16u);
    uint32_t first = Pump(), second = Pump();
    EXPECT_TRUE((first == GC_APP_MSG_LOOKUP_DONE && second == GC_APP_MSG_CONNECTED) ||
                (first == GC_APP_MSG_CONNECTED && second == GC_APP_MSG_LOOKUP_DONE));
    EXPECT_EQ(s_connected.addr.addr, htonl(0x7F000001));
}

std::atomic<int> s_lookups{0};
// Counts the authentication server's look-ups only: one of another layer that an earlier test
// left on the look-up thread may reach this resolver too.
uint32_t CountedLookup(const char* name, uint32_t capacity, uint32_t* addrs) {
    if (name && std::strncmp(name, "Auth", 4) == 0)
        ++s_lookups;
    return TwoAddresses(name, capacity, addrs);
}

// A replay's network input is the recording's: it looks nothing up and asks the transactions to
// wait for the recorded session rather than fail for want of a connection. Live, the same calls
// look the server up.
TEST_F(GcConnTest, AReplayLooksUpAndConnectsNothing) {
    s_lookups = 0;
    LookupSetResolver(CountedLookup);
    GcConnInitialize(ClosedPort());
    static constexpr GcConnEventProcs replaying = {
        .post = PostToMailbox,
        .postActive = PostToMailbox,
        .isPlayback = Playback,
    };
    GcConnEventInstall(&replaying);
    EXPECT_TRUE(GcConnAuthConnect(0, NetAddr{}));
    EXPECT_FALSE(GcConnAuthConnect(1, NetAddr{}));
    EXPECT_EQ(GcConnIdleError(), NET_PENDING);
    EXPECT_EQ(s_lookups.load(), 0);

    static constexpr GcConnEventProcs live = {
        .post = PostToMailbox,
        .postActive = PostToMailbox,
        .isPlayback = NotPlayback,
    };
    GcConnEventInstall(&live);
    GcConnAuthConnect(0, NetAddr{});
    ASSERT_EQ(Pump(), GC_APP_MSG_LOOKUP_DONE);
    EXPECT_EQ(s_lookups.load(), 1);
}

TEST_F(GcConnTest, RefusedConnectionIsDisconnected) {
    Listener server;
    GcConnInitialize(server.Port());
    const std::string text = "127.0.0.1:" + std::to_string(server.Port());
    ASSERT_TRUE(GcSetAuthServer(std::u16string(text.begin(), text.end()).c_str()));
    s_keep = 0;
    GcConnAuthConnect(0, NetAddr{});
    server.AcceptAndRead(16);
    ASSERT_EQ(Pump(), GC_APP_MSG_CONNECTED);
    ASSERT_EQ(Pump(), GC_APP_MSG_ERROR);
    ASSERT_EQ(Pump(), GC_APP_MSG_CLOSED);
    EXPECT_EQ(s_notes, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(GcConnTest, MessagesForUnknownConnectionsAndOtherCodesAreLeftAlone) {
    GcConnInitialize(7130);
    const uint32_t connId = 999;
    for (uint32_t code : {GC_APP_MSG_ERROR, GC_APP_MSG_CLOSED, GC_APP_MSG_DATA}) {
        PostToMailbox(code, &connId, sizeof(connId));
        EXPECT_EQ(Pump(), code);
    }
    EXPECT_TRUE(s_notes.empty());
    // Codes of other layers are not marked handled.
    uint8_t payload[sizeof(EventAppMsgPayload)];
    const EventAppMsgPayload head = {43, 0, 0};
    memcpy(payload, &head, sizeof(head));
    int stop = 0;
    EventHdr hdr{0, EVENT_APP_MSG, sizeof(payload), &stop, nullptr};
    GcConnAppMessage(&hdr, payload);
    EXPECT_EQ(stop, 0);
}

} // namespace

namespace {

// The cache record: the address, then the seconds since 1970 of the save.
void WriteCache(const NetAddr& addr, uint32_t seconds, uint32_t bytes = 28) {
    uint8_t record[32] = {};
    memcpy(record, &addr, 24);
    memcpy(record + 24, &seconds, 4);
    HFile file = FileOpenById(nullptr, 2, 2, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, record, bytes);
    HandleClose(file);
}

bool SameAddr(const NetAddr& a, const NetAddr& b) {
    return memcmp(&a, &b, sizeof(NetAddr)) == 0;
}

TEST(GcAuthAddrCacheTest, FreshAddressesAreKeptAndOldOnesForgotten) {
    GcConnResetForTest();
    const NetAddr zero{};
    // No archive: nothing is read or written.
    EXPECT_TRUE(SameAddr(GcGetCachedAuthAddr(), zero));
    NetAddr a{}, b{};
    ASSERT_TRUE(NetAddrParse(&a, "10.1.2.3:6112", 0));
    ASSERT_TRUE(NetAddrParse(&b, "10.9.9.9:6112", 0));
    GcSaveAuthAddr(a);
    GcConnResetForTest();
    EXPECT_TRUE(SameAddr(GcGetCachedAuthAddr(), zero));

    char dir[] = "/tmp/gcaddrXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/data.qv";
    HArchive archive = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(),
                                   FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    FileSetDefaultArchive(archive);

    GcSaveAuthAddr(a);
    GcConnResetForTest(); // a new run reads the stream
    EXPECT_TRUE(SameAddr(GcGetCachedAuthAddr(), a));

    const uint32_t now = uint32_t(TimeGetUnix());
    struct Row {
        const char* name;
        uint32_t seconds;
        uint32_t bytes;
        const NetAddr* expect;
    } rows[] = {
        {"young", now - 43000, 28, &b},
        {"twelve hours old", now - 43200, 28, &zero},
        {"from the future", now + 100, 28, &zero},
        {"wrong size", now, 27, &a}, // the copy stays as it was
    };
    for (const Row& r : rows) {
        // A fresh run whose copy is a, then the stream changes under it.
        GcConnResetForTest();
        WriteCache(a, now);
        ASSERT_TRUE(SameAddr(GcGetCachedAuthAddr(), a)) << r.name;
        WriteCache(b, r.seconds, r.bytes);
        EXPECT_TRUE(SameAddr(GcGetCachedAuthAddr(), *r.expect)) << r.name;
    }
    // After a save this run, the copy in memory is the answer.
    GcSaveAuthAddr(a);
    WriteCache(b, now);
    EXPECT_TRUE(SameAddr(GcGetCachedAuthAddr(), a));
    HandleClose(archive);
    const std::string rm = "rm -rf '" + std::string(dir) + "'";
    EXPECT_EQ(system(rm.c_str()), 0);
    GcConnResetForTest();
}

} // namespace
