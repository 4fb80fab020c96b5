// Mirroring images in place, left to right, top to bottom or both, on every level. Block
// formats are mirrored by moving blocks and permuting the indices inside them; only levels
// whose dims do not allow that pass through ARGB 8888.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

using ImgFlipProc = void (*)(uint8_t* bits, Coord2u dims, uint32_t pitch);

// kind: bits per pixel of an uncompressed format, or 0 (DXT1), 1 (DXT2, DXT3), 2 (DXT4, DXT5,
// DXTL), 3 (DXTA). Null when there is no such routine.
ImgFlipProc ImgFlipFind(uint32_t kind, bool flipX, bool flipY);
void ImgFlip(uint8_t* const* levels, uint32_t format, Coord2u dims, uint32_t levelCount, bool flipX,
             bool flipY);
