/*
 * Puts two replaceable tables of function pointers between the UI root and the modules it drives.
 * Callers fetch the table in force through UiSys or UiPeer and call an entry; with nothing
 * installed that reaches the real function, directly or through a small adapter where the
 * signatures differ. Installing replaces a whole table, so a record must fill the entries that the
 * code under test reaches. The tables are shared by the whole process, so a test that installs one
 * has to put the defaults back.
 */
#include "ui/root/uiservices.h"

#include "os/dialog.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/url.h"
#include "event/event.h"
#include "event/frame/frame.h"
#include "gr/grdevice.h"
#include "gr/perf.h"
#include "map/map.h"
#include "model/mdleffects.h"
#include "model/mdlimpostor.h"
#include "model/postproc/postproc.h"
#include "sound/snd.h"
#include "agentview/avapi.h"
#include "agentview/avmgr.h"
#include "net/alert/alert.h"
#include "game/chat/chat.h"
#include "game/chat/chatlog.h"
#include "game/mission/mscliaccess.h"
#include "pref/pref.h"
#include "ui/dialog/dlgoptions.h"
#include "ui/game/camera/gmcam.h"
#include "ui/game/screen/gmcontext.h"
#include "ui/ui_local.h"
#include "ui/root/uidistrictcounts.h"
#include "ui/root/uiscreenshot.h"

#include <atomic>

namespace {

// ---- The real operations ----

HGrDevice SysDeviceCreate() {
    // The table's entry takes no arguments, so the choice of interface is fixed here; the mode
    // enumeration below must use the same one to list modes that fit the device.
    return GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
}
bool SysEnumDisplayModes(uint32_t index, uint32_t* width, uint32_t* height, uint32_t* colorBits,
                         uint32_t* refreshRate) {
    return GrDeviceEnumDisplayModes(GR_INTERFACE_CHOOSE, 0, index, width, height, colorBits,
                                    refreshRate);
}
void SysEventRegister(uint32_t id, EventHandler handler) {
    EventRegisterHandler(id, handler, 0);
}
HANDLE SysPerfGraphCreate(const char16_t* title, unsigned count, const char16_t* const* names,
                          const uint32_t* colors, float rangeMin, float rangeMax) {
    // The table passes the range as two floats to keep GrPerfRange out of its header.
    const GrPerfRange range = {rangeMin, rangeMax};
    return GrPerfGraphCreate(title, count, names, colors, &range, 0, nullptr);
}
// Destroys first and then initialises, so the chat is usable again afterwards. The similarly named
// ChatLogClear entry goes to ChatTerm and starts nothing again.
void SysChatLogTerm() {
    ChatLogDestroy();
    ChatInit();
}
void SysSndSetQuality(uint32_t quality) {
    // A value above INT32_MAX would arrive negative.
    SndSetQuality(int32_t(quality));
}
void SysModelInitEffects(uint32_t fileId) {
    ModelInitEffects(fileId, nullptr);
}

// Entries must stand in the order UiSysProcs declares them, as designated initialisers require.
// One left out compiles as a null pointer and crashes when called, so a new field needs its line
// here.
constexpr UiSysProcs s_sysDefaults = {
    .GrDeviceCreate = SysDeviceCreate,
    .GrDeviceEnumDisplayModes = SysEnumDisplayModes,
    .GrDeviceSetModeMetric = GrDeviceSetModeMetric,
    .GrDeviceGetModeMetric = GrDeviceGetModeMetric,
    .GrDeviceGetMetric = GrDeviceGetMetric,
    .GrDeviceSetMode = GrDeviceSetMode,
    .GrDeviceGetMode = GrDeviceGetMode,
    .GrDeviceValidate = GrDeviceValidate,
    .GrDeviceSetTitle = GrDeviceSetTitle,
    .GrDeviceSetDefault = GrDeviceSetDefault,
    .GrDeviceIsCreated = GrDeviceIsCreated,
    .GrDeviceSetDisabledCaps = GrDeviceSetDisabledCaps,
    .GrDeviceSetDebugMode = GrDeviceSetDebugMode,
    .GrDeviceGetWindow = GrDeviceGetWindow,
    .HandleClose = HandleClose,
    .AlertRunModal = AlertRunModal,
    .AlertRunModalChoice = AlertRunModalChoice,
    .OsWindowMinimize = OsWindowMinimize,
    .OsWindowRestore = OsWindowRestore,
    .OsSetAppTitle = OsSetAppTitle,
    .OsOpenUrl = UrlOpenString,
    .EventContextClose = EventContextClose,
    .EventRequestQuit = EventRequestQuit,
    .EventSetTickRate = EventSetTickRate,
    .EventRegisterHandler = SysEventRegister,
    .EventUnregisterHandler = EventUnregisterHandler,
    .EventSetTimer = EventSetTimer,
    .EventKillTimer = EventKillTimer,
    .GrPerfGraphCreate = SysPerfGraphCreate,
    .GrPerfGraphSetValues = GrPerfGraphSetValues,
    .PrefSetValue = PrefSetValue,
    .PrefSetFlag = PrefSetFlag,
    .ChatLogClear = ChatTerm,
    .ChatLogTerm = SysChatLogTerm,
    .FrameInit = FrameInit,
    .FrameShutdown = FrameShutdown,
    .SndSetWindow = SndSetWindow,
    .SndSetMasterVolume = SndSetMasterVolume,
    .SndSetVolume = SndSetVolume,
    .SndSetQuality = SysSndSetQuality,
    .SndSetOptimizeStereo = SndSetOptimizeStereo,
    .SndSetHardware3d = SndSetHardware3d,
    .SndSetEax = SndSetEax,
    .SndSetGlobalFocus = SndSetGlobalFocus,
    .MapSetPref = MapSetPref,
    .MapApplyTerrainPrefs = MapApplyTerrainPrefs,
    .PostProcInitCaps = PostProcInitCaps,
    .PostProcRelease = PostProcRelease,
    .ModelImpostorsCreate = ModelImpostorsCreate,
    .ModelImpostorsRelease = ModelImpostorsRelease,
    .ModelInitEffects = SysModelInitEffects,
};
// Initialised at compile time, so initialisers of other globals can already use it.
constinit CUpcall<UiSysProcs> s_sys(&s_sysDefaults);

// ---- The modules beside the root ----

constexpr UiPeerProcs s_peerNull = {
    .AvSuspendViews = AvSuspendViews,
    .AvResumeViews = AvResumeViews,
    .AvPrefSet = AvPrefSet,
    .DistrictCountsCreate = DistrictCountsCreate,
    .DistrictCountsDestroy = DistrictCountsDestroy,
    .DistrictCountsReset = DistrictCountsClear,
    .GmContextCreate = GmContextCreate,
    .GmContextDestroy = GmContextDestroy,
    .GmContextReset = GmContextReset,
    .GmCamSetFovDegrees = GmCamSetFovDegrees,
    .GmCamSetRotationSpeed = GmCamSetLookSensitivity,
    .UiScreenshotArm = UiScreenshotArm,
    .UiScreenshotTake = UiScreenshotTake,
    .UiGetState = UiGetState,
    .UiOptionsCreate = DlgOptionsCreate,
    .MissionCliResetChapterAccess = MissionCliResetChapterAccess,
};
// Despite its name the null record holds callable functions. Two entries differ from their
// targets: DistrictCountsReset runs DistrictCountsClear, and GmCamSetRotationSpeed runs
// GmCamSetLookSensitivity.
constinit CUpcall<UiPeerProcs> s_peer(&s_peerNull);

} // namespace

// Fetched anew at the point of use, so that a record installed in the meantime takes effect.
const UiSysProcs& UiSys() {
    return s_sys.Get();
}
void UiSysInstall(const UiSysProcs* procs) {
    s_sys.Install(procs);
}
// Gives the real operations even while a test's record is installed, so a recorder can pass a call
// on.
const UiSysProcs& UiSysDefaults() {
    return s_sys.Null();
}

const UiPeerProcs& UiPeer() {
    return s_peer.Get();
}
// Independent of UiSysInstall: replacing one table leaves the other as it was.
void UiPeerInstall(const UiPeerProcs* procs) {
    s_peer.Install(procs);
}
const UiPeerProcs& UiPeerNull() {
    return s_peer.Null();
}
