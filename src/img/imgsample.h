// Alpha sampling of a DXT5 level without decoding it, and unpacking of an alpha channel that
// carries two masks (one in each half of its range).
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

uint32_t ImgSampleAlpha(const uint8_t* bits, uint32_t format, Coord2u dims, Coord2f uv);
// Stretches alpha 0..127 (lowerHalf) or 128..255 over the full range on every level; formats
// ARGB 8888 and DXT5.
void ImgUnpack(uint8_t* const* levels, uint32_t format, Coord2u dims, uint32_t levelCount,
               bool lowerHalf);
