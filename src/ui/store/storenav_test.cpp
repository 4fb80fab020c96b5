/*
 * Checks the store's quantity, tab and price rules directly, then drives the navigation bar, cart
 * panel, cart lines and category tabs as real frames. The fixture turns the cart's broadcasts into
 * frame messages, so a change to m_cart reaches the frames under test. In the other direction,
 * button messages and edit notices sent to child frames must come back as cart changes, parent
 * notices or host messages. Frames must be created after SetUp has installed that broadcast and
 * opened the host.
 */
#include "ui/store/storenav.h"

#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "text/coded.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/store/store_test_util.h"
#include "ui/store/storecart.h"
#include "ui/store/storectl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace storenavtest {

using storetest::FadeSpy;
using storetest::StoreWorld;

TEST(StoreNavRules, QuantityTabsAndPurchasableCart) {
    struct Case {
        const char16_t* text;
        uint32_t n;
    };
    // Parsing stops at the first character that is not a digit, so "1x" gives 1 while "x1" and
    // "-3" give 0. At most three characters count, which makes "1234" 123. In the failure text 99
    // stands for the null case, since a string cannot be built from a null pointer.
    for (const Case c : {Case{u"", 0}, Case{u"0", 0}, Case{u"7", 7}, Case{u"12", 12},
                         Case{u"123", 123}, Case{u"1234", 123}, Case{u"x1", 0}, Case{u"1x", 1},
                         Case{u"-3", 0}, Case{nullptr, 0}})
        EXPECT_EQ(StoreQuantityOf(c.text), c.n) << (c.text ? std::u16string(c.text).size() : 99);
    // Tab order runs against category numbers: the first tab opens category 1 and the second
    // category 0.
    EXPECT_EQ(StoreTabCategory(0), 1u);
    EXPECT_EQ(StoreTabCategory(1), 0u);

    StoreWorld world;
    world.SetMax(16, 5);
    StoreCart cart;
    EXPECT_FALSE(StoreCartPurchasable(cart)) << "empty";
    cart.Add(16);
    EXPECT_TRUE(StoreCartPurchasable(cart));
    // A count of 0 is a different case from the empty cart above: the entry stays, and that alone
    // bars the purchase.
    cart.SetCount(16, 0);
    EXPECT_FALSE(StoreCartPurchasable(cart)) << "a line of 0";
}

TEST(StoreNavRules, LinePricesOfItemsOnOffer) {
    StoreWorld world;
    StoreCart cart;
    // Item 61 is loaded at 4.99 and item 7 at 20. With no promo flag set, a regular price of 0
    // means there is none to show beside the price.
    storetest::LoadCardPrices(&cart, {{61, {4.99f, 0, 0, 0}}, {7, {20, 0, 0, 0}}});
    EXPECT_EQ(StoreLinePrice(cart, 61).regular, 0.0f);
    cart.SetPromoFlags(0x8);
    EXPECT_EQ(StoreLinePrice(cart, 61).regular, 9.99f);
    EXPECT_EQ(StoreLinePrice(cart, 61).price[0], 4.99f);
    // Item 7's loaded price of 20 becomes the regular price and the charged price is halved to 10.
    // Item 61 above differs: its loaded 4.99 stays the charged price and 9.99 appears as the
    // regular one.
    cart.SetPromoFlags(0x10); // the first group's offer: half price
    const StorePrice p = StoreLinePrice(cart, 7);
    EXPECT_EQ(p.regular, 20.0f);
    EXPECT_EQ(p.price[0], 10.0f);
    // The reset takes no cart because the loaded prices are not held by this one; left in place
    // they could reach later tests.
    StorePricesReset();
}

// A store stand-in whose cart tells the frames what changes, as the live store's does.
class StoreNavTest : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        StoreCartProcs procs = StoreCartSvc();
        // Only Broadcast is replaced; the other procs keep the values StoreCartSvc returned.
        procs.Broadcast = [](uint32_t msg, void* p1) { FrameBroadcastMsg(msg, p1, nullptr); };
        StoreCartInstall(&procs);
        m_world.SetMax(16, 5);
        m_world.SetMax(20, 5);
        // Each item gets its own name text id, so a test can tell from a line's coded text which
        // item it shows.
        m_world.records[16].text[0] = 6016;
        m_world.records[20].text[0] = 6020;
        m_host.Open(&m_cart, {STORE_MSG_OPEN_CATEGORY});
    }
    void TearDown() override {
        m_host.Close();
        DlgTest::TearDown();
    }
    // The cart lines are items of a frame list, which is the page inside the panel's view and not
    // a direct child of the panel.
    static uint32_t Lines(uint32_t panel) {
        return CtlViewGetPage(FrameGetChild(panel, STORE_PANEL_VIEW));
    }
    static std::u16string Coded(uint32_t frame) { return storetest::CodedTextOf(frame); }
    // The colour comes back through the second parameter; 0 means that nothing was written.
    static uint32_t ColorOf(uint32_t text) {
        uint32_t color = 0;
        FrameSendMsg(text, CTLTEXT_MSG_GET_COLOR, nullptr, &color);
        return color;
    }
    // Members are destroyed in reverse order, so the host goes first and the world outlives the
    // cart.
    StoreWorld m_world;
    StoreCart m_cart;
    storetest::CartHost m_host;
};

TEST_F(StoreNavTest, FirstItemOpensThePanelAndEnablesCheckoutTheLastClosesIt) {
    FadeSpy fades;
    const uint32_t bar = FrameCreate(m_parent, 0, 16, StoreNavBarProc, nullptr, nullptr);
    ASSERT_NE(bar, 0u);
    const uint32_t checkout = FrameGetChild(bar, STORE_NAV_CHECKOUT);
    const uint32_t panel = FrameGetChild(bar, STORE_NAV_PANEL);
    ASSERT_NE(panel, 0u);
    const uint32_t panelCheckout = FrameGetChild(panel, STORE_PANEL_CHECKOUT);
    EXPECT_FALSE(FrameIsEnabledTree(checkout));
    EXPECT_FALSE(FrameIsEnabledTree(panelCheckout));

    // The bar already exists here, so both checkout buttons and the new line can only come from
    // the cart's broadcast.
    m_cart.Add(16);
    EXPECT_TRUE(FrameIsEnabledTree(checkout));
    EXPECT_TRUE(FrameIsEnabledTree(panelCheckout));
    EXPECT_NE(CtlFrameListGetItemFrameId(Lines(panel), 0), 0u);
    // The panel opens and closes as draws are delivered, so the test supplies them itself, three
    // with a step of 1 each.
    float dt = 1;
    for (int i = 0; i < 3; ++i)
        Deliver(bar, FRAME_MSG_DRAW_BEGIN, &dt, nullptr);
    ASSERT_NE(fades.Last(panel), nullptr);
    EXPECT_EQ(fades.Last(panel)->target, 1.0f) << "the panel opened";
    FramePosition at{};
    FrameGetPosition(panel, &at);
    EXPECT_NEAR(at.top - at.bottom, 370, 10);

    m_cart.Remove(16);
    EXPECT_FALSE(FrameIsEnabledTree(checkout));
    EXPECT_FALSE(FrameIsEnabledTree(panelCheckout));
    for (int i = 0; i < 3; ++i)
        Deliver(bar, FRAME_MSG_DRAW_BEGIN, &dt, nullptr);
    EXPECT_EQ(fades.Last(panel)->target, 0.0f) << "the panel closed";
    // The removed line is still item 0 of the list: it fades out first, and the fade's destroy
    // flag is what disposes of the frame.
    const uint32_t line = CtlFrameListGetItemFrameId(Lines(panel), 0);
    ASSERT_NE(fades.Last(line), nullptr);
    EXPECT_EQ(fades.Last(line)->flags & FRAME_FADE_DESTROY, FRAME_FADE_DESTROY);
    FrameDestroy(bar);
}

TEST_F(StoreNavTest, ZeroQuantityMarksTheLineAndBarsCheckoutUntilRaised) {
    // Adding the item before the panel exists checks that the panel builds its lines from the
    // cart's present contents.
    m_cart.Add(16);
    const uint32_t panel = FrameCreate(m_parent, 0, 3, StoreCartPanelProc, nullptr, nullptr);
    const uint32_t checkout = FrameGetChild(panel, STORE_PANEL_CHECKOUT);
    const uint32_t line = CtlFrameListGetItemFrameId(Lines(panel), 0);
    ASSERT_NE(line, 0u);
    EXPECT_TRUE(FrameIsEnabledTree(checkout));
    const uint32_t quantity = FrameGetChild(line, STORE_LINE_QUANTITY);
    const uint32_t name = FrameGetChild(line, STORE_LINE_NAME);
    EXPECT_EQ(Coded(name), std::u16string(TextEncodeId(6016)));

    struct Step {
        const char16_t* typed;
        uint32_t count, color;
        bool checkout;
    };
    // Both "0" and an empty field give count 0, mark the name and disable checkout. "3" clears the
    // mark, and "99" is cut to 5, the maximum SetUp gave item 16.
    for (const Step s : {Step{u"0", 0, 0xFFFF0000, false}, Step{u"", 0, 0xFFFF0000, false},
                         Step{u"3", 3, 0xFFF0F0F0, true}, Step{u"99", 5, 0xFFF0F0F0, true}}) {
        CtlEditSetText(quantity, s.typed);
        FrameNotifyParent(quantity, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
        EXPECT_EQ(m_cart.Count(16), s.count) << "typed " << s.count;
        EXPECT_EQ(ColorOf(name), s.color) << "typed " << s.count;
        EXPECT_EQ(FrameIsEnabledTree(checkout), s.checkout) << "typed " << s.count;
    }

    // The remove button takes the item out once: its buttons go dead at once.
    FrameSendMsg(FrameGetChild(line, STORE_LINE_REMOVE), 70, nullptr, nullptr);
    EXPECT_EQ(m_cart.Find(16), -1);
    EXPECT_FALSE(FrameIsEnabledTree(FrameGetChild(line, STORE_LINE_REMOVE)));
    EXPECT_FALSE(FrameIsEnabledTree(checkout));
    FrameDestroy(panel);
}

TEST_F(StoreNavTest, QuantityFieldHoldsTwoDigits) {
    // The create parameter is the item number itself carried in the pointer, not the address of an
    // item.
    const uint32_t line = FrameCreate(m_parent, 0, 7, StoreCartLineProc,
                                      reinterpret_cast<void*>(uintptr_t(16)), nullptr);
    ASSERT_NE(line, 0u);
    const uint32_t quantity = FrameGetChild(line, STORE_LINE_QUANTITY);
    CtlEditSetText(quantity, u"123");
    char16_t text[8] = {};
    // The buffer has room for all of "123", so the cut to "12" is the field's own limit.
    CtlEditGetText(quantity, 8, text);
    EXPECT_EQ(std::u16string(text), u"12");
    FrameDestroy(line);
}

TEST_F(StoreNavTest, ReplacedItemKeepsItsLineWithTheNewName) {
    m_cart.Add(16);
    m_cart.Add(20);
    const uint32_t panel =
        FrameCreate(m_parent, STORE_PANEL_STYLE_COMPACT, 3, StoreCartPanelProc, nullptr, nullptr);
    EXPECT_EQ(FrameGetChild(panel, STORE_PANEL_CHECKOUT), 0u) << "the compact form has no buttons";
    const uint32_t first = CtlFrameListGetItemFrameId(Lines(panel), 0);
    const uint32_t second = CtlFrameListGetItemFrameId(Lines(panel), 1);
    ASSERT_NE(second, 0u);
    StoreCartReplaced swap{20, 17};
    // The new name is set before the broadcast because the line takes its text while handling the
    // message.
    m_world.records[17].text[0] = 6017;
    // The message is sent directly and m_cart is left alone, so the line must follow the
    // replacement from the message's two items.
    FrameBroadcastMsg(STORE_MSG_ITEM_REPLACED, &swap, nullptr);
    EXPECT_EQ(Coded(FrameGetChild(second, STORE_LINE_NAME)), std::u16string(TextEncodeId(6017)));
    EXPECT_EQ(Coded(FrameGetChild(first, STORE_LINE_NAME)), std::u16string(TextEncodeId(6016)));
    uint32_t item = 0;
    FrameSendMsg(second, STORE_LINE_MSG_GET_ITEM, &item, nullptr);
    EXPECT_EQ(item, 17u);
    // A replacement by something outside the store table is ignored.
    StoreCartReplaced bad{17, STORE_ITEMS};
    FrameBroadcastMsg(STORE_MSG_ITEM_REPLACED, &bad, nullptr);
    FrameSendMsg(second, STORE_LINE_MSG_GET_ITEM, &item, nullptr);
    EXPECT_EQ(item, 17u);
    FrameDestroy(panel);
}

TEST_F(StoreNavTest, BarButtonsTellTheStoreAndTabsOpenTheirCategory) {
    const uint32_t bar = FrameCreate(m_parent, 0, 16, StoreNavBarProc, nullptr, nullptr);
    FrameSendMsg(bar, STORE_NAV_MSG_LEAVE, nullptr, nullptr);
    // The cart is empty, which leaves checkout disabled, so it is enabled by hand before the
    // press.
    FrameEnable(FrameGetChild(bar, STORE_NAV_CHECKOUT), true);
    FrameSendMsg(FrameGetChild(bar, STORE_NAV_CHECKOUT), STORE_BUTTON_MSG_PRESS, nullptr, nullptr);
    // Each notice pairs the bar's child code, 16, with the notice number, in the order sent.
    // Notice 71 is leave here, although 71 sent to the bar asks for the cart rectangle.
    EXPECT_EQ(s_notices, (std::vector<Notice>{{16, STORE_NAV_NOTIFY_LEAVE},
                                              {16, STORE_NAV_NOTIFY_CHECKOUT}}));
    Rect2f rect{-1, -1, -1, -1};
    FrameSendMsg(bar, STORE_NAV_MSG_CART_RECT, nullptr, &rect);
    EXPECT_GE(rect.x1, rect.x0);
    FrameDestroy(bar);

    // The recorder has to be static because the lambda below captures nothing; it is cleared since
    // its contents would survive a repeated run.
    static std::vector<std::pair<uint32_t, bool>> s_selected;
    s_selected.clear();
    const uint32_t tabs = FrameCreate(m_parent, 0, 4, StoreCategoryTabsProc, nullptr, nullptr);
    // The added class sees each message before the tab's own proc and passes it on, so the tabs
    // still work. Selections made during creation are not recorded.
    for (uint32_t i = 0; i < 2; ++i)
        FrameAddClass(FrameGetChild(tabs, i),
                      [](const FrameMsgHdr* hdr, void* p1, void* p2) {
                          if (hdr->msgId == STORE_BUTTON_MSG_SELECT)
                              s_selected.emplace_back(FrameGetCode(hdr->frameId), p1 != nullptr);
                          return FrameCallBaseProc(hdr, p1, p2);
                      },
                      0);
    // One press must do two things: ask the host for category 1, and tell both tabs their state,
    // tab 0 selected and tab 1 not.
    FrameSendMsg(FrameGetChild(tabs, 0), STORE_BUTTON_MSG_PRESS, nullptr, nullptr);
    EXPECT_EQ(storetest::CartHost::s_got,
              (std::vector<std::pair<uint32_t, uint32_t>>{{STORE_MSG_OPEN_CATEGORY, 1}}));
    EXPECT_EQ(s_selected, (std::vector<std::pair<uint32_t, bool>>{{0, true}, {1, false}}));
    FrameDestroy(tabs);
}

} // namespace storenavtest
} // namespace
