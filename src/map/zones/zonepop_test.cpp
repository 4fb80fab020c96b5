#include "map/zones/zones.h"
#include "map/zones/zones_local.h"

#include "map/map_test_util.h"
#include "map/terrain/terrain.h"
#include "tests/map/zones_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

using namespace maptest;

namespace {

const float ZP_RECT[4] = {-6144, -6144, 6144, 6144};

// The fake model files: "tree" has a radius of 50 and a top of 120, "rock" no collision data;
// reads are counted.
uint32_t s_zpCollisionReads = 0;

const ZonesModelServices ZP_SERVICES = {
    .readCollision =
        [](const char16_t* name, uint32_t* typeWord, CArray<uint8_t>* records) {
            ++s_zpCollisionReads;
            if (std::u16string(name) == u"rock")
                return false;
            *typeWord = 0x40;
            PutCollisionRecord(records, 0, 100, 1000);
            PutCollisionRecord(records, 1, 50, 120);
            PutCollisionRecord(records, 7, 1, 1);
            return true;
        },
    .pointLit = [](uintptr_t, float, float) { return false; },
};

// The props stored in the zones' pools now (a cleared cell's props have no stamp).
size_t ZpStoredProps(const MapZones* z) {
    size_t n = 0;
    for (const ZonePool& pool : z->map.pools)
        for (const ZoneProp& p : pool.props)
            n += p.stamp != 0;
    return n;
}

// A prop's model entry.
const ZoneModelEntry& ZpEntry(const ZoneProp& p) {
    return p.layer->models[p.modelIndex];
}

struct ZpLayer {
    float radius = 10;
    float spacing = 0;
    float density = 1;
    float scale = 0.25f;
    uint8_t pattern = 0;
    uint32_t flags = ZONE_MODEL_ANY_WATER;
    uint32_t models = 1;
};

// One definition of the layers, each with its models' probabilities shared out evenly.
uint32_t ZpDef(MapZones* z, uint32_t id, const std::vector<ZpLayer>& layers,
               const char16_t* model = u"tree") {
    Writer w;
    uint32_t m = 0;
    for (const ZpLayer& l : layers) {
        w.U32(0);
        m += l.models;
    }
    for (const ZpLayer& l : layers)
        w.F32(l.radius);
    for (const ZpLayer& l : layers)
        w.F32(l.spacing);
    for (const ZpLayer& l : layers)
        w.F32(l.density);
    for (const ZpLayer& l : layers)
        w.F32(l.scale);
    for (const ZpLayer& l : layers)
        w.U8(l.pattern);
    for (const ZpLayer& l : layers)
        w.U32(l.models);
    for (const ZpLayer& l : layers)
        for (uint32_t k = 0; k < l.models; ++k)
            w.F32(float(k + 1) / float(l.models));
    for (const ZpLayer& l : layers)
        for (uint32_t k = 0; k < l.models; ++k)
            w.U32(l.flags);
    const std::vector<std::u16string> names(m, model);
    const std::string bytes = w.Str();
    return ZonesCreateDef(z, id, nullptr, uint32_t(layers.size()), m,
                          reinterpret_cast<const uint8_t*>(bytes.data()), names);
}

// A square zone [x0, x1) x [y0, y1), its vertices clockwise.
void ZpSquare(MapZones* z, uint32_t defId, uint8_t seed, float water, float x0, float y0, float x1,
              float y1) {
    const Coord2f v[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    ASSERT_TRUE(ZonesAddZone(z, defId, seed, water, 4, v, -1, nullptr));
    if (const ZoneDef* def = ZonesGetDef(z, defId))
        ++const_cast<ZoneDef*>(def)->refCount;
    ZonesEnterPartition(z, uint32_t(z->zones.size() - 1));
}

class ZonePopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_zpCollisionReads = 0;
        ZonesSetModelServices(&ZP_SERVICES);
        ZonesSetDetail(1);
    }
    void TearDown() override { ZonesSetModelServices(nullptr); }
    // The zone of the known answer: one level-1 layer, zone seed 7, around cell (0, 0).
    MapZones* Known(uint8_t seed = 7, float water = 0) {
        MapZones* z = ZonesCreate(ZP_RECT, 0);
        EXPECT_EQ(ZpDef(z, 1, {ZpLayer{}}), 1u);
        ZpSquare(z, 1, seed, water, -200, -200, 400, 400);
        return z;
    }
    // One definition of the layer over the square zone around cell (0, 0), zone seed 3.
    static MapZones* OneZone(const ZpLayer& layer, float water = 0) {
        MapZones* z = ZonesCreate(ZP_RECT, 0);
        EXPECT_EQ(ZpDef(z, 1, {layer}), 1u);
        ZpSquare(z, 1, 3, water, -200, -200, 400, 400);
        return z;
    }
    static void Look(MapZones* z, float x, float y) {
        ZonesUpdate(z, Coord3f{x, y, 0}, Coord3f{x + 100, y, 0}, nullptr);
    }
};

struct ZpExpect {
    uint32_t slot;
    float x, y, cosYaw, sinYaw, scale;
};

// Computed apart from the code, with the generator's sequence for seed
// (((0 << 4 ^ 0) << 8 ^ 1) << 12) ^ 7 = 4103: slots 0 and 3 fail their density draw.
const ZpExpect ZP_CELL_0_0[] = {
    {1, 193.26353454589844f, 65.27720642089844f, 0.9841026663780212f, 0.1776004433631897f, 1.1f},
    {2, 102.69695281982422f, 137.26312255859375f, -0.6238765120506287f, -0.7815229296684265f,
     1.028f},
    {4, 49.01433563232422f, 14.915786743164062f, -0.023719632998108864f, 0.9997186660766602f,
     1.248f},
};

} // namespace

TEST_F(ZonePopTest, CellGetsTheKnownPlacements) {
    MapZones* z = Known();
    Look(z, 96, 96);
    ZoneProp* first;
    uint32_t mask;
    ASSERT_EQ(ZonesReadCell(z, 1, 0, 0, &first, &mask), 3u);
    EXPECT_EQ(mask, 0x16u);
    for (uint32_t i = 0; i < 3; ++i) {
        const ZpExpect& e = ZP_CELL_0_0[i];
        const ZoneProp& p = first[i];
        EXPECT_EQ(p.position.x, e.x) << i;
        EXPECT_EQ(p.position.y, e.y) << i;
        EXPECT_EQ(p.position.z, 0.0f) << i;
        EXPECT_EQ(p.mipLevel, 1u);
        EXPECT_EQ(p.forward.x, e.cosYaw) << i;
        EXPECT_EQ(p.forward.y, e.sinYaw) << i;
        EXPECT_EQ(p.up.z, -1.0f);
        ASSERT_TRUE(p.layer) << i;
        EXPECT_EQ(ZpEntry(p).name, u"tree");
        EXPECT_FLOAT_EQ(p.scale, e.scale) << i;
        EXPECT_FALSE(p.lit) << i;
        EXPECT_NE(p.stamp, 0u) << i;
        // The impostor distance: the layer's fade start (4416 - 500) below the model's fade
        // distance (1000 x 5.2083335 / 0.767327).
        EXPECT_EQ(ZpEntry(p).impostorDistance, 3916.0f);
    }
    // The model file's collision data is read once, whatever the number of props.
    EXPECT_EQ(s_zpCollisionReads, 1u);
    ZonesDestroy(z);
}

TEST_F(ZonePopTest, SameSeedSamePlacementsEveryTime) {
    auto collect = [](MapZones* z) {
        CArray<ZonePlacement> out;
        EXPECT_TRUE(ZonesGetPlacements(z, 1, false, &out));
        std::vector<std::vector<float>> rows;
        for (uint32_t i = 0; i < out.Count(); ++i) {
            const ZonePlacement& p = out[i];
            EXPECT_EQ(std::u16string(p.fileName), u"tree");
            rows.push_back({p.position.x, p.position.y, p.position.z, p.forward.x, p.forward.y,
                            p.up.z, p.size, p.scale});
        }
        return rows;
    };
    MapZones* a = Known();
    MapZones* b = Known();
    Look(b, 96, 96);
    const auto first = collect(a);
    EXPECT_EQ(collect(a), first);
    EXPECT_EQ(collect(b), first);
    // The known cell's placements are among them, once each, sized by the model's radius.
    for (const ZpExpect& e : ZP_CELL_0_0) {
        int found = 0;
        for (const auto& row : first)
            if (row[0] == e.x && row[1] == e.y) {
                ++found;
                EXPECT_FLOAT_EQ(row[6], 50.0f * e.scale);
            }
        EXPECT_EQ(found, 1) << e.slot;
    }
    // Another seed places differently.
    MapZones* c = Known(8);
    EXPECT_NE(collect(c), first);
    ZonesDestroy(a);
    ZonesDestroy(b);
    ZonesDestroy(c);
}

TEST_F(ZonePopTest, PlacementsLeaveTheWindowsAsTheyWere) {
    MapZones* z = Known();
    Look(z, 96, 96);
    auto snapshot = [z]() {
        std::vector<float> cells;
        for (uint32_t l = 1; l < ZONE_LEVEL_COUNT; ++l) {
            const ZoneLevel& lv = z->map.levels[l];
            for (int32_t y = lv.active[1]; y < lv.active[3]; ++y)
                for (int32_t x = lv.active[0]; x < lv.active[2]; ++x) {
                    ZoneProp* first;
                    uint32_t mask;
                    const uint32_t k = ZonesReadCell(z, l, x, y, &first, &mask);
                    for (uint32_t i = 0; i < k; ++i)
                        cells.insert(cells.end(), {float(x), float(y), first[i].position.x,
                                                   first[i].position.y});
                }
        }
        return cells;
    };
    const std::vector<float> before = snapshot();
    ASSERT_FALSE(before.empty());
    const size_t stored = ZpStoredProps(z);
    CArray<ZonePlacement> out;
    ASSERT_TRUE(ZonesGetPlacements(z, 1, true, &out));
    EXPECT_GT(out.Count(), 0u);
    EXPECT_EQ(snapshot(), before);
    // The cells collected are cleared again; the windows refilled hold as many props as before.
    EXPECT_EQ(ZpStoredProps(z), stored);
    ZonesDestroy(z);
}

TEST_F(ZonePopTest, FixedPatternPutsEverySlotAtItsOffset) {
    // Pattern 4 with density 1 fills every slot 0.4 x 192 - 10 past its slot point, without
    // position draws.
    ZpLayer layer;
    layer.pattern = 4;
    MapZones* z = OneZone(layer);
    Look(z, 96, 96);
    ZoneProp* first;
    uint32_t mask;
    ASSERT_EQ(ZonesReadCell(z, 1, 0, 0, &first, &mask), 5u);
    EXPECT_EQ(mask, 0x1Fu);
    const float slots[5][2] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(first[i].position.x, 192 * slots[i][0] + 66.8f) << i;
        EXPECT_FLOAT_EQ(first[i].position.y, 192 * slots[i][1] + 66.8f) << i;
    }
    ZonesDestroy(z);
}

TEST_F(ZonePopTest, FirstZoneInChunkOrderFillsItsSlotsFirst) {
    MapZones* z = ZonesCreate(ZP_RECT, 0);
    ZpLayer fixed;
    fixed.pattern = 4;
    ASSERT_EQ(ZpDef(z, 1, {fixed}, u"tree"), 1u);
    ASSERT_EQ(ZpDef(z, 2, {fixed}, u"rock"), 2u);
    ZpSquare(z, 1, 3, 0, -200, -200, 400, 400);
    ZpSquare(z, 2, 3, 0, -200, -200, 400, 400);
    Look(z, 96, 96);
    ZoneProp* first;
    uint32_t mask;
    ASSERT_EQ(ZonesReadCell(z, 1, 0, 0, &first, &mask), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ZpEntry(first[i]).name, u"tree") << i;
    ZonesDestroy(z);
}

TEST_F(ZonePopTest, WaterLevelDecidesWhereLandPropsGrow) {
    // Flat ground at -100: props that need dry ground stand only where the water lies more
    // than 16 below it (a larger z is lower).
    const TerrainRect rect{ZP_RECT[0], ZP_RECT[1], ZP_RECT[2], ZP_RECT[3]};
    MapTerrain* terrain = TerrainCreate(rect, 0);
    ASSERT_TRUE(terrain);
    struct Case {
        float water;
        uint32_t flags;
        bool grows;
    } cases[] = {
        {0, 0, true},                         // -100 <= 0 - 16
        {-90, 0, false},                      // -100 > -106
        {-90, ZONE_MODEL_ANY_WATER, true},    // no water test
        {-50, ZONE_MODEL_UNDER_WATER, false}, // needs ground at or below the water
        {-150, ZONE_MODEL_UNDER_WATER, true}, //
        {-200, ZONE_MODEL_DEEP_WATER, false}, // -100 < -200 + 120
        {-250, ZONE_MODEL_DEEP_WATER, true},  //
        {-150, ZONE_MODEL_AT_WATER | ZONE_MODEL_UNDER_WATER, true},
    };
    for (const Case& c : cases) {
        ZpLayer layer;
        layer.pattern = 4;
        layer.flags = c.flags;
        MapZones* z = OneZone(layer, c.water);
        ZonesSetTerrain(z, reinterpret_cast<uintptr_t>(terrain));
        Look(z, 96, 96);
        ZoneProp* first;
        uint32_t mask;
        const uint32_t k = ZonesReadCell(z, 1, 0, 0, &first, &mask);
        EXPECT_EQ(k, c.grows ? 5u : 0u) << c.water << " " << c.flags;
        // At the water level with 0x040, else on the ground.
        if (k) {
            EXPECT_EQ(first[0].position.z, (c.flags & ZONE_MODEL_AT_WATER) ? c.water : -100.0f);
        }
        ZonesDestroy(z);
    }
    TerrainDestroy(terrain);
}

TEST_F(ZonePopTest, CoarserPropsKeepFinerOnesAtTheirSpacing) {
    // A level-3 layer (radius 45) with spacing 400 around each prop leaves no room for the
    // level-1 layer of the same zone near its props.
    MapZones* z = ZonesCreate(ZP_RECT, 0);
    ZpLayer fine;
    fine.pattern = 4;
    ZpLayer coarse;
    coarse.pattern = 4;
    coarse.radius = 45;
    coarse.spacing = 400;
    ASSERT_EQ(ZpDef(z, 1, {fine, coarse}), 1u);
    ZpSquare(z, 1, 3, 0, -2000, -2000, 2000, 2000);
    Look(z, 96, 96);
    ZoneProp* first;
    uint32_t mask;
    ASSERT_GT(ZonesReadCell(z, 3, 0, 0, &first, &mask), 0u);
    EXPECT_EQ(ZonesReadCell(z, 1, 0, 0, &first, &mask), 0u);
    // Without the coarse layer the fine one fills the cell.
    MapZones* alone = ZonesCreate(ZP_RECT, 0);
    ASSERT_EQ(ZpDef(alone, 1, {fine}), 1u);
    ZpSquare(alone, 1, 3, 0, -2000, -2000, 2000, 2000);
    Look(alone, 96, 96);
    EXPECT_EQ(ZonesReadCell(alone, 1, 0, 0, &first, &mask), 5u);
    ZonesDestroy(z);
    ZonesDestroy(alone);
}

TEST_F(ZonePopTest, NoiseTableInterpolatesAndWraps) {
    EXPECT_FLOAT_EQ(ZonesNoise(0, 0, 0.5f), 0.0607f);
    EXPECT_FLOAT_EQ(ZonesNoise(1, 0, 0.5f), 0.0607f + (0.5044f - 0.0607f) * 0.5f);
    EXPECT_FLOAT_EQ(ZonesNoise(-1, 0, 0.5f), 0.3855f + (0.0607f - 0.3855f) * 0.5f);
    EXPECT_FLOAT_EQ(ZonesNoise(0, 30, 0.5f), 0.0170f); // row 15
    EXPECT_FLOAT_EQ(ZonesNoise(16 * 8, 16 * 8, 0.125f), 0.0607f);
}

TEST_F(ZonePopTest, OrientationFollowsTheFlags) {
    const float a = 0.7f;
    const float c = float(std::cos(double(a))), s = float(std::sin(double(a)));
    const Coord3f flat{0, 0, -1};
    Coord3f f, u;
    ZonesOrient(a, 0, flat, &f, &u);
    EXPECT_EQ(f.x, c);
    EXPECT_EQ(f.y, s);
    EXPECT_EQ(u.z, -1.0f);
    // Along the normal on level ground: forward (sin a, -cos a, 0), up (0, 0, -1), within the
    // table reciprocal square root's error.
    ZonesOrient(a, ZONE_MODEL_ALONG_NORMAL, flat, &f, &u);
    EXPECT_NEAR(f.x, s, 0.02f);
    EXPECT_NEAR(f.y, -c, 0.02f);
    EXPECT_NEAR(f.z, 0, 1e-6f);
    EXPECT_NEAR(u.z, -1.0f, 0.02f);
    // Upright on a slope: turned toward the slope's fall line.
    ZonesOrient(a, ZONE_MODEL_STEEP, Coord3f{0.8f, 0, -0.6f}, &f, &u);
    EXPECT_NEAR(f.x, 1.0f, 0.02f);
    EXPECT_EQ(f.y, 0.0f);
    EXPECT_EQ(u.z, -1.0f);
    // Upright flag on level ground falls through to the yaw.
    ZonesOrient(a, ZONE_MODEL_STEEP, flat, &f, &u);
    EXPECT_EQ(f.x, c);
}

TEST_F(ZonePopTest, NonFiniteWaterLevelPlacesNothingAndDrawsSafely) {
    // A water level that is not a number puts props standing at it nowhere, instead of at a
    // NaN position that the fade would meet.
    ZpLayer layer;
    layer.pattern = 4;
    layer.flags = ZONE_MODEL_AT_WATER | ZONE_MODEL_ANY_WATER;
    MapZones* z = OneZone(layer, NAN);
    LogCapture log;
    Look(z, 96, 96);
    std::vector<ZonePropStep> steps;
    ZonesPrepareRender(z, 0, 0.016f, 1, 1, &steps);
    ZoneProp* first;
    uint32_t mask;
    EXPECT_EQ(ZonesReadCell(z, 1, 0, 0, &first, &mask), 0u);
    const std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u); // once per zones object
    EXPECT_NE(lines[0].find(u"finite position"), std::u16string::npos);
    ZonesDestroy(z);

    // Ground heights that are not numbers give the same.
    const TerrainRect rect{ZP_RECT[0], ZP_RECT[1], ZP_RECT[2], ZP_RECT[3]};
    MapTerrain* terrain = TerrainCreate(rect, 0);
    ASSERT_TRUE(terrain);
    for (uint32_t i = 0; i < terrain->heights.Count(); ++i)
        terrain->heights[i] = NAN;
    layer.flags = ZONE_MODEL_ANY_WATER | ZONE_MODEL_ALONG_NORMAL;
    MapZones* g = OneZone(layer);
    ZonesSetTerrain(g, reinterpret_cast<uintptr_t>(terrain));
    Look(g, 96, 96);
    ZonesPrepareRender(g, 0, 0.016f, 1, 1, &steps);
    EXPECT_EQ(ZonesReadCell(g, 1, 0, 0, &first, &mask), 0u);
    EXPECT_EQ(ZpStoredProps(g), 0u);
    ZonesDestroy(g);
    TerrainDestroy(terrain);
}

TEST_F(ZonePopTest, HostileLayersAndMapsAreRefused) {
    MapZones* z = ZonesCreate(ZP_RECT, 0);
    LogCapture log;
    ZpLayer many;
    many.models = ZONE_MAX_LAYER_MODELS + 1;
    EXPECT_EQ(ZpDef(z, 1, {many}), 0u);
    ZpLayer nan;
    nan.radius = NAN;
    EXPECT_EQ(ZpDef(z, 2, {nan}), 0u);
    ZpLayer dense;
    dense.density = INFINITY;
    EXPECT_EQ(ZpDef(z, 3, {dense}), 0u);
    EXPECT_EQ(log.Lines().size(), 3u);
    ZpLayer most;
    most.models = ZONE_MAX_LAYER_MODELS;
    EXPECT_EQ(ZpDef(z, 4, {most}), 4u);
    ZonesDestroy(z);

    // A map rectangle far larger than any terrain: the placements are refused, not scanned.
    const float huge[4] = {-1e8f, -1e8f, 1e8f, 1e8f};
    MapZones* big = ZonesCreate(huge, 0);
    ASSERT_EQ(ZpDef(big, 1, {ZpLayer{}}), 1u);
    ZpSquare(big, 1, 3, 0, -200, -200, 400, 400);
    CArray<ZonePlacement> out;
    out.Add(ZonePlacement{});
    EXPECT_FALSE(ZonesGetPlacements(big, 1, false, &out));
    EXPECT_EQ(out.Count(), 1u);
    ZonesDestroy(big);
}

TEST_F(ZonePopTest, GroundCoverMissingFromTheListPlacesNothing) {
    // A level-0 model that the chunk's ground-cover list lacks has no cluster to join.
    ZpLayer cover;
    cover.radius = 5;
    cover.pattern = 4;
    MapZones* z = OneZone(cover);
    LogCapture log;
    Look(z, 96, 96);
    ZoneProp* first;
    uint32_t mask;
    EXPECT_EQ(ZonesReadCell(z, 0, 0, 0, &first, &mask), 0u);
    bool logged = false;
    for (const std::u16string& line : log.Lines())
        logged |= line.find(u"missing from the chunk's model list") != std::u16string::npos;
    EXPECT_TRUE(logged);
    // Listed (the list finds names without case), it grows.
    MapZones* listed = OneZone(cover);
    listed->cover.push_back(ZoneCover{u"TREE", 1, 6});
    Look(listed, 96, 96);
    ASSERT_EQ(ZonesReadCell(listed, 0, 0, 0, &first, &mask), 5u);
    EXPECT_EQ(first[0].model, 1u); // the cluster index
    EXPECT_EQ(first[0].mipLevel, 0u);
    // Collected from level 0, ground cover has size 0: the skip flag leaves it out.
    CArray<ZonePlacement> all, sized;
    ASSERT_TRUE(ZonesGetPlacements(listed, 0, false, &all));
    ASSERT_TRUE(ZonesGetPlacements(listed, 0, true, &sized));
    EXPECT_GT(all.Count(), 0u);
    EXPECT_EQ(all[0].size, 0.0f);
    EXPECT_EQ(all[0].scale, 1.0f);
    EXPECT_EQ(sized.Count(), 0u);
    ZonesDestroy(z);
    ZonesDestroy(listed);
}

TEST_F(ZonePopTest, ModelsFlaggedAwayFromPlacementsStillGrow) {
    ZpLayer hidden;
    hidden.pattern = 4;
    hidden.flags = ZONE_MODEL_ANY_WATER | ZONE_MODEL_NO_PLACEMENT;
    MapZones* z = OneZone(hidden);
    CArray<ZonePlacement> out;
    ASSERT_TRUE(ZonesGetPlacements(z, 1, false, &out));
    EXPECT_EQ(out.Count(), 0u);
    Look(z, 96, 96);
    ZoneProp* first;
    uint32_t mask;
    EXPECT_EQ(ZonesReadCell(z, 1, 0, 0, &first, &mask), 5u);
    ZonesDestroy(z);
}
