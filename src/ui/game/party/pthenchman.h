// The henchman entry of a party roster: the henchman's agent plate, selected with the roster's
// selection, reporting a click on it as a selection of the henchman.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    HENCHMAN_ENTRY_CHILD_PLATE = 0,
};

// Create value: uintptr_t[2] {party index, pointer to the party's henchman entry}, whose first
// word is the agent id.
int PtHenchmanEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
