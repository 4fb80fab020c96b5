/*
 * Tests the scroll bar by sending it messages and checking two logs: the quads it draws, caught by
 * RecordQuad, and the notifications that reach ParentProc. Most cases use range 0..99 with size 10
 * on the bar built by Bar, so the expected numbers come from one geometry. With s_follow off the
 * parent ignores requests and the position changes only through SetPos; with it on, the parent
 * sends page and position requests back as SET_POS. Thumb also sends the content update that gives
 * the bar its size, so the mouse tests call it before the first press.
 */
#include "controls/ctlscroll.h"

#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput_test_util.h"

#include <vector>

using namespace inputtest;

namespace {

struct Built {
    Rect2f rect;
    uint32_t color;
};
// These logs are globals because the callbacks that fill them are plain functions; SetUp empties
// them for each test.
std::vector<Built> s_built;
std::vector<std::pair<uint32_t, intptr_t>> s_notes;
int s_model;

// Stands in for the drawing of a quad. The returned address only serves as a non-null model.
FrameModel* RecordQuad(const Rect2f& rect, HANDLE, Coord2f, Coord2f, uint32_t color) {
    s_built.push_back(Built{rect, color});
    return reinterpret_cast<FrameModel*>(&s_model);
}

// The parent: logs the bar's notifications and, when asked to, follows them as a list would.
bool s_follow;
int ParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        // Ids below FRAME_NOTIFY_EX go to the base and stay out of the log.
        if (n.notifyId < FRAME_NOTIFY_EX)
            return FrameCallBaseProc(hdr, p1, p2);
        s_notes.emplace_back(n.notifyId, reinterpret_cast<intptr_t>(n.param1));
        if (s_follow) {
            int32_t pos = 0;
            uint32_t size = 0;
            FrameSendMsg(n.frameId, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
            FrameSendMsg(n.frameId, CTL_SCROLL_MSG_GET_SIZE, nullptr, &size);
            // Only PAGE_INC and POSITION move the bar here; after other notifications the same
            // position is sent back.
            if (n.notifyId == CTL_SCROLL_NOTIFY_PAGE_INC)
                pos += int32_t(size);
            else if (n.notifyId == CTL_SCROLL_NOTIFY_POSITION)
                pos = int32_t(reinterpret_cast<intptr_t>(n.param1));
            FrameSendMsg(n.frameId, CTL_SCROLL_MSG_SET_POS, reinterpret_cast<void*>(intptr_t(pos)),
                         nullptr);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class CtlScrollTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        // Sends the bar's solid quads to the log instead of to real models.
        FrameSeamsGet().modelQuad = RecordQuad;
        s_built.clear();
        s_notes.clear();
        s_follow = false;
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, Coord2f{0, 0}, Coord2f{400, 400});
    }
    // A vertical bar 12 wide and 224 high: arrows of 12, a track of 200.
    uint32_t Bar(int32_t min, int32_t max, uint32_t size, uint32_t styles = 0) {
        const uint32_t bar = FrameCreate(m_parent, styles, 2, CtlScrollProc, nullptr, nullptr);
        FrameSetRect(bar, Coord2f{0, 0}, Coord2f{12, 224});
        FrameLayoutRun();
        CtlScrollRange range{min, max};
        // Position 0 of the new bar is clamped into this range, so a range starting at 0 leaves it
        // at 0.
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_SIZE, reinterpret_cast<void*>(uintptr_t(size)),
                     nullptr);
        return bar;
    }
    static void SetPos(uint32_t bar, int32_t pos) {
        // Widened through intptr_t so that the sign survives the trip through the pointer.
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, reinterpret_cast<void*>(intptr_t(pos)), nullptr);
    }
    static int32_t Pos(uint32_t bar) {
        // Starts at -1 so that an unanswered message does not pass for position 0.
        int32_t pos = -1;
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
        return pos;
    }
    // The thumb's rect as the bar builds it.
    static Rect2f Thumb(uint32_t bar) {
        s_built.clear();
        // Mask 0x20 asks for the thumb's layer alone, hence the single quad expected below.
        FrameUpdateContentParams p{0x20, Coord2f{12, 224}, Rect2f{0, 0, 12, 224},
                                   Rect2f{0, 0, 12, 224}};
        IFrameSend(IFrameFromId(bar), FRAME_MSG_UPDATE_CONTENT, &p, nullptr);
        EXPECT_EQ(s_built.size(), 1u);
        // EXPECT_EQ does not stop the test, so an empty log must not be indexed.
        return s_built.empty() ? Rect2f{0, 0, 0, 0} : s_built[0].rect;
    }
    uint32_t m_parent = 0;
};

} // namespace

TEST_F(CtlScrollTest, SmallThumbIsRaisedAndStepsSpreadTheRest) {
    const uint32_t bar = Bar(0, 99, 10);
    Rect2f t = Thumb(bar);
    EXPECT_FLOAT_EQ(t.y1, 212); // track start at the top
    EXPECT_FLOAT_EQ(t.y0, 180); // 200 * 10 / 100 = 20 is raised to 32
    // Thumb leaves its quad in the log, so the colour can still be read here.
    EXPECT_EQ(s_built[0].color, 0xFF808080u);
    SetPos(bar, 45);
    t = Thumb(bar);
    // Each position moves the thumb by (200 - 32) / 90, so 45 of them put its top at 212 - 84 =
    // 128.
    EXPECT_NEAR(t.y1, 212 - 45 * 168.0f / 90, 1e-3);
    // Past the end: the position is held at 99 - 10 + 1 = 90, where the thumb's lower edge meets
    // the track end at 12.
    SetPos(bar, 1000);
    EXPECT_EQ(Pos(bar), 90);
    t = Thumb(bar);
    EXPECT_NEAR(t.y0, 12, 1e-3);

    s_built.clear();
    // Mask 0x10 draws the other layer, in the order track, decrement arrow, increment arrow.
    FrameUpdateContentParams p{0x10, Coord2f{12, 224}, Rect2f{0, 0, 12, 224},
                               Rect2f{0, 0, 12, 224}};
    IFrameSend(IFrameFromId(bar), FRAME_MSG_UPDATE_CONTENT, &p, nullptr);
    ASSERT_EQ(s_built.size(), 3u);
    EXPECT_EQ(s_built[0].color, 0xFFC8C8C8u);
    EXPECT_FLOAT_EQ(s_built[1].rect.y0, 212); // decrement arrow at the top
    EXPECT_FLOAT_EQ(s_built[2].rect.y1, 12);  // increment arrow at the bottom
}

TEST_F(CtlScrollTest, PageThatHoldsTheRangeFillsTheTrackAndPinsThePosition) {
    const uint32_t bar = Bar(0, 9, 0);
    uint32_t size = 0;
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_SIZE, nullptr, &size);
    EXPECT_EQ(size, 1u) << "size 0 is stored as 1";
    // Ten positions against a page of one.
    EXPECT_TRUE(CtlScrollCanScroll(bar));
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_SIZE, reinterpret_cast<void*>(uintptr_t(10)), nullptr);
    EXPECT_FALSE(CtlScrollCanScroll(bar));
    // With a page of 10 over 10 positions, 0 is the only position left.
    SetPos(bar, 5);
    EXPECT_EQ(Pos(bar), 0);
    const Rect2f t = Thumb(bar);
    // The thumb takes the whole track of 200, from 12 to 212.
    EXPECT_FLOAT_EQ(t.y0, 12);
    EXPECT_FLOAT_EQ(t.y1, 212);
    CtlScrollRange r{};
    EXPECT_EQ(CtlScrollGetRange(&r, bar), &r);
    EXPECT_EQ(r.max, 9);
}

TEST_F(CtlScrollTest, KeysRaiseLineAndPageNotificationsReversedSwaps) {
    const uint32_t bar = Bar(0, 99, 10, CTL_SCROLL_STYLE_REVERSED);
    // Needs no rect or range, because the key handling reads neither.
    const uint32_t plain = FrameCreate(m_parent, 0, 3, CtlScrollProc, nullptr, nullptr);
    const uint32_t keys[] = {KEY_PAGE_DOWN, KEY_PAGE_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT, KEY_UP};
    // The plain bar goes first, so the first six ids below are its own and the last six the
    // swapped ones.
    for (uint32_t f : {plain, bar}) {
        ASSERT_EQ(FrameSetFocus(f), f);
        for (uint32_t k : keys) {
            Down(k);
            Up(k);
        }
    }
    std::vector<uint32_t> ids;
    for (const auto& n : s_notes)
        ids.push_back(n.first);
    EXPECT_EQ(ids, (std::vector<uint32_t>{8, 9, 6, 6, 7, 7, 9, 8, 7, 7, 6, 6}));
    // Reversed, the minimum position shows the thumb at the track end.
    const Rect2f t = Thumb(bar);
    // Position 0 is mirrored to 90, which starts the thumb 168 down the track and ends it at 200.
    EXPECT_NEAR(t.y0, 12, 1e-3);
}

TEST_F(CtlScrollTest, EnsureVisibleAsksForTheNearestPosition) {
    const uint32_t bar = Bar(0, 99, 10);
    SetPos(bar, 50);
    struct Case {
        int32_t lo, hi;
        intptr_t wanted; // -1: nothing raised
    };
    // The parent does not follow, so the bar stays at 50 and shows 50..60 for each case. 62..65
    // fits and asks for 65 - 10 = 55; 55..80 is too long, so its start, 55, is nearer; 40..80
    // sticks out on both sides and asks for nothing.
    const Case cases[] = {
        {50, 60, -1}, {52, 55, -1}, {40, 45, 40}, {30, 45, 35},
        {62, 65, 55}, {55, 80, 55}, {40, 80, -1}, {95, 99, 89},
    };
    for (const Case& c : cases) {
        s_notes.clear();
        CtlScrollRange r{c.lo, c.hi};
        FrameSendMsg(bar, CTL_SCROLL_MSG_ENSURE_VISIBLE, &r, nullptr);
        if (c.wanted < 0) {
            EXPECT_TRUE(s_notes.empty()) << c.lo << " " << c.hi;
        } else {
            ASSERT_EQ(s_notes.size(), 1u) << c.lo << " " << c.hi;
            EXPECT_EQ(s_notes[0].first, CTL_SCROLL_NOTIFY_POSITION);
            EXPECT_EQ(s_notes[0].second, c.wanted) << c.lo << " " << c.hi;
        }
    }
}

TEST_F(CtlScrollTest, SmoothScrollSpreadsTheAmountOverAQuarterSecond) {
    const uint32_t bar = Bar(0, 999, 10);
    // Each update adds its share to the current position, so the parent has to store the results
    // for them to reach 100.
    s_follow = true;
    FrameSendMsg(bar, CTL_SCROLL_MSG_SCROLL_SMOOTH, reinterpret_cast<void*>(intptr_t(100)),
                 nullptr);
    std::vector<int32_t> seen;
    // Five updates of 0.05 s use up the quarter second; the sixth shows that nothing moves
    // afterwards.
    for (int i = 0; i < 6; ++i) {
        FrameMsgUpdate u{0.05f, 0.05f};
        IFrameSend(IFrameFromId(bar), FRAME_MSG_UPDATE, &u, nullptr);
        seen.push_back(Pos(bar));
    }
    // eased(t) = 1 - (1 - 4t)^2 at 0.05, 0.1, ...: 36, 64, 84, 96, 100.
    EXPECT_EQ(seen, (std::vector<int32_t>{36, 64, 84, 96, 100, 100}));
}

namespace {

// Mouse messages straight to the bar, in its own coordinates (y grows upward).
void MouseMsg(uint32_t bar, uint32_t msgId, float y, uint32_t held) {
    FrameMsgMouse m{0, 0, 6, y, 1, held, 0};
    IFrameSend(IFrameFromId(bar), msgId, &m, nullptr);
}
int32_t Element(uint32_t bar) {
    int32_t element = -1;
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_ELEMENT, nullptr, &element);
    return element;
}

} // namespace

// Range 0..99, size 10 on a 224-high bar: arrows of 12, track 200 from y 212 down, thumb 32,
// step 168/90.
TEST_F(CtlScrollTest, MouseDownHitsElementsAndArrowsAndTrackActOnce) {
    const uint32_t bar = Bar(0, 99, 10);
    Thumb(bar);
    struct Case {
        int32_t pos;
        float y;
        int32_t element;
        std::vector<uint32_t> notes;
    };
    // Coordinates turn into distances by 212 - y: 218 gives -6, on the upper arrow; 5 gives 207,
    // beyond the track of 200; 200 gives 12, inside the thumb at 0..32; 100 gives 112, past it. At
    // position 45 the thumb covers distances 84..116, so 12 lies before it and 102 on it.
    const Case cases[] = {
        {0, -1, CTL_SCROLL_ELEMENT_NONE, {}},
        {0, 225, CTL_SCROLL_ELEMENT_NONE, {}},
        {0, 218, CTL_SCROLL_ELEMENT_DEC_ARROW, {CTL_SCROLL_NOTIFY_LINE_DEC}},
        {0, 5, CTL_SCROLL_ELEMENT_INC_ARROW, {CTL_SCROLL_NOTIFY_LINE_INC}},
        {0, 200, CTL_SCROLL_ELEMENT_THUMB, {}},
        {0, 100, CTL_SCROLL_ELEMENT_PAGE_INC, {CTL_SCROLL_NOTIFY_PAGE_INC}},
        {45, 200, CTL_SCROLL_ELEMENT_PAGE_DEC, {CTL_SCROLL_NOTIFY_PAGE_DEC}}, // thumb at 84..116
        {45, 110, CTL_SCROLL_ELEMENT_THUMB, {}},
    };
    for (const Case& c : cases) {
        // Set for each case, since a parent that does not follow leaves the bar wherever it was
        // put.
        SetPos(bar, c.pos);
        s_notes.clear();
        MouseMsg(bar, FRAME_MSG_MOUSE_DOWN, c.y, FRAME_MOUSE_LEFT);
        EXPECT_EQ(Element(bar), c.element) << c.y;
        std::vector<uint32_t> ids;
        for (const auto& n : s_notes)
            ids.push_back(n.first);
        EXPECT_EQ(ids, c.notes) << c.y;
        // The release clears the held element and the repeat timer, so one case cannot leak into
        // the next.
        MouseMsg(bar, FRAME_MSG_MOUSE_UP, c.y, 0);
        EXPECT_EQ(Element(bar), CTL_SCROLL_ELEMENT_NONE);
    }
    // Reversed, the arrows send the opposite lines.
    const uint32_t reversed = Bar(0, 99, 10, CTL_SCROLL_STYLE_REVERSED);
    Thumb(reversed);
    s_notes.clear();
    // y 5 is the lower arrow, which sends LINE_INC on a plain bar.
    MouseMsg(reversed, FRAME_MSG_MOUSE_DOWN, 5, FRAME_MOUSE_LEFT);
    ASSERT_EQ(s_notes.size(), 1u);
    EXPECT_EQ(s_notes[0].first, uint32_t(CTL_SCROLL_NOTIFY_LINE_DEC));
}

// Holding the track repeats after 0.5 s, then every 0.1 s, until the thumb reaches the mouse.
TEST_F(CtlScrollTest, HeldTrackRepeatsUntilTheThumbReachesTheMouse) {
    const uint32_t bar = Bar(0, 99, 10);
    Thumb(bar);
    // The thumb can only reach the mouse if the parent carries out each page step.
    s_follow = true;
    MouseMsg(bar, FRAME_MSG_MOUSE_DOWN, 62, FRAME_MOUSE_LEFT); // 150 down the track
    EXPECT_EQ(s_notes.size(), 1u);
    EXPECT_EQ(Pos(bar), 10);
    // Half of the first delay: no repeat yet.
    FrameTimerAdvance(0.25f);
    EXPECT_EQ(s_notes.size(), 1u);
    FrameTimerAdvance(0.25f);
    EXPECT_EQ(s_notes.size(), 2u);
    // One step per tick; at position 70 the thumb (130.7..162.7) covers the mouse.
    std::vector<int32_t> seen;
    for (int tick = 0; tick < 8; ++tick) {
        FrameTimerAdvance(0.1f);
        seen.push_back(Pos(bar));
    }
    // The second step left the bar at 20. At 60 the thumb covers 112..144 and misses 150, so one
    // more page is sent; at 70 the ticks go on but find the thumb under the mouse and send
    // nothing.
    EXPECT_EQ(seen, (std::vector<int32_t>{30, 40, 50, 60, 70, 70, 70, 70}));
    for (const auto& n : s_notes)
        EXPECT_EQ(n.first, uint32_t(CTL_SCROLL_NOTIFY_PAGE_INC));
    // Releasing stops the timer; the arrow repeats the same way.
    MouseMsg(bar, FRAME_MSG_MOUSE_UP, 62, 0);
    s_notes.clear();
    // Long enough for ten repeats, had the timer survived the release.
    FrameTimerAdvance(1);
    EXPECT_TRUE(s_notes.empty());
    MouseMsg(bar, FRAME_MSG_MOUSE_DOWN, 5, FRAME_MOUSE_LEFT);
    FrameTimerAdvance(0.5f);
    FrameTimerAdvance(0.1f);
    // One step from the press, one after 0.5 s and one after another 0.1 s.
    EXPECT_EQ(s_notes.size(), 3u);
    MouseMsg(bar, FRAME_MSG_MOUSE_UP, 5, 0);
}

TEST_F(CtlScrollTest, DraggedThumbFollowsTheMouseAndRaisesNewPositions) {
    const uint32_t bar = Bar(0, 99, 10);
    Thumb(bar);
    MouseMsg(bar, FRAME_MSG_MOUSE_DOWN, 200, FRAME_MOUSE_LEFT); // grabbed 12 into the thumb
    ASSERT_EQ(Element(bar), CTL_SCROLL_ELEMENT_THUMB);
    struct Step {
        float y;
        std::vector<std::pair<uint32_t, intptr_t>> notes;
    };
    // Each step is compared with the coordinate stored by the one before. 171.5 gives (40.5 - 12)
    // / (168 / 90), about 15.3, which rounds to 15 again, so nothing is sent.
    const Step steps[] = {
        {172, {{CTL_SCROLL_NOTIFY_POSITION, 15}}}, // (40 - 12) / (168 / 90) = 15
        {171.5f, {}},                              // still 15
        {-50, {{CTL_SCROLL_NOTIFY_POSITION, 90}}}, // past the end: clamped
        {300, {{CTL_SCROLL_NOTIFY_POSITION, 0}}},  // before the start
    };
    for (const Step& step : steps) {
        s_notes.clear();
        MouseMsg(bar, FRAME_MSG_MOUSE_MOVE, step.y, FRAME_MOUSE_LEFT);
        EXPECT_EQ(s_notes, step.notes) << step.y;
    }
    // The thumb follows the mouse inside the track even though the parent set no position.
    MouseMsg(bar, FRAME_MSG_MOUSE_MOVE, 112, FRAME_MOUSE_LEFT); // 100 down the track
    Rect2f t = Thumb(bar);
    // The thumb starts at 100 - 12 = 88, keeping the grabbed point under the mouse, and ends 32
    // further on.
    EXPECT_FLOAT_EQ(t.y1, 212 - 88);
    EXPECT_FLOAT_EQ(t.y0, 212 - 120);
    // A move without the button only stores the coordinate.
    s_notes.clear();
    MouseMsg(bar, FRAME_MSG_MOUSE_MOVE, 20, 0);
    EXPECT_TRUE(s_notes.empty());
    MouseMsg(bar, FRAME_MSG_MOUSE_UP, 20, 0);
    t = Thumb(bar);
    EXPECT_FLOAT_EQ(t.y1, 212); // back at the position, 0
}

TEST_F(CtlScrollTest, MeasureGivesThicknessAndTheArrowsOrTheAvailableLength) {
    struct Case {
        uint32_t styles;
        float w, h;
        Coord2f want;
    };
    // With no metrics given, the thickness is 12 and the two arrows take 24. An available length
    // of 10 is too short and gives 24; arrows alone ignore the 300 on offer. The horizontal cases
    // swap the two axes.
    const Case cases[] = {
        {0, 50, 300, {12, 300}},
        {0, 50, 10, {12, 24}},
        {CTL_SCROLL_STYLE_ARROWS_ONLY, 50, 300, {12, 24}},
        {CTL_SCROLL_STYLE_HORIZONTAL, 300, 50, {300, 12}},
        {CTL_SCROLL_STYLE_HORIZONTAL | CTL_SCROLL_STYLE_ARROWS_ONLY, 300, 50, {24, 12}},
    };
    for (const Case& c : cases) {
        const uint32_t bar = FrameCreate(m_parent, c.styles, 9, CtlScrollProc, nullptr, nullptr);
        Coord2f result{0, 0};
        FrameMsgMeasure m{c.w, c.h, &result};
        EXPECT_EQ(IFrameSend(IFrameFromId(bar), FRAME_MSG_MEASURE, &m, nullptr), 1);
        EXPECT_FLOAT_EQ(result.x, c.want.x) << c.styles;
        EXPECT_FLOAT_EQ(result.y, c.want.y) << c.styles;
        FrameDestroy(bar);
    }
}

using CtlScrollDeathTest = CtlScrollTest;

TEST_F(CtlScrollDeathTest, MisuseIsFatal) {
    const uint32_t bar = Bar(0, 9, 1);
    // EXPECT_DEATH runs its statement in a child process, so the bar is still there for the second
    // check. A null output pointer trips the assert that names the value.
    EXPECT_DEATH(FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, nullptr), "pos");
    // A maximum below the minimum; 5..5 would be the smallest range accepted from 5.
    CtlScrollRange bad{5, 4};
    EXPECT_DEATH(FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, &bad, nullptr),
                 "range.max >= range.min");
}
