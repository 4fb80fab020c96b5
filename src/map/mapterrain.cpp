// The map front's terrain questions: each hands the current map's terrain to the terrain's own
// query. Without a map or a terrain they answer nothing; questions about the drawn terrain
// (its triangulation and tile textures) also answer nothing on a server terrain,
// which keeps only its samples.
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "map/map.h"
#include "map/mapquery.h"
#include "map/terrain/terrain.h"

#include <cmath>

namespace {

MapTerrain* MapTerrainOfCurrent() {
    MapData* map = MapGetCurrent();
    return map ? map->terrain : nullptr;
}

MapTerrain* MapTerrainDrawn() {
    MapTerrain* t = MapTerrainOfCurrent();
    return t && t->type == TERRAIN_TYPE_CLIENT && t->runtime ? t : nullptr;
}

void MapTerrainEmptyCursor(TerrainCursor* cursor) {
    *cursor = TerrainCursor{nullptr, 0, 0, 0, 0, 0, 0, 0, 0};
}

// A sample rectangle a cursor may walk: inside the vertex grid and not inverted.
bool MapTerrainRectInside(const MapTerrain* t, const Rect2u& r) {
    if (r.x0 <= r.x1 && r.y0 <= r.y1 && r.x1 <= t->dims.x + 1 && r.y1 <= t->dims.y + 1)
        return true;
    LogMsg(LOG_ERROR, "Map: terrain rect (%u,%u,%u,%u) outside the %ux%u vertex grid", r.x0, r.y0,
           r.x1, r.y1, t->dims.x + 1, t->dims.y + 1);
    return false;
}

} // namespace

void MapQueryTerrainGeometry(const AgentPoint& centre, float radius, float normal[3]) {
    if (centre.plane != 0) {
        normal[0] = normal[1] = 0;
        normal[2] = -1;
        return;
    }
    MapTerrain* t = MapTerrainDrawn();
    if (!t)
        return;
    if (!(radius >= 0)) {
        LogMsg(LOG_ERROR, "Map: terrain geometry asked for with radius %f", double(radius));
        return;
    }
    TerrainQueryNormal(t, TerrainCircle{centre.x, centre.y, radius}, normal);
}

bool MapQueryTerrainIntersect(const Coord3f& origin, const Coord3f& direction, float* length) {
    MapTerrain* t = MapTerrainOfCurrent();
    return t && TerrainQueryRay(t, origin, direction, length);
}

bool MapQueryTerrainLine(const Coord3f& a, const Coord3f& b, CArray<Coord3f>* vertices) {
    MapTerrain* t = MapTerrainDrawn();
    if (!t)
        return false;
    // The walk would hand back points that are not numbers.
    if (!(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))) {
        LogMsg(LOG_ERROR, "Map: terrain line asked for from (%f,%f) to (%f,%f)", double(a.x),
               double(a.y), double(b.x), double(b.y));
        return false;
    }
    return TerrainQueryLine(t, a, b, vertices);
}

bool MapQueryTerrainVertices(const TerrainRect& world, uint32_t alignment,
                             TerrainVertexRectOut* vertexRect, int32_t origin[2],
                             int32_t size[2]) {
    ASSERTMSG(vertexRect, "vertexRect");
    *vertexRect = TerrainVertexRectOut{0, 0, 0, 0};
    MapTerrain* t = MapTerrainOfCurrent();
    if (!t)
        return false;
    // Infinite corners, or sizes past the float range, would reach the terrain's rounding as
    // NaN.
    const bool finite = std::isfinite(world.x1 - world.x0) && std::isfinite(world.y1 - world.y0);
    if (!finite || !(world.x1 >= world.x0 && world.y1 >= world.y0) || !alignment ||
        (alignment & (alignment - 1))) {
        LogMsg(LOG_ERROR, "Map: terrain vertices asked for over (%f,%f,%f,%f) aligned to %u",
               double(world.x0), double(world.y0), double(world.x1), double(world.y1), alignment);
        return false;
    }
    return TerrainVertexRect(t, world, alignment, vertexRect, origin, size);
}

void MapGetTerrainVertexRect(TerrainVertexRectOut* rect) {
    *rect = TerrainVertexRectOut{0, 0, 0, 0};
    if (const MapTerrain* t = MapTerrainOfCurrent())
        TerrainInitVertexRect(rect, t);
}

void MapIterTerrainHeights(TerrainCursor* cursor, const Rect2u& rect) {
    MapTerrainEmptyCursor(cursor);
    const MapTerrain* t = MapTerrainOfCurrent();
    if (t && MapTerrainRectInside(t, rect))
        TerrainIterHeights(cursor, t, rect);
}

void MapIterTerrainData(TerrainCursor* cursor, const Rect2u& rect) {
    MapTerrainEmptyCursor(cursor);
    const MapTerrain* t = MapTerrainOfCurrent();
    if (t && MapTerrainRectInside(t, rect))
        TerrainIterTileIds(cursor, t, rect);
}

const uint16_t* MapGetTerrainTiles(uint32_t* count) {
    *count = 0;
    const MapTerrain* t = MapTerrainDrawn();
    return t ? TerrainGetTileAttributes(t, count) : nullptr;
}

const uint32_t* MapGetTerrainTileTable(uint32_t* count) {
    *count = 0;
    const MapTerrain* t = MapTerrainOfCurrent();
    return t ? TerrainGetTileTable(t, count) : nullptr;
}

void MapToggleTerrainDebug() {
    if (MapTerrain* t = MapTerrainOfCurrent())
        t->debug = !t->debug;
}

void MapToggleOccluderDisplay() {
    LogMsg(LOG_DEBUG, "Occlusion plane rendering is only enabled for Dev. build versions.");
}
