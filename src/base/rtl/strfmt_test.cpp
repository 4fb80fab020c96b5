/*
 * Checks the formatter mainly by comparing it with the C library's snprintf over large sets of
 * generated formats. Where the two differ on purpose, as with Windows length modifiers, text of
 * the other width and cut output, the tests hold tables of expected results or respell the format
 * for snprintf. Most cases run for narrow and for wide output. The array tests also check the
 * element count, which must be the text plus one terminator.
 */
#include "base/rtl/str.h"

#include "base/rtl/array.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Maps each byte to one wide character. The cast keeps a byte above 0x7F from being sign-extended
// on platforms where char is signed.
std::u16string Widen(const std::string& ascii) {
    std::u16string out;
    for (char ch : ascii)
        out += char16_t(static_cast<unsigned char>(ch));
    return out;
}

// glibc is the oracle: each format prints through snprintf, through our narrow formatter and,
// with the format widened, through our wide formatter; all three must agree.
class FmtOracle {
  public:
    // The same arguments go to the narrow and the wide formatter, so a format given here must not
    // use %s: in a wide format that takes wide text. Numbers, pointers and %c mean the same in
    // both.
    template <class... A> void Check(const std::string& format, A... args) {
        char expect[1200];
        int n = std::snprintf(expect, sizeof expect, format.c_str(), args...);
        // A failed assertion leaves only this call, before the check is counted.
        ASSERT_GE(n, 0) << format;
        ASSERT_LT(size_t(n), sizeof expect) << format;
        ++m_checked;

        char narrow[1200];
        // The filler makes a missing terminator show up, since the comparison below covers n + 1
        // characters.
        std::memset(narrow, '#', sizeof narrow);
        int ours = StrPrintf(narrow, sizeof narrow, format.c_str(), args...);
        if (ours != n || std::memcmp(narrow, expect, size_t(n) + 1) != 0)
            Fail(format, expect, std::string(narrow, ours >= 0 ? size_t(ours) : 0));

        std::u16string wideFormat = Widen(format);
        char16_t wide[1200];
        int oursWide = StrPrintf(wide, 1200, wideFormat.c_str(), args...);
        // The length is compared first, so a wrong or negative result is not used to build a
        // string.
        if (oursWide != n ||
            std::u16string(wide, size_t(oursWide)) != Widen(std::string(expect, size_t(n))))
            Fail("(wide) " + format, expect, "(wide text)");
    }

    // The verdict falls when the oracle leaves the test's scope. A test whose loops ran no check
    // fails too, instead of passing empty.
    ~FmtOracle() {
        EXPECT_GT(m_checked, 0u);
        EXPECT_EQ(m_failures, 0u) << m_report;
    }

  private:
    void Fail(const std::string& format, const std::string& expect, const std::string& got) {
        // Every failure is counted but only the first ten are described, so one mistake does not
        // flood the log from thousands of formats.
        if (++m_failures <= 10)
            m_report +=
                "format \"" + format + "\": expected \"" + expect + "\", got \"" + got + "\"\n";
    }

    unsigned m_checked = 0;
    unsigned m_failures = 0;
    std::string m_report;
};

// Every subset of the flags with a range of widths and precisions.
std::vector<std::string> SpecPrefixes() {
    static const char FLAGS[] = "-+ #0";
    static const char* const WIDTHS[] = {"", "1", "7", "25"};
    static const char* const PRECISIONS[] = {"", ".", ".0", ".3", ".12"};
    std::vector<std::string> prefixes;
    // Each bit of the mask picks one flag, so mask 5 gives "- ". With 32 masks, 4 widths and 5
    // precisions there are 640 prefixes, each opened by a bracket so that padding shows against
    // the closing one.
    for (unsigned mask = 0; mask < 32; ++mask) {
        std::string flags;
        for (unsigned i = 0; i < 5; ++i) {
            if (mask & (1u << i))
                flags += FLAGS[i];
        }
        for (const char* width : WIDTHS) {
            for (const char* precision : PRECISIONS)
                prefixes.push_back("[%" + flags + width + precision);
        }
    }
    return prefixes;
}

TEST(StrFmtTest, IntegersPrintAsTheCLibrary) {
    FmtOracle oracle;
    // The values sit at the edges of the narrower types: 256 becomes 0 under hh, 65535 becomes -1
    // under h, and 0x7FFF8000 becomes -32768 under h.
    const int ints[] = {0, 1, -1, 42, -42, 255, 256, 65535, 65536, INT_MAX, INT_MIN, 0x7FFF8000};
    const long long longs[] = {0, -1, 1234567890123LL, LLONG_MAX, LLONG_MIN};
    for (const std::string& prefix : SpecPrefixes()) {
        for (const char* conv : {"d", "i", "u", "o", "x", "X"}) {
            for (const char* length : {"", "h", "hh"}) {
                for (int v : ints)
                    oracle.Check(prefix + length + conv + "]", v);
            }
            for (long long v : longs) {
                oracle.Check(prefix + "ll" + conv + "]", v);
                // The casts matter: a variable argument must have exactly the type its length
                // modifier names, or reading it is undefined.
                oracle.Check(prefix + "l" + conv + "]", long(v));
                oracle.Check(prefix + "j" + conv + "]", intmax_t(v));
                // The z modifier is tried with signed conversions as well, where size_t(-1) has to
                // print as -1.
                oracle.Check(prefix + "z" + conv + "]", size_t(v));
                oracle.Check(prefix + "t" + conv + "]", ptrdiff_t(v));
            }
        }
    }
}

TEST(StrFmtTest, FloatsPrintAsTheCLibrary) {
    FmtOracle oracle;
    // Covers the sign of negative zero, the smallest subnormal 5e-324, and infinities and NaN,
    // which are not padded with zeros even under the '0' flag.
    const double values[] = {0.0,  -0.0,     1.0,       -1.5,   3.14159265358979, 0.1,
                             2.5,  1e300,    -1e-300,   5e-324, 123456789.0,      0.5,
                             1e15, INFINITY, -INFINITY, NAN};
    for (const std::string& prefix : SpecPrefixes()) {
        for (const char* conv : {"f", "F", "e", "E", "g", "G", "a", "A"}) {
            for (double v : values)
                oracle.Check(prefix + conv + "]", v);
            // The suffix makes this a long double, as the L modifier requires, while the l in the
            // next check leaves the argument a double.
            oracle.Check(prefix + "L" + conv + "]", 1.1L);
            oracle.Check(prefix + "l" + conv + "]", 2.75);
        }
    }
}

TEST(StrFmtTest, StarsPointersPercentsAndUnknownConversions) {
    FmtOracle oracle;
    oracle.Check("[%*d]", 8, 42);
    oracle.Check("[%-*d]", 8, 42);
    // A negative star width means left-justified in width 8; in the next check that also has to
    // switch off the '0' flag.
    oracle.Check("[%*d]", -8, 42);
    oracle.Check("[%0*d]", -8, 42);
    oracle.Check("[%*d]", 0, 42);
    oracle.Check("[%.*d]", 5, 42);
    oracle.Check("[%.*d]", -1, 42);
    // Value 0 with precision 0 prints no digits, leaving just the brackets.
    oracle.Check("[%.*d]", 0, 0);
    oracle.Check("[%*.*f]", 10, 2, 3.14159);
    oracle.Check("[%.*f]", -3, 2.5);
    oracle.Check("[%-*.*e]", 15, 3, -0.000123);
    // The number has 301 digits before the point and 400 after it. Narrow output has room to take
    // it directly, while wide output has to go through a heap buffer.
    oracle.Check("[%.*f]", 400, 1e300);
    oracle.Check("[%300d]", 7);
    // Precision gives 249 zeros before the 7, and 50 spaces then fill the width of 300.
    oracle.Check("[%-300.250x]", 7u);
    for (const char* format : {"[%p]", "[%20p]", "[%-20p]", "[%+p]", "[%#p]"}) {
        oracle.Check(format, nullptr);
        oracle.Check(format, reinterpret_cast<void*>(0x1234));
        oracle.Check(format, reinterpret_cast<void*>(UINTPTR_MAX));
    }
    // The argument 0 is not read by any conversion in this format, nor in the next one, where
    // width and flags on a percent sign have no effect.
    oracle.Check("[%%]", 0);
    oracle.Check("[%5%|%-5%]", 0);
    oracle.Check("100%% of %d", 3);
    oracle.Check("[%y|%-5y|%k]", 0);
    // Both sides run in the same process locale, so they must agree whether or not it groups
    // digits.
    oracle.Check("[%'d]", 1234567);
    // Mixes integer and floating-point arguments, so reading one of them with the wrong type could
    // spoil those that follow.
    oracle.Check("%d %x %5.2f %e %u %c", 1, 255, 3.14159, 12345.678, 7u, 'q');
}

TEST(StrFmtTest, NarrowTextConversionsMatchTheCLibrary) {
    struct Case {
        const char* format;
        const char* text;
    };
    // A null text prints (null) only if the precision allows all six characters: .3 gives nothing
    // and 8.6 gives two spaces before it. The last row shows that narrow text is copied byte by
    // byte, without any check that it is UTF-8.
    const Case cases[] = {
        {"[%s]", "abc"},    {"[%5s]", "abc"},    {"[%-5s]", "abc"},    {"[%.2s]", "abc"},
        {"[%5.1s]", "abc"}, {"[%05s]", "abc"},   {"[%.0s]", "abc"},    {"[%s]", ""},
        {"[%s]", nullptr},  {"[%.3s]", nullptr}, {"[%8.6s]", nullptr}, {"[%2s]", "\xC3\xA9\xFF"},
    };
    // Narrow only, because %s in a wide format would read these pointers as wide text.
    for (const Case& c : cases) {
        char expect[64], ours[64];
        int n = std::snprintf(expect, sizeof expect, c.format, c.text);
        EXPECT_EQ(StrPrintf(ours, sizeof ours, c.format, c.text), n) << c.format;
        EXPECT_STREQ(ours, expect) << c.format;
    }
    // Neither the '0' flag nor a precision of 0 changes a character: it is padded with spaces and
    // still printed.
    for (const char* format : {"[%c]", "[%4c]", "[%-4c]", "[%04c]", "[%.0c]"}) {
        char expect[64], ours[64];
        int n = std::snprintf(expect, sizeof expect, format, 'x');
        EXPECT_EQ(StrPrintf(ours, sizeof ours, format, 'x'), n) << format;
        EXPECT_STREQ(ours, expect) << format;
    }
}

struct NarrowCase {
    const char* format;
    // One untyped pointer serves narrow and wide rows alike, and the format in the same row
    // decides how it is read.
    const void* arg; // text or, for %c / %C, a character code through uintptr_t
    const char* expect;
};

TEST(StrFmtTest, NarrowFormatTakesWideTextWithUpperCase) {
    const NarrowCase cases[] = {
        {"[%S]", u"wide", "[wide]"},
        {"[%S]", u"\u00E9\u20AC", "[\xC3\xA9\xE2\x82\xAC]"},
        {"[%ls]", u"\u00E9", "[\xC3\xA9]"},
        {"[%ws]", u"w", "[w]"},
        {"[%hS]", "narrow", "[narrow]"},
        {"[%hs]", "narrow", "[narrow]"},
        // Width and precision count bytes; a character is never split.
        {"[%6S]", u"\u00E9", "[    \xC3\xA9]"},
        {"[%-6S]", u"\u00E9", "[\xC3\xA9    ]"},
        {"[%.3S]", u"\u00E9\u20AC", "[\xC3\xA9]"},
        {"[%.5S]", u"\u00E9\u20AC", "[\xC3\xA9\xE2\x82\xAC]"},
        {"[%.0S]", u"abc", "[]"},
        {"[%S]", nullptr, "[(null)]"},
        {"[%.2S]", nullptr, "[]"},
    };
    for (const NarrowCase& c : cases) {
        char out[64];
        int n = StrPrintf(out, sizeof out, c.format, c.arg);
        EXPECT_STREQ(out, c.expect) << c.format;
        EXPECT_EQ(n, int(std::strlen(c.expect))) << c.format;
    }
    char out[64];
    // The count is in bytes: the first character takes 3, and the third takes 2 and gets 2 spaces
    // to fill its width of 4, which with the rest makes 16.
    EXPECT_EQ(StrPrintf(out, sizeof out, "[%C|%3C|%-4C|%lc]", u'\u20AC', u'x', u'\u00E9', u'y'),
              16);
    EXPECT_STREQ(out, "[\xE2\x82\xAC|  x|\xC3\xA9  |y]");
    // Both kinds of text in one narrow format, each read at its own width.
    EXPECT_EQ(StrPrintf(out, sizeof out, "%s and %S", "narrow", u"wide"), 15);
    EXPECT_STREQ(out, "narrow and wide");
}

TEST(StrFmtTest, WideFormatTakesNarrowTextWithUpperCase) {
    struct Case {
        const char16_t* format;
        const void* arg;
        const char16_t* expect;
    };
    // A byte 0x80 that continues no character is dropped in decoding. Its literal is split before
    // the b because a hex escape takes every hex digit that follows and would otherwise read
    // \x80b.
    const Case cases[] = {
        {u"[%s]", u"wide\u20AC", u"[wide\u20AC]"},
        {u"[%5s]", u"ab", u"[   ab]"},
        {u"[%-5.1s]", u"ab", u"[a    ]"},
        {u"[%S]", "n\xC3\xA9", u"[n\u00E9]"},
        {u"[%hs]", "narrow", u"[narrow]"},
        {u"[%ls]", u"\uFFFF", u"[\uFFFF]"},
        {u"[%ws]", u"w", u"[w]"},
        {u"[%hS]", "n", u"[n]"},
        {u"[%lS]", u"w", u"[w]"},
        // Width and precision count wide characters.
        {u"[%5S]", "\xC3\xA9", u"[    \u00E9]"},
        {u"[%.1S]", "\xC3\xA9\xC3\xA9", u"[\u00E9]"},
        {u"[%S]",
         "a\x80"
         "b",
         u"[ab]"},
        {u"[%s]", nullptr, u"[(null)]"},
        {u"[%S]", nullptr, u"[(null)]"},
        {u"[%.5s]", nullptr, u"[]"},
    };
    for (const Case& c : cases) {
        // The row's index labels a failure, as the format itself is wide text.
        SCOPED_TRACE(&c - cases);
        char16_t out[64];
        int n = StrPrintf(out, 64, c.format, c.arg);
        EXPECT_EQ(std::u16string(out), c.expect);
        EXPECT_EQ(n, int(std::u16string(c.expect).size()));
    }
    char16_t out[64];
    // Where char is signed, '\xE9' arrives as a negative int and must still come out as U+00E9,
    // not as a sign-extended value.
    EXPECT_EQ(
        StrPrintf(out, 64, u"[%c|%C|%C|%3c|%-3C|%hc]", u'\u20AC', 'x', '\xE9', u'y', 'z', 'n'), 17);
    EXPECT_EQ(std::u16string(out), u"[\u20AC|x|\u00E9|  y|z  |n]");
    // The value 0.125 is exact in binary and lies halfway between two results, so rounding to even
    // gives 0.12.
    EXPECT_EQ(StrPrintf(out, 64, u"%d %s %S %.2f", 5, u"wide", "narrow", 0.125), 18);
    EXPECT_EQ(std::u16string(out), u"5 wide narrow 0.12");
}

TEST(StrFmtTest, WindowsLengthModifiers) {
    char out[64], expect[64];
    StrPrintf(out, sizeof out, "%I64d %I64x %I64u", -5LL, 0x123456789ABLL, ULLONG_MAX);
    std::snprintf(expect, sizeof expect, "%lld %llx %llu", -5LL, 0x123456789ABLL, ULLONG_MAX);
    EXPECT_STREQ(out, expect);
    // The value 1 << 40 does not fit in 32 bits, so reading it as a plain int would show at once.
    StrPrintf(out, sizeof out, "%I32d %Iu %Ix %5I64d", -7, size_t(1) << 40, SIZE_MAX, 3LL);
    std::snprintf(expect, sizeof expect, "%d %zu %zx %5lld", -7, size_t(1) << 40, SIZE_MAX, 3LL);
    EXPECT_STREQ(out, expect);
    char16_t wide[64];
    StrPrintf(wide, 64, u"%I64d|%Iu", -5LL, size_t(9));
    EXPECT_EQ(std::u16string(wide), u"-5|9");
}

TEST(StrFmtTest, CutTextKeepsSizeMinusOneCharacters) {
    struct Case {
        // The size passed to the formatter, always smaller than the 48 characters really there, so
        // the place just after it can be inspected.
        unsigned size;
        const char* expect;
        int result;
    };
    // "%s-%d" of "abcdef" and 123456 is the 13 characters abcdef-123456.
    const Case cases[] = {
        {1, "", 0},
        {2, "a", 1},
        {4, "abc", 3},
        {7, "abcdef", 6},
        {8, "abcdef-", 7},
        {10, "abcdef-12", 9},
        {13, "abcdef-12345", 12},
        {14, "abcdef-123456", 13},
        {40, "abcdef-123456", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char narrow[48];
        std::memset(narrow, '#', sizeof narrow);
        EXPECT_EQ(StrPrintf(narrow, c.size, "%s-%d", "abcdef", 123456), c.result);
        EXPECT_STREQ(narrow, c.expect);
        // The filler just past the given size must survive, which shows that neither text nor
        // terminator went beyond it.
        EXPECT_EQ(narrow[c.size], '#');

        char16_t wide[48];
        std::fill(std::begin(wide), std::end(wide), u'#');
        EXPECT_EQ(StrPrintf(wide, c.size, u"%s-%d", u"abcdef", 123456), c.result);
        EXPECT_EQ(std::u16string(wide), Widen(c.expect));
        EXPECT_EQ(wide[c.size], u'#');
    }
    char untouched = '#';
    // A size of 0 leaves no place even for a terminator, so the single character must stay as it
    // was.
    EXPECT_EQ(StrPrintf(&untouched, 0, "%s", "abc"), 0);
    EXPECT_EQ(untouched, '#');
    char16_t wideUntouched = u'#';
    EXPECT_EQ(StrPrintf(&wideUntouched, 0, u"%s", u"abc"), 0);
    EXPECT_EQ(wideUntouched, u'#');

    // A long number cut inside the buffer, and one that needs a heap scratch buffer.
    char big[200], expect[1200];
    std::snprintf(expect, sizeof expect, "%.400f", 1e300);
    // With 200 places free the number is printed straight into the buffer and cut there by
    // snprintf, leaving 199 characters and the terminator.
    EXPECT_EQ(StrPrintf(big, sizeof big, "%.400f", 1e300), 199);
    EXPECT_EQ(std::string(big), std::string(expect, 199));
    char16_t wideBig[200];
    // The leading x takes one of the 199 places, so only 198 characters of the number remain.
    EXPECT_EQ(StrPrintf(wideBig, 200, u"x%.400f", 1e300), 199);
    EXPECT_EQ(std::u16string(wideBig), u"x" + Widen(std::string(expect, 198)));
}

TEST(StrFmtTest, MalformedFormatEndsTheTextWhereItFailed) {
    char narrow[16];
    std::memset(narrow, '#', sizeof narrow);
    EXPECT_EQ(StrPrintf(narrow, sizeof narrow, "ab%"), 2);
    EXPECT_STREQ(narrow, "ab");
    // Two characters were made before the error, but a buffer of 2 has room for one and the
    // terminator, so the text is cut as usual.
    EXPECT_EQ(StrPrintf(narrow, 2, "ab%5"), 1);
    EXPECT_STREQ(narrow, "a");
    char16_t wide[16];
    EXPECT_EQ(StrPrintf(wide, 16, u"x%d%", 7), 2);
    EXPECT_EQ(std::u16string(wide), u"x7");
}

TEST(StrFmtTest, CharacterZeroAndPercentN) {
    char out[16];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(StrPrintf(out, sizeof out, "a%cb", 0), 3);
    // Compared as memory, because a string comparison would stop at the embedded zero. The
    // returned 3 counts that zero as a character.
    EXPECT_EQ(std::memcmp(out, "a\0b\0", 4), 0);
    // %n consumes its pointer and writes nothing through it.
    int written = 77;
    // If the pointer were not consumed, %d would take it in place of the 5.
    EXPECT_EQ(StrPrintf(out, sizeof out, "ab%ncd%d", &written, 5), 5);
    EXPECT_STREQ(out, "abcd5");
    EXPECT_EQ(written, 77);
}

TEST(StrFmtTest, PrintfVTakesAnArgumentList) {
    // StrPrintfV needs a real va_list, which only a variadic function can make, so these two pass
    // theirs on.
    struct Local {
        static int Narrow(char* out, unsigned size, const char* format, ...) {
            va_list args;
            va_start(args, format);
            int n = StrPrintfV(out, size, format, args);
            va_end(args);
            return n;
        }
        static int Wide(char16_t* out, unsigned size, const char16_t* format, ...) {
            va_list args;
            va_start(args, format);
            int n = StrPrintfV(out, size, format, args);
            va_end(args);
            return n;
        }
    };
    char narrow[16];
    EXPECT_EQ(Local::Narrow(narrow, sizeof narrow, "%s=%d", "k", 12), 4);
    EXPECT_STREQ(narrow, "k=12");
    char16_t wide[16];
    // The whole text k=12 has four characters, and a size of 4 leaves room for three.
    EXPECT_EQ(Local::Wide(wide, 4, u"%s=%d", u"k", 12), 3);
    EXPECT_EQ(std::u16string(wide), u"k=1");
}

TEST(StrFmtTest, ArrayPrintfAppendsBeforeOneTerminator) {
    struct Case {
        const char* text; // the array's elements, terminator included when `terminated`
        bool terminated;
        const char* expect;
    };
    const Case cases[] = {
        {"ab", true, "abx"},
        {"ab", false, "abx"},
        {"", true, "x"},
        {"", false, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.terminated ? " terminated" : ""));
        CArray<char> narrow(16);
        // Adding the bool includes the literal's own terminator in the array only for the rows
        // that ask for it.
        narrow.AddArray(c.text, unsigned(std::strlen(c.text) + c.terminated));
        StrArrayPrintf(&narrow, "%s", "x");
        // The count is the same whether or not the array began with a terminator, which shows the
        // old one was replaced and not kept inside the text.
        EXPECT_EQ(narrow.Count(), std::strlen(c.expect) + 1);
        EXPECT_STREQ(narrow.Ptr(), c.expect);

        CArray<char16_t> wide(16);
        std::u16string text = Widen(c.text);
        wide.AddArray(text.c_str(), unsigned(text.size() + c.terminated));
        StrArrayPrintf(&wide, u"%S", "x");
        EXPECT_EQ(wide.Count(), std::strlen(c.expect) + 1);
        EXPECT_EQ(std::u16string(wide.Ptr()), Widen(c.expect));
    }
}

TEST(StrFmtTest, ArrayPrintfGrowsPastItsFirstRoom) {
    CArray<char> narrow(64);
    std::string expect;
    char line[400];
    for (int i = 0; i < 50; ++i) {
        // The padding grows to 343 characters. From i = 17 on the line has at least 129 characters
        // and no longer fits the first room of 128, so the arguments are read a second time.
        std::snprintf(line, sizeof line, "%d:%*s|%.3f\n", i, i * 7, "pad", i / 3.0);
        expect += line;
        StrArrayPrintf(&narrow, "%d:%*s|%.3f\n", i, i * 7, "pad", i / 3.0);
    }
    EXPECT_EQ(narrow.Count(), expect.size() + 1);
    EXPECT_EQ(std::string(narrow.Ptr()), expect);

    CArray<char16_t> wide(64);
    StrArrayPrintf(&wide, u"%s", u"head ");
    // Needs 305 characters, so the wide array takes a second round as well, with text already in
    // front that must be kept.
    StrArrayPrintf(&wide, u"%300d|%S", 7, "tail");
    std::snprintf(line, sizeof line, "head %300d|tail", 7);
    EXPECT_EQ(wide.Count(), std::strlen(line) + 1);
    EXPECT_EQ(std::u16string(wide.Ptr()), Widen(line));
}

TEST(StrFmtTest, ArrayPrintfVAndMalformedFormats) {
    struct Local {
        // Stands in for a caller that has its own variable arguments and hands the list to
        // StrArrayPrintfV.
        static void Append(CArray<char>* dest, const char* format, ...) {
            va_list args;
            va_start(args, format);
            StrArrayPrintfV(dest, format, args);
            va_end(args);
        }
    };
    CArray<char> narrow(16);
    Local::Append(&narrow, "%s=%d;", "k", 1);
    Local::Append(&narrow, "%s=%d;", "v", 2);
    EXPECT_STREQ(narrow.Ptr(), "k=1;v=2;");
    // A malformed format appends what came before the error and still ends in one terminator.
    StrArrayPrintf(&narrow, "%s%", "z");
    // Nine characters of text and one terminator.
    EXPECT_EQ(narrow.Count(), 10u);
    EXPECT_STREQ(narrow.Ptr(), "k=1;v=2;z");
    std::string longText(300, 'q');
    // The error comes after 300 characters, more than the first room, so the length made before it
    // has to drive the second round too.
    StrArrayPrintf(&narrow, "%s%", longText.c_str());
    EXPECT_EQ(std::string(narrow.Ptr()), "k=1;v=2;z" + longText);
    // The 9 characters from before, 300 new ones and the terminator.
    EXPECT_EQ(narrow.Count(), 310u);
}

} // namespace
