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

// A look-at sets the view whatever view was current: the mirror's and the sky's passes push the
// camera's view and look from elsewhere; had the look-at been multiplied onto the camera's, the
// sky's water disc would lie on its side across the screen. The pop brings the camera back.
TEST_F(MapRenderGrTest, LookAtSetsTheViewWhateverWasCurrent) {
    const MapGrProcs& gr = MapGrRenderer();
    const struct {
        const char* what;
        Coord3f eye, target;
    } cameras[] = {
        {"none (identity)", {0, 0, 0}, {0, 0, 0}},
        {"over the ground, looking along x", {1900, 3072, -500}, {2400, 3072, 0}},
        {"high, looking down and across", {-300, 800, -2000}, {100, 1200, -40}},
    };
    const Coord3f up{0, 0, -1};
    // The sky's view: from above the origin towards a point ahead and below.
    const Coord3f skyEye{0, 0, -500}, skyTarget{500, 0, 0};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, skyEye, skyTarget, up);
    const GrMatrix sky = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    for (const auto& c : cameras) {
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        if (c.eye.x != c.target.x || c.eye.y != c.target.y || c.eye.z != c.target.z)
            GrTransformLookAt(GR_TRANSFORM_VIEW, c.eye, c.target, up);
        const GrMatrix camera = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
        gr.viewPush();
        gr.viewLookAt(skyEye, skyTarget, up);
        const GrMatrix& set = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(set.m[r][k], sky.m[r][k], 1e-3f) << c.what << " " << r << "," << k;
        // A point under the sky's eye lies straight ahead-down of it, not somewhere off.
        Coord3f p{0, 0, 0};
        GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &p);
        EXPECT_NEAR(p.x, 0.0f, 1e-3f) << c.what;
        gr.viewPop();
        const GrMatrix& back = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(back.m[r][k], camera.m[r][k]) << c.what << " " << r << "," << k;
    }
    GrTransformIdentity(GR_TRANSFORM_VIEW);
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
