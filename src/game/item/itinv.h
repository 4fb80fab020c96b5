// Inventory operations: bags attach and detach, items move between bag slots, swap, compact and
// resize, the local player's equip sets follow the equipment bag, the override item takes over
// the weapon slots, and the equip spec is kept. The server's item messages drive
// them; each change is told to the windows. Interactive thread only.
#pragma once

#include <cstdint>

#include "game/item/itcli.h"

// UI notices, payloads of 32-bit words.
enum : uint32_t {
    UI_MSG_ITEM_BAG_SLOT = 0x100000E1,         // UiMsgItemBagSlot
    UI_MSG_ITEM_BAG_COMPACTED = 0x100000E2,    // UiMsgItemBag
    UI_MSG_ITEM_BAGS_SWAPPED = 0x100000E3,     // UiMsgItemBagsSwapped
    UI_MSG_ITEM_BAG_REMOVED = 0x100000E4,      // UiMsgItemBag
    UI_MSG_ITEM_BAG_SIZE = 0x100000E5,         // UiMsgItemBagSize
    UI_MSG_ITEM_EQUIP_SET = 0x100000E7,        // UiMsgItemEquipSet
    UI_MSG_ITEM_EQUIP_SET_ITEM = 0x100000E9,   // UiMsgItemEquipSetItem
    UI_MSG_ITEM_GOLD = 0x100000EA,             // inventory, gold
    UI_MSG_ITEM_STORAGE_GOLD = 0x100000EB,     // inventory, storage gold
    UI_MSG_ITEM_ADDED_TO_BAG = 0x100000EC,     // UiMsgItemInBag
    UI_MSG_ITEM_SLOT_STATE = 0x100000ED,       // UiMsgItemSlotState
    UI_MSG_ITEM_EQUIP_SET_SLOT = 0x100000EE,   // UiMsgItemEquipSetSlot
    UI_MSG_ITEM_REMOVED_FROM_BAG = 0x100000EF, // UiMsgItemInBag
    UI_MSG_ITEM_UNEQUIPPED = 0x100000F0,       // UiMsgItemUnequipped
    UI_MSG_ITEM_EQUIP_SPEC = 0x100000F8,       // UiMsgItemEquipSpec
};
// The words of the bag notices read by several windows, as the inventory posts them.
struct UiMsgItemBagSlot {
    uintptr_t inventory;
    uintptr_t bagSlot;
    uintptr_t bagItem; // the bag's own item
};
// A bag compacted or gone.
struct UiMsgItemBag {
    uintptr_t inventory;
    uintptr_t bagSlot;
};
struct UiMsgItemBagsSwapped {
    uintptr_t inventory;
    uintptr_t bagSlot1;
    uintptr_t bagSlot2;
};
struct UiMsgItemBagSize {
    uintptr_t inventory;
    uintptr_t bagSlot;
    uintptr_t slotCount;
};
// An item entered or left a slot of a bag: one layout for both, as one place posts them.
struct UiMsgItemInBag {
    uintptr_t inventory;
    uintptr_t item;
    uintptr_t bagSlot;
    uintptr_t slot; // the slot in the bag
};
// The words of the equipment notices read by several windows, as the inventory posts them.
struct UiMsgItemEquipSet {
    uintptr_t inventory;
    uintptr_t set; // the weapon set now in hand
};
struct UiMsgItemSlotState {
    uintptr_t inventory;
    uintptr_t item;
    uintptr_t slot; // the equip slot
    uintptr_t state;
};
struct UiMsgItemUnequipped {
    uintptr_t inventory;
    uintptr_t item;
    uintptr_t slot; // the equip slot
};
struct UiMsgItemEquipSpec {
    uintptr_t inventory;
};
// An equip set was written, whether its items changed or not.
struct UiMsgItemEquipSetItem {
    uintptr_t inventory;
    uintptr_t set;
};
static_assert(sizeof(UiMsgItemEquipSetItem) == 2 * sizeof(uintptr_t));
// An item joined or left an equip set.
struct UiMsgItemEquipSetSlot {
    uintptr_t inventory;
    uintptr_t item;
    uintptr_t mask; // the item's equip sets now, one bit per set
};
static_assert(sizeof(UiMsgItemEquipSetSlot) == 3 * sizeof(uintptr_t));

// Most slots a bag may have: an item keeps its slot in a byte.
constexpr uint32_t ITEM_INV_MAX_BAG_SLOTS = 256;

// The equip spec of an inventory. Clearing asks the server for it again.
void ItemCliClearEquipSpec(uint32_t inventoryId);
bool ItemCliHasEquipSpec(uint32_t inventoryId);
// Copies the 200-byte block; false (block zeroed) until the server's equip spec arrived.
bool ItemCliGetEquipSpec(uint32_t inventoryId, ItemEquipSpecBlock* out);

// Puts the inventory, name, timer, market and file-table parts under the item client; the
// services' registration does it. Removing puts the failing record back.
void ItemCliInstallParts();
void ItemCliRemoveParts();
