/*
 * Tests the page control with live child frames: adding pages, switching by tab click or by
 * message, notifications, measuring, and how tabs share or wrap their row. The fixture puts each
 * control under an owner frame whose procedure records page notifications and selections in two
 * shared vectors, emptied before each test. Small page, tab and skin procedures give fixed sizes
 * and classes, so the expected rects can be worked out by hand. The fixture's helpers run the
 * layout after creating a control or adding a page, so rects can be read straight afterwards. Y
 * grows upward, which puts the tabs at the high end.
 */
#include "controls/ctlpage.h"

#include "controls/ctl_test_util.h"
#include "controls/ctlbutton.h"

#include <cmath>

using namespace ctltest;

namespace {

// A page that measures as the size its create parameter points to.
int PageTestProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The frame's parameter slot holds the address of the caller's Coord2f, not a copy. Destroying
    // the page clears the slot and frees nothing. A page made with a null size falls through to
    // the base class when it is measured.
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = reinterpret_cast<uintptr_t>(*static_cast<void**>(p1));
        return 0;
    case FRAME_MSG_DESTROY:
        *hdr->param = 0;
        return 0;
    case FRAME_MSG_MEASURE:
        if (*hdr->param) {
            auto* m = static_cast<FrameMsgMeasure*>(p1);
            *m->result = *reinterpret_cast<const Coord2f*>(*hdr->param);
            return 1;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// A tab skin without insets: tab ~n measures 60, 50 and 10 wide for n = 0, 1, 2.
int PageTestTabProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_INSETS) {
        *static_cast<FrameInsets*>(p2) = FrameInsets{0, 0, 0, 0};
        return 1;
    }
    // Only the width is answered; the height in the result is left as the caller set it.
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        static constexpr float widths[3] = {60, 50, 10};
        // A tab's code is the complement of its page's code, so complementing it again gives the
        // page: 0xFFFFFFFD becomes 2, width 10. Codes beyond the table get width 0 instead of an
        // index past its end.
        const uint32_t n = ~FrameGetCode(hdr->frameId);
        static_cast<FrameMsgMeasure*>(p1)->result->x = n < 3 ? widths[n] : 0;
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// A skin on the control that names the tab skin.
int PageTestSkinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Returns without calling the base class, so the values stay exactly as set here.
    if (hdr->msgId == CTL_PAGE_MSG_GET_METRICS) {
        *static_cast<CtlPageMetrics*>(p2) = CtlPageMetrics{.pageClass = nullptr,
                                                           .tabClass = PageTestTabProc,
                                                           .leftInset = 0,
                                                           .tabGap = 1,
                                                           .pageGap = 0,
                                                           .tabHeight = 20,
                                                           .minTabWidth = 0};
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Skin classes that depend on whether the tabs are hidden.
int PageTestHiddenTabProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == 0x7000) // keeps the three procedures apart
        return 1;
    return FrameCallBaseProc(hdr, p1, p2);
}
int PageTestShownTabProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == 0x7000) // keeps the three procedures apart
        return 2;
    return FrameCallBaseProc(hdr, p1, p2);
}
int PageTestShownPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == 0x7000) // keeps the three procedures apart
        return 3;
    return FrameCallBaseProc(hdr, p1, p2);
}
int PageTestSwapSkinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == CTL_PAGE_MSG_GET_METRICS) {
        auto& m = *static_cast<CtlPageMetrics*>(p2);
        m = CtlPageMetrics{.pageClass = nullptr,
                           .tabClass = PageTestHiddenTabProc,
                           .leftInset = 0,
                           .tabGap = 1,
                           .pageGap = 0,
                           .tabHeight = 20,
                           .minTabWidth = 0};
        // A null p1 asks for the look with visible tabs. With any other p1 the tab class is the
        // hidden one and the page class stays null.
        if (!p1) {
            m.tabClass = PageTestShownTabProc;
            m.pageClass = PageTestShownPageProc;
        }
        return 1;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Both vectors are filled by PageTestParentProc and outlive a single test, so SetUp has to empty
// them.
std::vector<CtlPageNotify> s_pageNotes;
std::vector<int32_t> s_pageSelected;
int PageTestParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        // A page's notification passes a pointer to a CtlPageNotify, which is copied here; a
        // selection passes the page code in the pointer value itself.
        if (n.notifyId == CTL_PAGE_NOTIFY_PAGE)
            s_pageNotes.push_back(*static_cast<const CtlPageNotify*>(n.param1));
        else if (n.notifyId == CTL_PAGE_NOTIFY_SELECTED)
            s_pageSelected.push_back(int32_t(reinterpret_cast<intptr_t>(n.param1)));
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class CtlPageTest : public CtlTest {
  protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_pageNotes.clear();
        s_pageSelected.clear();
        // The owner stands between the base fixture's parent and the control, so that the
        // control's notifications reach PageTestParentProc.
        m_owner = FrameCreate(m_parent, 0, 50, PageTestParentProc, nullptr, nullptr);
        FrameSetRect(m_owner, Coord2f{0, 0}, Coord2f{800, 600});
    }
    // Each control gets child code 1 under the same owner, so a loop that makes several destroys
    // one before it makes the next.
    uint32_t Control(uint32_t styles, float w = 300, float h = 200) {
        const uint32_t id = FrameCreate(m_owner, styles, 1, CtlPageProc, nullptr, nullptr);
        FrameSetRect(id, Coord2f{100, 100}, Coord2f{w, h});
        FrameLayoutRun();
        return id;
    }
    // PageTestProc keeps the pointer in size and reads it at each measure, so the object has to
    // live as long as the page is measured. The const_cast only fits the void* parameter; the size
    // is not written.
    static uint32_t Add(uint32_t id, int32_t code, const Coord2f* size = nullptr) {
        const uint32_t page =
            CtlPageAddPage(id, u"tab", 0, code, PageTestProc, const_cast<Coord2f*>(size));
        FrameLayoutRun();
        return page;
    }
    static int32_t Current(uint32_t id) {
        // -2 is not a page code, so a message that gets no answer cannot look like a current page.
        int32_t code = -2;
        FrameSendMsg(id, CTL_PAGE_MSG_GET_CURRENT, nullptr, &code);
        return code;
    }
    // Gives the rect relative to the frame's parent: a page in a control placed at (100, 100)
    // still starts at (0, 0).
    static Rect2f RectOf(uint32_t frameId) {
        Coord2f pos{0, 0}, size{0, 0};
        FrameGetRect(frameId, &pos, &size, nullptr, nullptr);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    // Aims at the middle of the outer rect rather than at RectOf, whose result is relative to the
    // control. The pointer moves there first, then presses and releases at the same point.
    void Click(uint32_t tab) {
        const Rect2f r = FrameGetOuterRect(tab);
        const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
        Move(x, y);
        Press(0, x, y, 1);
        Release(0, x, y, 0);
    }
    uint32_t m_owner = 0;
};

} // namespace

TEST_F(CtlPageTest, FirstPageIsCurrentAtOnceAndASecondShowsBothTabsUnderHideSingleTab) {
    const uint32_t id = Control(CTL_PAGE_STYLE_HIDE_SINGLE_TAB);
    const uint32_t first = Add(id, 3);
    EXPECT_EQ(Current(id), 3);
    // The control picks its first page by itself, and that is not reported as a selection.
    EXPECT_TRUE(s_pageSelected.empty());
    EXPECT_TRUE(FrameIsShown(first));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(id, ~3u)));
    // With its only tab hidden, the page has the whole 300 by 200 control. The tab row takes 20
    // from the height once a second page exists.
    EXPECT_EQ(RectOf(first), (Rect2f{0, 0, 300, 200}));

    const uint32_t second = Add(id, 5);
    EXPECT_EQ(Current(id), 3);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(id, ~3u)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(id, ~5u)));
    EXPECT_FALSE(FrameIsShown(second));
    // Default metrics: tabs 20 high along the top, pages below them.
    EXPECT_EQ(RectOf(first), (Rect2f{0, 0, 300, 180}));
    const Rect2f tab = RectOf(FrameGetChild(id, ~3u));
    EXPECT_EQ(tab.y0, 180);
    EXPECT_EQ(tab.y1, 200);
    EXPECT_EQ(CtlPageGetPageFrame(id, 5), second);
    EXPECT_EQ(CtlPageGetPageFrame(id, 9), 0u);
    // -4 is ~3, the code of the tab of page 3.
    EXPECT_EQ(CtlPageGetPageCode(id, -4), 3);
}

TEST_F(CtlPageTest, OlderPagesTakeTheVisibleTabSkinsWhenASecondPageArrives) {
    const uint32_t id = Control(CTL_PAGE_STYLE_HIDE_SINGLE_TAB);
    // The skin is stacked before the first page, so that page's tab is already made with the
    // skin's class.
    FrameAddClass(id, PageTestSwapSkinProc, 0);
    const uint32_t first = Add(id, 0);
    const uint32_t tab = FrameGetChild(id, ~0u);
    EXPECT_TRUE(FrameHasClass(tab, PageTestHiddenTabProc));
    EXPECT_FALSE(FrameHasClass(first, PageTestShownPageProc));
    // The second page makes the tabs visible, so the classes on the frames that already exist are
    // exchanged: the old tab class goes away rather than staying beneath the new one.
    const uint32_t second = Add(id, 1);
    EXPECT_TRUE(FrameHasClass(tab, PageTestShownTabProc));
    EXPECT_FALSE(FrameHasClass(tab, PageTestHiddenTabProc));
    EXPECT_TRUE(FrameHasClass(first, PageTestShownPageProc));
    EXPECT_TRUE(FrameHasClass(second, PageTestShownPageProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(id, ~1u), PageTestShownTabProc));
}

TEST_F(CtlPageTest, TabsSwitchPagesWithNotificationAndSelectWithout) {
    const uint32_t id = Control(0);
    const uint32_t a = Add(id, 0);
    const uint32_t b = Add(id, 1);
    Click(FrameGetChild(id, ~0u)); // the current page's tab
    EXPECT_TRUE(s_pageSelected.empty());
    Click(FrameGetChild(id, ~1u));
    EXPECT_EQ(s_pageSelected, std::vector<int32_t>{1});
    EXPECT_FALSE(FrameIsShown(a));
    EXPECT_TRUE(FrameIsShown(b));
    // The buttons follow the page: the new tab is checked and the old one is released.
    uint32_t checked = 0;
    FrameSendMsg(FrameGetChild(id, ~1u), CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 1u);
    FrameSendMsg(FrameGetChild(id, ~0u), CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 0u);

    // A selection by message changes the page silently, so the count stays at the one left by the
    // click.
    FrameSendMsg(id, CTL_PAGE_MSG_SELECT, reinterpret_cast<void*>(0), nullptr);
    EXPECT_EQ(Current(id), 0);
    EXPECT_EQ(s_pageSelected.size(), 1u);

    FrameSendMsg(id, CTL_PAGE_MSG_DISABLE_PAGE, reinterpret_cast<void*>(1), nullptr);
    EXPECT_FALSE(CtlPageIsPageEnabled(id, 1));
    // The click lands on a disabled tab and has to leave page 0 current.
    Click(FrameGetChild(id, ~1u));
    EXPECT_EQ(Current(id), 0);
    FrameSendMsg(id, CTL_PAGE_MSG_ENABLE_PAGE, reinterpret_cast<void*>(1), nullptr);
    EXPECT_TRUE(CtlPageIsPageEnabled(id, 1));
    // Disabling a code that has no tab passes without a fatal error, unlike CtlPageIsPageEnabled,
    // which requires the tab.
    FrameSendMsg(id, CTL_PAGE_MSG_DISABLE_PAGE, reinterpret_cast<void*>(7), nullptr); // no tab
}

TEST_F(CtlPageTest, PageNotificationsAreRaisedWithTheirPageCode) {
    const uint32_t id = Control(0);
    const uint32_t page = Add(id, 4);
    // Drops anything reported while the page was added, so the count below covers this one
    // notification.
    s_pageNotes.clear();
    // 9 and 5 come through beside the page code; 77 does not, as CtlPageNotify carries a single
    // parameter.
    FrameNotifyParent(page, 9, reinterpret_cast<void*>(5), reinterpret_cast<void*>(77));
    ASSERT_EQ(s_pageNotes.size(), 1u);
    EXPECT_EQ(s_pageNotes[0].code, 4);
    EXPECT_EQ(s_pageNotes[0].notifyId, 9u);
    EXPECT_EQ(s_pageNotes[0].param1, reinterpret_cast<void*>(5));
}

TEST_F(CtlPageTest, MeasureTakesTheLargestPageOrTheCurrentOnePlusOneTabRow) {
    const Coord2f small{200, 100}, tall{150, 300};
    struct Case {
        uint32_t styles;
        Coord2f size;
    } cases[] = {
        {0, {200, 320}},
        {CTL_PAGE_STYLE_FIT_CURRENT_HEIGHT, {200, 120}},
        {CTL_PAGE_STYLE_FIT_CURRENT_WIDTH, {200, 320}},
        {CTL_PAGE_STYLE_HIDE_SINGLE_TAB, {200, 320}},
    };
    // Page 0 stays current. Style 0 takes the largest width and height, 200 and 300, plus the
    // 20-high tab row: 200 by 320. Fitting the current height gives 100 + 20 = 120. Fitting the
    // current width still gives 200, as page 0 is also the wider one. With two pages the hide
    // style shows its tabs, so the row counts.
    for (const Case& c : cases) {
        const uint32_t id = Control(c.styles);
        Add(id, 0, &small);
        Add(id, 1, &tall);
        EXPECT_EQ(Measure(id, 1000, 1000), c.size) << c.styles;
        FrameDestroy(id);
    }
    const uint32_t single = Control(CTL_PAGE_STYLE_HIDE_SINGLE_TAB);
    Add(single, 0, &small);
    EXPECT_EQ(Measure(single, 1000, 1000), (Coord2f{200, 100}));
}

TEST(CtlPageTabCapTest, SharesTheRowAndEndsWhenThereIsNoRoom) {
    const float widths[3] = {60, 50, 10};
    const float equal[2] = {10, 10};
    struct Case {
        const float* widths;
        unsigned count;
        float available, gap, cap;
    } cases[] = {
        {widths, 3, 100, 1, 100.0f / 3}, // 60, then 50, then an even share above 10
        {widths, 2, 111, 1, 55.5f},
        {widths, 3, 0, 0, 0},
        {equal, 2, 0, 1, 0}, // every pass finds no room: the cap stops falling at 0
        {equal, 2, 5, 3, 2.5f},
        {equal, 2, 1, 100, 0.5f},
    };
    // The finite caps listed all equal available / count, such as 111 / 2 = 55.5. Tabs of 60 and
    // 50 with their two gaps need 112, so 111 is one unit short of a fit.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CtlPageTabCap(c.widths, c.count, c.available, c.gap), c.cap)
            << c.available << " " << c.gap;
    // 60 + 50 + 10 and three gaps of 1 make exactly 123: the last tab counts its gap too, and an
    // exact fit needs no cap.
    EXPECT_TRUE(std::isinf(CtlPageTabCap(widths, 3, 123, 1)));
    EXPECT_TRUE(std::isinf(CtlPageTabCap(widths, 0, 0, 1)));
}

TEST_F(CtlPageTest, TabsAreCappedToShareTheRowOrWrapOntoFurtherRows) {
    struct Case {
        uint32_t styles;
        Rect2f tabs[3];
        float pageHeight;
    } cases[] = {
        {0,
         {{0, 180, 100.0f / 3, 200},
          {1 + 100.0f / 3, 180, 1 + 200.0f / 3, 200},
          {2 + 200.0f / 3, 180, 12 + 200.0f / 3, 200}},
         180},
        {CTL_PAGE_STYLE_WRAP_TABS, {{0, 180, 60, 200}, {0, 160, 50, 180}, {51, 160, 61, 180}}, 160},
    };
    // The control is 100 wide. Capped at 100 / 3, the first two tabs shrink and the third keeps
    // its 10, each starting 1 after the one before. When wrapping, 60 + 1 + 50 exceeds 100, so the
    // second tab starts a row below and the third follows it at 51. Two rows of 20 leave the page
    // 160 of the 200.
    for (const Case& c : cases) {
        const uint32_t id = Control(c.styles, 100, 200);
        FrameAddClass(id, PageTestSkinProc, 0);
        const uint32_t page = Add(id, 0);
        Add(id, 1);
        Add(id, 2);
        // Marks the layout stale and runs it again, so the rects read below come from a pass with
        // all three tabs present.
        FrameInvalidateLayout(id);
        FrameLayoutRun();
        for (int32_t n = 0; n < 3; ++n) {
            const Rect2f r = RectOf(FrameGetChild(id, uint32_t(~n)));
            EXPECT_NEAR(r.x0, c.tabs[n].x0, 1e-3) << n;
            EXPECT_NEAR(r.x1, c.tabs[n].x1, 1e-3) << n;
            EXPECT_EQ(r.y0, c.tabs[n].y0) << n;
            EXPECT_EQ(r.y1, c.tabs[n].y1) << n;
        }
        EXPECT_EQ(RectOf(page).y1, c.pageHeight);
        FrameDestroy(id);
    }
}

TEST_F(CtlPageTest, ContractBreachesAreFatal) {
    const uint32_t id = Control(0);
    Add(id, 0);
    // EXPECT_DEATH runs its statement in a child process, so the control stays usable for the next
    // check. The patterns match the failed conditions: a negative page code, a tab code that is
    // not negative, and a page without a tab.
    EXPECT_DEATH(Add(id, -1), "!IsBtnCode\\(item.code\\)");
    EXPECT_DEATH(CtlPageGetPageCode(id, 2), "IsBtnCode\\(btnCode\\)");
    EXPECT_DEATH(CtlPageIsPageEnabled(id, 6), "btnFrame");
}
