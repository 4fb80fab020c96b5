/*
 * Drives the collection book and the letter by sending frame messages, and checks the slot layout
 * arithmetic by itself. A frame test opens a book item with Show, walks down to a child frame by
 * its child codes and sends it mouse, drag or book messages. It then looks at the drag state, at
 * which frames are still valid, or at the requests recorded in m_fake.sent.
 */
#include "ui/game/book/bkcollect.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/game/book/bk_test_util.h"
#include "ui/game/book/bkpagectl.h"
#include "ui/game/items/inventory/invtypes.h"

#include <vector>

namespace {
namespace bkcollecttest {

using namespace booktest;

// Rows round up, so 7 slots need 3 rows. The y coordinate grows upwards: in a list 192 high the
// first row sits at 192 - 64 = 128, and slot 6, alone in the third row, at 0.
TEST(BookGrid, SlotsRunThreeToARowFromTheTop) {
    EXPECT_EQ(BookGridRows(0), 0u);
    EXPECT_EQ(BookGridRows(3), 1u);
    EXPECT_EQ(BookGridRows(7), 3u); // 3, 3 and 1
    const Coord2f slot = {64, 64};
    const float height = 3 * 64;
    struct Case {
        uint32_t slot;
        float x, y;
    } cases[] = {{0, 0, 128}, {2, 128, 128}, {3, 0, 64}, {6, 0, 0}};
    for (const Case& c : cases) {
        const Coord2f p = BookGridSlotPos(c.slot, slot, height);
        EXPECT_EQ(p.x, c.x) << c.slot;
        EXPECT_EQ(p.y, c.y) << c.slot;
    }
}

// The table of procs is a member so that a test can copy it and replace a single entry, as the
// letter test does with GetPageText.
class BookCollectionTest : public BookFrameTest {
  protected:
    void SetUp() override {
        BookFrameTest::SetUp();
        m_procs = TextsOnMostPages();
        BookInstall(&m_procs);
    }
    // Sends one drag message and returns what the receiver wrote through the accepted pointer. It
    // starts at 0, so a frame that does not answer counts as a refusal. The payload lives on this
    // stack frame and is good for the length of the send.
    static int Drag(uint32_t frame, uint32_t msg, uint32_t kind, uint32_t item) {
        const InvItemDrag data = {kind, item};
        int accepted = 0;
        FrameMsgDrag m = {0, 0, kind, const_cast<InvItemDrag*>(&data), 0, &accepted, 0, 0};
        IFrameSend(IFrameFromId(frame), msg, &m, nullptr);
        return accepted;
    }
    static uint32_t List(uint32_t body) {
        return FrameGetChild(FrameGetChild(body, BOOK_COLLECT_CHILD_GRID), BOOK_GRID_CHILD_LIST);
    }
    BookProcs m_procs{};
};

TEST_F(BookCollectionTest, OpensWithASlotPerPageAndTakesDroppedItems) {
    const uint32_t w = Window();
    Show(w, 77);
    const uint32_t body = FrameGetChild(w, BOOK_CHILD_BODY);
    ASSERT_TRUE(body && FrameHasClass(body, BookCollectionProc));
    // The list codes are page numbers. They start at 1 because the contents page has no slot.
    EXPECT_EQ(ctltest::FrameListCodes(List(body)), (std::vector<uint32_t>{1, 2, 3}));
    // Page 3 takes definition 502: an empty page accepts it, and the drop fills it with the
    // inventory's item of that definition.
    EXPECT_EQ(Drag(body, FRAME_MSG_DRAG_OVER, INV_DRAG_ITEM, 600), 3);
    EXPECT_EQ(Drag(body, FRAME_MSG_DRAG_OVER, INV_DRAG_ITEM, 601), 0);  // no page takes it
    EXPECT_EQ(Drag(body, FRAME_MSG_DRAG_OVER, BOOK_DRAG_PAGE, 600), 0); // not an item
    Drag(body, FRAME_MSG_DROP, INV_DRAG_ITEM, 600);
    Drag(body, FRAME_MSG_DROP, INV_DRAG_ITEM, 601);
    // Two drops, one request: book item 77, inventory item 88, and page 3 sent as the zero-based
    // 2. The drop of 601 matches no page and sends nothing.
    EXPECT_EQ(m_fake.sent, (std::vector<std::vector<uint32_t>>{{0x6D, 77, 88, 2}}));
}

TEST_F(BookCollectionTest, AFilledPageRefusesDragsButTheDropStillAsks) {
    const uint32_t w = Window();
    Show(w, 79); // page 3 filled
    const uint32_t body = FrameGetChild(w, BOOK_CHILD_BODY);
    ASSERT_NE(body, 0u);
    EXPECT_EQ(Drag(body, FRAME_MSG_DRAG_OVER, INV_DRAG_ITEM, 600), 0);
    Drag(body, FRAME_MSG_DROP, INV_DRAG_ITEM, 600);
    // The hover answer does not gate the drop: dropping on the filled page still sends its one
    // request.
    EXPECT_EQ(m_fake.sent.size(), 1u);
}

TEST_F(BookCollectionTest, OnlyFilledUsablePagesDragOut) {
    const uint32_t w = Window();
    Show(w, 79); // page 3 filled and usable; pages 1 and 2 empty
    const uint32_t list = List(FrameGetChild(w, BOOK_CHILD_BODY));
    // Page 1 is the empty counterpart: it gets the same press and moves as page 3 and must not
    // start a drag.
    for (uint32_t page : {1u, 3u}) {
        const uint32_t slot = CtlFrameListGetItemFrameId(list, page);
        ASSERT_NE(slot, 0u);
        FrameMsgMouse down = {FRAME_MOUSE_BUTTON_LEFT, 0, 10, 10, 1, FRAME_MOUSE_LEFT, 0};
        IFrameSend(IFrameFromId(slot), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
        FrameMsgMouse move = {0, 0, 12, 10, 1, FRAME_MOUSE_LEFT, 0}; // too close yet
        IFrameSend(IFrameFromId(slot), FRAME_MSG_MOUSE_MOVE, &move, nullptr);
        EXPECT_FALSE(FrameIsDragging()) << page;
        // The press was at x = 10, so the first move covered 2 units and this one covers 10,
        // enough to start a drag.
        move.x = 20;
        IFrameSend(IFrameFromId(slot), FRAME_MSG_MOUSE_MOVE, &move, nullptr);
        EXPECT_EQ(FrameIsDragging(), page == 3) << page;
        if (FrameIsDragging())
            FrameDragCancel();
    }
}

TEST_F(BookCollectionTest, ASlotGoneMidDragTakesItsDragFrameWithIt) {
    const uint32_t w = Window();
    Show(w, 79); // page 3 filled and usable
    const uint32_t body = FrameGetChild(w, BOOK_CHILD_BODY);
    const uint32_t slot = CtlFrameListGetItemFrameId(List(body), 3);
    ASSERT_NE(slot, 0u);
    FrameMsgMouse down = {FRAME_MOUSE_BUTTON_LEFT, 0, 10, 10, 1, FRAME_MOUSE_LEFT, 0};
    IFrameSend(IFrameFromId(slot), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    FrameMsgMouse move = {0, 0, 20, 10, 1, FRAME_MOUSE_LEFT, 0};
    IFrameSend(IFrameFromId(slot), FRAME_MSG_MOUSE_MOVE, &move, nullptr);
    ASSERT_TRUE(FrameIsDragging());
    // The drag frame is a child of the root and not of the slot, so destroying the slot does not
    // remove it by mere parentage. That is why it is checked separately below.
    const uint32_t drag = FrameGetChild(IFrameRoot()->msg.m_id, FRAME_CODE_DRAG);
    ASSERT_TRUE(FrameIsValid(drag));
    // The inventory changes: the grid is refilled and the dragged slot destroyed.
    FrameSendMsg(body, BOOK_MSG_REFRESH, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(slot));
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_FALSE(FrameIsValid(drag));
    // So the next drag out can start.
    const uint32_t again = CtlFrameListGetItemFrameId(List(body), 3);
    // The refill made a new slot frame under the same code 3, so the id has to be looked up again
    // before the press and move are repeated.
    IFrameSend(IFrameFromId(again), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    IFrameSend(IFrameFromId(again), FRAME_MSG_MOUSE_MOVE, &move, nullptr);
    EXPECT_TRUE(FrameIsDragging());
    FrameDragCancel();
    EXPECT_FALSE(FrameIsValid(FrameGetChild(IFrameRoot()->msg.m_id, FRAME_CODE_DRAG)));
}

TEST_F(BookCollectionTest, ClosingTheDialogClosesTheBook) {
    const uint32_t w = Window();
    Show(w, 77);
    // Closing the body alone has to bring down the window around it and free the context.
    FrameClose(FrameGetChild(w, BOOK_CHILD_BODY));
    EXPECT_FALSE(FrameIsValid(w));
    EXPECT_FALSE(BookContextExists());
}

TEST_F(BookCollectionTest, ALetterShowsPageOneAndClosesByItsButton) {
    const uint32_t w = Window();
    Show(w, 76);
    const uint32_t body = FrameGetChild(w, BOOK_CHILD_BODY);
    ASSERT_TRUE(body && FrameHasClass(body, BookLetterProc));
    const uint32_t page = FrameGetChild(body, BOOK_LETTER_CHILD_PAGE);
    const uint32_t view = FrameGetChild(page, BOOK_LETTER_PAGE_CHILD_VIEW);
    ASSERT_NE(view, 0u);
    EXPECT_TRUE(FrameIsShown(view));
    // Without a body text the view goes.
    BookProcs none = m_procs;
    // A false answer leaves the text pointers of the page info null, which is how a page without a
    // body text looks to the letter.
    none.GetPageText = [](uint32_t, uint32_t, const char16_t* [4]) { return false; };
    BookInstall(&none);
    FrameSendMsg(body, BOOK_MSG_RELOAD, nullptr, nullptr);
    // The view is hidden here. The page has to be told to reload first, since installing other
    // procs changes nothing on screen by itself.
    EXPECT_FALSE(FrameIsShown(view));
    FrameSendMsg(FrameGetChild(body, BOOK_LETTER_CHILD_CLOSE), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(w));
}

} // namespace bkcollecttest
} // namespace
