#include "agent/path/pathdecomp.h"

#include "agent/path/path_test_util.h"
#include "agent/path/pathsearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using Pt2 = std::pair<double, double>;
using Polygon = std::vector<Pt2>;

PathBuildSegment DecompSeg(double ax, double ay, double bx, double by) {
    if (ay < by || (ay == by && ax < bx)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    return PathBuildSegment{ax, ay, bx, by, bx - ax, by - ay, 0, -1, 0};
}

void AddOutline(std::vector<PathBuildSegment>* segs, const Polygon& p) {
    for (size_t i = 0; i < p.size(); ++i) {
        const Pt2& a = p[i];
        const Pt2& b = p[(i + 1) % p.size()];
        segs->push_back(DecompSeg(a.first, a.second, b.first, b.second));
    }
}

// Even-odd rule over every outline.
bool Inside(const std::vector<Polygon>& outlines, double x, double y) {
    bool in = false;
    for (const Polygon& p : outlines)
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const double xi = p[i].first, yi = p[i].second, xj = p[j].first, yj = p[j].second;
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                in = !in;
        }
    return in;
}

// Builds one path map and loads it through the import, as a map's expanded Path chunk.
PathState* DecompLoad(const std::vector<PathBuildSegment>& segs, const std::vector<Pt2>& seeds,
                      bool* built) {
    std::vector<PathBuildSeed> s;
    for (const Pt2& p : seeds)
        s.push_back({p.first, p.second, 0, 0});
    CArray<uint8_t> records;
    *built =
        PathBuildMap(0, segs.data(), uint32_t(segs.size()), s.data(), uint32_t(s.size()), &records);
    if (!*built)
        return nullptr;
    return pathtest::Import(
        maptest::PathChunkOfBuiltMap(maptest::Bytes(records.begin(), records.end())));
}

// Every sample point of the box lies in exactly one trapezoid when it is inside the kept
// outlines and in none otherwise, and point location finds that trapezoid.
void CheckAgainstScan(PathState* state, const std::vector<Polygon>& kept, double x0, double y0,
                      double x1, double y1, int steps) {
    const PathMap* map = PathGetMap(state, 0);
    ASSERT_NE(map, nullptr);
    for (int i = 0; i < steps; ++i)
        for (int j = 0; j < steps; ++j) {
            const double x = x0 + (x1 - x0) * (i + 0.371) / steps;
            const double y = y0 + (y1 - y0) * (j + 0.529) / steps;
            const Coord2f p{float(x), float(y)};
            unsigned holders = 0;
            const PathTrapezoid* holder = nullptr;
            for (uint32_t t = 0; t < map->trapezoidCount; ++t)
                if (PathTrapezoidContains(p, &map->trapezoids[t])) {
                    ++holders;
                    holder = &map->trapezoids[t];
                }
            const bool in = Inside(kept, x, y);
            ASSERT_EQ(holders, in ? 1u : 0u) << x << ", " << y;
            EXPECT_EQ(PathFindTrapezoid(state, pathtest::Pt(p.x, p.y)), holder) << x << ", " << y;
        }
}

const Polygon SQUARE = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};

TEST(PathDecompTest, SquareKeepsOnlyItsInside) {
    std::vector<PathBuildSegment> segs;
    AddOutline(&segs, SQUARE);
    bool built = false;
    PathState* state = DecompLoad(segs, {{50, 50}}, &built);
    ASSERT_TRUE(built);
    ASSERT_NE(state, nullptr);
    const PathMap* map = PathGetMap(state, 0);
    ASSERT_EQ(map->trapezoidCount, 1u);
    const PathTrapezoid& t = map->trapezoids[0];
    EXPECT_EQ(t.topY, 100.0f);
    EXPECT_EQ(t.bottomY, 0.0f);
    EXPECT_EQ(t.topLeftX, 0.0f);
    EXPECT_EQ(t.topRightX, 100.0f);
    EXPECT_EQ(t.bottomLeftX, 0.0f);
    EXPECT_EQ(t.bottomRightX, 100.0f);
    CheckAgainstScan(state, {SQUARE}, -50, -50, 150, 150, 40);
    PathStateDestroy(state);
}

TEST(PathDecompTest, ShapesMatchBruteForceScan) {
    struct ShapeCase {
        const char* name;
        std::vector<Polygon> outlines; // all inserted
        std::vector<Polygon> kept;     // the area the seed reaches
        Pt2 seed;
    };
    const Polygon hole = {{30, 30}, {60, 30}, {60, 70}, {30, 70}};
    const Polygon diamond = {{50, 0}, {100, 50}, {50, 100}, {0, 50}};
    const Polygon lshape = {{0, 0}, {200, 0}, {200, 50}, {50, 50}, {50, 200}, {0, 200}};
    const ShapeCase cases[] = {
        {"square with a hole", {SQUARE, hole}, {SQUARE, hole}, {10, 10}},
        {"inside the hole", {SQUARE, hole}, {hole}, {45, 50}},
        {"diamond", {diamond}, {diamond}, {50, 50}},
        {"L shape", {lshape}, {lshape}, {10, 10}},
        // The diagonals cross the square's inside: only the seed's triangle stays.
        {"crossing diagonals",
         {SQUARE, {{0, 0}, {100, 100}}, {{100, 0}, {0, 100}}},
         {{{0, 0}, {100, 0}, {50, 50}}},
         {50, 10}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PathBuildSegment> segs;
        for (const Polygon& p : c.outlines)
            if (p.size() == 2)
                segs.push_back(DecompSeg(p[0].first, p[0].second, p[1].first, p[1].second));
            else
                AddOutline(&segs, p);
        bool built = false;
        PathState* state = DecompLoad(segs, {c.seed}, &built);
        ASSERT_TRUE(built);
        ASSERT_NE(state, nullptr);
        CheckAgainstScan(state, c.kept, -20, -20, 220, 220, 48);
        PathStateDestroy(state);
    }
}

// Star-shaped polygons with random radii, their segments in random order.
TEST(PathDecompTest, RandomPolygonsMatchBruteForceScan) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> radius(200.0, 1000.0);
    for (int round = 0; round < 8; ++round) {
        Polygon p;
        const int n = 5 + round * 7;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n;
            const double r = radius(rng);
            p.push_back({std::round(r * std::cos(a)), std::round(r * std::sin(a))});
        }
        std::vector<PathBuildSegment> segs;
        AddOutline(&segs, p);
        std::shuffle(segs.begin(), segs.end(), rng);
        bool built = false;
        PathState* state = DecompLoad(segs, {{0.5, 0.5}}, &built);
        ASSERT_TRUE(built) << round;
        ASSERT_NE(state, nullptr);
        CheckAgainstScan(state, {p}, -1100, -1100, 1100, 1100, 60);
        PathStateDestroy(state);
    }
}

TEST(PathDecompTest, DegenerateInputIsRefusedOrSkipped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<PathBuildSegment> segs;
    AddOutline(&segs, SQUARE);
    AddOutline(&segs, SQUARE);                           // every segment twice
    segs.push_back(DecompSeg(100, 40, 100, 60));         // on an earlier segment
    segs.push_back(DecompSeg(10, 10, 10, 10));           // zero length
    segs.push_back(DecompSeg(nan, 10, 20, 10));          // not a number
    segs.push_back(DecompSeg(1e30, 10, -1e30, 10));      // huge
    segs.push_back(DecompSeg(0, 100.004, 100, 100.003)); // ends within 0.01 of the corners
    bool built = false;
    PathState* state = DecompLoad(segs, {{50, 50}}, &built);
    ASSERT_TRUE(built);
    ASSERT_NE(state, nullptr);
    CheckAgainstScan(state, {SQUARE}, -50, -50, 150, 150, 30);
    PathStateDestroy(state);

    // A seed outside every outline reaches the unbounded trapezoids; no segment at all.
    EXPECT_EQ(DecompLoad(segs, {{500, 500}}, &built), nullptr);
    EXPECT_FALSE(built);
    std::vector<PathBuildSegment> none = {DecompSeg(nan, 1, 2, 3)};
    EXPECT_EQ(DecompLoad(none, {{0, 0}}, &built), nullptr);
    EXPECT_FALSE(built);
}

// A seed that is not a number or lies far out fails the build and leaves the output as it was.
TEST(PathDecompTest, HostileSeedFailsAndLeavesOutputAlone) {
    std::vector<PathBuildSegment> segs;
    AddOutline(&segs, SQUARE);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Pt2> seeds = {{nan, 50}, {50, nan}, {inf, 50}, {50, -inf}, {1e30, 1e30}};
    for (const Pt2& seed : seeds) {
        const PathBuildSeed s{seed.first, seed.second, 0, 0};
        CArray<uint8_t> out;
        out.Add(0xAB);
        EXPECT_FALSE(PathBuildMap(0, segs.data(), uint32_t(segs.size()), &s, 1, &out));
        ASSERT_EQ(out.Count(), 1u);
        EXPECT_EQ(out[0], 0xAB);
    }
}

std::vector<AgentPoint> DecompQuery(PathState* s, AgentPoint a, AgentPoint b) {
    std::vector<AgentPoint> out(64);
    uint32_t count = 99;
    PathQueryPath(s, a, b, 1e9f, 64, &count, out.data());
    out.resize(count);
    return out;
}

// A wall across a 5 x 5 grid of 100-unit cells, open at the right end: the built path map
// answers path queries with the same corners as the one written by hand from the cells.
TEST(PathDecompTest, AnswersTheSameQueriesAsAHandWrittenMap) {
    maptest::Grid g = pathtest::MakeGrid(5, 5, {{0, 2}, {1, 2}, {2, 2}, {3, 2}});
    PathState* hand = pathtest::Import(maptest::PathChunk({maptest::GridMap(&g)}));
    ASSERT_NE(hand, nullptr);
    std::vector<PathBuildSegment> segs;
    AddOutline(&segs, {{0, 0}, {500, 0}, {500, 500}, {0, 500}});
    AddOutline(&segs, {{0, 200}, {400, 200}, {400, 300}, {0, 300}});
    bool built = false;
    PathState* ours = DecompLoad(segs, {{50, 50}}, &built);
    ASSERT_TRUE(built);
    ASSERT_NE(ours, nullptr);
    const std::pair<AgentPoint, AgentPoint> queries[] = {
        {pathtest::Pt(10, 10), pathtest::Pt(90, 90)},
        {pathtest::Pt(450, 50), pathtest::Pt(450, 450)},
        {pathtest::Pt(50, 50), pathtest::Pt(50, 450)},
        {pathtest::Pt(350, 450), pathtest::Pt(20, 20)},
        {pathtest::Pt(50, 50), pathtest::Pt(50, 250)}, // goal inside the wall
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(testing::Message()
                     << q.first.x << "," << q.first.y << " -> " << q.second.x << "," << q.second.y);
        const std::vector<AgentPoint> a = DecompQuery(hand, q.first, q.second);
        const std::vector<AgentPoint> b = DecompQuery(ours, q.first, q.second);
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); ++k) {
            // A goal snapped out of the wall may differ in the last bits.
            EXPECT_NEAR(a[k].x, b[k].x, 1e-3) << k;
            EXPECT_NEAR(a[k].y, b[k].y, 1e-3) << k;
        }
    }
    CheckAgainstScan(
        ours,
        {{{0, 0}, {500, 0}, {500, 500}, {0, 500}}, {{0, 200}, {400, 200}, {400, 300}, {0, 300}}},
        -50, -50, 550, 550, 40);
    PathStateDestroy(ours);
    PathStateDestroy(hand);
}

} // namespace

// Dense crossings whose cut points snap onto the 0.01 grid: the build ends with an answer
// either way and reads nothing out of bounds.
TEST(PathDecompTest, DenseSnappedCrossingsStayInBounds) {
    std::mt19937 rng(7);
    for (double span : {0.05, 0.3, 50.0}) {
        std::uniform_real_distribution<double> coord(0.0, span);
        std::vector<PathBuildSegment> segs;
        for (int k = 0; k < 120; ++k)
            segs.push_back(DecompSeg(coord(rng), coord(rng), coord(rng), coord(rng)));
        const PathBuildSeed seed{span / 2, span / 2, 0, 0};
        CArray<uint8_t> out;
        const bool built = PathBuildMap(0, segs.data(), uint32_t(segs.size()), &seed, 1, &out);
        EXPECT_EQ(built, out.Count() > 0);
    }
}
