#include "gr/gridcull.h"

#include "base/rtl/err.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr unsigned MAX_LINE_COUNT = GR_CULL_MAX_LINE_COUNT;
// A row's left limit may lie this far beyond its right limit from rounding alone.
constexpr float TOLERANCE = 0.1f;

// The pyramid's eight edges: the planes that meet there (A, B), the end points (P0, P1), and
// the points each plane has besides the edge (Q0, Q1 for A; R0, R1 for B).
struct CullEdge {
    uint8_t a, b, p0, p1, q0, q1, r0, r1;
};
constexpr CullEdge CULL_EDGES[8] = {
    {0, 1, 0, 1, 4, 4, 2, 2}, {1, 2, 0, 2, 1, 1, 3, 3}, {2, 3, 0, 3, 2, 2, 4, 4},
    {3, 0, 0, 4, 3, 3, 1, 1}, {0, 4, 1, 4, 0, 0, 3, 2}, {1, 4, 2, 1, 0, 0, 4, 4},
    {2, 4, 3, 2, 0, 0, 1, 4}, {3, 4, 4, 3, 0, 0, 2, 1},
};

std::atomic<GrCullFrustumProc> s_frustumProc{nullptr};

float DistSqXY(const Coord3f& a, const Coord3f& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// A vertical plane projects to a segment; the edge outlines the footprint only when it spans
// that whole segment, i.e. no other point of the plane lies further from its ends than the
// edge is long.
bool EdgeSpansVerticalPlane(const Coord3f* points, const CullEdge& e, uint8_t other0,
                            uint8_t other1) {
    const Coord3f& p0 = points[e.p0];
    const Coord3f& p1 = points[e.p1];
    const float lengthSq = DistSqXY(p0, p1);
    for (const Coord3f* p : {&p0, &p1}) {
        for (uint8_t q : {other0, other1}) {
            if (DistSqXY(*p, points[q]) > lengthSq)
                return false;
        }
    }
    return true;
}

void AddLine(Coord3f* lines, unsigned* lineCount, const Coord3f& line) {
    for (unsigned i = 0; i < *lineCount; ++i) {
        if (lines[i].x == line.x && lines[i].y == line.y && lines[i].z == line.z)
            return;
    }
    ASSERTMSG(*lineCount < MAX_LINE_COUNT, "*lineCount < MAX_LINE_COUNT");
    lines[(*lineCount)++] = line;
}

// Rows from..to of an array whose first record is row `base`.
void EmptyRows(GrCullRow* rows, int32_t base, int32_t from, int32_t to) {
    for (int32_t r = from; r < to; ++r)
        rows[r - base] = {0, 0};
}

} // namespace

unsigned IGrCullBuildLines(const Coord4f* planes, const Coord3f* points,
                           Coord3f lines[GR_CULL_MAX_LINE_COUNT]) {
    unsigned lineCount = 0;
    for (const CullEdge& e : CULL_EDGES) {
        const Coord3f& p0 = points[e.p0];
        const Coord3f& p1 = points[e.p1];
        if (p0.x == p1.x && p0.y == p1.y)
            continue; // vertical edge
        const Coord4f& planeA = planes[e.a];
        const Coord4f& planeB = planes[e.b];
        // Two planes facing the same way vertically meet inside the footprint.
        if ((planeA.z < 0 && planeB.z < 0) || (planeA.z > 0 && planeB.z > 0))
            continue;
        if (planeA.z == 0 && !EdgeSpansVerticalPlane(points, e, e.q0, e.q1))
            continue;
        if (planeB.z == 0 && !EdgeSpansVerticalPlane(points, e, e.r0, e.r1))
            continue;

        const float ex = p0.y - p1.y, ey = p1.x - p0.x;
        const float s = MathRecipSqrt(ex * ex + ey * ey);
        Coord3f line = {ex * s, ey * s, 0};
        line.z = -(line.x * p0.x + line.y * p0.y);
        if (line.x == 0)
            continue; // along x: the rows bound y already

        // Point the line's normal out of the footprint, the way the two planes face.
        const float nx = planeA.x + planeB.x, ny = planeA.y + planeB.y;
        const float dx = p1.x - p0.x, dy = p1.y - p0.y;
        const float planeSide = nx * dy - ny * dx;
        const float lineSide = line.x * dy - line.y * dx;
        if ((planeSide > 0) != (lineSide > 0))
            line = {-line.x, -line.y, -line.z};
        AddLine(lines, &lineCount, line);
    }
    return lineCount;
}

void GrCullGridLinesInFrustum(const Coord4f* planes, const Coord3f* points, const Coord2f& gridStep,
                              const GrCullRowRange& horzLineRange, GrCullRow* horzLineData,
                              Rect2i* overallBounds) {
    ASSERTMSG(gridStep.x > 0, "gridStep.x > 0");
    ASSERTMSG(gridStep.y > 0, "gridStep.y > 0");
    ASSERTMSG(horzLineData || (horzLineRange.min == horzLineRange.max),
              "horzLineData || (horzLineRange.min == horzLineRange.max)");
    ASSERTMSG(horzLineData || overallBounds, "horzLineData || overallBounds");

    float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (unsigned i = 1; i < GR_CULL_FRUSTUM_POINTS; ++i) {
        minX = MathMin(minX, points[i].x);
        maxX = MathMax(maxX, points[i].x);
        minY = MathMin(minY, points[i].y);
        maxY = MathMax(maxY, points[i].y);
    }
    const Rect2i cells = {MathFloorToInt(minX / gridStep.x), MathFloorToInt(minY / gridStep.y),
                          MathCeilToInt(maxX / gridStep.x), MathCeilToInt(maxY / gridStep.y)};

    Coord3f lines[MAX_LINE_COUNT];
    const unsigned lineCount = IGrCullBuildLines(planes, points, lines);

    if (horzLineData) {
        const int32_t rowMin = horzLineRange.min, rowMax = horzLineRange.max;
        // Rows outside the footprint's cells are empty and never computed.
        const int32_t first = std::max(rowMin, std::min(cells.y0, rowMax));
        const int32_t last = std::max(first, std::min(cells.y1, rowMax));
        EmptyRows(horzLineData, rowMin, rowMin, first);
        for (int32_t r = first; r < last; ++r) {
            const float yLo = float(r) * gridStep.y;
            const float yHi = yLo + gridStep.y;
            float x0 = minX, x1 = maxX;
            for (unsigned i = 0; i < lineCount; ++i) {
                const Coord3f* curr = &lines[i];
                ASSERTMSG(curr->x, "curr->x");
                // The end of the strip where this line lets the most through.
                const float y = curr->y > 0 ? yLo : yHi;
                const float x = (-curr->y * y - curr->z) / curr->x;
                if (curr->x < 0)
                    x0 = x0 > x ? x0 : x;
                else
                    x1 = x1 < x ? x1 : x;
            }
            ASSERTMSG(x1 + TOLERANCE >= x0, "x1 + TOLERANCE >= x0");
            horzLineData[r - rowMin] = {MathFloorToInt(x0 / gridStep.x),
                                        MathCeilToInt(x1 / gridStep.x)};
        }
        EmptyRows(horzLineData, rowMin, last, rowMax);
    }
    if (overallBounds)
        *overallBounds = cells;
}

void GrCullSetFrustumProc(GrCullFrustumProc proc) {
    s_frustumProc.store(proc, std::memory_order_release);
}

void GrCullGridLines(const Coord2f& gridStep, const GrCullRowRange& horzLineRange,
                     GrCullRow* horzLineData, Rect2i* overallBounds) {
    const Coord4f* planes = nullptr;
    const Coord3f* points = nullptr;
    const GrCullFrustumProc proc = s_frustumProc.load(std::memory_order_acquire);
    if (proc && proc(&planes, &points)) {
        GrCullGridLinesInFrustum(planes, points, gridStep, horzLineRange, horzLineData,
                                 overallBounds);
        return;
    }
    // No view: nothing can be seen.
    ASSERTMSG(gridStep.x > 0, "gridStep.x > 0");
    ASSERTMSG(gridStep.y > 0, "gridStep.y > 0");
    ASSERTMSG(horzLineData || (horzLineRange.min == horzLineRange.max),
              "horzLineData || (horzLineRange.min == horzLineRange.max)");
    ASSERTMSG(horzLineData || overallBounds, "horzLineData || overallBounds");
    if (horzLineData)
        EmptyRows(horzLineData, horzLineRange.min, horzLineRange.min, horzLineRange.max);
    if (overallBounds)
        *overallBounds = {0, 0, 0, 0};
}
