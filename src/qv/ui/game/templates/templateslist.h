// The template list browses one kind of the local template store: the folder path, its
// sub-folders and templates, sorted folders first and usable templates before unusable ones.
// These are the rules of its entry codes, its order and its moves between folders.
#pragma once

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
