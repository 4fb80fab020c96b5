// The button: push button, check box and radio button in one class. It follows the primary
// mouse button with the usual press, drag-out and release rules, clicks on a key, a hotkey or
// its caption's mnemonic, groups radio buttons among its siblings and can blink its caption.
// Its own drawing is a plain default; skins stacked above it answer messages 1, 79 and 80.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    CTLBTN_STYLE_CANCEL = 0x2000,
    CTLBTN_STYLE_DEFAULT = 0x4000,
    CTLBTN_STYLE_CHECKBOX = 0x8000,
    CTLBTN_STYLE_CLICK_ON_PRESS = 0x10000,
    CTLBTN_STYLE_NO_MARK = 0x20000,
    CTLBTN_STYLE_RADIO = 0x40000,
    CTLBTN_STYLE_GROUP = 0x80000,
    CTLBTN_STYLE_WIDTH_MASK = 0x300000,
    CTLBTN_STYLE_ENTER = 0x400000,
};

enum : uint32_t {
    CTLBTN_MSG_CLICK = 70,
    CTLBTN_MSG_SET_CHECKED = 71,
    CTLBTN_MSG_GET_CHECKED = 72,
    CTLBTN_MSG_GET_PUSHED = 73,
    CTLBTN_MSG_SET_IMAGE_INDEX = 74,
    CTLBTN_MSG_SET_IMAGE_LIST = 75,
    CTLBTN_MSG_SET_CODED_TEXT = 76,
    CTLBTN_MSG_SET_BLINK = 77,
    CTLBTN_MSG_SET_TEXT = 78,
    CTLBTN_MSG_DRAW_CAPTION = 79,
    CTLBTN_MSG_MARK_METRICS = 80,
};

enum : uint32_t {
    CTLBTN_NOTIFY_CLICK = 6,
    CTLBTN_NOTIFY_CHECKED = 7,
    CTLBTN_NOTIFY_UNCHECKED = 8,
};

// p2 of CTLBTN_MSG_MARK_METRICS, cleared by the button; a skin fills it.
struct CtlBtnMarkMetrics {
    float height;
    float width;
    float gap;
};

// The frame message a window sends its default button to press it: p1 points to two words,
// the second 1 to press.
constexpr uint32_t CTLBTN_FRAME_MSG_PRESS = 15;

int CtlBtnProc(const FrameMsgHdr* hdr, void* param1, void* param2);

void CtlBtnSetCodedText(uint32_t frameId, const char16_t* codedText);
void CtlBtnSetText(uint32_t frameId, const char16_t* text);
