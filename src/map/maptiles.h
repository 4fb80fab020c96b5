// The path tile debug image: the path data's tile map (a byte per 96-unit tile, 0 where the
// ground's path map covers it) scaled into an RGB 565 image of power-of-two size, uncovered
// tiles red.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

// dstDims: each source side raised to a power of two, the larger of the two as the width.
void MapScaleTileMap(const uint32_t srcDims[2], const uint8_t* src, uint32_t dstDims[2],
                     CArray<uint16_t>* image);
// The image of the current map's path tile map.
void MapBuildPathTileImage(uint32_t dims[2], CArray<uint16_t>* image);
