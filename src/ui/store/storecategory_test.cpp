/*
 * Checks the featured-item and promotion-text rules by direct calls, then drives both pages
 * through real frames and messages. The fixture opens a page under a chosen child code, and the
 * tests judge it by what leaves it: recorded fades, broadcasts and notices to the parent.
 */
#include "ui/store/storecategory.h"

#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/store/store_test_util.h"
#include "ui/store/storecart.h"
#include "ui/store/storedetails.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {
namespace storecategorytest {

using storetest::FadeSpy;
using storetest::StoreWorld;

// Categories 0 and 1 have item tables but nothing in them is listed here, while 2 and 7 have no
// table; both ways must end in STORE_NO_ITEM.
TEST(StoreCategoryRules, NoItemIsFeaturedAndPromotionTextsFollowTheCurrency) {
    for (uint32_t category : {0u, 1u, 2u, 7u})
        EXPECT_EQ(StoreCategoryFeatured(category), STORE_NO_ITEM) << category;
    std::vector<uint32_t> changed;
    for (uint32_t i = 0; i < STORE_PROMO_TEXTS; ++i)
        if (StorePromoTextId(i, 0) != StorePromoTextId(i, 3))
            changed.push_back(i);
    EXPECT_EQ(changed, (std::vector<uint32_t>{2, 8}));
    EXPECT_EQ(StorePromoTextId(2, 2), 75241u);
    EXPECT_EQ(StorePromoTextId(8, 3), 63733u);
    EXPECT_EQ(StorePromoTextId(0, 99), 63737u) << "a currency past the last reads as the first";
    EXPECT_EQ(StorePromoTextId(STORE_PROMO_TEXTS, 0), 0u);
}

class StoreCategoryTest : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        m_host.Open(&m_cart, {STORE_MSG_SHOW_ITEM, STORE_MSG_STORE_RESET});
        m_holder.Open(m_parent);
    }
    // Closes in the reverse order of SetUp, so the page is gone before the cart host.
    void TearDown() override {
        m_holder.Close();
        m_host.Close();
        DlgTest::TearDown();
    }
    uint32_t Open(FrameProc proc, uint32_t code) { return m_page = m_holder.Page(proc, code); }
    // The view that faded in last.
    uint32_t ShownView(const FadeSpy& fades) const {
        // Searches from the newest call back and accepts target 1 only, since each swap also fades
        // the old view to 0 and creation fades both to 0. The result is 0 if no view has faded in.
        for (auto it = fades.calls.rbegin(); it != fades.calls.rend(); ++it)
            for (uint32_t code : {STORE_CATEGORY_VIEW1, STORE_CATEGORY_VIEW2})
                if (it->frame == FrameGetChild(m_page, code) && it->target == 1)
                    return code;
        return 0;
    }
    void ShowItem(uint32_t item) {
        FrameBroadcastMsg(STORE_MSG_SHOW_ITEM, reinterpret_cast<void*>(uintptr_t(item)), nullptr);
    }
    // What the frame system tells a parent when one of its children is pressed.
    static void PressOn(uint32_t child, FrameMsgMouse press) {
        IFrameNotify(IFrameFromId(child), FRAME_NOTIFY_MOUSE_DOWN, &press, nullptr);
    }
    // Counts in a list shared through a static member, so a test that needs an exact number clears
    // it first.
    static uint32_t Count(uint32_t msg) {
        uint32_t n = 0;
        for (const auto& got : storetest::CartHost::s_got)
            n += got.first == msg;
        return n;
    }

    StoreWorld m_world;
    StoreCart m_cart;
    storetest::CartHost m_host;
    storetest::PageHolder m_holder;
    uint32_t m_page = 0;
};

TEST_F(StoreCategoryTest, ItemsSwapTheViewsAndTheSameItemTwiceDoesNothing) {
    FadeSpy fades;
    ASSERT_NE(Open(StoreCategoryPageProc, 18), 0u);
    ASSERT_NE(FrameGetChild(m_page, STORE_CATEGORY_VIEW1), 0u);
    ShowItem(7);
    EXPECT_EQ(ShownView(fades), STORE_CATEGORY_VIEW1) << "view 2 is current at creation";
    ShowItem(8);
    EXPECT_EQ(ShownView(fades), STORE_CATEGORY_VIEW2);
    // Compares the number of fades, because a repeated item must not start any, not even on the
    // view already shown.
    const size_t before = fades.calls.size();
    ShowItem(8);
    EXPECT_EQ(fades.calls.size(), before) << "the same item again";
    ShowItem(9);
    EXPECT_EQ(ShownView(fades), STORE_CATEGORY_VIEW1);

    storetest::CartHost::s_got.clear();
    FrameSendMsg(m_page, STORE_CATEGORY_MSG_RESET, nullptr, nullptr);
    EXPECT_EQ(Count(STORE_MSG_STORE_RESET), 1u);
    // Nothing in category 1 is listed, so Apply stops before Show and view 1, which took item 9,
    // remains the last to fade in.
    FrameBroadcastMsg(STORE_MSG_CATEGORY_SHOWN, reinterpret_cast<void*>(1), nullptr);
    EXPECT_EQ(ShownView(fades), STORE_CATEGORY_VIEW1) << "no item of the category is featured";
}

TEST_F(StoreCategoryTest, AnItemPutIntoTheCartFliesFromItsView) {
    ASSERT_NE(Open(StoreCategoryPageProc, 18), 0u);
    const uint32_t view = FrameGetChild(m_page, STORE_CATEGORY_VIEW2);
    ASSERT_NE(view, 0u);
    StoreFlyRecord fly{1234, {10, 20}, {64, 64}};
    FrameNotifyParent(view, 6, &fly, nullptr);
    const uint32_t first = FrameGetChild(m_page, STORE_CATEGORY_FLY);
    ASSERT_NE(first, 0u);
    FrameNotifyParent(view, 6, &fly, nullptr);
    EXPECT_FALSE(Alive(first)) << "a second flight replaces the first";
    EXPECT_NE(FrameGetChild(m_page, STORE_CATEGORY_FLY), 0u);
    // Nothing is expected afterwards; the page just has to return without reading the absent
    // record.
    FrameNotifyParent(view, 6, nullptr, nullptr); // a notice without its record
}

TEST_F(StoreCategoryTest, OnlyAPressOnThePromotionTextLeavesThePromotion) {
    ASSERT_NE(Open(StorePromoProc, 15), 0u);
    const uint32_t main = FrameGetChild(m_page, STORE_PROMO_FIRST_TEXT);
    // Row 3, child code 8: a text whose press reaches the same handler as the main text but must
    // not leave the page.
    const uint32_t other = FrameGetChild(m_page, STORE_PROMO_FIRST_TEXT + 3);
    ASSERT_NE(main, 0u);
    FrameMsgMouse press{};
    press.button = FRAME_MOUSE_BUTTON_LEFT;
    PressOn(other, press);
    Deliver(m_page, FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    // A reference to the shared list, so the later checks see notices added after this line.
    const auto& notices = storetest::PageHolder::s_notices;
    EXPECT_TRUE(notices.empty());
    press.button = FRAME_MOUSE_BUTTON_RIGHT;
    PressOn(main, press);
    EXPECT_TRUE(notices.empty()) << "only the first button";
    press.button = FRAME_MOUSE_BUTTON_LEFT;
    PressOn(main, press);
    // 15 is the code the page was opened under. Comparing the whole list also proves that the
    // earlier presses added nothing.
    EXPECT_EQ(notices,
              (std::vector<storetest::PageHolder::Notice>{{15, STORE_PROMO_NOTIFY_LEAVE, 0}}));
}

} // namespace storecategorytest
} // namespace
