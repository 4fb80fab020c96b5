// The MPEG audio layer III decoder's outer layer: process-wide tables, a stream over a memory
// block, one frame per decode call into 16-bit interleaved PCM, and the frame-size function the
// streaming code sizes its buffers with.
#pragma once

#include "engine/sound/snddev.h"

#include <cstdint>

constexpr uint32_t MP3_MAIN_DATA_BYTES = 8192;
constexpr uint32_t MP3_FRAME_PCM_BYTES = 4608;

// The state of one open stream; the caller owns its memory and Mp3Open clears it.
struct Mp3Stream {
    const uint8_t* data;
    uint32_t size;
    uint32_t readPos;
    int32_t nextSearch; // 0: from the block's start, -1: the current position
    // Header fields of the current frame.
    int32_t versionId, mpeg25, layer, protection, bitrateIndex, sampleIndex, padding, mode, modeExt;
    // The first frame's binding fields.
    int32_t firstRecorded, firstVersionId, firstMpeg25, firstSampleIndex;
    int32_t bitrate, sampleRate, frameLength, mainDataBytes, channels, granules;
    uint32_t headerLength, sideInfoLength;
    uint8_t frameStart[6 + 32];
};

void Mp3Startup();
void Mp3Shutdown();
// 1 when a first frame was found; fills the format when one is given.
int Mp3Open(Mp3Stream* stream, const void* data, uint32_t bytes, SndWaveFormat* format);
// 1 a frame was decoded, 0 end of data, -2 the destination cannot hold one frame.
int Mp3Decode(Mp3Stream* stream, uint8_t** dstPtr, uint32_t* dstBytes);
uint32_t Mp3GetFrameBytes(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample);
