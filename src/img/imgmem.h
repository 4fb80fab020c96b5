// Image blocks: all levels of one image in one heap allocation. The block starts with the
// level slot table (the "levels" argument of every image routine), then the palette of a
// paletted image, then the level data, smallest level first so that adding or dropping the
// largest level leaves the others where they are.
#pragma once

#include "base/rtl/math.h"

#include <cstddef>
#include <cstdint>

using ImgLevels = uint8_t**;

struct ImgMemLayout {
    size_t slotBytes;
    size_t paletteBytes;
    size_t levelBytes;
};

// levels 0 means the full chain; any count is limited to ImgCalcLevelCount(dims).
ImgMemLayout ImgMemCalcLayout(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels,
                              uint32_t levelSlots, bool withPalette);
void ImgMemSetSlots(void* block, uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                    uint32_t levels, uint32_t levelSlots, size_t firstLevelOffset);
ImgLevels ImgMemAllocBits(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels,
                          uint32_t** palette);
ImgLevels ImgMemAlloc(uint32_t format, Coord2u dims, uint32_t levels, uint32_t** palette);
// Six face pointers, each to the level slot table of one face.
ImgLevels* ImgMemAllocCubeBits(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels);
ImgLevels* ImgMemAllocCube(uint32_t format, Coord2u dims, uint32_t levels);
// Adds or drops levels at the large end; dims are the new level-0 dims. The result may be a
// new block (the old one is then freed).
ImgLevels ImgMemSetLevelCountBits(ImgLevels block, uint32_t bitCount, Coord2u blockSize,
                                  Coord2u dims, uint32_t levels);
ImgLevels ImgMemSetLevelCount(ImgLevels block, uint32_t format, Coord2u dims, uint32_t levels);
// Whether ImgMemAlloc can make a block for these arguments within the allocator's limit; the
// image readers refuse files whose dims ask for more.
bool ImgMemFits(uint32_t format, Coord2u dims, uint32_t levels);
// The same for the six faces ImgMemAllocCube makes.
bool ImgMemFitsCube(uint32_t format, Coord2u dims, uint32_t levels);
// True when the block has exactly the layout ImgMemAlloc would give.
bool ImgMemValidate(const void* block, uint32_t format, Coord2u dims, uint32_t levels,
                    bool withPalette);
bool ImgMemValidateCubeBits(const void* block, uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                            uint32_t levels);
bool ImgMemValidateCube(const void* block, uint32_t format, Coord2u dims, uint32_t levels);
