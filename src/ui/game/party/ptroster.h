// The party roster: the members of one party in lists by kind (players with their heroes,
// henchmen, pets, allied agents and, in an outpost, the parties that invited it or that it
// invited), one selection across all lists, reported to the owner, and the counts by kind.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// Member types: the selection's first word and the index of the counts.
enum : uint32_t {
    MEMBER_TYPE_HENCHMAN = 2,
    MEMBER_TYPE_HERO = 3,
    MEMBER_TYPE_INVITE_IN = 4,
    MEMBER_TYPE_INVITE_OUT = 5,
    MEMBER_TYPE_PLAYER = 9,
    MEMBER_TYPES = 10,
};

struct PtSelection {
    uint32_t memberType;
    uint32_t hasSelection;
    uint32_t id; // agent id, hero selection key, party id or player id by type
};
static_assert(sizeof(PtSelection) == 12);

enum : uint32_t {
    ROSTER_STYLE_NO_DOT = 0x1000,
    ROSTER_STYLE_TEAM_COLOR = 0x2000,
    ROSTER_STYLE_FLAT = 0x4000,
    ROSTER_STYLE_INCOMING_INVITES_ONLY = 0x8000,
    ROSTER_STYLE_NAME = 0x10000,
};

// Children by code.
enum : uint32_t {
    ROSTER_CHILD_PLAYERS = 0,
    ROSTER_CHILD_HENCHMEN = 1,
    ROSTER_CHILD_INVITES_IN = 2,
    ROSTER_CHILD_PETS = 3,
    ROSTER_CHILD_ALLIES = 4,
    ROSTER_CHILD_INVITES_OUT = 5,
    ROSTER_CHILD_ALLIES_HEADER = 7,
    ROSTER_CHILD_PETS_HEADER = 8,
    ROSTER_CHILD_NAME = 9,
};

enum : uint32_t {
    ROSTER_MSG_GET_SELECTION = 70, // p1: PtSelection*
    ROSTER_MSG_TAKE_CHANGED = 71,  // p1: uint32_t*, the changed flag, which is cleared
};
enum : uint32_t {
    ROSTER_NOTIFY_FILLED = 6,    // p1: 1 the first counted entry came, 0 the last one left
    ROSTER_NOTIFY_SELECTION = 7, // p1: const PtSelection*
};

// Between the roster and its entries.
enum : uint32_t {
    ROSTER_ENTRY_MSG_SELECT = 70,       // p1: const PtSelection* (flag 0: no longer selected)
    ROSTER_ENTRY_NOTIFY_BECAME_PET = 6, // an allied agent's entry
    ROSTER_ENTRY_NOTIFY_SELECT = 7,     // p1: const PtSelection*
};

// The roster kinds share these: the answer to ROSTER_MSG_GET_SELECTION and
// ROSTER_MSG_TAKE_CHANGED (false for any other message), and enabling a list's items.
bool PtRosterAnswerQuery(uint32_t msgId, void* p1, const PtSelection& selection,
                         uint32_t* changed);
void PtRosterEnableItems(uint32_t listId, bool enabled);

uint32_t PtRosterGetCount(uint32_t rosterId, uint32_t memberType);
uint32_t PtRosterGetTotalCount(uint32_t rosterId);

// Create value: the party index (0 the own party, else a party id).
int PtRosterProc(const FrameMsgHdr* hdr, void* param1, void* param2);
