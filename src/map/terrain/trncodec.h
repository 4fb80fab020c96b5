// The terrain's compressed forms: a big-endian bit store, the height codec (a 4 x 4 integer
// transform per block with a canonical Huffman code per chunk) and the run-length code of the
// per-chunk shadow bitmaps. All are reproduced bit for bit.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

constexpr uint32_t TRN_SHADOW_DIM = 272;
constexpr uint32_t TRN_SHADOW_ROW_BYTES = 34;
constexpr uint32_t TRN_HUFFMAN_SYMBOLS = 1024;
constexpr uint32_t TRN_HUFFMAN_MAX_LENGTH = 18;
constexpr uint32_t TRN_HUFFMAN_ESCAPE = 1023;

class CTrnBitReader {
  public:
    CTrnBitReader(const uint8_t* data, uint32_t bytes);
    uint32_t Read(uint32_t k);
    uint32_t Peek8() const { return m_window >> 24; }
    void Skip(uint32_t k);
    bool Exhausted() const { return m_valid == 0; }
    void Align();
    uint32_t BytesConsumed() const { return uint32_t((m_consumedBits + 7) / 8); }

  private:
    void Refill();

    const uint8_t* m_cursor;
    const uint8_t* m_end;
    uint32_t m_window = 0;
    uint32_t m_valid = 0;
    uint32_t m_ahead = 0;
    uint32_t m_aheadBits = 0;
    uint64_t m_consumedBits = 0;
    uint64_t m_totalBits;
};

class CTrnBitWriter {
  public:
    CTrnBitWriter(uint8_t* data, uint8_t* limit) : m_cursor(data), m_limit(limit) {}
    void Write(uint32_t k, uint32_t value);
    void Flush();
    uint8_t* Cursor() const { return m_cursor; }

  private:
    void Spill(uint32_t bytes);

    uint8_t* m_cursor;
    uint8_t* m_limit;
    uint32_t m_acc = 0;
    uint32_t m_free = 32;
};

struct CTrnHuffmanTable {
    uint32_t alphabet = TRN_HUFFMAN_SYMBOLS;
    uint32_t maxLength = TRN_HUFFMAN_MAX_LENGTH;
    uint32_t counts[TRN_HUFFMAN_MAX_LENGTH + 1] = {};
    uint32_t total = 0;
    CArray<uint16_t> symbols;

    // False when the reader runs out after the counts, or when the counts cannot form a code
    // (more symbols than the alphabet, or more codes of a length than its bits can hold).
    bool Read(CTrnBitReader* reader, uint32_t firstWidth = 8);
};

class CTrnHuffmanDecoder {
  public:
    void Build(const CTrnHuffmanTable& table);
    uint32_t Decode(CTrnBitReader* reader) const;

  private:
    struct Direct {
        uint16_t symbol;
        uint8_t length;
    };
    Direct m_direct[256] = {};
    uint32_t m_firstIndex[TRN_HUFFMAN_MAX_LENGTH + 1] = {};
    int32_t m_firstCode[TRN_HUFFMAN_MAX_LENGTH + 1] = {};
    int32_t m_lastCode[TRN_HUFFMAN_MAX_LENGTH + 1] = {};
    const uint16_t* m_symbols = nullptr;
};

struct TrnDims {
    uint32_t x, y;
};

bool TerrainDecodeHeights(TrnDims dims, const uint8_t** cursor, const uint8_t* end,
                          CArray<uint8_t>* out);
bool TerrainShadowDecode(const uint8_t* data, uint32_t bytes, uint8_t* dest, uint32_t bitsPerRow,
                         uint32_t destStride, uint32_t rows);
bool TerrainShadowEncode(const uint8_t* source, uint32_t bitsPerRow, uint32_t sourceStride,
                         uint32_t rows, uint8_t* out, uint8_t* limit, uint32_t* written);
