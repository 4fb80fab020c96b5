// The small item operations behind a player's item gestures: for which character a request is
// meant (the player's own or one of the heroes, each with an inventory of its own), equip mask
// tests, moving an item or part of a stack to a bag cell, unequipping into a bag and using an
// item on a character. Bad ids, bag slots and counts from other windows or from the mirrored
// server state are refused and logged; nothing is sent for them.
#pragma once

#include "ui/game/items/inventory/invtypes.h"

#include <cstdint>

struct ItemData;

// Interface sounds of the item windows.
enum : uint32_t {
    GM_ITEM_SOUND_USE = 0,
    GM_ITEM_SOUND_MOVE,
    GM_ITEM_SOUND_DYE_MIX,
    GM_ITEM_SOUND_APPLY,
    GM_ITEM_SOUND_UPGRADE, // the default upgrade sound
    GM_ITEM_SOUND_UPGRADE_1,
    GM_ITEM_SOUND_UPGRADE_10 = GM_ITEM_SOUND_UPGRADE_1 + 9,
    GM_ITEM_SOUNDS,
};

// Item data flags the item windows read.
enum : uint32_t {
    GM_ITEM_FLAG_NO_DYE = 0x200,
};
constexpr uint32_t GM_ITEM_TYPE_DYE = 10;

bool GmDyeCanDye(uint32_t itemId);
// A mask with bits outside EQUIP_MASK_ALL is refused (false).
bool GmEquipMaskHasArmor(uint32_t equipMask);
bool GmEquipMaskHasWeapon(uint32_t equipMask);
// The controlled agent for the player's inventory, a hero's agent for its inventory; 0 else.
uint32_t GmInventoryGetAgent(uint32_t inventoryId);
// The player's inventory for the controlled agent, a hero's inventory for a hero; 0 else.
uint32_t GmAgentGetInventory(uint32_t agentId);
// True when the request went out.
bool GmItemUseOnAgent(uint32_t sourceItemId, uint32_t targetAgentId);
// Moves quantity items of the stack to the cell (INV_CELL_ANY: any free one) of a bag slot; an
// equipped item is unequipped there, an empty bag in use leaves its bag slot. A bag that still
// holds items stays. True when a request went out.
bool GmItemMove(uint32_t sourceItemId, uint32_t quantity, uint32_t targetBag, uint32_t targetCell);
bool GmItemUnequipTo(uint32_t sourceAgentId, uint32_t equipSlot, uint32_t targetBag,
                     uint32_t targetCell);
void GmItemPlaySound(uint32_t sound);

// What the item windows ask of the item and character services. The defaults call them.
// Only tests install their own. The default, `s_itemDefaults` in `gmitemhelpers.cpp`, calls the
// real services.
struct GmItemProcs {
    bool (*validate)(uint32_t itemId);
    const ItemData* (*data)(uint32_t itemId); // null for an unknown item
    uint32_t (*quantity)(uint32_t itemId);
    uint32_t (*equipSlot)(uint32_t itemId); // INV_EQUIP_NONE when not equipped
    // For a bag item in use: its bag slot and how many items its bag holds; else 21 and 0.
    void (*bagItemSlot)(uint32_t itemId, uint32_t* bagSlot, uint32_t* held);
    uint32_t (*itemInventory)(uint32_t itemId);
    uint32_t (*playerInventory)();
    uint32_t (*bagSlotId)(int32_t bagSlot);
    bool (*moveStack)(uint32_t itemId, int32_t bagSlot, uint32_t cell);
    bool (*movePart)(uint32_t itemId, uint32_t quantity, int32_t bagSlot, uint32_t cell);
    bool (*unequipBag)(uint32_t itemId, int32_t bagSlot, uint32_t cell);
    uint32_t (*controlledAgent)();
    uint32_t (*heroInventory)(uint32_t agentId);       // 0 when the agent is no hero
    uint32_t (*heroOfInventory)(uint32_t inventoryId); // the hero's agent, 0 when none
    void (*useOnOwn)(uint32_t itemId);
    void (*useOnHero)(uint32_t agentId, uint32_t itemId);
    void (*unequipOwn)(uint32_t equipSlot, uint32_t bagId, uint32_t cell);
    void (*unequipHero)(uint32_t agentId, uint32_t equipSlot, uint32_t bagId, uint32_t cell);
    bool (*canUse)(uint32_t itemId);
    uint32_t (*useKind)(uint32_t itemId);
    uint32_t (*typeEquipSlot)(uint32_t type);
    bool (*canCombine)(uint32_t baseItemId, uint32_t componentItemId);
    uint32_t (*formula)(uint32_t itemId);
    uint32_t (*modifier603)(uint32_t itemId);
    uint32_t (*modifier606)(uint32_t itemId);
    bool (*mixDye)(uint32_t targetItemId, uint32_t count, const uint32_t* dyeItemIds);
    bool (*applyItem)(uint32_t sourceItemId, uint32_t targetItemId);
    bool (*moveToInventory)(uint32_t kitItemId, uint32_t inventoryId, uint32_t targetItemId);
    void (*playSound)(uint32_t sound);
    const char16_t* (*formatGold)(uint32_t amount, uint32_t flags); // a coded text
};
void GmItemInstall(const GmItemProcs* procs); // null puts the defaults back
const GmItemProcs& GmItem();
