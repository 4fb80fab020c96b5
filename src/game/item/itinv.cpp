/*
 * Keeps an inventory's bags, items, equip sets, gold and equip spec in step and posts UI notices
 * about the changes. An item's place is stored twice, in the bag's slot array and in the item's
 * own parent and slot, and set membership is stored both in the set and as a mask on the item.
 * Moves and swaps are built from one removal and one placement step, which also resync the active
 * set when equip slot 0 or 1 changes. An equip spec must be cleared once, which allocates it,
 * before it can be filled and read.
 */
#include "game/item/itinv.h"

#include <cstring>

#include "base/rtl/log.h"
#include "game/item/itinv_local.h"
#include "game/svc/svc.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

uintptr_t InvItemId(const CItem* item) {
    return item ? item->m_id : 0;
}

bool InvIsEquipBag(const CBag& bag) {
    return bag.m_bagType == ITEM_BAG_TYPE_EQUIP;
}

// The bag kinds whose item changes the windows follow slot by slot.
bool InvIsListedBag(const CBag& bag) {
    return bag.m_bagType == ITEM_BAG_TYPE_BASIC || bag.m_bagType == ITEM_BAG_TYPE_3 ||
           bag.m_bagType == ITEM_BAG_TYPE_4 || bag.m_bagType == ITEM_BAG_TYPE_5;
}

void InvPostSlotState(const CInventory& inv, const CItem& item, uint32_t slot, uint32_t state) {
    const UiMsgItemSlotState notice = {inv.m_id, item.m_id, slot, state};
    SvcPostUiRecord(UI_MSG_ITEM_SLOT_STATE, notice);
}

// Only basic bags are announced. The bag notice goes out before those for its items, so a listener
// knows the bag by the time its contents arrive.
void InvNotifyBagAttached(const CInventory& inv, const CBag& bag) {
    if (bag.m_bagType != ITEM_BAG_TYPE_BASIC)
        return;
    const UiMsgItemBagSlot attached = {
        .inventory = inv.m_id, .bagSlot = bag.m_bagSlot, .bagItem = InvItemId(bag.m_item)};
    SvcPostUiRecord(UI_MSG_ITEM_BAG_SLOT, attached);
    for (uint32_t slot = 0; slot < bag.SlotCount(); ++slot)
        if (const CItem* item = bag.m_items[slot]) {
            const UiMsgItemInBag added = {
                .inventory = inv.m_id, .item = item->m_id, .bagSlot = bag.m_bagSlot, .slot = slot};
            SvcPostUiRecord(UI_MSG_ITEM_ADDED_TO_BAG, added);
        }
}

// Mirrors the attach order: the items are reported gone first and the bag last. It reads the bag's
// slots, so they must still be filled when it runs.
void InvNotifyBagDetached(const CInventory& inv, const CBag& bag) {
    if (bag.m_bagType != ITEM_BAG_TYPE_BASIC)
        return;
    for (uint32_t slot = 0; slot < bag.SlotCount(); ++slot)
        if (const CItem* item = bag.m_items[slot]) {
            const UiMsgItemInBag removed = {
                .inventory = inv.m_id, .item = item->m_id, .bagSlot = bag.m_bagSlot, .slot = slot};
            SvcPostUiRecord(UI_MSG_ITEM_REMOVED_FROM_BAG, removed);
        }
    const UiMsgItemBag detached = {.inventory = inv.m_id, .bagSlot = bag.m_bagSlot};
    SvcPostUiRecord(UI_MSG_ITEM_BAG_REMOVED, detached);
}

bool InvIsBasicSlot(uint32_t slot) {
    return slot >= ITEM_BAG_SLOT_BASIC_FIRST && slot <= ITEM_BAG_SLOT_BASIC_LAST;
}

void InvPostPair(uint32_t msg, uint32_t inventoryId, uint32_t value) {
    const uintptr_t words[] = {inventoryId, value};
    SvcPostUi(msg, words);
}

// A missing context and an unknown id are reported alike, and both give null.
CInventory* InvFindReported(uint32_t inventoryId) {
    ItemCliContext* ctx = ItemCliGetContext();
    CInventory* inv = ctx ? InventoryFind(*ctx, inventoryId) : nullptr;
    if (!inv)
        ItemCliReport("inventory");
    return inv;
}

// An item lies in one slot only: a place it still holds is given up before it takes another.
void InvLeaveOldSlot(CItem& item) {
    // Clears both sides of the item's place without posting a notice; an item without a parent bag
    // is left as it is.
    CBag* old = item.m_bagParent;
    if (!old)
        return;
    // The slot is emptied only if it really holds this item. Otherwise another item would be wiped
    // out and the count lowered wrongly.
    if (old->GetItem(item.m_slot) == &item) {
        LogMsg(LOG_ERROR, "ItemCli: item %u still lay in bag %u slot %u, taken from there",
               item.m_id, old->m_id, uint32_t(item.m_slot));
        old->m_items[item.m_slot] = nullptr;
        --old->m_itemCount;
    }
    item.m_bagParent = nullptr;
    item.m_slot = 0;
}

// A bag that moves to another inventory leaves no pointer behind in the old one.
void InvForgetBag(CInventory& inv, CBag& bag) {
    // Attaching again to the same inventory changes nothing here, so the later check for an
    // occupied slot still sees the bag.
    CInventory* old = bag.m_inventory;
    if (!old || old == &inv)
        return;
    if (old->m_bagEquip == &bag)
        old->m_bagEquip = nullptr;
    // Searches all slots by pointer instead of trusting the bag's slot number, which may already
    // be set for the new inventory.
    for (CBag*& p : old->m_bag)
        if (p == &bag) {
            p = nullptr;
            if (bag.m_bagType == ITEM_BAG_TYPE_4 && old->m_bagCount4)
                --old->m_bagCount4;
        }
    bag.m_inventory = nullptr;
}

} // namespace

// ---- Bags ----

void InvAttachBag(CInventory& inv, CBag& bag) {
    InvForgetBag(inv, bag);
    // The equip bag has a pointer of its own and no entry in m_bag, so its slot number is not
    // checked.
    if (InvIsEquipBag(bag)) {
        if (inv.m_bagEquip) {
            ItemCliReport("!m_bagEquip");
            return;
        }
        inv.m_bagEquip = &bag;
    } else {
        if (bag.m_bagSlot >= ITEM_BAG_SLOTS)
            return;
        if (inv.m_bag[bag.m_bagSlot]) {
            ItemCliReport("!m_bag[bagSlot]");
            return;
        }
        inv.m_bag[bag.m_bagSlot] = &bag;
    }
    if (bag.m_bagType == ITEM_BAG_TYPE_4)
        ++inv.m_bagCount4;
    // Items already in the bag become inventory items together with it; IsInInventory is a
    // precondition for swaps and slot states.
    for (CItem* item : bag.m_items)
        if (item)
            item->m_internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    bag.m_inventory = &inv;
    InvNotifyBagAttached(inv, bag);
}

// For a bag that may itself be an item. The notices use the bag's own m_bagSlot, so it should
// already agree with bagSlot.
void InvAttachBagItem(CInventory& inv, CBag& bag, uint32_t bagSlot) {
    if (bagSlot >= ITEM_BAG_SLOTS) {
        ItemCliReport("bagSlot < ITEM_BAG_SLOTS");
        return;
    }
    InvForgetBag(inv, bag);
    // The bag's item sits in a bag slot, not inside another bag: it points to its bag through
    // m_bag and has no parent.
    if (CItem* item = bag.m_item) {
        InvLeaveOldSlot(*item);
        item->m_internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
        item->m_bag = &bag;
        item->m_bagParent = nullptr;
    }
    bag.m_inventory = &inv;
    inv.m_bag[bagSlot] = &bag;
    InvNotifyBagAttached(inv, bag);
}

// Ownership is checked before anything changes, so a bag that this inventory does not hold at its
// slot is reported and left alone.
void InvDetachBag(CInventory& inv, CBag& bag) {
    if (InvIsEquipBag(bag)) {
        if (inv.m_bagEquip != &bag) {
            ItemCliReport("m_bagEquip");
            return;
        }
    } else if (bag.m_bagSlot >= ITEM_BAG_SLOTS || inv.m_bag[bag.m_bagSlot] != &bag) {
        ItemCliReport("m_bag[bagSlot]");
        return;
    }
    // Items stay in the bag's slots and lose only the inventory mark and their equip sets, so the
    // sets keep no pointer to an item that left with its bag.
    for (CItem* item : bag.m_items) {
        if (!item)
            continue;
        item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
        if (item->m_equipSetMask)
            InvLeaveEquipSets(inv, *item);
    }
    if (InvIsEquipBag(bag))
        inv.m_bagEquip = nullptr;
    else
        inv.m_bag[bag.m_bagSlot] = nullptr;
    if (bag.m_bagType == ITEM_BAG_TYPE_4 && inv.m_bagCount4)
        --inv.m_bagCount4;
    // Works this late because the bag still holds its items, which are listed as removed before
    // the bag itself.
    InvNotifyBagDetached(inv, bag);
}

// Lighter than InvDetachBag: it clears the slot entry and posts the notices, but leaves the items'
// flags and equip sets as they are.
void InvDetachBasicBag(CInventory& inv, CBag& bag) {
    if (!InvIsBasicSlot(bag.m_bagSlot)) {
        ItemCliReport(
            "bagSlot >= ITEM_BAG_SLOT_BASIC_FIRST && bagSlot <= ITEM_BAG_SLOT_BASIC_LAST");
        return;
    }
    inv.m_bag[bag.m_bagSlot] = nullptr;
    InvNotifyBagDetached(inv, bag);
}

// ---- Items ----

void InvPlaceItem(CInventory& inv, CItem& item, CBag& bag, uint32_t slot) {
    // These checks come before the item leaves its old slot, so a refused placement has no effect.
    // The range tests must precede the array access.
    if (slot >= bag.SlotCount() || slot >= ITEM_INV_MAX_BAG_SLOTS || bag.m_items[slot]) {
        ItemCliReport("!bagParent->GetItem(slot)");
        return;
    }
    InvLeaveOldSlot(item);
    bag.m_items[slot] = &item;
    ++bag.m_itemCount;
    item.m_internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    item.m_bagParent = &bag;
    item.m_slot = uint8_t(slot);
    if (InvIsEquipBag(bag)) {
        // The state is worked out after the item's flag and slot are written, since InvSlotState
        // reads both.
        InvPostSlotState(inv, item, slot, InvSlotState(inv, item));
        // Slots 0 and 1 depend on each other: a two-handed item put in slot 0 turns the state of
        // slot 1 to 0, so the partner has to be posted again.
        if (slot == 0)
            InvRefreshSlotState(inv, 1);
        else if (slot == 1)
            InvRefreshSlotState(inv, 0);
    } else if (InvIsListedBag(bag)) {
        const UiMsgItemInBag added = {
            .inventory = inv.m_id, .item = item.m_id, .bagSlot = bag.m_bagSlot, .slot = slot};
        SvcPostUiRecord(UI_MSG_ITEM_ADDED_TO_BAG, added);
    }
    // Runs once the bag is up to date, because the sync copies slots 0 and 1 of the equip bag into
    // the active set.
    if (InvIsEquipBag(bag) && slot <= 1)
        InvSyncEquipSet(inv);
}

void InvRemoveItem(CInventory& inv, CItem& item, CBag* bag, uint32_t slot) {
    if (!bag) {
        ItemCliReport("bag");
        return;
    }
    // Guards against a stale place: the slot must hold this very item before it is emptied and the
    // count lowered.
    if (bag->GetItem(slot) != &item) {
        ItemCliReport("bag->GetItem(slot) == item");
        return;
    }
    bag->m_items[slot] = nullptr;
    --bag->m_itemCount;
    item.m_internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    item.m_bagParent = nullptr;
    item.m_slot = 0;
    // Uses the slot passed in, as the item's own slot has just been reset to 0.
    const UiMsgItemInBag removed = {
        .inventory = inv.m_id, .item = item.m_id, .bagSlot = bag->m_bagSlot, .slot = slot};
    if (InvIsEquipBag(*bag)) {
        const UiMsgItemUnequipped notice = {inv.m_id, item.m_id, slot};
        SvcPostUiRecord(UI_MSG_ITEM_UNEQUIPPED, notice);
        if (slot == 0)
            InvRefreshSlotState(inv, 1);
        else if (slot == 1)
            InvRefreshSlotState(inv, 0);
        SvcPostUiRecord(UI_MSG_ITEM_REMOVED_FROM_BAG, removed);
    } else if (InvIsListedBag(*bag)) {
        SvcPostUiRecord(UI_MSG_ITEM_REMOVED_FROM_BAG, removed);
    }
    // With the slot now empty, the sync writes null into the active set, which also clears that
    // set's bit in the item's mask.
    if (InvIsEquipBag(*bag) && slot <= 1)
        InvSyncEquipSet(inv);
}

// The parent and slot are read before the call, which resets them. Removal from equip slot 0 or 1
// touches the active set only, so the remaining sets are cleared afterwards.
void InvTakeOut(CInventory& inv, CItem& item) {
    InvRemoveItem(inv, item, item.m_bagParent, item.m_slot);
    if (item.m_equipSetMask)
        InvLeaveEquipSets(inv, item);
}

// Sets other than the active one survive a move, unlike in InvTakeOut. Only a move into a bag of
// type 4 takes the item out of all its sets.
void InvMoveItem(CInventory& inv, CItem& item, CBag& bag, uint32_t slot) {
    if (item.m_bagParent)
        InvRemoveItem(inv, item, item.m_bagParent, item.m_slot);
    InvPlaceItem(inv, item, bag, slot);
    if (bag.m_bagType == ITEM_BAG_TYPE_4)
        InvLeaveEquipSets(inv, item);
}

void InvSwapItems(CInventory& inv, CItem& item1, CItem& item2) {
    if (!item1.IsInInventory() || !item1.m_bagParent) {
        ItemCliReport("item1->IsInInventory()");
        return;
    }
    if (!item2.IsInInventory() || !item2.m_bagParent) {
        ItemCliReport("item2->IsInInventory()");
        return;
    }
    if (&item1 == &item2)
        return;
    // Both places are saved first because InvRemoveItem clears them in the items.
    CBag* bag1 = item1.m_bagParent;
    CBag* bag2 = item2.m_bagParent;
    const uint32_t slot1 = item1.m_slot;
    const uint32_t slot2 = item2.m_slot;
    // The checks are crossed because each item goes to the other's bag: item2 ends up in bag1, so
    // bag1's type decides for item2.
    if (bag1->m_bagType == ITEM_BAG_TYPE_4)
        InvLeaveEquipSets(inv, item2);
    if (bag2->m_bagType == ITEM_BAG_TYPE_4)
        InvLeaveEquipSets(inv, item1);
    // Both items come out before either goes in, since InvPlaceItem refuses an occupied slot.
    InvRemoveItem(inv, item1, bag1, slot1);
    InvRemoveItem(inv, item2, bag2, slot2);
    InvPlaceItem(inv, item1, *bag2, slot2);
    InvPlaceItem(inv, item2, *bag1, slot1);
}

void InvSwapBasicBags(CInventory& inv, uint32_t slot1, uint32_t slot2) {
    if (!InvIsBasicSlot(slot1)) {
        ItemCliReport("slot1 >= ITEM_BAG_SLOT_BASIC_FIRST && slot1 <= ITEM_BAG_SLOT_BASIC_LAST");
        return;
    }
    if (!InvIsBasicSlot(slot2)) {
        ItemCliReport("slot2 >= ITEM_BAG_SLOT_BASIC_FIRST && slot2 <= ITEM_BAG_SLOT_BASIC_LAST");
        return;
    }
    CBag* first = inv.m_bag[slot1];
    inv.m_bag[slot1] = inv.m_bag[slot2];
    inv.m_bag[slot2] = first;
    // The bags carry their own slot number, which detaching and the notices rely on, so it must
    // follow the swap. Either slot may be empty.
    if (inv.m_bag[slot1])
        inv.m_bag[slot1]->m_bagSlot = slot1;
    if (inv.m_bag[slot2])
        inv.m_bag[slot2]->m_bagSlot = slot2;
    const UiMsgItemBagsSwapped swapped = {
        .inventory = inv.m_id, .bagSlot1 = slot1, .bagSlot2 = slot2};
    SvcPostUiRecord(UI_MSG_ITEM_BAGS_SWAPPED, swapped);
}

void InvCompactBag(CInventory& inv, CBag& bag) {
    // Keeps the items' order and closes the gaps: A, empty, B, empty becomes A, B, empty, empty.
    // The count does not change, as no item is added or lost.
    uint32_t to = 0;
    for (uint32_t from = 0; from < bag.SlotCount(); ++from) {
        CItem* item = bag.m_items[from];
        if (!item)
            continue;
        // Clearing before writing matters when from equals to: in the other order an item that
        // need not move would be erased.
        bag.m_items[from] = nullptr;
        bag.m_items[to] = item;
        item->m_slot = uint8_t(to);
        ++to;
    }
    if (bag.m_bagType == ITEM_BAG_TYPE_BASIC) {
        const UiMsgItemBag compacted = {.inventory = inv.m_id, .bagSlot = bag.m_bagSlot};
        SvcPostUiRecord(UI_MSG_ITEM_BAG_COMPACTED, compacted);
    }
}

void InvResizeBag(CInventory& inv, CBag& bag, uint32_t slots) {
    // Checked before any slot is touched, so a refused size leaves the bag as it was.
    if (slots > ITEM_INV_MAX_BAG_SLOTS) {
        LogMsg(LOG_ERROR, "ItemCli: bag %u of %u slots is past the bound %u, not resized", bag.m_id,
               slots, ITEM_INV_MAX_BAG_SLOTS);
        return;
    }
    // Items in dropped slots lose their place, so that none points at a slot that is gone.
    for (uint32_t slot = slots; slot < bag.SlotCount(); ++slot)
        if (CItem* item = bag.m_items[slot]) {
            item->m_bagParent = nullptr;
            item->m_slot = 0;
            item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
        }
    // Runs after the loop above, which still needs the dropped slots. When the bag grows, that
    // loop does nothing and the new slots start out null.
    bag.m_items.resize(slots, nullptr);
    // Counted afresh, since any number of items may have been dropped with the cut slots.
    uint32_t count = 0;
    for (const CItem* item : bag.m_items)
        count += item != nullptr;
    bag.m_itemCount = count;
    const UiMsgItemBagSize size = {
        .inventory = inv.m_id, .bagSlot = bag.m_bagSlot, .slotCount = slots};
    SvcPostUiRecord(UI_MSG_ITEM_BAG_SIZE, size);
}

// ---- Equip slots and sets ----

uint32_t InvSlotState(const CInventory& inv, const CItem& item) {
    // Gives 1 for a slot in effect and 0 for one that is not. The item's slot is taken as an equip
    // slot without a look at its bag, so callers pass items from the equip bag.
    if (!item.IsInInventory())
        return 0;
    if (item.m_slot == 0)
        return inv.m_overrideItem ? 0 : 1;
    // Slot 1 is off under an override item or beside a two-handed item in slot 0. With slot 0
    // empty, or without an equip bag, it stays on.
    if (item.m_slot == 1) {
        if (inv.m_overrideItem)
            return 0;
        const CItem* first = inv.m_bagEquip ? inv.m_bagEquip->GetItem(0) : nullptr;
        return first && (first->m_data.flags & ITEM_DATA_FLAG_TWO_HANDED) ? 0 : 1;
    }
    return 1;
}

void InvRefreshSlotState(CInventory& inv, uint32_t slot) {
    if (inv.m_bagEquip)
        if (const CItem* item = inv.m_bagEquip->GetItem(slot))
            InvPostSlotState(inv, *item, slot, InvSlotState(inv, *item));
    // An override item of type 6 is posted for slot 0 as well, with state 1, after the covered
    // item has been posted with 0.
    if (slot == 0 && inv.m_overrideItem && inv.m_overrideItem->m_data.type == 6)
        InvPostSlotState(inv, *inv.m_overrideItem, 0, 1);
}

// The pointer is stored first because both slot states depend on it; passing null ends the
// override and posts the slots again.
void InvSetOverrideItem(CInventory& inv, CItem* item) {
    inv.m_overrideItem = item;
    InvRefreshSlotState(inv, 0);
    InvRefreshSlotState(inv, 1);
}

void InvSetEquipSet(CInventory& inv, uint32_t set, CItem* first, CItem* second) {
    if (inv.m_foreign)
        return;
    if (set >= ITEM_PLAYER_EQUIP_SETS) {
        ItemCliReport("set < ITEM_PLAYER_EQUIP_SETS");
        return;
    }
    CItem* wanted[2] = {first, second};
    for (uint32_t pos = 0; pos < 2; ++pos) {
        // A reference to the pointer inside the set, so the assignment below changes the set
        // itself.
        CItem*& held = inv.m_equipSets[set].items[pos];
        if (held == wanted[pos])
            continue;
        // The old item drops only this set's bit and keeps the others: for set 2, a mask of 0b101
        // becomes 0b001.
        if (CItem* old = held) {
            old->m_equipSetMask = uint8_t(old->m_equipSetMask & ~(1u << set));
            const UiMsgItemEquipSetSlot left = {
                .inventory = inv.m_id, .item = old->m_id, .mask = old->m_equipSetMask};
            SvcPostUiRecord(UI_MSG_ITEM_EQUIP_SET_SLOT, left);
        }
        held = wanted[pos];
        if (CItem* now = held) {
            now->m_equipSetMask = uint8_t(now->m_equipSetMask | (1u << set));
            const UiMsgItemEquipSetSlot joined = {
                .inventory = inv.m_id, .item = now->m_id, .mask = now->m_equipSetMask};
            SvcPostUiRecord(UI_MSG_ITEM_EQUIP_SET_SLOT, joined);
        }
    }
    // Posted once for each call, even if both positions already held the wanted items.
    const UiMsgItemEquipSetItem written = {.inventory = inv.m_id, .set = set};
    SvcPostUiRecord(UI_MSG_ITEM_EQUIP_SET_ITEM, written);
}

void InvSyncEquipSet(CInventory& inv) {
    if (inv.m_foreign)
        return;
    // Without an equip bag both are null, so the active set is emptied.
    CItem* first = inv.m_bagEquip ? inv.m_bagEquip->GetItem(0) : nullptr;
    CItem* second = inv.m_bagEquip ? inv.m_bagEquip->GetItem(1) : nullptr;
    InvSetEquipSet(inv, inv.m_equipSetCurr, first, second);
}

void InvLeaveEquipSets(CInventory& inv, CItem& item) {
    if (inv.m_foreign)
        return;
    // The type decides the position: 0 is the first of the pair and 1 the second. Items worn
    // elsewhere, or not at all, do not belong to sets.
    const uint32_t itemClass = ItemGetTypeEquipSlot(item.m_data.type);
    if (itemClass > 1)
        return;
    // Copied, because InvSetEquipSet clears bits in the item's mask while the loop is still
    // testing them.
    const uint32_t mask = item.m_equipSetMask;
    if (mask & ~ITEM_EQUIP_SET_MASK) {
        ItemCliReport("!(setMask & ~ITEM_EQUIP_SET_MASK)");
        return;
    }
    for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        if (!(mask & (1u << set)))
            continue;
        // Copied by value, so the partner item is read before the set is rewritten and is handed
        // back unchanged.
        const ItemClient::EquipSetPair pair = inv.m_equipSets[set];
        if (itemClass == 0)
            InvSetEquipSet(inv, set, nullptr, pair.items[1]);
        else
            InvSetEquipSet(inv, set, pair.items[0], nullptr);
    }
}

void InvSetActiveEquipSet(CInventory& inv, uint32_t set) {
    if (inv.m_foreign)
        return;
    if (set >= ITEM_PLAYER_EQUIP_SETS) {
        ItemCliReport("set < ITEM_PLAYER_EQUIP_SETS");
        return;
    }
    // Choosing the set that is already active posts nothing.
    if (set == inv.m_equipSetCurr)
        return;
    // Only the index changes here and no items are moved. The next sync writes equip slots 0 and 1
    // into the newly chosen set.
    inv.m_equipSetCurr = set;
    const UiMsgItemEquipSet notice = {.inventory = inv.m_id, .set = set};
    SvcPostUiRecord(UI_MSG_ITEM_EQUIP_SET, notice);
}

// ---- Gold ----

void InvAddGold(CInventory& inv, uint32_t delta) {
    // The notice carries the new total, not the delta.
    inv.m_gold += delta;
    InvPostPair(UI_MSG_ITEM_GOLD, inv.m_id, inv.m_gold);
}

void InvAddStorageGold(CInventory& inv, uint32_t delta) {
    inv.m_storageGold += delta;
    InvPostPair(UI_MSG_ITEM_STORAGE_GOLD, inv.m_id, inv.m_storageGold);
}

// ---- Equip spec ----

void InvSetEquipSpec(CInventory& inv, uint32_t count, const ItemEquipSpecEntry* entries) {
    // The spec must exist already; in this file ItemCliClearEquipSpec creates it.
    if (!inv.m_equipSpec) {
        ItemCliReport("m_equipSpec");
        return;
    }
    // Too many entries are cut to the limit with a log line, which keeps the copy within the fixed
    // block.
    if (count > ITEM_EQUIP_SPEC_ENTRIES) {
        LogMsg(LOG_ERROR, "ItemCli: equip spec of %u entries, only %u kept", count,
               ITEM_EQUIP_SPEC_ENTRIES);
        count = ITEM_EQUIP_SPEC_ENTRIES;
    }
    ItemEquipSpecBlock& block = inv.m_equipSpec->block;
    block.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        ItemEquipSpecEntry& to = block.entries[i];
        const ItemEquipSpecEntry& from = entries[i];
        to.equipSlot = from.equipSlot;
        to.pvpItemIndex = from.pvpItemIndex;
        // The unlock count is limited in the same way, and the stored count is the limited one, so
        // readers never run past unlockIds.
        to.unlockCount =
            from.unlockCount < ITEM_UPGRADE_SLOTS ? from.unlockCount : ITEM_UPGRADE_SLOTS;
        for (uint32_t u = 0; u < to.unlockCount; ++u)
            to.unlockIds[u] = from.unlockIds[u];
        to.color = from.color;
    }
    // Marked valid only after the block is filled, because the getters go by this value.
    inv.m_equipSpec->valid = 1;
    const UiMsgItemEquipSpec notice = {inv.m_id};
    SvcPostUiRecord(UI_MSG_ITEM_EQUIP_SPEC, notice);
}

void ItemCliClearEquipSpec(uint32_t inventoryId) {
    CInventory* inv = InvFindReported(inventoryId);
    if (!inv)
        return;
    // Allocated on first use and kept afterwards, so a later InvSetEquipSpec has a place to write.
    if (!inv->m_equipSpec)
        inv->m_equipSpec = std::make_unique<ItemEquipSpec>();
    // The old block stays in memory but is hidden from both getters until a new spec arrives. This
    // is done before the message is sent.
    inv->m_equipSpec->valid = 0;
    ItemCliSendMsg8C(inventoryId);
}

// Unlike ItemCliGetEquipSpec, an unknown inventory is not reported here; the answer is simply
// false.
bool ItemCliHasEquipSpec(uint32_t inventoryId) {
    ItemCliContext* ctx = ItemCliGetContext();
    const CInventory* inv = ctx ? InventoryFind(*ctx, inventoryId) : nullptr;
    return inv && inv->m_equipSpec && inv->m_equipSpec->valid == 1;
}

bool ItemCliGetEquipSpec(uint32_t inventoryId, ItemEquipSpecBlock* out) {
    // Cleared before any check, so after a false result the caller finds zeros and not old data.
    memset(out, 0, sizeof(*out));
    const CInventory* inv = InvFindReported(inventoryId);
    if (!inv || !inv->m_equipSpec || inv->m_equipSpec->valid != 1)
        return false;
    *out = inv->m_equipSpec->block;
    return true;
}
