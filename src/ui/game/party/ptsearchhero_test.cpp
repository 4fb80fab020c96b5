/*
 * Builds the party search's hero and henchman lists on prepared data and checks what they list,
 * which flags their entries carry and what they report upwards. A typical test fills s_search or
 * s_party, creates a list into m_list, sends it broadcasts or page messages, and reads the outcome
 * back through Order and Flags. In the flags, value 1 follows a hero's activation or a henchman's
 * party membership, and value 2 follows the selection. The data has to be in place before the list
 * is created, because the first expectations rest on what it reads at creation.
 */
#include "ui/game/party/ptsearch.h"

#include "controls/ctlframelist.h"
#include "ui/game/party/ptsearch_test_util.h"

#include <gtest/gtest.h>

namespace {
namespace ptsearcherotest {

using pssearchtest::Active;
using pssearchtest::Hero;
using pssearchtest::s_search;
using pttest::s_party;

class PtSearchMembersTest : public pssearchtest::SearchTest {
  protected:
    // The frame list sits inside the view that is child 0 of the list under test, so m_list must
    // hold a created list before this or a helper built on it is called.
    uint32_t Items() const { return PtSearchViewList(FrameGetChild(m_list, 0)); }
    uint32_t Flags(uint32_t id) const {
        // 99 contains both 1 and 2, so a failed read cannot pass for an unmarked entry; the
        // expectation names the id that failed.
        uint32_t flags = 99;
        const uint32_t item = CtlFrameListGetItemFrameId(Items(), id);
        EXPECT_TRUE(PtSearchGetMemberFlags(item, &flags)) << id;
        return flags;
    }
    std::vector<uint32_t> Order() const {
        std::vector<uint32_t> ids;
        uint32_t frame = 0, code = 0;
        CtlFrameListGetRelatedItem(Items(), CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        while (frame) {
            ids.push_back(code);
            // Reset in each round, so the walk ends when no next item is written; code carries the
            // last id in and the next one out.
            uint32_t next = 0;
            CtlFrameListGetRelatedItem(Items(), CTL_FRAMELIST_REL_NEXT, code, &next, &code);
            frame = next;
        }
        return ids;
    }
    uint32_t m_list = 0;
};

TEST_F(PtSearchMembersTest, HeroesListByProfessionAndFollowActivation) {
    s_search.pool = {Hero(5, 3), Hero(6, 1), Hero(7, 11), Hero(8, 1), Hero(9, 2, 90)};
    s_search.active = {Active(9, 90)};
    m_list = Ctl(PtSearchHeroListProc, 0, 0, 0, 300, 300);
    // Profession 1 first, then 2 and 3; a profession past 10 is not listed.
    EXPECT_EQ(Order(), (std::vector<uint32_t>{6, 8, 9, 5}));
    EXPECT_EQ(Flags(9) & 1, 1u);
    EXPECT_EQ(Flags(5) & 1, 0u);

    // The list already exists here, so it is the broadcast and not the creation that has to turn
    // the flag on for hero 5.
    CharCliActiveHero activated = Active(5, 50);
    FrameBroadcastMsg(PT_SEARCH_MSG_HERO_ACTIVATED, &activated, nullptr);
    EXPECT_EQ(Flags(5) & 1, 1u);
    FrameBroadcastMsg(PT_SEARCH_MSG_HERO_DEACTIVATED, &activated, nullptr);
    EXPECT_EQ(Flags(5) & 1, 0u);

    // A hero added later is listed; an unknown one is only logged.
    s_search.pool.push_back(Hero(12, 4));
    FrameBroadcastMsg(PT_SEARCH_MSG_HERO_DATA_ADDED, &s_search.pool.back(), nullptr);
    EXPECT_NE(CtlFrameListGetItemFrameId(Items(), 12), 0u);
    CharCliActiveHero unknown = Active(33, 1);
    FrameBroadcastMsg(PT_SEARCH_MSG_HERO_ACTIVATED, &unknown, nullptr);
    // A broadcast without a payload has to be survived as well.
    FrameBroadcastMsg(PT_SEARCH_MSG_HERO_ACTIVATED, nullptr, nullptr);
}

TEST_F(PtSearchMembersTest, HenchmenMarksFollowTheOwnPartyOnly) {
    s_search.henchmen = {40, 41, 42};
    s_party.henchmen = {41};
    m_list = Ctl(PtSearchHenchmanListProc, 0, 0, 0, 300, 300);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{40, 41, 42}));
    EXPECT_EQ(Flags(41) & 1, 1u);

    PartyHero hero = {};
    hero.agent = 42;
    UiMsgPartyHeroJoined added = {0, &hero};
    FrameBroadcastMsg(PT_MSG_HENCHMAN_ADDED, &added, nullptr);
    EXPECT_EQ(Flags(42) & 1, 1u);
    // This message waits until the marks are cleared further down: only on an unmarked 42 would a
    // wrongly accepted message from party 7 show.
    UiMsgPartyHeroJoined otherParty = {7, &hero};
    UiMsgPartyMemberLeft removed = {7, 42};
    FrameBroadcastMsg(PT_MSG_HENCHMAN_REMOVED, &removed, nullptr);
    EXPECT_EQ(Flags(42) & 1, 1u);

    UiMsgPartyIndex clearedOther = {7};
    FrameBroadcastMsg(PT_MSG_HENCHMEN_CLEARED, &clearedOther, nullptr);
    EXPECT_EQ(Flags(41) & 1, 1u);
    UiMsgPartyIndex cleared = {0};
    FrameBroadcastMsg(PT_MSG_HENCHMEN_CLEARED, &cleared, nullptr);
    for (uint32_t id : {40u, 41u, 42u})
        EXPECT_EQ(Flags(id) & 1, 0u) << id;
    FrameBroadcastMsg(PT_MSG_HENCHMAN_ADDED, &otherParty, nullptr);
    EXPECT_EQ(Flags(42) & 1, 0u);

    // The outpost's list shrinks; an agent it never listed is only logged.
    uintptr_t gone[] = {40};
    FrameBroadcastMsg(PT_SEARCH_MSG_HENCHMAN_REMOVED, gone, nullptr);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{41, 42}));
    uintptr_t never[] = {99};
    FrameBroadcastMsg(PT_SEARCH_MSG_HENCHMAN_REMOVED, never, nullptr);
    FrameBroadcastMsg(PT_SEARCH_MSG_HENCHMAN_REMOVED, nullptr, nullptr);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{41, 42}));
}

TEST_F(PtSearchMembersTest, SelectionIsReportedAndAnswered) {
    s_search.henchmen = {40, 41};
    m_list = Ctl(PtSearchHenchmanListProc, 0, 0, 0, 300, 300);
    // Notes from the creation are dropped, so the ones read below stem from this selection.
    ctltest::s_ctlNotes.clear();
    CtlFrameListSetSelection(Items(), 41);
    auto notes = Notes(PT_SEARCH_PAGE_NOTIFY_SELECT);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().p1, 41u);
    uint32_t selected = 0;
    FrameSendMsg(m_list, PT_SEARCH_PAGE_MSG_SELECT, &selected, nullptr);
    EXPECT_EQ(selected, 41u);
    EXPECT_EQ(Flags(41) & 2, 2u);
    FrameSendMsg(m_list, PT_SEARCH_PAGE_MSG_SELECT, nullptr, nullptr);
}

// A hero or henchman entry is one row high at any width, whatever its lower classes answer.
TEST_F(PtSearchMembersTest, EntriesMeasureOneRowHigh) {
    s_search.pool = {Hero(5, 1)};
    s_search.henchmen = {40};
    const struct {
        FrameProc proc;
        uint32_t id;
    } lists[] = {{PtSearchHeroListProc, 5}, {PtSearchHenchmanListProc, 40}};
    uint32_t code = 1;
    for (const auto& l : lists) {
        m_list = Ctl(l.proc, 0, 0, 0, 300, 300, nullptr, code++);
        const uint32_t entry = CtlFrameListGetItemFrameId(Items(), l.id);
        ASSERT_NE(entry, 0u) << l.id;
        for (float w : {80.0f, 300.0f}) {
            // No height is offered, so the 24 has to come from the entry itself, while the width
            // must come back as given.
            const Coord2f size = FrameMeasure(entry, Coord2f{w, 0});
            EXPECT_EQ(size.x, w);
            EXPECT_EQ(size.y, 24.0f) << l.id << " " << w;
        }
        FrameDestroy(m_list);
    }
}

TEST_F(PtSearchMembersTest, DoubleClickSelectsTheEntryAndActivatesIt) {
    s_search.pool = {Hero(5, 1), Hero(6, 2)};
    s_search.henchmen = {40, 41};
    const struct {
        FrameProc proc;
        uint32_t first, second;
    } lists[] = {{PtSearchHeroListProc, 5, 6}, {PtSearchHenchmanListProc, 40, 41}};
    uint32_t code = 1;
    for (const auto& l : lists) {
        m_list = Ctl(l.proc, 0, 0, 0, 300, 300, nullptr, code++);
        // Another entry is selected beforehand, so the double click has to move the selection: the
        // flag goes from 5 to 6 in the hero list and from 40 to 41 in the henchman list.
        CtlFrameListSetSelection(Items(), l.first);
        ctltest::s_ctlNotes.clear();
        // The entry's double click (its notify 8) without a single click before it.
        FrameNotifyParent(CtlFrameListGetItemFrameId(Items(), l.second), 8, nullptr, nullptr);
        EXPECT_EQ(Flags(l.second) & 2, 2u) << l.second;
        EXPECT_EQ(Flags(l.first) & 2, 0u) << l.first;
        uint32_t selected = 0;
        FrameSendMsg(m_list, PT_SEARCH_PAGE_MSG_SELECT, &selected, nullptr);
        EXPECT_EQ(selected, l.second);
        const auto notes = Notes(PT_SEARCH_PAGE_NOTIFY_SELECT);
        ASSERT_FALSE(notes.empty()) << l.second;
        EXPECT_EQ(notes.back().p1, l.second);
        EXPECT_EQ(Notes(PT_SEARCH_PAGE_NOTIFY_ACTIVATE).size(), 1u) << l.second;
        FrameDestroy(m_list);
    }
}

} // namespace ptsearcherotest
} // namespace
