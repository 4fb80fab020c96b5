// The reconnect dialog asks whether to go back to a game that was left or lost. With its
// countdown flag it holds the Yes button back for three seconds, showing the seconds left.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Child codes of the dialog.
enum : uint32_t {
    DLG_RECONNECT_ICON = 0,
    DLG_RECONNECT_MESSAGE = 1,
    DLG_RECONNECT_TIMER = 2,
    DLG_RECONNECT_YES = 3,
    DLG_RECONNECT_NO = 4,
};
// Notifications to the parent.
enum : uint32_t {
    DLG_RECONNECT_NOTIFY_YES = 6,
    DLG_RECONNECT_NOTIFY_NO = 7,
};

// The frame procedure; the create parameter is a UiReconnectParams.
int DlgReconnectProc(const FrameMsgHdr* hdr, void* param1, void* param2);
