// The renderer's side of text models: the page cache's texture sheets and the pixel conversion
// of colour ramps, one record installed into the text layer by the assembly.
#pragma once

#include <cstdint>

#include "text/fontgr.h"

// Sheets of 256 x 256 in the page format, the image library's pixel conversion for the colour
// ramps, and text models of one textured geoset per page.
const FontGrProcs* GrFontRendererProcs();
