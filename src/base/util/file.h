// File handles: every file the program reads or writes, an ordinary disk file or a stream
// inside the data archive, is opened here and reached through an HFile; an opened archive is an
// HArchive. Streams are named by file id or by an encoded archive path, a short wide string
// whose characters carry the id and stream, so that any code taking a path can take one.
#pragma once

#include "base/rtl/handle.h"

#include <cstdint>

constexpr uint32_t FILE_ID_UNUSED = 0;

// One space of error codes for every file operation and the OS layer's opens.
enum : uint32_t {
    FILE_SUCCESS = 0,
    FILE_ERROR_NO_ARCHIVE = 1, // no path, an encoded path where none may be, or no archive
    FILE_ERROR_NOT_FOUND = 2,
    FILE_ERROR_BAD_PATH = 3,
    FILE_ERROR_ACCESS = 4,
    FILE_ERROR_SHARING = 5,
    FILE_ERROR_DIRECTORY = 6, // the archive's directory could neither be loaded nor created
};

enum : uint32_t {
    FILE_OPEN_READ = 0x1,
    FILE_OPEN_WRITE = 0x2,
    FILE_OPEN_SET_LENGTH = 0x4, // writes to a standalone file also set its length
    FILE_OPEN_READ_ONLY = 0x8,  // passed to the standalone open
};

using ArchiveProgressProc = void (*)(uint32_t done, uint32_t total);

using HFile = HANDLE;
using HArchive = HANDLE;

// ---------------------------------------------------------------------------------------------
// File ids and encoded paths

// Characters 0 and 1 carry the id in base 65,280 offset by 256, so the largest id that fits.
constexpr uint32_t FILE_MAX_ENCODED_ID = 65280u * 65280u;
constexpr unsigned FILE_ID_PATH_CHARS = 3;
constexpr unsigned FILE_ID_STREAM_PATH_CHARS = 4;

void FileIdToPath(uint32_t fileId, char16_t path[FILE_ID_PATH_CHARS]);
void FileIdStreamToPath(uint32_t fileId, uint8_t stream, char16_t path[FILE_ID_STREAM_PATH_CHARS]);
// The file id of an encoded path, 0 for an ordinary path; the stream (0 when the path names
// none) through `stream` when it is not null.
uint32_t ExtractArchiveFileId(const char16_t* path, uint8_t* stream);

// ---------------------------------------------------------------------------------------------
// Opening and closing (error out-values are optional; handles are closed with HandleClose)

HFile FileOpen(const char16_t* path, uint32_t flags, uint32_t* error);
HFile FileOpenById(uint32_t fileId, uint32_t flags, uint32_t* error);
// A null archive means the default archive.
HFile FileOpenById(HArchive archive, uint32_t fileId, uint8_t stream, uint32_t flags,
                   uint32_t* error);
HArchive ArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                     ArchiveProgressProc progress);
// Serves encoded paths and ids given without an archive. Holds no reference: the handle keeps
// the archive, and its destruction clears the default. Only on a thread without a property
// context.
void FileSetDefaultArchive(HArchive archive);
// Whether a default archive is set (ids given without an archive can be served).
bool FileHasDefaultArchive();

// ---------------------------------------------------------------------------------------------
// Working with files

// The whole contents and their length; released with FileUnlock.
void* FileLock(HFile file, uint32_t* bytes);
// The contents as UTF-16 text beginning with 0xFEFF; length in bytes.
void* FileLockText(HFile file, uint32_t* bytes);
void FileUnlock(HFile file, void* data);
// Replaces the file's contents.
void FileWrite(HFile file, const void* data, uint32_t bytes);
bool FileIsReadDone(HFile file);
// The last-write time (100 ns since 1601) the OS file had when opened; 0 for a null handle.
uint64_t FileGetWriteTime(HANDLE file);
// The archive (CExeArchive) or standalone (CExeStandalone) object behind the handle.
void* FileGetImpl(HANDLE file);

bool ArchiveFileExists(HArchive archive, uint32_t fileId, uint8_t stream);
bool ArchiveFileExists(HArchive archive, const char16_t* path);
bool ArchiveDeleteFile(HArchive archive, uint32_t fileId);
// An encoded path deletes the whole file id in the default archive, whatever stream it names.
bool FileDelete(const char16_t* path, uint32_t* error);
bool ArchiveGetIdRange(HArchive archive, uint32_t fileId, uint32_t* lowestFileId,
                       uint32_t* highestFileId);
void ArchiveSetAutoFlush(HArchive archive, uint32_t value);
// After a fatal error: skip the leak checks at exit.
void FileSkipExitChecks();

// ---------------------------------------------------------------------------------------------
// Paths are made absolute by the OS layer's record of base procedures (base/rtl/osprocs.h);
// the default keeps absolute paths and puts relative ones under the current folder, with '/'.

// Tests: file objects alive now.
uint32_t FileObjectCount();
