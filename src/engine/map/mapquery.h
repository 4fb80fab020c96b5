// The query half of the map front: altitudes, paths, path lengths, walks and surface kinds of
// the current map. Path questions reach the agent layer's path data through the one record of
// procedures it installs (MapPathInstall).
#pragma once

#include "base/rtl/math.h"
#include "engine/map/mapdata.h"
#include "engine/map/mappoint.h"

struct MapPathServices {
    void (*queryPath)(MapPathObject* path, const AgentPoint& start, const AgentPoint& goal,
                      float maxDistance, uint32_t maxCount, uint32_t* count, AgentPoint* out);
    void (*queryDir)(MapPathObject* path, const AgentPoint& start, const Coord2f& direction,
                     float distance, bool singleStep, uint32_t maxCount, uint32_t* count,
                     AgentPoint* out);
    bool (*isPointInside)(MapPathObject* path, const float mapRect[4], const AgentPoint& point);
    bool (*canSnap)(MapPathObject* path, const AgentPoint& point);
    bool (*isInSync)(const MapPathObject* path);
};
// The agent layer installs its path data's answers (PathRegisterMapChunks). The null finds no
// path, answers no to every question and logs once; null puts it back.
void MapPathInstall(const MapPathServices* services);

constexpr uint32_t MAP_ELEMENTS = 2;

bool MapQueryAltitude(const AgentPoint& point, float referenceZ, float* altitude, float normal[3]);
float MapGetAltitude(const AgentPoint& point, float referenceZ);
void MapQueryPath(const AgentPoint& start, const AgentPoint& goal, float maxDistance,
                  uint32_t maxCount, uint32_t* count, AgentPoint* out);
void MapQueryPathDir(const AgentPoint& start, const Coord2f& direction, bool singleStep,
                     uint32_t maxCount, uint32_t* count, AgentPoint* out);
float MapQueryPathDistance(const AgentPoint& a, const AgentPoint& b, float limit, bool straight);
bool MapIsPointPathable(const AgentPoint& point);
bool MapCanSnapToPath(const AgentPoint& point);
bool MapPathIsInSync();
uint32_t MapQuerySurfaceType(const AgentPoint& point);
void MapGetElementDims(uint32_t element, float dims[2]);
