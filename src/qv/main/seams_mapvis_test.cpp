/*
 * Runs the map's visibility, light and cube map code against the installed renderer services. The
 * tests look at the grid bits and at the handles that come back, and release what they made before
 * the fixture removes the services.
 */
#include "qv/main/seams_mapvis.h"

#include "engine/gr/model_test_util.h"
#include "engine/map/cubemap/cubemap.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapvis.h"
#include "engine/map/mapvisdata.h"
#include "engine/map/terrain/terrain.h"
#include "tests/map/map_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class MapVisSeamTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        InstallMapVisServices();
    }
    void TearDown() override {
        // Runs even when a failed ASSERT leaves a test early, so debug models are released while
        // the services are still installed. It must also cope with nothing having been built, as
        // in the light test.
        MapVisReleaseDebug();
        ResetMapVisServices();
        grtest::ModelTest::TearDown();
    }
};

} // namespace

// The renderer's culling reaches the grid, and the debug models are made and released.
TEST_F(MapVisSeamTest, TheRenderersFrustumCullsTheGridAndTheDebugModelsAreMade) {
    MapData map{};
    map.params = MapParams{-3072, -3072, 3072, 3072, 0x03000000, {}};
    map.terrain = TerrainCreate(TerrainRect{-3072, -3072, 3072, 3072}, 0x03000000);
    ASSERT_TRUE(map.terrain);
    // The visibility state is held outside the map, so it is cleared before this map is first
    // used.
    MapVisReset();
    const float eye[3] = {0, 0, -500};
    bool changed = false, water = false;
    MapVisUpdate(&map, eye, 0, &changed, &water);
    EXPECT_TRUE(changed);
    MapVisWindow w;
    MapVisGetWindow(&w);
    // Without a device the renderer has no view: the trace sees the ground, yet no block is
    // in view, so nothing would be drawn.
    EXPECT_TRUE(MapVisRawBit(MAP_VIS_BLOCK, uint32_t(w.cameraX + 3), uint32_t(w.cameraY)));
    const uint32_t* end;
    const uint32_t* level = MapVisGetLevel(MAP_VIS_BLOCK, 0, &end);
    // The count of zero words equals the number of words in the level, so not a single block bit
    // is set.
    EXPECT_EQ(std::count(level, end, 0u), end - level);
    MapVisBuildDebug(&map);
    CArray<uintptr_t> models;
    MapVisAddDebugLines(&models);
    MapVisAddDebugImage(&models);
    EXPECT_EQ(models.Count(), 2u);
    MapVisReleaseDebug();
    TerrainDestroy(map.terrain);
}

TEST_F(MapVisSeamTest, LightsAndCubeTexturesAreMadeAndClosed) {
    maptest::Writer w;
    w.U8('L').U8('I').U8('T').U8('E').U8(2).U16(1);
    // The cast stores -30 as its two's complement bit pattern, 0xFFFFFFE2.
    w.U32(10).U32(20).U32(uint32_t(-30)).U32(5).U32(500).U8(255).U8(128).U8(0).U8(200);
    const std::string lite = w.Str();
    MapLight* lights = MapLightsCreate();
    ASSERT_TRUE(MapLightsLoad(lights, uint32_t(lite.size()), lite.data()));
    ASSERT_EQ(lights->handles.Count(), 1u);
    EXPECT_NE(lights->handles[0], 0u);
    MapLightsDestroy(lights);

    MapCubeMap* empty = CubeMapCreate();
    const float point[3] = {0, 0, 0};
    const uintptr_t grey = CubeMapGetForPoint(empty, point);
    EXPECT_NE(grey, 0u);
    // Asking again for the same point must give the same handle, not a second texture.
    EXPECT_EQ(CubeMapGetForPoint(empty, point), grey);
    CubeMapDestroy(empty);
    // An image that is no cube texture: a white cube stands in, handed out by index.
    maptest::Writer c;
    c.U32(0x45425543).U32(2).U8(0).U16(1).U32(4).F32(0).F32(0).F32(0).U32(1).U32(0x12345678);
    c.U8(255);
    const std::string cube = c.Str();
    MapCubeMap* set = CubeMapLoad(uint32_t(cube.size()), cube.data(), nullptr);
    ASSERT_TRUE(set);
    EXPECT_NE(set->entries[0].texture, 0u);
    const uintptr_t byIndex = CubeMapGetByIndex(set, 1);
    EXPECT_NE(byIndex, 0u);
    // The handle obtained by index is closed here, separately from the set; the one obtained for a
    // point above is not.
    HandleClose(reinterpret_cast<HANDLE>(byIndex));
    CubeMapDestroy(set);
}
