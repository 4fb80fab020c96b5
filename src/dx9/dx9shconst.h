// Shader constants and lights: the named constants' ids, the register caches that keep
// unchanged values off the device, the matrix arithmetic of the per-item constants, the light
// slots and the choice of the lights of a draw item.
#pragma once

#include "base/rtl/array.h"
#include "gr/grcmd.h"
#include "gr/light.h"

#include <cstdint>

struct DxDeviceContext;

enum : uint32_t {
    DX_VS_CONST_CACHED = 53, // registers below the bone palette
    DX_PS_CONST_CACHED = 8,
    DX_LIGHT_SLOTS = 32,
    // Each light count travels in three bits of the vertex-shader key.
    DX_LIGHTS_PER_KIND = 7,
    DX_ITEM_LIT = 0x80000,          // shader flag: the item is lit
    DX_ITEM_NO_DIR_LIGHTS = 0x1000, // item flag: no directional light
};

// Programs may read a matrix constant row by row: "grViewProjT2" is register 2 of
// "grViewProj" as the draw code fills it (row 2 of the transposed matrix). Such a row has an
// id of its own, above every material constant's, and a word of its own in the register map.
enum : uint32_t {
    DX_CONST_ROW_FIRST = 0xFFFF0000u,
    DX_CONST_ROWS = 41, // grView 3, grViewProj 4, grWorld 3, grWorldView 3, grWorldViewProj 4,
                        // grTexTrans0..7 3 each
    DX_REG_MAP_WORDS = 54 + DX_CONST_ROWS, // the built-ins' words, then the rows'
};

// The id of a named constant; names not starting with "gr", and unknown ones, give 54 (a
// material constant). A built-in matrix's name followed by "T" and a row below the count the
// draw code fills gives that row's id (DX_CONST_ROW_FIRST and up).
uint32_t IDxShaderFindConstant(const char* name);

// The row slots of a built-in id: the first slot (its register map word is 54 + slot) and the
// number of rows; 0 rows for a built-in that cannot be read by rows.
uint32_t DxConstRowCount(uint32_t id, uint32_t* firstSlot);

// What a material pass tells of its vertex shader.
struct DxVertexPassInfo {
    uint32_t vertexShaderId; // a stored program's id, or DX_SHADER_NONE to generate one
    uint32_t lightFlags;     // the lighting key's flag bits, shifted down by 8
    uint32_t texGenCount;
    const uint32_t* texGen;
};

// A model's value of a material constant (id: the renderer's material constant id).
struct DxModelConst {
    uint32_t id;
    float value[4];
};

enum : uint32_t {
    DX_ITEM_NO_HAZE = 0x100,
    DX_ITEM_HALF_LAMBERT = 0x800,
    DX_REG_NONE = 0xFFFFFFFFu,
};

// Chooses and sets the vertex shader of a draw item's pass, sets the material constants it
// reads (from the model's sorted list, else the device's) and fills regMap with the register
// word of each built-in constant and built-in row it reads (DX_REG_NONE for the others). False,
// with a log line, when the cache has no shader for the key.
bool IDxShaderSetVertexShader(DxDeviceContext* context, const DxVertexPassInfo* pass,
                              uint32_t itemFlags, uint32_t fvf, uint32_t dirCount,
                              uint32_t omniCount, const DxModelConst* modelConsts,
                              uint32_t modelConstCount, uint32_t regMap[DX_REG_MAP_WORDS]);

// Register word: count << 16 | first register. Values are four floats a register.
void IDxSetVertexConstant(DxDeviceContext* context, uint32_t registerWord, const float value[4]);
void IDxSetVertexConstants(DxDeviceContext* context, uint32_t registerWord, const float* values);
void IDxSetPixelConstant(DxDeviceContext* context, uint32_t reg, const float value[4]);

// 4x4 matrices in the row-vector convention (a point is a row times the matrix).
void DxMatrixMultiply(float result[4][4], const float a[4][4], const float b[4][4]);
// By cofactors; a determinant of at most 1e-8 (negative ones included) gives the zero matrix.
void DxMatrixInverse(float m[4][4]);
void DxMatrixTranspose(float m[4][4]);

// The transforms of a draw item, as the renderer core gives them.
struct DxItemTransforms {
    uint32_t transformId; // the transform data's id: view and projection change with it
    float view[4][4];
    float projection[4][4];
    float camera[3];
    bool worldSpace;     // the item is already in world space
    const float* groups; // its transform groups: 3x4 matrices, 12 floats, row by row
    uint32_t groupCount;
};

// The matrices the draw state keeps between items.
struct DxDrawMatrices {
    uint32_t transformId; // 0xFFFFFFFF before the first item
    float view[4][4];
    float projection[4][4];
    float viewProj[4][4];
    float camera[4];
};

// Sets the matrix constants of an item (view, projection and their product, world and its
// products, camera position, bones) into the registers regMap names. With one user clip
// plane and the compatibility flag 0x1 the plane becomes the projection's near plane.
void IDxDrawSetMatrices(DxDeviceContext* context, DxDrawMatrices* state,
                        const DxItemTransforms* item, const uint32_t regMap[DX_REG_MAP_WORDS]);

// The per-item constants: the item colour (0xAARRGGBB) as floats, the fog and haze constants,
// and the time in seconds within an 8-hour period from a 100-ns file time.
void IDxDrawSetItemConstants(DxDeviceContext* context, const uint32_t regMap[DX_REG_MAP_WORDS],
                             uint32_t itemColor, uint64_t fileTime);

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
// Chooses the lights of an item from its light mask: only lit items (by the shader's flags)
// without vertex colours get lights; the highest slots come first, an item flagged
// DX_ITEM_NO_DIR_LIGHTS lists no directional light, and every named light brightens the ambient
// sum by its second colour.
void IDxLightSelect(DxDeviceContext* context, uint32_t shaderFlags, uint32_t itemFlags,
                    uint32_t fvf, uint32_t lightMask, DxLightSelection* selection);
// Writes the lights' constants into the registers the vertex shader reads: regMap holds one
// register word per built-in constant id, 0xFFFFFFFF for those it does not read.
void IDxLightSetConstants(DxDeviceContext* context, const DxLightSelection* selection,
                          const uint32_t regMap[DX_REG_MAP_WORDS]);

// Texture matrices of a pass's coordinates: for each coordinate i below count whose transform
// word is not 0xFFFFFFFF and whose grTexTrans register the shader reads, the transposed
// matrices[i] is sent. texGen words with 0x10000 ask for 3-D matrices (DxTexTransforms3d).
void IDxDrawSetTexTransforms(DxDeviceContext* context, const uint32_t regMap[DX_REG_MAP_WORDS],
                             uint32_t count, const uint32_t* transformWords,
                             const float (*matrices)[4][4]);
// Which of the coordinates want a 3-D texture matrix (bit i for coordinate i).
uint32_t DxTexTransforms3d(uint32_t count, const uint32_t* texGen);
// Bump-map matrices of the stages whose transform word has 0x100. A matrix with an element
// outside -1..1 (or a first word of 0xFFFFFFFF) is refused with a log line.
void IDxDrawSetPerturbation(DxDeviceContext* context, uint32_t count,
                            const uint32_t* transformWords, const float (*matrices)[2][2]);
// The pixel shader's constants: material constants from the model, else the device, else zero;
// the ambient sum, the first directional light's colour and direction, the item colour and
// the fog colour; other built-in ids are left alone.
void IDxDrawSetPixelConstants(DxDeviceContext* context, const CArray<uint32_t>* bindings,
                              const DxLightSelection* selection, uint32_t itemFlags,
                              uint32_t itemColor, const DxModelConst* modelConsts,
                              uint32_t modelConstCount);
