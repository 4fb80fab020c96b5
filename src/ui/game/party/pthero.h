// The hero entry of a party roster: one hero under its owner's player entry, its agent plate
// and, for the own player's heroes, the numbered button that opens and closes the hero's
// commander window.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    HERO_ENTRY_CHILD_PLATE = 0,
    HERO_ENTRY_CHILD_COMMANDER = 1,
};
enum : uint32_t {
    HERO_ENTRY_MSG_SET_SLOT = 72, // p1: the slot index
};

// Create value: uintptr_t[2] {party index, pointer to the party's hero record}.
int PtHeroEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
