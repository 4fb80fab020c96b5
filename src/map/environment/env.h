// The environment of a map: a base record of mood settings (clouds, screen effect, fog, light,
// sky, water, wind) and local zones (circles or polygons) that override groups of them near a
// point; each frame the zones covering the point of interest are blended with the base by
// weight. Tagged records serve as sources for fades.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t {
    ENV_GROUP_CLOUDS = 0x1,
    ENV_GROUP_SCREEN = 0x2,
    ENV_GROUP_FOG = 0x4,
    ENV_GROUP_LIGHT = 0x8,
    ENV_GROUP_SPARE = 0x20,
    ENV_GROUP_SKY = 0x40,
    ENV_GROUP_WATER = 0x80,
    ENV_GROUP_WIND = 0x100,
};

struct EnvColor {
    uint8_t b, g, r, a;
};

// The settings of a record: every group from clouds to wind.
// What the water reflects (the environment's water flags): the caller's extra models, the
// props and zones, the terrain. The stored word's other bits mean nothing.
enum : uint32_t {
    ENV_WATER_REFLECT_EXTRA = 0x1,
    ENV_WATER_REFLECT_PROPS = 0x2,
    ENV_WATER_REFLECT_TERRAIN = 0x4,
    ENV_WATER_REFLECT_ALL = ENV_WATER_REFLECT_EXTRA | ENV_WATER_REFLECT_PROPS |
                            ENV_WATER_REFLECT_TERRAIN,
};

struct EnvSettings {
    float cloudOpacity, cloudBand, cloudAltitude, cloudTexScale, cloudSpeed;
    std::u16string cloudTexture;
    float screenLevel, screenValue2, screenValue3;
    EnvColor screenTint;
    EnvColor fogColor;
    float fogStart, fogEnd, hazeStart, hazeEnd;
    EnvColor ambientColor;
    float ambientIntensity;
    EnvColor sunColor;
    float sunIntensity;
    float sunAngle;
    std::u16string spareName;
    float sky[6];
    std::u16string skyTextures[4];
    uint32_t waterKind, waterFlags; // waterFlags: ENV_WATER_REFLECT_* bits
    float waterHeight;
    float water[9];
    EnvColor waterColorA, waterColorB;
    std::u16string waterTextures[2];
    float windAzimuth, windElevation, windTurbulence, windStrength;
};

struct EnvRecord {
    float centreX = 0, centreY = 0;
    float inner = 0, outer = 0; // squared
    uint32_t groups = 0xFFFFFFFF;
    EnvSettings settings{};
    std::vector<Coord2f> polygon; // empty for a circle zone
    int64_t tag = -1;             // tag value, or -1 when untagged
    bool disabled = false;
};

// The renderer's fog (ARGB colour, start, end) as the environment asks for it.
struct EnvFogValues {
    uint32_t color = 0;
    float start = 0, end = 0;
};

// What the environment's results ask of the renderer's fog and haze, the screen effect and the
// models' wind, kept for the map's drawing, which gives them over after each update of the map.
// `updates` counts the updates; the fog's, the haze's and the wind's stamps are the update that
// last changed them (0 for none since EnvInit), so that each goes out only when it changes and
// the models keep their wind while it is calm. The screen effect takes its values and the
// update's step every update.
struct EnvOutputDrawing;
struct EnvOutput {
    // The base fog and haze of EnvInit, given before the first update's.
    bool initialised = false;
    EnvFogValues initFog;
    float initHazeStart = 0, initHazeEnd = 0;
    uint64_t updates = 0;
    float seconds = 0;
    float screenLevel = 0, screenAmount = 0, screenSaturation = 0;
    uint32_t screenColor = 0;
    EnvFogValues fog;
    uint64_t fogUpdate = 0;
    float hazeStart = 0, hazeEnd = 0;
    uint64_t hazeUpdate = 0;
    Coord3f wind{};
    uint64_t windUpdate = 0;
    // What the drawing gave last; made at its first look, released through the map's drawing
    // record as the environment goes.
    EnvOutputDrawing* drawing = nullptr;
};

struct Fireworks;
struct EnvScene;
struct EnvLights;
struct MapEnvironment {
    EnvRecord base;
    std::vector<EnvRecord> zones;
    EnvSettings current{};
    float mapRect[4] = {};
    uint32_t reflectionWanted = 0;  // set by the water's update each frame
    Fireworks* fireworks = nullptr; // the running show, or none
    EnvSettings savedBase{};        // the base settings while a show runs
    EnvScene* scene = nullptr;      // the sky and clouds' state, made by the first update
    EnvLights* lights = nullptr;    // what the lights show, from EnvInit on
    float fogScaleInUse = 1;        // the module fog scale at the last update
    Coord3f windDirection{1, 0, 0}; // unit; kept while the wind is calm and unchanged
    EnvOutput output;               // the renderer's, the screen effect's and the models' part
};

// The fog scale of every environment (the high-detail preference's); at least 0.1.
void EnvSetFogScale(float scale);
float EnvGetFogScale();
// The gust clock, shared by every environment and advanced only while the wind is recomputed.
void EnvSetWindClock(float seconds);

void EnvDefaultSettings(EnvSettings* settings);
MapEnvironment* EnvCreateDefault(const float mapRect[4]);
// The map's drawing puts the renderer's fog and haze and the screen effect to rest as an
// environment goes, whether it drew one or not.
void EnvDestroy(MapEnvironment* env);

// The weight of a zone at a ground point, or false when the zone does not apply there.
bool EnvZoneWeight(const EnvRecord& zone, float x, float y, float* weight);
// Blends the zones that cover (x, y) with the base into `result` (the numeric part of the
// per-frame update; the renderer and the sky, cloud, light and water hand-offs are the
// callers').
void EnvBlend(const MapEnvironment* env, float x, float y, EnvSettings* result);
// The per-frame step: blends at the point of interest, makes the result current and hands the
// lights, the sky and the water their parts; keeps what the renderer, the screen effect and the
// models are to take (MapEnvironment::output). `view` is the camera's unit view direction.
struct MapWater;
void EnvUpdate(MapEnvironment* env, MapWater* water, float seconds, const float point[3],
               const float view[3]);
// Copies the settings of the record tagged B over the one tagged A (the base when A is unknown).
void EnvFade(MapEnvironment* env, uint32_t tagA, uint32_t tagB);
float EnvGetViewDistance(const MapEnvironment* env, float fogScale);

// Starts a fireworks show (nothing while one runs) and turns the base settings to night until
// it stops. `textures` are the four particle textures; `sound` may be empty.
void EnvStartFireworks(MapEnvironment* env, const std::u16string textures[4],
                       const std::u16string& skyTexture, const std::u16string& sound,
                       uint32_t mode);
void EnvStopFireworks(MapEnvironment* env);
// The show's frame, first of the environment's update; the map's drawing draws the show.
void EnvAdvanceFireworks(MapEnvironment* env, float seconds, const float viewDirection[3]);
float EnvGetWindStrength(const MapEnvironment* env);

// Readies a created environment: the base settings become current, the lights take the base
// light group (the map's drawing lights the map rectangle with them), the water (when given) takes
// the base water textures, and the base fog and haze are kept for the renderer.
void EnvInit(MapEnvironment* env, MapWater* water = nullptr);
enum : uint32_t {
    ENV_LIGHT_PARAMS_CURRENT = 0,
    ENV_LIGHT_PARAMS_BASE = 1,
};
// The light group of the current (blended) or the base environment; false (logged) for any
// other type.
struct EnvLightRecord;
bool EnvGetLightParams(const MapEnvironment* env, uint32_t type, EnvLightRecord* out);
// The unit direction the sun's light travels in, from its angle above the horizon.
Coord3f EnvGetSunDirection(const MapEnvironment* env);
uint32_t EnvGetKind(const MapEnvironment* env);

constexpr uint32_t ENV_SIGNATURE = 0x92991030;
constexpr uint32_t ENV_VERSION = 16;
// The Environment chunk: tables of distinct group entries referred to by index from the base
// and each zone. Null on any malformed data (indices outside their tables, names outside the
// dependency list, a missing record).
MapEnvironment* EnvImport(const float mapRect[4], uint32_t bytes, const void* data,
                          const char16_t* deps);
