/*
 * Drives the Direct3D buffer allocator against a checking device that logs each call and can be
 * told to fail some of them. The first tests place, lock, bind, free and age allocations, then
 * read block figures, guard values and logged lock flags; frames pass only when a test calls
 * DxBufferEndFrame, which advances the counter, recycles dynamic blocks and carries out queued
 * frees. The later tests go through the geoset and dynaset entry points, which fill the buffers
 * themselves, and lock the results again to read what was written. Geoset tests that need sorting
 * or skinning install fixed model services, a global setting that their fixture puts back.
 */
#include "dx9/dx9_test_util.h"
#include "dx9/dx9buffer.h"
#include "gr/geoset.h"
#include "gr/gr_test_util.h"
#include "gr/idmgr.h"
#include "gr/matrix.h"
#include "gr/streak.h"
#include "gr/vertex.h"

#include <cstring>
#include <vector>

namespace {

class DxBufferTest : public dxtest::DxDeviceTest {
  protected:
    // Walks the call log from the newest entry backwards, so it reports the latest lock whatever
    // was logged after it. With no lock in the log it answers all bits set, which matches none of
    // the flag values the tests compare with.
    uint32_t LastLockFlags() {
        for (uint32_t i = D9CheckLogCount(); i-- > 0;)
            if (D9CheckLogAt(i)->call == D9_CALL_LOCK)
                return D9CheckLogAt(i)->args[3];
        return ~0u;
    }
};

// The shared limit is 2 * 262144 / 3 = 174762 after integer division, and the comparison is
// strict: 174761 bytes still go into a 256 KB block, while 174762 already get a buffer of exactly
// their own size.
TEST_F(DxBufferTest, SharedOrDedicatedByRequestSize) {
    DxDeviceContext* c = Open();
    struct Case {
        uint32_t bytes;
        uint32_t capacity;
    } cases[] = {{174761, DX_BUFFER_BLOCK_BYTES}, {174762, 174762}, {500000, 500000}};
    for (const Case& k : cases) {
        DxBufferAlloc* a = DxBufferAllocate(c, true, 1, k.bytes, false);
        ASSERT_NE(a, nullptr);
        uint32_t capacity, highWater, live;
        bool dynamic;
        DxBufferBlockInfo(a->buffer, &capacity, &highWater, &live, &dynamic);
        EXPECT_EQ(capacity, k.capacity) << k.bytes;
        // With stride 1 no alignment is added, so the live bytes equal the request. An allocation
        // from an earlier case in the same block would make them larger.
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
    // The first allocation ends at 240, which is not a multiple of 36. Draws address vertices by
    // index, so the offset must be a whole number of strides: 252 = 7 * 36, which is also why the
    // range below starts at 7. The 12 skipped bytes count as reserved by the second allocation.
    EXPECT_EQ(b->offset, 252u);
    EXPECT_EQ(b->reserved, 108u + 12u);
    uint32_t first, count;
    DxBufferGetRange(b, &first, &count);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(count, 3u);
    EXPECT_NE(d->buffer, a->buffer);
    EXPECT_NE(i->buffer, a->buffer);
    // One block each for static vertices, dynamic vertices and static indices.
    EXPECT_EQ(DxBufferBlockCount(c), 3u);
    // A request that does not fit the rest of a block starts a new one.
    DxBufferAlloc* e = DxBufferAllocate(c, true, 4, 65000, false);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->buffer, a->buffer);
    DxBufferReleaseAll(c);
}

// Discard may only be used on the first lock of a dynamic block in a frame, because it throws away
// the whole block, including what neighbouring allocations wrote. Later locks promise not to
// overwrite, and a static block is never discarded since its contents outlive the frame.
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
    EXPECT_EQ(LastLockFlags(), uint32_t(D9_LOCK_NOOVERWRITE | D9_LOCK_NOSYSLOCK));
    ASSERT_NE(DxBufferLock(c, s), nullptr);
    DxBufferUnlock(s);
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

// A bind stamps the block with the current frame, and the end of a frame releases blocks unused
// for more than 600 frames. Bound in frame 100, the block survives the end of frame 700 (700 - 100
// = 600) and goes at the end of 701.
TEST_F(DxBufferTest, IdleBlocksGoAfterSixHundredFrames) {
    DxDeviceContext* c = Open();
    DxBufferAlloc* a = DxBufferAllocate(c, true, 12, 10, false);
    // Allocation takes no vertex format, so the caller sets it before binding.
    a->fvf = 0x42;
    while (DxBufferFrame(c) < 100)
        DxBufferEndFrame(c);
    DxDrawState state = {};
    DxBufferBindVertices(c, &state, a);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_STREAM_SOURCE), 1u);
    DxBufferBindVertices(c, &state, a); // already bound
    EXPECT_EQ(D9CheckCallCount(D9_CALL_SET_STREAM_SOURCE), 1u);
    while (DxBufferFrame(c) < 700)
        DxBufferEndFrame(c);
    DxBufferEndFrame(c); // the end of frame 700
    EXPECT_EQ(DxBufferBlockCount(c), 1u);
    DxBufferEndFrame(c); // the end of frame 701
    EXPECT_EQ(DxBufferBlockCount(c), 0u);
    // Only the block is gone. The allocation record stays valid with a null buffer, so whoever
    // holds it must check that field before use.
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
    for (const Case& k : cases) {
        DxBufferAlloc* gone = DxBufferAllocate(c, false, 2, k.freed / 2, false);
        DxBufferAlloc* kept = DxBufferAllocate(c, false, 2, k.kept / 2, false);
        ASSERT_TRUE(gone && kept);
        DxBufferSetCachedIndices(c, 7, kept, 3);
        DxBufferQueueFree(c, gone);
        DxBufferEndFrame(c);
        EXPECT_EQ(kept->buffer == nullptr, k.compacted) << k.kept;
        // Compaction clears the allocation's buffer but leaves the cache entry in place, so a
        // cached result that is not null may still have no data behind it.
        EXPECT_EQ(DxBufferGetCachedIndices(c, 7), kept);
        DxBufferDropGeosetIndices(c, 7);
        EXPECT_EQ(DxBufferGetCachedIndices(c, 7), nullptr);
        // Dropping the cache entry takes effect at once, but the allocation itself waits for the
        // end of the frame.
        DxBufferEndFrame(c);
        DxBufferReleaseAll(c);
    }
}

TEST_F(DxBufferTest, DedicatedBlocksGoWithTheirAllocation) {
    DxDeviceContext* c = Open();
    // 32 * 10000 = 320000 bytes is over the shared limit. Being dynamic, the allocation ends with
    // its frame without being queued, and its block goes along instead of being kept for reuse.
    DxBufferAlloc* big = DxBufferAllocate(c, true, 32, 10000, true);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(DxBufferBlockCount(c), 1u);
    DxBufferEndFrame(c);
    EXPECT_EQ(DxBufferBlockCount(c), 0u);
    DxBufferReleaseAll(c);
    EXPECT_EQ(c->bufferAllocator, nullptr);
}

TEST_F(DxBufferTest, FailedCreationAnswersNullAndDriverErrorsAskForRecreation) {
    DxDeviceContext* c = Open();
    // Creation is tried three times, so three failures exhaust it and two still leave a success.
    // Running out of video memory evicts managed resources once and does not ask for a new device;
    // an internal driver error does.
    D9CheckFailCall(D9_CALL_CREATE_VERTEX_BUFFER, 1, D9Result(D9_ERR_OUTOFVIDEOMEMORY), 3);
    EXPECT_EQ(DxBufferAllocate(c, true, 4, 4, false), nullptr);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_EVICT_MANAGED), 1u);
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
    // Indexed by vertex number, with larger values farther away, so triangles come out in
    // descending key order. The order of indices inside a triangle must survive, since it decides
    // which way the triangle faces.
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

// The draw item's flags reach the dynamic geometry's writer: with 0x2000 a streak writes its
// colours halved, as the geoset items' colours are.
TEST_F(DxBufferTest, DynamicGeometryWritesWithTheItemsFlags) {
    DxDeviceContext* c = Open();
    HGrStreak streak = GrStreakCreate(0);
    ASSERT_EQ(GrStreakAddEmitter(streak, 1, 0.25f, 1, 1), 0); // flag 1: no fading
    const uint32_t color = 0xFF8040FF;
    GrStreakSetColor(streak, 0, &color);
    GrStreakUpdateEmitter(streak, 0, 0.1f, Coord3f{0, 0, 0}, Coord3f{0, 0, 0}, Coord3f{0, 1, 0},
                          Coord3f{0, 0, 0});
    const uint32_t id = IGrStreakFromHandle(streak)->m_id;
    struct Case {
        uint32_t itemFlags, color;
    };
    // Each byte is halved on its own, alpha included: FF to 7F, 80 to 40, 40 to 20.
    const Case cases[] = {{0, 0xFF8040FF}, {0x2000, 0x7F40207F}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.itemFlags);
        bool transformed = true;
        uint32_t fvf = 0, count = 0;
        DxBufferAlloc *vb = nullptr, *ib = nullptr;
        // Neither case asks for sorted primitives, so no depth planes are needed and the transform
        // data id can be invalid.
        ASSERT_TRUE(DxBufferBuildDynaset(c, id, 1, 0, DDI_INVALID_ID, k.itemFlags, &transformed,
                                         &fvf, &vb, &ib, &count));
        ASSERT_EQ(count, 2u); // the tip: two vertices of position, colour, u, v
        const auto* bytes = static_cast<const uint8_t*>(DxBufferLock(c, vb));
        ASSERT_TRUE(bytes);
        uint32_t written;
        // The colour follows three position floats, hence byte 12.
        std::memcpy(&written, bytes + 12, 4);
        DxBufferUnlock(vb);
        EXPECT_EQ(written, k.color);
    }
    HandleClose(streak);
}

// One depth plane per group: depth is z.
const Coord4f* DepthAlongZ(uint32_t, uint32_t, uint32_t) {
    // Static because the caller receives a pointer. There is one plane for each of the four groups
    // that Quad creates, and the same answer for any model.
    static const Coord4f planes[4] = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
    return planes;
}
// Group g moves by 10 g along x.
const GrMatrix* Shifts(uint32_t, uint32_t) {
    static GrMatrix m[4];
    for (int g = 0; g < 4; ++g) {
        m[g] = {};
        m[g].m[0][0] = m[g].m[1][1] = m[g].m[2][2] = 1;
        // Column 3 holds the translation, so a point in group 3 gets 30 added to its x.
        m[g].m[0][3] = float(10 * g);
    }
    return m;
}

class DxGeosetTest : public DxBufferTest {
  protected:
    void TearDown() override {
        // The services are shared by the whole program, so leaving them installed would let a
        // later test find depth planes it expects to be missing.
        DxBufferSetModelServices(nullptr);
        for (HGrGeoset g : m_geosets)
            HandleClose(g);
        DxBufferTest::TearDown();
    }
    // Two triangles; vertex z grows with the index.
    uint32_t Quad(uint32_t fvf = GR_FVF_POSITION) {
        // The group comes last so that a geoset without groups can take just the first 12 bytes of
        // each vertex, and one with groups all 16.
        struct V {
            float x, y, z;
            uint32_t group;
        };
        const V v[4] = {{0, 0, 0, 0}, {1, 0, 1, 1}, {0, 1, 2, 1}, {1, 1, 3, 3}};
        std::vector<uint8_t> bytes;
        for (const V& e : v) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&e);
            bytes.insert(bytes.end(), p, p + ((fvf & GR_FVF_GROUP) ? 16 : 12));
        }
        const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
        // Identity mapping: a vertex's group number is also its matrix slot.
        static const uint32_t slots[4] = {0, 1, 2, 3};
        HGrGeoset g = (fvf & GR_FVF_GROUP) ? GrGeosetCreateGroups(4, fvf, bytes.data(), 6, idx, 4,
                                                                  nullptr, 4, slots, 0)
                                           : GrGeosetCreate(4, fvf, bytes.data(), 6, idx, 0);
        EXPECT_TRUE(g);
        m_geosets.push_back(g);
        return IGrGeosetGetId(IGrGeosetFromHandle(g));
    }
    struct Got {
        bool ok, software;
        uint32_t fvf, range;
        DxBufferAlloc *vb, *ib;
    };
    Got Get(DxDeviceContext* c, uint32_t id, uint32_t itemFlags = 0) {
        Got g = {};
        g.ok = DxBufferGetGeoset(c, 0, id, 1, 0, 2, itemFlags, &g.software, &g.fvf, &g.vb, &g.ib,
                                 &g.range);
        return g;
    }
    std::vector<HGrGeoset> m_geosets;
};

TEST_F(DxGeosetTest, ConvertedOnceAndKeptUntilDropped) {
    DxDeviceContext* c = Open();
    uint32_t id = Quad();
    Got a = Get(c, id);
    ASSERT_TRUE(a.ok);
    EXPECT_FALSE(a.software);
    EXPECT_EQ(a.fvf, uint32_t(D9_FVF_XYZ));
    EXPECT_EQ(a.range, 4u);
    EXPECT_TRUE(GrIdIsMarkedCreated(c->ddiId, DDI_ID_GEOSET, id));
    D9CheckLogClear();
    Got b = Get(c, id);
    EXPECT_EQ(b.vb, a.vb);
    EXPECT_EQ(b.ib, a.ib);
    // A cache hit must not touch the buffers at all. The log was cleared above, so any lock would
    // come from this second request.
    EXPECT_EQ(D9CheckCallCount(D9_CALL_LOCK), 0u);
    dxtest::Buffer drop;
    auto* d = drop.Add<DdiCmdDestroyObject>(DDI_CMD_DESTROY_OBJECT);
    d->idType = DDI_ID_GEOSET;
    d->id = id;
    EXPECT_EQ(drop.Run(c->ddiId), DDI_OK);
    EXPECT_EQ(DxBufferGetCachedVertices(c, id), nullptr);
    EXPECT_EQ(a.vb->guardValue, BUFFER_GUARD_VALUE); // freed only at the end of the frame
    Got again = Get(c, id);
    EXPECT_TRUE(again.ok);
    // One lock for vertices and one for indices, both from the new conversion after the cached
    // pair was dropped.
    EXPECT_EQ(D9CheckCallCount(D9_CALL_LOCK), 2u);
}

TEST_F(DxGeosetTest, SortedItemsNeedDepthAndAreNotCached) {
    DxDeviceContext* c = Open();
    uint32_t id = Quad();
    // The default services answer null for depth planes, and an item that asks for sorting then
    // fails instead of being drawn unsorted.
    EXPECT_FALSE(Get(c, id, 0x80000).ok); // no depth planes yet
    static const DxModelServices models = {
        .submodelTransforms = Shifts,
        .depthPlanes = DepthAlongZ,
    };
    DxBufferSetModelServices(&models);
    Got g = Get(c, id, 0x80000);
    ASSERT_TRUE(g.ok);
    // The sorted order depends on the current depth planes, so keeping it for later frames would
    // give stale results.
    EXPECT_EQ(DxBufferGetCachedIndices(c, id), nullptr);
    uint16_t* idx = static_cast<uint16_t*>(DxBufferLock(c, g.ib));
    ASSERT_NE(idx, nullptr);
    // Largest depth: triangle {2, 1, 3} reaches z 3 and goes first.
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{2, 1, 3, 0, 1, 2}));
    DxBufferUnlock(g.ib);
}

TEST_F(DxGeosetTest, GroupsBeyondTheBoneLimitAreSkinnedInSoftware) {
    DxDeviceContext* c = Open();
    static const DxModelServices models = {
        .submodelTransforms = Shifts,
        .depthPlanes = DepthAlongZ,
    };
    DxBufferSetModelServices(&models);
    uint32_t id = Quad(GR_FVF_POSITION | GR_FVF_GROUP);
    // Three matrices cover groups 0 to 2, so a single vertex in group 3 is enough to send the
    // whole geoset through software skinning.
    c->boneMatrixCount = 3; // the last vertex's group is 3
    Got g = Get(c, id);
    ASSERT_TRUE(g.ok);
    EXPECT_TRUE(g.software);
    // The positions are already transformed, so the group index is left out of the output and each
    // vertex is three floats, which the index 3 * 3 below relies on.
    EXPECT_EQ(g.fvf, uint32_t(D9_FVF_XYZ));
    EXPECT_EQ(DxBufferGetCachedVertices(c, id), nullptr); // per frame
    const float* v = static_cast<const float*>(DxBufferLock(c, g.vb));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[3 * 3 + 0], 31.0f); // vertex 3, group 3: x 1 + 30
    DxBufferUnlock(g.vb);
}

} // namespace
