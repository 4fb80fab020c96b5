#include "base/rtl/utf.h"

#include "base/rtl/err.h"

namespace {

bool IsHigh(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLow(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The next code point of UTF-16 text; *source moves past it. Never reads past a terminator.
uint32_t NextUtf16(const char16_t** source) {
    const char16_t* s = *source;
    uint32_t ch = s[0];
    if (IsHigh(ch) && IsLow(s[1])) {
        ch = 0x10000 + ((ch - 0xD800) << 10) + (uint32_t(s[1]) - 0xDC00);
        *source = s + 2;
        return ch;
    }
    *source = s + 1;
    return (IsHigh(ch) || IsLow(ch)) ? UTF_REPLACEMENT : ch;
}

// The next code point of UTF-8 text; *source moves past it (past one byte for an ill-formed
// sequence, which reads as U+FFFD). Stops at a terminator inside a sequence.
uint32_t NextUtf8(const char** source) {
    const auto* s = reinterpret_cast<const unsigned char*>(*source);
    const uint32_t lead = s[0];
    *source += 1;
    if (lead < 0x80)
        return lead;
    uint32_t count, ch, min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1, ch = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2, ch = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3, ch = lead & 0x07, min = 0x10000;
    } else {
        return UTF_REPLACEMENT;
    }
    for (uint32_t i = 1; i <= count; ++i) {
        if ((s[i] & 0xC0) != 0x80) // also stops at the terminator
            return UTF_REPLACEMENT;
        ch = (ch << 6) | (s[i] & 0x3F);
    }
    if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
        return UTF_REPLACEMENT;
    *source += count;
    return ch;
}

unsigned Utf8Encode(char* out, uint32_t ch) {
    if (ch < 0x80) {
        out[0] = char(ch);
        return 1;
    }
    if (ch < 0x800) {
        out[0] = char(0xC0 | (ch >> 6));
        out[1] = char(0x80 | (ch & 0x3F));
        return 2;
    }
    if (ch < 0x10000) {
        out[0] = char(0xE0 | (ch >> 12));
        out[1] = char(0x80 | ((ch >> 6) & 0x3F));
        out[2] = char(0x80 | (ch & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (ch >> 18));
    out[1] = char(0x80 | ((ch >> 12) & 0x3F));
    out[2] = char(0x80 | ((ch >> 6) & 0x3F));
    out[3] = char(0x80 | (ch & 0x3F));
    return 4;
}

} // namespace

unsigned Utf16ToUtf8(char* dest, const char16_t* source, unsigned destBytes, bool* complete) {
    ASSERTMSG(source, "source");
    if (complete)
        *complete = false;
    if (!destBytes)
        return 0;
    ASSERTMSG(dest, "dest != NULL");
    const unsigned room = destBytes - 1;
    unsigned written = 0;
    while (*source) {
        const char16_t* next = source;
        const uint32_t ch = NextUtf16(&next);
        char bytes[4];
        const unsigned n = Utf8Encode(bytes, ch);
        if (n > room - written)
            break;
        for (unsigned i = 0; i < n; ++i)
            dest[written++] = bytes[i];
        source = next;
    }
    dest[written] = 0;
    if (complete)
        *complete = *source == 0;
    return written;
}

unsigned Utf8ToUtf16(char16_t* dest, const char* source, unsigned destChars, bool* complete) {
    ASSERTMSG(source, "source");
    if (complete)
        *complete = false;
    if (!destChars)
        return 0;
    ASSERTMSG(dest, "dest != NULL");
    const unsigned room = destChars - 1;
    unsigned written = 0;
    while (*source) {
        const char* next = source;
        const uint32_t ch = NextUtf8(&next);
        const unsigned n = ch >= 0x10000 ? 2 : 1;
        if (n > room - written)
            break;
        if (n == 2) {
            dest[written++] = char16_t(0xD800 + ((ch - 0x10000) >> 10));
            dest[written++] = char16_t(0xDC00 + ((ch - 0x10000) & 0x3FF));
        } else {
            dest[written++] = char16_t(ch);
        }
        source = next;
    }
    dest[written] = 0;
    if (complete)
        *complete = *source == 0;
    return written;
}

bool Utf8IsValid(const char* source) {
    ASSERTMSG(source, "source");
    while (*source) {
        const auto lead = static_cast<unsigned char>(*source);
        const char* before = source;
        const uint32_t ch = NextUtf8(&source);
        // A real U+FFFD is three bytes EF BF BD; a replacement for bad input moves one byte.
        if (ch == UTF_REPLACEMENT && (source - before != 3 || lead != 0xEF))
            return false;
    }
    return true;
}
