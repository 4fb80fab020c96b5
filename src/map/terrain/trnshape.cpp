// Terrain triangles under a disc or a convex quad, exactly as drawn; and ground normals from
// the height grid.
#include "base/rtl/err.h"
#include "base/rtl/math.h"
#include "map/terrain/trn_local.h"

#include <cmath>
#include <utility>

namespace {

// The caller's array the triangles of one query are collected into.
struct TrnShapeModule {
    CArray<Coord3f>* vertices = nullptr;
};
// A single shared instance, so only one collection can be in progress at a time. TrnShapeCollect
// sets the pointer and clears it, and TrnShapeAdd relies on it being set in between.
TrnShapeModule s_trnShape;

// The shape a collection is made for: a disc, or a convex quad in order around it.
struct TrnShape {
    // Selects which of the fields below count: the disc uses cx, cy and r, the quad uses q and
    // orientation.
    bool quad;
    float cx, cy, r;
    Coord2f q[4];
    float orientation; // sign of the quad's winding
};

// Multiplying by the orientation makes the inner side of each edge non-negative for either
// winding. Only a strictly negative product rejects, so points on the border are inside. For the
// square (0,0), (10,0), (10,10), (0,10) with orientation 1, the point (5,-1) gives 10 * -1 = -10
// on the first edge and is out.
bool TrnShapePointInQuad(const TrnShape& s, float x, float y) {
    for (int i = 0; i < 4; ++i) {
        const Coord2f& p = s.q[i];
        const Coord2f& n = s.q[(i + 1) % 4];
        const float cross = (n.x - p.x) * (y - p.y) - (n.y - p.y) * (x - p.x);
        if (cross * s.orientation < 0)
            return false;
    }
    return true;
}

// Whether the segment p -> p + d, clipped to [x0, x1] x [y0, y1], keeps any part.
bool TrnShapeSegmentInRect(Coord2f p, Coord2f d, float x0, float y0, float x1, float y1) {
    // The part of the segment still inside is kept as the parameter interval [t0, t1] and narrowed
    // by one axis at a time. From (-10, 5) with d = (40, 0) against a square from 0 to 10, the x
    // axis leaves [0.25, 0.5] and the y axis removes nothing.
    float t0 = 0, t1 = 1;
    const float lo[2] = {x0, y0}, hi[2] = {x1, y1}, o[2] = {p.x, p.y}, v[2] = {d.x, d.y};
    for (int k = 0; k < 2; ++k) {
        // A segment parallel to this pair of sides has no crossing to divide for; it lies between
        // them for its whole length or not at all.
        if (v[k] == 0) {
            if (o[k] < lo[k] || o[k] > hi[k])
                return false;
            continue;
        }
        float a = (lo[k] - o[k]) / v[k], b = (hi[k] - o[k]) / v[k];
        if (a > b)
            std::swap(a, b);
        t0 = std::fmax(t0, a);
        t1 = std::fmin(t1, b);
        // Equal ends are kept, so a segment that only touches a side or a corner still counts.
        if (t0 > t1)
            return false;
    }
    return true;
}

bool TrnShapeSquareTouches(const TrnShape& s, float x0, float y0, float x1, float y1) {
    if (!s.quad) {
        // Distance from the centre to the nearest point of the square, zero on an axis where the
        // centre lies within it. With the centre at (-30, 50), radius 40 and a square from 0 to
        // 96, dx is 30 and dy is 0, so 900 <= 1600 touches.
        const float dx = s.cx < x0 ? x0 - s.cx : s.cx > x1 ? s.cx - x1 : 0;
        const float dy = s.cy < y0 ? y0 - s.cy : s.cy > y1 ? s.cy - y1 : 0;
        return dx * dx + dy * dy <= s.r * s.r;
    }
    for (int i = 0; i < 4; ++i) {
        const Coord2f& p = s.q[i];
        const Coord2f& n = s.q[(i + 1) % 4];
        if (TrnShapeSegmentInRect(p, Coord2f{n.x - p.x, n.y - p.y}, x0, y0, x1, y1))
            return true;
    }
    // No edge of the quad reaches the square, so the square is wholly inside or wholly outside and
    // one corner decides for all four.
    return TrnShapePointInQuad(s, x0, y0);
}

// Each segment must have its ends on opposite sides of the other's line. A zero product satisfies
// either sign, so meeting at an end point counts as crossing.
bool TrnShapeSegmentsCross(Coord2f a, Coord2f b, Coord2f c, Coord2f d) {
    auto side = [](Coord2f p, Coord2f q, Coord2f r) {
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    };
    const float d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
    return ((d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0)) &&
           ((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0));
}

bool TrnShapePointInTriangle(const Coord3f v[3], float x, float y) {
    const Coord2f flat[3] = {{v[0].x, v[0].y}, {v[1].x, v[1].y}, {v[2].x, v[2].y}};
    return TrnPointInTriangle(flat, Coord2f{x, y}, 0);
}

// The test is made in plan, ignoring z. The disc needs three cases: a vertex inside it, an edge
// cutting its rim, or the whole disc lying inside the triangle.
bool TrnShapeTriangleTouches(const TrnShape& s, const Coord3f v[3]) {
    if (!s.quad) {
        const float r2 = s.r * s.r;
        for (int i = 0; i < 3; ++i) {
            const float px = v[i].x - s.cx, py = v[i].y - s.cy;
            if (px * px + py * py < r2)
                return true;
        }
        for (int i = 0; i < 3; ++i) {
            const float px = v[i].x - s.cx, py = v[i].y - s.cy;
            const float dx = v[(i + 1) % 3].x - v[i].x, dy = v[(i + 1) % 3].y - v[i].y;
            // Solves |p + t * d| = r for t along the edge, with p relative to the centre. For p =
            // (-48, 30), d = (96, 0) and r = 50 the roots are 8/96 and 88/96, so the edge cuts the
            // disc although both its ends are outside.
            const float a = dx * dx + dy * dy, b = 2 * (px * dx + py * dy),
                        c = px * px + py * py - r2;
            const float disc = b * b - 4 * a * c;
            // An edge of no length in plan would divide by zero below, and a negative discriminant
            // means its line misses the circle.
            if (a == 0 || disc < 0)
                continue;
            const float root = std::sqrt(disc);
            const float t0 = (-b - root) / (2 * a), t1 = (-b + root) / (2 * a);
            if ((t0 >= 0 && t0 <= 1) || (t1 >= 0 && t1 <= 1))
                return true;
        }
        return TrnShapePointInTriangle(v, s.cx, s.cy);
    }
    for (int i = 0; i < 3; ++i) {
        const Coord2f a{v[i].x, v[i].y}, b{v[(i + 1) % 3].x, v[(i + 1) % 3].y};
        for (int k = 0; k < 4; ++k)
            if (TrnShapeSegmentsCross(a, b, s.q[k], s.q[(k + 1) % 4]))
                return true;
        if (TrnShapePointInQuad(s, v[i].x, v[i].y))
            return true;
    }
    // A quad wholly inside one large triangle.
    return TrnShapePointInTriangle(v, s.q[0].x, s.q[0].y);
}

void TrnShapeAdd(const Coord3f v[3]) {
    s_trnShape.vertices->AddArray(v, 3);
}

void TrnShapeTile(const MapTerrain* t, const TrnShape& s, uint32_t i, uint32_t j) {
    // Rows count downwards from the top of the map, so y falls as j grows. With x0 = 0 and y1 =
    // 3072, tile (2, 3) has its upper left corner at (192, 2784).
    const float X = t->rect.x0 + XY_DIST * float(i), Y = t->rect.y1 - XY_DIST * float(j);
    if (!TrnShapeSquareTouches(s, X, Y - XY_DIST, X + XY_DIST, Y))
        return;
    const Coord3f p00{X, Y, t->Height(i, j)}, p10{X + XY_DIST, Y, t->Height(i + 1, j)};
    const Coord3f p01{X, Y - XY_DIST, t->Height(i, j + 1)};
    const Coord3f p11{X + XY_DIST, Y - XY_DIST, t->Height(i + 1, j + 1)};
    // The diagonal runs from p10 to p01, the same split TerrainPointNormal uses. Both triangles
    // are added once the square is touched, so one of them may lie outside the shape.
    const Coord3f a[3] = {p00, p10, p01}, b[3] = {p10, p11, p01};
    TrnShapeAdd(a);
    TrnShapeAdd(b);
}

// Triangles form a binary tree stored in an array: the halves of n are 2n + 2 and 2n + 3, which
// leaves 0 and 1 as the roots. The walk descends through split triangles and tests only the
// unsplit ones, those that are drawn.
void TrnShapeTriangles(const MapTerrain* t, const TrnChunk* c, const TrnShape& s, uint32_t tri) {
    const TrnTables& tables = TrnGetTables();
    const TrnBoxTree* tree = &c->tree[c->active];
    uint16_t stack[64];
    uint32_t top = 0;
    stack[top++] = uint16_t(tri);
    while (top) {
        const uint32_t n = stack[--top];
        // The range check must come first, so that the split state is asked only of triangles
        // whose halves exist in the table.
        if (2 * n + 3 < TRN_TRIANGLES && TrnTriangleIsSplit(tree, n)) {
            stack[top++] = uint16_t(2 * n + 3);
            stack[top++] = uint16_t(2 * n + 2);
            continue;
        }
        Coord3f v[3];
        for (int k = 0; k < 3; ++k) {
            // The tables hold columns and rows within a chunk, while heights are indexed over the
            // whole map, 32 samples to a chunk. Column 5 of chunk 2 is therefore sample 69.
            const uint16_t vertex = tables.triangle[n].vertex[k];
            const uint32_t col = tables.vertexX[vertex], row = tables.vertexY[vertex];
            v[k] = Coord3f{c->x0 + XY_DIST * float(col), c->top - XY_DIST * float(row),
                           t->Height(32 * c->coord.x + col, 32 * c->coord.y + row)};
        }
        if (TrnShapeTriangleTouches(s, v))
            TrnShapeAdd(v);
    }
}

// Walks the chunk's box tree, where the children of b are 4b + 1 to 4b + 4, and drops a box with
// all its contents once its square misses the shape. Only unsplit boxes pass their two triangles
// on to TrnShapeTriangles.
void TrnShapeChunk(const MapTerrain* t, const TrnChunk* c, const TrnShape& s) {
    const TrnTables& tables = TrnGetTables();
    const TrnBoxTree* tree = &c->tree[c->active];
    uint16_t stack[64];
    uint32_t top = 0;
    stack[top++] = 0;
    while (top) {
        const uint32_t b = stack[--top];
        const TrnBoxInfo& box = tables.box[b];
        const float x0 = c->x0 + XY_DIST * float(box.x), y1 = c->top - XY_DIST * float(box.y);
        const float side = XY_DIST * float(box.side);
        if (!TrnShapeSquareTouches(s, x0, y1 - side, x0 + side, y1))
            continue;
        if (TrnBoxTreeIsSplit(tree, b)) {
            // Pushed in reverse so that the children are popped in ascending order.
            for (uint32_t k = 4; k > 0; --k)
                stack[top++] = uint16_t(4 * b + k);
            continue;
        }
        TrnShapeTriangles(t, c, s, box.triangle[0]);
        TrnShapeTriangles(t, c, s, box.triangle[1]);
    }
}

// Collects the drawn triangles under the shape's bounding rectangle into the array set up.
void TrnShapeCollectChunks(MapTerrain* t, const TrnShape& s, Rect2f bounds) {
    bounds.x0 = std::fmax(bounds.x0, t->rect.x0);
    bounds.x1 = std::fmin(bounds.x1, t->rect.x1);
    bounds.y0 = std::fmax(bounds.y0, t->rect.y0);
    bounds.y1 = std::fmin(bounds.y1, t->rect.y1);
    // A shape beside the map leaves an inverted rectangle: x from -9100 to -8900 on a map starting
    // at 0 becomes 0 to -8900, and nothing is collected.
    if (!(bounds.x0 <= bounds.x1) || !(bounds.y0 <= bounds.y1))
        return;
    const Rect2u w = t->runtime->update.window;
    auto range = [](float lo, float hi, uint32_t w0, uint32_t w1, uint32_t* a, uint32_t* b) {
        // The range is half-open: floor gives the first chunk and ceil the one past the last. With
        // chunks of 3072, offsets 3000 to 3200 give 0 to 2, that is chunks 0 and 1. Clamping to
        // the window is done on the doubles, before the conversion to unsigned, which is undefined
        // for negative values.
        const double f0 = std::floor(double(lo) / TRN_CHUNK_EXTENT);
        const double f1 = std::ceil(double(hi) / TRN_CHUNK_EXTENT);
        *a = f0 < w0 ? w0 : f0 > w1 ? w1 : uint32_t(f0);
        *b = f1 < w0 ? w0 : f1 > w1 ? w1 : uint32_t(f1);
    };
    uint32_t cx0, cx1, cy0, cy1;
    range(bounds.x0 - t->rect.x0, bounds.x1 - t->rect.x0, w.x0, w.x1, &cx0, &cx1);
    // Chunk rows count down from the top edge, so the upper bound y1 gives the first row and y0
    // the last.
    range(t->rect.y1 - bounds.y1, t->rect.y1 - bounds.y0, w.y0, w.y1, &cy0, &cy1);
    for (uint32_t cy = cy0; cy < cy1; ++cy)
        for (uint32_t cx = cx0; cx < cx1; ++cx) {
            if (TrnGridGet(&t->runtime->grid, Coord2u{cx, cy})) {
                TerrainEnsureChunk(t, cx, cy, 3);
                // Looked up again after TerrainEnsureChunk instead of relying on the earlier
                // lookup; if there is no chunk now, the full-resolution tiles below stand in.
                if (const TrnChunk* c = TrnGridGet(&t->runtime->grid, Coord2u{cx, cy})) {
                    TrnShapeChunk(t, c, s);
                    continue;
                }
            }
            for (uint32_t j = 32 * cy; j < 32 * cy + 32; ++j)
                for (uint32_t i = 32 * cx; i < 32 * cx + 32; ++i)
                    TrnShapeTile(t, s, i, j);
        }
}

// The caller's array is held only for the query.
void TrnShapeCollect(MapTerrain* t, const TrnShape& s, Rect2f bounds, CArray<Coord3f>* vertices) {
    s_trnShape.vertices = vertices;
    // An early return for a shape off the map also comes back here, so the pointer is cleared on
    // that path too.
    TrnShapeCollectChunks(t, s, bounds);
    s_trnShape.vertices = nullptr;
}

void TrnShapeRequire(const MapTerrain* t) {
    ASSERTMSG(t, "terrainPtr");
    ASSERTMSG(t->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
}

// The sum of the four edge cross products around an inner sample; z is -4 x 9216.
void TrnShapeSampleNormal(const MapTerrain* t, uint32_t x, uint32_t y, float out[3]) {
    // Reads all four neighbours, so x and y must lie from 1 to dims - 1; TerrainQueryNormal clamps
    // its ranges to that.
    const float c = t->Height(x, y);
    const float r = t->Height(x + 1, y) - c, l = t->Height(x - 1, y) - c;
    const float u = t->Height(x, y - 1) - c, d = t->Height(x, y + 1) - c;
    // U x R + R x D + D x L + L x U with R = (96, 0, r), U = (0, 96, u), L, D opposite.
    out[0] = 2 * XY_DIST * (r - l);
    // Row y - 1 lies towards +y, so this is the rise towards +y, just as r - l is the rise towards
    // +x. Up is -z, hence a normal that leans towards the rising height value.
    out[1] = 2 * XY_DIST * (u - d);
    out[2] = -4 * XY_DIST * XY_DIST;
}

void TrnShapeNormalize(float n[3]) {
    const float len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // A zero vector stays zero instead of being divided by its length.
    const float inv = len2 > 0 ? MathRecipSqrt(len2) : 0;
    n[0] *= inv;
    n[1] *= inv;
    n[2] *= inv;
}

} // namespace

// Accepts either winding by requiring that all edge products share one sign. A product within
// slack neither sets the sign nor rejects; slack is thus in units of the cross product, not a
// distance. With slack 0 a point exactly on an edge is inside.
bool TrnPointInTriangle(const Coord2f v[3], Coord2f p, float slack) {
    float sign = 0;
    for (int i = 0; i < 3; ++i) {
        const Coord2f& a = v[i];
        const Coord2f& b = v[(i + 1) % 3];
        const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (std::fabs(cross) <= slack)
            continue;
        if (sign == 0)
            sign = cross;
        else if ((cross > 0) != (sign > 0))
            return false;
    }
    return true;
}

void TerrainQueryCircleTriangles(MapTerrain* terrain, TerrainCircle circle,
                                 CArray<Coord3f>* triangles) {
    TrnShapeRequire(terrain);
    triangles->Clear();
    // The array is already empty here, so a radius that is zero, negative or not a number yields
    // no triangles.
    if (circle.radius > 0) {
        const TrnShape s{false, circle.x, circle.y, circle.radius, {}, 0};
        TrnShapeCollect(terrain, s,
                        Rect2f{circle.x - circle.radius, circle.y - circle.radius,
                               circle.x + circle.radius, circle.y + circle.radius},
                        triangles);
    }
}

void TerrainQueryQuadTriangles(MapTerrain* terrain, const Coord2f quad[4],
                               CArray<Coord3f>* triangles) {
    TrnShapeRequire(terrain);
    TrnShape s{true, 0, 0, 0, {quad[0], quad[1], quad[2], quad[3]}, 0};
    float area = 0;
    Rect2f bounds{quad[0].x, quad[0].y, quad[0].x, quad[0].y};
    for (int i = 0; i < 4; ++i) {
        const Coord2f& p = quad[i];
        const Coord2f& n = quad[(i + 1) % 4];
        // Sums to twice the signed area, whose sign is the winding: a square of side 10 gives 200
        // in one order and -200 in the other.
        area += p.x * n.y - n.x * p.y;
        bounds = Rect2f{std::fmin(bounds.x0, p.x), std::fmin(bounds.y0, p.y),
                        std::fmax(bounds.x1, p.x), std::fmax(bounds.y1, p.y)};
    }
    triangles->Clear();
    s.orientation = area < 0 ? -1.0f : 1.0f;
    // Without area there is no inner side to test against. NaN differs from 0, so it needs the
    // second comparison.
    if (area != 0 && area == area)
        TrnShapeCollect(terrain, s, bounds, triangles);
}

void TerrainPointNormal(const MapTerrain* terrain, float x, float y, float normal[3]) {
    ASSERTMSG(terrain, "terrainPtr");
    const float fx = (x - terrain->rect.x0) / XY_DIST, fy = (terrain->rect.y1 - y) / XY_DIST;
    auto tile = [](float f, uint32_t dims) {
        // Positions beyond the map use the nearest border tile, and NaN fails both comparisons and
        // gives tile 0. The far edge itself, f = 32 with 32 tiles, falls to tile 31.
        return f >= 0 && f < float(dims) ? uint32_t(f) : f >= float(dims) ? dims - 1 : 0;
    };
    const uint32_t i = tile(fx, terrain->dims.x), j = tile(fy, terrain->dims.y);
    const float u = fx - float(i), v = fy - float(j);
    const float h00 = terrain->Height(i, j), h10 = terrain->Height(i + 1, j);
    const float h01 = terrain->Height(i, j + 1), h11 = terrain->Height(i + 1, j + 1);
    // Offsets (u, v) within the tile up to the p10 to p01 diagonal belong to the triangle at p00,
    // the rest to the one at p11: (0.25, 0.5) sums to 0.75 and takes the first.
    if (u + v <= 1) {
        // Legs p10 - p00 = (96, 0, a) and p01 - p00 = (0, -96, b).
        normal[0] = XY_DIST * (h10 - h00);
        normal[1] = -XY_DIST * (h01 - h00);
    } else {
        // Legs p01 - p11 = (-96, 0, a) and p10 - p11 = (0, 96, b).
        normal[0] = -XY_DIST * (h01 - h11);
        normal[1] = XY_DIST * (h10 - h11);
    }
    normal[2] = -XY_DIST * XY_DIST;
    TrnShapeNormalize(normal);
}

void TerrainQueryNormal(const MapTerrain* terrain, TerrainCircle circle, float normal[3]) {
    TrnShapeRequire(terrain);
    ASSERTMSG(circle.radius >= 0, "circle.radius >= 0");
    // A disc smaller than the sample spacing may hold no sample at all, so the triangle under its
    // centre answers.
    if (circle.radius < XY_DIST) {
        TerrainPointNormal(terrain, circle.x, circle.y, normal);
        return;
    }
    const float r = circle.radius, r2 = r * r;
    // Limits a range of samples to 1 to dims - 1, which have neighbours on every side. At x = 3000
    // with radius 500 on a map starting at 0, 26.04 rounds up to 27 and 36.46 down to 36. A disc
    // off the map ends with a > b, and the signed type lets b be -1.
    auto clampRange = [](double lo, double hi, uint32_t dims, int64_t* a, int64_t* b) {
        // A centre that is not a number gives an empty range (no float-to-int of NaN).
        if (lo != lo || hi != hi) {
            *a = 1;
            *b = 0;
            return;
        }
        *a = lo < 1 ? 1 : lo > dims ? dims : int64_t(lo);
        *b = hi > double(dims) - 1 ? int64_t(dims) - 1 : hi < 0 ? -1 : int64_t(hi);
    };
    int64_t x0, x1, y0, y1;
    clampRange(std::ceil((double(circle.x) - r - terrain->rect.x0) / XY_DIST),
               std::floor((double(circle.x) + r - terrain->rect.x0) / XY_DIST), terrain->dims.x,
               &x0, &x1);
    clampRange(std::ceil((double(terrain->rect.y1) - circle.y - r) / XY_DIST),
               std::floor((double(terrain->rect.y1) - circle.y + r) / XY_DIST), terrain->dims.y,
               &y0, &y1);
    float sum[3] = {0, 0, 0};
    bool any = false;
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x) {
            const float dx = terrain->rect.x0 + XY_DIST * float(x) - circle.x;
            const float dy = terrain->rect.y1 - XY_DIST * float(y) - circle.y;
            // The weight falls from 1 at the centre to 0 on the rim; a sample at half the radius
            // counts 0.75. Samples in the corners of the square range come out negative and are
            // skipped.
            const float w = 1 - (dx * dx + dy * dy) / r2;
            if (!(w >= 0))
                continue;
            float n[3];
            TrnShapeSampleNormal(terrain, uint32_t(x), uint32_t(y), n);
            for (int k = 0; k < 3; ++k)
                sum[k] += w * n[k];
            any = true;
        }
    // Reached when no inner sample lies in the disc, as with a centre off the map or one that is
    // not a number.
    if (!any) {
        TerrainPointNormal(terrain, circle.x, circle.y, normal);
        return;
    }
    // The sum is not divided by the total weight, since normalizing removes any common scale.
    TrnShapeNormalize(sum);
    normal[0] = sum[0];
    normal[1] = sum[1];
    normal[2] = sum[2];
}
