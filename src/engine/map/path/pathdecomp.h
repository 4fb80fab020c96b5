// The build of one path map: its segments are cut where they meet (the segment index), the
// plane is decomposed into trapezoids by horizontal lines through every end point, the
// decomposition is cut down to the area reachable from the seeds, and the result is written as
// the ten per-path-map records that the path data import reads.
#pragma once

#include "base/rtl/array.h"
#include "engine/map/path/pathbsp.h"

#include <cstdint>

struct PathBuildSeed {
    double x, y;
    uint32_t pathMap;
    uint32_t unused;
};
static_assert(sizeof(PathBuildSeed) == 24);

// Vertices whose x and y fall in the same 0.01 cell are one vertex.
constexpr double PATH_VERTEX_GRID = 0.01;

// Appends the records of one path map to `out`. False (with a log line, `out` unchanged) when
// the kept area is not closed ("Failure: Infinite trapezoid bounds") or nothing is left.
bool PathBuildMap(uint32_t pathMap, const PathBuildSegment* segments, uint32_t segmentCount,
                  const PathBuildSeed* seeds, uint32_t seedCount, CArray<uint8_t>* out);
