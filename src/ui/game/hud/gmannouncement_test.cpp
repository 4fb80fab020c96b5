/*
 * Creates the announcement window with a valid and with a malformed text and reads back what its
 * scrolling page holds. The text is reached through the window's view and then the view's page.
 */
#include "ui/game/hud/gmannouncement.h"

#include "controls/ctlmarkupctl.h"
#include "controls/ctlview.h"
#include "ui/controls/uictledit_test_util.h"

#include <string>

namespace {
namespace gmannouncementtest {

class GmAnnouncementTest : public uiskintest::UiCtlTextTest {
  protected:
    // The coded text of the window's scrolling page; empty when it has none.
    static std::u16string PageText(uint32_t window) {
        const uint32_t view = FrameGetChild(window, GM_ANNOUNCEMENT_CHILD_VIEW);
        uint32_t page = 0;
        if (view)
            FrameSendMsg(view, CTL_VIEW_MSG_GET_PAGE, nullptr, &page);
        if (!page)
            return u"<no page>";
        CArray<char16_t> text(16);
        CtlTextMlGetCodedText(page, &text);
        // An empty array is turned into an empty string without using its pointer.
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
};

TEST_F(GmAnnouncementTest, TheWindowShowsTheServersTextInAScrollingView) {
    CArray<char16_t> coded(16);
    TextBufferEncodeId(&coded, 4242);
    const uint32_t window = Ctl(GmAnnouncementProc, 0, 0, 0, 300, 200, coded.Ptr(), 25);
    EXPECT_EQ(PageText(window), std::u16string(coded.Ptr()));
    FrameDestroy(window);
}

TEST_F(GmAnnouncementTest, ATextThatIsNotCodedShowsAnEmptyWindow) {
    // The last unit before the terminator is a digit that announces another one, so the coded
    // string breaks off midway.
    const char16_t broken[] = {0x8101, 0x8102, 0};
    const uint32_t window =
        Ctl(GmAnnouncementProc, 0, 0, 0, 300, 200, const_cast<char16_t*>(broken), 25);
    // The view is created even for a rejected text; just its content is missing.
    EXPECT_NE(FrameGetChild(window, GM_ANNOUNCEMENT_CHILD_VIEW), 0u);
    EXPECT_EQ(PageText(window), u"");
    FrameDestroy(window);
}

} // namespace gmannouncementtest
} // namespace
