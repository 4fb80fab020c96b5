// Timed procedures of the OS layer. One thread, "ExeTimer", started by the first timer,
// calls due timers in the order of their due times on the 32-bit millisecond clock (compared
// by signed difference, so due times may wrap); each runs with the property context it was
// created with, and its answer says when it wants to be called again.
#pragma once

#include <cstdint>

struct ExeTimer;
struct PropContext;

// Answers -1 to stay unscheduled until ExeTimerSet, 0 or more to be called again after that
// many ms, any other negative value: warned about once per timer, then 120,000 ms.
using ExeTimerProc = int32_t (*)(uintptr_t param);

constexpr int32_t EXE_TIMER_UNSCHEDULED = -1;
constexpr int32_t EXE_TIMER_NEGATIVE_SLEEP_MS = 120000;

enum : uint32_t {
    // ExeTimerSet: only ever bring the due time forward; a delay of -1 changes nothing.
    EXE_TIMER_SET_EARLIER_ONLY = 0x1,
    // ExeTimerDelete: return only when the procedure is not running and never will again.
    // A procedure deleting its own timer must not pass it.
    EXE_TIMER_DELETE_WAIT = 0x1,
};

// Due after `delayMs` (0 or negative: at once; -1: not scheduled until ExeTimerSet). *out is
// stored before the timer can run.
void ExeTimerCreate(ExeTimer** out, ExeTimerProc proc, int32_t delayMs, uintptr_t param,
                    PropContext* context);
// Re-arms a timer: -1 unschedules it, below -1 means 120,000 ms after one warning.
void ExeTimerSet(ExeTimer* timer, int32_t delayMs, uint32_t flags);
// Hands the timer to the thread for freeing; it is never called after the thread's next pass.
void ExeTimerDelete(ExeTimer* timer, uint32_t flags);

// Tests: the clock the timers read (null: TimeGetMs), and a wake of the thread so that it
// looks at that clock again.
void ExeTimerSetClockForTest(uint32_t (*now)());
void ExeTimerWakeForTest();
