// Rays and segments against the full-resolution ground (two triangles per tile), visiting only
// the chunks and tiles under the segment; and the polyline of the drawn surface between two
// points.
#include "base/rtl/err.h"
#include "base/rtl/math.h"
#include "engine/map/terrain/trn_local.h"
#include "engine/services/gridtraverse.h"

#include <cmath>

namespace {

constexpr float TRN_RAY_MAX_LENGTH = 40000.0f;

// Hits are measured as fractions of the way from a to b, not as distances. Crossings below tMin
// are ignored, and u serves only the facing test.
struct TrnRaySegment {
    Coord3f a, b, u; // ends and unit direction
    float tMin;
};

// The plane {n, d} (n . p + d = 0) against the segment; the parameter of the crossing.
bool TrnRayPlane(const TrnRaySegment& s, const float n[3], float d, float* t) {
    // A parallel segment gives about 0 here and goes on to the distance test.
    if (n[0] * s.u.x + n[1] * s.u.y + n[2] * s.u.z > 0)
        return false; // faces away
    const float e = n[0] * s.a.x + n[1] * s.a.y + n[2] * s.a.z + d;
    const float f = n[0] * s.b.x + n[1] * s.b.y + n[2] * s.b.z + d;
    if ((e > 0 && f > 0) || (e < 0 && f < 0))
        return false;
    // Signed distances e = 3 and f = -1 give 3 / 4 = 0.75. Equal values get this far only when
    // both are 0, the segment lying in the plane, where the division would give NaN.
    const float r = e == f ? 0.0f : e / (e - f);
    // Written as a negation so that a NaN parameter is rejected too.
    if (!(r >= s.tMin))
        return false;
    *t = r;
    return true;
}

// Tile (i, j): its first triangle lies above-left of the diagonal from its top-right to its
// bottom-left corner; both are tested and the nearer hit inside its triangle is kept.
bool TrnRayTile(const MapTerrain* t, const TrnRaySegment& s, uint32_t i, uint32_t j, float* out) {
    // Columns grow with x, but rows grow as y falls, so j counts down from the top edge y1.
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
        const float inv = 1.0f / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        n[0] *= inv;
        n[1] *= inv;
        n[2] *= inv;
        const float d = -(n[0] * corner.x + n[1] * corner.y + n[2] * corner.z);
        float r;
        if (!TrnRayPlane(s, n, d, &r))
            continue;
        const float px = s.a.x + (s.b.x - s.a.x) * r, py = s.a.y + (s.b.y - s.a.y) * r;
        const float fu = (px - X) / XY_DIST, fv = (Y - py) / XY_DIST;
        // The slack keeps rounding from losing a hit on the shared diagonal or a tile edge. With
        // fu = 0.25 and fv = 0.5 the sum 0.75 belongs to the first triangle alone; at a sum of 1
        // both accept.
        constexpr float slack = 1e-4f;
        if (fu < -slack || fv < -slack || fu > 1 + slack || fv > 1 + slack)
            continue;
        if (k == 0 ? fu + fv > 1 + slack : fu + fv < 1 - slack)
            continue;
        if (!hit || r < *out)
            *out = r;
        hit = true;
    }
    return hit;
}

// The box test uses the extent of the whole segment, so it may let a missed chunk through but does
// not drop a crossed one. The first tile hit ends the walk, which relies on the tiles being
// visited in order from a to b.
bool TrnRayChunk(const MapTerrain* t, const TrnRaySegment& s, uint32_t cx, uint32_t cy,
                 float* out) {
    const TerrainBox box = TerrainGetChunkBox(t, cx, cy);
    auto overlaps = [](float a, float b, float lo, float hi) {
        return std::fmax(a, b) >= lo && std::fmin(a, b) <= hi;
    };
    if (!overlaps(s.a.x, s.b.x, box.x0, box.x1) || !overlaps(s.a.y, s.b.y, box.y0, box.y1) ||
        !overlaps(s.a.z, s.b.z, box.zMin, box.zMax))
        return false;
    CGridTraverse tiles;
    tiles.Init(Rect2f{box.x0, box.y0, box.x1, box.y1}, Coord2u{32, 32});
    for (int more = tiles.StartRay(Coord2f{s.a.x, s.a.y}, Coord2f{s.b.x, s.b.y}); more;
         more = tiles.Step()) {
        if (tiles.m_cx >= 32 || tiles.m_cy >= 32)
            break;
        // Tile (5, 2) of chunk (3, 1) is map tile (101, 34).
        if (TrnRayTile(t, s, 32 * cx + tiles.m_cx, 32 * cy + tiles.m_cy, out))
            return true;
    }
    return false;
}

} // namespace

bool TerrainSegmentHit(const MapTerrain* t, const Coord3f& a, const Coord3f& b, float tMin,
                       float* out) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Rejects a zero length, which would divide by zero below, and lengths that are NaN or
    // infinite.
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
    // With this flag the plane z = 0 also stops the segment within the map rectangle. Up is
    // negative z, so only a descending segment hits it: from z = -50 to z = 150 the parameter is
    // 50 / 200 = 0.25.
    if (t->flags & 1) {
        const float n[3] = {0, 0, -1};
        float r;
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
        float r;
        // The nearer of ground and plane wins. The plane alone counts only after every visited
        // chunk has missed.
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

// On entry length is the reach, capped at the maximum; on a hit it becomes the distance in
// multiples of direction, so t = 0.25 of 40000 gives 10000. A miss leaves it unchanged.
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
