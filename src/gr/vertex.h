// Vertex formats: one 32-bit word of GR_FVF_ flags says which components a vertex holds. The
// components always follow one order with fixed widths and no padding, so the word alone gives
// the vertex size and every offset. Also the packed unit vectors of the tangent frame and the
// small operations that work on vertex arrays of any format.
#pragma once

#include "base/rtl/math.h"
#include "gr/matrix.h"

#include <cstdint>
#include <cstring>

// In layout order; diffuse comes before the tangent vectors.
constexpr uint32_t GR_FVF_POSITION = 0x1;       // 3 floats
constexpr uint32_t GR_FVF_GROUP = 0x2;          // u32 transform index
constexpr uint32_t GR_FVF_NORMAL = 0x4;         // 3 floats
constexpr uint32_t GR_FVF_DIFFUSE = 0x8;        // 0xAARRGGBB
constexpr uint32_t GR_FVF_TANGENT = 0x10;       // 3 floats
constexpr uint32_t GR_FVF_BITANGENT = 0x20;     // 3 floats
constexpr uint32_t GR_FVF_TANGENT_FRAME = 0x40; // normal, tangent, bitangent: 3 packed words
constexpr uint32_t GR_FVF_TEXCOORD0 = 0x100;    // set k is 0x100 << k, k = 0..7; 2 floats each
constexpr uint32_t GR_FVF_TEXCOORD_MASK = 0xFF00;
constexpr unsigned GR_FVF_TEXCOORD_SETS = 8;

constexpr uint32_t GR_FVF_POSITION_BYTES = 12;
constexpr uint32_t GR_FVF_GROUP_BYTES = 4;
constexpr uint32_t GR_FVF_NORMAL_BYTES = 12;
constexpr uint32_t GR_FVF_DIFFUSE_BYTES = 4;
constexpr uint32_t GR_FVF_TANGENT_BYTES = 12;
constexpr uint32_t GR_FVF_BITANGENT_BYTES = 12;
constexpr uint32_t GR_FVF_TANGENT_FRAME_BYTES = 12;
constexpr uint32_t GR_FVF_TEXCOORD_BYTES = 8;

// The format bits of sets 0 to n - 1, n = 0..8.
constexpr uint32_t GR_FVF_TEXCOORDS(unsigned n) {
    return ((1u << n) - 1) << 8;
}
// The number of sets, from the highest set present; formats hold sets from 0 without gaps.
constexpr unsigned GR_FVF_TEXCOORD_COUNT(uint32_t fvf) {
    const uint32_t sets = fvf & GR_FVF_TEXCOORD_MASK;
    return sets ? 32u - unsigned(__builtin_clz(sets)) - 8u : 0u;
}

// Bytes per vertex; bits outside the table (bit 7, bits 16-31) are ignored.
uint32_t GrFvfGetVertexSize(uint32_t fvf);
// The format of merged geometry: position and texCoordCount sets, a normal when asked for, a
// group word when there is more than one group.
void GrFvfMake(uint32_t withNormal, unsigned texCoordCount, unsigned groupCount, uint32_t* fvf,
               uint32_t* vertexSize);

// A unit vector as 0x00XXYYZZ, each byte floor((c x 0.4999995 + 0.5) x 256): -1 gives 0, 0
// gives 128, 1 gives 255. Components outside [-1, 1] give meaningless bytes.
// Inline: conversion packs three vectors per vertex.
inline uint32_t GrFvfPackComponent(float c) {
    const float f = c * 0.4999995231628418f + 1.5f;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return (bits >> 15) & 0xFF;
}
inline uint32_t GrFvfPackUnitVector(const Coord3f& v) {
    return GrFvfPackComponent(v.x) << 16 | GrFvfPackComponent(v.y) << 8 | GrFvfPackComponent(v.z);
}

// Applies the 2-D part of `matrix` (rows 0 and 1: u' = m00 u + m01 v + m03, v' likewise) to
// set `texCoord` of `count` vertices from `firstVertex`. Asserts that the format holds the set.
void GrFvfTransformTexCoords(void* vertices, unsigned firstVertex, uint32_t fvf, unsigned texCoord,
                             unsigned count, const GrMatrix& matrix);

// out[i] = a x + b y + c z + d of vertex i's position against planes[group word] when the
// format has GR_FVF_GROUP, else against planes[0]. The format must hold a position.
void GrFvfPlaneDistances(float* out, const void* vertices, uint32_t fvf, unsigned count,
                         const Coord4f* planes);
