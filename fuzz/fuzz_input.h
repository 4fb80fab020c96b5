// Splits a fuzz input into the fields a target needs: little-endian numbers from the front,
// then the rest as the data to read. Past the end every number is zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvfuzz {

class Input {
  public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t U8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t U16() { return U8() | U8() << 8; }
    uint32_t U32() { return U16() | U16() << 16; }
    // The next `bytes` bytes, or as many as are left.
    const uint8_t* Take(size_t bytes, size_t* got) {
        const size_t left = m_size - m_pos;
        *got = bytes < left ? bytes : left;
        const uint8_t* p = m_data + m_pos;
        m_pos += *got;
        return p;
    }
    const uint8_t* Rest(size_t* got) { return Take(m_size - m_pos, got); }
    size_t Left() const { return m_size - m_pos; }
    // The rest as little-endian UTF-16 text; zero units are dropped so the text ends only at
    // its terminator.
    std::u16string RestText() {
        size_t got = 0;
        const uint8_t* rest = Rest(&got);
        std::u16string text;
        for (size_t i = 0; i + 1 < got; i += 2)
            if (const char16_t ch = char16_t(rest[i] | rest[i + 1] << 8))
                text.push_back(ch);
        return text;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace qvfuzz
