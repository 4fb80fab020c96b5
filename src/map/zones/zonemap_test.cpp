#include "map/zones/zones.h"

#include "base/rtl/random.h"
#include "map/map_test_util.h"
#include "tests/map/zones_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

using namespace maptest;

namespace {

const float ZM_RECT[4] = {-6144, -6144, 6144, 6144};

// The fake models: handles are numbers; the test counts what is prepared, faded and released.
// Puts one prop in every cell of levels 1-4 at its centre, its model a number naming the cell.
struct ZmFiller {
    uint32_t populated[ZONE_LEVEL_COUNT] = {};
    uintptr_t next = 1;
    ZoneLayer layer{};
};

void ZmPopulate(MapZones* z, uint32_t level, int32_t cx, int32_t cy, uintptr_t user) {
    ZmFiller* f = reinterpret_cast<ZmFiller*>(user);
    ++f->populated[level];
    if (level == 0)
        return;
    ZoneProp p;
    p.model = f->next++;
    p.mipLevel = uint8_t(level);
    const float cs = ZoneCellSize(level);
    p.position = Coord3f{(float(cx) + 0.5f) * cs, (float(cy) + 0.5f) * cs, 0};
    p.layer = &f->layer;
    const bool slots[ZONE_SLOTS_PER_CHUNK] = {false, false, true, false, false};
    ZonesStoreCell(z, level, cx, cy, 1, &p, slots);
}

int64_t ZmArea(const int32_t r[4]) {
    return int64_t(r[2] - r[0]) * (r[3] - r[1]);
}

class ZoneMapTest : public ::testing::Test {
  protected:
    void SetUp() override { ZonesSetDetail(1); }
    void TearDown() override { ZonesSetDetail(1); }
    // The stamps of every stored prop of a level's pool, in pool order.
    static std::vector<uint32_t> Stamps(const MapZones* z, uint32_t k) {
        std::vector<uint32_t> stamps;
        for (const ZoneProp& p : z->map.pools[k].props)
            stamps.push_back(p.stamp);
        return stamps;
    }
    MapZones* Filled(ZmFiller* f, const float* rect = ZM_RECT) {
        MapZones* z = ZonesCreate(rect, 0);
        f->layer.fadeStart = 1e9f;
        ZonesSetCellProcs(
            z,
            ZoneCellProcs{.populate = ZmPopulate, .buildCluster = nullptr, .user = uintptr_t(f)});
        return z;
    }
};

} // namespace

TEST(ZoneLevelsTest, WindowsAndCutOffs) {
    const int32_t half[2][ZONE_LEVEL_COUNT] = {{24, 24, 20, 17, 11}, {84, 47, 39, 33, 21}};
    const float cut[ZONE_LEVEL_COUNT] = {2208, 4416, 7296, 12288, 15360};
    for (uint32_t l = 0; l < ZONE_LEVEL_COUNT; ++l) {
        EXPECT_EQ(ZoneHalfSize(l, 1), half[0][l]) << l;
        EXPECT_EQ(ZoneHalfSize(l, 2), half[1][l]) << l;
        EXPECT_EQ(ZoneCutOff(l, 1), cut[l]) << l;
    }
    // With the detail factor 2 the level-0 window grows from 48 to 168 cells.
    ZonesSetDetail(2);
    MapZones* z = ZonesCreate(ZM_RECT, 0);
    EXPECT_EQ(z->map.levels[0].width, 168u);
    ZonesDestroy(z);
    ZonesSetDetail(0);
    EXPECT_EQ(ZonesGetDetail(), 1u);
}

TEST(ZoneDefTest, LayersGetLevelsAndFadeStarts) {
    MapZones* z = ZonesCreate(ZM_RECT, 0);
    // Radii 5, 45, 85, 125 with fade classes 0, 1, 2, 0 (the writer's values).
    Writer w;
    PutDefValues(&w, ZDef{0, 4, 6});
    const std::vector<std::u16string> names = {u"a", u"b", u"c", u"d", u"e", u"f"};
    const uint32_t id = ZonesCreateDef(z, 0, u"grass", 4, 6, w.b.data(), names);
    EXPECT_EQ(id, 1u);
    const ZoneDef* def = ZonesGetDef(z, id);
    ASSERT_TRUE(def);
    struct Expect {
        uint32_t level;
        float fadeStart;
    } expect[] = {{0, 1420}, {3, 11288}, {4, 13360}, {4, 14860}};
    ASSERT_EQ(def->layers.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(def->layers[i].level, expect[i].level) << i;
        EXPECT_EQ(def->layers[i].fadeStart, expect[i].fadeStart) << i;
    }
    EXPECT_EQ(def->layers[3].modelCount, 3u);
    EXPECT_EQ(def->layers[3].models[2].name, u"f");
    EXPECT_EQ(def->layers[3].models[2].probability, 1.0f);

    // Ids: taken ids are refused, released ids come back last first.
    EXPECT_EQ(ZonesCreateDef(z, 1, nullptr, 4, 6, w.b.data(), names), 0u);
    EXPECT_EQ(ZonesCreateDef(z, 5, nullptr, 4, 6, w.b.data(), names), 5u);
    EXPECT_EQ(ZonesCreateDef(z, 0, nullptr, 4, 6, w.b.data(), names), 6u);
    ZonesReleaseUnusedDefs(z);
    EXPECT_EQ(z->freeIds, (std::vector<uint32_t>{1, 5, 6}));
    EXPECT_EQ(ZonesCreateDef(z, 0, nullptr, 4, 6, w.b.data(), names), 6u);

    // Layers that describe no definition.
    struct Bad {
        size_t offset;
        float value;
    } bad[] = {
        {4 * 4 * 4, 0.6f},  // scale variation of layer 0 above 0.5
        {4 * 4 * 4, -0.1f}, // below 0
        {4 * 4 * 4, NAN},   // not a number
    };
    for (const Bad& b : bad) {
        std::vector<uint8_t> values(w.b.begin(), w.b.end());
        std::memcpy(&values[b.offset], &b.value, 4);
        EXPECT_EQ(ZonesCreateDef(z, 9, nullptr, 4, 6, values.data(), names), 0u);
    }
    std::vector<uint8_t> values(w.b.begin(), w.b.end());
    values[4 * 4 * 5] = 5; // pattern of layer 0
    EXPECT_EQ(ZonesCreateDef(z, 9, nullptr, 4, 6, values.data(), names), 0u);
    values = std::vector<uint8_t>(w.b.begin(), w.b.end());
    values[4 * 4 * 5 + 4] = 9; // model count of layer 0: the counts no longer add up to 6
    EXPECT_EQ(ZonesCreateDef(z, 9, nullptr, 4, 6, values.data(), names), 0u);
    EXPECT_FALSE(ZonesGetDef(z, 9));
    ZonesDestroy(z);
}

// Zone lookup through the partition against a scan of every polygon.
TEST(ZoneLookupTest, FindAtMatchesAScanOfThePolygons) {
    CRandom random;
    random.SetSeed(5);
    // A map whose sides are no multiples of the partition's cells.
    const float rect[4] = {-5000, -4000, 5100, 4700};
    MapZones* z = ZonesCreate(rect, 0);
    std::vector<std::vector<Coord2f>> polys;
    for (int k = 0; k < 30; ++k) {
        const float cx = rect[0] + random.GetFloat() * 10100,
                    cy = rect[1] + random.GetFloat() * 8700;
        const uint32_t n = 3 + uint32_t(random.GetFloat() * 20);
        std::vector<Coord2f> poly;
        for (uint32_t i = 0; i < n; ++i) {
            const float a = -6.2831853f * float(i) / float(n);
            const float r = 200 + random.GetFloat() * 1500;
            poly.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        ASSERT_TRUE(ZonesAddZone(z, 0, 0, 0, n, poly.data(), -1, nullptr));
        polys.push_back(poly);
    }
    std::vector<uint32_t> found;
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        const Coord2f p{rect[0] + random.GetFloat() * 10100, rect[1] + random.GetFloat() * 8700};
        std::vector<uint32_t> expected;
        for (uint32_t k = 0; k < polys.size(); ++k)
            if (PolygonContains(polys[k], p))
                expected.push_back(k);
        ZonesFindAt(z, p, &found);
        EXPECT_EQ(found, expected) << p.x << "," << p.y;
        hits += !expected.empty();
    }
    EXPECT_GT(hits, 500);
    ZonesFindAt(z, Coord2f{1e7f, 0}, &found);
    EXPECT_TRUE(found.empty());
    ZonesDestroy(z);
}

TEST_F(ZoneMapTest, FirstUpdateFillsEveryWindowAndDestroyReleasesIt) {
    ZmFiller f;
    MapZones* z = Filled(&f);
    ZonesUpdate(z, Coord3f{100, 100, 0}, Coord3f{200, 100, 0}, nullptr);
    // Around cell (1, 1): each window clipped to the map's bounds (+-64 level-0 cells).
    const int32_t expect[ZONE_LEVEL_COUNT][4] = {
        {-24, -24, 24, 24}, {-24, -24, 24, 24}, {-16, -16, 16, 16}, {-8, -8, 8, 8}, {-4, -4, 4, 4}};
    int64_t props = 0;
    for (uint32_t l = 0; l < ZONE_LEVEL_COUNT; ++l) {
        const ZoneLevel& lv = z->map.levels[l];
        EXPECT_EQ(std::vector<int32_t>(lv.active, lv.active + 4),
                  std::vector<int32_t>(expect[l], expect[l] + 4))
            << l;
        EXPECT_EQ(f.populated[l], uint32_t(ZmArea(lv.active))) << l;
        if (l)
            props += ZmArea(lv.active);
    }
    // Without a visibility grid every prop is in both views.
    EXPECT_EQ(int64_t(z->map.visibleProps[0].size()), props);
    EXPECT_EQ(int64_t(z->map.visibleProps[1].size()), props);
    ZoneProp* first;
    uint32_t mask;
    EXPECT_EQ(ZonesReadCell(z, 2, 3, -4, &first, &mask), 1u);
    EXPECT_EQ(mask, 4u);
    EXPECT_EQ(first->position.x, 3.5f * 384);
    EXPECT_EQ(ZonesReadCell(z, 2, 16, 0, &first, &mask), 0u);
    EXPECT_FALSE(first);
    // Every stored prop has a stamp of its own, for the drawing to make its model by.
    const std::vector<uint32_t> stamps = Stamps(z, 1);
    EXPECT_EQ(int64_t(stamps.size()), props);
    EXPECT_EQ(int64_t(std::set<uint32_t>(stamps.begin(), stamps.end()).size()), props);
    EXPECT_EQ(std::count(stamps.begin(), stamps.end(), 0u), 0);
    ZonesDestroy(z);
}

TEST_F(ZoneMapTest, WindowsScrollByTheirOwnCellsAndReuseRuns) {
    ZmFiller f;
    const float wide[4] = {-24576, -24576, 24576, 24576};
    MapZones* z = Filled(&f, wide);
    ZonesUpdate(z, Coord3f{10, 10, 0}, Coord3f{0, 0, 0}, nullptr);
    const size_t pool1 = z->map.pools[1].props.size();
    auto populated = [&f] { return std::vector<uint32_t>(f.populated, f.populated + 5); };
    const std::vector<uint32_t> start = populated();
    // Within the same 4-cell block and the same level-1 cell: nothing scrolls.
    ZonesUpdate(z, Coord3f{150, 10, 0}, Coord3f{0, 0, 0}, nullptr);
    EXPECT_EQ(populated(), start);
    // Into level-1 cell 1 (x 192): level 1 gains a column; level 0's block is unchanged.
    const std::vector<uint32_t> stamps = Stamps(z, 1);
    const uint32_t changes = z->map.propChanges;
    ZonesUpdate(z, Coord3f{200, 10, 0}, Coord3f{0, 0, 0}, nullptr);
    std::vector<uint32_t> now = populated();
    EXPECT_EQ(now[0], start[0]);
    EXPECT_EQ(now[1], start[1] + 48);
    EXPECT_EQ(now[2], start[2]);
    // The column that left gave its runs back and the new one took them: the pool did not grow,
    // and only those 48 props are new.
    EXPECT_EQ(z->map.pools[1].props.size(), pool1);
    const std::vector<uint32_t> moved = Stamps(z, 1);
    ASSERT_EQ(moved.size(), stamps.size());
    size_t renewed = 0;
    for (size_t i = 0; i < moved.size(); ++i)
        renewed += moved[i] != stamps[i];
    EXPECT_EQ(renewed, 48u);
    EXPECT_NE(z->map.propChanges, changes);
    // Into level-0 block 1 (x 384): level 0 scrolls by 4 columns, level 2 by one.
    ZonesUpdate(z, Coord3f{390, 10, 0}, Coord3f{0, 0, 0}, nullptr);
    now = populated();
    EXPECT_EQ(now[0], start[0] + 4 * 48);
    EXPECT_EQ(now[2], start[2] + 40);
    // A look-at change moves no window but rebuilds the visible sets.
    z->map.visibleProps[0].clear();
    ZonesUpdate(z, Coord3f{390, 10, 0}, Coord3f{5, 5, 0}, nullptr);
    EXPECT_EQ(populated(), now);
    EXPECT_FALSE(z->map.visibleProps[0].empty());
    ZonesDestroy(z);
}

TEST_F(ZoneMapTest, NegativeCellsCentreLevelZeroByTruncation) {
    struct Case {
        float from, to;
        int32_t centre; // level 0's window centre column
    } cases[] = {
        {-96 * 3 + 1, -96 * 5 + 1, -4}, // small move to cell -5: 4 x (-5 / 4)
        {6000, -96 * 5 + 1, -8},        // a jump: -5 with its two low bits cleared
    };
    for (const Case& c : cases) {
        ZmFiller f;
        MapZones* z = Filled(&f);
        ZonesUpdate(z, Coord3f{c.from, 10, 0}, Coord3f{0, 0, 0}, nullptr);
        ZonesUpdate(z, Coord3f{c.to, 10, 0}, Coord3f{0, 0, 0}, nullptr);
        EXPECT_EQ(z->map.levels[0].active[0], c.centre - 24) << c.from;
        // Level 1 follows floor(-5 / 2) = -3.
        EXPECT_EQ(z->map.levels[1].active[0], -3 - 24) << c.from;
        ZonesDestroy(z);
    }
}

TEST_F(ZoneMapTest, VisibilityBitsPickTheViews) {
    ZmFiller f;
    MapZones* z = Filled(&f);
    // Camera in block (2, 2) of the map's 32-tile blocks; grid level 3 (zone level 4) has 50
    // bits (2 words) a row, one bit per level-4 cell (2 per block).
    static uint32_t normal[ZONE_LEVEL_COUNT][2 * 200] = {};
    static uint32_t reflect[ZONE_LEVEL_COUNT][2 * 200] = {};
    ZoneVisBits vis{};
    for (uint32_t v = 0; v < ZONE_LEVEL_COUNT; ++v) {
        vis.normal[v] = normal[v];
        vis.reflect[v] = reflect[v];
        vis.wordCount[v] = 2 * 200;
    }
    const float x = -6144 + 2 * 3072 + 100, y = 6144 - 2 * 3072 - 100;
    // Level-4 cell (-2, 1): column (-2 - -4) - (2 - 12) * 2 = 22, row (4 - 1 - 1) + 20 = 22.
    normal[3][22 * 2] = 1u << 22;
    reflect[3][22 * 2] = 1u << 22;
    // Level-4 cell (-1, 1): column 23, in the reflection only.
    reflect[3][22 * 2] |= 1u << 23;
    ZonesUpdate(z, Coord3f{x, y, 0}, Coord3f{x + 10, y, 0}, &vis);
    ASSERT_EQ(z->map.visibleProps[0].size(), 1u);
    EXPECT_EQ(z->map.visibleProps[0][0]->position.x, -1.5f * 1536);
    EXPECT_EQ(z->map.visibleProps[0][0]->position.y, 1.5f * 1536);
    ASSERT_EQ(z->map.visibleProps[1].size(), 2u);
    EXPECT_EQ(z->map.visibleProps[1][1]->position.x, -0.5f * 1536);
    ZonesDestroy(z);
}

TEST_F(ZoneMapTest, RenderAdvancesEachPropOncePerFrameAndCutsOffTheMainView) {
    ZmFiller f;
    MapZones* z = Filled(&f);
    ZonesUpdate(z, Coord3f{0, 0, 0}, Coord3f{10, 0, 0}, nullptr);
    std::vector<ZonePropStep> steps;
    ZonesPrepareRender(z, 0, 0.1f, 2.0f, 7, &steps);
    // The main view draws props nearer than their level's cut-off: level 1 (2208 / 4416 ...).
    size_t near = 0;
    for (const ZoneProp* p : z->map.visibleProps[0]) {
        const float d2 = p->position.x * p->position.x + p->position.y * p->position.y;
        const float c = ZoneCutOff(p->mipLevel, 1);
        near += d2 < c * c;
    }
    EXPECT_EQ(steps.size(), near);
    // Steps spread by the counter from the frame stamp: 8 & 3 = 0 gives 1.0, then 1.01, 0.99.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_FLOAT_EQ(steps[0].step, 0.1f * 1.0f);
    EXPECT_FLOAT_EQ(steps[1].step, 0.1f * 1.01f);
    EXPECT_FLOAT_EQ(steps[2].step, 0.1f * 0.99f);
    // The reflection view in the same frame draws every prop it sees, far ones too, without
    // advancing those already advanced.
    ZonesPrepareRender(z, 1, 0.1f, 2.0f, 7, &steps);
    EXPECT_EQ(steps.size(), z->map.visibleProps[1].size());
    size_t still = 0;
    for (const ZonePropStep& p : steps)
        still += p.step == 0;
    EXPECT_EQ(still, near);
    // Both calls advanced the wind.
    EXPECT_FLOAT_EQ(z->map.windPhase, 0.4f);
    ZonesDestroy(z);
}

// Which main-view props may fade for hiding the view: near (within the layer's fade start),
// not of level 1, tall, not exempt, their circle on the ray from the camera to the look-at
// point, and the fade not switched off.
TEST(ZonePropFadeTest, PropsThatMayHideTheView) {
    const float rect[4] = {-6144, -6144, 6144, 6144};
    MapZones* z = ZonesCreate(rect, 0);
    z->map.camera = Coord3f{0, 0, 0};
    z->map.lookAt = Coord3f{1000, 0, 0};
    struct Case {
        float x, y;
        uint8_t level;
        float top;
        bool exempt, fadeOff;
        bool mayHide;
    } cases[] = {
        {500, 10, 2, 50, false, false, true},   // on the ray
        {500, 100, 2, 50, false, false, false}, // beside it
        {500, 10, 1, 50, false, false, false},  // level 1 never hides
        {500, 10, 2, 30, false, false, false},  // too short
        {500, 10, 2, 50, true, false, false},   // exempt
        {500, 10, 2, 50, false, true, false},   // fade switched off
        {2500, 0, 2, 50, false, false, false},  // past the fade start
    };
    for (const Case& c : cases) {
        ZoneModelEntry entry;
        entry.top = c.top;
        entry.fadeExempt = c.exempt;
        ZoneLayer layer{};
        layer.radius = 20;
        layer.fadeStart = 2000;
        layer.modelCount = 1;
        layer.models = &entry;
        ZoneProp p;
        p.position = Coord3f{c.x, c.y, 0};
        p.mipLevel = c.level;
        p.layer = &layer;
        ZonesSetOcclusionFade(z, !c.fadeOff);
        EXPECT_EQ(ZonesPropMayHide(z, &p), c.mayHide) << c.x << " " << c.y << " " << c.top;
    }
    ZonesDestroy(z);
}

// A main-view prop's fade: past the fade start by distance; near, level-1 props stay opaque;
// others wait out their hold, then fade to 0.2 while they hide the view, and after half a
// second clear come back at four times the speed, the hold set again once opaque.
TEST(ZonePropFadeTest, FadeByDistanceAndForHidingTheView) {
    const float rect[4] = {-6144, -6144, 6144, 6144};
    MapZones* z = ZonesCreate(rect, 0);
    z->map.camera = Coord3f{0, 0, 0};
    ZoneLayer layer{};
    layer.fadeStart = 1000;
    const float cut = ZoneCutOff(2, z->map.detail);
    struct Case {
        float x;
        uint8_t level;
        bool hides;
        float holdIn, opacityIn;
        float holdOut, opacityOut;
    } cases[] = {
        {cut + 10, 2, false, 1.5f, 1.0f, 1.5f, 0.0f}, // past the cut-off
        {1000.5f, 2, false, 1.5f, 0.3f, 1.5f, 1.0f},  // just past the fade start
        {500, 1, true, 0.0f, 0.4f, 0.0f, 1.0f},       // level 1
        {500, 2, true, 1.5f, 1.0f, 1.4f, 1.0f},       // the hold runs down first
        {500, 2, true, 0.05f, 1.0f, 0.0f, 1.0f},      // to 0, not below
        {500, 2, true, 0.0f, 1.0f, 0.0f, 0.8f},       // then the fade
        {500, 2, true, 0.0f, 0.25f, 0.0f, 0.2f},      // down to 0.2
        {500, 2, false, 0.0f, 0.2f, 0.1f, 0.2f},      // clear: the hold builds up again
        {500, 2, false, 0.45f, 0.2f, 0.5f, 0.2f},     // to half a second
        {500, 2, false, 0.5f, 0.2f, 0.5f, 0.6f},      // then back four times as fast
        {500, 2, false, 0.5f, 0.9f, 1.5f, 1.0f},      // opaque: the hold is set again
    };
    for (const Case& c : cases) {
        ZoneProp p;
        p.position = Coord3f{c.x, 0, 0};
        p.mipLevel = c.level;
        p.layer = &layer;
        p.occlusionHold = c.holdIn;
        p.opacity = c.opacityIn;
        ZonesFadeProp(z, &p, 0.1f, c.hides);
        EXPECT_NEAR(p.occlusionHold, c.holdOut, 1e-6f) << c.x << " " << c.holdIn;
        EXPECT_NEAR(p.opacity, c.opacityOut, 1e-3f) << c.x << " " << c.opacityIn;
    }
    ZonesDestroy(z);
}
