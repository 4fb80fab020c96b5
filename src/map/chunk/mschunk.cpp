/*
 * Packs chunk ids, reads and writes little-endian tagged records, and maps nested work onto one
 * progress value. Readers advance a cursor owned by the caller and report short data by returning
 * false; writers append to a byte array. A record of unknown size is written head first, then its
 * data, and MsChunkPatchLength fills in the length last. The progress tracker is separate from the
 * records: it keeps a stack of ranges, and the top one scales what is reported.
 */
#include "map/chunk/mschunk.h"

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"

// The asserted ranges keep the three fields from overlapping. Kind 5, type 1 and stage 2 give
// 0x21000005.
uint32_t MsChunkTag(uint32_t kind, uint32_t chunkType, uint32_t stage) {
    ASSERT(kind < (1u << MAP_CHUNK_TYPE_SHIFT));
    ASSERT(chunkType < 16 && stage < 16);
    return kind | chunkType << MAP_CHUNK_TYPE_SHIFT | stage << MAP_CHUNK_STAGE_SHIFT;
}

bool MsReadBytes(const uint8_t** cursor, const uint8_t* end, void* dest, size_t bytes) {
    // Compares with the bytes left instead of forming *cursor + bytes, which could point past the
    // buffer for a large count.
    if (size_t(end - *cursor) < bytes)
        return false;
    // memcpy must not be given null pointers even for zero bytes, so an empty read skips it.
    if (bytes)
        std::memcpy(dest, *cursor, bytes);
    *cursor += bytes;
    return true;
}

bool MsReadU8(const uint8_t** cursor, const uint8_t* end, uint8_t* value) {
    return MsReadBytes(cursor, end, value, 1);
}

bool MsReadU16(const uint8_t** cursor, const uint8_t* end, uint16_t* value) {
    if (end - *cursor < 2)
        return false;
    *value = uint16_t((*cursor)[0] | (*cursor)[1] << 8);
    *cursor += 2;
    return true;
}

bool MsReadU32(const uint8_t** cursor, const uint8_t* end, uint32_t* value) {
    if (end - *cursor < 4)
        return false;
    *value = ByteLoadLe32(*cursor);
    *cursor += 4;
    return true;
}

bool MsReadF32(const uint8_t** cursor, const uint8_t* end, float* value) {
    uint32_t bits;
    if (!MsReadU32(cursor, end, &bits))
        return false;
    // Copies the bit pattern, so no numeric conversion takes place.
    std::memcpy(value, &bits, 4);
    return true;
}

void MsWriteU8(CArray<uint8_t>* out, uint8_t value) {
    out->Add(value);
}

void MsWriteU16(CArray<uint8_t>* out, uint16_t value) {
    uint8_t* p = out->Extend(2);
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

void MsWriteU32(CArray<uint8_t>* out, uint32_t value) {
    ByteStoreLe32(out->Extend(4), value);
}

void MsWriteF32(CArray<uint8_t>* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    MsWriteU32(out, bits);
}

// A false result does not rewind: after a different tag the cursor already stands behind that
// record's head. A caller that wants to try another tag must keep its own copy of the cursor.
bool MsChunkReadTag(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                    uint32_t* bytes) {
    ASSERTMSG(tag < 256, "tag < 256");
    if (stage == MAP_STAGE_STRIP)
        ASSERTMSG(!bytes, "bytes == NULL");
    uint32_t found;
    uint32_t length = 0;
    if (!MsChunkReadNextTag(stage, cursor, end, &found,
                            stage == MAP_STAGE_STRIP ? nullptr : &length))
        return false;
    if (found != tag)
        return false;
    if (bytes)
        *bytes = length;
    return true;
}

bool MsChunkReadNextTag(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                        uint32_t* bytes) {
    if (stage == MAP_STAGE_STRIP) {
        ASSERTMSG(!bytes, "bytes == NULL");
        if (end - *cursor < 1)
            return false;
        *tag = **cursor;
        *cursor += 1;
        return true;
    }
    if (end - *cursor < 5)
        return false;
    *tag = (*cursor)[0];
    const uint32_t length = ByteLoadLe32(*cursor + 1);
    *cursor += 5;
    if (bytes)
        *bytes = length;
    // The head is consumed and the outputs are set before this check, so a length that does not
    // fit returns false with the cursor moved by 5.
    return size_t(end - *cursor) >= length;
}

bool MsChunkSkipRecord(uint32_t stage, const uint8_t** cursor, const uint8_t* end) {
    // Stripped records carry no length, so there is nothing to skip by.
    ASSERTMSG(stage != MAP_STAGE_STRIP, "stage != MAP_STAGE_STRIP");
    uint32_t tag;
    uint32_t length;
    if (!MsChunkReadNextTag(stage, cursor, end, &tag, &length))
        return false;
    *cursor += length;
    return true;
}

void MsChunkWriteTag(uint32_t stage, uint32_t tag, uint32_t bytes, uint32_t* lengthOffset,
                     CArray<uint8_t>* out) {
    ASSERTMSG(tag < 256, "tag < 256");
    MsWriteU8(out, uint8_t(tag));
    if (stage == MAP_STAGE_STRIP)
        return;
    // The offset is that of the length field, not of the tag, and is what MsChunkPatchLength
    // expects. For a stripped record it is left unset.
    if (lengthOffset)
        *lengthOffset = out->Count();
    MsWriteU32(out, bytes);
}

void MsChunkPatchLength(uint32_t stage, uint32_t lengthOffset, CArray<uint8_t>* out) {
    ASSERTMSG(stage != MAP_STAGE_STRIP, "stage != MAP_STAGE_STRIP");
    ASSERT(uint64_t(lengthOffset) + 4 <= out->Count());
    // Everything after the 4-byte length counts as data, so patch before the next record is
    // appended. With the length at offset 1 and 15 bytes in all, 10 is stored.
    ByteStoreLe32(out->Ptr() + lengthOffset, out->Count() - lengthOffset - 4);
}

CMsProgress::CMsProgress(MsProgressProc callback, uintptr_t user)
    : m_callback(callback), m_user(user) {
    m_tasks.SetCount(4, 0);
    m_tasks.Add(Task{0.0f, 1.0f});
}

// The cost is a share of the enclosing task's whole range, and the new range starts where the last
// finished one ended. Two tasks of cost 0.5 under the root cover 0 to 0.5 and 0.5 to 1.
void CMsProgress::PushTask(float cost) {
    ASSERTMSG(cost <= 1.0f, "cost <= 1.0f");
    ASSERTMSG(m_tasks.Count(), "m_tasks.Count()");
    const Task inner = *m_tasks.Top();
    m_tasks.Add(Task{m_base, m_base + cost * (inner.end - inner.start)});
}

void CMsProgress::PopTask() {
    ASSERTMSG(m_tasks.Count() > 1, "m_tasks.Count() > 1");
    // Jumps to the task's end even if Set never got there, so that the next task starts at the
    // right place. The root task must stay, hence the assertion above.
    m_current = m_base = m_tasks.Top()->end;
    m_tasks.Pop();
    Report();
}

void CMsProgress::Set(float fraction) {
    const Task inner = *m_tasks.Top();
    // Moves only the reported value, not the base for the next PushTask. In a task from 0.5 to 1,
    // Set(0.5) reports 0.75.
    m_current = inner.start + fraction * (inner.end - inner.start);
    Report();
}

void CMsProgress::Report() {
    if (!m_callback)
        return;
    m_lastReported = m_current;
    m_callback(0, m_user, m_current);
}
