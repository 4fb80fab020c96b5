/*
 * Decides on a 400 x 400 block grid around the eye which ground and water can be seen: rays run
 * from the camera's block to the grid's border against a moving horizon, and the marked blocks are
 * cut by the view's rows and folded into coarser bit levels. Heights flow from the terrain through
 * a chunk cache into the grid, then into the raw bits, then into the levels that the getters hand
 * out. All of it sits in one static state whose cache is not keyed by map, so a new map needs
 * MapVisReset first. MapVisUpdate takes the view stored by MapVisSetView and redoes the stages
 * whose inputs changed; an infinite windowTop or rayStartZ marks the grid or the trace as stale.
 * The debug display draws from what the last update left.
 */
#include "map/mapvis.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "map/environment/env.h"
#include "map/mapdata.h"
#include "map/mapdrawing.h"
#include "map/mapvisdata.h"
#include "map/props/props.h"
#include "map/terrain/terrain.h"
#include "map/zones/zones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int32_t MV_WINDOW_STEPS = 800;
// The window is 800 / 32 = 25 chunks wide, so with 26 slots a side no two chunks of one window
// share a slot.
constexpr int32_t MV_CACHE_DIM = 26;
constexpr int32_t MV_GRID_STRIDE = 416;
constexpr int32_t MV_CELLS = 256;
constexpr int32_t MV_LAST = int32_t(MAP_CX) - 1;
// Finite on purpose: the ray and the debug lines tell such a block from the grid's outer ring,
// which holds minus infinity.
constexpr float MV_WALL = -3.4028235e38f; // a block outside the map: a wall of infinite height
constexpr float MV_INF = std::numeric_limits<float>::infinity();
constexpr float MV_STEP = 96.0f;
constexpr uint32_t MV_DEBUG_DIMS = MAP_VIS_DEBUG_DIMS;
constexpr int32_t MV_DEBUG_LINE_BLOCKS = 32;

// The 16 x 16 blocks of one map chunk, with the margin and the visibility data already worked in;
// a change to either is seen only once the entry is built again.
struct MvCacheEntry {
    MapVisCell cells[MV_CELLS];
    // The smallest z, so the highest point, among the tops of the cells.
    float top;
    bool valid;
    int32_t cx, cy;
};

// One level of a pyramid. Its words are sized once in MvTables and rewritten in place afterwards,
// so pointers handed out stay valid.
struct MvLevel {
    std::vector<uint32_t> words;
    uint32_t cols = 0, rows = 0, rowWords = 0;
};

struct MvState {
    bool tablesReady = false;
    // For each 16-bit value, the 8 bits that tell which of its bit pairs are not zero.
    uint8_t fold[65536];
    std::vector<MvCacheEntry> cache;
    // Window blocks, row by row at MV_GRID_STRIDE; the first 400 cells of a row are in use.
    std::vector<MapVisCell> grid;
    // What the trace marked, before the view cuts it, in 13 words per row.
    std::vector<uint32_t> raw[MAP_VIS_TYPES];
    MvLevel level[MAP_VIS_TYPES][MAP_VIS_LEVELS];
    MapVisWindow window{};
    bool haveOrigin = false;
    float waterZ = 0;
    float margin = MAP_VIS_DEFAULT_MARGIN;
    bool useVisData = true;
    // The trace's stop z of the current trace.
    float stopZ = 0;
    // The view handed for the next update.
    MapVisView view{};
    bool haveView = false;
    // What the levels were last built from: a still view over an unchanged trace builds the
    // same levels again, so that build is skipped.
    MapVisRowRange builtRows[MAP_CY] = {};
    int32_t builtFirstColumn = 0;
    bool levelsBuilt = false;
    // The debug display.
    uint32_t debugBuilds = 0;
    // Kept here for the map's drawing, and passed to MapDrawReleaseVisDebug when the display is
    // released.
    MapVisDebugDrawing* debugDrawing = nullptr;
    std::vector<uint16_t> debugTexels;
    CArray<MapVisLineVertex> debugVertices{1024};
    uint16_t darken[65536];
    bool darkenReady = false;
};
MvState s_mapVis;

// An update without the view of its rows: nothing is in view.
void MvNoView() {
    static bool s_warned;
    if (!s_warned) {
        s_warned = true;
        LogMissingService("Visibility: no view handed to the update, nothing is in view");
    }
}

// The public entry points that need the arrays call this first, so the work is done on the first
// call and later ones return at once.
void MvTables() {
    MvState& s = s_mapVis;
    if (s.tablesReady)
        return;
    // Bit k of the result is set when bit 2k or 2k + 1 of v is. For v = 0x0039 the pairs from the
    // low end are 01, 10, 11, so the result is 0x07.
    for (uint32_t v = 0; v < 65536; ++v) {
        uint8_t out = 0;
        for (uint32_t k = 0; k < 8; ++k)
            if (v >> (2 * k) & 3)
                out |= uint8_t(1u << k);
        s.fold[v] = out;
    }
    s.cache.assign(size_t(MV_CACHE_DIM) * MV_CACHE_DIM, MvCacheEntry{});
    s.grid.assign(size_t(MAP_CY) * MV_GRID_STRIDE, MapVisCell{MV_WALL, MV_WALL});
    for (uint32_t t = 0; t < MAP_VIS_TYPES; ++t) {
        s.raw[t].assign(size_t(MAP_CY) * MAP_CX_DWORDS, 0);
        for (uint32_t l = 0; l < MAP_VIS_LEVELS; ++l) {
            MvLevel& lv = s.level[t][l];
            lv.cols = MAP_CX >> l;
            lv.rows = MAP_CY >> l;
            // Each level must halve exactly, or blocks at the far edge would have no parent bit:
            // 400, 200, 100, 50, 25.
            ASSERTMSG(lv.cols << l == MAP_CX, "cols << level == MAP_CX");
            ASSERTMSG(lv.rows << l == MAP_CY, "rows << level == MAP_CY");
            lv.rowWords = (lv.cols + 31) / 32;
            lv.words.assign(size_t(lv.rows) * lv.rowWords, 0);
        }
    }
    s.tablesReady = true;
}

// The map's size in terrain steps: the terrain's grid, or for a map without one the grid a
// terrain of its rectangle would have. Always whole chunks.
void MvMapSteps(const MapData* map, int32_t* w, int32_t* h) {
    *w = *h = 0;
    if (map->terrain) {
        *w = int32_t(map->terrain->dims.x);
        *h = int32_t(map->terrain->dims.y);
        return;
    }
    // If TerrainCalcDims fails, both sizes stay 0 and the map counts as having no chunk.
    TerrainDims dims;
    TerrainRect rect;
    const TerrainRect r{map->params.x0, map->params.y0, map->params.x1, map->params.y1};
    if (TerrainCalcDims(r, &dims, &rect)) {
        *w = int32_t(dims.x);
        *h = int32_t(dims.y);
    }
}

// floor((v - origin) / 96) of a coordinate first clamped into [lo, hi], kept within 0..steps.
int32_t MvVertex(float v, float lo, float hi, float origin, bool down, int32_t steps) {
    // The comparison is negated so that a NaN coordinate also lands on lo. With lo = origin = 0
    // and v = 1000 the result is floor(10.4) = 10.
    double c = double(v);
    if (!(c >= lo))
        c = lo;
    if (c > hi)
        c = hi;
    // World y falls as the row grows, so the y axis measures down from the origin.
    const double d = std::floor((down ? double(origin) - c : c - double(origin)) / MV_STEP);
    if (!(d >= 0))
        return 0;
    return d > steps ? steps : int32_t(d);
}

// Where the window lies for an eye: the eye's terrain vertex, the window's origin in terrain
// steps (whole chunks, the camera's chunk at CAMERA_CHUNK_X/Y) and the map's size.
struct MvPlace {
    int32_t width, height, vx, vy, ox, oy;
    float cornerX, cornerY; // the origin's world corner
};
// Both MapVisViewFirstRow and MapVisUpdate place the window through here, so for the same map and
// eye they agree on its rows.
MvPlace MvPlaceFor(const MapData* map, const float eye[3]) {
    MvPlace pl;
    MvMapSteps(map, &pl.width, &pl.height);
    const MapParams& p = map->params;
    pl.vx = MvVertex(eye[0], p.x0, p.x1, p.x0, false, pl.width);
    pl.vy = MvVertex(eye[1], p.y0, p.y1, p.y1, true, pl.height);
    // The origin moves by whole chunks, so the grid survives while the eye stays in its chunk. For
    // vx = 500 the chunk is 15 and ox is 96, which puts the eye 404 steps in, at block 202. Near
    // the map's low edges the origin is negative.
    pl.ox = (pl.vx / 32 - int32_t(CAMERA_CHUNK_X)) * 32;
    pl.oy = (pl.vy / 32 - int32_t(CAMERA_CHUNK_Y)) * 32;
    pl.cornerX = p.x0 + MV_STEP * float(pl.ox);
    pl.cornerY = p.y1 - MV_STEP * float(pl.oy);
    return pl;
}

// A map without terrain is flat at sea level.
float MvHeight(const MapTerrain* terrain, int32_t x, int32_t y) {
    if (!terrain)
        return 0;
    const float z = terrain->Height(uint32_t(x), uint32_t(y));
    return z > 0 ? 0 : z; // below the sea counts as the sea surface
}

// Returns the chunk's cells from its slot, building them when the slot holds another chunk or was
// invalidated. cx and cy must not be negative, or the remainder would index outside the cache; the
// clipped window ensures that. The reference holds until the slot is taken for another chunk.
const MvCacheEntry& MvTakeChunk(const MapData* map, int32_t cx, int32_t cy) {
    MvState& s = s_mapVis;
    MvCacheEntry& e = s.cache[size_t(cx % MV_CACHE_DIM) + size_t(cy % MV_CACHE_DIM) * MV_CACHE_DIM];
    if (e.valid && e.cx == cx && e.cy == cy)
        return e;
    for (int32_t j = 0; j < 16; ++j)
        for (int32_t i = 0; i < 16; ++i) {
            float lo = MV_INF, hi = -MV_INF;
            // A block is two steps wide and so has 3 x 3 vertices; its last row and column are
            // shared with the neighbours, also across the chunk's edge.
            for (int32_t b = 0; b < 3; ++b)
                for (int32_t a = 0; a < 3; ++a) {
                    const float z =
                        MvHeight(map->terrain, cx * 32 + 2 * i + a, cy * 32 + 2 * j + b);
                    lo = std::min(lo, z);
                    hi = std::max(hi, z);
                }
            // Z grows downwards, so subtracting the margin lifts the top. The ray tests visibility
            // against this raised top but lets the unraised bottom do the hiding, so both choices
            // lean towards keeping a block.
            e.cells[j * 16 + i] = {lo - s.margin, hi};
        }
    if (s.useVisData && map->visData)
        MapVisDataApply(map->visData, uint32_t(cx), uint32_t(cy), e.cells);
    e.top = MV_INF;
    for (const MapVisCell& c : e.cells)
        e.top = std::min(e.top, c.top);
    e.valid = true;
    e.cx = cx;
    e.cy = cy;
    return e;
}

MapVisCell& MvCell(int32_t bx, int32_t by) {
    return s_mapVis.grid[size_t(by) * MV_GRID_STRIDE + size_t(bx)];
}

// Refills the whole grid for the window's new place. The caller must have set the origin and the
// clipped rectangle; blocks that no chunk covers stay walls.
void MvRebuildGrid(const MapData* map) {
    MvState& s = s_mapVis;
    MapVisWindow& w = s.window;
    ASSERTMSG(!(w.x0 % int32_t(MAP_CHUNK_SIZE)), "!(s_intersection.x0 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!(w.y0 % int32_t(MAP_CHUNK_SIZE)), "!(s_intersection.y0 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!(w.x1 % int32_t(MAP_CHUNK_SIZE)), "!(s_intersection.x1 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!(w.y1 % int32_t(MAP_CHUNK_SIZE)), "!(s_intersection.y1 % MAP_CHUNK_SIZE)");
    std::fill(s.grid.begin(), s.grid.end(), MapVisCell{MV_WALL, MV_WALL});
    w.windowTop = MV_INF;
    for (int32_t cy = w.y0 / 32; cy < w.y1 / 32; ++cy)
        for (int32_t cx = w.x0 / 32; cx < w.x1 / 32; ++cx) {
            const MvCacheEntry& e = MvTakeChunk(map, cx, cy);
            // With originX = -384, chunk 0 starts at block 192.
            const int32_t bx0 = (cx * 32 - w.originX) / 2, by0 = (cy * 32 - w.originY) / 2;
            for (int32_t j = 0; j < 16; ++j)
                std::memcpy(&MvCell(bx0, by0 + j), &e.cells[j * 16], 16 * sizeof(MapVisCell));
            w.windowTop = std::min(w.windowTop, e.top);
        }
    // A map without a single chunk: nothing to trace, and no reason to rebuild every frame.
    if (w.windowTop == MV_INF)
        w.windowTop = 0;
    // The outer ring goes in last, over the copied chunks. Its minus infinity drops the line below
    // stopZ at once, so a ray ends there without marking the block.
    for (int32_t i = 0; i < int32_t(MAP_CX); ++i) {
        MvCell(i, 0) = MvCell(i, MV_LAST) = {-MV_INF, -MV_INF};
        MvCell(0, i) = MvCell(MV_LAST, i) = {-MV_INF, -MV_INF};
    }
}

void MvMark(uint32_t type, int32_t bx, int32_t by) {
    s_mapVis.raw[type][size_t(by) * MAP_CX_DWORDS + size_t(bx) / 32] |= 1u << (bx % 32);
}

// One ray between block corners; returns the first step that met a hidden block, 0 for none.
// Along the major axis, each step tests the blocks the line crosses within that step: one,
// or two when the minor coordinate advances.
uint32_t MvRay(int32_t px0, int32_t py0, int32_t px1, int32_t py1) {
    // The horizon is a line from startZ with the given slope per step. A block is seen when the
    // line passes below its top, and a block whose bottom lies above the line lifts the line to
    // that bottom. The slope therefore only falls, and what was hidden behind a ridge stays hidden
    // until ground rises over the line again.
    MvState& s = s_mapVis;
    const float startZ = s.window.rayStartZ;
    const int32_t dx = px1 - px0, dy = py1 - py0;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const int32_t len = xMajor ? std::abs(dx) : std::abs(dy);
    const int32_t minorLen = xMajor ? std::abs(dy) : std::abs(dx);
    const int32_t majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int32_t minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int32_t major0 = xMajor ? px0 : py0, minor0 = xMajor ? py0 : px0;
    float slope = MV_INF; // the first block always sets the horizon
    bool water = false;
    uint32_t firstHidden = 0;
    for (int32_t k = 1; k <= len; ++k) {
        // The ends are block corners: from corner 10 the first block is 10 going up and 9 going
        // down.
        const int32_t major = majorSign > 0 ? major0 + k - 1 : major0 - k;
        // Minor offsets from floor((k - 1) * minorLen / len) to ceil(k * minorLen / len) - 1. With
        // len 3 and minorLen 2, step 1 tests offset 0, step 2 tests 0 and 1, and step 3 tests 1.
        const int32_t oLo = int32_t(int64_t(k - 1) * minorLen / len);
        int32_t oHi = int32_t((int64_t(k) * minorLen + len - 1) / len) - 1;
        // Happens on a straight ray, where minorLen is 0 and the upper bound comes out as -1.
        if (oHi < oLo)
            oHi = oLo;
        for (int32_t o = oLo; o <= oHi; ++o) {
            const int32_t minor = minorSign > 0 ? minor0 + o : minor0 - 1 - o;
            const int32_t bx = std::clamp(xMajor ? major : minor, 0, MV_LAST);
            const int32_t by = std::clamp(xMajor ? minor : major, 0, MV_LAST);
            const MapVisCell& cell = MvCell(bx, by);
            float lineZ = startZ + slope * float(k);
            if (lineZ <= s.stopZ)
                return firstHidden; // above every block of the window
            // On the first block the slope is infinite, so its top cannot hide it.
            if (lineZ > cell.top) {
                if (lineZ > cell.bottom) {
                    // Off the map's edge while the line descends: the sea beyond shows.
                    if (cell.top == MV_WALL && slope > 0)
                        MvMark(MAP_VIS_WATER, bx, by);
                    // The line now rests on this block's lowest ground, and later steps are
                    // measured against the new slope. For a wall or the outer ring this ends the
                    // ray.
                    lineZ = cell.bottom;
                    if (lineZ <= s.stopZ)
                        return firstHidden;
                    slope = (cell.bottom - startZ) / float(k);
                }
                MvMark(MAP_VIS_BLOCK, bx, by);
                // Once the line has reached the water's z, the flag stays set for the rest of the
                // ray, so blocks seen further out are marked for water too.
                if (lineZ >= s.waterZ)
                    water = true;
                if (water)
                    MvMark(MAP_VIS_WATER, bx, by);
            } else if (!firstHidden) {
                firstHidden = uint32_t(k);
            }
        }
    }
    return firstHidden;
}

// Casts from a corner of the camera's block to a corner of a border block; c1 and c2 pick the
// corners by direction so that the two possible rays enclose the line between the blocks. For
// camera (200, 200) and border (399, 250) the first ray runs from (201, 200) to (399, 251), the
// second from (200, 201) to (400, 250).
void MvTraceBorder(int32_t bx, int32_t by, bool* previousNeeded) {
    const MapVisWindow& w = s_mapVis.window;
    const int32_t cx = w.cameraX, cy = w.cameraY;
    const int32_t c1 = (bx > cx || (bx == cx && by < cy)) ? 1 : 0;
    const int32_t c2 = (by < cy || (by == cy && bx < cx)) ? 1 : 0;
    const uint32_t hidden = MvRay(cx - c2 + 1, cy - c1 + 1, bx + c2, by + c1);
    // Hidden within the first ten steps. The result is carried to the next border block, so the
    // caller must visit neighbours in turn.
    const bool needed = hidden && hidden <= 10;
    // Near an occluder one ray leaves gaps: a second one along the line's other side.
    if (needed || *previousNeeded)
        MvRay(cx + c2, cy + c1, bx - c2 + 1, by - c1 + 1);
    *previousNeeded = needed;
}

// Walks the border as one unbroken loop, starting and ending beside the camera's row at the right
// edge, so that each call's previous block is a neighbour. Each of the 1596 border blocks is
// visited once.
void MvTrace() {
    MvState& s = s_mapVis;
    for (std::vector<uint32_t>& bits : s.raw)
        std::fill(bits.begin(), bits.end(), 0);
    // A line at or above this z has a slope of zero or less and can only rise further, so the ray
    // may stop. Taking the smaller value matters when the eye is above all blocks: a line that
    // still descends must not be cut.
    s.stopZ = std::min(s.window.windowTop - 1, s.window.rayStartZ);
    const int32_t cy = s.window.cameraY;
    bool needed = false;
    for (int32_t y = cy; y <= MV_LAST; ++y)
        MvTraceBorder(MV_LAST, y, &needed);
    for (int32_t x = MV_LAST - 1; x >= 0; --x)
        MvTraceBorder(x, MV_LAST, &needed);
    for (int32_t y = MV_LAST - 1; y >= 0; --y)
        MvTraceBorder(0, y, &needed);
    for (int32_t x = 1; x <= MV_LAST; ++x)
        MvTraceBorder(x, 0, &needed);
    for (int32_t y = 1; y < cy; ++y)
        MvTraceBorder(MV_LAST, y, &needed);
}

// A world coordinate in blocks, kept where the row arithmetic cannot overflow.
int32_t MvBlocks(float v) {
    const double b = std::round(double(v) / MAP_VIS_BLOCK_SIZE);
    // The limit leaves room to subtract MAP_CY without overflow; NaN fails both comparisons and
    // gives the lower limit.
    return b >= 0x10000000 ? 0x10000000 : b >= -0x10000000 ? int32_t(b) : -0x10000000;
}

// Halves 32 bits to 16, each result bit the OR of two neighbours.
uint32_t MvFoldWord(uint32_t v) {
    const uint8_t* fold = s_mapVis.fold;
    return uint32_t(fold[v & 0xFFFF]) | uint32_t(fold[v >> 16]) << 8;
}

// Cuts the raw bits by the view's column ranges into level 0, then folds each level into the next.
// A parent bit is the OR of its 2 x 2 children, so a clear bit on a coarse level means that
// nothing below it is visible.
void MvBuildLevels(const MapVisRowRange* ranges, int32_t firstColumn) {
    MvState& s = s_mapVis;
    for (uint32_t t = 0; t < MAP_VIS_TYPES; ++t) {
        MvLevel& l0 = s.level[t][0];
        for (uint32_t by = 0; by < MAP_CY; ++by) {
            // Window rows run down from the top corner while the view's rows run up with world y,
            // so row 0 takes the last range.
            const MapVisRowRange& r = ranges[MAP_CY - 1 - by];
            const int64_t lo = std::max<int64_t>(int64_t(r.x0) - firstColumn, 0);
            const int64_t hi = std::min<int64_t>(int64_t(r.x1) - firstColumn, MAP_CX);
            const uint32_t* src = &s.raw[t][size_t(by) * MAP_CX_DWORDS];
            uint32_t* dst = &l0.words[size_t(by) * l0.rowWords];
            for (uint32_t w = 0; w < l0.rowWords; ++w) {
                const int64_t b0 = int64_t(w) * 32;
                uint32_t mask = 0;
                if (hi > lo && hi > b0 && lo < b0 + 32) {
                    const int64_t from = std::max(lo, b0) - b0, to = std::min(hi, b0 + 32) - b0;
                    // A full word is a case of its own because a shift by 32 is undefined. For lo
                    // = 30 and hi = 70 the masks are 0xC0000000, 0xFFFFFFFF and 0x0000003F.
                    mask = (to - from >= 32) ? 0xFFFFFFFFu
                                             : ((1u << uint32_t(to - from)) - 1) << uint32_t(from);
                }
                dst[w] = src[w] & mask;
            }
        }
        for (uint32_t level = 1; level < MAP_VIS_LEVELS; ++level) {
            const MvLevel& below = s.level[t][level - 1];
            MvLevel& lv = s.level[t][level];
            uint32_t* target = lv.words.data();
            for (uint32_t row = 0; row < lv.rows; ++row) {
                const uint32_t* a = &below.words[size_t(2 * row) * below.rowWords];
                const uint32_t* b = a + below.rowWords;
                for (uint32_t w = 0; w < lv.rowWords; ++w) {
                    const uint32_t i = 2 * w;
                    const uint32_t lo = a[i] | b[i];
                    // Level 0 has an odd 13 words per row, so the last word of level 1 has no
                    // second source; reading on would take bits from the next row or past the
                    // array.
                    const uint32_t hi = i + 1 < below.rowWords ? (a[i + 1] | b[i + 1]) : 0;
                    *target++ = MvFoldWord(lo) | MvFoldWord(hi) << 16;
                }
            }
            ASSERTMSG(target == lv.words.data() + lv.words.size(),
                      "target == (word *)s_level[visType][level].Term()");
        }
    }
}

} // namespace

// The view must be built for the same eye as the update that follows, since the update drops a
// view whose first row differs.
int32_t MapVisViewFirstRow(const MapData* map, const float eye[3]) {
    const MvPlace place = MvPlaceFor(map, eye);
    return MvBlocks(place.cornerY) - int32_t(MAP_CY);
}

void MapVisSetView(const MapVisView& view) {
    s_mapVis.view = view;
    s_mapVis.haveView = true;
}

void MapVisInitTables() {
    MvTables();
}

void MapVisReset() {
    MvTables();
    MvState& s = s_mapVis;
    for (MvCacheEntry& e : s.cache)
        e.valid = false;
    // The infinite windowTop forces a grid rebuild in the next update, which in turn forces a
    // trace.
    s.window.windowTop = MV_INF;
    s.window.rayStartZ = MV_INF;
    s.margin = MAP_VIS_DEFAULT_MARGIN;
    s.window.margin = s.margin;
}

void MapVisSetMargin(float margin) {
    MvTables();
    // A margin that is not a finite number would poison every block top.
    s_mapVis.margin = std::isfinite(margin) ? margin : MAP_VIS_DEFAULT_MARGIN;
    s_mapVis.window.margin = s_mapVis.margin;
}

// The heights are baked into the cached cells, so each entry has to be rebuilt. Unlike
// MapVisReset, this keeps the margin.
void MapToggleVisData() {
    MvTables();
    MvState& s = s_mapVis;
    s.useVisData = !s.useVisData;
    for (MvCacheEntry& e : s.cache)
        e.valid = false;
    s.window.windowTop = MV_INF;
    s.window.rayStartZ = MV_INF;
}

// Runs in a fixed order: place the window, rebuild the grid, trace, then build the levels. Each
// stage reads what the one before it left in the state.
void MapVisUpdate(const MapData* map, const float eye[3], float waterZ, bool* changed,
                  bool* waterVisible) {
    MvTables();
    MvState& s = s_mapVis;
    MapVisWindow& w = s.window;
    *changed = false;
    const MvPlace place = MvPlaceFor(map, eye);
    const int32_t width = place.width, height = place.height;
    const int32_t vx = place.vx, vy = place.vy, ox = place.ox, oy = place.oy;
    w.cornerX = place.cornerX;
    w.cornerY = place.cornerY;
    w.x0 = std::max(ox, 0);
    w.y0 = std::max(oy, 0);
    w.x1 = std::min(width, ox + MV_WINDOW_STEPS);
    w.y1 = std::min(height, oy + MV_WINDOW_STEPS);
    if (!s.haveOrigin || ox != w.originX || oy != w.originY || w.windowTop == MV_INF) {
        s.haveOrigin = true;
        w.originX = ox;
        w.originY = oy;
        *changed = true;
        MvRebuildGrid(map);
        // The old trace belongs to another grid; with this value the eye test below is sure to
        // trace again.
        w.rayStartZ = MV_INF;
    }
    // The eye lies in chunk 12 of the window, so this gives 192 to 207, as the asserts check.
    const int32_t camX = std::clamp((vx - ox) / 2, 1, MV_LAST - 1);
    const int32_t camY = std::clamp((vy - oy) / 2, 1, MV_LAST - 1);
    ASSERTMSG(camX >= int32_t(CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X),
              "cameraBlock.x >= CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X");
    ASSERTMSG(camX < int32_t((CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X),
              "cameraBlock.x < (CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X");
    ASSERTMSG(camY >= int32_t(CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y),
              "cameraBlock.y >= CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y");
    ASSERTMSG(camY < int32_t((CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y),
              "cameraBlock.y < (CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y");
    const float eyeZ = std::isfinite(eye[2]) ? eye[2] : 0.0f;
    // A water level that is not a number (a broken environment) is no water; left as it is,
    // it would never equal the last one and every frame would retrace.
    if (std::isnan(waterZ))
        waterZ = MV_INF;
    const bool waterMoved = !(waterZ == s.waterZ);
    // A smaller z is higher, so the third test fires when the eye has risen above the start of the
    // last trace.
    if (camX != w.cameraX || camY != w.cameraY || eyeZ < w.rayStartZ || waterMoved) {
        w.cameraX = camX;
        w.cameraY = camY;
        s.waterZ = waterZ;
        // Tracing from 50 above the eye lets it bob without a new trace: after a trace at z =
        // -1000 the start is -1050, and the next comes only below that. An eye that sinks within
        // its block keeps the old trace.
        w.rayStartZ = eyeZ - 50;
        *changed = true;
        MvTrace();
    }
    // The frustum can move without a trace: the levels are built again whenever the trace or
    // the view's rows differ from what they were last built from.
    const int32_t firstColumn = MvBlocks(w.cornerX);
    const int32_t firstRow = MvBlocks(w.cornerY) - int32_t(MAP_CY);
    if (!s.haveView)
        MvNoView();
    // The ranges are tied to their rows, so a view of other rows would mask the wrong blocks.
    if (!s.haveView || s.view.firstRow != firstRow)
        std::fill(std::begin(s.view.rows), std::end(s.view.rows), MapVisRowRange{0, 0});
    // A view serves one update; the next one needs its own.
    s.haveView = false;
    if (*changed || !s.levelsBuilt || firstColumn != s.builtFirstColumn ||
        std::memcmp(s.view.rows, s.builtRows, sizeof s.builtRows) != 0) {
        MvBuildLevels(s.view.rows, firstColumn);
        std::memcpy(s.builtRows, s.view.rows, sizeof s.builtRows);
        s.builtFirstColumn = firstColumn;
        s.levelsBuilt = true;
    }
    // The coarsest level sums up the ones below it, so its 25 words answer for the whole grid.
    bool water = false;
    for (uint32_t word : s.level[MAP_VIS_WATER][MAP_VIS_LEVELS - 1].words)
        water |= word != 0;
    *waterVisible = water;
}

// Fills the levels and leaves the raw bits alone. Clearing levelsBuilt makes the next update
// restore the real levels even if nothing moved.
void MapVisMarkAllVisible() {
    MvTables();
    s_mapVis.levelsBuilt = false;
    for (auto& type : s_mapVis.level)
        for (MvLevel& lv : type)
            std::fill(lv.words.begin(), lv.words.end(), 0xFFFFFFFFu);
}

// The words are overwritten by later updates, so a caller that keeps the pointer sees the new
// bits.
const uint32_t* MapVisGetLevel(uint32_t visType, uint32_t level, const uint32_t** end) {
    ASSERT(visType < MAP_VIS_TYPES && level < MAP_VIS_LEVELS);
    MvTables();
    const MvLevel& lv = s_mapVis.level[visType][level];
    if (end)
        *end = lv.words.data() + lv.words.size();
    return lv.words.data();
}

bool MapVisIsVisible(uint32_t visType, uint32_t level, uint32_t column, uint32_t row) {
    ASSERT(visType < MAP_VIS_TYPES && level < MAP_VIS_LEVELS);
    MvTables();
    const MvLevel& lv = s_mapVis.level[visType][level];
    // The last word of a row can have bits beyond the columns, which MapVisMarkAllVisible sets
    // too; this check keeps them out, and also negative values cast to unsigned.
    if (column >= lv.cols || row >= lv.rows)
        return false;
    return lv.words[size_t(row) * lv.rowWords + column / 32] >> (column % 32) & 1;
}

float MapVisWaterZ(const MapData* map) {
    // No line of the trace reaches plus infinity, so without an environment the ray's water test
    // never passes.
    return map->environment ? -map->environment->current.waterHeight : MV_INF;
}

void MapVisZoneBits(ZoneVisBits* bits) {
    static_assert(ZONE_LEVEL_COUNT == MAP_VIS_LEVELS);
    for (uint32_t l = 0; l < MAP_VIS_LEVELS; ++l) {
        const uint32_t* end;
        bits->normal[l] = MapVisGetLevel(MAP_VIS_BLOCK, l, &end);
        // Both types have levels of the same size, so one count serves the normal and the reflect
        // bits.
        bits->wordCount[l] = uint32_t(end - bits->normal[l]);
        bits->reflect[l] = MapVisGetLevel(MAP_VIS_WATER, l, nullptr);
    }
}

void MapVisPropsBits(PropsVisBits* bits) {
    static_assert(PROPS_VIS_ROWS == MAP_CY >> PROPS_VIS_LEVEL);
    bits->visible = MapVisGetLevel(MAP_VIS_BLOCK, PROPS_VIS_LEVEL, nullptr);
    bits->water = MapVisGetLevel(MAP_VIS_WATER, PROPS_VIS_LEVEL, nullptr);
}

void MapVisGetWindow(MapVisWindow* window) {
    *window = s_mapVis.window;
}

bool MapVisRawBit(uint32_t visType, uint32_t column, uint32_t row) {
    ASSERT(visType < MAP_VIS_TYPES);
    MvTables();
    if (column >= MAP_CX || row >= MAP_CY)
        return false;
    return s_mapVis.raw[visType][size_t(row) * MAP_CX_DWORDS + column / 32] >> (column % 32) & 1;
}

MapVisCell MapVisGetCell(uint32_t column, uint32_t row) {
    MvTables();
    if (column >= MAP_CX || row >= MAP_CY)
        return {MV_WALL, MV_WALL};
    return MvCell(int32_t(column), int32_t(row));
}

// ---- The debug display ----

namespace {

// A few distinct colours for the terrain's tile kinds.
constexpr uint16_t MV_KIND_COLORS[8] = {0x4A69, 0x8C51, 0x2C84, 0x7BCF,
                                        0xA534, 0x5AEB, 0x3A08, 0xC618};

uint16_t MvDarken(uint16_t c) {
    MvState& s = s_mapVis;
    if (!s.darkenReady) {
        for (uint32_t v = 0; v < 65536; ++v) {
            const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
            // Scales each 5-6-5 channel to three eighths, rounded down: 0xFFFF becomes 11, 23, 11,
            // which is 0x5AEB.
            s.darken[v] = uint16_t((r * 3 / 8) << 11 | (g * 3 / 8) << 5 | (b * 3 / 8));
        }
        s.darkenReady = true;
    }
    return s.darken[c];
}

// Draws one texel per block, from the clipped window's corner with the smallest x0 and y0 steps.
// At most 256 blocks a side fit; texels without a block keep the fill colour.
void MvBuildImage(const MapData* map) {
    MvState& s = s_mapVis;
    const MapVisWindow& w = s.window;
    s.debugTexels.assign(size_t(MV_DEBUG_DIMS) * MV_DEBUG_DIMS, 0x5555);
    const MapTerrain* t = map->terrain;
    const int32_t spanX = std::min(w.x1 - w.x0, int32_t(2 * MV_DEBUG_DIMS));
    const int32_t spanY = std::min(w.y1 - w.y0, int32_t(2 * MV_DEBUG_DIMS));
    for (int32_t v = 0; 2 * v < spanY; ++v)
        for (int32_t u = 0; 2 * u < spanX; ++u) {
            const int32_t x = w.x0 + 2 * u, y = w.y0 + 2 * v;
            uint16_t color = 0x5555;
            if (t) {
                const size_t sample = size_t(y) * (t->dims.x + 1) + size_t(x);
                // Ids outside the tables fall back to 0, and the mask below keeps the kind within
                // the eight colours.
                const uint8_t id = sample < t->tileIds.Count() ? t->tileIds[sample] : 0;
                const uint8_t kind = id < t->tileTypes.Count() ? t->tileTypes[id] : 0;
                color = MV_KIND_COLORS[kind & 7];
                if (t->Height(uint32_t(x), uint32_t(y)) > s.waterZ)
                    color = 0x3391;
            }
            const int32_t bx = (x - w.originX) / 2, by = (y - w.originY) / 2;
            if (!MapVisIsVisible(MAP_VIS_BLOCK, 0, uint32_t(bx), uint32_t(by)) ||
                !MapVisIsVisible(MAP_VIS_BLOCK, 4, uint32_t(bx) >> 4, uint32_t(by) >> 4))
                color = MvDarken(color);
            s.debugTexels[size_t(v) * MV_DEBUG_DIMS + size_t(u)] = color;
        }
}

// Adds four separate line segments, so eight vertices; the fifth corner repeats the first to close
// the loop.
void MvAddOutline(float x0, float y0, float x1, float y1, float z, uint32_t color) {
    const float corner[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 4; ++i) {
        s_mapVis.debugVertices.Add({corner[i][0], corner[i][1], z, color});
        s_mapVis.debugVertices.Add({corner[i + 1][0], corner[i + 1][1], z, color});
    }
}

void MvBuildLines() {
    MvState& s = s_mapVis;
    const MapVisWindow& w = s.window;
    s.debugVertices.Clear();
    const int32_t half = MV_DEBUG_LINE_BLOCKS / 2;
    for (int32_t by = w.cameraY - half; by < w.cameraY + half; ++by)
        for (int32_t bx = w.cameraX - half; bx < w.cameraX + half; ++bx) {
            if (bx < 0 || by < 0 || bx > MV_LAST || by > MV_LAST)
                continue;
            const MapVisCell c = MvCell(bx, by);
            // Skips the outer ring and the blocks outside the map, whose heights cannot be drawn.
            if (!std::isfinite(c.top) || c.top == MV_WALL)
                continue;
            // Green for a visible block and red for a hidden one; the camera's own block turns
            // blue whatever its bit says.
            uint32_t color = MapVisIsVisible(MAP_VIS_BLOCK, 0, uint32_t(bx), uint32_t(by))
                                 ? 0xFF00FF00u
                                 : 0xFFFF0000u;
            if (bx == w.cameraX && by == w.cameraY)
                color = 0xFF0000FFu;
            const float x0 = w.cornerX + MAP_VIS_BLOCK_SIZE * float(bx);
            const float y1 = w.cornerY - MAP_VIS_BLOCK_SIZE * float(by);
            const float x1 = x0 + MAP_VIS_BLOCK_SIZE, y0 = y1 - MAP_VIS_BLOCK_SIZE;
            MvAddOutline(x0, y0, x1, y1, c.top, color);
            MvAddOutline(x0, y0, x1, y1, c.bottom, color);
        }
}

} // namespace

// Reads the window, the water's z and the levels of the last update, so it belongs after
// MapVisUpdate.
void MapVisBuildDebug(const MapData* map) {
    MvTables();
    MvState& s = s_mapVis;
    MvBuildImage(map);
    MvBuildLines();
    // 0 stays "nothing to show".
    if (!++s.debugBuilds)
        s.debugBuilds = 1;
}

// Clears the pointer after handing the drawing back, so it is not released twice. The texels and
// lines stay until the next build; the zero count is what tells that there is nothing to show.
void MapVisReleaseDebug() {
    MvState& s = s_mapVis;
    MapDrawReleaseVisDebug(s.debugDrawing);
    s.debugDrawing = nullptr;
    s.debugBuilds = 0;
}

uint32_t MapVisDebugBuilds() {
    return s_mapVis.debugBuilds;
}

MapVisDebugDrawing* MapVisGetDebugDrawing() {
    return s_mapVis.debugDrawing;
}

void MapVisSetDebugDrawing(MapVisDebugDrawing* drawing) {
    s_mapVis.debugDrawing = drawing;
}

// Null until the first build; a later build fills the texels anew.
const uint16_t* MapVisDebugTexels() {
    return s_mapVis.debugTexels.empty() ? nullptr : s_mapVis.debugTexels.data();
}

const CArray<MapVisLineVertex>& MapVisDebugLines() {
    return s_mapVis.debugVertices;
}
