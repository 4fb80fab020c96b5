/*
 * Drives the party entry through frame messages against fake party services and checks what it
 * shows and reports. Party 9 is made of the vectors below and the shared member data, which the
 * service table reads anew at each call, so a test changes the party by assigning to them and then
 * sends the matching notice. Two spy procedures record what leaves the entry for the game and what
 * reaches its highlight child.
 */
#include "ui/game/party/ptpartyentry.h"

#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avselect.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/party/pt_entry_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace ptpartyentrytest {

// The invited party 9: its players, heroes (as member records) and henchmen.
std::vector<PartyPlayer> s_players;
std::vector<uint32_t> s_henchmen;
// Copies the shared fake table and replaces just the party queries. The lambdas capture nothing
// and read the namespace vectors when called, so one table serves all the tests. Players and
// henchmen exist for party 9 alone; heroes are looked up under whatever party is asked for.
PtSvcProcs MakeSvc() {
    PtSvcProcs svc = pttest::s_fakeSvc;
    svc.playerCount = [](uint32_t party) { return party == 9 ? uint32_t(s_players.size()) : 0u; };
    svc.player = [](uint32_t party, uint32_t n) -> const PartyPlayer* {
        // The index check makes an entry that reads past the end get null instead of a bad
        // element.
        return party == 9 && n < s_players.size() ? &s_players[n] : nullptr;
    };
    svc.heroCount = [](uint32_t party) {
        return uint32_t(ptentrytest::s_members.heroes[party].size());
    };
    svc.henchmanCount = [](uint32_t party) { return party == 9 ? uint32_t(s_henchmen.size()) : 0u; };
    svc.henchmanAgent = [](uint32_t party, uint32_t n) -> const uint32_t* {
        return party == 9 && n < s_henchmen.size() ? &s_henchmen[n] : nullptr;
    };
    return svc;
}
const PtSvcProcs s_svc = MakeSvc();

std::vector<UiMsgGameSelect> s_selects;
// Stores a copy, because p1 belongs to the sender and need not outlive the call. A recorded
// message stops here with 0; the rest, a null p1 included, goes on to the base procedure.
int SelectSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_GAME_SELECT_PLAYER && p1) {
        s_selects.push_back(*static_cast<const UiMsgGameSelect*>(p1));
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

std::vector<uint32_t> s_highlight;
// Records p1 as a number, 1 for selected and 0 for not, and still passes the message on so that
// the highlight control behaves as usual.
int HighlightSpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == GM_SELECTION_MSG_SET_SELECTED)
        s_highlight.push_back(uint32_t(reinterpret_cast<uintptr_t>(p1)));
    return FrameCallBaseProc(hdr, p1, p2);
}

class PtPartyEntryTest : public ptentrytest::EntryTest {
  protected:
    // The base set-up runs first, since the spy is created under its m_parent. The vectors outlive
    // a test and so are reset here; party 9 starts with player 31 alone, a party of one that has a
    // leader but no count.
    void SetUp() override {
        EntryTest::SetUp();
        s_players = {{31, 0, 1}};
        s_henchmen.clear();
        s_selects.clear();
        s_highlight.clear();
        PtSvcInstall(&s_svc);
        m_selectSpy = FrameCreate(m_parent, 0, 92, SelectSpyProc, nullptr, nullptr);
        FrameRegisterMsg(m_selectSpy, UI_MSG_GAME_SELECT_PLAYER);
    }
    // Undoes SetUp in reverse: the spy's registration goes before the base fixture takes down its
    // own part.
    void TearDown() override {
        FrameUnregisterMsg(m_selectSpy, UI_MSG_GAME_SELECT_PLAYER);
        EntryTest::TearDown();
    }
    // The party id travels as the pointer value itself, not as an address. The highlight spy is
    // added after creation and layout, so s_highlight holds only what a test causes later.
    uint32_t Entry(uint32_t party, uint32_t styles = PARTY_ENTRY_STYLE_INCOMING) {
        const uint32_t entry = FrameCreate(m_roster, styles, 80, PtPartyEntryProc,
                                           reinterpret_cast<void*>(uintptr_t(party)), nullptr);
        FrameSetRect(entry, Coord2f{0, 0}, Coord2f{200, 20});
        FrameLayoutRun();
        if (const uint32_t highlight = FrameGetChild(entry, PARTY_ENTRY_CHILD_SELECTION))
            FrameAddClass(highlight, HighlightSpyProc, 0);
        return entry;
    }
    // An unset text has Count 0 and gives an empty string; otherwise the string is read up to its
    // terminating zero.
    static std::u16string Coded(uint32_t entry, uint32_t code) {
        CArray<char16_t> text;
        CtlTextGetCodedText(FrameGetChild(entry, code), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // The answer comes back through p2. If nothing answers, the colour stays 0, which equals
    // neither of the two expected colours.
    static uint32_t Color(uint32_t entry, uint32_t code) {
        uint32_t color = 0;
        FrameSendMsg(FrameGetChild(entry, code), CTLTEXT_MSG_GET_COLOR, nullptr, &color);
        return color;
    }
    uint32_t m_selectSpy = 0;
};

// One player gives no count and no tooltip; one player and one henchman make 2, the number encoded
// in the expected text.
TEST_F(PtPartyEntryTest, CountAndTooltipAppearFromTwoMembers) {
    const uint32_t entry = Entry(9);
    const uint32_t count = FrameGetChild(entry, PARTY_ENTRY_CHILD_COUNT);
    ASSERT_NE(count, 0u);
    EXPECT_FALSE(FrameIsShown(count));
    EXPECT_FALSE(FrameHasTooltip(entry));

    // A second member of another party changes nothing; one of this party shows the count.
    s_henchmen = {700};
    // The henchman is already in the list before either notice goes out, so the unchanged count
    // after the first one is due to its party id 8 and not to missing data.
    PartyHero hero = {};
    hero.agent = 700;
    UiMsgPartyHeroJoined other = {8, &hero};
    FrameSendMsg(entry, PT_MSG_HENCHMAN_ADDED, &other, nullptr);
    EXPECT_FALSE(FrameIsShown(count));
    UiMsgPartyHeroJoined mine = {9, &hero};
    FrameSendMsg(entry, PT_MSG_HENCHMAN_ADDED, &mine, nullptr);
    EXPECT_TRUE(FrameIsShown(count));
    EXPECT_TRUE(FrameHasTooltip(entry));
    EXPECT_EQ(Coded(entry, PARTY_ENTRY_CHILD_COUNT),
              std::u16string(TextEncode(1221, TEXT_PARAM_NUM1, 2, 0)));

    // The list is emptied before the notice, so the services already answer with one member when
    // the entry handles it.
    s_henchmen.clear();
    UiMsgPartyMemberLeft gone = {9, 700};
    FrameSendMsg(entry, PT_MSG_HENCHMAN_REMOVED, &gone, nullptr);
    EXPECT_FALSE(FrameIsShown(count));
    EXPECT_FALSE(FrameHasTooltip(entry));
}

TEST_F(PtPartyEntryTest, MembersTextListsPlayersWithTheirHeroesThenHenchmen) {
    CArray<char16_t> text;
    EXPECT_FALSE(PtPartyMembersText(9, &text)) << "a party of one has no member list";
    EXPECT_EQ(text.Count(), 0u);

    // Each player owns one hero, 502 for player 31 and 501 for player 32, and there is one
    // henchman: the text must run player, hero, player, hero, henchman.
    s_players = {{31, 0, 1}, {32, 0, 1}};
    ptentrytest::s_members.heroes[9] = {{501, 32, 1, {}, 0}, {502, 31, 2, {}, 0}};
    s_henchmen = {700};
    ASSERT_TRUE(PtPartyMembersText(9, &text));
    // No names or professions are known here: the member lines carry the empty and the
    // no-name texts.
    CArray<char16_t> prof, name, member, hero, want;
    TextBufferEncodeId(&prof, 100298);
    TextBufferEncodeId(&name, 704);
    TextBufferEncode(&member, 1222, TEXT_PARAM_CODED1, prof.Ptr(), TEXT_PARAM_CODED1 + 1,
                     name.Ptr(), 0);
    TextBufferEncode(&hero, 50540, TEXT_PARAM_CODED1, prof.Ptr(), TEXT_PARAM_CODED1 + 1,
                     name.Ptr(), 0);
    TextBufferEncodeId(&want, 1);
    const CArray<char16_t>* order[] = {&member, &hero, &member, &hero, &member};
    // The separator goes before each line but the first, so five lines carry four of them.
    for (size_t n = 0; n < std::size(order); ++n) {
        if (n)
            TextBufferAppendId(&want, 2);
        TextBufferAppendCoded(&want, order[n]->Ptr());
    }
    EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(want.Ptr()));
}

TEST_F(PtPartyEntryTest, SelectionColoursTheEntryOfItsOwnTypeOnly) {
    const uint32_t entry = Entry(9);
    struct Case {
        PtSelection selection;
        std::vector<uint32_t> highlight;
        uint32_t color;
    };
    // The entry is an incoming one for party 9. A wrong type or a wrong id must leave the
    // highlight untouched, a full match selects, and the same match with 0 deselects. The cases
    // share one entry, so the last starts from the selected state left by the third.
    const Case cases[] = {
        {{MEMBER_TYPE_INVITE_OUT, 1, 9}, {}, PT_PARTY_ENTRY_COLOR},
        {{MEMBER_TYPE_INVITE_IN, 1, 8}, {}, PT_PARTY_ENTRY_COLOR},
        {{MEMBER_TYPE_INVITE_IN, 1, 9}, {1}, PT_PARTY_ENTRY_COLOR_SELECTED},
        {{MEMBER_TYPE_INVITE_IN, 0, 9}, {0}, PT_PARTY_ENTRY_COLOR},
    };
    for (const Case& c : cases) {
        s_highlight.clear();
        PtSelection s = c.selection;
        FrameSendMsg(entry, ROSTER_ENTRY_MSG_SELECT, &s, nullptr);
        EXPECT_EQ(s_highlight, c.highlight) << c.selection.memberType << " " << c.selection.id;
        EXPECT_EQ(Color(entry, PARTY_ENTRY_CHILD_NAME), c.color);
    }
}

// Agent 1031 stands for player 31, who is in party 9, and agent 1040 for player 40, who is not.
TEST_F(PtPartyEntryTest, TargetingAPlayerOfThePartySelectsIt) {
    ptentrytest::s_members.partyPlayers[9] = {31};
    pttest::s_party.agentPlayers = {{1031, 31}, {1040, 40}};
    ptentrytest::s_members.target = 1031;
    // Without the incoming style the entry must report itself as an outgoing invitation.
    Entry(9, 0);
    ASSERT_EQ(ptentrytest::s_reported.size(), 1u) << "the current target at creation";
    EXPECT_EQ(ptentrytest::s_reported[0].memberType, MEMBER_TYPE_INVITE_OUT);
    EXPECT_EQ(ptentrytest::s_reported[0].id, 9u);

    ptentrytest::s_reported.clear();
    // With no target at creation the second entry reports nothing by itself, so the single report
    // counted below must come from the notices.
    ptentrytest::s_members.target = 0;
    const uint32_t entry = Entry(9);
    // A stranger and an empty target come first; only 1031 may add a report.
    for (uintptr_t agent : {uintptr_t(1040), uintptr_t(0), uintptr_t(1031)}) {
        UiMsgAgentTargetChanged notice = {};
        notice.shown = agent;
        notice.shownChanged = 1;
        FrameSendMsg(entry, UI_MSG_TARGET_CHANGED, &notice, nullptr);
    }
    ASSERT_EQ(ptentrytest::s_reported.size(), 1u);
    EXPECT_EQ(ptentrytest::s_reported[0].memberType, MEMBER_TYPE_INVITE_IN);
}

TEST_F(PtPartyEntryTest, ClickSelectsTheLeaderInTheGameAndTheEntry) {
    const uint32_t entry = Entry(9);
    struct Case {
        uint32_t doubleClick, flags;
    };
    // The game receives the leader's player id 31 and the roster the party id 9. A single click
    // must carry flags 6 and a double click flags 3.
    for (const Case& c : {Case{0, 6}, Case{1, 3}}) {
        s_selects.clear();
        ptentrytest::s_reported.clear();
        FrameMsgMouse m = {FRAME_MOUSE_BUTTON_LEFT, c.doubleClick, 5, 5, 1, 1, 0};
        pttest::SendFrameMsg(entry, FRAME_MSG_MOUSE_DOWN, &m, nullptr);
        ASSERT_EQ(s_selects.size(), 1u);
        EXPECT_EQ(s_selects[0].flags, c.flags);
        EXPECT_EQ(s_selects[0].id, 31u);
        ASSERT_EQ(ptentrytest::s_reported.size(), 1u);
        EXPECT_EQ(ptentrytest::s_reported[0].id, 9u);
    }
}

// With no players there is no leader to send to the game. Party id 0 must still produce an entry,
// with its count hidden.
TEST_F(PtPartyEntryTest, EmptyPartyOrMissingIdIsHarmless) {
    s_players.clear();
    const uint32_t entry = Entry(9);
    FrameMsgMouse m = {FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 1, 0};
    pttest::SendFrameMsg(entry, FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    EXPECT_TRUE(s_selects.empty()) << "no leader to select in the game";
    const uint32_t none = Entry(0);
    ASSERT_NE(none, 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(none, PARTY_ENTRY_CHILD_COUNT)));
}

TEST_F(PtPartyEntryTest, IsTheRosterDefaultForInvitations) {
    // After null is installed, PtParts must still supply a table whose invitation entry is this
    // procedure.
    PtPartsInstall(nullptr);
    EXPECT_EQ(PtParts().inviteEntry, &PtPartyEntryProc);
}

} // namespace ptpartyentrytest
} // namespace
