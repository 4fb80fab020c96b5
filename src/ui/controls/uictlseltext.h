// The game's look for the engine's selectable text: game text colours and the selection frame
// behind a selected or hovered item. The input method's candidate texts use it with their
// numbers centred.
#pragma once

#include "event/frame/frame.h"

int UiCtlSelectTextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlImeItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);
