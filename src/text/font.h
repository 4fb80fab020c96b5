// Fonts: sets of character ranges whose glyphs come from glyph files, with the levels and
// spacing that rasterisation needs; glyph lookup, layout and measuring of one line of text.
// Glyph files load on first use and unload after five minutes without use.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"

using HGrFont = HANDLE;
constexpr uint32_t GRFONT_ACCESS_KEY = HANDLE_KEY('g', 'r', 'f', 'o');

// Options of a font.
enum : uint32_t {
    GRFONT_OPT_L0_ZERO = 0x1,
    GRFONT_OPT_MEASURE_L1 = 0x2,
    GRFONT_OPT_MEASURE_L2 = 0x4,
    GRFONT_OPT_MEASURE_L3 = 0x8,
    GRFONT_OPT_SPACING = 0x10,
    GRFONT_OPT_SPACE_WIDTH = 0x20,
};

// Text flags of layout and building.
enum : uint32_t {
    GRFONT_TEXT_BOLD = 0x1,
    GRFONT_TEXT_MNEMONIC = 0x2,
    GRFONT_TEXT_INVERTED = 0x4,
    GRFONT_TEXT_GLOW = 0x8,
    GRFONT_TEXT_SHADOW_LR = 0x10,
    GRFONT_TEXT_SHADOW_UL = 0x20,
    GRFONT_TEXT_SOFT_GLOW = 0x40,
    GRFONT_TEXT_STRIKE = 0x80,
    GRFONT_TEXT_UNDERLINE = 0x100,
};

// Character range states.
enum : uint32_t {
    GRFONT_RANGE_LOADED = 0,
    GRFONT_RANGE_FAILED = 1,
    GRFONT_RANGE_NOT_LOADED = 2,
    GRFONT_RANGE_BUILT_IN = 3,
    GRFONT_RANGE_TRIMMED = 4,
};

constexpr uint32_t GRFONT_TRIM_MS = 300000;

// measureAll: every level is measured from the glyphs; otherwise the levels are fixed at
// 0, 255, 255, 255. Metrics in glyph pixels: the reach width (a glyph placed at x may touch
// columns up to x + reach) and the cell height.
HGrFont GrFontCreate(bool measureAll, uint32_t reachWidth, uint32_t cellHeight);
// The font of glyphs built into the program, with its own metrics and fixed levels.
HGrFont GrFontCreateDefault();
constexpr uint32_t GRFONT_BUILT_IN_MASK = 2047;
// Adds the characters [first, term) served by a glyph file; it loads on first use.
void GrFontSetCharRange(HGrFont font, uint32_t first, uint32_t term, const char16_t* path);
// Reach width and cell height; both 0 for a null handle.
void GrFontGetMetrics(HGrFont font, uint32_t metrics[2]);
// How many characters fit in availWidth output units at a text height, and their width.
void GrFontMeasureText(HGrFont font, const char16_t* text, uint32_t length, float availWidth,
                       float height, uint32_t flags, uint32_t* chars, float* width);
// Unloads ranges unused for more than GRFONT_TRIM_MS before the frame time.
void GrFontTrimRanges();
// End of a frame: records the frame time used for last-used stamps.
void GrFontEndFrame();

// Layout in glyph pixels: stops at the first character that would end beyond limit.
struct GrFontLayoutResult {
    uint32_t width;
    uint32_t cellHeight;
    uint32_t chars; // characters laid out (a skipped mnemonic underscore counts)
};
GrFontLayoutResult GrFontLayout(HGrFont font, const char16_t* text, uint32_t length, uint32_t flags,
                                uint64_t limit);

// Draws one line in glyph pixels into an 8-bit coverage image `width` x `height` (rows of
// `pitch` bytes) with the cell's top left corner at (x, y), clipped to the image; each pixel
// keeps the larger of its value and the glyph's. Returns the line's width.
uint32_t GrFontRasterLine(HGrFont font, const char16_t* text, uint32_t length, uint8_t* image,
                          uint32_t width, uint32_t height, uint32_t pitch, int32_t x, int32_t y);
// What layout and the colour ramps use of a font, after the levels are measured.
struct GrFontLevels {
    uint8_t level[4];
    uint32_t threshold;
    uint32_t spacing;
    uint32_t spaceWidth;
};
GrFontLevels GrFontGetLevels(HGrFont font);
uint32_t GrFontGetRangeState(HGrFont font, unsigned rangeIndex);

// The clock of the frame time; null restores the system clock.
void GrFontSetClockProc(uint32_t (*clock)());
// Fonts alive.
uint32_t GrFontCount();

// A text model of one line at a height (> 0) in output units, at position {x, y, z}, clipped
// to clip = {x0, y0, x1, y1}, in colour 0xAARRGGBB; null when nothing is visible or the
// renderer cannot make it.
HANDLE GrFontBuildModel(HGrFont font, const char16_t* text, uint32_t length, float height,
                        const float position[3], const float clip[4], uint32_t color,
                        uint32_t flags);
// Text models built since the last GrFontEndFrame; sheets of the page cache.
uint32_t GrFontBuildCount();
uint32_t GrFontSheetCount();
