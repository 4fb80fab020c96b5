/*
 * Checks terrain from chunk bytes to queries: building a flat grid, importing a chunk, expanding a
 * stored chunk, opening one inside a map, and reading altitudes, light and sample positions back.
 * Samples lie 96 units apart, and 32 tiles make a 3072-unit chunk side. Rows count down from the
 * rectangle's top edge, so on a 3072-high map row y lies at world 3072 - 96 * y. Height values
 * shrink as the ground rises, which makes the highest ground the smallest number. A stored chunk
 * must pass through TerrainBloat before TerrainImport can take it, and each terrain that is made
 * is destroyed at the end of its use.
 */
#include "map/terrain/terrain.h"

#include "base/rtl/random.h"
#include "map/map_test_util.h"
#include "map/mapdata.h"
#include "map/terrain/trn_local.h"
#include "map/terrain/trn_test_util.h"
#include "tests/map/terrain_writer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace maptest;

TEST(TerrainTest, DimsFromTheMapRectangle) {
    struct Case {
        TerrainRect rect;
        uint32_t dx, dy;
        float x1, y0;
    };
    // Sizes round up to whole chunks with x0 and y0 kept: 10000 / 3072 is 3.26, so 4 chunks, 128
    // tiles, and x1 moves out to 12288. The second case has no width and still comes out 64 tiles
    // wide.
    const Case cases[] = {
        {{0, 0, 10000, 3072}, 128, 32, 12288, 0},
        {{0, 0, 0, 6144}, 64, 64, 6144, 0},
        {{-3072, -3072, 3072, 3072}, 64, 64, 3072, -3072},
        {{0, 100, 3072, 3172}, 32, 32, 3072, 100},
    };
    for (const Case& c : cases) {
        TerrainDims dims;
        TerrainRect out;
        ASSERT_TRUE(TerrainCalcDims(c.rect, &dims, &out));
        EXPECT_EQ(dims.x, c.dx);
        EXPECT_EQ(dims.y, c.dy);
        EXPECT_EQ(out.x1, c.x1);
        EXPECT_EQ(out.y0, c.y0);
    }
    TerrainDims dims;
    TerrainRect out;
    EXPECT_FALSE(TerrainCalcDims({0, 0, -1, 10}, &dims, &out));
    // 4128 tiles are 129 chunks of 32, which is past the limit, while a negative width is refused
    // outright.
    EXPECT_FALSE(TerrainCalcDims({0, 0, 4128 * 96.0f, 10}, &dims, &out));
}

TEST(TerrainTest, FlatTerrain) {
    MapTerrain* t = TerrainCreate({0, 0, 6144, 3072}, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->dims.x, 64u);
    EXPECT_EQ(t->Height(5, 5), -100.0f);
    // The grid has one sample more per row and column than it has tiles. On created terrain that
    // closing column (64) and row (32) stay at 0 while the inside is at -100.
    EXPECT_EQ(t->Height(64, 5), 0.0f);
    EXPECT_EQ(t->Height(5, 32), 0.0f);
    EXPECT_EQ(t->intensity[0], 255);
    EXPECT_EQ(t->shadowData.Count(), 544u);
    float altitude, normal[3];
    EXPECT_TRUE(TerrainQueryAltitude(t, {1000, 1000, 50}, &altitude, normal));
    EXPECT_EQ(altitude, -100.0f);
    // The absolute value leaves the direction of the normal open; only its being vertical matters
    // here.
    EXPECT_NEAR(std::fabs(normal[2]), 1.0f, 0.01f);
    TerrainDestroy(t);
}

TEST(TerrainTest, ImportAndAltitudesOnAPlane) {
    // A tilted plane: z = 0.1 x - 0.05 y - 300 in world units, sampled at the grid.
    const TerrainRect rect{0, 0, 6144, 3072};
    auto plane = [&](float x, float y) { return 0.1f * x - 0.05f * y - 300.0f; };
    const std::string chunk = BloatedTerrain(
        64, 32,
        [&](uint32_t x, uint32_t y) { return plane(96.0f * float(x), 3072.0f - 96.0f * float(y)); },
        true);
    CMsProgress progress;
    MapTerrain* t = TerrainImport(rect, 0, uint32_t(chunk.size()), chunk.data(), u"", &progress);
    ASSERT_TRUE(t);
    EXPECT_NEAR(progress.Current(), 1.04f, 1e-5f); // the stage costs add up to 1.04
    EXPECT_EQ(t->tileTypes.Count(), 3u);
    EXPECT_EQ(t->surfaceKinds[0], 1u);
    EXPECT_TRUE(t->hasShading);
    EXPECT_EQ(t->shading[3], 4.5f);
    EXPECT_EQ(t->shadowColor, 0x1234);
    // Rows of tile ids have the sample stride, dims.x + 1 = 65, so this is row 3, column 5 at
    // index 200.
    EXPECT_EQ(t->tileIds[(t->dims.x + 1) * 3 + 5], 8 % 3);
    // After an import the closing column and corner repeat the samples beside them, unlike the
    // zeros of a created terrain. The last tile strip is therefore flat and off the plane.
    EXPECT_EQ(t->Height(64, 5), t->Height(63, 5));
    EXPECT_EQ(t->Height(64, 32), t->Height(63, 31));
    EXPECT_EQ(t->shadows[1].offset, 2u);
    EXPECT_EQ(t->cellMasks[128], 1);

    // The highest ground under a disc on a plane is the plane's value at the disc's rim point
    // against the slope.
    CRandom random;
    // A fixed seed gives the same discs on every run, so a failure can be repeated.
    random.SetSeed(3);
    const float slope = std::sqrt(0.1f * 0.1f + 0.05f * 0.05f);
    for (int i = 0; i < 200; ++i) {
        // With random values from 0 to 1 the discs stay below x = 5901 and above y = 99. That
        // keeps them off the strips past x = 6048 and below y = 96, where the repeated samples
        // break the plane.
        const float x = 300 + random.GetFloat() * 5400, y = 300 + random.GetFloat() * 2400;
        const float r = 1 + random.GetFloat() * 200;
        float altitude, normal[3];
        ASSERT_TRUE(TerrainQueryAltitude(t, {x, y, r}, &altitude, normal));
        EXPECT_NEAR(altitude, plane(x, y) - r * slope, 0.05f) << x << "," << y << " r " << r;
        // A plane z = ax + by + c has a normal along (-a, -b, 1), so this ratio is -a whichever
        // way the normal points.
        EXPECT_NEAR(normal[0] / normal[2], -0.1f, 0.01f);
    }
    // A circle off the terrain misses.
    float altitude = 5;
    EXPECT_FALSE(TerrainQueryAltitude(t, {-500, 100, 10}, &altitude, nullptr));
    EXPECT_EQ(altitude, 0.0f);
    TerrainDestroy(t);
}

TEST(TerrainTest, AltitudesOfHillsFollowTheSamples) {
    const TerrainRect rect{0, 0, 3072, 3072};
    const std::string chunk = BloatedTerrain(32, 32, [](uint32_t x, uint32_t y) {
        return -200.0f * std::sin(float(x) * 0.4f) * std::cos(float(y) * 0.3f);
    });
    CMsProgress progress;
    MapTerrain* t = TerrainImport(rect, 0, uint32_t(chunk.size()), chunk.data(), u"", &progress);
    ASSERT_TRUE(t);
    for (uint32_t y = 1; y < 31; ++y)
        for (uint32_t x = 1; x < 31; ++x) {
            // A tiny disc at a sample: the sample's own height, within the disc's slope.
            float altitude;
            ASSERT_TRUE(
                TerrainQueryAltitude(t, {96.0f * x, 3072.0f - 96.0f * y, 0}, &altitude, nullptr));
            EXPECT_LE(altitude, t->Height(x, y) + 1e-3f);
            EXPECT_GE(altitude, t->Height(x, y) - 10.0f);
            // A disc over a whole tile reaches at least the tile's highest corner.
            float wide;
            // The centre is the middle of the tile, and its corners lie 48 * sqrt(2) = 67.9 away,
            // so a radius of 80 covers all four.
            TerrainQueryAltitude(t, {96.0f * x + 48, 3072.0f - 96.0f * y - 48, 80}, &wide, nullptr);
            const float corners =
                std::fmin(std::fmin(t->Height(x, y), t->Height(x + 1, y)),
                          std::fmin(t->Height(x, y + 1), t->Height(x + 1, y + 1)));
            EXPECT_LE(wide, corners + 1e-3f);
        }
    TerrainDestroy(t);
}

TEST(TerrainTest, MalformedChunksAreRefused) {
    const TerrainRect rect{0, 0, 3072, 3072};
    const std::string chunk = BloatedTerrain(32, 32, [](uint32_t, uint32_t) { return 1.0f; });
    CMsProgress progress;
    // Tries each proper prefix, the empty one included; the length passed is the cut, though the
    // buffer behind it is whole.
    for (size_t cut = 0; cut < chunk.size(); ++cut) {
        CMsProgress p;
        LogCapture log;
        EXPECT_FALSE(TerrainImport(rect, 0, uint32_t(cut), chunk.data(), u"", &p)) << cut;
    }
    struct Case {
        const char* what;
        size_t offset;
        // The byte strings need their explicit length of 4, since they hold zeros and a plain
        // literal would end at the first one.
        std::string bytes;
    };
    // Header fields start after the 8-byte head and the 5-byte record head.
    const Case cases[] = {
        {"dims not a multiple of 32", 13, std::string("\x21\0\0\0", 4)},
        {"huge dims", 13, std::string("\0\0\0\x40", 4)},
        {"elevation above a right angle", 25, std::string("\x00\x10\xC9\x3F", 4)},
        {"version", 4, std::string("\x10\0\0\0", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = chunk;
        // Replaces bytes in place, so the chunk keeps its size and only the named field can cause
        // the refusal.
        bad.replace(c.offset, c.bytes.size(), c.bytes);
        LogCapture log;
        EXPECT_FALSE(TerrainImport(rect, 0, uint32_t(bad.size()), bad.data(), u"", &progress));
        EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"Terrain: Failed to import data."}));
    }
    // A shadow record whose byte count lies about its data.
    std::string lying = chunk;
    const size_t shadows = lying.find(std::string("\x07", 1) + std::string("\x86\0\0\0", 4));
    // Without this stop a failed search would go unnoticed: npos + 5 wraps round to 4, the version
    // field, and the import would be refused for the wrong reason.
    ASSERT_NE(shadows, std::string::npos);
    // The match is the 5-byte record head, so + 5 lands on the first four bytes of the record's
    // body.
    lying.replace(shadows + 5, 4, std::string("\xFF\xFF\0\0", 4));
    LogCapture log;
    EXPECT_FALSE(TerrainImport(rect, 0, uint32_t(lying.size()), lying.data(), u"", &progress));
}

TEST(TerrainTest, MapsOpenWithTheirTerrain) {
    auto chunks = MinimalClientChunks();
    const uint32_t id[4] = {};
    // A 3072 x 3072 map rectangle gives 32 x 32 tiles, the size of the terrain chunk added next.
    chunks[1].data = Params(0, 0, 3072, 3072, 0x03000000, id);
    chunks.push_back(
        {Tag(2, 0, 2), BloatedTerrain(32, 32, [](uint32_t x, uint32_t) { return -float(x); })});
    const Bytes image = rifftest::Image(3, chunks);
    CMsProgress progress;
    MapData* map =
        MapDataLoad(MAP_TYPE_CLIENT, u"t", uint32_t(image.size()), image.data(), &progress);
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->terrain);
    EXPECT_EQ(map->terrain->Height(7, 0), -7.0f);
    MapDataDestroy(map);
}

TEST(TerrainLightTest, IntensityKnownAnswers) {
    struct Case {
        float elevation;
        uint8_t flat;
    };
    // The expected bytes are not linear in the sine of the elevation: at 0.7853982 the sine is
    // 0.707, which would give 180, not 253.
    const Case cases[] = {{0.6981317f, 251}, {0, 0}, {1.5707964f, 255}, {0.7853982f, 253}};
    std::vector<float> heights(8 * 8, -100.0f);
    std::vector<uint8_t> out(64);
    for (const Case& c : cases) {
        const float light[3] = {std::cos(c.elevation), 0, std::sin(c.elevation)};
        TerrainComputeIntensity({8, 8}, light, heights.data(), out.data());
        // Index 27 is row 3, column 3 of the 8 x 8 grid, well inside the border.
        EXPECT_EQ(out[27], c.flat) << c.elevation;
    }
    // One sample raised: the slope facing the light (+x) brightens, the other darkens.
    heights[3 * 8 + 4] = -100.0f + 10.0f;
    const float light[3] = {std::cos(0.6981317f), 0, std::sin(0.6981317f)};
    TerrainComputeIntensity({8, 8}, light, heights.data(), out.data());
    // The flat value for this light is 251, so column 3 loses 2 and column 5 gains 1.
    EXPECT_EQ(out[3 * 8 + 3], 249);
    EXPECT_EQ(out[3 * 8 + 5], 252);
}

TEST(TerrainBloatTest, StoredChunksExpandAndImport) {
    const TerrainRect rect{0, 0, 6144, 3072};
    // Chunk 0 yields -50 to 13 and chunk 1 yields 50 to 113 over their 64 blocks. No value occurs
    // twice, so a misplaced block shows up.
    auto dc = [](uint32_t chunk, uint32_t block) { return int(chunk * 100 + block) - 50; };
    const std::string stored = StrippedTerrain(2, 1, 127, dc);
    CArray<uint8_t> out;
    CMsProgress progress;
    ASSERT_TRUE(TerrainBloat(rect, uint32_t(stored.size()), stored.data(), &progress, &out));
    MapTerrain* t = TerrainImport(rect, 0, out.Count(), out.Ptr(), u"", &progress);
    ASSERT_TRUE(t);
    // Every sample carries its block's value.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(t->Height(x, y), float(dc(x / 32, (y / 4) * 8 + (x % 32) / 4)))
                << x << "," << y;
    EXPECT_FLOAT_EQ(t->elevation, 0.7853982f);
    EXPECT_FLOAT_EQ(t->ambient, 140.0f / 255.0f);
    EXPECT_EQ(t->viewDistance, 2 * 3072.0f);
    EXPECT_EQ(t->tileTypes.Count(), 2u);
    EXPECT_EQ(t->tileTypes[1], 2);
    EXPECT_EQ(t->tileIds[1], 1);
    EXPECT_EQ(t->shadows[1].bytes, 2u);
    TerrainDestroy(t);

    // Without a shadow table every chunk gets an empty one.
    const std::string noShadows = StrippedTerrain(2, 1, 127, dc, false);
    CArray<uint8_t> out2;
    // Both the expansion and the import below also run without a progress object.
    ASSERT_TRUE(TerrainBloat(rect, uint32_t(noShadows.size()), noShadows.data(), nullptr, &out2));
    t = TerrainImport(rect, 0, out2.Count(), out2.Ptr(), u"", nullptr);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->shadows[0].bytes, 0u);
    TerrainDestroy(t);

    // Refused: every cut, dims that disagree with the map, a list width of 0.
    for (size_t cut = 0; cut < stored.size(); cut += 7) {
        CArray<uint8_t> part;
        EXPECT_FALSE(TerrainBloat(rect, uint32_t(cut), stored.data(), nullptr, &part)) << cut;
    }
    CArray<uint8_t> part;
    // The stored chunk is 2 x 1 chunks, while this rectangle has room for one.
    EXPECT_FALSE(
        TerrainBloat({0, 0, 3072, 3072}, uint32_t(stored.size()), stored.data(), nullptr, &part));
    const std::string zeroWidth = StrippedTerrain(2, 1, 127, dc, true, 0);
    EXPECT_FALSE(TerrainBloat(rect, uint32_t(zeroWidth.size()), zeroWidth.data(), nullptr, &part));
}

TEST(TerrainBasicTest, SamplesAndVertexRects) {
    MapTerrain* t = TerrainCreate({0, 0, 3072, 3072}, 0);
    ASSERT_TRUE(t);
    int32_t s[2];
    // Positions snap to the nearest sample: -40 is within half a tile (48) of column 0, and 100
    // below the top is 1.04 rows, so row 1.
    ASSERT_TRUE(TerrainWorldToSample(t, -40, 3072 - 100, s));
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 1);
    EXPECT_FALSE(TerrainWorldToSample(t, -50, 100, s));
    // 3120 / 96 is 32.5, which rounds past the last sample, 32.
    EXPECT_FALSE(TerrainWorldToSample(t, 3072 + 48, 100, s));
    // A zero-size rectangle between samples snaps to one sample.
    TerrainVertexRectOut r;
    int32_t size[2], origin[2];
    ASSERT_TRUE(TerrainVertexRect(t, {500, 2000, 500, 2000}, 1, &r, origin, size));
    EXPECT_EQ(size[0], 1);
    EXPECT_EQ(size[1], 1);
    EXPECT_EQ(r.x1 - r.x0, 1);
    EXPECT_EQ(r.x0, 5);       // 500 / 96 = 5.2
    EXPECT_EQ(origin[1], 11); // (3072 - 2016) / 96
    // Alignment 4: (5, 5, 9, 9) grows to (4, 4, 12, 12).
    ASSERT_TRUE(TerrainVertexRect(t, {480, 3072 - 768, 768, 3072 - 480}, 4, &r, nullptr, nullptr));
    EXPECT_EQ(r.x0, 4);
    EXPECT_EQ(r.y0, 4);
    EXPECT_EQ(r.x1, 12);
    EXPECT_EQ(r.y1, 12);
    float element[2];
    TerrainElementSize(element, 1);
    EXPECT_EQ(element[0], 96.0f);
    TerrainDestroy(t);
}
