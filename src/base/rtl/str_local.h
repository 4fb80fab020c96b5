// UTF-8 steps shared by the conversions and the formatter.
#pragma once

// Bytes of the UTF-8 form of one unit: 1, 2 or 3 (surrogates are encoded as they stand).
inline unsigned StrUtf8Units(char16_t ch) {
    return ch < 0x80 ? 1 : ch < 0x800 ? 2 : 3;
}

// Writes the UTF-8 form of one unit; returns the bytes written.
inline unsigned StrUtf8Encode(char* out, char16_t ch) {
    if (ch < 0x80) {
        out[0] = char(ch);
        return 1;
    }
    if (ch < 0x800) {
        out[0] = char(0xC0 | (ch >> 6));
        out[1] = char(0x80 | (ch & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | (ch >> 12));
    out[1] = char(0x80 | ((ch >> 6) & 0x3F));
    out[2] = char(0x80 | (ch & 0x3F));
    return 3;
}

constexpr int STR_UTF8_SKIP = -1; // a byte that starts no character was consumed
constexpr int STR_UTF8_END = -2;  // the terminator; `*text` is left on it

// Decodes the character at `*text` and advances past it. A following byte that is not a
// continuation byte is consumed and adds nothing; a sequence cut short by the terminator is
// dropped.
inline int StrUtf8Decode(const char** text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*text);
    unsigned lead = *p;
    if (!lead)
        return STR_UTF8_END;
    ++p;
    unsigned value;
    int follow;
    if ((lead & 0xF0) == 0xE0) {
        value = lead & 0x0F;
        follow = 2;
    } else if ((lead & 0xE0) == 0xC0) {
        value = lead & 0x1F;
        follow = 1;
    } else if (lead < 0x80) {
        value = lead;
        follow = 0;
    } else {
        *text = reinterpret_cast<const char*>(p);
        return STR_UTF8_SKIP;
    }
    for (; follow; --follow) {
        unsigned byte = *p;
        if (!byte) {
            *text = reinterpret_cast<const char*>(p);
            return STR_UTF8_END;
        }
        ++p;
        if ((byte & 0xC0) == 0x80)
            value = (value << 6) | (byte & 0x3F);
    }
    *text = reinterpret_cast<const char*>(p);
    return int(value & 0xFFFF);
}
