#include "map/zones/zones.h"
#include "map/zones/zones_local.h"

#include "map/map_test_util.h"
#include "map/mapdrawing.h"
#include "tests/map/zones_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

using namespace maptest;

namespace {

const float ZMT_RECT[4] = {-6144, -6144, 6144, 6144};

const ZonesModelServices ZMT_MODELS = {
    .readCollision =
        [](const char16_t* name, uint32_t* typeWord, CArray<uint8_t>* records) {
            const std::u16string n = name;
            if (n == u"tree") {
                *typeWord = 0x40;
                PutCollisionRecord(records, 0, 100,
                                   1000); // top 1000 while none, fade from max(1000, 200)
                PutCollisionRecord(records, 1, 50, 120); // radius 50, top 120
                PutCollisionRecord(records, 9, 7, 7);    // not read
                return true;
            }
            if (n == u"bush") {
                *typeWord = 0x3F;
                PutCollisionRecord(records, 0, 4000, 10); // the top stays the first one
                PutCollisionRecord(records, 0, 1, 99);    // the last sets the fade: at least 3000
                return true;
            }
            if (n == u"stone") {
                PutCollisionRecord(records, 0, 4000, 2); // fade capped at 16000
                return true;
            }
            return false;
        },
    .pointLit = nullptr,
};

class ZoneModelsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZonesSetModelServices(&ZMT_MODELS);
        ZonesSetDetail(1);
    }
    void TearDown() override { ZonesSetModelServices(nullptr); }
};

// A definition of one level-0 layer (radius 5, pattern 4, density 1) over the models.
uint32_t ZmtGroundDef(MapZones* z, const std::vector<std::u16string>& names) {
    const uint32_t m = uint32_t(names.size());
    const std::string bytes = ZonesGroundLayerValues(m, ZONE_MODEL_ANY_WATER);
    return ZonesCreateDef(z, 1, nullptr, 1, m, reinterpret_cast<const uint8_t*>(bytes.data()),
                          names);
}

} // namespace

TEST_F(ZoneModelsTest, RecordsComeFromCollisionData) {
    MapZones* z = ZonesCreate(ZMT_RECT, 0);
    struct Case {
        const char16_t* name;
        float radius, top, fade;
        bool exempt;
    } cases[] = {
        {u"tree", 50, 120, 1000 * 5.2083335f / 0.767327f, true},
        {u"bush", 0, 10, 3000, false},
        {u"stone", 0, 2, 16000, false},
        // Without collision data: the defaults.
        {u"rock", 0, 0, 3000, false},
    };
    for (const Case& c : cases) {
        const ZoneModelRecord* r = ZonesModelRecord(z, c.name);
        ASSERT_TRUE(r) << std::string(c.name, c.name + 4);
        EXPECT_EQ(r->radius, c.radius);
        EXPECT_EQ(r->top, c.top);
        EXPECT_FLOAT_EQ(r->fadeDistance, c.fade);
        EXPECT_EQ(r->fadeExempt, c.exempt);
    }
    // Found again without case.
    EXPECT_EQ(ZonesModelRecord(z, u"TREE"), ZonesModelRecord(z, u"tree"));
    EXPECT_EQ(z->modelRecords.size(), 4u);
    ZonesDestroy(z);
}

TEST_F(ZoneModelsTest, AtlasPacksLargestFirst) {
    struct Case {
        std::vector<std::array<uint32_t, 2>> sizes;
        uint32_t atlas[2];
        std::vector<std::array<uint32_t, 2>> positions;
    } cases[] = {
        {{{64, 64}}, {64, 64}, {{0, 0}}},
        // The higher index takes the first place.
        {{{64, 64}, {64, 64}}, {128, 64}, {{64, 0}, {0, 0}}},
        // 2048 x 1024 lies outside 8..512: packed as 8 x 8.
        {{{2048, 1024}}, {8, 8}, {{0, 0}}},
        // A square texture beside two smaller ones that share half of the other square.
        {{{128, 128}, {64, 64}, {64, 64}}, {256, 128}, {{128, 0}, {64, 0}, {0, 0}}},
        // A square node stacks its two halves, a wide one puts them side by side.
        {{{32, 16}, {32, 16}, {32, 16}, {32, 16}}, {64, 32}, {{32, 16}, {32, 0}, {0, 16}, {0, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<std::array<uint32_t, 2>> out(c.sizes.size());
        uint32_t atlas[2];
        ASSERT_TRUE(ZonesPackAtlas(uint32_t(c.sizes.size()),
                                   reinterpret_cast<const uint32_t(*)[2]>(c.sizes.data()),
                                   reinterpret_cast<uint32_t(*)[2]>(out.data()), atlas));
        EXPECT_EQ(atlas[0], c.atlas[0]);
        EXPECT_EQ(atlas[1], c.atlas[1]);
        EXPECT_EQ(out, c.positions);
    }
    // Seventeen 512 x 512 textures do not fit one 2048 x 2048 atlas.
    std::vector<std::array<uint32_t, 2>> many(17, {512, 512}), out(17);
    uint32_t atlas[2];
    LogCapture log;
    EXPECT_FALSE(ZonesPackAtlas(17, reinterpret_cast<const uint32_t(*)[2]>(many.data()),
                                reinterpret_cast<uint32_t(*)[2]>(out.data()), atlas));
    EXPECT_EQ(atlas[0], 2048u);
    EXPECT_EQ(atlas[1], 2048u);
    EXPECT_EQ(out[16][0] + out[16][1], 0u);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines().size(), 0u); // read once
    // Sixteen fill it exactly.
    EXPECT_TRUE(ZonesPackAtlas(16, reinterpret_cast<const uint32_t(*)[2]>(many.data()),
                               reinterpret_cast<uint32_t(*)[2]>(out.data()), atlas));
    EXPECT_EQ(atlas[0], 2048u);
}

// The clusters of the ground cover: each block with props takes a new stamp, its centre, and
// the light map's chunk and placement; the renders move the wind on, once per call.
TEST_F(ZoneModelsTest, GroundCoverClustersTakeTheirBlocksAndTheWind) {
    MapZones* z = ZonesCreate(ZMT_RECT, 0);
    ASSERT_EQ(ZmtGroundDef(z, {u"grass", u"fern"}), 1u);
    // The chunk's model list: both 64 x 64 (code 6).
    z->cover.push_back(ZoneCover{u"grass", 1, 6});
    z->cover.push_back(ZoneCover{u"fern", 2, 6});
    const Coord2f v[4] = {{-1000, -1000}, {-1000, 1000}, {1000, 1000}, {1000, -1000}};
    ASSERT_TRUE(ZonesAddZone(z, 1, 9, 0, 4, v, -1, nullptr));
    ++const_cast<ZoneDef*>(ZonesGetDef(z, 1))->refCount;
    ZonesEnterPartition(z, 0);
    const uint32_t changes = z->map.coverChanges;
    ZonesMapPrepare(z);
    EXPECT_EQ(z->map.coverChanges, changes + 1);
    std::vector<const ZoneCover*> covers;
    std::vector<std::u16string> names;
    ZonesCoverInUse(z, &covers, &names);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"grass", u"fern"}));
    ASSERT_EQ(covers.size(), 2u);
    EXPECT_EQ(covers[1], &z->cover[1]);

    ZonesUpdate(z, Coord3f{96, 96, 0}, Coord3f{196, 96, 0}, nullptr);
    const ZoneCluster* block = nullptr;
    std::set<uint32_t> stamps;
    for (const ZoneCluster& c : z->map.clusters) {
        if (!c.stamp)
            continue;
        EXPECT_TRUE(stamps.insert(c.stamp).second);
        if (c.centre[0] == -192 && c.centre[1] == -192)
            block = &c;
    }
    ASSERT_TRUE(block);
    EXPECT_EQ(block->block[0], -4);
    EXPECT_EQ(block->block[1], -4);
    // Block (-4, -4) lies in terrain chunk (1, 2), whose corner is (-3072, 0 - 3072).
    EXPECT_EQ(block->lightOffset[0], 3072.0f);
    EXPECT_EQ(block->lightOffset[1], 3072.0f);
    EXPECT_EQ(block->lightChunk[0], 1);
    EXPECT_EQ(block->lightChunk[1], 2);
    EXPECT_EQ(block->alpha, 255u);
    EXPECT_FALSE(z->map.visibleClusters[0].empty());

    std::vector<ZonePropStep> steps;
    ZonesPrepareRender(z, 0, 1.0f, 2.0f, 1, &steps);
    EXPECT_EQ(z->map.windPhase, 2.0f);
    for (int i = 0; i < 3; ++i)
        ZonesPrepareRender(z, 1, 1.0f, 2.0f, 1, &steps);
    EXPECT_FLOAT_EQ(z->map.windPhase, std::fmod(8.0f, 6.2831855f));
    ZonesDestroy(z);
}

// The drawing the zones hold goes back through the map's drawing record when they go, once.
TEST_F(ZoneModelsTest, DestroyReleasesTheDrawingThroughTheRecord) {
    static std::vector<ZonesDrawing*> s_released;
    s_released.clear();
    MapDrawProcs procs = QuietDrawProcs();
    procs.releaseZones = [](ZonesDrawing* d) { s_released.push_back(d); };
    MapDrawInstall(&procs);
    MapZones* z = ZonesCreate(ZMT_RECT, 0);
    ZonesDestroy(z);
    EXPECT_TRUE(s_released.empty());
    z = ZonesCreate(ZMT_RECT, 0);
    ZonesDrawing* drawing = reinterpret_cast<ZonesDrawing*>(uintptr_t(0x40));
    z->drawing = drawing;
    ZonesDestroy(z);
    MapDrawInstall(nullptr);
    EXPECT_EQ(s_released, std::vector<ZonesDrawing*>{drawing});
}

TEST_F(ZoneModelsTest, ClustersFadeOverTheLastCells) {
    MapZones* z = ZonesCreate(ZMT_RECT, 0);
    z->map.camera = Coord3f{0, 0, 0};
    // R = 23 x 96 = 2208; the fade runs over its last 768 units.
    struct Case {
        float distance;
        int alpha;
        int slack;
    } cases[] = {{100, 255, 0}, {1400, 255, 0}, {1824, 128, 3}, {2209, 0, 0}, {5000, 0, 0}};
    for (const Case& c : cases) {
        ZoneCluster cluster;
        cluster.centre[0] = c.distance;
        cluster.alpha = 200;
        ZonesClusterFade(z, &cluster);
        EXPECT_NEAR(int(cluster.alpha), c.alpha, c.slack) << c.distance;
    }
    ZonesDestroy(z);
}

TEST_F(ZoneModelsTest, GroundCoverListFindsNamesWithoutCase) {
    const float rect[4] = {-3072, -3072, 3072, 3072};
    std::vector<ZZone> zones(1);
    zones[0] = {7, 5, 0, 0, {{100, 100}, {100, 1000}, {1000, 1000}, {1000, 100}}};
    zones[0].bounds[2] = 4, zones[0].bounds[3] = 2;
    const std::string chunk = ZonesExpanded({{7, 1, 2}}, zones, {0xFF, 0xFF}, {0, 1});
    MapZones* z = ZonesCreateFromData(rect, 0, uint32_t(chunk.size()), chunk.data(),
                                      u"Grass.mdl\0grass.MDL\0");
    ASSERT_TRUE(z);
    ASSERT_EQ(z->cover.size(), 1u);
    EXPECT_EQ(z->cover[0].cluster, 1u);
    EXPECT_EQ(ZonesFindCover(z, u"GRASS.mdl"), &z->cover[0]);
    EXPECT_EQ(ZonesFindCover(z, u"fern.mdl"), nullptr);
    ZonesDestroy(z);
}
