// Geometry of the world-map pictures: the vertices of a single quad, of a grid of picture
// tiles, of the fading ring around a world's bounds, and of the player's footprints. Model
// space has y growing northward; map units have it growing southward, so points go to (x, -y).
#pragma once

#include "base/rtl/math.h"

#include <cstdint>
#include <vector>

// Position and one texture pair (vertex format 0x101).
struct GmMapVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(GmMapVertex) == 20);

constexpr uint32_t GM_MAP_CHUNK_UNITS = 512;
constexpr uint32_t GM_MAP_QUAD_INDICES[6] = {0, 1, 2, 2, 1, 3};

// A quad over rect with texture coordinates running to uvScale.
void GmMapQuadVertices(const Rect2f& rect, const Coord2f& uvScale, GmMapVertex out[4]);

// Tile (column, row) of a grid of columns x rows textures of tw x th texels laid over rect.
// With inset 1 neighbouring tiles share one texel column or row. False (nothing written) for
// a grid without texels.
bool GmMapTileVertices(const Rect2f& rect, Coord2u grid, Coord2u tileTexels, uint32_t inset,
                       Coord2u tile, GmMapVertex out[4]);

// The border ring: opaque from the outer rectangle to the inner one, fading to nothing a
// distance `width` inside it.
constexpr uint32_t GM_MAP_BORDER_VERTICES = 16;
constexpr uint32_t GM_MAP_BORDER_INDICES = 48;
constexpr uint32_t GM_MAP_BORDER_TEXELS = 32;
extern const uint16_t g_gmMapBorderIndices[GM_MAP_BORDER_INDICES];
void GmMapBorderVertices(const Rect2f& inner, float width, const Rect2f& outer,
                         GmMapVertex out[GM_MAP_BORDER_VERTICES]);
// The ring texture's value in texel row `row` (0..31): 255 down to 0.
uint8_t GmMapBorderTexel(uint32_t row);
// The ring's fade width: 85 when bounds and the world's rectangle (both model space) overlap
// with positive extent, else 16.
float GmMapBorderWidth(const Rect2f& bounds, const Rect2f& world);
// The inner edge: bounds shrunk on every side by 4 units per parchment tile past the first.
Rect2f GmMapBorderInner(const Rect2f& bounds, uint32_t parchmentCX, uint32_t parchmentCY);

// Footprints: the agent views keep one 16-bit word per cell of 1152 game units; a word's low
// six bits place the step across the cell, the next six down it.
constexpr float GM_MAP_FOOTPRINT_CELL = 1152.0f;
struct GmMapFootprintGrid {
    uint32_t width, height;
    const uint16_t* cells; // width * height words, row-major
    uint32_t cellCount;    // the words the buffer really holds
};
// The cell holding the player, clamped to the grid; false for a grid without cells or one
// whose buffer is shorter than its size says.
bool GmMapFootprintCell(const GmMapFootprintGrid& grid, const Rect2u& mapRect,
                        const Coord2f& player, Coord2u* cell);
// One point (map units) per non-zero cell.
void GmMapFootprintPoints(const GmMapFootprintGrid& grid, const Rect2u& mapRect,
                          std::vector<Coord2f>* points);
// A quad of 8 x 8 map units per point, with indices, for the footprint dynaset.
void GmMapFootprintQuads(const std::vector<Coord2f>& points, std::vector<GmMapVertex>* vertices,
                         std::vector<uint16_t>* indices);
