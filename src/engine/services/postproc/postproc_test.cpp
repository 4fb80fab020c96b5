/*
 * Drives post-processing against a recording device layer and checks what reaches it. The
 * fixture's Device creates a device with chosen metrics, PostProcInitCaps then decides from them
 * whether the passes run and builds their targets, and PostProcApply draws a frame. Watch hooks
 * the layer and notes, for each draw batch, the bound target and one shader constant, which the
 * tests compare with the expected pass sequence. Effect settings reach a frame through
 * PostProcUpdate, so a test that sets them calls it before PostProcApply. The post-processing
 * state belongs to no handle, so tests release it and reset their effects.
 */
#include "engine/services/postproc/postproc.h"

#include "engine/gr/model_test_util.h"
#include "engine/gr/texture_local.h"
#include "engine/services/postproc/postprocstate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Bits 0x80000 and 0x4000. The capability test shows that 0x80000 alone is not enough and that bit
// 0x200 on top turns the passes off.
constexpr uint32_t PP_TEST_CAPS = 0x84000;
// The smallest amount that passes: the capability test fails with 0x1FFFFFF, one less.
constexpr uint32_t PP_TEST_VRAM = 0x2000000;

// What one draw batch saw: the target bound and the constants of interest.
struct PpDraw {
    // DDI_INVALID_ID stands for the back buffer.
    uint32_t target;
    std::vector<float> constant; // the four floats of the watched constant, when set
};

class PostProcTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        // Drops whatever an earlier test left, so that each test starts uninitialized.
        PostProcRelease();
    }
    void TearDown() override {
        // The hook captures this fixture, so it goes first and records nothing of the teardown.
        m_layer.onRecord = nullptr;
        PostProcRelease();
        GrMaterialSetTextureInfoProc(nullptr);
        grtest::ModelTest::TearDown();
    }
    // Must run before PostProcInitCaps, which judges the metrics set here. A test that loops over
    // devices closes the last one before it calls this again.
    void Device(uint32_t caps, uint32_t vram, uint32_t width = 1024, uint32_t height = 768) {
        Create();
        m_id = IGrDeviceGetDefaultId();
        IGrDeviceSetMode(m_id, GR_MODE_WINDOWED, false);
        Metric(GR_METRIC_CAPS, caps);
        Metric(GR_METRIC_VIDEO_MEMORY, vram);
        Metric(GR_METRIC_WIDTH, width);
        Metric(GR_METRIC_HEIGHT, height);
        Metric(GR_METRIC_SHADER_LEVEL, 3);
        // Forgets the commands of device creation, so that later counts by type hold just what the
        // test causes.
        m_layer.calls.clear();
    }
    void Metric(uint32_t metric, uint32_t value) {
        IGrDeviceSetMetric(m_id, GR_MODE_WINDOWED, metric, value, false);
    }
    static Coord2u Dims(HGrTexture t) {
        return static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(t)->m_data)->m_dims;
    }
    // A missing texture gives the same id as the back buffer, so tests that compare targets first
    // make sure the texture exists or that the draw count fits.
    static uint32_t TexId(HGrTexture t) {
        return t ? IGrTextureFromHandle(t)->m_data->m_id : DDI_INVALID_ID;
    }
    // Follows the bound target and records every draw batch with the watched constant.
    void Watch(PostProcConst which) {
        m_draws.clear();
        // Until a target command arrives, draws count as going to the back buffer. The last target
        // seen stays in force across batches.
        m_target = DDI_INVALID_ID;
        const uint32_t id = PostProcGetConstId(which);
        // The id is captured by value. The hook stays until the next Watch or TearDown, and draws
        // pile up over several PostProcApply calls unless Watch is called again.
        m_layer.onRecord = [this, id](uint32_t deviceId, const DdiCmdHead* r) {
            if (r->type == DDI_CMD_RENDER_TARGET)
                m_target = reinterpret_cast<const DdiCmdRenderTarget*>(r)->textureId;
            if (r->type != DDI_CMD_DRAW_BATCH)
                return;
            unsigned count = 0;
            const float* values = nullptr;
            // Read while the batch is being recorded, because later passes may change the
            // constants.
            IGrDeviceGetShaderConstants(deviceId, &count, &values);
            PpDraw d{m_target, {}};
            // Constants are groups of four floats, so id 3 covers floats 12 to 15. An id beyond
            // the count leaves the vector empty.
            if (id < count)
                d.constant.assign(values + 4 * id, values + 4 * id + 4);
            m_draws.push_back(d);
        };
    }
    HGrModel SceneModel() { return Placed({Triangle({20, 0, 0})}, {Material(0, 1)}); }
    // The overlay pass draws only the last sort group.
    HGrModel OverlayModel() { return Placed({Triangle({20, 0, 0})}, {Material(0, 16, true)}); }
    // One model in the scene list and one in the overlay list.
    void Lists() {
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
    // The second case shows that an extra bit (0x100000) and more memory do no harm. The third
    // adds 0x200, the fourth lacks 0x4000, and the fifth is one short on memory.
    const Case cases[] = {
        {0x84000, 0x2000000, true},  {0x184000, 0x4000000, true}, {0x84200, 0x2000000, false},
        {0x80000, 0x2000000, false}, {0x84000, 0x1FFFFFF, false}, {0, 0, false},
    };
    for (const Case& c : cases) {
        Device(c.caps, c.vram);
        PostProcInitCaps();
        // Initialized holds even for a device that fails the test; caps and the targets tell
        // whether the passes can run.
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
    // 14 is 2 + 4 + 8: bits 1, 2 and 3, the same indices that have a target below.
    EXPECT_EQ(info.wanted, 14u);
    EXPECT_EQ(info.width, 1024u);
    ASSERT_TRUE(PostProcGetRenderTarget(1) && PostProcGetRenderTarget(2) &&
                PostProcGetRenderTarget(3));
    EXPECT_FALSE(PostProcGetRenderTarget(0));
    EXPECT_FALSE(PostProcGetRenderTarget(4));
    EXPECT_EQ(Dims(PostProcGetRenderTarget(3)).x, 1024u);
    EXPECT_EQ(Dims(PostProcGetRenderTarget(3)).y, 768u);
    // Targets 1 and 2 are a quarter of the screen each way: 1024 / 4 = 256 and 768 / 4 = 192.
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
    // 0.5 x 0.98 + 0.008 = 0.498. The vectors are compared exactly, so this expression has to
    // round as the tested code does.
    const float L = 0.5f * 0.98f + 0.008f;
    // One entry per draw, in order. The downsample steps by a texel of the full-size target,
    // 1/1024 by 1/768, and the blurs by a texel of the quarter-size ones, 1/256 by 1/192. The four
    // blurs alternate between targets 2 and 1 and end in target 1, before the composite goes to
    // the back buffer.
    const Expect expect[] = {
        {t3, POSTPROC_CONST_SCREEN_DIMS_INV, {}}, // the scene, no pass constant yet
        {t1, POSTPROC_CONST_SCREEN_DIMS_INV, {1.0f / 1024, 1.0f / 768, 0, 0}},
        {t2, POSTPROC_CONST_BLUR_PARAMS, {1.0f / 256, 1.0f / 192, 0, 1}},
        {t1, POSTPROC_CONST_BLUR_PARAMS, {1.0f / 256, 1.0f / 192, 0, 1}},
        {t2, POSTPROC_CONST_BLUR_PARAMS, {1.0f / 256, 1.0f / 192, 0, 1}},
        {t1, POSTPROC_CONST_BLUR_PARAMS, {1.0f / 256, 1.0f / 192, 0, 1}},
        {DDI_INVALID_ID, POSTPROC_CONST_BLOOM_AMOUNT, {L, L, L, L}},
    };
    // Watch follows a single constant, so the same frame is drawn again for each entry and just
    // draw i is checked. Watch also clears the draws, which keeps the count at seven each round.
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
    // This is the info's active, which reads 0 after the frame; the active of PostProcGetValues
    // was 1 after the update.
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
    // The complement of the tint 0x00FF8000: 1 - 255/255 = 0, 1 - 128/255 = 0.498 and 1 - 0/255 =
    // 1. The composite is the last draw, hence back().
    EXPECT_EQ(m_draws.back().constant, (std::vector<float>{0, 1 - 0.501960814f, 1, 0.5f}));
    // Keeps the level and tint from reaching the next test.
    PostProcResetEffects();
}

TEST_F(PostProcTest, WithoutPostProcessingTheLevelIsAGreyQuad) {
    struct Case {
        int32_t addSmooth;
        uint32_t grey;
    };
    for (const Case& c : {Case{0, 159}, Case{1, 143}}) {
        // No caps and no memory, so PostProcInitCaps leaves the passes off.
        Device(0, 0);
        PostProcInitCaps();
        PostProcSetBaseLevel(0.5f, c.addSmooth);
        PostProcUpdate(0);
        Lists();
        Watch(POSTPROC_CONST_BLOOM_AMOUNT);
        PostProcApply(m_scene, &m_overlay, false, 0);
        HGrModel quad = PostProcGetBrightnessQuad();
        ASSERT_TRUE(quad);
        // The multiplication repeats the grey in all four bytes: 159 is 0x9F and gives 0x9F9F9F9F.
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
    // No level or tint is set here, so the overlay list is what makes the frame need a target.
    Lists();
    Watch(POSTPROC_CONST_SCREEN_DIMS_INV);
    PostProcApply(m_scene, &m_overlay, true, 0);
    const uint32_t t3 = TexId(PostProcGetRenderTarget(3));
    // The scene goes into target 3, the copy brings it to the back buffer, and the overlay is
    // drawn over that.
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
    // A zero size is not recorded as a failure, so a later PostProcApply may try again.
    EXPECT_EQ(PostProcGetInfo().failed, 0);
    Lists();
    PostProcApply(m_scene, &m_overlay, true, 0);
    EXPECT_FALSE(PostProcGetRenderTarget(3));
    Metric(GR_METRIC_WIDTH, 640);
    Metric(GR_METRIC_HEIGHT, 480);
    // No new init is needed: this call builds the targets for the new size, 640 / 4 = 160 wide.
    PostProcApply(m_scene, &m_overlay, true, 0);
    ASSERT_TRUE(PostProcGetRenderTarget(3));
    EXPECT_EQ(Dims(PostProcGetRenderTarget(1)).x, 160u);
}

TEST_F(PostProcTest, FailingTargetsTurnThePassesOffUntilTheNextInit) {
    Device(PP_TEST_CAPS, PP_TEST_VRAM);
    // The layer now refuses target commands, which PostProcInitCaps meets while it builds its
    // targets.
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
    // Clearing the answers is not enough by itself; the test releases and initializes again to get
    // the failure mark back to 0.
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
    // A long step, so that the springs reach their targets in one update.
    PostProcUpdate(10);
    ASSERT_EQ(PostProcGetValues().active, 4u);
    CArray<HGrModel> scene{4};
    scene.Add(SceneModel());
    Watch(POSTPROC_CONST_MOTION_BLUR);
    // Drops the commands of the init, so that the copies counted below belong to this frame.
    m_layer.calls.clear();
    PostProcApply(scene, nullptr, true, 0);
    // (1.2 - 1) x 0.5 = 0.1, so the wanted constant is {0.1, 0.8, 0, 0.5}.
    const float k = (1.2f - 1) * 0.5f;
    ASSERT_EQ(m_draws.size(), 2u);
    EXPECT_EQ(m_draws[0].target, DDI_INVALID_ID);
    EXPECT_EQ(m_draws[1].target, DDI_INVALID_ID);
    // The springs settle to within a few ulps of their targets.
    const float want[4] = {k, 1 - 2 * k, 0, 0.5f};
    // Stops before the loop indexes a vector that is empty when the constant was not set.
    ASSERT_EQ(m_draws[1].constant.size(), 4u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_NEAR(m_draws[1].constant[i], want[i], 1e-5f) << i;
    const std::vector<grtest::Record> copies = m_layer.OfType(DDI_CMD_COPY_TO_TEXTURE);
    // The finished back buffer is copied once, into target 3.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].As<DdiCmdCopyToTexture>().textureId, TexId(PostProcGetRenderTarget(3)));
    EXPECT_EQ(PostProcSlotPass(10), POSTPROC_PASS_MOTION);
    PostProcResetEffects();
}
