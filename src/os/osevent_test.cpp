/*
 * Exercises COsEvent and OsEventWaitAny: single waits, waits on two events, and a thread blocked
 * until another one sets an event. The first two tests run on one thread and depend on the order
 * of calls, since each successful wait on an auto-reset event consumes it.
 */
#include "os/osevent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(OsEventTest, ManualResetStaysSetAutoResetLetsOneThrough) {
    COsEvent manual(true);
    COsEvent automatic(false);
    EXPECT_FALSE(manual.Wait(0));
    EXPECT_FALSE(automatic.Wait(0));
    manual.Set();
    automatic.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
    COsEvent initiallySet(false, true);
    EXPECT_TRUE(initiallySet.Wait(OS_WAIT_INFINITE));
}

TEST(OsEventTest, WaitAnyPrefersTheFirstAndLeavesTheOtherSet) {
    COsEvent first(false);
    COsEvent second(false);
    EXPECT_EQ(OsEventWaitAny(&first, &second, 0), OS_WAIT_TIMEOUT);
    EXPECT_EQ(OsEventWaitAny(&first, &second, 1), OS_WAIT_TIMEOUT);
    second.Set();
    first.Set();
    EXPECT_EQ(OsEventWaitAny(&first, &second, 0), 0);
    EXPECT_EQ(OsEventWaitAny(&first, &second, 0), 1);
    EXPECT_EQ(OsEventWaitAny(&first, &second, 0), OS_WAIT_TIMEOUT);
}

TEST(OsEventTest, SetFromAnotherThreadEndsABlockedWaitOnEither) {
    COsEvent stop(true);
    COsEvent work(false);
    std::atomic<int> woken{0};
    std::thread waiter([&] {
        for (;;) {
            const int which = OsEventWaitAny(&stop, &work, OS_WAIT_INFINITE);
            if (which == 0)
                return;
            woken.fetch_add(1);
        }
    });
    for (int i = 0; i < 100; ++i) {
        work.Set();
        // The next Set must wait until this one is counted: an event is a flag, so two sets before
        // one wait would merge and the total would stay below 100.
        while (woken.load() == i)
            std::this_thread::yield();
    }
    stop.Set();
    waiter.join();
    EXPECT_EQ(woken.load(), 100);
}
