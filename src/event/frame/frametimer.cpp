// Frame timers: one-shot FRAME_MSG_TIMER after seconds of frame time, which advances only at
// render ticks. Cursors linked into the lists keep both loops sound while handlers set, kill
// and fire timers and create and destroy frames.
#include "base/rtl/blockalloc.h"
#include "event/frame/frame_local.h"

#include <cmath>
#include <limits>
#include <new>

struct FrameTimerNode {
    uint32_t code;
    float duration; // +infinity marks a cursor
    float elapsed;
    CLink link;
    uint32_t pass; // the advance that was running when the timer was set, 0 for none
};

namespace {

constexpr float CURSOR_DURATION = std::numeric_limits<float>::infinity();

struct FrameTimerState {
    CList<FrameTimerPart> m_active{LINK_OFFSET(FrameTimerPart, m_activeLink)};
    CBlockAlloc m_pool;
    uint32_t m_lastPass = 0;
    uint32_t m_runningPass = 0; // 0 outside an advance
};
FrameTimerState s_timer;

bool IsCursor(const FrameTimerNode* node) {
    return node->duration == CURSOR_DURATION;
}

void FreeNode(FrameTimerNode* node) {
    node->link.Unlink();
    node->~FrameTimerNode();
    s_timer.m_pool.Free(node);
}

// True when the list holds only cursors (or nothing).
bool NoPendingTimer(const FrameTimerPart& part) {
    for (FrameTimerNode* n = part.m_nodes.Head(); n; n = part.m_nodes.Next(n)) {
        if (!IsCursor(n))
            return false;
    }
    return true;
}

void AdvanceFrame(FrameTimerPart* part, float seconds) {
    FrameTimerNode cursor{0, CURSOR_DURATION, 0, {}, 0};
    part->m_nodes.LinkHead(&cursor);
    while (FrameTimerNode* node = part->m_nodes.Next(&cursor)) {
        part->m_nodes.Link(&cursor, LIST_LINK_AFTER, node);
        if (IsCursor(node))
            continue; // another advance's cursor
        // A timer set by a handler during this advance starts with the next one: a handler that
        // re-arms for no longer than the step would otherwise fire for ever in one pass.
        if (node->pass == s_timer.m_runningPass)
            continue;
        node->elapsed += seconds;
        if (node->duration > node->elapsed)
            continue;
        FrameMsgTimer msg{node->code, node->elapsed};
        FreeNode(node);
        if (NoPendingTimer(*part))
            part->m_activeLink.Unlink();
        IFrameSend(part->m_frame, FRAME_MSG_TIMER, &msg, nullptr);
        // The frame's teardown unlinks the cursor: the frame is gone.
        if (!cursor.link.IsLinked())
            return;
    }
    cursor.link.Unlink();
}

} // namespace

FrameTimerPart::FrameTimerPart() : m_nodes(LINK_OFFSET(FrameTimerNode, link)) {}

void FrameSetTimer(uint32_t frameId, uint32_t code, float seconds) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(seconds >= 0, "seconds >= 0");
    ASSERTMSG(seconds < (float)HUGE_VAL, "seconds < (float)HUGE_VAL");
    Frame* frame = IFrameFromId(frameId);
    FrameTimerPart& part = frame->timer;
    part.m_frame = frame;
    void* block = s_timer.m_pool.Alloc(sizeof(FrameTimerNode), "FrameTimer");
    FrameTimerNode* node = new (block) FrameTimerNode{code, seconds, 0, {}, s_timer.m_runningPass};
    part.m_nodes.LinkTail(node);
    if (!part.m_activeLink.IsLinked())
        s_timer.m_active.LinkTail(&part);
}

void FrameKillTimer(uint32_t frameId, uint32_t code) {
    ASSERTMSG(frameId, "frameId");
    FrameTimerPart& part = IFrameFromId(frameId)->timer;
    for (FrameTimerNode* node = part.m_nodes.Head(); node;) {
        FrameTimerNode* next = part.m_nodes.Next(node);
        if (!IsCursor(node) && node->code == code)
            FreeNode(node);
        node = next;
    }
    if (NoPendingTimer(part))
        part.m_activeLink.Unlink();
}

void FrameTimerAdvance(float seconds) {
    const uint32_t outerPass = s_timer.m_runningPass;
    if (!++s_timer.m_lastPass)
        ++s_timer.m_lastPass; // 0 means "set outside an advance"
    s_timer.m_runningPass = s_timer.m_lastPass;
    FrameTimerPart cursor; // m_frame null: not a frame
    s_timer.m_active.LinkHead(&cursor);
    while (FrameTimerPart* part = s_timer.m_active.Next(&cursor)) {
        s_timer.m_active.Link(&cursor, LIST_LINK_AFTER, part);
        if (part->m_frame)
            AdvanceFrame(part, seconds);
    }
    cursor.m_activeLink.Unlink();
    s_timer.m_runningPass = outerPass;
}

void IFrameTimerTeardown(Frame* frame) {
    FrameTimerPart& part = frame->timer;
    while (FrameTimerNode* node = part.m_nodes.Head()) {
        if (IsCursor(node))
            node->link.Unlink(); // a running advance's; it sees the frame is gone
        else
            FreeNode(node);
    }
    part.m_activeLink.Unlink();
}

void IFrameTimerReset() {
    s_timer.m_active.UnlinkAll();
    s_timer.m_pool.FreeAll();
    s_timer.m_runningPass = 0;
}
