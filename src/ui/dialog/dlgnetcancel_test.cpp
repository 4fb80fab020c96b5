/*
 * Tests the overlay by moving frame time by hand and looking at what is shown, whether it got the
 * focus and what the parent is told. Make builds a fresh overlay under the fixture's parent, with
 * a spy class on top that records the focus. The spy's flag and the parameter flag are shared
 * between cases, so they are set again for each overlay the delay test makes.
 */
#include "ui/dialog/dlgnetcancel.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "os/param/param.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlbtn.h"
#include "ui/dialog/dlg_test_util.h"

namespace {

constexpr uint32_t NET_CANCEL_CODE = 13;

class DlgNetCancelTest : public DlgTest {
  protected:
    static int FocusSpy(const FrameMsgHdr* hdr, void* p1, void* p2) {
        // A focus message with a null p1 is not counted; the message goes on to the overlay either
        // way.
        if (hdr->msgId == FRAME_MSG_FOCUS && p1)
            s_focused = true;
        return FrameCallBaseProc(hdr, p1, p2);
    }
    static inline bool s_focused = false;
    uint32_t Make() {
        const uint32_t overlay =
            FrameCreate(m_parent, 0, NET_CANCEL_CODE, DlgNetCancelProc, nullptr, nullptr);
        FrameAddClass(overlay, FocusSpy, 0);
        // The flag is static, so it is cleared here to drop what an earlier overlay left in it.
        s_focused = false;
        FrameSetRect(overlay, {200, 200}, {300, 150});
        FrameLayoutRun();
        return overlay;
    }
};

TEST_F(DlgNetCancelTest, IsAGameMessageBoxWithOneCancelButtonThatStaysOpen) {
    const uint32_t overlay = Make();
    ASSERT_NE(overlay, 0u);
    EXPECT_TRUE(FrameHasClass(overlay, DlgMsgProc));
    EXPECT_TRUE(FrameHasClass(overlay, UiCtlDlgProc));
    // Compares with the whole mask, since a nonzero result would pass with one of the bits
    // missing.
    EXPECT_EQ(FrameTestStyles(overlay, 0x101001), 0x101001u);
    EXPECT_NE(FrameGetChild(overlay, DLG_MSG_CHILD_CANCEL), 0u);
    EXPECT_TRUE(FrameHasClass(FrameGetChild(overlay, DLG_MSG_CHILD_CANCEL), UiCtlBtnProc));
    EXPECT_EQ(FrameGetChild(overlay, DLG_MSG_CHILD_OK), 0u);
    EXPECT_EQ(FrameGetChild(overlay, DLG_MSG_CHILD_YES), 0u);
}

TEST_F(DlgNetCancelTest, ShowsItselfAndTakesTheFocusOnlyAfterItsDelay) {
    struct Case {
        const char* what;
        uint32_t atOnceFlag;
        float step; // one frame after creation
        bool shownAfterStep;
        float rest; // frame time then passes
        bool shownAfterRest;
    };
    // The steps add up: 0.016 + 2.9 is 2.916 and stays short of the 3 second delay, while 0.016 +
    // 3.0 passes it.
    const Case cases[] = {
        {"a quick reply", 0, 0.016f, false, 2.9f, false},
        {"a slow reply", 0, 0.016f, false, 3.0f, true},
        {"one long frame", 0, 3.5f, true, 0.0f, true},
        {"the at-once flag", 1, 0.016f, true, 0.0f, true},
    };
    for (const Case& c : cases) {
        ParamSetFlag(7, c.atOnceFlag);
        const uint32_t overlay = Make();
        EXPECT_FALSE(FrameIsShown(overlay)) << c.what;
        FrameTimerAdvance(c.step);
        EXPECT_EQ(FrameIsShown(overlay), c.shownAfterStep) << c.what;
        FrameTimerAdvance(c.rest);
        EXPECT_EQ(FrameIsShown(overlay), c.shownAfterRest) << c.what;
        // The dialog hands the focus on to its controls; it is given it all the same.
        EXPECT_EQ(s_focused, c.shownAfterRest) << c.what;
        // The creator removes it when the reply comes; no timer outlives it.
        FrameDestroy(overlay);
        // Runs past the 3 second delay after the frame is gone, which matters for the quick reply,
        // whose timer had not fired yet.
        FrameTimerAdvance(5.0f);
    }
    ParamSetFlag(7, 0);
}

TEST_F(DlgNetCancelTest, CancelTellsTheCreatorAndLeavesTheOverlayInPlace) {
    const uint32_t overlay = Make();
    FrameTimerAdvance(3.0f);
    FrameNotifyParent(FrameGetChild(overlay, DLG_MSG_CHILD_CANCEL), CTLBTN_NOTIFY_CLICK, nullptr,
                      nullptr);
    EXPECT_EQ(s_notices, (std::vector<Notice>{{NET_CANCEL_CODE, DLG_MSG_NOTIFY_CANCEL}}));
    EXPECT_TRUE(Alive(overlay));
    EXPECT_TRUE(FrameIsShown(overlay));
}

} // namespace
