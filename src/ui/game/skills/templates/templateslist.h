// The template list browses one kind of the local template store: the folder path, its
// sub-folders and templates, sorted folders first and usable templates before unusable ones.
// These are the rules of its entry codes, its order and its moves between folders.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

// The current folder, relative to the store folder: it begins and ends with a backslash, and
// the root is a single backslash.
constexpr unsigned TEMPLATES_LIST_PATH_CHARS = 260;

// Entry child codes: folder id * 2 (the parent entry ".." is folder 0), template id * 2 + 1.
inline uint32_t TemplatesListEntryCode(uint32_t id, bool isTemplate) {
    return id * 2 + (isTemplate ? 1 : 0);
}
inline bool TemplatesListCodeIsTemplate(uint32_t code) {
    return (code & 1) != 0;
}
inline uint32_t TemplatesListCodeId(uint32_t code) {
    return code >> 1;
}

// What the order looks at in an entry.
struct TemplatesListSortKey {
    bool isDirectory;
    bool isParent; // the ".." entry
    bool errorDetected;
    const char16_t* sortName;
};
// True when b goes before a.
bool TemplatesListSortAfter(const TemplatesListSortKey& a, const TemplatesListSortKey& b);

bool TemplatesListPathIsRoot(const char16_t* path);
// Into a folder given by its full relative name: false, the path unchanged, when the result
// would not fit.
bool TemplatesListPathInto(char16_t* path, unsigned chars, const char16_t* folderName);
// Up one folder; false at the root, and a path that is not well formed goes back to the root.
bool TemplatesListPathUp(char16_t* path);

// An entry's text colour (0xAARRGGBB): unusable templates are greyed, selected ones lighter.
uint32_t TemplatesListEntryTextColor(bool selected, bool unusable);
// Entries put a 16-wide picture and a gap of 4 before their text.
constexpr float TEMPLATES_LIST_TEXT_LEFT = 20;
constexpr float TEMPLATES_LIST_ENTRY_MIN_HEIGHT = 20;

// Messages of the list frame.
enum : uint32_t {
    TEMPLATES_LIST_MSG_GET_PATH = 70,      // p1: char16_t[TEMPLATES_LIST_PATH_CHARS]
    TEMPLATES_LIST_MSG_GET_SELECTION = 71, // p1: TemplatesListSelection*
    TEMPLATES_LIST_MSG_OPEN = 72,          // into the selected folder, or up
    TEMPLATES_LIST_MSG_RELOAD = 73,
    TEMPLATES_LIST_MSG_SELECT = 74,     // p1: const TemplatesListSelection*
    TEMPLATES_LIST_MSG_SET_TARGET = 75, // p1: agent id
    TEMPLATES_LIST_MSG_SET_KIND = 76,   // p1: ACCOUNT_TEMPLATE_TYPE_*, 2 for none
};
// Notifications to the embedding dialog.
enum : uint32_t {
    TEMPLATES_LIST_NOTIFY_CHANGED = 6,   // p1: the template deselected, or 0 after a move
    TEMPLATES_LIST_NOTIFY_ACTIVATED = 7, // p1: the entry code of a double-clicked template
    TEMPLATES_LIST_NOTIFY_SELECTED = 8,  // p1: const TemplatesListSelection*
};
enum : uint32_t {
    TEMPLATES_LIST_CHILD_ENTRIES = 0,
    TEMPLATES_LIST_CHILD_PATH = 1,
    TEMPLATES_LIST_CHILD_WAIT = 2,
};
// Messages of the entries.
enum : uint32_t {
    TEMPLATES_ENTRY_MSG_IS_DIRECTORY = 72,
    TEMPLATES_ENTRY_MSG_GET_SORT_NAME = 73, // p1: std::u16string*
    TEMPLATES_ENTRY_MSG_GET_VALUE = 74,     // folders: returns the id; templates: p1 bool* unusable
    TEMPLATES_ENTRY_MSG_SET_TARGET = 75,    // p1: agent id
};
constexpr uint32_t TEMPLATES_ENTRY_NOTIFY_ACTIVATE = 8;
constexpr uint32_t TEMPLATES_ENTRY_NOTIFY_USABILITY = 9;

struct TemplatesListSelection {
    uint32_t id;
    uint32_t isTemplate;
};

int TemplatesListProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// Entry classes; the create parameter is the folder or template id.
int TemplatesListDirEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int TemplatesListTemplateEntryProc(const FrameMsgHdr* hdr, void* param1, void* param2);
