// The game's spin control: the game's scroll bar cut down to its two arrows. It keeps no value
// of its own; each press of an arrow (and each repeat while it is held) tells the parent to
// step its value down or up.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    UI_CTL_SPIN_MSG_SET_RANGE = 79, // p1: CtlScrollRange
};

enum : uint32_t {
    UI_CTL_SPIN_NOTIFY_DOWN = 6, // the lower arrow
    UI_CTL_SPIN_NOTIFY_UP = 7,   // the upper arrow
};

// Frames of this class always have the arrows-only style, whatever styles they are made with.
int UiCtlSpinProc(const FrameMsgHdr* hdr, void* param1, void* param2);
