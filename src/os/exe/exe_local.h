// Private parts of the execution layer shared by the pool, the timer thread, the disk files
// and the socket and lookup layers.
#pragma once

#include "os/exe/exe.h"
#include "base/rtl/mem.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

// Objects of the layer live in heap blocks of the program's allocator.
template <class T, class... Args> T* ExeNew(const char* file, unsigned line, Args&&... args) {
    return new (MemAlloc(sizeof(T), 0, file, line)) T(std::forward<Args>(args)...);
}
template <class T> void ExeDelete(T* object) {
    if (object) {
        object->~T();
        MemFree(object);
    }
}

// One queued request: the kind (also the notify code), whether to notify, and the block
// handed to the notify procedure.
struct IoRequest {
    uint32_t kind;
    uint32_t notify;
    IoNotifyBlock block;
};

// The file object as the pool sees it: reference counted, each queued request holding one
// reference, with the operations the workers call.
class CExeFile {
  public:
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the object when the last reference goes.
    void Release();
    int32_t RefCount() const { return m_refCount.load(std::memory_order_acquire); }

    // Called with the worker lock held: takes the file's own lock, then leaves the worker
    // lock, performs the request and notifies when asked.
    virtual void Execute(IoRequest* request, std::mutex* workerLock, uint32_t key) = 0;
    virtual void FreeRequest(IoRequest* request) = 0;

  protected:
    CExeFile() = default;
    // Called when the count reaches 0.
    virtual void Destroy() = 0;
    virtual ~CExeFile() = default;

    std::atomic<int32_t> m_refCount{1};
};

// Queues a request of the file to the workers and returns its key (never 0).
uint32_t ExeQueueRequest(CExeFile* file, IoRequest* request);
// The worker lock: guards the request lists, the keys and the waiters.
std::mutex* ExeWorkerLock();

// Waits for a thread at most `timeoutMs` (OS_WAIT_INFINITE: without limit), then lets it go.
void ExeJoinThread(uintptr_t thread, uint32_t timeoutMs);

// A wait on a thread that must not block (a worker outside its idle procedures) is fatal:
// "AssertCanWait".
void ExeAssertCanWait();

// Teardown of the timer thread, then the checks that no timer is scheduled and no idle
// procedure registered.
void ExeTimerTeardown(uint32_t timeoutMs);
// The teardown's check that every idle procedure was removed: "!s_idleProcs.Count()".
void ExeCheckIdleProcsGone();
uint32_t ExeIdleCount();

// Tests: the last key handed out (the next is one more), and the calling thread's may-not-wait
// mark.
void ExeSetNextKeyForTest(uint32_t lastKey);
void ExeSetFailWaitForTest(uint32_t fail);
// Tests: stops the workers and the timer thread, so that no thread of the layer stays listed
// after a suite; both start again on their next use.
void ExeStopThreadsForTest();
// Tests: called by the workers where the idle token changes hands, so that a test can hold a
// worker there and force an order. `idleCopied`: the holder has copied the procedures and not
// yet run them; `tokenBusy`: a worker found the token held; `waiting`: a worker is about to
// wait (`ms` 0: only a poll). Null: no hooks.
// Only tests install their own.
struct ExeWorkerHooks {
    void (*idleCopied)(uint32_t worker);
    void (*tokenBusy)(uint32_t worker);
    void (*waiting)(uint32_t worker, uint32_t ms);
};
void ExeSetWorkerHooksForTest(const ExeWorkerHooks* hooks);
// Tests: copies the idle procedures in array order; returns their number.
uint32_t ExeIdleProcsForTest(ExeIdleProc* out, uint32_t capacity);

// Procedures of the socket and lookup layers that the table and the teardown reach.
uint32_t ExeSocketConnect(uint32_t* key, const sockaddr_in* address, SocketNotifyProc notifyProc,
                          uintptr_t param, const void* data, uint32_t bytes,
                          uint32_t sendBufferBytes, uint32_t receiveBufferBytes);
void ExeSocketConnectCancel(SocketNotifyProc notifyProc, uint32_t key);
uint32_t ExeSocketSend(CIoSocket* socket, const void* data, uint32_t bytes);
uint32_t ExeSocketSendNotify(CIoSocket* socket, const void* data, uint32_t bytes, uintptr_t param);
void ExeSocketDisconnect(CIoSocket* socket, uint32_t post);
void ExeSocketClose(CIoSocket* socket);
void ExeSocketSetNagle(CIoSocket* socket, uint32_t enable);
// Stops the socket thread (part of the pool's destroy) and, later in the teardown, the
// system's socket layer.
void ExeSocketStopThread(uint32_t timeoutMs);
void ExeSocketCleanup();
void ExeLookupTeardown(uint32_t timeoutMs);

// The disk-file operations of the table.
CIoFile* ExeFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                     uint32_t flags, uintptr_t param, uint64_t* size, uint64_t* lastWriteTime);
CIoFile* ExeFileOpenEx(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                       uint32_t access, uint32_t share, uint32_t creation, uint32_t attributes,
                       uintptr_t param, uint64_t* size, uint64_t* lastWriteTime);
void ExeFileClose(CIoFile* file, uint64_t finalSize);
uint32_t ExeFileRead(CIoFile* file, void* buffer, uint64_t offset, uint32_t bytes, uint32_t flags,
                     uintptr_t param);
uint32_t ExeFileWrite(CIoFile* file, const void* buffer, uint64_t offset, uint32_t bytes,
                      uint32_t flags, uintptr_t param);
uint32_t ExeFileFlush(CIoFile* file, uint32_t notify, uint64_t finalSize, uintptr_t param);
uint32_t ExeFileSync(CIoFile* file, uint32_t notify, uintptr_t param);
uint32_t ExeFileSetTime(CIoFile* file, uint64_t lastWriteTime);
