// A pool of fixed-size blocks carved from chunks that grow geometrically; freed blocks are
// kept on a free list for reuse and returned to the heap only all at once.
#pragma once

#include <cstddef>

class CBlockAlloc {
  public:
    CBlockAlloc() = default;
    ~CBlockAlloc() { FreeAll(); }
    CBlockAlloc(const CBlockAlloc&) = delete;
    CBlockAlloc& operator=(const CBlockAlloc&) = delete;

    // A block of `size` bytes; new chunks are charged to `ownerName`. Every call on one
    // allocator must ask for the same size.
    void* Alloc(size_t size, const char* ownerName);
    void Free(void* block);
    // Frees every chunk, live blocks included.
    void FreeAll();

    // The block count of the newest chunk (0 before the first).
    unsigned LastChunkCount() const { return m_lastCount; }

  private:
    void* m_freeList = nullptr;  // free blocks, chained through their first word
    void* m_chunkList = nullptr; // chunks, chained through their 8-byte header
    unsigned m_lastCount = 0;
};
