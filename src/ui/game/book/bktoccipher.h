// The model book: a book shown as a model beside one paper page. While none of its pages is
// filled the page lists the pages that the item dropped on the book can fill; once one is
// filled the page shows it alone. Every change folds the page away and unfolds it again once
// the server's answer has arrived.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    BOOK_MODEL_CHILD_CLOSE = 0,
    BOOK_MODEL_CHILD_MODEL = 1,
    BOOK_MODEL_CHILD_CONTENTS = 2,
    BOOK_MODEL_CHILD_PAGE = 3,
    BOOK_MODEL_CHILD_SIDE = 4,
    // Between the pages and the book.
    BOOK_MODEL_PAGE_MSG_ENABLE = 73,       // to the single page: param1 enables its button
    BOOK_MODEL_NOTIFY_PICTURE_DROPPED = 6, // the contents page: a drag out was dropped
    BOOK_MODEL_NOTIFY_TRACKED = 9,         // param1: int32_t* answer, the tracked item or -1
    BOOK_MODEL_NOTIFY_FORGET = 10,         // the tracked item is forgotten
    BOOK_MODEL_SLOT_NOTIFY_TRACKED = 7,    // the picture slot asks its page; same answer
    BOOK_MODEL_SLOT_MSG_SET = 70,          // param1: the page
    BOOK_ITEM_PAGE_CHILD_BODY = 0,
    BOOK_ITEM_PAGE_CHILD_LINE = 1,
    BOOK_ITEM_PAGE_CHILD_SLOT = 2,
    BOOK_ITEM_PAGE_CHILD_VIEW = 3,
    BOOK_ITEM_PAGE_CHILD_TITLE = 4,
    BOOK_ITEM_PAGE_CHILD_HINT = 5,
    BOOK_SINGLE_CHILD_BUTTON = 0,
    BOOK_SINGLE_CHILD_LINE = 1,
    BOOK_SINGLE_CHILD_BODY = 2,
    BOOK_SINGLE_CHILD_CAPTION = 4,
};
constexpr int32_t BOOK_NO_TRACKED_ITEM = -1;

// The filled page the book opens on: the highest filled page of the book, 0 for none. Bits
// of the mask beyond the book's pages are not pages.
uint32_t BookModelShownPage(uint32_t mask, uint32_t pageCount);
// The filled pages of the book only.
uint32_t BookFilledMask(uint32_t mask, uint32_t pageCount);

// The fold of the model book at an open value (0 folded, 1 open) for a frame of the size.
struct BookModelFold {
    bool sideShown;
    Coord2f sideSize;
    float sideScrollX;
    Coord2f pagePos, pageSize;
    float pageScrollX;
    Coord2f closePos;
};
BookModelFold BookModelGeometry(float openValue, Coord2f size);

int BookModelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookItemPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookItemSlotProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookSinglePageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
