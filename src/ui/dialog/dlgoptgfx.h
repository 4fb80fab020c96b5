// The graphics page of the options window: display mode (windowed kinds or a full-screen
// resolution), refresh rate, multisampling, interface size and one overall quality level,
// with the advanced panel below. Display changes that can leave the screen unusable are
// applied at once and must be confirmed within 15 seconds, or the previous choice comes back.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Child codes.
enum : uint32_t {
    DLG_OPT_GFX_ADVANCED = 0,
    DLG_OPT_GFX_CONFIRM = 8, // the countdown dialog while a confirmation is pending
    DLG_OPT_GFX_ERROR = 9,   // the box after a change the device refused
    DLG_OPT_GFX_HEADER = 10,
    DLG_OPT_GFX_RESOLUTION = 11,
    DLG_OPT_GFX_REFRESH = 12,
    DLG_OPT_GFX_MULTISAMPLE = 13,
    DLG_OPT_GFX_QUALITY = 14,
    DLG_OPT_GFX_UI_SIZE = 15,
};
// The three windowed entries lead the resolution list.
constexpr uint32_t DLG_OPT_GFX_WINDOWED_ENTRIES = 3;
// Display modes asked of the adapter at most: a driver that never ends the list is cut off.
constexpr uint32_t DLG_OPT_GFX_MAX_MODES = 4096;

int DlgOptGrProc(const FrameMsgHdr* hdr, void* param1, void* param2);
