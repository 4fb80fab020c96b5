// The wrapper of the outside path-finding library for maps that carry its mesh: the library's
// module and engine, the loaded mesh and the agent shape, and the altitude, path and walk
// queries the map front asks while a mesh is loaded. The library cannot be loaded on this
// platform, so every wrapper is without a mesh and the map's own path data answers.
#pragma once

#include "map/mappoint.h"
#include "platform/extlib/extlib.h"

#include <cstdint>

class INavEngine;
class INavMesh;
class INavShape;
class INavErrorHandler;

constexpr const char* PE_MODULE_NAME = "PathEngine.dll";
constexpr uint32_t PE_ENTRY_ORDINAL = 1;

struct MapPathEngine {
    INavEngine* engine = nullptr;
    INavMesh* mesh = nullptr;
    INavShape* shape = nullptr;
    INavErrorHandler* handler = nullptr;
    HExtLib module = nullptr;
    void* entry = nullptr;
};

MapPathEngine* PeCreate();
// Null when the library refuses a non-empty chunk; an empty chunk, or any chunk without the
// library, gives a wrapper without a mesh.
MapPathEngine* PeLoad(uint32_t bytes, const void* data);
// Null does nothing.
void PeDestroy(MapPathEngine* pe);

bool PeIsLoaded(const MapPathEngine* pe);
// Altitude 0 off the mesh; z grows downwards, so it is the negated mesh height.
void PeQueryAltitude(MapPathEngine* pe, const AgentPoint& point, float* altitude);
// At most maxCount points of the library's path (smoothed when asked); none when either end is
// off the mesh or no path exists. The search limit is not used.
void PeQueryPath(MapPathEngine* pe, const AgentPoint& start, const AgentPoint& goal, bool smooth,
                 float searchLimit, uint32_t maxCount, uint32_t* count, AgentPoint* out);
// A walk along the direction of at most two moves, sliding along what it meets unless it stops
// at the first contact; at most two points.
void PeQueryPathDir(MapPathEngine* pe, const AgentPoint& start, const float direction[2],
                    bool stopAtContact, uint32_t maxCount, uint32_t* count, AgentPoint* out);
