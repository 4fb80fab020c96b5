#include "gr/streak.h"

#include "gr/gr_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr Coord3f STILL = {0, 0, 0};

class StreakTest : public grtest::GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrDynamicInstall();
        m_streak = GrStreakCreate(0);
    }
    void TearDown() override {
        HandleClose(m_streak);
        GrTest::TearDown();
    }
    CIGrStreak* Obj() { return IGrStreakFromHandle(m_streak); }
    void Step(uint32_t emitter, float t, float x) {
        GrStreakUpdateEmitter(m_streak, emitter, t, Coord3f{x, 0, 0}, STILL, Coord3f{x, 1, 0},
                              STILL);
    }
    HGrStreak m_streak = nullptr;
};

// Life 1 and a drop every quarter: seven drops of room. Two quarter steps along x leave the
// first drop a quarter older than the new one and the tip.
TEST_F(StreakTest, DropsAgeAndDraw) {
    ASSERT_EQ(GrStreakAddEmitter(m_streak, 1, 0.25f, 1, 0), 0);
    IGrStreakEmitter* e = Obj()->m_emitters[0];
    EXPECT_EQ(e->capacity, 7u);
    Step(0, 0.25f, 0);
    EXPECT_EQ(e->count, 2u);
    Step(0, 0.25f, 1);
    ASSERT_EQ(e->count, 3u);
    EXPECT_EQ(Obj()->m_totalSegments, 3u);
    EXPECT_EQ(e->At(0).life, 0.75f);
    EXPECT_EQ(e->At(1).a.x, 1.0f); // s = 1: the new point itself
    EXPECT_EQ(e->At(1).life, 1.0f);
    ASSERT_EQ(Obj()->GetVertexCount(), 6u);
    ASSERT_EQ(Obj()->GetIndexCount(), 12u);
    GrCloudVertex v[6];
    uint16_t idx[12];
    bool transformed = true;
    GrMatrix world;
    world.SetIdentity();
    Obj()->OutputVertices(6, v, GR_CLOUD_VERTEX_FVF, 12, idx, &world, nullptr, &transformed,
                          nullptr);
    EXPECT_FALSE(transformed);
    EXPECT_EQ(v[0].color, 0xBFFFFFFFu); // floor(0.75 x 255) = 191
    EXPECT_EQ(v[0].u, 0.75f);
    EXPECT_EQ(v[1].position.y, 1.0f);
    EXPECT_EQ(v[1].v, 1.0f);
    EXPECT_EQ(v[4].u, 1.0f);
    EXPECT_EQ(v[4].color, 0xFFFFFFFFu);
    const uint16_t expected[12] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(idx[i], expected[i]);
    GrStreakUpdateBounds(m_streak);
    EXPECT_FLOAT_EQ(Obj()->m_bound.m_center.x, 0.5f);
    EXPECT_DEATH(Obj()->OutputVertices(4, v, GR_CLOUD_VERTEX_FVF, 12, idx, &world, nullptr,
                                       &transformed, nullptr),
                 "vertexCount == m_totalSegments \\* 2");
}

TEST_F(StreakTest, TipsDistanceAndFading) {
    // A first step shorter than a period holds only the tip, which the next step keeps.
    GrStreakAddEmitter(m_streak, 1, 0.25f, 1, GR_STREAK_NO_FADE);
    IGrStreakEmitter* e = Obj()->m_emitters[0];
    Step(0, 0.1f, 0);
    EXPECT_EQ(e->count, 1u);
    EXPECT_EQ(Obj()->GetIndexCount(), 0u);
    Step(0, 0.1f, 0);
    EXPECT_EQ(e->count, 2u);
    EXPECT_EQ(Obj()->GetIndexCount(), 6u);
    // No fading: alpha 255 whatever the life.
    const uint32_t color = 0x80FF0000;
    GrStreakSetColor(m_streak, 0, &color);
    GrCloudVertex v[4];
    uint16_t idx[6];
    bool transformed;
    GrMatrix world;
    world.SetIdentity();
    Obj()->OutputVertices(4, v, GR_CLOUD_VERTEX_FVF, 6, idx, &world, nullptr, &transformed,
                          nullptr);
    EXPECT_EQ(v[0].color, 0xFFFF0000u);
    const uint32_t halve = GR_OUTPUT_EXTRA_HALVE;
    Obj()->OutputVertices(4, v, GR_CLOUD_VERTEX_FVF, 6, idx, &world, nullptr, &transformed,
                          const_cast<uint32_t*>(&halve));
    EXPECT_EQ(v[0].color, 0x7F7F0000u);

    // Driven by distance: points that do not move make no drop and age nothing (the first
    // tip stays, the newest is made again).
    ASSERT_EQ(GrStreakAddEmitter(m_streak, 1, 0.5f, 1, GR_STREAK_BY_DISTANCE), 1);
    IGrStreakEmitter* d = Obj()->m_emitters[1];
    Step(1, 1, 0);
    Step(1, 1, 0);
    Step(1, 1, 0);
    ASSERT_EQ(d->count, 2u);
    EXPECT_EQ(d->At(0).life, 1.0f);
    EXPECT_EQ(d->At(1).life, 1.0f);
    // Two units with a life of one: the old tip dies, only the last life's two drops are made,
    // then the tip.
    Step(1, 1, 2);
    EXPECT_EQ(d->count, 4u);
    EXPECT_EQ(d->At(0).life, 0.0f);
    EXPECT_EQ(Obj()->m_totalSegments, 6u);
}

TEST_F(StreakTest, HostileArgumentsAreRefused) {
    // Periods and lives from model data that cannot make drops, or more drops than 16-bit
    // indices can reach: refused with a log line.
    const float bad[][2] = {{1, 0},   {0, 1},   {1, -1},   {-1, 1},
                            {NAN, 1}, {1, NAN}, {1e6f, 1}, {INFINITY, 1}};
    for (const auto& lifePeriod : bad)
        EXPECT_EQ(GrStreakAddEmitter(m_streak, lifePeriod[0], lifePeriod[1], 1, 0), -1)
            << lifePeriod[0] << " " << lifePeriod[1];
    EXPECT_DEATH(Step(0, 1, 0), "emitter < m_emitters.Count\\(\\)");
    // A long run never outgrows the ring.
    GrStreakAddEmitter(m_streak, 1, 0.1f, 1, 0);
    for (int i = 0; i < 100; ++i)
        Step(0, 0.37f, float(i));
    EXPECT_LE(Obj()->m_emitters[0]->count, Obj()->m_emitters[0]->capacity);
    // No emitters: the zero bound.
    HGrStreak empty = GrStreakCreate(0);
    GrStreakUpdateBounds(empty);
    EXPECT_LT(IGrStreakFromHandle(empty)->m_bound.m_sphereRadius, 1e-6f);
    HandleClose(empty);
}

} // namespace
