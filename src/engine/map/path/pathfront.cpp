/*
 * Connects the path data to the map layer. PathRegisterMapChunks hands over two static tables:
 * chunk procedures, which create, load and destroy a map's path objects, and query services, which
 * answer path questions. The chunk procedures keep their results in map->path and map->pathEngine,
 * and the queries unwrap map->path to reach its PathState. An object stays with its map until the
 * matching destroy procedure frees it and clears the pointer, which create and load expect to find
 * null.
 */
#include "engine/map/path/pathfront.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "engine/map/mapquery.h"
#include "engine/map/path/pathdata_local.h"
#include "engine/map/pathengine/pathengine.h"

#include <cmath>

namespace {

void AssertClient(uint32_t type) {
    ASSERTMSG(type != 2, "Clients cannot create server maps");
}

// Starts a map that has no stored path data: the state is empty, with the single start point (0,
// 0).
bool ChunkCreate(MapDims, uint32_t type, uint32_t, CMsProgress*, MapData* map) {
    AssertClient(type);
    ASSERT(!map->path);
    const Coord2f start{0.0f, 0.0f};
    map->path = PathCreate(map->params.identity, 1, &start);
    const float rect[4] = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
    // The rectangle and map number are not among the arguments of PathCreate or PathLoad, so they
    // must be set once the state exists.
    PathSetMapInfo(map->path->state, rect, map->mapNumber);
    return true;
}

// On a failed import map->path stays null and the result is false, so a later ChunkDestroy finds
// nothing to free.
bool ChunkLoad(uint32_t stage, const char16_t*, uint32_t type, uint32_t bytes, const void* data,
               const char16_t*, CMsProgress* progress, MapData* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOATED, "No valid case for switch variable 'stage'");
    AssertClient(type);
    ASSERT(!map->path);
    map->path = PathLoad(map->params.identity, bytes, data, progress);
    if (!map->path)
        return false;
    const float rect[4] = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
    PathSetMapInfo(map->path->state, rect, map->mapNumber);
    return true;
}

bool ChunkBloat(uint32_t targetStage, uint32_t type, uint32_t, const void*, const char16_t*,
                MapBloatState*, CMsProgress*, CArray<uint8_t>*) {
    // Any other target stage needs no expansion here and counts as success.
    if (targetStage != MAP_STAGE_BLOATED)
        return true;
    ASSERTMSG(type == MAP_TYPE_CLIENT || type == MAP_TYPE_CLIENT_FULL,
              "Only clients can bloat client maps");
    // Building path maps needs the expansion's terrain and props, which are not imported yet:
    // the expansion is refused rather than writing path data that does not match the map.
    return false;
}

void ChunkDestroy(uint32_t stage, MapData* map) {
    ASSERTMSG(stage == MAP_STAGE_BLOATED, "No valid case for switch variable 'stage'");
    // PathDestroy asserts on null, so a map whose path data never loaded has to leave here.
    if (!map->path)
        return;
    PathDestroy(map->path);
    // Create and load assert that the pointer is null, so a stale one would stop the map from
    // being filled again.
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

// Needs no null test, as PeDestroy only deletes.
void PeChunkDestroy(uint32_t, MapData* map) {
    PeDestroy(map->pathEngine);
    map->pathEngine = nullptr;
}

// Each row is in the order create, load, bloat, destroy. The tables are static because
// registration passes on their addresses.
const MapAgentChunks s_chunks = {
    {ChunkCreate, ChunkLoad, ChunkBloat, ChunkDestroy},
    {nullptr, nullptr, nullptr, nullptr},
    {PeChunkCreate, PeChunkLoad, nullptr, PeChunkDestroy},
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

// Positional, so the order must follow MapPathServices. The last three functions already take the
// wrapper and need no adapter.
const MapPathServices s_services = {QueryPath, QueryDir, PathIsPointInside, PathCanSnapPoint,
                                    PathIsInSync};

} // namespace

void PathRegisterMapChunks() {
    MapDataSetAgentChunks(&s_chunks);
    MapPathInstall(&s_services);
}

void PathUnregisterMapChunks() {
    MapDataSetAgentChunks(nullptr);
    MapPathInstall(nullptr);
}

// The wrapper owns the state; PathDestroy frees both.
MapPathObject* PathCreate(const uint32_t identity[4], uint32_t startCount,
                          const Coord2f* startPoints) {
    return new MapPathObject{PathStateCreateEmpty(identity, startCount, startPoints)};
}

MapPathObject* PathLoad(const uint32_t identity[4], uint32_t bytes, const void* data,
                        CMsProgress* progress) {
    ASSERT(data || !bytes);
    PathState* state = PathDataImport(identity, data, bytes, progress);
    // No wrapper is made for a failed import, so callers test only the wrapper for null.
    return state ? new MapPathObject{state} : nullptr;
}

void PathDestroy(MapPathObject* path) {
    ASSERT(path);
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

// Sets one flag bit and leaves the others; an index past the last path map is ignored.
void PathDisableProp(MapPathObject* path, uint32_t index) {
    if (index < PathGetMapCount(path->state))
        *PathMapFlags(path->state, index) |= PATH_MAP_FLAG_DISABLED;
}

void PathEnableProp(MapPathObject* path, uint32_t index) {
    if (index < PathGetMapCount(path->state))
        *PathMapFlags(path->state, index) &= ~PATH_MAP_FLAG_DISABLED;
}

bool PathCanSnapPoint(MapPathObject* path, const AgentPoint& point) {
    AgentPoint out;
    return PathSnapPoint(path->state, point, &out) != nullptr;
}

// A point passes when it snaps to exactly itself, lies strictly within the map rectangle r (x0,
// y0, x1, y1) and is in no round obstacle.
bool PathIsPointInside(MapPathObject* path, const float r[4], const AgentPoint& point) {
    AgentPoint out;
    if (!PathSnapPoint(path->state, point, &out) || out.x != point.x || out.y != point.y)
        return false;
    // Must precede the cell arithmetic: it keeps both differences positive, and converting a
    // negative float to unsigned is undefined.
    if (!(point.x > r[0] && point.x < r[2] && point.y > r[1] && point.y < r[3]))
        return false;
    const PathObstacleGrid* grid = PathGetObstacleGrid(path->state);
    // Cells are 1024 units wide, with rows counted down from the top edge. In a 6144 x 6144 map at
    // the origin, point (1500, 6000) gives column 1 and row 0.
    const uint32_t col = uint32_t(std::floor((point.x - r[0]) / 1024.0f));
    const uint32_t row = uint32_t(std::floor((r[3] - point.y) / 1024.0f));
    // The grid may cover less than the rectangle; outside it there is no obstacle to test.
    if (col >= grid->cellsX || row >= grid->cellsY)
        return true;
    // Only the point's own cell is searched, so an obstacle reaching over a cell border is found
    // there only if that cell lists it too.
    const PathObstacleCell& cell = grid->cells[row * grid->cellsX + col];
    for (uint32_t i = 0; i < cell.count; ++i) {
        const PathObstacle& o = grid->obstacles[cell.first + i];
        const float dx = point.x - o.x, dy = point.y - o.y;
        // Strict, so a point on the rim passes: with radius 50 and offset (30, 40), 2500 > 2500 is
        // false.
        if (o.radius * o.radius > dx * dx + dy * dy)
            return false;
    }
    return true;
}
