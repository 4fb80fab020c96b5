/*
 * Checks the page choices, the list building and the reset-result reader by calling them directly
 * with tables of inputs and expected results. Accounts are put together from single access bits,
 * and their values come from a file-wide map that the fixture empties before each test. Lists are
 * mostly compared as bare text ids in order, so a missing, extra or misplaced line fails alike.
 */
#include "ui/account/acteditlists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {
namespace acteditliststest {

constexpr uint64_t Bit(uint32_t n) {
    return uint64_t(1) << n;
}

// The value callback is a plain function pointer that receives only an id, so its data has to be
// reachable from file scope.
std::map<uint16_t, uint16_t> s_values;
// Uses find and not operator[], which would add an entry for every id the builder asks about.
uint16_t Value(uint16_t id) {
    const auto it = s_values.find(id);
    return it == s_values.end() ? 0 : it->second;
}

constexpr uint32_t RESTRICTION = 123;

// Takes the access masks first because nearly every test varies them; the struct itself starts
// with territory and kind.
ActEditAccount Account(uint64_t a, uint64_t b, uint32_t territory = 0, uint32_t kind = 0) {
    return ActEditAccount{territory, kind, a, b, Value};
}

// Counted lines all carry text 120, so the inner text is taken for them to keep them apart.
std::vector<uint32_t> Texts(const std::vector<ActEditLine>& lines) {
    std::vector<uint32_t> texts;
    for (const ActEditLine& line : lines)
        texts.push_back(line.counted ? line.countedText : line.text);
    return texts;
}

class ActEditListsTest : public ::testing::Test {
  protected:
    // The map outlives the fixture object, so values set by one test would otherwise show up in
    // the next.
    void SetUp() override { s_values.clear(); }
};

// The first three rows use kind 8, which without a style opens the play page, so they show that a
// style wins. Kind 11 lies between two listed kinds and must still fall to the default.
TEST_F(ActEditListsTest, FirstPageByStyleAndAccountKind) {
    const struct {
        uint32_t styles, kind, state;
    } cases[] = {
        {ACT_EDIT_STYLE_CONTENT, 8, ACT_EDIT_STATE_CONTENT},
        {ACT_EDIT_STYLE_CONTENT | ACT_EDIT_STYLE_RESET, 8, ACT_EDIT_STATE_CONTENT},
        {ACT_EDIT_STYLE_RESET, 8, ACT_EDIT_STATE_RESET},
        {0, 4, ACT_EDIT_STATE_COIN_B},
        {0, 13, ACT_EDIT_STATE_COIN_B},
        {0, 8, ACT_EDIT_STATE_PLAY},
        {0, 9, ACT_EDIT_STATE_COIN_A},
        {0, 10, ACT_EDIT_STATE_CONTENT_BILLED},
        {0, 12, ACT_EDIT_STATE_CONTENT_BILLED},
        {0, 0, ACT_EDIT_STATE_DEFAULT},
        {0, 11, ACT_EDIT_STATE_DEFAULT},
        {0, 0xFFFFFFFF, ACT_EDIT_STATE_DEFAULT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActEditInitialState(c.styles, c.kind), c.state) << c.styles << " " << c.kind;
}

// ACT_EDIT_STATE_DEFAULT and ACT_EDIT_STATE_DEFAULT_NAME have no row in the page table and so test
// its fallback pages 3 and 2. Button 7 is no overview button and gives no page.
TEST_F(ActEditListsTest, OverviewButtonsChooseAWebPage) {
    const struct {
        uint32_t button, state, next;
    } cases[] = {
        {ACT_EDIT_BTN_ACCOUNT_NAME, ACT_EDIT_STATE_DEFAULT_NAME, 5},
        {ACT_EDIT_BTN_ACCOUNT_NAME, ACT_EDIT_STATE_DEFAULT, 11},
        {ACT_EDIT_BTN_ACCOUNT_NAME, ACT_EDIT_STATE_PLAY, 11},
        {ACT_EDIT_BTN_PASSWORD, ACT_EDIT_STATE_CONTENT_BILLED, 4},
        {ACT_EDIT_BTN_PASSWORD, ACT_EDIT_STATE_COIN_A, 7},
        {ACT_EDIT_BTN_PASSWORD, ACT_EDIT_STATE_COIN_B, 6},
        {ACT_EDIT_BTN_PASSWORD, ACT_EDIT_STATE_COIN_C, 9},
        {ACT_EDIT_BTN_PASSWORD, ACT_EDIT_STATE_PLAY, ACT_EDIT_NO_STATE},
        {ACT_EDIT_BTN_PASSWORD, ACT_EDIT_STATE_DEFAULT, 3},
        {ACT_EDIT_BTN_ADDRESS, ACT_EDIT_STATE_COIN_C, 8},
        {ACT_EDIT_BTN_ADDRESS, ACT_EDIT_STATE_PLAY, 10},
        {ACT_EDIT_BTN_ADDRESS, ACT_EDIT_STATE_DEFAULT_NAME, 2},
        {7, ACT_EDIT_STATE_DEFAULT, ACT_EDIT_NO_STATE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ActEditOverviewNext(c.button, c.state), c.next) << c.button << " " << c.state;
        // Every page an overview button chooses is one of the web site's.
        if (c.next != ACT_EDIT_NO_STATE) {
            EXPECT_GE(c.next, uint32_t(ACT_EDIT_WEB_FIRST));
            EXPECT_LE(c.next, uint32_t(ACT_EDIT_WEB_LAST));
        }
    }
}

// Bit 62 is set beside real chapters to show that it adds no line. Bit 1 is left out, so chapter 2
// is skipped and the rest close up in table order.
TEST_F(ActEditListsTest, ChaptersOwnedGoToTheMajorListWithTheirChapter) {
    const ActEditLists lists =
        ActEditBuildLists(Account(Bit(0) | Bit(2) | Bit(62), Bit(17)), RESTRICTION);
    // An ASSERT, since the loop below indexes three lines.
    ASSERT_EQ(lists.major.size(), 3u);
    const uint32_t texts[] = {91, 51763, 57877}, chapters[] = {1, 3, 4};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lists.major[i].text, texts[i]) << i;
        EXPECT_EQ(lists.major[i].chapter, chapters[i]) << i;
    }
}

TEST_F(ActEditListsTest, EmptyListsGetTheirStandInTexts) {
    const struct {
        const char* name;
        uint64_t a;
        std::vector<uint32_t> major;
    } cases[] = {
        {"no access", 0, {RESTRICTION}},
        // The restricted bit is never a line itself and keeps the restriction text away.
        {"restricted", Bit(62), {}},
    };
    for (const auto& c : cases) {
        const ActEditLists lists = ActEditBuildLists(Account(c.a, 0), RESTRICTION);
        EXPECT_EQ(Texts(lists.major), c.major) << c.name;
        EXPECT_EQ(Texts(lists.minor), std::vector<uint32_t>{124}) << c.name;
    }
}

// Access-B bit 7 has a row in each of the four regional groups, and the territory selects one.
// Territory 3 gives 1 << 3 = 0x8, which lies in 0x68, hence 8813.
TEST_F(ActEditListsTest, RegionalExtrasFollowTheHomeTerritory) {
    const struct {
        uint32_t territory;
        std::vector<uint32_t> minor;
    } cases[] = {
        {1, {118}},  {4, {8812}}, {3, {8813}}, {5, {8813}}, {6, {8813}},
        {0, {31829}}, {2, {31829}},
        // A territory past the masks' width matches no regional row.
        {40, {124}},
    };
    for (const auto& c : cases) {
        const ActEditLists lists = ActEditBuildLists(Account(Bit(0), Bit(7), c.territory), 0);
        EXPECT_EQ(Texts(lists.minor), c.minor) << c.territory;
    }
}

// In "trial bought" the owned text is shown, so the trial no longer counts as one and the major
// list falls back to the restriction text instead of 125. In the last row, bit 58 marks the first
// trial as owned while the second, without bit 38, keeps its plain text.
TEST_F(ActEditListsTest, TrialsShowTheirOwnedTextOnceBought) {
    const struct {
        const char* name;
        uint64_t a, b;
        std::vector<uint32_t> major, minor;
    } cases[] = {
        {"trial only", 0, Bit(28), {125}, {43667}},
        {"trial bought", 0, Bit(28) | Bit(60), {RESTRICTION}, {43668}},
        {"trial beside an owned chapter", Bit(0), Bit(28), {91}, {43667}},
        {"two trials, one bought", Bit(1), Bit(23) | Bit(58) | Bit(37), {92}, {43668, 82402}},
    };
    for (const auto& c : cases) {
        const ActEditLists lists = ActEditBuildLists(Account(c.a, c.b), RESTRICTION);
        EXPECT_EQ(Texts(lists.major), c.major) << c.name;
        EXPECT_EQ(Texts(lists.minor), c.minor) << c.name;
    }
}

TEST_F(ActEditListsTest, AccountValuesWithATextAreListedCountedOrNot) {
    // Eight values go in and five lines come out, because 35, 133 and 500 lie in no range. Ids 9
    // and 15 are the two ends of one range: 44147 + 6 = 44153.
    s_values = {{1, 3}, {9, 1}, {15, 1}, {35, 5}, {90, 2}, {133, 1}, {134, 7}, {500, 1}};
    const ActEditLists lists = ActEditBuildLists(Account(Bit(0), 0), 0);
    ASSERT_EQ(lists.minor.size(), 5u);
    const struct {
        uint32_t text;
        bool counted;
        uint32_t count;
    } expect[] = {{121, true, 3}, {44147, false, 0}, {44153, false, 0}, {87526, true, 2},
                  {100281, true, 7}};
    for (size_t i = 0; i < 5; ++i) {
        const ActEditLine& line = lists.minor[i];
        EXPECT_EQ(line.counted, expect[i].counted) << i;
        EXPECT_EQ(line.counted ? line.countedText : line.text, expect[i].text) << i;
        if (line.counted) {
            EXPECT_EQ(line.text, ACT_EDIT_TEXT_COUNTED) << i;
            EXPECT_EQ(line.count, expect[i].count) << i;
        }
        EXPECT_EQ(line.chapter, ACT_EDIT_NO_CHAPTER) << i;
    }
}

TEST_F(ActEditListsTest, ResetResultIsReadOnlyAsFarAsItGoes) {
    // The members sit back to back, four error bytes and then the characters, as the reader
    // expects them. Eighty characters are more than the result's 64, so the cap is put to use.
    struct Record {
        uint8_t error[4];
        char16_t address[80];
    } record{};
    // Two different nonzero bytes show the byte order: 84 + 1 * 256 = 340, which is 0x154.
    record.error[0] = 84;
    record.error[1] = 1;
    for (char16_t& ch : record.address)
        ch = u'a';
    // The sizes sit around the reader's limits. The full record holds (164 - 4) / 2 = 80
    // characters, of which 63 are kept so that the terminator still fits.
    const struct {
        const char* name;
        uint32_t bytes;
        bool read;
        size_t chars;
    } cases[] = {
        {"nothing", 0, false, 0},       {"part of the error", 3, false, 0},
        {"only the error", 4, true, 0}, {"half a character", 5, true, 0},
        {"three characters", 10, true, 3}, {"past the field", sizeof record, true, 63},
    };
    for (const auto& c : cases) {
        ActEditResetResult out;
        // The fill makes anything the reader leaves unwritten visible, so the failing rows also
        // show that the result is cleared before the size is checked.
        memset(&out, 0xAB, sizeof out);
        EXPECT_EQ(ActEditReadResetResult(&record, c.bytes, &out), c.read) << c.name;
        EXPECT_EQ(out.error, c.read ? 0x154u : 0u) << c.name;
        EXPECT_EQ(std::u16string(out.address), std::u16string(c.chars, u'a')) << c.name;
    }
    // The characters after the zero are still 'a', so reading on past the terminator would show.
    record.address[2] = 0;
    ActEditResetResult out;
    ASSERT_TRUE(ActEditReadResetResult(&record, sizeof record, &out));
    EXPECT_EQ(std::u16string(out.address), u"aa");
    // The size is large enough here, so only the null pointer can make the read fail.
    EXPECT_FALSE(ActEditReadResetResult(nullptr, 100, &out));
}

} // namespace acteditliststest
} // namespace
