// Writes terrain tile files byte by byte, independently of the terrain and image code: a plain
// HTTX image of DXT3 blocks (every level record stored raw), the same image coded as the image
// library codes it (predictable halves as runs, terrain borders left out), a DDS image, and the
// expanded tile file (image, container of type 7 with the low-detail image and the average
// colour, and the 12-byte trailer).
#pragma once

#include "tests/riff/riff_writer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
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

// The 12-byte head of a side x side DXT3 HTTX image.
inline rifftest::Bytes HttxHead(uint32_t side) {
    rifftest::Bytes out = {'H', 'T', 'T', 'X', 'D', 'X', 'T', '3'};
    out.push_back(uint8_t(side));
    out.push_back(uint8_t(side >> 8));
    out.push_back(uint8_t(side));
    out.push_back(uint8_t(side >> 8));
    return out;
}

// The blocks of one level, row by row.
inline std::vector<Block> LevelBlockList(uint32_t side, uint32_t level, const BlockFn& block) {
    const uint32_t n = LevelBlocks(side, level);
    std::vector<Block> blocks;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
            blocks.push_back(block(level, x, y));
    return blocks;
}

// HTTX of side x side DXT3 with `levels` levels, each a raw record (flags 0): the alpha halves
// block by block, then the first colour word of every block, then the second.
inline rifftest::Bytes PlainHttx(uint32_t side, uint32_t levels, const BlockFn& block) {
    rifftest::Bytes out = HttxHead(side);
    for (uint32_t l = 0; l < levels; ++l) {
        const uint32_t n = LevelBlocks(side, l);
        rifftest::PutU32(&out, 8 + n * n * 16);
        rifftest::PutU32(&out, 0);
        const std::vector<Block> blocks = LevelBlockList(side, l, block);
        for (const Block& b : blocks)
            PutBytes(&out, b.data(), 8);
        for (uint32_t half = 0; half < 2; ++half)
            for (const Block& b : blocks)
                PutBytes(&out, b.data() + 8 + 4 * half, 4);
    }
    return out;
}

namespace coded {

inline uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// 5:6:5 channels widened by repeating their top bits.
inline uint32_t Widen5(uint32_t v) {
    return v * 8 + v / 4;
}
inline uint32_t Widen6(uint32_t v) {
    return v * 4 + v / 16;
}
inline uint32_t Widen565(uint32_t c) {
    return Widen5(c >> 11) << 16 | Widen6((c >> 5) & 63) << 8 | Widen5(c & 31);
}

// The colour (0xAARRGGBB) that index k of a colour half selects; colour0 <= colour1 is the
// three-colour form, whose index 3 is transparent.
inline uint32_t HalfColour(uint32_t word0, uint32_t k) {
    const uint32_t e0 = word0 & 0xFFFF, e1 = word0 >> 16;
    const uint32_t a = Widen565(e0), b = Widen565(e1);
    if (k < 2)
        return 0xFF000000 | (k ? b : a);
    uint32_t mixed = 0;
    for (uint32_t s = 0; s < 24; s += 8) {
        const uint32_t ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
        const uint32_t m =
            e0 > e1 ? (k == 2 ? (2 * ca + cb + 1) / 3 : (ca + 2 * cb + 1) / 3) : (ca + cb + 1) / 2;
        mixed |= m << s;
    }
    return (e0 <= e1 && k == 3 ? 0 : 0xFF000000) | mixed;
}

// The colour half of equal indices nearest to an opaque colour: {endpoints, index word}.
inline std::array<uint32_t, 2> SolidHalf(uint32_t colour, bool allowThree) {
    const uint32_t shift[3] = {16, 8, 0}, bits[3] = {5, 6, 5}, at[3] = {11, 5, 0};
    uint32_t A = 0, B = 0, count = 0, pos = 0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t v = (colour >> shift[c]) & 0xFF;
        const bool five = bits[c] == 5;
        const uint32_t lo = five ? (v - v / 32) / 8 : (v - v / 64) / 4;
        const uint32_t elo = five ? Widen5(lo) : Widen6(lo),
                       ehi = five ? Widen5(lo + 1) : Widen6(lo + 1);
        const uint32_t frac = (v - elo) * 12 / (ehi - elo);
        // The pair of codes by where v sits between them, in twelfths.
        uint32_t a = lo, b = lo;
        if (frac >= 10)
            a = b = lo + 1;
        else if (frac >= 6)
            a = lo + 1;
        else if (frac >= 2)
            b = lo + 1;
        A |= a << at[c];
        B |= b << at[c];
        if (a != b) {
            ++count;
            pos += a == lo ? frac : 12 - frac;
        }
    }
    if (count)
        pos = (pos + count / 2) / count;
    const bool three = allowThree && (count == 0 || pos == 5 || pos == 6);
    if (!count && !three) {
        if (B == 0xFFFF) {
            --A;
            pos = 12;
        } else {
            ++B;
            pos = 0;
        }
    }
    if (three != (A <= B)) {
        std::swap(A, B);
        pos = 12 - pos;
    }
    const uint32_t index = three ? 2 : pos < 2 ? 0 : pos < 6 ? 2 : pos < 10 ? 3 : 1;
    return {A | B << 16, index * 0x55555555u};
}

// Bits go most significant first into 32-bit words stored little-endian.
struct Bits {
    std::vector<uint32_t> words;
    uint32_t used = 32;
    void Put(uint32_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0;) {
            if (used == 32) {
                words.push_back(0);
                used = 0;
            }
            words.back() |= ((value >> i) & 1) << (31 - used++);
        }
    }
};

// Runs of equal states, at most 18 blocks each: {length, state}.
inline std::vector<std::pair<uint32_t, uint32_t>> Runs(const std::vector<uint32_t>& states) {
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (uint32_t s : states) {
        if (runs.empty() || runs.back().second != s || runs.back().first == 18)
            runs.push_back({0, s});
        ++runs.back().first;
    }
    return runs;
}

// A pass's runs with their state codes (one bit, or 0 / 10 / 11 with three states); written
// with `header` only when the whole costs fewer bits than the 64 each non-zero state saves.
inline bool Pass(Bits* out, uint32_t header, uint32_t headerBits,
                 const std::vector<uint32_t>& states, bool threeStates) {
    const auto runs = Runs(states);
    uint64_t cost = headerBits, saved = 0;
    for (const auto& [length, state] : runs) {
        cost += (length == 1 ? 1 : length == 18 ? 2 : 6) + (threeStates && state ? 2 : 1);
        saved += state ? 64 * uint64_t(length) : 0;
    }
    if (cost >= saved)
        return false;
    out->Put(header, headerBits);
    for (const auto& [length, state] : runs) {
        if (length == 1)
            out->Put(1, 1);
        else if (length == 18)
            out->Put(1, 2);
        else
            out->Put(17 - length, 6);
        if (!threeStates)
            out->Put(state, 1);
        else
            out->Put(state ? 1 + state : 0, state ? 2 : 1); // 1: 10, 2: 11
    }
    return true;
}

// One DXT3 level record of n x n blocks; `borders`: the four tiles' two outer block rows and
// columns are left out (the reader mirrors them back).
inline rifftest::Bytes Level(const std::vector<Block>& blocks, uint32_t n, bool borders) {
    const uint32_t count = uint32_t(blocks.size());
    std::vector<bool> alphaDone(count), colourDone(count);
    uint32_t flags = 0;
    if (borders) {
        flags |= 0x10;
        auto edge = [](uint32_t v) { return v % 32 < 2 || v % 32 >= 30; };
        for (uint32_t b = 0; b < count; ++b)
            if (edge(b % n) || edge(b / n))
                alphaDone[b] = colourDone[b] = true;
    }
    Bits bits;

    // Alpha: blocks of one 4-bit value; 0 is state 1, the most frequent other value state 2.
    std::vector<uint32_t> covered, states, values;
    std::vector<bool> uniform;
    for (uint32_t b = 0; b < count; ++b) {
        if (alphaDone[b])
            continue;
        const uint8_t* a = blocks[b].data();
        bool same = true;
        for (int i = 0; i < 8; ++i)
            same = same && a[i] == (a[0] & 15) * 0x11;
        covered.push_back(b);
        uniform.push_back(same);
        values.push_back(a[0] & 15);
    }
    uint32_t best = 0, bestCount = 0, tally[16] = {};
    for (size_t i = 0; i < covered.size(); ++i)
        if (uniform[i] && values[i] && ++tally[values[i]] > bestCount) {
            bestCount = tally[values[i]];
            best = values[i];
        }
    for (size_t i = 0; i < covered.size(); ++i)
        states.push_back(!uniform[i] ? 0 : !values[i] ? 1 : best && values[i] == best ? 2 : 0);
    if (Pass(&bits, best, 4, states, true)) {
        flags |= 0x2;
        for (size_t i = 0; i < covered.size(); ++i)
            if (states[i])
                alphaDone[covered[i]] = true;
    }

    // Colour: halves of equal indices that select an opaque colour; the most frequent such
    // colour (the smallest of equals) is stored as the colour it settles to once coded.
    covered.clear();
    states.clear();
    values.clear();
    uniform.clear();
    std::map<uint32_t, uint32_t> counts;
    for (uint32_t b = 0; b < count; ++b) {
        if (colourDone[b])
            continue;
        const uint32_t w0 = Le32(blocks[b].data() + 8), w1 = Le32(blocks[b].data() + 12);
        const uint32_t colour = HalfColour(w0, w1 & 3);
        const bool candidate = w1 == (w1 & 3) * 0x55555555u && colour >> 24 == 0xFF;
        covered.push_back(b);
        uniform.push_back(candidate);
        values.push_back(colour);
        if (candidate)
            ++counts[colour];
    }
    uint32_t common = 0;
    bestCount = 0;
    for (const auto& [colour, seen] : counts)
        if (seen > bestCount) {
            bestCount = seen;
            common = colour;
        }
    uint32_t stored = common;
    for (int i = 0; i < 64; ++i) {
        const auto half = SolidHalf(stored, false);
        const uint32_t next = HalfColour(half[0], half[1] & 3);
        if (next == stored)
            break;
        stored = next;
    }
    for (size_t i = 0; i < covered.size(); ++i)
        states.push_back(uniform[i] && values[i] == common);
    if (Pass(&bits, stored & 0xFFFFFF, 24, states, false)) {
        flags |= 0x8;
        for (size_t i = 0; i < covered.size(); ++i)
            if (states[i])
                colourDone[covered[i]] = true;
    }

    rifftest::Bytes out;
    rifftest::PutU32(&out, 0); // the size, once known
    rifftest::PutU32(&out, flags);
    for (uint32_t w : bits.words)
        rifftest::PutU32(&out, w);
    for (uint32_t b = 0; b < count; ++b)
        if (!alphaDone[b])
            PutBytes(&out, blocks[b].data(), 8);
    for (uint32_t half = 0; half < 2; ++half)
        for (uint32_t b = 0; b < count; ++b)
            if (!colourDone[b])
                PutBytes(&out, blocks[b].data() + 8 + 4 * half, 4);
    const uint32_t size = uint32_t(out.size());
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = uint8_t(size >> (8 * i));
    return out;
}

} // namespace coded

// HTTX of side x side DXT3 with `levels` levels, coded as the image library writes it: the
// alpha halves of one value and the colour halves of the level's most frequent solid colour
// as runs, the rest raw; level 0 of a 256 x 256 tile leaves its border blocks out.
inline rifftest::Bytes CodedHttx(uint32_t side, uint32_t levels, const BlockFn& block) {
    rifftest::Bytes out = HttxHead(side);
    for (uint32_t l = 0; l < levels; ++l) {
        const rifftest::Bytes record = coded::Level(LevelBlockList(side, l, block),
                                                    LevelBlocks(side, l), l == 0 && side == 256);
        out.insert(out.end(), record.begin(), record.end());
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
