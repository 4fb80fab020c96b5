/*
 * Runs the effect panel and its icons against a made-up world, with no game services behind them.
 * A shared world struct supplies the agent's effects, figures, clock and views through a table of
 * callbacks, and the calls the icons send out are logged back into it as short strings. The usual
 * path is to fill the world, create the panel and give it an agent, then broadcast game notices or
 * click icons, and compare child codes, icon state and log. The world has to be filled before the
 * agent is set, because that is when the panel enumerates effects; later changes need a notice to
 * be seen. Sorting, measuring, timing and mission status are also tested directly as plain
 * functions.
 */
#include "ui/game/hud/gmeffect.h"

#include "base/rtl/array.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametooltip.h"
#include "text/coded.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/game/screen/gminput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
namespace gmeffecttest {

// The defaults describe an agent with nothing to show: value 0 and morale 100 produce no icon, so
// a test that sets nothing starts from an empty panel. The clock starts at 10000 ms, which tests
// use as the start time of effects that have just begun.
struct EffectWorld {
    bool tipsOff = false;
    std::vector<CharCliBuffTarget> targets;
    std::vector<CharCliBuffSource> sources;
    std::map<uint32_t, uint32_t> types; // skill -> type
    uint32_t value = 0, morale = 100, now = 10000;
    bool announce = false;
    std::vector<uint32_t> validViews;
    std::vector<std::string> sent;
    std::vector<UiMsgGameSelect> selects;
    std::vector<uint32_t> guide;
    GmEffectMission mission{};
};
EffectWorld s_fx;

// Builds one log entry. Calls with a single argument still get a second number, so stopping buff 5
// is logged as "0x30 5 0".
std::string FxN(const char* what, uint32_t a, uint32_t b = 0) {
    return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b);
}

// The table holds plain function pointers, so the lambdas cannot capture and all their state lives
// in s_fx. The enumerators, value and morale ignore the agent: whichever agent a panel is given,
// it gets the same answers.
const GmEffectProcs s_fxProcs = {
    .enumSource = [](uint32_t, uint32_t* i) -> const CharCliBuffSource* {
        // The caller's index is the cursor: it moves on with each record handed out, and null ends
        // the walk. The pointer leads into the vector, so it must not be kept across a change to
        // the list.
        return *i < s_fx.sources.size() ? &s_fx.sources[(*i)++] : nullptr;
    },
    .enumTarget = [](uint32_t, uint32_t* i) -> const CharCliBuffTarget* {
        return *i < s_fx.targets.size() ? &s_fx.targets[(*i)++] : nullptr;
    },
    .agentValue = [](uint32_t) { return s_fx.value; },
    .morale = [](uint32_t) { return s_fx.morale; },
    .skillType = [](uint32_t skill) { return s_fx.types.count(skill) ? s_fx.types[skill] : 0u; },
    .nowMs = [] { return s_fx.now; },
    .validView =
        [](uint32_t a) {
            for (uint32_t v : s_fx.validViews)
                if (v == a)
                    return true;
            return false;
        },
    .controlledAgent = [] { return 7u; },
    .announceKeyDown = [] { return s_fx.announce; },
    .sendAgentCall = [](uint32_t code,
                        uint32_t agent) { s_fx.sent.push_back(FxN("call", code, agent)); },
    .announceEffect = [](uint32_t agent,
                         uint32_t skill) { s_fx.sent.push_back(FxN("0x25", agent, skill)); },
    .announceUpkeep = [](uint32_t agent,
                         uint32_t buff) { s_fx.sent.push_back(FxN("0x24", agent, buff)); },
    .stopUpkeep = [](uint32_t buff) { s_fx.sent.push_back(FxN("0x30", buff)); },
    .broadcast =
        [](uint32_t msg, void* data) {
            // The payload is copied, so a test can look at the selection after the call has
            // returned. Other messages are dropped.
            if (msg == UI_MSG_GAME_SELECT_AGENT)
                s_fx.selects.push_back(*static_cast<UiMsgGameSelect*>(data));
        },
    .helpGuideFindSkill = [](uint32_t skill) { s_fx.guide.push_back(skill); },
    .tooltipsOff = [] { return s_fx.tipsOff; },
    .missionState = [](GmEffectMission* out) { *out = s_fx.mission; },
    .skillImageProc = nullptr,
    .agentName = [](uint32_t agent) -> const char16_t* {
        // Agent 9 alone has a name, which lets the tooltip test tell a named agent from the
        // controlled agent 7.
        return agent == 9 ? TextEncode(7, TEXT_PARAM_LITERAL1, u"Tavi", 0) : nullptr;
    },
};

// The same lookup as the table's skillType, as a function that can be passed straight to
// GmEffectSortGroup. Asking count first keeps operator[] from adding unknown skills to the map.
uint32_t FxType(uint32_t skill) {
    return s_fx.types.count(skill) ? s_fx.types[skill] : 0u;
}

class GmEffectTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        // s_fx is global and outlives a test, so it is reset here before the table that reads it
        // is installed.
        s_fx = EffectWorld{};
        // Types 8, 4 and 6 give skills 10, 11 and 12 the sort groups 4, 5 and 12. Type 40 belongs
        // to no group, so skill 15 lands in the unsorted group 14.
        s_fx.types = {{10, 8}, {11, 4}, {12, 6}, {13, 25}, {14, 0}, {15, 40}};
        GmEffectInstall(&s_fxProcs);
    }
    void TearDown() override {
        GmEffectInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // Creates a panel that keeps its 400 by 60 size and then sets the agent, which fills it. The
    // default agent 7 is also the controlled agent. m_panel is overwritten without destroying the
    // old panel, so tests that build several destroy each one themselves.
    uint32_t Panel(uint32_t styles, uint32_t agent = 7) {
        m_panel = Ctl(GmEffectProc, styles | EFFECT_STYLE_FIXED_SIZE, 0, 0, 400, 60);
        FrameSendMsg(m_panel, GM_EFFECT_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(agent)),
                     nullptr);
        return m_panel;
    }
    // The panel's icon codes in child order.
    std::vector<uint32_t> Codes() const {
        // The panel keeps its sort order in the order of its children, so comparing this whole
        // list checks which icons exist and where they stand at once.
        std::vector<uint32_t> codes;
        for (uint32_t c = FrameGetRelative(m_panel, FRAME_REL_FIRST_CHILD, 0); c;
             c = FrameGetRelative(m_panel, FRAME_REL_NEXT_CHILD, c))
            codes.push_back(FrameGetCode(c));
        return codes;
    }
    // Tells the panel about an effect without adding it to s_fx.targets. The notice points at the
    // caller's record, often a temporary, so it is good only while the broadcast runs.
    static void Add(uint32_t agent, const CharCliBuffTarget& r) {
        UiMsgBuffTargetAdd notice = {agent, &r};
        FrameBroadcastMsg(UI_MSG_CHAR_BUFF_TARGET_ADD, &notice, nullptr);
    }
    // The notice carries just the effect id, with no agent or skill, so the icon has to be found
    // through the instances it holds.
    static void Remove(uint32_t effect) {
        FrameBroadcastMsg(UI_MSG_CHAR_BUFF_TARGET_REMOVE, reinterpret_cast<void*>(uintptr_t(effect)),
                          nullptr);
    }
    static void Extend(uint32_t effect, uint32_t key, float duration) {
        // The duration travels as the bit pattern of the float in an integer word. A plain cast
        // would turn 30.0f into 30, where the receiver expects 0x41F00000.
        uint32_t bits;
        memcpy(&bits, &duration, sizeof(bits));
        uintptr_t w[3] = {effect, key, bits};
        FrameBroadcastMsg(UI_MSG_CHAR_BUFF_TARGET_EXTEND, w, nullptr);
    }
    GmEffectIconInfo Icon(uint32_t skill) const {
        // Zeroed first because EXPECT_TRUE does not stop the test: if the icon is missing, the
        // caller gets empty state and a logged failure instead of garbage.
        GmEffectIconInfo info{};
        EXPECT_TRUE(GmEffectGetIconInfo(FrameGetChild(m_panel, CTL_EFFECT_SKILL_FIRST + skill),
                                        &info))
            << skill;
        return info;
    }
    // Sends the mouse press directly to the icon, with no pointer position and no release, so what
    // the tests see happens on the press itself.
    static void Click(uint32_t frame, bool dbl) {
        FrameMsgMouse m{};
        m.doubleClick = dbl;
        IFrameSend(IFrameFromId(frame), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    }
    uint32_t m_panel = 0;
};

constexpr uint32_t FX_S = CTL_EFFECT_SKILL_FIRST;

} // namespace gmeffecttest
} // namespace

using namespace gmeffecttest;

TEST_F(GmEffectTest, SortGroupsFollowTheSkillType) {
    // Replaces the fixture's types so that the skills between them reach the groups from 4 to 14.
    // Types 1 and 29 share group 13, while 0 and 30 fall through to 14.
    s_fx.types = {{10, 8}, {11, 4}, {12, 22}, {13, 5}, {14, 10}, {15, 3}, {16, 19}, {17, 12},
                 {18, 6}, {19, 1}, {20, 29}, {21, 0}, {22, 30}};
    // Groups do not follow codes: morale (3) sorts ahead of value (2). Upkeep codes share group 3
    // whatever their buff id, and codes outside the icon range, 0 and CTL_EFFECT_ICON_END, count
    // as unsorted.
    const struct {
        uint32_t code, group;
    } cases[] = {
        {1, 0},       {3, 1},       {2, 2},       {CTL_EFFECT_UPKEEP_FIRST + 5, 3},
        {FX_S + 10, 4},  {FX_S + 11, 5},  {FX_S + 12, 6},  {FX_S + 13, 7},
        {FX_S + 14, 8},  {FX_S + 15, 9},  {FX_S + 16, 10}, {FX_S + 17, 11},
        {FX_S + 18, 12}, {FX_S + 19, 13}, {FX_S + 20, 13}, {FX_S + 21, 14},
        {FX_S + 22, 14}, {0, 14},      {CTL_EFFECT_ICON_END, 14},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GmEffectSortGroup(c.code, FxType), c.group) << c.code;
}

TEST_F(GmEffectTest, PanelsMeasureAndPlaceIconsFromTheirCorner) {
    // Icons are spread evenly over the lines that fit: 110 high holds two rows of 52, so nine
    // icons need five columns, 5 * 52 = 260 wide and 104 high. When the panel is too small for two
    // icons they shrink to its shorter side, so four icons in 40 by 30 measure 4 * 30 = 120 by 30.
    const struct {
        float w, h, size;
        uint32_t icons;
        Coord2f want;
    } measures[] = {
        {400, 60, 52, 5, {260, 52}},  // one row
        {400, 110, 52, 9, {260, 104}}, // two rows of five and four
        {60, 400, 52, 3, {52, 156}},   // a column
        {40, 30, 52, 4, {120, 30}},     // fewer than two fit: one line
        {400, 60, 52, 0, {0, 0}},
    };
    for (const auto& m : measures) {
        const Coord2f got = GmEffectMeasure(m.w, m.h, m.size, m.icons);
        EXPECT_FLOAT_EQ(got.x, m.want.x) << m.w << "x" << m.h << " " << m.icons;
        EXPECT_FLOAT_EQ(got.y, m.want.y) << m.w << "x" << m.h << " " << m.icons;
    }
    // Coordinates grow upwards: without the bottom flag icons hang from the top edge.
    const struct {
        uint32_t i, corner;
        Rect2f want;
    } places[] = {
        {0, 0, {0, 48, 52, 100}},
        {1, 0, {52, 48, 104, 100}},
        {3, 0, {0, -4, 52, 48}}, // three fit in 160: the next line
        {0, GM_EFFECT_CORNER_RIGHT | GM_EFFECT_CORNER_BOTTOM, {108, 0, 160, 52}},
        {1, GM_EFFECT_CORNER_TALL | GM_EFFECT_CORNER_BOTTOM, {0, 52, 52, 104}},
    };
    for (const auto& p : places) {
        // With a width of 160, three icons of 52 fit in a row. The first hangs at 100 - 52 = 48,
        // and icon 3 opens the next row at 48 - 52 = -4, so overflowing icons run past the edge
        // instead of being dropped. From the right corner the first icon starts at 160 - 52 = 108.
        const Rect2f got = GmEffectIconRect(p.i, 160, 100, 52, p.corner);
        EXPECT_FLOAT_EQ(got.x0, p.want.x0) << p.i << " " << p.corner;
        EXPECT_FLOAT_EQ(got.y0, p.want.y0) << p.i << " " << p.corner;
    }
}

TEST_F(GmEffectTest, TimersBlinkFasterTowardsTheEndAndIgnoreShorterStarts) {
    GmEffectTimer t;
    EXPECT_FALSE(t.Start(0));
    EXPECT_FALSE(t.Start(-3));
    ASSERT_TRUE(t.Start(10));
    EXPECT_FLOAT_EQ(t.nextBlink, 8); // 10 - clamp(2, 2, 4)
    EXPECT_FALSE(t.Start(9));       // shorter than what is left
    // One call toggles once, even when it jumps past the blink at 8. The next blink is counted
    // from the scheduled time and not from the 8.5 elapsed, so it falls at 8.25 and is already
    // due.
    EXPECT_TRUE(t.Advance(8.5f));
    EXPECT_FLOAT_EQ(t.opacity, 0.25f);
    const float step = t.nextBlink - 8;
    EXPECT_FLOAT_EQ(step, 0.25f); // (10 - 8) * 0.125
    float last = step;
    float opacityBefore = t.opacity;
    int toggles = 0;
    // Small steps take the timer from 8.5 to its end at 10, about thirty calls, so the shrinking
    // gaps between blinks show up as separate changes of opacity.
    while (t.Advance(0.05f)) {
        if (t.opacity != opacityBefore) {
            ++toggles;
            opacityBefore = t.opacity;
        }
    }
    EXPECT_GT(toggles, 3);
    EXPECT_FLOAT_EQ(t.opacity, 0.25f); // dimmed once over
    EXPECT_FALSE(t.running);
    EXPECT_LE(last, 0.333f);
    // A finished timer has nothing left to compare with, so it accepts a new start. A fifth of 30
    // is 6, capped at 4, which puts the first blink at 30 - 4 = 26.
    EXPECT_TRUE(t.Start(30));
    EXPECT_FLOAT_EQ(t.longest, 30);
    EXPECT_FLOAT_EQ(t.nextBlink, 26); // clamp(6, 2, 4)
}

TEST_F(GmEffectTest, IconsStandInSortOrderAndHoldEveryInstanceOfTheirSkill) {
    s_fx.morale = 110;
    // Records read skill, level key, effect id, caster, duration in seconds and start time in
    // milliseconds. They are listed out of sort order on purpose, so the panel has to arrange
    // them.
    s_fx.targets = {{12, 3, 100, 0, 0, 0}, {10, 1, 101, 0, 0, 0}, {13, 2, 102, 0, 0, 0}};
    Panel(0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{3, FX_S + 10, FX_S + 12, FX_S + 13}));
    EXPECT_EQ(s_fx.guide, (std::vector<uint32_t>{12, 13})); // type 8 stays out of the guide
    // A second effect of skill 12 joins its icon; the highest level shows.
    Add(7, {12, 105, 103, 40, 0, 0});
    Add(8, {11, 1, 104, 0, 0, 0}); // another agent's
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{3, FX_S + 10, FX_S + 12, FX_S + 13}));
    EXPECT_EQ(Icon(12).instances, 2u);
    // Level key 105 shows as level 5, which beats the 3 of the first effect.
    EXPECT_EQ(Icon(12).shownLevel, 5u);
    EXPECT_EQ(Icon(12).group, 12u);
    // Skill 11 arrives last but belongs to group 5, so it goes between skill 10 in group 4 and
    // skill 12 in group 12.
    Add(7, {11, 1, 106, 0, 0, 0});
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{3, FX_S + 10, FX_S + 11, FX_S + 12, FX_S + 13}));
    // The icon goes with its last instance only.
    Remove(103);
    // Effect 103 held the highest level; without it the icon falls back to the level of effect
    // 100.
    EXPECT_EQ(Icon(12).shownLevel, 3u);
    Remove(100);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{3, FX_S + 10, FX_S + 11, FX_S + 13}));
    // Morale back to 100 takes its icon away.
    s_fx.morale = 100;
    uintptr_t morale[2] = {7, 100};
    FrameBroadcastMsg(UI_MSG_CHAR_MORALE, morale, nullptr);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{FX_S + 10, FX_S + 11, FX_S + 13}));
    // A new agent starts afresh.
    s_fx.targets.clear();
    // The targets had to be cleared first because the enumerator gives agent 9 the same list. What
    // is checked is that the old agent's icons are gone.
    FrameSendMsg(m_panel, GM_EFFECT_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(9)), nullptr);
    EXPECT_TRUE(Codes().empty());
}

TEST_F(GmEffectTest, SkillIconsCarryTheSkillTooltipUnlessTooltipsAreOff) {
    s_fx.targets = {{12, 3, 100, 0, 0, 0}};
    for (bool off : {false, true}) {
        s_fx.tipsOff = off;
        Panel(0);
        const uint32_t icon = FrameGetChild(m_panel, FX_S + 12);
        ASSERT_TRUE(icon);
        EXPECT_EQ(FrameHasTooltip(icon), !off);
        FrameDestroy(m_panel);
    }
}

TEST_F(GmEffectTest, ExtendingMovesTheIconBehindItsGroupAndRestartsItsTimer) {
    // Gives skill 16 the type of skill 12, so both share a group and their order depends on
    // arrival alone.
    s_fx.types[16] = 6;
    s_fx.targets = {{12, 1, 100, 0, 20, 10000}, {16, 1, 101, 0, 0, 0}};
    Panel(0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{FX_S + 12, FX_S + 16}));
    // The effect began at 10000 ms, which is the current clock, so its full 20 seconds remain.
    EXPECT_FLOAT_EQ(Icon(12).timer.duration, 20);
    Extend(100, 2, 30);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{FX_S + 16, FX_S + 12}));
    EXPECT_FLOAT_EQ(Icon(12).timer.duration, 30);
    EXPECT_EQ(Icon(12).shownLevel, 2u);
    // A timed effect that has run out when it arrives starts no timer.
    s_fx.now = 60000;
    // The effect ended at 15000 ms, 45 seconds before the clock's 60000, so the remaining time is
    // negative and Start refuses it. The instance is kept all the same: running out does not
    // remove an icon.
    Add(7, {11, 1, 102, 0, 5, 10000});
    EXPECT_EQ(Icon(11).instances, 1u);
    EXPECT_FALSE(Icon(11).timer.running);
}

TEST_F(GmEffectTest, UnsortableSkillsStayAtTheEndAndBadIdsGetNoIcon) {
    // Skill 15 comes first in the list yet must stand last. Id 0x1000000 is the first one past the
    // limit; as a child code it would become 0x1000004, the start of the upkeep range.
    s_fx.targets = {{15, 1, 100, 0, 0, 0}, {10, 1, 101, 0, 0, 0}, {0x1000000, 1, 102, 0, 0, 0}};
    Panel(0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{FX_S + 10, FX_S + 15}));
    EXPECT_EQ(Icon(15).group, 14u);
    // Null and foreign payloads change nothing.
    FrameBroadcastMsg(UI_MSG_CHAR_BUFF_TARGET_ADD, nullptr, nullptr);
    FrameBroadcastMsg(UI_MSG_CHAR_BUFF_SOURCE_ADD, nullptr, nullptr);
    FrameBroadcastMsg(UI_MSG_CHAR_BUFF_TARGET_EXTEND, nullptr, nullptr);
    FrameBroadcastMsg(UI_MSG_CHAR_MORALE, nullptr, nullptr);
    Remove(999);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{FX_S + 10, FX_S + 15}));
    // The mission status skill makes the mission icon, first of all.
    Add(7, {GM_EFFECT_SKILL_MISSION, 1, 103, 0, 0, 0});
    // Skill 1912 gets the fixed mission code 1 instead of a skill code, and group 0 puts it at the
    // front although it arrived last.
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{1, FX_S + 10, FX_S + 15}));
}

TEST_F(GmEffectTest, ClicksSelectTheCasterAndAnnounceWithTheKey) {
    s_fx.validViews = {40};
    // Two casters share one icon, and the click has to choose between them. The effect of
    // GM_EFFECT_SKILL_CALL is there for its different way of announcing.
    s_fx.targets = {{12, 1, 100, 40, 0, 0}, {12, 2, 101, 41, 0, 0},
                   {GM_EFFECT_SKILL_CALL, 1, 102, 0, 0, 0}};
    Panel(0);
    const uint32_t icon = FrameGetChild(m_panel, FX_S + 12);
    Click(icon, false);
    ASSERT_EQ(s_fx.selects.size(), 1u); // 41 has no view: 40 is taken
    EXPECT_EQ(s_fx.selects[0].id, 40u);
    EXPECT_EQ(s_fx.selects[0].flags, 6u);
    EXPECT_TRUE(s_fx.sent.empty());
    s_fx.announce = true;
    Click(icon, true);
    // A double click adds the lowest flag bit to the 6 of a single click. Selecting goes on as
    // before while the announce key is held.
    EXPECT_EQ(s_fx.selects.back().flags, 7u);
    Click(FrameGetChild(m_panel, FX_S + GM_EFFECT_SKILL_CALL), false);
    // One entry per click: skill 12 is announced by message 0x25 with the agent that carries the
    // effect, not the caster, while skill 2854 goes out as agent call 8.
    EXPECT_EQ(s_fx.sent, (std::vector<std::string>{FxN("0x25", 7, 12), FxN("call", 8, 7)}));
}

TEST_F(GmEffectTest, UpkeepIconsFollowTheMaintainedBuffs) {
    s_fx.validViews = {50};
    s_fx.sources = {{12, 0, 5, 50}};
    Panel(EFFECT_STYLE_UPKEEP);
    // Upkeep codes are built from the buff id, here 5, and not from the skill, so two buffs of one
    // skill would each get an icon.
    const uint32_t first = CTL_EFFECT_UPKEEP_FIRST + 5;
    EXPECT_EQ(Codes(), std::vector<uint32_t>{first});
    // Effects on the agent are not the upkeep panel's.
    Add(7, {11, 1, 104, 0, 0, 0});
    const CharCliBuffSource more = {13, 0, 6, 51};
    uintptr_t add[2] = {7, reinterpret_cast<uintptr_t>(&more)};
    FrameBroadcastMsg(UI_MSG_CHAR_BUFF_SOURCE_ADD, add, nullptr);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{first, first + 1}));
    s_fx.announce = true;
    Click(FrameGetChild(m_panel, first), false);
    ASSERT_EQ(s_fx.selects.size(), 1u);
    EXPECT_EQ(s_fx.selects[0].id, 50u);
    Click(FrameGetChild(m_panel, first), true);
    // With the key held, a single click announces buff 5, and the double click stops it without
    // announcing it again.
    EXPECT_EQ(s_fx.sent, (std::vector<std::string>{FxN("0x24", 7, 5), FxN("0x30", 5)}));
    // The removal notice names the agent and the buff id directly, where the add notice carries a
    // pointer to the record.
    uintptr_t gone[2] = {7, 5};
    FrameBroadcastMsg(UI_MSG_CHAR_BUFF_SOURCE_REMOVE, gone, nullptr);
    EXPECT_EQ(Codes(), std::vector<uint32_t>{first + 1});
}

TEST_F(GmEffectTest, TheValueIconComesAndGoesWithTheValue) {
    Panel(0);
    EXPECT_TRUE(Codes().empty());
    s_fx.value = 3;
    uintptr_t change[2] = {7, 3};
    FrameBroadcastMsg(0x10000046, change, nullptr);
    EXPECT_EQ(Codes(), std::vector<uint32_t>{2});
    s_fx.announce = true;
    Click(FrameGetChild(m_panel, 2), false);
    EXPECT_EQ(s_fx.sent, std::vector<std::string>{FxN("call", 6, 7)});
    s_fx.value = 0;
    // The notice still says 3 while the service answers 0, and the icon goes: the panel takes the
    // value from agentValue and not from the payload.
    FrameBroadcastMsg(0x10000046, change, nullptr);
    EXPECT_TRUE(Codes().empty());
}

TEST_F(GmEffectTest, TheMoraleIconShowsTheSignedChange) {
    const struct {
        // Morale is unsigned around a neutral 100, so the difference must be taken as signed: 75
        // gives -25%, not a huge positive number.
        uint32_t morale, changed;
        const char16_t *text, *changedText;
    } cases[] = {
        {110, 130, u"+10%", u"+30%"},
        {75, 99, u"-25%", u"-1%"},
    };
    for (const auto& c : cases) {
        s_fx.morale = c.morale;
        Panel(0);
        const uint32_t text = FrameGetChild(FrameGetChild(m_panel, CTL_EFFECT_MORALE), 2);
        ASSERT_TRUE(text) << c.morale;
        // Reads the text afresh on each call, so the second check proves that the same text frame
        // was updated by the notice.
        auto shown = [text] {
            CArray<char16_t> out;
            CtlTextGetDecodedText(text, &out);
            return std::u16string(out.Ptr());
        };
        EXPECT_EQ(shown(), c.text) << c.morale;
        s_fx.morale = c.changed;
        uintptr_t change[2] = {7, c.changed};
        FrameBroadcastMsg(UI_MSG_CHAR_MORALE, change, nullptr);
        EXPECT_EQ(shown(), c.changedText) << c.morale;
        FrameDestroy(m_panel);
    }
}

TEST_F(GmEffectTest, TooltipsOfAnotherAgentsIconsNameTheAgent) {
    s_fx.value = 3;
    s_fx.morale = 120;
    const struct {
        uint32_t agent, code;
        bool named;
    } cases[] = {
        {9, CTL_EFFECT_VALUE, true},
        {9, CTL_EFFECT_MORALE, true},
        {7, CTL_EFFECT_VALUE, false}, // the controlled agent's own texts
        {7, CTL_EFFECT_MORALE, false},
    };
    for (const auto& c : cases) {
        Panel(0, c.agent);
        const uint32_t icon = FrameGetChild(m_panel, c.code);
        ASSERT_TRUE(icon) << c.code;
        // Opens the tooltip straight on the icon, without moving a pointer or waiting for a hover
        // delay.
        IFrameTipActivate(IFrameFromId(icon));
        const uint32_t tip = IFrameTipFrameId();
        ASSERT_TRUE(tip) << c.code;
        CArray<char16_t> coded(16);
        CtlTextMlGetCodedText(FrameGetChild(tip, 0), &coded);
        // An empty array may have no buffer, and building a string from a null pointer is
        // undefined. The coded text is searched undecoded, since the literal name stands in it as
        // plain characters.
        const std::u16string text = coded.Count() ? coded.Ptr() : u"";
        EXPECT_EQ(text.find(u"Tavi") != std::u16string::npos, c.named)
            << c.agent << " " << c.code;
        // Closes the tooltip before the panel and the icon it belongs to are destroyed.
        IFrameTipActivate(nullptr);
        FrameDestroy(m_panel);
    }
}

TEST_F(GmEffectTest, TheMissionIconShowsTheMissionsState) {
    // Mission rows read id, kind, type, record flags, bit sets, area flag and area count. Kind 3
    // cannot be completed and gets the finished look. For area missions the area flag decides
    // instead of the bit sets: set means open, with a bullet of 1 + 3 = 4. In the last row a
    // wrapping sum would give 0xFFFFFFFE, so the expected 0xFFFFFFFF holds the addition to its
    // upper limit.
    const struct {
        const char* what;
        GmEffectMission m;
        uint32_t image, text, color, bulletValue;
    } cases[] = {
        {"cannot be completed", {1, 3, 0, 0, false, 0, 0}, 1, 64878, 0xFFCCAA00, 0},
        {"complete", {1, 5, 0, 0, true, 0, 2}, 1, 64875, 0xFFCCAA00, 2},
        {"open, with medals", {1, 6, 4, 0, false, 0, 0}, 0, 64876, 0xFFCC0000, 0},
        {"open", {1, 5, 0, 0, false, 0, 0}, 0, 64877, 0xFFCC0000, 0},
        {"unknown type", {1, 5, 9, 0, true, 0, 0}, 0, 64877, 0xFFCC0000, 0},
        {"area, flag set", {1, 5, 0, 0x10000000, true, 1, 3}, 0, 64880, 0xFFCC0000, 4},
        {"area, flag clear", {1, 5, 0, 0x10000000, true, 0, 3}, 1, 64879, 0xFFCCAA00, 3},
        {"counters at their ends", {1, 5, 0, 0, false, 0xFFFFFFFF, 0xFFFFFFFF}, 0, 64877,
         0xFFCC0000, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        const GmEffectMissionLook look = GmEffectMissionStatus(c.m);
        EXPECT_EQ(look.image, c.image) << c.what;
        EXPECT_EQ(look.text, c.text) << c.what;
        EXPECT_EQ(look.bulletColor, c.color) << c.what;
        EXPECT_EQ(look.bulletValue, c.bulletValue) << c.what;
        EXPECT_EQ(look.bullet, c.bulletValue != 0) << c.what;
    }
    // The icon follows the area counter and announces with agent call 4.
    Panel(0);
    Add(7, {GM_EFFECT_SKILL_MISSION, 1, 100, 0, 0, 0});
    const uint32_t icon = FrameGetChild(m_panel, 1);
    ASSERT_TRUE(icon);
    // The state changes after the icon was made, so the icon has to ask for it again when the area
    // message arrives. Flag 1 plus count 0 is enough for a nonzero counter.
    s_fx.mission.areaFlag = 1;
    uintptr_t area[2] = {1, 0};
    FrameBroadcastMsg(0x1000006c, area, nullptr);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(icon, 2)));
    s_fx.announce = true;
    Click(icon, false);
    EXPECT_EQ(s_fx.sent, std::vector<std::string>{FxN("call", 4, 7)});
}

TEST_F(GmEffectTest, IconsFloatInAndStartFromThePanelsCorner) {
    s_fx.targets = {{12, 1, 100, 0, 0, 0}};
    const struct {
        Coord2f pos;
        Coord2f icon; // the first icon's place
    } cases[] = {
        {{0, 700}, {0, 8}},  // upper left: from the top edge
        {{900, 0}, {48, 0}}, // lower right
    };
    for (const auto& c : cases) {
        // Created directly because Panel() places its frame at the origin, and here the position
        // decides the corner.
        m_panel = Ctl(GmEffectProc, EFFECT_STYLE_FIXED_SIZE, c.pos.x, c.pos.y, 100, 60);
        FrameSendMsg(m_panel, GM_EFFECT_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(7)),
                     nullptr);
        // Icon places are known only after layout, so it has to run before the rectangles are
        // read. The panel is 100 by 60: hanging from the top gives 60 - 52 = 8, and starting from
        // the right gives 100 - 52 = 48.
        FrameLayoutRun();
        const uint32_t icon = FrameGetChild(m_panel, FX_S + 12);
        ASSERT_TRUE(icon);
        Coord2f pos{}, size{};
        FrameGetRect(icon, &pos, &size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(pos.x, c.icon.x) << c.pos.x;
        EXPECT_FLOAT_EQ(pos.y, c.icon.y) << c.pos.x;
        EXPECT_FLOAT_EQ(size.x, 52);
        // The floater hides the image until it has played.
        const uint32_t image = FrameGetChild(icon, 0);
        ASSERT_TRUE(image);
        EXPECT_FALSE(FrameIsShown(image));
        EXPECT_TRUE(FrameGetChild(icon, 1));
        FrameMsgUpdate u{1, 1};
        IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
        EXPECT_TRUE(FrameIsShown(image));
        EXPECT_FALSE(FrameGetChild(icon, 1));
        FrameDestroy(m_panel);
    }
}
