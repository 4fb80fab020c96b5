/*
 * Tests the compass marker set against a fake map service. The service is a table of callbacks
 * over namespace variables, which the fixture resets and installs before a test builds its set.
 * Tests change the markers, explored bits or observer flag, then send a UI message or call Update,
 * and check visibility, alpha, position and hit tests. The order matters, since the set caches
 * what it has learnt from the service.
 */
#include "qv/ui/game/compass/compassmarker.h"

#include "qv/const/const.h"
#include "qv/mission/mscliapi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {
namespace compassmarkertest {

ConstMissionClientData s_mkMission{};
bool s_mkObserver = false;
// Eight by four blocks make 32 bits, so the explored grid fits the single word below.
CharCliMapDims s_mkDims{8, 4};
uint32_t s_mkBits[1] = {0x4}; // block (2, 0) explored
// Ordered by marker id, which MkEnum needs in order to resume from a cursor.
std::map<uint32_t, CharCliMarker> s_mkMarkers;
int s_mkIcons = 0;

// Treats the index as a cursor, returning the first marker whose id is not below it and moving the
// cursor one past that id. With ids 1 and 3 a start at 0 yields 1, then 3, then false, so gaps are
// skipped.
bool MkEnum(uint32_t* index, CharCliMarker* out) {
    auto it = s_mkMarkers.lower_bound(*index);
    if (it == s_mkMarkers.end())
        return false;
    *out = it->second;
    *index = it->first + 1;
    return true;
}

// Filled by position, so the callbacks must stay in the order of the fields of CompassMapProcs.
const CompassMapProcs s_mkProcs = {
    [] { return static_cast<const ConstMissionClientData*>(&s_mkMission); },
    [](float r[4]) {
        r[0] = 0;
        r[1] = 0;
        r[2] = 6144;
        r[3] = 6144;
    },
    [] { return uint32_t(MISSION_MAP_GAME); },
    [] { return 1u; },
    [] { return s_mkObserver; },
    [] { return 0u; },
    [](uint32_t, uint32_t, uint32_t) { return 0u; },
    [](uint32_t, CArray<uint8_t>*, Coord2u*) { return false; },
    [](const uint8_t*, Coord2u) { return HANDLE(nullptr); },
    [] { return s_mkDims; },
    [](uint32_t* words) {
        *words = 1;
        return static_cast<const uint32_t*>(s_mkBits);
    },
    MkEnum,
    [](uint32_t id, CharCliMarker* out) {
        auto it = s_mkMarkers.find(id);
        if (it == s_mkMarkers.end())
            return false;
        *out = it->second;
        return true;
    },
    [](uint32_t, uint32_t) {
        // Counts the icon requests, which shows how many markers the set accepted, whether visible
        // or not.
        ++s_mkIcons;
        return HANDLE(nullptr);
    },
};

// In the cases below, bit 0x2 lets a marker show at all and bit 0x1, together with it, lifts the
// need for an explored block. Bit 0x1 alone shows nothing.
CharCliMarker MkMarker(uint32_t id, float x, float y, uint32_t flags) {
    return CharCliMarker{id, AgentPoint{x, y, 0, 0}, 0, flags, 5000, u""};
}

class CompassMarkersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_mkMission = ConstMissionClientData{};
        s_mkMission.gameArea[0] = 64;
        s_mkMission.gameArea[2] = 128;
        s_mkMission.gameArea[3] = 64;
        s_mkObserver = false;
        s_mkDims = CharCliMapDims{8, 4};
        s_mkBits[0] = 0x4;
        s_mkMarkers.clear();
        s_mkIcons = 0;
        // Must happen before a test constructs its marker set, because the constructor already
        // reads the markers from the service.
        CompassMapInstall(&s_mkProcs);
    }
    void TearDown() override { CompassMapInstall(nullptr); }
    // Changes the fake service only. A set that already exists has to be told by a message.
    void Add(const CharCliMarker& m) { s_mkMarkers[m.markerId] = m; }
    CompassView View(Coord2f centre) const {
        // The frame is 256 square, so the world position given as centre appears at (128, 128).
        return CompassView{Rect2f{0, 0, 256, 256}, centre, Coord2f{0, 1}, Coord2f{0, 1}};
    }
};

} // namespace compassmarkertest
} // namespace

using namespace compassmarkertest;

TEST_F(CompassMarkersTest, VisibilityFollowsTheFlagsAndTheExploredBlocks) {
    CCompassMarkers markers(Rect2f{0, 0, 256, 256});
    // X 1000 falls in the explored block (2, 0) and x 4000 in the unexplored block (3, 0). A grid
    // width of 0 stands for a map without exploration data, where the 0x2 flag is enough.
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
        s_mkDims.x = c.dimsX;
        EXPECT_EQ(markers.Visible(c.marker), c.shown) << c.what;
    }
    // An observer sees the whole map.
    s_mkObserver = true;
    CCompassMarkers observed(Rect2f{0, 0, 256, 256});
    // With this grid width the same marker was hidden above, so the observer flag alone accounts
    // for its showing now.
    s_mkDims.x = 8;
    EXPECT_TRUE(observed.Visible(MkMarker(1, 4000, 5000, 2)));
}

TEST_F(CompassMarkersTest, AlphaFadesNearTheCentreAndHoldsOnTheRim) {
    // The alpha climbs with the distance up to 191 at 0.40625, where the rim begins, and stays
    // there. Hovering gives 255 at either distance tried, even at the centre.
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
    // One request for each marker, the hidden one included, made during construction.
    EXPECT_EQ(s_mkIcons, 3);
    markers.Update(View(Coord2f{1000, 5000}));
    EXPECT_EQ(markers.AlphaOf(1), 0u);
    EXPECT_EQ(markers.AlphaOf(2), 191u);
    // This pointer is used again after the second Update, so the test also relies on entries
    // staying where they are in memory.
    const CompassMarkerEntry* far = markers.Entry(2);
    ASSERT_NE(far, nullptr);
    // The rim is at 0.90625 of the width, which is x = 232. The marker lies due east, so its y
    // stays at the middle.
    EXPECT_NEAR(far->x, (0.5f + 0.40625f) * 256, 1e-2f);
    EXPECT_NEAR(far->y, 128, 1e-2f);
    markers.SetHovered(2);
    // The alpha is read after another Update, which takes the hover into account.
    markers.Update(View(Coord2f{1000, 5000}));
    EXPECT_EQ(markers.AlphaOf(2), 255u);

    Coord2f pos{0, 0};
    // Five units beside the marker still hits and 13 misses, so the hit radius lies between them.
    EXPECT_EQ(markers.MarkerAtFrame(Coord2f{far->x + 5, far->y}, &pos), 2u);
    EXPECT_EQ(pos.x, far->x);
    EXPECT_EQ(markers.MarkerAtFrame(Coord2f{far->x + 13, far->y}, nullptr), 0u);
    // Marker 1 has alpha 0 here, yet it is still found: fading out at the centre does not stop hit
    // tests, whereas being hidden does.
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
    s_mkBits[0] |= 0x8; // block (3, 0)
    // Visibility is cached in the entry, so a changed bit has no effect until the message below
    // makes the set evaluate it again.
    EXPECT_FALSE(markers.Entry(3)->visible);
    EXPECT_TRUE(markers.OnUiMessage(0x1000008e, nullptr));
    EXPECT_TRUE(markers.Entry(3)->visible);
}

TEST_F(CompassMarkersTest, MarkerIdsFromTheServerAreChecked) {
    CCompassMarkers markers(Rect2f{0, 0, 256, 256});
    markers.AddOrRefresh(MkMarker(0, 1000, 5000, 3));
    // The limit itself is already out of range; valid ids run from 1 to one below it.
    markers.AddOrRefresh(MkMarker(COMPASS_MARKER_ID_LIMIT, 1000, 5000, 3));
    markers.AddOrRefresh(MkMarker(0xFFFFFFFFu, 1000, 5000, 3));
    // Refused ids must not even cause an icon request.
    EXPECT_EQ(s_mkIcons, 0);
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
    s_mkMarkers.erase(12);
    // No removal message was sent, so Update itself has to notice that the service no longer has
    // the marker.
    markers.Update(View(Coord2f{1000, 5000}));
    EXPECT_EQ(markers.MarkerAtWorld(Coord2f{1000, 5000}), 0u);
    // A message the set does not handle returns false, unlike those above.
    EXPECT_FALSE(markers.OnUiMessage(0x10000090, nullptr));
}
