// Ray, cone and cylinder queries on geosets. Everything runs in a query space where the
// origin is (0, 0, 0) and the direction +z, so a point's distance is its z.
#include "gr/geoset.h"

#include "gr/xform.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"

#include <cmath>
#include <limits>

namespace {

// Slack for the asserts in SweptTest: rounding may put a hit up to 0.1 nearer than the triangle's
// nearest corner, but no more.
constexpr float TOLERANCE = 0.1f;
constexpr float INFINITE = std::numeric_limits<float>::infinity();

// One bit for each side of the query volume. A bit shared by all corners of a triangle puts it
// wholly outside that side; corners with different bits prove nothing and go on to the exact
// tests.
enum : uint8_t {
    OUT_LEFT = 1,
    OUT_RIGHT = 2,
    OUT_BELOW = 4,
    OUT_ABOVE = 8,
    OUT_BEHIND = 16,
    OUT_BEYOND = 32,
};

// The size that travels with a shape is unused for Ray, the radius gained per unit of distance for
// Cone and a constant radius for Cylinder.
enum class Shape { Ray, Cone, Cylinder };

// Shared scratch: queries run on the interactive thread only.
CArray<Coord3f> s_positions{256};
// Runs parallel to s_positions, index for index. The next query overwrites both, so a visitor
// called from Walk must not start another query while it holds corner references.
CArray<uint8_t> s_outcodes{256};

// Sorts a query-space point against the volume. With an infinite dist nothing is ever beyond.
uint8_t Outcode(Shape shape, float size, const Coord3f& p, float dist) {
    uint8_t code = 0;
    switch (shape) {
    case Shape::Ray:
        // A ray has no width, so each point falls on one side of the axis, and exactly 0 counts as
        // right and above. No ray outcode is ever 0; only the AND over several points tells
        // something.
        code |= p.x < 0 ? OUT_LEFT : OUT_RIGHT;
        code |= p.y < 0 ? OUT_BELOW : OUT_ABOVE;
        if (p.z < 0)
            code |= OUT_BEHIND;
        else if (p.z > dist)
            code |= OUT_BEYOND;
        break;
    case Shape::Cylinder:
        if (p.x < -size)
            code |= OUT_LEFT;
        else if (p.x > size)
            code |= OUT_RIGHT;
        if (p.y < -size)
            code |= OUT_BELOW;
        else if (p.y > size)
            code |= OUT_ABOVE;
        if (p.z < 0)
            code |= OUT_BEHIND;
        else if (p.z > dist)
            code |= OUT_BEYOND;
        break;
    case Shape::Cone:
        if (p.z > 0) {
            // The cone is bounded by a square that grows with depth: slope 0.5 at z = 10 gives a
            // half-width of 5, so x = 6 is to the right.
            const float e = size * p.z;
            if (p.x < -e)
                code |= OUT_LEFT;
            else if (p.x > e)
                code |= OUT_RIGHT;
            if (p.y < -e)
                code |= OUT_BELOW;
            else if (p.y > e)
                code |= OUT_ABOVE;
            if (p.z > dist)
                code |= OUT_BEYOND;
        } else {
            // At or behind the apex the cone has no width, so the axis itself splits the sides.
            // Such a point can still share a side bit with corners in front of the apex.
            code =
                OUT_BEHIND | (p.x < 0 ? OUT_LEFT : OUT_RIGHT) | (p.y < 0 ? OUT_BELOW : OUT_ABOVE);
        }
        break;
    }
    return code;
}

float MinZ(const Coord3f& a, const Coord3f& b, const Coord3f& c) {
    return MathMin(a.z, MathMin(b.z, c.z));
}

// Lowers *dist to the depth where the z axis meets the triangle. It relies on the winding that
// Walk lets through.
void RayTest(const Coord3f& c0, const Coord3f& c1, const Coord3f& c2, float* dist) {
    const Coord3f* corner[3] = {&c0, &c1, &c2};
    for (int i = 0; i < 3; ++i) {
        const Coord3f& a = *corner[i];
        const Coord3f& b = *corner[(i + 1) % 3];
        // The side of the edge on which the origin lies, in xy. A positive value is outside; 0, a
        // ray through the edge itself, still counts as a hit.
        if ((b.x - a.x) * (-a.y) - (b.y - a.y) * (-a.x) > 0)
            return;
    }
    const Coord3f e1 = {c2.x - c1.x, c2.y - c1.y, c2.z - c1.z};
    const Coord3f e0 = {c0.x - c1.x, c0.y - c1.y, c0.z - c1.z};
    Coord3f n;
    MathCrossProduct(&n, e1, e0);
    const float lengthSq = n.x * n.x + n.y * n.y + n.z * n.z;
    // A triangle without area (its corners on one line) has no plane to hit.
    if (lengthSq == 0)
        return;
    const float r = MathRecipSqrt(lengthSq);
    n = Coord3f{n.x * r, n.y * r, n.z * r};
    ASSERTMSG(!std::isnan(n.z), "!isnan(normal.z)");
    const float lo = MinZ(c0, c1, c2);
    float z;
    if (n.z != 0) {
        // The plane equation solved at x = y = 0. With n = (0, 0.6, -0.8) and c0 = (0, 5, 10) this
        // is (3 - 8) / -0.8 = 6.25.
        z = (n.x * c0.x + n.y * c0.y + n.z * c0.z) / n.z;
        ASSERTMSG(!std::isnan(z), "!isnan(z)");
        const float hi = MathMax(c0.z, MathMax(c1.z, c2.z));
        // For a nearly edge-on triangle n.z is tiny and the division can land far off, so the
        // depth is held within that of the corners.
        z = MathMin(MathMax(z, lo), hi);
    } else {
        // The ray runs within the plane of the triangle, so the nearest corner's depth stands for
        // the hit.
        z = lo;
    }
    *dist = MathMin(*dist, z);
}

// The in-range rules shared by the cone and cylinder edge tests.
void EdgeRoots(float s1, float s2, const Coord3f& s, const Coord3f& d, float* dist) {
    // ConeEdge can divide by a negative a, which swaps the two roots; the cases below need them
    // ascending.
    if (s1 > s2) {
        const float t = s1;
        s1 = s2;
        s2 = t;
    }
    // A point of the edge is s + t * d with t from 0 to 1, and the stretch between the roots is
    // taken as touched. Its nearer end depends on the sign of d.z: with s.z = 10 and roots 0.25
    // and 0.75, d.z = 4 gives 11 and d.z = -4 gives 7. With one root in range, an end of the edge
    // bounds the stretch instead.
    const bool in1 = s1 >= 0 && s1 <= 1;
    const bool in2 = s2 >= 0 && s2 <= 1;
    float z;
    if (in1 && in2)
        z = s.z + (d.z > 0 ? s1 : s2) * d.z;
    else if (in1)
        z = d.z < 0 ? s.z + d.z : s.z + s1 * d.z;
    else if (in2)
        z = d.z < 0 ? s.z + s2 * d.z : s.z;
    else
        return;
    *dist = MathMin(*dist, z);
}

// Puts s + t * d into x² + y² = k² * z², which gives a quadratic in t, and passes its roots to
// EdgeRoots.
void ConeEdge(const Coord3f& s, const Coord3f& d, float k, float* dist) {
    const float k2 = k * k;
    const float a = d.x * d.x + d.y * d.y - k2 * d.z * d.z;
    const float b = 2 * (s.x * d.x + s.y * d.y - k2 * s.z * d.z);
    const float c = s.x * s.x + s.y * s.y - k2 * s.z * s.z;
    const float disc = b * b - 4 * a * c;
    if (disc < 0)
        return;
    const float q = std::sqrt(disc);
    // Without a squared term the equation is linear and the general formula would divide by zero.
    // Here q is |b|, so the root comes to -c / b: b = -4 and c = 2 give 4 / (4 + 4) = 0.5.
    if (a == 0) {
        const float root = 2 * c / ((b > 0 ? -q : q) - b);
        EdgeRoots(root, root, s, d, dist);
        return;
    }
    EdgeRoots((-b - q) / (2 * a), (q - b) / (2 * a), s, d, dist);
}

// The same substitution into x² + y² = r². Here a is the squared xy length of the edge, so it is
// never negative.
void CylinderEdge(const Coord3f& s, const Coord3f& d, float r, float* dist) {
    const float a = d.x * d.x + d.y * d.y;
    const float b = 2 * (s.x * d.x + s.y * d.y);
    const float c = s.x * s.x + s.y * s.y - r * r;
    const float disc = b * b - 4 * a * c;
    if (disc < 0)
        return;
    if (a == 0) {
        // A vertical edge touches only when it stands within the radius.
        if (c > 0)
            return;
        *dist = MathMin(*dist, d.z > 0 ? s.z : s.z + d.z);
        return;
    }
    const float q = std::sqrt(disc);
    EdgeRoots((-b - q) / (2 * a), (q - b) / (2 * a), s, d, dist);
}

// True when p is on the inner side of edge a-b or on it, for the winding that Walk keeps. The test
// must agree in sign with the facing test there.
bool InsideXY(const Coord3f& a, const Coord3f& b, const Coord2f& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) <= 0;
}

// The cone (slope size) or the cylinder (radius size) against one triangle.
void SweptTest(Shape shape, float size, const Coord3f& c0, const Coord3f& c1, const Coord3f& c2,
               float* dist) {
    // No point of a triangle is nearer than its nearest corner, so this one cannot improve on
    // *dist.
    const float minDist = MinZ(c0, c1, c2);
    if (minDist >= *dist)
        return;
    // A convex shape that holds all three corners holds the whole triangle, and the nearest corner
    // is then the first touch.
    bool allInside = true;
    for (const Coord3f* c : {&c0, &c1, &c2}) {
        const float r = shape == Shape::Cone ? size * c->z : size;
        if (r * r < c->x * c->x + c->y * c->y)
            allInside = false;
    }
    if (allInside) {
        *dist = minDist;
        return;
    }
    Coord4f plane;
    MathPlaneFromPoints(&plane, c0, c1, c2);
    // A plane parallel to the axis, or one that came out as NaN, gives no depth to solve for; the
    // edges alone decide.
    if (plane.z != 0 && !std::isnan(plane.z)) {
        float t;
        Coord2f p = {0, 0};
        if (plane.x != 0 || plane.y != 0) {
            const float u = std::sqrt(plane.x * plane.x + plane.y * plane.y);
            if (shape == Shape::Cone) {
                // The rim radius b and depth t satisfy t = t0 + a * b and b = size * t, where t0
                // is the plane's depth on the axis. For plane (0.8, 0, -0.6, 6) and size 0.75, t0
                // = 10, b = 7.5 / 2 = 3.75 and t = 5.
                const float t0 = -plane.w / plane.z;
                const float a = u / plane.z;
                const float b = t0 * size / (1 - a * size);
                t = t0 + a * b;
                p = Coord2f{-b * plane.x / u, -b * plane.y / u};
            } else {
                // With plane.z negative, depth falls fastest against (plane.x, plane.y), so the
                // first touch is the rim point on that side. Plane (0.6, 0, -0.8, 8) and size 2
                // give p = (-2, 0) and t = 8.5, against 10 on the axis.
                p = Coord2f{-plane.x * size / u, -plane.y * size / u};
                t = -(plane.x * p.x + plane.y * p.y + plane.w) / plane.z;
            }
        } else {
            // Equals -plane.w / plane.z only while plane.z is 1 or -1, so it relies on a unit
            // normal.
            t = -plane.z * plane.w;
        }
        if (t >= *dist)
            return;
        // The touch point lies on the plane, so a test in xy is enough. When it falls outside the
        // triangle, the first contact is sought on the edges.
        if (InsideXY(c0, c1, p) && InsideXY(c1, c2, p) && InsideXY(c2, c0, p)) {
            *dist = t;
            ASSERTMSG(minDist <= *dist + TOLERANCE, "minDist <= *dist + TOLERANCE");
            return;
        }
    }
    const Coord3f* corner[3] = {&c0, &c1, &c2};
    for (int i = 0; i < 3; ++i) {
        const Coord3f& s = *corner[i];
        const Coord3f& e = *corner[(i + 1) % 3];
        const Coord3f d = {e.x - s.x, e.y - s.y, e.z - s.z};
        if (shape == Shape::Cone)
            ConeEdge(s, d, size, dist);
        else
            CylinderEdge(s, d, size, dist);
    }
    ASSERTMSG(minDist <= *dist + TOLERANCE, "minDist <= *dist + TOLERANCE");
}

void TriangleTest(Shape shape, float size, const Coord3f& c0, const Coord3f& c1, const Coord3f& c2,
                  float* dist) {
    if (shape == Shape::Ray)
        RayTest(c0, c1, c2, dist);
    else
        SweptTest(shape, size, c0, c1, c2, dist);
}

// Steps 1 and 2: the positions in query space and their outcodes; false when one outcode
// bit is shared by every vertex.
bool Prepare(const CIGrGeosetData& geo, const GrMatrix* matrices, bool perGroup,
             const Coord3f& origin, const Coord3f& direction, Shape shape, float size, float dist) {
    const uint32_t count = geo.m_activeVertexCount;
    s_positions.SetCount(count);
    s_outcodes.SetCount(count);
    GrMatrix query;
    // The reference axis must not be parallel to the direction: (0, 1, 0) picks x, while (1, 0, 0)
    // and (0, 0, 1) pick y.
    const Coord3f axis =
        std::fabs(direction.y) > std::fabs(direction.x) ? Coord3f{1, 0, 0} : Coord3f{0, 1, 0};
    query.SetLookAlong(origin, direction, axis);
    uint32_t v = 0;
    // Groups own consecutive runs of vertices, so v carries on from one group to the next. The
    // last run is cut at the active count.
    for (uint32_t g = 0; g < geo.m_groupVertexCount.Count() && v < count; ++g) {
        GrMatrix m;
        // With perGroup set, matrices must hold one entry for each group; otherwise only the first
        // is read.
        m.SetProduct(query, perGroup ? matrices[g] : matrices[0]);
        const uint32_t left = count - v;
        const uint32_t n = geo.m_groupVertexCount[g] < left ? geo.m_groupVertexCount[g] : left;
        for (uint32_t i = 0; i < n; ++i, ++v) {
            Coord3f p;
            // The position must be the first thing in each vertex.
            MemCopy(&p, geo.m_vertices + size_t(v) * geo.m_vertexSize, sizeof p);
            m.TransformPoint(&s_positions[v], p);
        }
    }
    // Starts with all six bits set, so a geoset without active vertices returns false, as a miss
    // does.
    uint8_t all = 0x3F;
    for (uint32_t i = 0; i < count; ++i) {
        s_outcodes[i] = Outcode(shape, size, s_positions[i], dist);
        all &= s_outcodes[i];
    }
    return all == 0;
}

// Calls visit(triangle index, c0, c1, c2) for each triangle that passes the outcode and facing
// tests.
template <class F> void Walk(const CIGrGeosetData& geo, F visit) {
    // Prepare must have filled the scratch arrays for this same geoset just before.
    const uint32_t count = geo.m_activeVertexCount;
    for (uint32_t t = 0; t + 3 <= geo.m_indexCount; t += 3) {
        const uint16_t i0 = geo.m_indices[t], i1 = geo.m_indices[t + 1], i2 = geo.m_indices[t + 2];
        // Indices past the active vertices have no query-space position.
        if (i0 >= count || i1 >= count || i2 >= count)
            continue;
        if (s_outcodes[i0] & s_outcodes[i1] & s_outcodes[i2])
            continue;
        const Coord3f& c0 = s_positions[i0];
        const Coord3f& c1 = s_positions[i1];
        const Coord3f& c2 = s_positions[i2];
        // Drops triangles that run counterclockwise in query xy, such as (0, 0), (1, 0), (0, 1),
        // which gives 1. Edge-on triangles give 0 and stay.
        if ((c0.y - c1.y) * (c2.x - c1.x) - (c2.y - c1.y) * (c0.x - c1.x) > 0)
            continue;
        visit(t, c0, c1, c2);
    }
}

// On entry *dist is the length of the query; hits only lower it. The result is true only if it
// changed, so a hit at exactly the entry distance does not count.
bool Query(const CIGrGeosetData& geo, const GrMatrix* matrices, bool perGroup,
           const Coord3f& origin, const Coord3f& direction, Shape shape, float size, float* dist) {
    const float entry = *dist;
    if (!Prepare(geo, matrices, perGroup, origin, direction, shape, size, *dist))
        return false;
    Walk(geo, [&](uint32_t, const Coord3f& c0, const Coord3f& c1, const Coord3f& c2) {
        TriangleTest(shape, size, c0, c1, c2, dist);
    });
    return *dist != entry;
}

// Turns a handle into its geoset, or null. The type check comes before the downcast because
// static_cast verifies nothing.
CIGrGeoset* Resolve(HGrGeoset geoset) {
    auto* ptr = static_cast<CIGrIdObject*>(HandleGetObject(geoset, GR_KEY_GEOMETRY));
    ASSERTMSG(ptr, "ptr");
    if (!ptr)
        return nullptr;
    IGrIdCheckType(ptr, DDI_ID_GEOSET);
    return static_cast<CIGrGeoset*>(ptr);
}

} // namespace

// A slope of 0 or less means a plain ray; with slope 0.1 the cone is 2 wide in radius at distance
// 20. The one world matrix serves every group.
bool GrGeosetIntersectRay(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction,
                          float slope, float* dist) {
    CIGrGeoset* ptr = Resolve(geoset);
    if (!ptr)
        return false;
    return Query(*ptr->m_data, GrTransformGetMatrix(GR_TRANSFORM_WORLD), false, origin, direction,
                 slope > 0 ? Shape::Cone : Shape::Ray, slope, dist);
}

bool GrGeosetQueryHeight(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction,
                         float radius, float* dist) {
    CIGrGeoset* ptr = Resolve(geoset);
    if (!ptr)
        return false;
    return Query(*ptr->m_data, GrTransformGetMatrix(GR_TRANSFORM_WORLD), false, origin, direction,
                 radius > 0 ? Shape::Cylinder : Shape::Ray, radius, dist);
}

// For callers that already hold the object and have a matrix for each group. The geoset is
// dereferenced without a null test.
bool IGrGeosetIntersectRay(CIGrGeoset* geoset, const GrMatrix* groupMatrices, const Coord3f& origin,
                           const Coord3f& direction, float slope, float* dist) {
    return Query(*geoset->m_data, groupMatrices, true, origin, direction,
                 slope > 0 ? Shape::Cone : Shape::Ray, slope, dist);
}

// Appends three positions for each triangle touched and leaves what the array already holds.
void GrGeosetGatherTriangles(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction,
                             float radius, CArray<Coord3f>* positions) {
    CIGrGeoset* ptr = Resolve(geoset);
    if (!ptr)
        return;
    const CIGrGeosetData& geo = *ptr->m_data;
    const Shape shape = radius > 0 ? Shape::Cylinder : Shape::Ray;
    if (!Prepare(geo, GrTransformGetMatrix(GR_TRANSFORM_WORLD), false, origin, direction, shape,
                 radius, INFINITE))
        return;
    Walk(geo, [&](uint32_t t, const Coord3f& c0, const Coord3f& c1, const Coord3f& c2) {
        // Each triangle starts from its own infinite distance, so a near one does not hide those
        // behind it. A value still infinite afterwards means no touch.
        float dist = INFINITE;
        TriangleTest(shape, radius, c0, c1, c2, &dist);
        if (dist == INFINITE)
            return;
        for (uint32_t k = 0; k < 3; ++k) {
            Coord3f p;
            // Read from the vertices rather than s_positions, so the caller gets untransformed
            // positions and not query-space ones.
            MemCopy(&p, geo.m_vertices + size_t(geo.m_indices[t + k]) * geo.m_vertexSize, sizeof p);
            positions->Add(p);
        }
    });
}
