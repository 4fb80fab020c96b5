// The scratch pool: temporary buffers for work that repeatedly needs a large block for a short
// time. Released blocks of up to 64 KB are kept and the next request takes the largest of them,
// grown when too small, so repeated work settles on a few reused blocks instead of heap traffic.
// Any thread may use it; a returned buffer belongs to the caller alone until it is freed.
#pragma once

#include <cstddef>
#include <cstdint>

// Blocks larger than this go back to the heap as soon as they are freed.
constexpr size_t SPACE_MAX_KEPT_BYTES = 65536;

// A block of at least `bytes` bytes (bytes > 0). With zeroFill its first `bytes` bytes are
// zeroed; the rest of a reused block keeps its old contents.
void* SpaceAlloc(size_t bytes, bool zeroFill);
// Returns a block obtained from SpaceAlloc; any other pointer fails the assertion "space".
void SpaceFree(void* ptr);

// Copies `count` 32-bit words forward, one at a time (an overlap with dest above source
// repeats the leading words).
void MemCopyWords(uint32_t* dest, const uint32_t* source, unsigned count);
