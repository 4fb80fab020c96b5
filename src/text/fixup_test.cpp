#include "text/fixup.h"

#include <gtest/gtest.h>

#include "base/rtl/str.h"

namespace {

constexpr int NONE = -1;

int RowOf(const TextFixupEntry* entry) {
    return entry ? int(entry - TextFixupGetTable()) : NONE;
}

struct FindCase {
    uint32_t key;
    uint32_t language;
    uint32_t position;
    int row;
};

TEST(TextFixupTest, FindsRowByKeyLanguageAndPosition) {
    const FindCase cases[] = {
        {0, 0, 2, NONE},           // the empty tag
        {0x0477E019, 18, 2, NONE}, // below the first key
        {0x0477E01A, 18, 2, 0},
        {0xF86832CC, 2, 0, 58},
        {0xF86832CD, 18, 2, NONE}, // above the last key
        {0xFFFFFFFF, 18, 2, NONE},
        // German "n": plural after a word, neuter marker standing alone; not English plural.
        {0x9BB7CEB3, 3, 0, 41},
        {0x9BB7CEB3, 3, 1, 42},
        {0x9BB7CEB3, 0, 0, NONE},
        {0x9BB7CEB3, 0, 1, 42},
        // "e": Italian and German plurals only.
        {0x0EE05432, 4, 0, 4},
        {0x0EE05432, 3, 0, 5},
        {0x0EE05432, 2, 0, NONE},
        {0x0EE05432, 3, 1, NONE},
        // "un": Spanish, French, Italian; every language takes the first.
        {0x47988080, 5, 2, 22},
        {0x47988080, 2, 2, 23},
        {0x47988080, 4, 0, 24},
        {0x47988080, 18, 2, 22},
        {0x47988080, 0, 2, NONE},
        // "s": table order decides among equal keys.
        {0x33A5EAC2, 18, 0, 13},
        {0x33A5EAC2, 0, 0, 14},
        {0x33A5EAC2, 3, 2, 16},
        {0x33A5EAC2, 0, 1, NONE},
        // A marker only where no word precedes, a plural ending only after one.
        {0x0B81B762, 0, 1, 1},
        {0x0B81B762, 0, 0, NONE},
        {0x33A5EAC2, 0, 1, NONE},
        // Escapes and the break for every language and position.
        {0x45FB21B0, 7, 0, 19},
        {0x69D5F712, 17, 1, 29},
        {FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR, 1, 0, 34},
        {0x9439A742, 5, 1, 40},
        {0xE87B47E7, 9, 0, 55},
        // The replacement for every language, only directly after a word.
        {0x81FF8DB2, 6, 0, 37},
        {0x81FF8DB2, 6, 1, NONE},
        {0x81FF8DB2, 6, 2, 37},
        // Korean particles only for Korean; the neighbouring plural key differs by one bit.
        {0x0F42F2A2, 1, 0, 6},
        {0x0F42F2A2, 0, 0, NONE},
        {0xE87B47C7, 4, 0, 54},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(RowOf(TextFixupFind(c.key, c.language, c.position)), c.row)
            << std::hex << c.key << std::dec << " language " << c.language << " position "
            << c.position;
}

// Every key of the table and its neighbours, in every language and position, against a plain
// scan of the table in order.
TEST(TextFixupTest, BinarySearchAgreesWithScan) {
    const TextFixupEntry* table = TextFixupGetTable();
    for (unsigned k = 0; k < FIXUP_TABLE_ROWS; ++k) {
        for (int delta = -1; delta <= 1; ++delta) {
            const uint32_t key = table[k].fixup + uint32_t(delta);
            for (uint32_t language = 0; language <= LANGUAGES; ++language) {
                for (uint32_t position = 0; position <= 2; ++position) {
                    int expected = NONE;
                    for (unsigned i = 0; i < FIXUP_TABLE_ROWS && expected == NONE; ++i) {
                        const TextFixupEntry& r = table[i];
                        if (r.fixup == key &&
                            (r.language == language || r.language == 18 || language == 18) &&
                            (r.position == position || r.position == 2 || position == 2))
                            expected = int(i);
                    }
                    ASSERT_EQ(RowOf(TextFixupFind(key, language, position)), expected)
                        << std::hex << key << std::dec << " " << language << " " << position;
                }
            }
        }
    }
}

// Rows copied whole: language, type, key and position.
TEST(TextFixupTest, RowsHoldTheirFields) {
    struct Row {
        unsigned index;
        TextFixupEntry entry;
    };
    const Row rows[] = {
        {0, {18, 4, 0x0477E01A, 1}},  {6, {1, 6, 0x0F42F2A2, 2}},   {11, {0, 5, 0x2D1887E4, 2}},
        {25, {18, 4, 0x48D633B8, 2}}, {37, {18, 2, 0x81FF8DB2, 0}}, {46, {5, 3, 0xAF66AC63, 0}},
        {54, {18, 3, 0xE87B47C7, 0}}, {55, {18, 0, 0xE87B47E7, 2}}, {58, {2, 3, 0xF86832CC, 0}},
    };
    const TextFixupEntry* table = TextFixupGetTable();
    for (const Row& r : rows) {
        const TextFixupEntry& t = table[r.index];
        EXPECT_EQ(t.language, r.entry.language) << r.index;
        EXPECT_EQ(t.type, r.entry.type) << r.index;
        EXPECT_EQ(t.fixup, r.entry.fixup) << r.index;
        EXPECT_EQ(t.position, r.entry.position) << r.index;
    }
    unsigned byType[7] = {};
    for (unsigned i = 0; i < FIXUP_TABLE_ROWS; ++i)
        ++byType[table[i].type];
    const unsigned expectedByType[7] = {1, 4, 1, 18, 14, 16, 5};
    for (unsigned type = 0; type < 7; ++type)
        EXPECT_EQ(byType[type], expectedByType[type]) << "type " << type;
}

// The tags as localised strings write them reach their rows through the string hash, in any
// letter case.
TEST(TextFixupTest, TagTextsHashToTheirKeys) {
    struct Tag {
        const char16_t* text;
        int row;
    };
    const Tag tags[] = {
        {u"m", 1},      {u"pn", 8},     {u"pf", 9},   {u"den", 10},  {u"an", 11},   {u"nosep", 12},
        {u"s", 13},     {u"f", 18},     {u"en", 21},  {u"un", 22},   {u"plur", 25}, {u"a", 26},
        {u"eines", 27}, {u"el", 28},    {u"i", 31},   {u"er", 33},   {u"sep", 34},  {u"der", 35},
        {u"des", 38},   {u"einen", 39}, {u"n", 41},   {u"sing", 43}, {u"le", 44},   {u"p", 45},
        {u"ein", 47},   {u"the", 48},   {u"al", 49},  {u"pm", 50},   {u"dem", 51},  {u"il", 53},
        {u"\"", 54},    {u"x", 58},     {u"THE", 48}, {u"Sep", 34},  {u"einem", 7}, {u"e", 4},
    };
    const TextFixupEntry* table = TextFixupGetTable();
    for (const Tag& t : tags)
        EXPECT_EQ(StrHashI(t.text), table[t.row].fixup) << "row " << t.row;
}

} // namespace
