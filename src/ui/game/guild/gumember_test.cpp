/*
 * Tests the menu rules, the roster entry and the details tooltip against guild data the tests set
 * in s_guild. The rule functions are called directly with made-up members, while entries and tips
 * are created as frames and driven by notices and messages. Started transactions are read from
 * s_guild.sent and whispers from s_whispers. Since entries look members up again, a test can
 * change or erase a stored record between two steps and check that the next step notices.
 */
#include "ui/game/guild/gumember.h"

#include "base/rtl/time.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/dialog/dlgmsg.h"
#include "const/constkey.h"
#include "ui/controls/uictldrop.h"
#include "ui/game/chat/gmchat.h"
#include "ui/game/guild/gu_test_util.h"
#include "ui/game/guild/guroster.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {
namespace gumembertest {

using namespace gutest;

// Filled by WhisperListener and cleared in SetUp, so names do not carry over from one test to the
// next.
std::vector<std::u16string> s_whispers;
// Registers for the whisper broadcast when created, and still passes the create message on to the
// base. The name is copied into a string at once, because the sender's buffer does not outlast the
// broadcast.
int WhisperListener(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameRegisterMsg(hdr->frameId, UI_MSG_START_WHISPER);
    } else if (hdr->msgId == UI_MSG_START_WHISPER) {
        s_whispers.emplace_back(static_cast<const char16_t*>(p1));
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The fields of GuildMenuItem that the tests compare. ownGuildName is left out, so these
// comparisons do not cover it.
struct Item {
    uint32_t group, code, text;
    bool disabled;
    bool operator==(const Item&) const = default;
};
// Lets a failed comparison print the items as readable numbers.
std::ostream& operator<<(std::ostream& os, const Item& i) {
    return os << "{" << i.group << "," << i.code << "," << i.text << "," << i.disabled << "}";
}
std::vector<Item> Menu(const GuildCliMember& m) {
    GuildMenuItem items[GUILD_MEMBER_MENU_MAX];
    const uint32_t n = GuildMemberBuildMenu(m, items);
    std::vector<Item> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back({items[i].group, items[i].code, items[i].text, items[i].disabled});
    return out;
}

class GuildMemberTest : public GuildTest {
  protected:
    void SetUp() override {
        GuildTest::SetUp();
        s_whispers.clear();
    }
    // Stores the member under its id, replacing an earlier one. The returned reference is to the
    // stored record, so changes made through it are seen by the next lookup.
    GuildCliMember& Put(const GuildCliMember& m) { return s_guild.members[m.memberId] = m; }
    uint32_t Entry(uint32_t key) {
        // Takes the stored record as create parameter; at() throws for a key that was not put in
        // first.
        return Ctl(GuildMemberProc, 0, 0, 0, 300, 20, &s_guild.members.at(key));
    }
    static void Choose(uint32_t entry, uint32_t code) {
        // Sends the notice from the action child, so it arrives in the entry under the right child
        // code. No menu is opened, which lets a test choose codes that the menu would not offer.
        FrameNotifyParent(FrameGetChild(entry, GUILD_MEMBER_CHILD_ACTION),
                          UI_DROPMENU_NOTIFY_CHOSEN, reinterpret_cast<void*>(uintptr_t(code)),
                          nullptr);
    }
    static void Answer(uint32_t entry, uint32_t notify) {
        const uint32_t dialog = FrameGetChild(entry, GUILD_MEMBER_CHILD_CONFIRM);
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_NE(dialog, 0u);
        FrameNotifyParent(dialog, notify, nullptr, nullptr);
    }
    static std::u16string Text(uint32_t frame) {
        CArray<char16_t> coded;
        CtlTextGetCodedText(frame, &coded);
        return coded.Count() ? coded.Ptr() : u"";
    }
};

TEST_F(GuildMemberTest, MenusOfferWhatTheRanksAllow) {
    using V = std::vector<Item>;
    const Item whisper{0, 19, 443, false};
    // Expected codes and texts are written as plain numbers, so a changed constant shows up as a
    // failure here.
    struct Case {
        int32_t own;
        uint32_t rank, status;
        V items;
    } cases[] = {
        // An officer: nothing on the leader or another officer but a whisper.
        {4, 5, 1, V{whisper}},
        {4, 4, 1, V{whisper}},
        {4, 3, 1, V{whisper, {2, 16, 568, false}, {2, 13, 562, false}}},
        {4, 2, 0, V{{2, 11, 563, false}}},
        {4, 1, 1, V{whisper, {1, 18, 548, false}}},
        // The leader.
        {5, 4, 0, V{{2, 13, 562, false}, {2, 2, 561, false}, {2, 1, 560, false}}},
        {5, 3, 0, V{{2, 16, 568, false}, {2, 13, 562, false}, {2, 2, 561, false}}},
        {5, 2, 0, V{{2, 11, 563, false}}},
        // A member may only whisper; nothing at all to someone offline.
        {3, 4, 1, V{whisper}},
        {3, 2, 0, V{}},
        // Ranks the window does not know offer nothing beyond what is safe.
        {5, 0xFFFFFFFF, 0, V{}},
    };
    for (const Case& c : cases) {
        s_guild.ownRank = c.own;
        // Bo is not the player's own name, so each case takes the branch for other members.
        EXPECT_EQ(Menu(MakeMember(2, u"Bo", c.rank, c.status)), c.items)
            << c.own << " on " << c.rank;
    }
}

TEST_F(GuildMemberTest, OwnEntryOffersLeavingOrDisbanding) {
    using V = std::vector<Item>;
    // The name makes this the own entry, since the id plays no part in that decision.
    const GuildCliMember self = MakeMember(1, u"Aldo", 5, 1);
    s_guild.ownRank = 5;
    s_guild.ranksAbove3 = 1;
    EXPECT_EQ(Menu(self), (V{{0, 3, 567, false}}));
    // A guild of its own leads an alliance of itself alone: nothing stops the disband.
    s_guild.allianceLeader = true;
    EXPECT_EQ(Menu(self), (V{{0, 3, 567, false}}));
    // Two members above rank 3 are enough to block the disband; the item stays in the menu but is
    // disabled and has another text.
    s_guild.ranksAbove3 = 2;
    EXPECT_EQ(Menu(self), (V{{0, 3, 641, true}}));
    // The count is still 2, so both obstacles hold now. The alliance is tested first and its text
    // wins.
    s_guild.allianceOthers = true;
    EXPECT_EQ(Menu(self), (V{{0, 3, 1852, true}}));
    for (int32_t rank : {3, 4}) {
        // The record itself keeps rank 5 throughout: the own entry's menu follows the rank given
        // by the service, not the one in the record.
        s_guild.ownRank = rank;
        EXPECT_EQ(Menu(self), (V{{0, 15, 564, false}})) << rank;
    }
    s_guild.ownRank = 2;
    EXPECT_EQ(Menu(self), V{});
}

TEST_F(GuildMemberTest, ActionButtonEnabledForOnlineLowerRanksOrOneself) {
    // Rank 3 over an offline rank 2 is refused, because managing needs more than rank 3. Aldo at
    // the same rank as the player passes by name alone, and 0xFFFFFFFF counts as a huge rank, not
    // as one below 5.
    struct Case {
        int32_t own;
        const char16_t* name;
        uint32_t rank, status;
        bool enabled;
    } cases[] = {
        {3, u"Bo", 2, 1, true},  {3, u"Bo", 2, 0, false},  {4, u"Bo", 3, 0, true},
        {4, u"Bo", 4, 0, false}, {4, u"Aldo", 4, 0, true}, {5, u"Bo", 0xFFFFFFFF, 0, false},
    };
    for (const Case& c : cases) {
        s_guild.ownRank = c.own;
        EXPECT_EQ(GuildMemberActionEnabled(MakeMember(2, c.name, c.rank, c.status)), c.enabled)
            << c.own << " " << c.rank << " " << c.status;
    }
    s_guild.ownName.clear(); // the own name not known yet: nobody is oneself
    EXPECT_FALSE(GuildMemberIsSelf(MakeMember(1, u"", 4, 0)));
}

TEST_F(GuildMemberTest, ShownTimeIsKnownOrTheOfflineText) {
    GuildCliMember m = MakeMember(2, u"Bo", 3, 0, 0);
    GuildMemberShown shown = GuildMemberShownState(m, s_guild.clock);
    EXPECT_FALSE(shown.online);
    EXPECT_EQ(shown.count, 0u);
    // One minute and thirty seconds: one minute.
    m.minutesOffline = 1;
    // The clock is in milliseconds, so the record is 30 seconds old; with the minute it carries
    // that makes 90 seconds, and the half minute is cut off.
    m.receivedAt = s_guild.clock - 30000;
    shown = GuildMemberShownState(m, s_guild.clock);
    EXPECT_EQ(shown.unit, uint32_t(TIME_UNIT_MINUTES));
    EXPECT_EQ(shown.count, 1u);
    // The time offline is still set, so this also checks that the status takes precedence.
    m.status = 2;
    EXPECT_TRUE(GuildMemberShownState(m, s_guild.clock).online);
    // The last value is for status 4, one past the end of the table.
    const uint32_t texts[] = {493, 494, 492, 491, 493};
    for (uint32_t s = 0; s < std::size(texts); ++s)
        EXPECT_EQ(GuildMemberStatusText(s), texts[s]) << s;
}

TEST_F(GuildMemberTest, EntryShowsStatusOrElapsedTimeAndInvitedHaveNone) {
    Put(MakeMember(2, u"Bo", 3, 1));
    GuildCliMember& cy = Put(MakeMember(3, u"Cy", 3, 0, 1));
    // Changed through the reference before the entry is created, so its first text already counts
    // these 30 seconds.
    cy.receivedAt = s_guild.clock - 30000;
    Put(MakeMember(4, u"Di", 1, 0));
    const uint32_t bo = Entry(2), cyEntry = Entry(3), di = Entry(4);
    EXPECT_EQ(Text(FrameGetChild(bo, GUILD_MEMBER_CHILD_STATUS)), Coded(494));
    EXPECT_EQ(Text(FrameGetChild(cyEntry, GUILD_MEMBER_CHILD_STATUS)),
              std::u16string(ConstTimeFormatElapsed(TimeUnitCount{TIME_UNIT_MINUTES, 1})));
    // Rank 1 is invited, for which no status child is created, so the lookup gives 0.
    EXPECT_EQ(FrameGetChild(di, GUILD_MEMBER_CHILD_STATUS), 0u);
    EXPECT_TRUE(FrameSendMsg(bo, GUILD_MEMBER_MSG_IS_ONLINE, nullptr, nullptr));
    EXPECT_FALSE(FrameSendMsg(cyEntry, GUILD_MEMBER_MSG_IS_ONLINE, nullptr, nullptr));
    // An hour later the time ages on the refresh.
    FrameSendMsg(cyEntry, GUILD_MEMBER_MSG_REFRESH_TIME,
                 reinterpret_cast<void*>(uintptr_t(s_guild.clock + 3600 * 1000)), nullptr);
    // The first 90 seconds and the added 3600 make 3690, which is shown as 1 hour. The time comes
    // from the message; the service clock has not moved.
    EXPECT_EQ(Text(FrameGetChild(cyEntry, GUILD_MEMBER_CHILD_STATUS)),
              std::u16string(ConstTimeFormatElapsed(TimeUnitCount{TIME_UNIT_HOURS, 1})));
}

TEST_F(GuildMemberTest, ConfirmedActionsStartTheirTransactionByMemberName) {
    Ctl(GuildWindowProc, 0, 0, 0, 10, 10, nullptr, 7);
    s_guild.ownRank = 5;
    Put(MakeMember(2, u"Bo", 3, 1));
    const uint32_t entry = Entry(2);
    Choose(entry, TRANSACTION_KICK);
    Answer(entry, DLG_MSG_NOTIFY_NO);
    EXPECT_TRUE(s_guild.sent.empty());
    // A refusal also has to close the dialog, not just send nothing.
    EXPECT_EQ(FrameGetChild(entry, GUILD_MEMBER_CHILD_CONFIRM), 0u);
    Choose(entry, TRANSACTION_PROMOTE);
    Answer(entry, DLG_MSG_NOTIFY_YES);
    ASSERT_EQ(s_guild.sent.size(), 1u);
    EXPECT_EQ(s_guild.sent[0].type, TRANSACTION_PROMOTE);
    // The transaction carries the member name, not the name Bo shown in the row.
    EXPECT_EQ(s_guild.sent[0].name, u"m_Bo");
    // A member gone while the dialog was open is not acted on.
    Choose(entry, TRANSACTION_KICK);
    // Erased only after the choice, since Choose itself opens no dialog for a member it cannot
    // find.
    s_guild.members.erase(2);
    Answer(entry, DLG_MSG_NOTIFY_YES);
    EXPECT_EQ(s_guild.sent.size(), 1u);
    // Codes that are not actions open nothing.
    Choose(entry, 99);
    EXPECT_EQ(FrameGetChild(entry, GUILD_MEMBER_CHILD_CONFIRM), 0u);
}

TEST_F(GuildMemberTest, LeavingNamesNoMemberAndWhisperNeedsAnOnlineMember) {
    Ctl(GuildWindowProc, 0, 0, 0, 10, 10, nullptr, 7);
    Ctl(WhisperListener, 0, 0, 0, 1, 1, nullptr, 8);
    s_guild.ownRank = 4;
    Put(MakeMember(1, u"Aldo", 4, 1));
    Put(MakeMember(2, u"Bo", 3, 0));
    const uint32_t self = Entry(1), bo = Entry(2);
    Choose(self, TRANSACTION_LEAVE);
    Answer(self, DLG_MSG_NOTIFY_YES);
    ASSERT_EQ(s_guild.sent.size(), 1u);
    // The transaction number is taken from the sent record itself, so it always matches and only
    // the other fields are checked.
    EXPECT_EQ(s_guild.sent[0], (Sent{TRANSACTION_LEAVE, u"", 0, s_guild.sent[0].txn}));
    Choose(bo, GUILD_MEMBER_ACTION_WHISPER);
    EXPECT_TRUE(s_whispers.empty());
    // Only the stored record changes and the entry is not told; the second choice works because
    // the member is looked up again.
    s_guild.members[2].status = 1;
    Choose(bo, GUILD_MEMBER_ACTION_WHISPER);
    EXPECT_EQ(s_whispers, std::vector<std::u16string>{u"Bo"});
}

TEST_F(GuildMemberTest, DetailsShowWhatTheMemberHas) {
    GuildCliMember& bo = Put(MakeMember(2, u"Bo", 3, 0, 0));
    // Copying writes two characters and no terminator. Without the clearing, the old m_Bo would
    // turn into BoBo and differ from the shown name.
    std::fill(std::begin(bo.memberName), std::end(bo.memberName), u'\0');
    std::u16string(u"Bo").copy(bo.memberName, GUILD_PERSON_CHARS); // same as the shown name
    const uint32_t key = 2;
    const uint32_t tip = Ctl(GuildMemberTipProc, 0, 0, 0, 200, 200, &key);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(tip, 1)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(tip, 4))); // no comment
    EXPECT_EQ(Text(FrameGetChild(tip, 5)),
              std::u16string(TextEncode(557, TEXT_PARAM_CODED1, Coded(493).c_str(), 0u)));
    // An update of this member refreshes it; a guest shows no comment or status.
    bo.rank = 2;
    std::u16string(u"Bob").copy(bo.memberName, GUILD_PERSON_CHARS);
    UiMsgGuildMemberUpdated update = {.member = &bo, .receivedAt = 0, .status = 0};
    // The payload serves to match the key. The tip then reads the changed rank and name from the
    // service.
    FrameBroadcastMsg(UI_MSG_GUILD_MEMBER_UPDATED, &update, nullptr);
    // Bob now differs from the title, so the member name line appears.
    EXPECT_TRUE(FrameIsShown(FrameGetChild(tip, 1)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(tip, 5)));
    // A member the service no longer knows leaves an empty tip.
    s_guild.members.clear();
    // A new tip is needed, because clearing the members sends no message to the first one.
    const uint32_t gone = Ctl(GuildMemberTipProc, 0, 0, 0, 200, 200, &key, 2);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(gone, 0)));
}

} // namespace gumembertest
} // namespace

namespace {
namespace gumembertest {

// Opens an entry's menu; the enabled state of its first and last items, and whether there is
// more than one (the list's items share their codes, so only the ends can be found).
struct MenuEnds {
    bool firstEnabled, lastEnabled, several;
    bool operator==(const MenuEnds&) const = default;
};
MenuEnds OpenMenu(uint32_t entry) {
    const uint32_t menu = FrameGetChild(entry, GUILD_MEMBER_CHILD_ACTION);
    const uint32_t button = FrameGetChild(menu, UI_DROPMENU_CODE_BUTTON);
    // The list is looked up after this notice, since it is the press that opens it.
    FrameNotifyParent(button, UI_DROPMENU_BTN_NOTIFY_PRESS, nullptr, nullptr);
    const uint32_t list = FrameGetChild(menu, UI_DROPMENU_CODE_LIST);
    uint32_t first = 0, last = 0;
    if (list) {
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, nullptr);
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_LAST, 0, &last, nullptr);
    }
    // Without a list both ids stay 0 and this fails. The return below tests each id before using
    // it.
    EXPECT_NE(first, 0u);
    return {first && FrameIsEnabled(first), last && FrameIsEnabled(last), first != last};
}

TEST_F(GuildMemberTest, ActionButtonOpensTheMenuOfWhatTheRanksAllow) {
    s_guild.ownRank = 4;
    // Plays no part while the player is an officer; it is what disables the disband further down.
    s_guild.ranksAbove3 = 2;
    Put(MakeMember(1, u"Aldo", 4, 1));
    Put(MakeMember(2, u"Bo", 3, 1));
    Put(MakeMember(3, u"Cy", 5, 0));
    const uint32_t bo = Entry(2), cy = Entry(3);
    // Whisper, a separator, promote and kick.
    EXPECT_EQ(OpenMenu(bo), (MenuEnds{true, true, true}));
    // The leader offline is out of an officer's reach.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(cy, GUILD_MEMBER_CHILD_ACTION)));
    // Promoted to leader, the own entry offers a disband it cannot carry out.
    s_guild.ownRank = 5;
    // The record still says rank 4, but the own rank of 5 from the service decides the menu.
    const uint32_t self = Entry(1);
    // The single item is both first and last, so several is false, and it is disabled because two
    // members stand above rank 3.
    EXPECT_EQ(OpenMenu(self), (MenuEnds{false, false, false}));
}

} // namespace gumembertest
} // namespace
