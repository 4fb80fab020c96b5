// Voices over the platform's sound kit, shared by the two devices that play through it. A voice
// keeps its PCM in memory (so that it can be locked and written) and a kit buffer made from it
// when it plays; duplicates share both. A streamed voice's ring buffer reaches the kit as a
// queue of the blocks written into it, in ring order, so its play position is the bytes heard
// modulo the ring's size.
#pragma once

#include "sound/snddev.h"
#include "platform/sound/sndkit.h"

#include <atomic>
#include <cstdint>

// How the next Initialize opens the kit (tests render through a loopback output).
struct SndKitDeviceOutput {
    uint32_t output = SNDKIT_OUTPUT_DEVICE;
    uint32_t rate = 44100;
    uint32_t channels = 2;
};
void SndKitDeviceSetOutput(const SndKitDeviceOutput& output);
const SndKitDeviceOutput& SndKitDeviceGetOutput();

struct SndKitData {
    std::atomic<int32_t> refs{1};
    uint8_t* pcm = nullptr;
    uint32_t bytes = 0;
    SndKitBuffer* buffer = nullptr;
    bool dirty = true;
};

struct SndKitVoice {
    std::atomic<int32_t> refs{1};
    SndKitData* data = nullptr;
    SndKitSource* source = nullptr;
    SndWaveFormat format{};
    uint32_t flags = 0;
    bool streamed = false;
    std::atomic<bool> started{false}; // set by the frame thread, read by stream refills
    bool hardware = false;
    bool positional = false;
};

// The operations both devices share; each device adds its own rules around them.
SndKitVoice* SndKitVoiceCreate(uint32_t flags, const SndWaveFormat& format, uint32_t bytes,
                               const void* data);
SndKitVoice* SndKitVoiceDuplicate(SndKitVoice* voice);
// True when this released the last reference.
bool SndKitVoiceRelease(SndKitVoice* voice);
bool SndKitVoiceLock(SndKitVoice* voice, uint32_t offset, uint32_t bytes, void** part1,
                     uint32_t* bytes1, void** part2, uint32_t* bytes2);
void SndKitVoiceUnlock(SndKitVoice* voice, void* part1, uint32_t bytes1, void* part2,
                       uint32_t bytes2);
// The global 3-D settings a device keeps (Set3dSettings).
struct SndKit3dSettings {
    float rolloff = 1.0f;
    float minFactor = 0.15f;
    float maxFactor = 15.0f;
    float defaultDistance = 600.0f;
};

// Starts the voice with the description's volume, pan, pitch, loop mode and 3-D placement.
void SndKitVoicePlay(SndKitVoice* voice, const SndPlayInfo& info, const SndKit3dSettings& s3d);
void SndKitVoiceSetFrequency(SndKitVoice* voice, uint32_t hertz);
void SndKitVoiceSetPan(SndKitVoice* voice, float pan);
void SndKitVoiceSetPosition(SndKitVoice* voice, const SndVec3& position);
float SndKitMbToGain(int32_t millibels);
bool SndKitVoicePosition(SndKitVoice* voice, uint32_t* position);
bool SndKitVoiceIsPlaying(SndKitVoice* voice);
void SndKitVoiceStopLooping(SndKitVoice* voice);
void SndKitVoiceSetAttenuation(SndKitVoice* voice, int32_t millibels);

// The reverb preset in the kit's units.
SndKitReverb SndKitReverbFromPreset(const SndReverbPreset& preset);
