/*
 * Tests the invitation, announcement and history frames against a fake guild service. The button
 * and time rules are called directly as plain functions. The frame tests first fill the shared
 * s_guild with rank, invitations and texts, then create a frame, drive it with child notices and
 * broadcasts as the service would, and read the result back from its child controls. Requests that
 * reach the service are recorded in s_guild, while travel requests arrive as broadcasts that a
 * listener frame copies into s_travelKeys. State has to be in place before the frame is created,
 * and a test that sends a transaction opens the guild window first.
 */
#include "ui/game/guild/guinvite.h"

#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "ui/game/guild/gu_test_util.h"
#include "ui/root/uistate.h"

#include <string>
#include <vector>

namespace {
namespace guinvitetest {

using namespace gutest;

constexpr uint32_t MINUTE_MS = 60000;

// Builds a zeroed invitation, so the copied names end in a null although copy() writes none. It is
// stamped with the fake clock's current time, so ageMinutes alone decides how old it looks. Every
// guid byte holds the slot number, which lets a test tell from a travel key which invitation it
// came from: slot 6 gives a key of all sixes.
GuildCliInvite MakeInvite(uint32_t slot, uint32_t kind, const char16_t* guild,
                          uint32_t ageMinutes = 0) {
    GuildCliInvite invite{};
    std::u16string(guild).copy(invite.guildName, GUILD_NAME_CHARS);
    std::u16string(u"TG").copy(invite.tag, GUILD_TAG_COPY_CHARS);
    std::u16string(u"Inviter").copy(invite.inviterName, GUILD_NAME_CHARS);
    invite.value2 = ageMinutes;
    invite.receivedAt = s_guild.clock;
    invite.slot = slot;
    invite.kind = kind;
    for (uint8_t& b : invite.guid)
        b = uint8_t(slot);
    return invite;
}

// Keys in the order they were broadcast. This outlives a single test, so the fixture's SetUp
// empties it.
std::vector<std::vector<uint8_t>> s_travelKeys;
// Registers for the travel message while it is being created, then lets creation go on to the base
// procedure. A frame of this kind must therefore exist before the click whose travel request is to
// be seen.
int TravelListener(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameRegisterMsg(hdr->frameId, UI_MSG_TRAVEL_KEY);
    } else if (hdr->msgId == UI_MSG_TRAVEL_KEY) {
        const auto* key =
            reinterpret_cast<const uint8_t*>(static_cast<const UiMsgTravelKey*>(p1)->key);
        // The bytes are copied because the key belongs to the sender's message. The length is the
        // key field's size in bytes, so a comparison with GUILD_GUID_BYTES values checks the size
        // as well as the content.
        s_travelKeys.emplace_back(key, key + sizeof(UiMsgTravelKey::key));
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Shared helpers for the frame tests. They stand in for the service by changing s_guild and
// broadcasting, and for the player by sending child notices straight to the parent frame.
class GuildInvitationTest : public GuildTest {
  protected:
    void SetUp() override {
        GuildTest::SetUp();
        s_travelKeys.clear();
    }
    // The invitation is stored before the broadcast, so a handler finds it both in the message and
    // in the store. The pointer sent is to the stored entry, not to the caller's temporary.
    void Invite(const GuildCliInvite& invite) {
        s_guild.invites[invite.slot] = invite;
        FrameBroadcastMsg(UI_MSG_GUILD_INVITE_ADDED, &s_guild.invites[invite.slot], nullptr);
    }
    // Erases first, so a list that looks at the store while handling the notice no longer finds
    // the slot. The slot number itself travels in the pointer parameter.
    static void Uninvite(uint32_t slot) {
        s_guild.invites.erase(slot);
        FrameBroadcastMsg(UI_MSG_GUILD_INVITE_REMOVED, reinterpret_cast<void*>(uintptr_t(slot)),
                          nullptr);
    }
    // The transactions need the guild window.
    uint32_t Window() { return Ctl(GuildWindowProc, 0, 0, 0, 500, 400, nullptr, 9); }
    // The kind is passed as the pointer's value, not as a pointer to it. Alliance invitations,
    // kind 0, are therefore created with a null parameter.
    uint32_t List(uint32_t kind) {
        return Ctl(GuildInvitationListProc, 0, 0, 0, 300, 200,
                   reinterpret_cast<void*>(uintptr_t(kind)));
    }
    static uint32_t Items(uint32_t list) {
        return FrameGetChild(list, GUILD_INVITE_LIST_CHILD_LIST);
    }
    static std::vector<uint32_t> Codes(uint32_t list) {
        return ctltest::FrameListCodes(Items(list));
    }
    // Sends the entry's own notice to its parent in place of a mouse click. An entry with that
    // code must already be in the list.
    static void Select(uint32_t list, uint32_t code) {
        FrameNotifyParent(CtlFrameListGetItemFrameId(Items(list), code),
                          GUILD_INVITATION_NOTIFY_SELECT, nullptr, nullptr);
    }
    // Goes directly to the parent without a press passing through the button, so tests check
    // Enabled before relying on a click.
    static void Click(uint32_t parent, uint32_t code) {
        FrameNotifyParent(FrameGetChild(parent, code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    }
    // Needs both states, because the button rules can report a hidden button as enabled: a guest
    // list's decline is one. A false result does not say which of the two failed.
    static bool Enabled(uint32_t list, uint32_t code) {
        const uint32_t button = FrameGetChild(list, code);
        return FrameIsShown(button) && FrameIsEnabled(button);
    }
    // Ends transaction txn. Despite the message's name it also carries success, as code 0; other
    // codes are failures.
    static void Result(uint32_t txn, uint32_t code) {
        UiMsgGuildNotAllowed notice = {txn, code};
        FrameBroadcastMsg(UI_MSG_GUILD_NOT_ALLOWED, &notice, nullptr);
    }
    // Returns the text in its coded form, not as displayed, so expected values are built with
    // TextEncode using the same text id and parameters.
    static std::u16string Text(uint32_t frame) {
        CArray<char16_t> text;
        CtlTextGetCodedText(frame, &text);
        return text.Count() ? text.Ptr() : u"";
    }
};

TEST(GuildInvitationRules, ButtonsFollowKindRankAndPendingRequests) {
    struct Case {
        uint32_t kind;
        int32_t rank;
        bool world, selected, selectedPending, acceptPending;
        // In the order accept shown, decline shown, accept enabled, decline enabled. Shown and
        // enabled are judged separately: an alliance list at rank 4 hides both buttons yet still
        // reports them enabled.
        GuildInviteButtons want;
    } cases[] = {
        // Alliance invitations are answered by the leader only.
        {0, 5, true, true, false, false, {true, true, true, true}},
        {0, 4, true, true, false, false, {false, false, true, true}},
        // Guests accept only, and only where they may travel.
        {1, 3, true, true, false, false, {true, false, true, true}},
        {1, 3, false, true, false, false, {false, false, true, true}},
        {2, 1, true, false, false, false, {true, true, false, false}},
        // An accept under way holds every accept; a request holds its own invitation.
        {2, 1, true, true, false, true, {true, true, false, true}},
        {2, 1, true, true, true, false, {true, true, false, false}},
        {3, 5, true, true, false, false, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        const GuildInviteButtons b = GuildInvitationButtons(c.kind, c.rank, c.world, c.selected,
                                                            c.selectedPending, c.acceptPending);
        EXPECT_EQ(b.acceptShown, c.want.acceptShown) << c.kind << " " << c.rank;
        EXPECT_EQ(b.declineShown, c.want.declineShown) << c.kind << " " << c.rank;
        EXPECT_EQ(b.acceptEnabled, c.want.acceptEnabled) << c.kind << " " << c.rank;
        EXPECT_EQ(b.declineEnabled, c.want.declineEnabled) << c.kind << " " << c.rank;
    }
}

TEST(GuildInvitationRules, GuestInvitationsCountDownEightHours) {
    // A plain TEST runs no fixture setup, so the shared fake is reset here.
    s_guild = FakeGuild{};
    struct Case {
        uint32_t ageMinutes, elapsedMs;
        uint32_t left, text, value;
    } cases[] = {
        {7 * 60 + 1, 0, 59, 520, 59},    // under an hour: minutes
        {6 * 60 + 59, 0, 61, 519, 2},    // hours round up
        {7 * 60, 0, 60, 519, 1},         //
        {0, 480 * MINUTE_MS, 0, 520, 0}, // run out on the clock
        {9 * 60, 0, 0, 520, 0},          // older than eight hours
        {0xFFFFFFFF, 0xFFFFFFFF, 0, 520, 0},
        {60, 59 * MINUTE_MS + 59999, 361, 519, 7}, // part minutes do not count
    };
    // Time left is 480 minutes less the age at receipt and the whole minutes since. In the last
    // row 60 + 59 leaves 361, which is six hours and a minute and so shows as 7 with the hours
    // text 519. At 59 minutes the text changes to 520 and the value is the minutes themselves. The
    // row of largest values must stop at 0 instead of wrapping to a large remainder.
    for (const Case& c : cases) {
        GuildCliInvite invite{};
        invite.value2 = c.ageMinutes;
        // A receipt time other than zero shows that elapsed time is a difference. Dividing the
        // bare clock in the last row would count 60 minutes instead of 59 and leave 360.
        invite.receivedAt = 5000;
        const uint32_t left = GuildInvitationMinutesLeft(invite, 5000 + c.elapsedMs);
        EXPECT_EQ(left, c.left) << c.ageMinutes;
        const GuildInviteTimeShown shown = GuildInvitationTimeShown(left);
        EXPECT_EQ(shown.text, c.text) << c.ageMinutes;
        EXPECT_EQ(shown.value, c.value) << c.ageMinutes;
    }
    // Across the clock's wrap.
    GuildCliInvite invite{};
    // Received 60000 ms before the 32-bit clock wraps and read 60000 ms after it. Unsigned
    // subtraction gives 120000 ms, two minutes, hence 478.
    invite.receivedAt = 0xFFFFFFFF - MINUTE_MS + 1;
    EXPECT_EQ(GuildInvitationMinutesLeft(invite, MINUTE_MS), 478u);
}

TEST_F(GuildInvitationTest, WithoutAGuildTheWindowListsGuestAndMembershipInvitations) {
    // Having no guild is what makes the window show the invitation page as its content, so this is
    // set before Window().
    s_guild.ownGuild = 0;
    s_guild.invites[1] = MakeInvite(1, GUILD_INVITE_KIND_MEMBERSHIP, u"Oaks");
    s_guild.invites[2] = MakeInvite(2, GUILD_INVITE_KIND_GUEST, u"Elms");
    // Stored like the others but expected in neither list, since this page has no place for
    // alliance invitations.
    s_guild.invites[3] = MakeInvite(3, GUILD_INVITE_KIND_ALLIANCE, u"Ashes");
    s_guild.invites[4] = MakeInvite(4, GUILD_INVITE_KIND_MEMBERSHIP, u"Yews");
    const uint32_t page = FrameGetChild(Window(), GUILD_CHILD_CONTENT);
    ASSERT_NE(page, 0u);
    const uint32_t members = FrameGetChild(page, GUILD_INVITE_PAGE_CHILD_MEMBERSHIP);
    const uint32_t guests = FrameGetChild(page, GUILD_INVITE_PAGE_CHILD_GUEST);
    EXPECT_NE(FrameGetChild(page, GUILD_INVITE_PAGE_CHILD_CREATE_TITLE), 0u);
    EXPECT_EQ(Codes(members), (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(Codes(guests), (std::vector<uint32_t>{2}));
    // The entry names the guild and its tag.
    const uint32_t entry = CtlFrameListGetItemFrameId(Items(members), 4);
    EXPECT_EQ(Text(FrameGetChild(entry, GUILD_INVITATION_CHILD_GUILD)),
              std::u16string(TextEncode(510, TEXT_PARAM_LITERAL1, u"Yews", TEXT_PARAM_LITERAL1 + 1u,
                                        u"TG", 0u)));
    // Membership entries get no time field at all; the guest entry in the next test has one.
    EXPECT_EQ(FrameGetChild(entry, GUILD_INVITATION_CHILD_TIME), 0u);
    // Invitations come and go with the service's notices.
    Invite(MakeInvite(5, GUILD_INVITE_KIND_MEMBERSHIP, u"Firs"));
    Uninvite(1);
    EXPECT_EQ(Codes(members), (std::vector<uint32_t>{4, 5}));
    // In a guild, the page keeps only the guest invitations.
    s_guild.ownGuild = 7;
    // Creates the page directly, without the window around it, so that only ownGuild decides which
    // children it gets.
    const uint32_t guilded = Ctl(GuildInvitationPageProc, 0, 0, 0, 300, 300);
    EXPECT_NE(FrameGetChild(guilded, GUILD_INVITE_PAGE_CHILD_GUEST), 0u);
    EXPECT_EQ(FrameGetChild(guilded, GUILD_INVITE_PAGE_CHILD_MEMBERSHIP), 0u);
    EXPECT_EQ(FrameGetChild(guilded, GUILD_INVITE_PAGE_CHILD_CREATE_TITLE), 0u);
}

TEST_F(GuildInvitationTest, AcceptingAGuestInvitationTravelsAndSendsNothing) {
    Window();
    Ctl(TravelListener, 0, 0, 0, 1, 1);
    // Aged 421 minutes on arrival, which leaves 59 and so the minutes text 520 expected below.
    s_guild.invites[6] = MakeInvite(6, GUILD_INVITE_KIND_GUEST, u"Elms", 7 * 60 + 1);
    const uint32_t list = List(GUILD_INVITE_KIND_GUEST);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(list, GUILD_INVITE_LIST_CHILD_DECLINE)));
    // Nothing is selected yet, so accept is shown but cannot be pressed.
    EXPECT_FALSE(Enabled(list, GUILD_INVITE_LIST_CHILD_ACCEPT));
    const uint32_t entry = CtlFrameListGetItemFrameId(Items(list), 6);
    EXPECT_EQ(Text(FrameGetChild(entry, GUILD_INVITATION_CHILD_TIME)),
              std::u16string(TextEncode(520, TEXT_PARAM_NUM1, 59u, 0u)));
    Select(list, 6);
    ASSERT_TRUE(Enabled(list, GUILD_INVITE_LIST_CHILD_ACCEPT));
    Click(list, GUILD_INVITE_LIST_CHILD_ACCEPT);
    // Accepting as a guest makes no request to the guild service; the invitation's guid goes out
    // as a travel key instead.
    EXPECT_TRUE(s_guild.sent.empty());
    ASSERT_EQ(s_travelKeys.size(), 1u);
    EXPECT_EQ(s_travelKeys[0], std::vector<uint8_t>(GUILD_GUID_BYTES, 6));
    // A double click accepts the same way.
    FrameNotifyParent(entry, GUILD_INVITATION_NOTIFY_ACTIVATE, nullptr, nullptr);
    EXPECT_EQ(s_travelKeys.size(), 2u);
}

TEST_F(GuildInvitationTest, PendingRequestsHoldTheirButtonsUntilAnswered) {
    Window();
    s_guild.ownGuild = 0;
    for (uint32_t slot : {1u, 2u})
        s_guild.invites[slot] = MakeInvite(slot, GUILD_INVITE_KIND_MEMBERSHIP, u"Oaks");
    const uint32_t list = List(GUILD_INVITE_KIND_MEMBERSHIP);
    Select(list, 1);
    Click(list, GUILD_INVITE_LIST_CHILD_ACCEPT);
    ASSERT_EQ(s_guild.sent.size(), 1u);
    // Requests are numbered from 1 in the order sent, so this accept is transaction 1 and the
    // decline below is transaction 2. Slots and transaction numbers happen to match here.
    EXPECT_EQ(s_guild.sent[0], (Sent{TRANSACTION_ACCEPT_MEMBERSHIP, u"", 1, 1}));
    EXPECT_FALSE(Enabled(list, GUILD_INVITE_LIST_CHILD_ACCEPT));
    EXPECT_FALSE(Enabled(list, GUILD_INVITE_LIST_CHILD_DECLINE));
    // The other invitation may be declined but not accepted while the accept runs.
    Select(list, 2);
    EXPECT_FALSE(Enabled(list, GUILD_INVITE_LIST_CHILD_ACCEPT));
    ASSERT_TRUE(Enabled(list, GUILD_INVITE_LIST_CHILD_DECLINE));
    Click(list, GUILD_INVITE_LIST_CHILD_DECLINE);
    ASSERT_EQ(s_guild.sent.size(), 2u);
    EXPECT_EQ(s_guild.sent[1], (Sent{TRANSACTION_DECLINE_MEMBERSHIP, u"", 2, 2}));
    EXPECT_FALSE(Enabled(list, GUILD_INVITE_LIST_CHILD_DECLINE));
    // A failed decline frees its invitation; a success leaves the mark until it is removed.
    Result(2, 17);
    EXPECT_TRUE(Enabled(list, GUILD_INVITE_LIST_CHILD_DECLINE));
    // Transaction 1 is still unanswered, so accept stays held although invitation 2 itself is free
    // again.
    EXPECT_FALSE(Enabled(list, GUILD_INVITE_LIST_CHILD_ACCEPT));
    Result(1, 0);
    // Even after success the accept mark stays, and it blocks invitation 2 as well. Only the
    // removal of invitation 1 lifts it.
    EXPECT_FALSE(Enabled(list, GUILD_INVITE_LIST_CHILD_ACCEPT));
    Uninvite(1);
    EXPECT_TRUE(Enabled(list, GUILD_INVITE_LIST_CHILD_ACCEPT));
}

TEST_F(GuildInvitationTest, RefusedAcceptLeavesNothingPending) {
    Window();
    // The fake turns the request down as it is made. The attempt is still recorded in sent, but
    // the buttons must be usable again without any Result call.
    s_guild.refuseWith = 17;
    s_guild.invites[3] = MakeInvite(3, GUILD_INVITE_KIND_ALLIANCE, u"Ashes");
    const uint32_t list = List(GUILD_INVITE_KIND_ALLIANCE);
    Select(list, 3);
    Click(list, GUILD_INVITE_LIST_CHILD_ACCEPT);
    ASSERT_EQ(s_guild.sent.size(), 1u);
    EXPECT_EQ(s_guild.sent[0].type, TRANSACTION_ACCEPT_INVITE);
    EXPECT_TRUE(Enabled(list, GUILD_INVITE_LIST_CHILD_ACCEPT));
    EXPECT_TRUE(Enabled(list, GUILD_INVITE_LIST_CHILD_DECLINE));
    // Below the leader's rank the alliance invitations cannot be answered.
    s_guild.ownRank = 4;
    // The fake's rank is changed before the broadcast, so the list gets the same answer from the
    // message and from the store.
    FrameBroadcastMsg(UI_MSG_GUILD_OWN_RANK, reinterpret_cast<void*>(uintptr_t(4)), nullptr);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(list, GUILD_INVITE_LIST_CHILD_ACCEPT)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(list, GUILD_INVITE_LIST_CHILD_DECLINE)));
}

TEST_F(GuildInvitationTest, UnterminatedNamesAndAListOfNoKindStaySafe) {
    GuildCliInvite invite = MakeInvite(8, GUILD_INVITE_KIND_GUEST, u"");
    for (char16_t& c : invite.guildName)
        c = u'g';
    for (char16_t& c : invite.tag)
        c = u't';
    for (char16_t& c : invite.inviterName)
        c = u'i';
    s_guild.invites[8] = invite;
    const uint32_t list = List(GUILD_INVITE_KIND_GUEST);
    const uint32_t entry = CtlFrameListGetItemFrameId(Items(list), 8);
    ASSERT_NE(entry, 0u);
    // The expected strings hold exactly GUILD_NAME_CHARS and GUILD_TAG_COPY_CHARS letters: the
    // entry has to stop at those limits, as it meets no terminator in the fields.
    EXPECT_EQ(Text(FrameGetChild(entry, GUILD_INVITATION_CHILD_GUILD)),
              std::u16string(TextEncode(510, TEXT_PARAM_LITERAL1,
                                        std::u16string(GUILD_NAME_CHARS, u'g').c_str(),
                                        TEXT_PARAM_LITERAL1 + 1u,
                                        std::u16string(GUILD_TAG_COPY_CHARS, u't').c_str(), 0u)));
    // A kind the window does not know lists nothing and answers nothing.
    const uint32_t odd = List(7);
    EXPECT_EQ(FrameGetChild(odd, GUILD_INVITE_LIST_CHILD_LIST), 0u);
    // The two notices carry no expectation of their own; the test passes if the frame without a
    // list takes them and returns.
    Invite(MakeInvite(9, 7, u"Odd"));
    Result(1, 3);
}

// Derives from the invitation fixture to reuse Click, Enabled and Text on the announcement frame.
class GuildMotdTest : public GuildInvitationTest {
  protected:
    uint32_t Motd() { return Ctl(GuildMotdProc, 0, 0, 0, 300, 200); }
    // The buffer has one character more than the text for the terminator, which pop_back then
    // drops: "Hello" is read into six characters and returned as five.
    static std::u16string Edited(uint32_t motd) {
        const uint32_t edit = FrameGetChild(motd, GUILD_MOTD_CHILD_EDIT);
        std::u16string text(CtlEditGetTextLength(edit) + 1, u'\0');
        CtlEditGetText(edit, uint32_t(text.size()), text.data());
        text.pop_back();
        return text;
    }
    static bool ReadOnly(uint32_t motd) {
        return CtlEditIsReadOnly(FrameGetChild(motd, GUILD_MOTD_CHILD_EDIT));
    }
    // Sends only the message and leaves s_guild as it was. The strings need to last just for the
    // broadcast, and author may be null.
    static void Announce(const char16_t* text, const char16_t* author) {
        UiMsgGuildAnnouncement announcement = {.text = text, .author = author};
        FrameBroadcastMsg(UI_MSG_GUILD_ANNOUNCEMENT, &announcement, nullptr);
    }
};

TEST_F(GuildMotdTest, OfficersEditAndSubmitTheAnnouncement) {
    // The lowest rank that may edit; the next test shows that rank 3 loses the buttons.
    s_guild.ownRank = 4;
    s_guild.announcement = u"Raid at nine";
    s_guild.author = u"Bo";
    const uint32_t motd = Motd();
    EXPECT_EQ(Edited(motd), u"Raid at nine");
    EXPECT_EQ(Text(FrameGetChild(motd, GUILD_MOTD_CHILD_AUTHOR)),
              std::u16string(TextEncode(579, TEXT_PARAM_LITERAL1, u"Bo", 0u)));
    EXPECT_TRUE(ReadOnly(motd));
    EXPECT_TRUE(Enabled(motd, GUILD_MOTD_CHILD_BTN_EDIT));
    EXPECT_FALSE(Enabled(motd, GUILD_MOTD_CHILD_BTN_SUBMIT));
    Click(motd, GUILD_MOTD_CHILD_BTN_EDIT);
    EXPECT_FALSE(ReadOnly(motd));
    EXPECT_FALSE(Enabled(motd, GUILD_MOTD_CHILD_BTN_EDIT));
    EXPECT_TRUE(Enabled(motd, GUILD_MOTD_CHILD_BTN_CANCEL));
    // While editing, the author field shows text 578 in place of the author's name.
    EXPECT_EQ(Text(FrameGetChild(motd, GUILD_MOTD_CHILD_AUTHOR)), Coded(578));
    // What the officer types survives an announcement arriving meanwhile.
    CtlEditSetText(FrameGetChild(motd, GUILD_MOTD_CHILD_EDIT), u"Raid at ten");
    Announce(u"Other", u"Cy");
    // The arriving announcement must not replace the draft, since Enter submits whatever the edit
    // holds.
    EXPECT_EQ(Edited(motd), u"Raid at ten");
    FrameNotifyParent(FrameGetChild(motd, GUILD_MOTD_CHILD_EDIT), CTL_EDIT_NOTIFY_ENTER, nullptr,
                      nullptr);
    EXPECT_EQ(s_guild.announcementsSent, (std::vector<std::u16string>{u"Raid at ten"}));
    EXPECT_TRUE(ReadOnly(motd));
    // After the submit the field names Aldo, neither the earlier Bo nor the Cy whose announcement
    // came in during editing.
    EXPECT_EQ(Text(FrameGetChild(motd, GUILD_MOTD_CHILD_AUTHOR)),
              std::u16string(TextEncode(579, TEXT_PARAM_LITERAL1, u"Aldo", 0u)));
    // In view mode announcements replace text and author; an empty author shows nothing.
    Announce(u"New", u"");
    EXPECT_EQ(Edited(motd), u"New");
    EXPECT_EQ(Text(FrameGetChild(motd, GUILD_MOTD_CHILD_AUTHOR)), u"");
}

TEST_F(GuildMotdTest, CancelAndDemotionEndEditing) {
    s_guild.announcement = u"Hello";
    const uint32_t motd = Motd(); // the leader
    Click(motd, GUILD_MOTD_CHILD_BTN_EDIT);
    CtlEditSetText(FrameGetChild(motd, GUILD_MOTD_CHILD_EDIT), u"Changed");
    // Escape in the edit works as cancel: the announcement from before the edit comes back, the
    // field is read-only again and nothing is sent.
    FrameNotifyParent(FrameGetChild(motd, GUILD_MOTD_CHILD_EDIT), CTL_EDIT_NOTIFY_ESCAPE, nullptr,
                      nullptr);
    EXPECT_EQ(Edited(motd), u"Hello");
    EXPECT_TRUE(ReadOnly(motd));
    EXPECT_TRUE(s_guild.announcementsSent.empty());
    // Editing is opened again so that the loss of rank arrives in the middle of it.
    Click(motd, GUILD_MOTD_CHILD_BTN_EDIT);
    s_guild.ownRank = 3;
    FrameBroadcastMsg(UI_MSG_GUILD_OWN_RANK, reinterpret_cast<void*>(uintptr_t(3)), nullptr);
    EXPECT_TRUE(ReadOnly(motd));
    for (uint32_t code :
         {GUILD_MOTD_CHILD_BTN_EDIT, GUILD_MOTD_CHILD_BTN_SUBMIT, GUILD_MOTD_CHILD_BTN_CANCEL})
        EXPECT_FALSE(FrameIsShown(FrameGetChild(motd, code))) << code;
    // A member cannot submit, not even through the edit's Enter.
    FrameNotifyParent(FrameGetChild(motd, GUILD_MOTD_CHILD_EDIT), CTL_EDIT_NOTIFY_ENTER, nullptr,
                      nullptr);
    EXPECT_TRUE(s_guild.announcementsSent.empty());
    // An announcement longer than its field is cut, not overrun.
    const std::u16string longText(GUILD_ANNOUNCEMENT_CHARS + 40, u'x');
    Announce(longText.c_str(), nullptr);
    // One character of the field is kept for the terminator, so the text is cut to
    // GUILD_ANNOUNCEMENT_CHARS - 1. The null author is accepted along with it.
    EXPECT_EQ(Edited(motd), std::u16string(GUILD_ANNOUNCEMENT_CHARS - 1, u'x'));
}

TEST_F(GuildInvitationTest, HistoryListsEventsInOrderAndAppendsNewOnes) {
    auto event = [](uint32_t date, const char16_t* text) {
        GuildCliEvent e{};
        e.date = date;
        // Each event's text is a coded text id taken from its first letter, so "a" becomes 30097
        // and "c" 30099. That makes every row recognisable in its coded form.
        std::u16string(TextEncodeId(30000 + text[0])).copy(e.text, GUILD_TEXT_CHARS);
        return e;
    };
    // These two are there when the frame is created; the later ones arrive by message and must be
    // added after them.
    s_guild.events = {event(1, u"a"), event(2, u"b")};
    const uint32_t history = Ctl(GuildHistoryProc, 0, 0, 0, 300, 300);
    const uint32_t list = FrameGetChild(history, GUILD_HISTORY_CHILD_EVENTS);
    GuildCliEvent next = event(3, u"c");
    FrameBroadcastMsg(UI_MSG_GUILD_EVENT, &next, nullptr);
    // A text filling its whole field stays inside it; one that is not coded text is not shown.
    GuildCliEvent full{};
    // Leaves no terminator in the field, and the letters are not a valid coded text.
    for (char16_t& c : full.text)
        c = u'z';
    FrameBroadcastMsg(UI_MSG_GUILD_EVENT, &full, nullptr);
    std::vector<uint32_t> codes;
    uint32_t frame = 0, code = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    std::vector<std::u16string> texts;
    while (frame) {
        codes.push_back(code);
        CArray<char16_t> shown;
        CtlTextMlGetCodedText(FrameGetChild(frame, 0), &shown);
        texts.emplace_back(shown.Count() ? shown.Ptr() : u"");
        // Cleared before each step so that the loop ends when there is no next item, even if the
        // call then leaves its outputs alone.
        frame = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, codes.back(), &frame, &code);
    }
    // The event with the unusable text still gets its row; only its text is left out.
    ASSERT_EQ(codes.size(), 4u);
    EXPECT_LT(codes[0], codes[1]);
    EXPECT_LT(codes[2], codes[3]);
    // The event's own text is its second parameter.
    EXPECT_NE(texts[0].find(TextEncodeId(30000 + u'a')), std::u16string::npos);
    // Searched for rather than compared, because the row wraps the event's text in a longer coded
    // string.
    EXPECT_NE(texts[2].find(TextEncodeId(30000 + u'c')), std::u16string::npos);
    EXPECT_EQ(texts[3].find(u'z'), std::u16string::npos);
}

} // namespace guinvitetest
} // namespace
