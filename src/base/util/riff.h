// Chunked containers: a 5-byte header ("ffch" and a content type) followed by chunks, each an
// id, a byte count and the bytes. Maps, models, manifests, textures and sounds are stored this
// way; this module knows only chunk ids and byte strings, never what they mean.
#pragma once

#include "base/rtl/handle.h"

#include <cstdint>

template <class T> class CArray;

constexpr uint32_t RIFF_SIGNATURE = 0x68636666; // "ffch"
constexpr uint32_t RIFF_HEADER_BYTES = 5;
constexpr uint32_t RIFF_TYPE_INVALID = 0;
constexpr uint32_t RIFF_TYPES = 9;

enum : uint32_t {
    RIFF_CREATE_NOCOPY = 0x1, // the image is the caller's buffer, read in place, never freed
    RIFF_CREATE_WRITE = 0x2,  // chunks may be written and rewritten
    RIFF_CREATE_APPEND = 0x4, // new chunks may be written, existing ones not
};

enum : uint32_t {
    CHUNK_FLAG_WRITE_LOCK = 0x1,
};

struct ChunkHdr {
    uint32_t id;
    uint32_t bytes;
};
static_assert(sizeof(ChunkHdr) == 8);

using HRiff = HANDLE;

// The type of a container image, or RIFF_TYPE_INVALID when the bytes are not one.
uint32_t RiffGetType(uint32_t bytes, const void* data);
// Null for an empty image or one whose header is not a container's (logged). Chunks are read
// while a whole header and its data fit; the rest of a truncated image is ignored. A chunk id
// seen again replaces the earlier chunk; empty chunks are dropped.
HRiff RiffOpen(uint32_t flags, uint32_t dataBytes, const void* data);
// An empty container for writing; null for a type out of range.
HRiff RiffCreate(uint32_t type);
uint32_t RiffGetType(HRiff riff);
// The chunk's data and size with a read lock, or null (bytes 0) when the chunk is absent,
// empty or being written.
const void* RiffChunkLock(HRiff riff, uint32_t id, uint32_t* bytes);
void RiffChunkUnlock(HRiff riff, uint32_t id);
// The chunk's write buffer, emptied, for the new contents; null when the container is not
// writable. The contents replace the chunk's at RiffChunkUnlockWrite.
CArray<uint8_t>* RiffChunkLockWrite(HRiff riff, uint32_t id);
void RiffChunkUnlockWrite(HRiff riff, uint32_t id);
// Appends the container's file image.
void RiffSave(HRiff riff, CArray<uint8_t>* buffer);

// Packed lists of zero-terminated strings: the string at the cursor, with the cursor moved past
// its terminator, or null (cursor kept) when no terminator lies before `end`.
const char* StrListNext(const char** cursor, const char* end);
const char16_t* StrListNext(const char16_t** cursor, const char16_t* end);
