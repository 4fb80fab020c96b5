// The environment's lights: a sun with an ambient second colour, a copy of it in a second light
// zone, and a white light in a camera zone that follows the view from above and behind. The map
// keeps what they show; the map's drawing makes and moves the renderer's lights from it.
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

enum : uint32_t {
    ENV_LIGHT_ZONE_DEFAULT = 0,
    ENV_LIGHT_ZONE_CAMERA = 1,
    ENV_LIGHT_ZONE_SECOND = 2,
};

// The renderer's lights of an environment, kept by the map's drawing: made at the first frame
// drawn after EnvInit, released through the map's drawing record with the environment.
struct EnvLightsDrawing;

// What the lights show: the base light group at EnvInit, then each update's blend, and the view
// of that update. `updates` counts the updates so that the drawing follows each one once.
struct EnvLights {
    EnvLightRecord record{};
    Coord3f view{};
    uint32_t updates = 0;
    EnvLightsDrawing* drawing = nullptr;
};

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
// Keeps the base light group for the sun, second sun and camera light (the map's drawing makes
// them over the map rectangle); environments without them light nothing.
void EnvInitLights(MapEnvironment* env);
// Hands the renderer's lights, when they were made, back to the map's drawing record.
void EnvDestroyLights(MapEnvironment* env);
