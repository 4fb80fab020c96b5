// The frame queue: a placement container whose children are announcements shown one at a time
// across the whole interface. Every queue has a priority; an enqueued child waits until
// nothing else shows, and the next to show is the oldest waiting child of the highest-priority
// queues that have one. A child's frame user data holds its sequence number while it waits or
// shows, UI_FRAME_QUEUE_NOT_WAITING when it is out of the queue.
#pragma once

#include "event/frame/frame.h"
#include "ui/root/uiplacement.h"

#include <cstdint>

enum : uint32_t {
    FRAMEQUEUE_MSG_CLEAR = 73,
    FRAMEQUEUE_MSG_DEQUEUE = 74, // p1: the child code
    FRAMEQUEUE_MSG_ENQUEUE = 75, // p1: const UiPlacementItem*; p2: uint32_t* the child, or null
    FRAMEQUEUE_MSG_GET = 77,     // p1: the child code; p2: uint32_t* the child or 0 (required)
};

// Notifications a queued child raises to its queue.
enum : uint32_t {
    FRAMEQUEUE_NOTIFY_LEAVE_HIDE = 6,
    FRAMEQUEUE_NOTIFY_LEAVE = 7,
    FRAMEQUEUE_NOTIFY_HIDE = 8,
    FRAMEQUEUE_NOTIFY_WAIT = 9,
    FRAMEQUEUE_NOTIFY_IS_ACTIVE = 10,          // p2: int* set to 1 when it is the active item
    FRAMEQUEUE_NOTIFY_IS_SIBLING_WAITING = 11, // p2: int* set to 1 when a later sibling waits
};

// Class messages the queue sends its children.
enum : uint32_t {
    FRAMEQUEUE_CHILD_MSG_ACTIVATED = 70,
    FRAMEQUEUE_CHILD_MSG_DEQUEUED = 71, // p2: int* preset to 1; clear it to stay visible
    FRAMEQUEUE_CHILD_MSG_SIBLING_ENQUEUED = 72,
};

enum : uint32_t {
    // A queue with this style goes with its last child.
    FRAMEQUEUE_STYLE_AUTO_DESTROY = 0x1000,
    // Broadcast with param1 1 when an item becomes active, 0 when the queue hides a child.
    UI_MSG_FRAMEQUEUE_ACTIVE = 0x1000009A,
};

constexpr uint32_t UI_FRAME_QUEUE_NOT_WAITING = 0xFFFFFFFFu;

// Create parameter: a pointer to the queue's priority (u32); none counts as 0.
int UiFrameQueueProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The one child shown across every queue, 0 for none.
uint32_t UiFrameQueueGetActive();
void UiFrameQueueResetForTest();
