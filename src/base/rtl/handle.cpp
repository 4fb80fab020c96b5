#include "base/rtl/handle.h"

#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/mem.h"

#include <cstdio>
#include <mutex>
#include <new>

namespace {

constexpr uint32_t HANDLE_CHUNK_RECS = 256;

struct HandleChunk {
    HandleRec rec[HANDLE_CHUNK_RECS];
    CLink link;
};

// Chunks are kept once allocated, even when the last handle closes: a stale handle then
// still points at a free record (object null) and fails its check, where a freed chunk would
// let it read whatever reused the memory.
struct HandleState {
    std::mutex lock;
    CList<HandleChunk> chunks{LINK_OFFSET(HandleChunk, link)};
    // Closed records go to the list the selector names and wait there until the other list,
    // which supplies new handles, runs dry: a stale copy keeps failing for as long as possible.
    HandleRec* freeList[2] = {};
    unsigned selector = 0;
    uint32_t allocCount = 0;
    uint32_t chunkCount = 0;
};

// Built on first use and never destroyed, so handles work from static initialisers and at
// exit, and the chunks stay reachable.
HandleState& State() {
    alignas(HandleState) static unsigned char s_storage[sizeof(HandleState)];
    static HandleState* s_state = new (s_storage) HandleState;
    return *s_state;
}

HandleRec* Pop(HandleRec** list) {
    HandleRec* rec = *list;
    if (rec)
        *list = rec->nextFree;
    return rec;
}

void Push(HandleRec** list, HandleRec* rec) {
    rec->nextFree = *list;
    *list = rec;
}

HandleRec* AllocRec() {
    HandleState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    HandleRec** supply = &s.freeList[s.selector ^ 1];
    HandleRec* rec = Pop(supply);
    if (!rec) {
        s.selector ^= 1;
        supply = &s.freeList[s.selector ^ 1];
        rec = Pop(supply);
    }
    if (!rec) {
        ASSERTMSG(s.allocCount == s.chunkCount * HANDLE_CHUNK_RECS,
                  "s_allocCount == s_chunkCount * marrsize(HandleChunk, rec)");
        ++s.chunkCount;
        auto* chunk = new (MemAlloc(sizeof(HandleChunk), 0, MEM_HERE)) HandleChunk;
        s.chunks.LinkTail(chunk);
        // Pushed in order, so the chunk's last record is handed out first.
        for (HandleRec& free : chunk->rec) {
            free.object = nullptr;
            free.typeName = nullptr;
            free.accessKey = HANDLE_KEY_FREE;
            free.closeProc = nullptr;
            free.duplicateProc = nullptr;
            Push(supply, &free);
        }
        rec = Pop(supply);
    }
    ++s.allocCount;
    ASSERTMSG(s.allocCount, "s_allocCount");
    return rec;
}

void FreeRec(HandleRec* rec) {
    HandleState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Push(&s.freeList[s.selector], rec);
    ASSERTMSG(s.allocCount, "s_allocCount");
    --s.allocCount;
}

} // namespace

CRefObject::~CRefObject() {
    ASSERTMSG(!m_refCount.load(std::memory_order_relaxed), "!m_refCount");
}

void CRefObject::AddRef() {
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void CRefObject::Release() {
    const int32_t prevCount = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(prevCount);
    if (prevCount == 1)
        delete this;
}

HANDLE HandleCreate(CRefObject* object, const char* typeName, uint32_t accessKey,
                    HandleCloseProc closeProc, HandleDuplicateProc duplicateProc) {
    ASSERT(object);
    object->AddRef();
    HandleRec* rec = AllocRec();
    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->object = object;
    rec->closeProc = closeProc;
    rec->duplicateProc = duplicateProc;
    return rec;
}

CRefObject* HandleGetObject(HANDLE handle, uint32_t accessKey) {
    if (!handle)
        return nullptr;
    HandleRec* rec = handle;
    ASSERT(rec->object);
    if (rec->accessKey && rec->accessKey != accessKey) {
        // Wide enough for a 64-bit object address.
        char text[128];
        std::snprintf(text, sizeof text,
                      "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%zx)", accessKey,
                      rec->accessKey, reinterpret_cast<uintptr_t>(rec->object));
        ErrAssertFail(text, __FILE__, __LINE__);
    }
    return rec->object;
}

void HandleClose(HANDLE handle) {
    ASSERT(handle);
    HandleRec* rec = handle;
    ASSERT(rec->object);
    rec->object->Release();
    rec->object = nullptr;
    rec->accessKey = HANDLE_KEY_FREE;
    if (rec->closeProc)
        rec->closeProc(rec);
    FreeRec(rec);
}

HANDLE HandleCloseSafe(HANDLE handle) {
    if (handle)
        HandleClose(handle);
    return nullptr;
}

HANDLE HandleDuplicate(HANDLE handle) {
    ASSERT(handle);
    HandleRec* rec = handle;
    ASSERT(rec->object);
    HandleRec* dup = HandleCreate(rec->object, rec->typeName, rec->accessKey, rec->closeProc,
                                  rec->duplicateProc);
    if (rec->duplicateProc)
        rec->duplicateProc(rec, dup);
    return dup;
}

bool HandleSameTarget(HANDLE a, HANDLE b) {
    return a && b && a->object == b->object && a->typeName == b->typeName &&
           a->accessKey == b->accessKey && a->closeProc == b->closeProc &&
           a->duplicateProc == b->duplicateProc;
}

HandleStats HandleGetStats() {
    HandleState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return {s.allocCount, s.chunkCount};
}
