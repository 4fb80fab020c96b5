/*
 * Computes vertices, indices and texture values for the world map's quads, picture tiles, border
 * ring and footprints, writing them to buffers the caller supplies. The functions keep no state
 * and can be called in any order. The border parts depend on each other: the index table assumes
 * the vertex order of GmMapBorderVertices, whose texture coordinates address the ramp from
 * GmMapBorterTexel. Both footprint grid readers go through GridFits before touching a cell, and
 * the points they produce can be passed on to GmMapFootprintQuads.
 */
#include "ui/game/map/gmmapgeom.h"

#include <algorithm>
#include <cmath>

namespace gmmapgeom {

void Quad(GmMapVertex out[4], float left, float bottom, float right, float top, float u0, float v0,
          float u1, float v1) {
    // Top-left, bottom-left, top-right, bottom-right: indices 0 1 2, 2 1 3.
    out[0] = {left, top, 0, u0, v0};
    out[1] = {left, bottom, 0, u0, v1};
    out[2] = {right, top, 0, u1, v0};
    out[3] = {right, bottom, 0, u1, v1};
}

// Clamps to [0, last]; NaN counts as 0.
uint32_t ClampCell(float value, uint32_t count) {
    if (!(value > 0))
        return 0;
    const float last = float(count - 1);
    // The comparison comes before the conversion, because converting a float too large for
    // uint32_t is undefined. A count of 10 turns 9.7 and 12 into 9; a count of 0 would wrap, so
    // callers check GridFits first.
    return value >= last ? count - 1 : uint32_t(std::floor(value));
}

bool GridFits(const GmMapFootprintGrid& grid) {
    // The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32 and pass.
    return grid.cells && grid.width && grid.height &&
           uint64_t(grid.width) * grid.height <= grid.cellCount;
}

} // namespace gmmapgeom

// Sixteen triangles: the first eight are the four fading strips along the inner edges, the last
// eight the solid bands between the inner and outer rectangles. The strips run the full length of
// each side, so they overlap in the corners.
const uint16_t g_gmMapBorderIndices[GM_MAP_BORDER_INDICES] = {
    0,  1, 3, 0,  3, 2,  4,  5,  7, 4, 7,  6, 0,  5,  9, 0,  9, 8, 10, 11, 7,  10, 7, 2,
    12, 0, 2, 12, 2, 14, 13, 15, 5, 5, 15, 7, 12, 13, 5, 12, 5, 0, 14, 2,  15, 2,  7, 15,
};

// The texture's v is 0 along y1, and each pair of vertices starts at y0, the reverse of Quad's
// order.
void GmMapQuadVertices(const Rect2f& r, const Coord2f& uv, GmMapVertex out[4]) {
    out[0] = {r.x0, r.y0, 0, 0, uv.y};
    out[1] = {r.x0, r.y1, 0, 0, 0};
    out[2] = {r.x1, r.y0, 0, uv.x, uv.y};
    out[3] = {r.x1, r.y1, 0, uv.x, 0};
}

bool GmMapTileVertices(const Rect2f& rect, Coord2u grid, Coord2u texels, uint32_t inset,
                       Coord2u tile, GmMapVertex out[4]) {
    const uint64_t across = uint64_t(grid.x) * texels.x;
    // An inset larger than a tile side would wrap the unsigned subtractions below.
    if (!across || !texels.y || inset > std::min(texels.x, texels.y))
        return false;
    // One scale, taken from the width, serves both axes, so texels stay square and the rectangle's
    // height has no effect. A width of 1024 over 4 tiles of 256 texels gives 1 unit per texel, and
    // inset 1 then places the tiles 255 units apart.
    const float unit = (rect.x1 - rect.x0) / float(across);
    const float stepX = float(texels.x - inset) * unit;
    const float stepY = float(texels.y - inset) * unit;
    const float left = rect.x0 + float(tile.x) * stepX;
    const float top = rect.y1 - float(tile.y) * stepY;
    // Half a texel in, so that filtering never reads past the tile's own edge.
    const float cu = 0.5f / float(texels.x), cv = 0.5f / float(texels.y);
    gmmapgeom::Quad(out, left, top - stepY, left + stepX, top, cu, cv, 1 - cu, 1 - cv);
    return true;
}

void GmMapBorderVertices(const Rect2f& in, float w, const Rect2f& out,
                         GmMapVertex v[GM_MAP_BORDER_VERTICES]) {
    // The centres of the first and last of 32 texels, which hold 255 and 0, so d is opaque and e
    // is clear.
    const float d = 0.5f / 32, e = 31.5f / 32;
    const float pos[GM_MAP_BORDER_VERTICES][3] = {
        {in.x0, in.y1, d},     {in.x0 + w, in.y1, e}, {in.x0, in.y0, d},     {in.x0 + w, in.y0, e},
        {in.x1 - w, in.y1, e}, {in.x1, in.y1, d},     {in.x1 - w, in.y0, e}, {in.x1, in.y0, d},
        {in.x0, in.y1 - w, e}, {in.x1, in.y1 - w, e}, {in.x0, in.y0 + w, e}, {in.x1, in.y0 + w, e},
        {out.x0, out.y1, d},   {out.x1, out.y1, d},   {out.x0, out.y0, d},   {out.x1, out.y0, d},
    };
    for (uint32_t i = 0; i < GM_MAP_BORDER_VERTICES; ++i)
        v[i] = {pos[i][0], pos[i][1], 0, pos[i][2], pos[i][2]};
}

uint8_t GmMapBorderTexel(uint32_t row) {
    row = std::min(row, GM_MAP_BORDER_TEXELS - 1);
    // Integer division rounds the subtracted part down: row 1 gives 255 - 8 = 247, and row 31
    // gives exactly 0.
    return uint8_t(255 - row * 255 / (GM_MAP_BORDER_TEXELS - 1));
}

float GmMapBorderWidth(const Rect2f& a, const Rect2f& b) {
    // The strict comparison means rectangles that merely share an edge do not overlap.
    const bool across = std::max(a.x0, b.x0) < std::min(a.x1, b.x1);
    const bool down = std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
    return across && down ? 85.0f : 16.0f;
}

Rect2f GmMapBorderInner(const Rect2f& b, uint32_t parchmentCX, uint32_t parchmentCY) {
    const uint32_t tiles = std::max(parchmentCX, parchmentCY);
    // Zero tiles are treated like one, as 0 - 1 would wrap; 3 tiles give an inset of 8.
    const float inset = 4.0f * float(tiles ? tiles - 1 : 0);
    return {b.x0 + inset, b.y0 + inset, b.x1 - inset, b.y1 - inset};
}

bool GmMapFootprintCell(const GmMapFootprintGrid& grid, const Rect2u& r, const Coord2f& p,
                        Coord2u* cell) {
    if (!gmmapgeom::GridFits(grid))
        return false;
    // A map unit is 96 game units, so a cell spans 12 map units: a player 30 units right of x0 is
    // in column 2. Rows count from y1 downwards.
    const float scale = 96.0f / GM_MAP_FOOTPRINT_CELL;
    cell->x = gmmapgeom::ClampCell((p.x - float(r.x0)) * scale, grid.width);
    cell->y = gmmapgeom::ClampCell((float(r.y1) - p.y) * scale, grid.height);
    return true;
}

void GmMapFootprintPoints(const GmMapFootprintGrid& grid, const Rect2u& r,
                          std::vector<Coord2f>* points) {
    points->clear();
    if (!gmmapgeom::GridFits(grid))
        return;
    for (uint32_t i = 0; i < grid.height; ++i) {
        for (uint32_t j = 0; j < grid.width; ++j) {
            const uint16_t v = grid.cells[size_t(i) * grid.width + j];
            if (!v)
                continue;
            // Step 63 reaches the far edge of the cell, so the word 63 in the first cell gives the
            // point (x0 + 12, y1).
            const float across = float(v & 63) / 63.0f * GM_MAP_FOOTPRINT_CELL;
            const float down = float((v >> 6) & 63) / 63.0f * GM_MAP_FOOTPRINT_CELL;
            points->push_back({float(r.x0) + (float(j) * GM_MAP_FOOTPRINT_CELL + across) / 96.0f,
                               float(r.y1) - (float(i) * GM_MAP_FOOTPRINT_CELL + down) / 96.0f});
        }
    }
}

void GmMapFootprintQuads(const std::vector<Coord2f>& points, std::vector<GmMapVertex>* vertices,
                         std::vector<uint16_t>* indices) {
    vertices->clear();
    indices->clear();
    // 16-bit indices: the points past the last full quad that fits are left out.
    const size_t count = std::min(points.size(), size_t(0x10000 / 4));
    for (size_t k = 0; k < count; ++k) {
        const Coord2f& p = points[k];
        vertices->push_back({p.x - 4, -p.y - 4, 0, 0, 0});
        vertices->push_back({p.x + 4, -p.y - 4, 0, 1, 0});
        vertices->push_back({p.x - 4, -p.y + 4, 0, 0, 1});
        vertices->push_back({p.x + 4, -p.y + 4, 0, 1, 1});
        // At most 16384 quads get here, so the highest index is 4 * 16383 + 3 = 65535, which still
        // fits.
        const uint16_t n = uint16_t(4 * k);
        for (uint16_t add : {0, 3, 2, 0, 1, 3})
            indices->push_back(uint16_t(n + add));
    }
}
