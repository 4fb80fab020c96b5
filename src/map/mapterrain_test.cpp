#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "map/mapquery.h"
#include "map/terrain/terrain.h"
#include "map/terrain/trn_local.h"
#include "map/terrain/trn_test_util.h"
#include "map/zones/zones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

std::vector<std::pair<uint32_t, std::u16string>> s_mapTerrainLog;
void MapTerrainCaptureLog(uint32_t severity, const char16_t* text) {
    s_mapTerrainLog.emplace_back(severity, text);
}

// The current map with a terrain of two chunks across and one down, at (0, 0, 6144, 3072).
class MapTerrainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MapModelInstall(&maptest::NO_MODEL_LAYER);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
        PropContextSet(m_context);
        TerrainInit();
        ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
        map = MapGetCurrent();
        TerrainDestroy(map->terrain);
        map->terrain = t = TerrainCreate(TerrainRect{0, 0, 2 * 3072, 3072}, 0);
        ASSERT_TRUE(t);
        if (map->zones)
            ZonesSetTerrain(map->zones, reinterpret_cast<uintptr_t>(t));
    }
    void TearDown() override {
        MapDestroy();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        MapModelInstall(nullptr);
    }
    // Ground at z = 0 on the west edge rising `rise` units a sample eastwards (z grows
    // downward).
    void Ground(float rise) {
        for (uint32_t y = 0; y <= t->dims.y; ++y)
            for (uint32_t x = 0; x <= t->dims.x; ++x)
                t->heights[y * (t->dims.x + 1) + x] = -rise * float(x);
        TerrainComputeChunkBounds(t);
    }
    // Builds every chunk with its light map.
    void Build() {
        TerrainSetBudget(t, 2);
        const float camera[3] = {3072, 1536, -600};
        TerrainUpdateCamera(t, camera, 1);
        ASSERT_EQ(TerrainQueuedTasks(t), 0u);
    }
    TrnChunk* Chunk(uint32_t x) { return TrnGridGet(&t->runtime->grid, Coord2u{x, 0}); }
    // The drawing's lit test over the fake renderer: the newest light map of the chunk the
    // terrain names reads 255 where the terrain says to read it.
    bool Lit(MapTerrain* terrain, float x, float y) {
        TerrainLightSample sample{Coord2u{1, 1}, 1, 1, 1};
        if (!TerrainGetLightSample(terrain, x, y, &sample)) {
            EXPECT_EQ(sample.chunk.x + sample.chunk.y + sample.level, 0u);
            return false;
        }
        EXPECT_EQ(sample.chunk.x, uint32_t(std::floor(x / 3072)));
        EXPECT_EQ(sample.chunk.y, uint32_t(std::floor((3072 - y) / 3072)));
        const uintptr_t light =
            gr.PlanTexture(terrain, sample.chunk, TERRAIN_PLAN_LIGHT, TERRAIN_IMAGE_LIGHT);
        EXPECT_TRUE(light);
        return light &&
               trntest::FakeRenderer::SampleAlpha(light, sample.u, sample.v, sample.level) == 255;
    }

    trntest::FakeRenderer gr;
    MapData* map = nullptr;
    MapTerrain* t = nullptr;
    PropContext* m_context = nullptr;
    PropContext* m_previous = nullptr;
};

TEST_F(MapTerrainTest, VertexRectCoversTheSampleGrid) {
    TerrainVertexRectOut r{9, 9, 9, 9};
    MapGetTerrainVertexRect(&r);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.y0, 0);
    EXPECT_EQ(r.x1, 65); // 64 x 32 tiles
    EXPECT_EQ(r.y1, 33);
}

// Rays are cut at 40000 units whatever length they are given; a hit shortens the length.
TEST_F(MapTerrainTest, IntersectIsClampedTo40000) {
    Ground(0);
    struct Case {
        float z, length;
        bool hit;
        float out;
    } cases[] = {
        {-30000, 1e9f, true, 30000}, // beyond 40000 asked, hit inside the clamp
        {-45000, 1e9f, false, 1e9f}, // the ground lies past the clamp
        {-30000, 100, false, 100},   // a short ray stops above the ground
        {-500, 1000, true, 500},
    };
    for (const Case& c : cases) {
        float length = c.length;
        EXPECT_EQ(MapQueryTerrainIntersect({1000, 1000, c.z}, {0, 0, 1}, &length), c.hit) << c.z;
        EXPECT_FLOAT_EQ(length, c.out) << c.z << " " << c.length;
    }
    // Rays that are not numbers, or run to infinity, find no ground.
    for (Coord3f origin : {Coord3f{NaN, 1000, -500}, Coord3f{1000, 1000, -INF}})
        for (Coord3f direction : {Coord3f{0, 0, 1}, Coord3f{INF, 0, 1}, Coord3f{0, NaN, 1}}) {
            float length = 1000;
            EXPECT_FALSE(MapQueryTerrainIntersect(origin, direction, &length));
        }
}

// The front gives the terrain's own answers: the drawn line and the disc's normal.
TEST_F(MapTerrainTest, LineAndNormalAreTheTerrains) {
    Ground(10);
    Build();
    const Coord3f a{100, 1500, 0}, b{6000, 1700, 0};
    CArray<Coord3f> front, own;
    EXPECT_TRUE(MapQueryTerrainLine(a, b, &front));
    EXPECT_TRUE(TerrainQueryLine(t, a, b, &own));
    ASSERT_GE(front.Count(), 2u);
    ASSERT_EQ(front.Count(), own.Count());
    for (uint32_t i = 0; i < front.Count(); ++i) {
        EXPECT_EQ(front[i].x, own[i].x) << i;
        EXPECT_EQ(front[i].z, own[i].z) << i;
    }
    // The slope shows: the line's last point lies 10 units higher per 96 eastwards.
    EXPECT_NEAR(front[front.Count() - 1].z, -10.0f * 6000 / 96, 1.0f);
    // Ends that are not numbers or lie at infinity give no line and no crash.
    for (const auto& [p, q] : {std::pair<Coord3f, Coord3f>{{NaN, 1500, 0}, b},
                               std::pair<Coord3f, Coord3f>{a, {INF, 1700, 0}},
                               std::pair<Coord3f, Coord3f>{{-INF, 1500, 0}, {INF, 1500, 0}}}) {
        CArray<Coord3f> none;
        EXPECT_FALSE(MapQueryTerrainLine(p, q, &none));
        EXPECT_EQ(none.Count(), 0u);
    }

    for (float radius : {0.0f, 300.0f}) {
        float normal[3] = {7, 7, 7}, expected[3];
        MapQueryTerrainGeometry(AgentPoint{2000, 1500, 0, 0}, radius, normal);
        TerrainQueryNormal(t, TerrainCircle{2000, 1500, radius}, expected);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(normal[i], expected[i]) << radius;
        EXPECT_GT(std::fabs(normal[0]), 0.05f); // the slope tilts it
    }
    float normal[3] = {7, 7, 7};
    MapQueryTerrainGeometry(AgentPoint{2000, 1500, 3, 0}, 300, normal); // a prop plane
    EXPECT_EQ(normal[0], 0);
    EXPECT_EQ(normal[1], 0);
    EXPECT_EQ(normal[2], -1);
}

TEST_F(MapTerrainTest, VerticesCursorsAndTablesComeFromTheTerrain) {
    Ground(10);
    TerrainVertexRectOut r{};
    int32_t origin[2], size[2];
    // 960 x 576 units centred on sample (11, 6): samples 6 to 16 across, 3 to 9 down.
    EXPECT_TRUE(MapQueryTerrainVertices(TerrainRect{576, 2208, 1536, 2784}, 1, &r, origin, size));
    EXPECT_EQ(r.x0, 6);
    EXPECT_EQ(r.x1, 17);
    EXPECT_EQ(r.y0, 3);
    EXPECT_EQ(r.y1, 10);
    EXPECT_EQ(size[0], 11);
    EXPECT_EQ(size[1], 7);
    EXPECT_EQ(origin[0], 6);
    EXPECT_EQ(origin[1], 3);

    TerrainCursor cursor;
    MapIterTerrainHeights(&cursor, Rect2u{63, 2, 65, 3});
    std::vector<float> heights;
    for (; !cursor.Done(); cursor.Next())
        heights.push_back(cursor.Height());
    EXPECT_EQ(heights, (std::vector<float>{-630, -640}));
    t->tileIds[2 * 65 + 64] = 5;
    MapIterTerrainData(&cursor, Rect2u{64, 2, 65, 3});
    ASSERT_FALSE(cursor.Done());
    EXPECT_EQ(cursor.Byte(), 5);

    uint32_t count = 99, ownCount = 0;
    EXPECT_EQ(MapGetTerrainTileTable(&count), TerrainGetTileTable(t, &ownCount));
    EXPECT_EQ(count, ownCount);
    count = 99;
    EXPECT_EQ(MapGetTerrainTiles(&count), TerrainGetTileAttributes(t, &ownCount));
    EXPECT_EQ(count, ownCount);

    MapToggleTerrainDebug();
    EXPECT_TRUE(t->debug);
    MapToggleTerrainDebug();
    EXPECT_FALSE(t->debug);
}

// Rectangles that would break the terrain's contract are refused with a log line.
TEST_F(MapTerrainTest, BadRectanglesGiveNothing) {
    struct Case {
        TerrainRect world;
        uint32_t alignment;
    } vertexCases[] = {
        {{500, 0, 100, 100}, 1}, // inverted
        {{0, 500, 100, 100}, 1},
        {{0, 0, 100, 100}, 3}, // not a power of two
        {{0, 0, 100, 100}, 0},
        {{NaN, 0, 100, 100}, 1},
        {{0, 0, 100, NaN}, 4},
        {{-INF, 0, INF, 100}, 1}, // infinite
        {{INF, 0, INF, 100}, 1},
        {{0, -INF, 100, 100}, 2},
        {{-3e38f, 0, 3e38f, 100}, 1}, // wider than the float range
    };
    for (const Case& c : vertexCases) {
        TerrainVertexRectOut r{1, 1, 2, 2};
        EXPECT_FALSE(MapQueryTerrainVertices(c.world, c.alignment, &r, nullptr, nullptr));
        EXPECT_EQ(r.x1, 0);
    }
    for (Rect2u rect : {Rect2u{0, 0, 66, 1}, Rect2u{0, 0, 1, 34}, Rect2u{5, 0, 4, 1},
                        Rect2u{0, 5, 1, 4}}) {
        TerrainCursor cursor{};
        cursor.y1 = 7;
        MapIterTerrainHeights(&cursor, rect);
        EXPECT_TRUE(cursor.Done()) << rect.x0 << " " << rect.x1;
        MapIterTerrainData(&cursor, rect);
        EXPECT_TRUE(cursor.Done());
    }
    float normal[3] = {7, 7, 7};
    MapQueryTerrainGeometry(AgentPoint{2000, 1500, 0, 0}, NaN, normal);
    MapQueryTerrainGeometry(AgentPoint{2000, 1500, 0, 0}, -1, normal);
    EXPECT_EQ(normal[2], 7);
}

// Fully lit ground stores alpha 0 in its light map; ground of intensity 0 stores 255, which
// is what the lit test looks for.
TEST_F(MapTerrainTest, PointIsLitWhereTheLightMapReads255) {
    for (uint32_t y = 0; y <= t->dims.y; ++y)
        for (uint32_t x = 32; x <= 64; ++x)
            t->intensity[y * (t->dims.x + 1) + x] = 0;
    EXPECT_FALSE(Lit(t, 4000, 1500)); // no light maps yet
    Build();
    struct Case {
        float x, y;
        bool lit;
    } cases[] = {
        {4000, 1500, true},  {3200, 100, true},   {6100, 3000, true}, // the dark chunk
        {1000, 1500, false}, {2000, 3000, false},                     // the lit one
        {6144, 1500, false}, {-1, 1500, false},  {4000, 3072, false}, {4000, -5, false},
        {NaN, 1500, false},  {4000, NaN, false}, {INF, 1500, false},  {4000, -INF, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lit(t, c.x, c.y), c.lit) << c.x << ", " << c.y;
    // A server terrain has no light maps.
    t->type = 1;
    EXPECT_FALSE(Lit(t, 4000, 1500));
    TerrainChunkImages images;
    EXPECT_FALSE(TerrainGetChunkImages(t, Coord2u{1, 0}, TERRAIN_PLAN_LIGHT, &images));
    CArray<Coord3f> line;
    EXPECT_FALSE(MapQueryTerrainLine({100, 100, 0}, {900, 100, 0}, &line));
    t->type = TERRAIN_TYPE_CLIENT;
    EXPECT_FALSE(Lit(nullptr, 4000, 1500));
}

// The light map is read where the point falls in its chunk, at level 0 for texture levels
// above 1 and at 2 - level otherwise.
TEST_F(MapTerrainTest, LitTestReadsTheLevelForTheChunksTextureLevel) {
    Build();
    TrnChunk* c = Chunk(1);
    ASSERT_TRUE(c);
    const int32_t saved = c->texLevel;
    const uintptr_t lightMap = gr.Light(t, c->coord);
    ASSERT_TRUE(lightMap);
    const uint32_t expected[4] = {2, 1, 0, 0};
    for (int32_t level = 0; level < 4; ++level) {
        c->texLevel = level;
        gr.samples.clear();
        Lit(t, 3072 + 768, 3072 - 1536);
        ASSERT_EQ(gr.samples.size(), 1u);
        EXPECT_EQ(gr.samples[0].texture, lightMap);
        EXPECT_EQ(gr.samples[0].level, expected[level]) << level;
        EXPECT_FLOAT_EQ(gr.samples[0].u, 0.25f);
        EXPECT_FLOAT_EQ(gr.samples[0].v, 0.5f);
    }
    c->texLevel = saved;

    // v counts from the chunk's top: only the top-left block of the level read is dark.
    trntest::FakeObject& light = gr.Get(lightMap);
    const uint32_t mip = c->texLevel > 1 ? 0 : 2 - uint32_t(c->texLevel);
    size_t offset = 0;
    for (uint32_t l = 0, w = light.side; l < mip; ++l, w /= 2)
        offset += size_t(w / 4) * (w / 4) * 16;
    light.bits[offset] = light.bits[offset + 1] = 255;
    for (int i = 2; i < 8; ++i)
        light.bits[offset + i] = 0;
    EXPECT_TRUE(Lit(t, 3072 + 10, 3072 - 10));
    EXPECT_FALSE(Lit(t, 3072 + 10, 10));
    EXPECT_FALSE(Lit(t, 6144 - 10, 3072 - 10));
}

TEST_F(MapTerrainTest, OccluderToggleOnlyLogs) {
    s_mapTerrainLog.clear();
    ASSERT_TRUE(LogAddHandler(MapTerrainCaptureLog));
    MapToggleOccluderDisplay();
    LogRemoveHandler(MapTerrainCaptureLog);
    ASSERT_EQ(s_mapTerrainLog.size(), 1u);
    EXPECT_EQ(s_mapTerrainLog[0].first, uint32_t(LOG_DEBUG));
    EXPECT_EQ(s_mapTerrainLog[0].second,
              u"Occlusion plane rendering is only enabled for Dev. build versions.");
}

// Without a map or a terrain every question answers nothing.
TEST_F(MapTerrainTest, NoMapOrNoTerrainAnswersNothing) {
    for (bool withMap : {true, false}) {
        if (withMap) {
            TerrainDestroy(map->terrain);
            map->terrain = t = nullptr;
            if (map->zones)
                ZonesSetTerrain(map->zones, 0);
        } else {
            MapDestroy();
        }
        TerrainVertexRectOut r{1, 1, 1, 1};
        MapGetTerrainVertexRect(&r);
        EXPECT_EQ(r.x1, 0);
        r = {1, 1, 1, 1};
        EXPECT_FALSE(MapQueryTerrainVertices(TerrainRect{0, 0, 100, 100}, 1, &r, nullptr, nullptr));
        EXPECT_EQ(r.x1, 0);
        float length = 500;
        EXPECT_FALSE(MapQueryTerrainIntersect({0, 0, -100}, {0, 0, 1}, &length));
        EXPECT_EQ(length, 500);
        CArray<Coord3f> line;
        EXPECT_FALSE(MapQueryTerrainLine({0, 0, 0}, {100, 0, 0}, &line));
        TerrainCursor cursor{};
        cursor.y1 = 3;
        MapIterTerrainHeights(&cursor, Rect2u{0, 0, 1, 1});
        EXPECT_TRUE(cursor.Done());
        MapIterTerrainData(&cursor, Rect2u{0, 0, 1, 1});
        EXPECT_TRUE(cursor.Done());
        uint32_t count = 9;
        EXPECT_EQ(MapGetTerrainTiles(&count), nullptr);
        EXPECT_EQ(count, 0u);
        count = 9;
        EXPECT_EQ(MapGetTerrainTileTable(&count), nullptr);
        EXPECT_EQ(count, 0u);
        MapToggleTerrainDebug();
        float normal[3] = {7, 7, 7};
        MapQueryTerrainGeometry(AgentPoint{10, 10, 0, 0}, 0, normal);
        EXPECT_EQ(normal[2], 7); // untouched
        MapQueryTerrainGeometry(AgentPoint{10, 10, 2, 0}, 0, normal);
        EXPECT_EQ(normal[2], -1);
    }
}

} // namespace
