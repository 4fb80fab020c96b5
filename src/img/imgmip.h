// Mip-map generation: each missing level is a 2:1 reduction of the level before it, by the
// reducer set of the image's format (averaging rules for uncompressed formats, block by
// block decoding and re-encoding for the DXT formats).
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

// One reduction: destBits/srcBits point at the first pixel (block) of the level being built
// and of the level before it; pitches are bytes per row (of blocks), 0 meaning packed.
using ImgMipReduceProc = void (*)(uint8_t* destBits, uint32_t destPitch, const Coord2u* nextDims,
                                  const uint8_t* srcBits, uint32_t srcPitch);

struct ImgMipReducer {
    ImgMipReduceProc reduceXY;
    ImgMipReduceProc reduceX;
    ImgMipReduceProc reduceY;
};

// The reducer set of a format, or null (R 32F, P 8, VU 88, DXTN).
const ImgMipReducer* ImgMipFindReducer(uint32_t format);

// Builds levels levelsProvided .. levelsRequested - 1 from level levelsProvided - 1.
void ImgMipGenerate(uint8_t* const* levels, uint32_t format, const Coord2u* dims,
                    const uint32_t* pitches, uint32_t levelsProvided, uint32_t levelsRequested);

// Alpha-weighted averages of ARGB 8888 pixels, the first sample first.
uint32_t ImgMipAverage2(uint32_t a, uint32_t b);
uint32_t ImgMipAverage4(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// A premultiplied ARGB 8888 pixel with straight colour (alpha 0 unchanged).
uint32_t ImgMipUnpremultiply(uint32_t pixel);
