// The sound front end: device choice, start-up and shutdown, the frame update, options,
// volumes, the listener, script variables and callbacks.
#include "sound/snd.h"

#include "os/clock.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "platform/sound/sndkit.h"
#include "sound/snd_local.h"
#include "sound/snddecode.h"
#include "sound/sndscript.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace {

// The turn thresholds are the cosines of 14, 13, 12, 11 and 10 degrees, held bit for bit.
const SndQualityPreset QUALITY_PRESETS[5] = {
    {6, 80, 200, 100, 4, 1296.0f, std::bit_cast<float>(0x3F78654Du)},
    {8, 60, 150, 50, 6, 900.0f, std::bit_cast<float>(0x3F797051u)},
    {10, 40, 100, 0, 8, 576.0f, std::bit_cast<float>(0x3F7A67E2u)},
    {12, 30, 50, 0, 10, 324.0f, std::bit_cast<float>(0x3F7B4BEBu)},
    {14, 20, 25, 0, 12, 144.0f, std::bit_cast<float>(0x3F7C1C5Cu)},
};
// Indexed by quality level 0 to 4 like QUALITY_PRESETS, so both tables need the same number of
// rows. Mode 1 uses the first entry, 28, whatever the level.
const uint32_t VOICE_BUDGETS[5] = {28, 36, 44, 60, 92};

// The value is handed back to fn on each call, so one function can serve several keys.
struct ScriptFuncRec {
    SndScriptFunc fn;
    int32_t value;
};

uint32_t DefaultClock() {
    return TimeGetMs();
}

struct SndState {
    SndDevice* device = SndGetNullDevice();
    uint32_t kind = SND_DEVICE_AUTO;
    // Millibels per type. InitVolumes fills this array instead of an initializer, so the volume
    // functions call that first.
    int32_t volume[SND_NUM_TYPES];
    SndTypeSettings types[SND_NUM_TYPES];
    // The level, its preset and the voice budget belong together: 2 selects QUALITY_PRESETS[2] and
    // VOICE_BUDGETS[2], which is 44. A different default has to change all three.
    int32_t quality = 2;
    SndQualityPreset preset = QUALITY_PRESETS[2];
    // 0 is hardware 3-D on a device with at least 28 hardware 2-D voices, 1 is hardware 3-D with
    // fewer, and 2 is without hardware 3-D.
    uint32_t mode3d = 2;
    uint32_t voiceBudget = 44;
    bool eax = false;
    bool hardware3d = false;
    bool globalFocus = false;
    bool optimizeStereo = false;
    uintptr_t window = 0;
    bool appActive = true;
    // The last position and direction SndSetListener accepted. They can lag a little behind the
    // latest call, because small changes are not taken over.
    SndVec3 listenerPos{0, 0, 0};
    SndVec3 listenerFront{0, 1, 0};
    float maxDistSq = 0.0f;
    uint32_t now = 0;
    uint32_t elapsed = 0;
    uint32_t prevUpdate = 0;
    bool updatedOnce = false;
    uint32_t lastPrio = 0;
    uint32_t lastTypeFade = 0;
    // Asks SndUpdate to rank the sounds again. On devices other than the kit device the request
    // waits until listenerMoved is set too.
    bool voicesDirty = false;
    bool listenerMoved = false;
    std::unordered_map<uint32_t, int32_t> variables;
    std::unordered_map<uint32_t, ScriptFuncRec> callbacks;
    int32_t stateFirst = 0;
    int32_t stateThird = 0;
    uint32_t scriptRandom = 1;
    SndClockProc clock = DefaultClock;
    bool running = false;
};

SndState s_snd;
bool s_volumesInit = false;

// Takes effect once per process, from whichever volume call or SndInitialize comes first. The flag
// keeps SndInitialize from overwriting volumes that were set before start-up.
void InitVolumes() {
    if (s_volumesInit)
        return;
    s_volumesInit = true;
    for (int32_t& v : s_snd.volume)
        v = SndVolumeToAttenuation(0.8f);
}

// Reverb depends on hardware 3-D: without it the reverb flag is cleared and the environment reset,
// even if SndSetEax had turned it on.
void Recompute3dMode() {
    if (!s_snd.hardware3d) {
        s_snd.mode3d = 2;
        if (s_snd.eax) {
            s_snd.eax = false;
            SndResetEnvironment();
        }
    } else {
        s_snd.mode3d = s_snd.device->GetHardware2dVoices() >= 28 ? 0 : 1;
    }
}

// In mode 0 the device can lower the level's figure: at quality 2 the table gives 44, so a device
// with 32 hardware 3-D voices yields 32, and one with 64 yields 44.
void RecomputeVoiceBudget() {
    uint32_t level = VOICE_BUDGETS[s_snd.quality];
    switch (s_snd.mode3d) {
    case 0: {
        uint32_t hw = s_snd.device->GetHardware3dVoices();
        s_snd.voiceBudget = hw < level ? hw : level;
        break;
    }
    case 1:
        s_snd.voiceBudget = VOICE_BUDGETS[0];
        break;
    default:
        s_snd.voiceBudget = level;
        break;
    }
}

// Needs s_snd.device to be the opened device already, since the mode and the budget read its voice
// counts. The mode goes first because the budget depends on it.
void ApplyAfterDeviceStart() {
    Recompute3dMode();
    RecomputeVoiceBudget();
    SndSet3dSettings(1.0f, 0.3f, 100.0f, 1080.0f);
    // Called for its side effect too: it sets listenerMoved, which together with voicesDirty makes
    // the next SndUpdate send the listener to the new device and rank the sounds.
    SndSetListener(SndVec3{0, 0, 0}, SndVec3{0, 1, 0});
    s_snd.voicesDirty = true;
}

// The automatic kind follows the 3-D mode, so options that change the mode must be applied before
// start-up to influence the choice. An unknown kind gives the null device.
SndDevice* ChooseDevice(uint32_t kind) {
    switch (kind) {
    case SND_DEVICE_AUTO:
        return s_snd.mode3d != 2 ? DsDeviceGet() : SndGetKitDevice();
    case SND_DEVICE_KIT:
        return SndGetKitDevice();
    case SND_DEVICE_DSOUND:
        return DsDeviceGet();
    case SND_DEVICE_MUTE:
        return SndGetMuteDevice();
    default:
        return SndGetNullDevice();
    }
}

// A real output that cannot open falls back to the null device; say so once per process, with
// what the audio libraries said instead of printing it (for someone who looks for the cause).
void LogFallbackOnce() {
    static bool s_said = false;
    if (!s_said) {
        s_said = true;
        LogMsg(LOG_ERROR, "Sound: no audio output could be opened, sound is off");
        char said[200];
        SndKitLastMessage(said, sizeof said);
        if (said[0])
            LogMsg(LOG_DEBUG, "Sound: the audio system's last message: %s", said);
    }
}

// Sounds and music keep their own applied volumes, so both have to be told when anything behind
// SndGetTypeAttenuation changes.
void ReapplyType(SndType type) {
    SndCacheOnTypeVolume(type);
    SndMusicOnTypeVolume(type);
}

void ReapplyAllTypes() {
    for (SndType t = 0; t < SND_NUM_TYPES; ++t)
        ReapplyType(t);
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Shared state for the other modules

const SndQualityPreset& SndGetPreset() {
    return s_snd.preset;
}
SndDevice* SndDev() {
    return s_snd.device;
}
uint32_t SndElapsedMs() {
    return s_snd.elapsed;
}
bool SndIsAppAudible() {
    return s_snd.appActive || s_snd.globalFocus;
}
bool SndReverbOn() {
    return s_snd.eax;
}
void SndMarkVoicesDirty() {
    s_snd.voicesDirty = true;
}
const SndVec3& SndListenerPosition() {
    return s_snd.listenerPos;
}
float SndMaxDistanceSquared() {
    return s_snd.maxDistSq;
}
uint32_t SndScriptRandom(uint32_t lo, uint32_t hi) {
    // The C runtime's generator, as the scripts were tuned with it.
    s_snd.scriptRandom = s_snd.scriptRandom * 214013u + 2531011u;
    // The top 15 usable bits are scaled to the range, both ends included. With lo 1, hi 6 and r
    // 16384 the result is 1 + 16384 * 6 / 32768 = 4. The 64-bit product keeps wide ranges from
    // overflowing.
    uint32_t r = (s_snd.scriptRandom >> 16) & 0x7FFF;
    // The generator has already stepped, so an empty or one-value range still uses up a number and
    // the later sequence does not depend on the range.
    if (hi <= lo)
        return lo;
    return lo + uint32_t(uint64_t(r) * (uint64_t(hi) - lo + 1) / 0x8000);
}

void SndSetClock(SndClockProc proc) {
    s_snd.clock = proc ? proc : DefaultClock;
}
uint32_t SndNow() {
    return s_snd.clock();
}

// ------------------------------------------------------------------------------------------------
// Start-up and shutdown

void SndSetDeviceKind(uint32_t kind) {
    // Only stored here; the running device does not change until a start or restart reads it.
    // Kinds past the last one become automatic.
    s_snd.kind = kind <= SND_DEVICE_NONE ? kind : SND_DEVICE_AUTO;
}

uint32_t SndGetDeviceKind() {
    return s_snd.kind;
}

// Besides choosing, this records the asio, winmm or fastbuf switch as a script variable.
// SndInitialize leaves these in place, but SndShutdown clears them. The fastbuf switch alone keeps
// the automatic kind.
uint32_t SndDeviceKindFromOptions(bool nosound, bool mute, bool dsound, bool asio, bool winmm,
                                  bool fastbuf) {
    if (nosound)
        return SND_DEVICE_NONE;
    if (mute)
        return SND_DEVICE_MUTE;
    if (dsound)
        return SND_DEVICE_DSOUND;
    if (asio) {
        SndSetVariable(SND_VAR_ASIO, 1);
        return SND_DEVICE_KIT;
    }
    if (winmm) {
        SndSetVariable(SND_VAR_WINMM, 1);
        return SND_DEVICE_KIT;
    }
    if (fastbuf)
        SndSetVariable(SND_VAR_FASTBUF, 1);
    return SND_DEVICE_AUTO;
}

void SndPrepareProcess() {
    SndKitPrepare();
}

// When the kind is none, or the device or decode thread fails, the null device stays in place and
// SndIsOff is true, so callers need no error result.
void SndInitialize(uint32_t seed) {
    InitVolumes();
    s_snd.now = SndNow();
    SndSetVariable(SND_VAR_INIT, 0);
    // A nonzero seed makes the script random numbers repeatable; 0 asks for a random start.
    s_snd.scriptRandom = seed ? seed : RandomUnsigned();
    SndCacheSetBudgetFromMemory(0);
    // Scales and masters return to full, dropping any running fade. The volumes in s_snd.volume
    // are kept, as they may come from the options.
    for (SndTypeSettings& t : s_snd.types)
        t = SndTypeSettings{};
    s_snd.updatedOnce = false;
    if (s_snd.kind == SND_DEVICE_NONE)
        return;
    SndDevice* device = ChooseDevice(s_snd.kind);
    // Set before Initialize so that the device knows the option when it opens.
    device->SetOptimizeStereo(s_snd.optimizeStereo);
    if (!device->Initialize()) {
        LogMsg(LOG_ERROR, "Sound failed to init");
        // The mute device is not a real output, so its failure does not count as a missing one.
        if (device != SndGetMuteDevice())
            LogFallbackOnce();
        SndShutdown();
        return;
    }
    // Stored before the decode thread starts: if the thread fails, SndShutdown then closes this
    // device and not the null one.
    s_snd.device = device;
    if (!SndDecodeThreadStart()) {
        LogMsg(LOG_ERROR, "Sound decode thread failed to init");
        SndShutdown();
        return;
    }
    s_snd.running = true;
    ApplyAfterDeviceStart();
    LogMsg(LOG_INFO, "Sound device: %s (%s), 2-D voices %u, 3-D voices %u, reverb %s",
           device->GetDeviceName(), device->GetVendorName(), device->GetHardware2dVoices(),
           device->GetHardware3dVoices(), SND_EAX_LEVEL_NAMES[device->GetEaxLevel() % 6]);
    // Going through SndSetVariable resets the music module's copies as well as the table.
    SndSetVariable(SND_VAR_MUSIC_STATE1, 0);
    SndSetVariable(SND_VAR_MUSIC_STATE2, 0);
    SndSetVariable(SND_VAR_MUSIC_STATE3, 0);
}

// Sounds and music go first, then the decode thread, the cache, and last the device they all play
// through. Script functions and variables are dropped too, so they must be registered or set again
// after a new start.
void SndShutdown() {
    s_snd.callbacks.clear();
    s_snd.variables.clear();
    SndSoundsDestroyAll();
    SndDestroyAllMusic();
    s_snd.device->ClearFatalError();
    SndDecodeThreadStop();
    SndCacheDestroy();
    s_snd.device->Shutdown();
    SndClearReverbPresets();
    SndDestroyCategories();
    s_snd.device = SndGetNullDevice();
    s_snd.running = false;
}

// Unlike SndShutdown, a successful restart keeps script functions, variables, categories, reverb
// presets and the cache itself; only the cache's voices go, before their device closes. A failure
// ends in a full SndShutdown.
void SndReinitDevice() {
    if (SndIsOff())
        return;
    SndSoundsRestartReset();
    SndDestroyAllMusic();
    s_snd.device->ClearFatalError();
    SndDecodeThreadStop();
    SndCacheDropVoices();
    s_snd.device->Shutdown();
    // The mute kind stays mute across a restart: the user asked for silence.
    SndDevice* device;
    if (s_snd.kind == SND_DEVICE_MUTE)
        device = SndGetMuteDevice();
    else if (s_snd.kind == SND_DEVICE_DSOUND || s_snd.mode3d != 2)
        device = DsDeviceGet();
    else
        device = SndGetKitDevice();
    device->SetOptimizeStereo(s_snd.optimizeStereo);
    if (!device->Initialize()) {
        LogMsg(LOG_ERROR, "Sound failed to re-initialize");
        SndShutdown();
        return;
    }
    s_snd.device = device;
    if (!SndDecodeThreadStart()) {
        LogMsg(LOG_ERROR, "Sound decode thread failed to re-initialize");
        SndShutdown();
        return;
    }
    // Quality and mode are unchanged, but the new device may have another hardware voice count.
    RecomputeVoiceBudget();
    SndSet3dSettings(1.0f, 0.3f, 100.0f, 1080.0f);
    SndSetListener(SndVec3{0, 0, 0}, SndVec3{0, 1, 0});
    s_snd.voicesDirty = true;
}

// ------------------------------------------------------------------------------------------------
// The frame update

void SndUpdate() {
    uint32_t now = SndNow();
    // The first update after start-up has no earlier time to measure from, so it counts as 0 ms
    // elapsed.
    if (!s_snd.updatedOnce) {
        s_snd.updatedOnce = true;
        s_snd.prevUpdate = now;
        s_snd.lastTypeFade = now;
    }
    s_snd.now = now;
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFFB to 5 is
    // 10 ms.
    uint32_t elapsed = now - s_snd.prevUpdate;
    // A long stall counts as 200 ms at most, so time-driven changes do not jump after, say, a
    // three-second load.
    s_snd.elapsed = elapsed > 200 ? 200 : elapsed;

    SndCollectFinishedTasks();
    SndSoundsCheckOneShots();
    SndCacheServicePending();
    SndSoundsServiceScripts();

    // Without hardware 3-D the timer raises the request. At quality 0 and 1 a request made between
    // two ticks is dropped, which limits ranking to the timer on those levels.
    if (s_snd.mode3d == 2) {
        if (now - s_snd.lastPrio >= s_snd.preset.softwarePrioMs)
            s_snd.voicesDirty = true;
        else if (s_snd.quality <= 1)
            s_snd.voicesDirty = false;
    } else if (now - s_snd.lastPrio >= s_snd.preset.hardwarePrioMs) {
        // The interval is 100 ms at quality 0 and 50 ms at quality 1. From quality 2 up it is 0,
        // so the request is raised every frame.
        s_snd.voicesDirty = true;
    }
    // The kit device gets its listener and ranking every frame. Other devices need both a request
    // and a SndSetListener call since the last pass.
    if (s_snd.device == SndGetKitDevice() || (s_snd.voicesDirty && s_snd.listenerMoved)) {
        s_snd.device->UpdateListener(s_snd.listenerPos, s_snd.listenerFront);
        SndUpdateListenerEnvironment();
        SndSoundsPrioritize();
        s_snd.voicesDirty = false;
        s_snd.listenerMoved = false;
        s_snd.lastPrio = now;
    }

    SndSoundsServiceEnvelopes();
    SndSoundsServiceEnvironment();
    SndMusicUpdate();

    // Fades move in steps of updateMs, from 80 ms at the lowest quality to 20 ms at the highest,
    // because every step reapplies the volume to all sounds of the type.
    if (now - s_snd.lastTypeFade >= s_snd.preset.updateMs) {
        s_snd.lastTypeFade = now;
        for (SndType t = 0; t < SND_NUM_TYPES; ++t) {
            if (!s_snd.types[t].IsFading())
                continue;
            s_snd.types[t].Step();
            ReapplyType(t);
        }
    }

    SndCacheTrim();

    // The share of the voice budget in use, without streaming sounds. A budget of 0 is replaced by
    // 1 to avoid dividing by zero.
    float ratio = float(SndSoundsCount() - SndSoundsStreaming()) /
                  float(s_snd.voiceBudget ? s_snd.voiceBudget : 1);
    ratio = ratio < 0 ? 0 : (ratio > 1 ? 1 : ratio);
    // The load factor is the free share: 1 is idle and 0 is full. With 33 sounds and a budget of
    // 44 the ratio is 0.75 and the target 0.25.
    float target = 1.0f - ratio;
    float factor = SndGetLoadFactor();
    float secs = float(s_snd.elapsed) / 1000.0f;
    // Differences up to 0.1 are ignored so the factor does not flutter. It rises by 0.03 a second
    // but falls by up to 0.5, so limits tighten quickly and relax slowly. Falling from 1 towards
    // 0.25, a 20 ms frame takes off 0.01.
    if (target > factor + 0.1f)
        factor += std::fmin(target - factor, 0.03f) * secs;
    else if (target < factor - 0.1f)
        factor -= std::fmin(factor - target, 0.5f) * secs;
    factor = factor < 0 ? 0 : (factor > 1 ? 1 : factor);
    SndSetLoadFactor(factor);
    // Runs after the new load factor is stored, so the limits use this frame's value.
    SndUpdateCategoryLimits();

    s_snd.device->Update();
    // After this shutdown the null device is current, and later updates run against it.
    if (s_snd.device->HasFatalError()) {
        LogMsg(LOG_ERROR, "A serious sound error occurred, turning off sound.");
        SndShutdown();
    }
    s_snd.prevUpdate = now;
}

// ------------------------------------------------------------------------------------------------
// Playing

static HSound PlayCommon(const char16_t* path, SndPlayInfo* info) {
    ASSERTMSG(path, "filename");
    return SndPlayEx(path, info);
}

HSound SndPlay(const char16_t* path, uint32_t flags) {
    ASSERTMSG(!(flags & SND_PLAY_NOT_ALLOWED), "! (flags & NOT_ALLOWED)");
    SndPlayInfo info;
    info.flags = flags;
    return PlayCommon(path, &info);
}

// The position implies the 3-D and distance flags, so callers need not pass them. A distScale of 0
// keeps the sound positioned but removes the distance flag.
HSound SndPlayAt(const char16_t* path, uint32_t flags, const SndVec3& position, float distScale) {
    ASSERTMSG(!(flags & SND_PLAY_AT_NOT_ALLOWED), "! (flags & NOT_ALLOWED)");
    SndPlayInfo info;
    info.flags = flags | SND_FLAG_3D | SND_FLAG_DISTANCE;
    info.position = position;
    info.distScale = distScale;
    if (distScale == 0.0f)
        info.flags &= ~SND_FLAG_DISTANCE;
    return PlayCommon(path, &info);
}

// A handle whose sound has ended finds nothing and the call does nothing; the other handle
// functions treat it likewise.
void SndStop(HSound handle, uint32_t fadeMs) {
    if (CSoundImp* sound = SndHandleSound(handle))
        SndSoundStop(sound, fadeMs);
}

void SndDetachHandle(HSound handle) {
    if (CSoundImp* sound = SndHandleSound(handle))
        SndSoundDetach(sound);
}

bool SndIsPlaying(HSound handle) {
    return SndHandleSound(handle) != nullptr;
}

float SndGetLevel(HSound handle) {
    CSoundImp* sound = SndHandleSound(handle);
    return sound ? SndSoundGetLevel(sound) : 0.0f;
}

void SndSetHandleVolume(HSound handle, float volume) {
    ASSERT(volume >= SND_MIN_VOLUME);
    ASSERT(volume <= SND_MAX_VOLUME);
    if (CSoundImp* sound = SndHandleSound(handle))
        SndSoundSetVolume(sound, volume);
}

// True while the handle has its sound, whether or not it moved: callers drop ended sounds on
// false.
bool SndSetPosition(HSound handle, const SndVec3& position) {
    CSoundImp* sound = SndHandleSound(handle);
    if (!sound)
        return false;
    SndSoundSetPosition(sound, position);
    return true;
}

// Does nothing for an ended sound or one without a script.
void SndScriptSignal(HSound handle, uint32_t key, int32_t value) {
    CSoundImp* sound = SndHandleSound(handle);
    if (SndScriptContext* script = sound ? SndSoundScript(sound) : nullptr)
        SndScriptSetLocal(script, key, value);
}

void SndStopAll(uint32_t fadeMs) {
    SndSoundsFadeAll(fadeMs);
    SndSoundsDestroyAll();
    SndDestroyAllMusic();
}

// ------------------------------------------------------------------------------------------------
// Volumes and options

void SndSetVolume(SndType type, float volume) {
    InitVolumes();
    ASSERT(type < SND_NUM_TYPES);
    volume = volume < 0 ? 0 : (volume > 1 ? 1 : volume);
    // Compared as attenuation, so a change too small to alter the millibel value reapplies
    // nothing.
    int32_t atten = SndVolumeToAttenuation(volume);
    if (atten == s_snd.volume[type])
        return;
    s_snd.volume[type] = atten;
    ReapplyType(type);
}

// Converted back from the stored attenuation, so the result can differ slightly from the value
// that was set.
float SndGetVolume(SndType type) {
    InitVolumes();
    ASSERT(type < SND_NUM_TYPES);
    float v = SndAttenuationToVolume(s_snd.volume[type]);
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

void SndSetMasterVolume(float volume) {
    volume = volume < 0 ? 0 : (volume > 1 ? 1 : volume);
    for (SndTypeSettings& t : s_snd.types)
        t.SetMaster(volume);
}

void SndSetTypeScale(SndType type, float scale, uint32_t fadeMs) {
    ASSERT(type < SND_NUM_TYPES);
    ASSERT(scale >= 0.0f && scale <= 1.0f);
    s_snd.types[type].SetScale(scale, fadeMs);
}

// Both parts are millibels, so adding them multiplies the loudness factors: -200 from the volume
// and -600 from the scale give -800.
int32_t SndGetTypeAttenuation(SndType type) {
    InitVolumes();
    ASSERT(type < SND_NUM_TYPES);
    return s_snd.volume[type] + s_snd.types[type].GetAttenuation();
}

void SndSetQuality(int32_t level) {
    if (level == s_snd.quality)
        return;
    // The clamp keeps the level a valid index for both quality tables.
    level = level < 0 ? 0 : (level > 4 ? 4 : level);
    s_snd.quality = level;
    s_snd.preset = QUALITY_PRESETS[level];
    RecomputeVoiceBudget();
}

int32_t SndGetQuality() {
    return s_snd.quality;
}

void SndSetEax(bool on) {
    s_snd.eax = on;
    if (!on)
        SndResetEnvironment();
}

bool SndGetEax() {
    return s_snd.eax;
}

void SndSetHardware3d(bool on) {
    bool changed = on != s_snd.hardware3d;
    s_snd.hardware3d = on;
    // Must come before the restart, because SndReinitDevice chooses the device by the new mode.
    Recompute3dMode();
    if (changed && !SndIsOff())
        SndReinitDevice();
}

bool SndGetHardware3d() {
    return s_snd.hardware3d;
}

void SndSetOptimizeStereo(bool on) {
    bool changed = on != s_snd.optimizeStereo;
    s_snd.optimizeStereo = on;
    Recompute3dMode();
    if (changed && !SndIsOff())
        SndReinitDevice();
}

bool SndGetOptimizeStereo() {
    return s_snd.optimizeStereo;
}

void SndSetGlobalFocus(bool on) {
    s_snd.globalFocus = on;
}

bool SndGetGlobalFocus() {
    return s_snd.globalFocus;
}

void SndSetAppActive(bool active) {
    s_snd.appActive = active;
    // Activity is part of what each sound hears, so every type is applied again to silence or
    // restore it.
    ReapplyAllTypes();
}

void SndSetWindow(uintptr_t window) {
    s_snd.window = window;
}

uintptr_t SndGetWindow() {
    return s_snd.window;
}

// The hardware and stereo setters can each restart the device, so they are called only when their
// option is on.
void SndResetOptions() {
    InitVolumes();
    s_snd.globalFocus = false;
    if (s_snd.hardware3d)
        SndSetHardware3d(false);
    SndSetEax(false);
    SndSetQuality(2);
    if (s_snd.optimizeStereo)
        SndSetOptimizeStereo(false);
    for (SndType t = 0; t < SND_NUM_TYPES; ++t) {
        s_snd.volume[t] = SndVolumeToAttenuation(0.8f);
        ReapplyType(t);
    }
}

void SndSet3dSettings(float rolloff, float minFactor, float maxFactor, float baseDistance) {
    ASSERT(rolloff >= 0);
    ASSERT(rolloff <= 10);
    // Kept squared so distances can be compared without a square root. The start-up values 100 and
    // 1080 give a distance of 108000.
    float maxDist = maxFactor * baseDistance;
    s_snd.maxDistSq = maxDist * maxDist;
    s_snd.voicesDirty = true;
    s_snd.device->Set3dSettings(rolloff, minFactor, maxFactor, baseDistance);
}

void SndSetListener(const SndVec3& position, const SndVec3& front) {
    // Set on every call, even when the change below is too small to be taken over, since SndUpdate
    // uses it as a sign that the listener was reported.
    s_snd.listenerMoved = true;
    float dx = position.x - s_snd.listenerPos.x;
    float dy = position.y - s_snd.listenerPos.y;
    float dz = position.z - s_snd.listenerPos.z;
    float dist2 = dx * dx + dy * dy + dz * dz;
    float dot = front.x * s_snd.listenerFront.x + front.y * s_snd.listenerFront.y +
                front.z * s_snd.listenerFront.z;
    // The move threshold is a squared distance: 576 at quality 2 means more than 24 units.
    if (dist2 > s_snd.preset.moveThreshold || std::fabs(dot) < s_snd.preset.turnThreshold) {
        s_snd.listenerPos = position;
        s_snd.listenerFront = front;
    }
}

uint32_t SndGet3dMode() {
    return s_snd.mode3d;
}

bool SndDeviceSupportsEax() {
    return s_snd.device->GetEaxLevel() != 0;
}

bool SndDeviceSupportsHardware3d() {
    return s_snd.device->GetHardware3dVoices() > 15;
}

uint32_t SndGetSpeakerConfig() {
    return s_snd.device->GetSpeakerConfig();
}

// The mute device counts as on; only the null device, left by a shutdown, a failed start or the
// none kind, counts as off.
bool SndIsOff() {
    return s_snd.device == SndGetNullDevice();
}

SndDevice* SndGetDevice() {
    return s_snd.device;
}

uint32_t SndGetVoiceBudget() {
    return s_snd.voiceBudget;
}

// 0 counts sounds that do not stream, 1 streaming sounds, 2 waiting scripts, 3 cache bytes and 4
// running decodes. Other numbers give 0.
uint32_t SndGetInfo(uint32_t what) {
    switch (what) {
    case 0:
        return SndSoundsCount() - SndSoundsStreaming();
    case 1:
        return SndSoundsStreaming();
    case 2:
        return SndSoundsWaitingScripts();
    case 3:
        return SndCacheBytes();
    case 4:
        return SndDecodesInProgress();
    default:
        return 0;
    }
}

// ------------------------------------------------------------------------------------------------
// Variables and callbacks

int32_t SndSetVariable(uint32_t key, int32_t value) {
    // Stored first, then a music state variable is also passed on to the music module, with null
    // for the two that did not change.
    s_snd.variables[key] = value;
    if (key == SND_VAR_MUSIC_STATE1)
        SndMusicSetStateVariables(&value, nullptr, nullptr);
    else if (key == SND_VAR_MUSIC_STATE2)
        SndMusicSetStateVariables(nullptr, &value, nullptr);
    else if (key == SND_VAR_MUSIC_STATE3)
        SndMusicSetStateVariables(nullptr, nullptr, &value);
    return value;
}

// An unset variable reads as 0, so it cannot be told from one set to 0.
int32_t SndGetVariable(uint32_t key) {
    auto it = s_snd.variables.find(key);
    return it == s_snd.variables.end() ? 0 : it->second;
}

void SndSetStateVariables(int32_t first, int32_t second) {
    s_snd.stateFirst = first;
    SndSetVariable(SND_VAR_MUSIC_STATE1, first);
    SndSetVariable(SND_VAR_MUSIC_STATE2, second);
}

// Sets the third music state variable, despite the 2 in the name; the second is set by
// SndSetStateVariables.
void SndSetStateVariable2(int32_t value) {
    s_snd.stateThird = value;
    SndSetVariable(SND_VAR_MUSIC_STATE3, value);
}

int32_t SndGetStateVariable() {
    return SndGetVariable(SND_VAR_MUSIC_STATE1);
}

void SndRegisterScriptFunc(SndScriptFunc fn, uint32_t key, int32_t value) {
    ASSERT(fn);
    // A second registration under the same key replaces the first.
    s_snd.callbacks[key] = ScriptFuncRec{fn, value};
}

void SndUnregisterScriptFunc(uint32_t key) {
    s_snd.callbacks.erase(key);
}

// An unknown key is ignored. The record is not touched after the call begins, so a function may
// unregister its own key.
void SndInvokeScriptFunc(uint32_t key) {
    auto it = s_snd.callbacks.find(key);
    if (it != s_snd.callbacks.end())
        it->second.fn(it->second.value);
}
