/*
 * Turns the system's monotonic and real-time clocks into a wrapping millisecond count, a file time
 * and a nanosecond counter, and builds a smoothed clock on the first and last of these. The
 * millisecond count is monotonic time plus one offset that the whole process shares. A smoothed
 * clock must be initialised before it is read; each reading extends its base by the counter and
 * checks that estimate against the millisecond count.
 */
#include "os/clock.h"

#include "base/rtl/err.h"

#include <atomic>
#include <ctime>

namespace {

constexpr uint64_t CLOCK_COUNTER_FREQUENCY = 1000000000; // nanoseconds
constexpr uint64_t CLOCK_FILETIME_UNIX_EPOCH = 116444736000000000ull;

// The system's millisecond count: milliseconds of the monotonic clock, taken as 32 bits.
uint32_t ClockSystemMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

uint32_t ClockMsOffset() {
    // The static local is computed once, on whichever call comes first, and then stays fixed. A
    // changing offset would make the millisecond count jump.
    static const uint32_t s_offset = TimeComputeMsOffset(ClockSystemMs());
    return s_offset;
}

// Fix the offset while the program starts, before any thread reads the clock.
const uint32_t s_offsetAtStart = ClockMsOffset();

uint64_t ClockSystemCounter(void*) {
    return TimeGetCounter();
}

uint32_t ClockSystemTimeMs(void*) {
    return TimeGetMs();
}

const ExeClockSource s_systemSource = {
    .counter = ClockSystemCounter,
    .ms = ClockSystemTimeMs,
    .frequency = CLOCK_COUNTER_FREQUENCY,
    .context = nullptr,
};

} // namespace

uint32_t TimeComputeMsOffset(uint32_t t) {
    // Bit 7 of t chooses which wrap comes next, and the low 16 bits of t are kept in the target.
    // For t = 0x80 the target is 0x7FFF0080, less t is 0x7FFF0000, and the final 1 makes the
    // offset 0x7FFF0001. That last bit also means the offset is never 0.
    return ((((~(t << 24)) & 0xFFFF0000u) | (t & 0xFFFFu) | 0x7FFF0000u) - t) | 1u;
}

uint32_t TimeGetMs() {
    (void)s_offsetAtStart;
    return ClockSystemMs() + ClockMsOffset();
}

uint64_t TimeGetFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 10000000 + uint64_t(ts.tv_nsec) / 100 + CLOCK_FILETIME_UNIX_EPOCH;
}

uint64_t TimeGetCounter() {
    timespec ts{};
    const int result = clock_gettime(CLOCK_MONOTONIC, &ts);
    ASSERTMSG(result == 0, "result");
    return uint64_t(ts.tv_sec) * CLOCK_COUNTER_FREQUENCY + uint64_t(ts.tv_nsec);
}

uint64_t TimeGetCounterFrequency() {
    return CLOCK_COUNTER_FREQUENCY;
}

uint32_t OsTimeCounterToMs(uint64_t count) {
    return uint32_t(count * 1000 / CLOCK_COUNTER_FREQUENCY);
}

uint32_t OsTimeCounterToUs(uint64_t count) {
    return uint32_t(count * 1000000 / CLOCK_COUNTER_FREQUENCY);
}

void ExeClockInit(ExeClock* clock) {
    ExeClockInitWithSource(clock, &s_systemSource);
}

void ExeClockInitWithSource(ExeClock* clock, const ExeClockSource* source) {
    ASSERT(clock);
    ASSERT(source);
    ASSERTMSG(source->frequency != 0, "result");
    clock->source = source;
    clock->frequency = source->frequency;
    clock->baseCounter = source->counter(source->context);
    clock->base = clock->last = source->ms(source->context);
}

uint32_t ExeClockNow(ExeClock* clock) {
    ASSERT(clock && clock->source);
    const ExeClockSource* src = clock->source;
    const uint64_t counter = src->counter(src->context);
    const uint32_t now = src->ms(src->context);

    const uint32_t elapsed = uint32_t((counter - clock->baseCounter) * 1000 / clock->frequency);
    const uint32_t estimate = clock->base + elapsed;
    const int32_t drift = TimeMsDiff(estimate, now);
    if (drift >= -100 && drift <= 100) {
        clock->last = estimate;
        // Keep the counter span short so the multiplication above cannot overflow.
        if (elapsed > 1000 && TimeMsDiff(now, clock->base) > 1000) {
            // Both bases advance by the same second, so estimates are unchanged: base + 1200
            // becomes (base + 1000) + 200.
            clock->base += 1000;
            clock->baseCounter += clock->frequency;
        }
        return estimate;
    }

    // Out of step: follow the millisecond count, but never run backwards.
    uint32_t result = now;
    // The unsigned distance is small when last is at or ahead of now, even across the wrap. With
    // last 1200 and now 700 it is 500, so 1200 is held; with last 700 and now 1200 it wraps to a
    // huge value and now is used.
    if (uint32_t(clock->last - now) < 0x7FFFFFFFu)
        result = clock->last;
    clock->baseCounter = counter;
    clock->base = clock->last = result;
    return result;
}
