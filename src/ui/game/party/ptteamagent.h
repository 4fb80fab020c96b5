// The team agent entry of a party roster: an allied agent or a pet. It shows the agent's plate,
// and a pet also the numbered button that opens and closes its commander window.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

enum : uint32_t {
    TEAM_AGENT_CHILD_PLATE = 0,
    TEAM_AGENT_CHILD_COMMANDER = 1,
};

enum : uint32_t {
    UI_MSG_PET_DATA_CHANGED = 0x10000049,     // UiMsgPetAdd
    UI_MSG_PET_COMMANDER_CLOSE = 0x100001AA,  // UiMsgPetCommander: to the game screen
    UI_MSG_PET_COMMANDER_OPEN = 0x100001AD,   // UiMsgPetCommander: to the game screen
    UI_MSG_PET_COMMANDER_TOGGLE = 0x100001AF, // UiMsgPetCommander: the game screen's own keys
};
// The words of the pet commander requests, as their senders fill them and the game screen
// reads them.
struct UiMsgPetCommander {
    uintptr_t pet; // the pet's agent
};

// A pet's commander number: its place among the pets after the active heroes; 0 when the
// agent is not a pet.
uint32_t PtPetCommanderNumber(uint32_t agent);

// Create value: uintptr_t[2] {party index, pointer to the agent id}.
int PtTeamAgentEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
