// The OS execution layer: one table of operations, s_api, behind thin wrappers. A pool of two
// worker threads ("W9xWorker") executes queued file requests, delivers their completions and,
// one worker at a time, runs the registered idle procedures (the event scheduler is one). The
// main thread parks in the run operation until the release operation is called.
#pragma once

#include <cstddef>
#include <cstdint>

class CIoFile;
class CIoSocket;
struct sockaddr_in;

// Words 2..5 by kind: read and write: offset low, offset high, buffer, bytes; flush: result
// code, a word left alone, final size low, final size high; sync: not set. Word 6 is this
// layer's addition: the request's result code for every kind (0, or an error of
// ExeMapError), so that a caller can refuse to commit after a failed read or write.
enum : uint32_t {
    IO_NOTIFY_PARAM = 0,
    IO_NOTIFY_KEY = 1,
    IO_NOTIFY_OFFSET_LO = 2,
    IO_NOTIFY_OFFSET_HI = 3,
    IO_NOTIFY_BUFFER = 4,
    IO_NOTIFY_BYTES = 5,
    IO_NOTIFY_FLUSH_RESULT = 2,
    IO_NOTIFY_FLUSH_SIZE_LO = 4,
    IO_NOTIFY_FLUSH_SIZE_HI = 5,
    IO_NOTIFY_RESULT = 6,
    IO_NOTIFY_WORDS = 7,
};

struct IoNotifyBlock {
    uintptr_t word[IO_NOTIFY_WORDS];
};

// Request kinds, also the notify codes.
enum : uint32_t {
    IO_NOTIFY_FILE_FLUSH = 0,
    IO_NOTIFY_FILE_READ = 1,
    IO_NOTIFY_FILE_SYNC = 2,
    IO_NOTIFY_FILE_WRITE = 3,
};

// Called on a worker after a queued request that asked for it: (file, kind, block, pointer to
// the param given at open). Its result is ignored.
using IoFileNotifyProc = uint32_t (*)(CIoFile* file, uint32_t kind, IoNotifyBlock* block,
                                      uintptr_t* fileParam);

// The socket layer's notify procedure; 0 asks the layer to shut the connection down.
using SocketNotifyProc = uint32_t (*)(CIoSocket* socket, uint32_t code, void* block,
                                      uintptr_t* userWord);

// The table's 30 slots, in this order.
struct OsApi {
    void (*release)();
    void (*run)();
    void (*initialize)();
    void (*destroy)(uint32_t timeoutMs);
    void (*sleep)(uint32_t ms);
    void (*unimplemented)();
    void* (*memAlloc)(size_t bytes);
    void (*memFree)(void* block);
    CIoFile* (*fileOpen)(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                         uint32_t flags, uintptr_t param, uint64_t* size, uint64_t* lastWriteTime);
    CIoFile* (*fileOpenEx)(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                           uint32_t access, uint32_t share, uint32_t creation, uint32_t attributes,
                           uintptr_t param, uint64_t* size, uint64_t* lastWriteTime);
    void (*fileClose)(CIoFile* file, uint64_t finalSize);
    uint32_t (*fileRead)(CIoFile* file, void* buffer, uint64_t offset, uint32_t bytes,
                         uint32_t flags, uintptr_t param);
    uint32_t (*fileWrite)(CIoFile* file, const void* buffer, uint64_t offset, uint32_t bytes,
                          uint32_t flags, uintptr_t param);
    uint32_t (*fileFlush)(CIoFile* file, uint32_t notify, uint64_t finalSize, uintptr_t param);
    uint32_t (*returnsTrue)();
    uint32_t (*waitKey)(uint32_t key, uint32_t ms);
    uint32_t (*fileSync)(CIoFile* file, uint32_t notify, uintptr_t param);
    uint32_t (*fileSetTime)(CIoFile* file, uint64_t lastWriteTime);
    uint32_t (*socketConnect)(uint32_t* key, const sockaddr_in* address,
                              SocketNotifyProc notifyProc, uintptr_t param, const void* data,
                              uint32_t bytes, uint32_t sendBufferBytes,
                              uint32_t receiveBufferBytes);
    void (*socketConnectCancel)(SocketNotifyProc notifyProc, uint32_t key);
    uint32_t (*socketSend)(CIoSocket* socket, const void* data, uint32_t bytes);
    uint32_t (*socketSendNotify)(CIoSocket* socket, const void* data, uint32_t bytes,
                                 uintptr_t param);
    void (*socketDisconnect)(CIoSocket* socket, uint32_t post);
    void (*socketClose)(CIoSocket* socket);
    void (*socketSetNotifyProc)(CIoSocket* socket, SocketNotifyProc notifyProc);
    void (*noOp25)();
    void (*socketSetNagle)(CIoSocket* socket, uint32_t enable);
    uint32_t (*returnsFalse)();
    void (*noOp28)();
    void (*noOp29)();
};
static_assert(sizeof(OsApi) == 30 * sizeof(void*), "the table has 30 slots");

extern const OsApi s_api;

// Slot 0: ends the main thread's run (also when it comes before the run).
void OsSignalMain();
// Slot 1: wakes one worker, then blocks until OsSignalMain. Only the program entry calls it.
void OsRunMain();
// Slot 4.
void OsSleep(uint32_t ms);

// Registers the layer's teardown at process exit (once) and starts the pool; cheap to call
// again.
void ExeEnsureInit();

// Called by one worker at a time with (now in ms, worker number 1 or 2); answers the ms after
// which it wants to run again: 0 at once, 0xFFFFFFFF no wish.
using ExeIdleProc = uint32_t (*)(uint32_t now, uint32_t worker);
constexpr uint32_t EXE_IDLE_NO_WISH = 0xFFFFFFFF;
// Adding wakes a worker, so a new procedure runs soon even when the pool sleeps.
void ExeIdleAdd(ExeIdleProc proc);
// Moves the last procedure into the removed one's place; an absent procedure is ignored.
void ExeIdleRemove(ExeIdleProc proc);
// Wakes a sleeping worker so that the idle procedures run now (a procedure whose earlier
// answer is no longer right, say).
void ExeIdleSignal();

// 1 when the request has completed (or was never pending), 0 when still pending after `ms`
// (0: only a test).
uint32_t IoWaitKey(uint32_t key, uint32_t ms);

// File error codes of the layer: 0 success, 2 not found, 3 bad path (and every unexpected
// error), 4 access denied or exists, 5 sharing violation.
enum : uint32_t {
    EXE_ERROR_SUCCESS = 0,
    EXE_ERROR_NOT_FOUND = 2,
    EXE_ERROR_BAD_PATH = 3,
    EXE_ERROR_ACCESS = 4,
    EXE_ERROR_SHARING = 5,
};
// Maps a system error (an errno value); an unexpected one is logged and gives 3.
uint32_t ExeMapError(int systemError);

// Formats into 256 characters and raises the text as a fatal assertion.
[[noreturn]] void ExeFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
