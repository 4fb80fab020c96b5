/*
 * Keeps a clock and a queue of triggers ordered by due time, and delivers them to an agent's view
 * or to a callback when the clock reaches them. Both create calls take a record from the pool and
 * queue it; AvTriggerUpdate advances the clock and passes due triggers to AvTriggerFire, which
 * removes, delivers and destroys them. Callers may hold a trigger only until it is fired or
 * cancelled, since its memory then returns to the pool.
 */
#include "agentview/avtrigger.h"

#include "base/rtl/blockalloc.h"
#include "base/rtl/log.h"
#include "agentview/avviews.h"

#include <cmath>
#include <new>

using IAgentView::CTrigger;

namespace {

using TriggerQueue = PriQueue<CTrigger, float, PriOrderLess<float>>;

struct TriggerState {
    double clock = 0;
    TriggerQueue queue{64, LINK_OFFSET(CTrigger, m_queueLink)};
    CBlockAlloc pool;
};
TriggerState s_trigger;

CTrigger* Create(uint32_t type, float delay, uintptr_t data, void* object, uint32_t agent,
                 IAgentView::TriggerCallback callback) {
    if (std::isnan(delay)) {
        // A NaN due time would compare neither before nor after the others and could hold
        // every later trigger back at the head of the queue.
        LogMsg(LOG_ERROR, "View trigger %u: delay is not a number; it never fires", unsigned(type));
        delay = INFINITY;
    }
    // With the clock at 10 a delay of 1.5 is due at 11.5; a negative delay is already due and
    // fires at the next update.
    const float due = float(s_trigger.clock) + delay;
    void* block = s_trigger.pool.Alloc(sizeof(CTrigger), "IAgentView::CTrigger");
    CTrigger* trigger = new (block) CTrigger(type, due, data, object, agent, callback);
    s_trigger.queue.Insert(trigger);
    return trigger;
}

void Destroy(CTrigger* trigger) {
    trigger->~CTrigger();
    s_trigger.pool.Free(trigger);
}

} // namespace

namespace IAgentView {

CTrigger::CTrigger(uint32_t type, float due, uintptr_t data, void* object, uint32_t agent,
                   TriggerCallback callback)
    : m_queueLink(due), m_agent(agent), m_fired(0), m_type(type), m_callback(callback),
      m_data(data), m_object(object) {}

CTrigger::~CTrigger() {
    m_actions.UnlinkAll();
    m_ownerLink.Unlink();
}

} // namespace IAgentView

CTrigger* AvTriggerCreate(uint32_t type, float delay, uintptr_t data, void* object,
                          uint32_t agent) {
    return Create(type, delay, data, object, agent, nullptr);
}

CTrigger* AvTriggerCreateCallback(uint32_t type, float delay, uintptr_t data, void* object,
                                  IAgentView::TriggerCallback callback) {
    return Create(type, delay, data, object, 0, callback);
}

void AvTriggerFire(CTrigger* trigger) {
    ASSERTMSG(trigger, "trigger");
    ASSERTMSG(!trigger->m_fired, "!trigger->m_fired");
    trigger->m_fired = 1;
    // Out of the queue before delivery, so that an update run from the delivery cannot fire it
    // a second time.
    if (trigger->IsQueued())
        s_trigger.queue.RemoveNode(trigger);
    // The delivery result is ignored, so a trigger whose agent has no view is still destroyed.
    if (trigger->m_agent)
        AvViews().deliverTrigger(trigger->m_agent, trigger);
    else if (trigger->m_callback)
        trigger->m_callback(trigger);
    Destroy(trigger);
}

void AvTriggerUpdate(float dt) {
    s_trigger.clock += dt;
    // The head is fetched anew each time because a delivery may create or cancel triggers.
    while (CTrigger* head = s_trigger.queue.Head()) {
        if (!(head->DueTime() <= s_trigger.clock))
            break;
        AvTriggerFire(head);
    }
}

void AvTriggerCancel(CTrigger* trigger) {
    ASSERTMSG(trigger, "trigger");
    if (trigger->IsQueued())
        s_trigger.queue.RemoveNode(trigger);
    trigger->m_ownerLink.Unlink();
    // A trigger being delivered is freed by its firing step.
    if (!trigger->m_fired)
        Destroy(trigger);
}

void AvTriggerReset() {
    // Queued triggers keep their due times: one due at 12.5 still waits for 12.5 on the restarted
    // clock.
    s_trigger.clock = 0;
}

void AvTriggerShutdown() {
    // Destroying each one runs its destructor, which takes it off its owner's list; FreeAll alone
    // would leave that list pointing into released memory.
    while (CTrigger* trigger = s_trigger.queue.Dequeue())
        Destroy(trigger);
    s_trigger.queue.Clear();
    s_trigger.pool.FreeAll();
}

double AvTriggerGetClock() {
    return s_trigger.clock;
}

unsigned AvTriggerGetQueuedCount() {
    return s_trigger.queue.Count();
}
