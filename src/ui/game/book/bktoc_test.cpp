/*
 * Checks the book's content pages by building their frames, sending them the page or range to
 * show, and reading back which children are shown or enabled and which notifications they raise.
 * The fixture installs test texts and a settable map kind before it makes the book window, and a
 * fixture test then picks a book with Show. A page built alone sits on the test root under child
 * code 20, so what it raises is recorded as {20, id, page, 0}. The last test puts in the real page
 * frames and follows one click through the whole book to the fake item service.
 */
#include "ui/game/book/bktoc.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctltextbtn.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "game/mission/mscliapi.h"
#include "ui/game/book/bk_test_util.h"
#include "ui/game/book/bkctl.h"
#include "ui/game/book/bkpagectl.h"

#include <vector>

namespace {
namespace bktoctest {

using namespace booktest;

// A filled page wins over a fitting item, so the first row is disabled although its fill flag is
// true. For an empty page with an item, the model flag only changes the kind from 4 to 2.
TEST(BookEntryButton, LooksFollowTheFillState) {
    struct Case {
        bool filled, fill, model;
        uint32_t kind, state;
        bool enabled;
    } cases[] = {
        {true, true, false, 3, 0, false}, // filled: even with more fitting items
        {false, true, false, 4, BOOK_STATE_AUTO, true},
        {false, true, true, 2, BOOK_STATE_AUTO, true},
        {false, false, false, BOOK_STATE_KIND_NONE, BOOK_STATE_AUTO, false}, // draws nothing
    };
    for (const Case& c : cases) {
        const BookEntryButton b = BookEntryButtonFor(c.filled, c.fill, c.model);
        EXPECT_EQ(b.kind, c.kind);
        EXPECT_EQ(b.state, c.state);
        EXPECT_EQ(b.enabled, c.enabled);
    }
}

// Kept outside the fixture because GetMapKind is a plain function pointer, so its lambda can't
// capture. It is read at each call, so a test can change the map between building two pages.
uint32_t s_map = MISSION_MAP_OUTPOST;
const BookTocProcs s_tocProcs = {.GetMapKind = [] { return s_map; }};

class BookContentPagesTest : public BookFrameTest {
  protected:
    // The base fixture goes first, and both service tables are in place before Window() makes the
    // book window. m_procs is a member, so the table passed by address lasts as long as the test.
    void SetUp() override {
        BookFrameTest::SetUp();
        m_procs = TextsOnMostPages();
        BookInstall(&m_procs);
        BookTocInstall(&s_tocProcs);
        // The value outlives a test, and the left page test moves it off the outpost, so it is set
        // again here.
        s_map = MISSION_MAP_OUTPOST;
        m_window = Window();
    }
    void TearDown() override {
        // Null puts the default services back, so s_tocProcs does not stay installed after this
        // fixture.
        BookTocInstall(nullptr);
        BookFrameTest::TearDown();
    }
    // A page of the open book on the test root, showing page p (contents pages: a range).
    uint32_t Page(FrameProc proc, uint32_t page) {
        // 20 is the child code the notification checks look for. The page number itself travels in
        // the pointer parameter, packed by BookWord.
        const uint32_t f = Ctl(proc, 0, 0, 0, 256, 450, nullptr, 20);
        FrameSendMsg(f, BOOK_PAGE_MSG_SET, BookWord(page), nullptr);
        return f;
    }
    // The contents page takes a pointer to a range, not a packed page number, hence a helper of
    // its own.
    uint32_t Toc(BookTocRange range) {
        const uint32_t f = Ctl(BookTocPageProc, 0, 0, 0, 256, 450, nullptr, 20);
        FrameSendMsg(f, BOOK_PAGE_MSG_SET, &range, nullptr);
        return f;
    }
    // The entry list is the page inside the scrolling view, and its item codes are the page
    // numbers.
    static uint32_t TocList(uint32_t toc) {
        return CtlViewGetPage(FrameGetChild(toc, BOOK_TOC_CHILD_VIEW));
    }
    // A child that does not exist counts as not shown, so a false result does not tell the two
    // apart.
    static bool Shown(uint32_t f, uint32_t code) {
        const uint32_t c = FrameGetChild(f, code);
        return c && FrameIsShown(c);
    }
    BookProcs m_procs{};
    uint32_t m_window = 0;
};

TEST_F(BookContentPagesTest, ContentsListTheRangeAndAnEmptySideShowsPictureAndBlurb) {
    Show(m_window, 71); // book 20: three pages, a picture and a blurb
    const uint32_t left = Toc({1, 3, BOOK_SIDE_LEFT});
    // The end of the range is not listed: {1, 3} gives pages 1 and 2.
    EXPECT_EQ(ctltest::FrameListCodes(TocList(left)), (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(Shown(left, BOOK_TOC_CHILD_VIEW));
    EXPECT_FALSE(Shown(left, BOOK_TOC_CHILD_PICTURE));
    EXPECT_FALSE(Shown(left, BOOK_TOC_CHILD_BLURB));
    // A range past the book lists no more than the book has.
    const uint32_t wide = Toc({1, 19, BOOK_SIDE_LEFT});
    EXPECT_EQ(ctltest::FrameListCodes(TocList(wide)), (std::vector<uint32_t>{1, 2, 3}));
    // {4, 4} spans no page, so the view gives way to the picture and the blurb.
    const uint32_t right = Toc({4, 4, BOOK_SIDE_RIGHT});
    EXPECT_FALSE(Shown(right, BOOK_TOC_CHILD_VIEW));
    EXPECT_TRUE(Shown(right, BOOK_TOC_CHILD_PICTURE));
    EXPECT_TRUE(Shown(right, BOOK_TOC_CHILD_BLURB));
    // An inverted range is refused, not listed.
    const uint32_t bad = Toc({5, 2, BOOK_SIDE_RIGHT});
    EXPECT_TRUE(ctltest::FrameListCodes(TocList(bad)).empty());
}

TEST_F(BookContentPagesTest, EntriesAskToFillOrTurnWithTheirPage) {
    Show(m_window, 71);
    const uint32_t toc = Toc({1, 4, BOOK_SIDE_LEFT});
    const uint32_t list = TocList(toc);
    // Entries are looked up by page number, not by their position in the list.
    const uint32_t entry3 = CtlFrameListGetItemFrameId(list, 3);
    ASSERT_NE(entry3, 0u);
    // Page 3 is empty and its item is at hand: its button is live; page 1's item is not.
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(entry3, BOOK_ENTRY_CHILD_BUTTON)));
    const uint32_t entry1 = CtlFrameListGetItemFrameId(list, 1);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(entry1, BOOK_ENTRY_CHILD_BUTTON)));
    // Notes recorded while the page was built would otherwise fail the exact comparison below.
    ctltest::s_ctlNotes.clear();
    FrameSendMsg(FrameGetChild(entry3, BOOK_ENTRY_CHILD_BUTTON), CTLBTN_MSG_CLICK, nullptr,
                 nullptr);
    // The caption turns to page 1 even though the fill button of the same entry is disabled.
    FrameSendMsg(FrameGetChild(entry1, BOOK_ENTRY_CHILD_CAPTION), CTL_TEXTBTN_MSG_CLICK, nullptr,
                 nullptr);
    // In the order of the clicks: the button asks to fill page 3, the caption asks to go to page
    // 1.
    const std::vector<ctltest::CtlNote> want = {{20, BOOK_ENTRY_NOTIFY_FILL, 3, 0},
                                                {20, BOOK_ENTRY_NOTIFY_GO_TO, 1, 0}};
    EXPECT_EQ(ctltest::s_ctlNotes, want);
}

TEST_F(BookContentPagesTest, RightPageOffersTheFillButtonOnlyForAnEmptyPageWithItsItem) {
    // Item 71: nothing filled; item 70: page 3 filled. Item 88 fills page 3.
    struct Case {
        uint32_t item, page;
        bool fill, body;
    } cases[] = {
        {71, 3, true, false},  // empty, its item at hand
        {71, 1, false, false}, // empty, its item not at hand
        {70, 3, false, true},  // filled: the text, no button
    };
    for (const Case& c : cases) {
        // Two neighbouring rows share item 71, so the book is shown again only when the item
        // changes.
        if (BookGetContext().itemId != c.item)
            Show(m_window, c.item);
        const uint32_t right = Page(BookRightPageProc, c.page);
        EXPECT_EQ(Shown(right, BOOK_RIGHT_CHILD_FILL), c.fill) << c.item << " " << c.page;
        EXPECT_EQ(Shown(right, BOOK_RIGHT_CHILD_FILL_TEXT), c.fill) << c.item << " " << c.page;
        EXPECT_EQ(Shown(right, BOOK_RIGHT_CHILD_BODY), c.body) << c.item << " " << c.page;
        // The empty text is the opposite of the body: it also appears for page 1 of item 71, where
        // no button is offered.
        EXPECT_EQ(Shown(right, BOOK_RIGHT_CHILD_EMPTY_TEXT), !c.body) << c.item << " " << c.page;
        if (c.fill) {
            ctltest::s_ctlNotes.clear();
            FrameSendMsg(FrameGetChild(right, BOOK_RIGHT_CHILD_FILL), CTLBTN_MSG_CLICK, nullptr,
                         nullptr);
            const std::vector<ctltest::CtlNote> want = {{20, BOOK_PAGE_NOTIFY_FILL, c.page, 0}};
            EXPECT_EQ(ctltest::s_ctlNotes, want);
        }
        // The next row builds its page under the same code 20, so this one has to go first.
        FrameDestroy(right);
    }
}

TEST_F(BookContentPagesTest, LeftPageButtonsFollowTheBookThePageAndTheMap) {
    Show(m_window, 70); // page 3 filled and usable; the book has an action
    const uint32_t filled = Page(BookLeftPageProc, 3);
    EXPECT_TRUE(Shown(filled, BOOK_LEFT_CHILD_PAGE_ACTION));
    EXPECT_TRUE(Shown(filled, BOOK_LEFT_CHILD_PICTURE));
    EXPECT_TRUE(Shown(filled, BOOK_LEFT_CHILD_BOOK_ACTION));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(filled, BOOK_LEFT_CHILD_BOOK_ACTION)));
    // Changed after the first page was built, so only the second page is made under the other map
    // kind.
    s_map = MISSION_MAP_OUTPOST + 1;
    const uint32_t empty = Page(BookLeftPageProc, 1);
    EXPECT_FALSE(Shown(empty, BOOK_LEFT_CHILD_PAGE_ACTION));
    EXPECT_FALSE(Shown(empty, BOOK_LEFT_CHILD_PICTURE));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(empty, BOOK_LEFT_CHILD_BOOK_ACTION)));
    ctltest::s_ctlNotes.clear();
    FrameSendMsg(FrameGetChild(filled, BOOK_LEFT_CHILD_PAGE_ACTION), CTLBTN_MSG_CLICK, nullptr,
                 nullptr);
    // Unlike a fill request, the page action carries no page number, so the third value is 0
    // although page 3 is shown.
    const std::vector<ctltest::CtlNote> want = {{20, BOOK_PAGE_NOTIFY_PAGE_ACTION, 0, 0}};
    EXPECT_EQ(ctltest::s_ctlNotes, want);
}

// The left and right pages mirror their side insets: 20 on one edge and 8 on the other. The model
// book's right page has 16 and 12 where the ordinary one has 20 and 20.
TEST_F(BookContentPagesTest, PageInsetsFollowTheSideAndTheBook) {
    struct Case {
        uint32_t item;
        FrameProc proc;
        FrameInsets insets; // left, bottom, right, top
    } cases[] = {
        {71, BookLeftPageProc, {20, 24, 8, 12}},
        {71, BookRightPageProc, {8, 24, 20, 20}},
        {78, BookRightPageProc, {8, 24, 16, 12}}, // the model book's paper
    };
    for (const Case& c : cases) {
        if (BookGetContext().itemId != c.item)
            Show(m_window, c.item);
        const uint32_t page = Page(c.proc, 1);
        const FrameInsets in = FrameGetClientInsets(page);
        EXPECT_EQ(in.left, c.insets.left) << c.item;
        EXPECT_EQ(in.bottom, c.insets.bottom) << c.item;
        EXPECT_EQ(in.right, c.insets.right) << c.item;
        EXPECT_EQ(in.top, c.insets.top) << c.item;
        FrameDestroy(page);
    }
}

TEST_F(BookContentPagesTest, TheBookShowsItsPagesInTheSpreadsAndFillsFromThem) {
    // Done before Show, so that the book is filled with real pages whose contents can be searched
    // below.
    BookPagesInstall(nullptr); // the real page frames
    Show(m_window, 71);
    const uint32_t body = FrameGetChild(m_window, BOOK_CHILD_BODY);
    uint32_t contents = 0;
    // The contents page may hang under either sheet, so both are searched for its holder.
    for (uint32_t sheet : {BOOK_PAGES_CHILD_SHEET_0, BOOK_PAGES_CHILD_SHEET_1})
        if (const uint32_t s = FrameGetChild(body, sheet))
            if (const uint32_t h = FrameGetChild(s, BOOK_SHEET_CHILD_TOC_LEFT))
                contents = FrameGetChild(h, BOOK_HOLDER_CHILD_CONTENT);
    ASSERT_NE(contents, 0u);
    EXPECT_TRUE(FrameHasClass(contents, BookTocPageProc));
    EXPECT_EQ(ctltest::FrameListCodes(TocList(contents)), (std::vector<uint32_t>{1, 2, 3}));
    // The entry's button travels up through the sheet and the book to the item service.
    const uint32_t entry = CtlFrameListGetItemFrameId(TocList(contents), 3);
    FrameSendMsg(FrameGetChild(entry, BOOK_ENTRY_CHILD_BUTTON), CTLBTN_MSG_CLICK, nullptr, nullptr);
    // Exactly one message is expected. It names the book item 71 and the page item 88, and ends in
    // 2 for page 3.
    EXPECT_EQ(m_fake.sent, (std::vector<std::vector<uint32_t>>{{0x6D, 71, 88, 2}}));
}

} // namespace bktoctest
} // namespace
