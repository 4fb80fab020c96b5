// The failing records that stand in for the inventory, name, timer, market and file-table
// parts and for the agent views until they are installed.
#include <atomic>

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "qv/item/itcli_local.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

// Two flags, because the two tables are installed separately: a miss in one must not silence the
// first report of the other.
std::atomic<bool> s_itemOpsMissLogged{false};
std::atomic<bool> s_itemViewMissLogged{false};

// The stubs of the operations table meet here, so the message names the whole group and not the
// call that was dropped.
void ItemOpsMiss() {
    if (UpcallFirstMiss(&s_itemOpsMissLogged))
        LogMsg(LOG_ERROR, "ItemCli: inventory, name, timer and market operations missing; "
                          "calls dropped");
}

void ItemViewMiss() {
    if (UpcallFirstMiss(&s_itemViewMissLogged))
        LogMsg(LOG_ERROR, "ItemCli: agent views missing; calls dropped");
}

// The stubs are named after their parameter lists, since one stub often fills several entries.
// None touches its arguments, so inventories, bags and items keep the state they had before the
// call.
void NullCtx(ItemCliContext&) {
    ItemOpsMiss();
}
// False tells the caller that no names were composed; the output structure is left as it was and
// must not be read as a result.
bool NullCompose(ItemCliContext&, const CItem&, ItemComposedNames*) {
    ItemOpsMiss();
    return false;
}
void NullInvBag(CInventory&, CBag&) {
    ItemOpsMiss();
}
void NullInvBagSlot(CInventory&, CBag&, uint32_t) {
    ItemOpsMiss();
}
void NullInvItemBagSlot(CInventory&, CItem&, CBag&, uint32_t) {
    ItemOpsMiss();
}
void NullInvItem(CInventory&, CItem&) {
    ItemOpsMiss();
}
void NullInvItems(CInventory&, CItem&, CItem&) {
    ItemOpsMiss();
}
void NullInvSlots(CInventory&, uint32_t, uint32_t) {
    ItemOpsMiss();
}
void NullInvSet(CInventory&, uint32_t, CItem*, CItem*) {
    ItemOpsMiss();
}
void NullInvValue(CInventory&, uint32_t) {
    ItemOpsMiss();
}
void NullInvOverride(CInventory&, CItem*) {
    ItemOpsMiss();
}
void NullInvSpec(CInventory&, uint32_t, const ItemEquipSpecEntry*) {
    ItemOpsMiss();
}
// The only inventory entry that answers a question. Its 0 comes with the miss report, so it isn't
// confused with silent success.
uint32_t NullInvSlotState(const CInventory&, const CItem&) {
    ItemOpsMiss();
    return 0;
}
// An assignment reports failure instead of being dropped quietly, so the caller can tell that
// nothing was assigned.
bool NullAssign(ItemCliContext&, uint32_t, uint32_t, uint32_t) {
    ItemOpsMiss();
    return false;
}
void NullCtxId(ItemCliContext&, uint32_t) {
    ItemOpsMiss();
}
void NullMarketAdd(ItemCliContext&, uint32_t, uint32_t, uint32_t, uint32_t) {
    ItemOpsMiss();
}
void NullCtxIdValue(ItemCliContext&, uint32_t, uint32_t) {
    ItemOpsMiss();
}
void NullFileAdd(ItemCliContext&, uint32_t, uint32_t, const uint32_t*) {
    ItemOpsMiss();
}

// Members must be named in the order ItemCliOps declares them. Every new operation needs an entry:
// one left out would be a null pointer, and calling it would crash instead of logging a miss.
constexpr ItemCliOps NULL_ITEM_OPS = {
    .contextCreate = NullCtx,
    .contextDestroy = NullCtx,
    .contextReset = NullCtx,
    .composeNames = NullCompose,
    .invAttachBag = NullInvBag,
    .invAttachBagItem = NullInvBagSlot,
    .invDetachBag = NullInvBag,
    .invDetachBasicBag = NullInvBag,
    .invPlaceItem = NullInvItemBagSlot,
    .invTakeOut = NullInvItem,
    .invMoveItem = NullInvItemBagSlot,
    .invSwapItems = NullInvItems,
    .invSwapBasicBags = NullInvSlots,
    .invCompactBag = NullInvBag,
    .invResizeBag = NullInvBagSlot,
    .invSetEquipSet = NullInvSet,
    .invSetActiveEquipSet = NullInvValue,
    .invSetOverrideItem = NullInvOverride,
    .invAddGold = NullInvValue,
    .invAddStorageGold = NullInvValue,
    .invSetEquipSpec = NullInvSpec,
    .invSlotState = NullInvSlotState,
    .assign = NullAssign,
    .unassign = NullCtxId,
    .marketAddPending = NullMarketAdd,
    .marketCommit = NullCtxIdValue,
    .marketRemoveItem = NullCtxId,
    .fileTableAdd = NullFileAdd,
    .fileTableRequestComposite = NullCtxId,
    .fileTableEnableTracking = NullCtx,
};

void NullViewId(uint32_t) {
    ItemViewMiss();
}
void NullViewIds(uint32_t, uint32_t) {
    ItemViewMiss();
}
// Returns 0 and leaves the output pointer's target unwritten, so a caller must go by the return
// value before it reads anything there.
uint32_t NullManifest(uint32_t, uint32_t, uint32_t*) {
    ItemViewMiss();
    return 0;
}

// Kept apart from the operations because views can be absent while the item operations work. The
// same rules on order and completeness hold.
constexpr ItemCliViewProcs NULL_ITEM_VIEWS = {
    .itemViewRefresh = NullViewId,
    .itemViewRemoveAll = NullViewIds,
    .itemViewCreate = NullViewIds,
    .itemViewSetValue = NullViewIds,
    .itemViewRemove = NullViewId,
    .growGhostTables = NullViewIds,
    .compositeForgetItem = NullViewId,
    .compositeGetManifestFiles = NullManifest,
};

// Both slots are initialized at compile time, so an install or a call from another file's static
// initializer finds them ready.
constinit CUpcall<ItemCliOps> s_itemOps(&NULL_ITEM_OPS);
constinit CUpcall<ItemCliViewProcs> s_itemViews(&NULL_ITEM_VIEWS);

} // namespace

// Replaces the whole table, not single entries. A part that supplies only some operations must
// fill the others itself, for instance from ItemCliNullOps.
void ItemCliSetOps(const ItemCliOps* ops) {
    s_itemOps.Install(ops);
}

const ItemCliOps& ItemCliGetOps() {
    return s_itemOps.Get();
}

// Always the failing table, whatever is installed. It can be copied as the base of a partial table
// or compared with the address of the current one.
const ItemCliOps* ItemCliNullOps() {
    return &NULL_ITEM_OPS;
}

// Independent of ItemCliSetOps: either table can be installed first, and the other keeps its stubs
// until its own install.
void ItemCliSetViewProcs(const ItemCliViewProcs* procs) {
    s_itemViews.Install(procs);
}

const ItemCliViewProcs& ItemCliGetViewProcs() {
    return s_itemViews.Get();
}
