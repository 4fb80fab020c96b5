#include "map/environment/envlight.h"

#include "map/environment/env.h"
#include "map/map_test_util.h"

#include <gtest/gtest.h>

namespace {

// The environment keeps what its lights show: the base light group from EnvInit, then each
// blend with the view of its update, and its parameters and sun direction follow the current
// settings. Nothing of the renderer's is made here.
TEST(EnvLightTest, EnvironmentKeepsWhatItsLightsShowFromEachBlend) {
    const float rect[4] = {0, 0, 6144, 6144};
    MapEnvironment* env = EnvCreateDefault(rect);
    EXPECT_FALSE(env->lights); // a default environment lights nothing until EnvInit
    maptest::AddDuskAndNoon(env);

    EnvInit(env);
    ASSERT_TRUE(env->lights);
    EXPECT_EQ(env->lights->record.sunIntensity, 0.8f);
    EXPECT_EQ(env->lights->record.sun.b, 0x80);
    EXPECT_EQ(env->lights->updates, 0u);
    EXPECT_FALSE(env->lights->drawing);

    const float far[3] = {3000, 3000, 0}, centre[3] = {0, 0, 0}, down[3] = {0, 0, 1};
    EnvUpdate(env, nullptr, 0.1f, far, down);
    EXPECT_EQ(env->lights->record.sunIntensity, 0.8f);
    EXPECT_EQ(env->lights->updates, 1u);
    EXPECT_EQ(env->lights->view.z, 1.0f);
    // Into the zone: the sun's intensity drops.
    EnvUpdate(env, nullptr, 0.1f, centre, down);
    EXPECT_EQ(env->lights->record.sunIntensity, 0.4f);
    EXPECT_EQ(env->lights->updates, 2u);
    // A fade over the base raises the sun.
    EnvFade(env, 99, 8);
    EnvUpdate(env, nullptr, 0.1f, centre, down);
    EXPECT_EQ(env->lights->record.sunAngle, 1.5707964f);
    const Coord3f sun = EnvGetSunDirection(env);
    EXPECT_NEAR(sun.x, 0, 1e-6f);
    EXPECT_NEAR(sun.z, 1, 1e-6f);

    EnvLightRecord current, base;
    ASSERT_TRUE(EnvGetLightParams(env, ENV_LIGHT_PARAMS_CURRENT, &current));
    ASSERT_TRUE(EnvGetLightParams(env, ENV_LIGHT_PARAMS_BASE, &base));
    EXPECT_EQ(current.sunIntensity, 0.4f);
    EXPECT_EQ(current.sunAngle, 1.5707964f);
    EXPECT_EQ(base.sunIntensity, 0.4f);
    EXPECT_EQ(base.sunAngle, 1.5707964f);
    EXPECT_EQ(base.ambient.b, 0xFF);
    EXPECT_FALSE(EnvGetLightParams(env, 2, &current));
    EnvDestroy(env); // nothing drawn: nothing for the drawing to release
}

TEST(EnvLightDirectionTest, CameraLightShinesFromAboveAndBehind) {
    struct Case {
        Coord3f view, expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, {-0.5f, 0, -0.8660254f}},
        {{0, 1, 0}, {0, -0.5f, -0.8660254f}},
        {{0, 0, 1}, {0, 0.8660254f, -0.5f}}, // straight down: turned about x
    };
    for (const Case& c : cases) {
        const Coord3f d = EnvLightCameraDirection(c.view);
        EXPECT_NEAR(d.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(d.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(d.z, c.expected.z, 1e-6f);
    }
}

} // namespace
