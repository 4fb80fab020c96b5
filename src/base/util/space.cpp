/*
 * Lends out scratch blocks and takes them back for reuse. The table holds the blocks in use and
 * the free ones, keyed by data pointer; a block is free exactly while it is also in the queue.
 * Alloc takes from the queue or creates, Free finds the record by pointer and queues it or
 * releases it, and one mutex covers both structures.
 */
#include "base/util/space.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/util/space_local.h"

#include <new>

namespace {

constexpr unsigned SPACE_QUEUE_CHUNK = 64;

// The whole pointer word is hashed and compared: on 64-bit two blocks may share their low
// 32 bits.
uint32_t SpaceHash(const void* ptr) {
    const uintptr_t word = reinterpret_cast<uintptr_t>(ptr);
    if constexpr (sizeof word == 8)
        return HashKey64(&word);
    else
        return HashKey32(&word);
}

// Built on first use and destroyed at process exit, which is when the check for unreleased blocks
// runs.
CSpace& Space() {
    static CSpace s_space;
    return s_space;
}

} // namespace

CSpace::CSpace() : m_freeQueue(SPACE_QUEUE_CHUNK, LINK_OFFSET(SpaceBlock, queueLink)) {
    m_table.Initialize(LINK_OFFSET(SpaceBlock, tableLink), HASH_DEFAULT_SLOTS);
}

CSpace::~CSpace() {
    std::lock_guard<std::mutex> guard(m_lock);
    // After a fatal error the process is going down anyway; do not pile a second report on it.
    if (!MemExitChecksSkipped()) {
        // Must run before the queue is cleared, since being queued is what marks a block as free.
        for (SpaceBlock* block = m_table.Head(); block; block = m_table.Next(block))
            ASSERTMSG(block->queueLink.IsLinked(), "spaceReleased");
    }
    m_freeQueue.Clear();
    while (SpaceBlock* block = m_table.Head()) {
        m_table.Remove(block);
        MemFree(block->data);
        DestroyBlock(block);
    }
    m_table.Clear();
}

// The caller holds the lock. The new block goes into the table only, which marks it as in use.
SpaceBlock* CSpace::CreateBlock(size_t bytes) {
    SpaceBlock* block = new (MemAlloc(sizeof(SpaceBlock), 0, MEM_HERE)) SpaceBlock;
    block->data = MemAlloc(bytes, 0, MEM_HERE);
    block->capacity = uint32_t(bytes);
    m_table.Add(block, SpaceHash(block->data));
    return block;
}

void CSpace::DestroyBlock(SpaceBlock* block) {
    block->~SpaceBlock();
    MemFree(block);
}

SpaceBlock* CSpace::FindBlock(const void* ptr) const {
    return m_table.FindByHash(SpaceHash(ptr),
                              [ptr](const SpaceBlock* block) { return block->data == ptr; });
}

void* CSpace::Alloc(size_t bytes, bool zeroFill) {
    ASSERTMSG(bytes > 0, "bytes > 0");
    ASSERTMSG(bytes < MAX_ALLOC, "bytes < MAX_ALLOC");
    void* data;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        SpaceBlock* block;
        // Larger requests leave the queue alone: a kept block grown past the limit would be lost
        // to the pool when freed.
        if (m_freeQueue.Count() && bytes <= SPACE_MAX_KEPT_BYTES) {
            // The largest free block, however much bigger than the request.
            block = m_freeQueue.Dequeue();
            if (block->capacity < bytes) {
                // The table is keyed by the data pointer, which may change below, so the block
                // leaves it first and returns under the new hash.
                m_table.Remove(block);
                void* grown = MemRealloc(block->data, bytes, MEM_FLAG_IN_PLACE, MEM_HERE);
                if (!grown) {
                    // Scratch contents are not kept across requests.
                    MemFree(block->data);
                    grown = MemAlloc(bytes, 0, MEM_HERE);
                }
                block->data = grown;
                block->capacity = uint32_t(bytes);
                m_table.Add(block, SpaceHash(grown));
            }
        } else {
            block = CreateBlock(bytes);
        }
        data = block->data;
    }
    // Done outside the lock: the block is already out of the queue and belongs to this caller, so
    // a long fill holds up no other thread.
    if (zeroFill)
        MemZero(data, bytes);
    return data;
}

void CSpace::Free(void* ptr) {
    std::lock_guard<std::mutex> guard(m_lock);
    SpaceBlock* block = FindBlock(ptr);
    ASSERTMSG(block, "space");
    // Capacity decides, not the size last requested: a 10-byte request served by a 1000-byte block
    // is queued again as 1000.
    if (block->capacity <= SPACE_MAX_KEPT_BYTES) {
        // A block freed twice is already queued and fails here.
        block->queueLink.SetPriority(block->capacity);
        m_freeQueue.Insert(block);
    } else {
        m_table.Remove(block);
        MemFree(block->data);
        DestroyBlock(block);
    }
}

unsigned CSpace::FreeCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_freeQueue.Count();
}

unsigned CSpace::BlockCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    unsigned count = 0;
    for (SpaceBlock* block = m_table.Head(); block; block = m_table.Next(block))
        ++count;
    return count;
}

uint32_t CSpace::Capacity(const void* ptr) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const SpaceBlock* block = FindBlock(ptr);
    return block ? block->capacity : 0;
}

void* SpaceAlloc(size_t bytes, bool zeroFill) {
    return Space().Alloc(bytes, zeroFill);
}

void SpaceFree(void* ptr) {
    Space().Free(ptr);
}

void MemCopyWords(uint32_t* dest, const uint32_t* source, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        dest[i] = source[i];
}
