#include "base/services/exefile.h"

#include "base/compress/compress.h"
#include "base/rtl/array.h"
#include "base/rtl/crc.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// Decoded streams larger than this are refused as corrupt rather than allocated.
constexpr uint32_t EXE_MAX_STREAM_BYTES = 0x40000000;

// ---------------------------------------------------------------------------------------------
// POSIX disk

uint32_t PosixError(int err) {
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

uintptr_t PosixOpen(const char* path, uint32_t mode, uint32_t* error, uint64_t* size,
                    uint64_t* time) {
    int fd = ::open(path, O_RDWR | O_CLOEXEC | ((mode & EXE_DISK_WRITE) ? O_CREAT : 0), 0666);
    *error = FILE_SUCCESS;
    if (fd < 0) {
        *error = PosixError(errno);
        if (mode & EXE_DISK_WRITE)
            return 0;
        // Readable only: the write error is kept as the file's open error.
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *error = PosixError(errno);
            return 0;
        }
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = FILE_ERROR_NOT_FOUND;
        return 0;
    }
    *size = uint64_t(st.st_size);
    // 100 ns units since 1601.
    *time = (uint64_t(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
            uint64_t(st.st_mtim.tv_nsec) / 100;
    return uintptr_t(fd) + 1;
}

bool PosixRead(uintptr_t file, uint64_t offset, void* data, uint32_t bytes) {
    uint8_t* p = static_cast<uint8_t*>(data);
    while (bytes) {
        const ssize_t got = pread(int(file - 1), p, bytes, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        offset += uint64_t(got);
        bytes -= uint32_t(got);
    }
    return true;
}

bool PosixWrite(uintptr_t file, uint64_t offset, const void* data, uint32_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (bytes) {
        const ssize_t put = pwrite(int(file - 1), p, bytes, off_t(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        offset += uint64_t(put);
        bytes -= uint32_t(put);
    }
    return true;
}

bool PosixSync(uintptr_t file) {
    return fdatasync(int(file - 1)) == 0;
}

bool PosixTruncate(uintptr_t file, uint64_t size) {
    return ftruncate(int(file - 1), off_t(size)) == 0;
}

void PosixClose(uintptr_t file) {
    ::close(int(file - 1));
}

const ExeDiskProcs s_posixProcs = {PosixOpen, PosixRead,     PosixWrite,
                                   PosixSync, PosixTruncate, PosixClose};
const ExeDiskProcs* s_disk = &s_posixProcs;

// ---------------------------------------------------------------------------------------------
// Lock, submission and completion

std::recursive_mutex s_lock;
thread_local uint32_t t_depth = 0;
thread_local bool t_draining = false;

// Completions of requests performed at once, run when their submitter leaves the lock.
std::mutex s_deferMutex;
ExeIoRequest* s_deferHead = nullptr;
ExeIoRequest* s_deferTail = nullptr;

std::mutex s_waitMutex;
std::condition_variable s_waitCv;
uint64_t s_completions = 0;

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

ExeIoSubmitProc s_submit = DefaultSubmit;

void DrainDeferred() {
    if (t_draining)
        return;
    t_draining = true;
    for (;;) {
        ExeIoRequest* request;
        {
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

void ExeSetDiskProcs(const ExeDiskProcs* procs) {
    s_disk = procs ? procs : &s_posixProcs;
}

const ExeDiskProcs& ExeGetDiskProcs() {
    return *s_disk;
}

const ExeDiskProcs& ExePosixDiskProcs() {
    return s_posixProcs;
}

void ExeSetIoSubmitProc(ExeIoSubmitProc proc) {
    s_submit = proc ? proc : DefaultSubmit;
}

void ExeIoPerform(ExeIoRequest* r) {
    switch (r->code) {
    case NOTIFY_FILE_READ:
        r->failed = !s_disk->read(r->file, r->offset, r->data, r->bytes);
        break;
    case NOTIFY_FILE_WRITE:
        r->failed = !s_disk->write(r->file, r->offset, r->data, r->bytes);
        break;
    case NOTIFY_FILE_FLUSH:
        r->failed = !s_disk->sync(r->file);
        break;
    default: // a sync is only a marker behind the earlier requests
        r->failed = false;
        break;
    }
}

void ExeIoComplete(ExeIoRequest* request) {
    ExeLockEnter();
    request->complete(request);
    ExeLockLeave();
    {
        std::lock_guard<std::mutex> guard(s_waitMutex);
        ++s_completions;
    }
    s_waitCv.notify_all();
}

void ExeLockEnter() {
    s_lock.lock();
    ++t_depth;
}

void ExeLockLeave() {
    ASSERT(t_depth);
    --t_depth;
    s_lock.unlock();
    if (!t_depth)
        DrainDeferred();
}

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
    OP_READY = 0,
    OP_READING = 1,
    OP_WRITING = 2,
};

class CFileBuffer : public CRefObject {
  public:
    static constexpr uint32_t MAGIC = 0x46427566; // 'fBuf'

    static CFileBuffer* Create(uint32_t bytes) {
        ASSERT(bytes <= EXE_MAX_STREAM_BYTES);
        void* block = MemAlloc(sizeof(CFileBuffer) + bytes + 2, 0, MEM_HERE);
        CFileBuffer* buffer = new (block) CFileBuffer;
        buffer->m_totalBytes = bytes;
        buffer->Data()[bytes] = 0;
        buffer->Data()[bytes + 1] = 0;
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
    static void operator delete(void* block) { MemFree(block); }
    ~CFileBuffer() override { m_magic = 0; }

    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + sizeof(CFileBuffer); }
    void Lock() {
        if (!m_lockCount++)
            AddRef();
    }
    void Unlock() {
        ASSERT(m_lockCount);
        if (!--m_lockCount)
            Release();
    }

    uint32_t m_magic = MAGIC;
    uint32_t m_error = 0;
    uint32_t m_crc = 0;
    uint32_t m_extraBytes = 0;
    uint32_t m_lockCount = 0;
    uint32_t m_totalBytes = 0;
    uint32_t m_op = OP_READY;
    CRefObject* m_owner = nullptr;
    ExeIoRequest* m_request = nullptr;
};
static_assert(sizeof(CFileBuffer) % 8 == 0);

class CExeFile : public CRefObject {
  public:
    static void operator delete(void* block) { MemFree(block); }
    ~CExeFile() override;
    virtual void OnIoComplete(uint32_t code, bool failed) = 0;

    char16_t* m_path = nullptr;
    uintptr_t m_conn = 0;
    uint32_t m_openError = FILE_SUCCESS;
    uint32_t m_ioCount = 0;
    uint32_t m_kind = 0;
    uint64_t m_time = 0;
};

class CExeArchive;

class CArchiveStream : public CRefObject {
  public:
    static void operator delete(void* block) { MemFree(block); }
    ~CArchiveStream() override;

    bool m_set = false;
    uint32_t m_key = 0;
    CExeArchive* m_archive = nullptr;
    uint32_t m_fileId = 0;
    uint8_t m_stream = 0;
    CFileBuffer* m_buffer = nullptr;
};

class CExeArchive : public CExeFile {
  public:
    ~CExeArchive() override;
    void OnIoComplete(uint32_t code, bool failed) override;

    CArchiveStream* m_activeFile = nullptr;
    CArchiveMgr* m_archiveMgr = nullptr;
    uint32_t m_writable = 0;
    uint32_t m_modified = 0;
    std::unordered_map<uint32_t, CArchiveStream*> m_hashTable;
};

namespace {

CArray<CExeFile*> s_files;
uint64_t s_inFlightBytes = 0;

} // namespace

CExeFile::~CExeFile() {
    for (uint32_t i = 0; i < s_files.Count(); ++i)
        if (s_files[i] == this) {
            s_files.RemoveAtUnordered(i);
            break;
        }
    MemFree(m_path);
}

CArchiveStream::~CArchiveStream() {
    if (m_set) {
        auto it = m_archive->m_hashTable.find(m_key);
        if (it != m_archive->m_hashTable.end() && it->second == this)
            m_archive->m_hashTable.erase(it);
    }
    if (m_buffer)
        m_buffer->Release();
    m_archive->Release();
}

namespace {

template <class T> T* NewObject() {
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

void BufferComplete(ExeIoRequest* r) {
    CFileBuffer* buffer = static_cast<CFileBuffer*>(r->buffer);
    if (r->notify)
        static_cast<CExeFile*>(r->notify)->OnIoComplete(r->code, r->failed);
    buffer->m_op = OP_READY;
    buffer->m_request = nullptr;
    s_inFlightBytes -= r->bytes;
    if (r->code == NOTIFY_FILE_READ &&
        (r->failed ||
         (buffer->m_crc && CrcCompute(0, buffer->Data(), r->bytes) != buffer->m_crc))) {
        buffer->m_extraBytes = 0;
        buffer->m_totalBytes = 0;
        buffer->m_error = 1;
    }
    buffer->m_crc = 0;
    buffer->m_owner = nullptr;
    static_cast<CRefObject*>(r->owner)->Release();
    buffer->Release();
    MemFree(r);
}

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
    r->owner = owner;
    r->buffer = buffer;
    r->notify = notify;
    buffer->m_request = r;
    s_submit(r);
}

void FileRequestComplete(ExeIoRequest* r) {
    static_cast<CExeFile*>(r->notify)->OnIoComplete(r->code, r->failed);
    MemFree(r);
}

void FileRequest(CExeFile* file, uint32_t code) {
    if (!file->m_ioCount++)
        file->AddRef();
    ExeIoRequest* r = NewRequest(code, file->m_conn, 0, nullptr, 0, FileRequestComplete);
    r->notify = file;
    s_submit(r);
}

// Waits, outside the lock, until the buffer's read has completed.
void WaitForRead(CFileBuffer* buffer) {
    while (buffer->m_op == OP_READING) {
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
    BufferIssue(arc->m_activeFile->m_buffer, arc->m_activeFile, arc, NOTIFY_FILE_READ, offset,
                bytes, nullptr);
}

bool ProcReadNow(void* user, uint64_t offset, void* dest, uint32_t bytes) {
    return s_disk->read(static_cast<CExeArchive*>(user)->m_conn, offset, dest, bytes);
}

void ProcWrite(void* user, uint64_t offset, const void* data, uint32_t bytes) {
    CExeArchive* arc = static_cast<CExeArchive*>(user);
    if (arc->m_activeFile && data == arc->m_activeFile->m_buffer->Data()) {
        BufferIssue(arc->m_activeFile->m_buffer, arc->m_activeFile, arc, NOTIFY_FILE_WRITE, offset,
                    bytes, arc);
        return;
    }
    CFileBuffer* copy = CFileBuffer::Create(bytes);
    MemCopy(copy->Data(), data, bytes);
    BufferIssue(copy, arc, arc, NOTIFY_FILE_WRITE, offset, bytes, arc);
    copy->Release();
}

bool ProcWriteNow(void* user, uint64_t offset, const void* data, uint32_t bytes) {
    return s_disk->write(static_cast<CExeArchive*>(user)->m_conn, offset, data, bytes);
}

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
        s->m_set = false;
        arc->m_hashTable.erase(it);
        return nullptr;
    }
    return s;
}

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
    if (it != arc->m_hashTable.end())
        it->second->m_set = false;
    s->m_set = true;
    s->m_key = key;
    arc->m_hashTable[key] = s;
}

struct LockGuard {
    LockGuard() { ExeLockEnter(); }
    ~LockGuard() { ExeLockLeave(); }
};

} // namespace

CExeArchive::~CExeArchive() {
    ASSERTMSG(m_hashTable.empty(), "Open files");
    if (m_archiveMgr) {
        const bool failed = ArchiveMgrHasFailed(m_archiveMgr);
        const uint64_t usedEnd = ArchiveMgrDestroy(m_archiveMgr);
        // Free space at the end is cut off; a session whose writes failed leaves the file
        // as it is for the next open to verify.
        if (m_modified && !failed && m_openError == FILE_SUCCESS)
            s_disk->truncate(m_conn, usedEnd);
    }
    if (m_conn)
        s_disk->close(m_conn);
}

void CExeArchive::OnIoComplete(uint32_t code, bool failed) {
    if (failed)
        ArchiveMgrOnIoError(m_archiveMgr);
    ArchiveMgrOnIoComplete(m_archiveMgr, code);
    if (code == NOTIFY_FILE_FLUSH || code == NOTIFY_FILE_SYNC) {
        ASSERT(m_ioCount);
        if (!--m_ioCount)
            Release();
    }
}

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
        if ((flags & EXE_OPEN_WRITE) && file->m_openError != FILE_SUCCESS) {
            *error = file->m_openError;
            return nullptr;
        }
        file->AddRef();
        return static_cast<CExeArchive*>(file);
    }
    const uint32_t pathBytes = StrUtf8Bytes(path);
    char* utf8 = static_cast<char*>(MemAlloc(pathBytes, 0, MEM_HERE));
    StrToUtf8(utf8, path, pathBytes);
    for (char* c = utf8; *c; ++c)
        if (*c == '\\')
            *c = '/';
    uint32_t openError = FILE_SUCCESS;
    uint64_t size = 0, time = 0;
    const uintptr_t conn = s_disk->open(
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
        arc->Release();
        *error = FILE_ERROR_DIRECTORY;
        return nullptr;
    }
    return arc;
}

void ExeArchiveRelease(CExeArchive* arc) {
    LockGuard guard;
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

uint32_t ExeArchiveOpenFile(CExeArchive* arc, uint32_t fileId, uint8_t stream, uint32_t flags,
                            uintptr_t* opened) {
    ASSERT(fileId != FILE_ID_UNUSED);
    LockGuard guard;
    if (!(flags & (EXE_OPEN_READ | EXE_OPEN_WRITE)))
        return ArchiveMgrFindStream(arc->m_archiveMgr, fileId, stream) != 0;
    if (!(flags & EXE_OPEN_READ))
        return 1;
    uint32_t key, size, extraBytes;
    if (!ArchiveMgrGetStream(arc->m_archiveMgr, fileId, stream, &key, &size, &extraBytes))
        return (flags & EXE_OPEN_WRITE) ? 1 : 0;
    ASSERT(!*opened);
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
    s->m_buffer = CFileBuffer::Create(size);
    s->m_buffer->m_extraBytes = extraBytes;
    if (size) {
        arc->m_activeFile = s;
        const uint32_t crc = ArchiveMgrRead(arc->m_archiveMgr, key, s->m_buffer->Data());
        arc->m_activeFile = nullptr;
        s->m_buffer->m_crc = crc;
    }
    return 1;
}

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
            s->Release();
            return buffer->Data();
        } else {
            const uint32_t packed = stored - buffer->m_extraBytes;
            if (uncompressed > EXE_MAX_STREAM_BYTES || packed > uncompressed) {
                corrupt = true;
            } else {
                CFileBuffer* decoded = CFileBuffer::Create(uncompressed);
                if (CmpDecompress(decoded->Data(), uncompressed, buffer->Data(), packed, nullptr,
                                  0)) {
                    s->m_buffer = decoded; // the stream's reference moves to the new buffer
                    decoded->Lock();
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
        buffer->m_extraBytes = 0;
        buffer->m_totalBytes = 0;
        buffer->m_error = 1;
        if (arc->m_writable)
            ArchiveMgrRequestRepair(arc->m_archiveMgr);
    }
    *bytes = buffer->m_totalBytes;
    s->Release();
    return buffer->Data();
}

void ExeArchiveWriteFile(CExeArchive* arc, uint32_t fileId, uint8_t stream, const void* data,
                         uint32_t bytes, uint32_t flags, uintptr_t* opened) {
    ASSERT(fileId != FILE_ID_UNUSED && (data || !bytes));
    LockGuard guard;
    arc->m_modified = 1;
    CArchiveStream* s =
        FindOpenStream(arc, ArchiveMgrFindStream(arc->m_archiveMgr, fileId, stream));
    const bool isNew = !s;
    if (isNew)
        s = NewStream(arc, fileId, stream);

    CFileBuffer* buffer = CFileBuffer::Create(bytes);
    uint32_t stored = bytes;
    uint32_t extraBytes = 0;
    if (!(flags & EXE_WRITE_STORED) && bytes > STREAM_TRAILER_BYTES) {
        uint32_t packed = bytes;
        CmpCompress(buffer->Data(), &packed, data, bytes, nullptr, 0, 0);
        if (packed + STREAM_TRAILER_BYTES <= bytes) {
            uint8_t* trailer = buffer->Data() + packed;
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
    if (!extraBytes && bytes)
        MemCopy(buffer->Data(), data, bytes);
    buffer->m_totalBytes = stored;
    buffer->m_extraBytes = extraBytes;
    if (s->m_buffer)
        s->m_buffer->Release();
    s->m_buffer = buffer;

    arc->m_activeFile = s;
    const uint32_t key =
        ArchiveMgrWrite(arc->m_archiveMgr, fileId, stream, buffer->Data(), stored, extraBytes);
    arc->m_activeFile = nullptr;
    if (isNew) {
        KeyStream(arc, s, key);
        if (*opened) {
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
    CFileBuffer::FromData(data)->Unlock();
}

uint32_t ExeFileOpenCount() {
    LockGuard guard;
    return s_files.Count();
}
