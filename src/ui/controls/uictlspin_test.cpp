#include "ui/controls/uictlspin.h"

#include "os/osinput.h"
#include "controls/ctlscroll.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictl_test_util.h"

#include <vector>

namespace {
namespace uispintest {

using ctltest::s_ctlNotes;
using uiskintest::Art;
using uiskintest::s_images;

constexpr uint32_t SPIN_CODE = 4;
constexpr uint32_t ALL_LAYERS = 0xFF;

class UiCtlSpinTest : public uiskintest::UiCtlSkinTest {
  protected:
    // A spin control 16 wide and 32 tall: the upper arrow over y 16..32, the lower one below.
    uint32_t Spin(uint32_t styles) {
        const uint32_t spin = Ctl(UiCtlSpinProc, styles, 0, 0, 16, 32, nullptr, SPIN_CODE);
        const CtlScrollRange range{0, 1};
        FrameSendMsg(spin, UI_CTL_SPIN_MSG_SET_RANGE, const_cast<CtlScrollRange*>(&range), nullptr);
        DrawArt(spin, ALL_LAYERS, 16, 32); // the bar learns its size when it is drawn
        return spin;
    }
    static void Click(uint32_t spin, float y) {
        Frame* frame = IFrameFromId(spin);
        FrameMsgMouse down{FRAME_MOUSE_BUTTON_LEFT, 0, 8, y, 1, FRAME_MOUSE_LEFT, 0};
        IFrameSend(frame, FRAME_MSG_MOUSE_DOWN, &down, nullptr);
        FrameMsgMouse up{FRAME_MOUSE_BUTTON_LEFT, 0, 8, y, 1, 0, 0};
        IFrameSend(frame, FRAME_MSG_MOUSE_UP, &up, nullptr);
    }
    static void Key(uint32_t spin, uint32_t key) {
        FrameMsgKey k{key, 0, 0};
        IFrameSend(IFrameFromId(spin), FRAME_MSG_KEY_DOWN, &k, nullptr);
    }
    static std::vector<uint32_t> NotifyIds() {
        std::vector<uint32_t> ids;
        for (const ctltest::CtlNote& n : s_ctlNotes) {
            EXPECT_EQ(n.code, SPIN_CODE);
            ids.push_back(n.id);
        }
        return ids;
    }
};

// Whatever styles it is made with, the control is two arrows: the upper one steps up (7), the
// lower one down (6), and so do the arrow keys; between or beside the arrows nothing happens.
TEST_F(UiCtlSpinTest, ArrowsStepUpAndDownWithAnyStyles) {
    struct Case {
        uint32_t styles;
        float clickY; // < 0: a key instead
        uint32_t key;
        std::vector<uint32_t> notified;
    };
    const Case cases[] = {
        {0x8000, 24, 0, {UI_CTL_SPIN_NOTIFY_UP}},
        {0x8000, 8, 0, {UI_CTL_SPIN_NOTIFY_DOWN}},
        {0, 31, 0, {UI_CTL_SPIN_NOTIFY_UP}},
        {0, 1, 0, {UI_CTL_SPIN_NOTIFY_DOWN}},
        {0, 40, 0, {}},
        {0x8000, -1, KEY_UP, {UI_CTL_SPIN_NOTIFY_UP}},
        {0, -1, KEY_DOWN, {UI_CTL_SPIN_NOTIFY_DOWN}},
        {0, -1, KEY_HOME, {}},
    };
    for (const Case& c : cases) {
        const uint32_t spin = Spin(c.styles);
        EXPECT_TRUE(FrameTestStyles(spin, CTL_SCROLL_STYLE_ARROWS_ONLY)) << c.styles;
        s_ctlNotes.clear();
        if (c.clickY >= 0)
            Click(spin, c.clickY);
        else
            Key(spin, c.key);
        EXPECT_EQ(NotifyIds(), c.notified) << c.styles << " " << c.clickY << " " << c.key;
        FrameDestroy(spin);
    }
}

// The control keeps no value: pressing an arrow again and again, even at the end of its range,
// asks the parent each time, and the range it was given stays as it was.
TEST_F(UiCtlSpinTest, KeepsNoValueAndKeepsItsRange) {
    const uint32_t spin = Spin(0);
    for (int i = 0; i < 3; ++i)
        Click(spin, 24);
    Click(spin, 8);
    EXPECT_EQ(NotifyIds(), (std::vector<uint32_t>{UI_CTL_SPIN_NOTIFY_UP, UI_CTL_SPIN_NOTIFY_UP,
                                                  UI_CTL_SPIN_NOTIFY_UP, UI_CTL_SPIN_NOTIFY_DOWN}));
    CtlScrollRange range{-5, -5};
    CtlScrollGetRange(&range, spin);
    EXPECT_EQ(range.min, 0);
    EXPECT_EQ(range.max, 1);
}

// Only the two game arrows are drawn (no track or thumb art), the held one pressed, and the
// control asks for two arrows' length.
TEST_F(UiCtlSpinTest, DrawsOnlyTheGameArrows) {
    const uint32_t spin = Spin(0);
    s_images.clear();
    const std::vector<Art> atRest = DrawArt(spin, ALL_LAYERS, 16, 32);
    EXPECT_TRUE(atRest.empty());
    EXPECT_EQ(s_images, (std::vector<uint32_t>{0, 1}));
    FrameMsgMouse down{FRAME_MOUSE_BUTTON_LEFT, 0, 8, 24, 1, FRAME_MOUSE_LEFT, 0};
    IFrameSend(IFrameFromId(spin), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    s_images.clear();
    DrawArt(spin, ALL_LAYERS, 16, 32);
    EXPECT_EQ(s_images, (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(Measure(spin, 100, 100), (Coord2f{16, 32}));
}

} // namespace uispintest
} // namespace
