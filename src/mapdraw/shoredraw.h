// The drawing of the shore: wave strips along the shore's chains for the cells of its window
// around the camera. The cells that enter the window are built, those that leave it are freed,
// and every frame the two models of a cell play the same wave half a period apart.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "gr/bound.h"
#include "gr/geoset.h"
#include "map/shore/shore.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr uint32_t SHORE_DEFAULT_TEXTURE_SIZE = 128;

enum : uint32_t {
    SHORE_MATERIAL_TRY_PASSES = 0x1,   // try the two-stage material first
    SHORE_MATERIAL_PASSES_VALID = 0x2, // the device draws the two-stage material
};

struct ShoreCell {
    std::vector<float> periods; // seconds per geoset; 0 for a still wave
    HGrModel modelA = nullptr, modelB = nullptr;
};

// The cells' models of the window they were built for, the material the device takes, and
// each chain's texture size (0 until first asked).
struct ShoreDrawing {
    std::array<ShoreCell, SHORE_GRID_DIMS * SHORE_GRID_DIMS> m_grid;
    Coord2i gridOrigin{0, 0};
    ShoreCellRect window;
    uint32_t materialFlags = SHORE_MATERIAL_TRY_PASSES;
    std::vector<Coord2u> textureDims;
};

// Builds and frees cells for the shore's window, plays the waves at the shore's clock and
// appends the models of the window's cells that the visibility rows mark (see
// ShoreCellVisible). Nothing for no shore.
void ShoreDraw(MapShore* shore, const uint32_t* visibleRows, CArray<uintptr_t>* out);
// Frees every cell and deletes the drawing; the map's drawing record calls it when the shore
// goes.
void ShoreDrawRelease(ShoreDrawing* drawing);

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
// The same, as a renderer geoset; none when there is no strip.
HGrGeoset ShoreBuildStrip(const Rect2f& cell, uint32_t count, const Coord2f* points, float height,
                          bool loop, uint32_t textureWidth, float alpha);
// Reads the texture's dimensions of chain `index` once; 128 x 128 when they cannot be read.
void ShoreChainTextureDims(ShoreDrawing* drawing, const ShoreChain& chain, uint32_t index,
                           uint32_t* width, uint32_t* height);

// The wave at phase c in [0, 1): the strip's alpha and the texture slide s.
void ShoreWaveState(float phase, float* alpha, float* slide);
