// What start-up calls of the game UI root.
#pragma once

#include <cstdint>

struct UiLoginRecord;
using ClientStartParams = UiLoginRecord;
struct LogReader;
struct HandleRec;

// Only tests install their own. The default, `s_defaults` in `seams_ui.cpp`, calls the real
// services.
struct MainUiProcs {
    // Starts the window system and the UI on a device it chooses. On failure it has shown its
    // alert and closed the calling thread's event context, and returns false.
    bool (*UiStartup)(LogReader** startLogReader, const ClientStartParams* params);
    void (*UiShutdown)();
    // 0: no request of the client's own; the UI's cap applies.
    void (*UiApplyFrameRateLimit)(uint32_t fps);
    void (*UiCreateRoot)();
};

const MainUiProcs& MainUi();
void MainSetUiProcs(const MainUiProcs* procs);
const MainUiProcs& MainUiDefaults();

// The renderer device the UI chose (null: the default device) and its window (0 without one).
HandleRec* MainUiDevice();
uintptr_t MainUiDeviceWindow();

// The art that game windows leave to the program: the score chart's label font and the score
// boxes' icons, from the archive.
void MainInstallGameWindowArt();
void MainResetGameWindowArt();
