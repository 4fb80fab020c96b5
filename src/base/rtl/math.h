// Numeric helpers of the whole engine: float-to-integer conversions that avoid the slow
// conversion path, table approximations of reciprocals and square roots, bit scans, small
// 2-D and 3-D geometry, rectangles and RGB/HSL colour. Colours elsewhere are 0xAARRGGBB words.
#pragma once

#include "base/rtl/err.h"

#include <cstdint>
#include <cstring>

struct Coord2f {
    float x, y;
};
struct Coord3f {
    float x, y, z;
};
// As a plane: unit normal x, y, z and distance w, with normal . p + w = 0 on the plane.
struct Coord4f {
    float x, y, z, w;
};
struct Coord2i {
    int32_t x, y;
};
struct Coord2u {
    uint32_t x, y;
};

// Valid when x0 <= x1 and y0 <= y1; empty when x0 >= x1 or y0 >= y1.
struct Rect2f {
    float x0, y0, x1, y1;
};
struct Rect2i {
    int32_t x0, y0, x1, y1;
};
struct Rect2u {
    uint32_t x0, y0, x1, y1;
};

static_assert(sizeof(Coord2f) == 8 && sizeof(Coord3f) == 12 && sizeof(Coord4f) == 16);
static_assert(sizeof(Coord2i) == 8 && sizeof(Coord2u) == 8);
static_assert(sizeof(Rect2f) == 16 && sizeof(Rect2i) == 16 && sizeof(Rect2u) == 16);

// ---------------------------------------------------------------------------------------
// Float to integer. Adding 1.75 x 2^23 (1.5 x 2^23 for the unsigned forms) makes the
// processor round the value, ties to even, into the low mantissa bits. The results are exact
// only inside the asserted ranges.

namespace math_detail {
inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
inline float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
inline int32_t RoundSigned(float val) {
    ASSERT(val >= -0x001FFFFF);
    ASSERT(val <= 0x001FFFFF);
    float biased = val + 14680064.0f; // 0xE00000
    return int32_t(FloatBits(biased) & 0x3FFFFF) - 0x200000;
}
inline uint32_t RoundUnsigned(float val) {
    float biased = val + 12582912.0f; // 0xC00000
    return FloatBits(biased) & 0x3FFFFF;
}
} // namespace math_detail

inline int32_t MathRoundToInt(float val) {
    return math_detail::RoundSigned(val);
}
inline int32_t MathFloorToInt(float val) {
    int32_t r = math_detail::RoundSigned(val);
    return val < float(r) ? r - 1 : r;
}
inline int32_t MathCeilToInt(float val) {
    int32_t r = math_detail::RoundSigned(val);
    return val > float(r) ? r + 1 : r;
}
inline float MathRound(float val) {
    return float(MathRoundToInt(val));
}
inline float MathFloor(float val) {
    return float(MathFloorToInt(val));
}
inline float MathCeil(float val) {
    return float(MathCeilToInt(val));
}

inline uint32_t MathRoundToUnsigned(float val) {
    ASSERT(val >= -0.5f);
    ASSERT(val <= 0x003FFFFF);
    return math_detail::RoundUnsigned(val);
}
inline uint32_t MathCeilToUnsigned(float val) {
    ASSERT(val >= -0.5f);
    ASSERT(val <= 0x003FFFFF);
    uint32_t r = math_detail::RoundUnsigned(val);
    return val > float(r) ? r + 1 : r;
}
inline uint32_t MathFloorToUnsigned(float val) {
    ASSERT(val >= 0);
    ASSERT(val <= 0x003FFFFF);
    uint32_t r = math_detail::RoundUnsigned(val);
    return val < float(r) ? r - 1 : r;
}

// ---------------------------------------------------------------------------------------
// Table approximations (relative error below 1 percent, no division or square root). Other
// results are compared against thresholds computed with these, so they must stay bit-exact.
// Each comes as a value form and as an in-place form.

namespace math_detail {
extern const uint32_t MATH_RECIP_TABLE[256];
extern const uint32_t MATH_RECIP_SQRT_TABLE[256];
extern const uint32_t MATH_SQRT_TABLE[256];
} // namespace math_detail

// About 1 / x with the sign kept; exact powers of two come out slightly low (1 -> 0.998).
inline float MathRecip(float x) {
    using namespace math_detail;
    uint32_t bits = FloatBits(x);
    // Subtracting the sign bit flips it back in modulo 2^32, which keeps the sign.
    return BitsFloat(MATH_RECIP_TABLE[(bits >> 15) & 0xFF] + 0x7E800001u - (bits & 0xFF800000u));
}
// About 1 / sqrt(x) for x > 0; 0 gives a large finite value.
inline float MathRecipSqrt(float x) {
    using namespace math_detail;
    uint32_t bits = FloatBits(x);
    return BitsFloat(MATH_RECIP_SQRT_TABLE[(bits >> 16) & 0xFF] + 0x5E800000u -
                     ((bits >> 24) << 23));
}
// About sqrt(x) for x >= 0; 0 gives a tiny positive value, not 0.
inline float MathSqrt(float x) {
    using namespace math_detail;
    uint32_t bits = FloatBits(x);
    return BitsFloat(MATH_SQRT_TABLE[(bits >> 16) & 0xFF] + (((bits >> 24) + 63) << 23));
}

inline void MathRecip(float* x) {
    *x = MathRecip(*x);
}
inline void MathRecipSqrt(float* x) {
    *x = MathRecipSqrt(*x);
}
inline void MathSqrt(float* x) {
    *x = MathSqrt(*x);
}

// ---------------------------------------------------------------------------------------
// Bits.

// Index of the highest set bit; 0 for 0 as for 1.
inline unsigned MathHighBitPos(uint32_t x) {
    return x ? 31u - unsigned(__builtin_clz(x)) : 0u;
}
// Index of the lowest set bit; 0 for 0.
inline unsigned MathLowBitPos(uint32_t x) {
    return x ? unsigned(__builtin_ctz(x)) : 0u;
}
unsigned MathBitCount(uint32_t x);
// True for 0 as well.
inline bool MathIsPow2(uint32_t x) {
    return (x & (x - 1)) == 0;
}
// value rounded up to a multiple of `multiple`, a non-zero power of two.
uint32_t MathNextMultiplePow2(uint32_t value, uint32_t multiple);
// The low `count` bits set, count up to 32.
uint32_t MathBitMaskCreate(unsigned count);

// ---------------------------------------------------------------------------------------
// Vectors. Outputs come first and may alias the inputs.

// b < a ? a : b, and b > a ? a : b: a NaN on either side yields b.
inline float MathMax(float a, float b) {
    return b < a ? a : b;
}
inline float MathMin(float a, float b) {
    return b > a ? a : b;
}

void MathVec2Add(Coord2f* out, const Coord2f& a, const Coord2f& b);
void MathVec2Sub(Coord2f* out, const Coord2f& a, const Coord2f& b);
void MathVec2Mul(Coord2f* out, const Coord2f& a, const Coord2f& b);
void MathVec2Scale(Coord2f* out, const Coord2f& a, float scale);
// a + (b - a) t
void MathVec2Lerp(Coord2f* out, const Coord2f& a, const Coord2f& b, float t);
// v scaled by MathRecipSqrt of its squared length.
void MathVec2Normalize(Coord2f* out, const Coord2f& v);
// Centre of the points (summed in order in single precision) and the largest squared
// distance of a point from it; no points give a NaN centre and 0.
void MathVec2Average(const Coord2f* points, unsigned count, Coord2f* centre, float* maxDistSq);

void MathVec3Sub(Coord3f* out, const Coord3f& a, const Coord3f& b);
void MathVec3Scale(Coord3f* out, const Coord3f& a, float scale);
void MathVec3Lerp(Coord3f* out, const Coord3f& a, const Coord3f& b, float t);
// v scaled by MathRecipSqrt of its squared length.
void MathVec3Normalize(Coord3f* out, const Coord3f& v);
// Rotates v about the unit axis by angle radians (Rodrigues' formula).
void MathVec3RotateAxis(Coord3f* out, const Coord3f& v, const Coord3f& axis, float angle);
// Smooth blend of three points: weights h - t/2, 1 - 2h, h + t/2 with h = 0.75 t^2 - 0.25 t^3,
// so t = 0 gives b and t = 1 gives c.
void MathVec3Blend3(Coord3f* out, const Coord3f& a, const Coord3f& b, const Coord3f& c, float t);
void MathCrossProduct(Coord3f* out, const Coord3f& a, const Coord3f& b);

// Unit vectors by an exact square root; a zero vector stays zero.
void MathNormalize2(Coord2f* out, const Coord2f& v);
void MathNormalize3(Coord3f* out, const Coord3f& v);
inline void MathNormalize2(Coord2f* v) {
    MathNormalize2(v, *v);
}
inline void MathNormalize3(Coord3f* v) {
    MathNormalize3(v, *v);
}

// ---------------------------------------------------------------------------------------
// Geometry. A circle is a Coord3f holding centre x, centre y and radius.

// The point of segment a-b nearest to p.
void MathClosestPointOnSegment(Coord3f* out, const Coord3f& p, const Coord3f& a, const Coord3f& b);
// Squared distance from p to segment a-b; t receives the segment parameter in [0, 1]
// of the nearest point. A zero-length segment measures to a (t = 0).
float MathDistSqPointSegment(const Coord2f& p, const Coord2f& a, const Coord2f& b);
float MathDistSqPointSegment(const Coord2f& p, const Coord2f& a, const Coord2f& b, float* t);
// True with t1 <= t2, the parameters where p + t d crosses the circle; false when d is zero
// or the line misses (the outputs are then untouched).
bool MathIntersectRayCircle(const Coord3f& circle, const Coord2f& p, const Coord2f& d, float* t1,
                            float* t2);
// As above, but true only when the segment from p to p + d touches the circle or lies inside.
bool MathIntersectSegmentCircle(const Coord3f& circle, const Coord2f& p, const Coord2f& d,
                                float* t1, float* t2);
// True and s, t with p0 + s d0 = p1 + t d1; false for parallel lines.
bool MathIntersectLines(const Coord2f& p0, const Coord2f& d0, const Coord2f& p1, const Coord2f& d1,
                        float* s, float* t);
// True when the segments p0 + s d0 and p1 + t d1, s and t in [0, 1], meet; parallel ones never.
bool MathIntersectSegments(const Coord2f& p0, const Coord2f& d0, const Coord2f& p1,
                           const Coord2f& d1);
// The plane through a, b, c: normal = normalised (c - b) x (a - b), w = -(normal . a).
void MathPlaneFromPoints(Coord4f* out, const Coord3f& a, const Coord3f& b, const Coord3f& c);
// Non-zero winding of the polygon p0 .. pn-1 (closed back to p0) around the point. Each
// edge's side value is truncated toward zero before its sign counts, so a point within less
// than one unit of cross product of an edge does not count for it. count must not be 0.
bool MathPointInPolygon(const Coord2f& point, const Coord2f* polygon, unsigned count);

// ---------------------------------------------------------------------------------------
// Rectangles, for float, signed and unsigned coordinates. Integer sums wrap modulo 2^32.

template <class R> inline bool MathRectIsValid(const R& rect) {
    return rect.x0 <= rect.x1 && rect.y0 <= rect.y1;
}
template <class R> inline bool MathRectIsEmpty(const R& rect) {
    return rect.x0 >= rect.x1 || rect.y0 >= rect.y1;
}

void MathRectGetDims(Coord2f* out, const Rect2f& rect);
void MathRectGetDims(Coord2i* out, const Rect2i& rect);
void MathRectGetDims(Coord2u* out, const Rect2u& rect);
// Integer areas are 64-bit so that no valid rectangle overflows.
float MathRectGetArea(const Rect2f& rect);
uint64_t MathRectGetArea(const Rect2i& rect);
uint64_t MathRectGetArea(const Rect2u& rect);

// The larger minima and the smaller maxima; the result is empty when a and b do not overlap.
void MathRectIntersect(Rect2f* out, const Rect2f& a, const Rect2f& b);
void MathRectIntersect(Rect2i* out, const Rect2i& a, const Rect2i& b);
void MathRectIntersect(Rect2u* out, const Rect2u& a, const Rect2u& b);
// The bounding rectangle of a and b.
void MathRectUnion(Rect2f* out, const Rect2f& a, const Rect2f& b);
void MathRectUnion(Rect2i* out, const Rect2i& a, const Rect2i& b);
void MathRectUnion(Rect2u* out, const Rect2u& a, const Rect2u& b);
// Component-wise sum: adding {-4, -4, 4, 4} grows a rectangle by 4 on every side.
void MathRectOffset(Rect2f* out, const Rect2f& a, const Rect2f& b);
void MathRectOffset(Rect2i* out, const Rect2i& a, const Rect2i& b);
void MathRectOffset(Rect2u* out, const Rect2u& a, const Rect2u& b);
// {x, y, x + w, y + h}
void MathRectFromPosDims(Rect2f* out, const Coord2f& pos, const Coord2f& dims);
void MathRectFromPosDims(Rect2i* out, const Coord2i& pos, const Coord2i& dims);
void MathRectFromPosDims(Rect2u* out, const Coord2u& pos, const Coord2u& dims);

// ---------------------------------------------------------------------------------------
// Colour.

// Per channel 255 - floor(sum of (255 - c) / count): the average rounded up. rgb holds count
// triples; count must not be 0.
void ColorAverage(unsigned count, const uint8_t* rgb, uint8_t out[3]);
// h, s, l and r, g, b all in [0, 1].
void ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b);
void ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l);
