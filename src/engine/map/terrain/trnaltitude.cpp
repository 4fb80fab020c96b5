/*
 * Finds the highest ground under a disc, and the averaged normal there. TerrainQueryAltitude picks
 * the tiles under the disc's bounding square, splits each into two triangles relative to the
 * disc's centre, and passes them to TriangleAltitude. That lowers a shared minimum of z and adds
 * to a shared normal sum, which the query normalises at the end. Smaller z is higher, so the
 * search for the highest ground is a search for a minimum.
 */
#include "base/rtl/err.h"
#include "base/rtl/math.h"
#include "engine/map/terrain/terrain.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

struct V3 {
    float x, y, z;
};

// Takes the squared radius to save a root; a point exactly on the circle is not inside.
bool Inside(const V3& p, float r2) {
    return p.x * p.x + p.y * p.y < r2;
}

// Whether the origin (the circle's centre) lies inside the clockwise triangle.
bool CentreInside(const V3 v[3]) {
    // With y pointing up, the origin is outside once it lies to the left of an edge. A point on an
    // edge counts as inside, so neighbouring triangles leave no gap.
    for (int i = 0; i < 3; ++i) {
        const V3& p = v[i];
        const V3& q = v[(i + 1) % 3];
        const float dx = q.x - p.x, dy = q.y - p.y;
        if (dy * p.x - dx * p.y > 0)
            return false;
    }
    return true;
}

// Moves the triangle so that (x, y) becomes the origin CentreInside tests; z plays no part.
bool PointInside(const V3 v[3], float x, float y) {
    const V3 shifted[3] = {
        {v[0].x - x, v[0].y - y, 0}, {v[1].x - x, v[1].y - y, 0}, {v[2].x - x, v[2].y - y, 0}};
    return CentreInside(shifted);
}

// The triangle (vertices relative to the circle's centre in x and y) against the circle.
bool TriangleAltitude(const V3 v[3], float r, uint32_t flags, float* altitude, V3* normalSum) {
    const float r2 = r * r;
    float m = INF;
    bool touched = false;
    for (int i = 0; i < 3; ++i) {
        const V3& p = v[i];
        const V3& q = v[(i + 1) % 3];
        const V3 d{q.x - p.x, q.y - p.y, q.z - p.z};
        // A corner inside the disc counts itself, not only where its edges leave the disc.
        if (Inside(p, r2)) {
            m = std::fmin(m, p.z);
            touched = true;
        }
        // A disc is convex, so an edge with both ends inside never leaves it, and z is linear
        // along the edge: the lower end is the minimum.
        if (Inside(p, r2) && Inside(q, r2)) {
            m = std::fmin(m, std::fmin(p.z, q.z));
            touched = true;
            continue;
        }
        // Solves |p + t * d| = r as a quadratic in t. For p = (-10, 0), q = (10, 0) and r = 5, a =
        // 400, b = -400 and c = 75 give t = 0.25 and 0.75, the points x = -5 and x = 5.
        const float a = d.x * d.x + d.y * d.y;
        const float b = 2 * (p.x * d.x + p.y * d.y);
        const float c = p.x * p.x + p.y * p.y - r2;
        // An edge with no length in x and y would divide by zero below.
        if (a == 0)
            continue;
        const float disc = b * b - 4 * a * c;
        if (disc < 0)
            continue;
        const float s = std::sqrt(disc);
        // Roots outside 0 to 1 lie on the edge's line but beyond its ends.
        for (float t : {(-b - s) / (2 * a), (-b + s) / (2 * a)})
            if (t >= 0 && t <= 1) {
                m = std::fmin(m, p.z + t * d.z);
                touched = true;
            }
    }
    const V3 e1{v[0].x - v[1].x, v[0].y - v[1].y, v[0].z - v[1].z};
    const V3 e2{v[2].x - v[1].x, v[2].y - v[1].y, v[2].z - v[1].z};
    V3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const float len2 = n.x * n.x + n.y * n.y + n.z * n.z;
    if (len2 > 0) {
        const float inv = 1.0f / std::sqrt(len2);
        n = V3{n.x * inv, n.y * inv, n.z * inv};
    }
    if (!touched) {
        if (Inside(v[0], r2) || Inside(v[1], r2) || Inside(v[2], r2)) {
            if (flags & 1)
                *altitude = std::fmin(*altitude, std::fmin(v[0].z, std::fmin(v[1].z, v[2].z)));
            if (flags & 2)
                *normalSum = V3{normalSum->x + n.x, normalSum->y + n.y, normalSum->z + n.z};
            return true;
        }
        // With no corner inside and no edge met, the disc is either wholly within the triangle or
        // wholly apart from it, and its centre tells which.
        if (!CentreInside(v))
            return false;
    }
    if (flags & 1) {
        *altitude = std::fmin(*altitude, m);
        // A level triangle has the same z everywhere; taking it here also keeps g above zero for
        // the division below.
        if ((n.x == 0 && n.y == 0) || n.z == 0) {
            *altitude = std::fmin(*altitude, v[0].z);
        } else {
            // z grows along (-n.x / n.z, -n.y / n.z); the lowest z of the circle lies opposite.
            const float gx = -n.x / n.z, gy = -n.y / n.z;
            const float g = std::sqrt(gx * gx + gy * gy);
            const float qx = -gx / g * r, qy = -gy / g * r;
            // An untouched triangle holds the whole disc, so the rim point needs no test.
            // Otherwise it must lie in this triangle, or the plane would be read beyond its edges.
            // With gx = 0.5, gy = 0 and r = 10 the point is (-10, 0), 5 below the centre's z.
            if (!touched || PointInside(v, qx, qy))
                *altitude = std::fmin(*altitude, v[0].z + gx * (qx - v[0].x) + gy * (qy - v[0].y));
        }
    }
    if (flags & 2)
        *normalSum = V3{normalSum->x + n.x, normalSum->y + n.y, normalSum->z + n.z};
    return true;
}

} // namespace

bool TerrainQueryAltitude(const MapTerrain* t, TerrainCircle circle, float* altitude,
                          float normal[3]) {
    ASSERTMSG(t, "terrain");
    ASSERTMSG(circle.radius >= 0, "circle.radius >= 0");
    // A radius of 0 would give an empty square, which the next test rejects as a miss.
    const float r = circle.radius > 1 ? circle.radius : 1;
    const float cx0 = std::fmax(circle.x - r, t->rect.x0),
                cx1 = std::fmin(circle.x + r, t->rect.x1);
    const float cy0 = std::fmax(circle.y - r, t->rect.y0),
                cy1 = std::fmin(circle.y + r, t->rect.y1);
    if (!(cx0 < cx1) || !(cy0 < cy1)) {
        if (altitude)
            *altitude = 0;
        if (normal)
            normal[0] = normal[1] = normal[2] = 0;
        return false;
    }
    // Rows count down from the top edge, so the larger y gives the first row. The end indices are
    // exclusive: x from 90 to 110 past the left edge gives tiles 0 and 1.
    int32_t tx0 = int32_t(std::floor((cx0 - t->rect.x0) / XY_DIST));
    int32_t ty0 = int32_t(std::floor((t->rect.y1 - cy1) / XY_DIST));
    int32_t tx1 = int32_t(std::ceil((cx1 - t->rect.x0) / XY_DIST));
    int32_t ty1 = int32_t(std::ceil((t->rect.y1 - cy0) / XY_DIST));
    tx0 = tx0 < 0 ? 0 : tx0;
    ty0 = ty0 < 0 ? 0 : ty0;
    // Each tile also reads the samples at i + 1 and j + 1; stopping at dims keeps them within the
    // grid of dims + 1.
    tx1 = tx1 > int32_t(t->dims.x) ? int32_t(t->dims.x) : tx1;
    ty1 = ty1 > int32_t(t->dims.y) ? int32_t(t->dims.y) : ty1;
    const uint32_t flags = (altitude ? 1u : 0u) | (normal ? 2u : 0u);
    float alt = INF;
    V3 sum{0, 0, 0};
    bool hit = false;
    for (int32_t j = ty0; j < ty1; ++j)
        for (int32_t i = tx0; i < tx1; ++i) {
            const float X = t->rect.x0 + XY_DIST * float(i) - circle.x;
            const float Y = t->rect.y1 - XY_DIST * float(j) - circle.y;
            const V3 p00{X, Y, t->Height(uint32_t(i), uint32_t(j))};
            const V3 p10{X + XY_DIST, Y, t->Height(uint32_t(i + 1), uint32_t(j))};
            const V3 p01{X, Y - XY_DIST, t->Height(uint32_t(i), uint32_t(j + 1))};
            const V3 p11{X + XY_DIST, Y - XY_DIST, t->Height(uint32_t(i + 1), uint32_t(j + 1))};
            // Both halves share the diagonal p10 to p01 and run clockwise, as CentreInside
            // requires.
            const V3 a[3] = {p00, p10, p01};
            const V3 b[3] = {p10, p11, p01};
            // The compound assignment always makes the call, so later triangles still count after
            // a hit.
            hit |= TriangleAltitude(a, r, flags, &alt, &sum);
            hit |= TriangleAltitude(b, r, flags, &alt, &sum);
        }
    if (normal) {
        if (hit) {
            const float len2 = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
            // Opposed normals can cancel to a zero sum, which then stays zero.
            const float inv = len2 > 0 ? MathRecipSqrt(len2) : 0;
            normal[0] = sum.x * inv;
            normal[1] = sum.y * inv;
            normal[2] = sum.z * inv;
        } else {
            normal[0] = normal[1] = normal[2] = 0;
        }
    }
    // A positive altitude lies below level 0; with this flag such ground is answered as level 0,
    // so 35 becomes 0 while -20 stays.
    if (hit && alt > 0 && (t->flags & 1)) {
        alt = 0;
        if (normal) {
            normal[0] = normal[1] = 0;
            normal[2] = -1;
        }
    }
    if (altitude)
        *altitude = hit ? alt : 0;
    return hit;
}
