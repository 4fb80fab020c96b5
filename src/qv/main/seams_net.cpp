/*
 * Serves the network procedure record. Account connection calls and the file server port go to the
 * real client code, while the diagnostic and download entries mostly log or do nothing. The
 * download defaults assert which property context they run in: start-up and shutdown need the
 * default one, the start itself an interactive one.
 */
#include "qv/main/seams_net.h"

#include "base/os/exe/instance.h"
#include "base/os/path.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/upcall.h"
#include "net/filecli/filecli.h"
#include "qv/net/cli/gcaccount.h"
#include "qv/net/cli/gcconn.h"

#include <cstdio>

namespace {

// The start-up has checked the address already; the transaction layer checks it again.
void DefaultGcSetAuthServer(const char16_t* address) {
    GcSetAuthServer(address);
}

const char16_t* DefaultDiagGetLogFileName() {
    return u"NetworkDiag.log";
}
void DefaultDiagRunDialog(const char16_t*) {
    LogMsg(LOG_DEBUG, "DiagRunDialog: no network diagnostic yet");
}

void DefaultDownloadEnable(uint32_t enable) {
    LogMsg(LOG_DEBUG, "DownloadEnable(%u): no download layer yet", enable);
}
// Until the download layer exists its start-up is the single-instance check alone.
bool DefaultDownloadStartup() {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    char name[64];
    OsWideToNarrow(name, PropGetProductName(), sizeof name);
    bool timedOut = false;
    // True means that another copy holds this product name, so start-up is refused with false. The
    // timedOut result is not looked at.
    if (OsSingleInstance(name, &timedOut)) {
        LogMsg(LOG_ERROR, "Another copy of the program is running");
        std::fputs("qv: another copy is already running for this user.\n", stderr);
        return false;
    }
    return true;
}
bool DefaultDownloadStart(uint32_t mode, uint32_t, uint32_t, uint32_t, uint32_t) {
    ASSERTMSG(!PropIsDefault(), "!PropIsDefault()");
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    LogMsg(LOG_DEBUG, "DownloadStart(%u): no download layer yet", mode);
    // Reports success although nothing was started, so a caller that tests the result carries on.
    return true;
}
void DefaultDownloadTrackerUpdate() {}
void DefaultDownloadShutdown() {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    LogMsg(LOG_DEBUG, "DownloadShutdown: no download layer yet");
}

uint32_t DefaultFcGetServerPort() {
    return FcGetPort();
}

// Entries are matched to fields by position. DefaultDownloadTrackerUpdate and
// DefaultDownloadShutdown have the same signature, so swapping them would still compile.
constexpr MainNetProcs s_defaults = {
    DefaultGcSetAuthServer,    GcInitialize,           GcShutdown,
    DefaultDiagGetLogFileName, DefaultDiagRunDialog,   DefaultDownloadEnable,
    DefaultDownloadStartup,    DefaultDownloadStart,   DefaultDownloadTrackerUpdate,
    DefaultDownloadShutdown,   DefaultFcGetServerPort,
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
