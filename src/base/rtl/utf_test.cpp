#include "base/rtl/utf.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <random>
#include <string>

namespace {

struct WideCase {
    std::u16string wide;
    std::string utf8;
};

TEST(UtfTest, KnownEncodingsBothWays) {
    const WideCase cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
        {u"\u20AC5", "\xE2\x82\xAC"
                     "5"},
        {u"\U0001F600!", "\xF0\x9F\x98\x80!"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {u"\uFFFD", "\xEF\xBF\xBD"},
    };
    for (const WideCase& c : cases) {
        char narrow[64];
        bool complete = false;
        EXPECT_EQ(Utf16ToUtf8(narrow, c.wide.c_str(), sizeof narrow, &complete), c.utf8.size());
        EXPECT_EQ(std::string(narrow), c.utf8);
        EXPECT_TRUE(complete);
        char16_t wide[64];
        EXPECT_EQ(Utf8ToUtf16(wide, c.utf8.c_str(), 64, &complete), c.wide.size());
        EXPECT_EQ(std::u16string(wide), c.wide);
        EXPECT_TRUE(complete);
        EXPECT_TRUE(Utf8IsValid(c.utf8.c_str()));
    }
}

TEST(UtfTest, IllFormedInputBecomesReplacementCharacters) {
    // Lone surrogates, a low before a high, a high at the very end.
    const WideCase wideCases[] = {
        {u"a\xD800z", "a\xEF\xBF\xBDz"},
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"x\xDBFF", "x\xEF\xBF\xBD"},
    };
    for (const WideCase& c : wideCases) {
        char narrow[64];
        Utf16ToUtf8(narrow, c.wide.c_str(), sizeof narrow);
        EXPECT_EQ(std::string(narrow), c.utf8);
    }
    // Stray continuation, overlong, encoded surrogate, beyond U+10FFFF, cut sequence at the end.
    const struct {
        const char* utf8;
        std::u16string wide;
        bool valid;
    } narrowCases[] = {
        {"\x80"
         "a",
         u"\uFFFDa", false},
        {"\xC0\xAF", u"\uFFFD\uFFFD", false},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
        {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        {"ok\xE2\x82", u"ok\uFFFD\uFFFD", false},
        {"ok", u"ok", true},
    };
    for (const auto& c : narrowCases) {
        char16_t wide[16];
        Utf8ToUtf16(wide, c.utf8, 16);
        EXPECT_EQ(std::u16string(wide), c.wide) << c.utf8;
        EXPECT_EQ(Utf8IsValid(c.utf8), c.valid) << c.utf8;
    }
}

TEST(UtfTest, CutsOnlyAtWholeCharacters) {
    // "10 characters into 5 bytes" keeps 4 and says so.
    char narrow[5];
    bool complete = true;
    EXPECT_EQ(Utf16ToUtf8(narrow, u"abcdefghij", sizeof narrow, &complete), 4u);
    EXPECT_STREQ(narrow, "abcd");
    EXPECT_FALSE(complete);
    // A three-byte character that does not fit is left out whole.
    EXPECT_EQ(Utf16ToUtf8(narrow, u"ab\u20AC", sizeof narrow), 2u);
    EXPECT_STREQ(narrow, "ab");
    // A surrogate pair is never split.
    char16_t wide[3] = {u'#', u'#', u'#'};
    EXPECT_EQ(Utf8ToUtf16(wide, "a\xF0\x9F\x98\x80", 3, &complete), 1u);
    EXPECT_EQ(std::u16string(wide), u"a");
    EXPECT_FALSE(complete);
    // Size 0 touches nothing.
    narrow[0] = 'q';
    EXPECT_EQ(Utf16ToUtf8(narrow, u"abc", 0), 0u);
    EXPECT_EQ(narrow[0], 'q');
}

// glibc's iconv as the oracle over random well-formed text.
TEST(UtfTest, AgreesWithIconvOnRandomText) {
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    ASSERT_NE(cd, iconv_t(-1));
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        std::u16string text;
        for (int i = 0, n = int(rng() % 40); i < n; ++i) {
            uint32_t ch;
            switch (rng() % 4) {
            case 0:
                ch = 1 + rng() % 0x7F;
                break;
            case 1:
                ch = 0x80 + rng() % 0x780;
                break;
            case 2:
                ch = 0x800 + rng() % (0xD800 - 0x800);
                break;
            default:
                ch = 0x10000 + rng() % 0x100000;
                break;
            }
            if (ch >= 0x10000) {
                text += char16_t(0xD800 + ((ch - 0x10000) >> 10));
                text += char16_t(0xDC00 + ((ch - 0x10000) & 0x3FF));
            } else {
                text += char16_t(ch);
            }
        }
        char expected[256] = {};
        char* in = reinterpret_cast<char*>(text.data());
        size_t inLeft = text.size() * 2;
        char* out = expected;
        size_t outLeft = sizeof expected - 1;
        ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), size_t(-1));
        char ours[256];
        Utf16ToUtf8(ours, text.c_str(), sizeof ours);
        ASSERT_STREQ(ours, expected);
        char16_t back[128];
        Utf8ToUtf16(back, ours, 128);
        ASSERT_EQ(std::u16string(back), text);
    }
    iconv_close(cd);
}

} // namespace
