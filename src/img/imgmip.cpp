/*
 * Builds the smaller levels of an image by halving the one before, step by step. ImgMipGenerate
 * looks up the format's set of reducers and picks, for each new level, the one that halves both
 * axes, only x or only y. Uncompressed formats share templates driven by a PixelDesc, which load
 * pixels as integers and average them by the descriptor's rule. Block formats are decoded to
 * 32-bit pixels, averaged and encoded again block by block. Each new level becomes the source of
 * the next, so the order from large to small matters.
 */
#include "img/imgmip.h"

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "img/imgdxt.h"
#include "img/imgfmt.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------
// Uncompressed formats.

enum Rule { RULE_WEIGHTED, RULE_ONE_BIT, RULE_PLAIN };

// Position and size in bits of one channel within the loaded pixel; a width of 0 makes Get return
// 0.
struct Field {
    uint8_t shift, width;
};

struct PixelDesc {
    uint32_t bytes;
    // RULE_PLAIN averages each channel by itself, RULE_WEIGHTED weights colour by alpha, and
    // RULE_ONE_BIT averages only the samples whose alpha is set. The last two matter only when the
    // alphas differ.
    Rule rule;
    uint32_t colourCount;
    Field colour[3];
    Field alpha; // width 0: none
};

constexpr PixelDesc DESC_ARGB8888 = {4, RULE_WEIGHTED, 3, {{0, 8}, {8, 8}, {16, 8}}, {24, 8}};
constexpr PixelDesc DESC_ARGB4444 = {2, RULE_WEIGHTED, 3, {{0, 4}, {4, 4}, {8, 4}}, {12, 4}};
constexpr PixelDesc DESC_ARGB1555 = {2, RULE_ONE_BIT, 3, {{0, 5}, {5, 5}, {10, 5}}, {15, 1}};
constexpr PixelDesc DESC_RGB888 = {3, RULE_PLAIN, 3, {{0, 8}, {8, 8}, {16, 8}}, {0, 0}};
constexpr PixelDesc DESC_RGB565 = {2, RULE_PLAIN, 3, {{0, 5}, {5, 6}, {11, 5}}, {0, 0}};
constexpr PixelDesc DESC_RGB555 = {2, RULE_PLAIN, 3, {{0, 5}, {5, 5}, {10, 5}}, {0, 0}};
constexpr PixelDesc DESC_AL88 = {2, RULE_WEIGHTED, 1, {{0, 8}}, {8, 8}};
constexpr PixelDesc DESC_AL44 = {1, RULE_WEIGHTED, 1, {{0, 4}}, {4, 4}};
constexpr PixelDesc DESC_BYTE = {1, RULE_PLAIN, 1, {{0, 8}}, {0, 0}};

uint32_t Get(uint32_t v, Field f) {
    return (v >> f.shift) & ((1u << f.width) - 1);
}

// Assembles the pixel byte by byte, lowest byte first, so it works for 3-byte pixels and needs no
// alignment; Store is its mirror.
uint32_t Load(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void Store(uint8_t* p, uint32_t bytes, uint32_t v) {
    for (uint32_t i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The average of n samples (2 or 4) by the format's rule.
uint32_t Average(const PixelDesc& d, const uint32_t* s, uint32_t n) {
    uint32_t out = 0;
    const uint32_t half = n / 2;
    bool sameAlpha = true;
    if (d.alpha.width)
        for (uint32_t i = 1; i < n; ++i)
            if (Get(s[i], d.alpha) != Get(s[0], d.alpha))
                sameAlpha = false;
    // Equal alphas make weighting pointless, and this branch also takes the case where all are
    // zero. Past it the alphas differ, so at least one is nonzero and the divisions by total and t
    // below are sound.
    if (d.rule == RULE_PLAIN || sameAlpha) {
        for (uint32_t c = 0; c < d.colourCount; ++c) {
            // Starting at n / 2 rounds to nearest: samples 1 and 2 give (1 + 1 + 2) / 2 = 2. The
            // weighted and one-bit sums start at 0 and so round down.
            uint32_t sum = half;
            for (uint32_t i = 0; i < n; ++i)
                sum += Get(s[i], d.colour[c]);
            out |= (sum / n) << d.colour[c].shift;
        }
        if (d.alpha.width)
            out |= Get(s[0], d.alpha) << d.alpha.shift;
        return out;
    }
    if (d.rule == RULE_WEIGHTED) {
        uint32_t total = 0;
        for (uint32_t i = 0; i < n; ++i)
            total += Get(s[i], d.alpha);
        ASSERT(total);
        for (uint32_t c = 0; c < d.colourCount; ++c) {
            uint32_t sum = 0;
            // Colour 200 at alpha 255 with colour 0 at alpha 85 gives 51000 / 340 = 150, not the
            // plain 100, and an alpha of 170. The sum is at most 4 * 255 * 255, far within 32
            // bits.
            for (uint32_t i = 0; i < n; ++i)
                sum += Get(s[i], d.colour[c]) * Get(s[i], d.alpha);
            out |= (sum / total) << d.colour[c].shift;
        }
        return out | (total / n) << d.alpha.shift;
    }
    // One-bit alpha: the transparent samples do not count.
    uint32_t t = 0;
    for (uint32_t i = 0; i < n; ++i)
        t += Get(s[i], d.alpha);
    for (uint32_t c = 0; c < d.colourCount; ++c) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (Get(s[i], d.alpha))
                sum += Get(s[i], d.colour[c]);
        out |= (sum / t) << d.colour[c].shift;
    }
    // The result is opaque when at least half the samples are: one of two is enough, while one of
    // four is not.
    return out | uint32_t(t >= n / 2) << d.alpha.shift;
}

// Averages 2x2 source pixels into each destination pixel. The dims passed are those of the
// destination, so the source must be twice as wide and high. A pitch of 0 stands for tightly
// packed rows.
template <const PixelDesc& D>
void ReduceXY(uint8_t* dest, uint32_t destPitch, const Coord2u* next, const uint8_t* src,
              uint32_t srcPitch) {
    if (!destPitch)
        destPitch = next->x * D.bytes;
    if (!srcPitch)
        srcPitch = 2 * next->x * D.bytes;
    for (uint32_t y = 0; y < next->y; ++y) {
        const uint8_t* r0 = src + size_t(2 * y) * srcPitch;
        const uint8_t* r1 = r0 + srcPitch;
        uint8_t* out = dest + size_t(y) * destPitch;
        for (uint32_t x = 0; x < next->x; ++x) {
            const uint32_t s[4] = {
                Load(r0 + 2 * x * D.bytes, D.bytes), Load(r0 + (2 * x + 1) * D.bytes, D.bytes),
                Load(r1 + 2 * x * D.bytes, D.bytes), Load(r1 + (2 * x + 1) * D.bytes, D.bytes)};
            Store(out + x * D.bytes, D.bytes, Average(D, s, 4));
        }
    }
}

// Halves the width only, for a source that is already one row high; source and destination rows
// correspond one to one.
template <const PixelDesc& D>
void ReduceX(uint8_t* dest, uint32_t destPitch, const Coord2u* next, const uint8_t* src,
             uint32_t srcPitch) {
    if (!destPitch)
        destPitch = next->x * D.bytes;
    if (!srcPitch)
        srcPitch = 2 * next->x * D.bytes;
    for (uint32_t y = 0; y < next->y; ++y) {
        const uint8_t* r0 = src + size_t(y) * srcPitch;
        uint8_t* out = dest + size_t(y) * destPitch;
        for (uint32_t x = 0; x < next->x; ++x) {
            const uint32_t s[2] = {Load(r0 + 2 * x * D.bytes, D.bytes),
                                   Load(r0 + (2 * x + 1) * D.bytes, D.bytes)};
            Store(out + x * D.bytes, D.bytes, Average(D, s, 2));
        }
    }
}

template <const PixelDesc& D>
void ReduceY(uint8_t* dest, uint32_t destPitch, const Coord2u* next, const uint8_t* src,
             uint32_t srcPitch) {
    if (!destPitch)
        destPitch = next->x * D.bytes;
    // The width does not change here, so the packed source pitch is not doubled as it is in the
    // other two reducers.
    if (!srcPitch)
        srcPitch = next->x * D.bytes;
    for (uint32_t y = 0; y < next->y; ++y) {
        const uint8_t* r0 = src + size_t(2 * y) * srcPitch;
        const uint8_t* r1 = r0 + srcPitch;
        uint8_t* out = dest + size_t(y) * destPitch;
        for (uint32_t x = 0; x < next->x; ++x) {
            const uint32_t s[2] = {Load(r0 + x * D.bytes, D.bytes),
                                   Load(r1 + x * D.bytes, D.bytes)};
            Store(out + x * D.bytes, D.bytes, Average(D, s, 2));
        }
    }
}

template <const PixelDesc& D> constexpr ImgMipReducer MakeReducer() {
    return {&ReduceXY<D>, &ReduceX<D>, &ReduceY<D>};
}

// ---------------------------------------------------------------------------------------
// Block formats.

struct BlockDesc {
    uint32_t format;
    uint32_t bytes;
    uint32_t alphaEnc, alphaMode; // of the encoder
};

constexpr BlockDesc BLOCK_DXT1 = {GR_FORMAT_DXT1, 8, 1, 0};
constexpr BlockDesc BLOCK_DXT2 = {GR_FORMAT_DXT2, 16, 2, 1};
constexpr BlockDesc BLOCK_DXT3 = {GR_FORMAT_DXT3, 16, 2, 0};
constexpr BlockDesc BLOCK_DXT4 = {GR_FORMAT_DXT4, 16, 3, 1};
constexpr BlockDesc BLOCK_DXT5 = {GR_FORMAT_DXT5, 16, 3, 0};
constexpr BlockDesc BLOCK_DXTA = {GR_FORMAT_DXTA, 8, 3, 3};
constexpr BlockDesc BLOCK_DXTL = {GR_FORMAT_DXTL, 16, 3, 0};

// The 16 pixels of a source block as the reducers see them.
void DecodeBlock(uint32_t* px, const uint8_t* block, uint32_t format) {
    // DXTA has no colour part, so its table stays zero and each pixel starts as 0 before the alpha
    // is decoded.
    uint32_t colors[4] = {0, 0, 0, 0};
    uint32_t indices = 0;
    if (format != GR_FORMAT_DXTA) {
        // In the 16-byte formats the colour half follows 8 bytes of alpha; a DXT1 block is the
        // colour half alone.
        const uint8_t* cb = format == GR_FORMAT_DXT1 ? block : block + 8;
        const uint32_t e0 = uint32_t(cb[0]) | uint32_t(cb[1]) << 8;
        const uint32_t e1 = uint32_t(cb[2]) | uint32_t(cb[3]) << 8;
        ImgDxtColorValues(colors, e0, e1, format == GR_FORMAT_DXT1);
        indices = ByteLoadLe32(cb + 4);
    }
    // Each pixel has a 2-bit index, with pixel 0 in the lowest bits.
    for (int i = 0; i < 16; ++i)
        px[i] = colors[(indices >> (2 * i)) & 3];
    // DXT1 has no separate alpha data, so its pixels keep the top byte that the colour table gave
    // them.
    if (format == GR_FORMAT_DXT1)
        return;
    for (int i = 0; i < 16; ++i)
        px[i] &= 0xFFFFFF;
    if (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3) {
        ImgDxtDecodeAlpha4(px, block);
    } else {
        ImgDxtDecodeAlpha8(px, block);
    }
    // These two formats store colour already multiplied by alpha. It is divided out here because
    // the weighted average multiplies by alpha itself, and the colour would otherwise be darkened
    // twice.
    if (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT4)
        for (int i = 0; i < 16; ++i)
            px[i] = ImgMipUnpremultiply(px[i]);
}

uint32_t Channel(uint32_t p, int s) {
    return (p >> s) & 0xFF;
}

// Averages all four bytes alike, alpha included, rounding to nearest as the plain rule in Average
// does.
uint32_t PlainAverage(const uint32_t* s, uint32_t n) {
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        uint32_t sum = n / 2;
        for (uint32_t i = 0; i < n; ++i)
            sum += Channel(s[i], sh);
        out |= (sum / n) << sh;
    }
    return out;
}

// Does for decoded DXT1 pixels what RULE_ONE_BIT does for packed ones, with any nonzero top byte
// counted as opaque.
uint32_t OneBitAverage(const uint32_t* s, uint32_t n) {
    uint32_t t = 0;
    for (uint32_t i = 0; i < n; ++i)
        t += (s[i] >> 24) != 0;
    // Besides saving the weighting, this keeps t = 0 away from the division below.
    if (t == 0 || t == n)
        return PlainAverage(s, n);
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (s[i] >> 24)
                sum += Channel(s[i], sh);
        out |= (sum / t) << sh;
    }
    return out | (t >= n / 2 ? 0xFF000000u : 0);
}

uint32_t BlockAverage(uint32_t format, const uint32_t* s, uint32_t n) {
    switch (format) {
    case GR_FORMAT_DXT1:
        return OneBitAverage(s, n);
    case GR_FORMAT_DXTA:
    case GR_FORMAT_DXTL:
        return PlainAverage(s, n);
    // DXT2 to DXT5 arrive here and use the alpha-weighted average, as their pixels were decoded to
    // straight ARGB 8888.
    default:
        return n == 4 ? ImgMipAverage4(s[0], s[1], s[2], s[3]) : ImgMipAverage2(s[0], s[1]);
    }
}

enum Axis { AXIS_XY, AXIS_X, AXIS_Y };

// Builds each destination block from two or four parts, each averaged from one source block:
// quadrants when both axes halve, left and right halves for x, upper and lower halves for y. The
// finished 16 pixels are then encoded as one block.
template <const BlockDesc& B, Axis A>
void ReduceBlocks(uint8_t* dest, uint32_t destPitch, const Coord2u* next, const uint8_t* src,
                  uint32_t srcPitch) {
    // Block counts round up, so a level 1 or 2 pixels wide still takes a whole block.
    const uint32_t destBlocksX = (next->x + 3) / 4, destBlocksY = (next->y + 3) / 4;
    const uint32_t srcWidth = A == AXIS_Y ? next->x : 2 * next->x;
    if (!destPitch)
        destPitch = destBlocksX * B.bytes;
    if (!srcPitch)
        srcPitch = (srcWidth + 3) / 4 * B.bytes;
    for (uint32_t by = 0; by < destBlocksY; ++by) {
        for (uint32_t bx = 0; bx < destBlocksX; ++bx) {
            uint32_t out[16];
            // Declared outside the part loop on purpose, because a skipped decode below leaves the
            // previous part's pixels to be used again.
            uint32_t px[16];
            const int parts = A == AXIS_XY ? 4 : 2;
            for (int part = 0; part < parts; ++part) {
                // Part origin inside the destination block, and its source block.
                uint32_t ox, oy, sbx, sby;
                if (A == AXIS_XY) {
                    ox = (part & 1) * 2;
                    oy = (part >> 1) * 2;
                    sbx = 2 * bx + (part & 1);
                    sby = 2 * by + (part >> 1);
                } else if (A == AXIS_X) {
                    ox = part * 2;
                    oy = 0;
                    sbx = 2 * bx + part;
                    sby = by;
                } else {
                    ox = 0;
                    oy = part * 2;
                    sbx = bx;
                    sby = 2 * by + part;
                }
                // A part that starts outside the level has no source block to read. For a 2x2
                // destination the source is a single 4x4 block, so only part 0 is decoded and its
                // averages repeat in the other three quadrants, giving the encoder 16 defined
                // pixels.
                if (part == 0 || (bx * 4 + ox < next->x && by * 4 + oy < next->y))
                    DecodeBlock(px, src + size_t(sby) * srcPitch + size_t(sbx) * B.bytes, B.format);
                // Size of a part in destination pixels; an axis that is not halved keeps all 4
                // pixels of the source block.
                const uint32_t w = A == AXIS_Y ? 4 : 2, h = A == AXIS_X ? 4 : 2;
                for (uint32_t j = 0; j < h; ++j) {
                    for (uint32_t i = 0; i < w; ++i) {
                        uint32_t s[4];
                        uint32_t n;
                        if (A == AXIS_XY) {
                            s[0] = px[(2 * j) * 4 + 2 * i];
                            s[1] = px[(2 * j) * 4 + 2 * i + 1];
                            s[2] = px[(2 * j + 1) * 4 + 2 * i];
                            s[3] = px[(2 * j + 1) * 4 + 2 * i + 1];
                            n = 4;
                        } else if (A == AXIS_X) {
                            s[0] = px[j * 4 + 2 * i];
                            s[1] = px[j * 4 + 2 * i + 1];
                            n = 2;
                        } else {
                            s[0] = px[(2 * j) * 4 + i];
                            s[1] = px[(2 * j + 1) * 4 + i];
                            n = 2;
                        }
                        // The part origin plus the position inside the part gives the pixel's
                        // place in the 4x4 block, stored row by row.
                        out[(oy + j) * 4 + ox + i] = BlockAverage(B.format, s, n);
                    }
                }
            }
            uint32_t words[4], count;
            ImgDxtEncodeBlock(words, &count, out, B.alphaEnc, B.alphaMode);
            uint8_t* d = dest + size_t(by) * destPitch + size_t(bx) * B.bytes;
            // The encoder reports how many words it produced, and they are stored lowest byte
            // first whatever the machine's own byte order.
            for (uint32_t w = 0; w < count; ++w)
                ByteStoreLe32(d + 4 * w, words[w]);
        }
    }
}

template <const BlockDesc& B> constexpr ImgMipReducer MakeBlockReducer() {
    return {&ReduceBlocks<B, AXIS_XY>, &ReduceBlocks<B, AXIS_X>, &ReduceBlocks<B, AXIS_Y>};
}

constexpr ImgMipReducer s_argb8888 = MakeReducer<DESC_ARGB8888>();
constexpr ImgMipReducer s_bytes = MakeReducer<DESC_BYTE>();

// Indexed by format; formats without a reducer set have null operations.
constexpr ImgMipReducer s_reducers[GR_FORMATS] = {
    s_argb8888,                     // ARGB 8888
    s_argb8888,                     // XRGB 8888: its top byte averages as alpha
    MakeReducer<DESC_ARGB4444>(),   // ARGB 4444
    MakeReducer<DESC_ARGB1555>(),   // ARGB 1555
    MakeReducer<DESC_RGB888>(),     // RGB 888
    MakeReducer<DESC_RGB565>(),     // RGB 565
    MakeReducer<DESC_RGB555>(),     // RGB 555 (bit 15 comes out 0)
    {},                             // R 32F
    MakeReducer<DESC_AL88>(),       // AL 88
    MakeReducer<DESC_AL44>(),       // AL 44
    s_bytes,                        // AL 8
    s_bytes,                        // L 8
    s_bytes,                        // A 8
    {},                             // P 8
    {},                             // VU 88
    MakeBlockReducer<BLOCK_DXT1>(), // DXT1
    MakeBlockReducer<BLOCK_DXT2>(), // DXT2
    MakeBlockReducer<BLOCK_DXT3>(), // DXT3
    MakeBlockReducer<BLOCK_DXT4>(), // DXT4
    MakeBlockReducer<BLOCK_DXT5>(), // DXT5
    MakeBlockReducer<BLOCK_DXTA>(), // DXTA
    MakeBlockReducer<BLOCK_DXTL>(), // DXTL
    {},                             // DXTN
};

} // namespace

// Goes through the ARGB 8888 descriptor, so decoded block pixels and uncompressed ones are
// weighted by the same code.
uint32_t ImgMipAverage2(uint32_t a, uint32_t b) {
    const uint32_t s[2] = {a, b};
    return Average(DESC_ARGB8888, s, 2);
}

uint32_t ImgMipAverage4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t s[4] = {a, b, c, d};
    return Average(DESC_ARGB8888, s, 4);
}

uint32_t ImgMipUnpremultiply(uint32_t pixel) {
    const uint32_t a = pixel >> 24;
    // Zero alpha would divide by zero, so such a pixel is returned as it is.
    if (!a)
        return pixel;
    uint32_t out = pixel & 0xFF000000;
    for (int s = 0; s < 24; s += 8) {
        // Channel 64 at alpha 128 becomes 64 * 255 / 128 = 127. A channel above its alpha would
        // pass 255, such as 200 at alpha 100 giving 510, and is clamped so that it cannot spill
        // into the next channel.
        const uint32_t v = ((pixel >> s) & 0xFF) * 255 / a;
        out |= (v > 255 ? 255 : v) << s;
    }
    return out;
}

const ImgMipReducer* ImgMipFindReducer(uint32_t format) {
    // Testing reduceXY alone is enough, since a table entry has either all three operations or
    // none.
    if (format >= GR_FORMATS || !s_reducers[format].reduceXY)
        return nullptr;
    return &s_reducers[format];
}

void ImgMipGenerate(uint8_t* const* levels, uint32_t format, const Coord2u* dims,
                    const uint32_t* pitches, uint32_t levelsProvided, uint32_t levelsRequested) {
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levelsProvided);
    ASSERT(levelsProvided <= levelsRequested);
    const ImgMipReducer* shrink = ImgMipFindReducer(format);
    ASSERT(shrink);
    // Reduction starts from the smallest level the caller provided; the larger ones are not read.
    const uint32_t first = levelsProvided - 1;
    // Shifting a 32-bit value by 32 or more is undefined, hence the guard. A side that shifts down
    // to 0 is then raised to 1: 256x16 at first = 5 gives 8x0 and so 8x1.
    Coord2u prevDims = {first < 32 ? dims->x >> first : 0, first < 32 ? dims->y >> first : 0};
    if (!prevDims.x)
        prevDims.x = 1;
    if (!prevDims.y)
        prevDims.y = 1;
    const uint8_t* prevBits = levels[first];
    uint32_t prevPitch = pitches ? pitches[first] : 0;
    for (uint32_t level = levelsProvided; level < levelsRequested; ++level) {
        // A side has to be even or already 1, as the reducers take pixels in pairs and would leave
        // out an odd last column or row.
        ASSERT((prevDims.x == 1) || !(prevDims.x & 1));
        ASSERT((prevDims.y == 1) || !(prevDims.y & 1));
        Coord2u nextDims = {prevDims.x > 1 ? prevDims.x >> 1 : 1,
                            prevDims.y > 1 ? prevDims.y >> 1 : 1};
        const uint32_t nextPitch = pitches ? pitches[level] : 0;
        ImgMipReduceProc reduce;
        // An 8x2 source halves both ways, 8x1 only in x and 1x8 only in y. From 1x1 nothing is
        // left to halve, so asking for a level beyond it trips the assert.
        if (prevDims.x > nextDims.x) {
            reduce = prevDims.y > nextDims.y ? shrink->reduceXY : shrink->reduceX;
        } else {
            ASSERT(prevDims.y > nextDims.y);
            reduce = shrink->reduceY;
        }
        // A null pitches array passes 0 for both pitches, which the reducers turn into packed
        // rows. The level written here must stay intact until the next pass has read it.
        reduce(levels[level], nextPitch, &nextDims, prevBits, prevPitch);
        prevDims = nextDims;
        prevBits = levels[level];
        prevPitch = nextPitch;
    }
}
