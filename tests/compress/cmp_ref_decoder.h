// A plain decoder of the compressor's streams for differential checks: one bit at a time, every
// code looked up by its length and value, nothing shared with the library's decoder but the
// length table. It gives the same result and, on success, the same bytes.
#pragma once

#include "base/compress/compress.h"
#include "base/compress/compress_local.h"
#include "tests/compress/cmp_test_util.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace cmptest {

// Decodes a whole stream in one call and reports failure as false. Decompress copies stored data
// itself and otherwise hands a decoder over the stream to Dict, which loops over blocks: Table
// reads the code lengths, Build turns them into a lookup map and Decode searches that map bit by
// bit. They all pull bits through the shared position m_pos, so the order of the reads is the
// format and none can be moved or skipped. The stream, the output and the old data belong to the
// caller, and each copy out of earlier output or old data is bounds-checked first.
class RefDecoder {
  public:
    static bool Decompress(uint8_t* out, size_t outBytes, const uint8_t* stream,
                           size_t streamBytes, const uint8_t* old, size_t oldBytes) {
        // Equal sizes mean stored bytes: there is no method field to read.
        if (streamBytes == outBytes) {
            if (outBytes)
                std::memcpy(out, stream, outBytes);
            return true;
        }
        RefDecoder d(stream, streamBytes);
        const uint32_t method = d.Read(4);
        if (method != CMP_METHOD_PLAIN && method != CMP_METHOD_DELTA)
            return false;
        return d.Dict(out, outBytes, method == CMP_METHOD_DELTA, old, oldBytes);
    }

  private:
    // A code: length << 32 | value to symbol; `single` for the one symbol of no bits.
    struct Code {
        std::unordered_map<uint64_t, uint32_t> symbols;
        int64_t single = -1;
    };

    RefDecoder(const uint8_t* stream, size_t bytes) : m_stream(stream), m_words(bytes / 4) {}

    // Past the last whole word a bit reads as 0 and the position still moves. A table read
    // entirely there has n = 0, so its code is empty and Decode returns -1, which ends a cut
    // stream. Bits come from the top of each word: bytes 00 00 00 80 start with a 1.
    uint32_t Bit() {
        const size_t word = m_pos / 32;
        uint32_t v = 0;
        if (word < m_words)
            v = (uint32_t{m_stream[4 * word]} | uint32_t{m_stream[4 * word + 1]} << 8 |
                 uint32_t{m_stream[4 * word + 2]} << 16 | uint32_t{m_stream[4 * word + 3]} << 24) >>
                    (31 - m_pos % 32) &
                1;
        ++m_pos;
        return v;
    }
    uint32_t Read(uint32_t bits) {
        uint32_t v = 0;
        while (bits--)
            v = v << 1 | Bit();
        return v;
    }

    // Codes by the canonical-down rule; false when over-subscribed or a length 0 is not alone.
    static bool Build(const std::vector<int>& lengths, Code* code) {
        int64_t perLength[32] = {};
        uint32_t used = 0;
        for (int len : lengths)
            if (len >= 0) {
                ++perLength[len];
                ++used;
            }
        if (perLength[0]) {
            if (used != 1)
                return false;
            for (size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] == 0)
                    code->single = static_cast<int64_t>(s);
            return true;
        }
        // Kraft: the lengths may leave patterns unused but never claim more than there are.
        uint64_t room = 0;
        // Counted in units of 2^-31: lengths 1, 2, 2 take 2^30 + 2^29 + 2^29 = 2^31 and just fit;
        // one more code fails.
        for (uint32_t len = 1; len <= 31; ++len)
            room += static_cast<uint64_t>(perLength[len]) << (31 - len);
        if (room > (uint64_t{1} << 31))
            return false;
        std::vector<uint32_t> asLengths;
        for (int len : lengths)
            asLengths.push_back(len > 0 ? static_cast<uint32_t>(len) : 0);
        const std::vector<uint32_t> values = OracleCodes(asLengths);
        // The length is part of the key because values repeat between lengths: lengths 1, 2, 2
        // give the codes 1, 01 and 00, and the first two both have value 1.
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] > 0)
                code->symbols[uint64_t{static_cast<uint32_t>(lengths[s])} << 32 | values[s]] =
                    static_cast<uint32_t>(s);
        return true;
    }

    // The next symbol, or -1 for a pattern no code has.
    int64_t Decode(const Code& code) {
        if (code.single >= 0)
            return code.single;
        uint32_t value = 0;
        for (uint32_t len = 1; len <= 31; ++len) {
            value = value << 1 | Bit();
            auto it = code.symbols.find(uint64_t{len} << 32 | value);
            if (it != code.symbols.end())
                return it->second;
        }
        return -1;
    }

    bool Table(Code* code) {
        static const Code s_pairs = [] {
            Code c;
            std::vector<int> lengths(PairLengths().begin(), PairLengths().end());
            Build(lengths, &c);
            return c;
        }();
        const int n = static_cast<int>(Read(16));
        std::vector<int> lengths(static_cast<size_t>(n), -1);
        bool anyCode = false;
        for (int c = n - 1; c >= 0;) {
            const int64_t pair = Decode(s_pairs);
            if (pair < 0)
                return false;
            const int run = static_cast<int>(pair >> 5);
            const int len = static_cast<int>(pair & 31);
            // A group covers run + 1 symbols from c down: pair 67 is run 2, length 3, so at c = 4
            // it sets symbols 4, 3 and 2 and leaves c = 1. A run above c would pass symbol 0.
            if (run > c)
                return false;
            // Length 0 marks an unused symbol, except in a table of one symbol, where it is the
            // code of no bits.
            const int value = len == 0 && n >= 2 ? -1 : len;
            anyCode |= value >= 0;
            for (int k = c - run; k <= c; ++k)
                lengths[static_cast<size_t>(k)] = value;
            c -= run + 1;
        }
        // When all symbols are unused, the last becomes the code of no bits. With n = 0 the code
        // stays empty, which fails only once a symbol is decoded with it.
        if (n > 0 && !anyCode)
            lengths[static_cast<size_t>(n - 1)] = 0;
        return Build(lengths, code);
    }

    // From 4 on, each pair of k doubles the span: k = 4 is 4 + 1 extra bit (4..5), k = 5 is 6..7,
    // k = 6 is 8 + 2 extra bits (8..11).
    static uint32_t MagnitudeBase(uint32_t k) { return k < 4 ? k : ((k & 1) + 2) << ((k >> 1) - 1); }
    static uint32_t MagnitudeExtra(uint32_t k) { return k < 4 ? 0 : (k >> 1) - 1; }

    bool Dict(uint8_t* out, size_t outBytes, bool delta, const uint8_t* old, size_t oldBytes) {
        const uint32_t a = Read(4);
        const uint32_t b = delta ? Read(4) : 0;
        const int64_t alphabet = delta ? CMP_LITLEN_DELTA : CMP_LITLEN_PLAIN;
        size_t o = 0;
        int64_t P = 0, Q = 0;
        while (o < outBytes) {
            Code lit, dist, del;
            if (!Table(&lit) || !Table(&dist) || (delta && !Table(&del)))
                return false;
            // Counts symbols, not bytes; a full output ends the block early.
            for (uint32_t remaining = (Read(4) + 1) * CMP_BLOCK_UNIT; remaining && o < outBytes;
                 --remaining) {
                const int64_t sym = Decode(lit);
                if (sym < 0 || sym >= alphabet)
                    return false;
                if (sym < 256) {
                    out[o++] = static_cast<uint8_t>(sym);
                    ++P;
                    continue;
                }
                const bool window = sym < CMP_LITLEN_PLAIN;
                const uint32_t c = static_cast<uint32_t>(window ? sym - 256 : sym - CMP_LITLEN_PLAIN);
                const uint32_t v = s_baseLength[c] + Read(s_extraBitsLength[c]);
                if (window) {
                    const size_t len = a + 1 + v;
                    const int64_t k = Decode(dist);
                    if (k < 0 || k >= 30)
                        return false;
                    const size_t d = MagnitudeBase(static_cast<uint32_t>(k)) +
                                     Read(MagnitudeExtra(static_cast<uint32_t>(k)));
                    if (len > outBytes - o || d >= o)
                        return false;
                    // Byte by byte, since the source may overlap the output: d = 0 repeats the
                    // last byte len times.
                    for (size_t i = 0; i < len; ++i, ++o)
                        out[o] = out[o - d - 1];
                    P += static_cast<int64_t>(len);
                } else {
                    const size_t len = b + 1 + v;
                    const int64_t s = Decode(del);
                    if (s < 0 || s >= CMP_DELTA_SYMBOLS)
                        return false;
                    const uint32_t k = static_cast<uint32_t>(s >> 1);
                    const int64_t mag = MagnitudeBase(k) + Read(MagnitudeExtra(k));
                    // The low bit of s is the sign: s = 9 gives k = 4 and a step of -4 or -5 from
                    // P.
                    const int64_t X = P + (s & 1 ? -mag : mag);
                    if (len > outBytes - o || X < 0 || X + static_cast<int64_t>(len) >
                                                           static_cast<int64_t>(oldBytes))
                        return false;
                    std::memcpy(out + o, old + X, len);
                    o += len;
                    // P, the expected place in the old data, follows a copy only if it starts
                    // within reach of the previous copy's start Q. With b = 2 the reach is 258:
                    // from P = Q = 0, a copy of 10 bytes at 1000 moves P just to 10, but a next
                    // one at 1020 moves it to 1020 + len.
                    const int64_t gap = X - Q, reach = static_cast<int64_t>(b) + 256;
                    P = gap <= reach && gap >= -reach ? X + static_cast<int64_t>(len)
                                                      : P + static_cast<int64_t>(len);
                    Q = X;
                }
            }
        }
        return true;
    }

    const uint8_t* m_stream;
    size_t m_words;
    size_t m_pos = 0;
};

} // namespace cmptest
