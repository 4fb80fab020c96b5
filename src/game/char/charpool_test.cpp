/*
 * Checks the pool arithmetic with small hand-computed numbers: extrapolation and its bounds, which
 * calls move the time stamp, and how a new maximum or an added amount is clamped. The clock is
 * passed in as a plain argument, so the results don't depend on real time.
 */
#include "game/char/charpool.h"

#include <gtest/gtest.h>

namespace {

// Writes the fields directly, without the setters' clamping or restamping, so a case can start
// from any state, such as a negative value.
CharPool MakePool(float value, float max, float rate, uint32_t time) {
    CharPool pool;
    CharPoolInit(&pool);
    pool.value = value;
    pool.max = max;
    pool.rate = rate;
    pool.time = time;
    return pool;
}

struct ExtrapolationCase {
    float value, max, rate;
    uint32_t time, now;
    float expected;
};

// Elapsed time is an unsigned 32-bit difference. In the wrapping row, 156 - 0xFFFFFF00 is 412 ms,
// so rate 10 adds 4.12 to 50. From 1000 back to 500 it is 2^32 - 500 ms, enough to reach either
// bound.
TEST(CharPoolTest, ExtrapolatesBetweenBounds) {
    const ExtrapolationCase cases[] = {
        {50, 100, 10, 0, 2500, 75},             // linear growth
        {50, 100, 10, 0, 10000, 100},           // capped at the maximum
        {5, 100, -10, 0, 1000, 0},              // drains to exactly 0, not -5
        {-3, 100, -10, 0, 1000, -3},            // a negative pool never sinks further
        {0, 100, -10, 0, 1000, 0},              // nor does an empty one
        {50, 100, 10, 1000, 500, 100},          // an earlier clock is a huge elapsed time
        {50, 100, -10, 1000, 500, 0},           // ... reaching the lower bound when draining
        {50, 100, 10, 0xFFFFFF00u, 156, 54.12f} // the clock wraps: 412 ms elapsed
    };
    for (const ExtrapolationCase& c : cases) {
        const CharPool pool = MakePool(c.value, c.max, c.rate, c.time);
        EXPECT_FLOAT_EQ(CharPoolGetValue(&pool, c.now), c.expected)
            << c.value << " " << c.rate << " " << c.time << " " << c.now;
    }
}

TEST(CharPoolTest, UpdateStoresTheExtrapolatedValue) {
    CharPool pool = MakePool(50, 100, 10, 0);
    EXPECT_FLOAT_EQ(CharPoolUpdate(&pool, 2500), 75);
    EXPECT_FLOAT_EQ(pool.value, 75);
    EXPECT_EQ(pool.time, 2500u);
}

TEST(CharPoolTest, SameRateChangesNothingAndKeepsTheTime) {
    CharPool pool = MakePool(50, 100, 10, 0);
    // An equal rate returns before the update, so the old value and stamp stay paired and a later
    // read still counts from time 0.
    EXPECT_FALSE(CharPoolSetRate(&pool, 2500, 10));
    EXPECT_EQ(pool.time, 0u);
    EXPECT_FLOAT_EQ(pool.value, 50);
    EXPECT_TRUE(CharPoolSetRate(&pool, 2500, -4));
    EXPECT_EQ(pool.time, 2500u);
    // The 2.5 s before the change count at the old rate: 50 + 10 * 2.5.
    EXPECT_FLOAT_EQ(pool.value, 75);
    EXPECT_FLOAT_EQ(pool.rate, -4);
}

TEST(CharPoolTest, MaxShiftMovesTheValue) {
    CharPool full = MakePool(100, 100, 0, 0);
    EXPECT_TRUE(CharPoolSetMax(&full, 0, 150, true));
    EXPECT_FLOAT_EQ(full.value, 150); // a full pool stays full

    CharPool low = MakePool(20, 150, 0, 0);
    EXPECT_TRUE(CharPoolSetMax(&low, 0, 100, true));
    EXPECT_FLOAT_EQ(low.value, -30); // no lower bound when the maximum drops

    CharPool noShift = MakePool(20, 150, 0, 0);
    EXPECT_TRUE(CharPoolSetMax(&noShift, 0, 100, false));
    EXPECT_FLOAT_EQ(noShift.value, 20);
    // The maximum is already 100, so the call returns early and the shift flag has no effect.
    EXPECT_FALSE(CharPoolSetMax(&noShift, 0, 100, true));
}

TEST(CharPoolTest, AddValueClampsAtMaxAndOptionallyBelow) {
    CharPool pool = MakePool(0, 100, 0, 0);
    // The base of 90 replaces the pool's stored 0; 90 + 20 = 110 is then cut to 100.
    EXPECT_FLOAT_EQ(CharPoolAddValue(&pool, 7, 90, 20, true), 100);
    EXPECT_EQ(pool.time, 7u);
    EXPECT_FLOAT_EQ(CharPoolAddValue(&pool, 7, 10, -30, true), 0);
    // A negative base becomes its own floor, so the loss neither lowers it nor lifts it to 0.
    EXPECT_FLOAT_EQ(CharPoolAddValue(&pool, 7, -5, -30, true), -5);
    EXPECT_FLOAT_EQ(CharPoolAddValue(&pool, 7, 10, -30, false), -20);
}

TEST(CharPoolTest, SetValueAndFractionRespectTheMaximum) {
    CharPool pool = MakePool(0, 80, 0, 0);
    CharPoolSetValue(&pool, 3, 120);
    EXPECT_FLOAT_EQ(pool.value, 80);
    CharPoolSetFraction(&pool, 4, 0.25f);
    EXPECT_FLOAT_EQ(pool.value, 20);
    EXPECT_EQ(pool.time, 4u);
}

} // namespace
