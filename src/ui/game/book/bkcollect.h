// The collection book: a dialog of page slots, three to a row, filled by dropping items on
// it; the items of filled usable pages can be dragged back out. And the letter: one sheet
// with the text of page 1 and a close button.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    BOOK_COLLECT_CHILD_BACKGROUND = 0,
    BOOK_COLLECT_CHILD_GRID = 1,
    BOOK_GRID_CHILD_LIST = 0,
    BOOK_SLOT_CHILD_FRAME = 0,
    BOOK_SLOT_CHILD_PICTURE = 3,
    BOOK_SLOT_MSG_SET = 70,  // param1: the page
    BOOK_GRID_MSG_FILL = 70, // one slot per page
    BOOK_LETTER_CHILD_CLOSE = 0,
    BOOK_LETTER_CHILD_PAGE = 1,
    BOOK_LETTER_PAGE_CHILD_VIEW = 1,
    BOOK_DRAG_PAGE = 1, // a page dragged out of the collection book: {book item id, page - 1}
    BOOK_GRID_COLUMNS = 3,
};

struct BookPageDrag {
    uint32_t bookItemId;
    uint32_t pageIndex;
};

// Where slot i of a grid of slots of size (w, h) goes in a list of the given height.
Coord2f BookGridSlotPos(uint32_t slot, Coord2f slotSize, float listHeight);
// The rows that the slots take.
uint32_t BookGridRows(uint32_t slots);

int BookCollectionProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookCollectGridProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookCollectSlotProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookLetterProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookLetterPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
