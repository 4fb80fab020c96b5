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
bool PathIsPointInside(MapPathObject* path, const float mapRect[4], const AgentPoint& point);
bool PathCanSnapPoint(MapPathObject* path, const AgentPoint& point);
