/*
 * Gives the terrain code its image work through a table of four functions: decode, encode, mip
 * generation and blend. Between them a tile travels as one flat buffer with its levels back to
 * back, while the image library works on an array of level pointers. Decoding packs the library's
 * levels into such a buffer; the other three check the chain and rebuild the pointers before
 * calling the library.
 */
#include "mapdraw/terraindraw.h"

#include "gr/teximage.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"
#include "map/terrain/terrain.h"

#include <cstring>

namespace {

constexpr uint32_t TERRAIN_TILE_MAX_LEVELS = 16;

// Level pointers into a chain laid level after level; false when the chain is not one the
// image library can hold.
bool TerrainTileDrawLevels(uint32_t format, Coord2u dims, uint32_t levels, const uint8_t* bits,
                           uint8_t* out[TERRAIN_TILE_MAX_LEVELS]) {
    // Zero dims are refused before the level count is worked out from them, and the cap of 16
    // keeps the loop inside out.
    if (format >= GR_FORMATS || !dims.x || !dims.y || !levels || !bits ||
        levels > TERRAIN_TILE_MAX_LEVELS || levels > GrImageCalcLevelCount(dims))
        return false;
    uint64_t offset = 0;
    for (uint32_t l = 0; l < levels; ++l) {
        // A 256 x 256 DXT3 chain, at 16 bytes per 4 x 4 block, has its levels at 0, 65536 and
        // 81920. The cast lets read-only and writable buffers share this helper.
        out[l] = const_cast<uint8_t*>(bits) + offset;
        offset += ImgFmtCalcLevelSize(format, dims, l);
    }
    return true;
}

bool TerrainTileDrawDecode(uint32_t bytes, const void* data, uint32_t* format, Coord2u* dims,
                           uint32_t* levels, CArray<uint8_t>* bits) {
    uint8_t** image = nullptr;
    if (!GrImageDecode(bytes, data, &image, nullptr, format, dims, levels) || !image)
        return false;
    uint64_t total = 0;
    for (uint32_t l = 0; l < *levels; ++l)
        total += ImgFmtCalcLevelSize(*format, *dims, l);
    // The sum is 64-bit so that it can be tested before it is narrowed for SetCount. On refusal
    // bits is untouched, though format, dims and levels are already set.
    const bool ok = total < MAX_ALLOC;
    if (ok) {
        bits->SetCount(uint32_t(total));
        uint64_t offset = 0;
        for (uint32_t l = 0; l < *levels; ++l) {
            const uint32_t size = ImgFmtCalcLevelSize(*format, *dims, l);
            std::memcpy(bits->Ptr() + offset, image[l], size);
            offset += size;
        }
    }
    // Frees the library's levels on both outcomes, since the caller gets only the packed copy.
    GrImageFree(image);
    return ok;
}

bool TerrainTileDrawEncode(const char16_t* extension, uint32_t format, Coord2u dims,
                           uint32_t levels, const uint8_t* bits, CArray<uint8_t>* out) {
    uint8_t* level[TERRAIN_TILE_MAX_LEVELS];
    // Five characters plus at most eight from the extension leave three of the sixteen zero, so
    // the name stays terminated.
    char16_t name[16] = u"tile.";
    for (uint32_t i = 0; extension && extension[i] && i < 8; ++i)
        name[5 + i] = extension[i];
    return TerrainTileDrawLevels(format, dims, levels, bits, level) &&
           GrImageEncode(out, name, level, nullptr, format, dims, levels);
}

bool TerrainTileDrawMips(uint32_t format, Coord2u dims, uint32_t levels, uint8_t* bits) {
    uint8_t* level[TERRAIN_TILE_MAX_LEVELS];
    if (!TerrainTileDrawLevels(format, dims, levels, bits, level))
        return false;
    GrImageGenerateMips(level, nullptr, format, dims, 1, levels, 0.5f);
    return true;
}

bool TerrainTileDrawBlend(uint32_t format, Coord2u destDims, uint8_t* dest, Coord2u destPos,
                          Coord2u sourceDims, const uint8_t* source, Rect2u rect, uint32_t levels) {
    uint8_t* to[TERRAIN_TILE_MAX_LEVELS];
    uint8_t* from[TERRAIN_TILE_MAX_LEVELS];
    // rect is half open and must be non-empty and fit both images: x from 0 to 128 placed at 128
    // just fits a destination 256 wide, while at 129 it is refused.
    if (!TerrainTileDrawLevels(format, destDims, levels, dest, to) ||
        !TerrainTileDrawLevels(format, sourceDims, levels, source, from) || rect.x1 <= rect.x0 ||
        rect.y1 <= rect.y0 || rect.x1 > sourceDims.x || rect.y1 > sourceDims.y ||
        destPos.x + (rect.x1 - rect.x0) > destDims.x ||
        destPos.y + (rect.y1 - rect.y0) > destDims.y)
        return false;
    GrImageBlt(to, nullptr, format, destPos, destDims, from, nullptr, format, rect, sourceDims,
               levels, GR_BLT_BLEND);
    return true;
}

constexpr TerrainImageServices s_terrainTileDraw = {.decode = TerrainTileDrawDecode,
                                                    .encode = TerrainTileDrawEncode,
                                                    .generateMips = TerrainTileDrawMips,
                                                    .blend = TerrainTileDrawBlend};

} // namespace

void InstallTerrainImageServices() {
    TerrainSetImageServices(&s_terrainTileDraw);
}
void ResetTerrainImageServices() {
    TerrainSetImageServices(nullptr);
}
