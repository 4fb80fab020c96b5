/*
 * Formats printf-style text into a caller's buffer using only that buffer and the stack.
 * ErrFormatV parses each directive into a Spec, fetches the argument by its length modifier and
 * passes it to PutInteger, PutText or PutWide. These send every character through one Out, which
 * stops storing when the buffer is full but goes on counting, so the result is the length the
 * whole text needs. ErrFormatUnsigneds puts a check in front, so that a translated format is used
 * only when it fits the arguments.
 */
#include "os/errdump/format.h"

#include <cstdint>

namespace {

// `length` counts the characters asked for, not those stored, and may exceed `capacity`.
struct Out {
    char* buf;
    size_t capacity;
    size_t length;

    void Put(char c) {
        // Leaves the last byte for the terminator: with capacity 4, "abcdef" stores "abc" and
        // length becomes 6. A capacity of 0 stores nothing.
        if (length + 1 < capacity)
            buf[length] = c;
        ++length;
    }
    void Repeat(char c, int count) {
        for (int i = 0; i < count; ++i)
            Put(c);
    }
};

struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    // -1 means that no precision was given, which differs from 0: a zero precision prints no
    // digits for the value 0 and no characters of a string.
    int precision = -1;
};

// Writes the parts in the order blanks, prefix, zeros, digits, or with the blanks last when
// left-aligned.
void PutPadded(Out& out, const Spec& spec, const char* prefix, const char* digits, int ndigits) {
    int nprefix = 0;
    while (prefix[nprefix])
        ++nprefix;
    int zeros = spec.precision > ndigits ? spec.precision - ndigits : 0;
    int total = nprefix + zeros + ndigits;
    int pad = spec.width > total ? spec.width - total : 0;
    // The zero flag turns the padding into zeros behind the sign: %+06d with 42 gives +00042. With
    // '-' or a precision the flag has no effect, so %06.3d with 42 gives three blanks and 042.
    if (spec.zero && !spec.left && spec.precision < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!spec.left)
        out.Repeat(' ', pad);
    for (int i = 0; i < nprefix; ++i)
        out.Put(prefix[i]);
    out.Repeat('0', zeros);
    for (int i = 0; i < ndigits; ++i)
        out.Put(digits[i]);
    if (spec.left)
        out.Repeat(' ', pad);
}

// Takes the magnitude and the sign separately, so one digit loop serves signed and unsigned values
// of up to 64 bits.
void PutInteger(Out& out, const Spec& spec, uint64_t value, bool negative, unsigned base,
                bool upper, bool isSigned) {
    // 24 is enough for the longest case, 22 octal digits of a 64-bit value. Zeros from a precision
    // are not stored here; PutPadded adds them.
    char digits[24];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // A precision of 0 prints nothing for the value 0.
    if (!(value == 0 && spec.precision == 0)) {
        char rev[24];
        int r = 0;
        do {
            // Digits come out lowest first and are reversed below. The do loop runs once even for
            // 0, which gives "0".
            rev[r++] = set[value % base];
            value /= base;
        } while (value);
        while (r)
            digits[n++] = rev[--r];
    }
    // Room for two characters and the terminator that PutPadded looks for.
    char prefix[3] = {0, 0, 0};
    if (isSigned) {
        if (negative)
            prefix[0] = '-';
        else if (spec.plus)
            prefix[0] = '+';
        else if (spec.space)
            prefix[0] = ' ';
    } else if (spec.alt && n && !(n == 1 && digits[0] == '0')) {
        if (base == 16) {
            prefix[0] = '0';
            prefix[1] = upper ? 'X' : 'x';
        } else if (base == 8 && digits[0] != '0') {
            prefix[0] = '0';
        }
    }
    PutPadded(out, spec, prefix, digits, n);
}

// Takes the length from the caller, so the text needs no terminator; %c passes a single character
// this way.
void PutText(Out& out, const Spec& spec, const char* text, int length) {
    int pad = spec.width > length ? spec.width - length : 0;
    if (!spec.left)
        out.Repeat(' ', pad);
    for (int i = 0; i < length; ++i)
        out.Put(text[i]);
    if (spec.left)
        out.Repeat(' ', pad);
}

// UTF-8 form of one UTF-16 unit; surrogates are written as they stand.
int Utf8Of(char16_t unit, char bytes[3]) {
    const uint32_t c = unit;
    if (c < 0x80) {
        bytes[0] = char(c);
        return 1;
    }
    // Two bytes: U+00E9 becomes C3 A9.
    if (c < 0x800) {
        bytes[0] = char(0xC0 | (c >> 6));
        bytes[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    // Three bytes cover the rest of the 16-bit range: U+20AC becomes E2 82 AC.
    bytes[0] = char(0xE0 | (c >> 12));
    bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = char(0x80 | (c & 0x3F));
    return 3;
}

void PutWide(Out& out, const Spec& spec, const char16_t* text) {
    if (!text)
        text = u"(null)";
    // Precision and width count UTF-16 units.
    int length = 0;
    // The precision is tested before the unit is read, so a text without a terminator can be
    // printed if the precision bounds it.
    while ((spec.precision < 0 || length < spec.precision) && text[length])
        ++length;
    // Padding follows units and not bytes: %4S with the single unit U+00E9 gives three blanks and
    // two bytes.
    int pad = spec.width > length ? spec.width - length : 0;
    if (!spec.left)
        out.Repeat(' ', pad);
    for (int i = 0; i < length; ++i) {
        char bytes[3];
        const int n = Utf8Of(text[i], bytes);
        for (int k = 0; k < n; ++k)
            out.Put(bytes[k]);
    }
    if (spec.left)
        out.Repeat(' ', pad);
}

} // namespace

// Returns the length of the uncut text, so a result of at least `capacity` tells the caller that
// the text was cut.
size_t ErrFormatV(char* buf, size_t capacity, const char* format, va_list args) {
    Out out{buf, capacity, 0};
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        ++p;
        Spec spec;
        // Flags may come in any order and may repeat. A leading 0 is taken here, so %08x sets
        // `zero` and leaves 8 as the width.
        for (;; ++p) {
            if (*p == '-')
                spec.left = true;
            else if (*p == '+')
                spec.plus = true;
            else if (*p == ' ')
                spec.space = true;
            else if (*p == '#')
                spec.alt = true;
            else if (*p == '0')
                spec.zero = true;
            else
                break;
        }
        if (*p == '*') {
            spec.width = va_arg(args, int);
            // A negative width argument means left alignment within its absolute value.
            if (spec.width < 0) {
                spec.left = true;
                spec.width = -spec.width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                spec.width = spec.width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            // A '.' without digits counts as precision 0.
            spec.precision = 0;
            if (*p == '*') {
                spec.precision = va_arg(args, int);
                // A negative precision argument counts as none given.
                if (spec.precision < 0)
                    spec.precision = -1;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    spec.precision = spec.precision * 10 + (*p++ - '0');
            }
        }
        // Length: 0 int, 1 char, 2 short, 3 long, 4 long long, 5 size_t, 6 intmax_t, 7 ptrdiff_t.
        int length = 0;
        // The doubled letters are tested first; otherwise "hh" would be read as "h" with a second
        // 'h' as the conversion.
        if (p[0] == 'h' && p[1] == 'h') {
            length = 1;
            p += 2;
        } else if (*p == 'h') {
            length = 2;
            ++p;
        } else if (p[0] == 'l' && p[1] == 'l') {
            length = 4;
            p += 2;
        } else if (*p == 'l') {
            length = 3;
            ++p;
        } else if (*p == 'z') {
            length = 5;
            ++p;
        } else if (*p == 'j') {
            length = 6;
            ++p;
        } else if (*p == 't') {
            length = 7;
            ++p;
        }
        const char conv = *p;
        // The format ended inside a directive. Leaving the loop here drops the unfinished piece
        // and keeps ++p from stepping past the terminator.
        if (!conv)
            break;
        switch (conv) {
        case 'd':
        case 'i': {
            int64_t v;
            switch (length) {
            case 1:
                // Arguments smaller than int arrive promoted, so the cast restores their range:
                // %hhd with 200 prints -56.
                v = (signed char)va_arg(args, int);
                break;
            case 2:
                v = (short)va_arg(args, int);
                break;
            case 3:
                v = va_arg(args, long);
                break;
            case 4:
                v = va_arg(args, long long);
                break;
            case 5:
                v = (int64_t)va_arg(args, size_t);
                break;
            case 6:
                v = va_arg(args, intmax_t);
                break;
            case 7:
                v = va_arg(args, ptrdiff_t);
                break;
            default:
                v = va_arg(args, int);
                break;
            }
            const bool negative = v < 0;
            // Negating in unsigned arithmetic is defined even for the smallest int64_t, whose
            // magnitude of 2^63 does not fit the signed type.
            const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
            PutInteger(out, spec, magnitude, negative, 10, false, true);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            uint64_t v;
            switch (length) {
            case 1:
                // Keeps the low byte only: %hhu with 300 prints 44.
                v = (unsigned char)va_arg(args, unsigned);
                break;
            case 2:
                v = (unsigned short)va_arg(args, unsigned);
                break;
            case 3:
                v = va_arg(args, unsigned long);
                break;
            case 4:
                v = va_arg(args, unsigned long long);
                break;
            case 5:
                v = va_arg(args, size_t);
                break;
            case 6:
                v = va_arg(args, uintmax_t);
                break;
            case 7:
                v = (uint64_t)va_arg(args, ptrdiff_t);
                break;
            default:
                v = va_arg(args, unsigned);
                break;
            }
            const unsigned base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
            PutInteger(out, spec, v, false, base, conv == 'X', false);
            break;
        }
        case 'p': {
            Spec ptr;
            // Pointers print as 16 upper-case hex digits without 0x, so 0x1234 becomes
            // 0000000000001234. Only width and alignment are taken from the directive.
            ptr.precision = 16;
            ptr.width = spec.width;
            ptr.left = spec.left;
            PutInteger(out, ptr, uintptr_t(va_arg(args, void*)), false, 16, true, false);
            break;
        }
        case 'c': {
            const char c = char(va_arg(args, int));
            PutText(out, spec, &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text)
                text = "(null)";
            int n = 0;
            // As with wide text, the precision is tested first, so %.12s never reads past the
            // twelfth character.
            while ((spec.precision < 0 || n < spec.precision) && text[n])
                ++n;
            PutText(out, spec, text, n);
            break;
        }
        case 'S':
            PutWide(out, spec, va_arg(args, const char16_t*));
            break;
        case '%':
            out.Put('%');
            break;
        default:
            // An unknown conversion is copied as it stands.
            out.Put('%');
            out.Put(conv);
            break;
        }
    }
    // Ends the text at its length, or in the last byte when it was cut: with capacity 8, length 3
    // ends at index 3 and length 20 at index 7. With capacity 0 the buffer is not touched and may
    // be null.
    if (capacity)
        buf[out.length < capacity ? out.length : capacity - 1] = 0;
    return out.length;
}

size_t ErrFormat(char* buf, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t n = ErrFormatV(buf, capacity, format, args);
    va_end(args);
    return n;
}

// Accepts a format whose directives are just %% and plain %u, with no more %u than `count`. Fewer
// are fine, since leftover arguments are ignored.
bool ErrFormatTakesUnsigneds(const char* format, unsigned count) {
    unsigned seen = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        // Refuses everything else, including %5u, %s and a lone '%' at the end, where p[1] is the
        // terminator. `seen` grows only for a real %u.
        if (p[1] != 'u' || ++seen > count)
            return false;
        ++p;
    }
    return true;
}

// The variable arguments must be `count` unsigned values. `fallback` is not checked, so the caller
// has to pass one that matches them.
size_t ErrFormatUnsigneds(char* buf, size_t capacity, const char* translated, const char* fallback,
                          unsigned count, ...) {
    // A translation with a wrong directive would make ErrFormatV fetch an argument that was never
    // passed or has another type, so it is dropped for the fallback, as a null one is.
    const char* format = translated && ErrFormatTakesUnsigneds(translated, count) ? translated
                                                                                  : fallback;
    va_list args;
    va_start(args, count);
    const size_t n = ErrFormatV(buf, capacity, format, args);
    va_end(args);
    return n;
}
