// Shore lines: chains of points where water meets land, along which the map shows animated
// wave strips. Strips exist only for a window of cells around the camera; the cells that enter
// the window are built, those that leave it are freed, and every frame the two models of a cell
// play the same wave half a period apart.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SHORE_SIGNATURE = 0x53484F52; // "ROHS"
constexpr uint32_t SHORE_VERSION = 3;
constexpr float SHORE_CELL_SIZE = 3072.0f;
constexpr int32_t SHORE_GRID_DIMS = 11;
constexpr int32_t SHORE_WINDOW_REACH = 5; // cells on either side of the camera's cell
constexpr uint32_t SHORE_DEFAULT_TEXTURE_SIZE = 128;

enum : uint32_t {
    SHORE_MATERIAL_TRY_PASSES = 0x1,   // try the two-stage material first
    SHORE_MATERIAL_PASSES_VALID = 0x2, // the device draws the two-stage material
};

struct ShoreChain {
    float frequency = 0; // waves per second; 0 none
    Rect2f bounds{};
    float height = 0;
    bool loop = false;
    float alpha = 1;                              // opacity of the strip's shore edge
    uint32_t textureWidth = 0, textureHeight = 0; // 0 until first asked
    std::u16string m_texture;
    std::vector<Coord2f> points;
};

struct ShoreCell {
    std::vector<float> periods; // seconds per geoset; 0 for a still wave
    uintptr_t modelA = 0, modelB = 0;
};

// A window or cell rect of map cells, end exclusive.
struct ShoreCellRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct MapShore {
    std::vector<ShoreChain> chains;
    Coord3f camera{};
    std::array<ShoreCell, SHORE_GRID_DIMS * SHORE_GRID_DIMS> m_grid;
    Coord2i gridOrigin{0, 0};
    ShoreCellRect window;
    Coord2i mapCells{0, 0};
    float time = 0;
    Coord3f sunDirection{0, 0, 0};
    uint8_t color[3] = {255, 255, 255}; // blue, green, red
    Rect2f mapRect{};
    uint32_t materialFlags = SHORE_MATERIAL_TRY_PASSES;
    CArray<uintptr_t> renderList{64};
};

MapShore* ShoreCreate(const float mapRect[4]);
// Null on a wrong header or version, a chain without points, an alpha outside [0, 1], a texture
// index outside the dependency names, or data that runs past the end. `deps` is a list of
// zero-terminated names closed by an empty one (or null).
MapShore* ShoreLoad(const float mapRect[4], uint32_t bytes, const void* data, const char16_t* deps);
void ShoreDestroy(MapShore* shore);

// `heightOffset` is the water altitude at the eye: a negative one lowers the strips.
void ShoreUpdate(MapShore* shore, float seconds, float heightOffset, const Coord3f& camera);
void ShoreUpdatePosition(MapShore* shore, const Coord3f& camera);
// Colour bytes in memory order of a 0xAARRGGBB word (blue, green, red).
void ShoreSetLight(MapShore* shore, const Coord3f& sunDirection, const uint8_t diffuse[3],
                   float diffuseScale, const uint8_t ambient[3], float ambientScale);
// Appends the models of the window's cells that the visibility rows mark: 25 rows of 32-bit
// masks centred on the camera's chunk (bit 12 of row 12); null counts every cell as visible.
void ShoreGetRenderModels(MapShore* shore, const uint32_t* visibleRows, CArray<uintptr_t>* out);

// ---- Wave strips ----

struct ShoreVertex {
    float x, y, z;
    uint32_t color; // 0xAARRGGBB
    float u, v;
};
static_assert(sizeof(ShoreVertex) == 24);

struct ShoreStrip {
    std::vector<ShoreVertex> vertices;
    std::vector<uint16_t> indices;
};

// The direction in which the strip leaves point `index`: the summed left normals of the
// segments around it, unit length (zero when they cancel).
Coord2f ShoreChainNormal(uint32_t count, const Coord2f* points, bool loop, uint32_t index);
// The strip of one chain within one cell rect; false when no point of the chain starts a
// segment in the cell, or the strip would not fit 16-bit indices (logged).
bool ShoreBuildStripGeometry(const Rect2f& cell, uint32_t count, const Coord2f* points,
                             float height, bool loop, uint32_t textureWidth, float alpha,
                             ShoreStrip* strip);
// The same, as a renderer geoset; 0 when there is no strip.
uintptr_t ShoreBuildStrip(const Rect2f& cell, uint32_t count, const Coord2f* points, float height,
                          bool loop, uint32_t textureWidth, float alpha);
// Reads the texture's dimensions once; 128 x 128 when they cannot be read.
void ShoreChainTextureDims(ShoreChain* chain, uint32_t* width, uint32_t* height);
void ShoreBuildCell(MapShore* shore, ShoreCell* cell, const std::vector<ShoreChain*>& chains,
                    const Rect2f& rect);
void ShoreFreeCell(ShoreCell* cell);

// The wave at phase c in [0, 1): the strip's alpha and the texture slide s.
void ShoreWaveState(float phase, float* alpha, float* slide);
void ShoreAnimate(MapShore* shore, float seconds, float heightOffset);
