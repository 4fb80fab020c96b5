// The key and mouse parts of the frame records, their installation and the input events'
// entry into the routing.
#include "event/frame/frameinput_local.h"

#include <cstring>
#include <new>

namespace {

// Parts by frame id: a frame's id stays its own until its teardown has run.
CArray<FrameInputPart*> s_parts{64};

} // namespace

// Keeps the key and mouse record of each frame in a table indexed by frame id, and hands incoming
// input events to the key or mouse routing. A record is made by the first IFrameInputPart call for
// its frame and found again by id; IFrameInputPartOrNull looks it up without making one.
// FrameInputInstall must run before the frame system can call the key and mouse hooks, and
// FrameInputReset may run only once the records are freed.
FrameInputPart::FrameInputPart()
    : m_frame(nullptr), m_keyDispatchList(LINK_OFFSET(FrameKeyDispatchNode, frameLink)),
      m_registerList(LINK_OFFSET(FrameKeyRegNode, frameLink)),
      m_buttonList(LINK_OFFSET(FrameButtonNode, frameLink)) {}

FrameInputPart* IFrameInputPartOrNull(const Frame* frame) {
    const uint32_t id = frame->msg.m_id;
    return id < s_parts.Count() ? s_parts[id] : nullptr;
}

void IFrameInputPartFree(Frame* frame) {
    const uint32_t id = frame->msg.m_id;
    if (id >= s_parts.Count() || !s_parts[id])
        return;
    // The slot is cleared before the destructor runs, so a lookup by this id finds null and not a
    // half-destroyed part.
    FrameInputPart* part = s_parts[id];
    ASSERTMSG(part->m_frame == frame, "part->m_frame == frame");
    s_parts[id] = nullptr;
    part->~FrameInputPart();
    MemFree(part);
}

// Collects the whole draw order anew on each call and scans it, so the cost grows with the number
// of drawn frames. Positions start at 1, which leaves 0 to rank an undrawn frame below each drawn
// one.
uint32_t IFrameDrawOrder(Frame* frame) {
    CArray<Frame*> frames(64);
    FrameSeamsGet().collectDrawOrder(&frames);
    for (unsigned i = 0; i < frames.Count(); ++i) {
        if (frames[i] == frame)
            return i + 1;
    }
    return 0;
}

void FrameInputInstall() {
    FrameSeams& seams = FrameSeamsGet();
    seams.parts[FRAME_PART_KEY] = {
        .onClasses = IFrameKeyOnClasses,
        .onState = IFrameKeyOnState,
        .teardown = IFrameKeyTeardown,
    };
    seams.parts[FRAME_PART_MOUSE] = {
        .onClasses = IFrameMouseOnClasses,
        .onState = IFrameMouseOnState,
        .teardown = IFrameMouseTeardown,
    };
}

void FrameInputReset() {
    IFrameKeyReset();
    IFrameMouseReset();
    // A part still in the table here belongs to a frame whose teardown has not freed it; dropping
    // the table would lose it.
    for (unsigned id = 0; id < s_parts.Count(); ++id)
        ASSERTMSG(!s_parts[id], "!s_parts[id]");
    s_parts.Reallocate(0, 0);
}

bool FrameInputDispatch(const EventHdr* hdr, const void* data) {
    ASSERTMSG(hdr, "hdr");
    // A null payload counts as zero bytes, so the size tests below turn it away before anything is
    // copied from it.
    const uint32_t bytes = data ? hdr->bytes : 0;
    switch (hdr->id) {
    case EVENT_CHAR:
    case EVENT_APP_CHAR: {
        EventCharPayload payload;
        if (bytes < sizeof payload)
            return false;
        std::memcpy(&payload, data, sizeof payload);
        IFrameKeyChar(hdr->id, payload.code, payload.flag, payload.modifiers);
        return true;
    }
    case EVENT_KEY_DOWN:
    case EVENT_KEY_UP: {
        EventKeyPayload payload;
        if (bytes < sizeof payload)
            return false;
        std::memcpy(&payload, data, sizeof payload);
        if (hdr->id == EVENT_KEY_DOWN)
            IFrameKeyDown(payload.key, payload.flag, payload.modifiers);
        else
            IFrameKeyUp(payload.key, payload.flag, payload.modifiers);
        return true;
    }
    case EVENT_IME_CANDIDATES:
    case EVENT_IME_CANDIDATES_CLOSE:
    case EVENT_IME_CANDIDATES_OPEN:
    case EVENT_IME_LANGUAGE:
    case EVENT_IME_READING:
    case EVENT_IME_READING_CLOSE:
    case EVENT_IME_SELECTION:
    case EVENT_IME_COMPOSITION:
        // The input-method records vary in length, so their size is checked by the callee; the
        // result is true even when it drops a short one.
        IFrameKeyIme(hdr->id, data, bytes);
        return true;
    case EVENT_MOUSE_LEAVE:
        IFrameMouseLeave();
        return true;
    case EVENT_MOUSE_MOVE_RELATIVE:
    case EVENT_MOUSE_DOWN:
    case EVENT_MOUSE_MOVE:
    case EVENT_MOUSE_UP:
    case EVENT_MOUSE_WHEEL: {
        if (bytes < sizeof(EventMousePayload))
            return false;
        EventMousePayload record;
        std::memcpy(&record, data, sizeof record);
        IFrameMouseEvent(hdr->id, record);
        return true;
    }
    default:
        return false;
    }
}

FrameInputPart* IFrameInputPart(Frame* frame) {
    const uint32_t id = frame->msg.m_id;
    ASSERTMSG(id, "id");
    if (id >= s_parts.Count()) {
        const unsigned old = s_parts.Count();
        // The table grows to hold this id, and the new slots are nulled by hand: with 3 slots and
        // id 7, slots 3 to 7 are set.
        s_parts.SetCount(id + 1);
        for (unsigned i = old; i <= id; ++i)
            s_parts[i] = nullptr;
    }
    FrameInputPart*& slot = s_parts[id];
    if (!slot) {
        slot = new (MemAlloc(sizeof(FrameInputPart), 0, MEM_HERE)) FrameInputPart();
        slot->m_frame = frame;
    }
    ASSERTMSG(slot->m_frame == frame, "slot->m_frame == frame");
    return slot;
}
