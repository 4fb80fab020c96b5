// Colour ramps turn 8-bit glyph coverage into device pixels with a darker fringe and a lighter
// core, per pixel format, text colour and font levels; they are cached and aged out. Effect
// converters write a band's coverage through a ramp into a page image, looking at neighbouring
// pixels for bold, shadows and glows.
#pragma once

#include <cstdint>

constexpr uint32_t FONT_RAMP_ROWS = 17;
constexpr uint32_t FONT_RAMP_NORMAL = 0;
constexpr uint32_t FONT_RAMP_BLENDED_BLACK = 1;
constexpr uint32_t FONT_RAMP_MAX_AGE = 6001;

struct FontRamp {
    // Row 0: coverage to pixel. Row 1 + r: the pixel composited over a black shadow of
    // coverage 16 r.
    uint32_t entry[FONT_RAMP_ROWS][256];
};

// The ramp of a key, built when needed; its age goes back to 0. Pixels are converted by the
// renderer's record (FontGrSetProcs); null while none is installed.
const FontRamp* FontRampGet(uint32_t format, uint32_t color, const uint8_t levels[4]);
// Every frame with all clear (ages ramps, frees those unused for FONT_RAMP_MAX_AGE - 1
// frames); with all set when the device goes away.
void FontRampCacheTrim(uint32_t all);
// A new renderer record: every ramp goes, and a missing one is told again.
void IFontRampReset();
uint32_t FontRampCacheCount();

// Writes band coverage (levels of bandW x bandH halving) into destination levels at (x, y)
// of an image destWidth wide, through the converter of the text flags' effects.
void FontConvert(uint8_t* const* destLevels, uint32_t x, uint32_t y, uint32_t destWidth,
                 const uint8_t* const* srcLevels, uint32_t bandW, uint32_t bandH,
                 uint32_t levelCount, uint32_t textFlags, const FontRamp* ramp,
                 uint32_t bytesPerPixel);
