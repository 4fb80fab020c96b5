#include "os/install/folderdlg.h"

#include "os/install/install.h"
#include "os/path.h"
#include "base/rtl/str.h"
#include "platform/window/console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace installfolderdlg {

// Install string indexes.
enum : uint32_t {
    STR_PATH_LABEL = 1,
    STR_TREE_LABEL = 2,
    STR_TITLE = 3,
    STR_ERROR = 4,
    STR_OK = 6,
    STR_CANCEL = 7,
};

constexpr const char* CHOICE_CANCEL = "-";
constexpr const char* CHOICE_PARENT = "0";

struct FolderDialog {
    ConConsole* console;
    std::string edit;    // the edit box
    std::string current; // the selected folder of the tree
    std::vector<std::string> children;
};

std::string Narrow(const char16_t* text) {
    std::string out(PATH_MAX_CHARS * 3 + 1, '\0');
    OsWideToNarrow(out.data(), text, unsigned(out.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
}

// A label or button text without its mnemonic marker.
std::string Plain(const char* text) {
    std::string out;
    for (; text && *text; ++text) {
        if (*text == '&' && *++text == 0)
            break;
        out += *text;
    }
    return out;
}

// Folder names come from the file system, where anyone may have named them.
// The parts are joined here rather than with + on temporaries, which at -O3 sets off GCC 12's
// false overlap warning (-Wrestrict) inside the string's insert.
void Write(FolderDialog* dialog, std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts)
        text += part;
    ConWriteVisible(dialog->console, text.c_str());
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string Parent(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return folder.substr(0, slash);
}

// The folders below the selected one, by name; hidden folders are left out as the system's
// own are.
void Expand(FolderDialog* dialog) {
    dialog->children.clear();
    DIR* dir = opendir(dialog->current.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string name = entry->d_name;
        if (IsFolder(Join(dialog->current, name)))
            dialog->children.push_back(name);
    }
    closedir(dir);
    std::sort(dialog->children.begin(), dialog->children.end());
}

void Select(FolderDialog* dialog, const std::string& folder) {
    dialog->current = folder;
    dialog->edit = Join(folder, Narrow(IInStrGetLocalizedGameName()));
    Expand(dialog);
}

// The folder that holds the proposal, or the nearest one above it that exists.
std::string StartFolder(const std::string& proposal) {
    std::string folder = proposal.empty() || proposal[0] != '/' ? std::string("/") : proposal;
    while (folder != "/") {
        folder = Parent(folder);
        if (IsFolder(folder))
            return folder;
    }
    return folder;
}

void Show(FolderDialog* dialog) {
    Write(dialog, {"\n", Plain(InstallGetString(STR_PATH_LABEL)), "\n  ", dialog->edit, "\n"});
    Write(dialog, {Plain(InstallGetString(STR_TREE_LABEL)), "\n  ", dialog->current, "\n"});
    if (dialog->current != "/")
        Write(dialog, {"  ", CHOICE_PARENT, ") ..\n"});
    for (size_t i = 0; i < dialog->children.size(); ++i)
        Write(dialog, {"  ", std::to_string(i + 1), ") ", dialog->children[i], "\n"});
    Write(dialog, {"  [Enter] ", Plain(InstallGetString(STR_OK)), "   ", CHOICE_CANCEL, ") ",
                   Plain(InstallGetString(STR_CANCEL)), "\n> "});
}

// A whole number naming a listed folder, else 0.
size_t ChildNumber(const FolderDialog* dialog, const char* line) {
    size_t number = 0;
    for (const char* p = line; *p; ++p) {
        if (*p < '0' || *p > '9' || number > dialog->children.size())
            return 0;
        number = number * 10 + size_t(*p - '0');
    }
    return number <= dialog->children.size() ? number : 0;
}

// OK: the edit text is checked; true when it is usable and has been copied to path.
bool Accept(FolderDialog* dialog, unsigned chars, char16_t* path) {
    char16_t proposal[PATH_MAX_CHARS];
    if (OsNarrowToWide(proposal, dialog->edit.c_str(), PATH_MAX_CHARS) + 1 >= PATH_MAX_CHARS) {
        Write(dialog, {"\n", Plain(InstallGetString(STR_ERROR)), "\n"});
        return false;
    }
    char message[2048];
    if (InstallCheckFolderReason(chars, proposal, message, sizeof message)) {
        StrCopy(path, proposal, chars);
        return true;
    }
    Write(dialog, {"\n", Plain(InstallGetString(STR_ERROR)), ": ", message, "\n"});
    return false;
}

} // namespace installfolderdlg
using namespace installfolderdlg;

int InstallFolderDialogRun(ConConsole* console, unsigned chars, char16_t* path) {
    FolderDialog dialog;
    dialog.console = console;
    const std::string initial = Narrow(path);
    Write(&dialog, {"\n*** ", Plain(InstallGetString(STR_TITLE)), " ***\n"});
    dialog.current = StartFolder(initial);
    Expand(&dialog);
    dialog.edit = initial;
    for (;;) {
        Show(&dialog);
        char line[CON_BUFFER_BYTES];
        if (ConReadLine(console, line, sizeof line, -1) != CON_READ_LINE)
            return 0;
        if (!line[0]) {
            if (Accept(&dialog, chars, path))
                return 1;
        } else if (!std::strcmp(line, CHOICE_CANCEL)) {
            return 0;
        } else if (!std::strcmp(line, CHOICE_PARENT) && dialog.current != "/") {
            Select(&dialog, Parent(dialog.current));
        } else if (const size_t number = ChildNumber(&dialog, line)) {
            Select(&dialog, Join(dialog.current, dialog.children[number - 1]));
        } else if (line[0] == '/') {
            // A typed path goes into the edit box as it stands.
            dialog.edit = line;
            if (IsFolder(line)) {
                dialog.current = line;
                Expand(&dialog);
            }
        }
    }
}

int InstallBrowseFolder(unsigned chars, char16_t* path) {
    ConConsole console;
    if (!ConOpenTerminal(&console))
        return 0;
    const int result = InstallFolderDialogRun(&console, chars, path);
    ConClose(&console);
    return result;
}
