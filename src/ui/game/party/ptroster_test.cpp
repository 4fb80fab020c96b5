#include "ui/game/party/ptroster.h"

#include "controls/ctlframelist.h"
#include "text/coded.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/party/pt_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace ptrostertest {

using pttest::s_entries;
using pttest::s_party;

class PtRosterTest : public pttest::PartyTest {
  protected:
    // The party index travels as the create value itself, not as a pointer to it. The layout test
    // relies on the height of 400.
    uint32_t Roster(uint32_t styles = 0, uint32_t party = 0) {
        return Ctl(PtRosterProc, styles, 0, 0, 200, 400, reinterpret_cast<void*>(uintptr_t(party)));
    }
    // A result of 0 means either that the list does not exist or that it has no such item.
    static uint32_t Item(uint32_t roster, uint32_t list, uint32_t code) {
        const uint32_t l = FrameGetChild(roster, list);
        return l ? CtlFrameListGetItemFrameId(l, code) : 0;
    }
    // Zeroed first, so a query that nobody answers reads as no selection.
    static PtSelection Selection(uint32_t roster) {
        PtSelection s = {};
        FrameSendMsg(roster, ROSTER_MSG_GET_SELECTION, &s, nullptr);
        return s;
    }
    // An entry reports a selection as the entries do.
    static void EntrySelects(uint32_t roster, uint32_t list, uint32_t code, PtSelection s) {
        // A failed assertion leaves this helper but not the calling test, which goes on to its
        // next line.
        const uint32_t item = Item(roster, list, code);
        ASSERT_NE(item, 0u);
        // The selection need not describe the item that sends it; some tests use this to report an
        // id that is not listed.
        FrameNotifyParent(item, ROSTER_ENTRY_NOTIFY_SELECT, &s, nullptr);
    }
    // For most party messages the first word is the party index and the second a member id or a
    // pointer to one. An invitation removal instead carries the invitation's party id and then its
    // kind.
    static void Post(uint32_t msg, uintptr_t w0, uintptr_t w1 = 0) {
        uintptr_t words[] = {w0, w1};
        FrameBroadcastMsg(msg, words, nullptr);
    }
    // The whole history since the notes were last cleared, in order: {1, 0} means the roster
    // filled and then emptied.
    static std::vector<uint32_t> Filled() {
        std::vector<uint32_t> out;
        for (const ctltest::CtlNote& n : Notes(ROSTER_NOTIFY_FILLED))
            out.push_back(uint32_t(n.p1));
        return out;
    }
};

// Compares the id even when nothing is selected, so the tests check a cleared selection by
// hasSelection alone.
bool Same(const PtSelection& a, const PtSelection& b) {
    return a.memberType == b.memberType && a.hasSelection == b.hasSelection && a.id == b.id;
}

TEST_F(PtRosterTest, ListsTheOwnPartyAndFollowsItsMessages) {
    s_party.players = {{18, 0, 1}, {19, 0, 1}};
    s_party.henchmen = {40};
    const uint32_t r = Roster();
    EXPECT_NE(Item(r, ROSTER_CHILD_PLAYERS, 18), 0u);
    EXPECT_NE(Item(r, ROSTER_CHILD_PLAYERS, 19), 0u);
    EXPECT_NE(Item(r, ROSTER_CHILD_HENCHMEN, 40), 0u);
    EXPECT_EQ(PtRosterGetCount(r, MEMBER_TYPE_PLAYER), 2u);
    EXPECT_EQ(PtRosterGetCount(r, MEMBER_TYPE_HENCHMAN), 1u);
    EXPECT_EQ(PtRosterGetTotalCount(r), 3u);
    // Three members came in but one note went out, because only the step from zero to one is
    // reported.
    EXPECT_EQ(Filled(), std::vector<uint32_t>{1});
    // Not in an outpost: no invitation lists.
    EXPECT_EQ(FrameGetChild(r, ROSTER_CHILD_INVITES_IN), 0u);
    EXPECT_EQ(FrameGetChild(r, ROSTER_CHILD_INVITES_OUT), 0u);

    PartyPlayer joined = {20, 0, 1};
    UiMsgPartyPlayer add = {0, &joined};
    FrameBroadcastMsg(PT_MSG_PLAYER_ADDED, &add, nullptr);
    PartyHero henchman = {};
    henchman.agent = 41;
    UiMsgPartyHeroJoined addHenchman = {0, &henchman};
    FrameBroadcastMsg(PT_MSG_HENCHMAN_ADDED, &addHenchman, nullptr);
    // Another party's messages and a second copy of a listed member change nothing.
    add.party = 77;
    // A new id as well as a foreign party: were the message accepted, item 21 would appear.
    joined.playerId = 21;
    FrameBroadcastMsg(PT_MSG_PLAYER_ADDED, &add, nullptr);
    FrameBroadcastMsg(PT_MSG_HENCHMAN_ADDED, &addHenchman, nullptr);
    EXPECT_NE(Item(r, ROSTER_CHILD_PLAYERS, 20), 0u);
    EXPECT_EQ(Item(r, ROSTER_CHILD_PLAYERS, 21), 0u);
    // Three from creation plus player 20 and henchman 41; the foreign player and the repeated
    // henchman add nothing.
    EXPECT_EQ(PtRosterGetTotalCount(r), 5u);

    // The flag was raised by the changes so far. Taking it clears it, so the second query must
    // answer 0.
    uint32_t changed = 0;
    FrameSendMsg(r, ROSTER_MSG_TAKE_CHANGED, &changed, nullptr);
    EXPECT_EQ(changed, 1u);
    FrameSendMsg(r, ROSTER_MSG_TAKE_CHANGED, &changed, nullptr);
    EXPECT_EQ(changed, 0u);

    for (uint32_t player : {18u, 19u, 20u})
        Post(PT_MSG_PLAYER_REMOVED, 0, player);
    Post(PT_MSG_HENCHMAN_REMOVED, 0, 40);
    // One member, henchman 41, is left here. If an unknown id lowered the count, the total would
    // reach 0 and the emptied note would come too early.
    Post(PT_MSG_HENCHMAN_REMOVED, 0, 999); // never listed
    EXPECT_EQ(Filled(), std::vector<uint32_t>{1});
    Post(PT_MSG_HENCHMAN_REMOVED, 0, 41);
    EXPECT_EQ(PtRosterGetTotalCount(r), 0u);
    EXPECT_EQ(Filled(), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(Item(r, ROSTER_CHILD_PLAYERS, 18), 0u);
}

TEST_F(PtRosterTest, OneSelectionAcrossTheListsMovesAndClears) {
    s_party.players = {{18, 0, 1}};
    s_party.henchmen = {40, 41};
    const uint32_t r = Roster();
    EntrySelects(r, ROSTER_CHILD_HENCHMEN, 40, {MEMBER_TYPE_HENCHMAN, 1, 40});
    EXPECT_TRUE(Same(Selection(r), {MEMBER_TYPE_HENCHMAN, 1, 40}));
    // Emptied so that the entry messages and notes below belong to the next selection alone.
    s_entries.clear();
    ctltest::s_ctlNotes.clear();

    // A hero of player 18 is found through its player's entry.
    const uint32_t key = (18u << 16) | 86u;
    // The hero key holds the player id in its upper 16 bits: (18 << 16) | 86 is 1179734, and
    // shifting it right by 16 gives 18 again, the code of the entry to tell.
    EntrySelects(r, ROSTER_CHILD_PLAYERS, 18, {MEMBER_TYPE_HERO, 1, key});
    EXPECT_TRUE(Same(Selection(r), {MEMBER_TYPE_HERO, 1, key}));
    ASSERT_EQ(s_entries.size(), 2u);
    EXPECT_EQ(s_entries[0].code, 40u); // the old one is told first
    EXPECT_EQ(s_entries[0].selected, 0u);
    EXPECT_EQ(s_entries[1].code, 18u);
    EXPECT_EQ(s_entries[1].selected, 1u);
    // Two entries were told, but the owner hears of the move once, without a separate note for the
    // old selection's end.
    EXPECT_EQ(Notes(ROSTER_NOTIFY_SELECTION).size(), 1u);

    // A release that does not match the selection is ignored; one that does clears it.
    EntrySelects(r, ROSTER_CHILD_HENCHMEN, 41, {MEMBER_TYPE_HENCHMAN, 0, 41});
    EXPECT_TRUE(Same(Selection(r), {MEMBER_TYPE_HERO, 1, key}));
    EntrySelects(r, ROSTER_CHILD_PLAYERS, 18, {MEMBER_TYPE_HERO, 0, key});
    EXPECT_EQ(Selection(r).hasSelection, 0u);
    // One note for selecting the hero and one for clearing it; the ignored release sent none.
    EXPECT_EQ(Notes(ROSTER_NOTIFY_SELECTION).size(), 2u);

    // A selection naming nothing listed, or of no known type, selects nothing.
    EntrySelects(r, ROSTER_CHILD_HENCHMEN, 41, {MEMBER_TYPE_HENCHMAN, 1, 999});
    EXPECT_EQ(Selection(r).hasSelection, 0u);
    // Type 7 is no member type. Henchman 41 is listed, so the type alone makes this fail.
    EntrySelects(r, ROSTER_CHILD_HENCHMEN, 41, {7, 1, 41});
    EXPECT_EQ(Selection(r).hasSelection, 0u);

    // The selected member's leaving clears the selection.
    EntrySelects(r, ROSTER_CHILD_PLAYERS, 18, {MEMBER_TYPE_PLAYER, 1, 18});
    Post(PT_MSG_PLAYER_REMOVED, 0, 18);
    EXPECT_EQ(Selection(r).hasSelection, 0u);
}

TEST_F(PtRosterTest, PlayerLeavingTakesTheSelectionOfItsHeroOnly) {
    s_party.players = {{18, 0, 1}, {19, 0, 1}};
    const uint32_t r = Roster();
    const uint32_t key = (19u << 16) | 86u;
    EntrySelects(r, ROSTER_CHILD_PLAYERS, 19, {MEMBER_TYPE_HERO, 1, key});
    // Player 18 leaves while the selected hero's key carries 19 in its upper half, so the
    // selection must stay.
    Post(PT_MSG_PLAYER_REMOVED, 0, 18);
    EXPECT_TRUE(Same(Selection(r), {MEMBER_TYPE_HERO, 1, key}));
    ctltest::s_ctlNotes.clear();
    Post(PT_MSG_PLAYER_REMOVED, 0, 19);
    EXPECT_EQ(Selection(r).hasSelection, 0u);
    EXPECT_EQ(Notes(ROSTER_NOTIFY_SELECTION).size(), 1u);
}

TEST_F(PtRosterTest, ClearingHenchmenDropsTheirCountAndSelection) {
    s_party.henchmen = {40, 41, 42};
    const uint32_t r = Roster();
    EntrySelects(r, ROSTER_CHILD_HENCHMEN, 41, {MEMBER_TYPE_HENCHMAN, 1, 41});
    ctltest::s_ctlNotes.clear();
    Post(PT_MSG_HENCHMEN_CLEARED, 0);
    EXPECT_EQ(Selection(r).hasSelection, 0u);
    const auto selection = Notes(ROSTER_NOTIFY_SELECTION);
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ(PtRosterGetCount(r, MEMBER_TYPE_HENCHMAN), 0u);
    EXPECT_EQ(PtRosterGetTotalCount(r), 0u);
    // The count falls from 3 to 0 in one step and gives a single emptied note.
    EXPECT_EQ(Filled(), std::vector<uint32_t>{0});
    EXPECT_EQ(Item(r, ROSTER_CHILD_HENCHMEN, 40), 0u);
    // A second clear and another party's clear do nothing.
    Post(PT_MSG_HENCHMEN_CLEARED, 0);
    Post(PT_MSG_HENCHMEN_CLEARED, 9);
    EXPECT_EQ(Filled(), std::vector<uint32_t>{0});
}

TEST_F(PtRosterTest, IncomingInvitationsKeepOneSelected) {
    // The map kind has to be set before the roster is created, since the invitation lists are made
    // only in an outpost.
    s_party.mapKind = PT_MAP_OUTPOST;
    s_party.incoming = {7, 8, 9};
    const uint32_t r = Roster(ROSTER_STYLE_INCOMING_INVITES_ONLY);
    EXPECT_EQ(FrameGetChild(r, ROSTER_CHILD_PLAYERS), 0u);
    EXPECT_EQ(FrameGetChild(r, ROSTER_CHILD_INVITES_OUT), 0u);
    EXPECT_EQ(PtRosterGetCount(r, MEMBER_TYPE_INVITE_IN), 3u);
    // No entry has reported anything yet: this style selects the first invitation by itself.
    EXPECT_TRUE(Same(Selection(r), {MEMBER_TYPE_INVITE_IN, 1, 7}));

    // Removing the selected one selects the one after it, else the one before.
    Post(PT_MSG_INVITE_REMOVED, 7, 0);
    EXPECT_TRUE(Same(Selection(r), {MEMBER_TYPE_INVITE_IN, 1, 8}));
    EntrySelects(r, ROSTER_CHILD_INVITES_IN, 9, {MEMBER_TYPE_INVITE_IN, 1, 9});
    // Invitation 9 is the last in the list, so the selection falls back to 8. Kinds 0 and 2 both
    // remove incoming invitations.
    Post(PT_MSG_INVITE_REMOVED, 9, 2);
    EXPECT_TRUE(Same(Selection(r), {MEMBER_TYPE_INVITE_IN, 1, 8}));
    // Outgoing kinds and unknown kinds leave the incoming list alone.
    Post(PT_MSG_INVITE_REMOVED, 8, 1);
    Post(PT_MSG_INVITE_REMOVED, 8, 4);
    // Invitation 8 is listed and selected, so only the kind kept the two removals from taking it.
    EXPECT_EQ(PtRosterGetCount(r, MEMBER_TYPE_INVITE_IN), 1u);
    ctltest::s_ctlNotes.clear();
    Post(PT_MSG_INVITE_REMOVED, 8, 0);
    EXPECT_EQ(Selection(r).hasSelection, 0u);
    // With no neighbour left to take over, the owner gets one note, for the cleared selection.
    EXPECT_EQ(Notes(ROSTER_NOTIFY_SELECTION).size(), 1u);
    EXPECT_EQ(Filled(), std::vector<uint32_t>{0});

    // A new first invitation is selected again.
    Post(PT_MSG_INVITE_IN_ADDED, 11);
    EXPECT_TRUE(Same(Selection(r), {MEMBER_TYPE_INVITE_IN, 1, 11}));
    Post(PT_MSG_INVITE_OUT_ADDED, 12); // not this roster's list
    EXPECT_EQ(PtRosterGetTotalCount(r), 1u);
}

TEST_F(PtRosterTest, OutgoingInvitationsAreListedWithTheMembers) {
    s_party.mapKind = PT_MAP_OUTPOST;
    s_party.players = {{18, 0, 1}};
    s_party.outgoing = {30};
    const uint32_t r = Roster();
    EXPECT_NE(Item(r, ROSTER_CHILD_INVITES_OUT, 30), 0u);
    // Unlike the roster of incoming invitations, this one selects nothing on its own.
    EXPECT_EQ(Selection(r).hasSelection, 0u);
    Post(PT_MSG_INVITE_OUT_ADDED, 31);
    EntrySelects(r, ROSTER_CHILD_INVITES_OUT, 31, {MEMBER_TYPE_INVITE_OUT, 1, 31});
    // Kind 3 removes an outgoing invitation, and the selection goes with it.
    Post(PT_MSG_INVITE_REMOVED, 31, 3);
    EXPECT_EQ(Selection(r).hasSelection, 0u);
    EXPECT_EQ(PtRosterGetCount(r, MEMBER_TYPE_INVITE_OUT), 1u);
    // Player 18 and invitation 30 remain; outgoing invitations count towards the total.
    EXPECT_EQ(PtRosterGetTotalCount(r), 2u);
}

TEST_F(PtRosterTest, PetAndAllyHeadersCarryTheirTitles) {
    const uint32_t r = Roster();
    const struct {
        uint32_t code, text;
    } cases[] = {{ROSTER_CHILD_PETS_HEADER, 51862}, {ROSTER_CHILD_ALLIES_HEADER, 56559}};
    for (const auto& c : cases) {
        // Both headers exist from creation, even with no pet or ally listed.
        const uint32_t header = FrameGetChild(r, c.code);
        ASSERT_NE(header, 0u) << c.code;
        CArray<char16_t> name;
        FrameSendMsg(header, UI_GROUP_HEADER_MSG_GET_NAME, nullptr, &name);
        // Compares the coded strings, not the text they resolve to.
        EXPECT_EQ(std::u16string(name.Ptr()), std::u16string(TextEncodeId(c.text))) << c.code;
    }
}

TEST_F(PtRosterTest, PetsAndAlliesShowTheirHeadersWhileListed) {
    // Marks agent 60 as a pet for when its message comes. Creation does not list it, which is why
    // the header is still hidden below.
    s_party.pets = {60};
    const uint32_t r = Roster();
    const uint32_t petsHeader = FrameGetChild(r, ROSTER_CHILD_PETS_HEADER);
    const uint32_t alliesHeader = FrameGetChild(r, ROSTER_CHILD_ALLIES_HEADER);
    ASSERT_NE(petsHeader, 0u);
    ASSERT_NE(alliesHeader, 0u);
    EXPECT_FALSE(FrameIsShown(petsHeader));
    // The added message carries a pointer to the agent id, so the ids need variables; the removed
    // message carries the id itself.
    const uint32_t pet = 60, ally = 61, hidden = 62;
    Post(PT_MSG_TEAM_AGENT_ADDED, 0, reinterpret_cast<uintptr_t>(&pet));
    EXPECT_TRUE(FrameIsShown(petsHeader));
    EXPECT_FALSE(FrameIsShown(alliesHeader));
    Post(PT_MSG_TEAM_AGENT_ADDED, 0, reinterpret_cast<uintptr_t>(&ally));
    EXPECT_TRUE(FrameIsShown(alliesHeader));
    // The display value decides whether an agent that is not a pet is listed: with this one, agent
    // 62 is left out.
    s_party.display = 0x100;
    Post(PT_MSG_TEAM_AGENT_ADDED, 0, reinterpret_cast<uintptr_t>(&hidden));
    EXPECT_EQ(Item(r, ROSTER_CHILD_ALLIES, hidden), 0u);
    Post(PT_MSG_TEAM_AGENT_ADDED, 0, 0); // no agent word
    // Team agents are not counted.
    EXPECT_EQ(PtRosterGetTotalCount(r), 0u);

    // An ally that became a pet moves to the pets.
    FrameNotifyParent(Item(r, ROSTER_CHILD_ALLIES, ally), ROSTER_ENTRY_NOTIFY_BECAME_PET, nullptr,
                      nullptr);
    // Agent 61 is not in s_party.pets, so the entry's notification alone moves it. The allies list
    // is then empty and its header hides.
    EXPECT_EQ(Item(r, ROSTER_CHILD_ALLIES, ally), 0u);
    EXPECT_NE(Item(r, ROSTER_CHILD_PETS, ally), 0u);
    EXPECT_FALSE(FrameIsShown(alliesHeader));

    Post(PT_MSG_TEAM_AGENT_REMOVED, 0, pet);
    // Agent 61 is still among the pets, so the header stays until it leaves too.
    EXPECT_TRUE(FrameIsShown(petsHeader));
    Post(PT_MSG_TEAM_AGENT_REMOVED, 0, ally);
    EXPECT_FALSE(FrameIsShown(petsHeader));
}

TEST_F(PtRosterTest, AllyBecomingAPetKeepsTheRostersEnabledState) {
    const uint32_t r = Roster();
    const uint32_t ally = 61;
    Post(PT_MSG_TEAM_AGENT_ADDED, 0, reinterpret_cast<uintptr_t>(&ally));
    FrameEnable(r, false);
    // Establishes that disabling the roster reached the ally's item before the move is tried.
    ASSERT_FALSE(FrameIsEnabled(Item(r, ROSTER_CHILD_ALLIES, ally)));
    FrameNotifyParent(Item(r, ROSTER_CHILD_ALLIES, ally), ROSTER_ENTRY_NOTIFY_BECAME_PET, nullptr,
                      nullptr);
    const uint32_t pet = Item(r, ROSTER_CHILD_PETS, ally);
    // Makes sure the item exists, so that the check below is about a real frame and not id 0.
    ASSERT_NE(pet, 0u);
    EXPECT_FALSE(FrameIsEnabled(pet));
}

TEST_F(PtRosterTest, ItemsTakeTheRosterStylesButInvitationsTheirOwn) {
    constexpr uint32_t PASSED = ROSTER_STYLE_NO_DOT | ROSTER_STYLE_TEAM_COLOR | ROSTER_STYLE_FLAT;
    // Covers all five roster styles, so a style passed on by mistake shows up in the comparison.
    constexpr uint32_t MASK = PASSED | ROSTER_STYLE_INCOMING_INVITES_ONLY | ROSTER_STYLE_NAME;
    s_party.mapKind = PT_MAP_OUTPOST;
    s_party.players = {{18, 0, 1}};
    s_party.outgoing = {30};
    s_party.incoming = {31};
    const uint32_t members = Roster(PASSED | ROSTER_STYLE_NAME);
    // The roster has 0x17000 and its player item 0x7000: the name style stays with the roster.
    EXPECT_EQ(FrameTestStyles(Item(members, ROSTER_CHILD_PLAYERS, 18), MASK), PASSED);
    EXPECT_EQ(FrameTestStyles(Item(members, ROSTER_CHILD_INVITES_OUT, 30), MASK), 0u);
    // The roster has 0xC000, but its invitation item carries 0x8000 alone, without the flat style.
    const uint32_t invites = Roster(ROSTER_STYLE_INCOMING_INVITES_ONLY | ROSTER_STYLE_FLAT);
    EXPECT_EQ(FrameTestStyles(Item(invites, ROSTER_CHILD_INVITES_IN, 31), MASK),
              ROSTER_STYLE_INCOMING_INVITES_ONLY);
}

TEST_F(PtRosterTest, NoDotStyleKeepsOnlyMarkedAllies) {
    // The roster belongs to party 9, so the messages below must carry 9 to reach it.
    const uint32_t r = Roster(ROSTER_STYLE_NO_DOT, 9);
    const uint32_t ally = 61;
    Post(PT_MSG_TEAM_AGENT_ADDED, 9, reinterpret_cast<uintptr_t>(&ally));
    EXPECT_EQ(Item(r, ROSTER_CHILD_ALLIES, ally), 0u);
    s_party.display = 0x400;
    // The same agent again: the first message left nothing behind that would make this one a
    // duplicate.
    Post(PT_MSG_TEAM_AGENT_ADDED, 9, reinterpret_cast<uintptr_t>(&ally));
    EXPECT_NE(Item(r, ROSTER_CHILD_ALLIES, ally), 0u);
}

TEST_F(PtRosterTest, WithoutEntriesNothingIsListedOrCounted) {
    // A table without procedures, so no entry can be created. Static storage keeps it valid after
    // the call that installs it.
    static constexpr PtPartProcs none = {};
    PtPartsInstall(&none);
    s_party.players = {{18, 0, 1}};
    s_party.henchmen = {40};
    const uint32_t r = Roster();
    EXPECT_EQ(Item(r, ROSTER_CHILD_PLAYERS, 18), 0u);
    // The counts follow the entries actually listed, not the members the party reports.
    EXPECT_EQ(PtRosterGetTotalCount(r), 0u);
    EXPECT_TRUE(Filled().empty());
    // Removing members that were not listed must not take an unsigned count below zero.
    Post(PT_MSG_PLAYER_REMOVED, 0, 18);
    Post(PT_MSG_HENCHMEN_CLEARED, 0);
    EXPECT_EQ(PtRosterGetTotalCount(r), 0u);
    // A message without a payload has to be tolerated; the test passes by getting through the
    // call.
    FrameBroadcastMsg(PT_MSG_PLAYER_ADDED, nullptr, nullptr);
}

TEST_F(PtRosterTest, StacksItsListsFromTheTopAndDisablesItsEntries) {
    s_party.players = {{18, 0, 1}, {19, 0, 1}};
    s_party.henchmen = {40};
    const uint32_t r = Roster();
    // Three entries of 20 each.
    EXPECT_EQ(Measure(r, 200, 0).y, 60.0f);
    // The rectangles read below are valid only after layout has run.
    FrameLayoutRun();
    Coord2f pos{0, 0}, size{0, 0};
    FrameGetRect(FrameGetChild(r, ROSTER_CHILD_PLAYERS), &pos, &size, nullptr, nullptr);
    EXPECT_EQ(size.y, 40.0f);
    // Positions give the lower edge and y grows upwards: the players' list fills 360 to 400, and
    // the henchmen's 20 below it start at 340.
    EXPECT_EQ(pos.y, 400.0f - 40.0f);
    FrameGetRect(FrameGetChild(r, ROSTER_CHILD_HENCHMEN), &pos, &size, nullptr, nullptr);
    EXPECT_EQ(pos.y, 400.0f - 60.0f);

    FrameEnable(r, false);
    EXPECT_FALSE(FrameIsEnabled(Item(r, ROSTER_CHILD_PLAYERS, 18)));
    PartyHero henchman = {};
    henchman.agent = 41;
    UiMsgPartyHeroJoined add = {0, &henchman};
    FrameBroadcastMsg(PT_MSG_HENCHMAN_ADDED, &add, nullptr);
    // An entry added while the roster is disabled must start disabled, and is enabled later along
    // with the others.
    EXPECT_FALSE(FrameIsEnabled(Item(r, ROSTER_CHILD_HENCHMEN, 41)));
    FrameEnable(r, true);
    EXPECT_TRUE(FrameIsEnabled(Item(r, ROSTER_CHILD_HENCHMEN, 41)));
}

} // namespace ptrostertest
} // namespace
