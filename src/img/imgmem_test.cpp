/*
 * Checks block layouts against hand-worked offsets, then validation, level changes, cube blocks
 * and the size limits. Expected offsets are multiples of the pointer size, so they hold for any
 * pointer width.
 */
#include "img/imgmem.h"

#include "base/rtl/mem.h"
#include "img/imgfmt.h"

#include <gtest/gtest.h>

namespace {

// Counts levels as far as the first null slot, so it relies on the closing null that the
// allocators write.
uint32_t CountSlots(ImgLevels block) {
    uint32_t n = 0;
    while (block[n])
        ++n;
    return n;
}

TEST(ImgMemTest, Dxt1FullChainLayout) {
    ImgLevels block = ImgMemAlloc(GR_FORMAT_DXT1, {256, 256}, 0, nullptr);
    // A side of 256 halves to 1 in eight steps, which gives 9 levels and 9 + 5 = 14 slots.
    ASSERT_EQ(CountSlots(block), 9u);
    uint8_t* base = reinterpret_cast<uint8_t*>(block);
    // 14 slots, then the levels smallest first.
    const uint32_t sizes[9] = {32768, 8192, 2048, 512, 128, 32, 8, 8, 8};
    size_t offset = 14 * sizeof(void*);
    for (int i = 8; i >= 0; --i) {
        EXPECT_EQ(size_t(block[i] - base), offset) << i;
        offset += sizes[i];
    }
    EXPECT_EQ(offset - 14 * sizeof(void*), 43704u);
    for (int i = 9; i < 14; ++i)
        EXPECT_EQ(block[i], nullptr);
    EXPECT_TRUE(ImgMemValidate(block, GR_FORMAT_DXT1, {256, 256}, 0, false));
    // With 8 levels, level 7 is taken for the smallest. On 8-byte pointers its offset of 120 reads
    // as 15 slots and the sizes still add up, but slot 8 should then be null and is not.
    EXPECT_FALSE(ImgMemValidate(block, GR_FORMAT_DXT1, {256, 256}, 8, false));
    // DXT5 blocks take 16 bytes instead of 8, so the expected levels are twice as large.
    EXPECT_FALSE(ImgMemValidate(block, GR_FORMAT_DXT5, {256, 256}, 0, false));
    // Slot 12 lies past the last level; a pointer there must fail even though the levels
    // themselves are intact.
    block[12] = block[0];
    EXPECT_FALSE(ImgMemValidate(block, GR_FORMAT_DXT1, {256, 256}, 0, false));
    MemFree(block);
}

TEST(ImgMemTest, PalettedAndSmallBlocks) {
    uint32_t* palette = nullptr;
    ImgLevels block = ImgMemAlloc(GR_FORMAT_P8, {4, 4}, 1, &palette);
    uint8_t* base = reinterpret_cast<uint8_t*>(block);
    // One level needs only 6 slots, so the minimum of 12 applies, and the 1024 bytes of palette
    // sit between the table and the pixels.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(palette) - base, ptrdiff_t(12 * sizeof(void*)));
    EXPECT_EQ(block[0] - base, ptrdiff_t(12 * sizeof(void*) + 1024));
    EXPECT_EQ(CountSlots(block), 1u);
    EXPECT_TRUE(ImgMemValidate(block, GR_FORMAT_P8, {4, 4}, 1, true));
    MemFree(block);

    // A non-null start value shows that the call really clears the pointer for an unpaletted
    // format.
    uint32_t* none = reinterpret_cast<uint32_t*>(1);
    block = ImgMemAlloc(GR_FORMAT_ARGB8888, {4, 4}, 10, &none);
    EXPECT_EQ(none, nullptr);
    // Ten levels are asked for, but 4x4 has only 4, 2 and 1.
    EXPECT_EQ(CountSlots(block), 3u);
    MemFree(block);

    block = ImgMemAlloc(GR_FORMAT_ARGB8888, {1, 1}, 1, nullptr);
    EXPECT_EQ(block[0] - reinterpret_cast<uint8_t*>(block), ptrdiff_t(12 * sizeof(void*)));
    EXPECT_FALSE(ImgMemValidate(nullptr, GR_FORMAT_ARGB8888, {1, 1}, 1, false));
    MemFree(block);
}

TEST(ImgMemTest, OversizedBlockFailsValidation) {
    ImgLevels block = ImgMemAlloc(GR_FORMAT_ARGB8888, {8, 8}, 0, nullptr);
    const size_t bytes = MemSize(block);
    // The extra 8192 bytes exceed the 4096 that validation allows.
    void* big = MemAlloc(bytes + 8192, 0, MEM_HERE);
    MemCopy(big, block, bytes);
    // Rebase the copied slots onto the new block.
    ImgLevels slots = static_cast<ImgLevels>(big);
    // An 8x8 image has 4 levels; the remaining slots were copied as nulls and need no rebasing.
    // The layout is therefore right, and only the size can cause the refusal.
    for (uint32_t i = 0; i < 4; ++i)
        slots[i] = static_cast<uint8_t*>(big) + (block[i] - reinterpret_cast<uint8_t*>(block));
    EXPECT_FALSE(ImgMemValidate(big, GR_FORMAT_ARGB8888, {8, 8}, 0, false));
    MemFree(big);
    MemFree(block);
}

TEST(ImgMemTest, AddAndDropLargestLevel) {
    ImgLevels block = ImgMemAlloc(GR_FORMAT_ARGB8888, {128, 128}, 8, nullptr);
    // Level i is filled with i + 1, so a level can be recognised after its index has changed.
    for (uint32_t i = 0; i < 8; ++i)
        MemSet(block[i], uint8_t(i + 1), ImgFmtCalcLevelSize(GR_FORMAT_ARGB8888, {128, 128}, i));
    ImgLevels grown = ImgMemSetLevelCount(block, GR_FORMAT_ARGB8888, {256, 256}, 9);
    ASSERT_EQ(CountSlots(grown), 9u);
    // Old level i - 1 is now level i and still holds the value i. Level 0 is new and has no
    // defined contents, so the loop starts at 1.
    for (uint32_t i = 1; i < 9; ++i)
        EXPECT_EQ(grown[i][0], uint8_t(i)) << i;
    EXPECT_TRUE(ImgMemValidate(grown, GR_FORMAT_ARGB8888, {256, 256}, 9, false));

    ImgLevels shrunk = ImgMemSetLevelCount(grown, GR_FORMAT_ARGB8888, {64, 64}, 7);
    ASSERT_EQ(CountSlots(shrunk), 7u);
    for (uint32_t i = 0; i < 7; ++i) {
        const uint32_t size = ImgFmtCalcLevelSize(GR_FORMAT_ARGB8888, {64, 64}, i);
        // Two levels were dropped, so level i was level i + 2 before and holds that value. The
        // last byte is checked as well, to show that the whole level survived.
        EXPECT_EQ(shrunk[i][0], uint8_t(i + 2)) << i;
        EXPECT_EQ(shrunk[i][size - 1], uint8_t(i + 2)) << i;
    }
    MemFree(shrunk);
    // The format is checked before the block is touched, so the null block does not matter here.
    EXPECT_DEATH(ImgMemSetLevelCount(nullptr, GR_FORMAT_P8, {4, 4}, 1), "IMG_FMT_PALETTED");
}

TEST(ImgMemTest, CubeBlock) {
    ImgLevels* faces = ImgMemAllocCube(GR_FORMAT_DXT5, {16, 16}, 0);
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(CountSlots(faces[f]), 5u);
        MemSet(faces[f][0], uint8_t(f), ImgFmtCalcLevelSize(GR_FORMAT_DXT5, {16, 16}, 0));
    }
    // The faces are read back only after all six were filled, so that overlapping faces would show
    // up as overwritten values.
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(faces[f][0][0], uint8_t(f));
    EXPECT_TRUE(ImgMemValidateCube(faces, GR_FORMAT_DXT5, {16, 16}, 0));
    EXPECT_FALSE(ImgMemValidateCube(faces, GR_FORMAT_DXT5, {16, 16}, 4));
    // The damage is in a later face, which shows that validation goes beyond the first one.
    faces[3][2] = nullptr;
    EXPECT_FALSE(ImgMemValidateCube(faces, GR_FORMAT_DXT5, {16, 16}, 0));
    MemFree(faces);
    EXPECT_DEATH(ImgMemAllocCube(GR_FORMAT_P8, {4, 4}, 1), "IMG_FMT_PALETTED");
}

// 4x4 ARGB 8888 with its full chain is 84 bytes of levels per face: the next face's slot
// table must still start on a pointer boundary.
TEST(ImgMemTest, CubeFacesStayPointerAligned) {
    ImgLevels* faces = ImgMemAllocCube(GR_FORMAT_ARGB8888, {4, 4}, 0);
    for (int f = 0; f < 6; ++f) {
        // With 8-byte pointers a face takes 96 + 84 = 180 bytes, so without padding the second
        // table would start 4 bytes off a boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(faces[f]) % alignof(void*), 0u) << "face " << f;
        EXPECT_EQ(CountSlots(faces[f]), 3u);
    }
    EXPECT_TRUE(ImgMemValidateCube(faces, GR_FORMAT_ARGB8888, {4, 4}, 0));
    MemFree(faces);
}

// What the readers ask before they allocate: every level of the chain, and six of them for a
// cube map. Each size here fits at one level or one face and not as the whole.
TEST(ImgMemTest, FitsMeasuresWhatTheAllocationTakes) {
    struct Case {
        uint32_t format;
        Coord2u dims;
        bool chain, cube;
    };
    const Case cases[] = {
        {GR_FORMAT_ARGB8888, {21000, 21000}, false, false}, // 1.76 GB a level, 2.35 GB a chain
        {GR_FORMAT_ARGB8888, {10000, 10000}, true, false},  // 533 MB a chain, 3.2 GB six
        {GR_FORMAT_DXT1, {16384, 16384}, true, true},       // 179 MB a chain, 1.07 GB six
        {GR_FORMAT_ARGB8888, {4, 4}, true, true},
    };
    for (const Case& c : cases) {
        // A single level must fit in every case, so a refusal on the following lines comes from
        // the chain or the six faces.
        EXPECT_TRUE(ImgMemFits(c.format, c.dims, 1)) << c.dims.x;
        EXPECT_EQ(ImgMemFits(c.format, c.dims, 0), c.chain) << c.dims.x;
        EXPECT_EQ(ImgMemFitsCube(c.format, c.dims, 0), c.cube) << c.dims.x;
    }
    EXPECT_FALSE(ImgMemFitsCube(GR_FORMAT_P8, {4, 4}, 0)); // cube blocks hold no palette
}

} // namespace
