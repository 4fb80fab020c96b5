/*
 * Checks the sky's geometry and frame values with plain numbers and no renderer. The mesh tests
 * pin vertex positions, colours and index order at the first and last bands and at opposite
 * corners of the sun. The frame test runs one Sky through a series of selections, so its rebuild
 * flags and scroll sums depend on the order of the cases.
 */
#include "map/environment/envsky.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(EnvSkyTest, DomeRingsAndTriangles) {
    SkyMesh dome;
    SkyBuildDome(1000, &dome);
    ASSERT_EQ(dome.vertices.size(), 11u * 24);
    // Eleven rings leave ten bands, each of 23 segments with six indices.
    ASSERT_EQ(dome.indices.size(), 10u * 23 * 6);
    const SkyVertex& horizon = dome.vertices[0];
    EXPECT_FLOAT_EQ(horizon.position.x, 1000);
    EXPECT_EQ(horizon.position.z, 0.0f);
    EXPECT_EQ(horizon.color, 0xFF010101u); // v 1: grey at least 1
    EXPECT_EQ(horizon.u, 1.0f);
    const SkyVertex& ring5 = dome.vertices[5 * 24 + 23]; // the last vertex repeats the first
    EXPECT_NEAR(ring5.position.x, 1000, 1e-2f);
    EXPECT_NEAR(ring5.position.y, 0, 1e-2f);
    EXPECT_EQ(ring5.position.z, -1000.0f);
    EXPECT_EQ(ring5.color, 0xFF8F8F8Fu); // (1 - 0.25)^2 x 255 = 143.4
    EXPECT_EQ(ring5.u, 0.0f);
    const SkyVertex& top = dome.vertices[10 * 24 + 7];
    // The top ring's radius factor is 0, so x is exact for every vertex, here the eighth.
    EXPECT_EQ(top.position.x, 0.0f);
    EXPECT_EQ(top.v, 0.001953f);
    // The first segment of the first band, then the last segment of the last band.
    EXPECT_EQ(std::vector<uint16_t>(dome.indices.begin(), dome.indices.begin() + 6),
              (std::vector<uint16_t>{0, 25, 1, 0, 24, 25}));
    // The last band starts at 9 x 24 = 216 and its upper ring at 240; segment 22 adds 22 and 23 to
    // those.
    EXPECT_EQ(std::vector<uint16_t>(dome.indices.end() - 6, dome.indices.end()),
              (std::vector<uint16_t>{238, 263, 239, 238, 262, 263}));
}

TEST(EnvSkyTest, SunQuadFacesTheSun) {
    SkyMesh sun;
    SkyBuildSun({1, 0, 0}, 33941, 0, &sun);
    EXPECT_TRUE(sun.vertices.empty()); // size 0: no sun
    SkyBuildSun({1, 0, 0}, 1000, 0.01f, &sun);
    ASSERT_EQ(sun.vertices.size(), 4u);
    // d = (-1, 0, 0), right = (0, 1, 0), up = d x right = (0, 0, -1); half-extent 250.
    EXPECT_FLOAT_EQ(sun.vertices[0].position.x, -1000);
    // Vertex 0 is the left upper corner: minus right gives y -250, and plus up gives z -250
    // because up is negative z.
    EXPECT_FLOAT_EQ(sun.vertices[0].position.y, -250);
    EXPECT_FLOAT_EQ(sun.vertices[0].position.z, -250);
    EXPECT_FLOAT_EQ(sun.vertices[3].position.y, 250);
    EXPECT_FLOAT_EQ(sun.vertices[3].position.z, 250);
    EXPECT_EQ(sun.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    // Here right has length 0, and dividing by it would give values that are not finite.
    SkyBuildSun({0, 0, 1}, 1000, 0.01f, &sun); // overhead: a fixed right vector
    for (const SkyVertex& v : sun.vertices)
        EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.z));
}

TEST(EnvSkyTest, FrameValues) {
    EnvSettings s{};
    s.sky[0] = 2.0f;
    s.sky[1] = 0.25f;
    s.sky[3] = 3.2f;
    s.sky[4] = 1.6f;
    Sky sky;
    SkyFrame frame;
    // The failed call returns before the scroll angles move, which the sums further down rely on.
    EXPECT_FALSE(SkyUpdate(&sky, 1, s, &frame)); // nothing selected
    struct Case {
        std::vector<EnvSelectEntry> entries;
        bool rebuild;
        uint32_t layers, colorByte;
        float first;
    };
    // Each rebuild flag compares with the case before it: the last keeps layers 5 and 3 and
    // changes just their weights, so nothing is rebuilt.
    const Case cases[] = {
        {{{-1, 1.0f}}, true, 1, 0, 1.0f},
        {{{-1, 0.5f}, {3, 0.5f}}, true, 2, 128, 0.5f},
        {{{-1, 0.4f}, {3, 0.6f}}, true, 2, 102, 0.6f}, // sorted: 3 first, a new fingerprint
        {{{3, 0.2f}, {-1, 0.2f}, {5, 0.4f}}, true, 2, 86, 0.4f / 0.6f}, // the two heaviest, renormalised
        {{{5, 0.7f}, {3, 0.3f}}, false, 2, 77, 0.7f},
    };
    for (const Case& c : cases) {
        // Replaces the entries but leaves the rest of the selection, so the settled state of the
        // previous case remains to compare with.
        sky.selection.entries = c.entries;
        ASSERT_TRUE(SkyUpdate(&sky, 1, s, &frame));
        EXPECT_EQ(frame.rebuild, c.rebuild);
        EXPECT_EQ(frame.layers, c.layers);
        // The multiplication repeats the byte in all four places: 128 becomes 0x80808080.
        EXPECT_EQ(frame.domeColor, c.colorByte * 0x01010101u);
        EXPECT_FLOAT_EQ(frame.weights[0], c.first);
    }
    // Five updates of a second (the empty one did not count).
    EXPECT_FLOAT_EQ(sky.scrollDome, 5 * 0.1f);
    // The clouds start a quarter turn ahead and gain 1.6 / 32 = 0.05 a second.
    EXPECT_FLOAT_EQ(sky.scrollClouds, 1.5707964f + 5 * 0.05f);

    float haze[2];
    SkyHaze(s, haze);
    // The haze distance is still 0 from the value initialisation, so this takes the fallback
    // constant.
    EXPECT_EQ(haze[0], 100000000.0f);
    EXPECT_EQ(haze[1], -0.25f);
    s.sky[2] = 100;
    SkyHaze(s, haze);
    EXPECT_FLOAT_EQ(haze[0], 0.0001f);
    // The setting is 2, so the cap of 0.95 applies: 0.475 + 0.5.
    EXPECT_EQ(SkyCloudDomeScale(s), 0.975f);
    s.sky[0] = 0.5f;
    EXPECT_EQ(SkyCloudDomeScale(s), 0.75f);
    EXPECT_FLOAT_EQ(SkyScrollOffset(6.28318530718f * 2.25f), 0.25f);
}

} // namespace
