#include "engine/text/font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/log.h"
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
#endif

} // namespace
