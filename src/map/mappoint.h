// A point on the map's walkable planes, shared by the map queries, the path data and the agents.
#pragma once

#include <cstdint>

struct AgentPoint {
    float x, y;
    uint32_t plane;  // path map index: 0 the ground, above that a prop's walkable layer
    uintptr_t extra; // in path query results the trapezoid holding the point, else 0
};
