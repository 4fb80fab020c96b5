/*
 * Checks three pure lookup functions of the book pages against fixed values, so no frame is
 * needed. Two tests walk a table of inputs with the expected image, and the third builds page
 * definitions by hand and compares the pictures made from them.
 */
#include "ui/game/book/bkpagectl.h"

#include "controls/ctlscroll.h"
#include "ui/game/book/bkcontext.h"

#include <gtest/gtest.h>

namespace {
namespace bkpagectltest {

// The rows with art fit kind * 3 plus an offset of 0 to 2: kind 4 gives 12, 13 and 14, and kind 2
// when disabled gives 6 + 2 = 8.
TEST(BookStateButton, ImageFollowsStateKindAndMouse) {
    struct Case {
        uint32_t state, kind;
        bool disabled, pushed, over;
        uint32_t image;
    } cases[] = {
        {BOOK_STATE_AUTO, 4, false, false, false, 12}, // a fill button at rest
        {BOOK_STATE_AUTO, 4, false, false, true, 13},  // under the mouse
        {BOOK_STATE_AUTO, 4, false, true, true, 14},   // pushed
        {BOOK_STATE_AUTO, 2, true, false, true, 8},    // disabled wins over the mouse
        {0, 3, true, false, false, 9},                 // a fixed state ignores the frame
        {0, BOOK_STATE_KIND_NONE, false, false, false, BOOK_STATE_NO_IMAGE},
        {BOOK_STATE_AUTO, BOOK_STATE_KIND_NONE, true, false, false, BOOK_STATE_NO_IMAGE},
        {7, 0, false, false, false, BOOK_STATE_NO_IMAGE},           // a state beyond the art
        {0, 0xFFFFFFFFu, false, false, false, BOOK_STATE_NO_IMAGE}, // no wrap-around
    };
    // The streamed state and kind tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(BookStateButtonImage(c.state, c.kind, c.disabled, c.pushed, c.over), c.image)
            << c.state << " " << c.kind;
}

// Each definition carries a single flag, so the action flag must not be mistaken for the one that
// selects an interface texture.
TEST(BookPagePicture, SourceComesFromTheFirstFlagBit) {
    const BookPageDef archive = {500, 0, BOOK_PAGE_FLAG_ACTION, 9001};
    const BookPageDef ui = {BOOK_NO_ITEM, 1, BOOK_PAGE_FLAG_UI_TEXTURE, 9002};
    const BookPicture a = BookPagePicture(archive, BOOK_PICTURE_SIZE_PAGE, true);
    EXPECT_EQ(a.source, uint32_t(BOOK_PICTURE_SOURCE_ARCHIVE));
    EXPECT_EQ(a.fileId, 9001u);
    EXPECT_EQ(a.sizeMode, uint32_t(BOOK_PICTURE_SIZE_PAGE));
    EXPECT_EQ(a.dimmed, 1u);
    const BookPicture u = BookPagePicture(ui, BOOK_PICTURE_SIZE_ICON, false);
    EXPECT_EQ(u.source, uint32_t(BOOK_PICTURE_SOURCE_UI));
    EXPECT_EQ(u.dimmed, 0u);
}

// A held arrow shows its resting image plus 2: 1 becomes 3 and 0 becomes 2. Holding another
// element leaves it at rest.
TEST(BookScrollBar, ArrowsShowThePressedLookOnlyWhileTheirOwnIsHeld) {
    struct Case {
        uint32_t element;
        int32_t pressed;
        uint32_t image;
    } cases[] = {
        {CTL_SCROLL_ELEMENT_INC_ARROW, CTL_SCROLL_ELEMENT_NONE, 1},
        {CTL_SCROLL_ELEMENT_INC_ARROW, CTL_SCROLL_ELEMENT_INC_ARROW, 3},
        {CTL_SCROLL_ELEMENT_INC_ARROW, CTL_SCROLL_ELEMENT_DEC_ARROW, 1},
        {CTL_SCROLL_ELEMENT_DEC_ARROW, CTL_SCROLL_ELEMENT_NONE, 0},
        {CTL_SCROLL_ELEMENT_DEC_ARROW, CTL_SCROLL_ELEMENT_DEC_ARROW, 2},
        {CTL_SCROLL_ELEMENT_DEC_ARROW, CTL_SCROLL_ELEMENT_THUMB, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BookScrollArrowImage(c.element, c.pressed), c.image)
            << c.element << " " << c.pressed;
}

} // namespace bkpagectltest
} // namespace
