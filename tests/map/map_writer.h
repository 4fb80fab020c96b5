// Writes synthetic map files byte by byte, independently of the map code: chunk payloads in
// their stored and expanded forms, dependency twins and whole container images.
#pragma once

#include "tests/riff/riff_writer.h"

#include <cstring>
#include <string>
#include <vector>

namespace maptest {

using rifftest::Bytes;

// Packs three fields into one word: `kind` in bits 0 to 23, `chunkType` in bits 24 to 27, `stage`
// from bit 28. Nothing is masked, so a `chunkType` above 15 spills into the stage bits. Tag(1, 2,
// 3) gives 0x32000001.
inline uint32_t Tag(uint32_t kind, uint32_t chunkType, uint32_t stage) {
    return kind | chunkType << 24 | stage << 28;
}

// Append-only byte buffer whose put methods return the writer, so that fields chain in file order.
// Integers are cut to the field's width without a check.
struct Writer {
    Bytes b;
    Writer& U8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    // Low byte first: 0x1234 is stored as 34 12.
    Writer& U16(uint32_t v) {
        U8(v & 0xFF);
        return U8(v >> 8 & 0xFF);
    }
    Writer& U32(uint32_t v) {
        rifftest::PutU32(&b, v);
        return *this;
    }
    // Stores the float's bit pattern, not its converted value: 1.0f goes out as 0x3F800000.
    Writer& F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Writer& Raw(const Bytes& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    // A Bloated record head whose length is patched by End().
    size_t Begin(uint32_t tag) {
        U8(tag);
        // An offset stays valid when later writes reallocate the buffer, and records can nest
        // because each caller keeps its own.
        const size_t at = b.size();
        U32(0);
        return at;
    }
    void End(size_t at) {
        // Counts neither the tag nor the length field. A first record with a 10-byte body has `at`
        // 1 and ends at size 15: 15 - 1 - 4 = 10. The record runs to the buffer's current end, so
        // close inner records before outer ones.
        const uint32_t length = uint32_t(b.size() - at - 4);
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(length >> (8 * i));
    }
    std::string Str() const { return std::string(b.begin(), b.end()); }
};

inline std::string Header(uint32_t version = 3) {
    return Writer().U32(0x39871124).U32(version).Str();
}

// `identity` must point to four words; the array bound in the parameter is not enforced.
inline std::string Params(float x0, float y0, float x1, float y1, uint32_t flags,
                          const uint32_t identity[4]) {
    Writer w;
    w.U32(0x5943EEEF).U8(2).F32(x0).F32(y0).F32(x1).F32(y1).U32(flags);
    for (int i = 0; i < 4; ++i)
        w.U32(identity[i]);
    return w.Str();
}

struct StartPoint {
    int32_t x, y;
    int8_t angle;
    uint32_t value;
};

inline std::string Mission(const std::vector<StartPoint>& type0,
                           const std::vector<StartPoint>& type1,
                           const std::vector<std::pair<float, float>>& type2) {
    Writer w;
    w.U32(0x40010020).U8(10);
    for (float f : {1.0f, 2.0f, -3.0f, 4.0f, 5.0f, -6.0f})
        w.F32(f);
    for (const auto* list : {&type0, &type1}) {
        w.U16(uint32_t(list->size()));
        for (const StartPoint& p : *list)
            w.U32(uint32_t(p.x)).U32(uint32_t(p.y)).U8(uint8_t(p.angle)).U32(p.value);
    }
    w.U16(uint32_t(type2.size()));
    for (const auto& p : type2)
        w.F32(p.first).F32(p.second);
    return w.Str();
}

// The names carry no count: each ends in a zero unit, and an empty list leaves just the five head
// bytes.
inline std::string Deps(const std::vector<std::u16string>& names) {
    Writer w;
    w.U32(0x29939830).U8(1);
    for (const std::u16string& n : names) {
        for (char16_t c : n)
            w.U16(c);
        w.U16(0);
    }
    return w.Str();
}

struct CollisionVertex {
    int32_t x, y;
    uint8_t flags;
};

// A negative `declaredVertices` writes the true total; any other value goes out as given, even if
// it disagrees with the vertices that follow.
inline std::string Collision(const std::vector<std::vector<CollisionVertex>>& objects,
                             int declaredVertices = -1) {
    size_t total = 0;
    for (const auto& o : objects)
        total += o.size();
    Writer w;
    w.U32(0xFA9A8550).U8(0).U16(uint32_t(objects.size()));
    w.U16(declaredVertices < 0 ? uint32_t(total) : uint32_t(declaredVertices));
    for (const auto& o : objects) {
        // The count is one byte, so an object can hold at most 255 vertices before it wraps.
        w.U8(uint32_t(o.size()));
        for (const CollisionVertex& v : o)
            w.U32(uint32_t(v.x)).U32(uint32_t(v.y)).U8(v.flags);
    }
    return w.Str();
}

struct StrippedLocation {
    float x, y;
    uint8_t angle;
    uint16_t value;
};

inline std::string LocationsStripped(const std::vector<StrippedLocation>& type0,
                                     const std::vector<StrippedLocation>& type1, bool end = true) {
    Writer w;
    w.U32(0x090923F8).U32(0);
    uint32_t tag = 0;
    for (const auto* list : {&type0, &type1}) {
        // An empty list still writes its tag and a zero count.
        w.U8(tag++).U16(uint32_t(list->size()));
        for (const StrippedLocation& l : *list)
            w.F32(l.x).F32(l.y).U8(l.angle).U16(l.value);
    }
    if (end)
        w.U8(255);
    return w.Str();
}

} // namespace maptest
