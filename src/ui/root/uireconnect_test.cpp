/*
 * Creates the dialog under a parent that records the notification ids it receives, then drives it
 * with broadcast updates and hand-sent button notifications. The tests cover the children built
 * with and without a countdown, the timer's course over ticks of different lengths, and which
 * child notifications reach the parent as answers. Lookups go through a helper that treats a frame
 * under destruction as gone.
 */
#include "ui/root/uireconnect.h"

#include "controls/ctltext.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictldlg.h"
#include "ui/root/ui_test_util.h"
#include "ui/root/uistate.h"
#include "ui/root/uitimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DlgReconnectTest : public UiInteractiveTest {
  protected:
    void SetUp() override {
        UiInteractiveTest::SetUp();
        s_notified.clear();
        m_parent = FrameCreate(0, 0, 0, Parent, nullptr, u"Parent");
    }
    void TearDown() override {
        if (FrameIsValid(m_parent))
            FrameDestroy(m_parent);
        UiInteractiveTest::TearDown();
    }
    static int Parent(const FrameMsgHdr* hdr, void* p1, void* p2) {
        // Records the id and still hands the message to the base procedure; messages without a
        // frame or a notification record are not counted.
        if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY && p1)
            s_notified.push_back(static_cast<const FrameNotify*>(p1)->notifyId);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    uint32_t Make(uint32_t countdown) {
        UiReconnectParams params = {countdown, 1234};
        m_dlg =
            FrameCreate(m_parent, 0, UI_GAME_CHILD_RECONNECT, DlgReconnectProc, &params, nullptr);
        return m_dlg;
    }
    // An update as the frame system delivers it: only to the frames listening for it.
    static void Tick(float seconds) {
        FrameMsgUpdate u{seconds, seconds};
        IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
    }
    uint32_t Child(uint32_t code) const {
        const uint32_t id = FrameGetChild(m_dlg, code);
        // The dialog destroys its timer while handling an update, and a frame can still be found
        // while its destruction is under way.
        return id && !FrameIsDestroying(id) ? id : 0;
    }
    std::u16string TimerText() const {
        CArray<char16_t> text;
        CtlTextGetCodedText(Child(DLG_RECONNECT_TIMER), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // Formats the expected value with the function the dialog itself uses, so the tests don't
    // depend on how seconds are written. The returned string is a copy made before the local
    // buffer is released.
    static std::u16string Shown(float value) {
        CArray<char16_t> text;
        return UiTimerFormat(&value, &text);
    }
    // Static because the parent's frame procedure is a static function with no fixture to reach;
    // SetUp therefore has to empty it for each test.
    static inline std::vector<uint32_t> s_notified;
    uint32_t m_parent = 0;
    uint32_t m_dlg = 0;
};

TEST_F(DlgReconnectTest, BuildsItsChildrenAsADialog) {
    // Four children exist either way; the flag decides only whether there is a timer and whether
    // Yes starts enabled.
    for (uint32_t countdown : {0u, 1u}) {
        ASSERT_TRUE(Make(countdown));
        EXPECT_TRUE(FrameHasClass(m_dlg, UiCtlDlgProc));
        EXPECT_TRUE(FrameTestStyles(m_dlg, 0x10));
        for (uint32_t code :
             {DLG_RECONNECT_ICON, DLG_RECONNECT_MESSAGE, DLG_RECONNECT_YES, DLG_RECONNECT_NO})
            EXPECT_TRUE(Child(code)) << code;
        EXPECT_EQ(Child(DLG_RECONNECT_TIMER) != 0, countdown != 0);
        EXPECT_EQ(FrameIsEnabled(Child(DLG_RECONNECT_YES)), countdown == 0);
        EXPECT_TRUE(FrameIsEnabled(Child(DLG_RECONNECT_NO)));
        FrameDestroy(m_dlg);
    }
}

TEST_F(DlgReconnectTest, CountdownHoldsYesBackForThreeSeconds) {
    struct Case {
        std::vector<float> ticks;
        std::vector<float> shown; // the value shown after each tick; 0: the timer is gone
    };
    // In the third case the timer goes from -3 to -2.5 and -2.1, where the text for -3 still
    // stands, and then passes zero at 0.1. The last case skips the whole countdown in a single
    // tick.
    const Case cases[] = {
        {{1, 1, 1}, {-2, -1, 0}},
        {{1.5f, 1.5f}, {-1.5f, 0}},
        {{0.5f, 0.4f, 2.2f}, {-3, -3, 0}},
        {{10}, {0}},
    };
    for (const Case& c : cases) {
        Make(1);
        EXPECT_EQ(TimerText(), Shown(-3));
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            Tick(c.ticks[i]);
            const bool running = c.shown[i] < 0;
            EXPECT_EQ(Child(DLG_RECONNECT_TIMER) != 0, running) << i;
            EXPECT_EQ(FrameIsEnabled(Child(DLG_RECONNECT_YES)), !running) << i;
            if (running) {
                EXPECT_EQ(TimerText(), Shown(c.shown[i])) << i;
            }
        }
        // Once done, further ticks change nothing.
        Tick(1);
        EXPECT_TRUE(FrameIsEnabled(Child(DLG_RECONNECT_YES)));
        // Removes the dialog before the next case creates another under the same parent and child
        // code.
        FrameDestroy(m_dlg);
    }
}

TEST_F(DlgReconnectTest, ButtonsNotifyTheParent) {
    Make(0);
    // Drops whatever the parent may have received while the dialog was being created.
    s_notified.clear();
    FrameNotifyParent(Child(DLG_RECONNECT_YES), 6, nullptr, nullptr);
    FrameNotifyParent(Child(DLG_RECONNECT_NO), 6, nullptr, nullptr);
    FrameNotifyParent(Child(DLG_RECONNECT_NO), 7, nullptr, nullptr); // not a click
    // The icon sends the same id as a click, but only the two button codes are answered, so four
    // notifications leave two records, 6 and 7.
    FrameNotifyParent(Child(DLG_RECONNECT_ICON), 6, nullptr, nullptr);
    EXPECT_EQ(s_notified,
              (std::vector<uint32_t>{DLG_RECONNECT_NOTIFY_YES, DLG_RECONNECT_NOTIFY_NO}));
}

} // namespace
