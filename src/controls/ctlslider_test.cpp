/*
 * Drives a slider through raw frame messages and checks both its value and the notices that reach
 * its parent. The parent writes each slider notice as text into one shared list, so a test can
 * compare a whole sequence, order included. Tests that drag or hold the mouse start from Make,
 * which lays the slider out at a fixed size and empties the list; the pixel positions they use
 * depend on that size.
 */
#include "controls/ctlslider.h"

#include "os/osinput.h"
#include "controls/ctldef.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput_test_util.h"

#include <string>
#include <vector>

namespace ctlslider_test {

// Shared by the tests of this process, so SetUp empties it, and Make does so again once the slider
// is built.
std::vector<std::string> s_sliderLog;

int SliderParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        // An entry reads "id value": "7 3" is a changed notice with value 3. The value travels in
        // the pointer itself, which is not dereferenced. Lower notice ids stay out of the log.
        if (n.notifyId >= FRAME_NOTIFY_EX)
            s_sliderLog.push_back(std::to_string(n.notifyId) + " " +
                                  std::to_string(reinterpret_cast<intptr_t>(n.param1)));
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class CtlSliderTest : public inputtest::InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        s_sliderLog.clear();
        m_parent = FrameCreate(0, 0, 1, SliderParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, Coord2f{0, 0}, Coord2f{800, 600});
    }
    // A horizontal slider 88 x 16: thumb 8 wide, travel 80.
    uint32_t Make(int32_t min, int32_t max, uint32_t styles = CTL_STYLE_TAB_STOP) {
        // The thumb's centre runs from x = 4 to x = 84, so in a range of 0 to 10 one value is 8
        // pixels.
        CtlSliderRange range{min, max};
        const uint32_t s = FrameCreate(m_parent, styles, 2, CtlSliderProc, &range, nullptr);
        FrameSetRect(s, Coord2f{0, 0}, Coord2f{88, 16});
        FrameLayoutRun();
        FrameUpdateContentParams p{0x30, Coord2f{88, 16}, Rect2f{0, 0, 88, 16},
                                   Rect2f{0, 0, 88, 16}};
        IFrameSend(IFrameFromId(s), FRAME_MSG_UPDATE_CONTENT, &p, nullptr);
        // Drops whatever creation and layout reported, so that a test sees only the notices it
        // causes.
        s_sliderLog.clear();
        return s;
    }
    // y is 8, the middle of the 16 high slider. held names the buttons still down, so a release
    // passes 0.
    static void Mouse(uint32_t s, uint32_t msg, float x, uint32_t held) {
        FrameMsgMouse m{0, 0, x, 8, 1, held, 0};
        IFrameSend(IFrameFromId(s), msg, &m, nullptr);
    }
    uint32_t m_parent = 0;
};

TEST_F(CtlSliderTest, NaturalSizeFollowsTheRange) {
    struct Case {
        int32_t min, max;
        uint32_t styles;
        Coord2f want;
    };
    // The length is the span times half the thumb's size along the track: 10 x 16 / 2 = 80, and 10
    // x 8 / 2 = 40 for the vertical one. The range -5 to 5 also spans 10 and so gives the same
    // size.
    const Case cases[] = {
        {0, 10, 0, {80, 16}},
        {-5, 5, 0, {80, 16}},
        {0, 10, CTL_SLIDER_STYLE_VERTICAL, {8, 40}},
    };
    for (const Case& c : cases) {
        CtlSliderRange range{c.min, c.max};
        const uint32_t s = FrameCreate(m_parent, c.styles, 3, CtlSliderProc, &range, nullptr);
        Coord2f result{0, 0};
        FrameMsgMeasure m{500, 500, &result};
        IFrameSend(IFrameFromId(s), FRAME_MSG_MEASURE, &m, nullptr);
        EXPECT_FLOAT_EQ(result.x, c.want.x) << c.styles;
        EXPECT_FLOAT_EQ(result.y, c.want.y) << c.styles;
        FrameDestroy(s);
    }
}

TEST_F(CtlSliderTest, DraggedThumbRaisesWholeValuesAndSnapsOnRelease) {
    const uint32_t s = Make(0, 10);
    Mouse(s, FRAME_MSG_MOUSE_DOWN, 4, FRAME_MOUSE_LEFT); // the thumb's centre
    // 0.34 of the travel is 3.4 in a range of 10 and rounds to 3; 0.36 is 3.6 and rounds to 4.
    // Hence "7 3" and then "7 4".
    Mouse(s, FRAME_MSG_MOUSE_MOVE, 4 + 0.34f * 80, FRAME_MOUSE_LEFT);
    Mouse(s, FRAME_MSG_MOUSE_MOVE, 4 + 0.36f * 80, FRAME_MOUSE_LEFT); // still 4: no notice
    // The release picks 3 again and reports it in the 8 notice alone, without another 7.
    Mouse(s, FRAME_MSG_MOUSE_UP, 4 + 0.34f * 80, 0);
    EXPECT_EQ(s_sliderLog, (std::vector<std::string>{"6 0", "7 3", "7 4", "8 3"}));
    EXPECT_EQ(CtlSliderGetValue(s), 3);
    // Snapped to exactly 0.3: the arrow keys walk from there.
    FrameSetFocus(s);
    ASSERT_EQ(FrameGetFocus(), s);
    Down(KEY_RIGHT);
    EXPECT_EQ(CtlSliderGetValue(s), 4);
    CtlSliderSetValue(s, 10);
    s_sliderLog.clear();
    Down(KEY_RIGHT);
    EXPECT_TRUE(s_sliderLog.empty()) << "right at max changes nothing";
    // Up lowers the value of this horizontal slider, from 10 to 9.
    Down(KEY_UP);
    EXPECT_EQ(s_sliderLog, (std::vector<std::string>{"7 9"}));
}

TEST_F(CtlSliderTest, HoldingBesideTheThumbWalksOneValueAtATime) {
    const uint32_t s = Make(0, 4);
    // x = 87 lies beyond the last thumb centre at 84, so the walk heads for the maximum, 4. The
    // press itself makes the first step, to 1, before the timer has run.
    Mouse(s, FRAME_MSG_MOUSE_DOWN, 87, FRAME_MOUSE_LEFT);
    EXPECT_EQ(s_sliderLog, (std::vector<std::string>{"6 0", "7 1"}));
    std::vector<int32_t> seen;
    for (int i = 0; i < 5; ++i) {
        FrameTimerAdvance(0.25f);
        seen.push_back(CtlSliderGetValue(s));
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 3, 4, 4, 4}));
    // The target follows the held mouse back.
    Mouse(s, FRAME_MSG_MOUSE_MOVE, 4, FRAME_MOUSE_LEFT);
    // Once the thumb has arrived, moving the held mouse back does not start the walk again, so the
    // release still reports 4.
    FrameTimerAdvance(0.25f);
    EXPECT_EQ(CtlSliderGetValue(s), 4) << "the timer stopped when the thumb arrived";
    s_sliderLog.clear();
    Mouse(s, FRAME_MSG_MOUSE_UP, 4, 0);
    EXPECT_EQ(s_sliderLog, (std::vector<std::string>{"8 4"}));
}

// A skin above the slider answering its metrics through p1.
int BigThumbSkinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == CTL_SLIDER_MSG_GET_METRICS) {
        *static_cast<CtlSliderMetrics*>(p1) = CtlSliderMetrics{2, 24, 10};
        // Returning without the base call keeps the slider below from answering over these
        // metrics.
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

TEST_F(CtlSliderTest, GettersAndTheMetricsQueryUseTheFirstParameter) {
    const uint32_t s = Make(0, 10);
    CtlSliderSetValue(s, 7);
    int32_t value = -1;
    FrameSendMsg(s, CTL_SLIDER_MSG_GET_VALUE, &value, nullptr);
    EXPECT_EQ(value, 7);
    // Zeroed first, so the 16 must come from the slider's own answer; the skin is added only after
    // this query.
    CtlSliderMetrics m{0, 0, 0};
    FrameSendMsg(s, CTL_SLIDER_MSG_GET_METRICS, &m, nullptr);
    EXPECT_EQ(m.thumbHeight, 16);
    // A skin's metrics set the natural size: 10 values x 24 / 2 wide, 24 high.
    FrameAddClass(s, BigThumbSkinProc, 0);
    Coord2f size{0, 0};
    FrameMsgMeasure measure{500, 500, &size};
    IFrameSend(IFrameFromId(s), FRAME_MSG_MEASURE, &measure, nullptr);
    EXPECT_FLOAT_EQ(size.x, 120);
    EXPECT_FLOAT_EQ(size.y, 24);
}

using CtlSliderDeathTest = CtlSliderTest;

// EXPECT_DEATH runs its statement in a child process, so the first failure leaves the slider
// intact for the second check. The strings are patterns looked for in the assertion output.
TEST_F(CtlSliderDeathTest, ValueOutsideTheRangeIsFatal) {
    const uint32_t s = Make(0, 10);
    EXPECT_DEATH(CtlSliderSetValue(s, 11), "value <= m_range.max");
    EXPECT_DEATH(FrameSendMsg(s, CTL_SLIDER_MSG_GET_VALUE, nullptr, nullptr), "value");
}

} // namespace ctlslider_test
