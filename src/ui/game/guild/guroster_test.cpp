/*
 * Checks the guild roster at two levels: the free rule functions (category order, member order,
 * header text, hints, invite kinds) are called directly with tables of cases, while the frame
 * tests build a real roster or invite field over the fake guild state in s_guild. A frame test
 * fills s_guild first, creates the frame, then changes s_guild and broadcasts the matching UI
 * message, because the roster follows messages once it is open. Results are read back through the
 * frame tree by child code, so these tests depend on the child codes of the header. The invite
 * tests drive a field by sending the notices its children would send.
 */
#include "ui/game/guild/guroster.h"

#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/dialog/dlgmsg.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/guild/gu_test_util.h"
#include "ui/game/guild/gumember.h"

#include <string>
#include <vector>

namespace {
namespace gurostertest {

using namespace gutest;

// In seconds, the unit that GuildMemberSecondsOffline answers in and that Offline takes.
constexpr uint32_t MINUTE = 60, HOUR = 3600, DAY = 86400;

// Fixture for tests on a live roster. Its helpers look frames up again on every call instead of
// keeping ids, since categories are created and destroyed as members and the own rank change.
class GuildRosterTest : public GuildTest {
  protected:
    // Stores the record under its key without telling any frame. Before Roster() that is enough;
    // with a roster already open the matching message must be broadcast as well.
    void Add(const GuildCliMember& m) { s_guild.members[m.memberId] = m; }
    uint32_t Roster() { return Ctl(GuildRosterProc, 0, 0, 0, 300, 500); }
    // Two levels down: the roster's members child is the category list control, and child 0 of
    // that is the frame list holding the categories.
    static uint32_t Categories(uint32_t roster) {
        return FrameGetChild(FrameGetChild(roster, GUILD_ROSTER_CHILD_MEMBERS), 0);
    }
    // The frame list is keyed by category code, so the rank finds its category directly; code 0 is
    // the category for ranks outside the known ones. The answer is 0 while the category does not
    // exist, which Ranks relies on.
    static uint32_t Category(uint32_t roster, uint32_t rank) {
        return CtlFrameListGetItemFrameId(Categories(roster), rank);
    }
    // Collects the existing categories by probing the codes in ascending order. The result tells
    // which categories exist, not the order they are displayed in, so the leader's 5 comes last
    // here although it sorts first on screen.
    static std::vector<uint32_t> Ranks(uint32_t roster) {
        std::vector<uint32_t> ranks;
        for (uint32_t rank = 0; rank < GUILD_RANKS; ++rank)
            if (Category(roster, rank))
                ranks.push_back(rank);
        return ranks;
    }
    // Answers the member keys of a category in list order, so comparing the vector also checks the
    // sorting.
    static std::vector<uint32_t> Keys(uint32_t roster, uint32_t rank) {
        std::vector<uint32_t> keys;
        const uint32_t list = FrameGetChild(Category(roster, rank), GUILD_CATEGORY_CHILD_MEMBERS);
        uint32_t frame = 0, code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        while (frame) {
            keys.push_back(code);
            // Cleared before each step so that the loop ends when there is no next item to fill it
            // in. The key just stored is the position to continue from.
            frame = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, keys.back(), &frame, &code);
        }
        return keys;
    }
    static std::u16string Header(uint32_t roster, uint32_t rank) {
        CArray<char16_t> name;
        FrameSendMsg(FrameGetChild(Category(roster, rank), GUILD_CATEGORY_CHILD_HEADER),
                     UI_GROUP_HEADER_MSG_GET_NAME, nullptr, &name);
        return name.Ptr();
    }
    // Builds the wanted header with the same function the roster uses, so the roster tests check
    // the counts passed in; the texts themselves are checked in HeadersCountTheirMembers.
    static std::u16string Expected(uint32_t rank, uint32_t online, uint32_t total) {
        CArray<char16_t> text;
        GuildCategoryHeader(rank, online, total, &text);
        return text.Ptr();
    }
};

// Builds an offline member of rank 3 last seen the given number of seconds ago. The record carries
// whole minutes, and the rest is made up by dating its arrival back in milliseconds: 125 seconds
// become 2 minutes plus an arrival 5000 ms before the clock.
GuildCliMember Offline(uint32_t key, const char16_t* name, uint32_t seconds) {
    GuildCliMember m = MakeMember(key, name, 3, 0, seconds / 60);
    // Part of the time passed since the record came.
    m.receivedAt = s_guild.clock - (seconds % 60) * 1000;
    return m;
}

TEST(GuildRosterRules, CategoriesSortLeadersFirstAndGuestsLast) {
    // Read in pairs with ranks below: rank 5 sorts at 0, 4 at 1, 3 at 2, then invited players (1)
    // at 3 and guests (2) at 4. Rank 0 and values past the known ranks share the last place, 5.
    const uint32_t order[] = {5, 3, 4, 2, 1, 0, 5, 5};
    const uint32_t ranks[] = {0, 1, 2, 3, 4, 5, 6, 0xFFFFFFFF};
    for (size_t i = 0; i < std::size(ranks); ++i)
        EXPECT_EQ(GuildCategoryOrder(ranks[i]), order[i]) << ranks[i];
}

TEST(GuildRosterRules, MembersSortOnlineThenByTimeOfflineThenByName) {
    s_guild = FakeGuild{};
    const uint32_t now = s_guild.clock;
    const GuildCliMember onZed = MakeMember(1, u"Zed", 3, 1);
    const GuildCliMember onAmy = MakeMember(2, u"Amy", 3, 2);
    const GuildCliMember twoHours = Offline(3, u"Yul", 2 * HOUR);
    const GuildCliMember oneDay = Offline(4, u"Bea", DAY + 5 * MINUTE);
    // 1.2 days against 1.8 days for dayB. Both count as one whole day, so the names decide and Cid
    // goes after Ada despite the shorter absence.
    const GuildCliMember dayA = Offline(5, u"Cid", DAY + DAY / 5);
    const GuildCliMember dayB = Offline(6, u"Ada", DAY + 4 * DAY / 5);
    // Offline with zero minutes means the time is not known. It must sort after known times,
    // although its 0 seconds would be the smallest value.
    const GuildCliMember unknown = MakeMember(7, u"Abe", 3, 0, 0);
    struct Case {
        const GuildCliMember *lhs, *rhs;
        bool after;
    } cases[] = {
        {&onZed, &twoHours, false},  {&twoHours, &onZed, true},  // online first
        {&onAmy, &onZed, false},     {&onZed, &onAmy, true},     // then by name
        {&twoHours, &oneDay, false}, {&oneDay, &twoHours, true}, // smaller unit first
        {&dayA, &dayB, true},        {&dayB, &dayA, false},      // one day each: names
        {&unknown, &oneDay, true},   {&oneDay, &unknown, false}, // unknown time last
        {&unknown, &unknown, false},
    };
    // Pairs are tried in both directions because the order must be strict: a member never goes
    // after itself, and of two different members here exactly one goes after the other.
    for (const Case& c : cases)
        EXPECT_EQ(GuildMemberGoesAfter(*c.lhs, *c.rhs, now), c.after)
            << c.lhs->memberId << " " << c.rhs->memberId;
    EXPECT_EQ(GuildMemberSecondsOffline(twoHours, now), 2 * HOUR);
    EXPECT_EQ(GuildMemberSecondsOffline(unknown, now), 0u);
}

TEST(GuildRosterRules, FullWidthNamesCompareWithinTheirField) {
    s_guild = FakeGuild{};
    // Both names are filled to the last character with no terminator and differ only there. The
    // comparison has to reach that character and stop at GUILD_PERSON_CHARS instead of looking for
    // a zero. Both members are online, so the clock value 0 plays no part.
    GuildCliMember a = MakeMember(1, u"", 3, 1), b = MakeMember(2, u"", 3, 1);
    for (char16_t& c : a.characterName)
        c = u'q';
    for (char16_t& c : b.characterName)
        c = u'q';
    b.characterName[GUILD_PERSON_CHARS - 1] = u'r';
    EXPECT_FALSE(GuildMemberGoesAfter(a, b, 0));
    EXPECT_TRUE(GuildMemberGoesAfter(b, a, 0));
}

TEST_F(GuildRosterTest, HeadersCountTheirMembers) {
    auto header = [](uint32_t rank, uint32_t online, uint32_t total) {
        CArray<char16_t> out;
        GuildCategoryHeader(rank, online, total, &out);
        return std::u16string(out.Ptr());
    };
    // Encoded on this thread's scratch buffers, as the roster does.
    auto named = [](uint32_t text) { return std::u16string(TextEncodeId(text)); };
    // The first three headers are a bare title: the leader's category, an empty one, and an
    // unknown rank even with 4 members. Invited players then show a total alone, and officers show
    // online and total.
    EXPECT_EQ(header(5, 1, 1), named(36697));
    EXPECT_EQ(header(3, 0, 0), named(36696));
    EXPECT_EQ(header(9, 0, 4), named(100298));
    EXPECT_EQ(header(1, 0, 2),
              std::u16string(TextEncode(33692, TEXT_PARAM_CODED1, named(35881).c_str(),
                                        TEXT_PARAM_NUM1, 2u, 0u)));
    EXPECT_EQ(header(4, 1, 3),
              std::u16string(TextEncode(35880, TEXT_PARAM_CODED1, named(36699).c_str(),
                                        TEXT_PARAM_NUM1, 1u, TEXT_PARAM_NUM1 + 1u, 3u, 0u)));
}

// Rank 1 needs an own rank of at least 4 in any guild state. Rank 2 needs that and a state of at
// least 40: an officer at 39 gets a different hint and no field, at 40 the field appears. Other
// ranks have neither hint nor field.
TEST(GuildRosterRules, InvitationCategoriesHintAndInviteByRankAndHall) {
    struct Case {
        uint32_t rank;
        int32_t own;
        uint32_t state, hint;
        bool invite;
    } cases[] = {
        {1, 3, 40, 36693, false}, {1, 4, 0, 516, true},     {1, 5, 40, 516, true},
        {2, 3, 40, 36694, false}, {2, 4, 39, 36695, false}, {2, 4, 40, 515, true},
        {2, 5, 41, 515, true},    {3, 5, 40, 0, false},     {5, 5, 40, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuildCategoryHintText(c.rank, c.own, c.state), c.hint) << c.rank << c.own;
        EXPECT_EQ(GuildCategoryInviteAllowed(c.rank, c.own, c.state), c.invite)
            << c.rank << " " << c.own << " " << c.state;
    }
}

TEST(GuildRosterRules, InviteKindsCostAndSendTheirTransactions) {
    // Indexed by invite kind, so the rows must stay in the order alliance, guest, member.
    const GuildInviteDef want[GUILD_INVITE_TYPES] = {
        {1000, 28231, 32, 0, TRANSACTION_INVITE_ALLIANCE, 523},
        {100, 28232, 20, 0, TRANSACTION_INVITE_GUEST, 524},
        {100, 28233, 20, 0, TRANSACTION_INVITE_MEMBER, 525},
    };
    for (uint32_t t = 0; t < GUILD_INVITE_TYPES; ++t) {
        GuildInviteDef def{};
        ASSERT_TRUE(GuildInviteDefGet(t, &def));
        EXPECT_EQ(def.goldCost, want[t].goldCost);
        EXPECT_EQ(def.shortGoldText, want[t].shortGoldText);
        EXPECT_EQ(def.maxChars, want[t].maxChars);
        EXPECT_EQ(def.transaction, want[t].transaction);
        EXPECT_EQ(def.confirmText, want[t].confirmText);
    }
    GuildInviteDef def{};
    // GUILD_INVITE_TYPES is the first value past the table, which checks the bound exactly.
    EXPECT_FALSE(GuildInviteDefGet(GUILD_INVITE_TYPES, &def));
}

TEST_F(GuildRosterTest, CategoriesFollowRanksAndTheRightToManage) {
    s_guild.ownRank = 3;
    Add(MakeMember(1, u"Aldo", 5, 1));
    Add(MakeMember(2, u"Bo", 3, 1));
    Add(MakeMember(3, u"Cy", 3, 0));
    const uint32_t roster = Roster();
    // The invitation categories 1 and 2 are absent: they are empty and a plain member may not
    // invite.
    EXPECT_EQ(Ranks(roster), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(Header(roster, 3), Expected(3, 1, 2));
    // Bo is online and Cy is not, so Bo comes first; the header above counts the same pair as 1 of
    // 2.
    EXPECT_EQ(Keys(roster, 3), (std::vector<uint32_t>{2, 3}));
    // An officer also sees the empty invitation categories, with their invite fields.
    s_guild.ownRank = 4;
    // The own rank is set in the guild state before the broadcast and also passed in it, so both
    // sources agree when the roster reacts.
    FrameBroadcastMsg(UI_MSG_GUILD_OWN_RANK, reinterpret_cast<void*>(uintptr_t(4)), nullptr);
    EXPECT_EQ(Ranks(roster), (std::vector<uint32_t>{1, 2, 3, 5}));
    EXPECT_NE(FrameGetChild(Category(roster, 1), GUILD_CATEGORY_CHILD_INVITE), 0u);
    EXPECT_NE(FrameGetChild(Category(roster, 2), GUILD_CATEGORY_CHILD_INVITE), 0u);
    // Demoted, he loses them again.
    s_guild.ownRank = 3;
    FrameBroadcastMsg(UI_MSG_GUILD_OWN_RANK, reinterpret_cast<void*>(uintptr_t(3)), nullptr);
    EXPECT_EQ(Ranks(roster), (std::vector<uint32_t>{3, 5}));
}

// Every category's header shows its title from the start, the empty invitation ones too.
TEST_F(GuildRosterTest, CategoryHeadersShowTheirTitles) {
    s_guild.ownRank = 4;
    Add(MakeMember(1, u"Aldo", 4, 1));
    const uint32_t roster = Roster();
    ASSERT_EQ(Ranks(roster), (std::vector<uint32_t>{1, 2, 4}));
    // No member has rank 1 or 2, so no member record could have triggered these headers; they must
    // be set when the categories are made.
    EXPECT_EQ(Header(roster, 1), Expected(1, 0, 0));
    EXPECT_EQ(Header(roster, 2), Expected(2, 0, 0));
    EXPECT_EQ(Header(roster, 4), Expected(4, 1, 1));
}

TEST_F(GuildRosterTest, MembersComeGoAndMoveBetweenCategories) {
    s_guild.ownRank = 4;
    Add(MakeMember(1, u"Aldo", 4, 1));
    const uint32_t roster = Roster();
    GuildCliMember bo = MakeMember(2, u"Bo", 3, 0, 5);
    Add(bo);
    // Points at the stored record, not at the local copy, as the later updates do too.
    FrameBroadcastMsg(UI_MSG_GUILD_MEMBER_ADDED, &s_guild.members[2], nullptr);
    EXPECT_EQ(Keys(roster, 3), std::vector<uint32_t>{2});
    EXPECT_EQ(Header(roster, 3), Expected(3, 0, 1));
    // Online now: the count follows.
    s_guild.members[2].status = 1;
    // Holds a pointer to the stored record, so the same message serves again after the promotion:
    // the record is changed first, then the update is broadcast.
    UiMsgGuildMemberUpdated update = {.member = &s_guild.members[2], .receivedAt = 0, .status = 0};
    FrameBroadcastMsg(UI_MSG_GUILD_MEMBER_UPDATED, &update, nullptr);
    EXPECT_EQ(Header(roster, 3), Expected(3, 1, 1));
    // Promoted: moves to the officers, and the empty member category goes.
    s_guild.members[2].rank = 4;
    FrameBroadcastMsg(UI_MSG_GUILD_MEMBER_UPDATED, &update, nullptr);
    EXPECT_EQ(Keys(roster, 4), (std::vector<uint32_t>{1, 2}));
    // Category 3 lost its last member and is removed, while 1 and 2 stay though empty because the
    // own rank of 4 may invite.
    EXPECT_EQ(Ranks(roster), (std::vector<uint32_t>{1, 2, 4}));
    EXPECT_EQ(Header(roster, 4), Expected(4, 2, 2));
    // Removed: gone from its category; an unknown key changes nothing.
    FrameBroadcastMsg(UI_MSG_GUILD_MEMBER_REMOVED, reinterpret_cast<void*>(uintptr_t(2)), nullptr);
    s_guild.members.erase(2);
    FrameBroadcastMsg(UI_MSG_GUILD_MEMBER_REMOVED, reinterpret_cast<void*>(uintptr_t(99)), nullptr);
    EXPECT_EQ(Keys(roster, 4), std::vector<uint32_t>{1});
    EXPECT_EQ(Header(roster, 4), Expected(4, 1, 1));
    // An update without a record is dropped.
    FrameBroadcastMsg(UI_MSG_GUILD_MEMBER_UPDATED, nullptr, nullptr);
}

TEST_F(GuildRosterTest, UnknownRanksFromTheServerShowInACategoryOfTheirOwn) {
    Add(MakeMember(1, u"Aldo", 5, 1));
    Add(MakeMember(2, u"Odd", 0xFFFFFFFF, 1));
    Add(MakeMember(3, u"Odder", 0, 0));
    const uint32_t roster = Roster();
    // Ranks 0xFFFFFFFF and 0 both land in the category with code 0, ordered there like any other:
    // Odd is online and precedes Odder.
    EXPECT_EQ(Keys(roster, 0), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(Keys(roster, 5), std::vector<uint32_t>{1});
}

TEST_F(GuildRosterTest, CollapsingIsKeptInTheContext) {
    Add(MakeMember(1, u"Aldo", 5, 1));
    Add(MakeMember(2, u"Bo", 3, 1));
    uint32_t roster = Roster();
    const uint32_t header = FrameGetChild(Category(roster, 3), GUILD_CATEGORY_CHILD_HEADER);
    // The notice's first parameter is the new open state: null closes the category, the nonzero
    // value used further down opens it again.
    FrameNotifyParent(header, UI_GROUP_HEADER_NOTIFY_OPEN, nullptr, nullptr);
    // A set bit means collapsed, and the bit number is the rank, so closing rank 3 gives the mask
    // 8.
    EXPECT_EQ(GuildGetContext()->collapsedMemberCategories, 1u << 3);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Category(roster, 3), GUILD_CATEGORY_CHILD_MEMBERS)));
    FrameDestroy(roster);
    // A fresh roster has no memory of the old frames, so the collapsed state can come only from
    // the context mask. The frame ids of the first roster are gone, hence the new lookups below.
    roster = Roster();
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Category(roster, 3), GUILD_CATEGORY_CHILD_MEMBERS)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Category(roster, 5), GUILD_CATEGORY_CHILD_MEMBERS)));
    FrameNotifyParent(FrameGetChild(Category(roster, 3), GUILD_CATEGORY_CHILD_HEADER),
                      UI_GROUP_HEADER_NOTIFY_OPEN, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(GuildGetContext()->collapsedMemberCategories, 0u);
}

// Fixture for the invite field on its own, without a roster around it. The kind travels in the
// create parameter as an integer, not as a pointer to one.
class GuildInviteTest : public GuildRosterTest {
  protected:
    uint32_t Field(uint32_t type) {
        return Ctl(GuildInviteEditProc, 0, 0, 0, 200, 30, reinterpret_cast<void*>(uintptr_t(type)));
    }
    // Sets the text and then sends the change notice itself, as typing would, since the field
    // enables its button in response to that notice.
    static void Type(uint32_t field, const char16_t* name) {
        const uint32_t edit = FrameGetChild(field, GUILD_INVITE_EDIT_CHILD_EDIT);
        CtlEditSetText(edit, name);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    // Stands in for the Enter key in the edit control, which starts the same checks of gold and
    // confirmation.
    static void Enter(uint32_t field) {
        FrameNotifyParent(FrameGetChild(field, GUILD_INVITE_EDIT_CHILD_EDIT), CTL_EDIT_NOTIFY_ENTER,
                          nullptr, nullptr);
    }
};

TEST_F(GuildInviteTest, ShortGoldIsReportedBeforeAnythingIsSent) {
    Ctl(GuildWindowProc, 0, 0, 0, 10, 10, nullptr, 7); // the transactions need the window
    const uint32_t field = Field(GUILD_INVITE_GUEST);
    const uint32_t button = FrameGetChild(field, GUILD_INVITE_EDIT_CHILD_BUTTON);
    EXPECT_FALSE(FrameIsEnabled(button));
    Type(field, u"Dara");
    EXPECT_TRUE(FrameIsEnabled(button));
    // One short of the 100 that a guest invite costs; the 100 set further down is just enough, so
    // the limit is tested on both sides.
    s_guild.gold = 99;
    Enter(field);
    EXPECT_NE(FrameGetChild(field, GUILD_INVITE_EDIT_CHILD_ERROR), 0u);
    EXPECT_EQ(FrameGetChild(field, GUILD_INVITE_EDIT_CHILD_CONFIRM), 0u);
    EXPECT_TRUE(s_guild.sent.empty());
    // Enough gold: asks first, sends once confirmed, then empties the field.
    s_guild.gold = 100;
    Enter(field);
    // A new attempt clears the error left by the failed one, and the confirmation child appears in
    // its place.
    EXPECT_EQ(FrameGetChild(field, GUILD_INVITE_EDIT_CHILD_ERROR), 0u);
    const uint32_t confirm = FrameGetChild(field, GUILD_INVITE_EDIT_CHILD_CONFIRM);
    ASSERT_NE(confirm, 0u);
    EXPECT_TRUE(s_guild.sent.empty());
    // The answer goes to the confirmation's parent, the invite field, which sends the transaction
    // with the typed name only now.
    FrameNotifyParent(confirm, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    ASSERT_EQ(s_guild.sent.size(), 1u);
    EXPECT_EQ(s_guild.sent[0].type, TRANSACTION_INVITE_GUEST);
    EXPECT_EQ(s_guild.sent[0].name, u"Dara");
    EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(field, GUILD_INVITE_EDIT_CHILD_EDIT)), 0u);
    // Emptying the field after sending disables the button again, so the next invite needs a new
    // name.
    EXPECT_FALSE(FrameIsEnabled(button));
}

TEST_F(GuildInviteTest, DeclinedConfirmationSendsNothing) {
    Ctl(GuildWindowProc, 0, 0, 0, 10, 10, nullptr, 7);
    const uint32_t field = Field(GUILD_INVITE_MEMBER);
    Type(field, u"Eve");
    Enter(field);
    const uint32_t confirm = FrameGetChild(field, GUILD_INVITE_EDIT_CHILD_CONFIRM);
    // Getting this far needs the fake guild's starting gold to cover the cost of 100; with less,
    // the error would show and there would be nothing to decline.
    ASSERT_NE(confirm, 0u);
    FrameNotifyParent(confirm, DLG_MSG_NOTIFY_NO, nullptr, nullptr);
    EXPECT_TRUE(s_guild.sent.empty());
}

using GuildInviteDeathTest = GuildInviteTest;
// GoogleTest runs the statement in a child process and matches the pattern against its error
// output, so the wording of the assertion is part of the test. Suites named with DeathTest at the
// end are run ahead of the others.
TEST_F(GuildInviteDeathTest, AnUnknownKindIsAProgrammingError) {
    EXPECT_DEATH(Field(GUILD_INVITE_TYPES), "inviteType < arrsize");
}

// Kept outside the test so that the lambda without captures can read it, and the test can change
// the answer between broadcasts.
const GuildTabard* s_ownTabard = nullptr;

TEST_F(GuildRosterTest, TheTabardFollowsTheOwnGuildsDesign) {
    // Guild 0 asks for the own guild's tabard here; any other id gets none, so a lookup with the
    // wrong id would leave the frame hidden.
    m_svc.GetTabard = [](uint32_t guild) { return guild == 0 ? s_ownTabard : nullptr; };
    s_ownTabard = nullptr;
    const uint32_t roster = Roster();
    const uint32_t tabard = FrameGetChild(roster, GUILD_ROSTER_CHILD_TABARD);
    ASSERT_NE(tabard, 0u);
    EXPECT_FALSE(FrameIsShown(tabard)) << "no design known yet";
    static const GuildTabard design{};
    s_ownTabard = &design;
    // Changing the pointer alone shows nothing; this message makes the tabard frame fetch the
    // design again.
    FrameBroadcastMsg(UI_MSG_GUILD_SRV137, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(tabard));
    // A design that is no longer known leaves the last one shown.
    s_ownTabard = nullptr;
    FrameBroadcastMsg(UI_MSG_GUILD_SRV137, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(tabard));
    FrameDestroy(roster);
}

} // namespace gurostertest
} // namespace
