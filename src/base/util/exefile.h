// Shared file objects over OS files: an opened data archive whose streams are read and written
// by file id, with whole-stream buffers read and written asynchronously. One OS file is opened
// once per process. Every operation here and of the archive manager runs under the global file
// lock; completions of the file layer take it too.
//
// The disk is reached through two seams, so that the OS layer's disk files and worker pool can
// be installed later: the disk procedures (open, read, write, sync, truncate, close; POSIX by
// default) and the submit procedure that performs asynchronous requests (by default at once on
// the calling thread, with the completion run when the caller leaves the file lock).
#pragma once

#include "base/util/archive.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Disk seam

enum : uint32_t {
    EXE_DISK_WRITE = 0x1,     // open for reading and writing, creating the file
    EXE_DISK_PRIVATE = 0x2,   // with 0x1: the file is the user's alone (created so, or made so)
    EXE_DISK_NEW = 0x4,       // with 0x1: created here; a file or link of that name fails
    EXE_DISK_READ_ONLY = 0x8, // open for reading only, without trying to write
};

// Installed by `os/archiveio.cpp`; tests install their own. The default, `s_posixProcs` in
// `exefile.cpp`, calls the real services.
struct ExeDiskProcs {
    // 0 on failure, with a FILE_ERROR_ code; size and last-write time (100 ns since 1601) out.
    uintptr_t (*open)(const char* path, uint32_t mode, uint32_t* error, uint64_t* size,
                      uint64_t* time);
    // False on an error or a short read.
    bool (*read)(uintptr_t file, uint64_t offset, void* data, uint32_t bytes);
    bool (*write)(uintptr_t file, uint64_t offset, const void* data, uint32_t bytes);
    // Makes every completed write durable.
    bool (*sync)(uintptr_t file);
    bool (*truncate)(uintptr_t file, uint64_t size);
    void (*close)(uintptr_t file);
    // FILE_SUCCESS or a FILE_ERROR_ code.
    uint32_t (*remove)(const char* path);
};

// A working default: before any install the POSIX procedures serve the disk; the OS layer
// installs its own at start-up and tests their in-memory disk. Null puts POSIX back.
void ExeDiskInstall(const ExeDiskProcs* procs);
const ExeDiskProcs& ExeGetDiskProcs();
const ExeDiskProcs& ExePosixDiskProcs();

// An asynchronous request. `code` is the notify code; a flush makes earlier writes durable, a
// sync is a marker that completes after every earlier request.
struct ExeIoRequest {
    uint32_t code;
    uintptr_t file;
    uint64_t offset;
    void* data;
    uint32_t bytes;
    bool failed;  // set by whoever performs the request
    bool setSize; // a flush that first sets the file's length to `offset`
    void (*complete)(ExeIoRequest* request);
    void* owner;  // kept referenced while the request is in flight
    void* buffer; // the file buffer read or written, if any
    void* notify; // the file object told of the completion, if any
    void* issuer; // the file object whose buffer I/O this is, if any
    ExeIoRequest* next;
};

// The OS layer's record of base procedures (base/rtl/osprocs.h) performs requests on its
// workers; they call ExeIoComplete.
// Does the disk work of a request with the installed disk procedures; sets `failed`.
void ExeIoPerform(ExeIoRequest* request);
// Runs the request's completion under the file lock and wakes the waiters.
void ExeIoComplete(ExeIoRequest* request);

// The global file lock (recursive).
void ExeLockEnter();
void ExeLockLeave();
// Leaves every level this thread holds (so a completion that needs the lock can run) and
// returns the depth; restore with ExeLockRestore.
uint32_t ExeLockReleaseAll();
void ExeLockRestore(uint32_t depth);

// ---------------------------------------------------------------------------------------------
// Archive files

class CExeArchive;

enum : uint32_t {
    EXE_OPEN_READ = 0x1,
    EXE_OPEN_WRITE = 0x2,
    EXE_STANDALONE_READ_ONLY = 0x8, // ExeStandaloneOpen: open for reading only
    EXE_WRITE_STORED = 0x1,         // ExeArchiveWriteFile: store the data uncompressed
};

// Full path in UTF-16; flags bit 1 = write. Finds the open archive (a new reference) or opens
// the file and its directory.
CExeArchive* ExeArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                            ArchiveProgressProc progress);
void ExeArchiveRelease(CExeArchive* archive);
uint64_t ExeArchiveGetTime(CExeArchive* archive);
bool ExeArchiveFileExists(CExeArchive* archive, uint32_t fileId, uint8_t stream);
uint32_t ExeArchiveOpenFile(CExeArchive* archive, uint32_t fileId, uint8_t stream, uint32_t flags,
                            uintptr_t* opened);
void ExeArchiveCloseFile(CExeArchive* archive, uint32_t fileId, uint8_t stream, uintptr_t* opened);
bool ExeArchiveIsReadDone(CExeArchive* archive, uint32_t fileId, uint8_t stream);
// The stream's data (waiting for its read) and length; a corrupt stream gives length 0. The
// pointer is returned in every case and goes back through ExeFileUnlock.
void* ExeArchiveLockFile(CExeArchive* archive, uint32_t fileId, uint8_t stream, uint32_t* bytes);
void ExeArchiveWriteFile(CExeArchive* archive, uint32_t fileId, uint8_t stream, const void* data,
                         uint32_t bytes, uint32_t flags, uintptr_t* opened);
bool ExeArchiveLinkFile(CExeArchive* archive, uint32_t newFileId, uint32_t existingFileId);
bool ExeArchiveDeleteFile(CExeArchive* archive, uint32_t fileId);
bool ExeArchiveGetIdRange(CExeArchive* archive, uint32_t fileId, uint32_t* lowest,
                          uint32_t* highest);
void ExeArchiveSetAutoFlush(CExeArchive* archive, uint32_t value);
void ExeArchiveGetFiles(CExeArchive* archive, CArray<ArchiveFileRecord>* records);
// Copies files between archives: every record of `records` (from ExeArchiveGetFiles of the
// source) whose (lowest id, stream) the destination lacks is copied as stored under a temporary
// id, and each file is then linked to its lowest and highest ids. The progress procedure gets
// (value, bytes done, total) and returns 0 to cancel.
using ExeCopyProgressProc = uint32_t (*)(void* value, uint64_t done, uint64_t total);
void ExeArchiveCopyFiles(CExeArchive* source, CExeArchive* dest, CArray<ArchiveFileRecord>* records,
                         ExeCopyProgressProc progress, void* progressValue, bool* cancelled);
// In-flight buffer bytes above which reads and writes wait (0 = off); copies set 64 MB.
constexpr uint64_t EXE_COPY_THROTTLE_BYTES = 0x4000000;

// False when the file layer failed a request of this archive during this session.
bool ExeArchiveHasFailed(CExeArchive* archive);
void ExeFileUnlock(void* data);

// Turns locked data into UTF-16 text that starts with 0xFEFF: kept as it is, byte-swapped from
// big-endian, or widened from 8-bit text. A new buffer replaces the caller's lock on `data`.
// 8-bit text too long to widen within a stream's limit gives the empty text and a log line.
void* ExeFileMakeText(void* data, uint32_t bytes, uint32_t* bytesOut);
// Tests: the longest 8-bit text that is widened (0 restores the limit).
void ExeSetTextLimitForTest(uint32_t bytes);

// 8-bit text to UTF-16 for ExeFileMakeText, a code-page conversion of the layer above. It
// writes one character per byte (`count` characters). A working default: before any install,
// or with a null member, each byte maps to the same code point (Latin-1), which is how the
// game's 8-bit text files read. Null installs the default.
using ExeNarrowToWideProc = void (*)(char16_t* dest, const char* source, uint32_t count);
// Only tests install their own. The default, `s_latinTextProcs` in `exefile.cpp`, calls the real
// services.
struct ExeTextProcs {
    ExeNarrowToWideProc narrowToWide;
};
void ExeTextInstall(const ExeTextProcs* procs);

// ---------------------------------------------------------------------------------------------
// Standalone files

class CExeStandalone;

// Flags: bit 0 read (the whole file is read at once), bit 1 write, bit 3 open for reading only.
CExeStandalone* ExeStandaloneOpen(const char16_t* path, uint32_t flags, uint32_t* error);
void ExeStandaloneRelease(CExeStandalone* file);
uint64_t ExeStandaloneGetTime(CExeStandalone* file);
bool ExeStandaloneIsReadDone(CExeStandalone* file);
// Waits for the read; the data goes back through ExeFileUnlock.
void* ExeStandaloneLock(CExeStandalone* file, uint32_t* bytes);
// Replaces the contents; with setLength the file ends at `bytes` even if it was longer. A file
// that grows is written tail first, and its old part only after the tail is flushed.
void ExeStandaloneWrite(CExeStandalone* file, const void* data, uint32_t bytes, bool setLength);
// Refuses a path that is open (FILE_ERROR_SHARING).
bool ExeStandaloneDelete(const char16_t* path, uint32_t* error);

// An archive destroyed with streams still open adds a crash-report note of them (the OS
// layer's, base/rtl/osprocs.h) just before the assertion.

// Open-file count, for tests that check that everything was closed.
uint32_t ExeFileOpenCount();
