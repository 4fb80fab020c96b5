// The renderer objects of the zones' materials, which the map still makes through it: the map
// layer sits below the renderer, so it asks for them through this one record of procedures,
// which the program's assembly installs. Handles are opaque words; 0 is none.
// The default record makes nothing, validates nothing and logs once.
#pragma once

#include <cstdint>

constexpr uint32_t MAP_GR_FVF_DIFFUSE_TEX1 = 0x109; // position, diffuse colour, one uv pair
constexpr uint32_t MAP_GR_SKY_LAYER = 4;            // sky, clouds and sun

constexpr uint32_t MAP_GR_STAGES_MAX = 4;

// A layered material: per layer a texture, a texture operation, a mode word, a value and an
// index (values and indices may be null for their defaults).
struct MapGrLayers {
    uint32_t count; // at most MAP_GR_STAGES_MAX
    uintptr_t textures[4];
    uint32_t texOps[4];
    uint32_t modes[4];
    const int32_t* values;
    const int32_t* indices;
    uint32_t materialFlags, sortOrder;
};

// A material of one or two passes of programs: per pass a pixel program, an optional vertex
// program (0 for none), its texture count and the blend of its result into the frame; the
// textures of all passes one after the other, each with its sampler flags and coordinate pair.
constexpr uint32_t MAP_GR_PROGRAM_PASSES = 2;
constexpr uint32_t MAP_GR_PROGRAM_TEXTURES = 8;
struct MapGrPrograms {
    uint32_t passes;
    uintptr_t pixel[MAP_GR_PROGRAM_PASSES], vertex[MAP_GR_PROGRAM_PASSES];
    uint32_t textureCount[MAP_GR_PROGRAM_PASSES];
    uint32_t frameBlend[MAP_GR_PROGRAM_PASSES];
    uintptr_t textures[MAP_GR_PROGRAM_TEXTURES];
    uint32_t samplerFlags[MAP_GR_PROGRAM_TEXTURES];
    int32_t coordSets[MAP_GR_PROGRAM_TEXTURES];
    uint32_t materialFlags, sortOrder;
};

// A shader program as token words with the names of the constants it reads, one name per
// constant register from c0 up.
struct MapGrProgram {
    bool isVertex;
    uint32_t words;
    const uint32_t* tokens;
    uint32_t constantCount;
    const char* const* constants;
};

struct MapGrServices {
    uintptr_t (*materialLayers)(const MapGrLayers& layers);
    // True when the current device can draw the material.
    bool (*materialValidate)(uintptr_t material);
    void (*close)(uintptr_t handle);
    // Program materials and stored materials.
    // The device's capability word (metric 19); 0 without a device.
    uint32_t (*deviceCaps)();
    uintptr_t (*programCreate)(const MapGrProgram& program);
    // 0 when the renderer refuses the description.
    uintptr_t (*materialPrograms)(const MapGrPrograms& material);
    // A material from the bytes of a material file and the textures it names by index, with
    // the renderer's material creation flags (culling, depth writes).
    uintptr_t (*materialFromData)(uint32_t bytes, const void* data, uint32_t textureCount,
                                  const uintptr_t* textures, uint32_t flags);
    // The device-wide shader constant of that name; nothing without a device.
    void (*setShaderConstant)(const char* name, const float values[4]);
};

// Null puts the default record back.
void MapGrInstall(const MapGrServices* services);
const MapGrServices& MapGr();
