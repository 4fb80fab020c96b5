/*
 * Checks the installed map renderer services from the map side and then from the renderer side.
 * Shore chunks and fireworks are built through the map's own calls, and the handles they give back
 * are looked up as renderer models to count submodels, vertices and layers. The alpha texture test
 * calls the service table directly. The fixture installs the services for each test and resets
 * them afterwards, so nothing carries over to the next one.
 */
#include "qv/main/seams_mapgr.h"

#include "base/rtl/crtrand.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/model_test_util.h"
#include "engine/gr/texture.h"
#include "engine/map/environment/fireworks.h"
#include "engine/map/mapgr.h"
#include "engine/map/shore/shore.h"
#include "tests/map/shore_writer.h"

#include <gtest/gtest.h>

namespace {

class MapGrSeamTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        InstallMapGrServices();
    }
    void TearDown() override {
        // The services go before the base fixture is torn down, the reverse of the order in SetUp.
        ResetMapGrServices();
        grtest::ModelTest::TearDown();
    }
};

// The shore's cells become renderer models: one submodel per strip, a duplicate sharing them,
// and the strip's vertices as the renderer holds them.
TEST_F(MapGrSeamTest, ShoreCellsBecomeRendererModels) {
    maptest::ShoreChainW a, b;
    a.points = {{100, 100}, {200, 100}, {300, 100}};
    b.points = {{500, 500}, {600, 500}};
    b.frequency = 1;
    // The chunk is binary and may hold zero bytes, so its size is passed along with the pointer.
    const std::string bytes = maptest::ShoreChunk({a, b});
    const float rect[4] = {0, 0, 6144, 6144};
    MapShore* shore = ShoreLoad(rect, uint32_t(bytes.size()), bytes.data(), u"waves.dds\0");
    ASSERT_TRUE(shore);
    ShoreUpdate(shore, 0.25f, -10, Coord3f{10, 10, 0});
    CArray<uintptr_t> models(4);
    ShoreGetRenderModels(shore, nullptr, &models);
    ASSERT_EQ(models.Count(), 2u);
    for (uintptr_t m : models) {
        // The map side carries model handles as plain integers, so each is cast back to a handle
        // before the renderer can look it up.
        CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(m));
        ASSERT_TRUE(model);
        ASSERT_EQ(model->m_submodel.Count(), 2u);
        // The cast is unchecked: it relies on a strip's geometry being a CIGrGeoset.
        CIGrGeoset* strip = static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(model, 0));
        ASSERT_TRUE(strip);
        // Six vertices agree with two for each of the three points in the first chain.
        EXPECT_EQ(strip->m_data->m_vertexCount, 6u);
    }
    ShoreDestroy(shore);
}

// A cell crossed by many chains draws every strip: the model is not capped at a few submodels.
TEST_F(MapGrSeamTest, CellOfManyChainsDrawsEveryStrip) {
    // The twelve chains lie at y = 100, 300 and so on up to 2300, all with the same x range, well
    // inside the 6144-unit rectangle.
    std::vector<maptest::ShoreChainW> chains(12);
    for (size_t i = 0; i < chains.size(); ++i) {
        const float y = 100.0f + 200.0f * float(i);
        chains[i].points = {{100, y}, {200, y}, {300, y}};
    }
    const std::string bytes = maptest::ShoreChunk(chains);
    const float rect[4] = {0, 0, 6144, 6144};
    MapShore* shore = ShoreLoad(rect, uint32_t(bytes.size()), bytes.data(), u"waves.dds\0");
    ASSERT_TRUE(shore);
    ShoreUpdate(shore, 0.25f, 0, Coord3f{10, 10, 0});
    CArray<uintptr_t> models(4);
    ShoreGetRenderModels(shore, nullptr, &models);
    ASSERT_EQ(models.Count(), 2u);
    for (uintptr_t m : models) {
        CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(m));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->m_submodel.Count(), 12u);
    }
    ShoreDestroy(shore);
}

// The fireworks' model draws its four dynamic buffers on the sky's layer.
TEST_F(MapGrSeamTest, FireworksModelDrawsItsBuffers) {
    // A fixed seed makes any draw from this generator the same on every run.
    CrtSrand(7);
    const std::u16string textures[4] = {u"a.dds", u"b.dds", u"c.dds", u"d.dds"};
    Fireworks* fw = FireworksCreate(textures, u"", 0);
    ASSERT_TRUE(fw->model);
    FireworksUpdate(fw, 0.5f, Coord3f{1, 0, 0});
    CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(fw->model));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->m_submodel.Count(), 4u);
    EXPECT_EQ(model->m_layer, MAP_GR_SKY_LAYER);
    // Each list entry accounts for four vertices, so three entries would need a count of 12.
    EXPECT_EQ(IGrDynamicGetVertexCount(
                  grtest::IdOf(reinterpret_cast<HANDLE>(fw->buffers[0]), GR_KEY_GEOMETRY)),
              uint32_t(fw->lists[0].size() * 4));
    FireworksDestroy(fw);
}

} // namespace

namespace {

// The cloud alpha maps become block-compressed textures with their whole mip chain.
TEST_F(MapGrSeamTest, AlphaMapsBecomeCompressedTextures) {
    std::vector<uint32_t> texels(16 * 8, 0x80FFFFFF);
    const uintptr_t texture = MapGrSeamServices()->alphaTextureCreate(16, 8, texels.data());
    ASSERT_TRUE(texture);
    const uint32_t id = grtest::IdOf(reinterpret_cast<HANDLE>(texture), GR_KEY_TEXTURE);
    Coord2u dims;
    uint32_t levels, flags, format, bits;
    DdiTextureGetUploadInfo(id, &dims, &levels, &flags);
    DdiTextureGetFallbackFormat(id, 0, &format, &bits);
    EXPECT_EQ(dims.x, 16u);
    EXPECT_EQ(dims.y, 8u);
    // The full chain for 16 by 8 is 16x8, 8x4, 4x2, 2x1 and 1x1, which makes five levels.
    EXPECT_EQ(levels, 5u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT5));
    MapGrSeamServices()->close(texture);
    // Too small for compressed blocks: none.
    EXPECT_FALSE(MapGrSeamServices()->alphaTextureCreate(2, 2, texels.data()));
}

} // namespace
