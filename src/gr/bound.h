// Bounds of drawable geometry: a centre with a bounding sphere and an axis-aligned box around
// it, built from points, boxes or spheres, and the sphere, box, ray, cone and frustum tests
// that culling, ray queries and light zones run on them.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

struct GrBound {
    Coord3f m_center;
    float m_sphereRadius;
    Coord3f m_boxExtent; // half the box size per axis: the box is m_center +- m_boxExtent
};

// Centre and radius; r = 0 marks an empty entry of a model's sphere list.
struct GrSphere {
    float x, y, z, r;
};

// The frustum as culling passes it: planes 0 and 2 are one opposite pair, 1 and 3 the other,
// plane 4 the view plane (positive behind the eye). A point's plane value is
// a x + b y + c z + d; values <= 0 are inside.
constexpr unsigned GR_BOUND_FRUSTUM_PLANES = 5;
// Occluders come as groups of this many planes bounding each one's hidden volume.
constexpr unsigned GR_BOUND_OCCLUDER_PLANES = 5;

// The radius asserted against the box after construction from points may fall short of every
// extent by this much; only values that are not finite break it.
constexpr float GR_BOUND_TOLERANCE = 1.0f;

using HGrModel = HANDLE;

// Centre (min + max) / 2, extent (max - min) / 2, radius the extent's length.
void GrBoundFromMinMax(GrBound* out, const Coord3f& min, const Coord3f& max);
// The box of count points (3 floats each, stride bytes apart) and the radius about the box
// centre that encloses them all; no points give an all-zero bound.
void GrBoundsFromPoints(GrBound* out, unsigned count, const void* points, unsigned stride);
// The box around count >= 1 spheres, radius the extent's length. A result that is not finite
// becomes the zero bound.
void GrBoundFromSpheres(GrBound* out, unsigned count, const GrSphere* spheres);

// The plane value of the centre.
float GrBoundPlaneValue(const GrBound& bound, const Coord4f& plane);
// True when the boxes overlap on every axis; touching is not overlapping.
bool GrBoundOverlapsBox(const GrBound& bound, const Coord3f& min, const Coord3f& max);

// The distance along the unit direction at which the ray enters the sphere, 0 from inside,
// +infinity on a miss.
float GrSphereRayDistance(const GrSphere& sphere, const Coord3f& origin, const Coord3f& direction);
// True when the sphere touches the cone from origin along the unit direction whose radius is
// slope x distance.
bool GrSphereTouchesCone(const GrSphere& sphere, const Coord3f& origin, const Coord3f& direction,
                         float slope);

// Visible or not against the five frustum planes, the far distance and planeCount occluder
// planes (a multiple of GR_BOUND_OCCLUDER_PLANES). When visible, *depth is the sort depth,
// 1 at the eye falling to about 0 at the far distance; otherwise it is 0.
bool GrBoundInFrustum(const GrBound& bound, const Coord4f* planes, float farDistance,
                      unsigned planeCount, const Coord4f* occluderPlanes, float* depth);

// Over the bounding spheres of every model: *reach is the largest horizontal distance from
// point (x, y) to a sphere's far side, zRange the lowest and highest z the spheres reach.
// Starts from 0 and (+infinity, -infinity); empty spheres are skipped.
void GrModelsGetBounds(unsigned count, const HGrModel* models, const Coord3f& point, float* reach,
                       float zRange[2]);

// The models own their sphere lists. Until the model module installs its procedure (which
// checks the handle and refreshes a stale list), every model has no spheres.
using GrBoundModelSpheresProc = const GrSphere* (*)(HGrModel model, unsigned* count);
void GrBoundSetModelSpheresProc(GrBoundModelSpheresProc proc);
