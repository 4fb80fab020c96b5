// Layer III frame decoding: Huffman values, requantisation, stereo, short-block reorder, alias
// reduction, the IMDCT with overlap and the polyphase synthesis into 16-bit PCM. Every read of
// the main-data store stays inside it; hostile values end in silence, never outside an array.
// The vector forms (SSE2, and AVX for the synthesis window where the processor has it) do the
// same operations on each value as the plain ones, so every build gives the same samples.
#include "sound/mp3/mp3api.h"
#include "sound/mp3/mp3tables.h"

#include "base/rtl/log.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Eight lanes where the processor has them, chosen at start-up.
#if defined(__x86_64__) && defined(__GNUC__)
#define MP3_WIDE_WINDOW 1
#include <immintrin.h>
#else
#define MP3_WIDE_WINDOW 0
#endif

namespace {

// ---- Huffman tables ----

// Multi-level lookup: the first 8 bits index a table whose entry is either a whole code or the
// start of a smaller table for the next bits.
struct HuffEntry {
    uint16_t sub;  // non-zero: where the next level's table starts in the pool
    uint8_t bits;  // with sub: that table's index width; else the code's whole length
    uint8_t value; // x in bits 0-3, y in bits 4-7
};

constexpr int HUFF_ROOT_BITS = 8;
constexpr int HUFF_LEVEL_BITS = 8;
constexpr uint32_t HUFF_POOL = 8192; // the lists take 5742

struct HuffTable {
    uint32_t root; // first entry in the pool
    bool present;
};

// Index 0..31 big-value tables by table_select, 32 count1 table A.
HuffEntry s_huffPool[HUFF_POOL];
uint32_t s_huffPoolUsed;
HuffTable s_huff[33];
int32_t s_huffList[33]; // which list's tables a select uses
const uint8_t LINBITS[32] = {0, 0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,  0,
                             1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};

// Quadruples by their next 10 bits (a code of at most 6 bits and up to four sign bits): the four
// values and the bits they take. Table A by code, table B as four inverted bits.
constexpr int COUNT1_BITS = 10;

struct Count1Entry {
    int16_t q[4];
    uint8_t length;
};

Count1Entry s_quads[2][1 << COUNT1_BITS];
bool s_quadReady[2];

// The code's bits after its first `length` ones equal prefix.
bool HuffHasPrefix(const Mp3Code& c, uint32_t prefix, int length) {
    return c.length > length && (length == 0 || (c.bits >> (c.length - length)) == prefix);
}

// Fills the level of `width` bits at base for the codes that start with prefix (prefixLength
// bits), adding deeper levels from the pool as needed.
bool FillHuffLevel(const Mp3CodeList& list, uint32_t prefix, int prefixLength, int width,
                   uint32_t base) {
    const uint32_t size = 1u << width;
    // An index no code reaches reads as value 0 and spends the level's bits.
    for (uint32_t k = 0; k < size; ++k)
        s_huffPool[base + k] = {0, uint8_t(prefixLength + width), 0};
    for (uint32_t i = 0; i < list.count; ++i) {
        const Mp3Code& c = list.codes[i];
        int rest = c.length - prefixLength;
        if (!HuffHasPrefix(c, prefix, prefixLength) || rest > width)
            continue;
        uint32_t first = (c.bits & ((1u << rest) - 1)) << (width - rest);
        for (uint32_t k = 0; k < (1u << (width - rest)); ++k)
            s_huffPool[base + first + k] = {0, c.length, uint8_t((c.x & 15) | (c.y & 15) << 4)};
    }
    for (uint32_t idx = 0; idx < size; ++idx) {
        uint32_t longer = prefix << width | idx;
        int longerLength = prefixLength + width;
        int deepest = 0;
        for (uint32_t i = 0; i < list.count; ++i)
            if (HuffHasPrefix(list.codes[i], longer, longerLength) &&
                list.codes[i].length - longerLength > deepest)
                deepest = list.codes[i].length - longerLength;
        if (!deepest)
            continue;
        int subWidth = deepest < HUFF_LEVEL_BITS ? deepest : HUFF_LEVEL_BITS;
        uint32_t sub = s_huffPoolUsed;
        if (sub + (1u << subWidth) > HUFF_POOL)
            return false;
        s_huffPoolUsed += 1u << subWidth;
        s_huffPool[base + idx] = {uint16_t(sub), uint8_t(subWidth), 0};
        if (!FillHuffLevel(list, longer, longerLength, subWidth, sub))
            return false;
    }
    return true;
}

bool BuildHuffTable(HuffTable* t, const Mp3CodeList& list) {
    t->present = false;
    if (s_huffPoolUsed + (1u << HUFF_ROOT_BITS) > HUFF_POOL)
        return false;
    // Entry 0 of the pool is a root, so a sub of 0 can mean "none".
    t->root = s_huffPoolUsed;
    s_huffPoolUsed += 1u << HUFF_ROOT_BITS;
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.codes[i].length < 1 || list.codes[i].length > 32)
            return false;
    if (!FillHuffLevel(list, 0, 0, HUFF_ROOT_BITS, t->root))
        return false;
    t->present = true;
    return true;
}

// ---- Reconstruction tables ----

float s_pow43[8208];
float s_scale[256];        // 2^(-i/2)
float s_globalGain[256];   // 2^((i - 210)/4)
float s_subblockGain[256]; // 2^(-2i)
float s_longWindow[4][36];
float s_shortWindow[12];
// The long IMDCT's 18 independent outputs by input k: cos(pi/72 (2i + 19)(2k + 1)), i in the
// column order of IMDCT_COLUMNS (padded to 20). The other 18 outputs are the same values
// mirrored.
alignas(16) float s_imdctLong[18][20];
const int IMDCT_COLUMNS[18] = {0, 1, 2, 3, 4, 5, 6, 7, 18, 19, 20, 21, 22, 23, 24, 25, 8, 26};
float s_imdctShort[6][12]; // cos(pi/24 (2i + 7)(2k + 1))
// 1 / (2 cos(pi (2n + 1) / 2N)) of the N-point DCT split, at [N/2 + n].
float s_dctSplit[32];
float s_aliasCs[8], s_aliasCa[8];
float s_intensity[7][2]; // MPEG-1 ratios by position
float s_window[512];     // D[i] scaled to 16-bit output

struct BandTable {
    int16_t longEnd[23];  // band starts, 0..576
    int16_t shortEnd[14]; // band starts, 0..192
};

// By version ID x 3 + sampling-frequency index (0..2 lower frequencies, 3..5 MPEG-1); 6 is the
// 8 kHz table of MPEG-2.5.
const BandTable BANDS[7] = {
    {{0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
      116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}},
    {{0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
      114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}},
    {{0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
      116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
     {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
    {{0,  4,  8,   12,  16,  20,  24,  30,  36,  44,  52, 62,
      74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
     {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}},
    {{0,  4,  8,   12,  16,  20,  24,  30,  36,  42,  50, 60,
      72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
     {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192}},
    {{0,  4,   8,   12,  16,  20,  24,  30,  36,  44,  54, 66,
      82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
     {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}},
    {{0,   12,  24,  36,  48,  60,  72,  88,  108, 132, 160, 192,
      232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
     {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}},
};

// Destination of each value of a short granule, by band table.
int16_t s_reorder[7][576];

const uint8_t PRETAB[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

constexpr int SHORT_BASE = 23; // scale factors: 23 long, then 3 windows x 13 short

const BandTable& BandsOf(const Mp3Stream* mp) {
    // MPEG-2.5: 11.025 and 12 kHz share the 16 kHz bands; 8 kHz has bands of its own.
    if (mp->versionId == 0 && mp->mpeg25)
        return BANDS[mp->sampleIndex == 2 ? 6 : 2];
    return BANDS[mp->versionId * 3 + mp->sampleIndex];
}

int BandIndexOf(const Mp3Stream* mp) {
    return int(&BandsOf(mp) - BANDS);
}

bool IsShort(const Mp3GranuleChannel& g) {
    return g.window_switching_flag && g.block_type == 2;
}

// ---- Bit reading over the store ----

// The bits from pos on, first one most significant; at least 57 of them are the store's (bytes
// past it read as zero).
uint64_t PeekStore(const Mp3Stream* mp, uint32_t pos) {
    uint32_t byte = pos >> 3;
    uint64_t word = 0;
    if (byte + 8 <= sizeof mp->mainData) {
        const uint8_t* p = mp->mainData + byte;
        word = uint64_t(p[0]) << 56 | uint64_t(p[1]) << 48 | uint64_t(p[2]) << 40 |
               uint64_t(p[3]) << 32 | uint64_t(p[4]) << 24 | uint64_t(p[5]) << 16 |
               uint64_t(p[6]) << 8 | p[7];
    } else {
        for (uint32_t i = 0; i < 8; ++i) {
            word <<= 8;
            if (byte + i < sizeof mp->mainData)
                word |= mp->mainData[byte + i];
        }
    }
    return word << (pos & 7);
}

// One code of table t at the front of bits (first stream bit most significant): its length,
// x and y out. Codes are at most 19 bits, so the word holds every level's index.
uint32_t DecodeCode(const HuffTable& t, uint32_t bits, int* x, int* y) {
    const HuffEntry* e = &s_huffPool[t.root + (bits >> (32 - HUFF_ROOT_BITS))];
    uint32_t used = HUFF_ROOT_BITS;
    while (e->sub) {
        uint32_t width = e->bits;
        e = &s_huffPool[e->sub + ((bits << used) >> (32 - width))];
        used += width;
    }
    *x = e->value & 15;
    *y = e->value >> 4;
    return e->bits;
}

void BuildQuadTables() {
    s_quadReady[0] = s_huff[32].present;
    s_quadReady[1] = true;
    for (int table = 0; table < 2; ++table) {
        for (uint32_t idx = 0; idx < (1u << COUNT1_BITS); ++idx) {
            uint32_t bits = idx << (32 - COUNT1_BITS);
            uint32_t length = 4;
            int v = int(~(bits >> 28) & 15);
            if (table == 0) {
                int y;
                length = s_quadReady[0] ? DecodeCode(s_huff[32], bits, &v, &y) : 4;
            }
            Count1Entry& e = s_quads[table][idx];
            uint32_t rest = bits << length;
            for (int k = 0; k < 4; ++k) {
                e.q[k] = 0;
                if ((v >> (3 - k)) & 1) {
                    e.q[k] = int16_t(1 | (rest >> 31) << 14);
                    rest <<= 1;
                    ++length;
                }
            }
            e.length = uint8_t(length);
        }
    }
}

// ---- Per granule working storage ----

struct GranuleWork {
    float xr[2][576];
    float out[2][576];
    uint8_t isPos[576]; // NO_POSITION: none
    // Each subband's 18 samples, padded to 20 so that four time slots load as one vector.
    alignas(16) float time[32][20];
};

GranuleWork s_work;

// Intensity position of values that take none (positions of the lower sampling frequencies
// reach 30, so 7 cannot mark it).
constexpr uint8_t NO_POSITION = 0xFF;

void Requantize(const Mp3Stream* mp, int gr, int ch, float* xr) {
    const Mp3GranuleChannel& g = mp->side.gr[gr][ch];
    const int32_t* sf = mp->scalefac[gr][ch];
    const int16_t* v = mp->values[ch];
    int count = mp->decodedCount[ch];
    const BandTable& bt = BandsOf(mp);
    float base = s_globalGain[g.global_gain & 255];
    int shift = g.scalefac_scale + 1;
    auto value = [&](int i, float factor) {
        int m = v[i] & 0x3FFF;
        if (m > 8207)
            m = 8207;
        // The sign bit set directly: signs are random, a branch on them mispredicts.
        float r = s_pow43[m] * factor;
        uint32_t bits;
        memcpy(&bits, &r, sizeof bits);
        bits ^= uint32_t(v[i] & 0x4000) << 17;
        memcpy(&xr[i], &bits, sizeof bits);
    };
    memset(xr, 0, 576 * sizeof(float));
    int i = 0;
    int longBands = 22;
    int firstShort = 0;
    if (IsShort(g)) {
        longBands = 0;
        if (g.mixed_block_flag) {
            longBands = mp->versionId == 1 ? 8 : 6;
            firstShort = 3;
        }
    }
    for (int b = 0; b < longBands && i < count; ++b) {
        int idx = shift * (sf[b] + g.preflag * PRETAB[b]);
        float factor = base * s_scale[idx & 255];
        for (int end = bt.longEnd[b + 1]; i < end && i < count; ++i)
            value(i, factor);
    }
    if (!IsShort(g))
        return;
    for (int b = firstShort; b < 13 && i < count; ++b) {
        int width = bt.shortEnd[b + 1] - bt.shortEnd[b];
        for (int w = 0; w < 3; ++w) {
            int idx = shift * sf[SHORT_BASE + w * 13 + b];
            float factor = base * s_subblockGain[g.subblock_gain[w] & 255] * s_scale[idx & 255];
            for (int j = 0; j < width && i < count; ++j, ++i)
                value(i, factor);
        }
    }
}

// Highest line + 1 holding a non-zero value.
int LastNonZero(const float* x, int from, int to) {
    for (int i = to; i > from; --i)
        if (x[i - 1] != 0.0f)
            return i;
    return from;
}

void IntensityFactors(const Mp3Stream* mp, int pos, float* kl, float* kr) {
    if (mp->versionId == 1) {
        *kl = s_intensity[pos][0];
        *kr = s_intensity[pos][1];
        return;
    }
    double base = mp->intensityScale ? 0.70710677 : 0.8408964;
    *kl = 1.0f;
    *kr = 1.0f;
    if (pos == 0)
        return;
    float k = float(std::pow(base, double((pos + 1) / 2)));
    if (pos & 1)
        *kl = k;
    else
        *kr = k;
}

void ProcessStereo(Mp3Stream* mp, int gr) {
    float* l = s_work.xr[0];
    float* r = s_work.xr[1];
    bool ms = mp->mode == 1 && (mp->modeExt & 2);
    bool is = mp->mode == 1 && (mp->modeExt & 1);
    uint8_t* isPos = s_work.isPos;
    memset(isPos, NO_POSITION, 576);
    const Mp3GranuleChannel& g = mp->side.gr[gr][1];
    const int32_t* sf = mp->scalefac[gr][1];
    const BandTable& bt = BandsOf(mp);
    bool lsf = mp->versionId == 0;
    // A position of the band at scale factor index k, or NO_POSITION.
    auto position = [&](int k) -> uint8_t {
        int p = sf[k];
        if (lsf)
            return p == mp->illegalPos[k] ? NO_POSITION : uint8_t(p);
        return p >= 7 ? NO_POSITION : uint8_t(p);
    };
    if (is) {
        if (IsShort(g)) {
            int firstShort = g.mixed_block_flag ? 3 : 0;
            bool allShortIntensity = true;
            for (int w = 0; w < 3; ++w) {
                // The highest band of this window with a non-zero right value.
                int top = firstShort - 1;
                for (int b = 12; b >= firstShort; --b) {
                    int width = bt.shortEnd[b + 1] - bt.shortEnd[b];
                    int start = 3 * bt.shortEnd[b] + w * width;
                    if (LastNonZero(r, start, start + width) > start) {
                        top = b;
                        break;
                    }
                }
                if (top >= firstShort)
                    allShortIntensity = false;
                for (int b = top + 1; b < 13; ++b) {
                    int width = bt.shortEnd[b + 1] - bt.shortEnd[b];
                    int start = 3 * bt.shortEnd[b] + w * width;
                    int k = SHORT_BASE + w * 13 + (b == 12 ? 11 : b);
                    uint8_t p = position(k);
                    memset(isPos + start, p, size_t(width));
                }
            }
            if (g.mixed_block_flag && allShortIntensity) {
                int longBands = mp->versionId == 1 ? 8 : 6;
                int last = LastNonZero(r, 0, 36);
                for (int b = 0; b < longBands; ++b)
                    if (bt.longEnd[b] >= last)
                        memset(isPos + bt.longEnd[b], position(b),
                               size_t(bt.longEnd[b + 1] - bt.longEnd[b]));
            }
        } else {
            int last = LastNonZero(r, 0, 576);
            for (int b = 0; b < 22; ++b) {
                if (bt.longEnd[b] < last)
                    continue;
                uint8_t p = position(b == 21 ? 20 : b);
                memset(isPos + bt.longEnd[b], p, size_t(bt.longEnd[b + 1] - bt.longEnd[b]));
            }
        }
    }
    const float root = 0.70710677f;
    int count =
        mp->decodedCount[0] > mp->decodedCount[1] ? mp->decodedCount[0] : mp->decodedCount[1];
    for (int i = 0; i < 576; ++i) {
        if (isPos[i] != NO_POSITION) {
            float kl, kr;
            IntensityFactors(mp, isPos[i], &kl, &kr);
            float x = l[i];
            l[i] = x * kl;
            r[i] = x * kr;
        } else if (ms && i < count) {
            float m = l[i], s = r[i];
            l[i] = (m + s) * root;
            r[i] = (m - s) * root;
        }
    }
}

void Reorder(const Mp3Stream* mp, int gr, int ch, const float* in, float* out) {
    const Mp3GranuleChannel& g = mp->side.gr[gr][ch];
    if (!IsShort(g)) {
        memcpy(out, in, 576 * sizeof(float));
        return;
    }
    const int16_t* table = s_reorder[BandIndexOf(mp)];
    int from = g.mixed_block_flag ? 36 : 0;
    memcpy(out, in, size_t(from) * sizeof(float));
    memset(out + from, 0, size_t(576 - from) * sizeof(float));
    for (int i = from; i < 576; ++i)
        out[table[i]] = in[i];
}

void ReduceAliases(const Mp3GranuleChannel& g, float* x, int subbands) {
    int boundaries = subbands - 1;
    if (IsShort(g)) {
        if (!g.mixed_block_flag)
            return;
        boundaries = 1;
    }
    for (int sb = 1; sb <= boundaries; ++sb) {
        float* lo = x + 18 * sb - 1;
        float* hi = x + 18 * sb;
        for (int i = 0; i < 8; ++i) {
            float a = lo[-i], b = hi[i];
            lo[-i] = a * s_aliasCs[i] - b * s_aliasCa[i];
            hi[i] = b * s_aliasCs[i] + a * s_aliasCa[i];
        }
    }
}

// All 18 values of a subband are zero (the IMDCT of them is zero too).
bool AllZero(const float* x) {
    uint32_t any = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t bits;
        memcpy(&bits, x + i, sizeof bits);
        any |= bits << 1; // -0 counts as zero
    }
    return any == 0;
}

void ImdctLong(const float* in, float* out, float* overlap, const float* window, bool odd) {
#if defined(__SSE2__)
    // Columns: x0..x7, x18..x25, then x8 and x26.
    __m128 u0 = _mm_setzero_ps(), u1 = u0, u2 = u0, u3 = u0, u4 = u0;
    for (int k = 0; k < 18; ++k) {
        const __m128 x = _mm_set1_ps(in[k]);
        const float* row = s_imdctLong[k];
        u0 = _mm_add_ps(u0, _mm_mul_ps(x, _mm_load_ps(row)));
        u1 = _mm_add_ps(u1, _mm_mul_ps(x, _mm_load_ps(row + 4)));
        u2 = _mm_add_ps(u2, _mm_mul_ps(x, _mm_load_ps(row + 8)));
        u3 = _mm_add_ps(u3, _mm_mul_ps(x, _mm_load_ps(row + 12)));
        u4 = _mm_add_ps(u4, _mm_mul_ps(x, _mm_load_ps(row + 16)));
    }
    const __m128 sign = _mm_set1_ps(-0.0f);
    // Odd subbands turn the sign of every odd output.
    const __m128 flip = odd ? _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f) : _mm_setzero_ps();
    auto reverse = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); };
    // Outputs 0..7 and 10..17 (9..17 mirror 0..8 with the sign turned), then 8 and 9.
    const __m128 z0 = _mm_mul_ps(u0, _mm_loadu_ps(window));
    const __m128 z1 = _mm_mul_ps(u1, _mm_loadu_ps(window + 4));
    const __m128 z2 = _mm_mul_ps(_mm_xor_ps(reverse(u1), sign), _mm_loadu_ps(window + 10));
    const __m128 z3 = _mm_mul_ps(_mm_xor_ps(reverse(u0), sign), _mm_loadu_ps(window + 14));
    _mm_storeu_ps(out, _mm_xor_ps(_mm_add_ps(z0, _mm_loadu_ps(overlap)), flip));
    _mm_storeu_ps(out + 4, _mm_xor_ps(_mm_add_ps(z1, _mm_loadu_ps(overlap + 4)), flip));
    _mm_storeu_ps(out + 10, _mm_xor_ps(_mm_add_ps(z2, _mm_loadu_ps(overlap + 10)), flip));
    _mm_storeu_ps(out + 14, _mm_xor_ps(_mm_add_ps(z3, _mm_loadu_ps(overlap + 14)), flip));
    alignas(16) float tail[4];
    _mm_store_ps(tail, u4);
    out[8] = tail[0] * window[8] + overlap[8];
    float v9 = -tail[0] * window[9] + overlap[9];
    out[9] = odd ? -v9 : v9;
    // Outputs 18..25 and 28..35 (27..35 mirror 18..26), then 26 and 27, into the overlap.
    _mm_storeu_ps(overlap, _mm_mul_ps(u2, _mm_loadu_ps(window + 18)));
    _mm_storeu_ps(overlap + 4, _mm_mul_ps(u3, _mm_loadu_ps(window + 22)));
    _mm_storeu_ps(overlap + 10, _mm_mul_ps(reverse(u3), _mm_loadu_ps(window + 28)));
    _mm_storeu_ps(overlap + 14, _mm_mul_ps(reverse(u2), _mm_loadu_ps(window + 32)));
    overlap[8] = tail[1] * window[26];
    overlap[9] = tail[1] * window[27];
#else
    float u[20] = {};
    for (int k = 0; k < 18; ++k) {
        const float x = in[k];
        const float* row = s_imdctLong[k];
        for (int j = 0; j < 20; ++j)
            u[j] += x * row[j];
    }
    // Outputs 9..17 mirror 0..8 with the sign turned; 27..35 mirror 18..26.
    float x[18];
    for (int j = 0; j < 18; ++j)
        x[IMDCT_COLUMNS[j] < 18 ? IMDCT_COLUMNS[j] : IMDCT_COLUMNS[j] - 9] = u[j];
    float z[36];
    for (int i = 0; i < 9; ++i) {
        z[i] = x[i] * window[i];
        z[17 - i] = -x[i] * window[17 - i];
        z[18 + i] = x[9 + i] * window[18 + i];
        z[35 - i] = x[9 + i] * window[35 - i];
    }
    for (int i = 0; i < 18; ++i) {
        float v = z[i] + overlap[i];
        out[i] = odd && (i & 1) ? -v : v;
        overlap[i] = z[18 + i];
    }
#endif
}

void ImdctShort(const float* in, float* out, float* overlap, bool odd) {
    float z[36] = {};
    for (int w = 0; w < 3; ++w) {
        for (int i = 0; i < 12; ++i) {
            float s = 0;
            for (int k = 0; k < 6; ++k)
                s += in[6 * w + k] * s_imdctShort[k][i];
            z[6 + 6 * w + i] += s * s_shortWindow[i];
        }
    }
    for (int i = 0; i < 18; ++i) {
        float v = z[i] + overlap[i];
        out[i] = odd && (i & 1) ? -v : v;
        overlap[i] = z[18 + i];
    }
}

#if !defined(__SSE2__)
int16_t Saturate(float v) {
    float r = std::nearbyint(v);
    if (r > 32767.0f)
        return 32767;
    if (r < -32768.0f)
        return -32768;
    return int16_t(r);
}
#endif

// sum[j] = the sum over i of w[64i + j] a_i[j] + w[64i + 32 + j] b_i[j], a_i = rows[2i] and
// b_i = rows[2i + 1], added in order of i. The wide form adds the same terms in the same order.
void WindowSumPlain(const float* const* rows, float* sum) {
    for (int j = 0; j < 32; ++j)
        sum[j] = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const float* a = rows[2 * i];
        const float* b = rows[2 * i + 1];
        const float* wa = s_window + 64 * i;
        const float* wb = wa + 32;
        for (int j = 0; j < 32; ++j)
            sum[j] += wa[j] * a[j] + wb[j] * b[j];
    }
}

#if MP3_WIDE_WINDOW
__attribute__((target("avx"))) void WindowSumWide(const float* const* rows, float* sum) {
    for (int j = 0; j < 32; j += 8) {
        __m256 acc = _mm256_setzero_ps();
        for (int i = 0; i < 8; ++i) {
            const float* w = s_window + 64 * i + j;
            __m256 pa = _mm256_mul_ps(_mm256_loadu_ps(w), _mm256_loadu_ps(rows[2 * i] + j));
            __m256 pb =
                _mm256_mul_ps(_mm256_loadu_ps(w + 32), _mm256_loadu_ps(rows[2 * i + 1] + j));
            acc = _mm256_add_ps(acc, _mm256_add_ps(pa, pb));
        }
        _mm256_storeu_ps(sum + j, acc);
    }
}
#endif

void (*s_windowSum)(const float* const* rows, float* sum) = WindowSumPlain;

// Four time slots side by side, one in each lane; every operation works lane by lane, so the
// vector and the plain form give the same bits.
#if defined(__SSE2__)
struct Lanes {
    __m128 v;
};
inline Lanes operator+(Lanes a, Lanes b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline Lanes operator-(Lanes a, Lanes b) {
    return {_mm_sub_ps(a.v, b.v)};
}
inline Lanes operator*(Lanes a, float c) {
    return {_mm_mul_ps(a.v, _mm_set1_ps(c))};
}
inline Lanes LanesLoad(const float* p) {
    return {_mm_load_ps(p)};
}
#else
struct Lanes {
    float v[4];
};
inline Lanes operator+(Lanes a, Lanes b) {
    for (int i = 0; i < 4; ++i)
        a.v[i] += b.v[i];
    return a;
}
inline Lanes operator-(Lanes a, Lanes b) {
    for (int i = 0; i < 4; ++i)
        a.v[i] -= b.v[i];
    return a;
}
inline Lanes operator*(Lanes a, float c) {
    for (int i = 0; i < 4; ++i)
        a.v[i] *= c;
    return a;
}
inline Lanes LanesLoad(const float* p) {
    Lanes a;
    memcpy(a.v, p, sizeof a.v);
    return a;
}
#endif

// X[k] = sum over n of x[n] cos(pi (2n + 1) k / 2N), by halving: the sums and the scaled
// differences of mirrored inputs give the even and the odd outputs.
template <int N> void Dct(const Lanes* x, Lanes* out) {
    if constexpr (N == 1) {
        out[0] = x[0];
    } else {
        constexpr int H = N / 2;
        Lanes a[H], b[H], even[H], odd[H];
        for (int n = 0; n < H; ++n) {
            a[n] = x[n] + x[N - 1 - n];
            b[n] = (x[n] - x[N - 1 - n]) * s_dctSplit[H + n];
        }
        Dct<H>(a, even);
        Dct<H>(b, odd);
        for (int k = 0; k < H - 1; ++k) {
            out[2 * k] = even[k];
            out[2 * k + 1] = odd[k] + odd[k + 1];
        }
        out[N - 2] = even[H - 1];
        out[N - 1] = odd[H - 1];
    }
}

// One time slot of one channel: x (the slot's DCT) into the history, then the window into 32
// samples.
void Synthesize(Mp3Stream* mp, int ch, const float* x, uint8_t* pcm, uint32_t stride) {
    int pos = (mp->synthPos[ch] + 15) & 15;
    mp->synthPos[ch] = pos;
    float* v = mp->synth[ch] + 64 * pos;
    // v[i] = sum over k of cos((16 + i)(2k + 1) pi / 64) samples[k]: x[16..31], then
    // v[16 + n] = -x[32 - n] (x[32] being 0), then -x[0..15].
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 reversed[9];
    for (int b = 0; b < 8; ++b) {
        __m128 xb = _mm_load_ps(x + 4 * b);
        reversed[b] = _mm_shuffle_ps(xb, xb, _MM_SHUFFLE(0, 1, 2, 3));
    }
    reversed[8] = _mm_setzero_ps();
    for (int b = 0; b < 4; ++b) {
        _mm_store_ps(v + 4 * b, _mm_load_ps(x + 16 + 4 * b));
        _mm_store_ps(v + 48 + 4 * b, _mm_xor_ps(_mm_load_ps(x + 4 * b), sign));
    }
    for (int c = 0; c < 8; ++c) {
        // -x[32 - 4c], -x[31 - 4c], -x[30 - 4c], -x[29 - 4c]
        __m128i lower = _mm_slli_si128(_mm_castps_si128(reversed[7 - c]), 4);
        __m128i upper = _mm_srli_si128(_mm_castps_si128(reversed[8 - c]), 12);
        _mm_store_ps(v + 16 + 4 * c,
                     _mm_xor_ps(_mm_castsi128_ps(_mm_or_si128(lower, upper)), sign));
    }
#else
    for (int i = 0; i < 16; ++i)
        v[i] = x[16 + i];
    v[16] = -0.0f;
    for (int i = 17; i < 48; ++i)
        v[i] = -x[48 - i];
    for (int i = 48; i < 64; ++i)
        v[i] = -x[i - 48];
#endif
    // Sixteen slots of history: the first half of the even ones, the second of the odd ones.
    const float* rows[16];
    for (int i = 0; i < 16; ++i)
        rows[i] = mp->synth[ch] + 64 * ((pos + i) & 15) + (i & 1) * 32;
    alignas(16) float sum[32];
    s_windowSum(rows, sum);
    alignas(16) int16_t out[32];
#if defined(__SSE2__)
    // Clamped first, so that the conversion (round to nearest even, as nearbyint in the
    // default mode) never sees a value outside 16 bits.
    const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    for (int j = 0; j < 32; j += 8) {
        __m128 a = _mm_min_ps(_mm_max_ps(_mm_load_ps(sum + j), lo), hi);
        __m128 b = _mm_min_ps(_mm_max_ps(_mm_load_ps(sum + j + 4), lo), hi);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + j),
                        _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#else
    for (int j = 0; j < 32; ++j)
        out[j] = Saturate(sum[j]);
#endif
    for (int j = 0; j < 32; ++j) {
        uint8_t* p = pcm + j * stride;
        p[0] = uint8_t(uint16_t(out[j]) & 0xFF);
        p[1] = uint8_t(uint16_t(out[j]) >> 8);
    }
}

// The 18 time slots of one channel's granule, four at a time through the DCT.
void SynthesizeGranule(Mp3Stream* mp, int ch, uint8_t* pcm, uint32_t stride) {
    for (int slot = 0; slot < 18; slot += 4) {
        Lanes in[32], x[32];
        for (int sb = 0; sb < 32; ++sb)
            in[sb] = LanesLoad(s_work.time[sb] + slot);
        Dct<32>(in, x);
        // Back to one slot per row.
        alignas(16) float rows[4][32];
#if defined(__SSE2__)
        for (int k = 0; k < 32; k += 4) {
            __m128 r0 = x[k].v, r1 = x[k + 1].v, r2 = x[k + 2].v, r3 = x[k + 3].v;
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(rows[0] + k, r0);
            _mm_store_ps(rows[1] + k, r1);
            _mm_store_ps(rows[2] + k, r2);
            _mm_store_ps(rows[3] + k, r3);
        }
#else
        for (int k = 0; k < 32; ++k)
            for (int l = 0; l < 4; ++l)
                rows[l][k] = x[k].v[l];
#endif
        for (int l = 0; l < 4 && slot + l < 18; ++l)
            Synthesize(mp, ch, rows[l], pcm + uint32_t(slot + l) * 32 * stride, stride);
    }
}

void LogBadTable() {
    static bool s_said = false;
    if (!s_said) {
        s_said = true;
        LogMsg(LOG_ERROR, "Sound: an MPEG granule selects a Huffman table that is not there; "
                          "its values read as zero");
    }
}

} // namespace

bool Mp3SetWideKernels(bool allowed) {
    s_windowSum = WindowSumPlain;
#if MP3_WIDE_WINDOW
    if (allowed && __builtin_cpu_supports("avx"))
        s_windowSum = WindowSumWide;
#endif
    return s_windowSum != WindowSumPlain;
}

void Mp3BuildTables() {
    Mp3SetWideKernels(true);
    s_huffPoolUsed = 0;
    for (const Mp3CodeList& list : g_mp3CodeLists) {
        if (list.table < 0 || list.table > 32 || !BuildHuffTable(&s_huff[list.table], list))
            LogMsg(LOG_ERROR, "Sound: Huffman code list %d does not form a table", list.table);
    }
    BuildQuadTables();
    for (int t = 0; t < 33; ++t)
        s_huffList[t] = t;
    s_huffList[4] = 5;
    s_huffList[14] = 15;
    for (int t = 17; t < 24; ++t)
        s_huffList[t] = 16;
    for (int t = 25; t < 32; ++t)
        s_huffList[t] = 24;

    const double pi = std::acos(-1.0);
    for (int i = 0; i < 8208; ++i)
        s_pow43[i] = float(std::pow(double(i), 4.0 / 3.0));
    for (int i = 0; i < 256; ++i) {
        s_globalGain[i] = float(std::pow(2.0, (i - 210) / 4.0));
        s_scale[i] = float(std::pow(2.0, -i / 2.0));
        s_subblockGain[i] = float(std::pow(2.0, -2.0 * i));
    }
    for (int i = 0; i < 36; ++i) {
        double w0 = std::sin(pi / 36 * (i + 0.5));
        s_longWindow[0][i] = float(w0);
        s_longWindow[1][i] = float(i < 18   ? w0
                                   : i < 24 ? 1.0
                                   : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5))
                                            : 0.0);
        s_longWindow[3][i] = float(i < 6    ? 0.0
                                   : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5))
                                   : i < 18 ? 1.0
                                            : w0);
        s_longWindow[2][i] = float(w0);
    }
    for (int i = 0; i < 12; ++i)
        s_shortWindow[i] = float(std::sin(pi / 12 * (i + 0.5)));
    for (int k = 0; k < 18; ++k)
        for (int j = 0; j < 18; ++j) {
            int i = IMDCT_COLUMNS[j];
            s_imdctLong[k][j] = float(std::cos(pi / 72 * (2 * i + 19) * (2 * k + 1)));
        }
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 12; ++i)
            s_imdctShort[k][i] = float(std::cos(pi / 24 * (2 * i + 7) * (2 * k + 1)));
    for (int n = 1; n < 32; n *= 2)
        for (int i = 0; i < n; ++i)
            s_dctSplit[n + i] = float(0.5 / std::cos(pi * (2 * i + 1) / (4 * n)));
    static const double C[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
        double sq = std::sqrt(1.0 + C[i] * C[i]);
        s_aliasCs[i] = float(1.0 / sq);
        s_aliasCa[i] = float(C[i] / sq);
    }
    for (int p = 0; p < 7; ++p) {
        double s = std::sin(p * pi / 12), c = std::cos(p * pi / 12);
        s_intensity[p][0] = float(s / (s + c));
        s_intensity[p][1] = float(c / (s + c));
    }
    for (int i = 0; i < 512; ++i)
        s_window[i] = g_mp3SynthWindow[i] * 32768.0f;
    for (int t = 0; t < 7; ++t) {
        const int16_t* s = BANDS[t].shortEnd;
        int i = 0;
        for (int b = 0; b < 13; ++b) {
            int width = s[b + 1] - s[b];
            for (int w = 0; w < 3; ++w)
                for (int j = 0; j < width; ++j, ++i) {
                    int f = s[b] + j;
                    s_reorder[t][i] = int16_t(18 * (f / 6) + 6 * w + f % 6);
                }
        }
    }
}

int32_t Mp3DecodeHuffman(Mp3Stream* mp, int gr, int ch) {
    const Mp3GranuleChannel& g = mp->side.gr[gr][ch];
    int16_t* out = mp->values[ch];
    memset(out, 0, sizeof mp->values[ch]);
    uint32_t pos = mp->huffStart[gr][ch];
    uint32_t end = mp->part2Start[gr][ch] + uint32_t(g.part2_3_length);
    const BandTable& bt = BandsOf(mp);
    int bigEnd = g.big_values * 2;
    if (bigEnd > 576)
        bigEnd = 576;
    int region1, region2;
    if (g.window_switching_flag) {
        // Short blocks: the first three short bands of each window.
        region1 = g.block_type == 2 ? 3 * bt.shortEnd[3] : bt.longEnd[8];
        region2 = 576;
    } else {
        int r1 = g.region0_count + 1;
        int r2 = r1 + g.region1_count + 1;
        region1 = bt.longEnd[r1 > 22 ? 22 : r1];
        region2 = bt.longEnd[r2 > 22 ? 22 : r2];
    }
    int i = 0;
    for (int region = 0; region < 3 && i < bigEnd; ++region) {
        if (pos >= end) {
            bigEnd = i;
            break;
        }
        int stop = region == 0 ? region1 : region == 1 ? region2 : 576;
        if (stop > bigEnd)
            stop = bigEnd;
        int select = g.table_select[region] & 31;
        int list = s_huffList[select];
        if (select == 0 || !s_huff[list].present) {
            if (select != 0)
                LogBadTable();
            for (; i < stop; ++i)
                out[i] = 0;
            continue;
        }
        const HuffTable& t = s_huff[list];
        uint32_t linbits = LINBITS[select];
        for (; i < stop; i += 2) {
            // The granule's bits are spent: the remaining values stay zero.
            if (pos >= end) {
                bigEnd = i;
                break;
            }
            // Code, both extensions and both signs take at most 47 bits: one word holds them.
            int x, y;
            uint64_t bits = PeekStore(mp, pos);
            uint32_t length = DecodeCode(t, uint32_t(bits >> 32), &x, &y);
            bits <<= length;
            if (linbits && x == 15) {
                x += int(bits >> (64 - linbits));
                bits <<= linbits;
                length += linbits;
            }
            out[i] = int16_t(x ? x | int(bits >> 63) << 14 : 0);
            bits = x ? bits << 1 : bits;
            length += x != 0;
            if (linbits && y == 15) {
                y += int(bits >> (64 - linbits));
                bits <<= linbits;
                length += linbits;
            }
            out[i + 1] = int16_t(y ? y | int(bits >> 63) << 14 : 0);
            pos += length + (y != 0);
        }
    }
    i = bigEnd;
    const int quadTable = g.count1table_select ? 1 : 0;
    if (!s_quadReady[quadTable]) {
        LogBadTable();
        end = pos;
    }
    const Count1Entry* quads = s_quads[quadTable];
    while (pos < end && i + 4 <= 576) {
        const Count1Entry& e = quads[PeekStore(mp, pos) >> (64 - COUNT1_BITS)];
        // A quadruple running past the granule's bits is not part of it.
        if (pos + e.length > end)
            break;
        pos += e.length;
        memcpy(out + i, e.q, sizeof e.q);
        i += 4;
    }
    mp->decodedCount[ch] = i;
    mp->zeroCount[ch] = 576 - i;
    return i;
}

uint32_t Mp3DecodeFrame(Mp3Stream* mp) {
    int channels = mp->channels;
    uint32_t stride = uint32_t(channels) * 2;
    for (int gr = 0; gr < mp->granules; ++gr) {
        uint8_t* base = mp->pcm + uint32_t(gr) * 576 * stride;
        for (int ch = 0; ch < channels; ++ch) {
            Mp3DecodeHuffman(mp, gr, ch);
            Requantize(mp, gr, ch, s_work.xr[ch]);
        }
        if (channels == 2)
            ProcessStereo(mp, gr);
        bool anyShort = false;
        int count = 0;
        for (int ch = 0; ch < channels; ++ch) {
            Reorder(mp, gr, ch, s_work.xr[ch], s_work.out[ch]);
            anyShort = anyShort || IsShort(mp->side.gr[gr][ch]);
            if (mp->decodedCount[ch] > count)
                count = mp->decodedCount[ch];
        }
        // Alias reduction reaches one subband past the last decoded value.
        int limit = anyShort ? 32 : (count + 17) / 18 + 1;
        if (limit > 32)
            limit = 32;
        if (limit < 2)
            limit = 2;
        for (int ch = 0; ch < channels; ++ch) {
            const Mp3GranuleChannel& g = mp->side.gr[gr][ch];
            float* x = s_work.out[ch];
            ReduceAliases(g, x, limit);
            bool shortBlock = IsShort(g);
            int type = g.window_switching_flag ? g.block_type & 3 : 0;
            for (int sb = 0; sb < 32; ++sb) {
                float* t = s_work.time[sb];
                float* ov = mp->overlap[ch][sb];
                bool odd = sb & 1;
                if (sb >= limit || AllZero(x + 18 * sb)) {
                    // Nothing new in the subband: only the overlap is left to play.
                    for (int i = 0; i < 18; ++i) {
                        t[i] = odd && (i & 1) ? -ov[i] : ov[i];
                        ov[i] = 0;
                    }
                } else if (shortBlock && (sb >= 2 || !g.mixed_block_flag)) {
                    ImdctShort(x + 18 * sb, t, ov, odd);
                } else {
                    int w = shortBlock ? 0 : type;
                    ImdctLong(x + 18 * sb, t, ov, s_longWindow[w], odd);
                }
            }
            SynthesizeGranule(mp, ch, base + ch * 2, stride);
        }
    }
    uint32_t bytes = uint32_t(mp->granules) * 576 * stride;
    mp->pcmWrite = bytes;
    return bytes;
}
