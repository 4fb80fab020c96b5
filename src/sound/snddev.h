// The output device the front end drives: one abstract table of 33 operations, in slot order.
// Voices are opaque reference-counted objects of the device that created them. Devices are
// singletons with static state; the front end holds the current one, the null device when sound
// is off. Operations come from the frame thread and the decode thread.
#pragma once

#include "sound/snd.h"

#include <cstdint>

// The PCM wave format record: 16-bit little-endian PCM, mono or stereo.
struct SndWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

SndWaveFormat SndMakePcmFormat(uint32_t rate, uint32_t channels);

// One envelope: keys {value, time ms from the start}, the current key and the elapsed time.
struct SndEnvKey {
    float value; // millibels for volume (whole numbers), a factor for pitch and pan
    uint32_t timeMs;
};
struct SndEnvelope {
    SndEnvKey* keys = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t current = 0;
    uint32_t clockMs = 0;
};

// The play description that travels from the caller to the device.
struct SndPlayInfo {
    uint32_t flags = 0;
    int32_t scriptAtten = 0;
    int32_t handleAtten = 0;
    int32_t currentAtten = 0;
    float pan = 0.0f;
    float pitch = 1.0f;
    float distScale = 0.0f;
    uint32_t durationMs = 0;
    SndVec3 position{0.0f, 0.0f, 0.0f};
    uint32_t category = 0;
    SndEnvelope volumeEnv;
    SndEnvelope pitchEnv;
    SndEnvelope panEnv;
};

// Copies the record with its envelopes; free the copy's envelopes with SndPlayInfoFree.
void SndPlayInfoCopy(SndPlayInfo* dst, const SndPlayInfo& src);
void SndPlayInfoFree(SndPlayInfo* info);
void SndPlayInfoClearEnvelopes(SndPlayInfo* info);
// Adds a key; false (nothing added) when its time is before the last key's. The first key at a
// time above 0 is preceded by a key of the same value at 0.
bool SndEnvelopeAddKey(SndEnvelope* env, float value, uint32_t timeMs);
// Advances the clock by `ms` and returns the value; sets *finished at the last key.
float SndEnvelopeAdvance(SndEnvelope* env, uint32_t ms, bool* finished);

// The reverb preset of 23 words.
struct SndReverbPreset {
    int32_t room, roomHF, roomLF;
    float roomRolloffFactor, decayTime, decayHFRatio, decayLFRatio;
    int32_t reflections;
    float reflectionsDelay, reflectionsPan[3];
    float echoTime, echoDepth, modulationTime, modulationDepth;
    int32_t reverb;
    float reverbDelay, reverbPan[3];
    float environmentDiffusion, airAbsorptionHF;
};
static_assert(sizeof(SndReverbPreset) == 23 * 4);

// The per-voice occlusion record of 12 words.
struct SndOcclusion {
    int32_t direct, directHF, room, roomHF;
    float roomRolloffFactor;
    int32_t obstruction;
    float occlusionRoomRatio, obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio;
    int32_t exclusion;
    float exclusionLFRatio;
};
static_assert(sizeof(SndOcclusion) == 12 * 4);

enum : uint32_t {
    SND_SPEAKER_STEREO = 0,
    SND_SPEAKER_QUAD = 1,
    SND_SPEAKER_SURROUND = 2,
    SND_SPEAKER_51 = 3,
    SND_SPEAKER_71 = 4,
};

// Reverb support level names, indexed by level 0..5.
extern const char* const SND_EAX_LEVEL_NAMES[6];

using SndVoice = void;

class SndDevice {
  public:
    virtual void AddRefSound(SndVoice* voice) = 0;
    virtual SndVoice* CreateSound(uint32_t flags, const SndWaveFormat& format, uint32_t bytes,
                                  const void* data) = 0;
    virtual void Shutdown() = 0;
    virtual SndVoice* DuplicateSound(SndVoice* voice) = 0;
    virtual bool HasFatalError() = 0;
    virtual uint32_t GetHardwareBuffersInUse() = 0;
    virtual const char* GetDeviceName() = 0;
    virtual uint32_t GetEaxLevel() = 0;
    virtual uint32_t GetHardware2dVoices() = 0;
    virtual uint32_t GetHardware3dVoices() = 0;
    virtual bool GetPlayPosition(SndVoice* voice, uint32_t* position) = 0;
    virtual uint32_t GetSpeakerConfig() = 0;
    virtual const char* GetVendorName() = 0;
    virtual bool Initialize() = 0;
    // `part2` and `bytes2` may be null when the caller wants one part only.
    virtual bool LockSound(SndVoice* voice, uint32_t offset, uint32_t bytes, void** part1,
                           uint32_t* bytes1, void** part2, uint32_t* bytes2) = 0;
    virtual void PlaySound(const SndPlayInfo& info, const SndWaveFormat& format,
                           SndVoice* voice) = 0;
    virtual bool IsSoundPlaying(SndVoice* voice) = 0;
    virtual void ReleaseSound(SndVoice* voice) = 0;
    virtual void SetMaxEaxLevel(uint32_t level) = 0;
    virtual void SetMaxHardwareVoices(uint32_t count) = 0;
    virtual void SetOptimizeStereo(bool on) = 0;
    virtual void Set3dSettings(float rolloff, float minFactor, float maxFactor,
                               float baseDistance) = 0;
    virtual void ClearFatalError() = 0;
    virtual void StopLooping(SndVoice* voice) = 0;
    virtual void Update() = 0;
    virtual void SetFrequency(SndVoice* voice, uint32_t hertz) = 0;
    virtual void UpdateListener(const SndVec3& position, const SndVec3& front) = 0;
    virtual void SetEnvironment(const SndReverbPreset& preset) = 0;
    virtual void SetPan(SndVoice* voice, float pan) = 0;
    virtual void SetSoundPosition(SndVoice* voice, const SndVec3& position) = 0;
    virtual void SetSoundEnvironment(SndVoice* voice, const SndOcclusion& occlusion) = 0;
    virtual void SetAttenuation(SndVoice* voice, int32_t millibels) = 0;
    virtual void UnlockSound(SndVoice* voice, void* part1, uint32_t bytes1, void* part2,
                             uint32_t bytes2) = 0;
};

// Every operation does nothing: the device of "sound is off".
SndDevice* SndGetNullDevice();
// Voices exist, advance with the front end's frames and end, in silence.
SndDevice* SndGetMuteDevice();
// The two devices over the platform's sound kit.
SndDevice* SndGetKitDevice();
SndDevice* DsDeviceGet();

// The mute device's scratch buffer size (tests).
uint32_t SndMuteScratchBytes();
// Number of live mute voices (tests).
uint32_t SndMuteVoiceCount();
