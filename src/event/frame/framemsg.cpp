// Class stacks, message delivery, notifications and broadcasts to registered frames.
#include "event/frame/frame_local.h"

#include <new>

namespace {

// One record per message id, made by the first registration for that id. It stays in the table
// with an empty list when its last listener goes, until IFrameMsgReset frees it.
struct FrameMsgListeners {
    uint32_t msgId; // first word: the hash table's key
    CHashLink hashLink;
    // A listener node sits in two lists at once: in this one through idLink and in its frame's own
    // list through frameLink. The markers are linked only here.
    CList<FrameListener> list{LINK_OFFSET(FrameListener, idLink)}; // with broadcast markers
};

// State shared by all frames: the class procs that have been started and the listeners for each
// message id.
struct FrameMsgState {
    // Procs that received FRAME_MSG_CLASS_INIT, sorted by address.
    CArray<FrameProc> m_classInit{16};
    CHashTable<FrameMsgListeners> m_listeners;
    // Stays false until the first registration calls Listeners(). IFrameBroadcast returns early on
    // false, and IFrameMsgReset restores it so that the next registration initializes the table
    // again.
    bool m_listenersReady = false;

    CHashTable<FrameMsgListeners>& Listeners() {
        if (!m_listenersReady) {
            m_listeners.Initialize(LINK_OFFSET(FrameMsgListeners, hashLink));
            m_listenersReady = true;
        }
        return m_listeners;
    }
};
FrameMsgState s_msg;

// Binary search for the first entry whose address is not below proc; the result is also the place
// where a missing proc must go to keep the order. With entries 0x10 and 0x30 and the key 0x20, hi
// drops to 1, then lo rises to 1: not found, insert at 1. An empty set gives 0 and not found.
unsigned ClassInitFind(FrameProc proc, bool* found) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(proc);
    unsigned lo = 0, hi = s_msg.m_classInit.Count();
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (reinterpret_cast<uintptr_t>(s_msg.m_classInit[mid]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < s_msg.m_classInit.Count() && s_msg.m_classInit[lo] == proc;
    return lo;
}

// Sends CLASS_INIT to a proc on its first use.
void ClassInitOnce(FrameProc proc) {
    bool found;
    const unsigned index = ClassInitFind(proc, &found);
    if (found)
        return;
    // Entered before the call, so a CLASS_INIT handler that uses its own class again does not get
    // a second CLASS_INIT.
    s_msg.m_classInit.InsertAt(index, proc);
    const FrameMsgHdr hdr{0, FRAME_MSG_CLASS_INIT, nullptr, 0, 0, 0};
    proc(&hdr, nullptr, nullptr);
}

// Calls one proc only, the highest one that is set and dispatchable, and returns its result. Lower
// classes hear the message only if that proc passes it on with FrameCallBaseProc. A stack without
// such an entry gives 0.
int SendToTop(Frame* frame, uint32_t msgId, void* param1, void* param2) {
    // CREATE and DESTROY must reach each class in turn, which the loops in IFrameCreateClasses and
    // IFrameDestroyClasses take care of.
    ASSERTMSG(msgId != FRAME_MSG_CREATE, "msgId != FRAME_MSG_CREATE");
    ASSERTMSG(msgId != FRAME_MSG_DESTROY, "msgId != FRAME_MSG_DESTROY");
    CArray<FrameClass>& classes = frame->msg.m_classes;
    for (unsigned i = classes.Count(); i-- > 0;) {
        FrameClass& entry = classes[i];
        if (entry.proc && (entry.flags & CLASS_FLAG_DISPATCHABLE)) {
            // The last field carries the index of the called entry, from which FrameCallBaseProc
            // continues downward.
            const FrameMsgHdr hdr{frame->msg.m_id, msgId,       &entry.param,
                                  frame->styles,   entry.flags, i};
            return entry.proc(&hdr, param1, param2);
        }
    }
    return 0;
}

// Steps back from the embedded msg member to the Frame around it, so it is valid only for a CMsg
// that is part of a Frame.
Frame* FrameOfMsg(CMsg* msg) {
    return reinterpret_cast<Frame*>(reinterpret_cast<uintptr_t>(msg) - LINK_OFFSET(Frame, msg));
}

} // namespace

CMsg::CMsg() : m_classes(21), m_listeners(LINK_OFFSET(FrameListener, frameLink)) {}

// ---------------------------------------------------------------------------------------
// Class stacks.

void IFrameBuildClasses(Frame* frame, FrameProc proc, void* createParam,
                        CArray<void*>* createParams) {
    CArray<FrameClass>& classes = frame->msg.m_classes;
    const uint32_t parentId = FrameGetParentId(frame);
    uint32_t flags = 0;
    // Follows the chain from the given proc down to its deepest base, one GET_BASE_CLASS question
    // per step. Entries are added without the dispatchable flag, so no message is delivered to
    // them until their CREATE is due.
    while (proc) {
        ClassInitOnce(proc);
        classes.Add(FrameClass{proc, 0, flags});
        createParams->Add(createParam);
        // These defaults decide what a proc that leaves the query alone gets: no base, which ends
        // the chain. One that names a base but no parameter hands its own createParam down.
        FrameBaseQuery query{parentId, &frame->styles, createParam, nullptr, 0, createParam};
        const FrameMsgHdr hdr{0, FRAME_MSG_GET_BASE_CLASS, nullptr, 0, 0, 0};
        proc(&hdr, &query, nullptr);
        ASSERTMSG(!(query.baseFlags & CLASS_FLAG_DISPATCHABLE),
                  "!(baseFlags & CLASS_FLAG_DISPATCHABLE)");
        // A proc that names itself as its base would keep this loop running forever.
        ASSERTMSG(query.baseProc != proc, "baseProc != proc");
        proc = query.baseProc;
        flags = query.baseFlags;
        createParam = query.baseCreateParam;
    }
    // The deepest base goes to index 0, the given proc on top.
    const unsigned count = classes.Count();
    // Both arrays are reversed in step, so that createParams[i] still belongs to classes[i]; this
    // needs both to be empty on entry. A chain added as top, middle, base has count 3, so one swap
    // of the ends gives base, middle, top.
    for (unsigned i = 0; i < count / 2; ++i) {
        const FrameClass entry = classes[i];
        classes[i] = classes[count - 1 - i];
        classes[count - 1 - i] = entry;
        void* param = (*createParams)[i];
        (*createParams)[i] = (*createParams)[count - 1 - i];
        (*createParams)[count - 1 - i] = param;
    }
}

// Sends CREATE from the deepest base upward, so a class finds its bases already created. Classes
// that a handler adds meanwhile lie beyond count and are left out, since FrameSetClass sends them
// their own CREATE.
void IFrameCreateClasses(Frame* frame, CArray<void*>* createParams) {
    CArray<FrameClass>& classes = frame->msg.m_classes;
    // By index: a CREATE handler may add classes and so move the stack.
    const unsigned count = createParams->Count();
    for (unsigned i = 0; i < count && i < classes.Count(); ++i) {
        const uint32_t flags = classes[i].flags;
        // Set just before the class gets its CREATE: messages sent from inside that handler can
        // reach this class and its bases, but not the classes above that are still waiting.
        classes[i].flags = flags | CLASS_FLAG_DISPATCHABLE;
        if (!classes[i].proc)
            continue;
        const FrameMsgHdr hdr{
            frame->msg.m_id, FRAME_MSG_CREATE, &classes[i].param, frame->styles, flags, 0};
        classes[i].proc(&hdr, &(*createParams)[i], nullptr);
    }
}

// Runs from the top down, the reverse of creation, so a class can still use its bases while it
// handles DESTROY.
void IFrameDestroyClasses(Frame* frame) {
    CArray<FrameClass>& classes = frame->msg.m_classes;
    for (unsigned i = classes.Count(); i-- > 0;) {
        if (i >= classes.Count())
            continue; // a DESTROY handler removed entries
        if (!classes[i].proc)
            continue;
        const FrameMsgHdr hdr{frame->msg.m_id, FRAME_MSG_DESTROY, &classes[i].param,
                              frame->styles,   classes[i].flags,  0};
        classes[i].proc(&hdr, nullptr, nullptr);
        // From here on messages go to the classes below, which have not had their DESTROY yet. The
        // index is checked again because the handler may have shortened the stack.
        if (i < classes.Count())
            classes[i].flags &= ~CLASS_FLAG_DISPATCHABLE;
    }
    classes.Reallocate(0, 0);
}

void IFrameClassTerm() {
    // Last first; a CLASS_TERM handler that starts a class again re-enters the set.
    while (s_msg.m_classInit.Count()) {
        // Taken out before the call, so that a new start of the same class is not mistaken for one
        // already done. The set is sorted by address, so last means the highest address and not
        // the latest start.
        const FrameProc proc = s_msg.m_classInit.Pop();
        const FrameMsgHdr hdr{0, FRAME_MSG_CLASS_TERM, nullptr, 0, 0, 0};
        proc(&hdr, nullptr, nullptr);
    }
}

unsigned IFrameClassInitCount() {
    return s_msg.m_classInit.Count();
}

// Puts an empty entry on top first and lets FrameSetClass fill it. Until then the null proc makes
// message delivery skip the entry.
unsigned FrameAddClass(uint32_t frameId, FrameProc proc, uint32_t flags) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    const unsigned index = frame->msg.m_classes.Add(FrameClass{nullptr, 0, 0});
    FrameSetClass(frameId, index, proc, flags);
    return index;
}

void FrameSetClass(uint32_t frameId, unsigned index, FrameProc proc, uint32_t flags) {
    ASSERTMSG(!(flags & CLASS_FLAG_DISPATCHABLE), "!(set & CLASS_FLAG_DISPATCHABLE)");
    Frame* frame = IFrameFromNonZeroId(frameId);
    CArray<FrameClass>& classes = frame->msg.m_classes;
    ASSERTMSG(index < classes.Count(), "index < m_classes.Count()");
    // The slot's param must be zero on entry, also when an old proc is about to get its DESTROY,
    // so a class that still keeps something there cannot be replaced.
    ASSERTMSG(!classes[index].param, "!m_classes[index].param");
    if (FrameProc old = classes[index].proc) {
        const FrameMsgHdr hdr{frameId,       FRAME_MSG_DESTROY,    &classes[index].param,
                              frame->styles, classes[index].flags, 0};
        old(&hdr, nullptr, nullptr);
        // The handler may have destroyed the frame or removed classes. The id is checked first
        // because classes lives inside the frame and must not be touched once the frame is gone;
        // the same check follows each later call to a proc.
        if (!CMsg::Validate(frameId) || index >= classes.Count())
            return;
    }
    classes[index].proc = proc;
    classes[index].flags = flags | CLASS_FLAG_DISPATCHABLE;
    // A null proc just empties the slot. The entry stays in place, so the indexes of the classes
    // above it do not change.
    if (!proc)
        return;
    ClassInitOnce(proc);
    if (!CMsg::Validate(frameId) || index >= classes.Count())
        return;
    // A class added this way has no creation parameter. Its handler still gets a valid pointer, to
    // a null value, just as a built class gets a pointer to its parameter.
    void* createParam = nullptr;
    const FrameMsgHdr hdr{frameId,       FRAME_MSG_CREATE,     &classes[index].param,
                          frame->styles, classes[index].flags, 0};
    proc(&hdr, &createParam, nullptr);
    if (CMsg::Validate(frameId) && index < classes.Count())
        classes[index].flags |= CLASS_FLAG_DISPATCHABLE;
}

// Only the top entry can go, so the indexes of the remaining classes stay valid. No DESTROY is
// sent from here.
void FrameRemoveClass(uint32_t frameId, unsigned index) {
    CArray<FrameClass>& classes = IFrameFromNonZeroId(frameId)->msg.m_classes;
    ASSERTMSG(classes.Count() && index == classes.Count() - 1, "index == m_classes.Count() - 1");
    classes.Pop();
}

void FrameSetClassFlags(uint32_t frameId, FrameProc proc, uint32_t set, uint32_t clear) {
    ASSERTMSG(proc, "subclassFrameProc");
    ASSERTMSG(!(set & CLASS_FLAG_DISPATCHABLE), "!(set & CLASS_FLAG_DISPATCHABLE)");
    ASSERTMSG(!(clear & CLASS_FLAG_DISPATCHABLE), "!(clear & CLASS_FLAG_DISPATCHABLE)");
    for (FrameClass& entry : IFrameFromNonZeroId(frameId)->msg.m_classes) {
        // Applies to each entry with this proc, not just the first. A bit in both masks ends up
        // set, because set is added after clear: flags 6 with set 3 and clear 2 give 4, then 7.
        if (entry.proc == proc)
            entry.flags = set | (entry.flags & ~clear);
    }
}

bool FrameHasClass(uint32_t frameId, FrameProc proc) {
    for (const FrameClass& entry : IFrameFromNonZeroId(frameId)->msg.m_classes) {
        if (entry.proc == proc)
            return true;
    }
    return false;
}

// Hands a message on from the proc that received hdr to the next class below it that has a proc.
// In a stack of three the top proc holds index 2 and reaches 1, that one reaches 0, and from 0 the
// loop does not run and the result is 0.
int FrameCallBaseProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    ASSERTMSG(hdr, "hdr");
    // Messages about a class as a whole carry frame id 0 and have no stack to walk. CREATE and
    // DESTROY already visit each class, so passing them on would call the bases twice.
    if (!hdr->frameId || !CMsg::Validate(hdr->frameId) || hdr->msgId == FRAME_MSG_CREATE ||
        hdr->msgId == FRAME_MSG_DESTROY)
        return 0;
    Frame* frame = IFrameFromId(hdr->frameId);
    CArray<FrameClass>& classes = frame->msg.m_classes;
    // Fails when the calling proc has removed its own entry before passing the message on, since
    // the index would then lie outside the stack.
    ASSERTMSG(hdr->reserved < classes.Count(), "hdr.reserved < frame->msg.m_classes.Count()");
    for (unsigned i = hdr->reserved; i-- > 0;) {
        FrameClass& entry = classes[i];
        if (!entry.proc)
            continue;
        const FrameMsgHdr base{hdr->frameId, hdr->msgId, &entry.param, hdr->styles, entry.flags, i};
        return entry.proc(&base, param1, param2);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Delivery.

int IFrameSend(Frame* frame, uint32_t msgId, void* param1, void* param2) {
    return SendToTop(frame, msgId, param1, param2);
}

int FrameSendMsg(uint32_t frameId, uint32_t msgId, void* param1, void* param2) {
    // Keeps callers of this function to ids from FRAME_MSG_EX up. IFrameSend has no such limit, so
    // it can carry the built-in messages too.
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    return SendToTop(IFrameFromNonZeroId(frameId), msgId, param1, param2);
}

int FrameSendMsgText(uint32_t frameId, uint32_t msgId, const char16_t* text, uint32_t value,
                     const Rect2f& rect, uint32_t word1, uint32_t word2, uint32_t word3, void* data,
                     uintptr_t extra) {
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    ASSERTMSG(text, "text");
    // The record lives on the stack for the length of the send, so a handler must not keep its
    // address.
    FrameMsgText record{text, value, rect, word1, word2, word3, data, extra};
    return SendToTop(IFrameFromNonZeroId(frameId), msgId, &record, nullptr);
}

// Offers the notification to the frame itself first and then, unless that handler sets handled, to
// its parent. A frame without a parent gets nothing, not even the first step. The result is the
// parent's if the parent was asked, otherwise the frame's own.
int IFrameNotify(Frame* frame, uint32_t notifyId, void* param1, void* param2) {
    if (!IFrameParent(frame))
        return 0;
    // Copied now because the frame may be destroyed by its own handler, and only the id can be
    // checked after that.
    const uint32_t id = frame->msg.m_id;
    FrameNotify record{id, frame->msg.m_childCode, notifyId, param1, param2};
    int handled = 0;
    const int result = SendToTop(frame, FRAME_MSG_NOTIFY_SELF, &record, &handled);
    if (!CMsg::Validate(id) || handled)
        return result;
    // Looked up again after the call, since the handler may have changed the parent.
    Frame* parent = IFrameParent(frame);
    if (!parent)
        return result;
    return SendToTop(parent, FRAME_MSG_NOTIFY, &record, nullptr);
}

int FrameNotifyParent(uint32_t childId, uint32_t notifyId, void* param1, void* param2) {
    ASSERTMSG(notifyId >= FRAME_NOTIFY_EX, "notifyId >= FRAME_NOTIFY_EX");
    return IFrameNotify(IFrameFromNonZeroId(childId), notifyId, param1, param2);
}

// ---------------------------------------------------------------------------------------
// Registrations and broadcasts.

void FrameRegisterMsg(uint32_t frameId, uint32_t msgId) {
    Frame* frame = IFrameFromNonZeroId(frameId);
    CList<FrameListener>& own = frame->msg.m_listeners;
    // A second registration for the same id is ignored, so a broadcast calls a frame once and
    // FrameUnregisterMsg has one node to remove.
    for (FrameListener* node = own.Head(); node; node = own.Next(node)) {
        if (node->msgId == msgId)
            return;
    }
    CHashTable<FrameMsgListeners>& table = s_msg.Listeners();
    FrameMsgListeners* record = table.Find(msgId);
    if (!record) {
        record = new (MemAlloc(sizeof(FrameMsgListeners), 0, MEM_HERE)) FrameMsgListeners();
        record->msgId = msgId;
        table.Add(record, HashKey32(&msgId));
    }
    FrameListener* node = new (MemAlloc(sizeof(FrameListener), 0, MEM_HERE)) FrameListener();
    node->msg = &frame->msg;
    node->msgId = msgId;
    // Joining at the tail keeps the registration order and puts the node behind the end marker of
    // a broadcast that is under way.
    record->list.LinkTail(node);
    own.LinkTail(node);
}

// Takes only nodes allocated by FrameRegisterMsg. Broadcast markers live on the stack and must not
// come here.
static void FreeListener(FrameListener* node) {
    node->~FrameListener(); // unlinks both links
    MemFree(node);
}

void FrameUnregisterMsg(uint32_t frameId, uint32_t msgId) {
    CList<FrameListener>& own = IFrameFromNonZeroId(frameId)->msg.m_listeners;
    for (FrameListener* node = own.Head(); node; node = own.Next(node)) {
        if (node->msgId == msgId) {
            FreeListener(node);
            // Leaving at once matters, as the loop step would read the node just freed. A message
            // that was not registered is simply not found.
            return;
        }
    }
}

void IFrameBroadcast(uint32_t msgId, void* param1, void* param2) {
    if (!s_msg.m_listenersReady)
        return;
    FrameMsgListeners* record = s_msg.m_listeners.Find(msgId);
    if (!record || !record->list.Head())
        return;
    // Two markers (nodes without a frame) bound the walk: a cursor that steps past each node
    // before its call, and an end marker behind the last node registered before the
    // broadcast. Nodes registered meanwhile go behind the end marker, so this broadcast does
    // not call them and the list stays in registration order; nodes freed meanwhile simply
    // leave the list.
    FrameListener cursor{nullptr, msgId, {}, {}};
    // Both markers are locals, and their destructors take them out of the list when the function
    // returns.
    FrameListener end{nullptr, msgId, {}, {}};
    record->list.LinkHead(&cursor);
    record->list.LinkTail(&end);
    for (FrameListener* node; (node = record->list.Next(&cursor)) != &end;) {
        // The cursor moves behind the node before the call. With A and B listed, the order becomes
        // A, cursor, B, end while A runs; if A frees itself or B, the cursor still has a valid
        // neighbour and the walk goes on from there.
        record->list.Link(&cursor, LIST_LINK_AFTER, node);
        // A handler may broadcast the same id again, which puts a second pair of markers into this
        // list.
        if (!node->msg)
            continue; // another broadcast's marker
        ASSERTMSG(node->msgId == record->msgId, "node->id == GetValue()");
        SendToTop(FrameOfMsg(node->msg), msgId, param1, param2);
    }
}

void FrameBroadcastMsg(uint32_t msgId, void* param1, void* param2) {
    ASSERTMSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    IFrameBroadcast(msgId, param1, param2);
}

// Freeing a node unlinks it, so Head moves on to the next until the list is empty. The classes are
// dropped without a DESTROY message.
void IFrameMsgTeardown(Frame* frame) {
    while (FrameListener* node = frame->msg.m_listeners.Head())
        FreeListener(node);
    frame->msg.m_classes.Reallocate(0, 0);
}

void IFrameMsgReset() {
    if (s_msg.m_listenersReady) {
        while (FrameMsgListeners* record = s_msg.m_listeners.Head()) {
            s_msg.m_listeners.Remove(record);
            record->~FrameMsgListeners();
            MemFree(record);
        }
        s_msg.m_listeners.Clear();
        s_msg.m_listenersReady = false;
    }
    // Forgets the started classes without sending CLASS_TERM, so the next use of a proc sends it
    // CLASS_INIT again.
    s_msg.m_classInit.Reallocate(0, 0);
}
