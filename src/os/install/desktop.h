// The shortcut of an installed program on this system: a desktop entry in the user's
// applications folder ($XDG_DATA_HOME/applications, by default ~/.local/share/applications)
// and the program's icon under $XDG_DATA_HOME/icons.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes (or replaces) the entry that starts `programPath` (an absolute native path), named
// `name` (the localised game name; null for the default), and the icon; false when either could
// not be written or the path cannot be written into an entry.
bool InstallWriteDesktopEntry(const char* programPath, const char* name);
// Removes the entry and the icon; the number of files removed.
uint32_t InstallRemoveDesktopEntry();
// Where the entry and the icon go; false when there is no data home.
bool InstallDesktopPaths(char* entry, char* icon, size_t capacity);
