// The game's look for the engine's list and drop-down list: game scroll bars, the selection
// frame around the selected row, the game's text colours and the drop-down's framed box.
#pragma once

#include "event/frame/frame.h"

int UiCtlListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The drop-down list and the class of the list it opens.
int UiCtlDropListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlDropBoxProc(const FrameMsgHdr* hdr, void* param1, void* param2);
