/*
 * Records an installation in the registry, puts the program in place or removes it, and finds a
 * folder that can take it. One static state holds the texts and the registry key's name;
 * InstallSetStrings has to fill it first, because each registry access asserts that the name is
 * there. Reads try the current user's root before the machine's, and later values go to whichever
 * root holds "Path". InstallApply checks its input before it touches the disk, then makes folders,
 * values and image in that order, undoing them if a value or the image fails. Folder checks create
 * the folders for real, write a file there, and then remove what they made.
 */
#include "os/install/install.h"

#include "os/errdump/format.h"
#include "os/install/desktop.h"
#include "os/install/patch.h"
#include "os/path.h"
#include "os/registry.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "platform/window/window.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t INSTALL_STRING_BYTES = 1024;
// Free space a folder needs, in units of 1,000,000 bytes.
constexpr uint64_t INSTALL_REQUIRED_MB = 3600;

// Static, so it starts zeroed. An empty registryFolder means that InstallSetStrings has not run
// yet; there is no separate flag.
struct InstallState {
    char strings[INSTALL_STRINGS][INSTALL_STRING_BYTES];
    uint8_t gameId[INSTALL_GAME_ID_BYTES];
    char16_t gameName[260];
    char16_t registryFolder[260];
    // Empty means that InstallGetFolder uses the real name of the running program file.
    char16_t programNameForTest[PATH_PART_CHARS];
};
InstallState s_install;

const char16_t* RegistryFolder() {
    ASSERTMSG(s_install.registryFolder[0], "s_registryFolder[0]");
    return s_install.registryFolder;
}

// A value of the install key: the current user first, then the machine. 2 user, 1 machine, 0
// not found.
uint32_t ReadString(const char16_t* name, unsigned chars, char16_t* out) {
    // An empty result is the sign for "not found", so the buffer has to start empty even if
    // neither key opens.
    out[0] = 0;
    const HRegKey roots[] = {OS_REG_CURRENT_USER, OS_REG_LOCAL_MACHINE};
    for (uint32_t i = 0; i < 2; ++i) {
        HRegKey key = OsRegOpenKey(roots[i], RegistryFolder(), OS_REG_ACCESS_READ);
        if (!key)
            continue;
        OsRegReadString(key, name, chars, out);
        OsRegCloseKey(key);
        // A value that exists but is empty counts as missing, and the search moves on. The result
        // names the root: i = 0 gives 2 for the user, i = 1 gives 1 for the machine.
        if (out[0])
            return 2 - i;
    }
    return 0;
}

// Writes a value where "Path" was found; nothing without an installation.
bool WriteWherePath(const char16_t* name, const char16_t* text, const uint32_t* number) {
    char16_t path[PATH_MAX_CHARS];
    // The text itself is not needed, just the root it came from. Writing there keeps later values
    // beside the "Path" they belong to.
    const uint32_t where = ReadString(u"Path", PATH_MAX_CHARS, path);
    if (!where)
        return false;
    HRegKey key = OsRegCreateKey(where == 2 ? OS_REG_CURRENT_USER : OS_REG_LOCAL_MACHINE,
                                 RegistryFolder(), OS_REG_ACCESS_ALL);
    if (!key)
        return false;
    // A non-null text selects a string value; with a null text, number must point to a value.
    const bool ok = text ? OsRegWriteString(key, name, text) : OsRegWriteDword(key, name, *number);
    OsRegCloseKey(key);
    return ok;
}

// The text is an argument and not the format, so a percent sign in a path or a system message is
// logged as it stands.
void ShowMessage(uintptr_t owner, uint32_t captionIndex, const char* text, uint32_t type) {
    LogMsg(LOG_INFO, "%s: %s", InstallGetString(captionIndex), text);
    WndMessageBox(owner, InstallGetString(captionIndex), text, type);
}

// A bare file name has no folder part and fails here, which keeps callers from working on an empty
// folder.
bool ProgramFolder(const char16_t* programPath, char16_t* folder) {
    return PathSplit(programPath, folder, PATH_MAX_CHARS, nullptr, 0, nullptr, 0) && folder[0];
}

void WindowsOnly(const char* step) {
    LogMsg(LOG_DEBUG, "Install: %s is not made on this system", step);
}

// Removes the folders a probe or an installation made: from `path` up to `created`.
void RemoveCreated(const char16_t* path, const char16_t* created) {
    if (!created[0])
        return;
    char16_t folder[PATH_MAX_CHARS];
    StrCopy(folder, path, PATH_MAX_CHARS);
    // Nothing shorter than the first created folder may go. With path "/a/b/c" and created "/a/b"
    // the loop removes "/a/b/c" and "/a/b", then stops at "/a", as its length 2 is below 4.
    const unsigned stop = unsigned(std::char_traits<char16_t>::length(created));
    for (;;) {
        unsigned length = unsigned(std::char_traits<char16_t>::length(folder));
        // Cutting off a name leaves the slash before it, which has to go before the lengths are
        // compared. A lone root slash is kept.
        while (length > 1 && PathIsSlash(folder[length - 1]))
            folder[--length] = 0;
        // A folder that cannot be removed ends the walk, since its parents are then not empty
        // either.
        if (length < stop || !PathRemoveDirectory(folder, 0))
            return;
        char16_t* name = PathGetFileName(folder);
        if (name == folder)
            return;
        *name = 0;
    }
}

// Creates every folder of an absolute path; `created` gets the first one that was missing.
bool CreateFolders(const char16_t* full, char16_t* created) {
    created[0] = 0;
    char16_t part[PATH_MAX_CHARS];
    const unsigned length = unsigned(std::char_traits<char16_t>::length(full));
    // Starting at 1 skips the leading slash, and i == length stands for the end of the last name.
    // For "/a/b" the stops are i = 2 ("/a") and i = 4 ("/a/b"). A trailing slash just adds one
    // more stop, at a folder that exists by then.
    for (unsigned i = 1; i <= length; ++i) {
        if (i < length && !PathIsSlash(full[i]))
            continue;
        // The size counts the terminator, so i + 1 copies exactly i characters.
        StrCopy(part, full, i + 1);
        char native[PATH_NATIVE_BYTES];
        if (!OsPathToNative(native, part, PATH_NATIVE_BYTES))
            return false;
        struct stat info {};
        // stat follows links, so a link to a folder passes as a folder.
        if (stat(native, &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                // stat succeeded and left no error of its own, yet callers report errno, so it is
                // set by hand.
                errno = ENOTDIR;
                return false;
            }
            continue;
        }
        if (mkdir(native, 0755) != 0)
            return false;
        // Parents are made first, so the first one missing is the topmost. All folders below it
        // come from this call too, which is what lets RemoveCreated work from this one path.
        if (!created[0])
            StrCopy(created, part, PATH_MAX_CHARS);
    }
    return true;
}

} // namespace

// Runs once per process unless InstallResetForTest clears the state. A null table or a null entry
// gives empty texts, and a null gameId leaves the id zeroed.
void InstallSetStrings(const char* const* strings, const uint8_t* gameId) {
    ASSERTMSG(!s_install.registryFolder[0], "!s_registryFolder[0]");
    for (uint32_t i = 0; i < INSTALL_STRINGS; ++i)
        StrCopy(s_install.strings[i], strings && strings[i] ? strings[i] : "",
                INSTALL_STRING_BYTES);
    if (gameId)
        std::memcpy(s_install.gameId, gameId, INSTALL_GAME_ID_BYTES);
    // String 0 doubles as the game name, used as the last folder name in proposals.
    OsNarrowToWide(s_install.gameName, s_install.strings[0], 260);
    // Filling this also makes InstallStringsSet true and unlocks the registry functions, so it
    // comes after the texts.
    StrPrintf(s_install.registryFolder, 260, u"Software\\Halcyra\\%s", PropGetProductName());
}

bool InstallStringsSet() {
    return s_install.registryFolder[0] != 0;
}

const char16_t* IInStrGetLocalizedGameName() {
    return s_install.gameName;
}

const char* InstallGetString(uint32_t index) {
    // Valid indexes are 0 to 14.
    ASSERTMSG(index < INSTALL_STRINGS, "index < arrsize(s_installStrings)");
    return s_install.strings[index];
}

void InstallGetStringWide(uint32_t index, unsigned chars, char16_t* buffer) {
    OsNarrowToWide(buffer, InstallGetString(index), chars);
}

// With chars 0 the buffer is not touched; otherwise it is empty when 0 is returned for a missing
// or unusable path.
int InstallGetPath(unsigned chars, char16_t* out) {
    char16_t path[PATH_MAX_CHARS];
    if (!chars)
        return 0;
    out[0] = 0;
    if (!ReadString(u"Path", PATH_MAX_CHARS, path) || !PathFromString(path, path, PATH_MAX_CHARS))
        return 0;
    StrCopy(out, path, chars);
    return 1;
}

void InstallGetCdPath(char16_t* out, unsigned chars) {
    if (chars)
        ReadString(u"CD", chars, out);
}

// Unlike ReadString this goes by the success of the read, so a stored 0 is a real territory. A
// stored -1 comes back as -1 and looks the same as an absent value.
int32_t InstallGetTerritory() {
    const HRegKey roots[] = {OS_REG_CURRENT_USER, OS_REG_LOCAL_MACHINE};
    for (HRegKey root : roots) {
        HRegKey key = OsRegOpenKey(root, RegistryFolder(), OS_REG_ACCESS_READ);
        uint32_t value = 0;
        const bool found = key && OsRegReadDword(key, u"Territory", &value);
        OsRegCloseKey(key);
        if (found)
            return int32_t(value);
    }
    return -1;
}

// Chapter 3 becomes the value "Chapter 3" with the text "1". InstallUninstall deletes the numbers
// 1 to 31, so a wider range here needs a wider loop there.
void InstallWriteChapter(uint32_t chapter) {
    char16_t name[32];
    StrPrintf(name, 32, u"%s %d", u"Chapter", int(chapter));
    WriteWherePath(name, u"1", nullptr);
}

void InstallWriteTerritory(int32_t territory) {
    const uint32_t value = uint32_t(territory);
    WriteWherePath(u"Territory", nullptr, &value);
}

void InstallGetUserDataPath(char16_t* out, unsigned chars) {
    ASSERTMSG(out, "userDataPath");
    ASSERTMSG(chars, "chars");
    char16_t folder[PATH_MAX_CHARS];
    out[0] = 0;
    if (GetPersonalDir(folder, PATH_MAX_CHARS))
        StrCopy(out, folder, chars);
}

// With bytes 0 no image is checked or written, and the program already at programPath is recorded
// and started.
int InstallApply(const void* image, size_t bytes, const char16_t* programPath, bool withImage) {
    char16_t path[PATH_MAX_CHARS], folder[PATH_MAX_CHARS], created[PATH_MAX_CHARS];
    if (!programPath || !PathFromString(path, programPath, PATH_MAX_CHARS) ||
        !ProgramFolder(path, folder))
        return 0;
    // Checked before the first change to the disk, so a refused image leaves no folder and no
    // registry value.
    if (bytes && !OsPatchCheckImage(image, bytes))
        return 0;
    // Folder, install values under the user's root (the machine's is not written here).
    if (!CreateFolders(folder, created)) {
        LogMsg(LOG_ERROR, "Install: cannot create the folder (%u)", unsigned(errno));
        return 0;
    }
    HRegKey key = OsRegCreateKey(OS_REG_CURRENT_USER, RegistryFolder(), OS_REG_ACCESS_ALL);
    char16_t own[PATH_MAX_CHARS];
    if (!PathGetProgramFile(own, PATH_MAX_CHARS))
        own[0] = 0;
    // The && chain stops at the first failure, a key that did not open included, and the image is
    // then not written.
    bool ok = key && OsRegWriteString(key, u"Path", path) && OsRegWriteString(key, u"Src", own);
    OsRegCloseKey(key);
    // The program step: the image goes to its own path before anything starts it.
    ok = ok && (!bytes || OsPatch(path, image, bytes, 0));
    // Reached for a failed registry write as well as a failed image write. RemoveCreated gets the
    // first folder made by this call, so a folder that was there before stays.
    if (!ok) {
        HRegKey undo = OsRegOpenKey(OS_REG_CURRENT_USER, RegistryFolder(), OS_REG_ACCESS_ALL);
        OsRegDeleteValue(undo, u"Path");
        OsRegDeleteValue(undo, u"Src");
        OsRegCloseKey(undo);
        RemoveCreated(folder, created);
        return 0;
    }
    // The Start-menu and desktop shortcuts are one desktop entry here; an optional step.
    char native[PATH_NATIVE_BYTES];
    // The result is not looked at: an installation without a desktop entry still counts.
    if (OsPathToNative(native, path, sizeof native))
        InstallWriteDesktopEntry(native, InstallStringsSet() ? InstallGetString(0) : nullptr);
    WindowsOnly("the support web-site shortcuts");
    WindowsOnly("the game-explorer entry");
    WindowsOnly("the media-centre entry");
    WindowsOnly("the uninstall entry");
    // The image is already in place, so null and 0 ask just for the start.
    return OsPatchRun(nullptr, 0, path, withImage) ? 1 : 0;
}

// Without a recorded path it returns silently, without even the closing message.
void InstallUninstall() {
    char16_t path[PATH_MAX_CHARS];
    const uint32_t where = ReadString(u"Path", PATH_MAX_CHARS, path);
    if (!where)
        return;
    char16_t folder[PATH_MAX_CHARS], pattern[PATH_MAX_CHARS];
    if (ProgramFolder(path, folder)) {
        // The program file, its data files beside it and the logs of its folder; a running
        // program's file may go, the process keeps its image.
        OsDeleteFile(path);
        // The extension is added to the whole program path: "/g/qv" gives "/g/qv.dat" and
        // "/g/qv.tmp".
        const char16_t* patterns[] = {u"%s.dat", u"%s.tmp"};
        for (const char16_t* format : patterns) {
            StrPrintf(pattern, PATH_MAX_CHARS, format, path);
            OsDeleteFile(pattern);
        }
        // Folder and pattern are joined without a separator, so the folder has to end in its
        // slash.
        StrPrintf(pattern, PATH_MAX_CHARS, u"%s*.log", folder);
        CArray<PathFoundFile> files;
        PathFindFiles(&files, pattern, PATH_FIND_FILES);
        for (const PathFoundFile& file : files)
            OsDeleteFile(file.path);
        PathRemoveDirectory(folder, 0); // only when nothing else is left in it
    }
    InstallRemoveDesktopEntry();
    WindowsOnly("removing web-site shortcuts, game-explorer, media-centre and uninstall entries");
    // The root itself is opened because the install key is deleted by its path from there. Values
    // under the machine's root are left alone.
    HRegKey user = OsRegOpenKey(OS_REG_CURRENT_USER, u"", OS_REG_ACCESS_ALL);
    if (user) {
        HRegKey key = OsRegOpenKey(OS_REG_CURRENT_USER, RegistryFolder(), OS_REG_ACCESS_ALL);
        for (const char16_t* name : {u"Path", u"Src", u"CD", u"Territory"})
            OsRegDeleteValue(key, name);
        for (uint32_t chapter = 1; chapter < 32; ++chapter) {
            char16_t name[32];
            StrPrintf(name, 32, u"%s %d", u"Chapter", int(chapter));
            OsRegDeleteValue(key, name);
        }
        // Closed before the key it refers to is deleted.
        OsRegCloseKey(key);
        OsRegDeleteKey(user, RegistryFolder());
        OsRegCloseKey(user);
    }
    ShowMessage(0, 0, InstallGetString(14), WND_MB_OK);
}

int InstallIsUserAdmin() {
    return 1;
}

void InstallRunElevated() {
    LogMsg(LOG_DEBUG, "InstallRunElevated: no elevated restart on this system");
}

// Tries three sources in turn: the folder of the recorded installation, the running program's own
// folder unless it is a setup program, and then a writable folder under the user's home.
void InstallGetFolder(unsigned chars, char16_t* out) {
    ASSERTMSG(chars, "chars");
    ASSERTMSG(out, "directory");
    ASSERTMSG(*IInStrGetLocalizedGameName(), "*IInStrGetLocalizedGameName()");
    char16_t path[PATH_MAX_CHARS];
    if (InstallGetPath(PATH_MAX_CHARS, path)) {
        *PathGetFileName(path) = 0;
        StrCopy(out, path, chars);
        return;
    }
    char16_t own[PATH_MAX_CHARS];
    const char16_t* name = s_install.programNameForTest;
    if (!name[0] && PathGetProgramFile(own, PATH_MAX_CHARS))
        name = PathGetFileName(own);
    // StrCmp gives nonzero for a difference, so this branch is for a program that has neither
    // setup name.
    if (StrCmp(name, u"QvSetup") && StrCmp(name, u"QvSetupFull")) {
        if (PathGetProgramFile(own, PATH_MAX_CHARS)) {
            *PathGetFileName(own) = 0;
            StrCopy(out, own, chars);
            return;
        }
    }
    const char* home = std::getenv("HOME");
    char16_t base[PATH_MAX_CHARS];
    // HOME counts only as an absolute path; unset, empty or relative, it is replaced by /tmp.
    if (home && home[0] == '/')
        OsNarrowToWide(base, home, PATH_MAX_CHARS);
    else
        StrCopy(base, u"/tmp", PATH_MAX_CHARS);
    for (const char16_t* sub : {u"Games", u"Documents"}) {
        char16_t folder[PATH_MAX_CHARS];
        StrPrintf(folder, PATH_MAX_CHARS, u"%s/%s", base, sub);
        // The probe removes the folders it made, so the proposed folder may not exist yet when
        // this returns.
        if (InstallProbeGameFolder(PATH_MAX_CHARS, folder)) {
            StrPrintf(out, chars, u"%s/%s", folder, IInStrGetLocalizedGameName());
            return;
        }
    }
    // Neither folder took a file. This last proposal is not probed; InstallCheckFolder gives the
    // reason if it is unusable too.
    StrPrintf(out, chars, u"%s/%s", base, IInStrGetLocalizedGameName());
}

uint32_t InstallProbeFolder(unsigned chars, char16_t* path, char16_t* created) {
    // Cleared before the early returns, so callers can hand it to RemoveCreated whatever the
    // result.
    created[0] = 0;
    if (!path[0])
        return ENOENT;
    char16_t full[PATH_MAX_CHARS];
    if (!PathFromString(full, path, PATH_MAX_CHARS))
        return ENAMETOOLONG;
    // 0 means success to the caller, so a failure that set no errno is reported as EACCES.
    if (!CreateFolders(full, created))
        return errno ? uint32_t(errno) : uint32_t(EACCES);
    char16_t probe[PATH_MAX_CHARS];
    char native[PATH_NATIVE_BYTES];
    if (!PathMake(probe, PATH_MAX_CHARS, full, u"_temp$.dat", nullptr) ||
        !OsPathToNative(native, probe, PATH_NATIVE_BYTES))
        return ENAMETOOLONG;
    // Making a file tests the folder itself, where mode bits would miss a read-only file system.
    // O_EXCL refuses an existing file or link of this name, so the unlink below removes just the
    // file made here.
    const int fd = open(native, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return uint32_t(errno);
    close(fd);
    unlink(native);
    // Written on success alone. RemoveCreated compares lengths with the full path, so callers pass
    // this full form on to it.
    StrCopy(path, full, chars);
    return 0;
}

int InstallProbeGameFolder(unsigned chars, const char16_t* folder) {
    (void)chars;
    if (!folder[0])
        return 0;
    char16_t path[PATH_MAX_CHARS], created[PATH_MAX_CHARS];
    StrPrintf(path, PATH_MAX_CHARS, u"%s/%s", folder, IInStrGetLocalizedGameName());
    const uint32_t error = InstallProbeFolder(PATH_MAX_CHARS, path, created);
    RemoveCreated(path, created);
    return error == 0 ? 1 : 0;
}

int InstallCheckFolderReason(unsigned chars, char16_t* path, char* message, size_t capacity) {
    char16_t created[PATH_MAX_CHARS];
    char16_t probed[PATH_MAX_CHARS];
    // The probe works on a copy, which leaves the caller's path as it was if the folder is
    // refused.
    StrCopy(probed, path, PATH_MAX_CHARS);
    uint32_t error = InstallProbeFolder(PATH_MAX_CHARS, probed, created);
    // A path of 20 characters needs chars to be at least 21, for the terminator.
    if (!error && StrLen(probed) >= chars)
        error = ENAMETOOLONG; // the full path would not fit the caller's buffer
    // From here on an empty message means that the folder is usable.
    message[0] = 0;
    if (error) {
        char16_t reason[256];
        OsFormatSystemError(error, reason, 256);
        char narrow[768];
        OsWideToNarrow(narrow, reason, sizeof narrow);
        std::snprintf(message, capacity, "%s %s (%u)",
                      InstallGetString(error == ENOENT ? 4 : 5), narrow, error);
    } else {
        // Measured before RemoveCreated, while the folder still exists. Division rounds down:
        // 3,599,999,999 bytes give 3599 and are refused, 3,600,000,000 give 3600 and pass.
        const uint64_t available = OsGetDiskFreeSpace(probed) / 1000000;
        if (available < INSTALL_REQUIRED_MB) {
            // String 13 is itself a pattern with places for two numbers; the 2 is the count of
            // values that follow.
            ErrFormatUnsigneds(
                message, capacity, InstallGetString(13),
                "Not enough disk space.\n    Required:  %u MB\n    Available: %u MB", 2,
                unsigned(INSTALL_REQUIRED_MB), unsigned(available));
        }
    }
    RemoveCreated(probed, created);
    if (!message[0]) {
        StrCopy(path, probed, chars);
        return 1;
    }
    return 0;
}

int InstallCheckFolder(uintptr_t owner, unsigned chars, char16_t* path) {
    char message[2048];
    if (InstallCheckFolderReason(chars, path, message, sizeof message))
        return 1;
    ShowMessage(owner, 4, message, WND_MB_OK | WND_MB_ICONERROR);
    return 0;
}

void InstallResetForTest() {
    // Emptying registryFolder is what allows InstallSetStrings to run again; the test program name
    // goes too.
    s_install = InstallState{};
}

void InstallSetProgramNameForTest(const char16_t* name) {
    StrCopy(s_install.programNameForTest, name ? name : u"", PATH_PART_CHARS);
}
