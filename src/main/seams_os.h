// What start-up calls of the OS layer: the worker pool and run, the working folder,
// crash-dialog texts, watchdog, parameters, log folder, input, system survey, preferences,
// self-patching and installation.
#pragma once

#include <cstdint>

// Only tests install their own. The default, `s_defaults` in `seams_os.cpp`, calls the real
// services.
struct MainOsProcs {
    // Starts the OS layer's worker pool (the run needs it); cheap to call again.
    void (*ExeEnsureInit)();
    // Parks the main thread until the OS layer releases it.
    void (*OsRunMain)();
    bool (*OsSetCurrentDirToProgram)();
    void (*ErrSetDialogText)(uint32_t index, const char* text);
    void (*WatchdogSetFlags)(uint32_t set, uint32_t clear);
    void (*ParamParseCommandLine)();
    // UTF-8 path; only sets the folder when none was set before.
    void (*OsSetLogFolder)(const char* path);

    // Input: key 0 Alt, 1 Ctrl, 2 Shift; nonzero when held down now.
    int32_t (*OsIsKeyDownAsync)(uint32_t key);
    // System survey: the program's language id of the user's locale.
    int32_t (*OsGetUserLanguage)();
    // Self-patching: back to the media-centre shell at exit.
    void (*OsReturnToMediaCenter)();

    // Installation.
    void (*InstallSetStrings)(const char* const* strings, const uint8_t* gameId);
    // The folder of the user's data, with a trailing slash; empty when unknown.
    void (*InstallGetUserDataPath)(char16_t* path, unsigned chars);
    // The installed territory; -1 when none is recorded.
    int32_t (*InstallGetTerritory)();
    void (*InstallWriteTerritory)(int32_t territory);
    void (*InstallRunElevated)();

    // Preferences: all defaults, then the local ones.
    void (*PrefInit)();
    void (*PrefFlushLocalOnQuit)();
    uint32_t (*PrefGetFlag)(uint32_t pref);
    int32_t (*PrefGetEnum)(uint32_t pref);
    uint32_t (*PrefGetValue)(uint32_t pref);
    // Never null. The getters answer 0 or "" before PrefInit (a replayed run loads none).
    const char16_t* (*PrefGetString)(uint32_t pref);
};

// The 15 texts of the installation layer, embedded texts 27..41.
constexpr uint32_t MAIN_INSTALL_STRINGS = 15;
constexpr uint32_t MAIN_GAME_ID_BYTES = 16;

const MainOsProcs& MainOs();
void MainSetOsProcs(const MainOsProcs* procs);
const MainOsProcs& MainOsDefaults();
