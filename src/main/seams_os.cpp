#include "main/seams_os.h"

#include "os/errdump/errdump.h"
#include "os/exe/exe.h"
#include "os/osinput.h"
#include "os/install/install.h"
#include "os/install/patch.h"
#include "os/path.h"
#include "os/survey.h"
#include "os/watchdog.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "os/param/param.h"
#include "pref/pref.h"

#include <atomic>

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
    OsReturnToMediaCenter();
}

// The installation takes its texts once per process; a later start-up in the same process
// (tests) keeps the first.
void DefaultInstallSetStrings(const char* const* strings, const uint8_t* gameId) {
    static std::atomic<bool> s_set{false};
    if (!s_set.exchange(true))
        InstallSetStrings(strings, gameId);
}
// The user's data folder is the product's XDG data folder; empty when it does not fit.
void DefaultInstallGetUserDataPath(char16_t* path, unsigned chars) {
    char16_t folder[PATH_MAX_CHARS];
    const unsigned length = GetPersonalDir(folder, PATH_MAX_CHARS);
    if (!chars)
        return;
    path[0] = 0;
    if (length && length < chars)
        StrCopy(path, folder, chars);
}
// The program runs where it is; a territory is kept only for a recorded installation.
int32_t DefaultInstallGetTerritory() {
    return InstallStringsSet() ? InstallGetTerritory() : -1;
}
void DefaultInstallWriteTerritory(int32_t territory) {
    if (InstallStringsSet())
        InstallWriteTerritory(territory);
}
void DefaultInstallRunElevated() {
    InstallRunElevated();
}

// A playback run creates its context without loading the preferences, and its create handler
// still reads one; the store's getters assert on an uninitialised store, so until start-up has
// initialised it they answer the neutral values.
std::atomic<bool> s_prefReady{false};

// All defaults, then the local preferences (the local load is the store's own seam).
void DefaultPrefInit() {
    PrefInit();
    s_prefReady.store(true, std::memory_order_release);
}
void DefaultPrefFlushLocalOnQuit() {
    PrefFlushLocalOnQuit();
}
bool PrefReady() {
    return s_prefReady.load(std::memory_order_acquire);
}
uint32_t DefaultPrefGetFlag(uint32_t pref) {
    return PrefReady() ? PrefGetFlag(pref) : 0;
}
int32_t DefaultPrefGetEnum(uint32_t pref) {
    return PrefReady() ? PrefGetEnum(pref) : 0;
}
uint32_t DefaultPrefGetValue(uint32_t pref) {
    return PrefReady() ? PrefGetValue(pref) : 0;
}
const char16_t* DefaultPrefGetString(uint32_t pref) {
    const char16_t* text = PrefReady() ? PrefGetString(pref) : nullptr;
    return text ? text : u"";
}

constexpr MainOsProcs s_defaults = {
    .ExeEnsureInit = DefaultExeEnsureInit,
    .OsRunMain = DefaultOsRunMain,
    .OsSetCurrentDirToProgram = DefaultOsSetCurrentDirToProgram,
    .ErrSetDialogText = DefaultErrSetDialogText,
    .WatchdogSetFlags = DefaultWatchdogSetFlags,
    .ParamParseCommandLine = DefaultParamParseCommandLine,
    .OsSetLogFolder = DefaultOsSetLogFolder,
    .OsIsKeyDownAsync = DefaultOsIsKeyDownAsync,
    .OsGetUserLanguage = DefaultOsGetUserLanguage,
    .OsReturnToMediaCenter = DefaultOsReturnToMediaCenter,
    .InstallSetStrings = DefaultInstallSetStrings,
    .InstallGetUserDataPath = DefaultInstallGetUserDataPath,
    .InstallGetTerritory = DefaultInstallGetTerritory,
    .InstallWriteTerritory = DefaultInstallWriteTerritory,
    .InstallRunElevated = DefaultInstallRunElevated,
    .PrefInit = DefaultPrefInit,
    .PrefFlushLocalOnQuit = DefaultPrefFlushLocalOnQuit,
    .PrefGetFlag = DefaultPrefGetFlag,
    .PrefGetEnum = DefaultPrefGetEnum,
    .PrefGetValue = DefaultPrefGetValue,
    .PrefGetString = DefaultPrefGetString,
};
constinit CUpcall<MainOsProcs> s_seam(&s_defaults);

} // namespace

const MainOsProcs& MainOs() {
    return s_seam.Get();
}
void MainSetOsProcs(const MainOsProcs* procs) {
    s_seam.Install(procs);
}
const MainOsProcs& MainOsDefaults() {
    return s_seam.Null();
}
