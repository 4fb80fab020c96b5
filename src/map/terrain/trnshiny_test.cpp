#include "base/rtl/str.h"
#include "base/util/file.h"
#include "map/terrain/trn_local.h"
#include "map/terrain/trn_test_util.h"
#include "tests/map/terrain_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using trntest::FakeRenderer;
using Vec4 = std::array<float, 4>;

class TrnShinyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TerrainInit();
        // One chunk whose highest ground is z = -500 (500 units up).
        t = TerrainCreate(TerrainRect{0, 0, 3072, 3072}, 0);
        for (float& h : t->heights)
            h = -500.0f;
        TerrainComputeChunkBounds(t);
        TerrainSetBudget(t, 2);
        const float camera[3] = {1536, 1536, -600};
        TerrainUpdateCamera(t, camera, 1);
    }
    void TearDown() override {
        gr.DropMaterials();
        TerrainDestroy(t);
        EXPECT_EQ(gr.Live(), 0);
    }
    // The material the drawing holds for the only chunk.
    uintptr_t MaterialHandle() {
        const TrnChunk* c = TrnGridGet(&t->runtime->grid, Coord2u{0, 0});
        EXPECT_TRUE(c && c->hasModel);
        return c ? gr.MaterialFor(t, c->coord, c->materialStamp) : 0;
    }
    // The material of the only chunk after everything queued has run.
    const trntest::FakeObject& Material() {
        TerrainFlush(t);
        return gr.Get(MaterialHandle());
    }
    void Shiny(float strength, float height) {
        TerrainSetShiny(t, nullptr, strength, 4.0f, 1.5f, height);
        TerrainRetextureWindow(t, 1);
    }
    FakeRenderer gr;
    MapTerrain* t = nullptr;
};

// The shader constants the shiny materials read, from the four values.
TEST_F(TrnShinyTest, ShinyConstants) {
    TerrainSetShiny(t, nullptr, 0.5f, 4.0f, 1.5f, 400.0f);
    EXPECT_EQ(trntest::Constant(t, "trnShinyScale"), (Vec4{0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(trntest::Constant(t, "trnShinyStrength"), (Vec4{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(trntest::Constant(t, "trnShinyHeight"), (Vec4{-1.0f / 800.0f, 0, 0, 0}));
    EXPECT_EQ(trntest::Constant(t, "trnNScale"), (Vec4{1.5f, 0, 0, 0}));
    EXPECT_EQ(trntest::Constant(t, "trnConst0"), (Vec4{1, 0, 0, 0}));
    EXPECT_EQ(trntest::Constant(t, "trnShinyStep"), (Vec4{-0.472f, 17.857141f, -2, 3}));
    // A scale or height of 0 gives 0, not an infinity, to the shaders.
    TerrainSetShiny(t, nullptr, 0.5f, 0, 1, 0);
    EXPECT_EQ(trntest::Constant(t, "trnShinyScale"), (Vec4{0, 0, 0, 0}));
    EXPECT_EQ(trntest::Constant(t, "trnShinyHeight"), (Vec4{0, 0, 0, 0}));
}

// The environment texture is named (and loaded by the drawing) only for a file of the data
// archive; each setting moves the stamp on, so the drawing makes the texture again.
TEST_F(TrnShinyTest, EnvironmentTextureFromTheArchiveOnly) {
    uint64_t before = 0, stamp = 0;
    TerrainSetShiny(t, u"../../etc/passwd", 1, 1, 1, 600);
    EXPECT_EQ(std::u16string(TerrainGetEnvironment(t, &before)), u"");
    TerrainRetextureWindow(t, 1);
    const uintptr_t standIn = Material().textures.back();
    ASSERT_TRUE(standIn);
    EXPECT_EQ(gr.Get(standIn).file, u"");
    EXPECT_EQ(gr.environment, 0u);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(0x1234, path);
    TerrainSetShiny(t, path, 1, 1, 1, 600);
    EXPECT_EQ(std::u16string(TerrainGetEnvironment(t, &stamp)), std::u16string(path));
    EXPECT_NE(stamp, before);
    TerrainRetextureWindow(t, 1);
    const uintptr_t environment = Material().textures.back();
    ASSERT_TRUE(environment);
    EXPECT_EQ(gr.Get(environment).file, std::u16string(path));
    EXPECT_EQ(environment, gr.environment);
}

// Ground 500 up shines under a shiny height of 600 and not under one of 400; strength 0 never
// shines; the shiny arrangement adds the environment over the lit ground, the solid blue
// stand-in when no texture was named.
TEST_F(TrnShinyTest, MaterialsByShinyHeightAndDisplayMode) {
    const size_t plain = Material().textures.size();
    const struct {
        float strength, height;
        uint32_t mode;
        bool shines, unlit;
    } cases[] = {
        {0.5f, 400, 0, false, false}, {0.5f, 600, 0, true, false},  {0, 600, 0, false, false},
        {0.5f, 600, 2, false, true},  {0.5f, 400, 2, false, false},
    };
    for (const auto& c : cases) {
        TerrainSetDisplayMode(t, c.mode);
        Shiny(c.strength, c.height);
        const trntest::FakeObject& m = Material();
        const TrnChunk* chunk = TrnGridGet(&t->runtime->grid, Coord2u{0, 0});
        const bool high = chunk->Test(CHUNK_FLAG_HIGH_DETAIL);
        ASSERT_EQ(m.textures.size(), plain + (c.shines ? 1 : 0)) << c.height << " " << c.mode;
        if (c.shines) {
            const trntest::FakeObject& env = gr.Get(m.textures.back());
            EXPECT_EQ(m.ops.back(), 3u);
            EXPECT_EQ(env.format, 15u);
            EXPECT_EQ(env.bits[0] | env.bits[1] << 8, high ? 0x001F : 0x841F);
            EXPECT_EQ(m.textures[m.textures.size() - 2], gr.Light(t, chunk->coord));
        } else if (c.unlit) {
            EXPECT_EQ(m.textures.back(), gr.solid);
        } else {
            EXPECT_EQ(m.textures.back(), gr.Light(t, chunk->coord));
        }
    }
}

// Ambient scaled per channel; diffuse plus ambient by the light's z, at most 1.
TEST_F(TrnShinyTest, LightConstants) {
    const float direction[3] = {0.6f, 0, 0.5f};
    TerrainSetLightConstants(t, 0xFF20FF00, 2.0f, 0xFF804020, 0.5f, direction);
    const float r = 128.0f / 255 * 0.5f, g = 64.0f / 255 * 0.5f, b = 32.0f / 255 * 0.5f;
    EXPECT_EQ(trntest::Constant(t, "lightAmbient"), (Vec4{r, g, b, 1}));
    const Vec4 lit = trntest::Constant(t, "lightDiffusePlusAmbient");
    EXPECT_FLOAT_EQ(lit[0], r + 0.5f * 2.0f * 32.0f / 255);
    EXPECT_FLOAT_EQ(lit[1], 1.0f); // 0.1255 + 0.5 x 2 x 1, capped
    EXPECT_FLOAT_EQ(lit[2], b);
}

// Each name is kept once, in the order first set, whatever is set again: the shiny six at
// import, then the light's two once a frame.
TEST_F(TrnShinyTest, ConstantsKeepOneEntryPerName) {
    uint32_t count = 0;
    TerrainGetShaderConstants(t, &count);
    EXPECT_EQ(count, 0u);
    const float direction[3] = {0, 0, 1};
    for (int frame = 0; frame < 3; ++frame) {
        TerrainSetShiny(t, nullptr, 0.5f + float(frame), 4.0f, 1.5f, 400.0f);
        TerrainSetLightConstants(t, 0xFFFFFFFF, 1.0f, 0xFF000000, 1.0f, direction);
    }
    const TerrainShaderConstant* c = TerrainGetShaderConstants(t, &count);
    ASSERT_EQ(count, TERRAIN_SHADER_CONSTANTS);
    const char* const names[] = {
        "trnShinyScale", "trnShinyStrength", "trnShinyHeight", "trnNScale",
        "trnConst0",     "trnShinyStep",     "lightAmbient",   "lightDiffusePlusAmbient"};
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(std::string(c[i].name), names[i]);
    EXPECT_EQ(c[1].values[0], 2.5f); // the last setting
}

// The variant retextures once per change.
TEST_F(TrnShinyTest, VariantRetexturesOnChangeOnly) {
    const uintptr_t before = MaterialHandle();
    TerrainSetTextureVariant(t, false);
    EXPECT_EQ(MaterialHandle(), before);
    TerrainSetTextureVariant(t, true);
    EXPECT_TRUE(t->runtime->tex.variant);
    EXPECT_NE(MaterialHandle(), before);
}

} // namespace

namespace {

// The stored shading record (normal scale 1.5, height 2.5, scale 3.5, strength 4.5) reaches the
// shiny constants at import; with map flag 0x8 the first name of the list is the environment
// texture, not a tile.
TEST(TrnShinyImportTest, ShadingRecordSetsTheShinyGround) {
    FakeRenderer gr;
    TerrainInit();
    const std::string chunk = maptest::BloatedTerrain(32, 32, maptest::HillHeight, true);
    char16_t deps[16] = {};
    FileIdToPath(0x4321, deps);
    const char16_t tiles[] = u"a\0b\0";
    std::memcpy(deps + StrLen(deps) + 1, tiles, sizeof tiles);
    MapTerrain* t = TerrainImport(TerrainRect{0, -3072, 3072, 0}, 8, uint32_t(chunk.size()),
                                  chunk.data(), deps, nullptr);
    ASSERT_TRUE(t);
    EXPECT_EQ(trntest::Constant(t, "trnShinyStrength"), (Vec4{4.5f, 4.5f, 4.5f, 4.5f}));
    EXPECT_EQ(trntest::Constant(t, "trnShinyScale")[0], 1.0f / 3.5f);
    EXPECT_EQ(trntest::Constant(t, "trnNScale")[0], 1.5f);
    EXPECT_EQ(trntest::Constant(t, "trnShinyHeight")[0], -1.0f / 5.0f);
    uint64_t stamp = 0;
    EXPECT_EQ(std::u16string(TerrainGetEnvironment(t, &stamp)), std::u16string(deps));
    EXPECT_EQ(t->runtime->tex.tiles.Count(), 2u);
    TerrainDestroy(t);
    EXPECT_EQ(gr.Live(), 0);
}

} // namespace
