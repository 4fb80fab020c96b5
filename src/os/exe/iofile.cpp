/*
 * Opens regular disk files under a share lock and reads, writes, resizes and flushes them through
 * one descriptor per file object. The IoFile entry points check their arguments and mostly go on
 * through the s_api table; the ExeFile functions either act at once on the calling thread or pack
 * the arguments into a request block and queue it. A worker then enters Execute with the worker
 * lock held, performs the request and calls the notify procedure in its turn. Error codes come
 * from errno through ExeMapError, and a full disk during a write ends the process.
 */
#include "os/exe/iofile.h"

#include "os/exe/exe_local.h"
#include "os/path.h"
#include "base/rtl/err.h"
#include "base/rtl/ioretry.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Owns its descriptor from construction until Destroy closes it. Two locks split the work: m_lock
// covers the I/O of one request at a time, m_orderLock only the count of notifies already given,
// so the next request can do its I/O while an earlier notify is still running.
class CIoFile final : public CExeFile {
  public:
    CIoFile(int fd, IoFileNotifyProc notifyProc, uintptr_t param)
        : m_fd(fd), m_notifyProc(notifyProc), m_param(param) {}

    // Entered with workerLock held and returns with it released.
    void Execute(IoRequest* request, std::mutex* workerLock, uint32_t key) override;
    void FreeRequest(IoRequest* request) override { ExeDelete(request); }

    int Fd() const { return m_fd; }

  private:
    void Destroy() override;

    std::mutex m_lock; // serialises the execution of this file's requests
    int m_fd;
    IoFileNotifyProc m_notifyProc;
    // The notify procedure gets the address of this field, so a value it stores there is what
    // later notifies of the file see. Notifies take turns, so no lock is needed for it.
    uintptr_t m_param;

    // Notifies go out in execution order, which is queue order: a request's notify waits for
    // the notifies of the requests executed before it.
    std::mutex m_orderLock;
    // Signalled after every step of m_notified; the waiters are workers whose request has been
    // performed but whose turn has not come.
    std::condition_variable m_orderChanged;
    // Hands out the turn numbers. It starts level with m_notified, so the first request, turn 0,
    // does not wait.
    uint64_t m_executed = 0; // under m_lock
    uint64_t m_notified = 0; // under m_orderLock
};

namespace {

// 1970-01-01 counted in 100 ns steps since 1601, the unit of the file times in this interface.
constexpr uint64_t IO_FILETIME_UNIX_EPOCH = 116444736000000000ull;

// Gives pread the exact signature of IoPreadProc, so that it can stand in the replaceable pointer
// below.
int64_t IoSystemPread(int fd, void* buffer, size_t bytes, int64_t offset) {
    return pread(fd, buffer, bytes, off_t(offset));
}

int64_t IoSystemPwrite(int fd, const void* buffer, size_t bytes, int64_t offset) {
    return pwrite(fd, buffer, bytes, off_t(offset));
}

// Atomic because worker threads load the pointers while a test may be storing new ones. The
// pointer is loaded again for each step of a transfer.
std::atomic<IoPreadProc> s_pread{IoSystemPread};
std::atomic<IoPwriteProc> s_pwrite{IoSystemPwrite};

// Seconds become 10,000,000 units each and nanoseconds are cut to whole hundreds: 1 s and 250 ns
// give 10000000 + 2 + the epoch = 116444736010000002. A negative tv_sec wraps in the unsigned
// arithmetic, and the sum still comes out right for times from 1601 on.
uint64_t IoFileTime(const timespec& time) {
    return uint64_t(time.tv_sec) * 10000000u + uint64_t(time.tv_nsec) / 100u +
           IO_FILETIME_UNIX_EPOCH;
}

// A full disk cannot be survived: the program's state would no longer match its files.
[[noreturn]] void IoDiskFull() {
    // No window to show the error box in: the text goes to standard error.
    static const char text[] = "Error: Disk full!\n";
    // The result is of no use, since the process ends either way. The length leaves out the
    // terminating zero.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
    MemSkipExitChecks();
    // Unlike exit, this runs no atexit handlers or static destructors, which other threads still
    // at work could collide with.
    _exit(1);
}

// Each step asks for what is still lacking, with buffer and file offset moved on by the same
// count. Reading 100 bytes at offset 10 of a 50-byte file moves 40 and zeroes the other 60, and
// the result is still success.
uint32_t IoRead(int fd, void* buffer, uint64_t offset, uint32_t bytes) {
    auto* at = static_cast<uint8_t*>(buffer);
    const IoTransfer t = IoRetryTransfer(bytes, [&](uint32_t done) {
        return s_pread.load()(fd, at + done, bytes - done, int64_t(offset + done));
    });
    // Past the end, and after a failure, callers see zeros; the end itself is no failure.
    MemZero(at + t.done, bytes - t.done);
    return t.error ? ExeMapError(t.error) : EXE_ERROR_SUCCESS;
}

uint32_t IoWrite(int fd, const void* buffer, uint64_t offset, uint32_t bytes) {
    const auto* at = static_cast<const uint8_t*>(buffer);
    const IoTransfer t = IoRetryTransfer(bytes, [&](uint32_t done) {
        return s_pwrite.load()(fd, at + done, bytes - done, int64_t(offset + done));
    });
    // Tested before the byte count, so a write that stored a part before the disk filled up ends
    // the process as well.
    if (t.error == ENOSPC)
        IoDiskFull();
    // Success depends on the count alone: all bytes must have been moved.
    if (t.done < bytes)
        return ExeMapError(t.error ? t.error : EIO); // a write that moves nothing failed
    return EXE_ERROR_SUCCESS;
}

// Shrinks or extends the file; ftruncate fills an extension with zeros. Sizes above INT64_MAX
// would turn negative as off_t and are refused first. Callers filter out IO_FILE_DONT_TRUNCATE
// themselves, as it would land in that refusal.
uint32_t IoSetSize(int fd, uint64_t size) {
    if (size > uint64_t(INT64_MAX))
        return ExeMapError(EINVAL);
    return ftruncate(fd, off_t(size)) == 0 ? EXE_ERROR_SUCCESS : ExeMapError(errno);
}

// A missing file is "not found", a missing folder on the way a bad path.
bool IoParentExists(const char* path) {
    const char* slash = std::strrchr(path, '/');
    // With no slash, or only the leading one, the parent is the current folder or the root, which
    // counts as present.
    if (!slash || slash == path)
        return true;
    char parent[PATH_NATIVE_BYTES];
    const size_t length = size_t(slash - path);
    // The paths passed in come from buffers of PATH_NATIVE_BYTES, so the part before the slash and
    // its zero fit.
    std::memcpy(parent, path, length);
    parent[length] = 0;
    struct stat info {};
    return stat(parent, &info) == 0 && S_ISDIR(info.st_mode);
}

// Opens and applies the share lock; -1 with *error set on failure.
int IoOpenSystem(const char* path, int openFlags, int lockOp, uint32_t* error,
                 mode_t createMode = 0666) {
    // Non-blocking, so that a pipe without a writer cannot hold the caller; it is refused
    // below as not a disk file.
    const int fd = open(path, openFlags | O_CLOEXEC | O_NONBLOCK, createMode);
    if (fd < 0) {
        // Saved first, because the stat in IoParentExists may overwrite errno.
        const int openError = errno;
        *error = openError == ENOENT && !IoParentExists(path) ? EXE_ERROR_BAD_PATH
                                                              : ExeMapError(openError);
        return -1;
    }
    // A lockOp of 0 opens without a lock. LOCK_NB makes a conflict fail at once instead of
    // waiting. flock belongs to the open file, not to the process, so two opens within this
    // program conflict too.
    if (lockOp && flock(fd, lockOp | LOCK_NB) != 0) {
        *error = ExeMapError(errno);
        // Closed only after errno has been read, since close may change it.
        close(fd);
        return -1;
    }
    return fd;
}

// Open steps shared by both opens once a descriptor is held: the disk-file test, the size
// and time, the object.
CIoFile* IoFinishOpen(int fd, IoFileNotifyProc notifyProc, uint32_t* error, uintptr_t param,
                      uint64_t* size, uint64_t* lastWriteTime) {
    // The descriptor is this function's from here on: each failure closes it, and success hands it
    // to the new object. The optional outputs are written only once the tests have passed.
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        *error = ExeMapError(errno);
        close(fd);
        return nullptr;
    }
    // A folder can get this far, since opening one read-only succeeds; it is answered as not
    // found, like a pipe.
    if (!S_ISREG(info.st_mode)) {
        *error = EXE_ERROR_NOT_FOUND;
        close(fd);
        return nullptr;
    }
    if (size)
        *size = uint64_t(info.st_size);
    if (lastWriteTime)
        *lastWriteTime = IoFileTime(info.st_mtim);
    return ExeNew<CIoFile>(MEM_HERE, fd, notifyProc, param);
}

// Only full paths: making the path full must leave it as it is.
void IoCheckPath(const char16_t* fullPath, char* systemPath) {
    ASSERTMSG(fullPath, "fullPath");
    char16_t temp[PATH_MAX_CHARS];
    ASSERTMSG(PathFromString(temp, fullPath, PATH_MAX_CHARS),
              "PathFromString(temp, fullPath, arrsize(temp))");
    // A relative path, or one with a ".." step such as /tmp/../etc/x, differs from its full form
    // and stops the program here.
    ASSERTMSG(!StrCmpI(fullPath, temp), "!StrCmpI(fullPath, temp)");
    ASSERTMSG(OsPathToNative(systemPath, fullPath, PATH_NATIVE_BYTES), "fullPath");
}

IoRequest* IoNewRequest(uint32_t kind, uint32_t notify, uintptr_t param) {
    IoRequest* request = ExeNew<IoRequest>(MEM_HERE);
    request->kind = kind;
    request->notify = notify;
    // Zeroed before the parameter is stored, so words that a kind of request does not fill read as
    // 0 in its notify.
    MemZero(&request->block, sizeof request->block);
    request->block.word[IO_NOTIFY_PARAM] = param;
    return request;
}

IoRequest* IoNewTransfer(uint32_t kind, const void* buffer, uint64_t offset, uint32_t bytes,
                         uint32_t flags, uintptr_t param) {
    IoRequest* request = IoNewRequest(kind, (flags & IO_FLAG_NOTIFY) != 0, param);
    // The offset travels as two 32-bit halves: 0x100000003 is stored as 3 in the low word and 1 in
    // the high one. IoBlockOffset joins them again.
    request->block.word[IO_NOTIFY_OFFSET_LO] = uint32_t(offset);
    request->block.word[IO_NOTIFY_OFFSET_HI] = uint32_t(offset >> 32);
    request->block.word[IO_NOTIFY_BUFFER] = reinterpret_cast<uintptr_t>(buffer);
    request->block.word[IO_NOTIFY_BYTES] = bytes;
    return request;
}

// The last two arguments are word indexes, so the same code serves transfer offsets and flush
// sizes. The casts drop whatever a wider word holds above 32 bits.
uint64_t IoBlockOffset(const IoNotifyBlock& block, uint32_t lo, uint32_t hi) {
    return uint64_t(uint32_t(block.word[hi])) << 32 | uint32_t(block.word[lo]);
}

// Performs a request; the result code, also stored in the block.
uint32_t IoPerform(int fd, IoRequest* request) {
    IoNotifyBlock& block = request->block;
    uint32_t result = EXE_ERROR_SUCCESS;
    switch (request->kind) {
    case IO_NOTIFY_FILE_READ:
        result = IoRead(fd, reinterpret_cast<void*>(block.word[IO_NOTIFY_BUFFER]),
                        IoBlockOffset(block, IO_NOTIFY_OFFSET_LO, IO_NOTIFY_OFFSET_HI),
                        uint32_t(block.word[IO_NOTIFY_BYTES]));
        break;
    case IO_NOTIFY_FILE_WRITE:
        result = IoWrite(fd, reinterpret_cast<const void*>(block.word[IO_NOTIFY_BUFFER]),
                         IoBlockOffset(block, IO_NOTIFY_OFFSET_LO, IO_NOTIFY_OFFSET_HI),
                         uint32_t(block.word[IO_NOTIFY_BYTES]));
        break;
    // The size is set before fsync, so that the new length is part of what gets flushed; if
    // setting it fails, fsync is skipped and the first error is the one reported.
    case IO_NOTIFY_FILE_FLUSH: {
        const uint64_t size =
            IoBlockOffset(block, IO_NOTIFY_FLUSH_SIZE_LO, IO_NOTIFY_FLUSH_SIZE_HI);
        // The all-ones marker survives the split: two halves of 0xFFFFFFFF join to
        // IO_FILE_DONT_TRUNCATE again.
        if (size != IO_FILE_DONT_TRUNCATE)
            result = IoSetSize(fd, size);
        if (result == EXE_ERROR_SUCCESS && fsync(fd) != 0)
            result = ExeMapError(errno);
        block.word[IO_NOTIFY_FLUSH_RESULT] = result;
        break;
    }
    // Nothing to perform; the request matters only for its place in the notify order.
    case IO_NOTIFY_FILE_SYNC:
        break;
    default:
        ASSERTMSG(false, "request->kind");
    }
    block.word[IO_NOTIFY_RESULT] = result;
    return result;
}

CIoFile* FileCheck(CIoFile* file) {
    ASSERTMSG(file, "file");
    return file;
}

} // namespace

void CIoFile::Execute(IoRequest* request, std::mutex* workerLock, uint32_t key) {
    // m_lock is taken before the worker lock is let go. Released the other way round, a second
    // worker could slip in with a later request of this file and break the queue order.
    m_lock.lock();
    workerLock->unlock();
    // Numbered under m_lock, so turns follow the order of execution.
    const uint64_t turn = m_executed++;
    IoPerform(m_fd, request);
    // Released before the wait below, so the file's next request can run while this one waits to
    // notify.
    m_lock.unlock();

    {
        std::unique_lock<std::mutex> guard(m_orderLock);
        // The request with turn 2 goes on once m_notified is 2, that is, after turns 0 and 1 are
        // through.
        m_orderChanged.wait(guard, [&] { return m_notified == turn; });
    }
    // A request that wants no notify still waits and counts its turn; without that, the requests
    // after it would wait forever.
    if (request->notify) {
        request->block.word[IO_NOTIFY_KEY] = key;
        // Called with neither of the file's locks held. The next turn starts only after it
        // returns.
        m_notifyProc(this, request->kind, &request->block, &m_param);
    }
    {
        std::lock_guard<std::mutex> guard(m_orderLock);
        ++m_notified;
    }
    // Wakes all waiters, as each waits for a different turn; waking a single one might pick the
    // wrong one and leave the next in line asleep.
    m_orderChanged.notify_all();
}

void CIoFile::Destroy() {
    ASSERTMSG(!m_refCount.load(), "!m_refCount");
    // Closing the descriptor also gives up its share lock, which lets a refused opener in.
    close(m_fd);
    ExeDelete(this);
}

// Tries read-write under an exclusive lock first. If that fails and the caller did not demand
// writing, it opens read-only under a shared lock and keeps the reason of the first failure in
// *error. A file of mode 0444 thus comes back open, with the access-denied code.
CIoFile* ExeFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                     uint32_t flags, uintptr_t param, uint64_t* size, uint64_t* lastWriteTime) {
    char path[PATH_NATIVE_BYTES];
    IoCheckPath(fullPath, path);
    constexpr uint32_t FLAGS = IO_OPEN_WRITE | IO_OPEN_READ_ONLY;
    ASSERTMSG((flags & FLAGS) != FLAGS, "(flags & FLAGS) != FLAGS");
    ASSERTMSG(notifyProc, "notifyProc");
    ASSERTMSG(error, "error");
    ExeEnsureInit();

    int fd = -1;
    // No write attempt is made, so the code that marks a read-only file is set by hand.
    if (flags & IO_OPEN_READ_ONLY) {
        *error = EXE_ERROR_SHARING;
    } else {
        const bool create = (flags & IO_OPEN_WRITE) && !(flags & IO_OPEN_EXISTING);
        const bool secret = (flags & IO_OPEN_PRIVATE) != 0;
        // O_EXCL makes the open fail on an existing name, a symbolic link included.
        const bool fresh = create && (flags & IO_OPEN_NEW);
        fd = IoOpenSystem(path, O_RDWR | (create ? O_CREAT : 0) | (fresh ? O_EXCL : 0), LOCK_EX,
                          error, secret ? 0600 : 0666);
        // An older file keeps its mode through the open: it is narrowed before any write (a
        // file that is no disk file is refused below, and left as it is).
        struct stat info {};
        // Works on the descriptor, not the path, so the mode changes on the very file that was
        // opened. A failure ends the open with no read-only attempt.
        if (fd >= 0 && secret && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            fchmod(fd, 0600) != 0) {
            *error = ExeMapError(errno);
            close(fd);
            return nullptr;
        }
        if (fd >= 0)
            *error = EXE_ERROR_SUCCESS;
        else if (flags & IO_OPEN_WRITE)
            return nullptr;
    }
    if (fd < 0) {
        // A failed read-write attempt leaves its reason in *error: the file is read-only.
        uint32_t readError = EXE_ERROR_SUCCESS;
        // Has its own error variable: on success the earlier reason must stay in *error, and only
        // if this open fails too does its code replace it.
        fd = IoOpenSystem(path, O_RDONLY, LOCK_SH, &readError);
        if (fd < 0) {
            *error = readError;
            return nullptr;
        }
    }
    // Kept apart for the same reason: a read-only success must not lose its code.
    uint32_t finishError = EXE_ERROR_SUCCESS;
    CIoFile* file = IoFinishOpen(fd, notifyProc, &finishError, param, size, lastWriteTime);
    if (!file)
        *error = finishError;
    return file;
}

// Makes one attempt with exactly the access asked for, without a read-only fallback, so a returned
// file comes with *error 0. The unnamed argument is ignored.
CIoFile* ExeFileOpenEx(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                       uint32_t access, uint32_t share, uint32_t creation, uint32_t,
                       uintptr_t param, uint64_t* size, uint64_t* lastWriteTime) {
    char path[PATH_NATIVE_BYTES];
    IoCheckPath(fullPath, path);
    ASSERTMSG(notifyProc, "notifyProc");
    ASSERTMSG(error, "error");
    ExeEnsureInit();

    const bool read = access & IO_ACCESS_READ;
    const bool write = access & IO_ACCESS_WRITE;
    int openFlags = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    bool truncate = false;
    switch (creation) {
    case IO_CREATE_NEW:
        openFlags |= O_CREAT | O_EXCL;
        break;
    case IO_CREATE_ALWAYS:
        openFlags |= O_CREAT;
        truncate = true;
        break;
    case IO_OPEN_ALWAYS:
        openFlags |= O_CREAT;
        break;
    case IO_TRUNCATE_EXISTING:
        truncate = true;
        break;
    // Covers IO_OPEN_EXISTING_ONLY and unknown values: the file must exist and keeps its content.
    default:
        break;
    }
    // A lock can only share or exclude: shared for writing takes none, shared for reading by a
    // reader takes a shared one, everything else an exclusive one.
    const int lockOp = (share & IO_SHARE_WRITE)              ? 0
                       : ((share & IO_SHARE_READ) && !write) ? LOCK_SH
                                                             : LOCK_EX;
    const int fd = IoOpenSystem(path, openFlags, lockOp, error);
    if (fd < 0)
        return nullptr;
    // Truncated only once the share lock is held, never under another opener.
    if (truncate && ftruncate(fd, 0) != 0) {
        *error = ExeMapError(errno);
        close(fd);
        return nullptr;
    }
    *error = EXE_ERROR_SUCCESS;
    CIoFile* file = IoFinishOpen(fd, notifyProc, error, param, size, lastWriteTime);
    return file;
}

void ExeFileClose(CIoFile* file, uint64_t finalSize) {
    // Set on the calling thread, ahead of requests still queued. There is no result to return, so
    // a failure is only logged.
    if (finalSize != IO_FILE_DONT_TRUNCATE) {
        if (const uint32_t result = IoSetSize(file->Fd(), finalSize))
            LogMsg(LOG_ERROR, "IoFileClose: size %I64u not set (%u)", finalSize, result);
    }
    // The worker drops a request's reference under this lock too. If this is the last reference,
    // the file closes here.
    std::lock_guard<std::mutex> guard(*ExeWorkerLock());
    file->Release();
}

uint32_t ExeFileRead(CIoFile* file, void* buffer, uint64_t offset, uint32_t bytes, uint32_t flags,
                     uintptr_t param) {
    // Wins over IO_FLAG_NOTIFY: no request exists, so no notify comes, and the outcome is dropped.
    // It does not take m_lock and so has no order relative to queued requests.
    if (flags & IO_FLAG_NOW) {
        IoRead(file->Fd(), buffer, offset, bytes);
        return 0;
    }
    return ExeQueueRequest(file,
                           IoNewTransfer(IO_NOTIFY_FILE_READ, buffer, offset, bytes, flags, param));
}

uint32_t ExeFileWrite(CIoFile* file, const void* buffer, uint64_t offset, uint32_t bytes,
                      uint32_t flags, uintptr_t param) {
    if (flags & IO_FLAG_NOW) {
        IoWrite(file->Fd(), buffer, offset, bytes);
        return 0;
    }
    // The request holds only the address of the data, which must stay valid and unchanged until
    // the write is done.
    return ExeQueueRequest(
        file, IoNewTransfer(IO_NOTIFY_FILE_WRITE, buffer, offset, bytes, flags, param));
}

uint32_t ExeFileFlush(CIoFile* file, uint32_t notify, uint64_t finalSize, uintptr_t param) {
    IoRequest* request = IoNewRequest(IO_NOTIFY_FILE_FLUSH, notify != 0, param);
    request->block.word[IO_NOTIFY_FLUSH_SIZE_LO] = uint32_t(finalSize);
    request->block.word[IO_NOTIFY_FLUSH_SIZE_HI] = uint32_t(finalSize >> 32);
    return ExeQueueRequest(file, request);
}

uint32_t ExeFileSync(CIoFile* file, uint32_t notify, uintptr_t param) {
    return ExeQueueRequest(file, IoNewRequest(IO_NOTIFY_FILE_SYNC, notify != 0, param));
}

uint32_t ExeFileSetTime(CIoFile* file, uint64_t lastWriteTime) {
    // Times before 1970 are clamped to 1970.
    const uint64_t since1970 =
        lastWriteTime > IO_FILETIME_UNIX_EPOCH ? lastWriteTime - IO_FILETIME_UNIX_EPOCH : 0;
    // The first entry, the access time, is left alone. For the second, 10000002 units after 1970
    // give 1 s and a remainder of 2, which is 200 ns.
    const timespec times[2] = {{0, UTIME_OMIT},
                               {time_t(since1970 / 10000000u), long(since1970 % 10000000u) * 100}};
    return futimens(file->Fd(), times) == 0 ? 1 : 0;
}

CIoFile* IoFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                    uint32_t flags, uintptr_t param, uint64_t* size, uint64_t* lastWriteTime) {
    return s_api.fileOpen(fullPath, notifyProc, error, flags, param, size, lastWriteTime);
}

void IoFileClose(CIoFile* file, uint64_t finalSize) {
    s_api.fileClose(FileCheck(file), finalSize);
}

uint32_t IoFileRead(CIoFile* file, void* buffer, uint64_t offset, uint32_t bytes, uint32_t flags,
                    uintptr_t param) {
    ASSERTMSG(file, "file");
    ASSERTMSG(buffer, "buffer");
    // A transfer of zero bytes counts as a caller's error and is fatal.
    ASSERTMSG(bytes, "bytes");
    return s_api.fileRead(file, buffer, offset, bytes, flags, param);
}

uint32_t IoFileWrite(CIoFile* file, const void* buffer, uint64_t offset, uint32_t bytes,
                     uint32_t flags, uintptr_t param) {
    ASSERTMSG(file, "file");
    ASSERTMSG(buffer, "buffer");
    ASSERTMSG(bytes, "bytes");
    return s_api.fileWrite(file, buffer, offset, bytes, flags, param);
}

// Goes straight to IoRead and not through the table, since the table's read returns a request key
// and not the outcome.
uint32_t IoFileReadNow(CIoFile* file, void* buffer, uint64_t offset, uint32_t bytes) {
    ASSERTMSG(file, "file");
    ASSERTMSG(buffer, "buffer");
    ASSERTMSG(bytes, "bytes");
    return IoRead(file->Fd(), buffer, offset, bytes);
}

uint32_t IoFileWriteNow(CIoFile* file, const void* buffer, uint64_t offset, uint32_t bytes) {
    ASSERTMSG(file, "file");
    ASSERTMSG(buffer, "buffer");
    ASSERTMSG(bytes, "bytes");
    return IoWrite(file->Fd(), buffer, offset, bytes);
}

uint32_t IoFileFlush(CIoFile* file, uint32_t notify, uint64_t finalSize, uintptr_t param) {
    return s_api.fileFlush(FileCheck(file), notify, finalSize, param);
}

uint32_t IoFileSync(CIoFile* file, uint32_t notify, uintptr_t param) {
    return s_api.fileSync(FileCheck(file), notify, param);
}

// Takes paths that are not in full form, as it skips IoCheckPath. Only the name goes: a descriptor
// still open on the file keeps working.
uint32_t IoDeleteFile(const char16_t* path) {
    ASSERTMSG(path, "path");
    char systemPath[PATH_NATIVE_BYTES];
    if (!OsPathToNative(systemPath, path, sizeof systemPath))
        return 0;
    return unlink(systemPath) == 0 ? 1 : 0;
}

void IoFileSetSystemCallsForTest(IoPreadProc readProc, IoPwriteProc writeProc) {
    s_pread.store(readProc ? readProc : IoSystemPread);
    s_pwrite.store(writeProc ? writeProc : IoSystemPwrite);
}
