// The game's look for the engine's edit boxes: the framed box with the game's caret, selection
// and input-language mark, game classes for the input method's windows and the caps-lock hint,
// and the list of an auto-completing edit.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

int UiCtlEditProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlEditAutoProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The class both add over their edit frame; it draws the box.
int UiCtlEditBoxProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The image of the input-language mark for the input method's language and conversion values;
// false when no mark is shown.
bool UiCtlEditImeImage(uint32_t language, uint32_t conversion, uint32_t* image);

// An edit box with a markup label before it. Create parameter: points to a UiCtlLabelEditCreate.
// Messages 70 to 81 are the edit box's; notifications 6 to 11 of the edit box come from this
// control.
struct UiCtlLabelEditCreate {
    uint32_t editStyles;
    const char16_t* label; // coded
};
enum : uint32_t {
    UI_LABELEDIT_MSG_GET_LABEL_SIZE = 82, // p2: out Coord2f
    UI_LABELEDIT_MSG_SET_LABEL_COLOR = 83, // p1: points to the colour
};
enum : uint32_t {
    UI_LABELEDIT_CHILD_EDIT = 0,
    UI_LABELEDIT_CHILD_LABEL = 1,
};
int UiCtlLabelEditProc(const FrameMsgHdr* hdr, void* param1, void* param2);
