#include "map/environment/env.h"

#include "map/map_test_util.h"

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

#include "tests/map/env_writer.h"

TEST(EnvChunkTest, ImportsTablesZonesTagsAndPolygons) {
    maptest::EChunkOptions o;
    o.version = 0x00010010;
    o.cloudName = 1;
    o.windElevation = 200;
    o.zones = {{{0, 0, 1, 0, 0, 0, 1, 0}, 1000, 1000, 100, 300},
               {{0, 0, 0, 0, 0, 0, 0, 0}, 3000, 3000, 10, 20}};
    o.tags = {{7, 0xFFFF, 0}, {9, 1, 1}};
    o.withPolygons = true;
    o.polygons = {{1, {{0, 0}, {0, 100}, {100, 100}, {100, 0}}}};
    const std::string chunk = maptest::EnvChunk(o);
    const char16_t deps[] = u"zero.tex\0clouds.tex\0";
    MapEnvironment* env = EnvImport(RECT, uint32_t(chunk.size()), chunk.data(), deps);
    ASSERT_TRUE(env);
    EXPECT_FLOAT_EQ(env->base.settings.sunAngle, 1.5707964f);
    EXPECT_EQ(env->base.settings.cloudTexture, u"clouds.tex");
    EXPECT_EQ(env->base.settings.fogEnd, 9000.0f);
    EXPECT_EQ(env->base.settings.hazeStart, -1000.0f);
    EXPECT_FLOAT_EQ(env->base.settings.sky[1], 0.5f);
    EXPECT_FLOAT_EQ(env->base.settings.windElevation, 200 * 6.2831855f / 256 - 6.2831855f);
    ASSERT_EQ(env->zones.size(), 2u);
    EXPECT_EQ(env->zones[0].groups, uint32_t(ENV_GROUP_FOG | ENV_GROUP_WATER));
    EXPECT_EQ(env->zones[0].settings.fogEnd, 9000.0f);
    EXPECT_EQ(env->zones[0].outer, 90000.0f);
    EXPECT_EQ(env->zones[1].groups, 0u);
    EXPECT_TRUE(env->zones[1].disabled);
    EXPECT_EQ(env->base.tag, 7);
    // The polygon turned zone 1 into a polygon zone centred on its points.
    EXPECT_EQ(env->zones[1].centreX, 50.0f);
    EXPECT_EQ(env->zones[1].outer, 5000.0f);
    EnvDestroy(env);

    // 15-byte sky entries; hostile variations.
    o.version = 16;
    env = EnvImport(RECT, uint32_t(maptest::EnvChunk(o).size()), maptest::EnvChunk(o).data(), deps);
    ASSERT_TRUE(env);
    EXPECT_EQ(env->base.settings.sky[1], 0.0f);
    EnvDestroy(env);
    struct Case {
        const char* what;
        void (*spoil)(maptest::EChunkOptions*);
    };
    const Case cases[] = {
        {"version 17", [](maptest::EChunkOptions* c) { c->version = 17; }},
        {"water kind 4", [](maptest::EChunkOptions* c) { c->waterKind = 4; }},
        {"index past its table", [](maptest::EChunkOptions* c) { c->base[2] = 2; }},
        {"name past the list", [](maptest::EChunkOptions* c) { c->cloudName = 5; }},
        {"no tags", [](maptest::EChunkOptions* c) { c->withTags = false; }},
        {"tag of a missing zone",
         [](maptest::EChunkOptions* c) {
             c->tags = {{1, 9, 0}};
         }},
        {"polygon of a missing zone",
         [](maptest::EChunkOptions* c) {
             c->withPolygons = true;
             c->polygons = {{7, {{0, 0}}}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        maptest::EChunkOptions bad = o;
        c.spoil(&bad);
        const std::string data = maptest::EnvChunk(bad);
        EXPECT_FALSE(EnvImport(RECT, uint32_t(data.size()), data.data(), deps));
    }
    for (size_t cut = 0; cut < chunk.size(); ++cut)
        EXPECT_FALSE(EnvImport(RECT, uint32_t(cut), chunk.data(), deps)) << cut;
}

#include "map/water/water.h"

TEST(EnvTest, UpdateMovesTheWaterWithTheZones) {
    MapEnvironment* env = EnvCreateDefault(RECT);
    EnvRecord lake = Circle(1000, 1000, 200, 400, ENV_GROUP_WATER);
    lake.settings.waterHeight = 300;
    lake.settings.water[0] = 0; // no wave
    env->base.settings.water[0] = 0;
    env->zones = {lake};
    MapWater* water = WaterCreateDefault();
    const float inside[3] = {1000, 1100, 0}, outside[3] = {3000, 3000, 0}, view[3] = {1, 0, 0};
    EnvUpdate(env, water, 0.1f, inside, view);
    EXPECT_EQ(WaterGetAltitude(water), -300.0f);
    EXPECT_EQ(env->current.waterHeight, 300.0f);
    EnvUpdate(env, water, 0.1f, outside, view);
    EXPECT_EQ(WaterGetAltitude(water), 0.0f);
    WaterDestroy(water);
    EnvDestroy(env);
}

TEST(EnvTest, UpdateHandsTheWaterTheSunAndStoresTheReflectionWish) {
    MapEnvironment* env = EnvCreateDefault(RECT);
    env->base.settings.water[7] = 1; // the sun highlight
    env->base.settings.sunAngle = 0;
    env->base.settings.sunColor = EnvColor{0x30, 0x20, 0x10, 0xFF};
    MapWater* water = WaterCreateDefault();
    const float point[3] = {1000, 1100, -40};
    const float view[3] = {1, 0, 0};
    EnvUpdate(env, water, 0.1f, point, view);
    EXPECT_EQ(WaterWantedTechnique(water->params), uint32_t(WATER_TECHNIQUE_HIGHLIGHT));
    EXPECT_EQ(env->reflectionWanted, 1u);
    // The sun lies along +x: the highlight looks 33941 units the other way.
    EXPECT_FLOAT_EQ(water->sunPoint.x, 1000 - 33941.0f);
    EXPECT_FLOAT_EQ(water->sunPoint.y, 1100);
    // The sun colour reaches the water scaled by the sun intensity (0.8), rounded to bytes.
    EXPECT_FLOAT_EQ(env->base.settings.sunIntensity, 0.8f);
    EXPECT_EQ((water->sunColor >> 16) & 0xFF, 13u); // 0x10 x 0.8 = 12.8
    EXPECT_EQ((water->sunColor >> 8) & 0xFF, 26u);  // 0x20 x 0.8 = 25.6
    EXPECT_EQ(water->sunColor & 0xFF, 38u);         // 0x30 x 0.8 = 38.4

    // An opaque pattern colour leaves nothing to reflect.
    env->base.settings.waterColorB.a = 0xFF;
    EnvUpdate(env, water, 0.1f, point, view);
    EXPECT_EQ(env->reflectionWanted, 0u);
    env->reflectionWanted = 1;
    EnvUpdate(env, nullptr, 0.1f, point, view);
    EXPECT_EQ(env->reflectionWanted, 0u);
    WaterDestroy(water);
    EnvDestroy(env);
}

namespace {

// Keeps the fog scale at 1 and takes the drawings the environment hands back as it goes.
struct EnvOutKeeper {
    std::vector<EnvOutputDrawing*> released;
    MapDrawProcs procs = maptest::QuietDrawProcs();

    static EnvOutKeeper* s_current;
    EnvOutKeeper() {
        s_current = this;
        EnvSetFogScale(1);
        procs.releaseEnvOutput = [](EnvOutputDrawing* d) { s_current->released.push_back(d); };
        MapDrawInstall(&procs);
    }
    ~EnvOutKeeper() {
        MapDrawInstall(nullptr);
        EnvSetFogScale(1);
        s_current = nullptr;
    }
};
EnvOutKeeper* EnvOutKeeper::s_current;

} // namespace

TEST(EnvOutputTest, InitKeepsTheBaseFogAndHazeAndDestroyHandsTheDrawingBack) {
    EnvOutKeeper keep;
    EnvSetFogScale(1.55f);
    MapEnvironment* env = EnvCreateDefault(RECT);
    env->base.settings.waterTextures[0] = u"ripples.dds";
    MapWater* water = WaterCreateDefault();
    EXPECT_FALSE(env->output.initialised);
    EnvInit(env, water);
    EXPECT_EQ(water->patternName, u"ripples.dds");
    EXPECT_EQ(water->perturbationName, u""); // none to hand on
    const EnvOutput& out = env->output;
    EXPECT_TRUE(out.initialised);
    EXPECT_EQ(out.initFog.color, 0xFF608080u);
    EXPECT_EQ(out.initFog.start, 5000.0f);
    EXPECT_FLOAT_EQ(out.initFog.end, 15000.0f * 1.55f);
    EXPECT_EQ(out.initHazeStart, 1000.0f);
    EXPECT_EQ(out.initHazeEnd, 1000.0f);
    EXPECT_FLOAT_EQ(env->fogScaleInUse, 1.55f);
    // Nothing of an update yet.
    EXPECT_EQ(out.updates, 0u);
    EXPECT_EQ(out.fogUpdate, 0u);
    EXPECT_EQ(out.hazeUpdate, 0u);
    EXPECT_EQ(out.windUpdate, 0u);

    // The drawing goes back once with the environment, and an environment never drawn still
    // goes through the record (null), so that the renderer's fog comes to rest.
    int marker = 0;
    env->output.drawing = reinterpret_cast<EnvOutputDrawing*>(&marker);
    EnvDestroy(env);
    ASSERT_EQ(keep.released.size(), 1u);
    EXPECT_EQ(keep.released[0], reinterpret_cast<EnvOutputDrawing*>(&marker));
    EnvDestroy(EnvCreateDefault(RECT));
    ASSERT_EQ(keep.released.size(), 2u);
    EXPECT_EQ(keep.released[1], nullptr);
    EnvDestroy(nullptr);
    EXPECT_EQ(keep.released.size(), 2u);
    WaterDestroy(water);
}

TEST(EnvOutputTest, FogAndHazeAreStampedOnlyWhenTheyChange) {
    EnvOutKeeper keep;
    MapEnvironment* env = EnvCreateDefault(RECT);
    EnvRecord murk = Circle(1000, 1000, 200, 400, ENV_GROUP_FOG);
    murk.settings.fogEnd = 3000;
    murk.settings.hazeStart = -200;
    env->zones = {murk};
    EnvInit(env);
    const float outside[3] = {3000, 3000, 0}, inside[3] = {1000, 1100, 0}, view[3] = {1, 0, 0};
    const EnvOutput& out = env->output;

    EnvUpdate(env, nullptr, 0.1f, outside, view);
    EXPECT_EQ(out.updates, 1u);
    EXPECT_EQ(out.fogUpdate, 0u);
    EXPECT_EQ(out.hazeUpdate, 0u);
    // The screen effect takes the blend and the step every frame.
    EXPECT_EQ(out.screenLevel, 0.0f);
    EXPECT_EQ(out.screenColor, 0xFFFFFFFFu);
    EXPECT_EQ(out.screenAmount, 0.0f);
    EXPECT_EQ(out.screenSaturation, 1.0f);
    EXPECT_EQ(out.seconds, 0.1f);

    EnvUpdate(env, nullptr, 0.1f, inside, view);
    EnvUpdate(env, nullptr, 0.1f, inside, view);
    EXPECT_EQ(out.updates, 3u);
    EXPECT_EQ(out.fogUpdate, 2u);
    EXPECT_EQ(out.fog.color, 0xFF608080u);
    EXPECT_EQ(out.fog.start, 5000.0f);
    EXPECT_EQ(out.fog.end, 3000.0f);
    EXPECT_EQ(out.hazeUpdate, 2u);
    EXPECT_EQ(out.hazeStart, 200.0f);
    EXPECT_EQ(out.hazeEnd, 1000.0f);

    // A new fog scale alone stamps the fog again, once.
    EnvSetFogScale(2);
    EnvUpdate(env, nullptr, 0.25f, inside, view);
    EnvUpdate(env, nullptr, 0.1f, inside, view);
    EXPECT_EQ(out.fogUpdate, 4u);
    EXPECT_EQ(out.fog.end, 6000.0f);
    EXPECT_EQ(out.hazeUpdate, 2u);
    EXPECT_EQ(out.seconds, 0.1f);
    // The scale never drops below a tenth.
    EnvSetFogScale(0);
    EXPECT_FLOAT_EQ(EnvGetFogScale(), 0.1f);
    EnvDestroy(env);
}

TEST(EnvOutputTest, TurbulentWindSwingsTowardsTheGust) {
    EnvOutKeeper keep;
    MapEnvironment* env = EnvCreateDefault(RECT);
    EnvInit(env);
    const float point[3] = {3000, 3000, 0}, view[3] = {1, 0, 0};
    const EnvOutput& out = env->output;
    // Calm and unchanged: the models keep their wind.
    EnvUpdate(env, nullptr, 0.5f, point, view);
    EXPECT_EQ(out.windUpdate, 0u);

    env->base.settings.windTurbulence = 0.5f;
    env->base.settings.windStrength = 10;
    EnvSetWindClock(0);
    EnvUpdate(env, nullptr, 1.0f, point, view);
    // Clock 1: gust unit(sin 2.223, sin 3.3473123, 0); half-way from (1, 0, 0), strength 10.
    ASSERT_EQ(out.windUpdate, 2u);
    EXPECT_NEAR(out.wind.x, 9.920988f, 1e-4f);
    EXPECT_NEAR(out.wind.y, -1.254591f, 1e-4f);
    EXPECT_EQ(out.wind.z, 0.0f);
    EXPECT_EQ(env->windDirection.x, 1.0f);

    // Calmed and turned: recomputed once more, the direction following the azimuth; then kept.
    env->base.settings.windTurbulence = 0;
    env->base.settings.windAzimuth = 1.5707964f;
    EnvUpdate(env, nullptr, 1.0f, point, view);
    ASSERT_EQ(out.windUpdate, 3u);
    EXPECT_NEAR(out.wind.x, 0.0f, 1e-4f);
    EXPECT_NEAR(out.wind.y, 10.0f, 1e-4f);
    EXPECT_NEAR(env->windDirection.y, 1.0f, 1e-6f);
    EnvUpdate(env, nullptr, 1.0f, point, view);
    EXPECT_EQ(out.windUpdate, 3u);
    EXPECT_NEAR(out.wind.y, 10.0f, 1e-4f);
    EnvDestroy(env);
}

// A wind value that is not finite counts as 0: the models get the wind they would get with 0
// there, never a NaN.
TEST(EnvOutputTest, AWindValueThatIsNotFiniteCountsAsZero) {
    struct Case {
        const char* what;
        float EnvSettings::*field;
    };
    const Case cases[] = {
        {"azimuth", &EnvSettings::windAzimuth},
        {"elevation", &EnvSettings::windElevation},
        {"turbulence", &EnvSettings::windTurbulence},
        {"strength", &EnvSettings::windStrength},
    };
    const float point[3] = {3000, 3000, 0}, view[3] = {1, 0, 0};
    auto windWith = [&](float EnvSettings::*field, float value) {
        EnvOutKeeper keep;
        MapEnvironment* env = EnvCreateDefault(RECT);
        EnvInit(env);
        EnvSettings& s = env->base.settings;
        s.windAzimuth = 0.5f, s.windElevation = 0.25f, s.windTurbulence = 0.5f;
        s.windStrength = 10;
        s.*field = value;
        EnvSetWindClock(0);
        EnvUpdate(env, nullptr, 1.0f, point, view);
        const EnvOutput out = env->output;
        EnvDestroy(env);
        EXPECT_EQ(out.windUpdate, 1u);
        return out.windUpdate ? out.wind : Coord3f{-1, -1, -1};
    };
    for (const Case& c : cases) {
        const Coord3f calm = windWith(c.field, 0);
        for (float bad : {NAN, INFINITY, -INFINITY}) {
            const Coord3f w = windWith(c.field, bad);
            EXPECT_EQ(w.x, calm.x) << c.what << " " << bad;
            EXPECT_EQ(w.y, calm.y) << c.what << " " << bad;
            EXPECT_EQ(w.z, calm.z) << c.what << " " << bad;
        }
    }
    // The calm strength gives no wind at all; a turned azimuth still gives some.
    const Coord3f none = windWith(&EnvSettings::windStrength, 0);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_NE(windWith(&EnvSettings::windAzimuth, 0).x, 0.0f);
}
