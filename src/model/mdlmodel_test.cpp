/*
 * Drives model instances from creation to close through the public handle calls, over a model file
 * built in memory. The fixture registers that file and a counting sound interface, and each Frame
 * advances the shared model clock before preparing one model. The tests then read the pose's world
 * slots, the recorded sounds, the captured log and the number of cached halves. The clock, the
 * sound interface and the retain switch outlive a single model, so they are put back for the next
 * test.
 */
#include "model/mdlmodel.h"

#include "gr/model_test_util.h"
#include "gr/xform.h"
#include "tests/model/log_capture.h"
#include "tests/model/mdl_writer.h"
#include "tests/model/mem_disk.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mdltest;

namespace {

struct CountingSound final : IModelSound {
    HModelSound PlayAt(const char16_t*, uint32_t, const Coord3f& at, float) override {
        where.push_back(at);
        // The position is pushed first, so the first handle is 0x11 and none is ever null.
        return reinterpret_cast<HModelSound>(uintptr_t(0x10 + where.size()));
    }
    bool SetPosition(HModelSound, const Coord3f&) override { return true; }
    void ScriptSignal(HModelSound, uint32_t, int32_t) override {}
    void Close(HModelSound) override { ++closed; }
    std::vector<Coord3f> where;
    int closed = 0;
};

// One bone turning a quarter about z over the sequence (1 s, looping), one sound event at
// 0.5 s from the start.
Buf AnimatedModel() {
    Buf s = SkeletonHeader(1, 1);
    s.Set32(64, 1);
    // Key times count 100000 to the second. The second key's z and w are the sine and cosine of 45
    // degrees, half the quarter turn, as quaternions store half angles.
    s.Zero(16).Add(BoneTracks({}, {{0, 0, 0, 0, 1}, {100000, 0, 0, 0.70710677f, 0.70710677f}}, {}));
    s.Add(SequenceRecord(0, 9, 0, 100000));
    s.U32(0).U32(50000).U32(0).F32(1).U16(0).U16(0).U16(0);
    return Container(2, {{MODEL_CHUNK_GEOMETRY, MinimalGeometry()},
                         {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"a.tex"})},
                         {MODEL_CHUNK_SKELETON, s},
                         {MODEL_CHUNK_SOUND_NAMES, NameList({u"hum.wav"})}});
}

class ModelInstanceTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        IGrTextureInstall();
        ModelClockReset();
        ModelSetSoundInterface(&m_sound);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        archtest::SetFile("/mem/m/spin.mdl", AnimatedModel().b);
    }
    // m_sound is a member of the fixture, so the model code must drop its pointer before the
    // fixture is destroyed.
    void TearDown() override {
        ModelResetSoundInterface();
        ModelShutdown();
        ModelClockReset();
        grtest::ModelTest::TearDown();
    }
    // The clock moves first because preparing brings the sequences up to it. Preparing appends to
    // the list, so last frame's entries are cleared.
    void Frame(HModel h, float seconds) {
        ModelAdvanceTime(seconds);
        m_list.Clear();
        ModelPrepareRender(h, seconds, &m_list, 0);
    }
    CArray<HGrModel> m_list{8};
    MemDiskScope m_disk;
    LogCapture m_log;
    CountingSound m_sound;
};

} // namespace

TEST_F(ModelInstanceTest, LoadedModelAnimatesPlaysItsSoundAndPoses) {
    HModel h = ModelCreateFromFile(u"/mem/m/spin.mdl", {10, 0, 0});
    ASSERT_TRUE(ModelIsLoaded(h));
    EXPECT_EQ(ModelGetCount(), 1u);
    Frame(h, 0.25f);
    EXPECT_TRUE(m_sound.where.empty());
    ASSERT_EQ(ModelGetPose(h).worldSlots.Count(), 1u);
    Frame(h, 0.5f); // crosses 0.5 s
    ASSERT_EQ(m_sound.where.size(), 1u);
    EXPECT_EQ(m_sound.where[0].x, 10.0f); // at the model's position
    // At 0.75 s the rotation blends identity and the quarter turn by 0.75; the slot carries
    // the model's translation.
    const GrMatrix& slot = ModelGetPose(h).worldSlots[0];
    EXPECT_EQ(slot.m[0][3], 10.0f);
    float rows[3][4];
    // The blend is linear in the quaternion: z = 0.75 * 0.7071 = 0.530 and w = 0.25 + 0.530 =
    // 0.780, a turn of about 68.4 degrees rather than the 67.5 of a constant-speed turn.
    QuatNlerpToMatrix({0, 0, 0, 1}, {0, 0, 0.70710677f, 0.70710677f}, 0.75f, rows);
    EXPECT_NEAR(slot.m[0][1], rows[0][1], 1e-6f);
    EXPECT_NEAR(slot.m[1][0], rows[1][0], 1e-6f);
    HandleClose(h);
    EXPECT_EQ(ModelGetCount(), 0u);
    EXPECT_EQ(m_sound.closed, 1);
    // The last model gone, the halves are flushed at once (no retain switch).
    EXPECT_EQ(ModelDataCount(), 0u);
}

TEST_F(ModelInstanceTest, MissingFileGivesAnEmptyModelThatIsSafeToUse) {
    HModel h = ModelCreateFromFile(u"/mem/m/none.mdl", {0, 0, 0});
    EXPECT_FALSE(ModelIsLoaded(h));
    ModelPlaySequence(h, 9, 0);
    Frame(h, 1.0f);
    EXPECT_EQ(ModelGetPose(h).worldSlots.Count(), 0u);
    // Playing a sequence and running a frame on the empty model must not log the failure again.
    EXPECT_EQ(LogCapture::Count(u"could not be opened"), 1);
    HandleClose(h);
}

TEST_F(ModelInstanceTest, RetainedHalvesWaitOnTheUnusedList) {
    ModelSetRetainData(1);
    HModel a = ModelCreateFromFile(u"/mem/m/spin.mdl", {0, 0, 0});
    HModel b = ModelCreateFromFile(u"/mem/m/spin.mdl", {0, 0, 0});
    EXPECT_EQ(ModelGet(a)->m_skel, ModelGet(b)->m_skel);
    HandleClose(a);
    HandleClose(b);
    // One geometry and one skeleton half, shared by both models; separate loads would leave four.
    EXPECT_EQ(ModelDataCount(), 2u);
    // The switch is global; left on, it would break the test that expects an immediate flush.
    ModelSetRetainData(0);
}

TEST_F(ModelInstanceTest, PlacementAndScaleCarryIntoThePose) {
    HModel h = ModelCreateFromFile(u"/mem/m/spin.mdl", {0, 0, 0});
    ModelSetPosition(h, {1, 2, 3}, {1, 0, 0}); // facing +x
    ModelSetScale(h, 2.0f);
    EXPECT_EQ(ModelGetScale(h), 2.0f);
    // With the bone's rotation at identity, the slot must equal the placement matrix alone.
    Frame(h, 0); // time 0: the bone is unturned
    const GrMatrix& slot = ModelGetPose(h).worldSlots[0];
    float rows[3][4];
    ModelMakeOrientationMatrix({1, 2, 3}, {1, 0, 0}, {0, 0, -1}, 2.0f, rows);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(slot.m[r][c], rows[r][c], 1e-5f) << r << "," << c;
    HandleClose(h);
}
