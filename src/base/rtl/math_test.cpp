/*
 * Pins the numeric helpers in three ways: tables of known answers, exact bit patterns where other
 * code depends on them, and sweeps against an independent calculation. The sweeps take the
 * standard library, integer arithmetic or a second formula as their oracle and cover the range in
 * steps, so a failure prints the input that broke. Plain equality is used where the inputs and
 * results are exact in binary, and a tolerance where rounding is expected. Broken preconditions
 * are run in a child process, which must exit with code 1 and print the failed expression.
 */
#include "base/rtl/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Comparing bits tells apart values that == would not, such as 0 and -0, and shows a difference in
// the last place. The copy through memcpy is the defined way to reinterpret a float.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The inverse of Bits, used to place an input exactly at the edge of a table interval.
float FromBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Each ordered comparison with NaN is false, so it fails the first range assertion it meets and
// makes MathMin and MathMax fall through to their second argument.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Conversions -------------------------------------------------------------------------------

struct SignedCase {
    // Expected results for one input. Ties in `round` go to the even neighbour, so 2.5 gives 2 but
    // 3.5 gives 4.
    float val;
    int32_t round, floor, ceil;
};

TEST(MathTest, SignedConversionsKnownAnswers) {
    // Traced for 2.5: adding 14680064 gives 14680066.5, and floats of that size are 1 apart, so it
    // becomes the even 14680066. Its low 22 bits are 0x200002, and taking off 0x200000 leaves 2.
    // Ceil then sees 2.5 > 2 and adds 1. The entries at 2097151 and -2097151 are the ends of the
    // asserted range, and 1e-30 shows that ceil compares the original value, not the rounded one.
    const SignedCase cases[] = {
        {0.0f, 0, 0, 0},
        {-0.0f, 0, 0, 0},
        {2.5f, 2, 2, 3},
        {3.5f, 4, 3, 4},
        {-2.5f, -2, -3, -2},
        {-0.5f, 0, -1, 0},
        {0.25f, 0, 0, 1},
        {-0.25f, 0, -1, 0},
        {1.75f, 2, 1, 2},
        {-7.0f, -7, -7, -7},
        {2097151.0f, 2097151, 2097151, 2097151},
        {-2097151.0f, -2097151, -2097151, -2097151},
        {2097150.5f, 2097150, 2097150, 2097151},
        {-2097150.5f, -2097150, -2097151, -2097150},
        {1e-30f, 0, 0, 1},
    };
    for (const SignedCase& c : cases) {
        SCOPED_TRACE(c.val);
        EXPECT_EQ(MathRoundToInt(c.val), c.round);
        EXPECT_EQ(MathFloorToInt(c.val), c.floor);
        EXPECT_EQ(MathCeilToInt(c.val), c.ceil);
        // The float forms pass through an integer, so they cannot return -0; == accepts either
        // zero here.
        EXPECT_EQ(MathRound(c.val), float(c.round));
        EXPECT_EQ(MathFloor(c.val), float(c.floor));
        EXPECT_EQ(MathCeil(c.val), float(c.ceil));
    }
}

struct UnsignedCase {
    float val;
    uint32_t round, floor, ceil;
};

TEST(MathTest, UnsignedConversionsKnownAnswers) {
    // The bias leaves 22 bits for the result, so the largest value is 4194303. For 4194302.5 the
    // sum 16777214.5 is a tie and goes to the even 16777214, whose low 22 bits are 4194302; ceil
    // then adds 1.
    const UnsignedCase cases[] = {
        {0.0f, 0, 0, 0},
        {0.5f, 0, 0, 1},
        {1.5f, 2, 1, 2},
        {2.5f, 2, 2, 3},
        {0.75f, 1, 0, 1},
        {4194303.0f, 4194303, 4194303, 4194303},
        {4194302.5f, 4194302, 4194302, 4194303},
        {3000000.25f, 3000000, 3000000, 3000001},
    };
    for (const UnsignedCase& c : cases) {
        SCOPED_TRACE(c.val);
        EXPECT_EQ(MathRoundToUnsigned(c.val), c.round);
        EXPECT_EQ(MathFloorToUnsigned(c.val), c.floor);
        EXPECT_EQ(MathCeilToUnsigned(c.val), c.ceil);
    }
    // The rounding forms accept down to -0.5, which rounds to even: 0.
    EXPECT_EQ(MathRoundToUnsigned(-0.5f), 0u);
    // The rounded value is 0 and -0.5 > 0 is false, so ceil adds nothing. Floor has no such case,
    // because its answer would be -1 and it asserts val >= 0.
    EXPECT_EQ(MathCeilToUnsigned(-0.5f), 0u);
    EXPECT_EQ(MathCeilToUnsigned(-0.25f), 0u);
}

// The library's rounding functions are the oracle over the whole asserted range.
TEST(MathTest, ConversionsMatchTheLibraryOverTheirRanges) {
    // The offsets are multiples of 1/8, and 21 bits of integer with 3 of fraction fit a float's
    // 24, so each sum below is exact. The step of 97 is odd and gives even and odd k, which makes
    // ties go both up and down.
    const float offsets[] = {0.0f, 0.5f, -0.5f, 0.25f, 0.75f, 0.125f, -0.375f};
    for (int32_t k = -0x1FFFFF; k <= 0x1FFFFF; k += 97) {
        for (float off : offsets) {
            float v = float(k) + off;
            // At the ends of the range an offset can step outside it, and the conversions would
            // then assert and end the test program.
            if (v < -0x1FFFFF || v > 0x1FFFFF)
                continue;
            // nearbyint follows the current rounding mode, by default nearest with ties to even,
            // which is also the mode that governs the addition inside the conversions.
            ASSERT_EQ(MathRoundToInt(v), int32_t(std::nearbyint(v))) << v;
            ASSERT_EQ(MathFloorToInt(v), int32_t(std::floor(v))) << v;
            ASSERT_EQ(MathCeilToInt(v), int32_t(std::ceil(v))) << v;
            if (v >= 0 && v <= 0x3FFFFF) {
                ASSERT_EQ(MathRoundToUnsigned(v), uint32_t(std::nearbyint(v))) << v;
                ASSERT_EQ(MathFloorToUnsigned(v), uint32_t(std::floor(v))) << v;
                ASSERT_EQ(MathCeilToUnsigned(v), uint32_t(std::ceil(v))) << v;
            }
        }
    }
    // Covers the unsigned range above the signed limit, with ties only: the floor must be k, the
    // ceiling k + 1, and the rounded value whichever is even.
    for (uint32_t k = 0; k <= 0x3FFFFF; k += 89) {
        float v = float(k) + 0.5f;
        // The last k is 4194303 itself, 47127 steps of 89, and its half lies above the range.
        if (v > 0x3FFFFF)
            break;
        ASSERT_EQ(MathRoundToUnsigned(v), uint32_t(std::nearbyint(v))) << v;
        ASSERT_EQ(MathFloorToUnsigned(v), k) << v;
        ASSERT_EQ(MathCeilToUnsigned(v), k + 1) << v;
    }
    // Values closest to an integer from either side.
    for (int32_t k = -100000; k <= 100000; k += 7) {
        // The bias swallows so small a difference, so the rounded value is k itself. Only the
        // comparison with the original value brings floor down: just below 2 it rounds to 2, finds
        // the value smaller and returns 1.
        float below = std::nextafter(float(k), -1e9f);
        float above = std::nextafter(float(k), 1e9f);
        ASSERT_EQ(MathFloorToInt(below), k - 1) << below;
        ASSERT_EQ(MathCeilToInt(above), k + 1) << above;
        ASSERT_EQ(MathRoundToInt(below), k) << below;
    }
}

// The inputs lie just outside each limit, such as 2097152 against 2097151. The expected text names
// the limit that failed; NaN fails the lower one because that is tested first.
TEST(MathDeathTest, ConversionsAssertTheirRanges) {
    EXPECT_EXIT(MathRoundToInt(2097152.0f), testing::ExitedWithCode(1), "val <= 0x001FFFFF");
    EXPECT_EXIT(MathFloorToInt(-2097152.0f), testing::ExitedWithCode(1), "val >= -0x001FFFFF");
    EXPECT_EXIT(MathCeil(3e9f), testing::ExitedWithCode(1), "val <= 0x001FFFFF");
    EXPECT_EXIT(MathRoundToInt(NaN), testing::ExitedWithCode(1), "val >= -0x001FFFFF");
    EXPECT_EXIT(MathRoundToUnsigned(-0.75f), testing::ExitedWithCode(1), "val >= -0.5f");
    EXPECT_EXIT(MathCeilToUnsigned(4194304.0f), testing::ExitedWithCode(1), "val <= 0x003FFFFF");
    EXPECT_EXIT(MathFloorToUnsigned(-0.25f), testing::ExitedWithCode(1), "val >= 0");
    EXPECT_EXIT(MathFloorToUnsigned(4194303.5f), testing::ExitedWithCode(1), "val <= 0x003FFFFF");
}

// Table approximations ----------------------------------------------------------------------

TEST(MathTest, ApproximationsPinnedValues) {
    // The type of `fn` picks the value form from each overloaded name.
    struct Case {
        float (*fn)(float);
        float in;
        uint32_t out;
    };
    // For MathRecip(1) the index is 0 and the entry 0x7F8040; adding 0x7E800001 and taking off
    // 0x3F800000 gives 0x3F7F8041. For -2 the same entry less 0xC0000000 wraps to 0xBEFF8041,
    // which has the sign set. MathRecipSqrt gives 1 and 16 the same mantissa because both use
    // entry 128 and differ only in the exponent part.
    const Case cases[] = {
        {MathRecip, 1.0f, 0x3F7F8041},   // 0.998
        {MathRecip, -2.0f, 0xBEFF8041},  // -0.499
        {MathRecip, 1.999f, 0x3F002009}, // the last interval: T[255] + 0x3F000001
        {MathRecip, 0.0f, 0x7EFF8041},   // a large finite value
        {MathRecipSqrt, 0.5f, 0x3FB450FD}, {MathRecipSqrt, 0.99999994f, 0x3F800000},
        {MathRecipSqrt, 1.0f, 0x3F7F017F}, {MathRecipSqrt, 16.0f, 0x3E7F017F},
        {MathRecipSqrt, 0.0f, 0x5F3450FD}, // large and finite
        {MathSqrt, 0.5f, 0x3F35B99D},      {MathSqrt, 0.99999994f, 0x3F7FFFFF},
        {MathSqrt, 1.0f, 0x3F807FC0},      {MathSqrt, 4.0f, 0x40007FC0},
        {MathSqrt, 0.0f, 0x1FB5B99D}, // tiny, not zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Bits(c.fn(c.in)), c.out);
        // The in-place form must give the same bits, so the table's function pointer is matched to
        // its twin; the casts choose the value overload for the comparison.
        float v = c.in;
        if (c.fn == static_cast<float (*)(float)>(MathRecip))
            MathRecip(&v);
        else if (c.fn == static_cast<float (*)(float)>(MathRecipSqrt))
            MathRecipSqrt(&v);
        else
            MathSqrt(&v);
        EXPECT_EQ(Bits(v), c.out);
    }
}

// Every table entry, rebuilt from its definition: the reciprocal at the middle of each
// interval, and 1 / sqrt and sqrt at the largest float of each interval of [0.5, 2).
TEST(MathTest, ApproximationTablesFollowTheirDefinitions) {
    // Reads the tables through the public functions, with one input for each of the 256 entries,
    // so a single changed entry fails under its own index.
    for (uint32_t i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        // Round-to-nearest of (511 - 2i) 2^23 / (513 + 2i); no ties with an odd divisor.
        uint64_t num = uint64_t(511 - 2 * i) << 23, den = 513 + 2 * i;
        // Interval i of [1, 2) has its middle at (513 + 2i) / 512. The reciprocal 512 / (513 + 2i)
        // lies in [0.5, 1), where its mantissa fraction is (511 - 2i) / (513 + 2i). Adding half
        // the divisor before an integer division rounds to nearest: i = 0 gives 8355904, which is
        // 0x7F8040, and i = 255 gives 8200.
        uint32_t recip = uint32_t((2 * num + den) / (2 * den));
        EXPECT_EQ(Bits(MathRecip(FromBits(0x3F800000 | i << 15))), recip + 0x3F000001);

        // The last float before interval i + 1. For i = 127 this is 0.99999994, and for i = 255
        // the float just below 2.
        double x = FromBits(0x3F000000 + ((i + 1) << 16) - 1);
        // The entries are offsets from the bits of 0.5. For inputs in [0.5, 2) the exponent part
        // of both functions comes to 0x3F000000, so the same constant is added back in the
        // comparison.
        uint32_t rsq = Bits(float(1.0 / std::sqrt(x))) - 0x3F000000;
        uint32_t sq = Bits(float(std::sqrt(x))) - 0x3F000000;
        EXPECT_EQ(Bits(MathRecipSqrt(FromBits(0x3F000000 | i << 16))), rsq + 0x3F000000);
        EXPECT_EQ(Bits(MathSqrt(FromBits(0x3F000000 | i << 16))), sq + 0x3F000000);
    }
}

// Relative error against the exact functions over every exponent where the result is a
// normal float, sampled through the mantissa.
TEST(MathTest, ApproximationErrorIsBounded) {
    double worstRecip = 0, worstRsq = 0, worstSqrt = 0;
    // Runs from the smallest normal float up to infinity, not included. The step gives about 2046
    // samples per exponent and, not being a power of two, lands on different mantissas from one
    // exponent to the next.
    for (uint32_t bits = 0x00800000; bits < 0x7F800000; bits += 4099) {
        float x = FromBits(bits);
        uint32_t exponent = bits >> 23;
        // MathRecip turns exponent field e into 253 - e. Field 252 leaves 1, the smallest of a
        // normal float, while 253 would leave 0 and a result that has lost precision.
        if (exponent >= 2 && exponent <= 252) {
            double exact = 1.0 / double(x);
            double e = std::fabs((double(MathRecip(x)) - exact) / exact);
            worstRecip = std::max(worstRecip, e);
            // The result for -x should be near -exact, so the error is found by adding.
            double en = std::fabs((double(MathRecip(-x)) + exact) / exact);
            worstRecip = std::max(worstRecip, en);
        }
        // Square roots need no such limit on the exponent: they halve it, so a normal input gives
        // a normal result.
        double rsq = 1.0 / std::sqrt(double(x));
        worstRsq = std::max(worstRsq, std::fabs((double(MathRecipSqrt(x)) - rsq) / rsq));
        double sq = std::sqrt(double(x));
        worstSqrt = std::max(worstSqrt, std::fabs((double(MathSqrt(x)) - sq) / sq));
    }
    // The reciprocal comes close to its bound: at x = 1 it gives 512 / 513, an error of 0.00195.
    // The lower bounds that follow fail if the exact functions are put in place of the tables,
    // which would pass here but change the results that thresholds elsewhere are compared with.
    EXPECT_LT(worstRecip, 0.002);
    EXPECT_LT(worstRsq, 0.004);
    EXPECT_LT(worstSqrt, 0.004);
    // They are approximations, not the exact functions.
    EXPECT_GT(worstRecip, 0.001);
    EXPECT_GT(worstRsq, 0.003);
    EXPECT_GT(worstSqrt, 0.003);
}

// Bits --------------------------------------------------------------------------------------

TEST(MathTest, BitScansKnownAnswers) {
    // Zero has no set bit and is defined to give 0 in both scans; the compiler's builtins leave it
    // undefined, so the functions test for it first. For 12, binary 1100, the highest bit is 3 and
    // the lowest 2.
    const struct {
        uint32_t x;
        unsigned high, low;
    } cases[] = {
        {1, 0, 0},  {0x80000000u, 31, 31}, {0x00010000, 16, 16}, {0, 0, 0}, {0x7FFFFFFF, 30, 0},
        {12, 3, 2}, {0xFFFFFFFFu, 31, 0},  {0x00F00000, 23, 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MathHighBitPos(c.x), c.high) << c.x;
        EXPECT_EQ(MathLowBitPos(c.x), c.low) << c.x;
    }
}

TEST(MathTest, BitCountMatchesPopcount) {
    EXPECT_EQ(MathBitCount(0), 0u);
    EXPECT_EQ(MathBitCount(0xFFFFFFFFu), 32u);
    EXPECT_EQ(MathBitCount(0x80000001u), 2u);
    EXPECT_EQ(MathBitCount(0xDB6DB6DBu), 22u);
    // A fixed start and a multiply-and-add step give the same words on each run, so a failure can
    // be repeated.
    uint32_t x = 0x12345678;
    for (int i = 0; i < 200000; ++i) {
        x = x * 214013 + 2531011;
        ASSERT_EQ(MathBitCount(x), unsigned(__builtin_popcount(x))) << x;
        // The shift varies how many high bits are zero; the mask keeps it below 32, where shifting
        // a 32-bit word would be undefined.
        ASSERT_EQ(MathBitCount(x >> (i & 31)), unsigned(__builtin_popcount(x >> (i & 31))));
    }
}

TEST(MathTest, PowersOfTwoAndMasks) {
    // Zero passes because 0 & (0 - 1) is 0, so code that needs a real power of two has to rule out
    // zero itself.
    EXPECT_TRUE(MathIsPow2(0));
    EXPECT_TRUE(MathIsPow2(1));
    EXPECT_TRUE(MathIsPow2(0x80000000u));
    EXPECT_FALSE(MathIsPow2(6));
    EXPECT_FALSE(MathIsPow2(0xFFFFFFFFu));

    EXPECT_EQ(MathNextMultiplePow2(13, 8), 16u);
    EXPECT_EQ(MathNextMultiplePow2(16, 8), 16u);
    EXPECT_EQ(MathNextMultiplePow2(17, 16), 32u);
    EXPECT_EQ(MathNextMultiplePow2(0, 4), 0u);
    EXPECT_EQ(MathNextMultiplePow2(5, 1), 5u);

    EXPECT_EQ(MathBitMaskCreate(0), 0u);
    EXPECT_EQ(MathBitMaskCreate(1), 1u);
    EXPECT_EQ(MathBitMaskCreate(12), 0xFFFu);
    EXPECT_EQ(MathBitMaskCreate(31), 0x7FFFFFFFu);
    // A count of 32 is the edge case, since 1u << 32 is undefined and cannot be used to build the
    // mask.
    EXPECT_EQ(MathBitMaskCreate(32), 0xFFFFFFFFu);
}

// 6 fails the power-of-two test, as 6 & 5 is 4. Zero would pass that test, so it needs an
// assertion of its own.
TEST(MathDeathTest, PowerOfTwoPreconditions) {
    EXPECT_EXIT(MathNextMultiplePow2(13, 6), testing::ExitedWithCode(1),
                "MathIsPow2\\(multiple\\)");
    EXPECT_EXIT(MathNextMultiplePow2(13, 0), testing::ExitedWithCode(1), "multiple");
    EXPECT_EXIT(MathBitMaskCreate(33), testing::ExitedWithCode(1),
                "count <= 8 \\* sizeof\\(unsigned\\)");
}

// Vectors -----------------------------------------------------------------------------------

TEST(MathTest, MinMaxKeepTheirComparisonOrder) {
    EXPECT_EQ(MathMax(1, 2), 2);
    EXPECT_EQ(MathMax(2, 1), 2);
    EXPECT_EQ(MathMin(1, 2), 1);
    EXPECT_EQ(MathMin(-1, -2), -2);
    // A NaN on either side yields the second argument.
    EXPECT_EQ(MathMax(NaN, 1), 1);
    // NaN is not equal to itself, so these results are tested with isnan.
    EXPECT_TRUE(std::isnan(MathMax(1, NaN)));
    EXPECT_EQ(MathMin(NaN, 1), 1);
    EXPECT_TRUE(std::isnan(MathMin(1, NaN)));
    // Equal values: the second, which shows for signed zeros.
    EXPECT_TRUE(std::signbit(MathMax(0.0f, -0.0f)));
}

TEST(MathTest, Vec2Operations) {
    // Small integers and powers of two keep each result exact. The blend at 0.25 gives 1 + 3 x
    // 0.25 = 1.75 and 2 - 8 x 0.25 = 0.
    Coord2f a = {1, 2}, b = {4, -6}, out;
    MathVec2Add(&out, a, b);
    EXPECT_EQ(out.x, 5);
    EXPECT_EQ(out.y, -4);
    MathVec2Sub(&out, a, b);
    EXPECT_EQ(out.x, -3);
    EXPECT_EQ(out.y, 8);
    MathVec2Mul(&out, a, b);
    EXPECT_EQ(out.x, 4);
    EXPECT_EQ(out.y, -12);
    MathVec2Scale(&out, a, 0.5f);
    EXPECT_EQ(out.x, 0.5f);
    EXPECT_EQ(out.y, 1);
    MathVec2Lerp(&out, a, b, 0.25f);
    EXPECT_EQ(out.x, 1.75f);
    EXPECT_EQ(out.y, 0);
    // Outputs may alias inputs.
    MathVec2Add(&a, a, a);
    EXPECT_EQ(a.x, 2);
    EXPECT_EQ(a.y, 4);
}

TEST(MathTest, Vec2AverageGivesCentreAndSpread) {
    // The mean of the corners and the middle point is (1, 1). The spread is a squared distance, so
    // a corner one unit off in x and y gives 2, not its root.
    const Coord2f square[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}};
    Coord2f c;
    float spread;
    MathVec2Average(square, 5, &c, &spread);
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.y, 1);
    EXPECT_EQ(spread, 2);
    MathVec2Average(square, 1, &c, &spread);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(spread, 0);
    // With no points the centre is not a number, so a caller has to check the count before using
    // it.
    MathVec2Average(square, 0, &c, &spread);
    EXPECT_TRUE(std::isnan(c.x));
    EXPECT_EQ(spread, 0);
}

TEST(MathTest, NormalisationExactAndApproximate) {
    Coord2f v2;
    MathNormalize2(&v2, {3, 4});
    EXPECT_FLOAT_EQ(v2.x, 0.6f);
    EXPECT_FLOAT_EQ(v2.y, 0.8f);
    Coord3f v3 = {0, -5, 0};
    MathNormalize3(&v3);
    EXPECT_EQ(v3.x, 0);
    EXPECT_EQ(v3.y, -1);
    EXPECT_EQ(v3.z, 0);

    // Zero vectors stay zero, whatever the signs of their zeros.
    Coord2f z2 = {0, 0};
    MathNormalize2(&z2);
    // Joining the bits with OR demands a positive zero in both components, which == would not.
    EXPECT_EQ(Bits(z2.x) | Bits(z2.y), 0u);
    Coord3f z3 = {-0.0f, 0, 0};
    MathNormalize3(&z3);
    EXPECT_EQ(z3.x, 0);
    EXPECT_FALSE(std::isnan(z3.x));

    // The Vec forms scale by the table reciprocal square root: 4 x MathRecipSqrt(16).
    Coord3f a;
    // The squared length is 16, for which the table gives 0x3E7F017F. Multiplying by 4 only raises
    // the exponent by 2, so the pinned bits carry over: the result is about 0.996, not 1.
    MathVec3Normalize(&a, {0, 0, 4});
    EXPECT_EQ(Bits(a.z), 0x3F7F017Fu);
    EXPECT_EQ(a.x, 0);
    Coord2f b;
    MathVec2Normalize(&b, {4, 0});
    EXPECT_EQ(Bits(b.x), 0x3F7F017Fu);
    // No special case is needed for zero here: MathRecipSqrt(0) is large but finite, and 0 times a
    // finite number is 0.
    MathVec2Normalize(&b, {0, 0});
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.y, 0);
    // In place: every source component is read before the destination is written.
    Coord3f c = {3, 4, 12};
    // The tolerance allows for the table's error, which stays under 0.4 percent.
    MathVec3Normalize(&c, c);
    EXPECT_NEAR(c.x, 3.0 / 13, 0.005);
    EXPECT_NEAR(c.y, 4.0 / 13, 0.005);
    EXPECT_NEAR(c.z, 12.0 / 13, 0.005);
}

TEST(MathTest, Vec3Operations) {
    Coord3f out;
    MathVec3Sub(&out, {1, 2, 3}, {3, 2, 1});
    EXPECT_EQ(out.x, -2);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 2);
    MathVec3Scale(&out, {1, 2, 3}, -2);
    EXPECT_EQ(out.z, -6);
    MathVec3Lerp(&out, {0, 0, 0}, {4, 8, -4}, 0.75f);
    EXPECT_EQ(out.x, 3);
    EXPECT_EQ(out.y, 6);
    EXPECT_EQ(out.z, -3);

    Coord3f a = {1, 0, 0}, b = {0, 1, 0};
    MathCrossProduct(&out, a, b);
    EXPECT_EQ(out.z, 1);
    // Writing x before z is worked out would show: x becomes 0, and z would then be 0 x 1 - 0 x 0
    // = 0 where 1 is expected.
    MathCrossProduct(&a, a, b); // aliasing
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.z, 1);
    MathCrossProduct(&out, {2, 3, 4}, {5, 6, 7});
    EXPECT_EQ(out.x, -3);
    EXPECT_EQ(out.y, 6);
    EXPECT_EQ(out.z, -3);
}

TEST(MathTest, RotateAboutAxis) {
    const float halfPi = 1.5707963f;
    Coord3f out;
    // A quarter turn about z takes x to y, which fixes the direction: a positive angle turns
    // counter-clockwise seen from the tip of the axis.
    MathVec3RotateAxis(&out, {1, 0, 0}, {0, 0, 1}, halfPi);
    EXPECT_NEAR(out.x, 0, 1e-6);
    EXPECT_NEAR(out.y, 1, 1e-6);
    EXPECT_NEAR(out.z, 0, 1e-6);
    // A vector along the axis does not move; the axis part of a vector is kept.
    MathVec3RotateAxis(&out, {0, 0, 2}, {0, 0, 1}, 1.0f);
    EXPECT_NEAR(out.z, 2, 1e-6);
    EXPECT_NEAR(out.x, 0, 1e-6);
    // A third of a turn about the diagonal cycles the axes.
    const float k = 0.57735026f;
    // The axis must have unit length, so each component is 1 / sqrt(3). The angle is 2 pi / 3, and
    // each component moves on by one place: (1, 2, 3) becomes (3, 1, 2).
    MathVec3RotateAxis(&out, {1, 2, 3}, {k, k, k}, 2.0943951f);
    EXPECT_NEAR(out.x, 3, 1e-5);
    EXPECT_NEAR(out.y, 1, 1e-5);
    EXPECT_NEAR(out.z, 2, 1e-5);
}

TEST(MathTest, Blend3Weights) {
    // With the three unit vectors as points, the components of the result are the weights
    // themselves. At t = 0.5 the first is 0.15625 - 0.25 = -0.09375, so a weight can be negative,
    // but the three still add up to 1.
    const Coord3f a = {1, 0, 0}, b = {0, 1, 0}, c = {0, 0, 1};
    const struct {
        float t, wa, wb, wc;
    } cases[] = {
        {0, 0, 1, 0},
        {1, 0, 0, 1},
        // h = 0.15625
        {0.5f, -0.09375f, 0.6875f, 0.40625f},
    };
    for (const auto& k : cases) {
        Coord3f out;
        MathVec3Blend3(&out, a, b, c, k.t);
        EXPECT_EQ(out.x, k.wa) << k.t;
        EXPECT_EQ(out.y, k.wb) << k.t;
        EXPECT_EQ(out.z, k.wc) << k.t;
    }
}

// Geometry ----------------------------------------------------------------------------------

TEST(MathTest, ClosestPointOnSegment) {
    const Coord3f a = {0, 0, 0}, b = {2, 0, 4};
    // For (1, 5, 2) the parameter is (1 x 2 + 2 x 4) / 20 = 0.5, the middle of the segment. The
    // next two give -0.3 and 1.3 and are held to the ends a and b.
    const struct {
        Coord3f p, want;
    } cases[] = {
        {{1, 5, 2}, {1, 0, 2}},
        {{-1, 1, -1}, a},
        {{3, 0, 5}, b},
        {{0.5f, -9, 1}, {0.5f, 0, 1}},
    };
    for (const auto& c : cases) {
        Coord3f out;
        MathClosestPointOnSegment(&out, c.p, a, b);
        EXPECT_EQ(out.x, c.want.x);
        EXPECT_EQ(out.y, c.want.y);
        EXPECT_EQ(out.z, c.want.z);
    }
    Coord3f out;
    // Both ends are the same point, so the squared length to divide by is 0; the answer must be
    // that point.
    MathClosestPointOnSegment(&out, {5, 5, 5}, b, b);
    EXPECT_EQ(out.x, 2);
    EXPECT_EQ(out.z, 4);
}

TEST(MathTest, DistSqPointSegment) {
    // For (7, 4) the nearest point is the end (4, 0), so t is 1 and the squared distance 3 x 3 + 4
    // x 4 = 25.
    const struct {
        Coord2f p, a, b;
        float distSq, t;
    } cases[] = {
        {{2, 3}, {0, 0}, {4, 0}, 9, 0.5f},
        {{-3, 4}, {0, 0}, {4, 0}, 25, 0},
        {{7, 4}, {0, 0}, {4, 0}, 25, 1},
        {{1, 1}, {0, 0}, {4, 0}, 1, 0.25f},
        {{0, 0}, {-1, 1}, {1, 1}, 1, 0.5f},
        // A zero-length segment measures to its point.
        {{4, 5}, {1, 1}, {1, 1}, 25, 0},
    };
    for (const auto& c : cases) {
        // A value outside [0, 1], so a parameter that was not written fails the comparison.
        float t = -1;
        EXPECT_EQ(MathDistSqPointSegment(c.p, c.a, c.b, &t), c.distSq);
        EXPECT_EQ(t, c.t);
        EXPECT_EQ(MathDistSqPointSegment(c.p, c.a, c.b), c.distSq);
    }
}

TEST(MathTest, RayAndSegmentAgainstCircle) {
    // The first case crosses x = -1 at t = 2 and x = 1 at t = 6: the line hits, but the segment
    // ends at t = 1. In the case inside the circle, the crossings -4.5 and 5.5 lie on either side
    // of [0, 1], so the segment counts although it does not reach the rim.
    const struct {
        Coord3f circle;
        Coord2f p, d;
        bool ray, segment;
        float t1, t2;
    } cases[] = {
        {{0, 0, 1}, {-2, 0}, {0.5f, 0}, true, false, 2, 6},       // segment stops short
        {{0, 0, 1}, {-2, 0}, {4, 0}, true, true, 0.25f, 0.75f},   // passes through
        {{0, 0, 1}, {-2, 0}, {1.5f, 0}, true, true, 2.0f / 3, 2}, // ends inside
        {{0, 0, 10}, {-1, 0}, {2, 0}, true, true, -4.5f, 5.5f},   // lies inside
        {{0, 0, 1}, {2, 0}, {1, 0}, true, false, -3, -1},         // circle behind
        {{0, 0, 1}, {-2, 1}, {1, 0}, true, false, 2, 2},          // tangent beyond the end
        {{5, 5, 2}, {5, 0}, {0, 5}, true, true, 0.6f, 1.4f},      // offset centre
        {{0, 0, 1}, {-2, 2}, {1, 0}, false, false, 0, 0},         // misses
        {{0, 0, 1}, {0, 0}, {0, 0}, false, false, 0, 0},          // zero direction
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p.x);
        // Marker values: after a miss they must still be there, as the outputs are left alone.
        float t1 = 99, t2 = 99;
        EXPECT_EQ(MathIntersectRayCircle(c.circle, c.p, c.d, &t1, &t2), c.ray);
        if (c.ray) {
            EXPECT_FLOAT_EQ(t1, c.t1);
            EXPECT_FLOAT_EQ(t2, c.t2);
        } else {
            EXPECT_EQ(t1, 99);
        }
        EXPECT_EQ(MathIntersectSegmentCircle(c.circle, c.p, c.d, &t1, &t2), c.segment);
    }
}

TEST(MathTest, LineAndSegmentIntersections) {
    float s = -1, t = -1;
    EXPECT_TRUE(MathIntersectLines({0, 0}, {2, 0}, {1, -1}, {0, 1}, &s, &t));
    EXPECT_EQ(s, 0.5f);
    EXPECT_EQ(t, 1);
    // The lines meet at (2, 2) with s = t = 2. Lines have no ends, so parameters beyond 1 still
    // count here, unlike in the segment test below.
    EXPECT_TRUE(MathIntersectLines({0, 0}, {1, 1}, {4, 0}, {-1, 1}, &s, &t));
    EXPECT_EQ(s, 2);
    EXPECT_EQ(t, 2);
    s = t = -1;
    EXPECT_FALSE(MathIntersectLines({0, 0}, {1, 1}, {1, 0}, {2, 2}, &s, &t));
    EXPECT_EQ(s, -1);

    // The first two cases are one crossing with its segments swapped, which changes the
    // determinant's sign, so the limits on s and t must hold for both signs. A meeting at an end
    // point counts, as with s = 1 and t = 0.
    const struct {
        Coord2f p0, d0, p1, d1;
        bool meet;
    } cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, -2}, true}, // negative determinant
        {{0, 2}, {2, -2}, {0, 0}, {2, 2}, true}, // positive
        {{0, 0}, {1, 0}, {1, 0}, {0, 1}, true},  // touching at the ends
        {{0, 0}, {1, 0}, {1, 0}, {0, -1}, true},
        {{0, 0}, {1, 0}, {2, -1}, {0, 2}, false},      // s = 2
        {{0, 0}, {1, 0}, {0.5f, 1}, {0, 0.5f}, false}, // t < 0
        {{0.5f, 1}, {0, 0.5f}, {0, 0}, {1, 0}, false}, // the same, swapped
        {{0, 0}, {1, 1}, {1, 0}, {2, 2}, false},       // parallel
        {{0, 0}, {1, 0}, {0.5f, 0}, {2, 0}, false},    // collinear overlap counts as parallel
    };
    for (const auto& c : cases)
        EXPECT_EQ(MathIntersectSegments(c.p0, c.d0, c.p1, c.d1), c.meet)
            << c.p0.x << "," << c.p0.y << " " << c.p1.x << "," << c.p1.y;
}

TEST(MathTest, PlaneFromPoints) {
    Coord4f plane;
    // Here c - b is (-1, 1, 0) and a - b is (-1, 0, 0); their cross product is (0, 0, 1), and w is
    // -1 because a lies at height 1. The order of the points therefore decides which way the plane
    // faces.
    MathPlaneFromPoints(&plane, {0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    EXPECT_EQ(plane.x, 0);
    EXPECT_EQ(plane.y, 0);
    EXPECT_EQ(plane.z, 1);
    EXPECT_EQ(plane.w, -1);
    // The other winding faces the other way.
    MathPlaneFromPoints(&plane, {0, 1, 1}, {1, 0, 1}, {0, 0, 1});
    EXPECT_EQ(plane.z, -1);
    EXPECT_EQ(plane.w, 1);
    // x + y + z = 3 through its axis points.
    MathPlaneFromPoints(&plane, {3, 0, 0}, {0, 3, 0}, {0, 0, 3});
    EXPECT_NEAR(plane.x, 0.57735027, 1e-6);
    EXPECT_NEAR(plane.y, 0.57735027, 1e-6);
    EXPECT_NEAR(plane.z, 0.57735027, 1e-6);
    EXPECT_NEAR(plane.w, -1.7320508, 1e-6);
    // Collinear points give a zero normal, not a NaN.
    MathPlaneFromPoints(&plane, {0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    EXPECT_EQ(plane.x, 0);
    EXPECT_EQ(plane.w, 0);
}

TEST(MathTest, PointInPolygon) {
    // The fifth point repeats the first. With a count of 4 the closing edge is implied; with 5 the
    // implied edge has no length and must not change the answer.
    const Coord2f square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    const Coord2f clockwise[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    // A five-pointed star drawn in one stroke: its centre is wound twice.
    const Coord2f star[] = {{0, 10}, {6, -8}, {-9.5f, 3}, {9.5f, 3}, {-6, -8}};
    // The clockwise square winds negatively and the star's centre twice, and both are inside
    // because only zero means outside. For (9.95, 5) the right edge, 10 long and 0.05 away, gives
    // a cross product of 0.5, which truncates to 0; at 9.5 it is 5 and counts.
    const struct {
        const Coord2f* poly;
        unsigned count;
        Coord2f p;
        bool inside;
    } cases[] = {
        {square, 4, {5, 5}, true},
        {square, 5, {5, 5}, true}, // closed explicitly
        {square, 4, {15, 5}, false},
        {square, 4, {5, -1}, false},
        {square, 4, {9.5f, 5}, true},
        // Within less than a unit of cross product of the right edge: not counted.
        {square, 4, {9.95f, 5}, false},
        {square, 4, {0.05f, 5}, true},
        {clockwise, 4, {5, 5}, true},
        {clockwise, 4, {-5, 5}, false},
        {star, 5, {0, 0}, true},
        {star, 5, {0, 7}, true},
        {star, 5, {8, 8}, false},
        {square, 1, {0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MathPointInPolygon(c.p, c.poly, c.count), c.inside) << c.p.x << "," << c.p.y;
}

TEST(MathDeathTest, EmptyPolygonAsserts) {
    Coord2f p = {0, 0};
    EXPECT_EXIT(MathPointInPolygon(p, &p, 0), testing::ExitedWithCode(1), "count");
}

// Rectangles --------------------------------------------------------------------------------

TEST(MathTest, RectTests) {
    // Valid and empty are not opposites: a rectangle without width is both, and one with a NaN
    // edge is neither, because both comparisons with NaN are false.
    const struct {
        Rect2f r;
        bool valid, empty;
    } cases[] = {
        {{0, 0, 1, 1}, true, false},    {{1, 1, 1, 5}, true, true},
        {{0, 0, 0, 0}, true, true},     {{2, 0, 1, 1}, false, true},
        {{0, 2, 1, 1}, false, true},    {{-5, -5, -1, -2}, true, false},
        {{0, 0, NaN, 1}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MathRectIsValid(c.r), c.valid) << c.r.x0 << "," << c.r.y0;
        EXPECT_EQ(MathRectIsEmpty(c.r), c.empty) << c.r.x0 << "," << c.r.y0;
    }
    EXPECT_TRUE(MathRectIsValid(Rect2i{-3, -3, -3, 0}));
    EXPECT_FALSE(MathRectIsValid(Rect2u{0, 5, 0, 4}));
    EXPECT_TRUE(MathRectIsEmpty(Rect2u{0, 5, 0, 6}));
}

TEST(MathTest, RectDimsAndArea) {
    Coord2f df;
    MathRectGetDims(&df, Rect2f{1, 2, 4, 8});
    EXPECT_EQ(df.x, 3);
    EXPECT_EQ(df.y, 6);
    EXPECT_EQ(MathRectGetArea(Rect2f{1, 2, 4, 8}), 18);
    EXPECT_EQ(MathRectGetArea(Rect2f{1, 2, 1, 8}), 0);

    Coord2i di;
    MathRectGetDims(&di, Rect2i{-5, -6, 5, -1});
    EXPECT_EQ(di.x, 10);
    EXPECT_EQ(di.y, 5);
    EXPECT_EQ(MathRectGetArea(Rect2i{-5, -6, 5, -1}), 50u);
    // The widest signed rectangle still has its exact area.
    EXPECT_EQ(MathRectGetArea(Rect2i{INT32_MIN, 0, INT32_MAX, 2}), 0x1FFFFFFFEull);

    Coord2u du;
    MathRectGetDims(&du, Rect2u{1, 1, 0xFFFFFFFFu, 3});
    EXPECT_EQ(du.x, 0xFFFFFFFEu);
    EXPECT_EQ(du.y, 2u);
    EXPECT_EQ(MathRectGetArea(Rect2u{0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}), 0xFFFFFFFE00000001ull);
}

// Sizes and areas demand a valid rectangle, though an empty one will do. The intersection of two
// disjoint rectangles can be invalid, so test it with MathRectIsEmpty before asking for its size.
TEST(MathDeathTest, InvalidRectAsserts) {
    Coord2f df;
    Coord2i di;
    EXPECT_EXIT(MathRectGetDims(&df, Rect2f{2, 0, 1, 1}), testing::ExitedWithCode(1),
                "MathRectIsValid\\(rect\\)");
    EXPECT_EXIT(MathRectGetDims(&di, Rect2i{0, 2, 1, 1}), testing::ExitedWithCode(1),
                "MathRectIsValid\\(rect\\)");
    EXPECT_EXIT(MathRectGetArea(Rect2u{2, 0, 1, 1}), testing::ExitedWithCode(1),
                "MathRectIsValid\\(rect\\)");
}

TEST(MathTest, RectCombinations) {
    Rect2f f;
    MathRectIntersect(&f, {0, 0, 10, 10}, {5, -5, 15, 8});
    EXPECT_EQ(f.x0, 5);
    EXPECT_EQ(f.y0, 0);
    EXPECT_EQ(f.x1, 10);
    EXPECT_EQ(f.y1, 8);
    // The larger minima are 2 and the smaller maxima 1, so the result is {2, 2, 1, 1}, with its
    // edges crossed.
    MathRectIntersect(&f, {0, 0, 1, 1}, {2, 2, 3, 3}); // disjoint: empty and invalid
    EXPECT_TRUE(MathRectIsEmpty(f));
    EXPECT_FALSE(MathRectIsValid(f));
    MathRectUnion(&f, {0, 0, 1, 1}, {2, -2, 3, 0.5f});
    EXPECT_EQ(f.x0, 0);
    EXPECT_EQ(f.y0, -2);
    EXPECT_EQ(f.x1, 3);
    EXPECT_EQ(f.y1, 1);
    MathRectOffset(&f, {10, 10, 20, 20}, {-4, -4, 4, 4});
    EXPECT_EQ(f.x0, 6);
    EXPECT_EQ(f.y1, 24);
    MathRectFromPosDims(&f, {1, 2}, {3, 4});
    EXPECT_EQ(f.x0, 1);
    EXPECT_EQ(f.y0, 2);
    EXPECT_EQ(f.x1, 4);
    EXPECT_EQ(f.y1, 6);

    Rect2i i;
    MathRectIntersect(&i, {-10, -10, 0, 0}, {-5, -20, 5, -2});
    EXPECT_EQ(i.x0, -5);
    EXPECT_EQ(i.y0, -10);
    EXPECT_EQ(i.x1, 0);
    EXPECT_EQ(i.y1, -2);
    MathRectUnion(&i, {-10, -10, 0, 0}, {-5, -20, 5, -2});
    EXPECT_EQ(i.x0, -10);
    EXPECT_EQ(i.y0, -20);
    EXPECT_EQ(i.x1, 5);
    EXPECT_EQ(i.y1, 0);
    MathRectOffset(&i, {0, 0, 10, 10}, {-4, -4, 4, 4});
    EXPECT_EQ(i.x0, -4);
    EXPECT_EQ(i.x1, 14);
    MathRectFromPosDims(&i, {-3, 7}, {2, 1});
    EXPECT_EQ(i.x1, -1);
    EXPECT_EQ(i.y1, 8);

    Rect2u u;
    MathRectIntersect(&u, {0, 0, 8, 8}, {4, 4, 16, 16});
    EXPECT_EQ(u.x0, 4u);
    EXPECT_EQ(u.x1, 8u);
    MathRectUnion(&u, {0, 0, 8, 8}, {4, 4, 16, 16});
    EXPECT_EQ(u.x0, 0u);
    EXPECT_EQ(u.y1, 16u);
    MathRectFromPosDims(&u, {3, 4}, {5, 6});
    EXPECT_EQ(u.x1, 8u);
    EXPECT_EQ(u.y1, 10u);
    // The output is also an input: {3, 4, 8, 10} plus one on each edge becomes {4, 5, 9, 11}.
    MathRectOffset(&u, u, {1, 1, 1, 1});
    EXPECT_EQ(u.x0, 4u);
    EXPECT_EQ(u.y1, 11u);
}

// Colour ------------------------------------------------------------------------------------

TEST(MathTest, ColorAverageRoundsUp) {
    // For 0 and 1 the distances from 255 are 255 and 254; their half, 254.5, drops to 254 and
    // gives 1. For 0, 0 and 255 the division 510 / 3 is exact and gives 85, so nothing is rounded
    // up.
    const struct {
        unsigned count;
        uint8_t rgb[9];
        uint8_t want[3];
    } cases[] = {
        {2, {0, 10, 255, 1, 20, 255}, {1, 15, 255}},
        {3, {0, 0, 0, 0, 0, 0, 1, 2, 255}, {1, 1, 85}},
        {3, {10, 20, 30, 20, 30, 40, 30, 40, 50}, {20, 30, 40}},
        {1, {7, 8, 9}, {7, 8, 9}},
        {2, {255, 0, 128, 255, 0, 129}, {255, 0, 129}},
    };
    for (const auto& c : cases) {
        uint8_t out[3];
        ColorAverage(c.count, c.rgb, out);
        EXPECT_EQ(out[0], c.want[0]);
        EXPECT_EQ(out[1], c.want[1]);
        EXPECT_EQ(out[2], c.want[2]);
    }
}

TEST(MathDeathTest, ColorAverageOfNothingAsserts) {
    uint8_t out[3];
    // The null pointer is harmless only because the count is checked before a colour is read.
    EXPECT_EXIT(ColorAverage(0, nullptr, out), testing::ExitedWithCode(1), "count");
}

TEST(MathTest, HslKnownAnswers) {
    // Without saturation the hue has no effect and all channels equal l; a lightness of 1 or 0
    // gives white or black whatever the other two are.
    const struct {
        float h, s, l, r, g, b;
    } toRgb[] = {
        {0, 1, 0.5f, 1, 0, 0},         {0.333333f, 1, 0.5f, 0, 1, 0},
        {0.666666f, 1, 0.5f, 0, 0, 1}, {0.3f, 0, 0.25f, 0.25f, 0.25f, 0.25f}, // grey
        {0.5f, 1, 1, 1, 1, 1},         {0.5f, 1, 0, 0, 0, 0},
    };
    for (const auto& c : toRgb) {
        float r, g, b;
        ColorHslToRgb(c.h, c.s, c.l, &r, &g, &b);
        EXPECT_EQ(r, c.r) << c.h;
        EXPECT_EQ(g, c.g) << c.h;
        EXPECT_EQ(b, c.b) << c.h;
    }
    // The system's two thirds (0.666666) show in the falling ramp: cyan's green is not 1.
    float r, g, b;
    ColorHslToRgb(0.5f, 1, 0.5f, &r, &g, &b);
    EXPECT_EQ(r, 0);
    EXPECT_LT(g, 1.0f);
    // The ramp falls to 0 at 0.666666, so at 0.5 it stands at (0.666666 - 0.5) x 6 = 0.999996.
    EXPECT_NEAR(g, 0.999996, 1e-6);
    EXPECT_EQ(b, 1);

    float h, s, l;
    ColorRgbToHsl(0, 0, 1, &h, &s, &l);
    EXPECT_EQ(h, 0.666666f); // the system's two thirds, not 2.0f / 3
    EXPECT_EQ(s, 1);
    EXPECT_EQ(l, 0.5f);
    ColorRgbToHsl(0, 1, 0, &h, &s, &l);
    EXPECT_FLOAT_EQ(h, 0.333333f); // (1/3 + dr) - db need not give back 1/3 exactly
    ColorRgbToHsl(1, 0, 0, &h, &s, &l);
    EXPECT_EQ(h, 0);
    ColorRgbToHsl(0.5f, 0.5f, 0.5f, &h, &s, &l);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(l, 0.5f);
    ColorRgbToHsl(1, 0, 0.5f, &h, &s, &l); // red maximum with blue over green wraps
    // Green less blue is -0.5, a sixth of which is -1/12; adding a whole turn brings the hue back
    // into range as 11/12.
    EXPECT_NEAR(h, 11.0 / 12, 1e-6);
}

// Independent oracle: the chroma form of the standard conversions, in double precision.
void RefHslToRgb(double h, double s, double l, double rgb[3]) {
    // c is the spread between the largest and smallest channel, x the middle channel's share, and
    // m the amount that lifts all three to the wanted lightness. For h = 0.5, s = 1, l = 0.5 these
    // are 1, 1 and 0, and the sextant from 3 to 4 gives cyan.
    double c = (1 - std::fabs(2 * l - 1)) * s;
    double hp = h * 6;
    double x = c * (1 - std::fabs(std::fmod(hp, 2) - 1));
    double m = l - c / 2;
    double r = 0, g = 0, b = 0;
    if (hp < 1)
        r = c, g = x;
    else if (hp < 2)
        r = x, g = c;
    else if (hp < 3)
        g = c, b = x;
    else if (hp < 4)
        g = x, b = c;
    else if (hp < 5)
        r = x, b = c;
    else
        r = c, b = x;
    rgb[0] = r + m, rgb[1] = g + m, rgb[2] = b + m;
}

TEST(MathTest, HslConversionsAgreeWithChromaFormulas) {
    // The hue stops at 59/60, one step short of a full turn. The tolerance of 2e-5 leaves room for
    // the six-digit thirds: 0.666666 is off by about 7e-7, which the slope of 6 turns into 4e-6.
    for (int hi = 0; hi < 60; ++hi) {
        for (int si = 0; si <= 10; ++si) {
            for (int li = 0; li <= 10; ++li) {
                float h = hi / 60.0f, s = si / 10.0f, l = li / 10.0f;
                double want[3];
                RefHslToRgb(h, s, l, want);
                float rgb[3];
                ColorHslToRgb(h, s, l, &rgb[0], &rgb[1], &rgb[2]);
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(rgb[k], want[k], 2e-5) << h << " " << s << " " << l << " " << k;
            }
        }
    }
    for (int ri = 0; ri <= 8; ++ri) {
        for (int gi = 0; gi <= 8; ++gi) {
            for (int bi = 0; bi <= 8; ++bi) {
                // Eighths are exact in float and double, so both sides start from the same colour.
                double r = ri / 8.0, g = gi / 8.0, b = bi / 8.0;
                double mx = std::max({r, g, b}), mn = std::min({r, g, b}), c = mx - mn;
                double l = (mx + mn) / 2;
                // A grey has no spread; setting its saturation to 0 directly also avoids 0 / 0 for
                // black and white.
                double s = c == 0 ? 0 : c / (1 - std::fabs(2 * l - 1));
                // When two channels share the maximum, either formula gives the same hue: for red
                // and green both 1 and blue 0, red's gives 1 and green's -1 + 2 = 1. Adding 6
                // before fmod keeps red's result from being negative.
                double hp = c == 0    ? 0
                            : mx == r ? std::fmod((g - b) / c + 6, 6)
                            : mx == g ? (b - r) / c + 2
                                      : (r - g) / c + 4;
                float fh, fs, fl;
                ColorRgbToHsl(float(r), float(g), float(b), &fh, &fs, &fl);
                SCOPED_TRACE(testing::Message() << r << " " << g << " " << b);
                ASSERT_NEAR(fl, l, 1e-6);
                ASSERT_NEAR(fs, s, 1e-6);
                // Hue is a circle, so values just below 1 and just above 0 are neighbours; the
                // shorter way round is the one compared.
                double dh = std::fabs(fh - hp / 6);
                ASSERT_LT(std::min(dh, 1 - dh), 2e-6);
            }
        }
    }
}

} // namespace
