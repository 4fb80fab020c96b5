/*
 * Drives the log-in and re-authentication dialogs through real frames while the account services,
 * preferences and command line are replaced by values in s_act. A test fills s_act, creates a
 * dialog, types and clicks through its child controls, then feeds the server's answer in as an
 * application message. Outcomes are read back from the recorded service calls, the notifications
 * to the parent, the dialog's enabled state and the boxes it opened. Because the dialogs take
 * names, language and territories from s_act when they are created, those values have to be set
 * before creation. The last test reaches the re-authentication dialog through the error boxes.
 */
#include "ui/account/actdlglogin.h"

#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctledit.h"
#include "controls/ctlpage.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "net/cli/gcaccount.h"
#include "os/param/param.h"
#include "pref/pref.h"
#include "ui/account/act_test_util.h"
#include "ui/account/actctllogin.h"
#include "ui/controls/uictldlg.h"
#include "ui/root/uierror.h"

#include <cstring>
#include <string>

namespace {
namespace actdlglogintest {

using acttest::s_act;

// Child code of the dialog under test; Notes uses it to tell the dialog's own notifications from
// those of other controls.
constexpr uint32_t DLG_CODE = 1;

// Fixture around one dialog at a time. Child, Field, Type, Click and Result act on the frame in
// m_dlg, so Login or Auth has to run first, or the test has to set m_dlg itself as the e-mail
// status test does.
class ActDlgTest : public acttest::ActTest {
  protected:
    // Frame messages below the class range, as the frame system delivers them.
    static void Deliver(uint32_t id, uint32_t msg, void* p1, void* p2) {
        IFrameSend(IFrameFromId(id), msg, p1, p2);
    }
    uint32_t Login() {
        m_dlg = Ctl(ActDlgLoginProc, 0, 0, 0, 600, 400, nullptr, DLG_CODE);
        return m_dlg;
    }
    uint32_t Auth() {
        m_dlg = Ctl(ActDlgAuthProc, 0, 0, 0, 600, 400, nullptr, DLG_CODE);
        return m_dlg;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_dlg, code); }
    // The edit fields are not direct children of the dialog: the path goes from the log-in host to
    // its pages control, to the page frame, to the field. The result is 0 when the page has no
    // such field, which the re-authentication test relies on for the remember box.
    uint32_t Field(uint32_t hostCode, uint32_t field) const {
        const uint32_t pages = FrameGetChild(Child(hostCode), ACTLOGIN_HOST_CHILD_PAGES);
        return FrameGetChild(CtlPageGetPageFrame(pages, ACTLOGIN_PAGE_CODE), field);
    }
    // Sets the text and then sends the change notification by hand, so that the log-in host is
    // told of the edit as it would be for a typing player.
    void Type(uint32_t hostCode, uint32_t field, const char16_t* text) {
        const uint32_t edit = Field(hostCode, field);
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    std::u16string Text(uint32_t hostCode, uint32_t field) const {
        // The buffer holds 128 characters, well over the 63 an account name may have, so a
        // shortened name seen by a test was shortened by the dialog and not here.
        char16_t text[128] = {};
        CtlEditGetText(Field(hostCode, field), 128, text);
        return text;
    }
    void Click(uint32_t code) {
        FrameNotifyParent(Child(code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    }
    // Delivers a log-in result. The record behind it is always complete and only the stated length
    // varies, so the short-record cases test the dialog's length check without a read past the
    // record.
    void Result(uint32_t error, uint32_t bytes = sizeof(GcLoginResult)) {
        GcLoginResult r{};
        r.error = error;
        // Lengths are in bytes with the terminator: 6 characters plus one, at 2 bytes each, make
        // 14; "Sec" makes 8 in the same way.
        memcpy(r.accountName, u"me@x.y", 14);
        memcpy(r.secondName, u"Sec", 8);
        FrameMsgAppMsg msg{GC_APP_MSG_LOGIN, 0, bytes, &r};
        Deliver(m_dlg, FRAME_MSG_APP_MSG, &msg, nullptr);
    }
    // Filters the shared notification log by sender and id. It does not empty the log, so a test
    // that counts over several rounds clears s_ctlNotes between them.
    static std::vector<ctltest::CtlNote> Notes(uint32_t id) {
        std::vector<ctltest::CtlNote> v;
        for (const auto& n : ctltest::s_ctlNotes)
            if (n.code == DLG_CODE && n.id == id)
                v.push_back(n);
        return v;
    }
    // The click comes last because the dialog takes both texts from the fields at that moment.
    void TypeAndSubmit(const char16_t* account, const char16_t* password, uint32_t button) {
        Type(ACTDLG_CHILD_LOGIN, ACTLOGIN_CHILD_ACCOUNT, account);
        Type(ACTDLG_CHILD_LOGIN, ACTLOGIN_CHILD_PASSWORD, password);
        Click(button);
    }

    // Frame of the dialog last created. FrameDestroy leaves the old id here, so the helpers must
    // not be used again until a new dialog is stored.
    uint32_t m_dlg = 0;
};

TEST(ActLoginTerritory, LanguageThenServerTerritory) {
    struct Case {
        uint32_t language;
        int32_t auth;
        uint32_t territory;
    };
    // Language 7 gives territory 5 even though the server says 6. With language 0 the server's 5
    // or 6 is taken as it is, while 1 and the unknown -1 both fall back to 7. The last row shows
    // that language 6 has no such override.
    const Case cases[] = {{7, 6, 5}, {0, 5, 5}, {0, 6, 6}, {0, 1, 7}, {0, -1, 7}, {6, 6, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(ActLoginTerritory(c.language, c.auth), c.territory)
            << c.language << " " << c.auth;
}

TEST_F(ActDlgTest, RememberedNamesAndCommandLineFillTheAccount) {
    // An account name has at most 63 characters (64 with the terminator), from either source;
    // a longer one is not shown cut, and a long command-line name does not bring back the
    // remembered one.
    static const std::u16string full = std::u16string(56, u'a') + u"@x.yzab";
    // The suffix has 7 characters: 56 + 7 = 63 just fits, while 57 + 7 = 64 leaves no room for the
    // terminator.
    static const std::u16string over = std::u16string(57, u'a') + u"@x.yzab";
    struct Case {
        uint32_t remember;
        const char16_t* stored;
        const char16_t* option;
        const char16_t* shown;
    };
    // A command-line name wins whether or not remembering is on; the stored name shows only with
    // remembering on and no option given. In the last row the option is too long, and the field
    // stays empty although a usable name is stored.
    const Case cases[] = {
        {1, u"kept@x.y", u"", u"kept@x.y"},
        {0, u"kept@x.y", u"", u""},
        {1, u"kept@x.y", u"cmd@x.y", u"cmd@x.y"},
        {0, u"kept@x.y", u"cmd@x.y", u"cmd@x.y"},
        {1, full.c_str(), u"", full.c_str()},
        {0, u"", full.c_str(), full.c_str()},
        {1, over.c_str(), u"", u""},
        {1, u"kept@x.y", over.c_str(), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.remember << " " << (c.option[0] ? "option" : "none")
                                        << " " << std::u16string(c.shown).size());
        // Flag 45 switches remembering on. All three sources are set before Login because the
        // account field is filled during creation.
        s_act.flags[45] = c.remember;
        s_act.prefStrings[PREF_STRING_EMAIL] = c.stored;
        s_act.params[PARAM_STRING_EMAIL] = c.option;
        Login();
        EXPECT_EQ(Text(ACTDLG_CHILD_LOGIN, ACTLOGIN_CHILD_ACCOUNT), c.shown);
        FrameDestroy(m_dlg);
    }
}

// A typed name whose suffix makes it longer than an account name is refused with the
// bad-account box by both dialogs, never sent cut; an accepted log-in whose name fills its
// whole field is not remembered cut.
TEST_F(ActDlgTest, AccountNamesTooLongAreRefusedNotCut) {
    s_act.language = 8; // the field adds a suffix to a name without '@'
    // 60 characters would fit by themselves, so the refusal shows that the length is checked after
    // the suffix has been added.
    const std::u16string name(60, u'n');
    Login();
    TypeAndSubmit(name.c_str(), u"pw", ACTDLG_CHILD_BTN_LOGIN);
    EXPECT_FALSE(Called("GcLogin"));
    EXPECT_NE(Child(ACTDLG_CHILD_MESSAGE), 0u);
    FrameDestroy(m_dlg);

    // The account field of the re-authentication dialog is disabled, so the long name can only
    // come in as the known account. The language is still 8, which adds the suffix here too.
    s_act.accountName = name;
    Auth();
    Type(ACTAUTH_CHILD_LOGIN, ACTLOGIN_CHILD_PASSWORD, u"pw");
    Click(ACTAUTH_CHILD_BTN_LOGIN);
    EXPECT_FALSE(Called("GcLogin"));
    ASSERT_NE(Child(ACTAUTH_CHILD_ERROR), 0u);
    EXPECT_FALSE(FrameIsEnabled(m_dlg));
    // Notification 6 is the box's acknowledgement; until it arrives the dialog stays disabled.
    FrameNotifyParent(Child(ACTAUTH_CHILD_ERROR), 6, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(m_dlg));
    FrameDestroy(m_dlg);

    s_act.flags[45] = 1;
    s_act.prefStrings[PREF_STRING_EMAIL] = u"old@x.y";
    Login();
    TypeAndSubmit(u"me@x.y", u"pw", ACTDLG_CHILD_BTN_LOGIN);
    GcLoginResult r{};
    // Fills the name to its last character, leaving no terminator inside the field.
    for (char16_t& ch : r.accountName)
        ch = u'z';
    FrameMsgAppMsg msg{GC_APP_MSG_LOGIN, 0, sizeof r, &r};
    Deliver(m_dlg, FRAME_MSG_APP_MSG, &msg, nullptr);
    EXPECT_EQ(s_act.prefStrings[PREF_STRING_EMAIL], u"");
}

TEST_F(ActDlgTest, TerritoryChoiceShowsOnlyForItsTerritoriesOrLanguage) {
    struct Case {
        int32_t installed;
        uint32_t language;
        int32_t auth;
        bool shown;
        int32_t item;
    };
    // The item is an index into ACT_LOGIN_TERRITORY_ITEMS, {7, 5, 6}. Installed 5 with server 6
    // gives territory 6 and so item 2; language 7 gives territory 5, item 1, and shows the choice
    // without any installed territory. Installed 2 with server 2 falls back to territory 7, item
    // 0, and the list is selected although it is hidden.
    const Case cases[] = {
        {0, 0, -1, false, 0}, {5, 0, 6, true, 2},  {6, 0, 5, true, 1},
        {0, 7, -1, true, 1},  {2, 0, 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.installed << " " << c.language << " " << c.auth);
        s_act.installTerritory = c.installed;
        s_act.language = c.language;
        s_act.authTerritory = c.auth;
        Login();
        EXPECT_EQ(FrameIsShown(Child(ACTDLG_CHILD_TERRITORY)), c.shown);
        EXPECT_EQ(FrameIsShown(Child(ACTDLG_CHILD_TERRITORY_LABEL)), c.shown);
        EXPECT_EQ(CtlDropListGetSelection(Child(ACTDLG_CHILD_TERRITORY)), c.item);
        FrameDestroy(m_dlg);
    }
}

TEST_F(ActDlgTest, SubmitSendsTheCredentialsOnceAndWaits) {
    s_act.params[PARAM_STRING_CHARACTER] = u"Hero";
    Login();
    TypeAndSubmit(u"me@x.y", u"pw", ACTDLG_CHILD_BTN_LOGIN);
    // The comparison covers the order too: the friend list is cleared before the log-in is sent.
    EXPECT_EQ(s_act.calls, (std::vector<std::string>{"FriendClear", "GcLogin"}));
    EXPECT_EQ(s_act.loginAccount, u"me@x.y");
    EXPECT_EQ(s_act.loginPassword, u"pw");
    // The character name from the command line goes along with the log-in.
    EXPECT_EQ(s_act.loginCharacter, u"Hero");
    EXPECT_EQ(s_act.loginSecurity, u"");
    EXPECT_NE(Child(ACTDLG_CHILD_WAIT), 0u);
    EXPECT_FALSE(FrameIsEnabled(m_dlg));
    // Losing the focus while the log-in runs keeps the password.
    Deliver(m_dlg, FRAME_MSG_FOCUS, nullptr, nullptr);
    EXPECT_EQ(Text(ACTDLG_CHILD_LOGIN, ACTLOGIN_CHILD_PASSWORD), u"pw");
    // A second log-in while one runs is dropped.
    FrameSendMsg(m_dlg, ACTDLG_MSG_LOGIN_WITH_PASSWORD, const_cast<char16_t*>(u"other"), nullptr);
    // Still the two calls of the first submit, so the message neither sent a log-in nor cleared
    // the friends again.
    EXPECT_EQ(s_act.calls.size(), 2u);
    EXPECT_EQ(s_act.loginPassword, u"pw");
    // Notification 7 from the wait box asks the service to cancel requests of kind 1. The answer
    // is then simulated with error 1, after which the box is gone, the dialog is usable and the
    // password is empty.
    FrameNotifyParent(Child(ACTDLG_CHILD_WAIT), 7, nullptr, nullptr);
    EXPECT_EQ(s_act.cancelKind, 1u);
    Result(1);
    EXPECT_EQ(Child(ACTDLG_CHILD_WAIT), 0u);
    EXPECT_TRUE(FrameIsEnabled(m_dlg));
    EXPECT_EQ(Text(ACTDLG_CHILD_LOGIN, ACTLOGIN_CHILD_PASSWORD), u"");
    // Without a log-in running, losing the focus clears it.
    Type(ACTDLG_CHILD_LOGIN, ACTLOGIN_CHILD_PASSWORD, u"pw");
    Deliver(m_dlg, FRAME_MSG_FOCUS, nullptr, nullptr);
    EXPECT_EQ(Text(ACTDLG_CHILD_LOGIN, ACTLOGIN_CHILD_PASSWORD), u"");
}

// A name without '@' is stopped before any service call. The dialog stays disabled under the
// message box, and once the box is acknowledged the password has to be typed again.
TEST_F(ActDlgTest, RejectedAccountNeverReachesTheServer) {
    Login();
    TypeAndSubmit(u"no at sign", u"pw", ACTDLG_CHILD_BTN_LOGIN);
    EXPECT_FALSE(Called("GcLogin"));
    const uint32_t box = Child(ACTDLG_CHILD_MESSAGE);
    ASSERT_NE(box, 0u);
    EXPECT_FALSE(FrameIsEnabled(m_dlg));
    FrameNotifyParent(box, 6, nullptr, nullptr);
    EXPECT_EQ(Child(ACTDLG_CHILD_MESSAGE), 0u);
    EXPECT_TRUE(FrameIsEnabled(m_dlg));
    EXPECT_EQ(Text(ACTDLG_CHILD_LOGIN, ACTLOGIN_CHILD_PASSWORD), u"");
}

// The password arrives in the message and its field is never typed into, while the account still
// comes from the account field.
TEST_F(ActDlgTest, PasswordFromTheSceneLogsInWithTheTypedAccount) {
    Login();
    Type(ACTDLG_CHILD_LOGIN, ACTLOGIN_CHILD_ACCOUNT, u"me@x.y");
    FrameSendMsg(m_dlg, ACTDLG_MSG_LOGIN_WITH_PASSWORD, const_cast<char16_t*>(u"given"), nullptr);
    EXPECT_EQ(s_act.loginAccount, u"me@x.y");
    EXPECT_EQ(s_act.loginPassword, u"given");
}

TEST_F(ActDlgTest, ResultDecidesTheNextStep) {
    struct Case {
        uint32_t error;
        uint32_t bytes;
        bool accepted, enabled, logout;
        uint32_t box; // 0: none
    };
    // An accepted log-in leaves the dialog disabled, as the parent takes over. Error 1 just gives
    // it back, 8 also logs out, 3039 shows the error box with the dialog enabled, and 248 shows
    // the message box without a log-out. The short rows include one byte too few and 2 bytes, less
    // than the error word itself.
    const Case cases[] = {
        {0, sizeof(GcLoginResult), true, false, false, 0},
        {1, sizeof(GcLoginResult), false, true, false, 0},
        {8, sizeof(GcLoginResult), false, false, true, ACTDLG_CHILD_MESSAGE},
        {3039, sizeof(GcLoginResult), false, true, false, ACTDLG_CHILD_ERROR},
        {248, sizeof(GcLoginResult), false, false, false, ACTDLG_CHILD_MESSAGE},
        // A record shorter than the service's is refused, whatever its error says.
        {1, 4, false, true, false, 0},
        {0, sizeof(GcLoginResult) - 1, false, true, false, 0},
        {0, 2, false, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.error << " in " << c.bytes);
        // Both logs outlive the dialog. Without clearing them, a log-out or an accepted
        // notification from an earlier row would count for this one.
        s_act.calls.clear();
        ctltest::s_ctlNotes.clear();
        Login();
        TypeAndSubmit(u"me@x.y", u"pw", ACTDLG_CHILD_BTN_LOGIN);
        Result(c.error, c.bytes);
        EXPECT_EQ(Notes(ACTDLG_NOTIFY_ACCEPTED).size(), c.accepted ? 1u : 0u);
        // An accepted password is not kept in the field.
        if (c.accepted) {
            EXPECT_EQ(Text(ACTDLG_CHILD_LOGIN, ACTLOGIN_CHILD_PASSWORD), u"");
        }
        EXPECT_EQ(Called("ResetChapterAccess"), c.accepted);
        EXPECT_EQ(FrameIsEnabled(m_dlg), c.enabled);
        EXPECT_EQ(Called("GcLogout"), c.logout);
        // Checks both box codes in every row, so opening the wrong box fails just as opening none
        // does.
        for (const uint32_t code : {ACTDLG_CHILD_ERROR, ACTDLG_CHILD_MESSAGE})
            EXPECT_EQ(Child(code) != 0, code == c.box) << code;
        EXPECT_EQ(Child(ACTDLG_CHILD_WAIT), 0u);
        FrameDestroy(m_dlg);
    }
}

TEST_F(ActDlgTest, AShortResultKeepsTheRememberedNames) {
    s_act.flags[45] = 1;
    s_act.prefStrings[PREF_STRING_EMAIL] = u"old@x.y";
    s_act.prefStrings[PREF_STRING_SECURITY_CHARACTER_NAME] = u"Old";
    Login();
    TypeAndSubmit(u"me@x.y", u"pw", ACTDLG_CHILD_BTN_LOGIN);
    // The record says error 0 but claims only 8 bytes. Taking it for a success would replace both
    // stored names although the result is incomplete.
    Result(0, 8);
    EXPECT_EQ(s_act.prefStrings[PREF_STRING_EMAIL], u"old@x.y");
    EXPECT_EQ(s_act.prefStrings[PREF_STRING_SECURITY_CHARACTER_NAME], u"Old");
    EXPECT_TRUE(Notes(ACTDLG_NOTIFY_ACCEPTED).empty());
    EXPECT_TRUE(FrameIsEnabled(m_dlg));
    FrameDestroy(m_dlg);
}

TEST_F(ActDlgTest, AcceptedLogInStoresOrErasesTheNames) {
    // Both passes start from old names, so with remembering off the test shows that they are
    // erased and not merely left alone.
    for (const uint32_t remember : {1u, 0u}) {
        s_act.flags[45] = remember;
        s_act.prefStrings[PREF_STRING_EMAIL] = u"old@x.y";
        s_act.prefStrings[PREF_STRING_SECURITY_CHARACTER_NAME] = u"Old";
        Login();
        const uint32_t status = 3;
        FrameMsgAppMsg mail{GC_APP_MSG_EMAIL_STATUS, 0, sizeof status, &status};
        Deliver(m_dlg, FRAME_MSG_APP_MSG, &mail, nullptr);
        // Drops whatever was logged before the submit, so that the count below belongs to this
        // log-in only.
        ctltest::s_ctlNotes.clear();
        TypeAndSubmit(u"me@x.y", u"pw", ACTDLG_CHILD_BTN_LOGIN);
        Result(0);
        EXPECT_EQ(s_act.prefStrings[PREF_STRING_EMAIL], remember ? u"me@x.y" : u"");
        EXPECT_EQ(s_act.prefStrings[PREF_STRING_SECURITY_CHARACTER_NAME], remember ? u"Sec" : u"");
        ASSERT_EQ(Notes(ACTDLG_NOTIFY_ACCEPTED).size(), 1u);
        FrameDestroy(m_dlg);
    }
}

// The e-mail status the accepted notification carries, read while it runs.
uint32_t s_acceptedStatus;
// Copies the status out during the notification, since the log used elsewhere keeps no copy of the
// structure param1 points to. Every message still goes on to the base procedure.
int AcceptedParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == ACTDLG_NOTIFY_ACCEPTED && n.param1)
            s_acceptedStatus = static_cast<const ActLoginAccepted*>(n.param1)->emailStatus;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

TEST_F(ActDlgTest, EmailStatusWithoutItsWordKeepsTheKnownOne) {
    const uint32_t parent = FrameCreate(0, 0, 7, AcceptedParentProc, nullptr, nullptr);
    // Created by hand under the recording parent; storing the id in m_dlg lets the usual helpers
    // work on it.
    m_dlg = FrameCreate(parent, 0, DLG_CODE, ActDlgLoginProc, nullptr, nullptr);
    ASSERT_NE(m_dlg, 0u);
    const uint32_t status = 2;
    // Only the first message is long enough for the 4-byte status. The lengths 0 and 3 must leave
    // the known value 2 in place.
    for (const uint32_t bytes : {4u, 0u, 3u}) {
        FrameMsgAppMsg mail{GC_APP_MSG_EMAIL_STATUS, 0, bytes, &status};
        Deliver(m_dlg, FRAME_MSG_APP_MSG, &mail, nullptr);
    }
    s_acceptedStatus = 0;
    TypeAndSubmit(u"me@x.y", u"pw", ACTDLG_CHILD_BTN_LOGIN);
    Result(0);
    EXPECT_EQ(s_acceptedStatus, 2u);
    FrameDestroy(parent);
}

TEST_F(ActDlgTest, SecondaryAuthenticationIsPassedUp) {
    Login();
    const uint32_t kind = 4;
    FrameMsgAppMsg msg{205, 0, sizeof kind, &kind};
    Deliver(m_dlg, FRAME_MSG_APP_MSG, &msg, nullptr);
    const auto notes = Notes(ACTDLG_NOTIFY_SECONDARY_AUTH);
    ASSERT_EQ(notes.size(), 1u);
    // The parent gets the kind word itself in the parameter, not a pointer to it.
    EXPECT_EQ(notes[0].p1, 4u);
    FrameMsgAppMsg empty{205, 0, 0, nullptr};
    Deliver(m_dlg, FRAME_MSG_APP_MSG, &empty, nullptr);
    // A message without data is passed up too. The log was not cleared, so the count rises from 1
    // to 2.
    EXPECT_EQ(Notes(ACTDLG_NOTIFY_SECONDARY_AUTH).size(), 2u);
}

TEST_F(ActDlgTest, ReauthenticationUsesTheKnownAccountAndPlayer) {
    struct Case {
        const char16_t* own;
        bool agentStyle;
        const char16_t* sent;
    };
    const Case cases[] = {{u"Hero", true, u"Hero"}, {u"", false, u"Stored"}};
    for (const Case& c : cases) {
        s_act.accountName = u"me@x.y";
        s_act.ownName = c.own;
        s_act.prefStrings[PREF_STRING_SECURITY_CHARACTER_NAME] = u"Stored";
        Auth();
        EXPECT_EQ(Text(ACTAUTH_CHILD_LOGIN, ACTLOGIN_CHILD_ACCOUNT), u"me@x.y");
        EXPECT_FALSE(FrameIsEnabled(Field(ACTAUTH_CHILD_LOGIN, ACTLOGIN_CHILD_ACCOUNT)));
        // Style 0x2000 is set on the log-in host only when the player's own name is known.
        EXPECT_EQ(FrameTestStyles(Child(ACTAUTH_CHILD_LOGIN), 0x2000) != 0, c.agentStyle);
        EXPECT_EQ(Field(ACTAUTH_CHILD_LOGIN, ACTLOGIN_CHILD_REMEMBER), 0u);
        Type(ACTAUTH_CHILD_LOGIN, ACTLOGIN_CHILD_PASSWORD, u"pw");
        Click(ACTAUTH_CHILD_BTN_LOGIN);
        EXPECT_EQ(s_act.loginAccount, u"me@x.y");
        EXPECT_EQ(s_act.loginPassword, u"pw");
        // No character name is sent with a re-authentication, whichever name the dialog shows.
        EXPECT_EQ(s_act.loginCharacter, u"");
        FrameDestroy(m_dlg);
    }
}

TEST_F(ActDlgTest, ReauthenticationResults) {
    struct Case {
        uint32_t error;
        bool accepted, enabled, logout;
        uint32_t box;
    };
    // Unlike in the log-in dialog, 3039 keeps this dialog disabled, because each of its error
    // boxes has to be acknowledged first. Only error 1 gives the dialog back without a box; 8 is
    // the one that also logs out, and 99 stands for codes without a box of their own.
    const Case cases[] = {
        {0, true, false, false, 0},
        {1, false, true, false, 0},
        {11, false, false, false, ACTAUTH_CHILD_ERROR_RETRY},
        {3039, false, false, false, ACTAUTH_CHILD_ERROR_SESSION},
        {8, false, false, true, ACTAUTH_CHILD_ERROR},
        {99, false, false, false, ACTAUTH_CHILD_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        s_act.calls.clear();
        ctltest::s_ctlNotes.clear();
        s_act.accountName = u"me@x.y";
        Auth();
        Type(ACTAUTH_CHILD_LOGIN, ACTLOGIN_CHILD_PASSWORD, u"pw");
        Click(ACTAUTH_CHILD_BTN_LOGIN);
        EXPECT_NE(Child(ACTAUTH_CHILD_WAIT), 0u);
        Result(c.error);
        EXPECT_EQ(Child(ACTAUTH_CHILD_WAIT), 0u);
        EXPECT_EQ(Notes(ACTDLG_NOTIFY_ACCEPTED).size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_EQ(Text(ACTAUTH_CHILD_LOGIN, ACTLOGIN_CHILD_PASSWORD), u"");
        }
        EXPECT_EQ(FrameIsEnabled(m_dlg), c.enabled);
        EXPECT_EQ(Called("GcLogout"), c.logout);
        if (c.box) {
            const uint32_t box = Child(c.box);
            ASSERT_NE(box, 0u);
            // Every box gives the player the dialog back when acknowledged.
            FrameNotifyParent(box, 6, nullptr, nullptr);
            EXPECT_EQ(Child(c.box), 0u);
            EXPECT_TRUE(FrameIsEnabled(m_dlg));
        }
        FrameDestroy(m_dlg);
    }
    // Cancel is tested on a fresh dialog with no log-in running, and goes straight up to the
    // parent.
    Auth();
    ctltest::s_ctlNotes.clear();
    Click(ACTAUTH_CHILD_BTN_CANCEL);
    EXPECT_EQ(Notes(ACTDLG_NOTIFY_CANCEL).size(), 1u);
}

// The account prompt box of the error boxes is the re-authentication dialog; its log-in and
// its cancel reach the box's parent swapped (7 and 6), and the box closes either way. Code 14
// (logged out) opens the same box.
TEST_F(ActDlgTest, AccountPromptBoxWrapsTheReauthentication) {
    struct Case {
        bool byCode;
        uint32_t dialogNotice, parentNotice;
    };
    // The dialog's accepted notice is 6 and leaves the box as 7; its cancel is 7 and leaves as 6.
    const Case cases[] = {
        {false, ACTDLG_NOTIFY_ACCEPTED, 7},
        {false, ACTDLG_NOTIFY_CANCEL, 6},
        {true, ACTDLG_NOTIFY_CANCEL, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byCode);
        ctltest::s_ctlNotes.clear();
        s_act.accountName = u"me@x.y";
        const uint32_t box = c.byCode ? UiErrorBox(m_parent, DLG_CODE, u"", 14)
                                      : UiErrorShowRetry(m_parent, DLG_CODE);
        ASSERT_NE(box, 0u);
        EXPECT_TRUE(FrameHasClass(box, UiErrorPromptProc));
        const uint32_t dialog = FrameGetChild(box, 0);
        ASSERT_NE(dialog, 0u);
        EXPECT_TRUE(FrameHasClass(dialog, ActDlgAuthProc));
        EXPECT_TRUE(FrameHasClass(dialog, UiCtlDlgProc));
        EXPECT_NE(FrameGetChild(dialog, ACTAUTH_CHILD_LOGIN), 0u);
        FrameNotifyParent(dialog, c.dialogNotice, nullptr, nullptr);
        EXPECT_EQ(Notes(c.parentNotice).size(), 1u);
        // Exactly one notification in the whole log shows that the dialog's own notice does not
        // get past the box unswapped.
        EXPECT_EQ(ctltest::s_ctlNotes.size(), 1u);
        // The box may still be found while its destruction is under way, so either state counts as
        // closed.
        const uint32_t left = FrameGetChild(m_parent, DLG_CODE);
        EXPECT_TRUE(!left || FrameIsDestroying(left));
    }
}

} // namespace actdlglogintest
} // namespace
