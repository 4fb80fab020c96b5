/*
 * Runs one background thread that sleeps on a wake event with a timeout and writes a deadlock
 * report when the event is set, or when a timeout finds the key chord held while its flag is on.
 * Requests and report counts meet in s_watchdog under its lock, while flags, settings and the stop
 * signal are atomics the thread reads as it loops. Stopping uses the same wake event, then looks
 * for named threads that did not end.
 */
#include "os/watchdog.h"

#include "os/errdump/errdump.h"
#include "os/thread_local.h"
#include "os/winmsg.h"
#include "platform/window/window.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <pthread.h>

namespace {

constexpr uint32_t WATCHDOG_WAIT_MS = 5000;
// D, L, Alt, Shift and Ctrl held together ask for a report.
constexpr uint32_t WATCHDOG_CHORD[] = {'D', 'L', OS_VK_MENU, OS_VK_SHIFT, OS_VK_CONTROL};
constexpr uint32_t WATCHDOG_SHUTDOWN_WAIT_MS = 10000;

struct WatchdogState {
    std::mutex lock;
    std::condition_variable wake; // the auto-reset wake event
    // Guarded by lock and kept until a wait consumes it, so a request made while a report is being
    // written is not lost; several such requests merge into one report.
    bool wakeSet = false;
    std::condition_variable reported;
    uint32_t reports = 0;
    std::atomic<uint32_t> flags{0};
    std::atomic<uint32_t> started{0};
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> waitMs{WATCHDOG_WAIT_MS};
    // The window system's key table: it is kept under its own lock, so any thread may read it.
    std::atomic<WatchdogKeyStateProc> keyState{WndGetKeyState};
    pthread_t thread{};
};
WatchdogState s_watchdog;

bool ChordHeld() {
    const WatchdogKeyStateProc keyState = s_watchdog.keyState.load();
    for (uint32_t vk : WATCHDOG_CHORD)
        if (!(keyState(vk) & 0x8000))
            return false;
    return true;
}

// Waits for the wake event at most `ms`; true when the event ended the wait (and resets it).
bool WaitWake(uint32_t ms) {
    std::unique_lock<std::mutex> guard(s_watchdog.lock);
    const bool woken = s_watchdog.wake.wait_for(guard, std::chrono::milliseconds(ms),
                                                [] { return s_watchdog.wakeSet; });
    s_watchdog.wakeSet = false;
    return woken;
}

void* WatchdogThread(void*) {
    ErrThreadStart();
    for (;;) {
        const bool woken = WaitWake(s_watchdog.waitMs.load());
        // Checked before reporting, because WatchdogStop wakes the thread through the same event
        // and that wake must not write a report.
        if (s_watchdog.stop.load())
            break;
        if (woken || ((s_watchdog.flags.load() & WATCHDOG_FLAG_KEYS) && ChordHeld())) {
            ThreadListLock();
            ErrCheckDeadlock();
            ThreadListUnlock();
            // Counted after ErrCheckDeadlock returns, so a successful WatchdogWaitReports means
            // the counted reports are done.
            std::lock_guard<std::mutex> guard(s_watchdog.lock);
            ++s_watchdog.reports;
            s_watchdog.reported.notify_all();
        }
    }
    ErrThreadEnd();
    return nullptr;
}

} // namespace

void WatchdogSetFlags(uint32_t set, uint32_t clear) {
    uint32_t flags = s_watchdog.flags.load();
    // A failed exchange reloads flags, so a concurrent change is kept. A bit in both masks ends up
    // clear: set 1 with clear 1 gives 0.
    while (!s_watchdog.flags.compare_exchange_weak(flags, (flags | set) & ~clear)) {
    }
    // The exchange lets one caller through to start the thread; a call that only clears bits never
    // starts it.
    if (!set || s_watchdog.started.exchange(1) != 0)
        return;
    {
        std::lock_guard<std::mutex> guard(s_watchdog.lock);
        s_watchdog.wakeSet = false;
    }
    // Started directly, not through ThreadCreate: the watchdog is not one of the threads it
    // reports.
    const int error = pthread_create(&s_watchdog.thread, nullptr, WatchdogThread, nullptr);
    if (error != 0) {
        char text[64];
        snprintf(text, sizeof text, "_beginthreadex %#x", unsigned(error));
        ErrAssertFail(text, __FILE__, __LINE__);
    }
    pthread_setname_np(s_watchdog.thread, "Watchdog");
}

uint32_t WatchdogGetFlags() {
    return s_watchdog.flags.load();
}

void WatchdogRequestReport() {
    std::lock_guard<std::mutex> guard(s_watchdog.lock);
    s_watchdog.wakeSet = true;
    s_watchdog.wake.notify_one();
}

uint32_t WatchdogReportCount() {
    std::lock_guard<std::mutex> guard(s_watchdog.lock);
    return s_watchdog.reports;
}

void WatchdogSetKeyStateForTest(WatchdogKeyStateProc proc, uint32_t waitMs) {
    s_watchdog.keyState.store(proc ? proc : WndGetKeyState);
    s_watchdog.waitMs.store(waitMs ? waitMs : WATCHDOG_WAIT_MS);
}

bool WatchdogWaitReports(uint32_t count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(s_watchdog.lock);
    // The count is a running total that stopping does not reset, so callers add to an earlier
    // WatchdogReportCount.
    return s_watchdog.reported.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                        [count] { return s_watchdog.reports >= count; });
}

void WatchdogStop(uint32_t timeoutMs) {
    if (s_watchdog.started.load()) {
        // Stored before the wake, so the woken thread finds it set and leaves its loop without
        // waiting out the timeout.
        s_watchdog.stop.store(true);
        WatchdogRequestReport();
        ThreadJoinOrDetach(HThread(s_watchdog.thread), timeoutMs);
        s_watchdog.stop.store(false);
        s_watchdog.thread = pthread_t{};
        {
            std::lock_guard<std::mutex> guard(s_watchdog.lock);
            s_watchdog.wakeSet = false;
        }
        s_watchdog.started.store(0);
    }

    ThreadWaitNoneRunning(WATCHDOG_SHUTDOWN_WAIT_MS);

    // Held from the look at the list through the report, so both see the same threads.
    ThreadListLock();
    if (ThreadListFirst()) {
        LogMsg(LOG_ERROR, "Deadlock on shutdown");
        ErrCheckDeadlock();
    }
    ThreadListUnlock();
}
