#include "agentview/avstreak.h"

#include "agentview/av_test_util.h"
#include "agentview/avapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace mdltest;

namespace {

constexpr float BAD_TIME = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t STREAK_POINTS = 0x5D820664;

// A slot whose alphas are a (previous edge) and b (new edge).
void FillSlot(AvStreakVertex* v, uint32_t a, uint32_t b) {
    const uint32_t alphas[STREAK_SLOT_VERTICES] = {a, a, b, a, b, b};
    for (unsigned k = 0; k < STREAK_SLOT_VERTICES; ++k)
        v[k] = {{float(k), 0, 0}, (alphas[k] << 24) | 0x123456, 0, 0};
}

TEST(AvStreakFade, StepsFollowTheClassRates) {
    const struct {
        float dt, rate;
        uint32_t step;
    } cases[] = {
        {0.1f, 320, 32},  // class 1 fades fully in 0.1 s
        {0.016f, 320, 5}, // 5.12 rounds down
        {0.0175f, 320, 6}, // 5.6 rounds up
        {1.5f, 200 / 1.5f, 200},
        {10, 320, 255},
        {1e30f, 1e30f, 255},
        {-1, 320, 0},
        {BAD_TIME, 320, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvStreakFadeStep(c.dt, c.rate), c.step) << c.dt << " " << c.rate;
}

TEST(AvStreakFade, SlotsFadeMirrorAndDie) {
    AvStreakVertex v[3 * STREAK_SLOT_VERTICES];
    FillSlot(v, 10, 40);
    FillSlot(v + STREAK_SLOT_VERTICES, 0, 20);
    FillSlot(v + 2 * STREAK_SLOT_VERTICES, 100, 200);
    CArray<uint32_t> dead;
    int32_t last = 1;
    EXPECT_TRUE(AvStreakFadeSlots(v, 3, 20, &dead, &last));
    const uint32_t expected[3][STREAK_SLOT_VERTICES] = {
        {0, 0, 20, 0, 20, 20}, {0, 0, 0, 0, 0, 0}, {80, 80, 180, 80, 180, 180}};
    for (unsigned s = 0; s < 3; ++s)
        for (unsigned k = 0; k < STREAK_SLOT_VERTICES; ++k) {
            const AvStreakVertex& x = v[s * STREAK_SLOT_VERTICES + k];
            EXPECT_EQ(x.colour >> 24, expected[s][k]) << s << ":" << k;
            EXPECT_EQ(x.colour & 0xFFFFFF, 0x123456u); // only the alpha is ours
        }
    ASSERT_EQ(dead.Count(), 1u);
    EXPECT_EQ(dead[0], 1u);
    EXPECT_EQ(last, -1);

    // A step of 255 kills every slot at once.
    dead.Clear();
    last = 2;
    EXPECT_FALSE(AvStreakFadeSlots(v, 3, 255, &dead, &last));
    EXPECT_EQ(dead.Count(), 3u);
    EXPECT_EQ(last, -1);
}

TEST(AvStreakFade, SegmentJoinsThePreviousEdgeToTheNew) {
    AvStreakVertex v[STREAK_SLOT_VERTICES];
    for (AvStreakVertex& x : v)
        x.colour = 0x00ABCDEF;
    const Coord3f prev[2] = {{0, 0, 10}, {0, 0, 0}};
    const Coord3f next[2] = {{5, 0, 10}, {5, 0, 0}};
    const uint32_t prevAlpha[2] = {100, 90};
    const uint32_t nextAlpha[2] = {200, 190};
    AvStreakWriteSegment(v, prev, prevAlpha, next, nextAlpha, 3);
    // vertex: position, alpha, u, v (A is v = 1, B is v = 0)
    const struct {
        Coord3f position;
        uint32_t alpha;
        float u, v;
    } expected[STREAK_SLOT_VERTICES] = {
        {{0, 0, 0}, 90, 0.3f, 0},  {{0, 0, 10}, 100, 0.3f, 1}, {{5, 0, 10}, 200, 0.4f, 1},
        {{0, 0, 0}, 90, 0.3f, 0},  {{5, 0, 10}, 200, 0.4f, 1}, {{5, 0, 0}, 190, 0.4f, 0},
    };
    for (unsigned k = 0; k < STREAK_SLOT_VERTICES; ++k) {
        EXPECT_EQ(v[k].position.x, expected[k].position.x) << k;
        EXPECT_EQ(v[k].position.z, expected[k].position.z) << k;
        EXPECT_EQ(v[k].colour, (expected[k].alpha << 24) | 0xABCDEF) << k;
        EXPECT_FLOAT_EQ(v[k].u, expected[k].u) << k;
        EXPECT_EQ(v[k].v, expected[k].v) << k;
    }
}

// One bone carrying the two streak points, and one sequence.
Buf StreakSkeleton(bool withPoints) {
    Buf s = SkeletonHeader(1, 1);
    s.Set32(52, withPoints ? 2 : 0);
    if (withPoints) {
        s.U32(STREAK_POINTS).F32(0).F32(0).F32(0).U32(1).U32(0);
        s.U32(STREAK_POINTS).F32(0).F32(0).F32(10).U32(1).U32(0);
    }
    s.F32(0).F32(0).F32(0).U32((withPoints ? 2u : 0u) << MODEL_BONE_ACTION_SHIFT);
    s.Add(BoneTracks({}, {}, {}));
    s.Add(SequenceRecord(0, 3, 0, 100000));
    return s;
}

class AvStreakTest : public avtest::AvModelTest {
  protected:
    void SetUp() override {
        AvModelTest::SetUp();
        Device(0); // the ribbons' renderer objects need a device
        archtest::SetFile("/mem/av/blade.mdl", avtest::ModelWith(StreakSkeleton(true)).b);
        archtest::SetFile("/mem/av/plain.mdl", avtest::ModelWith(StreakSkeleton(false)).b);
        m_model = Open(u"/mem/av/blade.mdl");
        ASSERT_TRUE(ModelIsLoaded(m_model));
        Frame(m_model, 0.01f);
    }
    void TearDown() override {
        AvStreakShutdown();
        AvActionPointsFree();
        AvModelTest::TearDown();
    }
    // Runs frames of dt until the streak list empties or the limit passes; the seconds taken.
    float RunOut(float dt, float limit) {
        float seconds = 0;
        while (AvStreakCount() && seconds < limit) {
            m_list.Clear();
            AvStreakUpdateAll(dt, &m_list);
            seconds += dt;
        }
        return seconds;
    }

    HModel m_model = nullptr;
};

TEST_F(AvStreakTest, GrowsFadesAndLeavesTheList) {
    // Frame times whose fade steps are whole: the last segment fades in the class's time.
    const struct {
        uint32_t streakClass;
        float duration, fadeTime, dt;
    } cases[] = {{1, 0.5f, 0.1f, 0.025f}, {9, 0.3f, 1.5f, 0.03f}, {5, 0.05f, 0.2f, 0.025f}};
    for (const auto& c : cases) {
        ASSERT_TRUE(AvStreakCreate(c.streakClass, m_model, c.duration, 1)) << c.streakClass;
        EXPECT_EQ(AvStreakCount(), 1u);
        m_list.Clear();
        EXPECT_TRUE(AvStreakUpdateAll(c.dt, &m_list));
        EXPECT_EQ(m_list.Count(), 1u);
        const float seconds = c.dt + RunOut(c.dt, 10);
        EXPECT_EQ(AvStreakCount(), 0u) << c.streakClass;
        EXPECT_GE(seconds, c.duration + c.fadeTime - 1e-3f) << c.streakClass;
        EXPECT_LE(seconds, c.duration + c.fadeTime + 2 * c.dt) << c.streakClass;
    }
}

TEST_F(AvStreakTest, RefusesBadStarts) {
    HModel plain = Open(u"/mem/av/plain.mdl");
    const struct {
        const char* name;
        uint32_t streakClass;
        HModel model;
        float duration;
    } cases[] = {
        {"class 0", 0, m_model, 1},         {"class 12", 12, m_model, 1},
        {"60 s", 1, m_model, 60},           {"zero duration", 1, m_model, 0},
        {"negative duration", 1, m_model, -1}, {"BAD_TIME duration", 1, m_model, BAD_TIME},
        {"no model", 1, nullptr, 1},        {"no streak points", 1, plain, 1},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(AvStreakCreate(c.streakClass, c.model, c.duration, 1)) << c.name;
    EXPECT_EQ(AvStreakCount(), 0u);
    m_list.Clear();
    EXPECT_FALSE(AvStreakUpdateAll(0.1f, &m_list));
}

TEST_F(AvStreakTest, BadFrameTimesNeitherGrowNorCrash) {
    ASSERT_TRUE(AvStreakCreate(2, m_model, 1.0f, 1));
    for (float dt : {BAD_TIME, -1.0f, std::numeric_limits<float>::infinity()}) {
        m_list.Clear();
        AvStreakUpdateAll(dt, &m_list);
        EXPECT_EQ(AvStreakCount(), 1u) << dt;
    }
    // A huge frame lays the whole ribbon and the next one fades it all.
    m_list.Clear();
    AvStreakUpdateAll(5.0f, &m_list);
    m_list.Clear();
    AvStreakUpdateAll(5.0f, &m_list);
    EXPECT_EQ(AvStreakCount(), 0u);
}

// The frame's model collection flies the streaks after the views' models: without it no
// streak would ever be drawn or fade away.
TEST_F(AvStreakTest, TheFramesCollectionDrawsTheStreaksAfterTheViews) {
    ASSERT_TRUE(AvStreakCreate(1, m_model, 0.05f, 1));
    CArray<HANDLE> out;
    out.Add(nullptr); // what the caller had before
    unsigned first = 99, count = 99;
    AvCollectModels(0.025f, &out, &first, &count);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(out.Count(), 2u);
    EXPECT_NE(out[1], nullptr);
    for (int frame = 0; frame < 40 && AvStreakCount(); ++frame) {
        out.Clear();
        AvCollectModels(0.025f, &out, nullptr, nullptr);
    }
    EXPECT_EQ(AvStreakCount(), 0u);
}

TEST_F(AvStreakTest, DeadSlotsAreReusedBeforeTheRibbonGrows) {
    // Class 1 over 1 s lays 128 segments, about 3 a frame of 0.025 s, and each lives 0.1 s (4
    // frames): a ribbon that reuses its dead slots holds about 16, one that does not holds 128.
    ASSERT_TRUE(AvStreakCreate(1, m_model, 1.0f, 1));
    unsigned most = 0;
    float seconds = 0;
    while (AvStreakCount() && seconds < 3) {
        m_list.Clear();
        AvStreakUpdateAll(0.025f, &m_list);
        seconds += 0.025f;
        most = std::max(most, AvStreakSlotCount());
    }
    EXPECT_EQ(AvStreakCount(), 0u);
    EXPECT_GE(seconds, 1.0f); // it grew for its whole duration
    EXPECT_GE(most, 12u);
    EXPECT_LE(most, 20u);
}

} // namespace
