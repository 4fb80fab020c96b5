/*
 * Checks the clipboard calls against both the in-process buffer and an installed fake. Each read
 * goes through one helper that starts with a fresh array and also checks the returned pointer and
 * the terminator. The provider is global, so the test that installs the fake puts the default back
 * before it ends.
 */
#include "os/clipboard.h"

#include <gtest/gtest.h>

#include <string>

#include "base/rtl/array.h"

namespace {

std::u16string Get(unsigned maxChars) {
    CArray<char16_t> text;
    const char16_t* result = ClipboardGetText(maxChars, &text);
    EXPECT_EQ(result, text.Ptr());
    EXPECT_EQ(text.Count(), std::u16string(result).size() + 1); // terminated
    return result;
}

TEST(ClipboardTest, InProcessClipboardCutsAtTheMaximum) {
    ClipboardSetText(u"0123456789");
    struct Case {
        unsigned maxChars;
        const char16_t* text;
    };
    // The limit includes the terminator: 10 loses the last digit, and 11 is the smallest value
    // that returns all ten.
    const Case cases[] = {
        {4, u"012"}, {1, u""}, {10, u"012345678"}, {11, u"0123456789"}, {1000, u"0123456789"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.maxChars), c.text) << c.maxChars;
    // The second character is a surrogate pair, so this text is three char16_t units long.
    ClipboardSetText(u"\u00e9\U0001F600");
    EXPECT_EQ(Get(100), u"\u00e9\U0001F600");
    ClipboardSetText(u"");
    EXPECT_EQ(Get(100), u"");
}

struct FakeClipboard {
    bool has = false;
    bool writable = true;
    std::u16string text;
};
// At namespace scope because the provider's lambdas become plain function pointers and so cannot
// capture anything.
FakeClipboard s_fake;

TEST(ClipboardTest, WindowLayerServesTheSystemClipboard) {
    // Stored before the fake is installed and read back after it is removed, which shows that the
    // fake's writes never reached the in-process buffer.
    ClipboardSetText(u"in process");
    static constexpr ClipboardProcs procs = {
        .get =
            [](CArray<char16_t>* text) {
                if (!s_fake.has)
                    return false;
                text->AddArray(s_fake.text.data(), unsigned(s_fake.text.size()));
                return true;
            },
        .set =
            [](const char16_t* text) {
                if (!s_fake.writable)
                    return false;
                s_fake.text = text;
                s_fake.has = true;
                return true;
            },
    };
    ClipboardInstall(&procs);
    EXPECT_EQ(Get(100), u""); // no text on the system's clipboard
    ClipboardSetText(u"abc");
    EXPECT_EQ(s_fake.text, u"abc");
    EXPECT_EQ(Get(100), u"abc");
    s_fake.writable = false;
    ClipboardSetText(u"lost");
    EXPECT_EQ(Get(100), u"abc");
    // The explicit length of 5 keeps the embedded 0 and the characters after it in the string.
    s_fake.text = std::u16string(u"ab\0cd", 5); // the text ends at its first 0
    EXPECT_EQ(Get(100), u"ab");
    ClipboardInstall(nullptr);
    EXPECT_EQ(Get(100), u"in process");
}

TEST(ClipboardTest, ArrayMustBeEmpty) {
    CArray<char16_t> text;
    text.Add(u'x');
    EXPECT_DEATH(ClipboardGetText(4, &text), "!text->Count\\(\\)");
}

} // namespace
