// The scrolling view: one page of content inside a clipping frame, with an optional header
// and scroll bars on the sides its styles allow. Control messages it does not know go on to
// the page, so a view can stand in for the control it scrolls.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    CTL_VIEW_STYLE_ALIGN_BOTTOM = 0x2000,
    CTL_VIEW_STYLE_ALIGN_RIGHT = 0x4000,
    CTL_VIEW_STYLE_SCROLL_ON_BOTTOM = 0x8000,
    CTL_VIEW_STYLE_SCROLL_ON_LEFT = 0x10000,
    CTL_VIEW_STYLE_SCROLL_ON_RIGHT = 0x20000,
    CTL_VIEW_STYLE_SCROLL_ON_TOP = 0x40000,
    CTL_VIEW_STYLE_ALWAYS_SCROLL = 0x80000,
};

enum : uint32_t {
    CTL_VIEW_MSG_SHOW_HEADER = 0x7FFFFFF3,
    CTL_VIEW_MSG_SET_VERT_POS = 0x7FFFFFF4,
    CTL_VIEW_MSG_SET_CONTENT = 0x7FFFFFF5,
    CTL_VIEW_MSG_SET_LINE_STEP = 0x7FFFFFF6,
    CTL_VIEW_MSG_SET_HORZ_POS = 0x7FFFFFF7,
    CTL_VIEW_MSG_SET_HEADER = 0x7FFFFFF8,
    CTL_VIEW_MSG_SCROLL_TO_RECT = 0x7FFFFFF9,
    CTL_VIEW_MSG_SHOW_SCROLL_BARS = 0x7FFFFFFA,
    CTL_VIEW_MSG_GET_VERT_SCROLL = 0x7FFFFFFB,
    CTL_VIEW_MSG_GET_PAGE = 0x7FFFFFFC,
    CTL_VIEW_MSG_GET_SCROLL_CLASS = 0x7FFFFFFD,
    CTL_VIEW_MSG_GET_HORZ_SCROLL = 0x7FFFFFFE,
    CTL_VIEW_MSG_GET_HEADER = 0x7FFFFFFF,
};

constexpr uint32_t CTL_VIEW_NOTIFY_CONTENT_SIZE = 0x7FFFFFFF;

// Child codes of the view.
enum : uint32_t {
    CTL_VIEW_CODE_CLIP = 0,
    CTL_VIEW_CODE_HEADER = 1,
    CTL_VIEW_CODE_HORZ_SCROLL = 2,
    CTL_VIEW_CODE_VERT_SCROLL = 3,
};

// The create parameter of the view, and the record of the content and header messages.
struct CtlViewContent {
    uint32_t styles;
    FrameProc proc;
    void* param;
};

struct CtlViewScrollData {
    uint32_t size;
    int32_t rangeMin, rangeMax;
    int32_t pos;
};
static_assert(sizeof(CtlViewScrollData) == 16);

// p1 of CTL_VIEW_NOTIFY_CONTENT_SIZE, valid during the call.
struct CtlViewSizeState {
    float pageWidth, pageHeight;
    CtlViewScrollData horz, vert;
};
struct CtlViewContentSize {
    CtlViewSizeState before, after;
};
static_assert(sizeof(CtlViewContentSize) == 80);

int CtlViewProc(const FrameMsgHdr* hdr, void* param1, void* param2);

void CtlViewShowHeader(uint32_t frameId, bool show);
void CtlViewSetVertScrollPos(uint32_t frameId, int32_t pos);
void CtlViewSetHorzScrollPos(uint32_t frameId, int32_t pos);
void CtlViewSetContent(uint32_t frameId, const CtlViewContent* content);
void CtlViewSetHeader(uint32_t frameId, const CtlViewContent* header);
void CtlViewSetLineStep(uint32_t frameId, int32_t step);
void CtlViewScrollToRect(uint32_t frameId, const Rect2f& rect);
void CtlViewShowScrollBars(uint32_t frameId, bool show);
CtlViewScrollData CtlViewGetVertScrollData(uint32_t frameId);
CtlViewScrollData CtlViewGetHorzScrollData(uint32_t frameId);
uint32_t CtlViewGetPage(uint32_t frameId);
uint32_t CtlViewGetHeader(uint32_t frameId);
