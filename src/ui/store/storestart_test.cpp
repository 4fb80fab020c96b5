/*
 * Tests the store start page at two levels. The rule tests call the plain functions that turn
 * promotion flags and access mask B into a banner, an item and a look, with no frame involved. The
 * page tests create the real page under a dialog test parent, deliver mouse presses and link
 * notices to its child frames, and compare the store messages that come out. Those messages gather
 * in one static list of the cart host, so a test clears it before each new expectation.
 */
#include "ui/store/storestart.h"

#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/store/store_test_util.h"
#include "ui/store/storecart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {
namespace storestarttest {

using storetest::StoreWorld;

TEST(StoreStartRules, BannerAndItemByPromotionFlags) {
    struct Case {
        uint32_t flags;
        uint64_t b;
        uint32_t banner, item;
    };
    const uint32_t none = STORE_NO_BANNER_ITEM;
    // Neither result can be derived from the other. Flags 0 and 0x400 both give banner 12, but
    // only 0x400 gives an item, 87. For 0x100 | 0x80 the upgrade bit moves the result from banner
    // 10 with item 17 to banner 9 with item 79, while for 0x100 alone it keeps banner 10 and drops
    // the item.
    const Case cases[] = {
        {0, 0, 12, none},
        {0x4, 0, 1, none},
        {0x4 | 0x8, 0, 1, 61},
        {0x8, 0, 4, 61},
        {0x20 | 0x8, 0, 4, 73}, // the two lists weigh the flags in different orders
        {0x20, 0, 7, 73},
        {0x40, 0, 8, 76},
        {0x40000, 0, 20, 95},
        {0x100, 0, 10, 17},
        {0x100, STORE_ACCESS_B_UPGRADE, 10, none},
        {0x100 | 0x80, 0, 10, 17},
        {0x100 | 0x80, STORE_ACCESS_B_UPGRADE, 9, 79},
        {0x100 | 0x80000, STORE_ACCESS_B_UPGRADE, 21, 98},
        {0x200, 0, 11, 83},
        {0x400, 0, 12, 87},
        {0x4000, 0, 16, none},
        {0x8000, 0, 17, none},
        {0x10000, 0, 18, none},
        {0x20000, 0, 19, 92},
        {0x1 | 0x2 | 0x10, 0, 12, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoreBannerIndex(c.flags, c.b), c.banner) << std::hex << c.flags << " " << c.b;
        EXPECT_EQ(StoreBannerItem(c.flags, c.b), c.item) << std::hex << c.flags << " " << c.b;
    }
}

TEST(StoreStartRules, EveryBannerHasItsLook) {
    // The same indices that the table above yields, so a new banner belongs in both lists.
    for (uint32_t index : {1u, 4u, 7u, 8u, 9u, 10u, 11u, 12u, 16u, 17u, 18u, 19u, 20u, 21u}) {
        StoreBannerLook look{};
        ASSERT_TRUE(StoreBannerLookOf(index, &look)) << index;
        EXPECT_NE(look.art, 0u);
        EXPECT_GT(look.width, 0.0f);
        // The text block stays on the art.
        EXPECT_LE(look.width + look.rightMargin, 1.0f) << index;
        // The right margin may be negative: banner 10 has 0.59 - 0.75 = -0.16. The sum therefore
        // needs a lower bound too, or the block's left edge would lie beyond the art's right edge.
        EXPECT_GE(look.width + look.rightMargin, 0.0f) << index;
        EXPECT_LE(look.height, 1.0f);
    }
    StoreBannerLook look{};
    ASSERT_TRUE(StoreBannerLookOf(16, &look));
    EXPECT_TRUE(look.gold);
    EXPECT_EQ(look.belowText, 94703u);
    ASSERT_TRUE(StoreBannerLookOf(10, &look));
    EXPECT_TRUE(look.large);
    EXPECT_NEAR(look.rightMargin, 0.59f - 0.75f, 1e-6);
    // Gaps in the numbering, the index just past the highest banner and the all-ones value. The
    // null output means a refused index must return before anything is written.
    for (uint32_t index : {0u, 2u, 13u, 22u, 0xFFFFFFFFu})
        EXPECT_FALSE(StoreBannerLookOf(index, nullptr)) << index;
}

// A store stand-in: answers the cart query and records the store messages the page sends.
class StoreStartTest : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        m_host.Open(&m_cart, {STORE_MSG_OPEN_CATEGORY, STORE_MSG_SHOW_ITEM});
    }
    void TearDown() override {
        // Undoes SetUp in reverse, closing the host while the base fixture is still up.
        m_host.Close();
        DlgTest::TearDown();
    }
    uint32_t Open(uint32_t promo) {
        // The flags must be in the cart before the page is created, because the page chooses its
        // banner from them.
        m_cart.SetPromoFlags(promo);
        return FrameCreate(m_parent, 0, 17, StoreStartPageProc, nullptr, nullptr);
    }
    // Delivers a press with no release after it, so the tests expect the reaction on mouse down.
    static void Press(uint32_t frame, uint32_t button) {
        FrameMsgMouse m{button, 0, 1, 1, 1, 1u << button, 0};
        Deliver(frame, FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    }
    using Sent = std::vector<std::pair<uint32_t, uint32_t>>;
    static Sent& Got() { return storetest::CartHost::s_got; }
    StoreWorld m_world;
    StoreCart m_cart;
    storetest::CartHost m_host;
};

TEST_F(StoreStartTest, BannerClickOpensTheCategoryOfItsItemAndShowsTheItem) {
    // Replaces only the low byte of the category with 1 and keeps the upper bits; the message
    // expected below carries just the 1.
    m_world.records[61].category = (m_world.records[61].category & ~0xFFu) | 1;
    // These flags give banner 1 with item 61, so the click has an item to open.
    const uint32_t page = Open(0x4 | 0x8);
    ASSERT_NE(page, 0u);
    for (uint32_t code : {STORE_START_BANNER, STORE_START_BAND, STORE_START_TILES,
                          STORE_START_TITLE})
        EXPECT_NE(FrameGetChild(page, code), 0u) << code;
    const uint32_t banner = FrameGetChild(page, STORE_START_BANNER);
    // The right button goes first, while the list is still empty, so that any message it caused
    // would show.
    Press(banner, FRAME_MOUSE_BUTTON_RIGHT);
    EXPECT_TRUE(Got().empty());
    Press(banner, FRAME_MOUSE_BUTTON_LEFT);
    // The order counts: the category opens before its item is shown.
    EXPECT_EQ(Got(), (Sent{{STORE_MSG_OPEN_CATEGORY, 1}, {STORE_MSG_SHOW_ITEM, 61}}));
    FrameDestroy(page);

    // Banner 1 alone leads nowhere; so do no promotions at all.
    for (uint32_t promo : {0x4u, 0u}) {
        Got().clear();
        const uint32_t other = Open(promo);
        Press(FrameGetChild(other, STORE_START_BANNER), FRAME_MOUSE_BUTTON_LEFT);
        EXPECT_TRUE(Got().empty()) << promo;
        FrameDestroy(other);
    }
}

TEST_F(StoreStartTest, TileHeadersOpenTheirCategoryAndTheItemListsStayEmpty) {
    const uint32_t page = Open(0);
    const uint32_t tiles = FrameGetChild(page, STORE_START_TILES);
    for (uint32_t category = 0; category < 2; ++category) {
        const uint32_t tile = CtlFrameListGetItemFrameId(tiles, category);
        ASSERT_NE(tile, 0u) << category;
        const uint32_t header = FrameGetChild(tile, 0);
        ASSERT_NE(header, 0u);
        EXPECT_TRUE(CtlFrameListIsEmpty(FrameGetChild(tile, 1)));
        // Drops the previous round's messages, since the comparison below covers the whole list.
        Got().clear();
        Press(header, FRAME_MOUSE_BUTTON_LEFT);
        FrameNotifyParent(FrameGetChild(header, 0), CTL_TEXTML_NOTIFY_ANCHOR_CLICK, nullptr,
                          nullptr);
        // A notice of the name line is no link.
        FrameNotifyParent(FrameGetChild(header, 1), CTL_TEXTML_NOTIFY_ANCHOR_CLICK, nullptr,
                          nullptr);
        // One entry comes from the press and one from the link notice of the header's child 0; a
        // reaction to child 1 would add a third.
        EXPECT_EQ(Got(),
                  (Sent{{STORE_MSG_OPEN_CATEGORY, category}, {STORE_MSG_OPEN_CATEGORY, category}}));
    }
    FrameDestroy(page);
}

} // namespace storestarttest
} // namespace
