#include "base/compress/compress.h"

#include "base/compress/compress_local.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool CmpDisjoint(const void* a, size_t aBytes, const void* b, size_t bBytes) {
    uintptr_t pa = reinterpret_cast<uintptr_t>(a);
    uintptr_t pb = reinterpret_cast<uintptr_t>(b);
    return !aBytes || !bBytes || pa + aBytes <= pb || pb + bBytes <= pa;
}

} // namespace

void CmpBitWriterInit(CmpBitWriter* w, void* output, uint32_t limitBytes) {
    w->start = static_cast<uint8_t*>(output);
    w->next = w->start;
    w->end = w->start + (limitBytes & ~3u);
    w->acc = 0;
    w->accBits = 0;
    w->overflow = false;
}

void CmpBitWriterFlush(CmpBitWriter* w) {
    if (w->accBits)
        CmpBitWrite(w, 32 - w->accBits, 0);
}

void CmpBitReaderInit(CmpBitReader* r, const void* data, uint32_t bytes) {
    r->start = static_cast<const uint8_t*>(data);
    r->next = r->start;
    r->end = r->next + (bytes & ~3u);
    r->buf = 0;
    r->bits = 0;
}

void CmpCompress(void* output, uint32_t* outputBytes, const void* source, uint32_t sourceBytes,
                 const void* oldSource, uint32_t oldSourceBytes, uint32_t flags) {
    ASSERT(!flags);
    ASSERT(outputBytes);
    ASSERT((output && source) || !sourceBytes);
    ASSERT(oldSource || !oldSourceBytes);
    ASSERT(CmpDisjoint(output, sourceBytes, source, sourceBytes));
    ASSERT(CmpDisjoint(output, sourceBytes, oldSource, oldSourceBytes));

    const uint8_t* src = static_cast<const uint8_t*>(source);
    const uint8_t* old = static_cast<const uint8_t*>(oldSource);
    uint32_t written = sourceBytes;
    // Below 8 bytes nothing can save 4 bytes: the method word alone takes 4.
    if (sourceBytes >= 8) {
        bool delta = oldSourceBytes > 0 && uint64_t{oldSourceBytes} * 2 >= sourceBytes &&
                     uint64_t{sourceBytes} * 2 >= oldSourceBytes;
        CmpBitWriter w;
        CmpBitWriterInit(&w, output, sourceBytes);
        CmpBitWrite(&w, 4, delta ? CMP_METHOD_DELTA : CMP_METHOD_PLAIN);
        if (delta)
            CmpDictEncodeDelta(&w, src, sourceBytes, old, oldSourceBytes);
        else
            CmpDictEncodePlain(&w, src, sourceBytes);
        CmpBitWriterFlush(&w);
        written = w.overflow ? sourceBytes : CmpBitWriterBytes(&w);
    }
    if (uint64_t{written} + 4 > sourceBytes) {
        if (sourceBytes)
            std::memcpy(output, source, sourceBytes);
        written = sourceBytes;
    }
    *outputBytes = written;
}

bool CmpLooksIncompressible(const void* source, uint32_t sourceBytes) {
    constexpr uint32_t STRETCH = 16 * 1024;
    // Random bytes over 16 to 32 KiB measure above 7.98 bits a byte; text, records, or bytes
    // from half the values measure far below.
    constexpr double MIN_BITS_PER_BYTE = 7.95;
    if (sourceBytes < STRETCH)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(source);
    // Per stretch, so that a skewed stretch inside uniform data is seen (the coder's blocks, each
    // with codes of its own, may be that short); the last stretch takes the tail.
    for (uint32_t at = 0; at < sourceBytes;) {
        const uint32_t end = sourceBytes - at < 2 * STRETCH ? sourceBytes : at + STRETCH;
        uint32_t counts[4][256] = {};
        uint32_t i = at;
        for (; i + 4 <= end; i += 4) {
            ++counts[0][p[i]];
            ++counts[1][p[i + 1]];
            ++counts[2][p[i + 2]];
            ++counts[3][p[i + 3]];
        }
        for (; i < end; ++i)
            ++counts[0][p[i]];
        double sum = 0; // of c log2 c
        for (uint32_t v = 0; v < 256; ++v)
            if (const uint32_t c = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v])
                sum += double(c) * std::log2(double(c));
        const double n = double(end - at);
        if (std::log2(n) - sum / n < MIN_BITS_PER_BYTE)
            return false;
        at = end;
    }
    // Repeats within the window, found from anchors: the positions whose 4 bytes hash to a
    // sixteenth of the values, chosen by content so that a repeat has the same anchors as its
    // original. A table holds the last anchor of each hash; a repeat of 32 bytes holds an
    // anchor nearly always, and shorter ones save the coder little on such data. The anchors of
    // 64 positions are found at once as a mask, without a branch a position. 64 KiB of table:
    // a larger one would be mapped and faulted in anew on every call.
    constexpr uint32_t HASH_BITS = 14;
    uint32_t* last = MemAllocT<uint32_t>(size_t{1} << HASH_BITS, 0, MEM_HERE);
    std::memset(last, 0, sizeof(uint32_t) << HASH_BITS); // position + 1, 0 for none
    const uint32_t allowed = sourceBytes / 256;
    const uint32_t positions = sourceBytes - 3; // those with 4 bytes
    uint32_t covered = 0, next = 0;
    for (uint32_t base = 0; base < positions && covered <= allowed; base += 64) {
        const uint32_t count = std::min<uint32_t>(64, positions - base);
        uint64_t anchors = 0;
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t word;
            std::memcpy(&word, p + base + k, 4);
            // The top bits of the product depend on every byte.
            anchors |= uint64_t((word * 2654435761u) >> 28 == 0) << k;
        }
        for (; anchors; anchors &= anchors - 1) {
            const uint32_t i = base + uint32_t(__builtin_ctzll(anchors));
            if (i < next)
                continue; // inside a repeat already counted
            uint32_t word;
            std::memcpy(&word, p + i, 4);
            const uint32_t h = ((word * 2654435761u) >> (28 - HASH_BITS)) & ((1u << HASH_BITS) - 1);
            const uint32_t candidate = last[h];
            last[h] = i + 1;
            if (!candidate || i + 1 - candidate > CMP_WINDOW)
                continue;
            uint32_t earlier;
            std::memcpy(&earlier, p + candidate - 1, 4);
            if (earlier != word)
                continue;
            uint32_t length = 4;
            while (i + length < sourceBytes && length < CMP_MAX_LENGTH &&
                   p[candidate - 1 + length] == p[i + length])
                ++length;
            covered += length;
            next = i + length;
        }
    }
    MemFree(last);
    return covered <= allowed;
}

bool CmpDecompress(void* output, uint32_t outputBytes, const void* compressed,
                   uint32_t compressedBytes, const void* oldSource, uint32_t oldSourceBytes) {
    ASSERT(compressedBytes <= outputBytes);
    ASSERT(output || !outputBytes);
    ASSERT(compressed || !compressedBytes);
    ASSERT(oldSource || !oldSourceBytes);
    ASSERT(CmpDisjoint(output, outputBytes, compressed, compressedBytes));
    ASSERT(CmpDisjoint(output, outputBytes, oldSource, oldSourceBytes));

    if (compressedBytes == outputBytes) {
        if (outputBytes)
            std::memcpy(output, compressed, outputBytes);
        return true;
    }
    CmpBitReader r;
    CmpBitReaderInit(&r, compressed, compressedBytes);
    uint8_t* out = static_cast<uint8_t*>(output);
    bool ok;
    switch (CmpBitRead(&r, 4)) {
    case CMP_METHOD_PLAIN:
        ok = CmpDictDecodePlain(out, outputBytes, &r);
        break;
    case CMP_METHOD_DELTA:
        ok = CmpDictDecodeDelta(out, outputBytes, &r, static_cast<const uint8_t*>(oldSource),
                                oldSourceBytes);
        break;
    default:
        ok = false;
        break;
    }
    if (!ok)
        LogMsg(LOG_ERROR, "CmpDecompress(): corrupt data");
    return ok;
}
