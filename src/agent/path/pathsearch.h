// Queries over the path data: point location (exact and within 50 units), snapping onto the
// path maps, the best-first search over trapezoids and portals with its straightening, and
// the directional walk that slides along barriers.
#pragma once

#include "agent/path/pathdata.h"

constexpr float PATH_BUFFER_DISTANCE = 50.0f;

const PathTrapezoid* PathFindTrapezoid(PathState* state, const AgentPoint& point);
const PathTrapezoid* PathFindBufferTrapezoid(PathState* state, const AgentPoint& point);
const PathTrapezoid* PathSnapPoint(PathState* state, const AgentPoint& point, AgentPoint* out);
bool PathTrapezoidContains(const Coord2f& point, const PathTrapezoid* trapezoid);
float PathTrapezoidDistance(const Coord2f& point, const PathTrapezoid* trapezoid);

void PathQueryPath(PathState* state, const AgentPoint& start, const AgentPoint& goal,
                   float maxDistance, uint32_t maxCount, uint32_t* outCount, AgentPoint* out);

// Pulls the route found by the search straight; the start itself is not written. A walk that
// hits its step limit writes no route (count 0).
void PathFind(PathState* state, const AgentPoint& start, const AgentPoint& goal, uint32_t maxCount,
              uint32_t* outCount, AgentPoint* out);

void PathQueryDir(PathState* state, const AgentPoint& start, const Coord2f& direction,
                  float distance, bool singleStep, uint32_t maxCount, uint32_t* outCount,
                  AgentPoint* out);

// The map's rectangle (x0, y0, x1, y1) and number, which the walk and the log lines use.
void PathSetMapInfo(PathState* state, const float rect[4], uint32_t mapId);
