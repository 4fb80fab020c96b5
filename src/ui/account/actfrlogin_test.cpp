/*
 * Tests the log-in frame by creating it with recording services and stub dialogs, then playing the
 * part of its children and of the server. Accept, Notify and AppMsg feed in what these would send.
 * The outcome is read from the children that exist, from the calls recorded in s_act and from the
 * notes kept for the parent. Those records outlast a single frame, so tests that create several
 * clear them or count with that in mind.
 */
#include "ui/account/actfrlogin.h"

#include "controls/ctlbutton.h"
#include "controls/ctlimage.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "net/cli/gcaccount.h"
#include "ui/account/act_test_util.h"
#include "ui/account/actctllogin.h"
#include "ui/account/actdlglogin.h"
#include "ui/root/uiservices.h"

#include <cstring>
#include <string>

namespace {
namespace actfrlogintest {

using acttest::s_act;

// The child code of the frame under test; LoggedIn uses it to pick out this frame's notifications.
constexpr uint32_t FR_CODE = 1;

// Every dialog that follows a log-in, as a plain frame that keeps its create parameter.
int StubDialogProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // At creation p1 points to a record whose first word is the create parameter. Kept as user
    // data, it lets a test see what the frame handed over, such as a territory of 2.
    if (hdr->msgId == FRAME_MSG_CREATE && p1)
        FrameSetUserData(hdr->frameId, reinterpret_cast<uintptr_t>(*static_cast<void**>(p1)));
    return FrameCallBaseProc(hdr, p1, p2);
}

class ActFrTest : public acttest::ActTest {
  protected:
    // The hide-interface toggle listens for input once pressed; these tests have no events.
    void SetUp() override {
        ActTest::SetUp();
        // Static because it is installed by address and has to last until TearDown takes it out
        // again.
        static UiSysProcs sys = UiSysDefaults();
        sys.EventRegisterHandler = [](uint32_t, void (*)(const EventHdr*, const void*)) {};
        sys.EventUnregisterHandler = [](uint32_t, void (*)(const EventHdr*, const void*)) {};
        UiSysInstall(&sys);
    }
    void TearDown() override {
        ActTest::TearDown();
        UiSysInstall(nullptr);
    }
    FrameProc DialogProc() override { return StubDialogProc; }
    // Makes a new frame and points m_fr at it without destroying the one before, so tests that
    // loop destroy theirs at the end of each round.
    uint32_t Frame() {
        m_fr = Ctl(ActFrLoginProc, 0, 0, 0, 1024, 768, nullptr, FR_CODE);
        return m_fr;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_fr, code); }
    uint32_t Dialog(uint32_t dialog) const { return Child(dialog + ACTFR_DIALOG_CODE_FIRST); }
    static void Deliver(uint32_t id, uint32_t msg, void* p1, void* p2) {
        IFrameSend(IFrameFromId(id), msg, p1, p2);
    }
    // bytes can be set below 4 to imitate a message that is too short; the data pointer stays
    // valid even then.
    void AppMsg(uint32_t code, uint32_t word, uint32_t bytes = sizeof(uint32_t)) {
        FrameMsgAppMsg msg{code, 0, bytes, &word};
        Deliver(m_fr, FRAME_MSG_APP_MSG, &msg, nullptr);
    }
    // Sent through the child, so the notice carries that child's code just as a real one would.
    // The child must exist.
    void Notify(uint32_t code, uint32_t id, void* p1 = nullptr) {
        FrameNotifyParent(Child(code), id, p1, nullptr);
    }
    // The log-in dialog reports accepted credentials.
    void Accept(uint32_t emailStatus, uint32_t acceptedVersion, uint32_t cardFlag) {
        // Starts from an empty result, so nothing from an earlier call leaks in. The name takes 14
        // bytes: six chars and the terminator, two bytes each. The accepted record itself lives
        // only until Notify returns.
        m_result = GcLoginResult{};
        memcpy(m_result.accountName, u"me@x.y", 14);
        m_result.byteValue = acceptedVersion;
        m_result.has34 = cardFlag;
        ActLoginAccepted accepted{&m_result, emailStatus};
        Notify(DLG_LOGIN + ACTFR_DIALOG_CODE_FIRST, ACTDLG_NOTIFY_ACCEPTED, &accepted);
    }
    // Counts the completions noted since s_ctlNotes was last cleared, so a second one would show
    // up as 2.
    static size_t LoggedIn() {
        size_t n = 0;
        for (const auto& note : ctltest::s_ctlNotes)
            n += note.code == FR_CODE && note.id == ACTFR_NOTIFY_LOGGED_IN;
        return n;
    }
    bool LoginShown() const { return FrameIsShown(Dialog(DLG_LOGIN)); }

    uint32_t m_fr = 0;
    GcLoginResult m_result{};
};

TEST(ActFrLogo, TraditionalChineseWinsOverSimplified) {
    struct Case {
        uint32_t text;
        int32_t user;
        float height, offset;
    };
    // The first two rows match both Chinese languages, once each way round, and must give the
    // Traditional logo. The last has a user language of -1 and gets the default.
    const Case cases[] = {
        {6, 7, 256, 0}, {7, 6, 256, 0}, {7, 0, 256, 26}, {0, 7, 256, 26}, {0, -1, 128, -18},
    };
    for (const Case& c : cases) {
        const ActLogo logo = ActFrLogoFor(c.text, c.user);
        EXPECT_EQ(logo.height, c.height) << c.text << " " << c.user;
        EXPECT_EQ(logo.offset, c.offset) << c.text << " " << c.user;
    }
}

// The logo hangs from the top edge, chosen by language; the bottom bar draws the bar art.
TEST_F(ActFrTest, LogoAndBottomBarDrawTheirArt) {
    using uiskintest::s_art;
    struct Case {
        uint32_t text;
        int32_t user;
        uint32_t art;
        Rect2f rect;
    };
    // The rectangles are for a frame 1024 x 768: (1024 - 512) / 2 puts the left edge at 256, and
    // the top is 768 plus the offset. The second row's logo therefore reaches 26 above the frame.
    const Case cases[] = {
        {0, 0, 106035, Rect2f{256, 768 - 18 - 128, 768, 768 - 18}},
        {7, 0, 106034, Rect2f{256, 768 + 26 - 256, 768, 768 + 26}},
        {0, 6, 106034, Rect2f{256, 768 - 256, 768, 768}},
    };
    Frame();
    // One frame serves all the cases, which also shows that the language is read at each draw and
    // not kept from creation.
    for (const Case& c : cases) {
        s_act.language = c.text;
        s_act.userLanguage = c.user;
        s_art.clear();
        Draw(m_fr, 1u << 5, 1024, 768);
        ASSERT_EQ(s_art.size(), 1u) << c.text << " " << c.user;
        EXPECT_EQ(s_art[0].fileId, c.art);
        EXPECT_EQ(s_art[0].rect, c.rect);
    }
    s_art.clear();
    Draw(m_fr, 1u << 1, 1024, 768);
    EXPECT_TRUE(s_art.empty()); // the logo's layer only
    // Static because the replacement below has to be a plain function pointer, and a lambda that
    // captures locals cannot become one.
    static std::vector<uint32_t> s_loaded;
    static FrameRendererProcs s_saved;
    FrameRendererProcs& gr = frametest::TestRenderer();
    s_saved = gr;
    s_loaded.clear();
    // Notes the file id of each texture asked for, then passes the call on to the saved renderer
    // so that drawing goes on as usual.
    gr.grTextureLoad = [](const char16_t* path, uint32_t flags) {
        s_loaded.push_back(ExtractArchiveFileId(path, nullptr));
        return s_saved.grTextureLoad(path, flags);
    };
    Draw(Child(ACTFR_CHILD_BOTTOM_BAR), 1u << 1, 1024, 64);
    // Put back before the check, so the other tests get the renderer unchanged even if this one
    // fails.
    gr = s_saved;
    EXPECT_EQ(s_loaded, std::vector<uint32_t>{205455});
}

// The Korean rating notice: the icon is the third image of the rating art, the reasons picture
// sits in a border that reaches further up than down.
TEST_F(ActFrTest, RatingNoticeShowsTheRatingArt) {
    using uiskintest::s_art;
    s_act.authTerritory = 1;
    Frame();
    const uint32_t icon = Child(ACTFR_CHILD_RATING);
    const uint32_t reason = Child(ACTFR_CHILD_RATING_REASON);
    ASSERT_NE(icon, 0u);
    ASSERT_NE(reason, 0u);
    HANDLE list = nullptr;
    uint32_t index = 0;
    CtlImageListGetImage(icon, &list, &index);
    EXPECT_NE(list, nullptr);
    // Images count from 0, so the third has index 2.
    EXPECT_EQ(index, 2u);
    HandleCloseSafe(list);
    s_art.clear();
    // The plain rectangle and the outer one differ on purpose: the border must be measured from
    // the outer one.
    FrameUpdateContentParams p{1u, Coord2f{100, 50}, Rect2f{0, 0, 100, 50},
                               Rect2f{-9, -3, 109, 60}};
    FrameSendContent(reason, &p);
    ASSERT_FALSE(s_art.empty());
    EXPECT_EQ(s_art[0].fileId, 106036u);
    // From the outer rectangle: -9 - 3, -3 - 5, 109 + 3 and 60 + 12.
    EXPECT_EQ(s_art[0].rect, (Rect2f{-12, -8, 112, 72}));
    FrameInsets insets{};
    Deliver(reason, FRAME_MSG_GET_INSETS, nullptr, &insets);
    EXPECT_EQ(insets.left, 9.0f);
    EXPECT_EQ(insets.top, 10.0f);
    EXPECT_EQ(insets.right, 9.0f);
    EXPECT_EQ(insets.bottom, 3.0f);
}

TEST_F(ActFrTest, CreationBuildsTheScreenAroundTheLogInDialog) {
    for (const uint32_t hideUi : {0u, 1u}) {
        s_act.flags[20] = hideUi;
        Frame();
        ASSERT_NE(Dialog(DLG_LOGIN), 0u);
        EXPECT_TRUE(LoginShown());
        // Starts at a value the toggle cannot report, so a message left unanswered would fail the
        // check.
        uint32_t pressed = 9;
        FrameSendMsg(Child(ACTFR_CHILD_HIDE_UI), CTLBTN_MSG_GET_CHECKED, nullptr, &pressed);
        EXPECT_EQ(pressed, hideUi);
        EXPECT_FLOAT_EQ(FrameGetOpacity(Child(ACTFR_CHILD_HIDE_UI)), 0.7f); // faint until hovered
        for (const uint32_t code : {ACTFR_CHILD_OPTIONS, ACTFR_CHILD_BOTTOM_BAR, ACTFR_CHILD_MOTD})
            EXPECT_NE(Child(code), 0u) << code;
        FrameDestroy(m_fr);
    }
    Frame();
    // Both directions of the preference are covered: the loop above reads it into the toggle, and
    // this writes it back.
    Notify(ACTFR_CHILD_HIDE_UI, CTLBTN_NOTIFY_CHECKED);
    EXPECT_EQ(s_act.flags[20], 1u);
    Notify(ACTFR_CHILD_OPTIONS, CTLBTN_NOTIFY_CLICK);
    // The options message 0x1000016D in decimal.
    EXPECT_TRUE(Called("Broadcast 268435821"));
}

TEST_F(ActFrTest, RatingNoticeFollowsTheEffectiveRegion) {
    struct Case {
        int32_t auth, countryGroup;
        bool shown;
        uint32_t reported; // the territory application message 10 then reports
        bool shownAfter, rebuilt;
    };
    // Row one has no territory and falls back on country group 1. Row two knows neither and shows
    // nothing until a report comes. Row three loses its notice when territory 2 is reported. In
    // row four the known territory 0 overrides country group 1.
    const Case cases[] = {
        {-1, 1, true, 1, true, false}, // the same region leaves it alone
        {-1, -1, false, 1, true, true},
        {1, 0, true, 2, false, true},
        {0, 1, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.auth << " " << c.countryGroup);
        s_act.authTerritory = c.auth;
        s_act.countryGroup = c.countryGroup;
        Frame();
        const uint32_t before = Child(ACTFR_CHILD_RATING);
        EXPECT_EQ(before != 0, c.shown);
        EXPECT_EQ(Child(ACTFR_CHILD_RATING_TEXT) != 0, c.shown);
        AppMsg(10, c.reported);
        const uint32_t after = Child(ACTFR_CHILD_RATING);
        EXPECT_EQ(after != 0, c.shownAfter);
        EXPECT_EQ(Child(ACTFR_CHILD_RATING_REASON) != 0, c.shownAfter);
        // Ids can be compared only when a notice stood both before and after. The first row is
        // such a case and must keep the same icon.
        if (before && after) {
            EXPECT_EQ(after != before, c.rebuilt);
        }
        FrameDestroy(m_fr);
    }
}

TEST_F(ActFrTest, AcceptedLogInPassesTheStepsTheAccountNeeds) {
    struct Case {
        uint32_t email, home, version, accepted, card;
        int32_t dialog; // -1: the log-in is complete
    };
    // The second row would need all three steps and must stop at validation, which shows that it
    // comes first. The fourth would need agreement and card, and the agreement comes first.
    const Case cases[] = {
        {0, 2, 0, 0, 0, -1},
        {2, 2, 5, 0, 1, DLG_VALIDATION_ERROR},
        {3, 2, 0, 0, 0, DLG_VALIDATION_ERROR},
        {0, 2, 5, 4, 1, DLG_EULA},
        {0, 2, 5, 5, 1, DLG_MATRIX_CARD}, // the accepted version is current
        {0, 2, 0, 4, 0, -1},              // version 0 never asks
        {0, 0xFFFFFFFF, 5, 4, 0, -1},     // no home territory
        {1, 2, 5, 0x105, 0, -1},          // only the low byte is the version
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.email << " " << c.version << " " << c.accepted);
        s_act.homeTerritory = c.home;
        s_act.eulaVersion = c.version;
        ctltest::s_ctlNotes.clear();
        Frame();
        Accept(c.email, c.accepted, c.card);
        // Checks every dialog but the log-in one, so a step that opened too early or in addition
        // is noticed as well.
        for (uint32_t d = 0; d < DIALOGS; ++d) {
            if (d != DLG_LOGIN) {
                EXPECT_EQ(Dialog(d) != 0, int32_t(d) == c.dialog) << d;
            }
        }
        EXPECT_EQ(LoggedIn(), c.dialog < 0 ? 1u : 0u);
        // Only completion disables the frame. In these cases it also leaves the log-in dialog
        // visible, as no step had to hide it.
        EXPECT_EQ(FrameIsEnabled(m_fr), c.dialog >= 0);
        EXPECT_EQ(LoginShown(), c.dialog < 0);
        FrameDestroy(m_fr);
    }
}

// The record the completion notification names; the word holding its address goes with it.
const GcLoginResult* s_completed;
// Follows two pointers: param1 leads to a word, and that word holds the record's address. It must
// do so during the notification, because the word is gone afterwards.
int CompletionParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == ACTFR_NOTIFY_LOGGED_IN && n.param1)
            s_completed = reinterpret_cast<const GcLoginResult*>(
                *static_cast<const uintptr_t*>(n.param1));
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

TEST_F(ActFrTest, CompletionHandsOnTheStoredResult) {
    Frame();
    Accept(0, 0, 0);
    ASSERT_EQ(LoggedIn(), 1u);
    // The record named is the frame's own copy: it outlives the dialog's.
    s_completed = nullptr;
    // A real parent is needed here to receive the notification and look inside it.
    const uint32_t parent = FrameCreate(0, 0, 7, CompletionParentProc, nullptr, nullptr);
    m_fr = FrameCreate(parent, 0, FR_CODE, ActFrLoginProc, nullptr, nullptr);
    ASSERT_NE(m_fr, 0u);
    Accept(0, 0, 0);
    // Wipes the sender's record after completion. The name can then be found only if the frame
    // kept a copy of its own.
    memset(&m_result, 0, sizeof m_result);
    ASSERT_NE(s_completed, nullptr);
    EXPECT_EQ(std::u16string(s_completed->accountName), u"me@x.y");
    FrameDestroy(parent);
}

TEST_F(ActFrTest, AgreementAndSecurityCardOutcomes) {
    s_act.homeTerritory = 2;
    s_act.eulaVersion = 7;
    Frame();
    Accept(0, 0, 1);
    ASSERT_NE(Dialog(DLG_EULA), 0u);
    // The agreement dialog is given the home territory as its create parameter.
    EXPECT_EQ(FrameGetUserData(Dialog(DLG_EULA)), 2u);
    // Only the low byte of the version is sent on, so 0x107 is expected as 7. Agreeing leads
    // straight to the card, since the account has one.
    Notify(DLG_EULA + ACTFR_DIALOG_CODE_FIRST, 6, reinterpret_cast<void*>(uintptr_t(0x107)));
    EXPECT_EQ(s_act.command38, 7u);
    EXPECT_EQ(Dialog(DLG_EULA), 0u);
    const uint32_t card = Dialog(DLG_MATRIX_CARD);
    ASSERT_NE(card, 0u);
    Notify(DLG_MATRIX_CARD + ACTFR_DIALOG_CODE_FIRST, 7, const_cast<char16_t*>(u"A1"));
    EXPECT_EQ(s_act.cardAnswer, u"A1");
    EXPECT_FALSE(FrameIsEnabled(card));
    // A refused answer shows its error; acknowledging it abandons the log-in.
    AppMsg(191, 12);
    EXPECT_TRUE(FrameIsEnabled(card));
    ASSERT_NE(Child(ACTFR_CHILD_ERROR_ABANDON), 0u);
    Notify(ACTFR_CHILD_ERROR_ABANDON, 6);
    EXPECT_EQ(Dialog(DLG_MATRIX_CARD), 0u);
    EXPECT_TRUE(Called("GcLogout"));
    EXPECT_TRUE(LoginShown());
    // Accepted answer: complete.
    Accept(0, 7, 1);
    ASSERT_NE(Dialog(DLG_MATRIX_CARD), 0u);
    AppMsg(191, 0);
    EXPECT_EQ(Dialog(DLG_MATRIX_CARD), 0u);
    // One and not two: the refused attempt earlier in this test must not have reported a
    // completion.
    EXPECT_EQ(LoggedIn(), 1u);
}

// An answer the request cannot carry goes nowhere: the card stays open and enabled for another
// try, nothing is shown and the log-in goes on.
TEST_F(ActFrTest, UnsentCardAnswerKeepsTheCardOpen) {
    Frame();
    Accept(0, 0, 1);
    const uint32_t card = Dialog(DLG_MATRIX_CARD);
    ASSERT_NE(card, 0u);
    // Makes the service report that the answer was not sent. The frame must then leave the card
    // enabled, because no result will come to enable it.
    s_act.refuseCard = true;
    Notify(DLG_MATRIX_CARD + ACTFR_DIALOG_CODE_FIRST, 7,
           const_cast<char16_t*>(u"12345678901234567890"));
    EXPECT_EQ(s_act.cardAnswer, u"12345678901234567890");
    EXPECT_TRUE(FrameIsEnabled(card));
    EXPECT_EQ(Child(ACTFR_CHILD_ERROR_ABANDON), 0u);
    EXPECT_FALSE(Called("GcLogout"));
    s_act.refuseCard = false;
    // With sending possible again the same card is used: it is disabled while waiting, and the
    // result completes the log-in.
    Notify(DLG_MATRIX_CARD + ACTFR_DIALOG_CODE_FIRST, 7, const_cast<char16_t*>(u"123"));
    EXPECT_FALSE(FrameIsEnabled(card));
    AppMsg(191, 0);
    EXPECT_EQ(Dialog(DLG_MATRIX_CARD), 0u);
    EXPECT_EQ(LoggedIn(), 1u);
}

// A security-card result nobody asked for neither completes a log-in nor shows an error.
TEST_F(ActFrTest, CardResultWithoutACardIsIgnored) {
    // Both kinds of result are tried: 0 would otherwise complete the log-in, and 12 would
    // otherwise open the error box.
    for (const uint32_t error : {0u, 12u}) {
        SCOPED_TRACE(error);
        ctltest::s_ctlNotes.clear();
        Frame();
        AppMsg(191, error);
        EXPECT_EQ(LoggedIn(), 0u);
        EXPECT_TRUE(FrameIsEnabled(m_fr));
        EXPECT_EQ(Child(ACTFR_CHILD_ERROR_ABANDON), 0u);
        // A real log-in still completes, once.
        Accept(0, 0, 0);
        EXPECT_EQ(LoggedIn(), 1u);
        FrameDestroy(m_fr);
    }
}

// Messages too short to hold their word change nothing; a card result without one is no
// answer, so the card is asked again.
TEST_F(ActFrTest, MessagesWithoutTheirWordAreIgnored) {
    // Country group 1 puts up the rating notice. The word sent below is 0, which would take the
    // notice down if the short message were believed.
    s_act.countryGroup = 1;
    Frame();
    ASSERT_NE(Child(ACTFR_CHILD_RATING), 0u);
    // No data at all, and one byte less than the word needs.
    for (const uint32_t bytes : {0u, 3u}) {
        SCOPED_TRACE(bytes);
        AppMsg(10, 0, bytes);
        EXPECT_NE(Child(ACTFR_CHILD_RATING), 0u);
        ctltest::s_ctlNotes.clear();
        Accept(0, 0, 1);
        const uint32_t card = Dialog(DLG_MATRIX_CARD);
        ASSERT_NE(card, 0u);
        Notify(DLG_MATRIX_CARD + ACTFR_DIALOG_CODE_FIRST, 7, const_cast<char16_t*>(u"A1"));
        AppMsg(191, 0, bytes);
        EXPECT_EQ(LoggedIn(), 0u);
        // The same id as before: the card was kept and not replaced by a new one.
        EXPECT_EQ(Dialog(DLG_MATRIX_CARD), card);
        EXPECT_TRUE(FrameIsEnabled(card));
        EXPECT_EQ(Child(ACTFR_CHILD_ERROR_ABANDON), 0u);
        // Gives up on the card, so the next round starts again from the log-in dialog.
        Notify(DLG_MATRIX_CARD + ACTFR_DIALOG_CODE_FIRST, 6);
    }
}

TEST_F(ActFrTest, WaysOutOfTheFollowUpDialogs) {
    struct Case {
        uint32_t dialog, notify;
        const char* call; // the service call the way out makes
    };
    // Dialogs that follow accepted credentials must log out; the last two belong to a log-in still
    // under way and cancel the request.
    const Case cases[] = {
        {DLG_EULA, 7, "GcLogout"},
        {DLG_MATRIX_CARD, 6, "GcLogout"},
        {DLG_RENAME, 7, "GcLogout"},
        {DLG_VALIDATION_ERROR, 7, "GcLogout"},
        {DLG_CHOOSE_ACCOUNT, 7, "GcCancelRequests"},
        {DLG_SECONDARY_AUTH, 6, "GcCancelRequests"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        s_act.calls.clear();
        Frame();
        // Opened directly, so no log-in has to be played through to reach each dialog.
        ASSERT_NE(ActFrOpenDialog(m_fr, c.dialog, 0, nullptr), 0u);
        // Hidden by hand, as the frame does when it opens most of these; otherwise the check that
        // the log-in comes back would prove nothing.
        FrameShow(Dialog(DLG_LOGIN), false);
        Notify(c.dialog + ACTFR_DIALOG_CODE_FIRST, c.notify);
        EXPECT_EQ(Dialog(c.dialog), 0u);
        EXPECT_TRUE(Called(c.call));
        EXPECT_TRUE(LoginShown());
        FrameDestroy(m_fr);
    }
}

TEST_F(ActFrTest, AccountChoiceAndSecondaryAuthentication) {
    Frame();
    // Notice 10 asks for secondary authentication, and its parameter must reach the dialog
    // unchanged.
    Notify(DLG_LOGIN + ACTFR_DIALOG_CODE_FIRST, 10, reinterpret_cast<void*>(uintptr_t(3)));
    ASSERT_NE(Dialog(DLG_SECONDARY_AUTH), 0u);
    EXPECT_EQ(FrameGetUserData(Dialog(DLG_SECONDARY_AUTH)), 3u);
    EXPECT_FALSE(LoginShown());
    // The server asking again replaces the dialog instead of stopping the program.
    Notify(DLG_LOGIN + ACTFR_DIALOG_CODE_FIRST, 10, reinterpret_cast<void*>(uintptr_t(4)));
    EXPECT_EQ(FrameGetUserData(Dialog(DLG_SECONDARY_AUTH)), 4u);
    // An account choice closes it.
    Notify(DLG_LOGIN + ACTFR_DIALOG_CODE_FIRST, 9);
    EXPECT_EQ(Dialog(DLG_SECONDARY_AUTH), 0u);
    ASSERT_NE(Dialog(DLG_CHOOSE_ACCOUNT), 0u);
    char16_t name[80];
    std::fill(std::begin(name), std::end(name), u'x'); // unterminated: cut at 63
    // The frame copies 64 chars and puts the terminator over the last, which leaves 63.
    Notify(DLG_CHOOSE_ACCOUNT + ACTFR_DIALOG_CODE_FIRST, 6, name);
    EXPECT_EQ(s_act.accountEmail, std::u16string(63, u'x'));
    EXPECT_EQ(Dialog(DLG_CHOOSE_ACCOUNT), 0u);
    EXPECT_TRUE(LoginShown());
}

TEST_F(ActFrTest, ValidationAndAddressChange) {
    Frame();
    Accept(2, 0, 0);
    ASSERT_NE(Dialog(DLG_VALIDATION_ERROR), 0u);
    // Reports that the mail was sent. The log-in dialog returns behind a message, and
    // acknowledging that message completes this log-in, which needs no further step.
    Notify(DLG_VALIDATION_ERROR + ACTFR_DIALOG_CODE_FIRST, 9);
    EXPECT_TRUE(LoginShown());
    ASSERT_NE(Child(ACTFR_CHILD_ERROR_CONTINUE), 0u);
    Notify(ACTFR_CHILD_ERROR_CONTINUE, 6);
    EXPECT_EQ(LoggedIn(), 1u);

    FrameDestroy(m_fr);
    Frame();
    // Status 3 leads to the same dialog as 2. This time the choice is to change the address.
    Accept(3, 0, 0);
    Notify(DLG_VALIDATION_ERROR + ACTFR_DIALOG_CODE_FIRST, 6);
    ASSERT_NE(Dialog(DLG_RENAME), 0u);
    ActAddressChange change{};
    // Seven chars and the terminator make 16 bytes; the rest of each address stays zero.
    memcpy(change.oldAddress, u"old@x.y", 16);
    memcpy(change.newAddress, u"new@x.y", 16);
    Notify(DLG_RENAME + ACTFR_DIALOG_CODE_FIRST, 6, &change);
    EXPECT_EQ(Dialog(DLG_RENAME), 0u);
    EXPECT_TRUE(Called("GcLogout"));
    EXPECT_TRUE(LoginShown());
    EXPECT_NE(Child(ACTFR_CHILD_MESSAGE), 0u);
    EXPECT_NE(Child(ACTFR_CHILD_BOTTOM_BAR), 0u);
}

TEST_F(ActFrTest, MissingFollowUpDialogsGiveTheLogInBack) {
    // Installs services that offer no dialog procedures. The log-in dialog is still built, as its
    // procedure does not come from the services.
    ActServicesInstall(&acttest::RecordingProcs(nullptr));
    s_act.homeTerritory = 2;
    s_act.eulaVersion = 3;
    Frame();
    EXPECT_EQ(Child(ACTFR_CHILD_MOTD), 0u);
    // The agreement is due here, since version 3 differs from the accepted 0, but it cannot be
    // opened. The log-in must be given up, not completed without it.
    Accept(0, 0, 0);
    EXPECT_EQ(Dialog(DLG_EULA), 0u);
    EXPECT_TRUE(Called("GcLogout"));
    EXPECT_TRUE(LoginShown());
    EXPECT_EQ(LoggedIn(), 0u);
}

TEST_F(ActFrTest, AutoFillLogsInWithTheGivenPassword) {
    s_act.flags[45] = 1;
    s_act.prefStrings[0] = u"me@x.y";
    Frame();
    const char16_t* password = u"given";
    ActFrLoginAutoFill(m_fr, password);
    // The account name comes from the stored preference string and only the password from the
    // call. Both are checked right after it, so the log-in must have been requested by the time
    // the call returns.
    EXPECT_EQ(s_act.loginAccount, u"me@x.y");
    EXPECT_EQ(s_act.loginPassword, u"given");
}

} // namespace actfrlogintest
} // namespace
