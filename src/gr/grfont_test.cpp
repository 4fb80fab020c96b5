#include "gr/grfont.h"

#include "gr/geoset.h"
#include "gr/gr_test_util.h"
#include "img/imgfmt.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texture_local.h"

namespace {

using namespace grtest;

class GrFontTest : public GrTextureTest {
  protected:
    void SetUp() override {
        GrTextureTest::SetUp();
        IGrMaterialInstall();
        IGrGeosetInstall();
        IGrModelInstall();
    }
};

TEST_F(GrFontTest, PagesArePlacedInSheetsUntilFull) {
    const FontGrProcs& gr = *GrFontRendererProcs();
    std::vector<uint16_t> small(16 * 16, 0xF123), large(256 * 256, 0xF456);
    FontPageImage a = {16, 16, 1, {reinterpret_cast<uint8_t*>(small.data())}, 8};
    FontPageImage b = {256, 256, 1, {reinterpret_cast<uint8_t*>(large.data())}, 256};
    const uintptr_t sheet = gr.sheetCreate();
    ASSERT_TRUE(sheet);
    uint32_t x = 99, y = 99;
    const uintptr_t ta = gr.sheetPlace(sheet, a, &x, &y);
    ASSERT_TRUE(ta);
    EXPECT_LT(x + 16, 257u);
    auto* data = static_cast<CIGrTexture2dData*>(reinterpret_cast<CIGrTexture*>(ta)->m_data);
    const uint16_t* texels = reinterpret_cast<const uint16_t*>(data->m_bits[0]);
    EXPECT_EQ(texels[y * 256 + x], 0xF123);
    // Only the rows worth uploading were copied and reserved.
    EXPECT_EQ(texels[(y + 8) * 256 + x], 0u);
    EXPECT_EQ(gr.sheetPlace(sheet, b, &x, &y), 0u); // no room for a whole sheet any more
    gr.textureRelease(ta);
    gr.sheetRelease(sheet);
    EXPECT_EQ(GrFontRendererProcs()->convertPixel(GR_FORMAT_ARGB4444, 0xFF8040C0),
              0xF84Bu); // 0xC0 scales to 11 of 15
}

TEST_F(GrFontTest, TextModelsHoldOneTexturedGeosetPerPage) {
    const FontGrProcs& gr = *GrFontRendererProcs();
    std::vector<uint16_t> pixels(32 * 16, 0xFFFF);
    FontPageImage image = {32, 16, 1, {reinterpret_cast<uint8_t*>(pixels.data())}, 16};
    const uintptr_t sheet = gr.sheetCreate();
    uint32_t x, y;
    const FontQuadVertex quad[4] = {
        {0, 0, 0, 0, 0}, {32, 0, 0, 1, 0}, {32, 16, 0, 1, 1}, {0, 16, 0, 0, 1}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    FontModelPage pages[2];
    for (FontModelPage& page : pages)
        page = {quad, 4, indices, 6, gr.sheetPlace(sheet, image, &x, &y)};
    HANDLE model = gr.modelCreate(pages, 2);
    ASSERT_TRUE(model);
    CIGrModel* obj = IGrModelFromHandle(model);
    ASSERT_EQ(obj->m_submodel.Count(), 2u);
    EXPECT_EQ(obj->m_layer, FONT_MODEL_LAYER);
    const Submodel& s = obj->m_submodel[1];
    EXPECT_EQ(s.geoset->m_data->m_vertexFvf, 0x101u);
    EXPECT_EQ(s.geoset->m_data->m_indexCount, 6u);
    EXPECT_NE(s.sortOrder, GR_SORT_DEFAULT);
    // Slot 0 starts at the identity: the text sits where its vertices say.
    EXPECT_EQ(IGrModelGetCombinedForSlot(obj, 0)->m[0][0], 1);
    uint32_t count;
    const uint32_t* ids;
    IGrCollageGetTextures(s.materialId, &count, &ids);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ids[0], reinterpret_cast<CIGrTexture*>(pages[1].texture)->m_id);
    // The model took over the pages' textures: closing it returns them to the sheet.
    HandleClose(model);
    gr.sheetRelease(sheet);

    // A page too large for 16-bit indices makes no model; the textures stay the caller's.
    FontModelPage huge = {quad, 0x10001, indices, 6, 1};
    EXPECT_EQ(gr.modelCreate(&huge, 1), nullptr);
}

} // namespace
