// The game's look for the engine's list: game scroll bars, the selection frame around the
// selected row and the game's text colours.
#pragma once

#include "engine/frame/frame.h"

int UiCtlListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
