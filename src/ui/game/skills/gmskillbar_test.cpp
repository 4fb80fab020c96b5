#include "ui/game/skills/gmskillbar.h"

#include "base/rtl/handle.h"
#include "event/frame/frame.h"
#include "event/frame/frame_local.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "const/const.h"
#include "pref/pref.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/skills/controls/gmctltexcache.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
namespace gmskillbartest {

// One hot key as the service reports it; the default, skill 0, is an empty hot key.
struct BarKey {
    uint32_t skill = 0, copy = 0;
};

// The character service and map as the bar sees them, and what the bar asked of them.
struct BarWorld {
    // Keyed by agent id. An agent with no entry reads as eight empty hot keys.
    std::map<uint32_t, std::array<BarKey, 8>> bars;
    std::map<uint32_t, ConstSkillData> skills;
    std::map<uint32_t, uint32_t> owned; // copies owned per skill
    uint32_t mapKind = 1;
    uint32_t controlled = 10;
    uint32_t hero = 20;
    uint32_t target = 77;
    // One value answers for every agent and hot key, so setting it before a bar is built starts a
    // recharge on each slot that holds a skill, not on a single one.
    uint32_t rechargeMs = 0;
    // 8 is one past the last hot key, so by default no slot is active.
    uint32_t activeKey = 8;
    bool tooltipsOff = false;
    // Bit n stands for hot key n: 0x6 names hot keys 1 and 2.
    uint32_t conflicts = 0;
    std::vector<std::array<uint32_t, 4>> sets; // {agent, hot key, skill, copy}
    // {agent, from, to}
    std::vector<std::array<uint32_t, 3>> moves;
    // Each entry's wording tells which service call was made: "flag 2" is SendHotKey, "use 2" is
    // Use, "use 2 on 77" is UseOnTarget and "hotkey 2" is UseHotkey. Comparing the strings
    // therefore checks the chosen route as well as the hot key.
    std::vector<std::string> uses;
    uint32_t notices = 0;
};
BarWorld s_barWorld;

// SKILLS is the first id out of range, so the linked skill of these records names no real skill.
ConstSkillData Rec(uint32_t recharge = 10, uint32_t flags = 0) {
    ConstSkillData s = {};
    s.recharge = recharge;
    s.flags = flags;
    s.linkedSkill = SKILLS;
    s.name = 5;
    return s;
}

// Answers from s_barWorld and records requests there. The initialisers must stay in the order the
// struct declares its members, and a member left out would be a null function pointer that crashes
// when it is called.
const GmSkillBarProcs s_barProcs = {
    .MapKind = [] { return s_barWorld.mapKind; },
    .ControlledAgent = [] { return s_barWorld.controlled; },
    .IsHero = [](uint32_t agent) { return agent == s_barWorld.hero; },
    .GetSlot =
        [](uint32_t agent, uint32_t key, uint32_t* skill, uint32_t* copy) {
            const auto it = s_barWorld.bars.find(agent);
            // The key is checked before the array is indexed, so an unknown agent or a hot key
            // past 7 yields an empty key instead of a read past the array.
            const BarKey k = it != s_barWorld.bars.end() && key < 8 ? it->second[key] : BarKey{};
            *skill = k.skill;
            *copy = k.copy;
        },
    .Adrenaline = [](uint32_t, uint32_t) { return 0u; },
    .UsePending = [](uint32_t, uint32_t) { return false; },
    .RechargeMs = [](uint32_t, uint32_t) { return s_barWorld.rechargeMs; },
    .HotKeyFlag = [](uint32_t, uint32_t) { return false; },
    .IsActive = [](uint32_t, uint32_t key) { return key == s_barWorld.activeKey; },
    .SkillGet = [](uint32_t skill) -> const ConstSkillData* {
        const auto it = s_barWorld.skills.find(skill);
        // The pointer leads into the map itself. It survives later insertions but not the next
        // SetUp, which replaces the whole world.
        return it == s_barWorld.skills.end() ? nullptr : &it->second;
    },
    .SkillAvailable = [](uint32_t) { return true; },
    .TooltipsOff = [] { return s_barWorld.tooltipsOff; },
    .SendSet =
        [](uint32_t agent, uint32_t key, uint32_t skill, uint32_t copy) {
            // Only recorded: the bar in the world keeps its old contents, so a later drop in the
            // same test still sees the skills that were there before.
            s_barWorld.sets.push_back({agent, key, skill, copy});
        },
    .SetHotKey =
        [](uint32_t agent, uint32_t from, uint32_t to) {
            s_barWorld.moves.push_back({agent, from, to});
        },
    .SendHotKey = [](uint32_t,
                     uint32_t key) { s_barWorld.uses.push_back("flag " + std::to_string(key)); },
    .Use = [](uint32_t, uint32_t key) { s_barWorld.uses.push_back("use " + std::to_string(key)); },
    .UseOnTarget =
        [](uint32_t, uint32_t key, uint32_t target) {
            s_barWorld.uses.push_back("use " + std::to_string(key) + " on " +
                                      std::to_string(target));
        },
    .UseHotkey =
        [](uint32_t, uint32_t key) {
            s_barWorld.uses.push_back("hotkey " + std::to_string(key));
            return true;
        },
    .Target = [] { return s_barWorld.target; },
    .AnnounceKeyDown = [] { return false; },
    .SendAgentCall = [](uint32_t, uint32_t) {},
    .UnlockCount =
        [](uint32_t skill) {
            const auto it = s_barWorld.owned.find(skill);
            return it == s_barWorld.owned.end() ? 0u : it->second;
        },
    .DeckCopies = [](uint32_t) { return 0u; },
    .HeroUnlocked = [](uint32_t) { return true; },
    .BarConflicts = [](uint32_t, uint32_t, const uint32_t*) { return s_barWorld.conflicts; },
    .DisplayCoded = [](uint32_t, const char16_t*) { ++s_barWorld.notices; },
};

// The icons find no skill record and get icon file 0, so the tests need no real skill data. Only
// the controlled agent is shared with s_barWorld.
const GmCtlSkillImageProcs s_iconProcs = {
    .SkillGet = [](uint32_t) -> const ConstSkillData* { return nullptr; },
    .IconFile = [](uint32_t) { return 0u; },
    .FileInArchive = [](uint32_t) { return true; },
    .DeviceCaps = [] { return 0x8000u; },
    .ControlledAgent = [] { return s_barWorld.controlled; },
    .Target = [] { return 0u; },
    .Validate = [](uint32_t) { return false; },
    .Allegiance = [](uint32_t) { return 0u; },
    .StatusKind = [](uint32_t) { return 0u; },
    .AgentFlags = [](uint32_t) { return 0u; },
    .Observer = [] { return false; },
    .AgentInventory = [](uint32_t) { return 0u; },
    .WeaponType = [](uint32_t, uint32_t*) { return false; },
};

constexpr uint32_t BAR_TEST_KEY = HANDLE_KEY('s', 'k', 'b', 't');
class BarTestTexture : public CRefObject {};
// Each load makes a fresh reference-counted object under the test's own handle key, and conversion
// hands the same handle back, so icons get a texture handle without a file being read.
const GmCtlTextureCacheProcs s_barCacheProcs = {
    .Load = [](uint32_t) -> HGrTexture {
        return HandleCreate(new BarTestTexture, "HGrTexture", BAR_TEST_KEY, nullptr, nullptr);
    },
    .Convert = [](HGrTexture loaded, const GmCtlTextureConversion&) { return loaded; },
};

// Agent 10 is the controlled agent and agent 20 the hero. Skill 4 has a record but sits on neither
// bar, which is why the drag tests use it as the skill that comes from outside.
class SkillBarTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        s_barWorld = BarWorld{};
        s_barWorld.skills[1] = Rec();
        s_barWorld.skills[2] = Rec();
        // The only record that differs from the default. It sits on agent 10's hot key 2, and the
        // drop test relies on it to get one notice when two hot keys are emptied.
        s_barWorld.skills[3] = Rec(0x7FFFFFFF, 0x80000);
        s_barWorld.skills[4] = Rec();
        s_barWorld.bars[10] = {BarKey{1, 0}, BarKey{2, 0}, BarKey{3, 0}, BarKey{}, BarKey{}, BarKey{}, BarKey{}, BarKey{}};
        s_barWorld.bars[20] = {BarKey{1, 0}, BarKey{2, 0}, BarKey{}, BarKey{}, BarKey{}, BarKey{}, BarKey{}, BarKey{}};
        GmSkillBarInstall(&s_barProcs);
        GmCtlSkillImageInstall(&s_iconProcs);
        SkillImageCacheSetProcs(&s_barCacheProcs);
        UiCtlTextTest::SetUp();
    }
    void TearDown() override {
        UiCtlTextTest::TearDown();
        GmSkillBarInstall(nullptr);
        GmCtlSkillImageInstall(nullptr);
        SkillImageCacheSetProcs(nullptr);
    }
    // Builds a bar, names its agent and runs the layout so that the slots have their rectangles
    // when the test looks. The default 400 x 50 gives one row of eight slots, each 50 on a side.
    uint32_t MakeBar(uint32_t styles, uint32_t agent, float w = 400, float h = 50) {
        const uint32_t bar = Ctl(SkillBarProc, styles, 0, 0, w, h, nullptr, 101);
        // The agent id travels as the pointer's value; it is not an address to read from.
        FrameSendMsg(bar, GM_SKILL_BAR_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(agent)),
                     nullptr);
        FrameLayoutRun();
        return bar;
    }
    // A slot's child code is its hot key number, 0 to 7.
    static uint32_t Slot(uint32_t bar, uint32_t key) { return FrameGetChild(bar, key); }
    static int DragOver(uint32_t slot, GmSkillDrag drag) {
        // No drag answer is -1, so a result of -1 shows that the slot returned without writing an
        // answer, which differs from an explicit refusal, 0.
        int answer = -1;
        FrameMsgDrag d = {};
        d.dragFlags = GM_SKILL_BAR_DRAG_SKILL;
        d.data = &drag;
        d.acceptedOut = &answer;
        Deliver(slot, FRAME_MSG_DRAG_OVER, &d, nullptr);
        return answer;
    }
    // Leaves acceptedOut null, since a drop is judged by the requests that reach s_barWorld.
    static void DropOn(uint32_t slot, GmSkillDrag drag) {
        FrameMsgDrag d = {};
        d.dragFlags = GM_SKILL_BAR_DRAG_SKILL;
        d.data = &drag;
        Deliver(slot, FRAME_MSG_DROP, &d, nullptr);
    }
    // What a slot sends its icon, seen by a stand-in at the icon's child code: {message,
    // first float of the payload, or the value}.
    struct IconMsg {
        uint32_t slot, msg;
        float value;
        bool operator==(const IconMsg&) const = default;
    };
    // A function's static because the spy's frame procedure takes no captures. It outlives a test,
    // so whoever uses it clears it first.
    static std::vector<IconMsg>& IconMsgs() {
        static std::vector<IconMsg> s_msgs;
        return s_msgs;
    }
    // Swaps the slot's icon for a frame with the same child code, so what the slot sends to its
    // icon lands in the spy. Call it after the bar is built; messages sent while building go to
    // the real icon and are not recorded.
    static void SpyOnIcon(uint32_t slot) {
        FrameDestroy(FrameGetChild(slot, GM_SKILL_SLOT_CHILD_ICON));
        FrameCreate(
            slot, 0, GM_SKILL_SLOT_CHILD_ICON,
            [](const FrameMsgHdr* hdr, void* p1, void* p2) {
                // The payload is read as a float, so a null one is passed over. The parent's id is
                // stored because the icon's own id would not tell the test which slot sent the
                // message.
                if (hdr->msgId == GM_CTL_SKILL_IMAGE_MSG_SET_DECAY && p1)
                    IconMsgs().push_back({FrameGetParent(hdr->frameId), hdr->msgId,
                                          *static_cast<const float*>(p1)});
                else if (hdr->msgId == GM_CTL_SKILL_IMAGE_MSG_CAPTURE)
                    IconMsgs().push_back({FrameGetParent(hdr->frameId), hdr->msgId, 0});
                return FrameCallBaseProc(hdr, p1, p2);
            },
            nullptr, nullptr);
    }
    // Delivers the press alone, with no release, so the tests that use it expect the slot to act
    // on mouse down.
    static void Click(uint32_t slot) {
        FrameMsgMouse m = {};
        m.button = FRAME_MOUSE_BUTTON_LEFT;
        Deliver(slot, FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    }
};

} // namespace gmskillbartest
} // namespace

using namespace gmskillbartest;

// The chosen grid is the one whose columns / rows comes nearest to w / h, among 8 x 1, 4 x 2, 2 x
// 4 and 1 x 8. The icon side is the smaller of w / columns and h / rows: 200 x 100 has ratio 2,
// which picks 4 x 2 and min(50, 50) = 50, while one row in 100 x 100 gives min(12.5, 100) = 12.5.
TEST(GmSkillBar, LayoutPicksTheGridClosestToTheBarsShape) {
    struct Case {
        float w, h;
        bool oneRow;
        uint32_t columns, rows;
        float size;
    } cases[] = {
        {400, 0, false, 8, 1, 0},    // no height: one row of nothing
        {400, 50, false, 8, 1, 50},  // |8 - 8| = 0
        {100, 100, false, 2, 4, 25}, // |1 - 0.5| beats |1 - 0.125| and |1 - 2|
        {50, 400, false, 1, 8, 50},
        {200, 100, false, 4, 2, 50},
        {100, 100, true, 8, 1, 12.5f}, // always one row
        {800, 60, true, 8, 1, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const GmSkillBarGrid g = GmSkillBarLayout(c.w, c.h, c.oneRow);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_FLOAT_EQ(g.size, c.size);
    }
}

// The y axis points up: a bar at y 0 is at the bottom, and one at 700 in a parent 800 high is at
// the top.
TEST(GmSkillBar, EdgeFollowsWhereTheBarSits) {
    const Coord2f parent = {1000, 800};
    EXPECT_EQ(GmSkillBarEdge({300, 0}, {400, 50}, parent), GM_SKILL_BAR_EDGE_BOTTOM);
    EXPECT_EQ(GmSkillBarEdge({300, 700}, {400, 50}, parent), GM_SKILL_BAR_EDGE_TOP);
    EXPECT_EQ(GmSkillBarEdge({0, 200}, {50, 400}, parent), GM_SKILL_BAR_EDGE_LEFT);
    EXPECT_EQ(GmSkillBarEdge({950, 200}, {50, 400}, parent), GM_SKILL_BAR_EDGE_RIGHT);
    // The bar's middle is at 375 + 25 = 400, exactly half of 800, and the tie goes to the bottom.
    EXPECT_EQ(GmSkillBarEdge({300, 375}, {400, 50}, parent), GM_SKILL_BAR_EDGE_BOTTOM); // middle
    // Mirrored art on the right and top; nothing out of range.
    EXPECT_TRUE(GmSkillBarModeArtGet(1, GM_SKILL_BAR_EDGE_RIGHT)->mirrorX);
    EXPECT_TRUE(GmSkillBarModeArtGet(0, GM_SKILL_BAR_EDGE_TOP)->mirrorY);
    // The type comes first and the edge second: 0 is locked and 1 is unlocked.
    EXPECT_EQ(GmSkillBarModeArtGet(0, GM_SKILL_BAR_EDGE_LEFT)->fileId, 143022u);
    EXPECT_EQ(GmSkillBarModeArtGet(1, GM_SKILL_BAR_EDGE_BOTTOM)->fileId, 143023u);
    // 2 and 4 are the first type and the first edge past the end, so these two calls pin both
    // bounds.
    EXPECT_EQ(GmSkillBarModeArtGet(2, 0), nullptr);
    EXPECT_EQ(GmSkillBarModeArtGet(0, 4), nullptr);
}

TEST_F(SkillBarTest, SlotsFillRowsFromTheTopLeft) {
    // 100 x 100 lays out as two columns and four rows of 25, so both coordinates vary from slot to
    // slot.
    const uint32_t bar = MakeBar(0xC000, 10, 100, 100);
    for (uint32_t i = 0; i < GM_SKILL_BAR_HOTKEYS; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(Slot(bar, i));
        EXPECT_TRUE(FrameGetChild(Slot(bar, i), GM_SKILL_SLOT_CHILD_ICON));
        Coord2f pos{}, size{};
        FrameGetRect(Slot(bar, i), &pos, &size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(pos.x, float(i % 2) * 25);
        // The top row has the highest y. Slot 3 is in column 1 and row 3 / 2 = 1, so it sits at
        // (25, 50). The division must stay an integer one, or the two slots of a row would get
        // different heights.
        EXPECT_FLOAT_EQ(pos.y, 75 - float(i / 2) * 25);
        EXPECT_FLOAT_EQ(size.x, 25);
    }
    Coord2f slotSize{};
    FrameSendMsg(bar, GM_SKILL_BAR_MSG_GET_SLOT_SIZE, nullptr, &slotSize);
    EXPECT_FLOAT_EQ(slotSize.x, 25);
    FrameSendMsg(bar, GM_SKILL_BAR_MSG_GET_SLOT_SIZE, nullptr, nullptr); // refused, logged
    Coord2f measured{};
    // The bar is still 100 x 100, but the answer follows the size offered in the message: 400 x 50
    // holds one row of eight icons of 50, so all of it is used.
    FrameMsgMeasure m = {400, 50, &measured};
    Deliver(bar, FRAME_MSG_MEASURE, &m, nullptr);
    EXPECT_FLOAT_EQ(measured.x, 400);
    EXPECT_FLOAT_EQ(measured.y, 50);
}

TEST_F(SkillBarTest, TooltipsFollowThePreferenceUnlessTheBarAlwaysShowsThem) {
    s_barWorld.tooltipsOff = true;
    const uint32_t game = MakeBar(0xC000, 10);
    // 0x11100 contains the always-tips bit 0x1000 and 0xC000 does not; that bit is what separates
    // the two bars here.
    const uint32_t deck = MakeBar(0x11100, 10);
    EXPECT_FALSE(FrameHasTooltip(Slot(game, 0)));
    EXPECT_TRUE(FrameHasTooltip(Slot(deck, 0)));
    EXPECT_FALSE(FrameHasTooltip(Slot(deck, 3))); // empty hot key
    // Only a change of that preference refreshes the tooltips.
    s_barWorld.tooltipsOff = false;
    // The world already says tooltips are on, so a slot that refreshed on preference 51 would gain
    // its tooltip here and fail the next check. 52 is the one the slots act on.
    PrefChangeMsg other = {51, 0};
    FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &other, nullptr);
    EXPECT_FALSE(FrameHasTooltip(Slot(game, 0)));
    PrefChangeMsg change = {52, 0};
    FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &change, nullptr);
    EXPECT_TRUE(FrameHasTooltip(Slot(game, 0)));
    s_barWorld.tooltipsOff = true;
    change.value = 1;
    FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &change, nullptr);
    EXPECT_FALSE(FrameHasTooltip(Slot(game, 0)));
    EXPECT_TRUE(FrameHasTooltip(Slot(deck, 0)));
}

TEST_F(SkillBarTest, RechargeShowsAClockThatAnEndlessValueNeverEnds) {
    s_barWorld.rechargeMs = 0x7FFFFFFF;
    const uint32_t bar = MakeBar(0xC000, 10);
    const uint32_t icon = FrameGetChild(Slot(bar, 0), GM_SKILL_SLOT_CHILD_ICON);
    ASSERT_TRUE(FrameGetChild(icon, GM_CTL_SKILL_CHILD_RECHARGE));
    // A step far longer than a normal recharge: an endless value must not be counted down like a
    // number.
    FrameMsgUpdate u = {1e6f, 1e6f};
    IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
    EXPECT_TRUE(FrameGetChild(icon, GM_CTL_SKILL_CHILD_RECHARGE));

    // A recharge of another agent or another skill leaves the slot alone; its own runs out.
    const uint32_t icon1 = FrameGetChild(Slot(bar, 1), GM_SKILL_SLOT_CHILD_ICON);
    ASSERT_TRUE(FrameGetChild(icon1, GM_CTL_SKILL_CHILD_RECHARGE));
    auto word = [](float f) {
        // The message carries the float's bits in an integer word. A plain cast would convert the
        // value instead, turning 2.0 into the integer 2 rather than its bit pattern 0x40000000.
        uint32_t bits;
        memcpy(&bits, &f, sizeof bits);
        return uintptr_t(bits);
    };
    const uintptr_t other[5] = {99, 2, 0, word(2), word(4)};
    // Names agent 10 and skill 2, which is on hot key 1, so slot 0 with skill 1 keeps its endless
    // clock. The step of 3 below outlasts the 2 but not the 4, so the clock's end shows that the 2
    // is the time left.
    const uintptr_t mine[5] = {10, 2, 0, word(2), word(4)};
    FrameBroadcastMsg(0x1000005D, const_cast<uintptr_t*>(other), nullptr);
    FrameBroadcastMsg(0x1000005D, const_cast<uintptr_t*>(mine), nullptr);
    FrameMsgUpdate tick = {3, 3};
    IFrameBroadcast(FRAME_MSG_UPDATE, &tick, nullptr);
    EXPECT_FALSE(FrameGetChild(icon1, GM_CTL_SKILL_CHILD_RECHARGE));
    EXPECT_TRUE(FrameGetChild(icon, GM_CTL_SKILL_CHILD_RECHARGE));
}

TEST_F(SkillBarTest, DragsFromOutsideABarWaitForAnOutpost) {
    const uint32_t bar = MakeBar(0xC000, 10);
    const uint32_t empty = Slot(bar, 5);
    struct Case {
        uint32_t map;
        GmSkillDrag drag;
        int answer;
    } cases[] = {
        {1, {4, 10, 8}, GM_SKILL_BAR_DRAG_REFUSE}, // from a skill list in a game map
        {1, {2, 10, 1}, GM_SKILL_BAR_DRAG_ACCEPT}, // between slots
        {0, {4, 10, 8}, GM_SKILL_BAR_DRAG_ACCEPT}, // from a skill list in an outpost
        {0, {4, 11, 8}, GM_SKILL_BAR_DRAG_REFUSE}, // another agent's skill
        {0, {0, 10, 8}, -1},                       // no skill: refused unanswered
        {0, {SKILLS, 10, 8}, -1},
        {0, {4, 10, 9}, -1},
    };
    // Each case sets the map on a bar that already exists, so the slot has to ask for the map kind
    // at the time of the drag.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drag.skillId);
        s_barWorld.mapKind = c.map;
        EXPECT_EQ(DragOver(empty, c.drag), c.answer);
    }
    // Between slots: the service moves the skill when its slot still holds it.
    DropOn(empty, {2, 10, 1});
    DropOn(empty, {4, 10, 1});
    EXPECT_EQ(s_barWorld.moves, (std::vector<std::array<uint32_t, 3>>{{10, 1, 5}}));
}

TEST_F(SkillBarTest, DroppedSkillsTakeAFreeCopyOrMoveCopyZero) {
    s_barWorld.mapKind = 0;
    // Skill 1 has one copy, already on hot key 0; skill 4 has two, none of them on the bar. A
    // skill missing from this map counts as not owned.
    s_barWorld.owned = {{1, 1}, {4, 2}};
    const uint32_t bar = MakeBar(0xE000, 10);
    // Every owned copy of skill 1 is on the bar: copy 0 moves here.
    DropOn(Slot(bar, 6), {1, 10, 8});
    // Order matters: hot key 0 is emptied before hot key 6 gets the skill, so copy 0 is not on two
    // hot keys at once.
    EXPECT_EQ(s_barWorld.sets, (std::vector<std::array<uint32_t, 4>>{{10, 0, 0, 0}, {10, 6, 1, 0}}));
    // A free copy of skill 4; the two conflicting hot keys are emptied first, lowest first,
    // and the removal of a skill that warns is told on the chat.
    s_barWorld.sets.clear();
    s_barWorld.conflicts = 0x6;
    DropOn(Slot(bar, 6), {4, 10, 8});
    EXPECT_EQ(s_barWorld.sets, (std::vector<std::array<uint32_t, 4>>{
                                {10, 1, 0, 0}, {10, 2, 0, 0}, {10, 6, 4, 0}}));
    // Hot keys 1 and 2 held skills 2 and 3, and just one of the two removals is announced.
    EXPECT_EQ(s_barWorld.notices, 1u);
    // A skill the player does not own is not placed.
    s_barWorld.sets.clear();
    // The conflict mask is still 0x6, so a slot that began emptying hot keys before it checked
    // ownership would leave entries in sets.
    DropOn(Slot(bar, 6), {2, 10, 8});
    s_barWorld.owned[2] = 0;
    DropOn(Slot(bar, 7), {4, 99, 8}); // another agent's skill
    // An agent that is neither the controlled agent nor a hero places nothing (logged).
    const uint32_t other = MakeBar(0xE000, 99);
    DropOn(Slot(other, 0), {4, 99, 8});
    EXPECT_TRUE(s_barWorld.sets.empty());
}

TEST_F(SkillBarTest, AClickUsesTheSkillInAGameMap) {
    // Applies to both bars, but only the hero's hot key 1 is clicked, so it changes the route of
    // that click alone.
    s_barWorld.activeKey = 1;
    const uint32_t player = MakeBar(0xC000, 10);
    const uint32_t hero = MakeBar(0x14100, 20);
    Click(Slot(player, 2));
    Click(Slot(player, 4)); // empty
    Click(Slot(hero, 1));   // the hero's active hot key
    Click(Slot(hero, 0));
    // The controlled agent's slot goes through the hot key route. The hero's active hot key is
    // used without a target, and its other one on the current target, 77. The empty slot adds
    // nothing.
    EXPECT_EQ(s_barWorld.uses,
              (std::vector<std::string>{"hotkey 2", "use 1", "use 0 on 77"}));
    // An outpost bar does not use skills.
    s_barWorld.uses.clear();
    s_barWorld.mapKind = 0;
    // 0xE000 still contains the usable bit 0x4000 and slot 0 holds a skill, so the style alone
    // does not make a click use it.
    const uint32_t outpost = MakeBar(0xE000, 10);
    Click(Slot(outpost, 0));
    EXPECT_TRUE(s_barWorld.uses.empty());
}

TEST_F(SkillBarTest, ContentsChangeRereadsTheHotKeys) {
    s_barWorld.tooltipsOff = false;
    const uint32_t bar = MakeBar(0xC000, 10);
    EXPECT_FALSE(FrameHasTooltip(Slot(bar, 4)));
    s_barWorld.bars[10][4] = BarKey{2, 1};
    s_barWorld.bars[10][0] = BarKey{};
    // The first word is the agent whose bar changed. Editing the world does nothing to the slots
    // until this message makes them read their hot keys again.
    const uintptr_t words[1] = {10};
    FrameBroadcastMsg(0x1000005E, const_cast<uintptr_t*>(words), nullptr);
    EXPECT_TRUE(FrameHasTooltip(Slot(bar, 4)));
    EXPECT_FALSE(FrameHasTooltip(Slot(bar, 0)));
    // A hot key holding a skill out of range shows nothing.
    s_barWorld.bars[10][4] = BarKey{SKILLS + 5, 0};
    FrameBroadcastMsg(0x1000005E, const_cast<uintptr_t*>(words), nullptr);
    EXPECT_FALSE(FrameHasTooltip(Slot(bar, 4)));
    // Slot messages out of range are refused.
    const uint32_t bad[2] = {4, 0};
    FrameSendMsg(Slot(bar, 0), GM_SKILL_SLOT_MSG_SET_MODE, const_cast<uint32_t*>(bad), nullptr);
}

TEST_F(SkillBarTest, DeckBuilderButtonsDarkenWhileTheDeckBuilderEdits) {
    s_barWorld.mapKind = 0;
    // 0xE000 contains the deck-builder button bit 0x2000; 0x11100 below does not.
    const uint32_t outpost = MakeBar(0xE000, 10);
    const uint32_t deck = MakeBar(0x11100, 10); // not a deck-builder button
    auto darkened = [](uint32_t bar) {
        // Looks at slot 3, which is empty for agent 10, so the veil must not depend on the slot
        // holding a skill.
        return FrameGetChild(FrameGetChild(bar, 3), GM_SKILL_SLOT_CHILD_DARKEN) != 0;
    };
    // The deck builder sends the agent it edits as the value itself.
    void* const editing = reinterpret_cast<void*>(uintptr_t(10));
    FrameBroadcastMsg(GM_SKILL_BAR_UI_MSG_DECK_BUILDER_OPENED, editing, nullptr);
    EXPECT_TRUE(darkened(outpost));
    EXPECT_FALSE(darkened(deck));
    FrameBroadcastMsg(GM_SKILL_BAR_UI_MSG_DECK_BUILDER_OPENED, editing, nullptr); // no second veil
    // A single close has to clear the veil even though the open message came twice.
    FrameBroadcastMsg(GM_SKILL_BAR_UI_MSG_DECK_BUILDER_OPENED, nullptr, nullptr);
    EXPECT_FALSE(darkened(outpost));
    // A bar that takes its agent while the deck builder is open asks it, and the deck builder
    // answers in the word the second argument points to.
    const uint32_t deckBuilder = Ctl(
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            if (hdr->msgId == GM_SKILL_BAR_UI_MSG_DECK_BUILDER_AGENT && p2)
                static_cast<UiMsgDeckBuilderAgent*>(p2)->agent = 10;
            return FrameCallBaseProc(hdr, p1, p2);
        },
        0, 0, 0, 1, 1, nullptr, 8);
    FrameRegisterMsg(deckBuilder, GM_SKILL_BAR_UI_MSG_DECK_BUILDER_AGENT);
    EXPECT_TRUE(darkened(MakeBar(0xE000, 10)));
    FrameUnregisterMsg(deckBuilder, GM_SKILL_BAR_UI_MSG_DECK_BUILDER_AGENT);
    // A click on a deck-builder button asks for the deck builder instead of dragging.
    std::vector<uintptr_t> asked;
    const uint32_t listener = Ctl(
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            if (hdr->msgId == GM_SKILL_BAR_UI_MSG_OPEN_DECK_BUILDER)
                *reinterpret_cast<std::vector<uintptr_t>*>(FrameGetUserData(hdr->frameId)) =
                    {reinterpret_cast<uintptr_t>(p1)}; // the game screen reads the value
            return FrameCallBaseProc(hdr, p1, p2);
        },
        0, 0, 0, 1, 1, nullptr, 7);
    FrameSetUserData(listener, reinterpret_cast<uintptr_t>(&asked));
    FrameRegisterMsg(listener, GM_SKILL_BAR_UI_MSG_OPEN_DECK_BUILDER);
    Click(FrameGetChild(outpost, 0));
    EXPECT_EQ(asked, (std::vector<uintptr_t>{10}));
}

TEST_F(SkillBarTest, LockArtFramesTheSlotsAndTurnsWithTheEdge) {
    // Static so the renderer hook can write to it without a capture. It is cleared because it
    // would keep entries if the test ran again in the same process.
    static std::vector<std::array<float, 12>> s_flips;
    s_flips.clear();
    frametest::TestRenderer().modelSetTextureTransform = [](FrameModel*, uint32_t slot,
                                                            const float* m) {
        if (slot == 0)
            s_flips.push_back({m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9],
                               m[10], m[11]});
    };
    const uint32_t bar = MakeBar(0xC000, 10);
    std::vector<uiskintest::Art> art = DrawArt(bar, 1, 400, 50);
    ASSERT_FALSE(art.empty());
    EXPECT_EQ(art[0].fileId, 143021u); // locked, horizontal
    // The art overhangs the 400 x 50 bar by 16 on the left and right, 11 at the bottom and 7 at
    // the top.
    EXPECT_EQ(art[0].rect, (Rect2f{-16, -11, 416, 57}));
    // Moved to the top of its parent: the art is mirrored upside down.
    FrameMsgMoved moved = {Coord2f{0, 700}, Coord2f{400, 50}, Coord2f{1000, 800}};
    Deliver(bar, FRAME_MSG_MOVED, &moved, nullptr);
    art = DrawArt(bar, 1, 400, 50);
    ASSERT_FALSE(art.empty());
    // The overhangs swap with the mirroring: 7 below the bar and 11 above it, 50 + 11 = 61.
    EXPECT_EQ(art[0].rect, (Rect2f{-16, -7, 416, 61}));
    // Three rows of four. The second row gives v' = 1 - v, which turns the texture upside down,
    // and the first leaves u alone. A single entry also shows that the first, unmirrored draw set
    // no transform.
    EXPECT_EQ(s_flips, (std::vector<std::array<float, 12>>{{1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 1, 0}}));
    // An outpost bar without the lock style draws no art.
    s_barWorld.mapKind = 0;
    // 0x6000 lacks the lock-art bit 0x8000.
    EXPECT_TRUE(DrawArt(MakeBar(0x6000, 10), 1, 400, 50).empty());
}

// The messages other services send the slots, in the form their senders post them: the
// adrenaline decay as a float's bits, the hint's kind as the value itself.
TEST_F(SkillBarTest, SlotsReadOtherServicesMessagesAsTheirSendersPostThem) {
    const uint32_t bar = MakeBar(0xC000, 10);
    const uint32_t hero = MakeBar(0x14100, 20);
    // The hero's slots are watched too, so a message that reaches the wrong bar shows up as an
    // extra entry.
    for (uint32_t b : {bar, hero})
        for (uint32_t key : {1u, 2u})
            SpyOnIcon(Slot(b, key));
    auto word = [](float f) {
        uint32_t bits;
        memcpy(&bits, &f, sizeof bits);
        return uintptr_t(bits);
    };
    struct Case {
        const char* what;
        uint32_t msg;
        std::vector<uintptr_t> words; // empty: the value 7 itself
        std::vector<IconMsg> seen;
    } cases[] = {
        {"adrenaline gain", 0x10000058, {10, word(25.0f)},
         {{Slot(bar, 1), GM_CTL_SKILL_IMAGE_MSG_SET_DECAY, 25.0f},
          {Slot(bar, 2), GM_CTL_SKILL_IMAGE_MSG_SET_DECAY, 25.0f}}},
        {"another agent's gain", 0x10000058, {99, word(25.0f)}, {}},
        // Kind 7 points at hot key 1, and only on the controlled agent's bar.
        {"hint", GM_SKILL_BAR_UI_MSG_HINT, {}, {{Slot(bar, 1), GM_CTL_SKILL_IMAGE_MSG_CAPTURE, 0}}},
    };
    // Not const, because the words are handed on through a plain void pointer.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        IconMsgs().clear();
        void* p1 = c.words.empty() ? reinterpret_cast<void*>(uintptr_t(7)) : c.words.data();
        FrameBroadcastMsg(c.msg, p1, nullptr);
        // Compares order as well as content: slot 1 hears the gain before slot 2. For the hint, 7
        // - 6 = 1 picks hot key 1, and the hero's slot 1 must stay silent.
        EXPECT_EQ(IconMsgs(), c.seen);
    }
}
