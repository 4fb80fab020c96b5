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
// services' notices their payloads are arrays of words.
enum : uint32_t {
    UI_MSG_INV_SALVAGE = 0x10000100, // {target item, kit item}
    UI_MSG_INV_DYE = 0x10000190,     // {dye item, target item}
    UI_MSG_INV_ITEM_USE = 0x1000019D,
    UI_MSG_INV_ITEM_MOVE = 0x1000019E,
    UI_MSG_INV_UPGRADE = 0x100001A1, // {reserved, mode, target item, upgrade item}
};
// Word indexes of the item services' bag notices {inventory, item, bag slot, cell}.
enum : uint32_t {
    INV_MSG_WORD_INVENTORY = 0,
    INV_MSG_WORD_ITEM = 1,
    INV_MSG_WORD_BAG = 2,
    INV_MSG_WORD_CELL = 3,
};
