// The player's languages for text and for spoken audio: which ones the current screen and
// account allow, applying a choice to everything that shows text or plays speech, and the
// language key that shows English (or the default language) while it is held.
#pragma once

#include "ui/root/uiservices.h"

#include <cstdint>

constexpr uint32_t LANGUAGE_USES = 2;
constexpr uint32_t UI_LANGUAGE_MAX = 17;

// Why a language is refused.
enum : uint32_t {
    UI_LANGUAGE_OK = 0,
    UI_LANGUAGE_REFUSED_REGION = 1,    // not offered outside its own region
    UI_LANGUAGE_REFUSED_UNKNOWN = 2,   // no texts (or speech) in that language
    UI_LANGUAGE_REFUSED_STORE = 3,     // not offered in the store
    UI_LANGUAGE_REFUSED_TERRITORY = 4, // the account's territory offers only its own
};

// What the language module tells and asks below it. The defaults call the real operations;
// tests install recording records.
// Only tests install their own. The default, `s_langDefaults` in `uilang.cpp`, calls the real
// services.
struct UiLangProcs {
    void (*TextSetLanguage)(uint32_t language);
    void (*GcSetLanguage)(uint32_t language);
    void (*UrlSetLanguage)(uint32_t language);
    void (*MissionCliSendMsg9C)(uint32_t language);
    void (*MissionCliSendMsg9D)(uint32_t language);
    void (*FrameSetLanguage)(uint32_t language, uint32_t flags);
    int32_t (*InstallGetTerritory)();
    uint32_t (*GcGetHomeTerritory)();
    bool (*MissionCliIsGameMaster)();
    uint32_t (*OsGetUserLanguage)();
    // The text system's string files: the download function and the files of one language.
    void (*TextSetDownloadFunc)(uint32_t (*func)(uint32_t fileId), uint32_t stringsPerFile);
    void (*TextSetLanguageFiles)(uint32_t language, uint32_t count, const char16_t* const* paths);
    // The 99 string file ids of a language; null when the constant file has none.
    const uint32_t* (*ConstTextGetFileIds)(uint32_t language);
};
// Null puts the real operations back.
void UiLangInstall(const UiLangProcs* procs);
const UiLangProcs& UiLangDefaults();

bool UiLanguageIsValid(uint32_t language);
// -1 (as unsigned) before a language was set for the use.
uint32_t UiLanguageGet(uint32_t use);
uint32_t UiLanguageGetEffective(uint32_t use);
uint32_t UiLanguageGetDefault();
bool UiLanguageIsSelectable(uint32_t language, uint32_t use, uint32_t* reason);
void UiLanguageSet(uint32_t language, uint32_t use);
bool UiLanguageTrySet(uint32_t language, uint32_t use, uint32_t* reason);
void UiLanguageApplyDefault();
void UiLanguageSetTemporary(uint32_t primary, uint32_t alternate, uint32_t use);
void UiLanguageResetTemporary();
void UiLanguageInitFiles();
void UiLanguageKeyDown();
void UiLanguageKeyUp();

// Forgets both choices and any temporary language. The UI's shutdown calls it: the text
// system, the frames and the servers of the next start-up have not been told any language yet.
void UiLanguageForget();
// Tests: the same.
void UiLanguageResetForTest();
