/*
 * Builds bounds from corners, points or spheres and runs the geometric tests on them. The builders
 * fill the box through SetBox and then derive the radius, from the box's half diagonal or, for
 * points, from the farthest point. The ray and cone tests share RayNearest, which reduces both to
 * one distance along the ray and one away from it. The frustum test lets the sphere decide where
 * it can and turns to the box only in doubtful cases. The one piece of shared state is the
 * procedure pointer that supplies model spheres to GrModelsGetBounds.
 */
#include "gr/bound.h"

#include "base/rtl/err.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float TOLERANCE = GR_BOUND_TOLERANCE;
constexpr float INFINITE = std::numeric_limits<float>::infinity();

// Sort depths run from 1 at the eye to just above 0 at the far distance.
constexpr float DEPTH_SCALE = 0.9990234375f;
constexpr float DEPTH_BIAS = 0.0009765625f;

// The release store and acquire load on this pointer let a reader that sees the procedure also see
// what its installer wrote beforehand.
std::atomic<GrBoundModelSpheresProc> s_modelSpheresProc{nullptr};

// One covered axis is enough. With a NaN radius every comparison is false, which is how bad input
// is noticed.
bool RadiusCoversAnExtent(const GrBound& b) {
    return (b.m_sphereRadius + TOLERANCE >= b.m_boxExtent.x) ||
           (b.m_sphereRadius + TOLERANCE >= b.m_boxExtent.y) ||
           (b.m_sphereRadius + TOLERANCE >= b.m_boxExtent.z);
}

void CheckRadius(const GrBound& b) {
    ASSERTMSG(RadiusCoversAnExtent(b), "(m_sphereRadius + TOLERANCE >= m_boxExtent.x) || "
                                       "(m_sphereRadius + TOLERANCE >= m_boxExtent.y) || "
                                       "(m_sphereRadius + TOLERANCE >= m_boxExtent.z)");
}

// Leaves m_sphereRadius alone, so callers must set it afterwards from the new centre or extent.
void SetBox(GrBound* out, const Coord3f& min, const Coord3f& max) {
    out->m_center = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    out->m_boxExtent = {(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f};
}

float LengthSq(const Coord3f& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

float PlaneValue(const Coord4f& plane, const Coord3f& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// The value of the box corner nearest the plane's inner side.
float NearestCornerValue(const GrBound& b, const Coord4f& plane) {
    // On each axis the face that lowers the plane value is picked. If even this corner is above 0,
    // the whole box is outside the plane.
    const Coord3f corner = {
        plane.x > 0 ? b.m_center.x - b.m_boxExtent.x : b.m_center.x + b.m_boxExtent.x,
        plane.y > 0 ? b.m_center.y - b.m_boxExtent.y : b.m_center.y + b.m_boxExtent.y,
        plane.z > 0 ? b.m_center.z - b.m_boxExtent.z : b.m_center.z + b.m_boxExtent.z,
    };
    return PlaneValue(plane, corner);
}

// Distance t along the unit direction to the point nearest the centre (0 behind the origin),
// and the squared distance of the centre from that point.
void RayNearest(const GrSphere& s, const Coord3f& origin, const Coord3f& direction, float* t,
                float* perpSq) {
    const Coord3f d = {s.x - origin.x, s.y - origin.y, s.z - origin.z};
    float along = d.x * direction.x + d.y * direction.y + d.z * direction.z;
    Coord3f p = d;
    // With the centre behind the origin, the nearest point of the ray is the origin itself, so p
    // stays the full offset.
    if (along <= 0) {
        along = 0;
    } else {
        // Taking out the part along the ray leaves the perpendicular offset, which is right only
        // for a unit direction.
        p = {d.x - along * direction.x, d.y - along * direction.y, d.z - along * direction.z};
    }
    *t = along;
    *perpSq = LengthSq(p);
}

} // namespace

void GrBoundFromMinMax(GrBound* out, const Coord3f& min, const Coord3f& max) {
    SetBox(out, min, max);
    out->m_sphereRadius = MathSqrt(LengthSq(out->m_boxExtent));
    CheckRadius(*out);
}

void GrBoundsFromPoints(GrBound* out, unsigned count, const void* points, unsigned stride) {
    // Returns before points is read, so a null pointer is fine with a zero count.
    if (!count) {
        std::memset(out, 0, sizeof *out);
        return;
    }
    const uint8_t* base = static_cast<const uint8_t*>(points);
    Coord3f min, max;
    // Copying bytes means neither the buffer nor the stride has to be aligned for floats.
    std::memcpy(&min, base, sizeof min);
    max = min;
    for (unsigned i = 1; i < count; ++i) {
        Coord3f p;
        std::memcpy(&p, base + size_t(i) * stride, sizeof p);
        min = {MathMin(min.x, p.x), MathMin(min.y, p.y), MathMin(min.z, p.z)};
        max = {MathMax(max.x, p.x), MathMax(max.y, p.y), MathMax(max.z, p.z)};
    }
    SetBox(out, min, max);
    // The exact enclosing radius about the box centre, not the box's half diagonal.
    float maxDistSq = 0;
    // A second pass is needed because the centre is known only once every point has been seen. Six
    // points one unit from the centre along the axes give radius 1, where the half diagonal would
    // be about 1.73.
    for (unsigned i = 0; i < count; ++i) {
        Coord3f p;
        std::memcpy(&p, base + size_t(i) * stride, sizeof p);
        const Coord3f d = {p.x - out->m_center.x, p.y - out->m_center.y, p.z - out->m_center.z};
        maxDistSq = MathMax(maxDistSq, LengthSq(d));
    }
    out->m_sphereRadius = MathSqrt(maxDistSq);
    CheckRadius(*out);
}

void GrBoundFromSpheres(GrBound* out, unsigned count, const GrSphere* spheres) {
    // The first sphere seeds the box, so there must be one.
    ASSERTMSG(count, "count");
    Coord3f min = {spheres[0].x - spheres[0].r, spheres[0].y - spheres[0].r,
                   spheres[0].z - spheres[0].r};
    Coord3f max = {spheres[0].x + spheres[0].r, spheres[0].y + spheres[0].r,
                   spheres[0].z + spheres[0].r};
    for (unsigned i = 1; i < count; ++i) {
        const GrSphere& s = spheres[i];
        min = {MathMin(min.x, s.x - s.r), MathMin(min.y, s.y - s.r), MathMin(min.z, s.z - s.r)};
        max = {MathMax(max.x, s.x + s.r), MathMax(max.y, s.y + s.r), MathMax(max.z, s.z + s.r)};
    }
    SetBox(out, min, max);
    out->m_sphereRadius = MathSqrt(LengthSq(out->m_boxExtent));
    const bool finite = std::isfinite(out->m_center.x) && std::isfinite(out->m_center.y) &&
                        std::isfinite(out->m_center.z) && std::isfinite(out->m_sphereRadius) &&
                        std::isfinite(out->m_boxExtent.x) && std::isfinite(out->m_boxExtent.y) &&
                        std::isfinite(out->m_boxExtent.z);
    // Bad input yields a zero bound here, where the other two builders assert.
    if (!finite || !RadiusCoversAnExtent(*out))
        std::memset(out, 0, sizeof *out);
}

float GrBoundPlaneValue(const GrBound& bound, const Coord4f& plane) {
    return PlaneValue(plane, bound.m_center);
}

namespace {
// Touching intervals do not overlap, but a flat one (flat, axis-aligned geometry) inside or on
// the edge of the other does: it has no inside to share.
bool AxisOverlaps(float centre, float extent, float min, float max) {
    // lo to hi is the shared stretch. [0, 1] against [1, 2] gives lo == hi == 1 and fails, as
    // neither is flat; a flat 2 within [-5, 5] gives 2 == 2 and passes.
    const float lo = MathMax(centre - extent, min);
    const float hi = MathMin(centre + extent, max);
    return lo < hi || (lo == hi && (extent == 0 || min == max));
}
} // namespace

bool GrBoundOverlapsBox(const GrBound& bound, const Coord3f& min, const Coord3f& max) {
    const Coord3f& c = bound.m_center;
    const Coord3f& e = bound.m_boxExtent;
    return AxisOverlaps(c.x, e.x, min.x, max.x) && AxisOverlaps(c.y, e.y, min.y, max.y) &&
           AxisOverlaps(c.z, e.z, min.z, max.z);
}

float GrSphereRayDistance(const GrSphere& sphere, const Coord3f& origin, const Coord3f& direction) {
    float t, perpSq;
    RayNearest(sphere, origin, direction, &t, &perpSq);
    const float rSq = sphere.r * sphere.r;
    // Comparing squares settles a miss without a root and keeps the argument of the root below
    // from going negative.
    if (rSq < perpSq)
        return INFINITE;
    // Steps back from the nearest point by half the chord: 5 along, 0.6 off and radius 1 give 5 -
    // 0.8 = 4.2. From inside the sphere the result is held at 0.
    return MathMax(0.0f, t - MathSqrt(rSq - perpSq));
}

bool GrSphereTouchesCone(const GrSphere& sphere, const Coord3f& origin, const Coord3f& direction,
                         float slope) {
    float t, perpSq;
    RayNearest(sphere, origin, direction, &t, &perpSq);
    // The cone's radius at t plus the sphere's must reach the centre: t 10, slope 0.2 and r 1 give
    // 3, enough for a centre 2 off the axis.
    return t * slope + sphere.r >= MathSqrt(perpSq);
}

bool GrBoundInFrustum(const GrBound& bound, const Coord4f* planes, float farDistance,
                      unsigned planeCount, const Coord4f* occluderPlanes, float* depth) {
    *depth = 0;
    const float r = bound.m_sphereRadius;
    const float minBoxDist =
        MathMin(MathMin(bound.m_boxExtent.x, bound.m_boxExtent.y), bound.m_boxExtent.z);
    // The tests below depend on this order: a value up to m passes, one between m and r goes to
    // the box test, one above r rejects. Plane values are compared with lengths, so the planes
    // need unit normals.
    ASSERTMSG(minBoxDist <= r, "minBoxDist <= m_sphereRadius");
    const float m = minBoxDist;

    // The sphere decides most cases; planes it straddles by more than the smallest extent
    // get the box test too, since a box reaches at least that far towards any plane.
    unsigned boxPlanes = 0;
    // Plane 4 serves both ends, as no far plane is passed. With far distance 100 and r 1, values
    // from 1 down to -101 go on.
    const float v = GrBoundPlaneValue(bound, planes[4]);
    if (v > r || v < -farDistance - r)
        return false;
    if (v > m)
        boxPlanes |= 1u << 4;

    // An opposite plane can only cut the sphere when it lies wholly inside the first one.
    for (unsigned first = 0; first < 2; ++first) {
        const float f = GrBoundPlaneValue(bound, planes[first]);
        if (f > r)
            return false;
        if (f < -r) {
            const float opposite = GrBoundPlaneValue(bound, planes[first + 2]);
            if (opposite > r)
                return false;
            if (opposite > m)
                boxPlanes |= 1u << (first + 2);
        } else if (f > m) {
            boxPlanes |= 1u << first;
        }
    }

    // Runs after all sphere rejections, so corners are computed only for bounds that are still
    // undecided.
    for (unsigned i = 0; i < GR_BOUND_FRUSTUM_PLANES; ++i) {
        if ((boxPlanes >> i & 1) && NearestCornerValue(bound, planes[i]) > 0)
            return false;
    }

    // A bound is hidden only when its sphere lies inside all planes of a single group; cover
    // shared between two groups does not count. An incomplete last group is not read.
    for (unsigned i = 0; i + GR_BOUND_OCCLUDER_PLANES <= planeCount;
         i += GR_BOUND_OCCLUDER_PLANES) {
        bool hidden = true;
        for (unsigned k = 0; k < GR_BOUND_OCCLUDER_PLANES && hidden; ++k)
            hidden = GrBoundPlaneValue(bound, occluderPlanes[i + k]) <= -r;
        if (hidden)
            return false;
    }

    // Measures to the sphere's far side: v -50, r 1 and far distance 100 leave 49 / 100 before
    // scaling, about 0.4905 after it.
    float d = (v + farDistance - r) * DEPTH_SCALE / farDistance + DEPTH_BIAS;
    // Only NaN differs from itself; a far distance of 0 with v equal to r gives 0 / 0.
    if (d != d)
        d = DEPTH_BIAS;
    *depth = d;
    return true;
}

void GrBoundSetModelSpheresProc(GrBoundModelSpheresProc proc) {
    s_modelSpheresProc.store(proc, std::memory_order_release);
}

void GrModelsGetBounds(unsigned count, const HGrModel* models, const Coord3f& point, float* reach,
                       float zRange[2]) {
    *reach = 0;
    zRange[0] = INFINITE;
    zRange[1] = -INFINITE;
    // Loaded once, so the whole call uses the same procedure even if another is installed
    // meanwhile.
    const GrBoundModelSpheresProc proc = s_modelSpheresProc.load(std::memory_order_acquire);
    if (!proc)
        return;
    for (unsigned i = 0; i < count; ++i) {
        unsigned sphereCount = 0;
        const GrSphere* spheres = proc(models[i], &sphereCount);
        for (unsigned k = 0; k < sphereCount; ++k) {
            const GrSphere& s = spheres[k];
            // Skipped before the minimum and maximum, or an empty entry's position would stretch
            // the range.
            if (s.r == 0)
                continue;
            const float dx = s.x - point.x, dy = s.y - point.y;
            *reach = MathMax(*reach, MathSqrt(dx * dx + dy * dy) + s.r);
            zRange[0] = MathMin(zRange[0], s.z - s.r);
            zRange[1] = MathMax(zRange[1], s.z + s.r);
        }
    }
}
