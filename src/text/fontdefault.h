// The default font's glyphs, built into the program: made at build time from a free system
// font; empty when the build had none (the default font then lays out spaces).
#pragma once

#include <cstdint>

struct FontDefaultData {
    uint32_t first, term;
    uint32_t reach, cellHeight;
    uint32_t bytes;
    const uint8_t* data;
};
extern const FontDefaultData s_fontDefaultData;
