/*
 * Checks CTokenTable against small hand-written lists and then against a brute-force search over
 * random names. CheckParse holds the common expectations for Parse: the result, the value written
 * and how far the cursor moved. The fixed lists cover letter case, prefixes, list order and lookup
 * by value, and the last test covers the assertions on bad or unbuilt tables.
 */
#include "base/util/token.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const TokenEntry ALIGNMENTS[] = {{u"center", 0}, {u"left", 1}, {u"right", 2}};

// The markup tags in their table order: "<brx" before "<br" before "<b".
constexpr uint32_t OPEN = 0x40000000, CLOSE = 0xC0000000;
const TokenEntry TAGS[] = {
    {u"<brx", 1},
    {u"<br", 0},
    {u"<img", 2},
    {u"<p", 3},
    {u"<quote", 4},
    {u"<a", OPEN + 5},
    {u"</a", CLOSE + 5},
    {u"<b", OPEN + 6},
    {u"</b", CLOSE + 6},
    {u"<c", OPEN + 7},
    {u"</c", CLOSE + 7},
    {u"<font", OPEN + 8},
    {u"</font", CLOSE + 8},
    {u"<indent", OPEN + 9},
    {u"</indent", CLOSE + 9},
    {u"<li", OPEN + 10},
    {u"</li", CLOSE + 10},
    {u"<u", OPEN + 11},
    {u"</u", CLOSE + 11},
    {u"<s", OPEN + 12},
    {u"</s", CLOSE + 12},
};

struct ParseCase {
    const char16_t* text;
    bool found;
    uint32_t value;
    unsigned consumed;
};

// The value starts at 12345, which no case expects, so a Parse that forgets to write it fails even
// on a miss. A miss must also leave the cursor where it was.
void CheckParse(const CTokenTable& table, const ParseCase& c) {
    const char16_t* text = c.text;
    uint32_t value = 12345;
    EXPECT_EQ(table.Parse(&text, &value), c.found);
    EXPECT_EQ(value, c.found ? c.value : TOKEN_NOT_FOUND);
    EXPECT_EQ(unsigned(text - c.text), c.found ? c.consumed : 0u);
}

// Folds A to Z only, the same rule the table follows, so the oracle and the table agree on what
// counts as equal.
std::u16string Lower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    return s;
}

} // namespace

TEST(TokenTableTest, AlignmentWords) {
    CTokenTable table;
    table.Init(3, ALIGNMENTS);
    // "left" is the shortest word, so 4 characters are hashed. Twice 3 entries is 6, which rounds
    // up to 8 slots.
    EXPECT_EQ(table.HashLength(), 4u);
    EXPECT_EQ(table.SlotCount(), 8u);
    const ParseCase parses[] = {
        {u"RIGHT;", true, 2, 5},  {u"left", true, 1, 4},  {u"Centered", true, 0, 6},
        {u"lefty x", true, 1, 4}, {u"lef", false, 0, 0},  {u"", false, 0, 0},
        {u" left", false, 0, 0},  {u"rigHt", true, 2, 5}, {u"middle", false, 0, 0},
    };
    for (const ParseCase& c : parses) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        CheckParse(table, c);
    }
    struct FindCase {
        const char16_t* text;
        bool found;
        uint32_t value;
    } finds[] = {
        {u"left", true, 1},   {u"LEFT", true, 1},   {u"Center", true, 0}, {u"lef", false, 0},
        {u"lefts", false, 0}, {u"left;", false, 0}, {u"", false, 0},
    };
    for (const FindCase& c : finds) {
        uint32_t value = 12345;
        EXPECT_EQ(table.Find(c.text, &value), c.found);
        EXPECT_EQ(value, c.found ? c.value : TOKEN_NOT_FOUND);
    }
}

TEST(TokenTableTest, MarkupTagsPreferTheEarlierLongerTag) {
    CTokenTable table;
    table.Init(std::size(TAGS), TAGS);
    // The shortest tags, such as "<b", have two characters. All closing tags therefore hash alike
    // as "</", and only the full comparison tells them apart.
    EXPECT_EQ(table.HashLength(), 2u);
    const ParseCase cases[] = {
        {u"<brx>", true, 1, 4},
        {u"<br>", true, 0, 3},
        {u"<BR>", true, 0, 3},
        {u"<b>", true, OPEN + 6, 2},
        {u"</B>", true, CLOSE + 6, 3},
        {u"<font face=x>", true, OPEN + 8, 5},
        {u"</FONT>", true, CLOSE + 8, 6},
        {u"<fo>", false, 0, 0},
        {u"<quote>", true, 4, 6},
        {u"<bold>", true, OPEN + 6, 2}, // a prefix is enough
        {u"<x>", false, 0, 0},
        {u"<", false, 0, 0},
        {u"</", false, 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        CheckParse(table, c);
    }
    // The order is the owner's: with "<b" listed first, it shadows the longer tags.
    const TokenEntry shortFirst[] = {{u"<b", 6}, {u"<br", 0}, {u"<brx", 1}};
    CTokenTable reversed;
    reversed.Init(3, shortFirst);
    // All three names hash as "<b", so the probe meets them in list order and stops at the first,
    // leaving "rx>" unread.
    CheckParse(reversed, {u"<brx>", true, 6, 2});
}

TEST(TokenTableTest, OnlyAsciiLettersFold) {
    // U+00C4 and U+00E4 differ by 32, just as 'A' and 'a' do, and so do '[' and '{'. A fold that
    // applied the offset without checking for a letter would wrongly match them.
    const TokenEntry entries[] = {{u"\u00C4rger", 1}, {u"Zed", 2}, {u"Ze[", 3}};
    CTokenTable table;
    table.Init(3, entries);
    uint32_t value;
    EXPECT_TRUE(table.Find(u"\u00C4RGER", &value));
    EXPECT_FALSE(table.Find(u"\u00E4rger", &value));
    EXPECT_TRUE(table.Find(u"zED", &value));
    EXPECT_EQ(value, 2u);
    // '[' and '{' are one step past 'Z' and 'z' and do not fold into each other.
    EXPECT_FALSE(table.Find(u"ze{", &value));
    EXPECT_TRUE(table.Find(u"zE[", &value));
    EXPECT_EQ(value, 3u);
}

TEST(TokenTableTest, LookupByValue) {
    const TokenEntry entries[] = {{u"red", 7}, {u"crimson", 7}, {u"blue", 15}, {u"green", 0}};
    CTokenTable table;
    table.Init(4, entries);
    struct Case {
        uint32_t value;
        // Four entries make 8 slots, and the values fill slots 7, 0, 1 and 2 in list order.
        // Looking up 8 starts at slot 0 and 23 at slot 7; both pass only other values and end at
        // the empty slot 3.
        const char16_t* name;
    } cases[] = {{7, u"red"}, {15, u"blue"}, {0, u"green"}, {8, nullptr}, {23, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(table.NameOf(c.value), c.name) << c.value;
}

TEST(TokenTableTest, MatchesFirstListedEntryAgainstOracle) {
    // Names over a tiny alphabet share prefixes and probe paths heavily. Parse must give the
    // first entry in list order whose name prefixes the text, Find the first equal one.
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        const unsigned count = 1 + rng() % 60;
        std::vector<std::u16string> names;
        for (unsigned i = 0; i < count; ++i) {
            std::u16string name;
            // Names have 2 to 5 letters drawn from a, b and c in either case. Once folded there
            // are just 9 possible two-letter prefixes, so long lists are bound to repeat them.
            const unsigned length = 2 + rng() % 4;
            for (unsigned k = 0; k < length; ++k)
                name += char16_t((rng() % 2 ? u'a' : u'A') + rng() % 3);
            names.push_back(name);
        }
        // Filled only after names is complete: growing that vector could move its strings and
        // leave the stored pointers dangling. The value 100 + i tells which entry matched, even
        // among equal names.
        std::vector<TokenEntry> entries;
        for (unsigned i = 0; i < count; ++i)
            entries.push_back({names[i].c_str(), 100 + i});
        CTokenTable table;
        table.Init(count, entries.data());
        for (int probe = 0; probe < 200; ++probe) {
            std::u16string text;
            // Lengths 0 to 7 include the empty text and texts longer than every name.
            const unsigned length = rng() % 8;
            for (unsigned k = 0; k < length; ++k)
                text += char16_t((rng() % 2 ? u'a' : u'A') + rng() % 3);
            uint32_t wantParse = TOKEN_NOT_FOUND, wantFind = TOKEN_NOT_FOUND;
            size_t wantLength = 0;
            // Runs from the last entry to the first, so the final assignment belongs to the
            // earliest match.
            for (unsigned i = count; i-- > 0;) {
                // compare clips its range to the text's length, so a text shorter than the name
                // comes out unequal.
                if (Lower(text).compare(0, names[i].size(), Lower(names[i])) == 0) {
                    wantParse = 100 + i;
                    wantLength = names[i].size();
                }
                if (Lower(text) == Lower(names[i]))
                    wantFind = 100 + i;
            }
            const char16_t* cursor = text.c_str();
            uint32_t value;
            EXPECT_EQ(table.Parse(&cursor, &value), wantParse != TOKEN_NOT_FOUND);
            EXPECT_EQ(value, wantParse);
            EXPECT_EQ(size_t(cursor - text.c_str()), wantLength);
            EXPECT_EQ(table.Find(text.c_str(), &value), wantFind != TOKEN_NOT_FOUND);
            EXPECT_EQ(value, wantFind);
        }
    }
}

TEST(TokenTableDeathTest, BadTablesFail) {
    const TokenEntry empty[] = {{u"one", 1}, {u"", 2}};
    EXPECT_DEATH(CTokenTable().Init(0, ALIGNMENTS), "count");
    // The empty name brings the shortest length down to 0, which Init rejects after measuring all
    // the names.
    EXPECT_DEATH(CTokenTable().Init(2, empty), "m_hashLength");
    uint32_t value;
    // A table that was never built still has prefix length 0, and Lookup stops on that before it
    // touches a slot.
    EXPECT_DEATH(CTokenTable().Find(u"left", &value), "m_hashLength");
}
