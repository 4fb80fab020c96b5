/*
 * Checks mip generation against pixels worked out by hand, for plain formats and for DXT blocks.
 * Two helpers pass a few samples through ImgMipGenerate as level 0 of a two-level chain and return
 * the single pixel built as level 1; the longer tests set up their own level tables, pitches and
 * blocks. DXT results are decoded again before they are compared, because re-encoding is lossy.
 * Broken preconditions are expected to end the process with a matching message.
 */
#include "img/imgmip.h"

#include "base/rtl/bytes.h"
#include "base/rtl/mem.h"
#include "img/imgdxt.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// One reduction of 2 or 4 samples of a 16-bit format, through ImgMipGenerate.
uint16_t Reduce16(uint32_t format, std::vector<uint16_t> samples, Coord2u dims) {
    // Room for four samples at most; dims must cover exactly the samples given, {2, 1} for a row
    // of two and {1, 2} for a column.
    uint16_t src[4];
    for (size_t i = 0; i < samples.size(); ++i)
        src[i] = samples[i];
    // The fill differs from the expected answers, so a level that was not written fails the
    // comparison.
    uint16_t dest[1] = {0xDEAD};
    uint8_t* levels[2] = {reinterpret_cast<uint8_t*>(src), reinterpret_cast<uint8_t*>(dest)};
    ImgMipGenerate(levels, format, &dims, nullptr, 1, 2);
    return dest[0];
}

uint32_t Reduce32(std::vector<uint32_t> samples) {
    uint32_t src[4], dest[1];
    for (size_t i = 0; i < samples.size(); ++i)
        src[i] = samples[i];
    uint8_t* levels[2] = {reinterpret_cast<uint8_t*>(src), reinterpret_cast<uint8_t*>(dest)};
    const Coord2u dims = {2, 2};
    ImgMipGenerate(levels, GR_FORMAT_ARGB8888, &dims, nullptr, 1, 2);
    return dest[0];
}

TEST(ImgMipTest, AveragingRulesKnownAnswers) {
    // Only opaque samples count towards the colour, so one red among three transparent pixels
    // stays at 31. The alpha bit needs half the samples: one of four gives 0, two of four or one
    // of two give 1.
    EXPECT_EQ(Reduce16(GR_FORMAT_ARGB1555, {0xFC00, 0, 0, 0}, {2, 2}), 0x7C00);
    // Red and green are 31 / 2 = 15 each, rounded down.
    EXPECT_EQ(Reduce16(GR_FORMAT_ARGB1555, {0xFC00, 0x83E0, 0, 0}, {2, 2}), 0xBDE0);
    EXPECT_EQ(Reduce16(GR_FORMAT_ARGB1555, {0x001F, 0xFC00}, {2, 1}), 0xFC00);
    EXPECT_EQ(Reduce16(GR_FORMAT_RGB555, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {2, 2}), 0x7FFF);
    // Alpha is 15 / 4 = 3, and the colour comes from the one sample that has any weight.
    EXPECT_EQ(Reduce16(GR_FORMAT_ARGB4444, {0xF123, 0x0FFF, 0x0FFF, 0x0FFF}, {2, 2}), 0x3123);
    // Luminance rounds to nearest: (255 + 255 + 0 + 1 + 2) >> 2 = 128.
    EXPECT_EQ(Reduce16(GR_FORMAT_AL88, {0x80FF, 0x80FF, 0x8000, 0x8001}, {2, 2}), 0x8080);
    EXPECT_EQ(Reduce16(GR_FORMAT_RGB565, {0xFFFF, 0x0000}, {1, 2}), 0x8410);

    EXPECT_EQ(Reduce32({0x80010000, 0x80020000, 0x80020000, 0x80020000}), 0x80020000u);
    EXPECT_EQ(Reduce32({0xFF000000, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF}), 0x3F000000u);
    // Alpha is (255 + 128) / 4 = 95. Weighted by alpha, red is 128 * 255 / 383 = 85 and blue 255 *
    // 255 / 383 = 169, fractions dropped.
    EXPECT_EQ(Reduce32({0xFF0000FF, 0x80FF0000, 0, 0}), 0x5F5500A9u);
    EXPECT_EQ(ImgMipAverage4(0xFF0000FF, 0x80FF0000, 0, 0), 0x5F5500A9u);
    // 64 * 255 / 128 = 127 and 32 * 255 / 128 = 63, fractions dropped.
    EXPECT_EQ(ImgMipUnpremultiply(0x80402000), 0x807F3F00u);
    EXPECT_EQ(ImgMipUnpremultiply(0x00402000), 0x00402000u);
}

TEST(ImgMipTest, ChainShapesAndPitches) {
    // 16x4 ARGB 8888: 8x2, 4x1, then ReduceX for 2x1 and 1x1.
    ImgLevels img = ImgMemAlloc(GR_FORMAT_ARGB8888, {16, 4}, 0, nullptr);
    ASSERT_EQ(ImgCalcLevelCount({16, 4}), 5u);
    for (uint32_t i = 0; i < 64; ++i)
        reinterpret_cast<uint32_t*>(img[0])[i] = 0xFF000000 | (i % 16) * 16;
    const Coord2u dims = {16, 4};
    ImgMipGenerate(img, GR_FORMAT_ARGB8888, &dims, nullptr, 1, 5);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(img[1])[0], 0xFF000008u); // (0 + 16 + 0 + 16 + 2) >> 2
    // Level 2 holds 24, 88, 152, 216 and level 3 holds 56, 184, whose mean is 120 (0x78).
    EXPECT_EQ(reinterpret_cast<uint32_t*>(img[4])[0], 0xFF000078u);
    MemFree(img);

    // Explicit pitches: bytes past each destination row stay.
    uint8_t src[4 * 8] = {}, dest[2 * 8];
    MemSet(src, 0x40, sizeof(src));
    MemSet(dest, 0xEE, sizeof(dest));
    uint8_t* levels[2] = {src, dest};
    const uint32_t pitches[2] = {8, 8};
    const Coord2u d4 = {4, 4};
    ImgMipGenerate(levels, GR_FORMAT_L8, &d4, pitches, 1, 2);
    EXPECT_EQ(dest[0], 0x40);
    EXPECT_EQ(dest[1], 0x40);
    EXPECT_EQ(dest[2], 0xEE);
    // Row 1 starts at byte 8, so bytes 8 and 9 are its pixels and byte 10 is padding.
    EXPECT_EQ(dest[9], 0x40);
    EXPECT_EQ(dest[10], 0xEE);
}

TEST(ImgMipTest, Failures) {
    uint8_t a[64], b[64];
    uint8_t* levels[6] = {a, b, b, b, b, b};
    const Coord2u d16 = {16, 16};
    EXPECT_DEATH(ImgMipGenerate(levels, GR_FORMAT_P8, &d16, nullptr, 1, 2), "IMG_FMT_PALETTED");
    EXPECT_DEATH(ImgMipGenerate(levels, GR_FORMAT_R32F, &d16, nullptr, 1, 2), "shrink");
    EXPECT_DEATH(ImgMipGenerate(levels, GR_FORMAT_L8, &d16, nullptr, 0, 2), "levelsProvided");
    // Level 4 of a 16x16 image is already 1x1, so level 5 has nothing left to shrink.
    EXPECT_DEATH(ImgMipGenerate(levels, GR_FORMAT_L8, &d16, nullptr, 5, 6),
                 "prevDims.y > nextDims.y");
    const Coord2u d12 = {12, 12};
    // 12 halves to 6 and then to 3, an odd size above 1 that has no 2:1 reduction.
    EXPECT_DEATH(ImgMipGenerate(levels, GR_FORMAT_L8, &d12, nullptr, 3, 4),
                 "\\(prevDims.x == 1\\) \\|\\| !\\(prevDims.x & 1\\)");
    ImgMipGenerate(levels, GR_FORMAT_L8, &d16, nullptr, 2, 2); // nothing to build
}

TEST(ImgMipTest, Dxt1SmallLevelRepeatsTheFirstQuadrant) {
    uint8_t block[8];
    ImgDxtEncodeSolidColor(block, 0xFF3060C0, false);
    uint8_t dest[8];
    uint8_t* levels[2] = {block, dest};
    // The 4x4 level becomes 2x2, which still takes a whole block; the texels outside the 2x2 must
    // carry the same colour.
    const Coord2u dims = {4, 4};
    ImgMipGenerate(levels, GR_FORMAT_DXT1, &dims, nullptr, 1, 2);
    uint32_t in[16], out[16];
    ImgDxtDecodeBlock(in, block, 1, 0);
    ImgDxtDecodeBlock(out, dest, 1, 0);
    // Re-encoding may move the colour by a step; every texel stays the same colour.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(out[i], out[0]) << i;
        for (int s = 0; s < 24; s += 8)
            EXPECT_LE(std::abs(int((out[i] >> s) & 0xFF) - int((in[0] >> s) & 0xFF)), 4);
    }
}

TEST(ImgMipTest, Dxt5EightByEightToOneBlock) {
    // Four solid blocks: red, red, blue, blue; alphas 255, 255, 0, 0 (interpolated).
    uint8_t src[64];
    const uint32_t colors[4] = {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF};
    const uint32_t alphas[4] = {255, 255, 0, 0};
    // A DXT5 block is 8 bytes of alpha, then 8 of colour. Each source block shrinks to one 2x2
    // quadrant of the result.
    for (int b = 0; b < 4; ++b) {
        ImgDxtEncodeSolidAlpha(src + 16 * b, alphas[b]);
        ImgDxtEncodeSolidColor(src + 16 * b + 8, colors[b], false);
    }
    uint8_t dest[16];
    uint8_t* levels[2] = {src, dest};
    const Coord2u dims = {8, 8};
    ImgMipGenerate(levels, GR_FORMAT_DXT5, &dims, nullptr, 1, 2);
    uint32_t out[16];
    ImgDxtDecodeBlock(out, dest, 3, 0);
    // Texel 0 comes from an opaque red block and texel 15 from a transparent blue one, whose
    // colour must survive although its samples have no alpha weight.
    EXPECT_EQ(out[0] >> 24, 255u);
    EXPECT_EQ(out[15] >> 24, 0u);
    EXPECT_GE((out[0] >> 16) & 0xFF, 0xF0u);
    EXPECT_GE(out[15] & 0xFF, 0xF0u);
}

TEST(ImgMipTest, DxtaQuadIsPlainMean) {
    // Alphas 0, 255, 255, 255 in the top-left quad.
    uint32_t texels[16];
    for (int i = 0; i < 16; ++i)
        texels[i] = 0xFF000000;
    texels[0] = 0;
    uint32_t words[4], count;
    ImgDxtEncodeBlock(words, &count, texels, 3, 3);
    uint8_t src[8], dest[8];
    ByteStoreLe32(src, words[0]);
    ByteStoreLe32(src + 4, words[1]);
    uint8_t* levels[2] = {src, dest};
    const Coord2u dims = {4, 4};
    ImgMipGenerate(levels, GR_FORMAT_DXTA, &dims, nullptr, 1, 2);
    uint32_t out[16] = {};
    ImgDxtDecodeAlpha8(out, dest);
    // (0 + 3 * 255) / 4 = 191.25; the tolerance allows for the steps of the block's alpha coding.
    EXPECT_NEAR(double(out[0] >> 24), 191.0, 2.0);
}

} // namespace
