// The MPEG audio layer III decoder's outer layer: process-wide tables, a stream over a memory
// block, one frame per decode call into 16-bit interleaved PCM, and the frame-size function the
// streaming code sizes its buffers with. The stream's whole state lies in the caller's record.
#pragma once

#include "sound/snddev.h"

#include <cstdint>

constexpr uint32_t MP3_MAIN_DATA_BYTES = 8192;
constexpr uint32_t MP3_FRAME_PCM_BYTES = 4608;
constexpr uint32_t MP3_SEARCH_LIMIT = 4097;

struct Mp3GranuleChannel {
    int32_t part2_3_length, big_values, global_gain, scalefac_compress, window_switching_flag,
        block_type, mixed_block_flag, table_select[3], subblock_gain[3], region0_count,
        region1_count, preflag, scalefac_scale, count1table_select;
};

struct Mp3SideInfo {
    int32_t main_data_begin;
    int32_t scfsi[2][4];
    Mp3GranuleChannel gr[2][2];
};

struct Mp3Stream {
    // Input.
    const uint8_t* data;
    uint32_t size;
    uint32_t readPos;
    uint32_t streamPos;
    // The main-data store; four spare bytes keep word loads inside it.
    uint8_t mainData[MP3_MAIN_DATA_BYTES + 4];
    uint32_t mainFill;
    uint32_t mainBitPos;
    // Header, CRC and side-information bytes of the current frame.
    uint8_t frameStart[4 + 2 + 32];
    uint32_t headerLength;
    uint32_t sideInfoLength;
    // Header fields of the current frame.
    int32_t versionId, mpeg25, layer, protection, bitrateIndex, sampleIndex, padding, privateBit,
        mode, modeExt, copyright, original, emphasis;
    // The first frame's record.
    int32_t firstRecorded, firstVersionId, firstMpeg25, firstLayer, firstProtection,
        firstSampleIndex, firstMode, firstCopyright, firstOriginal;
    Mp3SideInfo side;
    int32_t scalefac[2][2][62];
    // Derived values of the current frame.
    int32_t bitrate, sampleRate, frameLength, mainDataBytes, channels, granules;
    // Bit position in the store where the current frame's granules start, -1 when the frame
    // refers to bytes the store does not hold.
    int32_t granuleStart;
    // 0: search from the block's start; -1: from the current position.
    int32_t nextSearch;
    // Where each granule and channel's scale factors and Huffman values start in the store.
    uint32_t part2Start[2][2];
    uint32_t huffStart[2][2];
    // Right channel of intensity frames at the lower sampling frequencies: intensity_scale and,
    // per scale factor (the layout of scalefac), the group's illegal position 2^slen - 1.
    int32_t intensityScale;
    uint8_t illegalPos[62];
    // Huffman values of the granule being decoded: magnitude in bits 0-13, sign in bit 14.
    int16_t values[2][578];
    int32_t decodedCount[2];
    int32_t zeroCount[2];
    // The filter bank's memory: IMDCT second halves and the synthesis input history (16 slots
    // of 64 values per channel, newest at synthPos).
    float overlap[2][32][18];
    alignas(16) float synth[2][1024];
    int32_t synthPos[2];
    // One frame's output.
    alignas(16) uint8_t pcm[MP3_FRAME_PCM_BYTES];
    uint32_t pcmWrite;
    uint32_t pcmRead;
};

void Mp3Startup();
void Mp3Shutdown();
// 1 when a first frame was found; fills the format when one is given.
int Mp3Open(Mp3Stream* stream, const void* data, uint32_t bytes, SndWaveFormat* format);
// 1 a frame was decoded, 0 end of data (or a frame without samples), -2 no room for one frame.
int Mp3Decode(Mp3Stream* stream, uint8_t** dstPtr, uint32_t* dstBytes);
uint32_t Mp3GetFrameBytes(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample);

// The bitstream layer.
uint32_t Mp3ReadInput(Mp3Stream* stream, void* dst, uint32_t count, int32_t position);
int Mp3FindFrame(Mp3Stream* stream, int32_t position);
int Mp3ReadSideInfo(Mp3Stream* stream);
// Moves the frame's main data into the store; false when the frame can yield no samples.
bool Mp3TakeMainData(Mp3Stream* stream);
void Mp3ReadScaleFactors(Mp3Stream* stream, int gr, int ch);
void Mp3ReadScaleFactorsLsf(Mp3Stream* stream, int gr, int ch);
uint32_t Mp3GetBits(const uint8_t* buffer, uint32_t* bitPosition, uint32_t n);
// The next frame: header, side information and main data, as a decode call takes them. 1 when
// a frame was taken, 0 at the end.
int Mp3NextFrame(Mp3Stream* stream);

// Sample reconstruction (mp3decode.cpp).
void Mp3BuildTables();
// Lets the decoder use the processor's wider vector kernels where it has them (the default), or
// holds it to the plain ones; both give the same samples. True when wide kernels are in use.
bool Mp3SetWideKernels(bool allowed);
// Decodes the frame Mp3NextFrame took into the PCM area; the bytes written.
uint32_t Mp3DecodeFrame(Mp3Stream* stream);
// The Huffman values of one granule and channel into stream->values; the decoded count.
int32_t Mp3DecodeHuffman(Mp3Stream* stream, int gr, int ch);
