/*
 * Starts threads that park on a shared Gate and compares what the system, the thread list and the
 * performance counters say about them. A test sets release to let its thread finish and joins it
 * before the gate leaves the stack. The last test covers the bounds check on counter ids.
 */
#include "os/thread.h"

#include "os/ioperf.h"
#include "os/thread_local.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <string>

namespace {

struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool release = false;
    char systemName[32] = {};
    uintptr_t data = 0;
};

uint32_t GateProc(ThreadRecord* thread) {
    auto* gate = reinterpret_cast<Gate*>(ThreadGetData(thread));
    // Written before the lock is taken, so a test may read systemName only after seeing started
    // under the lock or after joining the thread.
    pthread_getname_np(pthread_self(), gate->systemName, sizeof gate->systemName);
    std::unique_lock<std::mutex> guard(gate->lock);
    gate->started = true;
    gate->changed.notify_all();
    gate->changed.wait(guard, [gate] { return gate->release; });
    return 7;
}

} // namespace

TEST(ThreadTest, NamedThreadIsListedWhileItRunsWithItsNameCut) {
    Gate gate;
    const uint32_t startedBefore = IoGetPerfCounter(IOPERF_THREADS_STARTED);
    const HThread thread = ThreadCreate(GateProc, uintptr_t(&gate), u"TwentyCharacterName!");
    {
        std::unique_lock<std::mutex> guard(gate.lock);
        // The predicate also covers a thread that set started before this wait began.
        gate.changed.wait(guard, [&] { return gate.started; });
    }
    EXPECT_STREQ(gate.systemName, "TwentyCharacter");
    EXPECT_EQ(IoGetPerfCounter(IOPERF_THREADS_STARTED), startedBefore + 1);
    EXPECT_GE(IoGetPerfCounter(IOPERF_THREADS_RUNNING), 1u);

    ThreadListLock();
    ThreadRecord* found = nullptr;
    for (ThreadRecord* r = ThreadListFirst(); r; r = ThreadListNext(r))
        if (ThreadGetData(r) == uintptr_t(&gate))
            found = r;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::u16string(ThreadGetName(found)), u"TwentyCharacter");
    EXPECT_EQ(found->id, 0xFFFFFFFFu);
    EXPECT_NE(found->tid.load(), 0);
    ThreadListUnlock();

    {
        std::lock_guard<std::mutex> guard(gate.lock);
        gate.release = true;
        gate.changed.notify_all();
    }
    ThreadWaitAndClose(thread);
    EXPECT_EQ(ThreadListCount(), 0u);
    EXPECT_TRUE(ThreadWaitNoneRunning(10000));
    EXPECT_EQ(IoGetPerfCounter(IOPERF_THREADS_RUNNING), 0u);
}

TEST(ThreadTest, NonAsciiNameIsCutAtACharacterForTheSystem) {
    Gate gate;
    // Set before the thread exists, so GateProc passes its wait at once and the test needs no
    // handshake.
    gate.release = true;
    // 14 ASCII characters and an e-acute: 16 bytes of UTF-8, so the system gets 14.
    const HThread thread = ThreadCreate(GateProc, uintptr_t(&gate), u"ABCDEFGHIJKLMN\u00e9");
    ThreadWaitAndClose(thread);
    EXPECT_STREQ(gate.systemName, "ABCDEFGHIJKLMN");
}

TEST(IoPerfDeathTest, CounterIdIsChecked) {
    // Id 16 is the last one accepted; 17 fails the check and ends the process with code 1.
    EXPECT_EQ(IoGetPerfCounter(16), 0u);
    EXPECT_EXIT(IoGetPerfCounter(17), testing::ExitedWithCode(1), "id < NUM_IOPERF_COUNTERS");
}
