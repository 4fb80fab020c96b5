/*
 * Runs pixel converters on small rectangles, first one at a time and then through the blit engine.
 * Convert looks up the converter for a destination, source and operation, and the tests compare
 * its output with hand-worked values, with a block from ImgDxtEncodeBlock or with a second
 * conversion. Later tests build Image objects and call ImgBltLevels or ImgBlt to check pass
 * counts, clipping, preconditions and how lower levels are filled. Each test sets up its own data,
 * so none needs another to run first.
 */
#include "img/imgblt.h"
#include "img/imgblt_local.h"

#include "base/rtl/bytes.h"
#include "base/rtl/mem.h"
#include "img/imgdxt.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "img/imgmip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Runs the converter of one key on a rectangle.
void Convert(uint32_t dest, uint32_t source, uint32_t op, void* d, int32_t dp, const void* s,
             int32_t sp, Coord2u dims, const uint32_t* destPal = nullptr,
             const uint8_t* inverse = nullptr, const uint32_t* srcPal = nullptr) {
    // A missing key fails the ASSERT, which returns from this helper alone, and the calling test
    // goes on with its output unchanged. The macro needs a void function, so results come back
    // through buffers.
    const ImgBltConverter* c = ImgBltFindConverter(dest, source, op);
    ASSERT_NE(c, nullptr) << dest << " from " << source << " op " << op;
    c->convert(static_cast<uint8_t*>(d), destPal, inverse, dp, static_cast<const uint8_t*>(s),
               srcPal, sp, &dims);
}

uint32_t ToArgb(uint32_t format, uint32_t value) {
    uint32_t out = 0;
    Convert(GR_FORMAT_ARGB8888, format, 0, &out, 4, &value, 4, {1, 1});
    return out;
}

// Starting out at 0 matters for narrow formats: an 8-bit destination writes one byte, and the
// callers compare the whole 32-bit word.
uint32_t FromArgb(uint32_t format, uint32_t argb) {
    uint32_t out = 0;
    Convert(format, GR_FORMAT_ARGB8888, 0, &out, 4, &argb, 4, {1, 1});
    return out;
}

TEST(ImgBltTest, KeyTable) {
    EXPECT_EQ(ImgBltConverterCount(), 154u);
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        EXPECT_NE(ImgBltFindConverter(GR_FORMAT_ARGB8888, f, 0), nullptr) << f;
        EXPECT_EQ(ImgBltFindConverter(f, GR_FORMAT_ARGB8888, 0) != nullptr, f != GR_FORMAT_R32F)
            << f;
        EXPECT_NE(ImgBltFindConverter(f, f, 0), nullptr) << f;
    }
    EXPECT_EQ(ImgBltFindConverter(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 2), nullptr);
}

TEST(ImgBltTest, RowConvertersKnownAnswers) {
    EXPECT_EQ(FromArgb(GR_FORMAT_ARGB4444, 0x80404040), 0x8444u);
    EXPECT_EQ(FromArgb(GR_FORMAT_ARGB4444, 0xFF808080), 0xF888u);
    EXPECT_EQ(ToArgb(GR_FORMAT_ARGB4444, 0xF888), 0xFF888888u);
    // The expected greys follow ImgLuminance, which truncates: green gives 46649 * 255 >> 16 =
    // 181, although the exact quotient is 181.51. The weights add up to 65793, so white gives
    // 16777215 >> 16 = 255.
    EXPECT_EQ(FromArgb(GR_FORMAT_L8, 0xFFFF0000), 56u);
    EXPECT_EQ(FromArgb(GR_FORMAT_L8, 0xFF00FF00), 181u);
    EXPECT_EQ(FromArgb(GR_FORMAT_L8, 0xFF0000FF), 18u);
    EXPECT_EQ(FromArgb(GR_FORMAT_L8, 0xFFFFFFFF), 255u);
    EXPECT_EQ(FromArgb(GR_FORMAT_AL8, 0x10FFFFFF), 255u);
    EXPECT_EQ(ToArgb(GR_FORMAT_AL8, 0x40), 0x40404040u);
    EXPECT_EQ(ToArgb(GR_FORMAT_A8, 0x40), 0x40FFFFFFu);
    EXPECT_EQ(ToArgb(GR_FORMAT_VU88, 0x0000), 0xFF8080FFu);
    EXPECT_EQ(FromArgb(GR_FORMAT_VU88, 0xFF8080FF), 0u);
    EXPECT_EQ(FromArgb(GR_FORMAT_XRGB8888, 0x12345678), 0x12345678u);
    EXPECT_EQ(ToArgb(GR_FORMAT_XRGB8888, 0x12345678), 0xFF345678u);
    EXPECT_EQ(FromArgb(GR_FORMAT_RGB555, 0xFFFFFFFF), 0x7FFFu);
    // 0.5 * 255 = 127.5 is cut to 0x7F, not rounded up to 0x80.
    const float halves[3] = {0.5f, 1.0f, 0.0f};
    const uint32_t want[3] = {0xFF7F7F7F, 0xFFFFFFFF, 0xFF000000};
    for (int i = 0; i < 3; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &halves[i], 4);
        EXPECT_EQ(ToArgb(GR_FORMAT_R32F, bits), want[i]);
    }
    // 16-bit formats come back unchanged from ARGB 8888 (RGB 555 without bit 15).
    for (uint32_t v = 0; v < 65536; ++v) {
        ASSERT_EQ(FromArgb(GR_FORMAT_RGB565, ToArgb(GR_FORMAT_RGB565, v)), v);
        ASSERT_EQ(FromArgb(GR_FORMAT_ARGB4444, ToArgb(GR_FORMAT_ARGB4444, v)), v);
        ASSERT_EQ(FromArgb(GR_FORMAT_ARGB1555, ToArgb(GR_FORMAT_ARGB1555, v)), v);
        ASSERT_EQ(FromArgb(GR_FORMAT_RGB555, ToArgb(GR_FORMAT_RGB555, v)), v & 0x7FFF);
    }
    // The converters agree with the single-pixel converter where that one applies.
    for (uint32_t v : {0x00000000u, 0x80FF4020u, 0x7F102030u, 0xFFFFFFFFu, 0x12345678u})
        for (uint32_t f :
             {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB1555, GR_FORMAT_RGB565, GR_FORMAT_RGB555})
            EXPECT_EQ(FromArgb(f, v), ImgFmtConvertPixel(f, GR_FORMAT_ARGB8888, v)) << f;
}

TEST(ImgBltTest, PalettedDestinationUsesInverse) {
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | i * 0x010101;
    palette[9] = 0x00000000;
    // One entry for each of the 65536 5-6-5 codes, and a last one that ImgPalIndex returns for
    // alpha below 128.
    std::vector<uint8_t> inverse(65537, 0);
    inverse[65536] = 9;
    inverse[ImgPack565(0x80, 0x80, 0x80)] = 0x80;
    // Same colour on both sides of the alpha limit: 0x7F = 127 takes the transparent entry 9, 0x80
    // = 128 is looked up by its 5-6-5 code.
    uint32_t src[2] = {0x7F808080, 0x80808080};
    uint8_t out[2];
    Convert(GR_FORMAT_P8, GR_FORMAT_ARGB8888, 0, out, 2, src, 8, {2, 1}, palette, inverse.data());
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 0x80);
}

TEST(ImgBltTest, BlendsOfArgb) {
    for (uint32_t a = 0; a <= 255; ++a) {
        uint32_t dest = 0x40102030, src = a << 24 | 0xC0D0E0;
        Convert(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 1, &dest, 4, &src, 4, {1, 1});
        EXPECT_EQ(dest >> 24, a > 0x40 ? a : 0x40u);
        // Weight 0 keeps the destination colour exactly: alpha 8 gives (15 * 8 + 128) / 255 = 0,
        // alpha 9 gives 263 / 255 = 1.
        if (a <= 8) {
            EXPECT_EQ(dest & 0xFFFFFF, 0x102030u) << a;
        }
        // Weight 15 gives the source colour exactly: alpha 247 gives 3833 / 255 = 15, alpha 246
        // gives 3818 / 255 = 14.
        if (a >= 247) {
            EXPECT_EQ(dest & 0xFFFFFF, 0xC0D0E0u) << a;
        }
    }
    // A colour blended onto itself must not drift: for equal inputs ImgBlend subtracts and adds
    // the same rounded term, so the rounding cancels.
    uint32_t same = 0x80123456, src = 0x80123456;
    Convert(GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 1, &same, 4, &src, 4, {1, 1});
    EXPECT_EQ(same, 0x80123456u);
    // ARGB 1555: alpha 100 keeps the bit clear, 128 sets it.
    uint16_t d1555 = 0x001F;
    uint32_t s100 = 0x64FF0000, s128 = 0x80FF0000;
    Convert(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 1, &d1555, 2, &s100, 4, {1, 1});
    EXPECT_FALSE(d1555 & 0x8000);
    Convert(GR_FORMAT_ARGB1555, GR_FORMAT_ARGB8888, 1, &d1555, 2, &s128, 4, {1, 1});
    EXPECT_TRUE(d1555 & 0x8000);
    // AL 8 and L 8 give the same byte.
    uint8_t al8 = 0x30, l8 = 0x30;
    uint32_t s = 0x90A0B0C0;
    Convert(GR_FORMAT_AL8, GR_FORMAT_ARGB8888, 1, &al8, 1, &s, 4, {1, 1});
    Convert(GR_FORMAT_L8, GR_FORMAT_ARGB8888, 1, &l8, 1, &s, 4, {1, 1});
    EXPECT_EQ(al8, l8);
}

// The blends compute g_alphaBlendTable's sums in registers: every weight and pair of values
// agrees with the table.
TEST(ImgBltTest, ComputedBlendEqualsTheTable) {
    // Covers 16 * 256 * 256 = 1048576 cases. Traced for k = 3, s = 100, d = 50: j = 3, whole = 50,
    // part = 100, and the result is 50 - 158 / 15 + 308 / 15 = 50 - 10 + 20 = 60.
    for (uint32_t k = 0; k < 16; ++k)
        for (uint32_t s = 0; s < 256; ++s)
            for (uint32_t d = 0; d < 256; ++d)
                ASSERT_EQ(ImgBlend(k, s, d), g_alphaBlendTable[k][s] + g_alphaBlendTable[15 - k][d])
                    << k << " " << s << " " << d;
}

TEST(ImgBltTest, SameFormatCopies) {
    // A DXT1 copy of 6x6 copies two rows of two blocks.
    uint8_t src[64], packed[32], padded[64];
    for (int i = 0; i < 64; ++i)
        src[i] = uint8_t(i);
    std::memset(packed, 0xEE, sizeof(packed));
    // For block formats the pitch is the bytes per row of blocks. 16 bytes are copied per row,
    // while the source steps by 32, so the second row starts at src + 32.
    Convert(GR_FORMAT_DXT1, GR_FORMAT_DXT1, 0, packed, 16, src, 32, {6, 6});
    EXPECT_EQ(0, std::memcmp(packed, src, 16));
    EXPECT_EQ(0, std::memcmp(packed + 16, src + 32, 16));
    std::memset(padded, 0xEE, sizeof(padded));
    // Rows of 2 * 3 = 6 bytes go from pitch 6 to pitch 10. Byte 16 is the first one after the
    // second row and must keep its filler.
    Convert(GR_FORMAT_RGB888, GR_FORMAT_RGB888, 0, padded, 10, src, 6, {2, 3});
    EXPECT_EQ(0, std::memcmp(padded + 10, src + 6, 6));
    EXPECT_EQ(padded[16], 0xEE);
    uint8_t none = 0x55;
    Convert(GR_FORMAT_L8, GR_FORMAT_L8, 0, &none, 1, src, 1, {0, 5});
    Convert(GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, 0, &none, 1, src, 1, {3, 0});
    EXPECT_EQ(none, 0x55);
}

TEST(ImgBltTest, DxtDecoders) {
    // c0 = 0xFFFF is above c1 = 0, so the block has four colours. 0xAA is index 2 four times,
    // which gives 2 * 255 / 3 = 170 = 0xAA per channel.
    uint8_t block[16] = {0xFF, 0xFF, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA};
    uint32_t out[16];
    Convert(GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, 0, out, 16, block, 8, {4, 4});
    EXPECT_EQ(out[0], 0xFFAAAAAAu);
    uint16_t rgb[16];
    block[4] = 0x1B; // indices 3, 2, 1, 0
    Convert(GR_FORMAT_RGB565, GR_FORMAT_DXT1, 0, rgb, 8, block, 8, {4, 4});
    // The lowest two bits belong to the leftmost texel, so column 3 has index 0, white, and column
    // 2 has index 1, black.
    EXPECT_EQ(rgb[3], 0xFFFF);
    EXPECT_EQ(rgb[2], 0x0000);
    // A 5x3 rectangle writes columns 0..4 of rows 0..2 from two blocks.
    uint8_t two[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    // Six columns by four rows, one more each way than the rectangle, so that texels written
    // outside it would overwrite filler.
    std::vector<uint32_t> wide(6 * 4, 0x12345678);
    Convert(GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, 0, wide.data(), 24, two, 16, {5, 3});
    EXPECT_EQ(wide[0], 0xFFFFFFFFu);
    EXPECT_EQ(wide[4], 0xFF000000u); // block 2: three-colour, index 0 = black
    EXPECT_EQ(wide[5], 0x12345678u);
    EXPECT_EQ(wide[18], 0x12345678u);
    // DXTA decodes to white with its alpha; DXTN moves alpha into red.
    uint8_t alpha[16] = {0x40, 0x40, 0, 0, 0, 0, 0, 0};
    Convert(GR_FORMAT_ARGB8888, GR_FORMAT_DXTA, 0, out, 16, alpha, 8, {4, 4});
    EXPECT_EQ(out[7], 0x40FFFFFFu);
    // An alpha block of 0x40 followed by a pure blue colour block (0x001F): 0x40 must show up as
    // red and the result be opaque.
    uint8_t n[16] = {0x40, 0x40, 0, 0, 0, 0, 0, 0, 0x1F, 0, 0x1F, 0, 0, 0, 0, 0};
    Convert(GR_FORMAT_ARGB8888, GR_FORMAT_DXTN, 0, out, 16, n, 16, {4, 4});
    EXPECT_EQ(out[0], 0xFF4000FFu);
}

TEST(ImgBltTest, DxtEncodersRepeatEdgeTexels) {
    // A 2x2 rectangle into DXT1 equals encoding the block with repeated texels.
    const uint32_t px[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    uint8_t block[8];
    Convert(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, 0, block, 8, px, 8, {2, 2});
    // Texels outside the 2x2 rectangle take the nearest one inside: column 1 fills columns 2 and
    // 3, row 1 fills rows 2 and 3.
    uint32_t texels[16] = {px[0], px[1], px[1], px[1], px[2], px[3], px[3], px[3],
                           px[3], px[3], px[3], px[3], px[3], px[3], px[3], px[3]};
    uint32_t words[4], count;
    ImgDxtEncodeBlock(words, &count, texels, 1, 0);
    EXPECT_EQ(ByteLoadLe32(block), words[0]);
    EXPECT_EQ(ByteLoadLe32(block + 4), words[1]);

    // Operation 4 into DXT5 leaves the colour half.
    uint8_t dxt5[16];
    std::memset(dxt5, 0x5A, 16);
    uint32_t solid[16];
    for (uint32_t& t : solid)
        t = 0x80FFFFFF;
    Convert(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, 4, dxt5, 16, solid, 16, {4, 4});
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(dxt5[i], 0x5A);

    // DXT5 from DXTA decodes to white with the alphas; DXT3 from DXTA rounds 8 to 0.
    uint8_t dxta[8] = {8, 9, 0, 0, 0, 0, 0, 0};
    dxta[2] = 0x01; // texel 0 index 1 (alpha 9), others index 0 (alpha 8)
    uint8_t dxt[16];
    Convert(GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0, dxt, 16, dxta, 8, {4, 4});
    uint32_t out[16];
    Convert(GR_FORMAT_ARGB8888, GR_FORMAT_DXT5, 0, out, 16, dxt, 16, {4, 4});
    EXPECT_EQ(out[0], 0x09FFFFFFu);
    EXPECT_EQ(out[1], 0x08FFFFFFu);
    std::memset(dxt, 0x77, 16);
    // Alpha is rounded to four bits: 9 * 15 / 255 = 0.53 gives 1, 8 * 15 / 255 = 0.47 gives 0.
    // Texel 0 is the low nibble, hence 0x01. Operation 4 must leave the colour half at 0x77.
    Convert(GR_FORMAT_DXT3, GR_FORMAT_DXTA, 4, dxt, 16, dxta, 8, {4, 4});
    EXPECT_EQ(dxt[0], 0x01);
    EXPECT_EQ(dxt[1], 0x00);
    EXPECT_EQ(dxt[8], 0x77);

    // DXTN keeps red in the alpha block.
    for (uint32_t& t : solid)
        t = 0xFF405060;
    uint8_t dxtn[16];
    Convert(GR_FORMAT_DXTN, GR_FORMAT_ARGB8888, 0, dxtn, 16, solid, 16, {4, 4});
    Convert(GR_FORMAT_ARGB8888, GR_FORMAT_DXTN, 0, out, 16, dxtn, 16, {4, 4});
    // The shift drops green and blue, which went through lossy 5-6-5 endpoints. Red is exact
    // because an alpha block has 8-bit endpoints.
    EXPECT_EQ(out[0] >> 16, 0xFF40u);
}

TEST(ImgBltTest, DirectDxtConversions) {
    // Equal endpoints select the three-colour mode, where index 3 is transparent. The alpha
    // nibbles must become 0, while the colour half is carried over byte for byte.
    uint8_t dxt1[8] = {0x34, 0x12, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t dxt3[16];
    Convert(GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0, dxt3, 16, dxt1, 8, {4, 4});
    EXPECT_EQ(ByteLoadLe32(dxt3), 0u);
    EXPECT_EQ(ByteLoadLe32(dxt3 + 4), 0u);
    EXPECT_EQ(0, std::memcmp(dxt3 + 8, dxt1, 8));

    // Alpha is 0 throughout, so the DXT1 block must be fully transparent: c0 = 0x4321 goes into
    // both endpoints, which selects the three-colour mode, and each index is 3.
    uint8_t clear3[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x21, 0x43, 0x65, 0x87, 1, 2, 3, 4};
    uint8_t back[8];
    Convert(GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0, back, 8, clear3, 16, {4, 4});
    EXPECT_EQ(ByteLoadLe32(back), 0x43214321u);
    EXPECT_EQ(ByteLoadLe32(back + 4), 0xFFFFFFFFu);

    // The zero first half gives black, the 0xFF endpoints of the second half give opaque texels.
    // In the result c0 = 1 is above c1 = 0, which keeps the four-colour mode without a transparent
    // index, and index 1 picks the black c1.
    uint8_t dxtl[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    Convert(GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, back, 8, dxtl, 16, {4, 4});
    EXPECT_EQ(ByteLoadLe32(back), 1u);
    EXPECT_EQ(ByteLoadLe32(back + 4), 0x55555555u);

    // DXT3 from DXT5: interpolated 8 -> 0, 9 -> 1, 255 -> 15.
    uint8_t dxt5[16] = {8, 9, 0x01, 0, 0, 0, 0, 0};
    dxt5[2] = 0x01 | (7 << 3); // texel 0 index 1 (9), texel 1 index 7 (255 in six-value mode)
    Convert(GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0, dxt3, 16, dxt5, 16, {4, 4});
    EXPECT_EQ(dxt3[0], 0xF1);
    EXPECT_EQ(dxt3[1], 0x00);

    // DXT5 from a 2x2 ARGB 4444 level repeats the last texels.
    const uint16_t px[4] = {0xF00F, 0xF0F0, 0xFF00, 0x8888};
    uint8_t a[16], b[16];
    // Pitch 4 is two 16-bit pixels. The direct route must match encoding the widened colours,
    // where 0xF00F becomes 0xFF0000FF.
    Convert(GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, 0, a, 16, px, 4, {2, 2});
    uint32_t texels[16];
    const uint32_t w[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x88888888};
    const int pick[16] = {0, 1, 1, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    for (int i = 0; i < 16; ++i)
        texels[i] = w[pick[i]];
    uint32_t words[4], count;
    ImgDxtEncodeBlock(words, &count, texels, 3, 0);
    for (int i = 0; i < 4; ++i)
        ByteStoreLe32(b + 4 * i, words[i]);
    EXPECT_EQ(0, std::memcmp(a, b, 16));
}

TEST(ImgBltTest, DxtCompositing) {
    uint8_t dest[16], before[16];
    for (int i = 0; i < 16; ++i)
        dest[i] = before[i] = uint8_t(i * 7 + 1);
    uint8_t clear[16] = {0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
    Convert(GR_FORMAT_DXT3, GR_FORMAT_DXT3, 1, dest, 16, clear, 16, {4, 4});
    EXPECT_EQ(0, std::memcmp(dest, before, 16));
    uint8_t opaque[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 9, 9, 9, 9, 9, 9, 9, 9};
    // Operation 3 blends colour and keeps the destination's alpha bytes 0 to 7. The source is
    // opaque, so its colour half replaces the old one.
    Convert(GR_FORMAT_DXT3, GR_FORMAT_DXT3, 3, dest, 16, opaque, 16, {4, 4});
    EXPECT_EQ(0, std::memcmp(dest, before, 8));
    EXPECT_EQ(0, std::memcmp(dest + 8, opaque + 8, 8));

    // DXT1 alpha from a four-colour source onto a three-colour destination: all opaque c0.
    uint8_t d1[8] = {0x00, 0x80, 0x00, 0x10, 0xFF, 0xFF, 0xFF, 0xFF};
    // Makes c0 = 0x1000 and c1 = 0x8000; the initialiser had them the other way round, which is
    // the four-colour order.
    d1[1] = 0x10;
    d1[3] = 0x80;
    std::memset(d1 + 4, 0, 4);
    uint8_t s1[8] = {0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0};
    // Operation 4 takes over alpha alone. The source has no transparent texel and the destination
    // is opaque already, so the block must come out as it went in.
    Convert(GR_FORMAT_DXT1, GR_FORMAT_DXT1, 4, d1, 8, s1, 8, {4, 4});
    EXPECT_EQ(ByteLoadLe32(d1), 0x80001000u);
    EXPECT_EQ(ByteLoadLe32(d1 + 4), 0u);

    // Pixels onto a block: a 2x2 level composes only its four pixels.
    uint8_t block[16];
    uint32_t white[16];
    for (uint32_t& t : white)
        t = 0xFFFFFFFF;
    uint32_t words[4], count;
    ImgDxtEncodeBlock(words, &count, white, 3, 0);
    for (int i = 0; i < 4; ++i)
        ByteStoreLe32(block + 4 * i, words[i]);
    const uint32_t black[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    // Opaque black covers texels 0, 1, 4 and 5 of the white block. Black and white both fit in
    // 5-6-5 endpoints exactly, so the decoded values can be compared without a tolerance.
    Convert(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, 1, block, 16, black, 8, {2, 2});
    uint32_t out[16];
    ImgDxtDecodeBlock(out, block, 3, 0);
    EXPECT_EQ(out[0] & 0xFFFFFF, 0u);
    EXPECT_EQ(out[5] & 0xFFFFFF, 0u);
    EXPECT_EQ(out[2] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(out[15] & 0xFFFFFF, 0xFFFFFFu);
}

// Whole images through the engine.
struct Image {
    uint32_t format;
    Coord2u dims;
    ImgLevels bits;
    uint32_t* palette = nullptr;
    // Level count 0 asks for the whole chain: a 64x64 image made this way is used down to level 6.
    // ImgMemAlloc sets palette, and the destructor releases the bits at the end of the scope.
    Image(uint32_t f, Coord2u d, uint32_t levels = 0) : format(f), dims(d) {
        bits = ImgMemAlloc(f, d, levels, &palette);
    }
    ~Image() { MemFree(bits); }
    uint32_t* Argb(uint32_t level) { return reinterpret_cast<uint32_t*>(bits[level]); }
};

TEST(ImgBltTest, PassChoice) {
    Image a(GR_FORMAT_P8, {4, 4}, 1), b(GR_FORMAT_P8, {4, 4}, 1);
    for (uint32_t i = 0; i < 256; ++i)
        a.palette[i] = b.palette[i] = 0xFF000000 | i;
    a.palette[3] = b.palette[3] = 0xFFFF0000; // the only red entry
    std::memset(a.bits[0], 3, 16);
    uint32_t passes = 0;
    // With a.palette on both sides the indices can be copied in one pass. The next call passes
    // b.palette, which has equal entries at another address, and takes two: equal content is not
    // enough.
    ImgBltLevels(b.bits, a.palette, GR_FORMAT_P8, nullptr, a.bits, a.palette, GR_FORMAT_P8, nullptr,
                 {4, 4}, 1, 0, &passes);
    EXPECT_EQ(passes, 1u);
    ImgBltLevels(b.bits, b.palette, GR_FORMAT_P8, nullptr, a.bits, a.palette, GR_FORMAT_P8, nullptr,
                 {4, 4}, 1, 0, &passes);
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(b.bits[0][5], 3);

    Image dxt(GR_FORMAT_DXT1, {4, 4}, 3), argb(GR_FORMAT_ARGB8888, {4, 4}, 3);
    // The literal contains zero bytes, so its length is given explicitly. One opaque white block
    // serves 4x4, 2x2 and 1x1 alike, since each takes a whole block.
    for (uint32_t l = 0; l < 3; ++l)
        std::memcpy(dxt.bits[l], "\xFF\xFF\x00\x00\x00\x00\x00\x00", 8);
    ImgBltLevels(argb.bits, nullptr, GR_FORMAT_ARGB8888, nullptr, dxt.bits, nullptr, GR_FORMAT_DXT1,
                 nullptr, {4, 4}, 3, GR_BLT_BLEND, &passes);
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(argb.Argb(2)[0], 0xFFFFFFFFu);

    // The question asked before a blit of outside data gives the same answer as the search.
    struct Case {
        uint32_t dest, source, operation;
        bool can;
    };
    for (const Case& c :
         {Case{GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, GR_BLT_BLEND, true},
          Case{GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB, true},
          Case{GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, 0, true},
          Case{GR_FORMAT_ARGB8888, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB, false},
          Case{GR_FORMAT_ARGB8888, GR_FORMAT_A8, GR_BLT_PRESERVE_DEST_RGB, false},
          Case{GR_FORMAT_R32F, GR_FORMAT_ARGB8888, 0, false}})
        EXPECT_EQ(ImgBltCanConvert(c.dest, c.source, c.operation, true), c.can)
            << c.dest << " " << c.source << " " << c.operation;

    // The pattern matches the text of the failed check. The statement runs in a child process, so
    // the images remain usable afterwards.
    EXPECT_DEATH(ImgBltLevels(argb.bits, nullptr, GR_FORMAT_ARGB8888, nullptr, dxt.bits, nullptr,
                              GR_FORMAT_A8, nullptr, {4, 4}, 1, GR_BLT_PRESERVE_DEST_RGB, nullptr),
                 "\\*passTwo");
    EXPECT_DEATH(ImgBltLevels(argb.bits, nullptr, GR_FORMAT_R32F, nullptr, argb.bits, nullptr,
                              GR_FORMAT_ARGB8888, nullptr, {4, 4}, 1, 0, nullptr),
                 "\\*passTwo");
    EXPECT_DEATH(ImgBltLevels(argb.bits, nullptr, GR_FORMAT_ARGB8888, nullptr, argb.bits, nullptr,
                              GR_FORMAT_ARGB8888, nullptr, {4, 4}, 13, 0, nullptr),
                 "levels < MAX_LEVEL_COUNT");
}

TEST(ImgBltTest, BltPreconditions) {
    Image d(GR_FORMAT_RGB565, {8, 8}), s(GR_FORMAT_ARGB8888, {8, 8});
    auto blt = [&](uint32_t flags, Rect2u rect, Coord2u pos, uint32_t levels) {
        ImgBlt(d.bits, nullptr, d.format, pos, d.dims, nullptr, s.bits, nullptr, s.format, rect,
               s.dims, nullptr, levels, flags, nullptr);
    };
    EXPECT_DEATH(blt(6, {0, 0, 8, 8}, {0, 0}, 1), "PRESERVE_DEST_RGB");
    EXPECT_DEATH(blt(GR_BLT_PRESERVE_DEST_ALPHA, {0, 0, 8, 8}, {0, 0}, 1), "IMG_FMT_ALPHA");
    // A position equal to the width lies outside the destination and is refused, while a rectangle
    // that merely reaches over the edge is clipped.
    EXPECT_DEATH(blt(0, {0, 0, 8, 8}, {8, 0}, 1), "level");
    EXPECT_DEATH(blt(0, {0, 0, 8, 8}, {0, 0}, 0), "levels");
    EXPECT_DEATH(blt(0, {0, 0, 8, 8}, {0, 0}, 13), "levels < MAX_LEVEL_COUNT");
}

TEST(ImgBltTest, ClipsToTheDestination) {
    Image d(GR_FORMAT_ARGB8888, {8, 8}, 1), s(GR_FORMAT_ARGB8888, {8, 8}, 1);
    for (uint32_t i = 0; i < 64; ++i) {
        s.Argb(0)[i] = 0xFF000000 | i;
        d.Argb(0)[i] = 0;
    }
    // The row starts at x = 6, so 8 - 6 = 2 pixels fit. Element 8 is the first pixel of row 1,
    // where an unclipped third pixel would land.
    ImgBlt(d.bits, nullptr, d.format, {6, 0}, d.dims, nullptr, s.bits, nullptr, s.format,
           {0, 0, 8, 1}, s.dims, nullptr, 1, 0, nullptr);
    EXPECT_EQ(d.Argb(0)[6], 0xFF000000u);
    EXPECT_EQ(d.Argb(0)[7], 0xFF000001u);
    EXPECT_EQ(d.Argb(0)[8], 0u);
}

TEST(ImgBltTest, LowerLevelsRebuiltOutOfPhase) {
    Image d(GR_FORMAT_ARGB8888, {64, 64}, 0), s(GR_FORMAT_ARGB8888, {8, 8}, 0);
    for (uint32_t l = 0; l < 7; ++l) {
        const uint32_t w = 64 >> l;
        for (uint32_t i = 0; i < w * w; ++i)
            d.Argb(l)[i] = 0xFF000000;
    }
    // Source levels of different colours show which levels were copied.
    const uint32_t colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (uint32_t l = 0; l < 4; ++l)
        for (uint32_t i = 0; i < (64u >> (2 * l)); ++i)
            s.Argb(l)[i] = colors[l];
    // Position 4 becomes 2 at level 1 and 1 at level 2, but 0.5 at level 3, where the square no
    // longer starts on a pixel. So levels 0 to 2 are copied and level 3 is reduced from level 2.
    ImgBlt(d.bits, nullptr, d.format, {4, 4}, d.dims, nullptr, s.bits, nullptr, s.format,
           {0, 0, 8, 8}, s.dims, nullptr, 4, 0, nullptr);
    EXPECT_EQ(d.Argb(0)[4 * 64 + 4], colors[0]);
    EXPECT_EQ(d.Argb(1)[2 * 32 + 2], colors[1]);
    EXPECT_EQ(d.Argb(2)[1 * 16 + 1], colors[2]);
    // Level 3 (8x8): [0, 2) x [0, 2) rebuilt from level 2 by the reducer, not copied white.
    const uint32_t* l2 = d.Argb(2);
    // Level 2 is 16 pixels wide, so these four form its top left 2x2 square. Pixel 17, at (1, 1),
    // is blue, the others are black.
    const uint32_t want = ImgMipAverage4(l2[0], l2[1], l2[16], l2[17]);
    EXPECT_EQ(d.Argb(3)[0], want);
    EXPECT_NE(d.Argb(3)[0], colors[3]);
}

TEST(ImgBltTest, BlockLevelsCopiedInPhaseRebuiltOutOfPhase) {
    // The destination column is 4 in both turns, which is 2 at level 1. Source column 4 also
    // becomes 2, so the blocks line up; source column 0 stays 0, two texels off, and whole blocks
    // cannot be copied.
    for (uint32_t sourceX : {4u, 0u}) {
        Image d(GR_FORMAT_DXT5, {32, 16}, 2), s(GR_FORMAT_DXT5, {32, 16}, 2);
        uint32_t solid[16];
        for (uint32_t& t : solid)
            t = 0xFF204060;
        uint32_t words[4], count;
        ImgDxtEncodeBlock(words, &count, solid, 3, 0);
        for (uint32_t b = 0; b < 32; ++b)
            for (uint32_t w = 0; w < 4; ++w)
                ByteStoreLe32(s.bits[0] + 16 * b + 4 * w, words[w]);
        for (uint32_t i = 0; i < 8 * 16; ++i)
            s.bits[1][i] = uint8_t(0xA0 + i % 16); // level 1 differs from a reduction
        std::memset(d.bits[0], 0, 32 * 16);
        std::memset(d.bits[1], 0xEE, 8 * 16);
        ImgBlt(d.bits, nullptr, d.format, {4, 0}, d.dims, nullptr, s.bits, nullptr, s.format,
               {sourceX, 0, sourceX + 16, 16}, s.dims, nullptr, 2, 0, nullptr);
        // Level 1: blocks 0 to 2 of the first row are written, block 3 is not.
        const uint8_t* row = d.bits[1];
        // The blit covers columns 2 to 9 of level 1. Block 1, columns 4 to 7, lies fully inside,
        // so that one is compared with the source.
        EXPECT_NE(row[0], 0xEE);
        EXPECT_NE(row[32], 0xEE);
        EXPECT_EQ(row[48], 0xEE);
        if (sourceX == 4) {
            EXPECT_EQ(0, std::memcmp(row + 16, s.bits[1] + 16, 16)); // copied
        } else {
            EXPECT_NE(0, std::memcmp(row + 16, s.bits[1] + 16, 16)); // rebuilt
        }
    }
}

// A whole-image blit into a block format builds the levels smaller than a block with the
// reducers.
TEST(ImgBltTest, FullChainIntoDxt1) {
    Image s(GR_FORMAT_ARGB8888, {8, 8}, 0), d(GR_FORMAT_DXT1, {8, 8}, 0);
    for (uint32_t l = 0; l < 4; ++l)
        for (uint32_t i = 0; i < (64u >> (2 * l)); ++i)
            s.Argb(l)[i] = 0xFF3366CC;
    uint32_t passes = 0;
    ImgBlt(d.bits, nullptr, d.format, {0, 0}, d.dims, nullptr, s.bits, nullptr, s.format,
           {0, 0, 8, 8}, s.dims, nullptr, 4, 0, &passes);
    EXPECT_EQ(passes, 1u);
    for (uint32_t l = 0; l < 4; ++l) {
        uint32_t out[16];
        ImgDxtDecodeBlock(out, d.bits[l], 1, 0);
        // Compares blue, green and red in turn. The tolerance of 8 is about one step of a 5-bit
        // channel.
        for (int sh = 0; sh < 24; sh += 8)
            EXPECT_NEAR(double((out[0] >> sh) & 0xFF), double((0xFF3366CCu >> sh) & 0xFF), 8.0)
                << l;
    }
}

TEST(ImgBltTest, PremultipliedSourceSaturates) {
    // DXT2 source: explicit alpha 8 (k = 8) everywhere, premultiplied colour white.
    uint8_t src[16], dest[16];
    // 0x88 is two alpha nibbles of 8. The destination keeps weight 15 - 8 = 7, so its white gives
    // (255 * 7 + 8) / 15 = 119, and 255 + 119 = 374 must be held at 255 instead of carrying into
    // the next channel.
    std::memset(src, 0x88, 8);
    ImgDxtEncodeSolidColor(src + 8, 0xFFFFFFFF, false);
    // DXT3 destination: opaque, white.
    std::memset(dest, 0xFF, 8);
    ImgDxtEncodeSolidColor(dest + 8, 0xFFFFFFFF, false);
    Convert(GR_FORMAT_DXT3, GR_FORMAT_DXT2, 1, dest, 16, src, 16, {4, 4});
    uint32_t out[16];
    ImgDxtDecodeBlock(out, dest, 2, 0);
    // 255 + entry[7][255] passes 255 and saturates; alpha is the larger, 255.
    EXPECT_EQ(out[0], 0xFFFFFFFFu);

    // DXT1 from DXT5, colour only, opaque source onto a three-colour block: composed.
    uint8_t d1[8] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}; // black, c0 < c1
    uint8_t s5[16];
    ImgDxtEncodeSolidAlpha(s5, 255);
    ImgDxtEncodeSolidColor(s5 + 8, 0xFFFFFFFF, false);
    // Index 0 is an opaque colour in the three-colour mode too. Alpha 255 gives weight 15, so the
    // white source replaces the black completely and the texel stays opaque.
    Convert(GR_FORMAT_DXT1, GR_FORMAT_DXT5, 3, d1, 8, s5, 16, {4, 4});
    ImgDxtDecodeBlock(out, d1, 1, 0);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
}

} // namespace
