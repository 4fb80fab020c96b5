/*
 * Connects the path data to the map layer through two static tables: one holds the chunk
 * procedures that create, load, convert and destroy a map's path object, the other the queries a
 * map forwards to it. PathRegisterMapChunks must install both before a map opens, since opening
 * runs through the first table. A MapPathObject owns one PathState and is held in the map's `path`
 * field from create or load until destroy. The queries mostly hand that state to the search, snap
 * and obstacle code; the tile map is computed here from the ground's trapezoids.
 */
#include "agent/path/pathfront.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "map/mapdrawing.h"
#include "map/mapquery.h"
#include "agent/path/pathbuild.h"
#include "agent/path/pathdata_local.h"
#include "agent/path/pathobstacle.h"
#include "agent/pathengine/pathengine.h"
#include "agent/sight/sight.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float PATH_TILE = 96.0f;

// Guards both ways a map gets its path object, create and load, against map type 2.
void AssertClient(uint32_t type) {
    ASSERTMSG(type != 2, "Clients cannot create server maps");
}

// Gives a new map path data with a single start point at the origin and no path maps. The map must
// not hold a path object yet, because the assignment would lose the old one.
bool ChunkCreate(MapDims, uint32_t type, uint32_t, CMsProgress*, MapData* map) {
    AssertClient(type);
    ASSERT(!map->path);
    const Coord2f start{0.0f, 0.0f};
    map->path = PathCreate(map->params.identity, 1, &start);
    const float rect[4] = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
    PathSetMapInfo(map->path->state, rect, map->mapNumber);
    return true;
}

bool ChunkLoad(uint32_t stage, const char16_t*, uint32_t type, uint32_t bytes, const void* data,
               const char16_t*, CMsProgress* progress, MapData* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOATED, "No valid case for switch variable 'stage'");
    AssertClient(type);
    ASSERT(!map->path);
    map->path = PathLoad(map->params.identity, bytes, data, progress);
    // A failed import leaves the map without a path object and fails the chunk; there is no state
    // yet to give the map rectangle to.
    if (!map->path)
        return false;
    const float rect[4] = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
    PathSetMapInfo(map->path->state, rect, map->mapNumber);
    return true;
}

bool ChunkBloat(uint32_t targetStage, uint32_t type, uint32_t bytes, const void* data,
                const char16_t*, MapBloatState* state, CMsProgress* progress,
                CArray<uint8_t>* out) {
    // For another target stage there is nothing to convert, which counts as success and leaves
    // `out` untouched.
    if (targetStage != MAP_STAGE_BLOATED)
        return true;
    ASSERTMSG(type == MAP_TYPE_CLIENT || type == MAP_TYPE_CLIENT_FULL,
              "Only clients can bloat client maps");
    ASSERT(out && state);
    return PathBloatChunk(*state, bytes, data, progress, out);
}

void ChunkDestroy(uint32_t stage, MapData* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOATED, "No valid case for switch variable 'stage'");
    // The path may be null here, for instance after a load whose import failed, while PathDestroy
    // requires an object.
    if (!map->path)
        return;
    PathDestroy(map->path);
    map->path = nullptr;
}

bool PeChunkCreate(MapDims, uint32_t, uint32_t, CMsProgress*, MapData* map) {
    ASSERT(!map->pathEngine);
    map->pathEngine = PeCreate();
    return true;
}

bool PeChunkLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                 const char16_t*, CMsProgress*, MapData* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOATED, "No valid case for switch variable 'stage'");
    ASSERT(!map->pathEngine);
    map->pathEngine = PeLoad(bytes, data);
    return map->pathEngine != nullptr;
}

void PeChunkDestroy(uint32_t, MapData* map) {
    PeDestroy(map->pathEngine);
    map->pathEngine = nullptr;
}

// The entries are positional: path data, sight data, then the outside library's meshes. The last
// has no bloat step, so its procedure is null.
const MapAgentChunks s_chunks = {
    {
        .create = ChunkCreate,
        .load = ChunkLoad,
        .bloat = ChunkBloat,
        .destroy = ChunkDestroy,
    },
    SightChunkProcs(),
    {
        .create = PeChunkCreate,
        .load = PeChunkLoad,
        .bloat = nullptr,
        .destroy = PeChunkDestroy,
    },
};

void QueryPath(MapPathObject* path, const AgentPoint& start, const AgentPoint& goal,
               float maxDistance, uint32_t maxCount, uint32_t* count, AgentPoint* out) {
    PathQueryPath(path->state, start, goal, maxDistance, maxCount, count, out);
}

void QueryDir(MapPathObject* path, const AgentPoint& start, const Coord2f& direction,
              float distance, bool singleStep, uint32_t maxCount, uint32_t* count,
              AgentPoint* out) {
    PathQueryDir(path->state, start, direction, distance, singleStep, maxCount, count, out);
}

const MapPathServices s_services = {
    .queryPath = QueryPath,
    .queryDir = QueryDir,
    .isPointInside = PathIsPointInside,
    .canSnap = PathCanSnapPoint,
    .isInSync = PathIsInSync,
    .queryObstacle = PathQueryObstacle,
    .tileMap = PathGetTileMap,
    .findPropIndex = PathFindPropIndex,
    .setPropEnabled = PathSetPropEnabled,
};

} // namespace

void PathRegisterMapChunks() {
    MapDataSetAgentChunks(&s_chunks);
    MapPathInstall(&s_services);
    PathRegisterMapFront();
}

void PathUnregisterMapChunks() {
    MapDataSetAgentChunks(nullptr);
    MapPathInstall(nullptr);
    PathUnregisterMapFront();
}

// The caller owns the returned object and releases it with PathDestroy, which also destroys the
// state.
MapPathObject* PathCreate(const uint32_t identity[4], uint32_t startCount,
                          const Coord2f* startPoints) {
    return new MapPathObject{PathStateCreateEmpty(identity, startCount, startPoints)};
}

MapPathObject* PathLoad(const uint32_t identity[4], uint32_t bytes, const void* data,
                        CMsProgress* progress) {
    // Null data is accepted only together with a size of zero; the importer then decides whether
    // that is valid.
    ASSERT(data || !bytes);
    PathState* state = PathDataImport(identity, data, bytes, progress);
    return state ? new MapPathObject{state} : nullptr;
}

void PathDestroy(MapPathObject* path) {
    ASSERT(path);
    // Runs also when the display was never shown, in which case the handle is 0. It has to come
    // before the delete, as the handle lives in the object.
    MapGrClose(path->display);
    PathStateDestroy(path->state);
    delete path;
}

bool PathIsInSync(const MapPathObject* path) {
    return !PathGetMismatch(path->state);
}

uint32_t PathFindPropIndex(const MapPathObject* path, uint32_t propId, uint32_t layer) {
    return PathLookupProp(path->state, propId, layer);
}

void PathGetProp(const MapPathObject* path, uint32_t index, int32_t* propId, int32_t* layer) {
    ASSERT(propId && layer);
    const PathState* s = path->state;
    if (index >= PathGetMapCount(s)) {
        const uint32_t* id = PathGetIdentity(s);
        LogMsg(LOG_INFO, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", int(index), id[0], id[1],
               id[2], id[3]);
        LogMsg(LOG_INFO, "PathGetProp: mission=%d map=%d", int(s->mapId), int(index));
        // An index from outside data must not take the program down: no prop.
        *propId = -1;
        *layer = -1;
        return;
    }
    *propId = PathGetMap(s, index)->propId;
    *layer = PathGetMap(s, index)->layer;
}

// Sets one flag on the map's flag word and leaves its geometry alone, so PathEnableProp can undo
// it. An index past the last path map is ignored.
void PathDisableProp(MapPathObject* path, uint32_t index) {
    if (index < PathGetMapCount(path->state))
        *PathMapFlags(path->state, index) |= PATH_MAP_FLAG_DISABLED;
}

void PathSetPropEnabled(MapPathObject* path, uint32_t index, bool on) {
    if (on)
        PathEnableProp(path, index);
    else
        PathDisableProp(path, index);
}

void PathEnableProp(MapPathObject* path, uint32_t index) {
    if (index < PathGetMapCount(path->state))
        *PathMapFlags(path->state, index) &= ~PATH_MAP_FLAG_DISABLED;
}

// Only whether a snap exists matters here; the snapped position is dropped.
bool PathCanSnapPoint(MapPathObject* path, const AgentPoint& point) {
    AgentPoint out;
    return PathSnapPoint(path->state, point, &out) != nullptr;
}

// Three tests must pass: the point lies on the walkable area, strictly inside the map rectangle,
// and in no round obstacle. The obstacle lookup comes last because it needs the same rectangle to
// find the cell.
bool PathIsPointInside(MapPathObject* path, const float r[4], const AgentPoint& point) {
    AgentPoint out;
    // The snap may move a point onto the walkable area, so an unchanged x and y is what shows that
    // the point was already on it. The comparison is exact on purpose: a point moved by any amount
    // counts as outside.
    if (!PathSnapPoint(path->state, point, &out) || out.x != point.x || out.y != point.y)
        return false;
    if (!(point.x > r[0] && point.x < r[2] && point.y > r[1] && point.y < r[3]))
        return false;
    return !PathPointInObstacle(*PathGetObstacleGrid(path->state), r, Coord2f{point.x, point.y});
}

float PathQueryObstacle(const MapPathObject* path, const float mapRect[4], const Coord2f& start,
                        const Coord2f& velocity, float radius, const float queryRect[4],
                        Coord2f* centre, float* obstacleRadius) {
    ASSERT(path && centre && obstacleRadius);
    return PathObstacleLookAhead(*PathGetObstacleGrid(path->state), mapRect, start, velocity,
                                 radius, queryRect, centre, obstacleRadius);
}

void PathGetTileMap(const MapPathObject* path, const float r[4], uint32_t dims[2],
                    CArray<uint8_t>* tiles) {
    ASSERT(path && dims && tiles);
    // Sides are rounded to whole tiles, so 6144 units give 64. A NaN, negative or oversized side
    // fails the range tests below and becomes 0, which yields an empty tile array.
    const float w = std::round((r[2] - r[0]) / PATH_TILE),
                h = std::round((r[3] - r[1]) / PATH_TILE);
    dims[0] = w > 0 && w < 65536 ? uint32_t(w) : 0;
    dims[1] = h > 0 && h < 65536 ? uint32_t(h) : 0;
    // The limit is 67,108,864 tiles, one byte each: 8192 x 8192 still passes. The product is
    // formed in 64 bits before the comparison.
    if (uint64_t(dims[0]) * dims[1] > (1u << 26)) {
        LogMsg(LOG_ERROR, "PathGetTileMap: map of %u x %u tiles is too large", dims[0], dims[1]);
        dims[0] = dims[1] = 0;
    }
    tiles->SetCount(dims[0] * dims[1]);
    for (uint8_t& t : *tiles)
        t = 1;
    // Without path maps each tile stays 1, meaning not covered.
    if (!PathGetMapCount(path->state))
        return;
    const PathMap* ground = PathGetMap(path->state, 0);
    for (uint32_t i = 0; i < ground->trapezoidCount; ++i) {
        const PathTrapezoid& t = ground->trapezoids[i];
        const float height = t.topY - t.bottomY;
        // The height is the divisor of the interpolation below, so it must be positive; the
        // negated test also rejects NaN. Infinite corners would turn the column bounds into values
        // that cannot be converted to an index.
        if (!(height > 0) || !std::isfinite(t.topY) || !std::isfinite(t.bottomY) ||
            !std::isfinite(t.topLeftX) || !std::isfinite(t.topRightX) ||
            !std::isfinite(t.bottomLeftX) || !std::isfinite(t.bottomRightX))
            continue;
        // Rows from the top y down in steps of a tile while above the bottom y, each side's x
        // taken at the row's y. Only rows on the map are walked: a top far above the map starts
        // the walk at the map's top edge.
        const double top = t.topY, bottom = t.bottomY;
        // Number of whole tile steps that bring the walk down to the map's top edge. A top 200
        // above the edge gives ceil(200 / 96) = 3, so the walk starts 288 lower, 88 below the edge
        // and in row 0.
        const double skip = std::ceil((top - r[3]) / PATH_TILE);
        double y = skip <= 0 ? top : skip < 1e7 ? top - PATH_TILE * skip : double(r[3]);
        // The count limits the walk to dims[1] + 1 steps, however far below the map the trapezoid
        // reaches.
        for (uint32_t n = 0; n <= dims[1] && y > bottom; ++n, y -= PATH_TILE) {
            // Share of the way from top to bottom, 0 at the top and below 1 because y stays above
            // the bottom.
            const double f = (top - y) / double(height);
            const double lx = t.topLeftX + (double(t.bottomLeftX) - t.topLeftX) * f;
            const double rx = t.topRightX + (double(t.bottomRightX) - t.topRightX) * f;
            // With the map's top at 600, a trapezoid from 500 down to 400 is sampled at y = 500
            // and 404, which fall in rows 1 and 2.
            const double row = std::floor((r[3] - y) / PATH_TILE);
            if (!(row >= 0 && row < double(dims[1])))
                continue;
            // Partly covered tiles count as covered: with the map's left at 0, sides at 100 and
            // 200 give columns 1 up to but not including 3. Clamping to the map keeps the index
            // inside the array.
            const double c0 = std::max(std::floor((lx - r[0]) / PATH_TILE), 0.0);
            const double c1 = std::min(std::ceil((rx - r[0]) / PATH_TILE), double(dims[0]));
            for (double c = c0; c < c1; ++c)
                (*tiles)[uint32_t(row) * dims[0] + uint32_t(c)] = 0;
        }
    }
}
