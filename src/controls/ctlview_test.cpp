/*
 * Drives CtlViewProc through real frames and checks what it makes of page size, styles and header.
 * The fixture builds a parent that records extended notifications, and its helper wraps a view
 * around a page whose size the test owns, then runs a layout so that bars and positions exist
 * before the first check. Tests then send messages or call the control functions and read back bar
 * data, clip offset and page position. Heights run upwards from the bottom edge, while scroll
 * positions count down from the page's top.
 */
#include "controls/ctlview.h"

#include "controls/ctlscroll.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput_test_util.h"

#include <vector>

namespace ctlview_test {

// A page of a fixed size, given as {w, h} by its create parameter; it raises what it is told.
int FixedPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The slot keeps the pointer to the size, not a copy, so the Coord2f must outlive the page,
    // and a test can resize the page by writing to it and laying out again.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        *hdr->param = reinterpret_cast<uintptr_t>(*static_cast<void**>(p1));
        return 0;
    }
    // The room offered is ignored, so the page can come out larger than its view, which is what
    // calls for bars.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *static_cast<FrameMsgMeasure*>(p1)->result = *reinterpret_cast<const Coord2f*>(*hdr->param);
        return 1;
    }
    if (hdr->msgId == 70) // a control message of the page, answered
        return 7;
    return FrameCallBaseProc(hdr, p1, p2);
}

// The pointers are kept as raw values to compare. What p1 points to may be gone once the notifying
// call returns, so it must not be followed later.
struct Note {
    uint32_t id;
    void* p1;
    void* p2;
};
std::vector<Note> s_viewNotes;
std::vector<CtlViewContentSize> s_sizes;

int ViewParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId >= FRAME_NOTIFY_EX) {
            s_viewNotes.push_back(Note{n.notifyId, n.param1, n.param2});
            if (n.notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE)
                s_sizes.push_back(*static_cast<const CtlViewContentSize*>(n.param1));
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class CtlViewTest : public inputtest::InputTest {
  protected:
    // The logs are statics that outlive a test, so they are cleared before the new parent can add
    // to them.
    void SetUp() override {
        InputTest::SetUp();
        s_viewNotes.clear();
        s_sizes.clear();
        m_parent = FrameCreate(0, 0, 1, ViewParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, Coord2f{0, 0}, Coord2f{800, 600});
    }
    // The content record dies on return, but the page holds on to pageSize, which must live as
    // long as the view. Bars, clip rect and size report come out of the layout run.
    uint32_t View(uint32_t styles, Coord2f viewSize, Coord2f* pageSize) {
        CtlViewContent content{0, FixedPageProc, pageSize};
        const uint32_t view = FrameCreate(m_parent, styles, 5, CtlViewProc, &content, nullptr);
        FrameSetRect(view, Coord2f{0, 0}, viewSize);
        FrameLayoutRun();
        return view;
    }
    static uint32_t Clip(uint32_t view) { return FrameGetChild(view, CTL_VIEW_CODE_CLIP); }
    // Reads the scroll from the frame's internals. The signs differ by axis: scrolling down by 50
    // gives y = 50, scrolling right by 100 gives x = -100.
    static Coord2f Offset(uint32_t view) {
        const Frame* clip = IFrameFromId(Clip(view));
        return Coord2f{float(clip->rect.m_scroll[0]), float(clip->rect.m_scroll[1])};
    }
    static Coord2f PagePos(uint32_t view) {
        Coord2f pos{-1, -1};
        FrameGetRect(CtlViewGetPage(view), &pos, nullptr, nullptr, nullptr);
        return pos;
    }
    uint32_t m_parent = 0;
};

TEST_F(CtlViewTest, TallPageGetsAVerticalBarAndScrollsByItsPosition) {
    Coord2f page{150, 300};
    const uint32_t view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, Coord2f{200, 100}, &page);
    const uint32_t bar = FrameGetChild(view, CTL_VIEW_CODE_VERT_SCROLL);
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(FrameGetChild(view, CTL_VIEW_CODE_HORZ_SCROLL), 0u);
    CtlViewScrollData d = CtlViewGetVertScrollData(view);
    EXPECT_EQ(d.size, 100u);
    EXPECT_EQ(d.rangeMin, 0);
    EXPECT_EQ(d.rangeMax, 300);
    // The page's top sits at the clip frame's top edge: y = 100 - 300.
    EXPECT_FLOAT_EQ(PagePos(view).y, -200);
    // The clip frame fills what the bar (12) and its gap (4) leave.
    Coord2f clipSize{0, 0};
    FrameGetRect(Clip(view), nullptr, &clipSize, nullptr, nullptr);
    EXPECT_FLOAT_EQ(clipSize.x, 184);
    EXPECT_TRUE(FrameGetMouseFlags(view) & FRAME_MOUSE_WHEEL);

    CtlViewSetVertScrollPos(view, 50);
    EXPECT_EQ(CtlViewGetVertScrollData(view).pos, 50);
    EXPECT_FLOAT_EQ(Offset(view).y, 50); // lifted by 50: the stretch 50..150 below the top shows
    EXPECT_FLOAT_EQ(Offset(view).x, 0);

    // A bar's position notification is followed; line and page steps start smooth scrolls.
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_POSITION, reinterpret_cast<void*>(intptr_t(120)),
                      nullptr);
    EXPECT_FLOAT_EQ(Offset(view).y, 120);
    // A page step is the visible 100 less a line step of 32, so a strip of 32 stays in sight: 120
    // - 68 = 52.
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_PAGE_DEC, nullptr, nullptr);
    // Six updates of 0.05 add up to 0.3, enough for the smooth scroll to reach its target.
    for (int i = 0; i < 6; ++i) {
        FrameMsgUpdate u{0.05f, 0.05f};
        IFrameSend(IFrameFromId(bar), FRAME_MSG_UPDATE, &u, nullptr);
    }
    EXPECT_EQ(CtlViewGetVertScrollData(view).pos, 120 - (100 - 32));
}

TEST_F(CtlViewTest, BarsAppearOnlyWhenThePageDoesNotFit) {
    struct Case {
        uint32_t styles;
        Coord2f view, page;
        bool vert, horz;
        Coord2f pagePos;
    };
    const uint32_t both = CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM;
    // The first two cases bracket the slack before a bar appears: an overflow of 0.05 gets none,
    // 0.15 gets one. A page that fits sits at the top left, y = 100 - 40 = 60, while the align
    // styles move it to x = 200 - 50 = 150 and y = 0. In the last case the bottom bar and its gap
    // take 16, so y = 100 - 16 - 50 = 34.
    const Case cases[] = {
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {200, 299.95f}, {150, 300}, false, false, {0, -0.05f}},
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {200, 299.85f}, {150, 300}, true, false, {0, -0.15f}},
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_ALWAYS_SCROLL,
         {200, 100},
         {50, 40},
         true,
         false,
         {0, 60}},
        {0, {200, 100}, {50, 40}, false, false, {0, 60}},
        {CTL_VIEW_STYLE_ALIGN_BOTTOM | CTL_VIEW_STYLE_ALIGN_RIGHT,
         {200, 100},
         {50, 40},
         false,
         false,
         {150, 0}},
        {both, {100, 100}, {300, 50}, false, true, {0, 34}},
    };
    for (const Case& c : cases) {
        Coord2f page = c.page;
        const uint32_t view = View(c.styles, c.view, &page);
        EXPECT_EQ(FrameGetChild(view, CTL_VIEW_CODE_VERT_SCROLL) != 0, c.vert) << c.view.y;
        EXPECT_EQ(FrameGetChild(view, CTL_VIEW_CODE_HORZ_SCROLL) != 0, c.horz) << c.view.y;
        EXPECT_NEAR(PagePos(view).x, c.pagePos.x, 1e-3) << c.styles;
        EXPECT_NEAR(PagePos(view).y, c.pagePos.y, 1e-3) << c.styles;
        // The view must go before `page` leaves scope, as its content still points there. This
        // also frees child code 5 for the next case.
        FrameDestroy(view);
    }
}

TEST_F(CtlViewTest, WheelScrollsTheVerticalBarElseTheHorizontalOne) {
    Coord2f page{300, 50};
    const uint32_t view = View(CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, Coord2f{100, 100}, &page);
    const uint32_t hbar = FrameGetChild(view, CTL_VIEW_CODE_HORZ_SCROLL);
    ASSERT_NE(hbar, 0u);
    CtlViewSetHorzScrollPos(view, 100);
    EXPECT_FLOAT_EQ(Offset(view).x, -100);
    FrameMsgMouse wheel{uint32_t(120), 0, 10, 10, 1, 0, 0};
    IFrameSend(IFrameFromId(view), FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
    // The updates go to the bar, which carries the smooth scroll one line step back, from 100 to
    // 68.
    for (int i = 0; i < 6; ++i) {
        FrameMsgUpdate u{0.05f, 0.05f};
        IFrameSend(IFrameFromId(hbar), FRAME_MSG_UPDATE, &u, nullptr);
    }
    EXPECT_EQ(CtlViewGetHorzScrollData(view).pos, 100 - 32);
    EXPECT_FLOAT_EQ(Offset(view).x, -68);
}

TEST_F(CtlViewTest, PageNotificationsAndControlMessagesPassThrough) {
    Coord2f page{50, 50};
    const uint32_t view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, Coord2f{100, 100}, &page);
    // The first layout has already reported the content size, so the log is emptied to leave just
    // the page's own notification.
    s_viewNotes.clear();
    FrameNotifyParent(CtlViewGetPage(view), 6, reinterpret_cast<void*>(5),
                      reinterpret_cast<void*>(7));
    ASSERT_EQ(s_viewNotes.size(), 1u);
    EXPECT_EQ(s_viewNotes[0].id, 6u);
    EXPECT_EQ(s_viewNotes[0].p1, reinterpret_cast<void*>(5));
    EXPECT_EQ(s_viewNotes[0].p2, reinterpret_cast<void*>(7));
    EXPECT_EQ(FrameSendMsg(view, 70, nullptr, nullptr), 7);
}

TEST_F(CtlViewTest, ContentSizeIsReportedOnlyWhenThePageSizeChanges) {
    Coord2f page{150, 300};
    const uint32_t view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, Coord2f{200, 100}, &page);
    ASSERT_EQ(s_sizes.size(), 1u);
    EXPECT_FLOAT_EQ(s_sizes[0].before.pageHeight, 0);
    EXPECT_EQ(s_sizes[0].before.vert.size, 0u); // no bar before the first layout
    EXPECT_FLOAT_EQ(s_sizes[0].after.pageHeight, 300);
    EXPECT_EQ(s_sizes[0].after.vert.rangeMax, 300);

    // A header 20 high cuts the visible height from 100 to 80, but the page is still 150 by 300,
    // so no second record may come.
    Coord2f header{10, 20};
    CtlViewContent h{0, FixedPageProc, &header};
    CtlViewSetHeader(view, &h);
    FrameLayoutRun();
    EXPECT_EQ(s_sizes.size(), 1u);
    EXPECT_EQ(CtlViewGetVertScrollData(view).size, 80u);
    EXPECT_NE(CtlViewGetHeader(view), 0u);

    // A plain write tells the view nothing, so the layout is invalidated and the view gets a
    // height other than its old 100.
    page = Coord2f{150, 400};
    FrameInvalidateLayout(view);
    FrameSetRect(view, Coord2f{0, 0}, Coord2f{200, 101});
    FrameLayoutRun();
    ASSERT_EQ(s_sizes.size(), 2u);
    EXPECT_FLOAT_EQ(s_sizes[1].before.pageHeight, 300);
    EXPECT_EQ(s_sizes[1].before.vert.rangeMax, 300);
    EXPECT_FLOAT_EQ(s_sizes[1].after.pageHeight, 400);
}

TEST_F(CtlViewTest, ScrollToRectTurnsPageCoordinatesIntoDistancesFromTheTop) {
    Coord2f page{150, 300};
    const uint32_t view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, Coord2f{200, 100}, &page);
    // A rect near the page's bottom (low y): 300 - 40 .. 300 - 10 from the top.
    CtlViewScrollToRect(view, Rect2f{0, 10, 20, 40});
    // The rect spans 260 to 290 from the top. Its lower edge is brought to the end of the visible
    // 100, giving 190.
    EXPECT_EQ(CtlViewGetVertScrollData(view).pos, 290 - 100);
    CtlViewScrollToRect(view, Rect2f{0, 280, 20, 300});
    // This rect lies above the visible part, 0 to 20 from the top, so its upper edge decides.
    EXPECT_EQ(CtlViewGetVertScrollData(view).pos, 0);
}

TEST_F(CtlViewTest, HiddenHeaderAndHiddenBarsGiveBackTheirPlace) {
    Coord2f page{150, 300};
    const uint32_t view = View(CTL_VIEW_STYLE_SCROLL_ON_LEFT, Coord2f{200, 100}, &page);
    Coord2f header{10, 20};
    CtlViewContent h{0, FixedPageProc, &header};
    CtlViewSetHeader(view, &h);
    FrameLayoutRun();
    const uint32_t bar = FrameGetChild(view, CTL_VIEW_CODE_VERT_SCROLL);
    Coord2f pos{0, 0};
    FrameGetRect(bar, &pos, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pos.x, 0) << "on the left";
    Coord2f clipPos{0, 0};
    FrameGetRect(Clip(view), &clipPos, nullptr, nullptr, nullptr);
    // The bar's 12 and its gap of 4 now lie left of the clip frame.
    EXPECT_FLOAT_EQ(clipPos.x, 16);
    EXPECT_EQ(CtlViewGetVertScrollData(view).size, 80u);
    CtlViewShowHeader(view, false);
    FrameLayoutRun();
    EXPECT_EQ(CtlViewGetVertScrollData(view).size, 100u);
    // Hidden bars are still made and placed; the view stops taking the wheel.
    CtlViewShowScrollBars(view, false);
    FrameLayoutRun();
    EXPECT_FALSE(FrameIsShown(bar));
    EXPECT_FALSE(FrameGetMouseFlags(view) & FRAME_MOUSE_WHEEL);
    // A new page replaces the old one; a page that fits needs no bar.
    Coord2f small{20, 20};
    CtlViewContent c{0, FixedPageProc, &small};
    CtlViewSetContent(view, &c);
    FrameLayoutRun();
    EXPECT_EQ(FrameGetChild(view, CTL_VIEW_CODE_VERT_SCROLL), 0u);
    EXPECT_EQ(CtlViewGetVertScrollData(view).size, 0u);
}

using CtlViewDeathTest = CtlViewTest;

// EXPECT_DEATH runs its statement in a child process, so the first create takes no child code here
// and 9 can be used again below. A null content is accepted at creation, but showing a header that
// was never set asserts.
TEST_F(CtlViewDeathTest, ExclusiveStylesAndMissingHeaderAreFatal) {
    EXPECT_DEATH(FrameCreate(m_parent,
                             CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 9,
                             CtlViewProc, nullptr, nullptr),
                 "CTL_VIEW_STYLE_SCROLL_ON_LEFT");
    const uint32_t view = FrameCreate(m_parent, 0, 9, CtlViewProc, nullptr, nullptr);
    EXPECT_DEATH(CtlViewShowHeader(view, true), "headerId");
}

} // namespace ctlview_test
