// The "Book" window: the frame that the game screen opens when the server shows a book item.
// It owns the book context, picks the frame of the book's kind as its child 0, turns that
// frame's notifications into the item service's book requests and closes when the book goes.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    // To the Book window: param1 is the item client's UiMsgItemPair {item id, speech file id}.
    BOOK_MSG_SHOW = 70,
    // To a book-kind frame.
    BOOK_MSG_OPEN = 70,
    BOOK_MSG_RELOAD = 71,
    BOOK_MSG_REFRESH = 72,
    // From a book-kind frame to the window; the page ones carry the page in param1.
    BOOK_NOTIFY_CLOSE = 6,
    BOOK_NOTIFY_ACTION = 7,
    BOOK_NOTIFY_PAGE_ACTION = 8,
    BOOK_NOTIFY_FILL_PAGE = 9,
    BOOK_CHILD_BODY = 0,
    BOOK_BODY_STYLES = 0x200,
};

int BookWindowProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The frame of each book kind; a kind without one is not shown.
FrameProc BookKindProc(uint32_t bookType);
