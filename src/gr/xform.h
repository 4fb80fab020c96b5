// The five current matrices (projection, view, world, texture, perturbation), each built by
// operations on its own stack in the way of a fixed-function pipeline, and the transform
// snapshot: the view and projection frozen, with the world-space frustum, for the models
// that are queued and drawn against it.
#pragma once

#include "gr/idmgr.h"
#include "gr/matrix.h"

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/math.h"

#include <cstdint>

enum GrTransformKind : uint32_t {
    GR_TRANSFORM_PROJECTION = 0,
    GR_TRANSFORM_VIEW = 1,
    GR_TRANSFORM_WORLD = 2,
    GR_TRANSFORM_TEXTURE = 3,
    GR_TRANSFORM_PERTURBATION = 4,
};
constexpr uint32_t GR_TRANSFORMS = 5;

// How a field of view is measured.
enum EGrPerspectiveType : uint32_t {
    GR_PERSPECTIVE_DIAGONAL = 0, // the diagonal, up to an aspect of 16/9; wider screens widen
    GR_PERSPECTIVE_HORIZONTAL = 1,
    GR_PERSPECTIVE_VERTICAL = 2,
};

constexpr unsigned GR_TRANSFORM_PUSH_COUNT = 30;
constexpr unsigned GR_TRANSFORM_MATRIX_COUNT = 96;

struct GrTransformStack {
    uint32_t m_pushStack[GR_TRANSFORM_PUSH_COUNT];
    uint32_t m_pushIndex;
    GrMatrix m_matrix[GR_TRANSFORM_MATRIX_COUNT];
    uint32_t m_matrixIndex;
};

// Stack operations. Multiplying by N means M' = M x N: N acts first on a point.
void GrTransformIdentity(uint32_t kind);
void GrTransformLoad(uint32_t kind, const GrMatrix& matrix);
// Valid until the next operation on the kind.
const GrMatrix* GrTransformGetMatrix(uint32_t kind);
void GrTransformPush(uint32_t kind);
void GrTransformPop(uint32_t kind, uint32_t popCount = 1);
void GrTransformPushPop(uint32_t kind, uint32_t count);
void GrTransformMultiply(uint32_t kind, const float row0[4], const float row1[4],
                         const float row2[4]);
void GrTransformTranslate(uint32_t kind, const Coord3f& t);
void GrTransformScale(uint32_t kind, float scale);
void GrTransformScale3(uint32_t kind, const Coord3f& scale);
void GrTransformScaleOffset(uint32_t kind, const Coord3f& scale, const Coord3f& offset);
void GrTransformRotate(uint32_t kind, float angle, const Coord3f& axis);
void GrTransformLookAt(uint32_t kind, const Coord3f& eye, const Coord3f& target, const Coord3f& up);
void GrTransformFrustum(uint32_t kind, const Rect2f& rect, float distance);
void GrTransformOrtho(uint32_t kind, const Rect2f& rect, float depth);
void GrTransformPerspective(uint32_t kind, float fov, float distance, float aspect, uint32_t type);
void GrTransformPerspectiveScreen(uint32_t kind, float fov, float distance, uint32_t type);
void GrTransformMapRect(uint32_t kind, const Rect2f& a, const Rect2f& b, const Coord2f& offset,
                        const Coord2f& scale, bool projected);
// GR_MATRIX_COMPONENT_ bits.
void GrTransformRemove(uint32_t kind, uint32_t components);
void GrTransformInvert(uint32_t kind);
void GrTransformMultiplyInverseView(uint32_t kind);

// Queries.
void GrTransformPoints(uint32_t kind, bool inverse, unsigned count, Coord3f* points);
void GrTransformVectors(uint32_t kind, bool inverse, unsigned count, Coord3f* vectors);
// Each (x, y, z, w) as a row times the back end's 4x4 form of the current projection.
void GrTransformProjectPoints(unsigned count, Coord4f* points);
// Clip units -1..1; the world point on the far plane or the near one (w' = 1/1024).
Coord3f GrTransformScreenToWorld(float x, float y, bool far);
Coord3f GrTransformScreenToRay(float x, float y);
Coord2f GrTransformGetProjectionScale();
float GrTransformConvertFov(float fov, float aspect, uint32_t from, uint32_t to);

// The transform snapshot, an id object of type 3 while built.
class CIGrFrustum : public CIGrIdObject {
  public:
    CIGrFrustum();
    ~CIGrFrustum() override;

    float m_depth = 0;
    GrMatrix m_view;
    GrMatrix m_projection;
    Coord4f m_planes[5];
    Coord3f m_points[5];
    CArray<Coord4f> m_occluderPlanes{16};
    CLink m_spareLink;
};

// The current snapshot, built on first request after any change of projection or view. The
// caller adds its own reference when it keeps it.
CIGrFrustum* IGrTransformGetSnapshot();
void IGrTransformReleaseSnapshot(CIGrFrustum* snapshot);
// count quads of four points each.
void IGrTransformAddOccluders(unsigned count, const Coord3f* quads);
void IGrTransformGetFrustum(CIGrFrustum* snapshot, const Coord4f** planes, const Coord3f** points);
void IGrTransformGetSnapshotInfo(CIGrFrustum* snapshot, uint32_t* id, const Coord4f** planes,
                                 float* depth, unsigned* occluderPlaneCount,
                                 const Coord4f** occluderPlanes);
const GrMatrix* IGrTransformGetSnapshotView(CIGrFrustum* snapshot);
// Releases the current snapshot and destroys the spares.
void IGrTransformShutdown();
unsigned IGrTransformSpareCount();

// The back end's 4x4 (row-vector form) of a projection.
void IGrTransformProjectionTo4x4(const GrMatrix& projection, float out[4][4]);

// Back-end service (slot 38): eye, view and projection of a snapshot by DDI id.
void DdiTransformGetMatrices(uint32_t snapshotId, float view[4][4], float projection[4][4],
                             Coord3f* eye);

// Installs the device hook, the service and the grid culling's frustum procedure; done
// before main, and again by tests after they reset the hooks.
void IGrTransformInstall();
