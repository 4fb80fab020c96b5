/*
 * Tests the store details and the category list in two layers. The rule tests call the plain
 * functions that choose buttons, prices, link pages and editions, and compare the results with
 * fixed tables. The fixture tests create the real frames under a parent, drive them with messages,
 * broadcasts and notifies, then read back the children's visibility, text and position. Store
 * records, territory and language come from a world object that tests edit before the message that
 * should pick the change up. File requests and page launches go to stubs that record their ids in
 * static vectors.
 */
#include "ui/store/storedetails.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/store/store_test_util.h"
#include "ui/store/storecart.h"
#include "ui/store/storeexchange.h"
#include "ui/store/storefile.h"
#include "ui/store/storeskills.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace storedetailstest {

using storetest::FadeSpy;
using storetest::StoreWorld;

// Frame messages carry their parameters as pointers, so an id travels as a pointer value and is
// never dereferenced as one.
void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

TEST(StoreDetailsRules, ButtonsFollowTheAddCheck) {
    struct Case {
        uint32_t reason, item;
        bool inCart;
        bool add, price, reasonShown;
        uint32_t text, param;
    };
    // The reason text is filled in even where the reason stays hidden: an addable item still
    // yields 54242. The two STORE_ADD_NOTHING_MORE rows differ only in inCart, which alone decides
    // whether the reason shows. For a missing prerequisite the text is 78935 throughout and the
    // item picks the parameter, so 51 gives 32950 and 52 gives 51655.
    const Case cases[] = {
        {STORE_ADD_OK, 5, false, true, true, false, 54242, 0},
        {STORE_ADD_NOTHING_MORE, 5, false, false, false, true, 54242, 0},
        {STORE_ADD_NOTHING_MORE, 5, true, false, false, false, 54242, 0},
        {STORE_ADD_NEEDS_CAMPAIGN, 5, false, false, false, true, 78980, 0},
        {STORE_ADD_NEEDS_FIRST_CAMPAIGN, 5, false, false, false, true, 57695, 0},
        {STORE_ADD_NEEDS_PREREQUISITE, 51, false, false, false, true, 78935, 32950},
        {STORE_ADD_NEEDS_PREREQUISITE, 52, false, false, false, true, 78935, 51655},
        {STORE_ADD_NEEDS_PREREQUISITE, 53, false, false, false, true, 78935, 71951},
        {STORE_ADD_NEEDS_PREREQUISITE, 60, false, false, false, true, 78935, 82763},
        {STORE_ADD_CART_FULL, 5, false, false, false, true, 54242, 0},
    };
    for (const Case& c : cases) {
        const StoreDetailsButtons b = StoreDetailsButtonRules(c.reason, c.item, c.inCart);
        SCOPED_TRACE(testing::Message() << "reason " << c.reason << " item " << c.item);
        EXPECT_EQ(b.addEnabled, c.add);
        EXPECT_FALSE(b.phoneShown); // no item is listed for phone purchases
        EXPECT_EQ(b.priceShown, c.price);
        EXPECT_EQ(b.reasonShown, c.reasonShown);
        EXPECT_EQ(b.reasonText, c.text);
        EXPECT_EQ(b.reasonParam, c.param);
    }
}

TEST(StoreDetailsRules, DiscountedItemsShowTheirRegularPrice) {
    StoreWorld world;
    StoreCart cart;
    storetest::LoadCardPrices(&cart, {{61, {4.99f, 7.00f, 0, 0}}, {63, {10, 11, 12, 13}}});

    StorePrice p = StoreDetailsPrice(cart, 61);
    EXPECT_EQ(p.price[0], 4.99f);
    EXPECT_EQ(p.regular, 0.0f) << "not on offer";
    // The flag puts item 61 on offer. Its card price of 4.99 in the first currency is then looked
    // up and gives 9.99 as the regular price; 7.00 in the second currency has no such entry and
    // gives 0.
    cart.SetPromoFlags(0x8);
    EXPECT_EQ(StoreDetailsPrice(cart, 61).regular, 9.99f);
    cart.SetCurrency(1);
    EXPECT_EQ(StoreDetailsPrice(cart, 61).regular, 0.0f) << "no regular price for 7.00";

    // Item 63 in the first-group offer: half its card price, the card price as the regular.
    cart.SetCurrency(2);
    cart.SetPromoFlags(0x10);
    p = StoreDetailsPrice(cart, 63);
    EXPECT_EQ(p.regular, 12.0f);
    // The halving covers each currency, not just the chosen one: 10, 11, 12 and 13 become 5, 5.5,
    // 6 and 6.5. The regular price is the full card price of currency 2 alone, which is 12.
    for (uint32_t c = 0; c < NET_SHOP_CURS; ++c)
        EXPECT_EQ(p.price[c], (10.0f + float(c)) / 2) << c;
    // A currency past the table is no index.
    cart.SetCurrency(9);
    EXPECT_EQ(StoreDetailsPrice(cart, 63).regular, 0.0f);
    StorePricesReset();
}

TEST(StoreDetailsRules, LinksOpenTheirPages) {
    struct Case {
        uint32_t item, link, territory, page;
    };
    // Territory matters for link 1, where item 58 opens page 48 in territory 0 and 49 in territory
    // 2. For links 2 and 3 the item decides. Unknown links, such as 0 and 4, and an item id
    // outside the table give 0, which means no page.
    const Case cases[] = {
        {58, 1, 0, 48}, {58, 1, 2, 49}, {3, 1, 2, 49}, {58, 2, 0, 41}, {58, 3, 0, 46},
        {59, 2, 0, 42}, {59, 3, 0, 46}, {60, 2, 0, 43}, {60, 3, 0, 45}, {61, 2, 0, 40},
        {61, 3, 0, 0},  {62, 2, 0, 44}, {62, 3, 0, 47}, {68, 2, 0, 50}, {86, 2, 0, 50},
        {90, 2, 0, 50}, {99, 3, 0, 0},  {87, 2, 0, 51}, {89, 2, 0, 51}, {63, 2, 0, 0},
        {58, 0, 0, 0},  {58, 4, 0, 0},  {0xFFFFFFFF, 2, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoreDetailsLinkPage(c.item, c.link, c.territory), c.page)
            << c.item << " link " << c.link << " territory " << c.territory;
}

TEST(StoreDetailsRules, LanguageChangeSwitchesToTheProductOfTheCurrentEdition) {
    StoreWorld world; // every record edition 1, all in category 0
    // Here value0 holds the edition a record belongs to. Record 3 becomes the only one of items 0
    // to 5 in edition 3, so it is the one expected once territory and language select that
    // edition.
    world.records[3].value0 = 3;
    world.records[58].value0 = 1;
    EXPECT_EQ(StoreDetailsEditionItem(2), STORE_ITEM_NONE) << "already the current edition";
    world.territory = 2;
    world.language = 2; // edition 3
    EXPECT_EQ(StoreDetailsEditionItem(2), 3u) << "items 0 to 5 share one product";
    // A value0 of 0 matches whatever edition is current. The search runs upwards, so record 1 now
    // wins over the exact match in record 3.
    world.records[1].value0 = 0; // every edition: found first
    EXPECT_EQ(StoreDetailsEditionItem(2), 1u);
    // No record of the product in the edition: the first record of the shown item's edition.
    EXPECT_EQ(StoreDetailsEditionItem(58), 0u);
    // STORE_ITEMS is one past the last valid item, so it must be turned away before it is used as
    // an index.
    EXPECT_EQ(StoreDetailsEditionItem(STORE_ITEMS), STORE_ITEM_NONE);
}

// A store stand-in: answers the cart query, records the pictures asked for and the pages
// opened.
class StoreDetailsTest : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        s_urls.clear();
        s_files.clear();
        m_host.Open(&m_cart, {});
        // Static storage keeps the table valid after SetUp returns, whether the installer copies
        // it or keeps the pointer. The lambdas capture nothing, which lets them convert to plain
        // function pointers.
        static constexpr StoreFileProcs FILES{
            .RequestDownload = [](uint32_t id, uint32_t) { s_files.push_back(id); },
            .Open = [](uint32_t) -> HANDLE { return nullptr; }, // never readable here
            .IsReadDone = [](HANDLE) { return false; },
            .Close = [](HANDLE) {},
            .Broadcast = [](uint32_t, void*) {},
        };
        StoreFileInstall(&FILES);
        static constexpr StoreDetailsProcs PROCS{
            .LaunchUrl = [](uint32_t id) { s_urls.push_back(id); },
            .PlaySound = [] {},
        };
        StoreDetailsInstall(&PROCS);
    }
    void TearDown() override {
        StoreDetailsInstall(nullptr);
        // The files are discarded while the stubs are still installed, so whatever this calls
        // through the table reaches them and not the real file services.
        StoreFileDiscardAll();
        StoreFileInstall(nullptr);
        m_host.Close();
        DlgTest::TearDown();
    }
    static std::u16string Coded(uint32_t frame) { return storetest::CodedTextOf(frame); }
    static bool Shown(uint32_t details, uint32_t code) {
        return FrameIsShown(FrameGetChild(details, code));
    }
    // Static because the capture-free stubs cannot reach a fixture object. They outlive each test,
    // so SetUp has to clear them.
    static inline std::vector<uint32_t> s_urls, s_files;
    // Members are destroyed in reverse order: the host goes before the cart it was opened on, and
    // the world goes last.
    StoreWorld m_world;
    StoreCart m_cart;
    storetest::CartHost m_host;
};

TEST_F(StoreDetailsTest, AddingTheLastUnitDisablesTheButtonAndTellsThePageWhereToFly) {
    ConstStoreItem& r = m_world.records[16];
    r.value1 = 0; // kind 0
    r.text2 = 5000;
    r.file[0] = 700;
    r.file[3] = 703;
    const uint32_t d = FrameCreate(m_parent, 0, 4, StoreDetailsProc, nullptr, nullptr);
    ASSERT_NE(d, 0u);
    FrameSendMsg(d, STORE_DETAILS_MSG_SHOW, W(16), nullptr);
    EXPECT_EQ(s_files, (std::vector<uint32_t>{700, 703})) << "only the pictures that exist";
    EXPECT_TRUE(FrameIsEnabledTree(FrameGetChild(d, STORE_DETAILS_ADD)));
    EXPECT_TRUE(Shown(d, STORE_DETAILS_PRICE));
    for (uint32_t code : {STORE_DETAILS_REASON, STORE_DETAILS_PHONE, STORE_DETAILS_IMAGE,
                          STORE_DETAILS_SKILL_TOGGLE, STORE_DETAILS_SKILLS,
                          STORE_DETAILS_BADGE_0, STORE_DETAILS_BADGE_1})
        EXPECT_FALSE(Shown(d, code)) << code;

    FrameSendMsg(FrameGetChild(d, STORE_DETAILS_ADD), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(m_cart.Count(16), 1u);
    // The 4 is the child code given to the details at creation, and the 6 is the notify that tells
    // the parent to start the flight.
    EXPECT_EQ(s_notices, (std::vector<Notice>{{4, 6}}));
    // The cart's own message refreshes the details as the store would.
    FrameBroadcastMsg(STORE_MSG_ITEM_ADDED, W(16), nullptr);
    EXPECT_FALSE(FrameIsEnabledTree(FrameGetChild(d, STORE_DETAILS_ADD)));
    EXPECT_FALSE(Shown(d, STORE_DETAILS_PRICE));
    EXPECT_FALSE(Shown(d, STORE_DETAILS_REASON)) << "the item is in the cart already";
    // A click on the disabled button adds nothing past the allowance.
    FrameNotifyParent(FrameGetChild(d, STORE_DETAILS_ADD), 6, nullptr, nullptr);
    EXPECT_EQ(m_cart.Count(16), 1u);
    EXPECT_EQ(s_notices.size(), 1u) << "no second flight";

    // Emptied: the reason would show for an item that cannot be added and is not in the cart.
    m_world.SetMax(16, 0);
    m_cart.Empty();
    FrameBroadcastMsg(STORE_MSG_ITEM_REMOVED, W(0xFFFFFFFF), nullptr);
    EXPECT_TRUE(Shown(d, STORE_DETAILS_REASON));
    EXPECT_EQ(Coded(FrameGetChild(d, STORE_DETAILS_REASON)), std::u16string(TextEncodeId(54242)));
    FrameDestroy(d);
}

TEST_F(StoreDetailsTest, TextLinksOpenPagesByTerritory) {
    m_world.records[58].text2 = 5000;
    const uint32_t d = FrameCreate(m_parent, 0, 4, StoreDetailsProc, nullptr, nullptr);
    FrameSendMsg(d, STORE_DETAILS_MSG_SHOW, W(58), nullptr);
    const uint32_t text = FrameGetChild(d, STORE_DETAILS_TEXT);
    FrameNotifyParent(text, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, W(1), nullptr);
    m_world.territory = 2;
    // The same link now opens 49 instead of 48 without the item being shown again, so the
    // territory is read at the click and not when the text is built. Link 9 below has no page and
    // must leave no entry.
    FrameNotifyParent(text, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, W(1), nullptr);
    FrameNotifyParent(text, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, W(3), nullptr);
    FrameNotifyParent(text, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, W(9), nullptr);
    EXPECT_EQ(s_urls, (std::vector<uint32_t>{48, 49, 46}));
    // Another item of the same product replaces the shown one where the cart swapped it.
    StoreCartReplaced swap{58, 16};
    m_world.records[16].value1 = 3;
    FrameBroadcastMsg(STORE_MSG_ITEM_REPLACED, &swap, nullptr);
    EXPECT_TRUE(Shown(d, STORE_DETAILS_SKILL_TOGGLE));
    FrameDestroy(d);
}

TEST_F(StoreDetailsTest, SkillPackShowsItsToggleAndTheListClosesWithoutClosingTheDetails) {
    ConstStoreItem& r = m_world.records[49];
    r.value1 = 3;
    r.file[3] = 900;
    const uint32_t d = FrameCreate(m_parent, 0, 4, StoreDetailsProc, nullptr, nullptr);
    FrameSendMsg(d, STORE_DETAILS_MSG_SHOW, W(49), nullptr);
    EXPECT_TRUE(Shown(d, STORE_DETAILS_SKILL_TOGGLE));
    // The picture depends on the kind: the kind-0 item of the first details test also had file[3]
    // set, yet its image stayed hidden.
    EXPECT_TRUE(Shown(d, STORE_DETAILS_IMAGE));
    EXPECT_FALSE(Shown(d, STORE_DETAILS_SKILLS));
    const uint32_t toggle = FrameGetChild(d, STORE_DETAILS_SKILL_TOGGLE);
    FrameSendMsg(toggle, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_TRUE(Shown(d, STORE_DETAILS_SKILLS));
    const uint32_t skills = FrameGetChild(d, STORE_DETAILS_SKILLS);
    // Closing the list is only a request. The details cancel it, hide the list and uncheck the
    // toggle, so the same frame can be shown again.
    FrameClose(skills);
    EXPECT_TRUE(FrameIsValid(skills)) << "the close is cancelled";
    EXPECT_FALSE(Shown(d, STORE_DETAILS_SKILLS));
    // Starts at 1 so that an unanswered query cannot pass for an unchecked toggle.
    uint32_t checked = 1;
    FrameSendMsg(toggle, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 0u);

    // A kind-0 item hides what only skill packs show.
    m_world.records[50].value1 = 0;
    FrameSendMsg(d, STORE_DETAILS_MSG_SHOW, W(50), nullptr);
    EXPECT_FALSE(Shown(d, STORE_DETAILS_SKILL_TOGGLE));
    EXPECT_FALSE(Shown(d, STORE_DETAILS_IMAGE));
    // Nor does a kind without details keep the pack's picture and text.
    FrameSendMsg(d, STORE_DETAILS_MSG_SHOW, W(49), nullptr);
    m_world.records[51].value1 = 2;
    FrameSendMsg(d, STORE_DETAILS_MSG_SHOW, W(51), nullptr);
    EXPECT_FALSE(Shown(d, STORE_DETAILS_SKILL_TOGGLE));
    EXPECT_FALSE(Shown(d, STORE_DETAILS_IMAGE));
    CArray<char16_t> coded;
    CtlTextMlGetCodedText(FrameGetChild(d, STORE_DETAILS_TEXT), &coded);
    // Must stop the test when it fails, because the next line takes the address of the first
    // element.
    ASSERT_GT(coded.Count(), 0u);
    EXPECT_EQ(std::u16string(&coded[0]), std::u16string(TextEncodeId(100298)));
    // An item outside the table changes nothing.
    FrameSendMsg(d, STORE_DETAILS_MSG_SHOW, W(STORE_ITEMS), nullptr);
    FrameDestroy(d);
}

TEST_F(StoreDetailsTest, CategoryListSlidesOutAndBackWithTheNewTitle) {
    // Created before the list, so that it is in place for the fades the list starts.
    FadeSpy fades;
    const uint32_t list = FrameCreate(m_parent, 0, 5, StoreCategoryListProc, nullptr, nullptr);
    ASSERT_NE(list, 0u);
    const uint32_t view = FrameGetChild(list, 0);
    const uint32_t header = CtlViewGetHeader(view);
    ASSERT_NE(header, 0u);
    const uint32_t title = FrameGetChild(header, 0);
    float dt = 0.016f;
    FrameBroadcastMsg(STORE_MSG_CATEGORY_SHOWN, W(0), nullptr);
    // The slide advances with the drawn frames, and dt is the time step handed to it. After this
    // tiny step the view should still lie about one screen height below its place.
    Deliver(list, FRAME_MSG_DRAW_BEGIN, &dt, nullptr);
    EXPECT_EQ(Coded(title), std::u16string(TextEncodeId(32943)));
    EXPECT_TRUE(CtlFrameListIsEmpty(CtlViewGetPage(view))) << "no item is listed";
    FramePosition at{};
    FrameGetPosition(view, &at);
    const float screen = FrameGetScreenSize().y;
    // With a height of 0 the hidden and the shown position would coincide and the tolerance would
    // vanish, so the position checks would prove nothing.
    ASSERT_GT(screen, 0.0f);
    EXPECT_NEAR(at.bottom, -screen, screen * 0.01f) << "below sight";

    // The view slides up into sight.
    dt = 1;
    for (int i = 0; i < 3; ++i)
        Deliver(list, FRAME_MSG_DRAW_BEGIN, &dt, nullptr);
    FrameGetPosition(view, &at);
    EXPECT_NEAR(at.bottom, 0, screen * 0.01f);
    EXPECT_EQ(at.left, 10);

    FrameBroadcastMsg(STORE_MSG_CATEGORY_SHOWN, W(1), nullptr);
    ASSERT_NE(fades.Last(title), nullptr);
    EXPECT_EQ(fades.Last(title)->target, 0.0f) << "the old title fades out";
    EXPECT_EQ(Coded(title), std::u16string(TextEncodeId(32943)));
    // The title changes only after the old one has gone, so the loop steps until the new text
    // appears. The limit of ten frames makes a title that never changes fail the check below
    // instead of hanging the test.
    for (int i = 0; i < 10 && Coded(title) != std::u16string(TextEncodeId(32944)); ++i)
        Deliver(list, FRAME_MSG_DRAW_BEGIN, &dt, nullptr);
    EXPECT_EQ(Coded(title), std::u16string(TextEncodeId(32944)));
    EXPECT_EQ(fades.Last(title)->target, 1.0f);
    FrameDestroy(list);
}

} // namespace storedetailstest
} // namespace
