// Zero-terminated text: wide text is UTF-16 in char16_t units (no surrogate handling), narrow
// text is bytes. Each operation has a narrow and a wide form under one name. Bounded copies and
// formats always leave a terminator when the size is above 0 and cut silently.
#pragma once

#include <cstdarg>
#include <cstdint>

template <class T> class CArray;

// A count of characters to examine; this value means "up to the terminator".
constexpr unsigned STR_NO_LIMIT = 0xFFFFFFFFu;

// Lengths and search.
unsigned StrLen(const char* str);
unsigned StrLen(const char16_t* str);
// Bytes including the terminator.
unsigned StrBytes(const char* str);
unsigned StrBytes(const char16_t* str);

// The first `ch` within `count` characters; looking for 0 finds the terminator.
const char* StrChr(const char* str, char ch, unsigned count = STR_NO_LIMIT);
const char16_t* StrChr(const char16_t* str, char16_t ch, unsigned count = STR_NO_LIMIT);
char* StrChr(char* str, char ch, unsigned count = STR_NO_LIMIT);
char16_t* StrChr(char16_t* str, char16_t ch, unsigned count = STR_NO_LIMIT);
// The last `ch` before the terminator, or null.
const char* StrChrR(const char* str, char ch);
const char16_t* StrChrR(const char16_t* str, char16_t ch);
char* StrChrR(char* str, char ch);
char16_t* StrChrR(char16_t* str, char16_t ch);
// The first occurrence of `pattern`; `str` itself for an empty pattern.
const char* StrStr(const char* str, const char* pattern);
const char16_t* StrStr(const char16_t* str, const char16_t* pattern);
char* StrStr(char* str, const char* pattern);
char16_t* StrStr(char16_t* str, const char16_t* pattern);
// As StrStr with ASCII letters folded.
const char* StrStrI(const char* str, const char* pattern);
const char16_t* StrStrI(const char16_t* str, const char16_t* pattern);
char* StrStrI(char* str, const char* pattern);
char16_t* StrStrI(char16_t* str, const char16_t* pattern);

// -1, 0 or 1 over at most `count` characters. Narrow characters compare signed (0x80-0xFF before
// 0x00-0x7F), wide ones unsigned.
int StrCmp(const char* a, const char* b, unsigned count = STR_NO_LIMIT);
int StrCmp(const char16_t* a, const char16_t* b, unsigned count = STR_NO_LIMIT);
// As StrCmp with only 'A'-'Z' folded to lower case.
int StrCmpI(const char* a, const char* b, unsigned count = STR_NO_LIMIT);
int StrCmpI(const char16_t* a, const char16_t* b, unsigned count = STR_NO_LIMIT);

// Copy at most destChars - 1 characters and terminate (nothing at all when destChars is 0).
// The narrow form returns the room left (destChars minus the length copied); the wide form 0.
unsigned StrCopy(char* dest, const char* source, unsigned destChars);
unsigned StrCopy(char16_t* dest, const char16_t* source, unsigned destChars);
// As the wide StrCopy, returning the number of characters copied.
unsigned StrCopyCount(char16_t* dest, const char16_t* source, unsigned destChars);
// Appends within destChars; a destination not terminated within destChars - 1 characters is cut
// there and nothing is appended.
void StrCat(char* dest, const char* source, unsigned destChars);
void StrCat(char16_t* dest, const char16_t* source, unsigned destChars);

// Heap copies, released with MemFree.
char* StrDup(const char* str);
char16_t* StrDup(const char16_t* str);

// Folds 'A'-'Z' in place within count - 1 characters, stopping at the terminator.
void StrLower(char16_t* str, unsigned count);
// StrCopy that folds 'A'-'Z' to lower case.
void StrCopyLower(char16_t* dest, const char16_t* source, unsigned destChars);
// 'A'-'Z', U+00C0-U+00D6 and U+00D9-U+00DD to lower case; all else unchanged (U+00D7, U+00D8 and
// U+00DE stay).
char16_t CharToLower(char16_t ch);
// "0123456789ABCDEF"[value & 15].
char StrHexDigit(unsigned value);

// Hash of at most `count` characters (narrow characters sign-extended).
uint32_t StrHash(const char* str, unsigned count = STR_NO_LIMIT);
uint32_t StrHash(const char16_t* str, unsigned count = STR_NO_LIMIT);
// StrHash with 'a'-'z' folded to upper case.
uint32_t StrHashI(const char16_t* str, unsigned count = STR_NO_LIMIT);

// Tokens: skips separators, then collects a token; a double quote among the skipped characters
// opens a quoted token that only a double quote ends. `*text` is advanced past the token. True
// when a token was found (a quoted empty token counts).
bool StrTokenize(const char16_t** text, CArray<char16_t>* destArray, const char16_t* separators);
// The same into a bounded buffer: characters beyond chars - 1 are consumed and dropped; a size of
// 0 only skips the token.
bool StrGetToken(const char16_t** text, char16_t* buffer, unsigned chars,
                 const char16_t* separators);

// Numbers, as the C library's conversions: leading white space, a sign, base 0 choosing by prefix
// (0x hexadecimal, 0 octal). Success shows only through `end` (null to ignore); out-of-range
// integers saturate.
float StrToFloat(const char16_t* str, const char16_t** end);
int32_t StrToInt(const char* str, const char** end, int base);
int32_t StrToInt(const char16_t* str, const char16_t** end, int base);
uint32_t StrToUnsigned(const char* str, const char** end, int base);
uint32_t StrToUnsigned(const char16_t* str, const char16_t** end, int base);

// UTF-8. StrToUtf8 returns the bytes written (terminator excluded) and stops before a character
// that would leave no room for the terminator. StrUtf8Bytes counts the terminator. StrFromUtf8
// returns the characters written (terminator excluded), skips bytes that start no character and
// drops a sequence cut short by the terminator.
unsigned StrToUtf8(char* dest, const char16_t* source, unsigned destBytes);
unsigned StrUtf8Bytes(const char16_t* str, unsigned count = STR_NO_LIMIT);
unsigned StrFromUtf8(char16_t* dest, const char* source, unsigned destChars);

// printf-style formatting with the traditional Windows width rules: in a narrow format %s and %c
// take narrow text and %S and %C wide text; in a wide format the reverse. The h modifier forces
// narrow, l and w force wide. Narrow text is UTF-8 where the two widths meet. I64, I32 and I are
// accepted as length modifiers; %n writes nothing. Every other conversion prints as the C
// library prints it.
//
// The narrow forms carry no format attribute: the compiler's checker would reject the char16_t
// text that %S takes here.
//
// Returns the characters written (terminator excluded); a cut text keeps destChars - 1 characters
// and returns destChars - 1; a malformed format (a lone % at the end) ends the text where it
// failed. A size of 0 writes nothing.
int StrPrintf(char* dest, unsigned destChars, const char* format, ...);
int StrPrintf(char16_t* dest, unsigned destChars, const char16_t* format, ...);
int StrPrintfV(char* dest, unsigned destChars, const char* format, va_list args);
int StrPrintfV(char16_t* dest, unsigned destChars, const char16_t* format, va_list args);

// Appends formatted text to a character array, keeping one terminator at its end.
void StrArrayPrintf(CArray<char>* dest, const char* format, ...);
void StrArrayPrintf(CArray<char16_t>* dest, const char16_t* format, ...);
void StrArrayPrintfV(CArray<char>* dest, const char* format, va_list args);
void StrArrayPrintfV(CArray<char16_t>* dest, const char16_t* format, va_list args);
