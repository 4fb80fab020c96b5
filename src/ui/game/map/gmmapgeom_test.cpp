#include "ui/game/map/gmmapgeom.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <vector>

namespace gmmapgeomtest {

void ExpectVertex(const GmMapVertex& v, float x, float y, float u, float w, const char* what) {
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, 0) << what;
    EXPECT_FLOAT_EQ(v.u, u) << what;
    EXPECT_FLOAT_EQ(v.v, w) << what;
}

TEST(GmMapGeom, QuadCornersAndTextureScale) {
    GmMapVertex v[4];
    GmMapQuadVertices({0, -1024, 2048, 0}, {1, 0.5f}, v);
    ExpectVertex(v[0], 0, -1024, 0, 0.5f, "x0 y0");
    ExpectVertex(v[1], 0, 0, 0, 0, "x0 y1");
    ExpectVertex(v[2], 2048, -1024, 1, 0.5f, "x1 y0");
    ExpectVertex(v[3], 2048, 0, 1, 0, "x1 y1");
}

TEST(GmMapGeom, TileGridPlacesTilesAndInsetsOverlap) {
    // A world of 4 x 2 chunks covered by 4 x 2 parchment tiles of 512 texels: one map unit
    // per texel.
    const Rect2f world = {0, -1024, 2048, 0};
    struct Case {
        uint32_t inset;
        Coord2u tile;
        float left, top, right, bottom;
    };
    const Case cases[] = {
        {0, {0, 0}, 0, 0, 512, -512},         {0, {3, 1}, 1536, -512, 2048, -1024},
        {1, {0, 0}, 0, 0, 511, -511},         {1, {1, 0}, 511, 0, 1022, -511},
        {1, {3, 1}, 1533, -511, 2044, -1022},
    };
    for (const Case& c : cases) {
        GmMapVertex v[4];
        ASSERT_TRUE(GmMapTileVertices(world, {4, 2}, {512, 512}, c.inset, c.tile, v));
        const float cu = 0.5f / 512;
        ExpectVertex(v[0], c.left, c.top, cu, cu, "top left");
        ExpectVertex(v[1], c.left, c.bottom, cu, 1 - cu, "bottom left");
        ExpectVertex(v[2], c.right, c.top, 1 - cu, cu, "top right");
        ExpectVertex(v[3], c.right, c.bottom, 1 - cu, 1 - cu, "bottom right");
    }
    // Satellite tiles at an eighth of the resolution: 2 x 1 tiles of 128 texels over 4 x 2
    // chunks, 8 map units per texel.
    GmMapVertex v[4];
    ASSERT_TRUE(GmMapTileVertices(world, {2, 1}, {128, 128}, 0, {1, 0}, v));
    ExpectVertex(v[3], 2048, -1024, 1 - 0.5f / 128, 1 - 0.5f / 128, "satellite");

    // Grids without texels give no tile rather than a division by zero.
    for (Coord2u texels : {Coord2u{0, 512}, Coord2u{512, 0}, Coord2u{1, 1}})
        EXPECT_FALSE(GmMapTileVertices(world, {0, 2}, texels, 0, {0, 0}, v)) << texels.x;
    EXPECT_FALSE(GmMapTileVertices(world, {4, 2}, {0, 512}, 0, {0, 0}, v));
    EXPECT_FALSE(GmMapTileVertices(world, {4, 2}, {1, 1}, 2, {0, 0}, v));
}

TEST(GmMapGeom, BorderRingFadesInward) {
    GmMapVertex v[GM_MAP_BORDER_VERTICES];
    const Rect2f inner = {100, -900, 900, -100}, outer = {0, -1000, 1000, 0};
    GmMapBorderVertices(inner, 85, outer, v);
    const float d = 0.5f / 32, e = 31.5f / 32;
    ExpectVertex(v[0], 100, -100, d, d, "0");
    ExpectVertex(v[1], 185, -100, e, e, "1");
    ExpectVertex(v[6], 815, -900, e, e, "6");
    ExpectVertex(v[9], 900, -185, e, e, "9");
    ExpectVertex(v[10], 100, -815, e, e, "10");
    ExpectVertex(v[12], 0, 0, d, d, "12");
    ExpectVertex(v[15], 1000, -1000, d, d, "15");
    // Every vertex is used, and every index names one.
    std::set<uint16_t> used(g_gmMapBorderIndices, g_gmMapBorderIndices + GM_MAP_BORDER_INDICES);
    EXPECT_EQ(used.size(), size_t(GM_MAP_BORDER_VERTICES));
    EXPECT_EQ(*used.rbegin(), GM_MAP_BORDER_VERTICES - 1);

    EXPECT_EQ(GmMapBorderTexel(0), 255);
    EXPECT_EQ(GmMapBorderTexel(1), 247);
    EXPECT_EQ(GmMapBorderTexel(16), 124);
    EXPECT_EQ(GmMapBorderTexel(31), 0);
    EXPECT_EQ(GmMapBorderTexel(1000), 0);
}

TEST(GmMapGeom, BorderWidthAndInset) {
    const Rect2f world = {0, -1000, 1000, 0};
    struct Case {
        Rect2f bounds;
        float width;
    };
    const Case cases[] = {
        {{10, -990, 990, -10}, 85}, {{999, -10, 2000, 0}, 85},    {{1000, -10, 2000, 0}, 16},
        {{0, 0, 1000, 10}, 16},     {{500, -500, 500, -400}, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmMapBorderWidth(c.bounds, world), c.width) << c.bounds.x0 << "," << c.bounds.y0;

    const Rect2f in = GmMapBorderInner(world, 3, 5);
    EXPECT_FLOAT_EQ(in.x0, 16);
    EXPECT_FLOAT_EQ(in.y0, -984);
    EXPECT_FLOAT_EQ(in.x1, 984);
    EXPECT_FLOAT_EQ(in.y1, -16);
    const Rect2f none = GmMapBorderInner(world, 0, 0);
    EXPECT_FLOAT_EQ(none.x0, 0);
    EXPECT_FLOAT_EQ(none.x1, 1000);
}

TEST(GmMapGeom, FootprintCellClampsToTheGrid) {
    const uint16_t cells[6] = {};
    const GmMapFootprintGrid grid = {3, 2, cells, 6};
    // The map lies at (100, 200)..(148, 224) in map units; a cell is 12 map units.
    const Rect2u map = {100, 200, 148, 224};
    struct Case {
        Coord2f player;
        Coord2u cell;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{100, 224}, {0, 0}}, {{112.5f, 211}, {1, 1}}, {{135.9f, 212.1f}, {2, 0}},
        {{90, 300}, {0, 0}},  {{500, -10}, {2, 1}},    {{nan, nan}, {0, 0}},
    };
    for (const Case& c : cases) {
        Coord2u cell = {99, 99};
        ASSERT_TRUE(GmMapFootprintCell(grid, map, c.player, &cell));
        EXPECT_EQ(cell.x, c.cell.x) << c.player.x << "," << c.player.y;
        EXPECT_EQ(cell.y, c.cell.y) << c.player.x << "," << c.player.y;
    }
    // A grid whose buffer is shorter than its size, or that has no cells, is not read.
    Coord2u cell;
    for (GmMapFootprintGrid bad :
         {GmMapFootprintGrid{3, 2, cells, 5}, GmMapFootprintGrid{0, 2, cells, 6},
          GmMapFootprintGrid{3, 2, nullptr, 6}, GmMapFootprintGrid{0x10000, 0x10000, cells, 6}}) {
        EXPECT_FALSE(GmMapFootprintCell(bad, map, {0, 0}, &cell)) << bad.width;
        std::vector<Coord2f> points = {{1, 1}};
        GmMapFootprintPoints(bad, map, &points);
        EXPECT_TRUE(points.empty());
    }
}

TEST(GmMapGeom, FootprintPointsAndQuads) {
    // Cell (1, 0) steps to its far corner; cell (0, 1) to its near one (bits above the two
    // fields do not count).
    const uint16_t cells[4] = {0, 63 | 63 << 6, 0x1000 /* bits past the two fields only */, 0};
    const GmMapFootprintGrid grid = {2, 2, cells, 4};
    std::vector<Coord2f> points;
    GmMapFootprintPoints(grid, {100, 200, 124, 224}, &points);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_FLOAT_EQ(points[0].x, 100 + 24);
    EXPECT_FLOAT_EQ(points[0].y, 224 - 12);
    EXPECT_FLOAT_EQ(points[1].x, 100);
    EXPECT_FLOAT_EQ(points[1].y, 224 - 12);

    std::vector<GmMapVertex> vertices;
    std::vector<uint16_t> indices;
    GmMapFootprintQuads(points, &vertices, &indices);
    ASSERT_EQ(vertices.size(), 8u);
    ExpectVertex(vertices[4], 96, -216, 0, 0, "second point, first corner");
    ExpectVertex(vertices[7], 104, -208, 1, 1, "second point, last corner");
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 3, 2, 0, 1, 3, 4, 7, 6, 4, 5, 7}));

    // More points than 16-bit indices can reach keep only the quads that fit.
    GmMapFootprintQuads(std::vector<Coord2f>(0x4001, {0, 0}), &vertices, &indices);
    EXPECT_EQ(vertices.size(), 0x10000u);
    EXPECT_EQ(indices.back(), 0xFFFF);
}

} // namespace gmmapgeomtest
