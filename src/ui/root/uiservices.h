// What the UI root calls below it and beside it. UiSysProcs holds the device, window, alert,
// event and start-up services it drives in a fixed order; its defaults call the real
// operations and tests install recording records. UiPeerProcs holds the services of the
// screens and modules beside it; its defaults are theirs.
#pragma once

#include "base/rtl/handle.h"
#include "ui/root/uistate.h"

#include <cstdint>

struct EventHdr;
using HGrDevice = HANDLE;

// Only tests install their own. The default, `s_sysDefaults` in `uiservices.cpp`, calls the real
// services.
struct UiSysProcs {
    // Renderer device.
    HGrDevice (*GrDeviceCreate)();
    bool (*GrDeviceEnumDisplayModes)(uint32_t index, uint32_t* width, uint32_t* height,
                                     uint32_t* colorBits, uint32_t* refreshRate);
    void (*GrDeviceSetModeMetric)(HGrDevice device, uint32_t mode, uint32_t metric, uint32_t value);
    uint32_t (*GrDeviceGetModeMetric)(HGrDevice device, uint32_t mode, uint32_t metric);
    uint32_t (*GrDeviceGetMetric)(HGrDevice device, uint32_t metric);
    void (*GrDeviceSetMode)(HGrDevice device, uint32_t mode);
    uint32_t (*GrDeviceGetMode)(HGrDevice device);
    bool (*GrDeviceValidate)(HGrDevice device);
    void (*GrDeviceSetTitle)(HGrDevice device, const char16_t* title);
    void (*GrDeviceSetDefault)(HGrDevice device);
    bool (*GrDeviceIsCreated)();
    void (*GrDeviceSetDisabledCaps)(HGrDevice device, uint32_t mask);
    void (*GrDeviceSetDebugMode)(HGrDevice device, uint32_t mode);
    uintptr_t (*GrDeviceGetWindow)(HGrDevice device);
    // Closes a device or graph handle.
    void (*HandleClose)(HANDLE handle);
    // Window and alerts.
    void (*AlertRunModal)(const char* text, unsigned style);
    int (*AlertRunModalChoice)(const char* text, const char* text2, unsigned style);
    void (*OsWindowMinimize)(uintptr_t window);
    void (*OsWindowRestore)(uintptr_t window);
    void (*OsSetAppTitle)(const char16_t* title, uint32_t flag);
    // Hands an http or https URL to the system's browser; false when refused or not started.
    bool (*OsOpenUrl)(const char* url);
    // Event layer.
    void (*EventContextClose)();
    void (*EventRequestQuit)();
    void (*EventSetTickRate)(uint32_t rate);
    void (*EventRegisterHandler)(uint32_t id, void (*handler)(const EventHdr*, const void*));
    void (*EventUnregisterHandler)(uint32_t id, void (*handler)(const EventHdr*, const void*));
    void (*EventSetTimer)(float seconds, void (*handler)(const EventHdr*, const void*),
                          uint32_t param);
    void (*EventKillTimer)(void (*handler)(const EventHdr*, const void*), uint32_t param);
    // Performance graphs of the debug mode.
    HANDLE(*GrPerfGraphCreate)
    (const char16_t* title, unsigned seriesCount, const char16_t* const* seriesNames,
     const uint32_t* colors, float rangeMin, float rangeMax);
    void (*GrPerfGraphSetValues)(HANDLE graph, const float* values);
    // Preference writes (they start the preferences' flush timers in the event context).
    void (*PrefSetValue)(uint32_t pref, uint32_t value);
    void (*PrefSetFlag)(uint32_t pref, uint32_t value);
    // The chat log: emptied with the edit history when the root goes (Clear), emptied and
    // started again for a new play session (Term).
    void (*ChatLogClear)();
    void (*ChatLogTerm)();
    // Frame system.
    void (*FrameInit)(HGrDevice device);
    void (*FrameShutdown)();
    // Sound.
    void (*SndSetWindow)(uintptr_t window);
    void (*SndSetMasterVolume)(float volume);
    void (*SndSetVolume)(uint32_t category, float volume);
    void (*SndSetQuality)(uint32_t quality);
    void (*SndSetOptimizeStereo)(bool on);
    void (*SndSetHardware3d)(bool on);
    void (*SndSetEax)(bool on);
    void (*SndSetGlobalFocus)(bool on);
    // Map, models and post-processing.
    void (*MapSetPref)(uint32_t pref, uint32_t value);
    void (*MapApplyTerrainPrefs)();
    void (*PostProcInitCaps)();
    void (*PostProcRelease)();
    void (*ModelImpostorsCreate)();
    void (*ModelImpostorsRelease)();
    void (*ModelInitEffects)(uint32_t fileId);
};

// Text use and audio use of a language (the two choices the language module keeps).
enum : uint32_t {
    UI_LANGUAGE_TEXT = 0,
    UI_LANGUAGE_AUDIO = 1,
};

// Only tests install their own. The default is `s_peerNull` in `uiservices.cpp`: the real calls,
// except `MissionCliResetChapterAccess`, which fails and logs once.
struct UiPeerProcs {
    // Agent views.
    void (*AvSuspendViews)();
    void (*AvResumeViews)();
    void (*AvPrefSet)(uint32_t pref, uint32_t value);
    // District counts and the in-game context, kept with the UI context.
    void (*DistrictCountsCreate)();
    void (*DistrictCountsDestroy)();
    void (*DistrictCountsReset)();
    void (*GmContextCreate)();
    void (*GmContextDestroy)();
    void (*GmContextReset)();
    // Game screen's camera.
    void (*GmCamSetFovDegrees)(float degrees);
    void (*GmCamSetRotationSpeed)(float speed);
    // Screenshots.
    void (*UiScreenshotArm)(bool keepUi);
    void (*UiScreenshotTake)();
    // The UI state machine's state (UI_STATE_NONE without one); the real one by default,
    // replaceable by tests that need a state without its screens.
    uint32_t (*UiGetState)();
    // The options window as child 0 of the parent with the styles; 0 when none was made.
    uint32_t (*UiOptionsCreate)(uint32_t parent, uint32_t styles);
    // The mission service's chapter access, asked again before leaving a game.
    void (*MissionCliResetChapterAccess)();
};

const UiSysProcs& UiSys();
// Null puts the real operations back.
void UiSysInstall(const UiSysProcs* procs);
const UiSysProcs& UiSysDefaults();

const UiPeerProcs& UiPeer();
// Null puts the defaults back.
void UiPeerInstall(const UiPeerProcs* procs);
const UiPeerProcs& UiPeerNull();
