#include "base/rtl/random.h"

#include "base/rtl/prop.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The first values of a freshly created context generator.
const uint32_t FRESH_SEQUENCE[] = {0x30ED45A2, 0x8AF31F06, 0xF0696900, 0xBCF1D885, 0x995A2466};

class RandomTest : public testing::Test {
  protected:
    void SetUp() override {
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
};

} // namespace

TEST_F(RandomTest, FreshContextSequence) {
    // z = 36,969 x 0x55E5 + 0x159A, w = 18,000 x 0x3BB5 + 0x1F12.
    const uint32_t first = ((36969u * 0x55E5 + 0x159A) << 16) + (18000u * 0x3BB5 + 0x1F12);
    EXPECT_EQ(first, FRESH_SEQUENCE[0]);
    for (uint32_t want : FRESH_SEQUENCE)
        EXPECT_EQ(RandomUnsigned(), want);
}

TEST_F(RandomTest, SeedsRestartTheSequence) {
    RandomUnsigned();
    RandomSetSeed(0, 0); // 0 stands for each word's default seed
    for (uint32_t want : FRESH_SEQUENCE)
        EXPECT_EQ(RandomUnsigned(), want);

    RandomSetSeed(12345, 67890);
    const uint32_t seeded[] = {0xF2C1A7D0, 0x06015E3E, 0xCA539577, 0x91325912, 0x032BEAAD};
    for (uint32_t want : seeded)
        EXPECT_EQ(RandomUnsigned(), want);
    auto* state = reinterpret_cast<RandomContext*>(m_context->slots[PROP_SLOT_RANDOM]);
    EXPECT_EQ(state->seed1, 12345u);
    EXPECT_EQ(state->seed2, 67890u);
}

TEST_F(RandomTest, ContextsAndTheDefaultRunApart) {
    PropContext* other = PropContextCreate(0);
    PropContextSet(other);
    RandomUnsigned();
    RandomUnsigned();
    PropContextSet(m_context);
    EXPECT_EQ(RandomUnsigned(), FRESH_SEQUENCE[0]);

    // A thread with no context draws from the default context's static generator.
    PropContextSet(nullptr);
    RandomSetSeed(0, 0);
    EXPECT_EQ(RandomUnsigned(), FRESH_SEQUENCE[0]);
    PropContextSet(m_context);
    EXPECT_EQ(RandomUnsigned(), FRESH_SEQUENCE[1]);
    PropContextDestroy(other);
}

TEST_F(RandomTest, Ranges) {
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(RandomRange(5, 6), 5u);
        const uint32_t r = RandomRange(10, 20);
        ASSERT_GE(r, 10u);
        ASSERT_LT(r, 20u);
        const float f = RandomFloatRange(-2.0f, 3.0f);
        ASSERT_GE(f, -2.0f);
        ASSERT_LE(f, 3.0f);
    }
    RandomSetSeed(0, 0);
    EXPECT_EQ(RandomRange(100, 1100), 100 + FRESH_SEQUENCE[0] % 1000);
    EXPECT_EQ(RandomFloat(), float(FRESH_SEQUENCE[1]) * 0x1p-32f);
}

TEST(RandomFloatTest, RoundsToSinglePrecisionFirst) {
    struct Case {
        uint32_t z;
        uint32_t w;
        float want;
    } cases[] = {
        // The next z is 36,969 x its low half + its high half; w likewise with 18,000.
        {0x6F970001, 0x00010000, 0x1p-32f},                      // value 1
        {0x80000000, 0x00000000, float(0x9F123BB5u) * 0x1p-32f}, // w of 0 restarts at its seed
        {0xFFFF0000, 0xFF7F0000, 0.99999994f},                   // 129 below 2^32
        {0xFFFF0000, 0xFF800000, 1.0f},                          // 128 below 2^32
        {0xFFFF0000, 0xFFC00000, 1.0f},
    };
    for (const Case& c : cases) {
        RandomContext context = {1, 1, c.w, c.z};
        EXPECT_EQ(RandomContextFloat(&context), c.want) << std::hex << c.z << " " << c.w;
    }
}

TEST(RandomDeathTest, MisuseIsFatal) {
    EXPECT_EXIT(
        {
            PropContextSet(PropContextCreate(PROP_CONTEXT_NO_SLOTS));
            RandomUnsigned();
        },
        testing::ExitedWithCode(1), "context");
    EXPECT_EXIT(RandomRange(5, 5), testing::ExitedWithCode(1), "max > min");
}

TEST(CRandomTest, KnownSequences) {
    struct Case {
        uint32_t seed;
        std::vector<uint32_t> values;
    } cases[] = {
        {0, {264553971, 1346969079, 182032190, 1520243613, 2015741486}},
        {1, {48271, 182605794, 1291394886, 1914720637, 2078669042}},
        {0xDEADBEEF, {2068214665, 422828832, 685968384, 329510971, 1560191459}},
        // The negative correction adds 2^31, one more than the modulus.
        {44488, {2147480249}},
    };
    for (const Case& c : cases) {
        CRandom random;
        random.SetSeed(c.seed);
        EXPECT_EQ(random.GetSeed(), c.seed ? c.seed : 123459876u);
        for (uint32_t want : c.values)
            EXPECT_EQ(random.GetUnsigned(), want) << c.seed;
    }
}

TEST(CRandomTest, FollowsTheMinimalStandardUpToTheCorrection) {
    // std::minstd_rand is the same multiplier and modulus computed exactly; ours may land one
    // above it where Schrage's intermediate goes negative, and then runs on from there.
    CRandom ours(1);
    std::minstd_rand reference(1);
    int corrected = 0;
    for (int i = 0; i < 100000; ++i) {
        const uint32_t want = uint32_t(reference());
        const uint32_t got = ours.GetUnsigned();
        ASSERT_TRUE(got == want || got == want + 1) << i;
        if (got != want) {
            ++corrected;
            reference.seed(got);
        }
    }
    EXPECT_GT(corrected, 0);
}

TEST(CRandomTest, RangesAndFloats) {
    CRandom random(7);
    bool seen[2] = {};
    for (int i = 0; i < 200; ++i) {
        const uint32_t r = random.GetRange(5, 6);
        ASSERT_TRUE(r == 5 || r == 6);
        seen[r - 5] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]);

    CRandom a(99), b(99);
    for (int i = 0; i < 100; ++i) {
        const uint32_t next = CRandom(b).GetUnsigned();
        EXPECT_EQ(a.GetFloat(), float(next) * 0x1p-31f);
        // The whole 32-bit range takes the value as it is.
        EXPECT_EQ(b.GetRange(0, 0xFFFFFFFF), next);
    }
}
