#include "engine/map/environment/env.h"

#include "engine/map/map_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using maptest::LogCapture;

namespace {

const float RECT[4] = {0, 0, 6144, 6144};

EnvRecord Circle(float x, float y, float inner, float outer, uint32_t groups) {
    EnvRecord r;
    r.centreX = x, r.centreY = y, r.inner = inner * inner, r.outer = outer * outer;
    r.groups = groups;
    EnvDefaultSettings(&r.settings);
    return r;
}

} // namespace

TEST(EnvTest, ZoneWeights) {
    struct Case {
        float inner, outer, d; // radii and distance from the centre
        bool applies;
        float weight;
    };
    const Case cases[] = {
        {100, 200, 50, true, 1},  {100, 200, 150, true, (40000 - 22500) / 30000.0f},
        {100, 200, 200, true, 0}, {100, 200, 200.1f, false, 0},
        {0, 200, 0, true, 1},     {200, 200, 200, true, 1}, // no fade band: no division
        {200, 200, 100, true, 1},
    };
    for (const Case& c : cases) {
        const EnvRecord zone = Circle(1000, 1000, c.inner, c.outer, ENV_GROUP_FOG);
        float w = -1;
        EXPECT_EQ(EnvZoneWeight(zone, 1000 + c.d, 1000, &w), c.applies) << c.d;
        if (c.applies) {
            EXPECT_FALSE(std::isnan(w));
            EXPECT_NEAR(w, c.weight, 1e-5f) << c.inner << " " << c.outer << " " << c.d;
        }
    }
    // A polygon zone with fade width 0 weighs 1 anywhere inside; with one, by the edge distance.
    EnvRecord poly;
    poly.polygon = {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}};
    float w;
    EXPECT_TRUE(EnvZoneWeight(poly, 10, 500, &w));
    EXPECT_EQ(w, 1.0f);
    poly.inner = 100 * 100;
    EXPECT_TRUE(EnvZoneWeight(poly, 50, 500, &w));
    EXPECT_FLOAT_EQ(w, 0.25f);
    EXPECT_FALSE(EnvZoneWeight(poly, -10, 500, &w));
}

TEST(EnvTest, BlendsZonesWithTheBase) {
    MapEnvironment* env = EnvCreateDefault(RECT);
    EnvSettings result;
    EnvBlend(env, 100, 100, &result);
    EXPECT_EQ(result.fogEnd, 15000.0f);

    EnvRecord a = Circle(1000, 1000, 100, 300, ENV_GROUP_FOG | ENV_GROUP_WATER);
    a.settings.fogEnd = 5000;
    a.settings.waterHeight = -40;
    EnvRecord b = Circle(1000, 1000, 100, 300, ENV_GROUP_FOG);
    b.settings.fogEnd = 9000;
    env->zones = {a, b};
    // Both at full weight: their average.
    EnvBlend(env, 1000, 1050, &result);
    EXPECT_FLOAT_EQ(result.fogEnd, 7000.0f);
    EXPECT_EQ(result.waterHeight, -40.0f);
    // One zone at half weight mixes with the base.
    env->zones = {a};
    const float d = std::sqrt(0.5f * 90000 + 0.5f * 10000); // weight 0.5
    EnvBlend(env, 1000 + d, 1000, &result);
    EXPECT_NEAR(result.fogEnd, 10000.0f, 1.0f);
    // A disabled zone never counts.
    env->zones[0].disabled = true;
    EnvBlend(env, 1000, 1000, &result);
    EXPECT_EQ(result.fogEnd, 15000.0f);

    // Fades copy settings by tag; an unknown source is logged.
    env->zones[0].tag = 5;
    env->zones[0].disabled = false;
    EnvFade(env, 99, 5);
    EXPECT_EQ(env->base.settings.fogEnd, 5000.0f);
    LogCapture log;
    EnvFade(env, 5, 77);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::u16string>{u"EnvFade() could not find tagged environment 77"}));
    EXPECT_FLOAT_EQ(EnvGetViewDistance(env, 1.55f), 15000.0f * 2.05f);
    EnvDestroy(env);
}
