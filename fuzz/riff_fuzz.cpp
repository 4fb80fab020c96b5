// Chunked containers: opened in place and as a writable copy, every chunk the image names
// locked, one rewritten, and the container saved again.
#include "base/rtl/array.h"
#include "base/util/riff.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RiffGetType(uint32_t(size), data);
    for (uint32_t flags : {uint32_t(RIFF_CREATE_NOCOPY), uint32_t(RIFF_CREATE_WRITE)}) {
        HRiff riff = RiffOpen(flags, uint32_t(size), data);
        if (!riff)
            continue;
        // The ids the image itself names, read off its chunk headers.
        for (size_t at = RIFF_HEADER_BYTES; at + 8 <= size && at < 4096; at += 4) {
            const uint32_t id = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 |
                                uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24;
            uint32_t bytes = 0;
            const auto* chunk = static_cast<const uint8_t*>(RiffChunkLock(riff, id, &bytes));
            if (!chunk)
                continue;
            if (flags == RIFF_CREATE_NOCOPY && (chunk < data || chunk + bytes > data + size))
                std::abort(); // a chunk outside the image
            RiffChunkUnlock(riff, id);
        }
        if (flags == RIFF_CREATE_WRITE) {
            if (CArray<uint8_t>* chunk = RiffChunkLockWrite(riff, 7)) {
                chunk->Add(1);
                RiffChunkUnlockWrite(riff, 7);
            }
        }
        CArray<uint8_t> saved;
        RiffSave(riff, &saved);
        HandleClose(riff);
    }
    return 0;
}
