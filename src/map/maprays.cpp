// The map front's ray and sight-line queries, the prop surfaces of path planes and the
// path debug display: they combine the props, the terrain and the agent layer's path and sight
// data.
#include "map/mapquery.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "map/map.h"
#include "map/map_local.h"
#include "map/mapdrawing.h"
#include "map/props/props.h"
#include "map/terrain/terrain.h"

#include <atomic>

namespace {

// One flag serves all the fallbacks below, so a miss in any of them counts as the first miss for
// the others too.
std::atomic<bool> s_mapNoFrontLogged;

void MapRaysNullWarn() {
    if (UpcallFirstMiss(&s_mapNoFrontLogged))
        LogMissingService("Map: no path display or sight services installed");
}

// The -1 pair is what the callers test for as "no prop", so without installed services a plane
// resolves to nothing.
void MapRaysNullGetProp(const MapPathObject*, uint32_t, int32_t* propId, int32_t* layer) {
    MapRaysNullWarn();
    *propId = -1;
    *layer = -1;
}
void MapRaysNullToggle(MapPathObject*, uint32_t) {
    MapRaysNullWarn();
}
// The only fallback that logs nothing; the caller's list stays as it was.
void MapRaysNullCollect(MapPathObject*, CArray<uintptr_t>*) {}
// Reports a clear line over its full length, which leaves MapQueryLineOfSight to be decided by the
// terrain alone.
bool MapRaysNullSight(MapSight*, const Coord3f&, const Coord3f&, uint32_t, float* distance, float) {
    MapRaysNullWarn();
    *distance = 1.0f;
    return false;
}
void MapRaysNullSightEnabled(MapSight*, uint32_t, uint32_t) {
    MapRaysNullWarn();
}

// The queries call through the table without checking an entry for null, so each service needs a
// function here.
constexpr MapFrontServices NULL_FRONT = {.getProp = MapRaysNullGetProp,
                                         .toggleDisplay = MapRaysNullToggle,
                                         .collectDisplayModels = MapRaysNullCollect,
                                         .sightQueryLine = MapRaysNullSight,
                                         .sightSetEnabled = MapRaysNullSightEnabled};
// constinit fixes the fallback table before any dynamic initialisation, so start-up code can
// already call through it.
constinit CUpcall<MapFrontServices> s_front(&NULL_FRONT);

MapData* MapRaysMap() {
    MapData* map = MapGetCurrent();
    ASSERTMSG(map, "map");
    return map;
}

} // namespace

void MapFrontInstall(const MapFrontServices* services) {
    s_front.Install(services);
}

// Plane 0 is the ground and belongs to no prop, so it gives -1 without asking the path layer, as
// does a map with no path data.
int32_t MapPropOfPlane(MapData* map, uint32_t plane) {
    if (!map->path || !plane)
        return -1;
    int32_t prop = -1, layer = -1;
    s_front.Get().getProp(map->path, plane, &prop, &layer);
    return prop;
}

bool MapQueryPropAltitude(const AgentPoint& point, float terrainAltitude, float referenceZ,
                          float* altitude) {
    *altitude = 0;
    MapData* map = MapRaysMap();
    if (!map->path || !map->props)
        return false;
    int32_t prop = -1, layer = -1;
    s_front.Get().getProp(map->path, point.plane, &prop, &layer);
    if (prop < 0 || layer < 0)
        return false;
    return PropsQueryAltitude(map->props, uint32_t(prop), uint32_t(layer),
                              Coord3f{point.x, point.y, terrainAltitude}, referenceZ, altitude);
}

// The outputs are written only on success; after false they keep the caller's values.
bool MapQueryPropSurface(const AgentPoint& point, float radius, uintptr_t* model, uint32_t* layer,
                         Coord3f* at) {
    MapData* map = MapGetCurrent();
    if (!map || !map->path || !map->props || point.plane == 0)
        return false;
    int32_t prop = -1, propLayer = -1;
    s_front.Get().getProp(map->path, point.plane, &prop, &propLayer);
    if (prop < 0 || propLayer < 0)
        return false;
    // The index comes from the path data, which may name a prop this map does not hold.
    const std::vector<Prop>& props = map->props->props;
    // Negative indices are already gone, so the cast is exact, and the size test must come before
    // the element is read.
    if (uint32_t(prop) >= props.size() || !props[uint32_t(prop)].model)
        return false;
    float altitude = 0;
    MapQueryAltitude(point, radius, &altitude, nullptr);
    *model = props[uint32_t(prop)].model;
    // The models number their collision layers from 1, the path data a prop's layers from 0.
    *layer = uint32_t(propLayer) + 1;
    *at = Coord3f{point.x, point.y, altitude};
    return true;
}

// Finds the nearest hit by letting both queries share one shrinking length. With a prop hit at
// 500, ground at 800 is out of reach and the prop's plane stands; ground at 300 cuts the length to
// 300 and resets the plane to 0. The hit point is origin plus direction times length, and
// direction is not normalised here.
bool MapIntersectRay(const Coord3f& origin, const Coord3f& direction, Coord3f* hit,
                     uint32_t* plane) {
    MapData* map = MapRaysMap();
    float length = MAP_RAY_LENGTH;
    bool found = false;
    *plane = 0;
    // Layer 0 has no counterpart in the path data: layer - 1 would wrap to 4294967295, so the
    // lookup is skipped and the plane stays 0.
    uint32_t prop = 0, layer = 0;
    if (map->props && PropsIntersectRay(map->props, origin, direction, &length, &prop, &layer)) {
        found = true;
        // The models number their collision layers from 1, the path data a prop's layers from 0.
        if (map->path && layer > 0)
            *plane = MapPathFindPropIndex(map->path, prop, layer - 1);
    }
    if (map->terrain && TerrainQueryRay(map->terrain, origin, direction, &length)) {
        found = true;
        *plane = 0;
    }
    if (!found) {
        *hit = Coord3f{0, 0, 0};
        return false;
    }
    *hit = Coord3f{origin.x + direction.x * length, origin.y + direction.y * length,
                   origin.z + direction.z * length};
    return true;
}

// Returns true when the line is blocked, not when it is clear. The distance is a fraction of the
// way from one end to the other, with 1 meaning the whole way.
bool MapQueryLineOfSight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* distance,
                         float reach) {
    MapData* map = MapRaysMap();
    *distance = 1.0f;
    if (from.x == to.x && from.y == to.y && from.z == to.z)
        return false;
    bool blocked = false;
    if (map->sight)
        blocked = s_front.Get().sightQueryLine(map->sight, from, to, flags, distance, reach);
    // The terrain gets its own fraction so that it can't overwrite a nearer hit: after a block at
    // 0.6, ground at 0.4 replaces it and ground at 0.8 does not. If nothing blocked before, even
    // ground at exactly 1 counts.
    float t = 1.0f;
    if ((flags & MAP_SIGHT_TERRAIN) && map->terrain &&
        TerrainQuerySegment(map->terrain, from, to, &t) && (!blocked || t < *distance)) {
        *distance = t;
        blocked = true;
    }
    return blocked;
}

void MapSetSightEnabled(uint32_t key, uint32_t value) {
    MapData* map = MapRaysMap();
    if (map->sight)
        s_front.Get().sightSetEnabled(map->sight, key, value);
}

void MapTogglePathDisplay() {
    MapData* map = MapRaysMap();
    if (map->path)
        s_front.Get().toggleDisplay(map->path, MAP_PATH_DISPLAY_COLOUR);
}

// Works on the map it is handed, which must not be null, rather than on the current one.
void MapCollectPathDisplay(MapData* map, CArray<uintptr_t>* models) {
    if (map->path)
        s_front.Get().collectDisplayModels(map->path, models);
}
