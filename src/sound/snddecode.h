// The decode thread "DsDecodeThread": decodes whole sounds into device voices, keeps streamed
// voices' ring buffers filled and fades out stopped voices. The frame thread creates tasks,
// polls them through their handles and destroys finished ones; the thread only runs them.
#pragma once

#include "sound/snddev.h"

#include <cstdint>

struct SndLevelFilter;
struct SndTaskHandle;
using HDecodeTask = SndTaskHandle*;

// The decoder of compressed sound data. The MPEG layer III decoder is the default; tests may
// install another. `state` is a zeroed area of `stateBytes`.
struct SndCodecProcs {
    uint32_t stateBytes;
    // False when the data holds no frame; fills the format.
    bool (*open)(void* state, const void* data, uint32_t bytes, SndWaveFormat* format);
    // One frame: 1 decoded (dst and dstBytes advanced), 0 end of data, -2 no room.
    int (*decode)(void* state, uint8_t** dst, uint32_t* dstBytes);
    // PCM bytes of one frame.
    uint32_t (*frameBytes)(uint32_t rate, uint32_t channels, uint32_t bytesPerSample);
};
void SndSetCodec(const SndCodecProcs* procs);
const SndCodecProcs& SndGetCodec();

// The outside music library's instance calls that a stream task needs.
// No record is installed by default.
struct SndMusicSourceProcs {
    bool (*getFormat)(uint32_t instance, SndWaveFormat* format);
    uint32_t (*getData)(uint32_t instance, void* buffer, uint32_t bytes);
};

bool SndDecodeThreadStart();
void SndDecodeThreadStop();
bool SndDecodeThreadRunning();
HDecodeTask SndNewDecodeTask(const void* data, uint32_t bytes, uint32_t flags,
                             SndLevelFilter* filter);
HDecodeTask SndNewMusicStreamTask(uint32_t instance, const SndMusicSourceProcs* procs);
// Done: the voice (with a reference for the caller), its buffer bytes and format; the handle is
// closed and nulled unless it is a stream that keeps running for its owner.
bool SndPollDecodeTask(HDecodeTask* handle, SndVoice** voice, uint32_t* bytes,
                       SndWaveFormat* format);
void SndCloseDecodeTask(HDecodeTask handle);
void SndFadeOutVoice(SndVoice* voice, uint32_t fadeMs, int32_t startAtten);
using SndTaskCallback = void (*)(uintptr_t arg);
// A null callback clears the one set before: an owner that goes away takes its callback along.
void SndSetTaskCallback(HDecodeTask handle, SndTaskCallback callback, uintptr_t arg);
bool SndMustStream(const void* data, uint32_t bytes, uint32_t flags);
void SndCollectFinishedTasks();
uint32_t SndDecodesInProgress();
// Tests: waits until the thread has no task ready to run (every queued one waits or is done).
void SndDecodeThreadDrain();
// Tests: collect finished tasks now, whatever the interval.
void SndCollectFinishedTasksNow();

// Gapless header "AMP" + u32 start skip + u32 end skip, in 16-bit values.
bool SndReadGaplessHeader(const void* data, uint32_t bytes, uint32_t* startSkip, uint32_t* endSkip);

// ------------------------------------------------------------------------------------------------
// The level filter: a smoothed loudness curve of the decoded PCM, read at the playback rate.
struct SndLevelFilter;
SndLevelFilter* SndCreateLevelFilter(uint32_t kind);
void SndLevelFilterAddRef(SndLevelFilter* filter);
void SndLevelFilterRelease(SndLevelFilter* filter);
void SndLevelFilterInit(SndLevelFilter* filter, const SndWaveFormat& format, uint32_t ringSize);
float SndLevelFilterRead(SndLevelFilter* filter);
void SndLevelFilterProcess(SndLevelFilter* filter, const void* samples, uint32_t bytes);
void SndLevelFilterReset(SndLevelFilter* filter);
void SndLevelFilterSetStep(SndLevelFilter* filter, uint32_t ms);
