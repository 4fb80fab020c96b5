// The geometry of a text model: the visible pixel box of a laid-out line, the vertical bands
// it is rasterised in (at most 256 wide, overlapping by one column), the pages of 256 rows the
// bands are stacked into, and one textured quad per band.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t FONT_MAX_CY = 256;
constexpr uint32_t FONT_SHEET_SIZE = 256;

// Glyph pixels; right and bottom exclusive. All 0 when nothing is visible.
struct FontBox {
    int32_t left, top, right, bottom;
};

// Text of laid-out width w and cell height c drawn at height h at (x, y), clipped to
// clip = {x0, y0, x1, y1} (output y grows upwards).
FontBox FontVisibleBox(float h, float x, float y, const float clip[4], uint32_t w, uint32_t c);

struct FontBandLayout {
    uint32_t dimsX, dimsY; // every band buffer: powers of two, 4 to 256
    FontBox clip;
    uint32_t levels;
};
// False when the box is empty.
bool FontBandLayoutInit(FontBandLayout* layout, const FontBox& box);

struct FontBand {
    int32_t start;         // first column (one column of margin left of the text)
    int32_t end;           // exclusive
    uint32_t bufferWidth;  // power of two, at least 4
    int32_t nextClipStart; // end - 1
};
// False when band i does not exist.
bool FontBandGet(const FontBandLayout& layout, uint32_t i, FontBand* band);

struct FontPageLayout {
    uint32_t bands;
    uint32_t bandsPerPage;
    uint32_t pages;
    uint32_t bandsInLast;
    uint32_t fullW, fullH, fullLevels;
    uint32_t lastW, lastH, lastLevels;
};
void FontPageLayoutInit(FontPageLayout* pages, const FontBandLayout& layout);
// The page of band i and its row there.
void FontBandPage(const FontBandLayout& layout, uint32_t i, uint32_t* page, uint32_t* row);

struct FontQuadVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(FontQuadVertex) == 20);

struct FontPageGeometry {
    std::vector<FontQuadVertex> vertices;
    std::vector<uint16_t> indices;
    uint32_t vertexEnd; // running vertex count at the end of the page
};

// One quad per band, grouped by page: position (px, py, pz), height h, clip = {x0, y0, x1, y1}
// and cell height c.
std::vector<FontPageGeometry> FontMakeQuads(const FontBandLayout& layout,
                                            const FontPageLayout& pages, float px, float py,
                                            float pz, float h, const float clip[4], uint32_t c);
// Moves a page's texture coordinates into its sheet rectangle at (x, y) of a page (pw, ph).
void FontRemapToSheet(FontPageGeometry* page, uint32_t x, uint32_t y, uint32_t pw, uint32_t ph);
// Rows uploaded for a text of one band: (last - first + 4) rounded down to a multiple of 4,
// or 4.
uint32_t FontSingleBandRows(uint32_t firstRow, uint32_t lastRow);
