/*
 * Gives start-up a replaceable table of calls into the networking and download layer, with default
 * entries that adapt argument and result types. The part with logic of its own is the
 * single-instance check: the download layer's start-up receives it as a callback, and it turns the
 * outcome into messages on stderr and a yes or no to starting. MainNet asks the seam for the
 * current table at each call.
 */
#include "main/seams_net.h"

#include "os/exe/instance.h"
#include "os/path.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/upcall.h"
#include "net/diaglib/diag.h"
#include "net/filecli/filecli.h"
#include "net/cli/gcaccount.h"
#include "net/download/dnarchive.h"
#include "net/download/dnpage.h"
#include "net/download/download.h"
#include "net/cli/gcconn.h"

#include <cstdio>

namespace {

// The start-up has checked the address already; the transaction layer checks it again.
void DefaultGcSetAuthServer(const char16_t* address) {
    GcSetAuthServer(address);
}

const char16_t* DefaultDiagGetLogFileName() {
    return DiagGetLogFileName();
}
void DefaultDiagRunDialog(const char16_t* path) {
    DiagRunDialog(path);
}

void DefaultDownloadEnable(uint32_t enable) {
    DownloadEnable(enable);
}
// Callback for the instance check, run when it has to wait. The param must point to a bool that
// outlives the check; setting it lets SingleInstance tell a start after a wait from an immediate
// one.
void SayWaiting(void* param, uint32_t totalMs) {
    *static_cast<bool*>(param) = true;
    LogMsg(LOG_INFO, "Another copy of the program is running; waiting for it to end");
    // The wait is rounded up to whole seconds, so a short one is not shown as 0: 1 ms gives (1 +
    // 999) / 1000 = 1, 1000 ms gives 1 and 1500 ms gives 2.
    std::fprintf(stderr,
                 "qv: another copy is running for this user; waiting up to %u s for it to end "
                 "(Ctrl-C stops waiting).\n",
                 unsigned((totalMs + 999) / 1000));
}

// The single-instance step of the download layer's start-up, with what a terminal user needs
// to read.
bool SingleInstance() {
    char name[64];
    OsWideToNarrow(name, PropGetProductName(), sizeof name);
    // The check gets this local's address, so SayWaiting may run only while OsSingleInstanceCheck
    // is in progress.
    bool waited = false;
    OsInstanceCheck check{};
    check.waiting = SayWaiting;
    check.param = &waited;
    switch (OsSingleInstanceCheck(name, &check)) {
    case INSTANCE_ONLY:
        // A start without a wait prints nothing; this line answers the waiting message printed
        // earlier.
        if (waited)
            std::fputs("qv: the other copy has ended; starting.\n", stderr);
        return true;
    case INSTANCE_FRONT:
        LogMsg(LOG_ERROR, "Another copy of the program is running");
        std::fputs("qv: another copy is already running for this user; not starting.\n", stderr);
        break;
    case INSTANCE_TIMED_OUT:
        std::fputs("qv: another copy is still running for this user; not starting.\n", stderr);
        // The error window, on a display; the log in any case.
        DnErrorShow(DnGetText(DN_TEXT_ALREADY_RUNNING));
        break;
    // A failed check counts as a refusal, because nothing then shows whether another copy is
    // running. The reason in check.problem goes to both the log and the terminal.
    case INSTANCE_NO_LOCK:
        LogMsg(LOG_ERROR, "Cannot check for another copy: %s", check.problem);
        std::fprintf(stderr,
                     "qv: cannot check for another running copy: %s. XDG_RUNTIME_DIR must name "
                     "a folder of yours that only you can enter.\n",
                     check.problem);
        break;
    case INSTANCE_CANCELLED:
        LogMsg(LOG_INFO, "Stopped while waiting for another copy");
        std::fputs("qv: stopped while waiting for the other copy; not starting.\n", stderr);
        break;
    }
    // Every refusal breaks to here, as would a result without a case, so only INSTANCE_ONLY lets
    // the program start.
    return false;
}
bool DefaultDownloadStartup() {
    // SingleInstance is passed rather than called, so the download layer decides at which point of
    // its start-up the check runs.
    return DownloadStartupWith(SingleInstance) != 0;
}
// Mode 1 is the program running as its own installer; the image flag fetches every file;
// the update or repair flag checks the archive; the fourth word is the patch argument.
bool DefaultDownloadStart(uint32_t mode, uint32_t image, uint32_t updateOrRepair, uint32_t patchArg,
                          uint32_t fqdn) {
    // Mode and image are normalised to 0 or 1: mode 2 becomes 0, while image 2 becomes 1. The
    // other words pass through unchanged.
    return DownloadStart(mode == 1 ? 1 : 0, image ? 1 : 0, updateOrRepair, patchArg, fqdn) != 0;
}
void DefaultDownloadCloseWindow() {
    DownloadCloseWindow();
}
void DefaultDownloadShutdown() {
    DownloadShutdown();
}
void DefaultDownloadUpdate() {
    DownloadUpdate();
}

uint32_t DefaultFcGetServerPort() {
    return FcGetPort();
}

constexpr MainNetProcs s_defaults = {
    .GcSetAuthServer = DefaultGcSetAuthServer,
    .GcInitialize = GcInitialize,
    .GcShutdown = GcShutdown,
    .DiagGetLogFileName = DefaultDiagGetLogFileName,
    .DiagRunDialog = DefaultDiagRunDialog,
    .DownloadEnable = DefaultDownloadEnable,
    .DownloadStartup = DefaultDownloadStartup,
    .DownloadStart = DefaultDownloadStart,
    .DownloadCloseWindow = DefaultDownloadCloseWindow,
    .DownloadShutdown = DefaultDownloadShutdown,
    .FcGetServerPort = DefaultFcGetServerPort,
    .DownloadUpdate = DefaultDownloadUpdate,
};
constinit CUpcall<MainNetProcs> s_seam(&s_defaults);

} // namespace

const MainNetProcs& MainNet() {
    return s_seam.Get();
}
void MainSetNetProcs(const MainNetProcs* procs) {
    s_seam.Install(procs);
}
const MainNetProcs& MainNetDefaults() {
    return s_seam.Null();
}
