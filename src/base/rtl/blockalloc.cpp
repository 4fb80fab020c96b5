/*
 * Hands out blocks of one size cut from larger chunks. Alloc takes the head of a free list and,
 * when the list is empty, gets a new chunk and threads its blocks onto it; Free pushes a block
 * back on top. The first word of a free block is its link, so the list needs no memory of its own.
 */
#include "base/rtl/blockalloc.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t BLOCK_CHUNK_HEADER = 8;
static_assert(sizeof(void*) <= BLOCK_CHUNK_HEADER);

void* NextOf(void* block) {
    void* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

void SetNext(void* block, void* next) {
    std::memcpy(block, &next, sizeof next);
}

} // namespace

void* CBlockAlloc::Alloc(size_t size, const char* ownerName) {
    // Blocks carry the free-list word and keep pointer alignment.
    size =
        (size < sizeof(void*) ? sizeof(void*) : size + (sizeof(void*) - 1)) & ~(sizeof(void*) - 1);
    if (!m_freeList) {
        const size_t least = 256 / size ? 256 / size : 1;
        const size_t most = 32768 / size > 512 ? 32768 / size : 512;
        // For 16-byte blocks this gives 16, 32, 64 and so on, up to 32768 / 16 = 2048.
        size_t count = size_t(m_lastCount) * 2;
        if (count < least)
            count = least;
        if (count > most)
            count = most;
        // Dividing the limit keeps the check itself from overflowing.
        ASSERTMSG(count <= (MAX_ALLOC - BLOCK_CHUNK_HEADER) / size, "bytes < MAX_ALLOC");
        auto* chunk =
            static_cast<uint8_t*>(MemAlloc(BLOCK_CHUNK_HEADER + count * size, 0, ownerName, 0));
        SetNext(chunk, m_chunkList);
        m_chunkList = chunk;
        m_lastCount = unsigned(count);
        // Pushed last to first, so blocks come out in address order.
        for (size_t i = count; i-- > 0;) {
            void* block = chunk + BLOCK_CHUNK_HEADER + i * size;
            SetNext(block, m_freeList);
            m_freeList = block;
        }
    }
    void* block = m_freeList;
    m_freeList = NextOf(block);
    return block;
}

void CBlockAlloc::Free(void* block) {
    if (!block)
        return;
    SetNext(block, m_freeList);
    m_freeList = block;
}

void CBlockAlloc::FreeAll() {
    while (m_chunkList) {
        // The link lies inside the chunk, so it is read before the chunk is freed.
        void* next = NextOf(m_chunkList);
        MemFree(m_chunkList);
        m_chunkList = next;
    }
    m_freeList = nullptr;
    m_lastCount = 0;
}
