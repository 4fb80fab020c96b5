#include "base/rtl/log.h"
#include "map/terrain/trn_local.h"
#include "map/terrain/trn_test_util.h"
#include "map/terrain/trncodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using trntest::FakeRenderer;

class TrnLightTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TerrainInit();
        t = TerrainCreate(TerrainRect{0, 0, 3072, 3072}, 0);
        ASSERT_TRUE(t);
    }
    void TearDown() override { TerrainDestroy(t); }
    uint8_t& Intensity(uint32_t x, uint32_t y) { return t->intensity[y * (t->dims.x + 1) + x]; }
    float& Height(uint32_t x, uint32_t y) { return t->heights[y * (t->dims.x + 1) + x]; }
    // Runs the light-map steps of chunk (0, 0) at a texture level over a clear shadow.
    void LightCells(int32_t level) {
        TrnChunk* c = TerrainGetOrCreateChunk(t, Coord2u{0, 0});
        c->texLevel = level;
        std::memset(t->runtime->tex.shadow, 0, TERRAIN_SHADOW_BYTES);
        TrnTask task{0, Coord2u{0, 0}, 2, 0};
        while (task.step != 0x10000) {
            int64_t budget = 1000;
            ASSERT_TRUE(TerrainLightMapStep(t, &task, &budget));
        }
    }
    uint8_t Work(uint32_t x, uint32_t y, uint32_t level) {
        return t->runtime->tex.work[y * (256 >> level) + x];
    }
    FakeRenderer gr;
    MapTerrain* t = nullptr;
};

TEST_F(TrnLightTest, VertexIntensities) {
    struct Case {
        float elevation;
        uint8_t flat;
    } cases[] = {{0.6981317f, 251}, {0.0f, 0}, {1.5707964f, 255}};
    for (const Case& c : cases) {
        t->elevation = c.elevation;
        TerrainLightRect(t, Rect2u{0, 0, 33, 33});
        EXPECT_EQ(Intensity(10, 10), c.flat) << c.elevation;
    }
    // One stored height 10 above its neighbours: in the light's sample frame the slope on its
    // +x side faces the light and gets brighter, the one on its -x side darker.
    t->elevation = 0.6981317f;
    Height(10, 10) += 10.0f;
    TerrainLightRect(t, Rect2u{0, 0, 33, 33});
    EXPECT_EQ(Intensity(9, 10), 249);
    EXPECT_EQ(Intensity(11, 10), 252);
    EXPECT_EQ(Intensity(12, 10), 251);
}

TEST(TrnShadowColourTest, DarkenedTo565) {
    struct Case {
        uint32_t colour;
        uint16_t want;
    } cases[] = {
        {0xFFFFFFFF, uint16_t((5 << 11) | (9 << 5) | 5)}, // (38, 38, 38)
        {0xFF000000, 0},
        {0xFF081018, uint16_t((1 << 11) | (4 << 5) | 3)}, // below 15%: unscaled
        {0xFF102030, uint16_t((2 << 11) | (6 << 5) | 5)}, // (13, 26, 38)
        {0x00FF0000, uint16_t(5 << 11)},                  // red 38
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerrainShadowColour565(c.colour), c.want) << std::hex << c.colour;
}

TEST_F(TrnLightTest, LightMapBlocks) {
    uint8_t out[16];
    uint8_t equal[16];
    std::memset(equal, 90, 16);
    TrnLightMapEncodeBlock(equal, 0x1234, out);
    const uint8_t wantEqual[16] = {165, 165, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0x34, 0x12, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(out, wantEqual, 16));

    // Values 0 and 255 only: alpha0 255 (dark), alpha1 0, index 0 for 0 and 1 for 255.
    uint8_t ends[16] = {};
    ends[1] = ends[15] = 255;
    TrnLightMapEncodeBlock(ends, 0, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    uint64_t indices = 0;
    for (int i = 0; i < 6; ++i)
        indices |= uint64_t(out[2 + i]) << (8 * i);
    EXPECT_EQ(indices, (uint64_t(1) << 3) | (uint64_t(1) << 45));

    // A ramp quantises to the eight alpha indices in their DXT5 order.
    uint8_t ramp[16];
    for (int i = 0; i < 16; ++i)
        ramp[i] = uint8_t(i * 7);
    TrnLightMapEncodeBlock(ramp, 0, out);
    indices = 0;
    for (int i = 0; i < 6; ++i)
        indices |= uint64_t(out[2 + i]) << (8 * i);
    const uint8_t want[16] = {0, 0, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 1, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((indices >> (3 * i)) & 7, want[i]) << i;
}

TEST_F(TrnLightTest, CellsFollowTheirCornersAndMasks) {
    // Level 2 (2 x 2 texels a cell): corners 100, 200 on the left and right.
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 32; ++x)
            Intensity(x, y) = x % 2 ? 200 : 100;
    LightCells(2);
    EXPECT_EQ(Work(0, 0, 2), 100);
    EXPECT_EQ(Work(1, 0, 2), 150);
    EXPECT_EQ(Work(0, 1, 2), 100);
    EXPECT_EQ(Work(1, 1, 2), 150);
    // A masked cell is dark whatever its corners: cell (9, 3) is bit 6 of byte 13.
    t->cellMasks[4 * 3 + 1] = 0x40;
    LightCells(2);
    for (uint32_t ty = 0; ty < 2; ++ty)
        for (uint32_t tx = 0; tx < 2; ++tx)
            EXPECT_EQ(Work(18 + tx, 6 + ty, 2), 0);
    EXPECT_EQ(Work(16, 6, 2), 100);
    t->cellMasks[4 * 3 + 1] = 0;
}

TEST_F(TrnLightTest, ShadowBitsDarkenByTheirTent) {
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 32; ++x)
            Intensity(x, y) = 160;
    TrnChunk* c = TerrainGetOrCreateChunk(t, Coord2u{0, 0});
    c->texLevel = 0;
    uint8_t* shadow = t->runtime->tex.shadow;
    std::memset(shadow, 0, TERRAIN_SHADOW_BYTES);
    // Texel (20, 12) of the chunk in shadow: bit (28, 20) of the bordered bitmap.
    shadow[20 * TRN_SHADOW_ROW_BYTES + 28 / 8] = uint8_t(0x80 >> (28 % 8));
    TrnTask task{0, Coord2u{0, 0}, 2, 0};
    int64_t budget = 1000;
    ASSERT_TRUE(TerrainLightMapStep(t, &task, &budget));
    EXPECT_EQ(task.step, 1u);
    EXPECT_EQ(Work(20, 12, 0), 160 * 12 / 16);
    EXPECT_EQ(Work(21, 12, 0), 160 * 14 / 16);
    EXPECT_EQ(Work(21, 13, 0), 160 * 15 / 16);
    EXPECT_EQ(Work(22, 12, 0), 160);
}

TEST_F(TrnLightTest, StepsNeedTheirWholeCost) {
    TrnChunk* c = TerrainGetOrCreateChunk(t, Coord2u{0, 0});
    c->texLevel = 0;
    TrnTask task{0, Coord2u{0, 0}, 1, 0};
    int64_t budget = 299;
    EXPECT_FALSE(TerrainShadowStep(t, &task, &budget));
    EXPECT_EQ(budget, 299);
    budget = 300;
    EXPECT_TRUE(TerrainShadowStep(t, &task, &budget));
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(task.phase, 2u);
    budget = 999;
    EXPECT_FALSE(TerrainLightMapStep(t, &task, &budget));
    EXPECT_EQ(budget, 999);
    EXPECT_EQ(task.step, 0u);
}

std::vector<std::u16string> s_trnLightLog;
void TrnLightCaptureLog(uint32_t, const char16_t* text) {
    s_trnLightLog.push_back(text);
}

// A shadow record that does not decode leaves the work buffer all clear, logs once, and the
// task goes on to the light map.
TEST_F(TrnLightTest, UndecodableShadowIsAllClear) {
    TerrainGetOrCreateChunk(t, Coord2u{0, 0})->texLevel = 0;
    t->shadows[0] = TerrainShadowRecord{0xFFFFFFF0u, 40};
    std::memset(t->runtime->tex.shadow, 0xAA, TERRAIN_SHADOW_BYTES);
    s_trnLightLog.clear();
    ASSERT_TRUE(LogAddHandler(TrnLightCaptureLog));
    TrnTask task{0, Coord2u{0, 0}, 1, 0};
    int64_t budget = 300;
    EXPECT_TRUE(TerrainShadowStep(t, &task, &budget));
    LogRemoveHandler(TrnLightCaptureLog);
    EXPECT_EQ(task.phase, 2u);
    EXPECT_EQ(
        std::vector<uint8_t>(t->runtime->tex.shadow, t->runtime->tex.shadow + TERRAIN_SHADOW_BYTES),
        std::vector<uint8_t>(TERRAIN_SHADOW_BYTES, 0));
    EXPECT_EQ(s_trnLightLog, std::vector<std::u16string>{u"Shadow decompression failure"});
}

// Through the whole texture task every chunk gets a DXT5 light map of its level's size with
// levels down to 4 x 4, and flat ground lit at 40 degrees is the same light everywhere.
TEST_F(TrnLightTest, TextureTaskMakesLightMaps) {
    TerrainDestroy(t);
    t = TerrainCreate(TerrainRect{0, 0, 6 * 3072, 3072}, 0);
    TerrainSetBudget(t, 2);
    const float camera[3] = {1536, 1536, -600};
    TerrainUpdateCamera(t, camera, 1);
    EXPECT_EQ(TerrainQueuedTasks(t), 0u);
    for (uint32_t x = 0; x < 6; ++x) {
        const TrnChunk* c = TrnGridGet(&t->runtime->grid, Coord2u{x, 0});
        ASSERT_TRUE(c);
        ASSERT_TRUE(TrnPlanLight(c, TRN_PLAN_CURRENT)) << x;
        const TrnImage& map = *TrnPlanLight(c, TRN_PLAN_CURRENT);
        const uint32_t side = 256u >> c->texLevel;
        EXPECT_EQ(map.format, 19u);
        EXPECT_EQ(map.side, side);
        EXPECT_EQ(map.levels, uint32_t(std::log2(side)) - 1);
        EXPECT_EQ(map.bits.Count(), TrnImageLevelOffset(map, map.levels));
        // A created terrain is fully lit (ambient 0.55 + diffuse 0.7 sin e caps at 255).
        EXPECT_EQ(map.bits[0], 0);
        EXPECT_EQ(map.bits[1], 0);
        // The chunk's samples read this plan's light map at the chunk's level.
        TerrainChunkImages images;
        ASSERT_TRUE(TerrainGetChunkImages(t, c->coord, TERRAIN_PLAN_LIGHT, &images));
        EXPECT_EQ(images.stamp, c->plan[TRN_PLAN_CURRENT]->stamp);
        EXPECT_EQ(images.level, uint32_t(c->texLevel));
        EXPECT_EQ(images.images[TERRAIN_IMAGE_LIGHT].bits, map.bits.Ptr());
        EXPECT_EQ(images.images[TERRAIN_IMAGE_LIGHT].bytes, map.bits.Count());
    }
    // A new shadow colour relights and retextures: light maps carry it in their colour half.
    TerrainSetShadowColour(t, 0xFFFFFFFF);
    TerrainFlush(t);
    const TrnChunk* c = TrnGridGet(&t->runtime->grid, Coord2u{2, 0});
    const TrnImage& map = *TrnPlanLight(c, TRN_PLAN_CURRENT);
    EXPECT_EQ(map.bits[8] | (map.bits[9] << 8), (5 << 11) | (9 << 5) | 5);
}

} // namespace
