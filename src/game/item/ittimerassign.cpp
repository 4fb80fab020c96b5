/*
 * Keeps one timer per item id in a table owned by the client context, and links ground-item agents
 * to their items. ItemAssign stores a value in the timer and starts it; Expire or ItemUnassign
 * later zeroes the shown value, drops the internal assigned flag and deletes the timer.
 * ItemAgentCreate allocates the small record that ItemAgentNotify then uses to tie the agent id to
 * the item, and frees when the agent is destroyed.
 */
#include "base/rtl/log.h"
#include "game/item/ittimer_local.h"

using ItemClient::CItem;

namespace {

// The record a ground-item agent carries.
struct ItemGroundAgent {
    // Stays 0 until the created notification fills it in.
    uint32_t agentId;
    uint32_t itemId;
};
static_assert(sizeof(ItemGroundAgent) == 8);

} // namespace

// ---- Assignment timers ----

CItemAssignTimer::~CItemAssignTimer() {
    if (m_ctx && m_ctx->timerTable) {
        auto& timers = m_ctx->timerTable->timers;
        auto it = timers.find(m_itemId);
        // Erase only an entry that points to this very timer, so another timer stored under the
        // same id stays in the table.
        if (it != timers.end() && it->second == this)
            timers.erase(it);
    }
}

void CItemAssignTimer::Expire(uintptr_t object, uint32_t) {
    CItem* item = ItemFind(*m_ctx, m_itemId);
    if (!item)
        ItemCliReport("item");
    else if (!item->IsAssigned())
        ItemCliReport("item->IsAssigned()");
    if (item && item->IsAssigned()) {
        // An agent id of 0 means no agent stands for the item, so there is no view to update.
        if (item->m_agentId)
            ItemCliGetViewProcs().itemViewSetValue(item->m_agentId, 0);
        item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
    }
    // An expired assignment leaves no timer behind, whatever state the item was in.
    ItemTimerCancel(this, object);
    // Must stay the last statement: the timer deletes itself here, and its members are gone
    // afterwards.
    ItemTimerClearAndDelete(this);
}

void ItemTimerTableCreate(ItemCliContext& ctx) {
    if (!ctx.timerTable)
        ctx.timerTable = new ItemTimerTable;
}

void ItemTimerTableReset(ItemCliContext& ctx) {
    if (!ctx.timerTable)
        return;
    // The loop ends because each deleted timer erases its own entry in its destructor. That erase
    // invalidates the iterator, so begin() is fetched anew on each pass.
    while (!ctx.timerTable->timers.empty())
        ItemTimerClearAndDelete(ctx.timerTable->timers.begin()->second);
}

void ItemTimerTableDestroy(ItemCliContext& ctx) {
    // The timers go before the table, since their destructors look themselves up in it.
    ItemTimerTableReset(ctx);
    delete ctx.timerTable;
    ctx.timerTable = nullptr;
}

CItemAssignTimer* ItemAssignTimerFind(const ItemCliContext& ctx, uint32_t itemId) {
    if (!ctx.timerTable)
        return nullptr;
    auto it = ctx.timerTable->timers.find(itemId);
    return it == ctx.timerTable->timers.end() ? nullptr : it->second;
}

bool ItemAssign(ItemCliContext& ctx, uint32_t ms, uint32_t value, uint32_t itemId) {
    ItemTimerTableCreate(ctx);
    CItemAssignTimer* timer = ItemAssignTimerFind(ctx, itemId);
    // A repeated assignment reuses the item's timer, replacing its value and starting it again, so
    // an id never has two timers.
    if (!timer) {
        timer = new CItemAssignTimer(&ctx, itemId);
        ctx.timerTable->timers[itemId] = timer;
    }
    timer->m_value = value;
    ItemTimerStart(timer, 0, ms, 0);
    return true;
}

void ItemUnassign(ItemCliContext& ctx, uint32_t itemId) {
    CItem* item = ItemFind(ctx, itemId);
    if (!item) {
        ItemCliReport("item");
        return;
    }
    if (!item->IsAssigned())
        return;
    if (CItemAssignTimer* timer = ItemAssignTimerFind(ctx, itemId))
        ItemTimerClearAndDelete(timer);
    if (item->m_agentId)
        ItemCliGetViewProcs().itemViewSetValue(item->m_agentId, 0);
    item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
}

// ---- Ground items ----

void ItemAgentCreate(uint32_t, uint32_t itemId, uint32_t serverData, AgentNotifyFunc* notifyFunc,
                     uintptr_t* ownerData, float[3], uint32_t[3]) {
    *notifyFunc = ItemAgentNotify;
    *ownerData = 0;
    // With server data the owner data stays 0, and ItemAgentNotify then ignores the agent's
    // notifications.
    if (serverData) {
        LogMsg(LOG_ERROR,
               "ItemCli: ground item %u came with server data %u (!serverData), "
               "not shown",
               itemId, serverData);
        return;
    }
    *ownerData = reinterpret_cast<uintptr_t>(new ItemGroundAgent{0, itemId});
}

void ItemAgentNotify(const AgentNotify* notify) {
    auto* record = reinterpret_cast<ItemGroundAgent*>(notify->agentData);
    if (!record)
        return;
    ItemCliContext* ctx = ItemCliGetContext();
    CItem* item = ctx ? ItemFind(*ctx, record->itemId) : nullptr;
    switch (notify->code) {
    case AGENT_NOTIFY_CREATED:
        record->agentId = notify->agentId;
        if (!item) {
            ItemCliReport("item");
            return;
        }
        item->m_agentId = notify->agentId;
        ItemCliGetViewProcs().itemViewCreate(notify->agentId, item->m_id);
        // An item assigned before its agent appeared gets its value now, read from the running
        // timer.
        if (item->IsAssigned()) {
            const CItemAssignTimer* timer = ItemAssignTimerFind(*ctx, item->m_id);
            if (!timer) {
                ItemCliReport("ptr");
                return;
            }
            ItemCliGetViewProcs().itemViewSetValue(notify->agentId, timer->m_value);
        }
        break;
    case AGENT_NOTIFY_DESTROYED:
        if (!item) {
            ItemCliReport("item");
        } else {
            item->m_agentId = 0;
            ItemCliGetViewProcs().itemViewRemove(notify->agentId);
        }
        // The record goes with its agent either way.
        delete record;
        break;
    default:
        break;
    }
}
