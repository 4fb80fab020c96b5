/*
 * Checks the pixel-format library against hand-worked answers: class bits, bit counts and names,
 * the bit-depth table against its computed forms, channel masks and the search by them,
 * single-pixel conversion, and level counts and sizes. Each test calls the library directly and
 * shares no state with the others. The death tests match the text of the failing assertion, so
 * rewording such a condition means changing the test too.
 */
#include "img/imgfmt.h"

#include <gtest/gtest.h>

namespace {

TEST(ImgFmtTest, CatalogueRows) {
    // 0xB2 is packed colour (0x2), colour (0x10), alpha (0x20) and graded alpha (0x80). 0x1A4
    // swaps the colour bits for packed luminance (0x4) and luminance (0x100), and 0x201 is
    // compressed plus swizzled.
    EXPECT_EQ(ImgFmtClassify(GR_FORMAT_ARGB8888), 0xB2u);
    EXPECT_EQ(ImgFmtClassify(GR_FORMAT_AL88), 0x1A4u);
    EXPECT_EQ(ImgFmtClassify(GR_FORMAT_DXTN), 0x201u);
    EXPECT_EQ(ImgFmtGetBitCount(GR_FORMAT_RGB888), 24u);
    EXPECT_EQ(ImgFmtGetBitCount(GR_FORMAT_DXT1), 4u);
    EXPECT_EQ(ImgFmtGetAlphaBits(GR_FORMAT_ARGB1555), 1u);
    EXPECT_EQ(ImgFmtGetBlockDims(GR_FORMAT_DXTN).x, 4u);
    EXPECT_EQ(ImgFmtGetBlockDims(GR_FORMAT_P8).y, 1u);
    EXPECT_EQ(std::u16string(ImgFmtGetName(GR_FORMAT_R32F)), u"R 32F");
    EXPECT_DEATH(ImgFmtClassify(GR_FORMATS), "format < GR_FORMATS");
}

TEST(ImgFmtTest, PrecTableMatchesRules) {
    ImgPrecInit();
    EXPECT_EQ(g_imgPrecTable[IMG_PREC_UP_8_5 + 31], 255u);
    // 16 widens to 16 << 2 | 16 >> 4 = 64 | 1 = 65: the top bits refill the bottom ones.
    EXPECT_EQ(g_imgPrecTable[IMG_PREC_UP_8_6 + 16], 65u);
    EXPECT_EQ(ImgDn5From8(0xFF), 31u);
    // 64 narrows to (64 - 1 + 2) >> 2 = 16, and 32 below to (32 - 1 + 4) >> 3 = 4.
    EXPECT_EQ(ImgDn6From8(0x40), 16u);
    EXPECT_EQ(ImgDn5From8(0x20), 4u);
    // Narrowing a widened value gives it back.
    for (uint32_t a = 0; a < 32; ++a)
        EXPECT_EQ(ImgDn5From8(ImgUp8From5(a)), a);
    for (uint32_t a = 0; a < 64; ++a)
        EXPECT_EQ(ImgDn6From8(ImgUp8From6(a)), a);
    for (uint32_t a = 0; a < 16; ++a)
        EXPECT_EQ(ImgDn4From8(ImgUp8From4(a)), a);
}

// The pixel loops compute the conversions instead of reading the table: every entry agrees.
TEST(ImgFmtTest, ComputedConversionsEqualTheTable) {
    struct Case {
        uint32_t offset, entries;
        uint32_t (*proc)(uint32_t);
    };
    const Case cases[] = {
        {IMG_PREC_UP_8_4, 16, ImgUp8From4},  {IMG_PREC_UP_8_5, 32, ImgUp8From5},
        {IMG_PREC_UP_8_6, 64, ImgUp8From6},  {IMG_PREC_DN_4_8, 256, ImgDn4From8},
        {IMG_PREC_DN_5_8, 256, ImgDn5From8}, {IMG_PREC_DN_6_8, 256, ImgDn6From8},
    };
    for (const Case& c : cases)
        for (uint32_t a = 0; a < c.entries; ++a)
            ASSERT_EQ(c.proc(a), g_imgPrecTable[c.offset + a]) << c.offset << " " << a;
}

TEST(ImgFmtTest, MasksAndSearch) {
    ImgChannelMasks m;
    ImgFmtGetMasks(GR_FORMAT_RGB565, &m);
    EXPECT_EQ(m.mask[0], 0x1Fu);
    EXPECT_EQ(m.mask[1], 0x7E0u);
    EXPECT_EQ(m.mask[2], 0xF800u);
    EXPECT_EQ(m.mask[3], 0u);
    ImgFmtGetMasks(GR_FORMAT_R32F, &m);
    EXPECT_EQ(m.mask[2], 0xFFFFFFFFu);
    ImgFmtGetMasks(GR_FORMAT_VU88, &m);
    EXPECT_EQ(m.mask[1], 0xFF00u);
    EXPECT_EQ(m.mask[2], 0xFFu);
    // Equal red and alpha masks find AL8 (10), where one byte serves both channels; all-zero masks
    // match nothing and give GR_FORMATS (23).
    struct {
        ImgChannelMasks masks;
        bool luminance;
        uint32_t want;
    } cases[] = {
        {{{0xFF, 0xFF00, 0xFF0000, 0xFF000000}}, false, 0},
        {{{0xFF, 0xFF00, 0xFF0000, 0}}, false, 1},
        {{{0, 0, 0xFF, 0xFF}}, true, 10},
        {{{0, 0, 0, 0}}, false, 23},
        {{{0xF, 0xF0, 0xF00, 0xF000}}, false, 2},
        {{{0, 0, 0xFF, 0xFF00}}, true, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImgFmtFindByMasks(c.masks, c.luminance), c.want);
}

TEST(ImgFmtTest, ConvertPixelKnownAnswers) {
    const uint32_t rgb565 = ImgFmtConvertPixel(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0x80FF4020);
    // Red 0xFF, green 0x40 and blue 0x20 narrow to 31, 16 and 4; the source alpha 0x80 has no
    // place in 565 and is dropped.
    EXPECT_EQ(rgb565, 31u << 11 | 16u << 5 | 4u);
    EXPECT_EQ(ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_RGB565, 0xFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(ImgFmtConvertPixel(GR_FORMAT_L8, GR_FORMAT_ARGB8888, 0x7F102030), 0x20u);
    EXPECT_EQ(ImgFmtConvertPixel(GR_FORMAT_AL88, GR_FORMAT_ARGB8888, 0x7F102030), 0x7F20u);
    // A source without alpha becomes opaque, while AL8 on the next line spreads its one byte over
    // alpha as well.
    EXPECT_EQ(ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_L8, 0x40), 0xFF404040u);
    EXPECT_EQ(ImgFmtConvertPixel(GR_FORMAT_ARGB8888, GR_FORMAT_AL8, 0x40), 0x40404040u);
    // One-bit alpha turns on at half scale: 0x7F gives 0 and 0x80 gives bit 15.
    EXPECT_EQ(ImgFmtConvertPixel(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x7F000000), 0u);
    EXPECT_EQ(ImgFmtConvertPixel(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 0x80000000), 0x8000u);
    EXPECT_EQ(ImgFmtConvertPixel(GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, 0xFF808080), 0xF888u);
    EXPECT_DEATH(ImgFmtConvertPixel(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, 0),
                 "s_flags\\[destFormat\\]");
}

TEST(ImgFmtTest, LevelCountAndSize) {
    // The counts fit the larger side taken to the nearest power of two, halfway going up: 5 counts
    // as 4 (3 levels), 6 as 8 (4 levels), 384 as 512 (10 levels).
    struct {
        Coord2u dims;
        uint32_t levels;
    } counts[] = {{{1, 1}, 1}, {{256, 64}, 9}, {{3, 2}, 3},    {{4, 1}, 3},    {{5, 5}, 3},
                  {{6, 1}, 4}, {{300, 2}, 9},  {{384, 1}, 10}, {{256, 256}, 9}};
    for (const auto& c : counts)
        EXPECT_EQ(ImgCalcLevelCount(c.dims), c.levels) << c.dims.x << "x" << c.dims.y;
    EXPECT_DEATH(ImgCalcLevelCount({0, 4}), "dims.x");

    const Coord2u block{4, 4};
    EXPECT_EQ(ImgCalcLevelSize(4, block, {256, 256}, 0), 32768u);
    // These levels are 4, 2 and 1 pixels wide, and each still takes one whole 4x4 block of 4-bit
    // pixels, 8 bytes.
    for (uint32_t level : {6u, 7u, 8u})
        EXPECT_EQ(ImgCalcLevelSize(4, block, {256, 256}, level), 8u);
    EXPECT_EQ(ImgFmtCalcLevelSize(GR_FORMAT_DXT1, {1, 1}, 0), 8u);
    EXPECT_EQ(ImgFmtCalcLevelSize(GR_FORMAT_DXT5, {2, 2}, 0), 16u);
    EXPECT_EQ(ImgFmtCalcLevelSize(GR_FORMAT_ARGB4444, {3, 1}, 0), 6u);
    EXPECT_DEATH(ImgCalcLevelSize(8, {3, 4}, {4, 4}, 0), "MathIsPow2\\(multiple\\)");
    // Dims near the 16-bit limit do not overflow the 64-bit form.
    EXPECT_EQ(ImgCalcLevelSize64(32, {1, 1}, {65535, 65535}, 0), 65535ull * 65535 * 4);
}

} // namespace
