// The program's clocks: the 32-bit millisecond count that every timer compares by signed
// difference, the wall clock as a 100-ns count since 1601, the high-resolution counter and
// ExeClock, a per-user millisecond clock smoothed by that counter.
#pragma once

#include <cstdint>

// Milliseconds on a 32-bit count that wraps; compare two readings only by their signed
// difference. The count starts within 65,536 ms below 0x80000000 or below 2^32, so every user
// meets the wrap early.
uint32_t TimeGetMs();

// The fixed offset added to the system's millisecond count, given that count's first reading.
uint32_t TimeComputeMsOffset(uint32_t firstCount);

// Signed difference a - b of two millisecond readings.
inline int32_t TimeMsDiff(uint32_t a, uint32_t b) {
    return int32_t(a - b);
}

// The current UTC time in 100-ns units since 1601-01-01.
uint64_t TimeGetFileTime();

// The high-resolution counter and its ticks per second.
uint64_t TimeGetCounter();
uint64_t TimeGetCounterFrequency();
uint32_t OsTimeCounterToMs(uint64_t count);
uint32_t OsTimeCounterToUs(uint64_t count);

// Where an ExeClock reads its two clocks; tests inject their own.
struct ExeClockSource {
    uint64_t (*counter)(void* context);
    uint32_t (*ms)(void* context);
    uint64_t frequency;
    void* context;
};

// One per user thread; not shared between threads.
struct ExeClock {
    uint64_t frequency;
    uint64_t baseCounter;
    uint32_t base;                // TimeGetMs value at baseCounter
    uint32_t last;                // last value returned
    const ExeClockSource* source; // null: the system's clocks
};

void ExeClockInit(ExeClock* clock);
void ExeClockInitWithSource(ExeClock* clock, const ExeClockSource* source);
// Milliseconds on the TimeGetMs scale, smoothed by the counter and never running backwards.
uint32_t ExeClockNow(ExeClock* clock);
