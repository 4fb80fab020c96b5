// Rays and segments against the full-resolution ground (two triangles per tile), visiting only
// the chunks and tiles under the segment; and the polyline of the drawn surface between two
// points.
#include "base/rtl/err.h"
#include "base/rtl/math.h"
#include "map/terrain/trn_local.h"
#include "spatial/gridtraverse.h"

#include <cmath>
#include <utility>

namespace {

// Caps the reach of TerrainQueryRay, so that even an infinite requested length gives a finite end
// point.
constexpr float TRN_RAY_MAX_LENGTH = 40000.0f;

// One segment as the plane and tile tests share it. tMin is a fraction of a -> b, not a distance;
// crossings before it are ignored, so the search goes on to later ground.
struct TrnRaySegment {
    Coord3f a, b, u; // ends and unit direction
    float tMin;
};

// The plane {n, d} (n . p + d = 0) against the segment; the parameter of the crossing.
bool TrnRayPlane(const TrnRaySegment& s, const float n[3], float d, float* t) {
    // One-sided test. The tile normals have negative z, so flat ground is hit by a segment heading
    // towards larger z and is passed through the other way.
    if (n[0] * s.u.x + n[1] * s.u.y + n[2] * s.u.z > 0)
        return false; // faces away
    // Signed distances of both ends from the plane. Strictly the same side means no crossing; an
    // end lying exactly on the plane still counts.
    const float e = n[0] * s.a.x + n[1] * s.a.y + n[2] * s.a.z + d;
    const float f = n[0] * s.b.x + n[1] * s.b.y + n[2] * s.b.z + d;
    if ((e > 0 && f > 0) || (e < 0 && f < 0))
        return false;
    // Past the tests above, e == f means both are 0: the segment lies in the plane and the
    // crossing is its start. Otherwise e = 3, f = -1 gives 3 / 4 = 0.75 of the way to b.
    const float r = e == f ? 0.0f : e / (e - f);
    // Written as a negated >= so that a NaN parameter is rejected too.
    if (!(r >= s.tMin))
        return false;
    *t = r;
    return true;
}

// Tile (i, j): its first triangle lies above-left of the diagonal from its top-right to its
// bottom-left corner; both are tested and the nearer hit inside its triangle is kept.
bool TrnRayTile(const MapTerrain* t, const TrnRaySegment& s, uint32_t i, uint32_t j, float* out) {
    // Rows count downwards from y1, so a larger j means a smaller y.
    const float X = t->rect.x0 + XY_DIST * float(i), Y = t->rect.y1 - XY_DIST * float(j);
    const float h00 = t->Height(i, j), h10 = t->Height(i + 1, j);
    const float h01 = t->Height(i, j + 1), h11 = t->Height(i + 1, j + 1);
    bool hit = false;
    for (int k = 0; k < 2; ++k) {
        // Upward normals from the legs at the right angle: (96a, -96b, -9216) at p00 and
        // (-96a, 96b, -9216) at p11.
        float n[3];
        Coord3f corner;
        if (k == 0) {
            n[0] = XY_DIST * (h10 - h00);
            n[1] = -XY_DIST * (h01 - h00);
            corner = Coord3f{X, Y, h00};
        } else {
            n[0] = -XY_DIST * (h01 - h11);
            n[1] = XY_DIST * (h10 - h11);
            corner = Coord3f{X + XY_DIST, Y - XY_DIST, h11};
        }
        n[2] = -XY_DIST * XY_DIST;
        // No division by zero here: n[2] is a nonzero constant even when the tile is flat.
        const float inv = 1.0f / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        n[0] *= inv;
        n[1] *= inv;
        n[2] *= inv;
        const float d = -(n[0] * corner.x + n[1] * corner.y + n[2] * corner.z);
        float r = 0;
        if (!TrnRayPlane(s, n, d, &r))
            continue;
        const float px = s.a.x + (s.b.x - s.a.x) * r, py = s.a.y + (s.b.y - s.a.y) * r;
        // Position in the tile as fractions from its top-left corner, fv growing as y falls. The
        // crossing is only known to be on the infinite plane until these are checked.
        const float fu = (px - X) / XY_DIST, fv = (Y - py) / XY_DIST;
        // Widens both triangles a little, so that rounding cannot drop a crossing on a shared edge
        // from both neighbours.
        constexpr float slack = 1e-4f;
        if (fu < -slack || fv < -slack || fu > 1 + slack || fv > 1 + slack)
            continue;
        // The diagonal is fu + fv = 1. A crossing at (0.25, 0.5) sums to 0.75 and belongs to the
        // first triangle; (0.75, 0.5) sums to 1.25 and belongs to the second.
        if (k == 0 ? fu + fv > 1 + slack : fu + fv < 1 - slack)
            continue;
        if (!hit || r < *out)
            *out = r;
        hit = true;
    }
    return hit;
}

// Rejects the chunk by its box first, then walks its 32 x 32 tiles in order from a. That order is
// what lets it return at the first tile with a hit without comparing later ones.
bool TrnRayChunk(const MapTerrain* t, const TrnRaySegment& s, uint32_t cx, uint32_t cy,
                 float* out) {
    const TerrainBox box = TerrainGetChunkBox(t, cx, cy);
    auto overlaps = [](float a, float b, float lo, float hi) {
        return std::fmax(a, b) >= lo && std::fmin(a, b) <= hi;
    };
    // Compares the segment's bounding box, not the line itself, so a chunk the line misses may
    // pass; the tile tests settle it. The z range spares the tile walk when the segment stays
    // clear of the chunk's heights.
    if (!overlaps(s.a.x, s.b.x, box.x0, box.x1) || !overlaps(s.a.y, s.b.y, box.y0, box.y1) ||
        !overlaps(s.a.z, s.b.z, box.zMin, box.zMax))
        return false;
    CGridTraverse tiles;
    tiles.Init(Rect2f{box.x0, box.y0, box.x1, box.y1}, Coord2u{32, 32});
    for (int more = tiles.StartRay(Coord2f{s.a.x, s.a.y}, Coord2f{s.b.x, s.b.y}); more;
         more = tiles.Step()) {
        // Leaving is final, as a straight line cannot re-enter a rectangle, hence break and not
        // continue.
        if (tiles.m_cx >= 32 || tiles.m_cy >= 32)
            break;
        if (TrnRayTile(t, s, 32 * cx + tiles.m_cx, 32 * cy + tiles.m_cy, out))
            return true;
    }
    return false;
}

} // namespace

// Writes the nearest hit to *out as a fraction of a -> b, and leaves *out untouched on a miss.
// Chunks are walked from a, so the first chunk with a hit ends the search.
bool TerrainSegmentHit(const MapTerrain* t, const Coord3f& a, const Coord3f& b, float tMin,
                       float* out) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The negated comparison catches NaN as well as zero length; either would spoil the unit
    // direction computed next.
    if (!(len > 0) || !std::isfinite(len))
        return false;
    const TrnRaySegment s{a, b, Coord3f{dx / len, dy / len, dz / len}, tMin};
    CGridTraverse chunks;
    chunks.Init(Rect2f{t->rect.x0, t->rect.y0, t->rect.x1, t->rect.y1},
                Coord2u{t->chunkDims.x, t->chunkDims.y});
    int more = chunks.StartRay(Coord2f{a.x, a.y}, Coord2f{b.x, b.y});
    if (!more)
        return false;
    float plane = 0;
    bool planeHit = false;
    // With this flag set, the plane z = 0 counts as ground too, within the terrain's rectangle.
    // Its hit is kept aside, because terrain may lie nearer along the segment.
    if (t->flags & 1) {
        const float n[3] = {0, 0, -1};
        float r = 0;
        if (TrnRayPlane(s, n, 0, &r)) {
            const float px = a.x + dx * r, py = a.y + dy * r;
            if (px >= t->rect.x0 && px < t->rect.x1 && py >= t->rect.y0 && py < t->rect.y1) {
                plane = r;
                planeHit = true;
            }
        }
    }
    for (; more; more = chunks.Step()) {
        if (chunks.m_cx >= t->chunkDims.x || chunks.m_cy >= t->chunkDims.y)
            break;
        float r = 0;
        if (TrnRayChunk(t, s, chunks.m_cx, chunks.m_cy, &r)) {
            *out = planeHit && plane < r ? plane : r;
            return true;
        }
    }
    if (planeHit)
        *out = plane;
    return planeHit;
}

bool TerrainQuerySegment(const MapTerrain* terrain, const Coord3f& a, const Coord3f& b, float* t) {
    ASSERTMSG(terrain, "terrain");
    return TerrainSegmentHit(terrain, a, b, 0, t);
}

// *length is the maximum reach on entry and the hit distance on success; a miss leaves it alone.
// It is measured in multiples of direction, so it is a world distance only for a unit vector. A
// request of 50000 is cut to 40000, and a hit at t = 0.25 then returns 10000.
bool TerrainQueryRay(const MapTerrain* terrain, const Coord3f& origin, const Coord3f& direction,
                     float* length) {
    ASSERTMSG(terrain, "terrain");
    const float len = *length < TRN_RAY_MAX_LENGTH ? *length : TRN_RAY_MAX_LENGTH;
    const Coord3f end{origin.x + direction.x * len, origin.y + direction.y * len,
                      origin.z + direction.z * len};
    float t;
    if (!TerrainSegmentHit(terrain, origin, end, 0, &t))
        return false;
    *length = t * len;
    return true;
}

namespace {

struct TrnLineTriangle {
    Coord2f v[3]; // chunk sample coordinates (x right, y down)
    float h[3];
};

bool TrnLineInside(const TrnLineTriangle& tri, Coord2f p, float slack) {
    return TrnPointInTriangle(tri.v, p, slack);
}

// Corners come from the shared tables in chunk samples, heights from the terrain's full grid at
// the chunk's offset. h[k] belongs to v[k].
TrnLineTriangle TrnLineMake(const MapTerrain* t, const TrnChunk* c, uint32_t n) {
    const TrnTables& tables = TrnGetTables();
    TrnLineTriangle tri;
    for (int k = 0; k < 3; ++k) {
        const uint16_t vertex = tables.triangle[n].vertex[k];
        const uint32_t col = tables.vertexX[vertex], row = tables.vertexY[vertex];
        tri.v[k] = Coord2f{float(col), float(row)};
        tri.h[k] = t->Height(32 * c->coord.x + col, 32 * c->coord.y + row);
    }
    return tri;
}

// The drawn triangle of a chunk under a point in its sample coordinates.
bool TrnLineLocate(const MapTerrain* t, const TrnChunk* c, Coord2f p, TrnLineTriangle* out) {
    // Descends twice: through the box tree to the unsplit box around p, then through that box's
    // triangles to an unsplit one. Splits are read from the chunk's active tree, so the result
    // follows the current level of detail.
    const TrnTables& tables = TrnGetTables();
    const TrnBoxTree* tree = &c->tree[c->active];
    uint32_t b = 0;
    for (bool descend = true; descend;) {
        descend = false;
        if (!TrnBoxTreeIsSplit(tree, b))
            break;
        for (uint32_t k = 1; k <= 4; ++k) {
            // Children of box b are 4b + 1 to 4b + 4, so box 2 leads to 9..12. Edges are inclusive
            // on both sides; for a point on a shared edge the first match wins.
            const TrnBoxInfo& child = tables.box[4 * b + k];
            if (p.x >= child.x && p.x <= child.x + child.side && p.y >= child.y &&
                p.y <= child.y + child.side) {
                b = 4 * b + k;
                descend = true;
                break;
            }
        }
    }
    for (uint16_t root : tables.box[b].triangle) {
        uint32_t n = root;
        if (!TrnLineInside(TrnLineMake(t, c, n), p, 1e-4f))
            continue;
        // Children of triangle n are 2n + 2 and 2n + 3, so 0 leads to 2 and 3. The bound is tested
        // first, so the split test is not asked about triangles whose children would lie past the
        // table.
        while (2 * n + 3 < TRN_TRIANGLES && TrnTriangleIsSplit(tree, n)) {
            const TrnLineTriangle first = TrnLineMake(t, c, 2 * n + 2);
            // The second child is taken without a test: p is already in the parent, and a point
            // lost to rounding still ends in some leaf.
            n = TrnLineInside(first, p, 1e-4f) ? 2 * n + 2 : 2 * n + 3;
        }
        *out = TrnLineMake(t, c, n);
        return true;
    }
    return false;
}

// Barycentric interpolation, which also extends the plane to points slightly outside. For corners
// (0,0), (4,0), (0,4) with heights 0, 8, 4, the point (1,2) has wb = 0.25 and wc = 0.5, giving 2 +
// 2 = 4.
float TrnLineHeight(const TrnLineTriangle& tri, Coord2f p) {
    const Coord2f& a = tri.v[0];
    const Coord2f& b = tri.v[1];
    const Coord2f& c = tri.v[2];
    const float det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (det == 0)
        return tri.h[0];
    const float wb = ((p.x - a.x) * (c.y - a.y) - (c.x - a.x) * (p.y - a.y)) / det;
    const float wc = ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y)) / det;
    return tri.h[0] + wb * (tri.h[1] - tri.h[0]) + wc * (tri.h[2] - tri.h[0]);
}

// How far along p -> p + d the point stays inside the triangle (at most 1).
float TrnLineExit(const TrnLineTriangle& tri, Coord2f p, Coord2f d) {
    // The sign tells the winding, which decides whether the edge normals below must be flipped to
    // point inwards.
    const float orient = (tri.v[1].x - tri.v[0].x) * (tri.v[2].y - tri.v[0].y) -
                         (tri.v[1].y - tri.v[0].y) * (tri.v[2].x - tri.v[0].x);
    float s = 1;
    for (int i = 0; i < 3; ++i) {
        const Coord2f& a = tri.v[i];
        const Coord2f& b = tri.v[(i + 1) % 3];
        // Inward normal of edge a -> b.
        Coord2f n{-(b.y - a.y), b.x - a.x};
        if (orient < 0)
            n = Coord2f{-n.x, -n.y};
        const float nd = n.x * d.x + n.y * d.y;
        // Moving along this edge or away from it, so the point cannot leave through it.
        if (nd >= 0)
            continue;
        const float f = n.x * (p.x - a.x) + n.y * (p.y - a.y);
        const float at = -f / nd;
        // Keeps the earliest exit, and 0 if p is already outside this edge. In the triangle (0,0),
        // (4,0), (0,4), from (1,1) with d = (4,0), the slanted edge has f = 8 and nd = -16, so s =
        // 0.5 and the exit is (3,1).
        s = at < s ? (at > 0 ? at : 0) : s;
    }
    return s;
}

// Appends the drawn surface along the part of a -> b (world) that crosses the chunk.
void TrnLineChunk(const MapTerrain* t, const TrnChunk* c, Coord3f a, Coord3f b,
                  CArray<Coord3f>* points) {
    auto local = [&](float x, float y) {
        return Coord2f{(x - c->x0) / XY_DIST, (c->top - y) / XY_DIST};
    };
    Coord2f p = local(a.x, a.y);
    const Coord2f e = local(b.x, b.y);
    // Clip to the chunk's square [0, 32] x [0, 32].
    float s0 = 0, s1 = 1;
    const Coord2f d{e.x - p.x, e.y - p.y};
    const float o[2] = {p.x, p.y}, v[2] = {d.x, d.y};
    for (int k = 0; k < 2; ++k) {
        // Parallel to this pair of sides: dividing would fail, so the line is either within them
        // for its whole length or misses the chunk.
        if (v[k] == 0) {
            if (o[k] < 0 || o[k] > 32)
                return;
            continue;
        }
        // Fractions at which the line meets the two sides. From -8 with a step of 64 they are
        // 0.125 and 0.625.
        float lo = (0 - o[k]) / v[k], hi = (32 - o[k]) / v[k];
        if (lo > hi)
            std::swap(lo, hi);
        s0 = lo > s0 ? lo : s0;
        s1 = hi < s1 ? hi : s1;
    }
    // Merely touching a corner gives s0 == s1 and adds nothing.
    if (!(s0 < s1))
        return;
    p = Coord2f{p.x + d.x * s0, p.y + d.y * s0};
    // Uses the saved start o, because p has just been moved to the entry point.
    const Coord2f end{o[0] + d.x * s1, o[1] + d.y * s1};
    auto world = [&](Coord2f q, float z) {
        return Coord3f{c->x0 + q.x * XY_DIST, c->top - q.y * XY_DIST, z};
    };
    // A chunk's line crosses a few hundred triangles at most.
    for (uint32_t loop = 0; loop < 1000; ++loop) {
        const Coord2f left{end.x - p.x, end.y - p.y};
        // Stops within about 3 world units of the end, so the last point can fall slightly short
        // of it.
        if ((left.x * left.x + left.y * left.y) * XY_DIST * XY_DIST < 10)
            break;
        TrnLineTriangle tri;
        const float len = std::sqrt(left.x * left.x + left.y * left.y);
        // p usually sits on an edge between two triangles; looking slightly ahead picks the one
        // being entered.
        const Coord2f probe{p.x + left.x / len * 1e-3f, p.y + left.y / len * 1e-3f};
        if (!TrnLineLocate(t, c, probe, &tri))
            break;
        const float s = TrnLineExit(tri, p, left);
        // Moves at least 1e-4 of a sample, so that an exit at or near p cannot stall the walk.
        const Coord2f x{p.x + left.x * (s > 1e-4f ? s : 1e-4f / len),
                        p.y + left.y * (s > 1e-4f ? s : 1e-4f / len)};
        points->Add(world(x, TrnLineHeight(tri, x)));
        if (s >= 1)
            break;
        p = x;
    }
}

} // namespace

bool TerrainQueryLine(MapTerrain* t, const Coord3f& a, const Coord3f& b,
                      CArray<Coord3f>* lineVertices) {
    ASSERTMSG(t, "terrainPtr");
    ASSERTMSG(t->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    ASSERTMSG(lineVertices, "lineVertices");
    CArray<Coord3f> points;
    CGridTraverse chunks;
    chunks.Init(Rect2f{t->rect.x0, t->rect.y0, t->rect.x1, t->rect.y1},
                Coord2u{t->chunkDims.x, t->chunkDims.y});
    int more = chunks.StartRay(Coord2f{a.x, a.y}, Coord2f{b.x, b.y});
    bool walked = more != 0;
    bool first = true;
    for (; more; more = chunks.Step()) {
        if (chunks.m_cx >= t->chunkDims.x || chunks.m_cy >= t->chunkDims.y)
            break;
        const Coord2u at{chunks.m_cx, chunks.m_cy};
        if (first) {
            // The walk's start: where the segment enters the terrain.
            const float dx = b.x - a.x, dy = b.y - a.y;
            float s = 0;
            // Finds the fraction at which the line has entered on both axes, hence the larger
            // value. With x0 = 0, a.x = -100 and b.x = 300 it is 0.25; a start inside keeps 0.
            if (a.x < t->rect.x0 && dx > 0)
                s = std::fmax(s, (t->rect.x0 - a.x) / dx);
            if (a.x > t->rect.x1 && dx < 0)
                s = std::fmax(s, (t->rect.x1 - a.x) / dx);
            if (a.y < t->rect.y0 && dy > 0)
                s = std::fmax(s, (t->rect.y0 - a.y) / dy);
            if (a.y > t->rect.y1 && dy < 0)
                s = std::fmax(s, (t->rect.y1 - a.y) / dy);
            const Coord3f start{a.x + dx * s, a.y + dy * s, 0};
            float z = 0;
            TrnLineTriangle tri;
            TrnChunk* c = TrnGridGet(&t->runtime->grid, at);
            if (c)
                TerrainEnsureChunk(t, at.x, at.y, 3);
            // Looked up again so that no chunk pointer is carried across TerrainEnsureChunk.
            c = TrnGridGet(&t->runtime->grid, at);
            // Same sample space as in TrnLineChunk: relative to this chunk, with y running down
            // from the rectangle's top.
            const Coord2f local{(start.x - t->rect.x0) / XY_DIST - 32.0f * float(at.x),
                                (t->rect.y1 - start.y) / XY_DIST - 32.0f * float(at.y)};
            if (c && TrnLineLocate(t, c, local, &tri))
                z = TrnLineHeight(tri, local);
            else
                TerrainQueryAltitude(t, TerrainCircle{start.x, start.y, 0}, &z, nullptr);
            points.Add(Coord3f{start.x, start.y, z});
            first = false;
        }
        // An absent chunk adds no points, so the polyline runs straight across it to the next
        // point found.
        if (!TrnGridGet(&t->runtime->grid, at))
            continue;
        TerrainEnsureChunk(t, at.x, at.y, 3);
        if (const TrnChunk* c = TrnGridGet(&t->runtime->grid, at))
            TrnLineChunk(t, c, a, b, &points);
    }
    lineVertices->Clear();
    // With nothing usable, the result is a -> b at z = 0. The return value still tells whether the
    // line reached the terrain, so true does not promise real heights.
    if (!walked || points.Count() < 2) {
        lineVertices->Add(Coord3f{a.x, a.y, 0});
        lineVertices->Add(Coord3f{b.x, b.y, 0});
        return walked;
    }
    const uint32_t n = points.Count();
    for (uint32_t i = 0; i < n; ++i) {
        // Drops a point that nearly equals its successor in the raw list; the last one is kept. A
        // close run collapses to its final point: x = 0, 0.08, 0.16, 50 at equal y and z leaves
        // 0.16 and 50.
        if (n > 2 && i + 1 < n) {
            const Coord3f& p = points[i];
            const Coord3f& q = points[i + 1];
            if (std::fabs(p.x - q.x) <= 0.1f && std::fabs(p.y - q.y) <= 0.1f &&
                std::fabs(p.z - q.z) <= 0.1f)
                continue;
        }
        lineVertices->Add(points[i]);
    }
    return true;
}
