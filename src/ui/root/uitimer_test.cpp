/*
 * Checks the UiTimer functions on a plain float that counts seconds and may be negative. The first
 * test sets a whole start value and feeds ticks one after another, so each expectation builds on
 * the ticks before it. The second compares the formatted output with text encoded directly from
 * the expected minutes and seconds.
 */
#include "ui/root/uitimer.h"

#include "text/coded.h"
#include "ui/root/ui_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using UiTimerTest = UiInteractiveTest;

TEST(UiTimer, AdvanceReportsWholeSecondChanges) {
    struct Case {
        int32_t start;
        std::vector<float> ticks;
        std::vector<int32_t> seconds;
        std::vector<bool> changed;
    };
    const Case cases[] = {
        {-3, {1, 1, 1}, {-2, -1, 0}, {true, true, true}},
        {-3, {1.5f, 1.5f}, {-2, 0}, {true, true}},
        {-3, {0.25f, 0.25f, 0.5f}, {-3, -3, -2}, {false, false, true}},
        {0, {0.5f, 0.5f, -2.0f}, {0, 1, -1}, {false, true, true}},
        // Past the range of the engine's fast floor: a clock left running for weeks.
        {4000000, {1, 0.5f}, {4000001, 4000001}, {true, false}},
    };
    for (const Case& c : cases) {
        float timer = 99;
        // The 99 put in before has to be overwritten here, so a start of 0 is tested as well.
        UiTimerSetSeconds(&timer, c.start);
        EXPECT_EQ(UiTimerGetSeconds(&timer), c.start);
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            // Starts as the opposite of the expected answer, so a call that leaves the flag
            // unwritten fails for true and false alike.
            bool changed = !c.changed[i];
            UiTimerAdvance(&timer, c.ticks[i], &changed);
            EXPECT_EQ(UiTimerGetSeconds(&timer), c.seconds[i]) << c.start << " tick " << i;
            EXPECT_EQ(changed, c.changed[i]) << c.start << " tick " << i;
        }
    }
}

TEST_F(UiTimerTest, FormatShowsMinutesAndSecondsOfTheMagnitude) {
    struct Case {
        float value;
        const char16_t *minutes, *seconds;
    };
    // Seconds are rounded down before the sign is dropped: -1.5 becomes -2 and shows 02, and -59.5
    // becomes -60 and shows 01 and 00. The last two rows agree because the magnitude stops at
    // 2147483648, which is 35791394 minutes and 8 seconds.
    const Case cases[] = {
        {125, u"02", u"05"},
        {-3, u"00", u"03"},
        {-1.5f, u"00", u"02"},
        {0, u"00", u"00"},
        {-0.25f, u"00", u"01"},
        {3600, u"60", u"00"},
        {-59.5f, u"01", u"00"},
        {-3.0e6f, u"50000", u"00"},
        {-2147483648.0f, u"35791394", u"08"},
        {-1.0e12f, u"35791394", u"08"},
    };
    for (const Case& c : cases) {
        CArray<char16_t> got, want;
        UiTimerFormat(&c.value, &got);
        TextBufferEncode(&want, 1130, TEXT_PARAM_LITERAL1, c.minutes, TEXT_PARAM_LITERAL1 + 1,
                         c.seconds, 0);
        EXPECT_EQ(std::u16string(got.Ptr()), std::u16string(want.Ptr())) << c.value;
    }
}

} // namespace
