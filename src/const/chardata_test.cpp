/*
 * Checks the character formulas against fixed numbers, among them the edges where a branch, a
 * clamp or a mask takes over. The experience test uses the curve in both directions: a requirement
 * computed from a skill count is fed back to the bounds lookup, and the two must agree. The tests
 * share no state and can run in any order.
 */
#include "const/chardata.h"

#include <gtest/gtest.h>

TEST(CharDataTest, AppearanceFields) {
    struct Case {
        uint32_t slot, value, packed;
    };
    const Case cases[] = {
        {0, 33, 1u << 15}, // five bits keep 1
        {0, 31, 31u << 15}, {2, 63, 63u << 24}, {4, 3, 3u << 30}, {5, 0xFF, 0xFu << 1},
        {6, 1, 1},          {7, 17, 17u << 5},  {8, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharDataAppearancePack(c.slot, c.value), c.packed) << c.slot;
    EXPECT_EQ(CharDataAppearanceUnpack(8, 0xFFFFFFFF), 0u);
    // The eight fields together cover the word: unpacking all ones gives every field full.
    uint32_t word = 0;
    for (uint32_t slot = 0; slot < 8; ++slot)
        word |= CharDataAppearancePack(slot, CharDataAppearanceUnpack(slot, 0xFFFFFFFF));
    EXPECT_EQ(word, 0xFFFFFFFFu);
    // Slot 6 is bit 0 alone, so bit 1, the lowest bit of slot 5, must not leak into it.
    EXPECT_EQ(CharDataAppearanceUnpack(6, 0x2), 0u);
    EXPECT_EQ(CharDataAppearanceUnpack(3, 0x00A00000), 0xAu);
}

TEST(CharDataTest, AttributePoints) {
    int32_t total = 0;
    for (uint32_t level = 1; level <= 12; ++level)
        total += CharDataAttribGetPoints(level);
    EXPECT_EQ(total, 97);
    EXPECT_EQ(CharDataAttribGetPoints(0), 0);
    EXPECT_EQ(CharDataAttribGetPoints(12), 20);
    EXPECT_EQ(CharDataAttribGetPoints(8), 9);
    EXPECT_EQ(CharDataAttribGetPointsNext(0), 1);
    EXPECT_EQ(CharDataAttribGetPointsNext(12), -1);
    EXPECT_EQ(CharDataAttribGetPoints(13), 0);
    EXPECT_EQ(CharDataAttribGetPointsNext(13), -1);
}

TEST(CharDataTest, ExperienceBounds) {
    struct Case {
        uint32_t experience, lower, upper;
    };
    // The rows straddle the change of formula: 182599 is the last value solved by the square root
    // and 182600 the first solved by division. In the last row 286340 skills need 4294952600, and
    // the next requirement, 4294967600, no longer fits 32 bits, so upper saturates.
    const Case cases[] = {
        {0, 0, 2000},
        {1999, 0, 2000},
        {2000, 2000, 4600},
        {4599, 2000, 4600},
        {4600, 4600, 7800},
        {168000, 168000, 182600},
        {182599, 168000, 182600},
        {182600, 182600, 197600},
        {197599, 182600, 197600},
        {197600, 197600, 212600},
        {0xFFFFFFFF, 4294952600u, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // Starting at 1, which no row expects, shows that both outputs are written, even where the
        // lower bound is 0.
        uint32_t lower = 1, upper = 1;
        CharDataExperienceGetBounds(c.experience, &lower, &upper);
        EXPECT_EQ(lower, c.lower) << c.experience;
        EXPECT_EQ(upper, c.upper) << c.experience;
    }
    // Every requirement of the quadratic part bounds itself exactly.
    for (uint32_t skills = 0; skills <= 22; ++skills) {
        const uint32_t need = CharDataExperienceGetSkillRequirement(skills);
        uint32_t lower, upper;
        CharDataExperienceGetBounds(need, &lower, &upper);
        EXPECT_EQ(lower, need) << skills;
        EXPECT_EQ(upper, CharDataExperienceGetSkillRequirement(skills + 1)) << skills;
        // Zero has no predecessor: need - 1 would wrap to 0xFFFFFFFF.
        if (need) {
            CharDataExperienceGetBounds(need - 1, &lower, &upper);
            EXPECT_EQ(upper, need) << skills;
        }
    }
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(21), 168000u);
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(22), 182600u);
}

TEST(CharDataTest, LearnSkillCosts) {
    EXPECT_EQ(CharDataLearnSkillGetCost(0), 50u);
    EXPECT_EQ(CharDataLearnSkillGetCost(14), 475u);
    EXPECT_EQ(CharDataLearnSkillGetCost(20), 1000u);
    EXPECT_EQ(CharDataLearnSkillGetCost(100), 1000u);
}
