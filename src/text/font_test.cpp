#include "text/font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "text/fontframe.h"
#include "text/fontgr.h"
#include "text/fontramp.h"
#include "text/glyph.h"
#include "tests/text/glyph_file_writer.h"

namespace {

std::vector<std::u16string> s_logged;
void Capture(uint32_t, const char16_t* text) {
    s_logged.push_back(text);
}

uint32_t s_now = 0;
uint32_t Clock() {
    return s_now;
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A solid block: one row band of full coverage, all quarters the same.
glyphfile::Glyph Block(unsigned width, unsigned height) {
    glyphfile::Glyph g;
    g.width = width;
    g.height = height;
    g.pixels.assign(width * height, 255);
    return g;
}

class FontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_logged.clear();
        LogAddHandler(Capture);
        GrFontSetClockProc(Clock);
        s_now = 1000;
        GrFontEndFrame();
    }
    void TearDown() override {
        for (HGrFont f : m_fonts)
            HandleClose(f);
        for (const std::string& p : m_files)
            std::remove(p.c_str());
        LogRemoveHandler(Capture);
        GrFontSetClockProc(nullptr);
        EXPECT_EQ(GrFontCount(), 0u);
    }
    std::u16string Write(const std::vector<uint8_t>& bytes) {
        char name[] = "/tmp/qv_font_XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        FILE* f = fdopen(fd, "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        m_files.push_back(name);
        return Wide(name);
    }
    HGrFont Font(bool measureAll, uint32_t cell) {
        HGrFont f = GrFontCreate(measureAll, cell, cell);
        m_fonts.push_back(f);
        return f;
    }
    // 'A' (a letter: a 4-wide block, so it gets a profile) and '1' (not a letter, 3 wide),
    // in a cell of 8 rows.
    HGrFont BlockFont() {
        HGrFont f = Font(false, 8);
        GrFontSetCharRange(f, 'A', 'B', Write(glyphfile::EncodeFile({Block(4, 8)})).c_str());
        GrFontSetCharRange(f, '1', '2', Write(glyphfile::EncodeFile({Block(3, 8)})).c_str());
        return f;
    }
    std::vector<HGrFont> m_fonts;
    std::vector<std::string> m_files;
};

TEST_F(FontTest, SpacingAndSpaceWidthFollowTheCellHeight) {
    const struct {
        uint32_t cell, spacing, space;
    } cases[] = {{24, 1, 6}, {25, 2, 7}, {8, 1, 2}, {1, 1, 1}};
    for (const auto& c : cases) {
        const GrFontLevels levels = GrFontGetLevels(Font(false, c.cell));
        EXPECT_EQ(levels.spacing, c.spacing) << c.cell;
        EXPECT_EQ(levels.spaceWidth, c.space) << c.cell;
        EXPECT_EQ(levels.level[0], 0);
        EXPECT_EQ(levels.level[1], 255);
        EXPECT_EQ(levels.threshold, 127u);
    }
    uint32_t metrics[2] = {1, 1};
    GrFontGetMetrics(nullptr, metrics);
    EXPECT_EQ(metrics[0] + metrics[1], 0u);
}

TEST_F(FontTest, LayoutKnownWidths) {
    HGrFont f = BlockFont();
    const struct {
        const char16_t* text;
        uint32_t flags;
        uint32_t width;
    } cases[] = {
        // Letters carry profiles: each glyph advances by its width plus the spacing of 1.
        {u"A", 0, 5},
        {u"AA", 0, 10},
        {u"A A", 0, 12}, // the space starts at the furthest edge and is 2 wide
        // Digits have no profile: back to back, no spacing, one extra column each when bold.
        {u"11", 0, 6},
        {u"11", GRFONT_TEXT_BOLD, 8},
        // Bold adds a column to the letters' spacing too.
        {u"AA", GRFONT_TEXT_BOLD, 12},
        // A character without a glyph lays out as a space.
        {u"A?", 0, 7},
        // The mnemonic underscore is skipped; a doubled one is drawn (here: a space).
        {u"_A", GRFONT_TEXT_MNEMONIC, 5},
        {u"__", GRFONT_TEXT_MNEMONIC, 2},
        {u"_A", 0, 7},
    };
    for (const auto& c : cases) {
        const std::u16string text = c.text;
        const GrFontLayoutResult r =
            GrFontLayout(f, text.data(), uint32_t(text.size()), c.flags, UINT64_MAX);
        EXPECT_EQ(r.width, c.width) << std::string(text.begin(), text.end()) << " " << c.flags;
        EXPECT_EQ(r.chars, text.size());
        EXPECT_EQ(r.cellHeight, 8u);
    }
}

// Drawn lines: the glyphs at their laid-out places, clipped to the image.
TEST_F(FontTest, RasterLineDrawsTheGlyphsWhereLayoutPutsThem) {
    HGrFont f = BlockFont();
    const struct {
        int32_t x, y;
        const char* rows; // 12 x 4, '#' covered, of the image's rows 0..3
    } cases[] = {
        // 'A' covers columns 0-3, the space columns 5-6, '1' columns 7-9.
        {0, 0, "####...###.."},
        {2, -6, "..####...###"}, // moved right and up: the cell's last rows remain
        {-3, 2, "#...###....."}, // only the last column of 'A' left; rows 0-1 untouched
    };
    for (const auto& c : cases) {
        uint8_t image[4 * 12] = {};
        EXPECT_EQ(GrFontRasterLine(f, u"A 1", 3, image, 12, 4, 12, c.x, c.y), 10u);
        for (uint32_t row = 0; row < 4; ++row) {
            std::string line;
            for (uint32_t col = 0; col < 12; ++col)
                line += image[row * 12 + col] ? '#' : '.';
            const bool inside = row >= uint32_t(c.y < 0 ? 0 : c.y) && int32_t(row) < c.y + 8;
            EXPECT_EQ(line, inside ? std::string(c.rows) : std::string(12, '.'))
                << c.x << "," << c.y << " row " << row;
        }
    }
}

TEST_F(FontTest, MeasureStopsAtTheAvailableWidth) {
    HGrFont f = BlockFont();
    const struct {
        float avail;
        uint32_t chars;
        float width;
    } cases[] = {
        // Height 16 over a cell of 8: two output units per glyph pixel; "AAA" ends at 5, 10, 15.
        {100.0f, 3, 30.0f}, {20.0f, 2, 20.0f},
        {19.0f, 2, 20.0f}, // (8 x 19 + 8) / 16 = 10 columns: rounds to the nearest column
        {18.0f, 1, 10.0f},  {4.0f, 0, 0.0f}, // the first glyph is wider than the room
        {0.0f, 0, 0.0f},
    };
    for (const auto& c : cases) {
        uint32_t chars = 99;
        float width = -1;
        GrFontMeasureText(f, u"AAA", 3, c.avail, 16.0f, 0, &chars, &width);
        EXPECT_EQ(chars, c.chars) << c.avail;
        EXPECT_EQ(width, c.width) << c.avail;
    }
    uint32_t chars = 0;
    GrFontMeasureText(f, u"_AA", 3, 20.0f, 16.0f, GRFONT_TEXT_MNEMONIC, &chars, nullptr);
    EXPECT_EQ(chars, 3u); // the skipped underscore counts
    EXPECT_DEATH(GrFontMeasureText(f, u"A", 1, 10.0f, 0.0f, 0, &chars, nullptr), "height > 0");
    EXPECT_DEATH(GrFontMeasureText(f, u"A", 1, 10.0f, 1.0f, 0, nullptr, nullptr), "chars");
}

TEST_F(FontTest, MissingFileLogsOnceAndDrawsSpaces) {
    HGrFont f = Font(false, 8);
    GrFontSetCharRange(f, 'A', '[', u"/nonexistent/qv_font_missing.glyph");
    EXPECT_EQ(GrFontGetRangeState(f, 0), uint32_t(GRFONT_RANGE_NOT_LOADED));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GrFontLayout(f, u"AB", 2, 0, UINT64_MAX).width, 4u);
    EXPECT_EQ(GrFontGetRangeState(f, 0), uint32_t(GRFONT_RANGE_FAILED));
    unsigned count = 0;
    for (const std::u16string& line : s_logged)
        count += line.find(u"Failed to load font range 0x41 - 0x5b") != std::u16string::npos;
    EXPECT_EQ(count, 1u);
}

TEST_F(FontTest, TruncatedFileKeepsTheGlyphsBeforeTheCut) {
    const std::vector<uint8_t> whole = glyphfile::EncodeFile({Block(4, 8), Block(6, 8)});
    ASSERT_GT(whole.size(), 1u);
    // The second record loses its last byte.
    const std::vector<uint8_t> bytes(whole.begin(), whole.end() - 1);
    HGrFont f = Font(false, 8);
    GrFontSetCharRange(f, 'A', 'C', Write(bytes).c_str());
    EXPECT_EQ(GrFontLayout(f, u"A", 1, 0, UINT64_MAX).width, 5u);
    EXPECT_EQ(GrFontLayout(f, u"B", 1, 0, UINT64_MAX).width, 2u); // a space
    EXPECT_EQ(GrFontGetRangeState(f, 0), uint32_t(GRFONT_RANGE_LOADED));
}

TEST_F(FontTest, UnusedRangesAreTrimmedAndReload) {
    HGrFont f = BlockFont();
    EXPECT_EQ(GrFontLayout(f, u"A", 1, 0, UINT64_MAX).width, 5u); // stamped at 1000
    const struct {
        uint32_t now;
        uint32_t state;
    } steps[] = {
        {1000 + 300000, GRFONT_RANGE_LOADED},
        {1000 + 300001, GRFONT_RANGE_TRIMMED},
    };
    for (const auto& s : steps) {
        s_now = s.now;
        GrFontEndFrame();
        GrFontTrimRanges();
        EXPECT_EQ(GrFontGetRangeState(f, 0), s.state) << s.now;
    }
    EXPECT_EQ(GrFontGetRangeState(f, 1), uint32_t(GRFONT_RANGE_NOT_LOADED)); // never used
    EXPECT_EQ(GrFontLayout(f, u"A", 1, 0, UINT64_MAX).width, 5u);
    EXPECT_EQ(GrFontGetRangeState(f, 0), uint32_t(GRFONT_RANGE_LOADED));
}

TEST_F(FontTest, MeasuredLevelsFromCoverage) {
    // Coverage counts: 60 pixels at 141 (entry 3), 30 at 206 (entry 9), 10 at 255.
    glyphfile::Glyph g;
    g.width = 10;
    g.height = 10;
    g.pixels.assign(100, 255);
    for (int i = 0; i < 60; ++i)
        g.pixels[i] = 141;
    for (int i = 60; i < 90; ++i)
        g.pixels[i] = 206;
    HGrFont f = Font(true, 10);
    GrFontSetCharRange(f, 'A', 'B', Write(glyphfile::EncodeFile({g})).c_str());
    GrFontLayout(f, u"A", 1, 0, UINT64_MAX);
    const GrFontLevels levels = GrFontGetLevels(f);
    // L2: peak of 141..254 (median of 1..254 is 141) = 141. L1: 90th percentile of 1..140 has
    // no pixels: 1. L3: 95th percentile of 142..255 = 255 (30 + 10 pixels, d = 38).
    EXPECT_EQ(levels.level[0], 0);
    EXPECT_EQ(levels.level[1], 1);
    EXPECT_EQ(levels.level[2], 141);
    EXPECT_EQ(levels.level[3], 255);
    EXPECT_EQ(levels.threshold, 0u);
}

TEST_F(FontTest, DefaultFontIsBuiltIn) {
    HGrFont f = GrFontCreateDefault();
    m_fonts.push_back(f);
    EXPECT_EQ(GrFontGetRangeState(f, 0), uint32_t(GRFONT_RANGE_BUILT_IN));
    uint32_t metrics[2] = {};
    GrFontGetMetrics(f, metrics);
    EXPECT_EQ(metrics[1], 14u);
    const GrFontLevels levels = GrFontGetLevels(f);
    EXPECT_EQ(levels.level[1], 255);
    EXPECT_EQ(levels.spaceWidth, 4u);
    const uint32_t word = GrFontLayout(f, u"Wm", 2, 0, UINT64_MAX).width;
    const uint32_t spaces = GrFontLayout(f, u"  ", 2, 0, UINT64_MAX).width;
#ifdef QV_HAVE_FREETYPE
    // Made from the system font at build time: real glyphs, wider than two spaces.
    EXPECT_GT(word, spaces);
    EXPECT_GT(metrics[0], 0u);
#else
    EXPECT_GE(word, spaces);
#endif
    GrFontTrimRanges(); // built-in ranges are never unloaded
    EXPECT_EQ(GrFontGetRangeState(f, 0), uint32_t(GRFONT_RANGE_BUILT_IN));
}

TEST_F(FontTest, FrameFontsMeasureRealGlyphs) {
    FrameFontTextInstall(FontFrameProcs());
    const FrameFontTextProcs& fonts = FrameFontTextGet();
    HGrFont f = fonts.grFontCreate(0, Coord2u{8, 8});
    m_fonts.push_back(f);
    // A frame range names its last character: 'B' is served by the file too.
    fonts.grFontSetCharRange(f, 'A', 'B',
                             Write(glyphfile::EncodeFile({Block(4, 8), Block(4, 8)})).c_str());
    // Ranges that are no ranges of characters are not added, and say so.
    const struct { uint32_t first, last; } bad[] = {{0, 0}, {0, 'A'}, {'Z', 'A'}, {'A', 0x10000}};
    for (const auto& b : bad) {
        s_logged.clear();
        fonts.grFontSetCharRange(f, b.first, b.last, u"ignored");
        ASSERT_EQ(s_logged.size(), 1u) << b.first << " " << b.last;
        EXPECT_NE(s_logged[0].find(u"ignored"), std::u16string::npos);
    }
    uint32_t metrics[4] = {9, 9, 9, 9};
    fonts.grFontGetMetrics(f, metrics);
    EXPECT_EQ(metrics[1], 8u);
    EXPECT_EQ(metrics[2], 0u);
    const float scale = FrameGetScale();
    for (const char16_t* text : {u"AAA", u"BBB"}) {
        uint32_t chars = 0;
        float width = 0;
        fonts.grFontMeasureText(f, text, 3, 10.0f * scale, &chars, &width);
        EXPECT_EQ(chars, 2u) << char(text[0]);
        EXPECT_FLOAT_EQ(width, 10.0f * scale) << char(text[0]);
    }
    FrameFontTextInstall(nullptr);
}

// The renderer side of text models, recorded: sheets hand out rectangles left to right until a
// sheet is marked full.
struct GrRecorder {
    uint32_t sheetsMade = 0, sheetsAlive = 0, texturesAlive = 0;
    bool full[8] = {};
    uint32_t nextX[8] = {};
    std::vector<std::vector<uint16_t>> images; // level 0 of every page placed
    std::vector<uint32_t> widths, uploadRows;
    std::vector<std::vector<FontQuadVertex>> vertices;
    std::vector<std::vector<uint16_t>> indices;
    uint32_t models = 0;
};
GrRecorder s_gr;

uintptr_t RecSheetCreate() {
    ++s_gr.sheetsAlive;
    return ++s_gr.sheetsMade;
}
void RecSheetRelease(uintptr_t) {
    --s_gr.sheetsAlive;
}
uintptr_t RecSheetPlace(uintptr_t sheet, const FontPageImage& image, uint32_t* x, uint32_t* y) {
    if (s_gr.full[sheet])
        return 0;
    *x = s_gr.nextX[sheet];
    *y = 32;
    s_gr.nextX[sheet] += image.width;
    const uint16_t* p = reinterpret_cast<const uint16_t*>(image.level[0]);
    s_gr.images.emplace_back(p, p + image.width * image.height);
    s_gr.widths.push_back(image.width);
    s_gr.uploadRows.push_back(image.uploadRows);
    ++s_gr.texturesAlive;
    return sheet * 100 + s_gr.images.size();
}
void RecTextureRelease(uintptr_t) {
    --s_gr.texturesAlive;
}
HANDLE RecModelCreate(const FontModelPage* pages, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        s_gr.vertices.emplace_back(pages[i].vertices, pages[i].vertices + pages[i].vertexCount);
        s_gr.indices.emplace_back(pages[i].indices, pages[i].indices + pages[i].indexCount);
    }
    ++s_gr.models;
    return reinterpret_cast<HANDLE>(uintptr_t(0x1000 + s_gr.models));
}
void RecStat(uint32_t) {}
uint32_t To4444(uint32_t, uint32_t argb) {
    return (argb >> 28) << 12 | ((argb >> 20) & 15) << 8 | ((argb >> 12) & 15) << 4 |
           ((argb >> 4) & 15);
}

const FontGrProcs s_recProcs = {
    .sheetCreate = RecSheetCreate,
    .sheetRelease = RecSheetRelease,
    .sheetPlace = RecSheetPlace,
    .textureRelease = RecTextureRelease,
    .modelCreate = RecModelCreate,
    .statSheets = RecStat,
    .convertPixel = To4444,
};

class FontModelTest : public FontTest {
  protected:
    void SetUp() override {
        FontTest::SetUp();
        s_gr = GrRecorder{};
        FontGrSetProcs(&s_recProcs);
    }
    void TearDown() override {
        FontTest::TearDown();
        EXPECT_EQ(s_gr.sheetsAlive, 0u); // the last font took the page cache with it
        FontGrSetProcs(nullptr);
    }
    // 'A': 4 wide, rows 1 to 6 of a cell of 8.
    HGrFont ShortBlockFont() {
        glyphfile::Glyph a = Block(4, 6);
        a.top = 1;
        HGrFont f = Font(false, 8);
        GrFontSetCharRange(f, 'A', 'B', Write(glyphfile::EncodeFile({a})).c_str());
        return f;
    }
    HANDLE Build(HGrFont f, const std::u16string& text, uint32_t flags,
                 const float* clip = nullptr) {
        const float pos[3] = {0, 0, 0};
        const float wide[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
        return GrFontBuildModel(f, text.data(), uint32_t(text.size()), 8.0f, pos,
                                clip ? clip : wide, 0xFFFFFFFF, flags);
    }
    // The coverage-255 texels of row r of the last page, as a string of '#' and '.'.
    static std::string Row(uint32_t r, uint32_t cols) {
        std::string out;
        for (uint32_t c = 0; c < cols; ++c)
            out += s_gr.images.back()[r * s_gr.widths.back() + c] == 0xFFFF ? '#' : '.';
        return out;
    }
};

TEST_F(FontModelTest, OneBandPageHoldsTheGlyphsAndEffectRows) {
    HGrFont f = ShortBlockFont();
    ASSERT_TRUE(Build(f, u"A A", 0));
    // Width 12 (A, space, A) plus a column of margin each side: a band and page of 16 x 16.
    ASSERT_EQ(s_gr.images.size(), 1u);
    EXPECT_EQ(s_gr.widths[0], 16u);
    EXPECT_EQ(Row(0, 16), "................");
    EXPECT_EQ(Row(1, 16), ".####...####....");
    EXPECT_EQ(Row(6, 16), ".####...####....");
    EXPECT_EQ(Row(7, 16), "................");
    EXPECT_EQ(s_gr.images[0][16 + 1], 0xFFFF);
    EXPECT_EQ(s_gr.images[0][0], 0x0FFF); // clear: white at alpha 0
    ASSERT_EQ(s_gr.vertices.size(), 1u);
    ASSERT_EQ(s_gr.vertices[0].size(), 4u);
    // 14 columns of a 16-wide page placed at (0, 32) of the sheet.
    EXPECT_FLOAT_EQ(s_gr.vertices[0][1].u, 14.0f / 256 + 1.0f / 512);
    EXPECT_FLOAT_EQ(s_gr.vertices[0][0].v, 32.0f / 256 + 1.0f / 512);
    EXPECT_FLOAT_EQ(s_gr.vertices[0][1].x, 13.0f);
    EXPECT_EQ(s_gr.indices[0], (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));

    ASSERT_TRUE(Build(f, u"A A", GRFONT_TEXT_UNDERLINE | GRFONT_TEXT_STRIKE));
    EXPECT_EQ(Row(7, 14), "##############");
    EXPECT_EQ(Row(4, 14), "##############");
    EXPECT_EQ(Row(3, 14), ".####...####..");

    // The mnemonic underscore underlines the next glyph only.
    ASSERT_TRUE(Build(f, u"A_A", GRFONT_TEXT_MNEMONIC));
    EXPECT_EQ(Row(7, 12), "......####..");
    EXPECT_EQ(GrFontBuildCount(), 3u);
    EXPECT_EQ(GrFontSheetCount(), 1u); // all three share one sheet
    EXPECT_EQ(s_gr.texturesAlive, 3u);
}

TEST_F(FontModelTest, LongTextIsSplitIntoBandsThatJoinUp) {
    HGrFont f = ShortBlockFont();
    const std::u16string text(60, u'A'); // 300 columns: two bands of 256
    ASSERT_TRUE(Build(f, text, 0));
    ASSERT_EQ(s_gr.images.size(), 1u);
    ASSERT_EQ(s_gr.widths[0], 256u);
    const std::vector<uint16_t>& page = s_gr.images[0];
    // Band 0 covers columns -1 to 254 in page rows 0 to 15, band 1 columns 254 on in rows 16 on.
    std::string got, want;
    for (int32_t c = 0; c < 300; ++c) {
        const bool first = c < 255;
        const uint32_t col = first ? uint32_t(c + 1) : uint32_t(c - 254);
        const uint32_t row = (first ? 0 : 16) + 3;
        got += page[row * 256 + col] == 0xFFFF ? '#' : '.';
        want += (c % 5) < 4 ? '#' : '.';
    }
    EXPECT_EQ(got, want);
    ASSERT_EQ(s_gr.vertices[0].size(), 8u);
    EXPECT_FLOAT_EQ(s_gr.vertices[0][4].x, s_gr.vertices[0][1].x); // quads follow on
}

TEST_F(FontModelTest, FullSheetsAreSkippedAndHiddenTextMakesNothing) {
    HGrFont f = ShortBlockFont();
    ASSERT_TRUE(Build(f, u"A", 0));
    s_gr.full[1] = true;
    ASSERT_TRUE(Build(f, u"A", 0));
    EXPECT_EQ(GrFontSheetCount(), 2u);
    const float hidden[4] = {100, 100, 200, 200};
    EXPECT_EQ(Build(f, u"A", 0, hidden), nullptr);
    EXPECT_EQ(Build(f, u"", 0), nullptr);
    EXPECT_EQ(s_gr.models, 2u);
}

TEST_F(FontModelTest, DamagedGlyphFilesNeverReadOutOfBounds) {
    // Real glyphs with bytes flipped, cut short or run on; the walk stops at the first bad
    // record, the rest draw as spaces.
    std::vector<glyphfile::Glyph> glyphs;
    for (unsigned i = 0; i < 26; ++i) {
        glyphfile::Glyph g = Block(1 + i % 7, 1 + (i * 5) % 8);
        g.top = i % 3;
        for (size_t k = 0; k < g.pixels.size(); k += 3)
            g.pixels[k] = uint8_t(k * 37);
        glyphs.push_back(g);
    }
    const std::vector<uint8_t> clean = glyphfile::EncodeFile(glyphs);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 214013 + 2531011;
        return (seed >> 16) & 0x7FFF;
    };
    const std::u16string text = u"The QUICK brown fox, jumps over the lazy dog";
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<uint8_t> bytes = clean;
        for (int k = 0; k < 6; ++k)
            bytes[next() % bytes.size()] ^= uint8_t(1 + next() % 255);
        if (trial % 3 == 1)
            bytes.resize(next() % bytes.size());
        if (trial % 3 == 2)
            bytes.insert(bytes.end(), 40, uint8_t(next()));
        HGrFont f = Font(trial % 2 == 0, 8);
        GrFontSetCharRange(f, 'A', '[', Write(bytes).c_str());
        GrFontSetCharRange(f, 'a', '{', Write(bytes).c_str());
        GrFontLayout(f, text.data(), uint32_t(text.size()), GRFONT_TEXT_BOLD, UINT64_MAX);
        Build(f, text, GRFONT_TEXT_MNEMONIC | GRFONT_TEXT_UNDERLINE);
    }
}

TEST_F(FontModelTest, NarrowLastPageTakesTheNarrowLastBand) {
    // Bands of 128 rows, two to a page: the third band alone on a last page narrower than a
    // band buffer.
    HGrFont f = Font(false, 100);
    GrFontSetCharRange(f, 'A', 'B', Write(glyphfile::EncodeFile({Block(4, 100)})).c_str());
    std::u16string text;
    while (GrFontLayout(f, text.data(), uint32_t(text.size()), 0, UINT64_MAX).width < 515)
        text += u'A';
    ASSERT_LE(GrFontLayout(f, text.data(), uint32_t(text.size()), 0, UINT64_MAX).width, 600u);
    const float pos[3] = {0, 0, 0};
    const float wide[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    ASSERT_TRUE(
        GrFontBuildModel(f, text.data(), uint32_t(text.size()), 100.0f, pos, wide, 0xFFFFFFFF, 0));
    ASSERT_EQ(s_gr.widths.size(), 2u);
    EXPECT_EQ(s_gr.widths[0], 256u);
    EXPECT_EQ(s_gr.widths[1], 128u);
    // The last page's first column is the margin column the bands share; glyph columns follow.
    const std::vector<uint16_t>& last = s_gr.images[1];
    bool any = false;
    for (uint32_t c = 0; c < 128; ++c)
        any |= last[50 * 128 + c] == 0xFFFF;
    EXPECT_TRUE(any);
}

TEST_F(FontModelTest, WithoutTheRendererNoModelIsMade) {
    HGrFont f = ShortBlockFont();
    FontGrSetProcs(nullptr);
    s_logged.clear();
    EXPECT_EQ(Build(f, u"A", 0), nullptr);
    EXPECT_EQ(Build(f, u"A", 0), nullptr);
    unsigned count = 0;
    for (const std::u16string& line : s_logged)
        count += line.find(u"renderer") != std::u16string::npos;
    EXPECT_EQ(count, 1u);
    FontGrSetProcs(&s_recProcs);
}

#ifdef QV_HAVE_FREETYPE
TEST_F(FontTest, RealGlyphsFromASystemFont) {
    const std::vector<uint8_t> bytes = glyphfile::RenderFontFile(QV_TEST_FONT, 0x21, 0x7F, 16);
    ASSERT_FALSE(bytes.empty());
    HGrFont f = Font(true, 16);
    GrFontSetCharRange(f, 0x21, 0x7F, Write(bytes).c_str());
    auto width = [&](const char16_t* s) {
        const std::u16string t = s;
        return GrFontLayout(f, t.data(), uint32_t(t.size()), 0, UINT64_MAX).width;
    };
    const GrFontLevels levels = GrFontGetLevels(f);
    EXPECT_LE(levels.level[0], levels.level[1]);
    EXPECT_LE(levels.level[1], levels.level[2]);
    EXPECT_LE(levels.level[2], levels.level[3]);
    EXPECT_LT(width(u"iiii"), width(u"WWWW"));
    EXPECT_LT(width(u"Hello"), width(u"Hello, world"));
    // Sixteen-pixel text runs about half a cell per average character.
    const uint32_t w = width(u"The quick brown fox");
    EXPECT_GT(w, 19u * 4);
    EXPECT_LT(w, 19u * 14);
}

// A cell is one line: the font's descenders fit under the baseline inside it, so text drawn in
// a line's rect keeps the tails of g, p, y and the comma.
TEST_F(FontTest, SystemFontGlyphsKeepTheirDescendersInsideTheCell) {
    for (const unsigned cell : {14u, 16u, 20u}) {
        SCOPED_TRACE(cell);
        const std::vector<uint8_t> bytes = glyphfile::RenderFontFile(QV_TEST_FONT, 0x21, 0x7F, cell);
        ASSERT_FALSE(bytes.empty());
        std::vector<GlyphHeader> headers;
        for (uint32_t offset = 0; offset < bytes.size();) {
            GlyphHeader h{};
            std::vector<uint8_t> pixels(128 * 128);
            ASSERT_TRUE(GlyphDecode(bytes.data(), uint32_t(bytes.size()), offset, &h, pixels.data(),
                                    uint32_t(pixels.size())));
            headers.push_back(h);
            offset += GlyphRecordBytes(bytes.data(), uint32_t(bytes.size()), offset);
        }
        ASSERT_EQ(headers.size(), size_t(0x7F - 0x21));
        auto bottom = [&](char c) {
            const GlyphHeader& h = headers[size_t(c - 0x21)];
            return h.top + h.height;
        };
        const uint32_t baseline = bottom('H');
        EXPECT_EQ(bottom('x'), baseline);
        EXPECT_GE(headers['H' - 0x21].height, cell / 2) << "capitals keep their height";
        // Letters' tails run a good part of the descent; commas and brackets less.
        const struct { char c; uint32_t rows; } tails[] = {
            {'g', 2}, {'j', 2}, {'p', 2}, {'q', 2}, {'y', 2}, {',', 1}, {'(', 1}, {')', 1}};
        for (const auto& t : tails) {
            SCOPED_TRACE(t.c);
            EXPECT_GE(bottom(t.c), baseline + t.rows) << "descends below the baseline";
            EXPECT_LE(bottom(t.c), cell);
        }
    }
}
#endif

} // namespace
