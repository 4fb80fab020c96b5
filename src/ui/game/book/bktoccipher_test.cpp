/*
 * Tests the model book at two levels: the plain functions that pick the shown page and work out
 * the fold, and the live frame driven through messages. The frame tests open book item 78 against
 * m_fake, whose maskOf entry says which pages are filled and whose sent list records the requests.
 * They act through drag, click, update and bag messages, then check which child frames are shown,
 * enabled or still valid. Pages count from 1 in the lists but are sent as an index from 0, so page
 * 3 is mask bit 0x4 and travels as 2.
 */
#include "ui/game/book/bktoccipher.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/game/book/bk_test_util.h"
#include "ui/game/book/bkctl.h"
#include "ui/game/book/bkpagectl.h"
#include "ui/game/book/bktoc.h"
#include "ui/game/items/inventory/invtypes.h"

#include <vector>

namespace {
namespace bktocciphertest {

using namespace booktest;

// Page n is bit n - 1 of the mask, so 0x9 holds pages 1 and 4, and a book of 3 pages opens on page
// 1. With 33 pages the answer stops at 32, the last page a 32-bit mask can hold.
TEST(BookModel, OpensOnTheHighestFilledPageOfTheBook) {
    struct Case {
        uint32_t mask, pageCount, page;
    } cases[] = {
        {0, 4, 0},
        {0x1, 4, 1},
        {0x12, 10, 5}, // pages 2 and 5: page 5
        {0x80000000u, 4, 0},
        {0x9, 3, 1}, // bits past the book are no pages
        {0xFFFFFFFFu, 33, 32},
        {0x1, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BookModelShownPage(c.mask, c.pageCount), c.page) << c.mask << " " << c.pageCount;
}

TEST(BookModel, FoldShrinksThePageAndHidesTheSideFirst) {
    const Coord2f size = {512, 490};
    const BookModelFold open = BookModelGeometry(1, size);
    EXPECT_TRUE(open.sideShown);
    EXPECT_FLOAT_EQ(open.sideSize.x, 128);
    EXPECT_FLOAT_EQ(open.pagePos.x, 255.5f);
    EXPECT_FLOAT_EQ(open.pageSize.x, 384);
    EXPECT_FLOAT_EQ(open.pageSize.y, 450);
    EXPECT_FLOAT_EQ(open.pageScrollX, 0);
    // The close button keeps 139 left of the page's right edge: 255.5 + 384 - 139 = 500.5.
    EXPECT_FLOAT_EQ(open.closePos.x, 255.5f + 384 - 139);
    // At 0.375 the side is already hidden while the page still has half its width, 192 of 384. The
    // scroll equals the width lost: 192 - 384 = -192.
    const BookModelFold half = BookModelGeometry(0.375f, size);
    EXPECT_FALSE(half.sideShown);
    EXPECT_FLOAT_EQ(half.pagePos.x, 127.5f);
    EXPECT_FLOAT_EQ(half.pageSize.x, 192);
    EXPECT_FLOAT_EQ(half.pageScrollX, -192);
    const BookModelFold folded = BookModelGeometry(0, size);
    EXPECT_FLOAT_EQ(folded.pageSize.x, 0);
}

class BookModelTest : public BookFrameTest {
  protected:
    void SetUp() override {
        BookFrameTest::SetUp();
        m_procs = TextsOnMostPages();
        BookInstall(&m_procs);
        m_window = Window();
        Show(m_window, 78);
        m_body = FrameGetChild(m_window, BOOK_CHILD_BODY);
    }
    uint32_t Content(uint32_t holder) const {
        return FrameGetChild(FrameGetChild(m_body, holder), BOOK_HOLDER_CHILD_CONTENT);
    }
    std::vector<uint32_t> Listed() const {
        const uint32_t view =
            FrameGetChild(Content(BOOK_MODEL_CHILD_CONTENTS), BOOK_ITEM_PAGE_CHILD_VIEW);
        return ctltest::FrameListCodes(CtlViewGetPage(view));
    }
    // The message points at locals, so the answer has to be written before IFrameSend returns.
    // accepted starts at 0, which is what the caller sees when the book refuses the item; after a
    // drop the tests ignore it.
    int Drag(uint32_t msg, uint32_t item) const {
        const InvItemDrag data = {INV_DRAG_ITEM, item};
        int accepted = 0;
        FrameMsgDrag m = {0, 0, INV_DRAG_ITEM, const_cast<InvItemDrag*>(&data), 0, &accepted, 0, 0};
        IFrameSend(IFrameFromId(m_body), msg, &m, nullptr);
        return accepted;
    }
    // Updates go straight to the body with a step of 0.1, so Tick(200) plays 20 units of time,
    // enough for a fold to finish if nothing holds it.
    void Tick(int frames) const {
        FrameMsgUpdate u = {0.1f, 0.1f};
        for (int i = 0; i < frames; ++i)
            IFrameSend(IFrameFromId(m_body), FRAME_MSG_UPDATE, &u, nullptr);
    }
    bool Shown(uint32_t code) const { return FrameIsShown(FrameGetChild(m_body, code)); }
    BookProcs m_procs{};
    uint32_t m_window = 0, m_body = 0;
};

TEST_F(BookModelTest, ADroppedItemFiltersTheContents) {
    ASSERT_TRUE(m_body && FrameHasClass(m_body, BookModelProc));
    EXPECT_TRUE(Shown(BOOK_MODEL_CHILD_CONTENTS));
    EXPECT_FALSE(Shown(BOOK_MODEL_CHILD_PAGE));
    EXPECT_TRUE(Listed().empty()); // nothing dropped yet
    EXPECT_EQ(Drag(FRAME_MSG_DRAG_OVER, 88), 3);
    EXPECT_EQ(Drag(FRAME_MSG_DRAG_OVER, 601), 0); // no page takes it
    // Hovering changes nothing in the list; the drop makes the book track item 88, and page 3 is
    // the one page that takes it.
    Drag(FRAME_MSG_DROP, 88);
    EXPECT_EQ(Listed(), (std::vector<uint32_t>{3}));
    EXPECT_EQ(Drag(FRAME_MSG_DRAG_OVER, 88), 0); // already tracked
    // Taking the tracked item away clears the filter: nothing is listed.
    Bag(UI_MSG_ITEM_REMOVED_FROM_BAG, 88);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(BookModelTest, FillingFoldsThePageUntilTheServerAgrees) {
    Drag(FRAME_MSG_DROP, 88);
    const uint32_t entry =
        CtlFrameListGetItemFrameId(CtlViewGetPage(FrameGetChild(Content(BOOK_MODEL_CHILD_CONTENTS),
                                                                BOOK_ITEM_PAGE_CHILD_VIEW)),
                                   3);
    ASSERT_NE(entry, 0u);
    FrameSendMsg(FrameGetChild(entry, BOOK_ENTRY_CHILD_BUTTON), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(m_fake.sent, (std::vector<std::vector<uint32_t>>{{0x6D, 78, 88, 2}}));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_body, BOOK_MODEL_CHILD_CONTENTS)));
    // Without the server's answer the page stays folded.
    Tick(200);
    // The contents page still counts as shown while folded, so the disabled state checked next is
    // what proves that the book is still waiting.
    EXPECT_TRUE(Shown(BOOK_MODEL_CHILD_CONTENTS));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_body, BOOK_MODEL_CHILD_CONTENTS)));
    // The item changes: page 3 is filled, and the book unfolds on it.
    m_fake.maskOf[78] = 0x4;
    // The broadcast names only the item, so the fake's mask has to hold the new pages before it
    // goes out.
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, BookWord(78), nullptr);
    Tick(200);
    EXPECT_TRUE(Shown(BOOK_MODEL_CHILD_PAGE));
    EXPECT_FALSE(Shown(BOOK_MODEL_CHILD_CONTENTS));
    const uint32_t button = FrameGetChild(Content(BOOK_MODEL_CHILD_PAGE), BOOK_SINGLE_CHILD_BUTTON);
    EXPECT_TRUE(FrameIsEnabled(button));
    // The page's button takes the item back out.
    m_fake.sent.clear();
    FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(m_fake.sent,
              (std::vector<std::vector<uint32_t>>{{0x6E, 78, 2, 0xFFFFFFFFu, 0xFFFFFFFFu}}));
    EXPECT_FALSE(FrameIsEnabled(button));
}

TEST_F(BookModelTest, ClosingTheBookMidDragTakesTheDragFrameWithIt) {
    Drag(FRAME_MSG_DROP, 88);
    const uint32_t slot =
        FrameGetChild(Content(BOOK_MODEL_CHILD_CONTENTS), BOOK_ITEM_PAGE_CHILD_SLOT);
    ASSERT_NE(slot, 0u);
    // A drag needs a press and then a move with the left button still held, here from x 10 to x
    // 20. Item 88 was dropped first so that the slot has something to drag.
    FrameMsgMouse down = {FRAME_MOUSE_BUTTON_LEFT, 0, 10, 10, 1, FRAME_MOUSE_LEFT, 0};
    IFrameSend(IFrameFromId(slot), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    FrameMsgMouse move = {0, 0, 20, 10, 1, FRAME_MOUSE_LEFT, 0};
    IFrameSend(IFrameFromId(slot), FRAME_MSG_MOUSE_MOVE, &move, nullptr);
    ASSERT_TRUE(FrameIsDragging());
    // The drag frame hangs under the root and not under the book, so destroying the window does
    // not by itself take it along. Its id is kept here to check it afterwards.
    const uint32_t drag = FrameGetChild(IFrameRoot()->msg.m_id, FRAME_CODE_DRAG);
    ASSERT_TRUE(FrameIsValid(drag));
    // The book item leaves the bag: the Book window closes while the drag runs.
    Bag(UI_MSG_ITEM_REMOVED_FROM_BAG, 78);
    EXPECT_FALSE(FrameIsValid(m_window));
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_FALSE(FrameIsValid(drag));
}

TEST_F(BookModelTest, ABookWithAFilledPageOpensOnIt) {
    // SetUp opened the book with no page filled, so the window is rebuilt after the mask is set to
    // test the state at opening.
    FrameDestroy(m_window);
    m_fake.maskOf[78] = 0x5; // pages 1 and 3
    m_window = Window();
    Show(m_window, 78);
    m_body = FrameGetChild(m_window, BOOK_CHILD_BODY);
    EXPECT_TRUE(Shown(BOOK_MODEL_CHILD_PAGE));
    EXPECT_FALSE(Shown(BOOK_MODEL_CHILD_CONTENTS));
    // With a page filled, a dropped item is no longer taken.
    EXPECT_EQ(Drag(FRAME_MSG_DRAG_OVER, 88), 0);
}

} // namespace bktocciphertest
} // namespace
