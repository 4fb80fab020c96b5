// Layer III streams: frame search and headers, side information, the main-data store and the
// scale factors. Every read of the store is bounded by what it holds.
#include "sound/mp3/mp3api.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"

#include <cstring>

namespace {

// Splits a memory block of layer III data into frames and turns each one into PCM, with the
// working state in the caller's Mp3Stream. Mp3Open finds a first header and records what later
// headers must match. Each Mp3Decode then runs Mp3NextFrame, which goes from header to side
// information, main data and scale factors, before Mp3DecodeFrame makes the samples. Two cursors
// carry the progress: readPos counts bytes in the input block, mainBitPos counts bits in the
// main-data store. Mp3Startup must run before Mp3Open, and Mp3Open before a decode, since it
// clears the whole record.
bool s_mp3Started = false;

// Bit rates of layer III in kbit/s by version ID (0: lower sampling frequencies, 1: MPEG-1).
const int32_t BITRATES[2][15] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};
// Sample rates by [version ID][index]; MPEG-2.5 divides the lower rates by two.
const int32_t SAMPLE_RATES[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};

// Scale-factor lengths of MPEG-1 by scalefac_compress.
const uint8_t SLEN1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
// Read at the same index as SLEN1: value 11 gives 3 bits to the lower bands and 1 bit to the upper
// ones.
const uint8_t SLEN2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

// Values per scale-factor group at the lower sampling frequencies, by [row][long, short,
// mixed][group].
const uint8_t LSF_BAND_COUNTS[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// Long bands fill the first 23 slots of a scalefac row, then come 13 slots for each of the three
// windows. The last one, band 12 of window 2, is 23 + 26 + 12 = 61, which fits the 62 entries.
constexpr int LONG_BANDS = 23;
int ShortIndex(int band, int window) {
    return LONG_BANDS + window * 13 + band;
}

// Reads within the store's fill only; bits past it read as zero.
uint32_t StoreBits(const Mp3Stream* mp, uint32_t* pos, uint32_t n) {
    uint32_t value = 0;
    uint32_t limit = mp->mainFill * 8;
    for (uint32_t i = 0; i < n; ++i, ++*pos) {
        uint32_t bit = 0;
        // The bound is tested for each bit, so a value may straddle the end of the fill; the
        // position still advances by n. Bit 13 is taken from byte 1 with a shift of 2.
        if (*pos < limit)
            bit = (mp->mainData[*pos >> 3] >> (7 - (*pos & 7))) & 1;
        value = value << 1 | bit;
    }
    return value;
}

void LogMissingReservoir() {
    // Static, so a damaged stream logs this once per process and not once per frame.
    static bool s_said = false;
    if (!s_said) {
        s_said = true;
        LogMsg(LOG_ERROR, "Sound: an MPEG frame refers to main data the stream does not hold; "
                          "it plays as silence");
    }
}

} // namespace

void Mp3Startup() {
    if (s_mp3Started)
        return;
    s_mp3Started = true;
    Mp3BuildTables();
}

// Leaves the flag and the tables in place, so a later Mp3Startup returns at once.
void Mp3Shutdown() {}

uint32_t Mp3GetFrameBytes(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample) {
    ASSERT(channels == 1 || channels == 2);
    ASSERT(bytesPerSample == 2);
    // 44100 Hz stereo gives 1152 * 2 * 2 = 4608 bytes, the size of the stream's PCM area. 32000 Hz
    // already counts as a high rate with two granules per frame.
    return (sampleRate < 32000 ? 576u : 1152u) * channels * bytesPerSample;
}

uint32_t Mp3GetBits(const uint8_t* buffer, uint32_t* bitPosition, uint32_t n) {
    // Up to 7 bits of the 32-bit word are lost to alignment, which leaves 25 usable ones.
    ASSERT(n <= 25);
    const uint8_t* p = buffer + (*bitPosition >> 3);
    // Loads four bytes whatever n is, so the buffer must be readable for three bytes past the one
    // that holds the current bit.
    uint32_t word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    word <<= *bitPosition & 7;
    *bitPosition += n;
    // A shift by 32 is undefined in C++, hence the separate case for n = 0.
    return n ? word >> (32 - n) : 0;
}

// A negative position continues at readPos; any other is a seek, clamped to the block's end. The
// result is short only when the data runs out.
uint32_t Mp3ReadInput(Mp3Stream* mp, void* dst, uint32_t count, int32_t position) {
    if (position >= 0)
        mp->readPos = uint32_t(position) < mp->size ? uint32_t(position) : mp->size;
    // readPos never passes size, so this cannot wrap.
    uint32_t left = mp->size - mp->readPos;
    if (count > left)
        count = left;
    memcpy(dst, mp->data + mp->readPos, count);
    mp->readPos += count;
    // Counts all bytes taken; a seek does not set it back.
    mp->streamPos += count;
    return count;
}

int Mp3ReadSideInfo(Mp3Stream* mp) {
    bool mono = mp->mode == 3;
    bool mpeg1 = mp->versionId == 1;
    mp->sideInfoLength = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    // Follows the header and, if present, the check word. The largest case, 4 + 2 + 32 bytes,
    // fills frameStart exactly.
    uint8_t* side = mp->frameStart + mp->headerLength;
    if (Mp3ReadInput(mp, side, mp->sideInfoLength, -1) < mp->sideInfoLength)
        return 0;
    mp->channels = mono ? 1 : 2;
    mp->granules = mpeg1 ? 2 : 1;
    // Word loads may look at up to three bytes past the side information.
    uint8_t bytes[32 + 4] = {};
    memcpy(bytes, side, mp->sideInfoLength);
    uint32_t pos = 0;
    Mp3SideInfo& si = mp->side;
    // Fields the frame does not carry, such as scfsi at the lower frequencies or the region counts
    // with window switching, must read as zero and not keep the last frame's values.
    memset(&si, 0, sizeof si);
    si.main_data_begin = int32_t(Mp3GetBits(bytes, &pos, mpeg1 ? 9 : 8));
    // Skips the private bits. With them an MPEG-1 stereo frame adds up to 9 + 3 + 8 + 4 * 59 = 256
    // bits, the 32 bytes read above.
    pos += mpeg1 ? (mono ? 5 : 3) : (mono ? 1 : 2);
    if (mpeg1)
        for (int ch = 0; ch < mp->channels; ++ch)
            for (int band = 0; band < 4; ++band)
                si.scfsi[ch][band] = int32_t(Mp3GetBits(bytes, &pos, 1));
    for (int gr = 0; gr < mp->granules; ++gr) {
        for (int ch = 0; ch < mp->channels; ++ch) {
            Mp3GranuleChannel& g = si.gr[gr][ch];
            g.part2_3_length = int32_t(Mp3GetBits(bytes, &pos, 12));
            g.big_values = int32_t(Mp3GetBits(bytes, &pos, 9));
            g.global_gain = int32_t(Mp3GetBits(bytes, &pos, 8));
            g.scalefac_compress = int32_t(Mp3GetBits(bytes, &pos, mpeg1 ? 4 : 9));
            g.window_switching_flag = int32_t(Mp3GetBits(bytes, &pos, 1));
            // Both branches take 22 bits (2 + 1 + 10 + 9 or 15 + 4 + 3), so the fields after them
            // sit at the same offset either way.
            if (g.window_switching_flag) {
                g.block_type = int32_t(Mp3GetBits(bytes, &pos, 2));
                g.mixed_block_flag = int32_t(Mp3GetBits(bytes, &pos, 1));
                for (int i = 0; i < 2; ++i)
                    g.table_select[i] = int32_t(Mp3GetBits(bytes, &pos, 5));
                g.table_select[2] = 0;
                for (int i = 0; i < 3; ++i)
                    g.subblock_gain[i] = int32_t(Mp3GetBits(bytes, &pos, 3));
            } else {
                for (int i = 0; i < 3; ++i)
                    g.table_select[i] = int32_t(Mp3GetBits(bytes, &pos, 5));
                g.region0_count = int32_t(Mp3GetBits(bytes, &pos, 4));
                g.region1_count = int32_t(Mp3GetBits(bytes, &pos, 3));
            }
            if (mpeg1)
                g.preflag = int32_t(Mp3GetBits(bytes, &pos, 1));
            g.scalefac_scale = int32_t(Mp3GetBits(bytes, &pos, 1));
            g.count1table_select = int32_t(Mp3GetBits(bytes, &pos, 1));
        }
    }
    mp->bitrate = BITRATES[mp->versionId][mp->bitrateIndex] * 1000;
    mp->sampleRate = SAMPLE_RATES[mp->versionId][mp->sampleIndex];
    if (mp->mpeg25 && !mpeg1)
        mp->sampleRate /= 2;
    // The division truncates: 128000 * 144 / 44100 gives 417. The padding byte is added
    // separately.
    mp->frameLength = mp->bitrate * (mpeg1 ? 144 : 72) / mp->sampleRate;
    int32_t bytesOfMain =
        mp->frameLength + mp->padding - int32_t(mp->sideInfoLength) - int32_t(mp->headerLength);
    // Bit-rate index 0 yields a length of 0 and so a negative count here. Mp3TakeMainData casts
    // the value to unsigned, where a negative one would become huge.
    mp->mainDataBytes = bytesOfMain > 0 ? bytesOfMain : 0;
    return 1;
}

int Mp3FindFrame(Mp3Stream* mp, int32_t position) {
    if (position >= 0)
        mp->readPos = uint32_t(position) < mp->size ? uint32_t(position) : mp->size;
    uint8_t last[4] = {};
    uint32_t held = 0;
    // Slides a four-byte window over the input one byte at a time, so a header is found at any
    // offset. On success readPos stands just past the side information, at the frame's main data.
    for (uint32_t taken = 0; taken < MP3_SEARCH_LIMIT; ++taken) {
        uint8_t byte;
        if (!Mp3ReadInput(mp, &byte, 1, -1))
            return 0;
        last[0] = last[1];
        last[1] = last[2];
        last[2] = last[3];
        last[3] = byte;
        if (++held < 4)
            continue;
        if (last[0] != 0xFF || (last[1] & 0xE0) != 0xE0)
            continue;
        // The first sync byte is dropped, so the second byte lies in bits 16 to 23. For 0xFB this
        // reads as version ID 1, layer field 1 (layer III) and protection 1 (no check word).
        uint32_t h = uint32_t(last[1]) << 16 | uint32_t(last[2]) << 8 | last[3];
        int32_t mpeg25 = ((h >> 20) & 1) ? 0 : 1;
        int32_t versionId = int32_t((h >> 19) & 1);
        int32_t layer = int32_t((h >> 17) & 3);
        int32_t bitrateIndex = int32_t((h >> 12) & 15);
        int32_t sampleIndex = int32_t((h >> 10) & 3);
        // Indexes 15 and 3 would also lie outside BITRATES and SAMPLE_RATES, so they must be
        // refused before Mp3ReadSideInfo looks them up.
        if (bitrateIndex == 15 || sampleIndex == 3 || layer != 1)
            continue;
        // The reserved pair (MPEG-2.5 flag with version ID 1) keeps its flag: it reads at the
        // MPEG-1 rates but does not match MPEG-1 frames.
        if (mp->firstRecorded && (versionId != mp->firstVersionId || mpeg25 != mp->firstMpeg25 ||
                                  sampleIndex != mp->firstSampleIndex))
            continue;
        // Stored only after every test has passed, so a rejected candidate leaves the previous
        // header fields alone.
        mp->mpeg25 = mpeg25;
        mp->versionId = versionId;
        mp->layer = layer;
        mp->protection = int32_t((h >> 16) & 1);
        mp->bitrateIndex = bitrateIndex;
        mp->sampleIndex = sampleIndex;
        mp->padding = int32_t((h >> 9) & 1);
        mp->privateBit = int32_t((h >> 8) & 1);
        mp->mode = int32_t((h >> 6) & 3);
        mp->modeExt = int32_t((h >> 4) & 3);
        mp->copyright = int32_t((h >> 3) & 1);
        mp->original = int32_t((h >> 2) & 1);
        mp->emphasis = int32_t(h & 3);
        if (!mp->firstRecorded) {
            mp->firstRecorded = 1;
            mp->firstVersionId = versionId;
            mp->firstMpeg25 = mpeg25;
            mp->firstLayer = layer;
            mp->firstProtection = mp->protection;
            mp->firstSampleIndex = sampleIndex;
            mp->firstMode = mp->mode;
            mp->firstCopyright = mp->copyright;
            mp->firstOriginal = mp->original;
        }
        memcpy(mp->frameStart, last, 4);
        mp->headerLength = 4;
        if (mp->protection == 0) {
            // The check word is taken and never compared.
            if (Mp3ReadInput(mp, mp->frameStart + 4, 2, -1) < 2)
                return 0;
            mp->headerLength = 6;
        }
        return Mp3ReadSideInfo(mp);
    }
    return 0;
}

bool Mp3TakeMainData(Mp3Stream* mp) {
    uint32_t bytes = uint32_t(mp->mainDataBytes);
    // Drops the oldest 4096 bytes when the store is nearly full. A frame brings at most 1428
    // bytes, so the fill is then at least 6760 and 2664 or more remain, well above the 511 that
    // main_data_begin can reach back.
    if (mp->mainFill + bytes >= MP3_MAIN_DATA_BYTES - 4) {
        memmove(mp->mainData, mp->mainData + 4096, MP3_MAIN_DATA_BYTES - 4096);
        mp->mainFill = mp->mainFill > 4096 ? mp->mainFill - 4096 : 0;
    }
    if (mp->mainFill + bytes > MP3_MAIN_DATA_BYTES)
        mp->mainFill = 0;
    uint32_t oldFill = mp->mainFill;
    uint32_t got = Mp3ReadInput(mp, mp->mainData + oldFill, bytes, -1);
    // Input cut short is padded with zeros, so the fill grows by the frame's full size and no
    // stale bytes are read.
    memset(mp->mainData + oldFill + got, 0, bytes - got);
    mp->mainFill += bytes;
    // main_data_begin counts back from where this frame's own bytes begin: a fill of 1000 and a
    // value of 300 give byte 700, bit 5600. The bytes are kept even when the start is negative,
    // because later frames may refer to them.
    int32_t start = int32_t(oldFill) - mp->side.main_data_begin;
    mp->granuleStart = start < 0 ? -1 : start * 8;
    return start >= 0;
}

void Mp3ReadScaleFactors(Mp3Stream* mp, int gr, int ch) {
    const Mp3GranuleChannel& g = mp->side.gr[gr][ch];
    int32_t* sf = mp->scalefac[gr][ch];
    uint32_t slen1 = SLEN1[g.scalefac_compress & 15], slen2 = SLEN2[g.scalefac_compress & 15];
    // A reference, so reading moves mainBitPos itself; Mp3NextFrame takes its end value as the
    // start of the Huffman data.
    uint32_t& pos = mp->mainBitPos;
    if (g.window_switching_flag && g.block_type == 2) {
        memset(sf, 0, sizeof mp->scalefac[gr][ch]);
        int firstShort = 0;
        // Mixed blocks carry eight long bands, then short bands from 3 on.
        if (g.mixed_block_flag) {
            for (int b = 0; b < 8; ++b)
                sf[b] = int32_t(StoreBits(mp, &pos, slen1));
            firstShort = 3;
        }
        for (int b = firstShort; b < 12; ++b)
            for (int w = 0; w < 3; ++w)
                sf[ShortIndex(b, w)] = int32_t(StoreBits(mp, &pos, b < 6 ? slen1 : slen2));
        return;
    }
    static const int GROUPS[5] = {0, 6, 11, 16, 21};
    for (int group = 0; group < 4; ++group) {
        uint32_t slen = group < 2 ? slen1 : slen2;
        // The second granule can reuse groups of the first and then reads no bits for them, so
        // granule 0 must be done first.
        bool copy = gr == 1 && mp->side.scfsi[ch][group];
        for (int b = GROUPS[group]; b < GROUPS[group + 1]; ++b)
            sf[b] = copy ? mp->scalefac[0][ch][b] : int32_t(StoreBits(mp, &pos, slen));
    }
    // These bands have no factor in the stream; they are zeroed because the long path does not
    // clear the row beforehand.
    sf[21] = 0;
    sf[22] = 0;
    for (int w = 0; w < 3; ++w)
        sf[ShortIndex(12, w)] = 0;
}

void Mp3ReadScaleFactorsLsf(Mp3Stream* mp, int gr, int ch) {
    Mp3GranuleChannel& g = mp->side.gr[gr][ch];
    int32_t* sf = mp->scalefac[gr][ch];
    memset(sf, 0, sizeof mp->scalefac[gr][ch]);
    uint32_t slen[4] = {};
    int row;
    int32_t sfc = g.scalefac_compress;
    bool intensityRight = ch == 1 && (mp->modeExt & 1) && mp->mode == 1;
    if (intensityRight) {
        // The low bit is the intensity scale, picked up further down; the remaining 0 to 255
        // encodes the lengths. 100, for instance, splits into 2, 4 and 4 bits.
        int32_t isc = sfc >> 1;
        if (isc < 180) {
            slen[0] = uint32_t(isc / 36);
            slen[1] = uint32_t((isc % 36) / 6);
            slen[2] = uint32_t(isc % 6);
            row = 3;
        } else if (isc < 244) {
            isc -= 180;
            slen[0] = uint32_t((isc & 63) >> 4);
            slen[1] = uint32_t((isc & 15) >> 2);
            slen[2] = uint32_t(isc & 3);
            row = 4;
        } else {
            isc -= 244;
            slen[0] = uint32_t(isc / 3);
            slen[1] = uint32_t(isc % 3);
            row = 5;
        }
        g.preflag = 0;
    } else if (sfc < 400) {
        // The lengths are packed as mixed-radix digits: 200 gives 12 / 5 = 2, 12 % 5 = 2, 8 >> 2 =
        // 2 and 0.
        slen[0] = uint32_t((sfc >> 4) / 5);
        slen[1] = uint32_t((sfc >> 4) % 5);
        slen[2] = uint32_t((sfc & 15) >> 2);
        slen[3] = uint32_t(sfc & 3);
        row = 0;
        g.preflag = 0;
    } else if (sfc < 500) {
        sfc -= 400;
        slen[0] = uint32_t((sfc >> 2) / 5);
        slen[1] = uint32_t((sfc >> 2) % 5);
        slen[2] = uint32_t(sfc & 3);
        row = 1;
        g.preflag = 0;
    } else {
        sfc -= 500;
        slen[0] = uint32_t(sfc / 3);
        slen[1] = uint32_t(sfc % 3);
        row = 2;
        // At these frequencies the side information has no preflag bit; the range of
        // scalefac_compress decides it.
        g.preflag = 1;
    }
    bool shortBlock = g.window_switching_flag && g.block_type == 2;
    int kind = shortBlock ? (g.mixed_block_flag ? 2 : 1) : 0;
    // Values are first read in stream order and then placed. The table's rows add up to 21, 36 or
    // 33 values for long, short and mixed blocks.
    int32_t values[54] = {};
    uint8_t illegal[54] = {};
    int count = 0;
    for (int group = 0; group < 4; ++group)
        for (int i = 0; i < LSF_BAND_COUNTS[row][kind][group]; ++i) {
            illegal[count] = uint8_t((1u << slen[group]) - 1);
            values[count++] = int32_t(StoreBits(mp, &mp->mainBitPos, slen[group]));
        }
    if (intensityRight) {
        mp->intensityScale = g.scalefac_compress & 1;
        memset(mp->illegalPos, 0, sizeof mp->illegalPos);
    }
    auto put = [&](int index, int at) {
        sf[index] = values[at];
        if (intensityRight)
            mp->illegalPos[index] = illegal[at];
    };
    if (kind == 0) {
        for (int b = 0; b < count && b < 21; ++b)
            put(b, b);
        return;
    }
    int at = 0;
    int band = 0;
    if (kind == 2) {
        for (; at < 6; ++at)
            put(at, at);
        band = 3;
    }
    // Short values come as three windows per band. A mixed block has 33 - 6 = 27 left, which fills
    // bands 3 to 11.
    for (; at + 2 < count && band < 12; at += 3, ++band)
        for (int w = 0; w < 3; ++w)
            put(ShortIndex(band, w), at + w);
}

int Mp3NextFrame(Mp3Stream* mp) {
    if (!Mp3FindFrame(mp, mp->nextSearch))
        return 0;
    // Only the first call after Mp3Open searches from the start; later ones continue where the
    // last frame ended.
    mp->nextSearch = -1;
    // Still counts as a frame; the caller tells the case by granuleStart being -1.
    if (!Mp3TakeMainData(mp))
        return 1;
    uint32_t start = uint32_t(mp->granuleStart);
    for (int gr = 0; gr < mp->granules; ++gr) {
        for (int ch = 0; ch < mp->channels; ++ch) {
            mp->mainBitPos = start;
            mp->part2Start[gr][ch] = start;
            if (mp->versionId == 1)
                Mp3ReadScaleFactors(mp, gr, ch);
            else
                Mp3ReadScaleFactorsLsf(mp, gr, ch);
            mp->huffStart[gr][ch] = mp->mainBitPos;
            // The next part starts by the declared length, not by the bits actually read. From
            // 5600 with a length of 1200 and 74 bits of scale factors, Huffman data starts at 5674
            // and the next part at 6800.
            start += uint32_t(mp->side.gr[gr][ch].part2_3_length);
        }
    }
    mp->mainBitPos = start;
    return 1;
}

int Mp3Open(Mp3Stream* mp, const void* data, uint32_t bytes, SndWaveFormat* format) {
    ASSERT(s_mp3Started);
    memset(mp, 0, sizeof *mp);
    // The block is borrowed, not copied, so it must outlive the stream.
    mp->data = static_cast<const uint8_t*>(data);
    mp->size = bytes;
    if (!Mp3FindFrame(mp, 0))
        return 0;
    // The search above has consumed the first header, so the first decode has to go back for it.
    mp->nextSearch = 0;
    if (format)
        *format = SndMakePcmFormat(uint32_t(mp->sampleRate), uint32_t(mp->channels));
    return 1;
}

int Mp3Decode(Mp3Stream* mp, uint8_t** dstPtr, uint32_t* dstBytes) {
    ASSERT(s_mp3Started);
    ASSERTMSG(mp, "mp");
    ASSERT(dstPtr);
    ASSERT(dstBytes);
    mp->pcmWrite = 0;
    mp->pcmRead = 0;
    if (!Mp3NextFrame(mp))
        return 0;
    uint32_t n;
    if (mp->granuleStart >= 0) {
        n = Mp3DecodeFrame(mp);
    } else {
        // Without its main data the frame still keeps the stream's timing.
        LogMissingReservoir();
        n = uint32_t(mp->granules * 576 * mp->channels * 2);
        memset(mp->pcm, 0, n);
    }
    // On this path the caller's pointer and count stay unchanged. Mp3GetFrameBytes tells how much
    // room a frame takes.
    if (n > *dstBytes)
        return -2;
    memcpy(*dstPtr, mp->pcm, n);
    *dstPtr += n;
    *dstBytes -= n;
    mp->pcmRead += n;
    return n > 0 ? 1 : 0;
}
