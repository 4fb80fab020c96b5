// Fields of 1 to 32 bits packed tightly into bytes, least significant bit first: the first
// field takes the low bits of the first byte and a field may straddle bytes. Preference
// blobs and template codes are stored this way.
#pragma once

#include <cstddef>
#include <cstdint>

class CBitReader {
  public:
    // Set once a read needed bits the source does not have; cleared by a new source.
    uint32_t m_failed = 0;

    CBitReader() = default;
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

// Appends to a byte buffer of its own.
class CBitWriter {
  public:
    CBitWriter() = default;
    ~CBitWriter();
    CBitWriter(const CBitWriter&) = delete;
    CBitWriter& operator=(const CBitWriter&) = delete;

    // Appends the low bitCount (0-32) bits of value, which has no bits above them.
    void Write(uint32_t bitCount, uint32_t value);
    // Stores the bits still held as one last byte padded with zero bits.
    void Flush();

    const uint8_t* Data() const { return m_bytes; }
    size_t Bytes() const { return m_count; }
    // Empties the buffer and the bits held.
    void Clear();

  private:
    void Append(uint8_t byte);

    uint32_t m_rackBitCount = 0;
    uint64_t m_rackData = 0; // next byte to store in the low byte
    uint8_t* m_bytes = nullptr;
    size_t m_count = 0;
    size_t m_capacity = 0;
};
