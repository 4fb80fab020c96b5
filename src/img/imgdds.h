// DirectDraw Surface files: the engine's level data behind a 128-byte header, read and written
// as a straight copy; cube maps hold six chains.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>

enum : uint32_t {
    DDS_KIND_2D = 0,
    DDS_KIND_VOLUME = 1,
    DDS_KIND_CUBE = 2,
};

// The probe: format, dims, the number of levels present (capped at the chain) and the kind.
bool ImgDdsRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                uint32_t* levelCount, uint32_t* kind);
void ImgDdsReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* levels, uint32_t* palette);
// Whether the data holds six whole chains of levelCount levels.
bool ImgDdsCubeDataFits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                        uint32_t levelCount);
// False when the data ends before the sixth chain is complete.
bool ImgDdsReadCube(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                    uint32_t levelCount, uint8_t* const* const* faces);
bool ImgDdsWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                 Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output);
