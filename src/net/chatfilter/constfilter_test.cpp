/*
 * Tests the chat word filter through its public functions: masking at each level, normalisation,
 * list loading and its limits. The list in use is shared by the whole process, so the fixture
 * restores the built-in one before and after each test. Tests that need other words load a list
 * from memory or from a file in the temporary directory, then check the result by masking short
 * texts.
 */
#include "net/chatfilter/constfilter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Masking happens in place, so the helper works on its own copy and returns it up to the
// terminator.
std::u16string Filter(const std::u16string& text, unsigned level) {
    std::u16string copy = text;
    ConstFilterChatText(copy.data(), level);
    return std::u16string(copy.c_str());
}

class ConstFilterTest : public testing::Test {
  protected:
    // Restored on both sides, so a test depends neither on what ran before it nor on which list it
    // leaves behind.
    void SetUp() override { ConstFilterUseBuiltIn(); }
    void TearDown() override { ConstFilterUseBuiltIn(); }

    // Written in binary mode so that line ends and raw bytes arrive unchanged. If the file cannot
    // be opened the expectation fails, but the path is still returned.
    static std::string WriteFixture(const std::string& name, const std::string& bytes) {
        const std::string path = testing::TempDir() + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
};

// A word-list fixture: one word per action, a hiragana word and a spaced word.
const char kFixture[] =
    "; chat filter fixture\n"
    "[ChatFilter]\n"
    "grok = 1, 1, 1\n"
    "zork = 2, 2, 2\n"
    "frob = 3, 3, 3\n"
    "blat = 4, 4, 4\n"
    "quux = 0, 1, 1\n"
    "\xE3\x81\xB0\xE3\x81\x8B = 1, 1, 1\n" // hiragana ba-ka
    "\r\n"
    "abcdefghijklmnopq = 2, 2, 2\n"   // 17 letters: the longest that can be masked
    "abcdefghijklmnopqr = 2, 2, 2\n"; // 18

} // namespace

// Levels 0 and 4 lie just outside the valid range; level 1 shows that the same text would
// otherwise be masked.
TEST_F(ConstFilterTest, LevelZeroAndAboveThreeLeaveTheTextAlone) {
    EXPECT_EQ(Filter(u"oh shit", 0), u"oh shit");
    EXPECT_EQ(Filter(u"oh shit", 4), u"oh shit");
    EXPECT_EQ(Filter(u"oh shit", 1), u"oh ----");
    EXPECT_EQ(Filter(u"", 2), u"");
}

// Runs on the built-in list. The three "bastard" columns {4, 3, 1} let one word show whole-word,
// word-start and anywhere matching as the level rises.
TEST_F(ConstFilterTest, CaseFullWidthAndPunctuationDoNotHideAWord) {
    const struct {
        std::u16string in;
        unsigned level;
        std::u16string out;
    } cases[] = {
        {u"oh SHIT", 1, u"oh ----"},
        {u"oh \uFF33\uFF28\uFF29\uFF34!", 1, u"oh ----!"}, // full-width capitals
        {u"f.u.c.k you", 1, u"-.-.-.- you"},               // action 2 spans the dots
        {u"fu ck", 2, u"-- --"},                           // spaces stay in place
        {u"sh it", 1, u"sh it"},                           // action 1 never spans a space
        {u"bullshitter", 1, u"bull----ter"},               // action 1 counts anywhere
        {u"bastard!", 1, u"-------!"},                     // action 4: a whole word
        {u"bastards", 1, u"bastards"},
        {u"bastardly", 2, u"-------ly"}, // action 3: at a word start
        {u"xbastard", 2, u"xbastard"},
        {u"xbastard", 3, u"x-------"},
        {u"damn", 1, u"damn"}, // action 0 at this level
        {u"ass", 3, u"---"},
        {u"class", 3, u"class"},
        {u"assess", 3, u"assess"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Filter(c.in, c.level), c.out) << c.level;
}

// Most pairs sit on the edges of the ranges, such as U+2670, which becomes a space, next to
// U+2671, which stays.
TEST_F(ConstFilterTest, Normalisation) {
    const struct {
        char16_t in, out;
    } cases[] = {
        {u'A', u'a'},     {u'z', u'z'},     {u'7', u'7'},     {u'!', u' '},     {u'@', u' '},
        {u'`', u' '},     {u'~', u' '},     {0xBF, u' '},     {0xC0, 0xC0},     {0x01, 0x01},
        {0xFF21, u'a'},   {0xFF10, u'0'},   {0xFF01, u' '},   {0x3000, u' '},   {0x2010, u' '},
        {0x2670, u' '},   {0x2671, 0x2671}, {0xFF61, u' '},   {0xFF65, u' '},   {0x30A2, 0x3042},
        {0x30F6, 0x3096}, {0x30F7, 0x30F7}, {0xFF71, 0x3042}, {0xFF66, 0x3092}, {0xFF6F, 0x3063},
        {0xFF82, 0x3063}, {0xFF70, 0x309C}, {0xFF9D, 0x3093}, {0xFF9E, 0x309B}, {0xFF9F, 0x309C},
        {0xAC00, 0xAC00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstFilterNormalize(c.in), c.out) << std::hex << unsigned(c.in);
}

// Covers each action with a word of its own. "z o r k" is masked with its spaces kept because zork
// has action 2, while "g r o k" with action 1 is left alone.
TEST_F(ConstFilterTest, WordListFromFile) {
    const ConstFilterLoadResult r =
        ConstFilterLoadFile(WriteFixture("filter_ok.ini", kFixture).c_str());
    ASSERT_EQ(r.error, CONST_FILTER_OK);
    EXPECT_EQ(r.words, 8u);
    const struct {
        std::u16string in;
        unsigned level;
        std::u16string out;
    } cases[] = {
        {u"oh shit grok", 1, u"oh shit ----"}, // the built-in list is replaced
        {u"GROKKING", 1, u"----KING"},
        {u"z o r k", 1, u"- - - -"},
        {u"g r o k", 1, u"g r o k"},
        {u"frobnicate unfrob", 1, u"----nicate unfrob"},
        {u"blat blatant", 1, u"---- blatant"},
        {u"quux", 1, u"quux"},
        {u"quux", 2, u"----"},
        {u"\u3070\u304B", 1, u"--"},   // hiragana
        {u"\u30D0\u30AB!", 1, u"--!"}, // katakana
        {u"abcdefghijklmnopq", 1, u"-----------------"},
        {u"abcdefghijklmnopqr", 1, u"-----------------r"}, // the 18-letter word is lost
    };
    for (const auto& c : cases)
        EXPECT_EQ(Filter(c.in, c.level), c.out) << c.level;
}

TEST_F(ConstFilterTest, AWordListedTwiceKeepsItsLastLine) {
    // Both lines normalise to "xy". The first would mask nothing, so the masked result proves that
    // the second one won.
    const char list[] = "xy = 0, 0, 0\nXY = 1, 1, 1\n";
    // The size excludes the terminator, because a zero character in the data would be refused as
    // an encoding error.
    const ConstFilterLoadResult r = ConstFilterLoad(list, sizeof(list) - 1);
    ASSERT_EQ(r.error, CONST_FILTER_OK);
    EXPECT_EQ(r.words, 1u);
    EXPECT_EQ(Filter(u"xy", 1), u"--");
}

TEST_F(ConstFilterTest, Utf16FileWithByteOrderMark) {
    const std::u16string text = u"[ChatFilter]\r\nGr\u00F6k=1,1,1\r\n";
    std::string bytes = "\xFF\xFE";
    // Low byte first, matching the FF FE mark. U+00F6 becomes F6 00.
    for (char16_t ch : text) {
        bytes.push_back(static_cast<char>(ch & 0xFF));
        bytes.push_back(static_cast<char>(ch >> 8));
    }
    const ConstFilterLoadResult r = ConstFilterLoad(bytes.data(), bytes.size());
    ASSERT_EQ(r.error, CONST_FILTER_OK);
    EXPECT_EQ(Filter(u"GR\u00F6K", 1), u"----");
}

TEST_F(ConstFilterTest, MalformedListsAreRefusedAndTheListInUseStays) {
    // Loads a good list first, so each refused one has something that it must leave in place.
    ASSERT_EQ(ConstFilterLoad(kFixture, sizeof(kFixture) - 1).error, CONST_FILTER_OK);
    const struct {
        std::string bytes;
        EConstFilterError error;
        unsigned line;
    } cases[] = {
        {"[Other]\nbad=1,1,1\n", CONST_FILTER_ERR_SECTION, 1},
        {"[ChatFilter\n", CONST_FILTER_ERR_SECTION, 1},
        {"ok=1,1,1\nbad\n", CONST_FILTER_ERR_SYNTAX, 2},
        {"bad=1,2\n", CONST_FILTER_ERR_ACTION, 1},
        {"bad=1,2,5\n", CONST_FILTER_ERR_ACTION, 1},
        {"bad=1,2,3,4\n", CONST_FILTER_ERR_ACTION, 1},
        {"bad=1,,2\n", CONST_FILTER_ERR_ACTION, 1},
        {"bad=12,1,1\n", CONST_FILTER_ERR_ACTION, 1},
        {"=1,1,1\n", CONST_FILTER_ERR_WORD, 1},
        {"b-d=1,1,1\n", CONST_FILTER_ERR_WORD, 1}, // read as two words
        {"two words=1,1,1\n", CONST_FILTER_ERR_WORD, 1},
        {std::string(33, 'a') + "=1,1,1\n", CONST_FILTER_ERR_WORD, 1},
        {"ok=1,1,1\n\xC3(=1,1,1\n", CONST_FILTER_ERR_ENCODING, 2},  // broken sequence
        {"\xC0\xAF=1,1,1\n", CONST_FILTER_ERR_ENCODING, 1},         // overlong form
        {"\xED\xA0\x80=1,1,1\n", CONST_FILTER_ERR_ENCODING, 1},     // a surrogate
        {"\xF0\x9F\x98\x80=1,1,1\n", CONST_FILTER_ERR_ENCODING, 1}, // past U+FFFF
        {"ok=1,1,1\xE3\x81", CONST_FILTER_ERR_ENCODING, 1},         // cut at the end
        {std::string("bad\0=1,1,1\n", 11), CONST_FILTER_ERR_ENCODING, 1},
        {std::string("\xFF\xFE\x61\x00\x62", 5), CONST_FILTER_ERR_ENCODING, 1}, // odd UTF-16 length
        {std::string("\xFF\xFE\x00\xD8\x61\x00", 6), CONST_FILTER_ERR_ENCODING,
         1}, // lone surrogate
    };
    // After each refusal "grok" must still be masked, which shows that no part of the broken list
    // took effect.
    for (const auto& c : cases) {
        const ConstFilterLoadResult r = ConstFilterLoad(c.bytes.data(), c.bytes.size());
        // The bytes are printed through PrintToString because many of them are not readable text.
        EXPECT_EQ(r.error, c.error) << testing::PrintToString(c.bytes);
        EXPECT_EQ(r.line, c.line) << testing::PrintToString(c.bytes);
        EXPECT_NE(std::string(ConstFilterErrorText(r.error)), "");
        EXPECT_EQ(Filter(u"grok", 1), u"----");
    }
}

TEST_F(ConstFilterTest, FileLimits) {
    // Larger than the limit, whatever it holds.
    std::string big(CONST_FILTER_MAX_FILE_BYTES + 1, '\n');
    // One byte over the limit is enough: the reader asks for exactly that many and the load then
    // refuses the count.
    EXPECT_EQ(ConstFilterLoadFile(WriteFixture("filter_big.ini", big).c_str()).error,
              CONST_FILTER_ERR_TOO_LARGE);
    EXPECT_EQ(ConstFilterLoad(big.data(), big.size()).error, CONST_FILTER_ERR_TOO_LARGE);
    EXPECT_EQ(ConstFilterLoadFile((testing::TempDir() + "filter_missing.ini").c_str()).error,
              CONST_FILTER_ERR_OPEN);
    // Words that need more nodes than the trie's 16-bit indices reach.
    std::string many;
    // Each word has a distinct three-letter start followed by 29 letters that no other word
    // shares. That makes 2400 * 30 nodes plus 702 for the first two letters, 72,702 in all and
    // above the limit of 65,535.
    for (unsigned i = 0; i < 2400; ++i) {
        many += char('a' + i % 26);
        many += char('a' + i / 26 % 26);
        many += char('a' + i / 676);
        many += std::string(29, 'x') + "=1,1,1\n";
    }
    // At 39 bytes a line the list is 93,600 bytes, so the node limit is what refuses it and not
    // the file size.
    ASSERT_LE(many.size(), CONST_FILTER_MAX_FILE_BYTES);
    EXPECT_EQ(ConstFilterLoad(many.data(), many.size()).error, CONST_FILTER_ERR_TOO_MANY);
    EXPECT_EQ(Filter(u"oh shit", 1), u"oh ----");
    // An empty list is valid and masks nothing.
    EXPECT_EQ(ConstFilterLoad("", 0).error, CONST_FILTER_OK);
    // The empty list stays in use; the built-in words do not come back by themselves.
    EXPECT_EQ(Filter(u"oh shit", 1), u"oh shit");
}

// The text has 1000 characters, so it takes the heap copy, and its 800 letters reuse the ring of
// slots many times over.
TEST_F(ConstFilterTest, LongTextsAreFilteredWhole) {
    std::u16string text;
    for (int i = 0; i < 100; ++i)
        text += u"well shit ";
    std::u16string want;
    for (int i = 0; i < 100; ++i)
        want += u"well ---- ";
    EXPECT_EQ(Filter(text, 1), want);
}
