// The game's look for the engine's scroll bar, slider and scrolling view: skin classes that
// name the engine control as their base, draw the elements it asks for with the game's art and
// pass everything else on.
#pragma once

#include "event/frame/frame.h"

int UiCtlScrollProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int UiCtlSliderProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// A view whose scroll bars are game scroll bars.
int UiCtlViewProc(const FrameMsgHdr* hdr, void* param1, void* param2);
