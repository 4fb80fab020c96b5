// The printf family with the traditional Windows width rules. Text and integer conversions are
// done here by the C rules; floating point and pointers go to the C library's snprintf one
// conversion at a time, so that they print exactly as it prints them.
#include "base/rtl/str.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/str_local.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// Writes at most `room` characters and counts every character the text needs.
template <class C> struct FmtOut {
    // The buffer belongs to the caller and gets no terminator from this type; the callers of
    // FmtFormat add it.
    C* dest;
    size_t room;
    // Both the next write position and the length needed so far. It keeps growing once it passes
    // room, so the final value tells a caller how large the buffer must be.
    size_t total;

    void Put(C ch) {
        if (total < room)
            dest[total] = ch;
        ++total;
    }
    void Put(const C* text, size_t count) {
        // The guard must come first: once total has passed room, room - total would wrap to a huge
        // unsigned count. With room 10 and total 8, a text of 5 stores 2 characters and total
        // becomes 13.
        if (total < room)
            std::memcpy(dest + total, text,
                        (count < room - total ? count : room - total) * sizeof(C));
        total += count;
    }
    void Pad(size_t count, C ch = C(' ')) {
        if (total < room) {
            // Clamping before the loop keeps a width near INT_MAX cheap, because only the padding
            // that fits is written while the rest is just counted.
            size_t n = count < room - total ? count : room - total;
            for (size_t i = 0; i < n; ++i)
                dest[total + i] = ch;
        }
        total += count;
    }
};

// One parsed conversion. A width of 0 means no padding, but a precision of 0 is a real precision,
// so -1 stands for none given.
struct FmtSpec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    bool group = false;
    int width = 0;
    int precision = -1;
    char spec[64]; // the conversion rebuilt for snprintf
};

// Holds the formatter's own copy of the argument list. Reading goes through this copy, which lets
// a caller format again from the same unread list.
struct FmtArgs {
    va_list ap;
};

// LEN_W matters for text only; an integer conversion with it reads a plain int. LEN_LD selects
// long double for floating point, and long long for integers.
enum FmtLength { LEN_NONE, LEN_HH, LEN_H, LEN_L, LEN_LL, LEN_LD, LEN_J, LEN_Z, LEN_T, LEN_W };

// Appends "%<flags><width>.<precision><length><conv>" to spec.
char* FmtPutDecimal(char* out, unsigned value) {
    // Ten digits hold the largest 32-bit unsigned value, 4294967295. They come out lowest first
    // and are copied back in reverse.
    char digits[10];
    int n = 0;
    do
        digits[n++] = char('0' + value % 10);
    while (value /= 10);
    while (n)
        *out++ = digits[--n];
    return out;
}

// Rebuilds a conversion in plain characters, with star values already replaced by digits, so that
// snprintf needs just the one value. Flags "-", width 8, precision 3, length "ll" and 'd' give
// "%-8.3lld". The longest result, with six flags and two ten-digit numbers, stays well inside the
// 64 characters of spec.
void FmtBuildSpec(FmtSpec* spec, const char* flags, size_t flagCount, bool hasWidth,
                  const char* length, char conv) {
    char* out = spec->spec;
    *out++ = '%';
    std::memcpy(out, flags, flagCount);
    out += flagCount;
    if (hasWidth)
        out = FmtPutDecimal(out, unsigned(spec->width));
    // Precision 0 must still be written as ".0", since leaving it out would bring back the default
    // precision.
    if (spec->precision >= 0) {
        *out++ = '.';
        out = FmtPutDecimal(out, unsigned(spec->precision));
    }
    while (*length)
        *out++ = *length++;
    *out++ = conv;
    *out = 0;
}

// d, i, u, o, x and X by the C rules, without a round trip through snprintf.
template <class C>
void FmtInteger(FmtOut<C>* out, const FmtSpec& spec, char conv, bool negative, uint64_t magnitude) {
    unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    const char* set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    // Octal is the longest form: a 64-bit value needs at most 22 digits. They are filled from the
    // end backwards, so first marks the leading digit.
    C digits[24];
    size_t end = sizeof digits / sizeof digits[0], first = end;
    // By the C rules the value 0 with an explicit precision of 0 has no digits at all; the do loop
    // gives every other 0 its single digit.
    if (magnitude || spec.precision != 0) {
        do
            digits[--first] = C(set[magnitude % base]);
        while (magnitude /= base);
    }
    size_t count = end - first;
    // Precision is a minimum number of digits: 42 with precision 5 gets 3 zeros and prints 00042.
    size_t zeros =
        spec.precision > 0 && size_t(spec.precision) > count ? spec.precision - count : 0;
    // The '#' flag makes octal start with 0, adding one only if no zero leads already. So 8 prints
    // as 010, and 0 with precision 0 prints as 0 instead of nothing.
    if (conv == 'o' && spec.alt && !zeros && (!count || digits[first] != '0'))
        zeros = 1;
    C prefix[2];
    size_t prefixLen = 0;
    if (conv == 'd' || conv == 'i') {
        if (negative)
            prefix[prefixLen++] = '-';
        else if (spec.plus)
            prefix[prefixLen++] = '+';
        else if (spec.space)
            prefix[prefixLen++] = ' ';
    } else if (base == 16 && spec.alt && count && (count > 1 || digits[first] != '0')) {
        prefix[prefixLen++] = '0';
        // The conversion letter doubles as the prefix letter, so X gives 0X.
        prefix[prefixLen++] = C(conv);
    }
    size_t len = prefixLen + zeros + count;
    size_t width = spec.width > 0 ? size_t(spec.width) : 0;
    // The '0' flag gives way to '-' and to any explicit precision. Here the padding becomes zeros
    // after the sign: -42 in width 8 has len 3, gains 5 zeros and prints -0000042.
    if (spec.zero && !spec.left && spec.precision < 0 && width > len) {
        zeros += width - len;
        len = width;
    }
    size_t pad = width > len ? width - len : 0;
    if (!spec.left)
        out->Pad(pad);
    out->Put(prefix, prefixLen);
    out->Pad(zeros, C('0'));
    out->Put(digits + first, count);
    if (spec.left)
        out->Pad(pad);
}

// One conversion through snprintf; narrow output goes straight into the buffer when there is room.
template <class C, class T> bool FmtNumber(FmtOut<C>* out, const char* spec, T value) {
    char local[128];
    char* text = local;
    size_t size = sizeof local;
    bool direct = false;
    if constexpr (sizeof(C) == 1) {
        // Going direct needs more than 128 places left. With less, the number is made in the
        // scratch buffer and Put cuts it to what still fits.
        if (out->total < out->room && out->room - out->total > size) {
            text = out->dest + out->total;
            size = out->room - out->total;
            direct = true;
        }
    }
    // The result is the length of the whole number even if it was cut, which is what both the
    // running total and the heap size rely on.
    int n = std::snprintf(text, size, spec, value);
    if (n < 0)
        return false;
    if (direct) {
        // A cut text leaves a terminator in the last place; the whole text is then cut anyway.
        out->total += size_t(n);
        return true;
    }
    // A length equal to size is already too long, since the terminator takes one place: 127
    // characters fit in local, 128 do not.
    bool heap = size_t(n) >= size;
    if (heap) {
        size = size_t(n) + 1;
        text = MemAllocT<char>(size, 0, MEM_HERE);
        std::snprintf(text, size, spec, value);
    }
    if constexpr (sizeof(C) == 1) {
        out->Put(text, size_t(n));
    } else {
        const char* p = text;
        // The C library's text is narrow, so wide output decodes it as UTF-8 and drops bytes the
        // decoder reports as skipped.
        for (int ch; (ch = StrUtf8Decode(&p)) != STR_UTF8_END;) {
            if (ch != STR_UTF8_SKIP)
                out->Put(char16_t(ch));
        }
    }
    if (heap)
        MemFree(text);
    return true;
}

// Text of the output's own width.
template <class C> void FmtSameText(FmtOut<C>* out, const FmtSpec& spec, const C* text) {
    size_t len = 0;
    // The precision is tested before the character is read, so text with a precision of 3 needs no
    // terminator within its first 3 characters.
    while ((spec.precision < 0 || len < size_t(spec.precision)) && text[len])
        ++len;
    size_t pad = spec.width > 0 && size_t(spec.width) > len ? spec.width - len : 0;
    if (!spec.left)
        out->Pad(pad);
    out->Put(text, len);
    if (spec.left)
        out->Pad(pad);
}

// Wide text into narrow output, as UTF-8; a precision counts bytes and never splits a character.
void FmtOtherText(FmtOut<char>* out, const FmtSpec& spec, const char16_t* text) {
    // The length in bytes must be known before anything is written, because right-justified text
    // puts its padding first. This pass measures and the later loop encodes the same characters.
    size_t len = 0, chars = 0;
    for (; text[chars]; ++chars) {
        size_t units = StrUtf8Units(text[chars]);
        // Stops before a character that would pass the limit. A 2-byte character followed by a
        // 3-byte one under precision 3 gives 2, as 2 + 3 exceeds 3.
        if (spec.precision >= 0 && len + units > size_t(spec.precision))
            break;
        len += units;
    }
    size_t pad = spec.width > 0 && size_t(spec.width) > len ? spec.width - len : 0;
    if (!spec.left)
        out->Pad(pad);
    for (size_t i = 0; i < chars; ++i) {
        // One 16-bit unit takes at most three bytes in UTF-8.
        char bytes[3];
        out->Put(bytes, StrUtf8Encode(bytes, text[i]));
    }
    if (spec.left)
        out->Pad(pad);
}

// Narrow text into wide output, decoded as UTF-8; a precision counts wide characters.
void FmtOtherText(FmtOut<char16_t>* out, const FmtSpec& spec, const char* text) {
    size_t len = 0;
    // Measuring pass, needed to place the padding first. With the precision reached the loop ends
    // before decoding any further input.
    for (const char* p = text; spec.precision < 0 || len < size_t(spec.precision);) {
        int ch = StrUtf8Decode(&p);
        if (ch == STR_UTF8_END)
            break;
        // Skipped bytes yield no output, so they count towards neither width nor precision.
        len += ch != STR_UTF8_SKIP;
    }
    size_t pad = spec.width > 0 && size_t(spec.width) > len ? spec.width - len : 0;
    if (!spec.left)
        out->Pad(pad);
    const char* p = text;
    // No test for the end is needed: the first pass found len characters before it. The index
    // advances only for characters written, so skipped bytes are passed over just as they were
    // when counting.
    for (size_t i = 0; i < len;) {
        int ch = StrUtf8Decode(&p);
        if (ch != STR_UTF8_SKIP) {
            out->Put(char16_t(ch));
            ++i;
        }
    }
    if (spec.left)
        out->Pad(pad);
}

// The text type that upper-case S and C name: wide for narrow output, narrow for wide output.
template <class C> using FmtOtherChar = std::conditional_t<sizeof(C) == 1, char16_t, char>;

// Formats into at most `room` characters without a terminator; returns the length the whole text
// needs, or -1 when the format is malformed or the text would exceed INT_MAX characters. `*made`
// receives the length produced before an error.
template <class C>
int64_t FmtFormat(C* dest, size_t room, const C* format, va_list args, size_t* made) {
    using Other = FmtOtherChar<C>;
    FmtOut<C> out{dest, room, 0};
    FmtArgs a;
    // Taken afresh on each call, which is what lets ArrayPrintfV run the same arguments twice.
    va_copy(a.ap, args);
    bool ok = true;
    for (const C* p = format; *p && ok;) {
        if (*p != '%') {
            const C* run = p;
            while (*p && *p != '%')
                ++p;
            out.Put(run, size_t(p - run));
            continue;
        }
        const C* start = p++;
        FmtSpec spec;
        // There are six different flags and each is stored once, so eight places suffice however
        // often a format repeats them.
        char flags[8];
        size_t flagCount = 0;
        // Flags come in any order. A leading 0 is consumed here as a flag, so the width digits
        // that follow start with 1 to 9.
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
            else if (*p == '\'')
                spec.group = true;
            else
                break;
            if (!std::memchr(flags, char(*p), flagCount))
                flags[flagCount++] = char(*p);
        }
        bool hasWidth = false;
        // Star values must be read in format order, width, then precision, then the value itself,
        // because the argument list moves only forwards.
        if (*p == '*') {
            ++p;
            hasWidth = true;
            spec.width = va_arg(a.ap, int);
            if (spec.width < 0) {
                // A negative width is a '-' flag and a positive width.
                spec.left = true;
                if (!std::memchr(flags, '-', flagCount))
                    flags[flagCount++] = '-';
                // Negating INT_MIN would overflow an int, so it becomes the largest width instead.
                spec.width = spec.width == INT_MIN ? INT_MAX : -spec.width;
            }
        } else {
            for (; *p >= '0' && *p <= '9'; ++p) {
                hasWidth = true;
                // Saturates at INT_MAX rather than overflowing. The limit is 214748363, and
                // 214748363 * 10 + 9 still fits; a larger value jumps to INT_MAX and stays there.
                spec.width =
                    spec.width > (INT_MAX - 9) / 10 ? INT_MAX : spec.width * 10 + (*p - '0');
            }
        }
        if (*p == '.') {
            ++p;
            // A lone '.' with no digits means precision 0.
            spec.precision = 0;
            if (*p == '*') {
                ++p;
                spec.precision = va_arg(a.ap, int);
                // A negative star precision counts as none given, as the C rules say.
                if (spec.precision < 0)
                    spec.precision = -1;
            } else {
                for (; *p >= '0' && *p <= '9'; ++p)
                    spec.precision = spec.precision > (INT_MAX - 9) / 10
                                         ? INT_MAX
                                         : spec.precision * 10 + (*p - '0');
            }
        }
        FmtLength length = LEN_NONE;
        switch (*p) {
        case 'h':
            // The comma expression steps over the first h of a pair, and the increment below steps
            // over the last one in either case.
            length = p[1] == 'h' ? (++p, LEN_HH) : LEN_H;
            ++p;
            break;
        case 'l':
            length = p[1] == 'l' ? (++p, LEN_LL) : LEN_L;
            ++p;
            break;
        case 'q':
            length = LEN_LL;
            ++p;
            break;
        case 'L':
            length = LEN_LD;
            ++p;
            break;
        case 'j':
            length = LEN_J;
            ++p;
            break;
        case 'z':
        case 'Z':
            length = LEN_Z;
            ++p;
            break;
        case 't':
            length = LEN_T;
            ++p;
            break;
        case 'w':
            length = LEN_W;
            ++p;
            break;
        case 'I':
            if (p[1] == '6' && p[2] == '4') {
                length = LEN_LL;
                p += 3;
            } else if (p[1] == '3' && p[2] == '2') {
                // I32 leaves the length at LEN_NONE, which reads an int.
                p += 3;
            } else {
                length = LEN_Z;
                ++p;
            }
            break;
        default:
            break;
        }
        C conv = *p;
        // Covers a format that ends anywhere inside a conversion, after flags, width or length
        // too. Nothing of the unfinished conversion is written, so the text made so far ends just
        // before its '%'.
        if (!conv) {
            ok = false; // a lone '%' at the end, as the C library treats it
            break;
        }
        ++p;
        switch (conv) {
        // Prints a single '%' and ignores flags, width and precision, so %5% gives no padding.
        case '%':
            out.Put(C('%'));
            break;
        case 's':
        case 'S':
        case 'c':
        case 'C': {
            // Lower case takes text of the output's own width and upper case the other one. An h
            // then forces narrow and an l or w forces wide, whatever the case of the letter.
            bool own = conv == 's' || conv == 'c';
            if (length == LEN_H)
                own = sizeof(C) == 1;
            else if (length == LEN_L || length == LEN_W)
                own = sizeof(C) == 2;
            if (conv == 'c' || conv == 'C') {
                C text[1];
                // Character arguments reach a variable argument list promoted to int, so int is
                // the type to read for narrow and wide ones alike.
                int value = va_arg(a.ap, int);
                if (own || sizeof(C) == 2) {
                    // A narrow character in wide text is taken as Latin-1.
                    text[0] = own ? C(value) : C(static_cast<unsigned char>(value));
                    size_t pad = spec.width > 1 ? size_t(spec.width) - 1 : 0;
                    if (!spec.left)
                        out.Pad(pad);
                    out.Put(text[0]); // a character 0 is written like any other
                    if (spec.left)
                        out.Pad(pad);
                } else {
                    // A wide character in narrow output can take up to three bytes, and the width
                    // counts bytes: one of 2 bytes in width 4 gets 2 spaces.
                    char bytes[3];
                    unsigned n = StrUtf8Encode(bytes, char16_t(value));
                    size_t pad = spec.width > int(n) ? size_t(spec.width) - n : 0;
                    if (!spec.left)
                        out.Pad(pad);
                    out.Put(reinterpret_cast<const C*>(bytes), n);
                    if (spec.left)
                        out.Pad(pad);
                }
                break;
            }
            const void* text = va_arg(a.ap, const void*);
            if (!text) {
                static constexpr C NULL_TEXT[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
                static constexpr C EMPTY[] = {0};
                // The text (null) has six characters and is shown whole or not at all: a precision
                // below 6 leaves it empty. Width padding applies in both cases.
                FmtSameText(&out, spec,
                            spec.precision < 0 || spec.precision >= 6 ? NULL_TEXT : EMPTY);
            } else if (own) {
                FmtSameText(&out, spec, static_cast<const C*>(text));
            } else {
                FmtOtherText(&out, spec, static_cast<const Other*>(text));
            }
            break;
        }
        case 'n':
            // Writing through the argument would let a format write memory; it is skipped.
            (void)va_arg(a.ap, void*);
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            uint64_t bits;
            // Each case must read the very type the caller passed, since a wrong size would also
            // disturb the arguments after it. Signed types are sign-extended to 64 bits here and
            // cut to their length below.
            switch (length) {
            case LEN_L:
                bits = uint64_t(va_arg(a.ap, long));
                break;
            case LEN_LL:
            case LEN_LD:
                bits = uint64_t(va_arg(a.ap, long long));
                break;
            case LEN_J:
                bits = uint64_t(va_arg(a.ap, intmax_t));
                break;
            case LEN_Z:
                bits = uint64_t(va_arg(a.ap, size_t));
                break;
            case LEN_T:
                bits = uint64_t(va_arg(a.ap, ptrdiff_t));
                break;
            default:
                bits = uint64_t(int64_t(va_arg(a.ap, int)));
                break;
            }
            bool isSigned = conv == 'd' || conv == 'i';
            // Lists the lengths that already read a full-size value. The others still have to be
            // narrowed, and a new wide length must be added here as well as in the switch above.
            bool wide = length == LEN_L || length == LEN_LL || length == LEN_LD ||
                        length == LEN_J || length == LEN_Z || length == LEN_T;
            bool negative = false;
            if (isSigned) {
                int64_t v = int64_t(bits);
                // Narrowing comes before the sign is taken, so 255 under %hhd prints as -1 and 256
                // prints as 0.
                if (length == LEN_HH)
                    v = static_cast<signed char>(v);
                else if (length == LEN_H)
                    v = static_cast<short>(v);
                else if (!wide)
                    v = static_cast<int>(v);
                negative = v < 0;
                // Subtracting in unsigned arithmetic gives the right magnitude even for the most
                // negative value, whose positive counterpart does not fit in int64_t.
                bits = negative ? 0 - uint64_t(v) : uint64_t(v);
            } else if (length == LEN_HH) {
                bits = static_cast<unsigned char>(bits);
            } else if (length == LEN_H) {
                bits = static_cast<unsigned short>(bits);
            } else if (!wide) {
                // Drops the sign extension from above, so -1 under %x prints as ffffffff and not
                // as sixteen digits.
                bits = static_cast<unsigned>(bits);
            }
            if (!spec.group) {
                FmtInteger(&out, spec, char(conv), negative, bits);
                break;
            }
            // Digit grouping follows the locale: leave it to the C library.
            FmtBuildSpec(&spec, flags, flagCount, hasWidth, "ll", char(conv));
            // The value was already narrowed, so it goes through as long long whatever its length
            // was. The signed value is rebuilt as -(bits - 1) - 1, which reaches LLONG_MIN without
            // passing through a number too large for the type.
            if (isSigned)
                ok = FmtNumber(&out, spec.spec,
                               negative ? -(long long)(bits - 1) - 1 : (long long)bits);
            else
                ok = FmtNumber(&out, spec.spec, (unsigned long long)bits);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            FmtBuildSpec(&spec, flags, flagCount, hasWidth, length == LEN_LD ? "L" : "",
                         char(conv));
            // The branch must agree with the "L" put into the spec above. An l changes nothing
            // here, because float arguments are promoted to double.
            if (length == LEN_LD)
                ok = FmtNumber(&out, spec.spec, va_arg(a.ap, long double));
            else
                ok = FmtNumber(&out, spec.spec, va_arg(a.ap, double));
            break;
        case 'p':
            FmtBuildSpec(&spec, flags, flagCount, hasWidth, "", 'p');
            ok = FmtNumber(&out, spec.spec, va_arg(a.ap, void*));
            break;
        // No value is read for an unknown conversion, though star arguments in it have been
        // consumed.
        default:
            // An unknown conversion prints as written, as the C library prints it.
            out.Put(start, size_t(p - start));
            break;
        }
    }
    va_end(a.ap);
    *made = out.total;
    // Made is stored before this test, so a caller that gets -1 can still tell how much text came
    // before the error.
    if (!ok || out.total > size_t(INT_MAX))
        return -1;
    return int64_t(out.total);
}

// Returns the number of characters stored, without the terminator, and not the length the text
// needed: abcdef-123456 in a buffer of 4 stores abc and returns 3.
template <class C> int PrintfV(C* dest, unsigned destChars, const C* format, va_list args) {
    // With no room even for a terminator the buffer is left untouched.
    if (!destChars)
        return 0;
    size_t made;
    int64_t n = FmtFormat(dest, destChars, format, args, &made);
    int result;
    if (n >= 0 && uint64_t(n) < destChars) {
        dest[n] = 0;
        result = int(n);
    } else if (n < 0 && made < destChars) {
        // A malformed format ends the text where it failed rather than exposing the unwritten
        // rest of the buffer.
        dest[made] = 0;
        result = int(made);
    } else {
        // The formatter may have filled the whole buffer, so the terminator replaces the last
        // character. An error that came after the buffer was full ends up here too.
        dest[destChars - 1] = 0;
        result = int(destChars - 1);
    }
    ASSERTMSG(result <= (int)destChars, "result <= (int)count");
    return result;
}

// Appends to the array and leaves it with one terminator as its last element. The loop formats
// into a guessed room and, if that is too small, again into one of the right size.
template <class C> void ArrayPrintfV(CArray<C>* dest, const C* format, va_list args) {
    unsigned count = dest->Count();
    // An old terminator is written over, otherwise the new text would sit behind it unseen. The
    // array {a, b, 0} with x appended becomes {a, b, x, 0}; an array without a terminator keeps
    // all its elements.
    if (count && !dest->Ptr()[count - 1])
        --count;
    size_t room = 128;
    size_t length = 0;
    for (;;) {
        dest->SetCount(unsigned(count + room), count);
        size_t made;
        int64_t n = FmtFormat(dest->Ptr() + count, room, format, args, &made);
        // A malformed format keeps the text made before the error, as StrPrintf does; a text
        // beyond INT_MAX characters appends nothing.
        size_t needed = n >= 0 ? size_t(n) : made <= size_t(INT_MAX) ? made : 0;
        // Strictly less, because the terminator needs a place too. A text of 300 fails with the
        // first room of 128, room becomes the larger of 301 and 256, and the second round fits.
        if (needed < room) {
            length = needed;
            break;
        }
        // The formatter reports the full length, so one more round always suffices.
        room = needed + 1 > 2 * room ? needed + 1 : 2 * room;
    }
    // Gives back the unused room, so the element count is exactly the text plus its terminator.
    dest->SetCount(unsigned(count + length + 1));
    dest->Ptr()[count + length] = 0;
    ASSERTMSG(!*dest->Top(), "!*dest->Top()");
}

} // namespace

void StrArrayPrintfV(CArray<char>* dest, const char* format, va_list args) {
    ArrayPrintfV(dest, format, args);
}

void StrArrayPrintfV(CArray<char16_t>* dest, const char16_t* format, va_list args) {
    ArrayPrintfV(dest, format, args);
}

void StrArrayPrintf(CArray<char>* dest, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ArrayPrintfV(dest, format, args);
    va_end(args);
}

void StrArrayPrintf(CArray<char16_t>* dest, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    ArrayPrintfV(dest, format, args);
    va_end(args);
}

// The caller's list is not advanced, so it may be used again before the caller's own va_end.
int StrPrintfV(char* dest, unsigned destChars, const char* format, va_list args) {
    return PrintfV(dest, destChars, format, args);
}

int StrPrintfV(char16_t* dest, unsigned destChars, const char16_t* format, va_list args) {
    return PrintfV(dest, destChars, format, args);
}

// The result is at most destChars - 1, or 0 when destChars is 0, so a cut text cannot be told from
// one that just fits by the result alone.
int StrPrintf(char* dest, unsigned destChars, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintfV(dest, destChars, format, args);
    va_end(args);
    return result;
}

int StrPrintf(char16_t* dest, unsigned destChars, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintfV(dest, destChars, format, args);
    va_end(args);
    return result;
}
