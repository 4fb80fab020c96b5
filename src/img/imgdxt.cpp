/*
 * Packs 4x4 blocks of ARGB texels into DXT blocks and unpacks them. ImgDxtEncodeBlock writes the
 * alpha words first, adjusts the colours for the alpha mode and leaves the rest to
 * ImgDxtEncodeColor, which fits two endpoints in YCbCr and then improves them by single 565 steps,
 * scoring each try with BuildPalette and AssignIndices. ImgDxtDecodeBlock undoes these steps.
 * Throughout, the order of the two endpoints selects four-colour or three-colour interpolation, so
 * each change of an endpoint has to restore it. The solid encoders skip the search for blocks of a
 * single value.
 */
#include "img/imgdxt.h"

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "img/imgfmt.h"

#include <cstring>

namespace {

// Six little-endian bytes holding sixteen 3-bit codes. Starting from the last byte leaves p[0]
// lowest, so texel 0 is in the bottom three bits.
uint64_t Load48(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 5; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

void Store48(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 6; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint64_t Load64(const uint8_t* p) {
    return uint64_t(ByteLoadLe32(p)) | uint64_t(ByteLoadLe32(p + 4)) << 32;
}

uint32_t Alpha(uint32_t t) {
    return t >> 24;
}
uint32_t Red(uint32_t t) {
    return (t >> 16) & 0xFF;
}
uint32_t Green(uint32_t t) {
    return (t >> 8) & 0xFF;
}
uint32_t Blue(uint32_t t) {
    return t & 0xFF;
}
// Takes a signed 64-bit difference, since subtracting two unsigned components directly would wrap.
uint32_t Abs(int64_t v) {
    return uint32_t(v < 0 ? -v : v);
}

struct Palette {
    uint32_t color[4];
    ImgDxtYcc ycc[4];
};

// The four colours of a block with their YCbCr; the order of unequal endpoints must agree with
// the block's transparency.
void BuildPalette(Palette* pal, uint16_t e0, uint16_t e1, bool transparent) {
    // Equal endpoints pass for either kind of block: all four colours are then the same, and index
    // 0 wins the ties in AssignIndices.
    if (e0 != e1)
        ASSERTMSG((e0 > e1) == (!transparent), "(endpoint[0] > endpoint[1]) == (!transparent)");
    // One-bit alpha can stay off here, because AssignIndices leaves out entry 3 when the block has
    // transparent texels.
    ImgDxtColorValues(pal->color, e0, e1, false);
    for (int i = 0; i < 4; ++i)
        pal->ycc[i] = ImgDxtToYcc(Red(pal->color[i]), Green(pal->color[i]), Blue(pal->color[i]));
}

// Brightness counts double. Components stay within 24 bits, so a distance is below 2^26 and the
// sum over 16 texels fits 32 bits.
uint32_t Distance(const ImgDxtYcc& a, const ImgDxtYcc& b) {
    return 2 * Abs(int64_t(a.y) - b.y) + Abs(int64_t(a.cb) - b.cb) + Abs(int64_t(a.cr) - b.cr);
}

struct Assignment {
    uint32_t error;
    uint32_t indices;
    int32_t sums[3]; // blue, green, red
};

// Gives each opaque texel its nearest palette entry and adds up the error. The sums keep texel
// minus palette colour for each channel; their sign tells ImgDxtEncodeColor which way to move an
// endpoint.
void AssignIndices(Assignment* out, const Palette& pal, const uint32_t* texels,
                   const ImgDxtYcc* ycc, const bool* opaque, uint32_t n) {
    // With a transparent texel in the block, index 3 means transparent and can't serve as a
    // colour.
    const int entries = n == 16 ? 4 : 3;
    out->error = 0;
    out->indices = 0;
    out->sums[0] = out->sums[1] = out->sums[2] = 0;
    for (int i = 0; i < 16; ++i) {
        if (!opaque[i]) {
            out->indices |= 3u << (2 * i);
            continue;
        }
        int best = 0;
        uint32_t bestDist = Distance(ycc[i], pal.ycc[0]);
        for (int k = 1; k < entries; ++k) {
            const uint32_t d = Distance(ycc[i], pal.ycc[k]);
            // The strict comparison keeps the lower index on a tie.
            if (d < bestDist) {
                bestDist = d;
                best = k;
            }
        }
        out->error += bestDist;
        out->indices |= uint32_t(best) << (2 * i);
        const uint32_t c = pal.color[best];
        out->sums[0] += int32_t(Blue(texels[i])) - int32_t(Blue(c));
        out->sums[1] += int32_t(Green(texels[i])) - int32_t(Green(c));
        out->sums[2] += int32_t(Red(texels[i])) - int32_t(Red(c));
    }
}

// Converting a double outside the target's range is undefined, so the bounds are tested first; the
// negated test also sends NaN to 0.
uint32_t ClampToU32(double v) {
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return 0xFFFFFFFFu;
    return uint32_t(v);
}

// First estimate of the two endpoints from the spreads and a least-squares fit.
void FitEndpoints(uint16_t* endpoints, const ImgDxtYcc* ycc, const bool* opaque, uint32_t n,
                  bool transparent) {
    // At least one texel must be opaque, as n is a divisor below; ImgDxtEncodeColor returns early
    // when none is.
    uint32_t mins[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, maxs[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        if (!opaque[i])
            continue;
        const uint32_t v[3] = {ycc[i].y, ycc[i].cb, ycc[i].cr};
        for (int c = 0; c < 3; ++c) {
            if (v[c] < mins[c])
                mins[c] = v[c];
            if (v[c] > maxs[c])
                maxs[c] = v[c];
        }
    }
    // The component with the widest spread becomes the axis p of the fit. Luma is doubled as in
    // Distance, and it wins a tie.
    const uint64_t sY = 2 * uint64_t(maxs[0] - mins[0]);
    const uint64_t sCb = maxs[1] - mins[1];
    const uint64_t sCr = maxs[2] - mins[2];
    int p = 0;
    if (sY < sCb)
        p = 1;
    if ((sY > sCb ? sY : sCb) < sCr)
        p = 2;

    uint32_t a[3], b[3];
    // The ends lie at the extremes of the axis; the other two components follow from a line fitted
    // against it.
    a[p] = mins[p];
    b[p] = maxs[p];
    for (int c = 0; c < 3; ++c) {
        if (c == p)
            continue;
        double sx = 0, sy = 0;
        for (int i = 0; i < 16; ++i) {
            if (!opaque[i])
                continue;
            const uint32_t v[3] = {ycc[i].y, ycc[i].cb, ycc[i].cr};
            sx += v[p];
            sy += v[c];
        }
        const double mean = sx / n;
        double sxx = 0, sxy = 0;
        for (int i = 0; i < 16; ++i) {
            if (!opaque[i])
                continue;
            const uint32_t v[3] = {ycc[i].y, ycc[i].cb, ycc[i].cr};
            const double dx = double(v[p]) - mean;
            sxx += dx * dx;
            // v[c] needs no mean taken off: the dx values add up to zero, so that term would
            // cancel.
            sxy += dx * double(v[c]);
        }
        double slope = 0;
        // Without spread along the axis the slope stays 0 and both ends get the mean. Very steep
        // slopes are dropped in the same way.
        if (sxx >= 1) {
            slope = sxy / sxx;
            if (slope > 100 || slope < -100)
                slope = 0;
        }
        const double intercept = (sy - sx * slope) / n;
        a[c] = ClampToU32(double(mins[p]) * slope + intercept);
        b[c] = ClampToU32(double(maxs[p]) * slope + intercept);
    }
    const uint32_t ca = ImgDxtFromYcc(a[0], a[1], a[2]);
    const uint32_t cb = ImgDxtFromYcc(b[0], b[1], b[2]);
    // One end rounds down and the other up, so that the quantised pair encloses the fitted one: a
    // red of 100 becomes 3100 / 255 = 12 in qa and 3354 / 255 = 13 in qb.
    uint32_t qa = (Red(ca) * 31 / 255) << 11 | (Green(ca) * 63 / 255) << 5 | Blue(ca) * 31 / 255;
    uint32_t qb = ((Red(cb) * 31 + 254) / 255) << 11 | ((Green(cb) * 63 + 254) / 255) << 5 |
                  (Blue(cb) * 31 + 254) / 255;
    // Equal ends can't express an order, so they are set one blue step apart. At blue 31 the other
    // end goes down instead, which keeps a carry out of the green field.
    if (qa == qb) {
        if ((qb & 0x1F) == 31)
            --qa;
        else
            ++qb;
    }
    endpoints[0] = uint16_t(qa);
    endpoints[1] = uint16_t(qb);
    // An opaque block needs the larger value first, a transparent one the smaller.
    if ((endpoints[0] < endpoints[1]) != transparent) {
        const uint16_t t = endpoints[0];
        endpoints[0] = endpoints[1];
        endpoints[1] = t;
    }
}

// In the order blue, green, red, to match the sums in Assignment.
constexpr uint32_t s_fieldMask[3] = {0x1F, 0x7E0, 0xF800};
constexpr uint32_t s_fieldUnit[3] = {0x1, 0x20, 0x800};

// Undoes a multiplication by alpha, with rounding: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
// The alpha must not be zero, and a channel larger than its alpha is held at 255.
uint32_t Straighten(uint32_t c, uint32_t a) {
    const uint32_t v = (c * 255 + a / 2) / a;
    return v > 255 ? 255 : v;
}

} // namespace

// The weights spread each component over 0 to 0xFFFFFF for channels of 0 to 255. White has a luma
// of 65793 * 255 = 0xFFFFFF, and the offset 0x7FFF80 brings the lowest chroma up to exactly 0, so
// the unsigned results don't wrap.
ImgDxtYcc ImgDxtToYcc(uint32_t r, uint32_t g, uint32_t b) {
    const int64_t R = r, G = g, B = b;
    ImgDxtYcc out;
    out.y = uint32_t(13992 * R + 47053 * G + 4748 * B);
    out.cb = uint32_t(32897 * B - 7540 * R - 25356 * G + 0x7FFF80);
    out.cr = uint32_t(32897 * R - 29881 * G - 3015 * B + 0x7FFF80);
    return out;
}

uint32_t ImgDxtFromYcc(uint64_t y, uint64_t cb, uint64_t cr) {
    const int64_t Y = int64_t(y), Cb = int64_t(cb), Cr = int64_t(cr);
    // A fitted triple need not correspond to a real colour, so a channel may come out below 0 or
    // above 255.
    auto clamp = [](int64_t v) -> uint32_t { return v < 0 ? 0 : v > 255 ? 255 : uint32_t(v); };
    const int64_t r = (65536 * Y + 103197 * Cr - (0xC9LL * 0x100000000LL + 0x8E600000LL)) >> 32;
    const int64_t g =
        (65536 * Y - 12272 * Cb - 30688 * Cr + (0x53LL * 0x100000000LL + 0xE8400000LL)) >> 32;
    const int64_t b = (65536 * Y + 121613 * Cb - (0xEDLL * 0x100000000LL + 0x86500000LL)) >> 32;
    return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

// The raw 565 values are compared, not the expanded colours. With a larger first endpoint, ends of
// 255 and 0 in a channel give 170 and 85 in between; otherwise entries 2 and 3 are both 128, and
// one-bit alpha makes entry 3 transparent.
void ImgDxtColorValues(uint32_t* colors, uint32_t endpoint0, uint32_t endpoint1, bool oneBitAlpha) {
    const uint32_t c0 = ImgUnpack565(endpoint0), c1 = ImgUnpack565(endpoint1);
    colors[0] = 0xFF000000 | c0;
    colors[1] = 0xFF000000 | c1;
    uint32_t c2 = 0, c3 = 0;
    for (int s = 0; s < 24; s += 8) {
        const uint32_t a = (c0 >> s) & 0xFF, b = (c1 >> s) & 0xFF;
        if (endpoint0 > endpoint1) {
            c2 |= ((2 * a + b + 1) / 3) << s;
            c3 |= ((a + 2 * b + 1) / 3) << s;
        } else {
            c2 |= ((a + b + 1) / 2) << s;
            c3 |= ((a + b + 1) / 2) << s;
        }
    }
    colors[2] = 0xFF000000 | c2;
    colors[3] = ((endpoint0 <= endpoint1 && oneBitAlpha) ? 0 : 0xFF000000) | c3;
}

// A larger alpha0 gives six steps between the ends: 255 and 0 yield 219 for code 2. Otherwise
// there are four steps, 100 and 200 yield 120 for code 2, and codes 6 and 7 are exactly 0 and 255.
void ImgDxtAlpha8Values(uint32_t* values, uint32_t alpha0, uint32_t alpha1) {
    values[0] = alpha0;
    values[1] = alpha1;
    if (alpha0 > alpha1) {
        for (uint32_t k = 2; k < 8; ++k)
            values[k] = ((8 - k) * alpha0 + (k - 1) * alpha1 + 3) / 7;
    } else {
        for (uint32_t k = 2; k < 6; ++k)
            values[k] = ((6 - k) * alpha0 + (k - 1) * alpha1 + 2) / 5;
        values[6] = 0;
        values[7] = 255;
    }
}

void ImgDxtEncodeAlpha4(uint8_t* block, const uint32_t* texels) {
    uint64_t bits = 0;
    // Rounds to the nearest of 16 levels: 128 becomes 2048 / 255 = 8, which decodes to 0x88.
    for (int i = 0; i < 16; ++i)
        bits |= uint64_t((Alpha(texels[i]) * 15 + 128) / 255) << (4 * i);
    ByteStoreLe32(block, uint32_t(bits));
    ByteStoreLe32(block + 4, uint32_t(bits >> 32));
}

void ImgDxtEncodeAlpha8(uint8_t* block, const uint32_t* texels) {
    // hi and lo leave out 0 and 255, which the six-value form stores exactly; max and min cover
    // all texels.
    uint32_t hi = 0, lo = 255, max = 0, min = 255;
    for (int i = 0; i < 16; ++i) {
        const uint32_t a = Alpha(texels[i]);
        if (a < 255 && a > hi)
            hi = a;
        if (a > 0 && a < lo)
            lo = a;
        if (a > max)
            max = a;
        if (a < min)
            min = a;
    }
    uint64_t indices = 0;
    uint32_t alpha0, alpha1;
    // Compares step widths: a seventh of the full range against a fifth of the inner one. Alphas
    // of 0, 100 to 120 and 255 give 7 * 20 = 140 against 5 * 255 = 1275, so the six-value form is
    // taken. With no inner alpha lo stays above hi, which leads there too.
    if (lo < hi && 7 * (hi - lo) >= 5 * (max - min)) {
        // Turns a position counted upwards from min into a code: min is code 1, max is code 0, and
        // codes 7 to 2 rise between them.
        static constexpr uint32_t remapTable[8] = {1, 7, 6, 5, 4, 3, 2, 0};
        alpha0 = max;
        alpha1 = min;
        const uint32_t range = max - min;
        for (int i = 0; i < 16; ++i) {
            // range / 14 adds half a step to round to the nearest. From 10 to 150, alpha 50 gives
            // (10 + 40) * 7 / 140 = 2, thus code 6, which decodes to 50 again. lo < hi guarantees
            // a range above zero.
            const uint32_t index = (range / 14 + Alpha(texels[i]) - min) * 7 / range;
            ASSERTMSG(index < 8, "index < arrsize(remapTable)");
            indices |= uint64_t(remapTable[index]) << (3 * i);
        }
    } else {
        static constexpr uint32_t table[6] = {0, 2, 3, 4, 5, 1};
        // Keeps e below f, which selects the six-value form and keeps the divisor above zero. If
        // all alphas are 0 or 255 the pair is 254 and 255; a uniform 100 gives 100 and 101.
        const uint32_t e = lo < 254 ? lo : 254;
        const uint32_t f = e + 1 > hi ? e + 1 : hi;
        alpha0 = e;
        alpha1 = f;
        for (int i = 0; i < 16; ++i) {
            const uint32_t a = Alpha(texels[i]);
            uint32_t code;
            if (a == 0) {
                code = 6;
            } else if (a == 255) {
                code = 7;
            } else {
                const uint32_t index = ((f - e) / 10 + a - e) * 5 / (f - e);
                ASSERTMSG(index <= 5, "index <= 5");
                code = table[index];
            }
            indices |= uint64_t(code) << (3 * i);
        }
    }
    block[0] = uint8_t(alpha0);
    block[1] = uint8_t(alpha1);
    Store48(block + 2, indices);
}

void ImgDxtDecodeAlpha4(uint32_t* texels, const uint8_t* block) {
    const uint64_t bits = Load64(block);
    // Multiplying by 0x11 repeats the 4-bit level in both halves of the alpha byte; the colour
    // bits are kept.
    for (int i = 0; i < 16; ++i)
        texels[i] = (texels[i] & 0xFFFFFF) | 0x11000000u * uint32_t((bits >> (4 * i)) & 0xF);
}

void ImgDxtDecodeAlpha8(uint32_t* texels, const uint8_t* block) {
    uint32_t values[8];
    ImgDxtAlpha8Values(values, block[0], block[1]);
    const uint64_t indices = Load48(block + 2);
    for (int i = 0; i < 16; ++i)
        texels[i] = (texels[i] & 0xFFFFFF) | values[(indices >> (3 * i)) & 7] << 24;
}

// Texels with an alpha below threshold become transparent; a threshold of 0 makes the whole block
// opaque, so the four-colour order results.
void ImgDxtEncodeColor(uint16_t* endpoints, uint32_t* indices, const uint32_t* texels,
                       uint32_t threshold) {
    bool opaque[16];
    uint32_t n = 0;
    for (int i = 0; i < 16; ++i) {
        opaque[i] = Alpha(texels[i]) >= threshold;
        n += opaque[i];
    }
    const bool transparent = n < 16;
    // With every texel transparent the colour can't be seen, but the endpoints must still ascend
    // for index 3 to mean transparent, hence c - 1 and c, or 0 and 1 for black.
    if (n == 0) {
        const uint32_t c = ImgPack565(Red(texels[0]), Green(texels[0]), Blue(texels[0]));
        endpoints[0] = uint16_t(c ? c - 1 : 0);
        endpoints[1] = uint16_t(c ? c : 1);
        *indices = 0xFFFFFFFFu;
        return;
    }
    ImgDxtYcc ycc[16];
    for (int i = 0; i < 16; ++i)
        ycc[i] = ImgDxtToYcc(Red(texels[i]), Green(texels[i]), Blue(texels[i]));

    uint16_t cur[2];
    FitEndpoints(cur, ycc, opaque, n, transparent);

    uint32_t bestError = 0xFFFFFFFFu;
    uint16_t best[2] = {cur[0], cur[1]};
    Assignment bestAssign = {};
    uint32_t t = 0;
    // Climbs from the fitted pair. Trial t moves one field of one end: blue, green, then red, both
    // ends in turn. A trial that lowers the error is repeated from the new best, otherwise the
    // next one follows, and the search ends after the sixth. It terminates because the error must
    // fall strictly for a repeat.
    for (;;) {
        Palette pal;
        BuildPalette(&pal, cur[0], cur[1], transparent);
        Assignment as;
        AssignIndices(&as, pal, texels, ycc, opaque, n);
        if (as.error < bestError) {
            bestError = as.error;
            best[0] = cur[0];
            best[1] = cur[1];
            bestAssign = as;
            // Good enough at an average error below 2^19 a texel, which for greys is a little
            // under four levels.
            if (as.error < (n << 19))
                break;
            // t already points to the next trial, so stepping back repeats the one that has just
            // helped.
            if (t > 0)
                --t;
        }
        const uint32_t k = t / 2, e = t % 2;
        if (k == 3)
            break;
        cur[0] = best[0];
        cur[1] = best[1];
        const uint32_t mask = s_fieldMask[k], unit = s_fieldUnit[k];
        const uint32_t v = cur[e];
        // The mask confines the step to its field. At the field's limit the value wraps, 31 to 0
        // for blue, and such a try is kept only if its error is lower.
        const uint32_t field = bestAssign.sums[k] >= 1 ? (v + unit) & mask : (v - unit) & mask;
        cur[e] = uint16_t((v & ~mask) | field);
        // The step may have reversed the pair, which would change the block's kind and trip the
        // assertion in BuildPalette.
        if ((cur[0] < cur[1]) != transparent) {
            const uint16_t tmp = cur[0];
            cur[0] = cur[1];
            cur[1] = tmp;
        }
        ++t;
    }
    endpoints[0] = best[0];
    endpoints[1] = best[1];
    *indices = bestAssign.indices;
}

// Overwrites texels while it works, so the caller must not expect its input back. Two words are
// written for a stored alpha and two for colour, with the alpha first; one-bit alpha has no words
// of its own.
void ImgDxtEncodeBlock(uint32_t* words, uint32_t* resultCount, uint32_t* texels, uint32_t alphaEnc,
                       uint32_t alphaMode) {
    *resultCount = 0;
    // The brightest channel takes the place of the alpha as a common scale, and the colours are
    // divided by it further down.
    if (alphaMode == DXT_ALPHA_MODE_SCALED) {
        for (int i = 0; i < 16; ++i) {
            uint32_t m = Red(texels[i]);
            if (Green(texels[i]) > m)
                m = Green(texels[i]);
            if (Blue(texels[i]) > m)
                m = Blue(texels[i]);
            texels[i] = (texels[i] & 0xFFFFFF) | m << 24;
        }
    }
    uint8_t alphaBlock[8];
    if (alphaEnc == DXT_ALPHA_ENC_EXPLICIT || alphaEnc == DXT_ALPHA_ENC_INTERP) {
        if (alphaEnc == DXT_ALPHA_ENC_EXPLICIT)
            ImgDxtEncodeAlpha4(alphaBlock, texels);
        else
            ImgDxtEncodeAlpha8(alphaBlock, texels);
        words[0] = ByteLoadLe32(alphaBlock);
        words[1] = ByteLoadLe32(alphaBlock + 4);
        *resultCount = 2;
    }
    if (alphaMode == DXT_ALPHA_MODE_ONLY)
        return;
    if (alphaMode == DXT_ALPHA_MODE_PREMULT || alphaMode == DXT_ALPHA_MODE_SCALED) {
        // Reads the packed alpha back, so that colours are adjusted to the alpha a decoder will
        // see. In the scaled mode a brightest channel of 64 packs to 4 and returns as 68, so 64 is
        // stretched to 240; decoding gives 240 * 68 / 255, again 64.
        if (alphaEnc == DXT_ALPHA_ENC_EXPLICIT)
            ImgDxtDecodeAlpha4(texels, alphaBlock);
        else if (alphaEnc == DXT_ALPHA_ENC_INTERP)
            ImgDxtDecodeAlpha8(texels, alphaBlock);
        for (int i = 0; i < 16; ++i) {
            const uint32_t a = Alpha(texels[i]);
            uint32_t rgb = 0;
            for (int s = 0; s < 24; s += 8) {
                const uint32_t c = (texels[i] >> s) & 0xFF;
                uint32_t v;
                if (alphaMode == DXT_ALPHA_MODE_PREMULT)
                    v = (c * a + 128) / 255;
                else
                    v = a ? Straighten(c, a) : 0;
                rgb |= v << s;
            }
            texels[i] = (texels[i] & 0xFF000000) | rgb;
        }
    }
    uint16_t endpoints[2];
    uint32_t indices;
    // Just the one-bit encoding may mark texels transparent in the colour block; elsewhere
    // threshold 0 forces four colours.
    ImgDxtEncodeColor(endpoints, &indices, texels, alphaEnc == DXT_ALPHA_ENC_1BIT ? 128 : 0);
    words[*resultCount] = uint32_t(endpoints[0]) | uint32_t(endpoints[1]) << 16;
    words[*resultCount + 1] = indices;
    *resultCount += 2;
}

void ImgDxtDecodeBlock(uint32_t* texels, const uint8_t* block, uint32_t alphaEnc,
                       uint32_t alphaMode) {
    if (alphaEnc < DXT_ALPHA_ENC_1BIT || alphaEnc > DXT_ALPHA_ENC_INTERP)
        ErrAssertFail("No valid case for switch variable 'alphaEnc'", __FILE__, __LINE__);
    uint32_t colors[4] = {0, 0, 0, 0};
    uint32_t colorIndices = 0;
    // A one-bit block is colour alone; the others have eight bytes of alpha in front.
    const uint8_t* colorBlock = alphaEnc == DXT_ALPHA_ENC_1BIT ? block : block + 8;
    if (alphaMode != DXT_ALPHA_MODE_ONLY) {
        const uint32_t e0 = uint32_t(colorBlock[0]) | uint32_t(colorBlock[1]) << 8;
        const uint32_t e1 = uint32_t(colorBlock[2]) | uint32_t(colorBlock[3]) << 8;
        ImgDxtColorValues(colors, e0, e1, alphaEnc == DXT_ALPHA_ENC_1BIT);
        // The alpha byte is cleared, because the separate alpha is merged in with OR below.
        if (alphaEnc != DXT_ALPHA_ENC_1BIT)
            for (uint32_t& c : colors)
                c &= 0xFFFFFF;
        colorIndices = ByteLoadLe32(colorBlock + 4);
    }
    switch (alphaEnc) {
    case DXT_ALPHA_ENC_1BIT:
        for (int i = 0; i < 16; ++i)
            texels[i] = colors[(colorIndices >> (2 * i)) & 3];
        break;
    case DXT_ALPHA_ENC_EXPLICIT: {
        const uint64_t bits = Load64(block);
        for (int i = 0; i < 16; ++i)
            texels[i] = colors[(colorIndices >> (2 * i)) & 3] |
                        0x11000000u * uint32_t((bits >> (4 * i)) & 0xF);
        break;
    }
    case DXT_ALPHA_ENC_INTERP: {
        uint32_t values[8];
        ImgDxtAlpha8Values(values, block[0], block[1]);
        const uint64_t idx = Load48(block + 2);
        for (int i = 0; i < 16; ++i)
            texels[i] = colors[(colorIndices >> (2 * i)) & 3] | values[(idx >> (3 * i)) & 7] << 24;
        break;
    }
    }
    if (alphaMode == DXT_ALPHA_MODE_PREMULT) {
        for (int i = 0; i < 16; ++i) {
            const uint32_t a = Alpha(texels[i]);
            // A zero alpha leaves nothing to divide by, so the stored colour is kept.
            if (!a)
                continue;
            uint32_t rgb = 0;
            for (int s = 0; s < 24; s += 8)
                rgb |= Straighten((texels[i] >> s) & 0xFF, a) << s;
            texels[i] = (texels[i] & 0xFF000000) | rgb;
        }
    } else if (alphaMode == DXT_ALPHA_MODE_SCALED) {
        // The alpha held the block's scale here, so it is multiplied back into the colour and the
        // texel becomes opaque.
        for (int i = 0; i < 16; ++i) {
            const uint32_t a = Alpha(texels[i]);
            uint32_t rgb = 0;
            for (int s = 0; s < 24; s += 8)
                rgb |= ((((texels[i] >> s) & 0xFF) * a + 128) / 255) << s;
            texels[i] = 0xFF000000 | rgb;
        }
    }
}

// Finds two nearby 565 endpoints and one index for the whole block. In twelfths of the gap between
// neighbouring levels, each channel is placed near an end or a third of the way from A to B, and
// pos averages those distances from A.
void ImgDxtEncodeSolidColor(uint8_t* block, uint32_t color, bool allowThreeColour) {
    // Channels in the order red, green, blue with their widths.
    const uint32_t v[3] = {Red(color), Green(color), Blue(color)};
    const uint32_t bits[3] = {5, 6, 5};
    const uint32_t shift[3] = {11, 5, 0};
    uint32_t A = 0, B = 0, count = 0, pos = 0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t top = (1u << bits[c]) - 1;
        uint32_t lo, elo, ehi;
        if (bits[c] == 5) {
            // The level at or below the value: 32 gives (32 - 1) / 8 = 3. If it expanded to more
            // than the value, v[c] - elo would wrap.
            lo = (v[c] - v[c] / 32) / 8;
            elo = ImgUp8From5(lo);
            ehi = lo < top ? ImgUp8From5(lo + 1) : elo;
        } else {
            lo = (v[c] - v[c] / 64) / 4;
            elo = ImgUp8From6(lo);
            ehi = lo < top ? ImgUp8From6(lo + 1) : elo;
        }
        const uint32_t frac = ehi > elo ? (v[c] - elo) * 12 / (ehi - elo) : 0;
        uint32_t a, b;
        if (frac < 2) {
            a = b = lo;
        } else if (frac < 6) {
            a = lo;
            b = lo + 1;
        } else if (frac <= 9) {
            // Past the middle the ends trade places, so that this channel too lies nearer to A;
            // its distance is then 12 - frac.
            a = lo + 1;
            b = lo;
        } else {
            a = b = lo + 1;
        }
        A |= a << shift[c];
        B |= b << shift[c];
        if (a != b) {
            ++count;
            pos += a == lo ? frac : 12 - frac;
        }
    }
    if (count)
        pos = (pos + count / 2) / count;
    // A mean of 5 or 6 twelfths is close to the halfway colour of the three-colour form; equal
    // ends fit that form as well.
    const bool threeColour = allowThreeColour && (count == 0 || pos == 5 || pos == 6);
    // Four colours need unequal ends, so one is moved by a step and pos points at the one left
    // alone. 0xFFFF can't go up, so there A goes down instead.
    if (count == 0 && !threeColour) {
        if (B == 0xFFFF) {
            --A;
            pos = 12;
        } else {
            ++B;
            pos = 0;
        }
    }
    // The order selects the form. Swapping the ends mirrors pos, so that it still names the same
    // colour.
    if (threeColour != (A <= B)) {
        const uint32_t t = A;
        A = B;
        B = t;
        pos = 12 - pos;
    }
    // Index 2 is the halfway colour or the third nearer to A, index 3 the third nearer to B, and 0
    // and 1 are the ends themselves.
    uint32_t index;
    if (threeColour)
        index = 2;
    else if (pos < 2)
        index = 0;
    else if (pos < 6)
        index = 2;
    else if (pos < 10)
        index = 3;
    else
        index = 1;
    block[0] = uint8_t(A);
    block[1] = uint8_t(A >> 8);
    block[2] = uint8_t(B);
    block[3] = uint8_t(B >> 8);
    // The factor repeats the 2-bit index for all sixteen texels.
    ByteStoreLe32(block + 4, index * 0x55555555u);
}

// Equal ends select the six-value form, but code 0 stands for the first end in both, so zeroed
// indices give the alpha exactly.
void ImgDxtEncodeSolidAlpha(uint8_t* block, uint32_t alpha) {
    ASSERTMSG(alpha <= 0xff, "alpha <= 0xff");
    block[0] = uint8_t(alpha);
    block[1] = uint8_t(alpha);
    std::memset(block + 2, 0, 6);
}
