// Blending of the ground tiles: each cell shows the tiles of its four corners, a base layer
// and up to two overlays whose alpha shapes the transition. High-detail chunks blend on the
// card through coordinates into a tile atlas; the others get one DXT1 texture per chunk, mixed
// here block by block from the tiles' low-detail patches.
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "map/terrain/trn_local.h"

#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// Each call of a blending step takes a fixed cost from the caller's allowance, whatever level it
// works on.
constexpr int64_t TRN_BLEND_STEP_COST = 1000;
constexpr int64_t TRN_BLEND_MIPS_COST = 265;
// Cell rows handled per step, by detail level. Cells shrink to a quarter of the blocks with each
// level, so 1, 4 and 16 rows all come to 2048 blocks (at level 1, 4 rows * 32 cells * 16 blocks);
// level 3 has just 1024 blocks in total.
constexpr uint32_t TRN_BLEND_ROWS[4] = {1, 4, 16, 32};
// The base layer's low-detail patch by variation: the plain quadrants Q0 to Q3.
constexpr uint32_t TRN_VARIATION_PATCH[4] = {12, 2, 5, 8};
// High-detail quadrant codes of an overlay's corner mask; 0x8000 takes the rotated copy.
constexpr uint16_t TRN_NO_CODE = 0xFFFF;
// Indexed by corner mask, where bit 0 is the corner at x, y, bit 1 the one at x + 1, bit 2 the one
// at y + 1 and bit 3 the opposite one. Masks with two codes are made of two simpler shapes: mask 9
// joins the code of mask 1 (0x8003) and that of mask 8 (3). TrnCellLayers never produces an
// overlay with mask 0, because it sets a bit as soon as it opens one.
constexpr uint16_t TRN_QUADRANT_CODES[16][2] = {
    {0x8000, 0},
    {0x8003, TRN_NO_CODE},
    {1, TRN_NO_CODE},
    {0x8000, TRN_NO_CODE},
    {0x8001, TRN_NO_CODE},
    {2, TRN_NO_CODE},
    {0x8001, 1},
    {2, 1},
    {3, TRN_NO_CODE},
    {0x8003, 3},
    {0x8002, TRN_NO_CODE},
    {0x8000, 3},
    {0, TRN_NO_CODE},
    {0, 0x8003},
    {0, 1},
    {0x8002, 2},
};

// Rounds down, and gives 0 for both 0 and 1.
uint32_t TrnBlendLog2(uint32_t v) {
    uint32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// The tile type of a tile id; ids past the tile table read as tile 0.
uint32_t TrnBlendTileType(const MapTerrain* t, uint32_t tile) {
    return tile < t->tileTypes.Count() ? t->tileTypes[tile]
           : t->tileTypes.Count()      ? t->tileTypes[0]
                                       : 0;
}

// Ids belong to vertices, so a row holds dims.x + 1 of them. There is no range check: x may be at
// most dims.x and y at most dims.y.
uint32_t TrnBlendTileId(const MapTerrain* t, uint32_t x, uint32_t y) {
    return t->tileIds[y * (t->dims.x + 1) + x];
}

// Two bits per cell, four cells to a byte, lowest bits first: cell x = 6 reads bits 4 and 5 of
// byte 1 in its row. Cells past the end of the array read as 0, which TrnCellLayers takes as a
// request for a random variation.
uint32_t TrnBlendVariation(const MapTerrain* t, uint32_t x, uint32_t y) {
    const uint32_t rowBytes = t->dims.x / 4;
    const uint32_t at = y * rowBytes + x / 4;
    return at < t->variations.Count() ? (t->variations[at] >> (2 * (x % 4))) & 3 : 0;
}

// ---- DXT blocks in 5:6:5 channel units ----

struct TrnRgb {
    // Ranges are 0..31 for r and b and 0..63 for g. The channels are never widened to 8 bits, so a
    // decoded colour packs again without loss.
    int32_t r, g, b;
};

TrnRgb TrnBlendUnpack(uint16_t c) {
    return TrnRgb{c >> 11, (c >> 5) & 63, c & 31};
}

// Does not clamp: a channel above its range would spill into its neighbour. Averages and weighted
// mixes of unpacked colours stay in range.
uint16_t TrnBlendPack(const TrnRgb& c) {
    return uint16_t((c.r << 11) | (c.g << 5) | c.b);
}

uint16_t TrnBlendWord(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// The 16 texels of a colour half (always the four-colour palette), row-major.
void TrnBlendDecodeColors(const uint8_t* half, TrnRgb out[16]) {
    const TrnRgb c0 = TrnBlendUnpack(TrnBlendWord(half)),
                 c1 = TrnBlendUnpack(TrnBlendWord(half + 2));
    // The + 1 rounds each third to the nearest unit: between 31 and 0 the third entry is (62 + 0 +
    // 1) / 3 = 21.
    const TrnRgb palette[4] = {
        c0, c1,
        TrnRgb{(2 * c0.r + c1.r + 1) / 3, (2 * c0.g + c1.g + 1) / 3, (2 * c0.b + c1.b + 1) / 3},
        TrnRgb{(c0.r + 2 * c1.r + 1) / 3, (c0.g + 2 * c1.g + 1) / 3, (c0.b + 2 * c1.b + 1) / 3}};
    const uint32_t indices = uint32_t(half[4]) | (uint32_t(half[5]) << 8) |
                             (uint32_t(half[6]) << 16) | (uint32_t(half[7]) << 24);
    for (uint32_t i = 0; i < 16; ++i)
        out[i] = palette[(indices >> (2 * i)) & 3];
}

// The alpha half of a 16-byte tile block holds 4 bits per texel, the even texel in the low nibble.
uint32_t TrnBlendAlpha(const uint8_t* block, uint32_t i) {
    return (block[i / 2] >> (4 * (i % 2))) & 15;
}

bool TrnBlendAllAlpha(const uint8_t* block, uint32_t value) {
    for (uint32_t i = 0; i < 16; ++i)
        if (TrnBlendAlpha(block, i) != value)
            return false;
    return true;
}

// Weighted sums 0..439; S[r] = 0x30000 / r and B[r] = 0x8000 / S[r] place a texel on the
// four positions between the darkest and the brightest.
uint32_t TrnBlendWeight(const TrnRgb& c) {
    return uint32_t(c.b + 5 * c.g + 3 * c.r);
}

// Takes the darkest and brightest texels as the two end colours and places the others between them
// by weight, so no new end colours are computed. The result is an 8-byte colour block.
void TrnDxtEncodeColors(const TrnRgb texels[16], uint8_t out[8]) {
    uint32_t keyJ = UINT32_MAX, keyK = 0, j = 0, k = 0;
    uint32_t weight[16] = {};
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t col = 0; col < 4; ++col) {
            const uint32_t i = 4 * row + col;
            weight[i] = TrnBlendWeight(texels[i]);
            // Weight decides first, then column, then row. As 4 * col + row is unique within the
            // block, no two keys are equal and the choice among equally bright texels is fixed.
            const uint32_t key = 16 * weight[i] + 4 * col + row;
            if (key < keyJ) {
                keyJ = key;
                j = i;
            }
            if (key >= keyK) {
                keyK = key;
                k = i;
            }
        }
    const uint32_t range = weight[k] - weight[j];
    const uint16_t J = TrnBlendPack(texels[j]), K = TrnBlendPack(texels[k]);
    // A DXT1 block has four opaque colours only when the first end colour is numerically greater
    // than the second. Packed order can differ from weight order, so the swap is decided on the
    // packed values.
    const bool swap = J < K;
    const uint16_t c0 = swap ? K : J, c1 = swap ? J : K;
    // Maps a position from dark to bright onto the palette order, where both end colours come
    // first and the two mixtures follow. After a swap, flipping the lowest index bit exchanges 0
    // with 1 and 2 with 3, which keeps each texel on its colour.
    static const uint32_t position[4] = {0, 2, 3, 1};
    uint32_t indices = 0;
    // With a range below 7 the step stays 0 and the whole block takes the darkest texel's colour.
    // This also avoids dividing by zero for a flat block.
    const uint32_t step = range >= 7 ? 0x30000 / range : 0;
    const uint32_t bias = step ? 0x8000 / step : 0;
    for (uint32_t i = 0; i < 16; ++i) {
        // For a range of 30 the step is 6553 and the bias 5: an offset of 0 gives position 0, an
        // offset of 10 gives 15 * 6553 >> 16 = 1, and an offset of 30 gives 3.
        const uint32_t at = step ? ((weight[i] - weight[j] + bias) * step) >> 16 : 0;
        indices |= (position[at & 3] ^ (swap ? 1u : 0u)) << (2 * i);
    }
    out[0] = uint8_t(c0);
    out[1] = uint8_t(c0 >> 8);
    out[2] = uint8_t(c1);
    out[3] = uint8_t(c1 >> 8);
    for (uint32_t i = 0; i < 4; ++i)
        out[4 + i] = uint8_t(indices >> (8 * i));
}

} // namespace

// Mixes one 4x4 block from up to three 16-byte tile blocks, 8 bytes of alpha followed by 8 of
// colour, into an 8-byte DXT1 block. The second and third layers may be null, which counts as
// fully transparent. Where one layer decides the whole block, its colour half is copied unchanged,
// which saves a decode and a lossy encode.
void TrnDxtMix(const uint8_t* const layers[3], uint8_t out[8]) {
    const uint8_t* base = layers[0];
    const uint8_t* second = layers[1];
    const uint8_t* third = layers[2];
    auto opaque = [](const uint8_t* b) { return b && TrnBlendAllAlpha(b, 15); };
    auto clear = [](const uint8_t* b) { return !b || TrnBlendAllAlpha(b, 0); };
    const uint8_t* run[3];
    uint32_t count = 0;
    if (opaque(third)) {
        std::memcpy(out, third + 8, 8);
        return;
    }
    if (clear(third)) {
        if (opaque(second)) {
            std::memcpy(out, second + 8, 8);
            return;
        }
        if (clear(second)) {
            std::memcpy(out, base + 8, 8);
            return;
        }
        run[count++] = base;
        run[count++] = second;
    } else {
        // An opaque second layer hides the base, so the run starts from the second layer instead.
        // The alpha of the run's first entry is not used.
        if (!opaque(second))
            run[count++] = base;
        run[count++] = second;
        run[count++] = third;
    }
    TrnRgb current[16];
    TrnBlendDecodeColors(run[0] + 8, current);
    for (uint32_t l = 1; l < count; ++l) {
        // Reached when the second layer is transparent but the third is partly visible.
        if (clear(run[l]))
            continue;
        TrnRgb layer[16];
        TrnBlendDecodeColors(run[l] + 8, layer);
        for (uint32_t i = 0; i < 16; ++i) {
            // Multiplying by 17 stretches alpha 0..15 to 0..255.
            const int32_t a = int32_t(TrnBlendAlpha(run[l], i) * 17);
            TrnRgb& c = current[i];
            // Multiplying by 258 and shifting by 16 stands in for dividing by 255. A factor of 257
            // would turn an unchanged 63 into 62, whereas 255 * 63 * 258 >> 16 gives 63 again. An
            // alpha of 8 over black turns 31 into 136 * 31 * 258 >> 16 = 16.
            c.r = ((a * layer[i].r + (255 - a) * c.r) * 258) >> 16;
            c.g = ((a * layer[i].g + (255 - a) * c.g) * 258) >> 16;
            c.b = ((a * layer[i].b + (255 - a) * c.b) * 258) >> 16;
        }
    }
    TrnDxtEncodeColors(current, out);
}

// ---- Tiles ----

namespace {

void TrnBlendFreeTile(TrnTile* tile) {
    MemFree(tile->name);
    delete tile;
}

// Frees each distinct tile of the list once (slots may share a tile), except those in keep.
void TrnBlendFreeTiles(CArray<TrnTile*>* tiles, const CArray<TrnTile*>* keep) {
    for (uint32_t i = 0; i < tiles->Count(); ++i) {
        TrnTile* tile = (*tiles)[i];
        bool seen = false;
        // Only addresses are compared here, because earlier entries of the list may already have
        // been freed.
        for (uint32_t k = 0; k < i && !seen; ++k)
            seen = (*tiles)[k] == tile;
        for (uint32_t k = 0; keep && k < keep->Count() && !seen; ++k)
            seen = (*keep)[k] == tile;
        if (!seen)
            TrnBlendFreeTile(tile);
    }
    tiles->Clear();
}

// The tile owns a copy of the name, released in TrnBlendFreeTile. It is made solid before any load
// is tried.
TrnTile* TrnBlendNewTile(const char16_t* name) {
    TrnTile* tile = new TrnTile;
    tile->name = StrDup(name);
    TrnTileMakeSolid(tile);
    return tile;
}

// Places the tiles in a power-of-two grid of 256-texel slots behind one solid slot; the
// drawing makes the atlas texture again when a material first needs it.
void TrnBlendPlaceTiles(MapTerrain* t) {
    TrnTexState& tex = t->runtime->tex;
    ++tex.atlasStamp;
    const uint32_t n = tex.tiles.Count();
    uint32_t slots = 1;
    // One slot more than the tile count is needed, as slot 0 is the solid one. Five tiles need 6
    // slots, so 8 are laid out as 4 by 2; an odd power of two gives the extra doubling to the
    // width.
    while (slots < n + 1)
        slots *= 2;
    const uint32_t bits = TrnBlendLog2(slots);
    tex.atlasSlots[0] = 1u << ((bits + 1) / 2);
    tex.atlasSlots[1] = 1u << (bits / 2);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t slot = i + 1;
        // Positions are fractions of the atlas: in a 4 by 2 grid, slot 5 is column 1, row 1, hence
        // 0.25 and 0.5. A tile listed more than once keeps the position of its last slot.
        tex.tiles[i]->atlas[0] = float(slot % tex.atlasSlots[0]) / float(tex.atlasSlots[0]);
        tex.tiles[i]->atlas[1] = float(slot / tex.atlasSlots[0]) / float(tex.atlasSlots[1]);
    }
}

} // namespace

uint64_t TerrainAtlasStamp(const MapTerrain* t) {
    return t->runtime->tex.atlasStamp;
}

// The atlas image (6 levels) composed on the processor from the tiles' high-detail images.
void TerrainComposeAtlas(const MapTerrain* t, uint32_t* format, Coord2u* dims, uint32_t* levelsOut,
                         CArray<uint8_t>* out) {
    const TrnTexState& tex = t->runtime->tex;
    const uint32_t n = tex.tiles.Count();
    const uint32_t X = tex.atlasSlots[0], Y = tex.atlasSlots[1];
    const uint32_t levels = 6;
    CArray<uint8_t>& image = *out;
    uint32_t total = 0;
    // A slot is 256 texels, or 64 blocks, across at level 0, and each DXT3 block takes 16 bytes.
    // The sixth level still leaves 2 blocks per slot side, so slots never share a block.
    for (uint32_t l = 0; l < levels; ++l)
        total += (X * (64 >> l)) * (Y * (64 >> l)) * 16;
    image.SetCount(total);
    static const uint8_t grey[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    for (uint32_t slot = 0; slot < X * Y; ++slot) {
        // Slot 0 and the slots after the last tile have no tile and are filled with the grey
        // block.
        const TrnTile* tile = slot >= 1 && slot <= n ? tex.tiles[slot - 1] : nullptr;
        const uint32_t sx = slot % X, sy = slot / X;
        uint32_t levelAt = 0;
        for (uint32_t l = 0; l < levels; ++l) {
            const uint32_t blocks = 64 >> l, rowBlocks = X * blocks;
            const uint8_t* src =
                tile ? tile->high.bits.Ptr() + TrnImageLevelOffset(tile->high, l) : nullptr;
            for (uint32_t by = 0; by < blocks; ++by)
                for (uint32_t bx = 0; bx < blocks; ++bx) {
                    // Levels follow one another in the image, each stored as block rows across the
                    // whole atlas. A tile's rows are therefore spread out, while its own image
                    // holds them back to back.
                    uint8_t* dst = image.Ptr() + levelAt +
                                   16 * ((sy * blocks + by) * rowBlocks + sx * blocks + bx);
                    std::memcpy(dst, src ? src + 16 * (by * blocks + bx) : grey, 16);
                }
            levelAt += rowBlocks * (Y * blocks) * 16;
        }
    }
    *format = TRN_FORMAT_DXT3;
    *dims = Coord2u{X * 256, Y * 256};
    *levelsOut = levels;
}

namespace {

// The overlay is a base handle whoever made it keeps as well.
void TrnKeepOverlay(TrnTexState* tex, uintptr_t texture) {
    // The new handle is duplicated before the old one is closed, so passing in the handle already
    // held here still works. A texture of 0 just drops the overlay.
    const HANDLE kept = texture ? HandleDuplicate(reinterpret_cast<HANDLE>(texture)) : nullptr;
    HandleCloseSafe(reinterpret_cast<HANDLE>(tex->overlayTexture));
    tex->overlayTexture = reinterpret_cast<uintptr_t>(kept);
}

} // namespace

void TrnTexStateDestroy(TerrainRuntime* rt) {
    TrnTexState& tex = rt->tex;
    TrnKeepOverlay(&tex, 0);
    TrnBlendFreeTiles(&tex.tiles, nullptr);
    tex.lightMap.Clear();
    tex.loRes.Clear();
}

// Rebuilds the tile list while reusing tiles whose names match without regard to case. A repeated
// name shares the tile already in the new list, and a name from the old list keeps its loaded
// images. A tile whose load failed is found by name too, so asking for it again does not retry the
// load.
void TerrainSetTileTextures(MapTerrain* t, uint32_t count, const char16_t* const* names) {
    TrnTexState& tex = t->runtime->tex;
    CArray<TrnTile*> old;
    old.AddArray(tex.tiles.Ptr(), tex.tiles.Count());
    tex.tiles.Clear();
    if (!count) {
        // The list is never left empty, which TerrainBlendLowStep relies on when it falls back to
        // tile 0.
        tex.tiles.Add(TrnBlendNewTile(u"SolidWhite"));
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            TrnTile* found = nullptr;
            for (TrnTile* tile : tex.tiles)
                if (!StrCmpI(tile->name, names[i], -1))
                    found = tile;
            for (uint32_t k = 0; !found && k < old.Count(); ++k)
                if (!StrCmpI(old[k]->name, names[i], -1))
                    found = old[k];
            if (!found) {
                found = TrnBlendNewTile(names[i]);
                if (!TrnTileLoad(found))
                    LogMsg(LOG_ERROR,
                           u"Terrain texture '%s' failed to load.Solid texture substituted.",
                           names[i]);
            }
            tex.tiles.Add(found);
        }
    }
    // Must come after the new list is complete, since that list tells which old tiles are still in
    // use.
    TrnBlendFreeTiles(&old, &tex.tiles);
    tex.tileAttributes.SetCount(tex.tiles.Count());
    for (uint32_t i = 0; i < tex.tiles.Count(); ++i)
        tex.tileAttributes[i] = tex.tiles[i]->average;
    TrnBlendPlaceTiles(t);
}

// The pointer leads into the terrain's own array, indexed by position in the tile list, and should
// not be kept across a later TerrainSetTileTextures, which resizes that array.
const uint16_t* TerrainGetTileAttributes(const MapTerrain* t, uint32_t* count) {
    ASSERTMSG(t, "terrainPtr");
    ASSERTMSG(t->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    const CArray<uint16_t>& attributes = t->runtime->tex.tileAttributes;
    if (count)
        *count = attributes.Count();
    return attributes.Ptr();
}

// Sorts the four corners of each cell of a chunk by tile type and packs their numbers into one
// byte, lowest type in the lowest bits. Only one chunk is remembered, and the check looks at
// nothing but its coordinates and the valid flag, so a change to tile ids or types has to clear
// that flag.
void TerrainComputeTileOrder(MapTerrain* t, Coord2u chunk) {
    TrnTexState& tex = t->runtime->tex;
    if (tex.tileOrderValid && tex.tileOrderChunk.x == chunk.x && tex.tileOrderChunk.y == chunk.y)
        return;
    for (uint32_t j = 0; j < 32; ++j)
        for (uint32_t i = 0; i < 32; ++i) {
            const uint32_t x = 32 * chunk.x + i, y = 32 * chunk.y + j;
            uint32_t type[4];
            uint32_t order[4] = {0, 1, 2, 3};
            for (uint32_t k = 0; k < 4; ++k)
                type[k] = TrnBlendTileType(t, TrnBlendTileId(t, x + (k & 1), y + (k >> 1)));
            // Insertion sort that leaves equal types in corner order. Types 5, 2, 5, 2 give the
            // order 1, 3, 0, 2, packed as 1 + 12 + 0 + 128 = 0x8D.
            for (uint32_t a = 1; a < 4; ++a)
                for (uint32_t b = a; b > 0 && type[order[b - 1]] > type[order[b]]; --b)
                    std::swap(order[b - 1], order[b]);
            tex.tileOrder[32 * j + i] =
                uint8_t(order[0] | (order[1] << 2) | (order[2] << 4) | (order[3] << 6));
        }
    tex.tileOrderChunk = chunk;
    tex.tileOrderValid = true;
}

// Turns a cell's packed corner order into one base layer and at most two overlays, and returns
// their count, 1 to 3. It needs corners sorted by type, because a type's corners are gathered into
// a mask only while they follow one another. With code 0x8D and types 5, 2, 5, 2, corner 1 gives
// the base, corner 3 is skipped, and corners 0 and 2 form one overlay with mask 5.
uint32_t TrnCellLayers(const MapTerrain* t, uint32_t cx, uint32_t cy, uint8_t code, uint32_t random,
                       TrnLayer out[3]) {
    uint32_t tile[4], type[4], slot[4];
    for (uint32_t k = 0; k < 4; ++k) {
        slot[k] = (code >> (2 * k)) & 3;
        tile[k] = TrnBlendTileId(t, cx + (slot[k] & 1), cy + (slot[k] >> 1));
        type[k] = TrnBlendTileType(t, tile[k]);
    }
    uint32_t variation = TrnBlendVariation(t, cx, cy);
    if (!variation)
        variation = random & 3;
    uint32_t n = 0;
    out[n++] = TrnLayer{tile[0], variation, true};
    uint32_t openType = 0;
    bool open = false;
    for (uint32_t i = 1; i < 4; ++i) {
        if (!open && type[i] == type[0])
            continue;
        if (!open || type[i] != openType) {
            // Corners of more than three types: the topmost overlay is dropped.
            if (n == 3)
                break;
            // The overlay shows the tile of its first corner, even if later corners of the same
            // type carry a different tile id.
            out[n++] = TrnLayer{tile[i], 0, false};
            openType = type[i];
            open = true;
        }
        out[n - 1].mask |= 1u << slot[i];
    }
    return n;
}

// Fills three coordinate sets for each of the four cell corners. The base takes one set and an
// overlay one or two, so a second overlay can lose a code or be left out: after a base and an
// overlay with mask 6, all three sets are used.
void TrnCellCoords(const MapTerrain* t, const TrnLayer* layers, uint32_t count, float uv[4][3][2]) {
    const TrnTexState& tex = t->runtime->tex;
    // The slot counts may still be 0 if no tiles have been placed; 1 keeps the divisions valid.
    const float X = float(tex.atlasSlots[0] ? tex.atlasSlots[0] : 1);
    const float Y = float(tex.atlasSlots[1] ? tex.atlasSlots[1] : 1);
    const float texelU = 1.0f / (X * 256), texelV = 1.0f / (Y * 256);
    // A quadrant is 128 texels wide and 8.5 are left free on each side, so coordinates run from
    // 8.5 to 119.5, a span of 111. At level 4 that margin is still 8.5 / 16, just over half a
    // texel, which keeps bilinear reads inside the quadrant.
    const float spanU = 0.5f / X - 17 * texelU, spanV = 0.5f / Y - 17 * texelV;
    uint32_t set = 0;
    auto put = [&](const TrnTile* tile, uint32_t codeWord) {
        const uint32_t k = codeWord & 3;
        const float uA = tile->atlas[0] + 8.5f * texelU + (k & 1 ? 0.5f / X : 0);
        const float vA = tile->atlas[1] + 8.5f * texelV + (k & 2 ? 0.5f / Y : 0);
        const float uB = uA + spanU, vB = vA + spanV;
        const float plain[4][2] = {{uA, vA}, {uB, vA}, {uA, vB}, {uB, vB}};
        // The same corners in reverse order, which turns the quadrant by 180 degrees.
        const float rotated[4][2] = {{uB, vB}, {uA, vB}, {uB, vA}, {uA, vA}};
        const float(*c)[2] = codeWord & 0x8000 ? rotated : plain;
        for (uint32_t v = 0; v < 4; ++v) {
            uv[v][set][0] = c[v][0];
            uv[v][set][1] = c[v][1];
        }
        ++set;
    };
    auto tileOf = [&](uint32_t id) -> const TrnTile* {
        return tex.tiles.Count() ? tex.tiles[id < tex.tiles.Count() ? id : 0] : nullptr;
    };
    for (uint32_t l = 0; l < count && set < 3; ++l) {
        const TrnTile* tile = tileOf(layers[l].tile);
        if (!tile)
            break;
        if (layers[l].base) {
            put(tile, layers[l].variation);
            continue;
        }
        for (uint16_t codeWord : TRN_QUADRANT_CODES[layers[l].mask & 15])
            if (codeWord != TRN_NO_CODE && set < 3)
                put(tile, codeWord);
    }
    // Absent layers read the transparent centre of the solid slot.
    const float c = 0.5f / X, d = 0.5f / Y;
    const float solid[4][2] = {{c, d}, {c + texelU, d}, {c, d + texelV}, {c + texelU, d + texelV}};
    for (; set < 3; ++set)
        for (uint32_t v = 0; v < 4; ++v) {
            uv[v][set][0] = solid[v][0];
            uv[v][set][1] = solid[v][1];
        }
}

// Blends a few cell rows of one chunk per call. The high half of task->step counts finished levels
// and the low half is the next row. It returns false, with nothing changed, when the allowance is
// too small. The chunk's texLevel must hold still until the task is done, since each call derives
// the image layout from it again; starting at level 0 takes 32 + 8 + 2 + 1 = 43 calls.
bool TerrainBlendLowStep(MapTerrain* t, TrnTask* task, int64_t* allowance) {
    if (TRN_BLEND_STEP_COST > *allowance)
        return false;
    *allowance -= TRN_BLEND_STEP_COST;
    TrnTexState& tex = t->runtime->tex;
    const TrnChunk* c = TrnGridGet(&t->runtime->grid, task->coord);
    ASSERTMSG(c, "chunk");
    const uint32_t L = c->texLevel < 0 ? 0 : c->texLevel > 3 ? 3 : uint32_t(c->texLevel);
    const uint32_t offset = task->step >> 16, row0 = task->step & 0xFFFF;
    const uint32_t E = L + offset;
    TerrainComputeTileOrder(t, task->coord);
    const uint32_t seed = (c->coord.x << 16) ^ c->coord.y;
    if (task->step == 0) {
        tex.random.SetSeed(seed);
        const uint32_t side = 1024 >> L;
        // A side of 1024 gives 9 levels, the last being 4 texels wide, which is a single DXT
        // block.
        TrnImageCreate(&tex.loRes, TRN_FORMAT_DXT1, side, TrnBlendLog2(side) - 1);
    }
    const uint32_t cellBlocks = 8 >> E, rowBlocks = 256 >> E;
    uint8_t* level = tex.loRes.bits.Ptr() + TrnImageLevelOffset(tex.loRes, E - L);
    const uint32_t rows = TRN_BLEND_ROWS[E];
    for (uint32_t y = row0; y < row0 + rows && y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            // Drawn for every cell, even one with a stored variation, so that the n-th cell always
            // gets the n-th number. The sequence carries on from call to call, so nothing else may
            // draw from this generator during the task.
            const uint32_t random = tex.random.GetUnsigned();
            TrnLayer layers[3];
            const uint32_t count = TrnCellLayers(t, 32 * c->coord.x + x, 32 * c->coord.y + y,
                                                 tex.tileOrder[32 * y + x], random, layers);
            const uint8_t* patches[3] = {nullptr, nullptr, nullptr};
            for (uint32_t l = 0; l < count; ++l) {
                const uint32_t id = layers[l].tile;
                const TrnTile* tile = tex.tiles[id < tex.tiles.Count() ? id : 0];
                // Every patch is a run of cellBlocks * cellBlocks blocks. Overlays choose theirs
                // by corner mask; the base uses the masks whose quadrant code equals its
                // variation, such as mask 5 for variation 2, which matches the quadrant picked in
                // TrnCellCoords.
                const uint32_t patch =
                    layers[l].base ? TRN_VARIATION_PATCH[layers[l].variation] : layers[l].mask & 15;
                patches[l] = tile->low.bits.Ptr() + TrnImageLevelOffset(tile->low, E) +
                             16 * patch * cellBlocks * cellBlocks;
            }
            for (uint32_t by = 0; by < cellBlocks; ++by)
                for (uint32_t bx = 0; bx < cellBlocks; ++bx) {
                    const uint32_t within = 16 * (by * cellBlocks + bx);
                    const uint8_t* blocks[3] = {patches[0] + within,
                                                patches[1] ? patches[1] + within : nullptr,
                                                patches[2] ? patches[2] + within : nullptr};
                    TrnDxtMix(blocks, level + 8 * ((y * cellBlocks + by) * rowBlocks +
                                                   x * cellBlocks + bx));
                }
        }
    if (row0 + rows < 32) {
        task->step += rows;
        return true;
    }
    // Restarting the sequence for the next level gives each cell the same random variation on all
    // levels; otherwise the ground would change pattern with distance.
    tex.random.SetSeed(seed);
    if (E < 3) {
        task->step = (offset + 1) << 16;
    } else {
        task->phase = 4;
        task->step = 0;
    }
    return true;
}

// Fills the levels below the blended ones in a single call, each by halving the level above it.
// The order matters, because every level is read back from the blocks just written.
bool TerrainBlendLowMips(MapTerrain* t, TrnTask* task, int64_t* allowance) {
    if (TRN_BLEND_MIPS_COST > *allowance)
        return false;
    *allowance -= TRN_BLEND_MIPS_COST;
    TrnImage& image = t->runtime->tex.loRes;
    const TrnChunk* c = TrnGridGet(&t->runtime->grid, task->coord);
    const uint32_t L = c && c->texLevel > 0 ? (c->texLevel > 3 ? 3 : uint32_t(c->texLevel)) : 0;
    // Detail levels up to 3 are already blended, at image levels 0 to 3 - L. The first one made
    // here is therefore always 64 texels wide: level 4 of a 1024 image or level 1 of a 128 image.
    for (uint32_t l = 4 - L; l < image.levels && l >= 1; ++l) {
        const uint32_t aboveBlocks = (image.side >> (l - 1)) / 4, blocks = (image.side >> l) / 4;
        const uint8_t* above = image.bits.Ptr() + TrnImageLevelOffset(image, l - 1);
        uint8_t* level = image.bits.Ptr() + TrnImageLevelOffset(image, l);
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                // Four neighbouring blocks are decoded into one 8x8 area, and each 2x2 group of it
                // becomes one texel of the new block, rounded down.
                TrnRgb big[8][8];
                for (uint32_t j = 0; j < 2; ++j)
                    for (uint32_t i = 0; i < 2; ++i) {
                        TrnRgb texels[16];
                        TrnBlendDecodeColors(above + 8 * ((2 * by + j) * aboveBlocks + 2 * bx + i),
                                             texels);
                        for (uint32_t k = 0; k < 16; ++k)
                            big[4 * j + k / 4][4 * i + k % 4] = texels[k];
                    }
                TrnRgb small[16];
                for (uint32_t y = 0; y < 4; ++y)
                    for (uint32_t x = 0; x < 4; ++x) {
                        const TrnRgb* q[4] = {&big[2 * y][2 * x], &big[2 * y][2 * x + 1],
                                              &big[2 * y + 1][2 * x], &big[2 * y + 1][2 * x + 1]};
                        small[4 * y + x] = TrnRgb{(q[0]->r + q[1]->r + q[2]->r + q[3]->r) >> 2,
                                                  (q[0]->g + q[1]->g + q[2]->g + q[3]->g) >> 2,
                                                  (q[0]->b + q[1]->b + q[2]->b + q[3]->b) >> 2};
                    }
                TrnDxtEncodeColors(small, level + 8 * (by * blocks + bx));
            }
    }
    task->phase = 5;
    task->step = 0;
    return true;
}

void TerrainSetDisplayMode(MapTerrain* t, uint32_t mode) {
    ASSERTMSG(t, "terrainPtr");
    ASSERTMSG(t->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    if (t->runtime->displayMode == mode)
        return;
    // The first flush runs under the old mode; the retexturing and the second flush run under the
    // new one, so the mode has to be stored between them.
    TerrainFlush(t);
    t->runtime->displayMode = mode;
    TerrainRetextureWindow(t, 1);
    TerrainFlush(t);
}

void TerrainSetOverlayTexture(MapTerrain* t, uintptr_t texture) {
    ASSERTMSG(t, "terrainPtr");
    ASSERTMSG(t->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    // The caller's own handle stays the caller's to close. Unlike the display mode, setting the
    // same overlay again still retextures the window.
    TrnKeepOverlay(&t->runtime->tex, texture);
    TerrainRetextureWindow(t, 1);
}
