// Writes the terrain's compressed forms independently of the terrain code: a big-endian bit
// writer, Huffman tables and coded height chunks, and shadow rows.
#pragma once

#include <cmath>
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

#include "tests/map/map_writer.h"

#include <functional>
#include <string>

namespace maptest {

// Rolling hills: the world z of sample (x, y) (smaller is higher), a few hundred units of relief
// in ridges of different lengths so that chunks differ in roughness.
inline float HillHeight(uint32_t x, uint32_t y) {
    const float fx = float(x), fy = float(y);
    return -100.0f - 600.0f * std::sin(fx * 0.11f) * std::cos(fy * 0.07f) -
           250.0f * std::sin((fx + 2.0f * fy) * 0.31f);
}

// An expanded Terrain chunk of dims.x x dims.y samples whose height at sample (x, y) (rows from
// the top) is height(x, y); tile id (x + y) % 3; one shading record when asked.
inline std::string BloatedTerrain(uint32_t dx, uint32_t dy,
                                  const std::function<float(uint32_t, uint32_t)>& height,
                                  bool shading = false, float elevation = 0.5f) {
    Writer w;
    w.U32(0x87821134).U32(17);
    size_t at = w.Begin(0);
    w.U32(dx).U32(dy).F32(3072).F32(elevation).U16(0x1234).F32(0.4f).F32(0.6f);
    w.End(at);
    auto chunked = [&](const std::function<void(uint32_t, uint32_t)>& put) {
        for (uint32_t cy = 0; cy < dy / 32; ++cy)
            for (uint32_t cx = 0; cx < dx / 32; ++cx)
                for (uint32_t y = 0; y < 32; ++y)
                    for (uint32_t x = 0; x < 32; ++x)
                        put(32 * cx + x, 32 * cy + y);
    };
    at = w.Begin(1);
    chunked([&](uint32_t x, uint32_t y) { w.F32(height(x, y)); });
    w.End(at);
    at = w.Begin(2);
    chunked([&](uint32_t x, uint32_t y) { w.U8((x + y) % 3); });
    w.End(at);
    at = w.Begin(4);
    w.U8(3).U8(0).U8(1).U8(1);
    w.End(at);
    at = w.Begin(5);
    w.U8(3).U8(0x81).U8(2).U8(3);
    w.End(at);
    at = w.Begin(3);
    for (uint32_t i = 0; i < dx * dy / 4; ++i)
        w.U8(i & 0xFF);
    w.End(at);
    at = w.Begin(9);
    chunked([&](uint32_t x, uint32_t) { w.U8(x & 0xFF); });
    w.End(at);
    at = w.Begin(7);
    for (uint32_t c = 0; c < (dx / 32) * (dy / 32); ++c) {
        w.U32(2).U8(0).U8(1);
        for (int i = 0; i < 128; ++i)
            w.U8(uint8_t(c));
    }
    w.End(at);
    if (shading) {
        at = w.Begin(3);
        w.U8(0).F32(1.5f).F32(2.5f).F32(3.5f).F32(4.5f);
        w.End(at);
    }
    at = w.Begin(255);
    w.End(at);
    return w.Str();
}

} // namespace maptest

namespace maptest {

// A stored Terrain chunk of cx x cy chunks whose 4 x 4 blocks are flat at dc(chunk, block).
// Its shadow records are two bytes that do not decode, unless `clearShadows` asks for records
// that decode to 272 all-clear rows of 272 bits (runs of 254 and 18 unshadowed bits a row).
inline std::string StrippedTerrain(uint32_t cx, uint32_t cy, uint8_t elevationStep,
                                   const std::function<int(uint32_t, uint32_t)>& dc,
                                   bool shadows = true, uint32_t listWidth = 2,
                                   bool clearShadows = false) {
    BitWriter w;
    for (uint32_t v : {0x87821134u, 17u})
        for (int i = 0; i < 4; ++i)
            w.Put(8, (v >> (8 * i)) & 0xFF);
    w.Put(8, 0); // header tag
    for (uint32_t b : {0x82u, 96u, cy - 1, cx - 1, uint32_t(elevationStep), 0x34u, 0x12u, 70u, 89u})
        w.Put(8, b);
    w.Put(8, 1); // heights tag
    for (uint32_t c = 0; c < cx * cy; ++c) {
        w.Put(16, uint32_t(-1000) & 0xFFFF);
        w.Put(4, 15);
        w.Put(16, 0);
        w.Put(4, 3);
        w.Align();
        HuffTable t;
        t.width = 1;
        t.counts[1] = 1;
        t.symbols = {512};
        PutTable(&w, t);
        for (uint32_t block = 0; block < 64; ++block) {
            w.Put(16, uint32_t(dc(c, block) + 1000));
            for (int k = 1; k < 16; ++k)
                w.Put(1, 0);
        }
        w.Align();
    }
    w.Align();
    const uint32_t samples = cx * cy * 1024;
    w.Put(8, 2);
    for (uint32_t i = 0; i < samples; ++i)
        w.Put(8, i % 2);
    for (uint32_t tag : {4u, 5u}) {
        w.Put(8, tag);
        w.Put(8, 2);
        w.Put(3, listWidth);
        w.Put(listWidth, 1);
        w.Put(listWidth, 2 % (1u << listWidth));
        w.Align();
    }
    w.Put(8, 3);
    for (uint32_t i = 0; i < samples / 4; ++i)
        w.Put(8, 0x1B);
    if (shadows) {
        w.Put(8, 7);
        constexpr uint32_t ROWS = 272;
        for (uint32_t c = 0; c < cx * cy; ++c) {
            if (clearShadows) {
                const uint32_t bytes = 2 * ROWS;
                for (int i = 0; i < 4; ++i)
                    w.Put(8, (bytes >> (8 * i)) & 0xFF);
                for (uint32_t row = 0; row < ROWS; ++row)
                    w.Put(8, 255), w.Put(8, ROWS - 254);
            } else {
                w.Put(8, 2), w.Put(8, 0), w.Put(8, 0), w.Put(8, 0);
                w.Put(8, 0), w.Put(8, 0);
            }
            for (int i = 0; i < 128; ++i)
                w.Put(8, 0);
        }
    } else {
        w.Put(8, 9); // any other tag byte: no shadow table
    }
    w.Put(8, 255);
    return std::string(w.bytes.begin(), w.bytes.end());
}

} // namespace maptest
