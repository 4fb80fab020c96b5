// The terrain of a map: a grid of height samples 96 units apart in chunks of 32 x 32, with per
// sample tile ids, variations and light intensities, per tile types and surface kinds, and per
// chunk shadow data; created flat or imported from the expanded Terrain chunk, and asked for
// the altitude under a disc.
#pragma once

#include "base/rtl/array.h"
#include "engine/map/services/mschunk.h"

#include <cstdint>

constexpr uint32_t TERRAIN_TYPE_CLIENT = 0;
constexpr uint32_t TERRAIN_SIGNATURE = 0x87821134;
constexpr uint32_t TERRAIN_VERSION = 17;
constexpr uint32_t TERRAIN_CHUNK_SIZE = 32;
constexpr float XY_DIST = 96.0f;
constexpr uint32_t TERRAIN_MAX_DIMS = 4096;

enum : uint32_t {
    TERRAIN_TAG_HEADER = 0,
    TERRAIN_TAG_HEIGHTS = 1,
    TERRAIN_TAG_TILE_IDS = 2,
    TERRAIN_TAG_VARIATIONS = 3,
    TERRAIN_TAG_TILE_TYPES = 4,
    TERRAIN_TAG_SURFACES = 5,
    TERRAIN_TAG_SHADOWS = 7,
    TERRAIN_TAG_INTENSITY = 9,
    TERRAIN_TAG_END = 255,
};

struct TerrainDims {
    uint32_t x, y;
};

struct TerrainRect {
    float x0, y0, x1, y1;
};

struct TerrainShadowRecord {
    uint32_t bytes;
    uint32_t offset; // into shadowData
};

struct MapTerrain {
    uint32_t type = TERRAIN_TYPE_CLIENT;
    TerrainDims dims{};
    TerrainDims chunkDims{};
    uint32_t flags = 0;
    TerrainRect rect{};
    uint32_t debug = 0;
    // Sample grids of (dims.x + 1) x (dims.y + 1), row-major from the top row.
    CArray<float> heights;
    CArray<uint8_t> tileIds;
    CArray<uint8_t> intensity;
    CArray<uint8_t> variations; // dims.x / 4 bytes per row, 2 bits per sample
    CArray<uint8_t> tileTypes;
    CArray<uint32_t> surfaceKinds;
    CArray<TerrainShadowRecord> shadows;
    CArray<uint8_t> shadowData;
    CArray<uint8_t> cellMasks; // 128 bytes per chunk
    // Light and shading.
    float viewDistance = 0;
    float elevation = 0.6981317f;
    uint16_t shadowColor = 0;
    float ambient = 0.55f;
    float diffuse = 0.7f;
    float shading[4] = {};
    bool hasShading = false;

    float Height(uint32_t x, uint32_t y) const { return heights[y * (dims.x + 1) + x]; }
};

bool TerrainCalcDims(const TerrainRect& mapRect, TerrainDims* dims, TerrainRect* rect);
MapTerrain* TerrainCreate(const TerrainRect& mapRect, uint32_t mapFlags);
// Null (logged) when the expanded chunk is malformed.
MapTerrain* TerrainImport(const TerrainRect& mapRect, uint32_t mapFlags, uint32_t bytes,
                          const void* data, const char16_t* deps, CMsProgress* progress);
void TerrainDestroy(MapTerrain* terrain);

struct TerrainCircle {
    float x, y, radius;
};
// The highest ground (smallest z) under the circle on the full-resolution surface; false with
// altitude 0 when the circle misses the terrain.
bool TerrainQueryAltitude(const MapTerrain* terrain, TerrainCircle circle, float* altitude,
                          float normal[3]);

// Vertex intensities (255 fully lit) of a dims.x x dims.y row-major height grid under the
// light direction (cos e, 0, sin e).
void TerrainComputeIntensity(TerrainDims dims, const float lightDir[3], const float* heights,
                             uint8_t* out);
// Expands a stored Terrain chunk into the expanded form, appended to `out`.
bool TerrainBloat(const TerrainRect& mapRect, uint32_t bytes, const void* data,
                  CMsProgress* progress, CArray<uint8_t>* out);

struct TerrainVertexRectOut {
    int32_t x0, y0, x1, y1;
};
void TerrainInitVertexRect(TerrainVertexRectOut* rect, const MapTerrain* terrain);
void TerrainElementSize(float size[2], uint32_t element);
// The sample nearest to a world point; false when the point lies more than half a tile outside.
bool TerrainWorldToSample(const MapTerrain* terrain, float x, float y, int32_t sample[2]);
// The vertex rectangle under a world rectangle snapped to the sample grid; false when empty.
bool TerrainVertexRect(const MapTerrain* terrain, const TerrainRect& world, uint32_t alignment,
                       TerrainVertexRectOut* rect, int32_t origin[2], int32_t size[2]);
