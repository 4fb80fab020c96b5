/*
 * Runs the search window's party list page and its pieces as live frames against a fake search
 * service, s_search. Tests that use the page put listings into the fake, call MakeList, then
 * change the fake and send the matching message, since editing the fake alone tells the frames
 * nothing. The helpers then walk from m_list through the view and a category down to an entry, so
 * they need MakeList first. Results are read back as counts, entry state, order, visibility,
 * texts, sizes and recorded notifications.
 */
#include "ui/game/party/ptsearch.h"

#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "text/coded.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/party/ptsearch_test_util.h"

#include <gtest/gtest.h>

namespace {
namespace ptsearchlisttest {

using pssearchtest::Listing;
using pssearchtest::s_search;
using pssearchtest::W;

// Holds one page at a time in m_list, which is 0 until MakeList runs. The helpers look frames up
// anew on each call, because an entry can move to another category and then has a different frame.
class PtSearchListTest : public pssearchtest::SearchTest {
  protected:
    uint32_t MakeList() {
        m_list = Ctl(PtSearchPartyListProc, 0, 0, 0, 600, 400);
        return m_list;
    }
    uint32_t Categories() const {
        return PtSearchViewList(FrameGetChild(m_list, PT_SEARCH_LIST_CHILD_VIEW));
    }
    // Answers 0 when the view has no list, so that a missing page shows up as a missing category.
    uint32_t Category(uint32_t c) const {
        const uint32_t list = Categories();
        return list ? CtlFrameListGetItemFrameId(list, c) : 0;
    }
    bool CategoryShown(uint32_t c) const { return CtlFrameListIsItemShown(Categories(), c); }
    uint32_t Entries(uint32_t c) const {
        return FrameGetChild(Category(c), PT_SEARCH_CATEGORY_CHILD_LIST);
    }
    // Entries are stored in a category's list under their search id, so a listing's id and
    // category are enough to find its frame.
    uint32_t Entry(uint32_t c, uint32_t id) const {
        const uint32_t list = Entries(c);
        return list ? CtlFrameListGetItemFrameId(list, id) : 0;
    }
    std::pair<uint32_t, uint32_t> Counts(uint32_t c) const {
        // Both start at 99, not 0, so that a call which leaves them unwritten can't pass for an
        // empty category. The check below is an EXPECT because an ASSERT can't be used in a
        // function that returns a value.
        uint32_t total = 99, shown = 99;
        EXPECT_TRUE(PtSearchGetCategoryCounts(Category(c), &total, &shown));
        return {total, shown};
    }
    // The ids of a category's entries in list order.
    std::vector<uint32_t> Order(uint32_t c) const {
        std::vector<uint32_t> ids;
        uint32_t frame = 0, code = 0;
        CtlFrameListGetRelatedItem(Entries(c), CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        while (frame) {
            ids.push_back(code);
            // Reset on each round: when there is no further item, next stays 0 and ends the walk.
            uint32_t next = 0;
            CtlFrameListGetRelatedItem(Entries(c), CTL_FRAMELIST_REL_NEXT, code, &next, &code);
            frame = next;
        }
        return ids;
    }
    uint32_t m_list = 0;
};

// Territory 2 turns the language filter on, and listing 5's language 3 is not the district's. It
// still counts in the total, giving 2 held and 1 shown, and it keeps its sorted place. Neither
// listing has a request bit, so order 2 goes before order 9 and the list reads 6, 5.
TEST_F(PtSearchListTest, OtherLanguageIsHiddenUntilItAsksUs) {
    s_search.territory = 2;
    s_search.listings[5] = Listing(5, 1, /*language*/ 3, 1, /*order*/ 9);
    s_search.listings[6] = Listing(6, 1, 0, 1, 2);
    MakeList();
    EXPECT_EQ(Counts(1), (std::pair<uint32_t, uint32_t>{2, 1}));
    EXPECT_FALSE(CtlFrameListIsItemShown(Entries(1), 5));
    EXPECT_EQ(Order(1), (std::vector<uint32_t>{6, 5}));

    // The fake is changed before the broadcast, so the service and the message agree whichever of
    // them the page consults.
    s_search.bitA.insert(5);
    Broadcast(PT_SEARCH_MSG_BIT_A_SET, {5, 5});
    EXPECT_EQ(Counts(1), (std::pair<uint32_t, uint32_t>{2, 2}));
    EXPECT_TRUE(CtlFrameListIsItemShown(Entries(1), 5));
    PtSearchEntryState state{};
    ASSERT_TRUE(PtSearchGetEntryState(Entry(1, 5), &state));
    // Bit A reads as 1 here; the reset test below sees bit B as 2. With bit A, listing 5 is in
    // sort group 2 against group 3 for listing 6, and the group is compared before the order.
    EXPECT_EQ(state.bits, 1u);
    // Having asked us, it sorts before the listing that asked nothing despite its order.
    EXPECT_EQ(Order(1), (std::vector<uint32_t>{5, 6}));

    // Cleared again, it is filtered out again.
    s_search.bitA.clear();
    Broadcast(PT_SEARCH_MSG_BITS_CLEARED, {5});
    EXPECT_EQ(Counts(1), (std::pair<uint32_t, uint32_t>{2, 1}));

    // Showing every language lists it.
    s_search.prefs.insert(PT_SEARCH_PREF_SHOW_ALL);
    // Setting the preference in the fake raises no message, so the page is told to filter again by
    // hand.
    FrameSendMsg(m_list, PT_SEARCH_PAGE_MSG_REFILTER, nullptr, nullptr);
    EXPECT_EQ(Counts(1), (std::pair<uint32_t, uint32_t>{2, 2}));
}

// Listings 7 and 9 pass the language filter and 8 does not, so category 2 goes from 3 held and 2
// shown to 2 and 1, then to 1 and 0. Its visibility follows the second number, not the first.
TEST_F(PtSearchListTest, CategoriesShowWhileTheyHoldAShownListing) {
    s_search.territory = 2;
    MakeList();
    for (uint32_t c = 0; c < PT_SEARCH_CATEGORIES; ++c)
        EXPECT_FALSE(CategoryShown(c)) << c;
    Add(Listing(7, 2, 0));
    Add(Listing(8, 2, 4));
    Add(Listing(9, 2, 0));
    EXPECT_TRUE(CategoryShown(2));
    EXPECT_EQ(Counts(2), (std::pair<uint32_t, uint32_t>{3, 2}));

    // The message goes out while the service still knows the listing, so the entry has to leave on
    // the id in the message and not on a failed lookup.
    Broadcast(PT_SEARCH_MSG_REMOVED, {7});
    s_search.listings.erase(7);
    EXPECT_TRUE(CategoryShown(2));
    Broadcast(PT_SEARCH_MSG_REMOVED, {9});
    s_search.listings.erase(9);
    // Only the filtered listing is left: the category goes.
    EXPECT_EQ(Counts(2), (std::pair<uint32_t, uint32_t>{1, 0}));
    EXPECT_FALSE(CategoryShown(2));
}

// The tooltip is an entry frame built alone, with no page around it, and gets its search id
// through the creation parameter. Bit A is set before it is built, so the status text is there
// from the start.
TEST_F(PtSearchListTest, TooltipFormNamesTheRequestsAndHasNoListParts) {
    s_search.listings[5] = Listing(5, 0, 0, 1, 0, u"words");
    s_search.bitA.insert(5);
    const uint32_t id = 5;
    const uint32_t tip =
        Ctl(PtSearchPartyEntryProc, PT_SEARCH_ENTRY_STYLE_TOOLTIP, 0, 0, 400, 200, &id);
    EXPECT_EQ(FrameGetChild(tip, PT_SEARCH_ENTRY_CHILD_ICON), 0u);
    EXPECT_EQ(FrameGetChild(tip, PT_SEARCH_ENTRY_CHILD_HIGHLIGHT), 0u);
    const uint32_t status = FrameGetChild(tip, PT_SEARCH_ENTRY_CHILD_STATUS);
    ASSERT_NE(status, 0u);
    EXPECT_TRUE(FrameIsShown(status));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(tip, PT_SEARCH_ENTRY_CHILD_DESCRIPTION)));
    s_search.bitA.clear();
    uint32_t clear[4] = {0, 0, 0, 3};
    // The request is already gone from the fake; this message makes the open tooltip take that up
    // and hide its status.
    FrameSendMsg(tip, PT_SEARCH_ENTRY_MSG_STATE, clear, nullptr);
    EXPECT_FALSE(FrameIsShown(status));

    // The listing goes while its tooltip is up: the tooltip keeps what it showed.
    s_search.listings.clear();
    FrameSendMsg(tip, PT_SEARCH_ENTRY_MSG_REFRESH, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(tip, PT_SEARCH_ENTRY_CHILD_DESCRIPTION)));
}

// Each piece answers a measure with its own size, not its lower classes' answer: a listing
// row is one row high at any width, its tooltip form stays within its width, a category grows
// by a row per shown listing, and the header row and the description take room.
TEST_F(PtSearchListTest, PiecesMeasureTheirOwnSize) {
    s_search.listings[5] = Listing(5, 1, 0, 1, 0, u"words");
    MakeList();
    // Two widths show that the row takes the width on offer while its height stays 24. The offered
    // height of 0 means no bound, not no room.
    for (float w : {120.0f, 600.0f}) {
        const Coord2f size = FrameMeasure(Entry(1, 5), Coord2f{w, 0});
        EXPECT_EQ(size.x, w);
        EXPECT_EQ(size.y, 24.0f) << w;
    }

    const uint32_t id = 5;
    const uint32_t tip =
        Ctl(PtSearchPartyEntryProc, PT_SEARCH_ENTRY_STYLE_TOOLTIP, 0, 0, 400, 200, &id, 2);
    const Coord2f wide = FrameMeasure(tip, Coord2f{1000, 0});
    // The same width for an offer of 1000 and of 600 shows that the content sets the tooltip's
    // width, not the room it is given.
    EXPECT_EQ(FrameMeasure(tip, Coord2f{600, 0}).x, wide.x);
    EXPECT_LT(wide.x, 600.0f);
    EXPECT_GT(wide.y, 0.0f);

    // Asked with no height, the pieces that fill their height answer their rows' height, not
    // the unbounded height on offer.
    const float one = FrameMeasure(Category(1), Coord2f{600, 0}).y;
    EXPECT_GE(one, 24.0f);
    Add(Listing(6, 1, 0, 1, 1));
    // Compared with the one-listing height, so the test needn't know how high the category's own
    // header is: whatever one was, a second shown listing adds exactly one row of 24.
    EXPECT_FLOAT_EQ(FrameMeasure(Category(1), Coord2f{600, 0}).y, one + 24);
    const uint32_t header = FrameGetChild(m_list, PT_SEARCH_LIST_CHILD_HEADER);
    const float headerHeight = FrameMeasure(header, Coord2f{600, 0}).y;
    EXPECT_GT(headerHeight, 0.0f);
    // Only a loose upper bound, enough to tell a line's height from an answer that fills whatever
    // is offered.
    EXPECT_LT(headerHeight, 100.0f);
    // So the header row keeps to its line and the listings get the rest of the page.
    EXPECT_FLOAT_EQ(FrameGetOuterRect(header).y1 - FrameGetOuterRect(header).y0, headerHeight);
    const uint32_t description = Ctl(PtSearchDescriptionProc, 0, 0, 0, 400, 30, nullptr, 3);
    const float descriptionHeight = FrameMeasure(description, Coord2f{400, 0}).y;
    EXPECT_GT(descriptionHeight, 0.0f);
    EXPECT_LT(descriptionHeight, 100.0f);
}

// Each category keeps a flag meaning closed, so the value written is the reverse of the open state
// in the notification: a null parameter closes category 0 and writes 1 to preference 39, a
// non-null one opens it and writes 0.
TEST_F(PtSearchListTest, ClosedCategoriesKeepTheirStateInPreferences) {
    s_search.prefs.insert(38); // category 4 closed
    s_search.listings[5] = Listing(5, 4);
    s_search.listings[6] = Listing(6, 0);
    MakeList();
    EXPECT_FALSE(FrameIsShown(Entries(4)));
    EXPECT_TRUE(FrameIsShown(Entries(0)));
    const uint32_t header = FrameGetChild(Category(0), PT_SEARCH_CATEGORY_CHILD_HEADER);
    FrameNotifyParent(header, UI_GROUP_HEADER_NOTIFY_OPEN, nullptr, nullptr);
    EXPECT_FALSE(FrameIsShown(Entries(0)));
    // The whole call record is compared, so this also shows that building the page, with category
    // 4 already closed, wrote no preference.
    EXPECT_EQ(s_search.calls, (std::vector<std::string>{"pref 39 1"}));
    FrameNotifyParent(header, UI_GROUP_HEADER_NOTIFY_OPEN, reinterpret_cast<void*>(1), nullptr);
    EXPECT_TRUE(FrameIsShown(Entries(0)));
    EXPECT_EQ(s_search.calls.back(), "pref 39 0");
}

TEST_F(PtSearchListTest, OwnCategoryChangeMovesTheEntryAndRefreshesAll) {
    s_search.own = 3;
    s_search.listings[3] = Listing(3, 1);
    s_search.listings[4] = Listing(4, 0);
    MakeList();
    ASSERT_NE(Entry(1, 3), 0u);
    PtSearchEntryState state{};
    ASSERT_TRUE(PtSearchGetEntryState(Entry(1, 3), &state));
    EXPECT_TRUE(state.own);

    // Field e is the category in the service's record. It is changed in place, and the message
    // carries a pointer to that same record.
    s_search.listings[3].e = 4;
    Broadcast(PT_SEARCH_MSG_CHANGED, {W(&s_search.listings[3]), PT_SEARCH_CHANGE_CATEGORY});
    EXPECT_EQ(Entry(1, 3), 0u);
    ASSERT_NE(Entry(4, 3), 0u);
    EXPECT_FALSE(CategoryShown(1));
    EXPECT_TRUE(CategoryShown(4));
    // Moving gives the listing a new entry frame under category 4, so the state is read again from
    // there to see that the own mark came along.
    ASSERT_TRUE(PtSearchGetEntryState(Entry(4, 3), &state));
    EXPECT_TRUE(state.own);

    // Another listing's category bits are not believed, but it is found where it now is.
    s_search.listings[4].e = 2;
    Broadcast(PT_SEARCH_MSG_CHANGED, {W(&s_search.listings[4]), 0});
    EXPECT_EQ(Entry(0, 4), 0u);
    EXPECT_NE(Entry(2, 4), 0u);
}

TEST_F(PtSearchListTest, SelectionIsOneAcrossCategoriesAndGoesWithItsListing) {
    s_search.listings[5] = Listing(5, 0);
    s_search.listings[6] = Listing(6, 1);
    MakeList();
    // The first shown listing of the categories by code is selected at once.
    uint32_t selected = 99;
    // The page writes the selected id through the first parameter; 99 would remain if it did not
    // answer.
    FrameSendMsg(m_list, PT_SEARCH_PAGE_MSG_SELECT, &selected, nullptr);
    EXPECT_EQ(selected, 5u);
    PtSearchEntryState state{};
    ASSERT_TRUE(PtSearchGetEntryState(Entry(0, 5), &state));
    EXPECT_TRUE(state.selected);

    ctltest::s_ctlNotes.clear();
    // Each category has its own list with its own selection, so choosing 6 in category 1 must also
    // clear 5 in category 0. The page may pass up only one notification for this, the new id; a
    // second one with 0 for the cleared list would fail the size check.
    CtlFrameListSetSelection(Entries(1), 6);
    ASSERT_TRUE(PtSearchGetEntryState(Entry(0, 5), &state));
    EXPECT_FALSE(state.selected);
    auto notes = Notes(PT_SEARCH_PAGE_NOTIFY_SELECT);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].p1, 6u);

    // The selected listing leaves: the page hears that nothing is selected.
    ctltest::s_ctlNotes.clear();
    Broadcast(PT_SEARCH_MSG_REMOVED, {6});
    notes = Notes(PT_SEARCH_PAGE_NOTIFY_SELECT);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].p1, 0u);
    // Listing 5 is still there but is not picked in its place: the automatic choice seen at
    // creation is not repeated after a removal.
    FrameSendMsg(m_list, PT_SEARCH_PAGE_MSG_SELECT, &selected, nullptr);
    EXPECT_EQ(selected, 0u);
}

// Valid categories are 0 to 4. Listings outside that range, id 0, null payloads and unknown ids
// must all leave the counts as they were.
TEST_F(PtSearchListTest, HostileListingsAndMessagesAreDropped) {
    s_search.listings[5] = Listing(5, 9); // no such category
    s_search.listings[6] = Listing(6, 0xFFFFFFFF);
    MakeList();
    for (uint32_t c = 0; c < PT_SEARCH_CATEGORIES; ++c)
        EXPECT_EQ(Counts(c).first, 0u) << c;
    // The category is valid here; it is the id that rules the listing out, since 0 stands for no
    // listing.
    PartySearchEntry zero = Listing(0, 1);
    FrameBroadcastMsg(PT_SEARCH_MSG_ADDED, &zero, nullptr);
    FrameBroadcastMsg(PT_SEARCH_MSG_ADDED, nullptr, nullptr);
    EXPECT_EQ(Counts(1).first, 0u);
    // A listing added twice is counted once.
    Add(Listing(7, 1));
    FrameBroadcastMsg(PT_SEARCH_MSG_ADDED, &s_search.listings[7], nullptr);
    EXPECT_EQ(Counts(1).first, 1u);
    Broadcast(PT_SEARCH_MSG_REMOVED, {12345});
    Broadcast(PT_SEARCH_MSG_BIT_A_SET, {12345});
    // A null listing together with the category change bit, so the bits must not be acted on
    // before the pointer is checked.
    Broadcast(PT_SEARCH_MSG_CHANGED, {0, 4});
    FrameBroadcastMsg(PT_SEARCH_MSG_REMOVED, nullptr, nullptr);
    FrameBroadcastMsg(PT_SEARCH_MSG_CHANGED, nullptr, nullptr);
    // Asks for the selection with nowhere to write the answer.
    FrameSendMsg(m_list, PT_SEARCH_PAGE_MSG_SELECT, nullptr, nullptr);
    EXPECT_EQ(Counts(1).first, 1u);
}

// Gives the coded text, not the displayed words, so comparisons don't depend on a language. An
// array with no text becomes an empty string without its pointer being read.
std::u16string MarkupText(uint32_t text) {
    CArray<char16_t> coded;
    CtlTextMlGetCodedText(text, &coded);
    return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
}

// Each row sets up one listing and names the text ids expected for it. With room for 8, 3 members
// leave space (52271), 8 with a second count fill it (57790) and 9 are too many (52273), while the
// own listing with 9 stays at 52271. In these rows the description is shown just where flags is 1.
TEST_F(PtSearchListTest, EntryTextsFollowRoomDistrictAndMode) {
    const struct {
        uint32_t id;
        bool own, modeFlag;
        uint32_t territory, language, members, second, flags;
        uint32_t size, district, outer; // text ids
        bool describedShown;
    } cases[] = {
        // Same district and language; room for all; no description.
        {5, false, false, 0, 0, 3, 0, 0, 52271, 52270, 8, false},
        // Exactly full, with a second count; in the second territory, another language.
        {5, false, false, 2, 3, 8, 2, 0, 57790, 57761, 8, false},
        // Too many; the own listing is never too big and never "here".
        {5, false, false, 0, 0, 9, 0, 1, 52273, 52270, 64056, true},
        {3, true, false, 0, 0, 9, 0, 1, 52271, 52269, 64898, true},
        {5, false, true, 2, 0, 1, 0, 1, 52271, 57762, 64057, true},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh fake so nothing carries over. The party mode lives outside
        // it and is therefore set on every round.
        s_search = pssearchtest::FakeSearch{};
        s_search.territory = c.territory;
        // Without this, the case in territory 2 with language 3 would be hidden by the language
        // filter.
        s_search.prefs.insert(PT_SEARCH_PREF_SHOW_ALL);
        pttest::s_party.mode = c.modeFlag;
        s_search.own = c.own ? c.id : 0;
        PartySearchEntry e = Listing(c.id, 1, c.language, c.members);
        // Fields d and f are the second count and the flags, as PtSearchReadListing maps them.
        e.d = c.second;
        e.f = c.flags;
        s_search.listings[c.id] = e;
        MakeList();
        const uint32_t entry = Entry(1, c.id);
        ASSERT_NE(entry, 0u) << c.size;
        CArray<char16_t> inner, language, expected;
        // The expected text is made with the same encoder: members, the maximum of 8 and the
        // second count as numbered parameters, with a closing 0 to end the list.
        TextBufferEncode(&expected, c.size, TEXT_PARAM_NUM1, c.members, TEXT_PARAM_NUM1 + 1u, 8u,
                         TEXT_PARAM_NUM1 + 2u, c.second, 0u);
        EXPECT_EQ(MarkupText(FrameGetChild(entry, PT_SEARCH_ENTRY_CHILD_SIZE)),
                  std::u16string(expected.Ptr()))
            << c.size;
        TextBufferEncodeId(&language, 60000 + c.language); // the fake's language names
        TextBufferEncode(&expected, c.district, TEXT_PARAM_CODED1, language.Ptr(), TEXT_PARAM_NUM1,
                         1u, 0u);
        EXPECT_EQ(MarkupText(FrameGetChild(entry, PT_SEARCH_ENTRY_CHILD_DISTRICT)),
                  std::u16string(expected.Ptr()))
            << c.district;
        const uint32_t description = FrameGetChild(entry, PT_SEARCH_ENTRY_CHILD_DESCRIPTION);
        EXPECT_EQ(FrameIsShown(description), c.describedShown) << c.outer;
        TextBufferEncodeId(&expected, c.outer);
        EXPECT_EQ(MarkupText(description), std::u16string(expected.Ptr())) << c.outer;
        // MakeList overwrites m_list on the next round, so the page has to be destroyed while its
        // id is still known.
        FrameDestroy(m_list);
    }
}

// Ownership passes from listing 3 to 4 in one message. Both entries must change: 4 gains the mark
// and loses its bit B, and 3 loses the mark although the message does not name it.
TEST_F(PtSearchListTest, ResetMarksTheNewOwnListingAndClearsRequests) {
    s_search.own = 3;
    s_search.listings[3] = Listing(3, 1);
    s_search.listings[4] = Listing(4, 1);
    s_search.bitB.insert(4);
    MakeList();
    PtSearchEntryState state{};
    ASSERT_TRUE(PtSearchGetEntryState(Entry(1, 4), &state));
    EXPECT_EQ(state.bits, 2u);
    s_search.own = 4;
    s_search.bitB.clear();
    Broadcast(PT_SEARCH_MSG_RESET, {4});
    ASSERT_TRUE(PtSearchGetEntryState(Entry(1, 4), &state));
    EXPECT_EQ(state.bits, 0u);
    EXPECT_TRUE(state.own);
    ASSERT_TRUE(PtSearchGetEntryState(Entry(1, 3), &state));
    EXPECT_FALSE(state.own);
}

} // namespace ptsearchlisttest
} // namespace
