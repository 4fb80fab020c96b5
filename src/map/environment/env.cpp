#include "map/environment/env.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "map/environment/envlight.h"
#include "map/environment/envscene.h"
#include "map/mapdrawing.h"
#include "map/water/water.h"

#include <cmath>
#include <initializer_list>

namespace {

EnvColor Color(uint32_t argb) {
    return EnvColor{uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)};
}

struct Sum {
    double v[64] = {};
    double weight = 0;
};

// The blended values of a group, as a flat list of floats (colours per channel).
void ScreenValues(const EnvSettings& s, float* out) {
    out[0] = s.screenLevel, out[1] = s.screenValue2, out[2] = s.screenValue3;
    out[3] = s.screenTint.b, out[4] = s.screenTint.g, out[5] = s.screenTint.r;
}
void FogValues(const EnvSettings& s, float* out) {
    out[0] = s.fogColor.b, out[1] = s.fogColor.g, out[2] = s.fogColor.r;
    out[3] = s.fogStart, out[4] = s.fogEnd, out[5] = s.hazeStart, out[6] = s.hazeEnd;
}
void LightValues(const EnvSettings& s, float* out) {
    out[0] = s.ambientColor.b, out[1] = s.ambientColor.g, out[2] = s.ambientColor.r;
    out[3] = s.ambientIntensity;
    out[4] = s.sunColor.b, out[5] = s.sunColor.g, out[6] = s.sunColor.r;
    out[7] = s.sunIntensity;
}
void SkyValues(const EnvSettings& s, float* out) {
    for (int i = 0; i < 6; ++i)
        out[i] = s.sky[i];
}
void WaterValues(const EnvSettings& s, float* out) {
    for (int i = 0; i < 9; ++i)
        out[i] = s.water[i];
    const EnvColor c[2] = {s.waterColorA, s.waterColorB};
    for (int k = 0; k < 2; ++k) {
        out[9 + 4 * k] = c[k].b, out[10 + 4 * k] = c[k].g;
        out[11 + 4 * k] = c[k].r, out[12 + 4 * k] = c[k].a;
    }
}
void WindValues(const EnvSettings& s, float* out) {
    out[0] = s.windAzimuth, out[1] = s.windElevation, out[2] = s.windTurbulence;
    out[3] = s.windStrength;
}

uint8_t Byte(double v) {
    ASSERTMSG(v < 255.5, "color.r < 255.5");
    return uint8_t(std::lround(v));
}

struct Group {
    uint32_t bit;
    int count;
    void (*values)(const EnvSettings&, float*);
};

const Group GROUPS[] = {
    {ENV_GROUP_SCREEN, 6, ScreenValues}, {ENV_GROUP_FOG, 7, FogValues},
    {ENV_GROUP_LIGHT, 8, LightValues},   {ENV_GROUP_SKY, 6, SkyValues},
    {ENV_GROUP_WATER, 17, WaterValues},  {ENV_GROUP_WIND, 4, WindValues},
};

void Store(EnvSettings* s, uint32_t group, const float* v) {
    switch (group) {
    case ENV_GROUP_SCREEN:
        s->screenLevel = v[0], s->screenValue2 = v[1], s->screenValue3 = v[2];
        s->screenTint = EnvColor{Byte(v[3]), Byte(v[4]), Byte(v[5]), 0xFF};
        break;
    case ENV_GROUP_FOG:
        s->fogColor = EnvColor{Byte(v[0]), Byte(v[1]), Byte(v[2]), 0xFF};
        s->fogStart = v[3], s->fogEnd = v[4], s->hazeStart = v[5], s->hazeEnd = v[6];
        break;
    case ENV_GROUP_LIGHT:
        s->ambientColor = EnvColor{Byte(v[0]), Byte(v[1]), Byte(v[2]), 0xFF};
        s->ambientIntensity = v[3];
        s->sunColor = EnvColor{Byte(v[4]), Byte(v[5]), Byte(v[6]), 0xFF};
        s->sunIntensity = v[7];
        break;
    case ENV_GROUP_SKY:
        for (int i = 0; i < 6; ++i)
            s->sky[i] = v[i];
        break;
    case ENV_GROUP_WATER:
        for (int i = 0; i < 9; ++i)
            s->water[i] = v[i];
        s->waterColorA = EnvColor{Byte(v[9]), Byte(v[10]), Byte(v[11]), Byte(v[12])};
        s->waterColorB = EnvColor{Byte(v[13]), Byte(v[14]), Byte(v[15]), Byte(v[16])};
        break;
    default:
        s->windAzimuth = v[0], s->windElevation = v[1], s->windTurbulence = v[2];
        s->windStrength = v[3];
        break;
    }
}

} // namespace

void EnvDefaultSettings(EnvSettings* s) {
    *s = EnvSettings{};
    s->cloudOpacity = 1.0f, s->cloudBand = 0, s->cloudAltitude = 1600, s->cloudTexScale = 4;
    s->cloudSpeed = 0.5f;
    s->screenLevel = 0, s->screenValue2 = 1.0f, s->screenValue3 = 0;
    s->screenTint = Color(0xFFFFFFFF);
    s->fogColor = Color(0xFF608080);
    s->fogStart = 5000, s->fogEnd = 15000, s->hazeStart = -1000, s->hazeEnd = -1000;
    s->ambientColor = Color(0xFFC8C8FF), s->ambientIntensity = 0.7f;
    s->sunColor = Color(0xFFFFFF80), s->sunIntensity = 0.8f;
    s->sunAngle = 0.7853982f;
    s->sky[0] = 1.0f;
    s->waterKind = 1, s->waterFlags = ENV_WATER_REFLECT_ALL, s->waterHeight = 0;
    for (int i = 0; i < 6; ++i)
        s->water[i] = 1.0f;
    s->water[6] = 0.5f, s->water[7] = 0, s->water[8] = 0.5f;
    s->waterColorA = Color(0xC080B0D0), s->waterColorB = Color(0x60808080);
}

namespace {

float s_envFogScale = 1.0f;
float s_envWindClock = 0;

// Fog ends further out with the scale.
EnvFogValues EnvFogOf(const EnvSettings& s, float scale) {
    return EnvFogValues{EnvLightColorWord(s.fogColor), s.fogStart, s.fogEnd * scale};
}

} // namespace

void EnvSetFogScale(float scale) {
    s_envFogScale = std::fmax(scale, 0.1f);
}
float EnvGetFogScale() {
    return s_envFogScale;
}
void EnvSetWindClock(float seconds) {
    s_envWindClock = seconds;
}

void EnvInit(MapEnvironment* env, MapWater* water) {
    env->windDirection = Coord3f{1, 0, 0};
    env->current = env->base.settings;
    env->fogScaleInUse = s_envFogScale;
    env->reflectionWanted = 0;
    EnvInitLights(env);
    const EnvSettings& base = env->base.settings;
    if (water) {
        if (!base.waterTextures[0].empty())
            WaterSetPatternName(water, base.waterTextures[0]);
        if (!base.waterTextures[1].empty())
            WaterSetPerturbationName(water, base.waterTextures[1]);
    }
    // Haze distances are stored negated.
    EnvOutput& out = env->output;
    out.initialised = true;
    out.initFog = EnvFogOf(base, env->fogScaleInUse);
    out.initHazeStart = -base.hazeStart, out.initHazeEnd = -base.hazeEnd;
}

MapEnvironment* EnvCreateDefault(const float mapRect[4]) {
    MapEnvironment* env = new MapEnvironment;
    EnvDefaultSettings(&env->base.settings);
    env->current = env->base.settings;
    for (int i = 0; i < 4; ++i)
        env->mapRect[i] = mapRect[i];
    return env;
}

void EnvDestroy(MapEnvironment* env) {
    if (env) {
        EnvStopFireworks(env);
        EnvDestroyScene(env);
        EnvDestroyLights(env);
        EnvOutputDrawing* drawing = env->output.drawing;
        delete env;
        MapDrawReleaseEnvOutput(drawing);
    }
}

bool EnvZoneWeight(const EnvRecord& zone, float x, float y, float* weight) {
    const Coord2f p{x, y};
    if (!zone.polygon.empty()) {
        if (!MathPointInPolygon(p, zone.polygon.data(), unsigned(zone.polygon.size())))
            return false;
        if (zone.inner == 0) {
            *weight = 1;
            return true;
        }
        float d = INFINITY;
        for (size_t i = 0; i < zone.polygon.size(); ++i)
            d = std::fmin(d, MathDistSqPointSegment(p, zone.polygon[i],
                                                    zone.polygon[(i + 1) % zone.polygon.size()]));
        *weight = std::fmin(1.0f, d / zone.inner);
        return true;
    }
    const float dx = x - zone.centreX, dy = y - zone.centreY;
    const float d = dx * dx + dy * dy;
    if (d > zone.outer)
        return false;
    if (d < zone.inner) {
        *weight = 1;
        return true;
    }
    // A zone without a fade band (inner not below outer) has full weight up to its edge; the
    // fade would divide by zero.
    *weight = zone.outer > zone.inner ? (zone.outer - d) / (zone.outer - zone.inner) : 1.0f;
    return true;
}

void EnvBlend(const MapEnvironment* env, float x, float y, EnvSettings* result) {
    const EnvSettings& base = env->base.settings;
    Sum sums[6];
    double total = 0;
    const EnvRecord* cloudsHolder = &env->base;
    const EnvRecord* skyHolder = &env->base;
    const EnvRecord* waterHolder = &env->base;
    float bestClouds = -1, bestSky = -1, bestWater = -1;
    for (const EnvRecord& zone : env->zones) {
        float w;
        if (zone.disabled || !EnvZoneWeight(zone, x, y, &w))
            continue;
        if ((zone.groups & ENV_GROUP_CLOUDS) && w > bestClouds)
            bestClouds = w, cloudsHolder = &zone;
        if ((zone.groups & ENV_GROUP_SKY) && w > bestSky)
            bestSky = w, skyHolder = &zone;
        if ((zone.groups & ENV_GROUP_WATER) && w > bestWater)
            bestWater = w, waterHolder = &zone;
        total += w;
        for (int g = 0; g < 6; ++g) {
            float v[32];
            GROUPS[g].values((zone.groups & GROUPS[g].bit) ? zone.settings : base, v);
            for (int i = 0; i < GROUPS[g].count; ++i)
                sums[g].v[i] += double(w) * v[i];
            sums[g].weight += w;
        }
    }
    *result = base;
    for (int g = 0; g < 6; ++g) {
        if (sums[g].weight <= 0)
            continue;
        float v[32];
        GROUPS[g].values(base, v);
        double weight = sums[g].weight;
        if (weight < 1) {
            for (int i = 0; i < GROUPS[g].count; ++i)
                sums[g].v[i] += (1 - weight) * v[i];
            weight = 1;
        }
        float out[32];
        for (int i = 0; i < GROUPS[g].count; ++i)
            out[i] = float(sums[g].v[i] / weight);
        Store(result, GROUPS[g].bit, out);
    }
    (void)total;
    const EnvSettings& clouds = cloudsHolder->settings;
    result->cloudOpacity = clouds.cloudOpacity, result->cloudBand = clouds.cloudBand;
    result->cloudAltitude = clouds.cloudAltitude, result->cloudTexScale = clouds.cloudTexScale;
    result->cloudSpeed = clouds.cloudSpeed, result->cloudTexture = clouds.cloudTexture;
    result->skyTextures[3] = skyHolder->settings.skyTextures[3];
    const EnvSettings& water = waterHolder->settings;
    result->waterKind = water.waterKind, result->waterFlags = water.waterFlags;
    result->waterHeight = water.waterHeight;
    for (int i = 0; i < 2; ++i)
        result->waterTextures[i] =
            water.waterTextures[i].empty() ? base.waterTextures[i] : water.waterTextures[i];
    // A wind value that is not a number would reach the models' cloth and the water's flow
    // direction: it counts as 0.
    for (float* wind : {&result->windAzimuth, &result->windElevation, &result->windTurbulence,
                        &result->windStrength})
        if (!std::isfinite(*wind))
            *wind = 0;
}

void EnvFade(MapEnvironment* env, uint32_t tagA, uint32_t tagB) {
    EnvRecord* source = nullptr;
    EnvRecord* dest = nullptr;
    for (EnvRecord& zone : env->zones) {
        if (zone.tag == int64_t(tagB) && !source)
            source = &zone;
        if (zone.tag == int64_t(tagA) && !dest)
            dest = &zone;
    }
    if (!source) {
        LogMsg(LOG_ERROR, "EnvFade() could not find tagged environment %u", tagB);
        return;
    }
    if (tagA == tagB)
        return;
    if (!dest)
        dest = &env->base;
    dest->settings = source->settings;
    // The sky and the clouds remake their models for the new settings.
    if (env->scene)
        env->scene->clouds.selection.key = env->scene->sky.selection.key = ENV_SELECTION_INVALID;
}

float EnvGetViewDistance(const MapEnvironment* env, float s) {
    const float e = env->current.fogEnd;
    return s > 1 ? e * (s + 0.5f) : s * e;
}

float EnvGetWindStrength(const MapEnvironment* env) {
    return env->current.windStrength / 800.0f;
}

namespace {

bool EnvSameColor(EnvColor a, EnvColor b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

Coord3f EnvWindDirectionOf(float azimuth, float elevation) {
    return {std::cos(azimuth) * std::cos(elevation), std::sin(azimuth) * std::cos(elevation),
            std::sin(elevation)};
}

Coord3f EnvUnit(Coord3f v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0 ? Coord3f{v.x / len, v.y / len, v.z / len} : v;
}

uint32_t Argb(EnvColor c) {
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

} // namespace

namespace {

// The wind swings between its direction and a gust that wanders in the horizontal plane.
Coord3f EnvWindVector(const Coord3f& d, float turbulence, float strength, float clock) {
    const Coord3f g = EnvUnit({std::sin(2.223f * clock), std::sin(3.223f * clock + 0.1243123f), 0});
    const Coord3f w = EnvUnit({d.x + (g.x - d.x) * turbulence, d.y + (g.y - d.y) * turbulence,
                               d.z + (g.z - d.z) * turbulence});
    return {w.x * strength, w.y * strength, w.z * strength};
}

// The sun's colour as the water lights its highlight with it: each channel times the sun
// intensity, rounded back to a byte.
uint32_t EnvWaterSunColor(const EnvSettings& s) {
    auto channel = [&s](uint8_t c) -> uint32_t {
        const float v = std::round(float(c) * s.sunIntensity);
        return v > 0 ? (v < 255 ? uint32_t(v) : 255u) : 0u; // NaN falls to 0
    };
    return uint32_t(s.sunColor.a) << 24 | channel(s.sunColor.r) << 16 | channel(s.sunColor.g) << 8 |
           channel(s.sunColor.b);
}

} // namespace

void EnvUpdate(MapEnvironment* env, MapWater* water, float seconds, const float point[3],
               const float view[3]) {
    EnvSettings result;
    EnvBlend(env, point[0], point[1], &result);
    const EnvSettings& cur = env->current;
    EnvOutput& out = env->output;
    ++out.updates;
    out.seconds = seconds;
    out.screenLevel = result.screenLevel;
    out.screenAmount = result.screenValue3;
    out.screenColor = EnvLightColorWord(result.screenTint);
    out.screenSaturation = result.screenValue2;
    if (s_envFogScale != env->fogScaleInUse || !EnvSameColor(result.fogColor, cur.fogColor) ||
        result.fogStart != cur.fogStart || result.fogEnd != cur.fogEnd) {
        out.fog = EnvFogOf(result, s_envFogScale);
        out.fogUpdate = out.updates;
    }
    if (result.hazeStart != cur.hazeStart || result.hazeEnd != cur.hazeEnd) {
        out.hazeStart = -result.hazeStart, out.hazeEnd = -result.hazeEnd;
        out.hazeUpdate = out.updates;
    }
    if (result.windTurbulence > 0 || result.windAzimuth != cur.windAzimuth ||
        result.windElevation != cur.windElevation || result.windTurbulence != cur.windTurbulence ||
        result.windStrength != cur.windStrength) {
        s_envWindClock += seconds;
        env->windDirection = EnvWindDirectionOf(result.windAzimuth, result.windElevation);
        out.wind = EnvWindVector(env->windDirection, result.windTurbulence, result.windStrength,
                                 s_envWindClock);
        out.windUpdate = out.updates;
    }
    EnvUpdateLights(env, view, result);
    if (water) {
        if (result.waterTextures[0] != env->current.waterTextures[0])
            WaterSetPatternName(water, result.waterTextures[0]);
        if (result.waterTextures[1] != env->current.waterTextures[1])
            WaterSetPerturbationName(water, result.waterTextures[1]);
        // The horizontal part of the wind; straight up or down it points along x.
        const float hx = std::cos(result.windAzimuth), hy = std::sin(result.windAzimuth);
        WaterParams params{result.waterHeight,      33941.0f, {}, hx, hy, Argb(result.waterColorA),
                           Argb(result.waterColorB)};
        for (int i = 0; i < 9; ++i)
            params.values[i] = result.water[i];
        WaterUpdate(water, seconds, point, EnvLightSunDirectionOf(result.sunAngle),
                    EnvWaterSunColor(result), params, &env->reflectionWanted);
    } else {
        env->reflectionWanted = 0;
    }
    EnvUpdateScene(env, seconds, point, result);
    env->current = result;
    env->fogScaleInUse = s_envFogScale;
}
