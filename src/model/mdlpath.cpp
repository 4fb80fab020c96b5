/*
 * Corrects the case of paths so that they match what is on disk, and keeps the art folder. The
 * resolver accepts a path that exists as written and otherwise repairs it component by component
 * from the left. The art root lives in one static buffer, filled on first use or by a set or
 * reset.
 */
#include "model/mdlpath.h"

#include "os/path.h"
#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "base/rtl/utf.h"
#include "base/util/pathstr.h"

#include <cstdlib>

namespace {

constexpr unsigned ART_ROOT_CHARS = 260;
char16_t s_artRoot[ART_ROOT_CHARS];
bool s_artRootSet = false;

bool IsSlash(char16_t c) {
    return c == u'/' || c == u'\\';
}

} // namespace

bool ModelResolvePath(char16_t* dest, const char16_t* path, unsigned destChars) {
    StrCopy(dest, path, destChars);
    if (StrLen(path) >= destChars)
        return false;
    for (unsigned i = 0; dest[i]; ++i)
        if (dest[i] == u'\\')
            dest[i] = u'/';
    if (OsFileExists(dest))
        return true;
    // Walk the components, fixing each one that is not there as written.
    CArray<PathFoundFile> found;
    char16_t probe[PATH_MAX_CHARS];
    unsigned start = dest[0] == u'/' ? 1 : 0;
    while (dest[start]) {
        unsigned end = start;
        bool wild = false;
        while (dest[end] && !IsSlash(dest[end])) {
            wild |= dest[end] == u'*' || dest[end] == u'?';
            ++end;
        }
        // An empty component has nothing to look up, and a wildcard could match unrelated names.
        if (end == start || wild)
            return false;
        if (end >= PATH_MAX_CHARS)
            return false;
        // Components before start are already corrected, so the search runs in a folder that
        // exists.
        StrCopy(probe, dest, end + 1);
        found.SetCount(0);
        PathFindFiles(&found, probe, PATH_FIND_FILES | PATH_FIND_FOLDERS | PATH_FIND_HIDDEN);
        const char16_t* want = probe + start;
        const char16_t* pick = nullptr;
        for (const PathFoundFile& f : found) {
            const char16_t* name = PathGetFileName(f.path);
            if (StrLen(name) == end - start && StrCmpI(name, want) == 0) {
                pick = name;
                // An exact match ends the search; among names that differ only in case, the last
                // one listed wins.
                if (StrCmp(name, want) == 0)
                    break;
            }
        }
        if (!pick)
            return false;
        // Both names have the same length, so nothing after the component has to move.
        for (unsigned k = start; k < end; ++k)
            dest[k] = pick[k - start];
        start = dest[end] ? end + 1 : end;
    }
    return true;
}

void ModelResetArtRoot() {
    s_artRootSet = true;
    s_artRoot[0] = 0;
    if (const char* env = std::getenv("ArtRoot")) {
        bool complete = false;
        // An empty, unconvertible or cut value falls through to the program's folder. Past this
        // test n is at least 1, so n - 1 is a valid index.
        if (*env && Utf8ToUtf16(s_artRoot, env, ART_ROOT_CHARS, &complete) && complete) {
            const unsigned n = StrLen(s_artRoot);
            if (n + 1 < ART_ROOT_CHARS && !IsSlash(s_artRoot[n - 1])) {
                s_artRoot[n] = u'/';
                s_artRoot[n + 1] = 0;
            }
            return;
        }
    }
    char16_t dir[ART_ROOT_CHARS];
    if (!PathGetProgramDir(dir, ART_ROOT_CHARS) ||
        !PathJoin(s_artRoot, dir, u"art/", ART_ROOT_CHARS))
        StrCopy(s_artRoot, u"art/", ART_ROOT_CHARS);
}

const char16_t* ModelGetArtRoot() {
    if (!s_artRootSet)
        ModelResetArtRoot();
    return s_artRoot;
}

// The text is stored as given, so it must bring its own trailing slash.
void ModelSetArtRoot(const char16_t* root) {
    s_artRootSet = true;
    StrCopy(s_artRoot, root, ART_ROOT_CHARS);
}
