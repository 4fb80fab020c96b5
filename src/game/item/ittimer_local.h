// The item assignments and the ground-item agents on top of the item timers.
#pragma once

#include <unordered_map>

#include "game/item/itcli_local.h"
#include "game/item/ittimer.h"

class CItemAssignTimer : public CItemTimer {
  public:
    CItemAssignTimer(ItemCliContext* ctx, uint32_t itemId) : m_ctx(ctx), m_itemId(itemId) {}
    ~CItemAssignTimer() override;
    void Expire(uintptr_t object, uint32_t argument) override;

    ItemCliContext* m_ctx;
    uint32_t m_itemId;
    uint32_t m_value = 0;
};

// The assignment timers of one item-client record, by item id.
struct ItemTimerTable {
    std::unordered_map<uint32_t, CItemAssignTimer*> timers;
};

void ItemTimerTableCreate(ItemCliContext& ctx);
void ItemTimerTableDestroy(ItemCliContext& ctx);
// Every running assignment stops without a word (the items go with the reset).
void ItemTimerTableReset(ItemCliContext& ctx);
CItemAssignTimer* ItemAssignTimerFind(const ItemCliContext& ctx, uint32_t itemId);

bool ItemAssign(ItemCliContext& ctx, uint32_t ms, uint32_t value, uint32_t itemId);
void ItemUnassign(ItemCliContext& ctx, uint32_t itemId);

// The ground-item agent definition's factory and notify procedure.
void ItemAgentCreate(uint32_t agentId, uint32_t itemId, uint32_t serverData,
                     AgentNotifyFunc* notifyFunc, uintptr_t* ownerData, float radii[3],
                     uint32_t defMasks[3]);
void ItemAgentNotify(const AgentNotify* notify);
