#include "map/terrain/trn_local.h"
#include "map/terrain/trn_test_util.h"
#include "tests/map/terrain_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>

namespace {

using trntest::FakeRenderer;

MapTerrain* ShapeTerrain(uint32_t cx, uint32_t cy, float (*height)(uint32_t, uint32_t),
                         uint32_t flags = 0) {
    MapTerrain* t = TerrainCreate(TerrainRect{0, 0, 3072.0f * cx, 3072.0f * cy}, flags);
    EXPECT_NE(t, nullptr);
    for (uint32_t y = 0; y <= t->dims.y; ++y)
        for (uint32_t x = 0; x <= t->dims.x; ++x)
            t->heights[y * (t->dims.x + 1) + x] = height(x, y);
    TerrainComputeChunkBounds(t);
    return t;
}

float Hills(uint32_t x, uint32_t y) {
    return maptest::HillHeight(x, y);
}
float Flat(uint32_t, uint32_t) {
    return -100.0f;
}
float SlopeX(uint32_t x, uint32_t) {
    return 10.0f * float(x);
}
float Low(uint32_t, uint32_t) {
    return 20.0f;
}

// Brute force: the nearest upward-facing crossing of the segment with any ground triangle.
bool BruteForceHit(const MapTerrain* t, Coord3f a, Coord3f b, double* best) {
    bool hit = false;
    const double d[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    auto tri = [&](const double p[3][3]) {
        const double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
        if (n[2] > 0)
            for (double& v : n)
                v = -v; // up is -z
        const double denom = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
        if (denom >= 0)
            return;
        const double s =
            (n[0] * (p[0][0] - a.x) + n[1] * (p[0][1] - a.y) + n[2] * (p[0][2] - a.z)) / denom;
        if (s < 0 || s > 1)
            return;
        const double q[2] = {a.x + d[0] * s, a.y + d[1] * s};
        double sign = 0;
        for (int k = 0; k < 3; ++k) {
            const double* u = p[k];
            const double* v = p[(k + 1) % 3];
            const double c = (v[0] - u[0]) * (q[1] - u[1]) - (v[1] - u[1]) * (q[0] - u[0]);
            if (sign == 0)
                sign = c;
            else if (c * sign < 0)
                return;
        }
        if (!hit || s < *best)
            *best = s;
        hit = true;
    };
    for (uint32_t j = 0; j < t->dims.y; ++j)
        for (uint32_t i = 0; i < t->dims.x; ++i) {
            const double X = t->rect.x0 + 96.0 * i, Y = t->rect.y1 - 96.0 * j;
            const double p00[3] = {X, Y, t->Height(i, j)},
                         p10[3] = {X + 96, Y, t->Height(i + 1, j)};
            const double p01[3] = {X, Y - 96, t->Height(i, j + 1)};
            const double p11[3] = {X + 96, Y - 96, t->Height(i + 1, j + 1)};
            const double first[3][3] = {
                {p00[0], p00[1], p00[2]}, {p10[0], p10[1], p10[2]}, {p01[0], p01[1], p01[2]}};
            const double second[3][3] = {
                {p10[0], p10[1], p10[2]}, {p11[0], p11[1], p11[2]}, {p01[0], p01[1], p01[2]}};
            tri(first);
            tri(second);
        }
    return hit;
}

class TrnShapeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TerrainInit();
        TerrainSetRadiusFactor(1);
        TerrainSetDetailFactor(nullptr, 1.0f);
    }
    void TearDown() override { TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 2); }
    FakeRenderer gr;
};

// Known answers from a brute-force test of every triangle of the map, over seeded segments
// that cross hills from above at shallow and steep angles.
TEST_F(TrnShapeTest, SegmentHitsMatchBruteForce) {
    MapTerrain* t = ShapeTerrain(3, 2, Hills);
    uint32_t seed = 12345;
    auto next = [&](float lo, float hi) {
        seed = seed * 214013 + 2531011;
        return lo + (hi - lo) * float((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    int hits = 0;
    for (int i = 0; i < 300; ++i) {
        const Coord3f a{next(-500, 9700), next(-500, 6600), next(-1500, -900)};
        const Coord3f b{next(-500, 9700), next(-500, 6600), next(-200, 900)};
        double expected = 0;
        const bool want = BruteForceHit(t, a, b, &expected);
        float got = -1;
        const bool have = TerrainQuerySegment(t, a, b, &got);
        ASSERT_EQ(have, want) << "segment " << i;
        if (want) {
            ++hits;
            const double len =
                std::sqrt(double(b.x - a.x) * (b.x - a.x) + double(b.y - a.y) * (b.y - a.y) +
                          double(b.z - a.z) * (b.z - a.z));
            EXPECT_NEAR(got * len, expected * len, 0.5) << "segment " << i;
        }
    }
    EXPECT_GT(hits, 200);
    TerrainDestroy(t);
}

TEST_F(TrnShapeTest, RayLengthAndFacing) {
    MapTerrain* flat = ShapeTerrain(1, 1, Flat);
    const Coord3f down{0, 0, 1}, up{0, 0, -1};
    struct Case {
        const char* what;
        Coord3f origin, direction;
        float length;
        bool hit;
        float after;
    } cases[] = {
        {"straight down from 400 above", {1000, 1000, -500}, down, 1000, true, 400},
        {"too short to reach", {1000, 1000, -500}, down, 300, false, 300},
        {"cut to 40000", {1000, 1000, -40500}, down, 100000, false, 100000},
        {"cut but reaching", {1000, 1000, -39000}, down, 100000, true, 38900},
        {"from below passes the back faces", {1000, 1000, 500}, up, 1000, false, 1000},
        {"outside the map", {-500, 1000, -500}, down, 1000, false, 1000},
    };
    for (const Case& c : cases) {
        float length = c.length;
        EXPECT_EQ(TerrainQueryRay(flat, c.origin, c.direction, &length), c.hit) << c.what;
        EXPECT_NEAR(length, c.after, 0.05f) << c.what;
    }
    TerrainDestroy(flat);

    // With the clamp flag, ground below z = 0 is met at the plane, nearer than the ground.
    MapTerrain* low = ShapeTerrain(1, 1, Low, 1);
    float length = 1000;
    EXPECT_TRUE(TerrainQueryRay(low, Coord3f{1000, 1000, -500}, down, &length));
    EXPECT_NEAR(length, 500, 0.05f);
    length = 1000;
    EXPECT_FALSE(TerrainQueryRay(low, Coord3f{-1000, 1000, -500}, down, &length));
    TerrainDestroy(low);
}

TEST_F(TrnShapeTest, Normals) {
    MapTerrain* flat = ShapeTerrain(2, 2, Flat);
    float n[3];
    TerrainQueryNormal(flat, TerrainCircle{3000, 3000, 500}, n);
    EXPECT_NEAR(n[0], 0, 1e-6);
    EXPECT_NEAR(n[1], 0, 1e-6);
    EXPECT_NEAR(n[2], -1, 0.01);
    TerrainDestroy(flat);

    // Ground that falls by 10 units a sample towards +x tilts the normal towards +x: the
    // direction of (960, 0, -9216), from the triangle and from the weighted samples alike.
    MapTerrain* slope = ShapeTerrain(2, 2, SlopeX);
    const float k = 1.0f / std::sqrt(960.0f * 960.0f + 9216.0f * 9216.0f);
    for (float radius : {0.0f, 50.0f, 500.0f, 1500.0f}) {
        TerrainQueryNormal(slope, TerrainCircle{3000, 3000, radius}, n);
        EXPECT_NEAR(n[0], 960 * k, 0.005) << radius;
        EXPECT_NEAR(n[1], 0, 1e-6) << radius;
        EXPECT_NEAR(n[2], -9216 * k, 0.01) << radius;
    }
    // A centre that is not a number (a hostile position) falls back to the point normal of
    // the first tile instead of walking a range cast from NaN.
    for (const TerrainCircle& c :
         {TerrainCircle{std::nanf(""), 3000, 500}, TerrainCircle{3000, std::nanf(""), 500}}) {
        TerrainQueryNormal(slope, c, n);
        EXPECT_NEAR(n[0], 960 * k, 0.005);
        EXPECT_NEAR(n[1], 0, 1e-6);
        EXPECT_NEAR(n[2], -9216 * k, 0.01);
    }
    float p[3], q[3];
    TerrainPointNormal(slope, 3000, 3000, p);
    TerrainQueryNormal(slope, TerrainCircle{3000, 3000, 50}, q);
    EXPECT_EQ(p[0], q[0]);
    EXPECT_EQ(p[2], q[2]);
    TerrainDestroy(slope);
}

// The altitude query's normal faces up as the other normals do: on flat ground (0, 0, -1), and
// on a slope the same vector, whatever the radius of the disc.
TEST_F(TrnShapeTest, AltitudeNormalFacesUp) {
    MapTerrain* flat = ShapeTerrain(2, 2, Flat);
    MapTerrain* slope = ShapeTerrain(2, 2, SlopeX);
    for (float radius : {0.0f, 50.0f, 500.0f}) {
        float altitude = 0, n[3] = {}, expected[3] = {};
        ASSERT_TRUE(TerrainQueryAltitude(flat, TerrainCircle{3000, 3000, radius}, &altitude, n));
        EXPECT_NEAR(n[0], 0, 1e-6) << radius;
        EXPECT_NEAR(n[1], 0, 1e-6) << radius;
        EXPECT_NEAR(n[2], -1, 0.01) << radius;
        ASSERT_TRUE(TerrainQueryAltitude(slope, TerrainCircle{3000, 3000, radius}, &altitude, n));
        TerrainQueryNormal(slope, TerrainCircle{3000, 3000, 0}, expected);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(n[i], expected[i], 0.01) << radius << " " << i;
    }
    TerrainDestroy(flat);
    TerrainDestroy(slope);
}

using Tri = std::array<std::array<int, 3>, 3>;
Tri Rounded(const float* v) {
    Tri out;
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            out[k][c] = int(std::lround(v[3 * k + c]));
    return out;
}

// The circle's triangles are the drawn ones: a disc over a whole chunk collects exactly its
// model's triangles, and the same disc over unchanged ground collects the same ones.
TEST_F(TrnShapeTest, CircleGeometryIsTheDrawnSurface) {
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 0); // chunks drawn from their triangulation
    MapTerrain* t = ShapeTerrain(3, 3, Hills);
    const float camera[3] = {4608, 4608, -600};
    TerrainUpdateCamera(t, camera, 0);
    while (TerrainQueuedTasks(t))
        TerrainUpdate(t, 1000);
    const TrnChunk* c = TrnGridGet(&t->runtime->grid, Coord2u{2, 0});
    ASSERT_TRUE(c && c->hasModel);
    std::multiset<Tri> drawn;
    const auto model = trntest::Triangles(t, c->coord);
    for (size_t i = 0; i + 2 < model.size(); i += 3) {
        float v[9];
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                v[3 * k + a] = model[i + k][a];
        drawn.insert(Rounded(v));
    }
    CArray<Coord3f> triangles;
    // Centred on the chunk, reaching its corners but no sample of its neighbours.
    const TerrainCircle whole{6144 + 1536, 9216 - 1536, 2172};
    TerrainQueryCircleTriangles(t, whole, &triangles);
    ASSERT_GT(triangles.Count(), 0u);
    EXPECT_EQ(triangles.Count() % 3, 0u);
    std::multiset<Tri> collected;
    for (uint32_t i = 0; i + 2 < triangles.Count(); i += 3) {
        float v[9];
        for (uint32_t k = 0; k < 3; ++k) {
            v[3 * k] = triangles[i + k].x;
            v[3 * k + 1] = triangles[i + k].y;
            v[3 * k + 2] = triangles[i + k].z;
        }
        const Tri tri = Rounded(v);
        bool inside = true;
        for (const auto& p : tri)
            inside = inside && p[0] >= 6144 && p[0] <= 9216 && p[1] >= 6144 && p[1] <= 9216;
        if (inside)
            collected.insert(tri);
    }
    EXPECT_EQ(collected, drawn);
    CArray<Coord3f> again;
    TerrainQueryCircleTriangles(t, whole, &again);
    ASSERT_EQ(again.Count(), triangles.Count());
    EXPECT_EQ(std::memcmp(again.Ptr(), triangles.Ptr(), triangles.Bytes()), 0);

    // Off the map, and radius 0: nothing, whatever the array held.
    TerrainQueryCircleTriangles(t, TerrainCircle{-9000, -9000, 100}, &again);
    EXPECT_EQ(again.Count(), 0u);
    TerrainQueryCircleTriangles(t, TerrainCircle{7000, 7000, 0}, &triangles);
    EXPECT_EQ(triangles.Count(), 0u);
    TerrainDestroy(t);
    EXPECT_EQ(gr.Live(), 0);
}

// A small quad inside one drawn triangle still gets that triangle; a quad over the corner of
// the map gets the triangles of the map's corner tile only; a quad of no area gets nothing.
TEST_F(TrnShapeTest, QuadGeometry) {
    MapTerrain* t = ShapeTerrain(1, 1, Flat);
    const float camera[3] = {1536, 1536, -600};
    TerrainUpdateCamera(t, camera, 0);
    while (TerrainQueuedTasks(t))
        TerrainUpdate(t, 1000);
    CArray<Coord3f> triangles;
    const Coord2f tiny[4] = {{1500, 1500}, {1510, 1500}, {1510, 1510}, {1500, 1510}};
    TerrainQueryQuadTriangles(t, tiny, &triangles);
    EXPECT_GE(triangles.Count(), 3u);
    const Coord2f corner[4] = {{-50, 3000}, {50, 3000}, {50, 3100}, {-50, 3100}};
    TerrainQueryQuadTriangles(t, corner, &triangles);
    ASSERT_GT(triangles.Count(), 0u);
    for (const Coord3f& p : triangles) {
        EXPECT_EQ(p.z, -100.0f);
        EXPECT_LE(p.x, 3072.0f);
    }
    const Coord2f flat[4] = {{100, 100}, {200, 100}, {300, 100}, {400, 100}};
    TerrainQueryQuadTriangles(t, flat, &triangles);
    EXPECT_EQ(triangles.Count(), 0u);
    TerrainDestroy(t);
    EXPECT_EQ(gr.Live(), 0);
}

// The surface line follows the drawn triangles: on hills at full detail its points lie on
// the segment in order, each on the plane of the triangle it leaves; over missing chunks it
// falls back to the two ends at z = 0.
TEST_F(TrnShapeTest, SurfaceLine) {
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 0);
    MapTerrain* t = ShapeTerrain(2, 1, Hills);
    const float camera[3] = {1536, 1536, -600};
    TerrainUpdateCamera(t, camera, 0);
    while (TerrainQueuedTasks(t))
        TerrainUpdate(t, 1000);
    const Coord3f a{100, 3000, 0}, b{6000, 200, 0};
    CArray<Coord3f> line;
    ASSERT_TRUE(TerrainQueryLine(t, a, b, &line));
    ASSERT_GT(line.Count(), 64u);
    const float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    float last = -1;
    for (const Coord3f& p : line) {
        const float s = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
        EXPECT_GT(s, last);
        last = s;
        // On the segment in 2-D.
        EXPECT_NEAR((p.x - a.x) * dy - (p.y - a.y) * dx, 0, 0.05f * std::sqrt(len2));
        // Between the lowest and highest ground of the map.
        EXPECT_GE(p.z, -1000.0f);
        EXPECT_LE(p.z, 800.0f);
    }
    EXPECT_NEAR(line[0].x, a.x, 0.01f);
    EXPECT_NEAR(line[line.Count() - 1].x, b.x, 1.0f);
    // At a sample point the line's height is the sample's height.
    const float z = line[0].z;
    float full;
    TerrainQueryAltitude(t, TerrainCircle{a.x, a.y, 0}, &full, nullptr);
    EXPECT_NEAR(z, full, 40.0f);

    // Chunks away from the window do not exist: the fallback.
    TerrainDestroy(t);
    t = ShapeTerrain(2, 1, Hills);
    ASSERT_TRUE(TerrainQueryLine(t, a, b, &line));
    ASSERT_EQ(line.Count(), 2u);
    EXPECT_EQ(line[0].z, 0.0f);
    EXPECT_EQ(line[1].x, b.x);
    EXPECT_FALSE(TerrainQueryLine(t, Coord3f{-900, -900, 0}, Coord3f{-100, -800, 0}, &line));
    EXPECT_EQ(line.Count(), 2u);
    TerrainDestroy(t);
}

} // namespace

namespace {

class TrnLodAltitudeTest : public TrnShapeTest {
  protected:
    static void Settle(MapTerrain* t, const float camera[3]) {
        TerrainUpdateCamera(t, camera, 0);
        while (TerrainQueuedTasks(t))
            TerrainUpdate(t, 1000);
    }
};

// A small disc well inside one drawn triangle of a coarse chunk gets that triangle's plane at
// the disc's highest point: the drawn surface, which the full-resolution one does not match.
TEST_F(TrnLodAltitudeTest, FollowsTheDrawnTriangles) {
    TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 0);
    MapTerrain* t = ShapeTerrain(3, 3, Hills);
    const float camera[3] = {4608, 4608, -600};
    Settle(t, camera);
    const TrnChunk* c = TrnGridGet(&t->runtime->grid, Coord2u{2, 0});
    ASSERT_TRUE(c && c->hasModel);
    const auto model = trntest::Triangles(t, c->coord);
    uint32_t checked = 0, differing = 0;
    for (uint32_t k = 0; k < 60; ++k) {
        const double x = 6144 + 40 + (k * 733) % 2990, y = 9216 - 40 - (k * 1291) % 2990;
        for (size_t i = 0; i + 2 < model.size(); i += 3) {
            const auto &a = model[i], &b = model[i + 1], &d = model[i + 2];
            // Plane z = p x + q y + s through the triangle, and the distance of (x, y) from
            // each edge, signed inwards.
            const double e1x = b[0] - a[0], e1y = b[1] - a[1], e2x = d[0] - a[0], e2y = d[1] - a[1];
            const double det = e1x * e2y - e2x * e1y;
            if (det == 0)
                continue;
            double margin = 1e9;
            for (int e = 0; e < 3; ++e) {
                const auto& u = model[i + e];
                const auto& v = model[i + (e + 1) % 3];
                const double ex = v[0] - u[0], ey = v[1] - u[1];
                const double cross = (ex * (y - u[1]) - ey * (x - u[0])) * (det > 0 ? 1 : -1);
                margin = std::min(margin, cross / std::sqrt(ex * ex + ey * ey));
            }
            if (margin < 3)
                continue;
            const double dz1 = b[2] - a[2], dz2 = d[2] - a[2];
            const double p = (dz1 * e2y - dz2 * e1y) / det, q = (e1x * dz2 - e2x * dz1) / det;
            const double z = a[2] + p * (x - a[0]) + q * (y - a[1]);
            const double want = z - std::sqrt(p * p + q * q); // radius 0 counts as 1
            float lod = 0, full = 0;
            ASSERT_TRUE(TerrainQueryLodAltitude(t, TerrainCircle{float(x), float(y), 0}, &lod));
            EXPECT_NEAR(lod, want, 0.05) << x << "," << y;
            ASSERT_TRUE(
                TerrainQueryAltitude(t, TerrainCircle{float(x), float(y), 0}, &full, nullptr));
            differing += std::fabs(lod - full) > 1;
            ++checked;
        }
    }
    EXPECT_GT(checked, 30u);
    EXPECT_GT(differing, 10u);
    // A disc over the whole map: every box lies inside and answers from its highest sample.
    float lod = 0, full = 0;
    EXPECT_TRUE(TerrainQueryLodAltitude(t, TerrainCircle{4608, 4608, 9000}, &lod));
    EXPECT_TRUE(TerrainQueryAltitude(t, TerrainCircle{4608, 4608, 9000}, &full, nullptr));
    EXPECT_EQ(lod, full);
    // Off the map: no ground, altitude 0.
    lod = 5;
    EXPECT_FALSE(TerrainQueryLodAltitude(t, TerrainCircle{-500, -500, 10}, &lod));
    EXPECT_EQ(lod, 0.0f);
    TerrainDestroy(t);
}

// Chunks outside the drawn window answer from the full-resolution tiles; the clamp flag keeps
// ground below the zero plane at 0.
TEST_F(TrnLodAltitudeTest, UndrawnChunksAndTheClamp) {
    MapTerrain* t = ShapeTerrain(12, 1, Hills);
    const float camera[3] = {1536, 1536, -600};
    Settle(t, camera);
    ASSERT_FALSE(TrnGridGet(&t->runtime->grid, Coord2u{11, 0}));
    for (float x : {11.0f * 3072 + 100, 11.0f * 3072 + 1700.5f}) {
        float lod = 0, full = 0;
        EXPECT_TRUE(TerrainQueryLodAltitude(t, TerrainCircle{x, 1000, 150}, &lod));
        EXPECT_TRUE(TerrainQueryAltitude(t, TerrainCircle{x, 1000, 150}, &full, nullptr));
        EXPECT_EQ(lod, full) << x;
    }
    TerrainDestroy(t);
    t = ShapeTerrain(1, 1, Low, 1);
    Settle(t, camera);
    float lod = 7;
    EXPECT_TRUE(TerrainQueryLodAltitude(t, TerrainCircle{1500, 1500, 40}, &lod));
    EXPECT_EQ(lod, 0.0f);
    TerrainDestroy(t);
    EXPECT_EQ(gr.Live(), 0);
}

} // namespace
