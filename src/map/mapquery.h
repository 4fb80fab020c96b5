// The query half of the map front: altitudes, paths, path lengths, walks and surface kinds of
// the current map. Path questions reach the agent layer's path data through the one record of
// procedures it installs (MapPathInstall).
#pragma once

#include "base/rtl/math.h"
#include "map/mapdata.h"
#include "map/mappoint.h"
#include "map/props/props.h"
#include "map/terrain/terrain.h"

// Installed by `AgentInit` (`agent/path/pathfront.cpp`); tests install their own. The default
// is `NULL_SERVICES` in `mapquery.cpp`.
struct MapPathServices {
    void (*queryPath)(MapPathObject* path, const AgentPoint& start, const AgentPoint& goal,
                      float maxDistance, uint32_t maxCount, uint32_t* count, AgentPoint* out);
    void (*queryDir)(MapPathObject* path, const AgentPoint& start, const Coord2f& direction,
                     float distance, bool singleStep, uint32_t maxCount, uint32_t* count,
                     AgentPoint* out);
    bool (*isPointInside)(MapPathObject* path, const float mapRect[4], const AgentPoint& point);
    bool (*canSnap)(MapPathObject* path, const AgentPoint& point);
    bool (*isInSync)(const MapPathObject* path);
    float (*queryObstacle)(const MapPathObject* path, const float mapRect[4], const Coord2f& start,
                           const Coord2f& velocity, float radius, const float queryRect[4],
                           Coord2f* centre, float* obstacleRadius);
    void (*tileMap)(const MapPathObject* path, const float mapRect[4], uint32_t dims[2],
                    CArray<uint8_t>* tiles);
    uint32_t (*findPropIndex)(const MapPathObject* path, uint32_t propId, uint32_t layer);
    void (*setPropEnabled)(MapPathObject* path, uint32_t index, bool on);
};
// The agent layer installs its path data's answers (PathRegisterMapChunks). The null finds no
// path, answers no to every question and logs once; null puts it back.
void MapPathInstall(const MapPathServices* services);

// The rest of what the map front asks of the agent layer: the prop behind a path map, the path
// debug display and the sight data. The agent layer installs it with its path services; the
// null names no prop, draws nothing, never blocks a sight line and logs once.
struct MapSight;
// Installed by `AgentInit` (`agent/path/pathdisplay.cpp`); tests install their own. The default
// is `NULL_FRONT` in `maprays.cpp`.
struct MapFrontServices {
    void (*getProp)(const MapPathObject* path, uint32_t index, int32_t* propId, int32_t* layer);
    void (*toggleDisplay)(MapPathObject* path, uint32_t colour);
    void (*collectDisplayModels)(MapPathObject* path, CArray<uintptr_t>* models);
    // True when blocked; `distance` is the parameter in [0, 1] of the nearest block.
    bool (*sightQueryLine)(MapSight* sight, const Coord3f& from, const Coord3f& to, uint32_t mask,
                           float* distance, float radius);
    void (*sightSetEnabled)(MapSight* sight, uint32_t key, uint32_t value);
};
void MapFrontInstall(const MapFrontServices* services);

constexpr uint32_t MAP_ELEMENTS = 2;
constexpr float MAP_RAY_LENGTH = 25000.0f;
constexpr uint32_t MAP_SIGHT_TERRAIN = 0x10;
constexpr uint32_t MAP_PATH_DISPLAY_COLOUR = 0xFFFF0000;

bool MapQueryAltitude(const AgentPoint& point, float referenceZ, float* altitude, float normal[3]);
float MapGetAltitude(const AgentPoint& point, float referenceZ);
// The terrain's altitude alone (no prop surfaces); 0 and a log line off the terrain.
float MapQueryTerrainAltitude(const Coord2f& point, float referenceZ);
void MapQueryPath(const AgentPoint& start, const AgentPoint& goal, float maxDistance,
                  uint32_t maxCount, uint32_t* count, AgentPoint* out);
void MapQueryPathDir(const AgentPoint& start, const Coord2f& direction, bool singleStep,
                     uint32_t maxCount, uint32_t* count, AgentPoint* out);
float MapQueryPathDistance(const AgentPoint& a, const AgentPoint& b, float limit, bool straight);
bool MapIsPointPathable(const AgentPoint& point);
bool MapCanSnapToPath(const AgentPoint& point);
bool MapPathIsInSync();
// Seconds until a circle of `radius` moving from `point` by `velocity` meets the first round
// obstacle inside the query rectangle (+infinity when none), with its centre and radius.
float MapQueryPathObstacle(const AgentPoint& point, const Coord2f& velocity, float radius,
                           const float queryRect[4], Coord2f* centre, float* obstacleRadius);
// The path tile map: a byte per 96-unit tile, 0 where the ground's path map covers it.
void MapGetPathTileMap(uint32_t dims[2], CArray<uint8_t>* tiles);
// Switches the path map of a prop's walkable layer on or off; nothing when the key names no
// prop or the layer has no path map.
void MapSetPropPathable(uint32_t propKey, uint32_t layer, bool on);
uint32_t MapQuerySurfaceType(const AgentPoint& point);
void MapGetElementDims(uint32_t element, float dims[2]);

// Where a ray of MAP_RAY_LENGTH first meets the props near the camera or the terrain; the plane
// is the path map of the prop layer hit, 0 for the terrain. No hit gives (0, 0, 0) and plane 0.
bool MapIntersectRay(const Coord3f& origin, const Coord3f& direction, Coord3f* hit,
                     uint32_t* plane);
// True when the sight data (and, with MAP_SIGHT_TERRAIN in flags, the terrain) blocks the
// segment; `distance` gets the nearest block as a parameter in [0, 1] along it, 1 when none.
bool MapQueryLineOfSight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* distance,
                         float reach);
void MapSetSightEnabled(uint32_t key, uint32_t value);
void MapTogglePathDisplay();
// The prop surface under a point on a prop's path map; false when the plane names no prop or
// the prop has no surface there.
bool MapQueryPropAltitude(const AgentPoint& point, float terrainAltitude, float referenceZ,
                          float* altitude);
// The prop surface a point on a prop's path map stands on, for a decal of the radius: the
// prop's model (the props' drawing keeps it), its collision layer counted from 1 and the point
// at the surface's altitude. False, the outputs untouched, when the plane names no prop or the
// prop has no model.
bool MapQueryPropSurface(const AgentPoint& point, float radius, uintptr_t* model, uint32_t* layer,
                         Coord3f* at);

// The props of the current map by key (index for the model name); a key that names no prop
// changes nothing.
const char16_t* MapGetPropModelName(uint32_t index);
void MapPropRestoreBlitTexture(uint32_t propKey, uint32_t blitId);
void MapPropPlaySequence(uint32_t propKey, uint32_t sequenceId, uint32_t flags);
void MapPropSetColorAdjust(uint32_t propKey, const float values[5]);
void MapPropPaintTexture(uint32_t propKey, uintptr_t userData, PropPaintProc paint);
void MapCyclePropsVisMode();

// ---- The terrain of the current map ----
// Each answers nothing (false, 0, an empty cursor or rect, an untouched normal) without a map
// or a terrain.

// The ground normal under a disc; (0, 0, -1) on a prop plane.
void MapQueryTerrainGeometry(const AgentPoint& centre, float radius, float normal[3]);
// Shortens the length (at most 40000) to the ray's first hit with the ground.
bool MapQueryTerrainIntersect(const Coord3f& origin, const Coord3f& direction, float* length);
// The drawn ground along a segment as a polyline (TerrainQueryLine); ends that are not finite
// are logged and give none.
bool MapQueryTerrainLine(const Coord3f& a, const Coord3f& b, CArray<Coord3f>* vertices);
// The vertex rectangle under a world rectangle (TerrainVertexRect); an inverted rectangle or
// an alignment that is not a power of two is logged and gives an empty rectangle.
bool MapQueryTerrainVertices(const TerrainRect& world, uint32_t alignment,
                             TerrainVertexRectOut* vertexRect, int32_t origin[2], int32_t size[2]);
// {0, 0, width + 1, height + 1} of the vertex grid.
void MapGetTerrainVertexRect(TerrainVertexRectOut* rect);
// Cursors over the height and tile-id samples of a rectangle of the vertex grid; a rectangle
// outside the grid is logged and gives an empty cursor.
void MapIterTerrainHeights(TerrainCursor* cursor, const Rect2u& rect);
void MapIterTerrainData(TerrainCursor* cursor, const Rect2u& rect);
// The tile slots' attributes (average colour, RGB 5:6:5) and the surface kind of each tile id.
const uint16_t* MapGetTerrainTiles(uint32_t* count);
const uint32_t* MapGetTerrainTileTable(uint32_t* count);
void MapToggleTerrainDebug();
// Occluder planes are drawn only by development builds: this logs and changes nothing.
void MapToggleOccluderDisplay();
