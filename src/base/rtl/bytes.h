// Little-endian loads and stores of stored and sent fields, whatever the host's byte order
// and alignment.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t ByteLoadLe16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

inline void ByteStoreLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline uint32_t ByteLoadLe32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline void ByteStoreLe32(uint8_t* p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    std::memcpy(p, &v, 4);
}

inline uint64_t ByteLoadLe64(const uint8_t* p) {
    return uint64_t(ByteLoadLe32(p)) | uint64_t(ByteLoadLe32(p + 4)) << 32;
}

inline void ByteStoreLe64(uint8_t* p, uint64_t v) {
    ByteStoreLe32(p, uint32_t(v));
    ByteStoreLe32(p + 4, uint32_t(v >> 32));
}

// An IEEE single stored as its little-endian bit pattern.
inline float ByteLoadLeF32(const uint8_t* p) {
    const uint32_t u = ByteLoadLe32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

inline void ByteStoreLeF32(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    ByteStoreLe32(p, u);
}
