/*
 * Checks the game's input method windows and page buttons through live frames, comparing the
 * classes they name, the art and text they draw and the insets they report. Where several
 * procedures share a test, each frame is destroyed before the next is created under the same code.
 */
#include "ui/controls/uictlime.h"

#include "controls/ctlbutton.h"
#include "controls/ctlime.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlseltext.h"

#include <vector>

namespace {
namespace uiimetest {

using uiskintest::ExpectInsets;
using uiskintest::s_art;

// Written out as a number, so the test does not follow along if the border's own constant changes.
constexpr uint32_t ART_BORDER_3 = 134697;

class UiCtlImeTest : public uiskintest::UiCtlSkinTest {};

TEST_F(UiCtlImeTest, CandidateWindowNamesTheGameClasses) {
    const uint32_t cand = Ctl(UiCtlImeCandProc, 0, 0, 0, 200, 100, nullptr, 50);
    // Starts zeroed, and each expected value is nonzero, so a field that the answer leaves out
    // fails.
    CtlImeCandClasses c{};
    FrameSendMsg(cand, CTL_IMECAND_MSG_GET_CLASSES, nullptr, &c);
    EXPECT_EQ(c.nextProc, UiCtlImeNextProc);
    EXPECT_EQ(c.prevProc, UiCtlImePrevProc);
    EXPECT_EQ(c.itemProc, UiCtlImeItemProc);
    EXPECT_EQ(c.scrollProc, UiCtlScrollProc);
    EXPECT_EQ(c.counterProc, UiCtlTextFxProc);
    const float want[6] = {2, 3, 6, 16, 60, 24};
    const float got[6] = {c.prevGap,     c.scrollGap, c.counterGap,
                          c.numberWidth, c.minWidth,  c.lineNumberWidth};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(got[i], want[i]) << i;
    // A query without a record only has to return without writing through the null pointer.
    FrameSendMsg(cand, CTL_IMECAND_MSG_GET_CLASSES, nullptr, nullptr);
}

// Both windows sit in the game border and draw nothing under it of their own.
TEST_F(UiCtlImeTest, WindowsDrawOnlyTheirBorder) {
    for (const FrameProc proc : {FrameProc(UiCtlImeCandProc), FrameProc(UiCtlImeReadingProc)}) {
        const uint32_t window = Ctl(proc, 0, 0, 0, 200, 100, nullptr, 51);
        ASSERT_TRUE(FrameHasClass(window, UiCtlBorderProc));
        const auto art = DrawArt(window, 0xFFFFFFFF, 200, 100);
        // Exactly one piece of art: a background drawn by the engine's class would be a second.
        ASSERT_EQ(art.size(), 1u);
        EXPECT_EQ(art[0].fileId, ART_BORDER_3);
        EXPECT_EQ(art[0].layer, 0u);
        // Only the reading window drops its background per element, so only there is element 0
        // built directly. It must report 1, as if built, and leave the recorder empty.
        if (proc == UiCtlImeReadingProc) {
            s_art.clear();
            EXPECT_EQ(FrameBuildElement(window, 0, 0, Rect2f{0, 0, 200, 100}, 0, nullptr), 1);
            EXPECT_TRUE(s_art.empty());
        }
        FrameDestroy(window);
    }
}

TEST_F(UiCtlImeTest, PageButtonsCarryTheirArrowAndInsets) {
    struct Case {
        FrameProc proc;
        const char16_t* caption;
    };
    const Case cases[] = {{UiCtlImeNextProc, u">"}, {UiCtlImePrevProc, u"<"}};
    for (const Case& c : cases) {
        const uint32_t btn = Ctl(c.proc, 0, 0, 0, 24, 24, nullptr, 52);
        const auto drawn = Draw(btn, 0xFFFFFFFF, 24, 24);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].text, c.caption);
        ExpectInsets(FrameGetClientInsets(btn), FrameInsets{4, 4, 4, 4});
        // Pressed at 5, 5, inside the 24 by 24 button, and not released, so the button is still
        // pushed when the insets are read.
        FrameMsgMouse press{0, 0, 5, 5, 1, FRAME_MOUSE_LEFT, 0};
        Deliver(btn, FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        ExpectInsets(FrameGetClientInsets(btn), FrameInsets{6, 2, 2, 6});
        FrameDestroy(btn);
    }
}

} // namespace uiimetest
} // namespace
