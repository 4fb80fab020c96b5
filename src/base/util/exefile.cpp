/*
 * Gives the program shared, asynchronous access to archives of numbered streams and to standalone
 * files held whole in memory. Data lives in reference-counted buffers; a transfer becomes an
 * ExeIoRequest that is submitted, performed through the installed disk procedures and completed
 * under one recursive lock. For archives, the archive manager picks the offsets and calls back
 * into the Proc functions, which find the buffer through m_activeFile. Standalone writes go
 * through a queue that keeps their order. Any wait gives up the lock completely, so what was read
 * before a wait must be looked at again after it.
 */
#include "base/util/exefile.h"

#include "base/compress/compress.h"
#include "base/rtl/array.h"
#include "base/rtl/crc.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/ioretry.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/osprocs.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
// The base library lies below the OS layer: its default disk procedures call the system
// directly, and the OS layer installs its own over them at start-up.
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// Decoded streams larger than this are refused as corrupt rather than allocated.
constexpr uint32_t EXE_MAX_STREAM_BYTES = ARCHIVE_MAX_STREAM_BYTES;

// ---------------------------------------------------------------------------------------------
// POSIX disk: the base library lies below the OS layer, so its default disk procedures call
// POSIX themselves (tests put their own in with ExeDiskInstall).

uint32_t PosixError(int err) {
    // Several errno values share one result, and one that is not listed, such as EINVAL, becomes
    // FILE_ERROR_BAD_PATH, so a failure never maps to success.
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return FILE_ERROR_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return FILE_ERROR_ACCESS;
    case ETXTBSY:
    case EBUSY:
        return FILE_ERROR_SHARING;
    default:
        return FILE_ERROR_BAD_PATH;
    }
}

// Tries for read and write access first and falls back to reading alone unless writing was asked
// for. A nonzero return can therefore come with an error in *error, which tells the caller that
// the file can be read but not written.
uintptr_t PosixOpen(const char* path, uint32_t mode, uint32_t* error, uint64_t* size,
                    uint64_t* time) {
    int fd = (mode & EXE_DISK_READ_ONLY)
                 ? -1
                 : ::open(path,
                          O_RDWR | O_CLOEXEC | ((mode & EXE_DISK_WRITE) ? O_CREAT : 0) |
                              ((mode & EXE_DISK_NEW) ? O_EXCL : 0),
                          (mode & EXE_DISK_PRIVATE) ? 0600 : 0666);

    *error = (mode & EXE_DISK_READ_ONLY) ? FILE_ERROR_ACCESS : FILE_SUCCESS;
    if (fd < 0 && !(mode & EXE_DISK_READ_ONLY)) {
        *error = PosixError(errno);
        if (mode & EXE_DISK_WRITE)
            return 0;
    }
    if (fd < 0) {
        // Readable only: the write error is kept as the file's open error.
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *error = PosixError(errno);
            return 0;
        }
    }
    // Only regular files are accepted: a directory opens for reading on POSIX, but is reported
    // here as not found.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = FILE_ERROR_NOT_FOUND;
        return 0;
    }
    // An older file keeps its mode through the open: it is narrowed before anything is written.
    if ((mode & EXE_DISK_PRIVATE) && !(mode & EXE_DISK_READ_ONLY) && fchmod(fd, 0600) != 0) {
        *error = PosixError(errno);
        ::close(fd);
        return 0;
    }
    *size = uint64_t(st.st_size);
    // 100 ns units since 1601.
    *time = (uint64_t(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
            uint64_t(st.st_mtim.tv_nsec) / 100;
    // The handle is the descriptor plus one, so that descriptor 0 does not look like the failure
    // value 0. The other procedures subtract the one again.
    return uintptr_t(fd) + 1;
}

// A read that meets the end of the file fails, like any short transfer.
bool PosixRead(uintptr_t file, uint64_t offset, void* data, uint32_t bytes) {
    uint8_t* p = static_cast<uint8_t*>(data);
    // Given the bytes already moved, the lambda asks for the rest from that point: with 4096 of
    // 10000 bytes done it asks for 5904 bytes at offset + 4096.
    return IoRetryTransfer(bytes, [&](uint32_t done) -> int64_t {
               return pread(int(file - 1), p + done, bytes - done, off_t(offset + done));
           }).done == bytes;
}

bool PosixWrite(uintptr_t file, uint64_t offset, const void* data, uint32_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return IoRetryTransfer(bytes, [&](uint32_t done) -> int64_t {
               return pwrite(int(file - 1), p + done, bytes - done, off_t(offset + done));
           }).done == bytes;
}

bool PosixSync(uintptr_t file) {
    // fdatasync also writes the metadata needed to read the data back, such as a changed file
    // size, so it covers a truncate made just before it.
    return fdatasync(int(file - 1)) == 0;
}

bool PosixTruncate(uintptr_t file, uint64_t size) {
    return ftruncate(int(file - 1), off_t(size)) == 0;
}

void PosixClose(uintptr_t file) {
    ::close(int(file - 1));
}

uint32_t PosixRemove(const char* path) {
    // Each failure of unlink gives the same code, even when there is no such file.
    return ::unlink(path) == 0 ? uint32_t(FILE_SUCCESS) : uint32_t(FILE_ERROR_ACCESS);
}

constexpr ExeDiskProcs s_posixProcs = {
    .open = PosixOpen,
    .read = PosixRead,
    .write = PosixWrite,
    .sync = PosixSync,
    .truncate = PosixTruncate,
    .close = PosixClose,
    .remove = PosixRemove,
};
constinit CUpcall<ExeDiskProcs> s_diskProcs(&s_posixProcs);

// ---------------------------------------------------------------------------------------------
// Lock, submission and completion

std::recursive_mutex s_lock;
// How often this thread holds s_lock. A recursive mutex does not tell its depth, and
// ExeLockReleaseAll must know it to let other threads in.
thread_local uint32_t t_depth = 0;
// Keeps a completion that leaves the lock from starting a drain inside the running one. The outer
// loop picks up whatever the completion has queued.
thread_local bool t_draining = false;
// True while this thread runs a completion callback, in which waiting for other completions is not
// allowed.
thread_local bool t_inCompletion = false;

// Completions of requests performed at once, run when their submitter leaves the lock.
std::mutex s_deferMutex;
// A queue linked through request->next and guarded by s_deferMutex. It is emptied from the head,
// so completions run in the order in which the requests were performed.
ExeIoRequest* s_deferHead = nullptr;
ExeIoRequest* s_deferTail = nullptr;

std::mutex s_waitMutex;
std::condition_variable s_waitCv;
// Counts finished completions of all files, under s_waitMutex. A waiter compares it with the value
// it saw earlier, so a completion that falls between the look and the wait is not lost.
uint64_t s_completions = 0;

// Does the transfer on the calling thread but puts its completion off. Run here, the completion
// would come in the middle of the submitter's work, for example before ExeArchiveOpenFile has
// stored the checksum that BufferComplete compares.
void DefaultSubmit(ExeIoRequest* request) {
    ExeIoPerform(request);
    std::lock_guard<std::mutex> guard(s_deferMutex);
    request->next = nullptr;
    if (s_deferTail)
        s_deferTail->next = request;
    else
        s_deferHead = request;
    s_deferTail = request;
}

void ExeSubmitRequest(ExeIoRequest* request) {
    const auto submit = BaseOsGet().ioSubmit;
    (submit ? submit : DefaultSubmit)(request);
}

void DrainDeferred() {
    if (t_draining)
        return;
    t_draining = true;
    for (;;) {
        ExeIoRequest* request;
        {
            // The mutex covers only the unlinking. The completion may submit another request,
            // which appends to this same list and would block on the mutex if it were still held.
            std::lock_guard<std::mutex> guard(s_deferMutex);
            request = s_deferHead;
            if (!request)
                break;
            s_deferHead = request->next;
            if (!s_deferHead)
                s_deferTail = nullptr;
        }
        ExeIoComplete(request);
    }
    t_draining = false;
}

} // namespace

void ExeDiskInstall(const ExeDiskProcs* procs) {
    s_diskProcs.Install(procs);
}

const ExeDiskProcs& ExeGetDiskProcs() {
    return s_diskProcs.Get();
}

const ExeDiskProcs& ExePosixDiskProcs() {
    return s_posixProcs;
}

// Performs the request on the calling thread and leaves the outcome in r->failed. It neither
// completes nor frees the request; ExeIoComplete must follow.
void ExeIoPerform(ExeIoRequest* r) {
    switch (r->code) {
    case NOTIFY_FILE_READ:
        r->failed = !s_diskProcs.Get().read(r->file, r->offset, r->data, r->bytes);
        break;
    case NOTIFY_FILE_WRITE:
        r->failed = !s_diskProcs.Get().write(r->file, r->offset, r->data, r->bytes);
        break;
    case NOTIFY_FILE_FLUSH:
        // For a flush, r->offset carries the new file length if setSize is set. The length changes
        // before the sync so that the sync covers it, and a failed truncate skips the sync.
        r->failed = (r->setSize && !s_diskProcs.Get().truncate(r->file, r->offset)) ||
                    !s_diskProcs.Get().sync(r->file);
        break;
    default: // a sync is only a marker behind the earlier requests
        r->failed = false;
        break;
    }
}

void ExeIoComplete(ExeIoRequest* request) {
    // The old value is put back because completions can nest: leaving the lock below may drain
    // deferred requests, which complete inside this call.
    const bool outer = t_inCompletion;
    t_inCompletion = true;
    ExeLockEnter();
    // The callbacks used here free the request, so it must not be touched after this call.
    request->complete(request);
    ExeLockLeave();
    t_inCompletion = outer;
    {
        // Counted after the callback, so that a woken waiter finds its effects in place. Changing
        // the count under the mutex keeps a notification from slipping between a waiter's test and
        // its sleep.
        std::lock_guard<std::mutex> guard(s_waitMutex);
        ++s_completions;
    }
    s_waitCv.notify_all();
}

void ExeLockEnter() {
    s_lock.lock();
    ++t_depth;
}

// Deferred completions run only on the outermost leave. An inner leave returns to code that still
// holds the lock and may be halfway through a change.
void ExeLockLeave() {
    ASSERT(t_depth);
    --t_depth;
    s_lock.unlock();
    if (!t_depth)
        DrainDeferred();
}

// Gives up each level this thread holds and returns their number for ExeLockRestore. The depth is
// zeroed before the drain, so that the enter and leave of a completion count from 0 and do not
// disturb the saved value.
uint32_t ExeLockReleaseAll() {
    const uint32_t depth = t_depth;
    for (uint32_t i = 0; i < depth; ++i)
        s_lock.unlock();
    t_depth = 0;
    DrainDeferred();
    return depth;
}

void ExeLockRestore(uint32_t depth) {
    for (uint32_t i = 0; i < depth; ++i)
        s_lock.lock();
    t_depth = depth;
}

// ---------------------------------------------------------------------------------------------
// Buffers and file objects

enum : uint32_t {
    // The states of m_op. A buffer carries one request at a time: BufferIssue asserts OP_READY and
    // BufferComplete sets it again.
    OP_READY = 0,
    OP_READING = 1,
    OP_WRITING = 2,
};

// The private classes have a namespace of their own: the OS layer, linked into the same
// program, has its own file classes.
namespace exefile {

// The header and the data share one block, with the data directly behind the object. This lets
// FromData turn the bare pointer that a caller got from a lock back into its buffer. Streams,
// files, requests and locks each keep the buffer alive with references, so locked data survives
// the closing or rewriting of its file.
class CFileBuffer : public CRefObject {
  public:
    static constexpr uint32_t MAGIC = 0x46427566; // 'fBuf'

    static CFileBuffer* Create(uint32_t bytes) {
        ASSERT(bytes <= EXE_MAX_STREAM_BYTES);
        // Two bytes beyond the data are zeroed, so text ends in a narrow or wide terminator. They
        // are not part of m_totalBytes.
        void* block = MemAlloc(sizeof(CFileBuffer) + bytes + 2, 0, MEM_HERE);
        CFileBuffer* buffer = new (block) CFileBuffer;
        buffer->m_totalBytes = bytes;
        buffer->Data()[bytes] = 0;
        buffer->Data()[bytes + 1] = 0;
        // This reference belongs to the caller, who must release it or hand it on.
        buffer->AddRef();
        return buffer;
    }
    static CFileBuffer* FromData(void* data) {
        ASSERTMSG(data, "data");
        CFileBuffer* buffer =
            reinterpret_cast<CFileBuffer*>(static_cast<uint8_t*>(data) - sizeof(CFileBuffer));
        ASSERTMSG(buffer->m_magic == MAGIC, "not a file buffer");
        return buffer;
    }
    // The object is built by placement new in a MemAlloc block, so deleting it has to go back
    // through MemFree.
    static void operator delete(void* block) { MemFree(block); }
    ~CFileBuffer() override { m_magic = 0; }

    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + sizeof(CFileBuffer); }
    // Locks nest but share a single reference: the first takes it and the last Unlock drops it.
    // Three locks need three unlocks.
    void Lock() {
        if (!m_lockCount++)
            AddRef();
    }
    void Unlock() {
        ASSERT(m_lockCount);
        // This may destroy the buffer, if its stream or file has let go of it in the meantime.
        if (!--m_lockCount)
            Release();
    }

    uint32_t m_magic = MAGIC;
    // Set to 1 when the read failed or the contents proved corrupt. The buffer then counts as
    // empty.
    uint32_t m_error = 0;
    // The checksum expected of a read in flight, or 0 for no check. The completion clears it.
    uint32_t m_crc = 0;
    // Length of the trailer at the end of the data, or 0 if there is none. m_totalBytes includes
    // it.
    uint32_t m_extraBytes = 0;
    uint32_t m_lockCount = 0;
    // Bytes in use, which can be fewer than were allocated: packed data and errors lower it after
    // Create.
    uint32_t m_totalBytes = 0;
    uint32_t m_op = OP_READY;
    CRefObject* m_owner = nullptr;
    ExeIoRequest* m_request = nullptr;
};
// The data starts at the end of the object, so this size keeps it on an 8-byte boundary within the
// block.
static_assert(sizeof(CFileBuffer) % 8 == 0);

// The part shared by archives and standalone files. Each open file is in s_files, where a second
// open of the same path finds it; the list holds no reference, and the destructor takes the entry
// out.
class CExeFile : public CRefObject {
  public:
    static void operator delete(void* block) { MemFree(block); }
    ~CExeFile() override;
    virtual void OnIoComplete(uint32_t code, bool failed) = 0;

    char16_t* m_path = nullptr;
    uintptr_t m_conn = 0;
    // Why a file that could be opened cannot be written, or FILE_SUCCESS. It is kept so that a
    // later open for writing can be refused with the same error.
    uint32_t m_openError = FILE_SUCCESS;
    // Outstanding requests made by FileRequest. The file holds one reference to itself while this
    // is not zero.
    uint32_t m_ioCount = 0;
    uint32_t m_bufferIo = 0; // buffer reads and writes issued on this file, not yet complete
    // 1 for an archive, 0 for a standalone file. It is checked before a file found by path is cast
    // to its class.
    uint32_t m_kind = 0;
    uint64_t m_time = 0;
};

} // namespace exefile

class CExeArchive;

namespace exefile {

// An open stream, shared by those who have it open and by its transfers. It holds a reference to
// its archive, while the archive's table points back without one.
class CArchiveStream : public CRefObject {
  public:
    static void operator delete(void* block) { MemFree(block); }
    ~CArchiveStream() override;

    // True while the archive's table maps m_key to this stream. It is cleared when another stream
    // takes the key or the key no longer fits.
    bool m_set = false;
    uint32_t m_key = 0;
    CExeArchive* m_archive = nullptr;
    uint32_t m_fileId = 0;
    uint8_t m_stream = 0;
    CFileBuffer* m_buffer = nullptr;
};

// A write or a length request (no buffer) waiting for its turn.
struct ExeWriteRequest {
    // Where the data goes, or the new length of the file when there is no buffer.
    uint64_t offset;
    uint32_t bytes;
    // Nonzero if the earlier writes must be flushed to disk before this one starts.
    uint32_t flushBeforeIssue;
    CFileBuffer* buffer;
};

} // namespace exefile

using namespace exefile;

class CExeArchive : public CExeFile {
  public:
    ~CExeArchive() override;
    void OnIoComplete(uint32_t code, bool failed) override;

    // Set only around a read or write call into the archive manager. The manager passes plain data
    // pointers to the callbacks, and this tells them which stream and counted buffer stand behind
    // one.
    CArchiveStream* m_activeFile = nullptr;
    CArchiveMgr* m_archiveMgr = nullptr;
    uint32_t m_writable = 0;
    // Set by a write, link or delete and not cleared again. Only then does the destructor cut off
    // the free space at the end.
    uint32_t m_modified = 0;
    std::unordered_map<uint32_t, CArchiveStream*> m_hashTable;
};

// A file held as one buffer. Readers see a new buffer at once, while its writes and length changes
// reach the disk later, in order, through m_queue.
class CExeStandalone : public CExeFile {
  public:
    ~CExeStandalone() override;
    void OnIoComplete(uint32_t code, bool failed) override;

    CFileBuffer* m_buffer = nullptr;
    // Flushes and length changes issued but not yet complete.
    uint32_t m_flushCount = 0;
    std::deque<ExeWriteRequest> m_queue;
    // How far the disk file may reach once the issued requests are done: a write can raise it and
    // a length request sets it. m_length is the length the file should have in the end.
    uint64_t m_writtenEnd = 0;
    uint64_t m_length = 0;
    uint32_t m_writeCount = 0;
};

namespace {

CArray<CExeFile*> s_files;
// Bytes of buffer transfers under way over all files, changed under the file lock.
uint64_t s_inFlightBytes = 0;
// Throttle waits while s_inFlightBytes is at or above this; 0 turns waiting off.
uint64_t s_throttleLimit = 0;

} // namespace

exefile::CExeFile::~CExeFile() {
    for (uint32_t i = 0; i < s_files.Count(); ++i)
        if (s_files[i] == this) {
            s_files.RemoveAtUnordered(i);
            break;
        }
    MemFree(m_path);
}

exefile::CArchiveStream::~CArchiveStream() {
    if (m_set) {
        auto it = m_archive->m_hashTable.find(m_key);
        // The key may belong to a newer stream by now, so the entry is erased only if it still
        // points here.
        if (it != m_archive->m_hashTable.end() && it->second == this)
            m_archive->m_hashTable.erase(it);
    }
    if (m_buffer)
        m_buffer->Release();
    // Comes last, because the table used above lives in the archive and this may be its last
    // reference.
    m_archive->Release();
}

namespace {

template <class T> T* NewObject() {
    // The object comes without a reference for the caller, who must call AddRef before sharing it.
    return new (MemAlloc(sizeof(T), 0, MEM_HERE)) T;
}

ExeIoRequest* NewRequest(uint32_t code, uintptr_t file, uint64_t offset, void* data, uint32_t bytes,
                         void (*complete)(ExeIoRequest*)) {
    ExeIoRequest* r =
        static_cast<ExeIoRequest*>(MemAlloc(sizeof(ExeIoRequest), MEM_FLAG_ZERO, MEM_HERE));
    r->code = code;
    r->file = file;
    r->offset = offset;
    r->data = data;
    r->bytes = bytes;
    r->complete = complete;
    return r;
}

// Takes back what BufferIssue took: the busy state, the in-flight bytes, the file's transfer count
// and two references. The references go last, since the buffer and its owner are used up to that
// point.
void BufferComplete(ExeIoRequest* r) {
    CFileBuffer* buffer = static_cast<CFileBuffer*>(r->buffer);
    if (r->notify)
        static_cast<CExeFile*>(r->notify)->OnIoComplete(r->code, r->failed);
    buffer->m_op = OP_READY;
    buffer->m_request = nullptr;
    s_inFlightBytes -= r->bytes;
    // A failed read, or one whose checksum differs, leaves an empty buffer with m_error set. A
    // checksum of 0 is not compared.
    if (r->code == NOTIFY_FILE_READ &&
        (r->failed ||
         (buffer->m_crc && CrcCompute(0, buffer->Data(), r->bytes) != buffer->m_crc))) {
        buffer->m_extraBytes = 0;
        buffer->m_totalBytes = 0;
        buffer->m_error = 1;
    }
    buffer->m_crc = 0;
    buffer->m_owner = nullptr;
    // Counted down before the owner goes: the owner may hold the last reference to the file.
    --static_cast<CExeFile*>(r->issuer)->m_bufferIo;
    static_cast<CRefObject*>(r->owner)->Release();
    buffer->Release();
    MemFree(r);
}

// Starts one transfer between the start of the buffer and the given file offset. The owner stays
// referenced until completion and keeps the file alive, either as the file itself or as a stream
// that holds its archive. notify may be null if no file needs to hear of the result.
void BufferIssue(CFileBuffer* buffer, CRefObject* owner, CExeFile* file, uint32_t code,
                 uint64_t offset, uint32_t bytes, CExeFile* notify) {
    ASSERT(buffer->m_op == OP_READY);
    ASSERT(bytes <= buffer->m_totalBytes);
    buffer->AddRef();
    owner->AddRef();
    buffer->m_owner = owner;
    if (code == NOTIFY_FILE_READ)
        buffer->m_error = 0;
    else
        ASSERT(!buffer->m_crc);
    buffer->m_op = code == NOTIFY_FILE_READ ? OP_READING : OP_WRITING;
    s_inFlightBytes += bytes;
    ExeIoRequest* r = NewRequest(code, file->m_conn, offset, buffer->Data(), bytes, BufferComplete);
    ++file->m_bufferIo;
    r->issuer = file;
    r->owner = owner;
    r->buffer = buffer;
    r->notify = notify;
    buffer->m_request = r;
    ExeSubmitRequest(r);
}

void FileRequestComplete(ExeIoRequest* r) {
    CExeFile* file = static_cast<CExeFile*>(r->notify);
    // The count is lowered only after this call. A request made from inside it finds the count
    // above zero, so the file's reference stays in place.
    file->OnIoComplete(r->code, r->failed);
    MemFree(r);
    ASSERT(file->m_ioCount);
    if (!--file->m_ioCount)
        file->Release();
}

void FileRequest(CExeFile* file, uint32_t code, bool setSize = false, uint64_t size = 0) {
    // Only the first outstanding request takes a reference: three flushes at once raise the count
    // to 3 but hold the file once.
    if (!file->m_ioCount++)
        file->AddRef();
    ExeIoRequest* r = NewRequest(code, file->m_conn, size, nullptr, 0, FileRequestComplete);
    r->setSize = setSize;
    r->notify = file;
    ExeSubmitRequest(r);
}

// Waits, outside the lock, for the next request to complete.
void WaitForCompletion() {
    // The count is noted while the file lock is still held, so a completion that runs as soon as
    // the lock goes is seen and the wait ends at once. With DefaultSubmit, ExeLockReleaseAll
    // itself runs the pending completions. The completion may belong to another file, so callers
    // loop on their own condition.
    uint64_t seen;
    {
        std::lock_guard<std::mutex> guard(s_waitMutex);
        seen = s_completions;
    }
    const uint32_t depth = ExeLockReleaseAll();
    {
        std::unique_lock<std::mutex> guard(s_waitMutex);
        s_waitCv.wait(guard, [&] { return s_completions != seen; });
    }
    ExeLockRestore(depth);
}

// Waits, outside the lock, while too many buffer bytes are in flight.
void Throttle() {
    // The test comes before a new transfer is added, so the total can pass the limit by the size
    // of that transfer.
    while (s_throttleLimit && s_inFlightBytes >= s_throttleLimit)
        WaitForCompletion();
}

// Waits, outside the lock, until the buffer's read has completed.
void WaitForRead(CFileBuffer* buffer) {
    // The caller must keep the buffer alive, as Lock does, because another thread may replace it
    // in its stream or file during the wait.
    while (buffer->m_op == OP_READING)
        WaitForCompletion();
}

// --- Archive I/O procedures ---

void ProcFlush(void* user) {
    FileRequest(static_cast<CExeArchive*>(user), NOTIFY_FILE_FLUSH);
}

void ProcSync(void* user) {
    FileRequest(static_cast<CExeArchive*>(user), NOTIFY_FILE_SYNC);
}

void ProcReadBuffer(void* user, uint64_t offset, void* dest, uint32_t bytes) {
    CExeArchive* arc = static_cast<CExeArchive*>(user);
    ASSERT(arc->m_activeFile && dest == arc->m_activeFile->m_buffer->Data());
    // The archive hears of the read so that a failed one stops its commits like a failed write.
    BufferIssue(arc->m_activeFile->m_buffer, arc->m_activeFile, arc, NOTIFY_FILE_READ, offset,
                bytes, arc);
}

bool ProcReadNow(void* user, uint64_t offset, void* dest, uint32_t bytes) {
    // Bypasses the requests: the data is there on return, and no completion follows.
    return s_diskProcs.Get().read(static_cast<CExeArchive*>(user)->m_conn, offset, dest, bytes);
}

void ProcWrite(void* user, uint64_t offset, const void* data, uint32_t bytes) {
    CExeArchive* arc = static_cast<CExeArchive*>(user);
    // The data of the active stream is already in a counted buffer, which can be written without a
    // copy.
    if (arc->m_activeFile && data == arc->m_activeFile->m_buffer->Data()) {
        BufferIssue(arc->m_activeFile->m_buffer, arc->m_activeFile, arc, NOTIFY_FILE_WRITE, offset,
                    bytes, arc);
        return;
    }
    // Other data is copied because the manager may change or free it before the write has
    // finished. The request holds its own reference to the copy, so the one from Create can go at
    // the end.
    CFileBuffer* copy = CFileBuffer::Create(bytes);
    MemCopy(copy->Data(), data, bytes);
    BufferIssue(copy, arc, arc, NOTIFY_FILE_WRITE, offset, bytes, arc);
    copy->Release();
}

bool ProcWriteNow(void* user, uint64_t offset, const void* data, uint32_t bytes) {
    return s_diskProcs.Get().write(static_cast<CExeArchive*>(user)->m_conn, offset, data, bytes);
}

// Adds no reference. The caller must take one before it leaves the lock, or the file may go.
CExeFile* FindFile(const char16_t* path) {
    for (CExeFile* file : s_files)
        if (!StrCmpI(file->m_path, path))
            return file;
    return nullptr;
}

// The open stream keyed by `key`; a stream whose entry now names another file is unkeyed.
CArchiveStream* FindOpenStream(CExeArchive* arc, uint32_t key) {
    if (!key)
        return nullptr;
    auto it = arc->m_hashTable.find(key);
    if (it == arc->m_hashTable.end())
        return nullptr;
    CArchiveStream* s = it->second;
    if (ArchiveMgrFindStream(arc->m_archiveMgr, s->m_fileId, s->m_stream) != key) {
        // The stream is only taken out of the table. Those who have it open keep it and its buffer
        // until they close it.
        s->m_set = false;
        arc->m_hashTable.erase(it);
        return nullptr;
    }
    return s;
}

// Returns a stream with one reference for the caller. It has no buffer yet, and lookups do not
// find it until KeyStream is called.
CArchiveStream* NewStream(CExeArchive* arc, uint32_t fileId, uint8_t stream) {
    CArchiveStream* s = NewObject<CArchiveStream>();
    s->m_archive = arc;
    arc->AddRef();
    s->m_fileId = fileId;
    s->m_stream = stream;
    s->AddRef();
    return s;
}

void KeyStream(CExeArchive* arc, CArchiveStream* s, uint32_t key) {
    auto it = arc->m_hashTable.find(key);
    // A stream displaced from this key must no longer count as keyed.
    if (it != arc->m_hashTable.end())
        it->second->m_set = false;
    s->m_set = true;
    s->m_key = key;
    arc->m_hashTable[key] = s;
}

// The path as the disk procedures take it: UTF-8 with forward slashes.
char* Utf8Path(const char16_t* path) {
    const uint32_t pathBytes = StrUtf8Bytes(path);
    char* utf8 = static_cast<char*>(MemAlloc(pathBytes, 0, MEM_HERE));
    StrToUtf8(utf8, path, pathBytes);
    // Working on single bytes is enough: in UTF-8 each byte of a longer sequence is 0x80 or above,
    // so a backslash byte is always a real backslash.
    for (char* c = utf8; *c; ++c)
        if (*c == '\\')
            *c = '/';
    return utf8;
}

// The end of an outermost guard also runs deferred completions, so callbacks may run while an
// exported function is returning.
struct LockGuard {
    LockGuard() { ExeLockEnter(); }
    ~LockGuard() { ExeLockLeave(); }
};

} // namespace

CExeArchive::~CExeArchive() {
    // Streams hold the archive and take themselves out of the table, so an entry left here means
    // the references are out of balance. The streams are listed before the assertion stops the
    // program.
    if (!m_hashTable.empty()) {
        if (const auto reportNote = BaseOsGet().reportNote) {
            CArray<char> text;
            for (const auto& [key, stream] : m_hashTable) {
                char line[40];
                // The longest line has 8 and 2 hexadecimal digits and comes to 21 characters, so
                // it fits the 40 bytes and n is its full length.
                const int n = std::snprintf(line, sizeof(line), "File 0x%x:0x%x\n",
                                            stream->m_fileId, stream->m_stream);
                text.AddArray(line, unsigned(n));
            }
            text.Add(0);
            reportNote("Open files", text.Ptr());
        }
        ASSERTMSG(m_hashTable.empty(), "Open files");
    }
    if (m_archiveMgr) {
        // Asked first, because the manager is gone after the next call. The OS file is closed only
        // after the manager has ended and the length is set.
        const bool failed = ArchiveMgrHasFailed(m_archiveMgr);
        const uint64_t usedEnd = ArchiveMgrDestroy(m_archiveMgr);
        // Free space at the end is cut off; a session whose writes failed leaves the file
        // as it is for the next open to verify.
        if (m_modified && !failed && m_openError == FILE_SUCCESS)
            s_diskProcs.Get().truncate(m_conn, usedEnd);
    }
    if (m_conn)
        s_diskProcs.Get().close(m_conn);
}

void CExeArchive::OnIoComplete(uint32_t code, bool failed) {
    // The error is passed on first, so that the manager knows of it when it hears that the request
    // is over.
    if (failed)
        ArchiveMgrOnIoError(m_archiveMgr);
    ArchiveMgrOnIoComplete(m_archiveMgr, code);
}

// Opens an archive, or adds a reference to the one already open under this path, and returns null
// with *error set on failure. Release the result with ExeArchiveRelease. A success can still leave
// the file unwritable if only reading was asked for.
CExeArchive* ExeArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                            ArchiveProgressProc progress) {
    ASSERT(path);
    LockGuard guard;
    uint32_t unused;
    if (!error)
        error = &unused;
    *error = FILE_SUCCESS;
    if (CExeFile* file = FindFile(path)) {
        if (file->m_kind != 1) {
            *error = FILE_ERROR_SHARING;
            return nullptr;
        }
        // The first open tried for write access even if it was only meant to read. A later writer
        // can therefore share the archive unless that attempt left an error.
        if ((flags & EXE_OPEN_WRITE) && file->m_openError != FILE_SUCCESS) {
            *error = file->m_openError;
            return nullptr;
        }
        CExeArchive* arc = static_cast<CExeArchive*>(file);
        if (flags & EXE_OPEN_WRITE)
            arc->m_writable = 1;
        arc->AddRef();
        return arc;
    }
    char* utf8 = Utf8Path(path);
    uint32_t openError = FILE_SUCCESS;
    uint64_t size = 0, time = 0;
    const uintptr_t conn = s_diskProcs.Get().open(
        utf8, (flags & EXE_OPEN_WRITE) ? uint32_t(EXE_DISK_WRITE) : 0u, &openError, &size, &time);
    MemFree(utf8);
    if (!conn) {
        *error = openError;
        return nullptr;
    }
    CExeArchive* arc = NewObject<CExeArchive>();
    arc->m_path = StrDup(path);
    arc->m_conn = conn;
    arc->m_openError = openError;
    arc->m_kind = 1;
    arc->m_time = time;
    arc->m_writable = (flags & EXE_OPEN_WRITE) ? 1 : 0;
    arc->AddRef();
    s_files.Add(arc);
    ArchiveIoProcs procs = {};
    procs.readBuffer = ProcReadBuffer;
    procs.readNow = ProcReadNow;
    // Without write access the write, flush and sync procedures stay null.
    if (openError == FILE_SUCCESS) {
        procs.flush = ProcFlush;
        procs.sync = ProcSync;
        procs.write = ProcWrite;
        procs.writeNow = ProcWriteNow;
    }
    procs.user = arc;
    arc->m_archiveMgr =
        ArchiveMgrOpen(size, arc->m_writable && openError == FILE_SUCCESS, procs, progress);
    if (!arc->m_archiveMgr) {
        // The last reference goes here, so the destructor takes the file out of s_files and closes
        // the handle. It allows for the null manager.
        arc->Release();
        *error = FILE_ERROR_DIRECTORY;
        return nullptr;
    }
    return arc;
}

void ExeArchiveRelease(CExeArchive* arc) {
    LockGuard guard;
    // The archive's requests in flight hold it: a close lets them finish, so that the archive
    // (and its OS file) is gone when the last close returns and the file opens again at once.
    // A completion cannot wait for other completions; it closes without waiting.
    if (!t_inCompletion) {
        while (arc->m_ioCount || arc->m_bufferIo)
            WaitForCompletion();
    }
    arc->Release();
}

uint64_t ExeArchiveGetTime(CExeArchive* arc) {
    LockGuard guard;
    return arc->m_time;
}

bool ExeArchiveFileExists(CExeArchive* arc, uint32_t fileId, uint8_t stream) {
    LockGuard guard;
    return ArchiveMgrFindStream(arc->m_archiveMgr, fileId, stream) != 0;
}

// With neither flag this only tells whether the stream exists, and with writing alone it returns 1
// without opening anything. With reading it starts the read and returns before the data is there.
// An absent stream gives 1 if writing was also asked for, with *opened left at 0 for
// ExeArchiveWriteFile to fill, and 0 otherwise.
uint32_t ExeArchiveOpenFile(CExeArchive* arc, uint32_t fileId, uint8_t stream, uint32_t flags,
                            uintptr_t* opened) {
    ASSERT(fileId != FILE_ID_UNUSED);
    LockGuard guard;
    if (!(flags & (EXE_OPEN_READ | EXE_OPEN_WRITE)))
        return ArchiveMgrFindStream(arc->m_archiveMgr, fileId, stream) != 0;
    if (!(flags & EXE_OPEN_READ))
        return 1;
    uint32_t key, size, extraBytes;
    // Done before the lookup, because it may give up the lock and the archive's contents can
    // change meanwhile.
    Throttle();
    if (!ArchiveMgrGetStream(arc->m_archiveMgr, fileId, stream, &key, &size, &extraBytes))
        return (flags & EXE_OPEN_WRITE) ? 1 : 0;
    ASSERT(!*opened);
    // A stream already open is shared and not read again. Each opening holds one reference to the
    // stream and one to the archive, which ExeArchiveCloseFile gives back.
    if (CArchiveStream* s = FindOpenStream(arc, key)) {
        s->AddRef();
        arc->AddRef();
        *opened = uintptr_t(s);
        return 1;
    }
    CArchiveStream* s = NewStream(arc, fileId, stream);
    KeyStream(arc, s, key);
    arc->AddRef();
    *opened = uintptr_t(s);
    if (size > EXE_MAX_STREAM_BYTES) {
        // A length from the file table that no stream may have: read as a corrupt stream
        // (empty, reported when it is locked), never a buffer of that size.
        s->m_buffer = CFileBuffer::Create(0);
        s->m_buffer->m_extraBytes = 0;
        s->m_buffer->m_error = 1;
        return 1;
    }
    s->m_buffer = CFileBuffer::Create(size);
    s->m_buffer->m_extraBytes = extraBytes;
    // An empty stream needs no read: its buffer is ready at once.
    if (size) {
        arc->m_activeFile = s;
        // The checksum comes back only after the read has been issued. The completion needs the
        // lock this thread holds, so m_crc is in place when it runs.
        const uint32_t crc = ArchiveMgrRead(arc->m_archiveMgr, key, s->m_buffer->Data());
        arc->m_activeFile = nullptr;
        s->m_buffer->m_crc = crc;
    }
    return 1;
}

// Gives back the two references of one opening and zeroes the handle; a handle that is already 0
// is ignored. A transfer in flight keeps the stream and its buffer until it completes.
void ExeArchiveCloseFile(CExeArchive* arc, uint32_t, uint8_t, uintptr_t* opened) {
    if (!*opened)
        return;
    LockGuard guard;
    CArchiveStream* s = reinterpret_cast<CArchiveStream*>(*opened);
    ASSERT(s->m_archive == arc);
    *opened = 0;
    s->Release();
    arc->Release();
}

bool ExeArchiveIsReadDone(CExeArchive* arc, uint32_t fileId, uint8_t stream) {
    LockGuard guard;
    CArchiveStream* s =
        FindOpenStream(arc, ArchiveMgrFindStream(arc->m_archiveMgr, fileId, stream));
    if (!s) {
        LogMsg(LOG_ERROR, "File 0x%x stream 0x%x deleted while open for reading", fileId, stream);
        ASSERTMSG(s, "stream open");
    }
    return s->m_buffer->m_op != OP_READING;
}

// Waits for the stream's read, unpacks the data if needed and returns a pointer that stays valid
// until ExeFileUnlock. The stream must be open. Unpacking is done once: the decoded buffer
// replaces the packed one and has no trailer, so the next lock returns it directly. Corrupt
// contents give a locked pointer with *bytes at 0, so the caller unlocks it as usual.
void* ExeArchiveLockFile(CExeArchive* arc, uint32_t fileId, uint8_t stream, uint32_t* bytes) {
    LockGuard guard;
    CArchiveStream* s =
        FindOpenStream(arc, ArchiveMgrFindStream(arc->m_archiveMgr, fileId, stream));
    ASSERTMSG(s, "stream open");
    s->AddRef(); // kept across the wait
    CFileBuffer* buffer;
    for (;;) {
        buffer = s->m_buffer;
        buffer->Lock();
        WaitForRead(buffer);
        // During the wait another thread may have rewritten or decoded the stream and put in
        // another buffer. This one is then let go and the loop starts over with the new one.
        if (s->m_buffer == buffer)
            break;
        buffer->Unlock();
    }
    bool corrupt = buffer->m_error != 0;
    if (!corrupt && buffer->m_extraBytes) {
        uint32_t uncompressed = 0;
        const uint32_t stored = buffer->m_totalBytes;
        if (!ArchiveParseTrailer(buffer->Data(), stored, buffer->m_extraBytes, &uncompressed)) {
            corrupt = true;
        } else if (!uncompressed) {
            *bytes = stored - buffer->m_extraBytes;
            // Stored unpacked: only the trailer is left off, and the stream keeps this buffer.
            s->Release();
            return buffer->Data();
        } else {
            const uint32_t packed = stored - buffer->m_extraBytes;
            // Both sizes are tested before memory is taken for the result. Packed data longer than
            // its unpacked form is refused, as ExeArchiveWriteFile keeps the packed form only when
            // it is smaller.
            if (uncompressed > EXE_MAX_STREAM_BYTES || packed > uncompressed) {
                corrupt = true;
            } else {
                CFileBuffer* decoded = CFileBuffer::Create(uncompressed);
                if (CmpDecompress(decoded->Data(), uncompressed, buffer->Data(), packed, nullptr,
                                  0)) {
                    s->m_buffer = decoded; // the stream's reference moves to the new buffer
                    decoded->Lock();
                    // Gives up this call's lock and the stream's old reference. Another holder of
                    // the packed buffer keeps it until its own unlock.
                    buffer->Unlock();
                    buffer->Release();
                    *bytes = uncompressed;
                    s->Release();
                    return decoded->Data();
                }
                decoded->Release();
                corrupt = true;
            }
        }
    }
    if (corrupt) {
        LogMsg(LOG_ERROR, "File 0x%x stream 0x%x is corrupt", fileId, stream);
        // The state is kept in the buffer, so later locks of this open stream also find it empty.
        buffer->m_extraBytes = 0;
        buffer->m_totalBytes = 0;
        buffer->m_error = 1;
        // A repair rewrites the archive's state, so it is requested only if the archive was opened
        // for writing.
        if (arc->m_writable)
            ArchiveMgrRequestRepair(arc->m_archiveMgr);
    }
    *bytes = buffer->m_totalBytes;
    s->Release();
    return buffer->Data();
}

// Replaces or creates a stream, packing it if that saves space. The caller's data is copied, so it
// may be freed on return, before the disk write is done. If *opened is 0, it receives a handle
// that must be closed with ExeArchiveCloseFile.
void ExeArchiveWriteFile(CExeArchive* arc, uint32_t fileId, uint8_t stream, const void* data,
                         uint32_t bytes, uint32_t flags, uintptr_t* opened) {
    ASSERT(fileId != FILE_ID_UNUSED && (data || !bytes));
    // The new buffer is filled before the file layer's lock is taken: every file operation of
    // every thread waits on that lock, and compressing a large file takes milliseconds.
    CFileBuffer* buffer = CFileBuffer::Create(bytes);
    uint32_t stored = bytes;
    uint32_t extraBytes = 0;
    if (!(flags & EXE_WRITE_STORED) && bytes > STREAM_TRAILER_BYTES) {
        uint32_t packed = bytes;
        CmpCompress(buffer->Data(), &packed, data, bytes, nullptr, 0, 0);
        // The trailer counts against the gain: the packed form is kept only if it fits in the
        // original size together with its trailer.
        if (packed + STREAM_TRAILER_BYTES <= bytes) {
            uint8_t* trailer = buffer->Data() + packed;
            // The last four bytes hold the unpacked size, low byte first: 1000 bytes give 0xE8,
            // 0x03, 0, 0. ExeArchiveLockFile reads it back through ArchiveParseTrailer.
            const uint8_t record[8] = {8,
                                       0,
                                       0x01,
                                       0x80,
                                       uint8_t(bytes),
                                       uint8_t(bytes >> 8),
                                       uint8_t(bytes >> 16),
                                       uint8_t(bytes >> 24)};
            MemCopy(trailer, record, sizeof(record));
            stored = packed + STREAM_TRAILER_BYTES;
            extraBytes = STREAM_TRAILER_BYTES;
        }
    }
    // Also overwrites what a packing attempt that did not pay has left in the buffer.
    if (!extraBytes && bytes)
        MemCopy(buffer->Data(), data, bytes);
    buffer->m_totalBytes = stored;
    buffer->m_extraBytes = extraBytes;

    LockGuard guard;
    Throttle();
    arc->m_modified = 1;
    CArchiveStream* s =
        FindOpenStream(arc, ArchiveMgrFindStream(arc->m_archiveMgr, fileId, stream));
    const bool isNew = !s;
    if (isNew)
        s = NewStream(arc, fileId, stream);
    // A lock or a read in flight has its own reference to the old buffer, so its data is not freed
    // under it. The stream then takes over the reference from Create.
    if (s->m_buffer)
        s->m_buffer->Release();
    s->m_buffer = buffer;

    // Lets ProcWrite recognise the buffer by its address and write it without a copy.
    arc->m_activeFile = s;
    const uint32_t key =
        ArchiveMgrWrite(arc->m_archiveMgr, fileId, stream, buffer->Data(), stored, extraBytes);
    arc->m_activeFile = nullptr;
    if (isNew) {
        // The key is known only once the manager has placed the stream, so a new stream enters the
        // table after the write is issued.
        KeyStream(arc, s, key);
        if (*opened) {
            // The caller already has a handle, to a stream that no longer matches this id. That
            // handle is left alone, and the new stream lives on only while its write holds it.
            s->Release();
        } else {
            arc->AddRef();
            *opened = uintptr_t(s);
        }
    } else {
        ASSERT(s->m_key == key);
        if (!*opened) {
            s->AddRef();
            arc->AddRef();
            *opened = uintptr_t(s);
        }
    }
}

bool ExeArchiveLinkFile(CExeArchive* arc, uint32_t newFileId, uint32_t existingFileId) {
    LockGuard guard;
    arc->m_modified = 1;
    return ArchiveMgrLink(arc->m_archiveMgr, newFileId, existingFileId);
}

bool ExeArchiveDeleteFile(CExeArchive* arc, uint32_t fileId) {
    LockGuard guard;
    arc->m_modified = 1;
    return ArchiveMgrDelete(arc->m_archiveMgr, fileId);
}

bool ExeArchiveGetIdRange(CExeArchive* arc, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    LockGuard guard;
    return ArchiveMgrGetIdRange(arc->m_archiveMgr, fileId, lowest, highest);
}

void ExeArchiveSetAutoFlush(CExeArchive* arc, uint32_t value) {
    LockGuard guard;
    ArchiveMgrSetAutoFlush(arc->m_archiveMgr, value);
}

void ExeArchiveGetFiles(CExeArchive* arc, CArray<ArchiveFileRecord>* records) {
    LockGuard guard;
    ArchiveMgrGetFiles(arc->m_archiveMgr, records);
}

bool ExeArchiveHasFailed(CExeArchive* arc) {
    LockGuard guard;
    return ArchiveMgrHasFailed(arc->m_archiveMgr);
}

void ExeFileUnlock(void* data) {
    LockGuard guard;
    // Serves pointers from archive locks, standalone locks and ExeFileMakeText alike, since each
    // is the start of a CFileBuffer's data. The pointer must not be used afterwards.
    CFileBuffer::FromData(data)->Unlock();
}

// ---------------------------------------------------------------------------------------------
// Copies between archives

namespace {

bool RecordByIdLess(const ArchiveFileRecord& a, const ArchiveFileRecord& b) {
    return a.lowestFileId != b.lowestFileId ? a.lowestFileId < b.lowestFileId : a.stream < b.stream;
}

bool RecordByOffsetLess(const ArchiveFileRecord& a, const ArchiveFileRecord& b) {
    if (a.offset != b.offset)
        return a.offset < b.offset;
    // Files that share an offset are ordered by id, so the result does not depend on the order of
    // the input.
    return RecordByIdLess(a, b);
}

// Copies one stream's stored bytes, trailer and all, into the destination id.
void CopyStored(CExeArchive* src, uint32_t srcId, uint8_t stream, CExeArchive* dst,
                uint32_t dstId) {
    uintptr_t opened = 0;
    if (!ExeArchiveOpenFile(src, srcId, stream, EXE_OPEN_READ, &opened) || !opened)
        return;
    CArchiveStream* s = reinterpret_cast<CArchiveStream*>(opened);
    CFileBuffer* buffer;
    for (;;) {
        // The same retry as in ExeArchiveLockFile: the wait gives up the lock, and the stream may
        // have another buffer afterwards.
        buffer = s->m_buffer;
        buffer->Lock();
        WaitForRead(buffer);
        if (s->m_buffer == buffer)
            break;
        buffer->Unlock();
    }
    // An empty stream is copied too: its file exists in the destination afterwards.
    if (!buffer->m_error) {
        // The write below goes through a stream that is never keyed, so an open destination stream
        // would go on showing its old contents.
        ASSERTMSG(!FindOpenStream(dst, ArchiveMgrFindStream(dst->m_archiveMgr, dstId, stream)),
                  "destination stream open");
        CArchiveStream* copy = NewStream(dst, dstId, stream);
        copy->m_buffer = CFileBuffer::Create(buffer->m_totalBytes);
        // The destination gets a buffer of its own, because a buffer can carry only one request at
        // a time and the source's may be in use by others.
        MemCopy(copy->m_buffer->Data(), buffer->Data(), buffer->m_totalBytes);
        copy->m_buffer->m_extraBytes = buffer->m_extraBytes;
        dst->m_modified = 1;
        dst->m_activeFile = copy;
        ArchiveMgrWrite(dst->m_archiveMgr, dstId, stream, copy->m_buffer->Data(),
                        buffer->m_totalBytes, buffer->m_extraBytes);
        dst->m_activeFile = nullptr;
        copy->Release(); // the write holds it until it completes
    }
    buffer->Unlock();
    ExeArchiveCloseFile(src, srcId, stream, &opened);
}

// Installs the copied file: the destination's old file of `lowest` loses its ids down to one,
// then both ids name the new file and the temporary id goes. Streams that only the old file
// has are carried over first, so that skipping a stream the destination already had never
// loses it.
void FinaliseCopy(CExeArchive* src, CExeArchive* dst, uint32_t lowest, uint32_t highest) {
    const uint32_t temp = highest | FILE_ID_TEMPORARY;
    uint32_t lo, hi;
    // Nothing was copied (the source streams were empty or corrupt): keep what is there.
    if (!ArchiveMgrGetIdRange(dst->m_archiveMgr, temp, &lo, &hi))
        return;
    // If the lowest id already names the new file, there is no old file to carry streams over
    // from.
    if (ArchiveMgrGetIdRange(dst->m_archiveMgr, lowest, &lo, &hi) && lo != temp && hi != temp) {
        CArray<uint8_t> streams;
        ArchiveMgrGetStreams(dst->m_archiveMgr, lowest, &streams);
        for (uint8_t s : streams)
            if (!ArchiveMgrFindStream(dst->m_archiveMgr, temp, s))
                CopyStored(dst, lowest, s, dst, temp);
    }
    // Each round removes the highest id: a file with ids 5, 9 and 12 loses 12, then 9, and the
    // loop stops when only 5 is left.
    while (ArchiveMgrGetIdRange(dst->m_archiveMgr, lowest, &lo, &hi) && lo != hi && hi != temp) {
        // The old file may carry the temporary id's number as its own highest id; the new data
        // under the temporary id itself is never deleted.
        ArchiveMgrDelete(dst->m_archiveMgr, hi);
        if ((hi | FILE_ID_TEMPORARY) != temp)
            ArchiveMgrDelete(dst->m_archiveMgr, hi | FILE_ID_TEMPORARY);
    }
    // Both links are made before the temporary id is deleted, so the new data has a name at each
    // step.
    ArchiveMgrLink(dst->m_archiveMgr, highest, temp);
    ArchiveMgrLink(dst->m_archiveMgr, lowest, temp);
    // The ids between the lowest and the highest name the new file too; one that named another
    // file in the destination gives it up.
    CArray<uint32_t> ids;
    ArchiveMgrGetIds(src->m_archiveMgr, highest, &ids);
    for (uint32_t id : ids) {
        if (id == lowest || id == highest || id == temp)
            continue;
        ArchiveMgrDelete(dst->m_archiveMgr, id);
        ArchiveMgrLink(dst->m_archiveMgr, id, temp);
    }
    // If one of the wanted ids already has the temporary bit, it is the temporary id itself and
    // has to stay.
    if (highest != temp && lowest != temp)
        ArchiveMgrDelete(dst->m_archiveMgr, temp);
}

} // namespace

// Copies the listed streams that the destination does not have yet. The first pass walks both
// lists in id order and marks records: flag 1 means copy, flag 2 marks the end of a file. The
// second pass copies in the order of the source offsets, each file under a temporary id until
// FinaliseCopy gives it its real ones. Both archives must stay open throughout.
void ExeArchiveCopyFiles(CExeArchive* src, CExeArchive* dst, CArray<ArchiveFileRecord>* records,
                         ExeCopyProgressProc progress, void* progressValue, bool* cancelled) {
    LockGuard guard;
    *cancelled = false;
    CArray<ArchiveFileRecord> have;
    ArchiveMgrGetFiles(dst->m_archiveMgr, &have);
    std::sort(have.begin(), have.end(), RecordByIdLess);
    std::sort(records->begin(), records->end(), RecordByIdLess);

    // Mark what to copy, and the last record (in file order) of each file, which finalises it.
    uint64_t total = 0;
    // Index of the record with the highest offset in the current file, or -1 for none. Offsets 100
    // and 300 for one file and 200 for the next move it to 0, then 1, then 2, and records 1 and 2
    // get flag 2.
    int64_t marker = -1;
    uint32_t j = 0;
    for (uint32_t i = 0; i < records->Count(); ++i) {
        ArchiveFileRecord& r = (*records)[i];
        r.copyFlags = 1;
        if (i && r.highestFileId != (*records)[i - 1].highestFileId) {
            if (marker >= 0)
                (*records)[uint32_t(marker)].copyFlags |= 2;
            marker = i;
        } else if (marker < 0 || r.offset > (*records)[uint32_t(marker)].offset) {
            marker = i;
        }
        // Both lists have the same order, so j only moves forward and each list is walked once.
        while (j < have.Count() && RecordByIdLess(have[j], r))
            ++j;
        if (j < have.Count() && have[j].lowestFileId == r.lowestFileId &&
            have[j].stream == r.stream) {
            r.copyFlags = 0;
            // The destination's file reaches a higher id than this one, so the marker is dropped.
            if (have[j].highestFileId > r.highestFileId)
                marker = -1;
        }
    }
    if (marker >= 0)
        (*records)[uint32_t(marker)].copyFlags |= 2;
    for (const ArchiveFileRecord& r : *records)
        if (r.copyFlags & 1)
            total += r.bytes;
    // The flags are stored in the records and move with them, so the marks stay valid in the new
    // order.
    std::sort(records->begin(), records->end(), RecordByOffsetLess);

    // Automatic flushing is off and the throttle on for the length of the copy. Both are set again
    // after the loop, which is why a cancel leaves it by break and does not return.
    ArchiveMgrSetAutoFlush(dst->m_archiveMgr, 0);
    s_throttleLimit = EXE_COPY_THROTTLE_BYTES;
    uint64_t done = 0;
    for (const ArchiveFileRecord& r : *records) {
        if (r.copyFlags & 1) {
            CopyStored(src, r.highestFileId, r.stream, dst, r.highestFileId | FILE_ID_TEMPORARY);
            done += r.bytes;
            // Progress is counted in the sizes given by the records. Without a callback the copy
            // cannot be cancelled.
            if (progress && !progress(progressValue, done, total)) {
                *cancelled = true;
                break;
            }
        }
        if ((r.copyFlags & 3) == 3)
            FinaliseCopy(src, dst, r.lowestFileId, r.highestFileId);
    }
    s_throttleLimit = 0;
    ArchiveMgrSetAutoFlush(dst->m_archiveMgr, 1);
}

// ---------------------------------------------------------------------------------------------
// Text

namespace {

void LatinToWide(char16_t* dest, const char* source, uint32_t count) {
    // The cast to uint8_t matters where char is signed: byte 0xE9 would otherwise widen to 0xFFE9
    // instead of 0x00E9.
    for (uint32_t i = 0; i < count; ++i)
        dest[i] = char16_t(uint8_t(source[i]));
}

constexpr ExeTextProcs s_latinTextProcs = {.narrowToWide = LatinToWide};
constinit CUpcall<ExeTextProcs> s_textProcs(&s_latinTextProcs);
// 8-bit text longer than this would widen past a stream's limit.
constexpr uint32_t MAX_NARROW_TEXT_BYTES = EXE_MAX_STREAM_BYTES / 2 - 1;
uint32_t s_narrowTextLimit = MAX_NARROW_TEXT_BYTES;

} // namespace

void ExeTextInstall(const ExeTextProcs* procs) {
    s_textProcs.Install(procs);
}

void ExeSetTextLimitForTest(uint32_t bytes) {
    // 0 brings back the normal limit.
    s_narrowTextLimit = bytes ? bytes : MAX_NARROW_TEXT_BYTES;
}

// Returns the text of a locked buffer as little-endian UTF-16 with a byte order mark. Text already
// in that form comes back as it is. Otherwise the result is a new locked buffer and the lock on
// data is given up, so in both cases the caller unlocks only the returned pointer.
void* ExeFileMakeText(void* data, uint32_t bytes, uint32_t* bytesOut) {
    LockGuard guard;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (bytes >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        *bytesOut = bytes;
        return data;
    }
    CFileBuffer* text;
    if (bytes >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        text = CFileBuffer::Create(bytes);
        uint8_t* q = text->Data();
        for (uint32_t i = 0; i + 1 < bytes; i += 2) {
            q[i] = p[i + 1];
            q[i + 1] = p[i];
        }
        // An odd last byte has no partner to swap with and is copied as it is: of 5 bytes the loop
        // handles 0 to 3 and this copies byte 4.
        if (bytes & 1)
            q[bytes - 1] = p[bytes - 1];
    } else {
        // A file can hold more 8-bit text than its widened form may take: it reads as empty.
        if (bytes > s_narrowTextLimit) {
            LogMsg(LOG_ERROR, "Text of %u bytes is too long to widen", bytes);
            bytes = 0;
        }
        // Two bytes for the mark and two for each character: "Hi" becomes FF FE 48 00 69 00, which
        // is 6 bytes.
        text = CFileBuffer::Create(2 * bytes + 2);
        uint8_t* q = text->Data();
        q[0] = 0xFF;
        q[1] = 0xFE;
        CArray<char16_t> wide;
        wide.SetCount(bytes);
        ExeNarrowToWideProc narrowToWide = s_textProcs.Get().narrowToWide;
        (narrowToWide ? narrowToWide : LatinToWide)(wide.Ptr(), static_cast<const char*>(data),
                                                    bytes);
        for (uint32_t i = 0; i < bytes; ++i) {
            q[2 + 2 * i] = uint8_t(wide[i]);
            q[3 + 2 * i] = uint8_t(wide[i] >> 8);
        }
    }
    text->Lock();
    text->Release(); // the lock holds it now
    // Comes after the conversion, because this may free the bytes that were just read.
    CFileBuffer::FromData(data)->Unlock();
    *bytesOut = text->m_totalBytes;
    return text->Data();
}

// ---------------------------------------------------------------------------------------------
// Standalone files

namespace {

// Tells whether nothing is under way or waiting. Reads do not count, as they take no part in the
// write order.
bool StandaloneIdle(const CExeStandalone* f) {
    return !f->m_flushCount && !f->m_writeCount && f->m_queue.empty();
}

void StandaloneIssueNow(CExeStandalone* f, const ExeWriteRequest& r) {
    if (r.buffer) {
        ++f->m_writeCount;
        f->m_writtenEnd = std::max(f->m_writtenEnd, r.offset + r.bytes);
        // The request takes its own reference to the buffer, so the caller's reference is left as
        // it was.
        BufferIssue(r.buffer, f, f, NOTIFY_FILE_WRITE, r.offset, r.bytes, f);
    } else {
        ++f->m_flushCount;
        f->m_writtenEnd = r.offset;
        FileRequest(f, NOTIFY_FILE_FLUSH, true, r.offset);
    }
}

void StandalonePlainFlush(CExeStandalone* f) {
    ++f->m_flushCount;
    FileRequest(f, NOTIFY_FILE_FLUSH);
}

// Issues the request at once if nothing else is under way and no flush must come first, and
// otherwise puts it at the end of the queue. OnIoComplete takes it from there.
void StandaloneQueue(CExeStandalone* f, const ExeWriteRequest& r) {
    if (StandaloneIdle(f) && !r.flushBeforeIssue) {
        StandaloneIssueNow(f, r);
        return;
    }
    const bool idle = StandaloneIdle(f);
    if (f->m_queue.empty())
        f->AddRef(); // the queue holds the file while it is not empty
    if (r.buffer)
        r.buffer->AddRef();
    f->m_queue.push_back(r);
    // With nothing under way there is no completion to move the queue on, so the flush that this
    // request waits for is started here.
    if (r.flushBeforeIssue && idle)
        StandalonePlainFlush(f);
}

// Issues the queue's head and drops the queue's references to it.
void StandaloneIssueHead(CExeStandalone* f) {
    ASSERT(!f->m_writeCount);
    // Copied out, because pop_front destroys the element. The queue's buffer reference is dropped
    // only after the request has taken its own.
    const ExeWriteRequest r = f->m_queue.front();
    f->m_queue.pop_front();
    StandaloneIssueNow(f, r);
    if (r.buffer)
        r.buffer->Release();
    if (f->m_queue.empty())
        f->Release();
}

} // namespace

CExeStandalone::~CExeStandalone() {
    // A queue with entries holds a reference to the file, so it has to be empty by now.
    ASSERT(m_queue.empty());
    if (m_buffer)
        m_buffer->Release();
    // Cuts off what lies beyond the wanted length, as after a shorter write that did not set the
    // length.
    if (m_conn && m_writtenEnd > m_length && m_openError == FILE_SUCCESS)
        s_diskProcs.Get().truncate(m_conn, m_length);
    if (m_conn)
        s_diskProcs.Get().close(m_conn);
}

// Moves the queue on when a write or flush has finished. If the head wants a flush first, the end
// of a write starts that flush, and the end of the flush issues the head. A failure is logged and
// the queue goes on.
void CExeStandalone::OnIoComplete(uint32_t code, bool failed) {
    if (failed)
        LogMsg(LOG_ERROR, "Write to %S failed", m_path);
    if (code == NOTIFY_FILE_FLUSH) {
        ASSERT(m_flushCount);
        --m_flushCount;
    } else if (code == NOTIFY_FILE_WRITE) {
        ASSERT(m_writeCount);
        --m_writeCount;
    } else {
        // Other requests, such as a sync, do not hold back the queue.
        return;
    }
    if (m_queue.empty())
        return;
    // Keep the file alive while the head is issued: issuing may drop the queue's reference.
    AddRef();
    if (code == NOTIFY_FILE_WRITE && m_queue.front().flushBeforeIssue) {
        m_queue.front().flushBeforeIssue = 0;
        // The flag is already cleared, so the completion of this flush issues the head and does
        // not ask for another one.
        StandalonePlainFlush(this);
    } else if (!(code == NOTIFY_FILE_FLUSH && m_flushCount)) {
        m_queue.front().flushBeforeIssue = 0;
        StandaloneIssueHead(this);
    }
    Release();
}

// Opens a file, or shares the one already open under this path. With EXE_OPEN_READ it also starts
// reading the whole file into a buffer and returns before that is done; ExeStandaloneLock waits
// for it.
CExeStandalone* ExeStandaloneOpen(const char16_t* path, uint32_t flags, uint32_t* error) {
    ASSERT(path);
    LockGuard guard;
    uint32_t unused;
    if (!error)
        error = &unused;
    *error = FILE_SUCCESS;
    CExeStandalone* f = nullptr;
    if (CExeFile* file = FindFile(path)) {
        if (file->m_kind != 0) {
            *error = FILE_ERROR_SHARING;
            return nullptr;
        }
        if ((flags & EXE_OPEN_WRITE) && file->m_openError != FILE_SUCCESS) {
            *error = file->m_openError;
            return nullptr;
        }
        f = static_cast<CExeStandalone*>(file);
        f->AddRef();
    } else {
        char* utf8 = Utf8Path(path);
        uint32_t openError = FILE_SUCCESS;
        uint64_t size = 0, time = 0;
        uint32_t mode = 0;
        if (flags & EXE_OPEN_WRITE)
            mode |= EXE_DISK_WRITE;
        if (flags & EXE_STANDALONE_READ_ONLY)
            mode |= EXE_DISK_READ_ONLY;
        const uintptr_t conn = s_diskProcs.Get().open(utf8, mode, &openError, &size, &time);
        MemFree(utf8);
        if (!conn) {
            *error = openError;
            return nullptr;
        }
        // Only a read needs the whole file in a buffer, so the limit does not apply to other
        // opens. No object owns the handle yet, so it must be closed here.
        if ((flags & EXE_OPEN_READ) && size > EXE_MAX_STREAM_BYTES) {
            s_diskProcs.Get().close(conn);
            *error = FILE_ERROR_ACCESS;
            return nullptr;
        }
        f = NewObject<CExeStandalone>();
        f->m_path = StrDup(path);
        f->m_conn = conn;
        f->m_openError = openError;
        f->m_kind = 0;
        f->m_time = time;
        f->m_writtenEnd = size;
        f->m_length = size;
        f->AddRef();
        s_files.Add(f);
    }
    // A file first opened without reading has no buffer, so a later open for reading loads it now.
    if ((flags & EXE_OPEN_READ) && !f->m_buffer) {
        f->m_buffer = CFileBuffer::Create(uint32_t(f->m_length));
        // notify is null because OnIoComplete drives the write queue, and the end of a read must
        // not move it. A failed read shows as an empty buffer.
        if (f->m_length)
            BufferIssue(f->m_buffer, f, f, NOTIFY_FILE_READ, 0, uint32_t(f->m_length), nullptr);
    }
    return f;
}

void ExeStandaloneRelease(CExeStandalone* f) {
    LockGuard guard;
    // Does not wait: requests in flight and a queue with entries hold the file until they are
    // done, and the destructor then closes it.
    f->Release();
}

uint64_t ExeStandaloneGetTime(CExeStandalone* f) {
    LockGuard guard;
    return f->m_time;
}

bool ExeStandaloneIsReadDone(CExeStandalone* f) {
    LockGuard guard;
    return !f->m_buffer || f->m_buffer->m_op != OP_READING;
}

// Waits for the read and returns a pointer that stays valid until ExeFileUnlock, even if the file
// is written or released before that.
void* ExeStandaloneLock(CExeStandalone* f, uint32_t* bytes) {
    LockGuard guard;
    f->AddRef();
    CFileBuffer* buffer;
    for (;;) {
        buffer = f->m_buffer;
        ASSERTMSG(buffer, "file opened for reading");
        buffer->Lock();
        WaitForRead(buffer);
        // ExeStandaloneWrite may have put in a new buffer during the wait, and then that one is
        // used.
        if (f->m_buffer == buffer)
            break;
        buffer->Unlock();
    }
    *bytes = buffer->m_totalBytes;
    f->Release();
    return buffer->Data();
}

// Replaces the contents of the file. The data is copied and readers see it at once, while the disk
// follows through the queue. Without setLength no length request is made; if the new contents are
// shorter, the old end stays on disk until the destructor cuts it off.
void ExeStandaloneWrite(CExeStandalone* f, const void* data, uint32_t bytes, bool setLength) {
    ASSERT(data || !bytes);
    LockGuard guard;
    ASSERT(f->m_openError == FILE_SUCCESS);
    CFileBuffer* buffer = CFileBuffer::Create(bytes);
    if (bytes)
        MemCopy(buffer->Data(), data, bytes);
    if (f->m_buffer)
        f->m_buffer->Release();
    f->m_buffer = buffer;
    const uint64_t oldLength = f->m_length;
    if (!setLength || bytes == oldLength) {
        if (bytes)
            StandaloneQueue(f, {0, bytes, 0, buffer});
    } else if (oldLength >= bytes) {
        if (bytes)
            StandaloneQueue(f, {0, bytes, 0, buffer});
        // Shrinking writes the new contents first and then sets the length: from 150 to 100 bytes,
        // a write of 100 bytes at 0 is followed by a length request for 100.
        StandaloneQueue(f, {bytes, 0, 0, nullptr});
    } else {
        // Growing: the tail first, and the old part only once the grown file is flushed, so that
        // a crash never leaves the old length with new contents.
        const uint32_t old = uint32_t(oldLength);
        CFileBuffer* tail = CFileBuffer::Create(bytes - old);
        MemCopy(tail->Data(), static_cast<const uint8_t*>(data) + old, bytes - old);
        // Growing from 100 to 150 bytes queues 50 bytes at 100, then 100 bytes at 0 with a flush
        // before them.
        StandaloneQueue(f, {old, bytes - old, 0, tail});
        // The request or the queue holds the tail from here on.
        tail->Release();
        if (old)
            StandaloneQueue(f, {0, old, 1, buffer});
    }
    f->m_length = bytes;
}

bool ExeStandaloneDelete(const char16_t* path, uint32_t* error) {
    ASSERT(path);
    LockGuard guard;
    uint32_t unused;
    if (!error)
        error = &unused;
    // A file still open here is refused, although POSIX itself would allow the unlink.
    if (FindFile(path)) {
        *error = FILE_ERROR_SHARING;
        return false;
    }
    char* utf8 = Utf8Path(path);
    *error = s_diskProcs.Get().remove(utf8);
    MemFree(utf8);
    return *error == FILE_SUCCESS;
}

uint32_t ExeFileOpenCount() {
    LockGuard guard;
    // Counts archives and standalone files, each once however often it was opened. A released file
    // still counts while its requests keep it alive.
    return s_files.Count();
}
