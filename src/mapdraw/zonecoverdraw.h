// The materials of ground-cover clusters: the atlas lit by the terrain light map, from stored
// materials on devices without program materials, from our own programs (swaying in the wind)
// on devices with them, and a one-layer material over the atlas alone where neither can be had.
#pragma once

#include "base/rtl/array.h"
#include "gr/material.h"

#include <cstdint>

enum ZoneCoverProgram : uint32_t {
    ZONE_COVER_VS,       // places, sways and lights the tufts
    ZONE_COVER_PS,       // the atlas lit and shadowed by the light map, faded by the colour
    ZONE_COVER_PS_ALPHA, // the same, cut out by the atlas's alpha
    ZONE_COVER_PROGRAMS
};

// Shader state bits of a zone map: the program material is still to be checked on the device,
// and it passed that check.
enum : uint32_t {
    ZONE_SHADER_ASK = 0x1,
    ZONE_SHADER_VALID = 0x2,
};

// Device capability bits that decide the material.
enum : uint32_t {
    ZONE_CAP_PROGRAMS = 0x200,
    ZONE_CAP_PIXEL = 0x8000,
    ZONE_CAP_SHADERS = 0x800000,
};

// The vertex program's constants, one register each from c0.
constexpr uint32_t ZONE_COVER_VS_CONSTANT_COUNT = 17;
extern const char* const ZONE_COVER_VS_CONSTANTS[ZONE_COVER_VS_CONSTANT_COUNT];

// A program's token words, with the names of the constants it reads from c0 up.
struct ZoneCoverProgramWords {
    bool isVertex;
    uint32_t words;
    const uint32_t* tokens;
    uint32_t constantCount;
    const char* const* constants;
};
ZoneCoverProgramWords ZonesCoverProgramData(ZoneCoverProgram which);
// The stored material over (light map, atlas): with `alpha` the atlas's alpha cuts the tufts
// out; the variant (maps of the later versions) is also lit by the scene's light.
void ZonesCoverStoredMaterial(bool alpha, bool variant, CArray<uint8_t>* out);

// The material of a cluster over the atlas and the light map of its terrain chunk (null when
// there is none). *flags comes in with ZONE_CLUSTER_FLAG_ALPHA when a tuft asks for it and
// goes out with the flags of the material made; *shaderState is the zone map's. Null when the
// renderer made none.
HGrMaterial ZonesClusterMaterial(HGrTexture atlas, HGrTexture light, uint32_t mapFlags,
                                 uint32_t* shaderState, uint32_t* flags);
// A duplicate of the light map of the terrain chunk (chunkX, chunkY), rows counted from the
// top, of the zone map's terrain; null when there is none. The caller closes it.
HGrTexture ZonesClusterLight(uintptr_t terrain, int32_t chunkX, int32_t chunkY);
// The wind constant of the programs: (16, 0.2, 0, phase).
void ZonesCoverSetWind(float phase);
