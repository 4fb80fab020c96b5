// The program's registry: keys named by paths of case-insensitive components that hold named
// string and 32-bit number values, under a machine-wide root and the user's root. Reads of
// missing keys or values yield empty strings and 0; writes that cannot be made do nothing.
//
// The store on disk: each root is a folder, each key a folder below it named by its components
// folded to lower case, and each key's values one text file "=values" in its folder:
//
//     QVREG 1
//     s <name> <text>
//     d <name> <decimal number>
//
// one value per line, every line ending in '\n'. Names and texts are UTF-8 with space, control
// characters, '%' and DEL written as "%XX" (two hex digits) and a UTF-16 unit that is half of
// no pair as "%uXXXX"; an empty name or text is an empty field. Names compare without ASCII
// case and occur once. A file is rewritten whole and atomically (a temporary file, synced,
// renamed over it). A file that breaks any of these rules, or that is larger than
// OS_REG_MAX_FILE_BYTES, is refused with a log line: reads find nothing in it and writes leave
// it as it is.
//
// The user's root is "registry" in the user's configuration folder (PATH_FOLDER_CONFIG),
// created private (0700 folders, 0600 files). The machine-wide root is "Quillvane/registry"
// under each folder of $XDG_CONFIG_DIRS (else /etc/xdg), the first that holds the key; it is
// only read.
#pragma once

#include <cstdint>

struct OsRegKey;
using HRegKey = OsRegKey*;

extern const HRegKey OS_REG_LOCAL_MACHINE;
extern const HRegKey OS_REG_CURRENT_USER;

// Access of an opened key: a key opened without write access ignores writes and deletes.
enum : uint32_t {
    OS_REG_ACCESS_READ = 0x1,
    OS_REG_ACCESS_WRITE = 0x2,
    OS_REG_ACCESS_ALL = OS_REG_ACCESS_READ | OS_REG_ACCESS_WRITE,
};

// Value kinds as the files and callers know them.
enum : uint32_t {
    OS_REG_TYPE_STRING = 1,
    OS_REG_TYPE_DWORD = 4,
};

constexpr unsigned OS_REG_MAX_FILE_BYTES = 1u << 20;

// Sub-key names are components separated by '\' or '/'. A name with an empty component, a
// component "." or "..", a control character, half a surrogate pair, a component starting
// with '=' (the store's own files) or longer than 255 bytes names no key: create and open
// return null for it. An empty name is the key itself.
HRegKey OsRegCreateKey(HRegKey root, const char16_t* keyName, uint32_t access);
HRegKey OsRegOpenKey(HRegKey root, const char16_t* keyName, uint32_t access);
void OsRegCloseKey(HRegKey key);

// The text, cut at chars - 1 and terminated; empty when the key is null, the value is missing
// or holds a number.
void OsRegReadString(HRegKey key, const char16_t* value, unsigned chars, char16_t* string);
// True and the number when the value holds one; otherwise false and 0.
bool OsRegReadDword(HRegKey key, const char16_t* value, uint32_t* result);
// Write and delete return whether the store changed as asked (callers may ignore it).
bool OsRegWriteString(HRegKey key, const char16_t* value, const char16_t* string);
bool OsRegWriteDword(HRegKey key, const char16_t* value, uint32_t number);
// Deletes a sub-key that has no sub-keys of its own, with its values.
bool OsRegDeleteKey(HRegKey key, const char16_t* keyName);
bool OsRegDeleteValue(HRegKey key, const char16_t* value);

// The value of the key "Software\<programName>", read under the machine-wide root, or under
// the user's root when the machine has no such key; empty when neither opens.
void OsRegReadProgramValue(const char16_t* programName, const char16_t* valueName, char16_t* dest,
                           unsigned chars);

// Tests: the two roots (native paths; the machine one a ':' list), or null to take them from
// the environment again; and a procedure run after a new file is synced and before it is
// renamed into place.
void OsRegSetRootsForTest(const char* userRoot, const char* machineRoots);
void OsRegSetCommitHookForTest(void (*proc)());
