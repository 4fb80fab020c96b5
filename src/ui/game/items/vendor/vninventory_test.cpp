#include "ui/game/items/vendor/vninventory.h"

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frametooltip.h"
#include "text/coded.h"
#include "game/item/itinv.h"
#include "pref/pref.h"
#include "ui/game/items/vendor/vnpage_test_util.h"
#include "ui/root/uitip.h"

#include <set>
#include <string>
#include <vector>

namespace {
namespace vninventorytest {

using vnpagetest::s_world;

struct Note {
    uint32_t id;
    uint32_t item; // the selected item for a selection change (0: none), else p1
    bool operator==(const Note&) const = default;
};
std::vector<Note> s_notes;

int RecorderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == VN_INVENTORY_NOTIFY_SELECTION)
            s_notes.push_back({n.notifyId, n.param1 ? *static_cast<const uint32_t*>(n.param1) : 0});
        else
            s_notes.push_back({n.notifyId, uint32_t(reinterpret_cast<uintptr_t>(n.param1))});
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

std::set<uint32_t> s_hidden;
bool HideListed(uint32_t item, uint32_t data) {
    return data == 7 && s_hidden.count(item) != 0;
}

class VnInventoryTest : public vnpagetest::VnPageTest {
  protected:
    void SetUp() override {
        VnPageTest::SetUp();
        s_notes.clear();
        s_hidden.clear();
    }
    // Bag 0 (shown) holds 311 and 312, bag 1 (hidden) 321, bag 2 is empty; the player wears
    // 301 and 302, which is of the type never listed.
    static void Standard() {
        for (uint32_t id : {301u, 311u, 312u, 321u, 331u})
            vnpagetest::AddItem(id, 1);
        vnpagetest::AddItem(302, 1, 0, 6);
        s_world.equipSlot = {{301, 0}, {302, 2}};
        s_world.bagItem = {{0, 900}, {1, 901}};
        s_world.bagItems = {{0, {311, 312}}, {1, {321}}};
        s_world.prefs = {{VnBagPref(0), 1}, {VnBagPref(1), 1}};
    }
    uint32_t Pane(uint32_t selectStyle, bool (*filter)(uint32_t, uint32_t) = nullptr,
                  uint32_t filterData = 0) {
        const uint32_t holder = Ctl(RecorderProc, 0, 0, 0, 400, 500, nullptr, 20);
        const VnPlayerInventoryCreate create = {selectStyle, filter, filterData, VnItemProc};
        const uint32_t pane = FrameCreate(holder, 0, 3, VnPlayerInventoryProc,
                                          const_cast<VnPlayerInventoryCreate*>(&create), nullptr);
        FrameSetRect(pane, Coord2f{0, 0}, Coord2f{400, 500});
        FrameLayoutRun();
        return pane;
    }
    static uint32_t Entry(uint32_t pane, uint32_t item) {
        uint32_t e = 0;
        FrameSendMsg(pane, VN_INVENTORY_MSG_GET_ENTRY, reinterpret_cast<void*>(uintptr_t(item)),
                     &e);
        return e;
    }
    static bool EntryShown(uint32_t pane, uint32_t item) {
        uint32_t shown = 0;
        FrameSendMsg(pane, VN_INVENTORY_MSG_IS_SHOWN, reinterpret_cast<void*>(uintptr_t(item)),
                     &shown);
        return shown != 0;
    }
    static uint32_t Button(uint32_t pane, uint32_t bag) {
        return FrameGetChild(FrameGetChild(pane, VN_INVENTORY_CHILD_BAG_SELECT), bag);
    }
    static bool Ticked(uint32_t pane, uint32_t bag) {
        uint32_t shown = 0;
        FrameSendMsg(FrameGetChild(pane, VN_INVENTORY_CHILD_BAG_SELECT), VN_BAG_SELECT_MSG_IS_SHOWN,
                     reinterpret_cast<void*>(uintptr_t(bag)), &shown);
        return shown != 0;
    }
    static bool GroupShown(uint32_t pane, uint32_t bag) {
        const uint32_t list = VnViewContent(FrameGetChild(pane, VN_INVENTORY_CHILD_LIST));
        return CtlFrameListIsItemShown(list, bag == VN_EQUIPPED_BAG ? 7 : bag + 8);
    }
    static std::u16string Header(uint32_t pane, uint32_t bag) {
        const uint32_t list = VnViewContent(FrameGetChild(pane, VN_INVENTORY_CHILD_LIST));
        CArray<char16_t> text(32);
        CtlTextGetCodedText(FrameGetChild(list, bag == VN_EQUIPPED_BAG ? 0 : bag + 1), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static void Toggle(uint32_t pane, uint32_t bag) {
        FrameSendMsg(Button(pane, bag), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    static void Click(uint32_t pane, uint32_t item) {
        FrameNotifyParent(Entry(pane, item), VN_ITEM_NOTIFY_CLICK, nullptr, nullptr);
    }
    // The last selection change told to the page; -1 when none was told.
    static int64_t LastSelection() {
        for (auto it = s_notes.rbegin(); it != s_notes.rend(); ++it)
            if (it->id == VN_INVENTORY_NOTIFY_SELECTION)
                return it->item;
        return -1;
    }
};

} // namespace vninventorytest
} // namespace

using namespace vninventorytest;

TEST(VnBagPrefs, CarriedBagsHaveTheirFlagsOthersNone) {
    const uint32_t want[] = {61, 62, 63, 64, 79};
    for (uint32_t bag = 0; bag < 5; ++bag)
        EXPECT_EQ(VnBagPref(bag), want[bag]) << bag;
    EXPECT_EQ(VnBagPref(VN_EQUIPPED_BAG), PREF_FLAGS);
    EXPECT_EQ(VnBagPref(5), PREF_FLAGS);
    EXPECT_EQ(VnBagPref(UINT32_MAX), PREF_FLAGS);
}

TEST(VnBagButtons, ArtStateFollowsEnabledPushedAndTicked) {
    struct Case {
        bool enabled, pushed, ticked;
        uint32_t state;
    } cases[] = {
        {true, false, false, 0}, {true, true, false, 1},  {true, false, true, 2},
        {true, true, true, 3},   {false, false, true, 1}, {false, true, true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnBagButtonImageState(c.enabled, c.pushed, c.ticked), c.state)
            << c.enabled << c.pushed << c.ticked;
}

TEST_F(VnInventoryTest, BagButtonsKnowTheirBagAndCellSize) {
    Standard();
    const uint32_t pane = Pane(0);
    for (uint32_t bag : {0u, 1u, 2u, 3u, 4u, VN_EQUIPPED_BAG}) {
        uint32_t got = 99;
        FrameSendMsg(Button(pane, bag), VN_BAG_BUTTON_MSG_GET_BAG, nullptr, &got);
        EXPECT_EQ(got, bag);
        CtlBtnMarkMetrics m{};
        FrameSendMsg(Button(pane, bag), CTLBTN_MSG_MARK_METRICS, nullptr, &m);
        EXPECT_EQ(m.width, 32.0f);
        EXPECT_EQ(m.height, 32.0f);
    }
    // Asking about a code that names no bag answers hidden.
    EXPECT_FALSE(Ticked(pane, 5));
    EXPECT_FALSE(Ticked(pane, UINT32_MAX));
}

TEST_F(VnInventoryTest, BagTipsStandAboveTheirButtons) {
    Standard();
    const uint32_t pane = Pane(0);
    for (uint32_t bag : {VN_EQUIPPED_BAG, 0u, 1u}) {
        const FrameTipRecord* tip = IFrameTipRecord(IFrameFromId(Button(pane, bag)));
        ASSERT_NE(tip, nullptr) << bag;
        EXPECT_EQ(tip->proc, UiTipTextProc) << bag;
        // The tooltip's lower left corner on the button's upper left one.
        EXPECT_EQ(tip->anchorFlags, 0x8u | 0x2u) << bag;
        EXPECT_EQ(tip->alignFlags, 0x2u | 0x1u) << bag;
    }
}

TEST_F(VnInventoryTest, StartsWithTheBagsTheSelectorShowsAndSelectsTheFirstShownItem) {
    Standard();
    s_world.prefs[VnBagPref(1)] = 0;
    const uint32_t pane = Pane(0);
    EXPECT_FALSE(Ticked(pane, VN_EQUIPPED_BAG));
    EXPECT_FALSE(GroupShown(pane, VN_EQUIPPED_BAG));
    EXPECT_TRUE(Ticked(pane, 0));
    EXPECT_FALSE(Ticked(pane, 1));
    EXPECT_TRUE(FrameIsEnabled(Button(pane, 1)));
    EXPECT_FALSE(FrameIsEnabled(Button(pane, 2))); // no bag in the slot
    EXPECT_NE(Entry(pane, 301), 0u);
    EXPECT_EQ(Entry(pane, 302), 0u); // never listed
    EXPECT_NE(Entry(pane, 321), 0u);
    EXPECT_EQ(LastSelection(), 311);
    EXPECT_EQ(Header(pane, 2), u""); // no bag: no header text
    uint32_t none = 5;
    FrameSendMsg(pane, VN_INVENTORY_MSG_GET_ENTRY, reinterpret_cast<void*>(uintptr_t(999)), &none);
    EXPECT_EQ(none, 0u);

    // Shown from the start, the equipped group holds the first selection.
    s_notes.clear();
    const uint32_t withEquipped = Pane(VN_BAG_SELECT_STYLE_EQUIPPED);
    EXPECT_TRUE(GroupShown(withEquipped, VN_EQUIPPED_BAG));
    EXPECT_EQ(LastSelection(), 301);
}

TEST_F(VnInventoryTest, HidingTheSelectedBagMovesTheSelectionForwardThenBack) {
    Standard();
    const uint32_t pane = Pane(0);
    Click(pane, 312);
    EXPECT_EQ(LastSelection(), 312);
    // Unticked by the player: remembered, and the selection goes on to the next shown bag.
    Toggle(pane, 0);
    EXPECT_EQ(s_world.prefs[VnBagPref(0)], 0u);
    EXPECT_FALSE(GroupShown(pane, 0));
    EXPECT_EQ(LastSelection(), 321);
    // Nothing later: back to the last item of an earlier shown bag.
    Toggle(pane, 0);
    EXPECT_EQ(s_world.prefs[VnBagPref(0)], 1u);
    EXPECT_EQ(LastSelection(), 321); // a selection stays where it is
    Toggle(pane, 1);
    EXPECT_EQ(LastSelection(), 312);
    // No shown bag left: nothing is selected.
    Toggle(pane, 0);
    EXPECT_EQ(LastSelection(), 0);
    // A bag coming back brings the selection in.
    Toggle(pane, 1);
    EXPECT_EQ(LastSelection(), 321);
    // A double click reaches the page with its item.
    FrameNotifyParent(Entry(pane, 321), VN_ITEM_NOTIFY_DOUBLE_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_notes.back(), (Note{VN_INVENTORY_NOTIFY_DOUBLE_CLICK, 321}));
}

TEST_F(VnInventoryTest, FollowsTheItemServicesNoticesForThePlayerOnly) {
    Standard();
    vnpagetest::AddItem(313, 1);
    const uint32_t pane = Pane(0);
    Click(pane, 312);

    // Another inventory's notice changes nothing.
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG,
              UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY + 1, 313, 0, 4});
    EXPECT_EQ(Entry(pane, 313), 0u);
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 313, 0, 4});
    EXPECT_NE(Entry(pane, 313), 0u);
    EXPECT_EQ(s_notes.back(), (Note{VN_INVENTORY_NOTIFY_ADDED, 313}));
    // Bags outside the carried ones are not listed.
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 331, 9, 0});
    EXPECT_EQ(Entry(pane, 331), 0u);

    // The selected item moves to another bag: the selection moves on first.
    Broadcast(UI_MSG_ITEM_REMOVED_FROM_BAG,
              UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 312, 0, 1});
    EXPECT_EQ(Entry(pane, 312), 0u);
    EXPECT_EQ(LastSelection(), 313);
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 312, 1, 3});
    EXPECT_NE(Entry(pane, 312), 0u);

    // Taking off an item removes it from the equipped group.
    Broadcast(UI_MSG_ITEM_UNEQUIPPED, {vnpagetest::VN_TEST_INVENTORY, 301, 0});
    EXPECT_EQ(Entry(pane, 301), 0u);
    Broadcast(UI_MSG_ITEM_SLOT_STATE, {vnpagetest::VN_TEST_INVENTORY, 301, 0, 1});
    EXPECT_NE(Entry(pane, 301), 0u);

    // A bag taken away: its button goes off and its group hides, with the selection.
    Click(pane, 313);
    Broadcast(UI_MSG_ITEM_BAG_REMOVED, UiMsgItemBag{vnpagetest::VN_TEST_INVENTORY, 0});
    EXPECT_FALSE(FrameIsEnabled(Button(pane, 0)));
    EXPECT_FALSE(Ticked(pane, 0));
    EXPECT_FALSE(GroupShown(pane, 0));
    EXPECT_EQ(LastSelection(), 321);
    // A bag put in: enabled, ticked, shown.
    Broadcast(UI_MSG_ITEM_BAG_SLOT, UiMsgItemBagSlot{vnpagetest::VN_TEST_INVENTORY, 2, 902});
    EXPECT_TRUE(FrameIsEnabled(Button(pane, 2)));
    EXPECT_TRUE(Ticked(pane, 2));
    EXPECT_TRUE(GroupShown(pane, 2));
    // Codes outside the carried bags are ignored.
    Broadcast(UI_MSG_ITEM_BAG_SLOT,
              UiMsgItemBagSlot{vnpagetest::VN_TEST_INVENTORY, VN_EQUIPPED_BAG, 903});
    Broadcast(UI_MSG_ITEM_BAG_REMOVED, UiMsgItemBag{vnpagetest::VN_TEST_INVENTORY, UINTPTR_MAX});
    EXPECT_TRUE(FrameIsEnabled(Button(pane, VN_EQUIPPED_BAG)));
}

TEST_F(VnInventoryTest, TheFilterHidesItemsAndEmptiesTheHeader) {
    Standard();
    vnpagetest::AddItem(313, 1);
    s_world.bagItems[0] = {311, 313};
    s_hidden = {311, 313, 321};
    const uint32_t pane = Pane(0, HideListed, 7);
    // Every item of bag 0 is hidden: the header reads as an empty bag, nothing is selected.
    EXPECT_FALSE(EntryShown(pane, 311));
    EXPECT_FALSE(EntryShown(pane, 313));
    const std::u16string name = TextEncode(1, TEXT_PARAM_LITERAL1, u"bag 0", 0);
    EXPECT_EQ(Header(pane, 0),
              std::u16string(TextEncode(1041, TEXT_PARAM_CODED1, name.c_str(), 0)));
    EXPECT_EQ(LastSelection(), -1);

    // An item that changes so that the filter lets it through shows again, with the header.
    s_hidden.erase(313);
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(313)), nullptr);
    EXPECT_TRUE(EntryShown(pane, 313));
    EXPECT_EQ(Header(pane, 0), name);
    // A new shown item takes the empty selection.
    vnpagetest::AddItem(314, 1);
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 314, 0, 2});
    EXPECT_EQ(LastSelection(), 314);
    // Hiding the selected item moves the selection off it.
    s_hidden.insert(314);
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(314)), nullptr);
    EXPECT_FALSE(EntryShown(pane, 314));
    EXPECT_EQ(LastSelection(), 313);
}
