// The descriptions of renderer materials that map code below the renderer builds and hands to
// its drawing records (the water's layered materials, the terrain's program materials).
// Handles are opaque words; 0 is none.
#pragma once

#include <cstdint>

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
