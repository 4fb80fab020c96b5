/*
 * Wraps the C heap for the whole program: the global new and delete operators, duplication and
 * resizing all end in malloc, calloc, realloc or free. No header is added to a block, so its size
 * is read back from the C library. A failed allocation goes to one shared out-of-memory routine
 * rather than back to the caller as null. Checked raw-memory helpers and a memory status query
 * complete the set.
 */
#include "base/rtl/mem.h"

#include "base/rtl/err.h"
#include "base/rtl/osprocs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
// The base library lies below the OS layer, so it asks the system for the memory size itself.
// The memory status is asked of the kernel here: the allocator lies below the OS layer.
#include <sys/sysinfo.h>

namespace {

// Relaxed order is enough because the flag stands alone and publishes no other data.
std::atomic<bool> s_skipExitChecks{false};

} // namespace

void* MemAlloc(size_t bytes, uint32_t flags, const char* file, unsigned line) {
    if (bytes >= MAX_ALLOC)
        ErrAssertFail("bytes < MAX_ALLOC", file, line);
    // A request for 0 bytes still yields a valid, distinct block.
    void* block = (flags & MEM_FLAG_ZERO) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!block)
        MemOutOfMemory(file, line);
    return block;
}

// A null block becomes a plain allocation, even when in-place growth is asked for. Otherwise
// realloc may move the data, so the old pointer must not be used after success.
void* MemRealloc(void* block, size_t bytes, uint32_t flags, const char* file, unsigned line) {
    if (bytes >= MAX_ALLOC)
        ErrAssertFail("bytes < MAX_ALLOC", file, line);
    if (!block)
        return MemAlloc(bytes, flags, file, line);
    // Failure here is an ordinary answer: null comes back, the out-of-memory path is not taken and
    // the block stays valid. With 24 usable bytes, a request for 24 returns the same pointer and
    // one for 25 returns null.
    if (flags & MEM_FLAG_IN_PLACE) {
        // The C heap cannot grow a block in place; its slack is all the room there is.
        return malloc_usable_size(block) >= bytes ? block : nullptr;
    }
    void* moved = std::realloc(block, bytes ? bytes : 1);
    if (!moved)
        MemOutOfMemory(file, line);
    return moved;
}

void MemFree(void* block) {
    std::free(block);
}

// The result is the usable size, which can exceed the bytes requested.
size_t MemSize(const void* block) {
    return block ? malloc_usable_size(const_cast<void*>(block)) : 0;
}

void* MemDup(const void* source, size_t bytes, uint32_t flags, const char* file, unsigned line) {
    void* block = MemAlloc(bytes, flags, file, line);
    // With zero bytes the source is never read, yet the caller still gets a block to free.
    if (bytes)
        std::memcpy(block, source, bytes);
    return block;
}

void MemOutOfMemory(const char* file, unsigned line) {
    // The installed handler runs first; the assertion is reached when there is none or when it
    // returns.
    if (const auto proc = BaseOsGet().outOfMemory)
        proc(file, line);
    ErrAssertFail("Out of memory", file, line);
}

void MemSkipExitChecks() {
    s_skipExitChecks.store(true, std::memory_order_relaxed);
}

bool MemExitChecksSkipped() {
    return s_skipExitChecks.load(std::memory_order_relaxed);
}

void OsGetMemoryStatus(OsMemoryStatus* status) {
    ASSERT(status);
    struct sysinfo info {};
    sysinfo(&info);
    // The kernel counts memory in units of mem_unit bytes; a zero unit is taken as 1 so the
    // products stay in bytes.
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    const uint64_t totalPhys = info.totalram * unit;
    const uint64_t availPhys = (info.freeram + info.bufferram) * unit;
    const uint64_t totalSwap = info.totalswap * unit;
    const uint64_t availSwap = info.freeswap * unit;
    // The x86-64 user address space is 128 TiB; what is mapped is taken from it.
    const uint64_t totalVirtual = uint64_t(1) << 47;
    uint64_t usedVirtual = 0;
    // The first field of statm is the total mapped size in pages. If it can't be read, usage stays
    // 0 and the whole address space is reported as available.
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        unsigned long pages = 0;
        if (std::fscanf(f, "%lu", &pages) == 1)
            usedVirtual = uint64_t(pages) * 4096;
        std::fclose(f);
    }
    // Shifting by 20 turns bytes into MiB, which lets large sizes fit 32 bits: 2^47 bytes become
    // 134217728.
    status->totalPhys = uint32_t(totalPhys >> 20);
    status->availPhys = uint32_t(availPhys >> 20);
    status->totalPageFile = uint32_t((totalPhys + totalSwap) >> 20);
    status->availPageFile = uint32_t((availPhys + availSwap) >> 20);
    status->totalVirtual = uint32_t(totalVirtual >> 20);
    status->availVirtual = uint32_t((totalVirtual - usedVirtual) >> 20);
    // Percentage of physical memory in use, rounded down: 16000 total with 4000 available gives
    // 75.
    status->memoryLoad =
        totalPhys ? uint32_t((totalPhys - availPhys) * 100 / totalPhys) : 0;
}

void MemCopy(void* dest, const void* source, size_t bytes) {
    const auto d = reinterpret_cast<uintptr_t>(dest);
    const auto s = reinterpret_cast<uintptr_t>(source);
    // Ranges may touch but not overlap: 16 bytes from 116 to 100 pass, from 110 to 100 fail. Use
    // MemMove for overlapping ranges.
    ASSERTMSG((d + bytes <= s) || (s + bytes <= d),
              "(dest + count <= source) || (source + count <= dest)");
    if (bytes)
        std::memcpy(dest, source, bytes);
}

void MemMove(void* dest, const void* source, size_t bytes) {
    if (bytes)
        std::memmove(dest, source, bytes);
}

void MemSet(void* dest, uint8_t value, size_t bytes) {
    if (bytes)
        std::memset(dest, value, bytes);
}

void MemZero(void* dest, size_t bytes) {
    if (bytes)
        std::memset(dest, 0, bytes);
}

int MemCmp(const void* a, const void* b, size_t bytes) {
    if (!bytes)
        return 0;
    const int r = std::memcmp(a, b, bytes);
    // Reduces memcmp's arbitrary magnitude to exactly -1, 0 or 1.
    return (r > 0) - (r < 0);
}

// Every object of the program is created through the accounted heap.
void* operator new(size_t bytes) {
    return MemAlloc(bytes, 0, "base\\rtl\\mem", 25);
}
void* operator new[](size_t bytes) {
    return MemAlloc(bytes, 0, "base\\rtl\\mem", 25);
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    return MemAlloc(bytes, 0, "base\\rtl\\mem", 25);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
    return MemAlloc(bytes, 0, "base\\rtl\\mem", 25);
}
void operator delete(void* block) noexcept {
    MemFree(block);
}
void operator delete[](void* block) noexcept {
    MemFree(block);
}
// The size is ignored because the C heap tracks it itself.
void operator delete(void* block, size_t) noexcept {
    MemFree(block);
}
void operator delete[](void* block, size_t) noexcept {
    MemFree(block);
}
