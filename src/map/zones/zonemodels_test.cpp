#include "map/zones/zones.h"
#include "map/zones/zones_local.h"

#include "map/map_test_util.h"
#include "tests/map/zones_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

using namespace maptest;

namespace {

const float ZMT_RECT[4] = {-6144, -6144, 6144, 6144};

const ZonesModelServices ZMT_MODELS = {
    .prepareRender = nullptr,
    .setOpacity = nullptr,
    .release = nullptr,
    .intersectRay = nullptr,
    .create = nullptr,
    .place = nullptr,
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
    .setRenderMode = nullptr,
};

// The fake renderer of ground cover: "grass" loads, every other name fails.
struct ZmtCover {
    std::vector<std::pair<uint32_t, uint32_t>> placeholders;
    uint32_t atlas[2] = {0, 0};
    std::vector<std::array<uint32_t, 3>> copies; // texture, x, y
    std::vector<uint32_t> instanceCounts;
    std::vector<std::array<int32_t, 2>> chunks;
    std::vector<uint32_t> flagsIn;
    std::map<uintptr_t, uint32_t> alpha;
    std::vector<std::array<float, 2>> transforms;
    std::vector<float> wind;
    std::vector<uintptr_t> released;
    ZoneClusterInstance firstInstance{};
    uintptr_t next = 1000;
};
ZmtCover s_zmt;

const ZonesCoverServices ZMT_COVER = {
    .load =
        [](uint32_t count, const char16_t* const* names, uintptr_t* geosets, uint32_t* textureOf,
           uintptr_t* textures, uint32_t* flags) {
            uint32_t loaded = 0;
            for (uint32_t i = 0; i < count; ++i) {
                if (std::u16string(names[i]) != u"grass")
                    continue;
                geosets[i] = 101;
                textureOf[i] = loaded;
                textures[loaded++] = 201;
                flags[i] = 1;
            }
            return loaded;
        },
    .placeholderGeoset = []() -> uintptr_t { return 301; },
    .placeholderTexture = [](uint32_t w, uint32_t h) -> uintptr_t {
        s_zmt.placeholders.push_back({w, h});
        return 401;
    },
    .createAtlas = [](uint32_t w, uint32_t h, uint32_t count, const uintptr_t* textures,
                      const uint32_t (*positions)[2]) -> uintptr_t {
        s_zmt.atlas[0] = w;
        s_zmt.atlas[1] = h;
        for (uint32_t i = 0; i < count; ++i)
            s_zmt.copies.push_back({uint32_t(textures[i]), positions[i][0], positions[i][1]});
        return 501;
    },
    .createCluster = [](uint32_t count, const ZoneClusterInstance* instances, uintptr_t atlas,
                        uint32_t, uintptr_t, int32_t chunkX, int32_t chunkY, uint32_t*,
                        uint32_t* flags) -> uintptr_t {
        EXPECT_EQ(atlas, 501u);
        if (s_zmt.instanceCounts.empty())
            s_zmt.firstInstance = instances[0];
        s_zmt.instanceCounts.push_back(count);
        s_zmt.chunks.push_back({chunkX, chunkY});
        s_zmt.flagsIn.push_back(*flags);
        *flags |= ZONE_CLUSTER_FLAG_MULTITEXTURED;
        return s_zmt.next++;
    },
    .setAlpha = [](uintptr_t model, uint32_t alpha) { s_zmt.alpha[model] = alpha; },
    .setTextureTransform =
        [](uintptr_t, float x, float y) {
            s_zmt.transforms.push_back({x, y});
        },
    .setWind = [](float phase) { s_zmt.wind.push_back(phase); },
    .release = [](uintptr_t handle) { s_zmt.released.push_back(handle); },
};

class ZoneModelsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_zmt = ZmtCover{};
        ZonesSetModelServices(&ZMT_MODELS);
        ZonesSetCoverServices(&ZMT_COVER);
        ZonesSetDetail(1);
    }
    void TearDown() override {
        ZonesSetModelServices(nullptr);
        ZonesSetCoverServices(nullptr);
    }
};

// A definition of one level-0 layer (radius 5, pattern 4, density 1) over the models.
uint32_t ZmtGroundDef(MapZones* z, const std::vector<std::u16string>& names) {
    Writer w;
    const uint32_t m = uint32_t(names.size());
    w.U32(0).F32(5).F32(0).F32(1).F32(0).U8(4).U32(m);
    for (uint32_t k = 0; k < m; ++k)
        w.F32(float(k + 1) / float(m));
    for (uint32_t k = 0; k < m; ++k)
        w.U32(ZONE_MODEL_ANY_WATER);
    const std::string bytes = w.Str();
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

TEST_F(ZoneModelsTest, GroundCoverBuildsClustersOverTheAtlas) {
    MapZones* z = ZonesCreate(ZMT_RECT, 0);
    ASSERT_EQ(ZmtGroundDef(z, {u"grass", u"fern"}), 1u);
    // The chunk's model list: both 64 x 64 (code 6).
    z->cover.push_back(ZoneCover{u"grass", 1, 6});
    z->cover.push_back(ZoneCover{u"fern", 2, 6});
    const Coord2f v[4] = {{-1000, -1000}, {-1000, 1000}, {1000, 1000}, {1000, -1000}};
    ASSERT_TRUE(ZonesAddZone(z, 1, 9, 0, 4, v, -1, nullptr));
    ++const_cast<ZoneDef*>(ZonesGetDef(z, 1))->refCount;
    ZonesEnterPartition(z, 0);
    ZonesMapPrepare(z);

    // Fern failed to load: a white 64 x 64 placeholder after the loaded texture; the higher
    // index takes the atlas origin.
    ASSERT_EQ(s_zmt.placeholders.size(), 1u);
    EXPECT_EQ(s_zmt.placeholders[0], (std::pair<uint32_t, uint32_t>(64, 64)));
    EXPECT_EQ(s_zmt.atlas[0], 128u);
    EXPECT_EQ(s_zmt.atlas[1], 64u);
    ASSERT_EQ(s_zmt.copies.size(), 2u);
    EXPECT_EQ(s_zmt.copies[0], (std::array<uint32_t, 3>{201, 64, 0}));
    EXPECT_EQ(s_zmt.copies[1], (std::array<uint32_t, 3>{401, 0, 0}));
    const ZoneCoverModel& grass = z->map.coverModels[1];
    EXPECT_EQ(grass.geoset, 101u);
    EXPECT_EQ(grass.u[0], 0.5f);
    EXPECT_EQ(grass.u[2], 0.5f);
    EXPECT_EQ(grass.v[1], 1.0f);
    EXPECT_EQ(grass.flags, 1u);
    EXPECT_EQ(z->map.coverModels[2].geoset, 301u);
    EXPECT_EQ(z->map.coverModels[2].u[2], 0.0f);
    // The loaded textures are released once copied.
    EXPECT_EQ(s_zmt.released, (std::vector<uintptr_t>{201, 401}));

    ZonesUpdate(z, Coord3f{96, 96, 0}, Coord3f{196, 96, 0}, nullptr);
    ASSERT_FALSE(s_zmt.instanceCounts.empty());
    // A block inside the zone: 16 cells of 5 props.
    EXPECT_EQ(*std::max_element(s_zmt.instanceCounts.begin(), s_zmt.instanceCounts.end()), 80u);
    const ZoneCluster* block = nullptr;
    for (const ZoneCluster& c : z->map.clusters)
        if (c.model && c.centre[0] == -192 && c.centre[1] == -192)
            block = &c;
    ASSERT_TRUE(block);
    // Block (-4, -4) lies in terrain chunk (1, 2), whose corner is (-3072, 0 - 3072).
    EXPECT_EQ(block->lightOffset[0], 3072.0f);
    EXPECT_EQ(block->lightOffset[1], 3072.0f);
    EXPECT_EQ(block->alpha, 255u);
    EXPECT_EQ(block->flags & ZONE_CLUSTER_FLAG_MULTITEXTURED, ZONE_CLUSTER_FLAG_MULTITEXTURED);
    bool sawChunk = false;
    for (const auto& c : s_zmt.chunks)
        sawChunk |= c == std::array<int32_t, 2>{1, 2};
    EXPECT_TRUE(sawChunk);
    // Upright props: the world rows of the first instance are its side, forward and up, each
    // with x and z negated, and its position.
    const ZoneClusterInstance& inst = s_zmt.firstInstance;
    EXPECT_EQ(inst.world[2][0], 0.0f);
    EXPECT_EQ(inst.world[2][2], 1.0f);
    EXPECT_NEAR(inst.world[0][0] * inst.world[0][0] + inst.world[1][0] * inst.world[1][0], 1.0f,
                1e-5f);

    // Drawing fades by distance, moves the light map and blows the wind, once per call.
    CArray<uintptr_t> models;
    ZonesPrepareRender(z, 0, 1.0f, 2.0f, 1, &models);
    EXPECT_EQ(models.Count(), z->map.visibleClusters[0].size());
    EXPECT_EQ(s_zmt.transforms.size(), z->map.visibleClusters[0].size());
    for (int i = 0; i < 3; ++i)
        ZonesPrepareRender(z, 1, 1.0f, 2.0f, 1, &models);
    ASSERT_EQ(s_zmt.wind.size(), 4u);
    EXPECT_EQ(s_zmt.wind[0], 2.0f);
    EXPECT_FLOAT_EQ(s_zmt.wind[3], std::fmod(8.0f, 6.2831855f));
    ZonesDestroy(z);
    EXPECT_NE(std::find(s_zmt.released.begin(), s_zmt.released.end(), 501u), s_zmt.released.end());
    EXPECT_NE(std::find(s_zmt.released.begin(), s_zmt.released.end(), 101u), s_zmt.released.end());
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
        cluster.model = 77;
        cluster.alpha = 200;
        ZonesClusterFade(z, &cluster);
        EXPECT_NEAR(int(cluster.alpha), c.alpha, c.slack) << c.distance;
        EXPECT_EQ(s_zmt.alpha[77], cluster.alpha);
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

TEST_F(ZoneModelsTest, GroundCoverTexturesThatDoNotMatchTheGeometryStayInTheAtlas) {
    // The loader may report more textures than names that loaded, or geometry without a
    // texture; every texture still gets its own place.
    struct Case {
        uint32_t (*load)(uint32_t, const char16_t* const*, uintptr_t*, uint32_t*, uintptr_t*,
                         uint32_t*);
        uint32_t placeholders;
        uint32_t atlas[2];
        std::vector<std::array<uint32_t, 3>> copies;
        float grassOffset[2], fernOffset[2];
    } cases[] = {
        // Grass loads with its texture and a second unused one; fern fails. The unused texture
        // packs as 8 x 8 beside the two 64 x 64 ones: a 128 x 128 atlas.
        {[](uint32_t, const char16_t* const*, uintptr_t* geosets, uint32_t* textureOf,
            uintptr_t* textures, uint32_t* flags) -> uint32_t {
             geosets[0] = 101;
             textureOf[0] = 0;
             flags[0] = 0;
             textures[0] = 201;
             textures[1] = 202;
             return 2;
         },
         1,
         {128, 128},
         {{201, 0, 64}, {202, 0, 0}, {401, 64, 0}},
         {0.0f, 0.5f},
         {0.5f, 0.0f}},
        // Grass loads its geometry but no texture at all: it is drawn white.
        {[](uint32_t, const char16_t* const*, uintptr_t* geosets, uint32_t* textureOf,
            uintptr_t*, uint32_t* flags) -> uint32_t {
             geosets[0] = 101;
             textureOf[0] = 0;
             flags[0] = 0;
             return 0;
         },
         2,
         {128, 64},
         {{401, 64, 0}, {401, 0, 0}},
         {0.5f, 0.0f},
         {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        s_zmt = ZmtCover{};
        ZonesCoverServices cover = ZMT_COVER;
        cover.load = c.load;
        ZonesSetCoverServices(&cover);
        MapZones* z = ZonesCreate(ZMT_RECT, 0);
        ASSERT_EQ(ZmtGroundDef(z, {u"grass", u"fern"}), 1u);
        z->cover.push_back(ZoneCover{u"grass", 1, 6});
        z->cover.push_back(ZoneCover{u"fern", 2, 6});
        const Coord2f v[4] = {{-1000, -1000}, {-1000, 1000}, {1000, 1000}, {1000, -1000}};
        ASSERT_TRUE(ZonesAddZone(z, 1, 9, 0, 4, v, -1, nullptr));
        ++const_cast<ZoneDef*>(ZonesGetDef(z, 1))->refCount;
        ZonesMapPrepare(z);
        EXPECT_EQ(s_zmt.placeholders.size(), c.placeholders);
        EXPECT_EQ(s_zmt.atlas[0], c.atlas[0]);
        EXPECT_EQ(s_zmt.atlas[1], c.atlas[1]);
        EXPECT_EQ(s_zmt.copies, c.copies);
        ASSERT_EQ(z->map.coverModels.size(), 3u);
        const ZoneCoverModel& grass = z->map.coverModels[1];
        const ZoneCoverModel& fern = z->map.coverModels[2];
        EXPECT_EQ(grass.geoset, 101u);
        EXPECT_EQ(grass.u[0], 64.0f / float(c.atlas[0]));
        EXPECT_EQ(grass.u[2], c.grassOffset[0]);
        EXPECT_EQ(grass.v[2], c.grassOffset[1]);
        EXPECT_EQ(fern.geoset, 301u);
        EXPECT_EQ(fern.u[2], c.fernOffset[0]);
        EXPECT_EQ(fern.v[2], c.fernOffset[1]);
        ZonesDestroy(z);
    }
}
