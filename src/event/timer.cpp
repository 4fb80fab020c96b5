/*
 * Keeps each context's timers in two orders at once: one queue of the context by due time, and one
 * small queue for each pair of handler and param, found through a hash table. Setting a timer
 * links it into both, firing takes the head of the first, and killing takes the head of the
 * second. Freed timers and emptied groups go to spare lists on the context and are reused before
 * new memory is asked for.
 */
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "event/event_local.h"

#include <cstring>
#include <new>

namespace {

// The hash of a timer's handler and param: a multiply and a fold, as a byte hash of the two
// cost more than the rest of setting a timer.
uint32_t TimerKeyHash(EventHandler handler, uint32_t param) {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(handler)) * 0x9E3779B97F4A7C15ull + param;
    h ^= h >> 32;
    // A product carries only upward, so the fold above must bring the high bits down first for
    // this multiply to spread them into the half that is returned.
    h *= 0xD6E8FEB86659FD93ull;
    return uint32_t(h >> 32);
}

// Returns raw memory, either a spare's block or a new one; the caller constructs the timer in it.
void* TimerSpareTake(EventContext* context) {
    if (EventTimerSpare* spare = context->spareTimers) {
        context->spareTimers = spare->next;
        return spare;
    }
    return MemAlloc(sizeof(EventTimer), 0, MEM_HERE);
}

EventTimerGroup* TimerGroupFind(EventContext* context, EventHandler handler, uint32_t param,
                                uint32_t hash) {
    // The handler and param are compared as well, so two keys with equal hashes stay apart.
    return context->timerGroups.FindByHash(hash, [handler, param](const EventTimerGroup* g) {
        return g->handler == handler && g->param == param;
    });
}

void TimerFree(EventContext* context, EventTimer* timer) {
    // Read before the destructor ends the timer, as the group is still needed below.
    EventTimerGroup* group = timer->group;
    timer->~EventTimer(); // leaves the queue and its group
    auto* spare = new (timer) EventTimerSpare;
    spare->next = context->spareTimers;
    context->spareTimers = spare;
    // A group stays in the table only while it holds a timer, which lets EventTimerKill use its
    // head unchecked.
    if (!group->timers.Count()) {
        context->timerGroups.Remove(group);
        group->nextSpare = context->spareGroups;
        context->spareGroups = group;
    }
}

} // namespace

void EventTimerSet(EventContext* context, float seconds, EventHandler handler, uint32_t param) {
    // Truncated toward zero; the due time keeps the low 32 bits.
    const int64_t delay = int64_t(seconds * 1000.0f);
    const uint32_t hash = TimerKeyHash(handler, param);
    EventTimerGroup* group = TimerGroupFind(context, handler, param, hash);
    if (!group) {
        group = context->spareGroups;
        if (group)
            context->spareGroups = group->nextSpare;
        else
            group = new (MemAlloc(sizeof(EventTimerGroup), 0, MEM_HERE)) EventTimerGroup();
        // A spare group still carries its former key, so both fields are written before it is
        // added.
        group->handler = handler;
        group->param = param;
        context->timerGroups.Add(group, hash);
    }
    auto* timer = new (TimerSpareTake(context)) EventTimer();
    timer->handler = handler;
    timer->param = param;
    timer->startTime = context->eventTime;
    // With eventTime 5000, 2.5 seconds gives 7500, and -1.0 gives 4000, which is already past and
    // fires in the next firing loop.
    const int32_t due = int32_t(uint32_t(context->eventTime + uint64_t(delay)));
    timer->link.SetPriority(due);
    timer->group = group;
    // The sequence number settles equal due times within a group in the order of setting.
    timer->groupLink.SetPriority({due, context->timerSequence++});
    context->timers.Insert(timer);
    group->timers.Insert(timer);
}

void EventTimerKill(EventContext* context, EventHandler handler, uint32_t param) {
    // Of several matching timers, the one due first (the first set, on equal due times).
    if (EventTimerGroup* group =
            TimerGroupFind(context, handler, param, TimerKeyHash(handler, param)))
        TimerFree(context, group->timers.Head());
}

void EventSetTimer(float seconds, EventHandler handler, uint32_t param) {
    EventContext* context = EventGetContext();
    ASSERTMSG(context, "context");
    ASSERTMSG(handler, "handler");
    if (!context || !handler)
        return;
    EventTimerSet(context, seconds, handler, param);

    if (!(context->kind & (EVENT_CONTEXT_INTERACTIVE | EVENT_CONTEXT_PLAYBACK))) {
        uint32_t due = 0;
        const bool timerValid = EventTimersEarliest(context, &due);
        ASSERTMSG(timerValid, "timerValid");
        // Wakes for the earliest timer, not the new one: with 300 pending, setting 500 still asks
        // for 300.
        EventWakeContext(context, due);
    }
}

void EventKillTimer(EventHandler handler, uint32_t param) {
    EventContext* context = EventGetContext();
    ASSERTMSG(context, "context");
    if (!context)
        return;
    EventTimerKill(context, handler, param);
}

void EventTimersFire(EventContext* context, uint32_t eventTime) {
    static const EventHdr s_timerHdr = {0, EVENT_TIMER, sizeof(EventTimerPayload), nullptr,
                                        nullptr};
    // The head is read afresh on each pass, because a handler may set or kill timers.
    while (EventTimer* timer = context->timers.Head()) {
        // The signed difference survives clock wrap: due 5 against time 0xFFFFFFF0 gives 21, so
        // the timer waits.
        if (int32_t(uint32_t(timer->link.Priority()) - eventTime) > 0)
            break;
        EventTimerPayload payload;
        payload.param = timer->param;
        payload.elapsed = float(eventTime - timer->startTime) / 1000.0f;
        const EventHandler handler = timer->handler;
        // Freed before the call, so a handler that kills its own key reaches only timers still
        // pending.
        TimerFree(context, timer);
        ASSERTMSG(handler, "handler");
        handler(&s_timerHdr, &payload);
    }
}

bool EventTimersEarliest(EventContext* context, uint32_t* due) {
    EventTimer* timer = context->timers.Head();
    if (!timer)
        return false;
    *due = uint32_t(timer->link.Priority());
    return true;
}

void EventTimersFree(EventContext* context) {
    // Runs first, since it moves the timers and groups onto the spare lists that the next loops
    // release.
    while (EventTimer* timer = context->timers.Head())
        TimerFree(context, timer);
    while (EventTimerSpare* spare = context->spareTimers) {
        context->spareTimers = spare->next;
        MemFree(spare);
    }
    while (EventTimerGroup* group = context->spareGroups) {
        context->spareGroups = group->nextSpare;
        group->~EventTimerGroup();
        MemFree(group);
    }
}
