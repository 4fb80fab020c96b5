/*
 * Tests material creation, sharing, sort orders and file resolve through the public calls and the
 * internal queries. The fixture creates four textures, captures the log and closes each handle
 * kept by a test. The tests read results back from draw info and compiled passes, so one test
 * often covers creation, resolve and stage building together.
 */
#include "engine/gr/material.h"

#include "engine/gr/gr_test_util.h"

#include "base/rtl/log.h"
#include "tests/material/hmat_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using grtest::Capture;
using grtest::s_log;

// Each test starts with an empty log and the material services installed. Materials made through
// Keep or Layers are closed in TearDown.
class MaterialTest : public grtest::GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrMaterialInstall();
        for (HANDLE& t : m_tex)
            t = grtest::CreateTestTexture();
        // Cleared after the textures are made, so only messages from the test itself are found.
        s_log.clear();
        LogAddHandler(Capture);
    }
    void TearDown() override {
        LogRemoveHandler(Capture);
        // Materials are closed before the textures they were made from.
        for (HANDLE h : m_handles)
            HandleClose(h);
        for (HANDLE t : m_tex)
            HandleClose(t);
        GrTest::TearDown();
    }
    HGrMaterial Keep(HGrMaterial m) {
        EXPECT_TRUE(m);
        m_handles.push_back(m);
        return m;
    }
    // Takes at most four ops, as m_tex holds four textures. Sort order 0 asks for the default.
    HGrMaterial Layers(std::vector<uint32_t> ops, uint32_t flags = 0, uint32_t sort = 0,
                       const uint32_t* texFlags = nullptr) {
        return Keep(GrMaterialCreate(uint32_t(ops.size()), m_tex, ops.data(), texFlags, nullptr,
                                     nullptr, flags, sort));
    }
    static CIGrMaterial* Obj(HGrMaterial m) { return IGrMaterialFromHandle(m); }
    // Reading the draw info resolves first, so for a file material these are the final flags.
    static uint32_t ShaderFlags(HGrMaterial m) {
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(Obj(m), &info);
        return info.shaderFlags;
    }
    // Matches a part of any captured line; clear s_log first to look at later messages only.
    bool Logged(const std::string& text) const {
        for (const std::string& s : s_log)
            if (s.find(text) != std::string::npos)
                return true;
        return false;
    }
    HANDLE m_tex[4];
    std::vector<HANDLE> m_handles;
};

TEST_F(MaterialTest, LayersAreSharedAndTheLastLoadStarts) {
    // Op 7 lies below the plain load (0) and is cut off, which leaves ops 0 and 13.
    HGrMaterial a = Layers({7, 0, 13});
    CIGrMaterial* m = Obj(a);
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(m, &info);
    uint32_t count;
    const uint32_t* ids;
    IGrCollageGetTextures(info.collageId, &count, &ids);
    ASSERT_EQ(count, 2u); // the last two layers only
    // Texture 0 went with the layer cut off, so the list starts at texture 1.
    EXPECT_EQ(ids[0], grtest::IdOf(m_tex[1], GR_KEY_TEXTURE));
    EXPECT_EQ(info.sortOrder, 2u);
    EXPECT_EQ(info.shaderFlags & GR_SHADER_TRANSLUCENT, 0u);

    HGrMaterial b = Layers({7, 0, 13});
    // Two handles, but one material behind them.
    EXPECT_NE(a, b);
    EXPECT_EQ(Obj(a), Obj(b));
    // The sort order is in the material's key but not in the shader's, so only the shader is
    // shared.
    HGrMaterial c = Layers({7, 0, 13}, 0, 3);
    EXPECT_NE(Obj(c), Obj(a));
    EXPECT_EQ(Obj(c)->m_shader, Obj(a)->m_shader);

    // The back end's passes: load, modulate, buffer.
    uint32_t stageCount[1] = {8};
    GrTexStage stages[8];
    uint32_t flags;
    bool isLast;
    EXPECT_TRUE(IGrShaderGetPass(info.shaderId, 0, stageCount, stages, &flags, &isLast));
    EXPECT_TRUE(isLast);
    // Two layers and the closing stage.
    ASSERT_EQ(stageCount[0], 3u);
    EXPECT_EQ(stages[1].colorOp, 13u);
    // Counted after the cut: the third op given is now layer 1.
    EXPECT_EQ(stages[1].texLayer, 1);
    EXPECT_EQ(stages[0].args & GR_TEXARG_COLOR_TEXTURE, GR_TEXARG_COLOR_TEXTURE);
    // No room for a stage: the opaque lit-colour pair.
    uint32_t tiny[1] = {1};
    EXPECT_FALSE(IGrShaderGetPass(info.shaderId, 0, tiny, stages, &flags, &isLast));
    EXPECT_EQ(tiny[0], 2u);
    EXPECT_EQ(stages[0].args, uint32_t(GR_TEXARG_COLOR_LIT));
    EXPECT_EQ(stages[1].alphaOp, GR_TEXOPS);
}

TEST_F(MaterialTest, SortOrdersAndTranslucency) {
    // Order 2 is for opaque materials, so it is corrected to 11.
    HGrMaterial t = Layers({GR_TEXOP_BLEND_ALPHA}, 0, 2);
    EXPECT_TRUE(Logged("Sort order 2 not valid for translucent material"));
    EXPECT_EQ(Obj(t)->m_sortOrder, 11u);
    EXPECT_EQ(ShaderFlags(t) & GR_SHADER_ORDERED, uint32_t(GR_SHADER_ORDERED));
    s_log.clear();
    HGrMaterial o = Layers({GR_TEXOP_LOAD}, 0, 5);
    EXPECT_TRUE(Logged("Sort order 5 not valid for opaque material"));
    EXPECT_EQ(Obj(o)->m_sortOrder, 2u);

    HGrMaterial s = Layers({GR_TEXOP_LOAD}, GR_MATERIAL_STENCIL_DECREMENT, 0);
    // The default order is replaced by the one for stencil decrement, which also turns the culling
    // round.
    EXPECT_EQ(Obj(s)->m_sortOrder, 13u);
    EXPECT_EQ(ShaderFlags(s) & 0x1C, uint32_t(GR_SHADER_CULL_CW));

    HGrMaterial adds = Layers({GR_TEXOP_ADD, GR_TEXOP_ADD});
    const uint32_t f = ShaderFlags(adds);
    EXPECT_EQ(f & GR_SHADER_TRANSLUCENT, uint32_t(GR_SHADER_TRANSLUCENT));
    // Adding twice gives the same sum in either drawing order, so the material is translucent
    // without being ordered.
    EXPECT_EQ(f & GR_SHADER_ORDERED, 0u);
    EXPECT_EQ(f & GR_SHADER_NO_PLAIN_LOAD, uint32_t(GR_SHADER_NO_PLAIN_LOAD));
    EXPECT_EQ(Obj(adds)->m_sortOrder, 11u);
    // Sort bits stay only on order-dependent translucent materials.
    HGrMaterial bits = Layers({GR_TEXOP_ADD, GR_TEXOP_ADD}, 0x40000);
    EXPECT_EQ(Obj(bits)->m_flags & GR_MATERIAL_SORT_MASK, 0u);
    // A single alpha blend depends on the drawing order, so here the same bit survives.
    HGrMaterial kept = Layers({GR_TEXOP_BLEND_ALPHA}, 0x40000);
    EXPECT_EQ(Obj(kept)->m_flags & GR_MATERIAL_SORT_MASK, 0x40000u);
    // Alpha-tested layers do not make a material translucent.
    const uint32_t tested[1] = {GR_TEXFLAG_ALPHA_TEST};
    HGrMaterial at = Layers({GR_TEXOP_BLEND_ALPHA}, 0, 0, tested);
    EXPECT_EQ(ShaderFlags(at) & GR_SHADER_TRANSLUCENT, 0u);
    // The flag array only fills the place of the ops: the assert on the sort order comes before
    // the ops are looked at.
    EXPECT_DEATH(GrMaterialCreate(1, m_tex, tested, nullptr, nullptr, nullptr, 0, GR_SORTS),
                 "sortOrder < GR_SORTS");
}

TEST_F(MaterialTest, EmbeddedFilesResolveAndValidate) {
    hmattest::Grmt g;
    g.textureCount = 2;
    g.sortClass = 7; // sort order 10
    g.flags = GR_MATERIAL_FILE_TRANSLUCENT;
    // The last number of each layer is its texture index, so the two layers use the textures in
    // reverse order.
    const std::vector<hmattest::Layer> layers = {{0, 0, 0xFFFFFFFF, 0, 1},
                                                 {12, 0, 0xFFFFFFFF, 0, 0}};
    const hmattest::Bytes bytes =
        hmattest::File({hmattest::GrmtChunk(g), hmattest::GrsnChunk(layers),
                        hmattest::Chunk{"DX9S", {'T', 'E', 'C', 'H'}}});
    HGrMaterial m = Keep(
        GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), 2, m_tex, 0, nullptr, 0));
    CIGrMaterial* obj = Obj(m);
    EXPECT_TRUE(IGrMaterialIsValid(obj));
    EXPECT_TRUE(GrMaterialIsReady(m));
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(obj, &info);
    // Creation passes 2 for file materials, so a 10 shows that the header was read.
    EXPECT_EQ(info.sortOrder, 10u);
    EXPECT_EQ(info.shaderFlags & GR_SHADER_TRANSLUCENT, uint32_t(GR_SHADER_TRANSLUCENT));
    EXPECT_TRUE(IGrShaderIsBinary(info.shaderId));
    uint32_t flags, transformCount;
    const int32_t* transforms;
    const uint8_t* dx9 = IGrShaderGetBinary(info.shaderId, GR_MATERIAL_CHUNK_DX9S, &flags,
                                            &transformCount, &transforms);
    ASSERT_NE(dx9, nullptr);
    // The contents follow eight bytes after the start of the chunk.
    EXPECT_EQ(dx9[8], 'T');
    // The layer list compiles with the file's texture indices.
    uint32_t stageCount[1] = {8};
    GrTexStage stages[8];
    bool isLast;
    EXPECT_TRUE(IGrShaderGetPass(info.shaderId, 0, stageCount, stages, &flags, &isLast));
    ASSERT_EQ(stageCount[0], 3u);
    // Layer 0 names texture 1 and layer 1 names texture 0, so texLayer now holds collage indices,
    // not layer numbers.
    EXPECT_EQ(stages[0].texLayer, 1);
    EXPECT_EQ(stages[1].texLayer, 0);
    // Op 12 in the file is op 13 here.
    EXPECT_EQ(stages[1].colorOp, 13u);

    // Without "GRMT" a material is never ready; too few textures make it invalid.
    const hmattest::Bytes bare = hmattest::File({hmattest::GrsnChunk(layers)});
    HGrMaterial n =
        Keep(GrMaterialCreateFromData(uint32_t(bare.size()), bare.data(), 2, m_tex, 0, nullptr, 0));
    EXPECT_FALSE(GrMaterialIsReady(n));
    // The same bytes with one texture instead of two. Creation from data resolves at once, so the
    // message is logged before validity is asked.
    HGrMaterial few = Keep(
        GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), 1, m_tex, 0, nullptr, 0));
    EXPECT_TRUE(Logged("Material expected 2 textures but got 1."));
    EXPECT_FALSE(IGrMaterialIsValid(Obj(few)));
    // A texture index past the collage from the file: the fallback pair, not a stray read.
    const std::vector<hmattest::Layer> wild = {{0, 0, 0xFFFFFFFF, 0, 9}};
    const hmattest::Bytes hostile =
        hmattest::File({hmattest::GrmtChunk(g), hmattest::GrsnChunk(wild)});
    HGrMaterial h = Keep(GrMaterialCreateFromData(uint32_t(hostile.size()), hostile.data(), 2,
                                                  m_tex, 0, nullptr, 0));
    IGrMaterialGetDrawInfo(Obj(h), &info);
    uint32_t hostileCount[1] = {8};
    EXPECT_FALSE(IGrShaderGetPass(info.shaderId, 0, hostileCount, stages, &flags, &isLast));
    // The count is 2 because the fallback always writes two stages.
    EXPECT_EQ(hostileCount[0], 2u);
    // The stencil test flag is one of those a file material must not carry.
    EXPECT_DEATH(GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), 2, m_tex, 0,
                                          nullptr, GR_MATERIAL_STENCIL_TEST),
                 "!\\(materialFlags & invalidFlags\\)");
}

} // namespace
