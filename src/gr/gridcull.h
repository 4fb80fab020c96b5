// Grid culling: which cells of a regular grid on the horizontal plane the view can see. The
// view frustum's pyramid is projected straight down, its footprint bounded by at most five
// lines, and the covered cells are returned row by row with the cell rectangle of the whole
// footprint. The map's visibility pass runs it over terrain blocks.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

// Rows min <= row < max.
struct GrCullRowRange {
    int32_t min, max;
};
// The cells x0 <= column < x1 of one row that may be visible; {0, 0} means none.
struct GrCullRow {
    int32_t x0, x1;
};

constexpr unsigned GR_CULL_FRUSTUM_PLANES = 5; // sides 0 to 3, the far plane 4
constexpr unsigned GR_CULL_FRUSTUM_POINTS = 5; // the eye, then the far corners in order
constexpr unsigned GR_CULL_MAX_LINE_COUNT = 5;

// Fills horzLineData[0 .. max - min) for the rows of horzLineRange and *overallBounds with the
// footprint's cells {x0, y0, x1, y1}; either output may be null, not both, and without rows
// the range must be empty. Grid steps must be positive. Reads the current view's frustum;
// with none every row is empty and the bounds are zero.
void GrCullGridLines(const Coord2f& gridStep, const GrCullRowRange& horzLineRange,
                     GrCullRow* horzLineData, Rect2i* overallBounds);

// The same for a given frustum: planes {nx, ny, nz, d} with normals pointing out (0 to 3 the
// sides, 4 the far plane) and points (0 the eye or the near centre, 1 to 4 the far corners;
// side plane i holds the eye and corners i and i + 1, plane 0 corners 4 and 1).
void GrCullGridLinesInFrustum(const Coord4f* planes, const Coord3f* points, const Coord2f& gridStep,
                              const GrCullRowRange& horzLineRange, GrCullRow* horzLineData,
                              Rect2i* overallBounds);

// The current view's frustum, supplied by the transform module: false when there is none.
// The pointers stay valid until the view or projection changes.
using GrCullFrustumProc = bool (*)(const Coord4f** planes, const Coord3f** points);
void GrCullSetFrustumProc(GrCullFrustumProc proc);

// Internal, for tests: the footprint's lines {a, b, c} (a x + b y + c <= 0 inside), each
// distinct line once; returns their count.
unsigned IGrCullBuildLines(const Coord4f* planes, const Coord3f* points,
                           Coord3f lines[GR_CULL_MAX_LINE_COUNT]);
