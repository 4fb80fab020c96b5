// Shader constants and lights: the named constants' ids, the register caches that keep
// unchanged values off the device, the matrix arithmetic of the per-item constants, the light
// slots and the choice of the lights of a draw item.
#pragma once

#include "engine/gr/cmd.h"
#include "engine/gr/light.h"

#include <cstdint>

struct DxDeviceContext;

enum : uint32_t {
    DX_VS_CONST_CACHED = 53, // registers below the bone palette
    DX_PS_CONST_CACHED = 8,
    DX_LIGHT_SLOTS = 32,
    // Each light count travels in three bits of the vertex-shader key.
    DX_LIGHTS_PER_KIND = 7,
    DX_ITEM_LIT = 0x80000,       // shader flag: the item is lit
    DX_ITEM_NO_DIR_LIGHTS = 0x1000,
};

// The id of a named constant; names not starting with "gr", and unknown ones, give 54 (a
// material constant).
uint32_t IDxShaderFindConstant(const char* name);

// Register word: count << 16 | first register. Values are four floats a register.
void IDxSetVertexConstant(DxDeviceContext* context, uint32_t registerWord, const float value[4]);
void IDxSetVertexConstants(DxDeviceContext* context, uint32_t registerWord, const float* values);
void IDxSetPixelConstant(DxDeviceContext* context, uint32_t reg, const float value[4]);

// 4x4 matrices in the row-vector convention (a point is a row times the matrix).
void DxMatrixMultiply(float result[4][4], const float a[4][4], const float b[4][4]);
// By cofactors; a determinant of at most 1e-8 (negative ones included) gives the zero matrix.
void DxMatrixInverse(float m[4][4]);
void DxMatrixTranspose(float m[4][4]);

// One light slot as the vertex shaders use it.
struct DxLight {
    uint32_t type; // GR_LIGHT_DIRECTIONAL or GR_LIGHT_OMNI
    float vector[3];
    float color[4];  // main colour, red green blue 0
    float color2[4]; // second colour
    float invRange;
    float range;
};

// The lights chosen for one draw item (part of the draw state).
struct DxLightSelection {
    uint32_t dirCount;
    uint32_t dir[8];
    uint32_t omniCount;
    uint32_t omni[8];
    float ambient[4];
};

// Stores the light of a light command (the slot must be below DX_LIGHT_SLOTS).
uint32_t IDxLightSet(DxDeviceContext* context, const DdiCmdLight* cmd);
// Chooses the lights of an item from its light mask: only lit items without vertex colours get
// lights; the highest slots come first, and every named light brightens the ambient sum by its
// second colour.
void IDxLightSelect(DxDeviceContext* context, uint32_t shaderFlags, uint32_t fvf,
                    uint32_t lightMask, DxLightSelection* selection);
// Writes the lights' constants into the registers the vertex shader reads: regMap holds one
// register word per built-in constant id, 0xFFFFFFFF for those it does not read.
void IDxLightSetConstants(DxDeviceContext* context, const DxLightSelection* selection,
                          const uint32_t regMap[54]);
