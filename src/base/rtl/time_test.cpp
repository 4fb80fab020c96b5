#include "base/rtl/time.h"

#include "base/rtl/osprocs_test_util.h"
#include "base/rtl/prop.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// 2001-01-01 00:00 UTC as a 100-ns count since 1601.
constexpr uint64_t FILETIME_2001 = 126227808000000000ull;

uint32_t s_timeFakeMs;
uint64_t s_fakeFileTime;

// Every test runs on injected system clocks and gives the clock mode back as the OS mode.
class TimeTest : public testing::Test {
  protected:
    void SetUp() override {
        s_timeFakeMs = 0xFFFFFF00;
        s_fakeFileTime = FILETIME_2001 + 30 * 600000000ull;
        BaseOsTestChange(&BaseOsProcs::ms, [] { return s_timeFakeMs; });
        BaseOsTestChange(&BaseOsProcs::fileTime, [] { return s_fakeFileTime; });
    }
    void TearDown() override {
        PropContextSet(nullptr);
        if (m_context)
            PropContextDestroy(m_context);
        TimeUseOsClock();
        BaseOsTestRestore();
    }
    void InstallContext() {
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    PropContext* m_context = nullptr;
};

} // namespace

TEST(TimeConvertTest, UnixAndFileTime) {
    struct Case {
        uint64_t unix;
        uint64_t fileTime;
    } cases[] = {
        {0, 116444736000000000ull},
        {978307200, FILETIME_2001},
        {1700000000, 133444736000000000ull},
        {4102444800, 157469184000000000ull}, // 2100-01-01
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeUnixToFileTime(c.unix), c.fileTime) << c.unix;
        EXPECT_EQ(TimeFileTimeToUnix(c.fileTime), c.unix) << c.unix;
        // Sub-second parts are truncated.
        EXPECT_EQ(TimeFileTimeToUnix(c.fileTime + 9999999), c.unix) << c.unix;
    }
}

TEST(TimeConvertTest, SplitUnits) {
    struct Case {
        uint32_t seconds;
        uint32_t unit;
        uint32_t count;
    } cases[] = {
        {0, TIME_UNIT_SECONDS, 0},      {59, TIME_UNIT_SECONDS, 59},
        {60, TIME_UNIT_MINUTES, 1},     {3599, TIME_UNIT_MINUTES, 59},
        {3600, TIME_UNIT_HOURS, 1},     {86399, TIME_UNIT_HOURS, 23},
        {86400, TIME_UNIT_DAYS, 1},     {604799, TIME_UNIT_DAYS, 6},
        {604800, TIME_UNIT_WEEKS, 1},   {2629743, TIME_UNIT_WEEKS, 4},
        {2629744, TIME_UNIT_MONTHS, 1}, {31556925, TIME_UNIT_MONTHS, 11},
        {31556926, TIME_UNIT_YEARS, 1}, {0xFFFFFFFF, TIME_UNIT_YEARS, 136},
    };
    for (const Case& c : cases) {
        TimeUnitCount out{99, 99};
        TimeSplitUnits(c.seconds, &out);
        EXPECT_EQ(out.unit, c.unit) << c.seconds;
        EXPECT_EQ(out.count, c.count) << c.seconds;
    }
}

TEST_F(TimeTest, OsModeReadsTheSystemClocksEvenInsideAContext) {
    InstallContext();
    TimeContextSet(FILETIME_2001, 1000);
    TimeUseOsClock();
    EXPECT_EQ(TimeGetClockMs(), 0xFFFFFF00u);
    EXPECT_EQ(TimeGetClockFileTime(), s_fakeFileTime);
    EXPECT_EQ(TimeGetUnix(), 978307200u + 30 * 60);
    EXPECT_EQ(TimeGetMinutes(), 30u);
    s_timeFakeMs += 0x200; // the millisecond clock wraps
    EXPECT_EQ(TimeGetOsMs(), 0x100u);
}

TEST_F(TimeTest, ContextModeRunsOnTheContextsClock) {
    InstallContext();
    TimeUseContextClock();
    TimeContextSet(FILETIME_2001, 1000);
    EXPECT_EQ(TimeGetClockMs(), 1000u);
    EXPECT_EQ(TimeGetClockFileTime(), FILETIME_2001);
    EXPECT_EQ(TimeGetMinutes(), 0u);
    EXPECT_EQ(TimeGetUnix(), 978307200u);

    EXPECT_EQ(TimeContextAdvance(59999), 60999u);
    EXPECT_EQ(TimeGetClockFileTime(), FILETIME_2001 + 599990000);
    EXPECT_EQ(TimeGetMinutes(), 0u);
    EXPECT_EQ(TimeContextAdvance(1), 61000u);
    EXPECT_EQ(TimeGetMinutes(), 1u);
    // The system's clock is still there for whoever asks for it.
    EXPECT_EQ(TimeGetOsMs(), 0xFFFFFF00u);

    // The context's millisecond counter wraps like the system's.
    EXPECT_EQ(TimeContextAdvance(0xFFFFFFFF), 60999u);
}

TEST_F(TimeTest, ContextModeWithoutATimeContextReadsTheSystem) {
    TimeUseContextClock();
    // No context: the default context has no clock.
    EXPECT_EQ(TimeGetClockMs(), 0xFFFFFF00u);
    EXPECT_EQ(TimeGetClockFileTime(), s_fakeFileTime);
    m_context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    PropContextSet(m_context);
    EXPECT_EQ(TimeGetClockMs(), 0xFFFFFF00u);
}

TEST_F(TimeTest, DefaultClocksFollowTheSystem) {
    BaseOsTestRestore();
    // The precise real-time clock: time() reads a coarse one that can lag it across a second.
    const auto realSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return uint64_t(now.tv_sec);
    };
    const uint64_t before = realSeconds();
    const uint64_t unix = TimeGetUnix();
    const uint64_t after = realSeconds();
    EXPECT_LE(before, unix);
    EXPECT_LE(unix, after);

    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint32_t reference = uint32_t(uint64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
    const uint32_t ms = TimeGetOsMs();
    // Compared by signed difference, as every user of the clock must.
    EXPECT_GE(int32_t(ms - reference), 0);
    EXPECT_LT(int32_t(ms - reference), 1000);
}

TEST_F(TimeTest, ClockMisuseIsFatal) {
    InstallContext();
    EXPECT_EXIT(TimeContextSet(0, 5), testing::ExitedWithCode(1), "realTime");
    EXPECT_EXIT(TimeContextAdvance(5), testing::ExitedWithCode(1), "context->realTime");
    EXPECT_EXIT(
        {
            TimeUseContextClock();
            TimeGetClockMs();
        },
        testing::ExitedWithCode(1), "context->realTime");
    TimeContextSet(FILETIME_2001, 0);
    EXPECT_EXIT(TimeContextSet(FILETIME_2001, 0), testing::ExitedWithCode(1), "!context->realTime");
}
