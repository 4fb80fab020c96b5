/*
 * Runs timed procedures on one background thread. Creating, setting and deleting a timer change a
 * queue ordered by due time and a list of timers to free, both under one lock; the thread dequeues
 * due timers, drops the lock to call each one, then reschedules it from its answer. An auto-reset
 * event ends the thread's sleep early when a timer becomes the earliest. Deleting only links the
 * timer into the list: the thread frees it at its next pass, or the teardown does after stopping
 * the thread.
 */
#include "os/exe/ostimer.h"

#include "os/clock.h"
#include "os/osevent.h"
#include "os/exe/exe_local.h"
#include "os/thread.h"
#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/priqueue.h"
#include "base/rtl/prop.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

struct ExeTimer {
    CPriLink<int32_t> queueLink; // its priority is the due time
    ExeTimerProc proc;
    uintptr_t param;
    PropContext* context;
    CLink deleteLink;
    uint32_t warned;
};

namespace {

struct TimerState {
    std::mutex lock;
    PriQueue<ExeTimer, int32_t, PriOrderWrap> timerProcs{64, LINK_OFFSET(ExeTimer, queueLink)};
    CList<ExeTimer> deleted{LINK_OFFSET(ExeTimer, deleteLink)};
    ExeTimerProc running = nullptr;
    std::condition_variable runningChanged;
    HThread thread = 0;
    COsEvent* wake = nullptr; // auto-reset
    bool keepRunning = false;
    std::atomic<uint32_t (*)()> now{nullptr};
};

TimerState& Timers() {
    // Never destroyed: the thread and the exit teardown may outlive the other statics.
    static TimerState* s_timers = new TimerState;
    return *s_timers;
}

thread_local bool s_onTimerThread = false;

uint32_t TimerNow() {
    uint32_t (*now)() = Timers().now.load(std::memory_order_acquire);
    return now ? now() : TimeGetMs();
}

// Under the lock: the delay to use for an answer below -1.
int32_t TimerNegativeSleep(ExeTimer* timer) {
    if (!timer->warned) {
        timer->warned = 1;
        LogMsg(LOG_ERROR, "ExeTimer: negative sleep from %p", reinterpret_cast<void*>(timer->proc));
    }
    return EXE_TIMER_NEGATIVE_SLEEP_MS;
}

// Under the lock: schedules an unscheduled timer, or moves a scheduled one to `due` when that
// is earlier or when `earlierOnly` is clear.
void TimerSchedule(ExeTimer* timer, uint32_t due, bool earlierOnly) {
    TimerState& t = Timers();
    if (timer->queueLink.IsLinked()) {
        const uint32_t current = uint32_t(timer->queueLink.Priority());
        // Example with earlierOnly: a timer due at 1000 and asked to be due at 2000 gives a
        // difference of +1000 and stays; asked for 500 it gives -500 and is moved. The priority
        // orders the queue, so the link must come out before it changes.
        if (due == current || (earlierOnly && TimeMsDiff(due, current) > 0))
            return;
        t.timerProcs.RemoveNode(timer);
    }
    timer->queueLink.SetPriority(int32_t(due));
    t.timerProcs.Insert(timer);
}

// Under the lock: wakes the thread when the timer is now the earliest.
void TimerWakeIfFirst(ExeTimer* timer) {
    TimerState& t = Timers();
    if (t.timerProcs.Head() == timer && t.wake)
        t.wake->Set();
}

// Under the lock. A deleted timer can still be scheduled, even re-armed by its own procedure, so
// it has to leave both the list and the queue before its memory goes.
void TimerFreeDeleted() {
    TimerState& t = Timers();
    while (ExeTimer* timer = t.deleted.Head()) {
        t.deleted.Unlink(timer);
        if (timer->queueLink.IsLinked())
            t.timerProcs.RemoveNode(timer);
        ExeDelete(timer);
    }
}

uint32_t TimerThread(ThreadRecord*) {
    s_onTimerThread = true;
    TimerState& t = Timers();
    for (;;) {
        uint32_t wait = OS_WAIT_INFINITE;
        {
            std::unique_lock<std::mutex> guard(t.lock);
            uint32_t now = TimerNow();
            for (;;) {
                // Deleted timers go before any due one is called.
                TimerFreeDeleted();
                ExeTimer* timer = t.timerProcs.Head();
                if (!timer)
                    break;
                // The signed difference survives the clock wrap: due 0x80 with now 0xFFFFFF00
                // gives 384 ms to wait, and a due time already passed gives zero or less, which
                // runs the timer.
                const int32_t until = TimeMsDiff(uint32_t(timer->queueLink.Priority()), now);
                if (until > 0) {
                    wait = uint32_t(until);
                    break;
                }
                // Out of the queue before the call, so a link found afterwards can only come from
                // an ExeTimerSet made while the procedure ran.
                t.timerProcs.Dequeue();
                t.running = timer->proc;
                // The procedure runs without the lock, which lets it create, set or delete timers
                // itself.
                guard.unlock();

                PropContextSet(timer->context);
                int32_t delay = timer->proc(timer->param);
                PropContextSet(nullptr);

                guard.lock();
                t.running = nullptr;
                t.runningChanged.notify_all();
                // The clock is read again after the call: the answer counts from the procedure's
                // return, and timers that came due meanwhile run in this same pass.
                now = TimerNow();
                // A timer deleted while it ran is freed at the top of the loop.
                if (delay == EXE_TIMER_UNSCHEDULED || timer->deleteLink.IsLinked())
                    continue;
                if (delay < 0)
                    delay = TimerNegativeSleep(timer);
                // Re-armed meanwhile by ExeTimerSet: the earlier of the two due times wins.
                TimerSchedule(timer, now + uint32_t(delay), true);
            }
        }
        // A Set between the unlock and this wait is not lost, as the event stays signalled until a
        // wait consumes it.
        t.wake->Wait(wait);
        std::lock_guard<std::mutex> guard(t.lock);
        if (!t.keepRunning)
            break;
    }
    return 0;
}

} // namespace

void ExeTimerCreate(ExeTimer** out, ExeTimerProc proc, int32_t delayMs, uintptr_t param,
                    PropContext* context) {
    ASSERT(out && proc);
    ExeTimer* timer = ExeNew<ExeTimer>(MEM_HERE);
    timer->proc = proc;
    timer->param = param;
    timer->context = context;
    timer->warned = 0;

    TimerState& t = Timers();
    // Holding the lock from here on keeps the thread, even one just started, from calling the
    // timer before *out is stored.
    std::lock_guard<std::mutex> guard(t.lock);
    // A delay below -1 puts the due time in the past: -5 is due 5 ms ago and runs at once.
    timer->queueLink.SetPriority(int32_t(TimerNow() + uint32_t(delayMs)));
    *out = timer;
    if (!t.thread) {
        t.keepRunning = true;
        if (!t.wake)
            t.wake = ExeNew<COsEvent>(MEM_HERE, false);
        t.thread = ThreadCreate(TimerThread, 0, u"ExeTimer");
    }
    if (delayMs == EXE_TIMER_UNSCHEDULED)
        return;
    t.timerProcs.Insert(timer);
    TimerWakeIfFirst(timer);
}

void ExeTimerSet(ExeTimer* timer, int32_t delayMs, uint32_t flags) {
    ASSERT(timer);
    TimerState& t = Timers();
    std::lock_guard<std::mutex> guard(t.lock);
    const bool earlierOnly = (flags & EXE_TIMER_SET_EARLIER_ONLY) != 0;
    if (delayMs == EXE_TIMER_UNSCHEDULED) {
        if (!earlierOnly && timer->queueLink.IsLinked())
            t.timerProcs.RemoveNode(timer);
        return;
    }
    if (delayMs < 0)
        delayMs = TimerNegativeSleep(timer);
    TimerSchedule(timer, TimerNow() + uint32_t(delayMs), earlierOnly);
    TimerWakeIfFirst(timer);
}

void ExeTimerDelete(ExeTimer* timer, uint32_t flags) {
    ASSERT(timer);
    ASSERTMSG(!timer->deleteLink.IsLinked(), "!timer->deleteLink.IsLinked()");
    const bool wait = (flags & EXE_TIMER_DELETE_WAIT) != 0;
    if (wait)
        ExeAssertCanWait();
    TimerState& t = Timers();
    std::unique_lock<std::mutex> guard(t.lock);
    t.deleted.LinkTail(timer);
    if (!wait)
        return;
    // Copied while the lock is held: during the wait below the thread may free the timer.
    const ExeTimerProc proc = timer->proc;
    // On the timer thread the running procedure is the caller's own: the wait would not end.
    ASSERTMSG(!s_onTimerThread || t.running != proc, "a timer procedure waits for itself");
    // Also waits while another timer with the same procedure runs.
    t.runningChanged.wait(guard, [&] { return t.running != proc; });
}

void ExeTimerTeardown(uint32_t timeoutMs) {
    TimerState& t = Timers();
    HThread thread;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        t.keepRunning = false;
        thread = t.thread;
        t.thread = 0;
    }
    if (thread) {
        t.wake->Set();
        ExeJoinThread(thread, timeoutMs);
    }
    {
        std::lock_guard<std::mutex> guard(t.lock);
        ExeDelete(t.wake);
        t.wake = nullptr;
        TimerFreeDeleted();
        // A scheduled timer that nobody deleted would still be queued here, so owners must delete
        // theirs before the teardown.
        ASSERTMSG(!t.timerProcs.Head(), "!s_timerProcs.Root()");
    }
    ExeCheckIdleProcsGone();
}

void ExeTimerSetClockForTest(uint32_t (*now)()) {
    Timers().now.store(now, std::memory_order_release);
}

void ExeTimerWakeForTest() {
    TimerState& t = Timers();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.wake)
        t.wake->Set();
}
