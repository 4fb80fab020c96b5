#include "qv/main/seams_ui.h"

#include "base/os/winsys.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "engine/frame/frame.h"
#include "engine/gr/device.h"
#include "engine/model/mdlimpostor.h"
#include "engine/services/postproc/postproc.h"
#include "platform/window/window.h"

#include <cstdio>

namespace {

// What the stand-in of the UI start made, undone by its shutdown.
struct UiStandIn {
    bool windowStarted;
    HGrDevice device;
};
UiStandIn s_ui;

// No game UI yet: the stand-in starts what the UI start would below the game's own windows
// (the window system, a renderer device and the frame system on it) and goes on without a
// window of its own. The device is the checking device, which draws nothing.
bool DefaultUiStartup(LogReader**, const ClientStartParams*) {
    const uint32_t backend = OsWindowStart();
    s_ui.windowStarted = backend != WND_BACKEND_NONE;
    s_ui.device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
    if (s_ui.device && GrDeviceValidate(s_ui.device)) {
        FrameInit(s_ui.device);
        // The impostor sheets and the post-processing targets live with the UI's device.
        ModelImpostorsCreate();
        PostProcInitCaps();
    } else {
        LogMsg(LOG_ERROR, "UiStartup: no renderer device; running without frames");
        if (s_ui.device)
            HandleClose(s_ui.device);
        s_ui.device = nullptr;
    }
    LogMsg(LOG_INFO, "UiStartup: no game window yet; running without one");
    std::fputs(
        "qv: running headless (no game window yet); SIGINT (Ctrl-C), SIGTERM or SIGHUP quits.\n",
        stderr);
    return true;
}
void DefaultUiShutdown() {
    PostProcRelease();
    ModelImpostorsRelease();
    if (FrameIsInitialized())
        FrameShutdown();
    if (s_ui.device)
        HandleClose(s_ui.device);
    s_ui.device = nullptr;
    if (s_ui.windowStarted)
        OsWindowStop();
    s_ui.windowStarted = false;
}
void DefaultUiApplyFrameRateLimit(uint32_t) {}
void DefaultUiCreateRoot() {
    LogMsg(LOG_DEBUG, "UiCreateRoot: no game windows yet");
}

constexpr MainUiProcs s_defaults = {DefaultUiStartup, DefaultUiShutdown,
                                    DefaultUiApplyFrameRateLimit, DefaultUiCreateRoot};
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

HandleRec* MainUiDevice() {
    return s_ui.device;
}

uintptr_t MainUiDeviceWindow() {
    return s_ui.device ? GrDeviceGetWindow(s_ui.device) : 0;
}
