// The sound front end: the one entry point through which the client makes noise. Sounds play by
// path (a plain path or an encoded archive path) through the current output device; volumes,
// quality, the listener, script variables and callbacks live here. Every call runs on the frame
// thread; the decode thread only touches its own queue and the device.
#pragma once

#include "base/rtl/handle.h"

#include <cstdint>

using SndType = uint32_t;
constexpr uint32_t SND_TYPE_BACKGROUND = 0;
constexpr uint32_t SND_TYPE_EFFECT = 1;
constexpr uint32_t SND_TYPE_UI = 2;
constexpr uint32_t SND_TYPE_MUSIC = 3;
constexpr uint32_t SND_TYPE_DIALOG = 4;
constexpr uint32_t SND_NUM_TYPES = 5;

constexpr uint32_t SND_FLAG_TYPE_MASK = 0x0000000F;
constexpr uint32_t SND_FLAG_LOOPING = 0x00000010;
constexpr uint32_t SND_FLAG_ONCE = 0x00000020;
constexpr uint32_t SND_FLAG_NO_HANDLE = 0x00000040;
constexpr uint32_t SND_FLAG_VOLUME = 0x00000080;
constexpr uint32_t SND_FLAG_PAN = 0x00000100;
constexpr uint32_t SND_FLAG_PITCH = 0x00000200;
constexpr uint32_t SND_FLAG_3D = 0x00000400;
constexpr uint32_t SND_FLAG_MOVING = 0x00000800;
constexpr uint32_t SND_FLAG_DISTANCE = 0x00001000;
constexpr uint32_t SND_FLAG_IMPORTANT = 0x00002000;
constexpr uint32_t SND_FLAG_DURATION = 0x00004000;
constexpr uint32_t SND_FLAG_KEEP = 0x00008000;
constexpr uint32_t SND_FLAG_FILTER = 0x00010000;
constexpr uint32_t SND_FLAG_CATEGORY = 0x00040000;
constexpr uint32_t SND_FLAG_VOLUME_ENV = 0x00080000;
constexpr uint32_t SND_FLAG_PITCH_ENV = 0x00100000;
constexpr uint32_t SND_FLAG_PAN_ENV = 0x00200000;
constexpr uint32_t SND_FLAG_AS_MUSIC = 0x10000000;
constexpr uint32_t SND_FLAG_COUNTED = 0x20000000;
constexpr uint32_t SND_FLAG_STREAMING = 0x40000000;
constexpr uint32_t SND_FLAG_NO_HANDLE_INTERNAL = 0x80000000;

// Flags a caller may not pass.
constexpr uint32_t SND_PLAY_NOT_ALLOWED = 0xF0001F80;
constexpr uint32_t SND_PLAY_AT_NOT_ALLOWED = 0xF0000380;

// Device kinds chosen from the command line.
constexpr uint32_t SND_DEVICE_AUTO = 0;
constexpr uint32_t SND_DEVICE_KIT = 1;
constexpr uint32_t SND_DEVICE_DSOUND = 2;
constexpr uint32_t SND_DEVICE_MUTE = 3;
constexpr uint32_t SND_DEVICE_NONE = 4;

// Millibels: 0 full volume, -10000 silence.
constexpr int32_t SND_ATTEN_MIN = -10000;
constexpr float SND_MIN_VOLUME = 0.0f;
constexpr float SND_MAX_VOLUME = 1.0f;

// Ids of names of at most seven characters (categories, variables, callbacks).
uint32_t SndNameId(const char* name);

// The three music state variables and the command-line variables.
constexpr uint32_t SND_VAR_MUSIC_STATE1 = 0x4DD95B92;
constexpr uint32_t SND_VAR_MUSIC_STATE2 = 0x9735747C;
constexpr uint32_t SND_VAR_MUSIC_STATE3 = 0x9F0460BA;
constexpr uint32_t SND_VAR_ASIO = 0x30027BEA;
constexpr uint32_t SND_VAR_WINMM = 0x30311CD0;
constexpr uint32_t SND_VAR_FASTBUF = 0x636FFF0F;
constexpr uint32_t SND_VAR_INIT = 0x30001F5E;

struct SndHandleRec;
using HSound = HANDLE;
using HMusic = HANDLE;

struct SndVec3 {
    float x, y, z;
};

// ------------------------------------------------------------------------------------------------
// Start-up and shutdown
void SndSetDeviceKind(uint32_t kind);
uint32_t SndGetDeviceKind();
// Picks the device kind from the command-line switches (the first that is set wins, in the
// order nosound, mute, dsound, sndasio, sndwinmm, sndfastbuf).
uint32_t SndDeviceKindFromOptions(bool nosound, bool mute, bool dsound, bool asio, bool winmm,
                                  bool fastbuf);
// Once at start, before any thread: the audio libraries' own messages stay off the terminal.
void SndPrepareProcess();
void SndInitialize(uint32_t seed);
void SndShutdown();
// Once a frame.
void SndUpdate();

// ------------------------------------------------------------------------------------------------
// Playing
HSound SndPlay(const char16_t* path, uint32_t flags);
HSound SndPlayAt(const char16_t* path, uint32_t flags, const SndVec3& position, float distScale);
void SndStop(HSound handle, uint32_t fadeMs);
void SndDetachHandle(HSound handle);
bool SndIsPlaying(HSound handle);
float SndGetLevel(HSound handle);
void SndSetHandleVolume(HSound handle, float volume);
bool SndSetPosition(HSound handle, const SndVec3& position);
void SndScriptSignal(HSound handle, uint32_t key, int32_t value);
void SndStopAll(uint32_t fadeMs);

// ------------------------------------------------------------------------------------------------
// Volumes and options
void SndSetVolume(SndType type, float volume);
float SndGetVolume(SndType type);
void SndSetMasterVolume(float volume);
void SndSetTypeScale(SndType type, float scale, uint32_t fadeMs);
int32_t SndGetTypeAttenuation(SndType type);
void SndSetQuality(int32_t level);
int32_t SndGetQuality();
void SndSetEax(bool on);
bool SndGetEax();
void SndSetHardware3d(bool on);
bool SndGetHardware3d();
void SndSetOptimizeStereo(bool on);
bool SndGetOptimizeStereo();
void SndSetGlobalFocus(bool on);
bool SndGetGlobalFocus();
// Focus changes (other callers know it as SndSetMusicMode).
void SndSetAppActive(bool active);
void SndSetWindow(uintptr_t window);
uintptr_t SndGetWindow();
// The options' defaults (other callers know it as SndRestartDevice).
void SndResetOptions();
void SndSet3dSettings(float rolloff, float minFactor, float maxFactor, float baseDistance);
void SndSetListener(const SndVec3& position, const SndVec3& front);
uint32_t SndGet3dMode();
bool SndDeviceSupportsEax();
bool SndDeviceSupportsHardware3d();
// Other callers know it as SndGetDeviceType.
uint32_t SndGetSpeakerConfig();
bool SndIsOff();
class SndDevice;
SndDevice* SndGetDevice();
uint32_t SndGetInfo(uint32_t what);
uint32_t SndGetVoiceBudget();

// ------------------------------------------------------------------------------------------------
// Variables and callbacks
int32_t SndSetVariable(uint32_t key, int32_t value);
int32_t SndGetVariable(uint32_t key);
void SndSetStateVariables(int32_t first, int32_t second);
void SndSetStateVariable2(int32_t value);
int32_t SndGetStateVariable();
using SndScriptFunc = void (*)(int32_t value);
void SndRegisterScriptFunc(SndScriptFunc fn, uint32_t key, int32_t value);
void SndUnregisterScriptFunc(uint32_t key);
void SndInvokeScriptFunc(uint32_t key);

// ------------------------------------------------------------------------------------------------
// Categories, environment, music (their own modules)
void SndLoadCategories(const char16_t* path);
bool SndLoadReverbPresets(const char16_t* path);
uint32_t SndGetMusicLibStatus();

// The front end's clock: the millisecond clock by default; tests install their own.
using SndClockProc = uint32_t (*)();
void SndSetClock(SndClockProc proc);
uint32_t SndNow();
