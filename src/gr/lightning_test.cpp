#include "gr/lightning.h"

#include "gr/gr_test_util.h"
#include "gr/lightning_local.h"

#include "base/rtl/crtrand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr GrRange ZERO = {0, 0};

class LightningTest : public grtest::GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrDynamicInstall();
        CrtSrand(1);
    }
    void TearDown() override {
        for (HGrLightning l : m_made)
            HandleClose(l);
        GrTest::TearDown();
    }
    // One source at the origin and one target at (10, 0, 0), both points.
    HGrLightning Make(uint32_t segments, float flicker = 0, GrRange life = {1, 1},
                      float period = 1) {
        HGrLightning l = GrLightningCreate(0, life, flicker, segments, 0, 5, 0.5f, 1, 0);
        EXPECT_TRUE(l);
        m_made.push_back(l);
        GrLightningAddSource(l, 2, period, ZERO, Coord3f{0, 0, 0}, 1);
        GrLightningAddTarget(l, 2, ZERO, Coord3f{10, 0, 0});
        return l;
    }
    static CIGrLightning* Obj(HGrLightning l) { return IGrLightningFromHandle(l); }
    std::vector<HGrLightning> m_made;
};

// Seed 1: the source's start time takes 41, the target pick 18467, the midpoint of a
// one-segment bolt 6334 (b) and 26500 (a), its phase 19169.
TEST_F(LightningTest, OneSegmentBoltKnownAnswer) {
    HGrLightning l = Make(1);
    EXPECT_TRUE(GrLightningUpdate(l, 1, 1, 1));
    CIGrLightning* obj = Obj(l);
    ASSERT_EQ(obj->m_bolts.Count(), 1u);
    const IGrBolt& bolt = obj->m_bolts[0];
    EXPECT_FLOAT_EQ(bolt.offsets[2], 1.234962f);
    EXPECT_FLOAT_EQ(bolt.offsets[3], -1.226783f);
    EXPECT_EQ(bolt.offsets[0], 0.0f);
    EXPECT_EQ(bolt.offsets[5], 0.0f);
    EXPECT_FLOAT_EQ(bolt.phase, 19169 / 32767.0f);
    EXPECT_NEAR(obj->m_sources[0].time, 41 / 32767.0f, 1e-6); // what the firing left

    ASSERT_EQ(obj->GetVertexCount(), 4u);
    ASSERT_EQ(obj->GetIndexCount(), 6u);
    // The eye at (5, 0, 10): the ribbon's side is +y, the displacement axes -y and -z.
    GrMatrix world, view;
    world.SetIdentity();
    view.SetIdentity();
    view.m[0][3] = -5;
    view.m[2][3] = -10;
    GrCloudVertex v[4];
    uint16_t idx[6];
    bool transformed = true;
    obj->OutputVertices(4, v, GR_CLOUD_VERTEX_FVF, 6, idx, &world, &view, &transformed, nullptr);
    EXPECT_FALSE(transformed);
    EXPECT_EQ(v[0].position.x, 0.0f);
    EXPECT_EQ(v[0].v, 0.5f);
    EXPECT_FLOAT_EQ(v[1].position.x, 5);
    EXPECT_FLOAT_EQ(v[1].position.y, 0.5f + 12.26783f);
    EXPECT_FLOAT_EQ(v[1].position.z, -12.34962f);
    EXPECT_FLOAT_EQ(v[2].position.y, -0.5f + 12.26783f);
    EXPECT_EQ(v[1].u, 1.0f);
    EXPECT_EQ(v[2].v, 1.0f);
    EXPECT_EQ(v[3].position.x, 10.0f);
    EXPECT_EQ(v[3].u, 2.0f);
    EXPECT_EQ(v[3].color, 0xFFFFFFFFu);
    const uint16_t expected[6] = {0, 2, 1, 1, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(idx[i], expected[i]);
    EXPECT_DEATH(obj->OutputVertices(8, v, GR_CLOUD_VERTEX_FVF, 6, idx, &world, &view, &transformed,
                                     nullptr),
                 "vertexCount");
}

TEST_F(LightningTest, AgeingMovingAndFlicker) {
    HGrLightning l = Make(4, 0, {3, 3});
    GrLightningUpdate(l, 1, 1, 1);
    CIGrLightning* obj = Obj(l);
    ASSERT_EQ(obj->m_bolts.Count(), 1u);
    const std::vector<float> shape(obj->m_bolts[0].offsets, obj->m_bolts[0].offsets + 12);
    // Five seconds age a bolt by one.
    GrLightningUpdate(l, 5, 0, 0);
    EXPECT_EQ(obj->m_bolts[0].age, 1.0f);
    // Moving the source moves the start of its bolt, with no new jitter; no flicker keeps the
    // shape.
    const Coord3f start = obj->m_bolts[0].start;
    GrLightningSetSource(l, 0, 2, 1, ZERO, Coord3f{1, 0, 0}, 1);
    EXPECT_EQ(obj->m_bolts[0].start.x, start.x + 1);
    EXPECT_EQ(std::vector<float>(obj->m_bolts[0].offsets, obj->m_bolts[0].offsets + 12), shape);
    // Past its lifetime the bolt goes and its offsets are kept for the next one.
    GrLightningUpdate(l, 1, 0, 0);
    GrLightningUpdate(l, 1, 0, 0);
    EXPECT_EQ(obj->m_bolts.Count(), 1u); // aged 3 of 3
    GrLightningUpdate(l, 1, 0, 0);
    EXPECT_EQ(obj->m_bolts.Count(), 0u);
    EXPECT_EQ(obj->m_spare.Count(), 1u);

    // With flicker every update that reaches the timer re-jags the live bolts.
    HGrLightning f = Make(4, 10, {3, 3});
    GrLightningUpdate(f, 1, 1, 1);
    CIGrLightning* fo = Obj(f);
    const std::vector<float> before(fo->m_bolts[0].offsets, fo->m_bolts[0].offsets + 12);
    GrLightningUpdate(f, 0.2f, 0, 0);
    EXPECT_NE(std::vector<float>(fo->m_bolts[0].offsets, fo->m_bolts[0].offsets + 12), before);
    EXPECT_NE(fo->m_flickerValue, 0.0f);
}

TEST_F(LightningTest, PeriodsAndTargets) {
    // Target bits 0b101 against enabled 0b001: always target 0.
    HGrLightning l = GrLightningCreate(0, {5, 5}, 0, 2, 0, 1, 1, 1, 0);
    m_made.push_back(l);
    EXPECT_EQ(GrLightningAddSource(l, 0, 0.001f, ZERO, Coord3f{0, 0, 0}, 0b101), 0u);
    for (int i = 0; i < 3; ++i)
        GrLightningAddTarget(l, 1, {0, 1}, Coord3f{float(i), 5, 0});
    CIGrLightning* obj = Obj(l);
    EXPECT_EQ(obj->m_sources[0].period, GR_LIGHTNING_MIN_PERIOD);
    GrLightningUpdate(l, 0.5f, 1, 0b001);
    ASSERT_GE(obj->m_bolts.Count(), 49u);
    for (const IGrBolt& b : obj->m_bolts)
        EXPECT_EQ(b.target, 0u);

    // A period of 0 or below set later would fire for ever in one update: it is raised to the
    // shortest period, so a second (with less than a period carried) fires 100 to 200 bolts.
    const float periods[] = {0, -1, NAN};
    for (float period : periods) {
        HGrLightning z = Make(1, 0, {5, 5});
        GrLightningSetSource(z, 0, 2, period, ZERO, Coord3f{0, 0, 0}, 1);
        EXPECT_EQ(Obj(z)->m_sources[0].period, GR_LIGHTNING_MIN_PERIOD);
        GrLightningUpdate(z, 1, 1, 1);
        EXPECT_LE(Obj(z)->m_bolts.Count(), 200u);
        EXPECT_GE(Obj(z)->m_bolts.Count(), 99u);
    }
}

TEST_F(LightningTest, HostileCountsAreRefused) {
    EXPECT_EQ(GrLightningCreate(0, {1, 1}, 0, 0, 0, 1, 1, 1, 0), nullptr);
    EXPECT_EQ(GrLightningCreate(0, {1, 1}, 0, GR_LIGHTNING_MAX_SEGMENTS + 1, 0, 1, 1, 1, 0),
              nullptr);
    HGrLightning l = Make(1);
    for (int i = 1; i < 32; ++i)
        GrLightningAddTarget(l, 0, ZERO, Coord3f{0, 0, 0});
    // Model data past what the bolts can address, or shapes and extents they cannot use, are
    // refused with a log line.
    EXPECT_EQ(GrLightningAddTarget(l, 0, ZERO, Coord3f{0, 0, 0}), uint32_t(-1));
    EXPECT_EQ(Obj(l)->m_targets.Count(), 32u);
    EXPECT_EQ(GrLightningCreate(0, {2, 1}, 0, 1, 0, 1, 1, 1, 0), nullptr);
    HGrLightning m = Make(1);
    const uint32_t sources = Obj(m)->m_sources.Count();
    EXPECT_EQ(GrLightningAddSource(m, 3, 1, ZERO, Coord3f{0, 0, 0}, 1), uint32_t(-1));
    EXPECT_EQ(GrLightningAddSource(m, 0, 1, {1, 0}, Coord3f{0, 0, 0}, 1), uint32_t(-1));
    EXPECT_EQ(GrLightningAddSource(m, 0, 1, ZERO, Coord3f{INFINITY, 0, 0}, 1), uint32_t(-1));
    EXPECT_EQ(GrLightningAddSource(m, 1, 1, {1, INFINITY}, Coord3f{0, 0, 0}, 1), uint32_t(-1));
    EXPECT_EQ(Obj(m)->m_sources.Count(), sources);
    GrLightningSetTarget(m, 0, 3, ZERO, Coord3f{5, 0, 0});
    EXPECT_EQ(Obj(m)->m_targets[0].shape, 2u);
    EXPECT_EQ(Obj(m)->m_targets[0].position.x, 10.0f);
    GrLightningUpdate(m, 1, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_DEATH(GrLightningSetTarget(l, 32, 0, ZERO, Coord3f{0, 0, 0}),
                 "index < m_targets.Count\\(\\)");
    EXPECT_DEATH(GrLightningSetSource(l, 1, 0, 1, ZERO, Coord3f{0, 0, 0}, 1),
                 "index < m_sources.Count\\(\\)");
    // Source bits beyond the sources are ignored.
    GrLightningUpdate(l, 1, 0xFFFFFFFF, 0xFFFFFFFF);
    // The colour ramp has at most 16 steps.
    const float times[2] = {0, 1};
    const uint32_t colors[2] = {0xFF000000, 0xFFFFFFFF};
    GrLightningSetColorRamp(l, 2, times, colors);
    EXPECT_EQ(Obj(l)->m_colorTable.Count(), 16u);
    EXPECT_FLOAT_EQ(Obj(l)->m_stepsPerSecond, 15);
}

} // namespace
