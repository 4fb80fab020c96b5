// State and helpers shared by the sound front end's modules.
#pragma once

#include "sound/snddev.h"

#include <cstdint>

// ------------------------------------------------------------------------------------------------
// Volumes
int32_t SndVolumeToAttenuation(float volume);
// The front end clamps the result to 0 to 1 before handing it out.
float SndAttenuationToVolume(int32_t atten);
// What a sound of the type hears: silent while the window is inactive (without global focus),
// else the type's attenuation plus the handle's, the script's and the category's, at most 0.
int32_t SndComputeAttenuation(SndType type, int32_t handleAtten, int32_t scriptAtten,
                              int32_t categoryVolume);

// A per-type scale that fades between two values.
struct SndTypeSettings {
    // The defaults mean full scale with no fade running, which is an attenuation of 0.
    float master = 1.0f;
    float startValue = 1.0f;
    float target = 1.0f;
    uint32_t startMs = 0;
    uint32_t endMs = 0;
    // Millibels, added to the type's volume by SndGetTypeAttenuation.
    int32_t atten = 0;
    uint32_t fading = 0;

    void SetScale(float scale, uint32_t fadeMs);
    void SetMaster(float scale);
    // Called by SndUpdate at the preset's updateMs interval while IsFading is true. The caller
    // must then reapply the type's volume, as the step does not reach the sounds by itself.
    void Step();
    bool IsFading() const { return fading != 0; }
    int32_t GetAttenuation() const { return atten; }
};

// ------------------------------------------------------------------------------------------------
// Categories
constexpr uint32_t SND_CATEGORY_DEFAULT = 0xD2FA8D3F;
constexpr uint32_t SND_CATEGORY_MUSIC = 0x300A2B5B;

// Categories last until SndShutdown; a device restart keeps them.
struct SndCategory {
    uint32_t id = 0;
    int32_t volume = 0;
    int32_t effects = 0;
    uint32_t playing = 0;
    uint32_t maxSounds = 0;
    uint32_t limit = 0;
    uint32_t minSounds = 0;
    uint32_t soundType = 0;
    uint32_t mode3d = 0;
    uint32_t solo = 0;
    uint32_t mute = 0;
    // Room for the seven characters a name may have and its terminator.
    char name[8] = {};
};

SndCategory* SndGetCategory(uint32_t id);
SndCategory* SndFindOrCreateCategory(uint32_t id);
// Called once a frame, right after the load factor is set.
void SndUpdateCategoryLimits();
void SndDestroyCategories();
// From 0, when the voice budget is used up, to 1, when it is free. SndUpdate moves it gradually.
float SndGetLoadFactor();
void SndSetLoadFactor(float factor);

// ------------------------------------------------------------------------------------------------
// Front-end state read by the other modules
struct SndQualityPreset {
    uint32_t maxDecodes;
    // Milliseconds between two steps of the type fades.
    uint32_t updateMs;
    // Shortest time between timed rankings in mode 2; the next field serves modes 0 and 1, where 0
    // means every frame.
    uint32_t softwarePrioMs;
    uint32_t hardwarePrioMs;
    uint32_t decodeFrames;
    // Squared distance, so 144 means a move of 12 units.
    float moveThreshold;
    // A cosine, so a larger value reacts to a smaller turn.
    float turnThreshold;
};
const SndQualityPreset& SndGetPreset();
// A changed option needs a new device: scripts start over, every other sound ends.
void SndReinitDevice();
// Gives the null device while sound is off. A restart or shutdown can change the device, so fetch
// it again instead of keeping the pointer.
SndDevice* SndDev();
// Time between the last two updates, at most 200 ms and 0 on the first.
uint32_t SndElapsedMs();
// True when the window is active or global focus lets sound go on without it.
bool SndIsAppAudible();
bool SndReverbOn();
// Only sets a flag; the ranking happens in a later pass of SndUpdate.
void SndMarkVoicesDirty();
const SndVec3& SndListenerPosition();
// Compare it with a squared distance.
float SndMaxDistanceSquared();
// Both ends are included; hi at or below lo gives lo.
uint32_t SndScriptRandom(uint32_t lo, uint32_t hi);
// The log text of a path: an archive path as its file id.
void SndPathText(const char16_t* path, char* out, unsigned chars);

// ------------------------------------------------------------------------------------------------
// Sounds (sndsound.cpp)
class CSoundImp;
struct CSndCacheImp;
struct SndScriptContext;
struct SndScriptCode;

HSound SndPlayEx(const char16_t* path, SndPlayInfo* info);
CSoundImp* SndSoundCreate(CSndCacheImp* entry, HSound handle, const SndPlayInfo& info);
void SndSoundDestroy(CSoundImp* sound);
bool SndSoundStart(CSoundImp* sound);
bool SndSoundStartScript(CSoundImp* sound, SndScriptCode* code);
bool SndSoundIsWaiting(CSoundImp* sound);
bool SndSoundPrepareStream(CSoundImp* sound);
void SndSoundOnTypeVolume(CSoundImp* sound, SndType type);
bool SndSoundIsPlaying(CSoundImp* sound);
void SndSoundReapplyAll();
// SndUpdate calls this and the other service functions once a frame, with one-shots and scripts
// before the ranking and envelopes and environment after it.
void SndSoundsCheckOneShots();
void SndSoundsServiceEnvelopes();
void SndSoundsServiceEnvironment();
void SndSoundsPrioritize();
void SndSoundsServiceScripts();
void SndSoundsFadeAll(uint32_t fadeMs);
void SndSoundsDestroyAll();
// Used for a device restart in place of SndSoundsDestroyAll, so that scripts can begin again on
// the new device.
void SndSoundsRestartReset();
// Includes streaming sounds; subtract SndSoundsStreaming to get those that count against the voice
// budget.
uint32_t SndSoundsCount();
uint32_t SndSoundsStreaming();
uint32_t SndSoundsWaitingScripts();
// Null when the handle no longer has a sound, so check the result before use.
CSoundImp* SndHandleSound(HSound handle);
float SndSoundGetLevel(CSoundImp* sound);
void SndSoundStop(CSoundImp* sound, uint32_t fadeMs);
void SndSoundDetach(CSoundImp* sound);
void SndSoundSetVolume(CSoundImp* sound, float volume);
bool SndSoundSetPosition(CSoundImp* sound, const SndVec3& position);
// Null for a sound without a script.
SndScriptContext* SndSoundScript(CSoundImp* sound);
int32_t SndSoundHandleAtten(CSoundImp* sound);
bool SndSoundHasVoice(CSoundImp* sound);

// ------------------------------------------------------------------------------------------------
// Cache (sndcache.cpp)
void SndCachePlay(const char16_t* path, HSound handle, uint32_t flags, const SndPlayInfo& info);
void SndCacheServicePending();
void SndCacheTrim();
void SndCacheOnTypeVolume(SndType type);
// Call while the old device is still open and after the decode thread has stopped, as
// SndReinitDevice does.
void SndCacheDropVoices();
void SndCacheDestroy();
void SndCacheSetBudgetFromMemory(uint32_t physicalMb);
uint32_t SndCacheBytes();
uint32_t SndCacheBudget();
uint32_t SndCacheEntryCount();
uint32_t SndCachePendingCount();
void SndCacheAddSound(CSndCacheImp* entry, CSoundImp* sound);
void SndCacheRemoveSound(CSndCacheImp* entry, CSoundImp* sound);
SndVoice* SndCacheCreateVoice(CSndCacheImp* entry);
const SndWaveFormat& SndCacheGetFormat(CSndCacheImp* entry);
const char16_t* SndCacheGetPath(CSndCacheImp* entry);
bool SndCacheIsScript(CSndCacheImp* entry);
uintptr_t SndCacheNewStreamTask(CSndCacheImp* entry, uint32_t soundFlags);
bool SndCachePollStreamTask(CSndCacheImp* entry, uintptr_t* task, SndVoice** voice,
                            uint32_t* bytes);
void SndCacheAddStreamBuffer(CSndCacheImp* entry, uint32_t bytes);
void SndCacheReleaseStreamBuffer(CSndCacheImp* entry, uint32_t bytes);
void SndCacheFilterTick(CSndCacheImp* entry, uint32_t ms);
float SndCacheGetLevel(CSndCacheImp* entry);

// ------------------------------------------------------------------------------------------------
// Environment (sndenv.cpp)
void SndClearReverbPresets();
// Called whenever reverb is switched off, by option or because hardware 3-D went away.
void SndResetEnvironment();
void SndFadeEnvironmentLevel(float scale, uint32_t fadeMs);
void SndEnvironmentFrame();
// Runs after the device has its new listener and before the sounds are ranked.
void SndUpdateListenerEnvironment();
void SndAddEnvironmentSound(CSoundImp* sound);
void SndRemoveEnvironmentSound(CSoundImp* sound);
const SndReverbPreset& SndDefaultReverbPreset();
const SndReverbPreset& SndCurrentReverbPreset();
void SndComputeVoiceEnvironment(const SndVec3& position, int32_t effects, SndOcclusion* occ,
                                float* target, float* nextCheck);
SndOcclusion SndDefaultOcclusion();

// ------------------------------------------------------------------------------------------------
// Music (sndmusic.cpp)
struct SndMusicRecord;
HMusic SndPlayMusic(const char16_t* path, const SndPlayInfo& info);
bool SndIsMusicPlaying(HMusic handle);
void SndSetMusicVolume(HMusic handle, float volume);
void SndStopMusic(uint32_t fadeMs);
void SndStopAllMusic();
void SndDestroyAllMusic();
// The counterpart of SndCacheOnTypeVolume; a volume change has to call both.
void SndMusicOnTypeVolume(SndType type);
// The front end passes one value at a time and null for the other two.
void SndMusicSetStateVariables(const int32_t* first, const int32_t* second, const int32_t* third);
void SndMusicSetParameters(int32_t a, int32_t b, int32_t c);
void SndMusicUpdate();
uint32_t SndMusicCount();
