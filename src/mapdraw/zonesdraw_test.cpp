#include "mapdraw/zonesdraw.h"

#include "gr/material.h"
#include "gr/model_test_util.h"
#include "gr/texop.h"
#include "gr/texture.h"
#include "map/mapgr.h"
#include "map/zones/zones.h"
#include "mapdraw/scenedraw.h"
#include "mapdraw/zonecoverdraw.h"
#include "model/mdlmodel.h"
#include "tests/map/zones_writer.h"

#include <gtest/gtest.h>

namespace {

class ZonesDrawTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        InstallMapGrServices();
        InstallZonesServices();
    }
    void TearDown() override {
        ResetZonesServices();
        ResetMapGrServices();
        grtest::ModelTest::TearDown();
    }
    // One zone of one level-0 layer (radius 5) of one model, every square inside.
    static MapZones* GroundCover() {
        const float rect[4] = {-3072, -3072, 3072, 3072};
        std::vector<maptest::ZZone> zones(1);
        zones[0] = {7, 5, 0, 0, {{0, 0}, {0, 384}, {768, 384}, {768, 0}}};
        zones[0].bounds[2] = 4, zones[0].bounds[3] = 2;
        const std::string chunk = maptest::ZonesExpanded({{7, 1, 1}}, zones, {0xFF, 0xFF}, {0});
        return ZonesCreateFromData(rect, 0, uint32_t(chunk.size()), chunk.data(), u"grass.mdl\0");
    }
};

// Ground cover through the real renderer: a model the archive lacks is drawn as the white quad,
// and each 4 x 4 block of cells with props becomes one renderer model, its props merged, on the
// ground-cover layer.
TEST_F(ZonesDrawTest, GroundCoverBecomesClusterModels) {
    MapZones* z = GroundCover();
    ASSERT_TRUE(z);
    ASSERT_EQ(z->map.coverModels.size(), 2u);
    EXPECT_TRUE(z->map.coverModels[1].geoset);
    ASSERT_TRUE(z->map.atlas);
    // The writer's size code 1: one 16 x 8 texture.
    EXPECT_EQ(z->map.atlasSize[0], 16u);
    EXPECT_EQ(z->map.atlasSize[1], 8u);
    ZonesUpdate(z, Coord3f{200, 200, 0}, Coord3f{300, 200, 0}, nullptr);
    uint32_t props = 0;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            ZoneProp* first;
            uint32_t mask;
            props += ZonesReadCell(z, 0, x, y, &first, &mask);
        }
    ASSERT_GT(props, 0u);
    uint32_t clusters = 0;
    for (const ZoneCluster& c : z->map.clusters) {
        if (!c.model)
            continue;
        ++clusters;
        CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(c.model));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->m_layer, 8u);
        // The block's props merged into one draw item.
        EXPECT_EQ(model->m_submodel.Count(), 1u);
    }
    EXPECT_GT(clusters, 0u);
    CArray<uintptr_t> models;
    ZonesPrepareRender(z, 0, 0.016f, 1, 1, &models);
    EXPECT_EQ(models.Count(), clusters);
    ZonesDestroy(z);
}

// A zone prop's model is made through the model layer and drawn in the mode it is given.
TEST_F(ZonesDrawTest, ZonePropModelsTakeTheirDrawingMode) {
    const ZonesModelServices* models = ZonesDrawModels();
    const uintptr_t model = models->create(u"/no/such/tree.mdl", Coord3f{10, 20, -5}, 0);
    ASSERT_NE(model, 0u);
    models->setRenderMode(model, ZONE_PROP_RENDER_MODE);
    EXPECT_EQ(ModelGetRenderMode(reinterpret_cast<HANDLE>(model)), 8u);
    models->place(model, Coord3f{10, 20, -5}, Coord3f{0, 1, 0}, Coord3f{0, 0, -1}, 1.0f, 3916.0f);
    models->release(model);
}

// The stored ground-cover materials pass the renderer's reader, and their light-map layer
// reads the model's texture transform 0, where the clusters put the light map's placement.
TEST_F(ZonesDrawTest, StoredCoverMaterialsReadTheModelsTextureTransform) {
    const uintptr_t textures[2] = {reinterpret_cast<uintptr_t>(m_tex[0]),
                                   reinterpret_cast<uintptr_t>(m_tex[1])};
    for (uint32_t i = 0; i < 4; ++i) {
        CArray<uint8_t> bytes;
        ZonesCoverStoredMaterial(i & 1, i & 2, &bytes);
        const uintptr_t material =
            MapGr().materialFromData(bytes.Count(), bytes.Ptr(), 2, textures, 0x80);
        ASSERT_TRUE(material) << i;
        CIGrMaterial* m = IGrMaterialFromHandle(reinterpret_cast<HGrMaterial>(material));
        ASSERT_TRUE(m);
        EXPECT_EQ(IGrMaterialGetTexTransformRange(m), 1u) << i;
        // The alpha ones alpha-test the atlas layer, the others blend it only.
        IGrMaterialResolve(m);
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(m, &info);
        GrTexStage stages[8];
        uint32_t counts[1] = {8}, shaderFlags = 0;
        bool last = false;
        ASSERT_TRUE(IGrShaderGetPass(info.shaderId, 0, counts, stages, &shaderFlags, &last)) << i;
        bool alphaTested = false;
        for (uint32_t s = 0; s < counts[0]; ++s)
            alphaTested |= (stages[s].texFlags & GR_TEXFLAG_ALPHA_TEST) != 0;
        EXPECT_EQ(alphaTested, (i & 1) != 0) << i;
        MapGr().close(material);
    }
}

} // namespace
