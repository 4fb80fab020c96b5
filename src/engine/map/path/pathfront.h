// The path data's face toward the map: the Path chunk's procedures, prop switching, point tests
// and the lookups the map front forwards.
#pragma once

#include "engine/map/mapdata.h"
#include "engine/map/path/pathsearch.h"

struct MapPathObject {
    PathState* state;
};

// Installs the agent layer's chunk procedures in the map layer (the assembly calls it once at
// start-up, before any map opens); PathUnregisterMapChunks removes them.
void PathRegisterMapChunks();
void PathUnregisterMapChunks();

MapPathObject* PathCreate(const uint32_t identity[4], uint32_t startCount,
                          const Coord2f* startPoints);
MapPathObject* PathLoad(const uint32_t identity[4], uint32_t bytes, const void* data,
                        CMsProgress* progress);
void PathDestroy(MapPathObject* path);

bool PathIsInSync(const MapPathObject* path);
uint32_t PathFindPropIndex(const MapPathObject* path, uint32_t propId, uint32_t layer);
void PathGetProp(const MapPathObject* path, uint32_t index, int32_t* propId, int32_t* layer);
void PathDisableProp(MapPathObject* path, uint32_t index);
void PathEnableProp(MapPathObject* path, uint32_t index);
void PathSetPropEnabled(MapPathObject* path, uint32_t index, bool on);
bool PathIsPointInside(MapPathObject* path, const float mapRect[4], const AgentPoint& point);
bool PathCanSnapPoint(MapPathObject* path, const AgentPoint& point);
// Seconds until a circle moving from `start` meets the first round obstacle (+infinity when
// none), with that obstacle's centre and radius.
float PathQueryObstacle(const MapPathObject* path, const float mapRect[4], const Coord2f& start,
                        const Coord2f& velocity, float radius, const float queryRect[4],
                        Coord2f* centre, float* obstacleRadius);
// One byte per 96-unit tile of the map rectangle, rows from the top: 0 where a trapezoid of the
// ground's path map covers the tile, else 1.
void PathGetTileMap(const MapPathObject* path, const float mapRect[4], uint32_t dims[2],
                    CArray<uint8_t>* tiles);
