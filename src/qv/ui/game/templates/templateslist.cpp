/*
 * Orders the entries of a template folder list, edits its current path in place and picks entry
 * text colours. Moving into a folder replaces the whole path, while moving up cuts off its last
 * part, and both leave the closing backslash that the next move up relies on.
 */
#include "qv/ui/game/templates/templateslist.h"

#include "base/rtl/log.h"
#include "engine/controls/ctlseltext.h"

#include <cstring>

namespace templateslist {

size_t TplListLength(const char16_t* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

void TplListSetRoot(char16_t* path) {
    path[0] = u'\\';
    path[1] = 0;
}

} // namespace templateslist
using namespace templateslist;

bool TemplatesListSortAfter(const TemplatesListSortKey& a, const TemplatesListSortKey& b) {
    if (a.isDirectory != b.isDirectory)
        return !a.isDirectory;
    if (a.isDirectory) {
        // Testing a first also makes the parent entry compare false against itself, as a strict
        // order requires.
        if (a.isParent)
            return false;
        if (b.isParent)
            return true;
    } else if (a.errorDetected != b.errorDetected) {
        return a.errorDetected;
    }
    const char16_t* nameA = a.sortName ? a.sortName : u"";
    const char16_t* nameB = b.sortName ? b.sortName : u"";
    return CtlTextSelectableCompare(nameA, nameB) > 0;
}

bool TemplatesListPathIsRoot(const char16_t* path) {
    return path[0] == u'\\' && path[1] == 0;
}

bool TemplatesListPathInto(char16_t* path, unsigned chars, const char16_t* folderName) {
    const size_t length = TplListLength(folderName);
    // For "pvp" this is 3 + 1 + 2 = 6: five characters of "\pvp\" and the terminator. Checking
    // before any write is what leaves the path unchanged on refusal.
    const bool leading = folderName[0] == u'\\';
    // The name, a leading backslash when it lacks one, the trailing one and the terminator.
    const size_t needed = length + (leading ? 0 : 1) + 2;
    if (!length || needed > chars) {
        LogMsg(LOG_ERROR, "Template list: folder name of %zu characters does not fit", length);
        return false;
    }
    char16_t* out = path;
    if (!leading)
        *out++ = u'\\';
    std::memcpy(out, folderName, length * sizeof(char16_t));
    out[length] = u'\\';
    out[length + 1] = 0;
    return true;
}

bool TemplatesListPathUp(char16_t* path) {
    if (TemplatesListPathIsRoot(path))
        return false;
    size_t length = TplListLength(path);
    if (length < 2 || path[0] != u'\\' || path[length - 1] != u'\\') {
        LogMsg(LOG_ERROR, "Template list: malformed folder path, back to the root");
        TplListSetRoot(path);
        return true;
    }
    // From "\pvp\monks\" the length goes from 11 to 10, then back to 5, which leaves "\pvp\". A
    // single folder such as "\pvp\" stops at length 1, the root.
    --length; // the trailing backslash
    while (length > 0 && path[length - 1] != u'\\')
        --length;
    path[length] = 0; // keeps the previous backslash
    return true;
}

uint32_t TemplatesListEntryTextColor(bool selected, bool unusable) {
    if (unusable)
        return selected ? 0xFFB4B4B4 : 0xFFA0A0A0;
    return selected ? 0xFFFFEAB8 : 0xFFF0F0F0;
}
