// Fields of 1 to 32 bits packed tightly into bytes, least significant bit first: the first
// field takes the low bits of the first byte and a field may straddle bytes. Preference
// blobs and template codes are stored this way.
#pragma once

#include <cstddef>
#include <cstdint>

template <class T> class CArray;

class CBitReader {
  public:
    // Set once a read needed bits the source does not have; cleared by a new source.
    uint32_t m_failed = 0;

    CBitReader() = default;
    // Points the reader at the bytes (the array is read, not kept: it must not change while
    // read), empties the rack and clears the failure.
    void SetSource(const CArray<uint8_t>& source);
    void SetSourceBytes(const void* data, size_t bytes);
    // The next bitCount (0-32) bits; bits past the end read as 0 and set m_failed.
    uint32_t Read(uint32_t bitCount);
    // Source bytes fetched so far; a partly consumed byte counts in full.
    size_t BytesRead() const { return static_cast<size_t>(m_current - m_start); }
    bool IsEmpty() const { return !m_rackBitCount && m_current == m_end; }
    bool Failed() const { return m_failed != 0; }

  private:
    uint32_t m_rackBitCount = 0;
    uint64_t m_rackData = 0; // next bit in bit 0
    const uint8_t* m_current = nullptr;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_end = nullptr;
};

// Appends to a byte array it does not own.
class CBitWriter {
  public:
    CBitWriter() = default;
    CBitWriter(const CBitWriter&) = delete;
    CBitWriter& operator=(const CBitWriter&) = delete;

    void SetTarget(CArray<uint8_t>* target) { m_targetArray = target; }
    // Appends the low bitCount (0-32) bits of value, which has no bits above them.
    void Write(uint32_t bitCount, uint32_t value);
    // Stores the bits still held as one last byte padded with zero bits.
    void Flush();

  private:
    uint32_t m_rackBitCount = 0;
    uint64_t m_rackData = 0; // next byte to store in the low byte
    CArray<uint8_t>* m_targetArray = nullptr;
};
