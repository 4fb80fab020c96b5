// The renderer's side of text models: the page cache's texture sheets and the pixel conversion
// of colour ramps, installed into the text layer by the assembly.
#pragma once

#include <cstdint>

#include "engine/text/fontgr.h"

// Sheets of 256 x 256 in the page format, and text models of one textured geoset per page.
const FontGrProcs* GrFontRendererProcs();
// 0xAARRGGBB to a pixel of a format, for FontRampSetPixelConvert.
uint32_t GrFontConvertPixel(uint32_t format, uint32_t argb);
