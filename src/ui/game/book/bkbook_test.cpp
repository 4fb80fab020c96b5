/*
 * Drives a whole book window with stub page frames that record which spread or contents range they
 * were given. The fixture opens a book, then sends update, mouse and notice messages to the body
 * frame by hand. Tests read the result from the child frames, the recorded sounds and the requests
 * caught by the fake service. Because time moves only through Step, a test must step far enough
 * for a turn to settle before it asks for the front spread.
 */
#include "ui/game/book/bkbook.h"

#include "controls/ctlbutton.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/game/book/bk_test_util.h"
#include "ui/game/book/bkctl.h"
#include "ui/game/book/bkturn.h"

#include <map>
#include <vector>

namespace {
namespace bkbooktest {

using namespace booktest;

std::vector<BookTocRange> s_tocs;
std::map<uint32_t, int32_t> s_pageOf; // content frame -> the page it was given

// Keeps every range in the order sent, so a test can look at the latest pair.
int TocProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == BOOK_PAGE_MSG_SET && p1)
        s_tocs.push_back(*static_cast<const BookTocRange*>(p1));
    return FrameCallBaseProc(hdr, p1, p2);
}
// Overwrites the entry on each message, so the map holds the latest page of a frame.
int PageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == BOOK_PAGE_MSG_SET)
        s_pageOf[hdr->frameId] = int32_t(reinterpret_cast<intptr_t>(p1));
    return FrameCallBaseProc(hdr, p1, p2);
}

// Opens a fresh book window for each test and offers helpers to move time, send input and see what
// the sheets show.
class BookPagesTest : public BookFrameTest {
  protected:
    void SetUp() override {
        BookFrameTest::SetUp();
        s_tocs.clear();
        s_pageOf.clear();
        // The stubs must be in place before the window is made, because a holder takes its content
        // proc when it is created.
        s_pages.contentsPage = TocProc;
        s_pages.leftPage = PageProc;
        s_pages.rightPage = PageProc;
        m_window = Window();
        Show(m_window, 70);
        m_body = FrameGetChild(m_window, BOOK_CHILD_BODY);
        ASSERT_NE(m_body, 0u);
    }
    void TearDown() override {
        // s_pages outlives the test, so the stubs are taken out again before the base class tears
        // down.
        s_pages.contentsPage = s_pages.leftPage = s_pages.rightPage = nullptr;
        BookFrameTest::TearDown();
    }
    static uint32_t Content(uint32_t sheet, uint32_t holder) {
        return FrameGetChild(FrameGetChild(sheet, holder), BOOK_HOLDER_CHILD_CONTENT);
    }
    // The spread a sheet shows: 0 with the contents holders, the pages' page, -1 for none.
    static int32_t Shown(uint32_t sheet) {
        if (FrameGetChild(sheet, BOOK_SHEET_CHILD_TOC_LEFT))
            return 0;
        if (!FrameGetChild(sheet, BOOK_SHEET_CHILD_LEFT))
            return -1;
        // A content frame that never got a page reads as 0 here, since operator[] adds a zero
        // entry. Halves that disagree give -2.
        const int32_t left = s_pageOf[Content(sheet, BOOK_SHEET_CHILD_LEFT)];
        return left == s_pageOf[Content(sheet, BOOK_SHEET_CHILD_RIGHT)] ? left : -2;
    }
    uint32_t Sheet(uint32_t i) const { return FrameGetChild(m_body, i); }
    // The spread at rest once the book has settled: one sheet shows it, the other nothing.
    int32_t Front() const {
        // While a turn runs both sheets show a spread, so neither branch matches and the result is
        // -9, which equals no page a test expects.
        const int32_t a = Shown(Sheet(0)), b = Shown(Sheet(1));
        if (a >= 0 && b == -1)
            return a;
        if (b >= 0 && a == -1)
            return b;
        return -9;
    }
    // Each frame is a sixtieth of a second: Step(120) is two seconds of book time and Step(300)
    // five.
    void Step(int frames) {
        FrameMsgUpdate u{1.0f / 60, 1.0f / 60};
        for (int i = 0; i < frames; ++i)
            IFrameSend(IFrameFromId(m_body), FRAME_MSG_UPDATE, &u, nullptr);
    }
    void Mouse(uint32_t msg, float x, float y) {
        // A release reports no buttons held, as the button is already up. Other messages carry the
        // left flag, without which the book ignores a move.
        FrameMsgMouse m{FRAME_MOUSE_BUTTON_LEFT,
                        0,
                        x,
                        y,
                        0,
                        msg == FRAME_MSG_MOUSE_UP ? 0u : uint32_t(FRAME_MOUSE_LEFT),
                        0};
        IFrameSend(IFrameFromId(m_body), msg, &m, nullptr);
    }
    uint32_t m_window = 0;
    uint32_t m_body = 0;
};

TEST_F(BookPagesTest, OpensOnTheContentsSplitAcrossTheSpread) {
    EXPECT_EQ(Front(), 0);
    // Four spreads: pages 1 to 3 on the left, none on the right (the last two ranges sent).
    ASSERT_GE(s_tocs.size(), 2u);
    // Opening may send the ranges more than once, first through Update and then through the
    // resend, so the last two are taken. With a count of 4, the right side's 10 and 19 both clamp
    // to 4.
    const BookTocRange& l = s_tocs[s_tocs.size() - 2];
    const BookTocRange& r = s_tocs.back();
    EXPECT_EQ(l.min, 1u);
    EXPECT_EQ(l.max, 4u);
    EXPECT_EQ(l.side, 0u);
    EXPECT_EQ(r.min, 4u);
    EXPECT_EQ(r.max, 4u);
    EXPECT_EQ(r.side, 1u);
    EXPECT_TRUE(s_sounds.empty());
}

TEST_F(BookPagesTest, CornerClickTurnsAndTheContentsButtonTurnsBack) {
    Mouse(FRAME_MSG_MOUSE_DOWN, 500, 10);
    Mouse(FRAME_MSG_MOUSE_UP, 500, 10);
    EXPECT_EQ(s_sounds, std::vector<uint32_t>{BOOK_SOUND_TURN});
    // Four frames are about 0.07 seconds, early enough to catch the turn half done.
    Step(4);
    // Mid-turn: the turning sheet shows spread 1 above the contents, with its fold shades.
    uint32_t turning = 0;
    for (uint32_t i = 0; i < BOOK_SHEETS; ++i)
        if (Shown(Sheet(i)) == 1)
            turning = Sheet(i);
    ASSERT_NE(turning, 0u);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(turning, BOOK_SHEET_CHILD_SHADE_A)));
    Step(120);
    EXPECT_EQ(Front(), 1);
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(turning, BOOK_SHEET_CHILD_SHADE_A)));

    // Raises the click as the button itself would, so it arrives at the book with the button's
    // child code.
    FrameNotifyParent(FrameGetChild(m_body, BOOK_PAGES_CHILD_CONTENTS), CTLBTN_NOTIFY_CLICK,
                      nullptr, nullptr);
    Step(120);
    EXPECT_EQ(Front(), 0);
    EXPECT_EQ(s_sounds, (std::vector<uint32_t>{BOOK_SOUND_TURN, BOOK_SOUND_TURN}));
}

TEST_F(BookPagesTest, APressBackFromTheContentsIsIgnored) {
    // Spread 0 has none before it, so the press starts no turn, and the release makes no sound.
    Mouse(FRAME_MSG_MOUSE_DOWN, 10, 10); // back from the contents
    Mouse(FRAME_MSG_MOUSE_UP, 10, 10);
    EXPECT_TRUE(s_sounds.empty());
    Step(2);
    EXPECT_EQ(Front(), 0);
}

TEST_F(BookPagesTest, PageNotificationsReachTheItemService) {
    // The contents entry of page 3 turns there: three spreads, one sound.
    uint32_t tocSheet = Shown(Sheet(0)) == 0 ? Sheet(0) : Sheet(1);
    // 7 is the go-to id of a contents page. It passes through the holder and the sheet to the
    // book, which starts the turn.
    FrameNotifyParent(Content(tocSheet, BOOK_SHEET_CHILD_TOC_LEFT), 7,
                      reinterpret_cast<void*>(intptr_t(3)), nullptr);
    Step(300);
    EXPECT_EQ(Front(), 3);
    EXPECT_EQ(s_sounds, std::vector<uint32_t>{BOOK_SOUND_TURN_LONG});
    const uint32_t sheet = Shown(Sheet(0)) == 3 ? Sheet(0) : Sheet(1);
    const uint32_t page = Content(sheet, BOOK_SHEET_CHILD_RIGHT);
    // Fill, page action and book action are raised in this order, and the expected requests follow
    // it. Only the fill carries a page; for the page action the book supplies the one its sheet
    // shows.
    FrameNotifyParent(page, 6, reinterpret_cast<void*>(intptr_t(3)), nullptr);
    FrameNotifyParent(page, 8, nullptr, nullptr);
    FrameNotifyParent(page, 7, nullptr, nullptr);
    const std::vector<std::vector<uint32_t>> expected = {
        {0x6D, 70, 88, 2}, {0x6E, 70, 2, 0xFFFFFFFFu, 0xFFFFFFFFu}, {0x6C, 70}};
    EXPECT_EQ(m_fake.sent, expected);
    // The close button closes the window.
    FrameNotifyParent(FrameGetChild(m_body, BOOK_PAGES_CHILD_CLOSE), CTLBTN_NOTIFY_CLICK, nullptr,
                      nullptr);
    EXPECT_FALSE(FrameIsValid(m_window));
}

} // namespace bkbooktest
} // namespace
