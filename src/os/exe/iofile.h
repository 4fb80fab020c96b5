// Files on disk: a reference-counted file object read, written, flushed and synchronised
// either at once on the calling thread or by requests queued to the worker pool, with a notify
// procedure called when a queued request completes. Paths are full UTF-16 paths.
#pragma once

#include "os/exe/exe.h"

#include <cstddef>
#include <cstdint>

// As a final size: the size stays as it is.
constexpr uint64_t IO_FILE_DONT_TRUNCATE = ~uint64_t(0);

// IoFileOpen flags.
enum : uint32_t {
    IO_OPEN_WRITE = 0x1,     // write access required; created when missing unless 0x4
    IO_OPEN_PRIVATE = 0x2,   // with 0x1: the file is the user's alone (created so, or made so)
    IO_OPEN_EXISTING = 0x4,  // with 0x1: the file must exist
    IO_OPEN_READ_ONLY = 0x8, // read-only, shared for reading, without trying write access
    IO_OPEN_NEW = 0x10,      // with 0x1: created here; a file or link of that name fails
};

// IoFileRead and IoFileWrite flags.
enum : uint32_t {
    IO_FLAG_NOTIFY = 0x1, // queued: call the notify procedure when done
    IO_FLAG_NOW = 0x2,    // perform at once on the calling thread and return 0
};

// fileOpenEx values: access, share and creation as the system the program was written for
// gives them. Share modes are kept between this program's own opens only.
enum : uint32_t {
    IO_ACCESS_READ = 0x80000000,
    IO_ACCESS_WRITE = 0x40000000,
    IO_SHARE_READ = 0x1,
    IO_SHARE_WRITE = 0x2,
    IO_CREATE_NEW = 1,
    IO_CREATE_ALWAYS = 2,
    IO_OPEN_EXISTING_ONLY = 3,
    IO_OPEN_ALWAYS = 4,
    IO_TRUNCATE_EXISTING = 5,
};

// Returns the file or null; *error is 0, or the reason (a returned file with a non-zero code
// is open read-only: 4 access denied, 5 shared). Size and time (100 ns since 1601) optional.
CIoFile* IoFileOpen(const char16_t* fullPath, IoFileNotifyProc notifyProc, uint32_t* error,
                    uint32_t flags, uintptr_t param, uint64_t* size, uint64_t* lastWriteTime);
// Sets the final size at once unless IO_FILE_DONT_TRUNCATE, then drops the caller's reference;
// the file closes when its last queued request has finished.
void IoFileClose(CIoFile* file, uint64_t finalSize);
// Queued: returns the request's key. A short read is zero-filled; a failed read or write
// is reported in the block's IO_NOTIFY_RESULT word. A full disk ends the process.
uint32_t IoFileRead(CIoFile* file, void* buffer, uint64_t offset, uint32_t bytes, uint32_t flags,
                    uintptr_t param);
uint32_t IoFileWrite(CIoFile* file, const void* buffer, uint64_t offset, uint32_t bytes,
                     uint32_t flags, uintptr_t param);
// The immediate forms, for callers that need the outcome: 0 or the error code.
uint32_t IoFileReadNow(CIoFile* file, void* buffer, uint64_t offset, uint32_t bytes);
uint32_t IoFileWriteNow(CIoFile* file, const void* buffer, uint64_t offset, uint32_t bytes);
// Queues a flush, setting the size first unless IO_FILE_DONT_TRUNCATE; the result code is
// in the block's IO_NOTIFY_FLUSH_RESULT word.
uint32_t IoFileFlush(CIoFile* file, uint32_t notify, uint64_t finalSize, uintptr_t param);
// Queues an empty request. Notifies of one file's requests come in the order the requests
// were queued, so this one comes after every earlier one's; a notify procedure therefore
// must not wait for a later request of its own file.
uint32_t IoFileSync(CIoFile* file, uint32_t notify, uintptr_t param);
// 1 when the file was deleted.
uint32_t IoDeleteFile(const char16_t* path);

// Tests: replace the system's positioned read and write (null: the system's own).
// They answer like the system's: bytes moved, or -1 with errno set.
using IoPreadProc = int64_t (*)(int fd, void* buffer, size_t bytes, int64_t offset);
using IoPwriteProc = int64_t (*)(int fd, const void* buffer, size_t bytes, int64_t offset);
void IoFileSetSystemCallsForTest(IoPreadProc readProc, IoPwriteProc writeProc);
