#include "agent/path/pathflood.h"

#include "agent/path/pathdecomp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace {

// A terrain of w x h samples from the map's top-left corner (0, 96 h).
struct FloodTerrain {
    uint32_t w, h;
    std::vector<float> heights;
    std::vector<Coord2f> starts;
    std::vector<Coord2f> portals;

    FloodTerrain(uint32_t w_, uint32_t h_, const std::function<float(uint32_t, uint32_t)>& z)
        : w(w_), h(h_), heights(size_t(w_) * h_) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                heights[size_t(y) * w + x] = z(x, y);
    }
    PathFloodInput Input(uint32_t version, bool flat = false) const {
        return PathFloodInput{version,
                              flat,
                              w,
                              h,
                              heights.data(),
                              0.0f,
                              float(96 * h),
                              starts.data(),
                              uint32_t(starts.size()),
                              portals.data(),
                              uint32_t(portals.size())};
    }
};

// A plane rising along x at the given angle (z grows downward, so heights fall).
FloodTerrain Slope(double degrees) {
    const double step = 96.0 * std::tan(degrees * M_PI / 180.0);
    return FloodTerrain(8, 8, [step](uint32_t x, uint32_t) { return float(-step * x); });
}

TEST(PathFloodTest, SlopesClassifyByMapVersion) {
    struct Case {
        double degrees;
        uint32_t version;
        uint32_t flags; // of an interior triangle, before the flood
    };
    const Case cases[] = {
        {20, 0, 0},
        {32, 0, PATH_TRI_STEEP},
        {32, 2, 0},
        {38, 0, PATH_TRI_BLOCKED},
        {38, 2, 0},
        {42, 2, PATH_TRI_STEEP},
        {50, 2, PATH_TRI_BLOCKED},
    };
    for (const Case& c : cases) {
        const FloodTerrain t = Slope(c.degrees);
        PathFloodGrid grid;
        ASSERT_TRUE(PathFloodClassify(t.Input(c.version), &grid));
        ASSERT_EQ(grid.cols, 10u);
        for (uint32_t tri = 0; tri < 2; ++tri) {
            EXPECT_EQ(grid.At(3, 4, tri).flags, c.flags) << c.degrees << " v" << c.version;
            EXPECT_NEAR(grid.At(3, 4, tri).angle, c.degrees * M_PI / 180.0, 1e-5);
            // The last interior column and row repeat their neighbours.
            EXPECT_EQ(grid.At(8, 8, tri).flags, c.flags);
            EXPECT_EQ(grid.At(8, 8, tri).angle, grid.At(7, 7, tri).angle);
        }
        // The outer ring is blocked, standing upright.
        EXPECT_EQ(grid.At(0, 4, 1).flags, PATH_TRI_BLOCKED);
        EXPECT_EQ(grid.At(9, 9, 0).angle, 1.5707964f);
    }
}

TEST(PathFloodTest, DeepAndFlatRules) {
    // All three corners deeper than 40 block a level triangle; the flat flag lets a triangle
    // whose own corner is at 0 or above be walked whatever its slope.
    FloodTerrain deep(6, 6, [](uint32_t x, uint32_t) { return x < 3 ? 41.0f : 0.0f; });
    PathFloodGrid grid;
    ASSERT_TRUE(PathFloodClassify(deep.Input(2), &grid));
    EXPECT_EQ(grid.At(2, 2, 0).flags, PATH_TRI_BLOCKED);
    EXPECT_EQ(grid.At(5, 2, 0).flags, 0u);
    const double step = 96.0 * std::tan(60 * M_PI / 180.0);
    const FloodTerrain falling(8, 8, [step](uint32_t x, uint32_t) { return float(step * x); });
    ASSERT_TRUE(PathFloodClassify(falling.Input(2, true), &grid));
    EXPECT_EQ(grid.At(3, 3, 0).flags, 0u);
    ASSERT_TRUE(PathFloodClassify(falling.Input(2, false), &grid));
    EXPECT_EQ(grid.At(3, 3, 0).flags, PATH_TRI_BLOCKED);
    const FloodTerrain rising = Slope(60);
    ASSERT_TRUE(PathFloodClassify(rising.Input(2, true), &grid));
    EXPECT_EQ(grid.At(3, 3, 0).flags, PATH_TRI_BLOCKED);
}

TEST(PathFloodTest, FloodStopsAtWallsAndMarksStarts) {
    // A ridge of deep samples down column 4 splits the map; the start on the left floods only
    // the left, and its cell becomes an anchor whatever the terrain there.
    FloodTerrain t(9, 6, [](uint32_t x, uint32_t) { return x == 4 ? 500.0f : 0.0f; });
    t.starts = {{96 * 1.5f, 96 * 6 - 96 * 2.5f}};
    PathFloodGrid grid;
    ASSERT_TRUE(PathFloodClassify(t.Input(2), &grid));
    EXPECT_TRUE(grid.At(1, 1, 0).flags & PATH_TRI_FLOODED);
    EXPECT_TRUE(grid.At(3, 5, 0).flags & PATH_TRI_FLOODED);
    EXPECT_FALSE(grid.At(5, 2, 0).flags & PATH_TRI_FLOODED); // on the ridge's slope
    EXPECT_FALSE(grid.At(7, 2, 1).flags & PATH_TRI_FLOODED);
    EXPECT_EQ(grid.At(2, 3, 0).flags, PATH_TRI_ANCHOR | PATH_TRI_NEAR | PATH_TRI_FLOODED);
    EXPECT_TRUE(grid.At(4, 5, 1).flags & PATH_TRI_NEAR);
    EXPECT_FALSE(grid.At(5, 3, 1).flags & PATH_TRI_NEAR);
}

// Every end point of the traced boundary is met by exactly two segments: the chains closed.
void ExpectClosed(const CArray<PathBuildSegment>& segs) {
    std::map<std::pair<double, double>, int> degree;
    for (const PathBuildSegment& s : segs) {
        ++degree[{s.x0, s.y0}];
        ++degree[{s.x1, s.y1}];
        EXPECT_TRUE(s.y0 > s.y1 || (s.y0 == s.y1 && s.x0 > s.x1));
        EXPECT_EQ(s.pathMap, 0);
        EXPECT_EQ(s.portal, -1);
    }
    for (const auto& [point, count] : degree)
        EXPECT_EQ(count % 2, 0) << point.first << "," << point.second;
}

TEST(PathFloodTest, FlatMapTracesOneChainAlongTheRing) {
    FloodTerrain t(16, 12, [](uint32_t, uint32_t) { return 0.0f; });
    t.starts = {{800, 600}};
    CArray<PathBuildSegment> segs;
    ASSERT_TRUE(PathFloodTerrain(t.Input(2), &segs));
    ExpectClosed(segs);
    // The interior reaches exactly the map rectangle; the corners are cut a little inward.
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const PathBuildSegment& s : segs) {
        x0 = std::min({x0, s.x0, s.x1}), x1 = std::max({x1, s.x0, s.x1});
        y0 = std::min({y0, s.y0, s.y1}), y1 = std::max({y1, s.y0, s.y1});
        for (double v : {s.x0, s.y0, s.x1, s.y1})
            EXPECT_EQ(v, std::round(v));
    }
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 16 * 96);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, 12 * 96);
    EXPECT_GE(segs.Count(), 4u);
    EXPECT_LE(segs.Count(), 12u);
}

TEST(PathFloodTest, SecondStartOnASlopeAboveTheFirstAreaGetsItsOwnOutline) {
    // A plain (start 1) below a 42-degree slope (start 2). The first flood cannot climb the
    // slope; the second comes down it and stops at the plain flooded before. The slope must
    // still be closed by an outline of its own (the foot of the slope, x = 672, as its left
    // side), else its start lies in no closed area and the ground cannot be built.
    const double step = 96.0 * std::tan(42 * M_PI / 180.0);
    FloodTerrain t(24, 16,
                   [step](uint32_t x, uint32_t) { return x > 7 ? float(-step * (x - 7)) : 0.0f; });
    t.starts = {{300, 768}, {2200, 768}};
    CArray<PathBuildSegment> segs;
    ASSERT_TRUE(PathFloodTerrain(t.Input(2), &segs));
    ExpectClosed(segs);
    const double w = 24 * 96, h = 16 * 96;
    int onFoot = 0, onRight = 0;
    for (const PathBuildSegment& s : segs) {
        // No chord cuts through the middle of either area.
        const double mx = (s.x0 + s.x1) / 2, my = (s.y0 + s.y1) / 2;
        EXPECT_LE(std::min({mx, w - mx, my, h - my, std::fabs(mx - 672)}), 150)
            << s.x0 << "," << s.y0 << " - " << s.x1 << "," << s.y1;
        onFoot += s.x0 == 672 && s.x1 == 672;
        onRight += s.x0 == w && s.x1 == w;
    }
    EXPECT_GE(onFoot, 2); // the plain's right side and the slope's left side
    EXPECT_GE(onRight, 1);
    std::vector<PathBuildSeed> seeds;
    for (const Coord2f& p : t.starts)
        seeds.push_back({p.x, p.y, 0, 0});
    CArray<uint8_t> out;
    EXPECT_TRUE(PathBuildMap(0, segs.Ptr(), segs.Count(), seeds.data(), 2, &out));
}

TEST(PathFloodTest, StartsOutsideTheGridAddNothing) {
    FloodTerrain t(6, 6, [](uint32_t, uint32_t) { return 0.0f; });
    t.starts = {{-500, 100}, {100, 5000}};
    CArray<PathBuildSegment> segs;
    ASSERT_TRUE(PathFloodTerrain(t.Input(2), &segs));
    EXPECT_EQ(segs.Count(), 0u);
    // Terrain too small for a grid is refused with the output untouched.
    FloodTerrain tiny(1, 6, [](uint32_t, uint32_t) { return 0.0f; });
    EXPECT_FALSE(PathFloodTerrain(tiny.Input(2), &segs));
    EXPECT_EQ(segs.Count(), 0u);
}

TEST(PathFloodTest, PortalsKeepTheirCellsOpen) {
    // Deep water everywhere except the start's island; a portal segment across the water marks
    // its cells as anchors, so they are neither blocked nor steep.
    FloodTerrain t(12, 6, [](uint32_t x, uint32_t) { return x < 4 ? 0.0f : 300.0f; });
    t.starts = {{150, 300}};
    t.portals = {{700, 300}, {900, 300}};
    PathFloodGrid grid;
    ASSERT_TRUE(PathFloodClassify(t.Input(2), &grid));
    const uint32_t row = uint32_t((96 * 7 - 300) / 96);
    for (uint32_t col = uint32_t((700 + 96) / 96); col <= uint32_t((900 + 96) / 96); ++col)
        EXPECT_EQ(grid.At(col, row, 0).flags & ~uint32_t(PATH_TRI_FLOODED),
                  uint32_t(PATH_TRI_ANCHOR | PATH_TRI_NEAR))
            << col;
    EXPECT_TRUE(grid.At(11, row, 0).flags & PATH_TRI_BLOCKED);
}

TEST(PathFloodTest, ShuffleFollowsTheFixedSequence) {
    // Worked out from the generator's definition: seed 0 stands for 123,459,876, each value is
    // the previous times 48,271 modulo 2^31 - 1; element i is swapped with (value mod 6).
    std::vector<PathBuildSegment> segs(6);
    for (size_t i = 0; i < segs.size(); ++i)
        segs[i].x0 = double(i);
    PathShuffleSegments(segs.data(), uint32_t(segs.size()));
    const double expected[] = {3, 2, 1, 4, 5, 0};
    for (size_t i = 0; i < segs.size(); ++i)
        EXPECT_EQ(segs[i].x0, expected[i]) << i;
}

} // namespace
