/*
 * Keeps a registry of keys and values in ordinary folders and text files. A key is a folder below
 * the user's root or one of the machine-wide roots, and its values are lines of one file in that
 * folder. A handle holds just a root and a relative path, so each read finds the folder, loads the
 * file and checks every line before a value is looked up. Each write does the same under a file
 * lock, edits a copy of the bytes and replaces the file by a rename. Machine-wide keys are read
 * only, and a damaged file is never overwritten.
 */
#include "os/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/path.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"

// A handle keeps no open file and no cached values, so it sees changes made through other handles
// or by other processes at its next call. The path is relative to the root, which is worked out
// again each time.
struct OsRegKey {
    uint32_t root; // REG_ROOT_*
    uint32_t access;
    bool isRoot;
    char path[PATH_NATIVE_BYTES]; // folded components joined by '/', "" for the root itself
};

namespace {

enum : uint32_t {
    REG_ROOT_MACHINE = 0,
    REG_ROOT_USER = 1,
};

// The two roots are static objects. The isRoot mark keeps OsRegCloseKey from freeing them.
OsRegKey s_machineRoot = {REG_ROOT_MACHINE, OS_REG_ACCESS_READ, true, {}};
OsRegKey s_userRoot = {REG_ROOT_USER, OS_REG_ACCESS_ALL, true, {}};

// The leading '=' keeps the store's own files apart from subkeys, because AppendKeyPath refuses
// components that begin with it. Values and subfolders can therefore share one folder without
// clashing.
constexpr char REG_VALUES_FILE[] = "=values";
constexpr char REG_TEMP_PREFIX[] = "=values.";
constexpr char REG_HEADER[] = "QVREG 1\n";
// The array's terminator is not part of the file, so it is taken off.
constexpr unsigned REG_HEADER_BYTES = sizeof(REG_HEADER) - 1;
// Linux file systems commonly limit one name to this many bytes. It is compared with the encoded
// length, not with the number of characters.
constexpr unsigned REG_NAME_MAX_BYTES = 255;
// Room left in a native path for the root folder and the file name.
constexpr unsigned REG_KEY_PATH_BYTES = PATH_NATIVE_BYTES - 1024;

// The mutex is held just while these fields are set or copied out, never during file access.
struct RegState {
    std::mutex lock; // one writer of this process at a time; flock keeps other processes out
    bool overridden = false;
    char userRoot[PATH_NATIVE_BYTES] = {};
    char machineRoots[PATH_NATIVE_BYTES] = {};
    void (*commitHook)() = nullptr;
};
RegState s_reg;

// --- names ----------------------------------------------------------------------------------

bool IsHighSurrogate(uint32_t u) {
    return u >= 0xD800 && u < 0xDC00;
}
bool IsLowSurrogate(uint32_t u) {
    return u >= 0xDC00 && u < 0xE000;
}

// Takes a code point, not a UTF-16 unit: callers join surrogate pairs first. For example 0x20AC is
// below 0x10000 and becomes E2 82 AC, from its top 4, middle 6 and low 6 bits.
void AppendUtf8(CArray<char>* out, uint32_t cp) {
    if (cp < 0x80) {
        out->Add(char(cp));
    } else if (cp < 0x800) {
        out->Add(char(0xC0 | (cp >> 6)));
        out->Add(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->Add(char(0xE0 | (cp >> 12)));
        out->Add(char(0x80 | ((cp >> 6) & 0x3F)));
        out->Add(char(0x80 | (cp & 0x3F)));
    } else {
        out->Add(char(0xF0 | (cp >> 18)));
        out->Add(char(0x80 | ((cp >> 12) & 0x3F)));
        out->Add(char(0x80 | ((cp >> 6) & 0x3F)));
        out->Add(char(0x80 | (cp & 0x3F)));
    }
}

// Appends "/component" per component of the name, folded to lower case, to `path`. False when
// the name could leave its key's folder or name one of the store's own files.
bool AppendKeyPath(char* path, const char16_t* name) {
    ASSERTMSG(name, "keyName");
    // The new path is built aside and copied back only at the end, so a refused name leaves the
    // caller's path as it was. An empty name is accepted and changes nothing.
    CArray<char> out;
    out.AddArray(path, StrLen(path));
    const char16_t* at = name;
    while (*at) {
        const char16_t* end = at;
        while (*end && !PathIsSlash(*end))
            ++end;
        const unsigned count = unsigned(end - at);
        // An empty component comes from a leading or doubled slash.
        if (!count || at[0] == u'=')
            return false;
        // "." and ".." would make the file system walk to another folder. Longer names that start
        // with a dot are ordinary.
        if (at[0] == u'.' && (count == 1 || (count == 2 && at[1] == u'.')))
            return false;
        if (out.Count())
            out.Add('/');
        const unsigned componentStart = out.Count();
        for (const char16_t* c = at; c < end; ++c) {
            uint32_t cp = *c;
            if (cp < 0x20 || cp == 0x7F)
                return false;
            if (IsHighSurrogate(cp) && c + 1 < end && IsLowSurrogate(c[1])) {
                // Joins the pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600. A surrogate without its partner has no UTF-8 form and is
                // refused below.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(c[1]) - 0xDC00);
                ++c;
            } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
                return false;
            }
            // Key names ignore ASCII case by being stored in lower case, since the file system
            // tells case apart. Other letters keep their case and stay distinct.
            if (cp >= 'A' && cp <= 'Z')
                cp += 'a' - 'A';
            AppendUtf8(&out, cp);
        }
        // Counted in UTF-8 bytes: 100 characters of three bytes each make 300 and are refused.
        if (out.Count() - componentStart > REG_NAME_MAX_BYTES)
            return false;
        at = *end ? end + 1 : end;
        if (*end && !*at)
            return false; // a trailing separator is an empty last component
    }
    if (out.Count() >= REG_KEY_PATH_BYTES)
        return false;
    out.Add(0);
    std::memcpy(path, out.Ptr(), out.Count());
    return true;
}

// --- roots ----------------------------------------------------------------------------------

bool UserRoot(char* dest) {
    {
        // The guard ends with this block, so the mutex is free again before the environment is
        // consulted. An override with an empty root makes the user's store unavailable.
        std::lock_guard<std::mutex> guard(s_reg.lock);
        if (s_reg.overridden) {
            StrCopy(dest, s_reg.userRoot, PATH_NATIVE_BYTES);
            return dest[0] != 0;
        }
    }
    char folder[PATH_NATIVE_BYTES];
    if (!OsGetUserFolderNative(PATH_FOLDER_CONFIG, folder, sizeof folder, false))
        return false;
    const int n = snprintf(dest, PATH_NATIVE_BYTES, "%s/registry", folder);
    return n > 0 && unsigned(n) < PATH_NATIVE_BYTES;
}

// The machine-wide roots as a ':' list of absolute folders.
void MachineRoots(char* dest) {
    {
        std::lock_guard<std::mutex> guard(s_reg.lock);
        if (s_reg.overridden) {
            StrCopy(dest, s_reg.machineRoots, PATH_NATIVE_BYTES);
            return;
        }
    }
    dest[0] = 0;
    const char* dirs = getenv("XDG_CONFIG_DIRS");
    // An empty variable counts as unset.
    if (!dirs || !*dirs)
        dirs = "/etc/xdg";
    unsigned used = 0;
    for (const char* at = dirs; *at;) {
        const char* end = strchr(at, ':');
        const unsigned count = end ? unsigned(end - at) : StrLen(at);
        // Relative entries are ignored, as the base directory rules ask.
        if (count && at[0] == '/') {
            // The separator goes in front of each folder but the first one kept. From
            // "/etc/xdg:rel:/opt/x" two folders result, with one ':' between them.
            const int n = snprintf(dest + used, PATH_NATIVE_BYTES - used,
                                   "%s%.*s/Quillvane/registry", used ? ":" : "", int(count), at);
            if (n < 0 || used + unsigned(n) >= PATH_NATIVE_BYTES) {
                // An entry that does not fit is taken out whole and the list ends there, because a
                // cut path would name a different folder.
                dest[used] = 0;
                return;
            }
            used += unsigned(n);
        }
        at += count;
        if (*at == ':')
            ++at;
    }
}

bool IsFolder(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool JoinPath(char* dest, const char* root, const char* path) {
    // An empty key path means the root itself, and the second format then avoids a trailing slash.
    const int n = snprintf(dest, PATH_NATIVE_BYTES, *path ? "%s/%s" : "%s%s", root, path);
    return n > 0 && unsigned(n) < PATH_NATIVE_BYTES;
}

// The folder that holds a key's values: under the user's root, or in the first machine-wide
// root that has the key.
bool KeyFolder(const OsRegKey* key, char* dest) {
    // A user key gets its path whether or not the folder exists; callers find out when they check
    // or open it. A machine-wide key is returned only if its folder exists.
    if (key->root == REG_ROOT_USER) {
        char root[PATH_NATIVE_BYTES];
        return UserRoot(root) && JoinPath(dest, root, key->path);
    }
    char roots[PATH_NATIVE_BYTES];
    MachineRoots(roots);
    for (char* at = roots; *at;) {
        char* end = strchr(at, ':');
        if (end)
            *end = 0;
        // The first root that has the key's folder supplies all of its values. Roots later in the
        // list are not merged in, even for values the first one lacks.
        if (JoinPath(dest, at, key->path) && IsFolder(dest))
            return true;
        if (!end)
            break;
        at = end + 1;
    }
    dest[0] = 0;
    return false;
}

// Creates the user's root and the key's folders below it, private to the user.
bool MakeUserFolders(const char* keyPath) {
    char root[PATH_NATIVE_BYTES];
    if (!UserRoot(root))
        return false;
    char full[PATH_NATIVE_BYTES];
    if (!JoinPath(full, root, keyPath))
        return false;
    // Cuts the path at each '/' in turn, creates the folder named so far and puts the character
    // back. Starting one past the beginning skips the leading slash, which would otherwise give an
    // empty name. The terminator is treated as a last cut, so the full path is created too.
    for (char* at = full + 1;; ++at) {
        if (*at != '/' && *at)
            continue;
        const char saved = *at;
        *at = 0;
        // Most of the upper folders normally exist already, so EEXIST is no failure. It is also
        // reported when a file is in the way, which the IsFolder check at the end catches.
        if (mkdir(full, 0700) != 0 && errno != EEXIST) {
            LogMsg(LOG_ERROR, "Registry folder %s cannot be created: %s", full, strerror(errno));
            return false;
        }
        *at = saved;
        if (!saved)
            break;
    }
    return IsFolder(full);
}

// --- values files ---------------------------------------------------------------------------

struct RegLine {
    uint32_t type;
    unsigned start; // the whole line, '\n' included
    unsigned end;
    unsigned nameStart;
    unsigned nameEnd;
    unsigned valueStart;
    unsigned valueEnd;
    unsigned foldedName; // offset of the decoded, folded name in RegFile::names
};

// Lines refer to the bytes and names by offset, not by pointer, because both arrays may move as
// they grow.
struct RegFile {
    CArray<char> bytes;
    CArray<RegLine> lines;
    CArray<char16_t> names;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes one field; false for anything the writer would not have written.
bool DecodeField(const char* s, unsigned n, CArray<char16_t>* out) {
    const auto* b = reinterpret_cast<const unsigned char*>(s);
    unsigned i = 0;
    while (i < n) {
        const unsigned c = b[i];
        if (c == '%') {
            if (i + 1 < n && b[i + 1] == 'u') {
                // An escaped unit takes six characters, such as "%uD800", and must lie wholly
                // inside the field.
                if (i + 6 > n)
                    return false;
                uint32_t unit = 0;
                for (unsigned k = 2; k < 6; ++k) {
                    const int d = HexDigit(char(b[i + k]));
                    if (d < 0)
                        return false;
                    unit = unit * 16 + uint32_t(d);
                }
                // Only lone surrogates are written in this form. Other characters have a shorter
                // one, so finding them here means the file was changed by something else.
                if (!IsHighSurrogate(unit) && !IsLowSurrogate(unit))
                    return false;
                out->Add(char16_t(unit));
                i += 6;
                continue;
            }
            if (i + 3 > n)
                return false;
            const int hi = HexDigit(char(b[i + 1]));
            const int lo = HexDigit(char(b[i + 2]));
            if (hi < 0 || lo < 0)
                return false;
            const unsigned value = unsigned(hi * 16 + lo);
            // Zero would end the decoded name or text early, and characters from 0x80 up are
            // stored as UTF-8, not as escapes.
            if (value == 0 || value >= 0x80)
                return false;
            out->Add(char16_t(value));
            i += 3;
            continue;
        }
        // Blanks and control characters appear only as escapes. This also rejects a second raw
        // blank in a line, which would fall inside the value.
        if (c < 0x21 || c == 0x7F)
            return false;
        if (c < 0x80) {
            out->Add(char16_t(c));
            ++i;
            continue;
        }
        unsigned extra;
        uint32_t cp;
        uint32_t minimum;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte is at i + extra, so that index has to be inside the field.
        if (i + extra >= n)
            return false;
        for (unsigned k = 1; k <= extra; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        // The minimum refuses encodings longer than needed: C0 AF would decode to 0x2F, which is
        // below 0x80. Surrogates in UTF-8 form are refused as well, since EncodeField writes them
        // as "%u" escapes.
        if (cp < minimum || cp > 0x10FFFF || IsHighSurrogate(cp) || IsLowSurrogate(cp))
            return false;
        if (cp >= 0x10000) {
            // Splits the code point back into a pair: 0x1F600 less 0x10000 is 0xF600, which gives
            // D83D and DE00.
            out->Add(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out->Add(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out->Add(char16_t(cp));
        }
        i += extra + 1;
    }
    return true;
}

void EncodeField(const char16_t* text, CArray<char>* out) {
    static const char hex[] = "0123456789ABCDEF";
    for (const char16_t* c = text; *c; ++c) {
        uint32_t u = *c;
        // Reading the next unit is within bounds, because at worst it is the terminator, which is
        // not a low surrogate.
        if (IsHighSurrogate(u) && IsLowSurrogate(c[1])) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (uint32_t(c[1]) - 0xDC00));
            ++c;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            // File names and UTF-8 cannot hold a lone surrogate, but a value has to come back
            // unchanged, so its unit is kept in hex. A literal "%u" in the text cannot be confused
            // with this, as its '%' is written "%25".
            const char unit[] = {
                '%', 'u', hex[(u >> 12) & 15], hex[(u >> 8) & 15], hex[(u >> 4) & 15], hex[u & 15]};
            out->AddArray(unit, 6);
        } else if (u < 0x21 || u == '%' || u == 0x7F) {
            const char escaped[] = {'%', hex[u >> 4], hex[u & 15]};
            out->AddArray(escaped, 3);
        } else {
            AppendUtf8(out, u);
        }
    }
}

bool ParseNumber(const char* s, unsigned n, uint32_t* number) {
    // The largest 32-bit value has ten digits, and any ten digits fit the 64-bit sum, so the range
    // can be checked after the loop.
    if (!n || n > 10)
        return false;
    uint64_t value = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + uint64_t(s[i] - '0');
    }
    // A leading zero is refused so that each number has just one spelling: "0" is valid, "007" is
    // not.
    if (value > 0xFFFFFFFFu || (n > 1 && s[0] == '0'))
        return false;
    *number = uint32_t(value);
    return true;
}

void FoldName(char16_t* name) {
    for (; *name; ++name)
        if (*name >= u'A' && *name <= u'Z')
            *name = char16_t(*name + (u'a' - u'A'));
}

// Checks every line of a loaded file; false at the first thing the writer would not write.
bool ParseFile(RegFile* file, unsigned* badLine) {
    const char* b = file->bytes.Ptr();
    const unsigned n = file->bytes.Count();
    *badLine = 1;
    if (n < REG_HEADER_BYTES || std::memcmp(b, REG_HEADER, REG_HEADER_BYTES) != 0)
        return false;
    unsigned at = REG_HEADER_BYTES;
    CArray<char16_t> decoded;
    while (at < n) {
        ++*badLine;
        const char* nl = static_cast<const char*>(std::memchr(b + at, '\n', n - at));
        // A last line without '\n' is treated as damage, since a file cut short would end that
        // way.
        if (!nl)
            return false;
        const unsigned end = unsigned(nl - b);
        RegLine line{};
        line.start = at;
        line.end = end + 1;
        // Three characters are the least a line can have: "s", a blank, and the blank after an
        // empty name, with an empty string as the value.
        if (end - at < 3 || (b[at] != 's' && b[at] != 'd') || b[at + 1] != ' ')
            return false;
        line.type = b[at] == 's' ? OS_REG_TYPE_STRING : OS_REG_TYPE_DWORD;
        line.nameStart = at + 2;
        // The first blank after the name ends it, because blanks within names are escaped.
        const char* space =
            static_cast<const char*>(std::memchr(b + line.nameStart, ' ', end - line.nameStart));
        if (!space)
            return false;
        line.nameEnd = unsigned(space - b);
        line.valueStart = line.nameEnd + 1;
        line.valueEnd = end;
        line.foldedName = file->names.Count();
        if (!DecodeField(b + line.nameStart, line.nameEnd - line.nameStart, &file->names))
            return false;
        // The terminator goes in before folding, because FoldName runs until it meets one.
        file->names.Add(0);
        FoldName(file->names.Ptr() + line.foldedName);
        if (line.type == OS_REG_TYPE_STRING) {
            decoded.Clear();
            // The text is decoded just to check it and then dropped. Readers decode the one value
            // they want again.
            if (!DecodeField(b + line.valueStart, line.valueEnd - line.valueStart, &decoded))
                return false;
        } else {
            uint32_t number;
            if (!ParseNumber(b + line.valueStart, line.valueEnd - line.valueStart, &number))
                return false;
        }
        file->lines.Add(line);
        at = end + 1;
    }
    // Each name once.
    CArray<unsigned> order;
    for (unsigned i = 0; i < file->lines.Count(); ++i)
        order.Add(i);
    const char16_t* names = file->names.Ptr();
    const RegLine* lines = file->lines.Ptr();
    // Sorts indexes instead of the lines, so that the lines keep their file order. Equal names end
    // up side by side and one pass finds them. Names are already folded, so "Size" and "size"
    // count as the same.
    std::sort(order.begin(), order.end(), [&](unsigned x, unsigned y) {
        return StrCmp(names + lines[x].foldedName, names + lines[y].foldedName) < 0;
    });
    for (unsigned i = 1; i < order.Count(); ++i) {
        if (StrCmp(names + lines[order[i - 1]].foldedName, names + lines[order[i]].foldedName) ==
            0) {
            *badLine = 0;
            return false;
        }
    }
    return true;
}

// Missing and bad are kept apart for the writer: a missing file may be started afresh, but a bad
// one must stay as it is, or a write would destroy what is left in it.
enum RegLoad { REG_LOAD_OK, REG_LOAD_MISSING, REG_LOAD_BAD };

// Loads and checks a key's values file. A missing file is an empty key.
RegLoad LoadFile(const char* folder, RegFile* file) {
    char path[PATH_NATIVE_BYTES];
    if (snprintf(path, sizeof path, "%s/%s", folder, REG_VALUES_FILE) >= int(sizeof path))
        return REG_LOAD_MISSING;
    // O_NOFOLLOW makes a symbolic link in the file's place an error, so values are never read
    // through one.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return REG_LOAD_MISSING;
        LogMsg(LOG_ERROR, "Registry file %s cannot be read: %s", path, strerror(errno));
        return REG_LOAD_BAD;
    }
    struct stat info {};
    // Opening a folder for reading succeeds, so the kind of the entry is checked before anything
    // is read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        LogMsg(LOG_ERROR, "Registry file %s is not a file", path);
        return REG_LOAD_BAD;
    }
    // The size is read, not taken from the file system, and never past the limit.
    file->bytes.SetCount(4096, 0);
    for (;;) {
        if (file->bytes.Count() > OS_REG_MAX_FILE_BYTES) {
            close(fd);
            LogMsg(LOG_ERROR, "Registry file %s is larger than %u bytes", path,
                   OS_REG_MAX_FILE_BYTES);
            return REG_LOAD_BAD;
        }
        const unsigned have = file->bytes.Count();
        char* into = file->bytes.Extend(16384);
        const ssize_t got = read(fd, into, 16384);
        if (got < 0 && errno == EINTR) {
            // The array has already been extended for the read, so the unused part is taken off
            // before the next try.
            file->bytes.Truncate(have);
            continue;
        }
        if (got < 0) {
            close(fd);
            LogMsg(LOG_ERROR, "Registry file %s cannot be read: %s", path, strerror(errno));
            return REG_LOAD_BAD;
        }
        file->bytes.Truncate(have + unsigned(got));
        if (got == 0)
            break;
    }
    close(fd);
    unsigned badLine = 0;
    if (!ParseFile(file, &badLine)) {
        if (badLine)
            LogMsg(LOG_ERROR, "Registry file %s is damaged at line %u", path, badLine);
        else
            LogMsg(LOG_ERROR, "Registry file %s is damaged: a value name occurs twice", path);
        return REG_LOAD_BAD;
    }
    return REG_LOAD_OK;
}

// The line that holds a value, or -1.
int FindValue(const RegFile& file, const char16_t* value) {
    ASSERTMSG(value, "value");
    for (unsigned i = 0; i < file.lines.Count(); ++i)
        if (StrCmpI(file.names.Ptr() + file.lines[i].foldedName, value) == 0)
            return int(i);
    return -1;
}

// Writes the new contents beside the old file, syncs them and renames them over it, so that a
// crash at any point leaves the old values or the new ones.
bool CommitFile(int folderFd, const char* folder, const CArray<char>& bytes) {
    char temp[PATH_NATIVE_BYTES];
    char path[PATH_NATIVE_BYTES];
    // The temporary file is made in the key's own folder because a rename replaces a file in one
    // step only within a file system.
    if (snprintf(temp, sizeof temp, "%s/%sXXXXXX", folder, REG_TEMP_PREFIX) >= int(sizeof temp) ||
        snprintf(path, sizeof path, "%s/%s", folder, REG_VALUES_FILE) >= int(sizeof path))
        return false;
    const int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0) {
        LogMsg(LOG_ERROR, "Registry file %s cannot be written: %s", path, strerror(errno));
        return false;
    }
    bool ok = fchmod(fd, 0600) == 0;
    for (unsigned done = 0; ok && done < bytes.Count();) {
        // A write may take only part of the data, so it continues from where the last one stopped.
        const ssize_t n = write(fd, bytes.Ptr() + done, bytes.Count() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += unsigned(n);
    }
    // The data has to reach the disk before the rename. Otherwise a crash could leave the new name
    // on an incomplete file.
    ok = ok && fsync(fd) == 0;
    const int error = errno;
    close(fd);
    if (ok) {
        void (*hook)() = nullptr;
        {
            std::lock_guard<std::mutex> guard(s_reg.lock);
            hook = s_reg.commitHook;
        }
        // Called after the mutex is released, because a hook that used the registry would
        // otherwise block on it. At this point the new file is complete but the old values are
        // still in place.
        if (hook)
            hook();
        ok = rename(temp, path) == 0;
    }
    if (!ok) {
        LogMsg(LOG_ERROR, "Registry file %s cannot be written: %s", path, strerror(error));
        unlink(temp);
        return false;
    }
    // Makes the rename itself lasting. The result is not checked: the new values are already
    // visible, so the change is reported as done.
    fsync(folderFd);
    return true;
}

// Rewrites a key's values file with the value `value` removed and, when `line` is given, that
// line appended in its place.
bool ChangeValue(HRegKey key, const char16_t* value, const CArray<char>* line) {
    ASSERTMSG(value, "value");
    if (!key || key->root != REG_ROOT_USER || !(key->access & OS_REG_ACCESS_WRITE))
        return false;
    char folder[PATH_NATIVE_BYTES];
    // Other keys get their folders when they are created, but the root handle exists without one.
    // Deleting a value passes no line and does not create folders.
    if (key->isRoot && line && !MakeUserFolders(""))
        return false;
    if (!KeyFolder(key, folder))
        return false;
    const int folderFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    // Other processes of the user rewrite the same file: one at a time.
    flock(folderFd, LOCK_EX);
    RegFile file;
    const RegLoad load = LoadFile(folder, &file);
    bool ok = load != REG_LOAD_BAD;
    const int found = ok && load == REG_LOAD_OK ? FindValue(file, value) : -1;
    if (ok && !line && found < 0) {
        ok = false; // nothing to delete
    } else if (ok) {
        CArray<char> out;
        if (load == REG_LOAD_OK)
            out.AddArray(file.bytes.Ptr(), file.bytes.Count());
        else
            out.AddArray(REG_HEADER, REG_HEADER_BYTES);
        if (found >= 0) {
            const RegLine& old = file.lines[unsigned(found)];
            // The offsets were taken from the loaded bytes and are valid in the copy. With "d a
            // 1\n" at 8 to 14 and "d b 2\n" at 14 to 20, changing "a" moves six bytes from 14 to
            // 8, shortens the data to 14 and appends the new line after "b".
            out.Move(old.start, old.end, out.Count() - old.end);
            out.Truncate(out.Count() - (old.end - old.start));
        }
        if (line)
            out.AddArray(line->Ptr(), line->Count());
        // The same limit as in LoadFile, so that whatever is written can be loaded again. Removing
        // the last value leaves just the header, which is a valid empty file.
        if (out.Count() > OS_REG_MAX_FILE_BYTES) {
            LogMsg(LOG_ERROR, "Registry key %s would grow past %u bytes", folder,
                   OS_REG_MAX_FILE_BYTES);
            ok = false;
        } else {
            ok = CommitFile(folderFd, folder, out);
        }
    }
    flock(folderFd, LOCK_UN);
    close(folderFd);
    return ok;
}

HRegKey MakeKey(HRegKey root, const char16_t* keyName, uint32_t access, bool create) {
    ASSERTMSG(keyName, "keyName");
    // A failed open can be passed on as the root of the next one; the result is null again.
    if (!root)
        return nullptr;
    auto* key = static_cast<OsRegKey*>(MemAlloc(sizeof(OsRegKey), 0, MEM_HERE));
    key->root = root->root;
    key->access = access;
    key->isRoot = false;
    // Starting from the root's own path lets any open key serve as the root of a deeper one. The
    // access is the one asked for here and is not limited by the root handle's.
    StrCopy(key->path, root->path, sizeof key->path);
    bool ok = AppendKeyPath(key->path, keyName);
    if (ok && key->root == REG_ROOT_MACHINE && (access & OS_REG_ACCESS_WRITE))
        ok = false; // the machine-wide store is only read
    char folder[PATH_NATIVE_BYTES];
    if (ok && create && key->root == REG_ROOT_USER)
        ok = MakeUserFolders(key->path);
    // KeyFolder does not check that a user key exists, so the folder is tested here. This is what
    // makes opening a missing key fail.
    if (ok)
        ok = KeyFolder(key, folder) && IsFolder(folder);
    if (!ok) {
        MemFree(key);
        return nullptr;
    }
    return key;
}

// Loads the values of an open key for reading; false when there are none to read.
bool LoadForRead(HRegKey key, RegFile* file) {
    char folder[PATH_NATIVE_BYTES];
    return key && KeyFolder(key, folder) && LoadFile(folder, file) == REG_LOAD_OK;
}

} // namespace

const HRegKey OS_REG_LOCAL_MACHINE = &s_machineRoot;
const HRegKey OS_REG_CURRENT_USER = &s_userRoot;

HRegKey OsRegCreateKey(HRegKey root, const char16_t* keyName, uint32_t access) {
    return MakeKey(root, keyName, access, true);
}

HRegKey OsRegOpenKey(HRegKey root, const char16_t* keyName, uint32_t access) {
    return MakeKey(root, keyName, access, false);
}

void OsRegCloseKey(HRegKey key) {
    // Each handle from a successful open or create is freed here once. Null and the two fixed
    // roots are ignored.
    if (key && !key->isRoot)
        MemFree(key);
}

void OsRegReadString(HRegKey key, const char16_t* value, unsigned chars, char16_t* string) {
    ASSERTMSG(value, "value");
    ASSERTMSG(string, "string");
    ASSERTMSG(chars, "chars");
    // Set first so that every early return leaves an empty string. A caller cannot tell a missing
    // value, or one of the other type, from an empty one.
    string[0] = 0;
    RegFile file;
    if (!LoadForRead(key, &file))
        return;
    const int found = FindValue(file, value);
    if (found < 0 || file.lines[unsigned(found)].type != OS_REG_TYPE_STRING)
        return;
    const RegLine& line = file.lines[unsigned(found)];
    CArray<char16_t> text;
    // The result needs no check, because ParseFile has already decoded these same bytes.
    DecodeField(file.bytes.Ptr() + line.valueStart, line.valueEnd - line.valueStart, &text);
    text.Add(0);
    StrCopy(string, text.Ptr(), chars);
}

bool OsRegReadDword(HRegKey key, const char16_t* value, uint32_t* result) {
    ASSERTMSG(value, "value");
    ASSERTMSG(result, "result");
    *result = 0;
    RegFile file;
    if (!LoadForRead(key, &file))
        return false;
    const int found = FindValue(file, value);
    if (found < 0 || file.lines[unsigned(found)].type != OS_REG_TYPE_DWORD)
        return false;
    const RegLine& line = file.lines[unsigned(found)];
    return ParseNumber(file.bytes.Ptr() + line.valueStart, line.valueEnd - line.valueStart, result);
}

bool OsRegWriteString(HRegKey key, const char16_t* value, const char16_t* string) {
    ASSERTMSG(value, "value");
    ASSERTMSG(string, "string");
    CArray<char> line;
    // The name "My Key" with the text "50%" gives the line "s My%20Key 50%25".
    line.AddArray("s ", 2);
    EncodeField(value, &line);
    line.Add(' ');
    EncodeField(string, &line);
    line.Add('\n');
    return ChangeValue(key, value, &line);
}

bool OsRegWriteDword(HRegKey key, const char16_t* value, uint32_t number) {
    ASSERTMSG(value, "value");
    CArray<char> line;
    line.AddArray("d ", 2);
    EncodeField(value, &line);
    // The longest text is a blank, ten digits and '\n', 12 characters, so the buffer cannot cut
    // it.
    char digits[16];
    const int n = snprintf(digits, sizeof digits, " %u\n", number);
    line.AddArray(digits, unsigned(n));
    return ChangeValue(key, value, &line);
}

bool OsRegDeleteValue(HRegKey key, const char16_t* value) {
    return ChangeValue(key, value, nullptr);
}

bool OsRegDeleteKey(HRegKey key, const char16_t* keyName) {
    ASSERTMSG(keyName, "keyName");
    if (!key || key->root != REG_ROOT_USER || !(key->access & OS_REG_ACCESS_WRITE))
        return false;
    OsRegKey sub = *key;
    // An empty name leaves the path unchanged, which would delete the key itself. It is refused,
    // and so is the root.
    if (!AppendKeyPath(sub.path, keyName) || !sub.path[0] || !StrCmp(sub.path, key->path))
        return false;
    char folder[PATH_NATIVE_BYTES];
    if (!KeyFolder(&sub, folder))
        return false;
    DIR* dir = opendir(folder);
    if (!dir)
        return false;
    // Only the values file and temporary files left by an interrupted write may go with it.
    bool empty = true;
    CArray<char> names;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (!StrCmp(name, ".") || !StrCmp(name, ".."))
            continue;
        // A subkey is a folder with another name, so a key that has subkeys is not deleted.
        if (StrCmp(name, REG_VALUES_FILE) &&
            StrCmp(name, REG_TEMP_PREFIX, sizeof(REG_TEMP_PREFIX) - 1)) {
            empty = false;
            break;
        }
        // Names are collected end to end, each with its terminator, and removed only after the
        // whole folder has been looked at. A refused delete therefore removes nothing.
        names.AddArray(name, StrLen(name) + 1);
    }
    const int folderFd = dirfd(dir);
    if (empty)
        for (unsigned at = 0; at < names.Count(); at += StrLen(names.Ptr() + at) + 1)
            unlinkat(folderFd, names.Ptr() + at, 0);
    closedir(dir);
    // If something was added to the folder after the listing, rmdir fails and the key stays.
    return empty && rmdir(folder) == 0;
}

void OsRegReadProgramValue(const char16_t* programName, const char16_t* valueName, char16_t* dest,
                           unsigned chars) {
    ASSERTMSG(programName, "programName");
    ASSERTMSG(valueName, "valueName");
    ASSERTMSG(dest, "dest");
    ASSERTMSG(chars, "chars");
    dest[0] = 0;
    char16_t keyName[PATH_MAX_CHARS];
    StrCopy(keyName, u"Software\\", PATH_MAX_CHARS);
    // The sum is at least the terminator short of the buffer, so a long program name gives an
    // empty result instead of opening a key with a cut name.
    if (StrLen(programName) + StrLen(keyName) >= PATH_MAX_CHARS)
        return;
    StrCopy(keyName + StrLen(keyName), programName, PATH_MAX_CHARS - StrLen(keyName));
    HRegKey key = OsRegOpenKey(OS_REG_LOCAL_MACHINE, keyName, OS_REG_ACCESS_READ);
    // The user's key is tried only when the machine-wide one cannot be opened. A machine-wide key
    // that lacks the value still ends the search.
    if (!key)
        key = OsRegOpenKey(OS_REG_CURRENT_USER, keyName, OS_REG_ACCESS_READ);
    if (!key)
        return;
    OsRegReadString(key, valueName, chars, dest);
    OsRegCloseKey(key);
}

void OsRegSetRootsForTest(const char* userRoot, const char* machineRoots) {
    std::lock_guard<std::mutex> guard(s_reg.lock);
    // A null user root switches back to the environment, and the machine list then has no effect.
    // Keys already open use the new roots from their next call, since they hold only relative
    // paths.
    s_reg.overridden = userRoot != nullptr;
    StrCopy(s_reg.userRoot, userRoot ? userRoot : "", sizeof s_reg.userRoot);
    StrCopy(s_reg.machineRoots, machineRoots ? machineRoots : "", sizeof s_reg.machineRoots);
}

void OsRegSetCommitHookForTest(void (*proc)()) {
    std::lock_guard<std::mutex> guard(s_reg.lock);
    s_reg.commitHook = proc;
}
