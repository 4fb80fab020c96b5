/*
 * Keeps each event id's handler list in priority order and delivers events through it.
 * Registration and unregistration act on the calling thread's context, while dispatch, draining
 * and posting take the context as an argument. A posted event waits in the context's queue until
 * EventDrainQueue hands it to EventProcess. EventDispatch walks a list with a cursor node linked
 * into that same list, so other code that walks it must check each node's marker.
 */
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/time.h"
#include "event/event_local.h"

#include <new>

namespace {

// The id's handler list of the calling thread's context, or null after an assertion.
CList<EventHandlerNode>* HandlerList(uint32_t id, EventHandler handler) {
    // The conditions are tested again after the assertions, so execution that continues past one
    // still gets null and the callers do nothing.
    EventContext* context = EventGetContext();
    ASSERTMSG(context, "context");
    ASSERTMSG(id < EVENTS, "id < EVENTS");
    ASSERTMSG(id != EVENT_TIMER, "id != EVENT_TIMER");
    ASSERTMSG(handler, "handler");
    if (!context || id >= EVENTS || id == EVENT_TIMER || !handler)
        return nullptr;
    return &context->handlers[id];
}

} // namespace

void EventRegisterHandler(uint32_t id, EventHandler handler, int32_t priority) {
    CList<EventHandlerNode>* list = HandlerList(id, handler);
    if (!list)
        return;
    // Placement new on MemAlloc memory: EventUnregisterHandler must pair it with an explicit
    // destructor call and MemFree, not delete.
    auto* node = new (MemAlloc(sizeof(EventHandlerNode), 0, MEM_HERE)) EventHandlerNode();
    node->marker = EventHandlerNode::MARKER_HANDLER;
    node->handler = handler;
    node->priority = priority;
    // Finds the first handler of strictly lower priority, so equal priorities keep registration
    // order: adding 1 to 2, 1, 0 gives 2, 1, 1, 0. Cursors are skipped because their priority
    // means nothing. With no such handler, before is null and the node goes last.
    EventHandlerNode* before = list->Head();
    while (before &&
           (before->marker != EventHandlerNode::MARKER_HANDLER || before->priority >= priority))
        before = list->Next(before);
    list->Link(node, LIST_LINK_BEFORE, before);
}

void EventUnregisterHandler(uint32_t id, EventHandler handler) {
    CList<EventHandlerNode>* list = HandlerList(id, handler);
    if (!list)
        return;
    // Removes the first match only; a handler registered twice needs two calls.
    for (EventHandlerNode* node = list->Head(); node; node = list->Next(node)) {
        if (node->marker == EventHandlerNode::MARKER_HANDLER && node->handler == handler) {
            node->~EventHandlerNode(); // unlinks
            MemFree(node);
            return;
        }
    }
}

void EventDispatch(EventContext* context, uint32_t mode, uint32_t id, uint32_t bytes,
                   const void* data, void* result) {
    ASSERTMSG(id < EVENTS, "id < arrsize(m_handler)");
    // Both bits are cleared first, so nothing carries over from an earlier dispatch with another
    // mode.
    context->flags &= ~uint32_t(EVENT_CONTEXT_REPLAYED | EVENT_CONTEXT_SOURCE);
    if (mode & EVENT_MODE_REPLAYED)
        context->flags |= EVENT_CONTEXT_REPLAYED;
    if (mode & EVENT_MODE_SOURCE)
        context->flags |= EVENT_CONTEXT_SOURCE;

    // Handlers reach this local through hdr.stop; a nonzero value ends the walk after the current
    // handler returns.
    int stop = 0;
    const EventHdr hdr = {mode, id, bytes, &stop, result};
    CList<EventHandlerNode>& list = context->handlers[id];
    // The cursor keeps the position, so handlers may register and unregister (themselves
    // included) while they run; its destructor unlinks it.
    EventHandlerNode cursor;
    cursor.marker = EventHandlerNode::MARKER_CURSOR;
    cursor.handler = nullptr;
    cursor.priority = 0;
    list.LinkHead(&cursor);
    for (;;) {
        EventHandlerNode* node = list.Next(&cursor);
        // A node that is not a handler is the cursor of an outer dispatch of the same id, and the
        // walk ends there.
        if (!node || node->marker != EventHandlerNode::MARKER_HANDLER)
            break;
        // The cursor moves past the node before the call, since the handler may free its own node;
        // node must not be used afterwards.
        list.Link(&cursor, LIST_LINK_AFTER, node);
        node->handler(&hdr, bytes ? data : nullptr);
        if (stop)
            break;
    }
}

void EventDrainQueue(EventContext* context) {
    CEventQueueReader reader;
    reader.BeginRead(&context->queue);
    EventQueueRecord record;
    while (reader.Next(&record))
        EventProcess(context, record.source ? uint32_t(EVENT_MODE_SOURCE) : 0u, record.id,
                     record.bytes, record.data);
    reader.EndRead();
}

bool EventContextPost(EventContext* context, uint32_t postInPlayback, uint32_t code,
                      const void* data, uint32_t bytes) {
    ASSERTMSG(context, "contextPtr");
    if (!context)
        return false;
    // Reports success although nothing is queued: a playback context drops posts not marked for
    // playback.
    if ((context->kind & EVENT_CONTEXT_PLAYBACK) && !postInPlayback)
        return true;
    // Queued before the wake below, so the record is already there when the context runs.
    if (!context->queue.PostPieces(postInPlayback, code, 1, &bytes, &data))
        return false;
    // The interactive context steps continuously; others sleep until due.
    if (!(context->kind & EVENT_CONTEXT_INTERACTIVE))
        EventWakeContext(context, TimeGetOsMs());
    return true;
}
