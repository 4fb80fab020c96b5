// The pool behind SpaceAlloc and SpaceFree. One lock covers the free queue and the table; the
// blocks' contents are outside it.
#pragma once

#include "base/rtl/hash.h"
#include "base/rtl/priqueue.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

struct SpaceBlock {
    void* data = nullptr;
    CPriLink<uint32_t> queueLink; // queued while the block is free; priority = capacity
    uint32_t capacity = 0;
    CHashLink tableLink; // keyed by the data pointer
};

class CSpace {
  public:
    CSpace();
    // Every block must have been freed ("spaceReleased").
    ~CSpace();
    CSpace(const CSpace&) = delete;
    CSpace& operator=(const CSpace&) = delete;

    void* Alloc(size_t bytes, bool zeroFill);
    void Free(void* ptr);

    // Test access.
    unsigned FreeCount() const;
    unsigned BlockCount() const;
    // The capacity of a known block, 0 for any other pointer.
    uint32_t Capacity(const void* ptr) const;

  private:
    SpaceBlock* FindBlock(const void* ptr) const;
    SpaceBlock* CreateBlock(size_t bytes);
    static void DestroyBlock(SpaceBlock* block);

    mutable std::mutex m_lock;
    PriQueue<SpaceBlock, uint32_t, PriOrderGreater<uint32_t>> m_freeQueue; // largest on top
    CHashTable<SpaceBlock> m_table; // every block, free or in use
};
