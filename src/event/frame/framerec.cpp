// Frame records, the id manager, and the creation, closing and destruction of frames.
#include "event/frame/eventgr.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecapture.h"
#include "event/frame/frameinput.h"
#include "event/frame/framenonclient.h"

#include <new>

namespace {

// Marks the table entry of a dead frame until the next recycle. It is neither null nor a real
// record, so it has to be ruled out before an entry is dereferenced.
Frame* const RELEASED = reinterpret_cast<Frame*>(~uintptr_t(0));

// Frame ids index m_refArray; entry 0 never names a frame. A destroyed frame's entry stays
// released until the next update tick so that an id is never reused within the tick in
// which its frame died: every caller that re-checks an id after a message can trust it.
struct FrameIds {
    // An entry is null when its id is free, RELEASED when its frame died since the last recycle,
    // and otherwise points to a live record.
    CArray<Frame*> m_refArray{64};
    // Used as a stack: the id recycled last is handed out first.
    CArray<uint32_t> m_freeIds{64};
    CArray<uint32_t> m_releasedIds{64};
    // Counts the root as well, so 1 means that no other frame is left.
    uint32_t m_liveCount = 0;

    // Takes up index 0 with null, so the first frame gets id 1 and id 0 fails validation without a
    // special case. Reset empties the table, which is why this runs again before an id is handed
    // out or predicted.
    void EnsureZero() {
        if (!m_refArray.Count())
            m_refArray.Add(nullptr);
    }
    // Pops a free id if there is one, else appends. FrameCreatePeekId predicts the result and must
    // follow the same order.
    uint32_t Alloc(Frame* frame) {
        EnsureZero();
        ++m_liveCount;
        if (m_freeIds.Count()) {
            const uint32_t id = m_freeIds.Pop();
            m_refArray[id] = frame;
            return id;
        }
        return m_refArray.Add(frame);
    }
    void Release(uint32_t id) {
        // Refuses an id that is out of range, free or already released. A second release would put
        // the id on the free list twice and give it to two frames.
        ASSERTMSG(id < m_refArray.Count() && m_refArray[id] && m_refArray[id] != RELEASED,
                  "Validate(id)");
        m_refArray[id] = RELEASED;
        m_releasedIds.Add(id);
        --m_liveCount;
    }
    // Makes the ids of dead frames available. With 2 and then 3 released, the free stack ends in
    // 3, so 3 is handed out next and 2 after it.
    void Recycle() {
        for (uint32_t id : m_releasedIds) {
            ASSERTMSG(m_refArray[id], "m_refArray[index]");
            m_refArray[id] = nullptr;
            m_freeIds.Add(id);
        }
        m_releasedIds.Clear();
    }
    // Meant for when no frame is live: a surviving frame would lose its entry while its id could
    // be given out again.
    void Reset() {
        m_refArray.Reallocate(0, 0);
        m_freeIds.Reallocate(0, 0);
        m_releasedIds.Reallocate(0, 0);
        m_liveCount = 0;
    }
};

struct FrameSystem {
    bool m_initialized = false;
    bool m_windowSizeValid = false;
    FrameIds m_ids;
};
FrameSystem s_frame;

// The events whose handlers the frame system registers when it starts.
constexpr uint32_t FRAME_EVENT_IDS[] = {1,  2,  3,  5,  15, 16, 17, 18, 19, 20, 21, 22,
                                        23, 25, 26, 28, 29, 30, 31, 32, 33, 35, 37};

// Allocates a record and gives it an id, so the id validates from here on although
// FRAME_STATE_CREATED is not yet set. Until that bit is set, IFrameDestroy asserts.
Frame* IFrameAllocRecord(Frame* parent, uint32_t styles, uint32_t childCode, const char16_t* name) {
    // Constructed in memory from MemAlloc, so it ends with an explicit destructor call and
    // MemFree, not with delete.
    Frame* frame = new (MemAlloc(sizeof(Frame), 0, MEM_HERE)) Frame();
    frame->msg.m_childCode = childCode;
    frame->msg.m_id = s_frame.m_ids.Alloc(frame);
    IFrameRectInit(frame);
    IFrameRelationInit(frame, parent, childCode, name);
    frame->state = FRAME_STATE_INITIAL;
    frame->styles = styles;
    // Copied once at creation; the root, having no parent, starts with 0.
    frame->textStyle = parent ? parent->textStyle : 0;
    FrameSeams& seams = FrameSeamsGet();
    seams.cacheInit(frame);
    seams.cursorInit(frame);
    return frame;
}

// Takes the frame out of every subsystem but leaves the memory to the caller. The id stays valid
// through the first teardowns and is released midway; the last calls work from the record alone,
// which must therefore outlive this function.
void IFrameTeardown(Frame* frame) {
    FrameSeams& seams = FrameSeamsGet();
    seams.parts[FRAME_PART_KEY].teardown(frame);
    seams.parts[FRAME_PART_MOUSE].teardown(frame);
    seams.parts[FRAME_PART_TEXT].teardown(frame);
    seams.parts[FRAME_PART_TOOLTIP].teardown(frame);
    IFrameTimerTeardown(frame);
    // Read before the relation teardown takes the frame out of the tree; the parent is told only
    // afterwards, once the child's relation and rectangle are gone.
    Frame* parent = IFrameParent(frame);
    IFrameRelationTeardown(frame);
    IFrameRectTeardown(frame);
    if (parent)
        IFrameParentReact(frame, parent);
    seams.parts[FRAME_PART_NONCLIENT].teardown(frame);
    IFrameMsgTeardown(frame);
    s_frame.m_ids.Release(frame->msg.m_id);
    // The last live frame, the root included, also ends the classes.
    if (!s_frame.m_ids.m_liveCount)
        IFrameClassTerm();
    IFrameAnchorsFree(frame);
    seams.parts[FRAME_PART_CURSOR].teardown(frame);
    seams.parts[FRAME_PART_CONTENT].teardown(frame);
    seams.parts[FRAME_PART_CACHE].teardown(frame);
}

// Destroys the frame's children, last in child order first, skipping children whose
// destruction is already under way further up the stack. True when no child is left.
bool IFrameDestroyOwnedChildren(Frame* frame) {
    for (;;) {
        // Starts from the tail on every round, because destroying a child runs handlers that can
        // add or remove siblings and leave a saved position stale.
        FrameRelation* child = frame->relation.m_childList.Tail();
        while (child && (!child->m_frame || child->m_frame->destroyPhase))
            child = frame->relation.m_childList.Prev(child);
        if (!child)
            break;
        IFrameDestroy(child->m_frame);
    }
    // What remains here was skipped above because a call further up the stack is destroying it.
    // The caller then has to wait.
    for (FrameRelation* child = frame->relation.m_childList.Head(); child;
         child = frame->relation.m_childList.Next(child)) {
        if (child->m_frame)
            return false;
    }
    return true;
}

// Any value but DESTROY_NONE also says that a call already owns the destruction, which makes
// nested IFrameDestroy calls return.
enum : uint8_t {
    DESTROY_NONE,
    DESTROY_CHILDREN, // children first, then the classes
    DESTROY_CLASSES_DONE,
};

// Runs the destruction as far as it can and may be entered again. If a child's DESTROY handler
// destroys the parent, the parent finds that child unfinished, marks itself deferred and returns.
// When the child's record has been freed, the end of this function resumes the parent.
void IFrameDestroyContinue(Frame* frame) {
    // Cleared first, because children destroyed below check this flag on their parent when they
    // finish. Left set, it would make them re-enter this function for a frame already being worked
    // on.
    frame->destroyDeferred = false;
    // Skipped when resuming after the classes are done, so their DESTROY handlers do not run
    // twice.
    if (frame->destroyPhase == DESTROY_CHILDREN) {
        if (!IFrameDestroyOwnedChildren(frame)) {
            frame->destroyDeferred = true;
            return;
        }
        IFramePopupRemove(frame);
        IFrameDestroyClasses(frame);
        frame->destroyPhase = DESTROY_CLASSES_DONE;
    }
    // Children created by the DESTROY handlers go too.
    if (!IFrameDestroyOwnedChildren(frame)) {
        frame->destroyDeferred = true;
        return;
    }
    // Taken as an id while the relation still exists. The frame is freed below, and an id can be
    // checked again where a pointer could not.
    const uint32_t parentId = FrameGetParentId(frame);
    IFrameTeardown(frame);
    frame->~Frame();
    MemFree(frame);
    // A parent whose destruction waited for this frame goes on now.
    Frame* parent = FrameFromIdOrNull(parentId);
    // Can climb further: a grandparent waiting for this parent is resumed in the same way when the
    // parent finishes. For the root the id is 0 and the lookup gives null.
    if (parent && parent->destroyDeferred)
        IFrameDestroyContinue(parent);
}

} // namespace

// ---------------------------------------------------------------------------------------

bool CMsg::Validate(uint32_t id) {
    // The range test comes first, so any number may be passed, even while the table is empty.
    const CArray<Frame*>& refs = s_frame.m_ids.m_refArray;
    return id < refs.Count() && refs[id] && refs[id] != RELEASED;
}

bool FrameIdValid(uint32_t frameId) {
    return CMsg::Validate(frameId);
}

// For ids that may have died; zero, dead and out-of-range ids give null. IFrameFromId asserts on
// them instead.
Frame* FrameFromIdOrNull(uint32_t frameId) {
    return CMsg::Validate(frameId) ? s_frame.m_ids.m_refArray[frameId] : nullptr;
}

Frame* IFrameFromId(uint32_t frameId) {
    ASSERTMSG(CMsg::Validate(frameId), "Validate(id)");
    return s_frame.m_ids.m_refArray[frameId];
}

// Id 0 means the root.
Frame* IFrameFromIdOrRoot(uint32_t frameId) {
    if (!frameId) {
        Frame* root = IFrameRoot();
        ASSERTMSG(root, "frameId");
        return root;
    }
    return IFrameFromId(frameId);
}

// Id 0 is refused.
Frame* IFrameFromNonZeroId(uint32_t frameId) {
    ASSERTMSG(frameId, "frameId");
    return IFrameFromId(frameId);
}

uint32_t IFrameGetId(const Frame* frame) {
    return frame->msg.m_id;
}

uint32_t FrameGetParentId(const Frame* frame) {
    const Frame* parent = IFrameParent(frame);
    return parent ? parent->msg.m_id : 0;
}

bool FrameIsValid(uint32_t frameId) {
    return CMsg::Validate(frameId);
}

void FrameValidate(uint32_t frameId) {
    ASSERTMSG(CMsg::Validate(frameId), "Validate(id)");
}

Frame* FrameGetPointer(uint32_t frameId) {
    return IFrameFromId(frameId);
}

// Covers the time from the first destroy call until the id is released; after that the id itself
// asserts.
bool FrameIsDestroying(uint32_t frameId) {
    return IFrameFromNonZeroId(frameId)->TestState(FRAME_STATE_DESTROYING);
}

uint32_t FrameTestStyles(uint32_t frameId, uint32_t mask) {
    return IFrameFromNonZeroId(frameId)->styles & mask;
}

void FrameSetUserData(uint32_t frameId, uintptr_t value) {
    IFrameFromNonZeroId(frameId)->userData = value;
}

uintptr_t FrameGetUserData(uint32_t frameId) {
    return IFrameFromNonZeroId(frameId)->userData;
}

uint32_t FrameGetState(uint32_t frameId) {
    return IFrameFromIdOrRoot(frameId)->state;
}

// Clears, then sets, then toggles, so a bit in both set and clear ends up set. With old 6, set 1,
// clear 2 and toggle 4: 6 without 2 is 4, with 1 is 5, toggled is 1, and changed is 7. The state
// is stored before the parts are called, so they see the new value; they are called even when
// nothing changed.
void FrameStateChange(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle) {
    const uint32_t old = frame->state;
    const uint32_t state = (set | (old & ~clear)) ^ toggle;
    frame->state = state;
    const uint32_t changed = old ^ state;
    FrameSeams& seams = FrameSeamsGet();
    seams.parts[FRAME_PART_CACHE].onState(frame, state, changed);
    seams.parts[FRAME_PART_CONTENT].onState(frame, state, changed);
    seams.parts[FRAME_PART_KEY].onState(frame, state, changed);
    seams.parts[FRAME_PART_MOUSE].onState(frame, state, changed);
    seams.parts[FRAME_PART_TEXT].onState(frame, state, changed);
}

// Must not run while a caller still relies on re-checking an id after a message, since a dead id
// could then name a new frame.
void FrameIdRecycle() {
    s_frame.m_ids.Recycle();
}

uint32_t FrameGetLiveCount() {
    return s_frame.m_ids.m_liveCount;
}

bool FrameIsWindowSizeValid() {
    return s_frame.m_windowSizeValid;
}

void FrameSetWindowSizeValid(bool valid) {
    s_frame.m_windowSizeValid = valid;
}

// ---------------------------------------------------------------------------------------

void FrameInit(HGrDevice device) {
    ASSERTMSG(!s_frame.m_initialized, "!s_initialized");
    ASSERTMSG(device, "device");
    FrameSeams& seams = FrameSeamsGet();
    IFrameApiReset();
    if (seams.isPlayback())
        seams.preparePlaybackCapture(device);
    EventGrSetDevice(device);
    for (uint32_t eventId : FRAME_EVENT_IDS)
        seams.registerHandler(eventId);

    Coord2u display{0, 0};
    if (seams.getDisplaySize(&display)) {
        FrameSetScreenSize(display.x, display.y);
        s_frame.m_windowSizeValid = true;
    } else {
        // With no display size to go by, layout still gets a usable screen; the flag records that
        // the size is not the real one.
        FrameSetScreenSize(1024, 768);
        s_frame.m_windowSizeValid = false;
    }

    // Must be the first record allocated, as the root's id is fixed at 1. That holds because the
    // table is empty at a first start and is reset by a complete shutdown.
    Frame* root = IFrameAllocRecord(nullptr, 0, 0, nullptr);
    ASSERT(root->msg.m_id == 1);
    // The root has no proc and so gets no creation messages. The bit is set by hand because
    // IFrameDestroy demands it at shutdown.
    root->state |= FRAME_STATE_CREATED;
    s_frame.m_initialized = true;
}

void FrameShutdown() {
    if (!s_frame.m_initialized)
        return;
    // Brings down the whole tree, as each frame destroys its children first.
    if (Frame* root = IFrameRoot())
        IFrameDestroy(root);
    IFrameCaptureEnd();
    FrameSeams& seams = FrameSeamsGet();
    seams.modelCacheClear();
    seams.fontCacheRelease();
    // The handlers would otherwise outlive the frames they serve.
    for (uint32_t eventId : FRAME_EVENT_IDS)
        seams.unregisterHandler(eventId);
    s_frame.m_initialized = false;
    // With every frame gone the tables start empty again, so a later start hands out
    // id 1 to its root.
    if (!s_frame.m_ids.m_liveCount) {
        s_frame.m_ids.Reset();
        IFrameMsgReset();
        IFrameRelationReset();
        IFrameRectReset();
        IFrameTimerReset();
        FrameInputReset();
        IFrameNonclientReset();
    }
}

bool FrameIsInitialized() {
    return s_frame.m_initialized;
}

Frame* IFrameCreate(Frame* parent, uint32_t styles, uint32_t childCode, FrameProc proc,
                    void* createParam, const char16_t* name) {
    ASSERTMSG(parent, "parent");
    ASSERTMSG(proc, "proc");
    Frame* frame = IFrameAllocRecord(parent, styles, childCode, name);
    const uint32_t id = frame->msg.m_id;

    // Filled while the classes are built and read again when IFrameCreateClasses sends CREATE.
    CArray<void*> createParams(21);
    IFrameBuildClasses(frame, proc, createParam, &createParams);

    FrameSeams& seams = FrameSeamsGet();
    seams.parts[FRAME_PART_CONTENT].onClasses(frame);
    seams.parts[FRAME_PART_KEY].onClasses(frame);
    seams.parts[FRAME_PART_MOUSE].onClasses(frame);
    IFrameParentReact(frame, parent);
    IFramePopupAdd(frame);
    // Set directly, before the CREATE handlers run, so they already see the frame as hidden or
    // disabled.
    if (frame->styles & FRAME_STYLE_HIDDEN)
        frame->state |= FRAME_STATE_HIDDEN;
    if (frame->styles & FRAME_STYLE_DISABLED)
        frame->state |= FRAME_STATE_DISABLED;

    IFrameCreateClasses(frame, &createParams);
    // Comes after the CREATE handlers, so a frame cannot be destroyed from its own CREATE; from
    // here on it can.
    FrameStateChange(frame, FRAME_STATE_CREATED, 0, 0);
    IFrameNotify(frame, FRAME_NOTIFY_CREATED, nullptr, nullptr);
    // A notification handler may have destroyed the frame, so the id is checked rather than the
    // pointer.
    if (CMsg::Validate(id))
        IFrameSend(frame, FRAME_MSG_CREATED, nullptr, nullptr);
    // A frame destroyed by its CREATED handlers is gone: no record to hand back.
    return FrameFromIdOrNull(id);
}

uint32_t FrameCreate(uint32_t parentId, uint32_t styles, uint32_t childCode, FrameProc proc,
                     void* createParam, const char16_t* name) {
    Frame* parent = IFrameFromIdOrRoot(parentId);
    // The id survives a frame destroyed during its own creation messages; it is then invalid.
    const uint32_t nextId = FrameCreatePeekId();
    // The id was predicted before this call because afterwards there may be no record left to read
    // it from.
    Frame* frame = IFrameCreate(parent, styles, childCode, proc, createParam, name);
    return frame ? frame->msg.m_id : nextId;
}

uint32_t FrameCreatePeekId() {
    FrameIds& ids = s_frame.m_ids;
    ids.EnsureZero();
    // Looks at the entry Pop would take, or the index Add would fill: with only the root in the
    // table and nothing free, that is 2.
    return ids.m_freeIds.Count() ? ids.m_freeIds[ids.m_freeIds.Count() - 1]
                                 : ids.m_refArray.Count();
}

void IFrameDestroy(Frame* frame) {
    ASSERTMSG(frame->TestState(FRAME_STATE_CREATED), "frame->state.Test(FRAME_STATE_CREATED)");
    const uint32_t id = frame->msg.m_id;
    // The state bit limits the notification to the first call. If its handler destroys the same
    // frame, the nested call skips this block and completes the destruction, and the outer call
    // then finds the id dead.
    if (!frame->TestState(FRAME_STATE_DESTROYING)) {
        FrameStateChange(frame, FRAME_STATE_DESTROYING, 0, 0);
        IFrameNotify(frame, FRAME_NOTIFY_DESTROYING, nullptr, nullptr);
    }
    if (!CMsg::Validate(id))
        return;
    // Another call further up the stack owns this destruction and finishes it.
    if (frame->destroyPhase)
        return;
    frame->destroyPhase = DESTROY_CHILDREN;
    IFrameDestroyContinue(frame);
}

void FrameDestroy(uint32_t frameId) {
    if (Frame* frame = FrameFromIdOrNull(frameId))
        IFrameDestroy(frame);
}

void FrameDestroyChildren(uint32_t frameId) {
    Frame* frame = FrameFromIdOrNull(frameId);
    if (!frame)
        return;
    for (;;) {
        // The list is read afresh each time, since a handler may have changed it. Children already
        // being destroyed are passed over, or the loop would never end.
        FrameRelation* child = frame->relation.m_childList.Tail();
        while (child && (!child->m_frame || child->m_frame->destroyPhase))
            child = frame->relation.m_childList.Prev(child);
        if (!child)
            return;
        IFrameDestroy(child->m_frame);
        // A child's handler may have destroyed this frame too, and its child list with it.
        if (!CMsg::Validate(frameId))
            return;
    }
}

// Asks the frame first, then notifies about the close, and destroys only if neither cancels.
// Returns false when cancelled; true also covers a frame that a handler destroyed on the way. The
// caller must not use the pointer after true.
bool FrameCloseRecord(Frame* frame) {
    const uint32_t id = frame->msg.m_id;
    int cancel = 0;
    IFrameSend(frame, FRAME_MSG_CLOSE, nullptr, &cancel);
    if (!CMsg::Validate(id))
        return true;
    if (cancel)
        return false;
    IFrameNotify(frame, FRAME_NOTIFY_CLOSE, nullptr, &cancel);
    if (!CMsg::Validate(id))
        return true;
    if (cancel)
        return false;
    IFrameDestroy(frame);
    return true;
}

void FrameClose(uint32_t frameId) {
    FrameCloseRecord(IFrameFromNonZeroId(frameId));
}
