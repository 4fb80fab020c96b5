// What the drawing of the map's scene objects shares: the vertex format and render layer of
// the sky's, the shore's and the fireworks' geometry, their models' texture transforms, and the
// renderer behind the terrain's program and stored materials.
#pragma once

#include "base/rtl/handle.h"

#include <cstdint>

struct MapGrProgram;
struct MapGrPrograms;

constexpr uint32_t MAP_GR_FVF_DIFFUSE_TEX1 = 0x109; // position, diffuse colour, one uv pair
constexpr uint32_t MAP_GR_SKY_LAYER = 4;            // sky, clouds and sun

// Texture transform slot `slot` of a model: u' = u * scale + offset.
void MapDrawTextureTransform(HANDLE model, uint32_t slot, const float scale[2],
                             const float offset[2]);

// Program materials and stored materials of the terrain's record: each refuses (0) a
// description the renderer would assert on.
uint32_t MapGrDrawCaps();
uintptr_t MapGrDrawProgram(const MapGrProgram& program);
uintptr_t MapGrDrawPrograms(const MapGrPrograms& material);
uintptr_t MapGrDrawFromData(uint32_t bytes, const void* data, uint32_t count,
                            const uintptr_t* textures, uint32_t flags);
// True when the current device can draw the material; false without a device.
bool MapGrDrawValidateMaterial(uintptr_t material);
