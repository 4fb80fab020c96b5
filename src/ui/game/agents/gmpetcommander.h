// The pet commander window: one pet's portrait, health and effects, and three buttons that set
// its behaviour mode; the first also sends the pet against the current hostile target, or calls
// it back. One floats for the player's own pet and one for each commanded hero's pet.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "ui/game/agents/gmagentcommander.h"

#include <cstdint>

enum : uint32_t {
    PET_COMMANDER_MSG_AGENT = 70,         // window: returns the pet (also into *p2); button: command
    UI_MSG_PET_COMMANDER_NUMBER = 0x100001a4, // GmCommanderQuery: the title's number
    UI_MSG_PET_COMMANDER_CLOSED = 0x100001ab, // UiMsgPetCommanderShown
    UI_MSG_PET_COMMANDER_QUERY = 0x100001ac,  // GmCommanderQuery: is it open?
    UI_MSG_PET_COMMANDER_OPENED = 0x100001ae, // UiMsgPetCommanderShown
};
// The words of the window's opened and closed notices, read by member by the party's entries.
struct UiMsgPetCommanderShown {
    uintptr_t pet;
};
// Child codes.
enum : uint32_t {
    PET_COMMANDER_CHILD_MODE0 = 0, // modes 0..2 at codes 0..2
    PET_COMMANDER_CHILD_DOLL = 4,
    PET_COMMANDER_CHILD_EFFECTS = 5,
    PET_COMMANDER_CHILD_HEALTH = 6,
    PET_COMMANDER_CHILD_UPKEEP = 7,
};
// What a mode button asks its window (notifications; the answer goes to *p2).
enum : uint32_t {
    PET_COMMANDER_NOTIFY_PET = 6,
    PET_COMMANDER_NOTIFY_MODE = 7,   // p1: 1 when asked for drawing
    PET_COMMANDER_NOTIFY_TARGET = 8,
    PET_COMMANDER_NOTIFY_SET_TARGET = 9, // p1: the commanded target
};

struct GmPetCommanderLayout {
    Rect2f doll, modes[3], health, upkeep, effects;
};
GmPetCommanderLayout GmPetCommanderPlace(float w, float h);

int GmPetCommanderProc(const FrameMsgHdr* hdr, void* param1, void* param2);
