/*
 * Tests the spring dampers on their own first, then the effect state built on them. The state
 * tests follow the order callers use: set values, request a fade, update, then read. That state is
 * shared by the whole process, so the fixture resets it around each test. Several tests keep the
 * reference from PostProcGetValues across updates and rely on it showing the newest values.
 */
#include "model/postproc/postprocstate.h"

#include "spatial/spring.h"

#include <gtest/gtest.h>

class PostProcStateTest : public ::testing::Test {
  protected:
    void SetUp() override { PostProcResetEffects(); }
    void TearDown() override { PostProcResetEffects(); }
    // Long enough for every spring of smooth time 0.1 s to settle.
    static void Settle() {
        // 400 steps of 0.01 s make 4 s, which is also eight smooth times of the 0.5 s springs
        // behind the scripted values.
        for (int i = 0; i < 400; ++i)
            PostProcUpdate(0.01f);
    }
};

TEST(SpringDamperTest, SettlesWithoutOvershootAndJumpsWithoutSmoothTime) {
    SpringDamper1 s;
    s.smoothTime = 0.5f;
    s.target[0] = 10;
    float last = 0;
    // Five seconds is ten smooth times, enough to come within 0.001 of the target. Comparing with
    // the previous value on each step proves the approach never turns back.
    for (int i = 0; i < 300; ++i) {
        s.Update(1.0f / 60);
        EXPECT_GE(s.value[0], last);
        EXPECT_LE(s.value[0], 10.0f + 1e-4f);
        last = s.value[0];
    }
    EXPECT_NEAR(s.value[0], 10.0f, 1e-3f);
    // The smooth time is left at its default here, and a single update must land exactly on the
    // targets.
    SpringDamper2 j;
    j.target[0] = 3;
    j.target[1] = -2;
    j.Update(0.01f);
    EXPECT_EQ(j.value[0], 3.0f);
    EXPECT_EQ(j.value[1], -2.0f);
}

TEST(SpringDamperTest, KnownSteps) {
    // Smooth time 1, one second: omega 2, x 2, decay 1 / 6.3333335.
    SpringDamper1 s;
    s.smoothTime = 1.0f;
    s.value[0] = 10;
    // The decay's divisor is 1 + 2 + 2 + 1.3333. The value becomes (10 + 20) / 6.3333 = 4.7368 and
    // the velocity -40 / 6.3333 = -6.3158.
    s.Update(1.0f);
    EXPECT_FLOAT_EQ(s.value[0], 4.7368422f);
    EXPECT_FLOAT_EQ(s.velocity[0], -6.3157892f);
    // No time passed: nothing moves.
    const float value = s.value[0], velocity = s.velocity[0];
    s.Update(0);
    EXPECT_EQ(s.value[0], value);
    EXPECT_EQ(s.velocity[0], velocity);
    // Components move apart but share the decay: a component at rest on its target stays.
    SpringDamper3 t;
    t.smoothTime = 1.0f;
    t.value[0] = 10;
    t.value[1] = 5;
    t.target[1] = 5;
    t.value[2] = -10;
    t.Update(1.0f);
    EXPECT_FLOAT_EQ(t.value[0], 4.7368422f);
    EXPECT_EQ(t.value[1], 5.0f);
    EXPECT_EQ(t.velocity[1], 0.0f);
    EXPECT_FLOAT_EQ(t.value[2], -4.7368422f);
}

TEST_F(PostProcStateTest, LevelIsBasePlusScriptedTimesMaster) {
    PostProcSetBaseLevel(0.2f, 0);
    PostProcSetLevel(1.0f);
    PostProcFadeIn(20.0f); // slow: the level spring settles long before the master does
    // Stops at the first step that reaches 0.5, so the master may be slightly over it; the
    // expected level is therefore computed from the actual master.
    while (PostProcGetValues().master < 0.5f)
        PostProcUpdate(0.01f);
    const PostProcValues& v = PostProcGetValues();
    EXPECT_NEAR(v.level, 0.2f + 0.8f * v.master, 1e-4f);
    EXPECT_NEAR(v.master, 0.5f, 0.01f); // so about 0.6
    EXPECT_TRUE(v.active & POSTPROC_LEVEL);
}

TEST_F(PostProcStateTest, FadeOutAtOnceRestoresBaseAndRestartsFromBase) {
    PostProcSetBaseLevel(0.3f, 1);
    PostProcSetPair(0.5f, 2.0f);
    PostProcSetLevel(0.9f);
    PostProcFadeIn(0.1f);
    Settle();
    // Zero seconds drops the master at once, and the following update restores the base values and
    // clears the scripted bits.
    PostProcFadeOut(0);
    PostProcUpdate(0.01f);
    const PostProcValues& v = PostProcGetValues();
    EXPECT_EQ(v.scripted, 0u);
    EXPECT_EQ(v.level, 0.3f);
    EXPECT_EQ(v.motionAmount, 0.0f);
    EXPECT_EQ(v.motionScale, 1.0f);
    EXPECT_EQ(PostProcGetAddSmooth(), 1);
    // The spring starts again from the base level, not from where it stopped.
    PostProcSetLevel(0.9f);
    // The master jumps to 1, so the level read is the spring's own value. One 0.01 s step from 0.3
    // towards 0.9 gives about 0.3005; a spring left at its old place would give about 0.9.
    PostProcFadeIn(0);
    PostProcUpdate(0.01f);
    EXPECT_GT(PostProcGetValues().level, 0.3f);
    EXPECT_LT(PostProcGetValues().level, 0.4f);
}

TEST_F(PostProcStateTest, TintActivityAndColourBytes) {
    struct Case {
        float amount, saturation;
        // The cases lie on either side of the two thresholds: a saturation of 0.98 and an amount
        // of 1 / 512, about 0.002.
        bool active;
    } cases[] = {{0, 1.0f, false}, {0, 0.97f, true}, {0.01f, 1.0f, true}, {0.001f, 0.99f, false}};
    for (const Case& c : cases) {
        // Without the reset the tint would still count as scripted, and the new case would glide
        // from the previous one's values.
        PostProcResetEffects();
        PostProcSetTint(c.amount, 0x00FF8000, c.saturation);
        PostProcFadeIn(0); // the first tint starts at its targets
        PostProcUpdate(0.01f);
        EXPECT_EQ((PostProcGetValues().active & POSTPROC_TINT) != 0, c.active)
            << c.amount << " " << c.saturation;
    }
    // Reads the colour left by the last case; its middle byte 0x80 gives 128 / 255 = 0.50196.
    const PostProcValues& v = PostProcGetValues();
    EXPECT_FLOAT_EQ(v.color[0], 1.0f);
    EXPECT_NEAR(v.color[1], 0.50196f, 1e-5f);
    EXPECT_EQ(v.color[2], 0.0f);

    PostProcResetEffects();
    // No fade is requested here, so the update takes the environment's values unblended.
    PostProcSetEnvColor(0.25f, 0x000000FF, 0.5f);
    PostProcUpdate(0.01f);
    EXPECT_EQ(PostProcGetValues().tintAmount, 0.25f);
    EXPECT_FLOAT_EQ(PostProcGetValues().color[2], 1.0f);
}

TEST_F(PostProcStateTest, DistortionPhaseAdvancesByRate) {
    PostProcSetRange(2.0f, 3.0f, 4.0f);
    // Without this the master would stay at zero and the update would drop the scripted
    // distortion.
    PostProcFadeIn(0);
    PostProcUpdate(0.5f);
    PostProcUpdate(0.25f);
    const PostProcValues& v = PostProcGetValues();
    // 4 * 0.5 + 4 * 0.25 = 3.
    EXPECT_FLOAT_EQ(v.phase, 3.0f); // the rate starts at its target
    EXPECT_EQ(v.frequency, 3.0f);
}
