/*
 * Tests the inverse palette and the bicubic scaler. The palette tests use a grey ramp with known
 * answers and a random palette compared with an exhaustive search. The scaler tests check which
 * size pairs count as halving, one exact box average, and that flat images come out unchanged.
 */
#include "img/imgpal.h"
#include "img/imgscale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

TEST(ImgPalTest, HasAlphaAndTransparentEntry) {
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | i * 0x010101;
    EXPECT_FALSE(ImgPalHasAlpha(palette));
    uint8_t* inverse = ImgPalMakeInverse(palette);
    // All alphas are 255 here, so the first entry is the lowest.
    EXPECT_EQ(inverse[IMG_PAL_INVERSE_TRANSPARENT], 0);
    EXPECT_EQ(inverse[0xFFFF], 255);
    EXPECT_EQ(inverse[0], 0);
    ImgPalFreeInverse(inverse);

    // Two entries share alpha 0; the lower index, 7, must win.
    palette[7] = 0x00123456;
    palette[200] = 0x00000000;
    EXPECT_TRUE(ImgPalHasAlpha(palette));
    inverse = ImgPalMakeInverse(palette);
    EXPECT_EQ(inverse[IMG_PAL_INVERSE_TRANSPARENT], 7);
    ImgPalFreeInverse(inverse);
    EXPECT_DEATH(ImgPalFreeInverse(nullptr), "inverse");
}

// Every answer is as near as the nearest opaque entry, give or take the grid's reach.
TEST(ImgPalTest, InverseFindsNearEntries) {
    // A fixed seed gives the same palette on each run.
    std::mt19937 rng(7);
    uint32_t palette[256];
    for (uint32_t& p : palette)
        p = 0xFF000000 | (rng() & 0xFFFFFF);
    uint8_t* inverse = ImgPalMakeInverse(palette);
    auto dist = [](uint32_t a, uint32_t b) {
        int d = 0;
        for (int s = 0; s < 24; s += 8) {
            const int x = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
            d += x * x;
        }
        return d;
    };
    // A step of 97 samples the table thinly, yet varies the bits of all three channels.
    for (uint32_t c = 0; c < 65536; c += 97) {
        // Widens 5 and 6 bits to 8 so that the top value reaches 255: 31 * 8 + 31 / 4 = 255 and 63
        // * 4 + 63 / 16 = 255.
        const uint32_t r = (c >> 11) * 8 + (c >> 11) / 4,
                       g = ((c >> 5) & 63) * 4 + ((c >> 5) & 63) / 16,
                       b = (c & 31) * 8 + (c & 31) / 4;
        const uint32_t color = r << 16 | g << 8 | b;
        // Larger than any real distance, which is at most 3 * 255 * 255 = 195075.
        int best = 1 << 30;
        uint32_t bestEntry = 0;
        for (uint32_t p : palette)
            if (dist(p, color) < best) {
                best = dist(p, color);
                bestEntry = p;
            }
        // A query cell's list holds every entry within 8 of the colour in each channel.
        bool near = true;
        for (int s = 0; s < 24; s += 8)
            near = near && std::abs(int((bestEntry >> s) & 0xFF) - int((color >> s) & 0xFF)) <= 8;
        if (near) {
            // Distances are compared, not indices, since two entries may be equally near. When the
            // nearest entry is further off than 8 in some channel, the grid may miss it and
            // nothing is asserted.
            EXPECT_EQ(dist(palette[inverse[c]], color), best) << c;
        }
    }
    ImgPalFreeInverse(inverse);
}

TEST(ImgScaleTest, PathsAndKnownAnswers) {
    EXPECT_TRUE(ImgScaleIsHalving({128, 128}, {256, 256}));
    // Both sides must halve; here the height shrinks to a quarter.
    EXPECT_FALSE(ImgScaleIsHalving({128, 64}, {256, 256}));
    EXPECT_FALSE(ImgScaleIsHalving({50, 50}, {100, 100}));
    EXPECT_FALSE(ImgScaleIsHalving({1, 1}, {2, 1}));

    // Sharpness 0 halving is the 2x2 box average.
    std::vector<uint32_t> src(16), dst(4);
    for (uint32_t i = 0; i < 16; ++i)
        src[i] = 0xFF000000 | (i * 10) << 16 | (i * 3);
    ImgScaleBicubic(dst.data(), {2, 2}, src.data(), {4, 4}, 0.0f);
    // Red is 100 / 4 = 25 exactly; blue is 30 / 4 = 7.5 and rounds up to 8.
    EXPECT_EQ(dst[0], 0xFF000000u | ((0 + 10 + 40 + 50) / 4) << 16 |
                          uint32_t((0 + 3 + 12 + 15) / 4.0 + 0.5));

    // Opaque in, opaque out; fully transparent in, alpha 0 and unweighted colour out.
    for (uint32_t& p : src)
        p = 0x00406080;
    std::vector<uint32_t> out(9);
    ImgScaleBicubic(out.data(), {3, 3}, src.data(), {4, 4}, 0.5f);
    for (uint32_t p : out)
        EXPECT_EQ(p, 0x00406080u);
    // A flat image must stay flat at full sharpness too, which holds only if the filter weights
    // sum to one.
    for (uint32_t& p : src)
        p = 0xFF112233;
    ImgScaleBicubic(out.data(), {3, 3}, src.data(), {4, 4}, 1.0f);
    for (uint32_t p : out)
        EXPECT_EQ(p, 0xFF112233u);

    // A one-pixel column scaled in height.
    std::vector<uint32_t> col = {0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF};
    std::vector<uint32_t> half(2);
    ImgScaleBicubic(half.data(), {1, 2}, col.data(), {1, 4}, 0.5f);
    // Bounds rather than exact values, because the filter may mix some of the other half into each
    // pixel.
    EXPECT_LT(half[0] & 0xFF, 0x40u);
    EXPECT_GT(half[1] & 0xFF, 0xC0u);
}

} // namespace
