// The deadlock watchdog: a thread of its own that writes a report of every named thread when
// woken, and the shutdown check that every named thread has ended.
#pragma once

#include <cstdint>

enum : uint32_t {
    WATCHDOG_FLAG_KEYS = 0x1, // the key chord may trigger a report (no window here: unused)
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
