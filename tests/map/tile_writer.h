// Writes terrain tile files byte by byte, independently of the terrain and image code: a plain
// HTTX image of DXT3 blocks (every level record stored raw), a DDS image, and the expanded
// tile file (image, container of type 7 with the low-detail image and the average colour, and
// the 12-byte trailer).
#pragma once

#include "tests/riff/riff_writer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace maptest {

using Block = std::array<uint8_t, 16>;
// The block at (x, y) of a level, in blocks.
using BlockFn = std::function<Block(uint32_t level, uint32_t x, uint32_t y)>;

// An opaque DXT3 block of one 5:6:5 colour: alpha 15 everywhere, both colours equal, indices 0.
inline Block SolidBlock(uint16_t color, uint8_t alphaNibble = 15) {
    Block b{};
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(alphaNibble * 0x11);
    b[8] = b[10] = uint8_t(color);
    b[9] = b[11] = uint8_t(color >> 8);
    return b;
}

inline uint32_t LevelBlocks(uint32_t side, uint32_t level) {
    const uint32_t s = side >> level;
    return s >= 4 ? s / 4 : 1;
}

inline void PutBytes(rifftest::Bytes* out, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + n);
}

// HTTX of side x side DXT3 with `levels` levels, each a raw record (flags 0): the alpha halves
// block by block, then the first colour word of every block, then the second.
inline rifftest::Bytes PlainHttx(uint32_t side, uint32_t levels, const BlockFn& block) {
    rifftest::Bytes out = {'H', 'T', 'T', 'X', 'D', 'X', 'T', '3'};
    out.push_back(uint8_t(side));
    out.push_back(uint8_t(side >> 8));
    out.push_back(uint8_t(side));
    out.push_back(uint8_t(side >> 8));
    for (uint32_t l = 0; l < levels; ++l) {
        const uint32_t n = LevelBlocks(side, l);
        rifftest::PutU32(&out, 8 + n * n * 16);
        rifftest::PutU32(&out, 0);
        std::vector<Block> blocks;
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
                blocks.push_back(block(l, x, y));
        for (const Block& b : blocks)
            PutBytes(&out, b.data(), 8);
        for (uint32_t half = 0; half < 2; ++half)
            for (const Block& b : blocks)
                PutBytes(&out, b.data() + 8 + 4 * half, 4);
    }
    return out;
}

// DDS of side x side DXT3 with `levels` levels, blocks row by row.
inline rifftest::Bytes DdsDxt3(uint32_t side, uint32_t levels, const BlockFn& block) {
    rifftest::Bytes out(128, 0);
    auto put = [&](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = uint8_t(v >> (8 * i));
    };
    out[0] = 'D', out[1] = 'D', out[2] = 'S', out[3] = ' ';
    put(4, 124);
    put(8, 0x1007 | 0x80000 | (levels > 1 ? 0x20000 : 0));
    put(12, side);
    put(16, side);
    put(20, LevelBlocks(side, 0) * LevelBlocks(side, 0) * 16);
    put(28, levels);
    put(76, 32);
    put(80, 0x4);
    out[84] = 'D', out[85] = 'X', out[86] = 'T', out[87] = '3';
    put(108, 0x1000 | 0x400008);
    for (uint32_t l = 0; l < levels; ++l) {
        const uint32_t n = LevelBlocks(side, l);
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const Block b = block(l, x, y);
                PutBytes(&out, b.data(), 16);
            }
    }
    return out;
}

// The expanded tile file: the image, the container at its end, the trailer.
inline rifftest::Bytes ExpandedTile(const rifftest::Bytes& image, const rifftest::Bytes& low,
                                    uint16_t average) {
    rifftest::Bytes out = image;
    const rifftest::Bytes container =
        rifftest::Image(7, {{1, std::string(low.begin(), low.end())},
                            {2, std::string{char(average & 0xFF), char(average >> 8)}}});
    out.insert(out.end(), container.begin(), container.end());
    rifftest::PutU32(&out, uint32_t(image.size()));
    rifftest::PutU32(&out, 0);
    const char tag[4] = {'X', 'T', 'T', 'H'}; // 'HTTX' as a little-endian word
    PutBytes(&out, tag, 4);
    return out;
}

} // namespace maptest
