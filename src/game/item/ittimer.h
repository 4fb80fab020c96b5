// Item timers: pending expiries sorted by due time over one agent timer, so that they follow
// the game's agent clock; the item assignments built on them; and the ground-item agents
// (agent definition 4) that show items lying in the world. Interactive thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "agent/agent.h"

constexpr uint32_t QV_AGENTDEF_ITEM = 4;

class CItemTimer : public AgentTimer {
  public:
    CItemTimer() = default;
    ~CItemTimer() override;
    CItemTimer(const CItemTimer&) = delete;
    CItemTimer& operator=(const CItemTimer&) = delete;

    // The agent timer is due: the first pending expiry runs. It may delete the timer.
    void OnTimer() override;
    virtual void Expire(uintptr_t object, uint32_t argument) = 0;
    virtual void CancelNotice(uintptr_t, uint32_t) {}

    uint32_t PendingCount() const { return uint32_t(m_list.size()); }

  private:
    friend void ItemTimerStart(CItemTimer* timer, uintptr_t object, uint32_t delayMs,
                               uint32_t argument);
    friend void ItemTimerCancel(CItemTimer* timer, uintptr_t object);
    friend void ItemTimerClearAndDelete(CItemTimer* timer);
    struct Node {
        uint32_t due; // agent milliseconds
        uintptr_t object;
        uint32_t argument;
    };
    void Reschedule();
    std::vector<Node> m_list; // ascending due times; among equal ones the newest first
};

// Delay 0 expires at once (and may delete the timer); otherwise the expiry is queued.
void ItemTimerStart(CItemTimer* timer, uintptr_t object, uint32_t delayMs, uint32_t argument);
// Withdraws the first pending expiry of the object, with its cancel notice.
void ItemTimerCancel(CItemTimer* timer, uintptr_t object);
// Cancel notices for every pending expiry, then the timer is deleted.
void ItemTimerClearAndDelete(CItemTimer* timer);
