// Internals of the compressor shared by its coders and its tests: the word bit streams,
// the Huffman coder and the dictionary coder.
#pragma once

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------------------
// Bit streams: values packed most significant bit first into 32-bit words stored
// little-endian. The writer drops whole words past its limit (the caller then stores raw);
// the reader supplies zero bits past the last whole word.

struct CmpBitWriter {
    uint8_t* start;
    uint8_t* next;
    uint8_t* end;     // limit, a whole number of words from start
    uint64_t acc;     // pending bits, left-aligned
    uint32_t accBits; // below 32 between writes
    bool overflow;    // a word was dropped at the limit
};

void CmpBitWriterInit(CmpBitWriter* w, void* output, uint32_t limitBytes);
void CmpBitWriterFlush(CmpBitWriter* w);
inline uint32_t CmpBitWriterBytes(const CmpBitWriter* w) {
    return static_cast<uint32_t>(w->next - w->start);
}

inline void CmpBitWrite(CmpBitWriter* w, uint32_t bits, uint32_t value) {
    ASSERT(bits <= 31 && !(value >> bits));
    // Two shifts keep the shift count below 64 when bits and accBits are both 0.
    w->acc |= (static_cast<uint64_t>(value) << (63 - w->accBits - bits)) << 1;
    w->accBits += bits;
    if (w->accBits >= 32) {
        if (w->next < w->end) {
            ByteStoreLe32(w->next, static_cast<uint32_t>(w->acc >> 32));
            w->next += 4;
        } else {
            w->overflow = true;
        }
        w->acc <<= 32;
        w->accBits -= 32;
    }
}

struct CmpBitReader {
    const uint8_t* start; // the first word
    const uint8_t* next;
    const uint8_t* end; // after the last whole word
    uint64_t buf;       // the next bits, left-aligned
    uint32_t bits;      // bits in buf, counting zero bits supplied past the end
};

void CmpBitReaderInit(CmpBitReader* r, const void* data, uint32_t bytes);

// Afterwards at least 32 bits are available.
inline void CmpBitRefill(CmpBitReader* r) {
    if (r->bits <= 32) {
        uint32_t word = 0;
        if (r->next < r->end) {
            word = ByteLoadLe32(r->next);
            r->next += 4;
        }
        r->buf |= static_cast<uint64_t>(word) << (32 - r->bits);
        r->bits += 32;
    }
}

// The same without branches, for readers where whether a word is due follows no pattern.
inline void CmpBitRefillUnpredictable(CmpBitReader* r) {
    static constexpr uint8_t s_zeroWord[4] = {};
    const bool need = r->bits <= 32;
    const bool have = r->next < r->end;
    const uint64_t word = ByteLoadLe32(have ? r->next : s_zeroWord);
    r->buf |= (need ? word : 0) << ((32 - r->bits) & 63);
    r->next += need && have ? 4 : 0;
    r->bits += need ? 32 : 0;
}

inline void CmpBitSkip(CmpBitReader* r, uint32_t bits) {
    r->buf <<= bits;
    r->bits -= bits;
}

// bits is 0 to 31.
inline uint32_t CmpBitRead(CmpBitReader* r, uint32_t bits) {
    CmpBitRefill(r);
    uint32_t v = static_cast<uint32_t>((r->buf >> 1) >> (63 - bits));
    CmpBitSkip(r, bits);
    return v;
}

// ---------------------------------------------------------------------------------------
// Huffman coder.

constexpr uint32_t CMP_HUFF_MAX_BITS = 31;
constexpr uint32_t CMP_HUFF_MAX_POSSIBLE_BITS = 48;
constexpr uint32_t CMP_HUFF_MAX_SYMBOLS = 65535;
constexpr uint32_t CMP_HUFF_NO_CODE = 0xFFFFFFFF;
constexpr uint32_t CMP_HUFF_CORRUPT = 0xFFFFFFFF; // decode result for a bit pattern no code has

struct HuffCode {
    uint32_t bits; // 0 for the single code of a one-symbol alphabet; CMP_HUFF_NO_CODE if unused
    uint32_t code;
};

// Builds the codes of `alphabet` symbols from their frequencies into codes[alphabet] and,
// with a writer, writes the table that CmpHuffReadTable reads back.
void CmpHuffBuild(uint32_t alphabet, const uint32_t* freq, CmpBitWriter* writer, HuffCode* codes);

inline void CmpHuffWriteSymbol(const HuffCode* codes, CmpBitWriter* w, uint32_t symbol) {
    ASSERT(codes[symbol].bits != CMP_HUFF_NO_CODE);
    CmpBitWrite(w, codes[symbol].bits, codes[symbol].code);
}

// Code values of per-symbol lengths (0-31, CMP_HUFF_NO_CODE for unused) by the
// canonical-down rule; false when the lengths are over-subscribed.
bool CmpHuffAssignCodes(uint32_t count, const uint8_t* lengths, HuffCode* codes);

// The fixed code of the (run, length) pairs that carry a table's lengths.
constexpr uint32_t CMP_LENGTH_PAIRS = 256;
extern const uint8_t s_lengthPairBits[CMP_LENGTH_PAIRS];
const HuffCode* CmpHuffLengthPairCode();

constexpr uint32_t CMP_HUFF_FAST_BITS = 11;
constexpr uint32_t CMP_HUFF_ENTRY_LONG = 0x80000000;
constexpr uint32_t CMP_HUFF_ENTRY_INVALID = 0xFFFFFFFF;
constexpr uint8_t CMP_HUFF_LEN_NONE = 0xFF;

struct HuffLongRecord {
    uint32_t top;   // smallest code of this length, shifted to the top of 32 bits
    uint32_t pos;   // index in longSyms of the symbol with that smallest code
    uint32_t count; // codes of this length
    uint32_t bits;
};

// Decoding structure: a direct table over the next 64 - fastShift bits (at most
// CMP_HUFF_FAST_BITS; entry: length << 16 | symbol, or a mark) and, for longer codes, one record
// per length.
struct HuffDecodeTable {
    uint32_t fast[1u << CMP_HUFF_FAST_BITS];
    uint32_t fastShift;
    HuffLongRecord records[CMP_HUFF_MAX_BITS];
    uint32_t recordCount;
    uint16_t* longSyms; // owned by the scratch below
};

// Per-call buffers of the table reader: room for the encoder's alphabets inside, larger
// tables on the heap.
constexpr uint32_t CMP_HUFF_INLINE_SYMBOLS = 320;
struct HuffScratch {
    uint8_t* lengths;
    uint32_t lengthsCapacity;
    uint16_t* longSyms[3];
    uint32_t longCapacity[3];
    bool lengthsHeap;
    bool longHeap[3];
    uint8_t lengthsInline[CMP_HUFF_INLINE_SYMBOLS];
    uint16_t longInline[3][CMP_HUFF_INLINE_SYMBOLS];
    // The lengths each slot's table was last built from (keptCount UINT32_MAX: none), so that a
    // block repeating the previous block's code keeps its tables.
    uint32_t keptCount[3];
    const HuffDecodeTable* keptTable[3];
    const uint32_t* keptPacked[3];
    uint8_t kept[3][CMP_HUFF_INLINE_SYMBOLS];
};
void CmpHuffScratchInit(HuffScratch* s);
void CmpHuffScratchFree(HuffScratch* s);

// Optionally, a second direct table for a caller's fast loop: each entry is the symbol's
// payload plus its code length, or 0 for long codes, unused patterns and symbols without a
// payload (payload 0 or symbol >= payloadCount). A payload with CMP_HUFF_PACK_VALUE stands for
// a value with extra bits: bits 0-5 their count, bits 8-31 the value's base. Its entry keeps the
// mark and counts the code and the extra bits in bits 0-5; bits 8-31 hold the base less the
// code's bits in place above the extra bits, so that CmpHuffValue needs no mask.
constexpr uint32_t CMP_HUFF_PACK_VALUE = 0x80;

// The value of a CMP_HUFF_PACK_VALUE entry: its bits 8-31 (signed) plus the code and the extra
// bits on top of the buffer as one number. A value entry counts 1 to 63 bits, so the shift
// 64 - n is the entry negated, masked to 6 bits (one instruction less than allowing 0 bits).
inline uint32_t CmpHuffValue(uint64_t buf, uint32_t entry) {
    return static_cast<uint32_t>(static_cast<int32_t>(entry) >> 8) +
           static_cast<uint32_t>(buf >> (-entry & 63));
}

struct HuffPackedOut {
    const uint32_t* payload;
    uint32_t payloadCount;
    uint32_t* packed;     // an entry per pattern of the direct table's bits
    uint32_t generalBits; // the decoding table's own direct bits beside it (8 to its bits):
                          // fewer are quicker to fill where the caller decodes mostly packed
};

// Builds a decoding table from lengths (CMP_HUFF_LEN_NONE for unused symbols), its direct
// table over fastBits bits (8 to CMP_HUFF_FAST_BITS; fewer are quicker to fill for an alphabet
// of short codes), or over packed->generalBits with a packed table over fastBits.
bool CmpHuffBuildDecoder(uint32_t count, const uint8_t* lengths, HuffDecodeTable* t, HuffScratch* s,
                         uint32_t slot, const HuffPackedOut* packed = nullptr,
                         uint32_t fastBits = CMP_HUFF_FAST_BITS);
// Reads one table from the stream; false on corrupt data.
bool CmpHuffReadTable(CmpBitReader* r, HuffDecodeTable* t, HuffScratch* s, uint32_t slot,
                      const HuffPackedOut* packed = nullptr,
                      uint32_t fastBits = CMP_HUFF_FAST_BITS);
const HuffDecodeTable* CmpHuffLengthPairDecoder();

uint32_t CmpHuffDecodeLong(const HuffDecodeTable* t, CmpBitReader* r);

// The next symbol, or CMP_HUFF_CORRUPT.
inline uint32_t CmpHuffDecode(const HuffDecodeTable* t, CmpBitReader* r) {
    CmpBitRefill(r);
    uint32_t e = t->fast[r->buf >> t->fastShift];
    if (e < CMP_HUFF_ENTRY_LONG) {
        CmpBitSkip(r, e >> 16);
        return e & 0xFFFF;
    }
    return e == CMP_HUFF_ENTRY_INVALID ? CMP_HUFF_CORRUPT : CmpHuffDecodeLong(t, r);
}

// ---------------------------------------------------------------------------------------
// Dictionary coder.

constexpr uint32_t CMP_WINDOW = 32768;
constexpr uint32_t CMP_MIN_LENGTH = 3;
constexpr uint32_t CMP_MAX_LENGTH = 258;
constexpr uint32_t CMP_DELTA_MIN_LENGTH = 6;
constexpr uint32_t CMP_DELTA_MAX_LENGTH = 261;
constexpr uint32_t CMP_ENCODER_A = 2;
constexpr uint32_t CMP_ENCODER_B = 5;
constexpr uint32_t CMP_BLOCK_UNIT = 4096;
constexpr uint32_t CMP_BLOCK_MAX = 65536;
constexpr uint32_t CMP_LITLEN_PLAIN = 285;
constexpr uint32_t CMP_LITLEN_DELTA = 314;
constexpr uint32_t CMP_DIST_SYMBOLS = 32;
constexpr uint32_t CMP_DELTA_SYMBOLS = 124;
constexpr uint32_t CMP_LENGTH_CODES = 29;

extern const uint8_t s_extraBitsLength[CMP_LENGTH_CODES];
extern const uint8_t s_baseLength[CMP_LENGTH_CODES];

inline uint32_t CmpMagnitudeCode(uint32_t m) {
    if (m < 4)
        return m;
    uint32_t h = 31 - static_cast<uint32_t>(__builtin_clz(m));
    return 2 * h + ((m >> (h - 1)) & 1);
}

inline uint32_t CmpDeltaSymbol(int64_t x) {
    return x > 0 ? 2 * CmpMagnitudeCode(static_cast<uint32_t>(x))
                 : 2 * CmpMagnitudeCode(static_cast<uint32_t>(-x)) + 1;
}

// One block of recorded symbols. For the n-th match: matchV its length value and
// matchDist its window distance d (copy from d + 1 back) or its delta value x.
struct CmpDictBlock {
    bool delta;
    uint32_t count;
    uint32_t matches;
    uint16_t* syms;
    uint8_t* matchV;
    int32_t* matchDist;
    uint32_t litLenFreq[CMP_LITLEN_DELTA];
    uint32_t distWindowFreq[CMP_DIST_SYMBOLS];
    uint32_t distDeltaFreq[CMP_DELTA_SYMBOLS];
};

// Receives each finished block; returning false stops the encoder (the output is full).
using CmpDictSink = bool (*)(void* context, const CmpDictBlock* block);

// The 256 byte values summed into the match finder's hashes (they decide which matches are
// found, so the output depends on them).
const uint32_t* CmpHashByteTable();

// Parses the source into blocks. With `old` (delta), matches may also copy from it.
void CmpDictEncode(const uint8_t* source, uint32_t sourceBytes, const uint8_t* old,
                   uint32_t oldBytes, bool delta, CmpDictSink sink, void* context);

// The sink that writes a block to the CmpBitWriter given as its context.
bool CmpDictWriteBlock(void* context, const CmpDictBlock* block);

void CmpDictEncodePlain(CmpBitWriter* w, const uint8_t* source, uint32_t sourceBytes);
void CmpDictEncodeDelta(CmpBitWriter* w, const uint8_t* source, uint32_t sourceBytes,
                        const uint8_t* old, uint32_t oldBytes);
// Lets the decoders use BMI2 where the processor has it (the default); tests turn it off to
// run the other build of the fast loop.
void CmpDecodeAllowBmi2(bool allow);
bool CmpDictDecodePlain(uint8_t* output, uint32_t outputBytes, CmpBitReader* r);
bool CmpDictDecodeDelta(uint8_t* output, uint32_t outputBytes, CmpBitReader* r, const uint8_t* old,
                        uint32_t oldBytes);
