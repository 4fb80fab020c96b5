/*
 * Pins down the exact words the coded-string calls produce and which word sequences the validator
 * accepts. Expected results are written out by hand as word lists, and WordsOf turns an encoder's
 * result into such a list for comparison. The tests start with single ids and parameters, go on to
 * joined strings, literal runs and validation, and then cover the state kept between calls: the
 * encrypted-id bits and the scratch buffers. Encoded results point into those buffers, so a test
 * compares them before it releases the buffers. Misuse that ends the process is checked last,
 * through death tests.
 */
#include "text/coded.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/log.h"
#include "text/text_test_util.h"

namespace {

using Words = std::vector<char16_t>;

// Copies up to and including the first 0, which is why the expected lists end in 0. The word is
// stored before it is tested, so an empty string gives {0} and not an empty list.
Words WordsOf(const char16_t* coded) {
    Words words;
    do
        words.push_back(*coded);
    while (*coded++);
    return words;
}

using TextCodedTest = TextContextTest;

TEST_F(TextCodedTest, EncodesIdsAsBase32512Values) {
    struct Case {
        uint32_t id;
        Words words;
    };
    // A digit is stored as 0x100 plus its value, with 0x8000 added when another digit follows.
    // 0x7EFF is the largest single digit, and 0x7F00 the first id to need two. 100000 is 3 * 32512
    // + 2464, so its words are 0x8103 and 0x100 + 0x9A0 = 0x0AA0.
    const Case cases[] = {
        {0, {0x0100, 0}},
        {5, {0x0105, 0}},
        {0x7EFF, {0x7FFF, 0}},
        {0x7F00, {0x8101, 0x0100, 0}},
        {100000, {0x8103, 0x0AA0, 0}},
        // 32512^2 = 1,057,030,144: three digits.
        {1057030144u, {0x8101, 0x8100, 0x0100, 0}},
        {0xFFFFFFFFu, {0x8104, 0x8908, 0x08FF, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WordsOf(TextEncodeId(c.id)), c.words) << c.id;
        EXPECT_TRUE(TextValidateCoded(TextEncodeId(c.id))) << c.id;
    }
}

TEST_F(TextCodedTest, EncodesParameters) {
    // The kind and its value are both offset by 0x100: kind 1 gives 0x0101 and value 2 gives
    // 0x0102. The closing 0u ends the argument list and writes no word of its own.
    EXPECT_EQ(WordsOf(TextEncode(7, TEXT_PARAM_NUM1, 2u, 0u)), (Words{0x0107, 0x0101, 0x0102, 0}));
    // Brackets and backslashes of literal text are escaped.
    EXPECT_EQ(WordsOf(TextEncode(7, TEXT_PARAM_LITERAL1, u"a[b", 0u)),
              (Words{0x0107, 0x0107, 0x0061, 0x005C, 0x005B, 0x0062, 1, 0}));
    // The literal holds two characters, a backslash and a bracket, and each gets its own 0x5C in
    // front.
    EXPECT_EQ(WordsOf(TextEncode(7, TEXT_PARAM_LITERAL1, u"\\]", 0u)),
              (Words{0x0107, 0x0107, 0x5C, 0x5C, 0x5C, 0x5D, 1, 0}));
    // Words that would end or split the literal become blanks; a line feed stays.
    const char16_t hostile[] = {u'a', 1, u'b', 3, 2, u'\n', 9, 0};
    // Each word is replaced one for one, so the length stays the same. The line feed is 10, equal
    // to STRING_CHAR_FIRST, and is therefore the lowest word kept.
    const char16_t* withControls = TextEncode(7, TEXT_PARAM_LITERAL1, hostile, 0u);
    EXPECT_EQ(WordsOf(withControls),
              (Words{0x0107, 0x0107, 0x61, 0x20, 0x62, 0x20, 0x20, 0x0A, 0x20, 1, 0}));
    EXPECT_TRUE(TextValidateCoded(withControls));
    // A nested coded string loses its 0 and is closed by 1.
    const char16_t* five = TextEncodeId(5);
    EXPECT_EQ(WordsOf(TextEncode(4, TEXT_PARAM_CODED1, five, 0u)),
              (Words{0x0104, 0x010A, 0x0105, 1, 0}));
    // A 0 in value position is an ordinary number and is written as 0x0100; only a 0 in kind
    // position ends the list. The reference value 0x7F00 takes two words, like an id of that size.
    EXPECT_EQ(WordsOf(TextEncode(4, TEXT_PARAM_REF1, 0x7F00u, TEXT_PARAM_NUM6, 0u, 0u)),
              (Words{0x0104, 0x010D, 0x8101, 0x0100, 0x0106, 0x0100, 0}));
}

TEST_F(TextCodedTest, AppendsAndConcatenates) {
    const char16_t* five = TextEncodeId(5);
    // Joining replaces the final 0 of the existing string with 2 and writes the new item after it.
    // An empty or null existing string has nothing to join to, so no 2 is written.
    EXPECT_EQ(WordsOf(TextEncodeAppendId(five, 9)), (Words{0x0105, 2, 0x0109, 0}));
    EXPECT_EQ(WordsOf(TextEncodeAppendId(u"", 9)), (Words{0x0109, 0}));
    EXPECT_EQ(WordsOf(TextEncodeAppendId(nullptr, 9)), (Words{0x0109, 0}));
    EXPECT_EQ(WordsOf(TextEncodeAppend(five, 9, TEXT_PARAM_NUM1 + 1, 1u, 0u)),
              (Words{0x0105, 2, 0x0109, 0x0102, 0x0101, 0}));
    const char16_t* nine = TextEncode(9, TEXT_PARAM_NUM1, 3u, 0u);
    EXPECT_EQ(WordsOf(TextConcatCoded(five, nine)), (Words{0x0105, 2, 0x0109, 0x0101, 0x0103, 0}));
    EXPECT_EQ(WordsOf(TextConcatCoded(u"", nine)), (Words{0x0109, 0x0101, 0x0103, 0}));

    // The array starts without even a terminator, and the first append has to cope with that. Each
    // later append turns the last 0 into 2.
    CArray<char16_t> array(16);
    TextBufferAppendId(&array, 5);
    TextBufferAppend(&array, 6, TEXT_PARAM_NUM1, 1u, 0u);
    TextBufferAppendCoded(&array, five);
    EXPECT_EQ(WordsOf(array.Ptr()), (Words{0x0105, 2, 0x0106, 0x0101, 0x0101, 2, 0x0105, 0}));
    // The encode calls replace what the array held, where the append calls extend it.
    EXPECT_EQ(WordsOf(TextBufferEncodeId(&array, 8)), (Words{0x0108, 0}));
    // An array holding the empty string takes the appended item alone, by every append call.
    const Words alone[] = {{0x0109, 0}, {0x0109, 0x0101, 0x0101, 0}, {0x0105, 0}};
    for (unsigned call = 0; call < 3; ++call) {
        // Each call leaves its result in the array, so it is set back to a lone 0 before the next
        // one.
        array.SetCount(0);
        array.Add(0);
        const char16_t* got = call == 0   ? TextBufferAppendId(&array, 9)
                              : call == 1 ? TextBufferAppend(&array, 9, TEXT_PARAM_NUM1, 1u, 0u)
                                          : TextBufferAppendCoded(&array, five);
        EXPECT_EQ(WordsOf(got), alone[call]) << call;
        EXPECT_TRUE(TextValidateCoded(got)) << call;
    }
    EXPECT_EQ(WordsOf(TextBufferEncode(&array, 8, TEXT_PARAM_NUM1 + 2, 4u, 0u)),
              (Words{0x0108, 0x0103, 0x0104, 0}));
}

TEST_F(TextCodedTest, LiteralRunsStandAloneOrFollowAString) {
    struct Case {
        const char* what;
        Words before; // empty: a fresh array
        const char16_t* literal;
        Words after;
    };
    // A run is opened by 3 and closed by 1, even when it has no characters. Its brackets are left
    // unescaped, unlike those of a literal parameter. The tab is 9, below STRING_CHAR_FIRST, and
    // so turns into a blank.
    const Case cases[] = {
        {"fresh", {}, u"a[b]", {3, u'a', u'[', u'b', u']', 1, 0}},
        {"empty string", {0}, u"x", {3, u'x', 1, 0}},
        {"after an id",
         {0x0105, 0},
         u" used ",
         {0x0105, 3, u' ', u'u', u's', u'e', u'd', u' ', 1, 0}},
        {"nothing to show", {0x0105, 0}, u"", {0x0105, 3, 1, 0}},
        // Structure words cannot hide in the run.
        {"control words", {}, u"a\x01\x02\tb", {3, u'a', u' ', u' ', u' ', u'b', 1, 0}},
    };
    for (const Case& c : cases) {
        CArray<char16_t> array(4);
        for (char16_t w : c.before)
            array.Add(w);
        EXPECT_EQ(WordsOf(TextBufferAppendLiteral(&array, c.literal)), c.after) << c.what;
        // WordsOf stops at the first 0, so only the count would reveal words left behind it.
        EXPECT_EQ(array.Count(), c.after.size()) << c.what;
    }
    // An id appended after the run follows it as the next item.
    CArray<char16_t> array(4);
    // The 1 that closes the run stays, and the 2 for the next item comes after it.
    TextBufferAppendLiteral(&array, u"b");
    EXPECT_EQ(WordsOf(TextBufferAppendId(&array, 5)), (Words{3, u'b', 1, 2, 0x0105, 0}));
}

TEST_F(TextCodedTest, EncodeCodedKeepsIdAndKeyOnly) {
    // Id 0x7F00 with key 3 and a parameter, then a second item.
    const char16_t source[] = {0x8101, 0x0100, 0x8100, 0x0103, 0x0101, 0x0105, 2, 0x0109, 0};
    // 0x8101, 0x0100 is the id and 0x8100, 0x0103 the key, which opens with a continued zero
    // digit. The new parameter takes the place of the old one, and the second item is dropped.
    ASSERT_TRUE(TextValidateCoded(source));
    EXPECT_EQ(WordsOf(TextEncodeCoded(source, TEXT_PARAM_NUM1 + 1, 7u, 0u)),
              (Words{0x8101, 0x0100, 0x8100, 0x0103, 0x0102, 0x0107, 0}));
}

TEST_F(TextCodedTest, ValidatesForeignStrings) {
    struct Case {
        Words words;
        bool valid;
    };
    // A literal run may open a nested sequence but not the top level. In the sixth case the first
    // 1 closes the run holding 'x' and the second closes the nested sequence, after which 2 brings
    // in id 8.
    const Case cases[] = {
        {{0x0105, 0}, true},
        {{0x0105, 3, 'h', 'i', 1, 0}, true},    // a literal after an id
        {{0x0105, 3, 1, 0x0106, 0}, true},      // an id straight after a literal
        {{0x0105, 0x8100, 0x0101, 0}, true},    // a key
        {{0x0105, 0x010A, 0x0106, 1, 0}, true}, // a nested sequence
        {{0x0105, 0x010A, 3, 'x', 1, 1, 2, 0x0108, 3, 1, 0}, true},
        {{0x0105, 0x0107, 1, 0x010D, 0x0100, 0}, true},
        {{1, 0}, false},
        {{2, 0x0105, 0}, false},
        {{3, 'a', 1, 0}, false},
        {{0x0105, 4, 0}, false},
        {{0x0105, 9, 0}, false},
        {{0x0105, 3, 'a', 5, 1, 0}, false},   // a control word in a literal
        {{0x0105, 0x0100, 0}, false},         // kind 0
        {{0x0105, 0x0110, 0}, false},         // kind 16
        {{0x8105, 0}, false},                 // a continued digit before the end
        {{0x0105, 0x0107, 'a', 0}, false},    // an unclosed literal
        {{0x0105, 0x010A, 0x0106, 0}, false}, // an unclosed nested sequence
        {{0x0105, 0x0101, 0}, false},         // a number without its value
        {{0x0105, 1, 0}, false},              // a stray intermediate terminator
        {{0x0105, 2, 0}, false},
        {{0x0105, 0x8000, 0x0100, 0}, false}, // a continued word below the base
    };
    // The validator gets no length and looks for the first 0 itself, so each list has to contain
    // one.
    for (const Case& c : cases)
        EXPECT_EQ(TextValidateCoded(c.words.data()), c.valid) << ::testing::PrintToString(c.words);
    EXPECT_FALSE(TextValidateCoded(nullptr));
    EXPECT_FALSE(TextValidateCoded(u""));
}

// Nesting is bounded so that a hostile string cannot exhaust the stack.
TEST_F(TextCodedTest, RefusesDeepNesting) {
    // Builds one id with depth nested strings inside one another, all closed at the end. Depth 2
    // gives 0x0105, 0x010A, 0x0105, 0x010A, 0x0105, 1, 1, 0.
    auto nested = [](unsigned depth) {
        Words words{0x0105};
        for (unsigned i = 0; i < depth; ++i) {
            words.push_back(0x010A);
            words.push_back(0x0105);
        }
        for (unsigned i = 0; i < depth; ++i)
            words.push_back(1);
        words.push_back(0);
        return words;
    };
    // The limit itself is still accepted and one level more is refused. The temporary vector lives
    // until the end of the full expression, so data() stays valid during the call.
    EXPECT_TRUE(TextValidateCoded(nested(TEXT_MAX_NESTING).data()));
    EXPECT_FALSE(TextValidateCoded(nested(TEXT_MAX_NESTING + 1).data()));
    EXPECT_FALSE(TextValidateCoded(nested(100000).data()));
}

TEST_F(TextCodedTest, EncryptedIdsEncodeAsZero) {
    static const uint8_t bits[2] = {0x00, 0x02}; // id 9
    // Bit 1 of byte 1 stands for id 1 * 8 + 1 = 9. The count of 16 covers ids 0 to 15, so id 16
    // below lies past the table and encodes as itself.
    TextSetEncryptedStrings(16, bits);
    LogReader* reader = LogOpen(0);
    EXPECT_EQ(WordsOf(TextEncodeId(9)), (Words{0x0100, 0}));
    EXPECT_EQ(WordsOf(TextEncodeId(8)), (Words{0x0108, 0}));
    EXPECT_EQ(WordsOf(TextEncodeId(16)), (Words{0x0110, 0}));
    uint32_t severity;
    const char16_t* text = LogReadNext(reader, &severity);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::u16string(text),
              u"Text: Encoding encrypted string (9). Check this string's security field.");
    EXPECT_EQ(severity, LOG_ERROR);
    // Only id 9 may log; a second message would mean that id 8 or 16 was reported too.
    EXPECT_FALSE(LogReadNext(reader, &severity));
    LogClose(reader);
    // A null table lifts the marking, and id 9 encodes as itself again.
    TextSetEncryptedStrings(16, nullptr);
    EXPECT_EQ(WordsOf(TextEncodeId(9)), (Words{0x0109, 0}));
}

TEST_F(TextCodedTest, ReleaseKeepsSixteenIdleBuffers) {
    // Empties the in-use list first, so that the count of 20 comes from this loop alone.
    TextReleaseBuffers();
    for (unsigned i = 0; i < 20; ++i)
        TextEncodeId(i);
    EXPECT_EQ(TextScratchBuffersInUse(), 20u);
    TextReleaseBuffers();
    EXPECT_EQ(TextScratchBuffersInUse(), 0u);
    // Of the 20 buffers released, 16 are kept for reuse.
    EXPECT_EQ(TextScratchBuffersFree(), 16u);
    // Buffers are reused before new ones are made, and come back empty.
    const char16_t* a = TextEncode(7, TEXT_PARAM_NUM1, 1u, 0u);
    EXPECT_EQ(TextScratchBuffersFree(), 15u);
    EXPECT_EQ(WordsOf(a), (Words{0x0107, 0x0101, 0x0101, 0}));
}

// Coded texts also come from servers: a parameter that does not parse stands as text 0, and the
// text it joins stays whole.
TEST_F(TextCodedTest, ACodedParameterThatDoesNotParseStandsAsTextZero) {
    const char16_t bad[] = {0x0105, 4, 0};
    // The expected words come from the same call with a valid nested id 0, so the two results must
    // agree word for word.
    const Words expected = WordsOf(TextEncode(5, TEXT_PARAM_CODED1, TextEncodeId(0), 0u));
    const char16_t* text = TextEncode(5, TEXT_PARAM_CODED1, bad, 0u);
    EXPECT_TRUE(TextValidateCoded(text));
    EXPECT_EQ(WordsOf(text), expected);
}

using TextCodedDeathTest = TextCodedTest;

// EXPECT_DEATH runs its statement in a child process, so the array and the bit table here are
// unchanged afterwards.
TEST_F(TextCodedDeathTest, MisuseIsFatal) {
    const char16_t bad[] = {0x0105, 4, 0};
    // The same words that are replaced when passed as a coded parameter are fatal as the string
    // being extended or joined.
    EXPECT_DEATH(TextEncodeAppendId(bad, 9), "");
    EXPECT_DEATH(TextConcatCoded(TextEncodeId(5), bad), "");
    EXPECT_DEATH(TextEncode(5, TEXT_PARAM_LITERAL1, nullptr, 0u), "text");
    CArray<char16_t> array(16);
    // The array holds an id but no final 0, which an append needs in order to find the end of the
    // string.
    array.Add(0x0105);
    EXPECT_DEATH(TextBufferAppendId(&array, 9), "TERM_FINAL");
    EXPECT_DEATH(CParser::Validate(bad, bad + 3, true), "");
    static const uint8_t bits[1] = {};
    TextSetEncryptedStrings(8, bits);
    // After a table for 8 ids is set, passing a different count is fatal.
    EXPECT_DEATH(TextSetEncryptedStrings(9, bits), "context->strCount == count");
    TextSetEncryptedStrings(8, nullptr);
}

} // namespace
