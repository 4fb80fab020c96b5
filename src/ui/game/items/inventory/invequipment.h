// The equipment pane of the inventory window: the doll and the nine equip slots of one
// character (the player's own or a hero), and for the player's own character also the carried
// gold, the guild cape, the visibility toggles, the equipment-set button and the equipment
// template menu. An item dropped on an equip slot is used on the character shown, which equips
// it; the pane also tells the bag panes on which character their items are used.
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"

#include <cstdint>

// Children by code; equip slot i is INV_EQUIP_CHILD_SLOT + i.
enum : uint32_t {
    INV_EQUIP_CHILD_BACKGROUND = 0,
    INV_EQUIP_CHILD_EQUIP_SETS = 1,
    INV_EQUIP_CHILD_DOLL = 2,
    INV_EQUIP_CHILD_SLOT = 3,
    INV_EQUIP_CHILD_GOLD = 13,
    INV_EQUIP_CHILD_PVP_ITEM = 14,
    INV_EQUIP_CHILD_CAPE = 15,
    INV_EQUIP_CHILD_SAVE_LOAD = 16,
    INV_EQUIP_CHILD_VIS_FIRST = 17, // the four visibility toggles, 17 to 20
};

enum : uint32_t {
    INV_EQUIP_MSG_SET_AGENT = 70, // p1: agent id
};
// Notifications to the inventory window.
enum : uint32_t {
    INV_EQUIP_NOTIFY_EQUIP_SETS = 6, // "ConfigEquipSets" pressed
    INV_EQUIP_NOTIFY_PVP_ITEM = 7,   // "PvpItem" pressed
};

// Background cells of the equip slots.
constexpr uint32_t INV_EQUIP_CELL_OCCUPIED = 16;
constexpr uint32_t INV_EQUIP_CELL_CAPE = 17;
constexpr uint32_t INV_EQUIP_CELL_CAPE_GUILD = 18;
constexpr uint32_t INV_EQUIP_GUILD_CAPE_STATE = 20; // a guild from this state on has a cape
// The empty cell of an equip slot, and the slot flags for its item and character.
uint32_t InvEquipEmptyCell(uint32_t equipSlot);
uint32_t InvEquipSlotFlags(uint32_t equipSlot, uint32_t item, uint32_t state, bool hero);

// What the pane asks of the services around it. The defaults call them and take the
// background pictures from the archive.
// Only tests install their own. The default is `s_defaults` in `invequipment.cpp`.
struct InvEquipmentProcs {
    uint32_t (*equippedItem)(uint32_t inventory, uint32_t slot, uint32_t* state);
    uint32_t (*guildState)();
    uint32_t (*ownGuild)();
    bool (*isPvpCharacter)();
    bool (*onOutpost)();
    HANDLE (*background)(bool own); // a material the pane closes, or null
};
void InvEquipmentInstall(const InvEquipmentProcs* procs); // null puts the defaults back

int InvEquipmentProc(const FrameMsgHdr* hdr, void* param1, void* param2);
