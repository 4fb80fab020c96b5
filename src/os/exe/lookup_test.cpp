/*
 * Tests the asynchronous lookups through their public calls, partly with the system resolver and
 * partly with one that the test can hold back. Completions arrive on the lookup thread and are
 * copied into a Recorder, on which the test thread waits. The gate counts questions asked and
 * returned, so a test can cancel or shut down while resolvers are known to be blocked. The fixture
 * points the shared recorder pointers at its own members, and its teardown must therefore end the
 * lookup thread before they are destroyed.
 */
#include "os/exe/lookup.h"

#include "os/exe/exe_local.h"
#include "os/ioperf.h"
#include "os/os_test_util.h"
#include "os/thread_local.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <string>
#include <vector>

namespace {

// Bounds each wait so that a lost completion fails the test instead of hanging it.
constexpr auto WAIT_LIMIT = std::chrono::seconds(20);

struct Completion {
    uintptr_t param;
    std::u16string name;
    std::vector<NetAddr> addrs;
};

// Every completion of the lookups under test, in order.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Completion> done;

    void Add(uintptr_t param, const char16_t* name, uint32_t count, const NetAddr* addrs) {
        std::lock_guard<std::mutex> guard(lock);
        // Name and addresses are copied because the address array is valid only during the
        // callback.
        done.push_back({param, name, std::vector<NetAddr>(addrs, addrs + count)});
        changed.notify_all();
    }
    bool WaitCount(size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, WAIT_LIMIT, [&] { return done.size() >= count; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return done.size();
    }
    // Gives the first completion with this `param`, or null. The pointer outlives the lock, and a
    // later Add may move the elements, so use it only while no further completion can arrive.
    const Completion* Find(uintptr_t param) {
        std::lock_guard<std::mutex> guard(lock);
        for (const Completion& c : done)
            if (c.param == param)
                return &c;
        return nullptr;
    }
};

// The callbacks are plain function pointers, so they reach the current test's recorders through
// these globals. Two procedures are needed because LookupCancel matches on the procedure.
Recorder* s_recorder;
Recorder* s_otherRecorder;

void RecordProc(uintptr_t param, const char16_t* name, uint32_t count, const NetAddr* addrs) {
    s_recorder->Add(param, name, count, addrs);
}

void OtherProc(uintptr_t param, const char16_t* name, uint32_t count, const NetAddr* addrs) {
    s_otherRecorder->Add(param, name, count, addrs);
}

// A resolver that answers 127.0.0.<n> for the n-th question, after the test lets it.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = true;
    std::vector<std::string> asked;
    uint32_t returned = 0;
};
Gate* s_gate = new Gate; // never freed: detached resolver threads may still hold it

// The number is fixed when the question arrives, before the wait, so it follows the order of
// asking and not of release: the second question gets 0x7F000002, which is 127.0.0.2. Waiting
// releases the lock, which lets further resolver threads register while the gate is closed.
uint32_t GatedResolver(const char* host, uint32_t capacity, uint32_t* addrs) {
    std::unique_lock<std::mutex> guard(s_gate->lock);
    s_gate->asked.push_back(host);
    const uint32_t n = uint32_t(s_gate->asked.size());
    s_gate->changed.notify_all();
    s_gate->changed.wait(guard, [] { return s_gate->open; });
    ++s_gate->returned;
    s_gate->changed.notify_all();
    if (capacity < 1)
        return 0;
    addrs[0] = 0x7F000000 | n;
    return 1;
}

class LookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_recorder = &m_recorder;
        s_otherRecorder = &m_other;
        std::lock_guard<std::mutex> guard(s_gate->lock);
        s_gate->open = true;
        s_gate->asked.clear();
        s_gate->returned = 0;
    }
    // The order matters. Opening the gate frees blocked resolvers, and waiting for them keeps them
    // from touching the counts that the next SetUp clears. LookupDestroy then joins the lookup
    // thread, so no callback can reach the recorders once the fixture is gone.
    void TearDown() override {
        OpenGate();
        WaitResolverReturned(AskedCount());
        LookupDestroy();
        LookupSetResolver(nullptr);
        // No test leaves a named thread behind.
        ExeStopThreadsForTest();
    }
    static void CloseGate() {
        std::lock_guard<std::mutex> guard(s_gate->lock);
        s_gate->open = false;
    }
    static void OpenGate() {
        std::lock_guard<std::mutex> guard(s_gate->lock);
        s_gate->open = true;
        s_gate->changed.notify_all();
    }
    static size_t AskedCount() {
        std::lock_guard<std::mutex> guard(s_gate->lock);
        return s_gate->asked.size();
    }
    static bool WaitAsked(size_t count) {
        std::unique_lock<std::mutex> guard(s_gate->lock);
        return s_gate->changed.wait_for(guard, WAIT_LIMIT,
                                        [&] { return s_gate->asked.size() >= count; });
    }
    static bool WaitResolverReturned(size_t count) {
        std::unique_lock<std::mutex> guard(s_gate->lock);
        return s_gate->changed.wait_for(guard, WAIT_LIMIT,
                                        [&] { return s_gate->returned >= count; });
    }

    Recorder m_recorder;
    Recorder m_other;
};

// Polls because the performance counter has no condition variable to wait on.
bool WaitRunning(uint32_t count) {
    const auto limit = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (IoGetPerfCounter(IOPERF_LOOKUPS_RUNNING) != count) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        sched_yield();
    }
    return true;
}

bool HasLoopback(const std::vector<NetAddr>& addrs, uint32_t port) {
    bool found = false;
    for (const NetAddr& a : addrs) {
        EXPECT_EQ(a.family, NETADDR_FAMILY_IPV4);
        EXPECT_EQ(NetAddrGetPort(&a), port);
        NetAddr loopback;
        NetAddrSet(&loopback, 0x7F000001, port);
        found |= NetAddrEqualHost(&a, &loopback);
    }
    return found;
}

} // namespace

TEST_F(LookupTest, ResolvesLocalhostAndNumbersWithThePortSuffix) {
    // Starts from no threads, so the counts below show what these lookups brought up.
    ExeStopThreadsForTest();
    // The counters are shared by the whole process, so the test compares with their values at the
    // start.
    const uint32_t running = IoGetPerfCounter(IOPERF_LOOKUPS_RUNNING);
    const uint32_t started = IoGetPerfCounter(IOPERF_LOOKUPS_STARTED);
    LookupStart(nullptr, RecordProc, u"localhost:8080", 7130, 1);
    LookupStart(nullptr, RecordProc, u"127.0.0.1", 7130, 2);
    // A lookup starts the worker pool as well as the lookup thread.
    EXPECT_EQ(OsCountNamedThreads(u"W9xWorker"), 2u);
    EXPECT_EQ(OsCountNamedThreads(u"ExeLookup"), 1u);
    ASSERT_TRUE(m_recorder.WaitCount(2));

    // Each lookup has a resolver thread of its own and may finish in either order, so results are
    // found by `param`.
    const Completion* named = m_recorder.Find(1);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->name, u"localhost:8080");
    ASSERT_GE(named->addrs.size(), 1u);
    EXPECT_TRUE(HasLoopback(named->addrs, 8080));

    const Completion* numeric = m_recorder.Find(2);
    ASSERT_NE(numeric, nullptr);
    ASSERT_EQ(numeric->addrs.size(), 1u);
    EXPECT_TRUE(HasLoopback(numeric->addrs, 7130));

    EXPECT_EQ(IoGetPerfCounter(IOPERF_LOOKUPS_STARTED), started + 2);
    // A lookup leaves the count just after its procedure returns.
    EXPECT_TRUE(WaitRunning(running));
}

TEST_F(LookupTest, PortSuffixesAndOverlongNames) {
    struct Row {
        std::u16string name;
        const char* asked; // null: the system is never asked and the lookup fails
        uint32_t port;
    };
    // 210 characters, well past the 127 that fit with a terminator.
    const std::u16string longName = u"localhost." + std::u16string(200, u'a');
    // The port follows C's automatic base: 0x1F90 is 8080 and 010 is octal 8. Zero or an empty
    // suffix keeps the default 7130, and 65535 is the last port accepted.
    const Row rows[] = {
        {u"localhost:8080", "localhost", 8080},
        {u"localhost:0x1F90", "localhost", 8080},
        {u"localhost:010", "localhost", 8},
        {u"localhost:0", "localhost", 7130},
        {u"localhost:", "localhost", 7130},
        {u"localhost", "localhost", 7130},
        {u"localhost:65535", "localhost", 65535},
        {u"localhost:65536", nullptr, 0},
        {u"localhost:99999999999999999999", nullptr, 0},
        {longName, nullptr, 0},
    };
    LookupSetResolver(GatedResolver);
    // Each lookup's `param` is its row index, since completions need not follow the order of the
    // rows.
    uintptr_t param = 0;
    for (const Row& row : rows)
        LookupStart(nullptr, RecordProc, row.name.c_str(), 7130, param++);
    ASSERT_TRUE(m_recorder.WaitCount(std::size(rows)));

    param = 0;
    size_t asked = 0;
    for (const Row& row : rows) {
        const Completion* c = m_recorder.Find(param++);
        ASSERT_NE(c, nullptr);
        // The caller's text comes back as written, cut to 127 units.
        EXPECT_EQ(c->name, row.name.substr(0, LOOKUP_NAME_CHARS - 1));
        if (!row.asked) {
            EXPECT_TRUE(c->addrs.empty());
            continue;
        }
        ++asked;
        ASSERT_EQ(c->addrs.size(), 1u);
        EXPECT_EQ(NetAddrGetPort(&c->addrs[0]), row.port);
    }
    std::lock_guard<std::mutex> guard(s_gate->lock);
    // Seven of the ten rows reach the resolver; the three with a null `asked` fail before a
    // resolver thread is started.
    EXPECT_EQ(s_gate->asked.size(), asked);
    for (const std::string& host : s_gate->asked)
        EXPECT_EQ(host, "localhost");
}

TEST_F(LookupTest, CancelIdsAreThreeFiveSeven) {
    // Earlier tests may have moved the counter on; the reset puts it back to 1, and each start
    // adds 2 before handing the id out.
    LookupResetForTest();
    uint32_t ids[3];
    for (uint32_t& id : ids)
        LookupStart(&id, RecordProc, u"127.0.0.1", 1, 0);
    EXPECT_EQ(ids[0], 3u);
    EXPECT_EQ(ids[1], 5u);
    EXPECT_EQ(ids[2], 7u);
    // These lookups bypass the gate, so the fixture cannot wait for their resolvers. Their answers
    // show that the resolver calls have returned.
    ASSERT_TRUE(m_recorder.WaitCount(3));
}

TEST_F(LookupTest, CancelAllOfOneProcedureAnswersAtOnceAndDropsLateAnswers) {
    const uint32_t running = IoGetPerfCounter(IOPERF_LOOKUPS_RUNNING);
    LookupSetResolver(GatedResolver);
    CloseGate();
    for (uintptr_t p = 1; p <= 3; ++p)
        LookupStart(nullptr, RecordProc, u"localhost", 80, p);
    LookupStart(nullptr, OtherProc, u"localhost", 80, 9);
    // All four resolvers are now blocked in the gate, so the completions that follow can come only
    // from the cancel.
    ASSERT_TRUE(WaitAsked(4));

    LookupCancel(RecordProc, 0);
    ASSERT_TRUE(m_recorder.WaitCount(3));
    for (uintptr_t p = 1; p <= 3; ++p)
        EXPECT_TRUE(m_recorder.Find(p)->addrs.empty());
    EXPECT_EQ(m_other.Count(), 0u) << "another procedure's lookup stays pending";

    // The three cancelled lookups get their answers now too, but their handles no longer match a
    // record; only the other procedure's lookup completes.
    OpenGate();
    ASSERT_TRUE(m_other.WaitCount(1));
    EXPECT_EQ(m_other.Find(9)->addrs.size(), 1u);
    ASSERT_TRUE(WaitResolverReturned(4));
    // A lookup started after the late answers still completes alone.
    LookupStart(nullptr, RecordProc, u"localhost", 80, 4);
    ASSERT_TRUE(m_recorder.WaitCount(4));
    // Joining the lookup thread makes both checks final: no completion can follow, and the running
    // count, which drops after the procedure returns, needs no polling.
    LookupDestroy();
    EXPECT_EQ(m_recorder.Count(), 4u);
    EXPECT_EQ(IoGetPerfCounter(IOPERF_LOOKUPS_RUNNING), running);
}

TEST_F(LookupTest, CancelByIdLeavesTheOthers) {
    LookupSetResolver(GatedResolver);
    CloseGate();
    uint32_t first, second;
    LookupStart(&first, RecordProc, u"localhost", 80, 1);
    LookupStart(&second, RecordProc, u"localhost", 80, 2);
    ASSERT_TRUE(WaitAsked(2));
    LookupCancel(RecordProc, first);
    LookupCancel(OtherProc, second); // another procedure's: no effect
    // The second lookup is still held by the gate, so the one completion here must be the
    // cancelled one.
    ASSERT_TRUE(m_recorder.WaitCount(1));
    EXPECT_NE(m_recorder.Find(1), nullptr);
    EXPECT_TRUE(m_recorder.Find(1)->addrs.empty());
    LookupCancel(RecordProc, first); // already answered: no second answer

    OpenGate();
    ASSERT_TRUE(m_recorder.WaitCount(2));
    EXPECT_EQ(m_recorder.Find(2)->addrs.size(), 1u);
    LookupDestroy();
    // Counted after the join, so an extra answer from the repeated cancel or from the first
    // lookup's late result would show up.
    EXPECT_EQ(m_recorder.Count(), 2u);
}

TEST_F(LookupTest, ShutdownAnswersPendingLookupsWithNoAddresses) {
    LookupSetResolver(GatedResolver);
    CloseGate();
    LookupStart(nullptr, RecordProc, u"localhost", 80, 1);
    LookupStart(nullptr, RecordProc, u"localhost", 80, 2);
    ASSERT_TRUE(WaitAsked(2));
    // The gate is still closed: shutdown has to finish without waiting for the blocked resolvers.
    // Since it joins the lookup thread, both completions are recorded when it returns and no
    // WaitCount is needed.
    LookupDestroy();
    ASSERT_EQ(m_recorder.Count(), 2u);
    EXPECT_TRUE(m_recorder.Find(1)->addrs.empty());
    EXPECT_TRUE(m_recorder.Find(2)->addrs.empty());
}

namespace {

// Starts a second lookup and cancels a third from inside its own completion.
void ChainProc(uintptr_t param, const char16_t* name, uint32_t count, const NetAddr* addrs) {
    if (param == 1) {
        LookupStart(nullptr, ChainProc, u"127.0.0.1", 80, 2);
        LookupCancel(ChainProc, 0);
    }
    s_recorder->Add(param, name, count, addrs);
}

} // namespace

TEST_F(LookupTest, ProceduresMayStartAndCancelLookups) {
    // The cancelled lookup's resolver thread still runs: through the gate, the fixture waits
    // for it, so it cannot answer into the next test's resolver.
    LookupSetResolver(GatedResolver);
    LookupStart(nullptr, ChainProc, u"127.0.0.1", 80, 1);
    ASSERT_TRUE(m_recorder.WaitCount(2));
    EXPECT_EQ(m_recorder.Find(2)->addrs.size(), 0u) << "cancelled from the first completion";
    // The cancelled lookup can complete before its resolver thread has asked anything. Waiting for
    // the second question puts it into the count that TearDown waits for.
    ASSERT_TRUE(WaitAsked(2));
}

// Both checks come first in LookupStart, before any thread or record exists, so no fixture is
// needed. The expected text is the message given to each assertion.
TEST(LookupDeathTest, ProcedureAndNameAreRequired) {
    EXPECT_DEATH(LookupStart(nullptr, nullptr, u"localhost", 80, 0), "lookupProc");
    EXPECT_DEATH(LookupStart(nullptr, RecordProc, nullptr, 80, 0), "name");
}
