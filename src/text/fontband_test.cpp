/*
 * Checks the band geometry from the clipped box to the sheet coordinates with hand-computed
 * values. The tests run the functions in the order they depend on each other: visible box, band
 * layout, page layout, quads, then the remap. Tables cover clipping, band splitting and upload
 * rows, while two separate tests follow the quads of a text of one band and of three. An empty
 * text is carried through the chain to show that it ends in no geometry.
 */
#include "text/fontband.h"

#include <gtest/gtest.h>

namespace {

// Far larger than the texts drawn here, so clipping has no effect where this is used.
const float kWide[4] = {-1e6f, -1e6f, 1e6f, 1e6f};

TEST(FontBandTest, VisibleBoxClipsInGlyphPixels) {
    // 100 x 20 glyph pixels drawn 40 high (2 units a pixel) at (10, 0).
    const struct {
        float clip[4];
        // The vertical cases work the same way as the horizontal ones: a clip bottom of 10 removes
        // floor(10 x 20 / 40) = 5 rows, which leaves bottom at 15.
        FontBox box;
    } cases[] = {
        {{0, 0, 1000, 1000}, {0, 0, 100, 20}},
        {{50, 0, 1000, 1000}, {20, 0, 100, 20}}, // left: floor(40 x 100 / 200)
        {{0, 0, 110, 1000}, {0, 0, 50, 20}},     // right: ceil(100 x 100 / 200)
        {{0, 0, 111, 1000}, {0, 0, 51, 20}},     // a partly covered column is kept
        {{0, 10, 1000, 1000}, {0, 0, 100, 15}},  // y grows upwards: the bottom rows go
        {{0, 0, 1000, 30}, {0, 5, 100, 20}},     // and the top rows at the top
        {{0, 0, 5, 1000}, {0, 0, 0, 0}},         // hidden on the right
        {{300, 0, 1000, 1000}, {0, 0, 0, 0}},    // hidden on the left
        {{0, 50, 1000, 1000}, {0, 0, 0, 0}},     // hidden below
    };
    // The hidden cases rely on clamping: a clip starting at 300 gives floor(290 x 100 / 200) =
    // 145, held to 100, so left meets right and the box becomes all 0.
    for (const auto& c : cases) {
        const FontBox b = FontVisibleBox(40.0f, 10.0f, 0.0f, c.clip, 100, 20);
        EXPECT_EQ(b.left, c.box.left) << c.clip[0] << " " << c.clip[1] << " " << c.clip[2];
        EXPECT_EQ(b.top, c.box.top) << c.clip[3];
        EXPECT_EQ(b.right, c.box.right) << c.clip[2];
        EXPECT_EQ(b.bottom, c.box.bottom) << c.clip[1];
    }
    // A width of 0 must return before the divisions by the drawn width.
    const FontBox empty = FontVisibleBox(40.0f, 0, 0, kWide, 0, 20);
    EXPECT_EQ(empty.right, 0);
    // Left uninitialised on purpose of the check: the failing init must still zero it, because the
    // calls below read dimsX and dimsY.
    FontBandLayout layout;
    EXPECT_FALSE(FontBandLayoutInit(&layout, empty));
    FontBand band;
    EXPECT_FALSE(FontBandGet(layout, 0, &band));
    FontPageLayout pages;
    FontPageLayoutInit(&pages, layout);
    EXPECT_EQ(pages.pages, 0u);
    EXPECT_TRUE(FontMakeQuads(layout, pages, 0, 0, 0, 40.0f, kWide, 20).empty());
}

TEST(FontBandTest, BandsAndPages) {
    const struct {
        uint32_t w, c;
        uint32_t dimsX, dimsY, levels;
        // Starts lie dimsX - 1 apart, 255 for the widest bands, and begin at -1 for the left
        // margin.
        std::vector<int32_t> starts;
        uint32_t pages, lastW, lastH, lastLevels, fullW, fullH;
    } cases[] = {
        {100, 20, 128, 32, 8, {-1}, 1, 128, 32, 8, 128, 32},
        // Three bands overlapping by a column; 8 bands fit a page of 256 rows.
        {600, 20, 256, 32, 9, {-1, 254, 509}, 1, 256, 128, 9, 256, 128},
        // A page of 256 x 4 is heightened to 256 x 32 (at most 8 : 1).
        {200, 3, 256, 4, 9, {-1}, 1, 256, 32, 9, 256, 32},
        // Bands of 256 rows: one page each.
        {600, 200, 256, 256, 9, {-1, 254, 509}, 3, 256, 256, 9, 256, 256},
        // A tiny text still gets buffers of at least 4 x 4.
        {1, 1, 4, 4, 3, {-1}, 1, 4, 4, 3, 4, 4},
    };
    for (const auto& c : cases) {
        FontBandLayout layout;
        // The height equals the cell height, so one glyph pixel is one unit and the box is the
        // whole text.
        ASSERT_TRUE(FontBandLayoutInit(&layout, FontVisibleBox(float(c.c), 0, 0, kWide, c.w, c.c)));
        EXPECT_EQ(layout.dimsX, c.dimsX) << c.w << "x" << c.c;
        EXPECT_EQ(layout.dimsY, c.dimsY) << c.w << "x" << c.c;
        EXPECT_EQ(layout.levels, c.levels) << c.w << "x" << c.c;
        std::vector<int32_t> starts;
        FontBand band, previous = {};
        for (uint32_t i = 0; FontBandGet(layout, i, &band); ++i) {
            // The first band has no predecessor to compare with.
            if (i) {
                EXPECT_EQ(band.start, previous.nextClipStart);
            }
            // The last band may have a smaller buffer than dimsX, so its columns are checked
            // against its own bufferWidth.
            EXPECT_LE(uint32_t(band.end - band.start), band.bufferWidth);
            starts.push_back(band.start);
            previous = band;
        }
        EXPECT_EQ(starts, c.starts) << c.w << "x" << c.c;
        EXPECT_EQ(previous.end, int32_t(c.w) + 1); // one column of margin on the right too
        FontPageLayout pages;
        FontPageLayoutInit(&pages, layout);
        // The page layout computes the band count by formula; it must agree with the bands
        // FontBandGet actually hands out.
        EXPECT_EQ(pages.bands, starts.size()) << c.w << "x" << c.c;
        EXPECT_EQ(pages.pages, c.pages) << c.w << "x" << c.c;
        EXPECT_EQ(pages.lastW, c.lastW) << c.w << "x" << c.c;
        EXPECT_EQ(pages.lastH, c.lastH) << c.w << "x" << c.c;
        EXPECT_EQ(pages.lastLevels, c.lastLevels) << c.w << "x" << c.c;
        EXPECT_EQ(pages.fullW, c.fullW) << c.w << "x" << c.c;
        EXPECT_EQ(pages.fullH, c.fullH) << c.w << "x" << c.c;
    }
}

TEST(FontBandTest, QuadsOfOneBandAndTheirSheetCoordinates) {
    FontBandLayout layout;
    // Two units a pixel: the right edge is 10 + 101 x 2 = 212 and the top is 5 + 20 x 2 = 45.
    ASSERT_TRUE(FontBandLayoutInit(&layout, FontVisibleBox(40.0f, 10.0f, 5.0f, kWide, 100, 20)));
    FontPageLayout pages;
    FontPageLayoutInit(&pages, layout);
    std::vector<FontPageGeometry> geo =
        FontMakeQuads(layout, pages, 10.0f, 5.0f, 0.5f, 40.0f, kWide, 20);
    // The ASSERT ends the test on a wrong size, before geo[0] is indexed.
    ASSERT_EQ(geo.size(), 1u);
    ASSERT_EQ(geo[0].vertices.size(), 4u);
    // 102 columns (margins included) over a page of 128 x 32; the right edge is 101 pixels on.
    const FontQuadVertex expect[4] = {{10, 45, 0.5f, 0, 0},
                                      {212, 45, 0.5f, 102.0f / 128, 0},
                                      {10, 5, 0.5f, 0, 20.0f / 32},
                                      {212, 5, 0.5f, 102.0f / 128, 20.0f / 32}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(geo[0].vertices[i].x, expect[i].x) << i;
        EXPECT_FLOAT_EQ(geo[0].vertices[i].y, expect[i].y) << i;
        EXPECT_FLOAT_EQ(geo[0].vertices[i].z, expect[i].z) << i;
        EXPECT_FLOAT_EQ(geo[0].vertices[i].u, expect[i].u) << i;
        EXPECT_FLOAT_EQ(geo[0].vertices[i].v, expect[i].v) << i;
    }
    EXPECT_EQ(geo[0].indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(geo[0].vertexEnd, 4u);
    // The 128 x 32 page lands at row 64 of the sheet, so the bottom edge moves from row 20 to 64 +
    // 20 = 84.
    FontRemapToSheet(&geo[0], 0, 64, 128, 32);
    EXPECT_FLOAT_EQ(geo[0].vertices[3].u, 102.0f / 256 + 1.0f / 512);
    EXPECT_FLOAT_EQ(geo[0].vertices[3].v, 84.0f / 256 + 1.0f / 512);
    EXPECT_FLOAT_EQ(geo[0].vertices[0].u, 1.0f / 512);
}

TEST(FontBandTest, QuadsOfManyBandsFollowOnAndStackInThePage) {
    FontBandLayout layout;
    ASSERT_TRUE(FontBandLayoutInit(&layout, FontVisibleBox(20.0f, 0, 0, kWide, 600, 20)));
    FontPageLayout pages;
    FontPageLayoutInit(&pages, layout);
    const std::vector<FontPageGeometry> geo =
        FontMakeQuads(layout, pages, 0, 0, 0, 20.0f, kWide, 20);
    ASSERT_EQ(geo.size(), 1u);
    const std::vector<FontQuadVertex>& v = geo[0].vertices;
    ASSERT_EQ(v.size(), 12u);
    const float widths[3] = {256, 256, 92}; // buffer columns, margins included
    float x = 0;
    // Each quad starts on the column it shares with the one before, hence the step of width - 1.
    // Bands sit 32 rows apart in a page 128 high.
    for (int q = 0; q < 3; ++q) {
        EXPECT_FLOAT_EQ(v[4 * q].x, x) << q;
        EXPECT_FLOAT_EQ(v[4 * q + 1].x, x + widths[q] - 1) << q;
        EXPECT_FLOAT_EQ(v[4 * q].v, 32.0f * q / 128) << q;
        EXPECT_FLOAT_EQ(v[4 * q + 1].u, widths[q] / 256) << q;
        x += widths[q] - 1;
    }
    // Six indices and four vertices a quad: entry 6 opens the second quad at vertex 4, and entry
    // 17 closes the third at 8 + 3 = 11.
    EXPECT_EQ(geo[0].indices[6], 4u);
    EXPECT_EQ(geo[0].indices[17], 11u);
}

TEST(FontBandTest, SingleBandUploadRows) {
    // First row, last row, expected count. Both rows are inclusive, so 0 to 0 is one row rounded
    // up to 4, and the reversed pair 5, 4 falls back to 4.
    const uint32_t cases[][3] = {{0, 0, 4}, {0, 11, 12}, {3, 20, 20}, {5, 4, 4}, {0, 255, 256}};
    for (const auto& c : cases)
        EXPECT_EQ(FontSingleBandRows(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

} // namespace
