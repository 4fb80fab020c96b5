// The scroll bar: an integer range with a visible page and a position, drawn as two arrows,
// a track and a thumb. It never moves itself: every user action ends in a notification to
// the parent, which sets the position.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    CTL_SCROLL_STYLE_HORIZONTAL = 0x2000,
    CTL_SCROLL_STYLE_REVERSED = 0x4000,
    CTL_SCROLL_STYLE_ARROWS_ONLY = 0x8000,
};

enum : uint32_t {
    CTL_SCROLL_MSG_GET_METRICS = 70,
    CTL_SCROLL_MSG_GET_ELEMENT = 71,
    CTL_SCROLL_MSG_GET_SIZE = 72,
    CTL_SCROLL_MSG_GET_POS = 73,
    CTL_SCROLL_MSG_GET_RANGE = 74,
    CTL_SCROLL_MSG_SCROLL_SMOOTH = 75,
    CTL_SCROLL_MSG_ENSURE_VISIBLE = 76,
    CTL_SCROLL_MSG_SET_SIZE = 77,
    CTL_SCROLL_MSG_SET_POS = 78,
    CTL_SCROLL_MSG_SET_RANGE = 79,
};

enum : uint32_t {
    CTL_SCROLL_NOTIFY_LINE_INC = 6,
    CTL_SCROLL_NOTIFY_LINE_DEC = 7,
    CTL_SCROLL_NOTIFY_PAGE_INC = 8,
    CTL_SCROLL_NOTIFY_PAGE_DEC = 9,
    CTL_SCROLL_NOTIFY_POSITION = 10,
};

// Elements of the bar, as held by the mouse and as built.
enum : int32_t {
    CTL_SCROLL_ELEMENT_NONE = 0,
    CTL_SCROLL_ELEMENT_INC_ARROW = 1,
    CTL_SCROLL_ELEMENT_DEC_ARROW = 2,
    CTL_SCROLL_ELEMENT_PAGE_INC = 3, // the track after the thumb; built as the track
    CTL_SCROLL_ELEMENT_PAGE_DEC = 4, // the track before the thumb; built as the thumb
    CTL_SCROLL_ELEMENT_THUMB = 5,
};

struct CtlScrollRange {
    int32_t min, max;
};

// p1 of CTL_SCROLL_MSG_GET_METRICS: zero means the default.
struct CtlScrollMetrics {
    float thickness;
    float arrowLength;
};

int CtlScrollProc(const FrameMsgHdr* hdr, void* param1, void* param2);

CtlScrollRange* CtlScrollGetRange(CtlScrollRange* out, uint32_t frameId);
bool CtlScrollCanScroll(uint32_t frameId);
