/*
 * Converts world positions and rectangles into indices on the terrain's sample grid. Rows are
 * counted down from the terrain rectangle's y1, while columns are counted up from its x0, so y
 * distances are taken as y1 minus the position. Distances become indices through one helper that
 * limits and then rounds, and vertex rectangles are half-open, with the far index one past the
 * last vertex.
 */
#include "base/rtl/err.h"
#include "base/rtl/math.h"
#include "map/terrain/terrain.h"

#include <algorithm>
#include <cmath>

namespace {

// Coordinates outside the rounding helpers' range are limited first; the terrain is far
// smaller than that range.
int32_t Round(float v) {
    const float limit = float(0x1FFFFF);
    return MathRoundToInt(v < -limit ? -limit : v > limit ? limit : v);
}

} // namespace

// A grid of dims cells has dims + 1 vertices along each axis, and the far bound is exclusive.
void TerrainInitVertexRect(TerrainVertexRectOut* rect, const MapTerrain* t) {
    *rect = TerrainVertexRectOut{0, 0, int32_t(t->dims.x + 1), int32_t(t->dims.y + 1)};
}

void TerrainElementSize(float size[2], uint32_t element) {
    ASSERTMSG(element < 2, "No valid case for switch variable 'element'");
    size[0] = size[1] = element == 0 ? 3072.0f : 96.0f;
}

bool TerrainWorldToSample(const MapTerrain* t, float x, float y, int32_t sample[2]) {
    ASSERTMSG(sample, "coord");
    const float dx = x - t->rect.x0, dy = t->rect.y1 - y;
    // The accepted area reaches 48 units beyond the samples on each side, half of a 96-unit
    // element, so a point slightly outside the terrain can still be given a border sample.
    const float extentX = XY_DIST * float(32 * t->chunkDims.x) + 48;
    const float extentY = XY_DIST * float(32 * t->chunkDims.y) + 48;
    if (!(dx >= -48 && dx < extentX && dy >= -48 && dy < extentY))
        return false;
    sample[0] = Round(dx / XY_DIST);
    sample[1] = Round(dy / XY_DIST);
    return true;
}

bool TerrainVertexRect(const MapTerrain* t, const TerrainRect& w, uint32_t alignment,
                       TerrainVertexRectOut* rect, int32_t origin[2], int32_t size[2]) {
    ASSERTMSG(t, "terrain");
    ASSERTMSG(rect, "vertexRect");
    ASSERTMSG(w.x1 >= w.x0, "worldRect.x1 >= worldRect.x0");
    ASSERTMSG(w.y1 >= w.y0, "worldRect.y1 >= worldRect.y0");
    ASSERTMSG(alignment && !(alignment & (alignment - 1)), "MathBitCount(alignment) == 1");
    const float hx = (w.x1 - w.x0) / 2, hy = (w.y1 - w.y0) / 2;
    // Snapping the centre to the grid before taking the edges makes the size depend on the
    // rectangle's extent, not on where it lies between samples.
    const float cx = XY_DIST * float(Round((w.x0 + hx) / XY_DIST));
    const float cy = XY_DIST * float(Round((w.y0 + hy) / XY_DIST));
    if (size) {
        size[0] = Round((cx + hx) / XY_DIST) - Round((cx - hx) / XY_DIST) + 1;
        size[1] = Round((cy + hy) / XY_DIST) - Round((cy - hy) / XY_DIST) + 1;
    }
    const float x0 = std::fmax(cx - hx, t->rect.x0), x1 = std::fmin(cx + hx, t->rect.x1);
    const float y0 = std::fmax(cy - hy, t->rect.y0), y1 = std::fmin(cy + hy, t->rect.y1);
    if (x0 > x1 || y0 > y1) {
        *rect = TerrainVertexRectOut{0, 0, 0, 0};
    } else {
        *rect = TerrainVertexRectOut{
            Round((x0 - t->rect.x0) / XY_DIST), Round((t->rect.y1 - y1) / XY_DIST),
            Round((x1 - t->rect.x0) / XY_DIST) + 1, Round((t->rect.y1 - y0) / XY_DIST) + 1};
    }
    if (alignment > 1 && rect->x0 < rect->x1 && rect->y0 < rect->y1) {
        const int32_t a = int32_t(alignment);
        rect->x0 = rect->x0 / a * a;
        rect->y0 = rect->y0 / a * a;
        // Alignment rounds outwards, but the far edge stops at dims, not dims + 1: with alignment
        // 32, 5..40 becomes 0..64. The cap can empty a rectangle that held just the last vertex,
        // so the result is tested after this step.
        rect->x1 = std::min((rect->x1 + a - 1) / a * a, int32_t(t->dims.x));
        rect->y1 = std::min((rect->y1 + a - 1) / a * a, int32_t(t->dims.y));
    }
    if (origin) {
        // Origin and size describe the unclipped rectangle: the origin may be negative, and both
        // are filled in even when the function returns false.
        origin[0] = Round((cx - hx - t->rect.x0) / XY_DIST);
        origin[1] = Round((t->rect.y1 - (cy + hy)) / XY_DIST);
    }
    return rect->x0 < rect->x1 && rect->y0 < rect->y1;
}
