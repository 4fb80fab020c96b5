// Heap blocks and byte operations. Every allocation names the source file and line that
// asked for it so that running out of memory can be reported by place; running out is
// never recoverable.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    MEM_FLAG_IN_PLACE = 0x1, // MemRealloc only: resize where the block lies or fail
    MEM_FLAG_ZERO = 0x2,     // zero a freshly allocated block
};

// A request must be below this; the largest accepted byte count is MAX_ALLOC - 1.
constexpr size_t MAX_ALLOC = 0x7FFFFFFF;

// The accounting place of the current source line.
#define MEM_HERE __FILE__, __LINE__

void* MemAlloc(size_t bytes, uint32_t flags, const char* file, unsigned line);
// Null only under MEM_FLAG_IN_PLACE, when the block cannot hold `bytes` where it lies.
void* MemRealloc(void* block, size_t bytes, uint32_t flags, const char* file, unsigned line);
void MemFree(void* block);
size_t MemSize(const void* block);
void* MemDup(const void* source, size_t bytes, uint32_t flags, const char* file, unsigned line);

template <class T> T* MemAllocT(size_t count, uint32_t flags, const char* file, unsigned line) {
    return static_cast<T*>(MemAlloc(count * sizeof(T), flags, file, line));
}

// Reports the failure once and ends the program; does not return.
[[noreturn]] void MemOutOfMemory(const char* file, unsigned line);

// The OS layer's full out-of-memory report runs first when installed (osprocs.h).

// After a fatal error the exit-time checks are skipped.
void MemSkipExitChecks();
bool MemExitChecksSkipped();

// System memory figures in MB, and the memory load in percent.
struct OsMemoryStatus {
    uint32_t totalPhys;
    uint32_t availPhys;
    uint32_t totalPageFile;
    uint32_t availPageFile;
    uint32_t totalVirtual;
    uint32_t availVirtual;
    uint32_t memoryLoad;
};
void OsGetMemoryStatus(OsMemoryStatus* status);

// Byte operations: leaf functions that take no lock and never allocate.
void MemCopy(void* dest, const void* source, size_t bytes); // ranges must not overlap
void MemMove(void* dest, const void* source, size_t bytes);
void MemSet(void* dest, uint8_t value, size_t bytes);
void MemZero(void* dest, size_t bytes);
// -1, 0 or 1: the sign of the first differing byte, compared unsigned.
int MemCmp(const void* a, const void* b, size_t bytes);
