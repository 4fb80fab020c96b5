/*
 * Converts messages between records of u32 slots in memory and packed little-endian bytes, driven
 * by a list of field words. MsgDefCalcBytes walks a definition to check its rules and compute the
 * record size. MsgEncode and MsgEncodeWords walk the same list and pass bytes to a MsgWriter,
 * while MsgDecode rebuilds records in a buffer and dispatches them, keeping its place in
 * MsgDecodeState so input may stop at any byte. An array's count word must come just before its
 * data word, and a repeated group runs to the definition's end. Records that break their
 * definition are fatal; bad peer data makes MsgDecode return false.
 */
#include "net/msg/msgdef.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"

// Records are the memory form of messages: u32 slots in the host's order. The wire form is
// written and read byte by byte, little-endian, so the two agree only on a little-endian host.
static_assert(std::endian::native == std::endian::little);

namespace {

[[noreturn]] void MsgDefErr(uint32_t id, const char* file, unsigned line) {
    char text[32];
    snprintf(text, sizeof(text), "MsgDefErr: %u", id);
    ErrAssertFail(text, file, line);
}

// A macro, so that file and line are those of the failed check and not of a shared function.
#define MSG_DEF_CHECK(expr, id) ((expr) ? (void)0 : MsgDefErr((id), __FILE__, __LINE__))



// Writes the low `bytes` bytes of value, least significant first.
void PutLe(const MsgWriter& out, uint32_t value, uint32_t bytes) {
    // bytes must not exceed 4. Higher bytes are dropped silently: 0x12345678 with bytes 2 writes
    // 78 56.
    uint8_t b[4];
    ByteStoreLe32(b, value);
    out.proc(out.context, b, bytes);
}

// Writes a UTF-16 string of n code units from unaligned memory: u16 length, then the units.
void PutString(const MsgWriter& out, const uint8_t* chars, uint32_t n) {
    // The length counts code units and no terminator is sent: the two letters a and b become 02 00
    // 61 00 62 00.
    PutLe(out, n, 2);
    uint8_t chunk[256];
    for (uint32_t done = 0; done < n;) {
        // A chunk holds 128 units, so 300 units leave as writes of 256, 256 and 88 bytes.
        uint32_t take = n - done < sizeof(chunk) / 2 ? n - done : sizeof(chunk) / 2;
        for (uint32_t i = 0; i < take; ++i) {
            char16_t c;
            memcpy(&c, chars + 2 * (done + i), 2);
            chunk[2 * i] = uint8_t(c);
            chunk[2 * i + 1] = uint8_t(c >> 8);
        }
        out.proc(out.context, chunk, take * 2);
        done += take;
    }
}

// Characters before the terminator, looking at no more than `limit` of them.
uint32_t StrLenBounded(const uint8_t* chars, uint32_t limit) {
    uint32_t n = 0;
    for (; n < limit; ++n) {
        char16_t c;
        memcpy(&c, chars + 2 * n, 2);
        if (!c)
            break;
    }
    // Equal to limit when no terminator was found; the encoders catch that by requiring a result
    // below the field's count.
    return n;
}

void CheckKind(uint32_t cmd) {
    ASSERTMSG(MSG_FIELD_TYPE_GET(cmd) < MSG_FIELD_KINDS,
              "MSG_FIELD_TYPE_GET(*cmd) < MSG_FIELD_KINDS");
}

// Record slot of the fixed-size kinds.
uint32_t FixedSlotBytes(uint32_t cmd) {
    switch (MSG_FIELD_TYPE_GET(cmd)) {
    case MSG_FIELD_WORD:
    case MSG_FIELD_VECTOR1:
    case MSG_FIELD_INTEGER:
    case MSG_FIELD_INTEGER2:
    case MSG_FIELD_VAR_COUNT:
    case MSG_FIELD_STRUCT:
        // These take a full u32 slot even when the wire form is shorter: MSG_INT1 has 4 bytes here
        // and 1 on the wire.
        return 4;
    case MSG_FIELD_VECTOR2:
        return 8;
    case MSG_FIELD_VECTOR3:
        return 12;
    case MSG_FIELD_BLOB:
    case MSG_FIELD_BLOB2:
        // Not rounded up to 4, so MsgBlob(5) takes 5 bytes and later slots can be unaligned.
        return MSG_FIELD_COUNT_GET(cmd);
    case MSG_FIELD_STRING:
        return MSG_FIELD_COUNT_GET(cmd) * 2;
    default:
        return 0;
    }
}

} // namespace

uint32_t MsgDefCalcBytes(const uint32_t* cmds, uint32_t count, uint32_t maxFieldBytes) {
    ASSERTMSG(count, "count");
    ASSERTMSG(cmds, "cmds");
    // Sums are kept in 64 bits so that a size above 32 bits reaches the final check instead of
    // wrapping. The first 4 bytes are the id.
    uint64_t bytes = sizeof(uint32_t);
    uint64_t lastFieldMaxVarBytes = 0;
    uint64_t structCmdStartBytes = 0;
    uint32_t structMaxCount = 0;
    for (uint32_t i = 1; i < count; ++i) {
        uint32_t cmd = cmds[i];
        CheckKind(cmd);
        uint32_t kind = MSG_FIELD_TYPE_GET(cmd);
        uint64_t n = MSG_FIELD_COUNT_GET(cmd);
        if (kind == MSG_FIELD_VAR_DATA || kind == MSG_FIELD_VAR_DATA2) {
            ASSERTMSG(lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes),
                      "lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes)");
            bytes += lastFieldMaxVarBytes;
            lastFieldMaxVarBytes = 0;
            continue;
        }
        // A count word must be followed by its data word, so any other kind here breaks the pair.
        ASSERT(!lastFieldMaxVarBytes);
        switch (kind) {
        case MSG_FIELD_INTEGER:
        case MSG_FIELD_INTEGER2: {
            uint64_t cmdBytes = n;
            ASSERTMSG(cmdBytes && (cmdBytes <= maxFieldBytes),
                      "cmdBytes && (cmdBytes <= maxFieldBytes)");
            ASSERTMSG(cmdBytes <= sizeof(uint32_t), "cmdBytes <= sizeof(dword)");
            break;
        }
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB2: {
            uint64_t cmdBytes = n;
            ASSERTMSG(cmdBytes && (cmdBytes <= maxFieldBytes),
                      "cmdBytes && (cmdBytes <= maxFieldBytes)");
            break;
        }
        case MSG_FIELD_VAR_COUNT: {
            // Elements are shifted by log2 of their size: MsgArrCount(10, 4) gives 10 << 2 = 40
            // bytes. The count has up to 24 bits and the shift goes to 15, which needs 64-bit
            // arithmetic.
            uint64_t currFieldMaxVarBytes = n << MSG_FIELD_INDEX_GET(cmd);
            ASSERTMSG(currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes),
                      "currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes)");
            lastFieldMaxVarBytes = currFieldMaxVarBytes;
            break;
        }
        case MSG_FIELD_STRING: {
            uint64_t strChars = n;
            ASSERTMSG(strChars && (strChars <= maxFieldBytes / sizeof(char16_t)),
                      "strChars && (strChars <= maxFieldBytes / sizeof(wchar))");
            // An even number of units keeps the slot a multiple of 4 bytes: 20 units take 40
            // bytes, while 21 would take 42.
            ASSERTMSG(!(strChars & (sizeof(uint32_t) / sizeof(char16_t) - 1)),
                      "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))");
            ASSERTMSG(1u << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(char16_t),
                      "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)");
            break;
        }
        case MSG_FIELD_STRUCT:
            // A second group, nested or following, fails here; the first always leaves a non-zero
            // start because bytes is at least 4.
            ASSERT(!structCmdStartBytes);
            structMaxCount = uint32_t(n);
            ASSERTMSG(structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT),
                      "structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT)");
            structCmdStartBytes = bytes + 4;
            break;
        default:
            break;
        }
        bytes += FixedSlotBytes(cmd);
    }
    ASSERT(!lastFieldMaxVarBytes);
    if (structCmdStartBytes) {
        uint64_t structItemBytes = bytes - structCmdStartBytes;
        ASSERT(structItemBytes);
        // The loop added one item only. For an id, MSG_WORD, MsgStruct(3), MSG_INT2, MSG_VEC2 it
        // ends at 24 with items starting at 12, so an item is 12 bytes and the record 12 + 12 * 3
        // = 48.
        bytes = structCmdStartBytes + structItemBytes * structMaxCount;
    }
    ASSERT(bytes <= UINT32_MAX);
    return uint32_t(bytes);
}

void MsgEncode(const MsgSendDef& def, const void* record, uint32_t bytes, const MsgWriter& out) {
    ASSERTMSG(record, "data");
    ASSERTMSG(bytes >= sizeof(uint32_t), "bytes >= sizeof(dword)");
    const uint8_t* base = static_cast<const uint8_t*>(record);
    uint32_t id = ByteLoadLe32(base);
    ASSERT(def.cmds && def.count);
    MSG_DEF_CHECK(def.cmds[0] == id && id <= 0xFFFF, id);
    PutLe(out, id, 2);

    uint32_t pos = 4;
    uint32_t pendingDataBytes = 0;
    uint32_t pendingSlotBytes = 0;
    uint32_t structCmd = 0;   // first field word of the item, 0 without a group
    uint32_t structItems = 0; // items in the record
    uint32_t structMax = 0;   // room reserved
    uint32_t structFirst = 0; // record position of the first item
    uint32_t structItemsLeft = 0;
    for (uint32_t i = 1;; ++i) {
        if (i == def.count) {
            if (!structItemsLeft)
                break;
            --structItemsLeft;
            // Goes back to the item's first field within this same pass. This needs an item of at
            // least one field, which MsgDefCalcBytes asserts.
            i = structCmd;
        }
        uint32_t cmd = def.cmds[i];
        CheckKind(cmd);
        uint32_t kind = MSG_FIELD_TYPE_GET(cmd);
        uint32_t n = MSG_FIELD_COUNT_GET(cmd);
        uint32_t slot = (kind == MSG_FIELD_VAR_DATA || kind == MSG_FIELD_VAR_DATA2)
                            ? pendingSlotBytes
                            : FixedSlotBytes(cmd);
        // The whole slot must lie inside the record before anything is read from it.
        MSG_DEF_CHECK(pos < bytes && slot <= bytes - pos, id);
        const uint8_t* p = base + pos;
        switch (kind) {
        case MSG_FIELD_WORD:
        case MSG_FIELD_VECTOR1:
        case MSG_FIELD_VECTOR2:
        case MSG_FIELD_VECTOR3:
            for (uint32_t v = 0; v < slot; v += 4)
                PutLe(out, ByteLoadLe32(p + v), 4);
            break;
        case MSG_FIELD_INTEGER:
        case MSG_FIELD_INTEGER2:
            PutLe(out, ByteLoadLe32(p), n);
            break;
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB2:
            out.proc(out.context, p, n);
            break;
        case MSG_FIELD_VAR_COUNT: {
            uint32_t varBytes = ByteLoadLe32(p);
            uint32_t maxVarBytes = n;
            // varBytes is a number of elements. With MsgArrCount(10, 4) and 3 elements, 3 is sent,
            // then 12 data bytes, while the record advances over 40.
            ASSERT(varBytes <= maxVarBytes);
            PutLe(out, varBytes, 2);
            pendingDataBytes = varBytes << MSG_FIELD_INDEX_GET(cmd);
            pendingSlotBytes = n << MSG_FIELD_INDEX_GET(cmd);
            break;
        }
        case MSG_FIELD_VAR_DATA:
        case MSG_FIELD_VAR_DATA2:
            out.proc(out.context, p, pendingDataBytes);
            pendingDataBytes = pendingSlotBytes = 0;
            break;
        case MSG_FIELD_STRING: {
            uint32_t strLen = StrLenBounded(p, n);
            ASSERTMSG(strLen < MSG_FIELD_COUNT_GET(cmd), "strLen < MSG_FIELD_COUNT_GET(*cmd)");
            PutString(out, p, strLen);
            break;
        }
        case MSG_FIELD_STRUCT: {
            uint32_t structCount = ByteLoadLe32(p);
            ASSERTMSG(structCount <= MSG_FIELD_COUNT_GET(cmd),
                      "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
            PutLe(out, structCount, 1);
            if (!structCount)
                return; // nothing follows a count of zero, whatever room the record has
            structCmd = i + 1;
            structItems = structCount;
            structMax = n;
            structFirst = pos + 4;
            structItemsLeft = structCount - 1;
            break;
        }
        }
        pos += slot;
    }
    // The record reserves structMax items but only structItems were walked, so pos jumps over the
    // unused room. With 2 of 3 items of 12 bytes starting at 12, pos is 36, an item is (36 - 12) /
    // 2 = 12, and pos becomes 48.
    if (structCmd)
        pos = structFirst + structMax * ((pos - structFirst) / structItems);
    MSG_DEF_CHECK(pos == bytes, id);
}

void MsgEncodeWords(const MsgSendDef& def, const uintptr_t* words, uint32_t count,
                    const MsgWriter& out) {
    ASSERT(words);
    ASSERT(count);
    uint32_t id = uint32_t(words[0]);
    ASSERT(def.cmds && def.count);
    // id holds the low 32 bits of the word, so the full word is tested as well; on a 64-bit host
    // 0x100000001 would otherwise pass as 1.
    MSG_DEF_CHECK(def.cmds[0] == id && id <= 0xFFFF && words[0] <= 0xFFFF, id);
    PutLe(out, id, 2);

    uint32_t w = 1;
    uint32_t pendingDataBytes = 0;
    uint32_t structCmd = 0;
    uint32_t structItemsLeft = 0;
    for (uint32_t i = 1;; ++i) {
        if (i == def.count) {
            if (!structItemsLeft)
                break;
            --structItemsLeft;
            i = structCmd;
        }
        uint32_t cmd = def.cmds[i];
        CheckKind(cmd);
        uint32_t kind = MSG_FIELD_TYPE_GET(cmd);
        uint32_t n = MSG_FIELD_COUNT_GET(cmd);
        uint32_t used = kind == MSG_FIELD_VECTOR2 ? 2 : kind == MSG_FIELD_VECTOR3 ? 3 : 1;
        MSG_DEF_CHECK(w < count && used <= count - w, id);
        const uintptr_t* msg = words + w;
        switch (kind) {
        case MSG_FIELD_WORD:
        case MSG_FIELD_VECTOR1:
        case MSG_FIELD_VECTOR2:
        case MSG_FIELD_VECTOR3:
            for (uint32_t v = 0; v < used; ++v)
                PutLe(out, uint32_t(msg[v]), 4);
            break;
        case MSG_FIELD_INTEGER:
        case MSG_FIELD_INTEGER2:
            PutLe(out, uint32_t(*msg), n);
            break;
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB2:
            ASSERTMSG(*msg, "*msg");
            out.proc(out.context, reinterpret_cast<const void*>(*msg), n);
            break;
        case MSG_FIELD_VAR_COUNT:
            ASSERTMSG(*msg <= MSG_FIELD_COUNT_GET(cmd), "*msg <= MSG_FIELD_COUNT_GET(*cmd)");
            PutLe(out, uint32_t(*msg), 2);
            pendingDataBytes = uint32_t(*msg) << MSG_FIELD_INDEX_GET(cmd);
            break;
        case MSG_FIELD_VAR_DATA:
        case MSG_FIELD_VAR_DATA2:
            // An empty array may carry a null pointer, but its word is still present and counted.
            if (pendingDataBytes) {
                ASSERTMSG(*msg, "*msg");
                out.proc(out.context, reinterpret_cast<const void*>(*msg), pendingDataBytes);
            }
            pendingDataBytes = 0;
            break;
        case MSG_FIELD_STRING: {
            ASSERTMSG(*msg, "*msg");
            const uint8_t* chars = reinterpret_cast<const uint8_t*>(*msg);
            uint32_t strLen = StrLenBounded(chars, n);
            ASSERTMSG(strLen < MSG_FIELD_COUNT_GET(cmd), "strLen < MSG_FIELD_COUNT_GET(*cmd)");
            PutString(out, chars, strLen);
            break;
        }
        case MSG_FIELD_STRUCT: {
            uintptr_t structCount = *msg;
            ASSERTMSG(structCount <= MSG_FIELD_COUNT_GET(cmd),
                      "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
            PutLe(out, uint32_t(structCount), 1);
            if (!structCount) {
                // Unlike a record, the word list has no reserved room, so a zero count must be its
                // last word.
                MSG_DEF_CHECK(w + 1 == count, id);
                return;
            }
            structCmd = i + 1;
            structItemsLeft = uint32_t(structCount) - 1;
            break;
        }
        }
        w += used;
    }
    // Only the items present have words: the definition id, MSG_WORD, MsgStruct(3), MSG_INT2,
    // MSG_VEC2 with 2 items needs 3 + 2 * 3 = 9.
    MSG_DEF_CHECK(w == count, id);
}

void MsgReaderSet(MsgReader* reader, const void* data, uint32_t bytes) {
    ASSERT(reader);
    ASSERT(data || !bytes);
    // The accumulator is left alone, so a value split between pieces continues; it must be zero
    // before the first piece. The bytes are not copied and must stay valid while they are read.
    reader->data = static_cast<const uint8_t*>(data);
    reader->end = reader->data + bytes;
}

bool MsgReaderRead(MsgReader* reader, uint32_t bits, uint32_t mask, void* dst, uint32_t dstBytes) {
    ASSERT(bits && bits <= 32 && !(bits & 7));
    ASSERT(dstBytes <= sizeof(uint32_t));
    while (reader->bitCount < bits) {
        if (reader->data == reader->end)
            return false;
        // New bytes go above those held. If 34 ends one piece and 12 begins the next, a 16-bit
        // read returns false with 8 bits held, then completes as 0x1234.
        reader->bits |= uint32_t(*reader->data++) << reader->bitCount;
        reader->bitCount += 8;
    }
    uint8_t* out = static_cast<uint8_t*>(dst);
    // dstBytes may be more than bits / 8; the mask DecodeField passes for integers then zeroes the
    // extra bytes.
    for (uint32_t i = 0; i < dstBytes; ++i)
        out[i] = uint8_t((reader->bits >> (8 * i)) & (mask >> (8 * i)));
    // Shifting a 32-bit value by 32 is undefined in C++, so that case is set apart.
    reader->bits = bits == 32 ? 0 : reader->bits >> bits;
    reader->bitCount -= bits;
    return true;
}

namespace {

// Reads state->recvFieldBytes bytes into dst, resuming at state->recvFieldOffset.
bool ReadBytes(MsgDecodeState* state, MsgReader* reader, uint8_t* dst) {
    // dst must be the same slot start on each resume. A 10-byte field with 4 bytes at hand stores
    // 4 and returns false; once the rest is there, the next call stores 6 at dst + 4.
    while (state->recvFieldOffset < state->recvFieldBytes) {
        uint32_t want = state->recvFieldBytes - state->recvFieldOffset;
        if (!reader->bitCount) {
            uint32_t have = uint32_t(reader->end - reader->data);
            if (!have)
                return false;
            uint32_t take = want < have ? want : have;
            memcpy(dst + state->recvFieldOffset, reader->data, take);
            reader->data += take;
            state->recvFieldOffset += take;
        } else {
            if (!MsgReaderRead(reader, 8, 0xFF, dst + state->recvFieldOffset, 1))
                return false;
            ++state->recvFieldOffset;
        }
    }
    return true;
}

// Short means that the input ran out, which is normal; Fail means that the peer's data breaks the
// definition.
enum class Step { Done, Short, Fail };

// Handles the field word at the cursor. Short leaves the state so that the next call resumes
// inside the same field.
Step DecodeField(MsgDecodeState* state, MsgReader* reader, uint32_t id, uint8_t* buffer,
                 uint32_t bufferBytes) {
    uint32_t cmd = state->recvDef->cmds[state->recvCmd];
    CheckKind(cmd);
    uint32_t kind = MSG_FIELD_TYPE_GET(cmd);
    uint32_t n = MSG_FIELD_COUNT_GET(cmd);
    // Room for the field's slot: the definitions were sized for the buffer, but a definition
    // that bypassed validation must still not write past it.
    auto room = [&](uint32_t need) {
        MSG_DEF_CHECK(state->recvOutput <= bufferBytes && need <= bufferBytes - state->recvOutput,
                      id);
        return buffer + state->recvOutput;
    };
    switch (kind) {
    case MSG_FIELD_WORD:
        if (!MsgReaderRead(reader, 32, 0xFFFFFFFF, room(4), 4))
            return Step::Short;
        state->recvOutput += 4;
        return Step::Done;
    case MSG_FIELD_VECTOR1:
    case MSG_FIELD_VECTOR2:
    case MSG_FIELD_VECTOR3:
        // recvFieldOffset counts the values already stored.
        while (state->recvFieldOffset < kind) {
            if (!MsgReaderRead(reader, 32, 0xFFFFFFFF, room(4), 4))
                return Step::Short;
            // Output moves with each value and not at the end of the field, so a resumed vector
            // goes on at the next one: a vector of 3 cut after two values has recvFieldOffset 2
            // and output 8 bytes further.
            state->recvOutput += 4;
            ++state->recvFieldOffset;
        }
        state->recvFieldOffset = 0;
        return Step::Done;
    case MSG_FIELD_INTEGER:
    case MSG_FIELD_INTEGER2:
        // The range also keeps the shift below 32. For n = 2 the mask is 0xFFFF, so the two upper
        // bytes of the slot become zero; there is no sign extension.
        MSG_DEF_CHECK(n >= 1 && n <= 4, id);
        if (!MsgReaderRead(reader, n * 8, 0xFFFFFFFFu >> (32 - 8 * n), room(4), 4))
            return Step::Short;
        state->recvOutput += 4;
        return Step::Done;
    case MSG_FIELD_BLOB:
    case MSG_FIELD_BLOB2:
        state->recvFieldBytes = n;
        if (!ReadBytes(state, reader, room(n)))
            return Step::Short;
        state->recvOutput += n;
        state->recvFieldOffset = state->recvFieldBytes = 0;
        return Step::Done;
    case MSG_FIELD_VAR_COUNT: {
        ASSERTMSG(!state->recvFieldBytes, "!mc->recvFieldBytes");
        uint8_t count[2];
        uint8_t* out = room(4);
        if (!MsgReaderRead(reader, 16, 0xFFFF, count, 2))
            return Step::Short;
        uint32_t value = uint32_t(count[0]) | uint32_t(count[1]) << 8;
        if (value > n)
            return Step::Fail;
        ByteStoreLe32(out, value);
        state->recvOutput += 4;
        // Kept for the data word: 3 elements of MsgArrCount(10, 4) give 12 bytes to read and a
        // 40-byte slot.
        state->recvFieldBytes = value << MSG_FIELD_INDEX_GET(cmd);
        state->recvFieldMaxBytes = n << MSG_FIELD_INDEX_GET(cmd);
        return Step::Done;
    }
    case MSG_FIELD_VAR_DATA:
    case MSG_FIELD_VAR_DATA2:
        MSG_DEF_CHECK(state->recvFieldBytes <= state->recvFieldMaxBytes, id);
        if (!ReadBytes(state, reader, room(state->recvFieldMaxBytes)))
            return Step::Short;
        // Skips the whole slot. Bytes past the received ones are not written, so a handler has to
        // go by the count.
        state->recvOutput += state->recvFieldMaxBytes;
        state->recvFieldOffset = state->recvFieldBytes = state->recvFieldMaxBytes = 0;
        return Step::Done;
    case MSG_FIELD_STRING: {
        // Zero means that the length has not been read yet; on a resume inside the text it is set,
        // and the length is not read twice.
        if (!state->recvFieldMaxBytes) {
            uint8_t len[2];
            if (!MsgReaderRead(reader, 16, 0xFFFF, len, 2))
                return Step::Short;
            uint32_t chars = uint32_t(len[0]) | uint32_t(len[1]) << 8;
            // One unit is kept for the terminator, so MsgStr(20) takes at most 19 characters.
            if (chars >= n)
                return Step::Fail;
            state->recvFieldBytes = chars * 2;
            state->recvFieldMaxBytes = n << MSG_FIELD_INDEX_GET(cmd);
        }
        uint8_t* out = room(state->recvFieldMaxBytes);
        if (!ReadBytes(state, reader, out))
            return Step::Short;
        ASSERTMSG(state->recvFieldOffset + sizeof(char16_t) <= state->recvFieldMaxBytes,
                  "mc->recvFieldOffset + sizeof(wchar) <= mc->recvFieldMaxBytes");
        out[state->recvFieldOffset] = 0;
        out[state->recvFieldOffset + 1] = 0;
        state->recvOutput += state->recvFieldMaxBytes;
        state->recvFieldOffset = state->recvFieldBytes = state->recvFieldMaxBytes = 0;
        return Step::Done;
    }
    case MSG_FIELD_STRUCT: {
        uint8_t count;
        uint8_t* out = room(4);
        if (!MsgReaderRead(reader, 8, 0xFF, &count, 1))
            return Step::Short;
        if (count > n)
            return Step::Fail;
        // All items are counted here; MsgDecode takes one off as it starts each.
        state->recvStructCount = count;
        state->recvStructCmd = state->recvCmd + 1;
        ByteStoreLe32(out, count);
        state->recvOutput += 4;
        return Step::Done;
    }
    }
    return Step::Fail;
}

} // namespace

bool MsgDecode(MsgDecodeState* state, MsgReader* reader, const MsgRecvTable& table, uint8_t* buffer,
               uint32_t bufferBytes, uintptr_t param) {
    ASSERT(state && reader && buffer && bufferBytes >= sizeof(uint32_t));
    while (reader->data != reader->end || reader->bitCount) {
        if (!state->recvDef) {
            uint8_t idBytes[2];
            if (!MsgReaderRead(reader, 16, 0xFFFF, idBytes, 2))
                return true;
            uint32_t id = uint32_t(idBytes[0]) | uint32_t(idBytes[1]) << 8;
            if (id >= table.count || !table.defs[id].cmds || !table.defs[id].count)
                return false;
            ASSERTMSG(!state->recvFieldOffset, "!mc->recvFieldOffset");
            ASSERTMSG(!state->recvFieldBytes, "!mc->recvFieldBytes");
            ASSERTMSG(!state->recvFieldMaxBytes, "!mc->recvFieldMaxBytes");
            ASSERTMSG(!state->recvStructCount, "!mc->recvStructCount");
            state->recvDef = &table.defs[id];
            // The id is read back from the buffer after a resume, so the buffer must keep its
            // contents between calls.
            ByteStoreLe32(buffer, id);
            state->recvOutput = 4;
            state->recvCmd = 1;
        }
        const MsgDef* def = state->recvDef;
        uint32_t id = ByteLoadLe32(buffer);
        // Does not stop when input is used up, because a field may need none: an array count of 0
        // at the end of a piece still lets the data word finish and, if it is the last field, the
        // record be dispatched.
        for (;;) {
            bool itemEnd = state->recvCmd >= def->count;
            if (!itemEnd) {
                Step step = DecodeField(state, reader, id, buffer, bufferBytes);
                if (step == Step::Short)
                    return true;
                if (step == Step::Fail)
                    return false;
                // A group's count is handled as the end of an item: either the first item
                // starts or, with no items, the record is complete.
                itemEnd = MSG_FIELD_TYPE_GET(def->cmds[state->recvCmd]) == MSG_FIELD_STRUCT;
                ++state->recvCmd;
            }
            if (!itemEnd)
                continue;
            // With a count of 2 the first pass leaves 1 and starts item one, the next leaves 0 and
            // starts item two, and the third ends the record.
            if (state->recvStructCount) {
                --state->recvStructCount;
                state->recvCmd = state->recvStructCmd;
                continue;
            }
            break;
        }
        // Cleared before the dispatch, so the state is already between messages while the handler
        // runs.
        state->recvDef = nullptr;
        state->recvCmd = state->recvStructCmd = 0;
        // Without a handler the record is dropped. The buffer is reused for the next message, so a
        // handler must copy whatever it wants to keep.
        if (def->dispatch && !def->dispatch(buffer, param))
            return false;
    }
    return true;
}
