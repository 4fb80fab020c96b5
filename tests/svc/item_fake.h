// A small stand-in for the item client's inventory, name, timer, market and file-table
// operations: each call is recorded as one line, and the plain ones (attach, place, take out,
// move, gold, equip sets) change the records the simplest way, so that a scripted session can
// watch items, bags and inventories follow the server.
#pragma once

#include <string>
#include <vector>

#include "game/item/itcli_local.h"

namespace itemfake {

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

// Stands in for the item client's operation table so that a test can read back which calls were
// made and in what order. Ops() hands out a table of the functions below, and most of them append
// one text line to the single list that Calls() owns. The ones that move items also change the
// real bag and inventory records, nearly always through Put and Remove, which keep a bag's slots
// and the item's link back to it in step. The list lasts as long as the process, so a test that
// wants a fresh one clears it through the returned reference.
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

inline void Add(const std::string& line) {
    Calls().push_back(line);
}

inline std::string N(uint32_t v) {
    return std::to_string(v);
}

// Does nothing when the slot is out of range or taken, or when the item still sits in a bag.
// Callers that relocate an item must therefore call Remove first.
inline void Put(CBag& bag, CItem& item, uint32_t slot) {
    if (slot >= bag.SlotCount() || bag.m_items[slot] || item.m_bagParent)
        return;
    bag.m_items[slot] = &item;
    ++bag.m_itemCount;
    item.m_internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    item.m_bagParent = &bag;
    item.m_slot = uint8_t(slot);
}

// Acts only when item and bag agree on the slot, so a stale link can't clear another item's place
// or lower the count twice.
inline void Remove(CItem& item) {
    CBag* bag = item.m_bagParent;
    if (!bag || item.m_slot >= bag->SlotCount() || bag->m_items[item.m_slot] != &item)
        return;
    bag->m_items[item.m_slot] = nullptr;
    --bag->m_itemCount;
    item.m_internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    item.m_bagParent = nullptr;
    item.m_slot = 0;
}

// Creating and destroying a context leave no line; only a reset does.
inline void CtxCreate(ItemCliContext&) {}
inline void CtxDestroy(ItemCliContext&) {}
inline void CtxReset(ItemCliContext&) {
    Add("reset");
}
inline bool Compose(ItemCliContext&, const CItem& item, ItemComposedNames* out) {
    // Only the last digit of the quantity is shown: 12 of "Ore" gives "Ore x2".
    out->name = item.m_nameData + u" x" + std::u16string(1, char16_t(u'0' + item.m_quantity % 10));
    out->nameSingle = item.m_nameData;
    // Without a price the description keeps whatever the caller had in it.
    if (item.m_price)
        out->description = u"price";
    return true;
}
inline void AttachBag(CInventory& inv, CBag& bag) {
    // Recorded before the checks, so a refused attach still shows up in the list.
    Add("attach " + N(inv.m_id) + " " + N(bag.m_id));
    if (bag.m_bagType == ITEM_BAG_TYPE_EQUIP) {
        if (inv.m_bagEquip)
            return;
        inv.m_bagEquip = &bag;
    } else if (bag.m_bagSlot < ITEM_BAG_SLOTS) {
        // The first bag keeps the slot; a later one is turned away without being linked to the
        // inventory.
        if (inv.m_bag[bag.m_bagSlot])
            return;
        inv.m_bag[bag.m_bagSlot] = &bag;
        if (bag.m_bagType == ITEM_BAG_TYPE_4)
            ++inv.m_bagCount4;
    }
    bag.m_inventory = &inv;
}
inline void AttachBagItem(CInventory& inv, CBag& bag, uint32_t bagSlot) {
    Add("attachItem " + N(inv.m_id) + " " + N(bag.m_id) + " " + N(bagSlot));
    // Unlike AttachBag, a taken slot doesn't stop the link to the inventory below.
    if (bagSlot < ITEM_BAG_SLOTS && !inv.m_bag[bagSlot])
        inv.m_bag[bagSlot] = &bag;
    bag.m_inventory = &inv;
}
inline void DetachBag(CInventory& inv, CBag& bag) {
    Add("detach " + N(inv.m_id) + " " + N(bag.m_id));
    // The items keep their slots and their parent bag; they just stop counting as inventory items.
    for (CItem* item : bag.m_items)
        if (item)
            item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    // Comparing pointers keeps a bag that never got the slot from evicting the one that did.
    if (inv.m_bagEquip == &bag)
        inv.m_bagEquip = nullptr;
    else if (bag.m_bagSlot < ITEM_BAG_SLOTS && inv.m_bag[bag.m_bagSlot] == &bag)
        inv.m_bag[bag.m_bagSlot] = nullptr;
}
// Empties the bag slot only; the flags of the items inside stay as they are.
inline void DetachBasicBag(CInventory& inv, CBag& bag) {
    Add("detachBasic " + N(inv.m_id) + " " + N(bag.m_id));
    if (bag.m_bagSlot < ITEM_BAG_SLOTS && inv.m_bag[bag.m_bagSlot] == &bag)
        inv.m_bag[bag.m_bagSlot] = nullptr;
}
inline void Place(CInventory& inv, CItem& item, CBag& bag, uint32_t slot) {
    Add("place " + N(inv.m_id) + " " + N(item.m_id) + " " + N(bag.m_id) + " " + N(slot));
    Put(bag, item, slot);
}
inline void TakeOut(CInventory& inv, CItem& item) {
    Add("takeOut " + N(inv.m_id) + " " + N(item.m_id));
    Remove(item);
}
inline void Move(CInventory& inv, CItem& item, CBag& bag, uint32_t slot) {
    Add("move " + N(inv.m_id) + " " + N(item.m_id) + " " + N(bag.m_id) + " " + N(slot));
    // Has to come first, because Put refuses an item that still has a parent. The target must be
    // free, or be the item's own slot, which is empty by now.
    Remove(item);
    Put(bag, item, slot);
}
inline void SwapItems(CInventory& inv, CItem& a, CItem& b) {
    Add("swap " + N(inv.m_id) + " " + N(a.m_id) + " " + N(b.m_id));
    // Both positions are read before Remove wipes them, and both items leave before either is put
    // back, since each target is held by the other. With a in slot 2 and b in slot 5, a ends in 5
    // and b in 2.
    CBag* bagA = a.m_bagParent;
    CBag* bagB = b.m_bagParent;
    const uint32_t slotA = a.m_slot, slotB = b.m_slot;
    Remove(a);
    Remove(b);
    if (bagB)
        Put(*bagB, a, slotB);
    if (bagA)
        Put(*bagA, b, slotA);
}
// Recorded only, like Compact and Resize below: the bags themselves don't change.
inline void SwapBags(CInventory& inv, uint32_t s1, uint32_t s2) {
    Add("swapBags " + N(inv.m_id) + " " + N(s1) + " " + N(s2));
}
inline void Compact(CInventory& inv, CBag& bag) {
    Add("compact " + N(inv.m_id) + " " + N(bag.m_id));
}
inline void Resize(CInventory& inv, CBag& bag, uint32_t n) {
    Add("resize " + N(inv.m_id) + " " + N(bag.m_id) + " " + N(n));
}
inline void SetEquipSet(CInventory& inv, uint32_t set, CItem* a, CItem* b) {
    // An empty hand is written as 0, and a set number out of range is recorded but changes
    // nothing.
    Add("equipSet " + N(inv.m_id) + " " + N(set) + " " + N(a ? a->m_id : 0) + " " +
        N(b ? b->m_id : 0));
    if (set < ITEM_PLAYER_EQUIP_SETS) {
        inv.m_equipSets[set].items[0] = a;
        inv.m_equipSets[set].items[1] = b;
    }
}
inline void SetActiveSet(CInventory& inv, uint32_t set) {
    Add("activeSet " + N(inv.m_id) + " " + N(set));
    inv.m_equipSetCurr = set;
}
inline void SetOverride(CInventory& inv, CItem* item) {
    Add("override " + N(inv.m_id) + " " + N(item ? item->m_id : 0));
    inv.m_overrideItem = item;
}
// Gold changes add no line, here or for storage; a test checks the totals instead.
inline void AddGold(CInventory& inv, uint32_t delta) {
    inv.m_gold += delta;
}
inline void AddStorageGold(CInventory& inv, uint32_t delta) {
    inv.m_storageGold += delta;
}
inline void SetSpec(CInventory& inv, uint32_t count, const ItemEquipSpecEntry* entries) {
    // Entries are read only when the count is nonzero, and just the first one's unlock count is
    // recorded.
    Add("spec " + N(inv.m_id) + " " + N(count) + " " + N(count ? entries[0].unlockCount : 0));
}
// Gives the same answer for every item and records nothing.
inline uint32_t SlotState(const CInventory&, const CItem&) {
    return 1;
}
inline bool Assign(ItemCliContext& ctx, uint32_t ms, uint32_t value, uint32_t itemId) {
    Add("assign " + N(ms) + " " + N(value) + " " + N(itemId));
    // A zero time ends the assignment at once; with any other the flag stays until Unassign clears
    // it.
    if (!ms)
        if (CItem* item = ItemFind(ctx, itemId))
            item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
    return true;
}
inline void Unassign(ItemCliContext& ctx, uint32_t itemId) {
    Add("unassign " + N(itemId));
    if (CItem* item = ItemFind(ctx, itemId))
        item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
}
inline void MarketAdd(ItemCliContext&, uint32_t itemId, uint32_t v1, uint32_t v2, uint32_t age) {
    Add("marketAdd " + N(itemId) + " " + N(v1) + " " + N(v2) + " " + N(age));
}
inline void MarketCommit(ItemCliContext&, uint32_t list, uint32_t value) {
    Add("marketCommit " + N(list) + " " + N(value));
}
inline void MarketRemove(ItemCliContext&, uint32_t itemId) {
    Add("marketRemove " + N(itemId));
}
// Item 7 with ids 3 and 9 gives "files 7 3 9"; with a count of 0 the ids aren't touched.
inline void FileAdd(ItemCliContext&, uint32_t itemId, uint32_t count, const uint32_t* ids) {
    std::string line = "files " + N(itemId);
    for (uint32_t i = 0; i < count; ++i)
        line += " " + N(ids[i]);
    Add(line);
}
inline void FileComposite(ItemCliContext&, uint32_t fileId) {
    Add("composite " + N(fileId));
}
inline void FileTracking(ItemCliContext&) {
    Add("tracking");
}

inline const ItemCliOps* Ops() {
    // Static, so the returned pointer stays valid after the call. Designated initializers must
    // follow the order in which ItemCliOps declares its members.
    static constexpr ItemCliOps ops = {
        .contextCreate = CtxCreate,
        .contextDestroy = CtxDestroy,
        .contextReset = CtxReset,
        .composeNames = Compose,
        .invAttachBag = AttachBag,
        .invAttachBagItem = AttachBagItem,
        .invDetachBag = DetachBag,
        .invDetachBasicBag = DetachBasicBag,
        .invPlaceItem = Place,
        .invTakeOut = TakeOut,
        .invMoveItem = Move,
        .invSwapItems = SwapItems,
        .invSwapBasicBags = SwapBags,
        .invCompactBag = Compact,
        .invResizeBag = Resize,
        .invSetEquipSet = SetEquipSet,
        .invSetActiveEquipSet = SetActiveSet,
        .invSetOverrideItem = SetOverride,
        .invAddGold = AddGold,
        .invAddStorageGold = AddStorageGold,
        .invSetEquipSpec = SetSpec,
        .invSlotState = SlotState,
        .assign = Assign,
        .unassign = Unassign,
        .marketAddPending = MarketAdd,
        .marketCommit = MarketCommit,
        .marketRemoveItem = MarketRemove,
        .fileTableAdd = FileAdd,
        .fileTableRequestComposite = FileComposite,
        .fileTableEnableTracking = FileTracking,
    };
    return &ops;
}

} // namespace itemfake
