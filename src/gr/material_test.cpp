/*
 * Drives materials from both ends: created through layers, explicit passes, programs or file
 * bytes, then read back as a back end would read them. The usual path runs from a handle to its
 * object, from there to the draw info, and with the shader and collage ids found in it to the
 * stages and texture ids. Sharing is checked by comparing objects and ids, refusals through
 * captured log lines or death tests. The fixture owns the textures and each handle given to Keep,
 * and the log list is state that the tests share.
 */
#include "gr/material.h"

#include "gr/gr_test_util.h"

#include "base/rtl/log.h"
#include "tests/material/hmat_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using grtest::Capture;
using grtest::s_log;

// The base fixture is set up first and torn down last, because materials and textures are created
// and closed in between.
class MaterialTest : public grtest::GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrMaterialInstall();
        for (HANDLE& t : m_tex)
            t = grtest::CreateTestTexture();
        // Emptied before the handler goes in, so a line left by an earlier test can't satisfy
        // Logged.
        s_log.clear();
        LogAddHandler(Capture);
    }
    void TearDown() override {
        // The handler goes first, so nothing logged while handles close is captured. The kept
        // handles are closed before the textures they were made from.
        LogRemoveHandler(Capture);
        for (HANDLE h : m_handles)
            HandleClose(h);
        for (HANDLE t : m_tex)
            HandleClose(t);
        GrTest::TearDown();
    }
    // Passes ownership to the fixture: TearDown closes the handle, so a test must not close it
    // too. Program handles go through here as well.
    HGrMaterial Keep(HGrMaterial m) {
        EXPECT_TRUE(m);
        m_handles.push_back(m);
        return m;
    }
    // Layer i reads m_tex[i], so ops may have at most four entries. texFlags, when given, needs
    // one entry per op.
    HGrMaterial Layers(std::vector<uint32_t> ops, uint32_t flags = 0, uint32_t sort = 0,
                       const uint32_t* texFlags = nullptr) {
        return Keep(GrMaterialCreate(uint32_t(ops.size()), m_tex, ops.data(), texFlags, nullptr,
                                     nullptr, flags, sort));
    }
    // Two handles may lead to one object, so the tests compare what this returns, not the handles,
    // to see whether a material is shared.
    static CIGrMaterial* Obj(HGrMaterial m) { return IGrMaterialFromHandle(m); }
    static uint32_t ShaderFlags(HGrMaterial m) {
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(Obj(m), &info);
        return info.shaderFlags;
    }
    // Looks for a part of a line, in what was captured since s_log was last cleared.
    bool Logged(const std::string& text) const {
        for (const std::string& s : s_log)
            if (s.find(text) != std::string::npos)
                return true;
        return false;
    }
    HANDLE m_tex[4];
    std::vector<HANDLE> m_handles;
};

// A collage reads its textures' ids once and again only after some id changed: a texture
// given a new id is drawn and marked under the new one, never the one it gave back.
TEST_F(MaterialTest, CollageIdsFollowTexturesGivenNewIds) {
    // Op 0 loads and so drops the layer before it: the collage holds m_tex[1] and m_tex[2], which
    // makes the texture renumbered below entry 1 of the list.
    HGrMaterial a = Layers({7, 0, 13});
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(Obj(a), &info);
    // Asks the collage anew on each call and copies the list out, so an earlier result can't
    // change under a comparison.
    auto ids = [&info] {
        uint32_t count = 0;
        const uint32_t* list = nullptr;
        IGrCollageGetTextures(info.collageId, &count, &list);
        return std::vector<uint32_t>(list, list + count);
    };
    // Marks are a bit per texture id: id 70 is bit 6 of word 2. The test against words comes
    // first, since an id past the end has no word to read and counts as unmarked.
    auto marked = [](uint32_t deviceId, uint32_t id) {
        unsigned words = 0;
        const uint32_t* marks = GrIdGetTextureMarks(deviceId, &words);
        return id / 32 < words && (marks[id / 32] >> (id % 32)) & 1;
    };
    auto* texture = static_cast<CIGrIdObject*>(HandleGetObject(m_tex[2], GR_KEY_TEXTURE));
    const uint32_t before = texture->m_id;
    ASSERT_EQ(ids(), (std::vector<uint32_t>{grtest::IdOf(m_tex[1], GR_KEY_TEXTURE), before}));
    // The freed id goes to another texture first, so the renumbered one gets a new id.
    texture->Unregister();
    HANDLE other = grtest::CreateTestTexture();
    texture->Register(DDI_ID_TEXTURE);
    ASSERT_NE(texture->m_id, before);
    constexpr uint32_t DEVICE = 7;
    // Marking comes before the ids are read again, so it has to notice the changed id by itself; a
    // call to ids() here could refresh the collage for it.
    IGrMaterialRecordTextureUse(Obj(a), DEVICE, 0, 0);
    EXPECT_TRUE(marked(DEVICE, texture->m_id));
    EXPECT_FALSE(marked(DEVICE, before));
    GrIdReleaseDevice(DEVICE);
    EXPECT_EQ(ids()[1], texture->m_id);
    EXPECT_EQ(ids()[1], texture->m_id); // and again once nothing moved
    // Not among the fixture's handles, so closed by hand.
    HandleClose(other);
}

// Each queued submodel asks for its material's textures to be marked; the marks a device
// already holds are not made again, but a clear, a new record of the device, another device
// or a texture's new id each needs them made anew.
TEST_F(MaterialTest, TextureMarksAreMadeAgainWheneverTheyMayBeMissing) {
    HGrMaterial a = Layers({7, 0, 13});
    auto* texture = static_cast<CIGrIdObject*>(HandleGetObject(m_tex[2], GR_KEY_TEXTURE));
    // Reads the texture's id at each call, not once at capture, because the last step changes it
    // and the mark must then stand under the new one.
    auto marked = [texture](uint32_t deviceId) {
        unsigned words = 0;
        const uint32_t* marks = GrIdGetTextureMarks(deviceId, &words);
        const uint32_t id = texture->m_id;
        return id / 32 < words && (marks[id / 32] >> (id % 32)) & 1;
    };
    constexpr uint32_t DEVICE = 5, OTHER = 6;
    HANDLE other = nullptr;
    // The steps run in order on one material and build on each other: "again" needs "first"
    // directly before it, and the last step uses the device marked just before, so that only the
    // id has changed. The lambdas must capture nothing to convert to plain function pointers,
    // which is why the texture and the handle come in as parameters.
    const struct {
        const char* step;
        void (*before)(HANDLE* other, CIGrIdObject* texture);
        uint32_t deviceId;
    } steps[] = {
        {"first", [](HANDLE*, CIGrIdObject*) {}, DEVICE},
        {"again", [](HANDLE*, CIGrIdObject*) {}, DEVICE},
        {"after a clear", [](HANDLE*, CIGrIdObject*) { GrIdClearTextureMarks(DEVICE); }, DEVICE},
        {"after the record went", [](HANDLE*, CIGrIdObject*) { GrIdReleaseDevice(DEVICE); },
         DEVICE},
        {"on another device", [](HANDLE*, CIGrIdObject*) {}, OTHER},
        {"after a new id",
         [](HANDLE* o, CIGrIdObject* t) {
             // The new texture is created between the two calls so that it takes up the freed id;
             // otherwise Register could hand the same id back and nothing would have changed.
             t->Unregister();
             *o = grtest::CreateTestTexture();
             t->Register(DDI_ID_TEXTURE);
         },
         OTHER},
    };
    // Only the presence of the mark is checked. For "again" that shows the mark is still there,
    // not that the work of making it was skipped.
    for (const auto& s : steps) {
        s.before(&other, texture);
        IGrMaterialRecordTextureUse(Obj(a), s.deviceId, 0, 0);
        EXPECT_TRUE(marked(s.deviceId)) << s.step;
    }
    GrIdReleaseDevice(DEVICE);
    GrIdReleaseDevice(OTHER);
    HandleClose(other);
}

// Of the ops 7, 0, 13 the load in the middle starts the material afresh, so layers 1 and 2 become
// collage entries 0 and 1. Without a translucent result, the default sort order 0 turns into 2.
TEST_F(MaterialTest, LayersAreSharedAndTheLastLoadStarts) {
    HGrMaterial a = Layers({7, 0, 13});
    CIGrMaterial* m = Obj(a);
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(m, &info);
    uint32_t count;
    const uint32_t* ids;
    IGrCollageGetTextures(info.collageId, &count, &ids);
    ASSERT_EQ(count, 2u); // the last two layers only
    EXPECT_EQ(ids[0], grtest::IdOf(m_tex[1], GR_KEY_TEXTURE));
    EXPECT_EQ(info.sortOrder, 2u);
    EXPECT_EQ(info.shaderFlags & GR_SHADER_TRANSLUCENT, 0u);

    // The second creation gives a handle of its own, yet both lead to one object.
    HGrMaterial b = Layers({7, 0, 13});
    EXPECT_NE(a, b);
    EXPECT_EQ(Obj(a), Obj(b));
    // Sort order 3 instead of the default's 2 makes a different material, but the descriptions of
    // how the textures combine are equal, so the shader is still shared.
    HGrMaterial c = Layers({7, 0, 13}, 0, 3);
    EXPECT_NE(Obj(c), Obj(a));
    EXPECT_EQ(Obj(c)->m_shader, Obj(a)->m_shader);

    // The back end's passes: load, modulate, buffer.
    uint32_t stageCount[1] = {8};
    // The count goes both ways: on entry the room in stages, on return the stages written. Here 8
    // becomes 3, two texture layers and the closing stage for the frame buffer.
    GrTexStage stages[8];
    uint32_t flags;
    bool isLast;
    EXPECT_TRUE(IGrShaderGetPass(info.shaderId, 0, stageCount, stages, &flags, &isLast));
    EXPECT_TRUE(isLast);
    ASSERT_EQ(stageCount[0], 3u);
    EXPECT_EQ(stages[1].colorOp, 13u);
    // texLayer counts within the collage, not within the textures passed at creation: m_tex[2] is
    // entry 1, as the first texture was dropped.
    EXPECT_EQ(stages[1].texLayer, 1);
    EXPECT_EQ(stages[0].args & GR_TEXARG_COLOR_TEXTURE, GR_TEXARG_COLOR_TEXTURE);
    // No room for a stage: the opaque lit-colour pair.
    uint32_t tiny[1] = {1};
    // The count comes back as 2 although only 1 was offered, and both stages are filled. The array
    // therefore needs room for two even when the count given is smaller.
    EXPECT_FALSE(IGrShaderGetPass(info.shaderId, 0, tiny, stages, &flags, &isLast));
    EXPECT_EQ(tiny[0], 2u);
    EXPECT_EQ(stages[0].args, uint32_t(GR_TEXARG_COLOR_LIT));
    EXPECT_EQ(stages[1].alphaOp, GR_TEXOPS);
}

// A sort order that doesn't suit the material is logged and replaced, not refused: 2 becomes 11
// for a translucent material, 5 becomes 2 for an opaque one.
TEST_F(MaterialTest, SortOrdersAndTranslucency) {
    HGrMaterial t = Layers({GR_TEXOP_BLEND_ALPHA}, 0, 2);
    EXPECT_TRUE(Logged("Sort order 2 not valid for translucent material"));
    EXPECT_EQ(Obj(t)->m_sortOrder, 11u);
    EXPECT_EQ(ShaderFlags(t) & GR_SHADER_ORDERED, uint32_t(GR_SHADER_ORDERED));
    s_log.clear();
    HGrMaterial o = Layers({GR_TEXOP_LOAD}, 0, 5);
    EXPECT_TRUE(Logged("Sort order 5 not valid for opaque material"));
    EXPECT_EQ(Obj(o)->m_sortOrder, 2u);

    // Sort order 0 asks for the default, which a stencil decrement moves to 13. The mask 0x1C is
    // the three cull bits 0x4, 0x8 and 0x10 together, so this also proves that the other two are
    // clear.
    HGrMaterial s = Layers({GR_TEXOP_LOAD}, GR_MATERIAL_STENCIL_DECREMENT, 0);
    EXPECT_EQ(Obj(s)->m_sortOrder, 13u);
    EXPECT_EQ(ShaderFlags(s) & 0x1C, uint32_t(GR_SHADER_CULL_CW));

    // Two adds give the same sum in either order, so the material is translucent without being
    // order-dependent.
    HGrMaterial adds = Layers({GR_TEXOP_ADD, GR_TEXOP_ADD});
    const uint32_t f = ShaderFlags(adds);
    EXPECT_EQ(f & GR_SHADER_TRANSLUCENT, uint32_t(GR_SHADER_TRANSLUCENT));
    EXPECT_EQ(f & GR_SHADER_ORDERED, 0u);
    EXPECT_EQ(f & GR_SHADER_NO_PLAIN_LOAD, uint32_t(GR_SHADER_NO_PLAIN_LOAD));
    EXPECT_EQ(Obj(adds)->m_sortOrder, 11u);
    // Sort bits stay only on order-dependent translucent materials.
    HGrMaterial bits = Layers({GR_TEXOP_ADD, GR_TEXOP_ADD}, 0x40000);
    EXPECT_EQ(Obj(bits)->m_flags & GR_MATERIAL_SORT_MASK, 0u);
    HGrMaterial kept = Layers({GR_TEXOP_BLEND_ALPHA}, 0x40000);
    EXPECT_EQ(Obj(kept)->m_flags & GR_MATERIAL_SORT_MASK, 0x40000u);
    // Alpha-tested layers do not make a material translucent.
    const uint32_t tested[1] = {GR_TEXFLAG_ALPHA_TEST};
    HGrMaterial at = Layers({GR_TEXOP_BLEND_ALPHA}, 0, 0, tested);
    EXPECT_EQ(ShaderFlags(at) & GR_SHADER_TRANSLUCENT, 0u);
    // Valid sort orders are 0 to 16. The death test runs the call in a child process, so this
    // test's own state is untouched.
    EXPECT_DEATH(GrMaterialCreate(1, m_tex, tested, nullptr, nullptr, nullptr, 0, GR_SORTS),
                 "sortOrder < GR_SORTS");
}

TEST_F(MaterialTest, EmbeddedFilesResolveAndValidate) {
    hmattest::Grmt g;
    g.textureCount = 2;
    g.sortClass = 7; // sort order 10
    g.flags = GR_MATERIAL_FILE_TRANSLUCENT;
    // The texture indices are crossed, 1 then 0, so a compile that numbered layers by position
    // would give 0 then 1 and fail below.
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
    EXPECT_EQ(info.sortOrder, 10u);
    EXPECT_EQ(info.shaderFlags & GR_SHADER_TRANSLUCENT, uint32_t(GR_SHADER_TRANSLUCENT));
    EXPECT_TRUE(IGrShaderIsBinary(info.shaderId));
    uint32_t flags, transformCount;
    const int32_t* transforms;
    const uint8_t* dx9 = IGrShaderGetBinary(info.shaderId, GR_MATERIAL_CHUNK_DX9S, &flags,
                                            &transformCount, &transforms);
    ASSERT_NE(dx9, nullptr);
    // The pointer returned is to the start of the chunk, head included: the payload "TECH" begins
    // eight bytes in.
    EXPECT_EQ(dx9[8], 'T');
    // The layer list compiles with the file's texture indices.
    uint32_t stageCount[1] = {8};
    GrTexStage stages[8];
    bool isLast;
    EXPECT_TRUE(IGrShaderGetPass(info.shaderId, 0, stageCount, stages, &flags, &isLast));
    // Two layers and the closing stage. The file's op 12 arrives as texture op 13, and the layers
    // compile even though the shader counts as binary.
    ASSERT_EQ(stageCount[0], 3u);
    EXPECT_EQ(stages[0].texLayer, 1);
    EXPECT_EQ(stages[1].texLayer, 0);
    EXPECT_EQ(stages[1].colorOp, 13u);

    // Without "GRMT" a material is never ready; too few textures make it invalid.
    const hmattest::Bytes bare = hmattest::File({hmattest::GrsnChunk(layers)});
    HGrMaterial n =
        Keep(GrMaterialCreateFromData(uint32_t(bare.size()), bare.data(), 2, m_tex, 0, nullptr, 0));
    EXPECT_FALSE(GrMaterialIsReady(n));
    // One texture for a file that wants two still gives a handle; the failure shows only in the
    // log and in the validity check.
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
    // Index 9 with two textures doesn't stop creation. The fault surfaces when the pass is asked
    // for, which returns false and the two fallback stages.
    IGrMaterialGetDrawInfo(Obj(h), &info);
    uint32_t hostileCount[1] = {8};
    EXPECT_FALSE(IGrShaderGetPass(info.shaderId, 0, hostileCount, stages, &flags, &isLast));
    EXPECT_EQ(hostileCount[0], 2u);
    EXPECT_DEATH(GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), 2, m_tex, 0,
                                          nullptr, GR_MATERIAL_STENCIL_TEST),
                 "!\\(materialFlags & invalidFlags\\)");
}

// A file's projected flag stands only on a layer that makes its own coordinates (no vertex set),
// and such a layer is marked as making them: the back end takes a projected stage on a vertex
// set, or one not so marked, for a fault.
TEST_F(MaterialTest, FileLayersAreProjectedOnlyOverTheirOwnCoordinates) {
    hmattest::Grmt g;
    g.textureCount = 1;
    const struct {
        int32_t texArray;
        uint32_t flags; // GR_TEXFLAG bits of the one texture stage
    } cases[] = {
        {-1, GR_TEXFLAG_PROJECTED | DDI_TEXFLAG_PROCEDURAL_3D},
        {-2, GR_TEXFLAG_PROJECTED | DDI_TEXFLAG_PROCEDURAL_3D},
        {0, 0},
        {1, 0},
    };
    for (const auto& c : cases) {
        // The range is the highest vertex set used plus one: set 1 needs 2, set 0 needs 1, and the
        // negative values use none and need 0.
        g.texArrayRange = c.texArray < 0 ? 0 : uint8_t(c.texArray + 1);
        // The projected flag is in every file made here; only texArray varies, so it alone decides
        // whether the flag survives.
        const std::vector<hmattest::Layer> layers = {
            {GR_MATERIAL_LAYER_OP_LOAD, uint32_t(c.texArray), 0xFFFFFFFF,
             GR_MATERIAL_LAYER_PROJECTED, 0}};
        const hmattest::Bytes bytes =
            hmattest::File({hmattest::GrmtChunk(g), hmattest::GrsnChunk(layers)});
        HGrMaterial m = Keep(GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), 1,
                                                      m_tex, 0, nullptr, 0));
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(Obj(m), &info);
        uint32_t stageCount[1] = {8}, flags;
        GrTexStage stages[8];
        bool isLast;
        ASSERT_TRUE(IGrShaderGetPass(info.shaderId, 0, stageCount, stages, &flags, &isLast))
            << c.texArray;
        ASSERT_EQ(stageCount[0], 2u) << c.texArray;
        // Masked to both bits, so a case expecting 0 fails if either one is left on a vertex-set
        // layer.
        EXPECT_EQ(stages[0].texFlags & (GR_TEXFLAG_PROJECTED | DDI_TEXFLAG_PROCEDURAL_3D), c.flags)
            << c.texArray;
    }
}

// Explicit passes: pass 0 modulates a texture by the lit colour and loads into the frame
// buffer; pass 1 adds a texture-less constant stage with a reversed blend.
TEST_F(MaterialTest, PassesBuildStagesAndShare) {
    const uint32_t bufferOp[2] = {GR_TEXOP_LOAD, GR_TEXOP_REV_BLEND_ALPHA_INV};
    // Pass 0 owns entries 0 and 1 of the stage arrays, pass 1 entry 2. The counts must add up to
    // the total of 3 passed below.
    const uint32_t stageCount[2] = {2, 1};
    const uint32_t args[3] = {GR_TEXARG_COLOR_TEXTURE, GR_TEXARG_COLOR_LIT,
                              GR_TEXARG_COLOR_CONSTANT};
    HGrTexture tex[3] = {m_tex[2], nullptr, nullptr};
    const uint32_t colorOp[3] = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE, GR_TEXOP_LOAD};
    const uint32_t alphaOp[3] = {GR_TEXOP_KEEP, GR_TEXOP_KEEP, GR_TEXOP_BUMP};
    const uint32_t texFlags[3] = {GR_TEXFLAG_PASS_MARK, GR_TEXFLAG_TRANSFORM, 0};
    const int32_t texArray[3] = {0, -1, 0};
    // Only stage 1 has the transform flag, so only its 2 counts: the range is 3, and the 5 and 7
    // are ignored.
    const int32_t texTransform[3] = {5, 2, 7};
    HGrMaterial m = Keep(GrMaterialCreatePasses(2, bufferOp, stageCount, 3, args, tex, colorOp,
                                                alphaOp, texFlags, texArray, texTransform, 0, 0));
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(Obj(m), &info);
    // Pass 0 loads: opaque whatever pass 1 blends with; the lit argument makes it lit.
    EXPECT_EQ(info.sortOrder, 2u);
    EXPECT_EQ(info.shaderFlags & (GR_SHADER_TRANSLUCENT | GR_SHADER_NO_PLAIN_LOAD), 0u);
    EXPECT_EQ(info.shaderFlags & (GR_SHADER_LIT | GR_SHADER_CONSTANT_COLOR | GR_SHADER_BUMP),
              uint32_t(GR_SHADER_LIT | GR_SHADER_CONSTANT_COLOR | GR_SHADER_BUMP));
    // The vertex sets are 0, -1 and 0, so the highest is 0 and the range 1.
    EXPECT_EQ(IGrMaterialGetTexArrayRange(Obj(m)), 1u);
    EXPECT_EQ(IGrMaterialGetTexTransformRange(Obj(m)), 3u);
    uint32_t count;
    const uint32_t* ids;
    IGrCollageGetTextures(info.collageId, &count, &ids);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ids[0], grtest::IdOf(m_tex[2], GR_KEY_TEXTURE));

    // One entry per pass, indexed by the pass number. Each call fills st from its start, so pass 0
    // must be checked before pass 1 is fetched.
    uint32_t counts[2] = {8, 8};
    GrTexStage st[8];
    uint32_t flags;
    bool isLast;
    ASSERT_TRUE(IGrShaderGetPass(info.shaderId, 0, counts, st, &flags, &isLast));
    EXPECT_FALSE(isLast);
    ASSERT_EQ(counts[0], 3u);
    EXPECT_EQ(st[0].texLayer, 0);
    EXPECT_EQ(st[0].texTransform, -1); // no transform flag
    EXPECT_EQ(st[1].texLayer, -1);
    // The pass mark was set on stage 0 only, but it reaches each stage of that pass, the closing
    // one included. The procedural bit comes from the texArray of -1.
    EXPECT_EQ(st[1].texFlags,
              uint32_t(GR_TEXFLAG_TRANSFORM | GR_TEXFLAG_PASS_MARK | DDI_TEXFLAG_PROCEDURAL_3D));
    EXPECT_EQ(st[1].texTransform, 2);
    EXPECT_EQ(st[2].alphaOp, GR_TEXOPS);
    EXPECT_EQ(st[2].colorOp, 0u);
    EXPECT_EQ(st[2].texFlags, uint32_t(GR_TEXFLAG_PASS_MARK));
    EXPECT_EQ(st[2].args, uint32_t(INT_MAX));
    ASSERT_TRUE(IGrShaderGetPass(info.shaderId, 1, counts, st, &flags, &isLast));
    EXPECT_TRUE(isLast);
    ASSERT_EQ(counts[1], 2u);
    EXPECT_EQ(st[0].texFlags, uint32_t(GR_TEXFLAG_BUMP));     // the mark stays in its pass
    EXPECT_EQ(st[1].colorOp, uint32_t(GR_TEXOP_BLEND_ALPHA)); // 21 blends as 7

    HGrMaterial again =
        Keep(GrMaterialCreatePasses(2, bufferOp, stageCount, 3, args, tex, colorOp, alphaOp,
                                    texFlags, texArray, texTransform, 0, 0));
    EXPECT_EQ(Obj(again), Obj(m));
    // A stage count that does not add up to the total is refused.
    EXPECT_DEATH(GrMaterialCreatePasses(2, bufferOp, stageCount, 2, args, tex, colorOp, alphaOp,
                                        nullptr, nullptr, nullptr, 0, 0),
                 "stageTotalCount");
}

// Each pass has one stage that loads a texture, so only the buffer op and the alpha test vary.
// Equal commutative ops stay unordered, a mix of add and modulate becomes ordered, and a load in a
// later pass makes the whole material opaque.
TEST_F(MaterialTest, PassTranslucency) {
    struct Case {
        std::vector<uint32_t> bufferOps;
        uint32_t alphaTest; // texFlags of every stage
        uint32_t expected;  // translucent and ordered bits
    };
    const uint32_t T = GR_SHADER_TRANSLUCENT, O = GR_SHADER_ORDERED;
    const Case cases[] = {
        {{GR_TEXOP_ADD, GR_TEXOP_ADD}, 0, T},
        {{GR_TEXOP_MODULATE}, 0, T},
        {{GR_TEXOP_ADD, GR_TEXOP_MODULATE}, 0, T | O},
        {{GR_TEXOP_BLEND_ALPHA}, 0, T | O},
        {{GR_TEXOP_BLEND_ALPHA}, GR_TEXFLAG_ALPHA_TEST, 0},
        {{GR_TEXOP_LOAD_ALPHA_TEST, GR_TEXOP_KEEP}, 0, 0},
        {{GR_TEXOP_ADD, GR_TEXOP_LOAD}, 0, 0},
    };
    for (const Case& c : cases) {
        const uint32_t passes = uint32_t(c.bufferOps.size());
        std::vector<uint32_t> counts(passes, 1), args(passes, GR_TEXARG_COLOR_TEXTURE),
            colorOp(passes, 0), alphaOp(passes, 0), flags(passes, c.alphaTest);
        std::vector<HGrTexture> tex(passes, m_tex[0]);
        HGrMaterial m = Keep(GrMaterialCreatePasses(
            passes, c.bufferOps.data(), counts.data(), passes, args.data(), tex.data(),
            colorOp.data(), alphaOp.data(), flags.data(), nullptr, nullptr, 0, 0));
        EXPECT_EQ(ShaderFlags(m) & (T | O), c.expected) << c.bufferOps[0] << " " << passes;
    }
}

TEST_F(MaterialTest, ProgramsShareCodeAndBuildStages) {
    const uint8_t code[] = {0x01, 0x02, 0xFF, 0xFF};
    const char* names[] = {"g_time", "g_fade"};
    const char* other[] = {"g_other"};
    HGrMaterialProgram pixel = Keep(GrMaterialProgramCreate(false, 4, code, 2, names));
    // The same code under other names: it shares the first program's id, and its "g_other" is not
    // kept.
    HGrMaterialProgram twin = Keep(GrMaterialProgramCreate(false, 4, code, 1, other));
    // The kind is part of what is shared by, so the same bytes as a vertex program keep their own
    // constant names.
    HGrMaterialProgram vertex = Keep(GrMaterialProgramCreate(true, 4, code, 1, other));
    const uint32_t pixelId = grtest::IdOf(pixel, GR_KEY_PROGRAM);
    EXPECT_EQ(grtest::IdOf(twin, GR_KEY_PROGRAM), pixelId);
    uint32_t bytes, constantCount;
    const void* data;
    const char* const* constantNames;
    IGrProgramGetInfoPixel(pixelId, &bytes, &data, &constantCount, &constantNames);
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(std::memcmp(data, code, 4), 0);
    ASSERT_EQ(constantCount, 2u); // the first program's list stays
    EXPECT_STREQ(constantNames[1], "g_fade");
    // The back end reaches them through the services table.
    EXPECT_EQ(GrServicesGet()[GR_SERVICE_PROGRAM_GET_INFO_PIXEL],
              reinterpret_cast<GrServiceProc>(IGrProgramGetInfoPixel));
    const uint32_t vertexId = grtest::IdOf(vertex, GR_KEY_PROGRAM);
    IGrProgramGetInfoVertex(vertexId, &bytes, &data, &constantCount, &constantNames);
    EXPECT_STREQ(constantNames[0], "g_other");

    const HGrMaterialProgram pixels[2] = {pixel, pixel};
    const HGrMaterialProgram vertices[2] = {vertex, nullptr};
    // The first pass takes m_tex[0] and m_tex[1], the second m_tex[2]; the texture arrays below
    // need 2 + 1 = 3 entries.
    const uint32_t textureCount[2] = {2, 1};
    const uint32_t texFlags[3] = {0, GR_TEXFLAG_TRANSFORM, GR_TEXFLAG_BUMP};
    const int32_t texArray[3] = {0, 1, -2};
    const int32_t texTransform[3] = {4, 1, 6};
    // As explicit passes this pair counts as order-dependent (see PassTranslucency); with programs
    // each pass is judged alone.
    const uint32_t blend[2] = {GR_TEXOP_ADD, GR_TEXOP_MODULATE};
    HGrMaterial m =
        Keep(GrMaterialCreateWithProgram(2, pixels, vertices, textureCount, m_tex, texFlags,
                                         texArray, texTransform, blend, 0x1000000, 0));
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(Obj(m), &info);
    const uint32_t f = info.shaderFlags;
    EXPECT_EQ(
        f & (GR_SHADER_PROGRAM | GR_SHADER_VERTEX_PROGRAMS | GR_SHADER_LIT | GR_SHADER_BUMP),
        uint32_t(GR_SHADER_PROGRAM | GR_SHADER_VERTEX_PROGRAMS | GR_SHADER_LIT | GR_SHADER_BUMP));
    // Adds then modulates: translucent, each pass commutative, so not order-dependent.
    EXPECT_EQ(f & (GR_SHADER_TRANSLUCENT | GR_SHADER_ORDERED), uint32_t(GR_SHADER_TRANSLUCENT));
    EXPECT_EQ(info.sortOrder, 11u);
    // The highest vertex set is 1, giving 2; the -2 adds nothing. Of the transforms only the
    // flagged 1 counts, also giving 2, and the 4 and 6 are ignored.
    EXPECT_EQ(IGrMaterialGetTexArrayRange(Obj(m)), 2u);
    EXPECT_EQ(IGrMaterialGetTexTransformRange(Obj(m)), 2u);

    uint32_t counts[2] = {8, 8};
    GrTexStage st[8];
    uint32_t flags;
    bool isLast;
    ASSERT_TRUE(IGrShaderGetPass(info.shaderId, 0, counts, st, &flags, &isLast));
    // One stage per texture, then the closing stage, which carries the blend op and the ids of
    // both programs.
    ASSERT_EQ(counts[0], 3u);
    EXPECT_EQ(st[0].args, uint32_t(GR_TEXARG_COLOR_TEXTURE | GR_TEXARG_ALPHA_TEXTURE));
    EXPECT_EQ(st[0].texTransform, -1);
    EXPECT_EQ(st[1].texLayer, 1);
    EXPECT_EQ(st[1].texTransform, 1);
    EXPECT_EQ(st[2].colorOp, uint32_t(GR_TEXOP_ADD));
    EXPECT_EQ(st[2].pixelProgram, pixelId);
    EXPECT_EQ(st[2].vertexProgram, vertexId);
    ASSERT_TRUE(IGrShaderGetPass(info.shaderId, 1, counts, st, &flags, &isLast));
    EXPECT_TRUE(isLast);
    // Texture entries are numbered across the whole material, so the second pass starts at 2, not
    // 0.
    EXPECT_EQ(st[0].texLayer, 2);
    EXPECT_EQ(st[0].texFlags, uint32_t(GR_TEXFLAG_BUMP | DDI_TEXFLAG_PROCEDURAL_3D));
    // A pass without a vertex program reports all ones as its id.
    EXPECT_EQ(st[1].vertexProgram, 0xFFFFFFFFu);
    // A vertex program where a pixel program belongs is a type failure.
    const HGrMaterialProgram wrong[1] = {vertex};
    // The empty pattern matches whatever is printed, so only the death itself is checked.
    EXPECT_DEATH(GrMaterialCreateWithProgram(1, wrong, nullptr, textureCount, m_tex, nullptr,
                                             nullptr, nullptr, blend, 0, 0),
                 "");
}

} // namespace
