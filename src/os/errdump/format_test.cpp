/*
 * Checks the formatter in two ways: the C library's snprintf is the model for conversions both
 * share, and fixed strings are expected where the two differ, as for %p and %S. The integer and
 * string cases go through one helper that formats the same arguments twice and compares text and
 * length. The cutting cases also check the length returned for text that did not fit.
 */
#include "os/errdump/format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

template <class... Args> void ExpectLikeSnprintf(const char* format, Args... args) {
    char ours[256];
    char theirs[256];
    const size_t n = ErrFormat(ours, sizeof ours, format, args...);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    const int m = std::snprintf(theirs, sizeof theirs, format, args...);
#pragma GCC diagnostic pop
    EXPECT_STREQ(ours, theirs) << "format " << format;
    EXPECT_EQ(n, size_t(m)) << "format " << format;
}

// %S is ours (UTF-16); the compiler's format check knows only wchar_t.
size_t FormatWide(char* out, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t n = ErrFormatV(out, capacity, format, args);
    va_end(args);
    return n;
}

} // namespace

TEST(ErrFormatTest, MatchesTheCLibraryOnIntegersAndStrings) {
    ExpectLikeSnprintf("%d %i %u", -42, 17, 4000000000u);
    ExpectLikeSnprintf("%08x|%#x|%#X|%x", 0xBEEFu, 0x1234u, 0xABCu, 0u);
    ExpectLikeSnprintf("%+ 3d|%+ 3d|%+ 3d", -32, 0, 48);
    ExpectLikeSnprintf("%02d:%02d:%02d", 7, 5, 59);
    ExpectLikeSnprintf("%-6s|%6s|%.3s|%.*s", "ab", "cd", "abcdef", 2, "xyz");
    ExpectLikeSnprintf("%016lx %08lx %lu %lld", 0x1234ul, 0xFFFFFFFFFFul, 18446744073709551615ul,
                       -9223372036854775807ll - 1);
    // 300 as hh is 300 - 256 = 44, 70000 as h is 70000 - 65536 = 4464, and # puts a 0 before the
    // octal 10 of 8.
    ExpectLikeSnprintf("%zu %hhu %hd %o %#o", size_t(99), 300, 70000, 8u, 8u);
    // Precision 3 turns 7 into 007, padded to five with blanks; precision 0 prints the value 0 as
    // nothing.
    ExpectLikeSnprintf("%5.3d|%-5d|%05d|%.0d|%c%%", 7, -3, -42, 0, 'q');
    ExpectLikeSnprintf("%*d|%-*d", 6, 12, 4, 5);
}

TEST(ErrFormatTest, PointersWideStringsAndCutting) {
    char out[64];
    ErrFormat(out, sizeof out, "%p", reinterpret_cast<void*>(0x7ffd1234));
    EXPECT_STREQ(out, "000000007FFD1234");
    const char16_t name[] = {u'W', u'9', u'x', 0x00E9, 0};
    // Four UTF-16 units give five bytes, because U+00E9 takes two in UTF-8, so the precision does
    // not count bytes.
    const size_t n = FormatWide(out, sizeof out, "%.*S", 4, name);
    EXPECT_STREQ(out, "W9x\xC3\xA9");
    EXPECT_EQ(n, 5u);
    // Cut when full: always terminated, the full length returned.
    char small[6];
    EXPECT_EQ(ErrFormat(small, sizeof small, "%s", "abcdefgh"), 8u);
    EXPECT_STREQ(small, "abcde");
    EXPECT_EQ(ErrFormat(nullptr, 0, "%d", 12345), 5u);
}
