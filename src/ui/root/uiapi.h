// UI start-up and shutdown: choosing and checking the graphics device mode, starting the frame
// system with the player's languages, interface size, map, camera and sound settings, fonts,
// text styles and form file, and the frame-rate cap. Everything runs on the interactive event
// context.
#pragma once

#include "base/rtl/handle.h"

#include <cstdint>

using HGrDevice = HANDLE;

// The log-in record that start-up fills from the command line and the preferences and hands
// to the first event context; the UI keeps a copy.
struct UiLoginRecord {
    uint32_t flags;
    uint32_t SoundEax;
    uint32_t SoundOptimizeStereo;
    char16_t email[256];
    uint32_t modifiersHeld; // Alt, Ctrl and Shift all held at start: the safe start
    uint32_t PostProcess;
    uint32_t SoundGlobalFocus;
    uint32_t SoundHardware3d;
    char16_t password[256];
    char16_t securityCharacterName[20];
    int32_t Reflections;
    int32_t ShadowQuality;
    int32_t TerrainQuality;
    uint32_t TextureLod;
    uint32_t NoLod;
    uint32_t VolMaster;
    uint32_t VolMusic;
    uint32_t VolBackground;
    uint32_t VolDialog;
    uint32_t VolEffect;
    uint32_t VolUi;
    uint32_t SoundQuality;
};
static_assert(sizeof(UiLoginRecord) == 1140);

// Embedded texts of the start-up alerts.
enum : uint32_t {
    UI_TEXT_CONTINUE_QUESTION = 56,
    UI_TEXT_UNSUPPORTED_HARDWARE = 57,
    UI_TEXT_DRIVER_ERROR = 58,
    UI_TEXT_NO_3D_OUTPUT = 59,
};
// Alert styles (the page each alert links to).
enum : unsigned {
    UI_ALERT_NO_3D_OUTPUT = 1,
    UI_ALERT_UNSUPPORTED_HARDWARE = 2,
    UI_ALERT_DRIVER_ERROR = 6,
};

constexpr uint32_t UI_FILE_FORMS = 96337;
constexpr uint32_t UI_FILE_MARKUP_IMAGE = 192402;
constexpr uint32_t UI_FILE_MODEL_EFFECTS = 206255;
constexpr uint32_t UI_FPS_MAX = 400;
constexpr uint32_t UI_FPS_MIN = 15;
constexpr uint32_t UI_FPS_DEFAULT_REFRESH = 60;
// Device capabilities switched off by the "noshaders" parameter.
constexpr uint32_t UI_NOSHADERS_CAPS = 0xc08000;

// 1 when the UI stands; 0 when it failed, after its alert, with the calling thread's event
// context already closing. *device holds the device while start-up runs and is null after.
uint32_t UiStartup(HGrDevice* device, const UiLoginRecord* record);
// Also after a failed start: the close handler of the context calls it in every case.
void UiShutdown();
// Creates "Root" at the top of the frame tree and applies the form "SCREEN" to it.
void UiCreateRoot();
// 0: no request of the caller's own.
void UiApplyFrameRateLimit(uint32_t requestedRate);
// The UI's copy of the log-in record; zero before start-up.
const UiLoginRecord* UiGetLoginRecord();

// Creates the device and chooses its mode; false when no mode validates. *device receives the
// device (null when none could be made) also on failure, for the caller to close.
bool UiSelectDisplayMode(bool safeStart, HGrDevice* device);
// True when the hardware check lets start-up go on (after a warning the player accepted).
bool UiCheckHardware(HGrDevice device);
// Whether a PCI vendor and device pair is in the always-warn or the warn-once table.
bool UiHardwareAlwaysWarns(uint32_t vendor, uint32_t deviceId);
bool UiHardwareWarnsOnce(uint32_t vendor, uint32_t deviceId);

// Tests: forget the module state (the record copy, the markup image flag).
void UiApiResetForTest();
