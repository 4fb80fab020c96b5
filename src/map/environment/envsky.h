// The sky's geometry and per-frame values: the dome around the camera, the blend of the two
// selected environments, the haze constant, the scroll of the dome and its clouds, and the sun
// sprite. The map's drawing makes the renderer objects from these.
#pragma once

#include "base/rtl/math.h"
#include "map/environment/envclouds.h"

#include <cstdint>
#include <vector>

constexpr float SKY_FAR_DISTANCE = 33941.0f;
constexpr uint32_t SKY_DOME_RINGS = 11;
constexpr uint32_t SKY_RING_VERTICES = 24;
constexpr float SKY_SUN_SCALE = 25000.0f;

struct SkyVertex {
    Coord3f position;
    uint32_t color; // 0xAARRGGBB
    float u, v;
};

struct SkyMesh {
    std::vector<SkyVertex> vertices;
    std::vector<uint16_t> indices; // a triangle list
};

// The dome of radius `radius` (up is negative z), rings of 24 vertices from the horizon up.
void SkyBuildDome(float radius, SkyMesh* mesh);
// The sun's quad at `farDistance` against the sun direction; empty when its size is 0.
void SkyBuildSun(const Coord3f& sunDirection, float farDistance, float size, SkyMesh* mesh);

struct Sky {
    EnvSelection selection;
    float scrollDome = 0, scrollClouds = 1.5707964f;
};

// What a frame hands the renderer: whether the layer materials must change, the blend weights of
// two layers and the dome colour byte for devices without shaders.
struct SkyFrame {
    bool rebuild;
    uint32_t layers;
    float weights[2];
    uint32_t domeColor; // 255 - floor(first weight x 255), in every byte
    float haze[2] = {0, 0}; // the haze constant of the current environment (SkyHaze)
    float cloudScale = 1;   // the cloud dome's scale (SkyCloudDomeScale)
};
// False (logged) when the blend selected nothing.
bool SkyUpdate(Sky* sky, float seconds, const EnvSettings& current, SkyFrame* frame);
// The haze constant (1 / distance squared, -offset) and the cloud dome's scale.
void SkyHaze(const EnvSettings& s, float out[2]);
float SkyCloudDomeScale(const EnvSettings& s);
// A scroll angle as a texture offset in [0, 1).
float SkyScrollOffset(float angle);
