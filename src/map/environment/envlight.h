// The environment's lights: a sun with an ambient second colour, a copy of it in a second light
// zone, and a white light in a camera zone that follows the view from above and behind.
#pragma once

#include "base/rtl/math.h"
#include "map/environment/env.h"

#include <cstdint>

// The light group of a blended environment, as the light queries hand it out.
struct EnvLightRecord {
    EnvColor ambient;
    float ambientIntensity;
    EnvColor sun;
    float sunIntensity;
    float sunAngle; // radians
};
static_assert(sizeof(EnvLightRecord) == 20);

// The renderer's lights and light zones; zone 0 is the renderer's default zone. The default
// creates nothing and logs once.
struct EnvLightServices {
    uintptr_t (*createZone)(uint32_t kind);
    uintptr_t (*createLight)(uintptr_t zone, uint32_t type, uint32_t color, float intensity);
    void (*setColor)(uintptr_t light, uint32_t color, float intensity);
    void (*setSecondColor)(uintptr_t light, uint32_t color, float intensity);
    void (*setDirection)(uintptr_t light, const Coord3f& direction);
    void (*setZoneBounds)(uintptr_t zone, const float rect[4], uint32_t tiles);
    void (*setZoneDefault)();
    void (*setZoneActive)(uintptr_t zone);
    void (*release)(uintptr_t handle);
};
void EnvLightSetServices(const EnvLightServices* services);

enum : uint32_t {
    ENV_LIGHT_ZONE_DEFAULT = 0,
    ENV_LIGHT_ZONE_CAMERA = 1,
    ENV_LIGHT_ZONE_SECOND = 2,
};

struct EnvLights {
    uintptr_t cameraLight = 0, cameraZone = 0, sun = 0, secondSun = 0, secondZone = 0;
    Coord3f sunDirection{};
};

constexpr float ENV_CAMERA_LIGHT_SHARE = 0.35f;

void EnvLightInit(EnvLights* lights, const float mapRect[4], const EnvLightRecord& record);
void EnvLightDestroy(EnvLights* lights);
// `view` is the camera's unit view direction.
void EnvLightUpdate(EnvLights* lights, const Coord3f& view, const EnvLightRecord& previous,
                    const EnvLightRecord& current);
// False (logged) for a zone other than the three above.
bool EnvLightSetZone(EnvLights* lights, uint32_t zone);
Coord3f EnvLightGetSunDirection(const EnvLights* lights);
// The direction of the camera's light for a view direction.
Coord3f EnvLightCameraDirection(const Coord3f& view);

// A light colour as the renderer's 0xAARRGGBB word, opaque.
uint32_t EnvLightColorWord(const EnvColor& color);
// The sun direction for an angle above the horizon (z grows downwards).
Coord3f EnvLightSunDirectionOf(float angle);
EnvLightRecord EnvLightRecordOf(const EnvSettings& settings);
// The environment's side: the lights follow each blend (before it becomes current) and go
// with the environment.
void EnvUpdateLights(MapEnvironment* env, const float view[3], const EnvSettings& blended);
// The renderer's sun, second sun and camera light from the base light group over the map
// rectangle; environments without them light nothing.
void EnvInitLights(MapEnvironment* env);
void EnvDestroyLights(MapEnvironment* env);
