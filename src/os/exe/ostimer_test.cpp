/*
 * Tests the timer thread against a fake clock that starts just below the 32-bit wrap and moves
 * only when a test advances it. The timer procedures record their calls under one lock and signal
 * a condition variable, and the fixture's helpers wait on it instead of sleeping. To show that
 * something was not called, a test runs a marker timer at a chosen time and then checks the
 * record. The death tests leave the clock alone and check that wrong deletions end the process.
 */
#include "os/exe/ostimer.h"

#include "os/exe/exe_local.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::atomic<uint32_t> s_now{0};
uint32_t FakeNow() {
    return s_now.load();
}

// What the timer procedures saw, in call order.
struct Call {
    uintptr_t param;
    uint32_t now;
    PropContext* context;
};
struct Calls {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Call> calls;
    std::atomic<int32_t> answer{-1};
};
Calls s_calls;

int32_t RecordingTimer(uintptr_t param) {
    std::lock_guard<std::mutex> guard(s_calls.lock);
    s_calls.calls.push_back({param, s_now.load(), PropContextGet()});
    s_calls.changed.notify_all();
    return s_calls.answer.load();
}

// A timer of its own procedure whose answer the test sets per call.
std::atomic<int32_t> s_otherAnswer{-1};
std::atomic<uint32_t> s_otherCalls{0};
// The count is raised before the answer is read, so a test that sees the new count must still let
// the thread settle before it changes the answer.
int32_t OtherTimer(uintptr_t) {
    {
        std::lock_guard<std::mutex> guard(s_calls.lock);
        s_otherCalls.fetch_add(1);
        s_calls.changed.notify_all();
    }
    return s_otherAnswer.load();
}

std::atomic<uint32_t> s_settled{0};
// Its count is not reset between tests, so Settle waits for one more than the value it found.
int32_t SettleTimer(uintptr_t) {
    std::lock_guard<std::mutex> guard(s_calls.lock);
    s_settled.fetch_add(1);
    s_calls.changed.notify_all();
    return -1;
}

std::vector<std::string> s_logged;
std::mutex s_logLock;
// Narrows each UTF-16 unit by a cast, which keeps ASCII text intact; that is enough for the prefix
// compared below.
void CaptureLog(uint32_t, const char16_t* text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    std::string narrow;
    for (; *text; ++text)
        narrow += char(*text);
    s_logged.push_back(narrow);
}
size_t NegativeSleepWarnings() {
    std::lock_guard<std::mutex> guard(s_logLock);
    size_t count = 0;
    for (const std::string& text : s_logged)
        if (text.rfind("ExeTimer: negative sleep from ", 0) == 0)
            ++count;
    return count;
}

class ExeTimerTest : public testing::Test {
  protected:
    static void TearDownTestSuite() { ExeStopThreadsForTest(); }
    void SetUp() override {
        s_now = 0xFFFFFF00; // just below the wrap
        ExeTimerSetClockForTest(FakeNow);
        std::lock_guard<std::mutex> guard(s_calls.lock);
        s_calls.calls.clear();
        s_calls.answer = -1;
        s_otherAnswer = -1;
        s_otherCalls = 0;
    }
    void TearDown() override {
        // Waiting deletions make sure that no procedure of this test still runs when the next test
        // resets the records.
        for (ExeTimer* timer : m_timers)
            ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
        ExeTimerSetClockForTest(nullptr);
    }

    ExeTimer* Create(int32_t delay, uintptr_t param, PropContext* context = nullptr,
                     ExeTimerProc proc = RecordingTimer) {
        ExeTimer* timer = nullptr;
        ExeTimerCreate(&timer, proc, delay, param, context);
        EXPECT_NE(timer, nullptr);
        m_timers.push_back(timer);
        return timer;
    }
    // The thread's sleep does not follow the fake clock, so moving that clock needs a wake for the
    // thread to look again.
    void Advance(uint32_t ms) {
        s_now += ms;
        ExeTimerWakeForTest();
    }
    // Waits for a call of the recording procedure with this param; as the thread calls due
    // timers in due order, every timer due earlier has been called by then.
    void WaitFor(uintptr_t param) {
        std::unique_lock<std::mutex> guard(s_calls.lock);
        s_calls.changed.wait(guard, [&] {
            for (const Call& call : s_calls.calls)
                if (call.param == param)
                    return true;
            return false;
        });
    }
    // Waits for the procedure's call and then for the thread to have acted on its answer,
    // so that the clock moves only after the answer's due time was taken.
    void WaitOtherCalls(uint32_t count) {
        {
            std::unique_lock<std::mutex> guard(s_calls.lock);
            s_calls.changed.wait(guard, [&] { return s_otherCalls.load() >= count; });
        }
        Settle();
    }
    // A timer due now runs only after the procedure before it has returned.
    void Settle() {
        // The target is taken before the timer exists, as the thread may run it before Create
        // returns.
        const uint32_t target = s_settled.load() + 1;
        Create(0, 0, nullptr, SettleTimer);
        std::unique_lock<std::mutex> guard(s_calls.lock);
        s_calls.changed.wait(guard, [&] { return s_settled.load() >= target; });
    }
    std::vector<uintptr_t> Params() {
        std::lock_guard<std::mutex> guard(s_calls.lock);
        std::vector<uintptr_t> params;
        for (const Call& call : s_calls.calls)
            params.push_back(call.param);
        return params;
    }
    // A marker timer due at `delay` from now: once it ran, every timer due before it ran too,
    // and once the thread settled, their answers were acted on.
    void Barrier(uint32_t delay, uintptr_t param) {
        // Example: Barrier(49, 11) puts a marker 49 ms ahead, moves the clock there and waits for
        // it; a timer due at 50 ms stays uncalled.
        Create(int32_t(delay), param);
        Advance(delay);
        WaitFor(param);
        Settle();
    }

    std::vector<ExeTimer*> m_timers;
};

class ExeTimerDeathTest : public testing::Test {
  protected:
    static void TearDownTestSuite() { ExeStopThreadsForTest(); }
};

} // namespace

TEST_F(ExeTimerTest, DueTimersRunInDueOrderAcrossTheClockWrap) {
    // Due at 0x100, 0xFFFFFF80, 0x80 (after the wrap) and now.
    Create(0x200, 4);
    Create(0x80, 2);
    Create(0x180, 3);
    Create(0, 1);
    WaitFor(1);
    EXPECT_EQ(Params(), (std::vector<uintptr_t>{1}));
    // The clock moves from 0xFFFFFF00 to 0x300, past due times on both sides of the wrap, so an
    // unsigned comparison would give another order.
    Advance(0x400);
    WaitFor(4);
    EXPECT_EQ(Params(), (std::vector<uintptr_t>{1, 2, 3, 4}));
}

TEST_F(ExeTimerTest, ProcedureRunsWithItsCreatorsContextAndNoneAfterwards) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    PropContextSet(nullptr);
    Create(0, 1, context);
    Create(1, 2, nullptr);
    WaitFor(1);
    Advance(1);
    WaitFor(2);
    {
        std::lock_guard<std::mutex> guard(s_calls.lock);
        ASSERT_EQ(s_calls.calls.size(), 2u);
        EXPECT_EQ(s_calls.calls[0].context, context);
        EXPECT_EQ(s_calls.calls[1].context, nullptr);
    }
    // The timers hold a plain pointer to the context, so they must be deleted, and their
    // procedures finished, before it is destroyed.
    for (ExeTimer* timer : m_timers)
        ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
    m_timers.clear();
    PropContextDestroy(context);
}

TEST_F(ExeTimerTest, AnswerMinusOneUnschedulesUntilSetAndAnAnswerReArms) {
    ExeTimer* timer = Create(0, 0, nullptr, OtherTimer);
    WaitOtherCalls(1);
    Barrier(100000, 10);
    EXPECT_EQ(s_otherCalls.load(), 1u);

    s_otherAnswer = 50; // called again 50 ms after each call
    ExeTimerSet(timer, 0, 0);
    WaitOtherCalls(2);
    Barrier(49, 11);
    EXPECT_EQ(s_otherCalls.load(), 2u);
    s_otherAnswer = -1;
    Advance(1);
    WaitOtherCalls(3);
    Barrier(100000, 12);
    EXPECT_EQ(s_otherCalls.load(), 3u);
}

TEST_F(ExeTimerTest, NegativeAnswerWarnsOnceAndWaitsTwoMinutes) {
    {
        std::lock_guard<std::mutex> guard(s_logLock);
        s_logged.clear();
    }
    ASSERT_TRUE(LogAddHandler(CaptureLog));
    s_otherAnswer = -5;
    Create(0, 0, nullptr, OtherTimer);
    WaitOtherCalls(1);
    // At 119,999 ms after the first call nothing more has happened; one more millisecond reaches
    // the 120,000.
    Barrier(119999, 20);
    EXPECT_EQ(s_otherCalls.load(), 1u);
    Advance(1);
    WaitOtherCalls(2);
    Barrier(1, 21);
    // The second call also answered -5, so two negative answers lead to the single warning checked
    // at the end; the third call answers -1 and ends the series.
    s_otherAnswer = -1;
    Advance(120000);
    WaitOtherCalls(3);
    LogRemoveHandler(CaptureLog);
    EXPECT_EQ(NegativeSleepWarnings(), 1u);
}

TEST_F(ExeTimerTest, SetWithEarlierOnlyNeverPostpones) {
    ExeTimer* timer = Create(1000, 1);
    ExeTimerSet(timer, 2000, EXE_TIMER_SET_EARLIER_ONLY);
    ExeTimerSet(timer, -1, EXE_TIMER_SET_EARLIER_ONLY); // changes nothing
    // The marker sits 1 ms past the original due time of 1000, so the timer runs before it only if
    // neither call above moved it.
    Barrier(1001, 2);
    WaitFor(1);
    EXPECT_EQ(Params().front(), 1u);

    // Due at 1000, then brought forward to 500: the marker at 501 must come after it.
    ExeTimerSet(timer, 1000, 0);
    ExeTimerSet(timer, 500, EXE_TIMER_SET_EARLIER_ONLY);
    Barrier(501, 3);
    EXPECT_EQ(Params(), (std::vector<uintptr_t>{1, 2, 1, 3}));

    // Without the flag a later time postpones; -1 unschedules.
    ExeTimerSet(timer, 10, 0);
    ExeTimerSet(timer, 1000, 0);
    // A due time of 10 would put another 1 before the 4; at 1000 the timer is still 1 ms away.
    Barrier(999, 4);
    ExeTimerSet(timer, -1, 0);
    Barrier(100000, 5);
    EXPECT_EQ(Params(), (std::vector<uintptr_t>{1, 2, 1, 3, 4, 5}));
}

TEST_F(ExeTimerTest, TimerCreatedUnscheduledWaitsForSet) {
    ExeTimer* timer = Create(-1, 1);
    Barrier(100000, 2);
    EXPECT_EQ(Params(), (std::vector<uintptr_t>{2}));
    ExeTimerSet(timer, 0, 0);
    WaitFor(1);
    EXPECT_EQ(Params(), (std::vector<uintptr_t>{2, 1}));
}

TEST_F(ExeTimerTest, DeletedTimerIsNeverCalledAgain) {
    ExeTimer* timer = Create(100, 1);
    ExeTimerDelete(timer, 0);
    m_timers.clear();
    Barrier(200, 2);
    EXPECT_EQ(Params(), (std::vector<uintptr_t>{2}));
}

TEST_F(ExeTimerTest, ProcedureMaySetAndDeleteItsOwnTimer) {
    struct Self {
        ExeTimer* timer;
        std::atomic<int> calls{0};
    };
    // Static so that the procedure, a captureless lambda used as a plain function pointer, can
    // reach it.
    static Self self;
    self.calls = 0;
    auto proc = [](uintptr_t) -> int32_t {
        if (++self.calls == 1) {
            ExeTimerSet(self.timer, 5, 0); // re-armed while it runs: the earlier due wins
            return 1000;
        }
        ExeTimerDelete(self.timer, 0);
        // An answer of 0 would mean another call at once, but the deletion made just above wins,
        // so the count stays at 2.
        return 0;
    };
    ExeTimerCreate(&self.timer, proc, 0, 0, nullptr);
    Barrier(5, 1);
    Barrier(100000, 2);
    EXPECT_EQ(self.calls.load(), 2);
}

TEST_F(ExeTimerDeathTest, DeletingTwiceIsFatal) {
    // The threadsafe style runs the death statement in a freshly started copy of the test program;
    // a plain fork would carry over only the calling thread and not the timer thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ExeTimer* timer = nullptr;
    ExeTimerCreate(
        &timer, [](uintptr_t) -> int32_t { return -1; }, -1, 0, nullptr);
    // Nothing wakes the thread, so the first deletion is not processed before the second.
    EXPECT_EXIT(
        {
            ExeTimerDelete(timer, 0);
            ExeTimerDelete(timer, 0);
        },
        testing::ExitedWithCode(1), "!timer->deleteLink.IsLinked\\(\\)");
    // The fatal deletions happened in the child process; this process still owns a live timer.
    ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
}

TEST_F(ExeTimerDeathTest, WaitingDeleteOnAThreadThatMustNotWaitIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ExeTimer* timer = nullptr;
    ExeTimerCreate(
        &timer, [](uintptr_t) -> int32_t { return -1; }, -1, 0, nullptr);
    EXPECT_EXIT(
        {
            ExeSetFailWaitForTest(1);
            ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
        },
        testing::ExitedWithCode(1), "AssertCanWait");
    ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
}
