#include "gr/bound.h"

#include "gr/geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
// The table square root is within a percent.
constexpr float SQRT_TOL = 0.01f;

void ExpectVec(const Coord3f& got, float x, float y, float z) {
    EXPECT_EQ(got.x, x);
    EXPECT_EQ(got.y, y);
    EXPECT_EQ(got.z, z);
}

TEST(GrBoundTest, FromPoints) {
    const float two[2][3] = {{0, 0, 0}, {2, 0, 0}};
    GrBound b;
    GrBoundsFromPoints(&b, 2, two, 12);
    ExpectVec(b.m_center, 1, 0, 0);
    ExpectVec(b.m_boxExtent, 1, 0, 0);
    EXPECT_NEAR(b.m_sphereRadius, 1.0f, SQRT_TOL);

    // The enclosing radius about the box centre, not the half diagonal (sqrt 3 here), read
    // from vertices 20 bytes apart.
    struct Vertex {
        float pos[3];
        float uv[2];
    } octahedron[6] = {{{5, 0, 0}, {9, 9}},  {{3, 0, 0}, {9, 9}}, {{4, 1, 0}, {9, 9}},
                       {{4, -1, 0}, {9, 9}}, {{4, 0, 1}, {9, 9}}, {{4, 0, -1}, {9, 9}}};
    GrBoundsFromPoints(&b, 6, octahedron, sizeof(Vertex));
    ExpectVec(b.m_center, 4, 0, 0);
    ExpectVec(b.m_boxExtent, 1, 1, 1);
    EXPECT_NEAR(b.m_sphereRadius, 1.0f, SQRT_TOL);

    // No points: all zero.
    std::memset(&b, 0x7F, sizeof b);
    GrBoundsFromPoints(&b, 0, nullptr, 12);
    const GrBound zero{};
    EXPECT_EQ(std::memcmp(&b, &zero, sizeof b), 0);
}

TEST(GrBoundTest, FromMinMaxAndSpheres) {
    GrBound b;
    GrBoundFromMinMax(&b, {0, 0, 0}, {2, 2, 2});
    ExpectVec(b.m_center, 1, 1, 1);
    ExpectVec(b.m_boxExtent, 1, 1, 1);
    EXPECT_NEAR(b.m_sphereRadius, std::sqrt(3.0f), SQRT_TOL * 2);

    const GrSphere spheres[2] = {{0, 0, 0, 1}, {4, 0, 0, 2}};
    GrBoundFromSpheres(&b, 2, spheres);
    // Box x [-1, 6], y and z [-2, 2].
    ExpectVec(b.m_center, 2.5f, 0, 0);
    ExpectVec(b.m_boxExtent, 3.5f, 2, 2);
    EXPECT_NEAR(b.m_sphereRadius, std::sqrt(3.5f * 3.5f + 8), SQRT_TOL * 5);

    // A result that is not finite becomes the zero bound.
    const GrBound zero{};
    const GrSphere bad[2][1] = {{{0, 0, 0, INF}}, {{std::nanf(""), 0, 0, 1}}};
    for (const auto& s : bad) {
        GrBoundFromSpheres(&b, 1, s);
        EXPECT_EQ(std::memcmp(&b, &zero, sizeof b), 0);
    }
}

TEST(GrBoundDeathTest, ConstructionChecks) {
    GrBound b;
    const GrSphere s = {0, 0, 0, 1};
    EXPECT_DEATH(GrBoundFromSpheres(&b, 0, &s), "count");
    const float nan = std::nanf("");
    const float points[2][3] = {{0, 0, 0}, {nan, nan, nan}};
    EXPECT_DEATH(GrBoundsFromPoints(&b, 2, points, 12),
                 GeomTestRegex("(m_sphereRadius + TOLERANCE >= m_boxExtent.x) || "));
    EXPECT_DEATH(GrBoundFromMinMax(&b, {0, 0, 0}, {nan, nan, nan}),
                 GeomTestRegex("(m_sphereRadius + TOLERANCE >= m_boxExtent.z)"));
}

TEST(GrBoundTest, PlaneValueAndBoxOverlap) {
    GrBound b;
    GrBoundFromMinMax(&b, {0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(GrBoundPlaneValue(b, {0, 0, 2, -3}), -2.0f);

    const struct {
        Coord3f min, max;
        bool overlaps;
    } cases[] = {
        {{1, 1, 1}, {2, 2, 2}, false}, // touching corners
        {{0.5f, 0.5f, 0.5f}, {2, 2, 2}, true},
        {{1, 0, 0}, {2, 1, 1}, false}, // touching faces
        {{0.9f, -5, -5}, {2, 5, 5}, true},
        {{0.5f, 0.5f, 1.5f}, {2, 2, 2}, false},         // apart on z only
        {{0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f}, true}, // inside
    };
    for (const auto& c : cases)
        EXPECT_EQ(GrBoundOverlapsBox(b, c.min, c.max), c.overlaps) << c.min.x << " " << c.min.z;

    // A flat floor, [0, 1] x [0, 1] x [2, 2]: inside a light's range it is reached.
    GrBound floor;
    GrBoundFromMinMax(&floor, {0, 0, 2}, {1, 1, 2});
    const struct {
        Coord3f min, max;
        bool overlaps;
    } flat[] = {
        {{-5, -5, -5}, {5, 5, 5}, true},
        {{0.5f, 0.5f, 2}, {3, 3, 4}, true}, // the floor lies on the range's face
        {{-5, -5, 2.5f}, {5, 5, 5}, false},
        {{1, -5, -5}, {5, 5, 5}, false}, // touching along x, where the floor has width
    };
    for (const auto& c : flat)
        EXPECT_EQ(GrBoundOverlapsBox(floor, c.min, c.max), c.overlaps) << c.min.x << " " << c.min.z;
}

TEST(GrBoundTest, SphereRayAndCone) {
    const Coord3f origin = {0, 0, 0}, up = {0, 0, 1};
    EXPECT_NEAR(GrSphereRayDistance({0, 0, 5, 1}, origin, up), 4.0f, SQRT_TOL);
    EXPECT_EQ(GrSphereRayDistance({0, 0, 0.5f, 1}, origin, up), 0.0f);
    EXPECT_EQ(GrSphereRayDistance({3, 0, 5, 1}, origin, up), INF);
    // Behind the origin: measured from the origin itself.
    EXPECT_EQ(GrSphereRayDistance({0, 0, -5, 1}, origin, up), INF);
    EXPECT_EQ(GrSphereRayDistance({0, 0, -0.5f, 1}, origin, up), 0.0f);
    // Off-axis entry: centre 0.6 from the ray, so the entry is at 5 - 0.8.
    EXPECT_NEAR(GrSphereRayDistance({0.6f, 0, 5, 1}, origin, up), 4.2f, SQRT_TOL);

    // Cone radius slope x distance: at distance 10 the sphere's centre is 2 off the axis.
    EXPECT_TRUE(GrSphereTouchesCone({0, 2, 10, 1}, origin, up, 0.2f));
    EXPECT_FALSE(GrSphereTouchesCone({0, 2, 10, 1}, origin, up, 0.05f));
    EXPECT_TRUE(GrSphereTouchesCone({0, 0.5f, -0.5f, 1}, origin, up, 0.0f));
    EXPECT_FALSE(GrSphereTouchesCone({0, 0, -3, 1}, origin, up, 1.0f));
}

// An axis-aligned frustum for the tests: |x| <= 10, |y| <= 10, the eye at z = 0 looking
// along +z (plane 4 is positive behind it).
const Coord4f BOX_FRUSTUM[5] = {
    {1, 0, 0, -10}, {0, 1, 0, -10}, {-1, 0, 0, -10}, {0, -1, 0, -10}, {0, 0, -1, 0}};
constexpr float FAR = 100;

GrBound Bound(Coord3f centre, Coord3f extent, float radius) {
    GrBound b;
    b.m_center = centre;
    b.m_boxExtent = extent;
    b.m_sphereRadius = radius;
    return b;
}

TEST(GrBoundTest, InFrustumBySphereAndBox) {
    const Coord3f cube = {1, 1, 1};
    const float cubeR = 1.7320508f;
    const Coord3f slab = {1, 5, 5}; // thin in x
    const float slabR = 7.1414285f;
    const struct {
        GrBound bound;
        bool visible;
        const char* what;
    } cases[] = {
        {Bound({0, 0, 50}, cube, cubeR), true, "inside"},
        {Bound({0, 0, -5}, cube, cubeR), false, "behind the eye"},
        {Bound({0, 0, 150}, cube, cubeR), false, "beyond the far distance"},
        {Bound({0, 0, 101}, cube, cubeR), true, "reaching back over the far distance"},
        {Bound({15, 0, 50}, cube, cubeR), false, "outside plane 0"},
        {Bound({0, -15, 50}, cube, cubeR), false, "outside plane 3"},
        {Bound({-15, 0, 50}, cube, cubeR), false, "outside plane 2"},
        {Bound({0, 15, 50}, cube, cubeR), false, "outside plane 1"},
        // The sphere straddles plane 0 by less than the smallest extent: no box test.
        {Bound({10.5f, 0, 50}, slab, slabR), true, "straddling by less than the extent"},
        // By more than the smallest extent, and the box is wholly outside.
        {Bound({12.5f, 0, 50}, slab, slabR), false, "box outside plane 0"},
        {Bound({-12.5f, 0, 50}, slab, slabR), false, "box outside plane 2"},
        {Bound({0, 0, -1.5f}, {5, 5, 1}, slabR), false, "box behind the eye"},
        {Bound({9.5f, 0, 50}, slab, slabR), true, "box inside, sphere straddling"},
    };
    for (const auto& c : cases) {
        float depth = -1;
        EXPECT_EQ(GrBoundInFrustum(c.bound, BOX_FRUSTUM, FAR, 0, nullptr, &depth), c.visible)
            << c.what;
        if (!c.visible) {
            EXPECT_EQ(depth, 0.0f) << c.what;
        }
    }
}

TEST(GrBoundTest, InFrustumDepth) {
    float depth = -1;
    ASSERT_TRUE(
        GrBoundInFrustum(Bound({0, 0, 50}, {1, 1, 1}, 1), BOX_FRUSTUM, FAR, 0, nullptr, &depth));
    // (-50 + 100 - 1) x 0.9990234375 / 100 + 0.0009765625
    EXPECT_FLOAT_EQ(depth, 0.490498046875f);
    // Nearer is deeper in the sort: a point at the eye gives 1.
    ASSERT_TRUE(
        GrBoundInFrustum(Bound({0, 0, 0}, {0, 0, 0}, 0), BOX_FRUSTUM, FAR, 0, nullptr, &depth));
    EXPECT_FLOAT_EQ(depth, 1.0f);
    // A depth that is not a number becomes the nearest depth: 0 / 0 here.
    ASSERT_TRUE(
        GrBoundInFrustum(Bound({0, 0, -1}, {1, 1, 1}, 1), BOX_FRUSTUM, 0, 0, nullptr, &depth));
    EXPECT_EQ(depth, 0.0009765625f);
}

TEST(GrBoundTest, InFrustumOccluders) {
    // Two occluders: the hidden volume behind each, five planes apiece.
    const Coord4f occluders[10] = {
        {0, 0, -1, 30}, {1, 0, 0, -8}, {-1, 0, 0, 4},  {0, 1, 0, -2}, {0, -1, 0, -2},
        {0, 0, -1, 60}, {1, 0, 0, -2}, {-1, 0, 0, -2}, {0, 1, 0, -2}, {0, -1, 0, -2},
    };
    const Coord3f cube = {0.5f, 0.5f, 0.5f};
    const float r = 0.8660254f;
    float depth;
    // Wholly inside the second occluder's volume.
    EXPECT_FALSE(
        GrBoundInFrustum(Bound({0, 0, 70}, cube, r), BOX_FRUSTUM, FAR, 10, occluders, &depth));
    // Wholly inside the first.
    EXPECT_FALSE(
        GrBoundInFrustum(Bound({6, 0, 40}, cube, r), BOX_FRUSTUM, FAR, 10, occluders, &depth));
    // Touching one of the second's planes: visible.
    EXPECT_TRUE(
        GrBoundInFrustum(Bound({1.5f, 0, 70}, cube, r), BOX_FRUSTUM, FAR, 10, occluders, &depth));
    // Only the first group counts when planeCount says five.
    EXPECT_TRUE(
        GrBoundInFrustum(Bound({0, 0, 70}, cube, r), BOX_FRUSTUM, FAR, 5, occluders, &depth));
}

TEST(GrBoundDeathTest, InFrustumNeedsRadiusAtLeastTheSmallestExtent) {
    float depth;
    EXPECT_DEATH(
        GrBoundInFrustum(Bound({0, 0, 50}, {1, 1, 1}, 0.5f), BOX_FRUSTUM, FAR, 0, nullptr, &depth),
        "minBoxDist <= m_sphereRadius");
}

// Sphere lists for the models-bounds test, keyed by the handle's value.
const GrSphere MODEL_A[3] = {{10, 0, 5, 2}, {0, 0, 0, 0}, {0, 3, -4, 1}};
const GrSphere MODEL_B[1] = {{-20, 0, 100, 0}};

const GrSphere* TestModelSpheres(HGrModel model, unsigned* count) {
    switch (reinterpret_cast<uintptr_t>(model)) {
    case 1:
        *count = 3;
        return MODEL_A;
    case 2:
        *count = 1;
        return MODEL_B;
    default:
        *count = 0;
        return nullptr;
    }
}

TEST(GrBoundTest, ModelsGetBounds) {
    float reach = -1, z[2] = {0, 0};
    GrBoundSetModelSpheresProc(nullptr);
    GrModelsGetBounds(0, nullptr, {0, 0, 0}, &reach, z);
    EXPECT_EQ(reach, 0.0f);
    EXPECT_EQ(z[0], INF);
    EXPECT_EQ(z[1], -INF);

    GrBoundSetModelSpheresProc(TestModelSpheres);
    const HGrModel models[3] = {reinterpret_cast<HGrModel>(uintptr_t(1)),
                                reinterpret_cast<HGrModel>(uintptr_t(2)),
                                reinterpret_cast<HGrModel>(uintptr_t(3))};
    GrModelsGetBounds(3, models, {1, 0, 50}, &reach, z);
    // Sphere (10, 0, 5, 2): 9 away horizontally, plus 2; model B's only sphere is empty.
    EXPECT_NEAR(reach, 11.0f, 11 * SQRT_TOL);
    EXPECT_EQ(z[0], -5.0f);
    EXPECT_EQ(z[1], 7.0f);

    // A model array whose spheres are all empty leaves the start values.
    GrModelsGetBounds(1, models + 1, {0, 0, 0}, &reach, z);
    EXPECT_EQ(reach, 0.0f);
    EXPECT_EQ(z[0], INF);
    EXPECT_EQ(z[1], -INF);
    GrBoundSetModelSpheresProc(nullptr);
}

} // namespace
