// What the item windows share: bag places, equip masks, the kinds of item drags, the answers a
// drop target gives while something is dragged over it, and the record an item drag carries.
#pragma once

#include "game/item/itcli.h"

#include <cstdint>

constexpr uint32_t INV_BAG_NONE = ITEM_BAG_SLOTS; // no bag slot
constexpr uint32_t INV_BAG_SLOT_STORAGE_MATERIALS = 5;
constexpr uint32_t INV_BAG_SLOT_UNCLAIMED = 6;
constexpr uint32_t INV_BAG_SLOT_LAST_CARRIED = 4;
constexpr uint32_t INV_CELL_ANY = 255; // any free cell of the bag
constexpr uint32_t INV_EQUIP_NONE = ITEM_EQUIP_SLOTS;
constexpr uint32_t INV_TOOL_NONE = 10; // the tool kind of an item that is no tool

// Equip masks: one bit per equip slot.
enum : uint32_t {
    EQUIP_MASK_ALL = 0x1FF,
    EQUIP_MASK_WEAPONS = 0x3,
    EQUIP_MASK_ARMOR = 0x1FC, // armour and costumes
};

// The kind word of an item drag.
enum : uint32_t {
    INV_DRAG_BOOK_PAGE = 1,
    INV_DRAG_GOLD = 3,
    INV_DRAG_STORAGE_GOLD = 4,
    INV_DRAG_ITEM = 5,
    INV_DRAG_BAG_ITEM = 6,
    INV_DRAG_UPGRADE = 11,
    INV_DRAG_DYE = 12,
    INV_DRAG_TOOL = 13,
    INV_DRAG_SALVAGE_KIT = 14,
    INV_DRAG_TYPE21 = 15,
};

// Drag-over answers; 0 refuses and no drop follows.
enum : int {
    INV_ANSWER_REFUSE = 0,
    INV_ANSWER_UPGRADE = 2,
    INV_ANSWER_MOVE = 3,
    INV_ANSWER_TRASH = 4,
    INV_ANSWER_WINDOW = 5,
    INV_ANSWER_USE = 6,
    INV_ANSWER_DYE = 7,
    INV_ANSWER_IGNORED = 8, // the drop is delivered and does nothing
    INV_ANSWER_SALVAGE = 11,
    INV_ANSWER_SALVAGE_ALT = 12,
    INV_ANSWER_TOOL = 13,
};

// The data of an item drag (the frame system copies it): the kind again and the item. A book
// page drag carries the book window's own record instead, which the slot hands on unread.
struct InvItemDrag {
    uint32_t kind;
    uint32_t itemId;
};

// Requests the item windows broadcast for the game screen to carry out; like the item
// services' notices their payloads are words, laid out by the records below. Sender and
// receivers both go through the record, so a layout read two ways does not compile.
enum : uint32_t {
    UI_MSG_INV_SALVAGE = 0x10000100,   // InvSalvageMsg
    UI_MSG_INV_DYE = 0x10000190,       // InvDyeMsg
    UI_MSG_INV_ITEM_USE = 0x1000019D,  // InvItemUseMsg
    UI_MSG_INV_ITEM_MOVE = 0x1000019E, // InvItemMoveMsg
    UI_MSG_INV_UPGRADE = 0x100001A1,   // InvUpgradeMsg
};

// A salvage was started: the kit on the target. {0, 0} forgets the pending salvage.
struct InvSalvageMsg {
    uintptr_t targetItemId;
    uintptr_t kitItemId;
};
// Dye an equippable item; also the dye window's create parameter, where either may be 0.
struct InvDyeMsg {
    uintptr_t dyeItemId;
    uintptr_t itemId;
};
// Use the item on the agent (equip it on the player or a hero).
struct InvItemUseMsg {
    uintptr_t itemId;
    uintptr_t agentId;
};
// Move the item to a bag slot and cell (INV_CELL_ANY: any free cell); askQuantity asks for
// the quantity first, else the whole stack moves.
struct InvItemMoveMsg {
    uintptr_t itemId;
    uintptr_t bagSlot;
    uintptr_t cell;
    uintptr_t askQuantity;
};
// Apply the upgrade item to the target. The first word is never written (0).
struct InvUpgradeMsg {
    uintptr_t reserved;
    uintptr_t mode; // InvSlotUpgradeMode of the upgrade's flags
    uintptr_t targetItemId;
    uintptr_t upgradeItemId;
};
static_assert(sizeof(InvSalvageMsg) == 2 * sizeof(uintptr_t));
static_assert(sizeof(InvDyeMsg) == 2 * sizeof(uintptr_t));
static_assert(sizeof(InvItemUseMsg) == 2 * sizeof(uintptr_t));
static_assert(sizeof(InvItemMoveMsg) == 4 * sizeof(uintptr_t));
static_assert(sizeof(InvUpgradeMsg) == 4 * sizeof(uintptr_t));
