/*
 * Runs the agents' clocks and hands their notifications to callbacks. Each world has a queue of
 * timers in a binary heap, earliest first, and Advance steps its time from one due timer to the
 * next. NotifyPost only stores a record; NotifyDeliver calls the callbacks later, and Advance does
 * so before it picks each timer, so callbacks never run in the middle of a heap change. Deleting
 * an agent also waits for delivery, after its last notification.
 */
#include "base/rtl/err.h"
#include "agent/agent_local.h"

// A timer leaves its queue when it dies, so the heap holds no dangling pointer.
AgentTimer::~AgentTimer() {
    if (m_queue)
        m_queue->Remove(this);
}

// The signed difference keeps the order across the clock's wrap: target 0x10 against 0xFFFFFFF0
// gives +32, so it is later. This holds while targets lie less than 2^31 ms apart. Equal targets
// go by the lower key.
bool AgentTimerQueue::Before(const AgentTimer* a, const AgentTimer* b) const {
    const int32_t d = int32_t(a->m_target - b->m_target);
    if (d != 0)
        return d < 0;
    return a->m_key < b->m_key;
}

// Every move within the heap goes through here, as Remove relies on m_heapIndex to find a timer
// without a search.
void AgentTimerQueue::Place(uint32_t i, AgentTimer* e) {
    heap[i] = e;
    e->m_heapIndex = i;
}

void AgentTimerQueue::Up(uint32_t i) {
    AgentTimer* e = heap[i];
    while (i > 0) {
        const uint32_t parent = (i - 1) / 2;
        if (!Before(e, heap[parent]))
            break; // an equal element stays behind
        Place(i, heap[parent]);
        i = parent;
    }
    Place(i, e);
}

// Moves the earlier of the two children up until neither comes before e. Swapping with the later
// child would put it above its sibling.
void AgentTimerQueue::Down(uint32_t i) {
    AgentTimer* e = heap[i];
    const uint32_t count = heap.Count();
    for (;;) {
        uint32_t child = 2 * i + 1;
        if (child >= count)
            break;
        if (child + 1 < count && Before(heap[child + 1], heap[child]))
            ++child;
        if (!Before(heap[child], e))
            break;
        Place(i, heap[child]);
        i = child;
    }
    Place(i, e);
}

// The target must be set beforehand and must not lie in the past. Returns the delay until it is
// due.
int32_t AgentTimerQueue::Insert(AgentTimer* e) {
    ASSERT(!e->m_queue);
    e->m_queue = this;
    heap.Add(e);
    e->m_heapIndex = heap.Count() - 1;
    Up(e->m_heapIndex);
    const int32_t delay = int32_t(e->m_target - time);
    ASSERT(delay >= 0);
    // After 3072 repeats at one instant, scheduling for the current time asserts here, where the
    // call stack still shows which timer does it.
    ASSERT(!errorRepsAtTime || delay > 0);
    return delay;
}

void AgentTimerQueue::Remove(AgentTimer* e) {
    ASSERT(e->m_queue == this);
    const uint32_t i = e->m_heapIndex;
    AgentTimer* last = heap.Pop();
    e->m_queue = nullptr;
    // The count has already dropped, so equality means the removed timer was itself the last one.
    if (i == heap.Count())
        return;
    Place(i, last);
    // The former last element may come from another branch, so it can belong higher or lower than
    // the gap. At most one of the two calls moves it.
    Up(i);
    Down(last->m_heapIndex);
}

// Shifts clock and targets equally: at time 1000 with a target of 1500, setting 200 gives a target
// of 700, still 500 ms away. The heap order is unaffected.
void AgentTimerQueue::SetTime(uint32_t newTime) {
    const uint32_t shift = newTime - time;
    for (AgentTimer* e : heap)
        e->m_target += shift;
    time = newTime;
}

// Fires everything due within the step and returns the delay to the next timer, or -1 if none is
// left. A timer stays queued while OnTimer runs, so OnTimer must reschedule or remove it, or it
// fires again at once.
int32_t AgentTimerQueue::Advance(uint32_t elapsedMs) {
    ASSERT(!advancing);
    ASSERT(int32_t(elapsedMs) >= 0);
    advancing = true;
    AgentContext* context = AgentGetContext();
    // Repetitions count the timers fired again at the same instant: one that keeps itself at
    // the current time is a fault, while any number of timers may fall due together (a server
    // decides how many agents there are).
    uint32_t reps = 0;
    // A new number, so that firings from an earlier call at the same time do not count as repeats.
    ++instant;
    for (;;) {
        if (context)
            NotifyDeliver(context);
        if (!heap.Count())
            break;
        AgentTimer* e = heap[0];
        if (e->m_target == time) {
            if (e->m_firedInstant == instant)
                ++reps;
            e->m_firedInstant = instant;
            errorRepsAtTime = reps >= 3072;
            ASSERT(reps < 0x1000);
            e->OnTimer();
            continue;
        }
        const int32_t delay = int32_t(e->m_target - time);
        ASSERT(delay >= 0);
        if (uint32_t(delay) > elapsedMs)
            break;
        // Time moves before the callback, which thus sees its exact due time. From 1000 with a
        // step of 100, timers at 1030 and 1100 both fire, leaving 70 and then 0.
        time += uint32_t(delay);
        elapsedMs -= uint32_t(delay);
        reps = 0;
        errorRepsAtTime = false;
        e->m_firedInstant = ++instant;
        e->OnTimer();
    }
    if (elapsedMs) {
        time += elapsedMs;
        errorRepsAtTime = false;
    }
    advancing = false;
    if (!heap.Count())
        return -1;
    return int32_t(heap[0]->m_target - time);
}

// A queued timer stays in its own queue, even the predicted one; only an idle timer goes to the
// sync queue. It is taken out before its target changes, since the heap is ordered by it.
int32_t AgentTimerSchedule(AgentTimer* timer, uint32_t targetMs) {
    AgentTimerQueue* queue = timer->m_queue;
    if (queue)
        queue->Remove(timer);
    else
        queue = &AgentGetContext()->world[WORLD_SYNC].timerQueue;
    timer->m_target = targetMs;
    return queue->Insert(timer);
}

void AgentTimerUnschedule(AgentTimer* timer) {
    if (timer->m_queue)
        timer->m_queue->Remove(timer);
}

// The counterpart for idle timers of the predicted world; a timer queued in the sync world stays
// there.
int32_t AgentTimerSchedulePredicted(AgentTimer* timer, uint32_t targetMs) {
    AgentTimerQueue* queue = timer->m_queue;
    if (queue)
        queue->Remove(timer);
    else
        queue = &AgentGetContext()->world[WORLD_PREDICTED].timerQueue;
    timer->m_target = targetMs;
    return queue->Insert(timer);
}

void NotifyRegister(AgentContext* context, uint32_t agentId, AgentNotifyFunc func, uintptr_t data) {
    ASSERT(agentId && func);
    CArray<AgentNotifyEntry>& table = context->notifyQueue.table;
    if (table.Count() <= agentId) {
        const unsigned old = table.Count();
        table.SetCount(agentId + 1);
        for (unsigned i = old; i < table.Count(); ++i)
            table[i] = AgentNotifyEntry{nullptr, 0};
    }
    table[agentId] = AgentNotifyEntry{func, data};
}

// Records already queued carry their own copy of the function and are still delivered.
void NotifyUnregister(AgentContext* context, uint32_t agentId) {
    CArray<AgentNotifyEntry>& table = context->notifyQueue.table;
    if (agentId < table.Count())
        table[agentId] = AgentNotifyEntry{nullptr, 0};
}

void NotifyPost(AgentContext* context, uint32_t code, uint32_t agentId, uint32_t otherId,
                uint32_t param) {
    CAgent* a = AgentLookup(context, WORLD_SYNC, agentId);
    ASSERT(a);
    CAgent* b = otherId ? AgentLookup(context, WORLD_SYNC, otherId) : nullptr;
    // Once either agent is being destroyed nothing more is queued, so no record follows the one
    // that deletes it.
    if ((a->m_flags & INTERNAL_FLAG_DESTROYING) || (b && (b->m_flags & INTERNAL_FLAG_DESTROYING)))
        return;
    AgentNotifyQueue& q = context->notifyQueue;
    ASSERT(agentId < q.table.Count() && q.table[agentId].func);
    const AgentNotifyEntry& ea = q.table[agentId];
    AgentNotifyEntry eb{nullptr, 0};
    if (b && otherId < q.table.Count())
        eb = q.table[otherId];
    q.queue[q.current].Add(
        AgentQueuedNotify{ea.func, AgentNotify{code, agentId, a->agentDef, ea.data, b ? otherId : 0,
                                               b ? b->agentDef : 0, b ? eb.data : 0, param}});
}

namespace {

void DeliverPass(AgentContext* context, uint32_t index) {
    CArray<AgentQueuedNotify>& queue = context->notifyQueue.queue[index];
    // Callbacks post into the other queue, so this one does not grow under the walk.
    for (unsigned i = 0; i < queue.Count(); ++i) {
        // A copy, so the callback's pointer does not lead into the queue's storage.
        const AgentQueuedNotify record = queue[i];
        record.func(&record.notify);
        if (record.notify.code == AGENT_NOTIFY_DESTROYED) {
            const uint32_t id = record.notify.agentId;
            CAgent* sync = AgentLookup(context, WORLD_SYNC, id);
            CAgent* predicted = AgentLookup(context, WORLD_PREDICTED, id);
            ASSERT(sync && predicted);
            delete sync;
            delete predicted;
        }
    }
    queue.Clear();
}

} // namespace

// Swapping before the second pass sends posts made by its callbacks to the other queue, where they
// wait for the next call. Callbacks that keep posting therefore cannot hold this one forever.
void NotifyDeliver(AgentContext* context) {
    AgentNotifyQueue& q = context->notifyQueue;
    DeliverPass(context, 1 - q.current);
    if (q.queue[q.current].Count()) {
        q.current = 1 - q.current;
        DeliverPass(context, 1 - q.current);
    }
}

bool NotifyIsEmpty(const AgentContext* context) {
    return !context->notifyQueue.queue[0].Count() && !context->notifyQueue.queue[1].Count();
}
