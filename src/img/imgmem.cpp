/*
 * Lays out image blocks, resizes them, measures them before allocation and checks them afterwards.
 * ImgMemSetSlots and SlotsMatch walk the levels in the same order with the same rounding, one
 * writing the slot pointers and the other comparing them, so a change to one needs the same change
 * in the other. The slot count is stored nowhere; it is worked out again from the offset of the
 * smallest level. A null slot ends the list of levels, so at least one has to follow the last
 * level.
 */
#include "img/imgmem.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "img/imgfmt.h"

namespace {

constexpr uint32_t MIN_LEVEL_SLOTS = 12;
constexpr uint32_t SPARE_LEVEL_SLOTS = 5;
constexpr size_t PALETTE_BYTES = 256 * 4;
constexpr size_t VALIDATE_SLACK = 4096;

uint32_t LimitLevels(Coord2u dims, uint32_t levels) {
    const uint32_t full = ImgCalcLevelCount(dims);
    return (!levels || levels > full) ? full : levels;
}

// Leaves at least five null slots after the levels, which lets later levels be added without
// moving the table: 9 levels get 14 slots, 3 levels get the minimum of 12.
uint32_t SlotsFor(uint32_t levels) {
    return levels + SPARE_LEVEL_SLOTS > MIN_LEVEL_SLOTS ? levels + SPARE_LEVEL_SLOTS
                                                        : MIN_LEVEL_SLOTS;
}

size_t Round4(uint64_t bytes) {
    return size_t((bytes + 3) & ~uint64_t(3));
}

// The levels are summed with each one rounded up to 4 bytes, just as ImgMemSetSlots steps over
// them, so the total ends where the largest level ends.
size_t LevelBytes(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels) {
    uint64_t total = 0;
    for (uint32_t i = levels; i-- > 0;)
        total += Round4(ImgCalcLevelSize64(bitCount, blockSize, dims, i));
    return size_t(total);
}

void CheckBlockSize(Coord2u blockSize) {
    ASSERTMSG(MathIsPow2(blockSize.x), "MathIsPow2(blockSize.x)");
    ASSERTMSG(MathIsPow2(blockSize.y), "MathIsPow2(blockSize.y)");
}

// The block's slot count, from the offset of its smallest level; 0 when it cannot be one.
size_t DerivedSlots(const uint8_t* base, uint8_t* const* slots, uint32_t levels,
                    size_t paletteBytes) {
    // The smallest level directly follows the table and palette, so its offset gives the slot
    // count. With 8-byte pointers and a palette, an offset of 1120 less 1024 leaves 96 bytes, or
    // 12 slots.
    const uint8_t* smallest = slots[levels - 1];
    if (smallest < base)
        return 0;
    const size_t offset = size_t(smallest - base);
    if (offset < paletteBytes || (offset - paletteBytes) % sizeof(void*))
        return 0;
    return (offset - paletteBytes) / sizeof(void*);
}

// Checks the slots of one face or image laid out at `base`.
bool SlotsMatch(const uint8_t* base, uint8_t* const* slots, uint32_t bitCount, Coord2u blockSize,
                Coord2u dims, uint32_t levels, size_t levelSlots, size_t firstOffset) {
    size_t offset = firstOffset;
    for (uint32_t i = levels; i-- > 0;) {
        if (slots[i] != base + offset)
            return false;
        offset += Round4(ImgCalcLevelSize64(bitCount, blockSize, dims, i));
    }
    // Spare slots have to be null too, or a scan for the end of the levels would run into a stale
    // pointer.
    for (size_t i = levels; i < levelSlots; ++i)
        if (slots[i])
            return false;
    return true;
}

} // namespace

ImgMemLayout ImgMemCalcLayout(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels,
                              uint32_t levelSlots, bool withPalette) {
    levels = LimitLevels(dims, levels);
    // Strictly greater, so that a null slot remains to end the list.
    ASSERT(levelSlots > levels);
    ImgMemLayout layout;
    layout.slotBytes = size_t(levelSlots) * sizeof(void*);
    layout.paletteBytes = withPalette ? PALETTE_BYTES : 0;
    layout.levelBytes = LevelBytes(bitCount, blockSize, dims, levels);
    return layout;
}

void ImgMemSetSlots(void* block, uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                    uint32_t levels, uint32_t levelSlots, size_t firstLevelOffset) {
    uint8_t* base = static_cast<uint8_t*>(block);
    uint8_t** slots = static_cast<uint8_t**>(block);
    size_t offset = firstLevelOffset;
    // The loop counts down because the highest index is the smallest level and comes first in
    // memory. The block must already be large enough for firstLevelOffset plus the rounded levels.
    for (uint32_t i = levels; i-- > 0;) {
        slots[i] = base + offset;
        offset += Round4(ImgCalcLevelSize64(bitCount, blockSize, dims, i));
    }
    for (uint32_t i = levels; i < levelSlots; ++i)
        slots[i] = nullptr;
}

ImgLevels ImgMemAllocBits(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t levels,
                          uint32_t** palette) {
    CheckBlockSize(blockSize);
    // The count is limited before the table is sized, since a request of 0 would otherwise get
    // slots for no levels at all.
    levels = LimitLevels(dims, levels);
    ASSERT(levels);
    const uint32_t levelSlots = SlotsFor(levels);
    const ImgMemLayout layout =
        ImgMemCalcLayout(bitCount, blockSize, dims, levels, levelSlots, palette != nullptr);
    const size_t first = layout.slotBytes + layout.paletteBytes;
    // Table, palette and levels share this allocation, so one MemFree of the returned pointer
    // releases them together, and *palette must not be freed by itself.
    void* block = MemAlloc(first + layout.levelBytes, 0, MEM_HERE);
    ImgMemSetSlots(block, bitCount, blockSize, dims, levels, levelSlots, first);
    if (palette)
        *palette = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(block) + layout.slotBytes);
    return static_cast<ImgLevels>(block);
}

bool ImgMemFits(uint32_t format, Coord2u dims, uint32_t levels) {
    if (format >= GR_FORMATS || !dims.x || !dims.y)
        return false;
    levels = LimitLevels(dims, levels);
    const uint32_t bitCount = ImgFmtGetBitCount(format);
    const Coord2u blockSize = ImgFmtGetBlockDims(format);
    // Palette room is counted for every format, so the answer for an unpaletted image errs on the
    // strict side by 1024 bytes. The sum stays in 64 bits, where LevelBytes would narrow it to
    // size_t.
    uint64_t total = uint64_t(SlotsFor(levels)) * sizeof(void*) + PALETTE_BYTES;
    for (uint32_t i = 0; i < levels; ++i)
        total += (ImgCalcLevelSize64(bitCount, blockSize, dims, i) + 3) & ~uint64_t(3);
    return total < MAX_ALLOC;
}

// Each face begins with its own slot table, so faces start on pointer boundaries: a chain
// such as 4x4 ARGB 8888 (84 bytes of levels) would otherwise put the next table off them.
static size_t CubeFaceBytes(size_t bytes) {
    // Rounds up to a multiple of the pointer alignment: with 8-byte pointers, 96 bytes of slots
    // and 84 of levels make 180, which becomes 184.
    return (bytes + alignof(void*) - 1) & ~(alignof(void*) - 1);
}

bool ImgMemFitsCube(uint32_t format, Coord2u dims, uint32_t levels) {
    if (format >= GR_FORMATS || !dims.x || !dims.y || (ImgFmtClassify(format) & IMG_FMT_PALETTED))
        return false;
    // One face must fit before six can be measured without overflow.
    if (!ImgMemFits(format, dims, levels))
        return false;
    levels = LimitLevels(dims, levels);
    const size_t slotBytes = size_t(SlotsFor(levels)) * sizeof(void*);
    const size_t levelBytes =
        LevelBytes(ImgFmtGetBitCount(format), ImgFmtGetBlockDims(format), dims, levels);
    const uint64_t total = 6 * sizeof(void*) + 6 * uint64_t(CubeFaceBytes(slotBytes + levelBytes));
    return total < MAX_ALLOC;
}

ImgLevels ImgMemAlloc(uint32_t format, Coord2u dims, uint32_t levels, uint32_t** palette) {
    ASSERT(format < GR_FORMATS);
    const bool paletted = ImgFmtClassify(format) & IMG_FMT_PALETTED;
    // The caller's pointer is cleared before the local one is dropped; a null argument then tells
    // ImgMemAllocBits to reserve no palette space.
    if (palette && !paletted) {
        *palette = nullptr;
        palette = nullptr;
    }
    return ImgMemAllocBits(ImgFmtGetBitCount(format), ImgFmtGetBlockDims(format), dims, levels,
                           palette);
}

ImgLevels* ImgMemAllocCubeBits(uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                               uint32_t levels) {
    CheckBlockSize(blockSize);
    levels = LimitLevels(dims, levels);
    ASSERT(levels);
    const uint32_t levelSlots = SlotsFor(levels);
    const ImgMemLayout layout =
        ImgMemCalcLayout(bitCount, blockSize, dims, levels, levelSlots, false);
    ASSERT(!layout.paletteBytes);
    const size_t faceBytes = CubeFaceBytes(layout.slotBytes + layout.levelBytes);
    const size_t headBytes = 6 * sizeof(void*);
    uint8_t* block = static_cast<uint8_t*>(MemAlloc(headBytes + 6 * faceBytes, 0, MEM_HERE));
    ImgLevels* faces = reinterpret_cast<ImgLevels*>(block);
    for (int f = 0; f < 6; ++f) {
        // Each face area is laid out like an unpaletted image block of its own, with offsets
        // counted from the area. The areas belong to the one allocation, so only the returned
        // pointer may be freed.
        uint8_t* area = block + headBytes + f * faceBytes;
        faces[f] = reinterpret_cast<ImgLevels>(area);
        ImgMemSetSlots(area, bitCount, blockSize, dims, levels, levelSlots, layout.slotBytes);
    }
    return faces;
}

ImgLevels* ImgMemAllocCube(uint32_t format, Coord2u dims, uint32_t levels) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return ImgMemAllocCubeBits(ImgFmtGetBitCount(format), ImgFmtGetBlockDims(format), dims, levels);
}

ImgLevels ImgMemSetLevelCountBits(ImgLevels block, uint32_t bitCount, Coord2u blockSize,
                                  Coord2u dims, uint32_t levels) {
    CheckBlockSize(blockSize);
    levels = LimitLevels(dims, levels);
    ASSERT(levels);
    // The old count comes from scanning to the first null slot, so the block must have a properly
    // ended table.
    uint32_t prevLevels = 0;
    while (block[prevLevels])
        ++prevLevels;
    ASSERT(prevLevels);
    if (levels == prevLevels)
        return block;

    uint8_t* base = reinterpret_cast<uint8_t*>(block);
    // This holds only for a block without a palette, where the smallest level starts right after
    // the table.
    const size_t levelSlots = size_t(block[prevLevels - 1] - base) / sizeof(void*);
    // The existing table can serve only if it has room for the new levels and the closing null.
    if (levelSlots >= size_t(levels) + 1) {
        const size_t first = levelSlots * sizeof(void*);
        const size_t total = first + LevelBytes(bitCount, blockSize, dims, levels);
        // Levels are added or dropped at the far end of the block, so the kept ones stay at their
        // offsets and only the slots need renumbering. Going from 8 to 9 levels, old level 0
        // becomes level 1 without its bytes moving. If the resize in place fails, the copy below
        // takes over.
        if (MemRealloc(block, total, MEM_FLAG_IN_PLACE, MEM_HERE)) {
            ImgMemSetSlots(block, bitCount, blockSize, dims, levels, uint32_t(levelSlots), first);
            return block;
        }
    }

    ImgLevels fresh = ImgMemAllocBits(bitCount, blockSize, dims, levels, nullptr);
    if (levels > prevLevels) {
        const uint32_t d = levels - prevLevels;
        // Old level i - d has the dims of new level i. The d largest levels receive no data here,
        // so the caller has to fill them.
        for (uint32_t i = d; i < levels; ++i)
            MemCopy(fresh[i], block[i - d], ImgCalcLevelSize(bitCount, blockSize, dims, i));
    } else {
        // Going from 9 levels to 7 gives d = 2, so new level 0 is copied from old level 2 and the
        // two largest are left behind.
        const uint32_t d = prevLevels - levels;
        for (uint32_t i = 0; i < levels; ++i)
            MemCopy(fresh[i], block[i + d], ImgCalcLevelSize(bitCount, blockSize, dims, i));
    }
    // The old block is released only after the copies, and pointers into it are dead from here on;
    // callers must go on with the returned block.
    MemFree(block);
    return fresh;
}

ImgLevels ImgMemSetLevelCount(ImgLevels block, uint32_t format, Coord2u dims, uint32_t levels) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return ImgMemSetLevelCountBits(block, ImgFmtGetBitCount(format), ImgFmtGetBlockDims(format),
                                   dims, levels);
}

bool ImgMemValidate(const void* block, uint32_t format, Coord2u dims, uint32_t levels,
                    bool withPalette) {
    if (!block)
        return false;
    ASSERT(format < GR_FORMATS);
    const uint32_t bitCount = ImgFmtGetBitCount(format);
    const Coord2u blockSize = ImgFmtGetBlockDims(format);
    levels = LimitLevels(dims, levels);
    const bool palette = withPalette && (ImgFmtClassify(format) & IMG_FMT_PALETTED);
    const size_t usable = MemSize(block);
    // The block must be large enough for the levels and a closing null before slots[levels - 1]
    // may be read.
    if (usable <= (size_t(levels) + 1) * sizeof(void*))
        return false;
    const uint8_t* base = static_cast<const uint8_t*>(block);
    uint8_t* const* slots = static_cast<uint8_t* const*>(block);
    const size_t paletteBytes = palette ? PALETTE_BYTES : 0;
    const size_t levelSlots = DerivedSlots(base, slots, levels, paletteBytes);
    if (levelSlots <= levels)
        return false;
    const size_t first = levelSlots * sizeof(void*) + paletteBytes;
    const size_t needed = first + LevelBytes(bitCount, blockSize, dims, levels);
    // The lower bound keeps the table and levels inside the block before SlotsMatch reads the
    // derived number of slots. The upper bound allows 4096 bytes of excess and refuses a block
    // much larger than the layout needs.
    if (usable < needed || usable > needed + VALIDATE_SLACK)
        return false;
    return SlotsMatch(base, slots, bitCount, blockSize, dims, levels, levelSlots, first);
}

bool ImgMemValidateCubeBits(const void* block, uint32_t bitCount, Coord2u blockSize, Coord2u dims,
                            uint32_t levels) {
    if (!block)
        return false;
    levels = LimitLevels(dims, levels);
    const size_t usable = MemSize(block);
    // Six face pointers plus the first face's levels and closing null make levels + 7 pointers.
    if (usable <= (size_t(levels) + 7) * sizeof(void*))
        return false;
    const uint8_t* base = static_cast<const uint8_t*>(block);
    uint8_t* const* const* faces = static_cast<uint8_t* const* const*>(block);
    const size_t headBytes = 6 * sizeof(void*);
    const uint8_t* face0 = base + headBytes;
    // The first face pointer has to be confirmed before DerivedSlots reads through it.
    if (reinterpret_cast<const uint8_t*>(faces[0]) != face0)
        return false;
    // The slot count is taken from the first face and then demanded of all six, since they share
    // one stride.
    const size_t levelSlots = DerivedSlots(face0, faces[0], levels, 0);
    if (levelSlots <= levels)
        return false;
    const size_t faceBytes =
        CubeFaceBytes(levelSlots * sizeof(void*) + LevelBytes(bitCount, blockSize, dims, levels));
    const size_t needed = headBytes + 6 * faceBytes;
    if (usable < needed || usable > needed + VALIDATE_SLACK)
        return false;
    for (int f = 0; f < 6; ++f) {
        const uint8_t* area = face0 + f * faceBytes;
        // As with the first face, the pointer is compared before SlotsMatch follows it.
        if (reinterpret_cast<const uint8_t*>(faces[f]) != area)
            return false;
        if (!SlotsMatch(area, faces[f], bitCount, blockSize, dims, levels, levelSlots,
                        levelSlots * sizeof(void*)))
            return false;
    }
    return true;
}

bool ImgMemValidateCube(const void* block, uint32_t format, Coord2u dims, uint32_t levels) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    return ImgMemValidateCubeBits(block, ImgFmtGetBitCount(format), ImgFmtGetBlockDims(format),
                                  dims, levels);
}
