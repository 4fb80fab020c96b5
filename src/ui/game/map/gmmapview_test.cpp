#include "ui/game/map/gmmapview.h"

#include "ui/game/map/gmmapmodels.h"

#include "gr/model_test_util.h"
#include "gr/texture_local.h"
#include "const/const.h"
#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <utility>

namespace gmmapviewtest {

// The detail chunks, frontier lines and footprints the view is handed.
struct Feed {
    static inline std::set<std::pair<int32_t, int32_t>> ready;
    static inline HGrModel chunkModel = nullptr;
    static inline Coord2i requestFirst = {};
    static inline Coord2u requestVisible = {};
    static inline uint32_t requests = 0, satelliteShades = 0, inits = 0, shutdowns = 0;
    static inline std::vector<uint16_t> cells;
    static inline uint32_t gridWidth = 0, gridHeight = 0;

    static void Reset() {
        ready.clear();
        chunkModel = nullptr;
        requestFirst = {};
        requestVisible = {};
        requests = satelliteShades = inits = shutdowns = 0;
        cells.clear();
        gridWidth = gridHeight = 0;
    }
};

constexpr GmMapViewProcs s_feed = {
    .ChunkCacheInit = [](uint32_t) { return ++Feed::inits, true; },
    .ChunkCacheShutdown = [] { ++Feed::shutdowns; },
    .ChunkCacheUpdate = [](float) {},
    .ChunkCacheRequest =
        [](Coord2i first, Coord2u visible) {
            ++Feed::requests;
            Feed::requestFirst = first;
            Feed::requestVisible = visible;
        },
    .ChunkCacheEvict = [](float) {},
    .ChunkCacheGet =
        [](int32_t x, int32_t y, HGrModel* model, float* fade) {
            *model = Feed::chunkModel;
            *fade = 0;
            return Feed::ready.count({x, y}) > 0;
        },
    .UpdateSatellite = [](const HGrTexture*, Coord2u, uint32_t,
                          const Rect2u&) { ++Feed::satelliteShades; },
    .UpdateExplored = [](const Rect2u&) {},
    .FrontierInit = [](uint32_t) { return true; },
    .FrontierShutdown = [] {},
    .FrontierRefresh = [] {},
    .FrontierBuildModels = [](CArray<HGrModel>*) {},
    .AvGetFootprintGrid =
        [](GmMapFootprintGrid* grid) {
            *grid = {Feed::gridWidth, Feed::gridHeight, Feed::cells.data(),
                     uint32_t(Feed::cells.size())};
            return true;
        },
};

class GmMapViewTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        m_device = Create(); // the view draws on the default device
        ASSERT_TRUE(m_device);
        const consttest::Bytes file = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
        Feed::Reset();
        GmMapViewInstall(&s_feed);
        m_textures = IGrTextureGetCount();
    }
    void TearDown() override {
        m_view.Shutdown();
        // Every texture the view made is released with it.
        EXPECT_EQ(IGrTextureGetCount(), m_textures);
        GmMapViewInstall(nullptr);
        ConstUnload();
        grtest::ModelTest::TearDown();
    }
    // A frame: the view draws, then the device takes what it queued.
    void Draw() {
        m_view.Render();
        m_view.RenderMarker();
        GrDeviceFlush(m_device);
    }
    HGrDevice m_device = nullptr;
    uint32_t m_textures = 0;
    CGmMapView m_view;
};

TEST_F(GmMapViewTest, WorldsWithoutAMapAreRefused) {
    for (uint32_t world : {WORLDS, 7u, 0xffffffffu}) {
        EXPECT_FALSE(m_view.Init(world, GM_MAP_VIEW_DRIFT)) << world;
        EXPECT_FALSE(m_view.IsInitialised());
        m_view.Update(1);
        m_view.SetViewRect({0, 0, 100, 100});
        Draw();
        EXPECT_TRUE(m_view.LastGroups().empty());
    }
    EXPECT_EQ(Feed::inits, 0u);
}

TEST_F(GmMapViewTest, LayersAreDrawnInGroupsByDetailAmount) {
    ASSERT_TRUE(m_view.Init(0, GM_MAP_VIEW_DRIFT));
    EXPECT_EQ(Feed::satelliteShades, 1u);
    Feed::chunkModel = Keep(GmMapBuildQuadModel({0, -512, 512, 0}, Material(0, 0), {1, 1}));
    m_view.SetTransparency(1);
    m_view.SetRenderRect({0, 0, 1024, 1024});
    m_view.SetViewRect({0, 0, 600, 100}); // chunks 0..2 across, 0..1 down
    EXPECT_EQ(Feed::requestVisible.x, 3u);
    EXPECT_EQ(Feed::requestVisible.y, 2u);
    Feed::ready = {{0, 0}, {1, 0}, {5, 5}};

    // Bottom to top: parchment, chunks, satellite, (no frontier lines), overlay, then drift B,
    // drift A and the ring in one group.
    struct Case {
        float amount;
        std::vector<uint32_t> groups;
    };
    const Case cases[] = {
        {1.0f, {1, 2, 1, 3}},
        {0.5f, {1, 2, 1, 1, 3}},
        {0.0f, {1, 1, 1, 3}},
    };
    for (const Case& c : cases) {
        m_view.SetDetailAmount(c.amount);
        Draw();
        EXPECT_EQ(m_view.LastGroups(), c.groups) << c.amount;
    }
    // Refused amounts keep the last one.
    m_view.SetDetailAmount(1.5f);
    m_view.SetDetailAmount(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m_view.State().DetailAmount(), 0.0f);
}

// The view maps its render rectangle onto the output from the identity: an orthographic
// projection stacked on the one the frame drew with before shows nothing of the map.
TEST_F(GmMapViewTest, RenderSetsItsOwnProjection) {
    ASSERT_TRUE(m_view.Init(0, 0));
    m_view.SetTransparency(1);
    m_view.SetRenderRect({100, 200, 500, 800});
    Draw(); // over the fixture's perspective
    const GrMatrix* projection = GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
    ASSERT_NE(projection, nullptr);
    EXPECT_FLOAT_EQ(projection->m[0][0], 2.0f / 400);
    EXPECT_FLOAT_EQ(projection->m[1][1], 2.0f / 600);
    EXPECT_FLOAT_EQ(projection->m[0][3], -1);
    EXPECT_FLOAT_EQ(projection->m[1][3], -1);
    EXPECT_FLOAT_EQ(projection->m[2][2], 1);
}

TEST_F(GmMapViewTest, FootprintsRebuildWhenThePlayerChangesCell) {
    ASSERT_TRUE(m_view.Init(0, 0));
    m_view.ShowFootprints(true);
    m_view.SetCurrentMapRect({100, 200, 124, 224});
    Feed::gridWidth = Feed::gridHeight = 2;
    Feed::cells = {5, 0, 0, 7};
    m_view.SetPlayerPosition({101, 223}); // cell (0, 0), where the view starts
    Draw();
    EXPECT_EQ(m_view.FootprintPoints(), 0u);
    m_view.SetPlayerPosition({120, 210}); // cell (1, 1)
    Draw();
    EXPECT_EQ(m_view.FootprintPoints(), 2u);
    EXPECT_EQ(m_view.LastGroups().back(), 2u); // the steps join the ring's group
    // An emptied grid draws no steps.
    Feed::cells = {0, 0, 0, 0};
    m_view.SetPlayerPosition({101, 223});
    Draw();
    EXPECT_EQ(m_view.FootprintPoints(), 0u);
    EXPECT_EQ(m_view.LastGroups().back(), 1u);
    Feed::cells = {5, 0, 0, 7};
    m_view.SetPlayerPosition({120, 210});
    Draw();
    EXPECT_EQ(m_view.FootprintPoints(), 2u);
    // A grid that claims more cells than it holds is not read.
    Feed::gridWidth = 3;
    m_view.SetPlayerPosition({101, 223});
    Draw();
    EXPECT_EQ(m_view.FootprintPoints(), 2u);
}

TEST_F(GmMapViewTest, ShutdownEndsTheServicesAndInitStartsThemAgain) {
    ASSERT_TRUE(m_view.Init(0, GM_MAP_VIEW_DRIFT));
    ASSERT_TRUE(m_view.Init(1, 0)); // a second world replaces the first
    EXPECT_EQ(Feed::inits, 2u);
    EXPECT_EQ(Feed::shutdowns, 1u);
    m_view.Shutdown();
    m_view.Shutdown();
    EXPECT_EQ(Feed::shutdowns, 2u);
}

} // namespace gmmapviewtest
