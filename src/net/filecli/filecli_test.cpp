/*
 * Runs the file client end to end against a scripted file server on a local port, with a scratch
 * archive, a fake clock and a hand-driven timer. A test starts the client, accepts its connection,
 * greets it, reads the requests it sends and answers them with good or spoiled files. It then
 * waits for task states and compares what reached the archive. The greeting tells the client which
 * table to use, so file requests follow it. The packet sequence last read goes into the packets
 * sent next, so requests must be read before they are answered.
 */
#include "net/filecli/filecli.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/compress/compress.h"
#include "os/exe/lookup.h"
#include "os/exe/socket.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "base/util/url.h"
#include "net/filecli/fcarchive.h"
#include "net/filecli/fcdep.h"
#include "net/filecli/fcsrv.h"
#include "tests/filecli/archive_writer_fixture.h"
#include "tests/filecli/fileserver_peer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace fspeer;

// The greeting announces these two ids: the client fetches the first as its dependency table
// unless the archive has it, and reports the second as the program file.
constexpr uint32_t TABLE_ID = 0x9001;
constexpr uint32_t PROGRAM_ID = 0x9100;

// Time as the client sees it. It stands still until a test adds to it, so a reconnect happens at a
// chosen moment; it is atomic because the client may read it while a test changes it.
std::atomic<uint32_t> s_now{1000000};
uint32_t FakeNow() {
    return s_now.load();
}

// Answers for a single host name and gives the loopback address, so the client's look-up leads to
// the peer in this process. Another name, or no room for an address, gives 0 addresses.
uint32_t ResolveFile1(const char* host, uint32_t capacity, uint32_t* addrs) {
    if (std::string(host) != "File1.files.test" || !capacity)
        return 0;
    addrs[0] = 0x7F000001;
    return 1;
}

// Polls until the condition holds or 20 seconds have passed. The condition may run many times, so
// it must be cheap and harmless to repeat. It is tested before the time limit, so one that already
// holds succeeds at once.
template <class F> bool WaitUntil(F condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t w : words)
        Put32(&out, w);
    return out;
}

// Pseudo-random bytes fixed by the seed: equal arguments give equal content, so a test can build
// the expected data again instead of keeping it. Unsigned arithmetic wraps, which keeps the
// sequence well defined.
Bytes Content(uint32_t seed, size_t bytes) {
    Bytes out(bytes);
    uint32_t x = seed;
    for (uint8_t& b : out) {
        x = x * 214013 + 2531011;
        b = uint8_t((x >> 16) % 7); // compressible
    }
    return out;
}

// CRC-32 over the file's bytes and its id, computed with zlib.
uint32_t CheckValue(uint32_t fileId, const Bytes& data) {
    // The second call continues from the first result, so the value equals one CRC over the data
    // followed by the four id bytes. The same data under another id therefore gets another value.
    uLong crc = crc32(0, data.data(), uInt(data.size()));
    const Bytes id = Words({fileId});
    return uint32_t(crc32(crc, id.data(), 4));
}

using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

// Holds the writer's step that gave up a bad copy and asked for the file again, so that the
// fresh copy arrives while that step is still under way.
struct HeldStep {
    std::mutex lock;
    std::condition_variable changed;
    // The file id of the step being held, 0 while none is. Both fields are guarded by the lock.
    uint32_t askedFor = 0;
    bool release = false;
};
HeldStep s_held;

// Publishes the file id, then blocks the calling step without a time limit until a release comes.
// Waiting gives up the lock, which lets the test see the id. Both fields are reset on the way out,
// so the next step is held afresh and needs its own release.
void HoldAskedAgainStep(uint32_t fileId) {
    std::unique_lock<std::mutex> guard(s_held.lock);
    s_held.askedFor = fileId;
    s_held.changed.notify_all();
    s_held.changed.wait(guard, [] { return s_held.release; });
    s_held.release = false;
    s_held.askedFor = 0;
}

// Waits until a step for this very file is held; false after 20 seconds.
bool WaitHeldStep(uint32_t fileId) {
    std::unique_lock<std::mutex> guard(s_held.lock);
    return s_held.changed.wait_for(guard, std::chrono::seconds(20),
                                   [&] { return s_held.askedFor == fileId; });
}

// The flag stays set when no step is held, and the next one would then pass straight through. A
// test that wants to hold a step must clear it first.
void ReleaseHeldStep() {
    std::lock_guard<std::mutex> guard(s_held.lock);
    s_held.release = true;
    s_held.changed.notify_all();
}

// Gives each test its own archive, peer and clock. A test calls Start and SayHello itself, so it
// can make requests or set modes before a server becomes current.
class FcTest : public ::testing::Test {
  protected:
    // The clock, manual timer, resolver and port are set here because Start launches the client,
    // which connects at once and must already find them in place.
    void SetUp() override {
        m_archive = fcwriter::OpenScratchArchive("filecli-test", &m_folder);
        ASSERT_NE(m_archive, nullptr);
        m_arc = static_cast<CExeArchive*>(FileGetImpl(m_archive));
        FileSetDefaultArchive(m_archive);
        s_now = 1000000;
        FcSrvSetClockForTest(FakeNow);
        FcSrvSetManualTimerForTest(true);
        ASSERT_TRUE(DnsSetBaseName(0, "files.test"));
        LookupSetResolver(ResolveFile1);
        ASSERT_TRUE(m_peer.Bound());
        FcSrvSetPortsForTest(m_peer.Port(), 0);
    }
    void TearDown() override {
        // A step still held would keep the shutdown waiting for it.
        FcArchiveSetAskedAgainHookForTest(nullptr);
        ReleaseHeldStep();
        if (m_started)
            FcShutdown();
        // The sockets must be gone before the resolver, clock and ports are put back and the
        // archive is closed, or a connection still winding down could meet them half changed.
        EXPECT_TRUE(WaitUntil([] { return SocketObjectCount() == 0; }));
        LookupSetResolver(nullptr);
        UrlResetForTest();
        FcSrvSetClockForTest(nullptr);
        FcSrvSetPortsForTest(0, 0);
        FcSrvSetManualTimerForTest(false);
        FcArchiveSetBloatProcs(nullptr);
        // This pointer was taken from the handle's object, so it is dropped before the handle is
        // closed.
        m_arc = nullptr;
        HandleCloseSafe(m_archive);
        EXPECT_EQ(std::system(("rm -rf '" + m_folder + "'").c_str()), 0);
    }

    void Start() {
        FcStartup(m_archive, 0);
        // Set before the checks below, so that TearDown shuts the client down even when no
        // connection arrives. A failed ASSERT here leaves this helper but not the test that called
        // it.
        m_started = true;
        ASSERT_TRUE(m_peer.Accept());
        EXPECT_EQ(m_peer.Read(FCSRV_PREAMBLE_BYTES), Preamble(1));
    }
    // Makes the server current: until this is sent a task reports CONNECTING, and afterwards
    // requests begin to arrive.
    void SayHello() { m_peer.Send(Hello(m_seq, 0, TABLE_ID, PROGRAM_ID)); }

    // Reads the client's packets up to the next request and answers nothing.
    Entries NextRequest() {
        Entries entries;
        for (;;) {
            const Peer::Received p = m_peer.ReadPacket();
            // The peer reports a closed connection as type 0xFF. The failure is recorded without
            // stopping the test, and the empty list then fails the caller's comparison too.
            if (p.type == 0xFF) {
                ADD_FAILURE() << "the connection ended";
                return entries;
            }
            // Taken from skipped packets as well, so that whatever is sent next carries the latest
            // sequence the client used.
            m_seq = p.sequence;
            if (p.type != 3)
                continue;
            // Each request is two words: the wanted file id, then the id of the older version to
            // build a difference from, or 0 for the whole file.
            for (size_t at = 0; at + 8 <= p.body.size(); at += 8)
                entries.emplace_back(Get32(p.body, at), Get32(p.body, at + 4));
            return entries;
        }
    }
    // Sends a file, compressed (against `old` when given) with the program's compressor.
    void SendFile(uint32_t fileId, const Bytes& content, const Bytes* old = nullptr,
                  uint32_t checkXor = 0) {
        Bytes packed(content.size());
        uint32_t packedBytes = 0;
        CmpCompress(packed.data(), &packedBytes, content.data(), uint32_t(content.size()),
                    old ? old->data() : nullptr, old ? uint32_t(old->size()) : 0, 0);
        packed.resize(packedBytes);
        // The check value covers the uncompressed content, also when the data is a difference. A
        // nonzero checkXor spoils just that value: with 1 the data still unpacks correctly but
        // fails the comparison.
        m_peer.Send(Cat({FileHeader(m_seq, fileId, uint32_t(content.size()), packedBytes,
                                    CheckValue(fileId, content) ^ checkXor),
                         FileData(m_seq, packed, 1400)}));
    }

    void Put(uint32_t fileId, const Bytes& data, std::initializer_list<uint32_t> links = {},
             uint8_t stream = 0) {
        fcwriter::PutEntry(m_arc, fileId, data, links, stream);
    }
    Bytes Get(uint32_t fileId, uint8_t stream = 0) {
        return fcwriter::GetEntry(m_arc, fileId, stream);
    }
    bool Has(uint32_t id) {
        uint32_t low, high;
        return ExeArchiveGetIdRange(m_arc, id, &low, &high);
    }
    // Gives the lowest and highest id of the entry that answers to this id, or two zeros when the
    // look-up finds none.
    std::pair<uint32_t, uint32_t> Range(uint32_t id) {
        uint32_t low = 0, high = 0;
        ExeArchiveGetIdRange(m_arc, id, &low, &high);
        return {low, high};
    }

    std::string m_folder;
    HArchive m_archive = nullptr;
    CExeArchive* m_arc = nullptr;
    Peer m_peer{1};
    uint8_t m_seq = 0xF1;
    bool m_started = false;
};

// A table starts with 0, followed by one run per file: file id, base id, the bases it depends on,
// and a closing 0. So 0x10000, 0x2001, 0x2002, 0x2003, 0 says that file 0x10000 holds base 0x2001,
// which needs two others.
TEST_F(FcTest, TasksFetchTheTableThenTheirFilesByPriorityAndDependency) {
    // 0x2001 needs 0x2002 and 0x2003; 0x2003 needs 0x2002.
    const Bytes table = Words({0, 0x10000, 0x2001, 0x2002, 0x2003, 0, 0x10001, 0x2002, 0, 0x10002,
                               0x2003, 0x2002, 0, 0x10003, 0x2004, 0, 0x10004, 0x2005, 0});
    std::map<uint32_t, Bytes> files;
    for (uint32_t id = 0x10000; id <= 0x10004; ++id)
        files[id] = Content(id, 3000 + id % 7);

    Start();
    const uint32_t first = 0x2004, second = 0x2005, urgent = 0x2001;
    const uint32_t t1 = FcRequest(&first, 1, 1);
    const uint32_t t2 = FcRequest(&second, 1, 1);
    const uint32_t t3 = FcRequest(&urgent, 1, 2);
    EXPECT_EQ(t2, t1 + 1);
    EXPECT_EQ(t3, t2 + 1);
    EXPECT_EQ(FcGetTaskState(t1), FILECLI_STATE_CONNECTING);
    SayHello();

    // Three tasks are waiting, yet the table is asked for alone, since without it no base id can
    // be turned into a file id.
    EXPECT_EQ(NextRequest(), (Entries{{TABLE_ID, 0}}));
    SendFile(TABLE_ID, table);
    // Priority 2 first, with its dependencies before it; then the priority-1 tasks in order.
    const Entries expected = {{0x10001, 0}, {0x10002, 0}, {0x10000, 0}, {0x10003, 0}, {0x10004, 0}};
    // For 0x2001 the walk reaches 0x2002 (file 0x10001), then 0x2003 (0x10002), then the base
    // itself (0x10000). 0x2002 is also a dependency of 0x2003 but is asked for once.
    EXPECT_EQ(NextRequest(), expected);
    for (const auto& entry : expected)
        SendFile(entry.first, files[entry.first]);
    ASSERT_TRUE(WaitUntil([] { return FcGetTaskState(0) == FILECLI_STATE_DONE; }));

    EXPECT_EQ(Get(0x2001), files[0x10000]);
    // The base id and the file id are the two ends of one entry's ids, so the same content can be
    // found under either.
    EXPECT_EQ(Range(0x2001), (std::pair<uint32_t, uint32_t>{0x2001, 0x10000}));
    EXPECT_EQ(Get(0x2005), files[0x10004]);
    EXPECT_EQ(Get(FC_BASE_ID_TABLE), table);
    uint32_t program = 0;
    EXPECT_EQ(FcGetProgramFileId(&program), FILECLI_STATE_DONE);
    EXPECT_EQ(program, PROGRAM_ID);
    FcProgress progress{};
    ASSERT_TRUE(WaitUntil([&] { return FcGetProgress(&progress) == FILECLI_STATE_DONE; }));
    // Six records are the table and the five files. The archive began empty, so none counts as
    // already present.
    EXPECT_EQ(progress.totalFileCount, 6u);
    EXPECT_EQ(progress.downloadIndex, 6u);
    EXPECT_EQ(progress.bloatIndex, 6u);
    EXPECT_EQ(progress.foundPresent, 0u);
    EXPECT_EQ(progress.resolving, 0u);
}

TEST_F(FcTest, ATableThatPassesItsCheckButCannotBeLoadedIsFetchedAgain) {
    // The bad table matches its check value; the client must refuse it and ask again.
    const Bytes bad = Words({0, 0x10000, 0x2001, 0x2009, 0}); // names a base it does not list
    const Bytes good = Words({0, 0x10000, 0x2001, 0});
    Start();
    const uint32_t base = 0x2001;
    FcRequest(&base, 1, 1);
    SayHello();
    EXPECT_EQ(NextRequest(), (Entries{{TABLE_ID, 0}}));
    SendFile(TABLE_ID, bad);
    EXPECT_EQ(NextRequest(), (Entries{{TABLE_ID, 0}}));
    // By the time the second request arrives the refused table must be out of the archive, or it
    // could be taken for a present one.
    EXPECT_FALSE(Has(FC_BASE_ID_TABLE));
    SendFile(TABLE_ID, good);
    EXPECT_EQ(NextRequest(), (Entries{{0x10000, 0}}));
    EXPECT_EQ(Get(FC_BASE_ID_TABLE), good);
}

class FcTableTest : public FcTest {
  protected:
    // The table is in the archive already, so tasks resolve as soon as a server is current.
    void SetUp() override {
        FcTest::SetUp();
        // Stored under the id the greeting will announce and linked to the table's base id, so no
        // table request comes first. It lists two files without dependencies: 0x10006 for base
        // 0x2001 and 0x10007 for 0x2002.
        Put(TABLE_ID, Words({0, 0x10006, 0x2001, 0, 0x10007, 0x2002, 0}), {FC_BASE_ID_TABLE});
    }
    // Asks before the greeting, so the task is already waiting when the server becomes current.
    // The default option is plain priority 1.
    uint32_t RequestAndHello(uint32_t base, uint32_t options = 1) {
        Start();
        const uint32_t sequence = FcRequest(&base, 1, options);
        SayHello();
        return sequence;
    }
};

TEST_F(FcTableTest, ADifferenceIsRebuiltFromTheOldVersionWhichThenGoes) {
    const Bytes old = Content(1, 5000);
    Bytes fresh = old;
    // Changes bytes 100 to 199 to values Content never produces (its bytes are 0 to 6), so old and
    // new differ throughout that stretch.
    for (size_t i = 100; i < 200; ++i)
        fresh[i] = uint8_t(i);
    Put(0x10000, old, {0x2001});
    const uint32_t sequence = RequestAndHello(0x2001);
    // The archive holds base 0x2001 as file 0x10000 while the table names 0x10006, so the client
    // asks for the new file as a difference from the old one.
    EXPECT_EQ(NextRequest(), (Entries{{0x10006, 0x10000}}));
    // The version the table no longer names is kept, under the old ids, to rebuild from.
    EXPECT_EQ(Range(0x10000), (std::pair<uint32_t, uint32_t>{0, 0}));
    EXPECT_EQ(Get(0x10000 | FC_OLD_ID), old);
    SendFile(0x10006, fresh, &old);
    ASSERT_TRUE(WaitUntil([&] { return FcGetTaskState(sequence) == FILECLI_STATE_DONE; }));
    EXPECT_EQ(Get(0x2001), fresh);
    // Once the new version is written, the kept copy must be gone under both its old file id and
    // its old base id.
    EXPECT_FALSE(Has(0x10000 | FC_OLD_ID));
    EXPECT_FALSE(Has(0x2001 | FC_OLD_ID));
}

TEST_F(FcTableTest, AWrongCheckValueFetchesTheWholeFileThenDropsTheServer) {
    const Bytes old = Content(1, 5000);
    const Bytes fresh = Content(2, 5000);
    Put(0x10000, old, {0x2001});
    RequestAndHello(0x2001);
    EXPECT_EQ(NextRequest(), (Entries{{0x10006, 0x10000}}));
    SendFile(0x10006, fresh, &old, 1);
    // Asked again, whole this time; a second bad copy loses the server.
    EXPECT_EQ(NextRequest(), (Entries{{0x10006, 0}}));
    EXPECT_FALSE(Has(0x2001)) << "nothing unchecked reaches the archive";
    SendFile(0x10006, fresh, nullptr, 1);
    EXPECT_TRUE(m_peer.WaitClosed());
    EXPECT_FALSE(Has(0x10006));
}

TEST_F(FcTableTest, BelowTheMinimumPriorityAFileIsParkedThenWrittenLater) {
    Start();
    // The minimum is now 2 and the request below has priority 1, so the file is downloaded but not
    // expanded into the archive's normal stream.
    FcSetMode(2);
    const uint32_t base = 0x2002;
    const uint32_t sequence = FcRequest(&base, 1, 1);
    SayHello();
    EXPECT_EQ(NextRequest(), (Entries{{0x10007, 0}}));
    const Bytes content = Content(7, 2000);
    SendFile(0x10007, content);
    // Stream 255 holds the parked download and stream 0 the finished file. While it is parked the
    // task stays unfinished, although its request has been answered.
    ASSERT_TRUE(WaitUntil([&] { return ExeArchiveFileExists(m_arc, 0x10007, 255); }));
    EXPECT_FALSE(ExeArchiveFileExists(m_arc, 0x10007, 0));
    EXPECT_EQ(FcGetTaskState(sequence), FILECLI_STATE_CONNECTED);
    // Lowering the minimum makes the writer take up the parked copy; the test sends nothing more.
    FcSetMode(0);
    ASSERT_TRUE(WaitUntil([&] { return FcGetTaskState(sequence) == FILECLI_STATE_DONE; }));
    EXPECT_EQ(Get(0x2002), content);
    EXPECT_FALSE(ExeArchiveFileExists(m_arc, 0x10007, 255));
}

TEST_F(FcTableTest, AFileSentTwiceDropsTheServerAndTheFirstCopyIsKept) {
    const uint32_t sequence = RequestAndHello(0x2002);
    EXPECT_EQ(NextRequest(), (Entries{{0x10007, 0}}));
    const Bytes content = Content(7, 2000);
    SendFile(0x10007, content);
    // Other content than the first copy, so the final comparison shows which of the two was kept.
    SendFile(0x10007, Content(8, 2000));
    EXPECT_TRUE(m_peer.WaitClosed());
    // Tasks are looked at again once a server is current.
    ASSERT_TRUE(WaitUntil([] { return SocketObjectCount() == 0; }));
    // Moves the clock on and ticks the timer by hand, which brings the client back to the peer.
    // The new connection starts over with a preamble and a greeting, and the sequence returns to
    // its first value.
    s_now += 10001;
    FcSrvTimerTickForTest();
    ASSERT_TRUE(m_peer.Accept());
    EXPECT_EQ(m_peer.Read(FCSRV_PREAMBLE_BYTES), Preamble(1));
    m_seq = 0xF1;
    SayHello();
    // The first copy is already in the archive, so the task finishes after the greeting without a
    // new request being answered.
    ASSERT_TRUE(WaitUntil([&] { return FcGetTaskState(sequence) == FILECLI_STATE_DONE; }));
    EXPECT_EQ(Get(0x2002), content);
}

TEST_F(FcTableTest, AServerThatHangsUpOrLiesAboutSizesLeavesNothingPartialAndTheFileArrivesWhole) {
    const Bytes content = Content(7, 6000);
    Bytes packed(content.size());
    uint32_t packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, content.data(), uint32_t(content.size()), nullptr, 0,
                0);
    packed.resize(packedBytes);
    ASSERT_GT(packedBytes, 8u);
    const uint32_t check = CheckValue(0x10007, content);
    const Bytes half(packed.begin(), packed.begin() + packedBytes / 2);
    // How the connection fares: the server hangs up, the client drops the server, or the
    // client refuses the copy and asks again on the same connection.
    enum End { HANGS_UP, DROPPED, ASKED_AGAIN };
    // The bytes come from a function because the packets need the sequence of the request they
    // answer, known only after that request has been read.
    struct Fault {
        const char* name;
        End end;
        std::function<Bytes(uint8_t)> bytes;
    };
    // All three faults meet the same unfinished task. The one asked again must stay last, because
    // its good copy completes the task and no request would follow for a later fault.
    const Fault faults[] = {
        {"hangs up halfway through the file", HANGS_UP,
         [&](uint8_t seq) {
             return Cat({FileHeader(seq, 0x10007, uint32_t(content.size()), packedBytes, check),
                         FileData(seq, half, 1400)});
         }},
        {"announces fewer bytes than it sends", DROPPED,
         [&](uint8_t seq) {
             // The header announces half the compressed size but all of the data follows, so the
             // client receives more than the file can hold.
             return Cat({FileHeader(seq, 0x10007, uint32_t(content.size()), packedBytes / 2, check),
                         FileData(seq, packed, 1400)});
         }},
        {"announces a larger file than it holds", ASKED_AGAIN,
         [&](uint8_t seq) {
             // The output size is one byte too large while the compressed size is right, so the
             // fault shows only once the data is unpacked. That costs one retry rather than the
             // connection.
             return Cat({FileHeader(seq, 0x10007, uint32_t(content.size()) + 1, packedBytes, check),
                         FileData(seq, packed, 1400)});
         }},
    };
    const uint32_t sequence = RequestAndHello(0x2002);
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        ASSERT_EQ(NextRequest(), (Entries{{0x10007, 0}}));
        m_peer.Send(fault.bytes(m_seq));
        if (fault.end == ASKED_AGAIN) {
            ASSERT_EQ(NextRequest(), (Entries{{0x10007, 0}}));
            EXPECT_FALSE(Has(0x2002)) << "nothing unchecked reaches the archive";
            SendFile(0x10007, content);
            ASSERT_TRUE(WaitUntil([&] { return FcGetTaskState(sequence) == FILECLI_STATE_DONE; }));
            EXPECT_EQ(Get(0x2002), content);
            continue;
        }
        if (fault.end == HANGS_UP)
            m_peer.Close();
        else
            EXPECT_TRUE(m_peer.WaitClosed());
        ASSERT_TRUE(WaitUntil([] { return SocketObjectCount() == 0; }));
        EXPECT_FALSE(Has(0x2002)) << "nothing partial reaches the archive";
        EXPECT_NE(FcGetTaskState(sequence), FILECLI_STATE_DONE);
        s_now += 10001;
        FcSrvTimerTickForTest();
        ASSERT_TRUE(m_peer.Accept());
        EXPECT_EQ(m_peer.Read(FCSRV_PREAMBLE_BYTES), Preamble(1));
        m_seq = 0xF1;
        SayHello();
    }
}

TEST_F(FcTableTest, APresentFileCompletesTheTaskWithoutARequest) {
    const Bytes content = Content(9, 100);
    Put(0x10007, content, {0x2002});
    const uint32_t sequence = RequestAndHello(0x2002);
    ASSERT_TRUE(WaitUntil([&] { return FcGetTaskState(sequence) == FILECLI_STATE_DONE; }));
    EXPECT_EQ(FcSentCountForTest(), 0u);
    EXPECT_EQ(FcFileRecordCountForTest(), 0u);
}

TEST_F(FcTableTest, AFileThatArrivesFirstIsWrittenWhileAnEarlierOneIsStillOnItsWay) {
    Start();
    const uint32_t bases[2] = {0x2001, 0x2002};
    const uint32_t sequence = FcRequest(bases, 2, 1);
    SayHello();
    EXPECT_EQ(NextRequest(), (Entries{{0x10006, 0}, {0x10007, 0}}));
    const Bytes second = Content(7, 2000);
    // Answered in the reverse order of the requests: the second file must reach the archive
    // without waiting for the first, while the task stays open for the missing one.
    SendFile(0x10007, second);
    ASSERT_TRUE(WaitUntil([&] { return Has(0x2002); }));
    EXPECT_EQ(Get(0x2002), second);
    EXPECT_EQ(FcGetTaskState(sequence), FILECLI_STATE_CONNECTED);
    const Bytes first = Content(6, 2000);
    SendFile(0x10006, first);
    ASSERT_TRUE(WaitUntil([&] { return FcGetTaskState(sequence) == FILECLI_STATE_DONE; }));
    EXPECT_EQ(Get(0x2001), first);
}

TEST_F(FcTableTest, ADownloadParkedByAnEarlierRunIsWrittenWithoutARequest) {
    // Stream 255: the compressed data, zeros to a multiple of 4, then check value, output
    // bytes and compressed bytes.
    const Bytes content = Content(7, 2000);
    Bytes packed(content.size());
    uint32_t packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, content.data(), uint32_t(content.size()), nullptr, 0,
                0);
    // Rounds up to a multiple of 4: 701 bytes become 704, and 700 stay 700. The trailer below
    // still records the unpadded count, which is what the data really occupies.
    packed.resize((packedBytes + 3) & ~3u, 0);
    const Bytes parked = Cat({Bytes(packed.begin(), packed.end()),
                              Words({CheckValue(0x10007, content), 2000, packedBytes})});
    Put(0x10007, parked, {}, 255);
    Start();
    const uint32_t base = 0x2002;
    const uint32_t sequence = FcRequest(&base, 1, 1);
    SayHello();
    ASSERT_TRUE(WaitUntil([&] { return FcGetTaskState(sequence) == FILECLI_STATE_DONE; }));
    EXPECT_EQ(Get(0x2002), content);
    EXPECT_FALSE(ExeArchiveFileExists(m_arc, 0x10007, 255));
    EXPECT_EQ(FcSentCountForTest(), 0u);
}

TEST_F(FcTableTest, AParkedDownloadWithABadTrailerIsFetchedAgain) {
    // A server is current and the table loaded before the parked copy is found, so the step
    // that finds it bad asks for the file again itself.
    Put(0x10006, Content(6, 100), {0x2001});
    const uint32_t present = RequestAndHello(0x2001);
    ASSERT_TRUE(WaitUntil([&] { return FcGetTaskState(present) == FILECLI_STATE_DONE; }));
    {
        std::lock_guard<std::mutex> guard(s_held.lock);
        // An earlier TearDown leaves the flag set. Uncleared, it would let the first step through
        // before the test could see it held.
        s_held.release = false;
    }
    FcArchiveSetAskedAgainHookForTest(HoldAskedAgainStep);
    // The last three words form the trailer. The first case is a trailer of zeros with no data;
    // the second has 8 bytes of data but a trailer claiming 0x1000 output bytes from 0 compressed
    // ones.
    for (const Bytes& parked : {Bytes(12, 0), Words({1, 2, 3, 0x1000, 0})}) {
        SCOPED_TRACE(parked.size());
        Put(0x10007, parked, {}, 255);
        const uint32_t base = 0x2002;
        const uint32_t sequence = FcRequest(&base, 1, 1);
        ASSERT_TRUE(WaitHeldStep(0x10007));
        EXPECT_EQ(NextRequest(), (Entries{{0x10007, 0}}));
        EXPECT_FALSE(ExeArchiveFileExists(m_arc, 0x10007, 255));
        // The fresh copy is taken (its request is answered) before the step that asked ends.
        const Bytes content = Content(7, 2000);
        SendFile(0x10007, content);
        const bool taken = WaitUntil([] { return FcSentCountForTest() == 0; });
        // Released before the result is asserted, so that a failed wait does not leave the step
        // blocked.
        ReleaseHeldStep();
        ASSERT_TRUE(taken);
        ASSERT_TRUE(WaitUntil([&] { return FcGetTaskState(sequence) == FILECLI_STATE_DONE; }));
        EXPECT_EQ(Get(0x2002), content);
        // Removes the finished file, so that the next round finds nothing but its own parked copy
        // under this id.
        ASSERT_TRUE(ExeArchiveDeleteFile(m_arc, 0x10007));
        ExeArchiveDeleteFile(m_arc, 0x2002);
    }
}

// The byte after "ffch" selects the type: 4, 6 and 7 are invalid, while 9 or no byte at all makes
// the file plain. A magic cut short, such as "HTE", is plain too, so the length must be respected.
TEST(FcFileTypeTest, ContainerTypesAndMagicsGiveTheFileType) {
    const struct {
        Bytes bytes;
        uint32_t type;
    } cases[] = {
        {{'f', 'f', 'c', 'h', 1}, FC_FILE_SERVER_MAP},
        {{'f', 'f', 'c', 'h', 2}, FC_FILE_MODEL},
        {{'f', 'f', 'c', 'h', 3}, FC_FILE_MAP},
        {{'f', 'f', 'c', 'h', 4}, FC_FILE_INVALID},
        {{'f', 'f', 'c', 'h', 5}, FC_FILE_MODEL2},
        {{'f', 'f', 'c', 'h', 6}, FC_FILE_INVALID},
        {{'f', 'f', 'c', 'h', 7}, FC_FILE_INVALID},
        {{'f', 'f', 'c', 'h', 8}, FC_FILE_CONTAINER},
        {{'f', 'f', 'c', 'h', 9}, FC_FILE_PLAIN},
        {{'f', 'f', 'c', 'h'}, FC_FILE_PLAIN},
        {{'H', 'T', 'E', 'X'}, FC_FILE_TEXTURE},
        {{'H', 'T', 'T', 'X', 0}, FC_FILE_TERRAIN_TEXTURE},
        {{'H', 'T', 'E'}, FC_FILE_PLAIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FcArchiveGetFileType(uint32_t(c.bytes.size()), c.bytes.data()), c.type)
            << std::string(c.bytes.begin(), c.bytes.end());
}

TEST_F(FcTableTest, AServerMapIsRefusedLikeACorruptFile) {
    RequestAndHello(0x2002);
    EXPECT_EQ(NextRequest(), (Entries{{0x10007, 0}}));
    // The check value is correct, so the refusal rests on the file type alone. It still follows
    // the corrupt-file path: one retry, then the server is dropped.
    const Bytes map = Cat({Bytes{'f', 'f', 'c', 'h', 1}, Content(3, 500)});
    SendFile(0x10007, map);
    EXPECT_EQ(NextRequest(), (Entries{{0x10007, 0}}));
    SendFile(0x10007, map);
    EXPECT_TRUE(m_peer.WaitClosed());
    EXPECT_FALSE(Has(0x10007));
    EXPECT_FALSE(Has(0x2002));
}

// Without an expansion installed, a texture is not stored in a form nothing reads: it fails
// like a corrupt file, while a plain file beside it is written as it came.
TEST_F(FcTableTest, WithoutAnExpansionATextureIsRefusedLikeACorruptFile) {
    RequestAndHello(0x2002);
    EXPECT_EQ(NextRequest(), (Entries{{0x10007, 0}}));
    const Bytes texture = Cat({Bytes{'H', 'T', 'E', 'X'}, Content(4, 600)});
    SendFile(0x10007, texture);
    EXPECT_EQ(NextRequest(), (Entries{{0x10007, 0}}));
    EXPECT_FALSE(Has(0x2002));
}

// An expansion that appends the file's size to textures.
void AppendSize(uint32_t, uint32_t bytes, const void* data, bool*, CArray<uint8_t>* out, void**) {
    if (FcArchiveGetFileType(bytes, data) != FC_FILE_TEXTURE)
        return;
    // Copies the file and adds its length as one word, so 604 bytes become 608. For other types
    // the output is left empty.
    out->AddArray(static_cast<const uint8_t*>(data), bytes);
    const Bytes size = Words({bytes});
    out->AddArray(size.data(), 4);
}
uint32_t NoFlags(uint32_t, const void*) {
    return 0;
}
// Members not named here are null. The object has static storage, so it outlives the client's use
// of the pointer.
const FcBloatProcs s_appendSize = {
    .getFlags = NoFlags,
    .bloat = AppendSize,
};

TEST_F(FcTableTest, TheInstalledExpansionWritesItsOutput) {
    FcArchiveSetBloatProcs(&s_appendSize);
    const uint32_t sequence = RequestAndHello(0x2002);
    EXPECT_EQ(NextRequest(), (Entries{{0x10007, 0}}));
    const Bytes texture = Cat({Bytes{'H', 'T', 'E', 'X'}, Content(4, 600)});
    SendFile(0x10007, texture);
    ASSERT_TRUE(WaitUntil([&] { return FcGetTaskState(sequence) == FILECLI_STATE_DONE; }));
    FcArchiveSetBloatProcs(nullptr);
    // 604 is the 4 magic bytes plus 600 of content, which shows that the expansion was given the
    // whole file.
    EXPECT_EQ(Get(0x2002), Cat({texture, Words({604})}));
}

class FcManyTest : public FcTest {
  protected:
    static constexpr uint32_t FILES = 40;
    void SetUp() override {
        FcTest::SetUp();
        Bytes table = Words({0});
        for (uint32_t i = 0; i < FILES; ++i) {
            // Base 0x3000 + i maps to file 0x20000 + i with no dependencies, which lets a request
            // list be predicted from an index.
            const Bytes entry = Words({0x20000 + i, 0x3000 + i, 0});
            table.insert(table.end(), entry.begin(), entry.end());
        }
        Put(TABLE_ID, table, {FC_BASE_ID_TABLE});
    }
    // Hides the fixture's Range: here it builds the expected whole-file requests for a run of
    // indexes.
    static Entries Range(uint32_t first, uint32_t count) {
        Entries out;
        for (uint32_t i = first; i < first + count; ++i)
            out.emplace_back(0x20000 + i, 0);
        return out;
    }
};

TEST_F(FcManyTest, AtMostThirtyTwoRequestsAreOutstandingInFullPackets) {
    Start();
    const uint32_t any = 0x3000;
    // With FC_REQUEST_ALL the whole table is fetched, so it does not matter which base is named.
    const uint32_t sequence = FcRequest(&any, 1, 1 | FC_REQUEST_ALL);
    SayHello();
    EXPECT_EQ(NextRequest(), Range(0, 16));
    EXPECT_EQ(NextRequest(), Range(16, 16));
    // Until 16 requests fit again no packet is started; then the rest go out together.
    for (uint32_t i = 0; i < 16; ++i)
        SendFile(0x20000 + i, Content(i, 300));
    // 32 were outstanding and 16 have been answered, which makes room for a full packet; the 8
    // files left of the 40 go out in it.
    EXPECT_EQ(NextRequest(), Range(32, 8));
    for (uint32_t i = 16; i < FILES; ++i)
        SendFile(0x20000 + i, Content(i, 300));
    ASSERT_TRUE(WaitUntil([&] { return FcGetTaskState(sequence) == FILECLI_STATE_DONE; }));
    EXPECT_EQ(Get(0x3000 + 39), Content(39, 300));
}

TEST_F(FcManyTest, CancelRepliesReleaseWhatTheServerWillNotSend) {
    Start();
    const uint32_t any = 0x3000;
    const uint32_t sequence = FcRequest(&any, 1, 1 | FC_REQUEST_ALL);
    SayHello();
    EXPECT_EQ(NextRequest(), Range(0, 16));
    EXPECT_EQ(NextRequest(), Range(16, 16));
    FcCancel(sequence);
    Peer::Received cancel;
    // Other packets may come before the cancel, so they are skipped; a closed connection ends the
    // loop and fails the check below.
    do
        cancel = m_peer.ReadPacket();
    while (cancel.type != 15 && cancel.type != 0xFF);
    EXPECT_EQ(cancel.type, 15);
    // The server will still send the first three: everything after them is released.
    Bytes body;
    // The reply names the last file still to come. Of the 32 sent, indexes 0 to 2 stay outstanding
    // and the other 29 are released.
    Put32(&body, 0x20002);
    m_peer.Send(Packet(m_seq, 15, body));
    ASSERT_TRUE(WaitUntil([] { return FcSentCountForTest() == 3; }));
    for (uint32_t i = 0; i < 3; ++i)
        SendFile(0x20000 + i, Content(i, 300));
    ASSERT_TRUE(WaitUntil([] { return FcSentCountForTest() == 0; }));
    ASSERT_TRUE(WaitUntil([] { return FcFileRecordCountForTest() == 0; }));
    EXPECT_EQ(FcGetTaskState(0), FILECLI_STATE_DONE);
    // A reply naming a file that was never asked for releases up to the next marker.
    FcCancel(sequence);
    Put32(&body, 0);
    // The body now holds two words; skipping the first four bytes sends just the 0, which is no
    // requested file.
    m_peer.Send(Packet(m_seq, 15, Bytes(body.begin() + 4, body.end())));
    ASSERT_TRUE(WaitUntil([] { return FcSentCountForTest() == 0; }));
}

TEST(FcSequenceTest, TheSequenceAfterTheLastIsOne) {
    // The slot holds the last sequence given out. Adding one to the largest value wraps to 0,
    // which stands for every task in FcGetTaskState, so the next sequence has to be 1.
    PropSetDefaultSlot(PROP_SLOT_FILECLI, 0xFFFFFFFF);
    const uint32_t base = 0x2001;
    const uint32_t sequence = FcRequest(&base, 1, 0);
    EXPECT_EQ(sequence, 1u);
    // No server was started, so the task's state is the server connection's state counted from
    // LOOKUP.
    EXPECT_EQ(FcGetTaskState(sequence), FILECLI_STATE_LOOKUP + FcSrvGetState());
    FcCancel(sequence);
    EXPECT_EQ(FcGetTaskState(sequence), FILECLI_STATE_DONE);
    FcShutdown();
    // This test has no fixture to restore the slot, so it does so itself.
    PropSetDefaultSlot(PROP_SLOT_FILECLI, 0);
}

} // namespace
