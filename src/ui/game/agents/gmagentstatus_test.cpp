/*
 * Checks the agent status control by running it in a test frame tree against fake game services.
 * The fixture resets the shared world s_w, installs s_procs, which reads from it, and creates
 * controls for agent 7. The tests then edit s_w, send messages or broadcast notices, and read the
 * result back through the progress children, the colours caught by the label spy, and the recorded
 * calls and selections. Two tables test the fill and name colour functions directly, without a
 * frame. The last test puts the target selection frame around the status control and gives it a
 * second set of fakes.
 */
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/screen/gmcoreaction.h"

#include "controls/ctlprogress.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avselect.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictlprogress.h"
#include "ui/game/agents/gmagentselection.h"
#include "ui/game/screen/gminput.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {
namespace gmagentstatustest {

// The whole state behind the fakes. An agent counts as known when it has an entry in health, so
// adding a record there is what makes an id exist. The vectors record what the control sent out,
// in order.
struct World {
    std::map<uint32_t, AvCharBarStatus> health, energy;
    uint32_t state = 0, target = 0, team = 3, view = 219;
    bool gameMap = true, announce = false;
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    std::vector<std::pair<uint32_t, UiMsgGameSelect>> selects;
    std::vector<uint32_t> labelColors;
};
// Global because the entries of s_procs are plain function pointers whose lambdas can capture
// nothing.
World s_w;

// Stands in for the name label's procedure, so a test can see which colour the control last gave
// the name. It passes each message on to the base procedure, so the label still behaves as a
// frame.
int LabelSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == 71 && p1) // a pointer to the colours; the name's is the third
        s_w.labelColors.push_back(static_cast<const uint32_t*>(p1)[2]);
    return FrameCallBaseProc(hdr, p1, p2);
}

// Answers are read from s_w at the time of the call, so a test can change the world after the
// control exists and see the change at the next update. Player ids map to agent ids by adding 100,
// which keeps the two apart: player 4 is agent 104.
const GmAgentStatusProcs s_procs = {
    .known = [](uint32_t a) { return s_w.health.count(a) != 0; },
    .validView = [](uint32_t a) { return s_w.health.count(a) != 0; },
    .viewType = [](uint32_t a) { return s_w.health.count(a) ? s_w.view : 0u; },
    .agentState = [](uint32_t) { return s_w.state; },
    .getBar =
        [](uint32_t a, uint32_t bar, AvCharBarStatus* out) {
            *out = bar == AV_CHAR_STAT_HEALTH ? s_w.health[a] : s_w.energy[a];
        },
    .teamColor = [](uint32_t) { return s_w.team; },
    .manualTarget = [] { return s_w.target; },
    .inGameMap = [] { return s_w.gameMap; },
    .observing = [] { return false; },
    .controlledAgent = [] { return 1u; },
    .playerAgent = [](uint32_t player) { return player + 100; },
    .inOwnParty = [](uint32_t) { return false; },
    .partyFlagSet = [](uint32_t) { return false; },
    .announceKeyDown = [] { return s_w.announce; },
    .sendAgentCall =
        [](uint32_t code, uint32_t a) {
            // Code and agent are kept as a pair so a test can compare the order of the calls as
            // well as their content.
            s_w.calls.push_back({code, a});
        },
    .broadcast =
        [](uint32_t msg, void* data) {
            // Copies the message out of the pointer, so the test can look at it after the
            // broadcast has returned.
            s_w.selects.push_back({msg, *static_cast<UiMsgGameSelect*>(data)});
        },
    .nameLabelProc = LabelSpyProc,
};

// Turns a null text into an empty string, so two coded texts can be compared by content and not by
// address.
std::u16string Str(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string();
}

// Gives each test a clean world with one known agent, 7, at half health and a quarter energy. On
// the 2048-step bars these read 1024 and 512, the numbers many tests below start from.
class GmAgentStatusTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        // The reset comes before the install and before a test creates a control, so no record,
        // flag or recorded call from an earlier test is seen.
        s_w = World{};
        s_w.health[7] = AvCharBarStatus{0.5f, 480, 0.01f, 1, 0};
        s_w.energy[7] = AvCharBarStatus{0.25f, 40, -0.05f, 1, 0};
        GmAgentStatusInstall(&s_procs);
    }
    void TearDown() override {
        // The null install takes the fakes out again, so tests elsewhere in the same program do
        // not reach s_w.
        GmAgentStatusInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // The agent id travels as the creation parameter, in the pointer's own value and not behind
    // it. An id of 0 makes a control without an agent, as the player case in the click test needs.
    uint32_t Status(uint32_t styles, uint32_t agent) {
        return Ctl(GmAgentStatusProc, styles, 0, 0, 200, 30,
                   reinterpret_cast<void*>(uintptr_t(agent)));
    }
    // Broadcasts one update of 16 ms. Changes made directly in s_w reach the bars this way, since
    // no message announces them.
    static void NextFrame() {
        FrameMsgUpdate u{0.016f, 0.016f};
        IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
    }
    // Asks the progress child itself, so a test sees what the bar really holds and not what the
    // control meant to give it. The start value ~0u is no possible fill, so a query that gets no
    // answer cannot pass for an empty bar.
    static uint32_t Value(uint32_t frame, uint32_t code) {
        uint32_t value = ~0u;
        FrameSendMsg(FrameGetChild(frame, code), CTL_PROGRESS_MSG_GET_CURR, nullptr, &value);
        return value;
    }
};

// The selection's notice of a new manual target (and automatic target, 0 for none): the
// shown target is the manual one, else the automatic one.
void BroadcastTarget(uint32_t manual, uint32_t automatic = 0) {
    // Sets every changed mark, even where the target is the same as before. BroadcastTarget(0, 7)
    // gives shown 7, automatic 7 and manual 0, which tells an automatic target apart from one the
    // player chose.
    UiMsgAgentTargetChanged notice = {};
    notice.shown = manual ? manual : automatic;
    notice.shownChanged = 1;
    notice.automatic = automatic;
    notice.automaticChanged = 1;
    notice.manual = manual;
    notice.manualChanged = 1;
    FrameBroadcastMsg(UI_MSG_AGENT_TARGET_CHANGED, &notice, nullptr);
}

} // namespace gmagentstatustest
} // namespace

using namespace gmagentstatustest;

// Runs the pure fill function over a table. Value and cap are out of 2048 and are rounded: a cap
// of 0.6 is 1228.8 and gives 1229, and a fraction of 0.9 above that cap is held to it. The number
// is the fraction times the maximum, so 0.5 of 480 reads 240.
TEST_F(GmAgentStatusTest, BarFillFollowsTheRecordAndStyles) {
    constexpr uint32_t H = AV_CHAR_STAT_HEALTH, E = AV_CHAR_STAT_ENERGY;
    constexpr uint32_t BARS = AGENT_STATUS_STYLE_BARS_ONLY, TEAM = AGENT_STATUS_STYLE_TEAM_COLOR;
    // The flag rows also fix an order. 0x41 gives the skin of 0x40, so 0x40 goes before 0x1, and
    // 0x401 gives the skin of 0x1, so that goes before 0x400. The team colour row has 0x40 set and
    // still expects skin 5, so the team style overrides the flag's skin. Flag 0x20 scales both
    // value and cap by 0.8: 1024 becomes 819 and 2048 becomes 1638.
    struct Case {
        const char* what;
        uint32_t bar;
        AvCharBarStatus status;
        uint32_t styles, team;
        uint32_t value, cap;
        int32_t arrows;
        int32_t number; // -1: no text
        uint32_t colorId, skin;
    } cases[] = {
        {"energy", E, {0.25f, 40, -0.05f, 1, 0}, BARS, 0, 512, 2048, -6, 10, 8, 3},
        {"health", H, {0.5f, 480, 0.01f, 1, 0}, BARS, 0, 1024, 2048, 2, 240, 8, 5},
        {"no text without bars-only", H, {0.5f, 480, 0.01f, 1, 0}, 0, 0, 1024, 2048, 0, -1, 8, 5},
        {"dead", H, {0, 480, 0, 0, 0x10}, BARS, 0, 0, 2048, 0, 0, 8, 5},
        {"cap below fraction", H, {0.9f, 100, 0, 0.6f, 0}, 0, 0, 1229, 1229, 0, -1, 8, 5},
        {"scaled by flag 0x20", H, {0.5f, 100, 0, 1, 0x20}, 0, 0, 819, 1638, 0, -1, 8, 5},
        {"skin by flag 0x40", H, {1, 100, 0, 1, 0x41}, 0, 0, 2048, 2048, 0, -1, 8, 7},
        {"skin by flag 0x1", H, {1, 100, 0, 1, 0x401}, 0, 0, 2048, 2048, 0, -1, 8, 0},
        {"skin by flag 0x400", H, {1, 100, 0, 1, 0x400}, 0, 0, 2048, 2048, 0, -1, 8, 1},
        {"team colour", H, {1, 100, 0, 1, 0x40}, TEAM, 4, 2048, 2048, 0, -1, 4, 5},
        {"team colour past the last", H, {1, 100, 0, 1, 0}, TEAM, 200, 2048, 2048, 0, -1, 7, 5},
        {"hostile numbers held", H, {7, 100, 1e30f, -3, 0}, BARS, 0, 0, 0, 64, 1, 8, 5},
        {"minimum health shown", H, {0.001f, 100, 0, 1, 0}, BARS, 0, 2, 2048, 0, 1, 8, 5},
    };
    // The two low-health rows differ on purpose. A fraction of 0.001 of 100 would round to 0 but
    // must read 1, so a living agent is never shown with none, while the row with flag 0x10 must
    // read 0.
    for (const Case& c : cases) {
        const AgentStatusBarFill f = GmAgentStatusBarFill(c.bar, c.status, c.styles, c.team);
        EXPECT_EQ(f.value, c.value) << c.what;
        EXPECT_EQ(f.cap, c.cap) << c.what;
        EXPECT_EQ(f.arrows, c.arrows) << c.what;
        EXPECT_EQ(f.colorId, c.colorId) << c.what;
        EXPECT_EQ(f.skin, c.skin) << c.what;
        // Text is compared with a freshly encoded number, since the function returns coded text
        // and not digits. A row with -1 demands a null pointer, not just an empty string.
        if (c.number < 0)
            EXPECT_EQ(f.text, nullptr) << c.what;
        else
            EXPECT_EQ(Str(f.text), Str(TextEncode(4, TEXT_PARAM_NUM1, uint32_t(c.number), 0)))
                << c.what;
    }
}

// The rows with two state bits fix the priority: inactive beats dead, and both dead and a gone
// view beat selected. Selected changes the colour only together with the highlight style, as the
// last row shows by leaving the style out.
TEST_F(GmAgentStatusTest, NameColourTakesTheFirstStateThatApplies) {
    constexpr uint32_t HL = AGENT_STATUS_STYLE_HIGHLIGHT;
    struct Case {
        uint32_t state, styles, color;
    } cases[] = {
        {0, HL, 0xFFFFFFFF},
        {AGENT_STATUS_STATE_INACTIVE | AGENT_STATUS_STATE_DEAD, HL, 0xFF808080},
        {AGENT_STATUS_STATE_DEAD | AGENT_STATUS_STATE_SELECTED, HL, 0xFFA0A0A0},
        {AGENT_STATUS_STATE_VIEW_GONE | AGENT_STATUS_STATE_SELECTED, HL, 0xFFC0C0C0},
        {AGENT_STATUS_STATE_SELECTED, HL, 0xFFFFEB46},
        {AGENT_STATUS_STATE_SELECTED, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmAgentStatusNameColor(c.state, c.styles), c.color) << c.state;
}

// Follows one control through its states: filled, updated, inactive, given an unknown agent, then
// given the first agent again and marked dead.
TEST_F(GmAgentStatusTest, ControlFillsItsBarsAndEmptiesThemWhenInactive) {
    const uint32_t styles = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY;
    const uint32_t status = Status(styles, 7);
    EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_HEALTH), 1024u);
    EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_ENERGY), 512u);
    // The bars follow the agent every frame.
    s_w.health[7].fraction = 0.25f;
    // The record was changed without a message, so the bar can only pick up 0.25, or 512, in this
    // update.
    NextFrame();
    EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_HEALTH), 512u);
    s_w.labelColors.clear();
    // A null first parameter means inactive. The bars must be empty at once, before an update
    // runs.
    FrameSendMsg(status, AGENT_STATUS_MSG_SET_ACTIVE, nullptr, nullptr);
    EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_HEALTH), 0u);
    EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_ENERGY), 0u);
    // The update after going inactive must not fill the bars again, although agent 7 still has
    // health in s_w.
    NextFrame();
    EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_HEALTH), 0u);
    ASSERT_FALSE(s_w.labelColors.empty());
    EXPECT_EQ(s_w.labelColors.back(), 0xFF808080u);
    // An agent the views do not know shows empty bars.
    FrameSendMsg(status, AGENT_STATUS_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(99)),
                 nullptr);
    EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_HEALTH), 0u);
    // The dead flag turns the name grey.
    FrameSendMsg(status, AGENT_STATUS_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(7)),
                 nullptr);
    // The three words are the agent, its new flags and the mask of flags that changed. Here 0x10
    // is both set and marked as changed.
    uintptr_t flags[3] = {7, 0x10, 0x10};
    FrameBroadcastMsg(UI_MSG_AGENT_STATE_FLAGS, flags, nullptr);
    EXPECT_EQ(s_w.labelColors.back(), 0xFFA0A0A0u);
}

// A bar is given only a fill that differs from the one it was last given: whichever way a bar
// was emptied, and for a same-looking agent in between, the agent's fill comes back.
TEST_F(GmAgentStatusTest, BarsTakeTheirFillAgainAfterEveryWayOfEmptyingThem) {
    const uint32_t styles = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY;
    // Agent 8 gets the same records as agent 7, so its fill is equal. That case catches a control
    // that remembers the last fill but not that the bar has since been given another one.
    s_w.health[8] = s_w.health[7];
    s_w.energy[8] = s_w.energy[7];
    auto setAgent = [](uint32_t status, uint32_t agent) {
        FrameSendMsg(status, AGENT_STATUS_MSG_SET_AGENT,
                     reinterpret_cast<void*>(uintptr_t(agent)), nullptr);
    };
    // Emptied by going inactive (0), or by showing another agent for a frame.
    struct Emptying {
        const char* what;
        uint32_t other;
    };
    const Emptying cases[] = {
        {"inactive, then active", 0},
        {"an unknown agent, then the agent", 99},
        {"another agent with the same bars", 8},
    };
    for (const Emptying& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t status = Status(styles, 7);
        // Two updates with nothing changed bring the control to the state where it has no new fill
        // to send, which is the state the emptying must break.
        NextFrame();
        NextFrame();
        EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_HEALTH), 1024u);
        EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_ENERGY), 512u);
        if (c.other) {
            setAgent(status, c.other);
            NextFrame();
            setAgent(status, 7);
        } else {
            FrameSendMsg(status, AGENT_STATUS_MSG_SET_ACTIVE, nullptr, nullptr);
            NextFrame();
            FrameSendMsg(status, AGENT_STATUS_MSG_SET_ACTIVE, reinterpret_cast<void*>(1),
                         nullptr);
        }
        // Checked before another update, so the fill has to come back with the message that
        // restores the agent or the active state.
        EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_HEALTH), 1024u);
        EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_ENERGY), 512u);
        // A change after frames without one reaches the bar.
        NextFrame();
        // 0.75 of 2048 is 1536. This shows that skipping equal fills does not also skip a real
        // change.
        s_w.health[7].fraction = 0.75f;
        NextFrame();
        EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_HEALTH), 1536u);
        // Puts the shared record back, because the next case expects 1024 from a new control for
        // the same agent.
        s_w.health[7].fraction = 0.5f;
        FrameDestroy(status);
    }
}

// The control finds its bars again when one is made anew, and does not fill a frame of
// another parent that took a gone bar's id.
TEST_F(GmAgentStatusTest, ABarMadeAgainTakesTheFillAndAStrangerDoesNot) {
    const uint32_t styles = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY;
    const uint32_t status = Status(styles, 7);
    NextFrame();
    const uint32_t gone = FrameGetChild(status, AGENT_STATUS_CHILD_HEALTH);
    ASSERT_TRUE(gone);
    // Gone and its id handed on between two updates.
    FrameDestroy(gone);
    // Without this step the freed id would not be handed out yet, and the new frame below could
    // not get it.
    FrameIdRecycle();
    // Same id, same child code and same procedure as the lost bar. Only the parent differs, so the
    // parent is what the control has to check.
    const uint32_t stranger = FrameCreate(FrameGetParent(status), 0, AGENT_STATUS_CHILD_HEALTH,
                                          UiCtlProgressStatProc, nullptr, nullptr);
    ASSERT_EQ(stranger, gone); // the id freed last is given first
    NextFrame();
    uint32_t value = ~0u;
    FrameSendMsg(stranger, CTL_PROGRESS_MSG_GET_CURR, nullptr, &value);
    // The update ran with agent 7 at half health, so anything but 0 here means the control wrote
    // to a frame it does not own.
    EXPECT_EQ(value, 0u);
    const uint32_t again =
        FrameCreate(status, 0, AGENT_STATUS_CHILD_HEALTH, UiCtlProgressStatProc, nullptr, nullptr);
    ASSERT_TRUE(again);
    NextFrame();
    // The new health bar takes its fill at the next update, and the energy bar, which was not
    // touched, keeps its own.
    EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_HEALTH), 1024u);
    EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_ENERGY), 512u);
    // The stranger hangs under the status control's parent, so it is destroyed by itself.
    FrameDestroy(stranger);
}

// Agent 99 has no record, and the previous tests show that such an agent has empty bars. The
// placeholder style turns that into a full 2048.
TEST_F(GmAgentStatusTest, PlaceholderStyleShowsAFullBarForAnUnknownAgent) {
    const uint32_t status =
        Status(AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_PLACEHOLDER, 99);
    EXPECT_EQ(Value(status, AGENT_STATUS_CHILD_HEALTH), 2048u);
}

// Steps one control through target changes inside and outside a game map. Selection is read from
// the name's colour: 0xFFFFEB46 when selected, 0xFFFFFFFF when not, which works because the
// highlight style is set.
TEST_F(GmAgentStatusTest, TargetChangeClearsSelectionOnlyInsideAGameMap) {
    const uint32_t styles = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_HIGHLIGHT;
    // Agent 8 must be known, so that the change of target goes to a real agent and not to an
    // unknown one.
    s_w.health[8] = s_w.health[7];
    const uint32_t a = Status(styles, 7);
    s_w.labelColors.clear();
    BroadcastTarget(7);
    EXPECT_EQ(s_w.labelColors.back(), 0xFFFFEB46u);
    // Outside a game map another target leaves the control selected and the first
    // selection is told to the parent.
    s_w.gameMap = false;
    BroadcastTarget(8);
    EXPECT_EQ(s_w.labelColors.back(), 0xFFFFEB46u);
    s_w.gameMap = true;
    BroadcastTarget(8);
    EXPECT_EQ(s_w.labelColors.back(), 0xFFFFFFFFu);
    // The notes are cleared while the control is unselected, so the single note expected below
    // belongs to the new selection.
    ctltest::s_ctlNotes.clear();
    s_w.gameMap = false;
    BroadcastTarget(7);
    EXPECT_EQ(ctltest::s_ctlNotes, (std::vector<ctltest::CtlNote>{{1, 6, 1, 0}}));
    (void)a;
}

// Goes from automatic to manual and back for the same agent, so the colour can only follow the
// manual part of the notice.
TEST_F(GmAgentStatusTest, OnlyTheManualTargetSelectsTheControl) {
    const uint32_t styles = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_HIGHLIGHT;
    Status(styles, 7);
    s_w.labelColors.clear();
    // The agent shown only as the automatic target is not the player's choice.
    BroadcastTarget(0, 7);
    EXPECT_EQ(s_w.labelColors.back(), 0xFFFFFFFFu);
    // Beside another shown target the manual one still selects it.
    BroadcastTarget(7, 8);
    EXPECT_EQ(s_w.labelColors.back(), 0xFFFFEB46u);
    BroadcastTarget(0, 7);
    EXPECT_EQ(s_w.labelColors.back(), 0xFFFFFFFFu);
}

// Sends a mouse press to controls of different styles and checks both the selection that is
// broadcast and the agent calls that go with it.
TEST_F(GmAgentStatusTest, ClicksSelectAndAnnounceByStyle) {
    using S = UiMsgGameSelect;
    // A double click on the name style drops FLAG_NO_INTERACT, but on the bars-only style it keeps
    // it. Agent calls need the bars-only style and the announce key together: the first row holds
    // the key without the style and expects none. With both bars shown the calls are code 5, then
    // code 1, for agent 7.
    struct Case {
        const char* what;
        uint32_t styles;
        bool dbl, announce;
        uint32_t flags;
        std::vector<std::pair<uint32_t, uint32_t>> calls;
    } cases[] = {
        {"name click", AGENT_STATUS_STYLE_SHOW_HEALTH, false, true,
         S::FLAG_DUE_TO_CLICK | S::FLAG_NO_INTERACT, {}},
        {"name double click", AGENT_STATUS_STYLE_SHOW_HEALTH, true, false,
         S::FLAG_DUE_TO_CLICK | S::FLAG_DBL_CLICK, {}},
        {"bars, announced",
         AGENT_STATUS_STYLE_BARS_ONLY | AGENT_STATUS_STYLE_SHOW_HEALTH |
             AGENT_STATUS_STYLE_SHOW_ENERGY,
         true, true, S::FLAG_DUE_TO_CLICK | S::FLAG_NO_INTERACT | S::FLAG_DBL_CLICK,
         {{5, 7}, {1, 7}}},
        {"bars, quiet", AGENT_STATUS_STYLE_BARS_ONLY | AGENT_STATUS_STYLE_SHOW_ENERGY, false,
         false, S::FLAG_DUE_TO_CLICK | S::FLAG_NO_INTERACT, {}},
    };
    for (const Case& c : cases) {
        const uint32_t status = Status(c.styles, 7);
        // Cleared after the control is created, so what is recorded comes from the press alone.
        s_w.calls.clear();
        s_w.selects.clear();
        s_w.announce = c.announce;
        // The second field marks a double click, and the press is at 5, 5, inside the 200 by 30
        // control.
        FrameMsgMouse down{0, c.dbl ? 1u : 0u, 5, 5, 1, 1, 0};
        // The press by itself has to select; no release follows.
        IFrameSend(IFrameFromId(status), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
        ASSERT_EQ(s_w.selects.size(), 1u) << c.what;
        EXPECT_EQ(s_w.selects[0].first, UI_MSG_GAME_SELECT_AGENT) << c.what;
        EXPECT_EQ(s_w.selects[0].second.flags, c.flags) << c.what;
        EXPECT_EQ(s_w.selects[0].second.id, 7u) << c.what;
        EXPECT_EQ(s_w.calls, c.calls) << c.what;
        FrameDestroy(status);
    }
    // A control given a player selects the player.
    const uint32_t status = Status(AGENT_STATUS_STYLE_SHOW_HEALTH, 0);
    FrameSendMsg(status, AGENT_STATUS_MSG_SET_PLAYER, reinterpret_cast<void*>(uintptr_t(4)),
                 nullptr);
    s_w.selects.clear();
    FrameMsgMouse down{0, 0, 5, 5, 1, 1, 0};
    IFrameSend(IFrameFromId(status), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    ASSERT_EQ(s_w.selects.size(), 1u);
    EXPECT_EQ(s_w.selects[0].first, UI_MSG_GAME_SELECT_PLAYER);
    EXPECT_EQ(s_w.selects[0].second.id, 4u);
}

// The width comes back as offered in every row. A second bar adds 12 to the height, from 22 to 34,
// and the thin style with one bar needs 16 in place of 22. The last two rows cover narrow thin
// controls, where the height depends on the space offered.
TEST_F(GmAgentStatusTest, MeasuresByThinnessAndBars) {
    struct Case {
        uint32_t styles;
        float w, h;
        Coord2f size;
    } cases[] = {
        {AGENT_STATUS_STYLE_SHOW_HEALTH, 200, 50, {200, 22}},
        {AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY, 200, 50, {200, 34}},
        {AGENT_STATUS_STYLE_THIN | AGENT_STATUS_STYLE_SHOW_HEALTH, 200, 50, {200, 16}},
        {AGENT_STATUS_STYLE_THIN | AGENT_STATUS_STYLE_SHOW_HEALTH, 30, 20, {30, 4}},
        {AGENT_STATUS_STYLE_THIN | AGENT_STATUS_STYLE_SHOW_HEALTH, 20, 300, {20, 300}},
    };
    for (const Case& c : cases) {
        const uint32_t status = Status(c.styles, 7);
        const Coord2f size = FrameMeasure(status, Coord2f{c.w, c.h});
        EXPECT_FLOAT_EQ(size.x, c.size.x) << c.styles << " " << c.w;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << c.styles << " " << c.w;
        FrameDestroy(status);
    }
}

namespace {
namespace gmagentselectiontest {
// The selection fakes read these on each call, so changing s_manual changes the answer at once.
// s_set records requested targets but does not feed back into s_manual.
uint32_t s_manual = 0, s_auto = 0;
std::vector<uint32_t> s_set;
// The game map answer comes from s_w, so one switch governs both the selection frame and the
// status control inside it. The view type and the name colour are the same for every agent, so the
// tint check does not depend on which agent is asked for.
const GmAgentSelectionProcs s_selProcs = {
    .manualTarget = [] { return s_manual; },
    .autoTarget = [] { return s_auto; },
    .setManualTarget = [](uint32_t a) { s_set.push_back(a); },
    .inGameMap = [] { return s_w.gameMap; },
    .missionFlags = [] { return 0u; },
    .viewType = [](uint32_t) { return 219u; },
    .allegiance = [](uint32_t) { return 3u; },
    .nameColor =
        [](uint32_t, uint32_t* c) {
            *c = 0xFF123456;
            return true;
        },
    .neutralTeam = [](uint32_t) { return false; },
};
} // namespace gmagentselectiontest
} // namespace

// Starts with an automatic target alone, for which the status and clear children must stay hidden,
// then makes agent 7 the manual target and expects them to appear with its menu and backdrop.
TEST_F(GmAgentStatusTest, TargetFrameShowsOnlyAManualTargetAndClearsIt) {
    using namespace gmagentselectiontest;
    s_manual = 0;
    s_auto = 7;
    s_set.clear();
    // Installed before the frame is created, so that its first look at the targets already meets
    // the fakes.
    GmAgentSelectionInstall(&s_selProcs);
    const uint32_t frame = Ctl(GmAgentSelectionProc, 0, 0, 0, 300, 60);
    const uint32_t status = FrameGetChild(frame, GM_SELECTION_CHILD_STATUS);
    ASSERT_NE(status, 0u);
    EXPECT_FALSE(FrameIsShown(status));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(frame, GM_SELECTION_CHILD_CLEAR)));
    // Set before the broadcast, so the service's answer and the notice agree on agent 7, whichever
    // of them the frame goes by.
    s_manual = 7;
    BroadcastTarget(7);
    EXPECT_TRUE(FrameIsShown(status));
    // The target's action menu rides on its status control.
    const uint32_t menu = FrameGetChild(status, AGENT_STATUS_CHILD_MENU);
    ASSERT_NE(menu, 0u);
    EXPECT_NE(FrameGetChild(menu, GM_CORE_MENU_CODE_DROP), 0u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(frame, GM_SELECTION_CHILD_BACKDROP)));
    // The tint keeps the name colour's red, green and blue and swaps its alpha for 0x80:
    // 0xFF123456 becomes 0x80123456. Outside a game map there is no tint, and the result is 0.
    EXPECT_EQ(GmAgentSelectionTint(7), 0x80123456u);
    s_w.gameMap = false;
    EXPECT_EQ(GmAgentSelectionTint(7), 0u);
    // Imitates the clear button by sending its notice 6 to the parent. Clearing asks for manual
    // target 0 exactly once.
    FrameNotifyParent(FrameGetChild(frame, GM_SELECTION_CHILD_CLEAR), 6, nullptr, nullptr);
    EXPECT_EQ(s_set, std::vector<uint32_t>{0});
    // A fifth of the width, plus the insets of 1 below and 2 above.
    EXPECT_FLOAT_EQ(FrameMeasure(frame, Coord2f{300, 200}).y, 63);
    // The fixture's own TearDown puts back only the status procs, so this second table is taken
    // out here.
    GmAgentSelectionInstall(nullptr);
}
