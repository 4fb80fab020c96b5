#include "text/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/str.h"
#include "text/text_test_util.h"

namespace {

using Words = std::vector<char16_t>;
using Ids = std::vector<uint32_t>;

Words WordsOf(const char16_t* coded) {
    Words words;
    do
        words.push_back(*coded);
    while (*coded++);
    return words;
}

const char16_t* Term(const char16_t* coded) {
    return coded + StrLen(coded) + 1;
}

using TextParserTest = TextContextTest;

Ids Collect(const char16_t* coded) {
    CArray<uint32_t> ids(16);
    TextParserCollectIds(coded, Term(coded), &ids);
    return Ids(ids.begin(), ids.end());
}

// Substitutes and returns the literal text of a top-level string that became one literal item.
std::u16string SubstituteText(const char16_t* coded, uint32_t id, const char16_t* text,
                              Ids* ready = nullptr) {
    CArray<char16_t> dest(16);
    CArray<uint32_t> ids(16);
    TextParserSubstitute(coded, Term(coded), id, text, &dest, &ids);
    if (ready)
        *ready = Ids(ids.begin(), ids.end());
    EXPECT_EQ(dest[0], CONCAT_LITERAL);
    EXPECT_EQ(dest[dest.Count() - 2], TERM_INTERMEDIATE);
    EXPECT_EQ(dest[dest.Count() - 1], TERM_FINAL);
    return std::u16string(dest.Ptr() + 1, dest.Count() - 3);
}

TEST_F(TextParserTest, FormatsNumbersWithSeparatorAndNumberTags) {
    struct Case {
        uint32_t value;
        const char16_t* text;
    };
    const Case cases[] = {
        {1234567, u"You have 1[sep]234[sep]567[plur] gold."},
        {1, u"You have 1[sing] gold."},
        {0, u"You have 0[plur] gold."},
        {999, u"You have 999[plur] gold."},
        {1000, u"You have 1[sep]000[plur] gold."},
        {4294967295u, u"You have 4[sep]294[sep]967[sep]295[plur] gold."},
    };
    for (const Case& c : cases) {
        const char16_t* coded = TextEncode(50, TEXT_PARAM_NUM1, c.value, 0u);
        EXPECT_EQ(SubstituteText(coded, 50, u"You have %num1% gold."), c.text) << c.value;
    }
}

TEST_F(TextParserTest, Placeholders) {
    const char16_t* coded = TextEncode(50, TEXT_PARAM_NUM1 + 1, 7u, TEXT_PARAM_LITERAL1, u"a[b",
                                       TEXT_PARAM_LITERAL1 + 1, u"two", 0u);
    struct Case {
        const char16_t* text;
        const char16_t* result;
    };
    const Case cases[] = {
        {u"100%% sure", u"100% sure"},
        {u"%num7% x", u" x"},      // unknown: nothing
        {u"a %num1", u"a "},       // unclosed: the rest is dropped
        {u"%NUM2%!", u"7[plur]!"}, // any letter case
        {u"%num1%|", u"|"},        // no parameter fills it
        {u"<%str1%>", u"<a\\[b>"}, // escapes stay for the fix-ups
        {u"%str2% %str3%", u"two "},
        {u"%x%y", u"y"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubstituteText(coded, 50, c.text), c.result);
}

TEST_F(TextParserTest, NestedStringsFillStrPlaceholders) {
    // Id 5 with kind 10 = (id 6) and kind 8 literal: 6 first, then 5.
    const char16_t* six = TextEncodeId(6);
    const char16_t* coded =
        TextEncode(5, TEXT_PARAM_CODED1, six, TEXT_PARAM_LITERAL1 + 1, u"lit", 0u);
    EXPECT_EQ(Collect(coded), (Ids{6}));

    CArray<char16_t> dest(16);
    CArray<uint32_t> ids(16);
    TextParserSubstitute(coded, Term(coded), 6, u"Six", &dest, &ids);
    EXPECT_EQ(Ids(ids.begin(), ids.end()), (Ids{5}));
    EXPECT_EQ(WordsOf(dest.Ptr()),
              (Words{0x0105, 0x010A, 3, 'S', 'i', 'x', 1, 1, 0x0108, 'l', 'i', 't', 1, 0}));
    EXPECT_EQ(Collect(dest.Ptr()), (Ids{5}));
    // %str1% takes the nested literal text; a kind 8 parameter does not fill %str1%.
    EXPECT_EQ(SubstituteText(dest.Ptr(), 5, u"[%str1%|%str2%]"), u"[Six|lit]");
}

TEST_F(TextParserTest, OuterItemIsReadyOnlyAfterItsLastNestedId) {
    const char16_t* coded = TextEncode(5, TEXT_PARAM_CODED1, TextEncodeId(6), TEXT_PARAM_CODED1 + 1,
                                       TextEncodeId(7), 0u);
    EXPECT_EQ(Collect(coded), (Ids{6, 7}));
    CArray<char16_t> pass1(16);
    CArray<uint32_t> ids(16);
    TextParserSubstitute(coded, Term(coded), 6, u"a", &pass1, &ids);
    EXPECT_EQ(ids.Count(), 0u);
    CArray<char16_t> pass2(16);
    TextParserSubstitute(pass1.Ptr(), pass1.End(), 7, u"b", &pass2, &ids);
    EXPECT_EQ(Ids(ids.begin(), ids.end()), (Ids{5}));
    // Substituting an id nobody names changes nothing.
    CArray<char16_t> pass3(16);
    ids.SetCount(0);
    TextParserSubstitute(pass2.Ptr(), pass2.End(), 9, u"z", &pass3, &ids);
    EXPECT_EQ(WordsOf(pass3.Ptr()), WordsOf(pass2.Ptr()));
    EXPECT_EQ(ids.Count(), 0u);
}

TEST_F(TextParserTest, RepeatedIdIsReplacedEverywhereInOnePass) {
    const char16_t* coded = TextEncodeAppendId(TextEncodeId(5), 5);
    EXPECT_EQ(Collect(coded), (Ids{5, 5}));
    EXPECT_EQ(WordsOf(coded), (Words{0x0105, 2, 0x0105, 0}));
    CArray<char16_t> dest(16);
    CArray<uint32_t> ids(16);
    TextParserSubstitute(coded, Term(coded), 5, u"x", &dest, &ids);
    EXPECT_EQ(WordsOf(dest.Ptr()), (Words{3, 'x', 1, 3, 'x', 1, 0}));
}

TEST_F(TextParserTest, FindsTheLastKeyOfAnId) {
    // 5 with key 2, nested 6 with key 3, then 5 with no key.
    const char16_t a[] = {0x0105, 0x8100, 0x0102, 0x010A, 0x0106, 0x8100, 0x0103, 1, 2, 0x0107, 0};
    const char16_t b[] = {0x0105, 0x8100, 0x0102, 2, 0x0106, 0x8101, 0x0100, 0};
    ASSERT_TRUE(TextValidateCoded(a));
    ASSERT_TRUE(TextValidateCoded(b));
    uint64_t key = 99;
    TextParserFindKey(a, Term(a), 5, &key);
    EXPECT_EQ(key, 2u);
    key = 99;
    TextParserFindKey(a, Term(a), 8, &key);
    EXPECT_EQ(key, 99u);
    TextParserFindKey(b, Term(b), 6, &key);
    EXPECT_EQ(key, uint64_t(WORD_VALUE_RADIX));
    TextParserFindKey(a, Term(a), 6, &key);
    EXPECT_EQ(key, 3u);
    key = 99;
    TextParserFindKey(a, Term(a), 7, &key);
    EXPECT_EQ(key, 0u);
}

const char16_t* s_names[] = {u"Ann", nullptr};
const char16_t* Resolve(uint32_t value) {
    if (value == 1)
        return TextEncode(60, TEXT_PARAM_LITERAL1, s_names[0], 0u);
    if (value == 2)
        return u"\x0105\x0004"; // not a coded string
    return nullptr;
}

TEST_F(TextParserTest, ResolvesReferenceParameters) {
    const char16_t* coded =
        TextEncode(5, TEXT_PARAM_REF1, 1u, TEXT_PARAM_NUM1, 3u, TEXT_PARAM_REF1 + 2, 0u, 0u);
    const char16_t* resolved = TextResolveParams(coded, TEXT_PARAM_REF1, TEXT_PARAM_REF3, Resolve);
    EXPECT_EQ(WordsOf(resolved), (Words{0x0105, 0x010A, 0x013C, 0x0107, 'A', 'n', 'n', 1, 1, 0x0101,
                                        0x0103, 0x0109, 1, 0}));
    // A resolver result that breaks the string, or an invalid input, gives id 0.
    const char16_t* broken = TextEncode(5, TEXT_PARAM_REF1, 2u, 0u);
    EXPECT_EQ(WordsOf(TextResolveParams(broken, TEXT_PARAM_REF1, TEXT_PARAM_REF3, Resolve)),
              (Words{0x0100, 0}));
    const char16_t bad[] = {0x0105, 0x010D, 0};
    EXPECT_EQ(WordsOf(TextResolveParams(bad, TEXT_PARAM_REF1, TEXT_PARAM_REF3, Resolve)),
              (Words{0x0100, 0}));
    // A literal parameter of a kind in the range is copied, not read as a reference.
    const char16_t* literal = TextEncode(5, TEXT_PARAM_LITERAL1, u"q", 0u);
    EXPECT_EQ(
        WordsOf(TextResolveParams(literal, TEXT_PARAM_LITERAL1, TEXT_PARAM_LITERAL3, Resolve)),
        WordsOf(literal));
}

// Unvalidated words never reach an assertion: each walk stops at the first break in the grammar
// and reports it.
TEST_F(TextParserTest, WalksRefuseMalformedStrings) {
    const std::vector<Words> cases = {
        {0x0105, 0x0107, 'a', 0},                        // literal closed by the final terminator
        {0x0105, 4, 0},                                  // a word that is no value
        {0x0105, 0x0107, 'a'},                           // runs off the end
        {0x8105},                                        // a value that never ends
        {0x0105, 0x0100 + TEXT_PARAM_CODED1, 0x0106, 0}, // nested sequence never closed
        {0x0105, 0, 0x0106, 0},                          // words after the final terminator
    };
    for (const Words& bad : cases) {
        const char16_t* term = bad.data() + bad.size();
        CArray<uint32_t> ids(16);
        EXPECT_FALSE(TextParserCollectIds(bad.data(), term, &ids)) << bad.size();
        uint64_t key = 0;
        EXPECT_FALSE(TextParserFindKey(bad.data(), term, 5, &key)) << bad.size();
        CArray<char16_t> dest(16);
        ids.SetCount(0);
        EXPECT_FALSE(TextParserSubstitute(bad.data(), term, 5, u"t", &dest, &ids)) << bad.size();
    }
    // A sound string after a refusal walks cleanly.
    const char16_t* good = TextEncode(5, TEXT_PARAM_NUM1, 3u, 0u);
    const char16_t* end = good + StrLen(good) + 1;
    CArray<uint32_t> ids(16);
    EXPECT_TRUE(TextParserCollectIds(good, end, &ids));
    EXPECT_EQ(ids.Count(), 1u);
}

} // namespace
