// Writes the terrain's compressed forms independently of the terrain code: a big-endian bit
// writer, Huffman tables and coded height chunks, and shadow rows.
#pragma once

#include <cstdint>
#include <vector>

namespace maptest {

struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t used = 0; // bits used in the last byte

    void Put(uint32_t bits, uint32_t value) {
        for (uint32_t i = bits; i-- > 0;) {
            if (used == 0 || used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> used);
            ++used;
        }
    }
    void Align() { used = used ? 8 : 0; }
};

// A Huffman table description: counts per length 1..18 and the symbols in order.
struct HuffTable {
    uint32_t width = 8; // count field width - 1
    uint32_t counts[19] = {};
    std::vector<uint32_t> symbols;
};

inline void PutTable(BitWriter* w, const HuffTable& t) {
    w->Put(8, t.width);
    for (int l = 1; l <= 18; ++l)
        w->Put(t.width + 1, t.counts[l]);
    for (uint32_t s : t.symbols)
        w->Put(10, s);
}

// The canonical code of symbol index i of a table: {code, length}.
inline std::pair<uint32_t, uint32_t> CodeOf(const HuffTable& t, uint32_t index) {
    uint32_t code = 0, at = 0;
    for (uint32_t l = 1; l <= 18; ++l) {
        for (uint32_t i = 0; i < t.counts[l]; ++i, ++at, ++code)
            if (at == index)
                return {code, l};
        code <<= 1;
    }
    return {0, 0};
}

} // namespace maptest
