#include "mapdraw/fireworksdraw.h"

#include "base/rtl/crtrand.h"
#include "gr/dynset.h"
#include "gr/light.h"
#include "gr/material.h"
#include "gr/model_test_util.h"
#include "gr/teximage.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "img/imgfmt.h"
#include "map/environment/fireworks.h"
#include "map/mapdrawing.h"
#include "mapdraw/maprender.h"
#include "mapdraw/scenedraw.h"
#include "os/os_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

const std::u16string kTextures[4] = {u"spark.dds", u"star.dds", u"smoke.dds", u"glow.dds"};

// The show's four textures are small image files in a folder of the test's own, so that the
// renderer keeps their records and a second request finds the same texture.
class FireworksDrawTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        MapDrawInstall(&MapRenderDrawing());
        const std::string& dir = m_folder.Path();
        for (uint32_t k = 0; k < 4; ++k) {
            m_textures[k] = std::u16string(dir.begin(), dir.end()) + u"/" + kTextures[k];
            uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, Coord2u{4, 4}, 1, nullptr);
            std::memset(bits[0], int(0x40 * k + 0x20), 4 * 4 * 4);
            EXPECT_TRUE(GrImageSaveFile(m_textures[k].c_str(), bits, nullptr, GR_FORMAT_ARGB8888,
                                        Coord2u{4, 4}, 1));
            GrImageFree(bits);
        }
    }
    void TearDown() override {
        MapDrawInstall(nullptr);
        grtest::ModelTest::TearDown();
    }
    OsTempFolder m_folder;
    std::u16string m_textures[4];
};

// The first draw makes one model of the four dynamic buffers on the sky's layer, each buffer
// filled with its list's billboards; later draws keep it, and it goes with the show.
TEST_F(FireworksDrawTest, TheFirstDrawMakesTheModelOfTheFourBuffers) {
    CrtSrand(7);
    const uint32_t textures = IGrTextureGetCount();
    Fireworks* fw = FireworksCreate(m_textures, u"", 0);
    CArray<uintptr_t> none(4);
    FireworksDrawCollect(nullptr, &none);
    EXPECT_EQ(none.Count(), 0u);
    FireworksUpdate(fw, 0.5f, Coord3f{1, 0, 0});
    CArray<uintptr_t> models(4);
    FireworksDrawCollect(fw, &models);
    ASSERT_EQ(models.Count(), 1u);
    ASSERT_TRUE(fw->drawing);
    CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(models[0]));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->m_layer, MAP_GR_SKY_LAYER);
    ASSERT_EQ(model->m_submodel.Count(), 4u);
    // Each material is one layer of its list's texture file: texture operations 4, 4, 7, 4,
    // mode 0x1E2, material flags 0x1C0. Materials of one description are one shared object,
    // so the one made here from the known values is the one the model holds.
    const uint32_t ops[4] = {4, 4, 7, 4}, sorts[4] = {10, 10, 9, 10};
    const FireworksDrawing* gr = fw->drawing;
    for (uint32_t k = 0; k < 4; ++k) {
        const Submodel& sub = model->m_submodel[k];
        ASSERT_TRUE(sub.dynamic) << k;
        EXPECT_EQ(sub.dynamicId, grtest::IdOf(gr->buffers[k], GR_KEY_GEOMETRY)) << k;
        EXPECT_EQ(IGrDynamicGetVertexCount(sub.dynamicId), uint32_t(fw->lists[k].size() * 4)) << k;
        EXPECT_EQ(sub.sortOrder, sorts[k]) << k;
        HGrTexture texture = GrTextureCreateFromFile(m_textures[k].c_str(), 0);
        const uint32_t mode = 0x1E2;
        HGrMaterial expected =
            GrMaterialCreate(1, &texture, &ops[k], &mode, nullptr, nullptr, 0x1C0, sorts[k]);
        EXPECT_EQ(sub.material, IGrMaterialFromHandle(expected)) << k;
        HandleClose(expected);
        HandleClose(texture);
    }
    // Some lists are empty in the first frames: their buffers are filled empty.
    EXPECT_GT(fw->lists[0].size() + fw->lists[2].size(), 0u);
    EXPECT_TRUE(fw->lists[1].empty() || fw->lists[3].empty());
    // The next frames refill the same buffers, empty lists too.
    FireworksUpdate(fw, 0.01f, Coord3f{1, 0, 0});
    FireworksDrawCollect(fw, &models);
    FireworksDrawCollect(fw, &models);
    ASSERT_EQ(models.Count(), 3u);
    EXPECT_EQ(models[1], models[0]);
    EXPECT_EQ(models[2], models[0]);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(IGrDynamicGetVertexCount(model->m_submodel[k].dynamicId),
                  uint32_t(fw->lists[k].size() * 4))
            << k;
    EXPECT_GT(IGrTextureGetCount(), textures);
    // The show's end releases the model, its materials' textures, the buffers and the light.
    FireworksDestroy(fw);
    EXPECT_EQ(IGrTextureGetCount(), textures);
}

// A frame with the water's reflection collects the sky twice: the buffers and the light are
// filled once per update of the show, not once per collection.
TEST_F(FireworksDrawTest, TheBuffersAreFilledOncePerUpdate) {
    CrtSrand(7);
    Fireworks* fw = FireworksCreate(m_textures, u"", 0);
    FireworksUpdate(fw, 0.5f, Coord3f{1, 0, 0});
    CArray<uintptr_t> models(4);
    FireworksDrawCollect(fw, &models);
    const FireworksDrawing* gr = fw->drawing;
    ASSERT_TRUE(gr && gr->flash);
    auto vertices = [&] {
        return IGrDynamicGetVertexCount(grtest::IdOf(gr->buffers[0], GR_KEY_GEOMETRY));
    };
    ASSERT_EQ(fw->lists[0].size(), 1u);
    EXPECT_EQ(vertices(), 4u);
    const CIGrLight* light = IGrLightFromHandle(gr->flash);
    const float red = light->m_color[0];
    // What changes between the frame's two collections is not read again...
    fw->lists[0].clear();
    fw->flashColor ^= 0xFF;
    FireworksDrawCollect(fw, &models);
    EXPECT_EQ(vertices(), 4u);
    EXPECT_EQ(light->m_color[0], red);
    // ...until the next update, whatever the model was collected for in between.
    FireworksUpdate(fw, 0.01f, Coord3f{1, 0, 0});
    FireworksDrawCollect(fw, &models);
    EXPECT_EQ(vertices(), uint32_t(fw->lists[0].size() * 4));
    EXPECT_NE(vertices(), 4u);
    EXPECT_EQ(light->m_color[0], float(fw->flashColor & 0xFF) * fw->flashIntensity / 255);
    ASSERT_EQ(models.Count(), 3u);
    EXPECT_EQ(models[2], models[0]);
    FireworksDestroy(fw);
}

// The flash light takes the colour, intensity and direction the show's update left: from the
// burst back towards the origin at intensity 2, and black at 0 once its particle expired.
TEST_F(FireworksDrawTest, TheFlashLightCopiesTheShowsFlash) {
    CrtSrand(12345);
    Fireworks* fw = FireworksCreate(m_textures, u"", 0);
    for (float& t : fw->spawnTimers)
        t = 1e9f;
    fw->shells.push_back(
        new CFireworksRocket(fw, false, Coord3f{0, 0, 0}, Coord3f{100, 200, -5000}));
    for (float seconds : {0.5f, 0.5f, 0.25f})
        FireworksUpdate(fw, seconds, Coord3f{1, 0, 0});
    ASSERT_EQ(fw->flashActive, 1u);
    CArray<uintptr_t> models(4);
    FireworksDrawCollect(fw, &models);
    const FireworksDrawing* gr = fw->drawing;
    ASSERT_TRUE(gr && gr->flash);
    const CIGrLight* light = IGrLightFromHandle(gr->flash);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->m_type, uint32_t(GR_LIGHT_DIRECTIONAL));
    const float len = std::sqrt(100.0f * 100 + 200 * 200 + 5000 * 5000);
    EXPECT_NEAR(light->m_position.x, -100 / len, 1e-6);
    EXPECT_NEAR(light->m_position.y, -200 / len, 1e-6);
    EXPECT_NEAR(light->m_position.z, 5000 / len, 1e-6);
    const uint32_t color = fw->lists[1][99].color;
    ASSERT_NE(color & 0xFFFFFF, 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(light->m_color[i], float((color >> (8 * i)) & 0xFF) * 2 / 255) << i;
    // Past the flash particle's life the light goes black.
    FireworksUpdate(fw, 3, Coord3f{1, 0, 0});
    ASSERT_EQ(fw->flashActive, 0u);
    FireworksDrawCollect(fw, &models);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(light->m_color[i], 0) << i;
    FireworksDestroy(fw);
}

// A rocket's trail particle a quarter through its life, looking along x: right is (0, -1, 0)
// and up (0, 0, -1), both halved, at size 100 + 1900 / 4 and full alpha.
TEST(FireworksBillboardsTest, FaceTheViewAtTheParticlesSizeAndAlpha) {
    CrtSrand(12345);
    Fireworks* fw = FireworksCreate(kTextures, u"", 0);
    for (float& t : fw->spawnTimers)
        t = 1e9f;
    fw->shells.push_back(
        new CFireworksRocket(fw, false, Coord3f{0, 0, 0}, Coord3f{100, 200, -5000}));
    FireworksUpdate(fw, 0.5f, Coord3f{1, 0, 0});
    FireworksUpdate(fw, 0.5f, Coord3f{1, 0, 0});
    std::vector<FireworksVertex> trail;
    std::vector<uint16_t> indices;
    FireworksDrawBillboards(*fw, 2, &trail, &indices);
    ASSERT_EQ(trail.size(), 8u);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6}));
    EXPECT_FLOAT_EQ(trail[0].x, 50);
    EXPECT_FLOAT_EQ(trail[0].y, 100 + 575 * 0.5f);
    EXPECT_FLOAT_EQ(trail[0].z, -2500 - 575 * 0.5f);
    EXPECT_EQ(trail[0].color, 0x30FFFFFFu);
    EXPECT_FLOAT_EQ(trail[2].y, 100 - 575 * 0.5f);
    EXPECT_FLOAT_EQ(trail[2].z, -2500 + 575 * 0.5f);
    EXPECT_EQ(trail[2].u, 1);
    EXPECT_EQ(trail[2].v, 1);
    // Looking straight down leaves no horizontal right: the billboard takes x and keeps its
    // size instead of folding to a point.
    fw->view = Coord3f{0, 0, 1};
    FireworksDrawBillboards(*fw, 2, &trail, &indices);
    ASSERT_EQ(trail.size(), 8u);
    EXPECT_FLOAT_EQ(trail[1].x - trail[0].x, 575);
    // A list past the last is empty.
    FireworksDrawBillboards(*fw, FIREWORKS_LISTS, &trail, &indices);
    EXPECT_TRUE(trail.empty());
    EXPECT_TRUE(indices.empty());
    FireworksDestroy(fw);
}

} // namespace
