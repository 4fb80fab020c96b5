/*
 * Hands out handles for three things: an archive, a stream inside an archive, and a plain file on
 * disk. One object class backs them all and forwards the work to the archive or the standalone
 * functions, depending on which of its two pointers is set. A path is first tried as an encoded
 * file id, which leads to the default archive; otherwise it is made a full path and goes to the
 * disk. The default archive is a shared, borrowed pointer, and until it is set, opens by id fail
 * with an error. Locks are counted per object and must be given back before it is destroyed.
 */
#include "base/util/file.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/osprocs.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/util/exefile.h"

#include <atomic>
#include <cstring>
#include <unistd.h>

namespace {

// Shared by file and archive handles, so the key alone does not tell them apart; the type name
// does.
constexpr uint32_t FILE_KEY = HANDLE_KEY('f', 'i', 'l', 'e');
constexpr const char* FILE_TYPE_NAME = "HFile";
constexpr const char* ARCHIVE_TYPE_NAME = "HArchive";
constexpr unsigned FILE_PATH_CHARS = 1024;

// Counts live objects behind file and archive handles alike; the constructor raises it and the
// destructor lowers it.
std::atomic<uint32_t> s_objectCount{0};

// Exactly one of `m_archive` and `m_standalone` is set. With an archive, a nonzero `m_fileId`
// means a stream in it and zero means the archive itself; the destructor relies on this to choose
// how to close.
class CFileObject : public CRefObject {
  public:
    CExeArchive* m_archive = nullptr;
    CExeStandalone* m_standalone = nullptr;
    uint32_t m_fileId = 0;
    uint8_t m_stream = 0;
    // The caller's flags in full, checked on later reads and writes and, for an archive, on
    // opening files in it.
    uint32_t m_flags = 0;
    // Filled by the archive layer when the stream is opened; the same variable goes back to it on
    // write and close.
    uintptr_t m_opened = 0;
    // Locks taken through this object and not yet returned; it must be zero at destruction.
    uint32_t m_lockCount = 0;

    CFileObject() { ++s_objectCount; }
    ~CFileObject() override;
};

// Not owned: the handle made default keeps the object alive.
CFileObject* s_defaultArchive = nullptr;

// Used when the OS layer has installed no procedure. A path that starts with a slash of either
// kind is kept; others get the current folder in front, and backslashes become slashes. From
// "/home/u", the source "a\b.txt" gives "/home/u/a/b.txt". An empty source, or a result that does
// not fit with its terminator, fails and leaves `dest` untouched.
bool DefaultFullPath(char16_t* dest, const char16_t* source, unsigned destChars) {
    char16_t cwd[FILE_PATH_CHARS] = {};
    unsigned at = 0;
    if (source[0] != u'/' && source[0] != u'\\') {
        char narrow[FILE_PATH_CHARS];
        if (!getcwd(narrow, sizeof narrow))
            return false;
        // The current folder's bytes are taken one to one: enough for the default.
        for (; narrow[at]; ++at)
            cwd[at] = char16_t(uint8_t(narrow[at]));
        // The root folder already ends in a slash and must not get a second one.
        if (at && cwd[at - 1] != u'/')
            cwd[at++] = u'/';
    }
    const unsigned length = StrLen(source);
    if (!length || at + length + 1 > destChars)
        return false;
    std::memcpy(dest, cwd, at * sizeof(char16_t));
    // Runs to `length` inclusive, so the terminator is copied along with the text.
    for (unsigned i = 0; i <= length; ++i)
        dest[at + i] = source[i] == u'\\' ? u'/' : source[i];
    return true;
}

bool FileMakeFullPath(char16_t* dest, const char16_t* source, unsigned destChars) {
    const auto fullPath = BaseOsGet().fullPath;
    return (fullPath ? fullPath : DefaultFullPath)(dest, source, destChars);
}

CFileObject::~CFileObject() {
    ASSERTMSG(!m_lockCount, "!m_lockCount");
    // Clears the borrowed pointer before the object goes away; otherwise later calls with a null
    // archive would use freed memory.
    if (s_defaultArchive == this) {
        ASSERTMSG(PropIsDefault(), "PropIsDefault()");
        s_defaultArchive = nullptr;
    }
    // The order matters: a stream object has `m_archive` set too, so `m_fileId` must be tested
    // before falling through to the release of a whole archive.
    if (m_standalone)
        ExeStandaloneRelease(m_standalone);
    else if (m_fileId)
        ExeArchiveCloseFile(m_archive, m_fileId, m_stream, &m_opened);
    else
        ExeArchiveRelease(m_archive);
    --s_objectCount;
}

void SetError(uint32_t* error, uint32_t code) {
    if (error)
        *error = code;
}

HANDLE NewHandle(CFileObject* object, const char* typeName) {
    ASSERTMSG((object->m_archive != nullptr) != (object->m_standalone != nullptr),
              "(m_archive != NULL) != (m_standalone != NULL)");
    return HandleCreate(object, typeName, FILE_KEY, nullptr, nullptr);
}

// Requires a handle made for a file. The type names are compared as pointers, so only a handle
// created with this file's own constant passes; an archive handle stops at the assertion.
CFileObject* GetFile(HFile file) {
    CFileObject* object = HandleGetObjectT<CFileObject>(file, FILE_KEY);
    ASSERTMSG(object && file->typeName == FILE_TYPE_NAME, "filePtr");
    return object;
}

// The archive of an archive handle, or the default archive for null; null when neither.
CFileObject* GetArchive(HArchive archive) {
    if (!archive)
        return s_defaultArchive;
    CFileObject* object = HandleGetObjectT<CFileObject>(archive, FILE_KEY);
    ASSERTMSG(archive->typeName == ARCHIVE_TYPE_NAME, "archivePtr");
    return object;
}

// The common end of every open by id. Having no archive or no such stream is reported through
// `error`, while a zero id or more access than the archive has is a caller's mistake and asserts.
HFile OpenInArchive(CFileObject* source, uint32_t fileId, uint8_t stream, uint32_t flags,
                    uint32_t* error) {
    if (!source) {
        SetError(error, FILE_ERROR_NO_ARCHIVE);
        return nullptr;
    }
    ASSERTMSG(fileId, "fileId");
    // The mask leaves the read and write bits that were asked for but that the archive lacks.
    // Asking to write in an archive opened only for reading leaves the write bit and trips the
    // assertion.
    ASSERTMSG(!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source->m_flags),
              "!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source.m_flags)");
    uintptr_t opened = 0;
    if (!ExeArchiveOpenFile(source->m_archive, fileId, stream, flags, &opened)) {
        SetError(error, FILE_ERROR_NOT_FOUND);
        return nullptr;
    }
    // Created only after the open has succeeded, because its destructor closes the stream.
    CFileObject* object = new CFileObject;
    object->m_archive = source->m_archive;
    object->m_fileId = fileId;
    object->m_stream = stream;
    object->m_flags = flags;
    object->m_opened = opened;
    SetError(error, FILE_SUCCESS);
    return NewHandle(object, FILE_TYPE_NAME);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// File ids and encoded paths

void FileIdToPath(uint32_t fileId, char16_t path[FILE_ID_PATH_CHARS]) {
    ASSERTMSG(path, "path");
    // File ids arrive from servers and data files: one that no path can carry names no file.
    if (!fileId || fileId > FILE_MAX_ENCODED_ID) {
        LogMsg(LOG_ERROR, "File id %u names no file", unsigned(fileId));
        path[0] = 0;
        return;
    }
    // The id less one is split in base 65280, and 256 is added to both digits, so neither unit is
    // zero or an 8-bit character. Id 1 gives (256, 256); id 65281 gives (256, 257).
    path[0] = char16_t((fileId - 1) % 65280 + 256);
    path[1] = char16_t((fileId - 1) / 65280 + 256);
    path[2] = 0;
}

// Stream 0 adds nothing, so its path equals that of the bare id; stream 3 adds the unit 0x103. For
// an id that no path can carry the path stays empty.
void FileIdStreamToPath(uint32_t fileId, uint8_t stream, char16_t path[FILE_ID_STREAM_PATH_CHARS]) {
    FileIdToPath(fileId, path);
    if (stream && path[0]) {
        path[2] = char16_t(0x100 | stream);
        path[3] = 0;
    }
}

// The inverse of the encoding above; 0 means an ordinary path. The units are tested in order, so a
// shorter string is never read past its terminator. `stream` is 0 whenever the result is 0.
uint32_t ExtractArchiveFileId(const char16_t* path, uint8_t* stream) {
    ASSERTMSG(path, "data");
    if (stream)
        *stream = 0;
    if (path[0] < 256 || path[1] < 256)
        return 0;
    if (path[2] && (path[2] < 256 || path[3]))
        return 0;
    if (stream)
        *stream = uint8_t(path[2]);
    // The constant takes out both offsets of 256 and adds the one back: 256 + 256 * 65280 -
    // 0xFF00FF = 1.
    return uint32_t(path[0]) + uint32_t(path[1]) * 65280u - 0xFF00FFu;
}

// ---------------------------------------------------------------------------------------------
// Opening

HFile FileOpen(const char16_t* path, uint32_t flags, uint32_t* error) {
    if (!path) {
        SetError(error, FILE_ERROR_NO_ARCHIVE);
        return nullptr;
    }
    uint8_t stream;
    if (const uint32_t fileId = ExtractArchiveFileId(path, &stream))
        return OpenInArchive(s_defaultArchive, fileId, stream, flags, error);
    char16_t fullPath[FILE_PATH_CHARS];
    if (!FileMakeFullPath(fullPath, path, FILE_PATH_CHARS)) {
        SetError(error, FILE_ERROR_BAD_PATH);
        return nullptr;
    }
    // A local variable takes the code, so the caller may pass null for `error`.
    uint32_t openError = FILE_SUCCESS;
    CExeStandalone* standalone = ExeStandaloneOpen(
        fullPath, flags & (FILE_OPEN_READ | FILE_OPEN_WRITE | FILE_OPEN_READ_ONLY), &openError);
    SetError(error, openError);
    if (!standalone)
        return nullptr;
    CFileObject* object = new CFileObject;
    object->m_standalone = standalone;
    // Keeps the flags that were masked out of the open as well: `FileWrite` looks for
    // FILE_OPEN_SET_LENGTH here.
    object->m_flags = flags;
    return NewHandle(object, FILE_TYPE_NAME);
}

HFile FileOpenById(uint32_t fileId, uint32_t flags, uint32_t* error) {
    return OpenInArchive(s_defaultArchive, fileId, 0, flags, error);
}

HFile FileOpenById(HArchive archive, uint32_t fileId, uint8_t stream, uint32_t flags,
                   uint32_t* error) {
    return OpenInArchive(GetArchive(archive), fileId, stream, flags, error);
}

HArchive ArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                     ArchiveProgressProc progress) {
    // An encoded id names a file inside an archive, so it cannot itself be opened as an archive.
    if (!path || ExtractArchiveFileId(path, nullptr)) {
        SetError(error, FILE_ERROR_NO_ARCHIVE);
        return nullptr;
    }
    char16_t fullPath[FILE_PATH_CHARS];
    if (!FileMakeFullPath(fullPath, path, FILE_PATH_CHARS)) {
        SetError(error, FILE_ERROR_BAD_PATH);
        return nullptr;
    }
    CExeArchive* archive = ExeArchiveOpen(fullPath, flags, error, progress);
    if (!archive)
        return nullptr;
    CFileObject* object = new CFileObject;
    object->m_archive = archive;
    object->m_flags = flags;
    return NewHandle(object, ARCHIVE_TYPE_NAME);
}

bool FileHasDefaultArchive() {
    return s_defaultArchive != nullptr;
}

// Takes no reference, so the caller must keep the handle open while it is the default. Null clears
// the default.
void FileSetDefaultArchive(HArchive archive) {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    s_defaultArchive = archive ? GetArchive(archive) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Working with files

void* FileLock(HFile file, uint32_t* bytes) {
    // The lock is counted only after the data has been fetched, and one `FileUnlock` must follow
    // for each call.
    CFileObject* object = GetFile(file);
    ASSERTMSG(object->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    ASSERTMSG(bytes, "bytes");
    void* data = object->m_standalone ? ExeStandaloneLock(object->m_standalone, bytes)
                                      : ExeArchiveLockFile(object->m_archive, object->m_fileId,
                                                           object->m_stream, bytes);
    ++object->m_lockCount;
    return data;
}

// Counts as one lock although the buffer may change: the text buffer takes the place of the raw
// one, so the pointer returned here is the one to give to `FileUnlock`.
void* FileLockText(HFile file, uint32_t* bytes) {
    uint32_t raw = 0;
    void* data = FileLock(file, &raw);
    return ExeFileMakeText(data, raw, bytes);
}

void FileUnlock(HFile file, void* data) {
    CFileObject* object = GetFile(file);
    ASSERTMSG(object->m_lockCount, "m_lockCount");
    ExeFileUnlock(data);
    --object->m_lockCount;
}

void FileWrite(HFile file, const void* data, uint32_t bytes) {
    CFileObject* object = GetFile(file);
    ASSERTMSG(object->m_flags & FILE_OPEN_WRITE, "m_flags & FILE_OPEN_WRITE");
    ASSERTMSG(data || !bytes, "buffer");
    // Set-length applies only to standalone files. The archive branch passes 0 as write flags, so
    // it does not ask for the data to be stored uncompressed.
    if (object->m_standalone)
        ExeStandaloneWrite(object->m_standalone, data, bytes,
                           (object->m_flags & FILE_OPEN_SET_LENGTH) != 0);
    else
        ExeArchiveWriteFile(object->m_archive, object->m_fileId, object->m_stream, data, bytes, 0,
                            &object->m_opened);
}

bool FileIsReadDone(HFile file) {
    CFileObject* object = GetFile(file);
    ASSERTMSG(object->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    if (object->m_standalone)
        return ExeStandaloneIsReadDone(object->m_standalone);
    ASSERTMSG(object->m_fileId, "m_fileId");
    return ExeArchiveIsReadDone(object->m_archive, object->m_fileId, object->m_stream);
}

// Takes either kind of handle, and null gives 0. For a stream in an archive the time is that of
// the whole archive.
uint64_t FileGetWriteTime(HANDLE file) {
    if (!file)
        return 0;
    CFileObject* object = HandleGetObjectT<CFileObject>(file, FILE_KEY);
    ASSERTMSG(file->typeName == FILE_TYPE_NAME || file->typeName == ARCHIVE_TYPE_NAME, "filePtr");
    return object->m_archive ? ExeArchiveGetTime(object->m_archive)
                             : ExeStandaloneGetTime(object->m_standalone);
}

// Returns a borrowed pointer of either class with nothing to say which, so the caller must know
// what kind of handle it passed.
void* FileGetImpl(HANDLE file) {
    ASSERTMSG(file, "filePtr");
    CFileObject* object = HandleGetObjectT<CFileObject>(file, FILE_KEY);
    return object->m_archive ? static_cast<void*>(object->m_archive)
                             : static_cast<void*>(object->m_standalone);
}

bool ArchiveFileExists(HArchive archive, uint32_t fileId, uint8_t stream) {
    CFileObject* object = GetArchive(archive);
    ASSERTMSG(object, "archivePtr");
    ASSERTMSG(fileId, "fileId");
    return ExeArchiveFileExists(object->m_archive, fileId, stream);
}

// The path must be an encoded id: an ordinary path decodes to 0, which trips the assertion in the
// overload called here.
bool ArchiveFileExists(HArchive archive, const char16_t* path) {
    uint8_t stream;
    const uint32_t fileId = ExtractArchiveFileId(path, &stream);
    return ArchiveFileExists(archive, fileId, stream);
}

bool ArchiveDeleteFile(HArchive archive, uint32_t fileId) {
    CFileObject* object = GetArchive(archive);
    ASSERTMSG(object, "archivePtr");
    ASSERTMSG(fileId, "fileId");
    return ExeArchiveDeleteFile(object->m_archive, fileId);
}

bool FileDelete(const char16_t* path, uint32_t* error) {
    if (!path) {
        SetError(error, FILE_ERROR_NO_ARCHIVE);
        return false;
    }
    // Only the id is used; a stream given in the path is ignored.
    if (const uint32_t fileId = ExtractArchiveFileId(path, nullptr)) {
        if (!s_defaultArchive) {
            SetError(error, FILE_ERROR_NO_ARCHIVE);
            return false;
        }
        const bool deleted = ExeArchiveDeleteFile(s_defaultArchive->m_archive, fileId);
        SetError(error, deleted ? FILE_SUCCESS : FILE_ERROR_NOT_FOUND);
        return deleted;
    }
    char16_t fullPath[FILE_PATH_CHARS];
    if (!FileMakeFullPath(fullPath, path, FILE_PATH_CHARS)) {
        SetError(error, FILE_ERROR_BAD_PATH);
        return false;
    }
    uint32_t deleteError = FILE_SUCCESS;
    const bool deleted = ExeStandaloneDelete(fullPath, &deleteError);
    // The code of the lower layer counts only on failure; success is reported as FILE_SUCCESS
    // whatever it left there.
    SetError(error, deleted ? FILE_SUCCESS : deleteError);
    return deleted;
}

// Both results are cleared before the archive is asked, so they do not keep the caller's old
// values if the lookup writes nothing.
bool ArchiveGetIdRange(HArchive archive, uint32_t fileId, uint32_t* lowestFileId,
                       uint32_t* highestFileId) {
    ASSERTMSG(lowestFileId, "lowestFileId");
    ASSERTMSG(highestFileId, "highestFileId");
    *lowestFileId = 0;
    *highestFileId = 0;
    CFileObject* object = GetArchive(archive);
    ASSERTMSG(object, "archivePtr");
    return ExeArchiveGetIdRange(object->m_archive, fileId, lowestFileId, highestFileId);
}

void ArchiveSetAutoFlush(HArchive archive, uint32_t value) {
    CFileObject* object = GetArchive(archive);
    ASSERTMSG(object, "archivePtr");
    ExeArchiveSetAutoFlush(object->m_archive, value);
}

void FileSkipExitChecks() {
    MemSkipExitChecks();
}

uint32_t FileObjectCount() {
    return s_objectCount.load();
}
