/*
 * Tests the level bar through its frame procedure, with s_level standing in for the game. The
 * functions in s_levelTestProcs answer from s_level and record targets and agent calls in it.
 * GmLevelTest resets that state and installs the table before each test, then puts the defaults
 * back. Anything the bar reads while being created, such as the hint preference, has to be set
 * before Make; later changes reach it through broadcasts.
 */
#include "ui/game/hud/gmlevelprogress.h"

#include "controls/ctlprogress.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "pref/pref.h"
#include "ui/controls/uictledit_test_util.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace gmlevelprogresstest {

struct LevelWorld {
    uint32_t experience = 0, level = 3;
    uint32_t lower = 0, upper = 100;
    // The preference getter uses operator[], so a flag that was not set reads as 0 and a new bar
    // has no hint.
    std::map<uint32_t, uint32_t> prefs;
    uint32_t agent = 5;
    bool valid = true;
    bool announce = false;
    std::vector<uint32_t> targets;
    std::vector<std::pair<uint32_t, uint32_t>> calls;
};
LevelWorld s_level;

const GmLevelProgressProcs s_levelTestProcs = {
    .GetStat =
        [](uint32_t stat) {
            return stat == 9 ? s_level.level : stat == 0 ? s_level.experience : 0;
        },
    .ExperienceBounds =
        [](uint32_t, uint32_t* lower, uint32_t* upper) {
            *lower = s_level.lower;
            *upper = s_level.upper;
        },
    .PrefGetFlag = [](uint32_t pref) { return s_level.prefs[pref]; },
    .PrefSetFlag =
        [](uint32_t pref, uint32_t value) {
            s_level.prefs[pref] = value;
            // The value is stored before the broadcast, and the bar answers the broadcast by
            // making or destroying its hint. That closes the loop from PrefSetFlag to LevelHint,
            // so tests can look at Hint() straight after the action.
            PrefChangeMsg change{pref, value};
            FrameBroadcastMsg(0x1000013F, &change, nullptr);
        },
    .ControlledAgent = [] { return s_level.agent; },
    .AgentValid = [](uint32_t) { return s_level.valid; },
    .SetTarget = [](uint32_t agent) { s_level.targets.push_back(agent); },
    .AnnounceKeyDown = [] { return s_level.announce; },
    .SendAgentCall =
        [](uint32_t code, uint32_t agent) {
            s_level.calls.push_back({code, agent});
        },
};

class GmLevelTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // Replaces the whole state, including preferences and recorded calls, so nothing carries
        // over from one test to the next.
        s_level = LevelWorld{};
        GmLevelProgressInstall(&s_levelTestProcs);
    }
    void TearDown() override {
        // The bar goes while the test table is still installed. A test that destroys it itself
        // must set m_bar to 0, or it would be destroyed twice.
        if (m_bar)
            FrameDestroy(m_bar);
        GmLevelProgressInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    void Make(float x = 100, float y = 10, float w = 400, float h = 20) {
        m_bar = Ctl(GmLevelProgressProc, 0, x, y, w, h, nullptr, 79);
    }
    uint32_t Bar() const { return FrameGetChild(m_bar, GM_LEVEL_CHILD_BAR); }
    uint32_t Hint() const { return FrameGetChild(m_bar, GM_LEVEL_CHILD_HINT); }
    // Asks the progress control for its figures, so the tests check what arrived there and not
    // what LevelUpdate worked out.
    std::pair<uint32_t, uint32_t> Shown() const {
        uint32_t value = 0, max = 0;
        FrameSendMsg(Bar(), CTL_PROGRESS_MSG_GET_CURR, nullptr, &value);
        FrameSendMsg(Bar(), CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        return {value, max};
    }
    static void Stat(uint32_t stat) {
        // Sends the statistic's number as the pointer value, the form LevelMessage expects.
        FrameBroadcastMsg(0x10000066, reinterpret_cast<void*>(uintptr_t(stat)), nullptr);
    }
    uint32_t m_bar = 0;
};

} // namespace gmlevelprogresstest
} // namespace

using namespace gmlevelprogresstest;

TEST_F(GmLevelTest, TheBarShowsTheProgressThroughTheLevel) {
    Make();
    struct Case {
        uint32_t experience, lower, upper;
        uint32_t value, max;
    } const cases[] = {
        {1500, 1000, 3000, 500, 2000},
        {1000, 1000, 3000, 0, 2000},
        {900000, 800000, 0xFFFFFFFF, 1, 1}, // the top level is full
        {50, 100, 300, 0, 200},             // outside the bounds: clamped, not trusted
        {900, 100, 300, 200, 200},
        {5, 10, 10, 0, 1}, // an empty level
    };
    // Changing s_level alone does not touch the bar; the experience broadcast makes it read the
    // new figures.
    for (const Case& c : cases) {
        s_level.experience = c.experience;
        s_level.lower = c.lower;
        s_level.upper = c.upper;
        Stat(0);
        EXPECT_EQ(Shown(), (std::pair<uint32_t, uint32_t>{c.value, c.max})) << c.experience;
    }
    // Other statistics leave the bar alone.
    s_level.experience = 1500;
    s_level.lower = 1000;
    s_level.upper = 3000;
    // The bar still holds the last case, 0 of 1, although s_level now describes 500 of 2000. An
    // update for statistic 4 would show up as that difference.
    Stat(4);
    EXPECT_EQ(Shown(), (std::pair<uint32_t, uint32_t>{0, 1}));
    // The level statistic refreshes the progress as well as the caption.
    Stat(9);
    EXPECT_EQ(Shown(), (std::pair<uint32_t, uint32_t>{500, 2000}));
}

TEST_F(GmLevelTest, TheHintButtonFollowsItsPreference) {
    // Set before Make because LevelCreate reads the flag once to decide on the first button.
    s_level.prefs[GM_LEVEL_PREF_HINT] = 1;
    Make();
    EXPECT_NE(Hint(), 0u);
    // Points spent: the attribute notice with none left clears it.
    uintptr_t attrib[2] = {5, 2};
    FrameBroadcastMsg(0x1000002E, attrib, nullptr);
    EXPECT_NE(Hint(), 0u);
    // The second word of the notice is the points left: 2 kept the button, and 0 clears the flag
    // and with it the button.
    attrib[1] = 0;
    FrameBroadcastMsg(0x1000002E, attrib, nullptr);
    EXPECT_EQ(Hint(), 0u);
    EXPECT_EQ(s_level.prefs[GM_LEVEL_PREF_HINT], 0u);
    // A new level brings it back.
    Stat(9);
    EXPECT_NE(Hint(), 0u);
    // Other preferences do nothing.
    PrefChangeMsg other{48, 0};
    // The value 0 would remove the button if the preference number were not compared.
    FrameBroadcastMsg(0x1000013F, &other, nullptr);
    EXPECT_NE(Hint(), 0u);
    // Clicking it tells the game screen and clears the preference.
    const uint32_t hint = Hint();
    // Sent from the button itself, so the bar receives it with the child code and notification
    // number that LevelNotify tests together.
    FrameNotifyParent(hint, GM_LEVEL_NOTIFY_HINT, nullptr, nullptr);
    EXPECT_EQ(Hint(), 0u);
    EXPECT_EQ(s_level.prefs[GM_LEVEL_PREF_HINT], 0u);
}

TEST_F(GmLevelTest, ALeftPressOnTheBarTargetsTheOwnAgent) {
    Make();
    struct Case {
        uint32_t button;
        bool valid, announce;
        size_t targets, calls;
    } const cases[] = {
        {0, true, false, 1, 0}, {0, true, true, 1, 1}, // the left button
        {0, false, true, 0, 0}, {1, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        // The records grow across clicks, so they are emptied for each case to let the sizes count
        // a single press.
        s_level.targets.clear();
        s_level.calls.clear();
        s_level.valid = c.valid;
        s_level.announce = c.announce;
        FrameMsgMouse mouse{};
        mouse.button = c.button;
        // Built by hand to look like a press reported by the bar child, then delivered straight to
        // the outer frame, so no real mouse position is involved.
        FrameNotify note{Bar(), GM_LEVEL_CHILD_BAR, FRAME_NOTIFY_MOUSE_DOWN, &mouse, nullptr};
        Deliver(m_bar, FRAME_MSG_NOTIFY, &note, nullptr);
        EXPECT_EQ(s_level.targets.size(), c.targets);
        EXPECT_EQ(s_level.calls.size(), c.calls);
        if (c.calls) {
            // Code 2 is AGENT_CALL_TARGET, and 5 is the agent LevelWorld starts with.
            EXPECT_EQ(s_level.calls[0], (std::pair<uint32_t, uint32_t>{2, 5}));
        }
    }
}

TEST_F(GmLevelTest, TheBarIsAThinStripAlongItsLongerSide) {
    Make();
    struct Case {
        // For 100 by 500 the share is 500 * 0.08 = 40; for 30 by 500 the same 40 is cut to the 30
        // offered.
        Coord2f offered, size;
    } const cases[] = {
        {{400, 100}, {400, 32}}, {{400, 10}, {400, 10}}, {{20, 2}, {20, 4}},
        {{30, 500}, {30, 500}},  {{100, 500}, {40, 500}},
    };
    for (const Case& c : cases) {
        const Coord2f m = FrameMeasure(m_bar, c.offered);
        EXPECT_FLOAT_EQ(m.x, c.size.x) << c.offered.x << " x " << c.offered.y;
        EXPECT_FLOAT_EQ(m.y, c.size.y) << c.offered.x << " x " << c.offered.y;
    }
}

TEST_F(GmLevelTest, TheHintButtonStandsOnTheBarsInnerSide) {
    s_level.prefs[GM_LEVEL_PREF_HINT] = 1;
    // The parent is 800 x 600: the button goes above a bar in the low half, below one in the
    // high half, flush right in the right half, centred on a tall bar, and as wide as a wide
    // bar that has room for it.
    enum Side { LEFT, RIGHT, CENTRE };
    struct Case {
        float x, y, w, h;
        Side side;
        bool above;    // else below
        bool barWidth; // the button takes the bar's width
    } const cases[] = {
        {100, 10, 400, 20, LEFT, true, true},  {500, 560, 280, 20, RIGHT, false, true},
        {500, 10, 30, 10, RIGHT, true, false}, {100, 560, 30, 10, LEFT, false, false},
        {10, 100, 20, 400, CENTRE, false, false}, {770, 10, 20, 200, CENTRE, true, false},
    };
    for (const Case& c : cases) {
        // Each case makes a new bar because the side is chosen from its position in the parent.
        Make(c.x, c.y, c.w, c.h);
        ASSERT_NE(Hint(), 0u);
        const Coord2f measured = FrameMeasure(Hint(), Coord2f{0, 0});
        // The cases with bars 20 or 30 wide expect the button to keep its own width, which holds
        // only if that is more than 30.
        ASSERT_GT(measured.x, 30); // wider than the narrow bars
        Coord2f bar, barSize, pos, size;
        // The bar fills the outer frame, so its size serves as the reference for the button's
        // position, which is relative to the same frame.
        FrameGetRect(Bar(), &bar, &barSize, nullptr, nullptr);
        FrameGetRect(Hint(), &pos, &size, nullptr, nullptr);
        const std::string at = std::to_string(c.x) + "," + std::to_string(c.y);
        EXPECT_FLOAT_EQ(size.x, c.barWidth ? barSize.x : measured.x) << at;
        EXPECT_FLOAT_EQ(size.y, measured.y) << at;
        const float x = c.side == LEFT    ? 0
                        : c.side == RIGHT ? barSize.x - size.x
                                          : (barSize.x - size.x) / 2;
        EXPECT_FLOAT_EQ(pos.x, x) << at;
        EXPECT_FLOAT_EQ(pos.y, c.above ? barSize.y + 1 : -1 - size.y) << at;
        FrameDestroy(m_bar);
        // Keeps TearDown from destroying the last bar a second time.
        m_bar = 0;
    }
}
