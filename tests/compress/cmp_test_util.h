// Test-side helpers for the compressor: an independent writer of its word bit stream, the
// RFC 1951 canonical code as the oracle for code values, and the corpora.
#pragma once

#include "tests/compress/corpus.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace cmptest {

// Bits most significant first into 32-bit little-endian words, zero-padded.
class WordBitWriter {
  public:
    void Put(uint32_t bits, uint32_t value) {
        for (int b = static_cast<int>(bits) - 1; b >= 0; --b)
            m_bits.push_back((value >> b) & 1);
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out;
        for (size_t w = 0; w < m_bits.size(); w += 32) {
            uint32_t word = 0;
            for (size_t b = 0; b < 32; ++b)
                word = word << 1 | (w + b < m_bits.size() ? m_bits[w + b] : 0);
            for (int k = 0; k < 4; ++k)
                out.push_back(static_cast<uint8_t>(word >> (8 * k)));
        }
        return out;
    }
    size_t BitCount() const { return m_bits.size(); }

  private:
    std::vector<uint8_t> m_bits;
};

// The RFC 1951 section 3.2.2 code for the lengths (0 = unused), every bit then inverted.
inline std::vector<uint32_t> OracleCodes(const std::vector<uint32_t>& lengths) {
    uint32_t blCount[33] = {};
    for (uint32_t len : lengths)
        if (len)
            ++blCount[len];
    uint64_t nextCode[33] = {};
    uint64_t code = 0;
    for (int bits = 1; bits <= 32; ++bits) {
        code = (code + blCount[bits - 1]) << 1;
        nextCode[bits] = code;
    }
    std::vector<uint32_t> out(lengths.size(), 0);
    for (size_t n = 0; n < lengths.size(); ++n) {
        uint32_t len = lengths[n];
        if (len)
            out[n] = static_cast<uint32_t>(nextCode[len]++ ^ ((uint64_t{1} << len) - 1));
    }
    return out;
}

// The fixed (run, length) pair code's lengths, typed in again from the format's table.
inline const std::vector<uint32_t>& PairLengths() {
    static const std::vector<uint32_t> s_lengths = [] {
        const char* rows[8] = {
            "4 10 10 7 6 6 5 4 3 3 3 4 4 7 11 15 15 15 16 16 16 16 16 16 16 16 16 16 16 16 16 16",
            "6 16 13 9 8 7 7 7 6 5 5 6 6 10 13 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16",
            "6 16 16 10 10 10 9 8 7 7 6 8 8 11 14 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 "
            "16",
            "9 16 16 9 11 10 10 9 9 8 8 11 11 14 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 "
            "16 16",
            "10 16 16 12 11 11 12 10 9 9 10 11 13 15 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 "
            "16 16 16",
            "9 16 16 16 11 11 12 12 10 10 11 15 15 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 "
            "16 16 16",
            "10 16 16 16 13 16 14 12 11 10 12 16 15 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 "
            "16 16 16 16",
            "5 16 16 16 13 11 13 12 9 10 15 16 14 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 16 "
            "16 16 16",
        };
        std::vector<uint32_t> v;
        for (const char* row : rows) {
            const char* p = row;
            while (*p) {
                char* endp;
                v.push_back(static_cast<uint32_t>(std::strtoul(p, &endp, 10)));
                p = endp;
                while (*p == ' ')
                    ++p;
            }
        }
        return v;
    }();
    return s_lengths;
}

// Writes one code table: n in 16 bits, then (run, length) groups from symbol n - 1 down.
inline void PutTable(WordBitWriter& w, const std::vector<uint32_t>& lengths) {
    static const std::vector<uint32_t> pairCodes = OracleCodes(PairLengths());
    const auto& pairLengths = PairLengths();
    w.Put(16, static_cast<uint32_t>(lengths.size()));
    int s = static_cast<int>(lengths.size()) - 1;
    while (s >= 0) {
        uint32_t run = 0;
        while (run < 7 && s - static_cast<int>(run) - 1 >= 0 && lengths[s - run - 1] == lengths[s])
            ++run;
        uint32_t pair = run * 32 + lengths[s];
        w.Put(pairLengths[pair], pairCodes[pair]);
        s -= static_cast<int>(run) + 1;
    }
}

// The corpora, under the names the tests use.
using testcorpus::BinaryBytes;
using testcorpus::Edited;
using testcorpus::RandomBytes;
using testcorpus::TextBytes;

} // namespace cmptest
