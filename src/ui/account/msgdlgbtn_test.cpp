/*
 * Checks the game's message dialog by building real frames and inspecting their classes, children
 * and notifications. The first tests cover the class procedure alone, the later ones the two
 * creators, including replacement of an older box and the path from a button click to the parent's
 * notification.
 */
#include "ui/account/msgdlgbtn.h"

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctlmarkupctl.h"
#include "controls/dialog/dlgmsg.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn_test_util.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/controls/uictlscroll.h"

namespace {
namespace msgdlgbtntest {

class MsgDlgBtnTest : public uiskintest::UiCtlTextTest {};

// Every button the box has, and its text view, get the game's classes.
TEST_F(MsgDlgBtnTest, ButtonsAndViewAreTheGames) {
    struct Case {
        uint32_t styles;
        std::vector<uint32_t> buttons;
    };
    // The last case also sets the check style, but only its two listed buttons and the message
    // view are examined.
    const Case cases[] = {
        {DLG_MSG_STYLE_BTN_OK, {DLG_MSG_CHILD_OK}},
        {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO, {DLG_MSG_CHILD_YES, DLG_MSG_CHILD_NO}},
        {DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CHECK,
         {DLG_MSG_CHILD_CANCEL, DLG_MSG_CHILD_OK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles);
        const uint32_t box = Ctl(DlgMsgButtonProc, c.styles, 0, 0, 400, 300);
        // Stops here on failure, as the child lookups below need a real box.
        ASSERT_NE(box, 0u);
        EXPECT_TRUE(FrameHasClass(box, DlgMsgProc));
        for (const uint32_t code : c.buttons)
            EXPECT_TRUE(FrameHasClass(FrameGetChild(box, code), UiCtlBtnProc)) << code;
        EXPECT_TRUE(FrameHasClass(FrameGetChild(box, DLG_MSG_CHILD_MESSAGE), UiCtlViewProc));
        FrameDestroy(box);
    }
}

TEST_F(MsgDlgBtnTest, AnswersTheClassQueryWithTheGamesClasses) {
    const uint32_t box = Ctl(DlgMsgButtonProc, DLG_MSG_STYLE_BTN_OK, 0, 0, 400, 300);
    // Both start null, so the values compared below can only come from the answer.
    DlgMsgClasses classes{
        .buttonClass = nullptr,
        .messageClass = nullptr,
    };
    EXPECT_EQ(FrameSendMsg(box, DLG_MSG_GET_CLASSES, nullptr, &classes), 1);
    EXPECT_EQ(classes.buttonClass, UiCtlBtnProc);
    EXPECT_EQ(classes.messageClass, UiCtlViewProc);
    // A query without a record is answered without writing.
    EXPECT_EQ(FrameSendMsg(box, DLG_MSG_GET_CLASSES, nullptr, nullptr), 1);
}

// A question is one box per child code with the game's yes and no, whatever buttons the styles
// name; each answer reaches the parent once and closes the box.
TEST_F(MsgDlgBtnTest, AQuestionAsksWithYesAndNoAndAnswersItsParent) {
    struct Case {
        const char* what;
        uint32_t styles;
        uint32_t button;
        uint32_t answer;
    };
    // The first two cases name no buttons and so show that the question adds yes and no itself.
    // The third names them already, with further style bits, and must still give the same
    // question.
    const Case cases[] = {
        {"no buttons named, yes", 0, DLG_MSG_CHILD_YES, DLG_MSG_NOTIFY_YES},
        {"no buttons named, no", 0, DLG_MSG_CHILD_NO, DLG_MSG_NOTIFY_NO},
        {"yes and no named", DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | 0x240000,
         DLG_MSG_CHILD_YES, DLG_MSG_NOTIFY_YES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both texts are held in strings of their own, so the later comparison does not depend on
        // the buffer behind TextEncodeId.
        const std::u16string first = TextEncodeId(100), second = TextEncodeId(101);
        const uint32_t old = DlgMsgButtonAsk(m_parent, c.styles, 7, first.c_str());
        ASSERT_NE(old, 0u);
        // Same parent and code 7 as the first question, so this one must replace it. The first
        // call takes the default captions and this one passes 30 and 31, which runs both forms;
        // the captions themselves are not compared.
        const uint32_t box = DlgMsgButtonAsk(m_parent, c.styles, 7, second.c_str(), 30, 31);
        ASSERT_NE(box, 0u);
        EXPECT_FALSE(FrameIsValid(old)) << "an older question of the code goes";
        EXPECT_EQ(FrameGetChild(m_parent, 7), box);
        EXPECT_TRUE(IsGameQuestion(box));
        CArray<char16_t> shown;
        CtlTextMlGetCodedText(FrameGetChild(box, DLG_MSG_CHILD_MESSAGE), &shown);
        // The count is checked before the array's pointer is read as a string.
        ASSERT_GT(shown.Count(), 0u);
        EXPECT_EQ(std::u16string(shown.Ptr()), second);
        // Cleared just before the click, so that notes from building the two boxes cannot count
        // towards the single one expected.
        ctltest::s_ctlNotes.clear();
        FrameSendMsg(FrameGetChild(box, c.button), CTLBTN_MSG_CLICK, nullptr, nullptr);
        ASSERT_EQ(ctltest::s_ctlNotes.size(), 1u);
        EXPECT_EQ(ctltest::s_ctlNotes[0].code, 7u);
        EXPECT_EQ(ctltest::s_ctlNotes[0].id, c.answer);
        // The click has already closed the box, so this test has no FrameDestroy of its own.
        EXPECT_FALSE(FrameIsValid(box));
    }
}

// A plain box keeps the buttons its styles name and wears the same classes.
TEST_F(MsgDlgBtnTest, APlainBoxHasTheButtonsItsStylesName) {
    // The null message covers a box made before its text is known.
    const uint32_t box = DlgMsgButtonCreate(m_parent, DLG_MSG_STYLE_BTN_OK, 8, nullptr);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(IsGameMessageDialog(box));
    EXPECT_NE(FrameGetChild(box, DLG_MSG_CHILD_OK), 0u);
    EXPECT_EQ(FrameGetChild(box, DLG_MSG_CHILD_YES), 0u);
    EXPECT_EQ(FrameGetChild(box, DLG_MSG_CHILD_NO), 0u);
    FrameDestroy(box);
}

} // namespace msgdlgbtntest
} // namespace
