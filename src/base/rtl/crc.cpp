/*
 * Computes CRC-32 by two routes that give the same result and share one register convention. The
 * public functions complement the register on the way in and out; the helpers between them see
 * only the raw register. CrcCompute hands inputs of 64 bytes or more to CrcClmul if the processor
 * allows it, and CrcSlice8 does everything else, including the last lane and tail that CrcClmul
 * leaves.
 */
#include "base/rtl/crc.h"

#include "base/rtl/err.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CRC_HAVE_CLMUL 1
#endif

namespace {

constexpr uint32_t CRC_POLY = 0xEDB88320;

// s_crcTable[k][b]: the register change of byte b followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> CrcMakeTables() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        // Low bit first: 0x80 shifts down to 1 in seven steps, and the eighth turns it into
        // CRC_POLY, so t[0][0x80] is 0xEDB88320.
        uint32_t c = b;
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ ((c & 1) ? CRC_POLY : 0);
        t[0][b] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t b = 0; b < 256; ++b)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr auto s_crcTable = CrcMakeTables();

// Works on the raw register (no complement).
uint32_t CrcSlice8(uint32_t crc, const uint8_t* p, size_t bytes) {
    while (bytes >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        // The register reaches only the first four bytes. After that p[0] still has seven bytes
        // behind it in the block and uses table 7, while p[7] has none and uses table 0.
        lo ^= crc;
        crc = s_crcTable[7][lo & 0xFF] ^ s_crcTable[6][(lo >> 8) & 0xFF] ^
              s_crcTable[5][(lo >> 16) & 0xFF] ^ s_crcTable[4][lo >> 24] ^
              s_crcTable[3][hi & 0xFF] ^ s_crcTable[2][(hi >> 8) & 0xFF] ^
              s_crcTable[1][(hi >> 16) & 0xFF] ^ s_crcTable[0][hi >> 24];
        p += 8;
        bytes -= 8;
    }
    while (bytes--)
        crc = s_crcTable[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#ifdef CRC_HAVE_CLMUL

// Folding constants: x^(D+32) and x^(D-32) mod P, bit-reflected over 33 bits, for a fold
// distance D of 512 bits (four lanes) and 128 bits (one lane).
constexpr uint64_t CRC_K512_LO = 0x154442BD4;
constexpr uint64_t CRC_K512_HI = 0x1C6E41596;
constexpr uint64_t CRC_K128_LO = 0x1751997D0;
constexpr uint64_t CRC_K128_HI = 0x0CCAA009E;

// The low half of x holds the earlier eight bytes, 64 bits further from the end, so it takes the
// constant with the larger exponent.
__attribute__((target("pclmul,sse4.1"))) inline __m128i CrcFold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Needs at least 64 bytes. Folds 16-byte lanes forward until one lane is left; that lane
// is then an ordinary 16-byte message with the same remainder, finished by the tables.
__attribute__((target("pclmul,sse4.1"))) uint32_t CrcClmul(uint32_t crc, const uint8_t* p,
                                                           size_t bytes) {
    const __m128i k512 = _mm_set_epi64x(CRC_K512_HI, CRC_K512_LO);
    const __m128i k128 = _mm_set_epi64x(CRC_K128_HI, CRC_K128_LO);
    auto load = [](const uint8_t* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };

    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    // With fewer than 64 bytes this would wrap around. For 200 bytes, 136 remain here, two rounds
    // of 64 follow, and the last 8 go to the tables.
    bytes -= 64;
    while (bytes >= 64) {
        x0 = _mm_xor_si128(CrcFold(x0, k512), load(p));
        x1 = _mm_xor_si128(CrcFold(x1, k512), load(p + 16));
        x2 = _mm_xor_si128(CrcFold(x2, k512), load(p + 32));
        x3 = _mm_xor_si128(CrcFold(x3, k512), load(p + 48));
        p += 64;
        bytes -= 64;
    }
    // Neighbouring lanes lie 128 bits apart, so they merge from oldest to newest.
    x1 = _mm_xor_si128(CrcFold(x0, k128), x1);
    x2 = _mm_xor_si128(CrcFold(x1, k128), x2);
    x0 = _mm_xor_si128(CrcFold(x2, k128), x3);
    while (bytes >= 16) {
        x0 = _mm_xor_si128(CrcFold(x0, k128), load(p));
        p += 16;
        bytes -= 16;
    }
    alignas(16) uint8_t lane[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), x0);
    // The starting register is 0 because the incoming one was already folded in through x0.
    return CrcSlice8(CrcSlice8(0, lane, 16), p, bytes);
}

bool CrcHaveClmul() {
    static const bool s_have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return s_have;
}

#endif

} // namespace

uint32_t CrcComputePortable(uint32_t previous, const void* data, size_t bytes) {
    ASSERTMSG(data || !bytes, "data || !bytes");
    // Complementing `previous` undoes the final complement of the call before; with no bytes the
    // two cancel and `previous` comes back unchanged.
    return ~CrcSlice8(~previous, static_cast<const uint8_t*>(data), bytes);
}

uint32_t CrcCompute(uint32_t previous, const void* data, size_t bytes) {
    ASSERTMSG(data || !bytes, "data || !bytes");
    const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef CRC_HAVE_CLMUL
    if (bytes >= 64 && CrcHaveClmul())
        return ~CrcClmul(~previous, p, bytes);
#endif
    return ~CrcSlice8(~previous, p, bytes);
}
