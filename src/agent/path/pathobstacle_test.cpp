#include "agent/path/pathobstacle.h"

#include "map/map_test_util.h"
#include "agent/path/path_test_util.h"
#include "agent/path/pathfront.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

using namespace maptest;
using namespace pathtest;

namespace {

constexpr float OB_INF = std::numeric_limits<float>::infinity();

std::vector<uint8_t> RecordOf(const PathObstacleGrid& grid) {
    CArray<uint8_t> out;
    PathWriteObstacleRecord(grid, &out);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// First contact of a circle of radius r moving from p by v with a circle, in double precision:
// +infinity when it moves away or misses, 0 when the circles already overlap.
double ContactTime(double px, double py, double vx, double vy, double r, const PathObstacle& o) {
    const double rx = px - o.x, ry = py - o.y;
    const double m = rx * vx + ry * vy;
    if (m >= 0)
        return INFINITY;
    const double reach = r + o.radius;
    const double rel2 = rx * rx + ry * ry;
    if (rel2 < reach * reach)
        return 0;
    const double v2 = vx * vx + vy * vy;
    const double disc = m * m - v2 * (rel2 - reach * reach);
    if (disc <= 0)
        return INFINITY;
    const double t = (-m - std::sqrt(disc)) / v2;
    return t < 0 ? INFINITY : t;
}

} // namespace

TEST(PathObstacleTest, GridAndRecordHaveKnownLayout) {
    // A 3 x 2 grid: the first circle straddles columns 0 and 1 of the top row (box 910..1130),
    // the second columns 1 and 2 of the bottom row, the third lies off the map.
    const float rect[4] = {0, 0, 3072, 2048};
    const PathObstacle circles[] = {{1020, 1500, 10}, {2000, 500, 50}, {-500, 500, 10}};
    PathObstacleGrid grid;
    ASSERT_TRUE(PathBuildObstacleGrid(rect, circles, 3, &grid));
    Writer w;
    w.U16(3).U16(2).U16(4);
    for (auto [count, first] :
         std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {0, 2}, {0, 2}, {1, 2}, {1, 3}})
        w.U8(uint32_t(count)).U16(uint32_t(first));
    w.F32(1020).F32(1500).F32(10).F32(1020).F32(1500).F32(10);
    w.F32(2000).F32(500).F32(50).F32(2000).F32(500).F32(50);
    EXPECT_EQ(RecordOf(grid), std::vector<uint8_t>(w.b.begin(), w.b.end()));

    // Nothing of non-zero size: every cell empty, no entries.
    ASSERT_TRUE(PathBuildObstacleGrid(rect, nullptr, 0, &grid));
    EXPECT_EQ(RecordOf(grid), std::vector<uint8_t>({3, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PathObstacleTest, BuildRefusesWhatTheRecordCannotHold) {
    const float rect[4] = {0, 0, 2048, 2048};
    std::vector<PathObstacle> crowded(256, PathObstacle{500, 500, 1});
    struct Case {
        std::vector<PathObstacle> circles;
        const char16_t* line;
    } cases[] = {
        {crowded, u"PathBuildObstacleGrid: more than 255 obstacles in one cell"},
        {{{500, 500, -1}}, u"PathBuildObstacleGrid: obstacle with a bad centre or radius"},
        {{{NAN, 500, 1}}, u"PathBuildObstacleGrid: obstacle with a bad centre or radius"},
    };
    for (const Case& c : cases) {
        PathObstacleGrid grid;
        LogCapture log;
        EXPECT_FALSE(
            PathBuildObstacleGrid(rect, c.circles.data(), uint32_t(c.circles.size()), &grid));
        EXPECT_EQ(log.Lines(), std::vector<std::u16string>({c.line}));
        EXPECT_EQ(grid.cellsX, 0u);
        EXPECT_EQ(grid.obstacles.Count(), 0u);
    }
    // 255 in one cell still fits.
    crowded.resize(255);
    PathObstacleGrid grid;
    EXPECT_TRUE(PathBuildObstacleGrid(rect, crowded.data(), 255, &grid));

    // A map wider than 65535 cells, also one whose cell count passes 32 bits or whose width
    // overflows a float, is refused, not wrapped into a small grid.
    const float wide[][4] = {
        {0, 0, 65536 * 1024.0f, 2048}, {0, 0, 1e13f, 2048}, {-3e38f, 0, 3e38f, 2048}};
    for (const auto& r : wide) {
        LogCapture log;
        EXPECT_FALSE(PathBuildObstacleGrid(r, crowded.data(), 1, &grid)) << r[2];
        EXPECT_EQ(log.Lines(), std::vector<std::u16string>(
                                   {u"PathBuildObstacleGrid: map too large for the obstacle record"}))
            << r[2];
        EXPECT_EQ(grid.cellsX, 0u);
    }
}

TEST(PathObstacleTest, LookAheadKnownAnswers) {
    const float rect[4] = {0, 0, 4096, 4096};
    const PathObstacle circles[] = {{1000, 1000, 50}, {3000, 1000, 100}};
    PathObstacleGrid grid;
    ASSERT_TRUE(PathBuildObstacleGrid(rect, circles, 2, &grid));
    struct Case {
        Coord2f p, v;
        float r;
        float t;
        float cx, radius;
    } cases[] = {
        // Along +x from (0, 1000) at 100/s with radius 10: touches the first at x = 940.
        {{0, 1000}, {100, 0}, 10, 9.4f, 1000, 50},
        // Inside the first, toward its centre: at once; away from it: never from that one, and
        // the second lies behind.
        {{1010, 1000}, {-1, 0}, 10, 0, 1000, 50},
        {{1010, 1000}, {1, 0}, 10, 1880, 3000, 100},
        // Still, or passing between them.
        {{0, 1000}, {0, 0}, 10, OB_INF, OB_INF, 0},
        {{0, 2000}, {100, 0}, 10, OB_INF, OB_INF, 0},
    };
    for (const Case& c : cases) {
        Coord2f centre;
        float radius = -1;
        const float t = PathObstacleLookAhead(grid, rect, c.p, c.v, c.r, rect, &centre, &radius);
        if (c.t == OB_INF) {
            EXPECT_EQ(t, OB_INF);
        } else {
            EXPECT_NEAR(t, c.t, 1e-4f);
        }
        EXPECT_EQ(centre.x, c.cx);
        EXPECT_EQ(radius, c.radius);
    }
    // The query rectangle bounds the walk: the second obstacle lies outside it.
    const float near[4] = {0, 0, 2048, 2048};
    Coord2f centre;
    float radius;
    EXPECT_EQ(PathObstacleLookAhead(grid, rect, {1200, 1000}, {1, 0}, 10, near, &centre, &radius),
              OB_INF);
}

// On a map whose sides are no multiples of 1024 and with sparse circles, the look-ahead agrees
// with a scan: the cells the ray crosses found by sampling it densely, each cell's nearest
// contact, the first cell with one.
TEST(PathObstacleTest, LookAheadMatchesScanOfCells) {
    const float rect[4] = {-1500, -700, 4100, 3900};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<PathObstacle> circles;
    for (float y = -500; y < 3700; y += 700)
        for (float x = -1300; x < 3900; x += 700)
            if (unit(rng) < 0.7f)
                circles.push_back({x + 200 * unit(rng), y + 200 * unit(rng), 5 + 60 * unit(rng)});
    PathObstacleGrid grid;
    ASSERT_TRUE(PathBuildObstacleGrid(rect, circles.data(), uint32_t(circles.size()), &grid));
    ASSERT_EQ(grid.cellsX, 6u);
    ASSERT_EQ(grid.cellsY, 5u);
    int hits = 0;
    for (int i = 0; i < 300; ++i) {
        const Coord2f p{rect[0] + 5500 * unit(rng), rect[1] + 4500 * unit(rng)};
        const float a = 6.2831855f * unit(rng);
        const Coord2f v{120 * std::cos(a), 120 * std::sin(a)};
        const float r = 10 + 80 * unit(rng);
        // The scan: cells in the order the ray meets them inside the map.
        std::vector<uint32_t> order;
        std::set<uint32_t> seen;
        const double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y);
        for (double s = 0;; s += 0.05) {
            const double x = p.x + v.x / len * s, y = p.y + v.y / len * s;
            if (!(x >= rect[0] && x < rect[2] && y > rect[1] && y <= rect[3]))
                break;
            const uint32_t cell =
                uint32_t((rect[3] - y) / 1024) * grid.cellsX + uint32_t((x - rect[0]) / 1024);
            if ((order.empty() || order.back() != cell) && seen.insert(cell).second)
                order.push_back(cell);
        }
        double expected = INFINITY;
        for (uint32_t cell : order) {
            for (uint32_t k = 0; k < grid.cells[cell].count; ++k)
                expected =
                    std::min(expected, ContactTime(p.x, p.y, v.x, v.y, r,
                                                   grid.obstacles[grid.cells[cell].first + k]));
            if (expected != INFINITY)
                break;
        }
        Coord2f centre;
        float radius;
        const float t = PathObstacleLookAhead(grid, rect, p, v, r, rect, &centre, &radius);
        if (expected == INFINITY) {
            EXPECT_EQ(t, OB_INF) << i;
        } else {
            ++hits;
            EXPECT_NEAR(t, expected, 1e-3 * (1 + expected)) << i;
            // The named obstacle is touched at that time.
            const double dx = p.x + v.x * double(t) - centre.x,
                         dy = p.y + v.y * double(t) - centre.y;
            if (t > 0) {
                EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), r + radius, 0.05) << i;
            }
        }
    }
    EXPECT_GT(hits, 50);
}

TEST(PathObstacleTest, TileMapMarksTheGroundsTrapezoids) {
    // One slanted trapezoid: top y 192 from x 96 to 288, bottom y 0 from 0 to 288, on a map of
    // 10 x 10 tiles from the origin.
    PMap m;
    PTrap t;
    t.topY = 192, t.bottomY = 0, t.topLeftX = 96, t.topRightX = 288;
    t.bottomLeftX = 0, t.bottomRightX = 288;
    m.traps.push_back(t);
    m.sinks = {0};
    m.rootType = 2;
    const std::string chunk = PathChunk({m});
    PathState* state = Import(chunk);
    ASSERT_TRUE(state);
    MapPathObject path{state};
    const float rect[4] = {0, 0, 960, 960};
    uint32_t dims[2];
    CArray<uint8_t> tiles;
    PathGetTileMap(&path, rect, dims, &tiles);
    ASSERT_EQ(dims[0], 10u);
    ASSERT_EQ(dims[1], 10u);
    std::vector<uint32_t> cleared;
    for (uint32_t i = 0; i < tiles.Count(); ++i)
        if (!tiles[i])
            cleared.push_back(i);
    EXPECT_EQ(cleared, std::vector<uint32_t>({81, 82, 90, 91, 92}));
    PathStateDestroy(state);

    // A trapezoid far larger than the map clears every tile, walking only the map's rows.
    m.traps[0].topY = 1e30f, m.traps[0].bottomY = -1e30f;
    m.traps[0].topLeftX = m.traps[0].bottomLeftX = -1e30f;
    m.traps[0].topRightX = m.traps[0].bottomRightX = 1e30f;
    const std::string huge = PathChunk({m});
    state = Import(huge);
    ASSERT_TRUE(state);
    path.state = state;
    PathGetTileMap(&path, rect, dims, &tiles);
    for (uint8_t t : tiles)
        EXPECT_EQ(t, 0);
    PathStateDestroy(state);
}
