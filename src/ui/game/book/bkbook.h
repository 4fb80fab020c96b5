// The page-turning book: an open book of two pages a spread, turned by dragging a page edge,
// clicking a corner, or by the contents. The book frame feeds the turn state (bkturn) with
// input and time; its two sheet frames show the resting and the turning spread.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    BOOK_PAGES_CHILD_SHEET_0 = 0,
    BOOK_PAGES_CHILD_SHEET_1 = 1,
    BOOK_PAGES_CHILD_CLOSE = 2,
    BOOK_PAGES_CHILD_CONTENTS = 3,
    // To a sheet: 70 places it (param1: const BookSheetPlace*), 71 shows a spread (param1:
    // the page as an intptr_t, -1 none).
    BOOK_SHEET_MSG_PLACE = 70,
    BOOK_SHEET_MSG_SET_PAGE = 71,
    BOOK_SHEET_CHILD_LEFT = 0,
    BOOK_SHEET_CHILD_RIGHT = 1,
    BOOK_SHEET_CHILD_SHADE_A = 2,
    BOOK_SHEET_CHILD_SHADE_B = 3,
    BOOK_SHEET_CHILD_TOC_LEFT = 4,
    BOOK_SHEET_CHILD_TOC_RIGHT = 5,
    // To a page of a spread.
    BOOK_PAGE_MSG_SET = 72, // contents pages: const BookTocRange*; content pages: the page
};

struct BookSheetPlace {
    float position;
    uint32_t resting;
    uint32_t direction;
};

struct BookTocRange {
    uint32_t min, max; // the pages listed are min .. max - 1
    uint32_t side;     // 0 left, 1 right
};

// What the book asks of the rest of the client, and the frames of its pages.
// Only tests install their own. The default, `s_defaults` in `bkbook.cpp`, calls the real services.
struct BookPagesProcs {
    void (*PlaySound)(uint32_t fileId);
    uint32_t (*NowMs)();
    // The content frames of the spreads; a null one leaves its page holder empty.
    FrameProc contentsPage;
    FrameProc leftPage;
    FrameProc rightPage;
};
// Null puts the defaults back.
void BookPagesInstall(const BookPagesProcs* procs);

int BookPagesProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookSheetProc(const FrameMsgHdr* hdr, void* param1, void* param2);
