/*
 * Drives the Direct3D 9 shader code with materials and command buffers, then reads the results
 * back from a checking device. One fixture builds materials, either from lists of texture
 * operations or from a material file made in memory, and returns their shader ids. The tests
 * select passes by such an id and compare device states, the context's cached masks and the number
 * of device calls. Call counts come from a log, so a test clears the log right before the calls it
 * counts. Later tests cover device resets, passes split by a stage limit, and precompiled passes
 * lit through a generated vertex shader.
 */
#include "dx9/dx9_test_util.h"
#include "dx9/dx9binshader.h"
#include "dx9/dx9shader.h"
#include "dx9/dx9shconst.h"
#include "dx9/dx9vsgen.h"
#include "gr/gr_test_util.h"
#include "gr/light.h"
#include "gr/material.h"
#include "tests/material/dx9s_writer.h"
#include "tests/material/hmat_writer.h"

#include <memory>
#include <vector>

namespace {

using dxtest::Buffer;

// Owns the textures, the materials and the file bytes of one test. The helpers return just a
// shader id, because the handle is kept in m_materials and closed by TearDown; a test must not
// close it itself.
class DxShaderTest : public dxtest::DxDeviceTest {
  protected:
    // The whole array is filled with textures, since the helpers pass m_tex on whatever the number
    // of layers.
    void SetUp() override {
        DxDeviceTest::SetUp();
        IGrMaterialInstall();
        for (HANDLE& t : m_tex)
            t = grtest::CreateTestTexture();
    }
    // Materials are closed before the base tear-down and textures after it. The fixture's members
    // are destroyed later still, so the bytes in m_files outlast the materials made from them.
    void TearDown() override {
        for (HANDLE h : m_materials)
            HandleClose(h);
        DxDeviceTest::TearDown();
        for (HANDLE t : m_tex)
            HandleClose(t);
    }
    // A material of texture layers; its shader id.
    uint32_t Material(std::vector<uint32_t> ops, uint32_t flags = 0,
                      std::vector<uint32_t> texFlags = {}) {
        // Pads the flags with zeros to one per layer, so a case may leave them out. m_tex has four
        // textures, so at most four operations can be given.
        texFlags.resize(ops.size());
        HGrMaterial m = GrMaterialCreate(uint32_t(ops.size()), m_tex, ops.data(), texFlags.data(),
                                         nullptr, nullptr, flags, 0);
        EXPECT_TRUE(m);
        m_materials.push_back(m);
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(IGrMaterialFromHandle(m), &info);
        return info.shaderId;
    }
    // A material file with two layers and precompiled data; its shader id.
    uint32_t FileMaterial(const dx9s::Bytes& dx9) {
        hmattest::Grmt g;
        g.textureCount = 2;
        const std::vector<hmattest::Layer> layers = {{0, 0, 0xFFFFFFFF, 0, 1},
                                                     {12, 0, 0xFFFFFFFF, 0, 0}};
        // The first eight bytes of the built data are dropped, because the chunk gets its tag
        // here. The data must hold at least eight bytes.
        const hmattest::Chunk chunk{"DX9S", hmattest::Bytes(dx9.begin() + 8, dx9.end())};
        // The vector holds pointers, so the file bytes keep their address when a second file is
        // added and m_files grows.
        m_files.push_back(std::make_unique<hmattest::Bytes>(
            hmattest::File({hmattest::GrmtChunk(g), hmattest::GrsnChunk(layers), chunk})));
        const hmattest::Bytes& file = *m_files.back();
        HGrMaterial m =
            GrMaterialCreateFromData(uint32_t(file.size()), file.data(), 2, m_tex, 0, nullptr, 0);
        EXPECT_TRUE(m);
        m_materials.push_back(m);
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(IGrMaterialFromHandle(m), &info);
        // This holds even for data that is refused when the shader is built: the bad sample
        // further down passes this check too and ends up with a stage shader.
        EXPECT_TRUE(IGrShaderIsBinary(info.shaderId));
        return info.shaderId;
    }
    // Asks the device and not the context, so a cache that disagrees with the device shows up as a
    // failure.
    uint32_t Rs(DxDeviceContext* c, uint32_t s) { return D9CheckRenderState(c->device, s); }
    uint32_t Tss(DxDeviceContext* c, uint32_t stage, uint32_t s) {
        return D9CheckTextureStageState(c->device, stage, s);
    }

    HANDLE m_tex[4];
    std::vector<HANDLE> m_materials;
    std::vector<std::unique_ptr<hmattest::Bytes>> m_files;
};

// No pass is selected here: the values must be in place right after Open.
TEST_F(DxShaderTest, ResetPutsTheDefaultsOnTheDevice) {
    DxDeviceContext* c = Open();
    struct Case {
        uint32_t state, value;
    } rs[] = {{D9_RS_FILLMODE, 3},   {D9_RS_SRCBLEND, 2},  {D9_RS_DESTBLEND, 1},
              {D9_RS_CULLMODE, 3},   {D9_RS_ALPHAFUNC, 8}, {D9_RS_STENCILPASS, 1},
              {D9_RS_STENCILFUNC, 8}};
    for (const Case& k : rs)
        EXPECT_EQ(Rs(c, k.state), k.value) << k.state;
    // Some defaults depend on the stage: COLOROP is 4 in stage 0 but 1 in stage 1, and
    // TEXCOORDINDEX is the number of the stage itself.
    EXPECT_EQ(Tss(c, 0, D9_TSS_COLOROP), 4u);
    EXPECT_EQ(Tss(c, 1, D9_TSS_COLOROP), 1u);
    EXPECT_EQ(Tss(c, 0, D9_TSS_ALPHAOP), 2u);
    EXPECT_EQ(Tss(c, 3, D9_TSS_TEXCOORDINDEX), 3u);
    EXPECT_EQ(D9CheckSamplerState(c->device, 7, D9_SAMP_MAXANISOTROPY), 1u);
    EXPECT_EQ(IDxShaderGetTssDefault(5, D9_TSS_TEXCOORDINDEX), 5u);
    // ZENABLE has no entry among the defaults, so asking for one must stop at the assertion.
    EXPECT_DEATH(IDxShaderGetRsDefault(D9_RS_ZENABLE), "result != NODEF");
}

TEST_F(DxShaderTest, BlocksSendOnlyChangesAndRestoreWhatTheyLeaveOut) {
    DxDeviceContext* c = Open();
    // A block is two mask words, for states 0 to 31 and 32 to 63, followed by one value per set
    // bit in ascending state order. Here that is SRCBLEND 5, CULLMODE 1, ALPHABLENDENABLE 1 and
    // STENCILPASS 3, so the count is 2 + 4 = 6.
    const uint32_t a[] = {(1u << D9_RS_SRCBLEND) | (1u << D9_RS_CULLMODE) |
                              (1u << D9_RS_ALPHABLENDENABLE),
                          1u << (D9_RS_STENCILPASS - 32),
                          5,
                          1,
                          1,
                          3};
    const uint32_t b[] = {(1u << D9_RS_SRCBLEND) | (1u << D9_RS_CULLMODE), 0, 5, 2};
    const uint32_t empty[] = {0, 0};
    D9CheckLogClear();
    IDxShaderApplyRenderStates(c, 6, a);
    // Each of the four values differs from its default, so each one costs a call.
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_RENDER_STATE), 4u);
    EXPECT_EQ(Rs(c, D9_RS_CULLMODE), 1u);
    EXPECT_EQ(Rs(c, D9_RS_STENCILPASS), 3u);
    D9CheckLogClear();
    // SRCBLEND is unchanged; CULLMODE changes; the two left out go back to their defaults.
    IDxShaderApplyRenderStates(c, 4, b);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_RENDER_STATE), 3u);
    EXPECT_EQ(Rs(c, D9_RS_CULLMODE), 2u);
    EXPECT_EQ(Rs(c, D9_RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(Rs(c, D9_RS_STENCILPASS), 1u);
    D9CheckLogClear();
    // An empty block still has its two mask words. It sends two calls, because just SRCBLEND and
    // CULLMODE were off their defaults after the block before.
    IDxShaderApplyRenderStates(c, 2, empty);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_RENDER_STATE), 2u);
    EXPECT_EQ(Rs(c, D9_RS_SRCBLEND), 2u);
    EXPECT_EQ(Rs(c, D9_RS_CULLMODE), 3u);
    // A mask bit stands for a state that is off its default, so none may remain once the defaults
    // are back.
    EXPECT_EQ(c->states.rsMask[0], 0u);
    // A block's count must match its masks.
    EXPECT_DEATH(IDxShaderApplyRenderStates(c, 3, b), "count == 2");

    // Texture-stage blocks restore per-stage defaults: TEXCOORDINDEX to the stage number.
    const uint32_t t[] = {(1u << D9_TSS_COLOROP) | (1u << D9_TSS_TEXCOORDINDEX), 4, 0};
    // A texture-stage block has a single mask word, so two states make a count of 3. The value 0
    // for TEXCOORDINDEX differs from the default of stage 2, which makes the restore below
    // visible.
    IDxShaderApplyTextureStageStates(c, 2, 3, t);
    EXPECT_EQ(Tss(c, 2, D9_TSS_COLOROP), 4u);
    EXPECT_EQ(Tss(c, 2, D9_TSS_TEXCOORDINDEX), 0u);
    const uint32_t none[] = {0};
    IDxShaderApplyTextureStageStates(c, 2, 1, none);
    EXPECT_EQ(Tss(c, 2, D9_TSS_COLOROP), 1u);
    EXPECT_EQ(Tss(c, 2, D9_TSS_TEXCOORDINDEX), 2u);
}

// Covers the setter for one state, which must keep the same mask as the block functions. If the
// bit stayed set at the default value, a later block that leaves the state out would restore it
// needlessly.
TEST_F(DxShaderTest, SingleStateAtItsDefaultClearsTheCacheBit) {
    DxDeviceContext* c = Open();
    D9CheckLogClear();
    IDxShaderSetRenderState(c, D9_RS_CULLMODE, 3); // already the default
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_RENDER_STATE), 0u);
    IDxShaderSetRenderState(c, D9_RS_CULLMODE, 1);
    EXPECT_NE(c->states.rsMask[0] & (1u << D9_RS_CULLMODE), 0u);
    IDxShaderSetRenderState(c, D9_RS_CULLMODE, 3);
    EXPECT_EQ(c->states.rsMask[0] & (1u << D9_RS_CULLMODE), 0u);
    // The change to 1 and the way back to 3 are the two calls; the first request sent nothing.
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_RENDER_STATE), 2u);
    EXPECT_EQ(Rs(c, D9_RS_CULLMODE), 3u);
}

// Follows a two-layer material from validation to the device: first the pass outputs, then the
// compiled words, then the states that reach the device.
TEST_F(DxShaderTest, StageShaderCompilesAndAppliesItsPass) {
    DxDeviceContext* c = Open();
    uint32_t id = Material({GR_TEXOP_LOAD, GR_TEXOP_MODULATE});
    Buffer b;
    b.Add<DdiCmdValidateMaterial>(DDI_CMD_VALIDATE_MATERIAL)->programId = id;
    EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    DxPassOutputs out = {};
    bool last = false;
    ASSERT_TRUE(IDxShaderSelectPass(c, id, 0, &out, &last));
    EXPECT_TRUE(last);
    EXPECT_EQ(out.stageCount, 2u);
    EXPECT_EQ(out.layers[0], 0);
    EXPECT_EQ(out.layers[1], 1);
    uint32_t count, stages;
    const uint32_t* w = IDxStageShaderWords(IDxShaderGet(c, id), 0, &count, &stages);
    ASSERT_NE(w, nullptr);
    // One more than the two layers, because the compiled pass also describes the stage that ends
    // the cascade.
    EXPECT_EQ(stages, 3u);
    EXPECT_EQ(w[0], 0u);                      // buffer operation: opaque
    EXPECT_EQ(Tss(c, 0, D9_TSS_COLOROP), 2u); // select the texture
    EXPECT_EQ(Tss(c, 0, D9_TSS_COLORARG1), 2u);
    EXPECT_EQ(Tss(c, 1, D9_TSS_COLOROP), 4u); // modulate with the current colour
    EXPECT_EQ(Tss(c, 1, D9_TSS_COLORARG2), 1u);
    EXPECT_EQ(Tss(c, 2, D9_TSS_COLOROP), 1u); // the cascade ends
    EXPECT_EQ(D9CheckSamplerState(c->device, 0, D9_SAMP_MAGFILTER), 2u);
    EXPECT_EQ(D9CheckSamplerState(c->device, 1, D9_SAMP_MINFILTER), 2u);
    EXPECT_EQ(Rs(c, D9_RS_CULLMODE), 3u); // culled counter-clockwise: the material's flag 0x4
    EXPECT_EQ(Rs(c, D9_RS_STENCILPASS), 3u);
    EXPECT_EQ(Rs(c, D9_RS_ALPHABLENDENABLE), 0u);
    // The second selection of the same pass changes nothing on the device.
    D9CheckLogClear();
    // The three counts are added up, so a single repeated state of any of these kinds fails the
    // check.
    ASSERT_TRUE(IDxShaderSelectPass(c, id, 0, &out, &last));
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_RENDER_STATE) +
                  D9CheckCallCount(D9_CALL_SET_TEXTURE_STAGE_STATE) +
                  D9CheckCallCount(D9_CALL_SET_SAMPLER_STATE),
              0u);
}

// A shader object is built at the first Get and kept. Peek looks at the slot without building, so
// it can show that a slot is empty.
TEST_F(DxShaderTest, DestroyAndSettingsRebuildShaders) {
    DxDeviceContext* c = Open();
    uint32_t id = Material({GR_TEXOP_LOAD});
    DxShader* first = IDxShaderGet(c, id);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(IDxShaderGet(c, id), first);
    Buffer b;
    auto* d = b.Add<DdiCmdDestroyObject>(DDI_CMD_DESTROY_OBJECT);
    d->idType = DDI_ID_SHADER;
    d->id = id;
    EXPECT_EQ(b.Run(c->ddiId), DDI_OK);
    // The slot was emptied, so this Get builds a new object. It may lie at the old address, so
    // comparing the two pointers would prove nothing.
    DxShader* second = IDxShaderGet(c, id);
    ASSERT_NE(second, nullptr);
    Buffer s;
    // The settings command with this bit set must drop the shader built above, which the Peek then
    // confirms.
    s.Add<DdiCmdSettings>(DDI_CMD_SETTINGS)->dirty = 0x1000;
    EXPECT_EQ(s.Run(c->ddiId), DDI_OK);
    EXPECT_EQ(IDxShaderPeek(c, id), nullptr);
}

} // namespace

namespace {

TEST_F(DxShaderTest, PassesShrinkToTheDeviceStageLimit) {
    DxDeviceContext* c = Open();
    // The limit has to be lowered before the first Get, because the passes are laid out when the
    // shader is built.
    c->desc.textureStages = 1;
    uint32_t id = Material({GR_TEXOP_LOAD, GR_TEXOP_MODULATE});
    DxShader* shader = IDxShaderGet(c, id);
    ASSERT_NE(shader, nullptr);
    // Two layers on a one-stage device: two passes, the second multiplied onto the first.
    ASSERT_EQ(shader->GetPassCount(), 2u);
    // The words of each pass in full. A mask is followed by one value per set bit: 0x12 has bits 1
    // and 4, so COLOROP and ALPHAOP follow; 0xE0 has bits 5 to 7, the three filters. In the second
    // pass the render-state bits 19, 27 and 55 take the values 9, 1 and 3. DESTBLEND needs no word
    // there, because ZERO is its default.
    const std::vector<uint32_t> expected[2] = {
        {0,          0,          0,    // buffer op, pass flags, light flags
         0,          0xFFFFFFFF,       // coordinate words
         0,          0xFFFFFFFF,       // layers
         0xFFFFFFFF, 0,                // transforms
         0x12,       2,          3,    // stage 0: COLOROP select 1, ALPHAOP select 2
         0xE0,       2,          2, 1, // sampler 0: linear, linear, point mip
         0,          0,                // the output stage
         0,          1u << 23,   3},   // render states: STENCILPASS replace
        {13,
         0,
         0,
         0,
         0xFFFFFFFF,
         1,
         0xFFFFFFFF,
         0xFFFFFFFF,
         0,
         0x12,
         2,
         3,
         0xE0,
         2,
         2,
         1,
         0,
         0,
         (1u << 19) | (1u << 27),
         1u << 23,
         9,
         1,
         3}, // DESTCOLOR x ZERO, blending on
    };
    for (uint32_t p = 0; p < 2; ++p) {
        uint32_t count, stages;
        const uint32_t* w = IDxStageShaderWords(shader, p, &count, &stages);
        // One layer and the output stage, in either pass.
        EXPECT_EQ(stages, 2u);
        // Builds a vector from the returned count, so a wrong length fails as well as a wrong
        // word.
        EXPECT_EQ(std::vector<uint32_t>(w, w + count), expected[p]) << p;
    }
}

} // namespace

namespace {

TEST_F(DxShaderTest, AlphaTestedBufferOperations) {
    DxDeviceContext* c = Open();
    // The references come in complementary pairs: operation 1 passes alpha of at least 128 and
    // operation 2 alpha of at most 127. With the texture flag the limits are 192 and 63, again
    // adding up to 255. Functions 7 and 4 are greater-or-equal and less-or-equal.
    struct Case {
        uint32_t op, texFlags;
        uint32_t ref, func, src, dest;
    } cases[] = {
        {1, 0, 128, 7, 2, 1}, {1, GR_TEXFLAG_ALPHA_TEST, 192, 7, 2, 1},
        {2, 0, 127, 4, 2, 1}, {2, GR_TEXFLAG_ALPHA_TEST, 63, 4, 2, 1},
        {7, 0, 1, 7, 5, 6},   {7, GR_TEXFLAG_ALPHA_TEST, 192, 7, 5, 6},
        {8, 0, 254, 4, 6, 5},
    };
    // The cases run on one device without a reset in between, so each pass must also replace what
    // the previous one left.
    for (const Case& k : cases) {
        uint32_t id = Material({k.op}, 0, {k.texFlags});
        DxPassOutputs out;
        bool last;
        ASSERT_TRUE(IDxShaderSelectPass(c, id, 0, &out, &last)) << k.op;
        EXPECT_EQ(Rs(c, D9_RS_ALPHATESTENABLE), 1u) << k.op;
        EXPECT_EQ(Rs(c, D9_RS_ALPHAREF), k.ref) << k.op << " " << k.texFlags;
        EXPECT_EQ(Rs(c, D9_RS_ALPHAFUNC), k.func) << k.op;
        // Blending is on even for the factors 2 and 1, one and zero, which write the source colour
        // unchanged.
        EXPECT_EQ(Rs(c, D9_RS_ALPHABLENDENABLE), 1u) << k.op;
        EXPECT_EQ(Rs(c, D9_RS_SRCBLEND), k.src) << k.op;
        EXPECT_EQ(Rs(c, D9_RS_DESTBLEND), k.dest) << k.op;
    }
    // An opaque material takes every one of them back to its default.
    uint32_t opaque = Material({GR_TEXOP_LOAD});
    DxPassOutputs out;
    bool last;
    ASSERT_TRUE(IDxShaderSelectPass(c, opaque, 0, &out, &last));
    EXPECT_EQ(Rs(c, D9_RS_ALPHATESTENABLE), 0u);
    EXPECT_EQ(Rs(c, D9_RS_ALPHAFUNC), 8u);
    EXPECT_EQ(Rs(c, D9_RS_ALPHABLENDENABLE), 0u);
}

} // namespace

namespace {

// The mask cache must follow the device through a loss. If it kept its old bits after the reset,
// the next selection would take its states as already set and skip them.
TEST_F(DxShaderTest, AResetEmptiesTheCachesAndPassesSetTheirStatesAgain) {
    DxDeviceContext* c = Open();
    uint32_t id = Material({GR_TEXOP_LOAD, GR_TEXOP_MODULATE});
    DxPassOutputs out;
    bool last;
    ASSERT_TRUE(IDxShaderSelectPass(c, id, 0, &out, &last));
    // Makes sure the pass marked stage 1, as otherwise the zero expected after the reset would
    // prove nothing.
    ASSERT_NE(c->states.tssMask[1], 0u);
    // The order matters: the frame ends while the device is lost, the reset is allowed after that,
    // and the command run next must leave devLost at 0.
    D9CheckLoseDevice(c->device);
    EndFrame(c);
    D9CheckAllowReset(c->device);
    Buffer clear;
    clear.Add<DdiCmdClear>(DDI_CMD_CLEAR)->flags = 1;
    EXPECT_EQ(clear.Run(c->ddiId), DDI_OK);
    ASSERT_EQ(c->devLost, 0);
    // The device holds the defaults again, and so does the cache.
    EXPECT_EQ(c->states.tssMask[1], 0u);
    EXPECT_EQ(Tss(c, 1, D9_TSS_COLOROP), 1u);
    // The shader object survived; its pass puts its states back.
    ASSERT_NE(IDxShaderPeek(c, id), nullptr);
    ASSERT_TRUE(IDxShaderSelectPass(c, id, 0, &out, &last));
    EXPECT_EQ(Tss(c, 1, D9_TSS_COLOROP), 4u);
}

} // namespace

namespace {

// Switches between a stage material and a precompiled one on the same context, then checks the
// release of the program data and the fallback for bad data.
TEST_F(DxShaderTest, PrecompiledMaterialRegistersItselfAndSharesTheStateCaches) {
    DxDeviceContext* c = Open();
    const uint32_t id = FileMaterial(dx9s::Dx9s(dx9s::Sample(dx9s::SAMPLE_VS, dx9s::SAMPLE_PS)));
    DxShader* shader = IDxShaderGet(c, id);
    // The class of the object is the evidence here, since stage shaders and precompiled ones share
    // the DxShader interface.
    ASSERT_NE(dynamic_cast<DxBinaryShader*>(shader), nullptr);
    EXPECT_EQ(IDxShaderPeek(c, id), shader);
    EXPECT_EQ(IDxShaderGet(c, id), shader);
    EXPECT_EQ(IDxShaderValidate(c, id), uint32_t(DDI_OK));

    // Fog on: the stage material uses the context's colour, the precompiled pass (flag 0x100)
    // grey. Each pass must leave exactly its own states, whatever came before.
    c->fogEnabled = 1;
    c->fogColorWord = 0xFF102030;
    // The stage pass is selected before and after the precompiled one, so states must be right in
    // both directions.
    const uint32_t stage = Material({GR_TEXOP_LOAD});
    DxPassOutputs out;
    bool isLast = false;
    ASSERT_TRUE(IDxShaderSelectPass(c, stage, 0, &out, &isLast));
    EXPECT_EQ(Rs(c, D9_RS_FOGCOLOR), 0xFF102030u);
    ASSERT_TRUE(IDxShaderSelectPass(c, id, 0, &out, &isLast));
    EXPECT_TRUE(isLast);
    EXPECT_EQ(out.stageCount, 2u);
    EXPECT_NE(D9CheckPixelShader(c->device), nullptr);
    EXPECT_EQ(Rs(c, D9_RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(Rs(c, D9_RS_FOGCOLOR), 0xFF7F7F7Fu);
    EXPECT_EQ(D9CheckSamplerState(c->device, 0, D9_SAMP_ADDRESSU), 3u);
    ASSERT_TRUE(IDxShaderSelectPass(c, stage, 0, &out, &isLast));
    // A pixel shader left set would override the texture stages, so the stage pass has to clear
    // it.
    EXPECT_EQ(D9CheckPixelShader(c->device), nullptr);
    EXPECT_EQ(Rs(c, D9_RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(Rs(c, D9_RS_FOGCOLOR), 0xFF102030u);
    EXPECT_EQ(D9CheckSamplerState(c->device, 0, D9_SAMP_ADDRESSU), 1u);
    c->fogEnabled = 0;

    // Destroying the id empties its slot and gives the cache its shader data back.
    IDxShaderDestroy(c, id);
    EXPECT_EQ(IDxShaderPeek(c, id), nullptr);
    // The count covers both kinds of program, so neither a vertex nor a pixel program may keep a
    // reference.
    EXPECT_EQ(IDxShaderCacheDataCount(c->shaderCache), 0u);

    // Data that does not check out leaves the material its stage shader.
    dx9s::Data bad = dx9s::Sample(dx9s::SAMPLE_VS, dx9s::SAMPLE_PS);
    // Each of the three techniques is broken in the same way, so that none is left to choose.
    bad.techniques[0].passes[0].pixelShader = 1; // a vertex shader
    bad.techniques[1].passes[0].pixelShader = 1;
    bad.techniques[2].passes[0].pixelShader = 1;
    const uint32_t fallback = FileMaterial(dx9s::Dx9s(bad));
    DxShader* replaced = IDxShaderGet(c, fallback);
    EXPECT_EQ(dynamic_cast<DxBinaryShader*>(replaced), nullptr);
    uint32_t words = 0, stages = 0;
    EXPECT_NE(IDxStageShaderWords(replaced, 0, &words, &stages), nullptr);
}

// Takes one directional light along the whole path: light command, selection, generated vertex
// shader, then the constants in the registers which that shader assigned.
TEST_F(DxShaderTest, LitPrecompiledPassGetsAGeneratedShaderAndTheLightCommandsConstants) {
    DxDeviceContext* c = Open();
    dx9s::Data d = dx9s::Sample(dx9s::SAMPLE_VS, dx9s::SAMPLE_PS);
    d.techniques[0].passes[0].texGen.clear(); // "high": no vertex shader of its own
    d.techniques[0].passes[0].slots.clear();
    const uint32_t id = FileMaterial(dx9s::Dx9s(d));

    Buffer b;
    auto* light = b.Add<DdiCmdLight>(DDI_CMD_LIGHT);
    // The slot number is also the bit number in the light mask, so the selection below passes 1 <<
    // 6.
    light->slot = 6;
    light->type = GR_LIGHT_DIRECTIONAL;
    light->color[0] = 0.25f; // blue
    light->color[2] = 0.75f; // red
    light->position[2] = -1;
    light->farDistance = 100;
    ASSERT_EQ(b.Run(c->ddiId), uint32_t(DDI_OK));

    DxPassOutputs out;
    bool isLast = false;
    ASSERT_TRUE(IDxShaderSelectPass(c, id, 0, &out, &isLast));
    DxVertexPassInfo pass;
    IDxShaderGet(c, id)->GetPassInfo(0, &pass.vertexShaderId, &pass.lightFlags, &pass.texGenCount,
                                     &pass.texGen);
    // With no vertex program of its own the pass reports DX_SHADER_NONE, which makes the cache
    // generate one from the light counts and the vertex format.
    EXPECT_EQ(pass.vertexShaderId, DX_SHADER_NONE);
    EXPECT_EQ(pass.lightFlags, 1u);

    const uint32_t fvf = D9_FVF_XYZ | D9_FVF_NORMAL;
    DxLightSelection sel = {};
    IDxLightSelect(c, DX_ITEM_LIT, 0, fvf, 1u << 6, &sel);
    ASSERT_EQ(sel.dirCount, 1u);
    uint32_t map[DX_REG_MAP_WORDS];
    // Must come before the constants are set, because this call fills the map from constant to
    // register.
    ASSERT_TRUE(
        IDxShaderSetVertexShader(c, &pass, 0, fvf, sel.dirCount, sel.omniCount, nullptr, 0, map));
    EXPECT_NE(D9CheckVertexShader(c->device), nullptr);
    IDxLightSetConstants(c, &sel, map);
    // DX_REG_NONE marks a constant the shader does not read. It has to be ruled out before the low
    // 16 bits are used as a register number.
    ASSERT_NE(map[DX_CONST_LIGHT_DIR_DIR0], DX_REG_NONE);
    ASSERT_NE(map[DX_CONST_LIGHT_DIR_DIFFUSE0], DX_REG_NONE);
    const float* dir = D9CheckVsConstant(c->device, map[DX_CONST_LIGHT_DIR_DIR0] & 0xFFFF);
    const float* colour = D9CheckVsConstant(c->device, map[DX_CONST_LIGHT_DIR_DIFFUSE0] & 0xFFFF);
    EXPECT_EQ(std::vector<float>(dir, dir + 4), (std::vector<float>{0, 0, -1, 0}));
    // The command stores blue first and red third; the shader wants red first, so 0.25 and 0.75
    // change places.
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.75f, 0, 0.25f, 0}));

    // After a reset of the states the next item sets its shader again, though the cache gives
    // the same one.
    IDxShaderResetStates(c);
    EXPECT_EQ(D9CheckVertexShader(c->device), nullptr);
    ASSERT_TRUE(
        IDxShaderSetVertexShader(c, &pass, 0, fvf, sel.dirCount, sel.omniCount, nullptr, 0, map));
    EXPECT_NE(D9CheckVertexShader(c->device), nullptr);
    // The device and the context's record are cleared together, so that neither still names the
    // shader when the test ends.
    c->device->SetVertexShader(nullptr);
    c->curVertexShader = nullptr;
}

} // namespace
