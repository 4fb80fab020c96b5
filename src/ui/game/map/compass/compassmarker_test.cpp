#include "ui/game/map/compass/compassmarker.h"
#include "ui/game/map/compass/compassmap_test_util.h"

#include "const/const.h"
#include "game/mission/mscliapi.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace compassmarkertest {

CharCliMarker MkMarker(uint32_t id, float x, float y, uint32_t flags) {
    return CharCliMarker{id, AgentPoint{x, y, 0, 0}, 0, flags, 5000, u""};
}

class CompassMarkersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        compassfake::World& w = compassfake::Install();
        w.mapRect[2] = w.mapRect[3] = 6144;
        w.mission.gameArea[0] = 64;
        w.mission.gameArea[2] = 128;
        w.mission.gameArea[3] = 64;
        w.dims = CharCliMapDims{8, 4};
        w.bits = {0x4}; // block (2, 0) explored
    }
    void TearDown() override { CompassMapInstall(nullptr); }
    static void Add(const CharCliMarker& m) { compassfake::TheWorld().markers[m.markerId] = m; }
    CompassView View(Coord2f centre) const {
        return CompassView{Rect2f{0, 0, 256, 256}, centre, Coord2f{0, 1}, Coord2f{0, 1}};
    }
};

} // namespace compassmarkertest
} // namespace

using namespace compassmarkertest;

TEST_F(CompassMarkersTest, VisibilityFollowsTheFlagsAndTheExploredBlocks) {
    CCompassMarkers markers(Rect2f{0, 0, 256, 256});
    struct Case {
        const char* what;
        CharCliMarker marker;
        bool observer;
        uint32_t dimsX;
        bool shown;
    } cases[] = {
        {"explored", MkMarker(1, 1000, 5000, 2), false, 8, true},
        {"not shown at all", MkMarker(1, 1000, 5000, 1), false, 8, false},
        {"unexplored", MkMarker(1, 4000, 5000, 2), false, 8, false},
        {"anywhere", MkMarker(1, 4000, 5000, 3), false, 8, true},
        {"beyond the explored grid", MkMarker(1, 20000, 5000, 2), false, 8, false},
        {"below the map", MkMarker(1, 1000, -90000, 2), false, 8, false},
        {"no explored grid", MkMarker(1, 4000, 5000, 2), false, 0, true},
        {"hidden flag wins over no grid", MkMarker(1, 4000, 5000, 0), false, 0, false},
        {"nowhere", MkMarker(1, NAN, NAN, 2), false, 8, false},
    };
    for (const Case& c : cases) {
        compassfake::TheWorld().dims.x = c.dimsX;
        EXPECT_EQ(markers.Visible(c.marker), c.shown) << c.what;
    }
    // An observer sees the whole map.
    compassfake::TheWorld().observer = true;
    CCompassMarkers observed(Rect2f{0, 0, 256, 256});
    compassfake::TheWorld().dims.x = 8;
    EXPECT_TRUE(observed.Visible(MkMarker(1, 4000, 5000, 2)));
}

TEST_F(CompassMarkersTest, AlphaFadesNearTheCentreAndHoldsOnTheRim) {
    struct Case {
        float d;
        bool hovered;
        uint32_t alpha;
    } cases[] = {
        {0.0f, false, 0},    {0.05f, false, 77},  {0.2f, false, 158},  {0.36f, false, 171},
        {0.40625f, false, 191}, {0.5f, false, 191}, {0.0f, true, 255}, {0.9f, true, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompassMarkerAlpha(c.d, c.hovered), c.alpha) << c.d;
}

TEST_F(CompassMarkersTest, UpdatePinsFarMarkersToTheRimAndHitTestsFindThem) {
    Add(MkMarker(1, 1000, 5000, 2));  // at the centre, explored
    Add(MkMarker(2, 30000, 5000, 3)); // far east
    Add(MkMarker(3, 4000, 5000, 2));  // unexplored: not drawn, but has its icon ready
    CCompassMarkers markers(Rect2f{0, 0, 256, 256});
    EXPECT_EQ(compassfake::TheWorld().icons, 3);
    markers.Update(View(Coord2f{1000, 5000}));
    EXPECT_EQ(markers.AlphaOf(1), 0u);
    EXPECT_EQ(markers.AlphaOf(2), 191u);
    const CompassMarkerEntry* far = markers.Entry(2);
    ASSERT_NE(far, nullptr);
    EXPECT_NEAR(far->x, (0.5f + 0.40625f) * 256, 1e-2f);
    EXPECT_NEAR(far->y, 128, 1e-2f);
    markers.SetHovered(2);
    markers.Update(View(Coord2f{1000, 5000}));
    EXPECT_EQ(markers.AlphaOf(2), 255u);

    Coord2f pos{0, 0};
    EXPECT_EQ(markers.MarkerAtFrame(Coord2f{far->x + 5, far->y}, &pos), 2u);
    EXPECT_EQ(pos.x, far->x);
    EXPECT_EQ(markers.MarkerAtFrame(Coord2f{far->x + 13, far->y}, nullptr), 0u);
    EXPECT_EQ(markers.MarkerAtFrame(Coord2f{128, 128}, nullptr), 1u);
    EXPECT_EQ(markers.MarkerAtWorld(Coord2f{1100, 5000}), 1u);
    EXPECT_EQ(markers.MarkerAtWorld(Coord2f{4000, 5000}), 0u); // marker 3 is hidden
    EXPECT_EQ(markers.MarkerAtWorld(Coord2f{NAN, 0}), 0u);
}

TEST_F(CompassMarkersTest, ExploringABlockRevealsItsMarkers) {
    Add(MkMarker(3, 4000, 5000, 2));
    CCompassMarkers markers(Rect2f{0, 0, 256, 256});
    ASSERT_NE(markers.Entry(3), nullptr);
    EXPECT_FALSE(markers.Entry(3)->visible);
    compassfake::TheWorld().bits[0] |= 0x8; // block (3, 0)
    EXPECT_FALSE(markers.Entry(3)->visible);
    EXPECT_TRUE(markers.OnUiMessage(0x1000008e, nullptr));
    EXPECT_TRUE(markers.Entry(3)->visible);
}

TEST_F(CompassMarkersTest, MarkerIdsFromTheServerAreChecked) {
    CCompassMarkers markers(Rect2f{0, 0, 256, 256});
    markers.AddOrRefresh(MkMarker(0, 1000, 5000, 3));
    markers.AddOrRefresh(MkMarker(COMPASS_MARKER_ID_LIMIT, 1000, 5000, 3));
    markers.AddOrRefresh(MkMarker(0xFFFFFFFFu, 1000, 5000, 3));
    EXPECT_EQ(compassfake::TheWorld().icons, 0);
    EXPECT_EQ(markers.Entry(0), nullptr);
    EXPECT_EQ(markers.Entry(0xFFFFFFFFu), nullptr);
    // A marker message for a marker the service does not have adds nothing.
    EXPECT_TRUE(markers.OnUiMessage(0x1000008f, reinterpret_cast<void*>(uintptr_t{12})));
    EXPECT_EQ(markers.Entry(12), nullptr);
    Add(MkMarker(12, 1000, 5000, 2));
    markers.OnUiMessage(0x1000008f, reinterpret_cast<void*>(uintptr_t{12}));
    ASSERT_NE(markers.Entry(12), nullptr);
    EXPECT_TRUE(markers.Entry(12)->visible);
    // Once removed it is neither drawn nor found.
    compassfake::TheWorld().markers.erase(12);
    markers.Update(View(Coord2f{1000, 5000}));
    EXPECT_EQ(markers.MarkerAtWorld(Coord2f{1000, 5000}), 0u);
    EXPECT_FALSE(markers.OnUiMessage(0x10000090, nullptr));
}
