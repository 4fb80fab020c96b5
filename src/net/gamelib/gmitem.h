// The item type table of the item service: for each of the 46 item types its equipment slot,
// its name text and two flag words.
#pragma once

#include <cstdint>

constexpr uint32_t GM_ITEM_TYPES = 46;
constexpr uint32_t GM_ITEM_EQUIP_NONE = 9;
// The name text of types that have no name of their own.
constexpr uint32_t GM_ITEM_NAME_DEFAULT = 100298;

struct GmItemType {
    uint32_t equipSlot; // GM_ITEM_EQUIP_NONE when the type is not equipped
    uint32_t nameTextId;
    uint32_t flags;
    uint32_t flags2;
};
static_assert(sizeof(GmItemType) == 16);

// The row of an item type, or null for a type of GM_ITEM_TYPES or more.
const GmItemType* GmItemTypeGet(uint32_t type);
// The equipment slot of an item type; types beyond the table are not equipped.
uint32_t GmItemTypeGetEquipSlot(uint32_t type);
