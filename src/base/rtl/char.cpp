#include "base/rtl/char.h"

namespace {

struct CharRange {
    char16_t first;
    char16_t last;
};

// Sorted by code unit; the index is the script number.
constexpr CharRange s_scripts[] = {
    {0x0000, 0x001F}, // control characters
    {0x0020, 0x007E}, // ASCII printable
    {0x00A1, 0x017F}, // Latin-1 supplement and Latin Extended-A
    {0x0391, 0x045F}, // Greek and Cyrillic
    {0x2010, 0x20B5}, // general punctuation and currency signs
    {0x2100, 0x266A}, // letterlike symbols to miscellaneous symbols
    {0x3000, 0x301F}, // CJK symbols and punctuation
    {0x3041, 0x3094}, // Hiragana
    {0x30A1, 0x30FE}, // Katakana
    {0x3105, 0x3129}, // Bopomofo
    {0x3131, 0x318E}, // Hangul compatibility jamo
    {0x4E00, 0x9FA5}, // CJK unified ideographs
    {0xAC00, 0xD7A3}, // Hangul syllables
    {0xF900, 0xFA6A}, // CJK compatibility ideographs
    {0xFF01, 0xFF64}, // full-width forms
    {0xFF65, 0xFF9F}, // half-width forms
    {0xFFE0, 0xFFE6}, // full-width signs
};
static_assert(sizeof s_scripts / sizeof s_scripts[0] == CHAR_SCRIPT_RANGES);

// 0xD7 and 0xF7 count as letters: the whole block 0xC0-0x17F does.
constexpr CharRange s_letters[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3041, 0x3094},
    {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

} // namespace

int CharGetScript(char16_t ch) {
    // The first range whose last code unit is not below ch.
    int lo = 0;
    int hi = CHAR_SCRIPT_RANGES;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (s_scripts[mid].last < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < CHAR_SCRIPT_RANGES && ch >= s_scripts[lo].first)
        return lo;
    return -1;
}

bool CharIsLetter(char16_t ch) {
    for (const CharRange& r : s_letters) {
        if (ch < r.first)
            return false;
        if (ch <= r.last)
            return true;
    }
    return false;
}

char16_t CharToLowerAscii(char16_t ch) {
    return (ch >= u'A' && ch <= u'Z') ? char16_t(ch + (u'a' - u'A')) : ch;
}

char16_t CharToUpperAscii(char16_t ch) {
    return (ch >= u'a' && ch <= u'z') ? char16_t(ch - (u'a' - u'A')) : ch;
}
