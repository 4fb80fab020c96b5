// Events in the manner of the system the program was written for: a manual-reset event stays
// set until it is reset, an auto-reset event lets exactly one wait through and resets itself.
// A thread may wait on one event or on either of two, each with a time-out.
#pragma once

#include "base/rtl/list.h"

#include <cstdint>

// A time-out that never runs out.
constexpr uint32_t OS_WAIT_INFINITE = 0xFFFFFFFF;
// OsEventWaitAny's answer when the time-out ran out.
constexpr int OS_WAIT_TIMEOUT = -1;

struct OsEventWaiter;

class COsEvent {
  public:
    explicit COsEvent(bool manualReset, bool initialState = false);
    ~COsEvent();
    COsEvent(const COsEvent&) = delete;
    COsEvent& operator=(const COsEvent&) = delete;

    void Set();
    void Reset();
    // True when the event let the caller through within `ms` (0: only a test).
    bool Wait(uint32_t ms);

  private:
    friend int OsEventWaitAny(COsEvent* first, COsEvent* second, uint32_t ms);
    // Under the events' lock: true when set, consuming an auto-reset event.
    bool TryTake();

    bool m_manualReset;
    bool m_set;
    CList<OsEventWaiter> m_waiters;
};

// Waits until either event lets the caller through: 0 for the first, 1 for the second (the
// first wins when both are set; an auto-reset event that was not chosen stays set), or
// OS_WAIT_TIMEOUT.
int OsEventWaitAny(COsEvent* first, COsEvent* second, uint32_t ms);
