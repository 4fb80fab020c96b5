// The stored materials of the map's scene objects (terrain chunks, the sky, ground cover),
// written in the renderer's material file format: "HMAT" version 4, the material header
// chunk and the layer list, from one small description each.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

// Layer ops as the file stores them.
enum : uint32_t {
    MAP_MTL_OP_LOAD = 0,
    MAP_MTL_OP_ADD = 3,
    MAP_MTL_OP_MODULATE = 12,
    MAP_MTL_OP_BLEND_ALPHA = 6,
};

// Header flag bits.
enum : uint16_t {
    MAP_MTL_LIT = 0x2,
    MAP_MTL_TRANSLUCENT = 0x80,
};

struct MapMtlLayer {
    uint32_t op;
    int32_t coordSet;       // texture-coordinate pair, or -1..-3 for generated ones
    uint32_t sampler;       // the renderer's sampler flags of the layer
    uint32_t texIndex;      // which of the material's textures
    int32_t transform = -1; // the model's texture transform slot the layer's coordinates go
                            // through (its sampler needs the transform flag), or -1
};

struct MapMtlDesc {
    uint8_t textureCount;
    uint8_t coordSets; // coordinate pairs the layers read
    uint8_t sortClass;
    uint16_t flags;
    uint16_t cubeMask; // bit i: texture i is a cube texture
    uint32_t layerCount;
    const MapMtlLayer* layers;
};

// The renderer's alpha-tested blend (reference 192) on a layer that blends by alpha.
constexpr uint32_t MAP_MTL_SAMPLER_ALPHA_TEST = 0x40000;

// The file's layer flags for renderer sampler flags (bits 0, 1, 3 to 15 and the alpha test are
// stored).
uint32_t MapMtlFileFlags(uint32_t sampler);
// The file's bytes; the same description always gives the same bytes, so the renderer shares
// the material by content.
void MapMtlBuild(const MapMtlDesc& desc, CArray<uint8_t>* out);
