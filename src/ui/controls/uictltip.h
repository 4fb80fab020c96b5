// The light frame of the game's pop-ups and small boxes: a thin border, an optional fill and an
// optional close button, without title or grips. Added with FrameAddClass (flags below) or
// named as a base. The tip button is such a panel holding one flat game button.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Class flags of UiCtlTipProc.
enum : uint32_t {
    UI_TIP_CLOSE = 0x1,
};

enum : uint32_t {
    // param1: the new fill colour (0xAARRGGBB; alpha 0 keeps the plain border and no fill).
    UI_TIP_MSG_SET_FILL = 0x7FFFFFFF,
};

int UiCtlTipProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Messages from FRAME_MSG_EX up go on to the button; its notifications from FRAME_NOTIFY_EX
// up reach the panel's parent as the panel's own.
int UiCtlTipButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
