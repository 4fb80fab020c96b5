// The small pieces that the book frames share: the close and contents buttons, the fold
// shades and the page holder that hosts a page's content.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    BOOK_BUTTON_STYLE_CLOSE = 0x800000,       // else the contents button
    BOOK_SHADE_MSG_MIRROR = 70,               // param1: the mirror flag
    BOOK_HOLDER_MSG_SET_CONTENT = 0x7FFFFFFF, // param1: const BookHolderContent*
    BOOK_HOLDER_CHILD_CONTENT = 0,
};
constexpr float BOOK_BUTTON_WIDTH = 64, BOOK_BUTTON_HEIGHT = 36;
constexpr float BOOK_HOLDER_WIDTH = 256, BOOK_HOLDER_HEIGHT = 450;

struct BookHolderContent {
    uint32_t styles;
    FrameProc proc;
    void* createParam;
};

int BookButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Shade A draws fold art A, shade B fold art B; the mirror flag is one per kind.
int BookShadeAProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookShadeBProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookPageHolderProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Answers a measure message (param1 of FRAME_MSG_MEASURE) with a fixed size.
void BookMeasureAs(const void* measure, Coord2f size);

// The image a book button shows: 2 disabled or pushed, 1 under the mouse, else 0.
uint32_t BookButtonImage(bool disabled, bool pushed, bool mouseOver);
