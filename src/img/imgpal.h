// Palettes: the transparency test and the inverse palette that turns colours into palette
// indices when a blit writes a paletted image.
#pragma once

#include <cstdint>

constexpr uint32_t IMG_PAL_INVERSE_BYTES = 65537;
// The inverse-palette entry used for pixels whose alpha is below 128.
constexpr uint32_t IMG_PAL_INVERSE_TRANSPARENT = 65536;

bool ImgPalHasAlpha(const uint32_t* palette);
// 65537 bytes: entry c is the index for the opaque RGB 565 colour c, entry 65536 the index
// of the first entry of the lowest alpha.
uint8_t* ImgPalMakeInverse(const uint32_t* palette);
void ImgPalFreeInverse(uint8_t* inverse);
