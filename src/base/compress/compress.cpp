#include "base/compress/compress.h"

#include "base/compress/compress_local.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"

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
