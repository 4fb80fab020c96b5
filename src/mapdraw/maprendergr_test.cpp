#include "mapdraw/maprender.h"

#include "base/rtl/prop.h"
#include "gr/gridcull.h"
#include "gr/model_test_util.h"
#include "gr/texture.h"
#include "img/imgfmt.h"
#include "map/environment/env.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "map/mapparams.h"
#include "mapdraw/mapdraw.h"
#include "mapdraw/mapdraw_test_util.h"
#include "model/mdlmtls.h"
#include "model/mdlplace.h"

#include <gtest/gtest.h>

namespace {

class MapRenderGrTest : public grtest::ModelTest {};

// The path display's model: one submodel over the caller's triangles, which a ray meets; the
// path tile texture: an RGB 565 texture of the asked size.
TEST_F(MapRenderGrTest, DebugModelsAndTileTexturesAreRealRendererObjects) {
    const MapGrProcs& gr = MapGrRenderer();
    const Coord3f wall[4] = {{10, -5, -5}, {10, 5, -5}, {10, 5, 5}, {10, -5, 5}};
    const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
    const uintptr_t model = gr.debugModelCreate(4, wall, 6, indices, 0xFFFF0000);
    ASSERT_TRUE(model);
    CIGrModel* m = IGrModelFromHandle(reinterpret_cast<HGrModel>(model));
    ASSERT_TRUE(m);
    ASSERT_EQ(m->m_submodel.Count(), 1u);
    ASSERT_TRUE(m->m_submodel[0].geoset);
    float distance = 100;
    EXPECT_TRUE(GrModelIntersectRay(reinterpret_cast<HGrModel>(model), Coord3f{0, 0, 0},
                                    Coord3f{1, 0, 0}, 0, &distance, 0));
    EXPECT_NEAR(distance, 10.0f, 1e-4f);
    gr.close(model);

    const uint16_t texels[32] = {0x7800, 0, 0x2800};
    // Sizes the renderer cannot take are refused, not asserted.
    EXPECT_EQ(gr.textureCreate565(4, 2, texels), 0u);
    EXPECT_EQ(gr.textureCreate565(12, 4, texels), 0u);
    const uintptr_t texture = gr.textureCreate565(8, 4, texels);
    ASSERT_TRUE(texture);
    Coord2u dims{};
    uint32_t levels = 0, flags = 0;
    DdiTextureGetUploadInfo(grtest::IdOf(reinterpret_cast<HANDLE>(texture), GR_KEY_TEXTURE), &dims,
                            &levels, &flags);
    EXPECT_EQ(dims.x, 8u);
    EXPECT_EQ(dims.y, 4u);
    gr.close(texture);
}

// The map's one present reaches the device; without a device it does nothing.
TEST_F(MapRenderGrTest, PresentShowsTheDefaultDevice) {
    const MapGrProcs& gr = MapGrRenderer();
    gr.present();
    HGrDevice device = Create();
    ASSERT_TRUE(device);
    const uint32_t frames = GrDeviceGetFrameCount(device);
    gr.present();
    EXPECT_EQ(GrDeviceGetFrameCount(device), frames + 1);
}

// The assembly's map drawing over a device, with a view that sees the whole ground and an
// empty map of its own context.
class MapRenderGrStillTest : public MapRenderGrTest {
  protected:
    void SetUp() override {
        MapRenderGrTest::SetUp();
        // After the renderer's start, which installs its own view.
        GrCullSetFrustumProc(mapdrawtest::SeeAllFrustum);
        ASSERT_TRUE(Create());
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_NO_SLOTS | PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        MapDrawInit();
        MapModelInstall(&maptest::NO_MODEL_LAYER);
        ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
    }
    void TearDown() override {
        MapDestroy();
        MapModelInstall(nullptr);
        MapDrawShutdown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        GrCullSetFrustumProc(nullptr);
        MapRenderGrTest::TearDown();
    }
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

// A still with no target of its own goes to the screen through the post-processing: the map's
// water is in view, so the device is cleared once, colour and depth, with the fog colour, and
// no render target is set; the model switches the still set are let go.
TEST_F(MapRenderGrStillTest, AStillWithoutATargetIsPostProcessedOntoTheDevice) {
    MapData* map = MapGetCurrent();
    ASSERT_TRUE(map && map->environment);
    map->environment->base.settings.fogColor = EnvColor{0x30, 0x20, 0x10, 0};
    const float eye[3] = {100, 200, -300}, target[3] = {100, 600, 0}, up[3] = {0, 0, -1};
    m_layer.calls.clear();
    MapRenderSnapshot(eye, target, up, 0);

    const std::vector<grtest::Record> clears = m_layer.OfType(DDI_CMD_CLEAR);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].As<DdiCmdClear>().flags, 3u);
    EXPECT_EQ(clears[0].As<DdiCmdClear>().color, 0xff102030u);
    EXPECT_TRUE(m_layer.OfType(DDI_CMD_RENDER_TARGET).empty());
    EXPECT_FALSE(ModelImpostorsDisabled());
    EXPECT_FALSE(ModelTexturesForcedReady());
}

} // namespace
