/*
 * Drives the PvP item window through frame messages and notifications, as its own controls would,
 * and checks what it selects, enables, shows and requests. The fixture fills a small catalogue of
 * base items and unlocked upgrades in m_pvp, and each test then opens the window and delivers an
 * equipment list for an inventory. Selections are read back from the pages, and sent requests are
 * compared as text in m_pvp.requests. State that the window reads while opening, such as the
 * character kind or the item in hand, has to be set before Open().
 */
#include "ui/game/items/pvpitem/pvpitemcreate.h"

#include "controls/ctlbutton.h"
#include "controls/ctlpage.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "game/item/itinv.h"
#include "ui/account/msgdlgbtn_test_util.h"
#include "ui/game/items/pvpitem/pvpitem_test_util.h"
#include "ui/game/items/pvpitem/pvpitemlist.h"

#include <gtest/gtest.h>

namespace {
namespace pvpitemcreatetest {

using pvpitemtest::HERO;
using pvpitemtest::HERO_INV;
using pvpitemtest::PLAYER;
using pvpitemtest::PLAYER_INV;
using pvpitemtest::PvpItemRecord;
using pvpitemtest::PvpUnlockRecord;

// Catalogue indices, not item types: SetUp gives 3 and 4 the types 5 and 15, which both belong to
// page 0, and 30 the type 16 of page 3.
constexpr uint32_t SWORD = 3, AXE = 4, HELM = 30, UP_A = 20, UP_B = 21, UP_C = 22;

class PvpItemCreateTest : public pvpitemtest::PvpItemTest {
  protected:
    void SetUp() override {
        PvpItemTest::SetUp();
        PvpItemRecord(SWORD, 5);
        PvpItemRecord(AXE, 15);
        PvpItemRecord(HELM, 16);
        // One upgrade for each kind bit that a page selection holds. Their types 38, 37 and 40 all
        // fit base types 5 and 15, so changing from SWORD to AXE does not rule any of them out.
        PvpUnlockRecord(UP_A, 38, 0x10000, 1);
        PvpUnlockRecord(UP_B, 37, 0x100000, 2);
        PvpUnlockRecord(UP_C, 40, 0x4000000, 3);
        // PvpUnlockIsLocked treats a clear bit as locked, so the records alone would not make the
        // upgrades available.
        for (uint32_t u : {UP_A, UP_B, UP_C})
            m_pvp.unlocked.SetBit(u);
    }
    // Has to run before the helpers below, which find their frames through m_window.
    uint32_t Open() {
        m_window = Ctl(PvpItemCreateProc, 0, 0, 0, 700, 600, nullptr, 9);
        return m_window;
    }
    // Entries beyond the block's capacity are dropped, yet count keeps the full number passed in.
    static ItemEquipSpecBlock Spec(std::vector<ItemEquipSpecEntry> entries) {
        ItemEquipSpecBlock b{};
        b.count = uint32_t(entries.size());
        for (size_t i = 0; i < entries.size() && i < ITEM_EQUIP_SPEC_ENTRIES; ++i)
            b.entries[i] = entries[i];
        return b;
    }
    // The message names only the inventory, so the list must be stored before the broadcast for a
    // handler to find it. The layout run then settles the frames before the test looks at them.
    void SpecArrives(uint32_t inventory, const ItemEquipSpecBlock& spec) {
        m_pvp.specs[inventory] = spec;
        UiMsgItemEquipSpec w = {inventory};
        FrameBroadcastMsg(UI_MSG_ITEM_EQUIP_SPEC, &w, nullptr);
        FrameLayoutRun();
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_window, code); }
    uint32_t Page(uint32_t page) const {
        return CtlPageGetPageFrame(Child(PVP_CREATE_CHILD_PAGES), int32_t(page));
    }
    // The result stays -1 if the page control does not answer, which no real page index can match.
    int32_t CurrentPage() const {
        int32_t current = -1;
        FrameSendMsg(Child(PVP_CREATE_CHILD_PAGES), CTL_PAGE_MSG_GET_CURRENT, nullptr, &current);
        return current;
    }
    PvpItemPageSelection Selection(uint32_t page) const {
        PvpItemPageSelection s{};
        FrameSendMsg(Page(page), PVP_PAGE_MSG_GET_SELECTION, nullptr, &s);
        return s;
    }
    // Sends the button's click notification straight to the window, so no mouse input is
    // simulated.
    void Click(uint32_t code) const {
        FrameNotifyParent(Child(code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    }
    // Selecting moves the list to the entry; the notification after it tells the page, as a pick
    // by the player would. The key is the base item's index, with 0 standing for the current item.
    void PickBase(uint32_t page, intptr_t key) const {
        const uint32_t list = FrameGetChild(Page(page), PVP_PAGE_CHILD_BASE);
        FrameSendMsg(list, PVP_LIST_MSG_SELECT, reinterpret_cast<void*>(key), nullptr);
        FrameNotifyParent(list, PVP_LIST_NOTIFY_SELECTED, reinterpret_cast<void*>(key), nullptr);
    }
    uint32_t m_window = 0;
};

TEST_F(PvpItemCreateTest, OpensEmptyForACharacterMadeForTheWorld) {
    // Set before Open(), since the window is expected to have created no children at all.
    m_pvp.pvp = false;
    Open();
    EXPECT_EQ(FrameGetRelative(m_window, FRAME_REL_FIRST_CHILD, 0), 0u);
    EXPECT_TRUE(m_pvp.requests.empty());
}

TEST_F(PvpItemCreateTest, PreselectsTheEquipmentListAndSendsWhatThePlayerChose) {
    gmitemtest::Item(90, 5, 0x10000010);
    m_pvp.equipped[{PLAYER_INV, 0}] = 90;
    Open();
    EXPECT_EQ(CurrentPage(), 0); // the sword in the hand opens its page
    EXPECT_FALSE(FrameIsEnabled(Child(PVP_CREATE_CHILD_CREATE)));
    // The upgrades are listed as UP_C, UP_A on purpose. The selection is ordered by kind, not by
    // record order: UP_A (0x10000) lands in place 0, place 1 stays 0, and UP_C (0x4000000) lands
    // in place 2.
    SpecArrives(PLAYER_INV, Spec({{0, SWORD, 2, {UP_C, UP_A, 0}, 0}}));
    EXPECT_TRUE(FrameIsEnabled(Child(PVP_CREATE_CHILD_CREATE)));
    // A composed item in the slot keeps the current-item entry selected.
    PvpItemPageSelection s = Selection(0);
    EXPECT_EQ(s.pvpItem, 0u);
    EXPECT_EQ(s.upgrades[0], UP_A);
    EXPECT_EQ(s.upgrades[1], 0u); // the no-upgrade entry
    EXPECT_EQ(s.upgrades[2], UP_C);
    EXPECT_EQ(s.color, 9u); // the first dye of the picker

    // Picking another base item refilters the upgrades; nothing chosen there sends nothing.
    PickBase(0, AXE);
    s = Selection(0);
    EXPECT_EQ(s.pvpItem, AXE);
    for (uint32_t u : s.upgrades)
        EXPECT_LT(u, ITEM_PVP_UNLOCK_COUNT);
    EXPECT_TRUE(FrameIsShown(Child(PVP_CREATE_CHILD_EQUIP)));
    EXPECT_FALSE(FrameIsShown(Child(PVP_CREATE_CHILD_NO_EQUIP)));

    // Unchecked: into the inventory; checked: equipped into the page's slot.
    FrameSendMsg(Child(PVP_CREATE_CHILD_EQUIP), CTLBTN_MSG_SET_CHECKED, nullptr, nullptr);
    Click(PVP_CREATE_CHILD_CREATE);
    ASSERT_EQ(m_pvp.requests.size(), 1u);
    // Item 4 is AXE, and no upgrade stands between "up" and "color". Going to the inventory gives
    // slot 9, the value for no page, and place 255, PVP_CREATE_PLACE_INVENTORY.
    EXPECT_EQ(m_pvp.requests[0], "1 item 4 up color 9 slot 9 place 255");
    EXPECT_FALSE(FrameIsEnabled(Child(PVP_CREATE_CHILD_CREATE))); // until the next answer
    SpecArrives(PLAYER_INV, Spec({{0, AXE, 0, {}, 9}}));
    EXPECT_TRUE(FrameIsEnabled(Child(PVP_CREATE_CHILD_CREATE)));
}

TEST_F(PvpItemCreateTest, ReplacingAPlainItemAsksFirstAndConfirmingSendsOnce) {
    // With no flags set PvpItemKeepsCurrent is false, so the window selects the listed SWORD
    // instead of the current-item entry.
    gmitemtest::Item(91, 5, 0); // found in the world, not composed
    m_pvp.equipped[{PLAYER_INV, 0}] = 91;
    Open();
    SpecArrives(PLAYER_INV, Spec({{0, SWORD, 0, {}, 0}}));
    EXPECT_EQ(Selection(0).pvpItem, SWORD);
    Click(PVP_CREATE_CHILD_CREATE);
    EXPECT_TRUE(m_pvp.requests.empty());
    const uint32_t confirm = Child(PVP_CREATE_CHILD_CONFIRM);
    ASSERT_NE(confirm, 0u);
    EXPECT_TRUE(IsGameQuestion(confirm)) << "asked with the game's yes and no, no OK besides";
    FrameNotifyParent(confirm, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    ASSERT_EQ(m_pvp.requests.size(), 1u);
    // The equip box was left untouched, so the request equips: slot 0 belongs to page 0 and place
    // 0 is PVP_CREATE_PLACE_EQUIP.
    EXPECT_EQ(m_pvp.requests[0], "1 item 3 up color 9 slot 0 place 0");

    // A composed item with its own look asks nothing but tells the player instead.
    gmitemtest::Item(91, 5, 0x10000010);
    SpecArrives(PLAYER_INV, Spec({{0, SWORD, 0, {}, 0}}));
    // Needed because the current item now has the flags that keep its own entry selected; SWORD
    // must be picked explicitly to attempt a replacement.
    PickBase(0, SWORD);
    Click(PVP_CREATE_CHILD_CREATE);
    EXPECT_NE(Child(PVP_CREATE_CHILD_NOTICE), 0u);
    // Still the one request confirmed earlier, so the notice came up without sending another.
    EXPECT_EQ(m_pvp.requests.size(), 1u);
}

TEST_F(PvpItemCreateTest, DyesAreSharedAndOfferedByAgentPageAndProfession) {
    Open();
    SpecArrives(PLAYER_INV, Spec({}));
    // A colour picked on the current page reaches every other page.
    const int32_t current = CurrentPage();
    const uint32_t picker = FrameGetChild(Page(uint32_t(current)), PVP_PAGE_CHILD_COLORS);
    // The picker works with positions, not dye values: position 3 yields dye 4 below, while the
    // first position yields dye 9.
    FrameSendMsg(picker, GM_CTL_COLOR_PICK_MSG_SELECT, reinterpret_cast<void*>(3), nullptr);
    FrameNotifyParent(picker, GM_CTL_COLOR_PICK_NOTIFY_PICKED, reinterpret_cast<void*>(3), nullptr);
    for (uint32_t page = 0; page < PVP_PAGES; ++page)
        EXPECT_EQ(Selection(page).color, 4u) << page;

    auto dyes = [&](uint32_t page) {
        return FrameIsShown(FrameGetChild(Page(page), PVP_PAGE_CHILD_COLORS));
    };
    m_pvp.primary = 6;
    // The page is given the same agent again so that it looks up the changed profession.
    FrameSendMsg(Page(3), PVP_PAGE_MSG_SET_AGENT, reinterpret_cast<void*>(PLAYER), nullptr);
    FrameSendMsg(Page(4), PVP_PAGE_MSG_SET_AGENT, reinterpret_cast<void*>(PLAYER), nullptr);
    EXPECT_FALSE(dyes(3)); // headgear of this profession takes no dye
    EXPECT_TRUE(dyes(4));

    // A hero: dyes on weapon pages only, and only the current item on armour pages.
    m_pvp.rosterAgent = HERO;
    // HELM has type 16, which page 3 accepts. The single entry 0 expected at the end is therefore
    // due to the hero, not to a catalogue without headgear.
    PvpItemRecord(HELM, 16);
    FrameNotifyParent(Child(PVP_CREATE_CHILD_ROSTER), POSSE_ROSTER_NOTIFY_AGENT,
                      reinterpret_cast<void*>(HERO), nullptr);
    EXPECT_TRUE(dyes(0));
    EXPECT_FALSE(dyes(4));
    EXPECT_FALSE(FrameIsShown(Child(PVP_CREATE_CHILD_EQUIP))); // heroes always equip
    SpecArrives(HERO_INV, Spec({}));
    const uint32_t base = FrameGetChild(Page(3), PVP_PAGE_CHILD_BASE);
    EXPECT_EQ(ctltest::FrameListCodes(CtlViewGetPage(FrameGetChild(base, PVP_LIST_CHILD_VIEW))),
              std::vector<uint32_t>{0});
}

TEST_F(PvpItemCreateTest, ServerEquipmentListOutOfRangeIsSkipped) {
    Open();
    // The first record has an item index out of range and the second claims 7 upgrades, so both
    // are skipped. The third is usable although its first upgrade, 999, is unknown.
    ItemEquipSpecBlock bad = Spec({{0, 5000, 1, {UP_A, 0, 0}, 0},
                                   {0, SWORD, 7, {UP_A, 0, 0}, 0},
                                   {0, SWORD, 2, {999, UP_A, 0}, 0}});
    bad.count = 200; // more records than the block holds
    SpecArrives(PLAYER_INV, bad);
    const PvpItemPageSelection s = Selection(0);
    EXPECT_EQ(s.pvpItem, SWORD);    // the third record, the first sound one
    EXPECT_EQ(s.upgrades[0], UP_A); // the unknown upgrade is passed over
}

} // namespace pvpitemcreatetest
} // namespace
