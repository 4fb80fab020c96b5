// Writes material file images byte by byte, independently of the reader, so that tests can
// build well-formed, truncated and lying files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hmattest {

using Bytes = std::vector<uint8_t>;

inline void PutU8(Bytes* out, uint8_t v) {
    out->push_back(v);
}
inline void PutU16(Bytes* out, uint16_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
inline void PutU32(Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}
inline void PutTag(Bytes* out, const char* tag) {
    out->insert(out->end(), tag, tag + 4);
}

struct Chunk {
    std::string tag; // four characters
    Bytes data;
    int64_t claimedBytes = -1; // the size written in the header; -1 = the data's own
};

inline Bytes File(const std::vector<Chunk>& chunks, const char* signature = "HMAT",
                  uint32_t version = 4) {
    Bytes out;
    PutTag(&out, signature);
    PutU32(&out, version);
    for (const Chunk& c : chunks) {
        PutTag(&out, c.tag.c_str());
        PutU32(&out, c.claimedBytes < 0 ? uint32_t(c.data.size()) : uint32_t(c.claimedBytes));
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
    return out;
}

struct Grmt {
    uint8_t texArrayRange = 1;
    uint8_t textureCount = 1;
    uint8_t texTransformRange = 0;
    uint8_t sortClass = 0;
    uint16_t flags = 0;
    uint16_t textureTypeMask = 0;
    uint32_t useMasks[4] = {1, 1, 1, 1};
};

inline Chunk GrmtChunk(const Grmt& g) {
    Chunk c{"GRMT", {}};
    PutU8(&c.data, g.texArrayRange);
    PutU8(&c.data, g.textureCount);
    PutU8(&c.data, g.texTransformRange);
    PutU8(&c.data, g.sortClass);
    PutU16(&c.data, g.flags);
    PutU16(&c.data, g.textureTypeMask);
    for (uint32_t m : g.useMasks)
        PutU32(&c.data, m);
    return c;
}

struct Layer {
    uint32_t op, texArray, texTransform, flags, texIndex;
};

// The six header words, then the five arrays in order; each position is relative to its own
// field. `shiftArray` moves one array's position by `shift` bytes to build lying chunks.
inline Chunk GrsnChunk(const std::vector<Layer>& layers, int shiftArray = -1, int32_t shift = 0) {
    Chunk c{"GRSN", {}};
    const uint32_t n = uint32_t(layers.size());
    PutU32(&c.data, n);
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t field = 4 + 4 * k;
        uint32_t start = 24 + 4 * n * k;
        if (int(k) == shiftArray)
            start = uint32_t(int64_t(start) + shift);
        PutU32(&c.data, start - field);
    }
    for (uint32_t k = 0; k < 5; ++k)
        for (const Layer& l : layers) {
            const uint32_t values[5] = {l.op, l.texArray, l.texTransform, l.flags, l.texIndex};
            PutU32(&c.data, values[k]);
        }
    return c;
}

} // namespace hmattest
