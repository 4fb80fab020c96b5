/*
 * Checks the DXT block codec in three ways: exact bits for chosen inputs, decoding of hand-built
 * blocks, and comparison with libsquish over seeded random blocks. ImgDxtEncodeBlock yields 32-bit
 * words, so the tests lay them out as little-endian bytes before they hand them to the decoder. It
 * also overwrites its texels, so a test that measures error encodes a copy and compares the result
 * with the original. Texels are 0xAARRGGBB throughout, while libsquish works on R, G, B, A bytes.
 */
#include "img/imgdxt.h"

#include "base/rtl/bytes.h"
#include "img/imgfmt.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstdlib>
#include <random>

namespace {

// The endpoints are stored in the order given, so the caller picks the mode: e0 > e1 means four
// colours, otherwise three colours plus a transparent index 3. Texel 0 takes the lowest two bits
// of indices.
void StoreColorBlock(uint8_t* b, uint16_t e0, uint16_t e1, uint32_t indices) {
    b[0] = uint8_t(e0);
    b[1] = uint8_t(e0 >> 8);
    b[2] = uint8_t(e1);
    b[3] = uint8_t(e1 >> 8);
    ByteStoreLe32(b + 4, indices);
}

void Fill(uint32_t* texels, uint32_t value) {
    for (int i = 0; i < 16; ++i)
        texels[i] = value;
}

// Squared error of the decoded colours against the originals, opaque texels only.
uint64_t ColorError(const uint32_t* a, const uint32_t* b) {
    uint64_t e = 0;
    for (int i = 0; i < 16; ++i)
        for (int s = 0; s < 24; s += 8) {
            // The difference must be signed, as either side may be larger. Its square is at most
            // 255 * 255 = 65025, which fits an int.
            const int d = int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF);
            e += uint64_t(d * d);
        }
    return e;
}

TEST(ImgDxtTest, OpaqueWhiteEncodesExactly) {
    uint32_t texels[16];
    Fill(texels, 0xFFFFFFFF);
    uint16_t ep[2];
    uint32_t indices;
    ImgDxtEncodeColor(ep, &indices, texels, 128);
    EXPECT_EQ(ep[0], 0xFFFF);
    // White packs to 0xFFFF. The second endpoint is one lower so that the first stays larger and
    // the block in four-colour mode; index 0 then picks the exact one.
    EXPECT_EQ(ep[1], 0xFFFE);
    EXPECT_EQ(indices, 0u);
}

TEST(ImgDxtTest, Dxt1AllTransparent) {
    uint32_t texels[16];
    Fill(texels, 0x40FF0000);
    uint32_t words[4], count;
    ImgDxtEncodeBlock(words, &count, texels, DXT_ALPHA_ENC_1BIT, DXT_ALPHA_MODE_STRAIGHT);
    ASSERT_EQ(count, 2u);
    // The first endpoint is in the low half. 0xF7FF < 0xF800 selects three-colour mode, the only
    // one whose index 3 is transparent, and 0xFFFFFFFF gives index 3 to the whole block.
    EXPECT_EQ(words[0], 0xF7FFu | 0xF800u << 16); // (c - 1, c) for pure red
    EXPECT_EQ(words[1], 0xFFFFFFFFu);
    uint8_t block[8];
    ByteStoreLe32(block, words[0]);
    ByteStoreLe32(block + 4, words[1]);
    uint32_t out[16];
    ImgDxtDecodeBlock(out, block, DXT_ALPHA_ENC_1BIT, DXT_ALPHA_MODE_STRAIGHT);
    for (uint32_t t : out)
        EXPECT_EQ(t >> 24, 0u);

    // Black packs to 0 and has no value below it, so the pair becomes (0, 1) instead of (c - 1,
    // c). The order still selects three-colour mode.
    Fill(texels, 0x00000000);
    ImgDxtEncodeBlock(words, &count, texels, DXT_ALPHA_ENC_1BIT, DXT_ALPHA_MODE_STRAIGHT);
    EXPECT_EQ(words[0], 0x00010000u);
}

TEST(ImgDxtTest, Dxt1PartlyTransparentUsesIndex3) {
    uint32_t texels[16];
    for (int i = 0; i < 16; ++i)
        texels[i] = (i % 3 == 0) ? 0x10203040u : 0xFF000000u | uint32_t(i * 15) << 16 | 0x80;
    uint16_t ep[2];
    uint32_t indices;
    ImgDxtEncodeColor(ep, &indices, texels, 128);
    // Equal endpoints also count as three-colour mode, hence LE and not LT.
    EXPECT_LE(ep[0], ep[1]);
    // Both directions matter: a transparent texel must get index 3, and an opaque one must not, or
    // it would decode as a hole.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(((indices >> (2 * i)) & 3) == 3, i % 3 == 0) << i;
}

TEST(ImgDxtTest, InterpolatedAlphaModes) {
    uint32_t texels[16];
    uint8_t block[8];
    Fill(texels, 0x80000000);
    texels[0] = 0x00000000;
    texels[1] = 0xFF000000;
    ImgDxtEncodeAlpha8(block, texels);
    // First <= second selects the form with six ramp values plus exact 0 and 255. The two extreme
    // texels use those codes, so the ramp need only cover 128.
    EXPECT_EQ(block[0], 128);
    EXPECT_EQ(block[1], 129);

    // Alphas 10, 26 .. 250 include neither 0 nor 255, so the larger endpoint comes first and eight
    // values span the range. They lie 240 / 7, about 34.3, apart, so the nearest is at most about
    // 17.2 away; 18 leaves room for rounding.
    for (int i = 0; i < 16; ++i)
        texels[i] = uint32_t(10 + i * 16) << 24;
    ImgDxtEncodeAlpha8(block, texels);
    EXPECT_EQ(block[0], 250);
    EXPECT_EQ(block[1], 10);
    uint32_t decoded[16] = {};
    ImgDxtDecodeAlpha8(decoded, block);
    for (int i = 0; i < 16; ++i)
        EXPECT_LE(std::abs(int(decoded[i] >> 24) - int(texels[i] >> 24)), 18) << i;

    Fill(texels, 0xFF000000);
    ImgDxtEncodeAlpha8(block, texels);
    // 254 < 255 selects the six-value form again, and index bytes of 0xFF give each texel code 7,
    // which is exactly 255.
    EXPECT_EQ(block[0], 254);
    EXPECT_EQ(block[1], 255);
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(block[i], 0xFF);
}

TEST(ImgDxtTest, ExplicitAlphaRounding) {
    uint32_t texels[16];
    Fill(texels, 0);
    texels[0] = 8u << 24;
    texels[1] = 9u << 24;
    texels[15] = 0xFFu << 24;
    uint8_t block[8];
    ImgDxtEncodeAlpha4(block, texels);
    // 8 * 15 / 255 is 0.47 and rounds to 0, while 9 gives 0.53 and rounds to 1. Texel 0 is the low
    // nibble and texel 1 the high one, hence 0x10.
    EXPECT_EQ(block[0], 0x10);
    EXPECT_EQ(block[7], 0xF0);
}

TEST(ImgDxtTest, SolidColourGrey) {
    uint8_t block[8];
    ImgDxtEncodeSolidColor(block, 0xFF808080, true);
    // 0x80 has no exact 5- or 6-bit form. The endpoints widen to 123 and 132 in red and blue, 125
    // and 130 in green; each pair averages 127.5, rounded to 128, which is index 2 of a
    // three-colour block.
    EXPECT_EQ(block[0] | block[1] << 8, 0x7BEF);
    EXPECT_EQ(block[2] | block[3] << 8, 0x8410);
    EXPECT_EQ(ByteLoadLe32(block + 4), 0xAAAAAAAAu);
    uint32_t out[16];
    ImgDxtDecodeBlock(out, block, DXT_ALPHA_ENC_1BIT, DXT_ALPHA_MODE_STRAIGHT);
    for (uint32_t t : out)
        EXPECT_EQ(t, 0xFF808080u);

    // Without three-colour mode the larger endpoint must come first, so the same pair returns
    // swapped.
    ImgDxtEncodeSolidColor(block, 0xFF808080, false);
    EXPECT_EQ(block[0] | block[1] << 8, 0x8410);
    EXPECT_EQ(block[2] | block[3] << 8, 0x7BEF);
    EXPECT_EQ(ByteLoadLe32(block + 4), 0xFFFFFFFFu);

    // Every grey and primary comes out within one step of its channels.
    for (uint32_t v = 0; v < 256; v += 5) {
        for (uint32_t color : {v * 0x010101u, v << 16, v << 8, v}) {
            ImgDxtEncodeSolidColor(block, color, false);
            ImgDxtDecodeBlock(out, block, DXT_ALPHA_ENC_1BIT, DXT_ALPHA_MODE_STRAIGHT);
            EXPECT_EQ(out[0] >> 24, 0xFFu);
            // Widened 5-bit levels lie 8 or 9 apart, so the nearest one is at most 4 away.
            for (int s = 0; s < 24; s += 8)
                EXPECT_LE(std::abs(int((out[0] >> s) & 0xFF) - int((color >> s) & 0xFF)), 4)
                    << std::hex << color;
        }
    }
    ImgDxtEncodeSolidAlpha(block, 0x42);
    EXPECT_EQ(block[0], 0x42);
    EXPECT_EQ(block[1], 0x42);
    EXPECT_DEATH(ImgDxtEncodeSolidAlpha(block, 256), "alpha <= 0xff");
}

TEST(ImgDxtTest, DecodeThreeColourAndFourColour) {
    uint8_t block[8];
    // Equal endpoints mean three-colour mode, where the average is the same colour again. Index 3
    // keeps that colour and only loses its alpha.
    StoreColorBlock(block, 0x1234, 0x1234, 0xE4E4E4E4); // indices 0,1,2,3 per row
    uint32_t out[16];
    ImgDxtDecodeBlock(out, block, DXT_ALPHA_ENC_1BIT, DXT_ALPHA_MODE_STRAIGHT);
    const uint32_t c = 0xFF000000 | ImgUnpack565(0x1234);
    EXPECT_EQ(out[0], c);
    EXPECT_EQ(out[1], c);
    EXPECT_EQ(out[2], c);
    EXPECT_EQ(out[3], c & 0xFFFFFF);

    StoreColorBlock(block, 0xFFFF, 0x0000, 0xAAAAAAAA);
    ImgDxtDecodeBlock(out, block, DXT_ALPHA_ENC_1BIT, DXT_ALPHA_MODE_STRAIGHT);
    // Index 2 is two thirds of the first endpoint, 2 * 255 / 3 = 0xAA, and index 3 below is one
    // third, 0x55.
    EXPECT_EQ(out[5], 0xFFAAAAAAu);
    StoreColorBlock(block, 0xFFFF, 0x0000, 0xFFFFFFFF);
    ImgDxtDecodeBlock(out, block, DXT_ALPHA_ENC_1BIT, DXT_ALPHA_MODE_STRAIGHT);
    EXPECT_EQ(out[5], 0xFF555555u);
    EXPECT_DEATH(ImgDxtDecodeBlock(out, block, 0, 0),
                 "No valid case for switch variable 'alphaEnc'");
}

// libsquish decodes four-colour blocks and alpha blocks with truncating interpolation, so its
// answers agree with ours to within one step; endpoints and explicit alphas agree exactly.
TEST(ImgDxtTest, DecodeAgreesWithLibsquish) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(1234);
    for (int round = 0; round < 2000; ++round) {
        uint8_t block[16];
        for (uint8_t& b : block)
            b = uint8_t(rng());
        uint16_t e0 = uint16_t(block[8] | block[9] << 8), e1 = uint16_t(block[10] | block[11] << 8);
        if (e0 <= e1) { // libsquish reads DXT3/5 colour blocks always in four-colour mode
            // The swap changes what the indices mean, which does no harm: both decoders get the
            // same rewritten block.
            std::swap(e0, e1);
            if (e0 == e1)
                e0 = uint16_t(e1 + 1);
            StoreColorBlock(block + 8, e0, e1, ByteLoadLe32(block + 12));
        }
        const int flags = round & 1 ? squish::kDxt3 : squish::kDxt5;
        uint8_t rgba[64];
        squish::Decompress(rgba, block, flags);
        uint32_t out[16];
        ImgDxtDecodeBlock(out, block, round & 1 ? DXT_ALPHA_ENC_EXPLICIT : DXT_ALPHA_ENC_INTERP,
                          DXT_ALPHA_MODE_STRAIGHT);
        for (int i = 0; i < 16; ++i) {
            // Reordered to B, G, R, A so that want[c] matches the channel at bit 8 * c of out.
            const int want[4] = {rgba[4 * i + 2], rgba[4 * i + 1], rgba[4 * i], rgba[4 * i + 3]};
            for (int c = 0; c < 4; ++c) {
                const int got = int((out[i] >> (8 * c)) & 0xFF);
                if (c == 3 && (round & 1))
                    ASSERT_EQ(got, want[c]);
                else
                    ASSERT_LE(std::abs(got - want[c]), 1) << round << " texel " << i;
            }
        }
    }
}

// The encoder's error stays near libsquish's range-fit encoder on smooth and noisy blocks.
TEST(ImgDxtTest, EncodeQualityNearLibsquish) {
    std::mt19937 rng(99);
    uint64_t ours = 0, theirs = 0;
    for (int round = 0; round < 500; ++round) {
        uint32_t texels[16];
        const uint32_t base = rng() & 0xFFFFFF, step = rng() & 0x0F0F0F;
        for (int i = 0; i < 16; ++i) {
            uint32_t rgb = 0;
            for (int s = 0; s < 24; s += 8) {
                // i % 4 + i / 4 runs from 0 to 6, a diagonal ramp of at most 15 * 6 = 90 per
                // channel. Every third round adds noise of 0 to 31.
                int v = int((base >> s) & 0xFF) + int((step >> s) & 0xFF) * (i % 4 + i / 4) +
                        (round % 3 == 0 ? int(rng() % 32) : 0);
                // Without the clamp a sum above 255 would spill into the next channel.
                rgb |= uint32_t(v > 255 ? 255 : v) << s;
            }
            texels[i] = 0xFF000000 | rgb;
        }
        uint32_t copy[16];
        std::copy(texels, texels + 16, copy);
        uint32_t words[4], count;
        ImgDxtEncodeBlock(words, &count, copy, DXT_ALPHA_ENC_1BIT, DXT_ALPHA_MODE_STRAIGHT);
        uint8_t block[8];
        ByteStoreLe32(block, words[0]);
        ByteStoreLe32(block + 4, words[1]);
        uint32_t out[16];
        ImgDxtDecodeBlock(out, block, DXT_ALPHA_ENC_1BIT, DXT_ALPHA_MODE_STRAIGHT);
        // An opaque texel given index 3 of a three-colour block would show up here as alpha 0.
        for (uint32_t t : out)
            ASSERT_EQ(t >> 24, 0xFFu);
        ours += ColorError(texels, out);

        uint8_t rgba[64];
        for (int i = 0; i < 16; ++i) {
            rgba[4 * i] = uint8_t(texels[i] >> 16);
            rgba[4 * i + 1] = uint8_t(texels[i] >> 8);
            rgba[4 * i + 2] = uint8_t(texels[i]);
            rgba[4 * i + 3] = 255;
        }
        uint8_t sq[8];
        squish::Compress(rgba, sq, squish::kDxt1 | squish::kColourRangeFit);
        uint8_t back[64];
        squish::Decompress(back, sq, squish::kDxt1);
        uint32_t theirsOut[16];
        for (int i = 0; i < 16; ++i)
            theirsOut[i] =
                uint32_t(back[4 * i]) << 16 | uint32_t(back[4 * i + 1]) << 8 | back[4 * i + 2];
        theirs += ColorError(texels, theirsOut);
    }
    // Only the totals over 500 blocks are compared, so a single block may do worse than twice
    // libsquish's error.
    EXPECT_LT(ours, theirs * 2);
}

TEST(ImgDxtTest, PremultipliedAndScaledRoundTrip) {
    uint32_t texels[16];
    for (int i = 0; i < 16; ++i)
        texels[i] = 0x80402010u;
    uint32_t copy[16];
    std::copy(texels, texels + 16, copy);
    uint32_t words[4], count;
    ImgDxtEncodeBlock(words, &count, copy, DXT_ALPHA_ENC_EXPLICIT, DXT_ALPHA_MODE_PREMULT);
    // Two words of alpha come first, then two of colour.
    ASSERT_EQ(count, 4u);
    uint8_t block[16];
    for (int w = 0; w < 4; ++w)
        ByteStoreLe32(block + 4 * w, words[w]);
    uint32_t out[16];
    ImgDxtDecodeBlock(out, block, DXT_ALPHA_ENC_EXPLICIT, DXT_ALPHA_MODE_PREMULT);
    // 0x80 * 15 / 255 is 7.53, which rounds to 8 and widens to 8 * 17 = 0x88.
    EXPECT_EQ(out[0] >> 24, 0x88u);
    for (int s = 0; s < 24; s += 8)
        EXPECT_LE(std::abs(int((out[0] >> s) & 0xFF) - int((texels[0] >> s) & 0xFF)), 8);

    for (int i = 0; i < 16; ++i)
        texels[i] = 0xFF604020u;
    std::copy(texels, texels + 16, copy);
    ImgDxtEncodeBlock(words, &count, copy, DXT_ALPHA_ENC_INTERP, DXT_ALPHA_MODE_SCALED);
    for (int w = 0; w < 4; ++w)
        ByteStoreLe32(block + 4 * w, words[w]);
    ImgDxtDecodeBlock(out, block, DXT_ALPHA_ENC_INTERP, DXT_ALPHA_MODE_SCALED);
    EXPECT_EQ(out[0] >> 24, 0xFFu);
    for (int s = 0; s < 24; s += 8)
        EXPECT_LE(std::abs(int((out[0] >> s) & 0xFF) - int((texels[0] >> s) & 0xFF)), 4);

    ImgDxtEncodeBlock(words, &count, copy, DXT_ALPHA_ENC_INTERP, DXT_ALPHA_MODE_ONLY);
    // Alpha-only mode leaves out the colour words. The texels in copy were already changed by the
    // call above, which does not matter as only the count is checked.
    EXPECT_EQ(count, 2u);
}

TEST(ImgDxtTest, YccRoundTripWithinOne) {
    // The steps 17, 15 and 3 all divide 255, so each channel is tried at both of its ends.
    for (uint32_t r = 0; r < 256; r += 17)
        for (uint32_t g = 0; g < 256; g += 15)
            for (uint32_t b = 0; b < 256; b += 3) {
                const ImgDxtYcc y = ImgDxtToYcc(r, g, b);
                ASSERT_LE(y.y, 0xFFFFFFu);
                const uint32_t back = ImgDxtFromYcc(y.y, y.cb, y.cr);
                // There is no mask on red, so a stray bit in the top byte fails too.
                ASSERT_LE(std::abs(int(back >> 16) - int(r)), 1);
                ASSERT_LE(std::abs(int((back >> 8) & 0xFF) - int(g)), 1);
                ASSERT_LE(std::abs(int(back & 0xFF) - int(b)), 1);
            }
}

} // namespace
