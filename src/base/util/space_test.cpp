/*
 * Checks the scratch pool, mostly on local CSpace objects whose counters show whether a block was
 * reused, grown or released, and then MemCopyWords. Single-threaded tests fix the choice of block,
 * the 64 KB limit and the extent of zero filling. Two threaded tests look for blocks handed out
 * twice and for stale contents, and death tests cover misuse. A local pool asserts in its
 * destructor that its blocks are free, so each test has to return what it takes.
 */
#include "base/util/space.h"

#include "base/util/space_local.h"

#include <gtest/gtest.h>

#include <barrier>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

TEST(SpaceTest, ReleasedBlockServesASmallerRequest) {
    CSpace space;
    void* p = space.Alloc(1000, false);
    space.Free(p);
    // The block keeps its full capacity of 1000 although only 10 bytes are asked for.
    void* q = space.Alloc(10, false);
    EXPECT_EQ(q, p);
    EXPECT_EQ(space.Capacity(q), 1000u);
    EXPECT_EQ(space.FreeCount(), 0u);
    space.Free(q);
}

TEST(SpaceTest, LargestFreeBlockComesFirstAndSmallOnesGrow) {
    CSpace space;
    void* small = space.Alloc(1024, false);
    void* large = space.Alloc(8192, false);
    space.Free(small);
    space.Free(large);
    // The free blocks hold 1024 and 8192 bytes; the larger is taken although 2048 would be nearer
    // to the smaller.
    void* a = space.Alloc(2048, false);
    EXPECT_EQ(a, large);
    EXPECT_EQ(space.Capacity(a), 8192u);
    // Only the 1 KB block is left: it is grown to exactly the request, not replaced.
    void* b = space.Alloc(2048, false);
    EXPECT_EQ(space.Capacity(b), 2048u);
    EXPECT_EQ(space.FreeCount(), 0u);
    EXPECT_EQ(space.BlockCount(), 2u);
    std::memset(b, 0x5A, 2048); // the whole grown block is usable
    space.Free(a);
    space.Free(b);
    EXPECT_EQ(space.FreeCount(), 2u);
}

TEST(SpaceTest, FreeBlocksComeOutLargestFirst) {
    CSpace space;
    const size_t sizes[] = {300, 100, 500, 200, 400};
    std::vector<void*> blocks;
    // All five are allocated before the first is freed, so none is reused and each keeps its own
    // size.
    for (size_t size : sizes)
        blocks.push_back(space.Alloc(size, false));
    for (void* block : blocks)
        space.Free(block);
    const uint32_t want[] = {500, 400, 300, 200, 100};
    std::vector<void*> again;
    for (uint32_t capacity : want) {
        // One byte fits in every block, so the capacities that come back show the queue order
        // alone.
        void* block = space.Alloc(1, false);
        EXPECT_EQ(space.Capacity(block), capacity);
        again.push_back(block);
    }
    // All free blocks are in use now, so the next request makes a new block of its own size.
    void* fresh = space.Alloc(50, false);
    EXPECT_EQ(space.Capacity(fresh), 50u);
    again.push_back(fresh);
    for (void* block : again)
        space.Free(block);
}

TEST(SpaceTest, OnlyBlocksUpTo64KBAreKept) {
    struct Case {
        size_t bytes;
        bool kept;
    } cases[] = {{1, true}, {65536, true}, {65537, false}, {100 * 1024, false}};
    for (const Case& c : cases) {
        // A new pool for each case, so the counts start from zero.
        CSpace space;
        void* p = space.Alloc(c.bytes, false);
        space.Free(p);
        EXPECT_EQ(space.FreeCount(), c.kept ? 1u : 0u) << c.bytes;
        EXPECT_EQ(space.BlockCount(), c.kept ? 1u : 0u) << c.bytes;
    }
    // A large request never takes a kept block, however big that block is.
    CSpace space;
    void* kept = space.Alloc(65536, false);
    space.Free(kept);
    void* large = space.Alloc(100 * 1024, false);
    EXPECT_NE(large, kept);
    EXPECT_EQ(space.FreeCount(), 1u);
    EXPECT_EQ(space.Capacity(large), 100u * 1024);
    space.Free(large);
    // The 100 KB block went straight back to the heap, leaving only the kept one.
    EXPECT_EQ(space.BlockCount(), 1u);
}

TEST(SpaceTest, ZeroFillCoversOnlyTheRequest) {
    CSpace space;
    auto* p = static_cast<uint8_t*>(space.Alloc(64, false));
    std::memset(p, 0xAB, 64);
    space.Free(p);
    auto* q = static_cast<uint8_t*>(space.Alloc(16, true));
    // Fatal on failure, because the loop up to index 63 would run past a fresh 16-byte block.
    ASSERT_EQ(q, p);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(q[i], 0) << i;
    for (int i = 16; i < 64; ++i)
        EXPECT_EQ(q[i], 0xAB) << i;
    space.Free(q);
    // A grown block is zeroed over the whole request.
    auto* r = static_cast<uint8_t*>(space.Alloc(4096, true));
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(r[i], 0) << i;
    space.Free(r);
}

TEST(SpaceTest, ManyBlocksStayDistinctAndFindable) {
    // Enough blocks to grow the table well past its first slots.
    CSpace space;
    std::set<void*> seen;
    std::vector<void*> blocks;
    for (unsigned i = 0; i < 300; ++i) {
        // Sizes run from 16 to 315 without a repeat, so the capacity check below proves that each
        // pointer finds its own record.
        void* block = space.Alloc(16 + i, false);
        EXPECT_TRUE(seen.insert(block).second);
        blocks.push_back(block);
    }
    EXPECT_EQ(space.BlockCount(), 300u);
    for (unsigned i = 0; i < 300; ++i)
        EXPECT_EQ(space.Capacity(blocks[i]), 16 + i);
    for (void* block : blocks)
        space.Free(block);
    EXPECT_EQ(space.FreeCount(), 300u);
}

TEST(SpaceTest, ProcessPoolServesAndReleases) {
    auto* p = static_cast<uint8_t*>(SpaceAlloc(5460, true));
    auto* q = static_cast<uint8_t*>(SpaceAlloc(16376, true));
    EXPECT_NE(p, q);
    EXPECT_EQ(p[5459], 0);
    EXPECT_EQ(q[0], 0);
    // Without these calls the process-wide pool would fail its own check at exit.
    SpaceFree(p);
    SpaceFree(q);
}

TEST(SpaceTest, ThreadsNeverShareABlock) {
    // Every round, each thread takes a few blocks and holds them until all threads have theirs,
    // so a block handed out twice shows up in the shared set and in the fill patterns.
    constexpr unsigned THREADS = 6, ROUNDS = 200, HELD = 3;
    CSpace space;
    std::mutex liveLock;
    std::set<void*> live;
    unsigned duplicates = 0, corrupted = 0;
    // The first barrier makes all 18 blocks be held at the same moment; the second keeps the next
    // round from allocating until they are all returned.
    std::barrier<> allHolding(THREADS), allFreed(THREADS);

    // The threads start together: each waits for the gate to open.
    std::mutex gateLock;
    std::condition_variable gateCv;
    bool open = false;

    auto worker = [&](unsigned id) {
        {
            std::unique_lock<std::mutex> lock(gateLock);
            gateCv.wait(lock, [&] { return open; });
        }
        std::mt19937 rng(id * 7919 + 1);
        // Sizes reach 98304 bytes, so about a third are over the limit and take the path that
        // bypasses the queue.
        std::uniform_int_distribution<size_t> sizeOf(1, 3 * SPACE_MAX_KEPT_BYTES / 2);
        for (unsigned round = 0; round < ROUNDS; ++round) {
            void* held[HELD];
            size_t bytes[HELD];
            // Within a round the six values differ by at most 5 * 37 = 185, so they stay distinct
            // as bytes and another thread's write shows.
            const uint8_t pattern = uint8_t(id * 37 + round);
            for (unsigned i = 0; i < HELD; ++i) {
                bytes[i] = sizeOf(rng);
                held[i] = space.Alloc(bytes[i], false);
                std::memset(held[i], pattern, bytes[i]);
                std::lock_guard<std::mutex> lock(liveLock);
                if (!live.insert(held[i]).second)
                    ++duplicates;
            }
            allHolding.arrive_and_wait();
            for (unsigned i = 0; i < HELD; ++i) {
                const auto* data = static_cast<const uint8_t*>(held[i]);
                bool intact = true;
                // Samples every 251st byte to stay quick; the last byte is checked separately
                // because the steps may miss it.
                for (size_t b = 0; b < bytes[i]; b += 251)
                    intact = intact && data[b] == pattern;
                intact = intact && data[bytes[i] - 1] == pattern;
                {
                    std::lock_guard<std::mutex> lock(liveLock);
                    // The address leaves the set before Free, after which the pool may hand it out
                    // again.
                    live.erase(held[i]);
                    if (!intact)
                        ++corrupted;
                }
                space.Free(held[i]);
            }
            allFreed.arrive_and_wait();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned id = 0; id < THREADS; ++id)
        threads.emplace_back(worker, id);
    {
        // Set under the same mutex the waiters use, so a thread cannot test the flag, miss the
        // notification and then sleep for good.
        std::lock_guard<std::mutex> lock(gateLock);
        open = true;
    }
    gateCv.notify_all();
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(duplicates, 0u);
    EXPECT_EQ(corrupted, 0u);
    EXPECT_TRUE(live.empty());
    // Every block left is free, and reuse kept the pool to about what was ever held at once.
    EXPECT_EQ(space.BlockCount(), space.FreeCount());
    // A block small enough to keep is created only when the queue is empty, that is, with at most
    // 17 others in use. So no more than 18 can be left.
    EXPECT_LE(space.FreeCount(), THREADS * HELD);
}

TEST(SpaceTest, ThreadsChurnWithoutRounds) {
    // Free-running allocation and release from several threads against the process pool.
    constexpr unsigned THREADS = 4, ITERATIONS = 500;
    std::mutex gateLock;
    std::condition_variable gateCv;
    bool open = false;
    // Atomic because the workers count failures without a lock.
    std::atomic<unsigned> bad{0};
    auto worker = [&](unsigned id) {
        {
            std::unique_lock<std::mutex> lock(gateLock);
            gateCv.wait(lock, [&] { return open; });
        }
        std::mt19937 rng(id + 11);
        for (unsigned i = 0; i < ITERATIONS; ++i) {
            // This counts words, so the largest request is 36000 bytes, below the limit, and the
            // blocks go back into the pool for reuse.
            const size_t bytes = 1 + rng() % 9000;
            auto* p = static_cast<uint32_t*>(SpaceAlloc(bytes * 4, true));
            for (size_t w = 0; w < bytes; ++w)
                if (p[w] != 0)
                    ++bad;
            // The value is never 0, so words left by an earlier user would be noticed if a reused
            // block were not cleared.
            for (size_t w = 0; w < bytes; ++w)
                p[w] = id + 1;
            for (size_t w = 0; w < bytes; w += 97)
                if (p[w] != id + 1)
                    ++bad;
            SpaceFree(p);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned id = 0; id < THREADS; ++id)
        threads.emplace_back(worker, id);
    {
        std::lock_guard<std::mutex> lock(gateLock);
        open = true;
    }
    gateCv.notify_all();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0u);
}

// Each statement dies in a child process, so the parent's pool stays empty and passes its own
// check at the end.
TEST(SpaceDeathTest, MisuseFailsItsAssertion) {
    CSpace space;
    int local = 0;
    EXPECT_DEATH(space.Free(&local), "space");
    EXPECT_DEATH(space.Free(nullptr), "space");
    EXPECT_DEATH(space.Alloc(0, false), "bytes > 0");
    // Only the exact start of a block is known to the table; a pointer one byte further is not
    // found.
    EXPECT_DEATH(
        {
            void* p = space.Alloc(16, false);
            space.Free(static_cast<uint8_t*>(p) + 1);
        },
        "space");
    EXPECT_DEATH(
        {
            void* p = space.Alloc(16, false);
            space.Free(p);
            space.Free(p);
        },
        "IsLinked");
    // The block is still in use when leaky goes out of scope, which trips the destructor's check.
    EXPECT_DEATH(
        {
            CSpace leaky;
            leaky.Alloc(16, false);
        },
        "spaceReleased");
}

TEST(MemCopyWordsTest, CopiesForwardOneWordAtATime) {
    struct Case {
        unsigned destOffset, sourceOffset, count;
        // The whole array is compared, so words outside the copied range are checked for being
        // untouched.
        uint32_t want[6];
    } cases[] = {
        {0, 3, 0, {1, 2, 3, 4, 5, 6}}, // nothing copied
        {0, 3, 3, {4, 5, 6, 4, 5, 6}},
        // Overlap with the destination one word above the source: each copied word is read
        // again as the next source word.
        {1, 0, 5, {1, 1, 1, 1, 1, 1}},
        {0, 1, 5, {2, 3, 4, 5, 6, 6}},
    };
    for (const Case& c : cases) {
        // Rebuilt for each case, since the copy changes the array in place.
        uint32_t words[6] = {1, 2, 3, 4, 5, 6};
        MemCopyWords(words + c.destOffset, words + c.sourceOffset, c.count);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(words[i], c.want[i]) << c.destOffset << " " << c.count << " " << i;
    }
}
