// The definition tables of the preferences, shared by the store and its stored records.
#pragma once

#include "pref/pref.h"

struct PrefEnumInfo {
    const char16_t* name;
    uint32_t count;
    const int32_t* values;
    uint32_t key;
    uint32_t location;
};

struct PrefFlagInfo {
    const char16_t* name; // null for account and character flags
    uint32_t key;
    uint32_t location;
};

// PrefStringInfo::flags.
constexpr uint32_t PREF_STRING_CASE_SENSITIVE = 0x1;

// Returns the text to store, which may be `output` (PREF_STRING_CHARS units).
using PrefStringFilterProc = const char16_t* (*)(const char16_t* input, unsigned capacity,
                                                 char16_t* output);

struct PrefStringInfo {
    const char16_t* name;
    uint32_t flags;
    PrefStringFilterProc filterProc;
    uint32_t key;
    uint32_t location;
};

// PrefValueInfo::flags: the public setter takes only values the clamp keeps.
constexpr uint32_t PREF_VALUE_STRICT = 0x1;

using PrefClampProc = uint32_t (*)(uint32_t pref, uint32_t value);
using PrefMappingProc = void (*)(uint32_t pref, const PrefMapping** table, unsigned* tableSize);

struct PrefValueInfo {
    const char16_t* name;
    uint32_t flags;
    uint32_t key;
    uint32_t location;
    PrefClampProc clampProc;
    PrefMappingProc getMappingProc;
};

struct PrefWindowInfo {
    const char16_t* name; // always null
    uint32_t key;
    uint32_t location;
    uint32_t flags; // PREF_WINDOW_VISIBLE: visible by default
};

extern const PrefEnumInfo s_enumInfo[PREF_ENUMS];
extern const PrefFlagInfo s_flagInfo[PREF_FLAGS];
extern const PrefStringInfo s_stringInfo[PREF_STRINGS];
extern const PrefValueInfo s_valueInfo[PREF_VALUES];
extern const PrefWindowInfo s_windowInfo[PREF_WINDOWS];

// The mapping procedure of the value table: asks the installed seam.
void PrefGetMappingTable(uint32_t pref, const PrefMapping** table, unsigned* tableSize);

// Bounds of PrefClampValue: values below `low` or above `high` become `low`.
struct PrefValueBounds {
    bool bounded;
    uint32_t low;
    uint32_t high;
};
extern const PrefValueBounds s_valueBounds[PREF_VALUES];

// An account flag and the value PrefResetAccount gives it.
struct PrefFlagDefault {
    uint32_t pref;
    uint32_t value;
};
extern const PrefFlagDefault s_acctFlagDefaults[47];

// For the stored records: whether PrefInit ran, a window's default record, the default key
// bindings (KEYS entries) and the installed seams.
bool PrefIsInitialized();
PrefWindow PrefGetDefaultWindow(uint32_t pref);
void PrefGetDefaultKeyMap(uint32_t* table);
const PrefServices& PrefGetServices();
const PrefStoreProcs& PrefGetStoreProcs();
