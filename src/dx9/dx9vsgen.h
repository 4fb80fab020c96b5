// The vertex-shader generator: writes a vs_1_1 program as byte code tokens straight from a
// vertex format, a lighting key and texture-coordinate words, with the list of constant
// registers the draw code must fill. No text form, no optimiser: stages append in a fixed
// order, derived vectors are computed once per program and literals are pooled into defs.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

// Named shader constants. Precompiled shaders bind the same values by these names.
enum : uint32_t {
    DX_CONST_PROJECTION = 0,
    DX_CONST_VIEW = 1,
    DX_CONST_VIEW_PROJ = 2,
    DX_CONST_WORLD = 3,
    DX_CONST_WORLD_VIEW = 4,
    DX_CONST_WORLD_VIEW_PROJ = 5,
    DX_CONST_LIGHT_AMBIENT = 6,
    DX_CONST_LIGHT_DIR_DIFFUSE0 = 7, // .. 14
    DX_CONST_LIGHT_DIR_DIR0 = 15,    // .. 22
    DX_CONST_LIGHT_PT_DIFFUSE0 = 23, // .. 30
    DX_CONST_LIGHT_PT_POS0 = 31,     // .. 38
    DX_CONST_TEX_TRANS0 = 39,        // .. 46
    DX_CONST_CAMERA_POSITION = 47,
    DX_CONST_MODEL_COLOR = 48,
    DX_CONST_TIME = 49,
    DX_CONST_HAZE_COLOR = 50,
    DX_CONST_HAZE_HEIGHT = 51,
    DX_CONST_HAZE_PARAMS = 52,
    DX_CONST_BONES = 53,
    DX_CONST_BUILTIN_COUNT = 54, // ids from here up: 54 + a material constant id

    SHADER_MAX_VS_CONST = 53, // named constants live in c0..c52; the bone palette from c53
    CONST_FLOAT_OFFSET = 512, // placeholder register of pooled literal 0 while writing
};

// Fields of the lighting key.
enum : uint32_t {
    DX_LIGHTKEY_DIR_MASK = 0x7,
    DX_LIGHTKEY_POINT_SHIFT = 3,
    DX_LIGHTKEY_POINT_MASK = 0x38,
    DX_LIGHTKEY_HAZE_SHIFT = 6,
    DX_LIGHTKEY_HAZE_MASK = 0xC0,
    DX_LIGHTKEY_DIFFUSE = 0x100,
    DX_LIGHTKEY_DUAL = 0x200,
    DX_LIGHTKEY_EYE_MODULATE = 0x400,
    DX_LIGHTKEY_HALF_LAMBERT = 0x800,
    DX_LIGHTKEY_HALF_SCALE = 0x1000,

    DX_HAZE_DISTANCE = 0,
    DX_HAZE_HEIGHT = 1,
    DX_HAZE_NONE = 2,
};

// Texture-coordinate words.
enum : uint32_t {
    DX_TEXGEN_INDEX_MASK = 0xF,
    DX_TEXGEN_EYE = 8,
    DX_TEXGEN_HALF_ANGLE = 9,
    DX_TEXGEN_LIGHT = 10,
    DX_TEXGEN_NORMAL = 11,
    DX_TEXGEN_POSITION = 12,
    DX_TEXGEN_DEPTH = 13,
    DX_TEXGEN_SPACE_SHIFT = 4,
    DX_TEXGEN_SPACE_OBJECT = 0,
    DX_TEXGEN_SPACE_TANGENT = 1,
    DX_TEXGEN_SPACE_VIEW = 2,
    DX_TEXGEN_SPACE_WORLD = 3,
    DX_TEXGEN_FOUR = 0x100,
    DX_TEXGEN_THREE = 0x200,
    DX_TEXGEN_SCREEN = 0x400,
    DX_TEXGEN_REFLECT = 0x2000,
    DX_TEXGEN_TRANSFORM_2D = 0x8000,
    DX_TEXGEN_TRANSFORM_3D = 0x10000,
    DX_TEXGEN_COLOR = 0x20000,
    DX_TEXGEN_COLOR_SWIZZLE = 0x40000,
    DX_TEXGEN_NONE = 0xFFFFFFFFu,
    DX_TEXGEN_MAX = 7,
};

// Writes the program into tokens (emptied first) and appends one (constant id, register word)
// pair per named constant it reads, in order of first use; the register word holds the
// register count in its high half and the first register in its low half. A program whose
// named constants would not fit below the bone palette comes back empty (logged): the device
// refuses it like any program too large for it.
void IDxShaderGenerate(CArray<uint32_t>* tokens, CArray<uint32_t>* bindings, uint32_t lightKey,
                       uint32_t fvf, uint32_t texGenCount, const uint32_t* texGen,
                       uint32_t boneCount);
