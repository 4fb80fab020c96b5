#include "os/osevent.h"

#include "base/rtl/err.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// One waiting thread's entry in one event's waiter list.
struct OsEventWaiter {
    CLink link;
    std::condition_variable* wake;
};

namespace {

// One lock for every event, so that a wait on two events checks both at one instant. Events
// are few and their critical sections are a handful of instructions.
constinit std::mutex s_eventLock;

} // namespace

COsEvent::COsEvent(bool manualReset, bool initialState)
    : m_manualReset(manualReset), m_set(initialState), m_waiters(LINK_OFFSET(OsEventWaiter, link)) {
}

COsEvent::~COsEvent() {
    std::lock_guard<std::mutex> guard(s_eventLock);
    ASSERTMSG(!m_waiters.Head(), "destroying an event that a thread waits on");
}

void COsEvent::Set() {
    std::lock_guard<std::mutex> guard(s_eventLock);
    m_set = true;
    // Every waiter looks: one that waits on two events may take the other one instead, and
    // the event stays set for the next.
    for (OsEventWaiter* w = m_waiters.Head(); w; w = m_waiters.Next(w))
        w->wake->notify_one();
}

void COsEvent::Reset() {
    std::lock_guard<std::mutex> guard(s_eventLock);
    m_set = false;
}

bool COsEvent::TryTake() {
    if (!m_set)
        return false;
    if (!m_manualReset)
        m_set = false;
    return true;
}

bool COsEvent::Wait(uint32_t ms) {
    return OsEventWaitAny(this, nullptr, ms) == 0;
}

int OsEventWaitAny(COsEvent* first, COsEvent* second, uint32_t ms) {
    ASSERT(first);
    // A test (0) only looks, once a loop of the workers: no clock, no waiter.
    if (ms == 0) {
        std::lock_guard<std::mutex> guard(s_eventLock);
        if (first->TryTake())
            return 0;
        return second && second->TryTake() ? 1 : OS_WAIT_TIMEOUT;
    }
    const auto deadline = ms == OS_WAIT_INFINITE
                              ? std::chrono::steady_clock::time_point{}
                              : std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::condition_variable wake;
    OsEventWaiter waiters[2] = {{{}, &wake}, {{}, &wake}};
    COsEvent* events[2] = {first, second};

    std::unique_lock<std::mutex> guard(s_eventLock);
    int result = OS_WAIT_TIMEOUT;
    for (;;) {
        if (first->TryTake()) {
            result = 0;
            break;
        }
        if (second && second->TryTake()) {
            result = 1;
            break;
        }
        if (!waiters[0].link.IsLinked()) {
            for (int i = 0; i < 2; ++i)
                if (events[i])
                    events[i]->m_waiters.LinkTail(&waiters[i]);
        }
        if (ms == OS_WAIT_INFINITE)
            wake.wait(guard);
        else if (wake.wait_until(guard, deadline) == std::cv_status::timeout) {
            // One last look: a set that raced the time-out still counts.
            if (first->TryTake())
                result = 0;
            else if (second && second->TryTake())
                result = 1;
            break;
        }
    }
    waiters[0].link.Unlink();
    waiters[1].link.Unlink();
    return result;
}
