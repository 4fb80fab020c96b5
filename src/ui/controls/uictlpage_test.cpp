/*
 * Checks the page skin on a control with two pages: the metrics record it hands out, the page
 * frame's art and insets, and how tabs change with selection and enabled state. The fixture builds
 * the control, and the tests then send it messages and compare the recorded art, insets and text
 * colours with tables of expected values.
 */
#include "ui/controls/uictlpage.h"

#include "controls/ctlbutton.h"
#include "controls/ctlpage.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictl_test_util.h"

#include <vector>

namespace {
namespace uipagetest {

using uiskintest::Art;
using uiskintest::ExpectInsets;

// A page class that adds nothing, so the art and insets seen on a page frame do not come from the
// page itself.
int PlainPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

class UiCtlPageTest : public uiskintest::UiCtlSkinTest {
  protected:
    // A page control with pages 0 and 1; page 0 is current.
    uint32_t Pages(uint32_t styles = 0) {
        const uint32_t id = Ctl(UiCtlPageProc, styles, 0, 0, 400, 300, nullptr, 40);
        CtlPageAddPage(id, u"one", 0, 0, PlainPageProc, nullptr);
        CtlPageAddPage(id, u"two", 0, 1, PlainPageProc, nullptr);
        FrameLayoutRun();
        return id;
    }
    static uint32_t Tab(uint32_t pages, int32_t code) {
        // A tab is found under the complement of its page's code: page 0 has child 0xFFFFFFFF and
        // page 1 has child 0xFFFFFFFE.
        return FrameGetChild(pages, uint32_t(~code));
    }
};

TEST_F(UiCtlPageTest, RecordNamesGameClassesOnlyWhileTabsShow) {
    const uint32_t pages = Pages();
    struct Case {
        uintptr_t hidden;
        FrameProc page, tab;
        float left, gap, pageGap, height;
    };
    const Case cases[] = {
        {0, UiCtlPageFrameProc, UiCtlTabProc, 8, 0, -2, 26},
        {1, nullptr, nullptr, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CtlPageMetrics m{};
        // The hidden flag travels as the value of the first parameter, 0 or 1.
        FrameSendMsg(pages, CTL_PAGE_MSG_GET_METRICS, reinterpret_cast<void*>(c.hidden), &m);
        EXPECT_EQ(m.pageClass, c.page) << c.hidden;
        EXPECT_EQ(m.tabClass, c.tab) << c.hidden;
        EXPECT_EQ(m.leftInset, c.left) << c.hidden;
        EXPECT_EQ(m.tabGap, c.gap) << c.hidden;
        EXPECT_EQ(m.pageGap, c.pageGap) << c.hidden;
        EXPECT_EQ(m.tabHeight, c.height) << c.hidden;
        EXPECT_EQ(m.minTabWidth, 0) << c.hidden;
    }
    ExpectInsets(FrameGetClientInsets(pages), FrameInsets{0, 0, 0, 0});
    ExpectInsets(FrameGetClientInsets(CtlPageGetPageFrame(pages, 0)), FrameInsets{8, 8, 8, 12});
    EXPECT_EQ(DrawArt(CtlPageGetPageFrame(pages, 0), 0x1, 100, 50),
              (std::vector<Art>{{134720, Rect2f{0, 0, 100, 50}, 0}}));
}

// The current tab stands taller: its own art and insets; the others are dimmed only when
// disabled, and draw no button elements of their own.
TEST_F(UiCtlPageTest, TabsFollowTheCurrentPage) {
    const uint32_t pages = Pages();
    struct Case {
        int32_t select;
        int32_t tab;
        bool enabled;
        uint32_t art;
        FrameInsets insets;
        uint32_t color;
    };
    // Selecting either page checks both the current and the other tab. The last case disables a
    // tab and expects only the caption colour to change, not the art or insets.
    const Case cases[] = {
        {0, 0, true, 134721, {16, 4, 16, 12}, 0xFFFFFFFF},
        {0, 1, true, 134722, {16, 2, 16, 14}, 0xFFFFFFFF},
        {1, 0, true, 134722, {16, 2, 16, 14}, 0xFFFFFFFF},
        {1, 1, true, 134721, {16, 4, 16, 12}, 0xFFFFFFFF},
        {1, 0, false, 134722, {16, 2, 16, 14}, 0xFFA0A0A0},
    };
    for (const Case& c : cases) {
        FrameSendMsg(pages, CTL_PAGE_MSG_SELECT, reinterpret_cast<void*>(intptr_t(c.select)),
                     nullptr);
        const uint32_t tab = Tab(pages, c.tab);
        ASSERT_NE(tab, 0u);
        FrameEnable(tab, c.enabled);
        ExpectInsets(FrameGetClientInsets(tab), c.insets);
        // All layers are drawn, so a single art entry also shows that no button element was added.
        const std::vector<Art> art = DrawArt(tab, 0xFFFFFFFF, 80, 26);
        EXPECT_EQ(art, (std::vector<Art>{{c.art, Rect2f{0, 0, 80, 26}, 0}}))
            << c.select << " " << c.tab;
        const auto text = Draw(tab, 0xFFFFFFFF, 80, 26);
        // One text is the caption; a second would mean the base button drew its own as well.
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(text[0].color, c.color) << c.select << " " << c.tab;
        // The same two tabs serve all cases, so a disabled one must be enabled again.
        FrameEnable(tab, true);
    }
}

} // namespace uipagetest
} // namespace
