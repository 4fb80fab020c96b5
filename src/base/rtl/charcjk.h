// Which character sets hold each CJK ideograph, so that chat and name validation can accept
// only the ideographs a region can type. One byte of set bits per code point of
// U+4E00..U+9FA5.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_CJK_FIRST = 0x4E00;
constexpr uint32_t CHAR_CJK_LAST = 0x9FA5;
constexpr uint32_t CHAR_CJK_COUNT = CHAR_CJK_LAST - CHAR_CJK_FIRST + 1; // 20,902

// Set bits: Korean KS X 1001 (0x01) and its additions (0x02), Japanese JIS X 0208 levels 1
// (0x04) and 2 (0x08), the common set (0x10), Chinese GB 2312 (0x40) and the rest of the
// block (0x80). Bit 0x20 is never set.
constexpr uint32_t CHAR_CJK_KOREAN = 0x01;
constexpr uint32_t CHAR_CJK_KOREAN_EXTRA = 0x02;
constexpr uint32_t CHAR_CJK_JAPANESE_1 = 0x04;
constexpr uint32_t CHAR_CJK_JAPANESE_2 = 0x08;
constexpr uint32_t CHAR_CJK_COMMON = 0x10;
constexpr uint32_t CHAR_CJK_CHINESE = 0x40;
constexpr uint32_t CHAR_CJK_CHINESE_EXTRA = 0x80;

// The set bits of an ideograph; 0 for every code point outside the block.
uint32_t CharCjkLanguageMask(uint32_t codePoint);
