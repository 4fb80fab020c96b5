/*
 * Exercises the guild window and the transactions started from it, using the shared fake guild
 * state s_guild in place of real guild data. A test sets s_guild, makes the window, then
 * broadcasts notices or starts transactions and checks child frames, recorded requests, chat lines
 * and sounds. The window reads its state on creation, so values that matter there are set before
 * Window() is called. A transaction runs in two steps: the start returns an id, and a later
 * broadcast result with the same id completes it. The two text tests need no window, as they check
 * plain lookups by type and code.
 */
#include "ui/game/guild/guwindow.h"

#include "controls/ctlpage.h"
#include "controls/ctltext.h"
#include "pref/pref.h"
#include "ui/game/guild/gu_test_util.h"
#include "ui/root/uistate.h"

#include <vector>

namespace {
namespace guwindowtest {

using namespace gutest;

// Frame ids in order of creation. The size tells how often the page was made, which a look at the
// current content alone would not show.
std::vector<uint32_t> s_invitationPages;
// Notes the creation and then hands the message on like the others, so that the page otherwise
// acts as a plain frame.
int TestInvitationPage(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        s_invitationPages.push_back(hdr->frameId);
    return FrameCallBaseProc(hdr, p1, p2);
}
// Replaces the invitation page with the recording one; the table of guild pages is left
// zero-initialised.
constexpr GuildPageProcs s_testPages = {
    .invitationPage = TestInvitationPage,
    .pages = {},
};

// Travel messages in order of arrival, so a test can check both which one was sent and how often.
std::vector<uint32_t> s_travel;
int TravelListener(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // Both messages are broadcast or sent by registration, so the listener signs up for them
        // during its own creation, before a test can press the button.
        FrameRegisterMsg(hdr->frameId, UI_MSG_TRAVEL_KEY);
        FrameRegisterMsg(hdr->frameId, UI_MSG_TRAVEL_RETURN);
    } else if (hdr->msgId == UI_MSG_TRAVEL_KEY || hdr->msgId == UI_MSG_TRAVEL_RETURN) {
        // The message is recorded and ends here, without reaching the base procedure.
        s_travel.push_back(hdr->msgId);
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// A class stacked on the window that listens to a notice of its own, as the floating
// windows' dialog class does for preference changes.
int PrefListenerClass(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Registration belongs to the frame, not to the class. The guild window's own procedure
    // therefore sees this notice too, although it did not ask for it.
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, UI_MSG_PREF_FLAG_CHANGED);
    return FrameCallBaseProc(hdr, p1, p2);
}

class GuildWindowTest : public GuildTest {
  protected:
    void SetUp() override {
        GuildTest::SetUp();
        // The recorders are file-wide and outlive a test, so leftovers from an earlier test would
        // spoil the counts.
        s_invitationPages.clear();
        s_travel.clear();
        GuildPageProcsInstall(&s_testPages);
    }
    void TearDown() override {
        // The base teardown runs first, while the test's page procedures are still installed; they
        // are taken out afterwards.
        GuildTest::TearDown();
        GuildPageProcsInstall(nullptr);
    }
    uint32_t Window() { return Ctl(GuildWindowProc, 0, 0, 0, 500, 400); }
    static uint32_t Content(uint32_t window) { return FrameGetChild(window, GUILD_CHILD_CONTENT); }
    // Stands in for the service's answer to a request. Code 0 completes the transaction as a
    // success, and the non-zero codes used here are failures.
    static void Result(uint32_t txn, uint32_t code) {
        UiMsgGuildNotAllowed notice = {txn, code};
        FrameBroadcastMsg(UI_MSG_GUILD_NOT_ALLOWED, &notice, nullptr);
    }
};

TEST(GuildTransactionText, ErrorTextsFollowTypeAndCode) {
    // Holds one row per type and code pair. The generic flag is expected where the type has no
    // text of its own for the code: type 1 with code 25 gives 619, but with code 3 it falls back
    // to 617. Disband, type 3, answers an unknown code such as 99 with its own 641, so its flag
    // stays false.
    struct Case {
        int32_t type;
        uint32_t code, text;
        bool generic;
    } cases[] = {
        {1, 25, 619, false},    {1, 29, 621, false},    {2, 26, 623, false},
        {3, 10, 1852, false},   {3, 19, 643, false},    {3, 11, 641, false}, // disband's own text
        {3, 99, 641, false},    {4, 3, 34372, false},   {7, 17, 642, false},
        {5, 17, 1835, false},   {8, 17, 1835, false},   {6, 22, 31698, false},
        {9, 26, 633, false},    {10, 12, 629, false},   {11, 25, 634, false},
        {13, 25, 634, false},   {12, 13, 28239, false}, {14, 20, 28240, false},
        {15, 20, 28241, false}, {16, 29, 639, false},   {17, 17, 1838, false},
        {18, 25, 27929, false}, {1, 11, 71292, false},  {18, 11, 71292, false},
        {1, 3, 617, true},      {14, 25, 617, true},    {5, 25, 617, true},
    };
    for (const Case& c : cases) {
        // Starts from the opposite of the expected value, so a lookup that forgets to write the
        // flag fails the check.
        bool generic = !c.generic;
        EXPECT_EQ(GuildTransactionErrorText(c.type, c.code, &generic), c.text)
            << c.type << " " << c.code;
        EXPECT_EQ(generic, c.generic) << c.type << " " << c.code;
    }
    bool generic = true;
    // TRANSACTIONS is one past the last type and TRANSACTION_NONE lies below the first. Both give
    // text 0, and the flag that began as true must end as false.
    EXPECT_EQ(GuildTransactionErrorText(TRANSACTIONS, 25, &generic), 0u);
    EXPECT_EQ(GuildTransactionErrorText(TRANSACTION_NONE, 25, &generic), 0u);
    EXPECT_FALSE(generic);
}

TEST(GuildTransactionText, SuccessAndNameTextsCoverEveryType) {
    // Both tables are indexed by transaction type, and slot 0 has no text. For example, index 13
    // holds 1849, the line that a successful kick prints in a later test. A new type needs an
    // entry in both tables at its own position.
    const uint32_t success[TRANSACTIONS] = {0,     1836,  1837, 27934, 1846, 1845, 27935,
                                            27932, 27933, 1840, 1841,  1847, 1848, 1849,
                                            27936, 27937, 1851, 27938, 27939};
    const uint32_t names[TRANSACTIONS] = {0,   595, 596, 605, 593, 592, 599, 594,   607,  598,
                                          600, 602, 603, 604, 610, 624, 606, 27532, 27533};
    for (int32_t t = 0; t < int32_t(TRANSACTIONS); ++t) {
        EXPECT_EQ(GuildTransactionSuccessText(t), success[t]) << t;
        EXPECT_EQ(GuildTransactionNameText(t), names[t]) << t;
    }
    // The type is signed, so the lower bound needs a check besides the upper one.
    EXPECT_EQ(GuildTransactionSuccessText(-1), 0u);
}

TEST_F(GuildWindowTest, EveryTypeReachesItsRequestWithItsOperand) {
    Window();
    // The expected request carries just the operand that its type uses. Accepting a membership is
    // started with index 6 and a name, yet sends 6 and an empty name; the name given there is for
    // display. Demoting sends the name and index 0.
    struct Case {
        int32_t type;
        uint32_t index;
        const char16_t* name;
        Sent sent; // txn filled below
    } cases[] = {
        {TRANSACTION_DEMOTE, 0, u"Bo", {1, u"Bo", 0, 0}},
        {TRANSACTION_DISBAND, 0, nullptr, {3, u"", 0, 0}},
        {TRANSACTION_ACCEPT_MEMBERSHIP, 6, u"Guild", {5, u"", 6, 0}},
        {TRANSACTION_INVITE_ALLIANCE, 0, u"Other Guild", {6, u"Other Guild", 0, 0}},
        {TRANSACTION_ALLIANCE_KICK, 9, u"Other", {12, u"", 9, 0}},
        {TRANSACTION_ALLIANCE_LEAVE, 0, nullptr, {14, u"", 0, 0}},
        {TRANSACTION_CANCEL_INVITE, 0, u"Cy", {18, u"Cy", 0, 0}},
    };
    uint32_t lastId = 0;
    for (const Case& c : cases) {
        const uint32_t id = GuildTransactionStart(c.type, c.index, c.name);
        // Ids grow from one start to the next, so a late answer to an old request cannot match a
        // newer one.
        EXPECT_GT(id, lastId) << c.type;
        lastId = id;
        ASSERT_FALSE(s_guild.sent.empty());
        Sent want = c.sent;
        // The id that the start returned must be the one that went out with the request, since
        // results are matched by it.
        want.txn = id;
        EXPECT_EQ(s_guild.sent.back(), want) << c.type;
    }
    // No result was broadcast, so the transactions started above are still waiting together.
    EXPECT_EQ(GuildTransactionPending(), std::size(cases));
}

TEST_F(GuildWindowTest, OnlyItsOwnResultCompletesATransaction) {
    Window();
    const uint32_t first = GuildTransactionStart(TRANSACTION_KICK, 0, u"Bo");
    const uint32_t second = GuildTransactionStart(TRANSACTION_KICK, 0, u"Cy");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, first);
    Result(second + 100, 0); // unknown: ignored
    EXPECT_EQ(GuildTransactionPending(), 2u);
    // The later transaction is answered first, which shows that results are matched by id and not
    // by order.
    Result(second, 0);
    EXPECT_EQ(GuildTransactionPending(), 1u);
    ASSERT_EQ(s_guild.lines.size(), 1u);
    // The line combines the kick's success text with the name given at the start, so the
    // transaction has to keep that name until its result comes.
    EXPECT_EQ(s_guild.lines[0], std::u16string(TextEncode(1849, TEXT_PARAM_LITERAL1, u"Cy", 0u)));
    Result(second, 0); // answered once only
    EXPECT_EQ(s_guild.lines.size(), 1u);
    Result(first, 0);
    EXPECT_EQ(GuildTransactionPending(), 0u);
    // A successful kick prints its line but makes no sound, unlike an accepted membership.
    EXPECT_TRUE(s_guild.sounds.empty());
}

TEST_F(GuildWindowTest, AcceptedMembershipPlaysItsSoundAndFailuresShowABox) {
    const uint32_t window = Window();
    const uint32_t accept = GuildTransactionStart(TRANSACTION_ACCEPT_MEMBERSHIP, 3, u"Lanterns");
    Result(accept, 0);
    EXPECT_EQ(s_guild.sounds, std::vector<uint32_t>{134892});
    // The error box is a child of the window, so its absence here and its presence below tell
    // success and failure apart.
    EXPECT_EQ(FrameGetChild(window, GUILD_CHILD_ERROR_BOX), 0u);
    const uint32_t kick = GuildTransactionStart(TRANSACTION_KICK, 0, u"Bo");
    Result(kick, 26);
    EXPECT_NE(FrameGetChild(window, GUILD_CHILD_ERROR_BOX), 0u);
    EXPECT_EQ(s_guild.lines.size(), 1u); // the failure adds no chat line
}

TEST_F(GuildWindowTest, ARefusalAtOnceAnswersZeroAndLeavesNothingPending) {
    const uint32_t window = Window();
    // Makes the fake refuse the request while it is being sent, so no result broadcast follows.
    // The start must drop the transaction and show the error box before it returns.
    s_guild.refuseWith = GUILD_RESULT_RANK_TOO_LOW;
    EXPECT_EQ(GuildTransactionStart(TRANSACTION_KICK_GUEST, 0, u"Bo"), 0u);
    EXPECT_EQ(GuildTransactionPending(), 0u);
    EXPECT_NE(FrameGetChild(window, GUILD_CHILD_ERROR_BOX), 0u);
    EXPECT_TRUE(s_guild.lines.empty());
}

TEST_F(GuildWindowTest, WithoutAWindowNothingIsSent) {
    // Window() is deliberately not called: the start then returns 0 and sends nothing.
    EXPECT_EQ(GuildTransactionStart(TRANSACTION_KICK, 0, u"Bo"), 0u);
    EXPECT_TRUE(s_guild.sent.empty());
    GuildTransactionComplete({1, 0}); // nothing to complete
    EXPECT_TRUE(s_guild.lines.empty());
}

TEST_F(GuildWindowTest, ContentWaitsForTheGuildDataAndFollowsMembership) {
    // Set before the window is made, as the window looks at both values on creation.
    s_guild.loaded = 0;
    s_guild.ownGuild = 0;
    const uint32_t window = Window();
    EXPECT_EQ(Content(window), 0u);
    s_guild.loaded = 1;
    // The loaded notice makes the window check again; with no own guild it builds the invitation
    // page.
    FrameBroadcastMsg(UI_MSG_GUILD_LOADED, nullptr, nullptr);
    ASSERT_EQ(s_invitationPages.size(), 1u);
    EXPECT_EQ(Content(window), s_invitationPages[0]);
    // Joining a guild replaces the invitations by the guild page on the same window.
    s_guild.ownGuild = 7;
    FrameBroadcastMsg(UI_MSG_GUILD_INFO, nullptr, nullptr);
    const uint32_t page = Content(window);
    ASSERT_NE(page, 0u);
    EXPECT_NE(page, s_invitationPages[0]);
    EXPECT_NE(FrameGetChild(page, GUILD_PAGE_CHILD_PAGES), 0u);
    // Still one invitation page: the notice built the guild page without making the invitations a
    // second time.
    EXPECT_EQ(s_invitationPages.size(), 1u);
    // A reset before the data is complete again leaves the window empty.
    s_guild.loaded = 0;
    FrameBroadcastMsg(UI_MSG_GUILD_RESET, nullptr, nullptr);
    EXPECT_EQ(Content(window), 0u);
}

TEST_F(GuildWindowTest, NoticesOfTheWindowsOtherClassesKeepItsContent) {
    // Without a guild the content is the recording invitation page, whose count would give away a
    // rebuild.
    s_guild.ownGuild = 0;
    const uint32_t window = Window();
    // Stacked after the window's creation, so the listener's registration comes on top of those
    // the window made itself.
    FrameAddClass(window, PrefListenerClass, 0);
    ASSERT_EQ(s_invitationPages.size(), 1u);
    PrefChangeMsg change{0, 1};
    FrameBroadcastMsg(UI_MSG_PREF_FLAG_CHANGED, &change, nullptr);
    EXPECT_EQ(s_invitationPages.size(), 1u);
    EXPECT_EQ(Content(window), s_invitationPages[0]);
}

TEST_F(GuildWindowTest, TravelButtonFollowsTheGuildStateAndTheWorld) {
    // State 39 keeps the button hidden and state 40 shows it, which makes the step from one to the
    // other visible.
    s_guild.state = 39;
    const uint32_t window = Window();
    const uint32_t travel = FrameGetChild(Content(window), GUILD_PAGE_CHILD_TRAVEL);
    ASSERT_NE(travel, 0u);
    EXPECT_FALSE(FrameIsShown(travel));
    // The first field is the guild's id. The own guild is 7 here, so a state for guild 8 must
    // change nothing.
    UiMsgGuildState other = {8, 40};
    FrameBroadcastMsg(UI_MSG_GUILD_SRV129, &other, nullptr);
    EXPECT_FALSE(FrameIsShown(travel)); // another guild's state
    UiMsgGuildState own = {7, 40};
    FrameBroadcastMsg(UI_MSG_GUILD_SRV129, &own, nullptr);
    EXPECT_TRUE(FrameIsShown(travel));
    // The world counts as well: state 40, which showed the button a moment ago, no longer does so.
    s_guild.world = 1;
    EXPECT_FALSE(GuildTravelShown(40));
}

TEST_F(GuildWindowTest, TravelGoesToTheHallOrLeavesIt) {
    // Created ahead of the window, so it is registered before the button can send anything.
    Ctl(TravelListener, 0, 0, 0, 1, 1, nullptr, 9);
    const uint32_t window = Window();
    const uint32_t page = Content(window);
    const uint32_t travel = FrameGetChild(page, GUILD_PAGE_CHILD_TRAVEL);
    // Sends the notice as the button itself would, to its parent, the guild page.
    FrameNotifyParent(travel, 6, nullptr, nullptr);
    EXPECT_EQ(s_travel, std::vector<uint32_t>{UI_MSG_TRAVEL_KEY});
    // Once travel has been asked for, the button is disabled, so a second press cannot ask again.
    EXPECT_FALSE(FrameIsEnabled(travel));
    // In the own guild's hall (mission type 4 without the hall flag) it leaves.
    s_guild.missionType = 4;
    s_guild.hasHall = 0;
    FrameBroadcastMsg(UI_MSG_GUILD_INFO, nullptr, nullptr);
    // The button is looked up afresh from the current content, because the notice may have
    // replaced the page and with it the earlier frame id.
    FrameNotifyParent(FrameGetChild(Content(window), GUILD_PAGE_CHILD_TRAVEL), 6, nullptr, nullptr);
    EXPECT_EQ(s_travel, (std::vector<uint32_t>{UI_MSG_TRAVEL_KEY, UI_MSG_TRAVEL_RETURN}));
}

TEST_F(GuildWindowTest, ChosenPageSurvivesRebuilding) {
    const uint32_t window = Window();
    uint32_t pages = FrameGetChild(Content(window), GUILD_PAGE_CHILD_PAGES);
    // As a click on the tab: the control selects the page and tells its parent.
    FrameSendMsg(pages, CTL_PAGE_MSG_SELECT,
                 reinterpret_cast<void*>(uintptr_t(GUILD_PAGE_ALLIANCE)), nullptr);
    FrameNotifyParent(pages, CTL_PAGE_NOTIFY_SELECTED,
                      reinterpret_cast<void*>(uintptr_t(GUILD_PAGE_ALLIANCE)), nullptr);
    // The choice is kept in the guild context and not in the page, which is why it can outlast the
    // page's frames.
    EXPECT_EQ(GuildGetContext()->page, GUILD_PAGE_ALLIANCE);
    FrameBroadcastMsg(UI_MSG_GUILD_INFO, nullptr, nullptr);
    pages = FrameGetChild(Content(window), GUILD_PAGE_CHILD_PAGES);
    // Starts at -1, which is no page, so a missing answer fails the check.
    int32_t current = -1;
    FrameSendMsg(pages, CTL_PAGE_MSG_GET_CURRENT, nullptr, &current);
    EXPECT_EQ(current, int32_t(GUILD_PAGE_ALLIANCE));
    // Resetting the context forgets the choice and goes back to page 0.
    GuildResetContext();
    EXPECT_EQ(GuildGetContext()->page, 0u);
}

TEST_F(GuildWindowTest, GameContextMakesAndFreesTheGuildContext) {
    // The fixture already has a context and making a second one asserts, so the first must go
    // before the game context makes its own.
    GuildDestroyContext();
    GmContextCreate();
    // A non-zero value, so that the reset has something to clear.
    GuildGetContext()->collapsedMemberCategories = 8;
    GmContextReset();
    EXPECT_EQ(GuildGetContext()->collapsedMemberCategories, 0u);
    GmContextDestroy();
    GuildCreateContext(); // gone with the game context: may be made again
}

using GuildWindowDeathTest = GuildWindowTest;
TEST_F(GuildWindowDeathTest, MisuseIsAProgrammingError) {
    // EXPECT_DEATH runs the statement in a child process and matches the failure output against
    // the given pattern, so the state of this process is unaffected.
    EXPECT_DEATH(GuildCreateContext(), "!s_context");
    Window();
    EXPECT_DEATH(GuildTransactionStart(TRANSACTIONS, 0, u"x"),
                 "type > TRANSACTION_NONE && type < TRANSACTIONS");
    // Leaving a guild takes no operand, so the index 3 trips the check.
    EXPECT_DEATH(GuildTransactionStart(TRANSACTION_LEAVE, 3, nullptr), "!operand");
    // This runs in the test process itself and really removes the context, so it has to stay after
    // the checks that need one.
    GuildDestroyContext();
    EXPECT_DEATH(GuildGetContext(), "s_context");
}

} // namespace guwindowtest
} // namespace
