// The renderer's side of the map environment's lights: its sun, second sun and camera light and
// their light zones, made from what the environment's lights show and kept with them.
#pragma once

#include "base/rtl/math.h"
#include "gr/light.h"
#include "map/environment/envlight.h"

#include <cstdint>

struct EnvLightsDrawing {
    HGrLight sun = nullptr, cameraLight = nullptr, secondSun = nullptr;
    HGrLightZone cameraZone = nullptr, secondZone = nullptr;
    Coord3f sunDirection{};
    // The light group and update the renderer's lights show.
    EnvLightRecord record{};
    uint32_t updates = 0;
};

constexpr float ENV_CAMERA_LIGHT_SHARE = 0.35f;

void EnvLightInit(EnvLightsDrawing* lights, const float mapRect[4], const EnvLightRecord& record);
// Closes every light and zone made; a second call has nothing left to close.
void EnvLightDestroy(EnvLightsDrawing* lights);
// `view` is the camera's unit view direction.
void EnvLightUpdate(EnvLightsDrawing* lights, const Coord3f& view, const EnvLightRecord& previous,
                    const EnvLightRecord& current);
// False (logged) for a zone other than the three of envlight.h.
bool EnvLightSetZone(EnvLightsDrawing* lights, uint32_t zone);
Coord3f EnvLightGetSunDirection(const EnvLightsDrawing* lights);

// Makes the environment's renderer lights at the first call after EnvInit and brings them to
// its last update; nothing for an environment without lights.
void EnvLightsDraw(MapEnvironment* env);
// Closes the lights and deletes the drawing; the map's drawing record calls it when the
// environment goes.
void EnvLightsDrawRelease(EnvLightsDrawing* drawing);

// 0 the renderer's default zone, 1 the camera light's, 2 the second sun's, for the models that
// take the active zone; false (logged) for any other or without lights.
bool EnvSetLightZone(MapEnvironment* env, uint32_t zone);
// The same for the current map's environment; false (logged) without one.
bool MapEnvSetLightZone(uint32_t zone);
