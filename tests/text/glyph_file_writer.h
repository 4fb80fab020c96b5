// Writes glyph files: run-length-coded coverage in a nibble stream, one record per character,
// back to back. Glyphs come from coverage bitmaps given by hand or rasterised from a free system
// font through FreeType, so tests and headless runs have real glyphs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#ifdef QV_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace glyphfile {

inline const uint8_t kCoverage[16] = {0,   102, 121, 141, 151, 165, 175, 189,
                                      198, 206, 214, 222, 231, 239, 247, 255};

// The coverage entry nearest to v.
inline uint8_t NearestEntry(uint8_t v) {
    unsigned best = 0;
    for (unsigned i = 1; i < 16; ++i) {
        const int d = int(kCoverage[i]) - int(v), b = int(kCoverage[best]) - int(v);
        if ((d < 0 ? -d : d) < (b < 0 ? -b : b))
            best = i;
    }
    return uint8_t(best);
}

class NibbleWriter {
  public:
    void Nibble(unsigned n) {
        if (m_odd)
            m_bytes.back() |= uint8_t((n & 15) << 4);
        else
            m_bytes.push_back(uint8_t(n & 15));
        m_odd = !m_odd;
    }
    // 0 to 127.
    void Small(unsigned v) {
        if (v < 8) {
            Nibble(v);
        } else {
            Nibble(8 | (v & 7));
            Nibble(v >> 3);
        }
    }
    // 1 and up.
    void Run(unsigned v) {
        if (v <= 15) {
            Nibble(v - 1);
            return;
        }
        Nibble(15);
        unsigned rest = v - 16;
        while (rest >= 15) {
            Nibble(15);
            rest -= 15;
        }
        Nibble(rest);
    }
    // Records end on a byte boundary.
    std::vector<uint8_t> Take() {
        m_odd = false;
        return std::move(m_bytes);
    }

  private:
    std::vector<uint8_t> m_bytes;
    bool m_odd = false;
};

struct Glyph {
    unsigned top = 0;
    unsigned width = 1; // 1 to 128
    unsigned height = 1;
    std::vector<uint8_t> pixels; // width x height coverage, row by row (empty: all clear)
};

// One record of run type 1: coverage rounded to the nearest table entry; runs of clear and of
// full pixels, single pixels of the other entries.
inline std::vector<uint8_t> EncodeGlyph(const Glyph& g) {
    NibbleWriter w;
    w.Small(g.top);
    w.Small(g.width - 1);
    w.Small(g.height - 1);
    w.Nibble(1);
    const size_t count = size_t(g.width) * g.height;
    size_t i = 0;
    while (i < count) {
        const unsigned e = g.pixels.empty() ? 0 : NearestEntry(g.pixels[i]);
        if (e == 0 || e == 15) {
            size_t run = 1;
            while (i + run < count && (g.pixels.empty() ? 0 : NearestEntry(g.pixels[i + run])) == e)
                ++run;
            w.Nibble(e);
            w.Run(unsigned(run));
            i += run;
        } else {
            w.Nibble(e);
            ++i;
        }
    }
    return w.Take();
}

inline std::vector<uint8_t> EncodeFile(const std::vector<Glyph>& glyphs) {
    std::vector<uint8_t> out;
    for (const Glyph& g : glyphs) {
        const std::vector<uint8_t> rec = EncodeGlyph(g);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

#ifdef QV_HAVE_FREETYPE
// Rasterises the characters [first, term) of a font file at a cell height in pixels. A
// character the font lacks (or a blank one) becomes a single clear pixel. Empty on failure.
// reach, when given, receives the widest glyph's width.
inline std::vector<uint8_t> RenderFontFile(const std::string& fontPath, uint32_t first,
                                           uint32_t term, unsigned cellHeight,
                                           unsigned* reach = nullptr) {
    std::vector<uint8_t> out;
    FT_Library lib;
    if (FT_Init_FreeType(&lib))
        return out;
    FT_Face face;
    if (FT_New_Face(lib, fontPath.c_str(), 0, &face)) {
        FT_Done_FreeType(lib);
        return out;
    }
    // The cell holds a whole line, ascent and descent: a font sized so that its em fills the
    // cell would lose the rows of its descenders (g, p, the comma) below the cell's bottom.
    const long line = long(face->ascender) - long(face->descender);
    const bool scalable = FT_IS_SCALABLE(face) && face->units_per_EM && line > 0;
    const FT_F26Dot6 em =
        scalable ? FT_F26Dot6((int64_t(cellHeight) * 64 * face->units_per_EM + line / 2) / line)
                 : FT_F26Dot6(cellHeight) * 64;
    if (FT_Set_Char_Size(face, 0, em, 72, 72)) {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        return out;
    }
    // The baseline splits the cell as the font splits its line.
    const int ascender = scalable ? int((int64_t(cellHeight) * face->ascender + line / 2) / line)
                                  : int(face->size->metrics.ascender >> 6);
    std::vector<Glyph> glyphs;
    for (uint32_t ch = first; ch < term; ++ch) {
        Glyph g;
        const FT_UInt index = FT_Get_Char_Index(face, ch);
        if (index && !FT_Load_Glyph(face, index, FT_LOAD_RENDER) && face->glyph->bitmap.width &&
            face->glyph->bitmap.rows && face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const FT_Bitmap& bm = face->glyph->bitmap;
            const int top = ascender - face->glyph->bitmap_top;
            const unsigned skip = top < 0 ? unsigned(-top) : 0;
            g.top = top < 0 ? 0 : unsigned(top);
            g.width = bm.width > 128 ? 128 : bm.width;
            unsigned rows = bm.rows > skip ? bm.rows - skip : 1;
            if (g.top + rows > cellHeight)
                rows = cellHeight > g.top ? cellHeight - g.top : 1;
            g.height = rows > 128 ? 128 : rows;
            if (g.top > 127)
                g.top = 127;
            g.pixels.assign(size_t(g.width) * g.height, 0);
            for (unsigned r = 0; r < g.height && r + skip < bm.rows; ++r)
                for (unsigned c = 0; c < g.width; ++c)
                    g.pixels[r * g.width + c] = bm.buffer[(r + skip) * bm.pitch + c];
        }
        if (reach && g.width > *reach)
            *reach = g.width;
        glyphs.push_back(std::move(g));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return EncodeFile(glyphs);
}
#endif

} // namespace glyphfile
