/*
 * Checks that importing a Path chunk yields linked trapezoids, paired portals and prop layers, and
 * that damaged input yields null. The tests describe path maps and options as plain records, let
 * PathChunk turn them into bytes and read those back through Import. A successful state is
 * inspected through the accessors and must then be released with PathStateDestroy; a refused
 * import leaves nothing to release. The refusal tests start from a layout that imports in its
 * intact form and then spoil it, so that a refusal can be traced to the change.
 */
#include "agent/path/pathdata.h"

#include "agent/path/path_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace maptest;
using namespace pathtest;

namespace {

// Two path maps side by side joined by a portal along x = 100: the ground is one square
// trapezoid, the prop layer another.
std::vector<PMap> TwoMaps(uint16_t pairId0 = 5, uint16_t pairId1 = 5) {
    PMap ground;
    PTrap a;
    a.topY = 100, a.bottomY = 0, a.topLeftX = a.bottomLeftX = 0, a.topRightX = a.bottomRightX = 100;
    a.portalRight = 0;
    ground.traps.push_back(a);
    ground.sinks.push_back(0);
    ground.portalTraps.push_back(0);
    // One trapezoid, starting at entry 0 of the portal list, leading to path map 1. The two
    // portals match because each names the other's path map and both carry the same pair id.
    ground.portals.push_back({1, 0, 1, pairId0, 0});
    PMap layer;
    PTrap b = a;
    b.topLeftX = b.bottomLeftX = 100, b.topRightX = b.bottomRightX = 200;
    // The copy brought along portalRight = 0, which has to be cleared: this square touches the
    // portal with its left side.
    b.portalRight = 0xFFFF;
    b.portalLeft = 0;
    layer.traps.push_back(b);
    layer.sinks.push_back(0);
    layer.portalTraps.push_back(0);
    layer.portals.push_back({1, 0, 0, pairId1, 0});
    return {ground, layer};
}

} // namespace

TEST(PathDataTest, GridImports) {
    // Row 0 is one run under the two runs of row 1; row 2 is closed.
    Grid g = MakeGrid(4, 3, {{1, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}});
    const std::string chunk = PathChunk({GridMap(&g)});
    PathState* state = Import(chunk);
    ASSERT_TRUE(state);
    EXPECT_EQ(PathGetMapCount(state), 1u);
    EXPECT_EQ(PathGetTrapezoidCount(state), 3u);
    const PathMap* map = PathGetMap(state, 0);
    EXPECT_EQ(map->propId, -1);
    EXPECT_EQ(map->layer, -1);
    const PathTrapezoid& bottom = map->trapezoids[0];
    // Neighbours are stored left to right: the closed cell (1, 1) splits row 1 into column 0 and
    // columns 2 to 3, both resting on the run of row 0.
    EXPECT_EQ(bottom.above[0], &map->trapezoids[1]);
    EXPECT_EQ(bottom.above[1], &map->trapezoids[2]);
    EXPECT_EQ(bottom.above[0]->topRightX, 100.0f);
    EXPECT_EQ(map->trapezoids[2].below[0], &bottom);
    EXPECT_EQ(map->trapezoids[2].id, 2u);
    EXPECT_EQ(map->trapezoids[1].above[0], nullptr);
    EXPECT_EQ(map->trapezoids[1].above[1], nullptr);
    EXPECT_EQ(map->root->type, uint32_t(Y_NODE));
    EXPECT_FALSE(PathGetMismatch(state));
    PathStateDestroy(state);
}

TEST(PathDataTest, PortalsPairWhicheverComesFirstAndPropsGetLayers) {
    PathChunkOptions options;
    options.props = {0, 7};
    options.mismatch = 1;
    const std::string chunk = PathChunk(TwoMaps(), options);
    PathState* state = Import(chunk);
    ASSERT_TRUE(state);
    const PathPortal* p0 = &PathGetMap(state, 0)->portals[0];
    const PathPortal* p1 = &PathGetMap(state, 1)->portals[0];
    EXPECT_EQ(p0->pair, p1);
    EXPECT_EQ(p1->pair, p0);
    EXPECT_EQ(p0->otherPathMap, 1);
    // Trapezoid ids run on across path maps: the ground holds id 0, so the layer's only trapezoid
    // gets 1 although its index is 0.
    EXPECT_EQ(PathGetMap(state, 1)->trapezoids[0].id, 1u);
    EXPECT_EQ(PathLookupProp(state, 7, 0), 1u);
    // An unknown prop falls back to the ground, path map 0.
    EXPECT_EQ(PathLookupProp(state, 8, 0), 0u);
    EXPECT_TRUE(PathGetMismatch(state));
    PathStateDestroy(state);

    // Five path maps with props 7, 7, 9, 7: layers 0, 1, 0, 0.
    std::vector<PMap> five(5, TwoMaps()[0]);
    // Five copies of the ground would all keep a portal to path map 1 with the same pair id. The
    // trapezoid's portal index must go too, as it would point into an empty portal list.
    for (PMap& m : five) {
        m.portals.clear();
        m.portalTraps.clear();
        m.traps[0].portalRight = 0xFFFF;
    }
    options.props = {0, 7, 7, 9, 7};
    state = Import(PathChunk(five, options));
    ASSERT_TRUE(state);
    // The layer counts up only while the same prop follows itself, so prop 7 starts again at 0
    // after prop 9.
    const int32_t layers[] = {-1, 0, 1, 0, 0};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(PathGetMap(state, i)->layer, layers[i]) << i;
    // The later run of prop 7 has no layer 1, so the key 7 << 16 | 1 still leads to path map 2.
    EXPECT_EQ(PathLookupProp(state, 7, 1), 2u);
    // The later run of prop 7 takes over the key of layer 0.
    EXPECT_EQ(PathLookupProp(state, 7, 0), 4u);
    PathStateDestroy(state);
}

TEST(PathDataTest, InvalidDataIsRefused) {
    struct Case {
        const char* what;
        std::function<void(std::vector<PMap>*, PathChunkOptions*)> spoil;
    };
    // Indexes are local to a path map, and each map here has one trapezoid, one sink and one
    // portal, so index 1 is already out of range. Likewise YI + 1 names a second y node where only
    // one exists.
    const std::vector<Case> cases = {
        {"version 11", [](auto*, PathChunkOptions* o) { o->version = 11; }},
        {"fast save", [](auto*, PathChunkOptions* o) { o->sequence = 0xFFFFFFFF; }},
        {"no path maps", [](std::vector<PMap>* m, auto*) { m->clear(); }},
        {"root type 3", [](std::vector<PMap>* m, auto*) { (*m)[0].rootType = 3; }},
        {"root kind empty", [](std::vector<PMap>* m, auto*) { (*m)[0].rootType = 0; }},
        {"neighbour out of range",
         [](std::vector<PMap>* m, auto*) { (*m)[0].traps[0].above[1] = 1; }},
        {"sink out of range", [](std::vector<PMap>* m, auto*) { (*m)[0].sinks[0] = 1; }},
        {"portal index out of range",
         [](std::vector<PMap>* m, auto*) { (*m)[0].traps[0].portalLeft = 1; }},
        {"portal run beyond the list",
         [](std::vector<PMap>* m, auto*) { (*m)[0].portals[0].count = 2; }},
        {"portal to a missing map",
         [](std::vector<PMap>* m, auto*) { (*m)[0].portals[0].other = 2; }},
        {"portal trapezoid out of range",
         [](std::vector<PMap>* m, auto*) { (*m)[1].portalTraps[0] = 4; }},
        {"x node point out of range",
         [](std::vector<PMap>* m, auto*) {
             (*m)[0].xNodes.push_back({0, 1, NONE, NONE});
             (*m)[0].points.push_back({0, 0});
         }},
        {"y node child out of range",
         [](std::vector<PMap>* m, auto*) {
             (*m)[0].points.push_back({0, 0});
             (*m)[0].yNodes.push_back({0, YI + 1, NONE});
         }},
        {"props beyond the path maps",
         [](auto*, PathChunkOptions* o) {
             // Three prop entries for two path maps.
             o->props = {0, 1, 2};
         }},
        {"obstacle cell beyond the circles",
         [](auto*, PathChunkOptions* o) {
             o->obstacles.cellsX = 1;
             o->obstacles.cellsY = 1;
             // The cell claims circles 0 and 1, but only circle 0 exists.
             o->obstacles.cells = {{2, 0}};
             o->obstacles.circles = {{0, 0, 1}};
         }},
        {"no end", [](auto*, PathChunkOptions* o) { o->end = false; }},
        {"trapezoid corner not a number",
         [](std::vector<PMap>* m, auto*) { (*m)[1].traps[0].bottomRightX = std::nanf(""); }},
        {"trapezoid edge at infinity",
         [](std::vector<PMap>* m, auto*) { (*m)[0].traps[0].topY = INFINITY; }},
        {"point not a number", [](std::vector<PMap>* m, auto*) { (*m)[0].Point(0, NAN); }},
        {"seed at infinity",
         [](std::vector<PMap>* m, auto*) {
             (*m)[0].seeds = {{-INFINITY, 0}};
         }},
        {"obstacle radius not a number",
         [](auto*, PathChunkOptions* o) {
             o->obstacles.cellsX = 1;
             o->obstacles.cellsY = 1;
             // The cell's run fits the single circle here, leaving the radius as the only fault.
             o->obstacles.cells = {{1, 0}};
             o->obstacles.circles = {{0, 0, NAN}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that one case's damage can't cause the next refusal.
        std::vector<PMap> maps = TwoMaps();
        PathChunkOptions options;
        c.spoil(&maps, &options);
        EXPECT_FALSE(Import(PathChunk(maps, options)));
    }
    // A portal whose match already has a pair: a third map claims the same pair id.
    std::vector<PMap> three = TwoMaps();
    // The copy's portal also leads to path map 0 with pair id 5, where the ground's portal is
    // already taken by path map 1.
    three.push_back(three[1]);
    EXPECT_FALSE(Import(PathChunk(three)));
}

TEST(PathDataTest, EveryCutAndLyingCountIsRefused) {
    Grid g = MakeGrid(3, 2);
    PathChunkOptions options;
    options.obstacles.cellsX = 1;
    options.obstacles.cellsY = 1;
    options.obstacles.cells = {{1, 0}};
    options.obstacles.circles = {{50, 50, 10}};
    const std::string chunk = PathChunk({GridMap(&g)}, options);
    // The intact chunk has to import first; otherwise the refusals below would prove nothing.
    PathState* whole = Import(chunk);
    ASSERT_TRUE(whole);
    EXPECT_EQ(PathGetObstacleGrid(whole)->obstacles.Count(), 1u);
    PathStateDestroy(whole);
    // Stops one byte short of the full size, which is the valid chunk.
    for (size_t cut = 0; cut < chunk.size(); ++cut)
        EXPECT_FALSE(PathDataImport(IDENTITY, chunk.data(), uint32_t(cut), nullptr)) << cut;
    // Each count of record 0 raised to a huge value: refused without a huge allocation.
    const size_t countsAt = chunk.find(std::string("\x00\x20\x00\x00\x00", 5), 12);
    ASSERT_NE(countsAt, std::string::npos);
    for (int field = 0; field < 8; ++field) {
        // A fresh copy, so only one count lies at a time. The five bytes of tag and length are
        // skipped; field 3, for example, covers countsAt + 17 to countsAt + 20 and becomes
        // 0xF0F0F0F0.
        std::string lying = chunk;
        for (int i = 0; i < 4; ++i)
            lying[countsAt + 5 + 4 * field + i] = char(0xF0);
        EXPECT_FALSE(Import(lying)) << field;
    }
}
