#include "ui/controls/uictlscroll.h"

#include "controls/ctlscroll.h"
#include "controls/ctlslider.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictl_test_util.h"

#include <vector>

namespace {
namespace uiscrolltest {

using uiskintest::Art;
using uiskintest::s_images;
using uiskintest::s_invalidations;

constexpr uint32_t BAR_LAYERS = 0x30; // arrows and track, thumb
constexpr uint32_t SLIDER_LAYERS = 0xFF;

class UiCtlScrollTest : public uiskintest::UiCtlSkinTest {
  protected:
    // A bar of 200 along its axis and 16 across, range 0..99 with 10 shown at 0.
    uint32_t Bar(uint32_t styles) {
        const bool horizontal = styles & CTL_SCROLL_STYLE_HORIZONTAL;
        const uint32_t bar = Ctl(UiCtlScrollProc, styles, 0, 0, horizontal ? 200 : 16,
                                 horizontal ? 16 : 200, nullptr, ++m_code);
        const CtlScrollRange range{0, 99};
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, const_cast<CtlScrollRange*>(&range), nullptr);
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_SIZE, reinterpret_cast<void*>(uintptr_t(10)), nullptr);
        return bar;
    }
    static std::vector<Art> DrawBar(uint32_t bar, uint32_t styles) {
        const bool horizontal = styles & CTL_SCROLL_STYLE_HORIZONTAL;
        s_images.clear();
        return DrawArt(bar, BAR_LAYERS, horizontal ? 200 : 16, horizontal ? 16 : 200);
    }
    static std::vector<uint32_t> Files(const std::vector<Art>& art) {
        std::vector<uint32_t> ids;
        for (const Art& a : art)
            ids.push_back(a.fileId);
        return ids;
    }
    // Holds the mouse at c along the bar's axis.
    static void Press(uint32_t bar, bool horizontal, float c) {
        FrameMsgMouse m{0, 0, horizontal ? c : 8, horizontal ? 8 : c, 1, FRAME_MOUSE_LEFT, 0};
        IFrameSend(IFrameFromId(bar), FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    }
    uint32_t m_code = 10;
};

// Each axis has its own art, and each arrow shows its pressed image only while it is held.
TEST_F(UiCtlScrollTest, BarArtFollowsAxisAndPressedArrow) {
    struct Case {
        uint32_t styles;
        float press;                  // < 0: nothing held
        std::vector<uint32_t> images; // element 2, then element 1
        std::vector<uint32_t> files;  // thumb grid, then the track
    };
    // Vertical bars run upward: the decreasing arrow sits at the top.
    const Case cases[] = {
        {0, -1, {0, 1}, {134727, 134725}},
        {0, 195, {2, 1}, {134727, 134725}},
        {0, 5, {0, 3}, {134727, 134725}},
        {0, 100, {0, 1}, {134727, 134725}}, // the track held: arrows at rest
        {CTL_SCROLL_STYLE_HORIZONTAL, -1, {0, 1}, {134728, 134726}},
        {CTL_SCROLL_STYLE_HORIZONTAL, 5, {2, 1}, {134728, 134726}},
        {CTL_SCROLL_STYLE_HORIZONTAL, 195, {0, 3}, {134728, 134726}},
    };
    for (const Case& c : cases) {
        const uint32_t bar = Bar(c.styles);
        DrawBar(bar, c.styles);
        if (c.press >= 0)
            Press(bar, c.styles & CTL_SCROLL_STYLE_HORIZONTAL, c.press);
        const std::vector<Art> art = DrawBar(bar, c.styles);
        EXPECT_EQ(s_images, c.images) << c.styles << " " << c.press;
        EXPECT_EQ(Files(art), c.files) << c.styles << " " << c.press;
        FrameDestroy(bar);
    }
}

TEST_F(UiCtlScrollTest, BarAsksForSixteenPixelParts) {
    const uint32_t bar = Bar(0);
    CtlScrollMetrics m{0, 0};
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_METRICS, &m, nullptr);
    EXPECT_EQ(m.thickness, 16);
    EXPECT_EQ(m.arrowLength, 16);
    // The arrows take 16 of the 200: the thumb grid lies inside the track between them.
    const std::vector<Art> art = DrawBar(bar, 0);
    ASSERT_EQ(art.size(), 2u);
    EXPECT_EQ(art[1].rect, (Rect2f{0, 16, 16, 184}));
    EXPECT_EQ(Measure(bar, 0, 0).x, 16);
}

TEST_F(UiCtlScrollTest, SliderArtFollowsEnableAndThumbStillMoves) {
    const uint32_t slider = Ctl(UiCtlSliderProc, 0, 0, 0, 200, 40, nullptr, 20);
    CtlSliderSetRange(slider, 0, 10);
    CtlSliderMetrics m{};
    FrameSendMsg(slider, CTL_SLIDER_MSG_GET_METRICS, &m, nullptr);
    EXPECT_EQ(m.trackThickness, 16);
    EXPECT_EQ(m.thumbHeight, 32);
    EXPECT_EQ(m.thumbWidth, 32);
    struct Case {
        bool enabled;
        std::vector<uint32_t> files; // thumb, then track
    };
    const Case cases[] = {{false, {205452, 205451}}, {true, {134730, 134729}}};
    for (const Case& c : cases) {
        s_invalidations = 0;
        FrameEnable(slider, c.enabled);
        EXPECT_GT(s_invalidations, 0) << c.enabled;
        const std::vector<Art> art = DrawArt(slider, SLIDER_LAYERS, 200, 40);
        std::vector<uint32_t> files;
        for (const Art& a : art)
            files.push_back(a.fileId);
        EXPECT_EQ(files, c.files) << c.enabled;
        ASSERT_EQ(art.size(), 2u);
        EXPECT_EQ(art[0].rect, (Rect2f{0, 4, 32, 36})) << c.enabled;
        EXPECT_EQ(art[1].rect, (Rect2f{0, 12, 200, 28})) << c.enabled;
    }
    // The thumb model went back to the slider: setting a value moves it without a rebuild.
    FrameEnable(slider, true);
    DrawArt(slider, SLIDER_LAYERS, 200, 40);
    s_invalidations = 0;
    CtlSliderSetValue(slider, 5);
    EXPECT_EQ(s_invalidations, 0);
    EXPECT_EQ(CtlSliderGetValue(slider), 5);
}

// A page of 300 x 300, larger than any view here.
int TallPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *static_cast<FrameMsgMeasure*>(p1)->result = Coord2f{300, 300};
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The view's bars are game bars: 16 across where the engine's own are 12.
TEST_F(UiCtlScrollTest, ViewScrollsWithTheGameBar) {
    CtlViewContent content{0, TallPageProc, nullptr};
    const uint32_t view =
        Ctl(UiCtlViewProc, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 0, 0, 400, 100, &content, 30);
    FrameProc proc = nullptr;
    FrameSendMsg(view, CTL_VIEW_MSG_GET_SCROLL_CLASS, nullptr, &proc);
    EXPECT_EQ(proc, UiCtlScrollProc);
    const uint32_t bar = FrameGetChild(view, CTL_VIEW_CODE_VERT_SCROLL);
    ASSERT_NE(bar, 0u);
    Coord2f size{};
    FrameGetRect(bar, nullptr, &size, nullptr, nullptr);
    EXPECT_EQ(size.x, 16);
}

} // namespace uiscrolltest
} // namespace
