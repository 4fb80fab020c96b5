#include "main/seams_ui.h"

#include "os/winsys.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "gr/grdevice.h"
#include "platform/window/window.h"
#include "main/client.h"
#include "ui/game/pvp/score/scorebox.h"
#include "ui/game/pvp/score/scorehistory.h"
#include "ui/root/uiapi.h"

#include <cstdio>

namespace {

// What the UI start made below the UI itself, undone by its shutdown.
struct UiStart {
    bool windowStarted;
    bool uiStarted;
};
UiStart s_ui;

// The window system comes first: the device's window lives in it. Start-up normally has it
// running already (its own windows came first); the UI starts it only when none runs. With a
// display the device's window shows the game's screens; headless there is none, and the
// program says which, so that whoever started it knows what to expect.
bool DefaultUiStartup(LogReader**, const ClientStartParams* params) {
    const bool own = WndGetBackend() == WND_BACKEND_NONE;
    const uint32_t backend = own ? OsWindowStart() : WndGetBackend();
    s_ui.windowStarted = own && backend != WND_BACKEND_NONE;
    HGrDevice device = nullptr;
    // Even a failed start leaves what the shutdown takes down (the UI context).
    s_ui.uiStarted = true;
    if (!UiStartup(&device, params))
        return false;
    const uintptr_t window = MainUiDeviceWindow();
    if (WndGetBackend() == WND_BACKEND_SDL && window && WndIsVisible(window)) {
        LogMsg(LOG_INFO, "UiStartup: the game window is open");
        std::fputs("qv: the game window is open; SIGINT (Ctrl-C), SIGTERM or SIGHUP quits.\n",
                   stderr);
        return true;
    }
    // Nothing shows the device's window: it counts as minimised, so that no frame is drawn
    // for nobody.
    if (window) {
        const WndMsg stowed = {window, WND_MSG_SIZE, WND_SIZE_MINIMIZED, 0};
        WndPostMessage(&stowed);
    }
    LogMsg(LOG_INFO, "UiStartup: no display; running without a game window");
    std::fputs("qv: running headless (no display, no game window); SIGINT (Ctrl-C), SIGTERM or "
               "SIGHUP quits.\n",
               stderr);
    return true;
}
void DefaultUiShutdown() {
    if (s_ui.uiStarted)
        UiShutdown();
    s_ui.uiStarted = false;
    if (s_ui.windowStarted)
        OsWindowStop();
    s_ui.windowStarted = false;
}

constexpr MainUiProcs s_defaults = {
    .UiStartup = DefaultUiStartup,
    .UiShutdown = DefaultUiShutdown,
    .UiApplyFrameRateLimit = UiApplyFrameRateLimit,
    .UiCreateRoot = UiCreateRoot,
};
constinit CUpcall<MainUiProcs> s_seam(&s_defaults);

} // namespace

const MainUiProcs& MainUi() {
    return s_seam.Get();
}
void MainSetUiProcs(const MainUiProcs* procs) {
    s_seam.Install(procs);
}
const MainUiProcs& MainUiDefaults() {
    return s_seam.Null();
}

// The UI keeps no handle of its own once started: the default device is the one it chose.
HandleRec* MainUiDevice() {
    return nullptr;
}

uintptr_t MainUiDeviceWindow() {
    return GrDeviceIsCreated() ? GrDeviceGetWindow(nullptr) : 0;
}

void MainInstallGameWindowArt() {
    static const ScoreHistoryProcs history = [] {
        ScoreHistoryProcs p = *ScoreHistoryDefaultProcs();
        p.LabelFont = ScoreHistoryLabelFont;
        return p;
    }();
    static const ScoreBoxProcs boxes = [] {
        ScoreBoxProcs p = *ScoreBoxDefaultProcs();
        p.IconMaterial = ScoreBoxIconMaterial;
        return p;
    }();
    ScoreHistoryInstall(&history);
    ScoreBoxInstall(&boxes);
}
void MainResetGameWindowArt() {
    ScoreHistoryInstall(nullptr);
    ScoreBoxInstall(nullptr);
}
