// The renderer objects of the terrain's and the zones' materials, and of the sky and the cloud
// layers, which the map's drawing still makes through it: the map layer sits below the
// renderer, so it asks for them through this one record of procedures, which the program's
// assembly installs. Handles are opaque words; 0 is none.
// The default record makes nothing, validates nothing and logs once.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>
#include <string>

constexpr uint32_t MAP_GR_FVF_DIFFUSE_TEX1 = 0x109; // position, diffuse colour, one uv pair
constexpr uint32_t MAP_GR_SKY_LAYER = 4;            // sky, clouds and sun

// A one-pass material of explicit stages, as the renderer takes it: per stage a texture (or
// none), the stage word, colour and alpha operations and three further words.
struct MapGrStages {
    uint32_t bufferOp;
    uint32_t count; // at most MAP_GR_STAGES_MAX
    uint32_t args[4];
    uintptr_t textures[4];
    uint32_t colorOps[4], alphaOps[4];
    uint32_t flags[4];
    const int32_t* arrays;     // null: the renderer's defaults
    const int32_t* transforms; // null: the renderer's defaults
    uint32_t materialFlags, sortOrder;
};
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

// An image in memory: the renderer's block of levels (opaque), its format, size and level count.
struct MapGrImage {
    uintptr_t bits;
    uint32_t format, width, height, levels;
};
constexpr uint32_t MAP_GR_FORMAT_RGB565 = 5;
constexpr uint32_t MAP_GR_TEXTURE_TAKE_BITS = 0x1; // the texture takes over the image's block

struct MapGrServices {
    // The file's texture, shared through the renderer's cache; 0 when it cannot be made.
    uintptr_t (*textureFromFile)(const std::u16string& name);
    uintptr_t (*materialLayers)(const MapGrLayers& layers);
    uintptr_t (*materialStages)(const MapGrStages& stages);
    // True when the current device can draw the material.
    bool (*materialValidate)(uintptr_t material);
    // A static triangle list; the renderer copies the vertices and indices.
    uintptr_t (*geosetCreate)(uint32_t vertexCount, uint32_t fvf, const void* vertices,
                              uint32_t indexCount, const uint16_t* indices);
    // One submodel per (geometry, material) pair.
    uintptr_t (*modelCreate)(uint32_t count, const uintptr_t* geometry, const uintptr_t* materials);
    void (*modelSetLayer)(uintptr_t model, uint32_t layer);
    // The world transform: a uniform scale, then a translation.
    void (*modelSetWorld)(uintptr_t model, float scale, const Coord3f& translation);
    // Texture transform slot `slot`: u' = u * scale + offset.
    void (*modelSetTexture)(uintptr_t model, uint32_t slot, const float scale[2],
                            const float offset[2]);
    void (*modelSetSubmodelColor)(uintptr_t model, uint32_t submodel, uint32_t color);
    void (*close)(uintptr_t handle);
    // A 4 x 4 texture of one colour.
    uintptr_t (*textureSolid)(uint32_t color);
    // Every submodel's colour.
    void (*modelSetColor)(uintptr_t model, uint32_t color);
    // Every submodel's material.
    void (*modelSetMaterialAll)(uintptr_t model, uintptr_t material);
    // A texture from one ARGB 8888 level of width x height texels (row by row), with all its
    // smaller levels made from it, stored block-compressed with interpolated alpha.
    uintptr_t (*alphaTextureCreate)(uint32_t width, uint32_t height, const uint32_t* texels);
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
    // Images for devices without shaders: an image file's levels as stored (false when it
    // cannot be read or decoded); a copy of every level in another format (false when the
    // renderer cannot convert to it); a texture of an image's levels (0 when the renderer cannot
    // take its size or format; with MAP_GR_TEXTURE_TAKE_BITS the block is the renderer's either
    // way); and the release of an image's block.
    bool (*imageLoad)(const std::u16string& name, MapGrImage* image);
    bool (*imageConvert)(const MapGrImage& source, uint32_t format, MapGrImage* out);
    uintptr_t (*textureFromImage)(const MapGrImage& image, uint32_t flags);
    void (*imageFree)(const MapGrImage& image);
    // A second handle on the object behind a handle; each is closed on its own.
    uintptr_t (*duplicate)(uintptr_t handle);
};

// Null puts the default record back.
void MapGrInstall(const MapGrServices* services);
const MapGrServices& MapGr();
