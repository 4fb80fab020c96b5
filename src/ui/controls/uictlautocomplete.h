// The game's look for the list an auto-completing edit drops: a framed box that turns upside
// down when the list opens above its edit.
#pragma once

#include "event/frame/frame.h"

int UiCtlAutoListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
