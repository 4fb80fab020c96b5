/*
 * Exercises a walk over a uniform grid, cell by cell, along a ray or a bounded segment, and two
 * polygon helpers. StartRay or StartSegment returns 0 when there is no cell to begin in; otherwise
 * m_cx and m_cy hold the first cell and Step moves them on until it returns 0. Walk collects those
 * cells, which the tests compare with lists worked out by hand or with points sampled along the
 * same line. Rows count down from the top edge while world y grows upwards, so a ray that climbs
 * has falling row numbers.
 */
#include "spatial/gridtraverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

using Cell = std::pair<uint32_t, uint32_t>;

// A 10 x 8 grid of 10-unit cells over x 0..100, y 0..80; row 0 is the top (y 70..80).
CGridTraverse MakeGrid() {
    CGridTraverse g;
    g.Init({0, 0, 100, 80}, {10, 8});
    return g;
}

// Takes the result of a Start call, so a ray that misses gives an empty list. The 1000-step cap
// only keeps a walk that fails to end from hanging the test.
std::vector<Cell> Walk(CGridTraverse& g, int started) {
    std::vector<Cell> cells;
    if (!started)
        return cells;
    cells.push_back({g.m_cx, g.m_cy});
    for (int guard = 0; guard < 1000 && g.Step(); ++guard)
        cells.push_back({g.m_cx, g.m_cy});
    return cells;
}

// Distance from a point to a rect (0 inside).
float DistToRect(float x, float y, const Rect2f& r) {
    // On each axis at most one difference is positive, so the maximum with 0 is the gap on that
    // axis: x = 7 against 10..20 gives max(3, 0, -13) = 3.
    const float dx = std::fmax(std::fmax(r.x0 - x, 0.0f), x - r.x1);
    const float dy = std::fmax(std::fmax(r.y0 - y, 0.0f), y - r.y1);
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

TEST(GridTraverseTest, RaysFromOutsideStartWhereTheyEnter) {
    CGridTraverse g = MakeGrid();
    EXPECT_EQ(g.StartRay({-10, 35}, {-50, 35}), 0); // points away
    EXPECT_EQ(g.StartRay({-10, 35}, {-5, 35}), 0);  // too short to reach
    ASSERT_EQ(g.StartRay({-10, 35}, {25, 35}), 1);
    EXPECT_EQ(g.m_cx, 0u);
    // y = 35 lies (80 - 35) / 10 = 4.5 cells below the top, which is row 4.
    EXPECT_EQ(g.m_cy, 4u);
    EXPECT_EQ(Walk(g, 1), (std::vector<Cell>{{0, 4}, {1, 4}, {2, 4}}));
    // Entering through the top edge.
    ASSERT_EQ(g.StartRay({55, 95}, {55, 61}), 1);
    EXPECT_EQ(Walk(g, 1), (std::vector<Cell>{{5, 0}, {5, 1}}));
}

TEST(GridTraverseTest, ZeroLengthRayStaysInItsCell) {
    CGridTraverse g = MakeGrid();
    // 42 / 10 = 4.2 gives column 4 and (80 - 13) / 10 = 6.7 gives row 6.
    ASSERT_EQ(g.StartRay({42, 13}, {42, 13}), 1);
    EXPECT_EQ(g.m_cx, 4u);
    EXPECT_EQ(g.m_cy, 6u);
    Rect2f r;
    g.GetCellRect(&r);
    EXPECT_EQ(r.x0, 40.0f);
    EXPECT_EQ(r.y0, 10.0f);
    EXPECT_EQ(r.x1, 50.0f);
    EXPECT_EQ(r.y1, 20.0f);
    EXPECT_EQ(g.Step(), 0);
    EXPECT_EQ(g.StartRay({-1, -1}, {-1, -1}), 0);
}

TEST(GridTraverseTest, DiagonalThroughCornerTakesRowFirst) {
    CGridTraverse g = MakeGrid();
    ASSERT_EQ(g.StartRay({5, 5}, {25, 25}), 1);
    // The line meets the corners (10, 10) and (20, 20) exactly, where both crossings tie. Changing
    // the row first puts (0, 6) and (1, 5) into the walk, so consecutive cells still share an
    // edge.
    EXPECT_EQ(Walk(g, 1), (std::vector<Cell>{{0, 7}, {0, 6}, {1, 6}, {1, 5}, {2, 5}}));
    ASSERT_EQ(g.StartRay({25, 25}, {5, 5}), 1);
    // The row also goes first on the way back, so this is not the forward list reversed: the cells
    // beside the corners are now (2, 6) and (1, 7).
    EXPECT_EQ(Walk(g, 1), (std::vector<Cell>{{2, 5}, {2, 6}, {1, 6}, {1, 7}, {0, 7}}));
}

TEST(GridTraverseTest, SegmentWalksStayInTheirBounds) {
    CGridTraverse g = MakeGrid();
    const Rect2f bounds = {20, 20, 60, 60};                // columns 2..5, rows 2..5
    EXPECT_EQ(g.StartSegment({5, 35}, {1, 0}, bounds), 0); // start cell outside the bounds
    // The direction is not of unit length; the walk still ends at column 5, the last one in the
    // bounds.
    ASSERT_EQ(g.StartSegment({25, 35}, {3, 0}, bounds), 1);
    EXPECT_EQ(Walk(g, 1), (std::vector<Cell>{{2, 4}, {3, 4}, {4, 4}, {5, 4}}));
    // Unbounded length: the walk ends only at the bounds, from outside the grid too.
    ASSERT_EQ(g.StartSegment({-30, 45}, {1, 0}, {-100, -100, 200, 200}), 1);
    EXPECT_EQ(Walk(g, 1).size(), 10u);
}

// Against brute force: every cell a sampled point of the segment lies in (away from grid
// lines) is visited, every visited cell touches the segment, and consecutive cells share an
// edge.
TEST(GridTraverseTest, RandomRaysMatchBruteForce) {
    CGridTraverse g;
    g.Init({-50, 20, 150, 140}, {16, 9});
    const float w = 200.0f / 16, h = 120.0f / 9;
    // The fixed seed repeats the same sequence of random numbers on every run.
    std::mt19937 rng(128);
    // Both ranges reach 40 units past the grid on each side, so rays begin inside it, enter it
    // from outside or miss it.
    std::uniform_real_distribution<float> px(-90, 190), py(-20, 180);
    int walks = 0;
    for (int i = 0; i < 2000; ++i) {
        const Coord2f a = {px(rng), py(rng)}, b = {px(rng), py(rng)};
        const std::vector<Cell> cells = Walk(g, g.StartRay(a, b));
        std::set<Cell> want;
        for (int k = 0; k <= 4000; ++k) {
            const float t = float(k) / 4000;
            const float x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
            const float fx = (x + 50) / w, fy = (140 - y) / h;
            if (fx < 0 || fy < 0 || fx >= 16 || fy >= 9)
                continue;
            // Float rounding can put a point this close to a grid line on either side, so it
            // proves nothing about which cell must be visited.
            if (std::fabs(fx - std::round(fx)) < 1e-3f || std::fabs(fy - std::round(fy)) < 1e-3f)
                continue;
            want.insert({uint32_t(fx), uint32_t(fy)});
        }
        const std::set<Cell> got(cells.begin(), cells.end());
        ASSERT_EQ(got.size(), cells.size()) << i << ": a cell visited twice";
        // Checked one way only: a cell whose corner is barely clipped can fall between two
        // samples, so extra cells are judged by their distance below.
        for (const Cell& c : want)
            ASSERT_TRUE(got.count(c)) << i << ": missed " << c.first << "," << c.second;
        for (size_t k = 0; k < cells.size(); ++k) {
            const Cell& c = cells[k];
            ASSERT_LT(c.first, 16u);
            ASSERT_LT(c.second, 9u);
            const Rect2f r = {-50 + w * float(c.first), 140 - h * float(c.second + 1),
                              -50 + w * float(c.first + 1), 140 - h * float(c.second)};
            float best = 1e30f;
            for (int s = 0; s <= 2000; ++s) {
                const float t = float(s) / 2000;
                best = std::fmin(best, DistToRect(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, r));
            }
            // The longest segment is about 344 units, so its 2001 samples lie at most 0.18 apart
            // and a cell it touches has one within 0.09. The rest of the tolerance is for
            // rounding.
            ASSERT_LT(best, 0.2f) << i << ": far cell " << c.first << "," << c.second;
            if (k) {
                const Cell& p = cells[k - 1];
                const int d =
                    std::abs(int(c.first) - int(p.first)) + std::abs(int(c.second) - int(p.second));
                ASSERT_EQ(d, 1) << i;
            }
        }
        walks += !cells.empty();
    }
    // Without this the loop could pass with nearly every ray missing the grid.
    EXPECT_GT(walks, 500);
}

TEST(PolygonHelpersTest, SquareContainsCentreNotRightEdge) {
    CArray<Coord2f> square;
    for (Coord2f p : {Coord2f{0, 0}, Coord2f{4, 0}, Coord2f{4, 4}, Coord2f{0, 4}})
        square.Add(p);
    EXPECT_TRUE(MathPointInPolygon({2, 2}, square));
    EXPECT_FALSE(MathPointInPolygon({4, 2}, square));
    EXPECT_FALSE(MathPointInPolygon({6, 2}, square));
    // Within half a unit of a unit-length edge the side value truncates to 0.
    CArray<Coord2f> unit;
    for (Coord2f p : {Coord2f{0, 0}, Coord2f{1, 0}, Coord2f{1, 1}, Coord2f{0, 1}})
        unit.Add(p);
    EXPECT_FALSE(MathPointInPolygon({0.5f, 0.5f}, unit));

    Coord2f centre;
    float far;
    MathVec2Average(square, &centre, &far);
    EXPECT_EQ(centre.x, 2.0f);
    EXPECT_EQ(centre.y, 2.0f);
    // The distance comes back squared: a corner is 2 away on both axes, so 4 + 4 = 8.
    EXPECT_EQ(far, 8.0f);
}
