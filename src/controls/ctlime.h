// The input method's windows drawn by the engine: the candidate window (up to ten numbered
// candidates of the current page, side by side with page buttons and a page counter, or one
// per line with a scroll bar) and the reading window (the keys typed so far). The edit control
// creates them and fills them from the input-method frame messages.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    CTL_IMECAND_MSG_SET_CANDIDATES = 70,
    CTL_IMECAND_MSG_GET_CLASSES = 71,
};

enum : uint32_t {
    CTL_IMEREADING_MSG_SET_READINGS = 70,
    CTL_IMEREADING_MSG_DRAW_TEXT = 71,
};

// Child codes of the candidate window; CTL_IMECAND_CHILD_TERM is never created.
enum : uint32_t {
    CTL_IMECAND_CHILD_NEXT = 0,
    CTL_IMECAND_CHILD_PREV = 1,
    CTL_IMECAND_CHILD_FIRST = 2,
    CTL_IMECAND_CHILD_TERM = 12,
    CTL_IMECAND_CHILD_SCROLL = 13,
    CTL_IMECAND_CHILD_COUNTER = 14,
};

// Input-method requests of the candidate window.
enum : uint32_t {
    CTL_IMECAND_REQUEST_CLOSE = 2,
    CTL_IMECAND_REQUEST_SELECT = 3,
    CTL_IMECAND_REQUEST_SELECT_PAGE = 4,
};

// p2 of CTL_IMECAND_MSG_GET_CLASSES, preset to the defaults.
struct CtlImeCandClasses {
    FrameProc nextProc;
    FrameProc prevProc;
    FrameProc itemProc;
    FrameProc scrollProc;
    FrameProc counterProc;
    float prevGap;
    float scrollGap;
    float counterGap;
    float numberWidth;     // side by side
    float minWidth;        // one per line
    float lineNumberWidth; // one per line
};

// p1 of CTL_IMECAND_MSG_SET_CANDIDATES is the frame system's FrameMsgImeCandidates: words
// layout, count, first number, selection (-1 none), page start, page size, candidates on the
// page, byte count of the texts; then the texts. p1 of CTL_IMEREADING_MSG_SET_READINGS is its
// FrameMsgImeReading: words layout, count, selected index, byte count; then the texts.
constexpr unsigned CTL_IMEREADING_MAX = 20;

int CtlImeCandProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int CtlImeReadingProc(const FrameMsgHdr* hdr, void* param1, void* param2);
