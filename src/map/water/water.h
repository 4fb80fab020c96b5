// The map's water surface: a flat disc at the water altitude that bobs with a slow wave and is
// drawn with one of five techniques, from a scrolling pattern to a program with perturbation,
// reflection, fresnel and a sun highlight. Its reflection quality and noise textures come from
// the Water chunk, its look from the blended environment each frame.
#pragma once

#include "base/rtl/array.h"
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
    WATER_TECHNIQUE_NONE = 5, // nothing chosen yet: the next update builds everything
};

// Device capability bits the choice reads.
enum : uint32_t {
    WATER_CAP_NO_STORED_MATERIAL = 0x200, // programs instead of the stored material
    WATER_CAP_PROGRAMS_A = 0x8000,
    WATER_CAP_STAGES = 0x80000,
    WATER_CAP_PROGRAMS_B = 0x800000,
};

enum EWaterConstant : uint32_t {
    WATER_CONST_ABSORPTION,
    WATER_CONST_FRESNEL,
    WATER_CONST_PATTERN,
    WATER_CONST_SPECULAR_COLOR,
    WATER_CONSTANTS
};

struct MapWater {
    uint32_t constants[WATER_CONSTANTS] = {};
    bool constantsFound = false;
    uint32_t techniqueAllowed[WATER_TECHNIQUES] = {1, 1, 1, 1, 1};
    uint32_t storedColor = 0xC0C0C0C0; // colour A with its alpha kept within 1..254
    float farDistance = WATER_FAR_DISTANCE;
    uintptr_t materials[WATER_NOISE_TEXTURES] = {};
    uintptr_t model = 0;
    uintptr_t geoset = 0;
    std::vector<std::u16string> noiseNames;
    std::u16string patternName, perturbationName;
    uintptr_t programs[2] = {};
    uint32_t reflectQuality = 0;
    float altitude = 0;
    uint32_t technique = WATER_TECHNIQUE_NONE;
    uintptr_t textureColor = 0;
    uintptr_t textureFresnel = 0;
    uintptr_t textureNoise[WATER_NOISE_TEXTURES] = {};
    uintptr_t texturePattern = 0;
    uintptr_t texturePerturbation = 0;
    uintptr_t textureReflection = 0;
    uint32_t reflectionDims[2] = {};
    uintptr_t textureSpecular = 0;
    uint32_t visible = 1;
    uintptr_t vertexPrograms[2] = {};
    // Animation state.
    float phase[3] = {};
    float patternScroll[2] = {};
    float perturbationScroll[2] = {};
    float noiseCounter = 0;
    uint32_t noiseFrame = 0;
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
// Null (logged) when the dependency list does not hold the 32 noise texture names.
MapWater* WaterCreateFromChunk(uint32_t bytes, const void* data, const char16_t* deps);
// Releases every renderer object, the programs and the names; null is allowed.
void WaterDestroy(MapWater* water);
float WaterGetAltitude(const MapWater* water);
// Store the name and drop the model and every resource; the next update rebuilds them.
void WaterSetPatternName(MapWater* water, const std::u16string& name);
void WaterSetPerturbationName(MapWater* water, const std::u16string& name);
// The frame's step: the wave, the technique (built on first use or after a reset) and the
// model's state. `sunColor` is 0xAARRGGBB; `reflectionWanted` tells whether the reflection pass
// should run this frame.
void WaterUpdate(MapWater* water, float seconds, const float point[3], const Coord3f& sunDirection,
                 uint32_t sunColor, const WaterParams& params, uint32_t* reflectionWanted);
// Appends the model while the water is visible.
void WaterCollectModels(const MapWater* water, CArray<uintptr_t>* models);
// Renders the models into the reflection texture, clipped at the water.
void WaterRenderReflection(const MapWater* water, uint32_t count, const uintptr_t* models);

// The level the environment asks for (1 to 4).
uint32_t WaterWantedTechnique(const WaterParams& params);
bool WaterTechniqueUsesReflection(uint32_t technique);

// The reflection target's dimensions for a quality, the screen's width and height and the
// device's texture memory.
void WaterReflectionDims(uint32_t quality, uint32_t screenWidth, uint32_t screenHeight,
                         uint32_t memory, uint32_t* width, uint32_t* height);

// The generated textures, all levels down to 1 x 1, level 0 first.
struct WaterImage {
    uint32_t format, width, height, levels;
    std::vector<uint8_t> texels;
};
void WaterFresnelImage(WaterImage* image);
void WaterPerturbationImage(WaterImage* image);
void WaterSpecularImage(WaterImage* image);

// The disc: the centre and 16 rings of 24 vertices (position, normal).
struct WaterVertex {
    float x, y, z, nx, ny, nz;
};
static_assert(sizeof(WaterVertex) == 24);
constexpr uint32_t WATER_DISC_RINGS = 16;
constexpr uint32_t WATER_DISC_SEGMENTS = 24;
void WaterBuildDisc(float farDistance, std::vector<WaterVertex>* vertices,
                    std::vector<uint16_t>* indices);

// The shader data: the pixel programs of the two passes and the stored material.
const uint32_t* WaterPixelProgram(uint32_t pass, uint32_t* bytes);
extern const char* const WATER_PROGRAM_CONSTANTS[25];
void WaterStoredMaterial(std::vector<uint8_t>* bytes);
