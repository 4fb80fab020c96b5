// The language table: which of the 18 language ids have string files and voice audio, the
// order of the language choice list and the string ids of the languages' names.
#pragma once

#include <cstdint>

#include "text/lang.h"

constexpr uint32_t LANG_ENUM_COUNT = 12;

bool LangIsSupported(uint32_t language);
bool LangIsAudioLanguage(uint32_t language);
uint32_t LangGetAudioLanguage(uint32_t language);
uint32_t LangGetEnumCount();
uint32_t LangEnumToLanguage(uint32_t index);
uint32_t LangGetNameTextId(uint32_t language);
uint32_t LangGetNameTextId2(uint32_t language);

// The language id of the user's default locale. A working default: before any install, or
// with a null member, the OS layer's locale answers. Installing (null puts the default back)
// rebuilds the choice list at its next use.
using LangUserLanguageProc = uint32_t (*)();
// Only tests install their own. The default, `s_localeLangProcs` in `langtable.cpp`, calls the real
// services.
struct LangProcs {
    LangUserLanguageProc userLanguage;
};
void LangInstall(const LangProcs* procs);
// Builds the choice list for the current user language; start-up calls it once, and the first
// query builds it when start-up did not.
void LangInitialize();
