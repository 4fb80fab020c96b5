// The path data's face toward the map: the Path chunk's procedures, prop switching, point tests
// and the lookups the map front forwards.
#pragma once

#include "map/mapdata.h"
#include "agent/path/pathsearch.h"

#include <vector>

struct MapPathObject {
    PathState* state;
    uintptr_t display = 0; // the debug display's model while it is shown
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

// The map front's calls for prop planes, the path display and the sight data (part of
// PathRegisterMapChunks).
void PathRegisterMapFront();
void PathUnregisterMapFront();

// The debug display of the ground's path map: its barrier edges as walls 200 high around the
// ground and the round obstacles as cylinders, one model in one colour. Without path maps there
// is nothing to show.
void PathToggleDisplay(MapPathObject* path, uint32_t colour);
void PathCollectDisplayModels(MapPathObject* path, CArray<uintptr_t>* models);
// The display's triangles; false when they do not fit one model.
bool PathBuildDisplayGeometry(const MapPathObject* path, std::vector<Coord3f>* positions,
                              std::vector<uint16_t>* indices);
