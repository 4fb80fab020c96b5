// The ground's walkable area, derived from the terrain during the path build: every 96-unit
// cell is split into two triangles classified by slope, the area reachable from the start
// points is flooded, and its boundary is traced, simplified and turned into the segments of
// path map 0.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "agent/path/pathbsp.h"

#include <cstdint>

constexpr float PATH_FLOOD_CELL = 96.0f;

enum : uint32_t {
    PATH_TRI_BLOCKED = 0x1,
    PATH_TRI_STEEP = 0x2,
    PATH_TRI_FLOODED = 0x4,
    PATH_TRI_ANCHOR = 0x10, // a start point or a portal segment lies in the cell
    PATH_TRI_NEAR = 0x20,   // within two cells of one
};

struct PathFloodInput {
    uint32_t mapVersion; // the top byte of the map parameters' flag word
    bool flat;           // bit 0 of that word
    uint32_t width, height;
    const float* heights; // width x height samples, rows from the top
    float left, top;      // the map rectangle's left x and top y
    const Coord2f* starts;
    uint32_t startCount;
    const Coord2f* portalPoints; // pairs: the ends of one portal segment
    uint32_t portalPointCount;
};

// Appends the ground's boundary segments to `segments` and shuffles the whole array with the
// fixed seed. False (one log line, `segments` unchanged) when the terrain is too small or too
// large for the grid.
bool PathFloodTerrain(const PathFloodInput& input, CArray<PathBuildSegment>* segments);

// The fixed shuffle of the build: the generator seeded with 0, element i swapped with element
// (next value mod n) for i from n - 1 down to 0.
void PathShuffleSegments(PathBuildSegment* segments, uint32_t count);

// The triangle grid of the flood, exposed for tests: (width + 2) x (height + 2) cells, two
// triangles per cell (0 the upper-left half, 1 the lower-right), each an angle and a flag word.
struct PathFloodTri {
    float angle;
    uint32_t flags;
};
struct PathFloodGrid {
    uint32_t cols = 0, rows = 0;
    CArray<PathFloodTri> tris; // 2 per cell, row-major
    const PathFloodTri& At(uint32_t col, uint32_t row, uint32_t tri) const {
        return tris[(row * cols + col) * 2 + tri];
    }
};
// Classifies, marks and floods without tracing.
bool PathFloodClassify(const PathFloodInput& input, PathFloodGrid* grid);
