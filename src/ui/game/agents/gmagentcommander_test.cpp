/*
 * Runs the hero command window against a faked game. One global, s_w, holds the heroes, targets,
 * party and pending commands; the two proc tables read from it and log each order or window
 * broadcast back into it. The fixture resets s_w and installs both tables, then each test builds a
 * real window frame, presses its children or broadcasts notices, and compares logs, enabled state,
 * title or drawn images. Writing to s_w tells the window nothing, so a test that expects a visible
 * change has to broadcast the matching notice first. Two plain tests call the state and layout
 * functions directly, with no window at all.
 */
#include "ui/game/agents/gmagentcommander.h"

#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avselect.h"
#include "game/party/pycliparty.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/skills/controls/gmctltexcache.h"
#include "ui/game/agents/gmherocommander.h"
#include "ui/game/skills/gmskillbar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace gmagentcommandertest {

// What localPlayer answers, and what each party entry in the retitle test carries as its second
// field, so the two agree.
constexpr uint32_t LOCAL = 5;
constexpr uint32_t TEXT_TITLE_HERO = 50497;

// {call, agent, value}
using Call = std::tuple<std::string, uint32_t, uint32_t>;

// The whole faked game. It has to be a global because the table entries are lambdas without
// captures and can reach nothing else.
struct World {
    std::map<uint32_t, CharCliActiveHero> heroes; // by agent
    // Pending command by agent; an agent missing here answers 0, which counts as no command.
    std::map<uint32_t, uint32_t> pending;
    std::set<uint32_t> hostile;
    std::vector<PartyHenchman> party;
    // The controlled agent starts at 1, which no Hero() call can produce, so cancelling takes the
    // hero's own path until a test says otherwise.
    uint32_t target = 0, controlled = 1;
    bool gameMap = true;
    // Kept in call order. Tests compare the whole vector, so an extra, missing or reordered call
    // fails them.
    std::vector<Call> calls;
    std::vector<std::pair<uint32_t, uint32_t>> sent; // {msg, first word}
};
World s_w;

// Queries read s_w at the moment of the call and orders append to s_w.calls, so a test can change
// the world between two presses.
const GmCommanderProcs s_procs = {
    .inGameMap = [] { return s_w.gameMap; },
    .controlledAgent = [] { return s_w.controlled; },
    .currentTarget = [] { return s_w.target; },
    .hostileCharacter = [](uint32_t a) { return s_w.hostile.count(a) != 0; },
    .characterName = [](uint32_t) -> const char16_t* { return nullptr; },
    .heroByAgent = [](uint32_t a) -> const CharCliActiveHero* {
        auto it = s_w.heroes.find(a);
        // The pointer leads into the map itself. Adding other heroes leaves it valid, but clearing
        // the map does not.
        return it == s_w.heroes.end() ? nullptr : &it->second;
    },
    .petGet = [](uint32_t) -> const CharCliPetData* { return nullptr; },
    .pendingCommand = [](uint32_t a) { return s_w.pending.count(a) ? s_w.pending[a] : 0u; },
    .itemName = [](uint32_t) -> const char16_t* { return nullptr; },
    .professionText = [](uint32_t) -> const char16_t* { return nullptr; },
    .setAiMode =
        [](uint32_t a, uint32_t m) {
            s_w.calls.push_back({"mode", a, m});
        },
    .setTarget =
        [](uint32_t a, uint32_t t) {
            s_w.calls.push_back({"target", a, t});
        },
    .cancelCommand =
        [](uint32_t a) {
            s_w.calls.push_back({"cancel", a, 0});
        },
    .controlledCancelCommand =
        [] {
            // This order names no agent, so zeros fill the other two places and the text alone
            // tells it from "cancel".
            s_w.calls.push_back({"cancelOwn", 0, 0});
        },
    .broadcast =
        [](uint32_t msg, void* data) {
            // The window broadcasts only that it opened or closed.
            const auto* m = static_cast<const UiMsgAgentCommanderShown*>(data);
            s_w.sent.push_back({msg, uint32_t(m->agent)});
        },
    .skillBarProc = nullptr,
};

// Hero and agent numbers differ by 1000 in both directions: hero 3 is agent 1003, while agent 70
// maps to 0, no hero. Hero() builds its records by the same rule.
const GmHeroCommanderProcs s_slotProcs = {
    .localPlayer = [] { return LOCAL; },
    .partyHeroCount = [] { return uint32_t(s_w.party.size()); },
    .partyHero = [](uint32_t n) -> const PartyHenchman* {
        // An index past the end answers null instead of reading outside the vector.
        return n < s_w.party.size() ? &s_w.party[n] : nullptr;
    },
    .windowVisible = [](uint32_t) { return false; },
    .heroAgent = [](uint32_t hero) { return hero + 1000; },
    .heroOfAgent = [](uint32_t agent) { return agent > 1000 ? agent - 1000 : 0u; },
    .broadcast =
        [](uint32_t msg, uint32_t value) {
            // The proc gets one bare word, but listeners expect a struct, so it is wrapped again:
            // as an agent for the retitle message and as a hero for the others. It then goes
            // through the real broadcast, which is how an open window hears it.
            UiMsgHeroCommanderRetitle retitle = {.agent = value};
            UiMsgHeroCommander commander = {.hero = value};
            if (msg == UI_MSG_HERO_COMMANDER_RETITLE)
                FrameBroadcastMsg(msg, &retitle, nullptr);
            else
                FrameBroadcastMsg(msg, &commander, nullptr);
        },
};

TEST(GmCommanderCmdTest, StateGivesEnabledImageAndTip) {
    struct Case {
        const char* what;
        GmCommanderCmdState s;
        bool enabled;
        uint32_t image, tip;
    };
    // The values stand for: in a game map, active hero, pending command, commanded target, current
    // target, target hostile. The rows fix the precedence: "pending" also has commanded target 40
    // yet gives image 3, and "commanded" also has hostile target 41 yet gives image 1. Outside a
    // map the button is disabled with image 2, but a pending command still chooses the tip 57912.
    const Case cases[] = {
        {"outside a game map", {false, true, 9, 40, 41, true}, false, 2, 57912},
        {"outside, idle", {false, true, 0, 40, 41, true}, false, 2, 56288},
        {"not an active hero", {true, false, 0, 0, 41, true}, false, 2, 56285},
        {"pending", {true, true, 9, 40, 0, false}, true, 3, 57912},
        {"commanded", {true, true, 0, 40, 41, true}, true, 1, 56286},
        {"hostile target", {true, true, 0, 0, 41, true}, true, 0, 56285},
        {"friendly target", {true, true, 0, 0, 41, false}, false, 2, 56287},
        {"no target", {true, true, 0, 0, 0, false}, false, 2, 56287},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmCommanderCmdEnabled(c.s), c.enabled) << c.what;
        EXPECT_EQ(GmCommanderCmdImage(c.s), c.image) << c.what;
        EXPECT_EQ(GmCommanderCmdTipText(c.s), c.tip) << c.what;
    }
}

TEST(GmAgentCommanderLayoutTest, RowDollButtonsBarsAndPanelsBelow) {
    // A window 300 wide and 100 high with a row 40 high. Coordinates grow upward from the bottom
    // edge.
    const GmAgentCommanderLayout l = GmAgentCommanderPlace(300, 100, 40, 26, 40);
    EXPECT_FLOAT_EQ(l.command.x1, 32);
    EXPECT_FLOAT_EQ(l.skills.x0, 34);
    EXPECT_FLOAT_EQ(l.skills.y1, 40);
    // Above the 40-high row and a gap of 3: 57 left for the doll and the buttons.
    EXPECT_FLOAT_EQ(l.doll.x0, 3);
    // 40 for the row plus the gap of 3 gives 43, and 100 - 43 = 57 is also the doll's width.
    EXPECT_FLOAT_EQ(l.doll.y0, 43);
    EXPECT_FLOAT_EQ(l.doll.x1 - l.doll.x0, 57);
    EXPECT_FLOAT_EQ(l.modes[2].x1, 300);
    // Neighbouring mode buttons share an edge, and the last one ends at the window's right side.
    EXPECT_FLOAT_EQ(l.modes[0].x1, l.modes[1].x0);
    EXPECT_FLOAT_EQ(l.modes[0].x1 - l.modes[0].x0, 53);
    EXPECT_FLOAT_EQ(l.health.x0, l.doll.x1 + 4);
    EXPECT_FLOAT_EQ(l.health.x1, l.modes[0].x0 - 2);
    EXPECT_FLOAT_EQ(l.health.y0, l.energy.y1);
    // Negative values lie below the window. The upkeep panel's top is at -9; with its height of 26
    // and a gap of 3, the effects panel's top comes to -38.
    EXPECT_FLOAT_EQ(l.upkeep.y1, -9);
    EXPECT_FLOAT_EQ(l.effects.y1, -9 - 26 - 3);
    // A window too small for its row keeps every size at 0 or more.
    const GmAgentCommanderLayout tiny = GmAgentCommanderPlace(10, 5, 0, 0, 0);
    EXPECT_GE(tiny.modes[0].x1 - tiny.modes[0].x0, 0);
    EXPECT_GE(tiny.health.x1 - tiny.health.x0, 0);
}

class GmAgentCommanderTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        // Reset before anything is installed, so no hero, target or logged call carries over from
        // the test before.
        s_w = World{};
        GmCommanderInstall(&s_procs);
        GmHeroCommanderInstall(&s_slotProcs);
        // The context is made once both tables are in place, and TearDown destroys it before
        // taking them out.
        GmContextCreate();
    }
    void TearDown() override {
        GmContextDestroy();
        GmHeroCommanderInstall(nullptr);
        GmCommanderInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // Replaces the agent's whole record, so mode and target fall back to 0 unless given: Hero(3,
    // 0, 50) leaves agent 1003 in mode 0 with target 50.
    static void Hero(uint32_t hero, uint32_t mode = 0, uint32_t target = 0) {
        CharCliActiveHero h = {};
        h.hero = hero;
        h.agent = hero + 1000;
        h.aiMode = mode;
        h.target = target;
        s_w.heroes[h.agent] = h;
    }
    uint32_t Window(uint32_t agent, uint32_t code = 1) {
        // The agent is not part of the creation. It follows in a message of its own, with the
        // number carried in the pointer value rather than behind it.
        const uint32_t w = Ctl(GmAgentCommanderProc, 0x20, 10, 10, 300, 100, nullptr, code);
        FrameSendMsg(w, AGENT_COMMANDER_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(agent)),
                     nullptr);
        return w;
    }
    static void Press(uint32_t window, uint32_t child) {
        FrameMsgMouse down{0, 0, 5, 5, 1, 1, 0};
        // Sent straight to the child's frame, so the press does not depend on where layout has put
        // the button.
        IFrameSend(IFrameFromId(FrameGetChild(window, child)), FRAME_MSG_MOUSE_DOWN, &down,
                   nullptr);
    }
    static std::u16string Title(uint32_t frame) {
        const char16_t* t = FrameGetTitle(frame);
        // A frame without a title gives an empty string, which can still be compared.
        return t ? std::u16string(t) : std::u16string();
    }
    // Builds the title expected for position n from the number and two coded texts. The final 0
    // closes the list of key and value pairs.
    static std::u16string TitleNumbered(uint32_t n) {
        CArray<char16_t> none(8), name(8);
        TextBufferAppendCoded(&none, TextEncodeId(100298));
        TextBufferAppendCoded(&name, TextEncodeId(704));
        return TextEncode(TEXT_TITLE_HERO, TEXT_PARAM_NUM1, n, TEXT_PARAM_CODED1, none.Ptr(),
                          TEXT_PARAM_CODED1 + 1, name.Ptr(), 0);
    }
};

TEST_F(GmAgentCommanderTest, TakingAHeroTellsTheGameAndTheModeButtonsSendItsModes) {
    Hero(3, 1);
    const uint32_t w = Window(1003);
    // Exactly one message: setting the agent announces the window once.
    EXPECT_EQ(s_w.sent, (std::vector<std::pair<uint32_t, uint32_t>>{
                            {UI_MSG_AGENT_COMMANDER_OPENED, 1003}}));
    for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
        Press(w, AGENT_COMMANDER_CHILD_MODE0 + mode);
    // Mode 1 is in the list although the hero already has it; pressing the current mode still
    // sends the order.
    EXPECT_EQ(s_w.calls, (std::vector<Call>{{"mode", 1003, 0}, {"mode", 1003, 1},
                                            {"mode", 1003, 2}}));
    // The button of the hero's current mode draws selected.
    uiskintest::s_images.clear();
    // The image log was emptied just before, so image 3 can only come from this one button.
    Draw(FrameGetChild(w, AGENT_COMMANDER_CHILD_MODE0 + 1), ~0u, 32, 32);
    EXPECT_NE(std::find(uiskintest::s_images.begin(), uiskintest::s_images.end(), 3u), uiskintest::s_images.end());

    // An agent that is no active hero sends nothing.
    s_w.calls.clear();
    // The window keeps its agent, but the hero is gone from the lookup, so the press has to look
    // the hero up afresh to stay silent.
    s_w.heroes.clear();
    Press(w, AGENT_COMMANDER_CHILD_MODE0);
    EXPECT_TRUE(s_w.calls.empty());

    uint32_t open = 0;
    // The query carries the agent asked about and the address for the answer. It is read right
    // after the broadcast, so the window must answer before that returns.
    GmCommanderQuery query = {1003, &open};
    FrameBroadcastMsg(UI_MSG_AGENT_COMMANDER_QUERY, &query, nullptr);
    EXPECT_EQ(open, 1u);
    s_w.sent.clear();
    FrameClose(w);
    EXPECT_EQ(s_w.sent, (std::vector<std::pair<uint32_t, uint32_t>>{
                            {UI_MSG_AGENT_COMMANDER_CLOSED, 1003}}));
}

// A listener of the closing broadcast that destroys the window leaves nothing to notify from.
TEST_F(GmAgentCommanderTest, AWindowDestroyedByItsClosingBroadcastIsLeftAlone) {
    // Static, because the lambdas below capture nothing.
    static uint32_t s_window;
    static std::vector<uint32_t> s_notified;
    GmCommanderProcs procs = s_procs;
    procs.broadcast = [](uint32_t msg, void*) {
        // Destroys the window from inside its own FrameClose call, so the closing code comes back
        // to a frame that no longer exists.
        if (msg == UI_MSG_AGENT_COMMANDER_CLOSED)
            FrameDestroy(s_window);
    };
    GmCommanderInstall(&procs);
    const uint32_t parent = Ctl(
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            if (hdr->msgId == FRAME_MSG_NOTIFY && p1)
                s_notified.push_back(static_cast<const FrameNotify*>(p1)->notifyId);
            return FrameCallBaseProc(hdr, p1, p2);
        },
        0, 0, 0, 400, 200, nullptr, 2);
    s_window = FrameCreate(parent, 0x20, 1, GmAgentCommanderProc, nullptr, nullptr);
    ASSERT_TRUE(FrameIsValid(s_window));
    // Forget what creating the window sent to the parent; only the close is under test.
    s_notified.clear();
    FrameClose(s_window);
    EXPECT_FALSE(FrameIsValid(s_window));
    // The parent heard the destruction, not a close from a window already gone.
    EXPECT_EQ(std::count(s_notified.begin(), s_notified.end(), 6u), 0);
    FrameDestroy(parent);
    // Put the shared table back before the local copy goes out of scope.
    GmCommanderInstall(&s_procs);
}

TEST_F(GmAgentCommanderTest, CommandButtonAttacksReleasesAndCancels) {
    Hero(3);
    const uint32_t w = Window(1003);
    const uint32_t button = FrameGetChild(w, AGENT_COMMANDER_CHILD_COMMAND);
    // Both agents are hostile, so 60 would be a valid target to attack and the later release
    // cannot be put down to an unsuitable one.
    s_w.hostile = {50, 60};

    s_w.target = 50;
    // The button works out its enabled state on this notice; setting s_w.target alone would leave
    // it as it was.
    FrameBroadcastMsg(UI_MSG_AGENT_TARGET_CHANGED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(button));
    Press(w, AGENT_COMMANDER_CHILD_COMMAND);

    // With a commanded target the press releases it, whatever else is targeted.
    Hero(3, 0, 50);
    s_w.target = 60;
    Press(w, AGENT_COMMANDER_CHILD_COMMAND);

    // A pending command is cancelled: the hero's own, or the controlled character's.
    s_w.pending[1003] = 777;
    Press(w, AGENT_COMMANDER_CHILD_COMMAND);
    s_w.controlled = 1003;
    Press(w, AGENT_COMMANDER_CHILD_COMMAND);
    // Four presses, four orders: attack 50, release as target 0, cancel for the hero, cancel for
    // the controlled character.
    EXPECT_EQ(s_w.calls, (std::vector<Call>{{"target", 1003, 50},
                                            {"target", 1003, 0},
                                            {"cancel", 1003, 0},
                                            {"cancelOwn", 0, 0}}));

    // Outside a game map the button is disabled, draws image 2 and sends nothing.
    s_w.calls.clear();
    // The pending command stays in place, so the button is disabled by the map alone.
    s_w.gameMap = false;
    FrameBroadcastMsg(UI_MSG_AGENT_TARGET_CHANGED, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(button));
    Press(w, AGENT_COMMANDER_CHILD_COMMAND);
    EXPECT_TRUE(s_w.calls.empty());
    uiskintest::s_images.clear();
    Draw(button, ~0u, 32, 32);
    EXPECT_NE(std::find(uiskintest::s_images.begin(), uiskintest::s_images.end(), 2u), uiskintest::s_images.end());
}

// The command button follows the bundle notices of its own agent only: the agent is the
// notice's first word, the item after it is no agent.
TEST_F(GmAgentCommanderTest, CommandButtonFollowsItsOwnAgentsBundleNotices) {
    Hero(3);
    const uint32_t w = Window(1003);
    const uint32_t button = FrameGetChild(w, AGENT_COMMANDER_CHILD_COMMAND);
    // No pending command and no target: the disabled state the following steps start from.
    EXPECT_FALSE(FrameIsEnabled(button));

    s_w.pending[1003] = 777;
    // The item has the same number as the window's agent, so a handler that read the wrong word
    // would react. The command is already pending, and a refresh would show at once as an enabled
    // button.
    const UiMsgBundleEquipped otherTakes = {.agent = 61, .item = 1003};
    FrameBroadcastMsg(UI_MSG_CHAR_BUNDLE_EQUIPPED, const_cast<UiMsgBundleEquipped*>(&otherTakes),
                      nullptr);
    EXPECT_FALSE(FrameIsEnabled(button));
    const UiMsgBundleEquipped ownTakes = {.agent = 1003, .item = 777};
    FrameBroadcastMsg(UI_MSG_CHAR_BUNDLE_EQUIPPED, const_cast<UiMsgBundleEquipped*>(&ownTakes),
                      nullptr);
    EXPECT_TRUE(FrameIsEnabled(button));

    // The same check the other way round: with nothing pending, any refresh would disable the
    // button, so it staying enabled shows the foreign notice was ignored.
    s_w.pending.clear();
    const UiMsgBundleDropped otherDrops = {.agent = 61};
    FrameBroadcastMsg(UI_MSG_CHAR_BUNDLE_DROPPED, const_cast<UiMsgBundleDropped*>(&otherDrops),
                      nullptr);
    EXPECT_TRUE(FrameIsEnabled(button));
    const UiMsgBundleDropped ownDrops = {.agent = 1003};
    FrameBroadcastMsg(UI_MSG_CHAR_BUNDLE_DROPPED, const_cast<UiMsgBundleDropped*>(&ownDrops),
                      nullptr);
    EXPECT_FALSE(FrameIsEnabled(button));
    // A notice without data must be survived and must leave the button as it is.
    FrameBroadcastMsg(UI_MSG_CHAR_BUNDLE_DROPPED, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(button));
}

// A name notice retitles the window of the agent it names, whatever agent its name pointer
// would read as; another agent's name changes nothing.
TEST_F(GmAgentCommanderTest, ANameNoticeRetitlesOnlyTheNamedAgentsWindow) {
    static std::u16string s_name;
    GmCommanderProcs procs = s_procs;
    procs.characterName = [](uint32_t a) -> const char16_t* {
        return a == 70 ? s_name.c_str() : nullptr;
    };
    GmCommanderInstall(&procs);
    s_name = TextEncodeId(704);
    // Agent 70 is no hero, so its title depends on characterName.
    const uint32_t w = Window(70);
    const std::u16string before = Title(w);
    // The name changes before the foreign notice goes out. Had the window refreshed on agent 71's
    // notice, it would have read the new name and the title would differ.
    s_name = TextEncodeId(705);
    const UiMsgAgentName other = {.agent = 71, .name = s_name.c_str()};
    FrameBroadcastMsg(UI_MSG_CHAR_AGENT_NAME, const_cast<UiMsgAgentName*>(&other), nullptr);
    EXPECT_EQ(Title(w), before);
    const UiMsgAgentName own = {.agent = 70, .name = s_name.c_str()};
    FrameBroadcastMsg(UI_MSG_CHAR_AGENT_NAME, const_cast<UiMsgAgentName*>(&own), nullptr);
    EXPECT_NE(Title(w), before);
    // The window goes first, while the table it uses is still in scope.
    FrameDestroy(w);
    GmCommanderInstall(&s_procs);
}

TEST_F(GmAgentCommanderTest, RemovingTheSecondOfThreeHeroesRetitlesTheThird) {
    for (uint32_t hero : {1u, 2u, 3u}) {
        Hero(hero);
        s_w.party.push_back(PartyHenchman{hero + 1000, LOCAL, hero, {0, 0}, 0});
    }
    // Takes in the party before the window exists, so that its first title can already show
    // position 3.
    GmHeroCommanderRefresh();
    const uint32_t third = Window(1003, 3);
    EXPECT_EQ(Title(third), TitleNumbered(3));
    // The party shrinks first, then the removal is announced by hero number, not index: entry 1 is
    // hero 2. Hero 3 moves from third to second place, and its open window must follow without
    // being touched.
    s_w.party.erase(s_w.party.begin() + 1);
    GmHeroCommanderRemove(2);
    EXPECT_EQ(Title(third), TitleNumbered(2));
}

// The skill icons of the hero's bar, on a test device that answers no capabilities.
const GmCtlSkillImageProcs s_iconProcs = {
    .SkillGet = [](uint32_t) -> const ConstSkillData* { return nullptr; },
    .IconFile = [](uint32_t) { return 0u; },
    .FileInArchive = [](uint32_t) { return true; },
    .DeviceCaps = [] { return 0u; },
    .ControlledAgent = [] { return s_w.controlled; },
    .Target = [] { return 0u; },
    .Validate = [](uint32_t) { return false; },
    .Allegiance = [](uint32_t) { return 0u; },
    .StatusKind = [](uint32_t) { return 0u; },
    .AgentFlags = [](uint32_t) { return 0u; },
    .Observer = [] { return false; },
    .AgentInventory = [](uint32_t) { return 0u; },
    .WeaponType = [](uint32_t, uint32_t*) { return false; },
};

// No icon gets a picture: loading answers null and converting hands back what it was given.
const GmCtlTextureCacheProcs s_noTextures = {
    .Load = [](uint32_t) -> HGrTexture { return nullptr; },
    .Convert = [](HGrTexture loaded, const GmCtlTextureConversion&) { return loaded; },
};

// The window carries the hero's skill bar: one row along the bottom, its icons as high as the
// width allows, and its slots take the hero's skills only.
TEST_F(GmAgentCommanderTest, TheHerosSkillBarRunsAlongTheBottom) {
    // Installing null brings back the default table, which lets the test check that the default
    // skill bar is the real one.
    GmCommanderInstall(nullptr);
    EXPECT_EQ(GmCommanderSvc().skillBarProc, &SkillBarProc);
    // Static, since it is still installed when the test body ends and is only taken out in
    // TearDown.
    static GmCommanderProcs s_withBar;
    s_withBar = s_procs;
    s_withBar.skillBarProc = SkillBarProc;
    GmCommanderInstall(&s_withBar);
    GmCtlSkillImageInstall(&s_iconProcs);
    SkillImageCacheSetProcs(&s_noTextures);
    for (const bool gameMap : {true, false}) {
        SCOPED_TRACE(gameMap);
        s_w.gameMap = gameMap;
        Hero(3);
        const uint32_t w = Window(1003, gameMap ? 1 : 2);
        // Rectangles are read next, so the layout has to run now.
        FrameLayoutRun();
        const uint32_t bar = FrameGetChild(w, AGENT_COMMANDER_CHILD_SKILLS);
        ASSERT_TRUE(bar);
        // Outside a game map the bar has one more style bit, 0x2000.
        EXPECT_EQ(FrameTestStyles(bar, ~0u), gameMap ? 0x14100u : 0x16100u);
        Coord2f pos{}, size{}, slotPos{}, slotSize{};
        FrameGetRect(bar, &pos, &size, nullptr, nullptr);
        ASSERT_TRUE(FrameGetChild(bar, 7));
        FrameGetRect(FrameGetChild(bar, 7), &slotPos, &slotSize, nullptr, nullptr);
        EXPECT_GT(size.y, 0);
        // Eight square slots without gaps: the height is an eighth of the width, and slot 7 starts
        // seven slot widths from the left.
        EXPECT_FLOAT_EQ(size.y, size.x / 8);
        EXPECT_FLOAT_EQ(slotSize.y, size.y);
        EXPECT_FLOAT_EQ(slotPos.x, 7 * slotSize.x);
        // The hero reached the slots: its own skill from another slot is taken, another
        // agent's is not.
        for (const uint32_t agent : {1003u, 1004u}) {
            GmSkillDrag drag = {4, agent, 1};
            int answer = -1;
            FrameMsgDrag d = {};
            d.dragFlags = GM_SKILL_BAR_DRAG_SKILL;
            d.data = &drag;
            d.acceptedOut = &answer;
            IFrameSend(IFrameFromId(FrameGetChild(bar, 0)), FRAME_MSG_DRAG_OVER, &d, nullptr);
            EXPECT_EQ(answer, agent == 1003 ? GM_SKILL_BAR_DRAG_ACCEPT : GM_SKILL_BAR_DRAG_REFUSE);
        }
        FrameClose(w);
    }
    // The fixture does not know these two tables, so the test takes them out itself.
    GmCtlSkillImageInstall(nullptr);
    SkillImageCacheSetProcs(nullptr);
}

} // namespace gmagentcommandertest
