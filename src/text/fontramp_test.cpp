#include "text/fontramp.h"

#include "text/fontgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"

namespace {

constexpr uint32_t kArgb = 21;
uint32_t Identity(uint32_t, uint32_t argb) {
    return argb;
}

std::vector<std::u16string> s_logged;
void Capture(uint32_t, const char16_t* text) {
    s_logged.push_back(text);
}

// Ramps need only the renderer's pixel conversion: the rest of its record makes nothing.
const FontGrProcs* IdentityRenderer() {
    static const FontGrProcs procs = [] {
        FontGrSetProcs(nullptr);
        FontGrProcs p = FontGrGet();
        p.convertPixel = Identity;
        return p;
    }();
    return &procs;
}

class FontRampTest : public ::testing::Test {
  protected:
    void SetUp() override { FontGrSetProcs(IdentityRenderer()); }
    void TearDown() override { FontGrSetProcs(nullptr); }
};

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

TEST_F(FontRampTest, WhiteWithFlatLevelsIsCoverageAsAlpha) {
    const uint8_t levels[4] = {0, 255, 255, 255};
    const FontRamp* ramp = FontRampGet(kArgb, 0xFFFFFFFF, levels);
    ASSERT_TRUE(ramp);
    for (uint32_t v = 0; v < 256; ++v)
        ASSERT_EQ(ramp->entry[FONT_RAMP_NORMAL][v], v << 24 | 0xFFFFFF) << v;
}

TEST_F(FontRampTest, FringeCoreAndBlendedRowsKnownAnswers) {
    // Text colour r 96, g 64, b 32; shadow (x 100 / 200) r 48, g 32, b 16; highlight r 181,
    // g 138, b 85.
    const uint8_t levels[4] = {0, 100, 200, 250};
    const FontRamp* ramp = FontRampGet(kArgb, 0xFF604020, levels);
    ASSERT_TRUE(ramp);
    const struct {
        uint32_t row, j, pixel;
    } cases[] = {
        {0, 0, Argb(0, 48, 32, 16)},
        {0, 50, Argb(127, 48, 32, 16)},    // alpha 255 x 50 / 100; the shadow colour
        {0, 150, Argb(255, 72, 48, 24)},   // halfway from shadow to text
        {0, 200, Argb(255, 96, 64, 32)},   // the text colour
        {0, 225, Argb(255, 138, 101, 58)}, // halfway from text to highlight
        {0, 255, Argb(255, 181, 138, 85)},
        // Over a black shadow of coverage 16 (alpha 40): B = 215 x 128 / 255 = 107, C = 148.
        {2, 50, Argb(148, 41, 27, 13)},
        // Over a full shadow: opaque, the colour weighted by its own alpha.
        {9, 0, Argb(255, 0, 0, 0)},
        {9, 50, Argb(255, 23, 15, 7)},
        {9, 255, Argb(255, 181, 138, 85)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ramp->entry[c.row][c.j], c.pixel) << c.row << " " << c.j;
    for (uint32_t j = 0; j < 256; ++j)
        ASSERT_EQ(ramp->entry[FONT_RAMP_BLENDED_BLACK][j], ramp->entry[FONT_RAMP_NORMAL][j]);
}

TEST_F(FontRampTest, ZeroLevelsDoNotDivide) {
    const uint8_t levels[4] = {0, 0, 0, 0};
    const FontRamp* ramp = FontRampGet(kArgb, 0x80FF0000, levels);
    ASSERT_TRUE(ramp);
    EXPECT_EQ(ramp->entry[0][0], 0u);
    EXPECT_EQ(ramp->entry[0][1], Argb(0x80, 255, 85, 85)); // highlight at full alpha
}

TEST_F(FontRampTest, CacheSharesAndAgesOut) {
    const uint8_t levels[4] = {0, 255, 255, 255};
    const FontRamp* a = FontRampGet(kArgb, 0xFFFFFFFF, levels);
    EXPECT_EQ(FontRampGet(kArgb, 0xFFFFFFFF, levels), a);
    const FontRamp* other = FontRampGet(kArgb + 1, 0xFFFFFFFF, levels); // the format is keyed
    EXPECT_NE(other, a);
    EXPECT_EQ(FontRampCacheCount(), 2u);
    // One used every frame stays; the other goes on its 6,001st trim unused.
    for (uint32_t frame = 1; frame <= 6000; ++frame) {
        FontRampGet(kArgb, 0xFFFFFFFF, levels);
        FontRampCacheTrim(0);
    }
    EXPECT_EQ(FontRampCacheCount(), 2u);
    FontRampGet(kArgb, 0xFFFFFFFF, levels);
    FontRampCacheTrim(0);
    EXPECT_EQ(FontRampCacheCount(), 1u);
    FontRampCacheTrim(1);
    EXPECT_EQ(FontRampCacheCount(), 0u);
}

// The lack is logged once, as a missing service.
TEST(FontRampNoConvertTest, WithoutAPixelConversionNoRampIsMade) {
    FontGrSetProcs(nullptr);
    s_logged.clear();
    LogAddHandler(Capture);
    const uint8_t levels[4] = {0, 255, 255, 255};
    EXPECT_EQ(FontRampGet(kArgb, 0xFFFFFFFF, levels), nullptr);
    EXPECT_EQ(FontRampGet(kArgb, 0xFFFFFFFF, levels), nullptr);
    LogRemoveHandler(Capture);
    EXPECT_EQ(FontRampCacheCount(), 0u);
    ASSERT_EQ(s_logged.size(), 1u);
    EXPECT_EQ(s_logged[0].rfind(u"missing service: ", 0), 0u);
}

// A ramp whose entries name their own row and coverage.
FontRamp MarkerRamp() {
    FontRamp ramp;
    for (uint32_t row = 0; row < FONT_RAMP_ROWS; ++row)
        for (uint32_t j = 0; j < 256; ++j)
            ramp.entry[row][j] = row << 8 | j;
    return ramp;
}

TEST(FontConvertTest, EffectConverters) {
    // 4 x 4 coverage: 200 at (row 1, col 1), 100 at (2, 2).
    const uint8_t band[16] = {0, 0, 0, 0, 0, 200, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0};
    const FontRamp ramp = MarkerRamp();
    const struct {
        uint32_t flags;
        uint32_t bpp;
        uint32_t y, x;
        uint32_t entry; // row << 8 | coverage index
        bool logs;
    } cases[] = {
        {0, 2, 1, 1, 200, false},
        {0x02, 2, 1, 1, 200, false}, // not an effect
        {0x04, 2, 0, 0, 255, false}, // inverted
        {0x04, 1, 1, 1, 55, false},
        {0x01, 2, 1, 2, 200, false}, // bold: the left neighbour
        {0x01, 2, 2, 3, 100, false},
        {0x01, 2, 1, 1, 200, false},
        {0x10, 2, 2, 2, 13 << 8 | 100, false}, // shadow from (1, 1): 200 / 16 + 1
        {0x10, 4, 3, 3, 7 << 8 | 0, false},
        {0x10, 2, 1, 1, 200, false},         // nothing up-left of it
        {0x20, 2, 0, 0, 13 << 8 | 0, false}, // shadow from (1, 1)
        {0x20, 2, 1, 1, 7 << 8 | 200, false},
        {0x20, 2, 3, 3, 0, false},           // nothing inside the band
        {0x08, 2, 1, 2, 10 << 8 | 0, false}, // glow: 300 / 32 + 1
        {0x08, 2, 3, 0, 0, false},
        {0x40, 2, 0, 0, 2 << 8 | 0, false}, // soft glow: 300 / 192 + 1
        {0x40, 2, 3, 3, 2 << 8 | 0, false},
        {0x18, 2, 2, 2, 100, true}, // two effects: plain, logged
        {0x01, 1, 1, 2, 0, true},   // no one-byte bold
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> dest(16 * c.bpp, 0xEE);
        uint8_t* destLevels[1] = {dest.data()};
        const uint8_t* srcLevels[1] = {band};
        s_logged.clear();
        LogAddHandler(Capture);
        FontConvert(destLevels, 0, 0, 4, srcLevels, 4, 4, 1, c.flags, &ramp, c.bpp);
        LogRemoveHandler(Capture);
        uint32_t got = 0;
        memcpy(&got, dest.data() + (c.y * 4 + c.x) * c.bpp, c.bpp);
        const uint32_t mask = c.bpp == 4 ? 0xFFFFFFFF : (1u << (8 * c.bpp)) - 1;
        EXPECT_EQ(got, c.entry & mask)
            << "flags " << c.flags << " bpp " << c.bpp << " at " << c.y << "," << c.x;
        bool logged = false;
        for (const std::u16string& line : s_logged)
            logged |= line.find(u"FontConvert(): No converter available for effects") !=
                      std::u16string::npos;
        EXPECT_EQ(logged, c.logs) << "flags " << c.flags;
    }
}

TEST(FontConvertTest, EveryLevelLandsAtItsScaledOffset) {
    const uint8_t level0[16] = {};
    const uint8_t level1[4] = {1, 2, 3, 4};
    const uint8_t level2[1] = {9};
    const uint8_t* src[3] = {level0, level1, level2};
    std::vector<uint16_t> d0(64, 0xEEEE), d1(16, 0xEEEE), d2(4, 0xEEEE);
    uint8_t* dest[3] = {reinterpret_cast<uint8_t*>(d0.data()),
                        reinterpret_cast<uint8_t*>(d1.data()),
                        reinterpret_cast<uint8_t*>(d2.data())};
    const FontRamp ramp = MarkerRamp();
    FontConvert(dest, 4, 2, 8, src, 4, 4, 3, 0, &ramp, 2);
    EXPECT_EQ(d0[2 * 8 + 4], 0u);
    EXPECT_EQ(d0[2 * 8 + 3], 0xEEEE); // left of the band untouched
    EXPECT_EQ(d0[5 * 8 + 7], 0u);
    EXPECT_EQ(d0[6 * 8 + 4], 0xEEEE); // below it too
    EXPECT_EQ((std::vector<uint16_t>{d1[6], d1[7], d1[10], d1[11]}),
              (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(d1[5], 0xEEEE);
    EXPECT_EQ(d2[1], 9u); // (4, 2) >> 2 is (1, 0)
    EXPECT_DEATH(FontConvert(dest, 0, 0, 2, src, 4, 4, 1, 0, &ramp, 2), "destWidth >= bandDims.x");
}

} // namespace
