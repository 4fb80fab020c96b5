// What the player-versus-player item windows share: the equipment categories (pages) with their
// item types, which upgrades fit a base item type, the account's upgrade unlocks, a character's
// profession, and the services the windows ask.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

class CBitArray;
struct ConstItemPvpItem;
struct ConstItemPvpUnlock;
struct ItemEquipSpecBlock;
struct ItemEquipSpecEntry;

constexpr uint32_t PVP_PAGES = 8;
constexpr uint32_t PVP_PAGE_NONE = 8;
constexpr uint32_t PVP_WEAPON_PAGES = 3; // pages 0..2; the others are armour
constexpr uint32_t PVP_ITEM_TYPE_ANY = 46;
constexpr uint32_t PVP_PROFESSION_NONE = 11;
constexpr uint32_t PVP_EQUIP_SLOT_NONE = 9;

bool PvpPageHasItemType(uint32_t page, uint32_t itemType);
// Whether an upgrade made for upgradeType can go on a base item of listType.
bool PvpUpgradeFitsType(uint32_t listType, uint32_t upgradeType);
// Item flag bits the windows test; what they mean is the item service's.
constexpr uint32_t PVP_ITEM_FLAG_PVP = 0x10000000, PVP_ITEM_FLAG_CUSTOM = 0x10;
// An item's flags word, 0 for no item; and whether it has both bits, which keeps the item's
// current-item entry offered and selected.
uint32_t PvpItemFlags(uint32_t itemId);
bool PvpItemKeepsCurrent(uint32_t itemId);
// True unless the account has unlocked the upgrade.
bool PvpUnlockIsLocked(uint32_t unlockIndex);
// The profession the windows offer items for: the controlled agent's primary, a hero's own, or
// PVP_PROFESSION_NONE.
uint32_t PvpAgentGetProfession(uint32_t agent);

// The equipment list comes from the server: the first record of the slot whose base
// item is unchanged (index 0) or belongs to the page, passing over records whose count or
// indices are out of range. False without one.
bool PvpEquipFindRecord(const ItemEquipSpecBlock& spec, uint32_t page, uint32_t slot,
                       ItemEquipSpecEntry* out);
// The first of a record's upgrades of a kind in mask; false without one.
bool PvpEquipUpgradeOfKind(const ItemEquipSpecEntry& record, uint32_t mask, uint32_t* unlock);

// The services the windows ask; the defaults call the real ones.
// Only tests install their own. The default, `s_pvpDefaults` in `pvpitemint.cpp`, calls the real
// services.
struct PvpItemProcs {
    const ConstItemPvpItem* (*item)(uint32_t index);     // index below ITEM_PVP_ITEM_COUNT
    const ConstItemPvpUnlock* (*unlock)(uint32_t index); // index below ITEM_PVP_UNLOCK_COUNT
    const CBitArray* (*unlockData)();                    // null before it arrived
    bool (*unlockDataLoaded)();
    // Coded name and description (the value word of an unlock is its coded description).
    bool (*unlockText)(uint32_t unlock, uint32_t flags, const char16_t** name, uintptr_t* value);
    bool (*itemText)(uint32_t index, uint32_t flags, const char16_t** name,
                     const char16_t** description);
    bool (*equippedText)(uint32_t itemId, uint32_t flags, uint32_t quantity, const char16_t** name,
                         const char16_t** description);
    bool (*itemLimits)(uint32_t index, uint32_t* attribute, uint32_t* level);
    uint32_t (*attribLevel)(uint32_t agent, uint32_t attribute);
    uint32_t (*equippedItem)(uint32_t inventory, uint32_t slot); // 0 for none
    uint32_t (*typeTextId)(uint32_t itemType, uint32_t flags);
    bool (*isPvpCharacter)();
    uint32_t (*primaryProfession)(uint32_t agent);
    uint32_t (*heroProfession)(uint32_t agent); // PVP_PROFESSION_NONE when the agent is no hero
    void (*clearEquipSpec)(uint32_t inventory);
    bool (*hasEquipSpec)(uint32_t inventory);
    bool (*equipSpec)(uint32_t inventory, ItemEquipSpecBlock* out);
    bool (*setPvpItem)(uint32_t inventory, uint32_t index, uint32_t count, const uint32_t* upgrades,
                       uint32_t color, uint32_t slot, uint32_t placement);
    FrameProc roster;
};
void PvpItemInstall(const PvpItemProcs* procs); // null puts the defaults back
const PvpItemProcs& PvpItem();
