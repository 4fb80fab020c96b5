/*
 * Loads a map's shorelines from a binary block and answers, cell by cell, which of them matter
 * near the camera. The loader fills a shore with point chains and their bounds. Each update then
 * moves the camera, which picks the window of cells around it, and advances the wave clock. Cell
 * queries combine the chains' bounds with a visibility mask centred on the stored camera, so the
 * position has to be updated before visibility is asked.
 */
#include "map/shore/shore.h"

#include "base/rtl/str.h"
#include "map/chunk/mschunk.h"
#include "map/mapdrawing.h"

#include <algorithm>
#include <cmath>

namespace {

// Fields are read in stored order, and a failure can leave the chain half filled, so the caller
// must drop it on false.
bool ShoreReadChain(MsReader* r, const std::vector<const char16_t*>& names, ShoreChain* chain) {
    uint32_t flags, count, texture;
    if (!r->U32(&flags) || !r->F32(&chain->height) || !r->F32(&chain->alpha) ||
        !r->F32(&chain->frequency) || !r->U32(&count))
        return false;
    chain->loop = (flags & 1) != 0;
    // Written as a negated range test so that a NaN alpha fails too.
    if (!(chain->alpha >= 0 && chain->alpha <= 1))
        return false;
    // Numbers that are not finite would make every position and wave phase meaningless.
    if (!std::isfinite(chain->height) || !std::isfinite(chain->frequency))
        return false;
    // Every chain has points; the count is checked against the bytes left before anything is
    // allocated for it.
    if (count == 0 || count > r->Left() / 8)
        return false;
    chain->points.resize(count);
    for (Coord2f& p : chain->points)
        if (!r->F32(&p.x) || !r->F32(&p.y) || !std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    if (!r->U32(&texture) || texture >= names.size())
        return false;
    chain->m_texture = names[texture];
    // Seeding from the first point is possible because an empty chain was refused above.
    Rect2f b{chain->points[0].x, chain->points[0].y, chain->points[0].x, chain->points[0].y};
    for (const Coord2f& p : chain->points) {
        b.x0 = std::min(b.x0, p.x), b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x), b.y1 = std::max(b.y1, p.y);
    }
    chain->bounds = b;
    return true;
}

// Cell numbers of any map rect stay in range: a rect far larger than a real map would
// otherwise overflow the conversion.
int32_t ShoreToInt(float v) {
    return int32_t(std::clamp(v, -1.0e9f, 1.0e9f));
}

// Floor, not truncation, puts points below the origin in negative cells: half a cell below gives
// -1, not 0.
int32_t ShoreCellOf(float v, float origin) {
    return ShoreToInt(std::floor((v - origin) / SHORE_CELL_SIZE));
}

} // namespace

MapShore* ShoreCreate(const float r[4]) {
    MapShore* shore = new MapShore;
    shore->mapRect = {r[0], r[1], r[2], r[3]};
    // Outside the map, so that the first update builds the window.
    shore->camera = {2 * r[0] - r[2], 2 * r[3] - r[1], 0};
    // Rounding keeps the last cell when the rect falls slightly short: a width of 3.99 cells
    // counts as 4.
    shore->mapCells = {ShoreToInt(std::round((r[2] - r[0]) / SHORE_CELL_SIZE)),
                       ShoreToInt(std::round((r[3] - r[1]) / SHORE_CELL_SIZE))};
    return shore;
}

// Returns null on malformed data, while zero bytes give a valid shore without chains. The caller
// releases the result with ShoreDestroy.
MapShore* ShoreLoad(const float mapRect[4], uint32_t bytes, const void* data,
                    const char16_t* deps) {
    if (bytes && !data)
        return nullptr;
    std::vector<const char16_t*> names;
    // The names lie back to back, each with its terminator, and an empty one ends the list. Chains
    // refer to them by position.
    for (const char16_t* n = deps; n && *n; n += StrLen(n) + 1)
        names.push_back(n);
    MapShore* shore = ShoreCreate(mapRect);
    if (!bytes)
        return shore;
    MsReader r{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes};
    uint32_t signature, version, count;
    bool ok = r.U32(&signature) && signature == SHORE_SIGNATURE && r.U32(&version) &&
              version == SHORE_VERSION && r.U32(&count);
    // A chain takes at least 24 bytes: the count cannot promise more chains than that.
    ok = ok && count <= r.Left() / 24;
    for (uint32_t i = 0; ok && i < count; ++i) {
        ShoreChain chain;
        ok = ShoreReadChain(&r, names, &chain);
        if (ok)
            shore->chains.push_back(std::move(chain));
    }
    uint8_t end;
    uint32_t length;
    // The block must close with a 255 byte and a length. The length only has to be present; its
    // value is not compared with anything.
    ok = ok && r.U8(&end) && end == 255 && r.U32(&length);
    if (!ok) {
        ShoreDestroy(shore);
        return nullptr;
    }
    return shore;
}

void ShoreDestroy(MapShore* shore) {
    if (!shore)
        return;
    MapDrawReleaseShore(shore->drawing);
    delete shore;
}

void ShoreUpdate(MapShore* shore, float seconds, float heightOffset, const Coord3f& camera) {
    ShoreUpdatePosition(shore, camera);
    shore->time += seconds;
    shore->heightOffset = heightOffset;
    // Light set through ShoreSetLight reaches the wave colour only here, so a change made after an
    // update shows from the next one.
    for (int i = 0; i < 3; ++i)
        shore->waveColor[i] = shore->color[i];
}

// Clamps the camera to the map and rebuilds the window only when its cell changes. A position that
// is not finite keeps the previous camera and window.
void ShoreUpdatePosition(MapShore* shore, const Coord3f& p) {
    const Rect2f& m = shore->mapRect;
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    const float x = std::clamp(p.x, m.x0, m.x1), y = std::clamp(p.y, m.y0, m.y1);
    if (x == shore->camera.x && y == shore->camera.y)
        return;
    const int32_t oldX = ShoreCellOf(shore->camera.x, m.x0),
                  oldY = ShoreCellOf(shore->camera.y, m.y0);
    shore->camera = {x, y, p.z};
    const int32_t cx = ShoreCellOf(x, m.x0), cy = ShoreCellOf(y, m.y0);
    if (cx == oldX && cy == oldY)
        return;
    const ShoreCellRect to{std::max(cx - SHORE_WINDOW_REACH, 0),
                           std::max(cy - SHORE_WINDOW_REACH, 0),
                           std::min(cx + SHORE_WINDOW_REACH, shore->mapCells.x),
                           std::min(cy + SHORE_WINDOW_REACH, shore->mapCells.y)};
    shore->window = to;
}

// Only the sun's vertical part scales the diffuse light. With both scales 1, diffuse 200 and
// ambient 100, a sun.z of 1 gives 300, stored as 255, and a sun.z of -1 gives -100, stored as 0.
void ShoreSetLight(MapShore* shore, const Coord3f& sun, const uint8_t diffuse[3],
                   float diffuseScale, const uint8_t ambient[3], float ambientScale) {
    shore->sunDirection = sun;
    for (int i = 0; i < 3; ++i) {
        const float d = float(diffuse[i]) * diffuseScale / 255.0f;
        const float a = float(ambient[i]) * ambientScale / 255.0f;
        // A sun below the horizon can darken past black: the byte stops at 0.
        const float v = std::floor((sun.z * d + a) * 255.0f);
        shore->color[i] = uint8_t(v >= 255.0f ? 255.0f : (v > 0 ? v : 0.0f));
    }
}

Rect2f ShoreCellWorldRect(const MapShore* shore, int32_t x, int32_t y) {
    const float x0 = shore->mapRect.x0 + SHORE_CELL_SIZE * float(x);
    const float y0 = shore->mapRect.y0 + SHORE_CELL_SIZE * float(y);
    return {x0, y0, x0 + SHORE_CELL_SIZE, y0 + SHORE_CELL_SIZE};
}

// Tests bounding boxes, so a chain spanning several cells is listed for each, even one that its
// points miss. The pointers lead into the shore's own vector and last only while that is
// unchanged.
void ShoreCellChains(MapShore* shore, int32_t x, int32_t y, std::vector<ShoreChain*>* chains) {
    chains->clear();
    const Rect2f rect = ShoreCellWorldRect(shore, x, y);
    for (ShoreChain& c : shore->chains)
        if (c.bounds.x0 < rect.x1 && c.bounds.x1 > rect.x0 && c.bounds.y0 < rect.y1 &&
            c.bounds.y1 > rect.y0)
            chains->push_back(&c);
}

bool ShoreCellVisible(const MapShore* shore, int32_t x, int32_t y, const uint32_t* visibleRows) {
    if (!visibleRows)
        return true;
    const Rect2f& m = shore->mapRect;
    // A chunk is 32 steps of 96 units, so camera x 3100 from the edge is step 32, chunk 1.
    const int32_t camX = ShoreToInt(std::floor((shore->camera.x - m.x0) / 96.0f)) >> 5;
    const int32_t camY = ShoreToInt(std::floor((m.y1 - shore->camera.y) / 96.0f)) >> 5;
    // Shore rows count up from the map's low edge, chunk rows down from its top.
    const Rect2f r = ShoreCellWorldRect(shore, x, y);
    // The cell's centre is used so that rounding at a border cannot pick the neighbour: on a map
    // four cells tall, cell 0 has its centre 3.5 cells from the top, giving row 3.
    const int32_t row = ShoreToInt(std::floor((m.y1 - (r.y0 + r.y1) / 2) / SHORE_CELL_SIZE));
    // The mask is 25 by 25 with the camera's chunk at 12, so a cell two columns lower is bit 10.
    // The 64-bit subtraction cannot overflow, and the range tests must come before the row is
    // indexed. Cells outside the mask count as hidden.
    const int64_t col = int64_t(x) - camX + 12, rowIn = int64_t(row) - camY + 12;
    return col >= 0 && col <= 24 && rowIn >= 0 && rowIn <= 24 && ((visibleRows[rowIn] >> col) & 1);
}
