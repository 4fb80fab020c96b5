// Building a text model of a 2,000-character paragraph from a glyph file, against shaping the
// same text with HarfBuzz and rasterising its glyphs with FreeType into a line buffer. The glyph
// file is made from the same system font. Ratio: ours over the peer's (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <hb-ft.h>
#include <hb.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_ratio.h"
#include "text/font.h"
#include "text/fontgr.h"
#include "text/fontramp.h"
#include "tests/text/glyph_file_writer.h"

namespace {

// Pixel size for both sides: the glyph file's cell, the FreeType size and the height of the peer's
// line buffer.
constexpr unsigned kCell = 16;

std::string Paragraph() {
    const std::string words = "The quick brown fox jumps over the lazy dog, then rests. ";
    std::string text;
    // The phrase has 57 characters, so the loop stops at 36 copies (2,052) and the resize cuts
    // that to 2,000. The text is plain ASCII, so bytes, characters and UTF-16 units all number the
    // same.
    while (text.size() < 2000)
        text += words;
    text.resize(2000);
    return text;
}

// Sheets that always have room; models that only count.
uintptr_t SheetCreate() {
    return 1;
}
void SheetRelease(uintptr_t) {}
// Nothing is copied into a sheet and every glyph lands at 0, 0. Touching the first pixel keeps the
// image from being optimised away.
uintptr_t SheetPlace(uintptr_t, const FontPageImage& image, uint32_t* x, uint32_t* y) {
    *x = *y = 0;
    benchmark::DoNotOptimize(image.level[0][0]);
    return 1;
}
void TextureRelease(uintptr_t) {}
HANDLE ModelCreate(const FontModelPage* pages, uint32_t count) {
    // Reads the last page, so count must be at least 1.
    benchmark::DoNotOptimize(pages[count - 1].vertices);
    // A bare number, not an object: the handle must not be closed, which is why the loop in Ours
    // just drops it.
    return reinterpret_cast<HANDLE>(uintptr_t(1));
}
void Stat(uint32_t) {}
uint32_t To4444(uint32_t, uint32_t argb) {
    // Keeps the top four bits of each channel: 0xFF804020 becomes 0xF842.
    return (argb >> 28) << 12 | ((argb >> 20) & 15) << 8 | ((argb >> 12) & 15) << 4 |
           ((argb >> 4) & 15);
}
const FontGrProcs s_procs = {
    .sheetCreate = SheetCreate,
    .sheetRelease = SheetRelease,
    .sheetPlace = SheetPlace,
    .textureRelease = TextureRelease,
    .modelCreate = ModelCreate,
    .statSheets = Stat,
    .convertPixel = To4444,
};

void Ours(benchmark::State& state) {
    // The range and cell size must match those given to the font below, which reads this file.
    const std::vector<uint8_t> bytes = glyphfile::RenderFontFile(QV_BENCH_FONT, 0x21, 0x7F, kCell);
    // mkstemp writes the unique name over the X's, so this has to be a writable array.
    char path[] = "/tmp/qv_bench_font_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || bytes.empty() || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
        state.SkipWithError("no glyph file");
        return;
    }
    close(fd);
    const std::string p = path;
    const std::u16string wpath(p.begin(), p.end());
    // The stubs are installed before the font exists and removed only after it is closed, so any
    // call it makes in between reaches them.
    FontGrSetProcs(&s_procs);
    HGrFont font = GrFontCreate(true, kCell, kCell);
    GrFontSetCharRange(font, 0x21, 0x7F, wpath.c_str());
    const std::string text8 = Paragraph();
    // Widened before the loop, so the conversion is not timed.
    const std::u16string text(text8.begin(), text8.end());
    const float pos[3] = {0, 0, 0};
    // Far wider than the text can get (2,000 cells of 16 are 32,000), so clipping removes nothing.
    const float clip[4] = {-1e9f, -1e9f, 1e9f, 1e9f};
    for (auto _ : state) {
        HANDLE model = GrFontBuildModel(font, text.data(), uint32_t(text.size()), float(kCell), pos,
                                        clip, 0xFFFFFFFF, 0);
        benchmark::DoNotOptimize(model);
    }
    HandleClose(font);
    FontGrSetProcs(nullptr);
    std::remove(path);
}

void Peer(benchmark::State& state) {
    FT_Library lib;
    FT_Face face;
    // FreeType returns 0 for success, so any nonzero result means no font.
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, QV_BENCH_FONT, 0, &face)) {
        state.SkipWithError("no font");
        return;
    }
    // The size must be set before the HarfBuzz font is made, because that font takes its scale
    // from the face. A width of 0 means the same as the height.
    FT_Set_Pixel_Sizes(face, 0, kCell);
    hb_font_t* font = hb_ft_font_create_referenced(face);
    const std::string text = Paragraph();
    std::vector<uint8_t> line;
    for (auto _ : state) {
        hb_buffer_t* buf = hb_buffer_create();
        hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
        // Fills in direction, script and language from the text; shaping needs a direction.
        hb_buffer_guess_segment_properties(buf);
        hb_shape(font, buf, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* gpos = hb_buffer_get_glyph_positions(buf, &count);
        int64_t width = 0;
        // Advances are in 1/64 pixel, so 640 is 10 pixels. This first pass only measures the line
        // so that the buffer can be sized.
        for (unsigned i = 0; i < count; ++i)
            width += gpos[i].x_advance;
        // The extra cell leaves room for a last glyph that reaches past its advance.
        const size_t cols = size_t(width >> 6) + kCell;
        line.assign(cols * kCell, 0);
        int64_t pen = 0;
        const int ascender = int(face->size->metrics.ascender >> 6);
        for (unsigned i = 0; i < count; ++i) {
            // After shaping, codepoint holds a glyph index, not a character. A glyph that fails to
            // load is not drawn, but the pen still moves on.
            if (!FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_RENDER)) {
                const FT_Bitmap& bm = face->glyph->bitmap;
                const int64_t x0 = (pen >> 6) + face->glyph->bitmap_left;
                // Rows count down from the top of the line: with an ascender of 15, a glyph whose
                // top is 12 above the baseline starts at row 3.
                const int y0 = ascender - face->glyph->bitmap_top;
                for (unsigned r = 0; r < bm.rows; ++r) {
                    const int y = y0 + int(r);
                    if (y < 0 || y >= int(kCell))
                        continue;
                    for (unsigned c = 0; c < bm.width; ++c) {
                        const int64_t x = x0 + c;
                        if (x < 0 || size_t(x) >= cols)
                            continue;
                        uint8_t& d = line[size_t(y) * cols + size_t(x)];
                        const uint8_t v = bm.buffer[r * bm.pitch + c];
                        // The larger coverage wins, so where glyphs overlap the later one does not
                        // erase the earlier.
                        d = v > d ? v : d;
                    }
                }
            }
            pen += gpos[i].x_advance;
        }
        benchmark::DoNotOptimize(line.data());
        hb_buffer_destroy(buf);
    }
    // The font holds a reference to the face, so it goes first; closing the library then frees the
    // face.
    hb_font_destroy(font);
    FT_Done_FreeType(lib);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("TextModel/Ours", Ours)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("TextModel/FreeTypeHarfBuzz", Peer)->Unit(benchmark::kMicrosecond);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names must match the registered ones. Without a ratio, nothing is reported.
    if (const auto ratio = reporter.Find("TextModel/Ours", "TextModel/FreeTypeHarfBuzz"))
        benchratio::Report("TextModel/Ours", "TextModel/FreeTypeHarfBuzz", *ratio,
                           "2,000 characters");
    benchmark::Shutdown();
    return 0;
}
