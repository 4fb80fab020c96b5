/*
 * Tests the game list from two sides. The text fixture calls the free functions for category,
 * name, preference and title directly. The list fixture builds a real list, adds games through its
 * messages, presses on entries, and checks the result through item codes, collected keys, recorded
 * notifications and the texts of the card. The games, missions, preferences and clock that the
 * controls read come from s_world, so a test has to fill it before the control looks at it.
 */
#include "ui/game/pvp/observe/obgamelist.h"

#include "controls/ctlframelist.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/guild/controls/uictltabard.h"
#include "ui/game/pvp/observe/ob_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace obgamelisttest {

using obtest::Game;
using obtest::s_world;

// Copies the coded text into a string, so that EXPECT_EQ compares contents and not pointers.
std::u16string CodedOf(uint32_t id) {
    return TextEncodeId(id);
}

// Texts are coded in the interactive context the fixture makes.
class ObGameListText : public obtest::ObTest {};

TEST_F(ObGameListText, CategoryOfAGame) {
    struct Case {
        uint32_t type, subType, category;
    } cases[] = {
        {0, 1, 0},   {0, 24, 0},  {0, 0, 10},  {0, 25, 12}, {0, 30, 12}, {0, 255, 12},
        {1, 0, 7},   {2, 0, 3},   {3, 0, 4},   {4, 0, 5},   {5, 0, 8},   {6, 0, 9},
        {7, 0, 6},   {8, 0, 2},   {9, 0, 1},   {10, 0, 13}, {12, 5, 13}, {0xFFFFFFFF, 0, 13},
        {0, 0xFFFFFFF7, 1}, // a sum that wraps is still below 12 (the server sends a byte)
    };
    // The table covers each edge of the mapping: sub-types 1 and 24 as the ends of the special
    // range, 25 as the first value beyond it, and types 9 and 10 on either side of the lookup
    // table.
    for (const Case& c : cases) {
        ObserveGame g = Game(1, c.type, c.subType);
        EXPECT_EQ(ObGameCategoryOf(g), c.category) << c.type << " " << c.subType;
        // Holds for the extreme inputs as well, so a result can be used as a category number
        // without another range check.
        EXPECT_LT(ObGameCategoryOf(g), OB_CATEGORIES);
    }
}

TEST_F(ObGameListText, CategoryNamesAndPreferences) {
    CArray<char16_t> name(32);
    // Category 0 has a fixed name; the game's sub-type 2 plays no part in it.
    ObGameCategoryName(0, Game(1, 0, 2), &name);
    EXPECT_EQ(std::u16string(name.Ptr()), CodedOf(2663));
    // The category is passed in directly and just selects the naming branch here. The name itself
    // comes from sub-type 100.
    ObGameCategoryName(11, Game(1, 0, 100), &name); // a named late sub-type
    EXPECT_EQ(std::u16string(name.Ptr()), CodedOf(2697));
    ObGameCategoryName(12, Game(1, 0, 30), &name); // no name: the numbered text
    EXPECT_EQ(std::u16string(name.Ptr()), std::u16string(TextEncode(2670, TEXT_PARAM_NUM1, 30u, 0u)));
    // The name is looked up by the game's type, 12, and not by the category number, 13.
    ObGameCategoryName(13, Game(1, 12, 0), &name); // past the name table: no name, no fault
    EXPECT_EQ(std::u16string(name.Ptr()), CodedOf(100298));
    // Categories 0..8 give flags 27..35, while 9..13 have none and give 0.
    for (uint32_t c = 0; c < OB_CATEGORIES; ++c)
        EXPECT_EQ(ObGameCategoryPref(c), c < 9 ? 27 + c : 0u) << c;
}

TEST_F(ObGameListText, EntryTitles) {
    ObserveGame g = Game(1, 1, 0);
    CArray<char16_t> title(32), first(16), second(16);
    // The expected names go through the same append as in the title code, so both sides hold the
    // text in the same form.
    TextBufferAppendCoded(&first, g.teams[0].name);
    TextBufferAppendCoded(&second, g.teams[1].name);
    ObGameEntryTitle(g, &title);
    EXPECT_EQ(std::u16string(title.Ptr()),
              std::u16string(TextEncode(835, TEXT_PARAM_CODED1, first.Ptr(), TEXT_PARAM_CODED1 + 1,
                                        second.Ptr(), 0u)));
    // The second team's name is still in the struct; the count alone makes the title show text 834
    // in its place.
    g.teamCount = 1;
    ObGameEntryTitle(g, &title);
    EXPECT_EQ(std::u16string(title.Ptr()),
              std::u16string(TextEncode(835, TEXT_PARAM_CODED1, first.Ptr(), TEXT_PARAM_CODED1 + 1,
                                        TextEncodeId(834), 0u)));
    // One above the range that is accepted. teams[] must not be read for it.
    g.teamCount = 3;
    ObGameEntryTitle(g, &title);
    EXPECT_EQ(std::u16string(title.Ptr()), CodedOf(3));
    // A name that is not well coded is shown as none, never passed on.
    g.teamCount = 1;
    g.teams[0].name = u"\xFFFF";
    ObGameEntryTitle(g, &title);
    EXPECT_EQ(std::u16string(title.Ptr()),
              std::u16string(TextEncode(835, TEXT_PARAM_CODED1, TextEncodeId(100298),
                                        TEXT_PARAM_CODED1 + 1, TextEncodeId(834), 0u)));
}

class ObGameListTest : public obtest::ObTest {
  protected:
    uint32_t MakeList() { return Ctl(ObGameListProc, 0, 0, 0, 400, 600); }
    // The game goes into s_world first, because the sort handler asks the service for its running
    // time as soon as there are entries to compare. The layout is run afterwards so that the next
    // step works on settled frames.
    uint32_t Add(uint32_t list, const ObserveGame& game) {
        s_world.games.push_back(game);
        FrameSendMsg(list, OB_LIST_MSG_ADD, const_cast<ObserveGame*>(&game), nullptr);
        FrameLayoutRun();
        return game.gameKey;
    }
    // Returns the item codes in list order: category numbers for the outer list, game keys for an
    // inner one. Each step starts from the code found last, and a frame of 0 ends the walk. Hidden
    // items are included, as this is not the "shown" variant of the call.
    static std::vector<uint32_t> Codes(uint32_t frameList) {
        std::vector<uint32_t> out;
        uint32_t frame = 0, code = 0;
        CtlFrameListGetRelatedItem(frameList, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        while (frame) {
            out.push_back(code);
            const uint32_t current = code;
            CtlFrameListGetRelatedItem(frameList, CTL_FRAMELIST_REL_NEXT, current, &frame, &code);
        }
        return out;
    }
    static uint32_t Games(uint32_t list, uint32_t category) {
        return FrameGetChild(ObGameListCategory(list, category), OB_CATEGORY_CHILD_LIST);
    }
    static uint32_t Entry(uint32_t list, uint32_t category, uint32_t key) {
        return CtlFrameListGetItemFrameId(Games(list, category), key);
    }
    // Delivers the press straight to the entry, without hit testing. A double click is a plain
    // press followed by a second one with doubleClick set, which is the sequence
    // Entry::OnMouseDown expects: the first selects and the second activates.
    static void Click(uint32_t entry, bool twice = false) {
        FrameMsgMouse m{FRAME_MOUSE_BUTTON_LEFT, 0, 1, 1, 1, FRAME_MOUSE_LEFT, 0};
        Deliver(entry, FRAME_MSG_MOUSE_DOWN, &m, nullptr);
        if (twice) {
            m.doubleClick = 1;
            Deliver(entry, FRAME_MSG_MOUSE_DOWN, &m, nullptr);
        }
    }
    static std::vector<uint32_t> Collect(uint32_t list, uint32_t selector) {
        CArray<uint32_t> keys;
        FrameSendMsg(list, OB_LIST_MSG_COLLECT, reinterpret_cast<void*>(uintptr_t(selector)),
                     &keys);
        // Copied into a vector, which can be compared and printed by the test macros.
        return std::vector<uint32_t>(keys.Ptr(), keys.Ptr() + keys.Count());
    }
    // Picks the selection events out of the recorded notifications and keeps their order. A 0 in
    // the result means that the selection was cleared.
    static std::vector<uint32_t> Selections() {
        std::vector<uint32_t> out;
        for (const ctltest::CtlNote& n : ctltest::s_ctlNotes)
            if (n.id == OB_LIST_NOTIFY_SELECTED)
                out.push_back(uint32_t(n.p1));
        return out;
    }
};

TEST_F(ObGameListTest, CategoriesComeAndGoWithTheirGamesInOrder) {
    const uint32_t list = MakeList();
    Add(list, Game(11, 9, 0, 5));  // category 1
    Add(list, Game(12, 10, 0, 5)); // 13
    Add(list, Game(13, 0, 3, 9));  // 0
    Add(list, Game(14, 9, 0, 2));  // 1, started later
    // They were added in the order 1, 13, 0, so this shows the sorting and not the order of
    // arrival.
    EXPECT_EQ(Codes(ObGameListCategories(list)), (std::vector<uint32_t>{0, 1, 13}));
    // Game 14 has run for 2 minutes and game 11 for 5, so 14 started later and stands first.
    EXPECT_EQ(Codes(Games(list, 1)), (std::vector<uint32_t>{14, 11}));
    // Category 0 gives 13, category 1 gives 14 and 11, and category 13 gives 12.
    EXPECT_EQ(Collect(list, OB_COLLECT_ALL), (std::vector<uint32_t>{13, 14, 11, 12}));
    FrameSendMsg(list, OB_LIST_MSG_REMOVE, reinterpret_cast<void*>(uintptr_t(13)), nullptr);
    // Game 13 was the only one in category 0, so the category has gone with it.
    EXPECT_EQ(ObGameListCategory(list, 0), 0u);
    FrameSendMsg(list, OB_LIST_MSG_REMOVE, reinterpret_cast<void*>(uintptr_t(11)), nullptr);
    // Category 1 remains after losing 11, because 14 is still in it.
    EXPECT_EQ(Codes(ObGameListCategories(list)), (std::vector<uint32_t>{1, 13}));
    // The same key twice is listed once.
    Add(list, Game(14, 9, 0, 2));
    EXPECT_EQ(Collect(list, OB_COLLECT_ALL), (std::vector<uint32_t>{14, 12}));
}

TEST_F(ObGameListTest, OneGameIsSelectedAcrossCategories) {
    const uint32_t list = MakeList();
    // Type 9 falls into category 1 and type 1 into category 7, so the two clicks below land in
    // different categories.
    Add(list, Game(21, 9, 0));
    Add(list, Game(22, 1, 0));
    Click(Entry(list, 1, 21));
    Click(Entry(list, 7, 22));
    // One event per click: clearing the first category's selection sends no extra event with key
    // 0.
    EXPECT_EQ(Selections(), (std::vector<uint32_t>{21, 22}));
    // Starts at 1 so that the 0 expected below must have been written by the message.
    uint32_t selected = 1;
    FrameSendMsg(ObGameListCategory(list, 1), OB_CATEGORY_MSG_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, 0u); // the category that lost the selection holds none
    FrameSendMsg(ObGameListCategory(list, 7), OB_CATEGORY_MSG_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, 22u);
    // A double click selects and asks to observe.
    ctltest::s_ctlNotes.clear();
    Click(Entry(list, 1, 21), true);
    // A single entry, although there were two presses: the second sends the activation instead of
    // another selection.
    EXPECT_EQ(Selections(), (std::vector<uint32_t>{21}));
    bool activated = false;
    for (const ctltest::CtlNote& n : ctltest::s_ctlNotes)
        activated |= n.id == OB_LIST_NOTIFY_ACTIVATE;
    EXPECT_TRUE(activated);
    // Removing the selected game clears the selection and says so.
    ctltest::s_ctlNotes.clear();
    FrameSendMsg(list, OB_LIST_MSG_REMOVE, reinterpret_cast<void*>(uintptr_t(21)), nullptr);
    EXPECT_EQ(Selections(), (std::vector<uint32_t>{0}));
    // Selecting the first shown game does not notify.
    ctltest::s_ctlNotes.clear();
    uint32_t first = 0;
    FrameSendMsg(list, OB_LIST_MSG_SELECT_FIRST, nullptr, &first);
    // Category 1 went away with game 21, so the first category shown is 7 and its first game is
    // 22.
    EXPECT_EQ(first, 22u);
    EXPECT_TRUE(Selections().empty());
}

TEST_F(ObGameListTest, CollapsedCategoriesAreRememberedAndCollected) {
    // Set before the list exists, because a category reads its flag once, when it is created.
    s_world.prefs[27 + 1] = 1; // category 1 was collapsed last time
    s_world.prefs[27 + 3] = 0;
    const uint32_t list = MakeList();
    Add(list, Game(31, 9, 0));  // category 1: starts collapsed
    Add(list, Game(32, 2, 0));  // category 3: starts expanded
    Add(list, Game(33, 10, 0)); // category 13: no preference, expanded
    // Game 31 is collected although it is out of sight: a collapsed category keeps its entries and
    // just hides its list.
    EXPECT_EQ(Collect(list, OB_COLLECT_COLLAPSED), (std::vector<uint32_t>{31}));
    // Category 13 has no preference and counts as expanded, so 33 is in the result next to 32.
    EXPECT_EQ(Collect(list, OB_COLLECT_EXPANDED), (std::vector<uint32_t>{32, 33}));
    // Opening the header writes the preference and tells the window.
    const uint32_t header = FrameGetChild(ObGameListCategory(list, 1), OB_CATEGORY_CHILD_HEADER);
    ctltest::s_ctlNotes.clear();
    // Sent in the header's name with a non-null param1, which the category takes as "open".
    FrameNotifyParent(header, UI_GROUP_HEADER_NOTIFY_OPEN, reinterpret_cast<void*>(1), nullptr);
    // Flag 28 is 27 + 1, the one for category 1, and 0 means not collapsed.
    EXPECT_EQ(s_world.prefs[28], 0u);
    EXPECT_EQ(Collect(list, OB_COLLECT_COLLAPSED), std::vector<uint32_t>{});
    ASSERT_FALSE(ctltest::s_ctlNotes.empty());
    // The list's event is the last one recorded, because Category::Toggle notifies after its other
    // steps.
    EXPECT_EQ(ctltest::s_ctlNotes.back().id, OB_LIST_NOTIFY_TOGGLED);
}

TEST_F(ObGameListTest, EntryIconsAndEventTexts) {
    // The values are map type, icon and name text, in the order in which missionInfo returns them.
    s_world.missions[1] = {0, 0, 900};
    s_world.missions[2] = {3, 4, 900};
    s_world.missions[3] = {16, 4, 900};
    s_world.missions[75] = {0, 0, 900};
    s_world.missions[4] = {0, 6, 900};
    s_world.missions[5] = {0, 7, 900};
    struct Case {
        uint32_t subType, mission;
        int image; // -1: no icon
    } cases[] = {
        {1, 1, 22}, {2, 1, 23}, {3, 1, 24}, {4, 1, 4},  {12, 1, 12}, {13, 1, 29}, {14, 1, 28},
        {0, 2, 0},  {0, 3, 30}, {0, 75, 3}, {0, 1, -1}, {0, 4, 1},   {0, 5, 2},   {0, 99, -1},
    };
    // Sub-types with an image of their own win over mission 1, which has none. With sub-type 0 the
    // mission decides: map type 3 gives 0 and 16 gives 30 in spite of icon 4, mission 75 gives 3
    // without an icon, icons 6 and 7 fall on either side of the limit, and mission 99 is unknown.
    for (const Case& c : cases) {
        ObserveGame g = Game(1, 0, c.subType);
        g.missionId = c.mission;
        // A value that no case expects, so an image that was not written would show up in the
        // comparison.
        uint32_t image = 1234;
        const bool shown = ObGameEntryImage(g, &image);
        EXPECT_EQ(shown, c.image >= 0) << c.subType << " " << c.mission;
        if (shown) {
            EXPECT_EQ(image, uint32_t(c.image)) << c.subType << " " << c.mission;
        }
    }
    // Two special events share a category and show their own event texts.
    const uint32_t list = MakeList();
    Add(list, Game(41, 0, 1));
    Add(list, Game(42, 0, 2));
    EXPECT_EQ(Codes(Games(list, 0)).size(), 2u);
    EXPECT_EQ(Coded(FrameGetChild(Entry(list, 0, 41), OB_ENTRY_CHILD_EVENT)), CodedOf(2684));
    EXPECT_EQ(Coded(FrameGetChild(Entry(list, 0, 42), OB_ENTRY_CHILD_EVENT)), CodedOf(2685));
    // Checks that the icon child exists, not that it has a picture.
    EXPECT_EQ(FrameGetChild(Entry(list, 0, 41), OB_ENTRY_CHILD_ICON) != 0, true);
}

TEST_F(ObGameListTest, CardShowsTeamsAndKeepsTheRunningTime) {
    s_world.missions[1] = {0, 0, 4321};
    const uint32_t list = MakeList();
    ObserveGame g = Game(51, 1, 0, 5);
    // With one team the card shows text 834 in the second place, as the entry title does.
    g.teamCount = 1;
    g.teams[0].colorId = 3;
    Add(list, g);
    Click(Entry(list, 7, 51));
    const uint32_t card = FrameGetChild(list, OB_LIST_CHILD_CARD);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(card, OB_CARD_CHILD_TEAM1)));
    EXPECT_EQ(Coded(FrameGetChild(card, OB_CARD_CHILD_TEAM2)), CodedOf(834));
    EXPECT_EQ(Coded(FrameGetChild(card, OB_CARD_CHILD_MISSION)), CodedOf(4321));
    // The first team in its colour without a design, the missing one in the neutral colour.
    auto shownTabards = [](uint32_t colour) {
        const UiTabardKey key = UiTabardMakeKey(UiTabardRequest{colour, nullptr}, 0);
        return UiTabardCacheRefCount(UiTabardCacheIdOf(key));
    };
    EXPECT_EQ(shownTabards(3), 1u);
    EXPECT_EQ(shownTabards(7), 1u);
    auto minutes = [card] {
        uint32_t m = 0;
        FrameSendMsg(card, OB_CARD_MSG_GET_MINUTES, &m, nullptr);
        return m;
    };
    const std::u16string five = Coded(FrameGetChild(card, OB_CARD_CHILD_TIME));
    EXPECT_EQ(minutes(), 5u);
    // The clock counts in milliseconds and is separate from the frame timer, so each step moves
    // the clock first and then advances the timer past the card's refresh period.
    s_world.clock += 59999; // not yet a minute
    FrameTimerAdvance(OB_CARD_REFRESH_SECONDS + 0.1f);
    EXPECT_EQ(minutes(), 5u);
    // 59999 + 60001 makes 120000, exactly two minutes, so 5 becomes 7. Had the first refresh moved
    // the reference and dropped its 59999, just one more minute would be counted and the result
    // would be 6.
    s_world.clock += 60001; // two whole minutes since the reference
    FrameTimerAdvance(OB_CARD_REFRESH_SECONDS + 0.1f);
    EXPECT_EQ(minutes(), 7u);
    // The text must change along with the number, which shows that the refresh redraws the time
    // and doesn't merely count.
    EXPECT_NE(Coded(FrameGetChild(card, OB_CARD_CHILD_TIME)), five);
    // Removing the game hides the card.
    FrameSendMsg(list, OB_LIST_MSG_REMOVE, reinterpret_cast<void*>(uintptr_t(51)), nullptr);
    // Removing the selected game sends the card key 0 through GameList::Remove.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(card, OB_CARD_CHILD_TEAM1)));
}

TEST_F(ObGameListTest, ACardNeverShowsTheTeamsOfAnotherGame) {
    const uint32_t list = MakeList();
    // Both games have type 1 and share category 7, so the second click changes the game without
    // changing the category.
    ObserveGame teams = Game(61, 1, 0);
    teams.teams[0].colorId = 2;
    teams.teams[1].colorId = 4;
    Add(list, teams);
    ObserveGame none = Game(62, 1, 0, 3);
    none.teamCount = 0;
    Add(list, none);
    const uint32_t card = FrameGetChild(list, OB_LIST_CHILD_CARD);
    const uint32_t team1 = FrameGetChild(card, OB_CARD_CHILD_TEAM1);
    const uint32_t team2 = FrameGetChild(card, OB_CARD_CHILD_TEAM2);
    auto shownTabards = [](uint32_t colour) {
        const UiTabardKey key = UiTabardMakeKey(UiTabardRequest{colour, nullptr}, 0);
        return UiTabardCacheRefCount(UiTabardCacheIdOf(key));
    };
    Click(Entry(list, 7, 61));
    // Kept as copies, because the same two frames are read again after the second click.
    const std::u16string name1 = Coded(team1), name2 = Coded(team2);
    // Makes sure the card really showed the first game; otherwise the comparisons after the second
    // click would prove nothing.
    ASSERT_EQ(name1, std::u16string(teams.teams[0].name));
    ASSERT_EQ(shownTabards(2), 1u);
    // A game without teams: neither the names nor the colours of the game before remain.
    Click(Entry(list, 7, 62));
    EXPECT_NE(Coded(team1), name1);
    EXPECT_NE(Coded(team2), name2);
    // A count of 0 shows that the card gave up its use of the old tabards and didn't merely draw
    // over them.
    EXPECT_EQ(shownTabards(2), 0u);
    EXPECT_EQ(shownTabards(4), 0u);
    EXPECT_EQ(shownTabards(7), 2u); // both neutral
}

} // namespace obgamelisttest
} // namespace
