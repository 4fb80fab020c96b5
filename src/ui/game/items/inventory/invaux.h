// The auxiliary bag window: the items handed to the player that are still to be taken, one
// cell each. They are dragged out one by one or all accepted at once; the window closes itself
// when the bag runs empty.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Child codes: the accept button, then cell j at INV_AUX_CHILD_CELL + j.
enum : uint32_t {
    INV_AUX_CHILD_ACCEPT = 0,
    INV_AUX_CHILD_CELL = 1,
};

// What the window asks of the item service. The default sends the server's accept request.
// Only tests install their own. The default, `s_defaults` in `invaux.cpp`, calls the real services.
struct InvAuxProcs {
    bool (*acceptAll)(int32_t bagSlot);
};
void InvAuxInstall(const InvAuxProcs* procs); // null puts the default back

// Create parameter: none.
int InvAuxProc(const FrameMsgHdr* hdr, void* param1, void* param2);
