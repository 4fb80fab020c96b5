/*
 * Drives the log-in host frame as a dialog would, by creating it, sending it messages and typing
 * into its fields, then reads back focus, enabled state, validity and credentials. The first three
 * tests call the plain rule functions with tables of inputs and need no frames. The rest use a
 * fixture whose Host call must come first, because each helper finds its field through the host
 * made last. Typing is a text change followed by a change notification, since the page reacts to
 * the notification. Suffix, preference and language come from the shared s_act state, which the
 * tests set before building the host.
 */
#include "ui/account/actctllogin.h"

#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlpage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/account/act_test_util.h"

#include <cstddef>
#include <string>

namespace {
namespace actctllogintest {

using acttest::s_act;

// Frame messages carry small integers in their pointer arguments; the result is a number in
// disguise and is not to be dereferenced.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Holds one host at a time. Frame ids are looked up afresh on each call instead of being stored,
// so the helpers stay right after a loop has destroyed one host and built another.
class ActCtlLoginTest : public acttest::ActTest {
  protected:
    // The names are kept in a member because creation receives their address, which a local would
    // leave dangling once this returns. A second call overwrites m_host, so loops destroy the old
    // host first.
    uint32_t Host(uint32_t styles, const char16_t* account = nullptr) {
        m_names = ActLoginNames{account, nullptr};
        m_host = Ctl(ActCtlLoginHostProc, styles, 0, 0, 400, 200, &m_names, 1);
        return m_host;
    }
    // The fields are not children of the host itself: the path runs from the host to its pages
    // control and from there to the page registered under the log-in code.
    uint32_t Page() const {
        return CtlPageGetPageFrame(FrameGetChild(m_host, ACTLOGIN_HOST_CHILD_PAGES),
                                   ACTLOGIN_PAGE_CODE);
    }
    uint32_t Field(uint32_t code) const { return FrameGetChild(Page(), code); }
    // What the player types reaches the page as the edit's change notification.
    void Type(uint32_t code, const char16_t* text) {
        const uint32_t edit = Field(code);
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    int Valid() {
        // Starts at -1 so that a message nobody answers cannot pass for either 0 or 1.
        int valid = -1;
        FrameSendMsg(m_host, ACTLOGIN_MSG_GET_VALID, nullptr, &valid);
        return valid;
    }
    ActCredentials Credentials() {
        ActCredentials c;
        // The record is filled with a non-zero pattern first, so the zero checks on its tail prove
        // that the handler wrote the zeros.
        memset(&c, 0x55, sizeof c);
        FrameSendMsg(m_host, ACTLOGIN_MSG_GET_CREDENTIALS, &c, nullptr);
        return c;
    }
    std::u16string FullName() {
        // Asks the account field directly, passing the capacity in the first argument and the
        // buffer in the second. The answer includes the suffix when one applies.
        char16_t name[ACT_ACCOUNT_CHARS] = {};
        FrameSendMsg(Field(ACTLOGIN_CHILD_ACCOUNT), ACTACCOUNT_MSG_GET_FULL_NAME,
                     Word(ACT_ACCOUNT_CHARS), name);
        return name;
    }
    // The suffix counts as shown when its child frame exists, so a change of suffix state is seen
    // as the child coming or going.
    bool HasSuffix() const {
        return FrameGetChild(Field(ACTLOGIN_CHILD_ACCOUNT), ACTACCOUNT_CHILD_SUFFIX) != 0;
    }
    // The validity notifications the host raised, in order.
    static std::vector<uintptr_t> Raised() {
        std::vector<uintptr_t> v;
        for (const auto& n : ctltest::s_ctlNotes)
            if (n.code == 1 && n.id == ACTLOGIN_NOTIFY_VALID)
                v.push_back(n.p1);
        return v;
    }

    ActLoginNames m_names{};
    uint32_t m_host = 0;
};

// The rows fix the precedence. Territory 2 gives 6, and territory 1 gives 5 even with language 8
// and server 4. Otherwise languages 1, 6 and 8 give 1, 3 and 4 whatever the server is. With
// language 0 the server value 1, 3 or 4 is itself the code, and the remaining rows end at 7.
TEST(ActLoginRules, SuffixCodeByTerritoryLanguageAndServer) {
    struct Case {
        uint32_t territory, language;
        int32_t auth;
        uint32_t code;
    };
    const Case cases[] = {
        {2, 1, 3, 6}, {1, 8, 4, 5}, {0, 1, -1, 1}, {3, 6, -1, 3}, {3, 8, 1, 4}, {3, 0, 1, 1},
        {3, 0, 3, 3}, {3, 0, 4, 4}, {3, 0, 2, 7},  {3, 0, -1, 7}, {0, 7, 5, 7}, {3, 2, 0, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActAccountSuffixCode(c.territory, c.language, c.auth), c.code)
            << c.territory << " " << c.language << " " << c.auth;
    // Every suffix brings its own at sign, so a name and its suffix can be joined with nothing
    // between them. Codes without a suffix return null, which has to be checked before joining.
    for (const uint32_t code : {1u, 3u, 4u, 5u, 6u}) {
        ASSERT_NE(ActAccountSuffix(code), nullptr) << code;
        EXPECT_EQ(ActAccountSuffix(code)[0], u'@') << code;
    }
    EXPECT_EQ(ActAccountSuffix(ACT_SUFFIX_NONE), nullptr);
    EXPECT_EQ(ActAccountSuffix(2), nullptr);
}

TEST(ActLoginRules, ValidityNeedsANameAndAPasswordUnlessTheNameHasABackslash) {
    struct Case {
        const char16_t* name;
        uint32_t password;
        bool valid;
    };
    // A backslash anywhere is enough, even as the whole name, while a missing or empty name fails
    // however long the password is.
    const Case cases[] = {
        {u"a@b.c", 1, true}, {u"a@b.c", 0, false}, {u"dom\\user", 0, true},
        {u"", 5, false},     {nullptr, 5, false},  {u"\\", 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActLoginIsValid(c.name, c.password), c.valid) << c.password;
}

TEST(ActLoginRules, WipeClearsTheWholeRecord) {
    ActCredentials c;
    // With a non-zero fill, any byte the wipe skipped would show up, padding included.
    memset(&c, 0x5A, sizeof c);
    ActCredentialsWipe(&c);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&c);
    for (size_t i = 0; i < sizeof c; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    // A null record must be accepted and do nothing.
    ActCredentialsWipe(nullptr);
    // Pins the layout: 64 two-byte characters of account take 128 bytes, and the password follows
    // directly.
    EXPECT_EQ(offsetof(ActCredentials, password), 128u);
}

TEST_F(ActCtlLoginTest, BuildsThePageFromTheRememberedNameAndStyles) {
    struct Case {
        uint32_t styles;
        const char16_t* account;
        bool accountEnabled, remember;
        uint32_t focus;
    };
    // Style bit 0x1000 locks the account field when a name is given, and 0x4000 leaves out the
    // remember box; 0x5000 is both. An empty name behaves like a null one, so the focus starts on
    // the account.
    const Case cases[] = {
        {0, nullptr, true, true, ACTLOGIN_CHILD_ACCOUNT},
        {0, u"", true, true, ACTLOGIN_CHILD_ACCOUNT},
        {0, u"me@x.y", true, true, ACTLOGIN_CHILD_PASSWORD},
        {0x5000, u"me@x.y", false, false, ACTLOGIN_CHILD_PASSWORD},
        {0x4000, nullptr, true, false, ACTLOGIN_CHILD_ACCOUNT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.styles << " " << (c.account ? "named" : "none"));
        // The preference has to be set before the host is built, since the box is expected to come
        // up already checked.
        s_act.flags[45] = 1;
        Host(c.styles, c.account);
        ASSERT_NE(Page(), 0u);
        EXPECT_EQ(FrameIsEnabled(Field(ACTLOGIN_CHILD_ACCOUNT)), c.accountEnabled);
        const uint32_t remember = Field(ACTLOGIN_CHILD_REMEMBER);
        EXPECT_EQ(remember != 0, c.remember);
        if (remember) {
            uint32_t checked = 0;
            FrameSendMsg(remember, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
            EXPECT_EQ(checked, 1u);
        }
        // The first empty field takes the focus once the dialog asks.
        FrameSendMsg(m_host, ACTLOGIN_MSG_FOCUS_FIRST_EMPTY, nullptr, nullptr);
        EXPECT_EQ(FrameGetFocus(), Field(c.focus));
        EXPECT_TRUE(FrameTestStyles(Field(ACTLOGIN_CHILD_PASSWORD), CTL_EDIT_STYLE_PASSWORD));
        FrameDestroy(m_host);
    }
}

TEST_F(ActCtlLoginTest, TypingRaisesValidityThroughTheHost) {
    Host(0);
    // Drops whatever was raised while the host was being built, so that just the two edits are
    // counted.
    ctltest::s_ctlNotes.clear();
    Type(ACTLOGIN_CHILD_ACCOUNT, u"me@x.y");
    Type(ACTLOGIN_CHILD_PASSWORD, u"pw");
    // One notification per edit: 0 after the name, because the password is still empty, then 1
    // once both are filled. The first is raised although the page was already invalid.
    EXPECT_EQ(Raised(), (std::vector<uintptr_t>{0, 1}));
    EXPECT_EQ(Valid(), 1);
    // Clearing the password is reported at once.
    ctltest::s_ctlNotes.clear();
    FrameSendMsg(m_host, ACTLOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
    EXPECT_EQ(Raised(), (std::vector<uintptr_t>{0}));
    EXPECT_EQ(CtlEditGetTextLength(Field(ACTLOGIN_CHILD_PASSWORD)), 0u);
    // Clearing the password leaves the six characters of the account alone.
    EXPECT_EQ(CtlEditGetTextLength(Field(ACTLOGIN_CHILD_ACCOUNT)), 6u);
    // A domain account needs no password.
    Type(ACTLOGIN_CHILD_ACCOUNT, u"dom\\me");
    // The password was cleared above, so the backslash alone makes this valid.
    EXPECT_EQ(Valid(), 1);
    FrameSendMsg(m_host, ACTLOGIN_MSG_CLEAR_ALL, nullptr, nullptr);
    EXPECT_EQ(Valid(), 0);
    EXPECT_EQ(CtlEditGetTextLength(Field(ACTLOGIN_CHILD_ACCOUNT)), 0u);
    EXPECT_EQ(FrameGetFocus(), Field(ACTLOGIN_CHILD_ACCOUNT));
}

TEST_F(ActCtlLoginTest, CredentialsCarryTheSuffixAndAreZeroFilled) {
    s_act.language = 8; // Japanese: suffix code 4
    Host(0, u"player");
    Type(ACTLOGIN_CHILD_PASSWORD, u"secret");
    const ActCredentials c = Credentials();
    // The name has no at sign, so the page must append the suffix for code 4.
    const std::u16string expected = std::u16string(u"player") + ActAccountSuffix(4);
    EXPECT_EQ(std::u16string(c.account), expected);
    EXPECT_EQ(std::u16string(c.password), u"secret");
    // Starts at the terminator and runs to the end, so remains of the fill pattern behind the text
    // would be caught.
    for (size_t i = expected.size(); i < ACT_ACCOUNT_CHARS; ++i)
        ASSERT_EQ(c.account[i], 0) << i;
    for (size_t i = 6; i < ACT_PASSWORD_CHARS; ++i)
        ASSERT_EQ(c.password[i], 0) << i;
}

TEST_F(ActCtlLoginTest, SuffixFollowsTheAtSignAndTheTerritory) {
    Host(0);
    EXPECT_FALSE(HasSuffix()); // language 0 and no server territory
    // The territory can change while the page is open, and the suffix child must follow at once
    // without any typing.
    FrameSendMsg(m_host, ACTLOGIN_MSG_SET_TERRITORY, Word(2), nullptr);
    EXPECT_TRUE(HasSuffix());
    Type(ACTLOGIN_CHILD_ACCOUNT, u"me");
    EXPECT_EQ(FullName(), std::u16string(u"me") + ActAccountSuffix(6));
    Type(ACTLOGIN_CHILD_ACCOUNT, u"me@");
    // An at sign means the player is giving a full address, so the suffix disappears even though
    // nothing follows the sign yet; removing the sign brings it back.
    EXPECT_FALSE(HasSuffix());
    EXPECT_EQ(FullName(), u"me@");
    Type(ACTLOGIN_CHILD_ACCOUNT, u"me");
    EXPECT_TRUE(HasSuffix());
    FrameSendMsg(m_host, ACTLOGIN_MSG_SET_TERRITORY, Word(1), nullptr);
    EXPECT_EQ(FullName(), std::u16string(u"me") + ActAccountSuffix(5));
    FrameSendMsg(m_host, ACTLOGIN_MSG_SET_TERRITORY, Word(0), nullptr);
    EXPECT_FALSE(HasSuffix());
    // A long name keeps the whole buffer terminated.
    Type(ACTLOGIN_CHILD_ACCOUNT, std::u16string(80, u'a').c_str());
    FrameSendMsg(m_host, ACTLOGIN_MSG_SET_TERRITORY, Word(2), nullptr);
    // The field keeps 63 of the 80 characters, and the suffix would push the name past the buffer.
    // This getter cuts the result and terminates it, unlike the credentials record, which is
    // filled without a terminator.
    EXPECT_EQ(FullName().size(), ACT_ACCOUNT_CHARS - 1);
}

// The field's maximum counts the terminator: 63 characters, as the record and every later
// holder of the name keep. A typed name whose suffix does not fit fills the whole record with
// no terminator, so that it is refused instead of sent cut.
TEST_F(ActCtlLoginTest, AccountNamesFitTheRecordWholeOrFillIt) {
    s_act.language = 8; // Japanese: suffix code 4
    const std::u16string suffix = ActAccountSuffix(4);
    Host(0);
    Type(ACTLOGIN_CHILD_PASSWORD, u"pw");
    struct Case {
        std::u16string typed;
        size_t kept; // characters the field holds
        bool whole;  // the record holds the full name with its terminator
    };
    // The cases sit on both sides of the limit. A name of 63 minus the suffix length joins to
    // exactly 63 characters and leaves room for the terminator; one character more joins to 64 and
    // takes the last place.
    const Case cases[] = {
        {std::u16string(62, u'a') + u"@x", 63, true},
        {std::u16string(62, u'a') + u"@xy", 63, true}, // the field takes no 64th character
        {std::u16string(63 - suffix.size(), u'b'), 63 - suffix.size(), true},
        {std::u16string(64 - suffix.size(), u'c'), 64 - suffix.size(), false},
        {std::u16string(63, u'd'), 63, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.size());
        Type(ACTLOGIN_CHILD_ACCOUNT, c.typed.c_str());
        EXPECT_EQ(CtlEditGetTextLength(Field(ACTLOGIN_CHILD_ACCOUNT)), c.kept);
        const ActCredentials cred = Credentials();
        EXPECT_EQ(ActCredentialsAccountWhole(cred), c.whole);
        // The expectation starts from what the field kept. In the first two rows the cut falls
        // after the at sign at index 62, so the kept text still has it and gets no suffix.
        const std::u16string typed = c.typed.substr(0, c.kept);
        const std::u16string full =
            typed.find(u'@') == std::u16string::npos ? typed + suffix : typed;
        // A record that is not whole has no terminator in the account, so it is compared by
        // explicit length; reading it as a plain string would run on into the password.
        if (c.whole)
            EXPECT_EQ(std::u16string(cred.account), full);
        else
            EXPECT_EQ(std::u16string(cred.account, ACT_ACCOUNT_CHARS),
                      full.substr(0, ACT_ACCOUNT_CHARS));
    }
}

TEST_F(ActCtlLoginTest, EnableKeepsAFixedAccountDisabledAndMovesTheFocus) {
    struct Case {
        uint32_t styles;
        const char16_t* account;
        bool enable;
        bool accountEnabled;
        uint32_t focus; // ~0u: the focus stays where it was
    };
    // The third row is the locked account: enabling the host again must give back the password
    // field and leave the named account disabled.
    const Case cases[] = {
        {0, u"me@x.y", true, true, ACTLOGIN_CHILD_PASSWORD},
        {0, nullptr, true, true, ACTLOGIN_CHILD_ACCOUNT},
        {0x1000, u"me@x.y", true, false, ACTLOGIN_CHILD_PASSWORD},
        {0, u"me@x.y", false, false, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.styles << " " << c.enable);
        Host(c.styles, c.account);
        // Disabling comes first in every row so that the later enable is a real change of state.
        FrameEnable(m_host, false);
        if (c.enable) {
            FrameEnable(m_host, true);
            EXPECT_EQ(FrameGetFocus(), Field(c.focus));
        }
        EXPECT_EQ(FrameIsEnabled(Field(ACTLOGIN_CHILD_ACCOUNT)), c.accountEnabled);
        EXPECT_EQ(FrameIsEnabled(Field(ACTLOGIN_CHILD_PASSWORD)), c.enable);
        FrameDestroy(m_host);
    }
}

// Focusing the first empty field depends on what has been typed, focusing the account does not,
// and Tab goes from either field to the other, so it wraps around.
TEST_F(ActCtlLoginTest, FocusMessagesAndTabMoveBetweenTheFields) {
    Host(0);
    FrameSendMsg(m_host, ACTLOGIN_MSG_FOCUS_FIRST_EMPTY, nullptr, nullptr);
    EXPECT_EQ(FrameGetFocus(), Field(ACTLOGIN_CHILD_ACCOUNT));
    Type(ACTLOGIN_CHILD_ACCOUNT, u"me@x.y");
    FrameSendMsg(m_host, ACTLOGIN_MSG_FOCUS_FIRST_EMPTY, nullptr, nullptr);
    EXPECT_EQ(FrameGetFocus(), Field(ACTLOGIN_CHILD_PASSWORD));
    FrameSendMsg(m_host, ACTLOGIN_MSG_FOCUS_ACCOUNT, nullptr, nullptr);
    EXPECT_EQ(FrameGetFocus(), Field(ACTLOGIN_CHILD_ACCOUNT));
    FrameNotifyParent(Field(ACTLOGIN_CHILD_ACCOUNT), CTL_EDIT_NOTIFY_TAB, nullptr, nullptr);
    EXPECT_EQ(FrameGetFocus(), Field(ACTLOGIN_CHILD_PASSWORD));
    FrameNotifyParent(Field(ACTLOGIN_CHILD_PASSWORD), CTL_EDIT_NOTIFY_TAB, nullptr, nullptr);
    EXPECT_EQ(FrameGetFocus(), Field(ACTLOGIN_CHILD_ACCOUNT));
}

TEST_F(ActCtlLoginTest, RememberBoxWritesThePreference) {
    Host(0);
    const uint32_t remember = Field(ACTLOGIN_CHILD_REMEMBER);
    // The notification is sent without changing the box itself, so the preference must follow the
    // notification code and not the checked state.
    FrameNotifyParent(remember, CTLBTN_NOTIFY_CHECKED, nullptr, nullptr);
    EXPECT_EQ(s_act.flags[45], 1u);
    FrameNotifyParent(remember, CTLBTN_NOTIFY_UNCHECKED, nullptr, nullptr);
    EXPECT_EQ(s_act.flags[45], 0u);
}

TEST_F(ActCtlLoginTest, RejectedCharactersAreMarked) {
    Host(0);
    std::vector<uint32_t> marks;
    // The callback is a plain function pointer and its lambda cannot capture, so the local vector
    // is reached through a static pointer.
    static std::vector<uint32_t>* s_marks = nullptr;
    s_marks = &marks;
    // The added class sees the highlight message before the edit does, records the values and
    // passes it on, so the field still behaves as usual.
    FrameAddClass(
        Field(ACTLOGIN_CHILD_ACCOUNT),
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            if (hdr->msgId == CTL_EDIT_MSG_SET_HIGHLIGHTS && p1) {
                const auto& h = *static_cast<const CtlEditHighlights*>(p1);
                s_marks->assign(h.values, h.values + h.count);
            }
            return FrameCallBaseProc(hdr, p1, p2);
        },
        0);
    Type(ACTLOGIN_CHILD_ACCOUNT, u"Ab(c@d");
    // There is one value per character: the bracket at index 2 is marked, while the at sign at
    // index 4 is accepted.
    EXPECT_EQ(marks, (std::vector<uint32_t>{0, 0, 1, 0, 0, 0}));
    // The vector ends with this scope, and the static would otherwise keep pointing at it.
    s_marks = nullptr;
}

} // namespace actctllogintest
} // namespace
