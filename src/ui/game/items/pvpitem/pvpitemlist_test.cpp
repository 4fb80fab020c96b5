#include "ui/game/items/pvpitem/pvpitemlist.h"

#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "game/account/acctcli.h"
#include "game/char/chcliapi.h"
#include "game/item/itinv.h"
#include "ui/game/items/pvpitem/pvpitem_test_util.h"
#include "ui/game/items/pvpitem/pvpitemcreate.h"

#include <gtest/gtest.h>

namespace {
namespace pvpitemlisttest {

using pvpitemtest::HERO;
using pvpitemtest::PLAYER;
using pvpitemtest::PLAYER_INV;
using pvpitemtest::PvpItemRecord;
using pvpitemtest::PvpUnlockRecord;

TEST(PvpItemTables, PagesTypesAndSlots) {
    const struct {
        uint32_t page, type;
        bool has;
    } pages[] = {{0, 5, true},   {0, 2, false},  {1, 36, true}, {2, 39, true}, {2, 40, false},
                 {3, 16, true},  {4, 7, true},   {5, 13, true}, {6, 19, true}, {7, 4, true},
                 {7, 16, false}, {8, 16, false}, {99, 5, false}};
    for (const auto& c : pages)
        EXPECT_EQ(PvpPageHasItemType(c.page, c.type), c.has) << c.page << " " << c.type;

    const struct {
        uint32_t list, upgrade;
        bool fits;
    } fits[] = {{46, 12, true}, {27, 27, true},  {27, 38, true}, {27, 41, false},
                {16, 0, true},  {16, 37, false}, {24, 39, true}, {24, 38, false},
                {26, 41, true}, {22, 38, false}, {8, 37, false}, {8, 8, true}};
    for (const auto& c : fits)
        EXPECT_EQ(PvpUpgradeFitsType(c.list, c.upgrade), c.fits) << c.list << " " << c.upgrade;

    const uint32_t slots[] = {0, 0, 1, 4, 2, 6, 3, 5, 9};
    for (uint32_t page = 0; page <= PVP_PAGES; ++page)
        EXPECT_EQ(PvpPageEquipSlot(page), slots[page]) << page;
    const uint32_t defaults[] = {46, 46, 7, 19, 16, 4, 13, 46, 46, 46};
    for (uint32_t slot = 0; slot <= 9; ++slot)
        EXPECT_EQ(PvpSlotDefaultItemType(slot), defaults[slot]) << slot;
    EXPECT_EQ(PvpStartPage(35), 0u);
    EXPECT_EQ(PvpStartPage(22), 1u);
    EXPECT_EQ(PvpStartPage(24), 2u);
    EXPECT_EQ(PvpStartPage(16), 3u); // armour, and no item at all, open the first armour page
    EXPECT_EQ(PvpStartPage(PVP_ITEM_TYPE_ANY), 3u);
}

class PvpItemListTest : public pvpitemtest::PvpItemTest {
  protected:
    uint32_t List(uint32_t mask, uint32_t upgradeMode, uint32_t agent = PLAYER) {
        const PvpItemListCreate c = {agent, mask, upgradeMode};
        return Ctl(PvpItemListProc, 0, 0, 0, 300, 500, &c, 4);
    }
    static void Filter(uint32_t list, uint32_t agent, uint32_t page, uint32_t type,
                       uint32_t profession, uint32_t slot) {
        const PvpItemListFilter f = {agent, page, type, profession, slot};
        FrameSendMsg(list, PVP_LIST_MSG_SET_FILTER, const_cast<PvpItemListFilter*>(&f), nullptr);
        FrameLayoutRun();
    }
    static uint32_t Entries(uint32_t list) {
        return CtlViewGetPage(FrameGetChild(list, PVP_LIST_CHILD_VIEW));
    }
    static std::vector<uint32_t> Keys(uint32_t list) {
        return ctltest::FrameListCodes(Entries(list));
    }
    static std::vector<uint32_t> Shown(uint32_t list) {
        std::vector<uint32_t> shown;
        for (uint32_t key : Keys(list))
            if (CtlFrameListIsItemShown(Entries(list), key))
                shown.push_back(key);
        return shown;
    }
    static uint32_t Entry(uint32_t list, uint32_t key) {
        return CtlFrameListGetItemFrameId(Entries(list), key);
    }
    static int Selected(uint32_t list) {
        return FrameSendMsg(list, PVP_LIST_MSG_GET_SELECTED, nullptr, nullptr);
    }
    static void Select(uint32_t list, intptr_t key) {
        FrameSendMsg(list, PVP_LIST_MSG_SELECT, reinterpret_cast<void*>(key), nullptr);
    }
    // The parent's notifications of new selections.
    static std::vector<int> Picks() {
        std::vector<int> picks;
        for (const auto& n : ctltest::s_ctlNotes)
            if (n.id == PVP_LIST_NOTIFY_SELECTED)
                picks.push_back(int(intptr_t(n.p1)));
        ctltest::s_ctlNotes.clear();
        return picks;
    }
    static uint32_t NameColor(uint32_t entry) {
        return TextColor(FrameGetChild(entry, PVP_ENTRY_CHILD_NAME));
    }
    static uint32_t TextColor(uint32_t text) {
        ctltest::s_ctlDrawn.clear();
        Draw(text, ~0u, 200, 20);
        return ctltest::s_ctlDrawn.empty() ? 0 : ctltest::s_ctlDrawn.back().color;
    }
};

TEST_F(PvpItemListTest, UnlocksAndProfessionsReadSafely) {
    m_pvp.unlocked.SetBit(5);
    EXPECT_FALSE(PvpUnlockIsLocked(5));
    EXPECT_TRUE(PvpUnlockIsLocked(4));
    EXPECT_TRUE(PvpUnlockIsLocked(389)); // past the account's words
    m_pvp.primary = 3;
    m_pvp.heroProfession = 5;
    EXPECT_EQ(PvpAgentGetProfession(PLAYER), 3u);
    EXPECT_EQ(PvpAgentGetProfession(HERO), 5u);
    EXPECT_EQ(PvpAgentGetProfession(77), 11u); // neither the player nor a hero
    EXPECT_EQ(PvpAgentGetProfession(0), 11u);
    m_pvp.heroProfession = 40; // a hero record out of range offers nothing
    EXPECT_EQ(PvpAgentGetProfession(HERO), 11u);
}

TEST_F(PvpItemListTest, BaseItemsFitCharacterSlotAndPageAndSortByRequirement) {
    PvpItemRecord(3, 5);           // page 0, primary hand
    PvpItemRecord(4, 15, 1);       // the character's profession
    PvpItemRecord(5, 32, 2);       // another profession
    PvpItemRecord(6, 22);          // primary hand, but page 1
    PvpItemRecord(7, 24);          // secondary hand
    PvpItemRecord(8, 35).file = 0; // not in use
    PvpItemRecord(9, 26, 11, 0);   // shares no bit with the list
    PvpItemRecord(10, 35);         // needs more than the character has
    PvpItemRecord(11, 26);         // met
    m_pvp.limits = {{10, {3, 9}}, {11, {3, 5}}};
    m_pvp.attribs = {{{PLAYER, 3}, 6}};
    m_pvp.equipped[{PLAYER_INV, 0}] = 0;
    const uint32_t list = List(0xFFFFFFFF, 0);
    Filter(list, PLAYER, 0, 46, 1, 0);
    // The current-item entry first, then the met requirement, then the rest by index.
    EXPECT_EQ(Keys(list), (std::vector<uint32_t>{0, 11, 3, 4, 10}));
    EXPECT_EQ(Shown(list), (std::vector<uint32_t>{11, 3, 4, 10})); // no item in the slot
    EXPECT_EQ(TextColor(FrameGetChild(Entry(list, 10), PVP_ENTRY_CHILD_DESCRIPTION)),
              uint32_t(PVP_ENTRY_COLOR_TEXT_BELOW));
    EXPECT_EQ(TextColor(FrameGetChild(Entry(list, 3), PVP_ENTRY_CHILD_DESCRIPTION)),
              uint32_t(PVP_ENTRY_COLOR_TEXT));

    // Raising the attribute meets the requirement: the entry moves up and is recoloured.
    m_pvp.attribs[{PLAYER, 3}] = 9;
    UiMsgAttribEntryChanged changed = {PLAYER, nullptr};
    FrameBroadcastMsg(UI_MSG_CHAR_ATTRIB_ENTRY, &changed, nullptr);
    FrameLayoutRun();
    EXPECT_EQ(Keys(list), (std::vector<uint32_t>{0, 10, 11, 3, 4}));
    EXPECT_EQ(TextColor(FrameGetChild(Entry(list, 10), PVP_ENTRY_CHILD_DESCRIPTION)),
              uint32_t(PVP_ENTRY_COLOR_TEXT));
}

TEST_F(PvpItemListTest, HeroOnArmourPageGetsOnlyItsCurrentItem) {
    PvpItemRecord(3, 16);
    m_itemProcs.controlledAgent = [] { return PLAYER; };
    gmitemtest::Item(77, 16);
    m_pvp.equipped[{pvpitemtest::HERO_INV, 4}] = 77;
    const uint32_t list = List(0xFFFFFFFF, 0, HERO);
    Filter(list, HERO, 3, 46, 2, 4);
    EXPECT_EQ(Keys(list), std::vector<uint32_t>{0});
    EXPECT_EQ(Shown(list), std::vector<uint32_t>{0}); // shown because the slot holds an item
    EXPECT_EQ(FrameSendMsg(list, PVP_LIST_MSG_HAS_ENTRIES, nullptr, nullptr), 1);

    // The player on the same page sees the record; the plain item is not offered as current.
    const uint32_t own = List(0xFFFFFFFF, 0);
    gmitemtest::Item(78, 16);
    m_pvp.equipped[{PLAYER_INV, 4}] = 78;
    Filter(own, PLAYER, 3, 46, 1, 4);
    EXPECT_EQ(Shown(own), std::vector<uint32_t>{3});
    // A composed PvP item in the slot is offered.
    gmitemtest::Item(78, 16, 0x10000010);
    UiMsgItemSlotState state = {PLAYER_INV, 78, 4, 1};
    FrameBroadcastMsg(UI_MSG_ITEM_SLOT_STATE, &state, nullptr);
    EXPECT_EQ(Shown(own), (std::vector<uint32_t>{0, 3}));
}

TEST_F(PvpItemListTest, UpgradesOfferNoneOnlyWithUpgradesAndSortUnlockedFirst) {
    const uint32_t empty = List(0x10000, 1);
    Filter(empty, PLAYER, 0, 27, 1, 0);
    EXPECT_TRUE(Keys(empty).empty());
    EXPECT_EQ(FrameSendMsg(empty, PVP_LIST_MSG_HAS_ENTRIES, nullptr, nullptr), 0);

    PvpUnlockRecord(0, 0, 0, 0);
    PvpUnlockRecord(20, 38, 0x10000, 30);
    PvpUnlockRecord(21, 27, 0x10000, 10);
    PvpUnlockRecord(22, 37, 0x10000, 20);
    PvpUnlockRecord(23, 41, 0x10000, 5);             // does not fit type 27
    PvpUnlockRecord(24, 38, 0x100000, 1);            // another kind
    PvpUnlockRecord(25, 38, 0x10000, 2).listing = 1; // hidden
    PvpUnlockRecord(26, 38, 0x10000, 3, 4);          // another profession
    m_pvp.unlocked.SetBit(20);
    const uint32_t list = List(0x10000, 1);
    Filter(list, PLAYER, 0, 27, 1, 0);
    EXPECT_EQ(Keys(list), (std::vector<uint32_t>{0, 20, 21, 22}));
    EXPECT_FALSE(FrameIsEnabled(Entry(list, 21)));
    EXPECT_EQ(NameColor(Entry(list, 21)), uint32_t(PVP_ENTRY_COLOR_NAME_LOCKED));
    EXPECT_EQ(NameColor(Entry(list, 20)), uint32_t(PVP_ENTRY_COLOR_NAME));

    // Unlocking recolours and enables the entry and moves it among the unlocked.
    m_pvp.unlocked.SetBit(22);
    UiMsgAcctUnlockAdded added = {.unlock = 22, .name = nullptr, .description = 0, .fileId = 0};
    FrameBroadcastMsg(UI_MSG_ACCOUNT_UNLOCK_ADDED, &added, nullptr);
    FrameLayoutRun();
    EXPECT_EQ(Keys(list), (std::vector<uint32_t>{0, 22, 20, 21}));
    EXPECT_TRUE(FrameIsEnabled(Entry(list, 22)));
    EXPECT_EQ(NameColor(Entry(list, 22)), uint32_t(PVP_ENTRY_COLOR_NAME));

    // The header names the type; a type without a name hides it.
    EXPECT_TRUE(FrameIsShown(FrameGetChild(list, PVP_LIST_CHILD_HEADER)));
    Filter(list, PLAYER, 0, 99, 1, 0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(list, PVP_LIST_CHILD_HEADER)));
}

TEST_F(PvpItemListTest, SelectionFallsBackToFirstShownAndTellsOnlyThen) {
    PvpUnlockRecord(0, 0, 0, 0);
    PvpUnlockRecord(20, 38, 0x10000, 30);
    PvpUnlockRecord(21, 38, 0x10000, 10);
    m_pvp.unlocked.SetBit(20);
    const uint32_t list = List(0x10000, 1);
    Filter(list, PLAYER, 0, 46, 1, 0);
    Picks();
    Select(list, 0);
    EXPECT_EQ(Selected(list), 0);
    EXPECT_TRUE(Picks().empty()); // asked for and found: silent
    Select(list, 300);
    EXPECT_EQ(Selected(list), 0); // the first shown entry stands in for a missing key
    EXPECT_EQ(Picks(), std::vector<int>{0});
    Select(list, 20);
    // A locked entry refuses the selected state, but the list still remembers the key.
    Select(list, 21);
    EXPECT_EQ(Selected(list), 21);
    EXPECT_EQ(FrameSendMsg(Entry(list, 21), PVP_ENTRY_MSG_SET_SELECTED, reinterpret_cast<void*>(1),
                           nullptr),
              0);

    // The same filter again keeps entries and selection; a new one starts over.
    Select(list, 20);
    const uint32_t entry = Entry(list, 20);
    Filter(list, PLAYER, 0, 46, 1, 0);
    EXPECT_EQ(Entry(list, 20), entry);
    EXPECT_EQ(Selected(list), 20);
    Filter(list, PLAYER, 0, 38, 1, 0);
    EXPECT_EQ(Selected(list), -1);

    // A user's click selects with notice and plays the click.
    gmitemtest::GmItemWorld::TakeSent();
    FrameMsgMouse press{};
    press.button = FRAME_MOUSE_BUTTON_LEFT;
    IFrameSend(IFrameFromId(Entry(list, 20)), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    EXPECT_EQ(Selected(list), 20);
    EXPECT_EQ(Picks(), std::vector<int>{20});
    EXPECT_EQ(gmitemtest::GmItemWorld::TakeSent(),
              std::vector<std::string>{"sound " + std::to_string(PVP_LIST_CLICK_SOUND)});
}

TEST_F(PvpItemListTest, ScrollsToTheSelectionOnlyOnceEveryEntryIsDecoded) {
    for (uint32_t i = 1; i <= 12; ++i)
        PvpItemRecord(i, 5);
    gmitemtest::Item(90, 5, 0x10000010);
    auto scrolled = [&](bool equipped) {
        m_pvp.equipped[{PLAYER_INV, 0}] = equipped ? 90 : 0;
        const uint32_t list = List(0xFFFFFFFF, 0);
        Filter(list, PLAYER, 0, 46, 1, 0);
        Select(list, 12);
        FrameTimerAdvance(0.3f);
        FrameLayoutRun();
        const int32_t pos = CtlViewGetVertScrollData(FrameGetChild(list, PVP_LIST_CHILD_VIEW)).pos;
        FrameDestroy(list);
        return pos;
    };
    EXPECT_GT(scrolled(true), 0);
    // Without an item the current-item entry has no description and is never decoded.
    EXPECT_EQ(scrolled(false), 0);
}

TEST_F(PvpItemListTest, FilterOutsideTheTablesIsRefusedAndKeepsTheList) {
    PvpItemRecord(3, 5);
    const uint32_t list = List(0xFFFFFFFF, 0);
    Filter(list, PLAYER, 0, 46, 1, 0);
    const std::vector<uint32_t> before = Keys(list);
    Filter(list, PLAYER, 0, 46, 1, 9);  // an item type without a slot
    Filter(list, PLAYER, 0, 46, 12, 0); // a profession past the table
    Filter(list, PLAYER, 40, 46, 1, 0); // no such page
    EXPECT_EQ(Keys(list), before);
    // Keys past the records never reach them.
    Select(list, -7);
    EXPECT_EQ(Selected(list), 3);
}

} // namespace pvpitemlisttest
} // namespace
