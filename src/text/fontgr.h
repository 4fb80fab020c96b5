// What fonts need of the renderer to turn a laid-out line into a text model: shared texture
// sheets that page images are placed in, and a model of textured quads over them. The renderer
// sits above text, so the assembly installs its procedures here; until then no text model is
// made.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "text/fontband.h"

constexpr uint32_t FONT_PAGE_FORMAT = 2; // 16-bit ARGB 4444
constexpr uint32_t FONT_SHEET_FLAGS = 32;
constexpr uint32_t FONT_MODEL_LAYER = 6;
constexpr uint32_t FONT_MATERIAL_SETTINGS[3] = {7, 410, 992};
constexpr uint32_t FONT_MAX_LEVELS = 9;

struct FontPageImage {
    uint32_t width, height, levels;
    uint8_t* level[FONT_MAX_LEVELS]; // 2 bytes a pixel, level i max(1, width >> i) wide
    uint32_t uploadRows;             // rows of level 0 worth copying
};

struct FontModelPage {
    const FontQuadVertex* vertices; // vertex format 0x101
    uint32_t vertexCount;
    const uint16_t* indices;
    uint32_t indexCount;
    uintptr_t texture; // the page's rectangle of its sheet
};

// Installed by the assembly (`main/assembly.cpp`); tests install their own. The default is
// `s_nullGr` in `font.cpp`: every call fails and logs once, except `sheetRelease`,
// `textureRelease`, `statSheets`.
struct FontGrProcs {
    // A 256 x 256 sheet of the page format; 0 when it cannot be made.
    uintptr_t (*sheetCreate)();
    void (*sheetRelease)(uintptr_t sheet);
    // Reserves a rectangle of the page's size and copies the image into it: the rectangle's
    // texture (returned to the sheet when released) and position, or 0 when it does not fit.
    uintptr_t (*sheetPlace)(uintptr_t sheet, const FontPageImage& image, uint32_t* x, uint32_t* y);
    void (*textureRelease)(uintptr_t texture);
    // A model of one material and geoset per page, in the text layer; it keeps the textures.
    // Null on failure (the textures are then the caller's to release).
    HANDLE (*modelCreate)(const FontModelPage* pages, uint32_t count);
    // Sheets in use, for the renderer's statistics.
    void (*statSheets)(uint32_t count);
    // 0xAARRGGBB to a pixel of a format, for the colour ramps.
    uint32_t (*convertPixel)(uint32_t format, uint32_t argb);
};

// Null restores the procedures that make nothing (and no colour ramp is built).
void FontGrSetProcs(const FontGrProcs* procs);
const FontGrProcs& FontGrGet();
bool FontGrIsInstalled();
