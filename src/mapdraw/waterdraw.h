// The drawing of the water surface: the technique the device can draw (from the one the
// environment asks for down to the scrolling pattern), its textures, materials, programs and
// the disc's model, made at the first draw after an update and remade when the water's names,
// the disc's radius, the wanted technique or the screen change; each update is played on the
// model once, before the reflection pass reads whether there is a reflection to render.
#pragma once

#include "base/rtl/array.h"
#include "map/water/water.h"

#include <cstdint>
#include <vector>

// Image formats of the generated textures (the renderer's numbers).
enum : uint32_t {
    WATER_FORMAT_L8 = 11,
    WATER_FORMAT_A8 = 12,
    WATER_FORMAT_VU88 = 14, // two signed bytes a texel, U first
};

enum EWaterConstant : uint32_t {
    WATER_CONST_ABSORPTION,
    WATER_CONST_FRESNEL,
    WATER_CONST_PATTERN,
    WATER_CONST_SPECULAR_COLOR,
    WATER_CONSTANTS
};

// Device capability bits the choice reads.
enum : uint32_t {
    WATER_CAP_NO_STORED_MATERIAL = 0x200, // programs instead of the stored material
    WATER_CAP_PROGRAMS_A = 0x8000,
    WATER_CAP_STAGES = 0x80000,
    WATER_CAP_PROGRAMS_B = 0x800000,
};

// What the drawing keeps with the water, and the counts of the water's updates and name
// changes it was last brought to.
struct WaterDrawing {
    uint32_t technique = WATER_TECHNIQUE_NONE;
    // A technique the device refused once is not tried again.
    uint32_t techniqueAllowed[WATER_TECHNIQUES] = {1, 1, 1, 1, 1};
    uint32_t storedColor = 0xC0C0C0C0; // colour A with its alpha kept within 1..254
    float discDistance = WATER_FAR_DISTANCE;
    uint32_t constants[WATER_CONSTANTS] = {};
    bool constantsFound = false;
    uintptr_t materials[WATER_NOISE_TEXTURES] = {};
    uintptr_t model = 0;
    uintptr_t geoset = 0;
    uintptr_t programs[2] = {};
    uintptr_t vertexPrograms[2] = {};
    uintptr_t textureColor = 0;
    uintptr_t textureFresnel = 0;
    uintptr_t textureNoise[WATER_NOISE_TEXTURES] = {};
    uintptr_t texturePattern = 0;
    uintptr_t texturePerturbation = 0;
    uintptr_t textureReflection = 0;
    uint32_t reflectionDims[2] = {};
    uintptr_t textureSpecular = 0;
    // Animation state.
    float patternScroll[2] = {};
    float perturbationScroll[2] = {};
    float noiseCounter = 0;
    uint32_t noiseFrame = 0;
    uint32_t updates = 0, nameChanges = 0;
};

// Plays the water's updates since the last call: makes the drawing at the first, remakes what
// the name changes ask for, chooses the technique and sets the model's state for the frame.
// Nothing before the first update.
void WaterDrawPrepare(MapWater* water);
// True when the chosen technique renders a reflection and its target exists.
bool WaterDrawReflects(const MapWater* water);
// Plays a pending update, then appends the model while the water is visible.
void WaterDrawCollect(MapWater* water, CArray<uintptr_t>* models);
// Renders the models into the reflection texture, clipped at the water.
void WaterDrawRenderReflection(const MapWater* water, uint32_t count, const uintptr_t* models);
// Closes every renderer object and deletes the record; the map's drawing record calls it when
// the water goes.
void WaterDrawRelease(WaterDrawing* drawing);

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
// A texture of the image's whole chain; 0 when the texels do not fill the chain exactly.
uintptr_t WaterImageTexture(const WaterImage& image);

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
