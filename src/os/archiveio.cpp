#include "os/archiveio.h"

#include "os/errdump/errdump.h"
#include "os/osevent.h"
#include "os/exe/iofile.h"
#include "os/osinit.h"
#include "os/path.h"
#include "base/rtl/err.h"
#include "base/util/exefile.h"
#include "base/util/file.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Requests in flight on the pool, and the keys of those that may not yet have let go of their
// OS file: a worker drops a request's reference to the file only after its notify returns.
std::mutex s_idleLock;
std::condition_variable s_idleChanged;
uint64_t s_inFlight = 0; // two per request: its notify and its submission
std::vector<uint32_t> s_keys;
constexpr size_t ARCHIVE_IO_KEEP_KEYS = 256;
// Set while a worker runs a notify of this layer.
thread_local bool t_inNotify = false;

// Under s_idleLock: adds a request's key, keeping only the keys still known to the pool.
void KeepKey(std::vector<uint32_t>* keys, uint32_t key) {
    keys->push_back(key);
    if (keys->size() > ARCHIVE_IO_KEEP_KEYS) {
        size_t kept = 0;
        for (uint32_t k : *keys)
            if (!IoWaitKey(k, 0))
                (*keys)[kept++] = k;
        keys->resize(kept);
    }
}

// Waits until the requests of these keys have completed and let go of their OS file: a waiter
// is woken just before the worker lets go of the file, under the pool's lock; the second look
// takes that lock, so the file has been let go (and closed when it was the last reference).
void WaitKeys(const std::vector<uint32_t>& keys) {
    for (uint32_t key : keys) {
        IoWaitKey(key, OS_WAIT_INFINITE);
        IoWaitKey(key, 0);
    }
}

// A synchronous flush waits on one of these; its address is tagged with the low bit so that
// the notify procedure tells it from an archive request.
struct FlushWait {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    uintptr_t result = 0;
};

void SubmitDone(uint32_t key) {
    {
        std::lock_guard<std::mutex> guard(s_idleLock);
        KeepKey(&s_keys, key);
        --s_inFlight;
    }
    s_idleChanged.notify_all();
}

uint32_t NotifyRequest(uint32_t kind, IoNotifyBlock* block, uintptr_t param) {
    if (param & 1) {
        FlushWait* wait = reinterpret_cast<FlushWait*>(param & ~uintptr_t(1));
        std::lock_guard<std::mutex> guard(wait->lock);
        wait->result =
            block->word[kind == IO_NOTIFY_FILE_FLUSH ? IO_NOTIFY_FLUSH_RESULT : IO_NOTIFY_RESULT];
        wait->finished = true;
        wait->done.notify_all();
        return 0;
    }
    ExeIoRequest* request = reinterpret_cast<ExeIoRequest*>(param);
    request->failed = block->word[IO_NOTIFY_RESULT] != 0;
    ExeIoComplete(request);
    {
        std::lock_guard<std::mutex> guard(s_idleLock);
        --s_inFlight;
    }
    s_idleChanged.notify_all();
    return 0;
}

uint32_t ArchiveIoNotify(CIoFile*, uint32_t kind, IoNotifyBlock* block, uintptr_t*) {
    const bool outer = t_inNotify;
    t_inNotify = true;
    const uint32_t result = NotifyRequest(kind, block, block->word[IO_NOTIFY_PARAM]);
    t_inNotify = outer;
    return result;
}

// The archive's paths are UTF-8 with '/'; the OS layer opens only absolute UTF-16 paths.
bool WidePath(char16_t* dest, const char* path) {
    if (std::strlen(path) >= PATH_MAX_CHARS)
        return false;
    char16_t wide[PATH_MAX_CHARS];
    OsNarrowToWide(wide, path, PATH_MAX_CHARS);
    return PathFromString(dest, wide, PATH_MAX_CHARS);
}

// The file layer's connection: the OS file and the size to give it when it closes.
struct DiskFile {
    CIoFile* file;
    uint64_t finalSize;
    std::vector<uint32_t> keys; // of its requests, under s_idleLock
};

DiskFile* DiskOf(uintptr_t conn) {
    return reinterpret_cast<DiskFile*>(conn);
}

uintptr_t DiskOpen(const char* path, uint32_t mode, uint32_t* error, uint64_t* size,
                   uint64_t* time) {
    char16_t fullPath[PATH_MAX_CHARS];
    if (!WidePath(fullPath, path)) {
        *error = FILE_ERROR_BAD_PATH;
        return 0;
    }
    // Read-only wins, as in the file layer's own procedures.
    const uint32_t flags = (mode & EXE_DISK_READ_ONLY) ? uint32_t(IO_OPEN_READ_ONLY)
                           : (mode & EXE_DISK_WRITE)
                               ? uint32_t(IO_OPEN_WRITE) |
                                     ((mode & EXE_DISK_PRIVATE) ? uint32_t(IO_OPEN_PRIVATE) : 0u) |
                                     ((mode & EXE_DISK_NEW) ? uint32_t(IO_OPEN_NEW) : 0u)
                               : 0u;
    CIoFile* file = IoFileOpen(fullPath, ArchiveIoNotify, error, flags, 0, size, time);
    if (!file)
        return 0;
    return reinterpret_cast<uintptr_t>(new DiskFile{file, IO_FILE_DONT_TRUNCATE, {}});
}

bool DiskRead(uintptr_t conn, uint64_t offset, void* data, uint32_t bytes) {
    return !bytes || IoFileReadNow(DiskOf(conn)->file, data, offset, bytes) == 0;
}

bool DiskWrite(uintptr_t conn, uint64_t offset, const void* data, uint32_t bytes) {
    return !bytes || IoFileWriteNow(DiskOf(conn)->file, data, offset, bytes) == 0;
}

// A flush queued behind the file's earlier requests, waited for. Never from a completion:
// notifies of one file run in order, so a completion cannot wait for a later request.
bool DiskSync(uintptr_t conn) {
    FlushWait wait;
    const uint32_t key = IoFileFlush(DiskOf(conn)->file, 1, IO_FILE_DONT_TRUNCATE,
                                     reinterpret_cast<uintptr_t>(&wait) | 1);
    {
        std::lock_guard<std::mutex> guard(s_idleLock);
        KeepKey(&DiskOf(conn)->keys, key);
    }
    std::unique_lock<std::mutex> guard(wait.lock);
    wait.done.wait(guard, [&] { return wait.finished; });
    return wait.result == 0;
}

// The file layer cuts a file only just before it closes it, possibly inside a completion
// that dropped the last reference: the size is set by the close, at once.
bool DiskTruncate(uintptr_t conn, uint64_t size) {
    DiskOf(conn)->finalSize = size;
    return true;
}

// Outside a notify, the file's requests are waited for first, so that the OS file is closed
// when this returns (a closed archive opens again at once). Inside one, the worker still holds
// the file and closes it when the notify returns.
void DiskClose(uintptr_t conn) {
    DiskFile* disk = DiskOf(conn);
    if (!t_inNotify) {
        std::vector<uint32_t> keys;
        {
            std::lock_guard<std::mutex> guard(s_idleLock);
            keys.swap(disk->keys);
        }
        WaitKeys(keys);
    }
    IoFileClose(disk->file, disk->finalSize);
    delete disk;
}

uint32_t DiskRemove(const char* path) {
    char16_t fullPath[PATH_MAX_CHARS];
    if (!WidePath(fullPath, path))
        return FILE_ERROR_BAD_PATH;
    return IoDeleteFile(fullPath) ? uint32_t(FILE_SUCCESS) : uint32_t(FILE_ERROR_ACCESS);
}

const ExeDiskProcs s_diskProcs = {
    .open = DiskOpen,
    .read = DiskRead,
    .write = DiskWrite,
    .sync = DiskSync,
    .truncate = DiskTruncate,
    .close = DiskClose,
    .remove = DiskRemove,
};

} // namespace

void OsArchiveIoSubmit(ExeIoRequest* request) {
    {
        std::lock_guard<std::mutex> guard(s_idleLock);
        s_inFlight += 2;
    }
    DiskFile* disk = DiskOf(request->file);
    CIoFile* file = disk->file;
    const uintptr_t param = reinterpret_cast<uintptr_t>(request);
    ASSERTMSG(!(param & 1), "request");
    // Keeps the key on the file too, for its close.
    const auto done = [disk](uint32_t key) {
        {
            std::lock_guard<std::mutex> guard(s_idleLock);
            KeepKey(&disk->keys, key);
        }
        SubmitDone(key);
    };
    switch (request->code) {
    case NOTIFY_FILE_READ:
        if (request->bytes) {
            done(IoFileRead(file, request->data, request->offset, request->bytes, IO_FLAG_NOTIFY,
                            param));
            return;
        }
        break;
    case NOTIFY_FILE_WRITE:
        if (request->bytes) {
            done(IoFileWrite(file, request->data, request->offset, request->bytes, IO_FLAG_NOTIFY,
                             param));
            return;
        }
        break;
    case NOTIFY_FILE_FLUSH:
        done(IoFileFlush(file, 1, request->setSize ? request->offset : IO_FILE_DONT_TRUNCATE,
                         param));
        return;
    default:
        break;
    }
    // A sync, and an empty transfer, complete in order behind the earlier requests.
    done(IoFileSync(file, 1, param));
}

void OsInstallArchiveIo() {
    ExeDiskInstall(&s_diskProcs);
    OsInstallBaseProcsWithArchive();
}

void OsRemoveArchiveIo() {
    OsArchiveIoWaitIdle();
    ExeDiskInstall(nullptr);
    OsInstallBaseProcs();
}

void OsArchiveIoWaitIdle() {
    std::vector<uint32_t> keys;
    {
        std::unique_lock<std::mutex> guard(s_idleLock);
        s_idleChanged.wait(guard, [] { return s_inFlight == 0; });
        keys.swap(s_keys);
    }
    WaitKeys(keys);
}
