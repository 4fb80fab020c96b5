/*
 * Runs the post-processing module on a device whose metrics, refusals and recorded commands the
 * tests control. A test goes through Device, PostProcInitCaps, the setters with PostProcUpdate,
 * then PostProcApply, and checks the targets, the slot passes and the draws. Watch hooks the
 * command record to pair each draw batch with the bound target and one shader constant, while
 * SlotInfo reads back the material a slot was drawn with. The module's state is global, so the
 * fixture releases it on both sides of a test, and loops over devices release it before closing
 * each one.
 */
#include "model/postproc/postproc.h"

#include "base/rtl/log.h"
#include "gr/model_test_util.h"
#include "gr/texture_local.h"
#include "model/postproc/postprocprog.h"
#include "model/postproc/postprocstate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Passes the capability test at its narrowest: 0x84000 & 0x84200 is 0x84000. The program variant
// below masks to the same value, so the two differ in how passes are drawn, not in whether they
// run.
constexpr uint32_t PP_TEST_CAPS = 0x84000;
// With pixel and vertex shaders 1.1: the passes draw with their programs.
constexpr uint32_t PP_TEST_CAPS_PROGRAMS = 0x88C000;
// Exactly the minimum, which the test accepts; one byte less is a failing case below.
constexpr uint32_t PP_TEST_VRAM = 0x2000000;

// What one draw batch saw: the target bound and the constants of interest.
struct PpDraw {
    // Texture id of the last target command; DDI_INVALID_ID stands for the back buffer, and also
    // for draws made before any target command.
    uint32_t target;
    // Copied at the time of the draw, since later passes may set the same constant again.
    std::vector<float> constant; // the four floats of the watched constant, when set
};

// Fixture for a controllable device, with helpers that turn its command stream and the slot
// materials into values a test can compare.
class PostProcTest : public grtest::ModelTest {
  protected:
    // Texture support is installed before any device exists, and the release makes the module
    // start uninitialised whatever ran before.
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        PostProcRelease();
    }
    // The record hook captures this fixture, so it is dropped first; commands issued by the
    // release or the base teardown then no longer reach it.
    void TearDown() override {
        m_layer.onRecord = nullptr;
        PostProcRelease();
        GrMaterialSetTextureInfoProc(nullptr);
        grtest::ModelTest::TearDown();
    }
    // Creates a device, makes it windowed and gives it the metrics the module reads. Call it
    // before PostProcInitCaps, and again for each device of a loop; m_id then refers to the newest
    // one.
    void Device(uint32_t caps, uint32_t vram, uint32_t width = 1024, uint32_t height = 768) {
        Create();
        m_id = IGrDeviceGetDefaultId();
        IGrDeviceSetMode(m_id, GR_MODE_WINDOWED, false);
        Metric(GR_METRIC_CAPS, caps);
        Metric(GR_METRIC_VIDEO_MEMORY, vram);
        Metric(GR_METRIC_WIDTH, width);
        Metric(GR_METRIC_HEIGHT, height);
        Metric(GR_METRIC_SHADER_LEVEL, 3);
        // Counts taken with OfType therefore begin after device creation.
        m_layer.calls.clear();
    }
    // Writes to the windowed mode's metrics, the mode Device selects. It needs the m_id that
    // Device stores, and can be used later to imitate a resize.
    void Metric(uint32_t metric, uint32_t value) {
        IGrDeviceSetMetric(m_id, GR_MODE_WINDOWED, metric, value, false);
    }
    // Valid for a non-null 2D texture, because the data is cast without a check.
    static Coord2u Dims(HGrTexture t) {
        return static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(t)->m_data)->m_dims;
    }
    // A null handle maps to the same id as the back buffer, so tests that compare against a
    // target's id should also know that the target exists.
    static uint32_t TexId(HGrTexture t) {
        return t ? IGrTextureFromHandle(t)->m_data->m_id : DDI_INVALID_ID;
    }
    // Follows the bound target and records every draw batch with the watched constant.
    void Watch(PostProcConst which) {
        // Starting from DDI_INVALID_ID makes draws before the first target command count as back
        // buffer draws.
        m_draws.clear();
        m_target = DDI_INVALID_ID;
        const uint32_t id = PostProcGetConstId(which);
        // The constant's id is fixed here and the hook replaces the previous one, so a single
        // constant is watched per run. Checking several takes several frames.
        m_layer.onRecord = [this, id](uint32_t deviceId, const DdiCmdHead* r) {
            if (r->type == DDI_CMD_RENDER_TARGET)
                m_target = reinterpret_cast<const DdiCmdRenderTarget*>(r)->textureId;
            if (r->type != DDI_CMD_DRAW_BATCH)
                return;
            unsigned count = 0;
            const float* values = nullptr;
            IGrDeviceGetShaderConstants(deviceId, &count, &values);
            PpDraw d{m_target, {}};
            // Each id owns four consecutive floats: id 2 covers values[8] to values[11]. An id at
            // or beyond count leaves the vector empty, which the tests catch by comparing contents
            // or size.
            if (id < count)
                d.constant.assign(values + 4 * id, values + 4 * id + 4);
            m_draws.push_back(d);
        };
    }
    // The pixel program, its stage count and the shader flags of a slot's material.
    struct SlotMaterial {
        uint32_t shaderFlags = 0;
        // Texture stages, not counting the one that carries the pixel program.
        uint32_t stages = 0;
        uint32_t pixelBytes = 0;
        const void* pixelCode = nullptr;
        uint32_t pixelNames = 0;
    };
    // Fills the result as far as the slot allows: nothing without a model, just the flags when the
    // material has no program or its pass can't be read, and everything otherwise. A zero stage
    // count thus means that no program was found.
    static SlotMaterial SlotInfo(unsigned slot) {
        SlotMaterial out;
        HGrModel model = PostProcSlotModel(slot);
        if (!model)
            return out;
        GrMaterialDrawInfo info;
        IGrMaterialGetDrawInfo(Obj(model)->m_submodel[0].material, &info);
        out.shaderFlags = info.shaderFlags;
        if (!(info.shaderFlags & GR_SHADER_PROGRAM))
            return out;
        GrTexStage stages[8];
        // Passed in as the capacity of the array and read back as the number of stages used.
        uint32_t counts[1] = {8};
        bool last = false;
        uint32_t flags = 0;
        if (!IGrShaderGetPass(info.shaderId, 0, counts, stages, &flags, &last))
            return out;
        // The last stage holds the pixel program. For the tint composite, three stages come back:
        // two textures, then the program at index 2.
        out.stages = counts[0] - 1;
        const char* const* names = nullptr;
        IGrProgramGetInfoPixel(stages[counts[0] - 1].pixelProgram, &out.pixelBytes, &out.pixelCode,
                               &out.pixelNames, &names);
        return out;
    }
    HGrModel SceneModel() { return Placed({Triangle({20, 0, 0})}, {Material(0, 1)}); }
    // The overlay pass draws only the last sort group.
    HGrModel OverlayModel() { return Placed({Triangle({20, 0, 0})}, {Material(0, 16, true)}); }
    // One model in the scene list and one in the overlay list.
    void Lists() {
        // Emptied first because loops call this once per device, and each list must hold one model
        // for the draw counts to fit.
        m_scene.Clear();
        m_scene.Add(SceneModel());
        m_overlay.Clear();
        m_overlay.Add(OverlayModel());
    }

    uint32_t m_id = 0;
    uint32_t m_target = DDI_INVALID_ID;
    std::vector<PpDraw> m_draws;
    CArray<HGrModel> m_scene{4};
    CArray<HGrModel> m_overlay{4};
};

} // namespace

TEST_F(PostProcTest, CapabilityTestNeedsTheCapsAndVideoMemory) {
    struct Case {
        uint32_t caps, vram;
        bool on;
    };
    // Bits outside the mask are ignored, so 0x184000 passes. 0x84200 fails because bit 0x200 is
    // set, 0x80000 because bit 0x4000 is clear.
    const Case cases[] = {
        {0x84000, 0x2000000, true},  {0x184000, 0x4000000, true}, {0x84200, 0x2000000, false},
        {0x80000, 0x2000000, false}, {0x84000, 0x1FFFFFF, false}, {0, 0, false},
    };
    for (const Case& c : cases) {
        Device(c.caps, c.vram);
        PostProcInitCaps();
        // Initialised means that the test has run, not that it passed: this holds for the rejected
        // devices too.
        EXPECT_TRUE(PostProcIsInitialized());
        EXPECT_EQ(PostProcGetInfo().caps != 0, c.on) << std::hex << c.caps << " " << c.vram;
        EXPECT_EQ(PostProcGetRenderTarget(3) != nullptr, c.on);
        PostProcRelease();
        EXPECT_FALSE(PostProcIsInitialized());
        Close(m_devices.back());
    }
}

TEST_F(PostProcTest, TargetsFollowTheScreenSize) {
    Device(PP_TEST_CAPS, PP_TEST_VRAM, 1024, 768);
    PostProcInitCaps();
    const PostProcInfo info = PostProcGetInfo();
    // 14 is 2 + 4 + 8, bits 1 to 3, matching the targets found below; 0 and 4 have no texture.
    EXPECT_EQ(info.wanted, 14u);
    EXPECT_EQ(info.width, 1024u);
    ASSERT_TRUE(PostProcGetRenderTarget(1) && PostProcGetRenderTarget(2) &&
                PostProcGetRenderTarget(3));
    EXPECT_FALSE(PostProcGetRenderTarget(0));
    EXPECT_FALSE(PostProcGetRenderTarget(4));
    EXPECT_EQ(Dims(PostProcGetRenderTarget(3)).x, 1024u);
    EXPECT_EQ(Dims(PostProcGetRenderTarget(3)).y, 768u);
    EXPECT_EQ(Dims(PostProcGetRenderTarget(1)).x, 256u);
    EXPECT_EQ(Dims(PostProcGetRenderTarget(1)).y, 192u);
    EXPECT_EQ(Dims(PostProcGetRenderTarget(2)).y, 192u);
}

TEST_F(PostProcTest, BloomFrameRunsThePassesInOrderWithTheirConstants) {
    Device(PP_TEST_CAPS, PP_TEST_VRAM, 1024, 768);
    PostProcInitCaps();
    PostProcSetBaseLevel(0.5f, 0);
    PostProcUpdate(0);
    ASSERT_EQ(PostProcGetValues().active, 1u);
    CArray<HGrModel> scene{4};
    scene.Add(SceneModel());
    const uint32_t t1 = TexId(PostProcGetRenderTarget(1)), t2 = TexId(PostProcGetRenderTarget(2)),
                   t3 = TexId(PostProcGetRenderTarget(3));

    // Downsample and copy read ScreenDimsInv, the blurs BlurParams, the composite BloomAmount.
    struct Expect {
        uint32_t target;
        PostProcConst constant;
        std::vector<float> value;
    };
    // The level after the module's scaling: 0.49 + 0.008 = 0.498. The comparison below is exact,
    // so this must round just as the module's own arithmetic does.
    const float L = 0.5f * 0.98f + 0.008f;
    // The scene goes to target 3 and is reduced into target 1. The four blur draws then alternate
    // between targets 2 and 1, and their even number leaves the result in target 1 for the
    // composite. BlurParams carries the inverse of the quarter size, 256 x 192, and a strength of
    // 1.
    const Expect expect[] = {
        {t3, POSTPROC_CONST_SCREEN_DIMS_INV, {}}, // the scene, no pass constant yet
        {t1, POSTPROC_CONST_SCREEN_DIMS_INV, {1.0f / 1024, 1.0f / 768, 0, 0}},
        {t2, POSTPROC_CONST_BLUR_PARAMS, {1.0f / 256, 1.0f / 192, 0, 1}},
        {t1, POSTPROC_CONST_BLUR_PARAMS, {1.0f / 256, 1.0f / 192, 0, 1}},
        {t2, POSTPROC_CONST_BLUR_PARAMS, {1.0f / 256, 1.0f / 192, 0, 1}},
        {t1, POSTPROC_CONST_BLUR_PARAMS, {1.0f / 256, 1.0f / 192, 0, 1}},
        {DDI_INVALID_ID, POSTPROC_CONST_BLOOM_AMOUNT, {L, L, L, L}},
    };
    // Replays the whole frame once per expected draw, since each needs its own watched constant.
    // No update runs in between, so every replay has the same values and draw i is the same pass
    // each time.
    for (size_t i = 0; i < std::size(expect); ++i) {
        Watch(expect[i].constant);
        PostProcApply(scene, nullptr, true, 0xFF000000);
        ASSERT_EQ(m_draws.size(), std::size(expect));
        EXPECT_EQ(m_draws[i].target, expect[i].target) << "draw " << i;
        if (!expect[i].value.empty()) {
            EXPECT_EQ(m_draws[i].constant, expect[i].value) << "draw " << i;
        }
    }
    EXPECT_EQ(PostProcSlotPass(0), POSTPROC_PASS_BLOOM);
    EXPECT_EQ(PostProcSlotPass(2), POSTPROC_PASS_BLUR_A);
    EXPECT_EQ(PostProcSlotPass(3), POSTPROC_PASS_BLUR_B);
    EXPECT_EQ(PostProcSlotPass(8), POSTPROC_PASS_DOWNSAMPLE);
    // The frame ends with the back buffer bound again, though most of its draws went to textures.
    EXPECT_EQ(PostProcGetInfo().active, 0u);

    // Add-smooth picks the screen-blend composite; a tint the tint composite.
    PostProcSetBaseLevel(0.5f, 1);
    PostProcUpdate(0);
    PostProcApply(scene, nullptr, true, 0);
    EXPECT_EQ(PostProcSlotPass(0), POSTPROC_PASS_BLOOM_SMOOTH);
    PostProcSetBaseLevel(0.5f, 0);
    PostProcSetEnvColor(0.5f, 0x00FF8000, 1.0f);
    PostProcUpdate(0);
    Watch(POSTPROC_CONST_TINT_COLOR_COMP);
    PostProcApply(scene, nullptr, true, 0);
    EXPECT_EQ(PostProcSlotPass(0), POSTPROC_PASS_TINT);
    ASSERT_FALSE(m_draws.empty());
    // The colour bytes FF, 80, 00 give (1, 128 / 255, 0), and their complement is (0, 0.498, 1).
    EXPECT_EQ(m_draws.back().constant, (std::vector<float>{0, 1 - 0.501960814f, 1, 0.5f}));
    PostProcResetEffects();
}

TEST_F(PostProcTest, WithoutPostProcessingTheLevelIsAGreyQuad) {
    struct Case {
        int32_t addSmooth;
        uint32_t grey;
    };
    for (const Case& c : {Case{0, 159}, Case{1, 143}}) {
        Device(0, 0);
        PostProcInitCaps();
        PostProcSetBaseLevel(0.5f, c.addSmooth);
        PostProcUpdate(0);
        Lists();
        Watch(POSTPROC_CONST_BLOOM_AMOUNT);
        PostProcApply(m_scene, &m_overlay, false, 0);
        HGrModel quad = PostProcGetBrightnessQuad();
        ASSERT_TRUE(quad);
        // The multiplication repeats the grey in all four bytes, alpha included: 159 is 0x9F and
        // gives 0x9F9F9F9F.
        EXPECT_EQ(Obj(quad)->m_submodel[0].color, c.grey * 0x01010101u);
        // One batch into the back buffer: the overlay is not drawn on this path.
        EXPECT_EQ(m_draws.size(), 1u);
        EXPECT_EQ(m_layer.OfType(DDI_CMD_RENDER_TARGET).size(), 0u);
        PostProcRelease();
        Close(m_devices.back());
    }
}

TEST_F(PostProcTest, OverlayAloneCopiesTheSceneAndDrawsOnTop) {
    Device(PP_TEST_CAPS, PP_TEST_VRAM);
    PostProcInitCaps();
    Lists();
    Watch(POSTPROC_CONST_SCREEN_DIMS_INV);
    PostProcApply(m_scene, &m_overlay, true, 0);
    const uint32_t t3 = TexId(PostProcGetRenderTarget(3));
    // The scene into target 3, its copy to the back buffer, then the overlay. With no level or
    // effect set there is no downsample or blur.
    ASSERT_EQ(m_draws.size(), 3u);
    EXPECT_EQ(m_draws[0].target, t3);
    EXPECT_EQ(m_draws[1].target, DDI_INVALID_ID);
    EXPECT_EQ(m_draws[1].constant, (std::vector<float>{1.0f / 1024, 1.0f / 768, 0, 0}));
    EXPECT_EQ(m_draws[2].target, DDI_INVALID_ID);
    EXPECT_EQ(PostProcSlotPass(6), POSTPROC_PASS_COPY);
}

TEST_F(PostProcTest, ZeroSizeWindowFailsWithoutMarkingFailure) {
    Device(PP_TEST_CAPS, PP_TEST_VRAM, 0, 0);
    PostProcInitCaps();
    EXPECT_FALSE(PostProcGetRenderTarget(3));
    // A zero size isn't recorded as a failure, which is what lets a later frame try again.
    EXPECT_EQ(PostProcGetInfo().failed, 0);
    Lists();
    PostProcApply(m_scene, &m_overlay, true, 0);
    EXPECT_FALSE(PostProcGetRenderTarget(3));
    Metric(GR_METRIC_WIDTH, 640);
    Metric(GR_METRIC_HEIGHT, 480);
    // Applying a frame creates the missing targets at the new size without another init; 640 / 4
    // gives the 160 checked below.
    PostProcApply(m_scene, &m_overlay, true, 0);
    ASSERT_TRUE(PostProcGetRenderTarget(3));
    EXPECT_EQ(Dims(PostProcGetRenderTarget(1)).x, 160u);
}

TEST_F(PostProcTest, FailingTargetsTurnThePassesOffUntilTheNextInit) {
    Device(PP_TEST_CAPS, PP_TEST_VRAM);
    // Set before the init, because that is where the targets are first made.
    m_layer.answers[DDI_CMD_RENDER_TARGET] = DDI_ERR_UNSUPPORTED;
    PostProcInitCaps();
    EXPECT_EQ(PostProcGetInfo().failed, 1);
    EXPECT_FALSE(PostProcGetRenderTarget(3));
    Lists();
    Watch(POSTPROC_CONST_SCREEN_DIMS_INV);
    PostProcApply(m_scene, &m_overlay, true, 0);
    // Drawn directly: one batch, no target.
    EXPECT_EQ(m_draws.size(), 1u);
    m_layer.answers.clear();
    // The failure outlasts the frame; a release followed by an init starts afresh and makes the
    // targets now that the device accepts them.
    PostProcRelease();
    PostProcInitCaps();
    EXPECT_EQ(PostProcGetInfo().failed, 0);
    EXPECT_TRUE(PostProcGetRenderTarget(3));
}

TEST_F(PostProcTest, MotionBlurDrawsOverTheBackBufferThenKeepsTheFrame) {
    Device(PP_TEST_CAPS, PP_TEST_VRAM);
    PostProcInitCaps();
    PostProcFadeIn(0.01f);
    PostProcSetPair(0.5f, 1.2f);
    // Ten time units against a fade of 0.01 leave the springs practically at their targets.
    PostProcUpdate(10);
    ASSERT_EQ(PostProcGetValues().active, 4u);
    CArray<HGrModel> scene{4};
    scene.Add(SceneModel());
    Watch(POSTPROC_CONST_MOTION_BLUR);
    // Leaves just this frame's commands, so the copy count below excludes anything done during
    // init.
    m_layer.calls.clear();
    PostProcApply(scene, nullptr, true, 0);
    // k is 0.1, so the expected constant is (0.1, 0.8, 0, 0.5). The vertex program maps a
    // coordinate u to 0.8 u + 0.1, which stretches the middle 80 percent of the kept frame over
    // the screen.
    const float k = (1.2f - 1) * 0.5f;
    ASSERT_EQ(m_draws.size(), 2u);
    EXPECT_EQ(m_draws[0].target, DDI_INVALID_ID);
    EXPECT_EQ(m_draws[1].target, DDI_INVALID_ID);
    // The springs settle to within a few ulps of their targets.
    const float want[4] = {k, 1 - 2 * k, 0, 0.5f};
    ASSERT_EQ(m_draws[1].constant.size(), 4u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_NEAR(m_draws[1].constant[i], want[i], 1e-5f) << i;
    // The single copy stores the back buffer in target 3, where the next frame's motion pass finds
    // it.
    const std::vector<grtest::Record> copies = m_layer.OfType(DDI_CMD_COPY_TO_TEXTURE);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].As<DdiCmdCopyToTexture>().textureId, TexId(PostProcGetRenderTarget(3)));
    EXPECT_EQ(PostProcSlotPass(10), POSTPROC_PASS_MOTION);
    PostProcResetEffects();
}

TEST_F(PostProcTest, ProgramDevicesDrawEveryPassWithItsPrograms) {
    Device(PP_TEST_CAPS_PROGRAMS, PP_TEST_VRAM, 1024, 768);
    PostProcInitCaps();
    for (unsigned p = 0; p < POSTPROC_PASSES; ++p)
        EXPECT_TRUE(PostProcPassUsesPrograms(PostProcPass(p))) << p;
    // One validation per pass, all made during init, before any frame is drawn.
    EXPECT_EQ(m_layer.OfType(DDI_CMD_VALIDATE_MATERIAL).size(), size_t(POSTPROC_PASSES));
    PostProcSetBaseLevel(0.5f, 0);
    PostProcSetEnvColor(0.5f, 0x00FF8000, 0.5f);
    PostProcUpdate(0);
    CArray<HGrModel> scene{4};
    scene.Add(SceneModel());
    Watch(POSTPROC_CONST_TINT_COLOR);
    PostProcApply(scene, nullptr, true, 0);
    // The tint composite reads the scene and the blurred image; the downsample and the blurs
    // read one target four times.
    struct Expect {
        unsigned slot;
        PostProcPass pass;
        uint32_t stages;
    };
    for (const Expect& e :
         {Expect{0, POSTPROC_PASS_TINT, 2}, Expect{2, POSTPROC_PASS_BLUR_A, 4},
          Expect{3, POSTPROC_PASS_BLUR_B, 4}, Expect{8, POSTPROC_PASS_DOWNSAMPLE, 4}}) {
        SCOPED_TRACE(e.slot);
        EXPECT_EQ(PostProcSlotPass(e.slot), e.pass);
        const SlotMaterial m = SlotInfo(e.slot);
        EXPECT_EQ(m.shaderFlags & (GR_SHADER_PROGRAM | GR_SHADER_VERTEX_PROGRAMS),
                  uint32_t(GR_SHADER_PROGRAM | GR_SHADER_VERTEX_PROGRAMS));
        EXPECT_EQ(m.stages, e.stages);
        // The two blurs share one pixel program, so its bytes can't tell them apart; the slot's
        // pass checked above does.
        const PostProcProgram px = PostProcPixelProgram(e.pass);
        // Sizes must agree before the memcmp, or it could read past the shorter program.
        ASSERT_EQ(m.pixelBytes, px.bytes);
        EXPECT_EQ(std::memcmp(m.pixelCode, px.tokens, px.bytes), 0);
        EXPECT_EQ(m.pixelNames, px.nameCount);
    }
    // The composite's constants as the frame left them: T = (1, 0.502, 0, 0.5).
    ASSERT_FALSE(m_draws.empty());
    EXPECT_EQ(m_draws.back().constant, (std::vector<float>{1, 0.501960814f, 0, 0.5f}));
    PostProcResetEffects();
}

TEST_F(PostProcTest, RefusedOrMissingProgramsKeepTheTextureLayers) {
    struct Case {
        uint32_t caps;
        bool refuse;
        size_t validations, logLines;
    };
    // Without shader support no program is even offered for validation. When the device refuses
    // them, all ten are tried but a single line is logged.
    for (const Case& c :
         {Case{PP_TEST_CAPS, false, 0, 0}, Case{PP_TEST_CAPS_PROGRAMS, true, POSTPROC_PASSES, 1}}) {
        SCOPED_TRACE(c.caps);
        Device(c.caps, PP_TEST_VRAM);
        if (c.refuse)
            m_layer.answers[DDI_CMD_VALIDATE_MATERIAL] = DDI_ERR_UNSUPPORTED;
        grtest::s_log.clear();
        // Captures log lines during init alone, so later messages can't disturb the count.
        LogAddHandler(grtest::Capture);
        PostProcInitCaps();
        LogRemoveHandler(grtest::Capture);
        EXPECT_EQ(m_layer.OfType(DDI_CMD_VALIDATE_MATERIAL).size(), c.validations);
        EXPECT_EQ(grtest::s_log.size(), c.logLines);
        for (unsigned p = 0; p < POSTPROC_PASSES; ++p)
            EXPECT_FALSE(PostProcPassUsesPrograms(PostProcPass(p))) << p;
        Lists();
        PostProcApply(m_scene, &m_overlay, true, 0);
        EXPECT_EQ(PostProcSlotPass(6), POSTPROC_PASS_COPY);
        EXPECT_EQ(SlotInfo(6).shaderFlags & GR_SHADER_PROGRAM, 0u);
        // Otherwise the refusal would carry over to whatever device comes next.
        m_layer.answers.clear();
        PostProcRelease();
        Close(m_devices.back());
    }
}

TEST_F(PostProcTest, DistortionCompositeDrawsTheGridWithTheWaveConstants) {
    // A scripted wave of amplitude 0.04 and frequency 2 under the full master, with a level so
    // that the composites run; rate 0 keeps the phase at 0.
    Device(PP_TEST_CAPS_PROGRAMS, PP_TEST_VRAM, 800, 600);
    PostProcInitCaps();
    PostProcSetBaseLevel(0.25f, 0);
    PostProcFadeIn(0.01f);
    PostProcSetRange(0.04f, 2, 0);
    PostProcUpdate(10);
    ASSERT_NEAR(PostProcGetValues().master, 1, 1e-5f);
    CArray<HGrModel> scene{4};
    scene.Add(SceneModel());
    Watch(POSTPROC_CONST_DISTORT_AFT);
    PostProcApply(scene, nullptr, true, 0);
    // The distortion composite has its own slot, 1, because it needs a grid where the other
    // composites use slot 0.
    EXPECT_EQ(PostProcSlotPass(1), POSTPROC_PASS_DISTORT);
    ASSERT_TRUE(PostProcSlotModel(1));
    // 40 x 40 vertices, 39 x 39 x 2 triangles.
    EXPECT_EQ(IGrGeosetGetVertexCount(Obj(PostProcSlotModel(1))->m_submodel[0].geoset), 1600u);
    ASSERT_FALSE(m_draws.empty());
    const std::vector<float>& aft = m_draws.back().constant;
    ASSERT_EQ(aft.size(), 4u);
    // (amplitude x master, frequency x pi, phase, 0) of the frame's values; the spring is
    // still on its way to 0.04.
    const PostProcValues& v = PostProcGetValues();
    EXPECT_EQ(aft[0], v.amplitude * v.master);
    EXPECT_NEAR(aft[0], 0.04f, 5e-4f);
    // Frequency 2 gives F = 2 pi, so sin(F s) goes through half a cycle between the centre and s =
    // 0.5, the middle of a screen edge.
    EXPECT_EQ(aft[1], v.frequency * 3.1415927f);
    EXPECT_NEAR(aft[1], 2 * 3.1415927f, 1e-3f);
    EXPECT_EQ(aft[2], 0);
    EXPECT_EQ(aft[3], 0);
    EXPECT_EQ(SlotInfo(1).stages, 2u);
    PostProcResetEffects();
}
