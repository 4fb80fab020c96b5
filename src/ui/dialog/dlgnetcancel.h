// The overlay a window puts up while it waits for a server reply: a game message box with one
// cancel button that stays hidden for its first seconds, so that quick replies never show it.
// The window that made it handles the cancel notification and destroys it.
#pragma once

#include "event/frame/frame.h"

// The overlay keeps hidden this long after it is made (none with the -7 flag).
constexpr float DLG_NET_CANCEL_DELAY = 3.0f;

int DlgNetCancelProc(const FrameMsgHdr* hdr, void* param1, void* param2);
