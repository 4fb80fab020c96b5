/*
 * Carves vertex and index ranges out of larger Direct3D 9 buffers and fills them with geosets and
 * dynamic sets. DxBufferAllocate hands out a record pointing at a block; the record is then
 * locked, filled, unlocked, bound and turned into a first element and count by DxBufferGetRange.
 * Long-lived geoset data is cached by geoset id, while dynamic data lasts until DxBufferEndFrame,
 * which must run once a frame to free queued records, recycle blocks and advance the frame
 * counter. A block can vanish from under a cached record, whose buffer is then null, and
 * DxBufferGetGeoset rebuilds such entries.
 */
#include "dx9/dx9buffer.h"

#include "base/rtl/array.h"
#include "base/rtl/blockalloc.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9compat.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9fvf.h"
#include "gr/dynset.h"
#include "gr/geoset.h"
#include "gr/idmgr.h"
#include "gr/matrix.h"
#include "gr/perf.h"
#include "gr/vertex.h"
#include "gr/vertexconv.h"

#include <cstring>

// One Direct3D buffer and the records placed in it; either the index or the vertex pointer is set,
// and code elsewhere tells the kind by testing which one.
struct DxBufferBlock {
    ID9IndexBuffer* index;
    ID9VertexBuffer* vertex;
    // Bytes handed out from the start of the block. It grows with shared allocations and drops
    // only when the whole block is reset; a dedicated block leaves it at 0.
    uint32_t highWater;
    // Bytes still owned by records, alignment padding included. The gap between this and highWater
    // is the space that compaction can win back.
    uint32_t live;
    uint32_t dynamic;
    CLink allLink;
    CLink kindLink;
    uint32_t lastUsedFrame;
    // Frame of the last successful lock. 0 means not locked yet, and since the frame counter skips
    // 0, the first lock of a dynamic block discards.
    uint32_t lastDiscardFrame;
    uint32_t capacity;
    CList<DxBufferAlloc> allocs;
    DxBufferBlock();
};

DxBufferBlock::DxBufferBlock() {
    allocs.SetLinkOffset(LINK_OFFSET(DxBufferAlloc, ringLink));
}

namespace {

// Cached vertices of a geoset. An entry of all zero bytes means nothing is cached, which Cover
// relies on when it clears new entries.
struct VertexEntry {
    DxBufferAlloc* vertex;
    uint32_t fvf;
    uint32_t software;
};
struct IndexEntry {
    DxBufferAlloc* index;
    uint32_t vertexRange;
};

// Indexes the kinds lists. The dedicated value must directly follow its shared one, because
// DxBufferAllocate reaches it as kind + 1.
enum : uint32_t {
    KIND_INDEX_SHARED,
    KIND_INDEX_DEDICATED,
    KIND_VERTEX_SHARED,
    KIND_VERTEX_DEDICATED
};

} // namespace

// Per-context state. A record sits in allocs for its whole life, in its block's list while it has
// a buffer, and in freeAtEnd once it is due to go; the three lists use separate links, so
// membership in one does not disturb another.
struct DxBufferAllocator {
    CList<DxBufferAlloc> allocs;
    CList<DxBufferBlock> blocks; // least recently used first
    CList<DxBufferBlock> kinds[4];
    CList<DxBufferAlloc> freeAtEnd;
    // Starts at 1 so that the 0 stored in new blocks never equals a current frame.
    uint32_t frame = 1;
    CBlockAlloc pool;
    CArray<VertexEntry> vertexCache{32};
    CArray<IndexEntry> indexCache{21};
    DxBufferAllocator();
};

// The lists are intrusive, so each must be told which link member it threads through before
// anything is linked.
DxBufferAllocator::DxBufferAllocator() {
    allocs.SetLinkOffset(LINK_OFFSET(DxBufferAlloc, allLink));
    blocks.SetLinkOffset(LINK_OFFSET(DxBufferBlock, allLink));
    for (auto& kind : kinds)
        kind.SetLinkOffset(LINK_OFFSET(DxBufferBlock, kindLink));
    freeAtEnd.SetLinkOffset(LINK_OFFSET(DxBufferAlloc, freeLink));
}

namespace {

// Creates the allocator on first use. Functions that merely look up or drop entries read
// context->bufferAllocator directly, so they do not create one.
DxBufferAllocator* Allocator(DxDeviceContext* context) {
    if (!context->bufferAllocator)
        context->bufferAllocator = new DxBufferAllocator;
    return context->bufferAllocator;
}

// Releases the buffer and orphans its records instead of freeing them: their owners, such as the
// geoset caches, still hold the pointers and find out through the null buffer.
void BlockDestroy(DxBufferAllocator*, DxBufferBlock* block) {
    if (block->vertex)
        block->vertex->Release();
    if (block->index)
        block->index->Release();
    while (DxBufferAlloc* alloc = block->allocs.Head()) {
        alloc->buffer = nullptr;
        block->allocs.Unlink(alloc);
    }
    delete block; // its links leave their lists
}

// Returns a block linked into the age list only; the caller adds it to the matching kinds list and
// sets its fill counters. Returns null when creation fails.
DxBufferBlock* BlockCreate(DxBufferAllocator* allocator, DxDeviceContext* context, bool isVertex,
                           uint32_t capacity, bool dynamic) {
    auto* block = new DxBufferBlock();
    // The constructor sets nothing but the link offset, so the plain fields hold garbage until
    // assigned here.
    block->index = nullptr;
    block->vertex = nullptr;
    block->highWater = 0;
    block->live = 0;
    block->lastUsedFrame = 0;
    block->lastDiscardFrame = 0;
    block->capacity = capacity;
    block->dynamic = dynamic;
    // Static blocks get dynamic usage too, because Direct3D 9 accepts the discard and no-overwrite
    // lock flags only on buffers created with it, and DxBufferLock uses them for both sorts.
    uint32_t usage = D9_USAGE_WRITEONLY | D9_USAGE_DYNAMIC;
    if (context->softwareVertexProcessing)
        usage |= D9_USAGE_SOFTWAREPROCESSING;
    static const uint32_t pools[3] = {D9_POOL_DEFAULT, D9_POOL_DEFAULT, D9_POOL_SYSTEMMEM};
    D9Result r = D9_OK;
    // Tries the default pool, then the default pool again after evicting managed resources, then
    // system memory. A driver internal error ends the attempts at once and asks for a new device
    // instead.
    for (uint32_t attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 1)
            context->device->EvictManagedResources();
        if (isVertex)
            r = context->device->CreateVertexBuffer(capacity, usage, 0, pools[attempt],
                                                    &block->vertex);
        else
            r = context->device->CreateIndexBuffer(capacity, usage, D9_FMT_INDEX16, pools[attempt],
                                                   &block->index);
        if (!D9Failed(r))
            break;
        block->vertex = nullptr;
        block->index = nullptr;
        if (r == D9Result(D9_ERR_DRIVERINTERNALERROR)) {
            DxDeviceRequestRecreate(context);
            break;
        }
    }
    if (D9Failed(r)) {
        // The block is in no list yet, so deleting it is all the cleanup needed.
        delete block;
        if (r == D9Result(D9_E_OUTOFMEMORY))
            MemOutOfMemory(__FILE__, __LINE__);
        LogMsg(LOG_ERROR, "Unable to create a %s buffer of %u bytes: 0x%08x",
               isVertex ? "vertex" : "index", capacity, uint32_t(r));
        return nullptr;
    }
    allocator->blocks.LinkTail(block);
    return block;
}

// Marks the block as used this frame and moves it to the tail, which keeps the age list ordered
// with the longest unused block at its head.
void Touch(DxBufferAllocator* allocator, DxBufferBlock* block) {
    block->lastUsedFrame = allocator->frame;
    allocator->blocks.Unlink(block);
    allocator->blocks.LinkTail(block);
}

// The record was built by placement new in pool memory, so its destructor is called by hand before
// the memory goes back.
void FreeRecord(DxBufferAllocator* allocator, DxBufferAlloc* alloc) {
    alloc->~DxBufferAlloc(); // unlinks it from every list
    allocator->pool.Free(alloc);
}

} // namespace

// Reserves stride * count bytes and returns a record without fvf, which the caller sets for
// vertices. Small requests share blocks of equal kind and dynamic flag; larger ones get a block of
// their own. Returns null on an oversized request or when no buffer can be made.
DxBufferAlloc* DxBufferAllocate(DxDeviceContext* context, bool isVertex, uint32_t stride,
                                uint32_t count, bool dynamic) {
    DxBufferAllocator* allocator = Allocator(context);
    ASSERTMSG(stride, "stride");
    // Multiplied in 64 bits because the product can wrap: stride 32 with count 0x08000000 gives
    // 0x100000000, which would be 0 in 32 bits and pass the limit test.
    uint64_t wide = uint64_t(stride) * count;
    if (wide > 0x7FFFFFFF) {
        LogMsg(LOG_ERROR, "Buffer request of %u x %u bytes refused", stride, count);
        return nullptr;
    }
    uint32_t bytes = uint32_t(wide);
    // The record is made before its memory is found, so a failure further down has to give it back
    // through FreeRecord.
    auto* alloc = new (allocator->pool.Alloc(sizeof(DxBufferAlloc), "DxBufferAlloc")) DxBufferAlloc;
    alloc->buffer = nullptr;
    alloc->fvf = 0;
    alloc->guardValue = BUFFER_GUARD_VALUE;
    alloc->offset = 0;
    alloc->reserved = 0;
    alloc->stride = stride;
    alloc->used = bytes;
    allocator->allocs.LinkTail(alloc);
    // Dynamic records are queued for freeing at birth. They stay usable until DxBufferEndFrame,
    // and callers need not free them, not even on their error paths.
    if (dynamic)
        allocator->freeAtEnd.LinkTail(alloc);

    uint32_t kind = isVertex ? KIND_VERTEX_SHARED : KIND_INDEX_SHARED;
    DxBufferBlock* block = nullptr;
    if (bytes < DX_BUFFER_SHARED_LIMIT) {
        CList<DxBufferBlock>& list = allocator->kinds[kind];
        for (DxBufferBlock* b = list.Head(); b; b = list.Next(b)) {
            if (b->dynamic != uint32_t(dynamic))
                continue;
            // The offset must be a multiple of the stride, since draws address the data by element
            // number. With highWater 100, stride 32 and 320 bytes wanted, rest is 4 and pad 28, so
            // the offset is 128 (element 4), 348 bytes are reserved and highWater becomes 448.
            uint32_t rest = b->highWater % stride;
            uint32_t pad = rest ? stride - rest : 0;
            if (b->capacity - b->highWater >= bytes + pad) {
                alloc->offset = b->highWater + pad;
                alloc->reserved = bytes + pad;
                b->highWater += alloc->reserved;
                b->live += alloc->reserved;
                block = b;
                break;
            }
        }
        if (!block) {
            block = BlockCreate(allocator, context, isVertex, DX_BUFFER_BLOCK_BYTES, dynamic);
            if (block) {
                list.LinkTail(block);
                alloc->reserved = bytes;
                // The first allocation of a new block starts at offset 0 and needs no padding.
                block->highWater = bytes;
                block->live = bytes;
            }
        }
    } else {
        block = BlockCreate(allocator, context, isVertex, bytes, dynamic);
        if (block) {
            allocator->kinds[kind + 1].LinkTail(block);
            // Reserving exactly the capacity is how DxBufferEndFrame recognises a block that
            // belongs to a single record.
            alloc->reserved = bytes;
            block->live = bytes;
        }
    }
    if (!block) {
        FreeRecord(allocator, alloc);
        return nullptr;
    }
    alloc->buffer = block;
    block->allocs.LinkTail(alloc);
    return alloc;
}

// Maps the record's bytes for writing, or returns null when the lock fails. The record must still
// have a buffer, and a successful call must be paired with DxBufferUnlock.
void* DxBufferLock(DxDeviceContext* context, DxBufferAlloc* alloc) {
    ASSERTMSG(alloc, "alloc");
    DxBufferBlock* block = alloc->buffer;
    ASSERTMSG(block, "buffer");
    DxBufferAllocator* allocator = Allocator(context);
    uint32_t flags;
    // The first lock of a dynamic block in a frame discards the old contents, matching the reset
    // of highWater at the end of the previous frame. Later locks promise not to touch bytes
    // already handed out, so a second discard in the frame, which would lose them, is avoided.
    if (block->dynamic && block->lastDiscardFrame != allocator->frame)
        flags = D9_LOCK_DISCARD | D9_LOCK_NOSYSLOCK;
    else
        flags = D9_LOCK_NOOVERWRITE | D9_LOCK_NOSYSLOCK;
    if (context->desc.compatFlags & COMPAT_LOCK_WITHOUT_FLAGS)
        flags = 0;
    void* data = nullptr;
    D9Result r = block->vertex ? block->vertex->Lock(alloc->offset, alloc->used, &data, flags)
                               : block->index->Lock(alloc->offset, alloc->used, &data, flags);
    if (r == D9Result(D9_ERR_DRIVERINTERNALERROR))
        DxDeviceRequestRecreate(context);
    if (D9Failed(r))
        return nullptr;
    // Set only after success, so a failed first lock leaves the discard to the next attempt.
    block->lastDiscardFrame = allocator->frame;
    return data;
}

void DxBufferUnlock(DxBufferAlloc* alloc) {
    ASSERTMSG(alloc, "alloc");
    DxBufferBlock* block = alloc->buffer;
    ASSERTMSG(block, "buffer");
    if (block->vertex)
        block->vertex->Unlock();
    else
        block->index->Unlock();
}

// Puts off freeing to the end of the frame, so draws already set up with the record keep their
// data. The link test lets a record be queued twice, as happens when a dynamic one fails to lock.
// Freed space in a shared static block is not reused until that block is compacted.
void DxBufferQueueFree(DxDeviceContext* context, DxBufferAlloc* alloc) {
    ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
    DxBufferAllocator* allocator = Allocator(context);
    if (!alloc->freeLink.IsLinked())
        allocator->freeAtEnd.LinkTail(alloc);
}

void DxBufferBindVertices(DxDeviceContext* context, DxDrawState* state, DxBufferAlloc* alloc) {
    ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERTMSG(context->bufferAllocator, "context->bufferAllocator");
    DxBufferBlock* block = alloc->buffer;
    ASSERTMSG(block, "vertexBuffer");
    ASSERTMSG(block->vertex, "vertexBuffer->vertex");
    ASSERTMSG(alloc->fvf, "alloc->fvf");
    // Done before the redundancy test, so a block that stays bound over many draws still counts as
    // used and does not age out.
    Touch(context->bufferAllocator, block);
    // The stride is compared as well as the buffer, because records with different strides can
    // share a block. The stream offset stays 0; the record's place is expressed through the first
    // element from DxBufferGetRange.
    if (state->vertexBuffer != block->vertex || state->stride != alloc->stride) {
        DX_CHECK(context->device->SetStreamSource(0, block->vertex, 0, alloc->stride));
        state->vertexBuffer = block->vertex;
        state->stride = alloc->stride;
    }
}

void DxBufferBindIndices(DxDeviceContext* context, DxDrawState* state, DxBufferAlloc* alloc) {
    ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE,
              "indexAlloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERTMSG(context->bufferAllocator, "context->bufferAllocator");
    DxBufferBlock* block = alloc->buffer;
    ASSERTMSG(block && block->index, "indexBuffer");
    Touch(context->bufferAllocator, block);
    if (state->indexBuffer != block->index) {
        DX_CHECK(context->device->SetIndices(block->index));
        state->indexBuffer = block->index;
    }
}

// Converts byte offset and size to elements: offset 128 and 320 used bytes at stride 32 give first
// 4 and count 10. Padding is not part of the used size.
void DxBufferGetRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count) {
    ASSERTMSG((alloc->offset % alloc->stride) == 0, "(alloc->offset % alloc->stride) == 0");
    ASSERTMSG((alloc->used % alloc->stride) == 0, "(alloc->used % alloc->stride) == 0");
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

uint32_t DxBufferGetFvf(const DxBufferAlloc* alloc) {
    return alloc->fvf;
}

// Null when nothing is cached. A record that is returned may have lost its block, so its buffer
// has to be tested before use.
DxBufferAlloc* DxBufferGetCachedVertices(DxDeviceContext* context, uint32_t geosetId) {
    DxBufferAllocator* allocator = context->bufferAllocator;
    if (!allocator || geosetId >= allocator->vertexCache.Count())
        return nullptr;
    return allocator->vertexCache[geosetId].vertex;
}

DxBufferAlloc* DxBufferGetCachedIndices(DxDeviceContext* context, uint32_t geosetId) {
    DxBufferAllocator* allocator = context->bufferAllocator;
    if (!allocator || geosetId >= allocator->indexCache.Count())
        return nullptr;
    return allocator->indexCache[geosetId].index;
}

namespace {

// Grows the cache to include the id and clears the new entries, as they must read as empty. With 5
// entries and id 7 the count becomes 8 and entries 5 to 7 are zeroed. Growing may move the array,
// so references to entries are taken afterwards.
template <class T> void Cover(CArray<T>& cache, uint32_t id) {
    unsigned old = cache.Count();
    if (id < old)
        return;
    cache.SetCount(id + 1);
    memset(static_cast<void*>(cache.Ptr() + old), 0, sizeof(T) * (id + 1 - old));
}

} // namespace

// Hands the record to the cache. The entry must be empty, so an earlier record has to be dropped
// first, and the record's fvf must already be set.
void DxBufferSetCachedVertices(DxDeviceContext* context, uint32_t geosetId, DxBufferAlloc* alloc,
                               bool software) {
    DxBufferAllocator* allocator = Allocator(context);
    Cover(allocator->vertexCache, geosetId);
    Cover(allocator->indexCache, geosetId);
    VertexEntry& entry = allocator->vertexCache[geosetId];
    ASSERTMSG(!entry.vertex, "!geosetVb.vertex");
    ASSERTMSG(alloc->fvf, "vbAlloc->fvf != 0");
    entry.vertex = alloc;
    entry.fvf = alloc->fvf;
    entry.software = software;
}

void DxBufferSetCachedIndices(DxDeviceContext* context, uint32_t geosetId, DxBufferAlloc* alloc,
                              uint32_t vertexRange) {
    DxBufferAllocator* allocator = Allocator(context);
    Cover(allocator->vertexCache, geosetId);
    Cover(allocator->indexCache, geosetId);
    IndexEntry& entry = allocator->indexCache[geosetId];
    ASSERTMSG(!entry.index, "!geosetIb.index");
    ASSERTMSG(alloc->fvf == 0, "geosetIb.index->fvf == 0");
    entry.index = alloc;
    entry.vertexRange = vertexRange;
}

// Queues the cached indices and empties the entry at once, so the next DxBufferGetGeoset builds
// new ones while this frame's draws keep the old record.
void DxBufferDropGeosetIndices(DxDeviceContext* context, uint32_t geosetId) {
    DxBufferAllocator* allocator = context->bufferAllocator;
    if (!allocator || geosetId >= allocator->indexCache.Count())
        return;
    IndexEntry& entry = allocator->indexCache[geosetId];
    if (entry.index) {
        DxBufferQueueFree(context, entry.index);
        entry.index = nullptr;
        entry.vertexRange = 0;
    }
}

void DxBufferDropGeosetVertices(DxDeviceContext* context, uint32_t geosetId) {
    DxBufferAllocator* allocator = context->bufferAllocator;
    if (!allocator || geosetId >= allocator->vertexCache.Count())
        return;
    VertexEntry& entry = allocator->vertexCache[geosetId];
    if (entry.vertex) {
        DxBufferQueueFree(context, entry.vertex);
        entry = {};
    }
}

namespace {

struct TriKey {
    float key;
    const uint16_t* tri;
};

// Back to front; equal keys by their indices, so the order does not depend on the sort.
bool Before(const float a, const uint16_t* ta, const float b, const uint16_t* tb) {
    if (a != b)
        return a > b;
    for (int i = 0; i < 3; ++i)
        if (ta[i] != tb[i])
            return ta[i] < tb[i];
    return false;
}

} // namespace

// Orders triangles in place by descending depth key, where depths holds one value per vertex below
// vertexRange. One of the three sort flags must be set; if several are, the lowest bit wins.
void DxBufferSortTriangles(uint32_t itemFlags, const float* depths, uint32_t vertexRange,
                           uint32_t indexCount, uint16_t* triangles) {
    int mode;
    if (itemFlags & 0x20000)
        mode = 0;
    else if (itemFlags & 0x40000)
        mode = 1;
    else if (itemFlags & 0x80000)
        mode = 2;
    else
        ErrAssertFail("func", __FILE__, __LINE__);
    // Fewer than two triangles need no sorting.
    if (indexCount < 6)
        return;
    uint32_t count = indexCount / 3;
    CArray<float> keys(64);
    keys.SetCount(count);
    for (uint32_t t = 0; t < count; ++t) {
        float d[3];
        for (int i = 0; i < 3; ++i) {
            uint16_t v = triangles[3 * t + i];
            // Indices come from the geoset; one past its range has no depth.
            d[i] = v < vertexRange ? depths[v] : 0.0f;
        }
        // The key is the smallest, the summed or the largest corner depth. Depths 1, 4 and 2 give
        // 1, 7 or 4. The sum orders like the average, so no division is needed.
        float k;
        if (mode == 0)
            k = d[0] < d[1] ? (d[0] < d[2] ? d[0] : d[2]) : (d[1] < d[2] ? d[1] : d[2]);
        else if (mode == 1)
            k = d[0] + d[1] + d[2];
        else
            k = d[0] > d[1] ? (d[0] > d[2] ? d[0] : d[2]) : (d[1] > d[2] ? d[1] : d[2]);
        keys[t] = k;
    }
    // Keys and triangles move together, since key t must go on describing triangle t.
    auto swap = [&](uint32_t a, uint32_t b) {
        float k = keys[a];
        keys[a] = keys[b];
        keys[b] = k;
        for (int i = 0; i < 3; ++i) {
            uint16_t x = triangles[3 * a + i];
            triangles[3 * a + i] = triangles[3 * b + i];
            triangles[3 * b + i] = x;
        }
    };
    // Quicksort with the middle triangle as pivot and an explicit range stack.
    struct Range {
        int32_t lo, hi;
    };
    CArray<Range> stack(32);
    stack.Add({0, int32_t(count) - 1});
    while (stack.Count()) {
        Range r = stack[stack.Count() - 1];
        stack.Truncate(stack.Count() - 1);
        if (r.lo >= r.hi)
            continue;
        int32_t mid = r.lo + (r.hi - r.lo) / 2;
        float pk = keys[mid];
        // The pivot is copied because the swaps below may move the triangle it came from.
        uint16_t pt[3] = {triangles[3 * mid], triangles[3 * mid + 1], triangles[3 * mid + 2]};
        int32_t i = r.lo;
        int32_t j = r.hi;
        // Both scans stop at elements equal to the pivot, which keeps them inside the range. Keys
        // 1, 3, 2 have pivot 3: i stays at 0, j goes down to 1, and the swap gives 3, 1, 2. That
        // leaves ranges 0..0 and 1..2, and the second one ends as 3, 2, 1.
        while (i <= j) {
            while (Before(keys[i], triangles + 3 * i, pk, pt))
                ++i;
            while (Before(pk, pt, keys[j], triangles + 3 * j))
                --j;
            if (i <= j) {
                if (i != j)
                    swap(uint32_t(i), uint32_t(j));
                ++i;
                --j;
            }
        }
        stack.Add({r.lo, j});
        stack.Add({i, r.hi});
    }
}

namespace {

// Used until model services are set. The null result makes DxBufferGetGeoset fail for geosets
// skinned in software; the message is logged once only.
const GrMatrix* NoTransforms(uint32_t modelId, uint32_t submodel) {
    static bool s_logged = false;
    if (!s_logged) {
        s_logged = true;
        LogMissingService("No model transforms for model %u, submodel %u", modelId, submodel);
    }
    return nullptr;
}
const Coord4f* NoDepthPlanes(uint32_t, uint32_t modelId, uint32_t submodel) {
    static bool s_logged = false;
    if (!s_logged) {
        s_logged = true;
        LogMissingService("No depth planes for model %u, submodel %u", modelId, submodel);
    }
    return nullptr;
}
constexpr DxModelServices s_noModels = {
    .submodelTransforms = NoTransforms,
    .depthPlanes = NoDepthPlanes,
};
// Shared by all contexts. DxBufferSetModelServices copies the table into it, and passing null
// brings the logging defaults back.
DxModelServices s_models = s_noModels;

// Reads the group word that follows the position in the last vertex. The format must contain a
// group; no vertices count as group 0.
uint32_t GroupOfLast(const void* vertices, uint32_t fvf, uint32_t count) {
    if (!count)
        return 0;
    uint32_t size = GrFvfGetVertexSize(fvf);
    uint32_t group;
    memcpy(&group,
           static_cast<const uint8_t*>(vertices) + size_t(size) * (count - 1) +
               GR_FVF_POSITION_BYTES,
           4);
    return group;
}

// The vertices converted into a new allocation (null when it cannot be made or filled).
DxBufferAlloc* ConvertVertices(DxDeviceContext* context, uint32_t target, const void* source,
                               uint32_t sourceFvf, uint32_t count, const GrMatrix* transforms,
                               bool dynamic) {
    uint32_t fvf = DxFvfFromGrFvf(target);
    ASSERTMSG(fvf, "fvf");
    uint32_t stride = GrFvfGetVertexSize(target);
    // An empty source still reserves one vertex, so the buffer request is never for zero bytes.
    DxBufferAlloc* alloc = DxBufferAllocate(context, true, stride, count ? count : 1, dynamic);
    if (!alloc)
        return nullptr;
    alloc->fvf = fvf;
    void* bytes = DxBufferLock(context, alloc);
    if (!bytes) {
        // Also correct for a dynamic record, which is already in the free list and is not linked
        // again.
        DxBufferQueueFree(context, alloc);
        return nullptr;
    }
    ConvertFvf(bytes, target, source, sourceFvf, count, transforms);
    DxBufferUnlock(alloc);
    return alloc;
}

DxBufferAlloc* CopyIndices(DxDeviceContext* context, const uint16_t* indices, uint32_t count,
                           bool dynamic) {
    DxBufferAlloc* alloc = DxBufferAllocate(context, false, 2, count ? count : 1, dynamic);
    if (!alloc)
        return nullptr;
    void* bytes = DxBufferLock(context, alloc);
    if (!bytes) {
        DxBufferQueueFree(context, alloc);
        return nullptr;
    }
    memcpy(bytes, indices, size_t(count) * 2);
    DxBufferUnlock(alloc);
    return alloc;
}

} // namespace

void DxBufferSetModelServices(const DxModelServices* services) {
    s_models = services ? *services : s_noModels;
}
const DxModelServices& DxBufferGetModelServices() {
    return s_models;
}

// Delivers buffers for a geoset from the cache or by building them. Vertices are cached unless
// skinned on the CPU, and indices unless depth sorted. On false the outputs may be partly set and
// should not be drawn.
bool DxBufferGetGeoset(DxDeviceContext* context, uint32_t drawFlags, uint32_t geosetId,
                       uint32_t modelId, uint32_t submodel, uint32_t transformDataId,
                       uint32_t itemFlags, bool* software, uint32_t* fvf, DxBufferAlloc** vertices,
                       DxBufferAlloc** indices, uint32_t* vertexRange) {
    DxBufferAllocator* allocator = Allocator(context);
    Cover(allocator->vertexCache, geosetId);
    Cover(allocator->indexCache, geosetId);
    bool put = false;
    *vertices = nullptr;
    *indices = nullptr;

    // This reference and the index one below stay valid through the later cache calls, because
    // both arrays already cover the id and do not grow again.
    VertexEntry& ve = allocator->vertexCache[geosetId];
    if (ve.vertex) {
        ASSERTMSG(ve.vertex->guardValue == BUFFER_GUARD_VALUE,
                  "vbAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERTMSG(ve.vertex->fvf != 0, "vbAlloc->fvf != 0");
        if (ve.vertex->buffer) {
            *vertices = ve.vertex;
            *fvf = ve.fvf;
            *software = ve.software != 0;
        } else {
            // The block was compacted or destroyed, so the orphaned record is retired and the
            // vertices are converted again below.
            DxBufferQueueFree(context, ve.vertex);
            ve = {};
        }
    }
    // A sorted draw needs its own triangle order, so cached unsorted indices are dropped here and
    // a later unsorted draw rebuilds them.
    bool sorted = (itemFlags & 0xE0000) != 0;
    IndexEntry& ie = allocator->indexCache[geosetId];
    if (ie.index) {
        ASSERTMSG(ie.index->guardValue == BUFFER_GUARD_VALUE,
                  "ibAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERTMSG(ie.index->fvf == 0, "ibAlloc->fvf == 0");
        if (ie.index->buffer && !sorted) {
            *indices = ie.index;
            *vertexRange = ie.vertexRange;
        } else {
            DxBufferQueueFree(context, ie.index);
            ie = {};
        }
    }
    uint32_t indexCount = 0;
    const uint16_t* sourceIndices = nullptr;
    uint32_t range = 0;
    // Needed even when only the vertices are missing, because the index range limits how many
    // vertices are skinned.
    if (!*vertices || !*indices) {
        IGrGeosetGetIndices(geosetId, &indexCount, &sourceIndices, &range);
        *vertexRange = range;
    }
    const void* sourceVertices = nullptr;
    uint32_t sourceFvf = 0;
    uint32_t vertexCount = 0;
    if (!*vertices) {
        IGrGeosetGetVertices(geosetId, &vertexCount, &sourceVertices, &sourceFvf);
        uint32_t target = sourceFvf;
        if (((drawFlags & 0x80000) && !(sourceFvf & GR_FVF_DIFFUSE)) || (drawFlags & 0x100000))
            target |= GR_FVF_NORMAL;
        const uint32_t frame = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
        // Runs after the normal was possibly added, since it takes normal, tangent and bitangent
        // out again in favour of the combined tangent frame.
        if ((drawFlags & 0x200000) &&
            (!(sourceFvf & GR_FVF_TANGENT_FRAME) || (sourceFvf & frame) == frame))
            target = (target & ~frame) | GR_FVF_TANGENT_FRAME;
        const GrMatrix* transforms = nullptr;
        // Skins on the CPU when the compatibility flag demands it or the last vertex's group does
        // not fit the bone matrices: with 20 matrices group 19 stays on the hardware and group 20
        // does not. Earlier vertices are not looked at, so the last one must carry the highest
        // group.
        bool skin =
            (target & GR_FVF_GROUP) &&
            ((context->desc.compatFlags & COMPAT_SOFTWARE_SKINNING) ||
             GroupOfLast(sourceVertices, sourceFvf, vertexCount) >= context->boneMatrixCount);
        uint32_t count = vertexCount;
        if (skin) {
            // The converted vertices are already transformed, so they no longer carry a group, and
            // that is also what sets the software result below.
            target &= ~GR_FVF_GROUP;
            transforms = s_models.submodelTransforms(modelId, submodel);
            if (!transforms)
                return false;
            count = range < vertexCount ? range : vertexCount;
        }
        DxBufferAlloc* alloc =
            ConvertVertices(context, target, sourceVertices, sourceFvf, count, transforms, skin);
        if (!alloc)
            return false;
        *vertices = alloc;
        *fvf = alloc->fvf;
        *software = (sourceFvf & GR_FVF_GROUP) && !(target & GR_FVF_GROUP);
        // Skinned vertices hold the pose of one model, so they stay out of the cache and go at the
        // end of the frame.
        if (!skin) {
            DxBufferSetCachedVertices(context, geosetId, alloc, *software);
            put = true;
        }
        GrPerfAddCounter(skin ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                              : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                         count);
    }
    if (!*indices) {
        CArray<uint16_t> scratch(64);
        const uint16_t* from = sourceIndices;
        if (sorted) {
            const Coord4f* planes = s_models.depthPlanes(transformDataId, modelId, submodel);
            if (!planes)
                return false;
            // When the vertices came from the cache their source has not been fetched yet, but the
            // depths are computed from it.
            if (!sourceVertices)
                IGrGeosetGetVertices(geosetId, &vertexCount, &sourceVertices, &sourceFvf);
            uint32_t n = range < vertexCount ? range : vertexCount;
            CArray<float> depths(64);
            depths.SetCount(n ? n : 1);
            GrFvfPlaneDistances(depths.Ptr(), sourceVertices, sourceFvf, n, planes);
            scratch.SetCount(indexCount ? indexCount : 1);
            // The source indices belong to the geoset and are read-only, so a copy is sorted.
            memcpy(scratch.Ptr(), sourceIndices, size_t(indexCount) * 2);
            DxBufferSortTriangles(itemFlags, depths.Ptr(), n, indexCount, scratch.Ptr());
            from = scratch.Ptr();
        }
        DxBufferAlloc* alloc = CopyIndices(context, from, indexCount, sorted);
        if (!alloc)
            return false;
        *indices = alloc;
        if (!sorted) {
            DxBufferSetCachedIndices(context, geosetId, alloc, range);
            put = true;
        }
    }
    if (put)
        GrIdMarkCreated(context->ddiId, DDI_ID_GEOSET, geosetId);
    return true;
}

// Writes a dynamic set straight into this frame's buffers. With no indices the index output stays
// null and that is not a failure. Records left over after a failure are freed by DxBufferEndFrame
// like other dynamic ones.
bool DxBufferBuildDynaset(DxDeviceContext* context, uint32_t dynasetId, uint32_t modelId,
                          uint32_t submodel, uint32_t transformDataId, uint32_t itemFlags,
                          bool* transformed, uint32_t* fvf, DxBufferAlloc** vertices,
                          DxBufferAlloc** indices, uint32_t* vertexCount) {
    Allocator(context);
    uint32_t grFvf = IGrDynamicGetVertexFvf(dynasetId);
    uint32_t count = IGrDynamicGetVertexCount(dynasetId);
    uint32_t indexCount = IGrDynamicGetIndexCount(dynasetId);
    *fvf = DxFvfFromGrFvf(grFvf);
    ASSERTMSG(*fvf, "fvf");
    *vertexCount = count;
    *transformed = false;
    *indices = nullptr;
    *vertices = DxBufferAllocate(context, true, GrFvfGetVertexSize(grFvf), count ? count : 1, true);
    if (!*vertices)
        return false;
    (*vertices)->fvf = *fvf;
    void* vb = DxBufferLock(context, *vertices);
    void* ib = nullptr;
    if (indexCount) {
        *indices = DxBufferAllocate(context, false, 2, indexCount, true);
        ib = *indices ? DxBufferLock(context, *indices) : nullptr;
    }
    const GrMatrix* transforms = s_models.submodelTransforms(modelId, submodel);
    // Output runs only when all needed buffers are mapped; whichever lock succeeded is still
    // undone below.
    bool filled = vb && (!indexCount || ib);
    if (filled)
        IGrDynamicOutputVertices(count, vb, grFvf, indexCount, static_cast<uint16_t*>(ib),
                                 dynasetId, transformDataId, transforms, transformed, &itemFlags);
    if (vb)
        DxBufferUnlock(*vertices);
    if (ib)
        DxBufferUnlock(*indices);
    return filled && (!indexCount || *indices);
}

void DxBufferEndFrame(DxDeviceContext* context) {
    DxBufferAllocator* allocator = context->bufferAllocator;
    if (!allocator)
        return;
    // Comes before the block pass, so that live is up to date for the compaction test and no
    // dynamic record remains when its block is rewound.
    while (DxBufferAlloc* alloc = allocator->freeAtEnd.Head()) {
        ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE,
                  "alloc->guardValue == BUFFER_GUARD_VALUE");
        // An orphaned record has no block and must not be subtracted, as live was reset when it
        // lost its place.
        if (DxBufferBlock* block = alloc->buffer) {
            if (alloc->reserved == block->capacity)
                BlockDestroy(allocator, block);
            else
                block->live -= alloc->reserved;
        }
        alloc->guardValue = BUFFER_GUARD_FREED;
        FreeRecord(allocator, alloc);
    }
    DxBufferBlock* next;
    for (DxBufferBlock* block = allocator->blocks.Head(); block; block = next) {
        // Taken first, because the block may be deleted in this turn.
        next = allocator->blocks.Next(block);
        if (allocator->frame - block->lastUsedFrame > DX_BUFFER_IDLE_FRAMES) {
            BlockDestroy(allocator, block);
        } else if (block->dynamic) {
            // Rewinding to 0 is paired with the discard on the block's first lock next frame.
            block->highWater = 0;
            block->live = 0;
        } else if (block->highWater > (3 * block->capacity) / 4 &&
                   block->live < block->capacity / 4) {
            // Compaction: the geoset caches rebuild what was inside.
            while (DxBufferAlloc* alloc = block->allocs.Head()) {
                alloc->buffer = nullptr;
                block->allocs.Unlink(alloc);
            }
            block->highWater = 0;
            block->live = 0;
            // The discard gives the emptied block fresh memory. DxBufferLock uses no-overwrite on
            // static blocks, so without it new data could land on bytes the GPU is still reading.
            void* data = nullptr;
            D9Result r = block->vertex ? block->vertex->Lock(0, 0, &data, D9_LOCK_DISCARD)
                                       : block->index->Lock(0, 0, &data, D9_LOCK_DISCARD);
            if (!D9Failed(r)) {
                if (block->vertex)
                    block->vertex->Unlock();
                else
                    block->index->Unlock();
            }
        }
    }
    // Skips 0 on wrap-around, the value reserved for blocks not locked yet and for a missing
    // allocator.
    if (++allocator->frame == 0)
        allocator->frame = 1;
}

// Destroys all blocks and records, including cached and queued ones, so no record pointer may be
// used afterwards. The next request creates a new allocator, starting at frame 1.
void DxBufferReleaseAll(DxDeviceContext* context) {
    ASSERTMSG(!context->drawInBatch, "!context->drawInBatch");
    DxBufferAllocator* allocator = context->bufferAllocator;
    if (allocator) {
        while (DxBufferBlock* block = allocator->blocks.Head())
            BlockDestroy(allocator, block);
        while (DxBufferAlloc* alloc = allocator->allocs.Head())
            FreeRecord(allocator, alloc);
        delete allocator;
        context->bufferAllocator = nullptr;
    }
    // The bind functions skip calls by comparing buffer pointers, so the remembered ones must not
    // outlive the buffers.
    context->drawState = {};
}

uint32_t DxBufferFrame(const DxDeviceContext* context) {
    return context->bufferAllocator ? context->bufferAllocator->frame : 0;
}

uint32_t DxBufferBlockCount(const DxDeviceContext* context) {
    uint32_t n = 0;
    if (const DxBufferAllocator* a = context->bufferAllocator)
        for (DxBufferBlock* b = a->blocks.Head(); b; b = a->blocks.Next(b))
            ++n;
    return n;
}

void DxBufferBlockInfo(const DxBufferBlock* block, uint32_t* capacity, uint32_t* highWater,
                       uint32_t* live, bool* dynamic) {
    *capacity = block->capacity;
    *highWater = block->highWater;
    *live = block->live;
    *dynamic = block->dynamic != 0;
}
