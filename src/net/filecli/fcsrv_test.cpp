#include "net/filecli/fcsrv.h"

#include <gtest/gtest.h>

#include "os/exe/lookup.h"
#include "os/exe/socket.h"
#include "base/rtl/handle.h"
#include "base/rtl/mem.h"
#include "base/util/file.h"
#include "base/util/profile.h"
#include "base/util/url.h"
#include "tests/filecli/fileserver_peer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace fspeer;

std::atomic<uint32_t> s_now{1000000};
uint32_t FakeNow() {
    return s_now.load();
}

// The host byte (127.0.0.x) that each name "File1" .. "File12" resolves to; 0: none.
std::atomic<uint8_t> s_hostOf[FCSRV_DNS_NAMES + 1];
std::atomic<uint32_t> s_resolves{0};

uint32_t Resolve(const char* host, uint32_t capacity, uint32_t* addrs) {
    ++s_resolves;
    for (uint32_t n = 1; n <= FCSRV_DNS_NAMES; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "File%u.files.test", n);
        if (std::string(host) != name)
            continue;
        const uint8_t h = s_hostOf[n].load();
        if (!h || !capacity)
            return 0;
        addrs[0] = 0x7F000000u | h;
        return 1;
    }
    ADD_FAILURE() << "unexpected name " << host;
    return 0;
}

// Waits, polling, for a condition that another thread brings about.
template <class F> bool WaitUntil(F condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// What the connection reports to the request layer.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::set<uint32_t> wanted;
    std::map<uint32_t, Bytes> files;

    void Add(const std::string& event) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
        changed.notify_all();
    }
    size_t Count(const std::string& event) {
        size_t n = 0;
        for (const std::string& e : events)
            n += e == event;
        return n;
    }
    // Waits until `event` has been reported `times` times.
    bool WaitFor(const std::string& event, size_t times = 1) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20),
                                [&] { return Count(event) >= times; });
    }
};

Recorder* s_rec;

void OnServer(uint32_t program, uint32_t table, uint32_t hello) {
    char text[64];
    std::snprintf(text, sizeof text, "server %#x %#x %#x", program, table, hello);
    s_rec->Add(text);
}
void OnCancelReply(uint32_t fileId) {
    s_rec->Add("cancel " + std::to_string(fileId));
}
uint32_t OnFileReceived(uint32_t fileId, uint32_t check, uint32_t output, uint32_t compressed,
                        void* data) {
    bool wanted;
    {
        std::lock_guard<std::mutex> guard(s_rec->lock);
        wanted = s_rec->wanted.count(fileId) != 0;
        if (wanted) {
            const auto* p = static_cast<const uint8_t*>(data);
            s_rec->files[fileId] = Bytes(p, p + compressed);
        }
    }
    MemFree(data);
    char text[96];
    std::snprintf(text, sizeof text, "file %#x %#x %u %u%s", fileId, check, output, compressed,
                  wanted ? "" : " unwanted");
    s_rec->Add(text);
    return wanted;
}

const FcSrvUpcalls s_upcalls = {
    .onServer = OnServer,
    .onCancelReply = OnCancelReply,
    .onFileReceived = OnFileReceived,
};
const std::string LOST = "server 0 0 0";

class FcSrvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_now = 1000000;
        s_resolves = 0;
        for (auto& h : s_hostOf)
            h = 0;
        s_rec = &m_rec;
        FcSrvSetClockForTest(FakeNow);
        FcSrvSetManualTimerForTest(true);
        ASSERT_TRUE(DnsSetBaseName(0, "files.test"));
        LookupSetResolver(Resolve);
    }
    void TearDown() override {
        if (m_started)
            FcSrvShutdown();
        EXPECT_EQ(FcSrvServerCountForTest(), 0u);
        EXPECT_TRUE(WaitUntil([] { return SocketObjectCount() == 0; }));
        LookupSetResolver(nullptr);
        UrlResetForTest();
        FcSrvSetClockForTest(nullptr);
        FcSrvSetPortsForTest(0, 0);
        FcSrvSetManualTimerForTest(false);
    }
    void Start(uint32_t port, uint32_t alternatePort = 0) {
        FcSrvSetPortsForTest(port, alternatePort);
        FcSrvStartup(0, &s_upcalls, nullptr);
        m_started = true;
    }
    // Accepts the client and checks the preamble.
    static void AcceptClient(Peer& peer) {
        ASSERT_TRUE(peer.Accept());
        EXPECT_EQ(peer.Read(FCSRV_PREAMBLE_BYTES), Preamble(1));
    }
    // Makes the peer the current server: the first time on the connection made at start-up,
    // later on a new one after the drop.
    void Reconnect(Peer& peer, size_t times) {
        if (times > 1) {
            ASSERT_TRUE(WaitUntil([] { return SocketObjectCount() == 0; }));
            s_now += 10001;
            FcSrvTimerTickForTest();
        }
        AcceptClient(peer);
        peer.Send(Hello(0xF1, 7, 8, 9));
        ASSERT_TRUE(m_rec.WaitFor("server 0x9 0x8 0x7", times));
    }

    // The busy client keeps a server silent for a millisecond less than 30 s, and drops it at 30.
    void ExpectDroppedAfterBusySilence(Peer& peer) {
        s_now += 29999;
        FcSrvTimerTickForTest();
        EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED);
        s_now += 1;
        FcSrvTimerTickForTest();
        EXPECT_TRUE(m_rec.WaitFor(LOST));
        EXPECT_TRUE(peer.WaitClosed());
    }

    Recorder m_rec;
    bool m_started = false;
};

TEST_F(FcSrvTest, FastHelloMakesTheServerCurrentAndThePacketsFlowBothWays) {
    s_hostOf[1] = 1;
    Peer peer(1);
    ASSERT_TRUE(peer.Bound());
    Start(peer.Port());
    EXPECT_NE(FcSrvGetState(), FILECLI_STATE_CONNECTED);
    AcceptClient(peer);

    // A nonzero word at 28 replaces the program file id at 12.
    s_now += 150;
    peer.Send(Hello(0xF1, 0x1234, 0x5001, 0x6001, 0x6002));
    ASSERT_TRUE(m_rec.WaitFor("server 0x6002 0x5001 0x1234"));
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED);
    EXPECT_EQ(FcSrvGetPort(), peer.Port());

    // A request starts a round trip: the sequence goes from 0xF1 to 0xF2.
    const FcSrvRequest entries[2] = {{0x100, 0}, {0x101, 0x99}};
    FcSrvSendRequests(2, entries);
    EXPECT_EQ(peer.Read(20), (Bytes{0xF2, 3, 20,   0,    0x00, 0x01, 0,    0, 0, 0,
                                    0,    0, 0x01, 0x01, 0,    0,    0x99, 0, 0, 0}));

    // A file of two data packets: 1,461 bytes (assembled) and 1,460 (read in place), sent a
    // byte at a time so that heads and bodies are split across reads.
    Bytes data(1457 + 1456);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 3);
    {
        std::lock_guard<std::mutex> guard(m_rec.lock);
        m_rec.wanted.insert(0x100);
    }
    peer.SendByteByByte(Cat({FileHeader(0xF2, 0x100, 5000, uint32_t(data.size()), 0xC0FFEE),
                             FileData(0xF2, data, 1457)}));
    ASSERT_TRUE(m_rec.WaitFor("file 0x100 0xc0ffee 5000 2913"));
    EXPECT_EQ(m_rec.files[0x100], data);
    FcProgress progress{};
    FcSrvGetProgress(&progress);
    EXPECT_EQ(progress.currentFileBytes, 0u);
    EXPECT_EQ(progress.totalBytes, 2913u);
    // Not busy and the file complete: the acknowledgement goes at once.
    EXPECT_EQ(peer.Read(8), (Bytes{0xF2, 7, 8, 0, 0x61, 0x0B, 0, 0}));

    // Types 1 and 9 are ignored; two packets in one read are both handled.
    Bytes cancelBody;
    Put32(&cancelBody, 0x100);
    peer.Send(
        Cat({Packet(0xF2, 1, {0, 0, 0, 0}), Packet(0xF2, 9, {}), Packet(0xF2, 15, cancelBody)}));
    ASSERT_TRUE(m_rec.WaitFor("cancel 256"));

    FcSrvSendCancel();
    EXPECT_EQ(peer.Read(4), (Bytes{0xF2, 15, 4, 0}));
    FcSrvSetMode(1);
    EXPECT_EQ(peer.Read(12), (Bytes{0xF2, 16, 12, 0, 4, 0, 0, 0, 0, 2, 0, 0}));
    FcSrvSetMode(0);
    EXPECT_EQ(peer.Read(12), (Bytes{0xF2, 16, 12, 0, 4, 0, 0, 0, 0, 0x40, 0, 0}));

    // Five minutes without sending: a keep-alive.
    s_now += 300000;
    FcSrvTimerTickForTest();
    EXPECT_EQ(peer.Read(4), (Bytes{0xF2, 8, 4, 0}));

    // Busy and silent for 30 s: the server is dropped.
    FcSrvSetBusy(true);
    ExpectDroppedAfterBusySilence(peer);
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTING);
}

// Holds the request layer's handling of a received file until the test lets it go, as a long
// store into the archive does.
// It lives as long as the program and opens on every way out of the test, so a socket thread
// that reaches it late, after a failed check, neither waits nor touches freed memory.
struct StoreGate {
    std::mutex lock;
    std::condition_variable changed;
    bool storing = false;
    bool release = false;

    void Open() {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        changed.notify_all();
    }
};
StoreGate s_gate;

uint32_t OnFileReceivedSlowly(uint32_t fileId, uint32_t check, uint32_t output, uint32_t compressed,
                              void* data) {
    const uint32_t wanted = OnFileReceived(fileId, check, output, compressed, data);
    std::unique_lock<std::mutex> guard(s_gate.lock);
    s_gate.storing = true;
    s_gate.changed.notify_all();
    s_gate.changed.wait_for(guard, std::chrono::seconds(20), [] { return s_gate.release; });
    return wanted;
}

const FcSrvUpcalls s_slowUpcalls = {
    .onServer = OnServer,
    .onCancelReply = OnCancelReply,
    .onFileReceived = OnFileReceivedSlowly,
};

TEST_F(FcSrvTest, TheClientsOwnStoringTimeIsNotServerSilence) {
    s_hostOf[1] = 1;
    Peer peer(1);
    StoreGate& gate = s_gate;
    {
        std::lock_guard<std::mutex> guard(gate.lock);
        gate.storing = gate.release = false;
    }
    struct OpenOnExit {
        ~OpenOnExit() { s_gate.Open(); }
    } openOnExit;
    FcSrvSetPortsForTest(peer.Port(), 0);
    FcSrvStartup(0, &s_slowUpcalls, nullptr);
    m_started = true;
    AcceptClient(peer);
    peer.Send(Hello(0xF1, 0, 0, 1));
    ASSERT_TRUE(m_rec.WaitFor("server 0x1 0 0"));
    {
        std::lock_guard<std::mutex> guard(m_rec.lock);
        m_rec.wanted = {0x600};
    }
    FcSrvSetBusy(true);

    // A file as large as the window, so that its acknowledgement goes out once it is stored.
    const Bytes data(0x4000, 0x5A);
    peer.Send(Cat({FileHeader(0xF1, 0x600, 0x4000, 0x4000, 3), FileData(0xF1, data, 1000)}));
    {
        std::unique_lock<std::mutex> guard(gate.lock);
        ASSERT_TRUE(
            gate.changed.wait_for(guard, std::chrono::seconds(20), [&] { return gate.storing; }));
    }
    // Storing takes longer than the silence limit; the timer fires meanwhile.
    s_now += 45000;
    FcSrvTimerTickForTest();
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED) << "dropped while the client stored";
    gate.Open();
    EXPECT_EQ(peer.Read(8), (Bytes{0xF2, 7, 8, 0, 0, 0x40, 0, 0}));

    // The silence counts from the end of the store: 30 s of waiting on the server, not less.
    FcSrvTimerTickForTest();
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED) << "dropped right after the store";
    ExpectDroppedAfterBusySilence(peer);
    std::lock_guard<std::mutex> guard(m_rec.lock);
    EXPECT_EQ(m_rec.Count(LOST), 1u);
}

TEST_F(FcSrvTest, TheAcknowledgementWaitsForTheWindowWhileBusy) {
    s_hostOf[1] = 1;
    Peer peer(1);
    Start(peer.Port());
    AcceptClient(peer);
    peer.Send(Hello(0xF1, 0, 0, 1));
    ASSERT_TRUE(m_rec.WaitFor("server 0x1 0 0"));
    {
        std::lock_guard<std::mutex> guard(m_rec.lock);
        m_rec.wanted = {0x200, 0x201};
    }
    FcSrvSetBusy(true);
    // 0x3000 bytes stay below the 0x4000 window: nothing is acknowledged yet.
    const Bytes first(0x3000, 0x11);
    peer.Send(Cat({FileHeader(0xF1, 0x200, 0x3000, 0x3000, 1), FileData(0xF1, first, 1000)}));
    ASSERT_TRUE(m_rec.WaitFor("file 0x200 0x1 12288 12288"));
    // The next 0x1000 reach the window: a round trip starts and the count goes out.
    const Bytes second(0x1000, 0x22);
    peer.Send(Cat({FileHeader(0xF1, 0x201, 0x1000, 0x1000, 2), FileData(0xF1, second, 1000)}));
    ASSERT_TRUE(m_rec.WaitFor("file 0x201 0x2 4096 4096"));
    EXPECT_EQ(peer.Read(8), (Bytes{0xF2, 7, 8, 0, 0, 0x40, 0, 0}));
    // The next request carries no acknowledgement and keeps the round trip.
    const FcSrvRequest entry = {0x300, 0};
    FcSrvSendRequests(1, &entry);
    EXPECT_EQ(peer.Read(12), (Bytes{0xF2, 3, 12, 0, 0, 3, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FcSrvTest, FourFastRoundTripsDoubleTheWindow) {
    s_hostOf[1] = 1;
    Peer peer(1);
    Start(peer.Port());
    AcceptClient(peer);
    peer.Send(Hello(0xF1, 0, 0, 1));
    ASSERT_TRUE(m_rec.WaitFor("server 0x1 0 0"));
    Bytes cancelBody;
    Put32(&cancelBody, 0);
    for (uint8_t round = 0; round < 4; ++round) {
        const uint8_t sequence = uint8_t(0xF2 + round);
        const FcSrvRequest entry = {0x400u + round, 0};
        FcSrvSendRequests(1, &entry);
        const Bytes sent = peer.Read(12);
        ASSERT_EQ(sent.size(), 12u);
        EXPECT_EQ(sent[0], sequence);
        // The answer carries the new number and ends the round trip at once (fast); a cancel
        // reply makes its handling visible.
        peer.Send(Cat({Packet(sequence, 1, {0, 0, 0, 0}), Packet(sequence, 15, cancelBody)}));
        ASSERT_TRUE(m_rec.WaitFor("cancel 0", round + 1));
    }
    EXPECT_EQ(peer.Read(12), (Bytes{0xF5, 16, 12, 0, 4, 0, 0, 0, 0, 0x80, 0, 0}));
}

struct HostileCase {
    const char* name;
    Bytes bytes;
};

TEST_F(FcSrvTest, HostilePacketsDropTheServer) {
    s_hostOf[1] = 1;
    Peer peer(1);
    Start(peer.Port());
    {
        std::lock_guard<std::mutex> guard(m_rec.lock);
        m_rec.wanted = {0x100};
    }
    const Bytes four{1, 2, 3, 4};
    const HostileCase cases[] = {
        {"sequence two ahead", Packet(0xF3, 1, four)},
        {"size below the head", Bytes{0xF1, 1, 3, 0}},
        {"size above the largest packet", Bytes{0xF1, 1, 0x05, 0x80}},
        {"type 16", Packet(0xF1, 16, {})},
        {"type 0 from the server", Packet(0xF1, 0, Bytes(12))},
        {"type 7 from the server", Packet(0xF1, 7, four)},
        {"short hello", Packet(0xF1, 2, Bytes(27))},
        {"hello naming an old-version table", Hello(0xF1, 0, 0x80000001, 9)},
        {"hello naming an old-version program", Hello(0xF1, 0, 8, 1, 0x80000009)},
        {"short nop", Packet(0xF1, 1, {})},
        {"short cancel reply", Packet(0xF1, 15, {})},
        {"data without a header", Packet(0xF1, 6, four)},
        {"empty data packet", Cat({FileHeader(0xF1, 0x100, 8, 4, 0), Packet(0xF1, 6, {})})},
        {"data past the announced size",
         Cat({FileHeader(0xF1, 0x100, 8, 4, 0), Packet(0xF1, 6, {1, 2, 3, 4, 5})})},
        {"second data packet past the size",
         Cat({FileHeader(0xF1, 0x100, 8, 6, 0), Packet(0xF1, 6, four), Packet(0xF1, 6, four)})},
        {"compressed bytes above the limit", FileHeader(0xF1, 0x100, 0x3F00001, 0x3F00001, 0)},
        {"output bytes zero", FileHeader(0xF1, 0x100, 0, 4, 0)},
        {"compressed bytes zero", FileHeader(0xF1, 0x100, 4, 0, 0)},
        {"compressed larger than the file", FileHeader(0xF1, 0x100, 10, 11, 0)},
        {"file id zero", FileHeader(0xF1, 0, 4, 4, 0)},
        {"a header while a file is under way",
         Cat({FileHeader(0xF1, 0x100, 8, 8, 0), FileHeader(0xF1, 0x100, 8, 8, 0)})},
        {"a file nobody asked for", Cat({FileHeader(0xF1, 0x999, 4, 4, 0), Packet(0xF1, 6, four)})},
        {"short header", Packet(0xF1, 5, Bytes(15))},
    };
    size_t times = 0;
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reconnect(peer, ++times);
        peer.Send(c.bytes);
        ASSERT_TRUE(m_rec.WaitFor(LOST, times));
        EXPECT_TRUE(peer.WaitClosed());
        FcProgress progress{};
        FcSrvGetProgress(&progress);
        EXPECT_EQ(progress.currentFileBytes, 0u) << "the file under way is abandoned";
    }
    std::lock_guard<std::mutex> guard(m_rec.lock);
    EXPECT_TRUE(m_rec.files.empty());
}

TEST_F(FcSrvTest, TheLargestFileHeaderIsAccepted) {
    s_hostOf[1] = 1;
    Peer peer(1);
    Start(peer.Port());
    AcceptClient(peer);
    peer.Send(Hello(0xF1, 0, 0, 1));
    ASSERT_TRUE(m_rec.WaitFor("server 0x1 0 0"));
    Bytes cancelBody;
    Put32(&cancelBody, 5);
    // An equal sequence byte is accepted without ending a round trip.
    peer.Send(Cat({FileHeader(0xF1, 0x100, FCSRV_MAX_FILE_BYTES, FCSRV_MAX_FILE_BYTES, 0),
                   Packet(0xF1, 6, {1, 2, 3}), Packet(0xF1, 15, cancelBody)}));
    ASSERT_TRUE(m_rec.WaitFor("cancel 5"));
    FcProgress progress{};
    FcSrvGetProgress(&progress);
    EXPECT_EQ(progress.currentFileBytes, FCSRV_MAX_FILE_BYTES);
    EXPECT_EQ(progress.currentFileReceived, 3u);
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTED);
}

TEST_F(FcSrvTest, SlowHelloWaitsUntilEveryDataCentreHasAnswered) {
    // File1 is in data centre 0, File2 in data centre 1.
    s_hostOf[1] = 1;
    s_hostOf[2] = 2;
    Peer first(1);
    Peer second(2, first.Port());
    ASSERT_TRUE(second.Bound());
    Start(first.Port());
    AcceptClient(first);
    AcceptClient(second);

    // 300 ms is not fast, and data centre 1 has not answered: nobody is chosen yet.
    s_now += 300;
    first.Send(Hello(0xF1, 0, 0, 0x300, 0));
    ASSERT_TRUE(WaitUntil([] { return FcSrvReadyCountForTest() == 1; }));
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTING);
    // Once its server answers in 250 ms every centre is settled, and the faster one wins.
    s_now -= 50;
    second.Send(Hello(0xF1, 0, 0, 0x250, 0));
    ASSERT_TRUE(m_rec.WaitFor("server 0x250 0 0"));
    EXPECT_TRUE(first.WaitClosed()) << "the others are disconnected";
    std::lock_guard<std::mutex> guard(m_rec.lock);
    EXPECT_EQ(m_rec.events.size(), 1u);
}

TEST_F(FcSrvTest, ASlowServerIsChosenOnceTheOtherCentreHadTimeToAnswer) {
    s_hostOf[1] = 1;
    s_hostOf[2] = 2;
    Peer first(1);
    Peer second(2, first.Port());
    Start(first.Port());
    AcceptClient(first);
    AcceptClient(second);
    s_now += 300;
    first.Send(Hello(0xF1, 0, 0, 0x300, 0));
    ASSERT_TRUE(WaitUntil([] { return FcSrvReadyCountForTest() == 1; }));
    // Nothing happens before the silent centre's attempt is 3,001 ms old.
    s_now += 2700;
    FcSrvTimerTickForTest();
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECTING);
    s_now += 1;
    FcSrvTimerTickForTest();
    ASSERT_TRUE(m_rec.WaitFor("server 0x300 0 0"));
}

TEST_F(FcSrvTest, AFastHelloIsChosenAtOnce) {
    s_hostOf[1] = 1;
    s_hostOf[2] = 2;
    Peer first(1);
    Peer second(2, first.Port());
    Start(first.Port());
    AcceptClient(first);
    AcceptClient(second);
    s_now += 150;
    first.Send(Hello(0xF1, 0, 0, 0x150, 0));
    ASSERT_TRUE(m_rec.WaitFor("server 0x150 0 0"));
    EXPECT_TRUE(second.WaitClosed());
}

TEST_F(FcSrvTest, NoNameResolvingReportsFailureAndLooksUpAgainEveryThirtySeconds) {
    Start(FCSRV_PORT);
    ASSERT_TRUE(WaitUntil([] { return FcSrvGetState() == FILECLI_STATE_CONNECT_FAILURE; }));
    // A late answer of an earlier test's look-up may still reach the resolver: count at least.
    const uint32_t first = s_resolves.load();
    EXPECT_GE(first, FCSRV_DNS_NAMES);
    s_now += 29999;
    FcSrvTimerTickForTest();
    EXPECT_EQ(FcSrvGetState(), FILECLI_STATE_CONNECT_FAILURE);
    s_now += 1;
    FcSrvTimerTickForTest();
    ASSERT_TRUE(WaitUntil([] { return FcSrvGetState() == FILECLI_STATE_CONNECT_FAILURE; }));
    EXPECT_GE(s_resolves.load(), first + FCSRV_DNS_NAMES);
}

class FcSrvArchiveTest : public FcSrvTest {
  protected:
    void SetUp() override {
        FcSrvTest::SetUp();
        char pattern[] = "/tmp/qv-fcsrv-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        const std::string path = m_folder + "/data.qva";
        const std::u16string wide(path.begin(), path.end());
        m_archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    void TearDown() override {
        FcSrvTest::TearDown();
        HandleCloseSafe(m_archive);
        EXPECT_EQ(std::system(("rm -rf '" + m_folder + "'").c_str()), 0);
    }
    static void WritePort(uint32_t port) {
        HProfile profile = ProfileCreate();
        ProfileSetUnsigned(profile, u"File", u"ClientPort", port);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(1, path);
        EXPECT_TRUE(ProfileSave(profile, path));
        HandleClose(profile);
    }
    static uint32_t ReadPort() {
        HProfile profile = ProfileCreate();
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(1, path);
        EXPECT_TRUE(ProfileAddFile(profile, path));
        const uint32_t port = ProfileGetUnsigned(profile, u"File", u"ClientPort", 0);
        HandleClose(profile);
        return port;
    }

    std::string m_folder;
    HArchive m_archive = nullptr;
};

TEST_F(FcSrvArchiveTest, AFailedPortIsRetriedOnTheOtherAndTheWorkingOneIsSaved) {
    s_hostOf[1] = 1;
    Peer refusing(1, 0, false);
    Peer peer(1);
    WritePort(refusing.Port());
    // The setting's port is neither of the pair, so a failure moves to the alternate one.
    Start(FCSRV_PORT, peer.Port());
    EXPECT_EQ(FcSrvGetPort(), refusing.Port());
    ASSERT_TRUE(WaitUntil([] { return FcSrvServerCountForTest() == 1; }));
    ASSERT_TRUE(WaitUntil([] { return FcSrvConnectsForTest() == 0; }));

    s_now += 10000;
    FcSrvTimerTickForTest();
    AcceptClient(peer);
    peer.Send(Hello(0xF1, 0, 0, 1));
    ASSERT_TRUE(m_rec.WaitFor("server 0x1 0 0"));
    EXPECT_EQ(FcSrvGetPort(), peer.Port());
    for (int tick = 0; tick < 16; ++tick)
        FcSrvTimerTickForTest();
    EXPECT_EQ(ReadPort(), refusing.Port());
    FcSrvTimerTickForTest();
    EXPECT_EQ(ReadPort(), peer.Port());
}

TEST(FcSrvDeathTest, ALookUpIndexOutOfRangeIsFatal) {
    EXPECT_DEATH(FcSrvLookupDoneForTest(12), "dnsIndex < arrsize\\(s_dns2dc\\)");
}

} // namespace

namespace {

// The packet walk fed directly, as the socket would deliver bytes: any split of a well-formed
// stream gives the same result, and a hostile stream drops the connection with nothing handed up.
class FcSrvFeedTest : public ::testing::Test {
  protected:
    void SetUp() override { s_rec = &m_rec; }
    bool Feed(const Bytes& stream, const std::vector<uint32_t>& pieces) {
        return FcSrvFeedForTest(&s_upcalls, stream.data(), uint32_t(stream.size()),
                                pieces.data(), uint32_t(pieces.size()));
    }
    Recorder m_rec;
};

TEST_F(FcSrvFeedTest, AnySplitOfAWellFormedStreamDeliversTheSameFiles) {
    const Bytes small = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Bytes large(3000);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = uint8_t(i * 7 + 1);
    const Bytes stream =
        Cat({Hello(0xF1, 0x11, 0x22, 0x33), Packet(0xF1, 1, Bytes(4, 0)),
             FileHeader(0xF1, 0x500, 20, uint32_t(small.size()), 0xC0DE), FileData(0xF1, small, 4),
             // one packet longer than 1,460 bytes, assembled before it is handled
             FileHeader(0xF2, 0x501, 4000, uint32_t(large.size()), 0xBEEF),
             FileData(0xF2, large, large.size()), Packet(0xF2, 9, {}),
             Packet(0xF2, 15, {0x01, 0x05, 0, 0})});
    const std::vector<std::vector<uint32_t>> splits = {
        {}, {1}, std::vector<uint32_t>(stream.size(), 1), {3, 5, 7, 11, 13, 1461, 2},
        {uint32_t(stream.size() - 1)}, {36, 8, 20, 1500, 1500}};
    for (const auto& split : splits) {
        Recorder rec;
        s_rec = &rec;
        rec.wanted = {0x500, 0x501};
        EXPECT_TRUE(Feed(stream, split)) << split.size() << " pieces";
        const std::vector<std::string> expected = {"file 0x500 0xc0de 20 10", "file 0x501 0xbeef 4000 3000",
                                                   "cancel 1281", LOST};
        EXPECT_EQ(rec.events, expected) << split.size() << " pieces";
        EXPECT_EQ(rec.files[0x500], small);
        EXPECT_EQ(rec.files[0x501], large);
    }
}

TEST_F(FcSrvFeedTest, HostileStreamsDropTheConnection) {
    const Bytes header = FileHeader(0xF1, 0x500, 8, 8, 0);
    const struct {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"a sequence number out of step", Packet(0xF3, 1, Bytes(4, 0))},
        {"a size below the head", Packet(0xF1, 1, {}, 3)},
        {"a size past the largest packet", Packet(0xF1, 6, {}, 40000)},
        {"an unknown type", Packet(0xF1, 16, Bytes(4, 0))},
        {"a short hello", Packet(0xF1, 2, Bytes(8, 0))},
        {"a hello naming an old version", Hello(0xF1, 1, 0x80000001, 2)},
        {"data with no header", Packet(0xF1, 6, {1, 2})},
        {"data past the announced size", Cat({header, Packet(0xF1, 6, Bytes(9, 1))})},
        {"a second header", Cat({header, header})},
        {"a header larger than its file", FileHeader(0xF1, 0x500, 8, 9, 0)},
        {"a file nobody asked for", Cat({header, Packet(0xF1, 6, Bytes(8, 1))})},
        {"a long packet with a bad type",
         Cat({Packet(0xF1, 12, Bytes(1600, 0)), Packet(0xF1, 1, Bytes(4, 0))})},
    };
    for (const auto& c : cases) {
        for (uint32_t piece : {0u, 1u, 5u}) {
            Recorder rec;
            s_rec = &rec;
            const std::vector<uint32_t> split(piece ? c.stream.size() : 0, piece);
            EXPECT_FALSE(Feed(c.stream, split)) << c.what << ", pieces of " << piece;
            EXPECT_EQ(rec.Count(LOST), 1u) << c.what;
            EXPECT_TRUE(rec.files.empty()) << c.what;
        }
    }
}

} // namespace
