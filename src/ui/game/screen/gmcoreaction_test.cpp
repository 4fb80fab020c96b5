/*
 * Tests the core actions on an agent against a small fake world instead of the running game. A
 * record of stub functions answers the questions about agents from the global s_w and appends what
 * the actions ask for to its call list, so a test sets up agents, runs an action and compares the
 * recorded calls in order. The fixture resets that world and installs the stubs before a test, and
 * puts the defaults back afterwards. The later tests drive the real menu frame through messages
 * and mouse presses, with the same stubs underneath.
 */
#include "ui/game/screen/gmcoreaction.h"

#include "base/rtl/prop.h"
#include "controls/ctlframelist.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictldrop.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {
namespace gmcoreactiontest {

// The id the controlledAgent stub returns. SetUp adds an agent under it, because the menu also
// depends on the player's own state.
constexpr uint32_t SELF = 1;

// The member order matters: the tests fill agents by position, so {219, 3, 0x10} is type 219,
// allegiance 3 and state 0x10 (dead), with the rest left at the defaults below.
struct Agent {
    uint32_t type = 219;
    uint32_t allegiance = 1;
    uint32_t state = 0;
    bool flag10 = false;
    uint32_t player = 0;
};

// Everything the actions asked for, as {what, a, b}.
struct Call {
    // What a and b hold depends on the kind: SENT has the message and a packed agent and flag,
    // CALLED the call code and the agent, BROADCAST the message and the agent, WALKED and TARGETED
    // the agent and 0.
    uint32_t what, a, b;
    bool operator==(const Call&) const = default;
};
enum : uint32_t { SENT = 1, CALLED, WALKED, BROADCAST, TARGETED };

// The lambdas in s_procs become plain function pointers and cannot capture, so the state they read
// and write has to be global.
struct World {
    std::map<uint32_t, Agent> agents;
    bool gameMap = true, observing = false, weapon = true, announce = false;
    uint32_t pending = 0, manual = 0, automatic = 0;
    std::vector<Call> calls;
};
World s_w;

// Null for an id that was not added. The stubs then answer as for an agent without a view: type 0,
// allegiance 7, no state flags and no player.
const Agent* Find(uint32_t agent) {
    auto it = s_w.agents.find(agent);
    return it == s_w.agents.end() ? nullptr : &it->second;
}

const GmCoreActionProcs s_procs = {
    .viewType = [](uint32_t a) { return Find(a) ? Find(a)->type : 0u; },
    .allegiance = [](uint32_t a) { return Find(a) ? Find(a)->allegiance : 7u; },
    .agentState = [](uint32_t a) { return Find(a) ? Find(a)->state : 0u; },
    .charFlag10 = [](uint32_t a) { return Find(a) && Find(a)->flag10; },
    .playerOf = [](uint32_t a) { return Find(a) ? Find(a)->player : 0u; },
    .controlledAgent = [] { return SELF; },
    .inGameMap = [] { return s_w.gameMap; },
    .observing = [] { return s_w.observing; },
    .weaponReady = [] { return s_w.weapon; },
    .pendingCommand = [](uint32_t) { return s_w.pending; },
    .manualTarget = [] { return s_w.manual; },
    .autoTarget = [] { return s_w.automatic; },
    .setManualTarget =
        [](uint32_t a) {
            s_w.calls.push_back({TARGETED, a, 0});
        },
    .announceKeyDown = [] { return s_w.announce; },
    .sendAgentCall =
        [](uint32_t code, uint32_t a) {
            s_w.calls.push_back({CALLED, code, a});
        },
    .sendWorldAction =
        [](uint32_t msg, uint32_t a, uint32_t announce) {
            // Agent and announce flag are packed into one number: agent 5 announced is 51,
            // unannounced 50.
            s_w.calls.push_back({SENT, msg, a * 10 + announce});
        },
    .walkToAgent =
        [](uint32_t a) {
            s_w.calls.push_back({WALKED, a, 0});
        },
    .broadcast =
        [](uint32_t msg, void* data) {
            // The trade request is the one thing the core actions broadcast.
            const auto* m = static_cast<const UiMsgTradeRequest*>(data);
            // The agent id is copied out during the call, so the record keeps no pointer to the
            // sender's data.
            s_w.calls.push_back({BROADCAST, msg, uint32_t(m->agent)});
        },
};

// Tests start from a world that holds just the player's own agent. The base class is set up first
// and torn down last, so frames exist for the whole time the stubs are installed.
class GmCoreActionTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        s_w = World{};
        s_w.agents[SELF] = Agent{};
        GmCoreActionInstall(&s_procs);
    }
    void TearDown() override {
        GmCoreActionInstall(nullptr);
        UiCtlSkinTest::TearDown();
    }
    // Eight slots are enough, as a list has at most GM_CORE_WORLD_ACTIONS + 1 = 7 codes.
    static std::vector<uint32_t> List(uint32_t agent) {
        uint32_t codes[8];
        const uint32_t n = GmCoreActionBuildList(agent, codes, 8);
        return std::vector<uint32_t>(codes, codes + n);
    }
};

} // namespace gmcoreactiontest
} // namespace

using namespace gmcoreactiontest;

// A world action's menu code is 24 plus its number, so kind 5 appears as 29. The default action
// leads the list, then come going to the agent (25), trade (28) and the call (3). When the default
// is action 1 its code is listed once, and kind 6 adds no code of its own: "other view" still
// gives {25, 3}.
TEST_F(GmCoreActionTest, DefaultActionAndMenuFollowViewAllegianceAndWeapon) {
    struct Case {
        const char* what;
        Agent agent;
        bool gameMap, weapon;
        uint32_t pending;
        uint32_t kind;
        std::vector<uint32_t> list;
    } cases[] = {
        {"gadget", {512}, true, true, 0, 5, {29, 25, 3}},
        {"item", {1024}, true, true, 0, 3, {27, 25, 3}},
        {"other view", {77}, true, true, 0, 6, {25, 3}},
        {"dead foe", {219, 3, 0x10}, true, true, 0, 1, {25, 3}},
        {"no allegiance", {219, 7}, true, true, 0, 6, {25, 3}},
        {"foe, weapon", {219, 3}, true, true, 0, 0, {24, 25, 3}},
        {"foe, no weapon", {219, 3}, true, false, 0, 1, {25, 3}},
        {"foe, pending", {219, 2}, true, true, 99, 1, {25, 3}},
        {"allegiance 6", {219, 6}, true, true, 0, 2, {26, 25, 3}},
        {"ally flagged, game map", {219, 1, 0, true}, true, true, 0, 1, {25, 3}},
        {"ally flagged, outpost", {219, 4, 0, true}, false, true, 0, 2, {26, 25, 3}},
        // A friendly player may be traded with: last in the order; a hostile one may not.
        {"friendly player", {219, 1, 0, false, 9}, true, true, 0, 1, {25, 28, 3}},
        {"hostile player", {219, 3, 0, false, 9}, true, true, 0, 0, {24, 25, 3}},
        {"gadget player", {512, 1, 0, false, 9}, true, true, 0, 5, {29, 25, 28, 3}},
    };
    for (const Case& c : cases) {
        // Agent 5 is replaced whole and the three world settings are set again, so a row inherits
        // nothing from the one before it.
        s_w.agents[5] = c.agent;
        s_w.gameMap = c.gameMap;
        s_w.weapon = c.weapon;
        s_w.pending = c.pending;
        EXPECT_EQ(GmCoreActionGetTargetKind(5), c.kind) << c.what;
        EXPECT_EQ(List(5), c.list) << c.what;
    }
}

TEST_F(GmCoreActionTest, MenuOfSelfOrWhileDeadHoldsOnlyTheCallAndUnknownTargetsNothing) {
    s_w.agents[5] = Agent{219, 3};
    EXPECT_EQ(List(SELF), std::vector<uint32_t>{CORE_ACTION_CALL});
    s_w.agents[SELF].state = 0x10;
    EXPECT_EQ(List(5), std::vector<uint32_t>{CORE_ACTION_CALL});
    EXPECT_TRUE(List(0).empty());
    EXPECT_TRUE(List(42).empty()); // no view
    // The player is brought back to life first. Death alone would still leave the call in the
    // list, so the empty list below can only come from observing.
    s_w.agents[SELF].state = 0;
    s_w.observing = true;
    EXPECT_TRUE(List(5).empty());
}

// The expected SENT values carry the announce flag in the last digit. With the key down, action 2
// gives 50 on a single click, while an attack without one gives 51. Going to a dead agent or a
// gadget walks there instead of sending a message, and the announcement is then a separate call,
// which the single click on the gadget leaves out.
TEST_F(GmCoreActionTest, PerformSendsEachWorldActionWithItsAnnounceFlag) {
    s_w.agents[5] = Agent{219, 3};
    s_w.agents[6] = Agent{219, 1, 0x10}; // dead
    s_w.agents[7] = Agent{512};
    struct Case {
        const char* what;
        uint32_t action, agent, singleClick;
        bool announce, gameMap;
        std::vector<Call> calls;
    } cases[] = {
        {"attack", 0, 5, 0, true, true, {{SENT, 0x2d, 51}}},
        {"attack outside a game map", 0, 5, 0, true, false, {}},
        {"single click never announces", 2, 5, 1, true, true, {{SENT, 0x40, 50}}},
        {"go to a living character", 1, 5, 0, false, true, {{SENT, 0x3a, 50}}},
        {"go to the dead, announced", 1, 6, 0, true, true, {{WALKED, 6, 0}, {CALLED, 3, 6}}},
        {"go to a gadget", 1, 7, 1, true, true, {{WALKED, 7, 0}}},
        {"action 3", 3, 7, 0, false, true, {{SENT, 0x46, 70}}},
        {"trade", 4, 5, 0, true, true, {{BROADCAST, UI_MSG_TRADE_REQUEST, 5}}},
        {"action 5", 5, 7, 0, true, true, {{SENT, 0x58, 71}}},
        {"no action", 6, 5, 0, true, true, {}},
        {"no agent", 2, 0, 0, true, true, {}},
    };
    for (const Case& c : cases) {
        s_w.calls.clear();
        s_w.announce = c.announce;
        s_w.gameMap = c.gameMap;
        GmCoreActionPerform(c.action, c.agent, c.singleClick);
        EXPECT_EQ(s_w.calls, c.calls) << c.what;
    }
}

// An attack on the automatic target also makes it the manual target, after the message is sent.
// Once it is the manual target, the same attack sends the message and nothing more.
TEST_F(GmCoreActionTest, AttackPromotesAnAutomaticTargetOnly) {
    s_w.agents[5] = Agent{219, 3};
    s_w.automatic = 5;
    GmCoreActionPerform(0, 5, 1);
    EXPECT_EQ(s_w.calls, (std::vector<Call>{{SENT, 0x2d, 50}, {TARGETED, 5, 0}}));
    s_w.calls.clear();
    s_w.manual = 5;
    GmCoreActionPerform(0, 5, 1);
    EXPECT_EQ(s_w.calls, (std::vector<Call>{{SENT, 0x2d, 50}}));
}

// The call code follows the target's state: 10 for the living foe, 0 for the dead one. The
// rejected codes must leave no record, so three calls remain from five choices.
TEST_F(GmCoreActionTest, ChosenEntriesCallOrPerform) {
    s_w.agents[5] = Agent{219, 3};
    s_w.agents[6] = Agent{219, 3, 0x10};
    s_w.announce = true;
    EXPECT_TRUE(GmCoreActionChoose(CORE_ACTION_CALL, 5));
    EXPECT_TRUE(GmCoreActionChoose(CORE_ACTION_CALL, 6));
    EXPECT_TRUE(GmCoreActionChoose(CORE_ACTION_WORLD_FIRST + 2, 5)); // announce key alone
    EXPECT_FALSE(GmCoreActionChoose(CORE_ACTION_NONE, 5));
    EXPECT_FALSE(GmCoreActionChoose(7, 5));
    EXPECT_EQ(s_w.calls,
              (std::vector<Call>{{CALLED, 10, 5}, {CALLED, 0, 6}, {SENT, 0x40, 51}}));
    // Action 1 has one text for a living character and another for the rest: the dead agent 6 and
    // target 0 both get the second.
    EXPECT_EQ(GmCoreActionEntryText(CORE_ACTION_WORLD_FIRST + 1, 5), GM_CORE_TEXT_WORLD_1_CHAR);
    EXPECT_EQ(GmCoreActionEntryText(CORE_ACTION_WORLD_FIRST + 1, 6), GM_CORE_TEXT_WORLD_1_OTHER);
    EXPECT_EQ(GmCoreActionEntryText(CORE_ACTION_WORLD_FIRST + 1, 0), GM_CORE_TEXT_WORLD_1_OTHER);
    EXPECT_EQ(GmCoreActionButtonColor(1), 0xFF404040u);
    EXPECT_EQ(GmCoreActionButtonColor(5), 0x8080FF80u);
    EXPECT_EQ(GmCoreActionButtonColor(6), 0u);
}

// The drop-down's notification is sent by hand, so the menu's choice handling is tested without
// opening a list.
TEST_F(GmCoreActionTest, MenuFrameKeepsOneTargetAndPerformsTheChosenEntry) {
    s_w.agents[5] = Agent{219, 3};
    const uint32_t menu = Ctl(GmCoreActionMenuProc, 0, 0, 0, 100, 20);
    const uint32_t drop = FrameGetChild(menu, GM_CORE_MENU_CODE_DROP);
    ASSERT_NE(drop, 0u);
    // The id travels in the pointer parameter itself; nothing is dereferenced.
    FrameSendMsg(menu, GM_CORE_MENU_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(5)), nullptr);
    const auto choose = [drop] {
        FrameNotifyParent(drop, UI_DROPMENU_NOTIFY_CHOSEN,
                          reinterpret_cast<void*>(uintptr_t(CORE_ACTION_CALL)), nullptr);
    };
    choose();
    // A name replaces the agent: nothing is called then.
    FrameSendMsg(menu, GM_CORE_MENU_MSG_SET_NAME, const_cast<char16_t*>(u"Someone"), nullptr);
    choose();
    // A name of 20 characters or more is refused and the target kept.
    FrameSendMsg(menu, GM_CORE_MENU_MSG_SET_NAME,
                 const_cast<char16_t*>(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"), nullptr);
    choose();
    // Three choices, one call. The refused long name leaves the earlier name as the target;
    // falling back to agent 5 would have shown up as a second call.
    EXPECT_EQ(s_w.calls, (std::vector<Call>{{CALLED, 10, 5}}));
    FrameSendMsg(menu, GM_CORE_MENU_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(5)), nullptr);
    choose();
    EXPECT_EQ(s_w.calls.size(), 2u);
}

// Goes through the button as a player would. The hostile agent's list runs from 24 to 3, while a
// target known just by name gives a single disabled entry that is both first and last.
TEST_F(GmCoreActionTest, PressingTheMenuButtonOpensTheTargetsEntriesAndPressingAgainCloses) {
    s_w.agents[5] = Agent{219, 3};
    struct Case {
        const char* what;
        uint32_t msg;
        const void* target;
        uintptr_t first, last;
        bool enabled;
    } cases[] = {
        {"hostile agent", GM_CORE_MENU_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(5)),
         CORE_ACTION_WORLD_FIRST, CORE_ACTION_CALL, true},
        {"name only", GM_CORE_MENU_MSG_SET_NAME, u"Someone", CORE_ACTION_NONE, CORE_ACTION_NONE,
         false},
    };
    // The entries' texts are coded: an interactive context with texts.
    TextRegister();
    // The context in use is kept so that it can be put back at the end.
    PropContext* const saved = PropContextGet();
    PropContext* const context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t menu = Ctl(GmCoreActionMenuProc, 0, 0, 0, 100, 20);
        const uint32_t drop = FrameGetChild(menu, GM_CORE_MENU_CODE_DROP);
        const uint32_t button = FrameGetChild(drop, UI_DROPMENU_CODE_BUTTON);
        ASSERT_NE(button, 0u);
        FrameSendMsg(menu, c.msg, const_cast<void*>(c.target), nullptr);
        FrameMsgMouse press{0, 0, 5, 5, 1, FRAME_MOUSE_LEFT, 0};
        Deliver(button, FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        const uint32_t list = FrameGetChild(drop, UI_DROPMENU_CODE_LIST);
        ASSERT_NE(list, 0u);
        // The first and the last entry (the entries share one item code).
        uint32_t first = 0, last = 0;
        // Sharing an item code, the entries cannot be told apart by a child lookup, so they are
        // reached by their position in the list.
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, nullptr);
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_LAST, 0, &last, nullptr);
        ASSERT_NE(first, 0u);
        // An entry carries its action code as user data.
        EXPECT_EQ(FrameGetUserData(first), c.first);
        EXPECT_EQ(FrameGetUserData(last), c.last);
        // First and last are the same frame exactly when one entry is expected.
        EXPECT_EQ(first == last, c.first == c.last);
        EXPECT_EQ(FrameIsEnabled(last), c.enabled);
        Deliver(button, FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        EXPECT_EQ(FrameGetChild(drop, UI_DROPMENU_CODE_LIST), 0u);
        // The next case builds a new menu, so neither the target nor the list state carries over.
        FrameDestroy(menu);
    }
    // The earlier context becomes current again before the test's own is destroyed, so the current
    // one is not a destroyed one.
    PropContextSet(saved);
    PropContextDestroy(context);
}
