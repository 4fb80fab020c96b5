#include "map/environment/envclouds.h"

#include <gtest/gtest.h>

namespace {

MapEnvironment* CloudyEnv(const std::vector<std::pair<float, float>>& zoneAltitudeBand) {
    const float rect[4] = {0, 0, 6144, 6144};
    MapEnvironment* env = EnvCreateDefault(rect);
    env->base.settings.cloudTexture = u"base.dds";
    env->base.settings.cloudAltitude = 3000;
    env->base.settings.cloudBand = 0.1f;
    env->base.settings.cloudSpeed = 0.5f;
    for (const auto& [altitude, band] : zoneAltitudeBand) {
        EnvRecord zone = env->base;
        zone.settings.cloudAltitude = altitude;
        zone.settings.cloudBand = band;
        zone.settings.cloudSpeed = 2.0f;
        env->zones.push_back(zone);
    }
    return env;
}

TEST(EnvCloudsTest, TwoHeaviestAreKeptRenormalisedAndScrollWithTheWind) {
    MapEnvironment* env = CloudyEnv({{1000, 0.1f}, {2000, 0.1f}, {2500, 0.1f}});
    EnvClouds clouds;
    EnvSelectAddWeight(&clouds.selection, 0, 0.2f);
    EnvSelectAddWeight(&clouds.selection, 1, 0.5f);
    EnvSelectAddWeight(&clouds.selection, 2, 0.1f);
    EnvSelectAddWeight(&clouds.selection, 0, 0.1f); // adds to zone 0's entry
    EXPECT_TRUE(CloudsUpdate(&clouds, env, 1.0f, {0, 1, 0}));
    ASSERT_EQ(clouds.selection.entries.size(), 2u);
    EXPECT_EQ(clouds.selection.entries[0].index, 1);
    EXPECT_FLOAT_EQ(clouds.selection.entries[0].weight, 0.5f / 0.8f);
    EXPECT_EQ(clouds.selection.entries[1].index, 0);
    EXPECT_FLOAT_EQ(clouds.selection.entries[1].weight, 0.3f / 0.8f);
    EXPECT_EQ(clouds.selection.key, 0x100u);
    EXPECT_FLOAT_EQ(clouds.scroll[1], 2.0f * 0.01f); // both zones scroll at speed 2
    EXPECT_EQ(clouds.scroll[0], 0.0f);

    // The same choice with other weights rebuilds nothing.
    clouds.selection.entries = {{1, 0.6f}, {0, 0.4f}};
    EXPECT_FALSE(CloudsUpdate(&clouds, env, 0.0f, {0, 1, 0}));

    // The base alone at speed 0.5: 0.005 a second along the wind.
    clouds.selection.entries = {{-1, 1.0f}};
    clouds.scroll[1] = 0;
    EXPECT_TRUE(CloudsUpdate(&clouds, env, 1.0f, {0, 1, 0}));
    EXPECT_FLOAT_EQ(clouds.scroll[1], 0.005f);
    EXPECT_EQ(clouds.selection.key, 0xFFu);

    // A zone that outweighs the base is a new choice, and so is the base alone after it.
    clouds.selection.entries = {{2, 0.7f}, {-1, 0.3f}};
    EXPECT_TRUE(CloudsUpdate(&clouds, env, 0.0f, {0, 1, 0}));
    EXPECT_EQ(clouds.selection.key, 0x2FFu);
    clouds.selection.entries = {{-1, 1.0f}};
    EXPECT_TRUE(CloudsUpdate(&clouds, env, 0.0f, {0, 1, 0}));
    EXPECT_EQ(clouds.selection.key, 0xFFu);
    EnvDestroy(env);
}

TEST(EnvCloudsTest, LayerAlphaFadesNearTheLayer) {
    struct Case {
        float cameraZ, altitude, opacity, weight;
        uint32_t alpha;
    };
    const Case cases[] = {
        {-3000, 3000, 1, 1, 0},      // at the layer: invisible
        {-3500, 3000, 1, 1, 255},    // 500 above: full
        {-2000, 3000, 0.8f, 0.5f, 102}, // far below: opacity x weight
        {-3250, 3000, 1, 1, 64},     // halfway: a quarter (63.75 rounded)
    };
    for (const Case& c : cases)
        EXPECT_EQ(CloudsLayerAlpha(c.cameraZ, c.altitude, c.opacity, c.weight), c.alpha) << c.cameraZ;
}

TEST(EnvCloudsTest, TexturePlacementAndAlphaMaps) {
    const float scroll[2] = {0.25f, 0.5f};
    const CloudsTexTransform cloud = CloudsCloudTransform(scroll, {56144, 28072, -100}, 2.0f);
    EXPECT_FLOAT_EQ(cloud.scale[0], 2.0f);
    EXPECT_FLOAT_EQ(cloud.offset[0], 2.5f);
    EXPECT_FLOAT_EQ(cloud.offset[1], 2.0f);
    const float rect[4] = {1000, 2000, 5000, 10000};
    const CloudsTexTransform alpha = CloudsAlphaTransform(rect, {2000, 4000, 0});
    EXPECT_FLOAT_EQ(alpha.scale[0], 56144.0f / 4000);
    EXPECT_FLOAT_EQ(alpha.scale[1], -56144.0f / 8000);
    EXPECT_FLOAT_EQ(alpha.offset[0], 0.25f);
    EXPECT_FLOAT_EQ(alpha.offset[1], 0.75f);

    // Altitude 1000, band 0.25: the band runs from 500 to 1000.
    const std::pair<float, float> heights[] = {{0, 1}, {500, 1}, {750, 0.5f}, {1000, 0}, {2000, 0}};
    for (const auto& [h, a] : heights)
        EXPECT_FLOAT_EQ(CloudsAlphaAt(h, 1000, 0.25f), a) << h;
    EXPECT_EQ(CloudsAlphaAt(10, 1000, 0), 1.0f); // no band: a hard edge at the altitude
    EXPECT_EQ(CloudsAlphaAt(1010, 1000, 0), 0.0f);

    // Equal altitudes share a map, a band of 0 gets none, and five is the most.
    MapEnvironment* env =
        CloudyEnv({{1000, 0.1f}, {3000, 0.2f}, {1500, 0}, {2000, 0.1f}, {2100, 0.1f}, {2200, 0.1f}, {2300, 0.1f}});
    EXPECT_EQ(CloudsPlanAlphaMaps(env), (std::vector<float>{3000, 1000, 2000, 2100, 2200}));
    env->zones[0].groups &= ~ENV_GROUP_CLOUDS; // no longer overrides clouds
    EXPECT_EQ(CloudsPlanAlphaMaps(env), (std::vector<float>{3000, 2000, 2100, 2200, 2300}));
    EnvDestroy(env);
}

} // namespace
