// View triggers: events due a number of seconds from now on the agent views' own clock. When
// the clock reaches a trigger it goes to its agent's view, or to its callback when it has no
// agent, and its record returns to the pool. Triggers fire in order of due time.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/priqueue.h"

#include <cstdint>

namespace IAgentView {

struct ActionChar;
class CTrigger;

using TriggerCallback = void (*)(CTrigger* trigger);

class CTrigger {
  public:
    CTrigger(uint32_t type, float due, uintptr_t data, void* object, uint32_t agent,
             TriggerCallback callback);
    // Leaves the queue (the link's own destructor) and the owner's list, and lets the parked
    // actions go.
    virtual ~CTrigger();
    CTrigger(const CTrigger&) = delete;
    CTrigger& operator=(const CTrigger&) = delete;

    float DueTime() const { return m_queueLink.Priority(); }
    bool IsQueued() const { return m_queueLink.IsLinked(); }

    CPriLink<float> m_queueLink;
    CLink m_ownerLink; // the owner's trigger list (a view's, a ghost's)
    uint32_t m_agent;  // nonzero: delivered to this agent's view
    uint32_t m_fired;  // 1 once firing has begun
    uint32_t m_type;
    TriggerCallback m_callback; // used when the agent is 0; may be null
    uintptr_t m_data;
    void* m_object;
    CList<ActionChar> m_actions; // actions parked on the trigger
};

} // namespace IAgentView

// A trigger due at the clock plus delay, delivered to the agent's view. A delay that is not a
// number never fires (logged).
IAgentView::CTrigger* AvTriggerCreate(uint32_t type, float delay, uintptr_t data, void* object,
                                      uint32_t agent);
// The same for no agent: the callback receives it.
IAgentView::CTrigger* AvTriggerCreateCallback(uint32_t type, float delay, uintptr_t data,
                                              void* object, IAgentView::TriggerCallback callback);
// Advances the clock and fires every trigger that is due, including those created meanwhile.
void AvTriggerUpdate(float dt);
// Fires the trigger now, whatever its due time.
void AvTriggerFire(IAgentView::CTrigger* trigger);
// Takes the trigger out of the queue and its owner's list and, unless it is firing, frees it.
void AvTriggerCancel(IAgentView::CTrigger* trigger);
void AvTriggerReset();
// Destroys every queued trigger and frees the pool and the queue.
void AvTriggerShutdown();

double AvTriggerGetClock();
unsigned AvTriggerGetQueuedCount();
