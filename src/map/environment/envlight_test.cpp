#include "map/environment/envlight.h"

#include "map/environment/env.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Records every call to the renderer as text.
std::vector<std::string>* s_calls;
uintptr_t s_nextHandle;

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_calls->push_back(line);
}

const EnvLightServices RECORDING_LIGHTS = {
    .createZone =
        [](uint32_t kind) {
            Record("zone %u -> %u", kind, unsigned(++s_nextHandle));
            return s_nextHandle;
        },
    .createLight =
        [](uintptr_t zone, uint32_t type, uint32_t color, float intensity) {
            Record("light %u %u %08x %.3f -> %u", unsigned(zone), type, color, double(intensity),
                   unsigned(++s_nextHandle));
            return s_nextHandle;
        },
    .setColor =
        [](uintptr_t light, uint32_t color, float intensity) {
            Record("color %u %08x %.3f", unsigned(light), color, double(intensity));
        },
    .setSecondColor =
        [](uintptr_t light, uint32_t color, float intensity) {
            Record("second %u %08x %.3f", unsigned(light), color, double(intensity));
        },
    .setDirection =
        [](uintptr_t light, const Coord3f& d) {
            Record("dir %u %.3f %.3f %.3f", unsigned(light), double(d.x), double(d.y), double(d.z));
        },
    .setZoneBounds =
        [](uintptr_t zone, const float r[4], uint32_t tiles) {
            Record("bounds %u %g %g %g %g %u", unsigned(zone), double(r[0]), double(r[1]),
                   double(r[2]), double(r[3]), tiles);
        },
    .setZoneDefault = []() { Record("default"); },
    .setZoneActive = [](uintptr_t zone) { Record("active %u", unsigned(zone)); },
    .release = [](uintptr_t h) { Record("release %u", unsigned(h)); },
};

class EnvLightTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_calls = &calls;
        s_nextHandle = 0;
        EnvLightSetServices(&RECORDING_LIGHTS);
    }
    void TearDown() override { EnvLightSetServices(nullptr); }
    std::vector<std::string> calls;
};

EnvLightRecord Light(float sunIntensity, float angle, uint8_t ambientRed = 0x40) {
    return {{0x10, 0x20, ambientRed, 0}, 0.5f, {0x30, 0x60, 0x90, 0}, sunIntensity, angle};
}

TEST_F(EnvLightTest, InitCreatesTheSunTheCameraLightAndTheSecondZone) {
    EnvLights l;
    const float rect[4] = {0, 0, 6144, 3072};
    EnvLightInit(&l, rect, Light(0.8f, 0.0f));
    const std::vector<std::string> expected = {
        "light 0 0 ff906030 0.800 -> 1",
        "dir 1 1.000 0.000 0.000",
        "second 1 ff402010 0.500",
        "zone 0 -> 2",
        "light 2 0 ffffffff 0.280 -> 3", // 0.8 x 0.35
        "zone 1 -> 4",
        "light 4 0 ff906030 0.800 -> 5",
        "dir 5 1.000 0.000 0.000",
        "second 5 ff402010 0.500",
        "bounds 0 0 0 6144 3072 32",
    };
    EXPECT_EQ(calls, expected);
    calls.clear();

    struct Step {
        const char* what;
        EnvLightRecord record;
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {"only the angle: the suns turn, nothing is recoloured",
         Light(0.8f, 1.5707964f),
         {"dir 1 -0.000 0.000 1.000", "dir 5 -0.000 0.000 1.000", "dir 3 -0.500 0.000 -0.866"}},
        {"the sun's intensity recolours all three",
         Light(0.4f, 1.5707964f),
         {"color 1 ff906030 0.400", "color 5 ff906030 0.400", "color 3 ffffffff 0.140",
          "dir 3 -0.500 0.000 -0.866"}},
        {"the ambient colour changes the second colours",
         Light(0.4f, 1.5707964f, 0x41),
         {"second 1 ff412010 0.500", "second 5 ff412010 0.500", "dir 3 -0.500 0.000 -0.866"}},
    };
    EnvLightRecord previous = Light(0.8f, 0.0f);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EnvLightUpdate(&l, {1, 0, 0}, previous, s.record);
        EXPECT_EQ(calls, s.calls);
        calls.clear();
        previous = s.record;
    }
    EXPECT_NEAR(EnvLightGetSunDirection(&l).z, 1.0f, 1e-6f);

    EXPECT_TRUE(EnvLightSetZone(&l, 0));
    EXPECT_TRUE(EnvLightSetZone(&l, 1));
    EXPECT_TRUE(EnvLightSetZone(&l, 2));
    EXPECT_FALSE(EnvLightSetZone(&l, 3));
    EXPECT_EQ(calls, (std::vector<std::string>{"default", "active 2", "active 4"}));
    calls.clear();
    EnvLightDestroy(&l);
    EXPECT_EQ(calls.size(), 5u);
    EnvLightDestroy(&l); // nothing left to release
    EXPECT_EQ(calls.size(), 5u);
}

// The environment's lights: made from the base over the map rectangle, driven by each blend
// against the current settings, asked for their zones and parameters, gone with the environment.
TEST_F(EnvLightTest, EnvironmentDrivesItsLightsFromEachBlend) {
    const float rect[4] = {0, 0, 6144, 6144};
    MapEnvironment* env = EnvCreateDefault(rect);
    EnvRecord dusk;
    dusk.groups = ENV_GROUP_LIGHT;
    EnvDefaultSettings(&dusk.settings);
    dusk.settings.sunIntensity = 0.4f;
    dusk.outer = 100 * 100;
    dusk.inner = 50 * 50;
    dusk.tag = 7;
    env->zones.push_back(dusk);
    EnvRecord noon = dusk;
    noon.settings.sunAngle = 1.5707964f;
    noon.tag = 8;
    noon.disabled = true; // a source for fades only
    env->zones.push_back(noon);

    EnvInit(env);
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[0], "light 0 0 ffffff80 0.800 -> 1");
    EXPECT_EQ(calls[9], "bounds 0 0 0 6144 6144 32");
    calls.clear();

    const float far[3] = {3000, 3000, 0}, centre[3] = {0, 0, 0}, down[3] = {0, 0, 1};
    // Outside the zone nothing changes but the camera light, which stays finite looking down.
    EnvUpdate(env, nullptr, 0.1f, far, down);
    EXPECT_EQ(calls, (std::vector<std::string>{"dir 3 0.000 0.866 -0.500"}));
    calls.clear();
    // Into the zone: the sun's intensity drops, recolouring the three lights.
    EnvUpdate(env, nullptr, 0.1f, centre, down);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"color 1 ffffff80 0.400", "color 5 ffffff80 0.400",
                                        "color 3 ffffffff 0.140", "dir 3 0.000 0.866 -0.500"}));
    calls.clear();
    // A fade over the base raises the sun (the zone keeps the sun's colour and intensity): the
    // suns turn and nothing is recoloured.
    EnvFade(env, 99, 8);
    EnvUpdate(env, nullptr, 0.1f, centre, down);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"dir 1 -0.000 0.000 1.000", "dir 5 -0.000 0.000 1.000",
                                        "dir 3 0.000 0.866 -0.500"}));
    calls.clear();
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

    EXPECT_TRUE(EnvSetLightZone(env, ENV_LIGHT_ZONE_SECOND));
    EXPECT_FALSE(EnvSetLightZone(env, 3)); // refused, not fatal
    EXPECT_EQ(calls, (std::vector<std::string>{"active 4"}));
    calls.clear();
    EnvDestroy(env);
    EXPECT_EQ(calls.size(), 5u); // both suns, the camera light and both zones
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
