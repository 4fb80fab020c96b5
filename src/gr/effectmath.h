// Small vector helpers of the effects (clouds, lightning, streaks): plain single-precision
// arithmetic in a fixed order, so that seeded runs give the same bits everywhere.
#pragma once

#include "base/rtl/math.h"

#include <cmath>

namespace fx {

inline Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Coord3f Mul(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Coord3f& a) {
    return std::sqrt(Dot(a, a));
}

} // namespace fx
