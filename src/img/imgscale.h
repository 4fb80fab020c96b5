// Bicubic rescaling of ARGB 8888 levels with a cubic convolution kernel of adjustable
// sharpness (0.5 is the Catmull-Rom spline). Colours are weighted by alpha so that transparent
// texels do not bleed into partly transparent results.
#pragma once

#include "base/rtl/math.h"

#include <cstdint>

void ImgScaleBicubic(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims,
                     float sharpness);
// The two paths: exact 2:1 halving of power-of-two dims, and the general resampler.
void ImgScaleHalve(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims,
                   float sharpness);
void ImgScaleResample(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims,
                      float sharpness);
// Whether ImgScaleBicubic takes the halving path.
bool ImgScaleIsHalving(Coord2u destDims, Coord2u sourceDims);
