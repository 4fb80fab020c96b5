// The deadlock watchdog: a thread of its own that writes a report of every named thread when
// woken, and the shutdown check that every named thread has ended.
#pragma once

#include <cstdint>

enum : uint32_t {
    WATCHDOG_FLAG_KEYS = 0x1, // holding D, L, Alt, Shift and Ctrl triggers a report
};

// flags = (flags | set) & ~clear; a non-zero `set` starts the watchdog thread once.
void WatchdogSetFlags(uint32_t set, uint32_t clear);
uint32_t WatchdogGetFlags();

// Stops the watchdog thread (waiting at most `timeoutMs` for it), then waits up to 10 s for
// the named threads to end; threads still listed then are logged as "Deadlock on shutdown"
// and reported.
void WatchdogStop(uint32_t timeoutMs);

// Sets the watchdog's wake event: it writes a deadlock-check report and goes on.
void WatchdogRequestReport();
// Reports the watchdog thread has written so far, and a wait for a count of them.
uint32_t WatchdogReportCount();
bool WatchdogWaitReports(uint32_t count, uint32_t timeoutMs);

// The key state the watchdog reads (bit 15: down; null: the window system's) and how long it
// waits between looks at the keys (0: 5 s).
using WatchdogKeyStateProc = uint32_t (*)(uint32_t vk);
void WatchdogSetKeyStateForTest(WatchdogKeyStateProc proc, uint32_t waitMs);
