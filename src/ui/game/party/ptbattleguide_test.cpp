/*
 * Tests the battle guide window, its entries and the two rule functions behind them against a fake
 * battle service. A fixture test fills s_battles, and s_tournaments where needed, opens the
 * window, drives it through list selections, child notifications and broadcasts, and then checks
 * the frames or the service calls logged in s_calls. The three containers are file-wide, so SetUp
 * empties them before each fixture test. After changing the battles under an open window, the
 * tests broadcast UI_MSG_TOURN_CHANGED to have the list refilled.
 */
#include "ui/game/party/ptbattleguide.h"

#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlview.h"
#include "text/coded.h"
#include "event/frame/frameapi.h"
#include "ui/game/screen/gmcontext.h"
#include "ui/game/party/pt_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {
namespace ptbattleguidetest {

using pttest::s_party;

// The fake enumeration hands out pointers into this vector, so assigning to it or growing it can
// invalidate a listing fetched earlier.
std::vector<PartyListing> s_battles;
std::map<uint32_t, PtBattleTournament> s_tournaments;
std::vector<std::string> s_calls;

// Fields not passed in stay zero, so the name is empty and the number a is 0 until a test sets
// them.
PartyListing Battle(uint32_t id, uint32_t type, uint32_t tournament = 0) {
    PartyListing b = {};
    b.index = id;
    b.kind = type;
    b.tournament = tournament;
    return b;
}

const PtBattleSvcProcs s_fakeBattles = {
    .enumBattles = [](uint32_t* cursor) -> const PartyListing* {
        // The cursor is a plain index: with two battles, cursors 0 and 1 return an entry and move
        // on by one, while cursor 2 returns null and stays where it is.
        return *cursor < s_battles.size() ? &s_battles[(*cursor)++] : nullptr;
    },
    .tournament =
        [](uint32_t key, PtBattleTournament* out) {
            const auto it = s_tournaments.find(key);
            if (it == s_tournaments.end())
                return false;
            *out = it->second;
            return true;
        },
    .ticketName = [](uint32_t ticket) { return 4500 + ticket; },
    .enter =
        [](uint32_t battle, const char16_t* name) {
            // Logs the id and the name, narrowed unit by unit, which is enough for the ASCII names
            // used here. The name must be non-null and terminated, since its length is measured;
            // an empty one leaves a trailing space, as in "enter 2 ".
            s_calls.push_back("enter " + std::to_string(battle) + " " +
                              std::string(name, name + std::char_traits<char16_t>::length(name)));
        },
    .stopCountdown = [] { s_calls.push_back("stop"); },
};

class PtBattleGuideTest : public pttest::PartyTest {
  protected:
    // The fakes go in last, once the party state and the game context exist, and TearDown undoes
    // the steps in reverse order.
    void SetUp() override {
        PartyTest::SetUp();
        s_battles.clear();
        s_tournaments.clear();
        s_calls.clear();
        s_party.mapKind = PT_MAP_OUTPOST;
        s_party.missionType = 4;
        GmContextCreate();
        PtBattleSvcInstall(&s_fakeBattles);
    }
    void TearDown() override {
        PtBattleSvcInstall(nullptr);
        GmContextDestroy();
        PartyTest::TearDown();
    }
    uint32_t Window() { return Ctl(PtBattleGuideProc, 0, 0, 0, 400, 400); }
    // The list child is a scrolling view and the frame list is its page, so item and selection
    // calls must go to the page.
    static uint32_t List(uint32_t w) {
        return CtlViewGetPage(FrameGetChild(w, BATTLE_CHILD_LIST));
    }
    // Reads the battle ids in displayed order. Code 0 ends the walk, and next is reset before each
    // query so that a query that writes nothing stops the loop instead of repeating the last code.
    static std::vector<uint32_t> Order(uint32_t w) {
        std::vector<uint32_t> out;
        uint32_t code = 0, next = 0;
        CtlFrameListGetRelatedItem(List(w), CTL_FRAMELIST_REL_FIRST, 0, nullptr, &code);
        while (code) {
            out.push_back(code);
            next = 0;
            CtlFrameListGetRelatedItem(List(w), CTL_FRAMELIST_REL_NEXT, code, nullptr, &next);
            code = next;
        }
        return out;
    }
    // Raises the click notification itself, without mouse input, so a test can also send one from
    // a disabled button.
    static void Click(uint32_t w, uint32_t code) {
        FrameNotifyParent(FrameGetChild(w, code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    }
};

TEST(PtBattleRules, SortCodesAndMainButtonByBattleType) {
    // Indexed by type: type 6 has code 0 and is listed first, type 4 has code 7 and is listed
    // last.
    const uint32_t codes[] = {2, 3, 5, 4, 7, 6, 0, 1};
    for (uint32_t type = 0; type < 8; ++type)
        EXPECT_EQ(PtBattleSortCode(type), codes[type]) << type;
    EXPECT_EQ(PtBattleSortCode(10), 0u); // logged, not fatal
    EXPECT_EQ(PtBattleSortCode(0xFFFFFFFF), 0u);

    s_tournaments = {{30, {700, 1, 2, 0}}, {31, {701, 1, 2, 1}}};
    // This test runs without the fixture, so it installs the fakes itself and must put the
    // defaults back at its end.
    PtBattleSvcInstall(&s_fakeBattles);
    struct Case {
        uint32_t type, tournament;
        bool named;
        uint32_t caption;
        bool enabled;
    };
    // Type 3 is enabled only once a name is typed. Type 7 depends on its tournament: 30 has ticket
    // 0 and is enabled, 31 has ticket 1 and 99 is unknown, so both are disabled. Type 10 shares
    // caption 59783 with type 6 but stays disabled.
    const Case cases[] = {
        {0, 0, false, 59871, true},  {4, 0, false, 59871, true},  {3, 0, false, 63140, false},
        {3, 0, true, 63140, true},   {5, 0, false, 63140, true},  {6, 0, false, 59783, true},
        {7, 30, false, 59784, true}, {7, 31, false, 59784, false}, {7, 99, false, 59784, false},
        {10, 0, false, 59783, false},
    };
    for (const Case& c : cases) {
        const PartyListing b = Battle(1, c.type, c.tournament);
        const PtBattleAction a = PtBattleMainAction(&b, c.named);
        EXPECT_EQ(a.caption, c.caption) << c.type;
        EXPECT_EQ(a.enabled, c.enabled) << c.type << " tournament " << c.tournament;
    }
    EXPECT_FALSE(PtBattleMainAction(nullptr, true).enabled);
    EXPECT_EQ(PtBattleMainAction(nullptr, true).caption, 59780u);
    PtBattleSvcInstall(nullptr);
}

TEST_F(PtBattleGuideTest, ListsOfferedBattlesInSortOrder) {
    s_tournaments = {{30, {700, 1, 2, 0}}};
    // Battles 3 and 5, of types 8 and 9, and the battle with id 0 must not appear. The others sort
    // by code: type 6 gives 0, type 7 gives 1 and type 0 gives 2, hence 4, 2, 1.
    s_battles = {Battle(1, 0), Battle(2, 7, 30), Battle(3, 8), Battle(4, 6, 30), Battle(5, 9),
                 Battle(0, 0)};
    const uint32_t w = Window();
    EXPECT_EQ(Order(w), (std::vector<uint32_t>{4, 2, 1}));
    // Nothing selected: the main button is disabled, the details and the name row hidden.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(w, BATTLE_CHILD_MAIN)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(w, BATTLE_CHILD_DETAILS)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(w, BATTLE_CHILD_NAME)));

    CtlFrameListSetSelection(List(w), 4);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(w, BATTLE_CHILD_DETAILS)));
    // The context keeps the type of the selected battle, 6, and not its id, 4.
    EXPECT_EQ(GmContextGet()->battleGuideKind, 6);

    // The list is refilled when the battles change; the selection stays while listed.
    s_battles.push_back(Battle(6, 5));
    FrameBroadcastMsg(UI_MSG_TOURN_CHANGED, nullptr, nullptr);
    // Type 5 has sort code 6, so battle 6 lands behind battle 1 with its code 2.
    EXPECT_EQ(Order(w), (std::vector<uint32_t>{4, 2, 1, 6}));
    uint32_t selected = 0;
    EXPECT_TRUE(CtlFrameListGetSelection(List(w), &selected));
    EXPECT_EQ(selected, 4u);
}

TEST_F(PtBattleGuideTest, NamedBattleNeedsANameWhichIsKeptForTheNextOpening) {
    s_battles = {Battle(1, 3), Battle(2, 0)};
    GmContextGet()->battleGuideKind = 3;
    uint32_t w = Window();
    uint32_t selected = 0;
    ASSERT_TRUE(CtlFrameListGetSelection(List(w), &selected));
    EXPECT_EQ(selected, 1u); // the last chosen type is selected again
    const uint32_t edit = FrameGetChild(w, BATTLE_CHILD_NAME);
    EXPECT_TRUE(FrameIsShown(edit));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(w, BATTLE_CHILD_MAIN)));
    // The click arrives although the button is disabled, so the window itself has to refuse a
    // battle without its name.
    Click(w, BATTLE_CHILD_MAIN);
    EXPECT_TRUE(s_calls.empty());

    CtlEditSetText(edit, u"Oak");
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(w, BATTLE_CHILD_MAIN)));
    // The window goes away without entering the battle, yet the name must be there when the next
    // one opens.
    FrameDestroy(w);

    w = Window();
    char16_t text[40] = {};
    CtlEditGetText(FrameGetChild(w, BATTLE_CHILD_NAME), 40, text);
    EXPECT_EQ(std::u16string(text), u"Oak");
    Click(w, BATTLE_CHILD_MAIN);
    EXPECT_EQ(s_calls, std::vector<std::string>{"enter 1 Oak"});
    EXPECT_FALSE(FrameIsValid(w));
}

TEST_F(PtBattleGuideTest, RegisteringAsksFirstAndClosingStopsTheCountdown) {
    s_tournaments = {{30, {700, 1, 2, 0}}};
    s_battles = {Battle(2, 7, 30)};
    uint32_t w = Window();
    CtlFrameListSetSelection(List(w), 2);
    Click(w, BATTLE_CHILD_MAIN);
    const uint32_t prompt = FrameGetChild(w, BATTLE_CHILD_PROMPT);
    // The first click on a type 7 battle only opens the prompt; nothing has been entered yet.
    ASSERT_NE(prompt, 0u);
    EXPECT_TRUE(s_calls.empty());
    // The battle goes away: so does the prompt, though a battle of another type names the same
    // tournament.
    s_battles = {Battle(4, 6, 30)};
    FrameBroadcastMsg(UI_MSG_TOURN_CHANGED, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(prompt));

    s_battles = {Battle(2, 7, 30)};
    FrameBroadcastMsg(UI_MSG_TOURN_CHANGED, nullptr, nullptr);
    CtlFrameListSetSelection(List(w), 2);
    Click(w, BATTLE_CHILD_MAIN);
    // Notification 11 from the prompt enters the battle, with an empty name because type 7 takes
    // none.
    FrameNotifyParent(FrameGetChild(w, BATTLE_CHILD_PROMPT), 11, nullptr, nullptr);
    EXPECT_EQ(s_calls, std::vector<std::string>{"enter 2 "});
    EXPECT_FALSE(FrameIsValid(w));

    s_calls.clear();
    w = Window();
    // Starts at 1 so that the 0 expected below must have been written by the window. The close
    // message and the cancel button log one stop each.
    uint32_t cancel = 1;
    pttest::SendFrameMsg(w, FRAME_MSG_CLOSE, nullptr, &cancel);
    EXPECT_EQ(cancel, 0u);
    Click(w, BATTLE_CHILD_CANCEL);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"stop", "stop"}));
    EXPECT_FALSE(FrameIsValid(w));
}

std::u16string Coded(uint32_t entry, uint32_t child) {
    CArray<char16_t> text(32);
    CtlTextMlGetCodedText(FrameGetChild(entry, child), &text);
    return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
}
std::u16string Str(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

TEST_F(PtBattleGuideTest, EntriesShowTheTextsOfTheirTypeAndMissionType) {
    s_party.missionType = 15;
    s_tournaments = {{30, {700, 5, 6, 2}}};
    PartyListing named = Battle(1, 4);
    // Four units are copied so that the terminator comes along with the three letters.
    std::char_traits<char16_t>::copy(named.name, u"Oak", 4);
    named.a = 3;
    PartyListing full = Battle(3, 2);
    // A name that fills its field without a terminator is still read safely.
    std::fill(std::begin(full.name), std::end(full.name), u'x');
    s_battles = {named, Battle(2, 6, 30), full};
    const uint32_t w = Window();
    const uint32_t list = List(w);
    const uint32_t e1 = CtlFrameListGetItemFrameId(list, 1);
    const uint32_t e2 = CtlFrameListGetItemFrameId(list, 2);
    const uint32_t e3 = CtlFrameListGetItemFrameId(list, 3);
    ASSERT_TRUE(e1 && e2 && e3);
    EXPECT_EQ(Coded(e1, BATTLE_ENTRY_CHILD_TITLE), Str(TextEncode(59874, TEXT_PARAM_LITERAL1, u"Oak", 0)));
    EXPECT_EQ(Coded(e1, BATTLE_ENTRY_CHILD_DESC),
              Str(TextEncode(59875, TEXT_PARAM_LITERAL1, u"Oak", TEXT_PARAM_NUM1, 3, 0)));
    EXPECT_EQ(Coded(e2, BATTLE_ENTRY_CHILD_TITLE),
              Str(TextEncode(59801, TEXT_PARAM_CODED1, TextEncodeId(700), 0)));
    // The tournament's b, 6, is the first number and its a, 5, the second; ticket 2 becomes text
    // 4502 through the fake.
    EXPECT_EQ(Coded(e2, BATTLE_ENTRY_CHILD_DESC),
              Str(TextEncode(59802, TEXT_PARAM_NUM1, 6, TEXT_PARAM_CODED1, TextEncodeId(4502),
                             TEXT_PARAM_NUM1 + 1, 5, 0)));
    const std::u16string xs(PARTY_LISTING_NAME_CHARS, u'x');
    EXPECT_EQ(Coded(e3, BATTLE_ENTRY_CHILD_TITLE),
              Str(TextEncode(59811, TEXT_PARAM_LITERAL1, xs.c_str(), 0)));
    FrameDestroy(w);

    // In a guild outpost a battle of type 1 has no texts.
    s_party.missionType = 4;
    s_battles = {Battle(4, 1)};
    const uint32_t w4 = Window();
    const uint32_t e4 = CtlFrameListGetItemFrameId(List(w4), 4);
    // The entry must still exist, so the empty texts below come from a listed battle and not from
    // a lookup that failed.
    ASSERT_NE(e4, 0u);
    EXPECT_EQ(Coded(e4, BATTLE_ENTRY_CHILD_TITLE), u"");
    EXPECT_EQ(Coded(e4, BATTLE_ENTRY_CHILD_DESC), u"");
}

} // namespace ptbattleguidetest
} // namespace
