#include "map/maptiles.h"

#include "map/map_test_util.h"

#include <gtest/gtest.h>

#include <vector>

TEST(MapTilesTest, ScaledImagesHaveKnownTexels) {
    struct Case {
        uint32_t w, h;
        std::vector<uint8_t> tiles;
        uint32_t dw, dh;
        std::vector<uint16_t> texels;
    } cases[] = {
        // Equal size: uncovered tiles red, covered black.
        {2, 1, {1, 0}, 2, 1, {0x7800, 0}},
        // Three tiles over four texels: the middle texels are a third uncovered.
        {3, 1, {1, 0, 1}, 4, 1, {0x7800, 0x2800, 0x2800, 0x7800}},
        // The larger raised side is the width.
        {1, 3, {1, 1, 1}, 4, 4, std::vector<uint16_t>(16, 0x7800)},
        {0, 0, {}, 1, 1, {0}},
    };
    for (const Case& c : cases) {
        const uint32_t src[2] = {c.w, c.h};
        uint32_t dims[2];
        CArray<uint16_t> image;
        MapScaleTileMap(src, c.tiles.data(), dims, &image);
        EXPECT_EQ(dims[0], c.dw) << c.w;
        EXPECT_EQ(dims[1], c.dh) << c.w;
        EXPECT_EQ(std::vector<uint16_t>(image.begin(), image.end()), c.texels) << c.w;
    }
}

TEST(MapTilesTest, ImageTooLargeIsRefusedWithALogLine) {
    // 1024 x 65535 tiles is within the tile map's limit, but its image would be 65536 x 65536
    // texels (a count past 32 bits); a side past 2^16 cannot come from a tile map. Both are
    // refused before the source is read.
    const uint32_t cases[][2] = {{1024, 65535}, {65535, 1025}, {0x80000001u, 1}};
    const uint8_t tile = 1;
    for (const auto& src : cases) {
        maptest::LogCapture log;
        uint32_t dims[2] = {7, 7};
        CArray<uint16_t> image;
        image.SetCount(3);
        MapScaleTileMap(src, &tile, dims, &image);
        EXPECT_EQ(dims[0], 0u) << src[0];
        EXPECT_EQ(dims[1], 0u) << src[0];
        EXPECT_EQ(image.Count(), 0u) << src[0];
        EXPECT_EQ(log.Lines().size(), 1u) << src[0];
    }
}
