/*
 * Checks the full-screen world map on two levels: the camera, easing, tag filter and placement
 * functions by direct calls, then the whole map as a live frame. For the frame tests a fixture
 * resets one global set of fake game data, installs service tables that read it, and creates a
 * host frame that records what the map sends out. A test adjusts the fake data, opens the map,
 * feeds it pointer, key, update and notify messages, and reads back its state, visible rectangle,
 * children and the host's record. Data the map reads while it is created has to be set before it
 * is opened. Two clocks drive it: update messages advance the zoom animation, while the frame
 * timer drives the long press and the delayed close.
 */
#include "ui/game/map/gmmapworld.h"

#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frame_seams_test_util.h"
#include "base/util/file.h"
#include "gr/texop.h"
#include "text/coded.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/map/gmmapctllocationtag.h"
#include "ui/game/map/gmmaphelpers.h"
#include "ui/game/map/gmmapinfo.h"
#include "ui/game/map/gmmapwinlayers.h"
#include "ui/root/uistate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace gmmapworldtest {

// Infinity serves twice: as the point of the party flag in the fake services, and as a limitless
// size when a tag's label is measured.
constexpr float WINF = std::numeric_limits<float>::infinity();
// Size of the fake mission table. Record() answers null from this index on, so 50 and 5000 act as
// missions without a record.
constexpr uint32_t RECORDS = 12;

void ExpectRectNear(const Rect2f& r, float x0, float y0, float x1, float y1) {
    EXPECT_NEAR(r.x0, x0, 0.01f);
    EXPECT_NEAR(r.y0, y0, 0.01f);
    EXPECT_NEAR(r.x1, x1, 0.01f);
    EXPECT_NEAR(r.y1, y1, 0.01f);
}

// In detail 800 x 400 pixels round (1000, 500) are as many units: 600..1400 by 300..700. In the
// overview 2048 units over 400 pixels make 5.12 units a pixel, so the width covers 800 * 5.12 =
// 4096 units round the world's middle, and the centre set before plays no part.
TEST(GmMapWorldView, VisibleRectFitsTheWorldInTheOverviewAndOneUnitAPixelInDetail) {
    CGmMapWorldView v(Rect2u{0, 0, 4096, 2048});
    v.SetSize({800, 400});
    v.SetCentre({1000, 500});
    v.SetBlend(1);
    ExpectRectNear(v.GetVisibleRect(), 600, 300, 1400, 700);
    // Overview: the frame's smaller side (height) shows the whole world height.
    v.SetBlend(0);
    // SetBlend only stores the number. Without this call GetVisibleRect would go on returning the
    // rectangle cached for the detail view.
    v.Invalidate();
    ExpectRectNear(v.GetVisibleRect(), 2048 - 2048, 0, 2048 + 2048, 2048);
    // Cached until invalidated.
    v.SetBlend(1);
    ExpectRectNear(v.GetVisibleRect(), 0, 0, 4096, 2048);
    v.Invalidate();
    ExpectRectNear(v.GetVisibleRect(), 600, 300, 1400, 700);
}

// The view covers 600..1400 by 700..1300, so the world point (600, 700) is its top left corner and
// lands at the frame's left edge, 600 pixels up.
TEST(GmMapWorldView, FramePixelsAndWorldPointsConvertBothWays) {
    CGmMapWorldView v(Rect2u{0, 0, 4096, 4096});
    v.SetSize({800, 600});
    v.SetCentre({1000, 1000});
    v.SetBlend(1);
    // y grows downward on the world map and upward in the frame.
    const Coord2f top = v.WorldToFrame({600, 700});
    EXPECT_NEAR(top.x, 0, 0.01f);
    EXPECT_NEAR(top.y, 600, 0.01f);
    // Pixel (200, 150) is the world point (600 + 200, 1300 - 150) = (800, 1150). Converting it
    // back has to give the same pixel, which ties the two y flips together.
    const Coord2f p = v.FrameToWorld({200, 150});
    const Coord2f back = v.WorldToFrame(p);
    EXPECT_NEAR(back.x, 200, 0.01f);
    EXPECT_NEAR(back.y, 150, 0.01f);
    // A frame without a size converts nothing.
    v.SetSize({0, 0});
    v.Invalidate();
    EXPECT_TRUE(std::isinf(v.FrameToWorld({1, 1}).x));
    EXPECT_TRUE(std::isinf(v.WorldToFrame({1, 1}).x));
}

// The expected limits are half the frame in units, 400 and 300, although no blend is set here: the
// target is kept where a detail view would fit. (-500, 5000) therefore becomes (400, 3796). The
// third world is 600 by 300 units, smaller than the frame both ways, and gives its middle (400,
// 350).
TEST(GmMapWorldView, ClampKeepsTheViewInsideTheWorld) {
    struct Case {
        Rect2u world;
        Coord2f target;
        bool snap;
        Coord2f want;
    } cases[] = {
        {{0, 0, 4096, 4096}, {-500, 5000}, true, {400, 4096 - 300}},
        {{0, 0, 4096, 4096}, {2000, 2000}, false, {2000, 2000}},
        {{100, 200, 700, 500}, {0, 0}, true, {400, 350}}, // narrower than the view: its middle
    };
    for (const Case& c : cases) {
        CGmMapWorldView v(c.world);
        v.SetSize({800, 600});
        v.SetCentre({1, 1});
        v.SetTarget(c.target);
        v.Clamp(c.snap);
        EXPECT_FLOAT_EQ(v.Target().x, c.want.x);
        EXPECT_FLOAT_EQ(v.Target().y, c.want.y);
        // Without snap only the target is limited, and the centre stays at 1 until the spring is
        // updated. With snap the centre jumps to the limited target at once.
        EXPECT_FLOAT_EQ(v.Centre().x, c.snap ? c.want.x : 1);
    }
}

// At 0.5 the curve gives 3 * 0.25 - 2 * 0.125 = 0.5. An input of 2 has to be limited first,
// because the bare formula would give 12 - 16 = -4. In the table the two zoom directions differ:
// zooming in shows the small dots in phase 2 but not in 1, zooming out in phases 1 and 2 but not
// in 0.
TEST(GmMapWorld, EaseAndTagFlagsFollowTheZoom) {
    EXPECT_FLOAT_EQ(GmMapWorldEase(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(GmMapWorldEase(0), 0);
    EXPECT_FLOAT_EQ(GmMapWorldEase(1), 1);
    EXPECT_FLOAT_EQ(GmMapWorldEase(2), 1);
    struct Case {
        uint32_t state, phase;
        bool overview, enabled;
    } cases[] = {
        {GM_MAP_WORLD_OVERVIEW, 0, true, true},   {GM_MAP_WORLD_DETAIL, 2, false, true},
        {GM_MAP_WORLD_ZOOM_IN, 2, true, false},   {GM_MAP_WORLD_ZOOM_IN, 1, false, false},
        {GM_MAP_WORLD_ZOOM_OUT, 0, false, false}, {GM_MAP_WORLD_ZOOM_OUT, 1, true, false},
        {GM_MAP_WORLD_ZOOM_OUT, 2, true, false},  {GM_MAP_WORLD_DRAGGING, 0, false, false},
        {GM_MAP_WORLD_CREATED, 3, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmMapWorldOverviewFlag(c.state, c.phase), c.overview) << c.state << c.phase;
        EXPECT_EQ(GmMapWorldTagsEnabled(c.state), c.enabled) << c.state;
    }
}

TEST(GmMapWorld, TagFilter) {
    // A location that passes every condition, so that each row below shows the effect of just the
    // facts it changes. The values are positional and have to follow the field order of
    // GmMapWorldTagFacts.
    const GmMapWorldTagFacts base{true, false, false, false, false, false, GM_MAP_LOCATION_ICON,
                                  true};
    struct Case {
        const char* what;
        void (*change)(GmMapWorldTagFacts&);
        bool shown;
    } cases[] = {
        {"a plain location", [](GmMapWorldTagFacts&) {}, true},
        {"no position", [](GmMapWorldTagFacts& f) { f.hasPosition = false; }, false},
        {"port-list location without ports", [](GmMapWorldTagFacts& f) { f.portListOnly = true; },
         false},
        {"port-list location with ports",
         [](GmMapWorldTagFacts& f) { f.portListOnly = f.hasPorts = true; }, true},
        {"another guild's hall", [](GmMapWorldTagFacts& f) { f.guildHall = true; }, false},
        {"the own guild's hall",
         [](GmMapWorldTagFacts& f) { f.guildHall = f.ownGuildHall = true; }, true},
        {"halls only: a plain location", [](GmMapWorldTagFacts& f) { f.hallsOnly = true; }, false},
        {"halls only: the own hall",
         [](GmMapWorldTagFacts& f) { f.hallsOnly = f.guildHall = f.ownGuildHall = true; }, true},
        {"travel flag alone",
         [](GmMapWorldTagFacts& f) { f.locationFlags = GM_MAP_LOCATION_TRAVEL; }, false},
        {"a name alone", [](GmMapWorldTagFacts& f) { f.locationFlags = GM_MAP_LOCATION_NAME; },
         true},
        {"outside the area", [](GmMapWorldTagFacts& f) { f.inArea = false; }, false},
    };
    for (const Case& c : cases) {
        // Each row works on its own copy; changes made to a shared one would carry over into the
        // rows after it.
        GmMapWorldTagFacts f = base;
        c.change(f);
        EXPECT_EQ(GmMapWorldShowsTag(f), c.shown) << c.what;
    }
}

// The side is chosen per axis by comparing the point with the middle. For the inset, (100, 100)
// lies before the middle (500, 400), so it starts at 100 + 28 = 128. (900, 700) lies beyond it, so
// the gap and the inset's own size are taken off: 900 - 28 - 50 = 822 and 700 - 28 - 40 = 632.
TEST(GmMapWorld, InsetAndPanelGoTowardsTheMiddle) {
    const Rect2u world{0, 0, 1000, 800};
    ExpectRectNear(GmMapWorldInsetRect({100, 100}, {50, 40}, world), 128, 128, 178, 168);
    ExpectRectNear(GmMapWorldInsetRect({900, 700}, {50, 40}, world), 822, 632, 872, 672);
    const Coord2f a = GmMapWorldPanelPos({100, 100}, {200, 150}, {800, 600});
    EXPECT_FLOAT_EQ(a.x, 128);
    EXPECT_FLOAT_EQ(a.y, 128);
    const Coord2f b = GmMapWorldPanelPos({700, 500}, {200, 150}, {800, 600});
    EXPECT_FLOAT_EQ(b.x, 700 - 28 - 200);
    EXPECT_FLOAT_EQ(b.y, 500 - 28 - 150);
}

// ---- The frame ----

struct Fake {
    // What the fake services answer from. It has to be reachable as a global, because the service
    // tables hold plain function pointers and a lambda that captures cannot become one.
    ConstMissionClientData records[RECORDS]{};
    ConstWorldData world{};
    uint32_t current = 1;
    bool observer = false, gameMaster = false;
    uint32_t missionType = 0;
    // MISSIONS is one past the valid mission numbers and stands for no guild hall.
    uint32_t hall = MISSIONS;
    uint8_t guildKey[16] = {};
    bool hasGuild = true;
    Coord2f player{0, 0}; // game units; (0, 0) none
    // Backs preference flag 70, the only flag the fake preferences keep. The map reads it when it
    // opens and writes it when the inset is toggled.
    uint32_t prefInset = 0;
    std::vector<AgentPoint> mapPoints;
};
// SetUp assigns a fresh Fake to this object instead of replacing the object, so pointers into its
// records keep their address.
Fake s_f;

// Hands out the live record, not a copy, so a test can change a mission after the map is open and
// the next lookup sees the change.
const ConstMissionClientData* Record(uint32_t m) {
    return m < RECORDS ? &s_f.records[m] : nullptr;
}

// The fixed answers reappear as expected values: a tag's double click has to send territory 2 and
// language 3 from preferredDistrict. The guild key is null without a guild, which is how the map
// learns that it cannot travel to a hall.
const GmMapWorldProcs s_worldProcs = {
    .isGameMaster = [] { return s_f.gameMaster; },
    .missionType = [] { return s_f.missionType; },
    .guildHallMission = [] { return s_f.hall; },
    .ownGuildKey = []() -> const uint8_t* { return s_f.hasGuild ? s_f.guildKey : nullptr; },
    .prefGetFlag = [](uint32_t flag) { return flag == 70 ? s_f.prefInset : 0u; },
    .prefSetFlag =
        [](uint32_t flag, uint32_t value) {
            if (flag == 70)
                s_f.prefInset = value;
        },
    .preferredDistrict =
        [](uint32_t, int32_t* territory, uint32_t* language) {
            *territory = 2;
            *language = 3;
        },
    .cameraHeading =
        [](Coord2f* d) {
            *d = {0, 1};
            return true;
        },
};

// The tags get neutral answers for party, records, unlocks and faction, so what they show depends
// on the mission records. The kind comes from the record's mapType and the location flags from the
// real function, which lets a test turn a mission into a hall, or into a location without a tag,
// by its type alone.
const GmMapLocationProcs s_tagProcs = {
    .mission = Record,
    .kind = [](uint32_t m) { return m < RECORDS ? s_f.records[m].mapType : 0u; },
    .partyMode = [] { return false; },
    .records = [](uint32_t, bool) { return 0u; },
    .locationBit = [](uint32_t) { return false; },
    .unlocked = [](uint32_t) { return false; },
    .faction = [](uint32_t) { return uint32_t(GM_MAP_FACTION_NONE); },
    .locationFlags = GmMapGetLocationFlags,
    .questMission = [] { return MISSIONS; },
    .currentMission = [] { return s_f.current; },
};

// What the map tells its parent and broadcasts.
struct Seen {
    // Copies of what arrives at the host, in order of arrival. The messages carry pointers to the
    // sender's data, so the contents are copied while the message is being handled.
    std::vector<uint32_t> notifies;
    std::vector<UiMsgTravelDistrict> districts;
    std::vector<std::vector<uint32_t>> keys;
    uint32_t returns = 0;
};
Seen s_seen;

// The host's procedure. It signs up for the three travel messages while it is created, before a
// map exists, so that none sent later is missed. Those three end here; everything else goes on to
// the base procedure after it has been recorded.
int ParentSpy(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameRegisterMsg(hdr->frameId, UI_MSG_TRAVEL_DISTRICT);
        FrameRegisterMsg(hdr->frameId, UI_MSG_TRAVEL_KEY);
        FrameRegisterMsg(hdr->frameId, UI_MSG_TRAVEL_RETURN);
        break;
    case FRAME_MSG_NOTIFY:
        // Keeps only notifications from the child with code 133, the code Open() gives the map,
        // and only ids from FRAME_NOTIFY_EX on. Lower ids would otherwise spoil the tests that
        // expect an exact list or an empty one.
        if (p1 && static_cast<const FrameNotify*>(p1)->code == 133 &&
            static_cast<const FrameNotify*>(p1)->notifyId >= FRAME_NOTIFY_EX)
            s_seen.notifies.push_back(static_cast<const FrameNotify*>(p1)->notifyId);
        break;
    case UI_MSG_TRAVEL_DISTRICT:
        s_seen.districts.push_back(*static_cast<const UiMsgTravelDistrict*>(p1));
        return 0;
    case UI_MSG_TRAVEL_KEY: {
        // The key message's parameter is read as four 32-bit words, the 16 bytes of a guild key.
        const auto* w = static_cast<const uint32_t*>(p1);
        s_seen.keys.emplace_back(w, w + 4);
        return 0;
    }
    case UI_MSG_TRAVEL_RETURN:
        ++s_seen.returns;
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Answers the destination the test gives.
GmMapTravelDestination s_destination{};
// Stands in for the travel panel. It answers with the value s_destination has when the map asks,
// so a test sets that before it sends the travel notification. Returning 1 marks the question as
// answered.
int PanelStub(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == GM_MAP_INFO_MSG_GET_DESTINATION && p1) {
        *static_cast<GmMapTravelDestination*>(p1) = s_destination;
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
uint32_t s_dialogChoice[4] = {};
// Stands in for the mission dialog and copies out all four words of the choice. Tests set just the
// first word, the mission; the other three stay 0.
int DialogStub(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == GM_MAP_WORLD_MSG_GET_MISSION && p1) {
        std::memcpy(p1, s_dialogChoice, sizeof(s_dialogChoice));
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// 12 / 32 + 1 is one word, and ~0u sets its 32 bits, so every fake mission is on the character's
// map. Only this first word is filled and the callback reports a length of one word; a table
// reaching past mission 31 would need both extended.
uint32_t s_allBits[RECORDS / 32 + 1] = {~0u};

// Sets up the fake world and the host for each test and offers short calls to open the map and
// send it messages. The two tables that are changed per test are members, so they last until
// TearDown takes them out of use.
class GmMapWorldTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_f = Fake{};
        s_seen = Seen{};
        // The last two values are the world's extent, 4096 by 4096. That is more than
        // GM_MAP_WORLD_ZOOMABLE_UNITS, so unless a test changes it the map has an overview.
        s_f.world = ConstWorldData{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4096, 4096};
        // Mission 1: the current map, 100 x 100 units at (1000, 1000).
        for (uint32_t m = 0; m < RECORDS; ++m) {
            s_f.records[m].world = 1;
            s_f.records[m].mapType = 5;
            // Spreads the locations along a diagonal, 300 units apart: mission 0 at (500, 500),
            // mission 3 at (1400, 1400), mission 11 at (3800, 3800), all inside the world. The tag
            // tests rely on these places.
            s_f.records[m].iconX = 500 + 300 * m;
            s_f.records[m].iconY = 500 + 300 * m;
        }
        // Both areas get the same corners, so mission 1 has the same rectangle whichever of them
        // is used.
        for (uint32_t* area : {s_f.records[1].outpostArea, s_f.records[1].gameArea}) {
            area[0] = area[1] = 1000;
            area[2] = area[3] = 1100;
        }
        // The last player point outlives a map and a test. Left over from an earlier test it would
        // count as a known position, and a big world would then open in detail instead of in the
        // overview.
        GmMapWorldResetPlayerPoint();
        // Starts from the table in force and replaces just the entries below, so entries not named
        // here keep their present functions.
        m_query = GmMapQuery();
        m_query.ConstMissionGet = Record;
        m_query.ConstMissionGetChapterData = [](uint32_t) -> const ConstMissionChapterData* {
            return nullptr;
        };
        // The current map is 9600 by 9600 game units and covers 100 by 100 units of the world map,
        // which makes 96 game units per map unit. The factor 96 in the tests comes from this.
        m_query.MapGetRect = [](float r[4]) {
            r[0] = r[1] = 0;
            r[2] = r[3] = 9600;
        };
        m_query.MissionCliGetMap = [] { return uint32_t(MISSION_MAP_GAME); };
        m_query.MissionCliGetWorld = [] { return 1u; };
        m_query.MissionCliIsObserver = [] { return uint32_t(s_f.observer); };
        m_query.MissionCliGetChapterAccess = [] { return 0u; };
        m_query.CharCliGetMissionMapBits = [](uint32_t* words) -> const uint32_t* {
            *words = 1;
            return s_allBits;
        };
        m_query.CharCliChallengeGetActive = [](uint32_t*, AgentPoint*, uint32_t*) { return false; };
        m_query.CharCliIsPvpCharacter = [] { return 0u; };
        GmMapQueryInstall(&m_query);
        m_win = GmMapWindowServices();
        m_win.missionId = [] { return s_f.current; };
        m_win.mission = Record;
        m_win.world = [](uint32_t w) -> const ConstWorldData* { return w == 1 ? &s_f.world : nullptr; };
        // Shares the function assigned above, so both tables report the same rectangle. This line
        // has to stay after the one that sets m_query.MapGetRect.
        m_win.mapRect = m_query.MapGetRect;
        m_win.mapKind = [] { return uint32_t(MISSION_MAP_GAME); };
        m_win.missionFlags = [] { return 0u; };
        m_win.isObserver = [] { return s_f.observer; };
        // Reports a controlled character only when x is not 0, so a test that wants a player needs
        // a non-zero x.
        m_win.controlledPosition = [](Coord2f* p) {
            *p = s_f.player;
            return s_f.player.x != 0;
        };
        m_win.sendMapPoint = [](const AgentPoint& p) { s_f.mapPoints.push_back(p); };
        m_win.mapPointAllowed = [] { return false; };
        m_win.hasHeroes = [] { return false; };
        m_win.markerEnum = [](uint32_t*, CharCliMarker*) { return false; };
        m_win.markerGet = [](uint32_t, CharCliMarker*) { return false; };
        m_win.exploredDims = [] { return CharCliMapDims{0, 0}; };
        m_win.exploredBits = [](uint32_t* words) -> const uint32_t* {
            *words = 0;
            return nullptr;
        };
        m_win.sendTravel = [](uint32_t) {};
        m_win.partyFlag = [] { return AgentPoint{WINF, WINF, 0, 0}; };
        m_win.heroCount = [] { return 0u; };
        m_win.heroEnum = [](uint32_t) -> const CharCliActiveHero* { return nullptr; };
        m_win.currentMarker = [] { return 0u; };
        m_win.enumAgents = [](uint32_t, CArray<uint32_t>*) {};
        m_win.agentPosition = [](uint32_t, Coord2f*) { return false; };
        m_win.controlledAgent = [] { return 0u; };
        m_win.activeQuest = [](uint32_t*, Coord2f*) { return false; };
        // The service returns a pointer, so the number needs storage that outlives the call.
        m_win.zoom = []() -> float* {
            static float zoom = 1;
            return &zoom;
        };
        m_win.cameraView = [](Coord3f*, Coord3f*) { return false; };
        m_win.loadPicture = [](uint32_t, CArray<uint8_t>*, Coord2u*) { return false; };
        // The tables go in before a map is created, because the map already asks them for its
        // world, tags and title while it opens.
        GmMapWindowInstall(&m_win);
        GmMapWorldInstall(&s_worldProcs);
        GmMapLocationInstall(&s_tagProcs);
        m_host = Ctl(ParentSpy, 0, 0, 0, 800, 600, nullptr, 50);
    }
    // Undoes SetUp in reverse. The host is destroyed while the fakes are still installed, so
    // whatever the frames ask for on their way out is still answered by them. Null then puts the
    // defaults back.
    void TearDown() override {
        if (m_host && FrameIsValid(m_host))
            FrameDestroy(m_host);
        GmMapLocationInstall(nullptr);
        GmMapWorldInstall(nullptr);
        GmMapWindowInstall(nullptr);
        GmMapQueryInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    void Open(uint32_t world = 1) {
        // The map receives the address of this function's own parameter, so the index can be read
        // only while the frame is being created. The code 133 is the one ParentSpy filters on.
        m_map = FrameCreate(m_host, 0xa0, 133, GmMapWorldProc, &world, nullptr);
        FrameSetRect(m_map, Coord2f{0, 0}, Coord2f{800, 600});
        // The view's size and the choice of tags depend on the frame's rectangle, so the layout
        // runs before a test looks at anything.
        FrameLayoutRun();
    }
    uint32_t State() const { return GmMapWorldGetState(m_map); }
    // Pointer positions are -1..1 across the frame.
    void Mouse(uint32_t msg, uint32_t button, uint32_t held, float px, float py) {
        // Takes pixels of the 800 x 600 frame with y up and scales them to the range the frame
        // expects: (200, 150) becomes (-0.5, -0.5), the lower left quarter. Button is the one that
        // changed (0 left, 2 right); held is the set still down after the event.
        FrameMsgMouse m{button, 0, px / 400 - 1, py / 300 - 1, 1, held, 0};
        Deliver(m_map, msg, &m, nullptr);
    }
    // Moves the zoom animation on but not the timers. The long press and the delayed close need
    // FrameTimerAdvance instead.
    void Update(float seconds) {
        FrameMsgUpdate u{seconds, seconds};
        Deliver(m_map, FRAME_MSG_UPDATE, &u, nullptr);
    }
    void Notify(uint32_t child, uint32_t code, uint32_t id) {
        FrameNotify n{child, code, id, nullptr, nullptr};
        Deliver(m_map, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    // Tag codes are mission numbers moved up by 8, so mission 4 is child 12. A failed ASSERT
    // leaves only this helper, not the calling test, which goes on without the notification having
    // been sent.
    void NotifyTag(uint32_t mission, uint32_t id) {
        const uint32_t tag = FrameGetChild(m_map, GM_MAP_WORLD_CHILD_TAG_FIRST + mission);
        ASSERT_NE(tag, 0u) << mission;
        Notify(tag, GM_MAP_WORLD_CHILD_TAG_FIRST + mission, id);
    }
    GmMapQueryProcs m_query{};
    GmMapWindowProcs m_win{};
    uint32_t m_host = 0, m_map = 0;
};

TEST_F(GmMapWorldTest, ASmallWorldStaysInDetailWithoutZoomOut) {
    // Exactly at the limit: only a world larger than 2048 units has an overview. The press is held
    // for 0.5 s, twice what starts a zoom out elsewhere, and the state still has to stay in
    // detail.
    s_f.world = ConstWorldData{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2048, 2048};
    Open();
    EXPECT_EQ(State(), GM_MAP_WORLD_DETAIL);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, FRAME_MOUSE_LEFT, 400, 300);
    FrameTimerAdvance(0.5f);
    Update(0.5f);
    EXPECT_EQ(State(), GM_MAP_WORLD_DETAIL);
    const Rect2f r = GmMapWorldGetVisibleRect(m_map);
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 800);
}

// The frame system sends its render message, in which the map draws itself, and pointers in
// -1..1 only to a clipping frame: without the style nothing of the map is drawn.
TEST_F(GmMapWorldTest, TheMapIsAClippingFrameSoThatItIsDrawn) {
    Open();
    EXPECT_TRUE(FrameTestStyles(m_map, FRAME_STYLE_CLIP_CHILDREN));
}

TEST_F(GmMapWorldTest, WithoutAKnownPositionABigWorldOpensInTheOverviewAndZoomsInOnAClick) {
    Open();
    ASSERT_EQ(State(), GM_MAP_WORLD_OVERVIEW);
    Rect2f r = GmMapWorldGetVisibleRect(m_map);
    EXPECT_NEAR(r.y1 - r.y0, 4096, 0.1f); // the world's height fills the frame's smaller side
    // A click at the frame's lower-left quarter: the detail view centres there, clamped.
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, FRAME_MOUSE_LEFT, 200, 150);
    EXPECT_EQ(State(), GM_MAP_WORLD_ZOOM_IN);
    Update(0.2f);
    EXPECT_EQ(State(), GM_MAP_WORLD_ZOOM_IN);
    // 0.2 s leaves the zoom running and 0.45 s in total ends it.
    Update(0.25f);
    EXPECT_EQ(State(), GM_MAP_WORLD_DETAIL);
    r = GmMapWorldGetVisibleRect(m_map);
    EXPECT_NEAR(r.x1 - r.x0, 800, 0.01f);
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    // The overview shows 4096 / 600 = 6.83 units a pixel, so it is 5461 units wide and starts at
    // 2048 - 2731 = -683. A quarter of the width further on is 683, which is above the lower limit
    // of 400, so the clamp does not change it.
    const float overviewX0 = 2048 - 4096 * 800.0f / 600 / 2;
    EXPECT_NEAR(cx, std::max(400.0f, overviewX0 + 4096 * 800.0f / 600 / 4), 0.5f);
    EXPECT_NEAR(cy, 3072, 0.5f); // frame y up, map y down
}

TEST_F(GmMapWorldTest, ALongPressZoomsOutAndAMovedPressDragsInstead) {
    // Game point (4800, 4800) is 50 map units in from each side of mission 1's rectangle, so the
    // player stands at (1050, 1050). With a known position the map opens in detail.
    s_f.player = {96 * 50, 9600 - 96 * 50}; // inside mission 1's rectangle
    Open();
    ASSERT_EQ(State(), GM_MAP_WORLD_DETAIL);
    const uint32_t tag = FrameGetChild(m_map, GM_MAP_WORLD_CHILD_TAG_FIRST + 1);
    ASSERT_NE(tag, 0u);
    EXPECT_TRUE(FrameIsEnabled(tag));
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, FRAME_MOUSE_LEFT, 400, 300);
    FrameTimerAdvance(0.25f);
    EXPECT_EQ(State(), GM_MAP_WORLD_ZOOM_OUT);
    EXPECT_FALSE(FrameIsEnabled(tag)); // no clicks on tags while the map zooms
    Update(0.2f); // half way: the blend follows the ease
    const Rect2f half = GmMapWorldGetVisibleRect(m_map);
    // At half time the ease gives 0.5, so the scale is the mean of the overview's 4096 / 600 and
    // the detail view's 1 unit a pixel. Over 600 pixels that is 2048 + 300 = 2348 units.
    EXPECT_NEAR(half.y1 - half.y0, 600 * (0.5f * 4096 / 600 + 0.5f), 0.5f);
    // 0.39 s in total is still zooming and 0.41 s is finished, which pins the length of a zoom to
    // about 0.4 s.
    Update(0.19f);
    EXPECT_EQ(State(), GM_MAP_WORLD_ZOOM_OUT);
    Update(0.02f);
    EXPECT_EQ(State(), GM_MAP_WORLD_OVERVIEW);
    // Looks the tag up again instead of using the earlier id, so the check also holds if the zoom
    // replaced the tag's frame.
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_TAG_FIRST + 1)));

    // Back in detail: a press that moves 3 pixels drags, and no zoom-out follows.
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, FRAME_MOUSE_LEFT, 400, 300);
    Update(0.5f);
    ASSERT_EQ(State(), GM_MAP_WORLD_DETAIL);
    const Rect2f before = GmMapWorldGetVisibleRect(m_map);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, FRAME_MOUSE_LEFT, 400, 300);
    Mouse(FRAME_MSG_MOUSE_MOVE, 0, FRAME_MOUSE_LEFT, 400, 300);
    Mouse(FRAME_MSG_MOUSE_MOVE, 0, FRAME_MOUSE_LEFT, 402, 300);
    EXPECT_EQ(State(), GM_MAP_WORLD_DETAIL);
    Mouse(FRAME_MSG_MOUSE_MOVE, 0, FRAME_MOUSE_LEFT, 403, 300);
    EXPECT_EQ(State(), GM_MAP_WORLD_DRAGGING);
    Mouse(FRAME_MSG_MOUSE_MOVE, 0, FRAME_MOUSE_LEFT, 453, 300);
    // Well past the long-press time. Once a drag has begun the waiting zoom out must not start any
    // more.
    FrameTimerAdvance(0.5f);
    EXPECT_EQ(State(), GM_MAP_WORLD_DRAGGING);
    const Rect2f after = GmMapWorldGetVisibleRect(m_map);
    // The shift is 453 - 402 = 51 units, not 53. The two pixels moved before the drag began are
    // not made up for, but the step from 402 to 403 that starts it already moves the map.
    EXPECT_NEAR(after.x0, before.x0 - 51, 0.01f); // the map follows the pointer
    Mouse(FRAME_MSG_MOUSE_UP, 0, 0, 453, 300);
    EXPECT_EQ(State(), GM_MAP_WORLD_DETAIL);
}

TEST_F(GmMapWorldTest, AShortClickInTheDetailViewDoesNotZoomOut) {
    s_f.player = {96 * 50, 9600 - 96 * 50};
    Open();
    ASSERT_EQ(State(), GM_MAP_WORLD_DETAIL);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, FRAME_MOUSE_LEFT, 400, 300);
    FrameTimerAdvance(0.1f);
    Mouse(FRAME_MSG_MOUSE_UP, 0, 0, 400, 300);
    // 0.35 s have passed since the press, more than the 0.25 s that start a zoom out, so the
    // release at 0.1 s must have called it off.
    FrameTimerAdvance(0.25f);
    EXPECT_EQ(State(), GM_MAP_WORLD_DETAIL);
    // Releasing another button leaves a held left press to zoom out.
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, FRAME_MOUSE_LEFT, 400, 300);
    Mouse(FRAME_MSG_MOUSE_UP, 2, FRAME_MOUSE_LEFT, 400, 300);
    FrameTimerAdvance(0.25f);
    EXPECT_EQ(State(), GM_MAP_WORLD_ZOOM_OUT);
}

// The right button needs neither the 3 pixel threshold nor a waiting time. What ends the drag is
// the set of buttons still held, not the button that was released: with the left one still down it
// goes on.
TEST_F(GmMapWorldTest, ARightPressDragsAtOnceUntilBothButtonsAreUp) {
    s_f.player = {96 * 50, 9600 - 96 * 50};
    Open();
    Mouse(FRAME_MSG_MOUSE_DOWN, 2, FRAME_MOUSE_RIGHT, 400, 300);
    EXPECT_EQ(State(), GM_MAP_WORLD_DRAGGING);
    Mouse(FRAME_MSG_MOUSE_UP, 2, FRAME_MOUSE_LEFT, 400, 300);
    EXPECT_EQ(State(), GM_MAP_WORLD_DRAGGING);
    Mouse(FRAME_MSG_MOUSE_UP, 0, 0, 400, 300);
    EXPECT_EQ(State(), GM_MAP_WORLD_DETAIL);
}

TEST_F(GmMapWorldTest, TagsShowOnlyTheLocationsTheWorldOffers) {
    s_f.records[3].mapType = 4; // another guild's hall
    s_f.records[4].mapType = 4; // the own hall
    s_f.hall = 4;
    s_f.records[5].missionFlags = 0x10000; // reached through ports the character lacks
    s_f.records[6].world = 2;
    // The areas of this record are zero already, so clearing the point leaves the mission without
    // any position.
    s_f.records[7].iconX = s_f.records[7].iconY = 0; // nowhere
    s_f.records[8].mapType = 14;                     // no image and no name
    Open();
    std::vector<uint32_t> tagged;
    for (uint32_t m = 0; m < RECORDS; ++m)
        if (FrameGetChild(m_map, GM_MAP_WORLD_CHILD_TAG_FIRST + m))
            tagged.push_back(m);
    // Missions 3, 5, 6, 7 and 8 drop out for the five reasons above. The far ones such as 11 are
    // present because the map is in the overview, where the whole world is visible.
    EXPECT_EQ(tagged, (std::vector<uint32_t>{0, 1, 2, 4, 9, 10, 11}));
}

TEST_F(GmMapWorldTest, InDetailOnlyTagsNearTheViewExistAndFollowADrag) {
    s_f.player = {96 * 50, 9600 - 96 * 50}; // map point (1050, 1050)
    Open();
    ASSERT_EQ(State(), GM_MAP_WORLD_DETAIL);
    auto tagged = [this] {
        std::vector<uint32_t> out;
        for (uint32_t m = 0; m < RECORDS; ++m)
            if (FrameGetChild(m_map, GM_MAP_WORLD_CHILD_TAG_FIRST + m))
                out.push_back(m);
        return out;
    };
    // Visible 650..1450 x 750..1350, grown by 200 and 100 pixels' worth.
    EXPECT_EQ(tagged(), (std::vector<uint32_t>{1, 2, 3}));
    // Dragging the view 600 units to the south-east brings the next locations in.
    Mouse(FRAME_MSG_MOUSE_DOWN, 2, FRAME_MOUSE_RIGHT, 700, 100);
    Mouse(FRAME_MSG_MOUSE_MOVE, 2, FRAME_MOUSE_RIGHT, 700, 100);
    Mouse(FRAME_MSG_MOUSE_MOVE, 2, FRAME_MOUSE_RIGHT, 100, 700);
    // The view is now 1250..2050 by 1350..1950, grown to 1050..2250 by 1250..2050. Missions 3, 4
    // and 5 at 1400, 1700 and 2000 lie inside. Mission 2 at (1100, 1100) fits in x but not in y,
    // and its tag has to be gone.
    EXPECT_EQ(tagged(), (std::vector<uint32_t>{3, 4, 5}));
}

TEST_F(GmMapWorldTest, TheTitleNamesTheAreaUnlessObserving) {
    s_f.records[1].name = 4321;
    for (bool observing : {false, true}) {
        s_f.observer = observing;
        Open();
        CArray<char16_t> coded{64};
        CtlTextGetCodedText(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_TITLE), &coded);
        const std::u16string area = TextEncodeId(4321);
        // Builds the expected title in coded form, so the comparison needs no translated texts.
        // The area's name is an argument of the first text only when not observing; the two ids
        // added after it are the same in both cases.
        std::u16string want = observing ? std::u16string(TextEncodeId(689))
                                        : std::u16string(TextEncode(688, 10u, area.c_str(), 0u));
        want = TextEncodeAppendId(want.c_str(), 2);
        want = TextEncodeAppendId(want.c_str(), 698);
        EXPECT_EQ(std::u16string(coded.Ptr()), want) << observing; // zero-terminated
        // Observing shows no position icon: there is no home rectangle.
        EXPECT_EQ(FrameIsShown(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_ICON)), !observing);
        // Removes the map so that the second round opens a new one under the same host, this time
        // as an observer.
        FrameDestroy(m_map);
    }
}

// The position icon's art is loaded with its texture flags and drawn by a material whose layer
// the renderer takes and that shows the picture: its colour and alpha scaled by the frame's
// opacity, never added to (an added constant colour and vertex alpha drew a white square), and
// its coordinates through texture transform 0, which turns the arrow to the camera's heading.
TEST_F(GmMapWorldTest, ThePositionIconsMaterialShowsItsPictureTurned) {
    struct Seen {
        // The load flags start with every bit set, so that a picture that was never loaded cannot
        // pass for one loaded with flags 0.
        uint32_t loadFlags = 0xFFFFFFFF, op = 0, layerFlags = 0, materials = 0;
    };
    // Static, because the renderer's entries are plain function pointers and their lambdas cannot
    // capture a local. The assignment below clears it in case the test runs more than once in a
    // process.
    static Seen seen;
    seen = Seen{};
    FrameRendererProcs& gr = frametest::TestRenderer();
    // gr refers to the shared test renderer itself, so the table is copied before entries are
    // replaced and put back as soon as the map is open.
    const FrameRendererProcs saved = gr;
    // Only the icon's picture gets a handle, the made-up value 0x10. The material function can
    // then tell the icon's material from the others by its texture.
    gr.grTextureLoad = [](const char16_t* path, uint32_t flags) -> HANDLE {
        if (ExtractArchiveFileId(path, nullptr) != 23867)
            return nullptr;
        seen.loadFlags = flags;
        return reinterpret_cast<HANDLE>(uintptr_t(0x10));
    };
    // The handle is no real texture, so there is nothing to release.
    gr.grTextureRelease = [](HANDLE) {};
    gr.grMaterialCreate = [](HANDLE texture, uint32_t op, uint32_t flags, uint32_t,
                             uint32_t) -> HANDLE {
        if (texture != reinterpret_cast<HANDLE>(uintptr_t(0x10)))
            return nullptr;
        ++seen.materials;
        seen.op = op;
        seen.layerFlags = flags;
        return nullptr;
    };
    Open();
    gr = saved;
    EXPECT_EQ(seen.materials, 1u);
    EXPECT_EQ(seen.loadFlags, 16u);
    EXPECT_EQ(seen.op, 7u);
    EXPECT_EQ(IGrTexFlagsFault(1, &seen.layerFlags), nullptr);
    EXPECT_EQ(seen.layerFlags & GR_TEXFLAG_OP_ARG_MASK, uint32_t(GR_TEXFLAG_MODULATE_ARG));
    EXPECT_EQ(seen.layerFlags & GR_TEXFLAG_ARG_COLOR_MASK, 0u);
    EXPECT_EQ(seen.layerFlags & GR_TEXFLAG_ARG_ALPHA_MASK, uint32_t(GR_TEXFLAG_CONSTANT_ALPHA));
    EXPECT_TRUE(seen.layerFlags & GR_TEXFLAG_TRANSFORM);
    // Turning the picture moves its corners outside the range 0..1. With clamping the edge pixels
    // are repeated there; with wrapping, parts of the arrow would show up again at the corners.
    EXPECT_EQ(seen.layerFlags & (GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V),
              uint32_t(GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V));
}

// Double-clicking mission 2 has to ask for mission 9, which its record names as successor. The map
// stays open at 0.4 s and has asked to close by 0.6 s, exactly once.
TEST_F(GmMapWorldTest, TravelGoesToTheSuccessorAndClosesTheMapHalfASecondLater) {
    s_f.records[2].missionFlags = 0x8000000;
    s_f.records[2].linkedMission = 9;
    Open();
    NotifyTag(2, GM_MAP_TAG_NOTIFY_DOUBLE_CLICK);
    ASSERT_EQ(s_seen.districts.size(), 1u);
    EXPECT_EQ(s_seen.districts[0].mission, 9u);
    EXPECT_EQ(s_seen.districts[0].territory, 2u);
    EXPECT_EQ(s_seen.districts[0].language, 3u);
    EXPECT_EQ(s_seen.districts[0].district, 0u);
    FrameTimerAdvance(0.4f);
    EXPECT_TRUE(s_seen.notifies.empty());
    FrameTimerAdvance(0.2f);
    EXPECT_EQ(s_seen.notifies, std::vector<uint32_t>{GM_MAP_WORLD_NOTIFY_CLOSE});
}

TEST_F(GmMapWorldTest, TravelRequestsThatMustNotLeave) {
    s_f.records[2].missionFlags = 0x8000000;
    s_f.records[2].linkedMission = 50; // a successor the tables do not have
    s_f.records[4].mapType = 4;
    s_f.hall = 4;
    s_f.hasGuild = false;
    Open();
    // The hall has its tag, since ownership is decided by the hall's mission number, but without a
    // guild there is no key to travel by.
    NotifyTag(4, GM_MAP_TAG_NOTIFY_DOUBLE_CLICK); // a hall without a guild
    // A port-list location and a dialog that chose nothing.
    s_f.records[9].missionFlags = 0x10000;
    const uint32_t dialog = FrameCreate(m_map, 0, GM_MAP_WORLD_CHILD_MISSION_DIALOG, DialogStub,
                                        nullptr, nullptr);
    // In turn the port-list location, the value for no mission, and a number past the table.
    for (uint32_t choice : {9u, MISSIONS, 5000u}) {
        s_dialogChoice[0] = choice;
        Notify(dialog, GM_MAP_WORLD_CHILD_MISSION_DIALOG, 11);
    }
    // Panels naming the broken successor's location, no mission and a mission past the table.
    for (int32_t mission : {2, -7, 5000}) {
        // The fields are language, district, mission and territory, in this order. The mission is
        // signed, so a negative number has to be refused as well as one that is too large.
        s_destination = GmMapTravelDestination{1, 0, mission, 0};
        // A new panel for each turn, because the map destroys the panel when it handles the travel
        // notification, whether or not a request goes out.
        const uint32_t panel =
            FrameCreate(m_map, 0, GM_MAP_WORLD_CHILD_INFO, PanelStub, nullptr, nullptr);
        Notify(panel, GM_MAP_WORLD_CHILD_INFO, GM_MAP_INFO_NOTIFY_TRAVEL);
        EXPECT_FALSE(FrameIsValid(panel)) << mission; // the panel closes all the same
    }
    EXPECT_TRUE(s_seen.districts.empty());
    EXPECT_TRUE(s_seen.keys.empty());
    // A refused request must not start the delayed close either. One second is twice that delay.
    FrameTimerAdvance(1);
    EXPECT_TRUE(s_seen.notifies.empty());
}

TEST_F(GmMapWorldTest, TheOwnHallTravelsByTheGuildKeyAndThePanelByItsDistrict) {
    s_f.records[4].mapType = 4;
    s_f.hall = 4;
    s_f.missionType = 4;
    // Sixteen different bytes, so a key with swapped or missing parts would not compare equal.
    for (uint8_t i = 0; i < 16; ++i)
        s_f.guildKey[i] = uint8_t(i + 1);
    Open();
    NotifyTag(4, GM_MAP_TAG_NOTIFY_DOUBLE_CLICK);
    ASSERT_EQ(s_seen.keys.size(), 1u);
    uint32_t want[4];
    std::memcpy(want, s_f.guildKey, sizeof(want));
    EXPECT_EQ(s_seen.keys[0], std::vector<uint32_t>(want, want + 4));
    // The values differ from one another and from the preferred territory 2 and language 3, so a
    // mixed-up field or a fallback to the preferences would show.
    s_destination = GmMapTravelDestination{5, 7, 10, 1};
    uint32_t panel = FrameCreate(m_map, 0, GM_MAP_WORLD_CHILD_INFO, PanelStub, nullptr, nullptr);
    Notify(panel, GM_MAP_WORLD_CHILD_INFO, GM_MAP_INFO_NOTIFY_TRAVEL);
    // Just one district request: the double click on the hall above went out by key and must not
    // have added one.
    ASSERT_EQ(s_seen.districts.size(), 1u);
    EXPECT_EQ(s_seen.districts[0].mission, 10u);
    EXPECT_EQ(s_seen.districts[0].territory, 1u);
    EXPECT_EQ(s_seen.districts[0].language, 5u);
    EXPECT_EQ(s_seen.districts[0].district, 7u);
    Notify(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_RETURN), GM_MAP_WORLD_CHILD_RETURN, 6);
    EXPECT_EQ(s_seen.returns, 1u);
}

TEST_F(GmMapWorldTest, TheInsetOpensForAMapOutsideThePaintedWorldAndIsRemembered) {
    // The world is cut to a height of 900 while mission 1 still covers y from 1000 to 1100, so the
    // current map lies below the painted area. Its point (2000, 800) is inside, which gives the
    // inset a place to stand beside.
    s_f.world = ConstWorldData{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4096, 900};
    s_f.records[1].iconX = 2000; // the map's point on the world map
    s_f.records[1].iconY = 800;
    // Remembered as open, so the inset has to appear without a press of the button.
    s_f.prefInset = 1;
    Open();
    EXPECT_NE(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_INSET_BUTTON), 0u);
    ASSERT_NE(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_INSET), 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_ICON)));
    Notify(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_INSET_BUTTON), GM_MAP_WORLD_CHILD_INSET_BUTTON,
           6);
    EXPECT_EQ(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_INSET), 0u);
    EXPECT_EQ(s_f.prefInset, 0u);
    // The key does the same as the button: it brings the inset back and stores the new state.
    FrameMsgKey key{182, 0, 0};
    Deliver(m_map, FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_NE(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_INSET), 0u);
    EXPECT_EQ(s_f.prefInset, 1u);
}

TEST_F(GmMapWorldTest, AGameMasterTeleportsToThePointer) {
    s_f.gameMaster = true;
    s_f.player = {96 * 50, 9600 - 96 * 50};
    Open();
    // The teleport uses the last pointer position the map saw, so one move has to come before the
    // key. (400, 300) is the middle of the frame.
    Mouse(FRAME_MSG_MOUSE_MOVE, 0, 0, 400, 300);
    FrameMsgKey key{84, 0, 2 | 4};
    Deliver(m_map, FRAME_MSG_KEY_DOWN, &key, nullptr);
    ASSERT_EQ(s_f.mapPoints.size(), 1u);
    const Rect2f r = GmMapWorldGetVisibleRect(m_map);
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    // Back from map units to game units: take off the rectangle's corner at 1000 and multiply by
    // 96, with y counted from the far side. The view's middle (1050, 1050) gives (4800, 4800),
    // where the player stands.
    EXPECT_NEAR(s_f.mapPoints[0].x, (cx - 1000) * 96, 1);
    EXPECT_NEAR(s_f.mapPoints[0].y, 9600 - (cy - 1000) * 96, 1);
    // Not while observing, and not for others.
    s_f.observer = true;
    Deliver(m_map, FRAME_MSG_KEY_DOWN, &key, nullptr);
    s_f.observer = false;
    s_f.gameMaster = false;
    Deliver(m_map, FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_EQ(s_f.mapPoints.size(), 1u);
}

TEST_F(GmMapWorldTest, AWorldWithoutARecordOrParameterMakesAnEmptyMap) {
    // One round without a parameter and one with world 77, for which the world service answers
    // null. In both the frame is still created and has to take an update and a press without a
    // world.
    for (uint32_t* world : {static_cast<uint32_t*>(nullptr), new uint32_t(77)}) {
        m_map = FrameCreate(m_host, 0xa0, 133, GmMapWorldProc, world, nullptr);
        ASSERT_TRUE(FrameIsValid(m_map));
        FrameSetRect(m_map, Coord2f{0, 0}, Coord2f{800, 600});
        FrameLayoutRun();
        Update(0.1f);
        Mouse(FRAME_MSG_MOUSE_DOWN, 0, FRAME_MOUSE_LEFT, 10, 10);
        for (uint32_t m = 0; m < RECORDS; ++m)
            EXPECT_EQ(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_TAG_FIRST + m), 0u) << m;
        FrameDestroy(m_map);
        delete world;
    }
}

TEST_F(GmMapWorldTest, AChallengeNoticePlacesTheQuestMarkerAtItsPointOrItsMap) {
    Open();
    // The notice carries its coordinates as the bits of a float in an integer field, so the bits
    // are copied, not the value converted.
    const auto word = [](float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return uintptr_t(bits);
    };
    const Rect2u home = GmMapGetMissionRect(1);
    // 960 / 96 = 10 units from the left and 2400 / 96 = 25 units up from the bottom of the
    // rectangle 1000..1100, which is the map point (1010, 1075).
    const Coord2f here = GmMapWorldToMap(home, {960, 2400});
    // On the current map or on none, the marker is the notice's point; on another map, that
    // map's place in the world.
    const struct {
        uint32_t msg;
        uintptr_t map;
        Coord2f want;
    } cases[] = {{UI_MSG_CHAR_CHALLENGE_ADDED, MISSIONS, here},
                 {UI_MSG_CHAR_CHALLENGE_MARKER, 1, here},
                 {UI_MSG_CHAR_CHALLENGE_ACTIVE, 2, GmMapGetMissionPoint(home, 2)},
                 {UI_MSG_CHAR_CHALLENGE_ADDED, uintptr_t(1) << 40 | 2, here}};
    // The last row's map has a bit set above the low 32 and 2 in the low part. It has to count as
    // no map; cut down to 32 bits it would be taken for mission 2 and move the marker there.
    for (const auto& c : cases) {
        UiMsgChallenge quest = {.id = 5,
                                .x = word(960),
                                .y = word(2400),
                                .plane = 0,
                                .extra = 0,
                                .map = c.map,
                                .flags = 0};
        FrameBroadcastMsg(c.msg, &quest, nullptr);
        Coord2f got{0, 0};
        EXPECT_EQ(GmMapWorldGetQuestMarker(m_map, &got), 5) << c.map;
        EXPECT_FLOAT_EQ(got.x, c.want.x) << c.map;
        EXPECT_FLOAT_EQ(got.y, c.want.y) << c.map;
    }
    // A removed challenge takes the marker away only when it is the marker's own.
    UiMsgChallengeRemoved removed = {.id = 6};
    FrameBroadcastMsg(UI_MSG_CHAR_CHALLENGE_REMOVED, &removed, nullptr);
    EXPECT_EQ(GmMapWorldGetQuestMarker(m_map, nullptr), 5);
    removed.id = 5;
    FrameBroadcastMsg(UI_MSG_CHAR_CHALLENGE_REMOVED, &removed, nullptr);
    EXPECT_EQ(GmMapWorldGetQuestMarker(m_map, nullptr), -1);
    // A removal without data has to be tolerated. No marker is set at this point, so nothing
    // changes.
    FrameBroadcastMsg(UI_MSG_CHAR_CHALLENGE_REMOVED, nullptr, nullptr);

    UiMsgChallenge again = {};
    again.id = 5;
    again.map = MISSIONS;
    FrameBroadcastMsg(UI_MSG_CHAR_CHALLENGE_ADDED, &again, nullptr);
    EXPECT_EQ(GmMapWorldGetQuestMarker(m_map, nullptr), 5);
    // Abandoning names no challenge and clears whatever marker is set, unlike a removal, which has
    // to match the id.
    FrameBroadcastMsg(UI_MSG_CHAR_CHALLENGE_ABANDONED, nullptr, nullptr);
    EXPECT_EQ(GmMapWorldGetQuestMarker(m_map, nullptr), -1);
}

// A tag is measured without limits and takes its name's width: the name stays on one line
// beside the location's picture, however narrow the picture is.
TEST_F(GmMapWorldTest, ATagIsAsWideAsItsName) {
    s_f.player = {96 * 50, 9600 - 96 * 50};
    Open();
    const uint32_t tag = FrameGetChild(m_map, GM_MAP_WORLD_CHILD_TAG_FIRST + 1);
    ASSERT_NE(tag, 0u);
    ASSERT_NE(FrameGetChild(tag, GM_MAP_TAG_CHILD_IMAGE), 0u);
    const uint32_t label = FrameGetChild(tag, GM_MAP_TAG_CHILD_LABEL);
    ASSERT_NE(label, 0u);
    // The width the name wants with no limit on either axis. The laid-out label must have exactly
    // this size; a narrower one would mean the picture's width had been imposed on the text.
    const Coord2f name = FrameMeasure(label, Coord2f{WINF, WINF});
    const Rect2f r = FrameGetOuterRect(label);
    EXPECT_GT(name.x, 0);
    EXPECT_FLOAT_EQ(r.x1 - r.x0, name.x);
    EXPECT_FLOAT_EQ(r.y1 - r.y0, name.y);
}

} // namespace gmmapworldtest
} // namespace
