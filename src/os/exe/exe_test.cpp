/*
 * Tests the worker pool, the idle procedures, the operation table and the error mapping against
 * the real threads. A fake file records the order and the threads of its requests, RecordingIdle
 * does the same for idle calls, and a set of hooks can stop a worker at a chosen point. The
 * helpers wait on condition variables, so the tests force or await a state instead of guessing at
 * timing. The pool and these records are shared by the tests: each one resets what it uses and has
 * to remove the idle procedures it added.
 */
#include "os/exe/exe.h"

#include "os/osevent.h"
#include "os/exe/exe_local.h"
#include "os/exe/ostimer.h"
#include "base/rtl/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A file object whose requests only record where and in which order they ran; a request can
// be held at a gate.
class CFakeFile final : public CExeFile {
  public:
    void Execute(IoRequest* request, std::mutex* workerLock, uint32_t key) override {
        // Follows the contract of CExeFile::Execute: the file's lock is taken before the worker
        // lock is left. The other way round, the second worker could overtake and the order tests
        // would fail.
        std::lock_guard<std::mutex> fileLock(m_lock);
        workerLock->unlock();
        std::unique_lock<std::mutex> guard(m_state);
        // A gated request waits here with m_lock held, so later requests of the file stay behind
        // it. The wait gives up m_state, which is all that OpenGate needs.
        m_changed.wait(guard, [&] { return !request->notify || m_gateOpen; });
        m_order.push_back(key);
        m_threads.insert(gettid());
        m_changed.notify_all();
    }
    // Pairs with the new in Queue; the pool calls it once Execute has returned.
    void FreeRequest(IoRequest* request) override { delete request; }

    void OpenGate() {
        std::lock_guard<std::mutex> guard(m_state);
        m_gateOpen = true;
        m_changed.notify_all();
    }
    std::vector<uint32_t> Order() {
        std::lock_guard<std::mutex> guard(m_state);
        return m_order;
    }
    std::set<pid_t> Threads() {
        std::lock_guard<std::mutex> guard(m_state);
        return m_threads;
    }
    void Queue(bool gated, std::vector<uint32_t>* keys) {
        auto* request = new IoRequest{};
        request->notify = gated; // the fake's gate flag
        keys->push_back(ExeQueueRequest(this, request));
    }
    // Destroy only sets this flag, so a test can still read the object after the last release and
    // deletes it itself.
    bool destroyed = false;

  private:
    void Destroy() override { destroyed = true; }

    // Plays the file's own lock and is held for a whole request. The records have a separate lock
    // so that the test thread can reach them while a request is held at the gate.
    std::mutex m_lock;
    std::mutex m_state;
    std::condition_variable m_changed;
    bool m_gateOpen = false;
    std::vector<uint32_t> m_order;
    std::set<pid_t> m_threads;
};

// Drops the test's reference once every request has finished.
void FinishFile(CFakeFile* file, const std::vector<uint32_t>& keys) {
    for (uint32_t key : keys)
        EXPECT_EQ(IoWaitKey(key, OS_WAIT_INFINITE), 1u);
    {
        // A worker wakes the waiters and drops the request's reference under one hold of this
        // lock. Taking it here means that the pool's references are gone, so this Release is the
        // last one and destroyed must be true.
        std::lock_guard<std::mutex> guard(*ExeWorkerLock());
        file->Release();
    }
    EXPECT_TRUE(file->destroyed);
}

struct IdleRecord {
    std::mutex lock;
    std::condition_variable changed;
    uint32_t calls = 0;
    std::set<pid_t> threads;
    std::set<uint32_t> workers;
    uint32_t answer = 0;
};
IdleRecord s_idle;

uint32_t RecordingIdle(uint32_t, uint32_t worker) {
    // Fatal if the pool did not lift the may-not-wait mark before calling the procedure.
    ExeAssertCanWait(); // idle procedures may block
    std::lock_guard<std::mutex> guard(s_idle.lock);
    ++s_idle.calls;
    s_idle.threads.insert(gettid());
    s_idle.workers.insert(worker);
    s_idle.changed.notify_all();
    return s_idle.answer;
}

// Called before the procedure is added, so that its first call already sees the new answer and
// empty records.
void ResetIdle(uint32_t answer) {
    std::lock_guard<std::mutex> guard(s_idle.lock);
    s_idle.calls = 0;
    s_idle.threads.clear();
    s_idle.workers.clear();
    s_idle.answer = answer;
}

void WaitIdleCalls(uint32_t calls) {
    std::unique_lock<std::mutex> guard(s_idle.lock);
    s_idle.changed.wait(guard, [&] { return s_idle.calls >= calls; });
}

// A bounded wait: a lost wake-up fails the test instead of hanging it.
bool WaitIdleCallsFor(uint32_t calls) {
    std::unique_lock<std::mutex> guard(s_idle.lock);
    return s_idle.changed.wait_for(guard, std::chrono::seconds(30),
                                   [&] { return s_idle.calls >= calls; });
}

// Where the workers stand, as the pool's test hooks report it; the first worker to copy the
// idle procedures once `holdCopy` is set is held there until `released`.
struct WorkerWatch {
    std::mutex lock;
    std::condition_variable changed;
    // Indexed by the worker number, 1 or 2; element 0 stays unused.
    uint32_t infiniteWaits[3] = {};
    uint32_t busy[3] = {};
    bool holdCopy = false;
    uint32_t heldWorker = 0;
    bool released = false;
};
WorkerWatch s_watch;

const ExeWorkerHooks s_watchHooks = {
    .idleCopied =
        [](uint32_t worker) {
            std::unique_lock<std::mutex> guard(s_watch.lock);
            // heldWorker stays set after the release, so just one run is stopped and later ones
            // pass straight through.
            if (!s_watch.holdCopy || s_watch.heldWorker)
                return;
            s_watch.heldWorker = worker;
            s_watch.changed.notify_all();
            // The worker stands here with the idle token and a finished copy, its procedures not
            // yet run. Waiting gives up the watch lock, so the other worker's hooks can still
            // report.
            s_watch.changed.wait(guard, [] { return s_watch.released; });
        },
    .tokenBusy =
        [](uint32_t worker) {
            std::lock_guard<std::mutex> guard(s_watch.lock);
            ++s_watch.busy[worker];
            s_watch.changed.notify_all();
        },
    .waiting =
        [](uint32_t worker, uint32_t ms) {
            std::lock_guard<std::mutex> guard(s_watch.lock);
            // Only endless waits count: they show a worker that found neither a request nor a
            // reason to run again.
            if (ms == OS_WAIT_INFINITE)
                ++s_watch.infiniteWaits[worker];
            s_watch.changed.notify_all();
        },
};

// The condition is evaluated with s_watch.lock held, so it must not take that lock itself.
template <class F> bool WatchUntil(F condition) {
    std::unique_lock<std::mutex> guard(s_watch.lock);
    return s_watch.changed.wait_for(guard, std::chrono::seconds(30), condition);
}

// IdleA, IdleB and IdleC do nothing and ask for nothing; the array test tells them apart by
// address.
uint32_t IdleA(uint32_t, uint32_t) {
    return EXE_IDLE_NO_WISH;
}
uint32_t IdleB(uint32_t, uint32_t) {
    return EXE_IDLE_NO_WISH;
}
uint32_t IdleC(uint32_t, uint32_t) {
    return EXE_IDLE_NO_WISH;
}
std::atomic<uint32_t> s_countedCalls{0};
uint32_t CountingIdle(uint32_t, uint32_t) {
    s_countedCalls.fetch_add(1);
    // Asks for another run after 1 ms, so the count keeps growing while the procedure is
    // registered.
    return 1;
}

std::vector<std::string> s_logged;
std::mutex s_logLock;
void CaptureLog(uint32_t, const char16_t* text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    std::string narrow;
    // Keeps the low byte of each unit, which is enough for the ASCII message compared below.
    for (; *text; ++text)
        narrow += char(*text);
    s_logged.push_back(narrow);
}

class ExeTest : public testing::Test {
  protected:
    // The timer teardown in here also checks that no idle procedure is registered, so one left
    // behind by a test shows up at the end of the suite.
    static void TearDownTestSuite() { ExeStopThreadsForTest(); }
};
using ExeDeathTest = ExeTest;

} // namespace

TEST_F(ExeTest, TableSlotsKeepTheirOrder) {
    struct Slot {
        size_t offset;
        size_t index;
    };
    const Slot slots[] = {
        {offsetof(OsApi, release), 0},
        {offsetof(OsApi, run), 1},
        {offsetof(OsApi, initialize), 2},
        {offsetof(OsApi, destroy), 3},
        {offsetof(OsApi, sleep), 4},
        {offsetof(OsApi, unimplemented), 5},
        {offsetof(OsApi, memAlloc), 6},
        {offsetof(OsApi, memFree), 7},
        {offsetof(OsApi, fileOpen), 8},
        {offsetof(OsApi, fileOpenEx), 9},
        {offsetof(OsApi, fileClose), 10},
        {offsetof(OsApi, fileRead), 11},
        {offsetof(OsApi, fileWrite), 12},
        {offsetof(OsApi, fileFlush), 13},
        {offsetof(OsApi, returnsTrue), 14},
        {offsetof(OsApi, waitKey), 15},
        {offsetof(OsApi, fileSync), 16},
        {offsetof(OsApi, fileSetTime), 17},
        {offsetof(OsApi, socketConnect), 18},
        {offsetof(OsApi, socketConnectCancel), 19},
        {offsetof(OsApi, socketSend), 20},
        {offsetof(OsApi, socketSendNotify), 21},
        {offsetof(OsApi, socketDisconnect), 22},
        {offsetof(OsApi, socketClose), 23},
        {offsetof(OsApi, socketSetNotifyProc), 24},
        {offsetof(OsApi, noOp25), 25},
        {offsetof(OsApi, socketSetNagle), 26},
        {offsetof(OsApi, returnsFalse), 27},
        {offsetof(OsApi, noOp28), 28},
        {offsetof(OsApi, noOp29), 29},
    };
    // With 8-byte pointers slot 15, waitKey, has to lie at byte 120. A member inserted or moved
    // shifts the offsets and fails here.
    for (const Slot& slot : slots)
        EXPECT_EQ(slot.offset, slot.index * sizeof(void*)) << slot.index;
    // Reads the table as plain words to catch a slot that its initialiser left out, which would be
    // null.
    const void* const* words = reinterpret_cast<const void* const*>(&s_api);
    for (size_t i = 0; i < 30; ++i)
        EXPECT_NE(words[i], nullptr) << i;
    EXPECT_EQ(s_api.returnsTrue(), 1u);
    EXPECT_EQ(s_api.returnsFalse(), 0u);
    s_api.noOp25();
    void* block = s_api.memAlloc(24);
    ASSERT_NE(block, nullptr);
    s_api.memFree(block);
}

TEST_F(ExeDeathTest, UnimplementedSlotsAreFatal) {
    // This style starts the test program anew for the child instead of only forking, which matters
    // because pool threads may be running by now.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(s_api.unimplemented(), testing::ExitedWithCode(1), "Not implemented");
    EXPECT_EXIT(s_api.socketSetNotifyProc(nullptr, nullptr), testing::ExitedWithCode(1),
                "SocketSetNotifyProc");
}

TEST_F(ExeTest, KeysAreNeverZeroAcrossTheWrap) {
    ExeEnsureInit();
    auto* file = new CFakeFile;
    std::vector<uint32_t> keys;
    // The next key is 0xFFFFFFFF; the one after would be 0 and becomes 1, then 2 follows.
    ExeSetNextKeyForTest(0xFFFFFFFE);
    for (int i = 0; i < 3; ++i)
        file->Queue(false, &keys);
    EXPECT_EQ(keys, (std::vector<uint32_t>{0xFFFFFFFF, 1, 2}));
    FinishFile(file, keys);
    EXPECT_EQ(file->Order(), keys);
    delete file;
}

TEST_F(ExeTest, WaitKeyTestsBlocksAndReportsCompletion) {
    ExeEnsureInit();
    auto* file = new CFakeFile;
    std::vector<uint32_t> keys;
    // Gated, so the request cannot complete before OpenGate and the two answers of 0 below do not
    // depend on timing.
    file->Queue(true, &keys);
    // Pending: a test answers 0 at once, a short wait runs out.
    EXPECT_EQ(IoWaitKey(keys[0], 0), 0u);
    // Takes the timeout path of ExeWaitKey, which has to unlink its waiter before it returns.
    EXPECT_EQ(IoWaitKey(keys[0], 5), 0u);
    // 2 is no answer of IoWaitKey, so the 1 checked later must have come from the thread.
    std::atomic<uint32_t> waited{2};
    std::thread waiter([&] { waited = IoWaitKey(keys[0], OS_WAIT_INFINITE); });
    // The gate may open before or after the other thread has registered as a waiter; both orders
    // must give 1.
    file->OpenGate();
    waiter.join();
    EXPECT_EQ(waited.load(), 1u);
    // Completed, and never queued: 1 at once.
    EXPECT_EQ(IoWaitKey(keys[0], 0), 1u);
    EXPECT_EQ(IoWaitKey(keys[0] + 1000, 0), 1u);
    FinishFile(file, keys);
    delete file;
}

TEST_F(ExeTest, OneFilesRequestsRunInQueueOrder) {
    ExeEnsureInit();
    auto* file = new CFakeFile;
    std::vector<uint32_t> keys;
    // Enough requests for both workers to compete for the same file, so a gap in the lock
    // hand-over has a chance to show as a changed order.
    for (int i = 0; i < 300; ++i)
        file->Queue(false, &keys);
    FinishFile(file, keys);
    EXPECT_EQ(file->Order(), keys);
    delete file;
}

TEST_F(ExeTest, IdleProcedureAnsweringZeroKeepsOneWorkerTheOtherServesRequests) {
    ResetIdle(0);
    ExeIdleAdd(RecordingIdle);
    // After 50 calls one worker surely holds the token, and the answer 0 makes it keep it; the
    // requests queued next are left to the other.
    WaitIdleCalls(50);
    auto* file = new CFakeFile;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 200; ++i)
        file->Queue(false, &keys);
    FinishFile(file, keys);
    const uint32_t callsAfterRequests = [] {
        std::lock_guard<std::mutex> guard(s_idle.lock);
        return s_idle.calls;
    }();
    WaitIdleCalls(callsAfterRequests + 50); // still running back to back
    ExeIdleRemove(RecordingIdle);
    std::lock_guard<std::mutex> guard(s_idle.lock);
    // One thread made all the idle calls and one other thread served all the requests: the token
    // did not change hands and the holder took no request.
    ASSERT_EQ(s_idle.threads.size(), 1u);
    ASSERT_EQ(s_idle.workers.size(), 1u);
    const uint32_t worker = *s_idle.workers.begin();
    EXPECT_TRUE(worker == 1 || worker == 2);
    const std::set<pid_t> served = file->Threads();
    EXPECT_EQ(served.size(), 1u);
    EXPECT_EQ(served.count(*s_idle.threads.begin()), 0u);
    EXPECT_EQ(file->Order(), keys);
    delete file;
}

TEST_F(ExeTest, IdleProcedureWithAWishRunsAgainAndRemoveIsImmediateForTheArray) {
    // With 1 the token is given up after each run, so either worker may make the next call and the
    // test does not check which one did.
    ResetIdle(1);
    ExeIdleAdd(RecordingIdle);
    WaitIdleCalls(5);
    ExeIdleRemove(RecordingIdle);
    EXPECT_EQ(ExeIdleCount(), 0u);
    ExeIdleRemove(RecordingIdle); // absent: ignored
    EXPECT_EQ(ExeIdleCount(), 0u);
}

TEST_F(ExeTest, AProcedureAddedWhileTheHolderRunsAnOlderCopyStillRuns) {
    ASSERT_EQ(ExeIdleCount(), 0u);
    // A fresh pool: both workers wait and no wake-up is pending.
    ExeStopThreadsForTest();
    {
        std::lock_guard<std::mutex> guard(s_watch.lock);
        for (uint32_t w = 0; w < 3; ++w)
            s_watch.infiniteWaits[w] = s_watch.busy[w] = 0;
        s_watch.holdCopy = s_watch.released = false;
        s_watch.heldWorker = 0;
    }
    // Its destructor also runs when an ASSERT leaves the test early. A worker still held in the
    // hook would otherwise never end, and the suite's teardown would wait for it without limit.
    struct Cleanup {
        ~Cleanup() {
            {
                std::lock_guard<std::mutex> guard(s_watch.lock);
                s_watch.released = true;
                s_watch.changed.notify_all();
            }
            ExeIdleRemove(RecordingIdle);
            ExeSetWorkerHooksForTest(nullptr);
        }
    } cleanup;
    // Installed before the pool starts, so the first wait of each worker is counted.
    ExeSetWorkerHooksForTest(&s_watchHooks);
    ExeEnsureInit();
    // Both workers have nothing to do now. A worker is counted just before it waits, but a signal
    // sent in that gap is kept by the event until a wait takes it.
    ASSERT_TRUE(WatchUntil([] { return s_watch.infiniteWaits[1] && s_watch.infiniteWaits[2]; }));

    // One worker takes the token and is held after copying the (empty) array.
    {
        std::lock_guard<std::mutex> guard(s_watch.lock);
        // Set only now, so the runs made while the pool started were not held.
        s_watch.holdCopy = true;
    }
    ExeIdleSignal();
    ASSERT_TRUE(WatchUntil([] { return s_watch.heldWorker != 0; }));
    uint32_t other, busyBefore;
    {
        std::lock_guard<std::mutex> guard(s_watch.lock);
        // The worker numbers are 1 and 2, so 3 minus one gives the other.
        other = 3 - s_watch.heldWorker;
        busyBefore = s_watch.busy[other];
    }

    // The new procedure's wake-up goes to the other worker, which cannot take the token.
    ResetIdle(EXE_IDLE_NO_WISH);
    ExeIdleAdd(RecordingIdle);
    // More than before, because this worker may already have met a held token during the start.
    ASSERT_TRUE(WatchUntil([&] { return s_watch.busy[other] > busyBefore; }));

    // The holder's copy is stale: it must run the procedures again before it sleeps.
    {
        std::lock_guard<std::mutex> guard(s_watch.lock);
        s_watch.released = true;
        s_watch.changed.notify_all();
    }
    // The event's wake-up is spent on the other worker, and RecordingIdle is not in the held copy.
    // Only the wish flag, looked at after the token is given up, can bring about this call.
    EXPECT_TRUE(WaitIdleCallsFor(1)) << "the added procedure never ran";
}

// The holder keeps its copy of the procedures from run to run: each run takes the array as it
// is then, so a removed procedure stops and the one left goes on.
TEST_F(ExeTest, EachRunTakesTheProceduresAsTheyAreNow) {
    ResetIdle(1);
    s_countedCalls = 0;
    // Added first, so within a run it is called before RecordingIdle; a recorded call means that
    // CountingIdle's turn in that run is over.
    ExeIdleAdd(CountingIdle);
    ExeIdleAdd(RecordingIdle);
    ASSERT_TRUE(WaitIdleCallsFor(3));
    ExeIdleRemove(CountingIdle);
    auto calls = [] {
        std::lock_guard<std::mutex> guard(s_idle.lock);
        return s_idle.calls;
    };
    // The second call after the removal belongs to a run that began after it.
    ASSERT_TRUE(WaitIdleCallsFor(calls() + 2));
    const uint32_t counted = s_countedCalls.load();
    EXPECT_GT(counted, 0u);
    // Three more recorded calls show that the runs go on while the other count stands still.
    ASSERT_TRUE(WaitIdleCallsFor(calls() + 3));
    EXPECT_EQ(s_countedCalls.load(), counted);
    ExeIdleRemove(RecordingIdle);
}

TEST_F(ExeTest, IdleRemoveMovesTheLastIntoThePlace) {
    ExeIdleAdd(IdleA);
    ExeIdleAdd(IdleB);
    ExeIdleAdd(IdleC);
    // The array goes from A, B, C to C, B: the last entry fills the gap, so removal does not keep
    // the order.
    ExeIdleRemove(IdleA);
    ExeIdleProc procs[4] = {};
    ASSERT_EQ(ExeIdleProcsForTest(procs, 4), 2u);
    EXPECT_EQ(procs[0], IdleC);
    EXPECT_EQ(procs[1], IdleB);
    ExeIdleRemove(IdleB);
    ExeIdleRemove(IdleC);
    EXPECT_EQ(ExeIdleCount(), 0u);
}

TEST_F(ExeTest, RunParksUntilReleasedAndAReleaseBeforeTheRunEndsItAtOnce) {
    ExeEnsureInit(); // resets the shutdown event
    std::atomic<bool> returned{false};
    std::thread main([&] {
        OsRunMain();
        returned = true;
    });
    // May come before or after the thread reaches its wait; the event stays set, so the thread
    // ends in both cases.
    OsSignalMain();
    main.join();
    EXPECT_TRUE(returned.load());
    // The shutdown event is manual-reset: a later run returns at once.
    OsRunMain();
    ExeEnsureInit();
    OsSignalMain();
    // The event was reset and then released before this run, which would block for good if an
    // early release were lost.
    OsRunMain();
}

TEST_F(ExeTest, DestroyFinishesQueuedRequestsAndThePoolStartsAgain) {
    ExeEnsureInit();
    auto* file = new CFakeFile;
    std::vector<uint32_t> keys;
    // The gated request comes first and holds back the second, so destroy has to wait for both.
    file->Queue(true, &keys);
    file->Queue(false, &keys);
    // On a thread of its own, since destroy does not return before the gate opens and this thread
    // is the one to open it.
    std::thread destroyer([] { s_api.destroy(OS_WAIT_INFINITE); });
    file->OpenGate();
    destroyer.join();
    // Both keys are recorded by the time destroy has returned, so no request was dropped.
    EXPECT_EQ(file->Order(), keys);
    // Both workers have ended; with no pool the run does not park.
    OsRunMain();
    ExeEnsureInit();
    file->Queue(false, &keys);
    // keys still contains the two from the first pool; they are in no list any more, so waiting
    // for them answers 1 at once.
    FinishFile(file, keys);
    EXPECT_EQ(file->Order(), keys);
    delete file;
}

TEST_F(ExeTest, SystemErrorsMapToTheLayersCodes) {
    const struct {
        int error;
        uint32_t code;
    } cases[] = {
        {0, 0},           {ENOENT, 2},       {ENOTDIR, 3},     {ENAMETOOLONG, 3}, {ELOOP, 3},
        {ENETUNREACH, 3}, {EHOSTUNREACH, 3}, {EACCES, 4},      {EPERM, 4},        {EEXIST, 4},
        {EROFS, 4},       {EISDIR, 4},       {EWOULDBLOCK, 5},
    };
    // None of these values takes the default branch, so the table pins each mapping on its own.
    for (const auto& c : cases)
        EXPECT_EQ(ExeMapError(c.error), c.code) << c.error;
    s_logged.clear();
    ASSERT_TRUE(LogAddHandler(CaptureLog));
    EXPECT_EQ(ExeMapError(EIO), 3u);
    LogRemoveHandler(CaptureLog);
    // The handler was installed after the loop above, so the one entry belongs to EIO, which is 5
    // on Linux and is printed as 0x5.
    ASSERT_EQ(s_logged.size(), 1u);
    EXPECT_EQ(s_logged[0], "Unexpected Win32 error [0x5]");
}

TEST_F(ExeDeathTest, FatalFormatsItsText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's output has to show 87 in place of the %u, so the text was formatted before it
    // was raised.
    EXPECT_EXIT(ExeFatal("CreateEvent %u", 87u), testing::ExitedWithCode(1), "CreateEvent 87");
}

TEST_F(ExeDeathTest, QueueingWhileTheWorkersAreDestroyedIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The assertion comes before the request joins the list and before the signal event is used,
    // which does not exist after destroy.
    EXPECT_EXIT(
        {
            s_api.destroy(OS_WAIT_INFINITE);
            CFakeFile file;
            std::vector<uint32_t> keys;
            file.Queue(false, &keys);
        },
        testing::ExitedWithCode(1), "!s_destroying");
}
