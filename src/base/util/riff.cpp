/*
 * Turns a container image into chunk records, lends their bytes out under read and write locks,
 * and writes the records back as an image. A record's data points into the image until the chunk
 * is rewritten, then into the record's own write buffer. The running total m_bytes ties the
 * functions together: 5 for the header plus 8 and the data size for each non-empty chunk. RiffSave
 * sizes its output from it, so code that changes a chunk's byte count must change the total to
 * match.
 */
#include "base/util/riff.h"

#include "base/rtl/array.h"
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"

#include <cstring>
#include <unordered_map>

namespace {

constexpr uint32_t RIFF_WRITE_CHUNK = 256;

// A record with bytes == 0 has no contents: it cannot be read and is not saved, yet it keeps its
// place in the order.
struct RiffChunk {
    uint32_t id = 0;
    uint32_t flags = 0;
    uint32_t readLock = 0;
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
    CArray<uint8_t> writeBuffer{RIFF_WRITE_CHUNK};
};

// Each record is in both containers: the map finds it by id, while the array fixes the save order
// and is what the destructor deletes from.
class CRiff : public CRefObject {
  public:
    ~CRiff() override {
        for (unsigned i = 0; i < m_order.Count(); ++i)
            delete m_order[i];
        // Only the copy made by RiffOpen is owned; a container from RiffCreate has no image.
        if (m_image && !(m_flags & RIFF_CREATE_NOCOPY))
            MemFree(const_cast<uint8_t*>(m_image));
    }

    RiffChunk* Find(uint32_t id) const {
        const auto found = m_chunks.find(id);
        return found == m_chunks.end() ? nullptr : found->second;
    }
    RiffChunk* Add(uint32_t id) {
        RiffChunk* chunk = new RiffChunk;
        chunk->id = id;
        m_chunks[id] = chunk;
        m_order.Add(chunk);
        return chunk;
    }

    uint32_t m_type = 0;
    uint32_t m_flags = 0;
    uint64_t m_bytes = RIFF_HEADER_BYTES; // the saved size
    const uint8_t* m_image = nullptr;
    std::unordered_map<uint32_t, RiffChunk*> m_chunks;
    CArray<RiffChunk*> m_order; // the order chunks were first seen or created in
};



CRiff* GetRiff(HRiff riff) {
    ASSERTMSG(riff, "riff");
    return HandleGetObjectT<CRiff>(riff, 0);
}

HRiff NewHandle(CRiff* riff) {
    return HandleCreate(riff, "HRiff", 0, nullptr, nullptr);
}

} // namespace

uint32_t RiffGetType(uint32_t bytes, const void* data) {
    ASSERTMSG(data || !bytes, "data");
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The length test must come first, since the tests after it read bytes 0 to 4.
    if (bytes < RIFF_HEADER_BYTES || ByteLoadLe32(p) != RIFF_SIGNATURE || p[4] >= RIFF_TYPES)
        return RIFF_TYPE_INVALID;
    return p[4];
}

HRiff RiffOpen(uint32_t flags, uint32_t dataBytes, const void* data) {
    ASSERTMSG(data || !dataBytes, "data");
    if (!dataBytes)
        return nullptr;
    const uint8_t* image = static_cast<const uint8_t*>(data);
    // The image comes from a file: a bad header is refused, not asserted.
    if (dataBytes < RIFF_HEADER_BYTES || ByteLoadLe32(image) != RIFF_SIGNATURE ||
        image[4] >= RIFF_TYPES) {
        LogMsg(LOG_ERROR, "Riff: not a container (%u bytes)", dataBytes);
        return nullptr;
    }
    CRiff* riff = new CRiff;
    riff->m_flags = flags;
    if (flags & RIFF_CREATE_NOCOPY) {
        riff->m_image = image;
    } else {
        uint8_t* copy = static_cast<uint8_t*>(MemAlloc(dataBytes, 0, MEM_HERE));
        std::memcpy(copy, image, dataBytes);
        riff->m_image = copy;
    }
    riff->m_type = riff->m_image[4];

    // Sizes come from the file: each is checked against what remains.
    uint32_t offset = RIFF_HEADER_BYTES;
    // The offset never exceeds dataBytes, so the unsigned subtraction cannot wrap. In a 16-byte
    // image with one 3-byte chunk, 11 bytes remain at offset 5; the offset moves to 13, then 16,
    // and the loop ends.
    while (dataBytes - offset >= sizeof(ChunkHdr)) {
        const uint32_t id = ByteLoadLe32(riff->m_image + offset);
        const uint32_t bytes = ByteLoadLe32(riff->m_image + offset + 4);
        offset += sizeof(ChunkHdr);
        // Compared with what remains, because a sum could wrap: at offset 24 a size of 0xFFFFFFFF
        // would give 23 and pass.
        if (bytes > dataBytes - offset)
            break;
        if (!bytes) {
            LogMsg(LOG_INFO, "Riff: Discarding zero byte chunk %u", id);
            continue;
        }
        // A repeated id reuses its record, and the old size leaves the total before the new one
        // enters. For 100 bytes and then 3 under one id, the total goes 5, 113, back to 5, then
        // 16.
        RiffChunk* chunk = riff->Find(id);
        if (!chunk)
            chunk = riff->Add(id);
        else if (chunk->bytes)
            riff->m_bytes -= sizeof(ChunkHdr) + chunk->bytes;
        chunk->data = riff->m_image + offset;
        chunk->bytes = bytes;
        riff->m_bytes += sizeof(ChunkHdr) + bytes;
        offset += bytes;
    }
    return NewHandle(riff);
}

HRiff RiffCreate(uint32_t type) {
    const bool valid = type != RIFF_TYPE_INVALID && type < RIFF_TYPES;
    ASSERTMSG(valid, "type != RIFF_TYPE_INVALID && type < RIFF_TYPES");
    if (!valid)
        return nullptr;
    CRiff* riff = new CRiff;
    riff->m_type = type;
    riff->m_flags = RIFF_CREATE_WRITE;
    return NewHandle(riff);
}

uint32_t RiffGetType(HRiff riff) {
    return GetRiff(riff)->m_type;
}

const void* RiffChunkLock(HRiff handle, uint32_t id, uint32_t* bytes) {
    CRiff* riff = GetRiff(handle);
    ASSERTMSG(bytes, "bytes");
    *bytes = 0;
    RiffChunk* chunk = riff->Find(id);
    if (!chunk || !chunk->bytes || (chunk->flags & CHUNK_FLAG_WRITE_LOCK))
        return nullptr;
    // The count keeps the returned pointer good: RiffChunkLockWrite asserts that it is zero before
    // it drops the data.
    ++chunk->readLock;
    *bytes = chunk->bytes;
    return chunk->data;
}

void RiffChunkUnlock(HRiff handle, uint32_t id) {
    CRiff* riff = GetRiff(handle);
    RiffChunk* chunk = riff->Find(id);
    ASSERTMSG(chunk, "chunk");
    ASSERTMSG(chunk->readLock, "chunk->readLock");
    ASSERTMSG(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
    --chunk->readLock;
}

CArray<uint8_t>* RiffChunkLockWrite(HRiff handle, uint32_t id) {
    CRiff* riff = GetRiff(handle);
    if (!(riff->m_flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND)))
        return nullptr;
    RiffChunk* chunk = riff->Find(id);
    if (chunk) {
        // In append mode this covers chunks added since opening too: an id can be write-locked
        // once.
        ASSERTMSG(!(riff->m_flags & RIFF_CREATE_APPEND), "!(riff->flags & RIFF_CREATE_APPEND)");
        ASSERTMSG(!(chunk->flags & CHUNK_FLAG_WRITE_LOCK),
                  "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
        ASSERTMSG(!chunk->readLock, "!chunk->readLock");
        // The old size leaves the total now, so a save made during the write omits the chunk and
        // still adds up. Rewriting 100 bytes as 40 takes off 108 here and adds 48 at the unlock.
        if (chunk->bytes) {
            ASSERTMSG(riff->m_bytes > chunk->bytes + sizeof(ChunkHdr),
                      "riff->bytes > chunk->bytes + sizeof(ChunkHdr)");
            riff->m_bytes -= chunk->bytes + sizeof(ChunkHdr);
            chunk->bytes = 0;
            chunk->data = nullptr;
        }
    } else {
        chunk = riff->Add(id);
    }
    chunk->flags |= CHUNK_FLAG_WRITE_LOCK;
    chunk->writeBuffer.Clear();
    return &chunk->writeBuffer;
}

void RiffChunkUnlockWrite(HRiff handle, uint32_t id) {
    CRiff* riff = GetRiff(handle);
    ASSERTMSG(riff->m_flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND),
              "riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND)");
    RiffChunk* chunk = riff->Find(id);
    ASSERTMSG(chunk, "chunk");
    ASSERTMSG(chunk->flags & CHUNK_FLAG_WRITE_LOCK, "chunk->flags & CHUNK_FLAG_WRITE_LOCK");
    chunk->flags &= ~CHUNK_FLAG_WRITE_LOCK;
    // Pointer and count are taken once, so the caller must be done with the buffer: bytes added
    // later would not be counted, and growth could move the storage.
    chunk->data = chunk->writeBuffer.Ptr();
    chunk->bytes = chunk->writeBuffer.Count();
    if (chunk->bytes)
        riff->m_bytes += uint64_t(chunk->bytes) + sizeof(ChunkHdr);
}

void RiffSave(HRiff handle, CArray<uint8_t>* buffer) {
    CRiff* riff = GetRiff(handle);
    ASSERTMSG(buffer, "buffer");
    // An image must fit the 32-bit sizes that read it back.
    ASSERTMSG(riff->m_bytes <= 0xFFFFFFFFu, "riff->bytes");
    // The space is reserved in one step from the running total, and the loop must then fill it
    // exactly; the assertions on term catch a total that has drifted from the records.
    uint8_t* ptr = buffer->Extend(uint32_t(riff->m_bytes));
    uint8_t* const term = ptr + riff->m_bytes;
    ByteStoreLe32(ptr, RIFF_SIGNATURE);
    ptr[4] = uint8_t(riff->m_type);
    ptr += RIFF_HEADER_BYTES;
    for (unsigned i = 0; i < riff->m_order.Count(); ++i) {
        const RiffChunk* chunk = riff->m_order[i];
        if (!chunk->bytes || (chunk->flags & CHUNK_FLAG_WRITE_LOCK))
            continue;
        uint8_t* const chunkTerm = ptr + sizeof(ChunkHdr) + chunk->bytes;
        ASSERTMSG(chunkTerm <= term, "chunkTerm <= term");
        ByteStoreLe32(ptr, chunk->id);
        ByteStoreLe32(ptr + 4, chunk->bytes);
        std::memcpy(ptr + sizeof(ChunkHdr), chunk->data, chunk->bytes);
        ptr = chunkTerm;
    }
    ASSERTMSG(ptr == term, "ptr == term");
}

const char* StrListNext(const char** cursor, const char* end) {
    const char* start = *cursor;
    // The range test comes first because a negative distance would become a huge size_t. An empty
    // string is returned as a non-null pointer, so callers must test the pointer to find the end
    // of the list.
    const void* terminator = start < end ? std::memchr(start, 0, size_t(end - start)) : nullptr;
    if (!terminator)
        return nullptr;
    *cursor = static_cast<const char*>(terminator) + 1;
    return start;
}

// Scans by whole units, because a byte search would stop inside ordinary characters: u'x' is
// 0x0078 and holds a zero byte.
const char16_t* StrListNext(const char16_t** cursor, const char16_t* end) {
    const char16_t* start = *cursor;
    for (const char16_t* p = start; p < end; ++p) {
        if (!*p) {
            *cursor = p + 1;
            return start;
        }
    }
    return nullptr;
}
