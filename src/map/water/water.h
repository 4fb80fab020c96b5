// The map's water surface: a flat disc at the water altitude that bobs with a slow wave and is
// drawn with one of five techniques, from a scrolling pattern to a program with perturbation,
// reflection, fresnel and a sun highlight. Its reflection quality and noise textures come from
// the Water chunk, its look from the blended environment each frame. The map keeps the wave,
// the names and each update's inputs; the map's drawing (mapdraw/waterdraw) chooses the
// technique the device can draw, makes the renderer objects and plays the frames on them.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t WATER_NOISE_TEXTURES = 32;
constexpr uint32_t WATER_TECHNIQUES = 5;
constexpr uint32_t WATER_RENDER_LAYER = 7;
constexpr float WATER_FAR_DISTANCE = 28072.0f;

enum EWaterTechnique : uint32_t {
    WATER_TECHNIQUE_PATTERN = 0,
    WATER_TECHNIQUE_NOISE = 1,
    WATER_TECHNIQUE_PERTURBATION = 2,
    WATER_TECHNIQUE_SHADER = 3,
    WATER_TECHNIQUE_HIGHLIGHT = 4,
    WATER_TECHNIQUE_NONE = 5, // nothing chosen yet: the next draw builds everything
};

// The environment's water parameters as the update receives them.
struct WaterParams {
    float height;
    float farDistance;
    float values[9];
    float windX, windY;
    uint32_t colorA, colorB; // 0xAARRGGBB
};

// What the drawing keeps with the water (its textures, materials, programs and model): made
// above the map at the first draw, released with the water through the map's drawing record.
struct WaterDrawing;

struct MapWater {
    std::vector<std::u16string> noiseNames;
    std::u16string patternName, perturbationName;
    uint32_t reflectQuality = 0;
    // The disc's radius: a distance from the environment that is not a positive number keeps
    // the one it has.
    float farDistance = WATER_FAR_DISTANCE;
    float altitude = 0;
    uint32_t visible = 1;
    float phase[3] = {};
    // The last update's inputs, which the drawing plays at its next draw; the seconds add up
    // until it has taken them.
    WaterParams params{};
    float point[3] = {};
    Coord3f sunDirection{0, 0, 0};
    uint32_t sunColor = 0;
    // The sun far away against its direction, mirrored about the water: where the highlight
    // is centred.
    Coord3f sunPoint{0, 0, 0};
    float pendingSeconds = 0;
    // Updates run, and changes of the pattern or perturbation name: the drawing plays each
    // update once and remakes everything when its count of changes falls behind.
    uint32_t updates = 0;
    uint32_t nameChanges = 0;
    WaterDrawing* drawing = nullptr;
};

MapWater* WaterCreateDefault();
// Null (logged) when the dependency list does not hold the 32 noise texture names.
MapWater* WaterCreateFromChunk(uint32_t bytes, const void* data, const char16_t* deps);
// Releases the drawing (through the map's drawing record) and the names; null is allowed.
void WaterDestroy(MapWater* water);
float WaterGetAltitude(const MapWater* water);
// Store the name; the next draw drops the model and every resource and rebuilds them.
void WaterSetPatternName(MapWater* water, const std::u16string& name);
void WaterSetPerturbationName(MapWater* water, const std::u16string& name);
// The frame's step: the wave, the disc's radius, the visibility and the inputs the drawing
// plays. `sunColor` is 0xAARRGGBB; `reflectionWanted` tells whether the environment asks for
// the reflection pass this frame (the drawing adds whether its technique has one).
void WaterUpdate(MapWater* water, float seconds, const float point[3], const Coord3f& sunDirection,
                 uint32_t sunColor, const WaterParams& params, uint32_t* reflectionWanted);

// The level the environment asks for (1 to 4).
uint32_t WaterWantedTechnique(const WaterParams& params);
bool WaterTechniqueUsesReflection(uint32_t technique);
