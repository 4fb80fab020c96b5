/*
 * Pins down the decision rules of the party search window: which buttons a selection shows or
 * disables, which listings are hidden and in what order the rest appear, what a post sends and how
 * a server entry is read. Most tests run a table of cases through one plain function, so a new
 * rule usually means a new row. No test here creates a frame. The last test is the one that
 * touches shared state: it replaces the installed commander procs and has to uninstall them again.
 */
#include "ui/game/party/ptsearchsvc.h"

#include "ui/game/agents/gmagentcommander.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {
namespace ptsearchsvctest {

// These are mask bits, so a row can join several with |. They are not button numbers;
// PtSearchButtonOfBit turns a single bit into one.
constexpr uint32_t ACCEPT = PT_SEARCH_BTN_ACCEPT, DECLINE = PT_SEARCH_BTN_DECLINE,
                   ASK = PT_SEARCH_BTN_ASK, CANCEL = PT_SEARCH_BTN_CANCEL,
                   WHISPER = PT_SEARCH_BTN_WHISPER, REPORT = PT_SEARCH_BTN_REPORT;

TEST(PtSearchRules, PartyButtonsBySelectionStandingAndRequests) {
    // The rows fill the state by position: the selected and the own listing, the leader flag, two
    // request flags, a flag that disables REPORT, two party sizes and the limit. Sizes 4 and 4 fit
    // a limit of 8, so ACCEPT and ASK stay enabled. Sizes 5 and 4 make 9 and disable them, while
    // DECLINE stays usable.
    const struct {
        PtSearchPartyState s;
        uint32_t shown, disabled;
    } cases[] = {
        // No selection shows nothing.
        {{0, 3, true, true, false, false, 1, 1, 8}, 0, 0},
        // A member sees whisper and report only.
        {{5, 3, false, true, true, false, 1, 1, 8}, WHISPER | REPORT, 0},
        {{5, 3, false, false, false, true, 1, 1, 8}, WHISPER | REPORT, REPORT},
        // The own listing: whisper only, disabled for the leader.
        {{3, 3, false, false, false, false, 1, 1, 8}, WHISPER, 0},
        {{3, 3, true, true, true, false, 1, 1, 8}, WHISPER, WHISPER},
        // The leader, by the requests between the listings.
        {{5, 3, true, true, true, false, 1, 1, 8}, WHISPER | REPORT, 0},
        {{5, 3, true, false, true, false, 1, 1, 8}, WHISPER | REPORT | CANCEL, 0},
        {{5, 3, true, true, false, false, 4, 4, 8}, WHISPER | REPORT | ACCEPT | DECLINE, 0},
        {{5, 3, true, true, false, false, 5, 4, 8}, WHISPER | REPORT | ACCEPT | DECLINE, ACCEPT},
        {{5, 3, true, false, false, false, 4, 4, 8}, WHISPER | REPORT | ASK, 0},
        {{5, 3, true, false, false, false, 5, 4, 8}, WHISPER | REPORT | ASK, ASK},
        {{5, 0, true, false, false, true, 1, 1, 8}, WHISPER | REPORT | ASK, REPORT},
        // Counts from the server cannot wrap the size test.
        {{5, 3, true, false, false, false, 1, 0xFFFFFFFF, 8}, WHISPER | REPORT | ASK, ASK},
    };
    int row = 0;
    for (const auto& c : cases) {
        // Both masks are compared whole, so a button that appears without being expected fails the
        // row just as a missing one does.
        const PtSearchButtons b = PtSearchPartyButtons(c.s);
        EXPECT_EQ(b.shown, c.shown) << row;
        EXPECT_EQ(b.disabled, c.disabled) << row;
        // The row advances in a statement of its own because gtest evaluates a streamed message
        // only when the expectation fails.
        ++row;
    }
}

TEST(PtSearchRules, HeroAndHenchmanButtons) {
    // The second argument decides which half of the pair is disabled: remove while it is false,
    // add once it is true. Both buttons stay shown in either case.
    const uint32_t add = PT_SEARCH_BTN_ADD_HERO, hire = PT_SEARCH_BTN_ADD_HENCHMAN,
                   remove = PT_SEARCH_BTN_REMOVE;
    EXPECT_EQ(PtSearchHeroButtons(false, false).shown, 0u);
    EXPECT_EQ(PtSearchHeroButtons(true, false).shown, add | remove);
    EXPECT_EQ(PtSearchHeroButtons(true, false).disabled, remove);
    EXPECT_EQ(PtSearchHeroButtons(true, true).disabled, add);
    // Henchmen have one more condition than heroes: if either of the first two arguments is false,
    // nothing is shown.
    EXPECT_EQ(PtSearchHenchmanButtons(false, true, false).shown, 0u);
    EXPECT_EQ(PtSearchHenchmanButtons(true, false, false).shown, 0u);
    EXPECT_EQ(PtSearchHenchmanButtons(true, true, false).shown, hire | remove);
    EXPECT_EQ(PtSearchHenchmanButtons(true, true, false).disabled, remove);
    EXPECT_EQ(PtSearchHenchmanButtons(true, true, true).disabled, hire);
}

TEST(PtSearchRules, ButtonOfEachMaskBit) {
    // The button number is not the bit's index: bit 2 gives button 0, bit 3 gives 3 and bit 4
    // gives 5. Counting shifts would therefore not do.
    const uint32_t expected[] = {1, 2, 0, 3, 5, 6, 7, 8, 9};
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(PtSearchButtonOfBit(1u << i), expected[i]) << i;
    // 0x200 is the first bit past the nine known ones and 0x3 has two bits set. The function
    // answers only for exactly one known bit.
    EXPECT_EQ(PtSearchButtonOfBit(0x200), PT_SEARCH_NO_BUTTON);
    EXPECT_EQ(PtSearchButtonOfBit(0x3), PT_SEARCH_NO_BUTTON);
}

TEST(PtSearchRules, LanguageFilter) {
    // The first row is the hidden case, and each of the next six changes one input of it and
    // becomes visible. In the last row, language 0xFFFFFFFF and district -1 have the same 32 bits
    // but must still count as different, so casting one to the other's type and comparing would
    // fail.
    const struct {
        uint32_t territory;
        bool a, b, showAll;
        uint32_t language;
        int32_t district;
        bool hidden;
    } cases[] = {
        {2, false, false, false, 3, 0, true},
        {2, false, false, false, 0, 0, false},
        {2, true, false, false, 3, 0, false},
        {2, false, true, false, 3, 0, false},
        {2, false, false, true, 3, 0, false},
        {0, false, false, false, 3, 0, false},
        {3, false, false, false, 3, 0, false},
        // A language the district cannot have is still another language.
        {2, false, false, false, 0xFFFFFFFF, -1, true},
    };
    int row = 0;
    for (const auto& c : cases)
        EXPECT_EQ(PtSearchHidden(c.territory, c.a, c.b, c.showAll, c.language, c.district),
                  c.hidden)
            << row++;
}

TEST(PtSearchRules, SortPutsRequestGroupsFirstThenOrder) {
    // The name is the place where the item must end up, so the sorted names read 1 to 7. Items
    // with both flags come first, then those with only b, only a and neither. Within a group the
    // lower order wins, so order 9 with only b still lands third, ahead of order 2 with only a.
    struct Item {
        bool a, b;
        uint32_t order;
        int name;
    };
    std::vector<Item> items = {
        {false, false, 1, 7}, {true, false, 5, 5}, {false, true, 9, 3},  {true, true, 4, 2},
        {true, false, 2, 4},  {true, true, 1, 1},  {false, false, 0, 6},
    };
    // std::sort needs a strict ordering. If the rule answered true for equal keys, x and y would
    // each go before the other and the sort would be undefined.
    std::sort(items.begin(), items.end(), [](const Item& x, const Item& y) {
        // y goes before x exactly when the handler says so for (x, y).
        return PtSearchSecondFirst(PtSearchGroup(y.a, y.b), y.order, PtSearchGroup(x.a, x.b),
                                   x.order);
    });
    std::vector<int> names;
    for (const Item& i : items)
        names.push_back(i.name);
    EXPECT_EQ(names, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(PtSearchSecondFirst(1, 3, 1, 3)); // equal keys keep their places
}

TEST(PtSearchRules, SizeTextByRoomAndSecondCount) {
    // Own size and members are added and held against max: 2 + 3 is below 8, 5 + 3 meets it and 5
    // + 4 exceeds it, each with its own text. For the own listing nothing is added, so 5 and 4
    // still give the first text. A nonzero second count switches to another set, with separate
    // texts for tooltip and list. In the last row 1 + 0xFFFFFFFF would wrap to 0 in 32 bits, yet
    // it must count as too large.
    const struct {
        bool own;
        uint32_t ownSize, members, max, second;
        bool tooltip;
        uint32_t text;
    } cases[] = {
        {false, 2, 3, 8, 0, false, 52271},          {false, 5, 3, 8, 0, false, 52272},
        {false, 5, 4, 8, 0, false, 52273},          {true, 5, 4, 8, 0, false, 52271},
        {false, 2, 3, 8, 1, true, 57787},           {false, 2, 3, 8, 1, false, 57788},
        {false, 5, 3, 8, 2, true, 57789},           {false, 5, 3, 8, 2, false, 57790},
        {false, 6, 3, 8, 2, true, 57791},           {false, 6, 3, 8, 2, false, 57792},
        {false, 1, 0xFFFFFFFF, 8, 0, false, 52273},
    };
    int row = 0;
    for (const auto& c : cases)
        EXPECT_EQ(PtSearchSizeText(c.own, c.ownSize, c.members, c.max, c.second, c.tooltip), c.text)
            << row++;
}

TEST(PtSearchRules, CategoryPrefsAndPartiesAllowed) {
    // The preferences do not simply count up with the category: the last one maps to 38, below the
    // others. A category past the table gives 0.
    const uint32_t prefs[] = {39, 40, 41, 42, 38};
    for (uint32_t c = 0; c < 5; ++c)
        EXPECT_EQ(PtSearchCategoryPref(c), prefs[c]);
    EXPECT_EQ(PtSearchCategoryPref(5), 0u);
    EXPECT_TRUE(PtSearchPartiesAllowed(0, 8, 8));
    EXPECT_FALSE(PtSearchPartiesAllowed(4, 8, 8));
    EXPECT_FALSE(PtSearchPartiesAllowed(0, 1, 8));
    EXPECT_FALSE(PtSearchPartiesAllowed(0, 8, 1));
}

TEST(PtSearchRules, NextEnabledTabSearchesCyclically) {
    // The search starts at the wish and wraps around: from 2 with only tab 1 enabled it tries 2, 0
    // and 1. With no tab enabled the wish itself comes back, so the result alone does not prove
    // that a tab is enabled.
    const struct {
        uint32_t wish;
        bool enabled[3];
        uint32_t tab;
    } cases[] = {
        {0, {true, true, true}, 0},   {0, {false, true, false}, 1}, {2, {true, false, false}, 0},
        {1, {false, false, true}, 2}, {2, {false, true, false}, 1}, {1, {false, false, false}, 1},
        {7, {false, true, true}, 1}, // a wish past the tabs starts at the first
    };
    int row = 0;
    for (const auto& c : cases)
        EXPECT_EQ(PtSearchNextEnabledTab(c.wish, c.enabled), c.tab) << row++;
}

TEST(PtSearchRules, PostingSendsOnlyWhatChanged) {
    // The two long texts differ only at index 35, so comparing them to their ends would plan a
    // needless post.
    char16_t longText[40];
    for (char16_t& ch : longText)
        ch = u'x';
    longText[39] = 0;
    char16_t longOther[40];
    std::copy(std::begin(longText), std::end(longText), longOther);
    longOther[35] = u'y'; // past the compared characters
    // A changed text outranks a changed category: going from "hi" in 1 to "hi!" in 3 sends the
    // whole listing, not just the category. A null new text counts as equal to an empty own text,
    // while a null own text leads to a full post.
    const struct {
        const char16_t* own;
        uint32_t ownCategory;
        const char16_t* text;
        uint32_t category;
        uint32_t plan;
    } cases[] = {
        {nullptr, 0, u"hi", 1, PT_SEARCH_POST_LISTING},
        {u"hi", 1, u"hi", 1, PT_SEARCH_POST_NOTHING},
        {u"hi", 1, u"hi", 3, PT_SEARCH_POST_CATEGORY},
        {u"hi", 1, u"ho", 1, PT_SEARCH_POST_LISTING},
        {u"hi", 1, u"hi!", 3, PT_SEARCH_POST_LISTING},
        {u"", 1, nullptr, 1, PT_SEARCH_POST_NOTHING},
        {longText, 2, longOther, 2, PT_SEARCH_POST_NOTHING},
    };
    int row = 0;
    for (const auto& c : cases)
        EXPECT_EQ(PtSearchPostPlan(c.own, c.ownCategory, c.text, c.category), c.plan) << row++;
}

TEST(PtSearchRules, ReadListingTerminatesServerTexts) {
    // Every number is different, so a listing field filled from the wrong entry member fails its
    // check.
    PartySearchEntry e{};
    e.index = 9;
    e.e = 2;
    e.f = 1;
    e.a = 3;
    e.b = 4;
    e.c = 5;
    e.d = 6;
    e.g = 7;
    e.h = 8;
    e.i = 20;
    e.j = 11;
    // Both texts are filled to their last element and carry no terminator. The expected lengths of
    // 31 and 19 show that the reader has to end them itself.
    for (char16_t& ch : e.name)
        ch = u'd';
    for (char16_t& ch : e.name2)
        ch = u'o';
    PtSearchListing l;
    // ASSERT stops the test here on failure, since the checks below would otherwise look at a
    // listing that was never filled.
    ASSERT_TRUE(PtSearchReadListing(&e, &l));
    EXPECT_EQ(std::u16string(l.description), std::u16string(31, u'd'));
    EXPECT_EQ(std::u16string(l.owner), std::u16string(19, u'o'));
    EXPECT_EQ(l.searchId, 9u);
    EXPECT_EQ(l.category, 2u);
    EXPECT_EQ(l.flags, 1u);
    EXPECT_EQ(l.district, 3u);
    EXPECT_EQ(l.language, 4u);
    EXPECT_EQ(l.members, 5u);
    EXPECT_EQ(l.second, 6u);
    EXPECT_EQ(l.primary, 7u);
    EXPECT_EQ(l.secondary, 8u);
    EXPECT_EQ(l.level, 20u);
    EXPECT_EQ(l.order, 11u);
    EXPECT_FALSE(PtSearchReadListing(nullptr, &l));
}

// An agent's profession text has one owner for every window that shows it: the henchman
// entries ask the same service as the commanders and the party entries.
TEST(PtSearchRules, AgentProfessionTextIsTheCommandersOne) {
    // Static storage lets the lambda use the text without a capture, which it needs to convert to
    // a plain function pointer. The checks compare addresses, so an equal copy of the text would
    // not pass.
    static const char16_t s_text[] = u"prof";
    // Starting from the installed procs leaves every other entry as it was.
    GmCommanderProcs procs = GmCommanderSvc();
    procs.professionText = [](uint32_t agent) -> const char16_t* {
        return agent == 7 ? s_text : nullptr;
    };
    GmCommanderInstall(&procs);
    PtSearchSvcInstall(nullptr);
    EXPECT_EQ(PtSearchSvc().agentProfessionText(7), s_text);
    EXPECT_EQ(PtSearchSvc().agentProfessionText(8), nullptr);
    // procs is a local whose address was handed over, so it is uninstalled before it goes out of
    // scope.
    GmCommanderInstall(nullptr);
}

} // namespace ptsearchsvctest
} // namespace
