// The renderer's calls the water's drawing makes: textures, materials, programs, its model,
// transforms and the reflection pass, through one record of procedures that the map's drawing
// start installs over the renderer (waterdraw.cpp) and a test replaces with a recorder. Handles
// are opaque words; 0 is none. The default record makes nothing, validates nothing and logs once.
#pragma once

#include "base/rtl/math.h"
#include "map/mapgr.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t WATER_GR_FVF_NORMAL = 5; // position and normal, 24 bytes a vertex

// Image formats of the generated textures.
enum : uint32_t {
    WATER_FORMAT_L8 = 11,
    WATER_FORMAT_A8 = 12,
    WATER_FORMAT_VU88 = 14, // two signed bytes a texel, U first
};

// Device metrics the water reads.
enum : uint32_t {
    WATER_METRIC_WIDTH = 10,  // the screen's width: the reflection's U
    WATER_METRIC_HEIGHT = 11, // the screen's height: the reflection's V
    WATER_METRIC_CAPS = 19,
    WATER_METRIC_MEMORY = 25,
};

// A material of explicit passes: per pass a buffer operation and a stage count, then per
// stage (all passes' stages in order) the arrays below.
struct WaterGrPasses {
    uint32_t passCount;
    const uint32_t* bufferOps;
    const uint32_t* stageCounts;
    uint32_t stageTotal;
    const uint32_t* stageArgs;
    const uintptr_t* textures;
    const uint32_t* colorOps;
    const uint32_t* alphaOps;
    const uint32_t* stageFlags;
    const int32_t* arrays;
    const int32_t* transforms;
    uint32_t materialFlags, sortOrder;
};

// A material of programs: per pass a pixel program, a vertex program (0 for fixed-function
// vertices), a texture count and a frame blend; per texture (all passes') the arrays below.
struct WaterGrProgramPasses {
    uint32_t passCount;
    const uintptr_t* pixelPrograms;
    const uintptr_t* vertexPrograms;
    const uint32_t* textureCounts;
    const uintptr_t* textures;
    const uint32_t* states;
    const int32_t* arrays;
    const int32_t* transforms;
    const uint32_t* frameBlends;
    uint32_t materialFlags, sortOrder;
};

struct WaterGrServices {
    // 0 when there is no device or the mode lacks the metric.
    uint32_t (*metric)(uint32_t metric);
    uintptr_t (*textureFromFile)(const std::u16string& name);
    uintptr_t (*textureSolid)(uint32_t color, uint32_t flags);
    // Makes a modifiable solid texture show another colour.
    void (*textureRefill)(uintptr_t texture, uint32_t color);
    // `levels` levels of the format, level 0 first, each packed row after row.
    uintptr_t (*textureCreate)(uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                               const uint8_t* texels, size_t bytes);
    uintptr_t (*renderTargetCreate)(uint32_t width, uint32_t height);
    void (*precache)(uintptr_t texture);
    uintptr_t (*programCreate)(bool vertex, uint32_t bytes, const void* code, uint32_t names,
                               const char* const* name);
    uintptr_t (*materialLayers)(const MapGrLayers& layers);
    uintptr_t (*materialPasses)(const WaterGrPasses& passes);
    uintptr_t (*materialPrograms)(const WaterGrProgramPasses& passes);
    // A material from bytes of the renderer's material file format.
    uintptr_t (*materialFromData)(uint32_t bytes, const void* data, uint32_t textureCount,
                                  const uintptr_t* textures, uint32_t transformCount,
                                  const int32_t* transforms);
    // True when the device can draw the material.
    bool (*materialValidate)(uintptr_t material);
    uintptr_t (*geosetCreate)(uint32_t vertexCount, uint32_t fvf, const void* vertices,
                              uint32_t indexCount, const uint16_t* indices);
    // One submodel.
    uintptr_t (*modelCreate)(uintptr_t geoset, uintptr_t material);
    void (*modelSetLayer)(uintptr_t model, uint32_t layer);
    void (*modelSetMaterial)(uintptr_t model, uint32_t submodel, uintptr_t material);
    void (*modelSetSubmodelColor)(uintptr_t model, uint32_t submodel, uint32_t color);
    void (*modelSetWorld)(uintptr_t model, const Coord3f& translation);
    // Texture slot: translation by `offset`, then a uniform scale.
    void (*modelSetTextureScroll)(uintptr_t model, uint32_t slot, const float offset[2],
                                  float scale);
    // Texture slot: the projective mapping of (-r0, -r1, r0, r1) onto (0, 0, 1, 1) with an
    // offset and a scale.
    void (*modelSetTextureRect)(uintptr_t model, uint32_t slot, const float rect[2],
                                const float offset[2], const float scale[2]);
    // Perturbation slot: a uniform scale.
    void (*modelSetPerturbation)(uintptr_t model, uint32_t slot, float scale);
    // The projection's x and y scale.
    void (*projectionScale)(float out[2]);
    // A world point through the view and the projection, divided by w; false when w is 0.
    bool (*projectPoint)(const Coord3f& point, float out[2]);
    uint32_t (*constantFind)(const char* name);
    void (*constantSet)(uint32_t constant, const float values[4]);
    // 0 is the back buffer.
    void (*setRenderTarget)(uintptr_t texture);
    // `count` planes of four floats.
    void (*setClipPlanes)(uint32_t count, const float* planes);
    void (*clear)(uint32_t flags, uint32_t color);
    void (*renderModels)(uint32_t count, const uintptr_t* models);
    void (*close)(uintptr_t handle);
};

// Null puts the default record back.
void WaterGrInstall(const WaterGrServices* services);
const WaterGrServices& WaterGr();
