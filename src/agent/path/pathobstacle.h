// The round obstacles that the path maps do not hold (the props the zones scatter), kept in a
// grid of 1024-unit cells over the map: their build and stored record, the look-ahead that a
// moving agent asks for the first one on its way, and the point test.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "agent/path/pathdata.h"

constexpr float PATH_OBSTACLE_CELL = 1024.0f;
// Obstacles are entered in every cell within this margin of their circle, so that the look-ahead
// finds a circle from each cell it can reach.
constexpr float PATH_OBSTACLE_MARGIN = 100.0f;

// Builds the grid of the map rectangle from circles in placement order. False (grid emptied,
// one log line) when a circle has a negative or non-finite radius or centre, or when the
// stored record's widths cannot hold the result (255 entries in a cell, 65,535 in all).
bool PathBuildObstacleGrid(const float mapRect[4], const PathObstacle* circles, uint32_t count,
                           PathObstacleGrid* grid);
// The payload of the Path chunk's obstacle record.
void PathWriteObstacleRecord(const PathObstacleGrid& grid, CArray<uint8_t>* out);

// Seconds until a circle of `radius` at `start` moving by `velocity` (units a second) first
// touches an obstacle, searching the cells the ray crosses inside the query rectangle clipped
// to the map; +infinity (centre +infinity, radius 0) when none.
float PathObstacleLookAhead(const PathObstacleGrid& grid, const float mapRect[4],
                            const Coord2f& start, const Coord2f& velocity, float radius,
                            const float queryRect[4], Coord2f* centre, float* obstacleRadius);
// True when the point lies strictly inside the map and inside an obstacle of its cell.
bool PathPointInObstacle(const PathObstacleGrid& grid, const float mapRect[4], const Coord2f& p);
