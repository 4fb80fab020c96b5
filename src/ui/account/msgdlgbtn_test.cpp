#include "ui/account/msgdlgbtn.h"

#include "controls/dialog/dlgmsg.h"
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
    const Case cases[] = {
        {DLG_MSG_STYLE_BTN_OK, {DLG_MSG_CHILD_OK}},
        {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO, {DLG_MSG_CHILD_YES, DLG_MSG_CHILD_NO}},
        {DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CHECK,
         {DLG_MSG_CHILD_CANCEL, DLG_MSG_CHILD_OK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles);
        const uint32_t box = Ctl(DlgMsgButtonProc, c.styles, 0, 0, 400, 300);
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

} // namespace msgdlgbtntest
} // namespace
