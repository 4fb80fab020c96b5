#include "qv/main/seams_ui.h"

#include "base/rtl/log.h"
#include "engine/frame/frame_seams.h"
#include "engine/frame/frameapi.h"
#include "qv/main/seams.h"

#include <cstdio>

namespace {

// No window yet: the program runs without one and goes on. The frame system gets its parts
// installed as the UI start gives them; it is not started, since that needs the graphics
// device the UI start would create.
bool DefaultUiStartup(LogReader**, const ClientStartParams*) {
    FrameSeamsReset();
    FrameSystemInstall();
    LogMsg(LOG_DEBUG, "UiStartup: no game window yet; running without one");
    std::fputs(
        "qv: running headless (no game window yet); SIGINT (Ctrl-C), SIGTERM or SIGHUP quits.\n",
        stderr);
    return true;
}
void DefaultUiShutdown() {
    LogMsg(LOG_DEBUG, "UiShutdown: no game window yet");
}
void DefaultUiApplyFrameRateLimit(uint32_t) {}
void DefaultUiCreateRoot() {
    LogMsg(LOG_DEBUG, "UiCreateRoot: no frames yet");
}

constexpr MainUiProcs s_defaults = {DefaultUiStartup, DefaultUiShutdown,
                                    DefaultUiApplyFrameRateLimit, DefaultUiCreateRoot};
constinit CMainSeam<MainUiProcs> s_seam(&s_defaults);

} // namespace

const MainUiProcs& MainUi() {
    return s_seam.Get();
}
void MainSetUiProcs(const MainUiProcs* procs) {
    s_seam.Set(procs);
}
const MainUiProcs& MainUiDefaults() {
    return s_seam.Defaults();
}
