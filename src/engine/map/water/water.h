// The map's water surface: its reflection quality and noise textures from the Water chunk, and
// its level and wave from the blended environment each frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t WATER_NOISE_TEXTURES = 32;

struct MapWater {
    uint32_t reflectQuality = 0;
    std::vector<std::u16string> noiseNames;
    std::u16string patternName, perturbationName;
    float altitude = 0;
    float farDistance = 28072.0f;
    uint32_t visible = 1;
    uint32_t storedColor = 0xC0C0C0C0;
    float phase[3] = {};
};

// The environment's water parameters as the update receives them.
struct WaterParams {
    float height;
    float farDistance;
    float values[9];
    float windX, windY;
    uint32_t colorA, colorB; // 0xAARRGGBB
};

MapWater* WaterCreateDefault();
// Null when the dependency list does not hold the 32 noise texture names.
MapWater* WaterCreateFromChunk(uint32_t bytes, const void* data, const char16_t* deps);
void WaterDestroy(MapWater* water);
float WaterGetAltitude(const MapWater* water);
void WaterSetPatternName(MapWater* water, const std::u16string& name);
void WaterSetPerturbationName(MapWater* water, const std::u16string& name);
// Advances the wave and takes the level, distance and visibility from the parameters.
void WaterUpdateLevel(MapWater* water, float seconds, const WaterParams& params);
