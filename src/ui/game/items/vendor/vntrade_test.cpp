/*
 * Tests for the two trader pages, run against fake services instead of a server. File-wide
 * containers hold both the answers the fakes give and a record of the calls they get. A test fills
 * these and the shared `s_world`, opens a page through the fixture, then plays both sides: it
 * delivers clicks to the page and broadcasts the server's price lists, quotes, results and
 * refusals. It then checks the page's state, its child frames and the recorded calls. The fakes
 * must be installed before a page is opened, since opening a sell page already asks for prices.
 */
#include "ui/game/items/vendor/vntrade.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "event/frame/frameapi.h"
#include "game/char/chclinote.h"
#include "game/item/itinv.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnpage_test_util.h"

#include <map>
#include <vector>

namespace {
namespace vntradetest {

using vnpagetest::s_world;
using vnpagetest::Transaction;

// One recorded call of `tradeTransact`. The two gold values are not kept, so a test cannot check
// them here. The defaulted comparison covers the order of the ids too: a batch with the right
// items in another order does not match.
struct TradeCall {
    uint32_t kind;
    bool priceList;
    std::vector<uint32_t> give, recv;
    bool operator==(const TradeCall&) const = default;
};
// Calls pile up in the order made. A test that cares only about later calls clears the list
// midway.
std::vector<TradeCall> s_tradeCalls;
std::vector<uint32_t> s_cancels;
// What the fakes answer, by item id. An id without an entry gets the neutral answer: colour 0,
// modifier 0, or profession 11, which means none.
std::map<uint32_t, int32_t> s_colors;
std::map<uint32_t, uint32_t> s_mod603;
std::map<uint32_t, uint32_t> s_itemProfession;
uint32_t s_primaryProfession;

// The members are plain function pointers, so the lambdas can capture nothing and must work
// through the file-wide variables above.
const VnTradeProcs s_tradeProcs = {
    .tradeTransact =
        [](uint32_t kind, bool priceList, uint32_t, uint32_t giveCount, const uint32_t* give,
           uint32_t, uint32_t recvCount, const uint32_t* recv) {
            // The ids go into vectors owned by the record, so it stays valid after the caller's
            // arrays are gone.
            s_tradeCalls.push_back({kind, priceList, vnpagetest::Vec(giveCount, give),
                                    vnpagetest::Vec(recvCount, recv)});
        },
    .cancelQuote = [](uint32_t service) { s_cancels.push_back(service); },
    .itemColor = [](uint32_t id) { return s_colors.count(id) ? s_colors[id] : 0; },
    .itemModifier603 = [](uint32_t id) { return s_mod603.count(id) ? s_mod603[id] : 0u; },
    .itemProfession =
        [](uint32_t id) { return s_itemProfession.count(id) ? s_itemProfession[id] : 11u; },
    .primaryProfession = [] { return s_primaryProfession; },
};

// Fixture that puts the trade fakes on top of those of the vendor page fixture. Set-up runs the
// base first and tear-down runs it last, so the trade layer is installed and removed inside the
// base's lifetime.
class VnTradeTest : public vnpagetest::VnPageTest {
  protected:
    // The records are shared by all tests here and outlive each one. Left uncleared, calls from
    // one test would upset the call counts of the next.
    void SetUp() override {
        VnPageTest::SetUp();
        s_tradeCalls.clear();
        s_cancels.clear();
        s_colors.clear();
        s_mod603.clear();
        s_itemProfession.clear();
        s_primaryProfession = 0;
        VnTradeInstall(&s_tradeProcs);
    }
    // Null brings the real services back, so tests that run afterwards in the same program do not
    // reach these fakes.
    void TearDown() override {
        VnTradeInstall(nullptr);
        VnPageTest::TearDown();
    }
    // Opens a page as if the server had announced a trader of this kind and lot size. `fields`
    // must name the trade layout, for the page takes kind and lot from the notice only under that
    // mark. The page is handed the address of `m_desc`, and a second call overwrites that same
    // member.
    uint32_t TradePage(FrameProc proc, uint32_t service, uint32_t kind, uint32_t lot) {
        m_desc = CharTransactionNotice(service, 44, 0, 1);
        m_desc.trade = {kind, lot, 0};
        m_desc.fields = CHAR_TRANSACTION_FIELDS_TRADE;
        return Ctl(proc, 0, 0, 0, 600, 400, &m_desc, 5);
    }
    // For buy pages only: the child is the frame around the list, and the entries, whose child
    // codes are the item ids, sit in the content inside it.
    static uint32_t List(uint32_t page) {
        return VnViewContent(FrameGetChild(page, VN_TRADE_BUY_CHILD_LIST));
    }
    // 99 is no value of VnTradeState, so a page that leaves the message unanswered fails the
    // comparison instead of passing as some real state.
    static uint32_t State(uint32_t page) {
        uint32_t s = 99;
        FrameSendMsg(page, VN_TRADE_PAGE_MSG_GET_STATE, nullptr, &s);
        return s;
    }
    // The click notice goes straight to the page and not through the button, so it arrives even
    // when the button is disabled or hidden. Tests use this to show that the page itself refuses a
    // step out of turn.
    static void Press(uint32_t page, uint32_t code) {
        FrameNotify n{FrameGetChild(page, code), code, CTLBTN_NOTIFY_CLICK, nullptr, nullptr};
        Deliver(page, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    // Plays the server's price list. The message holds bare pointers, so the ids and prices are
    // kept in members. They are parallel arrays and the count comes from the ids: give at least as
    // many prices as ids.
    void PriceList(uint32_t service, std::vector<uint32_t> ids, std::vector<uint32_t> prices) {
        m_ids = std::move(ids);
        m_prices = std::move(prices);
        UiMsgCharTradeQuotes quotes = {.kind = service,
                                       .count = m_ids.size(),
                                       .items = m_ids.data(),
                                       .prices = m_prices.data()};
        FrameBroadcastMsg(UI_MSG_CHAR_TRADE_QUOTES, &quotes, nullptr);
    }
    // The answer to a quote request names an item and a price but no service, so a page can match
    // it only by the item.
    static void Quote(uint32_t item, uint32_t price) {
        Broadcast(UI_MSG_CHAR_TRADE_VALUE, {item, price});
    }
    // Returns 0 when the pane gives no entry for the item. The item id travels in the pointer
    // parameter itself.
    static uint32_t PaneEntry(uint32_t page, uint32_t item) {
        uint32_t entry = 0;
        FrameSendMsg(FrameGetChild(page, VN_TRADE_SELL_CHILD_INVENTORY), VN_INVENTORY_MSG_GET_ENTRY,
                     reinterpret_cast<void*>(uintptr_t(item)), &entry);
        return entry;
    }
    // The click is raised from the entry to its parent, so it takes the pane's own route up to the
    // page. A failed assertion leaves only this helper, and the calling test runs on.
    static void PickInPane(uint32_t page, uint32_t item) {
        const uint32_t entry = PaneEntry(page, item);
        ASSERT_NE(entry, 0u) << item;
        FrameNotifyParent(entry, VN_ITEM_NOTIFY_CLICK, nullptr, nullptr);
    }

    // A member and not a local of `TradePage`, so that it is still there after the helper returns.
    VendorServiceDesc m_desc{};
    std::vector<uint32_t> m_ids, m_prices;
};

} // namespace vntradetest
} // namespace

using namespace vntradetest;

// Each row sets up item 7 afresh and asks whether a trader of the kind hides it. A matching type
// is not enough: kind 11 keeps type 11 with flag 0x20, but hides it without that flag or with
// 0x100 added. Kind 258 also takes type 11, with 0x20000 set and 0x20 clear. Kind 12 hides even
// type 12.
TEST_F(VnTradeTest, SellFilterKeepsWhatEachTraderTakes) {
    struct Case {
        uint32_t kind, type, flags;
        int32_t color;
        uint32_t mod603;
        bool hidden;
    } cases[] = {
        {10, 10, 0, -1, 0, false},      {10, 10, 0, 2, 0, false},   {10, 10, 0, 14, 0, true},
        {10, 10, 0, 1, 0, true},        {10, 10, 0x100, 2, 0, true}, {10, 11, 0, 2, 0, true},
        {11, 11, 0x20, 0, 0, false},    {11, 11, 0x120, 0, 0, true}, {11, 11, 0, 0, 0, true},
        {258, 11, 0x20000, 0, 0, false}, {258, 11, 0x20020, 0, 0, true},
        {14, 14, 0, 0, 0, false},       {14, 31, 0, 0, 0, true},    {31, 31, 0, 0, 0, false},
        {257, 8, 0, 0, 0, false},       {257, 8, 0, 0, 2, true},    {257, 8, 0x800000, 0, 0, true},
        {12, 12, 0, 0, 0, true},        {0, 1, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        vnpagetest::AddItem(7, 1, c.flags, c.type);
        s_colors[7] = c.color;
        s_mod603[7] = c.mod603;
        EXPECT_EQ(VnTradeSellFilter(7, c.kind), c.hidden)
            << c.kind << " " << c.type << " " << c.flags << " " << c.color;
    }
    EXPECT_TRUE(VnTradeSellFilter(8, 31)) << "an item unknown to the item service";
    EXPECT_EQ(VnTradeLots(7, 0), 7u) << "a lot of nothing counts as one";
    // Lots are whole ones, rounded down: 9 items hold no lot of 10.
    EXPECT_EQ(VnTradeLots(9, 10), 0u);
}

// The two pages number their children separately, so each row names its own background code.
TEST_F(VnTradeTest, BothPagesHaveTheQuoteBackgroundAndAFramedList) {
    const struct {
        FrameProc proc;
        uint32_t service, background;
    } pages[] = {
        {VnTradeBuyPageProc, CHAR_TRANSACTION_TRADE_BUY, VN_TRADE_BUY_CHILD_BACKGROUND},
        {VnTradeSellPageProc, CHAR_TRANSACTION_TRADE_SELL, VN_TRADE_SELL_CHILD_BACKGROUND},
    };
    for (const auto& p : pages) {
        const uint32_t page = TradePage(p.proc, p.service, 11, 1);
        const uint32_t bg = FrameGetChild(page, p.background);
        ASSERT_TRUE(FrameHasClass(bg, UiCtlBorderProc)) << p.service;
        EXPECT_EQ(FrameGetClientInsets(bg).left, 6.0f) << p.service;
        FrameDestroy(page);
    }
    const uint32_t buy = TradePage(VnTradeBuyPageProc, CHAR_TRANSACTION_TRADE_BUY, 11, 1);
    EXPECT_TRUE(FrameHasClass(FrameGetChild(buy, VN_TRADE_BUY_CHILD_LIST), UiCtlBorderProc));
    FrameDestroy(buy);
}

// Follows one purchase from the empty list through request, quote and payment back to idle, with
// wrong or early messages put in between that must change nothing.
TEST_F(VnTradeTest, BuyingAsksForAQuoteAndPaysExactlyIt) {
    for (uint32_t id : {301u, 302u, 303u})
        vnpagetest::AddItem(id, 1);
    s_world.gold = 500;
    const uint32_t page = TradePage(VnTradeBuyPageProc, CHAR_TRANSACTION_TRADE_BUY, 11, 10);
    EXPECT_EQ(State(page), VN_TRADE_STATE_IDLE);
    EXPECT_FALSE(Enabled(page, VN_TRADE_BUY_CHILD_REQUEST)) << "the list starts empty";
    // Id 0 gets no entry. The second 301 is ignored, so its price stays 40 and does not become 2.
    // A price of 0 for 302 means none is known.
    PriceList(CHAR_TRANSACTION_TRADE_BUY, {301, 0, 302, 301, 303}, {40, 1, 0, 2, 900});
    const uint32_t list = List(page);
    ASSERT_NE(FrameGetChild(list, 301), 0u);
    EXPECT_EQ(FrameGetChild(list, 0), 0u);
    EXPECT_EQ(EntryGold(FrameGetChild(list, 301)), GoldText(40)) << "the first price of an id";
    EXPECT_FALSE(Shown(FrameGetChild(list, 302), VN_TRADE_ENTRY_CHILD_GOLD)) << "no price yet";
    EXPECT_TRUE(Shown(FrameGetChild(list, 302), VN_TRADE_ENTRY_CHILD_GOLD_UNKNOWN));

    CtlFrameListSetSelection(list, 303);
    ASSERT_TRUE(Enabled(page, VN_TRADE_BUY_CHILD_REQUEST));
    Press(page, VN_TRADE_BUY_CHILD_BUY);
    EXPECT_TRUE(s_world.transactions.empty()) << "no deal without a quote";
    Press(page, VN_TRADE_BUY_CHILD_REQUEST);
    ASSERT_EQ(s_tradeCalls.size(), 1u);
    // `false` marks a request for a quote on one item, not a price check, and the item stands on
    // the receiving side because the player is buying.
    EXPECT_EQ(s_tradeCalls[0], (TradeCall{CHAR_TRANSACTION_TRADE_BUY, false, {}, {303}}));
    EXPECT_FALSE(Enabled(page, VN_TRADE_BUY_CHILD_REQUEST));
    EXPECT_EQ(State(page), VN_TRADE_STATE_REQUESTING_QUOTE);

    // A quote for another item is not the answer.
    Quote(301, 5);
    EXPECT_EQ(State(page), VN_TRADE_STATE_REQUESTING_QUOTE);
    Quote(303, 700);
    EXPECT_EQ(State(page), VN_TRADE_STATE_HAVE_QUOTE);
    EXPECT_TRUE(Shown(page, VN_TRADE_BUY_CHILD_DETAIL));
    EXPECT_FALSE(Shown(page, VN_TRADE_BUY_CHILD_REQUEST));
    EXPECT_EQ(EntryGold(FrameGetChild(page, VN_TRADE_BUY_CHILD_DETAIL)), GoldText(700));
    EXPECT_FALSE(Enabled(page, VN_TRADE_BUY_CHILD_BUY)) << "500 gold does not cover 700";
    s_world.gold = 700;
    // Gold equal to the price is enough: 700 covers 700.
    Broadcast(UI_MSG_ITEM_GOLD, {vnpagetest::VN_TEST_INVENTORY, 700});
    ASSERT_TRUE(Enabled(page, VN_TRADE_BUY_CHILD_BUY));
    Press(page, VN_TRADE_BUY_CHILD_BUY);
    ASSERT_EQ(s_world.transactions.size(), 1u);
    // The second value is the gold paid and the fifth the gold received. The page pays the quoted
    // 700, not the 900 of the price list.
    EXPECT_EQ(s_world.transactions[0],
              (Transaction{CHAR_TRANSACTION_TRADE_BUY, 700, {}, {}, 0, {303}, {}}));
    EXPECT_EQ(State(page), VN_TRADE_STATE_TRANSACTING);

    // Another service's result is not ours; ours shows the price paid and resets.
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_TRADE_SELL});
    EXPECT_EQ(State(page), VN_TRADE_STATE_TRANSACTING);
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_TRADE_BUY});
    EXPECT_EQ(State(page), VN_TRADE_STATE_IDLE);
    // The entry opened with the list price of 900 and now carries the price of the finished deal.
    EXPECT_EQ(EntryGold(FrameGetChild(list, 303)), GoldText(700));
    EXPECT_FALSE(Shown(page, VN_TRADE_BUY_CHILD_DETAIL));
    EXPECT_TRUE(s_cancels.empty()) << "a finished deal holds no quote";
}

// A held or awaited quote must be given back to the server when the player leaves it. The same
// page is used throughout, so each part starts from the state the one before it left.
TEST_F(VnTradeTest, BuyQuotesAreCancelledWhenLeftBehind) {
    for (uint32_t id : {301u, 302u})
        vnpagetest::AddItem(id, 1);
    const uint32_t page = TradePage(VnTradeBuyPageProc, CHAR_TRANSACTION_TRADE_BUY, 11, 1);
    PriceList(CHAR_TRANSACTION_TRADE_BUY, {301, 302}, {4, 5});
    const uint32_t list = List(page);
    CtlFrameListSetSelection(list, 302);

    // A tab change while a quote is held.
    Press(page, VN_TRADE_BUY_CHILD_REQUEST);
    Quote(302, 5);
    FrameSendMsg(page, VENDOR_MSG_ADD_SERVICE, nullptr, nullptr);
    // One cancel, under the page's own service. The selection survives, which is why the request
    // button is enabled again below.
    EXPECT_EQ(s_cancels, std::vector<uint32_t>{CHAR_TRANSACTION_TRADE_BUY});
    EXPECT_EQ(State(page), VN_TRADE_STATE_IDLE);
    EXPECT_FALSE(Shown(page, VN_TRADE_BUY_CHILD_DETAIL));
    EXPECT_TRUE(Enabled(page, VN_TRADE_BUY_CHILD_REQUEST));

    // Sold out while asking: the item leaves the list and the refusal is shown.
    Press(page, VN_TRADE_BUY_CHILD_REQUEST);
    Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_TRADE_BUY, 10});
    EXPECT_EQ(FrameGetChild(list, 302), 0u);
    EXPECT_NE(FrameGetChild(page, VN_TRADE_BUY_CHILD_BOX), 0u);
    EXPECT_EQ(State(page), VN_TRADE_STATE_IDLE);

    // Closing the page while a quote is asked for cancels it.
    s_cancels.clear();
    // Item 302 has left the list, so another must be chosen before a quote can be asked for. The
    // cancel from the tab change was cleared above, so the last check counts only the one from
    // closing.
    CtlFrameListSetSelection(list, 301);
    Press(page, VN_TRADE_BUY_CHILD_REQUEST);
    FrameDestroy(page);
    EXPECT_EQ(s_cancels, std::vector<uint32_t>{CHAR_TRANSACTION_TRADE_BUY});
}

// Twenty items the trader takes need two price checks, as one carries at most 16.
TEST_F(VnTradeTest, SellPageChecksPricesSixteenAtATime) {
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < 20; ++i) {
        vnpagetest::AddItem(400 + i, 1, 0, 31, 3);
        items.push_back(400 + i);
    }
    vnpagetest::AddItem(499, 1, 0, 14, 3); // not what a kind-31 trader takes
    items.push_back(499);
    s_world.bagItem[0] = 900;
    s_world.bagItems[0] = items;
    s_world.prefs[VnBagPref(0)] = 1;
    const uint32_t page = TradePage(VnTradeSellPageProc, CHAR_TRANSACTION_TRADE_SELL, 31, 1);
    ASSERT_EQ(s_tradeCalls.size(), 2u);
    // The batches are cut from the end of the list: 404 to 419 go first, then the remaining 400 to
    // 403. Item 499 is in neither.
    std::vector<uint32_t> last16(items.begin() + 4, items.begin() + 20);
    EXPECT_EQ(s_tradeCalls[0], (TradeCall{CHAR_TRANSACTION_TRADE_SELL, true, last16, {}}));
    EXPECT_EQ(s_tradeCalls[1],
              (TradeCall{CHAR_TRANSACTION_TRADE_SELL, true, {400, 401, 402, 403}, {}}));
    // Starts at 1 so that the 0 expected below can only come from the pane's answer.
    uint32_t shown = 1;
    FrameSendMsg(FrameGetChild(page, VN_TRADE_SELL_CHILD_INVENTORY), VN_INVENTORY_MSG_IS_SHOWN,
                 reinterpret_cast<void*>(uintptr_t(499)), &shown);
    EXPECT_EQ(shown, 0u);

    // The player holds no item 777, and a price for it must do no harm to the others.
    PriceList(CHAR_TRANSACTION_TRADE_SELL, {401, 777}, {12, 3});
    EXPECT_EQ(EntryGold(PaneEntry(page, 401)), GoldText(12));
    EXPECT_TRUE(Shown(PaneEntry(page, 401), VN_TRADE_ENTRY_CHILD_GOLD));

    // An item that arrives later is checked alone, at once; one the trader does not take is not.
    vnpagetest::AddItem(420, 1, 0, 31, 3);
    vnpagetest::AddItem(498, 1, 0, 14, 3);
    s_world.bagItems[0].push_back(420);
    s_world.bagItems[0].push_back(498);
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 420, 0, 21});
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 498, 0, 22});
    // Two items arrived but only one call was added to the first two, so 498 was filtered out
    // before asking.
    ASSERT_EQ(s_tradeCalls.size(), 3u);
    EXPECT_EQ(s_tradeCalls[2], (TradeCall{CHAR_TRANSACTION_TRADE_SELL, true, {420}, {}}));
}

TEST_F(VnTradeTest, SellingNeedsALotAndEndsWhenTheLotLeaves) {
    vnpagetest::AddItem(501, 1, 0x80000, 11, 25);
    vnpagetest::AddItem(502, 1, 0x80000, 11, 7);
    // A kind 11 trader hides type 11 items without this flag, so both stacks need it to be offered
    // at all.
    s_world.data[501].flags |= 0x20;
    s_world.data[502].flags |= 0x20;
    s_world.bagItem[0] = 900;
    s_world.bagItems[0] = {501, 502};
    s_world.prefs[VnBagPref(0)] = 1;
    const uint32_t page = TradePage(VnTradeSellPageProc, CHAR_TRANSACTION_TRADE_SELL, 11, 10);
    // Opening the page can already send price checks. They are dropped so that the counts below
    // cover only what the clicks cause.
    s_tradeCalls.clear();

    // 7 of a lot of 10: shown short, in red, and never quoted.
    PickInPane(page, 502);
    EXPECT_FALSE(Enabled(page, VN_TRADE_SELL_CHILD_REQUEST));
    // The button is disabled, but the click still reaches the page, which must turn it down by
    // itself.
    Press(page, VN_TRADE_SELL_CHILD_REQUEST);
    EXPECT_TRUE(s_tradeCalls.empty());
    const uint32_t shortText = FrameGetChild(PaneEntry(page, 502), VN_TRADE_ENTRY_CHILD_QUANTITY);
    ASSERT_NE(shortText, 0u);
    EXPECT_TRUE(FrameIsShown(shortText));

    PickInPane(page, 501);
    ASSERT_TRUE(Enabled(page, VN_TRADE_SELL_CHILD_REQUEST));
    Press(page, VN_TRADE_SELL_CHILD_REQUEST);
    ASSERT_EQ(s_tradeCalls.size(), 1u);
    EXPECT_EQ(s_tradeCalls[0], (TradeCall{CHAR_TRANSACTION_TRADE_SELL, false, {501}, {}}));
    Quote(501, 80);
    ASSERT_TRUE(Enabled(page, VN_TRADE_SELL_CHILD_SELL));
    Press(page, VN_TRADE_SELL_CHILD_SELL);
    ASSERT_EQ(s_world.transactions.size(), 1u);
    // The mirror of a purchase: item 501 is given, no gold is paid, and the quoted 80 is received.
    EXPECT_EQ(s_world.transactions[0],
              (Transaction{CHAR_TRANSACTION_TRADE_SELL, 0, {501}, {}, 80, {}, {}}));
    EXPECT_EQ(State(page), VN_TRADE_STATE_TRANSACTING);

    // The stack falls below a lot: the sale is done before the completion message.
    s_world.quantity[501] = 5;
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(501)), nullptr);
    EXPECT_EQ(State(page), VN_TRADE_STATE_IDLE);
    EXPECT_TRUE(s_cancels.empty());

    // A refusal while idle is not ours to show.
    Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_TRADE_SELL, 3});
    EXPECT_EQ(FrameGetChild(page, VN_TRADE_SELL_CHILD_BOX), 0u);
}

// Here the item leaves while a quote is only held, not while a sale is running, so the quote must
// be cancelled.
TEST_F(VnTradeTest, ItemsLeavingTheBagEndQuotesAndPendingChecks) {
    vnpagetest::AddItem(601, 1, 0x20, 11, 4);
    s_world.bagItem[0] = 900;
    s_world.bagItems[0] = {601};
    s_world.prefs[VnBagPref(0)] = 1;
    // The lot size of 0 counts as 1, so the stack of 4 can be quoted.
    const uint32_t page = TradePage(VnTradeSellPageProc, CHAR_TRANSACTION_TRADE_SELL, 11, 0);
    PickInPane(page, 601);
    Press(page, VN_TRADE_SELL_CHILD_REQUEST);
    Quote(601, 9);
    ASSERT_EQ(State(page), VN_TRADE_STATE_HAVE_QUOTE);
    // The bag in `s_world` still lists 601, so the message alone tells the page that the item is
    // gone.
    Broadcast(UI_MSG_ITEM_REMOVED_FROM_BAG,
              UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 601, 0, 0});
    EXPECT_EQ(State(page), VN_TRADE_STATE_IDLE);
    EXPECT_EQ(s_cancels, std::vector<uint32_t>{CHAR_TRANSACTION_TRADE_SELL});
}

TEST_F(VnTradeTest, ProfessionTradersFilterTheirGoodsByTheChosenProfession) {
    // Pairs of button code and profession. The codes do not simply run in step: 3 gives 1 and 10
    // gives 8, but 11 gives 10 and 12 gives 9. Button 13 gives 0, and the codes just outside the
    // range, 2 and 14, give 11.
    const uint32_t codes[][2] = {{3, 1}, {10, 8}, {11, 10}, {12, 9}, {13, 0}, {2, 11}, {14, 11}};
    for (const auto& c : codes)
        EXPECT_EQ(VnTradeButtonProfession(c[0]), c[1]) << c[0];

    // Pairs of item id and profession. Both 0 and 11 count as belonging to no profession, so 703
    // and 704 appear together under button 13.
    const uint32_t goods[][2] = {{701, 3}, {702, 5}, {703, 0}, {704, 11}, {705, 3}};
    for (const auto& g : goods) {
        vnpagetest::AddItem(g[0], 1);
        s_itemProfession[g[0]] = g[1];
    }
    s_primaryProfession = 3;
    const uint32_t page = TradePage(VnTradeBuyPageProc, CHAR_TRANSACTION_TRADE_BUY,
                                    VN_TRADER_KIND_PROFESSION, 1);
    PriceList(CHAR_TRANSACTION_TRADE_BUY, {701, 702, 703, 704, 705}, {1, 2, 3, 4, 5});
    const uint32_t list = List(page);
    // Walks the goods in the order of the table, so the result does not depend on how the list
    // sorts its entries.
    auto shown = [&] {
        std::vector<uint32_t> ids;
        for (const auto& g : goods)
            if (CtlFrameListIsItemShown(list, g[0]))
                ids.push_back(g[0]);
        return ids;
    };
    EXPECT_EQ(shown(), (std::vector<uint32_t>{701, 705}));
    uint32_t checked = 0;
    // Button 5 stands for profession 3, the character's own as set above.
    FrameSendMsg(FrameGetChild(page, 5), CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 1u) << "the character's own profession is pressed";

    // The "no profession" button shows what belongs to none.
    const uint32_t none = FrameGetChild(page, 13);
    // The notice goes directly to the page, so this step checks the filter and says nothing about
    // which button looks pressed.
    FrameNotify n{none, 13, CTLBTN_NOTIFY_CHECKED, nullptr, nullptr};
    Deliver(page, FRAME_MSG_NOTIFY, &n, nullptr);
    EXPECT_EQ(shown(), (std::vector<uint32_t>{703, 704}));

    // A new list presses the character's own profession again, and only that button.
    auto checkedCodes = [&] {
        std::vector<uint32_t> codes;
        for (uint32_t c = VN_TRADE_BUY_CHILD_PROFESSION_FIRST;
             c <= VN_TRADE_BUY_CHILD_PROFESSION_LAST; ++c) {
            uint32_t on = 0;
            FrameSendMsg(FrameGetChild(page, c), CTLBTN_MSG_GET_CHECKED, nullptr, &on);
            if (on)
                codes.push_back(c);
        }
        return codes;
    };
    // This click goes to the button itself, since the checks that follow read the buttons' own
    // pressed state as well as the filter.
    FrameSendMsg(FrameGetChild(page, 7), CTLBTN_MSG_CLICK, nullptr, nullptr); // profession 5
    EXPECT_EQ(checkedCodes(), std::vector<uint32_t>{7});
    EXPECT_EQ(shown(), std::vector<uint32_t>{702});
    // The choice of profession 5 does not outlive a new price list: the filter returns to
    // profession 3 and button 5.
    PriceList(CHAR_TRANSACTION_TRADE_BUY, {701, 702, 703, 704, 705}, {1, 2, 3, 4, 5});
    EXPECT_EQ(checkedCodes(), std::vector<uint32_t>{5});
    EXPECT_EQ(shown(), (std::vector<uint32_t>{701, 705}));

    // Other traders have no buttons and filter nothing.
    const uint32_t plain = TradePage(VnTradeBuyPageProc, CHAR_TRANSACTION_TRADE_BUY, 11, 1);
    EXPECT_EQ(FrameGetChild(plain, 3), 0u);
}

// The kind and lot size are the trader's own words: the server may announce a trader's
// service in another message, whose layout holds other values in their place (a price
// factor's bits, a count, a pointer). The pages then trade single items with no profession
// buttons.
TEST_F(VnTradeTest, AnAnnouncementInAnotherLayoutMakesAPlainTraderOfSingleItems) {
    // The stack of 7 tells the two readings apart: it holds no lot of 10, but seven lots of 1.
    vnpagetest::AddItem(502, 1, 0x80000, 11, 7);
    s_world.data[502].flags |= 0x20;
    s_world.bagItem[0] = 900;
    s_world.bagItems[0] = {502};
    s_world.prefs[VnBagPref(0)] = 1;
    const uint32_t ids[] = {1, 2};
    struct Case {
        const char* what;
        uintptr_t fields;
    } cases[] = {
        {"goods", CHAR_TRANSACTION_FIELDS_GOODS},   {"list", CHAR_TRANSACTION_FIELDS_LIST},
        {"pair", CHAR_TRANSACTION_FIELDS_PAIR},     {"value", CHAR_TRANSACTION_FIELDS_VALUE},
        {"skills", CHAR_TRANSACTION_FIELDS_SKILLS}, {"header", CHAR_TRANSACTION_FIELDS_NONE},
    };
    // The values in the notice are the same in each round and only the layout mark differs, so the
    // page must go by that mark and not by how plausible the numbers look.
    for (const Case& c : cases) {
        auto announce = [&](uint32_t service) {
            m_desc = CharTransactionNotice(service, 44, 0, 1);
            // In the trader's layout these would ask for a profession trader's lots of 10.
            m_desc.goods = {VN_TRADER_KIND_PROFESSION, 10, ids, nullptr, 0};
            m_desc.fields = c.fields;
        };
        announce(CHAR_TRANSACTION_TRADE_BUY);
        const uint32_t buy = Ctl(VnTradeBuyPageProc, 0, 0, 0, 600, 400, &m_desc, 5);
        EXPECT_EQ(FrameGetChild(buy, VN_TRADE_BUY_CHILD_PROFESSION_FIRST), 0u) << c.what;
        FrameDestroy(buy);
        announce(CHAR_TRANSACTION_TRADE_SELL);
        const uint32_t sell = Ctl(VnTradeSellPageProc, 0, 0, 0, 600, 400, &m_desc, 5);
        PickInPane(sell, 502);
        // Had the page read 10 as the lot size, the button would be disabled, as it is for the
        // short stack in the selling test.
        EXPECT_TRUE(Enabled(sell, VN_TRADE_SELL_CHILD_REQUEST)) << c.what << ": 7 make lots of 1";
        FrameDestroy(sell);
    }
}
