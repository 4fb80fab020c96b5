// Item requests: each checks its arguments against the item client's records and queues one
// client message on the game connection. A request whose check fails sends nothing.
#include <iterator>

#include "base/rtl/log.h"
#include "game/item/itcli_local.h"
#include "game/svc/svc.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

constexpr uint32_t ITEM_REQ_PAGES = 18;
constexpr uint32_t ITEM_REQ_STORAGE_BAG_SLOT = 6;

// N comes from the braced list itself, so the count sent cannot drift from the words written; the
// first word is the message id. Braces refuse narrowing, so signed values need a cast first. The
// list is a temporary that ends with the statement, so SvcSendWords must be done with it on
// return.
template <size_t N> void ItemReqSend(const uintptr_t (&words)[N]) {
    SvcSendWords(words, uint32_t(N));
}

// The calling thread's record with the named items present; each absent one is reported.
ItemCliContext* ItemReqContext() {
    // A missing record is reported here, so callers just return false on null.
    ItemCliContext* ctx = ItemCliGetContext();
    if (!ctx)
        ItemCliReport("item client record");
    return ctx;
}

// The record, when the request's target inventory exists.
ItemCliContext* ItemReqWithInventory(uint32_t inventoryId) {
    ItemCliContext* ctx = ItemReqContext();
    // A missing inventory ends as null like a missing record, and both have been reported by then.
    if (ctx && !InventoryFind(*ctx, inventoryId)) {
        ItemCliReport("context->inventoryTable.Get(targetInventoryId)");
        return nullptr;
    }
    return ctx;
}

bool ItemReqHas(ItemCliContext& ctx, uint32_t itemId, const char* what) {
    if (ItemFind(ctx, itemId))
        return true;
    ItemCliReport(what);
    return false;
}

bool ItemReqHasItem(uint32_t itemId, const char* what = "context->itemTable.Get(itemId)") {
    ItemCliContext* ctx = ItemReqContext();
    return ctx && ItemReqHas(*ctx, itemId, what);
}

CInventory* ItemReqPlayerInventory(ItemCliContext& ctx) {
    if (!ctx.playerInventory)
        ItemCliReport("inventory");
    return ctx.playerInventory;
}

// The bag a move request names: bag slot -1 picks the first basic bag with a free slot.
CBag* ItemReqTargetBag(const CInventory& inv, int32_t bagSlot) {
    // Tested before the range check, which would refuse -1 as negative. The lowest slot with room
    // wins: if the first bag has 20 of 20 slots used, the second slot has no bag and the third bag
    // has 5 of 10 used, the third is taken.
    if (bagSlot == -1) {
        for (uint32_t s = ITEM_BAG_SLOT_BASIC_FIRST; s <= ITEM_BAG_SLOT_BASIC_LAST; ++s) {
            CBag* bag = inv.m_bag[s];
            if (bag && bag->m_itemCount < bag->SlotCount())
                return bag;
        }
        // No room anywhere gives null without a report, unlike a slot out of range.
        return nullptr;
    }
    if (bagSlot < 0 || uint32_t(bagSlot) >= ITEM_BAG_SLOTS) {
        ItemCliReport(bagSlot < 0 ? "bagSlot >= 0" : "bagSlot < ITEM_BAG_SLOTS");
        return nullptr;
    }
    // An empty slot gives null with no report, so callers must test the result.
    return inv.m_bag[bagSlot];
}

// Detects a move to the item's present place, which the callers drop silently. Bag and slot must
// both match, as another slot of the same bag is a real move. An id missing from the table counts
// as not there, so this does not prove the item exists.
bool ItemReqAlreadyThere(ItemCliContext& ctx, uint32_t itemId, const CBag* bag, uint32_t slot) {
    const CItem* item = ItemFind(ctx, itemId);
    return item && item->m_bagParent == bag && item->m_slot == slot;
}

bool ItemReqSendBare(uint32_t msgId) {
    ItemReqSend({msgId});
    return true;
}

// True means the message was handed over; nothing here waits for an answer.
bool ItemReqSendOne(uint32_t msgId, uint32_t itemId) {
    if (!ItemReqHasItem(itemId))
        return false;
    ItemReqSend({msgId, itemId});
    return true;
}

} // namespace

bool ItemCliSendMsg6C(uint32_t itemId) {
    return ItemReqSendOne(0x6C, itemId);
}

bool ItemCliSendMsg6D(uint32_t sourceItemId, uint32_t targetItemId, uint32_t value) {
    ItemCliContext* ctx = ItemReqContext();
    // The source is checked first, so with both ids unknown only the source is reported.
    if (!ctx || !ItemReqHas(*ctx, sourceItemId, "context->itemTable.Get(sourceItemId)") ||
        !ItemReqHas(*ctx, targetItemId, "context->itemTable.Get(targetItemId)"))
        return false;
    ItemReqSend({0x6D, sourceItemId, targetItemId, value});
    return true;
}

bool ItemCliUseItemOnPage(uint32_t sourceItemId, uint32_t page, int32_t bagSlot, uint32_t value) {
    ItemCliContext* ctx = ItemReqContext();
    if (!ctx || !ItemReqHas(*ctx, sourceItemId, "context->itemTable.Get(sourceItemId)"))
        return false;
    if (page >= ITEM_REQ_PAGES) {
        ItemCliReport("page < 18");
        return false;
    }
    CInventory* inv = ItemReqPlayerInventory(*ctx);
    if (!inv)
        return false;
    uint32_t bagId = 0;
    // Both -1 and ITEM_BAG_SLOTS mean no particular bag and send bag id 0. They must not reach
    // ItemReqTargetBag, where -1 would pick the first basic bag with room and ITEM_BAG_SLOTS would
    // be refused.
    if (bagSlot != -1 && bagSlot != int32_t(ITEM_BAG_SLOTS)) {
        CBag* bag = ItemReqTargetBag(*inv, bagSlot);
        if (!bag)
            return false;
        bagId = bag->m_id;
    }
    ItemReqSend({0x6E, sourceItemId, page, bagId, value});
    return true;
}

bool ItemCliSendMsg70(uint32_t itemId) {
    return ItemReqSendOne(0x70, itemId);
}

bool ItemCliMixDye(uint32_t targetItemId, uint32_t count, const uint32_t* dyeItemIds) {
    ItemCliContext* ctx = ItemReqContext();
    if (!ctx || !ItemReqHas(*ctx, targetItemId, "context->itemTable.Get(dstItemId)"))
        return false;
    if (!count || !dyeItemIds) {
        ItemCliReport("dyeItemCount > 0");
        return false;
    }
    // Has to precede the copy, because dyes holds ITEM_DYE_MIX_MAX entries and the loop runs up to
    // count.
    if (count > ITEM_DYE_MIX_MAX) {
        ItemCliReport("dyeItemCount <= ITEM_DYE_MIX_MAX");
        return false;
    }
    uint32_t dyes[ITEM_DYE_MIX_MAX] = {};
    for (uint32_t i = 0; i < count; ++i) {
        if (!ItemReqHas(*ctx, dyeItemIds[i], "context->itemTable.Get(dyeItemId[index])"))
            return false;
        dyes[i] = dyeItemIds[i];
    }
    // The message carries a pointer to the local array, so the ids must be read out before this
    // function returns. Entries from count onwards are 0.
    ItemReqSend({0x71, targetItemId, count, reinterpret_cast<uintptr_t>(dyes)});
    return true;
}

bool ItemCliPutBagInUse(uint32_t itemId, int32_t bagSlot) {
    ItemCliContext* ctx = ItemReqContext();
    // Without a record item is null too, so that failure is reported twice, first as the record
    // and then as item.
    const CItem* item = ctx ? ItemFind(*ctx, itemId) : nullptr;
    // The null test must stay first, since the later ones dereference item. A bag item that
    // already has its bag is refused.
    const char* broken = !item                              ? "item"
                         : item->GetType() != ITEM_TYPE_BAG ? "item->GetType() == ITEM_TYPE_BAG"
                         : item->GetBag()                   ? "!item->GetBag()"
                                                            : nullptr;
    if (broken) {
        ItemCliReport(broken);
        return false;
    }
    // The slot travels plus one in a single byte: -1 goes out as 0 and slot 3 as 4.
    ItemReqSend({0x72, itemId, uint32_t(bagSlot + 1) & 0xFF});
    return true;
}

bool ItemCliApplyItem(uint32_t sourceItemId, uint32_t targetItemId) {
    ItemCliContext* ctx = ItemReqContext();
    if (!ctx || !ItemReqHas(*ctx, sourceItemId, "context->itemTable.Get(srcItemId)") ||
        !ItemReqHas(*ctx, targetItemId, "context->itemTable.Get(dstItemId)"))
        return false;
    ItemReqSend({0x73, sourceItemId, targetItemId});
    return true;
}

bool ItemCliSendMsg74(uint32_t itemId, uint32_t value) {
    if (!ItemReqHasItem(itemId))
        return false;
    ItemReqSend({0x74, itemId, value});
    return true;
}

bool ItemCliSendMsg77(uint32_t itemId) {
    return ItemReqSendOne(0x77, itemId);
}

bool ItemCliSendMsg79(uint32_t itemId, int32_t bagSlot, uint32_t slot) {
    ItemCliContext* ctx = ItemReqContext();
    CInventory* inv = ctx ? ItemReqPlayerInventory(*ctx) : nullptr;
    // Each step passes on null from the one before, so testing bag also covers the record and the
    // inventory, and *ctx is used only after that test.
    const CBag* bag = inv ? ItemReqTargetBag(*inv, bagSlot) : nullptr;
    if (!bag || ItemReqAlreadyThere(*ctx, itemId, bag, slot))
        return false;
    // The bag goes out as its id, so with bagSlot -1 the message names the bag that was picked.
    ItemReqSend({0x79, itemId, bag->m_id, slot});
    return true;
}

bool ItemCliSendMsg7A(int32_t bagSlot) {
    // Other slots are turned down without a report. The direct index into m_bag below relies on
    // this test.
    if (bagSlot != int32_t(ITEM_REQ_STORAGE_BAG_SLOT))
        return false;
    ItemCliContext* ctx = ItemReqContext();
    CInventory* inv = ctx ? ItemReqPlayerInventory(*ctx) : nullptr;
    const CBag* bag = inv ? inv->m_bag[bagSlot] : nullptr;
    if (!bag)
        return false;
    ItemReqSend({0x7A, bag->m_id});
    return true;
}

bool ItemCliSendMsg7B(int32_t bagSlot, int32_t value) {
    // Refusing negatives here also shuts out -1, which ItemReqTargetBag would take as a request to
    // pick a bag.
    if (bagSlot < 0 || value < 0) {
        ItemCliReport(bagSlot < 0 ? "bagSlot >= 0" : "value >= 0");
        return false;
    }
    ItemCliContext* ctx = ItemReqContext();
    CInventory* inv = ctx ? ItemReqPlayerInventory(*ctx) : nullptr;
    // The bag is looked up only to prove that it exists; the message carries the slot number. A
    // missing inventory has been reported already, hence the test before reporting the bag.
    if (!inv || !ItemReqTargetBag(*inv, bagSlot)) {
        if (inv)
            ItemCliReport("bag");
        return false;
    }
    ItemReqSend({0x7B, uint32_t(bagSlot), uint32_t(value)});
    return true;
}

bool ItemCliSendMsg7C(uint32_t itemId, uint32_t quantity, int32_t bagSlot, uint32_t slot) {
    ItemCliContext* ctx = ItemReqContext();
    CInventory* inv = ctx ? ItemReqPlayerInventory(*ctx) : nullptr;
    const CBag* bag = inv ? ItemReqTargetBag(*inv, bagSlot) : nullptr;
    if (!bag || ItemReqAlreadyThere(*ctx, itemId, bag, slot))
        return false;
    // ItemReqAlreadyThere lets an unknown id through, so the item still has to be tested here.
    const CItem* item = ItemFind(*ctx, itemId);
    if (!item) {
        ItemCliReport("item");
        return false;
    }
    // Asking for more than the stack holds is dropped without a report: from a stack of 5, a
    // request for 6 sends nothing and one for 5 goes out.
    if (item->m_quantity < quantity)
        return false;
    ItemReqSend({0x7C, itemId, quantity, bag->m_id, slot});
    return true;
}

bool ItemCliMoveToInventory(uint32_t sourceItemId, uint32_t targetInventoryId,
                            uint32_t targetItemId) {
    // Zero ids are caught before any table is searched, and the first zero in this order is the
    // one reported.
    const char* broken = !targetInventoryId ? "targetInventoryId"
                         : !sourceItemId    ? "sourceItemId"
                         : !targetItemId    ? "targetItemId"
                                            : nullptr;
    if (broken) {
        ItemCliReport(broken);
        return false;
    }
    ItemCliContext* ctx = ItemReqWithInventory(targetInventoryId);
    if (!ctx)
        return false;
    if (!ItemReqHas(*ctx, sourceItemId, "context->itemTable.Get(sourceItemId)") ||
        !ItemReqHas(*ctx, targetItemId, "context->itemTable.Get(targetItemId)"))
        return false;
    ItemReqSend({0x7E, targetInventoryId, sourceItemId, targetItemId});
    return true;
}

bool ItemCliSendMsg7F() {
    return ItemReqSendBare(0x7F);
}

bool ItemCliSendMsg80() {
    return ItemReqSendBare(0x80);
}

bool ItemCliSendMsg81() {
    return ItemReqSendBare(0x81);
}

bool ItemCliSendMsg82(uint32_t value) {
    // Needs no item client record and sends the value as given.
    ItemReqSend({0x82, value});
    return true;
}

bool ItemCliSendMsg83(uint32_t first, uint32_t second) {
    ItemReqSend({0x83, first, second});
    return true;
}

bool ItemCliStoreBag(uint32_t itemId, int32_t bagSlot, uint32_t slot) {
    ItemCliContext* ctx = ItemReqContext();
    const CItem* item = ctx ? ItemFind(*ctx, itemId) : nullptr;
    // The reverse of ItemCliPutBagInUse: here the item must already have its bag.
    const char* broken = !item                              ? "item"
                         : item->GetType() != ITEM_TYPE_BAG ? "item->GetType() == ITEM_TYPE_BAG"
                         : !item->GetBag()                  ? "item->GetBag()"
                                                            : nullptr;
    if (broken) {
        ItemCliReport(broken);
        return false;
    }
    CInventory* inv = ItemReqPlayerInventory(*ctx);
    if (!inv)
        return false;
    // Not left to ItemReqTargetBag, because here -1 is an error and a slot without a bag is
    // allowed.
    if (bagSlot < 0 || uint32_t(bagSlot) >= ITEM_BAG_SLOTS) {
        ItemCliReport(bagSlot < 0 ? "bagSlot >= 0" : "bagSlot < ITEM_BAG_SLOTS");
        return false;
    }
    const CBag* bag = inv->m_bag[bagSlot];
    // An empty bag slot sends bag id 0. The inner slot travels plus one in a byte, so 0 goes out
    // as 1 and 0xFFFFFFFF wraps to 0.
    ItemReqSend({0x84, itemId, bag ? bag->m_id : 0, (slot + 1) & 0xFF});
    return true;
}

bool ItemCliSendMsg85(uint32_t itemId) {
    // Gives a zero id its own report, apart from that for an id missing from the table.
    if (!itemId) {
        ItemCliReport("itemId");
        return false;
    }
    return ItemReqSendOne(0x85, itemId);
}

bool ItemCliSendMsg86(uint32_t value, uint32_t upgradeItemId) {
    if (!upgradeItemId) {
        ItemCliReport("upgradeItemId");
        return false;
    }
    if (!ItemReqHasItem(upgradeItemId, "context->itemTable.Get(upgradeItemId)"))
        return false;
    ItemReqSend({0x86, value, upgradeItemId});
    return true;
}

bool ItemCliSendMsg87(uint32_t targetInventoryId, uint32_t targetItemId) {
    if (!targetInventoryId || !targetItemId) {
        ItemCliReport(!targetInventoryId ? "targetInventoryId" : "targetItemId");
        return false;
    }
    ItemCliContext* ctx = ItemReqWithInventory(targetInventoryId);
    if (!ctx)
        return false;
    if (!ItemReqHas(*ctx, targetItemId, "context->itemTable.Get(targetItemId)"))
        return false;
    ItemReqSend({0x87, targetInventoryId, targetItemId});
    return true;
}

bool ItemCliSendMsg88() {
    return ItemReqSendBare(0x88);
}

bool ItemCliSendMsg89() {
    return ItemReqSendBare(0x89);
}

bool ItemCliSetEquipColor(uint32_t equipSlot, uint32_t color) {
    // Stricter than ItemCliSetPvpItem, which also takes ITEM_EQUIP_SLOTS itself.
    if (equipSlot >= ITEM_EQUIP_SLOTS) {
        ItemCliReport("equipSlot < ITEM_EQUIP_SLOTS");
        return false;
    }
    if (color >= ITEM_COLORS) {
        ItemCliReport("color < ITEM_COLORS");
        return false;
    }
    ItemReqSend({0x8B, equipSlot, color});
    return true;
}

// No lookup and no result. Only the low sixteen bits of the id are sent, so 0x12345 goes out as
// 0x2345.
void ItemCliSendMsg8C(uint32_t inventoryId) {
    ItemReqSend({0x8C, inventoryId & 0xFFFF});
}

bool ItemCliSetPvpItem(uint32_t inventoryId, uint32_t pvpItemIndex, uint32_t unlockCount,
                       const uint32_t* unlockIds, uint32_t color, uint32_t equipSlot,
                       uint32_t slotValue) {
    ItemCliContext* ctx = ItemReqContext();
    if (!ctx)
        return false;
    // The first failed test is the one reported. A null unlockIds is accepted while unlockCount is
    // 0. The count limit also bounds the loop over the fixed array below, so ITEM_UPGRADE_SLOTS
    // must not exceed ITEM_UPGRADE_SLOTS_MAX.
    const char* broken =
        !InventoryFind(*ctx, inventoryId)     ? "context->inventoryTable.Get(inventoryId)"
        : unlockCount > ITEM_UPGRADE_SLOTS    ? "unlockCount <= ITEM_UPGRADE_SLOTS"
        : pvpItemIndex >= ITEM_PVP_ITEM_COUNT ? "pvpItemIndex < ITEM_PVP_ITEM_COUNT"
        : equipSlot > ITEM_EQUIP_SLOTS        ? "equipSlot <= ITEM_EQUIP_SLOTS"
        : unlockCount && !unlockIds           ? "unlockId"
                                              : nullptr;
    if (broken) {
        ItemCliReport(broken);
        return false;
    }
    uint16_t unlocks[ITEM_UPGRADE_SLOTS_MAX] = {};
    for (uint32_t i = 0; i < unlockCount; ++i) {
        // Compared at full width, before the cast to sixteen bits, which would turn 0x10005 into
        // 5.
        if (unlockIds[i] >= ITEM_PVP_UNLOCK_COUNT) {
            ItemCliReport("unlockId[index] < ITEM_PVP_UNLOCK_COUNT");
            return false;
        }
        unlocks[i] = uint16_t(unlockIds[i]);
    }
    // The list pointed to is local and has sixteen-bit entries, unlike the 32-bit dyes of
    // ItemCliMixDye, so it must be read at that width and before this function returns.
    ItemReqSend({0x8D, inventoryId, pvpItemIndex, unlockCount, reinterpret_cast<uintptr_t>(unlocks),
                 color, equipSlot, slotValue});
    return true;
}
