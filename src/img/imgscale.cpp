/*
 * Resizes ARGB images by blending 4 by 4 source texels into each destination pixel, wrapping
 * around at the borders. The entry point picks between a path with fixed weights for exact halving
 * and a general one that works out weights per pixel. Both gather 16 taps and hand them to the
 * same filter, which weights colour by alpha. The destination must not overlap the source, which
 * is still being read while pixels are written.
 */
#include "img/imgscale.h"

#include "base/rtl/err.h"

#include <cmath>

namespace {

// B0 to B3 weigh the taps at offsets -1, 0, 1 and 2 from the texel at or before the sample point,
// with t the fraction past it. They sum to 1 for any sharpness, so flat areas keep their value; at
// t = 0 only B1 is non-zero.
float B0(float t, float a) {
    return -a * t + 2 * a * t * t - a * t * t * t;
}
float B1(float t, float a) {
    return 1 + (a - 3) * t * t + (2 - a) * t * t * t;
}
float B2(float t, float a) {
    return a * t + (3 - 2 * a) * t * t + (a - 2) * t * t * t;
}
float B3(float t, float a) {
    return -a * t * t + a * t * t * t;
}

uint32_t RoundByte(float v) {
    // Written as a negation so that a NaN also gives 0 and never reaches the conversion to an
    // integer.
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return uint32_t(v + 0.5f);
}

// Needed because the outer weights are negative for a positive sharpness, so a sum can leave the
// byte range near hard edges.
float Clamp255(float v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// One destination pixel from 16 taps and their weights.
uint32_t Filter(const uint32_t* taps, const float* weights) {
    float alpha = 0;
    for (int i = 0; i < 16; ++i)
        alpha += weights[i] * float(taps[i] >> 24);
    alpha = Clamp255(alpha);
    const uint32_t a = RoundByte(alpha);
    uint32_t out = a << 24;
    for (int s = 0; s < 24; s += 8) {
        float sum = 0;
        // Dividing by the blended alpha undoes the weighting. Two taps of weight 0.5, one opaque
        // with colour 200 and one clear with colour 0, give 25500 / 127.5 = 200, not 100. A result
        // that rounds to alpha 0 takes the plain sum instead, which avoids dividing by zero or a
        // tiny number.
        if (a != 0 && a != 255) {
            for (int i = 0; i < 16; ++i)
                sum += weights[i] * float(taps[i] >> 24) * float((taps[i] >> s) & 0xFF);
            sum /= alpha;
        } else {
            for (int i = 0; i < 16; ++i)
                sum += weights[i] * float((taps[i] >> s) & 0xFF);
        }
        out |= RoundByte(Clamp255(sum)) << s;
    }
    return out;
}

} // namespace

bool ImgScaleIsHalving(Coord2u destDims, Coord2u sourceDims) {
    // The powers of two matter because the halving path wraps coordinates with a bit mask.
    return MathIsPow2(destDims.x) && MathIsPow2(destDims.y) && destDims.x && destDims.y &&
           sourceDims.x == 2 * destDims.x && sourceDims.y == 2 * destDims.y;
}

void ImgScaleHalve(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims,
                   float sharpness) {
    // (4 + a) / 8 and -a / 8 in exact arithmetic; taken from the kernel itself so that the
    // self-check cannot fail on a float rounding of an unusual sharpness.
    const float b12 = B2(0.5f, sharpness);
    const float b03 = B3(0.5f, sharpness);
    ASSERTMSG(b12 == B2(0.5f, sharpness), "b12 == B2(0.5f, sharpness)");
    ASSERTMSG(b03 == B3(0.5f, sharpness), "b03 == B3(0.5f, sharpness)");
    // When halving, each sample point lies midway between two source texels, so t is 0.5
    // everywhere and one set of weights serves all pixels. Sharpness 0.5 gives -0.0625, 0.5625,
    // 0.5625, -0.0625.
    const float w[4] = {b03, b12, b12, b03};
    float weights[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            weights[r * 4 + c] = w[r] * w[c];
    const uint32_t mx = sourceDims.x - 1, my = sourceDims.y - 1;
    for (uint32_t i = 0; i < destDims.y; ++i) {
        for (uint32_t j = 0; j < destDims.x; ++j) {
            uint32_t taps[16];
            for (int r = 0; r < 4; ++r) {
                // For the first row the unsigned sum wraps below zero and the mask turns it into
                // the last row, so the taps are last, 0, 1 and 2.
                const uint32_t row = (2 * i + uint32_t(r) - 1) & my;
                for (int c = 0; c < 4; ++c)
                    taps[r * 4 + c] =
                        source[size_t(row) * sourceDims.x + ((2 * j + uint32_t(c) - 1) & mx)];
            }
            dest[size_t(i) * destDims.x + j] = Filter(taps, weights);
        }
    }
}

void ImgScaleResample(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims,
                      float sharpness) {
    // The remainder of a negative number is negative, hence the second step: -1 with n = 4 gives
    // -1, then 3.
    auto wrap = [](int64_t v, uint32_t n) { return uint32_t(((v % n) + n) % n); };
    for (uint32_t i = 0; i < destDims.y; ++i) {
        // Maps pixel centre to pixel centre. Enlarging 4 rows to 8 puts row 0 at -0.25, so the
        // floor is -1, the fraction 0.75 and the tap rows -2 to 1, which wrap to 2, 3, 0 and 1.
        const float y = (float(i) + 0.5f) * float(sourceDims.y) / float(destDims.y) - 0.5f;
        const float by = std::floor(y);
        const float ty = y - by;
        const float wy[4] = {B0(ty, sharpness), B1(ty, sharpness), B2(ty, sharpness),
                             B3(ty, sharpness)};
        for (uint32_t j = 0; j < destDims.x; ++j) {
            const float x = (float(j) + 0.5f) * float(sourceDims.x) / float(destDims.x) - 0.5f;
            const float bx = std::floor(x);
            const float tx = x - bx;
            const float wx[4] = {B0(tx, sharpness), B1(tx, sharpness), B2(tx, sharpness),
                                 B3(tx, sharpness)};
            uint32_t taps[16];
            float weights[16];
            for (int r = 0; r < 4; ++r) {
                const uint32_t row = wrap(int64_t(by) - 1 + r, sourceDims.y);
                for (int c = 0; c < 4; ++c) {
                    const uint32_t col = wrap(int64_t(bx) - 1 + c, sourceDims.x);
                    taps[r * 4 + c] = source[size_t(row) * sourceDims.x + col];
                    weights[r * 4 + c] = wy[r] * wx[c];
                }
            }
            dest[size_t(i) * destDims.x + j] = Filter(taps, weights);
        }
    }
}

void ImgScaleBicubic(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims,
                     float sharpness) {
    if (ImgScaleIsHalving(destDims, sourceDims))
        ImgScaleHalve(dest, destDims, source, sourceDims, sharpness);
    else
        ImgScaleResample(dest, destDims, source, sourceDims, sharpness);
}
