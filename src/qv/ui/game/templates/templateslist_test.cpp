/*
 * Checks the template list's rules as plain functions, without a control or a store: entry codes,
 * sort order, folder moves, refused or malformed paths and text colours. The path tests carry one
 * buffer through several moves, so each step depends on the result of the one before.
 */
#include "qv/ui/game/templates/templateslist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace templateslisttest {

TEST(TemplatesListTest, EntryCodesCarryTheKindInBitZero) {
    EXPECT_EQ(TemplatesListEntryCode(0, false), 0u); // ".."
    EXPECT_EQ(TemplatesListEntryCode(7, false), 14u);
    EXPECT_EQ(TemplatesListEntryCode(7, true), 15u);
    EXPECT_TRUE(TemplatesListCodeIsTemplate(15));
    EXPECT_FALSE(TemplatesListCodeIsTemplate(14));
    EXPECT_EQ(TemplatesListCodeId(15), 7u);
}

// Keeps only the low byte of each character, which is enough for the ASCII names used here and
// lets them be compared and printed as ordinary strings.
std::string Narrow(const char16_t* s) {
    std::string out;
    while (*s)
        out += char(*s++);
    return out;
}

TEST(TemplatesListTest, OrderPutsFoldersFirstAndUnusableTemplatesLast) {
    const std::vector<TemplatesListSortKey> keys = {
        {false, false, true, u"Broken"},   {false, false, false, u"build 10"},
        {true, false, false, u"\\pvp 10"}, {false, false, false, u"build 9"},
        {true, true, false, u".."},        {true, false, false, u"\\pvp 9"},
        {false, false, true, u"Another"},  {false, false, false, u"zed"},
    };
    std::vector<TemplatesListSortKey> sorted = keys;
    // The arguments are swapped because TemplatesListSortAfter(b, a) is true when a goes before b,
    // which is what the sort expects. The expected names also pin number order: "build 9" comes
    // before "build 10", where a plain character comparison would reverse them.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return TemplatesListSortAfter(b, a); });
    std::vector<std::string> names;
    for (const auto& k : sorted)
        names.push_back(Narrow(k.sortName));
    EXPECT_EQ(names, (std::vector<std::string>{"..", "\\pvp 9", "\\pvp 10", "build 9", "build 10",
                                               "zed", "Another", "Broken"}));
    // An entry must never sort after itself, or the comparison would not be a valid order for the
    // standard sort.
    for (const auto& a : keys)
        EXPECT_FALSE(TemplatesListSortAfter(a, a)) << Narrow(a.sortName);
}

TEST(TemplatesListTest, MovesIntoAndOutOfFolders) {
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = u"\\";
    EXPECT_TRUE(TemplatesListPathIsRoot(path));
    EXPECT_FALSE(TemplatesListPathUp(path));
    ASSERT_TRUE(TemplatesListPathInto(path, TEMPLATES_LIST_PATH_CHARS, u"\\pvp"));
    EXPECT_EQ(std::u16string(path), u"\\pvp\\");
    // The name is given from the store folder, not from the current one, so "\pvp" is repeated
    // here and must not appear twice in the result.
    ASSERT_TRUE(TemplatesListPathInto(path, TEMPLATES_LIST_PATH_CHARS, u"\\pvp\\monks"));
    EXPECT_EQ(std::u16string(path), u"\\pvp\\monks\\");
    EXPECT_TRUE(TemplatesListPathUp(path));
    EXPECT_EQ(std::u16string(path), u"\\pvp\\");
    EXPECT_TRUE(TemplatesListPathUp(path));
    EXPECT_TRUE(TemplatesListPathIsRoot(path));
}

TEST(TemplatesListTest, RefusesFolderNamesThatDoNotFitAndRepairsMalformedPaths) {
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = u"\\pvp\\";
    // 259 characters with the leading backslash need 259 + 2 = 261 places, one more than the
    // buffer has. Dropping one gives 258 + 2 = 260, an exact fit, and a path of 259 characters.
    std::u16string longName(TEMPLATES_LIST_PATH_CHARS - 1, u'a');
    longName[0] = u'\\';
    EXPECT_FALSE(TemplatesListPathInto(path, TEMPLATES_LIST_PATH_CHARS, longName.c_str()));
    EXPECT_FALSE(TemplatesListPathInto(path, TEMPLATES_LIST_PATH_CHARS, u""));
    // Both refusals, too long and empty, must leave the earlier path as it was.
    EXPECT_EQ(std::u16string(path), u"\\pvp\\");
    longName.pop_back();
    ASSERT_TRUE(TemplatesListPathInto(path, TEMPLATES_LIST_PATH_CHARS, longName.c_str()));
    EXPECT_EQ(std::u16string(path).size(), TEMPLATES_LIST_PATH_CHARS - 1);
    // A name without its leading backslash still makes a well-formed path.
    ASSERT_TRUE(TemplatesListPathInto(path, TEMPLATES_LIST_PATH_CHARS, u"mine"));
    EXPECT_EQ(std::u16string(path), u"\\mine\\");

    char16_t bad[TEMPLATES_LIST_PATH_CHARS] = u"no slashes";
    // Repairing a path counts as a move, so the result is true although the path ends at the root.
    EXPECT_TRUE(TemplatesListPathUp(bad));
    EXPECT_TRUE(TemplatesListPathIsRoot(bad));
}

TEST(TemplatesListTest, UnusableTemplatesAreGreyed) {
    struct Case {
        bool selected, unusable;
        uint32_t color;
    };
    const Case cases[] = {
        {false, false, 0xFFF0F0F0},
        {true, false, 0xFFFFEAB8},
        {false, true, 0xFFA0A0A0},
        {true, true, 0xFFB4B4B4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemplatesListEntryTextColor(c.selected, c.unusable), c.color)
            << c.selected << c.unusable;
}

} // namespace templateslisttest
} // namespace
