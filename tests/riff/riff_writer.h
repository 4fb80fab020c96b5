// Writes chunked container images byte by byte, independently of the container code, so that
// tests can build well-formed, truncated and lying images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rifftest {

using Bytes = std::vector<uint8_t>;

struct Chunk {
    uint32_t id;
    std::string data;
    int64_t claimedBytes = -1; // the size written in the header; -1 = the data's own
};

inline void PutU32(Bytes* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(value >> (8 * i)));
}

inline Bytes Header(uint8_t type, const char* signature = "ffch") {
    Bytes out(signature, signature + 4);
    out.push_back(type);
    return out;
}

inline Bytes Image(uint8_t type, const std::vector<Chunk>& chunks) {
    Bytes out = Header(type);
    for (const Chunk& c : chunks) {
        PutU32(&out, c.id);
        PutU32(&out, c.claimedBytes < 0 ? uint32_t(c.data.size()) : uint32_t(c.claimedBytes));
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
    return out;
}

// The data of chunk `id` in a container image, empty when it has none. Sizes are trusted: the
// image is one the code under test wrote.
inline std::string ChunkOf(const uint8_t* image, size_t bytes, uint32_t id) {
    for (size_t at = 5; at + 8 <= bytes;) {
        uint32_t tag = 0, n = 0;
        for (int i = 0; i < 4; ++i) {
            tag |= uint32_t(image[at + size_t(i)]) << (8 * i);
            n |= uint32_t(image[at + 4 + size_t(i)]) << (8 * i);
        }
        if (tag == id)
            return std::string(image + at + 8, image + at + 8 + n);
        at += 8 + size_t(n);
    }
    return {};
}

} // namespace rifftest
