/*
 * Implements path handling and basic file-system operations for a program that keeps its paths in
 * UTF-16 while the system takes UTF-8 bytes. Splitting, joining and making relative work on the
 * text alone, and PathFromString adds the current folder and normalises to get an absolute path.
 * Calls that touch the disk first pass through OsPathToNative, which converts the path and turns
 * backslashes into slashes. Listing runs from PathFindFiles into the recursive FindIn, which
 * filters entries with ReadEntry and MatchName. Functions that fill a path buffer mostly leave it
 * empty on failure, so a cut path is not mistaken for a real one.
 */
#include "os/path.h"

#include "os/errdump/format.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/rtl/utf.h"
#include "base/util/pathstr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The last component of both the data and the configuration folder, so a change here makes the
// program look for its user files in a new place.
constexpr const char* PATH_PRODUCT_FOLDER = "Quillvane";

// Folds A to Z only, as in 'Q' (81) to 'q' (113). Accented and other letters stay as they are and
// compare exactly.
char16_t Fold(char16_t ch) {
    return (ch >= u'A' && ch <= u'Z') ? char16_t(ch + 32) : ch;
}

// Lexical normalisation of an absolute path (it starts with a slash) into `out`.
bool Normalise(const char16_t* in, char16_t* dest, unsigned destChars, bool keepTrailing) {
    // Builds the result one component at a time, so "/a/b/../c" grows to "/a/b", shrinks to "/a"
    // and ends as "/a/c". The disk is not consulted: a ".." after a symbolic link removes the
    // link's name, wherever the link leads.
    PathOut out{dest, destChars, 0, true};
    out.Put(u'/');
    for (const char16_t* p = in; *p;) {
        while (PathIsSlash(*p))
            ++p;
        const char16_t* start = p;
        while (*p && !PathIsSlash(*p))
            ++p;
        const unsigned length = unsigned(p - start);
        // An empty component is what remains after trailing slashes. Neither it nor "." adds
        // anything to the result.
        if (length == 0 || (length == 1 && start[0] == u'.'))
            continue;
        if (length == 2 && start[0] == u'.' && start[1] == u'.') {
            // Drops the last name back to its slash. The leading slash is never removed, so ".."
            // at the root stays at the root.
            while (out.used > 1 && dest[out.used - 1] != u'/')
                --out.used;
            if (out.used > 1)
                --out.used; // the slash before the removed name
            // The length was lowered directly and not through Put, so the terminator has to be
            // written by hand.
            dest[out.used] = 0;
            continue;
        }
        // At length 1 the result is just the root slash, which already separates the first name.
        if (out.used > 1)
            out.Put(u'/');
        out.Put(start, length);
        if (!out.fits)
            return false;
    }
    // The root already ends in a slash and must not get a second one.
    if (keepTrailing && out.used > 1)
        out.Put(u'/');
    return out.fits;
}

// Simple wildcards over wide names, ASCII case ignored.
bool Match(const char16_t* pattern, const char16_t* name) {
    // `star` is the pattern just after the last run of stars and `retry` the place in the name
    // where that part was last tried. On a mismatch the star takes in one more character and the
    // comparison resumes from there. With "*.tx" and "a.t.tx", the try at index 1 fails at the
    // second dot, and the one at index 3 succeeds. Only the last star needs to be remembered, so
    // there is no recursion.
    const char16_t* star = nullptr;
    const char16_t* retry = nullptr;
    while (*name) {
        if (*pattern == u'*') {
            while (*pattern == u'*')
                ++pattern;
            star = pattern;
            retry = name;
        } else if (*pattern && (*pattern == u'?' || Fold(*pattern) == Fold(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star;
            name = ++retry;
        } else {
            return false;
        }
    }
    // Stars left over when the name has ended match the empty text.
    while (*pattern == u'*')
        ++pattern;
    return *pattern == 0;
}

bool MatchName(const char16_t* pattern, const char16_t* name) {
    if (Match(pattern, name))
        return true;
    // "x.*" also matches "x": a missing extension counts as an empty one.
    const unsigned length = StrLen(pattern);
    // "readme.*" fails against "readme" because of the dot, then is tried again as "readme". In
    // the same way "*.*" becomes "*" and matches names without a dot.
    if (length >= 2 && pattern[length - 2] == u'.' && pattern[length - 1] == u'*') {
        char16_t shorter[PATH_MAX_CHARS];
        if (length - 2 >= PATH_MAX_CHARS)
            return false;
        MemCopy(shorter, pattern, (length - 2) * sizeof(char16_t));
        shorter[length - 2] = 0;
        return Match(shorter, name);
    }
    return false;
}

// One entry of a listing, with the rules on hidden and system entries applied; false to skip.
struct FoundEntry {
    uint32_t kind;
    // Set when the entry itself is a symbolic link, although `kind` and `info` then describe its
    // target. FindIn uses it to avoid descending through links.
    bool link;
    struct stat info;
    char16_t name[PATH_PART_CHARS * 4];
};
bool ReadEntry(int dirFd, const char* name, uint32_t flags, const char16_t* pattern,
               FoundEntry* entry) {
    if (!std::strcmp(name, ".") || !std::strcmp(name, ".."))
        return false;
    // The first query looks at the entry itself, to learn whether it is a link. For a link the
    // second one replaces `info` with the target's data.
    if (fstatat(dirFd, name, &entry->info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    entry->link = S_ISLNK(entry->info.st_mode);
    if (entry->link && fstatat(dirFd, name, &entry->info, 0) != 0)
        return false; // a dangling link
    const mode_t mode = entry->info.st_mode;
    // Whatever is neither a folder nor a regular file, such as a socket, pipe or device, counts as
    // a system entry.
    entry->kind = S_ISDIR(mode)   ? PATH_KIND_FOLDER
                  : S_ISREG(mode) ? PATH_KIND_FILE
                                  : PATH_KIND_SYSTEM;
    if (name[0] == '.')
        entry->kind |= PATH_KIND_HIDDEN;
    if ((entry->kind & PATH_KIND_HIDDEN) && !(flags & PATH_FIND_HIDDEN))
        return false;
    if ((entry->kind & PATH_KIND_SYSTEM) && !(flags & PATH_FIND_SYSTEM))
        return false;
    bool complete = false;
    Utf8ToUtf16(entry->name, name, PATH_PART_CHARS * 4, &complete);
    // The caller gets the path in UTF-16 and has to be able to convert it back to the same bytes
    // to open the file, so a name that was cut or is not valid UTF-8 is left out.
    if (!complete || !Utf8IsValid(name)) {
        LogMsg(LOG_INFO, "PathFindFiles(%S) skipped a name that is not UTF-8", pattern);
        return false;
    }
    return true;
}

void FindIn(CArray<PathFoundFile>* files, const char16_t* folder, const char16_t* namePattern,
            const char16_t* pattern, uint32_t flags, bool recurse, unsigned depth) {
    // An empty folder means the current one. The "." serves only to open it, and the result paths
    // are still built from `folder` as given.
    char native[PATH_NATIVE_BYTES];
    if (!OsPathToNative(native, folder[0] ? folder : u".", sizeof native))
        return;
    DIR* dir = opendir(native);
    if (!dir) {
        const int error = errno;
        // A folder that does not exist is an ordinary empty result and is not logged.
        if (error != ENOENT && error != ENOTDIR)
            LogMsg(LOG_ERROR, "PathFindFiles(%S) failed %#x", pattern, unsigned(error));
        // Logging may change errno, so the value from opendir is put back for the caller.
        errno = error;
        return;
    }
    // This descriptor belongs to `dir` and is closed with it, so it must not be closed separately
    // or used after closedir.
    const int dirFd = dirfd(dir);
    FoundEntry entry;
    char16_t full[PATH_MAX_CHARS];
    // First the matches in this folder, then the subfolders.
    for (int pass = 0; pass < (recurse ? 2 : 1); ++pass) {
        if (pass)
            rewinddir(dir);
        while (dirent* d = readdir(dir)) {
            // The filter applies in both passes: without PATH_FIND_HIDDEN a hidden folder is
            // neither listed nor searched.
            if (!ReadEntry(dirFd, d->d_name, flags, pattern, &entry))
                continue;
            const bool isFolder = entry.kind & PATH_KIND_FOLDER;
            // System entries need no PATH_FIND_FILES, because ReadEntry has already dropped them
            // unless PATH_FIND_SYSTEM was given.
            if (pass == 0 &&
                !(isFolder ? (flags & PATH_FIND_FOLDERS)
                           : (flags & PATH_FIND_FILES) || (entry.kind & PATH_KIND_SYSTEM)))
                continue;
            if (pass == 0 && !MatchName(namePattern, entry.name))
                continue;
            // Links are not entered because they could lead back to a parent and repeat the tree.
            // The depth limit also bounds the stack and the open descriptors, as each level keeps
            // its folder open while the deeper ones run.
            if (pass == 1 && (!isFolder || entry.link || depth >= 64))
                continue;
            if (!PathMake(full, PATH_MAX_CHARS, folder, entry.name, nullptr)) {
                LogMsg(LOG_ERROR, "PathFindFiles(%S) skipped a path too long", pattern);
                continue;
            }
            if (pass == 1) {
                char16_t sub[PATH_MAX_CHARS];
                if (PathMake(sub, PATH_MAX_CHARS, full, u"", nullptr))
                    FindIn(files, sub, namePattern, pattern, flags, true, depth + 1);
                continue;
            }
            // Added only after every check has passed, so the array never holds a half-filled
            // entry.
            PathFoundFile* found = files->New();
            found->kind = entry.kind;
            found->size = isFolder ? 0 : uint64_t(entry.info.st_size);
            // File times count units of 100 nanoseconds, so a fraction of 500,000,000 ns adds
            // 5,000,000 units.
            found->writeTime = TimeUnixToFileTime(uint64_t(entry.info.st_mtim.tv_sec)) +
                               uint64_t(entry.info.st_mtim.tv_nsec) / 100;
            StrCopy(found->path, full, PATH_MAX_CHARS);
        }
    }
    closedir(dir);
}

// The size of `native` is not passed, so the caller's buffer must hold PATH_NATIVE_BYTES.
bool NativeOf(const char16_t* path, char* native) {
    ASSERTMSG(path, "path");
    return OsPathToNative(native, path, PATH_NATIVE_BYTES);
}

} // namespace

unsigned OsWideToNarrow(char* dest, const char16_t* source, unsigned destChars) {
    ASSERTMSG(destChars != unsigned(-1), "destChars != (unsigned)-1");
    // Returns before `dest` is checked, so a null buffer is allowed when its size is zero.
    if (!destChars)
        return 0;
    ASSERTMSG(dest != nullptr, "dest != NULL");
    return Utf16ToUtf8(dest, source, destChars);
}

unsigned OsNarrowToWide(char16_t* dest, const char* source, unsigned destChars) {
    ASSERTMSG(destChars != unsigned(-1), "destChars != (unsigned)-1");
    if (!destChars)
        return 0;
    ASSERTMSG(dest != nullptr, "dest != NULL");
    return Utf8ToUtf16(dest, source, destChars);
}

bool OsPathToNative(char* dest, const char16_t* path, unsigned destBytes) {
    ASSERTMSG(dest && destBytes, "dest");
    bool complete = false;
    const unsigned n = Utf16ToUtf8(dest, path, destBytes, &complete);
    // A path that does not fit is refused and not cut, since the shortened text could name a
    // different file.
    if (!complete) {
        dest[0] = 0;
        return false;
    }
    // Replacing single bytes cannot damage other characters: in UTF-8 every byte of a multi-byte
    // character is 0x80 or above.
    for (unsigned i = 0; i < n; ++i)
        if (dest[i] == '\\')
            dest[i] = '/';
    return true;
}

// Cuts the path at the start of the file name and at its last dot, so "/a/b.tar.gz" gives "/a/",
// "b.tar" and ".gz". The folder keeps its slash and the extension its dot. The outputs must not be
// the input buffer, because the path is still being read after the first part has been written.
bool PathSplit(const char16_t* path, char16_t* folder, unsigned folderChars, char16_t* name,
               unsigned nameChars, char16_t* ext, unsigned extChars) {
    ASSERTMSG(path, "path");
    ASSERTMSG(path != folder, "path != dir");
    ASSERTMSG(path != name, "path != fname");
    ASSERTMSG(path != ext, "path != ext");
    const char16_t* base = PathGetFileName(path);
    const char16_t* dot = PathGetExtension(path);
    const char16_t* end = dot + StrLen(dot);
    bool fits = true;
    PathCopyPart(folder, folderChars, path, unsigned(base - path), &fits);
    PathCopyPart(name, nameChars, base, unsigned(dot - base), &fits);
    PathCopyPart(ext, extChars, dot, unsigned(end - dot), &fits);
    return fits;
}

bool PathMake(char16_t* path, unsigned pathChars, const char16_t* folder, const char16_t* name,
              const char16_t* ext) {
    ASSERTMSG(path && pathChars, "path");
    ASSERTMSG(path != folder, "path != dir");
    ASSERTMSG(path != name, "path != fname");
    ASSERTMSG(path != ext, "path != ext");
    return PathStrMake(path, pathChars, folder, name, ext);
}

// Returns a pointer into `path`, just after the last slash. A path that ends in a slash yields the
// empty string. Callers also write a terminator at this place to cut the name off and keep the
// folder.
const char16_t* PathGetFileName(const char16_t* path) {
    ASSERTMSG(path, "path");
    const char16_t* name = path;
    for (const char16_t* p = path; *p; ++p)
        if (PathIsSlash(*p))
            name = p + 1;
    return name;
}

char16_t* PathGetFileName(char16_t* path) {
    return const_cast<char16_t*>(PathGetFileName(static_cast<const char16_t*>(path)));
}

// Looks only inside the file name, so the dot in "a.b/c" does not count. Without a dot the result
// points at the terminator and is never null. For ".profile" the whole name is the extension.
const char16_t* PathGetExtension(const char16_t* path) {
    ASSERTMSG(path, "path");
    const char16_t* name = PathGetFileName(path);
    const char16_t* dot = nullptr;
    for (const char16_t* p = name; *p; ++p)
        if (*p == u'.')
            dot = p;
    return dot ? dot : name + StrLen(name);
}

char16_t* PathGetExtension(char16_t* path) {
    return const_cast<char16_t*>(PathGetExtension(static_cast<const char16_t*>(path)));
}

bool PathIsRelative(const char16_t* path) {
    ASSERTMSG(path, "src");
    // Only a leading slash makes a path absolute, so one that starts with a drive letter is
    // treated as relative.
    return !PathIsSlash(path[0]);
}

bool OsGetCurrentDirectory(char16_t* dest, unsigned destChars) {
    ASSERTMSG(dest && destChars, "dest");
    char native[PATH_NATIVE_BYTES];
    bool complete = false;
    if (!getcwd(native, sizeof native)) {
        dest[0] = 0;
        return false;
    }
    Utf8ToUtf16(dest, native, destChars, &complete);
    if (!complete)
        dest[0] = 0;
    return complete;
}

bool OsSetCurrentDirectory(const char16_t* dir) {
    ASSERTMSG(dir, "dir");
    char native[PATH_NATIVE_BYTES];
    return NativeOf(dir, native) && chdir(native) == 0;
}

// With "/home/u" as the current folder, "../v/" becomes "/home/u/../v/" and then "/home/v/". An
// empty source fails. Since `dest` may be the source buffer, a failure can also wipe the source.
bool PathFromString(char16_t* dest, const char16_t* source, unsigned destChars) {
    ASSERTMSG(dest, "dst");
    ASSERTMSG(source, "src");
    ASSERTMSG(destChars, "dstChars");
    // Room for the current folder, a slash and the source.
    char16_t work[2 * PATH_MAX_CHARS + PATH_NATIVE_BYTES];
    PathOut in{work, unsigned(sizeof work / sizeof work[0]), 0, true};
    work[0] = 0;
    const unsigned length = StrLen(source);
    bool ok = length != 0;
    if (ok && PathIsRelative(source)) {
        ok = OsGetCurrentDirectory(work, PATH_NATIVE_BYTES);
        // The current folder was written straight into the buffer, so the length has to be set
        // before more is appended. If that folder is the root, the doubled slash disappears in
        // Normalise.
        in.used = StrLen(work);
        in.Put(u'/');
    }
    if (ok) {
        in.Put(source, length); // copied before `dest` is written: they may alias
        // ".." may shorten a path that is too long on the way, so normalise in full first.
        char16_t norm[sizeof work / sizeof work[0]];
        // The source's last character decides whether a trailing slash is kept. It is read here,
        // while `dest` is still untouched.
        ok = in.fits &&
             Normalise(work, norm, sizeof norm / sizeof norm[0], PathIsSlash(source[length - 1]));
        ok = ok && StrLen(norm) < destChars;
        if (ok)
            StrCopy(dest, norm, destChars);
    }
    if (!ok)
        dest[0] = 0;
    return ok;
}

// Resolves `path` against `baseDir`. The base must be an existing folder even when `path` is
// absolute and the base adds nothing to the result.
bool GetDir(char16_t* dest, const char16_t* path, unsigned destChars, const char16_t* baseDir) {
    ASSERTMSG(baseDir, "baseDir");
    ASSERTMSG(dest && path, "dst");
    ASSERTMSG(destChars, "dstChars");
    char16_t base[PATH_MAX_CHARS];
    if (!PathFromString(base, baseDir, PATH_MAX_CHARS)) {
        if (PathIsRelative(baseDir) && baseDir[0])
            LogMsg(LOG_ERROR, "GetDir() failed %#x", unsigned(errno));
        dest[0] = 0;
        return false;
    }
    char native[PATH_NATIVE_BYTES];
    struct stat info {};
    if (!OsPathToNative(native, base, sizeof native) || stat(native, &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
        dest[0] = 0;
        return false;
    }
    if (!PathIsRelative(path))
        return PathFromString(dest, path, destChars);
    // Twice the usual size, so that a long join which ".." shortens again is measured only after
    // normalising.
    char16_t joined[2 * PATH_MAX_CHARS];
    if (!PathMake(joined, 2 * PATH_MAX_CHARS, base, path, nullptr)) {
        dest[0] = 0;
        return false;
    }
    return PathFromString(dest, joined, destChars);
}

bool PathMakeRelative(char16_t* dest, uint32_t fromFlags, const char16_t* from, uint32_t toFlags,
                      const char16_t* to, unsigned destChars) {
    ASSERTMSG(dest, "dst");
    ASSERTMSG(from, "from");
    ASSERTMSG(to, "to");
    ASSERTMSG(destChars, "dstChars");
    (void)toFlags;
    // Written before `from` and `to` are read, so neither may share the buffer with `dest`.
    dest[0] = 0;
    // The source's folder: the whole source when it names a folder.
    const unsigned fromLength =
        (fromFlags & PATH_REL_FOLDER) ? StrLen(from) : unsigned(PathGetFileName(from) - from);
    // The longest common run of whole components (slashes of either kind alike, ASCII case
    // ignored); `prefix` ends at a slash or terminator of both.
    int prefix = -1;
    // For the file "/a/b/c.txt" and the target "/a/d/e", the slashes at 0 and 2 agree and 'b'
    // differs from 'd', so `prefix` is 2. One folder, "b", remains on the source side, and the
    // result is ".." followed by "/d/e".
    for (unsigned n = 0;; ++n) {
        const char16_t a = n < fromLength ? from[n] : 0;
        const char16_t b = to[n];
        const bool aEnd = !a || PathIsSlash(a);
        const bool bEnd = !b || PathIsSlash(b);
        // The prefix moves only where both paths end a component, so "/ab" and "/ac" share the
        // root and not "/a".
        if (aEnd && bEnd) {
            prefix = int(n);
            if (!a || !b)
                break;
            continue;
        }
        if (aEnd || bEnd || Fold(a) != Fold(b))
            break;
    }
    // Two paths that start with a slash always share at least the root. Relative paths whose first
    // components differ, such as "a/b" and "c/d", have no known relation, so there is no answer.
    if (prefix < 0 || (prefix == 0 && !PathIsSlash(from[0])))
        return false;
    PathOut out{dest, destChars, 0, true};
    // One ".." per folder of the source after the common part.
    unsigned ups = 0;
    // A run of slashes is skipped as one, so `ups` counts names and not slashes.
    for (unsigned n = unsigned(prefix); n < fromLength;) {
        while (n < fromLength && PathIsSlash(from[n]))
            ++n;
        if (n >= fromLength)
            break;
        while (n < fromLength && !PathIsSlash(from[n]))
            ++n;
        ++ups;
    }
    // The target lies in the source's folder or below it: from folder "/a" to "/a/b" the result is
    // "./b", and for the same folder it is ".".
    if (!ups) {
        out.Put(u'.');
    } else {
        for (unsigned i = 0; i < ups; ++i) {
            if (i)
                out.Put(u'/');
            out.Put(u"..", 2);
        }
    }
    if (to[prefix]) {
        ASSERTMSG(PathIsSlash(to[prefix]), "IsSlash(to[prefixLength])");
        // The rest begins with its own slash, so no separator is put after the dots.
        for (const char16_t* p = to + prefix; *p; ++p)
            out.Put(PathIsSlash(*p) ? u'/' : *p);
    }
    if (!out.fits)
        dest[0] = 0;
    return out.fits;
}

bool PathGetProgramFile(char16_t* dest, unsigned destChars) {
    ASSERTMSG(dest && destChars, "dst");
    char native[PATH_NATIVE_BYTES];
    // readlink writes no terminator, so one byte is held back for the one added below.
    const ssize_t n = readlink("/proc/self/exe", native, sizeof native - 1);
    bool complete = false;
    if (n > 0) {
        native[n] = 0;
        Utf8ToUtf16(dest, native, destChars, &complete);
    } else {
        LogMsg(LOG_ERROR, "GetModuleName() failed %#x", unsigned(errno));
    }
    if (!complete)
        dest[0] = 0;
    return complete;
}

bool OsSetCurrentDirToProgram() {
    char16_t program[PATH_MAX_CHARS];
    if (!PathGetProgramFile(program, PATH_MAX_CHARS))
        return false;
    *PathGetFileName(program) = 0;
    return OsSetCurrentDirectory(program);
}

// Uses TMPDIR only when it is an absolute path that converts and fits, and "/tmp/" otherwise.
// Neither folder is checked for existence.
void PathGetTempDir(char16_t* dest, unsigned destChars) {
    ASSERTMSG(dest, "dst");
    ASSERTMSG(destChars, "dstChars");
    const char* tmp = getenv("TMPDIR");
    if (tmp && tmp[0] == '/') {
        char16_t wide[PATH_MAX_CHARS];
        bool complete = false;
        Utf8ToUtf16(wide, tmp, PATH_MAX_CHARS, &complete);
        if (complete && PathFromString(dest, wide, destChars)) {
            const unsigned n = StrLen(dest);
            // A successful PathFromString gives at least "/", so n - 1 is a valid index. A missing
            // slash needs one more character besides the terminator: "/var/t" (6) needs a buffer
            // of 8.
            if (dest[n - 1] == u'/' || n + 1 < destChars) {
                if (dest[n - 1] != u'/')
                    StrCat(dest, u"/", destChars);
                return;
            }
        }
    }
    StrCopy(dest, u"/tmp/", destChars);
}

// Tries the XDG variable first, then HOME, then the user database, and ignores values that are not
// absolute. With HOME set to "/home/u" the data folder lies under "/home/u/.local/share". Nothing
// is created here.
bool OsGetUserFolderNative(uint32_t kind, char* dest, size_t destBytes, bool inSignal) {
    ASSERT(kind == PATH_FOLDER_DATA || kind == PATH_FOLDER_CONFIG);
    const char* xdg = getenv(kind == PATH_FOLDER_DATA ? "XDG_DATA_HOME" : "XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return ErrFormat(dest, destBytes, "%s/%s", xdg, PATH_PRODUCT_FOLDER) < destBytes;
    const char* home = getenv("HOME");
    // Must outlive the formatting at the end, because the home folder found by getpwuid_r points
    // into it.
    char buffer[1024];
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r may take locks or allocate memory, so it must not run in a signal handler. There,
    // only the environment is used.
    if ((!home || home[0] != '/') && !inSignal &&
        getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        home = found->pw_dir;
    if (!home || home[0] != '/') {
        if (destBytes)
            dest[0] = 0;
        return false;
    }
    const char* under = kind == PATH_FOLDER_DATA ? ".local/share" : ".config";
    return ErrFormat(dest, destBytes, "%s/%s/%s", home, under, PATH_PRODUCT_FOLDER) < destBytes;
}

bool OsMakeFolders(const char* nativePath) {
    char partial[PATH_NATIVE_BYTES];
    const size_t length = std::strlen(nativePath);
    if (length == 0 || length >= sizeof partial)
        return false;
    std::memcpy(partial, nativePath, length + 1);
    // Cuts the copy at each slash in turn, so "/a/b/c" creates "/a" and then "/a/b", with the
    // whole path made after the loop. Starting at 1 skips the root.
    for (size_t n = 1; n < length; ++n) {
        if (partial[n] != '/')
            continue;
        partial[n] = 0;
        // The result is ignored because parents that already exist make mkdir fail. The stat at
        // the end decides whether the folder is there.
        mkdir(partial, 0755);
        partial[n] = '/';
    }
    mkdir(partial, 0755);
    struct stat info {};
    return stat(partial, &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folder when it is missing and returns the length with the trailing slash, or 0 on
// failure.
unsigned PathGetUserFolder(uint32_t kind, char16_t* dest, unsigned destChars) {
    ASSERTMSG(dest && destChars, "dst");
    char native[PATH_NATIVE_BYTES];
    bool complete = false;
    if (OsGetUserFolderNative(kind, native, sizeof native, false) && OsMakeFolders(native)) {
        const unsigned n = Utf8ToUtf16(dest, native, destChars, &complete);
        if (complete && n + 1 < destChars) {
            dest[n] = u'/';
            dest[n + 1] = 0;
            return n + 1;
        }
    }
    dest[0] = 0;
    return 0;
}

unsigned GetPersonalDir(char16_t* dest, unsigned destChars) {
    ASSERTMSG(destChars >= PATH_MAX_CHARS, "chars>=MAX_PATH");
    // Keeps an error left over from an earlier call out of the log message.
    errno = 0;
    const unsigned n = PathGetUserFolder(PATH_FOLDER_DATA, dest, destChars);
    if (!n)
        LogMsg(LOG_ERROR, "GetPersonalDir() failed %#x", unsigned(errno));
    return n;
}

// Results come in two forms: with PATH_CREATE_SYSTEM_ERROR a failure is the system's error number,
// and otherwise one of the PATH_CREATE codes.
uint32_t PathCreateDirectory(const char16_t* path, uint32_t flags) {
    ASSERTMSG(path, "path");
    const bool systemError = flags & PATH_CREATE_SYSTEM_ERROR;
    char16_t full[PATH_MAX_CHARS];
    char native[PATH_NATIVE_BYTES];
    if (!PathFromString(full, path, PATH_MAX_CHARS) || !OsPathToNative(native, full, sizeof native))
        return systemError ? uint32_t(ENAMETOOLONG) : PATH_CREATE_FAILED;
    if (flags & PATH_CREATE_HAS_FILE) {
        *PathGetFileName(full) = 0;
        OsPathToNative(native, full, sizeof native);
    }
    size_t length = std::strlen(native);
    // With a trailing slash left on, the loop over the parents would already create the last
    // folder, and the final mkdir would then report it as existing. The root keeps its single
    // slash.
    while (length > 1 && native[length - 1] == '/')
        native[--length] = 0;
    int result = 0;
    if (flags & PATH_CREATE_PARENTS) {
        for (size_t n = 1; n < length; ++n) {
            if (native[n] != '/')
                continue;
            native[n] = 0;
            // Errors here are ignored, since most often the parent exists. A real failure shows up
            // again in the final mkdir.
            mkdir(native, 0755);
            native[n] = '/';
        }
    }
    result = mkdir(native, 0755);
    if (result == 0)
        return PATH_CREATE_OK;
    // Saved at once, because the stat below may overwrite errno.
    const int error = errno;
    struct stat info {};
    const bool exists = error == EEXIST;
    const bool statOk = exists && stat(native, &info) == 0;
    const bool isFolder = statOk && S_ISDIR(info.st_mode);
    // An existing folder counts as success unless PATH_CREATE_REPORT_EXISTS asks for it, in which
    // case EEXIST is returned. Something else under that name gives EEXIST either way.
    if (systemError) {
        if (exists && isFolder && !(flags & PATH_CREATE_REPORT_EXISTS))
            return PATH_CREATE_OK;
        return uint32_t(error);
    }
    if (error == EACCES || error == EPERM)
        return PATH_CREATE_ACCESS_DENIED;
    // The name can exist while stat fails, as with a dangling link. That counts as a plain
    // failure.
    if (!exists || !statOk)
        return PATH_CREATE_FAILED;
    if (!isFolder)
        return PATH_CREATE_FILE_EXISTS;
    return (flags & PATH_CREATE_REPORT_EXISTS) ? PATH_CREATE_FOLDER_EXISTS : PATH_CREATE_OK;
}

bool PathRemoveDirectory(const char16_t* path, uint32_t flags) {
    ASSERTMSG(path, "path");
    char16_t full[PATH_MAX_CHARS];
    if (!PathFromString(full, path, PATH_MAX_CHARS))
        return false;
    if (flags & PATH_REMOVE_HAS_FILE)
        *PathGetFileName(full) = 0;
    char native[PATH_NATIVE_BYTES];
    if (!OsPathToNative(native, full, sizeof native))
        return false;
    size_t length = std::strlen(native);
    // The loop over the parents cuts at the last slash. A trailing one would make it try the
    // folder just removed again and stop there.
    while (length > 1 && native[length - 1] == '/')
        native[--length] = 0;
    // rmdir refuses a symbolic link, so a link is never followed out of the tree.
    const bool removed = rmdir(native) == 0;
    if (removed && (flags & PATH_REMOVE_PARENTS)) {
        // Works upwards, so after "/a/b/c" it tries "/a/b" and then "/a". It ends at the first
        // folder that cannot be removed, usually because it is not empty, and never tries the
        // root. The return value speaks only for the folder that was named.
        while (char* slash = std::strrchr(native, '/')) {
            if (slash == native)
                break;
            *slash = 0;
            if (rmdir(native) != 0)
                break;
        }
    }
    return removed;
}

void PathFindFiles(CArray<PathFoundFile>* files, const char16_t* pattern, uint32_t flags) {
    ASSERTMSG(files, "files");
    ASSERTMSG(pattern, "pattern");
    char16_t folder[PATH_MAX_CHARS];
    if (!PathSplit(pattern, folder, PATH_MAX_CHARS, nullptr, 0, nullptr, 0))
        return;
    const char16_t* namePattern = PathGetFileName(pattern);
    const bool recurse = (flags & PATH_FIND_RECURSE) || StrStr(pattern, u"**");
    FindIn(files, folder, namePattern, pattern, flags, recurse, 0);
}

// Removes a symbolic link itself and not its target.
bool OsDeleteFile(const char16_t* path) {
    char native[PATH_NATIVE_BYTES];
    return NativeOf(path, native) && unlink(native) == 0;
}

bool OsFileExists(const char16_t* path) {
    char native[PATH_NATIVE_BYTES];
    struct stat info {};
    // Anything that is not a folder counts, devices included. Links are followed, so a dangling
    // one does not exist.
    return NativeOf(path, native) && stat(native, &info) == 0 && !S_ISDIR(info.st_mode);
}

// An existing file at the target is replaced in one step. rename cannot move between file systems,
// so such a move returns false.
bool OsMoveFile(const char16_t* from, const char16_t* to) {
    char nativeFrom[PATH_NATIVE_BYTES], nativeTo[PATH_NATIVE_BYTES];
    return NativeOf(from, nativeFrom) && NativeOf(to, nativeTo) &&
           rename(nativeFrom, nativeTo) == 0;
}

// An empty path means the current folder. Zero can mean a full disk or a failed query.
uint64_t OsGetDiskFreeSpace(const char16_t* path) {
    char native[PATH_NATIVE_BYTES];
    struct statvfs info {};
    if (!NativeOf(path, native) || statvfs(native[0] ? native : ".", &info) != 0)
        return 0;
    // The blocks available to ordinary users exclude those the file system reserves, so this
    // figure is usually the smaller one. The cast makes the product 64 bits wide.
    const uint64_t available = uint64_t(info.f_bavail) * info.f_frsize;
    const uint64_t free = uint64_t(info.f_bfree) * info.f_frsize;
    return available < free ? available : free;
}

void OsFormatSystemError(uint32_t error, char16_t* dest, unsigned destChars) {
    ASSERTMSG(dest && destChars, "chars");
    char text[512];
    // This form may return a fixed string and leave `text` unused, so only the returned pointer is
    // read.
    const char* message = strerror_r(int(error), text, sizeof text); // the GNU form
    Utf8ToUtf16(dest, message, destChars);
    // Keeps the message on one line, so that it can be put inside another message.
    for (char16_t* p = dest; *p; ++p)
        if (*p == u'\r' || *p == u'\n')
            *p = u' ';
}
