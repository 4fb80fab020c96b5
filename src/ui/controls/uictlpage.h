// The game's look for the engine's page control: the page skin names the classes of its pages
// and tabs, which draw the game's frame and tab art.
#pragma once

#include "event/frame/frame.h"

int UiCtlPageProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Classes the page control puts on its pages and on its tab buttons.
int UiCtlPageFrameProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlTabProc(const FrameMsgHdr* hdr, void* param1, void* param2);
