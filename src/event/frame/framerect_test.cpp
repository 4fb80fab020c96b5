/*
 * Turns stored positions, sizes and anchors into screen rectangles through the layout code and
 * checks the results, along with the messages sent on the way. Rectangles have y growing upwards,
 * so y0 is the bottom edge and y1 the top. The fixture lays out the root before each test body,
 * and several expectations take a screen of 1024 x 768 units. A typical test creates frames, sets
 * their rectangles, runs the layout and then reads outer rectangles. Lambdas put into the seams
 * replace the font scale and the forms, while s_hook answers messages and s_log records them.
 */
#include "event/frame/frame_test_util.h"

using namespace frametest;

namespace {

class FrameRectTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        FrameLayoutRun(); // the root takes the screen
    }
};

// The checks are non-fatal, so a wrong rectangle reports each edge that differs. Failures are
// located inside this helper, not at the caller, which is why tests with several rectangles pass a
// label in what.
void ExpectRect(const Rect2f& r, float x0, float y0, float x1, float y1, const char* what = "") {
    EXPECT_FLOAT_EQ(r.x0, x0) << what;
    EXPECT_FLOAT_EQ(r.y0, y0) << what;
    EXPECT_FLOAT_EQ(r.x1, x1) << what;
    EXPECT_FLOAT_EQ(r.y1, y1) << what;
}

} // namespace

TEST_F(FrameRectTest, ScreenSizeFromPixels) {
    struct Case {
        uint32_t w, h;
        float fontScale;
        float units[2], scale;
    };
    // The unit size is the pixel size divided by a factor: 800 x 600 uses 0.9, and 1280 x 1024
    // uses the font scale, giving 1280 / 1.25 = 1024 and 1024 / 1.25 = 819.2. In the 640 x 480 row
    // the expected scale stays 1 although the unit size differs from the pixel size.
    const Case cases[] = {
        {640, 480, 1.0f, {792, 594}, 1.0f},
        {1024, 768, 1.0f, {1024, 768}, 1.0f},
        {800, 600, 1.0f, {800 / 0.9f, 600 / 0.9f}, 1 / 0.9f},
        {1280, 1024, 1.25f, {1024, 819.2f}, 0.8f},
    };
    // Static storage lets the lambda read the value without a capture, and the loop can change it
    // between cases.
    static float s_fontScale;
    FrameSeamsGet().fontScale = [] { return s_fontScale; };
    for (const Case& c : cases) {
        s_fontScale = c.fontScale;
        FrameSetScreenSize(c.w, c.h);
        EXPECT_NEAR(FrameGetScreenSize().x, c.units[0], 1e-3) << c.w;
        EXPECT_NEAR(FrameGetScreenSize().y, c.units[1], 1e-3) << c.w;
        EXPECT_FLOAT_EQ(FrameGetScale(), c.scale) << c.w;
    }
}

TEST_F(FrameRectTest, ANewPixelSizeIsBroadcastOnce) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameRegisterMsg(id, FRAME_MSG_SCREEN_SIZE);
    // Whatever creation logged is dropped here, so only the size changes are counted.
    s_log.clear();
    // The second call repeats the current size and adds nothing to the log. The first and third
    // each bring a new size, which makes two entries.
    FrameSetScreenSize(800, 600);
    FrameSetScreenSize(800, 600);
    FrameSetScreenSize(1024, 768);
    EXPECT_EQ(s_log, (std::vector<std::string>{Msg('P', 69, id), Msg('P', 69, id)}));
}

TEST_F(FrameRectTest, PositionsEncodeAndDecodeByAnchors) {
    // Parent 200 x 100; a rect {10, 20, 60, 70} under each anchoring: the stored numbers,
    // and the rect read back.
    struct Case {
        uint32_t anchors;
        float left, bottom, right, top;
    };
    // Each number is a distance from the edge that the anchors pick: 0x2 left, 0x8 right, 0x4
    // bottom, 0x10 top. Anchored on the right only, the left edge is stored as 200 - 10 = 190 and
    // the right edge as 200 - 60 = 140. With no anchors the distances run outwards from the centre
    // (100, 50): left 100 - 10 = 90, bottom 50 - 20 = 30, right 60 - 100 = -40, top 70 - 50 = 20.
    const Case cases[] = {
        {0x2 | 0x8 | 0x4 | 0x10, 10, 20, 140, 30},
        {0x2 | 0x4, 10, 20, 60, 70},
        {0x8 | 0x10, 190, 80, 140, 30},
        {0, 90, 30, -40, 20},
    };
    const Coord2f parent{200, 100};
    const Rect2f rect{10, 20, 60, 70};
    for (const Case& c : cases) {
        const FramePosition p = FramePositionFromRect(rect, parent, c.anchors);
        EXPECT_FLOAT_EQ(p.left, c.left) << c.anchors;
        EXPECT_FLOAT_EQ(p.bottom, c.bottom) << c.anchors;
        EXPECT_FLOAT_EQ(p.right, c.right) << c.anchors;
        EXPECT_FLOAT_EQ(p.top, c.top) << c.anchors;
        ExpectRect(FrameRectFromPosition(p, parent), 10, 20, 60, 70);
    }
    // A stretched child of a parent too narrow for its margins has no width.
    const FramePosition stretched{0x2 | 0x8 | 0x4, 10, 0, 10, 20};
    ExpectRect(FrameRectFromPosition(stretched, Coord2f{100, 50}), 10, 0, 90, 20);
    // The right edge would be 15 - 10 = 5, left of x0 = 10, so it is raised to 10 rather than
    // leaving the rectangle inverted.
    ExpectRect(FrameRectFromPosition(stretched, Coord2f{15, 50}), 10, 0, 10, 20);
}

TEST_F(FrameRectTest, LayoutPlacesFramesInTheirParentsClientArea) {
    const uint32_t p = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameSetRect(p, Coord2f{100, 100}, Coord2f{200, 200});
    const uint32_t a = FrameCreate(p, 0, 1, ProcP, nullptr, nullptr);
    FrameSetPos(a, Coord2f{0, 0});
    FrameSetSize(a, Coord2f{30, 30});
    FrameLayoutRun();
    FrameSetPos(a, Coord2f{10, 20});
    const uint32_t b = FrameCreate(p, 0, 2, ProcP, nullptr, nullptr);
    FrameSetRect(b, Coord2f{0, 0}, Coord2f{40, 30});
    FrameLayoutRun();
    FrameSetPosLeftTop(IFrameFromId(b), Coord2f{10, 20});
    const uint32_t centred = FrameCreate(p, 0, 3, ProcP, nullptr, nullptr);
    // The rectangle 80..120 has its centre at 100, the middle of the 200 x 200 parent, so with
    // anchors 0 it must stay in the middle when the parent grows.
    FrameSetRectAnchored(centred, Coord2f{80, 80}, Coord2f{40, 40}, 0);
    FrameLayoutRun();
    ExpectRect(FrameGetOuterRect(p), 100, 100, 300, 300, "parent");
    ExpectRect(FrameGetOuterRect(a), 110, 120, 140, 150, "SetPos");
    // The distance is counted down from the parent's top: y1 = 300 - 20 = 280, and y0 lies the
    // height of 30 below it.
    ExpectRect(FrameGetOuterRect(b), 110, 250, 150, 280, "SetPosLeftTop");
    EXPECT_FLOAT_EQ(FrameGetPosLeftTop(IFrameFromId(b)).y, 20);
    // The parent grows taller: the top-anchored child keeps its distance to the top, the
    // centred one its centre.
    FrameSetSize(p, Coord2f{300, 400});
    FrameLayoutRun();
    ExpectRect(FrameGetOuterRect(b), 110, 450, 150, 480, "grown, top");
    ExpectRect(FrameGetOuterRect(centred), 230, 280, 270, 320, "grown, centred");
    Coord2f pos, size, parentSize;
    FrameGetRect(a, &pos, &size, &parentSize, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 10);
    EXPECT_FLOAT_EQ(size.y, 30);
    EXPECT_FLOAT_EQ(parentSize.y, 400);
    // Destination 0 means the root, so the result is the child's screen corner (110, 120) plus the
    // point (1, 2). The child is anchored at the bottom and did not move when the parent grew
    // upwards.
    const Coord2f converted = FrameConvertPoint(a, Coord2f{1, 2}, 0);
    EXPECT_FLOAT_EQ(converted.x, 111);
    EXPECT_FLOAT_EQ(converted.y, 122);
}

TEST_F(FrameRectTest, ZeroSizesComeFromTheFormThenFromMeasuring) {
    static Coord2f s_measure;
    static bool s_hasForm;
    s_measure = Coord2f{25, 30};
    s_hasForm = false;
    // The size is written even when the answer is false, so the first layout also shows that a
    // refused form size is ignored.
    FrameSeamsGet().formSize = [](Frame*, Coord2f, Coord2f* size) {
        *size = Coord2f{50, 0};
        return s_hasForm;
    };
    // The hook does not look at which frame asks, so the parent gets the insets too. That is why
    // the top edge is checked against the parent's client rectangle and not against 300.
    s_hook = [](char, const FrameMsgHdr* hdr, void* p1, void* p2) {
        if (hdr->msgId == FRAME_MSG_MEASURE)
            *static_cast<FrameMsgMeasure*>(p1)->result = s_measure;
        if (hdr->msgId == FRAME_MSG_GET_INSETS)
            *static_cast<FrameInsets*>(p2) = FrameInsets{1, 2, 3, 4};
        return 0;
    };
    const uint32_t p = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameSetRect(p, Coord2f{0, 0}, Coord2f{300, 300});
    // Anchored to the top only, no height: hangs down from its top edge.
    const uint32_t hang = FrameCreate(p, 0, 0, ProcQ, nullptr, nullptr);
    // Both sizes come out as zero: top and bottom are the same 50 below the parent's top, and the
    // right distance 0 lies left of 5. Width and height must therefore be measured, and the insets
    // are added to them.
    FramePosition position{0x2 | 0x10, 5, 50, 0, 50};
    FrameSetPosition(hang, &position);
    FrameLayoutRun();
    const Rect2f client = FrameGetClientRect(p);
    const Rect2f outer = FrameGetOuterRect(hang);
    EXPECT_FLOAT_EQ(outer.x1 - outer.x0, 25 + 1 + 3);
    EXPECT_FLOAT_EQ(outer.y1, client.y1 - 50);
    EXPECT_FLOAT_EQ(outer.y1 - outer.y0, 30 + 2 + 4);
    // With a form size, its width wins and only the height is measured.
    s_hasForm = true;
    // Only the seam's answer has changed and no setter was called, so the frame is marked for
    // layout by hand.
    FrameInvalidateLayout(hang);
    FrameRelayoutAll();
    FrameLayoutRun();
    // The form's width already is the outer width: 50, with no insets added.
    EXPECT_FLOAT_EQ(FrameGetOuterRect(hang).x1 - FrameGetOuterRect(hang).x0, 50);
    // A frame whose classes measure nothing, without form or anchored children: insets only.
    s_measure = Coord2f{0, 0};
    s_hasForm = false;
    const Coord2f desired = FrameGetDesiredSize(hang);
    EXPECT_FLOAT_EQ(desired.x, 4);
    EXPECT_FLOAT_EQ(desired.y, 6);
}

TEST_F(FrameRectTest, AFormPlacesFramesMeasuredFromTheTop) {
    // The inner check runs only if the layout calls the seam. The final rectangle proves that it
    // did, because the stored position alone would put the child at 0..20 by 0..30.
    FrameSeamsGet().formPlace = [](Frame*, Coord2f, Coord2f parentSize, Coord2f, Coord2f* pos) {
        EXPECT_FLOAT_EQ(parentSize.y, 200);
        *pos = Coord2f{4, 10};
        return true;
    };
    const uint32_t p = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameSetRect(p, Coord2f{0, 0}, Coord2f{100, 200});
    const uint32_t c = FrameCreate(p, 0, 0, ProcP, nullptr, nullptr);
    FramePosition placed{0x1 | 0x2 | 0x4, 0, 0, 20, 30};
    FrameSetPosition(c, &placed);
    FrameLayoutRun();
    // The form's y of 10 is counted from the top of the 200 high parent: y1 = 200 - 10 = 190 and
    // y0 = 190 - 30 = 160.
    ExpectRect(FrameGetOuterRect(c), 4, 160, 24, 190);
}

TEST_F(FrameRectTest, MessagesFollowWhatChanged) {
    QuietLayout();
    s_quiet = {FRAME_MSG_GET_INSETS};
    const uint32_t p = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameSetRect(p, Coord2f{0, 0}, Coord2f{100, 100});
    const uint32_t c = FrameCreate(p, 0, 0, ProcQ, nullptr, nullptr);
    FrameSetRect(c, Coord2f{0, 0}, Coord2f{10, 10});
    FrameLayoutRun();
    struct Step {
        void (*change)(uint32_t);
        std::vector<uint32_t> msgs;
    };
    // The steps build on each other, since the same frame goes through them in order. A new size
    // reports a move as well, a forced layout reports the rectangle even though it is the same,
    // and a shift of 0.05 units is too small to be reported.
    const Step steps[] = {
        {[](uint32_t id) {
             FrameSetPos(id, Coord2f{5, 5});
         },
         {FRAME_MSG_MOVED}},
        {[](uint32_t id) {
             FrameSetSize(id, Coord2f{20, 10});
         },
         {FRAME_MSG_RECT_CHANGED, FRAME_MSG_MOVED}},
        {[](uint32_t id) { FrameInvalidateLayout(id); }, {FRAME_MSG_RECT_CHANGED}},
        {[](uint32_t id) {
             FrameSetPos(id, Coord2f{5.05f, 5});
         },
         {}},
    };
    for (const Step& step : steps) {
        s_log.clear();
        step.change(c);
        FrameLayoutRun();
        std::vector<uint32_t> msgs;
        // The message number starts at the third character of a log line, and stoul stops at the
        // first character that is not a digit.
        for (const std::string& line : s_log)
            msgs.push_back(uint32_t(std::stoul(line.substr(2))));
        EXPECT_EQ(msgs, step.msgs);
    }
}

TEST_F(FrameRectTest, PopupsStayOnTheScreen) {
    const uint32_t a = FrameCreate(0, FRAME_STYLE_POPUP, 0, ProcP, nullptr, nullptr);
    FrameSetRect(a, Coord2f{-20, 10}, Coord2f{100, 50});
    const uint32_t wide = FrameCreate(0, FRAME_STYLE_POPUP, 0, ProcP, nullptr, nullptr);
    FrameSetRect(wide, Coord2f{-20, 10}, Coord2f{2000, 50});
    const uint32_t modal =
        FrameCreate(0, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL, 0, ProcP, nullptr, nullptr);
    FrameSetRect(modal, Coord2f{0, 0}, Coord2f{24, 68});
    FrameLayoutRun();
    // The popup is shifted, not cut: -20..80 becomes 0..100 with its width kept. The 2000 wide one
    // cannot fit and is cut to the screen's 1024.
    ExpectRect(FrameGetOuterRect(a), 0, 10, 100, 60);
    ExpectRect(FrameGetOuterRect(wide), 0, 10, 1024, 60);
    // A modal popup is centred whatever position it was given: (1024 - 24) / 2 = 500 and (768 -
    // 68) / 2 = 350.
    ExpectRect(FrameGetOuterRect(modal), 500, 350, 524, 418);
}

TEST_F(FrameRectTest, HitTests) {
    const uint32_t p = FrameCreate(0, FRAME_STYLE_CLIP_CHILDREN, 0, ProcP, nullptr, nullptr);
    FrameSetRect(p, Coord2f{0, 0}, Coord2f{100, 100});
    const uint32_t c = FrameCreate(p, 0, 0, ProcQ, nullptr, nullptr);
    FrameSetRect(c, Coord2f{50, 50}, Coord2f{100, 100});
    FrameLayoutRun();
    std::vector<uint32_t> msgs;
    s_hook = [&](char, const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == FRAME_MSG_HIT_TEST || hdr->msgId == FRAME_MSG_HIT_TEST_CLIENT)
            msgs.push_back(hdr->msgId);
        return 0;
    };
    Frame* child = IFrameFromId(c);
    EXPECT_EQ(IFrameHitTest(child, Coord2f{60, 60}), 1);
    // A hit asks the frame twice, message 21 first and then 20. Further down, a point outside the
    // child stops after 21, and a point outside the parent's clip sends neither.
    EXPECT_EQ(msgs, (std::vector<uint32_t>{21, 20}));
    msgs.clear();
    EXPECT_EQ(IFrameHitTest(child, Coord2f{120, 120}), 0); // outside the parent's clip
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(IFrameHitTest(child, Coord2f{40, 40}), 0);
    EXPECT_EQ(msgs, (std::vector<uint32_t>{21}));
}

TEST_F(FrameRectTest, MarginsPlaceAndConsume) {
    s_hook = [](char, const FrameMsgHdr* hdr, void* p1, void*) {
        if (hdr->msgId == FRAME_MSG_MEASURE)
            *static_cast<FrameMsgMeasure*>(p1)->result = Coord2f{30, 20};
        return 0;
    };
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    struct Case {
        uint32_t flags;
        Rect2f before;
        Coord2f pos, dims;
        Rect2f after;
    };
    // These bits differ from the anchor bits of FramePosition. Here 0x4 is left, 0x8 right, 0x1
    // bottom, 0x10 top, 0x2 centred both ways, and 0x20 and 0x40 fill the width and height. 0x80
    // and 0x100 take the used space out of the margins across and upwards. Centred, the measured
    // 30 x 20 lands at (100 - 30) / 2 = 35 and (50 - 20) / 2 = 15. Filling and consuming both ways
    // leaves an empty rectangle in the middle.
    const Case cases[] = {
        {0x4 | 0x1 | 0x80, {0, 0, 100, 50}, {0, 0}, {30, 20}, {30, 0, 100, 50}},
        {0x8 | 0x10 | 0x100, {0, 0, 100, 50}, {70, 30}, {30, 20}, {0, 0, 100, 30}},
        {0x2, {0, 0, 100, 50}, {35, 15}, {30, 20}, {0, 0, 100, 50}},
        {0x20 | 0x1 | 0x100, {0, 0, 100, 50}, {0, 0}, {100, 20}, {0, 20, 100, 50}},
        {0x20 | 0x40 | 0x80 | 0x100, {0, 0, 100, 50}, {0, 0}, {100, 50}, {50, 25, 50, 25}},
    };
    for (const Case& c : cases) {
        Rect2f margins = c.before;
        FrameMarginsParams params{};
        FrameLayoutInMargins(id, c.flags, &margins, &params);
        EXPECT_FLOAT_EQ(params.outPos.x, c.pos.x) << c.flags;
        EXPECT_FLOAT_EQ(params.outPos.y, c.pos.y) << c.flags;
        EXPECT_FLOAT_EQ(params.outDims.x, c.dims.x) << c.flags;
        EXPECT_FLOAT_EQ(params.outDims.y, c.dims.y) << c.flags;
        ExpectRect(margins, c.after.x0, c.after.y0, c.after.x1, c.after.y1);
    }
    // Input sizes: exact, at most, at least.
    Rect2f margins{0, 0, 100, 50};
    FrameMarginsParams params{0x2 | 0x20, {10, 40}, {}, {}};
    Coord2f occupied{5, 5};
    // The measured 30 x 20 becomes 10 x 40 under the input sizes. Width is consumed, so it adds up
    // to 5 + 10 = 15, while the height that is not consumed only raises the total to the larger of
    // 5 and 40.
    FrameMeasureInMargins(id, 0x4 | 0x1 | 0x80, &margins, &occupied, &params);
    EXPECT_FLOAT_EQ(params.outDims.x, 10);
    EXPECT_FLOAT_EQ(params.outDims.y, 40);
    EXPECT_FLOAT_EQ(occupied.x, 15);
    EXPECT_FLOAT_EQ(occupied.y, 40);

    Rect2f shrink{0, 0, 50, 10};
    // Shrinking by 60 stops at the far edge of 50, so the rectangle becomes empty but not
    // inverted.
    FrameMarginsShrink(60, 0x4, &shrink);
    ExpectRect(shrink, 50, 0, 50, 10);
    Rect2f consume{0, 0, 50, 10};
    Coord2f used{0, 0};
    // Bottom, top and right each give up 4, so the used height counts both sides: 4 + 4 = 8.
    FrameMarginsConsume(4, 0x1 | 0x10 | 0x8, &consume, &used);
    ExpectRect(consume, 0, 4, 46, 6);
    EXPECT_FLOAT_EQ(used.x, 4);
    EXPECT_FLOAT_EQ(used.y, 8);
}

TEST_F(FrameRectTest, ScrollOffsetsMoveChildren) {
    const uint32_t p = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameSetRect(p, Coord2f{0, 0}, Coord2f{100, 100});
    const uint32_t c = FrameCreate(p, 0, 0, ProcP, nullptr, nullptr);
    FrameSetRect(c, Coord2f{10, 10}, Coord2f{10, 10});
    FrameLayoutRun();
    FrameSetScrollOffset(p, Coord2f{-4.4f, 5.6f});
    FrameLayoutRun();
    // The offset is rounded to whole units before it moves the child: -4.4 becomes -4 and 5.6
    // becomes 6, so (10, 10) lands on (6, 16).
    ExpectRect(FrameGetOuterRect(c), 6, 16, 16, 26);
    EXPECT_TRUE(FrameGetState(p) & FRAME_STATE_SCROLLED);
    // The width 0x10020 reads back as 0x20, without its high bit. The layout then grows the child
    // from 10 x 10 to 32 x 30 with its lower left corner in place.
    FrameSetMinSize(c, Coord2u{0x10020, 30});
    EXPECT_EQ(FrameGetMinSizeOrDef(c).x, 0x20u);
    FrameLayoutRun();
    ExpectRect(FrameGetOuterRect(c), 6, 16, 38, 46);
}

TEST_F(FrameRectTest, PerspectiveUsesTheClipAspect) {
    const uint32_t p = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    FrameSetRect(p, Coord2f{0, 0}, Coord2f{200, 100});
    FrameLayoutRun();
    FrameSetPerspective(p, 1.0f, 50.0f, 0);
    EXPECT_EQ(FrameGrLogGet().perspectiveCalls, 1u);
    // The frame's own 200 x 100 would give an aspect of 2.
    EXPECT_FLOAT_EQ(FrameGrLogGet().lastAspect, 1024.0f / 768.0f); // clipped by the screen only
}

using FrameRectDeathTest = FrameRectTest;

// Each statement runs in a child process, so margins is unchanged from one check to the next.
// Every call breaks one rule: 0x1 alone names no horizontal place, 0x4 alone no vertical one, and
// 0x5 names both so that the rectangle or the input flags are what fails.
TEST_F(FrameRectDeathTest, MisuseIsFatal) {
    const uint32_t id = FrameCreate(0, 0, 0, ProcP, nullptr, nullptr);
    Rect2f margins{0, 0, 10, 10};
    Rect2f invalid{10, 0, 0, 10};
    FrameMarginsParams bad{0x40, {}, {}, {}};
    EXPECT_DEATH(FrameLayoutInMargins(id, 0x1, &margins, nullptr),
                 "No horizontal placement flags were specified.");
    EXPECT_DEATH(FrameLayoutInMargins(id, 0x4, &margins, nullptr),
                 "No vertical placement flags were specified.");
    EXPECT_DEATH(FrameLayoutInMargins(id, 0x5, &invalid, nullptr), "MathRectIsValid");
    EXPECT_DEATH(FrameLayoutInMargins(id, 0x5, &margins, &bad), "INPUT_ILLEGAL_BIT_FIRST");
    EXPECT_DEATH(FrameMarginsShrink(1, 0x2, &margins), "marginsFlags & EDGE_FLAGS");
    EXPECT_DEATH(FrameConvertPoint(id, Coord2f{0, 0}, id), "srcFrameId != dstFrameId");
    EXPECT_DEATH(FrameSetPerspective(id, 0, 1, 0), "fov > 0.0f");
}
