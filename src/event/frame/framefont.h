// Frame fonts: definitions per language and interface size step, each font assembled from one
// file per character range. Fonts are created when a text style first needs them and dropped
// whenever the language or the size step changes. Frames name text styles, never fonts.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>

struct FrameCharRange {
    uint32_t first;
    uint32_t last;
};

constexpr uint32_t FRAME_DEFAULT_FONT_HEIGHT = 14;

void FrameLoadFonts(uint32_t language, uint32_t step, uint32_t fontIndex, uint32_t fontFlags,
                    Coord2u extents, uint32_t fileCount, const char16_t* const* filenames,
                    const FrameCharRange* charRanges);
// Each output is optional; the font is a new handle the caller closes; the height is in UI
// units.
void IFrameGetFont(uint32_t fontIndex, HANDLE* font, float* height, uint32_t* flags);
float IFrameFontScale();
void IFrameFontSetLanguage(uint32_t language);
void IFrameFontSetStep(int step);
void FrameFontCacheRelease();
// At shutdown: the loaded fonts go; the definitions stay for the next start.
void IFrameFontsReset();
// Forgets the definitions too (tests).
void IFrameFontsClearDefinitions();

// Installs the fonts into the frame seams.
void FrameFontInstall();
