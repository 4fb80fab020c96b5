// The pages of the page-turning book: the contents page with one entry per book page (both
// halves of the contents spread), and the left and right content pages of a book page. The
// model book reuses the contents entry.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    BOOK_TOC_CHILD_LINE = 0,
    BOOK_TOC_CHILD_PICTURE = 1,
    BOOK_TOC_CHILD_VIEW = 2,
    BOOK_TOC_CHILD_BLURB = 3,
    BOOK_TOC_CHILD_TITLE = 4,
    BOOK_ENTRY_CHILD_BUTTON = 0,
    BOOK_ENTRY_CHILD_CAPTION = 1,
    BOOK_ENTRY_CHILD_LEADER = 2,
    BOOK_ENTRY_CHILD_NUMBER = 3,
    BOOK_ENTRY_MSG_SET = 70, // param1: the page
    BOOK_LEFT_CHILD_PAGE_ACTION = 0,
    BOOK_LEFT_CHILD_BOOK_ACTION = 1,
    BOOK_LEFT_CHILD_LINE = 2,
    BOOK_LEFT_CHILD_PICTURE = 3,
    BOOK_LEFT_CHILD_TITLE = 4,
    BOOK_RIGHT_CHILD_FILL = 0,
    BOOK_RIGHT_CHILD_LINE = 1,
    BOOK_RIGHT_CHILD_FRAME = 2,
    BOOK_RIGHT_CHILD_BODY = 3,
    BOOK_RIGHT_CHILD_FILL_TEXT = 4,
    BOOK_RIGHT_CHILD_CAPTION = 5,
    BOOK_RIGHT_CHILD_EMPTY_TEXT = 6,
    BOOK_RIGHT_CHILD_NUMBER = 7,
    BOOK_RIGHT_MSG_EMPTY = 70, // param1: 1 when the page is not filled
    // Notifications of the pages and entries.
    BOOK_ENTRY_NOTIFY_FILL = 6,
    BOOK_ENTRY_NOTIFY_GO_TO = 7,
    BOOK_PAGE_NOTIFY_FILL = 6,
    BOOK_PAGE_NOTIFY_BOOK_ACTION = 7,
    BOOK_PAGE_NOTIFY_PAGE_ACTION = 8,
};

enum : uint32_t {
    BOOK_TEXT_PAGE_NUMBER = 4,
    BOOK_TEXT_LITERAL = 8,
    BOOK_TEXT_BOOK_ACTION = 31437,
    BOOK_TEXT_FILL = 69948,
    BOOK_TEXT_EMPTY_PAGE = 69949,
    BOOK_TEXT_PAGE_ACTION = 69950,
};

// The look of a contents entry's button for a page.
struct BookEntryButton {
    uint32_t kind;
    uint32_t state;
    bool enabled;
};
BookEntryButton BookEntryButtonFor(bool filled, bool hasFillItem, bool modelBook);

// What the pages ask of the rest of the client.
// Only tests install their own. The default, `s_defaults` in `bktoc.cpp`, calls the real services.
struct BookTocProcs {
    uint32_t (*GetMapKind)(); // the book action is offered in an outpost only
};
// Null puts the defaults back.
void BookTocInstall(const BookTocProcs* procs);

int BookTocPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookTocEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookLeftPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookRightPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// An entry's fill or turn request as it reaches the page that holds the entries' view: the
// request and the entry's page.
bool BookListEntryNotify(const FrameNotify* n, uint32_t viewCode, uint32_t* id, uint32_t* page);

// Shared layout steps of the pages: place a child against the top or bottom edge of the
// margins (consuming its height), optionally centred across.
void BookStackTop(uint32_t parent, uint32_t code, bool centred, Rect2f* margins);
void BookStackBottom(uint32_t parent, uint32_t code, bool centred, Rect2f* margins);
// Fills the rest of the margins with a child.
void BookFillRest(uint32_t parent, uint32_t code, const Rect2f& margins);
// Half the height of a text line of the frame.
float BookHalfLine(uint32_t frame);
