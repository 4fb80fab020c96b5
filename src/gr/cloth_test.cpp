#include "gr/cloth.h"

#include "gr/cloth_local.h"
#include "gr/model_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr Coord3f CALM = {0, 0, 0};

class ClothTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        grtest::ModelTest::SetUp();
        GrRegister();
        GrClothEnable(1);
        // Two transforms: one geoset group on each of world slots 0 and 1.
        m_model = Model({Groups({{0, 0, 0, 0}, {0, 0, 0, 1}}, {1, 1}, {0, 1})}, {Material(0, 2)});
        GrModelSetDebugId(m_model, 77);
        Place(0, Coord3f{0, 0, 0});
        Place(1, Coord3f{0, 0, 0});
    }
    void TearDown() override {
        for (HGrCloth c : m_made)
            HandleClose(c);
        GrClothEnable(1);
        grtest::ModelTest::TearDown();
    }
    // World slot `slot` of the model becomes a translation.
    void Place(uint32_t slot, const Coord3f& t) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, t);
        GrModelSetWorldTransform(m_model, slot);
        GrTransformPop(GR_TRANSFORM_WORLD);
    }
    // A strip of vertices along x, one texture set (u = x, v = 0), the first `locked` pinned.
    HGrCloth Strip(std::vector<float> xs, uint32_t locked, uint32_t flags = 0,
                   std::vector<uint16_t> indices = {}) {
        std::vector<float> v;
        for (float x : xs)
            v.insert(v.end(), {x, 0, 0, x, 0});
        HGrCloth c = GrClothCreate(1, uint32_t(xs.size()), v.data(), uint32_t(indices.size()),
                                   indices.data(), locked, nullptr, 0, nullptr, 0, nullptr, flags);
        EXPECT_TRUE(c);
        m_made.push_back(c);
        return c;
    }
    void Step(HGrCloth c, float dt = GR_CLOTH_STEP, uint32_t iterations = 1, Coord3f wind = CALM) {
        GrClothUpdate(c, dt, iterations, m_model, 0, wind, 1);
    }
    static CIGrCloth* Obj(HGrCloth c) { return IGrClothFromHandle(c); }
    HGrModel m_model = nullptr;
    std::vector<HGrCloth> m_made;
};

TEST_F(ClothTest, FixedStepsFromTheAccumulator) {
    HGrCloth c = Strip({0, 1}, 1);
    const float expected[4] = {0.0133333f, 0.0266667f, 0.0066667f, 0.02f};
    const bool stepped[4] = {true, true, false, true};
    for (int i = 0; i < 4; ++i) {
        const Coord3f before = Obj(c)->m_cps[0].current[1];
        // Wind pushes the free vertex on every step.
        Step(c, 0.02f, 1, Coord3f{0, 90, 0});
        EXPECT_NEAR(Obj(c)->m_accumulator, expected[i], 1e-5) << i;
        EXPECT_EQ(Obj(c)->m_cps[0].current[1].y != before.y, stepped[i]) << i;
    }
    EXPECT_EQ(Obj(c)->GetDebugId(), 77u);
    // Nothing elapsed and no reset pending: nothing happens.
    const float acc = Obj(c)->m_accumulator;
    Step(c, 0);
    EXPECT_EQ(Obj(c)->m_accumulator, acc);
}

TEST_F(ClothTest, ConstraintsAndColliders) {
    // Two free vertices 2 apart with rest length 1: each moves about 0.3 inwards (L = 2.5,
    // g = 0.4), exactly as far as the table reciprocals make it.
    HGrCloth c = Strip({0, 2}, 0);
    const uint16_t pair[2] = {0, 1};
    const float rest = 1;
    ASSERT_TRUE(GrClothSetConstraints(c, 0, 1, pair, &rest));
    Step(c);
    EXPECT_NEAR(Obj(c)->m_cps[0].current[0].x, 0.5971178f, 1e-6);
    EXPECT_NEAR(Obj(c)->m_cps[0].current[1].x, 1.4028821f, 1e-6);
    // At rest length both ends stay.
    HGrCloth still = Strip({0, 1}, 0);
    GrClothSetConstraints(still, 0, 1, pair, &rest);
    Step(still);
    EXPECT_NEAR(Obj(still)->m_cps[0].current[1].x, 1.0f, 5e-3);

    // A vertex 0.5 from a sphere's centre with radius 1 goes to 0.8; a plane lifts a vertex
    // below it; a capsule along z pushes out sideways.
    struct Case {
        uint32_t type;
        Coord3f direction;
        float x, expected;
    };
    const Case cases[] = {{GR_CLOTH_COLLIDER_SPHERE, {0, 0, 1}, 0.5f, 0.8f},
                          {GR_CLOTH_COLLIDER_PLANE, {1, 0, 0}, -3, 0},
                          {GR_CLOTH_COLLIDER_CAPSULE, {0, 0, 1}, 0.5f, 0.8f},
                          {GR_CLOTH_COLLIDER_SPHERE, {0, 0, 1}, 2, 2}};
    for (const Case& k : cases) {
        HGrCloth s = Strip({k.x}, 0);
        GrClothAddCollider(s, k.type, 1, Coord3f{0, 0, 0}, k.direction, 1);
        Step(s);
        EXPECT_NEAR(Obj(s)->m_cps[0].current[0].x, k.expected, 1e-5) << k.type;
    }
}

TEST_F(ClothTest, TeleportAndLockedVertices) {
    HGrCloth c = Strip({0, 1, 2}, 1);
    Step(c);
    Place(0, Coord3f{50, 0, 0}); // the anchor jumps 50 units along x
    Step(c, GR_CLOTH_STEP, 1, Coord3f{0, 0, -900});
    const IGrClothLevel& l = Obj(c)->m_cps[0];
    EXPECT_EQ(l.current[0].x, 50.0f); // locked: follows its transform exactly
    EXPECT_NEAR(l.current[2].x, 52.0f, 1e-4);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(l.previous[i].z, l.current[i].z) << i; // no velocity carried
}

TEST_F(ClothTest, OutputBlendsDoubleSidesAndSwitches) {
    const std::vector<uint16_t> tri = {0, 1, 2};
    HGrCloth c = Strip({0, 1, 2}, 0, GR_CLOTH_DOUBLE_SIDED | GR_CLOTH_NORMALIZE, tri);
    Obj(c)->m_cps[0].current[2].y = 1; // not a line, so the triangle has a normal
    Obj(c)->m_cps[0].previous[2].y = 1;
    Step(c);
    CIGrCloth* obj = Obj(c);
    ASSERT_EQ(obj->GetVertexCount(), 6u);
    ASSERT_EQ(obj->GetIndexCount(), 6u);
    EXPECT_NEAR(obj->m_normals[0].z, 1, 0.01); // normalised by the fast reciprocal root
    struct Vertex {
        float p[3], n[3], uv[2];
    };
    Vertex v[6];
    uint16_t idx[6];
    bool transformed = false;
    GrMatrix world[2];
    world[0].SetIdentity();
    world[1].SetIdentity();
    obj->OutputVertices(6, v, obj->GetVertexFvf(), 6, idx, world, nullptr, &transformed, nullptr);
    EXPECT_TRUE(transformed);
    EXPECT_EQ(v[2].p[1], 1.0f);
    EXPECT_EQ(v[5].p[1], 1.0f);
    EXPECT_EQ(v[5].n[2], -v[2].n[2]);
    EXPECT_EQ(v[1].uv[0], 1.0f);
    const uint16_t expected[6] = {0, 1, 2, 5, 4, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(idx[i], expected[i]);

    GrClothEnable(0);
    EXPECT_EQ(obj->GetVertexCount(), 0u);
    EXPECT_EQ(obj->GetIndexCount(), 0u);
}

TEST_F(ClothTest, DetailLevels) {
    HGrCloth c = Strip({0, 1, 2, 3}, 1);
    const float weights[3] = {0.5f, 0.5f, 0};
    const uint16_t from[3] = {1, 2, 0};
    // Level 1 keeps three vertices; the fourth comes back half way between vertices 1 and 2.
    ASSERT_TRUE(GrClothAddLod(c, 3, 0, nullptr, weights, from));
    GrClothSetLod(c, 5); // clamped to 1
    CIGrCloth* obj = Obj(c);
    EXPECT_EQ(obj->m_lodLevel, 1u);
    EXPECT_EQ(obj->GetVertexCount(), 3u);
    obj->m_cps[1].current[2].x = 4;
    GrClothSetLod(c, 0);
    EXPECT_EQ(obj->m_cps[0].current[3].x, 2.5f);
    EXPECT_EQ(obj->m_cps[0].previous[3].x, 2.5f);
    GrClothSetLod(c, 0); // the current level: nothing changes
    EXPECT_EQ(obj->m_cps[0].current[3].x, 2.5f);
}

TEST_F(ClothTest, HostileDataIsRefused) {
    const float v[10] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    const uint16_t bad[3] = {0, 1, 7};
    EXPECT_EQ(GrClothCreate(1, 2, v, 3, bad, 0, nullptr, 0, nullptr, 0, nullptr, 0), nullptr);
    EXPECT_EQ(GrClothCreate(1, 2, v, 0, nullptr, 3, nullptr, 0, nullptr, 0, nullptr, 0), nullptr);
    EXPECT_EQ(GrClothCreate(0, 2, v, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), nullptr);
    HGrCloth c = Strip({0, 1}, 0);
    const uint16_t pair[2] = {0, 9};
    const float rest = 1;
    EXPECT_FALSE(GrClothSetConstraints(c, 0, 1, pair, &rest));
    EXPECT_FALSE(GrClothSetConstraints(c, 1, 1, pair, &rest)); // no level 1
    const uint16_t from[3] = {0, 5, 0};
    const float weights[3] = {1, 0, 0};
    EXPECT_FALSE(GrClothAddLod(c, 1, 0, nullptr, weights, from));
    // An unknown collider type and a soft lock of the wrong size are refused.
    GrClothAddCollider(c, GR_CLOTH_COLLIDER_SPHERE + 1, 0, CALM, CALM, 1);
    EXPECT_EQ(Obj(c)->m_colliders.Count(), 0u);
    GrClothSetSoftLock(c, 3, weights);
    EXPECT_EQ(Obj(c)->m_flags & GR_CLOTH_SOFT_LOCK, 0u);
    EXPECT_EQ(Obj(c)->m_softLock.Count(), 0u);
    // A collider on a transform slot the model lacks stops the cloth instead of reading past.
    GrClothAddCollider(c, GR_CLOTH_COLLIDER_SPHERE, 9, CALM, CALM, 1);
    Step(c);
    EXPECT_EQ(Obj(c)->m_resetPending, 1u);
    // Nor is it drawn: the draw gets the same transforms.
    EXPECT_EQ(Obj(c)->GetVertexCount(), 0u);
    EXPECT_EQ(Obj(c)->GetIndexCount(), 0u);
    // A submodel the model lacks gives no transforms: nothing moves.
    HGrCloth idle = Strip({0, 1}, 0);
    GrClothUpdate(idle, GR_CLOTH_STEP, 1, m_model, 5, Coord3f{0, 0, -900}, 1);
    EXPECT_EQ(Obj(idle)->m_cps[0].current[1].z, 0.0f);
}

} // namespace
