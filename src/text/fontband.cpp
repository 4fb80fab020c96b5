/*
 * Cuts a line of text to its clip, splits the visible columns into bands, stacks the bands into
 * pages and builds the quads that draw them. The box feeds the band layout, that feeds the page
 * layout, and the quad builder walks both. No state is kept between calls; the caller passes the
 * structs along. An empty box leaves a zeroed layout, and its zero dimensions make the band lookup
 * and the page layout yield nothing.
 */
#include "text/fontband.h"

#include <cmath>

#include "base/rtl/err.h"

namespace {

uint32_t Pow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p *= 2;
    return p;
}

uint32_t Log2(uint32_t v) {
    uint32_t l = 0;
    while ((1u << (l + 1)) <= v)
        ++l;
    return l;
}

uint32_t AtLeast4(uint32_t v) {
    return v < 4 ? 4 : v;
}

// Halvings of the longer side down to 1, plus the full size: 128 x 32 gives 7 + 1 = 8.
uint32_t Levels(uint32_t w, uint32_t h) {
    const uint32_t a = Log2(w), b = Log2(h);
    return (a > b ? a : b) + 1;
}

} // namespace

FontBox FontVisibleBox(float h, float x, float y, const float clip[4], uint32_t w, uint32_t c) {
    const FontBox none = {0, 0, 0, 0};
    // The negated comparison refuses a NaN height too.
    if (!w || !c || !(h > 0))
        return none;
    const float d = h * float(w) / float(c);
    if (!(d > 0))
        return none;
    // Clip positions far outside the text are held to its box before they become integers.
    auto clampTo = [](float v, uint32_t hi) {
        return v <= 0 ? 0 : v >= float(hi) ? int32_t(hi) : int32_t(v);
    };
    FontBox box = {0, 0, int32_t(w), int32_t(c)};
    if (x < clip[0])
        box.left = clampTo(std::floor((clip[0] - x) * float(w) / d), w);
    if (x + d > clip[2]) {
        const float room = clip[2] - x > 0 ? clip[2] - x : 0.0f;
        box.right = clampTo(std::ceil(float(w) * room / d), w);
    }
    // Rows count down from the top while y grows upwards, so the lower clip edge trims bottom and
    // the upper one trims top.
    if (y < clip[1])
        box.bottom = int32_t(c) - clampTo(std::floor((clip[1] - y) * float(c) / h), c);
    if (y + h > clip[3])
        box.top = clampTo(std::floor((y + h - clip[3]) * float(c) / h), c);
    if (box.left >= box.right || box.top >= box.bottom)
        return none;
    return box;
}

bool FontBandLayoutInit(FontBandLayout* layout, const FontBox& box) {
    *layout = FontBandLayout{};
    layout->clip = box;
    if (box.left >= box.right || box.top >= box.bottom)
        return false;
    // One margin column on each side but a single spare row: 100 x 20 asks for 102 x 21 and gets
    // 128 x 32.
    uint32_t w = uint32_t(box.right - box.left) + 2, h = uint32_t(box.bottom - box.top) + 1;
    w = w > 256 ? 256 : w;
    h = h > 256 ? 256 : h;
    layout->dimsX = AtLeast4(Pow2(w));
    layout->dimsY = AtLeast4(Pow2(h));
    layout->levels = Levels(layout->dimsX, layout->dimsY);
    return true;
}

bool FontBandGet(const FontBandLayout& layout, uint32_t i, FontBand* band) {
    if (!layout.dimsX)
        return false;
    // Stepping by dimsX - 1 makes neighbours share a column; 64 bits keep a large i from
    // overflowing.
    const int64_t a = int64_t(layout.clip.left) + int64_t(i) * (layout.dimsX - 1);
    if (a > layout.clip.right)
        return false;
    band->start = int32_t(a - 1);
    // The last band stops after the right margin and may take a narrower buffer: with 600 columns,
    // band 2 runs from 509 to 600, 92 columns in a buffer of 128.
    if (a - 1 + layout.dimsX >= int64_t(layout.clip.right) + 2) {
        band->end = layout.clip.right + 1;
        band->bufferWidth = AtLeast4(Pow2(uint32_t(layout.clip.right - a + 2)));
    } else {
        band->end = int32_t(a - 1 + layout.dimsX);
        band->bufferWidth = layout.dimsX;
    }
    band->nextClipStart = band->end - 1;
    return true;
}

void FontPageLayoutInit(FontPageLayout* p, const FontBandLayout& layout) {
    *p = FontPageLayout{};
    if (!layout.dimsY)
        return;
    p->bandsPerPage = FONT_MAX_CY / layout.dimsY;
    ASSERTMSG(p->bandsPerPage * layout.dimsY == FONT_MAX_CY,
              "bandsPerPage * m_bandDims.y == FONT_MAX_CY");
    uint32_t total = uint32_t(layout.clip.right - layout.clip.left) + 2;
    // The first band holds 256 columns and each further one adds 255, so 602 columns make (602 +
    // 253) / 255 = 3 bands.
    p->bands = (total + 253) / 255;
    p->pages = (p->bands + p->bandsPerPage - 1) / p->bandsPerPage;
    // Ranges from 1 to bandsPerPage, so a completely filled last page does not come out as 0.
    p->bandsInLast = ((p->bands + p->bandsPerPage - 1) % p->bandsPerPage) + 1;
    if (total > 256)
        total -= 255 * (p->bands - 1);
    if (p->bandsInLast > 1) {
        p->lastW = 256;
        p->lastH = AtLeast4(Pow2(p->bandsInLast) * layout.dimsY);
    } else {
        const uint32_t w = Pow2(total);
        p->lastW = AtLeast4(w > layout.dimsY ? w : layout.dimsY);
        p->lastH = layout.dimsY;
    }
    while (Log2(p->lastW) > Log2(p->lastH) + 3)
        p->lastH *= 2;
    const uint32_t lastLevels = Levels(p->lastW, p->lastH);
    p->lastLevels = lastLevels < layout.levels ? lastLevels : layout.levels;
    if (p->pages > 1) {
        p->fullW = p->fullH = 256;
        p->fullLevels = layout.levels;
    } else {
        p->fullW = p->lastW;
        p->fullH = p->lastH;
        p->fullLevels = p->lastLevels;
    }
}

void FontBandPage(const FontBandLayout& layout, uint32_t i, uint32_t* page, uint32_t* row) {
    const uint32_t perPage = FONT_MAX_CY / layout.dimsY;
    *page = i / perPage;
    *row = (i % perPage) * layout.dimsY;
}

std::vector<FontPageGeometry> FontMakeQuads(const FontBandLayout& layout,
                                            const FontPageLayout& pages, float px, float py,
                                            float pz, float h, const float clip[4], uint32_t c) {
    std::vector<FontPageGeometry> out(pages.pages);
    if (!pages.pages || !c)
        return out;
    const float scale = h / float(c);
    float x = px > clip[0] ? px : clip[0];
    const float y = py > clip[1] ? py : clip[1];
    const float bh = float(layout.clip.bottom - layout.clip.top);
    FontBand band;
    for (uint32_t i = 0; FontBandGet(layout, i, &band); ++i) {
        uint32_t page, row;
        FontBandPage(layout, i, &page, &row);
        if (page >= out.size())
            break;
        // Texture coordinates divide by the size of the band's own page, and the last page can be
        // smaller than the others.
        const bool last = page + 1 == pages.pages;
        const float PW = float(last ? pages.lastW : pages.fullW);
        const float PH = float(last ? pages.lastH : pages.fullH);
        const float bw = float(band.end - band.start);
        const float r = float(row);
        // One column short of the band's width, so the next quad starts on the shared column and
        // the text does not drift.
        const float right = x + (bw - 1) * scale;
        FontPageGeometry& g = out[page];
        const uint16_t m = uint16_t(g.vertices.size());
        g.vertices.push_back({x, y + bh * scale, pz, 0.0f, r / PH});
        g.vertices.push_back({right, y + bh * scale, pz, bw / PW, r / PH});
        g.vertices.push_back({x, y, pz, 0.0f, (r + bh) / PH});
        g.vertices.push_back({right, y, pz, bw / PW, (r + bh) / PH});
        const uint16_t idx[6] = {
            m, uint16_t(m + 1), uint16_t(m + 2), uint16_t(m + 2), uint16_t(m + 1), uint16_t(m + 3)};
        g.indices.insert(g.indices.end(), idx, idx + 6);
        x = right;
    }
    // Indices restart at 0 on each page, while vertexEnd runs on across pages.
    uint32_t running = 0;
    for (FontPageGeometry& g : out) {
        running += uint32_t(g.vertices.size());
        g.vertexEnd = running;
    }
    return out;
}

void FontRemapToSheet(FontPageGeometry* page, uint32_t x, uint32_t y, uint32_t pw, uint32_t ph) {
    for (FontQuadVertex& v : page->vertices) {
        // Back to pixels, shifted into the sheet, divided by its size, plus half a texel. This
        // works in place, so a second call would shift again.
        v.u = (float(pw) * v.u + float(x)) / 256.0f + 1.0f / 512.0f;
        v.v = (float(ph) * v.v + float(y)) / 256.0f + 1.0f / 512.0f;
    }
}

uint32_t FontSingleBandRows(uint32_t firstRow, uint32_t lastRow) {
    if (lastRow < firstRow)
        return 4;
    // Rounds the inclusive row count up to a multiple of 4: rows 3 to 20 are 18 rows, and 21 & ~3
    // gives 20.
    const uint32_t rows = (lastRow - firstRow + 4) & ~3u;
    return rows ? rows : 4;
}
