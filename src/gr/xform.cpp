/*
 * Keeps one stack of 3x4 matrices for each transform kind, plus a hidden stack that carries the
 * inverse of the projection. Multiplying operations funnel through MultiplyBoth, which writes the
 * product to a new slot and, for the projection, updates the inverse by the opposite product, so
 * queries need no general inversion. Frustum planes, corner points and depth are derived on demand
 * from the current view and projection, and cached in a reference-counted snapshot. Operations
 * that go through Changed drop that snapshot, and the next request builds another, reusing a spare
 * object if there is one. All state is in two file-level objects with no locking here.
 */
#include "gr/xform.h"

#include "gr/grdevice.h"
#include "gr/device_hooks.h"
#include "gr/gridcull.h"

#include "base/rtl/err.h"

#include <cmath>

namespace {

// One past the last public kind, so CheckKind rejects it and callers of the public functions
// cannot address this stack directly.
constexpr uint32_t INVERSE = GR_TRANSFORMS; // the stack holding the projection's inverse

// In each stack m_matrixIndex names the current slot, and m_pushStack[m_pushIndex] names the slot
// saved by the innermost push. The current index is never below the saved one. Slot 0 stays
// identity, because writers go to slot 1 or higher. Higher slots start unset here and must be
// written before they are read.
struct Stacks {
    GrTransformStack stack[GR_TRANSFORMS + 1];
    Stacks() {
        for (GrTransformStack& s : stack) {
            s.m_pushIndex = 0;
            s.m_matrixIndex = 0;
            s.m_pushStack[0] = 0;
            s.m_matrix[0].SetIdentity();
            s.m_matrix[0].flags = 0;
        }
    }
};
Stacks s_stacks;

// A snapshot is created with one reference, owned by m_current while it matches the matrices and
// by the spare list once it is idle. It is never in both places.
struct Snapshots {
    CIGrFrustum* m_current = nullptr;
    CListCore m_spareList{LINK_OFFSET(CIGrFrustum, m_spareLink)};
};
Snapshots s_transformSnapshots;

// Clip-space (x', y', w') points of the frustum and the orthographic near corners.
constexpr Coord3f s_perspectivePoints[5] = {
    {0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
// With w' = 0 these land on the view's z = 0 plane. Entry i is the near end of the edge whose far
// end is s_perspectivePoints[i + 1], a pairing the orthographic planes rely on.
constexpr Coord3f s_orthoNearPoints[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};

void CheckKind(uint32_t kind) {
    ASSERTMSG(kind < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
}

// No range check, since INVERSE must pass. Callers check the public kind first.
GrTransformStack& Stack(uint32_t kind) {
    return s_stacks.stack[kind];
}

GrMatrix& Current(uint32_t kind) {
    GrTransformStack& s = Stack(kind);
    return s.m_matrix[s.m_matrixIndex];
}

// A new slot above the current one, made current.
GrMatrix& NewSlot(GrTransformStack& s) {
    // The slot still holds whatever an earlier use left there, so the caller must overwrite it
    // entirely. Each call climbs by one, and only a pop, a push-pop, an identity or a load brings
    // the index down again, so a long run of multiplies between them reaches the limit.
    ++s.m_matrixIndex;
    ASSERTMSG(s.m_matrixIndex != GR_TRANSFORM_MATRIX_COUNT, "m_matrixIndex != MATRIX_COUNT");
    return s.m_matrix[s.m_matrixIndex];
}

// The slot directly above the innermost push's saved one.
GrMatrix& BaseSlot(GrTransformStack& s) {
    // If the innermost push saved slot 3, this is slot 4, however far multiplies had climbed. With
    // no push it is slot 1, which leaves the identity in slot 0 intact.
    s.m_matrixIndex = s.m_pushStack[s.m_pushIndex] + 1;
    ASSERTMSG(s.m_matrixIndex != GR_TRANSFORM_MATRIX_COUNT, "m_matrixIndex != MATRIX_COUNT");
    return s.m_matrix[s.m_matrixIndex];
}

// The current slot for a change in place; a slot saved by a push is copied first.
GrMatrix& EditSlot(GrTransformStack& s) {
    // Equality means that a pop will return to this very slot, or that it is the base identity, so
    // writing here would corrupt the saved matrix. Otherwise the slot belongs to the current push
    // level and can be changed freely.
    if (s.m_matrixIndex == s.m_pushStack[s.m_pushIndex]) {
        const GrMatrix copy = s.m_matrix[s.m_matrixIndex];
        GrMatrix& slot = NewSlot(s);
        slot = copy;
        return slot;
    }
    return s.m_matrix[s.m_matrixIndex];
}

void ReleaseCurrent() {
    if (s_transformSnapshots.m_current) {
        CIGrFrustum* current = s_transformSnapshots.m_current;
        // Cleared before the release, so m_current never points at an object that is already on
        // the spare list.
        s_transformSnapshots.m_current = nullptr;
        IGrTransformReleaseSnapshot(current);
    }
}

// Every operation but a load on the projection or the view drops the snapshot.
void Changed(uint32_t kind) {
    CheckKind(kind);
    if (kind <= GR_TRANSFORM_VIEW)
        ReleaseCurrent();
}

// M' = M x N, and on the projection inverse' = N^-1 x inverse.
void MultiplyBoth(uint32_t kind, const float n[3][4], const float inv[3][4], uint32_t flags) {
    Changed(kind);
    GrTransformStack& s = Stack(kind);
    // For other kinds inv is never read, so callers may leave it zero.
    const GrMatrix source = s.m_matrix[s.m_matrixIndex];
    NewSlot(s).MultiplyRows(source, n[0], n[1], n[2], flags);
    if (kind == GR_TRANSFORM_PROJECTION) {
        GrTransformStack& i = Stack(INVERSE);
        const GrMatrix invSource = i.m_matrix[i.m_matrixIndex];
        NewSlot(i).PreMultiplyRows(inv[0], inv[1], inv[2], flags, invSource);
    }
}

// Differences up to about 0.01 count as uniform. Scale (1, 1.005, 1) sums to 0.00005 and gets the
// plain flag, while (1, 1.01, 1) sums to 0.0002 and is marked non-uniform. The mark later decides
// which inversion GrTransformInvert uses.
uint32_t ScaleFlags(const Coord3f& s) {
    const float dxy = s.x - s.y;
    const float dyz = s.y - s.z;
    return dxy * dxy + dyz * dyz < 0.0001f ? GR_MATRIX_SCALE
                                           : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
}

void ScaleOffset(uint32_t kind, const Coord3f& s, const Coord3f& o, uint32_t flags) {
    float n[3][4] = {{s.x, 0, 0, o.x}, {0, s.y, 0, o.y}, {0, 0, s.z, o.z}};
    float inv[3][4] = {};
    // Texture scales may be zero, so the reciprocals are taken only where an inverse is kept. With
    // scale 2 and offset 6, x = 5 becomes 16, and the inverse gives 16 / 2 - 6 / 2 = 5.
    if (kind == GR_TRANSFORM_PROJECTION) {
        ASSERTMSG(s.x != 0, "scale.x");
        ASSERTMSG(s.y != 0, "scale.y");
        ASSERTMSG(s.z != 0, "scale.z");
        inv[0][0] = 1 / s.x;
        inv[0][3] = -o.x / s.x;
        inv[1][1] = 1 / s.y;
        inv[1][3] = -o.y / s.y;
        inv[2][2] = 1 / s.z;
        inv[2][3] = -o.z / s.z;
    }
    MultiplyBoth(kind, n, inv, flags);
}

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Needs a vector of non-zero length. A zero vector divides 0 by 0 and gives NaN, so corners passed
// to PlaneOf must not lie on one line.
Coord3f Normalise(const Coord3f& v) {
    const float len = std::sqrt(Dot(v, v));
    return {v.x / len, v.y / len, v.z / len};
}

// Plane (a, b, c): n = |(c - b) x (a - b)|, d = -n . a.
Coord4f PlaneOf(const Coord3f& a, const Coord3f& b, const Coord3f& c) {
    const Coord3f n = Normalise(Cross(Sub(c, b), Sub(a, b)));
    return {n.x, n.y, n.z, -Dot(n, a)};
}

// A clip-space point through the projection inverse (with translation) and the inverse view.
Coord3f ClipToWorld(const GrMatrix& inverseProjection, const GrMatrix& view, const Coord3f& p) {
    Coord3f v;
    inverseProjection.TransformPoint(&v, p);
    if (view.flags & GR_MATRIX_SCALE)
        ASSERTMSG(!(view.flags & GR_MATRIX_NON_UNIFORM_SCALE),
                  "!(flags & GR_MATRIX_NON_UNIFORM_SCALE)");
    Coord3f w;
    view.InverseTransformPoint(&w, v);
    return w;
}

// Call only when there is no current snapshot and a device exists. It copies both matrices, so the
// snapshot stays consistent for other holders after the stacks move on.
void BuildSnapshot() {
    ASSERTMSG(IGrDeviceGetDefaultId() != 0xFFFFFFFF, "IGrDeviceGetCount()");
    auto* snap = static_cast<CIGrFrustum*>(s_transformSnapshots.m_spareList.Head());
    if (snap) {
        s_transformSnapshots.m_spareList.Unlink(snap);
    } else {
        snap = new CIGrFrustum;
        // This is the module's own reference. A spare already carries it, so both branches arrive
        // at the count of 1 asserted below.
        snap->AddRef();
    }
    s_transformSnapshots.m_current = snap;
    ASSERTMSG(snap->GetRefCount() == 1, "m_current->GetRefCount() == 1");
    // Done for reused objects too, because going onto the spare list gave up the earlier id.
    snap->Register(DDI_ID_TRANSFORM);
    snap->m_view = Current(GR_TRANSFORM_VIEW);
    snap->m_projection = Current(GR_TRANSFORM_PROJECTION);

    const GrMatrix& inverse = Current(INVERSE);
    const GrMatrix& view = snap->m_view;
    for (unsigned i = 0; i < 5; ++i)
        snap->m_points[i] = ClipToWorld(inverse, view, s_perspectivePoints[i]);
    // Points 1 to 4 are the far corners. Point 0 is the eye in perspective, but merely the centre
    // of the z = 0 plane in an orthographic view.
    const Coord3f* p = snap->m_points;
    // Parallel side edges never meet at an eye, so each side plane takes a near corner as its
    // third point instead of p[0].
    if (snap->m_projection.flags & GR_MATRIX_ORTHOGRAPHIC) {
        Coord3f q[4];
        for (unsigned i = 0; i < 4; ++i)
            q[i] = ClipToWorld(inverse, view, s_orthoNearPoints[i]);
        snap->m_planes[0] = PlaneOf(p[1], p[4], q[3]);
        snap->m_planes[1] = PlaneOf(p[2], p[1], q[0]);
        snap->m_planes[2] = PlaneOf(p[3], p[2], q[1]);
        snap->m_planes[3] = PlaneOf(p[4], p[3], q[2]);
        snap->m_planes[4] = PlaneOf(p[3], p[4], p[1]);
    } else {
        // Corner order makes the normals point outwards. With identity matrices this plane is
        // about (-0.707, 0, -0.707, 0), and the inside point (0, 0, 0.5) gives -0.35. Swapping two
        // arguments would flip the sign and turn the test inside out. Planes 0 to 3 are the sides
        // and 4 is the far plane; there is no near plane.
        snap->m_planes[0] = PlaneOf(p[1], p[4], p[0]);
        snap->m_planes[1] = PlaneOf(p[2], p[1], p[0]);
        snap->m_planes[2] = PlaneOf(p[3], p[2], p[0]);
        snap->m_planes[3] = PlaneOf(p[4], p[3], p[0]);
        snap->m_planes[4] = PlaneOf(p[1], p[2], p[3]);
    }
    // Visible depth starts at w' = 1/1024, the same value PerspectiveTo4x4 maps to depth 0. For a
    // centred frustum at distance 1024 and an unscaled view, the near centre is at 1, the far
    // centre at 1024, and the depth is 1023.
    const Coord3f nearCentre = ClipToWorld(inverse, view, Coord3f{0, 0, 1.0f / 1024});
    const Coord3f farCentre = {(p[1].x + p[2].x + p[3].x + p[4].x) / 4,
                               (p[1].y + p[2].y + p[3].y + p[4].y) / 4,
                               (p[1].z + p[2].z + p[3].z + p[4].z) / 4};
    const Coord3f span = Sub(farCentre, nearCentre);
    snap->m_depth = std::sqrt(Dot(span, span));
}

bool CullFrustum(const Coord4f** planes, const Coord3f** points) {
    // Building a snapshot asserts that a device exists, so without one this reports that there is
    // no frustum. The returned pointers lead into the current snapshot and last only until the
    // view or projection changes.
    if (IGrDeviceGetDefaultId() == 0xFFFFFFFF)
        return false;
    IGrTransformGetFrustum(IGrTransformGetSnapshot(), planes, points);
    return true;
}

} // namespace

// ---- Stack operations ----

void GrTransformIdentity(uint32_t kind) {
    Changed(kind);
    // Overwrites the base slot of the current push level, so matrices saved by earlier pushes
    // survive and a later pop restores them.
    GrMatrix& m = BaseSlot(Stack(kind));
    m.SetIdentity();
    m.flags = 0;
    if (kind == GR_TRANSFORM_PROJECTION) {
        GrMatrix& i = BaseSlot(Stack(INVERSE));
        i.SetIdentity();
        i.flags = 0;
    }
}

void GrTransformLoad(uint32_t kind, const GrMatrix& matrix) {
    CheckKind(kind);
    // Repeated loads at one push level reuse the same slot instead of climbing. The flags are
    // copied along with the elements.
    BaseSlot(Stack(kind)) = matrix;
}

// The pointer leads into the live stack. A later operation may change that slot in place or make
// another slot current, so copy the matrix if it has to last.
const GrMatrix* GrTransformGetMatrix(uint32_t kind) {
    CheckKind(kind);
    return &Current(kind);
}

void GrTransformPush(uint32_t kind) {
    Changed(kind);
    // The inverse stack is pushed together with the projection, which keeps both at the same depth
    // so that one pop restores a matching pair.
    for (uint32_t k : {kind, INVERSE}) {
        GrTransformStack& s = Stack(k);
        ++s.m_pushIndex;
        ASSERTMSG(s.m_pushIndex != GR_TRANSFORM_PUSH_COUNT, "m_pushIndex != PUSH_COUNT");
        s.m_pushStack[s.m_pushIndex] = s.m_matrixIndex;
        if (kind != GR_TRANSFORM_PROJECTION)
            break;
    }
}

void GrTransformPop(uint32_t kind, uint32_t popCount) {
    Changed(kind);
    for (uint32_t k : {kind, INVERSE}) {
        GrTransformStack& s = Stack(k);
        ASSERTMSG(popCount, "popCount");
        ASSERTMSG(s.m_pushIndex >= popCount, "m_pushIndex >= popCount");
        s.m_pushIndex -= popCount;
        // Returns to the matrix that was current at the oldest push being undone. At push index 3
        // with popCount 2, the index becomes 1 and the matrix comes from m_pushStack[2].
        s.m_matrixIndex = s.m_pushStack[s.m_pushIndex + 1];
        if (kind != GR_TRANSFORM_PROJECTION)
            break;
    }
}

// Has the effect of popping count levels and then pushing once. With count 1 it returns to the
// matrix saved by the innermost push and keeps that push open; with count 0 it is a plain push. A
// count one above the push depth leads back to slot 0, the identity.
void GrTransformPushPop(uint32_t kind, uint32_t count) {
    Changed(kind);
    for (uint32_t k : {kind, INVERSE}) {
        GrTransformStack& s = Stack(k);
        ASSERTMSG(s.m_pushIndex + 1 != GR_TRANSFORM_PUSH_COUNT, "m_pushIndex != PUSH_COUNT");
        ASSERTMSG(s.m_pushIndex + 1 >= count, "m_pushIndex >= popCount");
        // Read back below only when count is 0. For larger counts the entry lies above the new
        // push index, and the next push overwrites it.
        s.m_pushStack[s.m_pushIndex + 1] = s.m_matrixIndex;
        s.m_pushIndex = s.m_pushIndex + 1 - count;
        s.m_matrixIndex = s.m_pushStack[s.m_pushIndex];
        if (kind != GR_TRANSFORM_PROJECTION)
            break;
    }
}

void GrTransformMultiply(uint32_t kind, const float row0[4], const float row1[4],
                         const float row2[4]) {
    const float n[3][4] = {{row0[0], row0[1], row0[2], row0[3]},
                           {row1[0], row1[1], row1[2], row1[3]},
                           {row2[0], row2[1], row2[2], row2[3]}};
    // Transpose with the translation taken back: exact for rotations with translation. Only
    // the projection keeps an inverse, and models multiply the world for every pose.
    float inv[3][4] = {};
    if (kind == GR_TRANSFORM_PROJECTION) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                inv[r][c] = n[c][r];
            inv[r][3] = -(n[0][r] * n[0][3] + n[1][r] * n[1][3] + n[2][r] * n[2][3]);
        }
    }
    // Only the rotation flag is passed, whatever the rows contain, so callers should keep scale
    // and shear out of them. Later code picks its inversion from the flags.
    MultiplyBoth(kind, n, inv, GR_MATRIX_ROTATION);
}

void GrTransformTranslate(uint32_t kind, const Coord3f& t) {
    Changed(kind);
    // Changes the current slot instead of taking a new one, so many translations in a row do not
    // use up the stack.
    GrMatrix& m = EditSlot(Stack(kind));
    m.PostTranslate(m, t);
    if (kind == GR_TRANSFORM_PROJECTION) {
        // The inverse of M x T is T^-1 x M^-1, so the opposite shift goes on the left here while
        // the projection takes it on the right.
        GrMatrix& i = EditSlot(Stack(INVERSE));
        i.PreTranslate(Coord3f{-t.x, -t.y, -t.z}, i);
    }
}

void GrTransformScale(uint32_t kind, float scale) {
    CheckKind(kind);
    // The view has to stay free of scale, since GrTransformMultiplyInverseView inverts it as a
    // rigid matrix.
    ASSERTMSG(kind != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    if (kind != GR_TRANSFORM_TEXTURE) {
        ASSERTMSG(scale > 0, "scale > 0");
        ASSERTMSG(scale < 10000.0f, "scale < 10000.0f");
    }
    if (kind == GR_TRANSFORM_PROJECTION)
        ASSERTMSG(scale != 0, "scale");
    ScaleOffset(kind, Coord3f{scale, scale, scale}, Coord3f{0, 0, 0}, GR_MATRIX_SCALE);
}

void GrTransformScale3(uint32_t kind, const Coord3f& scale) {
    CheckKind(kind);
    ASSERTMSG(kind != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    // Texture and perturbation matrices may mirror or flatten here. GrTransformScaleOffset exempts
    // only the texture.
    if (kind != GR_TRANSFORM_TEXTURE && kind != GR_TRANSFORM_PERTURBATION) {
        ASSERTMSG(scale.x > 0, "scale.x > 0");
        ASSERTMSG(scale.y > 0, "scale.y > 0");
        ASSERTMSG(scale.z > 0, "scale.z > 0");
    }
    ScaleOffset(kind, scale, Coord3f{0, 0, 0}, ScaleFlags(scale));
}

void GrTransformScaleOffset(uint32_t kind, const Coord3f& scale, const Coord3f& offset) {
    CheckKind(kind);
    ASSERTMSG(kind != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    if (kind != GR_TRANSFORM_TEXTURE) {
        ASSERTMSG(scale.x > 0, "scale.x > 0");
        ASSERTMSG(scale.y > 0, "scale.y > 0");
        ASSERTMSG(scale.z > 0, "scale.z > 0");
    }
    ScaleOffset(kind, scale, offset, ScaleFlags(scale));
}

// The angle is in radians. A positive quarter turn about +z takes (1, 0, 0) to (0, -1, 0). The
// axis must be close to unit length, as it is used without normalising; the inverse is the plain
// transpose.
void GrTransformRotate(uint32_t kind, float angle, const Coord3f& axis) {
    CheckKind(kind);
    const float magSq = Dot(axis, axis);
    ASSERTMSG(std::fabs(magSq - 1.0f) < 0.02f, "fabs(magSq - 1.0f) < 0.02f");
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float h = 1 - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    const float n[3][4] = {{c + h * x * x, h * x * y + s * z, h * x * z - s * y, 0},
                           {h * x * y - s * z, c + h * y * y, h * y * z + s * x, 0},
                           {h * x * z + s * y, h * y * z - s * x, c + h * z * z, 0}};
    float inv[3][4];
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col)
            inv[r][col] = n[col][r];
        inv[r][3] = 0;
    }
    MultiplyBoth(kind, n, inv, GR_MATRIX_ROTATION);
}

// Moves the eye to the origin and puts the target on +z. With the eye at (0, 0, -5), the target at
// the origin and up (0, 1, 0), the axes come out as x, y and z, and the target lands at (0, 0, 5).
// The target must differ from the eye, and up must not be parallel to the line of sight, or a
// normalisation gets a zero vector.
void GrTransformLookAt(uint32_t kind, const Coord3f& eye, const Coord3f& target,
                       const Coord3f& up) {
    CheckKind(kind);
    const float upMag = std::sqrt(Dot(up, up));
    ASSERTMSG(std::fabs(upMag - 1.0f) < 0.01f, "fabs(upMag - 1.0f) < 0.01f");
    const Coord3f f = Normalise(Sub(target, eye));
    const Coord3f r = Normalise(Cross(up, f));
    const Coord3f v = Normalise(Cross(f, r));
    const float n[3][4] = {{r.x, r.y, r.z, -Dot(r, eye)},
                           {v.x, v.y, v.z, -Dot(v, eye)},
                           {f.x, f.y, f.z, -Dot(f, eye)}};
    // The axes become columns and the eye becomes the translation, which undoes the rotation and
    // shift above without a general inversion.
    const float inv[3][4] = {
        {r.x, v.x, f.x, eye.x}, {r.y, v.y, f.y, eye.y}, {r.z, v.z, f.z, eye.z}};
    MultiplyBoth(kind, n, inv, GR_MATRIX_ROTATION);
}

// The rectangle lies at distance d and maps to -1..1 there, with w' = z / d. For x from -1 to 3
// and d = 2, a is -0.25, so x = 3 at z = 2 gives 1.5 - 0.5 = 1. The rectangle's sides and d are
// divisors and must not be zero.
void GrTransformFrustum(uint32_t kind, const Rect2f& rect, float d) {
    CheckKind(kind);
    ASSERTMSG(kind != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    const float dx = rect.x1 - rect.x0;
    const float dy = rect.y1 - rect.y0;
    const float a = -(rect.x1 + rect.x0) / (d * dx);
    const float b = -(rect.y1 + rect.y0) / (d * dy);
    const float n[3][4] = {{2 / dx, 0, a, 0}, {0, 2 / dy, b, 0}, {0, 0, 1 / d, 0}};
    const float inv[3][4] = {
        {dx / 2, 0, -d * a * dx / 2, 0}, {0, dy / 2, -d * b * dy / 2, 0}, {0, 0, d, 0}};
    uint32_t flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    // An off-centre rectangle makes x' or y' depend on z, which only a general inversion can undo.
    if (a != 0 || b != 0)
        flags |= GR_MATRIX_SHEAR;
    MultiplyBoth(kind, n, inv, flags);
}

// The centre offset sits in the translation column, not the z column as in GrTransformFrustum, so
// x' and y' do not change with depth. The orthographic flag is what sends BuildSnapshot and
// IGrTransformProjectionTo4x4 down their parallel-projection paths.
void GrTransformOrtho(uint32_t kind, const Rect2f& rect, float d) {
    CheckKind(kind);
    const float dx = rect.x1 - rect.x0;
    const float dy = rect.y1 - rect.y0;
    const float n[3][4] = {{2 / dx, 0, 0, -(rect.x1 + rect.x0) / dx},
                           {0, 2 / dy, 0, -(rect.y1 + rect.y0) / dy},
                           {0, 0, 1 / d, 0}};
    const float inv[3][4] = {{dx / 2, 0, 0, (rect.x1 + rect.x0) / 2},
                             {0, dy / 2, 0, (rect.y1 + rect.y0) / 2},
                             {0, 0, d, 0}};
    MultiplyBoth(kind, n, inv,
                 GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_ORTHOGRAPHIC);
}

void GrTransformPerspective(uint32_t kind, float fov, float distance, float aspect, uint32_t type) {
    float h = 0, g = 0;
    // Half the extent that the angle covers at this distance, along the diagonal, width or height
    // according to type. The angle is in radians.
    const float t = distance * std::tan(fov / 2);
    switch (type) {
    case GR_PERSPECTIVE_DIAGONAL: {
        // Beyond 16:9 the height stops shrinking and extra width only widens the picture. At 4:3
        // the root is 5/3, giving half sizes of 0.8t by 0.6t, whose diagonal is t. At 32:9 the
        // height stays at the 16:9 value of about 0.49t.
        const float capped = MathMin(aspect, 16.0f / 9.0f);
        g = t / std::sqrt(capped * capped + 1);
        h = g * aspect;
        break;
    }
    case GR_PERSPECTIVE_HORIZONTAL:
        h = t;
        g = h / aspect;
        break;
    case GR_PERSPECTIVE_VERTICAL:
        g = t;
        h = aspect * g;
        break;
    default:
        ASSERTMSG(false, "No valid case for switch variable 'EGrPerspectiveType'");
        return;
    }
    GrTransformFrustum(kind, Rect2f{-h, -g, h, g}, distance);
}

void GrTransformPerspectiveScreen(uint32_t kind, float fov, float distance, uint32_t type) {
    float aspect = 1;
    uint32_t width = 0, height = 0;
    const uint32_t device = IGrDeviceGetDefaultId();
    // Without a device, or with a zero width or height, the aspect stays 1, which also avoids
    // dividing by zero.
    if (device != 0xFFFFFFFF && IGrDeviceGetMetric(device, GR_METRIC_WIDTH, &width) &&
        IGrDeviceGetMetric(device, GR_METRIC_HEIGHT, &height) && width && height)
        aspect = float(width) / float(height);
    GrTransformPerspective(kind, fov, distance, aspect, type);
}

void GrTransformMapRect(uint32_t kind, const Rect2f& a, const Rect2f& b, const Coord2f& offset,
                        const Coord2f& scale, bool projected) {
    CheckKind(kind);
    ASSERTMSG(kind != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    const float sx = (b.x1 - b.x0) / (a.x1 - a.x0) * scale.x;
    const float sy = (b.y1 - b.y0) / (a.y1 - a.y0) * scale.y;
    const float ox = ((b.x1 + b.x0) - (a.x1 + a.x0)) / 2 + offset.x;
    const float oy = ((b.y1 + b.y0) - (a.y1 + a.y0)) / 2 + offset.y;
    uint32_t flags = 0;
    if (sx != 1 || sy != 1)
        flags = sx == sy ? GR_MATRIX_SCALE : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    // A projected shift must survive the divide by w', so it goes in the column multiplied by w'.
    // A shift of 0.5 adds 0.5w' to x', which is 0.5 after the divide. Otherwise it is an ordinary
    // translation.
    const int col = projected ? 2 : 3;
    if (projected && (ox != 0 || oy != 0))
        flags |= GR_MATRIX_SHEAR;
    float n[3][4] = {{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, 1, 0}};
    n[0][col] = ox;
    n[1][col] = oy;
    // The third row is identity, so the same column also undoes the shift. Both rectangles and the
    // scale need non-zero extents, because sx and sy are divisors.
    float inv[3][4] = {{1 / sx, 0, 0, 0}, {0, 1 / sy, 0, 0}, {0, 0, 1, 0}};
    inv[0][col] = -ox / sx;
    inv[1][col] = -oy / sy;
    MultiplyBoth(kind, n, inv, flags);
}

void GrTransformRemove(uint32_t kind, uint32_t components) {
    Changed(kind);
    EditSlot(Stack(kind)).RemoveComponents(components);
    if (kind == GR_TRANSFORM_PROJECTION)
        EditSlot(Stack(INVERSE)).RemoveComponents(components);
}

void GrTransformInvert(uint32_t kind) {
    Changed(kind);
    // The inverse is already at hand, so the two matrices trade places, each in a new slot. This
    // keeps the pair matched without any arithmetic.
    if (kind == GR_TRANSFORM_PROJECTION) {
        const GrMatrix projection = Current(GR_TRANSFORM_PROJECTION);
        const GrMatrix inverse = Current(INVERSE);
        NewSlot(Stack(GR_TRANSFORM_PROJECTION)) = inverse;
        NewSlot(Stack(INVERSE)) = projection;
        return;
    }
    const GrMatrix source = Current(kind);
    GrMatrix& m = NewSlot(Stack(kind));
    m = source;
    // Uniform scale alone still takes the InvertRigid branch. The choice rests on the flags and
    // not on the elements, so they have to describe the matrix correctly.
    if (m.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))
        m.Invert();
    else
        m.InvertRigid();
}

void GrTransformMultiplyInverseView(uint32_t kind) {
    Changed(kind);
    const GrMatrix view = Current(GR_TRANSFORM_VIEW);
    GrMatrix inverseView = view;
    inverseView.InvertRigid();
    const GrMatrix source = Current(kind);
    NewSlot(Stack(kind)).SetProduct(source, inverseView);
    if (kind == GR_TRANSFORM_PROJECTION) {
        const GrMatrix inverse = Current(INVERSE);
        // The inverse of P x V^-1 is V x P^-1, so the untouched view goes on the left.
        NewSlot(Stack(INVERSE)).SetProduct(view, inverse);
    }
}

// ---- Queries ----

void GrTransformPoints(uint32_t kind, bool inverse, unsigned count, Coord3f* points) {
    CheckKind(kind);
    // The projection's inverse comes from its own stack, because InverseTransformPoint is used
    // here just for the other kinds. Points are replaced in place, so input and output are the
    // same element.
    if (inverse && kind == GR_TRANSFORM_PROJECTION) {
        const GrMatrix& m = Current(INVERSE);
        for (unsigned i = 0; i < count; ++i)
            m.TransformPoint(&points[i], points[i]);
        return;
    }
    const GrMatrix& m = Current(kind);
    for (unsigned i = 0; i < count; ++i) {
        if (inverse)
            m.InverseTransformPoint(&points[i], points[i]);
        else
            m.TransformPoint(&points[i], points[i]);
    }
}

void GrTransformVectors(uint32_t kind, bool inverse, unsigned count, Coord3f* vectors) {
    CheckKind(kind);
    if (inverse && kind == GR_TRANSFORM_PROJECTION) {
        const GrMatrix& m = Current(INVERSE);
        for (unsigned i = 0; i < count; ++i)
            m.TransformVector(&vectors[i], vectors[i]);
        return;
    }
    const GrMatrix& m = Current(kind);
    for (unsigned i = 0; i < count; ++i) {
        if (inverse)
            m.InverseTransformVector(&vectors[i], vectors[i]);
        else
            m.TransformVector(&vectors[i], vectors[i]);
    }
}

namespace {

// Turns the three rows into columns for row vectors: x', y', depth, w'. Depth is (w' - 1/1024) x
// 1024/1023, which is 0 at w' = 1/1024 and 1 at w' = 1.
void PerspectiveTo4x4(const GrMatrix& p, float d[4][4]) {
    for (int i = 0; i < 4; ++i) {
        d[i][0] = p.m[0][i];
        d[i][1] = p.m[1][i];
        d[i][3] = p.m[2][i];
        const float w = i == 3 ? p.m[2][i] - 1.0f / 1024 : p.m[2][i];
        d[i][2] = float(w * (1024.0 / 1023.0));
    }
    // Scaling all sixteen elements does not change the result after the divide by w. For a far
    // distance of 100 the element is 0.01, and after the division w equals the view-space z.
    if (d[2][3] != 1) {
        ASSERTMSG(d[2][3] != 0, "m[2][3]");
        const float div = d[2][3];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                d[i][j] /= div;
        d[2][3] = 1;
    }
    // These hold only if w' depends on z alone, so a projection that was rotated or moved along z
    // does not qualify.
    ASSERTMSG(d[0][3] == 0, "m[0][3] == 0");
    ASSERTMSG(d[1][3] == 0, "m[1][3] == 0");
    ASSERTMSG(d[2][3] == 1, "m[2][3] == 1");
    ASSERTMSG(d[3][3] == 0, "m[3][3] == 0");
}

} // namespace

void IGrTransformProjectionTo4x4(const GrMatrix& p, float d[4][4]) {
    if (!(p.flags & GR_MATRIX_ORTHOGRAPHIC)) {
        PerspectiveTo4x4(p, d);
        return;
    }
    // An orthographic matrix keeps w at 1, and its third row, z / d, serves directly as depth
    // without the 1/1024 shift.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j)
            d[i][j] = p.m[j][i];
        d[i][3] = i == 3 ? 1.0f : 0.0f;
    }
}

// Takes points already in view space, since the view is not applied. Results stay homogeneous, so
// the caller does the divide by w.
void GrTransformProjectPoints(unsigned count, Coord4f* points) {
    float d[4][4];
    PerspectiveTo4x4(Current(GR_TRANSFORM_PROJECTION), d);
    for (unsigned n = 0; n < count; ++n) {
        const float p[4] = {points[n].x, points[n].y, points[n].z, points[n].w};
        float o[4];
        for (int j = 0; j < 4; ++j)
            o[j] = p[0] * d[0][j] + p[1] * d[1][j] + p[2] * d[2][j] + p[3] * d[3][j];
        points[n] = Coord4f{o[0], o[1], o[2], o[3]};
    }
}

Coord3f GrTransformScreenToWorld(float x, float y, bool far) {
    // Screen x and y are values after the divide, so they are multiplied by the chosen w' to get
    // back to clip space. That is 1 on the far plane and 1/1024 on the near one.
    const float u = far ? 1.0f : 1.0f / 1024;
    Coord3f v;
    Current(INVERSE).TransformPoint(&v, Coord3f{x * u, y * u, u});
    Coord3f w;
    Current(GR_TRANSFORM_VIEW).InverseTransformPoint(&w, v);
    return w;
}

Coord3f GrTransformScreenToRay(float x, float y) {
    Coord3f v;
    Current(INVERSE).TransformVector(&v, Coord3f{x, y, 1});
    Coord3f w;
    Current(GR_TRANSFORM_VIEW).InverseTransformVector(&w, v);
    return Normalise(w);
}

// For a centred GrTransformFrustum this is the tangent of half the angle in each direction. A
// rectangle from -1 to 1 at distance 2 gives 0.5 / 1 = 0.5.
Coord2f GrTransformGetProjectionScale() {
    const GrMatrix& p = Current(GR_TRANSFORM_PROJECTION);
    return {p.m[2][2] / p.m[0][0], p.m[2][2] / p.m[1][1]};
}

// Taking the height as 1, the width is aspect and the diagonal is diag; b is the extent measured
// by from and c the one measured by to. At 4:3, a 90 degree diagonal gives atan(1 x 1 / (5/3)) x
// 2, about 62 degrees vertical. Angles are in radians.
float GrTransformConvertFov(float fov, float aspect, uint32_t from, uint32_t to) {
    if (from == to)
        return fov;
    const float diag = std::sqrt(aspect * aspect + 1);
    float b = 0, c = 0;
    if (from == GR_PERSPECTIVE_DIAGONAL && to == GR_PERSPECTIVE_HORIZONTAL) {
        b = diag;
        c = aspect;
    } else if (from == GR_PERSPECTIVE_DIAGONAL && to == GR_PERSPECTIVE_VERTICAL) {
        b = diag;
        c = 1;
    } else if (from == GR_PERSPECTIVE_HORIZONTAL && to == GR_PERSPECTIVE_DIAGONAL) {
        b = aspect;
        c = diag;
    } else if (from == GR_PERSPECTIVE_HORIZONTAL && to == GR_PERSPECTIVE_VERTICAL) {
        b = aspect;
        c = 1;
    } else if (from == GR_PERSPECTIVE_VERTICAL && to == GR_PERSPECTIVE_DIAGONAL) {
        b = 1;
        c = diag;
    } else if (from == GR_PERSPECTIVE_VERTICAL && to == GR_PERSPECTIVE_HORIZONTAL) {
        b = 1;
        c = aspect;
    } else {
        ASSERTMSG(false, "No valid case for switch variable 'EGrPerspectiveType'");
        return fov;
    }
    return 2 * std::atan(std::tan(fov / 2) * c / b);
}

// ---- Snapshots ----

CIGrFrustum::CIGrFrustum() = default;

CIGrFrustum::~CIGrFrustum() {
    // IGrTransformShutdown depends on this: destroying the head spare takes it off the list, so
    // its loop moves on.
    m_spareLink.Unlink();
}

// Adds no reference for the caller. The pointer is good until the view or projection changes; to
// keep it longer a caller needs its own reference, given back through IGrTransformReleaseSnapshot.
CIGrFrustum* IGrTransformGetSnapshot() {
    if (!s_transformSnapshots.m_current)
        BuildSnapshot();
    return s_transformSnapshots.m_current;
}

void IGrTransformReleaseSnapshot(CIGrFrustum* snapshot) {
    // Others still hold the snapshot, so only this reference goes and the id stays registered for
    // them. The last holder to call here sends it to the spare list.
    if (snapshot->GetRefCount() != 1) {
        snapshot->Release();
        return;
    }
    // The last reference stays with the spare list; the id goes back.
    snapshot->Unregister();
    // BuildSnapshot does not reset these, so a reused snapshot would otherwise start with the
    // occluders of an earlier view.
    snapshot->m_occluderPlanes.Clear();
    s_transformSnapshots.m_spareList.Link(snapshot, LIST_LINK_BEFORE, nullptr);
}

// Each quad of four corners gives five planes, its face and then four sides through the eye. A
// point is hidden when it is on the negative side of all five. The planes overwrite those of an
// earlier call on the same snapshot, so pass the quads together, after the view and projection are
// set.
void IGrTransformAddOccluders(unsigned count, const Coord3f* quads) {
    CIGrFrustum* snap = IGrTransformGetSnapshot();
    snap->m_occluderPlanes.SetCount(5 * count);
    Coord3f eye;
    snap->m_view.InverseTransformPoint(&eye, Coord3f{0, 0, 0});
    Coord4f* out = snap->m_occluderPlanes.Ptr();
    for (unsigned q = 0; q < count; ++q) {
        const Coord3f* p = quads + 4 * q;
        Coord4f plane = PlaneOf(p[0], p[1], p[2]);
        const Coord3f n = {plane.x, plane.y, plane.z};
        // Corners may run either way round, so the face is turned to put the eye on its positive
        // side. For a quad at z = 1 seen from the origin it becomes (0, 0, -1, 1), and a point at
        // z = 2 gives -1. The side planes follow the same winding and must flip with it.
        const bool flipped = Dot(n, Sub(eye, p[0])) < 0;
        if (flipped)
            plane = Coord4f{-plane.x, -plane.y, -plane.z, -plane.w};
        *out++ = plane;
        for (unsigned k = 0; k < 4; ++k) {
            const Coord3f& a = p[k];
            const Coord3f& b = p[(k + 1) % 4];
            const Coord3f e = Normalise(Cross(Sub(b, a), Sub(eye, a)));
            Coord4f edge = {e.x, e.y, e.z, -Dot(e, eye)};
            if (flipped)
                edge = Coord4f{-edge.x, -edge.y, -edge.z, -edge.w};
            *out++ = edge;
        }
    }
}

void IGrTransformGetFrustum(CIGrFrustum* snapshot, const Coord4f** planes, const Coord3f** points) {
    *planes = snapshot->m_planes;
    *points = snapshot->m_points;
}

// Pointers lead into the snapshot. The occluder planes are also rewritten by the next
// IGrTransformAddOccluders call on it.
void IGrTransformGetSnapshotInfo(CIGrFrustum* snapshot, uint32_t* id, const Coord4f** planes,
                                 float* depth, unsigned* occluderPlaneCount,
                                 const Coord4f** occluderPlanes) {
    *id = snapshot->m_id;
    *planes = snapshot->m_planes;
    *depth = snapshot->m_depth;
    *occluderPlaneCount = snapshot->m_occluderPlanes.Count();
    *occluderPlanes = snapshot->m_occluderPlanes.Ptr();
}

const GrMatrix* IGrTransformGetSnapshotView(CIGrFrustum* snapshot) {
    return &snapshot->m_view;
}

// The current snapshot is released first so that it joins the spares and is freed with them,
// unless someone else still holds it. The stacks are left alone, and a later request simply
// allocates a new snapshot.
void IGrTransformShutdown() {
    ReleaseCurrent();
    CListCore& spares = s_transformSnapshots.m_spareList;
    while (auto* curr = static_cast<CIGrFrustum*>(spares.Head())) {
        ASSERTMSG(curr->m_id == DDI_INVALID_ID, "curr->GetId() == DDI_INVALID_ID");
        ASSERTMSG(curr->m_type == DDI_IDS, "curr->GetType() == DDI_IDS");
        ASSERTMSG(curr->GetRefCount() == 1, "curr->GetRefCount() == 1");
        curr->Release();
        ASSERTMSG(curr != spares.Head(), "curr != m_spareList.Head()");
    }
}

unsigned IGrTransformSpareCount() {
    unsigned count = 0;
    for (void* node = s_transformSnapshots.m_spareList.Head(); node;
         node = s_transformSnapshots.m_spareList.Next(node))
        ++count;
    return count;
}

void DdiTransformGetMatrices(uint32_t snapshotId, float view[4][4], float projection[4][4],
                             Coord3f* eye) {
    // The id works only while the snapshot is registered, which ends when its last holder releases
    // it.
    auto* snap = IGrIdDerefT<CIGrFrustum>(DDI_ID_TRANSFORM, snapshotId);
    snap->m_view.InverseTransformPoint(eye, Coord3f{0, 0, 0});
    // Transposed to the same row-vector layout as the projection, with 0, 0, 0, 1 as the last
    // column.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j)
            view[i][j] = snap->m_view.m[j][i];
        view[i][3] = i == 3 ? 1.0f : 0.0f;
    }
    IGrTransformProjectionTo4x4(snap->m_projection, projection);
}

void IGrTransformInstall() {
    GrDeviceHooksGet().transformReleaseSpares = IGrTransformShutdown;
    // The cast hides the signature from the compiler. Whoever calls the service must cast back to
    // exactly this parameter list, so change both sides together.
    GrServicesRegister(GR_SERVICE_TRANSFORM_GET_MATRICES,
                       reinterpret_cast<GrServiceProc>(DdiTransformGetMatrices));
    GrCullSetFrustumProc(CullFrustum);
}

