/*
 * Finds the highest ground under a circle and, at full resolution, its averaged normal. z grows
 * downwards, so the highest ground has the smallest z, and a search starts at infinity and shrinks
 * by fmin. TerrainQueryAltitude tests both triangles of the tiles in the circle's clipped
 * rectangle. TerrainQueryLodAltitude goes chunk by chunk through the active split trees and falls
 * back to those same tiles where no chunk is built. Both shift the ground so that the circle's
 * centre is the origin, which TriangleAltitude expects, and both give 0 and false when nothing is
 * hit.
 */
#include "base/rtl/err.h"
#include "base/rtl/math.h"
#include "map/terrain/trn_local.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

struct V3 {
    float x, y, z;
};

bool Inside(const V3& p, float r2) {
    return p.x * p.x + p.y * p.y < r2;
}

// Whether the origin (the circle's centre) lies inside the clockwise triangle.
bool CentreInside(const V3 v[3]) {
    for (int i = 0; i < 3; ++i) {
        const V3& p = v[i];
        const V3& q = v[(i + 1) % 3];
        const float dx = q.x - p.x, dy = q.y - p.y;
        // Positive means the origin lies to the left of the edge, which for clockwise corners is
        // outside. Zero, the origin on an edge, counts as inside.
        if (dy * p.x - dx * p.y > 0)
            return false;
    }
    return true;
}

bool PointInside(const V3 v[3], float x, float y) {
    const V3 shifted[3] = {
        {v[0].x - x, v[0].y - y, 0}, {v[1].x - x, v[1].y - y, 0}, {v[2].x - x, v[2].y - y, 0}};
    return CentreInside(shifted);
}

// The triangle (vertices relative to the circle's centre in x and y) against the circle.
bool TriangleAltitude(const V3 v[3], float r, uint32_t flags, float* altitude, V3* normalSum) {
    // flags & 1 asks for the height and flags & 2 for the normal; with 0 the call is a pure
    // contact test and writes neither. m gathers the smallest z met on the triangle's border
    // within the disc.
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
        if (Inside(p, r2) && Inside(q, r2)) {
            m = std::fmin(m, std::fmin(p.z, q.z));
            touched = true;
            continue;
        }
        // The rim crossings solve a t^2 + b t + c = 0 along the edge. From (-10, 0) to (10, 0)
        // with r = 6: a = 400, b = -400, c = 64, so s = 240 and t is 0.2 or 0.8, at x = -6 and x =
        // 6.
        const float a = d.x * d.x + d.y * d.y;
        const float b = 2 * (p.x * d.x + p.y * d.y);
        const float c = p.x * p.x + p.y * p.y - r2;
        if (a == 0)
            continue;
        const float disc = b * b - 4 * a * c;
        if (disc < 0)
            continue;
        const float s = std::sqrt(disc);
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
    // A triangle without area keeps its zero normal. The others are brought to unit length, so
    // that they weigh the same in normalSum whatever their size.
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
        // No corner inside and no edge crossed: the disc is either wholly within the triangle or
        // wholly off it, and its centre tells which.
        if (!CentreInside(v))
            return false;
    }
    // The border alone can miss the highest point, which on a tilted plane may lie on the rim in
    // the triangle's interior. A level or upright triangle takes its first corner's z, as the
    // slope below would divide by zero.
    if (flags & 1) {
        *altitude = std::fmin(*altitude, m);
        if ((n.x == 0 && n.y == 0) || n.z == 0) {
            *altitude = std::fmin(*altitude, v[0].z);
        } else {
            // z grows along (-n.x / n.z, -n.y / n.z); the lowest z of the circle lies opposite.
            const float gx = -n.x / n.z, gy = -n.y / n.z;
            const float g = std::sqrt(gx * gx + gy * gy);
            const float qx = -gx / g * r, qy = -gy / g * r;
            // An untouched border means that the whole disc lies in the triangle, and the rim
            // point with it. Otherwise the point may fall outside, where this plane is not the
            // ground, and must be tested.
            if (!touched || PointInside(v, qx, qy))
                *altitude = std::fmin(*altitude, v[0].z + gx * (qx - v[0].x) + gy * (qy - v[0].y));
        }
    }
    if (flags & 2)
        *normalSum = V3{normalSum->x + n.x, normalSum->y + n.y, normalSum->z + n.z};
    return true;
}

// The circle's tile rectangle [tx0, tx1) x [ty0, ty1) clipped to the terrain; false when the
// circle misses it.
bool TrnAltitudeTileRect(const MapTerrain* t, TerrainCircle circle, float r, int32_t rect[4]) {
    const float cx0 = std::fmax(circle.x - r, t->rect.x0),
                cx1 = std::fmin(circle.x + r, t->rect.x1);
    const float cy0 = std::fmax(circle.y - r, t->rect.y0),
                cy1 = std::fmin(circle.y + r, t->rect.y1);
    if (!(cx0 < cx1) || !(cy0 < cy1))
        return false;
    // Rounding outwards keeps partly covered tiles: an extent from 2.3 to 4.1 tiles becomes [2,
    // 5). Rows count down from the top edge, so the larger y gives the first row.
    int32_t tx0 = int32_t(std::floor((cx0 - t->rect.x0) / XY_DIST));
    int32_t ty0 = int32_t(std::floor((t->rect.y1 - cy1) / XY_DIST));
    int32_t tx1 = int32_t(std::ceil((cx1 - t->rect.x0) / XY_DIST));
    int32_t ty1 = int32_t(std::ceil((t->rect.y1 - cy0) / XY_DIST));
    // Division can round past the border, and TrnAltitudeTile reads samples i + 1 and j + 1, so
    // the rectangle is held to the tile grid.
    rect[0] = tx0 < 0 ? 0 : tx0;
    rect[1] = ty0 < 0 ? 0 : ty0;
    rect[2] = tx1 > int32_t(t->dims.x) ? int32_t(t->dims.x) : tx1;
    rect[3] = ty1 > int32_t(t->dims.y) ? int32_t(t->dims.y) : ty1;
    return true;
}

// The two full-resolution triangles of tile (i, j).
bool TrnAltitudeTile(const MapTerrain* t, TerrainCircle circle, float r, int32_t i, int32_t j,
                     uint32_t flags, float* alt, V3* sum) {
    const float X = t->rect.x0 + XY_DIST * float(i) - circle.x;
    const float Y = t->rect.y1 - XY_DIST * float(j) - circle.y;
    const V3 p00{X, Y, t->Height(uint32_t(i), uint32_t(j))};
    const V3 p10{X + XY_DIST, Y, t->Height(uint32_t(i + 1), uint32_t(j))};
    const V3 p01{X, Y - XY_DIST, t->Height(uint32_t(i), uint32_t(j + 1))};
    const V3 p11{X + XY_DIST, Y - XY_DIST, t->Height(uint32_t(i + 1), uint32_t(j + 1))};
    // The tile is cut from its upper-right to its lower-left corner, and both halves run
    // clockwise, as CentreInside needs.
    const V3 a[3] = {p00, p10, p01};
    const V3 b[3] = {p10, p11, p01};
    const bool first = TriangleAltitude(a, r, flags, alt, sum);
    const bool second = TriangleAltitude(b, r, flags, alt, sum);
    return first || second;
}

} // namespace

bool TerrainQueryAltitude(const MapTerrain* t, TerrainCircle circle, float* altitude,
                          float normal[3]) {
    ASSERTMSG(t, "terrain");
    ASSERTMSG(circle.radius >= 0, "circle.radius >= 0");
    // A radius under 1 is raised to 1, so a query at a point still has a disc to test.
    const float r = circle.radius > 1 ? circle.radius : 1;
    int32_t tiles[4];
    if (!TrnAltitudeTileRect(t, circle, r, tiles)) {
        if (altitude)
            *altitude = 0;
        if (normal)
            normal[0] = normal[1] = normal[2] = 0;
        return false;
    }
    const uint32_t flags = (altitude ? 1u : 0u) | (normal ? 2u : 0u);
    float alt = INF;
    V3 sum{0, 0, 0};
    bool hit = false;
    for (int32_t j = tiles[1]; j < tiles[3]; ++j)
        for (int32_t i = tiles[0]; i < tiles[2]; ++i)
            hit |= TrnAltitudeTile(t, circle, r, i, j, flags, &alt, &sum);
    if (normal) {
        if (hit) {
            const float len2 = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
            // The triangles' cross products face down (+z); the normal is the upward one,
            // as every other ground normal (and the clamp's (0, 0, -1) below): a view that
            // stands on it would otherwise be turned upside down into the ground.
            const float inv = len2 > 0 ? -MathRecipSqrt(len2) : 0;
            normal[0] = sum.x * inv;
            normal[1] = sum.y * inv;
            normal[2] = sum.z * inv;
        } else {
            normal[0] = normal[1] = normal[2] = 0;
        }
    }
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

namespace {

// A drawn triangle of a chunk, relative to the circle's centre.
void TrnAltitudeDrawn(const MapTerrain* t, const TrnChunk* c, TerrainCircle circle, uint32_t n,
                      V3 out[3]) {
    const TrnTables& tables = TrnGetTables();
    for (int k = 0; k < 3; ++k) {
        const uint16_t vertex = tables.triangle[n].vertex[k];
        const uint32_t col = tables.vertexX[vertex], row = tables.vertexY[vertex];
        // Columns and rows count within the chunk, Height within the terrain: in chunk (2, 1),
        // column 5, row 7 is sample (69, 39).
        out[k] =
            V3{c->x0 + XY_DIST * float(col) - circle.x, c->top - XY_DIST * float(row) - circle.y,
               t->Height(32 * c->coord.x + col, 32 * c->coord.y + row)};
    }
}

// One leaf box's triangle trees: split nodes are only tested for contact, drawn ones for height.
bool TrnAltitudeLeaf(const MapTerrain* t, const TrnChunk* c, TerrainCircle circle, float r,
                     uint32_t box, float* alt) {
    const TrnTables& tables = TrnGetTables();
    const TrnBoxTree* tree = &c->tree[c->active];
    bool hit = false;
    V3 unused{0, 0, 0};
    uint16_t stack[64];
    uint32_t top = 0;
    stack[top++] = tables.box[box].triangle[1];
    stack[top++] = tables.box[box].triangle[0];
    while (top) {
        const uint32_t n = stack[--top];
        V3 v[3];
        TrnAltitudeDrawn(t, c, circle, n, v);
        // Node n has its halves at 2n + 2 and 2n + 3. The range test comes first, so that a
        // triangle too fine to have halves is not asked for a split.
        if (2 * n + 3 < TRN_TRIANGLES && TrnTriangleIsSplit(tree, n)) {
            float ignored = INF;
            // The halves cover the same ground as their parent, so a parent clear of the circle
            // drops its whole subtree.
            if (TriangleAltitude(v, r, 0, &ignored, &unused) && top + 2 <= 64) {
                stack[top++] = uint16_t(2 * n + 3);
                stack[top++] = uint16_t(2 * n + 2);
            }
            continue;
        }
        hit |= TriangleAltitude(v, r, 1, alt, &unused);
    }
    return hit;
}

// The chunk's active split set against the circle: boxes wholly inside answer from their
// peak, boxes cut by the circle's edge from their drawn triangles.
bool TrnAltitudeChunk(const MapTerrain* t, const TrnChunk* c, TerrainCircle circle, float r,
                      float* alt) {
    const TrnTables& tables = TrnGetTables();
    const TrnBoxTree* tree = &c->tree[c->active];
    const float r2 = r * r;
    bool hit = false;
    uint16_t stack[64];
    uint32_t top = 0;
    stack[top++] = 0;
    while (top) {
        const uint32_t b = stack[--top];
        const TrnBoxInfo& box = tables.box[b];
        const float x0 = c->x0 + XY_DIST * float(box.x) - circle.x;
        const float y1 = c->top - XY_DIST * float(box.y) - circle.y;
        const float side = XY_DIST * float(box.side);
        const float xs[2] = {x0, x0 + side}, ys[2] = {y1 - side, y1};
        uint32_t inside = 0;
        for (float x : xs)
            for (float y : ys)
                inside += x * x + y * y < r2;
        // Four corners inside mean the whole box is, as a disc is convex, so its highest sample
        // answers without a walk of its triangles.
        if (inside == 4) {
            float peak;
            if (b < TRN_SPLIT_BOXES) {
                const uint16_t v = c->peak[b];
                peak = t->Height(32 * c->coord.x + tables.vertexX[v],
                                 32 * c->coord.y + tables.vertexY[v]);
            } else {
                const uint32_t sx = 32 * c->coord.x + box.x, sy = 32 * c->coord.y + box.y;
                peak = std::fmin(std::fmin(t->Height(sx, sy), t->Height(sx + 1, sy)),
                                 std::fmin(t->Height(sx, sy + 1), t->Height(sx + 1, sy + 1)));
            }
            *alt = std::fmin(*alt, peak);
            // Ground wholly under the circle is ground found.
            hit = true;
            continue;
        }
        // The box's nearest point to the centre is 0 clamped to its span: [3, 7] gives 3, [-2, 5]
        // gives 0, [-9, -4] gives -4.
        const float nx = std::fmax(xs[0], std::fmin(0.0f, xs[1]));
        const float ny = std::fmax(ys[0], std::fmin(0.0f, ys[1]));
        if (!inside && nx * nx + ny * ny > r2)
            continue;
        // Box b has its quarters at 4b + 1 to 4b + 4, pushed in reverse so that the first is
        // popped first.
        if (TrnBoxTreeIsSplit(tree, b) && top + 4 <= 64) {
            for (uint32_t k = 4; k > 0; --k)
                stack[top++] = uint16_t(4 * b + k);
            continue;
        }
        hit |= TrnAltitudeLeaf(t, c, circle, r, b, alt);
    }
    return hit;
}

} // namespace

// Answers for the ground as drawn, so it can differ from TerrainQueryAltitude where a chunk is
// split coarsely. Unlike there, altitude must not be null.
bool TerrainQueryLodAltitude(MapTerrain* t, TerrainCircle circle, float* altitude) {
    ASSERTMSG(t, "terrainPtr");
    ASSERTMSG(t->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    ASSERTMSG(circle.radius >= 0, "circle.radius >= 0");
    const float r = circle.radius > 1 ? circle.radius : 1;
    int32_t tiles[4];
    if (!TrnAltitudeTileRect(t, circle, r, tiles)) {
        *altitude = 0;
        return false;
    }
    float alt = INF;
    V3 unused{0, 0, 0};
    bool hit = false;
    // From tiles to chunks of 32, the end rounded up: tiles [30, 65) give chunks [0, 3).
    const int32_t chunks[4] = {tiles[0] >> 5, tiles[1] >> 5, (tiles[2] + 31) >> 5,
                               (tiles[3] + 31) >> 5};
    for (int32_t cy = chunks[1]; cy < chunks[3]; ++cy)
        for (int32_t cx = chunks[0]; cx < chunks[2]; ++cx) {
            const Coord2u at{uint32_t(cx), uint32_t(cy)};
            if (TrnGridGet(&t->runtime->grid, at)) {
                TerrainEnsureChunk(t, at.x, at.y, 3);
                // Looked up again, not kept from before TerrainEnsureChunk; a chunk that is still
                // not built falls through to its full-resolution tiles.
                const TrnChunk* c = TrnGridGet(&t->runtime->grid, at);
                if (c && c->IsBuilt()) {
                    hit |= TrnAltitudeChunk(t, c, circle, r, &alt);
                    continue;
                }
            }
            // No drawn chunk here: the full-resolution tiles of the chunk within the rectangle.
            for (int32_t j = std::max(tiles[1], 32 * cy); j < std::min(tiles[3], 32 * cy + 32); ++j)
                for (int32_t i = std::max(tiles[0], 32 * cx); i < std::min(tiles[2], 32 * cx + 32);
                     ++i)
                    hit |= TrnAltitudeTile(t, circle, r, i, j, 1, &alt, &unused);
        }
    // On a terrain with this flag, ground below level 0 answers as 0: an altitude of 12 becomes 0,
    // while -30 stays.
    if (hit && alt > 0 && (t->flags & 1))
        alt = 0;
    *altitude = hit ? alt : 0;
    return hit;
}
