// A bounds-checked little-endian cursor over stored model bytes. Every read checks what
// remains first and fails without moving when the data runs out, so a count or size taken
// from a hostile file can never lead a reader past the end.
#pragma once

#include "base/rtl/bytes.h"

#include <cstdint>
#include <cstring>
#include <utility>

struct MdlReader {
    const uint8_t* cur;
    const uint8_t* end;

    MdlReader(const void* data, size_t bytes)
        : cur(static_cast<const uint8_t*>(data)), end(static_cast<const uint8_t*>(data) + bytes) {}
    MdlReader(const uint8_t* first, const uint8_t* last) : cur(first), end(last) {}

    size_t Left() const { return size_t(end - cur); }
    bool AtEnd() const { return cur == end; }
    // True when count x size more bytes remain (computed without overflow).
    bool Has(uint64_t count, uint64_t size = 1) const {
        if (size && count > UINT64_MAX / size)
            return false;
        return count * size <= Left();
    }
    bool Skip(uint64_t count, uint64_t size = 1) {
        if (!Has(count, size))
            return false;
        cur += count * size;
        return true;
    }
    // The next count x size bytes, skipped; null when they do not fit.
    const uint8_t* Take(uint64_t count, uint64_t size = 1) {
        const uint8_t* p = cur;
        return Skip(count, size) ? p : nullptr;
    }
    // A failed read leaves 0 behind, so a caller that reads on past the end never sees stale
    // stack bytes as a count.
    bool U8(uint8_t* v) {
        if (!Has(1)) {
            *v = 0;
            return false;
        }
        *v = *cur++;
        return true;
    }
    bool U16(uint16_t* v) {
        if (!Has(2)) {
            *v = 0;
            return false;
        }
        *v = ByteLoadLe16(cur);
        cur += 2;
        return true;
    }
    bool U32(uint32_t* v) {
        if (!Has(4)) {
            *v = 0;
            return false;
        }
        *v = ByteLoadLe32(cur);
        cur += 4;
        return true;
    }
    bool F32(float* v) {
        uint32_t u;
        const bool ok = U32(&u);
        std::memcpy(v, &u, 4);
        return ok;
    }
};

// The model files' names for the little-endian fields.
constexpr auto MdlLoad16 = ByteLoadLe16;
constexpr auto MdlLoad32 = ByteLoadLe32;
constexpr auto MdlLoadF32 = ByteLoadLeF32;
constexpr auto MdlStore16 = ByteStoreLe16;
constexpr auto MdlStore32 = ByteStoreLe32;
constexpr auto MdlStoreF32 = ByteStoreLeF32;

// The first index in [0, count) for which below(i) is false, for a table sorted so that below
// holds for a leading run.
template <class Below> unsigned MdlLowerBound(unsigned count, Below below) {
    unsigned lo = 0, hi = count;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (below(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
