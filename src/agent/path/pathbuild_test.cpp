#include "agent/path/pathbuild.h"

#include "map/collision/collision.h"
#include "map/mapdata.h"
#include "agent/path/path_test_util.h"
#include "agent/path/pathflood.h"
#include "agent/path/pathfront.h"
#include "agent/path/pathsearch.h"
#include "map/props/props.h"
#include "tests/map/props_writer.h"
#include "tests/map/terrain_writer.h"
#include "tests/model/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace maptest;
using namespace pathtest;

namespace {

PathBuildPoint BuildPt(float x, float y, uint32_t map = 0, uint32_t flags = 0, uint16_t pair = 0,
                       uint16_t other = 0) {
    return PathBuildPoint{x, y, 0, map, flags, pair, other};
}

// A closed outline: every corner joined to the next, the first repeated to close it.
void BuildOutline(std::vector<PathBuildPoint>* pts, std::vector<PathBuildPoint> corners) {
    corners.push_back(corners.front());
    corners.back().flags = PATH_POINT_LAST;
    corners.back().pairId = corners.back().otherPathMap = 0;
    pts->insert(pts->end(), corners.begin(), corners.end());
}

// Writes record 8 from the points and loads it as an expanded Path chunk.
PathState* BuildAndLoad(const std::vector<PathBuildPoint>& pts, uint32_t expected = 0) {
    PathBuildData data;
    if (!PathConvertPoints(pts.data(), uint32_t(pts.size()), &data))
        return nullptr;
    CArray<uint8_t> records;
    uint32_t built = 0;
    if (!PathDataWrite(expected, data, nullptr, &records, &built))
        return nullptr;
    return Import(PathChunkOfBuiltMaps(Bytes(records.begin(), records.end())));
}

TEST(PathBuildTest, StartSeedsSnapToFourUnits) {
    const struct {
        float x, y;
        double sx, sy;
    } cases[] = {{10.6f, -5.4f, 8, -4},
                 {3.4f, 3.6f, 0, 4},
                 {-7.5f, 131070.6f, -8, 131068},
                 {1.49f, -1.51f, 0, 0}};
    for (const auto& c : cases) {
        const PathBuildSeed s = PathStartSeed({c.x, c.y});
        EXPECT_EQ(s.x, c.sx) << c.x;
        EXPECT_EQ(s.y, c.sy) << c.y;
        EXPECT_EQ(s.pathMap, 0u);
    }
}

TEST(PathBuildTest, PointsBecomeOrderedSegmentsPortalsAndSeeds) {
    mdltest::LogCapture log;
    const std::vector<PathBuildPoint> pts = {
        BuildPt(5, 0),
        BuildPt(1, 0, 0, PATH_POINT_LAST), // kept as given
        BuildPt(1, 0),
        BuildPt(5, 0, 0, PATH_POINT_LAST), // stored swapped
        BuildPt(7, 7),
        BuildPt(7, 7, 0, PATH_POINT_LAST),   // degenerate
        BuildPt(40, 41, 0, PATH_POINT_SEED), // a seed
        BuildPt(0, 9, 0, PATH_POINT_PORTAL | PATH_POINT_SIDE_STORED | PATH_POINT_SIDE_OTHER, 3, 1),
        BuildPt(0, 2, 0, PATH_POINT_PORTAL | PATH_POINT_SIDE_STORED, 4, 1), // swapped: side 2
        BuildPt(0, 5, 0, PATH_POINT_LAST),
        BuildPt(2, 0, 1, PATH_POINT_PORTAL | PATH_POINT_SIDE_STORED, 3, 0), // swapped: side 2
        BuildPt(2, 8, 1, PATH_POINT_LAST),
    };
    PathBuildData d;
    ASSERT_TRUE(PathConvertPoints(pts.data(), uint32_t(pts.size()), &d));
    ASSERT_EQ(d.segments.Count(), 5u);
    const double expect[5][4] = {
        {5, 0, 1, 0}, {5, 0, 1, 0}, {0, 9, 0, 2}, {0, 5, 0, 2}, {2, 8, 2, 0}};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(d.segments[i].x0, expect[i][0]) << i;
        EXPECT_EQ(d.segments[i].y0, expect[i][1]) << i;
        EXPECT_EQ(d.segments[i].x1, expect[i][2]) << i;
        EXPECT_EQ(d.segments[i].y1, expect[i][3]) << i;
        EXPECT_EQ(d.segments[i].dx, expect[i][2] - expect[i][0]);
    }
    EXPECT_EQ(d.segments[0].portal, -1);
    // Portal numbering counts per path map.
    EXPECT_EQ(d.segments[2].portal, 0);
    EXPECT_EQ(d.segments[3].portal, 1);
    EXPECT_EQ(d.segments[4].portal, 0);
    EXPECT_EQ(d.segments[4].pathMap, 1);
    ASSERT_EQ(d.portals.Count(), 3u);
    EXPECT_EQ(d.portals[0].sides, 3);
    EXPECT_EQ(d.portals[0].pairId, 3);
    EXPECT_EQ(d.portals[0].otherPathMap, 1);
    EXPECT_EQ(d.portals[1].sides, 2);
    EXPECT_EQ(d.portals[2].sides, 2);
    EXPECT_EQ(d.portals[2].pathMap, 1);
    ASSERT_EQ(d.seeds.Count(), 1u);
    EXPECT_EQ(d.seeds[0].x, 40);
    EXPECT_EQ(log.Count(u"Degenerate pathing segment at (7, 7)"), 1);

    // A last point that continues past the end, or a path map beyond 16 bits, is refused.
    const PathBuildPoint open[] = {BuildPt(0, 0), BuildPt(1, 1)};
    EXPECT_FALSE(PathConvertPoints(open, 2, &d));
    const PathBuildPoint far[] = {BuildPt(0, 0, 0x10000), BuildPt(1, 1, 0x10000, PATH_POINT_LAST)};
    EXPECT_FALSE(PathConvertPoints(far, 2, &d));
}

TEST(PathBuildTest, DegenerateOnlyPropFailsTheCount) {
    mdltest::LogCapture log;
    std::vector<PathBuildPoint> pts;
    BuildOutline(&pts, {BuildPt(0, 0), BuildPt(100, 0), BuildPt(100, 100), BuildPt(0, 100)});
    pts.push_back(BuildPt(0, 0, 0, PATH_POINT_SEED));
    pts.back().x = 50, pts.back().y = 50;
    // The prop's outline has collapsed to one point: nothing of path map 1 is built.
    for (int i = 0; i < 3; ++i)
        pts.push_back(BuildPt(500, 500, 1, i == 2 ? uint32_t(PATH_POINT_LAST) : 0u));
    EXPECT_FALSE(BuildAndLoad(pts, 2));
    EXPECT_EQ(log.Count(u"Degenerate pathing segment at (500, 500)"), 2);
    EXPECT_EQ(log.Count(u"This map has 2 pathable props but only 1 pathing maps were built."), 1);
    // Path maps out of order are refused.
    std::vector<PathBuildPoint> skipped = pts;
    for (PathBuildPoint& p : skipped)
        if (p.pathMap == 0)
            p.pathMap = 1;
    EXPECT_FALSE(BuildAndLoad(skipped));
    PathState* s = BuildAndLoad(pts, 1);
    ASSERT_TRUE(s);
    EXPECT_EQ(PathGetMapCount(s), 1u);
    PathStateDestroy(s);
}

// Every trapezoid edge of one path map that lies along an edge of a trapezoid of another (or
// the same) path map carries a portal, and the two portals are each other's pair and list each
// other's trapezoids; checked over every pair of trapezoids.
int ExpectPortalsBothWays(const PathState* s, uint32_t a, uint32_t b, float x) {
    const PathMap* ma = PathGetMap(s, a);
    const PathMap* mb = PathGetMap(s, b);
    auto lists = [](const PathPortal* p, const PathTrapezoid* t) {
        for (uint32_t i = 0; i < p->trapezoidCount; ++i)
            if (p->trapezoids[i] == t)
                return true;
        return false;
    };
    int shared = 0;
    for (uint32_t i = 0; i < ma->trapezoidCount; ++i) {
        const PathTrapezoid* t = &ma->trapezoids[i];
        if (t->topRightX != x || t->bottomRightX != x)
            continue;
        for (uint32_t j = 0; j < mb->trapezoidCount; ++j) {
            const PathTrapezoid* u = &mb->trapezoids[j];
            if (u->topLeftX != x || u->bottomLeftX != x)
                continue;
            const float overlap = std::min(t->topY, u->topY) - std::max(t->bottomY, u->bottomY);
            if (!(overlap > 0))
                continue;
            ++shared;
            EXPECT_NE(t->portalRight, PATH_PORTAL_NONE) << i;
            EXPECT_NE(u->portalLeft, PATH_PORTAL_NONE) << j;
            if (t->portalRight == PATH_PORTAL_NONE || u->portalLeft == PATH_PORTAL_NONE)
                continue;
            const PathPortal* p = &ma->portals[t->portalRight];
            const PathPortal* q = &mb->portals[u->portalLeft];
            EXPECT_EQ(p->pair, q);
            EXPECT_EQ(q->pair, p);
            EXPECT_TRUE(lists(p, t));
            EXPECT_TRUE(lists(q, u));
        }
    }
    return shared;
}

TEST(PathBuildTest, PortalsJoinTheGroundToAPropLayer) {
    // The ground is a box whose right edge is partly a portal; the prop layer is a box beside
    // it whose left edge is the same portal. Small obstacles on both sides cut the trapezoids
    // along the portal at different heights.
    const uint32_t portal = PATH_POINT_PORTAL | PATH_POINT_SIDE_STORED;
    std::vector<PathBuildPoint> pts;
    BuildOutline(&pts, {BuildPt(0, 0), BuildPt(500, 0), BuildPt(500, 200, 0, portal, 1, 1),
                        BuildPt(500, 800), BuildPt(500, 1000), BuildPt(0, 1000)});
    BuildOutline(&pts, {BuildPt(300, 400), BuildPt(350, 600), BuildPt(250, 500)});
    pts.push_back(BuildPt(100, 100, 0, PATH_POINT_SEED));
    BuildOutline(&pts, {BuildPt(500, 200, 1, portal, 1, 0), BuildPt(500, 800, 1),
                        BuildPt(900, 800, 1), BuildPt(900, 200, 1)});
    BuildOutline(&pts, {BuildPt(700, 300, 1), BuildPt(750, 700, 1), BuildPt(650, 700, 1)});
    pts.push_back(BuildPt(850, 250, 1, PATH_POINT_SEED));
    PathState* s = BuildAndLoad(pts, 2);
    ASSERT_TRUE(s);
    ASSERT_EQ(PathGetMapCount(s), 2u);
    EXPECT_EQ(ExpectPortalsBothWays(s, 0, 1, 500), 5);
    // No trapezoid carries a portal that does not lie along the shared edge.
    for (uint32_t m = 0; m < 2; ++m) {
        const PathMap* map = PathGetMap(s, m);
        ASSERT_EQ(map->portalCount, 1u);
        for (uint32_t i = 0; i < map->trapezoidCount; ++i) {
            const PathTrapezoid& t = map->trapezoids[i];
            if (t.portalLeft != PATH_PORTAL_NONE) {
                EXPECT_EQ(t.topLeftX, 500);
            }
            if (t.portalRight != PATH_PORTAL_NONE) {
                EXPECT_EQ(t.topRightX, 500);
            }
        }
    }
    // A path from the ground reaches the prop layer through the portal.
    std::vector<AgentPoint> out(16);
    uint32_t count = 0;
    PathQueryPath(s, Pt(100, 900), Pt(850, 250, 1), 1e9f, 16, &count, out.data());
    ASSERT_GE(count, 2u);
    EXPECT_EQ(out[count - 1].plane, 1u);
    EXPECT_FLOAT_EQ(out[count - 1].x, 850);
    EXPECT_FLOAT_EQ(out[count - 1].y, 250);
    PathStateDestroy(s);
}

TEST(PathBuildTest, RandomObstaclesKeepThePortalWholeOnBothSides) {
    const uint32_t portal = PATH_POINT_PORTAL | PATH_POINT_SIDE_STORED;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        auto triangles = [&rng](std::vector<PathBuildPoint>* pts, uint32_t map, float x0, float x1,
                                float y0, float y1) {
            std::uniform_real_distribution<float> ax(x0, x1), ay(y0, y1), d(-40, 40);
            for (int k = 0; k < 5; ++k) {
                const float x = std::round(ax(rng)), y = std::round(ay(rng));
                BuildOutline(pts,
                             {BuildPt(x, y, map), BuildPt(x + 20 + std::round(d(rng)), y + 45, map),
                              BuildPt(x - 25, y + 10 + std::round(d(rng) / 2), map)});
            }
        };
        std::vector<PathBuildPoint> pts;
        BuildOutline(&pts, {BuildPt(0, 0), BuildPt(500, 0), BuildPt(500, 200, 0, portal, 9, 1),
                            BuildPt(500, 800), BuildPt(500, 1000), BuildPt(0, 1000)});
        triangles(&pts, 0, 80, 400, 60, 900);
        pts.push_back(BuildPt(30, 30, 0, PATH_POINT_SEED));
        BuildOutline(&pts, {BuildPt(500, 200, 1, portal, 9, 0), BuildPt(500, 800, 1),
                            BuildPt(900, 800, 1), BuildPt(900, 200, 1)});
        triangles(&pts, 1, 590, 820, 260, 700);
        pts.push_back(BuildPt(880, 220, 1, PATH_POINT_SEED));
        PathState* s = BuildAndLoad(pts, 2);
        ASSERT_TRUE(s) << seed;
        EXPECT_GE(ExpectPortalsBothWays(s, 0, 1, 500), 2) << seed;
        // Each side's portal trapezoids run down the whole portal, 600 units.
        for (uint32_t m = 0; m < 2; ++m) {
            const PathPortal& p = PathGetMap(s, m)->portals[0];
            float covered = 0;
            for (uint32_t i = 0; i < p.trapezoidCount; ++i)
                covered += p.trapezoids[i]->topY - p.trapezoids[i]->bottomY;
            EXPECT_EQ(covered, 600) << seed << " map " << m;
        }
        PathStateDestroy(s);
    }
}

TEST(PathBuildTest, TracedHillsDecomposeIntoDisjointTrapezoids) {
    // Hills with blocked ridges: the traced boundary is decomposed, and no point lies in two
    // trapezoids; the point location finds the one that holds it.
    std::vector<float> heights(48 * 48);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 48; ++x)
            heights[y * 48 + x] = HillHeight(x, y) * 0.35f;
    const Coord2f start{96 * 24 + 30, 96 * 24 + 30};
    const PathFloodInput in{2, false, 48, 48, heights.data(), 0, 96 * 48, &start, 1, nullptr, 0};
    PathBuildData data;
    ASSERT_TRUE(PathFloodTerrain(in, &data.segments));
    ASSERT_GT(data.segments.Count(), 8u);
    data.seeds.Add(PathStartSeed(start));
    CArray<uint8_t> records;
    uint32_t built = 0;
    ASSERT_TRUE(PathDataWrite(0, data, nullptr, &records, &built));
    PathState* s = Import(PathChunkOfBuiltMaps(Bytes(records.begin(), records.end())));
    ASSERT_TRUE(s);
    const PathMap* map = PathGetMap(s, 0);
    int inside = 0;
    for (float y = 7; y < 96 * 48; y += 41)
        for (float x = 5; x < 96 * 48; x += 43) {
            const PathTrapezoid* holder = nullptr;
            int holders = 0;
            for (uint32_t i = 0; i < map->trapezoidCount; ++i)
                if (PathTrapezoidContains({x, y}, &map->trapezoids[i])) {
                    holder = &map->trapezoids[i];
                    ++holders;
                }
            ASSERT_LE(holders, 1) << x << "," << y;
            if (holder) {
                ++inside;
                EXPECT_EQ(PathFindTrapezoid(s, Pt(x, y)), holder) << x << "," << y;
            }
        }
    EXPECT_GT(inside, 100);
    EXPECT_TRUE(PathFindTrapezoid(s, Pt(start.x, start.y)));
    PathStateDestroy(s);
}

TEST(PathBuildTest, TwoSidedPortalWithinOnePathMapSplitsInTwo) {
    // A door down the middle of a room, open from its stored side only.
    std::vector<PathBuildPoint> pts;
    BuildOutline(&pts, {BuildPt(0, 0), BuildPt(1000, 0), BuildPt(1000, 1000), BuildPt(0, 1000)});
    pts.push_back(BuildPt(500, 800, 0, PATH_POINT_PORTAL | PATH_POINT_SIDE_STORED, 5, 0));
    pts.push_back(BuildPt(500, 200, 0, PATH_POINT_LAST));
    pts.push_back(BuildPt(100, 100, 0, PATH_POINT_SEED));
    PathState* s = BuildAndLoad(pts);
    ASSERT_TRUE(s);
    const PathMap* map = PathGetMap(s, 0);
    ASSERT_EQ(map->portalCount, 2u);
    EXPECT_EQ(map->portals[0].flags, 1);
    EXPECT_EQ(map->portals[1].flags, PATH_PORTAL_FLAG_CLOSED);
    EXPECT_EQ(map->portals[0].pair, &map->portals[1]);
    EXPECT_EQ(ExpectPortalsBothWays(s, 0, 0, 500), 1);
    PathStateDestroy(s);

    // Two sides of a portal to another path map cannot be resolved.
    mdltest::LogCapture log;
    pts[5].otherPathMap = 1;
    EXPECT_FALSE(BuildAndLoad(pts));
    EXPECT_EQ(log.Count(u"Failure: Dual-sided portal singleton at (0.000000, 800.000000)"), 1);
    EXPECT_EQ(log.Count(u"Failed to build path map for map index 0"), 1);
}

// ---------------------------------------------------------------------------------------------
// A whole expansion: a stored 3072 x 3072 map with flat terrain, a collision box and a start
// point, expanded through the map driver.

std::string ExpandedChunk(const CArray<uint8_t>& image, uint32_t tag) {
    return rifftest::ChunkOf(image.Ptr(), image.Count(), tag);
}

// A deck: a walkable platform (path map 1 of its model) of 300 x 300 whose left edge is a
// portal down to the ground, and the hole it leaves in the ground, closed by the same portal.
PropOutlineResult DeckOutline(const std::u16string& name, std::vector<PropOutlineVertex>* v,
                              float* radius) {
    if (name != u"deck.mdl")
        return PROP_OUTLINE_MISSING_FILE;
    *v = {{0, 8, 1, 1, 0, 0, 0},     {0, 0, 0, 0, 0, 300, 0},     {0, 0, 0, 0, 300, 300, 0},
          {0, 0, 0, 0, 300, 0, 0},   {0, 2, 0, 0, 0, 0, 0},       {1, 8, 1, 0, 0, 0, -50},
          {1, 0, 0, 0, 0, 300, -50}, {1, 0, 0, 0, 300, 300, -50}, {1, 0, 0, 0, 300, 0, -50},
          {1, 2, 0, 0, 0, 0, -50},   {1, 1, 0, 0, 150, 150, -50}};
    *radius = 220;
    return PROP_OUTLINE_READ;
}
const PropBloatServices DECK_BLOAT = {.readOutline = DeckOutline};

class PathExpandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PathRegisterMapChunks();
        PropsSetBloatServices(&DECK_BLOAT);
    }
    void TearDown() override {
        PropsSetBloatServices(nullptr);
        PathUnregisterMapChunks();
    }

    static bool Expand(const std::string& path, CArray<uint8_t>* out, bool deck = false) {
        const uint32_t id[4] = {5, 6, 7, 8};
        std::vector<rifftest::Chunk> chunks = {
            {Tag(0, 0, 1), Header()},
            {Tag(12, 0, 1), Params(0, 0, 3072, 3072, 0x02000000, id)},
            {Tag(2, 0, 1), StrippedTerrain(1, 1, 127, [](uint32_t, uint32_t) { return 0; })},
            {Tag(14, 0, 1), Collision({{{960, 960, 0},
                                        {1920, 960, 0},
                                        {1920, 1920, 0},
                                        {960, 1920, 0},
                                        {960, 960, 0}}})},
            {Tag(8, 0, 1), path},
        };
        if (deck) {
            StripPropsW props;
            StripPropW p;
            p.x = 2400;
            p.y = 600;
            props.props.push_back(p);
            chunks.push_back({Tag(4, 0, 1), props.Str()});
            chunks.push_back({Tag(4, 1, 1), Deps({u"deck.mdl"})});
        }
        const Bytes image = rifftest::Image(3, chunks);
        CMsProgress progress;
        return MapDataBloat(u"map.dat", uint32_t(image.size()), image.data(), MAP_TYPE_CLIENT,
                            MAP_STAGE_BLOATED, &progress, out);
    }
};

double PathLength(PathState* s, AgentPoint a, AgentPoint b) {
    std::vector<AgentPoint> out(32);
    uint32_t count = 0;
    PathQueryPath(s, a, b, 1e9f, 32, &count, out.data());
    if (!count || out[count - 1].x != b.x || out[count - 1].y != b.y)
        return -1;
    double length = 0;
    for (uint32_t i = 0; i < count; ++i) {
        length += std::hypot(double(out[i].x) - a.x, double(out[i].y) - a.y);
        a = out[i];
    }
    return length;
}

TEST_F(PathExpandTest, BuiltMapAnswersLikeAHandWrittenOne) {
    CArray<uint8_t> out;
    ASSERT_TRUE(Expand(StrippedPath({{300, 300}}), &out));
    const std::string chunk = ExpandedChunk(out, Tag(8, 0, 2));
    ASSERT_FALSE(chunk.empty());
    PathState* built = Import(chunk);
    ASSERT_TRUE(built);
    // The stored checksum is not the built one: the mismatch is recorded, not a failure.
    EXPECT_TRUE(PathGetMismatch(built));

    // The same shapes written by hand: a free grid of 96-unit cells with the box blocked.
    std::vector<std::pair<int, int>> box;
    for (int r = 10; r < 20; ++r)
        for (int c = 10; c < 20; ++c)
            box.push_back({c, r});
    Grid g{32, 32, 96.0f, 0.0f, 0.0f, std::vector<uint8_t>(32 * 32, 0), {}};
    for (auto& b : box)
        g.blocked[size_t(b.second) * 32 + b.first] = 1;
    PathState* hand = Import(PathChunk({GridMap(&g)}));
    ASSERT_TRUE(hand);

    // Inside or not, at every cell centre away from the map's corners (which the trace cuts).
    int probes = 0;
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            const float x = 48.0f + 96.0f * float(c), y = 48.0f + 96.0f * float(r);
            if ((x < 300 || x > 2772) && (y < 300 || y > 2772))
                continue;
            ++probes;
            EXPECT_EQ(PathFindTrapezoid(built, Pt(x, y)) != nullptr,
                      PathFindTrapezoid(hand, Pt(x, y)) != nullptr)
                << x << "," << y;
        }
    EXPECT_GT(probes, 900);
    // Paths around the box are as long on both.
    const std::pair<AgentPoint, AgentPoint> trips[] = {
        {Pt(500, 1440), Pt(2500, 1440)},
        {Pt(300, 300), Pt(2800, 2800)},
        {Pt(1440, 2600), Pt(1440, 400)},
    };
    for (const auto& [a, b] : trips) {
        const double lb = PathLength(built, a, b), lh = PathLength(hand, a, b);
        EXPECT_GT(lb, std::hypot(b.x - a.x, b.y - a.y) + 1);
        EXPECT_NEAR(lb, lh, 1.0) << a.x << "," << a.y;
    }
    PathStateDestroy(built);
    PathStateDestroy(hand);
}

TEST_F(PathExpandTest, PropLayersJoinTheGroundThroughTheirPortals) {
    CArray<uint8_t> out;
    ASSERT_TRUE(Expand(StrippedPath({{300, 300}}), &out, true));
    PathState* s = Import(ExpandedChunk(out, Tag(8, 0, 2)));
    ASSERT_TRUE(s);
    ASSERT_EQ(PathGetMapCount(s), 2u);
    EXPECT_EQ(PathLookupProp(s, 0, 0), 1u);
    // The deck (scaled by the stored scale code's 1.0039) stands over a hole in the ground.
    EXPECT_FALSE(PathFindTrapezoid(s, Pt(2550, 750)));
    EXPECT_TRUE(PathFindTrapezoid(s, Pt(2550, 750, 1)));
    EXPECT_TRUE(PathFindTrapezoid(s, Pt(2350, 750)));
    EXPECT_GE(ExpectPortalsBothWays(s, 0, 1, 2400), 1);
    std::vector<AgentPoint> path(16);
    uint32_t count = 0;
    PathQueryPath(s, Pt(300, 300), Pt(2550, 750, 1), 1e9f, 16, &count, path.data());
    ASSERT_GE(count, 2u);
    EXPECT_EQ(path[count - 1].plane, 1u);
    EXPECT_FLOAT_EQ(path[count - 1].x, 2550);
    PathStateDestroy(s);

    // Without the model file the props, and with them the map, do not expand.
    PropsSetBloatServices(nullptr);
    CArray<uint8_t> none;
    EXPECT_FALSE(Expand(StrippedPath({{300, 300}}), &none, true));
}

TEST_F(PathExpandTest, BadStartPointsFailTheExpansion) {
    CArray<uint8_t> out;
    EXPECT_FALSE(Expand(StrippedPath({{300, 300}, {131071, 5}}), &out));
    // No start point on the map: nothing bounds the ground.
    EXPECT_FALSE(Expand(StrippedPath({{-9000, 300}}), &out));
    // Cut stored chunks fail cleanly.
    const std::string good = StrippedPath({{300, 300}});
    for (size_t cut = 1; cut < good.size(); ++cut) {
        CArray<uint8_t> part;
        EXPECT_FALSE(Expand(good.substr(0, cut), &part)) << cut;
    }
}

} // namespace
