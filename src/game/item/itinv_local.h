// The inventory operations on the item client's records, and the parts' entry points that the
// item client reaches through its operation record.
#pragma once

#include "game/item/itcli_local.h"

using ItemInventory = ItemClient::CInventory;
using ItemBag = ItemClient::CBag;
using ItemRecord = ItemClient::CItem;

void InvAttachBag(ItemInventory& inv, ItemBag& bag);
void InvAttachBagItem(ItemInventory& inv, ItemBag& bag, uint32_t bagSlot);
void InvDetachBag(ItemInventory& inv, ItemBag& bag);
void InvDetachBasicBag(ItemInventory& inv, ItemBag& bag);
void InvPlaceItem(ItemInventory& inv, ItemRecord& item, ItemBag& bag, uint32_t slot);
void InvRemoveItem(ItemInventory& inv, ItemRecord& item, ItemBag* bag, uint32_t slot);
void InvTakeOut(ItemInventory& inv, ItemRecord& item);
void InvMoveItem(ItemInventory& inv, ItemRecord& item, ItemBag& bag, uint32_t slot);
void InvSwapItems(ItemInventory& inv, ItemRecord& item1, ItemRecord& item2);
void InvSwapBasicBags(ItemInventory& inv, uint32_t slot1, uint32_t slot2);
void InvCompactBag(ItemInventory& inv, ItemBag& bag);
void InvResizeBag(ItemInventory& inv, ItemBag& bag, uint32_t slots);
void InvSetEquipSet(ItemInventory& inv, uint32_t set, ItemRecord* first, ItemRecord* second);
void InvLeaveEquipSets(ItemInventory& inv, ItemRecord& item);
void InvSetActiveEquipSet(ItemInventory& inv, uint32_t set);
void InvSyncEquipSet(ItemInventory& inv);
uint32_t InvSlotState(const ItemInventory& inv, const ItemRecord& item);
void InvRefreshSlotState(ItemInventory& inv, uint32_t slot);
void InvSetOverrideItem(ItemInventory& inv, ItemRecord* item);
void InvAddGold(ItemInventory& inv, uint32_t delta);
void InvAddStorageGold(ItemInventory& inv, uint32_t delta);
void InvSetEquipSpec(ItemInventory& inv, uint32_t count, const ItemEquipSpecEntry* entries);

// The names kept with an item (cached name flags); false without a composer.
bool ItemNameComposeItem(ItemCliContext& ctx, const ItemRecord& item, ItemComposedNames* out);
