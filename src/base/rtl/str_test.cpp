/*
 * Checks the text functions against literal results, tables of cases and, for number parsing and
 * UTF-8, the C library and iconv as oracles. Most tables are narrow ASCII, and Widen turns each
 * row into UTF-16 so that one expectation serves both overloads. Output buffers are filled with
 * '#' first, so a write just past the stated size shows up as a changed character. Token tests
 * carry one text pointer from call to call, so the order of their calls matters.
 */
#include "base/rtl/str.h"

#include "base/rtl/array.h"
#include "base/rtl/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Each byte goes through unsigned char, so 0xB2 becomes U+00B2. With a signed char a direct
// conversion would give U+FFB2. One byte makes one unit, which keeps offsets equal in both forms.
std::u16string Widen(const char* ascii) {
    std::u16string out;
    for (; *ascii; ++ascii)
        out += char16_t(static_cast<unsigned char>(*ascii));
    return out;
}

TEST(StrTest, LengthsAndBytes) {
    EXPECT_EQ(StrLen(""), 0u);
    EXPECT_EQ(StrLen("quill"), 5u);
    EXPECT_EQ(StrLen(u""), 0u);
    // U+20AC is one UTF-16 unit, so it adds 1 to the length, although it takes three bytes in
    // UTF-8.
    EXPECT_EQ(StrLen(u"quill\u20AC"), 6u);
    EXPECT_EQ(StrBytes(""), 1u);
    EXPECT_EQ(StrBytes("quill"), 6u);
    EXPECT_EQ(StrBytes(u""), 2u);
    // Five letters and the terminator make 6 units of 2 bytes each, 12 in total.
    EXPECT_EQ(StrBytes(u"quill"), 12u);
}

TEST(StrTest, ChrHonoursCountAndFindsTheTerminator) {
    const char16_t* text = u"abcabc";
    EXPECT_EQ(StrChr(text, u'c'), text + 2);
    // The count is a number of characters, not a last index: 'c' sits at index 2, so a count of 2
    // stops before it and a count of 3 reaches it.
    EXPECT_EQ(StrChr(text, u'c', 2), nullptr);
    EXPECT_EQ(StrChr(text, u'c', 3), text + 2);
    EXPECT_EQ(StrChr(text, u'z'), nullptr);
    EXPECT_EQ(StrChr(text, u'\0'), text + 6);
    // The terminator is at index 6 and counts as an examined character, so finding it takes a
    // count of at least 7.
    EXPECT_EQ(StrChr(text, u'\0', 6), nullptr);
    const char* narrow = "x\xE9y";
    EXPECT_EQ(StrChr(narrow, '\xE9'), narrow + 1);
    EXPECT_EQ(StrChr(narrow, '\0'), narrow + 3);

    EXPECT_EQ(StrChrR(text, u'b'), text + 4);
    EXPECT_EQ(StrChrR(text, u'z'), nullptr);
    // Unlike StrChr, the backward search does not find the terminator: looking for 0 gives null.
    EXPECT_EQ(StrChrR(text, u'\0'), nullptr);
    EXPECT_EQ(StrChrR(u"", u'a'), nullptr);
    EXPECT_EQ(StrChrR("a/b/c", '/'), (const char*)"a/b/c" + 3);
    // An array rather than a literal, because the text is changed through the returned pointer.
    char buffer[] = "a.b";
    *StrChrR(buffer, '.') = 0; // mutable overload
    EXPECT_STREQ(buffer, "a");
}

TEST(StrTest, StrFindsPatternsWithAndWithoutCase) {
    const char16_t* text = u"Data\\Archive.dat";
    EXPECT_EQ(StrStr(text, u"Archive"), text + 5);
    EXPECT_EQ(StrStr(text, u"archive"), nullptr);
    EXPECT_EQ(StrStrI(text, u"ARCHIVE"), text + 5);
    EXPECT_EQ(StrStr(text, u""), text);
    EXPECT_EQ(StrStrI(u"", u""), (const char16_t*)u"");
    EXPECT_EQ(StrStr(u"", u"a"), nullptr);
    EXPECT_EQ(StrStr(u"aab", u"ab"), (const char16_t*)u"aab" + 1);
    // The text ends while the pattern still has a character left, so a partial match at the end is
    // no match.
    EXPECT_EQ(StrStr(u"ab", u"abc"), nullptr);
    // Only ASCII letters fold.
    EXPECT_EQ(StrStrI(u"\u00C4x", u"\u00E4X"), nullptr);
    const char* narrow = "The Quick fox";
    EXPECT_EQ(StrStrI(narrow, "quick"), narrow + 4);
    EXPECT_EQ(StrStr(narrow, "quick"), nullptr);
}

TEST(StrTest, CmpOrdersNarrowSignedAndWideUnsigned) {
    // One row drives four comparisons: `expect` is for StrCmp and `expectI` for StrCmpI, each in
    // both widths. For "abc" against "ABD", 'a' (0x61) is above 'A' (0x41) and gives 1, but after
    // folding 'c' against 'd' decides and gives -1.
    struct Case {
        const char* a;
        const char* b;
        unsigned count;
        int expect;
        int expectI;
    };
    const Case cases[] = {
        {"abc", "abd", 2, 0, 0},
        {"abc", "abd", STR_NO_LIMIT, -1, -1},
        {"abd", "abc", STR_NO_LIMIT, 1, 1},
        {"abc", "abc", STR_NO_LIMIT, 0, 0},
        {"ab", "abc", STR_NO_LIMIT, -1, -1},
        {"abc", "ab", 2, 0, 0},
        {"abc", "xyz", 0, 0, 0},
        {"", "", STR_NO_LIMIT, 0, 0},
        {"ABC", "abc", STR_NO_LIMIT, -1, 0},
        {"abc", "ABD", STR_NO_LIMIT, 1, -1},
        // Folding is to lower case: '_' (0x5F) sorts below 'a' even against 'A'.
        {"_", "A", STR_NO_LIMIT, 1, -1},
        {"[", "a", STR_NO_LIMIT, -1, -1},
        // The terminator ends equal texts even when the count is larger.
        {"ab", "ab", 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(StrCmp(c.a, c.b, c.count), c.expect);
        EXPECT_EQ(StrCmpI(c.a, c.b, c.count), c.expectI);
        // The rows must stay ASCII: above 0x7F the narrow and wide orders differ, and one expected
        // value could not serve both. Such characters are compared separately after the loop.
        std::u16string wa = Widen(c.a), wb = Widen(c.b);
        EXPECT_EQ(StrCmp(wa.c_str(), wb.c_str(), c.count), c.expect);
        EXPECT_EQ(StrCmpI(wa.c_str(), wb.c_str(), c.count), c.expectI);
    }
    // As a signed char 0x80 is -128, below 'A' (65). The wide U+0080 is 128 and sorts above it, so
    // the same code gives opposite results in the two widths.
    EXPECT_EQ(StrCmp("\x80", "A"), -1);
    EXPECT_EQ(StrCmp("A", "\xFF"), 1);
    EXPECT_EQ(StrCmpI("\x80", "a"), -1);
    EXPECT_EQ(StrCmp(u"\u0080", u"A"), 1);
    EXPECT_EQ(StrCmp(u"\uFFFF", u"\u7FFF"), 1);
    EXPECT_NE(StrCmpI(u"\u00C4", u"\u00E4"), 0);
}

TEST(StrTest, CopyStaysInsideTheBufferAndTerminates) {
    // `roomLeft` is the size minus the characters copied, with the terminator not deducted.
    // "abcdef" into 4 copies three and leaves 1; "abc" into 10 leaves 7.
    struct Case {
        const char* source;
        unsigned size;
        const char* expect;
        unsigned roomLeft;
    };
    const Case cases[] = {
        {"abcdef", 4, "abc", 1}, {"abc", 4, "abc", 1}, {"abc", 10, "abc", 7},
        {"abc", 1, "", 1},       {"", 5, "", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " size " + std::to_string(c.size));
        char narrow[12];
        std::memset(narrow, '#', sizeof narrow);
        EXPECT_EQ(StrCopy(narrow, c.source, c.size), c.roomLeft);
        EXPECT_STREQ(narrow, c.expect);
        // The size is smaller than the array in each row, so this index is valid and must still
        // hold the fill.
        EXPECT_EQ(narrow[c.size], '#');

        std::u16string source = Widen(c.source);
        char16_t wide[12];
        std::fill(std::begin(wide), std::end(wide), u'#');
        EXPECT_EQ(StrCopy(wide, source.c_str(), c.size), 0u);
        EXPECT_EQ(std::u16string(wide), Widen(c.expect));
        EXPECT_EQ(wide[c.size], u'#');
        // Runs on the buffer the wide StrCopy has just filled. The result is the cut length, not
        // the length of the source.
        EXPECT_EQ(StrCopyCount(wide, source.c_str(), c.size), StrLen(c.expect));
    }
    // A single character stands in as the buffer: with a size of 0 not even a terminator may be
    // written.
    char untouched = '#';
    EXPECT_EQ(StrCopy(&untouched, "abc", 0), 0u);
    EXPECT_EQ(untouched, '#');
    char16_t wideUntouched = u'#';
    EXPECT_EQ(StrCopyCount(&wideUntouched, u"abc", 0), 0u);
    EXPECT_EQ(wideUntouched, u'#');
}

TEST(StrTest, CatAppendsWithinTheBuffer) {
    // The size covers the whole buffer, including the text already in it. With "ab" and "cdef" in
    // 5, two characters and the terminator use 3, so just "cd" still fits.
    struct Case {
        const char* dest;
        const char* source;
        unsigned size;
        const char* expect;
    };
    const Case cases[] = {
        {"ab", "cd", 10, "abcd"},
        {"ab", "cdef", 5, "abcd"},
        {"abcd", "x", 5, "abcd"},
        {"", "xyz", 3, "xy"},
        {"ab", "", 3, "ab"},
        // No terminator within size - 1: the destination is cut there.
        {"abcdef", "xy", 4, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dest) + " + " + c.source);
        char narrow[12];
        std::memset(narrow, '#', sizeof narrow);
        // The terminator is copied too. For "abcdef" with size 4 it lands at index 6, outside the
        // size, so StrCat must cut at index 3 instead of searching on.
        std::memcpy(narrow, c.dest, std::strlen(c.dest) + 1);
        StrCat(narrow, c.source, c.size);
        EXPECT_STREQ(narrow, c.expect);
        // When the starting text is as long as the size or longer, the character at that index
        // belongs to the text: "abcdef" with size 4 has 'e' there, not the fill.
        if (std::strlen(c.dest) < c.size) {
            EXPECT_EQ(narrow[c.size], '#');
        }

        std::u16string d = Widen(c.dest), s = Widen(c.source);
        char16_t wide[12];
        std::fill(std::begin(wide), std::end(wide), u'#');
        std::copy(d.c_str(), d.c_str() + d.size() + 1, wide);
        StrCat(wide, s.c_str(), c.size);
        EXPECT_EQ(std::u16string(wide), Widen(c.expect));
    }
    char untouched[4] = "ab";
    StrCat(untouched, "cd", 0);
    EXPECT_STREQ(untouched, "ab");
}

TEST(StrTest, DupCopiesToTheHeap) {
    char* narrow = StrDup("quill");
    EXPECT_STREQ(narrow, "quill");
    // Five letters and a terminator need 6 bytes. The check is a lower bound, so a larger block
    // also passes.
    EXPECT_GE(MemSize(narrow), 6u);
    MemFree(narrow);
    char16_t* wide = StrDup(u"vane\u20AC");
    EXPECT_EQ(std::u16string(wide), u"vane\u20AC");
    MemFree(wide);
    // An empty text still gives a block of its own that holds the terminator and has to be
    // released.
    char16_t* empty = StrDup(u"");
    EXPECT_EQ(empty[0], 0);
    MemFree(empty);
}

TEST(StrTest, LowerFoldsAsciiOnly) {
    char16_t text[] = u"AbC\u00C4Z[";
    StrLower(text, STR_NO_LIMIT);
    EXPECT_EQ(std::u16string(text), u"abc\u00C4z[");
    char16_t bounded[] = u"ABCD";
    // A count of 3 folds two characters, 'A' and 'B', and leaves 'C' and 'D' alone.
    StrLower(bounded, 3); // count - 1 characters
    EXPECT_EQ(std::u16string(bounded), u"abCD");
    // A count of 0 must be handled before 1 is subtracted from it: in unsigned arithmetic the
    // result would wrap to STR_NO_LIMIT.
    StrLower(bounded, 0);
    EXPECT_EQ(std::u16string(bounded), u"abCD");

    // The array starts without a terminator, so reading it back as text relies on StrCopyLower
    // writing one. Size 4 holds "xyz" and the terminator, and 'W' is dropped.
    char16_t dest[4] = {u'#', u'#', u'#', u'#'};
    StrCopyLower(dest, u"XYZW", 4);
    EXPECT_EQ(std::u16string(dest), u"xyz");
}

TEST(StrTest, CharToLowerCoversLatin1Capitals) {
    // Pairs of input and expected output, chosen on both sides of the range ends: 0xBF and 0xC0,
    // 0xD6 and 0xD7, 0xD8 and 0xD9, 0xDD and 0xDE. A folded character moves up by 0x20, so 0xC4
    // becomes 0xE4.
    const std::pair<char16_t, char16_t> cases[] = {
        {u'A', u'a'}, {u'Z', u'z'}, {u'a', u'a'}, {u'@', u'@'}, {u'[', u'['},   {0xBF, 0xBF},
        {0xC0, 0xE0}, {0xC4, 0xE4}, {0xD6, 0xF6}, {0xD7, 0xD7}, {0xD8, 0xD8},   {0xD9, 0xF9},
        {0xDD, 0xFD}, {0xDE, 0xDE}, {0xDF, 0xDF}, {0xE4, 0xE4}, {0x100, 0x100}, {0x410, 0x410},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(CharToLower(in), out) << std::hex << unsigned(in);
}

TEST(StrTest, HexDigitUsesTheLowNibble) {
    EXPECT_EQ(StrHexDigit(0), '0');
    EXPECT_EQ(StrHexDigit(9), '9');
    EXPECT_EQ(StrHexDigit(10), 'A');
    EXPECT_EQ(StrHexDigit(15), 'F');
    // Only the low four bits count: 0x1234567B & 15 is 11, the digit 'B'.
    EXPECT_EQ(StrHexDigit(0x1234567B), 'B');
}

// The constants pin the hash results, so a change to the hash function fails here even if it is
// consistent with itself. An empty text and a count of 0 give the same value, the hash of no
// characters.
TEST(StrTest, HashKnownValues) {
    EXPECT_EQ(StrHash(""), 0x325D1EAEu);
    EXPECT_EQ(StrHash(u""), 0x325D1EAEu);
    EXPECT_EQ(StrHashI(u""), 0x325D1EAEu);
    EXPECT_EQ(StrHash("ABC"), 0x34EA7428u);
    EXPECT_EQ(StrHash(u"ABC"), 0x34EA7428u);
    EXPECT_EQ(StrHashI(u"abc"), 0x34EA7428u);
    EXPECT_EQ(StrHashI(u"aBc"), StrHash(u"ABC"));
    EXPECT_EQ(StrHash(u"Frame.fdf"), 0xCA0525CAu);
    EXPECT_EQ(StrHash(u"\u20AC"), 0xFAF29D81u);
    // Narrow characters enter sign-extended, wide ones as they are.
    EXPECT_EQ(StrHash("\xE9"
                      "A"),
              0xCBB5BC84u);
    // The same two characters as the narrow text above but another hash, since 0xE9 enters here as
    // 0x00E9 and there as a negative number. The narrow literal is split because \xE9A would be
    // read as one hexadecimal escape.
    EXPECT_EQ(StrHash(u"\u00E9A"), 0x468DFD84u);
    // The count bounds the characters hashed.
    EXPECT_EQ(StrHash("ABCDEF", 3), 0x34EA7428u);
    EXPECT_EQ(StrHashI(u"abcdef", 3), 0x34EA7428u);
    EXPECT_EQ(StrHash(u"ABC", 0), 0x325D1EAEu);
    // Only a-z fold.
    EXPECT_NE(StrHashI(u"\u00E4"), StrHashI(u"\u00C4"));
}

// Returns the token as a string and reports through `found` whether there was one. The buffer is
// read even when none was found, which relies on StrGetToken leaving an empty text then. Tokens
// over 63 characters would be cut.
std::u16string NextToken(const char16_t** text, const char16_t* separators, bool* found) {
    char16_t buffer[64];
    *found = StrGetToken(text, buffer, 64, separators);
    return buffer;
}

TEST(StrTest, GetTokenSplitsWithQuotes) {
    // `tokens` lists the results in order; an empty list means the first call already finds
    // nothing.
    struct Case {
        const char16_t* text;
        const char16_t* separators;
        std::vector<std::u16string> tokens;
    };
    const Case cases[] = {
        {u"  \"two words\" next", u" \"", {u"two words", u"next"}},
        {u"a b\tc", u" \t", {u"a", u"b", u"c"}},
        {u"", u" ", {}},
        {u"   ", u" ", {}},
        {u"\"\" x", u" \"", {u"", u"x"}},
        // An unterminated quote runs to the end.
        {u"\"open quote", u" \"", {u"open quote"}},
        // A quote that is not a separator is an ordinary character.
        {u"say \"hi\"", u" ", {u"say", u"\"hi\""}},
        // An unquoted token ends at a quote, which then opens the next token.
        {u"ab\"c d\"", u" \"", {u"ab", u"c d"}},
        {u"text>rest>", u">", {u"text", u"rest"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.text).size());
        // The pointer is carried through the calls of one row, each starting where the last token
        // ended. In the first row the spaces and the opening quote are skipped, "two words" runs
        // to the closing quote, and the next call starts behind it.
        const char16_t* p = c.text;
        bool found;
        for (const std::u16string& expect : c.tokens) {
            std::u16string token = NextToken(&p, c.separators, &found);
            EXPECT_TRUE(found);
            EXPECT_EQ(token, expect);
        }
        // One call more than there are tokens: it must report false, give an empty text and leave
        // the pointer on the terminator.
        std::u16string token = NextToken(&p, c.separators, &found);
        EXPECT_FALSE(found);
        EXPECT_EQ(token, u"");
        EXPECT_EQ(*p, 0);
    }
}

TEST(StrTest, TokenizeFillsAnArrayWithTheToken) {
    const char16_t* p = u"  \"two words\" next";
    CArray<char16_t> token(16);
    EXPECT_TRUE(StrTokenize(&p, &token, u" \""));
    // The count includes the terminator: nine characters and one more.
    EXPECT_EQ(token.Count(), 10u);
    EXPECT_EQ(std::u16string(token.Ptr()), u"two words");
    // StrTokenize accepts only an empty array, so it is cleared before each further call.
    token.Clear();
    EXPECT_TRUE(StrTokenize(&p, &token, u" \""));
    EXPECT_EQ(std::u16string(token.Ptr()), u"next");
    token.Clear();
    EXPECT_FALSE(StrTokenize(&p, &token, u" \""));
    // Even without a token the array receives its terminator, so its contents can be read as an
    // empty text.
    EXPECT_EQ(token.Count(), 1u);
    EXPECT_EQ(*token.Top(), 0);

    // A token longer than any fixed buffer arrives whole.
    std::u16string longText(5000, u'x');
    longText += u" tail";
    p = longText.c_str();
    token.Clear();
    EXPECT_TRUE(StrTokenize(&p, &token, u" "));
    EXPECT_EQ(std::u16string(token.Ptr()), std::u16string(5000, u'x'));

    p = u"\"\"";
    token.Clear();
    EXPECT_TRUE(StrTokenize(&p, &token, u" \""));
    // The array looks the same as after a call that found nothing, one terminator; the true result
    // alone marks a quoted empty token.
    EXPECT_EQ(token.Count(), 1u);
}

TEST(StrDeathTest, TokenizeWantsAnEmptyArray) {
    const char16_t* p = u"a";
    CArray<char16_t> token(16);
    token.Add(u'z');
    // The failed check ends the process with code 1, so the call runs in a child process. The
    // expected text is a regular expression, hence the escaped parentheses.
    EXPECT_EXIT(StrTokenize(&p, &token, u" "), testing::ExitedWithCode(1),
                "!destArray->Count\\(\\)");
}

TEST(StrTest, GetTokenDropsWhatDoesNotFit) {
    const char16_t* p = u"abcdef ghi";
    char16_t buffer[4];
    // Three characters are kept, but the whole token is consumed: the pointer moves past "def" to
    // the space, so the rest does not come back as a token of its own.
    EXPECT_TRUE(StrGetToken(&p, buffer, 4, u" "));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(std::u16string(p), u" ghi");
    // A size of 0 only skips the token.
    EXPECT_TRUE(StrGetToken(&p, nullptr, 0, u" "));
    EXPECT_EQ(*p, 0);
    EXPECT_FALSE(StrGetToken(&p, buffer, 4, u" "));
    EXPECT_EQ(buffer[0], 0);
    p = u"xy";
    // Size 1 has room for the terminator only. The token still counts as found and is consumed,
    // though the buffer is empty.
    EXPECT_TRUE(StrGetToken(&p, buffer, 1, u" "));
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(*p, 0);
}

// The C library's 64-bit conversions narrowed to the 32-bit results of a 32-bit C library.
int32_t OracleInt(const char* text, const char** end, int base) {
    char* e;
    // Relies on a long wider than 32 bits, so that overflow is visible before clamping:
    // "2147483648" arrives whole and becomes INT32_MAX. Text too large even for long saturates
    // there first and clamps to the same limit.
    long v = std::strtol(text, &e, base);
    *end = e;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// strtoull negates the 64-bit value when there is a minus sign, so the sign is looked up again and
// undone to test the magnitude against 32 bits. "-4294967295" has a magnitude that fits and gives
// 1; "-4294967296" does not fit and gives 0xFFFFFFFF.
uint32_t OracleUnsigned(const char* text, const char** end, int base) {
    char* e;
    // strtoull sets errno on overflow but never clears it, so a value left by an earlier call
    // would look like an overflow.
    errno = 0;
    unsigned long long v = std::strtoull(text, &e, base);
    *end = e;
    if (errno == ERANGE)
        return 0xFFFFFFFFu;
    const char* p = text;
    // Skips the same white space as strtoull in the C locale, the space and '\t' to '\r', so that
    // the sign is found behind it.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = *p == '-';
    unsigned long long magnitude = negative ? 0 - v : v;
    if (magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return negative ? 0u - uint32_t(magnitude) : uint32_t(magnitude);
}

TEST(StrTest, IntegersParseAsTheCLibrary) {
    const char* texts[] = {
        "0",
        "42",
        "  \t\n-17xyz",
        "+9",
        "-",
        "+",
        "",
        "  ",
        "x12",
        "0x1A",
        "0X1a",
        "0x",
        "0xg",
        "0x-1",
        "017",
        "08",
        "019",
        "0b101",
        "2147483647",
        "2147483648",
        "-2147483648",
        "-2147483649",
        "4294967295",
        "4294967296",
        "-4294967295",
        "-4294967296",
        "-1",
        "99999999999999999999999",
        "-99999999999999999999999",
        "0xFFFFFFFF",
        "0x100000000",
        "zz",
        "ZZtop",
        "1e5",
        "12 34",
        "- 5",
        "--5",
        "0x0x1",
        "\xB2",
    };
    // Each text is read in each base, since the base decides where it ends: "08" stops after the 0
    // in base 8 but is 8 in base 10, and "zz" is 1295 in base 36 and no number in base 10.
    const int bases[] = {0, 2, 8, 10, 16, 36};
    for (const char* text : texts) {
        for (int base : bases) {
            SCOPED_TRACE(std::string("\"") + text + "\" base " + std::to_string(base));
            const char* end;
            const char* oracleEnd;
            EXPECT_EQ(StrToInt(text, &end, base), OracleInt(text, &oracleEnd, base));
            // The end pointer is the only sign of success: where no digits are found, it must
            // equal the start of the text.
            EXPECT_EQ(end, oracleEnd);
            EXPECT_EQ(StrToUnsigned(text, &end, base), OracleUnsigned(text, &oracleEnd, base));
            EXPECT_EQ(end, oracleEnd);

            std::u16string wide = Widen(text);
            const char16_t* wideEnd;
            EXPECT_EQ(StrToInt(wide.c_str(), &wideEnd, base), OracleInt(text, &oracleEnd, base));
            // The two end pointers lie in different strings, so their offsets are compared.
            EXPECT_EQ(wideEnd - wide.c_str(), oracleEnd - text);
            EXPECT_EQ(StrToUnsigned(wide.c_str(), &wideEnd, base),
                      OracleUnsigned(text, &oracleEnd, base));
            EXPECT_EQ(wideEnd - wide.c_str(), oracleEnd - text);
        }
    }
    EXPECT_EQ(StrToInt("123", nullptr, 10), 123);
    // A wide digit outside ASCII is not a digit.
    const char16_t* end;
    // U+FF13 is the fullwidth digit three. Parsing stops in front of it and `end` points at it.
    EXPECT_EQ(StrToInt(u"12\uFF13", &end, 10), 12);
    EXPECT_EQ(*end, 0xFF13);
}

TEST(StrTest, FloatsParseAsTheCLibraryRoundedToSingle) {
    const char* texts[] = {
        "0",
        "1.5",
        "  -2.25e3x",
        "3.4028235e38",
        "3.5e38",
        "1e-46",
        "1.17549435e-38",
        "0.1",
        "16777217",
        "1.00000006",
        ".5",
        "5.",
        "-.e1",
        "e5",
        "",
        "abc",
        "1e",
        "1e+",
        "0x1p4",
        "inf",
        "-Infinity",
        "nan",
        "123456789012345678901234567890",
        "1,5",
        ("0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000001e100"),
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        char* oracleEnd;
        // The expected value is read as a double and then rounded to single. So "16777217",
        // halfway between two floats, becomes 16777216, and "3.5e38", too large for a float,
        // becomes infinity.
        float oracle = float(std::strtod(text, &oracleEnd));
        std::u16string wide = Widen(text);
        const char16_t* end;
        float value = StrToFloat(wide.c_str(), &end);
        // NaN is the one value unequal to itself. Its bits are not compared, since its sign and
        // payload may differ.
        if (oracle != oracle) {
            EXPECT_NE(value, value);
        } else {
            // Comparing bytes also tells 0 from -0, which == would not. That matters for "-.e1",
            // where no number is read and the minus sign must not show in the result.
            EXPECT_EQ(std::memcmp(&value, &oracle, sizeof value), 0) << value << " vs " << oracle;
        }
        EXPECT_EQ(end - wide.c_str(), oracleEnd - text);
    }
    const char16_t* end;
    EXPECT_EQ(StrToFloat(u"2.5\u00B2", &end), 2.5f);
    EXPECT_EQ(*end, 0xB2);
    EXPECT_EQ(StrToFloat(u"7", nullptr), 7.0f);
}

TEST(StrTest, ToUtf8KnownBytesAndRoom) {
    // The size counts bytes with the terminator. The text of "a", U+00E9 and U+20AC takes 1, 2 and
    // 3 bytes: size 4 holds the first two and the terminator, while size 3 holds just "a", since
    // half a character is never written.
    struct Case {
        const char16_t* text;
        unsigned size;
        const char* expect;
    };
    const Case cases[] = {
        {u"\u20AC", 3, ""},
        {u"\u20AC", 4, "\xE2\x82\xAC"},
        {u"a\u00E9\u20AC", 10, "a\xC3\xA9\xE2\x82\xAC"},
        {u"a\u00E9\u20AC", 4, "a\xC3\xA9"},
        {u"a\u00E9\u20AC", 3, "a"},
        {u"\u007F\u0080\u07FF\u0800\uFFFF", 20, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"abc", 1, ""},
        {u"", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char out[24];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(StrToUtf8(out, c.text, c.size), std::strlen(c.expect));
        EXPECT_STREQ(out, c.expect);
        EXPECT_EQ(out[c.size], '#');
        // Converts again with the full buffer, which overwrites the result checked above. The
        // added 1 is the terminator that StrUtf8Bytes counts and StrToUtf8 does not.
        EXPECT_EQ(StrUtf8Bytes(c.text), StrToUtf8(out, c.text, sizeof out) + 1);
    }
    char untouched = '#';
    EXPECT_EQ(StrToUtf8(&untouched, u"abc", 0), 0u);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(StrUtf8Bytes(u"a\u00E9\u20AC", 0), 1u);
    // The count is in UTF-16 units, not bytes: two units take 1 and 2 bytes, and the terminator
    // makes 4.
    EXPECT_EQ(StrUtf8Bytes(u"a\u00E9\u20AC", 2), 4u);
}

// glibc's iconv as the oracle over every unit of the basic plane outside the surrogates.
TEST(StrTest, ToUtf8AndBackMatchIconv) {
    // A fixed seed repeats the same order on each run, so a failure can be reproduced.
    std::mt19937 random(1234);
    std::u16string text;
    // Starts at 1 because a zero unit would end the text. Surrogates are left out because iconv
    // rejects them when unpaired, while StrUtf8Encode encodes them as they stand.
    for (unsigned ch = 1; ch < 0x10000; ++ch) {
        if (ch < 0xD800 || ch > 0xDFFF)
            text += char16_t(ch);
    }
    // Shuffling puts characters of one, two and three bytes next to each other.
    std::shuffle(text.begin(), text.end(), random);

    std::string oracle(text.size() * 3 + 1, '\0');
    // Naming the byte order keeps iconv from looking for a byte order mark. It matches char16_t in
    // memory on a little-endian machine.
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    ASSERT_NE(cd, (iconv_t)-1);
    char* in = reinterpret_cast<char*>(text.data());
    size_t inLeft = text.size() * 2;
    char* out = oracle.data();
    size_t outLeft = oracle.size();
    ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), (size_t)-1);
    iconv_close(cd);
    // iconv lowers `outLeft` by the bytes it writes, so what is left is unused space to cut off.
    oracle.resize(oracle.size() - outLeft);

    // One byte more than the expected text, for the terminator; it is cut off again before the
    // comparison.
    std::string ours(oracle.size() + 1, '#');
    EXPECT_EQ(StrToUtf8(ours.data(), text.c_str(), unsigned(ours.size())), oracle.size());
    EXPECT_EQ(StrUtf8Bytes(text.c_str()), oracle.size() + 1);
    ours.resize(oracle.size());
    EXPECT_EQ(ours, oracle);

    std::u16string back(text.size() + 1, u'#');
    EXPECT_EQ(StrFromUtf8(back.data(), oracle.c_str(), unsigned(back.size())), text.size());
    back.resize(text.size());
    EXPECT_EQ(back, text);
}

TEST(StrTest, FromUtf8SkipsStrayBytesAndStopsAtTheTerminator) {
    struct Case {
        const char* bytes;
        unsigned size;
        std::u16string expect;
    };
    // In the first row 0xC3 gives 3 and 0xA9 adds 0x29: (3 << 6) | 0x29 is 0xE9. With 'A' in place
    // of the second byte, the 3 stays as it is and becomes U+0003, and 'A' is lost.
    const Case cases[] = {
        {"\xC3\xA9", 8, u"\u00E9"},
        {"\xC3", 8, u""},
        {"a\xE2\x82", 8, u"a"},
        {"\xE2\x82\xAC!", 8, u"\u20AC!"},
        // Stray continuation bytes and longer lead bytes produce nothing.
        {"\x80\xBFx\xF0\x9F\x98\x80y\xFF", 8, u"xy"},
        // A following byte that is no continuation byte is consumed and adds nothing.
        {"\xC3"
         "AB",
         8, u"\u0003B"},
        {"\xE2\x82"
         "AB",
         8, u"\u0082B"},
        // Room for destChars - 1 characters.
        {"abcdef", 4, u"abc"},
        {"abc", 1, u""},
        {"\xC3\xA9\xC3\xA9", 2, u"\u00E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        char16_t out[10];
        std::fill(std::begin(out), std::end(out), u'#');
        // The size from the expected string is the number of units written, so a stray byte that
        // produced a unit would show here as well as in the text.
        EXPECT_EQ(StrFromUtf8(out, c.bytes, c.size), c.expect.size());
        EXPECT_EQ(std::u16string(out), c.expect);
        EXPECT_EQ(out[c.size], u'#');
    }
    // The terminator inside a sequence ends the text: nothing behind it is read.
    const char bytes[] = {'\xE2', 0, '\x82', '\xAC', 'z', 0};
    char16_t out[8];
    // The lead byte 0xE2 wants two more bytes, but the first is the terminator. The decoder stays
    // on it and reports the end, so the unfinished character is dropped and 'z' is never reached.
    EXPECT_EQ(StrFromUtf8(out, bytes, 8), 0u);
    EXPECT_EQ(out[0], 0);
    char16_t untouched = u'#';
    EXPECT_EQ(StrFromUtf8(&untouched, "abc", 0), 0u);
    EXPECT_EQ(untouched, u'#');
}

} // namespace
