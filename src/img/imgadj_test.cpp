/*
 * Tests colour adjustment, flipping, alpha sampling and alpha unpacking on images small enough to
 * work out by hand, plus seeded random mip chains. Adjusting, flipping and unpacking take an array
 * of level pointers and work in place, so a test compares with a copy or with values known
 * beforehand. Raw bytes are compared where endpoints or indices must survive, decoded texels where
 * the visible result matters. Some steps reuse the buffer or matrix of the step before, so their
 * order counts.
 */
#include "img/imgadj.h"
#include "img/imgflip.h"
#include "img/imgsample.h"

#include "base/rtl/bytes.h"
#include "base/rtl/mem.h"
#include "img/imgdxt.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The format, not T, decides how the bytes are read, which lets DXT blocks pass through as
// uint8_t. The buffer must hold a full level of dims in that format.
template <class T> void Adjust(uint32_t format, T* pixels, Coord2u dims, const ImgAdjMatrix& m) {
    uint8_t* levels[1] = {reinterpret_cast<uint8_t*>(pixels)};
    ImgAdjustColor(levels, format, dims, 1, &m);
}

TEST(ImgAdjTest, MatricesOnPixels) {
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    uint32_t argb[4] = {0xFF00FF00, 0x00FFFFFF, 0x12345678, 0x80000000};
    const std::vector<uint32_t> before(argb, argb + 4);
    Adjust(GR_FORMAT_ARGB8888, argb, {4, 1}, m);
    EXPECT_EQ(std::vector<uint32_t>(argb, argb + 4), before);

    uint16_t rgb565[2] = {0x1234, 0x8000};
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixBrightnessContrast(1, 1, &m);
    Adjust(GR_FORMAT_RGB565, rgb565, {2, 1}, m);
    EXPECT_EQ(rgb565[0], 0xFFFF);
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixBrightnessContrast(-1, 1, &m);
    // Works on the output of the brightness +1 pass, not on the initial values.
    Adjust(GR_FORMAT_RGB565, rgb565, {2, 1}, m);
    EXPECT_EQ(rgb565[1], 0x0000);

    uint32_t px = 0x7F10E0A0;
    ImgAdjMatrixIdentity(&m);
    // Zero contrast removes the input and leaves the middle value 0x80 in all three colours, while
    // alpha 0x7F must pass through.
    ImgAdjMatrixBrightnessContrast(0, 0, &m);
    Adjust(GR_FORMAT_ARGB8888, &px, {1, 1}, m);
    EXPECT_EQ(px, 0x7F808080u);

    px = 0xFF112233;
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixScaleRgb(0, 1, 1, &m);
    Adjust(GR_FORMAT_ARGB8888, &px, {1, 1}, m);
    EXPECT_EQ(px, 0xFF112200u);

    uint8_t l8 = 200;
    ImgAdjMatrixIdentity(&m);
    Adjust(GR_FORMAT_L8, &l8, {1, 1}, m);
    EXPECT_EQ(l8, 200);
    // m is still the identity here, so it needs no reset. With just blue kept, grey 200 falls to
    // 14, which puts blue's share of the luminance near 0.07.
    ImgAdjMatrixScaleRgb(1, 0, 0, &m);
    Adjust(GR_FORMAT_L8, &l8, {1, 1}, m);
    EXPECT_EQ(l8, 14);

    uint16_t rgb555 = 0xFFFF;
    ImgAdjMatrixIdentity(&m);
    // Even an identity adjustment writes the bit above the three 5-bit channels back as 0.
    Adjust(GR_FORMAT_RGB555, &rgb555, {1, 1}, m);
    EXPECT_EQ(rgb555, 0x7FFF);

    // A full turn of hue with unit saturation and luminance is near the identity.
    px = 0xFF804020;
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixHueSaturation(6.2831853f, 1, 1, &m);
    Adjust(GR_FORMAT_ARGB8888, &px, {1, 1}, m);
    for (int s = 0; s < 24; s += 8)
        EXPECT_NEAR(double((px >> s) & 0xFF), double((0xFF804020u >> s) & 0xFF), 2.0);

    EXPECT_DEATH(Adjust(GR_FORMAT_R32F, &px, {1, 1}, m), "adj");
    EXPECT_DEATH(Adjust(GR_FORMAT_P8, &l8, {1, 1}, m), "IMG_FMT_PALETTED");
}

TEST(ImgAdjTest, Dxt1KeepsItsMode) {
    // Three-colour block with transparent texels stays three-colour with them.
    uint8_t block[8] = {0x00, 0x10, 0x00, 0x80, 0xFF, 0x00, 0xFF, 0x00};
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixBrightnessContrast(0.3f, 0.5f, &m);
    Adjust(GR_FORMAT_DXT1, block, {4, 4}, m);
    // Endpoints 0x1000 and 0x8000 in ascending order select three-colour mode. Swapping them would
    // make index 3, used by the whole first row (0xFF), an opaque colour.
    EXPECT_LE(block[0] | block[1] << 8, block[2] | block[3] << 8);
    uint32_t out[16];
    ImgDxtDecodeBlock(out, block, 1, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i] >> 24, 0u);
    // A four-colour block whose endpoints become equal decodes as one opaque colour.
    uint8_t four[8] = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixBrightnessContrast(1, 1, &m);
    // Both endpoints become 0xFFFF, and equal endpoints select three-colour mode, where index 3 is
    // transparent. 0xE4 uses index 3 once per row, so the indices must change too for that texel
    // to stay opaque.
    Adjust(GR_FORMAT_DXT1, four, {4, 4}, m);
    ImgDxtDecodeBlock(out, four, 1, 0);
    for (uint32_t t : out)
        EXPECT_EQ(t, 0xFFFFFFFFu);
}

TEST(ImgFlipTest, PixelsAndBlocks) {
    uint32_t px[9];
    for (uint32_t i = 0; i < 9; ++i)
        px[i] = i;
    uint8_t* levels[1] = {reinterpret_cast<uint8_t*>(px)};
    ImgFlip(levels, GR_FORMAT_ARGB8888, {3, 3}, 1, true, true);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(px[i], 8 - i);

    uint8_t block[8] = {1, 2, 3, 4, 0x1B, 0xE4, 0x00, 0xFF};
    levels[0] = block;
    // A horizontal flip reverses the four 2-bit indices of each row byte: 0x1B (3, 2, 1, 0 from
    // the low bits) becomes 0xE4 (0, 1, 2, 3). The endpoints in the first four bytes stay.
    ImgFlip(levels, GR_FORMAT_DXT1, {4, 4}, 1, true, false);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[4], 0xE4);
    EXPECT_EQ(block[5], 0x1B);
    EXPECT_EQ(block[7], 0xFF);

    // Twice in the same direction restores DXT5 bit for bit.
    std::mt19937 rng(3);
    ImgLevels img = ImgMemAlloc(GR_FORMAT_DXT5, {16, 8}, 0, nullptr);
    std::vector<std::vector<uint8_t>> saved;
    // The five levels are 16x8, 8x4, 4x2, 2x1 and 1x1, so the last three are smaller than one 4x4
    // block.
    for (uint32_t l = 0; l < 5; ++l) {
        const uint32_t size = ImgFmtCalcLevelSize(GR_FORMAT_DXT5, {16, 8}, l);
        for (uint32_t i = 0; i < size; ++i)
            img[l][i] = uint8_t(rng());
        saved.emplace_back(img[l], img[l] + size);
    }
    for (bool fx : {true, false}) {
        ImgFlip(img, GR_FORMAT_DXT5, {16, 8}, 5, fx, !fx);
        ImgFlip(img, GR_FORMAT_DXT5, {16, 8}, 5, fx, !fx);
        for (uint32_t l = 0; l < 5; ++l)
            EXPECT_EQ(0, std::memcmp(img[l], saved[l].data(), saved[l].size())) << l;
    }
    MemFree(img);
}

TEST(ImgFlipTest, DecodedBlocksMirror) {
    // Mirroring a DXT3 level flips its decoded texels exactly.
    std::mt19937 rng(5);
    uint8_t level[2 * 16];
    for (uint8_t& b : level)
        b = uint8_t(rng());
    uint32_t before[2][16], after[2][16];
    for (int b = 0; b < 2; ++b)
        ImgDxtDecodeBlock(before[b], level + 16 * b, 2, 0);
    uint8_t* levels[1] = {level};
    ImgFlip(levels, GR_FORMAT_DXT3, {8, 4}, 1, true, true);
    for (int b = 0; b < 2; ++b)
        ImgDxtDecodeBlock(after[b], level + 16 * b, 2, 0);
    // Texel (x, y) must come from (7 - x, 3 - y), so the blocks trade places as well: (0, 0) reads
    // texel 15 of block 1.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(after[x / 4][4 * y + x % 4], before[(7 - x) / 4][4 * (3 - y) + (7 - x) % 4]);
}

TEST(ImgSampleTest, AlphaAndUnpack) {
    uint8_t block[16] = {200, 100, 0, 0, 0, 0, 0, 0};
    block[2] = 2; // texel 0 index 2
    // With alpha0 above alpha1, index 2 is (6 * 200 + 100) / 7, rounded to 186. In the opposite
    // order it is (4 * 100 + 200) / 5 = 120, and index 6 means 0.
    EXPECT_EQ(ImgSampleAlpha(block, GR_FORMAT_DXT5, {4, 4}, {0, 0}), 186u);
    block[0] = 100;
    block[1] = 200;
    EXPECT_EQ(ImgSampleAlpha(block, GR_FORMAT_DXT5, {4, 4}, {0, 0}), 120u);
    block[2] = 6;
    EXPECT_EQ(ImgSampleAlpha(block, GR_FORMAT_DXT5, {4, 4}, {0, 0}), 0u);
    // A 2x8 level at v = 1 reads the second block.
    uint8_t two[32] = {10, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       77, 77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Width 2 still takes a whole 16-byte block, so the second block starts at byte 16; v = 1 must
    // land on the last row, not past it.
    EXPECT_EQ(ImgSampleAlpha(two, GR_FORMAT_DXT5, {2, 8}, {0, 1}), 77u);
    EXPECT_DEATH(ImgSampleAlpha(two, GR_FORMAT_DXT5, {2, 8}, {0, 1.5f}), "uv.x >= 0");

    uint32_t px[5] = {0x00000000, 0x40000000, 0x7F000000, 0x80000000, 0xFF000000};
    uint32_t copy[5];
    std::memcpy(copy, px, sizeof(px));
    uint8_t* levels[1] = {reinterpret_cast<uint8_t*>(copy)};
    // The lower half maps alpha a to min(2a, 255), so 0x40 gives 128 and 0x80 saturates. The upper
    // half, below, maps it to max(2(a - 128), 0), so 0x80 gives 0 and 0xFF gives 254.
    ImgUnpack(levels, GR_FORMAT_ARGB8888, {5, 1}, 1, true);
    const uint32_t lower[5] = {0, 128, 254, 255, 255};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(copy[i] >> 24, lower[i]);
    // The first unpack overwrote copy, so the input is restored before the other half is taken.
    std::memcpy(copy, px, sizeof(px));
    ImgUnpack(levels, GR_FORMAT_ARGB8888, {5, 1}, 1, false);
    const uint32_t upper[5] = {0, 0, 0, 0, 254};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(copy[i] >> 24, upper[i]);
    EXPECT_DEATH(ImgUnpack(levels, GR_FORMAT_DXT1, {4, 4}, 1, true), "unpack");

    // DXT5: the colour block stays bit for bit; alpha0 = 0 blocks are left alone.
    uint8_t dxt5[32] = {0,   0,   1, 2, 3, 4, 5, 6, 9, 8, 7, 6, 5, 4, 3, 2,
                        200, 100, 0, 0, 0, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2};
    uint8_t saved[32];
    std::memcpy(saved, dxt5, 32);
    levels[0] = dxt5;
    ImgUnpack(levels, GR_FORMAT_DXT5, {8, 4}, 1, false);
    EXPECT_EQ(0, std::memcmp(dxt5, saved, 16));
    EXPECT_EQ(0, std::memcmp(dxt5 + 24, saved + 24, 8));
    uint32_t alphas[16] = {};
    ImgDxtDecodeAlpha8(alphas, dxt5 + 16);
    EXPECT_EQ(alphas[0] >> 24, 2u * (200 - 128));
}

TEST(ImgAdjTest, ColourHalvesOfDxt5AndWholeChainFlip) {
    // Inverting the colours of a DXT5 block swaps its endpoints' order: the larger is stored
    // first and the indices are exchanged, so every texel decodes to the inverted colour.
    uint8_t block[16] = {0x80, 0x80, 0,    0,    0,    0,    0,    0,
                         0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    uint32_t before[16], after[16];
    ImgDxtDecodeBlock(before, block, 3, 0);
    ImgAdjMatrix m = {{{-1, 0, 0, 255}, {0, -1, 0, 255}, {0, 0, -1, 255}}};
    uint8_t* levels[1] = {block};
    // Red 0xF800 and blue 0x001F invert to 0x07FF and 0xFFE0, so the first endpoint would be the
    // smaller one without the exchange.
    ImgAdjustColor(levels, GR_FORMAT_DXT5, {4, 4}, 1, &m);
    EXPECT_GE(block[8] | block[9] << 8, block[10] | block[11] << 8);
    ImgDxtDecodeBlock(after, block, 3, 0);
    for (int i = 0; i < 16; ++i)
        for (int s = 0; s < 24; s += 8)
            EXPECT_NEAR(double((after[i] >> s) & 0xFF), 255.0 - double((before[i] >> s) & 0xFF),
                        9.0);

    // A 256x256 DXT1 chain flips without re-encoding: twice gives back every level.
    ImgLevels img = ImgMemAlloc(GR_FORMAT_DXT1, {256, 256}, 0, nullptr);
    std::mt19937 rng(13);
    std::vector<uint8_t> saved;
    for (uint32_t l = 0; l < 9; ++l)
        for (uint32_t i = 0; i < ImgFmtCalcLevelSize(GR_FORMAT_DXT1, {256, 256}, l); ++i) {
            img[l][i] = uint8_t(rng());
            saved.push_back(img[l][i]);
        }
    ImgFlip(img, GR_FORMAT_DXT1, {256, 256}, 9, true, true);
    ImgFlip(img, GR_FORMAT_DXT1, {256, 256}, 9, true, true);
    // saved holds the nine levels end to end, so at advances by each level's size in the order
    // they were filled.
    size_t at = 0;
    for (uint32_t l = 0; l < 9; ++l) {
        const uint32_t size = ImgFmtCalcLevelSize(GR_FORMAT_DXT1, {256, 256}, l);
        EXPECT_EQ(0, std::memcmp(img[l], saved.data() + at, size)) << l;
        at += size;
    }
    MemFree(img);
}

} // namespace
