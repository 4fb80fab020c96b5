/*
 * Converts character summaries between little-endian records and the 28-word form.
 * CharSummaryDecode checks the version, sends older records through the upgrade steps into a
 * temporary array, then unpacks the fixed header, the bit-packed word and the entries. Each step
 * checks its own input and appends a record of the next version, so the output of one is the input
 * of the next. CharSummaryEncode writes the newest layout directly.
 */
#include "game/mission/charsummary.h"

#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/bytes.h"
#include "base/rtl/log.h"

namespace {

// The version 3 header ends right after the count byte at 32; later headers have four more bytes
// before the first entry.
constexpr uint32_t SUMMARY_V3_HEADER_BYTES = 33;
// Two 16-bit values; version 6 adds a fifth byte.
constexpr uint32_t SUMMARY_OLD_ENTRY_BYTES = 4;
constexpr uint32_t SUMMARY_AT_COUNT = 32;
constexpr uint32_t SUMMARY_AT_BITS = 28;
constexpr uint32_t SUMMARY_BIT_V5 = 1u << 14;

// Checks a record of the old entry size: its version, count and length.
bool SummaryOldRecordFits(unsigned size, const uint8_t* data, uint32_t version,
                          uint32_t headerBytes) {
    // The size test comes first so that the version and the count byte at 32 can be read.
    if (size < CHAR_SUMMARY_HEADER_BYTES || ByteLoadLe16(data) != version)
        return false;
    const uint32_t count = data[SUMMARY_AT_COUNT];
    // The size is a minimum, so trailing bytes pass. A version 3 record with one entry needs 33 +
    // 4 = 37 bytes.
    return count <= CHAR_SUMMARY_MAX_ENTRIES &&
           size >= headerBytes + SUMMARY_OLD_ENTRY_BYTES * count;
}

// Indexed by the version a step reads. Slots 0 to 2 stay null because CharSummaryDecode refuses
// versions below 3.
constexpr DataFilterProc s_summarySteps[CHAR_SUMMARY_VERSION] = {
    nullptr, nullptr, nullptr, CharSummaryUpgrade3, CharSummaryUpgrade4, CharSummaryUpgrade5,
};

} // namespace

bool CharSummaryUpgrade3(unsigned size, const uint8_t* data, void* user, CArray<uint8_t>* out) {
    // Version 3 records are at least 37 bytes long even without entries.
    if (!SummaryOldRecordFits(size, data, 3, SUMMARY_V3_HEADER_BYTES))
        return false;
    const uint32_t count = data[SUMMARY_AT_COUNT];
    uint8_t* p = out->Extend(CHAR_SUMMARY_HEADER_BYTES + SUMMARY_OLD_ENTRY_BYTES * count);
    // Clears the bytes no copy below reaches, among them the reserved ones at 33 to 36.
    memset(p, 0, CHAR_SUMMARY_HEADER_BYTES);
    ByteStoreLe16(p, 4);
    memcpy(p + 2, data + 2, 2);
    memcpy(p + 4, data + 4, 4);
    memcpy(p + 8, data + 8, 4);
    memcpy(p + 12, data + 16, 16); // the word at 12 is dropped
    // The kind sits in bits 20 to 23 of the word at 8: 0x00700001 gives 7 and stores 2, 0x00300001
    // gives 3 and stores 1. The result lands in the low four bits of the packed word, which decode
    // to w1; the other packed fields become 0.
    const uint32_t kind = (ByteLoadLe32(data + 8) >> 20) & 0xF;
    ByteStoreLe32(p + SUMMARY_AT_BITS, kind == 7 || kind == 8 ? 2 : 1);
    p[SUMMARY_AT_COUNT] = uint8_t(count);
    memcpy(p + CHAR_SUMMARY_HEADER_BYTES, data + SUMMARY_V3_HEADER_BYTES,
           SUMMARY_OLD_ENTRY_BYTES * count);
    *static_cast<uint32_t*>(user) = 1;
    return true;
}

// The layout stays the same, so the whole record is copied and only the version and bit 14 change:
// packed bits 0x26A7 become 0x66A7.
bool CharSummaryUpgrade4(unsigned size, const uint8_t* data, void*, CArray<uint8_t>* out) {
    if (!SummaryOldRecordFits(size, data, 4, CHAR_SUMMARY_HEADER_BYTES))
        return false;
    uint8_t* p = out->Extend(size);
    memcpy(p, data, size);
    ByteStoreLe16(p, 5);
    ByteStoreLe32(p + SUMMARY_AT_BITS, ByteLoadLe32(p + SUMMARY_AT_BITS) | SUMMARY_BIT_V5);
    return true;
}

// Widens each entry from 4 to 5 bytes with a zero value byte. With two entries, 45 bytes become 47
// and the second entry moves from offset 41 to 42.
bool CharSummaryUpgrade5(unsigned size, const uint8_t* data, void*, CArray<uint8_t>* out) {
    if (!SummaryOldRecordFits(size, data, 5, CHAR_SUMMARY_HEADER_BYTES))
        return false;
    const uint32_t count = data[SUMMARY_AT_COUNT];
    uint8_t* p = out->Extend(CHAR_SUMMARY_HEADER_BYTES + CHAR_SUMMARY_ENTRY_BYTES * count);
    memcpy(p, data, CHAR_SUMMARY_HEADER_BYTES);
    ByteStoreLe16(p, 6);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* entry = p + CHAR_SUMMARY_HEADER_BYTES + CHAR_SUMMARY_ENTRY_BYTES * i;
        memcpy(entry, data + CHAR_SUMMARY_HEADER_BYTES + SUMMARY_OLD_ENTRY_BYTES * i, 4);
        entry[4] = 0;
    }
    return true;
}

uint32_t CharSummaryDecode(uint32_t bytes, const uint8_t* data, CharSummaryFields* fields,
                           uint32_t* upgraded) {
    *upgraded = 0;
    if (bytes < 2 || ByteLoadLe16(data) > CHAR_SUMMARY_VERSION ||
        ByteLoadLe16(data) < CHAR_SUMMARY_OLDEST) {
        LogMsg(LOG_ERROR, "CharSummary: record of %u bytes and version %u refused", bytes,
               bytes < 2 ? 0u : ByteLoadLe16(data));
        return 0;
    }
    // Declared outside the upgrade block because data points into it until the function returns.
    CArray<uint8_t> upgradedBytes(64);
    const uint32_t version = ByteLoadLe16(data);
    if (version < CHAR_SUMMARY_VERSION) {
        // Handed to the caller only after the whole chain succeeds, so a failed upgrade leaves
        // *upgraded at 0.
        uint32_t flag = 0;
        const unsigned reached = DataFilterChain(bytes, data, version, CHAR_SUMMARY_VERSION,
                                                 s_summarySteps, &flag, &upgradedBytes);
        if (reached != CHAR_SUMMARY_VERSION) {
            LogMsg(LOG_ERROR, "CharSummary: version %u record of %u bytes cannot be upgraded",
                   version, bytes);
            return 0;
        }
        *upgraded = flag;
        data = upgradedBytes.Ptr();
        bytes = upgradedBytes.Count();
    }
    // A version 6 record has passed through no step, so its header length is first checked here.
    if (bytes < CHAR_SUMMARY_HEADER_BYTES) {
        LogMsg(LOG_ERROR, "CharSummary: record of %u bytes is too short", bytes);
        return 0;
    }
    uint32_t* w = fields->w;
    memset(w, 0, sizeof(fields->w));
    w[23] = ByteLoadLe16(data + 2);
    w[24] = ByteLoadLe32(data + 4);
    w[0] = ByteLoadLe32(data + 8);
    w[2] = ByteLoadLe32(data + 12);
    w[3] = ByteLoadLe32(data + 16);
    w[4] = ByteLoadLe32(data + 20);
    w[5] = ByteLoadLe32(data + 24);
    // Example: 0x66A7 unpacks to w1 = 7, w22 = 10, w25 = 1, w26 = 9 and w27 = 1.
    const uint32_t bits = ByteLoadLe32(data + SUMMARY_AT_BITS);
    w[1] = bits & 0xF;
    w[22] = (bits >> 4) & 0x1F;
    w[25] = (bits >> 9) & 1;
    w[26] = (bits >> 10) & 0xF;
    w[27] = (bits >> 14) & 1;
    const uint32_t count = data[SUMMARY_AT_COUNT];
    if (count > CHAR_SUMMARY_MAX_ENTRIES ||
        bytes < CHAR_SUMMARY_HEADER_BYTES + CHAR_SUMMARY_ENTRY_BYTES * count) {
        LogMsg(LOG_ERROR, "CharSummary: record of %u bytes with %u entries refused", bytes, count);
        return 0;
    }
    w[6] = count;
    // Each entry is spread over three runs of five words, so the limit of five entries keeps one
    // run from spilling into the next.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = data + CHAR_SUMMARY_HEADER_BYTES + CHAR_SUMMARY_ENTRY_BYTES * i;
        w[7 + i] = ByteLoadLe16(entry);
        w[12 + i] = ByteLoadLe16(entry + 2);
        w[17 + i] = entry[4];
    }
    return 1;
}

void CharSummaryEncode(const CharSummaryFields& fields, CArray<uint8_t>* out) {
    const uint32_t* w = fields.w;
    uint32_t count = w[6];
    // Without the cut, a sixth entry would take its id from w12, which is the first colour.
    if (count > CHAR_SUMMARY_MAX_ENTRIES) {
        LogMsg(LOG_ERROR, "CharSummary: %u entries cut to %u", count, CHAR_SUMMARY_MAX_ENTRIES);
        count = CHAR_SUMMARY_MAX_ENTRIES;
    }
    uint8_t* p = out->Extend(CHAR_SUMMARY_HEADER_BYTES + CHAR_SUMMARY_ENTRY_BYTES * count);
    memset(p, 0, CHAR_SUMMARY_HEADER_BYTES);
    ByteStoreLe16(p, uint16_t(CHAR_SUMMARY_VERSION));
    ByteStoreLe16(p + 2, uint16_t(w[23]));
    ByteStoreLe32(p + 4, w[24]);
    ByteStoreLe32(p + 8, w[0]);
    ByteStoreLe32(p + 12, w[2]);
    ByteStoreLe32(p + 16, w[3]);
    ByteStoreLe32(p + 20, w[4]);
    ByteStoreLe32(p + 24, w[5]);
    // The masks drop bits that do not fit, so an oversized field cannot spill into its neighbour:
    // a w22 of 0x23 is stored as 3.
    const uint32_t bits = (w[1] & 0xF) | (w[22] & 0x1F) << 4 | (w[25] & 1) << 9 |
                          (w[26] & 0xF) << 10 | (w[27] & 1) << 14;
    ByteStoreLe32(p + SUMMARY_AT_BITS, bits);
    p[SUMMARY_AT_COUNT] = uint8_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* entry = p + CHAR_SUMMARY_HEADER_BYTES + CHAR_SUMMARY_ENTRY_BYTES * i;
        ByteStoreLe16(entry, uint16_t(w[7 + i]));
        ByteStoreLe16(entry + 2, uint16_t(w[12 + i]));
        entry[4] = uint8_t(w[17 + i]);
    }
}
