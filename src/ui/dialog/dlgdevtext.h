// The game master's text style viewer: a sample of every text style of the game with a
// description of its font, effects, colour and height, and every named markup colour written
// in its own colour.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

template <class T> class CArray;

constexpr uint32_t DLG_DEV_TEXT_STYLES = 15;
constexpr uint32_t DLG_DEV_TEXT_CHILD_VIEW = 0;

// What the viewer tells of a text style.
struct DlgDevTextStyleInfo {
    uint32_t font;    // font type
    uint32_t effects; // effect bits
    uint32_t red, green, blue;
    float height; // line height
};
// Appends the description of text style i (lines ended by "\n"); null info for a style the
// constant tables do not have.
void DlgDevTextDescribe(uint32_t style, const DlgDevTextStyleInfo* info, CArray<char16_t>* out);

int DlgDevTextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
