/*
 * Tests the Book window through real frame messages, with a fake that supplies the book data and
 * records the requests and speech sent out. A test creates a window, shows one or more items in it
 * and then checks the window, its body frame, the book context or the fake's records. The window
 * owns the context, so a closed window also means that the context is gone.
 */
#include "ui/game/book/bkmain.h"

#include "event/frame/frameapi.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "pref/pref.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/book/bk_test_util.h"
#include "ui/game/book/bkart.h"
#include "ui/game/book/bkbook.h"

#include <vector>

namespace {
namespace bkmaintest {

using namespace booktest;
using BookWindowTest = BookFrameTest;

// Shows 70, then 71, then 71 again. Only the last one repeats the loaded item, so only that one
// closes the window.
TEST_F(BookWindowTest, ShowingTheOpenBookAgainClosesIt) {
    const uint32_t w = Window();
    Show(w, 70);
    const uint32_t body = FrameGetChild(w, BOOK_CHILD_BODY);
    ASSERT_NE(body, 0u);
    EXPECT_TRUE(FrameHasClass(body, BookPagesProc));
    EXPECT_EQ(BookGetContext().itemId, 70u);
    // Another book of the same kind keeps the frame.
    Show(w, 71);
    // The same frame id proves that the body was reused, not destroyed and created again.
    EXPECT_EQ(FrameGetChild(w, BOOK_CHILD_BODY), body);
    EXPECT_EQ(BookGetContext().itemId, 71u);
    Show(w, 71);
    EXPECT_FALSE(FrameIsValid(w));
    EXPECT_FALSE(BookContextExists());
}

// A refused book closes the window only when none was shown before. A zero in second means that
// there is no second show.
TEST_F(BookWindowTest, BooksThatCannotBeShownCloseOrKeepTheOpenOne) {
    struct Case {
        const char* what;
        uint32_t first, second;
        bool open;
    } cases[] = {
        {"no book", 99, 0, false},
        {"a bad type after a good book", 70, 72, true},
        {"an empty row after a good book", 70, 74, true},
    };
    for (const Case& c : cases) {
        const uint32_t w = Window();
        Show(w, c.first);
        if (c.second)
            Show(w, c.second);
        EXPECT_EQ(FrameIsValid(w), c.open) << c.what;
        if (c.open) {
            EXPECT_EQ(BookGetContext().itemId, c.first) << c.what;
        }
        // A window that stayed open must go before the next case, which has to start with no book
        // loaded.
        if (FrameIsValid(w))
            FrameDestroy(w);
    }
}

TEST_F(BookWindowTest, InventoryChangesRefreshOrClose) {
    const uint32_t w = Window();
    Show(w, 70);
    Bag(UI_MSG_ITEM_ADDED_TO_BAG, 70);
    Bag(UI_MSG_ITEM_REMOVED_FROM_BAG, 71);
    ASSERT_TRUE(FrameIsValid(w));
    // A change of the open book reloads it without closing.
    m_fake.maskOf[70] = 0x5;
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(71)), nullptr);
    // The fake already holds 0x5, but the message named item 71. The old mask shows that the open
    // book was not loaded again.
    EXPECT_EQ(BookGetContext().pageMask, 0x4u);
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(70)), nullptr);
    ASSERT_TRUE(FrameIsValid(w));
    EXPECT_EQ(BookGetContext().pageMask, 0x5u);
    // The same message for item 71 left the window open above; for the shown item it closes it.
    Bag(UI_MSG_ITEM_REMOVED_FROM_BAG, 70);
    EXPECT_FALSE(FrameIsValid(w));
}

TEST_F(BookWindowTest, BodyNotificationsBecomeRequests) {
    const uint32_t w = Window();
    Show(w, 70);
    const uint32_t body = FrameGetChild(w, BOOK_CHILD_BODY);
    ASSERT_NE(body, 0u);
    // Sends from the body, since the window ignores notifications with another child code.
    auto notify = [&](uint32_t id, uintptr_t page) {
        FrameNotifyParent(body, id, reinterpret_cast<void*>(page), nullptr);
    };
    notify(BOOK_NOTIFY_ACTION, 0);
    notify(BOOK_NOTIFY_PAGE_ACTION, 3);
    notify(BOOK_NOTIFY_FILL_PAGE, 3);
    // The contents, a page past the end and a page nothing fills send nothing.
    notify(BOOK_NOTIFY_PAGE_ACTION, 0);
    notify(BOOK_NOTIFY_FILL_PAGE, 9);
    notify(BOOK_NOTIFY_FILL_PAGE, 1);
    // Page 3 goes out as 2, because page 0 is the contents and the requests count from the first
    // real page.
    const std::vector<std::vector<uint32_t>> expected = {
        {0x6C, 70}, {0x6E, 70, 2, 0xFFFFFFFFu, 0xFFFFFFFFu}, {0x6D, 70, 88, 2}};
    EXPECT_EQ(m_fake.sent, expected);
    notify(BOOK_NOTIFY_CLOSE, 0);
    EXPECT_FALSE(FrameIsValid(w));
}

// The first window is shown with speech 55 and closed with file 0; the second is shown without
// speech and closed with 66. The record therefore holds just 55 and 66.
TEST_F(BookWindowTest, SpeechPlaysOnlyForANonZeroFile) {
    const uint32_t a = Window();
    Show(a, 70, 55);
    FrameBroadcastMsg(UI_MSG_ITEM_SRV139, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(a));
    const uint32_t b = Window();
    Show(b, 70);
    FrameBroadcastMsg(UI_MSG_ITEM_SRV139, reinterpret_cast<void*>(uintptr_t(66)), nullptr);
    EXPECT_FALSE(FrameIsValid(b));
    EXPECT_EQ(m_fake.speech, (std::vector<uint32_t>{55, 66}));
}

TEST_F(BookWindowTest, EscapeClosesWhileThePreferenceAllows) {
    // Set before the window exists, so the create path has to pick it up. Clearing it later tests
    // the update of a window that is already open.
    SetNoEscapePref(1);
    const uint32_t w = Window();
    Show(w, 70);
    Down(UI_KEY_ESCAPE);
    Up(UI_KEY_ESCAPE);
    ASSERT_TRUE(FrameIsValid(w));
    SetNoEscapePref(0);
    Down(UI_KEY_ESCAPE);
    Up(UI_KEY_ESCAPE);
    EXPECT_FALSE(FrameIsValid(w));
}

} // namespace bkmaintest
} // namespace
