// The item client's operation record filled with the inventory, name, timer, market and
// file-table parts, and the per-record state they keep.
#include "game/item/itinv.h"
#include "game/item/itinv_local.h"
#include "game/item/itmarket.h"
#include "game/item/itname.h"
#include "game/item/ittimer_local.h"

namespace {

// The download layer's idle callback: finds this thread's file table again.
void ItemFileTableOnIdle() {
    // The callback carries no arguments, so the context is looked up on each call. Both tests are
    // needed, because the table is gone after ItemPartsDestroy.
    ItemCliContext* ctx = ItemCliGetContext();
    if (ctx && ctx->fileTable)
        ctx->fileTable->OnIdle();
}

// Each part is made only where its pointer is null, so a second call keeps the objects and what
// they hold. The timer table and the agent definition are handed on every time.
void ItemPartsCreate(ItemCliContext& ctx) {
    if (!ctx.nameComposer)
        ctx.nameComposer = new ItemNameComposer;
    if (!ctx.market)
        ctx.market = new ItemMarket;
    if (!ctx.fileTable)
        ctx.fileTable = new ItemClient::CFileTable;
    ItemTimerTableCreate(ctx);
    AgentRegisterDef(QV_AGENTDEF_ITEM, ItemAgentCreate);
}

// Empties the parts but keeps the objects, so pointers to them stay good and the context can be
// used again at once.
void ItemPartsReset(ItemCliContext& ctx) {
    ItemTimerTableReset(ctx);
    if (ctx.fileTable)
        ctx.fileTable->Reset(ItemFileTableOnIdle);
    if (ctx.market)
        ctx.market->Clear();
}

// The file table is reset while ctx still points to it, and only then deleted. Clearing each
// pointer makes the entry points below do nothing and lets ItemPartsCreate build the parts anew.
void ItemPartsDestroy(ItemCliContext& ctx) {
    ItemTimerTableDestroy(ctx);
    if (ctx.fileTable)
        ctx.fileTable->Reset(ItemFileTableOnIdle);
    delete ctx.fileTable;
    ctx.fileTable = nullptr;
    delete ctx.market;
    ctx.market = nullptr;
    delete ctx.nameComposer;
    ctx.nameComposer = nullptr;
}

// Collects one pending entry; ItemPartsMarketCommit later hands the list number over. Without a
// market, both do nothing.
void ItemPartsMarketAdd(ItemCliContext& ctx, uint32_t itemId, uint32_t value1, uint32_t value2,
                        uint32_t age) {
    if (ctx.market)
        ctx.market->AddPending(itemId, value1, value2, age);
}
void ItemPartsMarketCommit(ItemCliContext& ctx, uint32_t list, uint32_t value) {
    if (ctx.market)
        ctx.market->Commit(list, value);
}
void ItemPartsMarketRemove(ItemCliContext& ctx, uint32_t itemId) {
    if (ctx.market)
        ctx.market->RemoveItem(itemId);
}
// Passes the idle callback along, because adding files may have to wait for the download layer.
void ItemPartsFileAdd(ItemCliContext& ctx, uint32_t itemId, uint32_t count,
                      const uint32_t* fileIds) {
    if (ctx.fileTable)
        ctx.fileTable->Add(itemId, count, fileIds, ItemFileTableOnIdle);
}
void ItemPartsFileComposite(ItemCliContext& ctx, uint32_t fileId) {
    if (ctx.fileTable)
        ctx.fileTable->RequestComposite(fileId);
}
void ItemPartsFileTracking(ItemCliContext& ctx) {
    if (ctx.fileTable)
        ctx.fileTable->EnableTracking();
}

// Designated initializers must follow the member order of ItemCliOps. The Inv functions are
// entered directly, so their signatures must match the members exactly.
constexpr ItemCliOps ITEM_PARTS_OPS = {
    .contextCreate = ItemPartsCreate,
    .contextDestroy = ItemPartsDestroy,
    .contextReset = ItemPartsReset,
    .composeNames = ItemNameComposeItem,
    .invAttachBag = InvAttachBag,
    .invAttachBagItem = InvAttachBagItem,
    .invDetachBag = InvDetachBag,
    .invDetachBasicBag = InvDetachBasicBag,
    .invPlaceItem = InvPlaceItem,
    .invTakeOut = InvTakeOut,
    .invMoveItem = InvMoveItem,
    .invSwapItems = InvSwapItems,
    .invSwapBasicBags = InvSwapBasicBags,
    .invCompactBag = InvCompactBag,
    .invResizeBag = InvResizeBag,
    .invSetEquipSet = InvSetEquipSet,
    .invSetActiveEquipSet = InvSetActiveEquipSet,
    .invSetOverrideItem = InvSetOverrideItem,
    .invAddGold = InvAddGold,
    .invAddStorageGold = InvAddStorageGold,
    .invSetEquipSpec = InvSetEquipSpec,
    .invSlotState = InvSlotState,
    .assign = ItemAssign,
    .unassign = ItemUnassign,
    .marketAddPending = ItemPartsMarketAdd,
    .marketCommit = ItemPartsMarketCommit,
    .marketRemoveItem = ItemPartsMarketRemove,
    .fileTableAdd = ItemPartsFileAdd,
    .fileTableRequestComposite = ItemPartsFileComposite,
    .fileTableEnableTracking = ItemPartsFileTracking,
};

} // namespace

void ItemCliInstallParts() {
    // Only the address is handed over, which is fine as the record is a constant that lives as
    // long as the program.
    ItemCliSetOps(&ITEM_PARTS_OPS);
}

// Frees nothing: the parts of a context are deleted in ItemPartsDestroy, which is reached through
// this record, so contexts should be destroyed before it is taken away.
void ItemCliRemoveParts() {
    ItemCliSetOps(nullptr);
}
