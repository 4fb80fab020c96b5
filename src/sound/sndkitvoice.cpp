// Voices over the platform's sound kit.
#include "sound/sndkitvoice.h"

#include "base/rtl/err.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Plays 16-bit PCM through the platform's sound kit. A voice holds its samples in a counted
// SndKitData, which duplicates share while each has its own source. Callers write samples through
// Lock and Unlock: a plain voice is then marked dirty and its kit buffer is rebuilt by a later
// Play, while a streamed voice queues the written blocks on its source at once. A plain voice has
// no source before its first Play, so the setters do nothing until then.
static SndKitDeviceOutput s_output;

void SndKitDeviceSetOutput(const SndKitDeviceOutput& output) {
    s_output = output;
}

const SndKitDeviceOutput& SndKitDeviceGetOutput() {
    return s_output;
}

// Turns hundredths of a decibel into linear amplitude: -2000 gives 0.1 and 0 gives 1. The clamp
// keeps the result from amplifying, and its floor is 0.00001, not exact silence.
float SndKitMbToGain(int32_t mb) {
    mb = std::clamp(mb, -10000, 0);
    return float(std::pow(10.0, double(mb) / 2000.0));
}

SndKitVoice* SndKitVoiceCreate(uint32_t flags, const SndWaveFormat& format, uint32_t bytes,
                               const void* data) {
    // A size of zero has to be refused here, because SndKitVoicePosition takes a remainder by it.
    if (!bytes || (format.channels != 1 && format.channels != 2) || format.bitsPerSample != 16 ||
        !format.samplesPerSec)
        return nullptr;
    SndKitData* d = new SndKitData;
    d->pcm = static_cast<uint8_t*>(data ? malloc(bytes) : calloc(1, bytes));
    d->bytes = bytes;
    if (data)
        memcpy(d->pcm, data, bytes);
    SndKitVoice* v = new SndKitVoice;
    v->data = d;
    v->format = format;
    v->flags = flags;
    v->streamed = (flags & SND_FLAG_STREAMING) != 0;
    // Unlock may queue blocks before the first Play, so a streamed voice needs its source from the
    // start.
    if (v->streamed) {
        v->source = SndKitSourceCreate();
        if (!v->source) {
            free(d->pcm);
            delete d;
            delete v;
            return nullptr;
        }
    }
    return v;
}

// The copy counts one more reference on the data but starts with no source and default state, so
// pan, gain and position set on the original do not carry over.
SndKitVoice* SndKitVoiceDuplicate(SndKitVoice* voice) {
    SndKitVoice* v = new SndKitVoice;
    voice->data->refs++;
    v->data = voice->data;
    v->format = voice->format;
    v->flags = voice->flags;
    return v;
}

// Two counts are at work: the voice's own, and the data's, which counts the voices sharing it. The
// source goes before the buffer it may be playing.
bool SndKitVoiceRelease(SndKitVoice* v) {
    int32_t prevCount = v->refs.fetch_sub(1);
    ASSERT(prevCount);
    if (prevCount != 1)
        return false;
    SndKitSourceDestroy(v->source);
    if (v->data->refs.fetch_sub(1) == 1) {
        SndKitBufferDestroy(v->data->buffer);
        free(v->data->pcm);
        delete v->data;
    }
    delete v;
    return true;
}

bool SndKitVoiceLock(SndKitVoice* v, uint32_t offset, uint32_t bytes, void** part1,
                     uint32_t* bytes1, void** part2, uint32_t* bytes2) {
    uint32_t size = v->data->bytes;
    if (offset >= size || bytes > size)
        return false;
    // The range may wrap. In 1000 bytes, offset 900 with 300 bytes gives 100 bytes at 900 and 200
    // at the start.
    uint32_t first = std::min(bytes, size - offset);
    *part1 = v->data->pcm + offset;
    *bytes1 = first;
    if (part2 && bytes2) {
        *part2 = first < bytes ? v->data->pcm : nullptr;
        *bytes2 = bytes - first;
    } else if (first < bytes) {
        // A caller that asked for no second part cannot write a wrapping range, so it fails
        // although part1 and bytes1 are already filled in.
        return false;
    }
    return true;
}

void SndKitVoiceUnlock(SndKitVoice* v, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
    if (!v->streamed) {
        v->data->dirty = true;
        return;
    }
    uint32_t rate = v->format.samplesPerSec, channels = v->format.channels;
    // The first part must be queued before the second, or a write that wraps would be heard out of
    // order.
    if (part1 && bytes1)
        SndKitSourceQueue(v->source, rate, channels, part1, bytes1, v->started);
    if (part2 && bytes2)
        SndKitSourceQueue(v->source, rate, channels, part2, bytes2, v->started);
}

void SndKitVoicePlay(SndKitVoice* v, const SndPlayInfo& info, const SndKit3dSettings& s3d) {
    // A sound with a duration loops as well, so it can outlast its own data.
    bool loop = (info.flags & (SND_FLAG_LOOPING | SND_FLAG_DURATION | SND_FLAG_STREAMING)) != 0;
    float distance = (info.flags & SND_FLAG_DISTANCE) ? info.distScale : s3d.defaultDistance;
    // With the default settings and a distance of 600 the range is 90 to 9000.
    float minDistance = distance * s3d.minFactor, maxDistance = distance * s3d.maxFactor;
    if (!v->source)
        v->source = SndKitSourceCreate();
    if (!v->source)
        return;
    SndKitSourceSetGain(v->source, SndKitMbToGain(info.currentAtten));
    SndKitSourceSetPitch(v->source,
                         (info.flags & SND_FLAG_PITCH) && info.pitch > 0.0f ? info.pitch : 1.0f);
    v->positional = (info.flags & SND_FLAG_3D) != 0;
    if (v->positional) {
        SndKitSourceSetPosition(v->source, info.position.x, info.position.y, info.position.z);
        SndKitSourceSetDistances(v->source, minDistance, maxDistance, s3d.rolloff);
    } else {
        SndKitSourceSetPan(v->source, (info.flags & SND_FLAG_PAN) ? info.pan : 0.0f);
    }
    // Refills on another thread read this and pass it to SndKitSourceQueue, so it is set before
    // the source starts.
    v->started = true;
    if (v->streamed) {
        SndKitSourceStart(v->source);
        return;
    }
    // While duplicates share the data, a dirty mark stays set and the existing buffer is played;
    // the rebuild waits for a Play that finds a single owner.
    SndKitData* d = v->data;
    // A buffer that duplicates share stays as it is.
    if (!d->buffer || (d->dirty && d->refs.load() == 1)) {
        SndKitBufferDestroy(d->buffer);
        d->buffer =
            SndKitBufferCreate(v->format.samplesPerSec, v->format.channels, d->pcm, d->bytes);
        d->dirty = false;
    }
    SndKitSourcePlay(v->source, d->buffer, loop);
}

void SndKitVoiceSetFrequency(SndKitVoice* v, uint32_t hertz) {
    // The pitch is relative to the recorded rate: 22050 on a 44100 voice gives 0.5.
    if (v->source && v->format.samplesPerSec)
        SndKitSourceSetPitch(v->source, float(hertz) / float(v->format.samplesPerSec));
}

void SndKitVoiceSetPan(SndKitVoice* v, float pan) {
    if (v->source)
        SndKitSourceSetPan(v->source, pan);
}

void SndKitVoiceSetPosition(SndKitVoice* v, const SndVec3& p) {
    if (v->source)
        SndKitSourceSetPosition(v->source, p.x, p.y, p.z);
}

bool SndKitVoicePosition(SndKitVoice* v, uint32_t* position) {
    *position = 0;
    if (!v->source)
        return false;
    uint64_t played = SndKitSourcePlayedBytes(v->source);
    // With a size of 1000 and 2500 bytes played, a ring reports 500 and a plain voice stays at
    // 1000.
    uint32_t size = v->data->bytes;
    *position = uint32_t(v->streamed ? played % size : std::min<uint64_t>(played, size));
    return true;
}

bool SndKitVoiceIsPlaying(SndKitVoice* v) {
    return v->source && SndKitSourceIsPlaying(v->source);
}

void SndKitVoiceStopLooping(SndKitVoice* v) {
    if (v->source && !v->streamed)
        SndKitSourceSetLooping(v->source, false);
}

void SndKitVoiceSetAttenuation(SndKitVoice* v, int32_t millibels) {
    if (v->source)
        SndKitSourceSetGain(v->source, SndKitMbToGain(millibels));
}

SndKitReverb SndKitReverbFromPreset(const SndReverbPreset& p) {
    SndKitReverb r{};
    r.density = 1.0f; // an environment of 7.5 units
    r.diffusion = p.environmentDiffusion;
    r.gain = SndKitMbToGain(p.room);
    r.gainHF = SndKitMbToGain(p.roomHF);
    r.gainLF = SndKitMbToGain(p.roomLF);
    r.decayTime = p.decayTime;
    r.decayHFRatio = p.decayHFRatio;
    r.decayLFRatio = p.decayLFRatio;
    // Reflections and late reverb may amplify, which SndKitMbToGain would cut off at 1. Their
    // upper limits of 1000 and 2000 give gains of about 3.16 and 10.
    r.reflectionsGain =
        float(std::pow(10.0, double(std::clamp(p.reflections, -10000, 1000)) / 2000.0));
    r.reflectionsDelay = p.reflectionsDelay;
    r.lateReverbGain = float(std::pow(10.0, double(std::clamp(p.reverb, -10000, 2000)) / 2000.0));
    r.lateReverbDelay = p.reverbDelay;
    for (int i = 0; i < 3; ++i) {
        r.reflectionsPan[i] = p.reflectionsPan[i];
        r.lateReverbPan[i] = p.reverbPan[i];
    }
    r.echoTime = p.echoTime;
    r.echoDepth = p.echoDepth;
    r.modulationTime = p.modulationTime;
    r.modulationDepth = p.modulationDepth;
    r.airAbsorptionGainHF = float(std::pow(10.0, double(p.airAbsorptionHF) / 2000.0));
    r.hfReference = 5000.0f;
    r.lfReference = 250.0f;
    r.roomRolloffFactor = p.roomRolloffFactor;
    return r;
}
