// The segment index of one path map under construction: a binary space partition of the
// segments inserted so far by their supporting lines. For a new segment it answers where the
// segment must be cut so that the decomposition only ever sees segments that touch at their
// end points, and which of its pieces already lie on earlier collinear segments.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

// A segment of the path build: the first point is the one with the greater y, on equal y the
// one with the greater x.
struct PathBuildSegment {
    double x0, y0; // first point
    double x1, y1; // second point
    double dx, dy; // second minus first
    uint16_t pathMap;
    int16_t portal; // index within its path map, -1 when not a portal
    uint32_t unused;
};
static_assert(sizeof(PathBuildSegment) == 56);

constexpr uint32_t PATH_SPLIT_NEW_VERTEX = 1; // a vertex must be made here (else an existing end)
constexpr uint32_t PATH_SPLIT_COVERED = 2;    // the piece up to the next parameter lies on an
                                              // earlier segment and is not inserted again

struct PathSplitParam {
    double t; // 0 at the first point, 1 at the second
    uint32_t flags;
    uint32_t unused;
};
static_assert(sizeof(PathSplitParam) == 16);

enum PathBspResult {
    PATH_BSP_INSERTED,
    PATH_BSP_COVERED, // the whole segment lies on earlier segments: nothing inserted
    PATH_BSP_INVALID, // not finite, zero length or out of range: refused with a log line
};

// Coordinates beyond this magnitude are refused: the cross products would lose all precision.
constexpr double PATH_BUILD_COORD_LIMIT = 1e8;

struct PathBsp;

PathBsp* PathBspCreate(uint32_t pathMap);
void PathBspDestroy(PathBsp* index);
// Computes the split parameters of `segment` against the index (sorted by t, first 0 and last 1
// unless covered pieces were trimmed from the ends) and inserts the segment. `outCopy` receives
// the segment trimmed to its first and last remaining parameters.
PathBspResult PathBspInsert(PathBsp* index, const PathBuildSegment& segment,
                            PathBuildSegment* outCopy, CArray<PathSplitParam>* outSplits);
// True when the segment's coordinates are finite, within the limit and not all equal.
bool PathBuildSegmentValid(const PathBuildSegment& segment);
