/*
 * Checks the character constant lookups against literal expected values: appearance lists,
 * character rules, colours, composite rectangles and costumes. The lookups take no table argument
 * and read what ConstLoad has put in place, so the fixture loads a small sample file before each
 * test and unloads it afterwards. The sample fills only some tables and records, which lets the
 * tests tell "valid but not loaded" from "out of range". Besides good values, the tests pin the
 * answers for bad input, since callers depend on 0, null, a neutral colour or a named limit there.
 */
#include "const/constchar.h"

#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A failed load is a fatal failure in SetUp, so GoogleTest skips the test body instead of running
// it on empty tables; TearDown still runs.
class ConstCharTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The buffer is local to SetUp, so the loaded tables must not depend on it once SetUp
        // returns.
        const consttest::Bytes file = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    }
    void TearDown() override { ConstUnload(); }
};

// Compares field by field with one absolute tolerance, where 0 demands equality. The checks are
// non-fatal, so one call reports every field that differs. Hue is compared as a plain number
// without wrapping: 0 and 2 pi count as different.
void ExpectAdjust(const ColorAdjust& got, const ColorAdjust& expected, float tolerance,
                  const char* what) {
    EXPECT_NEAR(got.offset, expected.offset, tolerance) << what;
    EXPECT_NEAR(got.scale, expected.scale, tolerance) << what;
    EXPECT_NEAR(got.hue, expected.hue, tolerance) << what;
    EXPECT_NEAR(got.saturation, expected.saturation, tolerance) << what;
    EXPECT_NEAR(got.lightness, expected.lightness, tolerance) << what;
}

} // namespace

TEST_F(ConstCharTest, AppearanceCounts) {
    struct Case {
        uint32_t kind, chapter, profession, sex, count;
    };
    // Kinds are written as numbers: 0 face, 1 hair colour, 2 hair style, 7 skin colour. The five
    // rows at the end each break one argument by the smallest step past its range, apart from
    // profession, which is tried on both sides.
    const Case cases[] = {
        {0, 0, 1, 0, 9},
        {0, 0, 1, 1, 16},
        {0, 1, 6, 1, 8},
        {0, 2, 9, 0, 10},
        {1, 1, 4, 0, 11},
        {1, 2, 10, 1, 16},
        {2, 2, 9, 1, 13},
        {2, 1, 8, 0, 9},
        {7, 0, 6, 1, 9},
        {7, 1, 8, 0, 7},
        // Kinds 3..6 have no choices; professions 7 and 8 none in chapter 0.
        {3, 0, 1, 0, 0},
        {6, 2, 5, 1, 0},
        {0, 0, 7, 0, 0},
        {1, 0, 8, 1, 0},
        // Out of range.
        {8, 0, 1, 0, 0},
        {0, 3, 1, 0, 0},
        {0, 0, 0, 0, 0},
        {0, 0, 11, 0, 0},
        {0, 0, 1, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstCharGetAppearanceCount(c.kind, c.chapter, c.profession, c.sex), c.count)
            << c.kind << " " << c.chapter << " " << c.profession << " " << c.sex;
}

// A count is the largest choice in any chapter list plus one, not the sum of the list lengths,
// because lists may share choices. For profession 4, sex 1, the style count is 32, and choice 31
// is entry 10 of its chapter-2 list in the resolver test below.
TEST_F(ConstCharTest, ChoiceCountsSpanEveryChapterList) {
    const uint32_t hairColors[10] = {24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
    const uint32_t skinColors[10] = {22, 21, 20, 20, 18, 22, 6, 7, 8, 8};
    for (uint32_t p = 1; p <= 10; ++p) {
        EXPECT_EQ(ConstCharGetHairColorCount(p), hairColors[p - 1]) << p;
        EXPECT_EQ(ConstCharGetSkinColorCount(p), skinColors[p - 1]) << p;
    }
    // {profession, sex, styles}: chapter 0 alone, later lists that reuse a chapter-0 choice,
    // and professions with only a chapter-1 or chapter-2 list.
    const uint32_t styles[][3] = {{1, 0, 26}, {1, 1, 29}, {3, 0, 28}, {3, 1, 26}, {4, 1, 32},
                                  {7, 0, 8},  {8, 1, 10}, {9, 1, 13}, {10, 0, 12}};
    for (const auto& c : styles)
        EXPECT_EQ(ConstCharGetHairStyleCount(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    EXPECT_EQ(ConstCharGetHairColorCount(0), 0u);
    EXPECT_EQ(ConstCharGetSkinColorCount(11), 0u);
    EXPECT_EQ(ConstCharGetHairStyleCount(1, 2), 0u);
    EXPECT_EQ(ConstCharGetHairStyleCount(11, 0), 0u);
}

// Resolving searches chapter 0 first, then 1, then 2, and the first list that holds the choice
// wins. The order matters for choices that stand in several lists.
TEST_F(ConstCharTest, ChoicesResolveToTheirFirstList) {
    enum Resolver { HAIR_COLOR, HAIR_STYLE, SKIN_COLOR };
    struct Case {
        Resolver resolver;
        uint32_t choice, profession, sex, index, chapter;
    };
    // Lies outside the chapters 0..2, so a chapter output that was never written can be told from
    // one that was set.
    constexpr uint32_t UNCHANGED = 99;
    // Profession 2 has 27 hair colours, so choice 26 is the last that resolves (chapter 2, entry
    // 15). Choice 27 is in no list: it comes back as its own index and the chapter stays at 99.
    // Choice 40 is first turned into 0, which chapter 0 holds.
    const Case cases[] = {
        {HAIR_COLOR, 7, 2, 0, 0, 1},
        {HAIR_COLOR, 4, 2, 0, 4, 0}, // chapter-1 entry 2 is choice 4 too
        {HAIR_COLOR, 27, 2, 0, 27, UNCHANGED},
        {HAIR_COLOR, 40, 2, 0, 0, 0}, // above 31 counts as 0
        {HAIR_COLOR, 26, 2, 0, 15, 2},
        {HAIR_COLOR, 3, 7, 0, 3, 1},
        {HAIR_COLOR, 3, 10, 0, 3, 2},
        {SKIN_COLOR, 6, 5, 0, 0, 1}, // chapter-2 entry 7 is choice 6 as well
        {SKIN_COLOR, 17, 5, 0, 6, 2},
        {SKIN_COLOR, 5, 8, 0, 5, 1},
        {HAIR_STYLE, 18, 1, 0, 0, 2},
        {HAIR_STYLE, 12, 1, 0, 3, 1},
        {HAIR_STYLE, 4, 3, 1, 4, 0},
        {HAIR_STYLE, 7, 7, 1, 7, 1},
        {HAIR_STYLE, 12, 9, 1, 12, 2},
        {HAIR_STYLE, 31, 4, 1, 10, 2},
    };
    for (const Case& c : cases) {
        // The index starts at 77, a value no case expects, so a resolver that fails to write it is
        // caught.
        uint32_t index = 77, chapter = UNCHANGED;
        // Only the hair style resolver takes a sex; the sex column has no effect on the other two.
        if (c.resolver == HAIR_COLOR)
            ConstCharGetDefaultAppearance(c.choice, c.profession, &index, &chapter);
        else if (c.resolver == HAIR_STYLE)
            ConstCharGetAppearanceDefaults(c.choice, c.profession, &index, &chapter, c.sex);
        else
            ConstCharResolveAppearance(c.choice, c.profession, &index, &chapter);
        EXPECT_EQ(index, c.index) << c.resolver << " " << c.choice << " " << c.profession;
        EXPECT_EQ(chapter, c.chapter) << c.resolver << " " << c.choice << " " << c.profession;
    }
    // With a bad profession the index becomes 0 and not the choice, unlike an unlisted choice of a
    // valid profession.
    uint32_t index = 5, chapter = 5;
    ConstCharGetDefaultAppearance(3, 0, &index, &chapter);
    EXPECT_EQ(index, 0u);
}

// The reverse of the resolvers: entry 0 of profession 2's chapter-1 hair colours gives choice 7,
// and choice 7 resolves back to chapter 1, index 0.
TEST_F(ConstCharTest, ListEntriesMapToChoices) {
    struct Case {
        uint32_t got, expected;
    };
    // Profession 9, sex 1 has 13 styles in chapter 2, so entry 12 is the last and entry 13 answers
    // 0. As 0 is also a real choice, the answer alone does not reveal a bad index; bound it with
    // ConstCharGetAppearanceCount first.
    const Case cases[] = {
        {ConstCharMapAppearance(0, 1, 2), 7},          {ConstCharMapAppearance(10, 1, 4), 9},
        {ConstCharMapAppearance(5, 0, 4), 5},          {ConstCharMapAppearance(8, 1, 2), 0},
        {ConstCharMapAppearanceKind(7, 2, 5), 6},      {ConstCharMapAppearanceKind(0, 1, 9), 0},
        {ConstCharMapAppearanceType(0, 2, 1, 0), 18},  {ConstCharMapAppearanceType(6, 1, 3, 1), 4},
        {ConstCharMapAppearanceType(12, 2, 9, 1), 12}, {ConstCharMapAppearanceType(13, 2, 9, 1), 0},
        {ConstCharMapAppearance(0, 3, 1), 0},          {ConstCharMapAppearance(0, 1, 11), 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << i;
}

TEST_F(ConstCharTest, CharacterRules) {
    EXPECT_EQ(ConstCharGetHeightDefault(5), 30u);
    EXPECT_EQ(ConstCharGetHeightBySex(4, 1), 32u);
    EXPECT_EQ(ConstCharGetProfessionValue(10), 8u);
    EXPECT_EQ(ConstCharGetHeightDefault(0), 0u);
    EXPECT_EQ(ConstCharGetHeightBySex(1, 2), 0u);
    EXPECT_EQ(ConstCharGetMercenaryHero(7), 35u);
    EXPECT_EQ(ConstCharGetMercenaryHero(8), HEROES);
    // The code is read from its high byte down: 6E 6F 6E 63 is "nonc". The same bytes in reverse
    // order must not match.
    EXPECT_TRUE(ConstCharTestNonTag(0x6E6F6E63));
    EXPECT_TRUE(ConstCharTestNonTag(0x6E6F6E6E));
    EXPECT_FALSE(ConstCharTestNonTag(0x636E6F6E));
    // The rotations change exactly every 10,080 minutes from minute 222,660.
    struct Case {
        uint32_t minutes, a, b;
    };
    // One step is 7 * 24 * 60 = 10,080 minutes, and minute 10,079 still belongs to the first week.
    // The rotations differ in length: A is back at 12 after nine weeks, when B stands at 92, while
    // B shows 28 again after six, when A stands at 23. Passing the time in keeps the test
    // independent of the clock.
    const Case cases[] = {{222660, 12, 28},
                          {222660 + 10079, 12, 28},
                          {222660 + 10080, 130, 9},
                          {222660 + 10080 * 8, 128, 14},
                          {222660 + 10080 * 9, 12, 92},
                          {222660 + 10080 * 6, 23, 28}};
    for (const Case& c : cases) {
        EXPECT_EQ(ConstCharGetWeeklyRotationAAt(c.minutes), c.a) << c.minutes;
        EXPECT_EQ(ConstCharGetWeeklyRotationBAt(c.minutes), c.b) << c.minutes;
    }
}

TEST_F(ConstCharTest, TeamAndGuildColours) {
    EXPECT_EQ(ConstColorGetTeamPrimary(1), 0xFF0000FFu);
    EXPECT_EQ(ConstColorGetTeamSecondary(3), 0xFFFFFF99u);
    EXPECT_EQ(ConstColorGetTeamName(9), 2180u);
    EXPECT_EQ(ConstColorGetTeamPrimary(9), ConstColorGetTeamPrimary(7));
    EXPECT_EQ(ConstColorGetTeamRecord(1).hue, 3.89f);
    EXPECT_EQ(ConstColorGetTeamRecord(5).lightness, 1.09f);
    EXPECT_EQ(ConstColorGetTeamPrimary(0), 0u);
    EXPECT_EQ(ConstColorGetTeamName(0), TEXTSTRS);

    // The colour id takes the high four bits and the brightness the low four: 3 * 16 + 10 = 0x3A.
    EXPECT_EQ(ConstColorGuildPack({3, 10}), 0x3A);
    const ConstGuildColor unpacked = ConstColorGuildUnpack(0x3A);
    EXPECT_EQ(unpacked.colorId, 3u);
    EXPECT_EQ(unpacked.brightness, 10u);
    ColorAdjust adjust;
    ASSERT_TRUE(ConstColorGuildGet({4, 15}, &adjust));
    ExpectAdjust(adjust, {0.1f, 1, 1.41f, 1, 0.2f}, 1e-6f, "guild 4 at 15");
    ASSERT_TRUE(ConstColorGuildGetPacked(0x40, &adjust));
    EXPECT_EQ(adjust.offset, -1.0f);
    ASSERT_TRUE(ConstColorGuildGet({9, 5}, &adjust));
    // The offset rises linearly with brightness. Colour 9 starts at -0.5, and 5 of 15 steps add a
    // third of 0.5, which gives about -0.333.
    EXPECT_FLOAT_EQ(adjust.offset, -0.5f + 0.5f * 5 / 15);
    EXPECT_FALSE(ConstColorGuildGet({16, 0}, &adjust));
    ExpectAdjust(adjust, COLOR_ADJUST_NEUTRAL, 0, "guild out of range");
    // 256 does not fit the packed byte and has to be refused; cut to eight bits it would pass as
    // colour 0, brightness 0.
    EXPECT_FALSE(ConstColorGuildGetPacked(256, &adjust));
    // Unchecked, brightness 16 would spill into the colour bits and give 0x10, colour 1. The
    // answer 0 is also the packed form of {0, 0}, so callers must check the range themselves.
    EXPECT_EQ(ConstColorGuildPack({0, 16}), 0);
}

TEST_F(ConstCharTest, ItemColours) {
    // Which word means "unchanged" depends on the class flag: 0xE038 for a plain packed colour, 0
    // for a dye mix.
    EXPECT_TRUE(ConstItemColorIsIdentity(0xE038, 0));
    EXPECT_FALSE(ConstItemColorIsIdentity(0, 0));
    EXPECT_TRUE(ConstItemColorIsIdentity(0, ITEM_CLASS_DYE_MIX));
    EXPECT_FALSE(ConstItemColorIsIdentity(0xE038, ITEM_CLASS_DYE_MIX));

    ColorAdjust adjust;
    ASSERT_TRUE(ConstItemColorUnpack(0xE038, 0, 0, &adjust));
    // Saturation 14 of 31 steps of 2.214 is the nearest to 1 the field holds.
    ExpectAdjust(adjust, COLOR_ADJUST_NEUTRAL, 2e-4f, "identity");
    ASSERT_TRUE(ConstItemColorUnpack(0xFFFF, 0, 0, &adjust));
    ExpectAdjust(adjust, {0, 1.25f, 6.2831855f, 2.214f, 1.3f}, 1e-6f, "all ones");
    ASSERT_TRUE(ConstItemColorUnpack(0x0000, 0, 0, &adjust));
    ExpectAdjust(adjust, {-0.25f, 0.5f, 0, 0, 1}, 0, "all zeros");

    // One dye: the five-byte colour of the dye on the material, {128 + m, 64, 16 * c, 64, 128}.
    ASSERT_TRUE(ConstItemColorUnpack(5, ITEM_CLASS_DYE_MIX, 1, &adjust));
    // Dye 5 on material 1 has the bytes {129, 64, 80, 64, 128}. The offset is (129 - 128) / 255,
    // scale and saturation are 64 / 64, the hue is 80 / 256 of a turn and the lightness 128 / 128.
    ExpectAdjust(adjust, {1.0f / 255, 1, 2.0f * 80 * 3.14159265f / 256, 1, 1}, 1e-6f, "dye 5");
    // Materials above 49 count as 1.
    ColorAdjust high;
    ASSERT_TRUE(ConstItemColorUnpack(5, ITEM_CLASS_DYE_MIX, 60, &high));
    EXPECT_EQ(high.offset, adjust.offset);
    // Two equal dyes average to themselves, with the mix's fixed lift of the scale.
    ASSERT_TRUE(ConstItemColorUnpack(0x55, ITEM_CLASS_DYE_MIX, 1, &adjust));
    EXPECT_FLOAT_EQ(adjust.offset, 1.0f / 255);
    // The scale byte goes from 64 to 74 in a mix, and 74 / 64 = 1.15625.
    EXPECT_FLOAT_EQ(adjust.scale, 4.0f * 74 / 256);
    // One step of the hue byte is 2 pi / 256, about 0.0245, so this tolerance allows the mix to be
    // off by one step but not two.
    EXPECT_NEAR(adjust.hue, 2.0f * 80 * 3.14159265f / 256, 0.03f);
    EXPECT_FLOAT_EQ(adjust.lightness, 1.0f);
    // No dye nibble, a dye beyond the colours, no colour at all: neutral, refused.
    for (uint32_t packed : {0xF0u, 14u, 0u}) {
        // Word 0 is the identity of a dye mix and still answers false. The result is written
        // either way, so false means "neutral", not "unset".
        EXPECT_FALSE(ConstItemColorUnpack(packed, ITEM_CLASS_DYE_MIX, 1, &adjust)) << packed;
        ExpectAdjust(adjust, COLOR_ADJUST_NEUTRAL, 0, "refused mix");
    }
    // On a material that has no colours loaded.
    EXPECT_FALSE(ConstItemColorUnpack(5, ITEM_CLASS_DYE_MIX, 7, &adjust));

    uint8_t bgr[3];
    ConstItemColorToRgb({{0, 0, 0, 64, 255}}, bgr); // hsl (0, 1, 0.75)
    // Lightness 0.75 at full saturation puts green and blue at 0.5, and 127.5 must round up to
    // 128.
    EXPECT_EQ(bgr[0], 128);
    EXPECT_EQ(bgr[1], 128);
    EXPECT_EQ(bgr[2], 255);
    ConstItemColorDecodeBytes({{0, 0, 128, 128, 128}}, &adjust);
    ExpectAdjust(adjust, {-128.0f / 255, 0, 3.14159265f, 2, 1}, 1e-6f, "decode");

    // Index 0 offers dye 9, not 1; the others offer their index plus one. The ninth value is the
    // answer past the end.
    const uint32_t choices[] = {9, 2, 3, 4, 5, 6, 7, 8, 0};
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(ConstItemColorGetChoice(i), choices[i]) << i;

    float out[3];
    // A negative rotation has 100 added once, so -1 becomes 99 steps of a hundredth of a turn,
    // while -128 becomes -28 and stays negative. The other two bytes are percentages around 1: 10
    // gives 1.1 and -20 gives 0.8.
    ConstDecodeRotationScale(-1, 10, -20, out);
    EXPECT_EQ(out[0], 99.0f * 0.06283185631f);
    EXPECT_FLOAT_EQ(out[1], 1.1f);
    EXPECT_FLOAT_EQ(out[2], 0.8f);
    ConstDecodeRotationScale(-128, 0, 0, out);
    EXPECT_EQ(out[0], -28.0f * 0.06283185631f);
}

TEST_F(ConstCharTest, HairAndSkinColourLists) {
    uint32_t count = 0;
    const ConstItemColor5* hair = ConstColorHairGet(0, 1, 1, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(hair[1].b[0], 16);
    const ConstItemColor5* skin = ConstColorSkinGet(0, 0, 1, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(skin[0].b[4], 25);
    EXPECT_EQ(ConstColorHairGetFlags(1), 2u);
    EXPECT_EQ(ConstColorSkinGetFlags(0), 4u);
    // The count still holds 1 from the skin lookup, so this also shows that an empty list resets
    // it to 0.
    EXPECT_EQ(ConstColorHairGet(0, 0, 2, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ConstColorHairGet(4, 0, 1, &count), nullptr);
    EXPECT_EQ(ConstColorSkinGet(0, 2, 1, &count), nullptr);
    EXPECT_EQ(ConstColorSkinGet(0, 0, 11, &count), nullptr);
    EXPECT_EQ(ConstColorHairGetFlags(243), 0u);
}

TEST_F(ConstCharTest, CompositeTextureLists) {
    uint32_t count = 0;
    // The count is in words, four to a rectangle: 8 words are two rectangles, {256, 128, 512, 256}
    // and {384, 0, 512, 128}.
    const uint32_t* rects = ConstCompositeGetTextures(1, 0, 0, 2, &count);
    ASSERT_EQ(count, 8u);
    EXPECT_EQ(std::vector<uint32_t>(rects, rects + count),
              (std::vector<uint32_t>{256, 128, 512, 256, 384, 0, 512, 128}));
    EXPECT_EQ(ConstCompositeGetTextures(1, 0, 0, 0, &count)[2], 256u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(ConstCompositeGetTextures(1, 0, 0, 1, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ConstCompositeGetTextures(1, 0, 1, 0, &count), nullptr); // not loaded
    EXPECT_EQ(ConstCompositeGetTextures(11, 0, 0, 0, &count), nullptr);
    EXPECT_EQ(ConstCompositeGetTextures(1, 0, 0, COMPOSITE_COMPONENTS, &count), nullptr);
    // Type 0 is a known type, yet its component 8 equals COMPOSITE_COMPONENTS, the answer for an
    // unknown type. Callers must check for that value before using it as a component, as the
    // texture lookup answers null for it.
    EXPECT_EQ(ConstCompositeGetComponent(0), 8u);
    EXPECT_EQ(ConstCompositeGetComponent(19), 1u);
    EXPECT_EQ(ConstCompositeGetComponent(20), COMPOSITE_COMPONENTS);
    uint32_t w, h;
    ConstCompositeGetDims(2, &w, &h);
    EXPECT_EQ(w * 1000 + h, 256128u);
    // Id 6 is one past the last blit id. Both outputs must still be written, as 0.
    ConstCompositeGetDims(6, &w, &h);
    EXPECT_EQ(w + h, 0u);
    EXPECT_EQ(ConstCompositeGetFormat(0), 15u);
    EXPECT_EQ(ConstCompositeGetFormat(5), 23u);
}

TEST_F(ConstCharTest, Costumes) {
    // Sets count from 1 but professions from 0, so index 9 is profession 10.
    EXPECT_EQ(ConstCostumeGetBodyPart(1, 3, 9), 193u);
    EXPECT_EQ(ConstCostumeFindBodySet(150, 5), 1u);
    EXPECT_EQ(ConstCostumeFindBodySet(151, 5), 0u); // only slot 0 is searched
    // Part 0 is searched for like any other number and here finds set 2, so a non-zero set does
    // not prove that a real part was given.
    EXPECT_EQ(ConstCostumeFindBodySet(0, 0), 2u);
    EXPECT_EQ(ConstCostumeGetHat(2, 4), 604u);
    EXPECT_EQ(ConstCostumeFindHatSet(503, 3), 1u); // the first of two sets
    // A loaded set without an aura answers 44, the same as a bad set. Aura 0 is a real value, as
    // set 2 shows, so test against COSTUME_AURA_NONE and never against 0.
    EXPECT_EQ(ConstCostumeGetBodyAura(1), 44u);
    EXPECT_EQ(ConstCostumeGetBodyAura(2), 0u);
    EXPECT_EQ(ConstCostumeGetHatAura(2), 41u);
    struct Case {
        const char* name;
        uint32_t got, expected;
    };
    // Body set 3 and hat set 59 are within range but absent from the sample; they answer just as
    // sets out of range do.
    const Case none[] = {
        {"body set 0", ConstCostumeGetBodyPart(0, 0, 0), 0},
        {"body set not loaded", ConstCostumeGetBodyPart(3, 0, 0), 0},
        {"body slot", ConstCostumeGetBodyPart(1, 4, 0), 0},
        {"body profession 10", ConstCostumeGetBodyPart(1, 0, 10), 0},
        {"hat profession 10", ConstCostumeGetHat(1, 10), 0},
        {"hat set 60", ConstCostumeGetHat(60, 0), 0},
        {"find hat profession", ConstCostumeFindHatSet(500, 10), 0},
        {"aura set 0", ConstCostumeGetBodyAura(0), COSTUME_AURA_NONE},
        {"hat aura not loaded", ConstCostumeGetHatAura(59), COSTUME_AURA_NONE},
    };
    for (const Case& c : none)
        EXPECT_EQ(c.got, c.expected) << c.name;
}
