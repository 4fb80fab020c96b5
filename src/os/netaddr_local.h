// Number reading shared by the address parser and the lookup's port suffix.
#pragma once

#include <cstdint>

namespace netaddr {

inline bool IsBlank(uint32_t c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

inline bool IsDigit(uint32_t c) {
    return c >= '0' && c <= '9';
}

inline int DigitValue(uint32_t c) {
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return 99;
}

// An unsigned number in C's automatic base ("0x" hex, a leading 0 octal, else decimal), read
// as strtoul reads it after its sign; values past 32 bits saturate so that range checks fail.
template <class Ch> uint64_t ReadNumber(const Ch*& s) {
    unsigned base = 10;
    if (s[0] == '0') {
        if ((s[1] == 'x' || s[1] == 'X') && DigitValue(uint32_t(s[2])) < 16) {
            base = 16;
            s += 2;
        } else {
            base = 8;
        }
    }
    uint64_t value = 0;
    for (int d; (d = DigitValue(uint32_t(*s))) < int(base); ++s) {
        value = value * base + unsigned(d);
        if (value > 0xFFFFFFFFull)
            value = 0x100000000ull;
    }
    return value;
}

// A port text as strtoul reads it with base 0: blanks and a '+' may lead.
template <class Ch> uint64_t ReadPort(const Ch* s) {
    while (IsBlank(uint32_t(*s)))
        ++s;
    if (*s == '+')
        ++s;
    return ReadNumber(s);
}

} // namespace netaddr
