// A printf-style formatter that is safe inside a signal handler: no heap, no locale, no
// locks. The crash reports are built with it.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into `buf` (always terminated when `capacity` is not 0, cut when full) and returns
// the length the whole text would have. Conversions: d i u x X o c s p %, with the flags
// "-+ #0", a width and a precision (numbers or '*'), and the lengths hh h l ll z j t.
// In these 8-bit formats %S is a UTF-16 (char16_t) string, written as UTF-8. %p is the
// address as 16 upper-case hexadecimal digits.
size_t ErrFormatV(char* buf, size_t capacity, const char* format, va_list args);
size_t ErrFormat(char* buf, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Whether a translated format is safe to fill with up to `count` unsigned numbers: every
// conversion in it is "%u" ("%%" aside) and there are at most `count` of them.
bool ErrFormatTakesUnsigneds(const char* format, unsigned count);
// Fills a translated format (outside data) with `count` unsigned numbers, or the fallback
// format when the translated one would take anything else.
size_t ErrFormatUnsigneds(char* buf, size_t capacity, const char* translated, const char* fallback,
                          unsigned count, ...);
