// The game's look for the engine's edit boxes: the framed box with the game's caret, selection
// and input-language mark, game classes for the input method's windows and the caps-lock hint,
// and the list of an auto-completing edit.
#pragma once

#include "engine/frame/frame.h"

#include <cstdint>

int UiCtlEditProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlEditAutoProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The class both add over their edit frame; it draws the box.
int UiCtlEditBoxProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The image of the input-language mark for the input method's language and conversion values;
// false when no mark is shown.
bool UiCtlEditImeImage(uint32_t language, uint32_t conversion, uint32_t* image);
