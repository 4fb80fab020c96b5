/*
 * Runs the chat check over a table of lines and compares the failure bits, the result code and the
 * text shown. A second test covers a source without a terminator, at the exact bound and with one
 * character of room more. The ideograph cases take their character from the language masks at run
 * time instead of fixing a code point.
 */
#include "net/gamelib/gmchattext.h"

#include "base/rtl/charcjk.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns the first code point whose mask holds every bit of want and no bit of exclude, or 0 when
// the range has none.
char16_t FindIdeograph(uint32_t want, uint32_t exclude) {
    for (uint32_t cp = CHAR_CJK_FIRST; cp <= CHAR_CJK_LAST; ++cp) {
        const uint32_t mask = CharCjkLanguageMask(cp);
        if ((mask & want) == want && !(mask & exclude))
            return static_cast<char16_t>(cp);
    }
    return 0;
}

} // namespace

TEST(GmChatTest, TerritoryScriptsAndIdeographs) {
    const char16_t gbOnly =
        FindIdeograph(CHAR_CJK_CHINESE, CHAR_CJK_KOREAN | CHAR_CJK_KOREAN_EXTRA |
                                            CHAR_CJK_JAPANESE_1 | CHAR_CJK_JAPANESE_2);
    // Stops the test here if the search failed, since a zero character would make the ideograph
    // cases meaningless.
    ASSERT_NE(gbOnly, 0);
    const std::u16string ideo(1, gbOnly);
    const struct {
        unsigned territory;
        bool all;
        std::u16string src;
        uint32_t failed;
        std::u16string shown;
    } cases[] = {
        {0, false, u"hi there!", 0, u"hi there!"},
        {0, false, u"hi \uD55C", 0x08, u"hi #"}, // Hangul outside territory 0
        {0, true, u"hi \uD55C", 0, u"hi \uD55C"},
        {1, false, u"hi \uD55C", 0, u"hi \uD55C"},
        {0, false, u"a\x01z", 0x02, u"a#z"},   // control character
        {0, true, u"a\x01z", 0x02, u"a#z"},    // bad whatever the scripts
        {0, false, u"a\u0180z", 0x02, u"a#z"}, // outside every range
        {0, false, u"caf\u00E9 \u0416", 0, u"caf\u00E9 \u0416"},
        {4, false, u"\u3042\u30A2", 0, u"\u3042\u30A2"}, // kana in territory 4
        {0, false, u"\u3042\u30A2", 0x08, u"##"},
        {5, false, ideo, 0, ideo},    // an ideograph of the Chinese set
        {4, false, ideo, 0x08, u"#"}, // not of the Japanese sets
        {0, false, ideo, 0x08, u"#"},
        {7, false, ideo + u"\uD55C\u3042", 0, ideo + u"\uD55C\u3042"},
        {9, false, u"\uD55C", 0x08, u"#"}, // unknown territories read as 0
        {0, false, u"\x01\uD55C", 0x0A, u"##"},
    };
    for (const auto& c : cases) {
        char16_t dst[32];
        // Starts from a value no case expects, so a call that leaves the flags unwritten is
        // noticed even where 0 is expected.
        uint32_t failed = 0xDEAD;
        const unsigned result =
            GmChatTextValidate(dst, c.src.c_str(), 32, c.territory, c.all, &failed);
        EXPECT_EQ(failed, c.failed) << c.territory;
        EXPECT_EQ(result, c.failed ? CHAT_RESULT_INVALID : 0u);
        EXPECT_EQ(std::u16string(dst), c.shown);
    }
}

TEST(GmChatTest, TextWithoutTerminatorIsCut) {
    const char16_t src[6] = {u'a', u'b', u'c', u'd', u'e', u'f'}; // no terminator
    char16_t dst[6];
    uint32_t failed;
    // All six characters are copied first, then the terminator replaces the "f".
    EXPECT_EQ(GmChatTextValidate(dst, src, 6, 0, false, &failed), CHAT_RESULT_INVALID);
    EXPECT_EQ(failed, CHAT_FAIL_TOO_LONG);
    EXPECT_EQ(std::u16string(dst), u"abcde");
    // One character of room more and the same text fits.
    char16_t roomy[7];
    // The literal has six characters and a terminator, which fill the seven places exactly.
    EXPECT_EQ(GmChatTextValidate(roomy, u"abcdef", 7, 0, false, &failed), 0u);
    EXPECT_EQ(failed, 0u);
}
