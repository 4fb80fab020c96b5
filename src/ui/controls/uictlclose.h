// What the game's window frame and tip panel share: the close button's images and the one it
// shows, and the fill colour kept in the class entry's word.
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"

#include <cstdint>

// The close button's images: normal, pointer over it, pointer over it and held. Null when the
// art cannot be loaded (the button is then not drawn).
HANDLE UiCtlCloseImageListCreate();
// The image that shows the frame's close element now.
uint32_t UiCtlCloseImage(uint32_t frameId);
// The non-client state message: redraws the layers in mask when the close element changed.
void UiCtlCloseStateChanged(uint32_t frameId, const void* stateMsg, uint32_t mask);
// The fill colour message: stores the colour (0xAARRGGBB, param1) in the class entry's word
// and redraws everything when it changed.
void UiCtlSetFillColor(const FrameMsgHdr* hdr, const void* param1);
