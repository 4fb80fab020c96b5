/*
 * Builds, multiplies and inverts the renderer's 3 x 4 affine matrices and keeps a flag word beside
 * the numbers. The setters that take raw rows work out the flags from squared row lengths and
 * off-diagonal entries, while products only OR the flags of their inputs. Later calls choose their
 * path from those flags: the rigid inverse and the inverse transforms assert on them, and the
 * scale query may skip reading the rows. Code that writes the numbers directly must therefore keep
 * the flags in step. Results that depend on the old numbers are built in a local and copied over
 * at the end, so the destination may be an operand.
 */
#include "gr/matrix.h"

#include "base/rtl/err.h"

#include <cmath>
#include <cstring>

namespace {

// Squared lengths that differ from 1, or from each other, by more than this count as scaled.
constexpr float MATRIX_SCALE_EPSILON = 0.01f;
// Determinants not above this are treated as singular by the general inverse.
constexpr float MATRIX_DET_EPSILON = 1e-8f;

float RowLengthSq(const float row[4]) {
    return row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
}

// Takes squared lengths, so no square root is needed: a row of length 2 arrives as 4.
uint32_t ScaleFlags(const float* lengths, unsigned count) {
    bool scaled = false;
    for (unsigned i = 0; i < count; ++i)
        scaled = scaled || std::fabs(lengths[i] - 1.0f) > MATRIX_SCALE_EPSILON;
    // Closeness to 1 is settled before the lengths are compared with each other. Rows of length
    // 1.004 and 0.996 square to about 1.008 and 0.992, which are 0.016 apart, yet each is within
    // 0.01 of 1 and the result is 0.
    if (!scaled)
        return 0;
    // Comparing with the first entry is enough to catch one odd row: 4, 4, 9 differs at the last
    // entry and 1, 4, 4 at the second.
    for (unsigned i = 1; i < count; ++i) {
        if (std::fabs(lengths[0] - lengths[i]) > MATRIX_SCALE_EPSILON)
            return GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    }
    return GR_MATRIX_SCALE;
}

// out = a x b on the 3 x 4 form (b applied first). out may alias neither: callers pass a local.
// Each output row is a sum of b's rows, four lanes at a time (the same operations in the same
// order as the scalar form), then a's translation joins column 3.
typedef float MatrixRow __attribute__((vector_size(16)));

void Product(float out[3][4], const float a[3][4], const float b[3][4]) {
    MatrixRow b0, b1, b2;
    // Loaded by memcpy because a float row need not have the 16-byte alignment of MatrixRow.
    std::memcpy(&b0, b[0], sizeof b0);
    std::memcpy(&b1, b[1], sizeof b1);
    std::memcpy(&b2, b[2], sizeof b2);
    for (int r = 0; r < 3; ++r) {
        // Adding -0 leaves every value as it is, -0 included.
        const MatrixRow translation = {-0.0f, -0.0f, -0.0f, a[r][3]};
        // Lane 3 of the sum is a's 3 x 3 part applied to b's translation. With a scaling x by 2
        // and b moving x by 10 it gives 20, and a's own translation is then added unscaled.
        const MatrixRow row = a[r][0] * b0 + a[r][1] * b1 + a[r][2] * b2 + translation;
        std::memcpy(out[r], &row, sizeof row);
    }
}

void RowsToArray(float out[3][4], const float row0[4], const float row1[4], const float row2[4]) {
    std::memcpy(out[0], row0, sizeof out[0]);
    std::memcpy(out[1], row1, sizeof out[1]);
    std::memcpy(out[2], row2, sizeof out[2]);
}

} // namespace

void GrMatrix::SetIdentity() {
    std::memset(m, 0, sizeof m);
    m[0][0] = m[1][1] = m[2][2] = 1.0f;
    flags = 0;
}

void GrMatrix::SetRows(const float row0[4], const float row1[4], const float row2[4]) {
    RowsToArray(m, row0, row1, row2);
    // An exact test for non-zero off-diagonal entries, so a shear sets the rotation bit as well.
    const bool rotation = m[0][1] != 0 || m[0][2] != 0 || m[1][0] != 0 || m[1][2] != 0 ||
                          m[2][0] != 0 || m[2][1] != 0;
    const float lengths[3] = {RowLengthSq(m[0]), RowLengthSq(m[1]), RowLengthSq(m[2])};
    flags = (rotation ? GR_MATRIX_ROTATION : 0) | ScaleFlags(lengths, 3);
}

void GrMatrix::SetRows2D(const float rowU[3], const float rowV[3]) {
    // All six inputs are read before m is written, so the row pointers may point into m.
    const float a0 = rowU[0], b0 = rowU[1], t0 = rowU[2];
    const float a1 = rowV[0], b1 = rowV[1], t1 = rowV[2];
    const float rows[3][4] = {{a0, b0, 0, t0}, {a1, b1, 0, t1}, {0, 0, 1, 0}};
    std::memcpy(m, rows, sizeof m);
    const bool rotation = b0 != 0 || a1 != 0;
    // Only the u and v rows are measured. The fixed third row has length 1 and would otherwise
    // turn a uniform texture scale of 2 (squares 4, 4) into a non-uniform one.
    const float lengths[2] = {a0 * a0 + b0 * b0, a1 * a1 + b1 * b1};
    flags = (rotation ? GR_MATRIX_ROTATION : 0) | ScaleFlags(lengths, 2);
}

// The axis must not be parallel to the direction: their cross product would be zero and leave no
// right vector to normalise.
void GrMatrix::SetLookAlong(const Coord3f& origin, const Coord3f& direction, const Coord3f& axis) {
    Coord3f right, up;
    MathCrossProduct(&right, axis, direction);
    MathVec3Normalize(&right, right);
    // The direction may have any length, so this product needs its own normalisation even though
    // right is already a unit vector.
    MathCrossProduct(&up, direction, right);
    MathVec3Normalize(&up, up);
    const Coord3f rows[3] = {right, up, direction};
    for (int r = 0; r < 3; ++r) {
        m[r][0] = rows[r].x;
        m[r][1] = rows[r].y;
        m[r][2] = rows[r].z;
        // Chosen so that the origin itself maps to (0, 0, 0): row . origin plus this term cancels.
        m[r][3] = -(rows[r].x * origin.x + rows[r].y * origin.y + rows[r].z * origin.z);
    }
    flags = GR_MATRIX_ROTATION;
}

void GrMatrix::SetProduct(const GrMatrix& a, const GrMatrix& b) {
    // Product must not write into its operands, and this may be a or b.
    float out[3][4];
    Product(out, a.m, b.m);
    // The union is not checked against the numbers: a scale by 2 times a scale by 0.5 is the
    // identity but still carries GR_MATRIX_SCALE.
    const uint32_t outFlags = a.flags | b.flags;
    std::memcpy(m, out, sizeof m);
    flags = outFlags;
}

void GrMatrix::MultiplyRows(const GrMatrix& source, const float row0[4], const float row1[4],
                            const float row2[4], uint32_t rowFlags) {
    float n[3][4], out[3][4];
    RowsToArray(n, row0, row1, row2);
    Product(out, source.m, n);
    // The caller vouches for rowFlags; the rows are not measured here.
    const uint32_t outFlags = source.flags | rowFlags;
    std::memcpy(m, out, sizeof m);
    flags = outFlags;
}

void GrMatrix::PreMultiplyRows(const float row0[4], const float row1[4], const float row2[4],
                               uint32_t rowFlags, const GrMatrix& source) {
    float n[3][4], out[3][4];
    RowsToArray(n, row0, row1, row2);
    Product(out, n, source.m);
    const uint32_t outFlags = source.flags | rowFlags;
    std::memcpy(m, out, sizeof m);
    flags = outFlags;
}

void GrMatrix::PostTranslate(const GrMatrix& source, const Coord3f& t) {
    float out[3][4];
    for (int r = 0; r < 3; ++r) {
        out[r][0] = source.m[r][0];
        out[r][1] = source.m[r][1];
        out[r][2] = source.m[r][2];
        // The new fourth column is source applied to the point t. With a scale of 2 and a
        // translation of 10 in x, t.x = 1 gives 12.
        out[r][3] =
            source.m[r][0] * t.x + source.m[r][1] * t.y + source.m[r][2] * t.z + source.m[r][3];
    }
    const uint32_t outFlags = source.flags;
    std::memcpy(m, out, sizeof m);
    flags = outFlags;
}

void GrMatrix::PreTranslate(const Coord3f& t, const GrMatrix& source) {
    if (this != &source)
        *this = source;
    // The translation is applied last, so it adds straight on to column 3 and the 3 x 3 part plays
    // no role.
    m[0][3] += t.x;
    m[1][3] += t.y;
    m[2][3] += t.z;
}

void GrMatrix::Invert() {
    // Cofactor expansion down column 2.
    const float det = m[2][2] * (m[0][0] * m[1][1] - m[1][0] * m[0][1]) -
                      m[1][2] * (m[0][0] * m[2][1] - m[0][1] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // The threshold is absolute, so it also catches small but regular matrices: a uniform scale of
    // 0.001 has a determinant of about 1e-9 and gives zero.
    if (det <= MATRIX_DET_EPSILON) {
        std::memset(m, 0, sizeof m);
        return;
    }
    // Starting from a copy carries the flags over and leaves m intact as the source for every
    // cofactor below.
    GrMatrix out = *this;
    float(&inv)[3][4] = out.m;
    inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    // Needs the finished 3 x 3 inverse: the new translation is minus that inverse applied to the
    // old one.
    for (int r = 0; r < 3; ++r)
        inv[r][3] = -(inv[r][0] * m[0][3] + inv[r][1] * m[1][3] + inv[r][2] * m[2][3]);
    // A whole-object copy: GCC 12 at -O2 takes a memcpy into m for one row and refuses it.
    *this = out;
}

void GrMatrix::InvertRigid() {
    ASSERTMSG(!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)),
              "!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))");
    // For a rotation scaled by s the inverse is the transpose divided by s squared. Row 0 stands
    // for all rows because the scale is uniform, and it must not be zero. With s = 2, k is 0.25
    // and an entry of 2 becomes 0.5.
    const float k = 1.0f / RowLengthSq(m[0]);
    float out[3][4];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[r][c] = k * m[c][r];
    }
    for (int r = 0; r < 3; ++r)
        out[r][3] = -k * (m[0][r] * m[0][3] + m[1][r] * m[1][3] + m[2][r] * m[2][3]);
    std::memcpy(m, out, sizeof m);
}

void GrMatrix::RemoveComponents(uint32_t components) {
    uint32_t outFlags = flags;
    if (components & GR_MATRIX_COMPONENT_ROTATION) {
        if (components & GR_MATRIX_COMPONENT_SCALE) {
            // The 3 x 3 part alone: GCC 12 at -O2 drops the translation put back after a
            // memset of the whole array (it takes the store for one that changes nothing).
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    m[r][c] = r == c ? 1.0f : 0.0f;
        } else {
            // With the scale applied after the rotation, row r is a unit row times its scale, so
            // its length recovers that scale.
            float scale[3];
            for (int r = 0; r < 3; ++r)
                scale[r] = MathSqrt(RowLengthSq(m[r]));
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    m[r][c] = r == c ? scale[r] : 0.0f;
            }
        }
    } else if (components & GR_MATRIX_COMPONENT_SCALE) {
        for (int r = 0; r < 3; ++r) {
            const float k = MathRecipSqrt(RowLengthSq(m[r]));
            m[r][0] *= k;
            m[r][1] *= k;
            m[r][2] *= k;
        }
    }
    // The branches above leave column 3 alone, so this works with any combination of bits.
    if (components & GR_MATRIX_COMPONENT_TRANSLATION)
        m[0][3] = m[1][3] = m[2][3] = 0.0f;
    // Taken before SetIdentity above cleared them.
    if (components & GR_MATRIX_COMPONENT_SCALE)
        outFlags &= ~(GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    if (components & GR_MATRIX_COMPONENT_ROTATION)
        outFlags &= ~GR_MATRIX_ROTATION;
    flags = outFlags;
}

float GrMatrix::GetMaxScale() const {
    if (!(flags & GR_MATRIX_SCALE))
        return 1.0f;
    float lengthSq = RowLengthSq(m[0]);
    // Squares order the same way as lengths, so one root at the end is enough.
    if (flags & GR_MATRIX_NON_UNIFORM_SCALE) {
        lengthSq = MathMax(lengthSq, RowLengthSq(m[1]));
        lengthSq = MathMax(lengthSq, RowLengthSq(m[2]));
    }
    return MathSqrt(lengthSq);
}

void GrMatrix::InverseTransformVector(Coord3f* out, const Coord3f& in) const {
    const Coord3f v = in;
    Coord3f r;
    // Runs down the columns of m, which multiplies by the transpose.
    r.x = m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z;
    r.y = m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z;
    r.z = m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z;
    if (flags & GR_MATRIX_SCALE) {
        ASSERTMSG(!(flags & GR_MATRIX_NON_UNIFORM_SCALE), "!(flags & GR_MATRIX_NON_UNIFORM_SCALE)");
        // Column 0 serves as well as a row, since in a uniformly scaled rotation both have the
        // same length. At scale 2 the transpose returns a vector 4 times too long, and this is
        // that 4.
        const float scaleSq = m[0][0] * m[0][0] + m[1][0] * m[1][0] + m[2][0] * m[2][0];
        r.x /= scaleSq;
        r.y /= scaleSq;
        r.z /= scaleSq;
    }
    *out = r;
}

void GrMatrix::InverseTransformPoint(Coord3f* out, const Coord3f& in) const {
    // The forward transform adds the translation last, so it has to come off first.
    const Coord3f d = {in.x - m[0][3], in.y - m[1][3], in.z - m[2][3]};
    InverseTransformVector(out, d);
}
