// Paths, folders and text conversion at the system boundary. The program's paths are UTF-16
// and may use either slash; the system's are UTF-8 with '/'. Paths built here use '/'. Path
// operations are lexical (no drive letters, nothing resolved through the file system) and
// compare names without ASCII case.
#pragma once

#include <cstddef>
#include <cstdint>

template <class T> class CArray;

// Wide path buffers, terminator included; a longer path is refused, never cut.
constexpr unsigned PATH_MAX_CHARS = 1024;
// File-name and extension parts.
constexpr unsigned PATH_PART_CHARS = 256;
// Native (UTF-8) path buffers.
constexpr unsigned PATH_NATIVE_BYTES = 4096;

// UTF-16 <-> UTF-8 (the system's code page here). Return the characters written without the
// terminator; text that does not fit is cut before the first character that does not fit
// whole, and the destination is always terminated. Size 0 returns 0.
unsigned OsWideToNarrow(char* dest, const char16_t* source, unsigned destChars);
unsigned OsNarrowToWide(char16_t* dest, const char* source, unsigned destChars);
// A program path as a system path: UTF-8 with '\' turned into '/'. False (and an empty
// destination) when it does not fit.
bool OsPathToNative(char* dest, const char16_t* path, unsigned destBytes);

inline bool PathIsSlash(char16_t ch) {
    return ch == u'/' || ch == u'\\';
}

// The parts of a path: the folder (everything up to and including the last slash), the file
// name and the extension (from the last '.' after the last slash, '.' included). Each output
// may be null; a missing part is empty. False when a part did not fit its buffer (it is then
// cut and terminated).
bool PathSplit(const char16_t* path, char16_t* folder, unsigned folderChars, char16_t* name,
               unsigned nameChars, char16_t* ext, unsigned extChars);
// Joins a folder (a '/' added when it ends in no slash), a file name (leading slashes dropped)
// and an extension (a '.' added when it has none); any may be null. '\' becomes '/'. The result
// is cut at pathChars - 1 and terminated; false when it was cut.
bool PathMake(char16_t* path, unsigned pathChars, const char16_t* folder, const char16_t* name,
              const char16_t* ext);
// The part after the last slash.
const char16_t* PathGetFileName(const char16_t* path);
char16_t* PathGetFileName(char16_t* path);
// The last '.' of the file-name part, or the terminator.
const char16_t* PathGetExtension(const char16_t* path);
char16_t* PathGetExtension(char16_t* path);
// True for the empty path and for one that does not start with a slash.
bool PathIsRelative(const char16_t* path);

// The absolute form of a path, taken relative to the current folder: slashes made '/', runs
// of slashes and "." dropped, ".." taking away the folder before it (never above the root); a
// trailing slash is kept. The file need not exist. False, with an empty destination, when the
// source is empty or the result does not fit. Source and destination may be the same buffer.
bool PathFromString(char16_t* dest, const char16_t* source, unsigned destChars);
// The absolute form of `path` taken relative to `baseDir` (an absolute path is taken as it
// is). False and an empty destination when the base is not an existing folder. The current
// folder is never changed.
bool GetDir(char16_t* dest, const char16_t* path, unsigned destChars, const char16_t* baseDir);

// `from` names a folder even without a trailing slash.
constexpr uint32_t PATH_REL_FOLDER = 0x2;
// The relative path from the source's folder to the target: "." or one ".." per remaining
// folder of the source, then the rest of the target. False when they share no leading
// component.
bool PathMakeRelative(char16_t* dest, uint32_t fromFlags, const char16_t* from, uint32_t toFlags,
                      const char16_t* to, unsigned destChars);

// The program's own file; false and an empty destination when the system cannot tell.
bool PathGetProgramFile(char16_t* dest, unsigned destChars);
// Makes the program's folder the current folder.
bool OsSetCurrentDirToProgram();
// The current folder, without a trailing slash (except the root).
bool OsGetCurrentDirectory(char16_t* dest, unsigned destChars);
bool OsSetCurrentDirectory(const char16_t* dir);
// $TMPDIR when it is an absolute path that fits, else "/tmp/"; always with a trailing slash.
void PathGetTempDir(char16_t* dest, unsigned destChars);

// The user's folders with the product folder "Quillvane" under them: data is $XDG_DATA_HOME
// (else ~/.local/share), configuration $XDG_CONFIG_HOME (else ~/.config). Relative values of
// the variables are ignored.
enum : uint32_t {
    PATH_FOLDER_DATA = 0,
    PATH_FOLDER_CONFIG = 1,
};
// The folder (created when missing), with a trailing slash; its length, or 0 and an empty
// destination when there is no home or it does not fit.
unsigned PathGetUserFolder(uint32_t kind, char16_t* dest, unsigned destChars);
// The user's data folder, where logs and user files go; destChars at least PATH_MAX_CHARS.
// Logs "GetPersonalDir() failed %#x" on failure.
unsigned GetPersonalDir(char16_t* dest, unsigned destChars);
// The same folder as a native path without a trailing slash and not created. Reads only the
// environment when `inSignal` (safe in a signal handler). False when no home is known.
bool OsGetUserFolderNative(uint32_t kind, char* dest, size_t destBytes, bool inSignal);
// Creates a native folder and its parents (mode 0755 less the umask); true when it exists.
bool OsMakeFolders(const char* nativePath);

// PathCreateDirectory flags and results.
enum : uint32_t {
    PATH_CREATE_PARENTS = 0x1, // create every folder along the path
    PATH_CREATE_REPORT_EXISTS = 0x2,
    PATH_CREATE_SYSTEM_ERROR = 0x4, // return the system's error code (errno) instead
    PATH_CREATE_HAS_FILE = 0x8,     // the path ends in a file name; create its folder
};
enum : uint32_t {
    PATH_CREATE_OK = 0,
    PATH_CREATE_FAILED = 1,
    PATH_CREATE_ACCESS_DENIED = 2,
    PATH_CREATE_FILE_EXISTS = 3,
    PATH_CREATE_FOLDER_EXISTS = 4, // only with PATH_CREATE_REPORT_EXISTS
};
uint32_t PathCreateDirectory(const char16_t* path, uint32_t flags);

enum : uint32_t {
    PATH_REMOVE_PARENTS = 0x1, // then each parent in turn while it can be removed (is empty)
    PATH_REMOVE_HAS_FILE = 0x8,
};
// True when the folder itself was removed. Symbolic links are never removed.
bool PathRemoveDirectory(const char16_t* path, uint32_t flags);

// PathFindFiles.
enum : uint32_t {
    PATH_FIND_FILES = 0x1,
    PATH_FIND_FOLDERS = 0x2,
    PATH_FIND_HIDDEN = 0x4, // names starting with '.'
    PATH_FIND_SYSTEM = 0x8, // entries that are neither files nor folders (sockets, devices)
    PATH_FIND_RECURSE = 0x10,
};
enum : uint32_t {
    PATH_KIND_FILE = 0x1,
    PATH_KIND_FOLDER = 0x2,
    PATH_KIND_HIDDEN = 0x4,
    PATH_KIND_SYSTEM = 0x8,
};
struct PathFoundFile {
    uint32_t kind;
    uint64_t size;
    uint64_t writeTime; // 100-ns units since 1601
    char16_t path[PATH_MAX_CHARS];
};
// Appends a record per entry of the pattern's folder whose name matches the pattern's file-name
// part ('*' any run, '?' one character, ASCII case ignored; "*.*" matches every name). With
// PATH_FIND_RECURSE, or "**" in the pattern, subfolders are searched with the same name
// pattern (symbolic links to folders are not followed). Listing errors other than a missing
// folder log "PathFindFiles(%s) failed %#x". A name that is not UTF-8 or a path that does not
// fit a record is skipped with a log line.
void PathFindFiles(CArray<PathFoundFile>* files, const char16_t* pattern, uint32_t flags);

bool OsDeleteFile(const char16_t* path);
// True for an existing entry that is not a folder.
bool OsFileExists(const char16_t* path);
bool OsMoveFile(const char16_t* from, const char16_t* to);
// Bytes free to this user on the path's volume, 0 on failure.
uint64_t OsGetDiskFreeSpace(const char16_t* path);
// The system's text for an error code (errno), line breaks turned into blanks.
void OsFormatSystemError(uint32_t error, char16_t* dest, unsigned destChars);
