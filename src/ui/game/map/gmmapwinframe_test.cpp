#include "ui/game/map/gmmapwindow.h"

#include "base/rtl/time.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecache.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "game/mission/mscliapi.h"
#include "gr/model_test_util.h"
#include "gr/texture.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/map/gmmapwinlayers.h"
#include "ui/game/screen/gminput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace {
namespace gmmapwinframetest {

constexpr float INF = std::numeric_limits<float>::infinity();

// The map: 9600 x 4800 game units at (0, 0), drawn from its own picture (100 x 50 map units).
struct World {
    ConstMissionClientData mission{};
    ConstWorldData world{};
    Rect2u missionRect{0, 0, 0, 0};
    float mapRect[4] = {0, 0, 9600, 4800};
    uint32_t mapKind = MISSION_MAP_GAME;
    uint32_t flags = 0x40000;
    bool observer = false, mapPoint = false, heroes = false;
    std::map<uint32_t, CharCliMarker> markers;
    std::vector<CharCliActiveHero> heroList;
    AgentPoint partyFlag{INF, INF, 0, 0};
    std::vector<AgentPoint> sentPoints;
    std::vector<uint32_t> sentTravel;
    std::map<uint32_t, Coord2f> agents; // game units
    uint32_t controlled = 0;
    float zoom = 1.0f;
};
World s_w;

CharCliMarker Marker(uint32_t id, float x, float y, uint32_t value = 1) {
    return CharCliMarker{id, AgentPoint{x, y, 0, 0}, 0, value, 0, u"marker"};
}

const GmMapWindowProcs s_procs = {
    .missionId = [] { return 7u; },
    .mission = [](uint32_t) -> const ConstMissionClientData* { return &s_w.mission; },
    .missionRect = [](uint32_t) { return s_w.missionRect; },
    .world = [](uint32_t) -> const ConstWorldData* { return &s_w.world; },
    .mapRect =
        [](float r[4]) {
            for (int i = 0; i < 4; ++i)
                r[i] = s_w.mapRect[i];
        },
    .mapKind = [] { return s_w.mapKind; },
    .missionFlags = [] { return s_w.flags; },
    .isObserver = [] { return s_w.observer; },
    .mapPointAllowed = [] { return s_w.mapPoint; },
    .hasHeroes = [] { return s_w.heroes; },
    .markerEnum =
        [](uint32_t* index, CharCliMarker* out) {
            auto it = s_w.markers.upper_bound(*index);
            if (it == s_w.markers.end())
                return false;
            *index = it->first;
            *out = it->second;
            return true;
        },
    .markerGet =
        [](uint32_t id, CharCliMarker* out) {
            auto it = s_w.markers.find(id);
            if (it == s_w.markers.end())
                return false;
            *out = it->second;
            return true;
        },
    .exploredDims =
        [] {
            return CharCliMapDims{0, 0};
        },
    .exploredBits = [](uint32_t* words) -> const uint32_t* {
        *words = 0;
        return nullptr;
    },
    .sendMapPoint = [](const AgentPoint& p) { s_w.sentPoints.push_back(p); },
    .sendTravel = [](uint32_t id) { s_w.sentTravel.push_back(id); },
    .partyFlag = [] { return s_w.partyFlag; },
    .heroCount = [] { return uint32_t(s_w.heroList.size()); },
    .heroEnum = [](uint32_t i) -> const CharCliActiveHero* {
        return i < s_w.heroList.size() ? &s_w.heroList[i] : nullptr;
    },
    .controlledPosition =
        [](Coord2f* out) {
            auto it = s_w.agents.find(s_w.controlled);
            if (it == s_w.agents.end())
                return false;
            *out = it->second;
            return true;
        },
    .currentMarker = [] { return 0u; },
    .enumAgents =
        [](uint32_t query, CArray<uint32_t>* out) {
            if (query == 0xfc0008)
                for (const auto& a : s_w.agents)
                    out->Add(a.first);
        },
    .agentPosition =
        [](uint32_t agent, Coord2f* out) {
            auto it = s_w.agents.find(agent);
            if (it == s_w.agents.end())
                return false;
            *out = it->second;
            return true;
        },
    .controlledAgent = [] { return s_w.controlled; },
    .activeQuest = [](uint32_t*, Coord2f*) { return false; },
    .zoom = [] { return &s_w.zoom; },
    .cameraView = [](Coord3f*, Coord3f*) { return false; },
    .loadPicture = [](uint32_t, CArray<uint8_t>*, Coord2u*) { return false; },
};

// Records the agent clicks broadcast by the map.
std::vector<std::pair<uint32_t, uint32_t>> s_clicks;
int ClickSpy(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, UI_MSG_GM_MAP_AGENT_CLICKED);
    if (hdr->msgId == UI_MSG_GM_MAP_AGENT_CLICKED && p1) {
        const auto* m = static_cast<const UiMsgGameSelect*>(p1);
        s_clicks.emplace_back(m->flags, m->id);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class GmMapWindowTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_w = World{};
        s_w.mission.compassMapFile = 1234; // the map has its own picture
        s_w.world = ConstWorldData{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 1000};
        s_clicks.clear();
        GmMapWindowInstall(&s_procs);
    }
    void TearDown() override {
        if (m_map)
            FrameDestroy(m_map);
        GmMapWindowInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    void Open(uint32_t styles = 0) {
        m_map = Ctl(MapWindow, styles, 0, 0, 200, 100, nullptr, 41);
        FrameMsgRectChanged r{Coord2f{200, 100}, Rect2f{0, 0, 200, 100}};
        Deliver(m_map, FRAME_MSG_RECT_CHANGED, &r, nullptr);
    }
    void Mouse(uint32_t msg, float x, float y, uint32_t state = 0, uint32_t modifiers = 0,
               uint32_t dbl = 0) {
        FrameMsgMouse m{0, dbl, x, y, 1, state, modifiers};
        Deliver(m_map, msg, &m, nullptr);
    }
    void Wheel(int32_t delta) {
        FrameMsgMouse m{uint32_t(delta), 0, 0, 0, 1, 0, 0};
        Deliver(m_map, FRAME_MSG_MOUSE_WHEEL, &m, nullptr);
    }
    void Frame(float dt) { Deliver(m_map, FRAME_MSG_DRAW_BEGIN, &dt, nullptr); }
    // The world map around a 1000 x 1000 unit map whose game rectangle starts at (0, 0).
    void BigWorld() {
        s_w = World{};
        s_w.missionRect = {0, 0, 1000, 1000};
        s_w.mapRect[2] = s_w.mapRect[3] = 96000;
        s_w.world = ConstWorldData{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 1000};
        s_w.flags = 0;
    }
    static Coord2f Game(float mx, float my) { return {mx * 96, 96000 - my * 96}; }
    // The map point at the middle of the frame, as a Ctrl+Shift click there reports it.
    Coord2f Centre() {
        s_w.mapPoint = true;
        s_w.sentPoints.clear();
        Mouse(FRAME_MSG_MOUSE_DOWN, 0, 0, 1, 6);
        s_w.mapPoint = false;
        if (s_w.sentPoints.size() != 1)
            return {NAN, NAN};
        const Rect2u home = GmMapWindowPlan(0).home;
        return {float(home.x0) + (s_w.sentPoints[0].x - s_w.mapRect[0]) / 96,
                float(home.y0) + (s_w.mapRect[3] - s_w.sentPoints[0].y) / 96};
    }
    uint32_t m_map = 0;
};

} // namespace gmmapwinframetest
} // namespace

using namespace gmmapwinframetest;

TEST_F(GmMapWindowTest, PlanPicksHomeBoundsAndLayers) {
    struct Case {
        const char* name;
        Rect2u missionRect;
        uint32_t picture, flags, mapKind;
        bool observer, heroes;
        Rect2u home, bounds;
        bool local, flagsLayer;
    } cases[] = {
        {"world map", {100, 100, 200, 150}, 0, 0, MISSION_MAP_GAME, false, true,
         {100, 100, 200, 150}, {0, 0, 1000, 1000}, false, true},
        {"no rect: the icon point", {0, 0, 0, 0}, 0, 0, MISSION_MAP_GAME, false, false,
         {30, 40, 30, 40}, {30, 40, 30, 40}, false, false},
        {"outside the world", {2000, 2000, 2100, 2100}, 0, 0, MISSION_MAP_OUTPOST, false, true,
         {2000, 2000, 2100, 2100}, {2000, 2000, 2100, 2100}, false, false},
        {"own picture", {100, 100, 200, 150}, 9, 0x40000, MISSION_MAP_GAME, false, false,
         {0, 0, 100, 50}, {0, 0, 100, 50}, true, false},
        {"picture in an outpost", {100, 100, 200, 150}, 9, 0x40000, MISSION_MAP_OUTPOST, false,
         false, {100, 100, 200, 150}, {0, 0, 1000, 1000}, false, false},
        {"observing", {100, 100, 200, 150}, 0, 0, MISSION_MAP_GAME, true, false,
         {0, 0, 100, 50}, {0, 0, 100, 50}, true, false},
    };
    for (const Case& c : cases) {
        s_w.missionRect = c.missionRect;
        s_w.mission.iconX = 30;
        s_w.mission.iconY = 40;
        s_w.mission.compassMapFile = c.picture;
        s_w.flags = c.flags;
        s_w.mapKind = c.mapKind;
        s_w.observer = c.observer;
        s_w.heroes = c.heroes;
        const GmMapWindowSetup s = GmMapWindowPlan(0);
        EXPECT_EQ(s.home.x0, c.home.x0) << c.name;
        EXPECT_EQ(s.home.y1, c.home.y1) << c.name;
        EXPECT_EQ(s.bounds.x0, c.bounds.x0) << c.name;
        EXPECT_EQ(s.bounds.x1, c.bounds.x1) << c.name;
        EXPECT_EQ(s.bounds.y1, c.bounds.y1) << c.name;
        EXPECT_EQ(s.local, c.local) << c.name;
        EXPECT_EQ(s.flags, c.flagsLayer) << c.name;
        EXPECT_FALSE(s.inset);
    }
    EXPECT_TRUE(GmMapWindowPlan(GM_MAP_WINDOW_STYLE_INSET).inset);
    // A map rectangle that is not a size gives an empty map, not a wrapped one.
    s_w.mapRect[2] = NAN;
    const GmMapWindowSetup s = GmMapWindowPlan(0);
    EXPECT_EQ(s.home.x1, 0u);
}

// Both variants draw in the render message, which only a clipping frame gets.
TEST_F(GmMapWindowTest, TheWindowIsAClippingFrameSoThatItIsDrawn) {
    for (uint32_t styles : {0u, uint32_t(GM_MAP_WINDOW_STYLE_INSET)}) {
        Open(styles);
        EXPECT_TRUE(FrameTestStyles(m_map, FRAME_STYLE_CLIP_CHILDREN)) << styles;
        FrameDestroy(m_map);
        m_map = 0;
    }
}

// A drawing device over the recording layer, with the renderer's parts the window draws with, as
// the renderer's own tests set them up; the transforms start from a perspective.
struct DrawingDevice {
    grtest::Layer layer;
    DdiEntryProc saved = nullptr;
    HGrDevice device = nullptr;
    DrawingDevice() {
        grtest::s_layer = &layer;
        GrDeviceHooksReset();
        GrDdiResetChoice();
        saved = GrDdiGetEntry(GR_INTERFACE_D3D9);
        GrDdiSetEntry(GR_INTERFACE_D3D9, grtest::RecordingEntry);
        IGrTextureInstall();
        IGrMaterialInstall();
        IGrGeosetInstall();
        IGrTransformInstall();
        IGrLightInstall();
        IGrDynamicInstall();
        IGrModelInstall();
        device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
        for (uint32_t kind = 0; kind < GR_TRANSFORMS; ++kind) {
            GrTransformPush(kind);
            GrTransformIdentity(kind);
        }
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 100, 1, GR_PERSPECTIVE_HORIZONTAL);
    }
    ~DrawingDevice() {
        for (uint32_t kind = 0; kind < GR_TRANSFORMS; ++kind)
            GrTransformPop(kind, 1);
        if (device)
            HandleClose(device);
        GrDdiSetEntry(GR_INTERFACE_D3D9, saved);
        GrDdiResetChoice();
        GrDeviceHooksReset();
        IGrTransformShutdown();
        grtest::s_layer = nullptr;
    }
};

// The window draws its models in its render message with the view of its visible part: each
// model is handed that view (the renderer refuses one drawn without) and the projection is the
// view's own, not stacked on whatever was drawn before.
TEST_F(GmMapWindowTest, ARenderDrawsWithTheViewOfTheVisiblePart) {
    TimeContextSet(130000000000000000ull, 1000); // the device reads the test context's clock
    DrawingDevice gr;
    ASSERT_TRUE(gr.device);
    BigWorld();
    s_w.controlled = 1; // the arrow stands at the player
    s_w.agents[1] = Game(500, 500);
    s_w.markers[3] = Marker(3, 96 * 400, 96000 - 96 * 400);
    Open();
    Frame(0.1f);
    FrameMsgRender render{0, Rect2f{0, 0, 1, 1}};
    Deliver(m_map, FRAME_MSG_RENDER, &render, nullptr);
    GrDeviceFlush(gr.device);
    const GrMatrix* projection = GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
    ASSERT_NE(projection, nullptr);
    const float w = 200 / s_w.zoom, h = 100 / s_w.zoom;
    EXPECT_FLOAT_EQ(projection->m[0][0], 2 / w);
    EXPECT_FLOAT_EQ(projection->m[1][1], 2 / h);
    EXPECT_FLOAT_EQ(projection->m[0][3], -1);
    EXPECT_FLOAT_EQ(projection->m[1][3], -1);
    FrameDestroy(m_map);
    m_map = 0;
}

TEST_F(GmMapWindowTest, WheelZoomsTheFloatingWindowOnly) {
    Open();
    EXPECT_FLOAT_EQ(s_w.zoom, 2.5f); // a map's own picture is looked at closely
    Wheel(120);
    EXPECT_FLOAT_EQ(s_w.zoom, 3.0f);
    Wheel(1200);
    EXPECT_FLOAT_EQ(s_w.zoom, 3.5f);
    Wheel(-2400);
    EXPECT_FLOAT_EQ(s_w.zoom, 1.0f);
    FrameDestroy(m_map);
    Open(GM_MAP_WINDOW_STYLE_INSET);
    s_w.zoom = 1.5f;
    Wheel(240);
    EXPECT_FLOAT_EQ(s_w.zoom, 1.5f);
}

TEST_F(GmMapWindowTest, CtrlShiftClickReportsThePointOnlyWhenAllowed) {
    Open();
    Wheel(-2400); // zoom 1: the whole 100 x 50 map fills the 200 x 100 frame's middle
    // Centre (50, 25); the pointer's top right corner is map (150, -25).
    s_w.mapPoint = true;
    Mouse(FRAME_MSG_MOUSE_DOWN, 0.5f, 0.5f, 1, 6);
    ASSERT_EQ(s_w.sentPoints.size(), 1u);
    EXPECT_FLOAT_EQ(s_w.sentPoints[0].x, (50 + 50) * 96.0f);
    EXPECT_FLOAT_EQ(s_w.sentPoints[0].y, 4800 - 0 * 96.0f);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0.5f, 0.5f, 1, 2); // Ctrl alone is a plain click
    Mouse(FRAME_MSG_MOUSE_UP, 0.5f, 0.5f);
    s_w.mapPoint = false;
    Mouse(FRAME_MSG_MOUSE_DOWN, 0.5f, 0.5f, 1, 6);
    Mouse(FRAME_MSG_MOUSE_UP, 0.5f, 0.5f);
    EXPECT_EQ(s_w.sentPoints.size(), 1u);
    // Bad pointer values are ignored.
    s_w.mapPoint = true;
    Mouse(FRAME_MSG_MOUSE_DOWN, NAN, 0, 1, 6);
    EXPECT_EQ(s_w.sentPoints.size(), 1u);
}

TEST_F(GmMapWindowTest, MarkerClickTravelsWhileObservingAndNeverDrags) {
    for (bool observer : {false, true}) {
        BigWorld();
        s_w.observer = observer;
        s_w.markers[3] = Marker(3, Game(500, 500).x, Game(500, 500).y);
        Open();
        Wheel(-2400);
        Mouse(FRAME_MSG_MOUSE_DOWN, 0.02f, 0, 1); // 2 map units from the marker
        EXPECT_EQ(s_w.sentTravel.size(), observer ? 1u : 0u);
        // The click was taken: moving does not pan.
        Mouse(FRAME_MSG_MOUSE_MOVE, 0.5f, 0, 1);
        Mouse(FRAME_MSG_MOUSE_UP, 0.5f, 0);
        EXPECT_FLOAT_EQ(Centre().x, 500) << observer;
        // Beyond 13 map units there is no marker, and the click drags.
        s_w.mapPoint = false;
        Mouse(FRAME_MSG_MOUSE_DOWN, 0.14f, 0, 1);
        Mouse(FRAME_MSG_MOUSE_MOVE, 0.04f, 0, 1);
        Mouse(FRAME_MSG_MOUSE_UP, 0.04f, 0);
        EXPECT_FLOAT_EQ(Centre().x, 510) << observer;
        EXPECT_EQ(s_w.sentTravel.size(), observer ? 1u : 0u);
        FrameDestroy(m_map);
        m_map = 0;
    }
}

TEST_F(GmMapWindowTest, DropInsideTheMapNotifiesTheParent) {
    s_w.missionRect = {100, 100, 200, 150};
    s_w.mission.compassMapFile = 0; // the world map around the map
    s_w.world = ConstWorldData{0, 0, 0, 0, 0, 0, 0, 0, 100, 100, 200, 150};
    s_w.flags = 0;
    Open(GM_MAP_WINDOW_STYLE_INSET); // zoom 1, centred on the map
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {{0, 0, true}, {-0.49f, 0.49f, true}, {-0.51f, 0, false}, {1, 0, false}, {0, -1, false}, {NAN, 0, false}};
    for (const Case& c : cases) {
        ctltest::s_ctlNotes.clear();
        int accepted = -1;
        FrameMsgDrag over{c.x, c.y, 0, nullptr, 0, &accepted, 0, 0};
        Deliver(m_map, FRAME_MSG_DRAG_OVER, &over, nullptr);
        EXPECT_EQ(accepted == 1, c.inside) << c.x << "," << c.y;
        FrameMsgDrag drop{c.x, c.y, 0, nullptr, 1, nullptr, 0, 0};
        Deliver(m_map, FRAME_MSG_DROP, &drop, nullptr);
        EXPECT_EQ(ctltest::s_ctlNotes.size(), c.inside ? 1u : 0u) << c.x << "," << c.y;
    }
}

TEST_F(GmMapWindowTest, DraggingPansAndHoldsOffFollowing) {
    BigWorld();
    s_w.controlled = 9;
    s_w.agents[9] = Game(500, 500);
    Open();
    EXPECT_FLOAT_EQ(Centre().x, 500);
    // Pull the map left by a quarter of the frame: the centre moves right by 50 units.
    s_w.mapPoint = false;
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, 0, 1);
    Mouse(FRAME_MSG_MOUSE_MOVE, -0.5f, 0, 1);
    // The player moves while the map is held: following waits a second after the release.
    s_w.agents[9] = Game(510, 500);
    Frame(0.0f);
    Mouse(FRAME_MSG_MOUSE_UP, -0.5f, 0);
    s_w.agents[9] = Game(520, 500);
    Frame(0.25f);
    Frame(0.25f); // a re-centring on the move would show by now
    EXPECT_FLOAT_EQ(Centre().x, 550);
    s_w.agents[9] = Game(530, 500);
    Frame(0.5f); // the second is over: the next move is followed
    s_w.agents[9] = Game(535, 500);
    for (int i = 0; i < 20; ++i)
        Frame(1.0f);
    EXPECT_NEAR(Centre().x, 535, 0.01f);
}

TEST_F(GmMapWindowTest, ObservedAgentClickSelectsWithoutRecentring) {
    BigWorld();
    s_w.observer = true; // the map's own picture: 1000 x 1000 map units
    s_w.controlled = 9;
    s_w.agents[9] = Game(500, 500);
    s_w.agents[4] = Game(520, 500);
    const uint32_t spy = Ctl(ClickSpy, 0, 0, 0, 1, 1, nullptr, 2);
    Open();
    Wheel(-2400);
    Frame(0.0f);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0.21f, 0, 1);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0.21f, 0, 1, 0, 1);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0.5f, 0.5f, 1); // nothing there
    Mouse(FRAME_MSG_MOUSE_UP, 0.5f, 0.5f);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{6, 4}, {3, 4}};
    EXPECT_EQ(s_clicks, want);
    // The control change that the click causes does not move the map; the next one does.
    s_w.agents[9] = Game(540, 500);
    Frame(0.0f);
    FrameSendMsg(m_map, 0x10000022, nullptr, nullptr);
    for (int i = 0; i < 20; ++i)
        Frame(1.0f);
    EXPECT_FLOAT_EQ(Centre().x, 500);
    FrameSendMsg(m_map, 0x10000022, nullptr, nullptr);
    for (int i = 0; i < 20; ++i)
        Frame(1.0f);
    EXPECT_NEAR(Centre().x, 540, 0.01f);
    FrameDestroy(spy);
}

TEST_F(GmMapWindowTest, MarkerPagesAndCellsAreNeverReused) {
    Open();
    CGmMapViewportDialog v({0, 0, 100, 50}, {0, 0, 100, 50}, &s_w.zoom);
    GmMapLayerHost host{&v, {0, 0, 9600, 4800}, false, true, {0, 0}, m_map};
    for (uint32_t id = 1; id <= 16; ++id)
        s_w.markers[id] = Marker(id, 96.0f * id, 96);
    CGmMapLayerMarkers layer(&host);
    EXPECT_EQ(layer.Pages(), 1u);
    s_w.markers[17] = Marker(17, 0, 0);
    layer.UpdateMarker(17);
    EXPECT_EQ(layer.Pages(), 2u); // the 17th marker opens a second page
    // A marker that goes keeps its cell, drawn transparent; a new one takes the next cell.
    s_w.markers.erase(5);
    layer.UpdateMarker(5);
    ASSERT_NE(layer.Slot(5), nullptr);
    EXPECT_FALSE(layer.Slot(5)->visible);
    EXPECT_EQ(layer.Slot(5)->image, 4u);
    s_w.markers[30] = Marker(30, 0, 0);
    s_w.markers[30].value2 = 0xFFFFFFFFu; // an icon file id no archive holds
    layer.UpdateMarker(30);
    EXPECT_EQ(layer.Slot(30)->image, 17u);
    s_w.markers[5] = Marker(5, 96 * 5, 96);
    layer.UpdateMarker(5);
    EXPECT_TRUE(layer.Slot(5)->visible);
    EXPECT_EQ(layer.Slot(5)->image, 4u);
    // Ids from the service outside the slots' range are refused, not grown into.
    layer.UpdateMarker(GM_MAP_MARKER_ID_LIMIT);
    layer.UpdateMarker(0xFFFFFFFFu);
    EXPECT_EQ(layer.Slot(GM_MAP_MARKER_ID_LIMIT), nullptr);
    EXPECT_EQ(layer.Pages(), 2u);
}

TEST_F(GmMapWindowTest, FlagsUseTheSecondRowNearAMarker) {
    Open();
    CGmMapViewportDialog v({0, 0, 100, 50}, {0, 0, 100, 50}, &s_w.zoom);
    GmMapLayerHost host{&v, {0, 0, 9600, 4800}, false, false, {0, 0}, m_map};
    s_w.markers[1] = Marker(1, 1000, 1000);
    s_w.partyFlag = AgentPoint{1000 + 383, 1000, 0, 0};
    s_w.heroList = {CharCliActiveHero{0, 11, 0, 0, {1000 + 384, 1000, 0, 0}, 0},
                    CharCliActiveHero{0, 12, 0, 0, {INF, INF, 0, 0}, 0}};
    CGmMapLayerFlags flags(&host);
    EXPECT_TRUE(flags.Shown(0));
    EXPECT_EQ(flags.Row(0), 1u); // within 384 game units
    EXPECT_EQ(flags.Row(1), 0u); // exactly 384
    EXPECT_FALSE(flags.Shown(2));
    EXPECT_FALSE(flags.Shown(3)); // fewer heroes than flags
    struct Case {
        uint32_t agent;
        uint32_t flag; // GM_MAP_FLAGS: ignored
    } cases[] = {{12, 2}, {11, 1}, {99, 3}};
    // The hero flags come as the hero's agent and its point's words, the party's flag as the
    // point's words, as the character service posts them.
    const auto word = [](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return uintptr_t(bits);
    };
    const auto hero = [&](uint32_t agent, float x, float y) {
        return UiMsgHeroMoveToPoint{
            .agent = agent, .x = word(x), .y = word(y), .plane = 0, .extra = 0};
    };
    for (const Case& c : cases) {
        const UiMsgHeroMoveToPoint msg = hero(c.agent, 2000, 3000);
        flags.OnUiMessage(UI_MSG_CHAR_HERO_MOVE_TO_POINT, &msg);
        EXPECT_FLOAT_EQ(flags.Point(c.flag).x, 2000) << c.agent;
        EXPECT_FLOAT_EQ(flags.Point(c.flag).y, 3000) << c.agent;
    }
    const UiMsgCompassPoint party = {.x = word(2500), .y = word(3500), .plane = 0, .extra = 0};
    flags.OnUiMessage(UI_MSG_CHAR_COMPASS_POINT, &party);
    EXPECT_FLOAT_EQ(flags.Point(0).x, 2500);
    EXPECT_FLOAT_EQ(flags.Point(0).y, 3500);
    // With three heroes listed, a fourth one's flag has no place.
    s_w.heroList.push_back(CharCliActiveHero{0, 13, 0, 0, {0, 0, 0, 0}, 0});
    CGmMapLayerFlags full(&host);
    const Coord2f before = full.Point(3);
    const UiMsgHeroMoveToPoint fourth = hero(77, 1, 2);
    full.OnUiMessage(UI_MSG_CHAR_HERO_MOVE_TO_POINT, &fourth);
    EXPECT_FLOAT_EQ(full.Point(3).x, before.x);
    full.OnUiMessage(UI_MSG_CHAR_HERO_MOVE_TO_POINT, nullptr); // no data: nothing
    // A hero's flag placed, then taken away by the point of no place.
    const UiMsgHeroMoveToPoint placed = hero(12, 5, 6), removed = hero(12, INF, INF);
    full.OnUiMessage(UI_MSG_CHAR_HERO_MOVE_TO_POINT, &placed);
    EXPECT_TRUE(full.Shown(2));
    full.OnUiMessage(UI_MSG_CHAR_HERO_MOVE_TO_POINT, &removed);
    EXPECT_FALSE(full.Shown(2));
}

TEST_F(GmMapWindowTest, AChallengeNoticePlacesTheQuestMarkerAtItsPoint) {
    Open();
    CGmMapViewportDialog v({0, 0, 100, 50}, {0, 0, 100, 50}, &s_w.zoom);
    GmMapLayerHost host{&v, {0, 0, 9600, 4800}, false, true, {0, 0}, m_map};
    CGmMapLayerView layer(&host, 1, false);
    const auto word = [](float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return uintptr_t(bits);
    };
    // The marker's point is the notice's second and third words, the map its sixth.
    const UiMsgChallenge quest = {
        .id = 5, .x = word(960), .y = word(2400), .plane = 0, .extra = 0, .map = 7, .flags = 0};
    for (uint32_t msg : {UI_MSG_CHAR_CHALLENGE_ADDED, UI_MSG_CHAR_CHALLENGE_MARKER,
                         UI_MSG_CHAR_CHALLENGE_ACTIVE, UI_MSG_CHAR_CHALLENGE_MAP}) {
        layer.OnUiMessage(UI_MSG_CHAR_CHALLENGE_ABANDONED, nullptr);
        layer.OnUiMessage(msg, &quest);
        EXPECT_EQ(layer.QuestMarker(), 5) << std::hex << msg;
        const Coord2f want = host.ToMap({960, 2400});
        const Coord2f got = layer.View().State().Marker(1).point;
        EXPECT_FLOAT_EQ(got.x, want.x) << std::hex << msg;
        EXPECT_FLOAT_EQ(got.y, want.y) << std::hex << msg;
    }
    // A removed challenge takes the marker away only when it is the marker's own.
    const UiMsgChallengeRemoved other = {.id = 6}, own = {.id = 5};
    layer.OnUiMessage(UI_MSG_CHAR_CHALLENGE_REMOVED, &other);
    EXPECT_EQ(layer.QuestMarker(), 5);
    layer.OnUiMessage(UI_MSG_CHAR_CHALLENGE_REMOVED, &own);
    EXPECT_EQ(layer.QuestMarker(), -1);
}
