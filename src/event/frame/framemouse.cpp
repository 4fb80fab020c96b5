// Mouse routing: hit tests in draw order, button capture, the hover frame, the non-client
// focus, drag-and-drop and ephemeral frames.
#include "event/frame/frameinput_local.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Infinite coordinates mark a record without a position. HasPosition rejects them, so hit tests
// find nothing until the first mouse move has been stored.
EventMousePayload NoPositionRecord() {
    const float inf = std::numeric_limits<float>::infinity();
    return EventMousePayload{EVENT_BUTTON_NONE, 0, inf, inf, 0, 0};
}

// The one set of mouse roles, shared by every function below. The frame pointers own nothing, so
// IFrameMouseTeardown must empty each role a dying frame holds.
struct FrameMouseState {
    // One node for each captured button. A node hangs in this list and in its frame's m_buttonList
    // at once, so it must leave both before it is freed.
    CList<FrameButtonNode> m_buttons{LINK_OFFSET(FrameButtonNode, listLink)};
    // The last absolute move, not the last press or release. It is replayed when the hover is
    // refreshed without an event and when a drag is cancelled.
    EventMousePayload m_last = NoPositionRecord();
    Frame* m_hover = nullptr;
    // The frame under the mouse whichever element was hit, while m_hover needs the client area.
    Frame* m_nonclientFocus = nullptr;
    Frame* m_ephemeral = nullptr;
    Frame* m_dragSource = nullptr;
    Frame* m_dragTarget = nullptr;
    uint32_t m_dragButton = 0;
    // Bit 0 chooses how the drag ends: set, when the button is pressed; clear, when it is
    // released.
    uint32_t m_dragMode = 0;
    uint32_t m_dragFlags = 0;
    void* m_dragData = nullptr;
    uint32_t m_dragBytes = 0; // nonzero: m_dragData is the drag's own copy
    // The drop target's answer, written through acceptedOut. It is -1 when a drag starts and is
    // put back to 0 before each query, so an old answer does not carry over.
    int m_accepted = 0;
    bool m_hoverDirty = false;
    // Holds back the hover part of updates until the next mouse event or mouse leave, both of
    // which clear it.
    bool m_hoverSuspended = false;
};
FrameMouseState s_mouse;

// Carries a plain number in a message's pointer argument. The receiver must read it as a value and
// not follow it.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

uint32_t IdOf(const Frame* frame) {
    return frame ? frame->msg.m_id : 0;
}

uint32_t MouseFlags(const Frame* frame) {
    const FrameInputPart* part = IFrameInputPartOrNull(frame);
    return part ? part->m_mouseFlags : FRAME_MOUSE_FLAGS_INITIAL;
}

bool HasPosition(const EventMousePayload& record) {
    return std::isfinite(record.x) && std::isfinite(record.y);
}

// The range check comes first because shifting a 32-bit value by 32 or more is undefined.
bool ButtonHeld(const EventMousePayload& record, uint32_t button) {
    return button < 32 && (record.heldButtons & (1u << button));
}

// Record positions are fractions of the screen: x = 0.5 on a screen 1920 wide gives 960.
Coord2f ScreenPoint(const EventMousePayload& record) {
    const Coord2f screen = FrameGetScreenSize();
    return Coord2f{record.x * screen.x, record.y * screen.y};
}

// The point in the frame's client coordinates, or -1..1 for a frame that clips its children.
Coord2f ClientPoint(Frame* frame, const EventMousePayload& record) {
    const Coord2f client = FrameScreenToClient(frame, ScreenPoint(record));
    return (frame->styles & FRAME_STYLE_CLIP_CHILDREN) ? FramePointToNormalized(frame, client)
                                                       : client;
}

bool EnabledTree(Frame* frame) {
    return frame && FrameIsEnabledTree(frame->msg.m_id);
}

// The topmost frame accepting `mask` whose hit test names an element; nothing below a
// modal frame is hit.
Frame* IFrameMouseHitTest(const EventMousePayload& record, uint32_t mask, int* element) {
    *element = 0;
    if (!HasPosition(record))
        return nullptr;
    CArray<Frame*> frames(64);
    FrameSeamsGet().collectDrawOrder(&frames);
    // Hit tests send messages: hold ids, not records.
    CArray<uint32_t> ids(frames.Count() ? frames.Count() : 1);
    for (Frame* frame : frames)
        ids.Add(frame->msg.m_id);
    const Coord2f point = ScreenPoint(record);
    // Draw order runs from back to front, so the walk starts at the end to meet the topmost frame
    // first.
    for (unsigned i = ids.Count(); i-- > 0;) {
        Frame* frame = FrameFromIdOrNull(ids[i]);
        if (!frame)
            continue;
        // The frame must accept every bit of the mask, not just one of them.
        if ((MouseFlags(frame) & mask) == mask) {
            const int hit = IFrameHitTest(frame, point);
            // The hit test may have run a handler that destroyed the frame, so the pointer is
            // looked up again before it is used or returned.
            frame = FrameFromIdOrNull(ids[i]);
            if (!frame)
                continue;
            if (hit) {
                *element = hit;
                return frame;
            }
        }
        // This applies also to a modal frame that does not accept the mask or was missed, so a
        // click beside a modal window reaches nothing behind it.
        if (frame->styles & FRAME_STYLE_MODAL)
            break;
    }
    return nullptr;
}

// Updates the frame's capture state first and sends the message afterwards, so the handler sees
// the state after the change: with left held, a press of button 2 reports 1 | 4 = 5. For a release
// the caller has already freed the button's node; this clears the matching bit.
void IFrameMouseMsg(Frame* frame, uint32_t msgId, const EventMousePayload& record, bool over) {
    FrameInputPart* part = IFrameInputPart(frame);
    const uint32_t button = record.button;
    if (msgId == FRAME_MSG_MOUSE_DOWN) {
        // A repeated press of a held button (a replayed log may carry one) adds no second node.
        if (button < BUTTONS && !(part->m_buttonState & (1u << button))) {
            FrameButtonNode* node =
                new (MemAlloc(sizeof(FrameButtonNode), 0, MEM_HERE)) FrameButtonNode();
            node->button = button;
            node->frame = frame;
            // The shared list serves delivery across all frames; the frame's own list lets
            // IFrameMouseRelease find its buttons when it is disabled or destroyed.
            s_mouse.m_buttons.LinkTail(node);
            part->m_buttonList.LinkTail(node);
            part->m_buttonState |= 1u << button;
        }
    } else if (msgId == FRAME_MSG_MOUSE_UP) {
        ASSERTMSG(button < 32 && (part->m_buttonState & (1u << button)),
                  "m_buttonState & (1 << evt.button)");
        if (button < 32)
            part->m_buttonState &= ~(1u << button);
    }
    FrameMsgMouse msg;
    msg.button = button;
    msg.doubleClick = record.flag & 1;
    // A relative record holds a distance, already scaled to screen units by IFrameMouseEvent, so
    // turning it into a client position would spoil it.
    if (msgId == FRAME_MSG_MOUSE_MOVE_RELATIVE) {
        msg.x = record.x;
        msg.y = record.y;
    } else {
        const Coord2f p = ClientPoint(frame, record);
        msg.x = p.x;
        msg.y = p.y;
    }
    msg.over = over;
    msg.buttonState = part->m_buttonState;
    msg.modifiers = record.modifiers;
    // The id is kept because the handler may destroy the frame; the notification after a press is
    // sent only if the id is still valid.
    const uint32_t id = frame->msg.m_id;
    IFrameSend(frame, msgId, &msg, nullptr);
    if (msgId == FRAME_MSG_MOUSE_DOWN && CMsg::Validate(id))
        IFrameNotify(frame, FRAME_NOTIFY_MOUSE_DOWN, &msg, nullptr);
}

// The node was built in place in MemAlloc memory, so it is destroyed by hand and returned with
// MemFree.
void IFrameFreeButtonNode(FrameButtonNode* node) {
    node->frameLink.Unlink();
    node->listLink.Unlink();
    node->~FrameButtonNode();
    MemFree(node);
}

// One holder per role: the old holder hears 0, then the next hears 1, unless a handler moved
// the holder meanwhile or the next frame died. True when the change ran to its end.
bool IFrameSetHolder(Frame** holder, Frame* next, uint32_t stateBit, uint32_t msgId) {
    ASSERTMSG(holder, "currFocus");
    ASSERTMSG(*holder != next, "currFocus[0] != nextFocus");
    Frame* old = *holder;
    *holder = nullptr;
    // Stays 0 without an old holder, because then no handler runs before the new one is set and
    // there is nothing to check again.
    const uint32_t nextId = old && next ? next->msg.m_id : 0;
    if (old) {
        FrameStateChange(old, 0, stateBit, 0);
        if (FrameIdValid(old->msg.m_id))
            IFrameSend(old, msgId, Word(0), nullptr);
    }
    if (nextId && (*holder || !CMsg::Validate(nextId)))
        return false;
    *holder = next;
    if (next) {
        // Taken before the state change, whose handlers may destroy the frame.
        const uint32_t id = next->msg.m_id;
        FrameStateChange(next, stateBit, 0, 0);
        if (FrameIdValid(id))
            IFrameSend(next, msgId, Word(1), nullptr);
    }
    return true;
}

// Moves the hover role, then tells all frames the new and old ids and refreshes the cursor. If the
// change stopped because the next frame died, the hover is empty and the broadcast still goes out
// with 0 as the new id. An old frame that died is also reported as 0.
void IFrameHoverChange(Frame* next) {
    Frame* old = s_mouse.m_hover;
    const uint32_t oldId = IdOf(old);
    if (!IFrameSetHolder(&s_mouse.m_hover, next, FRAME_STATE_MOUSE_OVER, FRAME_MSG_MOUSE_OVER) &&
        s_mouse.m_hover)
        return; // a handler made another frame the hover frame, which told everyone
    const uint32_t newId = IdOf(s_mouse.m_hover);
    IFrameBroadcast(FRAME_MSG_HOVER_FRAME, Word(newId),
                    Word(oldId && FrameIdValid(oldId) ? oldId : 0));
    FrameSeamsGet().cursorFromFrame(s_mouse.m_hover);
}

void IFrameDragTargetChange(Frame* next) {
    IFrameSetHolder(&s_mouse.m_dragTarget, next, FRAME_STATE_DRAG_TARGET, FRAME_MSG_DRAG_TARGET);
}

// Unlike the roles that go through IFrameSetHolder, this one sends no message here: the old frame
// is cleared through the seam and the new one is just stored.
void IFrameNonclientChange(Frame* next) {
    if (s_mouse.m_nonclientFocus)
        FrameSeamsGet().nonclientClear(s_mouse.m_nonclientFocus);
    s_mouse.m_nonclientFocus = next;
}

// The frame under the mouse takes the non-client focus, and the hover when its client area
// (element 1) is under the mouse.
void IFrameHoverFromHit(Frame* frame, int element) {
    if (frame != s_mouse.m_nonclientFocus)
        IFrameNonclientChange(frame);
    Frame* hover = element == 1 ? s_mouse.m_nonclientFocus : nullptr;
    // The comparison is required, since IFrameSetHolder asserts that the holder really changes.
    if (hover != s_mouse.m_hover)
        IFrameHoverChange(hover);
}

// Builds the record from the running drag, with the point in the receiving frame's own
// coordinates. It must be called while the drag's data is still set.
FrameMsgDrag DragRecord(Frame* frame, const EventMousePayload& record, int* acceptedOut) {
    FrameMsgDrag msg;
    const Coord2f p = ClientPoint(frame, record);
    msg.x = p.x;
    msg.y = p.y;
    msg.dragFlags = s_mouse.m_dragFlags;
    msg.data = s_mouse.m_dragData;
    msg.accepted = s_mouse.m_accepted;
    msg.acceptedOut = acceptedOut;
    msg.modifiers = record.modifiers;
    msg.doubleClick = record.flag & 1;
    return msg;
}

void SendDragToSource(uint32_t msgId, const EventMousePayload& record) {
    if (Frame* source = s_mouse.m_dragSource) {
        FrameMsgDrag msg = DragRecord(source, record, nullptr);
        IFrameSend(source, msgId, &msg, nullptr);
    }
}

// The target gets the address of m_accepted and answers by writing there; the source gets null and
// can just read the value.
void SendDragToTarget(uint32_t msgId, const EventMousePayload& record) {
    if (Frame* target = s_mouse.m_dragTarget) {
        FrameMsgDrag msg = DragRecord(target, record, &s_mouse.m_accepted);
        IFrameSend(target, msgId, &msg, nullptr);
    }
}

void IFrameDragEnd(const EventMousePayload& record) {
    Frame* source = s_mouse.m_dragSource;
    if (!source)
        return;
    // Built before the drag state is cleared, because it copies the flags, data pointer and answer
    // from it.
    FrameMsgDrag msg = DragRecord(source, record, nullptr);
    void* data = s_mouse.m_dragData;
    const bool owned = s_mouse.m_dragBytes != 0;
    // The drag is over before the source hears of it, so that its handler may start another.
    s_mouse.m_dragSource = nullptr;
    s_mouse.m_dragData = nullptr;
    s_mouse.m_dragBytes = 0;
    IFrameSend(source, FRAME_MSG_DRAG_FINISH, &msg, nullptr);
    // The copy lives until the finish handler has returned. Freeing the saved pointer leaves alone
    // the data of a drag that the handler may have started.
    if (owned)
        MemFree(data);
    FrameSeamsGet().cursorUpdate();
    // A new drag may already have its own target, so the role is emptied only when no drag is
    // running.
    if (!s_mouse.m_dragSource && s_mouse.m_dragTarget)
        IFrameDragTargetChange(nullptr);
    s_mouse.m_hoverDirty = true;
}

// True when the record ends the running drag, which then drops or not.
bool IFrameDragEndCheck(const EventMousePayload& record) {
    const bool endsOnPress = (s_mouse.m_dragMode & 1) != 0;
    // With mode bit 0 clear, a record that still holds the button goes on and one without it ends
    // the drag. With the bit set it is the other way round.
    if (endsOnPress != ButtonHeld(record, s_mouse.m_dragButton))
        return false;
    s_mouse.m_accepted = 0;
    if (s_mouse.m_dragTarget) {
        SendDragToTarget(FRAME_MSG_DRAG_OVER, record);
        // The target is asked once more with this record, and only a fresh yes leads to the drop.
        // It is tested again because its handler may have given up the role.
        if (s_mouse.m_accepted && s_mouse.m_dragTarget)
            SendDragToTarget(FRAME_MSG_DROP, record);
    }
    IFrameDragEnd(record);
    return true;
}

// With the answer at 0 the source's finish message reports that nothing was accepted, and no drop
// is sent.
void IFrameDragCancel(const EventMousePayload& record) {
    s_mouse.m_accepted = 0;
    IFrameDragEnd(record);
}

// Sends the message once to every frame that holds a button held in the record.
void IFrameCaptureDeliver(uint32_t msgId, const EventMousePayload& record, Frame* over) {
    ASSERTMSG(record.heldButtons, "evt.buttonState");
    CList<FrameButtonNode> pending(LINK_OFFSET(FrameButtonNode, listLink));
    CList<FrameButtonNode> aside(LINK_OFFSET(FrameButtonNode, listLink));
    // Linking a node into one list takes it out of the other, so this empties the shared list.
    // Each node is then handled once even if handlers add or free nodes meanwhile.
    while (FrameButtonNode* node = s_mouse.m_buttons.Head())
        pending.LinkTail(node);
    const uint32_t overId = IdOf(over);
    while (FrameButtonNode* node = pending.Head()) {
        // Put back before the message goes out, so the shared list already holds this node if the
        // handler releases the button.
        s_mouse.m_buttons.LinkTail(node);
        if (!ButtonHeld(record, node->button))
            continue;
        Frame* frame = node->frame;
        // Other nodes of the same frame are set aside, so a frame holding both left and right
        // hears one message and not two. They rejoin at the tail afterwards.
        for (FrameButtonNode* other = pending.Head(); other;) {
            FrameButtonNode* next = pending.Next(other);
            if (other->frame == frame)
                aside.LinkTail(other);
            other = next;
        }
        IFrameMouseMsg(frame, msgId, record, overId && frame->msg.m_id == overId);
    }
    while (FrameButtonNode* node = aside.Head())
        s_mouse.m_buttons.LinkTail(node);
}

void IFrameHoverUpdate(const EventMousePayload& record) {
    // Cleared before any message is sent, so a handler that marks the hover dirty again gets
    // another update at the next tick.
    s_mouse.m_hoverDirty = false;
    FrameSeams& seams = FrameSeamsGet();
    int element = 0;
    if (s_mouse.m_dragSource) {
        Frame* t = IFrameMouseHitTest(record, FRAME_MOUSE_DROP, &element);
        // The tooltip is told before the enabled test, so a disabled frame under the mouse can
        // still be passed to it.
        seams.tooltipUnderMouse(t);
        if (t && !EnabledTree(t))
            t = nullptr;
        if (t != s_mouse.m_dragTarget)
            IFrameDragTargetChange(t);
        // The target answers first, so the move message that follows to the source carries its
        // answer for this very position.
        s_mouse.m_accepted = 0;
        SendDragToTarget(FRAME_MSG_DRAG_OVER, record);
        SendDragToSource(FRAME_MSG_DRAG_MOVE, record);
        return;
    }
    if (s_mouse.m_hoverSuspended)
        return;
    Frame* f = IFrameMouseHitTest(record, FRAME_MOUSE_HOVER, &element);
    seams.tooltipUnderMouse(f);
    if (f && !EnabledTree(f))
        f = nullptr;
    const uint32_t fId = IdOf(f);
    // While a button is held the hover stays where it is, and moves go to the frames that captured
    // a button.
    if (record.heldButtons) {
        IFrameCaptureDeliver(FRAME_MSG_MOUSE_MOVE, record, f);
    } else {
        IFrameHoverFromHit(f, element);
        if (s_mouse.m_hover)
            IFrameMouseMsg(s_mouse.m_hover, FRAME_MSG_MOUSE_MOVE, record, true);
    }
    // The element counts only if this frame is the one that was hit; otherwise it hears 0. The id
    // was saved because the messages above may have destroyed the hit frame.
    if (Frame* nc = s_mouse.m_nonclientFocus)
        seams.nonclientMouse(nc, FRAME_MSG_MOUSE_MOVE, &record,
                             fId && nc->msg.m_id == fId ? element : 0);
}

void IFrameCaptureOff() {
    s_mouse.m_hoverSuspended = false;
    FrameSeamsGet().mouseCaptureOff();
}

uint32_t ButtonFlag(uint32_t button) {
    return 1u << button; // buttons 0 to 2: FRAME_MOUSE_LEFT, _MIDDLE, _RIGHT
}

void IFrameMouseDown(const EventMousePayload& record) {
    const uint32_t button = record.button;
    // Buttons 3 and 4 are handled as keys, so they take no hit test, capture or drag check.
    if (button == 3 || button == 4) {
        IFrameKeyDown(button + FRAME_KEY_MOUSE_BUTTON_BASE, 0, record.modifiers);
        return;
    }
    if (button >= 3)
        return;
    // A press that ends the drag is used up here and does not also click what lies under the
    // mouse.
    if (s_mouse.m_dragSource && IFrameDragEndCheck(record))
        return;
    int element = 0;
    Frame* p = IFrameMouseHitTest(record, ButtonFlag(button), &element);
    uint32_t pId = IdOf(p);
    if (element) {
        ASSERTMSG(p, "underMouse");
        FrameTopOfPopup(p);
        // Raising the popup may run handlers, so the frame is looked up again by its id.
        p = FrameFromIdOrNull(pId);
    }
    // A press closes the ephemeral frame unless it lands on that frame, on one of its descendants
    // or on its direct parent. A press on nothing closes it too.
    if (Frame* eph = s_mouse.m_ephemeral; eph && p != eph &&
                                          !(p && FrameIsDescendant(eph->msg.m_id, pId)) &&
                                          !(p && IFrameParent(eph) == p)) {
        IFrameDestroy(eph);
        p = FrameFromIdOrNull(pId);
    }
    if (!p)
        element = 0;
    // True for the first button only. With left held, pressing button 2 gives 5, not 4, so the
    // hover stays and the second press goes to the same frame.
    if (record.heldButtons == ButtonFlag(button)) {
        if (p && !EnabledTree(p))
            p = nullptr;
        IFrameHoverFromHit(p, element);
    }
    if (s_mouse.m_hover)
        IFrameMouseMsg(s_mouse.m_hover, FRAME_MSG_MOUSE_DOWN, record, true);
    if (Frame* nc = s_mouse.m_nonclientFocus)
        FrameSeamsGet().nonclientMouse(nc, FRAME_MSG_MOUSE_DOWN, &record, element);
}

void IFrameMouseUp(const EventMousePayload& record) {
    s_mouse.m_accepted = 0;
    const uint32_t button = record.button;
    if (button == 3 || button == 4) {
        IFrameKeyUp(button + FRAME_KEY_MOUSE_BUTTON_BASE, 0, record.modifiers);
        return;
    }
    if (button >= 3)
        return;
    if (s_mouse.m_dragSource)
        IFrameDragEndCheck(record);
    int element = 0;
    Frame* p = IFrameMouseHitTest(record, ButtonFlag(button), &element);
    const uint32_t pId = IdOf(p);
    if (Frame* nc = s_mouse.m_nonclientFocus)
        FrameSeamsGet().nonclientMouse(nc, FRAME_MSG_MOUSE_UP, &record,
                                       pId && nc->msg.m_id == pId ? element : 0);
    // The search restarts from the head after each message, because the handler may have changed
    // the list. The node is freed first, which is also what makes the loop end.
    for (;;) {
        FrameButtonNode* node = s_mouse.m_buttons.Head();
        while (node && node->button != button)
            node = s_mouse.m_buttons.Next(node);
        if (!node)
            break;
        Frame* frame = node->frame;
        IFrameFreeButtonNode(node);
        IFrameMouseMsg(frame, FRAME_MSG_MOUSE_UP, record, pId && frame->msg.m_id == pId);
    }
}

// The frame's captured buttons are released, and it stops holding any mouse role.
void IFrameMouseRelease(Frame* frame) {
    // Every step below can run handlers that destroy the frame, so the id is checked before the
    // frame is touched again.
    const uint32_t id = frame->msg.m_id;
    if (FrameInputPart* part = IFrameInputPartOrNull(frame)) {
        while (FrameButtonNode* node = part->m_buttonList.Head()) {
            ASSERTMSG(node->frame == frame, "node->frame == Frame::FromMouse(this)");
            // A made-up release at the last known position, with the mouse reported as not over
            // the frame, so that a handler sees no completed click.
            EventMousePayload record = s_mouse.m_last;
            record.button = node->button;
            IFrameFreeButtonNode(node);
            IFrameMouseMsg(frame, FRAME_MSG_MOUSE_UP, record, false);
            if (!CMsg::Validate(id))
                return;
        }
    }
    if (frame == s_mouse.m_dragSource)
        IFrameDragCancel(s_mouse.m_last);
    if (!CMsg::Validate(id))
        return;
    if (frame == s_mouse.m_dragTarget)
        IFrameDragTargetChange(nullptr);
    if (!CMsg::Validate(id))
        return;
    if (frame == s_mouse.m_hover)
        IFrameHoverChange(nullptr);
    if (frame == s_mouse.m_nonclientFocus)
        IFrameNonclientChange(nullptr);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Events.

void IFrameMouseEvent(uint32_t eventId, const EventMousePayload& record) {
    // Any mouse event ends the hover suspension, before the event itself is handled.
    IFrameCaptureOff();
    switch (eventId) {
    case EVENT_MOUSE_DOWN:
        IFrameMouseDown(record);
        return;
    case EVENT_MOUSE_UP:
        IFrameMouseUp(record);
        return;
    case EVENT_MOUSE_MOVE:
        FrameSeamsGet().cursorSetPos(&record);
        IFrameHoverUpdate(record);
        // Stored after the update, so handlers run by this move still see the previous position in
        // m_last.
        s_mouse.m_last = record;
        return;
    case EVENT_MOUSE_MOVE_RELATIVE: {
        // Relative moves come only while a button is held; a record without one is dropped.
        if (!record.heldButtons)
            return;
        // The distances arrive as fractions of the screen: 0.01 across 1920 becomes 19.2.
        EventMousePayload scaled = record;
        const Coord2f screen = FrameGetScreenSize();
        scaled.x *= screen.x;
        scaled.y *= screen.y;
        IFrameCaptureDeliver(FRAME_MSG_MOUSE_MOVE_RELATIVE, scaled, nullptr);
        return;
    }
    case EVENT_MOUSE_WHEEL: {
        int element = 0;
        // The wheel goes to the topmost frame that accepts it, whoever has captured a button. If
        // that frame is disabled the event is dropped and not passed to one below.
        Frame* f = IFrameMouseHitTest(record, FRAME_MOUSE_WHEEL, &element);
        if (f && EnabledTree(f)) {
            FrameMsgMouse msg;
            const Coord2f p = ClientPoint(f, record);
            msg.button = record.button;
            msg.doubleClick = record.flag & 1;
            msg.x = p.x;
            msg.y = p.y;
            msg.over = 1;
            msg.buttonState = IFrameInputPart(f)->m_buttonState;
            msg.modifiers = record.modifiers;
            IFrameSend(f, FRAME_MSG_MOUSE_WHEEL, &msg, nullptr);
        }
        return;
    }
    default:
        return;
    }
}

// Only the hover is given up; captured buttons and a running drag stay.
void IFrameMouseLeave() {
    IFrameCaptureOff();
    if (s_mouse.m_hover)
        IFrameHoverChange(nullptr);
}

// Undoes one thing per call, the drag before the ephemeral frame, and returns true when there was
// something to undo.
bool IFrameMouseEscape() {
    if (s_mouse.m_dragSource) {
        IFrameDragCancel(s_mouse.m_last);
        return true;
    }
    if (s_mouse.m_ephemeral) {
        IFrameDestroy(s_mouse.m_ephemeral);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Frame hooks.

void IFrameMouseOnClasses(Frame* frame) {
    IFrameInputPart(frame);
    if (!(frame->styles & FRAME_STYLE_EPHEMERAL))
        return;
    const uint32_t id = frame->msg.m_id;
    // A nested ephemeral frame keeps its ancestor open; any other replaces the old one. Destroying
    // the old one may take the new frame with it, hence the check that follows.
    if (Frame* old = s_mouse.m_ephemeral; old && !FrameIsDescendant(old->msg.m_id, id))
        IFrameDestroy(old);
    if (CMsg::Validate(id))
        s_mouse.m_ephemeral = frame;
}

void IFrameMouseOnState(Frame* frame, uint32_t state, uint32_t changed) {
    // What lies under a still mouse may have changed, so the next tick tests again.
    if (FrameVisibilityChanged(state, changed))
        s_mouse.m_hoverDirty = true;
    if ((changed & FRAME_STATE_DISABLED) && (state & FRAME_STATE_DISABLED) &&
        FrameIdValid(frame->msg.m_id))
        IFrameMouseRelease(frame);
}

void IFrameMouseTeardown(Frame* frame) {
    IFrameMouseRelease(frame);
    if (frame == s_mouse.m_ephemeral) {
        // The role passes to the nearest ephemeral ancestor, so closing a nested frame leaves the
        // outer one in charge.
        Frame* next = IFrameParent(frame);
        while (next && !(next->styles & FRAME_STYLE_EPHEMERAL))
            next = IFrameParent(next);
        s_mouse.m_ephemeral = next;
    }
    if (FrameInputPart* part = IFrameInputPartOrNull(frame)) {
        // From here to the hover checks nothing may still point at the frame, which is about to
        // lose its input part.
        ASSERTMSG(!part->m_buttonList.Head(), "!m_dispatchList.Head()");
        ASSERTMSG(!part->m_buttonState, "!m_buttonState");
    }
    ASSERTMSG(frame != s_mouse.m_dragSource, "Frame::FromMouse(this) != s_dragSource");
    ASSERTMSG(frame != s_mouse.m_dragTarget, "Frame::FromMouse(this) != s_dragTarget");
    ASSERTMSG(frame != s_mouse.m_ephemeral, "Frame::FromMouse(this) != s_ephemeral");
    ASSERTMSG(frame != s_mouse.m_hover, "Frame::FromMouse(this) != s_hoverFrame");
    ASSERTMSG(frame != s_mouse.m_nonclientFocus, "Frame::FromMouse(this) != s_nonclientFocus");
    s_mouse.m_hoverDirty = true;
    IFrameKeyDropLate(frame);
    IFrameInputPartFree(frame);
}

void IFrameMouseReset() {
    // The nodes are not freed here, so the frames must have released their buttons first. The
    // drag's own copy is the one thing freed.
    ASSERTMSG(!s_mouse.m_buttons.Head(), "!s_buttonList.Head()");
    if (s_mouse.m_dragBytes)
        MemFree(s_mouse.m_dragData);
    s_mouse.~FrameMouseState();
    new (&s_mouse) FrameMouseState();
}

// ---------------------------------------------------------------------------------------
// API.

void FrameSetMouseFlags(uint32_t frameId, uint32_t set, uint32_t clear) {
    FrameInputPart* part = IFrameInputPart(IFrameFromNonZeroId(frameId));
    // Set wins over clear: flags 2 with set 1 and clear 3 become 1.
    part->m_mouseFlags = set | (part->m_mouseFlags & ~clear);
}

uint32_t FrameGetMouseFlags(uint32_t frameId) {
    return MouseFlags(IFrameFromNonZeroId(frameId));
}

uint32_t FrameGetUnderMouse() {
    // A suspended hover is reported as no frame, though the role itself is kept.
    return s_mouse.m_hoverSuspended ? 0 : IdOf(s_mouse.m_hover);
}

// Starts a drag, cancelling a running one first. With bytes above 0 the data is copied and the
// caller may drop its own; with 0 the pointer is stored as it is, so what it points to must
// outlast the drag.
void FrameDragStart(uint32_t sourceFrameId, uint32_t button, uint32_t mode, uint32_t flags,
                    const void* data, uint32_t bytes) {
    ASSERTMSG(sourceFrameId, "sourceFrameId");
    Frame* source = FrameFromIdOrNull(sourceFrameId);
    ASSERTMSG(source, "sourceFrame");
    if (!source)
        return;
    if (s_mouse.m_dragSource) {
        IFrameDragCancel(s_mouse.m_last);
        source = FrameFromIdOrNull(sourceFrameId);
        if (!source || s_mouse.m_dragSource)
            return; // the old source's handler destroyed this one or started its own drag
    }
    s_mouse.m_dragButton = button;
    s_mouse.m_dragMode = mode;
    s_mouse.m_dragSource = source;
    s_mouse.m_dragFlags = flags;
    s_mouse.m_accepted = -1;
    if (bytes) {
        ASSERTMSG(data, "data");
        s_mouse.m_dragData = MemAlloc(bytes, 0, MEM_HERE);
        if (data)
            std::memcpy(s_mouse.m_dragData, data, bytes);
        else
            std::memset(s_mouse.m_dragData, 0, bytes);
    } else {
        s_mouse.m_dragData = const_cast<void*>(data);
    }
    s_mouse.m_dragBytes = bytes;
    if (source != s_mouse.m_hover)
        IFrameHoverChange(source);
    // Looks for a target at once, at the last known position, without waiting for the mouse to
    // move.
    IFrameHoverUpdate(s_mouse.m_last);
}

void FrameDragCancel() {
    IFrameDragCancel(s_mouse.m_last);
}

bool FrameIsDragging() {
    return s_mouse.m_dragSource != nullptr;
}

void FrameMouseBeginRelative(uint32_t button) {
    EventBeginRelativeMouse(button);
}

bool FrameIsMouseButtonDown(uint32_t button) {
    return EventIsButtonDown(button);
}

void FrameMouseSetHoverDirty() {
    s_mouse.m_hoverDirty = true;
}

void FrameMouseRenderTick() {
    // Several changes between two ticks cost one hit test, and an unchanged scene costs none.
    if (s_mouse.m_hoverDirty)
        IFrameHoverUpdate(s_mouse.m_last);
}

void FrameMouseSuspendHover(bool suspend) {
    s_mouse.m_hoverSuspended = suspend;
}
