/*
 * Implements string routines for narrow and 16-bit text: search, compare, bounded copy, hashing,
 * tokenizing, number parsing and UTF-8 conversion. Templates in the unnamed namespace do the
 * shared work once for both widths, and many public overloads only pick the character type and the
 * case folding. Destination sizes count the terminator, and a result that does not fit is cut
 * short but still terminated. A destination size of 0 writes nothing.
 */
#include "base/rtl/str.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/str_local.h"

#include <cstdlib>

namespace {

// Character values as they compare and hash: narrow signed, wide unsigned.
inline int Unit(char ch) {
    // Byte 0xE9 becomes -23 whether or not plain char is signed, so it sorts before all ASCII.
    return static_cast<signed char>(ch);
}
inline int Unit(char16_t ch) {
    return ch;
}

// Folds ASCII only; CharToLower also handles accented capitals.
template <class C> inline C FoldLower(C ch) {
    return (ch >= 'A' && ch <= 'Z') ? C(ch + ('a' - 'A')) : ch;
}

template <class C> unsigned Len(const C* str) {
    const C* p = str;
    while (*p)
        ++p;
    return unsigned(p - str);
}

template <class C> C* Chr(const C* str, C ch, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        // Tested before the terminator check, so a search for 0 finds the terminator. ChrR, by
        // contrast, returns null for 0.
        if (str[i] == ch)
            return const_cast<C*>(str + i);
        if (!str[i])
            break;
    }
    return nullptr;
}

template <class C> C* ChrR(const C* str, C ch) {
    const C* found = nullptr;
    for (; *str; ++str) {
        if (*str == ch)
            found = str;
    }
    return const_cast<C*>(found);
}

template <bool Fold, class C> C* Str(const C* str, const C* pattern) {
    for (;; ++str) {
        unsigned i = 0;
        // A string shorter than the pattern mismatches at its terminator, so nothing past it is
        // read.
        for (; pattern[i]; ++i) {
            C a = str[i], b = pattern[i];
            if (Fold ? FoldLower(a) != FoldLower(b) : a != b)
                break;
        }
        // Tested before the end of str, so an empty pattern matches even an empty string.
        if (!pattern[i])
            return const_cast<C*>(str);
        if (!*str)
            return nullptr;
    }
}

template <bool Fold, class C> int Cmp(const C* a, const C* b, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        // Folding goes to lower case, so '_' (0x5F) sorts before 'Z' here but after it in a plain
        // compare.
        int ca = Unit(Fold ? FoldLower(a[i]) : a[i]);
        int cb = Unit(Fold ? FoldLower(b[i]) : b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            break;
    }
    return 0;
}

// Copies at most destChars - 1 characters and terminates; returns the characters copied.
template <bool Fold, class C> unsigned Copy(C* dest, const C* source, unsigned destChars) {
    if (!destChars)
        return 0;
    unsigned i = 0;
    // With destChars 4, "abcdef" leaves "abc" and returns 3.
    for (; i + 1 < destChars && source[i]; ++i)
        dest[i] = Fold ? FoldLower(source[i]) : source[i];
    dest[i] = 0;
    return i;
}

// destChars is the size of the whole buffer, not the room left: with 8 and "abc" already there,
// Copy gets 5 and adds at most 4 characters.
template <class C> void Cat(C* dest, const C* source, unsigned destChars) {
    if (!destChars)
        return;
    unsigned len = 0;
    while (len + 1 < destChars && dest[len])
        ++len;
    // No terminator lies within the buffer, so its last character is given up for one and source
    // is dropped.
    if (dest[len]) {
        dest[len] = 0;
        return;
    }
    Copy<false>(dest + len, source, destChars - len);
}

template <class C> C* Dup(const C* str) {
    // Widening before the sum keeps the byte count from wrapping at 32 bits.
    size_t bytes = (size_t(Len(str)) + 1) * sizeof(C);
    // Accounted to the module's historical allocation site so that reports match.
    return static_cast<C*>(MemDup(str, bytes, 0, "base\\rtl\\str", 252));
}

constexpr uint32_t HASH_TABLE[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

template <bool Fold, class C> uint32_t Hash(const C* str, unsigned count) {
    uint32_t h = 0xE2C15C9D, r = 0x325D1EAE, s = 0x2170A28A;
    for (unsigned i = 0; i < count && str[i]; ++i) {
        C ch = str[i];
        // Folds to upper case, unlike the compare, so the folded hash of "abc" equals the plain
        // hash of "ABC".
        if (Fold && ch >= 'a' && ch <= 'z')
            ch = C(ch - ('a' - 'A'));
        // Narrow characters above 0x7F sign-extend and flip the upper bits of h, so narrow and
        // wide hashes of the same text are sure to agree only for ASCII.
        h = uint32_t(Unit(ch)) ^ (h << 3);
        s += HASH_TABLE[h & 15];
        r ^= s + h;
    }
    return r;
}

// One token of `*text` handed character by character to `put`.
template <class Put> bool NextToken(const char16_t** text, const char16_t* separators, Put put) {
    const char16_t* p = *text;
    bool quoted = false;
    // A quote opens a quoted token only if separators contains it. With space and quote as
    // separators, a "b c" yields a, then b c.
    while (*p && StrChr(separators, *p)) {
        if (*p++ == u'"') {
            quoted = true;
            break;
        }
    }
    unsigned collected = 0;
    for (; *p; ++p, ++collected) {
        // Inside quotes, other separators are plain text. Outside, the separator stays unread, so
        // a quote there can open the next token.
        if (quoted ? *p == u'"' : StrChr(separators, *p) != nullptr)
            break;
        put(*p);
    }
    // Left in place, the closing quote could open a token on the next call.
    if (quoted && *p == u'"')
        ++p;
    *text = p;
    // An empty pair of quotes counts as a token, which tells it apart from the end of the text.
    return collected || quoted;
}

inline bool IsSpace(unsigned ch) {
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

inline unsigned DigitValue(unsigned ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A' + 10;
    // Above the largest base, 36, so it ends a run of digits in any base.
    return 99;
}

struct ParsedInt {
    uint64_t magnitude; // saturated just above 32 bits
    bool negative;
    bool valid;
};

// strtol's grammar over 32-bit results: the magnitude saturates so that callers can clamp.
template <class C> ParsedInt ParseInt(const C* str, const C** end, int base) {
    ParsedInt result{0, false, false};
    const C* p = str;
    if (base < 0 || base == 1 || base > 36) {
        if (end)
            *end = str;
        return result;
    }
    while (IsSpace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        result.negative = *p++ == '-';
    // The prefix counts only when a hex digit follows: "0xg" reads as 0 and stops at the x.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const C* digits = p;
    for (unsigned d; (d = DigitValue(*p)) < unsigned(base); ++p) {
        // Past 32 bits the value stops growing while digits are still consumed, so end lands after
        // the whole number.
        if (result.magnitude <= 0xFFFFFFFFull)
            result.magnitude = result.magnitude * unsigned(base) + d;
    }
    result.valid = p != digits;
    // Without digits, end goes back before any leading spaces and sign.
    if (end)
        *end = result.valid ? p : str;
    if (!result.valid)
        result.magnitude = 0;
    return result;
}

template <class C> int32_t ToInt(const C* str, const C** end, int base) {
    ParsedInt v = ParseInt(str, end, base);
    // 2,147,483,648 has no positive int32_t to negate, so it is answered directly; larger
    // magnitudes clamp to the same value.
    if (v.negative)
        return v.magnitude >= 0x80000000ull ? INT32_MIN : -int32_t(v.magnitude);
    return v.magnitude > 0x7FFFFFFFull ? INT32_MAX : int32_t(v.magnitude);
}

template <class C> uint32_t ToUnsigned(const C* str, const C** end, int base) {
    ParsedInt v = ParseInt(str, end, base);
    if (v.magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    uint32_t value = uint32_t(v.magnitude);
    // A minus sign wraps: "-1" gives 0xFFFFFFFF.
    return v.negative ? 0u - value : value;
}

} // namespace

unsigned StrLen(const char* str) {
    return Len(str);
}
unsigned StrLen(const char16_t* str) {
    return Len(str);
}
unsigned StrBytes(const char* str) {
    return Len(str) + 1;
}
unsigned StrBytes(const char16_t* str) {
    return (Len(str) + 1) * 2;
}

const char* StrChr(const char* str, char ch, unsigned count) {
    return Chr(str, ch, count);
}
const char16_t* StrChr(const char16_t* str, char16_t ch, unsigned count) {
    return Chr(str, ch, count);
}
char* StrChr(char* str, char ch, unsigned count) {
    return Chr<char>(str, ch, count);
}
char16_t* StrChr(char16_t* str, char16_t ch, unsigned count) {
    return Chr<char16_t>(str, ch, count);
}

const char* StrChrR(const char* str, char ch) {
    return ChrR(str, ch);
}
const char16_t* StrChrR(const char16_t* str, char16_t ch) {
    return ChrR(str, ch);
}
char* StrChrR(char* str, char ch) {
    return ChrR<char>(str, ch);
}
char16_t* StrChrR(char16_t* str, char16_t ch) {
    return ChrR<char16_t>(str, ch);
}

const char* StrStr(const char* str, const char* pattern) {
    return Str<false>(str, pattern);
}
const char16_t* StrStr(const char16_t* str, const char16_t* pattern) {
    return Str<false>(str, pattern);
}
char* StrStr(char* str, const char* pattern) {
    return Str<false, char>(str, pattern);
}
char16_t* StrStr(char16_t* str, const char16_t* pattern) {
    return Str<false, char16_t>(str, pattern);
}
const char* StrStrI(const char* str, const char* pattern) {
    return Str<true>(str, pattern);
}
const char16_t* StrStrI(const char16_t* str, const char16_t* pattern) {
    return Str<true>(str, pattern);
}
char* StrStrI(char* str, const char* pattern) {
    return Str<true, char>(str, pattern);
}
char16_t* StrStrI(char16_t* str, const char16_t* pattern) {
    return Str<true, char16_t>(str, pattern);
}

int StrCmp(const char* a, const char* b, unsigned count) {
    return Cmp<false>(a, b, count);
}
int StrCmp(const char16_t* a, const char16_t* b, unsigned count) {
    return Cmp<false>(a, b, count);
}
int StrCmpI(const char* a, const char* b, unsigned count) {
    return Cmp<true>(a, b, count);
}
int StrCmpI(const char16_t* a, const char16_t* b, unsigned count) {
    return Cmp<true>(a, b, count);
}

unsigned StrCopy(char* dest, const char* source, unsigned destChars) {
    // Returns the room left, terminator included: 8 and "abc" give 5. The 16-bit overload returns
    // 0 instead; StrCopyCount gives the length copied.
    return destChars - Copy<false>(dest, source, destChars);
}
unsigned StrCopy(char16_t* dest, const char16_t* source, unsigned destChars) {
    Copy<false>(dest, source, destChars);
    return 0;
}
unsigned StrCopyCount(char16_t* dest, const char16_t* source, unsigned destChars) {
    return Copy<false>(dest, source, destChars);
}

void StrCat(char* dest, const char* source, unsigned destChars) {
    Cat(dest, source, destChars);
}
void StrCat(char16_t* dest, const char16_t* source, unsigned destChars) {
    Cat(dest, source, destChars);
}

char* StrDup(const char* str) {
    return Dup(str);
}
char16_t* StrDup(const char16_t* str) {
    return Dup(str);
}

void StrLower(char16_t* str, unsigned count) {
    for (unsigned i = 0; i + 1 < count && str[i]; ++i)
        str[i] = FoldLower(str[i]);
}

void StrCopyLower(char16_t* dest, const char16_t* source, unsigned destChars) {
    Copy<true>(dest, source, destChars);
}

char16_t CharToLower(char16_t ch) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 0xC0 && ch <= 0xD6) || (ch >= 0xD9 && ch <= 0xDD))
        return char16_t(ch + 0x20);
    return ch;
}

char StrHexDigit(unsigned value) {
    return "0123456789ABCDEF"[value & 15];
}

uint32_t StrHash(const char* str, unsigned count) {
    return Hash<false>(str, count);
}
uint32_t StrHash(const char16_t* str, unsigned count) {
    return Hash<false>(str, count);
}
uint32_t StrHashI(const char16_t* str, unsigned count) {
    return Hash<true>(str, count);
}

bool StrTokenize(const char16_t** text, CArray<char16_t>* destArray, const char16_t* separators) {
    // Characters are appended, so leftovers would end up in front of the token.
    ASSERTMSG(!destArray->Count(), "!destArray->Count()");
    bool found = NextToken(text, separators, [&](char16_t ch) { destArray->Add(ch); });
    // Added even when no token is found, so the array holds a terminated string either way.
    destArray->Add(0);
    return found;
}

bool StrGetToken(const char16_t** text, char16_t* buffer, unsigned chars,
                 const char16_t* separators) {
    unsigned offset = 0;
    bool found = NextToken(text, separators, [&](char16_t ch) {
        // Characters that do not fit are dropped but still consumed: split at spaces with chars 4,
        // "alpha beta" gives "alp", and the next call gives "bet".
        if (offset + 1 < chars)
            buffer[offset++] = ch;
    });
    if (chars) {
        ASSERTMSG(offset < chars, "offset < chars");
        buffer[offset] = 0;
    }
    return found;
}

float StrToFloat(const char16_t* str, const char16_t** end) {
    // The C library parses narrow text: copy the run that can belong to a number (all ASCII).
    const char16_t* p = str;
    while (IsSpace(*p))
        ++p;
    // Wide enough for exponents, hex digits, inf and nan(...); strtod decides where the number
    // really ends.
    while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
           *p == '.' || *p == '+' || *p == '-' || *p == '(' || *p == ')' || *p == '_')
        ++p;
    // Counted from str, leading spaces included, so that an offset in the narrow copy is the same
    // offset in str.
    size_t len = size_t(p - str);
    char local[128];
    // Up to 127 characters and the terminator fit on the stack; longer runs use the heap and are
    // freed below.
    char* narrow = len < sizeof local ? local : MemAllocT<char>(len + 1, 0, MEM_HERE);
    for (size_t i = 0; i < len; ++i)
        narrow[i] = char(str[i]);
    narrow[len] = 0;
    char* narrowEnd = nullptr;
    double value = std::strtod(narrow, &narrowEnd);
    if (end)
        *end = str + (narrowEnd - narrow);
    if (narrow != local)
        MemFree(narrow);
    return float(value);
}

int32_t StrToInt(const char* str, const char** end, int base) {
    return ToInt(str, end, base);
}
int32_t StrToInt(const char16_t* str, const char16_t** end, int base) {
    return ToInt(str, end, base);
}
uint32_t StrToUnsigned(const char* str, const char** end, int base) {
    return ToUnsigned(str, end, base);
}
uint32_t StrToUnsigned(const char16_t* str, const char16_t** end, int base) {
    return ToUnsigned(str, end, base);
}

unsigned StrToUtf8(char* dest, const char16_t* source, unsigned destBytes) {
    if (!destBytes)
        return 0;
    unsigned room = destBytes - 1, written = 0;
    for (; *source; ++source) {
        // Stops before a character whose bytes do not all fit, so no sequence is cut in half.
        if (StrUtf8Units(*source) > room - written)
            break;
        written += StrUtf8Encode(dest + written, *source);
    }
    dest[written] = 0;
    return written;
}

unsigned StrUtf8Bytes(const char16_t* str, unsigned count) {
    // Starts at 1 for the terminator, so for a whole string the result is a destBytes with which
    // StrToUtf8 cuts nothing.
    unsigned bytes = 1;
    for (unsigned i = 0; i < count && str[i]; ++i)
        bytes += StrUtf8Units(str[i]);
    return bytes;
}

unsigned StrFromUtf8(char16_t* dest, const char* source, unsigned destChars) {
    if (!destChars)
        return 0;
    unsigned written = 0;
    while (written + 1 < destChars) {
        int ch = StrUtf8Decode(&source);
        if (ch == STR_UTF8_END)
            break;
        // A skip result takes no room in dest, so the loop just decodes on.
        if (ch != STR_UTF8_SKIP)
            dest[written++] = char16_t(ch);
    }
    dest[written] = 0;
    return written;
}
