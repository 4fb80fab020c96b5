#include "base/rtl/blockalloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

TEST(BlockAllocTest, ChunksGrowWithinTheirBounds) {
    struct Case {
        size_t size;
        std::vector<unsigned> chunks; // block counts of successive chunks
    } cases[] = {
        {16, {16, 32, 64, 128, 256, 512, 1024, 2048, 2048}},
        {200, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
        {1000, {1, 2, 4}},
        {1, {32, 64}}, // blocks hold at least a pointer
    };
    for (const Case& c : cases) {
        CBlockAlloc pool;
        std::set<void*> live;
        for (unsigned want : c.chunks) {
            // Every chunk so far is used up, so this block comes from a new chunk.
            void* block = pool.Alloc(c.size, "BlockTest");
            std::memset(block, 0x5A, c.size);
            ASSERT_TRUE(live.insert(block).second);
            EXPECT_EQ(pool.LastChunkCount(), want) << c.size;
            // Use up the rest of this chunk.
            for (unsigned i = 1; i < want; ++i) {
                block = pool.Alloc(c.size, "BlockTest");
                std::memset(block, 0x5A, c.size);
                ASSERT_TRUE(live.insert(block).second);
            }
        }
    }
}

TEST(BlockAllocTest, FreedBlocksAreReusedFirst) {
    CBlockAlloc pool;
    void* a = pool.Alloc(24, "BlockTest");
    void* b = pool.Alloc(24, "BlockTest");
    EXPECT_NE(a, b);
    pool.Free(a);
    pool.Free(b);
    EXPECT_EQ(pool.Alloc(24, "BlockTest"), b);
    EXPECT_EQ(pool.Alloc(24, "BlockTest"), a);
    pool.FreeAll();
    EXPECT_EQ(pool.LastChunkCount(), 0u);
    EXPECT_NE(pool.Alloc(24, "BlockTest"), nullptr);
}
