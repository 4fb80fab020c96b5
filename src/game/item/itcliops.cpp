// The failing records that stand in for the inventory, name, timer, market and file-table
// parts and for the agent views until they are installed.
#include <atomic>

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "game/item/itcli_local.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

// Each table has a flag of its own, so a dropped operation does not count as a reported miss for
// the views, nor the other way round.
std::atomic<bool> s_itemOpsMissLogged{false};
std::atomic<bool> s_itemViewMissLogged{false};

void ItemOpsMiss() {
    if (UpcallFirstMiss(&s_itemOpsMissLogged))
        LogMissingService("ItemCli: inventory, name, timer and market operations missing; "
                          "calls dropped");
}

void ItemViewMiss() {
    if (UpcallFirstMiss(&s_itemViewMissLogged))
        LogMissingService("ItemCli: agent views missing; calls dropped");
}

void ItemNullCtx(ItemCliContext&) {
    ItemOpsMiss();
}
// Returns false and leaves the names record unwritten, so a caller must not read it after a false
// result.
bool ItemNullCompose(ItemCliContext&, const CItem&, ItemComposedNames*) {
    ItemOpsMiss();
    return false;
}
void ItemNullInvBag(CInventory&, CBag&) {
    ItemOpsMiss();
}
void ItemNullInvBagSlot(CInventory&, CBag&, uint32_t) {
    ItemOpsMiss();
}
void ItemNullInvItemBagSlot(CInventory&, CItem&, CBag&, uint32_t) {
    ItemOpsMiss();
}
void ItemNullInvItem(CInventory&, CItem&) {
    ItemOpsMiss();
}
void ItemNullInvItems(CInventory&, CItem&, CItem&) {
    ItemOpsMiss();
}
void ItemNullInvSlots(CInventory&, uint32_t, uint32_t) {
    ItemOpsMiss();
}
void ItemNullInvSet(CInventory&, uint32_t, CItem*, CItem*) {
    ItemOpsMiss();
}
void ItemNullInvValue(CInventory&, uint32_t) {
    ItemOpsMiss();
}
void ItemNullInvOverride(CInventory&, CItem*) {
    ItemOpsMiss();
}
void ItemNullInvSpec(CInventory&, uint32_t, const ItemEquipSpecEntry*) {
    ItemOpsMiss();
}
// Zero is also what InvSlotState gives for an item that is not in an inventory, so callers see a
// known state.
uint32_t ItemNullInvSlotState(const CInventory&, const CItem&) {
    ItemOpsMiss();
    return 0;
}
// False tells the caller that nothing was assigned.
bool ItemNullAssign(ItemCliContext&, uint32_t, uint32_t, uint32_t) {
    ItemOpsMiss();
    return false;
}
void ItemNullCtxId(ItemCliContext&, uint32_t) {
    ItemOpsMiss();
}
void ItemNullMarketAdd(ItemCliContext&, uint32_t, uint32_t, uint32_t, uint32_t) {
    ItemOpsMiss();
}
void ItemNullCtxIdValue(ItemCliContext&, uint32_t, uint32_t) {
    ItemOpsMiss();
}
void ItemNullFileAdd(ItemCliContext&, uint32_t, uint32_t, const uint32_t*) {
    ItemOpsMiss();
}

constexpr ItemCliOps NULL_ITEM_OPS = {
    .contextCreate = ItemNullCtx,
    .contextDestroy = ItemNullCtx,
    .contextReset = ItemNullCtx,
    .composeNames = ItemNullCompose,
    .invAttachBag = ItemNullInvBag,
    .invAttachBagItem = ItemNullInvBagSlot,
    .invDetachBag = ItemNullInvBag,
    .invDetachBasicBag = ItemNullInvBag,
    .invPlaceItem = ItemNullInvItemBagSlot,
    .invTakeOut = ItemNullInvItem,
    .invMoveItem = ItemNullInvItemBagSlot,
    .invSwapItems = ItemNullInvItems,
    .invSwapBasicBags = ItemNullInvSlots,
    .invCompactBag = ItemNullInvBag,
    .invResizeBag = ItemNullInvBagSlot,
    .invSetEquipSet = ItemNullInvSet,
    .invSetActiveEquipSet = ItemNullInvValue,
    .invSetOverrideItem = ItemNullInvOverride,
    .invAddGold = ItemNullInvValue,
    .invAddStorageGold = ItemNullInvValue,
    .invSetEquipSpec = ItemNullInvSpec,
    .invSlotState = ItemNullInvSlotState,
    .assign = ItemNullAssign,
    .unassign = ItemNullCtxId,
    .marketAddPending = ItemNullMarketAdd,
    .marketCommit = ItemNullCtxIdValue,
    .marketRemoveItem = ItemNullCtxId,
    .fileTableAdd = ItemNullFileAdd,
    .fileTableRequestComposite = ItemNullCtxId,
    .fileTableEnableTracking = ItemNullCtx,
};

void ItemNullViewId(uint32_t) {
    ItemViewMiss();
}
void ItemNullViewIds(uint32_t, uint32_t) {
    ItemViewMiss();
}
// Returns 0 and does not write through the pointer, so the caller's buffer keeps what it held.
uint32_t ItemNullManifest(uint32_t, uint32_t, uint32_t*) {
    ItemViewMiss();
    return 0;
}

constexpr ItemCliViewProcs NULL_ITEM_VIEWS = {
    .itemViewRefresh = ItemNullViewId,
    .itemViewRemoveAll = ItemNullViewIds,
    .itemViewCreate = ItemNullViewIds,
    .itemViewSetValue = ItemNullViewIds,
    .itemViewRemove = ItemNullViewId,
    .itemExpectAppearance = ItemNullViewIds,
    .compositeForgetItem = ItemNullViewId,
    .compositeGetManifestFiles = ItemNullManifest,
};

// constinit makes the compiler refuse any start-up code here, so both slots are ready before
// dynamic initialisers run in other files.
constinit CUpcall<ItemCliOps> s_itemOps(&NULL_ITEM_OPS);
constinit CUpcall<ItemCliViewProcs> s_itemViews(&NULL_ITEM_VIEWS);

} // namespace

// Operations and view procs are installed separately, so one table can be real while the other
// still drops its calls.
void ItemCliSetOps(const ItemCliOps* ops) {
    s_itemOps.Install(ops);
}

const ItemCliOps& ItemCliGetOps() {
    return s_itemOps.Get();
}

// The null tables are local to this file; this accessor and the one for the views are how other
// code gets their addresses.
const ItemCliOps* ItemCliNullOps() {
    return &NULL_ITEM_OPS;
}

const ItemCliViewProcs* ItemCliNullViewProcs() {
    return &NULL_ITEM_VIEWS;
}

void ItemCliSetViewProcs(const ItemCliViewProcs* procs) {
    s_itemViews.Install(procs);
}

const ItemCliViewProcs& ItemCliGetViewProcs() {
    return s_itemViews.Get();
}
