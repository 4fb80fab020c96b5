#include "map/shore/shore.h"

#include "map/map_test_util.h"
#include "map/mapdata.h"
#include "map/mapgr_test_util.h"
#include "tests/map/shore_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using maptest::ShoreChainW;

const float kShoreMapRect[4] = {0, 0, 30720, 30720}; // 10 x 10 cells
const char16_t kShoreDeps[] = u"waves.dds\0foam.dds\0";

MapShore* LoadShore(const std::vector<ShoreChainW>& chains) {
    const std::string bytes = maptest::ShoreChunk(chains);
    return ShoreLoad(kShoreMapRect, uint32_t(bytes.size()), bytes.data(), kShoreDeps);
}

std::vector<ShoreVertex> ShoreGeosetVertices(const mapgrtest::Object& geoset) {
    std::vector<ShoreVertex> v(geoset.vertices.size() / sizeof(ShoreVertex));
    std::memcpy(v.data(), geoset.vertices.data(), geoset.vertices.size());
    return v;
}

TEST(ShoreLoadTest, ReadsChainsWithBoundsAndTextureNames) {
    ShoreChainW a;
    a.loop = true;
    a.height = 20, a.alpha = 0.5f, a.frequency = 0.25f;
    a.points = {{100, 900}, {-50, 300}, {400, 200}};
    a.texture = 1;
    ShoreChainW b;
    b.points = {{7, 8}};
    MapShore* shore = LoadShore({a, b});
    ASSERT_NE(shore, nullptr);
    ASSERT_EQ(shore->chains.size(), 2u);
    const ShoreChain& c = shore->chains[0];
    EXPECT_TRUE(c.loop);
    EXPECT_EQ(c.height, 20);
    EXPECT_EQ(c.alpha, 0.5f);
    EXPECT_EQ(c.frequency, 0.25f);
    EXPECT_EQ(c.m_texture, u"foam.dds");
    EXPECT_EQ(c.bounds.x0, -50);
    EXPECT_EQ(c.bounds.y0, 200);
    EXPECT_EQ(c.bounds.x1, 400);
    EXPECT_EQ(c.bounds.y1, 900);
    EXPECT_EQ(shore->chains[1].m_texture, u"waves.dds");
    EXPECT_EQ(shore->mapCells.x, 10);
    ShoreDestroy(shore);
}

TEST(ShoreLoadTest, RefusesMalformedPayloads) {
    ShoreChainW good;
    good.points = {{0, 0}, {10, 0}};
    const std::string ok = maptest::ShoreChunk({good});
    struct Case {
        const char* what;
        std::string bytes;
    };
    ShoreChainW alphaHigh = good, alphaNan = good, badName = good, noPoints = good;
    ShoreChainW freqInf = good, heightNan = good, pointInf = good;
    freqInf.frequency = INFINITY;
    heightNan.height = std::nanf("");
    pointInf.points[1].first = -INFINITY;
    alphaHigh.alpha = 1.5f;
    alphaNan.alpha = std::nanf("");
    badName.texture = 2;
    noPoints.points.clear();
    std::string hugeCount = ok;
    hugeCount[8] = '\xFF', hugeCount[9] = '\xFF', hugeCount[10] = '\xFF', hugeCount[11] = '\x7F';
    std::string hugePoints = ok;
    // The point count of the first chain: after the header (12) and four words.
    hugePoints[12 + 16 + 3] = '\x40';
    const Case cases[] = {
        {"signature", "XXXX" + ok.substr(4)},
        {"version", maptest::ShoreChunk({good}, 2)},
        {"alpha above one", maptest::ShoreChunk({alphaHigh})},
        {"alpha not a number", maptest::ShoreChunk({alphaNan})},
        {"texture index", maptest::ShoreChunk({badName})},
        {"chain without points", maptest::ShoreChunk({noPoints})},
        {"frequency not finite", maptest::ShoreChunk({freqInf})},
        {"height not a number", maptest::ShoreChunk({heightNan})},
        {"point not finite", maptest::ShoreChunk({pointInf})},
        {"chain count", hugeCount},
        {"point count", hugePoints},
        {"cut in a chain", ok.substr(0, ok.size() - 9)},
        {"no end record", maptest::ShoreChunk({good}, 3, false)},
    };
    for (const Case& c : cases) {
        mapgrtest::Recorder gr;
        EXPECT_EQ(ShoreLoad(kShoreMapRect, uint32_t(c.bytes.size()), c.bytes.data(), kShoreDeps),
                  nullptr)
            << c.what;
        EXPECT_EQ(gr.OpenAll(), 0u) << c.what;
    }
    MapShore* shore = ShoreLoad(kShoreMapRect, uint32_t(ok.size()), ok.data(), kShoreDeps);
    ASSERT_NE(shore, nullptr);
    ShoreDestroy(shore);
    // Without dependency names no chain can name its texture.
    EXPECT_EQ(ShoreLoad(kShoreMapRect, uint32_t(ok.size()), ok.data(), nullptr), nullptr);
    // An empty payload is an empty shore.
    shore = ShoreLoad(kShoreMapRect, 0, nullptr, nullptr);
    ASSERT_NE(shore, nullptr);
    EXPECT_TRUE(shore->chains.empty());
    ShoreDestroy(shore);
}

TEST(ShoreStripTest, NormalsSumTheSegmentsAround) {
    // An open line along x: every normal points to +y, even at the ends.
    const Coord2f line[] = {{100, 100}, {200, 100}, {300, 100}};
    for (uint32_t i = 0; i < 3; ++i) {
        const Coord2f n = ShoreChainNormal(3, line, false, i);
        EXPECT_FLOAT_EQ(n.x, 0) << i;
        EXPECT_FLOAT_EQ(n.y, 1) << i;
    }
    // A closed square of four points reaches one segment on either side: the corner normal is
    // the diagonal, to the left of the walk (inwards for this counter-clockwise one).
    const Coord2f square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Coord2f n = ShoreChainNormal(4, square, true, 0);
    EXPECT_NEAR(n.x, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(n.y, std::sqrt(0.5f), 1e-6);
    // Eight points or more reach two segments on either side.
    // At point 0: (10, 0) + (10, 0) + (0, 10) + (-5, 10) = (15, 20).
    const Coord2f octagon[] = {{0, 0},   {10, 0},  {20, 5}, {20, 10},
                               {20, 20}, {10, 20}, {0, 20}, {0, 10}};
    const Coord2f m = ShoreChainNormal(8, octagon, true, 0);
    EXPECT_NEAR(m.x, 0.6f, 1e-6);
    EXPECT_NEAR(m.y, 0.8f, 1e-6);
    // A back-and-forth chain cancels: the normal stays zero.
    const Coord2f fold[] = {{0, 0}, {10, 0}, {0, 0}};
    const Coord2f z = ShoreChainNormal(3, fold, false, 1);
    EXPECT_EQ(z.x, 0);
    EXPECT_EQ(z.y, 0);
}

TEST(ShoreStripTest, OpenChainStripHasKnownVertices) {
    const Coord2f line[] = {{100, 100}, {200, 100}, {300, 100}};
    ShoreStrip s;
    // Texture width 112: one repeat spans 96 units; height 11 puts the edge at 10, the outer
    // edge at 5.
    ASSERT_TRUE(ShoreBuildStripGeometry({0, 0, 3072, 3072}, 3, line, 11, false, 112, 0.5f, &s));
    const uint32_t edge = 0x80FFFFFF; // alpha round(0.5 x 255) = 128
    const ShoreVertex want[] = {
        {100, 196, 5, 0x00FFFFFF, 0, 1},
        {100, 100, 10, 0x00FFFFFF, 0, 0}, // the open end is transparent
        {200, 196, 5, 0x00FFFFFF, 100 / 96.0f, 1},
        {200, 100, 10, edge, 100 / 96.0f, 0},
        {300, 196, 5, 0x00FFFFFF, 100 / 96.0f + 100 / 96.0f, 1},
        {300, 100, 10, 0x00FFFFFF, 100 / 96.0f + 100 / 96.0f, 0},
    };
    ASSERT_EQ(s.vertices.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(s.vertices[i].x, want[i].x) << i;
        EXPECT_EQ(s.vertices[i].y, want[i].y) << i;
        EXPECT_EQ(s.vertices[i].z, want[i].z) << i;
        EXPECT_EQ(s.vertices[i].color, want[i].color) << i;
        EXPECT_FLOAT_EQ(s.vertices[i].u, want[i].u) << i;
        EXPECT_EQ(s.vertices[i].v, want[i].v) << i;
    }
    EXPECT_EQ(s.indices, (std::vector<uint16_t>{0, 3, 1, 0, 2, 3, 2, 5, 3, 2, 4, 5}));
}

TEST(ShoreStripTest, DownFacingSegmentsExchangeTheirFirstVertices) {
    // A line walked the other way keeps its triangles facing up: nothing is exchanged.
    const Coord2f back[] = {{300, 100}, {200, 100}, {100, 100}};
    ShoreStrip s;
    ASSERT_TRUE(ShoreBuildStripGeometry({0, 0, 3072, 3072}, 3, back, 11, false, 112, 1, &s));
    ASSERT_EQ(s.vertices.size(), 6u);
    EXPECT_EQ(s.vertices[0].x, 300);
    EXPECT_EQ(s.vertices[0].y, 4);
    EXPECT_EQ(s.vertices[2].x, 200);
    // A chain that folds back along itself: all normals point to +y, so the second segment's
    // second triangle (outer 1, outer 2, edge 2) faces down and outer 1 and outer 2 trade
    // their whole vertex data.
    const Coord2f fold[] = {{1000, 1000}, {1200, 1000}, {1100, 1000}};
    ASSERT_TRUE(ShoreBuildStripGeometry({0, 0, 3072, 3072}, 3, fold, 11, false, 112, 1, &s));
    ASSERT_EQ(s.vertices.size(), 6u);
    EXPECT_EQ(s.vertices[0].x, 1000); // the first segment faces up and stays
    EXPECT_EQ(s.vertices[2].x, 1100);
    EXPECT_EQ(s.vertices[2].y, 1096);
    EXPECT_FLOAT_EQ(s.vertices[2].u, 300 / 96.0f);
    EXPECT_EQ(s.vertices[4].x, 1200);
    EXPECT_FLOAT_EQ(s.vertices[4].u, 200 / 96.0f);
    EXPECT_EQ(s.vertices[4].color, 0x00FFFFFFu);
}

TEST(ShoreStripTest, StripsStayInTheirCell) {
    // Points 0 and 1 in the first cell, 2 and 3 in the next one along x.
    const Coord2f line[] = {{2900, 50}, {3000, 50}, {3100, 50}, {3200, 50}};
    ShoreStrip a, b, none;
    ASSERT_TRUE(ShoreBuildStripGeometry({0, 0, 3072, 3072}, 4, line, 1, false, 112, 1, &a));
    ASSERT_TRUE(ShoreBuildStripGeometry({3072, 0, 6144, 3072}, 4, line, 1, false, 112, 1, &b));
    EXPECT_FALSE(ShoreBuildStripGeometry({0, 3072, 3072, 6144}, 4, line, 1, false, 112, 1, &none));
    // The first cell's strip runs from point 0 and closes at point 2, outside the cell.
    ASSERT_EQ(a.vertices.size(), 6u);
    EXPECT_EQ(a.vertices[5].x, 3100);
    EXPECT_EQ(a.vertices[5].color, 0xFFFFFFFFu);
    // The second starts at point 2 with u carried on from nothing: u restarts per strip.
    ASSERT_EQ(b.vertices.size(), 4u);
    EXPECT_EQ(b.vertices[0].x, 3100);
    EXPECT_EQ(b.vertices[0].u, 0);
    EXPECT_EQ(b.vertices[3].color, 0x00FFFFFFu); // the open chain's last point
    // A chain of one point has no segment.
    EXPECT_FALSE(ShoreBuildStripGeometry({0, 0, 3072, 3072}, 1, line, 1, false, 112, 1, &none));
}

TEST(ShoreStripTest, ClosedChainIsOpaqueAllRound) {
    const Coord2f square[] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
    ShoreStrip s;
    ASSERT_TRUE(ShoreBuildStripGeometry({0, 0, 3072, 3072}, 4, square, 1, true, 112, 1, &s));
    // Four segments and the closing pair back at point 0.
    ASSERT_EQ(s.vertices.size(), 10u);
    EXPECT_EQ(s.indices.size(), 24u);
    for (size_t i = 1; i < s.vertices.size(); i += 2)
        EXPECT_EQ(s.vertices[i].color, 0xFFFFFFFFu) << i;
    EXPECT_EQ(s.vertices[9].x, 100);
    EXPECT_EQ(s.vertices[9].y, 100);
    EXPECT_FLOAT_EQ(s.vertices[9].u, 400 / 96.0f);
}

TEST(ShoreWindowTest, FirstUpdateBuildsTheWindowAndMovesShiftIt) {
    mapgrtest::Recorder gr;
    // One chain in every cell of row 0, each two points.
    std::vector<ShoreChainW> chains;
    for (int x = 0; x < 10; ++x) {
        ShoreChainW c;
        c.points = {{x * 3072.0f + 100, 100}, {x * 3072.0f + 200, 100}};
        chains.push_back(c);
    }
    MapShore* shore = LoadShore(chains);
    ASSERT_NE(shore, nullptr);
    // At the map's corner: cells [0, 5) in both axes.
    ShoreUpdate(shore, 0, 0, Coord3f{0, 0, 0});
    EXPECT_EQ(shore->window.x0, 0);
    EXPECT_EQ(shore->window.x1, 5);
    EXPECT_EQ(shore->window.y1, 5);
    EXPECT_EQ(gr.Open("model"), 10u); // models A and B of five cells
    std::vector<uintptr_t> before;
    for (int x = 0; x < 5; ++x)
        before.push_back(shore->m_grid[size_t(x)].modelA);
    // Within the same cell nothing is rebuilt.
    const size_t objects = gr.objects.size();
    ShoreUpdate(shore, 0, 0, Coord3f{3000, 3000, 0});
    EXPECT_EQ(gr.objects.size(), objects);
    // One cell along x: the window becomes [0, 6); cell 5 is built, the rest kept.
    ShoreUpdate(shore, 0, 0, Coord3f{3072, 100, 0});
    EXPECT_EQ(shore->window.x1, 6);
    EXPECT_EQ(gr.Open("model"), 12u);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(shore->m_grid[size_t(x)].modelA, before[size_t(x)]) << x;
    // Six cells on: [1, 10) x [0, 5): cell 0 is freed, the others shift one slot down.
    ShoreUpdate(shore, 0, 0, Coord3f{6 * 3072 + 10, 100, 0});
    EXPECT_EQ(shore->window.x0, 1);
    EXPECT_EQ(shore->window.x1, 10);
    EXPECT_EQ(shore->gridOrigin.x, 1);
    EXPECT_FALSE(gr.objects[before[0]].open);
    EXPECT_EQ(shore->m_grid[0].modelA, before[1]);
    EXPECT_EQ(gr.Open("model"), 18u);
    // Far outside the map the camera is clamped to the edge; further out changes nothing.
    ShoreUpdate(shore, 0, 0, Coord3f{1e9f, -1e9f, 0});
    EXPECT_EQ(shore->camera.x, 30720);
    EXPECT_EQ(shore->camera.y, 0);
    const size_t after = gr.objects.size();
    ShoreUpdate(shore, 0, 0, Coord3f{2e9f, -2e9f, 0});
    EXPECT_EQ(gr.objects.size(), after);
    ShoreDestroy(shore);
    EXPECT_EQ(gr.OpenAll(), 0u);
    EXPECT_EQ(gr.Count("badclose"), 0u);
}

TEST(ShoreWindowTest, CellsGatherOnlyTheChainsThatOverlapThem) {
    mapgrtest::Recorder gr;
    ShoreChainW across, inside;
    across.points = {{3000, 100}, {3100, 100}, {3200, 100}};
    inside.points = {{500, 500}, {600, 500}};
    inside.frequency = 2;
    MapShore* shore = LoadShore({across, inside});
    ASSERT_NE(shore, nullptr);
    ShoreUpdate(shore, 0, 0, Coord3f{0, 0, 0});
    const ShoreCell& c0 = shore->m_grid[0];
    const ShoreCell& c1 = shore->m_grid[1];
    ASSERT_NE(c0.modelA, 0u);
    ASSERT_NE(c1.modelA, 0u);
    EXPECT_EQ(gr.objects[c0.modelA].parts.size(), 2u);
    EXPECT_EQ(c0.periods, (std::vector<float>{0, 0.5f}));
    EXPECT_EQ(gr.objects[c1.modelA].parts.size(), 1u);
    EXPECT_EQ(gr.objects[c1.modelB].parts, gr.objects[c1.modelA].parts);
    EXPECT_EQ(shore->m_grid[2].modelA, 0u); // no chain, no model
    // The cell's geosets and materials belong to its models once they are made.
    EXPECT_EQ(gr.Open("geoset"), 0u);
    EXPECT_EQ(gr.Open("material"), 0u);
    EXPECT_EQ(gr.Open("texture"), 0u);
    ShoreDestroy(shore);
    EXPECT_EQ(gr.OpenAll(), 0u);
}

TEST(ShoreCellTest, MaterialsTryTheTwoStageFormOnce) {
    for (bool valid : {true, false}) {
        mapgrtest::Recorder gr;
        gr.validMaterials = valid;
        ShoreChainW a, b;
        a.points = {{100, 100}, {200, 100}};
        b.points = {{3172, 100}, {3272, 100}};
        b.texture = 1;
        MapShore* shore = LoadShore({a, b});
        ASSERT_NE(shore, nullptr);
        ShoreUpdate(shore, 0, 0, Coord3f{0, 0, 0});
        std::vector<const mapgrtest::Object*> stages, layers;
        for (const auto& [h, o] : gr.objects)
            if (o.kind == "material")
                (o.layers.count ? layers : stages).push_back(&o);
        if (valid) {
            EXPECT_EQ(shore->materialFlags, uint32_t(SHORE_MATERIAL_PASSES_VALID));
            ASSERT_EQ(stages.size(), 2u);
            EXPECT_TRUE(layers.empty());
            const MapGrStages& s = stages[0]->stages;
            EXPECT_EQ(s.bufferOp, 7u);
            EXPECT_EQ(s.count, 2u);
            EXPECT_EQ(s.args[0], 3075u);
            EXPECT_EQ(s.args[1], 12u);
            EXPECT_EQ(s.flags[0], 10496u);
            EXPECT_EQ(s.textures[1], 0u);
            EXPECT_EQ(s.materialFlags, 0x40u);
            EXPECT_EQ(s.sortOrder, 6u);
        } else {
            // Refused once: that one is closed and every chain draws with one layer.
            EXPECT_EQ(shore->materialFlags, 0u);
            EXPECT_EQ(stages.size(), 1u);
            ASSERT_EQ(layers.size(), 2u);
            EXPECT_EQ(layers[0]->layers.texOps[0], 7u);
            EXPECT_EQ(layers[0]->layers.modes[0], 0x2962u);
            EXPECT_EQ(layers[0]->layers.sortOrder, 6u);
            EXPECT_EQ(gr.objects[layers[1]->parts[0]].name, u"foam.dds");
        }
        ShoreDestroy(shore);
        EXPECT_EQ(gr.OpenAll(), 0u);
    }
}

TEST(ShoreCellTest, UnreadableTextureDimensionsGiveTheDefaultRepeat) {
    mapgrtest::Recorder gr;
    gr.textureWidth = 0;
    ShoreChainW a;
    a.points = {{100, 100}, {200, 100}};
    MapShore* shore = LoadShore({a});
    ASSERT_NE(shore, nullptr);
    ShoreUpdate(shore, 0, 0, Coord3f{0, 0, 0});
    EXPECT_EQ(shore->chains[0].textureWidth, 128u);
    EXPECT_EQ(shore->chains[0].textureHeight, 128u);
    const mapgrtest::Object& model = gr.objects[shore->m_grid[0].modelA];
    const std::vector<ShoreVertex> v = ShoreGeosetVertices(gr.objects[model.parts[0]]);
    ASSERT_EQ(v.size(), 4u);
    // L = 128 x 96 / 112: the outer edge lies that far out and u advances by 100 / L.
    const float length = 128.0f * 96.0f / 112.0f;
    EXPECT_FLOAT_EQ(v[0].y, 100 + length);
    EXPECT_FLOAT_EQ(v[2].u, 100 / length);
    ShoreDestroy(shore);
}

TEST(ShoreAnimateTest, WaveStateAtKnownPhases) {
    struct Case {
        float phase, alpha, slide;
    };
    const Case cases[] = {
        {0, 0.5f, 0},
        {0.25f, 0.5015625f, 0.70710678f},
        {0.5f, 0.9f, 1},
        {0.75f, 0.63639610f, 0.92387953f},
    };
    for (const Case& c : cases) {
        float alpha, slide;
        ShoreWaveState(c.phase, &alpha, &slide);
        EXPECT_NEAR(alpha, c.alpha, 1e-6) << c.phase;
        EXPECT_NEAR(slide, c.slide, 1e-6) << c.phase;
    }
}

TEST(ShoreAnimateTest, ModelsPlayHalfAPeriodApart) {
    mapgrtest::Recorder gr;
    ShoreChainW still, moving;
    still.points = {{100, 100}, {200, 100}};
    moving.points = {{100, 300}, {200, 300}};
    moving.frequency = 1;
    MapShore* shore = LoadShore({still, moving});
    ASSERT_NE(shore, nullptr);
    const uint8_t diffuse[3] = {255, 0, 255}, ambient[3] = {0, 0, 0};
    ShoreSetLight(shore, Coord3f{0, 0, 1}, diffuse, 1, ambient, 0);
    ShoreUpdate(shore, 0.25f, -40, Coord3f{0, 0, 0});
    const ShoreCell& cell = shore->m_grid[0];
    struct Want {
        uintptr_t model;
        uint32_t geoset;
        float du, dv;
        uint32_t alpha;
    };
    const Want wants[] = {
        // Frequency 0: a fixed wave at phase 0.5 on both models.
        {cell.modelA, 0, 0, 0.0625f, 229},
        {cell.modelB, 0, -0.65f, 0.0625f, 229},
        // Period 1 at 0.25 s: phase 0.25 on A, 0.75 on B.
        {cell.modelA, 1, 0, 0.70710678f * 1.0625f - 1, 127},
        {cell.modelB, 1, -0.65f, 0.92387953f * 1.0625f - 1, 162},
    };
    for (const Want& w : wants) {
        const mapgrtest::Call* t = gr.Last("texture", w.model, w.geoset);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->values[0], 1);
        EXPECT_NEAR(t->values[2], w.du, 1e-6);
        EXPECT_NEAR(t->values[3], w.dv, 1e-5);
        const mapgrtest::Call* c = gr.Last("subcolor", w.model, w.geoset);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->color, w.alpha << 24 | 0xFF00FF) << w.geoset;
    }
    // A negative water altitude lowers the strips; a positive one leaves them.
    EXPECT_EQ(gr.Last("world", cell.modelA, 0)->values[3], -40);
    ShoreUpdate(shore, 0, 25, Coord3f{0, 0, 0});
    EXPECT_EQ(gr.Last("world", cell.modelB, 0)->values[3], 0);
    ShoreDestroy(shore);
}

TEST(ShoreLightTest, ColourFollowsTheSunAndClampsBothWays) {
    MapShore* shore = ShoreCreate(kShoreMapRect);
    const uint8_t diffuse[3] = {255, 101, 0}, ambient[3] = {51, 51, 255};
    // d = 0.5: blue (0.5 + 0.2) x 255 = 178.5, green 50.5 + 51, red 0 + 255.
    ShoreSetLight(shore, Coord3f{0, 0, 0.5f}, diffuse, 1, ambient, 1);
    EXPECT_EQ(shore->color[0], 178);
    EXPECT_EQ(shore->color[1], 101);
    EXPECT_EQ(shore->color[2], 255);
    // A sun under the ground darkens to black, not below it.
    ShoreSetLight(shore, Coord3f{0, 0, -1}, diffuse, 2, ambient, 0);
    EXPECT_EQ(shore->color[0], 0);
    ShoreDestroy(shore);
}

TEST(ShoreRenderTest, VisibilityRowsPickTheCells) {
    mapgrtest::Recorder gr;
    ShoreChainW a, b;
    a.points = {{100, 100}, {200, 100}};     // cell (0, 0): the map's bottom row
    b.points = {{3172, 3172}, {3272, 3172}}; // cell (1, 1)
    MapShore* shore = LoadShore({a, b});
    ASSERT_NE(shore, nullptr);
    ShoreUpdate(shore, 0, 0, Coord3f{10, 10, 0});
    CArray<uintptr_t> all(8);
    ShoreGetRenderModels(shore, nullptr, &all);
    ASSERT_EQ(all.Count(), 4u);
    // The camera's chunk is column 0, row 9 counted from the top: row 12 of the window. Cell
    // (1, 1) is chunk column 1, row 8: window column 13, row 11.
    uint32_t rows[25] = {};
    rows[11] = 1u << 13;
    CArray<uintptr_t> some(8);
    ShoreGetRenderModels(shore, rows, &some);
    ASSERT_EQ(some.Count(), 2u);
    EXPECT_EQ(some[0], shore->m_grid[size_t(SHORE_GRID_DIMS + 1)].modelA);
    EXPECT_EQ(some[1], shore->m_grid[size_t(SHORE_GRID_DIMS + 1)].modelB);
    const uint32_t none[25] = {};
    CArray<uintptr_t> empty(8);
    ShoreGetRenderModels(shore, none, &empty);
    EXPECT_EQ(empty.Count(), 0u);
    ShoreDestroy(shore);
}

} // namespace

namespace {

MapData* LoadShoreMap(const std::vector<rifftest::Chunk>& extra) {
    auto chunks = maptest::MinimalClientChunks();
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    const maptest::Bytes image = rifftest::Image(3, chunks);
    CMsProgress progress;
    return MapDataLoad(MAP_TYPE_CLIENT, u"map.dat", uint32_t(image.size()), image.data(),
                       &progress);
}

} // namespace

TEST(ShoreChunkTest, MapsLoadTheirShoreOrRefuseACorruptOne) {
    MapDataSetAgentChunks(nullptr);
    ShoreChainW a;
    a.points = {{0, 0}, {100, 0}};
    a.texture = 1;
    MapData* map = LoadShoreMap({{maptest::Tag(16, 0, 2), maptest::ShoreChunk({a})},
                                 {maptest::Tag(16, 1, 2), maptest::Deps({u"a.dds", u"b.dds"})}});
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->shore, nullptr);
    ASSERT_EQ(map->shore->chains.size(), 1u);
    EXPECT_EQ(map->shore->chains[0].m_texture, u"b.dds");
    MapDataDestroy(map);
    // Without a Shore chunk the map gets an empty shore.
    map = LoadShoreMap({});
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->shore, nullptr);
    EXPECT_TRUE(map->shore->chains.empty());
    MapDataDestroy(map);
    maptest::LogCapture log;
    a.texture = 2; // past the two names
    EXPECT_EQ(LoadShoreMap({{maptest::Tag(16, 0, 2), maptest::ShoreChunk({a})},
                            {maptest::Tag(16, 1, 2), maptest::Deps({u"a.dds", u"b.dds"})}}),
              nullptr);
    bool named = false;
    for (const std::u16string& line : log.Lines())
        named |= line == u"Map 'map.dat' corrupt chunk 'Shore Bloated Data'";
    EXPECT_TRUE(named);
}

TEST(ShoreAnimateTest, PeriodsThatAreNotNumbersHoldTheStillWave) {
    mapgrtest::Recorder gr;
    ShoreChainW tiny;
    tiny.points = {{100, 100}, {200, 100}};
    tiny.frequency = 1e-40f; // its period overflows
    MapShore* shore = LoadShore({tiny});
    ASSERT_NE(shore, nullptr);
    ShoreUpdate(shore, 3.0e38f, 0, Coord3f{0, 0, 0});
    const ShoreCell& cell = shore->m_grid[0];
    EXPECT_EQ(cell.periods, (std::vector<float>{0}));
    EXPECT_EQ(gr.Last("subcolor", cell.modelA, 0)->color >> 24, 229u);
    ShoreDestroy(shore);
}
