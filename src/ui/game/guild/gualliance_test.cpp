/*
 * Exercises the guild alliance page, first through its plain rule functions and then through real
 * frames fed by a fake guild service, s_guild. A fixture test fills s_guild, creates the page, and
 * then acts on it as the client would: item and button notifications stand for the user,
 * broadcasts for the service. Results are read back from the frame tree, from s_guild.sent for
 * requests and from s_guild.lines for printed messages. The page reads the service when it is
 * created, so data meant for its first state has to be set before Page() is called.
 */
#include "ui/game/guild/gualliance.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/dialog/dlgmsg.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/guild/gu_test_util.h"
#include "ui/game/guild/guinvite.h"
#include "ui/game/guild/guroster.h"
#include "ui/root/uistate.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace gualliancetest {

using namespace gutest;

constexpr uint32_t OWN = 7, MEMBER = 8, INVITED = 9, OTHER = 10;

// Fills the whole guid with the low byte of the guild index, so a guid seen later tells which
// guild it came from: MEMBER gives bytes of 8. A joined value of 0 stands for an unknown join
// date.
GuildCliAllianceEntry Entry(uint32_t guild, uint32_t standing, uint32_t joined = 0) {
    GuildCliAllianceEntry e{};
    e.guildIndex = guild;
    e.value = joined;
    e.allianceRank = standing;
    for (uint8_t& b : e.guid)
        b = uint8_t(guild);
    return e;
}

class GuildAllianceTest : public GuildTest {
  protected:
    // The base set-up runs first, then the three guilds and an alliance with one guild in each
    // standing from 3 down to 1. The names matter to the order tests: Alders, Aspens and Birches
    // sort differently from the indices 9, 10 and 8.
    void SetUp() override {
        GuildTest::SetUp();
        s_guild.guilds[MEMBER] = {u"Birches", u"BI", 40, 1, 300};
        s_guild.guilds[INVITED] = {u"Alders", u"AL", 40, 1, 50};
        s_guild.guilds[OTHER] = {u"Aspens", u"AS", 39, 1, 0};
        s_guild.alliance = {Entry(OWN, 3), Entry(MEMBER, 2, 1), Entry(INVITED, 1)};
        s_guild.allianceLeaderGuild = OWN;
    }
    // The transactions need the guild window.
    uint32_t Window() { return Ctl(GuildWindowProc, 0, 0, 0, 500, 400, nullptr, 9); }
    uint32_t Page() { return Ctl(GuildAlliancePageProc, 0, 0, 0, 500, 400); }
    // The page's list child is a container; the frame list that holds the categories is its child
    // 0.
    static uint32_t Categories(uint32_t page) {
        return FrameGetChild(FrameGetChild(page, GUILD_ALLIANCE_CHILD_LIST), 0);
    }
    // Categories are items coded by standing, so the standing is the lookup key. The result is 0
    // when that category is not on the page.
    static uint32_t Category(uint32_t page, uint32_t standing) {
        return CtlFrameListGetItemFrameId(Categories(page), standing);
    }
    static std::vector<uint32_t> Codes(uint32_t list) { return ctltest::FrameListCodes(list); }
    // An absent category gives an empty vector, the same as one without guilds. A test that cares
    // about the difference has to check Category as well.
    static std::vector<uint32_t> Guilds(uint32_t page, uint32_t standing) {
        const uint32_t category = Category(page, standing);
        return category ? Codes(FrameGetChild(category, GUILD_CATEGORY_CHILD_MEMBERS))
                        : std::vector<uint32_t>{};
    }
    // Sends the notification from the item itself, so the choice travels up through the member
    // list and the category to the page as a user's click would.
    static void Select(uint32_t page, uint32_t standing, uint32_t guild) {
        const uint32_t list = FrameGetChild(Category(page, standing), GUILD_CATEGORY_CHILD_MEMBERS);
        FrameNotifyParent(CtlFrameListGetItemFrameId(list, guild), CTL_FRAMELIST_ITEM_NOTIFY_SELECT,
                          nullptr, nullptr);
    }
    static bool Shown(uint32_t page, uint32_t code) {
        const uint32_t button = FrameGetChild(page, code);
        return button && FrameIsShown(button);
    }
    // Needs the button to exist, be shown and be enabled. A false result therefore does not tell
    // which of the three failed, which is why some tests check Shown next to it.
    static bool Enabled(uint32_t page, uint32_t code) {
        return Shown(page, code) && FrameIsEnabled(FrameGetChild(page, code));
    }
    // Sends the click without asking whether the button is enabled, so tests check Enabled first
    // where that matters.
    static void Press(uint32_t page, uint32_t code) {
        FrameNotifyParent(FrameGetChild(page, code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    }
    // The fatal assertion leaves only this helper, not the calling test, which then goes on to its
    // own checks.
    static void Answer(uint32_t page, uint32_t notify) {
        const uint32_t dialog = FrameGetChild(page, GUILD_ALLIANCE_CHILD_CONFIRM);
        ASSERT_NE(dialog, 0u);
        FrameNotifyParent(dialog, notify, nullptr, nullptr);
    }
    // Plays the service's answer to request number txn. Code 0 reports success and any other code
    // a failure.
    static void Result(uint32_t txn, uint32_t code) {
        UiMsgGuildNotAllowed notice = {txn, code};
        FrameBroadcastMsg(UI_MSG_GUILD_NOT_ALLOWED, &notice, nullptr);
    }
    static void Changed(const GuildCliAllianceEntry& e) {
        FrameBroadcastMsg(UI_MSG_GUILD_ALLIANCE_CHANGED, const_cast<GuildCliAllianceEntry*>(&e),
                          nullptr);
    }
};

// Runs without the fixture, since GuildAllianceButtons works from its inputs alone and needs no
// frames or service.
TEST(GuildAllianceRules, ButtonsFollowStandingSelectionAndRank) {
    // The values index the shown and enabled arrays of the result. They run from 3 to 7 without a
    // gap, so the loop below visits each of them.
    enum { K = 3, L = 4, H = 5, C = 6, T = 7 };
    struct Case {
        const char* what;
        // The rows fill this by position, so they depend on the field order of
        // GuildAllianceInputs.
        GuildAllianceInputs in;
        std::vector<int> shown, enabled;
    } cases[] = {
        {"leader on an invited guild", {true, true, false, 1, 40, 5, false, true}, {C, T}, {C}},
        {"leader on a member guild", {true, true, false, 2, 40, 5, false, true}, {K, T}, {K, T}},
        {"leader on his own leading guild", {true, true, true, 3, 40, 5, false, true}, {L, T}, {T}},
        {"member guild's leader on his own",
         {true, false, true, 2, 40, 5, false, true},
         {L, T},
         {L, T}},
        {"an allied guild without a hall", {true, false, false, 2, 39, 3, false, true}, {T}, {}},
        {"own guild in a guild hall", {true, false, true, 2, 40, 4, true, true}, {H}, {H}},
        {"nothing selected", {false, true, false, 0, 0, 5, true, true}, {K, T}, {}},
        {"no travel from this world", {true, false, false, 2, 40, 3, false, false}, {}, {}},
    };
    for (const Case& c : cases) {
        const GuildAllianceButtonsShown b = GuildAllianceButtons(c.in);
        for (int code = K; code <= T; ++code) {
            const bool shown = std::find(c.shown.begin(), c.shown.end(), code) != c.shown.end();
            const bool enabled =
                std::find(c.enabled.begin(), c.enabled.end(), code) != c.enabled.end();
            EXPECT_EQ(b.shown[code], shown) << c.what << " button " << code;
            // The enabled flag is compared only for a shown button; what it holds for a hidden one
            // is left open.
            if (shown) {
                EXPECT_EQ(b.enabled[code], enabled) << c.what << " button " << code;
            }
        }
    }
}

TEST_F(GuildAllianceTest, HeadersAndInvitedGuildsHint) {
    auto header = [](uint32_t standing, uint32_t count) {
        CArray<char16_t> out;
        GuildAllianceHeader(standing, count, &out);
        return std::u16string(out.Ptr());
    };
    // Standing 3 gives its title alone: the count of 1 does not appear in the expected text.
    EXPECT_EQ(header(3, 1), std::u16string(TextEncodeId(504)));
    EXPECT_EQ(header(1, 0), std::u16string(TextEncodeId(506)));
    // Standing 9 has no category of its own and falls back to text 100298.
    EXPECT_EQ(header(9, 0), std::u16string(TextEncodeId(100298)));
    const std::u16string members(TextEncodeId(505));
    // The title of standing 2 is wrapped as a coded parameter beside the number 3. The final 0u
    // ends the parameter list.
    EXPECT_EQ(header(2, 3), std::u16string(TextEncode(33692, TEXT_PARAM_CODED1, members.c_str(),
                                                      TEXT_PARAM_NUM1, 3u, 0u)));
    struct Case {
        bool leader;
        uint32_t state;
        int32_t allegiance;
        uint32_t hint;
        bool invite;
    } cases[] = {
        {false, 40, 1, 33164, false},
        {true, 19, 1, 33165, false},
        {true, 20, 4, 33162, false},
        {true, 20, 0, 514, true},
    };
    // Each row stops at a different condition. A non-leader gets 33164 even at state 40, a leader
    // at state 19 gets 33165, state 20 with allegiance 4 gives 33162, and only the last row, state
    // 20 with allegiance 0, may invite.
    for (const Case& c : cases) {
        EXPECT_EQ(GuildAllianceHintText(c.leader, c.state, c.allegiance), c.hint) << c.hint;
        EXPECT_EQ(GuildAllianceInviteAllowed(c.leader, c.state, c.allegiance), c.invite) << c.hint;
    }
}

TEST_F(GuildAllianceTest, GuildsStandInCategoriesByStandingAndName) {
    s_guild.alliance.push_back(Entry(OTHER, 1));
    const uint32_t page = Page();
    // The highest standing comes first.
    EXPECT_EQ(Codes(Categories(page)), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(Guilds(page, 3), (std::vector<uint32_t>{OWN}));
    EXPECT_EQ(Guilds(page, 1), (std::vector<uint32_t>{INVITED, OTHER})); // Alders, Aspens
    // Not the alliance leader: no invite field, and the invited category goes once empty.
    const uint32_t invited = Category(page, 1);
    EXPECT_EQ(FrameGetChild(invited, GUILD_CATEGORY_CHILD_INVITE), 0u);
    // A guild's standing moves it; a removed guild goes; an unknown standing is not shown.
    Changed(Entry(INVITED, 2));
    // Index 9 stands before 8 because Alders sorts before Birches, which shows that the order
    // comes from the names and not from the indices.
    EXPECT_EQ(Guilds(page, 2), (std::vector<uint32_t>{INVITED, MEMBER}));
    EXPECT_EQ(Guilds(page, 1), (std::vector<uint32_t>{OTHER}));
    // The payload is the guild index itself carried in the pointer, not an address.
    FrameBroadcastMsg(UI_MSG_GUILD_ALLIANCE_REMOVED, reinterpret_cast<void*>(uintptr_t(OTHER)),
                      nullptr);
    // Standing 6 has no category, and guild 0 on the next line is no guild. Both messages must
    // leave the lists as they were.
    Changed(Entry(OTHER, 6));
    Changed(Entry(0, 2));
    // OTHER was the last guild with standing 1, so its category went with it.
    EXPECT_EQ(Category(page, 1), 0u);
    EXPECT_EQ(Guilds(page, 2), (std::vector<uint32_t>{INVITED, MEMBER}));
    // A cleared alliance starts again from what the service still lists.
    s_guild.alliance = {Entry(OWN, 3)};
    // The service data is replaced before the broadcast, because the page rebuilds from the
    // service while handling it.
    FrameBroadcastMsg(UI_MSG_GUILD_ALLIANCE_CLEARED, nullptr, nullptr);
    EXPECT_EQ(Codes(Categories(page)), (std::vector<uint32_t>{3}));
    EXPECT_EQ(Guilds(page, 3), (std::vector<uint32_t>{OWN}));
}

// No guild has standing 1 here. The category is present because the player leads the alliance, in
// contrast to the previous tests where it disappears once empty.
TEST_F(GuildAllianceTest, AnEmptyInvitedCategoryCarriesItsTitle) {
    s_guild.alliance = {Entry(OWN, 3), Entry(MEMBER, 2, 1)};
    s_guild.allianceLeader = true;
    const uint32_t page = Page();
    const uint32_t invited = Category(page, 1);
    ASSERT_NE(invited, 0u);
    CArray<char16_t> name;
    // The header writes its name into the array passed as the second parameter.
    FrameSendMsg(FrameGetChild(invited, GUILD_CATEGORY_CHILD_HEADER), UI_GROUP_HEADER_MSG_GET_NAME,
                 nullptr, &name);
    EXPECT_EQ(std::u16string(name.Ptr()), std::u16string(TextEncodeId(506)));
}

TEST_F(GuildAllianceTest, LeaderCancelsAnInvitationOnceConfirmed) {
    s_guild.allianceLeader = true;
    s_guild.ownAllegiance = 1;
    Window();
    const uint32_t page = Page();
    // The leader may invite: the invited category carries the invite field.
    EXPECT_NE(FrameGetChild(Category(page, 1), GUILD_CATEGORY_CHILD_INVITE), 0u);
    Select(page, 1, INVITED);
    EXPECT_TRUE(Enabled(page, GUILD_ALLIANCE_BTN_CANCEL_INVITE));
    EXPECT_FALSE(Shown(page, GUILD_ALLIANCE_BTN_KICK));
    Press(page, GUILD_ALLIANCE_BTN_CANCEL_INVITE);
    Answer(page, DLG_MSG_NOTIFY_NO);
    // Answering no closes the question without a request, and the next press must be able to ask
    // again.
    EXPECT_TRUE(s_guild.sent.empty());
    Press(page, GUILD_ALLIANCE_BTN_CANCEL_INVITE);
    Answer(page, DLG_MSG_NOTIFY_YES);
    ASSERT_EQ(s_guild.sent.size(), 1u);
    // A cancelled invitation names its guild by text and leaves the index 0, while a kick does the
    // reverse. The last field is the request number that Result answers below.
    EXPECT_EQ(s_guild.sent[0], (Sent{TRANSACTION_CANCEL_ALLIANCE_INVITE, u"Alders", 0, 1}));
    // Nothing more until the answer comes.
    EXPECT_FALSE(Enabled(page, GUILD_ALLIANCE_BTN_CANCEL_INVITE));
    Result(1, 25);
    // A failure changes nothing in the alliance, so the invitation is still selected and the
    // button comes back.
    EXPECT_TRUE(Enabled(page, GUILD_ALLIANCE_BTN_CANCEL_INVITE));
}

TEST_F(GuildAllianceTest, ConfirmationActsOnTheGuildItNamed) {
    s_guild.allianceLeader = true;
    Window();
    const uint32_t page = Page();
    Select(page, 2, MEMBER);
    ASSERT_TRUE(Enabled(page, GUILD_ALLIANCE_BTN_KICK));
    Press(page, GUILD_ALLIANCE_BTN_KICK);
    // The selection moves while the question is open.
    Select(page, 3, OWN);
    Answer(page, DLG_MSG_NOTIFY_YES);
    ASSERT_EQ(s_guild.sent.size(), 1u);
    // OWN is selected by the time of the answer, yet the request carries MEMBER: the target is
    // taken when the question opens.
    EXPECT_EQ(s_guild.sent[0], (Sent{TRANSACTION_ALLIANCE_KICK, u"", MEMBER, 1}));
    // The leading guild's leader may not leave; a refused request leaves nothing pending.
    EXPECT_TRUE(Shown(page, GUILD_ALLIANCE_BTN_LEAVE));
    EXPECT_FALSE(Enabled(page, GUILD_ALLIANCE_BTN_LEAVE));
}

TEST_F(GuildAllianceTest, MemberGuildLeavesNamingTheLeadingGuild) {
    // The roles are swapped: MEMBER leads and the player's guild has standing 2, which is what
    // allows leaving.
    s_guild.alliance = {Entry(MEMBER, 3), Entry(OWN, 2)};
    s_guild.allianceLeaderGuild = MEMBER;
    Window();
    const uint32_t page = Page();
    Select(page, 2, OWN);
    ASSERT_TRUE(Enabled(page, GUILD_ALLIANCE_BTN_LEAVE));
    Press(page, GUILD_ALLIANCE_BTN_LEAVE);
    Answer(page, DLG_MSG_NOTIFY_YES);
    ASSERT_EQ(s_guild.sent.size(), 1u);
    EXPECT_EQ(s_guild.sent[0].type, TRANSACTION_ALLIANCE_LEAVE);
    EXPECT_FALSE(Enabled(page, GUILD_ALLIANCE_BTN_LEAVE));
    // The answer names the alliance left and frees the button.
    Result(1, 0);
    // The printed line names Birches, the leading guild, and not the guild that left.
    ASSERT_EQ(s_guild.lines.size(), 1u);
    EXPECT_EQ(s_guild.lines[0],
              std::u16string(TextEncode(27936, TEXT_PARAM_LITERAL1, u"Birches", 0u)));
    // Only the answer was played and the alliance data did not change, so the own guild still has
    // standing 2 and may ask again.
    EXPECT_TRUE(Enabled(page, GUILD_ALLIANCE_BTN_LEAVE));
    // Refused at once: nothing stays pending.
    s_guild.refuseWith = 25;
    Press(page, GUILD_ALLIANCE_BTN_LEAVE);
    Answer(page, DLG_MSG_NOTIFY_YES);
    // The fake service records the request even though it refuses it, so the count rises to 2. The
    // button is usable again without any call to Result.
    EXPECT_EQ(s_guild.sent.size(), 2u);
    EXPECT_TRUE(Enabled(page, GUILD_ALLIANCE_BTN_LEAVE));
}

TEST_F(GuildAllianceTest, IncomingInvitationsShowWhileThereAreAny) {
    const uint32_t page = Page();
    EXPECT_EQ(FrameGetChild(page, GUILD_ALLIANCE_CHILD_INVITES), 0u);
    GuildCliInvite invite{};
    invite.slot = 4;
    invite.kind = GUILD_INVITE_KIND_ALLIANCE;
    // The invitation is stored before the message goes out, because an invitation list fills
    // itself from the service when it is created.
    s_guild.invites[4] = invite;
    FrameBroadcastMsg(UI_MSG_GUILD_INVITE_ADDED, &s_guild.invites[4], nullptr);
    const uint32_t list = FrameGetChild(page, GUILD_ALLIANCE_CHILD_INVITES);
    ASSERT_NE(list, 0u);
    // The item code is the invitation's slot, 4.
    EXPECT_NE(CtlFrameListGetItemFrameId(FrameGetChild(list, GUILD_INVITE_LIST_CHILD_LIST), 4), 0u);
    // A guest invitation is not the alliance's.
    GuildCliInvite guest{};
    guest.slot = 5;
    guest.kind = GUILD_INVITE_KIND_GUEST;
    s_guild.invites[5] = guest;
    FrameBroadcastMsg(UI_MSG_GUILD_INVITE_ADDED, &s_guild.invites[5], nullptr);
    s_guild.invites.erase(4);
    FrameBroadcastMsg(UI_MSG_GUILD_INVITE_REMOVED, reinterpret_cast<void*>(uintptr_t(4)), nullptr);
    // The guest invitation in slot 5 is still stored, so the list may only depend on invitations
    // of the alliance kind.
    EXPECT_EQ(FrameGetChild(page, GUILD_ALLIANCE_CHILD_INVITES), 0u);
}

TEST_F(GuildAllianceTest, TravelGoesToTheSelectedGuildsHall) {
    // Static because the lambda below is passed as a plain function pointer and cannot capture
    // locals. It outlives the test body, so it is cleared first.
    static std::vector<std::vector<uint8_t>> s_keys;
    s_keys.clear();
    // A tiny listener frame that records the travel broadcasts. It has to register for the message
    // on creation, and it passes everything else to the base procedure.
    Ctl(
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            if (hdr->msgId == FRAME_MSG_CREATE) {
                FrameRegisterMsg(hdr->frameId, UI_MSG_TRAVEL_KEY);
            } else if (hdr->msgId == UI_MSG_TRAVEL_KEY) {
                const auto* key =
                    reinterpret_cast<const uint8_t*>(static_cast<const UiMsgTravelKey*>(p1)->key);
                s_keys.emplace_back(key, key + sizeof(UiMsgTravelKey::key));
                return 0;
            }
            return FrameCallBaseProc(hdr, p1, p2);
        },
        0, 0, 0, 1, 1);
    s_guild.alliance.push_back(Entry(OTHER, 2));
    const uint32_t page = Page();
    Select(page, 2, OTHER); // state 39: no hall yet
    EXPECT_FALSE(Enabled(page, GUILD_ALLIANCE_BTN_TRAVEL));
    Select(page, 2, MEMBER);
    ASSERT_TRUE(Enabled(page, GUILD_ALLIANCE_BTN_TRAVEL));
    // A double click travels as the button does.
    const uint32_t list = FrameGetChild(Category(page, 2), GUILD_CATEGORY_CHILD_MEMBERS);
    // The activation is sent from the entry after the selection above, in the order in which a
    // double click arrives.
    FrameNotifyParent(CtlFrameListGetItemFrameId(list, MEMBER), GUILD_INVITATION_NOTIFY_ACTIVATE,
                      nullptr, nullptr);
    // Exactly one key also shows that selecting a guild does not travel by itself.
    ASSERT_EQ(s_keys.size(), 1u);
    // Entry filled the guid with the guild index, so MEMBER's hall is recognised by bytes of 8.
    EXPECT_EQ(s_keys[0], std::vector<uint8_t>(GUILD_GUID_BYTES, uint8_t(MEMBER)));
}

TEST_F(GuildAllianceTest, CategoriesCollapseIntoTheirOwnMaskAndEntriesShowTheirGuild) {
    uint32_t page = Page();
    // The category starts open, so the header's notification closes it.
    FrameNotifyParent(FrameGetChild(Category(page, 2), GUILD_CATEGORY_CHILD_HEADER),
                      UI_GROUP_HEADER_NOTIFY_OPEN, nullptr, nullptr);
    // The bit number is the standing: standing 2 gives 1 << 2 = 4. The mask for the roster's
    // categories must stay untouched.
    EXPECT_EQ(GuildGetContext()->collapsedAllianceCategories, 1u << 2);
    EXPECT_EQ(GuildGetContext()->collapsedMemberCategories, 0u);
    // Creating the page again shows that the collapsed state lives in the guild context and not in
    // the frames.
    FrameDestroy(page);
    page = Page();
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Category(page, 2), GUILD_CATEGORY_CHILD_MEMBERS)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Category(page, 3), GUILD_CATEGORY_CHILD_MEMBERS)));
    // The member guild's entry: title, faction points, and a join date only when known.
    const uint32_t list = FrameGetChild(Category(page, 2), GUILD_CATEGORY_CHILD_MEMBERS);
    const uint32_t entry = CtlFrameListGetItemFrameId(list, MEMBER);
    ASSERT_NE(entry, 0u);
    CArray<char16_t> text;
    CtlTextGetCodedText(FrameGetChild(entry, GUILD_ALLIANCE_MEMBER_CHILD_TITLE), &text);
    EXPECT_EQ(std::u16string(text.Ptr()),
              std::u16string(TextEncode(510, TEXT_PARAM_LITERAL1, u"Birches",
                                        TEXT_PARAM_LITERAL1 + 1u, u"BI", 0u)));
    CtlTextGetCodedText(FrameGetChild(entry, GUILD_ALLIANCE_MEMBER_CHILD_FACTION), &text);
    EXPECT_EQ(std::u16string(text.Ptr()),
              std::u16string(TextEncode(34456, TEXT_PARAM_NUM1, 300u, 0u)));
    // MEMBER was entered with a joined value of 1 and OWN with the default 0, so only the first
    // shows a date.
    EXPECT_TRUE(FrameIsShown(FrameGetChild(entry, GUILD_ALLIANCE_MEMBER_CHILD_JOIN_DATE)));
    const uint32_t own = CtlFrameListGetItemFrameId(
        FrameGetChild(Category(page, 3), GUILD_CATEGORY_CHILD_MEMBERS), OWN);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(own, GUILD_ALLIANCE_MEMBER_CHILD_JOIN_DATE)));
}

} // namespace gualliancetest
} // namespace
