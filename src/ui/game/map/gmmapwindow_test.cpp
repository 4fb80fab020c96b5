#include "ui/game/map/gmmapwindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

TEST(GmMapViewport, WheelZoomStaysBetweenOneAndThreeAndAHalf) {
    float zoom = 1.0f;
    CGmMapViewportDialog v({100, 100, 200, 200}, {0, 0, 1000, 1000}, &zoom);
    v.SetFrameSize({200, 100});
    const struct {
        int32_t delta;
        float zoom;
    } steps[] = {{120, 1.5f}, {240, 2.5f}, {1200, 3.5f}, {-120, 3.0f}, {-2400, 1.0f}};
    for (const auto& s : steps) {
        v.Wheel(s.delta);
        EXPECT_FLOAT_EQ(zoom, s.zoom) << s.delta;
    }
    CGmMapViewportInset inset({100, 100, 200, 200}, {0, 0, 1000, 1000});
    EXPECT_FLOAT_EQ(inset.GetZoom(), 1.0f);
    EXPECT_FALSE(inset.IsDialog());
    EXPECT_TRUE(v.IsDialog());
}

TEST(GmMapViewport, CentreIsClampedToTheBounds) {
    float zoom = 2.0f;
    CGmMapViewportDialog v({100, 100, 200, 200}, {0, 0, 1000, 300}, &zoom);
    v.SetFrameSize({400, 800}); // visible 200 x 400
    v.SetCenter({50, 50}, true);
    EXPECT_FLOAT_EQ(v.Centre().x, 100); // half the visible width from the edge
    EXPECT_FLOAT_EQ(v.Centre().y, 150); // wider than the bounds: their middle
    v.SetCenter({900, 10}, false);
    EXPECT_FLOAT_EQ(v.Target().x, 900);
    EXPECT_FLOAT_EQ(v.Centre().x, 100); // only the spring's target moved
    for (int k = 0; k < 200; ++k)
        v.Update(0.1f);
    EXPECT_NEAR(v.Centre().x, 900, 0.01f);
    // The inset ignores the point and shows the current map.
    CGmMapViewportInset inset({100, 100, 200, 200}, {0, 0, 1000, 1000});
    inset.SetFrameSize({100, 100});
    inset.SetCenter({700, 700}, false);
    EXPECT_FLOAT_EQ(inset.Centre().x, 150);
    EXPECT_FLOAT_EQ(inset.Centre().y, 150);
}

TEST(GmMapViewport, PointerAndGameConversions) {
    float zoom = 2.0f;
    CGmMapViewportDialog v({100, 200, 300, 400}, {0, 0, 1000, 1000}, &zoom);
    v.SetFrameSize({400, 200});
    v.SetCenter({500, 500}, true);
    const Coord2f m = v.PointerToMap({1, 1});
    EXPECT_FLOAT_EQ(m.x, 600);
    EXPECT_FLOAT_EQ(m.y, 450); // map y runs opposite to the pointer's
    const Coord2f g = v.MapToGame({101, 202}, {-1000, -5000, 1000, 5000});
    EXPECT_FLOAT_EQ(g.x, -1000 + 96);
    EXPECT_FLOAT_EQ(g.y, 5000 - 192);
}

TEST(GmMapViewport, InsetKeepsTheVisiblePartOverTheScreen) {
    CGmMapViewportInset inset({0, 0, 100, 100}, {0, 0, 100, 100});
    // Cut off on the left: the centre moves by the lost width, then back by half of it.
    inset.SetScreenRect({0, 10, 60, 110});
    Coord2f size = {100, 100}, centre = {50, 50};
    inset.AdjustView(&size, &centre);
    EXPECT_FLOAT_EQ(size.x, 60);
    EXPECT_FLOAT_EQ(size.y, 100);
    EXPECT_FLOAT_EQ(centre.x, 50 + 40 - 20);
    EXPECT_FLOAT_EQ(centre.y, 50);
    // Cut off on the right only: the centre moves left by half.
    inset.SetScreenRect({10, 10, 70, 110});
    size = {100, 100};
    centre = {50, 50};
    inset.AdjustView(&size, &centre);
    EXPECT_FLOAT_EQ(centre.x, 30);
}

TEST(GmMapViewport, MarkersShowOnlyOnExploredBlocks) {
    // 40 x 2 blocks: the bit index runs across rows without padding.
    const uint32_t words[3] = {0x1u, 0x100u, 0};
    const GmMapExploredGrid grid = {words, {40, 2}, 3};
    const struct {
        Coord2f p;
        bool explored;
    } cases[] = {
        {{0, 0}, true},       {{31.9f, 31.9f}, true}, {{32, 0}, false},
        {{0, 32}, true},      // bit 40: word 1, bit 8
        {{-1, 0}, false},     {{0, 64}, false},       {{1280, 0}, false},
        {{NAN, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmMapIsBlockExplored(grid, c.p), c.explored) << c.p.x << "," << c.p.y;
    EXPECT_TRUE(GmMapIsBlockExplored({nullptr, {0, 0}, 0}, {5000, 5000}));
    EXPECT_FALSE(GmMapIsBlockExplored({words, {40, 2}, 1}, {0, 32})); // beyond the words
}

TEST(GmMapViewport, PictureTilesCopyBlockRowsAndZeroTheRest) {
    // 300 x 260 pixels: 75 x 65 blocks, 2 x 2 tiles; each block's bytes hold its index.
    const Coord2u dims = {300, 260};
    std::vector<uint8_t> blocks(75 * 65 * 8);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = uint8_t(i / 8);
    EXPECT_EQ(GmMapPictureTiles(dims).x, 2u);
    EXPECT_EQ(GmMapPictureTiles(dims).y, 2u);
    std::vector<uint8_t> tile(GM_MAP_PICTURE_TILE_BYTES, 0xEE);
    ASSERT_TRUE(GmMapCutPictureTile(blocks.data(), blocks.size(), dims, 1, 1, tile.data()));
    const auto at = [&](uint32_t row, uint32_t col) { return tile[(row * 64 + col) * 8]; };
    EXPECT_EQ(at(0, 0), uint8_t(64 * 75 + 64)); // block row 64, column 64
    EXPECT_EQ(at(0, 10), uint8_t(64 * 75 + 74));
    EXPECT_EQ(at(0, 11), 0); // past the picture's right edge
    EXPECT_EQ(at(1, 0), 0);  // below its last block row
    ASSERT_TRUE(GmMapCutPictureTile(blocks.data(), blocks.size(), dims, 0, 0, tile.data()));
    EXPECT_EQ(at(63, 63), uint8_t(63 * 75 + 63));
    // Refused, and out left alone: too few bytes, a tile outside, no blocks, absurd sizes.
    std::fill(tile.begin(), tile.end(), 0xEE);
    const struct {
        size_t bytes;
        Coord2u dims;
        uint32_t col, row;
    } bad[] = {{blocks.size() - 1, dims, 0, 0},
               {blocks.size(), dims, 2, 0},
               {blocks.size(), {0, 260}, 0, 0},
               {blocks.size(), {0xFFFFFFFFu, 4}, 0, 0}};
    for (const auto& b : bad)
        EXPECT_FALSE(GmMapCutPictureTile(blocks.data(), b.bytes, b.dims, b.col, b.row, tile.data()));
    EXPECT_FALSE(GmMapCutPictureTile(nullptr, 0, dims, 0, 0, tile.data()));
    EXPECT_EQ(tile[0], 0xEE);
}
