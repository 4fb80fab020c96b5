// Handles: objects handed across modules are reached through small records that carry the
// object, a type name and an access key, so that a handle of the wrong kind or a closed one
// stops in an assertion instead of reaching the wrong object. The objects are reference
// counted; each handle holds one reference and several handles may share an object.
#pragma once

#include <atomic>
#include <cstdint>

// Base of every object behind a handle.
class CRefObject {
  public:
    CRefObject() = default;
    // Asserts that no reference is left.
    virtual ~CRefObject();
    CRefObject(const CRefObject&) = delete;
    CRefObject& operator=(const CRefObject&) = delete;

    void AddRef();
    // Destroys the object when the last reference goes.
    void Release();
    int32_t GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

  private:
    std::atomic<int32_t> m_refCount{0};
};

// Four characters packed with the first in the high byte: HANDLE_KEY('f','i','l','e').
constexpr uint32_t HANDLE_KEY(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
           uint32_t(uint8_t(d));
}

// A record's key while it is free; no key asks for it.
constexpr uint32_t HANDLE_KEY_FREE = 0xFFFFFFFF;

struct HandleRec;
// The handle value is the record's address; callers compare handles only with null.
using HANDLE = HandleRec*;

using HandleCloseProc = void (*)(HANDLE rec);
using HandleDuplicateProc = void (*)(HANDLE oldRec, HANDLE newRec);

struct HandleRec {
    CRefObject* object;   // null while the record is free
    const char* typeName; // a static string such as "HFile"
    uint32_t accessKey;   // 0 accepts any key; HANDLE_KEY_FREE while free
    HandleCloseProc closeProc;
    HandleDuplicateProc duplicateProc;
    HandleRec* nextFree;
};

// Adds one reference to the object.
HANDLE HandleCreate(CRefObject* object, const char* typeName, uint32_t accessKey,
                    HandleCloseProc closeProc, HandleDuplicateProc duplicateProc);
// Null for a null handle; a closed handle or a key other than the record's is fatal.
CRefObject* HandleGetObject(HANDLE handle, uint32_t accessKey);
template <class T> T* HandleGetObjectT(HANDLE handle, uint32_t accessKey) {
    return static_cast<T*>(HandleGetObject(handle, accessKey));
}
// Drops the handle's reference, runs the close procedure and frees the record.
void HandleClose(HANDLE handle);
// HandleClose that accepts null; returns null so that callers can clear their copy.
HANDLE HandleCloseSafe(HANDLE handle);
// A second handle on the same object, with the same type name, key and procedures.
HANDLE HandleDuplicate(HANDLE handle);
// True when `a` is a handle `HandleDuplicate` (b) could have made: the same object, type name,
// key and procedures, so that one may stand for the other.
bool HandleSameTarget(HANDLE a, HANDLE b);

// Records in use and chunks of records allocated.
struct HandleStats {
    uint32_t allocCount;
    uint32_t chunkCount;
};
HandleStats HandleGetStats();
