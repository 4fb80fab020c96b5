// A game message box whose message counts seconds down once a second; at 0 it tells its
// parent as if its revert button had been pressed and closes. The creator passes the coded
// message as the create parameter, adds the game dialog class, labels the revert (no) and keep
// (yes) buttons and starts the count with DlgTimeoutStart.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    DLG_TIMEOUT_STYLES = 0x20, // the creator's frame styles
    // Notifications to the parent (those of the message dialog's no and yes buttons).
    DLG_TIMEOUT_NOTIFY_REVERT = 9,
    DLG_TIMEOUT_NOTIFY_KEEP = 11,
};

int DlgTimeoutProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Starts the count at seconds; the first tick shows it at once.
void DlgTimeoutStart(uint32_t frameId, uint32_t seconds);
