// The build of one path map: its segments are cut where they meet (the segment index), the
// plane is decomposed into trapezoids by horizontal lines through every end point, the
// decomposition is cut down to the area reachable from the seeds, and the result is written as
// the ten per-path-map records that the path data import reads.
#pragma once

#include "base/rtl/array.h"
#include "agent/path/pathbsp.h"

#include <cstdint>

struct PathBuildSeed {
    double x, y;
    uint32_t pathMap;
    uint32_t unused;
};
static_assert(sizeof(PathBuildSeed) == 24);

// Vertices whose x and y fall in the same 0.01 cell are one vertex.
constexpr double PATH_VERTEX_GRID = 0.01;

// A portal of a path map: the segments whose portal index names it join this path map to
// `otherPathMap`, whose portal of the same pair id lies along the same edge.
struct PathPortalSource {
    uint16_t pathMap;
    uint16_t otherPathMap;
    uint16_t pairId;
    uint8_t sides; // 1: opens on the side of the segment's stored direction, 2: the other side
    uint8_t unused;
    float unused2[2];
};
static_assert(sizeof(PathPortalSource) == 16);

constexpr uint8_t PATH_PORTAL_SIDE_STORED = 1;
constexpr uint8_t PATH_PORTAL_SIDE_OTHER = 2;
// A portal may hold fewer trapezoids than this.
constexpr uint32_t PATH_PORTAL_MAX_TRAPEZOIDS = 1024;

// The extents of one-sided portals recorded while the path maps of one map are built in order,
// so that a later path map keeps its side of a portal only where the earlier side reaches.
struct PathPortalExtents;
PathPortalExtents* PathPortalExtentsCreate();
void PathPortalExtentsDestroy(PathPortalExtents* extents);

// Appends the records of one path map to `out`. False (with a log line, `out` unchanged) when
// the kept area is not closed ("Failure: Infinite trapezoid bounds"), nothing is left, or the
// portals cannot be resolved.
bool PathBuildMap(uint32_t pathMap, const PathBuildSegment* segments, uint32_t segmentCount,
                  const PathBuildSeed* seeds, uint32_t seedCount, CArray<uint8_t>* out,
                  const PathPortalSource* portals = nullptr, uint32_t portalCount = 0,
                  PathPortalExtents* extents = nullptr);
