// The world map's detail chunks and explored-area shading. Detail chunks are 512 x 512
// pictures read from the archive when they come into view and dropped when out of view for a
// while; both they and the satellite picture fade out where the character has not explored,
// with the same smoothing of the explored grid at every zoom.
#pragma once

#include "base/rtl/math.h"
#include "gr/bound.h" // HGrModel

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

using HGrTexture = HANDLE;
using HFile = HANDLE;

// The character's explored grid: one bit per cell of 32 x 32 map units, row-major with
// width / 32 words per row. The words may be absent; `words` is what the buffer really holds.
struct GmMapExploredGrid {
    const uint32_t* bits;
    Coord2u dims;
    uint32_t words;
};
constexpr uint32_t GM_MAP_CELL_UNITS = 32;
constexpr uint32_t GM_MAP_CHUNK_CELLS = 16;
constexpr uint32_t GM_MAP_DXT_BLOCK = 4;

// Bit 3r + c is set when cell (x - 1 + c, y - 1 + r) lies inside the grid and is explored.
uint32_t GmMapExploredMask(const GmMapExploredGrid& grid, int64_t x, int64_t y);

// The share of explored cells among the four that meet at each corner of the mask's centre.
struct GmMapCornerWeights {
    float tl, tr, bl, br;
};
GmMapCornerWeights GmMapCornerWeightsOf(uint32_t mask);

// Position and two texture pairs (vertex format 0x301): the chunk picture and the explored
// weight read from the ramp texture.
struct GmMapShadeVertex {
    float x, y, z, u0, v0, u1, v1;
};
static_assert(sizeof(GmMapShadeVertex) == 28);
constexpr uint32_t GM_MAP_SHADE_VERTICES = 1024, GM_MAP_SHADE_INDICES = 1536;
// The 16 x 16 cells of rect (map units; y1 the northern edge) from cell origin.
void GmMapChunkShadingVertices(const Rect2f& rect, const GmMapExploredGrid& grid, Coord2u origin,
                               GmMapShadeVertex vertices[GM_MAP_SHADE_VERTICES],
                               uint16_t indices[GM_MAP_SHADE_INDICES]);
HANDLE GmMapBuildChunkShadingGeoset(const Rect2f& rect, const GmMapExploredGrid& grid,
                                    Coord2u origin);

// The explicit 4-bit alphas of one DXT3 block for the cell's mask (pixel k in bits 4k..4k+3).
uint64_t GmMapExploredBlockAlpha(uint32_t mask);

// One alpha-only copy into a satellite tile: an image of w x h pixels whose top left pixel is
// (sx, sy) of the whole picture.
struct GmMapSatelliteCopy {
    uint32_t column, row;
    uint32_t sx, sy, w, h;
};
// The copies that re-shade picture pixels [x0, x1) x [y0, y1) of a picture of tiles x S x S
// pixels; the rectangle is clipped to the picture.
void GmMapSatelliteCopies(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Coord2u tiles,
                          uint32_t tileTexels, std::vector<GmMapSatelliteCopy>* copies);
// The explored grid as the live character grid; an empty grid without a map.
GmMapExploredGrid GmMapCurrentExploredGrid();
// Rewrites the satellite alpha over texels (pixels of the whole picture).
void GmMapUpdateSatellite(const HGrTexture* textures, Coord2u tiles, uint32_t tileTexels,
                          const Rect2u& texels);

struct GmMapChunk {
    uint32_t x, y;
    float fade = 0.25f;
    HFile file = nullptr;
    float lastUsed = 0;
    HGrModel model = nullptr;
};

class CGmMapChunkCache {
  public:
    CGmMapChunkCache() = default;
    ~CGmMapChunkCache() { Shutdown(); }
    CGmMapChunkCache(const CGmMapChunkCache&) = delete;
    CGmMapChunkCache& operator=(const CGmMapChunkCache&) = delete;

    enum : uint32_t { MATERIAL_FAILED = 0, MATERIAL_UNTRIED = 1, MATERIAL_GOOD = 2 };

    void Init(uint32_t world, Coord2u chunks);
    void Shutdown();
    // Wants the visible chunks; `now` is the view's elapsed time.
    void Request(Coord2i first, Coord2u visible, float now);
    // Builds at most one chunk whose read is done and advances the fade-ins.
    void Update(float seconds);
    // Frees the chunks not wanted for 10 seconds.
    void Evict(float now);
    // Re-shades the loaded chunks of chunk range [x0, x1) x [y0, y1).
    void RefreshShading(const Rect2u& range);
    GmMapChunk* Find(uint32_t x, uint32_t y) const;
    uint32_t MaterialFlags() const { return m_materialFlags; }
    uint32_t Count() const { return uint32_t(m_table.size()); }
    uint32_t Loading() const { return uint32_t(m_load.size()); }
    uint32_t Fading() const { return uint32_t(m_fade.size()); }

  private:
    bool LoadChunk(GmMapChunk* chunk);
    void Free(GmMapChunk* chunk);
    static uint64_t Key(uint32_t x, uint32_t y) { return uint64_t(y) << 32 | x; }

    bool m_initialised = false;
    uint32_t m_world = 0;
    Coord2u m_chunks = {0, 0};
    HGrTexture m_ramp = nullptr;
    std::unordered_map<uint64_t, std::unique_ptr<GmMapChunk>> m_table;
    std::list<GmMapChunk*> m_load, m_fade;
    uint32_t m_materialFlags = MATERIAL_UNTRIED;
};
