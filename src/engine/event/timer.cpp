/*
 * Keeps one-shot timers in a queue on the event context, keyed by their due time in milliseconds.
 * Setting a timer derives that time from the context's event time, and firing works from the head
 * of the queue until it meets a timer that is not yet due. A timer leaves the queue through its
 * destructor, so the loops that free the head move on to the next timer by themselves.
 */
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "engine/event/event_local.h"

#include <new>

namespace {

void TimerFree(EventTimer* timer) {
    timer->~EventTimer(); // leaves the queue
    MemFree(timer);
}

} // namespace

void EventSetTimer(float seconds, EventHandler handler, uint32_t param) {
    EventContext* context = EventGetContext();
    ASSERTMSG(context, "context");
    ASSERTMSG(handler, "handler");
    if (!context || !handler)
        return;
    // Truncated toward zero; the due time keeps the low 32 bits.
    const int64_t delay = int64_t(seconds * 1000.0f);
    auto* timer = new (MemAlloc(sizeof(EventTimer), 0, MEM_HERE)) EventTimer();
    timer->handler = handler;
    timer->param = param;
    timer->startTime = context->eventTime;
    // At event time 10000 a delay of 1.5 seconds gives priority 11500.
    timer->link.SetPriority(int32_t(uint32_t(context->eventTime + uint64_t(delay))));
    context->timers.Insert(timer);

    if (!(context->kind & (EVENT_CONTEXT_INTERACTIVE | EVENT_CONTEXT_PLAYBACK))) {
        uint32_t due = 0;
        // Asks for the head of the whole queue, which may be an older timer due before this one.
        const bool timerValid = EventTimersEarliest(context, &due);
        ASSERTMSG(timerValid, "timerValid");
        EventWakeContext(context, due);
    }
}

void EventKillTimer(EventHandler handler, uint32_t param) {
    EventContext* context = EventGetContext();
    ASSERTMSG(context, "context");
    if (!context)
        return;
    // Only the first match goes, so a pair that was set twice takes two calls to clear.
    for (unsigned i = 0; i < context->timers.Count(); ++i) {
        EventTimer* timer = context->timers.At(i);
        if (timer->handler == handler && timer->param == param) {
            TimerFree(timer);
            return;
        }
    }
}

void EventTimersFire(EventContext* context, uint32_t eventTime) {
    static const EventHdr s_timerHdr = {0, EVENT_TIMER, sizeof(EventTimerPayload), nullptr,
                                        nullptr};
    while (EventTimer* timer = context->timers.Head()) {
        // The signed difference survives the wrap of the 32-bit clock: due 0x10 at time 0xFFFFFFF0
        // gives 32, so the timer waits.
        if (int32_t(uint32_t(timer->link.Priority()) - eventTime) > 0)
            break;
        EventTimerPayload payload;
        payload.param = timer->param;
        payload.elapsed = float(eventTime - timer->startTime) / 1000.0f;
        const EventHandler handler = timer->handler;
        // Freed before the call, with its fields already copied, so the handler can set or kill
        // timers without meeting this one.
        TimerFree(timer);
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
    while (EventTimer* timer = context->timers.Head())
        TimerFree(timer);
}
