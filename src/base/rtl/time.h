// Time values. Game code reads time here rather than from the system so that each event
// context can run on a clock of its own (recording and playback need that). The system's
// clocks belong to the OS layer, which installs them at start-up.
#pragma once

#include <cstdint>

// A context's clock, held in PROP_SLOT_TIME.
struct TimeContext {
    uint64_t realTime; // 100-ns intervals since 1601-01-01 00:00 UTC; 0 until set
    uint32_t ms;       // the context's millisecond counter
};

// The slot procedures, registered by this module.
uintptr_t TimeContextCreate();
void TimeContextDestroy(uintptr_t context);

// Clock mode: the system's clocks until the event layer selects the contexts' clocks.
void TimeUseContextClock();
void TimeUseOsClock();

// Sets the current context's clock once; realTime must not be 0.
void TimeContextSet(uint64_t realTime, uint32_t ms);
// Adds to both clocks of the current context; returns the new millisecond clock.
uint32_t TimeContextAdvance(uint32_t ms);

// The context's clocks under the context clock mode, the system's otherwise.
uint32_t TimeGetClockMs();
uint64_t TimeGetClockFileTime();
uint64_t TimeGetUnix();    // seconds since 1970-01-01 00:00 UTC
uint32_t TimeGetMinutes(); // minutes since 2001-01-01 00:00 UTC
// The system's millisecond clock, whatever the mode.
uint32_t TimeGetOsMs();

constexpr uint64_t TIME_FILETIME_UNIX_EPOCH = 116444736000000000ull;
uint64_t TimeUnixToFileTime(uint64_t seconds);
uint64_t TimeFileTimeToUnix(uint64_t fileTime);

enum TimeUnit : uint32_t {
    TIME_UNIT_SECONDS = 0,
    TIME_UNIT_MINUTES = 1,
    TIME_UNIT_HOURS = 2,
    TIME_UNIT_DAYS = 3,
    TIME_UNIT_WEEKS = 4,
    TIME_UNIT_MONTHS = 5,
    TIME_UNIT_YEARS = 6,
    TIME_UNITS
};

struct TimeUnitCount {
    uint32_t unit;
    uint32_t count;
};

// The largest unit not longer than the duration, and the whole number of them.
void TimeSplitUnits(uint32_t seconds, TimeUnitCount* out);

// The OS layer's clocks are part of its record of base procedures (osprocs.h).
