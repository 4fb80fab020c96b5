#include "mapdraw/visdraw.h"

#include "gr/gridcull.h"
#include "gr/model_test_util.h"
#include "map/map_test_util.h"
#include "map/mapdata.h"
#include "map/mapdrawing.h"
#include "map/mapvis.h"
#include "map/mapvisdata.h"
#include "map/terrain/terrain.h"
#include "mapdraw/maprender.h"
#include "tests/map/map_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

class MapVisDrawTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        MapDrawInstall(&MapRenderDrawing());
    }
    void TearDown() override {
        MapVisReleaseDebug();
        MapDrawInstall(nullptr);
        grtest::ModelTest::TearDown();
    }
    // A flat map of 2 x 2 chunks around the origin, the grid updated for an eye above it.
    bool UpdateOverFlatMap(MapData* map) {
        map->params = MapParams{-3072, -3072, 3072, 3072, 0x03000000, {}};
        map->terrain = TerrainCreate(TerrainRect{-3072, -3072, 3072, 3072}, 0x03000000);
        if (!map->terrain)
            return false;
        MapVisReset();
        const float eye[3] = {0, 0, -500};
        bool changed = false, water = false;
        MapVisDrawView(map, eye);
        MapVisUpdate(map, eye, 0, &changed, &water);
        return changed;
    }
};

} // namespace

// The renderer's culling reaches the grid, and the debug models are made and released.
TEST_F(MapVisDrawTest, TheRenderersFrustumCullsTheGridAndTheDebugModelsAreMade) {
    MapData map{};
    EXPECT_TRUE(UpdateOverFlatMap(&map));
    ASSERT_TRUE(map.terrain);
    MapVisWindow w;
    MapVisGetWindow(&w);
    // Without a device the renderer has no view: the trace sees the ground, yet no block is
    // in view, so nothing would be drawn.
    EXPECT_TRUE(MapVisRawBit(MAP_VIS_BLOCK, uint32_t(w.cameraX + 3), uint32_t(w.cameraY)));
    const uint32_t* end;
    const uint32_t* level = MapVisGetLevel(MAP_VIS_BLOCK, 0, &end);
    EXPECT_EQ(std::count(level, end, 0u), end - level);
    MapVisBuildDebug(&map);
    CArray<uintptr_t> models;
    MapVisAddDebugLines(&models);
    MapVisAddDebugImage(&models);
    EXPECT_EQ(models.Count(), 2u);
    MapVisReleaseDebug();
    TerrainDestroy(map.terrain);
}

// The view handed to the grid is the renderer's cull of the update's own rows in cells of 192:
// a block is visible where the trace saw it and the view's footprint covers its cell.
TEST_F(MapVisDrawTest, TheViewHandedIsTheRenderersFootprintOnTheUpdatesRows) {
    // No side bounds the footprint: it is the box of the far corners, x 0..1000, y -500..500,
    // cells 0..6 and rows -3..3.
    GrCullSetFrustumProc([](const Coord4f** planes, const Coord3f** points) {
        static const Coord4f s_planes[5] = {
            {0, 0, -1, 0}, {0, 0, -1, 0}, {0, 0, -1, 0}, {0, 0, -1, 0}, {0, 0, -1, 0}};
        static const Coord3f s_points[5] = {
            {0, 0, 0}, {0, -500, 0}, {1000, -500, 0}, {1000, 500, 0}, {0, 500, 0}};
        *planes = s_planes;
        *points = s_points;
        return true;
    });
    MapData map{};
    UpdateOverFlatMap(&map);
    ASSERT_TRUE(map.terrain);
    MapVisWindow w;
    MapVisGetWindow(&w);
    const float eye[3] = {0, 0, -500};
    const int32_t firstColumn = int32_t(std::lround(w.cornerX / 192.0f));
    const int32_t firstRow = MapVisViewFirstRow(&map, eye);
    EXPECT_EQ(firstRow, int32_t(std::lround(w.cornerY / 192.0f)) - 400);
    uint32_t visible = 0;
    for (uint32_t by = 0; by < MAP_CY; ++by)
        for (uint32_t bx = 0; bx < MAP_CX; ++bx) {
            const int32_t column = firstColumn + int32_t(bx);
            const int32_t row = firstRow + int32_t(MAP_CY - 1 - by);
            const bool covered = column >= 0 && column < 6 && row >= -3 && row < 3;
            const bool expect = covered && MapVisRawBit(MAP_VIS_BLOCK, bx, by);
            ASSERT_EQ(MapVisIsVisible(MAP_VIS_BLOCK, 0, bx, by), expect) << bx << "," << by;
            visible += expect ? 1 : 0;
        }
    EXPECT_EQ(visible, 6u * 6u);
    GrCullSetFrustumProc(nullptr);
    TerrainDestroy(map.terrain);
}

// The debug display's models are made from its builds as they are collected, lines first, and
// go back through the map's drawing record with the display; nothing is shown after.
TEST_F(MapVisDrawTest, DebugModelsFollowEachBuildAndGoWithTheDisplay) {
    static uint32_t s_closed;
    static MapDrawProcs s_counting;
    s_closed = 0;
    s_counting = MapRenderDrawing();
    s_counting.releaseVisDebug = [](MapVisDebugDrawing* d) {
        s_closed += (d->image ? 1 : 0) + (d->lines ? 1 : 0);
        MapVisDebugDrawRelease(d);
    };
    MapDrawInstall(&s_counting);
    MapData map{};
    UpdateOverFlatMap(&map);
    ASSERT_TRUE(map.terrain);
    CArray<uintptr_t> models;
    MapVisAddDebugImage(&models);
    EXPECT_EQ(models.Count(), 0u); // nothing built yet

    MapVisBuildDebug(&map);
    EXPECT_EQ(MapVisDebugLines().Count() % 2, 0u);
    MapVisAddDebugLines(&models);
    MapVisAddDebugImage(&models);
    const MapVisDebugDrawing* d = MapVisGetDebugDrawing();
    ASSERT_TRUE(d);
    ASSERT_EQ(models.Count(), 2u);
    EXPECT_EQ(models[0], d->lines);
    EXPECT_EQ(models[1], d->image);
    EXPECT_NE(models[0], models[1]);
    EXPECT_NE(models[0], 0u);
    // No new build: the same models again.
    MapVisAddDebugLines(&models);
    EXPECT_EQ(models[2], models[0]);
    EXPECT_EQ(d->builds, MapVisDebugBuilds());

    // Our own references tell whether the release closed both handles.
    CRefObject* held[2] = {IGrModelFromHandle(reinterpret_cast<HGrModel>(d->image)),
                           IGrModelFromHandle(reinterpret_cast<HGrModel>(d->lines))};
    for (CRefObject* o : held) {
        ASSERT_TRUE(o);
        o->AddRef();
    }
    MapVisReleaseDebug();
    EXPECT_EQ(s_closed, 2u);
    for (CRefObject* o : held) {
        EXPECT_EQ(o->GetRefCount(), 1);
        o->Release();
    }
    EXPECT_FALSE(MapVisGetDebugDrawing());
    models.Clear();
    MapVisAddDebugImage(&models);
    MapVisAddDebugLines(&models);
    EXPECT_EQ(models.Count(), 0u);
    TerrainDestroy(map.terrain);
}

TEST_F(MapVisDrawTest, LightsAreMadeAndClosed) {
    maptest::Writer w;
    w.U8('L').U8('I').U8('T').U8('E').U8(2).U16(1);
    w.U32(10).U32(20).U32(uint32_t(-30)).U32(5).U32(500).U8(255).U8(128).U8(0).U8(200);
    const std::string lite = w.Str();
    MapLight* lights = MapLightsCreate();
    ASSERT_TRUE(MapLightsLoad(lights, uint32_t(lite.size()), lite.data()));
    MapLightsDraw(lights);
    ASSERT_TRUE(lights->drawing);
    ASSERT_EQ(lights->drawing->lights.Count(), 1u);
    EXPECT_NE(lights->drawing->lights[0], nullptr);
    MapLightsDestroy(lights);
}

// Each record shines as an omni light of its colour bytes and intensity, placed and ranged; a
// record added later gets its light at the next draw, and the lights go with the records.
TEST_F(MapVisDrawTest, EachRecordShinesUntilTheLightsGo) {
    MapLightsDraw(nullptr);
    maptest::Writer w;
    w.U8('L').U8('I').U8('T').U8('E').U8(2).U16(3);
    for (uint32_t i = 0; i < 3; ++i)
        w.U32(i * 10).U32(0).U32(uint32_t(-50)).U32(5).U32(500).U8(255).U8(128).U8(0).U8(192);
    const std::string lite = w.Str();
    MapLight* lights = MapLightsCreate();
    ASSERT_TRUE(MapLightsLoad(lights, uint32_t(lite.size()), lite.data()));
    EXPECT_EQ(lights->drawing, nullptr);
    MapLightsDraw(lights);
    MapLightsDraw(lights);
    ASSERT_TRUE(lights->drawing);
    ASSERT_EQ(lights->drawing->lights.Count(), 3u);
    MapLightRecord extra{1, 2, 3, {4, 5, 6}, 1.0f, 10.0f, 20.0f};
    EXPECT_EQ(MapLightsAdd(lights, extra), 3u);
    EXPECT_EQ(lights->drawing->lights.Count(), 3u);
    MapLightsDraw(lights);
    ASSERT_EQ(lights->drawing->lights.Count(), 4u);
    std::vector<CIGrLight*> made;
    for (uint32_t i = 0; i < 4; ++i) {
        CIGrLight* light = IGrLightFromHandle(lights->drawing->lights[i]);
        ASSERT_TRUE(light) << i;
        light->AddRef();
        made.push_back(light);
        EXPECT_EQ(light->m_type, uint32_t(GR_LIGHT_OMNI)) << i;
    }
    // Colour bytes in memory order (blue 255, green 128, red 0) at intensity 192 x 0.234375 - 30.
    const CIGrLight& third = *made[2];
    EXPECT_EQ(third.m_position.x, 20.0f);
    EXPECT_EQ(third.m_position.y, 0.0f);
    EXPECT_EQ(third.m_position.z, -50.0f);
    EXPECT_EQ(third.m_near, 5.0f);
    EXPECT_EQ(third.m_far, 500.0f);
    EXPECT_FLOAT_EQ(third.m_color[0], 255 * 15.0f / 255);
    EXPECT_FLOAT_EQ(third.m_color[1], 128 * 15.0f / 255);
    EXPECT_EQ(third.m_color[2], 0.0f);
    EXPECT_EQ(made[3]->m_position.z, 3.0f);
    EXPECT_EQ(made[3]->m_far, 20.0f);
    std::vector<int32_t> refs;
    for (CIGrLight* light : made)
        refs.push_back(light->GetRefCount());
    MapLightsDestroy(lights);
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i]->GetRefCount(), refs[i] - 1) << i;
        made[i]->Release();
    }
}
