/*
 * Drives the real frames of both dialogs while a table of recording functions stands in for the
 * log-in library. The fixture installs that table before a test and puts the default back
 * afterwards. The table hands out the names a test stored in s_portal and writes the answer it
 * receives back there, while s_heard collects what the dialog tells its parent. A test therefore
 * fills s_portal, and s_act where the account in use matters, before it calls Open, and reads the
 * results after acting on a child frame.
 */
#include "ui/account/actdlgchooseacct.h"

#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "net/cli/gcaccount.h"
#include "ui/account/act_test_util.h"

#include <string>
#include <vector>

namespace {
namespace actdlgchooseaccttest {

using acttest::s_act;

// The names are borrowed pointers, so the strings must outlive the dialog that lists them.
// remember starts at 99, which is neither 0 nor 1, so a later 1 proves that the call wrote it.
struct PortalState {
    std::vector<const char16_t*> names;
    bool nullList = false;
    std::u16string answer;
    uint32_t remember = 99;
    uint32_t answers = 0;
};
PortalState s_portal;

using acttest::HearingProc;
using acttest::s_heard;

// The members are plain function pointers, so the lambdas cannot capture and work through s_portal
// instead. With nullList set the count still tells the number of names, which makes the two
// results disagree on purpose.
const ActPortalProcs PORTAL = {
    .GetGameAccounts =
        [](const char16_t* const** list, uint32_t* count) {
            *list = s_portal.nullList ? nullptr : s_portal.names.data();
            *count = uint32_t(s_portal.names.size());
        },
    .LoginSecondaryAuth =
        [](const char16_t* answer, uint32_t remember) {
            // Assigning a null pointer to a string is undefined, so a null answer is recorded as
            // an empty one.
            s_portal.answer = answer ? answer : u"";
            s_portal.remember = remember;
            ++s_portal.answers;
        },
};

class ActChooseTest : public acttest::ActTest {
  protected:
    void SetUp() override {
        ActTest::SetUp();
        // s_portal is static and outlives the fixture; without this reset the names and counts of
        // one test would leak into the next.
        s_portal = PortalState{};
        acttest::s_textNotify = ACT_CHOOSE_NOTIFY_CHOSEN;
        ActPortalInstall(&PORTAL);
    }
    void TearDown() override {
        ActPortalInstall(nullptr);
        ActTest::TearDown();
    }
    // The layout runs at once, so the children have their rectangles before a test touches them.
    // The dialog is a child of m_host, and loops that open it again destroy the host at the end of
    // each round.
    uint32_t Open(FrameProc proc, void* param = nullptr) {
        m_host = Ctl(HearingProc, 0, 0, 0, 600, 600);
        m_dlg = FrameCreate(m_host, 0, 15, proc, param, nullptr);
        FrameSetRect(m_dlg, Coord2f{0, 0}, Coord2f{400, 400});
        FrameLayoutRun();
        return m_dlg;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_dlg, code); }
    // The list is the page inside the scrolling view, not the dialog's direct child.
    uint32_t List() const { return CtlViewGetPage(Child(ACT_CHOOSE_CHILD_LIST)); }
    // Sends the notice a button gives when clicked, straight from the button's frame, so no mouse
    // position or press is involved.
    void Click(uint32_t code) {
        FrameNotifyParent(Child(code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    }
    std::u16string SelectedName() const {
        uint32_t code = 0;
        if (!CtlFrameListGetSelection(List(), &code))
            return u"<none>";
        CArray<char16_t> name;
        FrameSendMsg(CtlFrameListGetItemFrameId(List(), code), ACT_ACCOUNT_ITEM_MSG_GET_NAME,
                     nullptr, &name);
        return name.Count() ? std::u16string(name.Ptr()) : std::u16string();
    }
    bool LoginEnabled() const { return FrameIsEnabled(Child(ACT_CHOOSE_CHILD_LOGIN)); }

    uint32_t m_host = 0, m_dlg = 0;
};

// The first row shows the sorting: zed, amy, mia come in that order, yet amy is the one selected.
// Log-in is enabled just where a name is selected.
TEST_F(ActChooseTest, ListsSortedNamesAndSelectsTheFirst) {
    const struct {
        std::vector<const char16_t*> names;
        bool nullList;
        const char16_t* selected;
        bool loginEnabled;
    } cases[] = {
        {{u"zed", u"amy", u"mia"}, false, u"amy", true},
        {{u"only"}, false, u"only", true},
        {{}, false, u"<none>", false},
        // A library that reports names but gives no list shows none.
        {{u"x", u"y"}, true, u"<none>", false},
        // A missing name in the list is skipped.
        {{nullptr, u"b"}, false, u"b", true},
    };
    for (const auto& c : cases) {
        s_portal.names = c.names;
        s_portal.nullList = c.nullList;
        Open(ActDlgChooseAcctProc);
        EXPECT_EQ(SelectedName(), c.selected);
        EXPECT_EQ(LoginEnabled(), c.loginEnabled);
        FrameDestroy(m_host);
    }
}

TEST_F(ActChooseTest, NamesLongerThanAnAccountNameAreNotOffered) {
    // The chosen name becomes the account's name, which holds GC_ACCOUNT_NAME_CHARS - 1
    // characters: a longer one would be cut into another account's name.
    const std::u16string fits(GC_ACCOUNT_NAME_CHARS - 1, u'b');
    // Made of 'a' so that it would sort ahead of the fitting name: if it were offered, it would be
    // the one selected below.
    const std::u16string tooLong(GC_ACCOUNT_NAME_CHARS, u'a');
    s_portal.names = {tooLong.c_str(), fits.c_str()};
    Open(ActDlgChooseAcctProc);
    EXPECT_EQ(SelectedName(), fits);
    uint32_t items = 0;
    // Two names can take the codes 0 and 1 at most. Both are counted, so the test does not depend
    // on which code the remaining name received.
    for (uint32_t code = 0; code < 2; ++code)
        items += CtlFrameListGetItemFrameId(List(), code) != 0;
    EXPECT_EQ(items, 1u);
    FrameDestroy(m_host);

    s_portal.names = {tooLong.c_str()};
    Open(ActDlgChooseAcctProc);
    EXPECT_EQ(SelectedName(), u"<none>");
    EXPECT_FALSE(LoginEnabled());
}

TEST_F(ActChooseTest, ChoosingHandsOverTheNameOnceAndDisablesTheButton) {
    s_portal.names = {u"bo@x.y", u"al@x.y"};
    Open(ActDlgChooseAcctProc);
    Click(ACT_CHOOSE_CHILD_LOGIN);
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].id, uint32_t(ACT_CHOOSE_NOTIFY_CHOSEN));
    EXPECT_EQ(s_heard[0].text, u"al@x.y");
    EXPECT_FALSE(LoginEnabled());
    Click(ACT_CHOOSE_CHILD_CANCEL);
    ASSERT_EQ(s_heard.size(), 2u);
    EXPECT_EQ(s_heard[1].id, uint32_t(ACT_CHOOSE_NOTIFY_CANCEL));
}

TEST_F(ActChooseTest, TheAccountInUseCannotBeChosenAgain) {
    s_portal.names = {u"al@x.y", u"bo@x.y"};
    // Set before Open, because the preselected first name is compared with it and must find log-in
    // disabled from the start.
    s_act.accountName = u"al@x.y";
    Open(ActDlgChooseAcctProc);
    EXPECT_FALSE(LoginEnabled());
    CtlFrameListSetSelection(List(), 1);
    EXPECT_TRUE(LoginEnabled());
}

TEST_F(ActChooseTest, ActivatingAnItemPressesLogIn) {
    s_portal.names = {u"al@x.y"};
    Open(ActDlgChooseAcctProc);
    FrameNotifyParent(CtlFrameListGetItemFrameId(List(), 0), 8, nullptr, nullptr);
    ASSERT_FALSE(s_heard.empty());
    EXPECT_EQ(s_heard.back().text, u"al@x.y");
}

TEST_F(ActChooseTest, LeftPressSelectsAndLeftDoubleClickLogsIn) {
    const struct {
        uint32_t button, doubleClick, over;
        const char16_t* selected;
        size_t heard;
    } cases[] = {
        {FRAME_MOUSE_BUTTON_LEFT, 0, 1, u"bo@x.y", 0},
        {FRAME_MOUSE_BUTTON_LEFT, 1, 1, u"bo@x.y", 1}, // the second press logs in
        {FRAME_MOUSE_BUTTON_LEFT, 0, 0, u"al@x.y", 0}, // released elsewhere
        {FRAME_MOUSE_BUTTON_LEFT + 1, 0, 1, u"al@x.y", 0},
        {FRAME_MOUSE_BUTTON_LEFT + 1, 1, 1, u"al@x.y", 0},
    };
    for (const auto& c : cases) {
        s_heard.clear();
        s_portal.names = {u"al@x.y", u"bo@x.y"};
        Open(ActDlgChooseAcctProc);
        Frame* const item = IFrameFromId(CtlFrameListGetItemFrameId(List(), 1));
        // A double click arrives as two presses, an ordinary one and then one with the flag set,
        // so the ordinary one is sent first.
        if (c.doubleClick) {
            FrameMsgMouse first{c.button, 0, 0, 0, 1, 0, 0};
            IFrameSend(item, FRAME_MSG_MOUSE_DOWN, &first, nullptr);
        }
        FrameMsgMouse press{c.button, c.doubleClick, 0, 0, c.over, 0, 0};
        IFrameSend(item, FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        if (c.heard) {
            ASSERT_EQ(s_heard.size(), c.heard) << c.button << c.doubleClick;
            EXPECT_EQ(s_heard[0].text, u"bo@x.y");
        } else {
            EXPECT_TRUE(s_heard.empty()) << c.button << c.doubleClick;
            EXPECT_EQ(SelectedName(), c.selected) << c.button << c.doubleClick;
        }
        FrameDestroy(m_host);
    }
}

TEST_F(ActChooseTest, SecondFactorSendsTheCodeAndTheRememberBox) {
    // The kind is passed by value in the pointer-sized create parameter; it is not an address.
    Open(ActDlgSecondaryAuthProc, reinterpret_cast<void*>(uintptr_t(4)));
    const uint32_t code = Child(ACT_AUTH2_CHILD_CODE);
    FrameSendMsg(code, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(u"12345678"), nullptr);
    // The test never touches the remember box, so the 1 expected below is the state in which it
    // starts. Confirming ends nothing by itself: the parent hears nothing yet.
    Click(ACT_AUTH2_CHILD_CONFIRM);
    EXPECT_EQ(s_portal.answers, 1u);
    EXPECT_EQ(s_portal.answer, u"12345678");
    EXPECT_EQ(s_portal.remember, 1u);
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_AUTH2_CHILD_CONFIRM)));
    EXPECT_TRUE(s_heard.empty());
}

// The space and the letter are dropped, which leaves 1234567890, and the limit of eight keeps
// 12345678.
TEST_F(ActChooseTest, SecondFactorCodeFieldTakesEightDigitsAtMost) {
    Open(ActDlgSecondaryAuthProc);
    const uint32_t code = Child(ACT_AUTH2_CHILD_CODE);
    FrameSetFocus(code);
    for (const char16_t c : std::u16string(u"12 34a567890")) {
        FrameMsgChar msg{c, 0, 0};
        IFrameSend(IFrameFromId(code), FRAME_MSG_CHAR, &msg, nullptr);
    }
    // Much larger than eight characters, so a field that took too many would show them here
    // instead of having them cut.
    char16_t text[32] = {};
    FrameSendMsg(code, CTL_EDIT_MSG_GET_TEXT, reinterpret_cast<void*>(uintptr_t(32)), text);
    EXPECT_EQ(std::u16string(text), u"12345678");
}

// Success and unknown errors end the dialog as the known ones do; the results differ in whether
// Cancel stays enabled.
TEST_F(ActChooseTest, SecondFactorEndsOnEveryLogInResult) {
    const struct {
        uint32_t error;
        uint32_t bytes;
        bool cancelEnabled;
    } cases[] = {
        {42, 4, true}, {49, 4, true}, {241, 4, true}, {244, 4, true},
        {0, 4, false}, {7, 4, false}, {42, 0, false}, // a result without its word is no known error
    };
    for (const auto& c : cases) {
        s_heard.clear();
        Open(ActDlgSecondaryAuthProc);
        uint32_t word = c.error;
        // With 0 bytes the data pointer is null, so the row {42, 0} checks that the dialog looks
        // at the size before it reads the word.
        FrameMsgAppMsg msg{GC_APP_MSG_LOGIN, 0, c.bytes, c.bytes ? &word : nullptr};
        IFrameSend(IFrameFromId(m_dlg), FRAME_MSG_APP_MSG, &msg, nullptr);
        ASSERT_EQ(s_heard.size(), 1u) << c.error;
        EXPECT_EQ(s_heard[0].id, ACT_AUTH2_NOTIFY_DONE);
        EXPECT_EQ(FrameIsEnabled(Child(ACT_AUTH2_CHILD_CANCEL)), c.cancelEnabled) << c.error;
        FrameDestroy(m_host);
    }
}

} // namespace actdlgchooseaccttest
} // namespace
