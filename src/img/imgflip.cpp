/*
 * Flips an image's levels in place, choosing for each level a path that its dims allow. ImgFlip
 * maps the format to a kind, fetches a routine specialised on kind and axes, and runs it while the
 * dims fit. Compressed levels no larger than one block then go straight to MirrorBlock, and
 * whatever is left passes through a 32-bit scratch buffer. The stages share one level counter and
 * one shrinking dims, so each picks up where the previous one stopped.
 */
#include "img/imgflip.h"

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"

#include <cstring>
#include <utility>

namespace {

// Index fields of a block part: `bits` per texel, texel t at bit bits * t of `value`.
uint64_t Permute(uint64_t value, uint32_t bits, uint32_t w, uint32_t h, bool flipX, bool flipY) {
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    // Fields are read from value and written to out, so no field is overwritten before it is read,
    // and those outside the w x h corner keep their bits. The row stride stays 4 for smaller
    // corners. With bits 2, w 2 and flipX, texels 0 and 1 trade places while 2 and 3 stay.
    uint64_t out = value;
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j) {
            const uint32_t from = 4 * i + j;
            const uint32_t to = 4 * (flipY ? h - 1 - i : i) + (flipX ? w - 1 - j : j);
            out &= ~(mask << (bits * to));
            out |= ((value >> (bits * from)) & mask) << (bits * to);
        }
    return out;
}

// Assembles the bytes little endian whatever the host's order, which puts texel 0 in the lowest
// bits as Permute expects. At most 8 bytes fit.
uint64_t Load(const uint8_t* p, uint32_t bytes) {
    uint64_t v = 0;
    for (uint32_t i = bytes; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}
void Store(uint8_t* p, uint32_t bytes, uint64_t v) {
    for (uint32_t i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Mirrors the w x h corner of one block of the given kind.
void MirrorBlock(uint8_t* block, uint32_t kind, uint32_t w, uint32_t h, bool flipX, bool flipY) {
    uint8_t* color = nullptr;
    if (kind == 0)
        color = block;
    else if (kind == 1 || kind == 2)
        color = block + 8;
    // The first 4 bytes hold the two endpoint colors. They stay untouched, so each index still
    // selects the same color after it moves; 16 indices of 2 bits fill the other 4 bytes.
    if (color)
        Store(color + 4, 4, Permute(Load(color + 4, 4), 2, w, h, flipX, flipY));
    if (kind == 1)
        Store(block, 8, Permute(Load(block, 8), 4, w, h, flipX, flipY));
    // Two endpoint bytes come first, then 16 indices of 3 bits, which is 48 bits or 6 bytes.
    if (kind == 2 || kind == 3)
        Store(block + 2, 6, Permute(Load(block + 2, 6), 3, w, h, flipX, flipY));
}

constexpr uint32_t BlockBytes(uint32_t kind) {
    return kind == 0 || kind == 3 ? 8 : 16;
}

template <uint32_t KIND, bool FX, bool FY>
void FlipBlocks(uint8_t* bits, Coord2u dims, uint32_t pitch) {
    ASSERT(!(dims.x % DXT_BLOCK_CX));
    // Height must be aligned only when rows trade places. Without FY no texel changes row, so a
    // partial last row, counted by the rounding in rows, can be mirrored as full blocks.
    if (FY)
        ASSERT(!(dims.y % DXT_BLOCK_CY));
    constexpr uint32_t bytes = BlockBytes(KIND);
    const uint32_t cols = dims.x / 4, rows = (dims.y + 3) / 4;
    uint8_t tmp[16];
    auto block = [&](uint32_t r, uint32_t c) {
        return bits + size_t(r) * pitch + size_t(c) * bytes;
    };
    // Every block is mirrored internally exactly once, including a middle one that the swaps below
    // leave in place. With 3 columns, 0 and 2 trade and 1 stays.
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c)
            MirrorBlock(block(r, c), KIND, 4, 4, FX, FY);
    if (FX)
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < cols / 2; ++c) {
                std::memcpy(tmp, block(r, c), bytes);
                std::memcpy(block(r, c), block(r, cols - 1 - c), bytes);
                std::memcpy(block(r, cols - 1 - c), tmp, bytes);
            }
    if (FY)
        for (uint32_t r = 0; r < rows / 2; ++r)
            for (uint32_t c = 0; c < cols; ++c) {
                std::memcpy(tmp, block(r, c), bytes);
                std::memcpy(block(r, c), block(rows - 1 - r, c), bytes);
                std::memcpy(block(rows - 1 - r, c), tmp, bytes);
            }
}

template <uint32_t BPP, bool FX, bool FY>
void FlipPixels(uint8_t* bits, Coord2u dims, uint32_t pitch) {
    constexpr uint32_t bytes = BPP / 8;
    uint8_t tmp[4];
    auto px = [&](uint32_t y, uint32_t x) { return bits + size_t(y) * pitch + size_t(x) * bytes; };
    auto swap = [&](uint8_t* a, uint8_t* b) {
        std::memcpy(tmp, a, bytes);
        std::memcpy(a, b, bytes);
        std::memcpy(b, tmp, bytes);
    };
    // Stopping at half the width matters: going on would swap each pair back. An odd middle column
    // stays where it is.
    if (FX)
        for (uint32_t y = 0; y < dims.y; ++y)
            for (uint32_t x = 0; x < dims.x / 2; ++x)
                swap(px(y, x), px(y, dims.x - 1 - x));
    if (FY)
        for (uint32_t y = 0; y < dims.y / 2; ++y)
            for (uint32_t x = 0; x < dims.x; ++x)
                swap(px(y, x), px(dims.y - 1 - y, x));
}

template <uint32_t K> constexpr ImgFlipProc Pick(bool fx, bool fy) {
    // Kinds below 8 are block layouts, the others bits per pixel. With neither flag set this would
    // yield the vertical flip, so ImgFlipFind must rule that case out first.
    if (K < 8) {
        if (fx && fy)
            return &FlipBlocks<K, true, true>;
        return fx ? &FlipBlocks<K, true, false> : &FlipBlocks<K, false, true>;
    }
    if (fx && fy)
        return &FlipPixels<K, true, true>;
    return fx ? &FlipPixels<K, true, false> : &FlipPixels<K, false, true>;
}

uint32_t FlipKind(uint32_t format) {
    if (!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED))
        return ImgFmtGetBitCount(format);
    switch (format) {
    case GR_FORMAT_DXT1:
        return 0;
    case GR_FORMAT_DXT2:
    case GR_FORMAT_DXT3:
        return 1;
    case GR_FORMAT_DXT4:
    case GR_FORMAT_DXT5:
    case GR_FORMAT_DXTL:
        return 2;
    case GR_FORMAT_DXTA:
        return 3;
    default:
        ErrAssertFail("No valid case for switch variable 'format'", __FILE__, __LINE__);
    }
}

} // namespace

ImgFlipProc ImgFlipFind(uint32_t kind, bool flipX, bool flipY) {
    if (!flipX && !flipY)
        return nullptr;
    switch (kind) {
    case 0:
        return Pick<0>(flipX, flipY);
    case 1:
        return Pick<1>(flipX, flipY);
    case 2:
        return Pick<2>(flipX, flipY);
    case 3:
        return Pick<3>(flipX, flipY);
    case 8:
        return Pick<8>(flipX, flipY);
    case 16:
        return Pick<16>(flipX, flipY);
    case 24:
        return Pick<24>(flipX, flipY);
    case 32:
        return Pick<32>(flipX, flipY);
    default:
        return nullptr;
    }
}

void ImgFlip(uint8_t* const* levels, uint32_t format, Coord2u dims, uint32_t levelCount, bool flipX,
             bool flipY) {
    if (!flipX && !flipY)
        return;
    const Coord2u block = ImgFmtGetBlockDims(format);
    const uint32_t bpp = ImgFmtGetBitCount(format);
    const bool compressed = ImgFmtClassify(format) & IMG_FMT_COMPRESSED;
    const uint32_t kind = FlipKind(format);
    const ImgFlipProc fullFlip = ImgFlipFind(kind, flipX, flipY);
    ASSERT(fullFlip);
    uint32_t level = 0;
    // Clamping at 1 keeps narrow images going: 8 x 1 is followed by 4 x 1. dims is a by-value
    // parameter, so the caller's copy is unaffected.
    auto halve = [&] {
        dims.x = dims.x > 1 ? dims.x >> 1 : 1;
        dims.y = dims.y > 1 ? dims.y >> 1 : 1;
        ++level;
    };
    // Uncompressed formats finish all their levels here. A 16 x 16 compressed image handles 16, 8
    // and 4 here and leaves 2 and 1 to the next loop.
    while (level < levelCount &&
           (!compressed || (!(dims.x % block.x) && (!flipY || !(dims.y % block.y))))) {
        // For block formats this is the size of a row of blocks, not of texels: 16 texels at 4
        // bits give 16 * 4 * 4 / 8 = 32 bytes, four 8-byte blocks.
        const uint32_t pitch = MathNextMultiplePow2(dims.x, block.x) * bpp * block.y / 8;
        fullFlip(levels[level], dims, pitch);
        halve();
    }
    while (compressed && level < levelCount && dims.x <= 4 && dims.y <= 4) {
        ASSERT(dims.x);
        ASSERT(dims.y);
        MirrorBlock(levels[level], kind, dims.x, dims.y, flipX, flipY);
        halve();
    }
    if (level >= levelCount)
        return;
    const ImgFlipProc bufferedFlip = ImgFlipFind(32, flipX, flipY);
    ASSERT(bufferedFlip);
    // Sized for the first remaining level, which suffices because later ones are never larger. A
    // 12 x 12 compressed image arrives here at 6 x 6 and stays on this path for 3 x 3 and 1 x 1
    // too.
    uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(size_t(dims.x) * dims.y * 4, 0, MEM_HERE));
    while (level < levelCount) {
        uint8_t* bufferLevels[1] = {buffer};
        const uint8_t* imageLevel[1] = {levels[level]};
        ImgBltLevels(bufferLevels, nullptr, GR_FORMAT_ARGB8888, nullptr, imageLevel, nullptr,
                     format, nullptr, dims, 1, 0, nullptr);
        bufferedFlip(buffer, dims, dims.x * 4);
        uint8_t* back[1] = {levels[level]};
        const uint8_t* bufferSource[1] = {buffer};
        ImgBltLevels(back, nullptr, format, nullptr, bufferSource, nullptr, GR_FORMAT_ARGB8888,
                     nullptr, dims, 1, 0, nullptr);
        halve();
    }
    MemFree(buffer);
}
