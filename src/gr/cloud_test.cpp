#include "gr/cloud.h"

#include "gr/cloud_local.h"
#include "gr/gr_test_util.h"
#include "gr/xform.h"

#include "base/rtl/crtrand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr GrRange ZERO = {0, 0};
constexpr Coord3f NONE = {0, 0, 0};

float Bits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

class CloudTest : public grtest::GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrDynamicInstall();
        CrtSrand(1);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }
    void TearDown() override {
        for (HGrCloud c : m_clouds)
            HandleClose(c);
        GrTest::TearDown();
    }
    HGrCloud Make(GrRange lifetime, Coord3f acceleration = NONE, float scale = 1,
                  uint32_t flags = GR_CLOUD_QUAD_GEOMETRY) {
        HGrCloud c = GrCloudCreate(0, scale, NONE, acceleration, 0, lifetime, 0, nullptr, flags);
        EXPECT_TRUE(c);
        m_clouds.push_back(c);
        return c;
    }
    static CIGrCloud* Obj(HGrCloud c) { return IGrCloudFromHandle(c); }
    static uint32_t Update(HGrCloud c, float dt) {
        const uint32_t on[4] = {1, 1, 1, 1};
        return GrCloudUpdate(c, dt, nullptr, 4, on);
    }
    std::vector<HGrCloud> m_clouds;
};

// Constant acceleration integrates exactly: x = v t, z = -5 t^2 after each half second.
TEST_F(CloudTest, ParticlesFallUnderAcceleration) {
    HGrCloud c = Make({10, 10}, Coord3f{0, 0, -10});
    ASSERT_EQ(GrCloudAddEmitter(c, GR_CLOUD_EMITTER_SEGMENT, 10, ZERO, Coord3f{1, 0, 0}, ZERO, ZERO,
                                ZERO, {1, 1}),
              0);
    CIGrCloud* cloud = Obj(c);
    EXPECT_GE(cloud->m_particleArray.Alloc(), 2u); // floor(10 / 10) + 1 reserved
    EXPECT_TRUE(Update(c, 0.5f));
    ASSERT_EQ(cloud->m_particleArray.Count(), 1u);
    EXPECT_EQ(cloud->m_particleArray[0].rotation, 41u & 15); // the first rand of seed 1
    for (int n = 2; n <= 4; ++n)
        Update(c, 0.5f);
    ASSERT_EQ(cloud->m_particleArray.Count(), 1u);
    const IGrParticle& p = cloud->m_particleArray[0];
    EXPECT_EQ(p.position.x, 2.0f);
    EXPECT_EQ(p.position.z, -20.0f);
    EXPECT_EQ(p.velocity.z, -20.0f);
    EXPECT_EQ(p.age, 2.0f);
    // The bound: the particle's step (from x = 1.5 to 2) widened by 1.5 x scale.
    EXPECT_FLOAT_EQ(cloud->m_bound.m_center.x, 1.75f);
    EXPECT_FLOAT_EQ(cloud->m_bound.m_boxExtent.x, 1.75f);
    EXPECT_FLOAT_EQ(GrCloudStop(c), 8.0f);
    EXPECT_EQ(cloud->m_emitters.Count(), 0u);
}

// A ball emitter's first particle, seed 1: the triple (41, 18467, 6334) falls outside the unit
// ball and is drawn again; (26500, 19169, 15724) is taken, then 2531011's next value gives the
// rotation.
TEST_F(CloudTest, BallEmitterKnownAnswer) {
    HGrCloud c = Make({5, 5});
    GrCloudAddEmitter(c, GR_CLOUD_EMITTER_BALL, 1, {0, 1}, NONE, ZERO, ZERO, ZERO, {1, 1});
    Update(c, 1);
    CIGrCloud* cloud = Obj(c);
    ASSERT_EQ(cloud->m_particleArray.Count(), 2u);
    const IGrParticle& p = cloud->m_particleArray[0];
    EXPECT_EQ(p.position.x, Bits(0x3f1e133c));
    EXPECT_EQ(p.position.y, Bits(0x3e2e1960));
    EXPECT_EQ(p.position.z, Bits(0xbd24e150));
    EXPECT_EQ(p.rotation, 6u);
    EXPECT_EQ(p.age, 1.0f);
    EXPECT_EQ(cloud->m_particleArray[1].age, 0.0f);
}

// Period 0.1, lifetimes 1 to 2 and a first step of 5 s: 31 periods are skipped, the rest spawn
// with ages 1.9, 1.8 ... 0, and those older than their own lifetime go at once.
TEST_F(CloudTest, LongFirstStepSkipsParticlesThatWouldBeDead) {
    HGrCloud c = Make({1, 2});
    GrCloudAddEmitter(c, GR_CLOUD_EMITTER_RING, 0.1f, ZERO, NONE, ZERO, ZERO, ZERO, {1, 1});
    Update(c, 5);
    CIGrCloud* cloud = Obj(c);
    const uint32_t n = cloud->m_particleArray.Count();
    EXPECT_GE(n, 10u); // ages up to 1 always survive
    EXPECT_LE(n, 20u);
    float oldest = 0;
    for (const IGrParticle& p : cloud->m_particleArray) {
        EXPECT_LE(p.age, p.lifetime);
        oldest = p.age > oldest ? p.age : oldest;
    }
    EXPECT_LE(oldest, 1.95f);
    EXPECT_GE(cloud->m_emitters[0].time, 0.0f);
    EXPECT_LT(cloud->m_emitters[0].time, 0.1f);
}

// One particle falling at 4 units a second through the plane z = -2 in a step of one second:
// it meets the plane half way.
TEST_F(CloudTest, ObstacleTypes) {
    struct Case {
        uint32_t type;
        float friction;
        uint32_t count;
        float z, vz;
    };
    const Case cases[] = {
        {GR_CLOUD_OBSTACLE_BOUNCE, 0.25f, 1, -0.5f, 3},
        {GR_CLOUD_OBSTACLE_PASS, 0.25f, 1, -3.5f, -3},
        {GR_CLOUD_OBSTACLE_STOP, 0.25f, 1, -2, 0},
        {GR_CLOUD_OBSTACLE_KILL, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        HGrCloud c = Make({10, 10});
        GrCloudAddEmitter(c, GR_CLOUD_EMITTER_RING, 1.5f, ZERO, Coord3f{0, 0, -4}, ZERO, ZERO, ZERO,
                          {1, 1});
        const GrPlane plane = {0, 0, 1, 2};
        GrCloudSetObstacles(c, 1, &plane, &k.type, &k.friction);
        Update(c, 1);
        CIGrCloud* cloud = Obj(c);
        ASSERT_EQ(cloud->m_particleArray.Count(), k.count) << k.type;
        if (!k.count)
            continue;
        const IGrParticle& p = cloud->m_particleArray[0];
        EXPECT_FLOAT_EQ(p.position.z, k.z) << k.type;
        EXPECT_FLOAT_EQ(p.velocity.z, k.vz) << k.type;
    }
}

TEST_F(CloudTest, RampsBakeIntoLifeSteps) {
    HGrCloud c = Make({1, 1});
    const float times[2] = {0, 1};
    const uint32_t colors[2] = {0xFF000000, 0xFFFFFFFF};
    GrCloudSetColorRamp(c, 2, times, colors);
    CIGrCloud* cloud = Obj(c);
    ASSERT_EQ(cloud->m_colorTable.Count(), 61u);
    EXPECT_EQ(cloud->m_colorTable[0], 0xFF000000u);
    EXPECT_EQ(cloud->m_colorTable[30], 0xFF7F7F7Fu); // 127.5 truncated per channel
    // The sample time is summed step by step and ends just short of the last key.
    EXPECT_EQ(cloud->m_colorTable[60], 0xFFFEFEFEu);
    EXPECT_EQ(cloud->m_stepsPerSecond, 60.0f);

    // Ten seconds of life: 256 steps, not 601.
    HGrCloud longer = Make({2, 10});
    GrCloudSetColorRamp(longer, 2, times, colors);
    EXPECT_EQ(Obj(longer)->m_colorTable.Count(), 256u);
    EXPECT_EQ(Obj(longer)->m_stepsPerSecond, 25.5f);

    // Sizes: the colour table follows the size table's length; the largest key sets the scale.
    HGrCloud sized = Make({1, 1});
    const float sizeTimes[3] = {0, 0.5f, 1};
    const float sizes[3] = {1, 3, 2};
    GrCloudSetScaleRamp(sized, 3, sizeTimes, sizes);
    CIGrCloud* s = Obj(sized);
    EXPECT_EQ(s->m_scale, 3.0f);
    ASSERT_EQ(s->m_sizeTable.Count(), 61u);
    EXPECT_EQ(s->m_colorTable.Count(), 61u);
    EXPECT_EQ(s->m_colorTable[60], 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(s->m_sizeTable[15], 2.0f);
    EXPECT_FLOAT_EQ(s->m_sizeTable[60], 2.0f);
    // One key: a single colour and no steps.
    GrCloudSetColorRamp(c, 1, times, colors);
    EXPECT_EQ(cloud->m_colorTable.Count(), 1u);
    EXPECT_EQ(cloud->m_stepsPerSecond, 0.0f);
}

TEST_F(CloudTest, FlipbookFramesAndRefusedShapes) {
    HGrCloud c = Make({1, 1}, NONE, 1, 0);
    ASSERT_TRUE(GrCloudSetFlipbook(c, 4, 4, 5, 3, 10));
    CIGrCloud* cloud = Obj(c);
    EXPECT_TRUE(cloud->m_flags & GR_CLOUD_QUAD_GEOMETRY);
    const float frame0[8] = {0.25f, 0.25f, 0.5f, 0.25f, 0.5f, 0.5f, 0.25f, 0.5f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(cloud->m_flipbook->uv[uint32_t(i)], frame0[i]);
    // Frame 2 is cell 7: column 3, row 1.
    EXPECT_EQ(cloud->m_flipbook->uv[16], 0.75f);
    EXPECT_EQ(cloud->m_flipbook->uv[17], 0.25f);
    // Model data without cells or frames is refused, never divided by.
    EXPECT_FALSE(GrCloudSetFlipbook(c, 0, 4, 0, 3, 10));
    EXPECT_FALSE(GrCloudSetFlipbook(c, 4, 0, 0, 3, 10));
    EXPECT_FALSE(GrCloudSetFlipbook(c, 4, 4, 0, 0, 10));
    EXPECT_EQ(cloud->m_flipbook->cellX, 4u);
}

// Camera-facing quads around each particle with the step's colour, halved on request, and the
// two triangles of each quad.
TEST_F(CloudTest, VerticesAndIndices) {
    HGrCloud c = Make({5, 5}, NONE, 2);
    GrCloudAddEmitter(c, GR_CLOUD_EMITTER_RING, 1, ZERO, Coord3f{1, 0, 0}, ZERO, ZERO, ZERO,
                      {1, 1});
    Update(c, 1);
    CIGrCloud* cloud = Obj(c);
    ASSERT_EQ(cloud->m_particleArray.Count(), 2u);
    ASSERT_EQ(cloud->GetVertexCount(), 8u);
    ASSERT_EQ(cloud->GetIndexCount(), 12u);
    GrMatrix world;
    world.SetIdentity();
    std::vector<GrCloudVertex> v(8);
    std::vector<uint16_t> idx(12);
    bool transformed = false;
    uint32_t extra = GR_OUTPUT_EXTRA_HALVE;
    cloud->OutputVertices(8, v.data(), GR_CLOUD_VERTEX_FVF, 12, idx.data(), &world, nullptr,
                          &transformed, &extra);
    EXPECT_TRUE(transformed);
    // Particle 0 moved one unit along x; size 2, half side 0.5.
    EXPECT_EQ(v[0].position.x, 0.0f);
    EXPECT_EQ(v[0].position.y, 1.0f);
    EXPECT_EQ(v[2].position.x, 2.0f);
    EXPECT_EQ(v[2].position.y, -1.0f);
    EXPECT_EQ(v[0].color, 0x7F7F7F7Fu);
    EXPECT_EQ(v[1].u, 1.0f);
    EXPECT_EQ(v[2].v, 1.0f);
    const uint16_t expected[12] = {0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(idx[size_t(i)], expected[i]);
    // Back to front along the view's z row, here -x: the particle at x = 0 comes first.
    GrMatrix view;
    const float r0[4] = {0, 0, 1, 0}, r1[4] = {0, 1, 0, 0}, r2[4] = {-1, 0, 0, 0};
    view.SetRows(r0, r1, r2);
    extra = 0x20000;
    cloud->OutputVertices(8, v.data(), GR_CLOUD_VERTEX_FVF, 12, idx.data(), &world, &view,
                          &transformed, &extra);
    EXPECT_EQ(cloud->m_particleArray[0].position.x, 0.0f);
    EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
    EXPECT_DEATH(cloud->OutputVertices(4, v.data(), GR_CLOUD_VERTEX_FVF, 12, idx.data(), &world,
                                       nullptr, &transformed, nullptr),
                 "vertexCount");
}

TEST_F(CloudTest, HostileCountsAndArguments) {
    HGrCloud c = Make({0.5f, 0.5f});
    // A tiny period with a long step: the cloud stops at what 16-bit indices can address.
    GrCloudAddEmitter(c, GR_CLOUD_EMITTER_RING, 1e-5f, ZERO, NONE, ZERO, ZERO, ZERO, {1, 1});
    Update(c, 0.25f);
    EXPECT_EQ(Obj(c)->m_particleArray.Count(), GR_CLOUD_MAX_PARTICLES);
    // A period too short to move the time (0.25 - 1e-12 is 0.25 in floats), on a full cloud
    // and on one whose particles die at once: each update ends after a full cloud of spawns.
    HGrCloud stuck = Make({0.5f, 0.5f});
    GrCloudAddEmitter(stuck, GR_CLOUD_EMITTER_RING, 1e-12f, ZERO, NONE, ZERO, ZERO, ZERO, {1, 1});
    Update(stuck, 0.25f);
    Update(stuck, 0.25f);
    EXPECT_EQ(Obj(stuck)->m_particleArray.Count(), GR_CLOUD_MAX_PARTICLES);
    HGrCloud brief = Make({1e-9f, 1e-9f});
    GrCloudAddEmitter(brief, GR_CLOUD_EMITTER_RING, 1e-12f, ZERO, NONE, ZERO, ZERO, ZERO, {1, 1});
    Update(brief, 0.25f);
    EXPECT_LT(Obj(brief)->m_particleArray.Count(), GR_CLOUD_MAX_PARTICLES);
    EXPECT_LT(Obj(brief)->m_emitters[0].time, 1e-12f);
    // An emitter count beyond the emitters reads only the emitters there are.
    const uint32_t on[1] = {1};
    GrCloudUpdate(c, 0.01f, nullptr, 1000, on);
    // Values a model file can get wrong are refused with a log line, never fatal.
    const float nan = std::nanf("");
    struct EmitterCase {
        uint32_t shape;
        float period;
        GrRange extent, inherit, mass;
    } emitters[] = {
        {GR_CLOUD_EMITTER_RING, 0, ZERO, ZERO, {1, 1}},     // no period
        {GR_CLOUD_EMITTER_RING, nan, ZERO, ZERO, {1, 1}},   // NaN period
        {GR_CLOUD_EMITTER_RING, 1, ZERO, ZERO, {0, 1}},     // massless
        {GR_CLOUD_EMITTER_RING, 1, {2, 1}, ZERO, {1, 1}},   // extent max below min
        {GR_CLOUD_EMITTER_RING, 1, ZERO, {1, nan}, {1, 1}}, // NaN range
        {GR_CLOUD_EMITTER_RING, 1, ZERO, ZERO, {2, 1}},     // mass max below min
        {GR_CLOUD_EMITTER_BALL + 1, 1, ZERO, ZERO, {1, 1}}, // unknown shape
    };
    const uint32_t before = Obj(c)->m_emitters.Count();
    for (const EmitterCase& e : emitters)
        EXPECT_EQ(
            GrCloudAddEmitter(c, e.shape, e.period, e.extent, NONE, e.inherit, ZERO, ZERO, e.mass),
            -1)
            << e.shape << " " << e.period;
    EXPECT_EQ(Obj(c)->m_emitters.Count(), before);
    const GrRange lifetimes[] = {{0, 1}, {-1, 1}, {2, 1}, {nan, 1}, {1, nan}};
    for (const GrRange& r : lifetimes)
        EXPECT_EQ(GrCloudCreate(0, 1, NONE, NONE, 0, r, 0, nullptr, 0), nullptr) << r.min;
    EXPECT_EQ(GrCloudCreate(0, 1, NONE, NONE, 0, {1, 1}, 0.5f, nullptr, 0), nullptr);
    // An unknown obstacle type refuses the list and keeps the old one.
    const GrPlane planes[2] = {{0, 0, 1, 0}, {0, 0, 1, 0}};
    const uint32_t good[2] = {GR_CLOUD_OBSTACLE_STOP, GR_CLOUD_OBSTACLE_KILL};
    const uint32_t bad[2] = {GR_CLOUD_OBSTACLE_BOUNCE, GR_CLOUD_OBSTACLE_KILL + 1};
    const float friction[2] = {0, 0};
    GrCloudSetObstacles(c, 2, planes, good, friction);
    GrCloudSetObstacles(c, 2, planes, bad, friction);
    // A ramp without keys leaves the tables as they were.
    GrCloudSetColorRamp(c, 0, nullptr, nullptr);
    GrCloudSetScaleRamp(c, 0, nullptr, nullptr);
    ASSERT_EQ(Obj(c)->m_colorTable.Count(), 1u);
    EXPECT_EQ(Obj(c)->m_colorTable[0], 0xFFFFFFFFu);
    ASSERT_EQ(Obj(c)->m_obstacles.Count(), 2u);
    EXPECT_EQ(Obj(c)->m_obstacles[0].type, uint32_t(GR_CLOUD_OBSTACLE_STOP));
    Update(c, 0.5f);
    // A ball without bounds (from model data) does not draw for ever.
    HGrCloud ball = Make({5, 5});
    GrCloudAddEmitter(ball, GR_CLOUD_EMITTER_BALL, 1, {0, INFINITY}, NONE, ZERO, ZERO, ZERO,
                      {1, 1});
    Update(ball, 1);
    EXPECT_EQ(Obj(ball)->m_particleArray.Count(), 2u);
    // A dynamic set is not a cloud.
    HGrDynaset set = GrDynasetCreate(GR_CLOUD_VERTEX_FVF, 0);
    EXPECT_DEATH(GrCloudUpdate(set, 1, nullptr, 0, nullptr), "cloudPtr");
    HandleClose(set);
}

// A model-shaped emitter without a model emits along its path.
TEST_F(CloudTest, ModelShapeWithoutModelsUsesThePath) {
    HGrCloud c = Make({5, 5});
    GrCloudAddEmitter(c, GR_CLOUD_EMITTER_MODEL, 1, {0, 1}, NONE, ZERO, ZERO, ZERO, {1, 1});
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{3, 4, 5});
    GrCloudSetEmitterTransform(c, 0);
    Update(c, 1);
    CIGrCloud* cloud = Obj(c);
    ASSERT_EQ(cloud->m_particleArray.Count(), 2u);
    EXPECT_EQ(cloud->m_particleArray[1].position.x, 3.0f);
    EXPECT_EQ(cloud->m_particleArray[1].position.z, 5.0f);
}

} // namespace
