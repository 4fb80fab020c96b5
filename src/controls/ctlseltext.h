// Selectable text: one line of text, optionally after a number, that can be hovered, selected
// and activated. It is the item class of selectable frame lists and brings a sort handler that
// orders items by their texts in natural order (numbers by value).
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

template <class T> class CArray;

enum : uint32_t {
    CTL_TEXTSELECTABLE_STYLE_ACTIVATE_ON_RELEASE = 0x2000,
    CTL_TEXTSELECTABLE_STYLE_LINE_HEIGHT = 0x4000,
    CTL_TEXTSELECTABLE_STYLE_SELECT_ON_HOVER = 0x8000,
};

// Messages 70 and 71 are the frame list's item messages.
enum : uint32_t {
    CTL_TEXTSELECTABLE_MSG_GET_NUMBER = 72,
    CTL_TEXTSELECTABLE_MSG_GET_SELECTABLE = 73,
    CTL_TEXTSELECTABLE_MSG_GET_SELECTED = 74,
    CTL_TEXTSELECTABLE_MSG_GET_TEXT = 75,
    CTL_TEXTSELECTABLE_MSG_SET_NUMBER = 76,
    CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE = 77,
    CTL_TEXTSELECTABLE_MSG_SET_CODED_TEXT = 78,
    CTL_TEXTSELECTABLE_MSG_SET_TEXT = 79,
    CTL_TEXTSELECTABLE_MSG_DRAW_TEXT = 80,
    CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER = 81,
    CTL_TEXTSELECTABLE_MSG_DRAW_BACKGROUND = 82,
};

// Notifications 6 and 7 are the frame list's item notifications.
enum : uint32_t {
    CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE = 8,
    CTL_TEXTSELECTABLE_NOTIFY_TEXT_DECODED = 9,
};

struct CtlTextSelectableNumber {
    int32_t number; // -1: none
    float width;
};

int CtlTextSelectableProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The shown text (or an empty string) with its terminator.
void CtlTextSelectableGetText(uint32_t frameId, CArray<char16_t>* text);
void CtlTextSelectableSetNumber(uint32_t frameId, int32_t number, float width);
// Natural order: runs of digits compare by value (read as C reads an unsigned number of base
// 0: 0x hexadecimal, a leading 0 octal); -1, 0 or 1.
int CtlTextSelectableCompare(const char16_t* str1, const char16_t* str2);
// The frame list's sort handler: nonzero when b's text orders before a's.
int CtlTextSelectableSortHandler(uint32_t itemA, uint32_t itemB);
