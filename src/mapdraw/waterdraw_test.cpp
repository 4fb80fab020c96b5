/*
 * Puts the water's generated images, its stored material, its pixel programs and one whole update
 * through the renderer's real creation code. The fixture installs the map's drawing record, so
 * that calls made by the water reach the renderer, and the tests then inspect the objects behind
 * the returned handles. Handles a test makes itself it also closes, while those of a whole water
 * go with WaterDestroy.
 */
#include "mapdraw/waterdraw.h"

#include "base/rtl/handle.h"
#include "gr/material.h"
#include "gr/model_test_util.h"
#include "gr/texture.h"
#include "img/imgfmt.h"
#include "map/mapdrawing.h"
#include "map/water/water.h"
#include "mapdraw/maprender.h"

#include <gtest/gtest.h>

namespace {

// The drawing record goes in after the renderer's own set-up and comes out before its tear-down,
// so it is never installed without the renderer under it.
class WaterDrawTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        MapDrawInstall(&MapRenderDrawing());
    }
    void TearDown() override {
        MapDrawInstall(nullptr);
        grtest::ModelTest::TearDown();
    }
};

// The generated images become textures with their whole chain; a short image makes none.
TEST_F(WaterDrawTest, GeneratedImagesBecomeTextures) {
    // Pairs an image maker with the renderer format its texture must report.
    struct Case {
        void (*make)(WaterImage*);
        uint32_t format;
    };
    const Case cases[] = {{WaterFresnelImage, GR_FORMAT_A8},
                          {WaterPerturbationImage, GR_FORMAT_VU88},
                          {WaterSpecularImage, GR_FORMAT_L8}};
    for (const Case& c : cases) {
        WaterImage image;
        c.make(&image);
        const uintptr_t t = WaterImageTexture(image);
        ASSERT_TRUE(t) << c.format;
        // The Ddi queries go by the texture's id, not its handle.
        const uint32_t id = grtest::IdOf(reinterpret_cast<HANDLE>(t), GR_KEY_TEXTURE);
        Coord2u dims;
        uint32_t levels, flags, format, bits;
        DdiTextureGetUploadInfo(id, &dims, &levels, &flags);
        DdiTextureGetFallbackFormat(id, 0, &format, &bits);
        EXPECT_EQ(dims.x, image.width);
        EXPECT_EQ(dims.y, image.height);
        // Nine levels are a full chain from a longer side of 256: 256, 128, 64, 32, 16, 8, 4, 2,
        // 1.
        EXPECT_EQ(levels, 9u);
        EXPECT_EQ(format, c.format);
        HandleClose(reinterpret_cast<HANDLE>(t));
        // One byte less no longer fills the chain, and the size must match exactly.
        image.texels.pop_back();
        EXPECT_FALSE(WaterImageTexture(image));
    }
    // 4 x 4 texels of 4 bytes are exactly 64, so it is the format that is refused here and not the
    // size.
    WaterImage other{GR_FORMAT_ARGB8888, 4, 4, 1, std::vector<uint8_t>(64)};
    EXPECT_FALSE(WaterImageTexture(other));
}

// Without a device the water falls back to its pattern, drawn by a real model on the water's
// layer, and gives everything back.
TEST_F(WaterDrawTest, WithoutADeviceThePatternIsDrawn) {
    MapWater* w = WaterCreateDefault();
    const WaterParams p{120,        33941,     {0, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f}, 1, 0,
                        0xC080B0D0, 0x60808080};
    const float point[3] = {0, 0, 0};
    uint32_t wanted = 7;
    WaterUpdate(w, 0.25f, point, Coord3f{1, 0, 0}, 0xFFFFFFFF, p, &wanted);
    WaterDrawPrepare(w);
    EXPECT_FALSE(WaterDrawReflects(w));
    ASSERT_TRUE(w->drawing);
    EXPECT_EQ(w->drawing->technique, 0u);
    CArray<uintptr_t> models(2);
    // Prepare has already played the update, so this call only has to append the model.
    WaterDrawCollect(w, &models);
    ASSERT_EQ(models.Count(), 1u);
    CIGrModel* model = IGrModelFromHandle(reinterpret_cast<HGrModel>(models[0]));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->m_submodel.Count(), 1u);
    EXPECT_EQ(model->m_layer, WATER_RENDER_LAYER);
    // Destroying the water also releases its drawing through the installed record, which is why
    // this must happen before TearDown.
    WaterDestroy(w);
}

// The stored material and the pixel programs are taken by the renderer.
TEST_F(WaterDrawTest, StoredMaterialAndProgramsAreMade) {
    std::vector<uint8_t> bytes;
    WaterStoredMaterial(&bytes);
    const int32_t transforms[3] = {2, 1, 0};
    HGrMaterial m =
        GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), 4, m_tex, 3, transforms, 0);
    ASSERT_TRUE(m);
    EXPECT_TRUE(GrMaterialIsReady(m));
    HandleClose(m);
    for (uint32_t pass = 0; pass < 2; ++pass) {
        uint32_t size;
        const uint32_t* code = WaterPixelProgram(pass, &size);
        // The first argument, false, asks for a pixel program, and 25 is the length of the
        // constant name array.
        HGrMaterialProgram program =
            GrMaterialProgramCreate(false, size, code, 25, WATER_PROGRAM_CONSTANTS);
        EXPECT_TRUE(program) << pass;
        HandleClose(program);
    }
}

} // namespace
