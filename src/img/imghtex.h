// The game's own texture files (HTEX, and HTTX for terrain): a lossless repacking of DXT
// blocks in which predictable block halves (fully transparent, one alpha, one colour) are
// described by a short run-length bit stream and every other half follows raw. HTTX level 0
// of a 256x256 DXT2/DXT3 texture leaves out the borders of its four tiles and rebuilds them
// by mirroring.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>

constexpr uint32_t HTEX_MAGIC_HTEX = 0x58455448; // "HTEX"
constexpr uint32_t HTEX_MAGIC_HTTX = 0x58545448; // "HTTX"

enum : uint32_t {
    HTEX_LEVEL_TRANSPARENT = 0x1,
    HTEX_LEVEL_ALPHA4 = 0x2,
    HTEX_LEVEL_ALPHA8 = 0x4,
    HTEX_LEVEL_COLOR = 0x8,
    HTEX_LEVEL_BORDERS = 0x10,
};

struct HtexLevel {
    uint32_t bytes; // the whole record, this head included
    uint32_t flags;
};
static_assert(sizeof(HtexLevel) == 8);

constexpr uint32_t HTEX_HEADER_BYTES = 12;
constexpr uint32_t TERRAIN_BORDERS = 0xC0000003;

// The probe: format, dims and the number of level records the dims allow.
bool ImgHtexRead(const uint8_t* data, uint32_t length, uint32_t* format, Coord2u* dims,
                 uint32_t* levelCount);
// Decodes the levels the probe reported into the image's level buffers; palette must be null.
void ImgHtexReadBits(const uint8_t* data, uint32_t length, uint32_t format, Coord2u dims,
                     uint32_t levelCount, uint8_t* const* levels, uint32_t* palette);
// False (nothing written) for an uncompressed format, dims of 65536 or more, or no levels.
bool ImgHtexWrite(const uint8_t* const* levels, uint32_t format, Coord2u dims, uint32_t levelCount,
                  uint32_t magic, CArray<uint8_t>* output);
// Rebuilds the border blocks of an HTTX level 0 (64 x 64 blocks of 16 bytes) by mirroring.
void ImgHtexMirrorBorders(uint8_t* level);

// Completes the mip chain of a stored HTEX texture and encodes it again, one step per call
// when a job pointer is given (1 while more steps follow; the pointer comes back null when
// the job is over). Without a job pointer the whole job runs in one call.
struct ImgHtexJob;
uint32_t ImgHtexBloat(uint32_t length, const uint8_t* data, CArray<uint8_t>* output,
                      ImgHtexJob** job);
