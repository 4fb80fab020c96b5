// Writes string files record by record, independently of the string cache, so that tests can
// build well-formed, packed, enciphered, truncated and lying files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace texttest {

using Bytes = std::vector<uint8_t>;

// The characters of alphabet indices 1 to 31.
inline const std::u16string& Frequent() {
    static const std::u16string table = u"0123456strnum()[]<>%#/:-'\" ,.!\n";
    return table;
}

inline void PutU16(Bytes* out, uint32_t value) {
    out->push_back(uint8_t(value));
    out->push_back(uint8_t(value >> 8));
}

// A record with the given header fields and character data; claimedBytes < 0 writes the real
// size.
inline Bytes RawRecord(uint32_t base, uint32_t bits, const Bytes& data, int64_t claimedBytes = -1) {
    Bytes out;
    PutU16(&out, claimedBytes < 0 ? uint32_t(6 + data.size()) : uint32_t(claimedBytes));
    PutU16(&out, base);
    out.push_back(uint8_t(bits));
    out.push_back(0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Plain UTF-16: base 0, 16 bits. The empty text gives a 6-byte record.
inline Bytes PlainRecord(const std::u16string& text) {
    Bytes data;
    for (char16_t c : text)
        PutU16(&data, c);
    return RawRecord(0, 16, data);
}

// Packs alphabet indices least significant bits first.
inline Bytes PackIndices(const std::vector<uint32_t>& indices, uint32_t bits) {
    Bytes data;
    uint32_t held = 0;
    uint32_t heldBits = 0;
    for (uint32_t index : indices) {
        held |= index << heldBits;
        heldBits += bits;
        while (heldBits >= 8) {
            data.push_back(uint8_t(held));
            held >>= 8;
            heldBits -= 8;
        }
    }
    if (heldBits)
        data.push_back(uint8_t(held));
    return data;
}

// Packed text: frequent characters by their index, the rest as base + index - 32.
inline Bytes PackedRecord(const std::u16string& text, uint32_t base, uint32_t bits) {
    std::vector<uint32_t> indices;
    for (char16_t c : text) {
        const size_t frequent = Frequent().find(c);
        indices.push_back(frequent != std::u16string::npos ? uint32_t(frequent + 1)
                                                           : uint32_t(c - base + 32));
    }
    return RawRecord(base, bits, PackIndices(indices, bits));
}

// A file of records; ids without a record get the empty one.
inline Bytes File(const std::vector<Bytes>& records, uint32_t recordCount) {
    Bytes out;
    for (uint32_t i = 0; i < recordCount; ++i) {
        const Bytes record = i < records.size() ? records[i] : PlainRecord(u"");
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

} // namespace texttest
