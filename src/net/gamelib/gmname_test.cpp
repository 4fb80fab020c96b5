/*
 * Runs the name validators, the mode and territory tables, the space clean-up and the e-mail check
 * against literal inputs. Many tests are tables of a source text, the exact failure bits or result
 * code, and the copy with "#" at each refused character. ExpectCases drives the creator-type
 * validators through a function pointer, while tests that need the vacant count, explicit limits
 * or computed ideographs call the functions directly. Ideographs come from the language masks
 * through FindIdeograph, so the Chinese cases follow the character tables and not fixed code
 * points.
 */
#include "net/gamelib/gmname.h"

#include "base/rtl/charcjk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds 32 characters and the terminator, more than the largest limit of 31, so a too-long result
// in the table cases comes from the name limit and not from the buffer.
constexpr unsigned DST_CHARS = 33; // what the name window passes

struct NameCase {
    const char16_t* src;
    // Compared for equality, so an extra bit fails a case just as a missing one does. 0x0A, for
    // example, means too short (0x02) and a single word (0x08) together.
    uint32_t failed;
    const char16_t* shown;
};

// A common ideograph of the given sets and none of the excluded ones.
char16_t FindIdeograph(uint32_t want, uint32_t exclude) {
    // Scans upward and takes the first match, so the same tables give the same character on each
    // run.
    for (uint32_t cp = CHAR_CJK_FIRST; cp <= CHAR_CJK_LAST; ++cp) {
        const uint32_t mask = CharCjkLanguageMask(cp);
        // The wanted bits must all be present, while a single excluded bit rejects the character;
        // an exclude of 0 rejects nothing.
        if ((mask & want) == want && !(mask & exclude))
            return static_cast<char16_t>(cp);
    }
    // 0 would act as a terminator inside a name, so a test that builds strings from the result
    // should assert first that it is not 0.
    return 0;
}

// Taking the validator as a pointer lets one loop serve both the name and the tag tests. The
// vacant count is passed but not compared here; the tests that care about it call the validator
// themselves.
void ExpectCases(unsigned mode,
                 void (*validate)(char16_t*, const char16_t*, unsigned, unsigned, uint32_t*,
                                  unsigned*),
                 const NameCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const NameCase& c = cases[i];
        char16_t dst[DST_CHARS];
        // No case expects 0xDEAD, so a validator that leaves the failure bits unwritten fails the
        // comparison.
        uint32_t failed = 0xDEAD;
        unsigned vacant = 0xDEAD;
        validate(dst, c.src, DST_CHARS, mode, &failed, &vacant);
        EXPECT_EQ(failed, c.failed) << "case " << i;
        EXPECT_EQ(std::u16string(dst), std::u16string(c.shown)) << "case " << i;
    }
}

} // namespace

// English names run under rules 0x3B with 3 to 19 characters, as ModeTables lists them. A refused
// character is replaced in place, so the shown copy keeps the length and positions of the source.
TEST(GmNameTest, EnglishCharacterNames) {
    const NameCase cases[] = {
        {u"Ann Lee", 0, u"Ann Lee"},
        {u"Ann Lee Moor", 0, u"Ann Lee Moor"},
        {u"ann Lee", 0x10, u"#nn Lee"},                      // starts with a lower-case letter
        {u"Ann", 0x08, u"Ann"},                              // one word
        {u"Ann  Lee", 0x10, u"Ann #Lee"},                    // two spaces
        {u"Ann Lee ", 0x10, u"Ann Lee#"},                    // final space
        {u"AnnLee Moor", 0x10, u"Ann#ee Moor"},              // a capital inside a word
        {u"Ann lee", 0x10, u"Ann #ee"},                      // a lower-case letter after a space
        {u"Ann3 Lee", 0x20, u"Ann# Lee"},                    // a digit
        {u"Ann L\u00E9e", 0x10, u"Ann L#e"},                 // a letter outside the set
        {u"Al", 0x0A, u"Al"},                                // too short, and one word
        {u"", 0x0A, u""},                                    // empty
        {u"Abcdefghij Klmnopqr", 0, u"Abcdefghij Klmnopqr"}, // 19: the limit
        {u"Abcdefghij Klmnopqrs", 0x01, u"Abcdefghij Klmnopqr#"}, // 20
    };
    ExpectCases(NAME_MODE_ENGLISH, GmNameValidateCreatorType0, cases, std::size(cases));
}

TEST(GmNameTest, VacantCountAndLongerSecondCreatorType) {
    char16_t dst[DST_CHARS];
    uint32_t failed;
    unsigned vacant;
    GmNameValidateCreatorType0(dst, u"Ann Lee", DST_CHARS, NAME_MODE_ENGLISH, &failed, &vacant);
    // The limit of 19 less the 7 characters of "Ann Lee" leaves 12.
    EXPECT_EQ(vacant, 12u);
    // 20 characters pass the creator type 1 limit of 31.
    GmNameValidateCreatorType1(dst, u"Abcdefghij Klmnopqrs", DST_CHARS, NAME_MODE_ENGLISH, &failed,
                               &vacant);
    // Creator type 0 refuses the same name with 0x01, as the last English case shows, so this pins
    // the difference between the two types.
    EXPECT_EQ(failed, 0u);
    // 31 - 20 = 11.
    EXPECT_EQ(vacant, 11u);
}

TEST(GmNameTest, NameWithoutTerminatorIsCutAndMarked) {
    // Eight characters and no terminator within a destination of eight.
    const char16_t src[8] = {u'A', u'n', u'n', u' ', u'L', u'e', u'e', u's'};
    // Seven characters and the terminator fit, so the final "s" is dropped from the copy.
    char16_t dst[8];
    uint32_t failed;
    unsigned vacant;
    // The limit of 19 is far above eight characters, so the 0x01 can only stem from the missing
    // terminator. The cut copy "Ann Lee" would pass as a name by itself, which is why the failure
    // bit matters.
    GmNameValidate(NAME_MODE_ENGLISH, dst, src, 8, 3, 19, 0x3B, 0, &failed, &vacant);
    EXPECT_EQ(failed, 0x01u);
    EXPECT_EQ(std::u16string(dst), u"Ann Lee");

    // A space that the end rules would refuse, in a name that never ends: refused as too long,
    // not taken for a valid name.
    const char16_t zh = FindIdeograph(CHAR_CJK_CHINESE, 0);
    const char16_t spaced[8] = {zh, zh, u' ', zh, zh, zh, zh, zh};
    // Seven ideographs at two each weigh 14, below the limit of 16, so length by weight is not the
    // cause here either.
    GmNameValidate(NAME_MODE_CHS, dst, spaced, 8, 4, 16, 0x77, 0, &failed, &vacant);
    // Only 0x01 is expected, although rules 0x77 include the no-spaces bit 0x40 and the copy shows
    // the space as "#".
    EXPECT_EQ(failed, 0x01u);
    EXPECT_EQ(std::u16string(dst), (std::u16string{zh, zh, u'#', zh, zh, zh, zh}));
}

// Tags hold 2 to 4 characters, so "A" is too short and the fifth letter of "ABCDE" is marked. The
// word rules of English names do not apply: "abc" may start in lower case and a single word is
// enough.
TEST(GmNameTest, TagsAllowCapitalsAnywhereButNoSpaces) {
    const NameCase cases[] = {
        {u"AB", 0, u"AB"},      {u"abc", 0, u"abc"}, {u"QvRs", 0, u"QvRs"},
        {u"A B", 0x40, u"A#B"}, {u"A", 0x02, u"A"},  {u"ABCDE", 0x01, u"ABCD#"},
        {u"AB1", 0x20, u"AB#"},
    };
    ExpectCases(NAME_MODE_ENGLISH, GmNameValidateCreatorType2, cases, std::size(cases));
}

TEST(GmNameTest, SimplifiedChineseCountsIdeographsTwice) {
    const char16_t zh = FindIdeograph(CHAR_CJK_CHINESE, 0);
    ASSERT_NE(zh, 0);
    char16_t dst[DST_CHARS];
    uint32_t failed;
    unsigned vacant;
    // Eight ideographs at two each weigh exactly the limit of 16, hence no failure and a vacant
    // count of 0.
    const std::u16string eight(8, zh);
    GmNameValidateCreatorType0(dst, eight.c_str(), DST_CHARS, NAME_MODE_CHS, &failed, &vacant);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(vacant, 0u);
    // The ninth ideograph would bring the weight to 18, so it alone is marked.
    const std::u16string nine(9, zh);
    GmNameValidateCreatorType0(dst, nine.c_str(), DST_CHARS, NAME_MODE_CHS, &failed, &vacant);
    EXPECT_EQ(failed, 0x01u);
    EXPECT_EQ(std::u16string(dst), eight + u"#");
    // Counted once, nine fit.
    GmNameValidate(NAME_MODE_CHS, dst, nine.c_str(), DST_CHARS, 4, 16, 0x77,
                   NAME_FLAG_SINGLE_WEIGHT, &failed, &vacant);
    EXPECT_EQ(failed, 0u);
    // With single weight the count is 9, and 16 - 9 = 7.
    EXPECT_EQ(vacant, 7u);
}

TEST(GmNameTest, ChineseModesAcceptTheirOwnIdeographsOnly) {
    // Each character belongs to one set and not to the other, so a mode that consulted the wrong
    // set would fail both its accepting and its refusing case.
    const char16_t chsOnly = FindIdeograph(CHAR_CJK_CHINESE, CHAR_CJK_COMMON);
    const char16_t chtOnly = FindIdeograph(CHAR_CJK_COMMON, CHAR_CJK_CHINESE);
    ASSERT_NE(chsOnly, 0);
    ASSERT_NE(chtOnly, 0);
    // Two native ideographs weigh 4, exactly the minimum of the simplified mode, so these short
    // strings also test the lower limit.
    const std::u16string s2(2, chsOnly), t2(2, chtOnly);
    const struct {
        unsigned mode;
        std::u16string src;
        // 0x16 combines 0x02, 0x04 and 0x10. Two foreign ideographs count only 2, below the
        // minimum of 4 in simplified and 3 in traditional Chinese, and they do not meet the demand
        // for a native character.
        uint32_t failed;
        std::u16string shown;
    } cases[] = {
        {NAME_MODE_CHS, s2, 0, s2},
        {NAME_MODE_CHS, u"Ab" + s2, 0, u"Ab" + s2},
        {NAME_MODE_CHS, t2, 0x16, u"##"}, // foreign ideographs: single weight, nothing native
        {NAME_MODE_CHS, u"Abcd", 0x04, u"Abcd"}, // no ideograph
        {NAME_MODE_CHS, s2 + u" " + s2, 0x40, s2 + u"#" + s2},
        {NAME_MODE_CHS, u"AB" + s2, 0x10, u"A#" + s2},
        {NAME_MODE_CHS, s2 + u"1", 0x20, s2 + u"#"},
        {NAME_MODE_CHT, t2, 0, t2},
        {NAME_MODE_CHT, s2, 0x16, u"##"},
    };
    for (const auto& c : cases) {
        char16_t dst[DST_CHARS];
        uint32_t failed;
        unsigned vacant;
        GmNameValidateCreatorType0(dst, c.src.c_str(), DST_CHARS, c.mode, &failed, &vacant);
        // The ideographs are picked at run time, so the message prints the first code unit in hex
        // to identify the case.
        EXPECT_EQ(failed, c.failed) << c.mode << " " << std::hex << unsigned(c.src[0]);
        EXPECT_EQ(std::u16string(dst), c.shown);
    }
}

// Kana weigh two each: three of them reach 6 and pass the minimum of 4, while a single one weighs
// 2 and fails with 0x02. Middle dots and prolonged marks are judged by their neighbours, so the
// same character passes in one case and is marked in another.
TEST(GmNameTest, JapaneseKanaDotsAndProlongedMarks) {
    const NameCase cases[] = {
        {u"\u3042\u3044\u3046", 0, u"\u3042\u3044\u3046"},
        {u"\u30A2\u30FB\u30A4", 0, u"\u30A2\u30FB\u30A4"}, // middle dot between kana
        {u"\u3042\u30FC\u3044", 0, u"\u3042\u30FC\u3044"}, // prolonged mark after kana
        {u"\u3042\u3044\u30FB", 0x10, u"\u3042\u3044#"},   // ends in a middle dot
        {u"Ab\u30FC\u3042", 0x10, u"Ab#\u3042"},           // prolonged mark after a letter
        {u"\u30FB\u3042\u3044", 0x10, u"#\u3042\u3044"},   // middle dot first
        {u"Abcd", 0x04, u"Abcd"},
        {u"\u3042 \u3044", 0x40, u"\u3042#\u3044"},
        {u"\u3042", 0x02, u"\u3042"},
    };
    ExpectCases(NAME_MODE_JPN, GmNameValidateCreatorType0, cases, std::size(cases));
}

// Hangul syllables count once: two fall below the minimum of 3 and three pass. Rules 0x17 lack the
// digit and space bits, yet a final or doubled space still fails as 0x10.
TEST(GmNameTest, HangulAllowsSpacesAndDigitsUnlessRuled) {
    const NameCase cases[] = {
        {u"\uD55C\uAD6D\uC5B4", 0, u"\uD55C\uAD6D\uC5B4"},
        {u"\uD55C\uAD6D \uC5B4", 0, u"\uD55C\uAD6D \uC5B4"},
        {u"\uD55C\uAD6D1", 0, u"\uD55C\uAD6D1"},
        {u"\uD55C\uAD6D ", 0x10, u"\uD55C\uAD6D#"},
        {u"\uD55C  \uAD6D", 0x10, u"\uD55C #\uAD6D"},
        {u"Abcd", 0x04, u"Abcd"},
        {u"\uD55C\u4E2D\uAD6D", 0x10, u"\uD55C#\uAD6D"},
        {u"\uD55C\uAD6D", 0x02, u"\uD55C\uAD6D"},
    };
    ExpectCases(NAME_MODE_HANGUL, GmNameValidateCreatorType0, cases, std::size(cases));
    // Tags refuse what the names above accept: the digit fails with 0x20 and the space with 0x40.
    const NameCase tags[] = {
        {u"\uD55C1", 0x20, u"\uD55C#"},
        {u"\uD55C \uAD6D", 0x40, u"\uD55C#\uAD6D"},
    };
    ExpectCases(NAME_MODE_HANGUL, GmNameValidateCreatorType2, tags, std::size(tags));
}

TEST(GmNameTest, ModeTables) {
    const struct {
        uint32_t rules;
        // The pairs follow the three limit functions in the order they are called below. Only
        // English and Hangul get a longer second limit, 31 instead of 19.
        unsigned min0, max0, min1, max1, tagMin, tagMax;
    } rows[] = {
        {0x77, 4, 16, 4, 16, 2, 4}, {0x77, 3, 16, 3, 16, 2, 4}, {0x3B, 3, 19, 3, 31, 2, 4},
        {0x77, 4, 16, 4, 16, 2, 4}, {0x17, 3, 19, 3, 31, 2, 4}, {0, 0, 0, 0, 0, 0, 0},
    };
    // The sixth row is mode 5, one past the last valid mode, for which rules and limits read as 0
    // and nothing asserts.
    for (unsigned mode = 0; mode < std::size(rows); ++mode) {
        unsigned lo, hi;
        EXPECT_EQ(GmNameModeGetRules(mode), rows[mode].rules);
        // The character rules are the same for each mode, the out-of-range one included.
        EXPECT_EQ(GmNameModeGetCharRules(mode), 0x73u);
        GmNameGetLengthLimits(mode, &lo, &hi);
        EXPECT_EQ(lo, rows[mode].min0);
        EXPECT_EQ(hi, rows[mode].max0);
        GmNameGetLengthLimits2(mode, &lo, &hi);
        EXPECT_EQ(lo, rows[mode].min1);
        EXPECT_EQ(hi, rows[mode].max1);
        GmNameGetTagLengthLimits(mode, &lo, &hi);
        EXPECT_EQ(lo, rows[mode].tagMin);
        EXPECT_EQ(hi, rows[mode].tagMax);
    }
}

TEST(GmNameTest, TerritoryModeLists) {
    const std::vector<unsigned> lists[] = {{2}, {4, 2}, {2}, {1, 2}, {3, 2}, {0, 2}, {0, 2}};
    // Runs to 7, one past the last known territory, which must give the list of territory 0.
    for (unsigned t = 0; t < 8; ++t) {
        const std::vector<unsigned>& want = lists[t < 7 ? t : 0];
        unsigned count = 0;
        const unsigned* modes = GmNameModeGetList(t, &count);
        EXPECT_EQ(std::vector<unsigned>(modes, modes + count), want) << t;
        modes = GmNameModeGetList2(t, &count);
        // Must be an ASSERT, because the next line reads the first element.
        ASSERT_EQ(count, 1u);
        // The second list holds just the first mode of the longer one.
        EXPECT_EQ(modes[0], want[0]) << t;
    }
}

// Each death case matches the text of the failed assertion, so rewording an asserted expression
// breaks the test.
TEST(GmNameDeathTest, ModeOutOfRangeAndForcedRules) {
    char16_t dst[DST_CHARS];
    uint32_t failed;
    unsigned vacant;
    EXPECT_DEATH(
        GmNameValidateCreatorType0(dst, u"Ann Lee", DST_CHARS, NAME_MODES, &failed, &vacant),
        "nameMode < NAME_MODES");
    // Rules 0x13 lack bit 0x20 of the forced 0x33, and a caller may not leave out a forced rule.
    EXPECT_DEATH(GmNameValidate(NAME_MODE_ENGLISH, dst, u"Ann Lee", DST_CHARS, 3, 19, 0x13, 0,
                                &failed, &vacant),
                 "NAME_RULE_FLAGS_ENGLISH_FORCE");
    // A destination of one character has room for the terminator only.
    EXPECT_DEATH(
        GmNameValidate(NAME_MODE_ENGLISH, dst, u"Ann Lee", 1, 3, 19, 0x3B, 0, &failed, &vacant),
        "1 < maxDstChars");
}

// The name is rewritten even when the answer is 27: "  x " still becomes "X".
TEST(GmNameTest, CollapseSpaces) {
    const struct {
        const char16_t* in;
        unsigned result;
        const char16_t* out;
    } cases[] = {
        {u"  aNN   lEE  ", 0, u"Ann Lee"},
        {u"\tbob\r\nSMITH\v", 0, u"Bob Smith"},
        {u"jo", 0, u"Jo"},
        {u"  x ", 27, u"X"},
        {u"", 27, u""},
        {u"   ", 27, u""},
        {u"\u00E9lan vital", 0, u"\u00E9lan Vital"}, // only ASCII letters change case
    };
    for (const auto& c : cases) {
        // The clean-up works in place, so each literal is copied into a writable string first.
        std::u16string name(c.in);
        EXPECT_EQ(GmNameCollapseSpaces(name.data()), c.result);
        // Reading through c_str() stops at the new terminator; the string object itself keeps its
        // old length after the name has shrunk.
        EXPECT_EQ(std::u16string(name.c_str()), std::u16string(c.out));
    }
}

// A missing part outweighs a bad character: the backslash address without its flag is marked with
// "#" yet answers 27, not 28.
TEST(GmNameTest, CheckEmail) {
    const struct {
        const char16_t* src;
        uint32_t flags;
        unsigned cchMax;
        unsigned result;
        const char16_t* shown;
    } cases[] = {
        {u"ann@example.com", 0, 64, 0, u"ann@example.com"},
        {u"Ann.Lee@Example.COM", 0, 64, 0, u"ann.lee@example.com"},
        {u"a+b_c-d@ex.com", 0, 64, 0, u"a+b_c-d@ex.com"},
        {u"ann@example", 0, 64, 27, u"ann@example"},
        {u"ann@example", 0x02, 64, 0, u"ann@example"},
        {u"ann@example..com", 0, 64, 28, u"ann@example.#com"},
        {u"ann@.example.com", 0, 64, 28, u"ann@#example.com"},
        {u"@example.com", 0, 64, 27, u"@example.com"},
        {u"ann@exa@mple.com", 0, 64, 28, u"ann@exa#mple.com"},
        {u"ann@ex+ample.com", 0, 64, 28, u"ann@ex#ample.com"},
        {u"ann@example.com.", 0, 64, 28, u"ann@example.com#"},
        {u"ann @example.com", 0, 64, 28, u"ann#@example.com"},
        {u"ann\\example.com", 0x04, 64, 0, u"ann\\example.com"},
        {u"ann\\example.com", 0, 64, 27, u"ann#example.com"},
        {u"", 0, 64, 27, u""},
        {u"ann@example.com", 0, 8, 30, u"ann@exa"},
        {u"ann@example.com", 0, 15, 30, u"ann@example.co"},
        {u"ann@example.com", 0, 16, 0, u"ann@example.com"},
    };
    for (const auto& c : cases) {
        char16_t dst[64];
        // The narrowing copy in the message loses nothing because these addresses are plain ASCII.
        EXPECT_EQ(GmNameCheckEmail(dst, c.src, c.cchMax, c.flags), c.result)
            << std::string(c.src, c.src + std::char_traits<char16_t>::length(c.src));
        EXPECT_EQ(std::u16string(dst), std::u16string(c.shown));
    }
}

TEST(GmNameTest, EmailCharacters) {
    for (unsigned ch = 0; ch < 0x80; ++ch) {
        // Capitals are refused at this level; they pass in GmNameCheckEmail because the address is
        // lower-cased there.
        const bool base = ch == '+' || ch == '-' || ch == '.' || ch == '@' || ch == '_' ||
                          (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z');
        EXPECT_EQ(ValidateEmailChar(char16_t(ch), 0), base) << ch;
        // The backslash flag admits the semicolon as well.
        EXPECT_EQ(GmEmailCharIsValid(char16_t(ch), 0x04), base || ch == ';' || ch == '\\') << ch;
    }
}
