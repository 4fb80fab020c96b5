#include "ui/game/map/compass/compassint.h"

#include "base/util/file.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/frame_seams_test_util.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/svc/svc.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/map/compass/compass.h"
#include "ui/game/map/compass/compassaicontrol.h"
#include "ui/game/map/compass/compasscanvas.h"
#include "ui/game/map/compass/compassint_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {
namespace compassinttest {

uint32_t s_clock = 5000;
std::vector<uint32_t> s_sentIds;
uint32_t s_heroes = 1;

CompassIntProcs IntProcs() {
    CompassIntProcs p = CompassIntQuietProcs();
    p.clockMs = [] { return s_clock; };
    p.heroCount = [] { return s_heroes; };
    p.hero = [](uint32_t i, uint32_t* agent, AgentPoint* flag) {
        if (i >= s_heroes)
            return false;
        *agent = 70 + i;
        *flag = AgentPoint{INFINITY, INFINITY, 0, 0};
        return true;
    };
    p.sendDrawing = [](uint32_t id, uint32_t, const int32_t*, const int32_t*) {
        s_sentIds.push_back(id);
    };
    p.frameVisible = [](uint32_t) { return true; };
    p.invalidate = FrameInvalidateContent;
    return p;
}
const CompassIntProcs s_intProcs = IntProcs();

// The compass with its flag parts as they are assembled, and a fixed view.
const CompassPartsProcs s_flagParts = {
    .buttonsWanted = CompassButtonsWanted,
    .buttonAt = CompassButtonAt,
    .flagAvailable = CompassFlagAvailable,
    .partyFlagPlaced = CompassPartyFlagPlaced,
    .removeFlag = CompassRemoveFlags,
    .placeFlagAtScreen = CompassPlaceFlagAtScreen,
    .placeFlagAtPoint = CompassPlaceFlagAtPoint,
    .setPath = CompassCanvasSetPath,
    .markerAt = [](Coord2f) { return 0u; },
    .markerTip = [](uint32_t, const char16_t**, Coord2f*) { return false; },
    .update =
        [](uint32_t frameId, const CompassView& view, float) {
            CompassFlagsUpdate(frameId, view);
            CompassButtonsUpdate(frameId, view);
        },
    .targetPoint =
        [](Coord2f* out) {
            *out = Coord2f{0, 0};
            return true;
        },
    .viewDirection =
        [](Coord3f* out) {
            *out = Coord3f{0, 1, 0};
            return true;
        },
    .isObserver = [] { return false; },
    .prefFlag = [](uint32_t) { return false; },
    .draw = CompassFlagsDraw,
    .release = CompassFlagsRelease,
    .uiMessage = nullptr, // uiMessage
    .pen = CompassFlagsPen,
    .notify = CompassFlagsNotify,
};

class CompassFlagsFrameTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_clock = 5000;
        s_sentIds.clear();
        s_heroes = 1;
        CompassIntSetProcs(&s_intProcs);
        CompassSetProcs(&s_flagParts);
        // Art for every file, so that the parts' models are made.
        frametest::TestRenderer().grTextureLoad = [](const char16_t*, uint32_t) {
            return FrameHostRenderer()->grTextureCreateSolid(0xFFFFFFFFu);
        };
        m_compass = Ctl(CompassFrameProc, 0, 0, 0, 200, 220, nullptr, 13);
        Rebuild();
    }
    // One content build of the compass.
    void Rebuild() {
        FrameUpdateContentParams p{~0u, Coord2f{200, 220}, Rect2f{0, 0, 200, 220},
                                   Rect2f{0, 0, 200, 220}};
        Deliver(m_compass, FRAME_MSG_UPDATE_CONTENT, &p, nullptr);
    }
    void TearDown() override {
        if (m_compass)
            FrameDestroy(m_compass);
        CompassSetProcs(nullptr);
        CompassIntSetProcs(nullptr);
        UiCtlTextTest::TearDown();
    }
    void Mouse(uint32_t msg, float x, float y) {
        FrameMsgMouse m{0, 0, x, y, 1, 0, 0};
        Deliver(m_compass, msg, &m, nullptr);
    }
    void Frame(uint32_t ms) {
        s_clock += ms;
        float dt = float(ms) / 1000;
        Deliver(m_compass, FRAME_MSG_DRAW_BEGIN, &dt, nullptr);
    }
    uint32_t m_compass = 0;
};

TEST_F(CompassFlagsFrameTest, ThePenDrawsAndMessagesReachTheCanvasUntilTheFrameGoes) {
    ASSERT_NE(CompassCanvasOf(m_compass, false), nullptr);
    ASSERT_NE(CompassAiControlOf(m_compass, false), nullptr);
    // A press on the disc (away from the buttons' ring) starts a drawing; moves extend it.
    Mouse(FRAME_MSG_MOUSE_DOWN, 100, 150);
    s_clock += 30;
    Mouse(FRAME_MSG_MOUSE_MOVE, 120, 160);
    Mouse(FRAME_MSG_MOUSE_UP, 130, 170);
    EXPECT_EQ(CompassCanvasOf(m_compass, false)->WaitingKnots(), 3u);
    Frame(300);
    EXPECT_EQ(s_sentIds, std::vector<uint32_t>{7});
    // A ping from the server, and a hero's flag.
    const uintptr_t ping[2] = {0x00010001, COMPASS_RED};
    FrameBroadcastMsg(UI_MSG_CHAR_COMPASS_PING, const_cast<uintptr_t*>(ping), nullptr);
    EXPECT_EQ(CompassCanvasOf(m_compass, false)->Pings().Count(), 1u);
    UiMsgHeroMoveToPoint hero = {
        .agent = 70, .x = SvcFloatWord(300), .y = SvcFloatWord(400), .plane = 0, .extra = 0};
    FrameBroadcastMsg(UI_MSG_CHAR_HERO_MOVE_TO_POINT, &hero, nullptr);
    EXPECT_TRUE(CompassCanvasOf(m_compass, false)->Flag(1).shown);
    FrameDestroy(m_compass);
    EXPECT_EQ(CompassCanvasOf(m_compass, false), nullptr);
    EXPECT_EQ(CompassAiControlOf(m_compass, false), nullptr);
    m_compass = 0;
}

// The compass frame cuts its two sheets into image lists once, as it is made; its flag buttons
// and canvas draw from those lists, however often the content is rebuilt.
TEST_F(CompassFlagsFrameTest, TheFrameCutsItsSheetsOnceAndThePartsShareThem) {
    static std::vector<std::u16string> s_loads;
    s_loads.clear();
    frametest::TestRenderer().grTextureLoad = [](const char16_t* path, uint32_t) {
        s_loads.emplace_back(path);
        return FrameHostRenderer()->grTextureCreateSolid(0xFFFFFFFFu);
    };
    char16_t buttons[FILE_ID_PATH_CHARS], flags[FILE_ID_PATH_CHARS];
    FileIdToPath(256681, buttons);
    FileIdToPath(256682, flags);
    auto loads = [](const char16_t* path) {
        return std::count(s_loads.begin(), s_loads.end(), std::u16string(path));
    };
    const uint32_t compass = Ctl(CompassFrameProc, 0, 0, 0, 200, 220, nullptr, 14);
    EXPECT_EQ(loads(buttons), 1) << "cut when the frame is made";
    EXPECT_EQ(loads(flags), 1);
    CompassImages lists{nullptr, nullptr};
    FrameSendMsg(compass, COMPASS_MSG_GET_IMAGES, nullptr, &lists);
    ASSERT_NE(lists.buttons, nullptr);
    ASSERT_NE(lists.flags, nullptr);
    EXPECT_EQ(FrameImageListGetImageDims(lists.buttons).x, 64.0f);
    EXPECT_EQ(FrameImageListGetImageDims(lists.flags).x, 32.0f);
    for (int i = 0; i < 3; ++i) {
        FrameUpdateContentParams p{~0u, Coord2f{200, 220}, Rect2f{0, 0, 200, 220},
                                   Rect2f{0, 0, 200, 220}};
        Deliver(compass, FRAME_MSG_UPDATE_CONTENT, &p, nullptr);
    }
    ASSERT_NE(CompassCanvasOf(compass, false), nullptr);
    ASSERT_NE(CompassAiControlOf(compass, false), nullptr);
    EXPECT_EQ(loads(buttons), 1) << "the parts take the frame's lists";
    EXPECT_EQ(loads(flags), 1);
    // A frame that is no compass has none to give.
    const CompassImages none = CompassImagesOf(m_parent);
    EXPECT_EQ(none.buttons, nullptr);
    EXPECT_EQ(none.flags, nullptr);
    FrameDestroy(compass);
}

TEST_F(CompassFlagsFrameTest, APressOnAFlagButtonDrawsNothing) {
    // Button 0 of the ring below the disc: side 200, q = -0.4 at radius 0.42.
    const float a = -0.4f * 0.42f, b = -std::sqrt(0.42f * 0.42f - a * a);
    Mouse(FRAME_MSG_MOUSE_DOWN, (a + 0.5f) * 200, (b + 0.5f) * 200);
    EXPECT_EQ(CompassCanvasOf(m_compass, false)->DrawingCount(), 0u);
    int mode = -1;
    Mouse(FRAME_MSG_MOUSE_UP, (a + 0.5f) * 200, (b + 0.5f) * 200);
    FrameSendMsg(m_compass, COMPASS_MSG_GET_MODE, nullptr, &mode);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(CompassCanvasOf(m_compass, false)->WaitingKnots(), 0u);
}

TEST_F(CompassFlagsFrameTest, ButtonsShowTheirStatesAndFollowTheMouse) {
    const CCompassAiControl* ai = CompassAiControlOf(m_compass, false);
    ASSERT_NE(ai, nullptr);
    // One hero: the party flag and hero 1 can be given, heroes 2 and 3 cannot; no flag stands.
    EXPECT_EQ(ai->Image(0), 0u);
    EXPECT_EQ(ai->Image(1), 1u);
    EXPECT_EQ(ai->Image(2), 22u);
    EXPECT_EQ(ai->Image(3), 23u);
    EXPECT_EQ(ai->ClearImage(), 26u);
    const float a = -0.1f * 0.42f, b = -std::sqrt(0.42f * 0.42f - a * a);
    Mouse(FRAME_MSG_MOUSE_MOVE, (a + 0.5f) * 200, (b + 0.5f) * 200);
    Frame(16);
    Rebuild();
    EXPECT_EQ(ai->Hovered(), 1u);
    EXPECT_EQ(ai->Image(1), 5u);
    EXPECT_EQ(ai->TipState(), uint32_t(COMPASS_TIP_HERO1));
    Deliver(m_compass, FRAME_MSG_MOUSE_OVER, nullptr, nullptr); // the mouse left
    Frame(16);
    Rebuild();
    EXPECT_EQ(ai->Hovered(), COMPASS_FLAG_NONE);
    EXPECT_EQ(ai->Image(1), 1u);
}

// Every content build puts the buttons on the content: the back, each button's picture for its
// state in its place on the arc, and the clear-all control; then the canvas's lines.
TEST_F(CompassFlagsFrameTest, ContentBuildsDrawTheFlagButtons) {
    using Layers = std::vector<std::pair<unsigned, unsigned>>;
    const Layers drawn{{4, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {2, 1}, {4, 1}};
    uiskintest::s_images.clear();
    ctltest::s_ctlLayerModels.clear();
    Rebuild();
    EXPECT_EQ(uiskintest::s_images, (std::vector<uint32_t>{0, 1, 22, 23, 26}));
    EXPECT_EQ(ctltest::s_ctlLayerModels, drawn);
    // Hovering hero 1's button asks for a build, which shows its hovered picture.
    const float a = -0.1f * 0.42f, b = -std::sqrt(0.42f * 0.42f - a * a);
    uiskintest::s_invalidations = 0;
    Mouse(FRAME_MSG_MOUSE_MOVE, (a + 0.5f) * 200, (b + 0.5f) * 200);
    EXPECT_GT(uiskintest::s_invalidations, 0);
    uiskintest::s_images.clear();
    ctltest::s_ctlLayerModels.clear();
    Rebuild();
    EXPECT_EQ(uiskintest::s_images, (std::vector<uint32_t>{0, 5, 22, 23, 26}));
    EXPECT_EQ(ctltest::s_ctlLayerModels, drawn);
    // The frame's per-frame update alone puts nothing on the content.
    ctltest::s_ctlLayerModels.clear();
    Frame(16);
    EXPECT_TRUE(ctltest::s_ctlLayerModels.empty());
}

} // namespace compassinttest
} // namespace
