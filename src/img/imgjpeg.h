// JPEG files, written only: XRGB 8888 screen images at quality 95 through the platform's
// encoder. Without an encoder every write answers false and the caller falls back to BMP.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>

constexpr uint32_t IMG_JPEG_QUALITY = 95;

bool ImgJpegWrite(const uint8_t* const* levels, const uint32_t* palette, uint32_t format,
                  Coord2u dims, uint32_t levelCount, CArray<uint8_t>* output);
