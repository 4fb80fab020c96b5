/*
 * Drives the countdown message box through the frame timer and checks which texts it shows, which
 * notice its parent gets and whether the box is still alive. Make builds the box the way a creator
 * does, and Shown builds the text expected for one count. The texts and notices are gathered in
 * lists, so a test that makes several boxes empties the list it compares before each one. The
 * frame timer drives the count, so a test advances it by hand instead of waiting.
 */
#include "ui/dialog/dlgtimeout.h"

#include "controls/ctlbutton.h"
#include "text/coded.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlbtn.h"
#include "ui/dialog/dlg_test_util.h"

namespace {

// Child code of the box under m_parent. The parent's notices carry it as their sender, next to the
// notification code; that DLG_TIMEOUT_NOTIFY_REVERT is also 9 has no meaning.
constexpr uint32_t TIMEOUT_CODE = 9;

class DlgTimeoutTest : public DlgTest {
  protected:
    // As the graphics page makes it; message null for none.
    uint32_t Make(const char16_t* message, uint32_t seconds) {
        const uint32_t box = FrameCreate(m_parent, DLG_TIMEOUT_STYLES, TIMEOUT_CODE, DlgTimeoutProc,
                                         const_cast<char16_t*>(message), nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        // The spy goes on before the count starts, so that it is in place when the first text is
        // set.
        FrameAddClass(box, TextSpy, 0);
        DlgTimeoutStart(box, seconds);
        return box;
    }
    // The text expected with left seconds to go: string 1416 with the message as its coded
    // parameter and the count as its number. Without a message a literal takes the coded
    // parameter's place.
    static std::u16string Shown(const char16_t* message, uint32_t left) {
        return message ? TextEncode(1416, TEXT_PARAM_CODED1, message, TEXT_PARAM_NUM1, left, 0)
                       : TextEncode(1416, TEXT_PARAM_LITERAL1, u"", TEXT_PARAM_NUM1, left, 0);
    }
};

TEST_F(DlgTimeoutTest, CountsDownByTheRoundedFrameTime) {
    struct Case {
        const char* what;
        uint32_t start;
        std::vector<float> steps;
        std::vector<uint32_t> shown;
    };
    // The 0.016 s tick shows the start value. After that the frame time is rounded to whole
    // seconds: 2.6 counts as 3, so 15 becomes 12, and 1.4 counts as 1, so 5 becomes 4. A tick of
    // 100 s with 3 left stops at 0 and does not wrap around.
    const Case cases[] = {
        {"steady", 15, {0.016f, 1.0f, 1.0f}, {15, 14, 13}},
        {"a 2.6 s hitch", 15, {0.016f, 2.6f}, {15, 12}},
        {"a short tick rounds to nothing", 5, {0.016f, 1.4f}, {5, 4}},
        {"a hitch longer than what is left", 3, {0.016f, 100.0f}, {3, 0}},
    };
    const std::u16string message = TextEncodeId(1355);
    for (const Case& c : cases) {
        s_texts.clear();
        const uint32_t box = Make(message.c_str(), c.start);
        for (float step : c.steps)
            FrameTimerAdvance(step);
        std::vector<std::u16string> want;
        for (uint32_t left : c.shown)
            want.push_back(Shown(message.c_str(), left));
        EXPECT_EQ(s_texts, want) << c.what;
        // A box that has run out closes by itself, so only one still counting is destroyed here.
        if (Alive(box))
            FrameDestroy(box);
    }
}

TEST_F(DlgTimeoutTest, IsTheGamesMessageBox) {
    const uint32_t box = Make(nullptr, 5);
    EXPECT_TRUE(FrameHasClass(box, DlgMsgProc));
    for (uint32_t code : {DLG_MSG_CHILD_NO, DLG_MSG_CHILD_YES})
        EXPECT_TRUE(FrameHasClass(FrameGetChild(box, code), UiCtlBtnProc)) << code;
}

TEST_F(DlgTimeoutTest, TheEndOrAButtonTellsTheParentAndCloses) {
    struct Case {
        const char* what;
        uint32_t start;
        uint32_t button; // 0: let the time run out
        uint32_t notice;
    };
    const Case cases[] = {
        {"started at 0", 0, 0, DLG_TIMEOUT_NOTIFY_REVERT},
        {"two seconds run out", 2, 0, DLG_TIMEOUT_NOTIFY_REVERT},
        {"revert pressed", 15, DLG_MSG_CHILD_NO, DLG_TIMEOUT_NOTIFY_REVERT},
        {"keep pressed", 15, DLG_MSG_CHILD_YES, DLG_TIMEOUT_NOTIFY_KEEP},
    };
    for (const Case& c : cases) {
        s_notices.clear();
        const uint32_t box = Make(TextEncodeId(1355), c.start);
        FrameTimerAdvance(0.016f);
        if (c.button)
            FrameNotifyParent(FrameGetChild(box, c.button), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
        // Three seconds outlast the count of 2 but not the count of 15, so in the button cases a
        // revert notice can only come from the press. Comparing the whole list also shows that a
        // closed box sends no second notice.
        for (int i = 0; i < 3; ++i)
            FrameTimerAdvance(1.0f);
        EXPECT_EQ(s_notices, (std::vector<Notice>{{TIMEOUT_CODE, c.notice}})) << c.what;
        EXPECT_FALSE(Alive(box)) << c.what;
    }
}

TEST_F(DlgTimeoutTest, KeepsItsOwnCopyOfTheMessage) {
    std::u16string message = TextEncodeId(1355);
    const std::u16string original = message;
    const uint32_t box = Make(message.c_str(), 1);
    // Same length, so the characters are overwritten in place; a box that had kept only the
    // pointer would show the x's.
    message.assign(message.size(), u'x'); // the creator's buffer is reused
    FrameTimerAdvance(0.016f);
    ASSERT_EQ(s_texts.size(), 1u);
    EXPECT_EQ(s_texts[0], Shown(original.c_str(), 1));
    FrameDestroy(box);
}

TEST_F(DlgTimeoutTest, AMissingOrBrokenMessageShowsTheCountAlone) {
    const char16_t broken[] = {u'A', u'B', 0}; // no valid coded words
    // Both messages must give the same text, the one Shown builds for no message.
    for (const char16_t* message : {static_cast<const char16_t*>(nullptr), broken}) {
        s_texts.clear();
        const uint32_t box = Make(message, 4);
        FrameTimerAdvance(0.016f);
        EXPECT_EQ(s_texts, std::vector<std::u16string>{Shown(nullptr, 4)});
        FrameDestroy(box);
    }
}

} // namespace
