// Profiles: INI-style stores of sections, keys and comma-separated values, read from UTF-16
// text files (parsed lazily, in the order added, later files overriding earlier ones value by
// value) and saved back as text. Sections and keys are found without ASCII case.
#pragma once

#include "base/rtl/handle.h"

#include <cstdint>

using HProfile = HANDLE;
using HProfSectionEnum = HANDLE;
using HProfKeyEnum = HANDLE;

HProfile ProfileCreate();
// Opens the file for reading and queues it; false when it cannot be opened.
bool ProfileAddFile(HProfile profile, const char16_t* path);
// False when the file cannot be opened for writing.
bool ProfileSave(HProfile profile, const char16_t* path);

// The value at the index, or the default when the section, key or index is absent or the value
// is empty. The pointer stays valid until the value changes or the profile is closed.
const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key,
                                 const char16_t* defaultValue, unsigned index = 0);
int32_t ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key,
                      int32_t defaultValue, unsigned index = 0);
uint32_t ProfileGetUnsigned(HProfile profile, const char16_t* section, const char16_t* key,
                            uint32_t defaultValue, unsigned index = 0);
float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key,
                      float defaultValue, unsigned index = 0);
void ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key,
                      const char16_t* value, unsigned index = 0);
void ProfileSetUnsigned(HProfile profile, const char16_t* section, const char16_t* key,
                        uint32_t value, unsigned index = 0);

// Enumerators hold the profile until their handles are closed. Names come in insertion order,
// then null.
HProfSectionEnum ProfileEnumSections(HProfile profile);
const char16_t* ProfileEnumSectionsNext(HProfSectionEnum enumerator);
HProfKeyEnum ProfileEnumKeys(HProfile profile, const char16_t* section);
const char16_t* ProfileEnumKeysNext(HProfKeyEnum enumerator);
