// The player entry of a party roster: the player's plate, the player's heroes under it (one
// hero entry each, at most seven), and the assist button for the target the player called.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

constexpr uint32_t PT_PLAYER_HEROES = 7;

enum : uint32_t {
    PLAYER_ENTRY_CHILD_PLATE = 0,
    PLAYER_ENTRY_CHILD_FLAG_MENU = 1,
    PLAYER_ENTRY_CHILD_ASSIST = 2,
    PLAYER_ENTRY_CHILD_ADD_HERO = 3,
    PLAYER_ENTRY_CHILD_HERO0 = 4, // a hero entry's code is its agent id + this
};

enum : uint32_t {
    UI_MSG_PARTY_CALLED_TARGET = 0x10000113,   // {latest caller, its target, player cleared}
    UI_MSG_PARTY_PLAYER_ACTIVE = 0x10000122,   // p1 = UiMsgPartyPlayer*
    UI_MSG_PARTY_PLAYER_INACTIVE = 0x10000124, // p1 = UiMsgPartyPlayer*
};

// The hero agents of the entry in slot order; the count written (at most max).
uint32_t PtPlayerEntryHeroes(uint32_t entryId, uint32_t* agents, uint32_t max);

// Create value: uintptr_t[2] {party index, pointer to the party's player entry}.
int PtPlayerEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
