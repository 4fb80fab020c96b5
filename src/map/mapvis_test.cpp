#include "map/mapvis.h"

#include "base/rtl/prop.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "map/mapdata.h"
#include "map/mapvisdata.h"
#include "map/props/props.h"
#include "map/props/props_local.h"
#include "map/terrain/terrain.h"
#include "map/zones/zones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace maptest;

namespace {

// The view the drawing would hand: every row sees the grid columns [from, to), or nothing is
// handed when off.
struct FakeView {
    static inline bool on = true;
    static inline int32_t from = -1000000, to = 1000000;
    static inline int32_t rowMin = 0, rowMax = 0;
    static void Hand(const MapData* map, const float eye[3]) {
        rowMin = MapVisViewFirstRow(map, eye);
        rowMax = rowMin + int32_t(MAP_CY);
        if (!on)
            return;
        static MapVisView s_view;
        s_view.firstRow = rowMin;
        for (MapVisRowRange& r : s_view.rows)
            r = {from, to};
        MapVisSetView(s_view);
    }
    // A view of every column.
    static void Reset();
};

void FakeView::Reset() {
    on = true;
    from = -1000000;
    to = 1000000;
}

// A map of n x n chunks centred on the origin, its ground flat at z = -100.
class MapVisTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeView::Reset();
        MapVisInitTables();
        MapVisReset();
    }
    void TearDown() override {
        MapVisReleaseDebug();
        if (m_map.terrain)
            TerrainDestroy(m_map.terrain);
        MapVisDataDestroy(m_map.visData);
    }
    void MakeMap(int chunks) {
        const float half = float(chunks) * 3072.0f / 2;
        m_map.params = MapParams{-half, -half, half, half, 0x03000000, {}};
        m_map.terrain = TerrainCreate(TerrainRect{-half, -half, half, half}, 0x03000000);
        ASSERT_TRUE(m_map.terrain);
        const int32_t edge = int32_t(m_map.terrain->dims.x) + 1;
        Raise(0, 0, edge, edge, -100); // the far edge's samples too
    }
    // Sets the samples of the step rectangle [x0, x1) x [y0, y1) to z.
    void Raise(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float z) {
        MapTerrain* t = m_map.terrain;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                t->heights[uint32_t(y) * (t->dims.x + 1) + uint32_t(x)] = z;
    }
    bool Update(float x, float y, float z, float waterZ, bool* water = nullptr) {
        const float eye[3] = {x, y, z};
        bool changed = false, w = false;
        FakeView::Hand(&m_map, eye);
        MapVisUpdate(&m_map, eye, waterZ, &changed, &w);
        if (water)
            *water = w;
        return changed;
    }

    MapData m_map{};
};

bool IsWall(const MapVisCell& c) {
    return c.top == -3.4028235e38f;
}
bool IsOpen(const MapVisCell& c) {
    return std::isfinite(c.top) && !IsWall(c);
}

// Sees the block's top from the trace's start over the blocks between, testing the line
// against every block it passes over at fine steps: blocked when a whole block (its lowest
// point) rises above the line.
bool BruteForceVisible(const MapVisWindow& w, float eyeX, float eyeY, uint32_t bx, uint32_t by) {
    const MapVisCell target = MapVisGetCell(bx, by);
    const float tx = w.cornerX + 192.0f * (float(bx) + 0.5f);
    const float ty = w.cornerY - 192.0f * (float(by) + 0.5f);
    const float length = std::hypot(tx - eyeX, ty - eyeY);
    const int samples = int(length / 16.0f) + 1;
    for (int i = 1; i < samples; ++i) {
        const float t = float(i) / float(samples);
        const float x = eyeX + (tx - eyeX) * t, y = eyeY + (ty - eyeY) * t;
        const int32_t cx = int32_t(std::floor((x - w.cornerX) / 192.0f));
        const int32_t cy = int32_t(std::floor((w.cornerY - y) / 192.0f));
        if ((cx == int32_t(bx) && cy == int32_t(by)) || (cx == w.cameraX && cy == w.cameraY))
            continue;
        const float lineZ = w.rayStartZ + (target.top - w.rayStartZ) * t;
        if (MapVisGetCell(uint32_t(cx), uint32_t(cy)).bottom < lineZ)
            return false;
    }
    return true;
}

} // namespace

TEST_F(MapVisTest, FlatMapShowsEveryBlockOfTheMapAndWallsAround) {
    MakeMap(16);
    bool water = false;
    EXPECT_TRUE(Update(0, 0, -500, 0, &water));
    MapVisWindow w;
    MapVisGetWindow(&w);
    // The eye's chunk is chunk 12 of the window: the window starts 12 chunks before chunk 8.
    EXPECT_EQ(w.originX, -128);
    EXPECT_EQ(w.originY, -128);
    EXPECT_EQ(w.x0, 0);
    EXPECT_EQ(w.x1, 512);
    EXPECT_EQ(w.cameraX, 192);
    EXPECT_EQ(w.cameraY, 192);
    EXPECT_EQ(w.cornerX, -24576.0f - 96.0f * 128);
    EXPECT_EQ(w.windowTop, -340.0f); // the ground less the margin
    EXPECT_EQ(w.rayStartZ, -550.0f);
    // The view's rows: 400 rows of 192 from the window's top edge down.
    EXPECT_EQ(FakeView::rowMax, int32_t(std::lround(w.cornerY / 192.0f)));
    EXPECT_EQ(FakeView::rowMax - FakeView::rowMin, 400);
    uint32_t open = 0;
    for (uint32_t by = 0; by < MAP_CY; ++by)
        for (uint32_t bx = 0; bx < MAP_CX; ++bx) {
            const MapVisCell c = MapVisGetCell(bx, by);
            const bool inMap = bx >= 64 && bx < 320 && by >= 64 && by < 320;
            ASSERT_EQ(IsOpen(c), inMap) << bx << "," << by;
            if (inMap) {
                ++open;
                EXPECT_EQ(c.top, -340.0f);
                EXPECT_EQ(c.bottom, -100.0f);
                ASSERT_TRUE(MapVisIsVisible(MAP_VIS_BLOCK, 0, bx, by)) << bx << "," << by;
                // Water lies below all the ground: none on the map.
                ASSERT_FALSE(MapVisRawBit(MAP_VIS_WATER, bx, by)) << bx << "," << by;
            } else if (MapVisRawBit(MAP_VIS_WATER, bx, by)) {
                EXPECT_TRUE(IsWall(c)); // only off the map's edge, where the rays descend
            }
        }
    EXPECT_EQ(open, 256u * 256u);
    // The sea beyond the edge shows.
    EXPECT_TRUE(water);
    EXPECT_TRUE(MapVisRawBit(MAP_VIS_WATER, 63, 192));
}

TEST_F(MapVisTest, RidgeHidesTheValleyBehindItAsABruteForceCheckSays) {
    MakeMap(8);
    // A ridge 2 blocks thick, 15 blocks east of the eye, 3000 high.
    const int32_t vx = 128, vy = 128;
    Raise(vx + 30, vy - 40, vx + 35, vy + 40, -3000);
    const float eyeX = 10, eyeY = -10;
    Update(eyeX, eyeY, -600, 0);
    MapVisWindow w;
    MapVisGetWindow(&w);
    ASSERT_EQ(w.cameraX, 192);
    // The rays leave from the corners of the camera's block: a block counts as surely seen
    // (or surely hidden) when it is seen (or hidden) from the eye and from all four corners.
    const float left = w.cornerX + 192.0f * float(w.cameraX),
                top = w.cornerY - 192.0f * float(w.cameraY);
    const float from[5][2] = {
        {eyeX, eyeY}, {left, top}, {left + 192, top}, {left, top - 192}, {left + 192, top - 192}};
    std::vector<int8_t> truth(MAP_CX * MAP_CY, -1);
    uint32_t hidden = 0;
    for (uint32_t by = 1; by + 1 < MAP_CY; ++by)
        for (uint32_t bx = 1; bx + 1 < MAP_CX; ++bx)
            if (IsOpen(MapVisGetCell(bx, by))) {
                int seen = 0;
                for (const auto& f : from)
                    seen += BruteForceVisible(w, f[0], f[1], bx, by);
                int8_t& t = truth[by * MAP_CX + bx];
                t = seen == 5 ? 1 : seen == 0 ? 0 : 2;
                hidden += t == 0;
            }
    ASSERT_GT(hidden, 1000u);
    // The trace walks whole blocks: it agrees with the check on every block whose neighbours
    // the check judges surely and the same way.
    auto sure = [&](uint32_t bx, uint32_t by, int8_t value) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int8_t v = truth[(by + dy) * MAP_CX + bx + dx];
                if (v >= 0 && v != value)
                    return false;
            }
        return true;
    };
    uint32_t checked[2] = {0, 0};
    for (uint32_t by = 1; by + 1 < MAP_CY; ++by)
        for (uint32_t bx = 1; bx + 1 < MAP_CX; ++bx) {
            const int8_t v = truth[by * MAP_CX + bx];
            if (v < 0 || v > 1 || !sure(bx, by, v))
                continue;
            ++checked[v];
            ASSERT_EQ(MapVisIsVisible(MAP_VIS_BLOCK, 0, bx, by), v == 1) << bx << "," << by;
        }
    EXPECT_GT(checked[0], 1000u);
    EXPECT_GT(checked[1], 10000u);
    // The ridge's own blocks show, the valley straight behind it does not.
    EXPECT_TRUE(MapVisIsVisible(MAP_VIS_BLOCK, 0, (vx + 32 + 256) / 2, w.cameraY));
    EXPECT_FALSE(MapVisIsVisible(MAP_VIS_BLOCK, 0, (vx + 32 + 256) / 2 + 20, w.cameraY));
}

TEST_F(MapVisTest, RetracesOnlyWhenTheCameraMovesABlockRisesOrTheWaterMoves) {
    MakeMap(4);
    EXPECT_TRUE(Update(10, 10, -500, 0));
    EXPECT_FALSE(Update(10, 10, -500, 0));
    EXPECT_FALSE(Update(100, 100, -450, 0)); // same block, lower
    EXPECT_FALSE(Update(100, 100, -540, 0)); // risen by 40 from the traced eye
    EXPECT_TRUE(Update(100, 100, -560, 0));  // risen by 60
    EXPECT_TRUE(Update(300, 100, -560, 0));  // another block
    EXPECT_TRUE(Update(300, 100, -560, 5));  // the water moved
    // A water level that is not a number is no water, traced once like any other change.
    EXPECT_TRUE(Update(300, 100, -560, NAN));
    EXPECT_FALSE(Update(300, 100, -560, NAN));
    EXPECT_FALSE(Update(300, 100, -560, INFINITY));
    // A new chunk of the window's origin rebuilds the grid from the cache.
    EXPECT_TRUE(Update(3500, 100, -560, 5));
    MapVisWindow w;
    MapVisGetWindow(&w);
    EXPECT_EQ(w.originX, -288);
}

TEST_F(MapVisTest, LevelsFoldPairsOfBlocksAndFollowTheView) {
    MakeMap(16);
    Update(0, 0, -500, 0);
    MapVisWindow w;
    MapVisGetWindow(&w);
    const int32_t firstColumn = int32_t(std::lround(w.cornerX / 192.0f));
    // Only window column 69 in view: every bit outside it is clear.
    FakeView::from = firstColumn + 69;
    FakeView::to = firstColumn + 70;
    bool water = false;
    EXPECT_FALSE(Update(0, 0, -500, 0, &water));
    for (uint32_t by = 0; by < MAP_CY; ++by)
        for (uint32_t bx = 0; bx < MAP_CX; ++bx)
            ASSERT_EQ(MapVisIsVisible(MAP_VIS_BLOCK, 0, bx, by), bx == 69 && by >= 64 && by < 320)
                << bx << "," << by;
    // Column 69 is column 34 of level 1, 17 of level 2, 8 of level 3, 4 of level 4.
    const uint32_t expect[MAP_VIS_LEVELS] = {69, 34, 17, 8, 4};
    for (uint32_t l = 1; l < MAP_VIS_LEVELS; ++l)
        for (uint32_t c = 0; c < (MAP_CX >> l); ++c)
            ASSERT_EQ(MapVisIsVisible(MAP_VIS_BLOCK, l, c, 100 >> l), c == expect[l]) << l;
    // One bit of level 0 in row 1 folds into one bit of level 1 in row 0.
    FakeView::from = firstColumn + 65;
    FakeView::to = firstColumn + 66;
    Update(0, 0, -500, 0);
    EXPECT_TRUE(MapVisIsVisible(MAP_VIS_BLOCK, 1, 32, 32));
    EXPECT_FALSE(MapVisIsVisible(MAP_VIS_BLOCK, 1, 33, 32));
    // Without a view nothing is visible, until everything is marked.
    FakeView::on = false;
    Update(0, 0, -500, 0, &water);
    const uint32_t* end;
    const uint32_t* level = MapVisGetLevel(MAP_VIS_BLOCK, 0, &end);
    EXPECT_EQ(end - level, 400 * 13);
    EXPECT_EQ(std::count(level, end, 0u), end - level);
    MapVisMarkAllVisible();
    EXPECT_TRUE(MapVisIsVisible(MAP_VIS_WATER, 4, 24, 24));
    ZoneVisBits zones;
    MapVisZoneBits(&zones);
    EXPECT_EQ(zones.wordCount[4], 25u);
    EXPECT_EQ(zones.wordCount[1], 200u * 7);
    EXPECT_EQ(zones.normal[2], MapVisGetLevel(MAP_VIS_BLOCK, 2, nullptr));
    PropsVisBits props;
    MapVisPropsBits(&props);
    EXPECT_EQ(props.water, MapVisGetLevel(MAP_VIS_WATER, 3, nullptr));
    // The same view and trace as before the marking still build the levels again.
    Update(0, 0, -500, 0);
    EXPECT_FALSE(MapVisIsVisible(MAP_VIS_WATER, 4, 24, 24));
    EXPECT_EQ(std::count(level, end, 0u), end - level);
    // A still view keeps what it showed; a moved one shows its own columns.
    FakeView::on = true;
    Update(0, 0, -500, 0);
    Update(0, 0, -500, 0);
    EXPECT_TRUE(MapVisIsVisible(MAP_VIS_BLOCK, 0, 65, 100));
    FakeView::from = firstColumn + 66;
    FakeView::to = firstColumn + 67;
    Update(0, 0, -500, 0);
    EXPECT_FALSE(MapVisIsVisible(MAP_VIS_BLOCK, 0, 65, 100));
    EXPECT_TRUE(MapVisIsVisible(MAP_VIS_BLOCK, 0, 66, 100));
}

// The view handed before an update serves that update alone, and only for the rows it was
// made for: a view left from before or made for another eye shows nothing.
TEST_F(MapVisTest, AViewServesTheOneUpdateOfItsOwnRows) {
    MakeMap(16);
    const float eye[3] = {0, 0, -500}, far[3] = {20000, 20000, -500};
    bool changed = false, water = false;
    Update(eye[0], eye[1], eye[2], 0);
    EXPECT_TRUE(MapVisIsVisible(MAP_VIS_BLOCK, 0, 192, 192));
    MapVisUpdate(&m_map, eye, 0, &changed, &water);
    EXPECT_FALSE(MapVisIsVisible(MAP_VIS_BLOCK, 0, 192, 192));
    EXPECT_FALSE(water);
    FakeView::Hand(&m_map, far);
    EXPECT_NE(FakeView::rowMin, MapVisViewFirstRow(&m_map, eye));
    MapVisUpdate(&m_map, eye, 0, &changed, &water);
    EXPECT_FALSE(MapVisIsVisible(MAP_VIS_BLOCK, 0, 192, 192));
    Update(eye[0], eye[1], eye[2], 0, &water);
    EXPECT_TRUE(MapVisIsVisible(MAP_VIS_BLOCK, 0, 192, 192));
    EXPECT_TRUE(water);
}

TEST_F(MapVisTest, WaterAboveTheGroundShowsOnTheBlocksTheLineReachesItOn) {
    MakeMap(4);
    // The ground at -100 lies under water at -200 (z grows downwards).
    bool water = false;
    Update(0, 0, -500, -200, &water);
    EXPECT_TRUE(water);
    MapVisWindow w;
    MapVisGetWindow(&w);
    EXPECT_TRUE(MapVisRawBit(MAP_VIS_WATER, uint32_t(w.cameraX + 5), uint32_t(w.cameraY)));
    // Without an environment the map has no water.
    EXPECT_EQ(MapVisWaterZ(&m_map), INFINITY);
}

TEST_F(MapVisTest, VisibilityHeightsRaiseBlockTopsUntilToggledOff) {
    MakeMap(2);
    // Chunk (0, 0) gets 20 above the ground level on every block, with a margin of 10.
    Writer h;
    h.U32(16).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF).F32(0).F32(-300);
    h.U8(1).U8(1).U8(254);
    Writer p;
    p.U8('V').U8('I').U8('S').U8('D').U32(0).F32(10).U32(uint32_t(h.b.size())).Raw(h.b);
    const std::string payload = p.Str();
    m_map.visData = MapVisDataLoad(m_map.params, uint32_t(payload.size()), payload.data());
    ASSERT_TRUE(m_map.visData);
    Update(0, 0, -500, 0);
    MapVisWindow w;
    MapVisGetWindow(&w);
    EXPECT_EQ(w.margin, 10.0f);
    const uint32_t bx = uint32_t(-w.originX / 2), by = uint32_t(-w.originY / 2);
    EXPECT_EQ(MapVisGetCell(bx, by).top, -300.0f);      // chunk (0, 0)
    EXPECT_EQ(MapVisGetCell(bx + 16, by).top, -110.0f); // chunk (1, 0): ground less margin
    MapToggleVisData();
    Update(0, 0, -500, 0);
    EXPECT_EQ(MapVisGetCell(bx, by).top, -110.0f);
    MapToggleVisData();
    MapVisReset();
    Update(0, 0, -500, 0);
    MapVisGetWindow(&w);
    EXPECT_EQ(w.margin, 240.0f);
}

TEST_F(MapVisTest, DebugDisplayDrawsTheWindowAndTheBlocksAroundTheCamera) {
    MakeMap(2);
    Update(0, 0, -500, 0);
    MapVisBuildDebug(&m_map);
    const uint16_t* texels = MapVisDebugTexels();
    ASSERT_TRUE(texels);
    // The map's 64 x 64 steps fill 32 x 32 texels; the rest keeps the fill colour.
    EXPECT_NE(texels[0], 0x5555);
    EXPECT_EQ(texels[32], 0x5555);
    EXPECT_EQ(texels[32 * 256], 0x5555);
    // 32 x 32 blocks on the map around the camera, two outlines of four lines each.
    EXPECT_EQ(MapVisDebugLines().Count(), 32u * 32 * 16);
    EXPECT_EQ(MapVisDebugLines()[0].color, 0xFF00FF00u);
    // Each build is one for the drawing to show; a release leaves nothing to show.
    EXPECT_EQ(MapVisDebugBuilds(), 1u);
    MapVisBuildDebug(&m_map);
    EXPECT_EQ(MapVisDebugBuilds(), 2u);
    MapVisReleaseDebug();
    EXPECT_EQ(MapVisDebugBuilds(), 0u);
    EXPECT_FALSE(MapVisGetDebugDrawing());
}

// What the grid hides is not drawn: the props list only those standing on visible cells.
TEST_F(MapVisTest, PropsOutsideTheViewAreNotListed) {
    m_map.params = MapParams{0, 0, 12288, 12288, 0x03000000, {}};
    m_map.terrain = TerrainCreate(TerrainRect{0, 0, 12288, 12288}, 0x03000000);
    const float rect[4] = {0, 0, 12288, 12288};
    MapProps* props = PropsCreate(rect);
    props->modelData.push_back(PropModelData{u"box.mdl"});
    for (float x : {1000.0f, 7000.0f}) {
        Prop prop{};
        prop.index = uint32_t(props->props.size());
        prop.position = {x, 11000, 0};
        prop.forward = {0, 1, 0};
        prop.up = {0, 0, -1};
        prop.scale = 1;
        prop.radius = 10;
        props->props.push_back(prop);
        PropsPartitionInsert(props, prop.index);
    }
    const Coord3f eye{1000, 11000, -500}, target{1500, 11000, 0};
    struct Case {
        int32_t from, to; // the view's grid columns; the map's first 1536 units are 0 to 8
        std::vector<uint32_t> listed;
    } cases[] = {{-1000, 1000, {0, 1}}, {0, 8, {0}}, {32, 40, {1}}};
    for (const Case& c : cases) {
        FakeView::from = c.from;
        FakeView::to = c.to;
        Update(eye.x, eye.y, eye.z, 0);
        PropsVisBits vis;
        MapVisPropsBits(&vis);
        PropsUpdate(props, eye, target, 1e9f, vis);
        EXPECT_EQ(props->firstList, c.listed) << c.from;
    }
    PropsDestroy(props);
}

// A map rectangle from a hostile file: no crash, no overflow, a window all of walls.
TEST_F(MapVisTest, HugeOrBrokenRectanglesStayInsideTheWindow) {
    for (const MapParams& p :
         {MapParams{-3e38f, -3e38f, 3e38f, 3e38f, 0, {}}, MapParams{NAN, NAN, NAN, NAN, 0, {}},
          MapParams{100, 100, -100, -100, 0, {}}}) {
        MapData map{};
        map.params = p;
        const float eye[3] = {1e30f, NAN, -500};
        bool changed, water;
        FakeView::Hand(&map, eye); // the view's rows too
        MapVisUpdate(&map, eye, 0, &changed, &water);
        MapVisWindow w;
        MapVisGetWindow(&w);
        EXPECT_EQ(w.cameraX, 192);
    }
}

namespace {

// The current map on a context of its own; each frame is handed the fake view first.
class MapVisFrontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeView::Reset();
        MapModelInstall(&NO_MODEL_LAYER);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
        PropContextSet(m_context);
        ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
    }
    void TearDown() override {
        MapDestroy();
        MapSetPref(MAP_PREF_VIS_DEBUG, 0);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    void Frame(float x) {
        const float eye[3] = {x, 0, -600}, target[3] = {x + 100, 0, -100}, up[3] = {0, 0, -1};
        float dir[3];
        FakeView::Hand(MapGetCurrent(), eye);
        MapUpdate(0.1f, eye, target, up, dir);
    }
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

} // namespace

TEST_F(MapVisFrontTest, UpdateDrawsTheWaterOnlyWhenSeenAndAFreshMapSeesEverything) {
    MapData* map = MapGetCurrent();
    // No view: no water can be seen, yet the fresh map counts every block as visible.
    FakeView::on = false;
    Frame(0);
    EXPECT_EQ(map->renderFlags & 2, 0u);
    EXPECT_TRUE(MapVisIsVisible(MAP_VIS_BLOCK, 0, 0, 0));
    // The next frame culls: the window's outer ring is never visible, and with a view the sea
    // beyond the small default map shows.
    FakeView::on = true;
    Frame(10);
    EXPECT_EQ(map->renderFlags & 2, 2u);
    EXPECT_FALSE(MapVisIsVisible(MAP_VIS_BLOCK, 0, 0, 0));
    EXPECT_TRUE(MapVisIsVisible(MAP_VIS_BLOCK, 0, 192, 192));
}

TEST_F(MapVisFrontTest, DebugPreferenceBuildsTheDisplayAndDestroyReleasesIt) {
    Frame(0);
    EXPECT_EQ(MapVisDebugBuilds(), 0u);
    MapSetPref(MAP_PREF_VIS_DEBUG, 1);
    EXPECT_EQ(MapGetPref(MAP_PREF_VIS_DEBUG), 1u);
    Frame(0);
    EXPECT_EQ(MapVisDebugBuilds(), 1u);
    EXPECT_GT(MapVisDebugLines().Count(), 0u);
    MapDestroy();
    EXPECT_EQ(MapVisDebugBuilds(), 0u);
}
