// Message definitions: a message id and one 32-bit field word per field. One definition says
// how a message record in memory becomes bytes on the wire and back, and fixes the record's
// size. Everything here is byte-exact and little-endian; nothing read from a peer is trusted.
#pragma once

#include <cstdint>

// Field word: bits 0-3 kind, bits 4-7 index (log2 of the element size for kinds 6, 7, 10 and
// 11; a tag for kinds 0 to 3), bits 8-31 count.
constexpr uint32_t MSG_FIELD_TYPE_GET(uint32_t cmd) {
    return cmd & 0xF;
}
constexpr uint32_t MSG_FIELD_INDEX_GET(uint32_t cmd) {
    return (cmd >> 4) & 0xF;
}
constexpr uint32_t MSG_FIELD_COUNT_GET(uint32_t cmd) {
    return cmd >> 8;
}

enum MsgFieldKind : uint32_t {
    MSG_FIELD_WORD = 0,
    MSG_FIELD_VECTOR1 = 1,
    MSG_FIELD_VECTOR2 = 2,
    MSG_FIELD_VECTOR3 = 3,
    MSG_FIELD_INTEGER = 4,
    MSG_FIELD_BLOB = 5,
    MSG_FIELD_VAR_DATA = 6,
    MSG_FIELD_STRING = 7,
    MSG_FIELD_INTEGER2 = 8,
    MSG_FIELD_BLOB2 = 9,
    MSG_FIELD_VAR_DATA2 = 10,
    MSG_FIELD_VAR_COUNT = 11,
    MSG_FIELD_STRUCT = 12,
    MSG_FIELD_KINDS = 13,
};

constexpr uint32_t MSG_FIELD_MAX_STRUCT_COUNT = 128;
constexpr uint32_t MSG_MAX_BUFFER_SIZE = 8192;
constexpr uint32_t MSG_MAX_FIELD_BYTES_SEND = 512;
constexpr uint32_t MSG_MAX_FIELD_BYTES_RECV = 4096;

// Field words of the catalogue notation.
constexpr uint32_t MSG_INT1 = 0x104, MSG_INT2 = 0x204, MSG_INT4 = 0x404;
constexpr uint32_t MSG_WORD = 0x10, MSG_WORD5 = 0x50;
constexpr uint32_t MSG_VEC1 = 0x01, MSG_VEC1_2 = 0x21;
constexpr uint32_t MSG_VEC2 = 0x02, MSG_VEC2_1 = 0x12;
constexpr uint32_t MSG_VEC3 = 0x03;
constexpr uint32_t MsgBlob(uint32_t n) {
    return n << 8 | 0x05;
}
constexpr uint32_t MsgRaw(uint32_t n) {
    return n << 8 | 0x09;
}
constexpr uint32_t MsgStr(uint32_t n) {
    return n << 8 | 0x17;
}
// arrN*E is two words: MsgArrCount(N, E) then MSG_ARR_DATA. E is 1, 2, 4, ... 32768.
constexpr uint32_t MsgArrCount(uint32_t n, uint32_t elemBytes) {
    uint32_t log2 = 0;
    while ((1u << log2) < elemBytes)
        ++log2;
    return n << 8 | log2 << 4 | 0x0B;
}
constexpr uint32_t MSG_ARR_DATA = 0x06;
// { ... }N: MsgStruct(N) followed by the item's field words, up to the end of the definition.
constexpr uint32_t MsgStruct(uint32_t n) {
    return n << 8 | 0x0C;
}

// Handles one decoded record (read-only); param is the one the connection's owner gave with
// the received bytes. False reports a protocol error.
using MsgDispatchProc = bool (*)(const void* record, uintptr_t param);

struct MsgSendDef {
    const uint32_t* cmds; // message id, then the field words
    uint32_t count;       // elements of cmds, id included
};

struct MsgDef {
    const uint32_t* cmds;
    uint32_t count;
    MsgDispatchProc dispatch;
};

// Validates a definition (fatal assertion on a broken rule) and returns its record size.
uint32_t MsgDefCalcBytes(const uint32_t* cmds, uint32_t count, uint32_t maxFieldBytes);

// Where encoded bytes go (a connection's send buffer).
using MsgWriteProc = void (*)(uintptr_t context, const void* data, uint32_t bytes);
struct MsgWriter {
    MsgWriteProc proc;
    uintptr_t context;
};

// Encodes one message record of `bytes` bytes (its first u32 is the id) with its definition.
// A record that does not match the definition is a fatal assertion.
void MsgEncode(const MsgSendDef& def, const void* record, uint32_t bytes, const MsgWriter& out);
// The same from the word form: element 0 the id, one word per value, count words in all.
// Pointers (to bytes and to wide strings) are carried in the words.
void MsgEncodeWords(const MsgSendDef& def, const uintptr_t* words, uint32_t count,
                    const MsgWriter& out);

// Byte reader over one received piece; the accumulator carries a value split between pieces.
struct MsgReader {
    const uint8_t* data;
    const uint8_t* end;
    uint32_t bits;     // accumulator
    uint32_t bitCount; // bits it holds
};

void MsgReaderSet(MsgReader* reader, const void* data, uint32_t bytes);
// Takes `bits` (a multiple of 8, at most 32) into dstBytes (at most 4) bytes at dst, byte i
// ANDed with byte i of mask. False when the input runs out first; the bytes taken so far stay
// in the accumulator.
bool MsgReaderRead(MsgReader* reader, uint32_t bits, uint32_t mask, void* dst, uint32_t dstBytes);

// Resumable decoder state; the connection owns it. Zero-initialised means between messages.
struct MsgDecodeState {
    const MsgDef* recvDef;      // current receive definition, none between messages
    uint32_t recvCmd;           // field cursor (index into recvDef->cmds)
    uint32_t recvStructCmd;     // first field word of the item
    uint32_t recvStructCount;   // items still to read after the current one
    uint32_t recvFieldOffset;   // progress inside a multi-byte field
    uint32_t recvFieldBytes;    // bytes the current field carries
    uint32_t recvFieldMaxBytes; // its slot size
    uint32_t recvOutput;        // output position in the decode buffer
};

// The receive definitions of a channel, indexed by message id; an entry with no cmds is empty.
struct MsgRecvTable {
    const MsgDef* defs;
    uint32_t count;
};

// Runs the decoder over what the reader holds, building records in buffer (room for the
// largest record of the table) and dispatching each complete one. True when all input is used
// (a message may be left half read); false on a protocol error: the caller drops the
// connection and must not call again with this state.
bool MsgDecode(MsgDecodeState* state, MsgReader* reader, const MsgRecvTable& table, uint8_t* buffer,
               uint32_t bufferBytes, uintptr_t param);
