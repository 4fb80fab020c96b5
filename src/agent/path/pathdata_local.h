// The records behind PathState, shared by the path modules.
#pragma once

#include "agent/path/pathdata.h"

struct PathPropKey {
    uint32_t key; // prop id << 16 | layer; the array is sorted by it
    uint32_t pathMap;
};

struct PathStaticData {
    uint32_t refs = 1;
    uint32_t identity[4] = {};
    CArray<PathMap> maps;
    CArray<PathPropKey> propIndex;
    PathObstacleGrid obstacles;
    CArray<Coord2f> startPoints;
    uint32_t trapezoidCount = 0;
    bool mismatch = false;
};

struct PathState {
    PathStaticData* data = nullptr;
    CArray<uint32_t> mapFlags;
    CArray<PathNode*> nodeOf;      // per trapezoid id
    CArray<uint32_t> visitedStamp; // per query node id: the tolerant location's visited set
    uint32_t stamp = 0;
    CArray<PathNode*> heap{64};
    CBlockAlloc nodeAlloc;
    CArray<PathNode*> nodeList{64};
    uint32_t perturbCounter = 0;
    CArray<PathPortalWindow> windows{10};
    CArray<PathQueryNode*> stack{64};
    CArray<uint8_t> marks;
    uintptr_t display = 0;
    uint32_t nodeCount = 0; // query nodes over all path maps (ids are 1..nodeCount)
    float mapRect[4] = {-1e30f, -1e30f, 1e30f, 1e30f};
    uint32_t mapId = 0;
};

// The path map that holds a trapezoid, by its id range.
uint32_t PathMapOfTrapezoid(const PathState* state, const PathTrapezoid* trapezoid);
