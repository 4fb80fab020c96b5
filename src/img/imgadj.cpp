/*
 * Applies a 3x4 colour matrix to the pixels of an image and its mip levels in place, and builds
 * such matrices from brightness, contrast, scale, hue and saturation. Matrix rows and columns run
 * blue, green, red, with an offset in byte units as the fourth column. A caller starts from the
 * identity, lets the builders add their steps to it in order, and passes the result to
 * ImgAdjustColor. That converts it to fixed point and picks a routine by format, which widens each
 * pixel to 8 bits a channel, transforms it and packs it again, leaving alpha alone.
 */
#include "img/imgadj.h"

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "img/imgdxt.h"
#include "img/imgfmt.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// The matrix in 16.16 fixed point.
struct Fixed {
    int32_t m[3][4];
};

// One new channel byte from blue, green and red bytes.
uint32_t Row(const Fixed& f, int row, uint32_t b, uint32_t g, uint32_t r) {
    // The sum needs 64 bits because saturated entries times 255 overflow 32. Clamping before the
    // shift keeps the result within a byte, and the shift drops the fraction. A factor of 1.5 is
    // 98304: a channel of 100 gives 9830400 and so 150, while 200 gives 19660800, which is clamped
    // to 255.
    int64_t v = int64_t(f.m[row][0]) * b + int64_t(f.m[row][1]) * g + int64_t(f.m[row][2]) * r +
                f.m[row][3];
    if (v < 0)
        v = 0;
    if (v > 0xFFFFFF)
        v = 0xFFFFFF;
    return uint32_t(v >> 16);
}

// 0x00RRGGBB transformed.
uint32_t Transform(const Fixed& f, uint32_t rgb) {
    // The top byte of the result is zero, so callers can OR their alpha back in.
    const uint32_t b = rgb & 0xFF, g = (rgb >> 8) & 0xFF, r = (rgb >> 16) & 0xFF;
    return Row(f, 2, b, g, r) << 16 | Row(f, 1, b, g, r) << 8 | Row(f, 0, b, g, r);
}

// Spreads the grey over three channels, transforms them and weighs them back into one. The weights
// add up to 65793, or 0x10101, so three equal channels of value c return exactly c and an identity
// matrix changes nothing.
uint32_t Grey(const Fixed& f, uint32_t v) {
    const uint32_t c = Transform(f, v * 0x010101u);
    return (4701 * (c & 0xFF) + 46649 * ((c >> 8) & 0xFF) + 14443 * ((c >> 16) & 0xFF)) >> 16;
}

// Reads byte by byte, low byte first, so the pointer needs no alignment.
uint32_t Load16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
void Store16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

uint32_t TransformEndpoint(const Fixed& f, uint32_t e) {
    const uint32_t c = Transform(f, ImgUnpack565(e));
    return ImgPack565((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

using AdjProc = void (*)(uint8_t* bits, Coord2u dims, const Fixed& f);

// The pixel count is 64-bit here and in the other routines, since 65536 x 65536 would wrap to 0 in
// 32 bits. Pixels are taken as tightly packed, with no padding between rows.
void Adj8888(uint8_t* p, Coord2u dims, const Fixed& f) {
    for (uint64_t i = 0, n = uint64_t(dims.x) * dims.y; i < n; ++i, p += 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        v = (v & 0xFF000000) | Transform(f, v & 0xFFFFFF);
        std::memcpy(p, &v, 4);
    }
}
void Adj4444(uint8_t* p, Coord2u dims, const Fixed& f) {
    for (uint64_t i = 0, n = uint64_t(dims.x) * dims.y; i < n; ++i, p += 2) {
        const uint32_t v = Load16(p);
        const uint32_t c =
            Transform(f, ImgUp8From4((v >> 8) & 0xF) << 16 | ImgUp8From4((v >> 4) & 0xF) << 8 |
                             ImgUp8From4(v & 0xF));
        Store16(p, (v & 0xF000) | ImgDn4From8((c >> 16) & 0xFF) << 8 |
                       ImgDn4From8((c >> 8) & 0xFF) << 4 | ImgDn4From8(c & 0xFF));
    }
}
// Without KEEP_ALPHA bit 15 is written as 0, whatever it held before.
template <bool KEEP_ALPHA> void Adj555(uint8_t* p, Coord2u dims, const Fixed& f) {
    for (uint64_t i = 0, n = uint64_t(dims.x) * dims.y; i < n; ++i, p += 2) {
        const uint32_t v = Load16(p);
        const uint32_t c =
            Transform(f, ImgUp8From5((v >> 10) & 0x1F) << 16 | ImgUp8From5((v >> 5) & 0x1F) << 8 |
                             ImgUp8From5(v & 0x1F));
        Store16(p, (KEEP_ALPHA ? (v & 0x8000) : 0) | ImgDn5From8((c >> 16) & 0xFF) << 10 |
                       ImgDn5From8((c >> 8) & 0xFF) << 5 | ImgDn5From8(c & 0xFF));
    }
}
void Adj888(uint8_t* p, Coord2u dims, const Fixed& f) {
    for (uint64_t i = 0, n = uint64_t(dims.x) * dims.y; i < n; ++i, p += 3) {
        const uint32_t c = Transform(f, uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        p[0] = uint8_t(c);
        p[1] = uint8_t(c >> 8);
        p[2] = uint8_t(c >> 16);
    }
}
void Adj565(uint8_t* p, Coord2u dims, const Fixed& f) {
    for (uint64_t i = 0, n = uint64_t(dims.x) * dims.y; i < n; ++i, p += 2)
        Store16(p, TransformEndpoint(f, Load16(p)));
}
// Only the low byte is grey; the high byte is skipped and keeps its value.
void AdjAl88(uint8_t* p, Coord2u dims, const Fixed& f) {
    for (uint64_t i = 0, n = uint64_t(dims.x) * dims.y; i < n; ++i, p += 2)
        p[0] = uint8_t(Grey(f, p[0]));
}
void AdjAl44(uint8_t* p, Coord2u dims, const Fixed& f) {
    for (uint64_t i = 0, n = uint64_t(dims.x) * dims.y; i < n; ++i, ++p)
        p[0] = uint8_t((p[0] & 0xF0) | ImgDn4From8(Grey(f, ImgUp8From4(p[0] & 0xF))));
}
void AdjByte(uint8_t* p, Coord2u dims, const Fixed& f) {
    for (uint64_t i = 0, n = uint64_t(dims.x) * dims.y; i < n; ++i, ++p)
        p[0] = uint8_t(Grey(f, p[0]));
}

// Partial blocks count as whole ones: 5 x 3 pixels take 2 x 1 blocks.
uint64_t BlockCount(Coord2u dims) {
    return uint64_t((dims.x + 3) / 4) * ((dims.y + 3) / 4);
}

// The order of the endpoints selects the block's mode: first greater than second means four
// colours, otherwise three colours and a transparent entry. The transform can reverse that order,
// so the endpoints are exchanged where needed to keep the mode, and the indices are rewritten to
// match.
void AdjDxt1(uint8_t* p, Coord2u dims, const Fixed& f) {
    for (uint64_t i = 0, n = BlockCount(dims); i < n; ++i, p += 8) {
        const uint32_t s0 = Load16(p), s1 = Load16(p + 2);
        const bool three = s1 >= s0;
        uint32_t e0 = TransformEndpoint(f, s0), e1 = TransformEndpoint(f, s1);
        bool swapped = false;
        if ((e0 < e1) != three) {
            std::swap(e0, e1);
            swapped = true;
        }
        Store16(p, e0);
        Store16(p + 2, e1);
        uint32_t idx = ByteLoadLe32(p + 4);
        if (e0 != e1 || three) {
            if (swapped) {
                if (!three) {
                    // With four colours, flipping the low bit of each index exchanges 0 with 1 and
                    // 2 with 3, because the two blends also trade places when the endpoints do.
                    idx ^= 0x55555555u;
                } else {
                    // Exchange 0 and 1; 2 and 3 stay.
                    const uint32_t low = ~(idx >> 1) & 0x55555555u; // entries 0 or 1
                    // Index 3 is transparent in this mode and 2 is the midpoint, so neither may
                    // move. Indices 0, 1, 2, 3 (0xE4) become 1, 0, 2, 3 (0xE1).
                    idx ^= low;
                }
            }
        } else {
            // A four-colour block whose endpoints have become equal would now be read as three
            // colours, and index 3 would turn transparent. Index 0 gives the one remaining colour
            // everywhere.
            idx = 0;
        }
        ByteStoreLe32(p + 4, idx);
    }
}

// The first 8 bytes of each block are left alone and the colours follow them. The larger endpoint
// is always stored first; if that reverses the pair, the flipped low index bits select the same
// colours as before.
void AdjDxtColorHalf(uint8_t* p, Coord2u dims, const Fixed& f) {
    for (uint64_t i = 0, n = BlockCount(dims); i < n; ++i, p += 16) {
        uint8_t* c = p + 8;
        const uint32_t e0 = TransformEndpoint(f, Load16(c)),
                       e1 = TransformEndpoint(f, Load16(c + 2));
        Store16(c, e0 > e1 ? e0 : e1);
        Store16(c + 2, e0 > e1 ? e1 : e0);
        uint32_t idx = ByteLoadLe32(c + 4);
        if (e0 == e1)
            idx = 0;
        else if (e0 < e1)
            idx ^= 0x55555555u;
        ByteStoreLe32(c + 4, idx);
    }
}

// Blocks of this format are decoded to 16 texels, transformed and encoded again, with the same
// format arguments for both calls. The encoder reports how many words to write back.
void AdjDxtl(uint8_t* p, Coord2u dims, const Fixed& f) {
    for (uint64_t i = 0, n = BlockCount(dims); i < n; ++i, p += 16) {
        uint32_t texels[16], words[4], count;
        ImgDxtDecodeBlock(texels, p, 3, 2);
        for (uint32_t& t : texels)
            t = (t & 0xFF000000) | Transform(f, t & 0xFFFFFF);
        ImgDxtEncodeBlock(words, &count, texels, 3, 2);
        for (uint32_t w = 0; w < count; ++w)
            ByteStoreLe32(p + 4 * w, words[w]);
    }
}

// Indexed by format number, so the order must follow the format list. A null entry marks a format
// without a routine, which ImgAdjustColor asserts on.
constexpr AdjProc s_adjRoutines[GR_FORMATS] = {
    Adj8888,         Adj8888,         Adj4444, Adj555<true>, Adj888,          Adj565,
    Adj555<false>,   nullptr,         AdjAl88, AdjAl44,      AdjByte,         AdjByte,
    nullptr,         nullptr,         nullptr, AdjDxt1,      AdjDxtColorHalf, AdjDxtColorHalf,
    AdjDxtColorHalf, AdjDxtColorHalf, nullptr, AdjDxtl,      nullptr,
};

void Multiply(const ImgAdjMatrix& a, ImgAdjMatrix* m) {
    ImgAdjMatrixConcat(a, m);
}

} // namespace

// The other builders read *m as well as write it, so it needs this or another valid matrix first.
void ImgAdjMatrixIdentity(ImgAdjMatrix* m) {
    *m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
}

// Sets m to a x m, so the steps already in m act first and a acts on their result. The missing
// fourth row counts as (0, 0, 0, 1): an offset of 10 followed by a factor of 2 and an offset of 5
// gives 25. The product is built in a temporary because m is read throughout.
void ImgAdjMatrixConcat(const ImgAdjMatrix& a, ImgAdjMatrix* m) {
    ImgAdjMatrix out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            float v = 0;
            for (int k = 0; k < 3; ++k)
                v += a.m[i][k] * m->m[k][j];
            out.m[i][j] = j == 3 ? v + a.m[i][3] : v;
        }
    }
    *m = out;
}

void ImgAdjMatrixBrightnessContrastRgb(float blueBrightness, float greenBrightness,
                                       float redBrightness, float contrast, ImgAdjMatrix* m) {
    const float b[3] = {blueBrightness, greenBrightness, redBrightness};
    ImgAdjMatrix a = {};
    for (int i = 0; i < 3; ++i) {
        a.m[i][i] = contrast;
        // Contrast pivots on 128 and brightness shifts by 256 times its value. Brightness 0.25
        // with contrast 2 gives an offset of -64, which takes 128 to 192; brightness 0 with
        // contrast 1 gives no offset.
        a.m[i][3] = (2 * b[i] + 1 - contrast) * 128;
    }
    Multiply(a, m);
}

void ImgAdjMatrixBrightnessContrast(float brightness, float contrast, ImgAdjMatrix* m) {
    ImgAdjMatrixBrightnessContrastRgb(brightness, brightness, brightness, contrast, m);
}

void ImgAdjMatrixScaleRgb(float blueScale, float greenScale, float redScale, ImgAdjMatrix* m) {
    ImgAdjMatrix a = {{{blueScale, 0, 0, 0}, {0, greenScale, 0, 0}, {0, 0, redScale, 0}}};
    Multiply(a, m);
}

// TO turns the colour axes so that the third one runs along grey. There the angle and saturation
// act on the other two axes and luminance scales the third. BACK is the transpose of TO and
// therefore undoes it. With saturation 0 and luminance 1, pure red of 255 becomes about 85 in each
// channel.
void ImgAdjMatrixHueSaturation(float angle, float saturation, float luminance, ImgAdjMatrix* m) {
    static constexpr ImgAdjMatrix TO = {{{0.707107f, 0, -0.707107f, 0},
                                         {-0.408248f, 0.816497f, -0.408248f, 0},
                                         {0.57735f, 0.57735f, 0.57735f, 0}}};
    static constexpr ImgAdjMatrix BACK = {{{0.707107f, -0.408248f, 0.57735f, 0},
                                           {0, 0.816497f, 0.57735f, 0},
                                           {-0.707107f, -0.408248f, 0.57735f, 0}}};
    const float c = saturation * std::cos(angle), s = saturation * std::sin(angle);
    const ImgAdjMatrix r = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, luminance, 0}}};
    Multiply(TO, m);
    Multiply(r, m);
    Multiply(BACK, m);
}

void ImgAdjustColor(uint8_t* const* levels, uint32_t format, Coord2u dims, uint32_t levelCount,
                    const ImgAdjMatrix* matrix) {
    ASSERT(ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE));
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERTMSG(levelCount, "levels");
    ASSERT(matrix);
    const AdjProc adj = s_adjRoutines[format];
    ASSERT(adj);
    Fixed f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            // Out-of-range entries saturate instead of overflowing the conversion.
            const float v = matrix->m[i][j] * 65536.0f;
            // The upper bound is the largest float below 2^31, so whatever passes both tests fits
            // the integer. NaN fails v == v and becomes 0.
            f.m[i][j] = v >= 2147483520.0f    ? INT32_MAX
                        : v <= -2147483648.0f ? INT32_MIN
                        : v == v              ? int32_t(v)
                                              : 0;
        }
    for (uint32_t level = 0; level < levelCount; ++level) {
        adj(levels[level], dims, f);
        // Each level halves both sides but stops at 1: 5 x 1 is followed by 2 x 1 and then 1 x 1.
        dims.x = dims.x > 1 ? dims.x >> 1 : 1;
        dims.y = dims.y > 1 ? dims.y >> 1 : 1;
    }
}
