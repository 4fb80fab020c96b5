// The lowest and highest index of a draw's range, which every draw checks against the vertices
// it names. One pass without an early exit, eight 16-bit indices a step: a test of each index
// in turn cost as much as the rest of the draw on the checking device.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// `indexSize` bytes an index (2 or 4). An empty range gives 0xFFFFFFFF and 0.
inline void D9IndexRange(const uint8_t* data, uint32_t count, uint32_t indexSize, uint32_t* lowest,
                         uint32_t* highest) {
    uint32_t low = 0xFFFFFFFFu, high = 0;
    uint32_t i = 0;
    if (indexSize == 2) {
#if defined(__SSE2__)
        if (count >= 8) {
            // Signed 16-bit minimums and maximums on indices moved down by 0x8000.
            const __m128i bias = _mm_set1_epi16(int16_t(0x8000));
            __m128i lows = _mm_set1_epi16(0x7FFF), highs = _mm_set1_epi16(int16_t(0x8000));
            for (; i + 8 <= count; i += 8) {
                const __m128i v = _mm_xor_si128(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * size_t(i))), bias);
                lows = _mm_min_epi16(lows, v);
                highs = _mm_max_epi16(highs, v);
            }
            int16_t l[8], h[8];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(l), lows);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(h), highs);
            for (int k = 0; k < 8; k++) {
                low = std::min(low, uint32_t(uint16_t(l[k] ^ int16_t(0x8000))));
                high = std::max(high, uint32_t(uint16_t(h[k] ^ int16_t(0x8000))));
            }
        }
#endif
        for (; i < count; i++) {
            uint16_t index;
            memcpy(&index, data + 2 * size_t(i), 2);
            low = std::min(low, uint32_t(index));
            high = std::max(high, uint32_t(index));
        }
    } else {
        for (; i < count; i++) {
            uint32_t index;
            memcpy(&index, data + 4 * size_t(i), 4);
            low = std::min(low, index);
            high = std::max(high, index);
        }
    }
    *lowest = low;
    *highest = high;
}
