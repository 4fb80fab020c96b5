/*
 * Runs a real compass frame with its default parts over fake map and target services. SetUp
 * installs the fakes, creates the frame and delivers a first content update, which makes the
 * parts; the tests then send draw and UI messages and look at the parts by frame id. The followed
 * point and the view direction are fixed, so marker positions can be worked out by hand.
 */
#include "ui/game/map/compass/compassparts.h"

#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "const/const.h"
#include "game/char/chclinote.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/map/compass/compassmap.h"
#include "ui/game/map/compass/compassmap_test_util.h"
#include "ui/game/map/compass/compasstarget.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
namespace compasspartstest {

// Shared by the whole test program, so a test that moves it has to put it back for the next one.
Coord2f s_ptFollow{12288, 12288};

// Every query answers with nothing: no agents, no target, no active quest. A quest marker seen in
// a test can therefore only come from a message the test sent.
const CompassTargetProcs s_ptTargetProcs = {
    .enumAgents = [](uint32_t, CArray<uint32_t>*) {},
    .agentPosition = [](uint32_t, Coord2f*) { return false; },
    .nameColor = [](uint32_t, uint32_t*) { return false; },
    .selectedTarget = [] { return 0u; },
    .controlledAgent = [] { return 0u; },
    .isObserver = [] { return false; },
    .prefFlag = [](uint32_t) { return false; },
    .activeQuest = [](uint32_t*, Coord2f*) { return false; },
    .playSound = [](uint32_t) {},
};

// The frame's parts record as the compass builds it by default, with the camera and the
// followed point made fixed.
CompassPartsProcs PtParts() {
    CompassPartsProcs p{};
    p.markerAt = CompassMarkerAt;
    p.markerTip = CompassMarkerTip;
    p.update = [](uint32_t id, const CompassView& v, float dt) {
        CompassMinimapUpdate(id, v, dt);
        CompassMarkersUpdate(id, v, dt);
        CompassAgentsUpdate(id, v, dt);
    };
    p.targetPoint = [](Coord2f* out) {
        *out = s_ptFollow;
        return true;
    };
    // Looking along +y puts north at the top of the disc, which the position check below depends
    // on.
    p.viewDirection = [](Coord3f* out) {
        *out = Coord3f{0, 1, 0};
        return true;
    };
    p.isObserver = [] { return false; };
    p.prefFlag = [](uint32_t) { return false; };
    p.draw = CompassPartsDraw;
    p.release = CompassPartsRelease;
    p.uiMessage = CompassPartsUiMessage;
    return p;
}
const CompassPartsProcs s_ptParts = PtParts();

// Carries the float's bit pattern, not its value: 100.0f becomes 0x42C80000, where a plain cast
// would give 100. memcpy does this without breaking the aliasing rules.
uintptr_t PtFloatWord(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}

class CompassPartsTest : public uiskintest::UiCtlTextTest {
  protected:
    // The fakes and procs go in before the frame exists, because creating it and laying it out
    // already calls them. Marker 6 lies 900 units north of the followed point, with flags 3 so
    // that exploration plays no part.
    void SetUp() override {
        UiCtlTextTest::SetUp();
        compassfake::Install().markers[6] =
            CharCliMarker{6, AgentPoint{12288, 12288 + 900, 0, 0}, 0, 3, 500, u"x"};
        CompassTargetInstall(&s_ptTargetProcs);
        CompassSetProcs(&s_ptParts);
        m_compass = Ctl(CompassFrameProc, 0, 0, 0, 200, 220, nullptr, 13);
        FrameUpdateContentParams p{~0u, Coord2f{200, 220}, Rect2f{0, 0, 200, 220},
                                   Rect2f{0, 0, 200, 220}};
        Deliver(m_compass, FRAME_MSG_UPDATE_CONTENT, &p, nullptr);
    }
    // The frame goes first, while the procs that release its parts are still installed. A test
    // that destroyed it itself sets m_compass to 0 to skip this.
    void TearDown() override {
        if (m_compass)
            FrameDestroy(m_compass);
        CompassSetProcs(nullptr);
        CompassTargetInstall(nullptr);
        CompassMapInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    uint32_t m_compass = 0;
};

} // namespace compasspartstest
} // namespace

using namespace compasspartstest;

TEST_F(CompassPartsTest, TheCompassMakesFollowsAndFreesItsParts) {
    ASSERT_NE(CompassPartsMinimap(m_compass), nullptr);
    ASSERT_NE(CompassPartsRose(m_compass), nullptr);
    ASSERT_NE(CompassPartsMarkers(m_compass), nullptr);
    ASSERT_NE(CompassPartsTarget(m_compass), nullptr);
    EXPECT_EQ(CompassPartsMinimap(m_compass)->Window().x0, 64);
    float dt = 0.1f;
    s_ptFollow = Coord2f{20000, 12288};
    Deliver(m_compass, FRAME_MSG_DRAW_BEGIN, &dt, nullptr);
    // The layout in SetUp was the first update and this draw message the second.
    EXPECT_EQ(CompassPartsMinimap(m_compass)->Updates(), 2u);
    s_ptFollow = Coord2f{12288, 12288};
    FrameDestroy(m_compass);
    // The destroyed frame's slot is free again, so its id no longer finds any part.
    EXPECT_EQ(CompassPartsMinimap(m_compass), nullptr);
    EXPECT_EQ(CompassPartsTarget(m_compass), nullptr);
    m_compass = 0;
}

TEST_F(CompassPartsTest, UiMessagesReachTheMarkersAndTheQuestMarker) {
    FrameSendMsg(m_compass, 0x1000008f, reinterpret_cast<void*>(uintptr_t{6}), nullptr);
    CCompassMarkers* markers = CompassPartsMarkers(m_compass);
    ASSERT_NE(markers->Entry(6), nullptr);
    float dt = 0;
    Deliver(m_compass, FRAME_MSG_DRAW_BEGIN, &dt, nullptr);
    // 900 units north of the centre, with north up on a 200-wide disc.
    const CompassMarkerEntry* e = markers->Entry(6);
    EXPECT_NEAR(e->x, 100, 1e-2f);
    // The disc starts at y = 20 and is 200 wide, so its centre is at y = 120. The rim at 0.40625
    // stands for 4500 units, so 900 units give 0.08125 x 200 = 16.25 and y = 136.25.
    EXPECT_NEAR(e->y, 20 + 100 + 900 * 0.40625f / 4500 * 200, 1e-2f);
    EXPECT_EQ(CompassMarkerAt(Coord2f{e->x + 2, e->y}), 6u);
    EXPECT_EQ(markers->Hovered(), 6u);
    Deliver(m_compass, FRAME_MSG_DRAW_BEGIN, &dt, nullptr); // no drag: the marker fades again
    EXPECT_EQ(markers->Hovered(), 0u);
    const char16_t* name = nullptr;
    Coord2f pos{0, 0};
    EXPECT_TRUE(CompassMarkerTip(6, &name, &pos));
    EXPECT_EQ(pos.x, e->x);
    // The point is 50 units beyond the marker and still counts as on it.
    EXPECT_EQ(CompassMarkerAtWorld(Coord2f{12288, 12288 + 950}), 6u);

    // The message carries x and y as words holding float bits, hence PtFloatWord.
    UiMsgChallenge quest = {.id = 3,
                            .x = PtFloatWord(100),
                            .y = PtFloatWord(200),
                            .plane = 0,
                            .extra = 0,
                            .map = 0,
                            .flags = 0};
    FrameSendMsg(m_compass, UI_MSG_CHAR_CHALLENGE_MAP, &quest, nullptr);
    EXPECT_TRUE(CompassPartsTarget(m_compass)->QuestShown());
    // Showing the quest also creates the effect as a child frame of the compass.
    EXPECT_NE(FrameGetChild(m_compass, COMPASS_QUEST_EFFECT_CHILD), 0u);
    FrameSendMsg(m_compass, 0x1000014b, nullptr, nullptr);
    EXPECT_FALSE(CompassPartsTarget(m_compass)->QuestShown());
}
