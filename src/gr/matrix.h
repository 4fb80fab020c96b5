// The renderer's affine matrix: three rows of four floats, the fourth column the translation,
// and a flag word that records what the 3 x 3 part holds so that products, inverses and
// point transforms can take the cheap path. A x B means B is applied first.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

constexpr uint32_t GR_MATRIX_ROTATION = 0x1;          // the 3 x 3 part is not diagonal
constexpr uint32_t GR_MATRIX_SCALE = 0x2;             // the rows are not of unit length
constexpr uint32_t GR_MATRIX_NON_UNIFORM_SCALE = 0x4; // the rows differ in length (with SCALE)
constexpr uint32_t GR_MATRIX_SHEAR = 0x8;             // not a scaled rotation (off-centre frustum)
constexpr uint32_t GR_MATRIX_ORTHOGRAPHIC = 0x10;     // a projection whose third row is depth

// Components for GrMatrix::RemoveComponents.
constexpr uint32_t GR_MATRIX_COMPONENT_TRANSLATION = 0x1;
constexpr uint32_t GR_MATRIX_COMPONENT_ROTATION = 0x2;
constexpr uint32_t GR_MATRIX_COMPONENT_SCALE = 0x4;

// A point p becomes p'[r] = m[r][0] x + m[r][1] y + m[r][2] z + m[r][3]; a direction leaves
// out the fourth column. Flags 0 mean a pure translation. Every operation accepts a
// destination that is also one of its operands.
struct GrMatrix {
    float m[3][4];
    uint32_t flags;

    // Construction, with the flag word derived from the numbers: 0 or GR_MATRIX_ROTATION,
    // plus GR_MATRIX_SCALE, or plus GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE.
    void SetIdentity();
    // Each row is the 3 x 3 row and its translation.
    void SetRows(const float row0[4], const float row1[4], const float row2[4]);
    // A texture-coordinate matrix from rows (a, b, translation): u' = a0 u + b0 v + t0,
    // v' = a1 u + b1 v + t1.
    void SetRows2D(const float rowU[3], const float rowV[3]);
    // Rows right = |axis x direction|, up = |direction x right| and the direction as given
    // (not normalised), each with translation -(row . origin); flags GR_MATRIX_ROTATION.
    void SetLookAlong(const Coord3f& origin, const Coord3f& direction, const Coord3f& axis);

    // this = a x b, flags a.flags | b.flags.
    void SetProduct(const GrMatrix& a, const GrMatrix& b);
    void Multiply(const GrMatrix& a, const GrMatrix& b) { SetProduct(a, b); }
    // this = source x N, N the matrix of the rows; flags source.flags | rowFlags.
    void MultiplyRows(const GrMatrix& source, const float row0[4], const float row1[4],
                      const float row2[4], uint32_t rowFlags);
    // this = N x source; flags source.flags | rowFlags.
    void PreMultiplyRows(const float row0[4], const float row1[4], const float row2[4],
                         uint32_t rowFlags, const GrMatrix& source);
    // this = source x T(t); flags copied.
    void PostTranslate(const GrMatrix& source, const Coord3f& t);
    // this = T(t) x source; flags copied.
    void PreTranslate(const Coord3f& t, const GrMatrix& source);

    // General inverse. A determinant not above 1e-8 (singular, or mirroring) gives the zero
    // matrix. Flags stay.
    void Invert();
    // Inverse of a rotation with uniform scale and translation; asserts that the flags say so.
    void InvertRigid();
    // Removes GR_MATRIX_COMPONENT_ bits: translation zeroes the fourth column; rotation
    // leaves the rows' lengths on the diagonal (or the identity when scale goes too); scale
    // alone normalises the rows.
    void RemoveComponents(uint32_t components);
    // The largest row length (row 0's when the scale is uniform); 1 without GR_MATRIX_SCALE.
    float GetMaxScale() const;

    // Inline: conversion and culling call these per vertex.
    void TransformPoint(Coord3f* out, const Coord3f& in) const {
        const Coord3f p = in;
        out->x = m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3];
        out->y = m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3];
        out->z = m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3];
    }
    // The 3 x 3 part times in; no translation, no normalisation.
    void TransformVector(Coord3f* out, const Coord3f& in) const {
        const Coord3f v = in;
        out->x = m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z;
        out->y = m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z;
        out->z = m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z;
    }
    // Back through a rotation with translation and uniform scale: the transpose, divided by
    // the squared scale when GR_MATRIX_SCALE is set (asserts the scale is uniform).
    void InverseTransformPoint(Coord3f* out, const Coord3f& in) const;
    void InverseTransformVector(Coord3f* out, const Coord3f& in) const;
};

static_assert(sizeof(GrMatrix) == 52);
