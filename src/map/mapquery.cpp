/*
 * Answers questions about the current map: altitudes, paths, walking distances and surface kinds.
 * Terrain and prop questions are answered from the map's own data, while path questions go through
 * the installed service table, which starts out as a set of null services. Functions that use the
 * current map fetch it through Map(), so one must exist. Those that ask about its path data check
 * map->path first and give a fixed answer without it, so the services are not handed a null path
 * from there.
 */
#include "map/mapquery.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "map/map.h"
#include "map/map_local.h"
#include "map/props/props.h"
#include "map/terrain/terrain.h"

#include <atomic>
#include <cmath>

namespace {

// Shared by all the null services, so whichever question comes first uses up the single log line.
std::atomic<bool> s_mapNoPathLogged;

void NullWarn() {
    if (UpcallFirstMiss(&s_mapNoPathLogged))
        LogMissingService("Map: no path services installed");
}

// Only the count is written; the output array keeps its old contents.
void NullPath(MapPathObject*, const AgentPoint&, const AgentPoint&, float, uint32_t,
              uint32_t* count, AgentPoint*) {
    NullWarn();
    *count = 0;
}

void NullDir(MapPathObject*, const AgentPoint&, const Coord2f&, float, bool, uint32_t,
             uint32_t* count, AgentPoint*) {
    NullWarn();
    *count = 0;
}

bool NullInside(MapPathObject*, const float[4], const AgentPoint&) {
    NullWarn();
    return false;
}

bool NullSnap(MapPathObject*, const AgentPoint&) {
    NullWarn();
    return false;
}

bool NullSync(const MapPathObject*) {
    NullWarn();
    return false;
}

// Infinity means that nothing is ever met, the same answer MapQueryPathObstacle gives for a map
// without path data.
float NullObstacle(const MapPathObject*, const float[4], const Coord2f&, const Coord2f&, float,
                   const float[4], Coord2f* centre, float* radius) {
    NullWarn();
    *centre = Coord2f{INFINITY, INFINITY};
    *radius = 0;
    return INFINITY;
}

void NullTileMap(const MapPathObject*, const float[4], uint32_t dims[2], CArray<uint8_t>* tiles) {
    NullWarn();
    dims[0] = dims[1] = 0;
    tiles->Clear();
}

// Index 0 is the ground, which MapSetPropPathable takes as nothing to switch.
uint32_t NullPropIndex(const MapPathObject*, uint32_t, uint32_t) {
    NullWarn();
    return 0;
}

void NullPropEnabled(MapPathObject*, uint32_t, bool) {
    NullWarn();
}

// Designated initialisers must follow the order of the struct's members, and a member left out
// would be a null pointer that Get() callers then call.
constexpr MapPathServices NULL_SERVICES = {.queryPath = NullPath,
                                           .queryDir = NullDir,
                                           .isPointInside = NullInside,
                                           .canSnap = NullSnap,
                                           .isInSync = NullSync,
                                           .queryObstacle = NullObstacle,
                                           .tileMap = NullTileMap,
                                           .findPropIndex = NullPropIndex,
                                           .setPropEnabled = NullPropEnabled};
// constinit sets the default up at compile time, so the table is ready even for code that runs
// during static initialisation.
constinit CUpcall<MapPathServices> s_pathProcs(&NULL_SERVICES);

MapData* Map() {
    MapData* map = MapGetCurrent();
    ASSERTMSG(map, "map");
    return map;
}

// Distance in the plane only; neither the path plane nor the height counts.
float Dist(const AgentPoint& a, const AgentPoint& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

void MapPathInstall(const MapPathServices* services) {
    s_pathProcs.Install(services);
}

// Uses the caller's path object instead of the current map's, so no map needs to be current.
uint32_t MapPathFindPropIndex(MapPathObject* path, uint32_t propId, uint32_t layer) {
    return s_pathProcs.Get().findPropIndex(path, propId, layer);
}

// Takes the terrain's altitude first and, off plane 0, combines it with the prop surface. False
// means that the plane gave no prop surface; the altitude is then still filled with the terrain's.
bool MapQueryAltitude(const AgentPoint& point, float referenceZ, float* altitude, float normal[3]) {
    MapData* map = Map();
    const MapParams& r = map->params;
    float x = point.x, y = point.y;
    // Written as a negated test so that a NaN coordinate, which fails every comparison, also
    // counts as outside.
    if (!(x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1)) {
        LogMsg(LOG_ERROR,
               "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)",
               double(x), double(y), point.plane, double(r.x0), double(r.y0), double(r.x1),
               double(r.y1));
        // Outside points are moved one unit inside the edge: with a rectangle from -3072 to 3072,
        // x = 4000 becomes 3071. The margin shrinks to the rectangle's own size when that is below
        // 1.
        const float sx = std::fmin(1.0f, r.x1 - r.x0), sy = std::fmin(1.0f, r.y1 - r.y0);
        x = std::fmin(std::fmax(x, r.x0 + sx), r.x1 - sx);
        y = std::fmin(std::fmax(y, r.y0 + sy), r.y1 - sy);
        if (std::isnan(x))
            x = r.x0 + sx;
        if (std::isnan(y))
            y = r.y0 + sy;
    }
    // Missing terrain, or terrain with no answer here, counts as altitude 0; on plane 0 the result
    // is still true.
    float alt = 0;
    if (map->terrain && !TerrainQueryAltitude(map->terrain, {x, y, 0}, &alt, normal))
        alt = 0;
    if (!map->terrain && normal)
        normal[0] = normal[1] = 0, normal[2] = -1;
    // Prop planes report a straight up normal, replacing the slope that the terrain query may have
    // written.
    if (point.plane != 0) {
        if (normal)
            normal[0] = normal[1] = 0, normal[2] = -1;
        AgentPoint clamped = point;
        clamped.x = x;
        clamped.y = y;
        float propAlt = 0;
        if (!MapQueryPropAltitude(clamped, alt, referenceZ, &propAlt)) {
            if (altitude)
                *altitude = alt;
            return false;
        }
        // Up is negative z, so the smaller value is the higher surface: terrain at -100 and a prop
        // at -250 give -250.
        if (altitude)
            *altitude = std::fmin(alt, propAlt);
        return true;
    }
    if (altitude)
        *altitude = alt;
    return true;
}

// Unlike MapQueryAltitude this does not move the point inside the map. The 0 for a failure looks
// the same as a true altitude of 0.
float MapQueryTerrainAltitude(const Coord2f& point, float referenceZ) {
    (void)referenceZ;
    MapData* map = Map();
    float altitude = 0;
    // A point off the terrain is the caller's mistake, but it may come from a server message:
    // it answers 0 with a log line rather than ending the program.
    if (!map->terrain ||
        !TerrainQueryAltitude(map->terrain, {point.x, point.y, 0}, &altitude, nullptr)) {
        LogMsg(LOG_ERROR, "MapQueryTerrainAltitude: no terrain at (%f,%f)", double(point.x),
               double(point.y));
        return 0;
    }
    return altitude;
}

// Drops the success flag, so a prop plane without a surface yields the terrain's altitude.
float MapGetAltitude(const AgentPoint& point, float referenceZ) {
    float altitude = 0;
    MapQueryAltitude(point, referenceZ, &altitude, nullptr);
    return altitude;
}

// Tries a straight walk to the goal first and falls back to the full path search when the walk
// does not get there.
void MapQueryPath(const AgentPoint& start, const AgentPoint& goal, float maxDistance,
                  uint32_t maxCount, uint32_t* count, AgentPoint* out) {
    ASSERT(maxCount && count && out);
    *count = 0;
    const float dx = goal.x - start.x, dy = goal.y - start.y;
    const float d2 = dx * dx + dy * dy;
    // The squared distance is compared, so points closer than about 0.00035 units count as equal.
    // This also keeps the division by d below away from zero.
    if (d2 <= 1.1920929e-7f) {
        out[0] = goal;
        *count = 1;
        return;
    }
    MapData* map = Map();
    if (!map->path)
        return;
    const float d = std::sqrt(d2);
    const Coord2f dir{dx / d, dy / d};
    // Walks half a unit too far, so that rounding cannot end an unobstructed walk just short of
    // the goal. For a goal 100 away it asks for 100.5, and an end less than 100 from the start
    // means the way was blocked.
    s_pathProcs.Get().queryDir(map->path, start, dir, d + 0.5f, true, maxCount, count, out);
    if (*count && out[*count - 1].plane == goal.plane && Dist(start, out[*count - 1]) >= d) {
        const float rect[4] = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
        if (s_pathProcs.Get().isPointInside(map->path, rect, goal)) {
            // The overshot last point is replaced by the goal, and points before it that already
            // equal the goal are dropped. With three points of which the second is the goal, n
            // goes from 2 to 1 and the count becomes 2.
            uint32_t n = *count - 1;
            while (n > 0 && out[n - 1].x == goal.x && out[n - 1].y == goal.y)
                --n;
            out[n] = goal;
            *count = n + 1;
            return;
        }
    }
    // The failed straight walk may have left points and a count behind, so the service has to set
    // the count itself, as NullPath does.
    s_pathProcs.Get().queryPath(map->path, start, goal, maxDistance, maxCount, count, out);
}

// The direction's length is the distance to walk: (3, 4) becomes (0.6, 0.8) over 5.5 units. The
// end is not trimmed back, so it can lie up to half a unit beyond.
void MapQueryPathDir(const AgentPoint& start, const Coord2f& direction, bool singleStep,
                     uint32_t maxCount, uint32_t* count, AgentPoint* out) {
    ASSERTMSG(maxCount, "maxCount");
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(out, "pathArray");
    const float len = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    if (len == 0) {
        out[0] = start;
        *count = 1;
        return;
    }
    MapData* map = Map();
    *count = 0;
    if (!map->path)
        return;
    s_pathProcs.Get().queryDir(map->path, start, Coord2f{direction.x / len, direction.y / len},
                               len + 0.5f, singleStep, maxCount, count, out);
    ASSERTMSG(*count <= maxCount, "*pathCount <= maxCount");
}

// Gives the walking length between two points, capped at limit + 1. Any answer above the limit
// therefore means too far or no path: with a limit of 1000, a path of 1200 gives 1001.
float MapQueryPathDistance(const AgentPoint& a0, const AgentPoint& b0, float limit, bool straight) {
    // A fixed order, so that the answer does not depend on the order of the points.
    auto first = [](const AgentPoint& p, const AgentPoint& q) {
        if (p.plane != q.plane)
            return p.plane > q.plane;
        if (p.y != q.y)
            return p.y > q.y;
        return p.x >= q.x;
    };
    const AgentPoint& a = first(a0, b0) ? a0 : b0;
    const AgentPoint& b = first(a0, b0) ? b0 : a0;
    float result;
    // Points on one plane within a unit on both axes are measured directly, without a path search.
    if (straight ||
        (a.plane == b.plane && std::fabs(a.x - b.x) <= 1 && std::fabs(a.y - b.y) <= 1)) {
        result = Dist(a, b);
    } else {
        AgentPoint points[20];
        uint32_t count = 0;
        MapData* map = Map();
        if (map->path)
            s_pathProcs.Get().queryPath(map->path, a, b, limit + 500, 20, &count, points);
        if (!count) {
            result = limit + 1;
        } else {
            // The legs from a to the first point and from the last point to b are added too; they
            // are zero when the path already includes its ends.
            result = Dist(a, points[0]);
            for (uint32_t i = 1; i < count; ++i)
                result += Dist(points[i - 1], points[i]);
            result += Dist(points[count - 1], b);
        }
    }
    return result > limit + 1 ? limit + 1 : result;
}

bool MapIsPointPathable(const AgentPoint& point) {
    MapData* map = Map();
    if (!map->path)
        return false;
    const float rect[4] = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
    return s_pathProcs.Get().isPointInside(map->path, rect, point);
}

bool MapCanSnapToPath(const AgentPoint& point) {
    MapData* map = Map();
    return map->path && s_pathProcs.Get().canSnap(map->path, point);
}

bool MapPathIsInSync() {
    MapData* map = Map();
    return map->path && s_pathProcs.Get().isInSync(map->path);
}

// The point's plane is not passed on; the service sees only its x and y.
float MapQueryPathObstacle(const AgentPoint& point, const Coord2f& velocity, float radius,
                           const float queryRect[4], Coord2f* centre, float* obstacleRadius) {
    ASSERT(queryRect && centre && obstacleRadius);
    MapData* map = Map();
    if (!map->path) {
        *centre = Coord2f{INFINITY, INFINITY};
        *obstacleRadius = 0;
        return INFINITY;
    }
    const float rect[4] = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
    return s_pathProcs.Get().queryObstacle(map->path, rect, Coord2f{point.x, point.y}, velocity, radius,
                                 queryRect, centre, obstacleRadius);
}

void MapGetPathTileMap(uint32_t dims[2], CArray<uint8_t>* tiles) {
    MapData* map = Map();
    if (!map->path) {
        dims[0] = dims[1] = 0;
        tiles->Clear();
        return;
    }
    const float rect[4] = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
    s_pathProcs.Get().tileMap(map->path, rect, dims, tiles);
}

// The key goes through two lookups: key to prop index, then prop index and layer to path map
// index, which is what the service switches.
void MapSetPropPathable(uint32_t propKey, uint32_t layer, bool on) {
    MapData* map = Map();
    const int32_t prop = map->props ? PropsFindByKey(map->props, propKey) : -1;
    if (prop < 0 || !map->path)
        return;
    // Index 0 is the ground: a prop layer without a path map has nothing to switch.
    const uint32_t index = s_pathProcs.Get().findPropIndex(map->path, uint32_t(prop), layer);
    if (index)
        s_pathProcs.Get().setPropEnabled(map->path, index, on);
}

uint32_t MapQuerySurfaceType(const AgentPoint& point) {
    MapData* map = Map();
    if (point.plane != 0) {
        const int32_t prop = MapPropOfPlane(map, point.plane);
        const uint32_t flags =
            prop >= 0 && map->props ? PropsGetModelFlags(map->props, uint32_t(prop)) : 0;
        // The first matching flag wins, so a model with both 0x100 and 0x10 gives 28.
        return flags & 0x100 ? 28 : flags & 0x10 ? 40 : flags & 0x80 ? 12 : 0;
    }
    const MapTerrain* t = map->terrain;
    if (!t)
        return 0;
    // Rows count down from the top edge y1, so y is subtracted from it.
    const float fx = (point.x - t->rect.x0) / XY_DIST, fy = (t->rect.y1 - point.y) / XY_DIST;
    // Has to come before the casts, since converting a negative or too large float to unsigned is
    // undefined. NaN fails the test as well.
    if (!(fx >= 0 && fy >= 0 && fx < float(t->dims.x) && fy < float(t->dims.y)))
        return 0;
    const uint32_t x = uint32_t(fx), y = uint32_t(fy);
    // The grid has one more column than dims.x: with 64 tiles across, x = 3 and y = 2 give 2 * 65
    // + 3 = 133.
    const uint8_t tile = t->tileIds[y * (t->dims.x + 1) + x];
    if (tile >= t->surfaceKinds.Count())
        return 0;
    // Terrain without any of these bits reports 4, so that 0 is left for places with no known
    // surface.
    const uint32_t bits = t->surfaceKinds[tile] & 0x3C;
    return bits ? bits : 4;
}

void MapGetElementDims(uint32_t element, float dims[2]) {
    ASSERTMSG(element < MAP_ELEMENTS, "element < MAP_ELEMENTS");
    const float side = element == 0 ? 3072.0f : element == 1 ? 96.0f : 0.0f;
    dims[0] = dims[1] = side;
}
