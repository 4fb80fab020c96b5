#include "os/clock.h"
#include "os/osinit.h"
#include "base/rtl/time.h"

#include <gtest/gtest.h>

#include <ctime>

TEST(ClockTest, MsOffsetPutsTheFirstReadingJustBelowAWrap) {
    struct Case {
        uint32_t first;
        uint32_t offset;
    } cases[] = {
        {0x00000000, 0xFFFF0001}, // reads 0xFFFF0001
        {0x00000080, 0x7FFF0001}, // bit 7 set: below 0x80000000
        {0x12345678, 0xEDCB0001}, // reads 0xFFFF5679
        {0xFFFFFFFF, 0x80000001}, // reads 0x80000000, the upper end
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeComputeMsOffset(c.first), c.offset) << std::hex << c.first;
    for (uint32_t t = 1; t < 0xF0000000u; t += 0x00F12345u) {
        const uint32_t first = t + TimeComputeMsOffset(t);
        const bool low = first >= 0x7FFF0000u && first <= 0x80000000u;
        const bool high = first >= 0xFFFF0000u;
        EXPECT_TRUE(low || high) << std::hex << t << " reads " << first;
    }
}

TEST(ClockTest, MsClockFollowsTheMonotonicClock) {
    timespec a{}, b{};
    clock_gettime(CLOCK_MONOTONIC, &a);
    const uint32_t ms = TimeGetMs();
    clock_gettime(CLOCK_MONOTONIC, &b);
    const uint32_t ms2 = TimeGetMs();
    EXPECT_GE(TimeMsDiff(ms2, ms), 0);
    // The distance to the wrap is fixed by the offset, not by when the reading is taken.
    const uint32_t raw = uint32_t(uint64_t(a.tv_sec) * 1000 + uint64_t(a.tv_nsec) / 1000000);
    const uint32_t offset = ms - raw;
    EXPECT_LE(offset - (ms2 - uint32_t(uint64_t(b.tv_sec) * 1000 + uint64_t(b.tv_nsec) / 1000000)),
              1u);
    EXPECT_EQ(TimeMsDiff(0x00000010u, 0xFFFFFFF0u), 0x20);
    EXPECT_EQ(TimeMsDiff(0xFFFFFFF0u, 0x00000010u), -0x20);
}

TEST(ClockTest, FileTimeCountsHundredNanosecondsSince1601) {
    // The same clock as the file time: time() reads a coarse copy that can lag it by a tick.
    const auto seconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return uint64_t(ts.tv_sec);
    };
    const uint64_t before = seconds();
    const uint64_t ft = TimeGetFileTime();
    const uint64_t after = seconds();
    const uint64_t epoch = 116444736000000000ull;
    EXPECT_GE(ft, before * 10000000 + epoch);
    EXPECT_LT(ft, (after + 1) * 10000000 + epoch);
}

TEST(ClockTest, CounterConversions) {
    EXPECT_EQ(TimeGetCounterFrequency(), 1000000000u);
    EXPECT_EQ(OsTimeCounterToMs(2500000000ull), 2500u);
    EXPECT_EQ(OsTimeCounterToUs(1234567ull), 1234u);
    const uint64_t a = TimeGetCounter();
    EXPECT_GE(TimeGetCounter(), a);
}

namespace {

struct FakeClocks {
    uint64_t counter; // ticks of 1 kHz * 1000 = 1 MHz
    uint32_t ms;
};

uint64_t FakeCounter(void* c) {
    return static_cast<FakeClocks*>(c)->counter;
}
uint32_t FakeMs(void* c) {
    return static_cast<FakeClocks*>(c)->ms;
}

} // namespace

TEST(ClockTest, ExeClockSmoothsFollowsJumpsAndNeverRunsBackwards) {
    FakeClocks fake{5000000, 0xFFFFFF00u}; // starts just below the wrap
    const ExeClockSource source{
        .counter = FakeCounter,
        .ms = FakeMs,
        .frequency = 1000000,
        .context = &fake,
    };
    ExeClock clock{};
    ExeClockInitWithSource(&clock, &source);
    EXPECT_EQ(clock.base, 0xFFFFFF00u);

    // In step: the counter's estimate, across the wrap, even when the ms count lags by 90.
    fake.counter += 500000;
    fake.ms += 410;
    EXPECT_EQ(ExeClockNow(&clock), 0xFFFFFF00u + 500);

    // Past one second in step: the base moves forward by exactly one second.
    fake.counter += 700000;
    fake.ms += 700;
    EXPECT_EQ(ExeClockNow(&clock), 0xFFFFFF00u + 1200);
    EXPECT_EQ(clock.base, 0xFFFFFF00u + 1000);
    EXPECT_EQ(clock.baseCounter, 5000000u + 1000000u);

    // The counter jumps 150 ms ahead of the ms count: follow the ms count.
    fake.counter += 250000;
    fake.ms += 100;
    const uint32_t now = fake.ms;
    EXPECT_EQ(ExeClockNow(&clock), now);
    EXPECT_EQ(clock.last, now);

    // The ms count falls back 500 ms: stay at the last value.
    fake.ms -= 500;
    fake.counter += 1000;
    EXPECT_EQ(ExeClockNow(&clock), now);
    EXPECT_EQ(clock.base, now);
}

TEST(ClockTest, BaseTimeModuleReadsTheOsClocksOnceInstalled) {
    OsInstallBaseProcs();
    const uint32_t os = TimeGetMs();
    const uint32_t base = TimeGetOsMs();
    EXPECT_LT(TimeMsDiff(base, os), 1000);
    EXPECT_GE(TimeMsDiff(base, os), 0);
    const uint64_t fileTime = TimeGetFileTime();
    const uint64_t viaBase = TimeGetClockFileTime();
    EXPECT_LT(viaBase - fileTime, uint64_t(10'000'000));
}
