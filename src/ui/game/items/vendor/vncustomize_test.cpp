/*
 * Drives the customize page as a player would: a test fills the shared s_world with items, bags
 * and gold, opens the page at a price, then sends clicks to its child frames and broadcasts game
 * messages. What the page asked for is read back from the transactions recorded in s_world. The
 * plain-single check is replaced before a test and put back after it, so a test can decide per
 * item whether it counts as plain.
 */
#include "ui/game/items/vendor/vncustomize.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "game/char/chclinote.h"
#include "game/item/itinv.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnitem.h"
#include "ui/game/items/vendor/vnpage_test_util.h"

#include <set>
#include <vector>

namespace {
namespace vncustomizetest {

using vnpagetest::s_world;
using vnpagetest::Transaction;

// Items in this set fail the plain-single check even at a quantity of 1, which leaves the
// customized state as their only way past the filter.
std::set<uint32_t> s_customizeNotPlain;
// The known-item test comes first, so an unknown id is not plain and its quantity is not looked
// up.
const VnCustomizeProcs s_customizeProcs = {.isPlainSingle = [](uint32_t id) {
    return s_world.data.count(id) && s_world.quantity[id] <= 1 && !s_customizeNotPlain.count(id);
}};

class VnCustomizeTest : public vnpagetest::VnPageTest {
  protected:
    // The set is shared by the whole program and outlives a test, so it is emptied before the next
    // one.
    void SetUp() override {
        VnPageTest::SetUp();
        s_customizeNotPlain.clear();
        VnCustomizeInstall(&s_customizeProcs);
    }
    void TearDown() override {
        VnCustomizeInstall(nullptr);
        VnPageTest::TearDown();
    }
    uint32_t Page(uintptr_t price) {
        const VendorServiceDesc desc =
            CharTransactionNotice(CHAR_TRANSACTION_CUSTOMIZE, 44, price, 1);
        return Ctl(VnCustomizePageProc, 0, 0, 0, 600, 400, &desc, 4);
    }
    // The result starts at 0, so a message that nobody answers reads as "no entry".
    static uint32_t Entry(uint32_t page, uint32_t item) {
        uint32_t entry = 0;
        FrameSendMsg(FrameGetChild(page, VN_CUSTOMIZE_CHILD_INVENTORY), VN_INVENTORY_MSG_GET_ENTRY,
                     reinterpret_cast<void*>(uintptr_t(item)), &entry);
        return entry;
    }
    static bool IsShown(uint32_t page, uint32_t item) {
        uint32_t shown = 0;
        FrameSendMsg(FrameGetChild(page, VN_CUSTOMIZE_CHILD_INVENTORY), VN_INVENTORY_MSG_IS_SHOWN,
                     reinterpret_cast<void*>(uintptr_t(item)), &shown);
        return shown != 0;
    }
    // Notifies from the entry itself, so no mouse input has to be made up. A failed ASSERT_NE
    // leaves only this helper; the calling test goes on.
    static void Pick(uint32_t page, uint32_t item, uint32_t notifyId = VN_ITEM_NOTIFY_CLICK) {
        const uint32_t entry = Entry(page, item);
        ASSERT_NE(entry, 0u) << item;
        FrameNotifyParent(entry, notifyId, nullptr, nullptr);
    }
    // Sends the click whatever the button's state, so pressing a disabled button also proves that
    // no request gets out.
    static void Press(uint32_t page, uint32_t code) {
        FrameSendMsg(FrameGetChild(page, code), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    static uint32_t Detail(uint32_t page) {
        return VnItemGetItemId(FrameGetChild(page, VN_CUSTOMIZE_CHILD_DETAIL));
    }
};

} // namespace vncustomizetest
} // namespace

using namespace vncustomizetest;

// Item 3 is a stack of three and so not plain, but it is in the detailed set, which is what makes
// it customized here, and it is shown. Item 99 was never added and is hidden.
TEST_F(VnCustomizeTest, FilterShowsOnlyCustomizableItemsThatAreCustomizedOrPlain) {
    vnpagetest::AddItem(1, 10, VN_CUSTOMIZE_ITEM_FLAG);          // plain single piece
    vnpagetest::AddItem(2, 10, VN_CUSTOMIZE_ITEM_FLAG, 1, 3);    // a stack
    vnpagetest::AddItem(3, 10, VN_CUSTOMIZE_ITEM_FLAG, 1, 3);    // a stack, customized
    vnpagetest::AddItem(4, 10);                                  // not customizable
    s_world.detailed.insert(3);
    struct Case {
        uint32_t item;
        bool hidden;
    } const cases[] = {{1, false}, {2, true}, {3, false}, {4, true}, {99, true}};
    for (const Case& c : cases)
        EXPECT_EQ(VnCustomizeFilter(c.item, 0), c.hidden) << c.item;
}

TEST_F(VnCustomizeTest, CustomizesTheSelectedItemWhenThePriceIsCarried) {
    vnpagetest::AddItem(1, 10, VN_CUSTOMIZE_ITEM_FLAG);
    vnpagetest::AddItem(2, 10, VN_CUSTOMIZE_ITEM_FLAG);
    vnpagetest::AddItem(3, 10); // hidden by the filter
    s_world.detailed.insert(2);
    // Item 2 is customized and not plain, so only its customized state can keep it in the list.
    s_customizeNotPlain.insert(2);
    s_world.bagItem[0] = 900;
    s_world.bagItems[0] = {1, 2, 3};
    s_world.prefs[VnBagPref(0)] = 1;
    s_world.gold = 40;
    const uint32_t page = Page(50);
    EXPECT_FALSE(IsShown(page, 3));
    EXPECT_TRUE(IsShown(page, 1));
    Pick(page, 1);
    EXPECT_EQ(Detail(page), 1u);
    EXPECT_TRUE(Shown(page, VN_CUSTOMIZE_CHILD_DETAIL));
    EXPECT_FALSE(Enabled(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE)) << "40 gold, price 50";
    EXPECT_EQ(EntryGold(FrameGetChild(page, VN_CUSTOMIZE_CHILD_DETAIL)), GoldText(50));
    // A double click does not get round the price.
    Pick(page, 1, VN_ITEM_NOTIFY_DOUBLE_CLICK);
    EXPECT_TRUE(s_world.transactions.empty());

    // The gold is set before the broadcast, so a page that reads the carried gold on this message
    // finds 50, which just meets the price.
    s_world.gold = 50;
    Broadcast(UI_MSG_ITEM_GOLD, {5, 50});
    EXPECT_TRUE(Enabled(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE));
    Press(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE);
    ASSERT_EQ(s_world.transactions.size(), 1u);
    EXPECT_EQ(s_world.transactions[0],
              (Transaction{CHAR_TRANSACTION_CUSTOMIZE, 50, {1}, {}, 0, {}, {}}));
    EXPECT_FALSE(Enabled(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE));

    // Refused: the refusal text in the page's message box.
    Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_CUSTOMIZE, 3});
    EXPECT_NE(FrameGetChild(page, VN_CUSTOMIZE_CHILD_MSGBOX), 0u);

    // An item customized already is greyed and marked, and cannot be customized again.
    const uint32_t listed = Entry(page, 2);
    ASSERT_NE(listed, 0u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(listed, VN_CUSTOMIZE_ENTRY_CHILD_CUSTOMIZED)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Entry(page, 1), VN_CUSTOMIZE_ENTRY_CHILD_CUSTOMIZED)));
    Pick(page, 2);
    EXPECT_EQ(Detail(page), 2u);
    // The 50 gold would cover the price and the refusal has ended the wait, so what disables the
    // button is that item 2 is customized already.
    EXPECT_FALSE(Enabled(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE));
}

TEST_F(VnCustomizeTest, FreeCustomizingNeedsNoGoldAndAnIssuedOneWaitsForItsResult) {
    vnpagetest::AddItem(1, 10, VN_CUSTOMIZE_ITEM_FLAG);
    s_world.bagItem[0] = 900;
    s_world.bagItems[0] = {1};
    s_world.prefs[VnBagPref(0)] = 1;
    const uint32_t page = Page(0);
    Pick(page, 1);
    ASSERT_TRUE(Enabled(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE));
    Press(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE);
    // While the result is awaited, a gold change does not enable a second request.
    s_world.gold = 7;
    Broadcast(UI_MSG_ITEM_GOLD, {5, 7});
    Press(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE);
    EXPECT_EQ(s_world.transactions.size(), 1u);
    // Another service's result is not this page's.
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_SELL});
    Press(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE);
    EXPECT_EQ(s_world.transactions.size(), 1u);
    // The answer lets the player customize again.
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_CUSTOMIZE});
    Press(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE);
    // Of the four presses the first and the last went through; the two made while waiting added
    // nothing.
    EXPECT_EQ(s_world.transactions.size(), 2u);
}
