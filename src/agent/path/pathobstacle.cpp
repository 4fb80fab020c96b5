/*
 * Keeps a map's round obstacles in a grid of square cells, so that a query looks only at those
 * near it. The build copies each circle into the cells it may affect and packs the cell lists into
 * one array, where a cell holds a start index and a count; the writer stores that layout as bytes.
 * The look-ahead walks the cells along a movement and solves for the first contact, while the
 * point test reads a single cell. All of them count rows from the map's top edge and need the
 * rectangle the grid was built with.
 */
#include "agent/path/pathobstacle.h"

#include "base/rtl/log.h"
#include "map/chunk/mschunk.h"
#include "spatial/gridtraverse.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float OBSTACLE_INF = std::numeric_limits<float>::infinity();

// Past 65535 (or not finite) the count stands at 65536, which the record cannot hold.
uint32_t ObstacleCellCount(float extent) {
    // A part cell at the end counts as a whole one: with cells of 1024, an extent of 1025 gives 2.
    const float n = std::ceil(extent / PATH_OBSTACLE_CELL);
    return n > 0 ? (n < 65536.0f ? uint32_t(n) : 0x10000u) : 0;
}

// First contact time of a moving circle with one obstacle; +infinity when it does not approach.
float ObstacleContact(const Coord2f& p, const Coord2f& v, float r, const PathObstacle& o,
                      bool* overlapping) {
    *overlapping = false;
    const float relX = p.x - o.x, relY = p.y - o.y;
    const float m = relX * v.x + relY * v.y;
    // A dot product of zero or more means standing still or not approaching. Testing this before
    // the overlap lets a circle already inside an obstacle move out, and ensures that v2 below is
    // not zero for this reason.
    if (m >= 0)
        return OBSTACLE_INF;
    const float reach = r + o.radius;
    const float r2 = reach * reach;
    const float rel2 = relX * relX + relY * relY;
    if (rel2 < r2) {
        *overlapping = true;
        return 0;
    }
    const float v2 = v.x * v.x + v.y * v.y;
    // Solves |rel + v t| = reach for the earlier root. Speed 10 straight at an obstacle 100 away
    // with a reach of 20 gives m = -1000, disc = 1,000,000 - 100 * 9600 = 40,000 and t = (1000 -
    // 200) / 100 = 8. A mere touch, disc = 0, counts as no contact.
    const float disc = m * m - v2 * (rel2 - r2);
    if (disc <= 0)
        return OBSTACLE_INF;
    const float t = (-m - std::sqrt(disc)) / v2;
    return t < 0 ? OBSTACLE_INF : t;
}

} // namespace

// An obstacle is stored once for each cell its widened box touches, so the entry total can exceed
// `count`. On failure one line is logged and the grid is left empty, never half built.
bool PathBuildObstacleGrid(const float R[4], const PathObstacle* circles, uint32_t count,
                           PathObstacleGrid* grid) {
    grid->cellsX = ObstacleCellCount(R[2] - R[0]);
    grid->cellsY = ObstacleCellCount(R[3] - R[1]);
    grid->cells.Clear();
    grid->obstacles.Clear();
    auto fail = [grid](const char* why) {
        LogMsg(LOG_ERROR, "PathBuildObstacleGrid: %s", why);
        grid->cellsX = grid->cellsY = 0;
        grid->cells.Clear();
        grid->obstacles.Clear();
        return false;
    };
    // Checked before the lists are allocated, since their number is the product of both sides.
    if (grid->cellsX > 0xFFFF || grid->cellsY > 0xFFFF)
        return fail("map too large for the obstacle record");
    std::vector<std::vector<PathObstacle>> lists(size_t(grid->cellsX) * grid->cellsY);
    for (uint32_t i = 0; i < count; ++i) {
        const PathObstacle& o = circles[i];
        if (!(o.radius >= 0) || !std::isfinite(o.radius) || !std::isfinite(o.x) ||
            !std::isfinite(o.y))
            return fail("obstacle with a bad centre or radius");
        // The margin also puts an obstacle into cells it only comes near. The look-ahead depends
        // on this: it visits the cells under the centre's line, though the moving circle reaches
        // beyond them.
        const float reach = o.radius + PATH_OBSTACLE_MARGIN;
        const float bx0 = MathMax(o.x - reach, R[0]), bx1 = MathMin(o.x + reach, R[2]);
        const float by0 = MathMax(o.y - reach, R[1]), by1 = MathMin(o.y + reach, R[3]);
        // Obstacles whose widened box lies wholly outside the map are dropped without an error.
        if (!(bx1 > bx0) || !(by1 > by0))
            continue;
        const uint32_t c0 = uint32_t(std::floor((bx0 - R[0]) / PATH_OBSTACLE_CELL));
        const uint32_t c1 = uint32_t(std::ceil((bx1 - R[0]) / PATH_OBSTACLE_CELL));
        // Rows grow downward, so the box's upper side gives the first row and its lower side the
        // end row, which is exclusive.
        const uint32_t r0 = uint32_t(std::floor((R[3] - by1) / PATH_OBSTACLE_CELL));
        const uint32_t r1 = uint32_t(std::ceil((R[3] - by0) / PATH_OBSTACLE_CELL));
        for (uint32_t row = r0; row < r1 && row < grid->cellsY; ++row)
            for (uint32_t col = c0; col < c1 && col < grid->cellsX; ++col)
                lists[size_t(row) * grid->cellsX + col].push_back(o);
    }
    grid->cells.SetCount(uint32_t(lists.size()));
    for (size_t i = 0; i < lists.size(); ++i) {
        // The record stores a cell's count in one byte and its first index in two, which sets this
        // limit and the next.
        if (lists[i].size() > 0xFF)
            return fail("more than 255 obstacles in one cell");
        if (grid->obstacles.Count() + lists[i].size() > 0xFFFF)
            return fail("more than 65535 obstacle entries");
        // The start index is the array's count before this cell's entries are added, so the append
        // must follow.
        grid->cells[uint32_t(i)] =
            PathObstacleCell{uint32_t(lists[i].size()), grid->obstacles.Count()};
        grid->obstacles.AddArray(lists[i].data(), uint32_t(lists[i].size()));
    }
    return true;
}

// Little is checked here: the narrowing casts rely on the limits PathBuildObstacleGrid enforces.
// Cells go out row by row from the top, then the shared obstacle entries they index.
void PathWriteObstacleRecord(const PathObstacleGrid& grid, CArray<uint8_t>* out) {
    MsWriteU16(out, uint16_t(grid.cellsX));
    MsWriteU16(out, uint16_t(grid.cellsY));
    MsWriteU16(out, uint16_t(grid.obstacles.Count()));
    for (const PathObstacleCell& cell : grid.cells) {
        MsWriteU8(out, uint8_t(cell.count));
        MsWriteU16(out, uint16_t(cell.first));
    }
    for (const PathObstacle& o : grid.obstacles) {
        MsWriteF32(out, o.x);
        MsWriteF32(out, o.y);
        MsWriteF32(out, o.radius);
    }
}

// Returns the contact time in the time unit of `v`, or 0 for an overlap while approaching. When
// there is no contact the result and the centre are infinite and the radius is 0.
float PathObstacleLookAhead(const PathObstacleGrid& grid, const float R[4], const Coord2f& p,
                            const Coord2f& v, float radius, const float Q[4], Coord2f* centre,
                            float* obstacleRadius) {
    *centre = Coord2f{OBSTACLE_INF, OBSTACLE_INF};
    *obstacleRadius = 0;
    // A zero velocity has no direction, and normalising it below would divide by zero.
    if ((v.x == 0 && v.y == 0) || !grid.cellsX || !grid.cellsY)
        return OBSTACLE_INF;
    const float speed = std::sqrt(v.x * v.x + v.y * v.y);
    if (!std::isfinite(speed) || !std::isfinite(p.x) || !std::isfinite(p.y))
        return OBSTACLE_INF;
    // The walk's cells are the stored grid's own 1024-unit cells from the map's left and top
    // edges, also where the map's sides are not multiples of 1024.
    const Rect2f cells{R[0], R[3] - PATH_OBSTACLE_CELL * float(grid.cellsY),
                       R[0] + PATH_OBSTACLE_CELL * float(grid.cellsX), R[3]};
    // The walk is confined to the part of the query rectangle that lies on the map.
    const Rect2f bounds{MathMax(Q[0], R[0]), MathMax(Q[1], R[1]), MathMin(Q[2], R[2]),
                        MathMin(Q[3], R[3])};
    if (!(bounds.x1 >= bounds.x0) || !(bounds.y1 >= bounds.y0))
        return OBSTACLE_INF;
    CGridTraverse walk;
    walk.Init(cells, Coord2u{grid.cellsX, grid.cellsY});
    if (!walk.StartSegment(p, Coord2f{v.x / speed, v.y / speed}, bounds))
        return OBSTACLE_INF;
    do {
        // In this loop `continue` goes on to walk.Step(), so a cell outside the grid is passed
        // over without ending the walk.
        if (walk.m_cx >= grid.cellsX || walk.m_cy >= grid.cellsY)
            continue;
        const PathObstacleCell& cell = grid.cells[walk.m_cy * grid.cellsX + walk.m_cx];
        float best = OBSTACLE_INF;
        for (uint32_t i = 0; i < cell.count; ++i) {
            const PathObstacle& o = grid.obstacles[cell.first + i];
            bool overlapping;
            const float t = ObstacleContact(p, v, radius, o, &overlapping);
            if (overlapping || t < best) {
                best = t;
                *centre = Coord2f{o.x, o.y};
                *obstacleRadius = o.radius;
                if (overlapping)
                    return 0;
            }
        }
        // The walk stops at the first cell that yields a contact and returns the earliest one
        // found in it.
        if (best != OBSTACLE_INF)
            return best;
    } while (walk.Step());
    return OBSTACLE_INF;
}

bool PathPointInObstacle(const PathObstacleGrid& grid, const float R[4], const Coord2f& p) {
    if (!(p.x > R[0] && p.x < R[2] && p.y > R[1] && p.y < R[3]))
        return false;
    const float fc = std::floor((p.x - R[0]) / PATH_OBSTACLE_CELL);
    const float fr = std::floor((R[3] - p.y) / PATH_OBSTACLE_CELL);
    // An empty grid ends here too, as no column is below 0. The rectangle test above has already
    // ruled out negative values.
    if (!(fc < float(grid.cellsX)) || !(fr < float(grid.cellsY)))
        return false;
    const PathObstacleCell& cell = grid.cells[uint32_t(fr) * grid.cellsX + uint32_t(fc)];
    for (uint32_t i = 0; i < cell.count; ++i) {
        const PathObstacle& o = grid.obstacles[cell.first + i];
        const float dx = p.x - o.x, dy = p.y - o.y;
        // Strict comparison: a point exactly on the circle is outside, and an obstacle of radius 0
        // contains nothing.
        if (o.radius * o.radius > dx * dx + dy * dy)
            return true;
    }
    return false;
}
