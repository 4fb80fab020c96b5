// The text button: a clickable line of text in one colour, another under the mouse, with the
// hand cursor. It clicks on release (or on press, by style) of the primary button and of
// Enter, Space and keypad Enter. The markup text control makes one per line of anchor text.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    CTL_TEXTBTN_STYLE_CLICK_ON_PRESS = 0x2000,
    CTL_TEXTBTN_STYLE_OVERRIDE_COLOR = 0x4000,
};

enum : uint32_t {
    CTL_TEXTBTN_MSG_CLICK = 70,
    CTL_TEXTBTN_MSG_GET_COLOR = 71,
    CTL_TEXTBTN_MSG_GET_HOVER_COLOR = 72,
    CTL_TEXTBTN_MSG_GET_TEXT = 73,
    CTL_TEXTBTN_MSG_GET_TEXT_LENGTH = 74,
    CTL_TEXTBTN_MSG_SET_COLOR = 75,
    CTL_TEXTBTN_MSG_SET_EFFECTS = 76,
    CTL_TEXTBTN_MSG_SET_HOVER_COLOR = 77,
    CTL_TEXTBTN_MSG_SET_OVERRIDE_COLOR = 78,
    CTL_TEXTBTN_MSG_SET_CODED_TEXT = 79,
    CTL_TEXTBTN_MSG_SET_TEXT = 80,
};

enum : uint32_t {
    CTL_TEXTBTN_NOTIFY_CLICK = 6,
    CTL_TEXTBTN_NOTIFY_HOVER = 7,
    CTL_TEXTBTN_NOTIFY_TEXT_DECODED = 8,
};

// p1 of CTL_TEXTBTN_MSG_GET_TEXT.
struct CtlTextBtnBuffer {
    char16_t* buffer;
    uint32_t length; // in characters, terminator included
};

// p1 of CTL_TEXTBTN_MSG_SET_TEXT.
struct CtlTextBtnText {
    const char16_t* text;
    uint32_t maxLength;
};

int CtlTextBtnProc(const FrameMsgHdr* hdr, void* param1, void* param2);

void CtlTextBtnGetText(uint32_t frameId, char16_t* buffer, uint32_t length);
void CtlTextBtnSetCodedText(uint32_t frameId, const char16_t* codedText);
void CtlTextBtnSetText(uint32_t frameId, const char16_t* text, uint32_t maxLength);
