/*
 * Exercises the merchant's price rules and the buy and sell pages without a running game. A page
 * test first fills s_world with items and gold, then builds a page from a transaction notice,
 * because the page picks its first item as it is created. The helpers drive the page through
 * messages and notifications to its child frames, as a player's input would. What the page sends
 * ends up in s_world.transactions, which the tests compare in full. After a change of gold the
 * test must also broadcast it.
 */
#include "ui/game/items/vendor/vnmerchant.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "event/frame/frameapi.h"
#include "game/char/chclinote.h"
#include "game/item/itinv.h"
#include "ui/account/msgdlgbtn_test_util.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnpage_test_util.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {
namespace vnmerchanttest {

using vnpagetest::s_world;
using vnpagetest::Transaction;

// Carries the float's bit pattern in a pointer-sized word. A plain conversion would cut 1.5 down
// to 1, while the copy keeps it as 0x3FC00000.
uintptr_t FloatWord(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

class VnMerchantTest : public vnpagetest::VnPageTest {
  protected:
    // The notice holds only a pointer to the goods, so they are copied into the fixture first,
    // where they outlive this call. A second call replaces the list the first notice pointed to.
    uint32_t BuyPage(float factor, const std::vector<uint32_t>& goods) {
        m_goods = goods;
        VendorServiceDesc desc = CharTransactionNotice(CHAR_TRANSACTION_BUY, 44, 0, 1);
        desc.goods = {FloatWord(factor), m_goods.size(), m_goods.data(), nullptr, 0};
        desc.fields = CHAR_TRANSACTION_FIELDS_GOODS;
        return Ctl(VnBuyPageProc, 0, 0, 0, 600, 400, &desc, 3);
    }
    // Takes no goods, since what can be sold comes from the bags in s_world. Those must be filled
    // before the call.
    uint32_t SellPage() {
        const VendorServiceDesc desc = CharTransactionNotice(CHAR_TRANSACTION_SELL, 44, 0, 1);
        return Ctl(VnSellPageProc, 0, 0, 0, 600, 400, &desc, 4);
    }
    // The page's list child is a view around the real list. Entries are children of that inner
    // list, with their item id as child code, so FrameGetChild(list, 101) finds item 101.
    static uint32_t List(uint32_t page) {
        return VnViewContent(FrameGetChild(page, VN_BUY_CHILD_LIST));
    }
    static uint32_t Editor(uint32_t page, uint32_t detailCode, uint32_t editCode) {
        return FrameGetChild(FrameGetChild(page, detailCode), editCode);
    }
    // The user sets the detail's quantity.
    static void SetQuantity(uint32_t page, uint32_t detailCode, uint32_t editCode, uint32_t q) {
        const uint32_t detail = FrameGetChild(page, detailCode);
        const uint32_t edit = FrameGetChild(detail, editCode);
        // The value travels in the pointer argument itself, not behind it.
        FrameSendMsg(edit, VN_QUANTITY_MSG_SET_VALUE, reinterpret_cast<void*>(uintptr_t(q)),
                     nullptr);
        // Setting the value by message is followed by a hand-delivered notification, which lets
        // the detail update its total. The value is read back from the editor rather than taken
        // from q, so the detail hears the limited number: 3 when 7 was asked for and 3 is the
        // most.
        FrameNotify n{edit, editCode, VN_QUANTITY_NOTIFY_VALUE,
                      reinterpret_cast<void*>(uintptr_t(VnQuantityGetValue(edit))), nullptr};
        Deliver(detail, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    // Clicks the button frame itself, so the page hears of it only through the button.
    static void Press(uint32_t page, uint32_t code) {
        FrameSendMsg(FrameGetChild(page, code), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    // The player clicks an entry of the sell page's inventory pane.
    static void PickInPane(uint32_t page, uint32_t item, uint32_t notifyId = VN_ITEM_NOTIFY_CLICK) {
        const uint32_t pane = FrameGetChild(page, VN_SELL_CHILD_INVENTORY);
        uint32_t entry = 0;
        // The pane is asked by item id; entry stays 0 if it has no such item.
        FrameSendMsg(pane, VN_INVENTORY_MSG_GET_ENTRY, reinterpret_cast<void*>(uintptr_t(item)),
                     &entry);
        // A failed assertion leaves only this helper, and the calling test carries on.
        ASSERT_NE(entry, 0u) << item;
        FrameNotifyParent(entry, notifyId, nullptr, nullptr);
    }
    // Backing store of the goods pointer in the buy notice.
    std::vector<uint32_t> m_goods;
};

} // namespace vnmerchanttest
} // namespace

using namespace vnmerchanttest;

TEST(VnMerchantPrices, UnitPricesAndLimitsFollowValueFactorAndGold) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The unit is 2 x value x factor, so 10 at 1.5 gives 30. The rounding rows trace as 0.5 to 0,
    // 4.5 to 4, 3.5 to 4 and 2.5 to 2. 2097151 doubles to 4194302, just within the maximum of
    // 4194303, and 2097152 doubles to 4194304, just beyond it. An infinite factor is refused even
    // for a value of 0.
    struct Buy {
        uint32_t value;
        float factor;
        bool priced;
        uint32_t unit;
    } buys[] = {
        {10, 1.5f, true, 30},
        {0, 7.0f, true, 0},
        // Halves go to the even neighbour.
        {1, 0.25f, true, 0},
        {3, 0.75f, true, 4},
        {7, 0.25f, true, 4},
        {5, 0.25f, true, 2},
        {1, 0.2f, true, 0},
        {2097151, 1.0f, true, 4194302},
        {2097152, 1.0f, false, 0}, // beyond what a price may be
        {UINT32_MAX, 1.0f, false, 0},
        {10, nan, false, 0},
        {10, inf, false, 0},
        {10, -1.0f, false, 0},
        {0, inf, false, 0},
    };
    for (const Buy& b : buys) {
        // No row expects 77, so a call that reports a price without storing it is noticed.
        uint32_t unit = 77;
        EXPECT_EQ(VnMerchantBuyUnitPrice(b.value, b.factor, &unit), b.priced)
            << b.value << " " << b.factor;
        // On refusal only the return value counts; what is left in unit is not checked.
        if (b.priced) {
            EXPECT_EQ(unit, b.unit) << b.value << " " << b.factor;
        }
    }
    uint32_t unit = 0;
    // The maximum itself is still a valid price; one more is not.
    EXPECT_TRUE(VnMerchantSellUnitPrice(VN_MERCHANT_MAX_UNIT_PRICE, &unit));
    EXPECT_EQ(unit, VN_MERCHANT_MAX_UNIT_PRICE);
    EXPECT_FALSE(VnMerchantSellUnitPrice(VN_MERCHANT_MAX_UNIT_PRICE + 1, &unit));

    // 95 / 30 gives 3, and 10 / 30 gives 0, which is raised to 1. A unit price of 0 cannot be
    // divided by, so free goods get the plain cap of 10 or 250, even with no gold.
    struct Limit {
        uint32_t gold, unit, flags, limit;
    } limits[] = {
        {95, 30, 0, 3},
        {10, 30, 0, 1}, // never 0
        {1000, 1, 0, 10},
        {1000, 1, VN_MERCHANT_FLAG_STACKABLE, 250},
        {100, 0, 0, 10},
        {0, 0, VN_MERCHANT_FLAG_STACKABLE, 250}, // free goods
        {UINT32_MAX, 1, VN_MERCHANT_FLAG_STACKABLE, 250},
        {0, 5, 0, 1},
    };
    for (const Limit& l : limits)
        EXPECT_EQ(VnMerchantBuyQuantityLimit(l.gold, l.unit, l.flags), l.limit)
            << l.gold << " " << l.unit << " " << l.flags;
}

// Follows one page through changes of gold, selection and quantity, so each step depends on the
// state the previous one left.
TEST_F(VnMerchantTest, BuyingTakesTheDetailQuantityAtTheMerchantsPrice) {
    vnpagetest::AddItem(101, 10);
    vnpagetest::AddItem(102, 10, VN_MERCHANT_FLAG_STACKABLE);
    // At a factor of 1.5 both items cost 2 x 10 x 1.5 = 30, so this gold pays for three with 5
    // left over.
    s_world.gold = 95;
    const uint32_t page = BuyPage(1.5f, {101, 102});
    const uint32_t list = List(page);
    ASSERT_NE(FrameGetChild(list, 101), 0u);
    ASSERT_NE(FrameGetChild(list, 102), 0u);

    // The list starts with its first entry selected.
    EXPECT_TRUE(Shown(page, VN_BUY_CHILD_DETAIL));
    EXPECT_EQ(VnItemGetItemId(FrameGetChild(page, VN_BUY_CHILD_DETAIL)), 101u);
    EXPECT_TRUE(Enabled(page, VN_BUY_CHILD_BUY));
    // 95 gold at 30 a piece: three at most; asking for more gives three.
    const uint32_t editor = Editor(page, VN_BUY_CHILD_DETAIL, VN_BUY_ENTRY_CHILD_QUANTITY);
    EXPECT_TRUE(FrameIsShown(editor));
    SetQuantity(page, VN_BUY_CHILD_DETAIL, VN_BUY_ENTRY_CHILD_QUANTITY, 7);
    EXPECT_EQ(VnQuantityGetValue(editor), 3u);
    // A list entry shows the unit price, the detail the total.
    EXPECT_EQ(EntryGold(FrameGetChild(list, 101)), GoldText(30));
    EXPECT_EQ(EntryGold(FrameGetChild(page, VN_BUY_CHILD_DETAIL)), GoldText(90));
    Press(page, VN_BUY_CHILD_BUY);
    ASSERT_EQ(s_world.transactions.size(), 1u);
    // A purchase gives gold only, the total of 3 x 30 = 90, and receives the item with its
    // quantity.
    EXPECT_EQ(s_world.transactions[0],
              (Transaction{CHAR_TRANSACTION_BUY, 90, {}, {}, 0, {101}, {3}}));

    // The gold runs low: one at most, the editor goes and the buy button with it.
    s_world.gold = 10;
    // Changing s_world.gold alone tells the page nothing; this message makes it work out the limit
    // again.
    vnpagetest::VnPageTest::Broadcast(UI_MSG_ITEM_GOLD, {vnpagetest::VN_TEST_INVENTORY, 10});
    EXPECT_FALSE(FrameIsShown(editor));
    EXPECT_EQ(VnQuantityGetValue(editor), 1u);
    // The quantity limit never drops below 1, so it cannot stop a purchase that 10 gold does not
    // cover. The disabled button does.
    EXPECT_FALSE(Enabled(page, VN_BUY_CHILD_BUY));

    // Stackable goods go up to 250 at once; a new item starts at one.
    s_world.gold = 100000;
    // This gold would pay for 3333 pieces at 30, so the stack cap of 250 is what limits the
    // editor.
    vnpagetest::VnPageTest::Broadcast(UI_MSG_ITEM_GOLD, {vnpagetest::VN_TEST_INVENTORY, 100000});
    CtlFrameListSetSelection(list, 102);
    EXPECT_EQ(VnQuantityGetValue(editor), 1u);
    SetQuantity(page, VN_BUY_CHILD_DETAIL, VN_BUY_ENTRY_CHILD_QUANTITY, 999);
    EXPECT_EQ(VnQuantityGetValue(editor), 250u);
    // A double click on an entry buys the detail's quantity.
    FrameNotifyParent(FrameGetChild(list, 102), VN_ITEM_NOTIFY_DOUBLE_CLICK, nullptr, nullptr);
    ASSERT_EQ(s_world.transactions.size(), 2u);
    // 250 x 30 = 7500, bought without touching the buy button.
    EXPECT_EQ(s_world.transactions[1],
              (Transaction{CHAR_TRANSACTION_BUY, 7500, {}, {}, 0, {102}, {250}}));

    // Clearing the selection hides the detail and turns the button off.
    CtlFrameListClearSelection(list);
    EXPECT_FALSE(Shown(page, VN_BUY_CHILD_DETAIL));
    EXPECT_FALSE(Enabled(page, VN_BUY_CHILD_BUY));
}

// Covers goods that must be refused however much gold there is: an id of 0, a price above the
// maximum and an item without data. Item 101 is listed twice to include a duplicate.
TEST_F(VnMerchantTest, GoodsWithoutAPriceOrAnIdAreNeverBought) {
    vnpagetest::AddItem(101, 10);
    vnpagetest::AddItem(103, 3000000); // 2 x value is beyond any price
    // With the largest possible amount of gold, a refusal cannot come from being too poor.
    s_world.gold = UINT32_MAX;
    const uint32_t page = BuyPage(1.0f, {101, 0, 101, 103, 104}); // 104: unknown to the items
    const uint32_t list = List(page);
    EXPECT_EQ(FrameGetChild(list, 0), 0u);
    // This notification goes straight to the page and so gets past the disabled button. It checks
    // that the page itself refuses the purchase.
    FrameNotify pressed{FrameGetChild(page, VN_BUY_CHILD_BUY), VN_BUY_CHILD_BUY,
                        CTLBTN_NOTIFY_CLICK, nullptr, nullptr};
    for (uint32_t unpriced : {103u, 104u}) {
        CtlFrameListSetSelection(list, unpriced);
        EXPECT_FALSE(Enabled(page, VN_BUY_CHILD_BUY)) << unpriced;
        Deliver(page, FRAME_MSG_NOTIFY, &pressed, nullptr);
        EXPECT_TRUE(s_world.transactions.empty()) << unpriced;
    }

    // A merchant whose factor is not a number prices nothing.
    const uint32_t odd = BuyPage(std::numeric_limits<float>::quiet_NaN(), {101});
    CtlFrameListSetSelection(List(odd), 101);
    EXPECT_FALSE(Enabled(odd, VN_BUY_CHILD_BUY));
    Deliver(odd, FRAME_MSG_NOTIFY, &pressed, nullptr);
    EXPECT_TRUE(s_world.transactions.empty());
}

// The same notice is broadcast twice, before and after a purchase, and only the second may open
// child 7. A page must not react to results of transactions it did not send.
TEST_F(VnMerchantTest, BuyResultsAreTheIssuedTransactionsOnly) {
    vnpagetest::AddItem(101, 10);
    s_world.gold = 100;
    const uint32_t page = BuyPage(1.0f, {101});
    UiMsgVendorNotice refused = {CHAR_TRANSACTION_BUY, 5};
    FrameBroadcastMsg(UI_MSG_CHAR_VENDOR_NOTICE, &refused, nullptr);
    EXPECT_EQ(FrameGetChild(page, 7), 0u); // nothing was issued
    CtlFrameListSetSelection(List(page), 101);
    // One piece costs 2 x 10 x 1 = 20, which 100 gold covers, so the transaction is really sent.
    Press(page, VN_BUY_CHILD_BUY);
    FrameBroadcastMsg(UI_MSG_CHAR_VENDOR_NOTICE, &refused, nullptr);
    EXPECT_NE(FrameGetChild(page, 7), 0u);
    EXPECT_TRUE(Shown(page, VN_BUY_CHILD_DETAIL)); // the page stays as it was
}

TEST_F(VnMerchantTest, SellingOffersTheWholeStackAndAsksFirstForPreciousItems) {
    // Value 5, no flags, type 1 and a stack of 4.
    vnpagetest::AddItem(201, 5, 0, 1, 4);
    vnpagetest::AddItem(202, 0);
    vnpagetest::AddItem(203, 7, 0x20000);
    vnpagetest::AddItem(204, 9);
    s_world.bagItem[0] = 900;
    s_world.bagItems[0] = {201, 202, 203, 204, 205};
    // Only the preference of bag 0 is set. The equipped group stays hidden, so the first shown
    // item is 201 and not the equipped 204.
    s_world.prefs[VnBagPref(0)] = 1;
    s_world.equipSlot[204] = 2; // also equipped, listed in the hidden equipped group
    const uint32_t page = SellPage();
    // The pane selected its first shown item.
    EXPECT_TRUE(Shown(page, VN_SELL_CHILD_DETAIL));
    EXPECT_EQ(VnItemGetItemId(FrameGetChild(page, VN_SELL_CHILD_DETAIL)), 201u);
    const uint32_t editor = Editor(page, VN_SELL_CHILD_DETAIL, VN_SELL_ENTRY_CHILD_QUANTITY);
    // Selling starts at the whole stack, whereas buying starts at one.
    EXPECT_EQ(VnQuantityGetValue(editor), 4u);
    EXPECT_TRUE(FrameIsShown(editor));
    EXPECT_TRUE(Enabled(page, VN_SELL_CHILD_SELL));
    EXPECT_EQ(EntryGold(FrameGetChild(page, VN_SELL_CHILD_DETAIL)), GoldText(20));
    SetQuantity(page, VN_SELL_CHILD_DETAIL, VN_SELL_ENTRY_CHILD_QUANTITY, 3);
    EXPECT_EQ(EntryGold(FrameGetChild(page, VN_SELL_CHILD_DETAIL)), GoldText(15));
    Press(page, VN_SELL_CHILD_SELL);
    ASSERT_EQ(s_world.transactions.size(), 1u);
    // A sale mirrors a purchase: the item and its quantity are on the giving side, and the 3 x 5 =
    // 15 gold is the value received.
    EXPECT_EQ(s_world.transactions[0],
              (Transaction{CHAR_TRANSACTION_SELL, 0, {201}, {3}, 15, {}, {}}));

    // Worth nothing, or unknown to the item service: no sale.
    PickInPane(page, 202);
    EXPECT_FALSE(Enabled(page, VN_SELL_CHILD_SELL));
    PickInPane(page, 205);
    EXPECT_FALSE(Enabled(page, VN_SELL_CHILD_SELL));

    // Flagged goods ask first; cancelling leaves everything, accepting sells.
    PickInPane(page, 203);
    EXPECT_FALSE(FrameIsShown(editor)); // a single item
    Press(page, VN_SELL_CHILD_SELL);
    // The press opened the question only; the count is still that of the first sale.
    EXPECT_EQ(s_world.transactions.size(), 1u);
    const uint32_t box = FrameGetChild(page, VN_SELL_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(IsGameQuestion(box)) << "asked with the game's two answers, no OK besides";
    // Notification 9 is the refusal and 11 the acceptance, as the transaction counts after each
    // show.
    FrameNotifyParent(box, 9, nullptr, nullptr);
    EXPECT_EQ(s_world.transactions.size(), 1u);
    FrameNotifyParent(box, 11, nullptr, nullptr);
    ASSERT_EQ(s_world.transactions.size(), 2u);
    EXPECT_EQ(s_world.transactions[1],
              (Transaction{CHAR_TRANSACTION_SELL, 0, {203}, {1}, 7, {}, {}}));

    // An equipped item asks too; a new selection closes the open question.
    PickInPane(page, 204);
    // Item 204 has no flags and is not marked; its equipment slot alone brings up the question.
    Press(page, VN_SELL_CHILD_SELL);
    ASSERT_NE(FrameGetChild(page, VN_SELL_CHILD_CONFIRM), 0u);
    PickInPane(page, 201);
    EXPECT_EQ(FrameGetChild(page, VN_SELL_CHILD_CONFIRM), 0u);
    // A double click on the selected item sells it.
    PickInPane(page, 201, VN_ITEM_NOTIFY_DOUBLE_CLICK);
    // Item 201 needs no question, so it is sold at once. Recorded sales never reduce s_world,
    // which is why its stack is still there after the earlier sale.
    EXPECT_EQ(s_world.transactions.size(), 3u);
}

// A part of a stack is sold only if its quantity fits a byte: 300 cut to a byte would be 44, and
// 256 would be 0. The page must send nothing rather than a smaller amount. The whole stack of 400
// is not a part and goes through.
TEST_F(VnMerchantTest, APartOfAStackAboveAByteIsNotSoldForLess) {
    vnpagetest::AddItem(211, 2, 0, 1, 400);
    s_world.bagItem[0] = 900;
    s_world.bagItems[0] = {211};
    s_world.prefs[VnBagPref(0)] = 1;
    const uint32_t page = SellPage();
    ASSERT_EQ(VnItemGetItemId(FrameGetChild(page, VN_SELL_CHILD_DETAIL)), 211u);
    // quantity chosen -> whether it is sold
    const struct {
        uint32_t quantity;
        bool sold;
    } cases[] = {{300, false}, {256, false}, {255, true}, {400, true}};
    for (const auto& c : cases) {
        // Each case starts from an empty record, so the size check sees only its own press.
        s_world.transactions.clear();
        SetQuantity(page, VN_SELL_CHILD_DETAIL, VN_SELL_ENTRY_CHILD_QUANTITY, c.quantity);
        Press(page, VN_SELL_CHILD_SELL);
        if (!c.sold) {
            EXPECT_TRUE(s_world.transactions.empty()) << c.quantity;
            continue;
        }
        ASSERT_EQ(s_world.transactions.size(), 1u) << c.quantity;
        // At a value of 2 a piece, 255 bring 510 and the full 400 bring 800.
        EXPECT_EQ(
            s_world.transactions[0],
            (Transaction{CHAR_TRANSACTION_SELL, 0, {211}, {c.quantity}, 2 * c.quantity, {}, {}}));
    }
}

// Runs without the fixture, so it installs the test services and clears the world itself.
TEST(VnMerchantConfirm, PreciousItemsAskFirst) {
    VnMerchantInstall(&vnpagetest::s_merchantProcs);
    // The world is a global that keeps what an earlier test put in it.
    s_world = vnpagetest::World{};
    struct Case {
        uint32_t id, flags;
        // Flags 0x10 and 0x20000 each ask on their own, while 0x80000, the stackable flag, does
        // not. The last three rows set one other reason each.
        bool detailed, marked, equipped, asks;
    } cases[] = {
        {1, 0, false, false, false, false},      {2, 0x10, false, false, false, true},
        {3, 0x20000, false, false, false, true}, {4, 0x80000, false, false, false, false},
        {5, 0, true, false, false, true},        {6, 0, false, true, false, true},
        {7, 0, false, false, true, true},
    };
    for (const Case& c : cases) {
        vnpagetest::AddItem(c.id, 1, c.flags);
        if (c.detailed)
            s_world.detailed.insert(c.id);
        if (c.marked)
            s_world.marked.insert(c.id);
        // Slot 0 is a real slot, and "not equipped" is 9. A check that took 0 for "none" would
        // fail here.
        if (c.equipped)
            s_world.equipSlot[c.id] = 0;
        EXPECT_EQ(VnMerchantSellNeedsConfirm(c.id), c.asks) << c.id;
    }
    // An item the service does not know needs nothing.
    EXPECT_FALSE(VnMerchantSellNeedsConfirm(99));
    // Puts the real services back, since the installed table would otherwise stay in use for later
    // tests.
    VnMerchantInstall(nullptr);
}
