/*
 * Serves the operating system, installation and preference procedure record. The first group of
 * defaults forwards to the platform layer with arguments and results unchanged; the installation
 * and preference entries mostly log or return a neutral value, so start-up code can call them
 * without checking whether a store exists.
 */
#include "qv/main/seams_os.h"

#include "base/os/errdump/errdump.h"
#include "base/os/exe/exe.h"
#include "base/os/input.h"
#include "base/os/path.h"
#include "base/os/survey.h"
#include "base/os/watchdog.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "qv/main/seams.h"
#include "qv/param/param.h"

namespace {

void DefaultExeEnsureInit() {
    ExeEnsureInit();
}
void DefaultOsRunMain() {
    OsRunMain();
}
bool DefaultOsSetCurrentDirToProgram() {
    return OsSetCurrentDirToProgram();
}
void DefaultErrSetDialogText(uint32_t index, const char* text) {
    ErrSetDialogText(index, text);
}
void DefaultWatchdogSetFlags(uint32_t set, uint32_t clear) {
    WatchdogSetFlags(set, clear);
}
void DefaultParamParseCommandLine() {
    ParamParseCommandLine();
}
void DefaultOsSetLogFolder(const char* path) {
    OsSetLogFolder(path);
}

int32_t DefaultOsIsKeyDownAsync(uint32_t key) {
    return OsIsKeyDownAsync(key);
}
int32_t DefaultOsGetUserLanguage() {
    return OsGetUserLanguage();
}
void DefaultOsReturnToMediaCenter() {
    LogMsg(LOG_DEBUG, "OsReturnToMediaCenter: no media-centre shell here");
}

void DefaultInstallSetStrings(const char* const*, const uint8_t*) {
    LogMsg(LOG_DEBUG, "InstallSetStrings: no installation layer yet");
}
// The user's data folder is the product's XDG data folder; empty when it does not fit.
void DefaultInstallGetUserDataPath(char16_t* path, unsigned chars) {
    char16_t folder[PATH_MAX_CHARS];
    const unsigned length = GetPersonalDir(folder, PATH_MAX_CHARS);
    // With no room even for a terminator the buffer is left untouched.
    if (!chars)
        return;
    // The path is emptied first, so a missing or overlong folder reads as an empty string and not
    // as old buffer contents.
    path[0] = 0;
    // The strict comparison keeps room for the terminator: a folder of 10 characters needs a
    // buffer of at least 11.
    if (length && length < chars)
        StrCopy(path, folder, chars);
}
// Nothing installed records a territory.
int32_t DefaultInstallGetTerritory() {
    return -1;
}
void DefaultInstallWriteTerritory(int32_t territory) {
    LogMsg(LOG_DEBUG, "InstallWriteTerritory(%d): no installation layer yet", territory);
}
void DefaultInstallRunElevated() {}

void DefaultPrefInit() {
    LogMsg(LOG_DEBUG, "PrefInit: no preference store yet");
}
void DefaultPrefFlushLocalOnQuit() {}
// The numeric preference getters ignore the id and answer zero, so a stored zero and an absent
// preference look the same to the caller.
uint32_t DefaultPrefGetFlag(uint32_t) {
    return 0;
}
int32_t DefaultPrefGetEnum(uint32_t) {
    return 0;
}
uint32_t DefaultPrefGetValue(uint32_t) {
    return 0;
}
// Returns an empty text and not null, so the result can be read without a test.
const char16_t* DefaultPrefGetString(uint32_t) {
    return u"";
}

// Entries are matched to fields by position. DefaultPrefGetFlag and DefaultPrefGetValue share a
// signature, so the compiler would not notice if they were swapped.
constexpr MainOsProcs s_defaults = {
    DefaultExeEnsureInit,
    DefaultOsRunMain,
    DefaultOsSetCurrentDirToProgram,
    DefaultErrSetDialogText,
    DefaultWatchdogSetFlags,
    DefaultParamParseCommandLine,
    DefaultOsSetLogFolder,
    DefaultOsIsKeyDownAsync,
    DefaultOsGetUserLanguage,
    DefaultOsReturnToMediaCenter,
    DefaultInstallSetStrings,
    DefaultInstallGetUserDataPath,
    DefaultInstallGetTerritory,
    DefaultInstallWriteTerritory,
    DefaultInstallRunElevated,
    DefaultPrefInit,
    DefaultPrefFlushLocalOnQuit,
    DefaultPrefGetFlag,
    DefaultPrefGetEnum,
    DefaultPrefGetValue,
    DefaultPrefGetString,
};
constinit CMainSeam<MainOsProcs> s_seam(&s_defaults);

} // namespace

const MainOsProcs& MainOs() {
    return s_seam.Get();
}
void MainSetOsProcs(const MainOsProcs* procs) {
    s_seam.Set(procs);
}
const MainOsProcs& MainOsDefaults() {
    return s_seam.Defaults();
}
