#include "map/water/water.h"

#include "map/map_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::u16string WaterTestNames(int count) {
    std::u16string list;
    for (int i = 0; i < count; ++i) {
        list += u"noise" + std::u16string(1, char16_t(u'A' + i));
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

const float kWaterTestPoint[3] = {100, 200, -50};
const Coord3f kWaterTestSun{0.6f, 0, 0.8f};

uint32_t WaterTestUpdate(MapWater* w, const WaterParams& p, float dt = 0.25f) {
    uint32_t wanted = 7;
    WaterUpdate(w, dt, kWaterTestPoint, kWaterTestSun, 0xFF102030, p, &wanted);
    return wanted;
}

} // namespace

TEST(WaterTest, ChunkAndLevel) {
    const std::u16string names = WaterTestNames(32);
    const uint8_t quality[] = {1, 0, 0, 0, 7};
    MapWater* w = WaterCreateFromChunk(5, quality, names.c_str());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->reflectQuality, 1u);
    EXPECT_EQ(w->noiseNames[31], u"noise`");
    WaterDestroy(w);
    const uint8_t other[] = {2, 0, 0, 0, 7};
    w = WaterCreateFromChunk(5, other, names.c_str());
    EXPECT_EQ(w->reflectQuality, 0u);
    WaterDestroy(w);
    w = WaterCreateFromChunk(0, nullptr, names.c_str());
    EXPECT_EQ(w->reflectQuality, 1u);
    WaterDestroy(w);
    // The 32 noise names are required.
    EXPECT_FALSE(WaterCreateFromChunk(5, quality, WaterTestNames(31).c_str()));
    EXPECT_FALSE(WaterCreateFromChunk(5, quality, WaterTestNames(33).c_str()));
    EXPECT_FALSE(WaterCreateFromChunk(5, quality, nullptr));

    // Without a wave the altitude is the negated height; the alphas decide visibility.
    w = WaterCreateDefault();
    WaterParams p{120, 33941, {0, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f}, 1, 0, 0x00112233, 0x00445566};
    EXPECT_EQ(WaterTestUpdate(w, p, 0.5f), 0u);
    EXPECT_EQ(WaterGetAltitude(w), -120.0f);
    EXPECT_EQ(w->visible, 0u);
    p.values[0] = 10;
    p.colorB = 0xFF000000;
    WaterTestUpdate(w, p, 0.25f);
    EXPECT_NE(WaterGetAltitude(w), -120.0f);
    EXPECT_LE(std::fabs(WaterGetAltitude(w) + 120.0f), 30.0f);
    EXPECT_EQ(w->visible, 1u);
    WaterDestroy(w);
    WaterDestroy(nullptr);
}

// The update keeps what the drawing plays at its next draw: the seconds since it last took
// them, the sun's mirrored point, the disc's radius and a count of updates.
TEST(WaterTest, UpdateKeepsWhatTheDrawingPlays) {
    MapWater* w = WaterCreateDefault();
    WaterParams p{120, 33941, {0, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f}, 1, 0, 0xC080B0D0, 0x60808080};
    WaterTestUpdate(w, p, 0.25f);
    WaterTestUpdate(w, p, 0.5f);
    EXPECT_EQ(w->updates, 2u);
    EXPECT_FLOAT_EQ(w->pendingSeconds, 0.75f);
    EXPECT_EQ(w->sunColor, 0xFF102030u);
    EXPECT_EQ(w->params.colorA, 0xC080B0D0u);
    // Far away against the sun, then mirrored about the water at -120.
    EXPECT_FLOAT_EQ(w->sunPoint.x, 100 - 0.6f * 33941);
    EXPECT_FLOAT_EQ(w->sunPoint.y, 200);
    EXPECT_FLOAT_EQ(w->sunPoint.z, -120 - ((-50 - 0.8f * 33941) + 120));

    // A broken distance keeps the disc; broken seconds count as none.
    p.farDistance = std::nanf("");
    WaterTestUpdate(w, p, INFINITY);
    EXPECT_EQ(w->farDistance, 33941.0f);
    EXPECT_FLOAT_EQ(w->pendingSeconds, 0.75f);
    p.farDistance = -5;
    WaterTestUpdate(w, p, 0);
    EXPECT_EQ(w->farDistance, 33941.0f);
    p.farDistance = 20000;
    WaterTestUpdate(w, p, 0);
    EXPECT_EQ(w->farDistance, 20000.0f);
    // Seconds that add up past a number are dropped.
    w->pendingSeconds = 3e38f;
    WaterTestUpdate(w, p, 3e38f);
    EXPECT_EQ(w->pendingSeconds, 0.0f);

    // A new name is counted for the drawing to remake everything.
    const uint32_t changes = w->nameChanges;
    WaterSetPatternName(w, u"waves.dds");
    WaterSetPerturbationName(w, u"bumps.dds");
    EXPECT_EQ(w->nameChanges, changes + 2);
    EXPECT_EQ(w->patternName, u"waves.dds");
    EXPECT_EQ(w->perturbationName, u"bumps.dds");
    WaterDestroy(w);
}

// The environment's part of the reflection wish: something to see through (colour A not clear)
// and nothing opaque over it (colour B not opaque); either alpha makes the water visible.
TEST(WaterTest, ReflectionWishAndVisibilityFollowTheColours) {
    struct Case {
        uint32_t colorA, colorB, wanted, visible;
    };
    const Case cases[] = {
        {0xC080B0D0, 0x60808080, 1, 1}, {0xC080B0D0, 0xFF808080, 0, 1},
        {0x0080B0D0, 0x60808080, 0, 1}, {0x00112233, 0x00445566, 0, 0},
        {0x01000000, 0xFE000000, 1, 1},
    };
    for (const Case& c : cases) {
        MapWater* w = WaterCreateDefault();
        WaterParams p{0, 33941, {0, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f}, 1, 0, c.colorA, c.colorB};
        EXPECT_EQ(WaterTestUpdate(w, p), c.wanted) << std::hex << c.colorA << " " << c.colorB;
        EXPECT_EQ(w->visible, c.visible) << std::hex << c.colorA << " " << c.colorB;
        WaterDestroy(w);
    }
}

// What the drawing made goes back through the map's drawing record with the water.
TEST(WaterTest, DestroyReleasesTheDrawingThroughTheRecord) {
    static std::vector<WaterDrawing*> released;
    released.clear();
    constexpr MapDrawProcs draw = [] {
        MapDrawProcs procs = maptest::QuietDrawProcs();
        procs.releaseWater = [](WaterDrawing* d) { released.push_back(d); };
        return procs;
    }();
    MapDrawInstall(&draw);
    WaterDestroy(WaterCreateDefault());
    EXPECT_TRUE(released.empty()); // nothing drawn, nothing to release
    MapWater* w = WaterCreateDefault();
    alignas(8) static char made[8];
    WaterDrawing* drawing = reinterpret_cast<WaterDrawing*>(made);
    w->drawing = drawing;
    WaterDestroy(w);
    EXPECT_EQ(released, (std::vector<WaterDrawing*>{drawing}));
    MapDrawInstall(nullptr);
}
