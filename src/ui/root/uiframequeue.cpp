/*
 * Makes frames take turns: over all queues one child at a time is active, and the others wait
 * hidden until it leaves. Each queue is a placement container whose children are its items, while
 * the list of queues and the active child are shared by the whole program. An item's own state is
 * its frame's user data, either a sequence number or the mark for not waiting. Enqueue shows an
 * item at once when nothing is active; otherwise Leave clears the active child and ActivateNext
 * chooses its successor by priority, then by age.
 */
#include "ui/root/uiframequeue.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"

namespace {
namespace uiframequeue {

struct QueueEntry {
    uint32_t frame;
    uint32_t key; // the complement of the priority: the highest priority sorts first
};

struct FrameQueueState {
    CArray<QueueEntry> queues;
    uint32_t active = 0;
    uint32_t counter = 0; // the last sequence number given; never UI_FRAME_QUEUE_NOT_WAITING
};
FrameQueueState s_fq;

uint32_t Word(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

uint32_t Sequence(uint32_t child) {
    return uint32_t(FrameGetUserData(child));
}

bool Waiting(uint32_t child) {
    return Sequence(child) != UI_FRAME_QUEUE_NOT_WAITING;
}

bool Alive(uint32_t frame) {
    return frame && FrameIsValid(frame) && !FrameIsDestroying(frame);
}

// Skips the one value that means not waiting by wrapping to 0; a child given that number would
// drop out of its queue unnoticed.
uint32_t NextSequence() {
    s_fq.counter = s_fq.counter + 1 == UI_FRAME_QUEUE_NOT_WAITING ? 0 : s_fq.counter + 1;
    return s_fq.counter;
}

void Broadcast(bool active) {
    FrameBroadcastMsg(UI_MSG_FRAMEQUEUE_ACTIVE, reinterpret_cast<void*>(uintptr_t(active)),
                      nullptr);
}

// The active child is recorded before anything is shown or sent, so a handler that enqueues
// another item meanwhile makes it wait instead of activating a second one. Those handlers may also
// destroy the queue, hence the check before its layout is touched.
void Activate(uint32_t queue, uint32_t child) {
    s_fq.active = child;
    FrameShow(child, true);
    FrameSendMsg(child, FRAMEQUEUE_CHILD_MSG_ACTIVATED, nullptr, nullptr);
    Broadcast(true);
    if (Alive(queue)) {
        FrameUpdateSize(queue);
        FrameInvalidateLayout(queue);
    }
}

// Takes the first match in child order without comparing sequence numbers, so the order of the
// children has to follow the order of waiting. That is why a child is reordered whenever it gets a
// new number.
uint32_t FirstWaiting(uint32_t queue) {
    for (uint32_t c = FrameGetRelative(queue, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(queue, FRAME_REL_NEXT_CHILD, c))
        if (Waiting(c) && Alive(c))
            return c;
    return 0;
}

// The oldest waiting child among the highest-priority queues that have one.
void ActivateNext() {
    uint32_t candidate = 0, candidateQueue = 0;
    for (unsigned i = 0; i < s_fq.queues.Count(); ++i) {
        const QueueEntry& entry = s_fq.queues[i];
        // Queues of equal priority are neighbours in the sorted list and are compared by sequence:
        // with 7 waiting in one and 5 in the other, 5 wins, and a lower priority is not looked at
        // even if it holds a 2. A candidate exists only after the first entry, so i - 1 stays in
        // range.
        if (candidate && entry.key != s_fq.queues[i - 1].key)
            break;
        if (!Alive(entry.frame))
            continue;
        const uint32_t c = FirstWaiting(entry.frame);
        if (c && (!candidate || Sequence(c) < Sequence(candidate))) {
            candidate = c;
            candidateQueue = entry.frame;
        }
    }
    if (candidate)
        Activate(candidateQueue, candidate);
}

// The child is marked as not waiting first, so that ActivateNext cannot pick it again. It may
// already be dying when this is called, in which case only the bookkeeping and the broadcast
// remain to be done.
void Leave(uint32_t child, bool hide) {
    FrameSetUserData(child, UI_FRAME_QUEUE_NOT_WAITING);
    if (Alive(child)) {
        FrameReorder(child, 1, 0);
        if (hide)
            FrameShow(child, false);
    }
    if (hide)
        Broadcast(false);
    if (child == s_fq.active) {
        s_fq.active = 0;
        ActivateNext();
    }
}

void WaitAgain(uint32_t child) {
    if (child == s_fq.active || Waiting(child))
        return;
    FrameSetUserData(child, NextSequence());
    FrameReorder(child, 1, 0);
    if (!s_fq.active)
        ActivateNext();
}

void Enqueue(uint32_t queue, const UiPlacementItem& item, uint32_t* out) {
    const uint32_t child =
        UiPlacementContainerAdd(queue, item.styles, item.code, item.proc, item.createParam);
    // Written before the checks below, so the caller gets the result even when the child could not
    // be made or is already going away.
    if (out)
        *out = child;
    if (!Alive(child))
        return;
    FrameShow(child, false);
    // A child may mark itself not waiting while it is made, to stay out of the queue.
    if (!Waiting(child))
        return;
    FrameSetUserData(child, NextSequence());
    // A new item never displaces the active one, whatever the priority of its queue. The active
    // child hears about it only when both are in the same queue.
    if (s_fq.active) {
        if (FrameGetParent(s_fq.active) == queue)
            FrameSendMsg(s_fq.active, FRAMEQUEUE_CHILD_MSG_SIBLING_ENQUEUED, nullptr, nullptr);
    } else {
        Activate(queue, child);
    }
}

void Dequeue(uint32_t queue, uint32_t code) {
    const uint32_t child = FrameGetChild(queue, code);
    if (!child)
        return;
    // A hidden child has nothing to close, so it is destroyed directly; its destroying notice then
    // brings it through ChildDestroyed. A child that is shown but no longer waiting has already
    // left, and is let be.
    if (!FrameIsShown(child)) {
        FrameDestroy(child);
        return;
    }
    if (!Waiting(child))
        return;
    // The child can set this to 0 to stay visible after leaving, and it may destroy itself while
    // handling the message, hence the validity check.
    int hide = 1;
    FrameSendMsg(child, FRAMEQUEUE_CHILD_MSG_DEQUEUED, nullptr, &hide);
    if (FrameIsValid(child))
        Leave(child, hide != 0);
}

bool SiblingWaitingAfter(uint32_t queue, uint32_t child) {
    for (uint32_t c = FrameGetRelative(queue, FRAME_REL_NEXT_CHILD, child); c;
         c = FrameGetRelative(queue, FRAME_REL_NEXT_CHILD, c))
        if (Waiting(c))
            return true;
    return false;
}

void ChildDestroyed(uint32_t queue, uint32_t child) {
    Leave(child, true);
    if (!Alive(queue) || !FrameTestStyles(queue, FRAMEQUEUE_STYLE_AUTO_DESTROY))
        return;
    for (uint32_t c = FrameGetRelative(queue, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(queue, FRAME_REL_NEXT_CHILD, c))
        if (c != child)
            return;
    FrameDestroy(queue);
}

void OnNotify(uint32_t queue, const FrameNotify& n) {
    const uint32_t child = n.frameId;
    if (FrameGetParent(child) != queue)
        return;
    switch (n.notifyId) {
    case FRAME_NOTIFY_DESTROYING:
        ChildDestroyed(queue, child);
        break;
    case FRAMEQUEUE_NOTIFY_LEAVE_HIDE:
        Leave(child, true);
        break;
    case FRAMEQUEUE_NOTIFY_LEAVE:
        Leave(child, false);
        break;
    // Unlike the two leave notices, this keeps the child active, so no other item takes its turn
    // while it is hidden.
    case FRAMEQUEUE_NOTIFY_HIDE:
        FrameShow(child, false);
        Broadcast(false);
        break;
    case FRAMEQUEUE_NOTIFY_WAIT:
        WaitAgain(child);
        break;
    case FRAMEQUEUE_NOTIFY_IS_ACTIVE:
        ASSERTMSG(n.param2, "isActive");
        if (n.param2)
            *static_cast<int*>(n.param2) = child == s_fq.active;
        break;
    case FRAMEQUEUE_NOTIFY_IS_SIBLING_WAITING:
        ASSERTMSG(n.param2, "isSiblingEnqueued");
        if (n.param2)
            *static_cast<int*>(n.param2) = SiblingWaitingAfter(queue, child);
        break;
    default:
        break;
    }
}

void AddQueue(uint32_t frame, uint32_t priority) {
    if (!s_fq.queues.Count())
        s_fq.counter = 0;
    // The complement turns high priorities into small keys: priority 0 becomes 0xFFFFFFFF and
    // priority 5 becomes 0xFFFFFFFA, which sorts before it.
    const QueueEntry entry{frame, ~priority};
    unsigned at = 0;
    while (at < s_fq.queues.Count() && s_fq.queues[at].key < entry.key)
        ++at;
    s_fq.queues.InsertAt(at, entry);
}

// Runs while the queue is being destroyed. Its entry has to leave the list before ActivateNext
// runs, so that the search covers only the remaining queues.
void RemoveQueue(uint32_t frame) {
    unsigned at = 0;
    while (at < s_fq.queues.Count() && s_fq.queues[at].frame != frame)
        ++at;
    ASSERTMSG(at < s_fq.queues.Count(), "ptr != term");
    if (at < s_fq.queues.Count())
        s_fq.queues.RemoveAt(at);
    // The active item went with its queue: the next one shows.
    if (s_fq.active && (!FrameIsValid(s_fq.active) || FrameGetParent(s_fq.active) == frame)) {
        s_fq.active = 0;
        ActivateNext();
    }
}

} // namespace uiframequeue
} // namespace

int UiFrameQueueProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uiframequeue;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiPlacementContainerProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The message points to the creation parameter, which is itself a pointer to the priority;
        // if either is null the queue gets priority 0.
        const auto* priority = p1 ? *static_cast<const uint32_t* const*>(p1) : nullptr;
        AddQueue(frame, priority ? *priority : 0);
        FrameSetMouseFlags(frame, 0, ~0u);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        RemoveQueue(frame);
        return 0;
    case FRAME_MSG_NOTIFY:
        if (p1)
            OnNotify(frame, *static_cast<const FrameNotify*>(p1));
        break;
    case FRAMEQUEUE_MSG_CLEAR:
        FrameDestroyChildren(frame);
        return 1;
    case FRAMEQUEUE_MSG_DEQUEUE:
        Dequeue(frame, Word(p1));
        return 1;
    case FRAMEQUEUE_MSG_ENQUEUE:
        if (p1)
            Enqueue(frame, *static_cast<const UiPlacementItem*>(p1), static_cast<uint32_t*>(p2));
        return 1;
    case FRAMEQUEUE_MSG_GET:
        ASSERTMSG(p2, "childFrame");
        if (p2)
            *static_cast<uint32_t*>(p2) = FrameGetChild(frame, Word(p1));
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

uint32_t UiFrameQueueGetActive() {
    using namespace uiframequeue;
    return s_fq.active;
}

void UiFrameQueueResetForTest() {
    using namespace uiframequeue;
    s_fq.queues.Reallocate(0, 0);
    s_fq.active = 0;
    s_fq.counter = 0;
}
