/*
 * Opens the options window under the parent from DlgTest, acts on it with notifications, layout
 * and messages, and reads back its child frames, its remembered page and its stored place. Small
 * test procedures take the place of the page modules, so a page is recognised by the class of its
 * frame. A listener frame records the placement broadcasts in s_shows, which is emptied before
 * each opening. The remembered page and the installed procedures outlive a window, so both are
 * reset around every test.
 */
#include "ui/dialog/dlgoptions.h"

#include "controls/ctlframelist.h"
#include "controls/ctlpage.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "pref/pref.h"
#include "ui/controls/uictldlg.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/root/uiservices.h"

namespace {

// The page modules, one procedure each.
template <uint32_t N> int OptionsPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // N is not used in the body; it makes each instantiation a function of its own, which
    // FrameHasClass can then tell apart.
    return FrameCallBaseProc(hdr, p1, p2);
}
constexpr DlgOptionsPageProcs s_optionsAllPages = {.page = {OptionsPageProc<0>, OptionsPageProc<1>,
                                                            OptionsPageProc<2>, OptionsPageProc<3>,
                                                            OptionsPageProc<4>}};

class DlgOptionsTest : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        // Must come before the install below, because the reset also puts the default page
        // procedures back.
        DlgOptionsResetForTest();
        DlgOptionsPagesInstall(&s_optionsAllPages);
        s_shows.clear();
        // Code 50 keeps the listener clear of code 0, under which the options window is created.
        m_listener = FrameCreate(m_parent, 0, 50, Listener, nullptr, nullptr);
        FrameRegisterMsg(m_listener, UI_MSG_OPTIONS_SHOW_PLACEMENT);
    }
    void TearDown() override {
        DlgOptionsResetForTest();
        DlgTest::TearDown();
    }
    static int Listener(const FrameMsgHdr* hdr, void* p1, void* p2) {
        // Keeps param1 in order of arrival: 1 for show, 0 for hide.
        if (hdr->msgId == UI_MSG_OPTIONS_SHOW_PLACEMENT)
            s_shows.push_back(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return FrameCallBaseProc(hdr, p1, p2);
    }
    uint32_t Open(uint32_t styles) {
        // Cleared before creation, since the window already broadcasts while it is being built.
        s_shows.clear();
        return DlgOptionsCreate(m_parent, styles);
    }
    static uint32_t Pages(uint32_t window) {
        return FrameGetChild(window, DLG_OPTIONS_CHILD_PAGES);
    }
    static int32_t Current(uint32_t window) {
        // Starts at -1 so that an unanswered message cannot pass for page 0.
        int32_t current = -1;
        FrameSendMsg(Pages(window), CTL_PAGE_MSG_GET_CURRENT, nullptr, &current);
        return current;
    }
    // The player clicks a tab.
    static void Choose(uint32_t window, uint32_t page) {
        // A tab is found as the child whose code is the complement of its page index, so page 2 is
        // 0xFFFFFFFD. The notification goes to the page control as if that tab had sent it.
        FrameNotifyParent(FrameGetChild(Pages(window), ~page), 6, nullptr, nullptr);
    }
    // The page module's own frame inside the page, scrolled or not.
    static uint32_t PageContent(uint32_t window, uint32_t page) {
        const uint32_t frame = CtlPageGetPageFrame(Pages(window), int32_t(page));
        // A scrolled page is a view around a frame list, with the module's frame as item 0.
        // Unscrolled pages, and empty ones put in for a missing procedure, have no view and are
        // returned as they are.
        if (!FrameHasClass(frame, CtlViewProc))
            return frame;
        return CtlFrameListGetItemFrameId(CtlViewGetPage(frame), 0);
    }
    // Static because Listener is a plain frame procedure without an object.
    static inline std::vector<uint32_t> s_shows;
    uint32_t m_listener = 0;
};

TEST_F(DlgOptionsTest, PagesDependOnWhereTheWindowOpens) {
    struct Case {
        const char* what;
        uint32_t styles;
        bool enabled[DLG_OPTIONS_PAGES];
        bool content[DLG_OPTIONS_PAGES]; // the page module's frame is there
    };
    // 0x1020 is 0x20 plus DLG_OPTIONS_STYLE_OUTSIDE_GAME, which turns pages 3 and 4 into empty,
    // disabled ones.
    const Case cases[] = {
        {"in the game", 0x20, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
        {"outside the game", 0x1020, {1, 1, 1, 0, 0}, {1, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const uint32_t window = Open(c.styles);
        ASSERT_NE(window, 0u) << c.what;
        EXPECT_EQ(FrameGetChild(m_parent, 0), window);
        EXPECT_TRUE(FrameHasClass(window, UiCtlDlgProc));
        EXPECT_NE(FrameGetChild(window, DLG_OPTIONS_CHILD_VERSION), 0u);
        for (uint32_t i = 0; i < DLG_OPTIONS_PAGES; ++i) {
            EXPECT_EQ(CtlPageIsPageEnabled(Pages(window), int32_t(i)), c.enabled[i])
                << c.what << " page " << i;
            const uint32_t content = PageContent(window, i);
            EXPECT_EQ(content && FrameHasClass(content, s_optionsAllPages.page[i]), c.content[i])
                << c.what << " page " << i;
            // The first three scroll.
            EXPECT_EQ(FrameHasClass(CtlPageGetPageFrame(Pages(window), int32_t(i)), CtlViewProc),
                      i < 3)
                << c.what << " page " << i;
        }
        // Each case expects its own window as child 0 of the shared parent, so the old one goes
        // first.
        FrameDestroy(window);
    }
}

TEST_F(DlgOptionsTest, AMissingPageModuleLeavesItsPageEmptyBehindADisabledTab) {
    DlgOptionsPageProcs some = s_optionsAllPages;
    some.page[DLG_OPTIONS_PAGE_GRAPHICS] = nullptr;
    some.page[DLG_OPTIONS_PAGE_KEYS] = nullptr;
    DlgOptionsPagesInstall(&some);
    // The second opening runs after the miss has been logged and must still give the disabled
    // page.
    for (int twice = 0; twice < 2; ++twice) {
        const uint32_t window = Open(0x20);
        for (uint32_t page : {DLG_OPTIONS_PAGE_GRAPHICS, DLG_OPTIONS_PAGE_KEYS}) {
            EXPECT_FALSE(CtlPageIsPageEnabled(Pages(window), int32_t(page)));
            const uint32_t content = PageContent(window, page);
            ASSERT_NE(content, 0u);
            EXPECT_FALSE(FrameHasClass(content, s_optionsAllPages.page[page]));
        }
        EXPECT_TRUE(CtlPageIsPageEnabled(Pages(window), int32_t(DLG_OPTIONS_PAGE_SOUND)));
        EXPECT_TRUE(FrameHasClass(PageContent(window, DLG_OPTIONS_PAGE_SOUND),
                                  s_optionsAllPages.page[DLG_OPTIONS_PAGE_SOUND]));
        FrameDestroy(window);
    }
}

// The last page shown is not opened again once its module is missing.
TEST_F(DlgOptionsTest, ALastPageWhoseModuleIsMissingIsNotShownAgain) {
    uint32_t window = Open(0x20);
    Choose(window, DLG_OPTIONS_PAGE_GRAPHICS);
    ASSERT_EQ(DlgOptionsGetLastPage(), DLG_OPTIONS_PAGE_GRAPHICS);
    FrameDestroy(window);
    DlgOptionsPageProcs some = s_optionsAllPages;
    some.page[DLG_OPTIONS_PAGE_GRAPHICS] = nullptr;
    // Installing procedures leaves the remembered page at 1, so the reopened window does try
    // graphics and must find it disabled.
    DlgOptionsPagesInstall(&some);
    window = Open(0x20);
    EXPECT_NE(Current(window), int32_t(DLG_OPTIONS_PAGE_GRAPHICS));
    FrameDestroy(window);
}

TEST_F(DlgOptionsTest, RemembersTheLastPageExceptInCustomisationMode) {
    struct Step {
        uint32_t styles;     // the window is opened with these
        uint32_t shownFirst; // the page it opens on
        std::vector<uint32_t> opening;
        uint32_t choose; // then the player picks this page
        std::vector<uint32_t> chosen;
        uint32_t lastPage; // remembered afterwards
    };
    // The steps build on each other: each opens with the page remembered by the one before. The
    // second opens on 2, broadcasts 0, then choosing 4 broadcasts 1 and remembers 4. In the last,
    // page 4 is disabled, so the window returns before any broadcast and the opening list is
    // empty.
    const Step steps[] = {
        {0x20, 0, {0}, 2, {0}, 2},   {0x20, 2, {0}, 4, {1}, 4},  {0x20, 4, {1}, 1, {0}, 1},
        {0x2020, 4, {1}, 3, {0}, 1}, // customisation mode keeps the last page
        {0x1020, 1, {0}, 0, {0}, 0}, // outside the game
        {0x20, 0, {0}, 4, {1}, 4},   {0x1020, 0, {}, 2, {0}, 2}, // page 4 is disabled outside: the
                                                                 // first page stays
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        const uint32_t window = Open(s.styles);
        EXPECT_EQ(Current(window), int32_t(s.shownFirst)) << "step " << i;
        EXPECT_EQ(s_shows, s.opening) << "step " << i;
        // Separates the broadcasts of the choice from those of the opening.
        s_shows.clear();
        Choose(window, s.choose);
        EXPECT_EQ(Current(window), int32_t(s.choose)) << "step " << i;
        EXPECT_EQ(s_shows, s.chosen) << "step " << i;
        EXPECT_EQ(DlgOptionsGetLastPage(), s.lastPage) << "step " << i;
        FrameDestroy(window);
    }
}

TEST_F(DlgOptionsTest, SavedPlacesComeBackAndOthersAreIgnored) {
    struct Case {
        const char* what;
        uint32_t styles;
        uint32_t pref; // the one the window uses
    };
    const Case cases[] = {
        {"in the game", 0x20, DLG_OPTIONS_PREF_WINDOW_GAME},
        {"outside the game", 0x1020, DLG_OPTIONS_PREF_WINDOW_OUTSIDE},
    };
    for (const Case& c : cases) {
        PrefResetWindow(DLG_OPTIONS_PREF_WINDOW_GAME);
        PrefResetWindow(DLG_OPTIONS_PREF_WINDOW_OUTSIDE);
        const uint32_t window = Open(c.styles);
        FrameSetRect(window, {100, 50}, {300, 400});
        FrameLayoutRun();
        // The place is written only when a move or resize ends; setting the rectangle alone saves
        // nothing.
        Deliver(window, FRAME_MSG_MOVE_END, nullptr, nullptr);
        PrefWindow saved{};
        PrefGetWindow(c.pref, &saved);
        // The visible bit is masked out because saving carries over whatever the preference held.
        EXPECT_EQ(saved.flags & ~PREF_WINDOW_VISIBLE,
                  uint32_t(PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM))
            << c.what;
        // Distances from the parent's top edge (600 high) down to the window's edges.
        EXPECT_EQ(saved.left, 100.0f);
        // y grows upwards, so the top edge is at 50 + 400 = 450, and 600 - 450 = 150. The bottom
        // edge gives 600 - 50 = 550.
        EXPECT_EQ(saved.top, 150.0f);
        EXPECT_EQ(saved.right, 400.0f);
        EXPECT_EQ(saved.bottom, 550.0f);
        PrefWindow other{};
        // Swaps the two preferences: 69 becomes 70 and 70 becomes 69. The other place must stay
        // unwritten.
        PrefGetWindow(c.pref ^ 69 ^ 70, &other);
        EXPECT_NE(other.flags & ~PREF_WINDOW_VISIBLE,
                  uint32_t(PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM))
            << c.what;
        FrameDestroy(window);

        // Opened again, in a taller parent: the same distance from the top.
        FrameSetRect(m_parent, {0, 0}, {800, 700});
        FrameLayoutRun();
        const uint32_t again = Open(c.styles);
        FrameLayoutRun();
        Coord2f pos{}, size{};
        FrameGetRect(again, &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos.x, 100.0f) << c.what;
        // The bottom edge is kept 550 below the top, so in a parent 700 high it lies at 700 - 550
        // = 150, not at the former 50.
        EXPECT_EQ(pos.y, 150.0f) << c.what;
        EXPECT_EQ(size.x, 300.0f) << c.what;
        EXPECT_EQ(size.y, 400.0f) << c.what;
        FrameDestroy(again);
        // The next case's expected distances need the parent 600 high again.
        FrameSetRect(m_parent, {0, 0}, {800, 600});
    }
    // A record with other flags leaves the window where the form puts it.
    const PrefWindow foreign{PREF_WINDOW_LEFT | PREF_WINDOW_TOP, 5, 6, 7, 8};
    // Left and top differ from the left and bottom flags the window saves, so the record is
    // skipped and its left value of 5 must not turn up.
    PrefSetWindow(DLG_OPTIONS_PREF_WINDOW_GAME, &foreign);
    const uint32_t window = Open(0x20);
    FramePosition position{};
    FrameGetPosition(window, &position);
    EXPECT_NE(position.left, 5.0f);
    FrameDestroy(window);
}

TEST_F(DlgOptionsTest, TheVersionLineSitsAboveThePages) {
    const uint32_t window = Open(0x20);
    FrameSetRect(window, {0, 0}, {400, 500});
    FrameLayoutRun();
    const Rect2f text = FrameGetOuterRect(FrameGetChild(window, DLG_OPTIONS_CHILD_VERSION));
    const Rect2f pages = FrameGetOuterRect(Pages(window));
    EXPECT_GT(text.y1 - text.y0, 0.0f);
    // The top of the pages meets the bottom of the version line, with no gap or overlap.
    EXPECT_EQ(pages.y1, text.y0);
    EXPECT_EQ(text.x1 - text.x0, pages.x1 - pages.x0);
    FrameDestroy(window);
}

TEST_F(DlgOptionsTest, TheRootsOptionsKeyMakesTheRealWindow) {
    UiPeerInstall(nullptr);
    const uint32_t window = UiPeer().UiOptionsCreate(m_parent, 0x1020);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(FrameHasClass(window, DlgOptionsProc));
    // The outside-game bit must pass through the peer's call to the window unchanged.
    EXPECT_TRUE(FrameTestStyles(window, 0x1000));
    FrameDestroy(window);
}

} // namespace
