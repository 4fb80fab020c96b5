/*
 * Runs the deck builder window and its free functions against a fake world, so no real service or
 * server is involved. The fixture installs two tables of callbacks; they read the world's fields
 * and write down what the window asks for, and the tests compare those records and the state of
 * the frames. A typical test sets up the world and the preferences, opens the window, changes the
 * world, and then sends the broadcast or child notice that makes the window look again. Changing
 * the world alone moves nothing on screen. The rule tests at the start need neither world nor
 * window.
 */
#include "ui/game/skills/gmdeckbuilder.h"

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "pref/pref.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/skills/controls/gmctlsklist.h"
#include "ui/game/skills/controls/gmctlsklist_test_util.h"
#include "ui/game/skills/controls/gmctlsklistentry.h"
#include "ui/game/screen/gmcontext.h"
#include "ui/game/agents/gmposseroster.h"
#include "ui/game/skills/gmskill.h"
#include "ui/game/skills/gmskillbar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace gmdeckbuildertest {

// Agent ids, which turn up in decimal in the recorded calls, as in "roster 60". The stranger is
// neither the controlled character nor in the hero list, so heroIndex gives -1 for it.
constexpr uint32_t DBT_PLAYER = 50, DBT_HERO1 = 60, DBT_HERO2 = 61, DBT_STRANGER = 70;
// An id with no skill record; listing has to skip it, both among the owned skills and on the bar.
constexpr uint32_t DBT_BAD_SKILL = 5000;

// What the fake services answer from, plus a record of what they were told. The defaults describe
// an outpost (map 0) outside codex maps, kind 5 missions and PvP rules. The callbacks read it at
// call time, so a change takes effect at the window's next question.
struct DbtWorld {
    // Read with operator[], so an agent without an entry gets the professions {0, 0} rather than
    // an error.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> professions; // agent -> {primary, secondary}
    std::map<uint32_t, uint32_t> bits;
    // The position is the hero index: DBT_HERO1 is 0 and DBT_HERO2 is 1. As selection slot 0
    // belongs to the controlled character, the heroes take slots 1 and 2.
    std::vector<uint32_t> heroes{DBT_HERO1, DBT_HERO2};
    uint32_t heroWord = 1;
    uint32_t map = 0;
    bool kind5 = false, codex = false, pvp = false;
    // The enumeration cursor is an index into this vector, so its order is the order of the listed
    // skills.
    std::vector<std::pair<uint32_t, uint32_t>> owned; // {skill, copies}
    // One bar shared by all agents; a slot without an entry reads as 0. A test that switches
    // agents therefore sees the same skills with another agent id.
    std::map<uint32_t, uint32_t> bar; // slot -> skill of every agent
    std::vector<uint32_t> deck;
    // The window's requests as text, in the order made: "roster 60", "secondary 60 3", "chat 10".
    std::vector<std::string> heard;
    uint32_t rosterAgent = DBT_PLAYER;
};
DbtWorld s_dbt;
// Kept outside DbtWorld, so resetting the world does not clear it; SetUp does that separately, as
// it does for the two record vectors.
CBitArray s_dbtUnlocks;
std::vector<std::pair<uint32_t, uint32_t>> s_dbtDescribed; // {skill, agent}

// Packs a plain number into a message's pointer parameter; the receiver converts it back and must
// not dereference it.
void* DbtW(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Stands in for the hero roster control. A selection is stored and recorded but not reported back
// to the parent; tests send that notice themselves through Roster(). Both messages still go on to
// the base procedure, as the rest do.
int DbtRosterProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == POSSE_ROSTER_MSG_GET_AGENT && p1)
        *static_cast<uint32_t*>(p1) = s_dbt.rosterAgent;
    if (hdr->msgId == POSSE_ROSTER_MSG_SELECT) {
        s_dbt.rosterAgent = uint32_t(uintptr_t(p1));
        s_dbt.heard.push_back("roster " + std::to_string(s_dbt.rosterAgent));
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The lambdas capture nothing, because they must convert to plain function pointers; that is why
// their state lives at namespace scope. Designated initializers have to keep the order of the
// struct's fields.
const DeckBuilderProcs s_dbtProcs = {
    .roster = DbtRosterProc,
    .controlledAgent = [] { return DBT_PLAYER; },
    .heroIndex =
        [](uint32_t agent) {
            for (size_t i = 0; i < s_dbt.heroes.size(); ++i)
                if (s_dbt.heroes[i] == agent)
                    return int32_t(i);
            return -1;
        },
    .heroPoolWord = [](uint32_t) { return s_dbt.heroWord; },
    .primary = [](uint32_t agent) { return s_dbt.professions[agent].first; },
    .secondary = [](uint32_t agent) { return s_dbt.professions[agent].second; },
    .professionBits = [](uint32_t agent) { return s_dbt.bits[agent]; },
    .agentName = [](uint32_t agent) -> const char16_t* {
        // The first hero alone has a name, which the title test looks for; other agents take the
        // null path.
        return agent == DBT_HERO1 ? TextEncodeId(9060) : nullptr;
    },
    .setSecondary =
        [](uint32_t agent, uint32_t profession) {
            // Records the request and leaves the professions as they are. The test plays the
            // server: it changes the world and broadcasts the answer.
            s_dbt.heard.push_back("secondary " + std::to_string(agent) + " " +
                                  std::to_string(profession));
        },
    .map = [] { return s_dbt.map; },
    .missionKind5 = [] { return s_dbt.kind5; },
    .codexMap = [] { return s_dbt.codex; },
    .pvpRules = [] { return s_dbt.pvp; },
    .enumOwned =
        [](uint32_t* cursor, uint32_t* skill, uint32_t* copies) {
            // The end leaves all three outputs untouched; otherwise the cursor moves on by one
            // entry per call.
            if (*cursor >= s_dbt.owned.size())
                return false;
            *skill = s_dbt.owned[*cursor].first;
            *copies = s_dbt.owned[*cursor].second;
            ++*cursor;
            return true;
        },
    .unlocks = []() -> const CBitArray* { return &s_dbtUnlocks; },
    .barSlot = [](uint32_t,
                  uint32_t hotKey) { return s_dbt.bar.count(hotKey) ? s_dbt.bar[hotKey] : 0u; },
    .skill = ConstSkillGet,
    .sealedDeck =
        [](CArray<uint32_t>* out, uint32_t, uint32_t) {
            // Appends the prepared deck whatever the seed and count are, so the number of cards is
            // that of s_dbt.deck and not the 20 a query may ask for.
            for (uint32_t skill : s_dbt.deck)
                out->Add(skill);
        },
    .pointsAvail = [](uint32_t) { return 7u; },
    .pointsTotal = [](uint32_t) { return 30u; },
    .description =
        [](uint32_t skill, uint32_t agent) {
            // The returned text is the same for each skill; what was described shows in the
            // recorded pairs, and their order is the order of the calls.
            s_dbtDescribed.push_back({skill, agent});
            return TextEncodeId(4);
        },
    .displayCoded =
        [](uint32_t channel, const char16_t*) {
            s_dbt.heard.push_back("chat " + std::to_string(channel));
        },
};

// Keeps the skill bar inside the window quiet: its slots are empty and its requests do nothing.
// The map comes from the same world field as the window's, so both agree on whether this is a game
// map.
const GmSkillBarProcs s_dbtBarProcs = {
    .MapKind = [] { return s_dbt.map; },
    .ControlledAgent = [] { return DBT_PLAYER; },
    .IsHero = [](uint32_t) { return false; },
    .GetSlot = [](uint32_t, uint32_t, uint32_t* skill, uint32_t* copy) { *skill = *copy = 0; },
    .Adrenaline = [](uint32_t, uint32_t) { return 0u; },
    .UsePending = [](uint32_t, uint32_t) { return false; },
    .RechargeMs = [](uint32_t, uint32_t) { return 0u; },
    .HotKeyFlag = [](uint32_t, uint32_t) { return false; },
    .IsActive = [](uint32_t, uint32_t) { return false; },
    .SkillGet = [](uint32_t) -> const ConstSkillData* { return nullptr; },
    .SkillAvailable = [](uint32_t) { return true; },
    .TooltipsOff = [] { return false; },
    .SendSet = [](uint32_t, uint32_t, uint32_t, uint32_t) {},
    .SetHotKey = [](uint32_t, uint32_t, uint32_t) {},
    .SendHotKey = [](uint32_t, uint32_t) {},
    .Use = [](uint32_t, uint32_t) {},
    .UseOnTarget = [](uint32_t, uint32_t, uint32_t) {},
    .UseHotkey = [](uint32_t, uint32_t) { return false; },
    .Target = [] { return 0u; },
    .AnnounceKeyDown = [] { return false; },
    .SendAgentCall = [](uint32_t, uint32_t) {},
    .UnlockCount = [](uint32_t) { return 0u; },
    .DeckCopies = [](uint32_t) { return 0u; },
    .HeroUnlocked = [](uint32_t) { return false; },
    .BarConflicts = [](uint32_t, uint32_t, const uint32_t*) { return 0u; },
    .DisplayCoded = [](uint32_t, const char16_t*) {},
};

// Hears the window's broadcasts.
std::vector<uint32_t> s_dbtShown;
// Registers on creation, since a broadcast goes to the frames registered for it. It then notes
// each announced agent, including the 0 sent when the window closes.
int DbtListenerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, UI_MSG_DECK_BUILDER_AGENT);
    if (hdr->msgId == UI_MSG_DECK_BUILDER_AGENT)
        s_dbtShown.push_back(uint32_t(uintptr_t(p1)));
    return FrameCallBaseProc(hdr, p1, p2);
}

// Base for the tests that need frames. Each starts from a fresh world in which the character has
// professions 1 and 2, the first hero profession 2 and the second hero profession 1. The static
// helpers find children by their codes and talk to them by message, as the window's own parts
// would.
class DeckBuilderTest : public sklisttest::SkillControlTest {
  protected:
    // The world and both callback tables are in place before a test can create a frame, because a
    // window asks its questions while it opens. The context, where selections are remembered, is
    // created last and exists before the first window.
    void SetUp() override {
        s_dbt = DbtWorld{};
        s_dbtUnlocks.Clear();
        s_dbt.professions[DBT_PLAYER] = {1, 2};
        s_dbt.professions[DBT_HERO1] = {2, 0};
        s_dbt.professions[DBT_HERO2] = {1, 0};
        // Bits 2 and 4 allow professions 2 and 4, hence the choices {2, 4} in the tests that open
        // on the character.
        s_dbt.bits[DBT_PLAYER] = (1u << 2) | (1u << 4);
        s_dbtShown.clear();
        s_dbtDescribed.clear();
        DeckBuilderInstall(&s_dbtProcs);
        GmSkillBarInstall(&s_dbtBarProcs);
        SkillControlTest::SetUp();
        GmContextCreate();
    }
    // The order matters: the windows go while the context and the fake tables still exist, as
    // closing them still uses both. Passing null at the end puts the default callbacks back, so
    // later tests do not inherit the fakes.
    void TearDown() override {
        // The windows keep their selections in the context as they go.
        FrameDestroyChildren(m_parent);
        GmContextDestroy();
        SkillControlTest::TearDown();
        GmSkillBarInstall(nullptr);
        DeckBuilderInstall(nullptr);
    }
    static std::vector<uint32_t> Listed(uint32_t agent, uint32_t seed = 0, bool all = false) {
        // Starts with a junk entry, so an expected result is met only if the function replaces the
        // vector's contents; an empty list has to come out truly empty.
        std::vector<uint32_t> skills{0xDEAD};
        DeckBuilderListSkills(DeckBuilderListQuery{agent, seed, 20, all}, &skills);
        return skills;
    }
    // An agent of 0 passes a null parameter, and the window then picks its agent itself. The
    // listener is created first so that it hears the announcement made during opening. The layout
    // run gives the children their rectangles within the 500 by 560 window.
    uint32_t Open(uint32_t firstAgent = 0) {
        const uint32_t* param = firstAgent ? &firstAgent : nullptr;
        Ctl(DbtListenerProc, 0, 0, 0, 1, 1, nullptr, 9);
        const uint32_t w = Ctl(DeckBuilderProc, 0, 0, 0, 500, 560, param, 3);
        FrameLayoutRun();
        return w;
    }
    static uint32_t Skills(uint32_t w) {
        return FrameGetChild(w, DECK_CHILD_SKILLS);
    }
    static uint32_t List(uint32_t w) {
        return FrameGetChild(Skills(w), DECK_SKILLS_CHILD_LIST);
    }
    // The result starts at 0xDEAD, so a message nobody answers fails the test instead of passing
    // for 0 copies.
    static uint32_t Copies(uint32_t w, uint32_t skill) {
        uint32_t n = 0xDEAD;
        FrameSendMsg(List(w), SKILL_LIST_MSG_GET_COPIES, DbtW(skill), &n);
        return n;
    }
    // Plays the user's pick by sending the notice the roster would send. It leaves
    // s_dbt.rosterAgent alone, so the window must take the agent from the notice.
    static void Roster(uint32_t w, uint32_t agent) {
        const uint32_t roster = FrameGetChild(w, DECK_CHILD_ROSTER);
        FrameNotifyParent(roster, POSSE_ROSTER_NOTIFY_AGENT, DbtW(agent), nullptr);
    }
    // Reads the profession ids stored with the items, in menu order, so the tests do not depend on
    // the item texts.
    static std::vector<uint32_t> Choices(uint32_t w) {
        const uint32_t list = FrameGetChild(w, DECK_CHILD_SECONDARY);
        std::vector<uint32_t> data;
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            data.push_back(CtlDropListGetItemData(list, int32_t(i)));
        return data;
    }
    // Sends a drag-over for a skill of the character and returns the answer, which starts at 0, so
    // silence counts as a refusal. An index below CHAR_SKILL_HOTKEYS names the bar slot the skill
    // comes from; CHAR_SKILL_HOTKEYS itself marks a skill dragged from a list.
    static int DragAnswer(uint32_t w, uint32_t hotKeyIndex) {
        GmSkillDrag drag{1, DBT_PLAYER, hotKeyIndex};
        int answer = 0;
        FrameMsgDrag d{0, 0, GM_SKILL_BAR_DRAG_SKILL, &drag, 0, &answer, 0, 0};
        IFrameSend(IFrameFromId(w), FRAME_MSG_DRAG_OVER, &d, nullptr);
        return answer;
    }
};

} // namespace gmdeckbuildertest
} // namespace

using namespace gmdeckbuildertest;

// In the first case 0x7FF sets bits 0 to 10 and only the primary, 2, drops out. In the second, bit
// 1 is set but 1 is the primary, while 3 has no bit and stays because it is the current secondary.
// The last mask has bits 11 to 31 only, which leaves the current secondary 0.
TEST(DeckBuilderRules, SecondaryChoicesOfferTheCurrentAndTheAllowedOthers) {
    struct Case {
        const char* name;
        uint32_t primary, secondary, bits;
        std::vector<uint32_t> choices;
    } cases[] = {
        {"hero: every profession but its primary", 2, 0, 0x7FF, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"character: only the unlocked and the current", 1, 3, (1u << 2) | (1u << 1), {2, 3}},
        {"no secondary yet", 1, 0, 1u << 4, {0, 4}},
        {"bits past the professions are ignored", 1, 0, 0xFFFFF800u, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeckBuilderSecondaryChoices(c.primary, c.secondary, c.bits), c.choices)
            << c.name;
}

// Common skills and those of the primary are listed, elite or not; the secondary gives its
// non-elite ones. Choosing all professions lifts this for decks below DECK_SEALED_WHOLE_LIMIT, so
// the cases sit on both sides of it: 1000 shows a secondary elite, 1001 hides a foreign skill
// again.
TEST(DeckBuilderRules, SealedDeckKeepsTheCharactersProfessionsUnlessAllAreChosen) {
    // Fills the two fields the rule is tested on and leaves the rest zero; flag 0x4 marks an elite
    // skill.
    auto rec = [](uint32_t profession, uint32_t flags) {
        ConstSkillData s{};
        s.profession = uint8_t(profession);
        s.flags = flags;
        return s;
    };
    struct Case {
        const char* name;
        ConstSkillData skill;
        bool all;
        size_t size;
        bool shown;
    } cases[] = {
        {"common", rec(0, 0), false, 20, true},
        {"primary elite", rec(1, 0x4), false, 20, true},
        {"secondary", rec(2, 0), false, 20, true},
        {"secondary elite", rec(2, 0x4), false, 20, false},
        {"foreign", rec(5, 0), false, 20, false},
        {"foreign, all chosen", rec(5, 0), true, 20, true},
        {"secondary elite, all chosen", rec(2, 0x4), true, 1000, true},
        {"foreign, all chosen, huge deck", rec(5, 0), true, 1001, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeckBuilderSealedShows(c.skill, 1, 2, c.all, c.size), c.shown) << c.name;
}

// Hovering adds 1 and pressing adds 2, so the four states map to 0 to 3 without overlap.
TEST(DeckBuilderRules, ModeButtonImages) {
    EXPECT_EQ(DeckBuilderModeButtonImage(false, false), 0u);
    EXPECT_EQ(DeckBuilderModeButtonImage(true, false), 1u);
    EXPECT_EQ(DeckBuilderModeButtonImage(false, true), 2u);
    EXPECT_EQ(DeckBuilderModeButtonImage(true, true), 3u);
}

TEST_F(DeckBuilderTest, ListsOwnedCopiesDecksAndHeroUnlocks) {
    // Sample skills: 1 of profession 1 (its PvP variant 9), 2 common, 3 elite of 2, 4 elite of
    // 1, 5 not for heroes, 7 of a title.
    s_dbt.owned = {{1, 3}, {2, 1}, {DBT_BAD_SKILL, 2}, {4, 0}};
    // Skill 1 appears once per copy. The unknown skill is dropped despite its two copies, and
    // skill 4 with 0 copies adds no entry.
    EXPECT_EQ(Listed(DBT_PLAYER), (std::vector<uint32_t>{1, 1, 1, 2}));
    s_dbt.pvp = true;
    // Each copy of skill 1 turns into its variant 9; skill 2 has no variant and stays itself.
    EXPECT_EQ(Listed(DBT_PLAYER), (std::vector<uint32_t>{9, 9, 9, 2}));
    s_dbt.pvp = false;
    // A copy count comes from a service, so it is capped: 100000 copies give 64 entries and not a
    // huge list.
    s_dbt.owned = {{2, 100000}};
    EXPECT_EQ(Listed(DBT_PLAYER).size(), 64u);

    // The sealed deck of a character of professions 1 and 2; skill 0 of the deck is no skill.
    s_dbt.deck = {0, 2, 1, 3, 4};
    // With primary 1 and secondary 2, skill 3 drops out as an elite of the secondary, while 4
    // stays as an elite of the primary. The deck's order is kept.
    EXPECT_EQ(Listed(DBT_PLAYER, 77), (std::vector<uint32_t>{2, 1, 4}));
    s_dbt.professions[DBT_PLAYER] = {2, 0};
    // With primary 2 and no secondary, 1 and 4 are foreign and 3 is now an elite of the primary.
    // Choosing all professions brings them back, leaving out only the 0.
    EXPECT_EQ(Listed(DBT_PLAYER, 77), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(Listed(DBT_PLAYER, 77, true), (std::vector<uint32_t>{2, 1, 3, 4}));

    // A hero of profession 1: its own and common skills, none of a title or barred from heroes.
    for (uint32_t skill : {1u, 2u, 3u, 5u, 7u, 3432u})
        s_dbtUnlocks.SetBit(skill);
    // Of the unlocked skills, 3 belongs to profession 2, 5 is barred from heroes and 7 belongs to
    // a title.
    EXPECT_EQ(Listed(DBT_HERO2), (std::vector<uint32_t>{1, 2}));
    // An agent that is neither the character nor a hero gets an empty list, and so does agent 0.
    EXPECT_EQ(Listed(DBT_STRANGER), std::vector<uint32_t>{});
    EXPECT_EQ(Listed(0), std::vector<uint32_t>{});

    // In missions of kind 5: the agent's bar, slot 7 first, unknown skills skipped.
    s_dbt.kind5 = true;
    s_dbt.bar = {{0, 1}, {3, 2}, {5, DBT_BAD_SKILL}, {7, 4}};
    // Slots 7, 3 and 0 give 4, 2 and 1, with the unknown skill in slot 5 skipped. Skill 4 is not
    // among the unlocks set above, so the bar is the source here and not the hero's unlocks.
    EXPECT_EQ(Listed(DBT_HERO2), (std::vector<uint32_t>{4, 2, 1}));
}

TEST_F(DeckBuilderTest, OpeningOnAHeroAsksTheRosterAndAnnouncesTheAgent) {
    const uint32_t w = Open(DBT_HERO1);
    // One selection request and one announcement: opening must not pass through the controlled
    // character first.
    EXPECT_EQ(s_dbt.heard, (std::vector<std::string>{"roster 60"}));
    EXPECT_EQ(s_dbtShown, (std::vector<uint32_t>{DBT_HERO1}));
    UiMsgDeckBuilderAgent asked = {.agent = 0};
    FrameBroadcastMsg(UI_MSG_DECK_BUILDER_QUERY, nullptr, &asked);
    EXPECT_EQ(asked.agent, DBT_HERO1);
    // The title names the hero.
    ASSERT_NE(FrameGetTitle(w), nullptr);
    EXPECT_EQ(std::u16string(FrameGetTitle(w)),
              std::u16string(TextEncode(51772, TEXT_PARAM_CODED1, TextEncodeId(35886),
                                        TEXT_PARAM_CODED1 + 1, TextEncodeId(9060), 0)));
    // A hero of profession 2 may take any other profession.
    EXPECT_EQ(Choices(w), (std::vector<uint32_t>{0, 1, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(w, DECK_CHILD_SECONDARY)));
    // Choosing asks the server; the list follows its answer.
    const uint32_t drop = FrameGetChild(w, DECK_CHILD_SECONDARY);
    s_dbt.heard.clear();
    // The choices are 0, 1, 3 and so on, so index 2 is profession 3. The test sends the selection
    // notice itself after setting the selection.
    CtlDropListSetSelection(drop, 2);
    FrameNotifyParent(drop, CTL_DROPLIST_NOTIFY_SELECTION, nullptr, nullptr);
    EXPECT_EQ(s_dbt.heard, (std::vector<std::string>{"secondary 60 3"}));
    // The fake did not change the professions when asked, so the test does it before broadcasting
    // the server's answer; the window may read either the message or the service.
    s_dbt.professions[DBT_HERO1] = {2, 3};
    UiMsgProfessionsSet set = {DBT_HERO1, 2, 3};
    FrameBroadcastMsg(UI_MSG_CHAR_PROFESSIONS, &set, nullptr);
    const int32_t selected = CtlDropListGetSelection(drop);
    ASSERT_GE(selected, 0);
    EXPECT_EQ(CtlDropListGetItemData(drop, selected), 3u);

    // The controlled character is offered its unlocked professions and its current one.
    Roster(w, DBT_PLAYER);
    EXPECT_EQ(Choices(w), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(s_dbtShown.back(), DBT_PLAYER);
    FrameDestroy(w);
    EXPECT_EQ(s_dbtShown.back(), 0u);
}

// Runs the same checks in an outpost (map 0) and in a game map (7). The answers start at 0, so in
// the outpost a permission must really be given.
TEST_F(DeckBuilderTest, InAGameMapNothingMayBeChangedOrDragged) {
    for (uint32_t map : {0u, 7u}) {
        s_dbt.map = map;
        const uint32_t w = Open();
        const bool outpost = map == 0;
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(w, DECK_CHILD_SECONDARY)), outpost) << map;
        // A skill taken off a bar slot may be dropped on the window; one from a list may not.
        EXPECT_EQ(DragAnswer(w, 3), outpost ? GM_SKILL_BAR_DRAG_TAKE : 0) << map;
        EXPECT_EQ(DragAnswer(w, CHAR_SKILL_HOTKEYS), 0) << map;
        uint32_t permitted = 0;
        FrameNotifyParent(List(w), SKILL_LIST_NOTIFY_DRAG_PERMIT, nullptr, &permitted);
        EXPECT_EQ(permitted, outpost ? 1u : 0u) << map;
        EXPECT_EQ(FrameGetChild(Skills(w), DECK_SKILLS_CHILD_OUTPOST) != 0, !outpost) << map;
        FrameDestroy(w);
    }
}

TEST_F(DeckBuilderTest, OwnedSkillsFollowTheServiceAndTheEmptyNoticeFollowsTheList) {
    PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, 1);
    s_dbt.owned = {{1, 3}};
    const uint32_t w = Open();
    EXPECT_EQ(Copies(w, 1), 3u);
    EXPECT_EQ(FrameGetChild(Skills(w), DECK_SKILLS_CHILD_EMPTY), 0u);
    UiMsgSkillCopyRemoved lost = {.skill = 1, .copy = 0};
    // Each notice takes one copy away: 3, 2, 1, 0. The service still reports three copies, so the
    // list must count by the notices and not enumerate again.
    for (int i = 0; i < 3; ++i)
        FrameBroadcastMsg(UI_MSG_CHAR_SKILL_COPY_REMOVED, &lost, nullptr);
    EXPECT_EQ(Copies(w, 1), 0u);
    // The notice is a child created when the list runs empty and destroyed when a skill arrives,
    // which is why the checks compare its frame id with 0.
    const uint32_t notice = FrameGetChild(Skills(w), DECK_SKILLS_CHILD_EMPTY);
    ASSERT_NE(notice, 0u);
    EXPECT_TRUE(FrameIsShown(notice));
    EXPECT_FALSE(FrameIsShown(List(w)));
    UiMsgSkillCopyAdded gained = {.skill = 2, .copy = 0, .slot = 8};
    FrameBroadcastMsg(UI_MSG_CHAR_SKILL_COPY_ADDED, &gained, nullptr);
    EXPECT_EQ(Copies(w, 2), 1u);
    EXPECT_EQ(FrameGetChild(Skills(w), DECK_SKILLS_CHILD_EMPTY), 0u);
    EXPECT_TRUE(FrameIsShown(List(w)));
    // Description mode hides the list and the bar behind the descriptions.
    PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, 0);
    EXPECT_FALSE(FrameIsShown(List(w)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Skills(w), DECK_SKILLS_CHILD_VIEW)));
}

// The held skills may arrive after the window opened: the whole set then refills the list.
TEST_F(DeckBuilderTest, HeldSkillsArrivingLaterRefillTheList) {
    PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, 1);
    const uint32_t w = Open();
    ASSERT_NE(FrameGetChild(Skills(w), DECK_SKILLS_CHILD_EMPTY), 0u);
    s_dbt.owned = {{1, 1}, {2, 2}};
    // The message has no payload, so the new skills can only come from enumerating the service
    // again.
    FrameBroadcastMsg(UI_MSG_CHAR_SKILL_INVENTORY, nullptr, nullptr);
    EXPECT_EQ(Copies(w, 1), 1u);
    EXPECT_EQ(Copies(w, 2), 2u);
    EXPECT_EQ(FrameGetChild(Skills(w), DECK_SKILLS_CHILD_EMPTY), 0u);
    EXPECT_TRUE(FrameIsShown(List(w)));
}

// The unlocks of the fake account stay empty throughout, so the one copy of skill 1 must come from
// the broadcast itself. The hero's rules have to be applied to that single skill just as they are
// when the whole list is filled.
TEST_F(DeckBuilderTest, AnAccountUnlockJoinsAHerosListOnlyWhenTheHeroMayTakeIt) {
    PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, 1);
    const uint32_t w = Open(DBT_HERO2); // of profession 1
    // Elite of profession 2, barred from heroes, of a title, then one of its own.
    for (uint32_t skill : {3u, 5u, 7u, 1u}) {
        UiMsgAcctSkillUnlocked unlocked = {.skill = skill, .zero = 0};
        FrameBroadcastMsg(UI_MSG_ACCOUNT_SKILL_UNLOCKED, &unlocked, nullptr);
    }
    EXPECT_EQ(Copies(w, 1), 1u);
    for (uint32_t skill : {3u, 5u, 7u})
        EXPECT_EQ(Copies(w, skill), 0u) << skill;
}

TEST_F(DeckBuilderTest, EachAgentGetsItsSelectedSkillBack) {
    PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, 1);
    s_dbt.owned = {{1, 1}, {2, 1}};
    s_dbt.professions[DBT_HERO2] = {1, 0};
    for (uint32_t skill : {1u, 2u, 4u})
        s_dbtUnlocks.SetBit(skill);
    const uint32_t w = Open();
    // The skill id starts at 0xDEAD, so an unanswered message cannot pass for a selection.
    auto selected = [&] {
        SkillListEntry e{0xDEAD, 0};
        FrameSendMsg(List(w), SKILL_LIST_MSG_GET_SELECTED, nullptr, &e);
        return e.skillId;
    };
    // Checks at once that the list took the selection; a skill it does not hold would make the
    // later checks meaningless. A failed ASSERT in a lambda leaves the lambda only, and the test
    // runs on.
    auto select = [&](uint32_t skill) {
        FrameSendMsg(List(w), SKILL_LIST_MSG_SELECT_SKILL, DbtW(skill), nullptr);
        ASSERT_EQ(selected(), skill);
    };
    select(2);
    Roster(w, DBT_HERO2);
    select(4);
    Roster(w, DBT_PLAYER);
    EXPECT_EQ(selected(), 2u);
    Roster(w, DBT_HERO2);
    EXPECT_EQ(selected(), 4u);
    // An agent that is neither the character nor one of the first seven heroes keeps nothing.
    Roster(w, DBT_STRANGER);
    EXPECT_EQ(DeckBuilderSelectionSlot(DBT_STRANGER), DECK_NO_SLOT);
    // The second hero has index 1, so its selection sits in heroDeckValues[1]; the character's is
    // kept in its own field. Switching to the stranger overwrote neither.
    EXPECT_EQ(GmContextGet()->heroDeckValues[1], 4);
    EXPECT_EQ(GmContextGet()->playerDeckValue, 2);
}

TEST_F(DeckBuilderTest, CodexMapsListTheDealtDeck) {
    PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, 1);
    s_dbt.codex = true;
    s_dbt.owned = {{2, 1}};
    s_dbt.deck = {1, 3, 4};
    s_dbt.professions[DBT_PLAYER] = {2, 0};
    // Must be set before opening: the window reads the seed as it fills the list, and a seed of 0
    // would list the owned skills.
    PrefSetValue(SKILL_LIST_PREF_VALUE_SEALED_SEED, 99);
    const uint32_t w = Open();
    EXPECT_EQ(s_dbt.heard, (std::vector<std::string>{"chat 10"}));
    // The character has profession 2 and no secondary, so of the deck {1, 3, 4} only 3, the elite
    // of 2, is listed.
    EXPECT_EQ(Copies(w, 3), 1u); // of its profession
    EXPECT_EQ(Copies(w, 1), 0u); // foreign
    EXPECT_EQ(Copies(w, 2), 0u); // owned, but not in the deck
    // The codex choice of every profession shows the whole deck.
    SkillListCodexChoice all{99, 20, {1, 1, 1, 1, 1}, 1};
    FrameBroadcastMsg(UI_MSG_SKILL_LIST_CODEX_CHOICE, &all, nullptr);
    EXPECT_EQ(Copies(w, 1), 1u);
    // Without a seed the character's own skills come back.
    all.seed = 0;
    FrameBroadcastMsg(UI_MSG_SKILL_LIST_CODEX_CHOICE, &all, nullptr);
    EXPECT_EQ(Copies(w, 2), 1u);
    EXPECT_EQ(Copies(w, 1), 0u);
}

// The character owns nothing in this world, so the copy of skill 4 can only come from slot 2 of
// the bar. The controls for editing the build are hidden while the skill panel stays, and the
// title is a plain text without an agent's name.
TEST_F(DeckBuilderTest, MissionsOfKind5HideTheBuildAndListTheBar) {
    s_dbt.kind5 = true;
    s_dbt.bar = {{2, 4}};
    const uint32_t w = Open();
    for (uint32_t code : {DECK_CHILD_ATTRIBS, DECK_CHILD_SECONDARY, DECK_CHILD_SEPARATOR,
                          DECK_CHILD_CAPTION, DECK_CHILD_ROSTER, DECK_CHILD_TEMPLATES})
        EXPECT_FALSE(FrameIsShown(FrameGetChild(w, code))) << code;
    EXPECT_TRUE(FrameIsShown(Skills(w)));
    EXPECT_EQ(Copies(w, 4), 1u);
    EXPECT_EQ(std::u16string(FrameGetTitle(w)), std::u16string(TextEncodeId(78942)));
}

TEST_F(DeckBuilderTest, AttributeHeaderOpensTheListThroughThePreference) {
    PrefSetFlag(DECK_PREF_FLAG_ATTRIBS_OPEN, 0);
    // Set beforehand so that the check after opening can see the window clear it.
    PrefSetFlag(DECK_PREF_FLAG_ATTRIB_HINT, 1);
    const uint32_t w = Open();
    EXPECT_EQ(PrefGetFlag(DECK_PREF_FLAG_ATTRIB_HINT), 0u);
    const uint32_t panel = FrameGetChild(w, DECK_CHILD_ATTRIBS);
    const uint32_t list = FrameGetChild(panel, DECK_ATTRIB_CHILD_LIST);
    const uint32_t header = FrameGetChild(panel, DECK_ATTRIB_CHILD_HEADER);
    EXPECT_FALSE(FrameIsShown(list));
    // The header's notice carries the new state, 1 for open. The window stores it in the
    // preference, and the list is shown or hidden to match.
    FrameNotifyParent(header, UI_GROUP_HEADER_NOTIFY_OPEN, DbtW(1), nullptr);
    EXPECT_EQ(PrefGetFlag(DECK_PREF_FLAG_ATTRIBS_OPEN), 1u);
    EXPECT_TRUE(FrameIsShown(list));
    FrameNotifyParent(header, UI_GROUP_HEADER_NOTIFY_OPEN, DbtW(0), nullptr);
    EXPECT_FALSE(FrameIsShown(list));
}

TEST_F(DeckBuilderTest, ModeButtonAndDescriptionLinksSwitchTheSkillPanel) {
    PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, 0);
    s_dbt.bar = {{0, 1}};
    const uint32_t w = Open();
    const uint32_t mode = FrameGetChild(Skills(w), DECK_SKILLS_CHILD_MODE);
    const uint32_t view = FrameGetChild(Skills(w), DECK_SKILLS_CHILD_VIEW);
    ASSERT_NE(mode, 0u);
    // The button is pressed in description mode, that is while DECK_PREF_FLAG_LIST_MODE is clear,
    // so its state is the opposite of the flag.
    auto pressed = [&] {
        uint32_t checked = 0xDEAD;
        FrameSendMsg(mode, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked != 0;
    };
    EXPECT_TRUE(pressed());
    EXPECT_TRUE(FrameIsShown(view));
    FrameNotifyParent(mode, CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(PrefGetFlag(DECK_PREF_FLAG_LIST_MODE), 1u);
    EXPECT_FALSE(pressed());
    EXPECT_FALSE(FrameIsShown(view));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Skills(w), DECK_SKILLS_CHILD_BAR)));
    FrameNotifyParent(mode, CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(view));
    // A link in a slot's description switches to the list; other notices of the text do not.
    const uint32_t text = FrameGetChild(CtlViewGetPage(view), DECK_BAR_TEXT_FIRST);
    ASSERT_NE(text, 0u);
    // A notice with 0 in its first parameter must leave the mode alone; the one with 1 sets the
    // flag.
    FrameNotifyParent(text, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, DbtW(0), nullptr);
    EXPECT_EQ(PrefGetFlag(DECK_PREF_FLAG_LIST_MODE), 0u);
    FrameNotifyParent(text, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, DbtW(1), nullptr);
    EXPECT_EQ(PrefGetFlag(DECK_PREF_FLAG_LIST_MODE), 1u);
}

// The remembered skill lives in the context, which outlasts the window. The second window finds it
// there, and skill 2 must still be owned for the list to select it.
TEST_F(DeckBuilderTest, TheSelectionOutlivesTheWindow) {
    PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, 1);
    s_dbt.owned = {{1, 1}, {2, 1}};
    uint32_t w = Open();
    FrameSendMsg(List(w), SKILL_LIST_MSG_SELECT_SKILL, DbtW(2), nullptr);
    FrameDestroy(w);
    EXPECT_EQ(GmContextGet()->playerDeckValue, 2);
    w = Open();
    SkillListEntry e{0xDEAD, 0};
    FrameSendMsg(List(w), SKILL_LIST_MSG_GET_SELECTED, nullptr, &e);
    EXPECT_EQ(e.skillId, 2u);
}

TEST_F(DeckBuilderTest, SecondaryBitsFromTheServerRefillTheChoices) {
    const uint32_t w = Open();
    EXPECT_EQ(Choices(w), (std::vector<uint32_t>{2, 4}));
    // The server's notice of the agent's new bits, by its code.
    constexpr uint32_t secondaryBitsChanged = 0x1000004D;
    s_dbt.bits[DBT_PLAYER] = (1u << 2) | (1u << 6) | (1u << 9);
    // The payload is the agent followed by its bits. The world already holds the new bits at this
    // point, so a refill caused by the other agent's notice would show as {2, 6, 9}.
    const uintptr_t other[] = {DBT_HERO1, 0x7FF};
    FrameBroadcastMsg(secondaryBitsChanged, const_cast<uintptr_t*>(other), nullptr);
    EXPECT_EQ(Choices(w), (std::vector<uint32_t>{2, 4}));
    const uintptr_t own[] = {DBT_PLAYER, s_dbt.bits[DBT_PLAYER]};
    FrameBroadcastMsg(secondaryBitsChanged, const_cast<uintptr_t*>(own), nullptr);
    EXPECT_EQ(Choices(w), (std::vector<uint32_t>{2, 6, 9}));
}

TEST_F(DeckBuilderTest, ASealedDeckFollowsTheCharactersNewProfessions) {
    PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, 1);
    s_dbt.codex = true;
    s_dbt.deck = {1, 3, 4}; // of profession 1, elite of 2, elite of 1
    s_dbt.professions[DBT_PLAYER] = {1, 0};
    PrefSetValue(SKILL_LIST_PREF_VALUE_SEALED_SEED, 99);
    const uint32_t w = Open();
    // With primary 1 and no secondary, 1 and 4 are its own skills and the elite of 2 is foreign.
    EXPECT_EQ(Copies(w, 1), 1u);
    EXPECT_EQ(Copies(w, 3), 0u);
    EXPECT_EQ(Copies(w, 4), 1u);
    // The professions swap: the elite skills of the new primary come in, those of the new
    // secondary go.
    s_dbt.professions[DBT_PLAYER] = {2, 1};
    UiMsgProfessionsSet set = {DBT_PLAYER, 2, 1};
    FrameBroadcastMsg(UI_MSG_CHAR_PROFESSIONS, &set, nullptr);
    // Skill 1 now belongs to the secondary and stays because it is not elite. Skill 3 enters as an
    // elite of the new primary, and 4 leaves as an elite of the secondary.
    EXPECT_EQ(Copies(w, 1), 1u);
    EXPECT_EQ(Copies(w, 3), 1u);
    EXPECT_EQ(Copies(w, 4), 0u);
}

TEST_F(DeckBuilderTest, SlotDescriptionsFollowTheShownAgentsBar) {
    PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, 0);
    s_dbt.bar = {{0, 1}, {6, 2}};
    const uint32_t w = Open();
    using Described = std::vector<std::pair<uint32_t, uint32_t>>;
    // Slot 7 first; each skill at the shown agent's level.
    EXPECT_EQ(s_dbtDescribed, (Described{{2, DBT_PLAYER}, {1, DBT_PLAYER}}));
    // Changed without telling the window, so a case that redraws shows skill 4 and one that does
    // not leaves the record empty.
    s_dbt.bar = {{3, 4}};
    // The first word of these payloads is the agent the notice is about; the window compares it
    // with the agent it shows.
    const uintptr_t player[] = {DBT_PLAYER, 0};
    const uintptr_t hero[] = {DBT_HERO1, 0};
    PrefChangeMsg concise{GM_PREF_FLAG_SKILL_CONCISE_TEXT, 1};
    PrefChangeMsg attribs{DECK_PREF_FLAG_ATTRIBS_OPEN, 1};
    // Messages that name an agent redraw the texts for the shown agent alone, and of the two
    // preferences tried only the concise text flag does. The title track notice has no payload and
    // redraws regardless of agent.
    struct Case {
        const char* name;
        uint32_t msg;
        const void* payload;
        bool redrawn;
    } cases[] = {
        {"another agent's bar", UI_MSG_CHAR_SKILLBAR_RESET, hero, false},
        {"another agent's attribute", UI_MSG_CHAR_ATTRIB_ENTRY, hero, false},
        {"another preference", UI_MSG_PREF_FLAG_CHANGED, &attribs, false},
        {"the agent's bar", UI_MSG_CHAR_SKILLBAR_RESET, player, true},
        {"the agent's attribute", UI_MSG_CHAR_ATTRIB_ENTRY, player, true},
        {"a title track", UI_MSG_CHAR_TITLE_PROGRESS, nullptr, true},
        {"concise descriptions", UI_MSG_PREF_FLAG_CHANGED, &concise, true},
    };
    for (const Case& c : cases) {
        s_dbtDescribed.clear();
        FrameBroadcastMsg(c.msg, const_cast<void*>(c.payload), nullptr);
        EXPECT_EQ(s_dbtDescribed, c.redrawn ? (Described{{4, DBT_PLAYER}}) : Described{}) << c.name;
    }
    s_dbtDescribed.clear();
    Roster(w, DBT_HERO1);
    // The bar is shared in this world, so only the agent id differs: the same skill is described
    // again at the hero's level.
    EXPECT_EQ(s_dbtDescribed, (Described{{4, DBT_HERO1}}));
}

TEST_F(DeckBuilderTest, LayoutStacksTheRowsFromTheTop) {
    PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, 1);
    const uint32_t w = Open();
    struct Box {
        float x0, y0, x1, y1; // y grows upwards
    };
    // Turns position and size into edges. As y grows upwards, y1 is the top edge and y0 the bottom
    // one.
    auto box = [](uint32_t frame) {
        Coord2f pos{}, size{}, parent{};
        FrameGetRect(frame, &pos, &size, &parent, nullptr);
        return Box{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    };
    const Box roster = box(FrameGetChild(w, DECK_CHILD_ROSTER));
    const Box separator = box(FrameGetChild(w, DECK_CHILD_SEPARATOR));
    const Box menu = box(FrameGetChild(w, DECK_CHILD_TEMPLATES));
    const Box caption = box(FrameGetChild(w, DECK_CHILD_CAPTION));
    const Box drop = box(FrameGetChild(w, DECK_CHILD_SECONDARY));
    const Box attribs = box(FrameGetChild(w, DECK_CHILD_ATTRIBS));
    const Box skills = box(Skills(w));
    EXPECT_FLOAT_EQ(roster.y1, 560);
    EXPECT_FLOAT_EQ(separator.y1, roster.y0 - 3);
    EXPECT_FLOAT_EQ(separator.x1 - separator.x0, 500);
    // One row: the menu 1 in, the caption 10 after it, the drop list 5 after that to the edge,
    // all centred on the row under the separator.
    EXPECT_FLOAT_EQ(menu.x0, 1);
    EXPECT_FLOAT_EQ(caption.x0, menu.x1 + 10);
    EXPECT_FLOAT_EQ(drop.x0, caption.x1 + 5);
    EXPECT_FLOAT_EQ(drop.x1, 500);
    const float rowTop = separator.y0;
    // The three controls share one centre line, so the tallest reaches lowest and sets the bottom
    // of the row. The attribute panel begins exactly there, whichever control that is.
    const float rowBottom = std::min({menu.y0, caption.y0, drop.y0});
    for (const Box& b : {menu, caption, drop})
        EXPECT_FLOAT_EQ((b.y0 + b.y1) * 0.5f, (rowTop + rowBottom) * 0.5f);
    EXPECT_FLOAT_EQ(attribs.y1, rowBottom);
    EXPECT_FLOAT_EQ(skills.y1, attribs.y0 - 6);
    EXPECT_FLOAT_EQ(skills.y0, 0);

    // In list mode: the bar at the bottom, centred, at most half the panel; the mode button on
    // it; the list above after 2 units, up to the top.
    const float height = skills.y1 - skills.y0;
    const Box bar = box(FrameGetChild(Skills(w), DECK_SKILLS_CHILD_BAR));
    const Box mode = box(FrameGetChild(Skills(w), DECK_SKILLS_CHILD_MODE));
    const Box list = box(List(w));
    EXPECT_FLOAT_EQ(bar.y0, 0);
    EXPECT_LE(bar.y1, height * 0.5f);
    // Equal margins left and right: in a panel 500 wide, x0 has to equal 500 - x1.
    EXPECT_FLOAT_EQ(bar.x0, 500 - bar.x1);
    EXPECT_FLOAT_EQ(mode.y0, bar.y1);
    EXPECT_FLOAT_EQ(mode.x0, 500 - mode.x1);
    EXPECT_FLOAT_EQ(list.y0, mode.y1 + 2);
    EXPECT_FLOAT_EQ(list.y1, height);

    // In description mode: the mode button 2 above the top, the view 4 below it.
    PrefSetFlag(DECK_PREF_FLAG_LIST_MODE, 0);
    // The preference changes which children are shown; their rectangles are up to date only after
    // another layout run.
    FrameLayoutRun();
    const Box top = box(FrameGetChild(Skills(w), DECK_SKILLS_CHILD_MODE));
    const Box view = box(FrameGetChild(Skills(w), DECK_SKILLS_CHILD_VIEW));
    EXPECT_FLOAT_EQ(top.y1, height + 2);
    EXPECT_FLOAT_EQ(view.y1, top.y0 - 4);
    EXPECT_FLOAT_EQ(view.y0, 0);
}
