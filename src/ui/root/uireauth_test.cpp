#include "ui/root/uireauth.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictledit_test_util.h"

#include <vector>

namespace {
namespace uireauthtest {

std::vector<uint32_t> s_opened; // the frames a prompt was opened for

int PromptProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

// Creates a child under the requested code, which is what makes the panel's own lookup find an
// open prompt.
uint32_t OpenPrompt(uint32_t frame, uint32_t code) {
    s_opened.push_back(frame);
    return FrameCreate(frame, 0x80, code, PromptProc, nullptr, nullptr);
}

class UiReauthTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_opened.clear();
        static const UiReauthProcs procs{.UiErrorShowRetry = OpenPrompt};
        UiReauthInstall(&procs);
    }
    void TearDown() override {
        // The table is global to the process; without this, later tests would still call the
        // opener installed here.
        UiReauthInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    uint32_t Panel() { return Ctl(UiReauthProc, 0, 0, 0, 400, 200, nullptr, 80); }
    static uint32_t Button(uint32_t panel) {
        return FrameGetChild(panel, UI_REAUTH_CHILD_BUTTON);
    }
    static void Press(uint32_t panel) {
        // Notifies the panel directly in the button's name, so a press arrives even while the
        // button is disabled and the panel's own guard is what gets tested.
        FrameNotifyParent(Button(panel), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    }
};

// Pressing twice opens one prompt; the button comes back when the prompt closes.
TEST_F(UiReauthTest, OnePromptAtATime) {
    const uint32_t panel = Panel();
    ASSERT_NE(Button(panel), 0u);
    ASSERT_NE(FrameGetChild(panel, UI_REAUTH_CHILD_TEXT), 0u);
    Press(panel);
    EXPECT_EQ(s_opened, (std::vector<uint32_t>{panel}));
    EXPECT_FALSE(FrameIsEnabled(Button(panel)));
    Press(panel);
    EXPECT_EQ(s_opened.size(), 1u);
    const uint32_t prompt = FrameGetChild(panel, UI_REAUTH_CHILD_PROMPT);
    ASSERT_NE(prompt, 0u);
    FrameNotifyParent(prompt, 7, nullptr, nullptr); // not the close
    EXPECT_FALSE(FrameIsEnabled(Button(panel)));
    FrameNotifyParent(prompt, 6, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(Button(panel)));
    // The close notification alone leaves the child in place, and the panel refuses a press while
    // it finds one.
    FrameDestroy(prompt);
    Press(panel);
    EXPECT_EQ(s_opened.size(), 2u);
}

uint32_t FailPrompt(uint32_t frame, uint32_t) {
    s_opened.push_back(frame);
    return 0;
}

// When the prompt box cannot be opened the press fails and the button stays usable.
TEST_F(UiReauthTest, APromptThatCannotOpenLeavesTheButtonEnabled) {
    static const UiReauthProcs failing{.UiErrorShowRetry = FailPrompt};
    UiReauthInstall(&failing);
    const uint32_t panel = Panel();
    Press(panel);
    EXPECT_TRUE(FrameIsEnabled(Button(panel)));
    EXPECT_EQ(FrameGetChild(panel, UI_REAUTH_CHILD_PROMPT), 0u);
    // A later press tries again.
    Press(panel);
    // Two entries show that the second press was not refused after the first one failed.
    EXPECT_EQ(s_opened, (std::vector<uint32_t>{panel, panel}));
    EXPECT_TRUE(FrameIsEnabled(Button(panel)));
}

TEST_F(UiReauthTest, MessageAndButtonShareTheRect) {
    const uint32_t panel = Panel();
    // Lets the panel place its children before their rectangles are read.
    FrameLayoutRun();
    Coord2f pos, size;
    FrameGetRect(FrameGetChild(panel, UI_REAUTH_CHILD_TEXT), &pos, &size, nullptr, nullptr);
    // From the 400 by 200 panel: 0.125 * 400 = 50 and 0.45 * 200 = 90; the size is 0.75 * 400 =
    // 300 by 0.5 * 200 = 100.
    EXPECT_EQ(pos, (Coord2f{50, 90}));
    EXPECT_EQ(size, (Coord2f{300, 100}));
    FrameGetRect(Button(panel), &pos, &size, nullptr, nullptr);
    EXPECT_EQ(size, FrameMeasure(Button(panel), Coord2f{400, 200}));
    EXPECT_FLOAT_EQ(pos.x, (400 - size.x) / 2);
    EXPECT_FLOAT_EQ(pos.y, 50);
}

} // namespace uireauthtest
} // namespace
