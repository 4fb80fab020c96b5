// The installed program's shortcut here: a desktop entry in the user's applications folder,
// with an icon of our own beside the user's other icons.
#include "os/install/desktop.h"

#include "os/errdump/format.h"
#include "os/path.h"
#include "base/rtl/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* DESKTOP_ENTRY_NAME = "quillvane.desktop";
constexpr const char* DESKTOP_ICON_NAME = "quillvane.svg";
constexpr size_t DESKTOP_TEXT_BYTES = 8192;

// A quill over a weather vane's arrow, on a dark round field.
constexpr const char DESKTOP_ICON[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
    "  <circle cx=\"32\" cy=\"32\" r=\"30\" fill=\"#1f2a44\" stroke=\"#c9a227\" "
    "stroke-width=\"3\"/>\n"
    "  <path d=\"M12 40 L46 40 L46 34 L56 42 L46 50 L46 44 L12 44 Z\" fill=\"#c9a227\"/>\n"
    "  <path d=\"M44 8 C30 14 22 26 20 38 L24 38 C28 28 34 20 44 8 Z\" fill=\"#f2efe6\"/>\n"
    "  <path d=\"M20 38 L18 46\" stroke=\"#f2efe6\" stroke-width=\"2\"/>\n"
    "</svg>\n";

// The user's data home: $XDG_DATA_HOME when it is absolute, else ~/.local/share.
bool DataHome(char* out, size_t capacity) {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return ErrFormat(out, capacity, "%s", xdg) < capacity;
    const char* home = getenv("HOME");
    if (!home || home[0] != '/')
        return false;
    return ErrFormat(out, capacity, "%s/.local/share", home) < capacity;
}

// Writes the whole text, replacing an older file only once the new one is complete.
bool WriteWhole(const char* path, const char* text, size_t bytes) {
    char temporary[PATH_NATIVE_BYTES + 8];
    if (ErrFormat(temporary, sizeof temporary, "%s.new", path) >= sizeof temporary)
        return false;
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = write(fd, text + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    const bool ok = close(fd) == 0 && done == bytes && rename(temporary, path) == 0;
    if (!ok)
        unlink(temporary);
    return ok;
}

// An Exec argument: quoted, with the characters that are special inside quotes escaped, and
// then escaped again as a desktop-entry string; '%' is doubled so that it is no field code.
bool QuoteExec(const char* path, char* out, size_t capacity) {
    size_t used = 0;
    auto put = [&](char c) {
        if (used + 1 >= capacity)
            return false;
        out[used++] = c;
        return true;
    };
    if (!put('"'))
        return false;
    for (const char* p = path; *p; ++p) {
        const char c = *p;
        if (c == '\n' || c == '\r' || c == '\t')
            return false; // a line break cannot be written in an entry
        bool ok = true;
        if (c == '"' || c == '`' || c == '$')
            ok = put('\\') && put('\\') && put(c);
        else if (c == '\\')
            ok = put('\\') && put('\\') && put('\\') && put('\\');
        else if (c == '%')
            ok = put('%') && put('%');
        else
            ok = put(c);
        if (!ok)
            return false;
    }
    if (!put('"'))
        return false;
    out[used] = 0;
    return true;
}

} // namespace

bool InstallDesktopPaths(char* entry, char* icon, size_t capacity) {
    char home[PATH_NATIVE_BYTES];
    if (!DataHome(home, sizeof home))
        return false;
    return ErrFormat(entry, capacity, "%s/applications/%s", home, DESKTOP_ENTRY_NAME) < capacity &&
           ErrFormat(icon, capacity, "%s/icons/hicolor/scalable/apps/%s", home, DESKTOP_ICON_NAME) <
               capacity;
}

bool InstallWriteDesktopEntry(const char* programPath, const char* name) {
    char entry[PATH_NATIVE_BYTES], icon[PATH_NATIVE_BYTES];
    char exec[2 * PATH_NATIVE_BYTES + 3];
    if (!programPath || programPath[0] != '/' || !InstallDesktopPaths(entry, icon, sizeof entry) ||
        !QuoteExec(programPath, exec, sizeof exec)) {
        LogMsg(LOG_ERROR, "Install: no desktop entry for this program path");
        return false;
    }
    // The name is the localised game name; anything that could end the line is left out.
    char title[256];
    size_t t = 0;
    for (const char* p = name && name[0] ? name : "Quillvane"; *p && t + 1 < sizeof title; ++p)
        if (*p != '\n' && *p != '\r')
            title[t++] = *p;
    title[t] = 0;

    char text[DESKTOP_TEXT_BYTES];
    const size_t bytes = ErrFormat(text, sizeof text,
                                   "[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Version=1.0\n"
                                   "Name=%s\n"
                                   "Comment=Online role-playing game\n"
                                   "Exec=%s\n"
                                   "Icon=%s\n"
                                   "Terminal=false\n"
                                   "Categories=Game;RolePlaying;\n",
                                   title, exec, icon);
    char folder[PATH_NATIVE_BYTES];
    ErrFormat(folder, sizeof folder, "%s", icon);
    *std::strrchr(folder, '/') = 0;
    OsMakeFolders(folder);
    ErrFormat(folder, sizeof folder, "%s", entry);
    *std::strrchr(folder, '/') = 0;
    OsMakeFolders(folder);
    if (bytes >= sizeof text || !WriteWhole(icon, DESKTOP_ICON, sizeof DESKTOP_ICON - 1) ||
        !WriteWhole(entry, text, bytes)) {
        LogMsg(LOG_ERROR, "Install: cannot write the desktop entry '%s' (%d)", entry, errno);
        return false;
    }
    LogMsg(LOG_INFO, "Install: desktop entry '%s'", entry);
    return true;
}

uint32_t InstallRemoveDesktopEntry() {
    char entry[PATH_NATIVE_BYTES], icon[PATH_NATIVE_BYTES];
    if (!InstallDesktopPaths(entry, icon, sizeof entry))
        return 0;
    uint32_t removed = 0;
    const char* const paths[] = {entry, icon};
    for (const char* path : paths)
        if (unlink(path) == 0)
            ++removed;
    return removed;
}
