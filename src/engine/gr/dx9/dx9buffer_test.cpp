/*
 * Checks the vertex and index buffer allocator on a test device that logs its calls and can be
 * told to fail them. Each fixture test opens a context, allocates ranges, drives locks, binds or
 * frame ends, and reads the outcome from the block counts, the allocation records and the call
 * log. It ends by releasing all blocks. The triangle sort at the end works on plain arrays and
 * needs no device.
 */
#include "engine/gr/dx9/dx9_test_util.h"
#include "engine/gr/dx9/dx9buffer.h"

#include <vector>

namespace {

class DxBufferTest : public dxtest::DxDeviceTest {
  protected:
    // Walks the log from the newest call back; with no lock logged the answer is all ones, which
    // equals none of the flag sets expected here.
    uint32_t LastLockFlags() {
        for (uint32_t i = D9CheckLogCount(); i-- > 0;)
            if (D9CheckLogAt(i)->call == D9_CALL_LOCK)
                return D9CheckLogAt(i)->args[3];
        return ~0u;
    }
};

TEST_F(DxBufferTest, SharedOrDedicatedByRequestSize) {
    DxDeviceContext* c = Open();
    struct Case {
        uint32_t bytes;
        uint32_t capacity;
    } cases[] = {{174761, DX_BUFFER_BLOCK_BYTES}, {174762, 174762}, {500000, 500000}};
    // The first two sizes are one byte apart and pin the switch: 174761 bytes go into a block of
    // the shared capacity, 174762 get a block of exactly their own size.
    for (const Case& k : cases) {
        DxBufferAlloc* a = DxBufferAllocate(c, true, 1, k.bytes, false);
        ASSERT_NE(a, nullptr);
        uint32_t capacity, highWater, live;
        bool dynamic;
        DxBufferBlockInfo(a->buffer, &capacity, &highWater, &live, &dynamic);
        EXPECT_EQ(capacity, k.capacity) << k.bytes;
        EXPECT_EQ(live, k.bytes);
        EXPECT_EQ(a->offset, 0u);
    }
    DxBufferReleaseAll(c);
}

TEST_F(DxBufferTest, PlacementAlignsToTheStrideAndKeepsDynamicApart) {
    DxDeviceContext* c = Open();
    DxBufferAlloc* a = DxBufferAllocate(c, true, 24, 10, false); // 240 bytes
    DxBufferAlloc* b = DxBufferAllocate(c, true, 36, 3, false);  // next multiple of 36: 252
    DxBufferAlloc* d = DxBufferAllocate(c, true, 24, 1, true);   // a block of its own kind
    DxBufferAlloc* i = DxBufferAllocate(c, false, 2, 6, false);  // indices apart
    ASSERT_TRUE(a && b && d && i);
    EXPECT_EQ(b->buffer, a->buffer);
    EXPECT_EQ(b->offset, 252u);
    // The reservation covers the data, 3 * 36 = 108 bytes, and the 12 bytes of padding from 240 to
    // 252.
    EXPECT_EQ(b->reserved, 108u + 12u);
    uint32_t first, count;
    // The range counts in vertices, not bytes: 252 / 36 = 7. This is why an offset has to be a
    // multiple of the stride.
    DxBufferGetRange(b, &first, &count);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(count, 3u);
    EXPECT_NE(d->buffer, a->buffer);
    EXPECT_NE(i->buffer, a->buffer);
    // One block is shared by a and b; the dynamic vertices and the indices have one each.
    EXPECT_EQ(DxBufferBlockCount(c), 3u);
    // A request that does not fit the rest of a block starts a new one.
    DxBufferAlloc* e = DxBufferAllocate(c, true, 4, 65000, false);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->buffer, a->buffer);
    DxBufferReleaseAll(c);
}

TEST_F(DxBufferTest, LockFlagsDiscardOncePerFrame) {
    DxDeviceContext* c = Open();
    DxBufferAlloc* a = DxBufferAllocate(c, true, 16, 4, true);
    DxBufferAlloc* b = DxBufferAllocate(c, true, 16, 4, true);
    DxBufferAlloc* s = DxBufferAllocate(c, true, 16, 4, false);
    ASSERT_TRUE(a && b && s);
    ASSERT_NE(DxBufferLock(c, a), nullptr);
    DxBufferUnlock(a);
    EXPECT_EQ(LastLockFlags(), uint32_t(D9_LOCK_DISCARD | D9_LOCK_NOSYSLOCK));
    ASSERT_NE(DxBufferLock(c, b), nullptr);
    DxBufferUnlock(b);
    // The second lock of the frame must not discard, because a's vertices lie in the same block.
    EXPECT_EQ(LastLockFlags(), uint32_t(D9_LOCK_NOOVERWRITE | D9_LOCK_NOSYSLOCK));
    ASSERT_NE(DxBufferLock(c, s), nullptr);
    DxBufferUnlock(s);
    // A static block is not discarded even on its first lock.
    EXPECT_EQ(LastLockFlags(), uint32_t(D9_LOCK_NOOVERWRITE | D9_LOCK_NOSYSLOCK));
    // The next frame refills the dynamic block from offset 0 and discards again.
    DxBufferEndFrame(c);
    DxBufferAlloc* n = DxBufferAllocate(c, true, 16, 4, true);
    EXPECT_EQ(n->offset, 0u);
    ASSERT_NE(DxBufferLock(c, n), nullptr);
    DxBufferUnlock(n);
    EXPECT_EQ(LastLockFlags(), uint32_t(D9_LOCK_DISCARD | D9_LOCK_NOSYSLOCK));
    // Drivers that mishandle the flags get none.
    c->desc.compatFlags |= COMPAT_LOCK_WITHOUT_FLAGS;
    ASSERT_NE(DxBufferLock(c, s), nullptr);
    DxBufferUnlock(s);
    EXPECT_EQ(LastLockFlags(), 0u);
    DxBufferReleaseAll(c);
}

TEST_F(DxBufferTest, IdleBlocksGoAfterSixHundredFrames) {
    DxDeviceContext* c = Open();
    DxBufferAlloc* a = DxBufferAllocate(c, true, 12, 10, false);
    a->fvf = 0x42;
    // Brings the frame counter to 100, so that the bind below marks the block as used in that
    // frame.
    while (DxBufferFrame(c) < 100)
        DxBufferEndFrame(c);
    DxDrawState state = {};
    DxBufferBindVertices(c, &state, a);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_STREAM_SOURCE), 1u);
    DxBufferBindVertices(c, &state, a); // already bound
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_STREAM_SOURCE), 1u);
    while (DxBufferFrame(c) < 700)
        DxBufferEndFrame(c);
    // 700 - 100 is exactly 600 idle frames, which the block still survives; one frame more removes
    // it.
    DxBufferEndFrame(c); // the end of frame 700
    EXPECT_EQ(DxBufferBlockCount(c), 1u);
    DxBufferEndFrame(c); // the end of frame 701
    EXPECT_EQ(DxBufferBlockCount(c), 0u);
    // The allocation record outlives its block: the buffer pointer is cleared, while the guard
    // value stays intact.
    EXPECT_EQ(a->buffer, nullptr);
    EXPECT_EQ(a->guardValue, BUFFER_GUARD_VALUE);
    DxBufferReleaseAll(c);
}

TEST_F(DxBufferTest, SparseStaticBlocksAreCompacted) {
    DxDeviceContext* c = Open();
    struct Case {
        uint32_t freed, kept;
        bool compacted;
    } cases[] = {{140000, 60000, true}, {134464, 65536, false}};
    // Both cases fill 200000 bytes and free the first part. With 60000 live bytes left the block
    // is given up, with 65536 it stays, so the limit lies between them.
    for (const Case& k : cases) {
        DxBufferAlloc* gone = DxBufferAllocate(c, false, 2, k.freed / 2, false);
        DxBufferAlloc* kept = DxBufferAllocate(c, false, 2, k.kept / 2, false);
        ASSERT_TRUE(gone && kept);
        DxBufferSetCachedIndices(c, 7, kept, 3);
        DxBufferQueueFree(c, gone);
        DxBufferEndFrame(c);
        EXPECT_EQ(kept->buffer == nullptr, k.compacted) << k.kept;
        // The cache still returns the record after compaction has cleared its buffer, so finding
        // an entry does not mean that its data is there.
        EXPECT_EQ(DxBufferGetCachedIndices(c, 7), kept);
        DxBufferDropGeosetIndices(c, 7);
        EXPECT_EQ(DxBufferGetCachedIndices(c, 7), nullptr);
        DxBufferEndFrame(c);
        // Empties the allocator, so the next case does not share a block with this one.
        DxBufferReleaseAll(c);
    }
}

TEST_F(DxBufferTest, DedicatedBlocksGoWithTheirAllocation) {
    DxDeviceContext* c = Open();
    // 32 * 10000 = 320000 bytes, well past the size at which a request gets its own block.
    DxBufferAlloc* big = DxBufferAllocate(c, true, 32, 10000, true);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(DxBufferBlockCount(c), 1u);
    DxBufferEndFrame(c);
    // Gone after a single frame end, without the 600 idle frames that a shared block is given.
    EXPECT_EQ(DxBufferBlockCount(c), 0u);
    DxBufferReleaseAll(c);
    EXPECT_EQ(c->bufferAllocator, nullptr);
}

TEST_F(DxBufferTest, FailedCreationAnswersNullAndDriverErrorsAskForRecreation) {
    DxDeviceContext* c = Open();
    D9CheckFailCall(D9_CALL_CREATE_VERTEX_BUFFER, 1, D9Result(D9_ERR_OUTOFVIDEOMEMORY), 3);
    EXPECT_EQ(DxBufferAllocate(c, true, 4, 4, false), nullptr);
    // The three failed tries together evict managed resources only once.
    EXPECT_EQ(D9CheckCallCount(D9_CALL_EVICT_MANAGED), 1u);
    // Running out of video memory does not ask for a new device; the driver's internal error below
    // does.
    EXPECT_EQ(c->recreateRequested, 0u);
    D9CheckFailCall(D9_CALL_CREATE_INDEX_BUFFER, 1, D9Result(D9_ERR_DRIVERINTERNALERROR), 3);
    EXPECT_EQ(DxBufferAllocate(c, false, 2, 4, false), nullptr);
    EXPECT_EQ(c->recreateRequested, 1u);
    // The third try takes system memory.
    D9CheckFailCall(D9_CALL_CREATE_VERTEX_BUFFER, 1, D9Result(D9_ERR_OUTOFVIDEOMEMORY), 2);
    EXPECT_NE(DxBufferAllocate(c, true, 4, 4, false), nullptr);
    DxBufferReleaseAll(c);
}

TEST(DxBufferSort, TrianglesBackToFrontWithStableTies) {
    // Indexed by vertex number: vertex 1 is the farthest at 5 and vertex 5 the nearest at 0.
    // Triangles with larger keys come first, and the order of the three indices inside each
    // triangle is kept.
    const float depths[6] = {1, 5, 3, 3, 2, 0};
    struct Case {
        uint32_t flags;
        std::vector<uint16_t> in, out;
    } cases[] = {
        // Smallest depth: keys 1, 0, 3 (the tie 3/3 of two triangles broken by index).
        {0x20000, {0, 1, 2, 4, 5, 1, 2, 3, 1}, {2, 3, 1, 0, 1, 2, 4, 5, 1}},
        // Sum: 9, 7, 11.
        {0x40000, {0, 1, 2, 4, 5, 1, 2, 3, 1}, {2, 3, 1, 0, 1, 2, 4, 5, 1}},
        // Largest: 5, 5, 5: all ties, by first index.
        {0x80000, {4, 5, 1, 2, 3, 1, 0, 1, 2}, {0, 1, 2, 2, 3, 1, 4, 5, 1}},
        // Equal keys and equal first index: by the second.
        {0x80000, {2, 3, 1, 2, 2, 1}, {2, 2, 1, 2, 3, 1}},
        // Fewer than two triangles stay as they are.
        {0x20000, {5, 4, 3}, {5, 4, 3}},
    };
    for (const Case& k : cases) {
        std::vector<uint16_t> tris = k.in;
        DxBufferSortTriangles(k.flags, depths, 6, uint32_t(tris.size()), tris.data());
        EXPECT_EQ(tris, k.out) << k.flags;
    }
}

} // namespace
