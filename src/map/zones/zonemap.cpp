// The zone map: five levels of cell windows that follow the camera. Cells are populated when
// they enter a window and cleared when they leave it; the props of the cells the visibility
// grid marks make the visible sets that the render collects.
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "map/zones/zones.h"
#include "map/zones/zones_local.h"

#include <algorithm>
#include <cmath>

namespace {

// A cell word holds the prop count in its top 3 bits, the slot mask in the next 5 and the run
// index in these low 24. A word of 0 is an empty cell.
constexpr uint32_t ZM_RUN_BITS = 24;
constexpr float ZM_SPEED_SPREAD[4] = {1.0f, 1.01f, 0.99f, 1.005f};

// Converting a float outside the integer's range is undefined, so the result is held to a billion
// either way. NaN fails both comparisons and comes out as minus a billion.
int32_t ZmFloorCell(float v, float size) {
    const float c = std::floor(v / size);
    return c >= -1e9f && c <= 1e9f ? int32_t(c) : (c > 0 ? 1000000000 : -1000000000);
}

int32_t ZmRound(float v) {
    const float r = std::round(v);
    return r >= -1e9f && r <= 1e9f ? int32_t(r) : (r > 0 ? 1000000000 : -1000000000);
}

// Rects are x0, y0, x1, y1 with the far edges excluded, so equal edges already mean no cells.
bool ZmEmpty(const int32_t r[4]) {
    return r[0] >= r[2] || r[1] >= r[3];
}

// A cell's column and row in the level's ring; false outside the ring's span.
bool ZmRingPos(const ZoneLevel& lv, int32_t cx, int32_t cy, uint32_t* c, uint32_t* r) {
    // The ring lets a window move without copying cells: ring[] is the storage place of the cell
    // at origin[]. The differences are taken in 64 bits so that distant cells can't overflow.
    const int64_t dx = int64_t(cx) - lv.origin[0], dy = int64_t(cy) - lv.origin[1];
    if (dx < 0 || dy < 0 || dx >= int64_t(lv.width) || dy >= int64_t(lv.height))
        return false;
    *c = uint32_t(lv.ring[0] + dx);
    *r = uint32_t(lv.ring[1] + dy);
    // The ring start and the offset are both below the width, so one subtraction is enough. With
    // width 8, ring start 6 and offset 3, the sum 9 wraps to 1.
    if (*c >= lv.width)
        *c -= lv.width;
    if (*r >= lv.height)
        *r -= lv.height;
    return true;
}

uint32_t* ZmCellWord(ZoneLevel& lv, int32_t cx, int32_t cy) {
    uint32_t c, r;
    return ZmRingPos(lv, cx, cy, &c, &r) ? &lv.cells[c + lv.width * r] : nullptr;
}

// The cluster record of the level-0 block holding a cell.
ZoneCluster* ZmCluster(ZoneMap& m, int32_t cx, int32_t cy) {
    const ZoneLevel& lv = m.levels[0];
    uint32_t c, r;
    if (!ZmRingPos(lv, cx, cy, &c, &r))
        return nullptr;
    // Four by four storage cells share one record. In a ring 64 wide, column 9 and row 5 give 2 +
    // 16 * 1 = 18.
    const size_t index = c / 4 + (lv.width / 4) * (r / 4);
    return index < m.clusters.size() ? &m.clusters[index] : nullptr;
}

// Empties the cells of a rect and returns their runs to the pools. It finds cells through the
// current origin and ring, so it must run before a scroll shifts them. Cells outside the ring or
// already empty are skipped.
void ZmClearRect(MapZones* z, uint32_t level, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ZoneMap& m = z->map;
    ZoneLevel& lv = m.levels[level];
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            uint32_t* word = ZmCellWord(lv, x, y);
            if (!word || !*word)
                continue;
            const uint32_t k = *word >> 29;
            const uint32_t run = *word & ((1u << ZM_RUN_BITS) - 1);
            ZonePool& pool = m.pools[k];
            // Stamp 0 marks a prop as gone. ZonesStoreCell never hands out 0, so a stale prop can
            // be told from a stored one.
            for (uint32_t i = 0; i < k; ++i)
                pool.props[size_t(run) * k + i].stamp = 0;
            // The run goes back to the pool of its own count, so it can only be reused by a cell
            // with equally many props.
            pool.freeRuns.push_back(run);
            *word = 0;
            ++m.propChanges;
        }
    if (level == 0)
        for (int32_t y = y0; y < y1; y += 4)
            for (int32_t x = x0; x < x1; x += 4)
                if (ZoneCluster* c = ZmCluster(m, x, y))
                    ZonesReleaseCluster(c);
}

// The counterpart of ZmClearRect for cells that enter. The origin and ring must already describe
// the new window, because ZonesStoreCell asserts that its cell lies inside it. All cells of the
// rect are populated before its first cluster is built.
void ZmFillRect(MapZones* z, uint32_t level, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const ZoneCellProcs& procs = z->map.procs;
    if (procs.populate)
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                procs.populate(z, level, x, y, procs.user);
    if (level == 0 && procs.buildCluster)
        for (int32_t y = y0; y < y1; y += 4)
            for (int32_t x = x0; x < x1; x += 4)
                if (ZoneCluster* c = ZmCluster(z->map, x, y))
                    procs.buildCluster(z, uint32_t(c - z->map.clusters.data()), x, y, procs.user);
}

void ZmWrapRing(int32_t* ring, uint32_t size) {
    // The remainder takes the sign of the dividend, so a ring start of -3 with size 8 stays -3 and
    // needs 8 added to become 5.
    const int32_t n = int32_t(size);
    *ring %= n;
    if (*ring < 0)
        *ring += n;
}

// Moves a level's window to be centred on a cell, clipped to the level's bounds. Cells in both the
// old and new rect keep their props; the others are cleared or filled.
void ZmScroll(MapZones* z, uint32_t level, int32_t cx, int32_t cy) {
    ZoneLevel& lv = z->map.levels[level];
    const int32_t h = ZoneHalfSize(level, z->map.detail);
    int32_t n[4] = {std::max(cx - h, lv.bounds[0]), std::max(cy - h, lv.bounds[1]),
                    std::min(cx + h, lv.bounds[2]), std::min(cy + h, lv.bounds[3])};
    // Every empty window is stored as zeros, so that two empty ones compare equal and a camera far
    // outside the map causes no work.
    if (ZmEmpty(n))
        n[0] = n[1] = n[2] = n[3] = 0;
    int32_t* o = lv.active;
    if (std::equal(n, n + 4, o))
        return;
    const bool overlap = !ZmEmpty(o) && !ZmEmpty(n) &&
                         std::max(o[0], n[0]) < std::min(o[2], n[2]) &&
                         std::max(o[1], n[1]) < std::min(o[3], n[3]);
    if (overlap) {
        const int32_t ix0 = std::max(o[0], n[0]), ix1 = std::min(o[2], n[2]);
        // Leaving: the old columns beside the new rect, then the old rows above or below it.
        if (o[0] < n[0])
            ZmClearRect(z, level, o[0], o[1], n[0], o[3]);
        if (o[2] > n[2])
            ZmClearRect(z, level, n[2], o[1], o[2], o[3]);
        if (o[1] < n[1])
            ZmClearRect(z, level, ix0, o[1], ix1, n[1]);
        if (o[3] > n[3])
            ZmClearRect(z, level, ix0, n[3], ix1, o[3]);
        // Origin and ring move by the same amount, so a cell that stays keeps its storage place.
        // With width 8, origin 10 and ring 0, cell 13 sits at 3; after a move by 2, origin 12 and
        // ring 2 still give 3.
        lv.ring[0] += n[0] - o[0];
        lv.origin[0] += n[0] - o[0];
        lv.ring[1] += n[1] - o[1];
        lv.origin[1] += n[1] - o[1];
        ZmWrapRing(&lv.ring[0], lv.width);
        ZmWrapRing(&lv.ring[1], lv.height);
        // The entering columns take the full height of the new rect, and the rows below are
        // limited to the shared columns, so no corner cell is populated twice.
        if (n[0] < o[0])
            ZmFillRect(z, level, n[0], n[1], o[0], n[3]);
        if (n[2] > o[2])
            ZmFillRect(z, level, o[2], n[1], n[2], n[3]);
        if (n[1] < o[1])
            ZmFillRect(z, level, ix0, n[1], ix1, o[1]);
        if (n[3] > o[3])
            ZmFillRect(z, level, ix0, o[3], ix1, n[3]);
    } else {
        // Without shared cells nothing has to keep its place, so the whole window is emptied and
        // the ring starts again at 0.
        ZmClearRect(z, level, o[0], o[1], o[2], o[3]);
        lv.origin[0] = n[0];
        lv.origin[1] = n[1];
        lv.ring[0] = lv.ring[1] = 0;
        ZmFillRect(z, level, n[0], n[1], n[2], n[3]);
    }
    // o points at lv.active itself, so the old rect had to stay readable until the last clear and
    // fill were done.
    std::copy(n, n + 4, o);
}

// Whether bit (column, row) is set in a bitmap of `perRow` bits a row; false outside it.
bool ZmBit(const uint32_t* bits, uint32_t words, uint32_t perRow, int64_t column, int64_t row) {
    if (!bits || column < 0 || row < 0 || column >= perRow)
        return false;
    // Each row starts on a new word, so 400 bits take 13 words. Column 40 of row 2 is in word 2 *
    // 13 + 1 = 27, at bit 8.
    const uint64_t index = uint64_t(row) * ((perRow + 31) / 32) + uint64_t(column) / 32;
    return index < words && (bits[index] >> (column % 32) & 1);
}

// Adds the props of one level's window to the normal list, the reflection list or both, as the
// visibility bits say. Without bits every stored prop goes into both.
void ZmCollectProps(MapZones* z, uint32_t level, int32_t bx, int32_t by, const ZoneVisBits* vis) {
    ZoneMap& m = z->map;
    ZoneLevel& lv = m.levels[level];
    const uint32_t v = level - 1;
    // The bitmap covers 25 by 25 blocks of 32 base cells with the camera's block in the middle,
    // hence the 12 below. Level 1 has 16 cells to a block and so 400 bits a row; each coarser
    // level has half as many.
    const uint32_t perRow = 400u >> v;
    const int64_t span = int64_t(1) << (5 - level);
    for (int32_t cy = lv.active[3] - 1; cy >= lv.active[1]; --cy)
        for (int32_t cx = lv.active[0]; cx < lv.active[2]; ++cx) {
            const uint32_t* word = ZmCellWord(lv, cx, cy);
            if (!word || !*word)
                continue;
            bool normal = true, reflect = true;
            if (vis) {
                // The column is counted from the left edge of the bitmap. At level 1 with bx 20
                // and a left bound of 0, cell 130 gives 130 - 8 * 16 = 2.
                const int64_t col = int64_t(cx) - lv.bounds[0] - (int64_t(bx) - 12) * span;
                // Bitmap rows run from the top of the map downwards while cell rows run upwards,
                // so the row is counted from the upper bound.
                const int64_t row = int64_t(lv.bounds[3]) - 1 - cy - (int64_t(by) - 12) * span;
                normal = ZmBit(vis->normal[v], vis->wordCount[v], perRow, col, row);
                reflect = ZmBit(vis->reflect[v], vis->wordCount[v], perRow, col, row);
            }
            const uint32_t k = *word >> 29;
            const uint32_t run = *word & ((1u << ZM_RUN_BITS) - 1);
            for (uint32_t i = 0; i < k; ++i) {
                // The lists hold pointers into the pool, and storing a cell can grow the pool and
                // move its props. The lists must therefore be rebuilt after cells change.
                ZoneProp* p = &m.pools[k].props[size_t(run) * k + i];
                if (normal)
                    m.visibleProps[0].push_back(p);
                if (reflect)
                    m.visibleProps[1].push_back(p);
            }
        }
}

void ZmCollectClusters(MapZones* z, int32_t bx, int32_t by, const ZoneVisBits* vis) {
    ZoneMap& m = z->map;
    ZoneLevel& lv = m.levels[0];
    if (ZmEmpty(lv.active))
        return;
    // Rounding up keeps a partial block at the edge: 10 rows make 3 blocks.
    const int32_t blocksY = (lv.active[3] - lv.active[1] + 3) / 4;
    for (int32_t k = blocksY - 1; k >= 0; --k) {
        const int32_t y = lv.active[1] + 4 * k;
        for (int32_t x = lv.active[0]; x < lv.active[2]; x += 4) {
            ZoneCluster* c = ZmCluster(m, x, y);
            // A record with stamp 0 holds no built cluster.
            if (!c || !c->stamp)
                continue;
            bool normal = true, reflect = true;
            if (vis) {
                // A block of four base cells is as large as one level-2 cell, so clusters are
                // tested against the level-2 bitmap, with 200 bits a row and 8 blocks to each 32
                // cells.
                const int64_t col = ((int64_t(x) - lv.bounds[0]) >> 2) - 8 * (int64_t(bx) - 12);
                const int64_t row = ((int64_t(lv.bounds[3]) - y - 4) >> 2) - 8 * (int64_t(by) - 12);
                normal = ZmBit(vis->normal[1], vis->wordCount[1], 200, col, row);
                reflect = ZmBit(vis->reflect[1], vis->wordCount[1], 200, col, row);
            }
            const uint32_t index = uint32_t(c - m.clusters.data());
            if (normal)
                m.visibleClusters[0].push_back(index);
            if (reflect)
                m.visibleClusters[1].push_back(index);
        }
    }
}

void ZmRebuildVisible(MapZones* z, const ZoneVisBits* vis) {
    ZoneMap& m = z->map;
    const Coord3f view{m.lookAt.x - m.camera.x, m.lookAt.y - m.camera.y, m.lookAt.z - m.camera.z};
    m.viewDistance = std::sqrt(view.x * view.x + view.y * view.y + view.z * view.z);
    // When the camera and the point it looks at coincide, the direction becomes zero instead of
    // dividing by zero.
    const float inv = m.viewDistance > 0 ? 1.0f / m.viewDistance : 0.0f;
    m.viewDir = Coord3f{view.x * inv, view.y * inv, view.z * inv};
    const float* r = z->mapRect;
    // A camera outside the map uses the bits of the nearest block on its edge.
    const float x = std::clamp(m.camera.x, r[0], r[2]), y = std::clamp(m.camera.y, r[1], r[3]);
    // Base cells are 96 units and a block is 32 of them, so a camera 3200 units from the left edge
    // is in cell 33 and block 1.
    const int32_t bx = ZmFloorCell(x - r[0], 96.0f) >> 5;
    const int32_t by = ZmFloorCell(r[3] - y, 96.0f) >> 5;
    for (int i = 0; i < 2; ++i) {
        m.visibleProps[i].clear();
        m.visibleClusters[i].clear();
    }
    // Level 0 adds only clusters to the lists, so props start at level 1.
    for (uint32_t level = 1; level < ZONE_LEVEL_COUNT; ++level)
        ZmCollectProps(z, level, bx, by, vis);
    ZmCollectClusters(z, bx, by, vis);
    m.propsInvalid = false;
}

// Whether the 2-D segment from a along v meets the circle of radius r around c.
bool ZmSegmentMeetsCircle(float ax, float ay, float vx, float vy, float cx, float cy, float r) {
    const float fx = ax - cx, fy = ay - cy;
    const float r2 = r * r;
    const bool startIn = fx * fx + fy * fy <= r2;
    const float ex = fx + vx, ey = fy + vy;
    // A segment wholly inside never crosses the circle, so the roots below would miss it.
    if (startIn && ex * ex + ey * ey <= r2)
        return true;
    const float a = vx * vx + vy * vy;
    // A segment of no length that starts inside has already returned, so this one is a point
    // outside. Leaving here also avoids dividing by zero.
    if (a == 0)
        return false;
    const float b = 2 * (fx * vx + fy * vy);
    // The roots are the places along the segment where it crosses the circle, 0 at the start and 1
    // at the end. From (-2, 0) along (4, 0) with radius 1 around the origin they are 0.25 and
    // 0.75.
    const float disc = b * b - 4 * a * (fx * fx + fy * fy - r2);
    if (disc < 0)
        return false;
    const float root = std::sqrt(disc);
    const float t0 = (-b - root) / (2 * a), t1 = (-b + root) / (2 * a);
    return (t0 >= 0 && t0 <= 1) || (t1 >= 0 && t1 <= 1);
}

} // namespace

// Tells whether a prop stands between the camera and the point it looks at, judged on the ground
// plane with the radius of its layer. ZonesFadeProp takes such an answer as its hides argument.
bool ZonesPropMayHide(const MapZones* z, const ZoneProp* p) {
    const ZoneMap& m = z->map;
    const float dx = p->position.x - m.camera.x, dy = p->position.y - m.camera.y;
    const float fs = p->layer ? p->layer->fadeStart : 0.0f;
    // These props follow the distance fade or stay opaque in ZonesFadeProp, which tests both cases
    // before it looks at hides.
    if (dx * dx + dy * dy > fs * fs || p->mipLevel == 1)
        return false;
    const ZoneModelEntry* entry = p->layer && p->modelIndex < p->layer->modelCount
                                      ? &p->layer->models[p->modelIndex]
                                      : nullptr;
    // An entry exists only when the prop has a layer, so testing it first also guards the read of
    // the layer's radius.
    return !m.occlusionFadeOff && entry && !entry->fadeExempt && entry->top > 36.0f &&
           ZmSegmentMeetsCircle(m.camera.x, m.camera.y, m.lookAt.x - m.camera.x,
                                m.lookAt.y - m.camera.y, p->position.x, p->position.y,
                                p->layer->radius);
}

void ZonesFadeProp(MapZones* z, ZoneProp* p, float e, bool hides) {
    const ZoneMap& m = z->map;
    const float dx = p->position.x - m.camera.x, dy = p->position.y - m.camera.y;
    const float d2 = dx * dx + dy * dy;
    const float d = MathSqrt(d2);
    const float fs = p->layer ? p->layer->fadeStart : 0.0f;
    const float c = ZoneCutOff(p->mipLevel, m.detail);
    if (d2 > fs * fs) {
        // Opacity falls evenly from the fade start to the cut-off: with 100 and 200, a prop at
        // distance 150 gets 0.5.
        p->opacity = std::clamp((c - d) / (c - fs), 0.0f, 1.0f);
    } else if (p->mipLevel == 1) {
        p->opacity = 1.0f;
    } else if (hides) {
        // The hold has to run down to 0 before fading starts, so a prop that blocks the view only
        // briefly doesn't flicker. Opacity then drops by 2 per unit of e and stops at 0.2.
        if (p->occlusionHold != 0)
            p->occlusionHold = std::max(p->occlusionHold - e, 0.0f);
        else if (p->opacity > 0.2f)
            p->opacity = std::max(p->opacity - 2 * e, 0.2f);
    } else if (p->occlusionHold < 0.5f) {
        // Once the prop no longer hides the view, the hold must first climb back to 0.5 before
        // opacity may rise.
        p->occlusionHold = std::min(p->occlusionHold + e, 0.5f);
    } else if (p->opacity < 1.0f) {
        p->opacity += 4 * e;
        if (p->opacity >= 1.0f) {
            p->opacity = 1.0f;
            // A prop that has just become opaque again gets a longer hold, so its next fade waits
            // for 1.5 units of e.
            p->occlusionHold = 1.5f;
        }
    }
    ASSERTMSG(p->opacity <= 1.0f, "prop->opacity <= 1.0f");
    ASSERTMSG(p->opacity >= 0.0f, "prop->opacity >= 0.0f");
}

void ZonesClearRect(MapZones* z, uint32_t level, const int32_t r[4]) {
    ZmClearRect(z, level, r[0], r[1], r[2], r[3]);
}

void ZonesFillRectAt(MapZones* z, uint32_t level, const int32_t r[4]) {
    ZoneLevel& lv = z->map.levels[level];
    lv.origin[0] = r[0];
    lv.origin[1] = r[1];
    lv.ring[0] = lv.ring[1] = 0;
    ZmFillRect(z, level, r[0], r[1], r[2], r[3]);
}

void ZonesMapCreate(MapZones* z) {
    ZoneMap& m = z->map;
    m.hasLevels = true;
    m.detail = ZonesGetDetail();
    const float* r = z->mapRect;
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        ZoneLevel& lv = m.levels[level];
        const float cs = ZoneCellSize(level);
        lv.bounds[0] = ZmRound(r[0] / cs);
        lv.bounds[1] = ZmRound(r[1] / cs);
        lv.bounds[2] = ZmRound(r[2] / cs);
        lv.bounds[3] = ZmRound(r[3] / cs);
        // A window reaches half its size to either side of its centre cell, so the ring must hold
        // twice that many cells each way.
        lv.width = lv.height = 2 * uint32_t(ZoneHalfSize(level, m.detail));
        lv.cells.assign(size_t(lv.width) * lv.height, 0);
    }
    m.clusters.assign(size_t(m.levels[0].width / 4) * (m.levels[0].height / 4), ZoneCluster{});
    // Outside the map, so that the first update moves every window.
    m.camera = Coord3f{2 * r[0] - r[2], 2 * r[3] - r[1], 0};
    m.lookAt = Coord3f{0, 0, 0};
    m.propsInvalid = true;
    m.procs =
        ZoneCellProcs{.populate = ZonesPopulateCell, .buildCluster = ZonesBuildCluster, .user = 0};
}

// Populates every current window afresh without moving it. The prop lists become invalid because
// the runs they point into were released.
void ZonesMapPrepare(MapZones* z) {
    ++z->map.coverChanges;
    for (int32_t level = ZONE_LEVEL_COUNT - 1; level >= 0; --level) {
        ZoneLevel& lv = z->map.levels[level];
        ZmClearRect(z, uint32_t(level), lv.active[0], lv.active[1], lv.active[2], lv.active[3]);
        ZmFillRect(z, uint32_t(level), lv.active[0], lv.active[1], lv.active[2], lv.active[3]);
    }
    z->map.propsInvalid = true;
}

void ZonesMapDestroy(MapZones* z) {
    ZoneMap& m = z->map;
    if (m.hasLevels)
        for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level) {
            ZoneLevel& lv = m.levels[level];
            // The windows are emptied before the map is reset so that each built cluster passes
            // through ZonesReleaseCluster.
            ZmClearRect(z, level, lv.active[0], lv.active[1], lv.active[2], lv.active[3]);
        }
    m = ZoneMap{};
}

// Follows the camera: scrolls the levels whose centre cell changed, then rebuilds the visible
// lists if anything made them invalid. Before ZonesMapCreate it does nothing.
void ZonesUpdate(MapZones* z, const Coord3f& camera, const Coord3f& lookAt,
                 const ZoneVisBits* vis) {
    ASSERTMSG(z, "zones");
    ZoneMap& m = z->map;
    if (!m.hasLevels)
        return;
    const int32_t ncx = ZmFloorCell(camera.x, 96.0f), ncy = ZmFloorCell(camera.y, 96.0f);
    const int32_t ocx = ZmFloorCell(m.camera.x, 96.0f), ocy = ZmFloorCell(m.camera.y, 96.0f);
    if (camera.x == m.camera.x && camera.y == m.camera.y) {
        if (lookAt.x != m.lookAt.x || lookAt.y != m.lookAt.y || lookAt.z != m.lookAt.z) {
            m.lookAt = lookAt;
            m.propsInvalid = true;
        }
    } else {
        m.camera = camera;
        m.lookAt = lookAt;
        m.propsInvalid = true;
        if (ncx != ocx || ncy != ocy) {
            // Coarsest first. Level 0 moves in blocks of four cells, its block found by a
            // division that truncates toward zero.
            auto q = [](int32_t n) { return n / 4; };
            // For a short move a level scrolls only when its own cell changes. From cell 14 to 15
            // level 1 stays at 7 and nothing moves; from 15 to 16 every level does.
            if (std::abs(int64_t(ncx) - ocx) <= 32 && std::abs(int64_t(ncy) - ocy) <= 32) {
                for (uint32_t level = ZONE_LEVEL_COUNT - 1; level >= 1; --level)
                    if ((ocx >> level) != (ncx >> level) || (ocy >> level) != (ncy >> level))
                        ZmScroll(z, level, ncx >> level, ncy >> level);
                if (q(ocx) != q(ncx) || q(ocy) != q(ncy))
                    ZmScroll(z, 0, 4 * q(ncx), 4 * q(ncy));
            } else {
                // After a longer jump every level is scrolled without comparing cells.
                for (uint32_t level = ZONE_LEVEL_COUNT - 1; level >= 1; --level)
                    ZmScroll(z, level, ncx >> level, ncy >> level);
                ZmScroll(z, 0, ncx & ~3, ncy & ~3);
            }
        }
    }
    // This must follow the scrolling, which can move or release the props the lists point to.
    if (m.propsInvalid)
        ZmRebuildVisible(z, vis);
}

// Stores the props of one cell in the pool for their count and writes the cell's word. The cell
// must be empty on entry, because an old word is overwritten without returning its run.
void ZonesStoreCell(MapZones* z, uint32_t level, int32_t cx, int32_t cy, uint32_t count,
                    const ZoneProp* props, const bool slotTaken[ZONE_SLOTS_PER_CHUNK]) {
    // A count of 0 would select a pool without props and divide by zero below.
    ASSERTMSG(count, "propCount");
    ASSERTMSG(count <= ZONE_SLOTS_PER_CHUNK, "propCount <= SLOTS_PER_CHUNK");
    ASSERT(level < ZONE_LEVEL_COUNT);
    ZoneMap& m = z->map;
    uint32_t* word = ZmCellWord(m.levels[level], cx, cy);
    ASSERTMSG(word, "cell inside its level's window");
    ZonePool& pool = m.pools[count];
    uint32_t run;
    if (!pool.freeRuns.empty()) {
        run = pool.freeRuns.back();
        pool.freeRuns.pop_back();
    } else {
        // The new run follows the last one: a pool of count 3 holding 12 props gives run 4.
        run = uint32_t(pool.props.size() / count);
        ASSERT(run < (1u << ZM_RUN_BITS));
        pool.props.resize(pool.props.size() + count);
    }
    // Two props in slots 0 and 3 at run 5 make the mask 9 and the word 0x49000005.
    uint32_t mask = 0;
    for (uint32_t s = 0; s < ZONE_SLOTS_PER_CHUNK; ++s)
        if (slotTaken[s])
            mask |= 1u << s;
    *word = count << 29 | mask << 24 | run;
    // The address is taken after the pool may have grown, since growing can move its props.
    ZoneProp* stored = &pool.props[size_t(run) * count];
    std::copy(props, props + count, stored);
    // A new stamp per stored prop, never 0.
    for (uint32_t i = 0; i < count; ++i) {
        // When the counter wraps it skips 0, the mark ZmClearRect leaves on released props.
        if (++m.propBuilds == 0)
            ++m.propBuilds;
        stored[i].stamp = m.propBuilds;
    }
    ++m.propChanges;
}

// Unpacks what ZonesStoreCell wrote. An empty cell, a cell outside the window or a map without
// levels returns 0 with a null pointer and an empty mask. The pointer holds only until the pool
// grows.
uint32_t ZonesReadCell(MapZones* z, uint32_t level, int32_t cx, int32_t cy, ZoneProp** first,
                       uint32_t* slotMask) {
    ASSERT(level < ZONE_LEVEL_COUNT);
    ZoneMap& m = z->map;
    *first = nullptr;
    *slotMask = 0;
    const uint32_t* word = m.hasLevels ? ZmCellWord(m.levels[level], cx, cy) : nullptr;
    if (!word || !*word)
        return 0;
    const uint32_t k = *word >> 29;
    ASSERTMSG(k <= ZONE_SLOTS_PER_CHUNK, "*propCount <= SLOTS_PER_CHUNK");
    *first = &m.pools[k].props[size_t(*word & ((1u << ZM_RUN_BITS) - 1)) * k];
    *slotMask = *word >> 24 & 0x1F;
    return k;
}

// Turns one view's visible list into props with their animation steps. ZonesUpdate must have
// rebuilt the lists first.
void ZonesPrepareRender(MapZones* z, uint32_t view, float e, float windStrength,
                        uint32_t frameStamp, std::vector<ZonePropStep>* props) {
    ASSERTMSG(z, "zones");
    ASSERTMSG(props, "props");
    ASSERT(view < 2);
    ZoneMap& m = z->map;
    ASSERTMSG(!m.propsInvalid, "!m_propsInvalid");
    props->clear();
    uint32_t counter = frameStamp;
    for (ZoneProp* p : m.visibleProps[view]) {
        if (view == 0) {
            ASSERTMSG(p->mipLevel > 0, "prop->mipLevel > 0");
            const float dx = p->position.x - m.camera.x, dy = p->position.y - m.camera.y;
            const float c = ZoneCutOff(p->mipLevel, m.detail);
            // Only view 0 drops props beyond their cut-off. Written as a negated comparison, the
            // test also drops a prop whose distance is NaN.
            if (!(dx * dx + dy * dy < c * c))
                continue;
        }
        float step = 0;
        // A prop advances once per frame stamp, so one listed in both views gets a step of 0 the
        // second time.
        if (p->animStamp != int32_t(frameStamp)) {
            ++counter;
            // The counter gives successive props slightly different speeds, so they don't move in
            // step. With frame stamp 8 the first prop uses entry 1, which is 1.01.
            step = e * ZM_SPEED_SPREAD[counter & 3];
        }
        props->push_back(ZonePropStep{p, step});
        p->animStamp = int32_t(frameStamp);
    }
    ZonesAdvanceWind(z, e, windStrength);
}
