#include "mapdraw/envlightdraw.h"

#include "gr/model_test_util.h"
#include "map/environment/env.h"
#include "map/map_test_util.h"
#include "map/mapdrawing.h"
#include "mapdraw/maprender.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class EnvLightDrawTest : public grtest::ModelTest {
  protected:
    static CIGrLight* Light(HGrLight h) { return IGrLightFromHandle(h); }
    static CIGrLightZone* Zone(HGrLightZone h) { return IGrLightZoneFromHandle(h); }
};

// Holds its own reference on the three lights and the two zones of their own, so that after the
// drawing is destroyed it can tell that every one of the five handles was closed.
class HeldLights {
  public:
    explicit HeldLights(const EnvLightsDrawing& l)
        : m_lights{IGrLightFromHandle(l.sun), IGrLightFromHandle(l.cameraLight),
                   IGrLightFromHandle(l.secondSun)},
          m_zones{IGrLightZoneFromHandle(l.cameraZone), IGrLightZoneFromHandle(l.secondZone)} {
        for (CRefObject* o : m_lights)
            o->AddRef();
        for (CRefObject* o : m_zones)
            o->AddRef();
    }
    // Lights first: each holds its zone.
    void ExpectAllClosedAndDrop() {
        for (CRefObject* o : m_lights) {
            EXPECT_EQ(o->GetRefCount(), 1);
            o->Release();
        }
        for (CRefObject* o : m_zones) {
            EXPECT_EQ(o->GetRefCount(), 1);
            o->Release();
        }
    }

  private:
    CRefObject* m_lights[3];
    CRefObject* m_zones[2];
};

// The renderer's lights of an environment, named by the order they are made in (the sun 1, the
// camera zone 2 and its light 3, the second zone 4 and its sun 5). Each check marks what the
// lights hold, so that the next one lists what was set since, in the order the lights are set:
// colours of the suns and the camera light, second colours of the suns, directions.
class EnvLightSequence {
  public:
    explicit EnvLightSequence(const EnvLightsDrawing* l) : m_l(l) {}
    std::vector<std::string> Since() {
        std::vector<std::string> out;
        const Named lit[] = {{m_l->sun, 1}, {m_l->secondSun, 5}, {m_l->cameraLight, 3}};
        for (const Named& n : lit)
            if (IGrLightFromHandle(n.light)->m_color[0] != MARK)
                out.push_back(Color("color", n.name, IGrLightFromHandle(n.light)->m_color));
        for (const Named& n : {lit[0], lit[1]})
            if (IGrLightFromHandle(n.light)->m_secondColor[0] != MARK)
                out.push_back(Color("second", n.name, IGrLightFromHandle(n.light)->m_secondColor));
        for (const Named& n : lit) {
            const Coord3f& d = IGrLightFromHandle(n.light)->m_position;
            if (d.x != MARK)
                out.push_back(
                    Format("dir %u %.3f %.3f %.3f", n.name, double(d.x), double(d.y), double(d.z)));
        }
        Mark();
        return out;
    }
    void Mark() {
        for (HGrLight h : {m_l->sun, m_l->secondSun, m_l->cameraLight}) {
            CIGrLight* light = IGrLightFromHandle(h);
            for (int i = 0; i < 3; ++i)
                light->m_color[i] = light->m_secondColor[i] = MARK;
            light->m_position = {MARK, MARK, MARK};
        }
    }
    // A colour word at an intensity as the renderer keeps it (blue, green, red, scaled).
    static std::string Expect(const char* what, unsigned name, uint32_t color, float intensity) {
        float c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = float((color >> (8 * i)) & 0xFF) * intensity / 255.0f;
        return Color(what, name, c);
    }

  private:
    struct Named {
        HGrLight light;
        unsigned name;
    };
    static constexpr float MARK = -7;
    __attribute__((format(printf, 1, 2))) static std::string Format(const char* format, ...) {
        char line[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        return line;
    }
    static std::string Color(const char* what, unsigned name, const float c[3]) {
        return Format("%s %u %.4f %.4f %.4f", what, name, double(c[0]), double(c[1]), double(c[2]));
    }
    const EnvLightsDrawing* m_l;
};
using Seq = EnvLightSequence;

EnvLightRecord Group(float sunIntensity, float angle, uint8_t ambientRed = 0x40) {
    return {{0x10, 0x20, ambientRed, 0}, 0.5f, {0x30, 0x60, 0x90, 0}, sunIntensity, angle};
}

// The environment's lights become the renderer's: the sun in the default zone, the camera
// light and the second sun in zones of their own, with the colours scaled by their intensities.
TEST_F(EnvLightDrawTest, LightsAndZonesAreTheRenderers) {
    EnvLightsDrawing l;
    const float rect[4] = {0, 0, 6144, 6144};
    // Sun 0xFF8040 at 0.5 on the horizon, ambient 0x0000FF at 1.
    const EnvLightRecord record{{0xFF, 0, 0, 0}, 1.0f, {0x40, 0x80, 0xFF, 0}, 0.5f, 0.0f};
    EnvLightInit(&l, rect, record);
    ASSERT_TRUE(l.sun && l.cameraZone && l.cameraLight && l.secondZone && l.secondSun);

    CIGrLight* sun = Light(l.sun);
    EXPECT_EQ(sun->m_type, uint32_t(GR_LIGHT_DIRECTIONAL));
    // Colours are kept blue, green, red.
    EXPECT_FLOAT_EQ(sun->m_color[0], 64.0f / 255 * 0.5f);
    EXPECT_FLOAT_EQ(sun->m_color[2], 0.5f);
    EXPECT_FLOAT_EQ(sun->m_secondColor[0], 1.0f);
    EXPECT_FLOAT_EQ(sun->m_secondColor[2], 0.0f);
    EXPECT_FLOAT_EQ(sun->m_position.x, 1.0f);
    EXPECT_FLOAT_EQ(sun->m_position.z, 0.0f);
    // The default zone got the map's bounds.
    ASSERT_TRUE(sun->m_zone);
    EXPECT_TRUE(sun->m_zone->m_partition);

    CIGrLight* camera = Light(l.cameraLight);
    EXPECT_EQ(camera->m_zone, Zone(l.cameraZone));
    EXPECT_FLOAT_EQ(camera->m_color[1], 0.5f * 0.35f);
    EXPECT_EQ(Zone(l.cameraZone)->m_flags, 0u);
    CIGrLight* second = Light(l.secondSun);
    EXPECT_EQ(second->m_zone, Zone(l.secondZone));
    EXPECT_EQ(Zone(l.secondZone)->m_flags, GR_LIGHTZONE_EXCLUSIVE);
    EXPECT_FLOAT_EQ(second->m_secondColor[0], 1.0f);

    // A frame that raises the sun and looks along x.
    EnvLightRecord raised = record;
    raised.sunAngle = 1.5707964f;
    EnvLightUpdate(&l, Coord3f{1, 0, 0}, record, raised);
    EXPECT_NEAR(sun->m_position.z, 1.0f, 1e-6f);
    EXPECT_NEAR(second->m_position.z, 1.0f, 1e-6f);
    EXPECT_NEAR(camera->m_position.x, -0.5f, 1e-6f);
    EXPECT_NEAR(camera->m_position.z, -0.8660254f, 1e-6f);

    EXPECT_TRUE(EnvLightSetZone(&l, ENV_LIGHT_ZONE_SECOND));
    EXPECT_EQ(GrLightZoneGetActive(), Zone(l.secondZone));
    EXPECT_TRUE(EnvLightSetZone(&l, ENV_LIGHT_ZONE_CAMERA));
    EXPECT_EQ(GrLightZoneGetActive(), Zone(l.cameraZone));
    EXPECT_TRUE(EnvLightSetZone(&l, ENV_LIGHT_ZONE_DEFAULT));
    EXPECT_EQ(GrLightZoneGetActive(), sun->m_zone);

    EnvLightDestroy(&l);
    EXPECT_EQ(GrLightZoneGetActive(), nullptr); // the default zone went with its last light
}

// Lights that were never made are not handed to the renderer.
TEST_F(EnvLightDrawTest, MissingHandlesAreLeftAlone) {
    EnvLightsDrawing l;
    EnvLightUpdate(&l, Coord3f{1, 0, 0}, Group(0.8f, 0), Group(0.4f, 1, 0x41));
    EXPECT_TRUE(EnvLightSetZone(&l, ENV_LIGHT_ZONE_CAMERA)); // no zone: the default stays
    EnvLightDestroy(&l);
    EXPECT_EQ(GrLightZoneGetActive(), nullptr);
}

TEST_F(EnvLightDrawTest, InitCreatesTheSunTheCameraLightAndTheSecondZone) {
    EnvLightsDrawing l;
    const float rect[4] = {0, 0, 6144, 3072};
    EnvLightInit(&l, rect, Group(0.8f, 0.0f));
    ASSERT_TRUE(l.sun && l.cameraZone && l.cameraLight && l.secondZone && l.secondSun);
    // The sun in the default zone, bounded by the map in chunks of 32 tiles.
    CIGrLight* sun = Light(l.sun);
    ASSERT_TRUE(sun->m_zone);
    ASSERT_TRUE(sun->m_zone->m_partition);
    const Rect2f& bounds = sun->m_zone->m_partition->World();
    EXPECT_EQ(bounds.x0, 0.0f);
    EXPECT_EQ(bounds.y0, 0.0f);
    EXPECT_EQ(bounds.x1, 6144.0f);
    EXPECT_EQ(bounds.y1, 3072.0f);
    EXPECT_EQ(sun->m_zone->m_partition->CellSize(), 32 * PARTITION_TILE_SIZE);
    EXPECT_NE(sun->m_zone, Zone(l.cameraZone));
    EXPECT_NE(sun->m_zone, Zone(l.secondZone));
    EXPECT_EQ(Light(l.cameraLight)->m_zone, Zone(l.cameraZone));
    EXPECT_EQ(Light(l.secondSun)->m_zone, Zone(l.secondZone));
    for (HGrLight h : {l.sun, l.cameraLight, l.secondSun})
        EXPECT_EQ(Light(h)->m_type, uint32_t(GR_LIGHT_DIRECTIONAL));
    EXPECT_EQ(Zone(l.cameraZone)->m_flags, 0u);
    EXPECT_EQ(Zone(l.secondZone)->m_flags, GR_LIGHTZONE_EXCLUSIVE);
    Seq seq(&l);
    // The camera light has no direction before the first update; its second colour is unset.
    EXPECT_EQ(seq.Since(), (std::vector<std::string>{
                               Seq::Expect("color", 1, 0xff906030, 0.8f),
                               Seq::Expect("color", 5, 0xff906030, 0.8f),
                               Seq::Expect("color", 3, 0xffffffff, 0.28f), // 0.8 x 0.35
                               Seq::Expect("second", 1, 0xff402010, 0.5f),
                               Seq::Expect("second", 5, 0xff402010, 0.5f),
                               "dir 1 1.000 0.000 0.000",
                               "dir 5 1.000 0.000 0.000",
                               "dir 3 0.000 0.000 0.000",
                           }));

    struct Step {
        const char* what;
        EnvLightRecord record;
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {"only the angle: the suns turn, nothing is recoloured",
         Group(0.8f, 1.5707964f),
         {"dir 1 -0.000 0.000 1.000", "dir 5 -0.000 0.000 1.000", "dir 3 -0.500 0.000 -0.866"}},
        {"the sun's intensity recolours all three",
         Group(0.4f, 1.5707964f),
         {Seq::Expect("color", 1, 0xff906030, 0.4f), Seq::Expect("color", 5, 0xff906030, 0.4f),
          Seq::Expect("color", 3, 0xffffffff, 0.14f), "dir 3 -0.500 0.000 -0.866"}},
        {"the ambient colour changes the second colours",
         Group(0.4f, 1.5707964f, 0x41),
         {Seq::Expect("second", 1, 0xff412010, 0.5f), Seq::Expect("second", 5, 0xff412010, 0.5f),
          "dir 3 -0.500 0.000 -0.866"}},
    };
    EnvLightRecord previous = Group(0.8f, 0.0f);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EnvLightUpdate(&l, {1, 0, 0}, previous, s.record);
        EXPECT_EQ(seq.Since(), s.calls);
        previous = s.record;
    }
    EXPECT_NEAR(EnvLightGetSunDirection(&l).z, 1.0f, 1e-6f);

    EXPECT_TRUE(EnvLightSetZone(&l, 0));
    EXPECT_EQ(GrLightZoneGetActive(), sun->m_zone);
    EXPECT_TRUE(EnvLightSetZone(&l, 1));
    EXPECT_EQ(GrLightZoneGetActive(), Zone(l.cameraZone));
    EXPECT_TRUE(EnvLightSetZone(&l, 2));
    EXPECT_EQ(GrLightZoneGetActive(), Zone(l.secondZone));
    EXPECT_FALSE(EnvLightSetZone(&l, 3));
    EXPECT_EQ(GrLightZoneGetActive(), Zone(l.secondZone)); // refused: the active zone stays
    EXPECT_TRUE(seq.Since().empty());
    HeldLights held(l);
    EnvLightDestroy(&l);
    EXPECT_FALSE(l.sun || l.cameraZone || l.cameraLight || l.secondZone || l.secondSun);
    held.ExpectAllClosedAndDrop();
    EXPECT_EQ(GrLightZoneGetActive(), nullptr);
    EnvLightDestroy(&l); // nothing left to release
}

// The environment's lights: made from the base over the map rectangle at the first frame drawn,
// driven by each blend against what they show, asked for their zones, gone with the environment
// through the map's drawing record.
TEST_F(EnvLightDrawTest, EnvironmentDrivesItsLightsFromEachBlend) {
    MapDrawInstall(&MapRenderDrawing());
    const float rect[4] = {0, 0, 6144, 6144};
    MapEnvironment* env = EnvCreateDefault(rect);
    maptest::AddDuskAndNoon(env);

    EXPECT_FALSE(EnvSetLightZone(env, ENV_LIGHT_ZONE_SECOND)); // no lights before EnvInit
    EnvInit(env);
    ASSERT_TRUE(env->lights);
    EXPECT_FALSE(env->lights->drawing); // nothing drawn yet
    EnvLightsDraw(env);
    EnvLightsDrawing* l = env->lights->drawing;
    ASSERT_TRUE(l && l->sun && l->cameraZone && l->cameraLight && l->secondZone && l->secondSun);
    Seq seq(l);
    const std::vector<std::string> made = seq.Since();
    ASSERT_EQ(made.size(), 8u);
    EXPECT_EQ(made[0], Seq::Expect("color", 1, 0xffffff80, 0.8f));
    ASSERT_TRUE(Light(l->sun)->m_zone->m_partition); // the map's bounds
    const Rect2f& bounds = Light(l->sun)->m_zone->m_partition->World();
    EXPECT_EQ(bounds.x1, 6144.0f);
    EXPECT_EQ(bounds.y1, 6144.0f);
    EnvLightsDraw(env); // no update since: nothing set
    EXPECT_TRUE(seq.Since().empty());

    const float far[3] = {3000, 3000, 0}, centre[3] = {0, 0, 0}, down[3] = {0, 0, 1};
    // Outside the zone nothing changes but the camera light, which stays finite looking down.
    EnvUpdate(env, nullptr, 0.1f, far, down);
    EnvLightsDraw(env);
    EXPECT_EQ(seq.Since(), (std::vector<std::string>{"dir 3 0.000 0.866 -0.500"}));
    // Into the zone: the sun's intensity drops, recolouring the three lights.
    EnvUpdate(env, nullptr, 0.1f, centre, down);
    EnvLightsDraw(env);
    EXPECT_EQ(seq.Since(), (std::vector<std::string>{Seq::Expect("color", 1, 0xffffff80, 0.4f),
                                                     Seq::Expect("color", 5, 0xffffff80, 0.4f),
                                                     Seq::Expect("color", 3, 0xffffffff, 0.14f),
                                                     "dir 3 0.000 0.866 -0.500"}));
    // A fade over the base raises the sun (the zone keeps the sun's colour and intensity): the
    // suns turn and nothing is recoloured.
    EnvFade(env, 99, 8);
    EnvUpdate(env, nullptr, 0.1f, centre, down);
    EnvLightsDraw(env);
    EXPECT_EQ(seq.Since(),
              (std::vector<std::string>{"dir 1 -0.000 0.000 1.000", "dir 5 -0.000 0.000 1.000",
                                        "dir 3 0.000 0.866 -0.500"}));
    EXPECT_NEAR(EnvLightGetSunDirection(l).z, EnvGetSunDirection(env).z, 1e-6f);

    EXPECT_TRUE(EnvSetLightZone(env, ENV_LIGHT_ZONE_SECOND));
    EXPECT_EQ(GrLightZoneGetActive(), Zone(l->secondZone));
    EXPECT_FALSE(EnvSetLightZone(env, 3)); // refused, not fatal
    EXPECT_EQ(GrLightZoneGetActive(), Zone(l->secondZone));
    EXPECT_TRUE(seq.Since().empty());
    HeldLights held(*l);
    EnvDestroy(env); // both suns, the camera light and both zones
    held.ExpectAllClosedAndDrop();
    EXPECT_EQ(GrLightZoneGetActive(), nullptr);
    MapDrawInstall(nullptr);
}

// Updates between two frames are drawn as one: the lights show the last blend.
TEST_F(EnvLightDrawTest, LightsMadeLateShowTheLastBlend) {
    MapDrawInstall(&MapRenderDrawing());
    const float rect[4] = {0, 0, 6144, 6144};
    MapEnvironment* env = EnvCreateDefault(rect);
    EnvInit(env);
    const float point[3] = {0, 0, 0}, down[3] = {0, 0, 1};
    env->base.settings.sunIntensity = 0.2f;
    EnvUpdate(env, nullptr, 0.1f, point, down);
    env->base.settings.sunIntensity = 0.6f;
    EnvUpdate(env, nullptr, 0.1f, point, down);
    EnvLightsDraw(env);
    const EnvLightsDrawing* l = env->lights->drawing;
    ASSERT_TRUE(l);
    Seq seq(l);
    const std::vector<std::string> made = seq.Since();
    EXPECT_EQ(made[0], Seq::Expect("color", 1, 0xffffff80, 0.6f));
    EXPECT_EQ(made[2], Seq::Expect("color", 3, 0xffffffff, 0.6f * 0.35f));
    EXPECT_EQ(made.back(), "dir 3 0.000 0.866 -0.500");
    EnvDestroy(env);
    EXPECT_EQ(GrLightZoneGetActive(), nullptr);
    MapDrawInstall(nullptr);
}

} // namespace
