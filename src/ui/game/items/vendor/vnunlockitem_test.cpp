#include "ui/game/items/vendor/vnunlockitem.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkuptok.h"
#include "event/frame/frameapi.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnitem.h"
#include "ui/game/items/vendor/vnpage_test_util.h"
#include "ui/game/items/vendor/vnrewardpoints.h"

#include <map>
#include <vector>

namespace {
namespace vnunlockitemtest {

using vnpagetest::s_world;
using vnpagetest::Transaction;

struct Component {
    uint32_t price, target, category;
};
// Keyed by item id and read by the page callbacks below. The callbacks capture nothing because
// they are plain function pointers, so their state has to sit at namespace scope.
std::map<uint32_t, Component> s_components;
std::vector<uint32_t> s_itChoices;
uint32_t s_itPoints, s_itCredits[VN_ACCOUNT_UNLOCK_TYPES];

// Points and credits are read at each call, so a test can change them while a page is open. A
// credit type outside the array counts as 0 held.
const VnUnlockProcs s_itCostProcs = {
    .rewardPoints = [] { return s_itPoints; },
    .creditsHeld = [](uint32_t t) { return t < VN_ACCOUNT_UNLOCK_TYPES ? s_itCredits[t] : 0u; },
    .creditName = [](uint32_t) { return 100298u; },
};
// An id missing from the table answers price 0, target 46 and category 11, the "none" values of
// the header. The count check comes first because operator[] would insert an entry for an unknown
// id. The controlled primary is fixed at 3, which is why group 3 is the one that starts open.
const VnUnlockItemProcs s_itPageProcs = {
    .price = [](uint32_t id) { return s_components.count(id) ? s_components[id].price : 0u; },
    .targetType =
        [](uint32_t id) { return s_components.count(id) ? s_components[id].target : 46u; },
    .category =
        [](uint32_t id) { return s_components.count(id) ? s_components[id].category : 11u; },
    .controlledPrimary = [] { return 3u; },
    .sendChoice = [](uint32_t v) { s_itChoices.push_back(v); },
};

class VnUnlockItemTest : public vnpagetest::VnPageTest {
  protected:
    // The tables outlive a test, so they are emptied here, and both callback sets are in place
    // before a test can create a page.
    void SetUp() override {
        VnPageTest::SetUp();
        CtlMarkupTokensInit(); // the credit summary is markup
        s_components.clear();
        s_itChoices.clear();
        s_itPoints = 0;
        for (uint32_t& c : s_itCredits)
            c = 0;
        VnUnlockInstall(&s_itCostProcs);
        VnUnlockItemInstall(&s_itPageProcs);
        m_desc = CharTransactionNotice(CHAR_TRANSACTION_UNLOCK_ITEM, 44, 0, 1);
    }
    // Null puts the default callbacks back, so that later tests in the same process do not read
    // these tables.
    void TearDown() override {
        VnUnlockItemInstall(nullptr);
        VnUnlockInstall(nullptr);
        VnPageTest::TearDown();
    }
    uint32_t Page(float h = 600) { return Ctl(VnUnlockItemPageProc, 0, 0, 0, 700, h, &m_desc, 7); }
    // The last AddItem argument, 8, is what makes the item a component; item 25 in the grouping
    // test passes 1 and is skipped. Calling this again for an id overwrites its entry.
    static void Comp(uint32_t id, uint32_t price, uint32_t target, uint32_t category) {
        vnpagetest::AddItem(id, 1, 0, 8);
        s_components[id] = {price, target, category};
    }
    // Plays the server's answer. The ids live only until this returns, so the message's pointer is
    // good just for the broadcast. The layout run afterwards brings positions and visibility up to
    // date before a test reads them.
    static void List(std::vector<uint32_t> ids, uintptr_t service = CHAR_TRANSACTION_UNLOCK_ITEM) {
        UiMsgCharUnlockItemList list = {.kind = service, .count = ids.size(), .items = ids.data()};
        FrameBroadcastMsg(UI_MSG_CHAR_UNLOCK_ITEM_LIST, &list, nullptr);
        FrameLayoutRun();
    }
    // The list child is a view, and the frame list with the groups is its content. Group codes are
    // the numbers VnUnlockItemGroupOf gives; inside a group, the entry codes are item ids.
    static uint32_t Groups(uint32_t page) {
        return VnViewContent(FrameGetChild(page, VN_UNLOCK_ITEM_CHILD_LIST));
    }
    static uint32_t Group(uint32_t page, uint32_t code) {
        return CtlFrameListGetItemFrameId(Groups(page), code);
    }
    static uint32_t Entries(uint32_t page, uint32_t code) {
        return FrameGetChild(Group(page, code), VN_UNLOCK_ITEM_GROUP_CHILD_LIST);
    }
    // Selects in the group's inner list, so the page learns of it through the group's
    // notifications, as it would from a player's pick.
    static void Pick(uint32_t page, uint32_t group, uint32_t item) {
        CtlFrameListSetSelection(Entries(page, group), item);
    }
    static uint32_t Detail(uint32_t page) {
        return VnItemGetItemId(FrameGetChild(page, VN_UNLOCK_ITEM_CHILD_DETAIL));
    }
    // Hands the notification straight to the page, past the button's enabled state. A click on a
    // disabled button therefore still arrives, which lets a test check the page's own guard.
    static void Click(uint32_t page, uint32_t code) {
        FrameNotify n{FrameGetChild(page, code), code, CTLBTN_NOTIFY_CLICK, nullptr, nullptr};
        Deliver(page, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    // A member, so that the address Page passes on stays valid for the whole test.
    VendorServiceDesc m_desc{};
};

} // namespace vnunlockitemtest
} // namespace

using namespace vnunlockitemtest;

TEST_F(VnUnlockItemTest, CostKindsGroupsAndTypeButtons) {
    struct Case {
        bool component;
        uint32_t target, kind;
        bool priced;
    };
    const Case cases[] = {
        {false, 0, VN_UNLOCK_COST_NONE, true},
        {true, 0, VN_UNLOCK_COST_COMPONENT, true},
        {true, 2, VN_UNLOCK_COST_WEAPON_COMPONENT, true},
        {true, 24, VN_UNLOCK_COST_WEAPON_COMPONENT, true},
        {true, 41, VN_UNLOCK_COST_WEAPON_COMPONENT, true},
        {true, 3, VN_UNLOCK_COST_NONE, false}, // no price for this target: refused, not fatal
        {true, 42, VN_UNLOCK_COST_NONE, false},
        {true, 46, VN_UNLOCK_COST_NONE, false},
    };
    for (const Case& c : cases) {
        // Starts at 99 so that an output left unwritten shows up: a refused target such as 3 must
        // still set the kind to VN_UNLOCK_COST_NONE.
        uint32_t kind = 99;
        EXPECT_EQ(VnUnlockItemCostKind(c.component, c.target, &kind), c.priced) << c.target;
        EXPECT_EQ(kind, c.kind) << c.target;
    }
    // A target other than 0 wins over the category, so (2, 4) lands in group 0 while (0, 4) lands
    // in group 4.
    EXPECT_EQ(VnUnlockItemGroupOf(2, 4), 0u);
    EXPECT_EQ(VnUnlockItemGroupOf(0, 4), 4u);
    EXPECT_EQ(VnUnlockItemGroupOf(0, 11), 0u);
    EXPECT_EQ(VnUnlockItemGroupOf(0, 0xFFFFFFFF), 0u);
    // In button order: child code 9 gives type 0, code 11 gives type 2 and code 20 gives type 40.
    // Codes 8 and 21 are the neighbours just outside that range.
    const uint32_t types[] = {0, 27, 2, 15, 5, 26, 32, 35, 36, 12, 22, 40};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(VnUnlockItemTypeOf(9 + i), types[i]);
    EXPECT_EQ(VnUnlockItemTypeOf(8), VN_UNLOCK_ITEM_TYPE_NONE);
    EXPECT_EQ(VnUnlockItemTypeOf(21), VN_UNLOCK_ITEM_TYPE_NONE);
}

TEST_F(VnUnlockItemTest, ComponentsAreGroupedByProfessionAndTheOwnGroupStartsOpen) {
    Comp(21, 500, 2, 11); // weapon target: group 0, made without a header
    Comp(22, 500, 0, 3);  // the own profession: open
    Comp(23, 500, 0, 5);  // another profession: closed
    Comp(24, 500, 0, 11); // no profession: group 0
    vnpagetest::AddItem(25, 1, 0, 1); // not a component: skipped
    const uint32_t page = Page();
    uint32_t checked = 0;
    FrameSendMsg(FrameGetChild(page, VN_UNLOCK_ITEM_CHILD_TYPE), CTLBTN_MSG_GET_CHECKED, nullptr,
                 &checked);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(s_itChoices.empty()); // nothing asked on creation
    List({21, 22, 23, 24, 25}, CHAR_TRANSACTION_UNLOCK_SKILL); // another service: ignored
    EXPECT_TRUE(ctltest::FrameListCodes(Groups(page)).empty());

    List({21, 22, 23, 24, 25});
    EXPECT_EQ(ctltest::FrameListCodes(Groups(page)), (std::vector<uint32_t>{0, 3, 5}));
    // The component that creates group 0 decides on the header. Item 21 has target 2 and comes
    // first, so item 24 joins a group without one; listed alone further down, 24 creates the group
    // with a header.
    EXPECT_FALSE(FrameGetChild(Group(page, 0), VN_UNLOCK_ITEM_GROUP_CHILD_HEADER));
    EXPECT_EQ(ctltest::FrameListCodes(Entries(page, 0)), (std::vector<uint32_t>{21, 24}));
    EXPECT_TRUE(FrameIsShown(Entries(page, 3)));
    EXPECT_FALSE(FrameIsShown(Entries(page, 5)));
    // Opening a group by its header shows its entries.
    FrameNotify open{FrameGetChild(Group(page, 5), VN_UNLOCK_ITEM_GROUP_CHILD_HEADER),
                     VN_UNLOCK_ITEM_GROUP_CHILD_HEADER, UI_GROUP_HEADER_NOTIFY_OPEN,
                     reinterpret_cast<void*>(uintptr_t(1)), nullptr};
    Deliver(Group(page, 5), FRAME_MSG_NOTIFY, &open, nullptr);
    EXPECT_TRUE(FrameIsShown(Entries(page, 5)));

    // A component without a target type makes group 0 with its header; a type choice clears
    // the list and asks for that type.
    List({24});
    EXPECT_TRUE(FrameGetChild(Group(page, 0), VN_UNLOCK_ITEM_GROUP_CHILD_HEADER));
    FrameNotify type{FrameGetChild(page, 11), 11, CTLBTN_NOTIFY_CHECKED, nullptr, nullptr};
    Deliver(page, FRAME_MSG_NOTIFY, &type, nullptr);
    // Child 11 is the third type button (11 - 9 = 2), whose type is 2, and the value sent carries
    // that 2 in its low bits.
    EXPECT_EQ(s_itChoices, (std::vector<uint32_t>{0x0F000002}));
    EXPECT_TRUE(ctltest::FrameListCodes(Groups(page)).empty());
}

TEST_F(VnUnlockItemTest, TheSelectedComponentIsPricedAndUnlockedOnce) {
    Comp(21, 500, 2, 11);
    Comp(22, 0, 0, 3); // already unlocked
    Comp(23, 700, 0, 3);
    const uint32_t page = Page();
    List({21, 22, 23});
    s_itPoints = 600;
    Pick(page, 3, 23);
    EXPECT_EQ(Detail(page), 23u);
    EXPECT_TRUE(Shown(page, VN_UNLOCK_ITEM_CHILD_PRICE));
    EXPECT_FALSE(Enabled(page, VN_UNLOCK_ITEM_CHILD_UNLOCK)); // 700 > 600
    s_itPoints = 700;
    // Changing s_itPoints tells the page nothing; this broadcast makes it compare price and points
    // again, and 700 now covers 700.
    FrameBroadcastMsg(UI_MSG_CHAR_STAT_CHANGED, reinterpret_cast<void*>(uintptr_t(11)), nullptr);
    EXPECT_TRUE(Enabled(page, VN_UNLOCK_ITEM_CHILD_UNLOCK));

    Pick(page, 3, 22); // unlocked: tag, no price, no unlock
    EXPECT_EQ(Detail(page), 22u);
    EXPECT_FALSE(Shown(page, VN_UNLOCK_ITEM_CHILD_PRICE));
    EXPECT_FALSE(Enabled(page, VN_UNLOCK_ITEM_CHILD_UNLOCK));
    const uint32_t detail = FrameGetChild(page, VN_UNLOCK_ITEM_CHILD_DETAIL);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(detail, VN_UNLOCK_ITEM_ENTRY_CHILD_TAG)));

    // Picking in another group clears the first group's selection.
    Pick(page, 0, 21);
    EXPECT_EQ(Detail(page), 21u);
    uint32_t selected = 99;
    FrameSendMsg(Group(page, 3), VN_UNLOCK_ITEM_GROUP_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(detail, VN_UNLOCK_ITEM_ENTRY_CHILD_TAG)));
    ASSERT_TRUE(Enabled(page, VN_UNLOCK_ITEM_CHILD_UNLOCK));
    Click(page, VN_UNLOCK_ITEM_CHILD_UNLOCK);
    Click(page, VN_UNLOCK_ITEM_CHILD_UNLOCK); // while waiting: nothing more is sent
    ASSERT_EQ(s_world.transactions.size(), 1u);
    // One unit of item 21 is received. The price of 500 does not appear in the transaction.
    EXPECT_EQ(s_world.transactions[0],
              (Transaction{CHAR_TRANSACTION_UNLOCK_ITEM, 0, {}, {}, 0, {21}, {1}}));
    EXPECT_FALSE(Enabled(page, VN_UNLOCK_ITEM_CHILD_UNLOCK));
    // The notice ends the wait: the box appears and the button is enabled again, as 700 points
    // still cover 500.
    Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_UNLOCK_ITEM, 5});
    EXPECT_TRUE(FrameGetChild(page, VN_UNLOCK_ITEM_CHILD_BOX));
    EXPECT_TRUE(Enabled(page, VN_UNLOCK_ITEM_CHILD_UNLOCK));

    // The server replaces the component once unlocked: the new one takes its place and
    // selection, and the detail follows.
    Comp(31, 0, 2, 11);
    // Both items must be in the table before the messages that name them, or they would read as
    // having no target. Item 31 has price 0, so it counts as already unlocked.
    Comp(20, 500, 2, 11);
    List({20, 21, 22, 23});
    Pick(page, 0, 21);
    Broadcast(UI_MSG_CHAR_UNLOCK_ITEM_VALUE, {CHAR_TRANSACTION_UNLOCK_ITEM, 21, 31});
    EXPECT_EQ(ctltest::FrameListCodes(Entries(page, 0)), (std::vector<uint32_t>{20, 31}));
    EXPECT_EQ(Detail(page), 31u);
    FrameSendMsg(Group(page, 0), VN_UNLOCK_ITEM_GROUP_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, 31u);
    // Double-clicking the unlocked component does nothing.
    FrameNotify inner{0, 31, VN_ITEM_NOTIFY_DOUBLE_CLICK, nullptr, nullptr};
    // Holds a pointer to inner, so changing inner.code later aims the same relayed double-click at
    // another item.
    FrameNotify relayed{0, VN_UNLOCK_ITEM_GROUP_CHILD_LIST, CTL_FRAMELIST_NOTIFY_ITEM, &inner,
                        nullptr};
    Deliver(Group(page, 0), FRAME_MSG_NOTIFY, &relayed, nullptr);
    EXPECT_EQ(s_world.transactions.size(), 1u);
    // A replacement by nothing removes the entry and clears the detail.
    Broadcast(UI_MSG_CHAR_UNLOCK_ITEM_VALUE, {CHAR_TRANSACTION_UNLOCK_ITEM, 31, 0});
    EXPECT_EQ(ctltest::FrameListCodes(Entries(page, 0)), (std::vector<uint32_t>{20}));
    EXPECT_EQ(Detail(page), 0u);
    // Double-clicking an affordable component unlocks it.
    Pick(page, 0, 20);
    inner.code = 20;
    Deliver(Group(page, 0), FRAME_MSG_NOTIFY, &relayed, nullptr);
    EXPECT_EQ(s_world.transactions.size(), 2u);
}

TEST_F(VnUnlockItemTest, TheSummaryAndTheListHaveTheirFramedBackgrounds) {
    const uint32_t page = Page(600);
    const uint32_t summary = FrameGetChild(page, VN_UNLOCK_ITEM_CHILD_SUMMARY);
    const uint32_t list = FrameGetChild(page, VN_UNLOCK_ITEM_CHILD_LIST);
    EXPECT_TRUE(FrameHasClass(summary, UiCtlBorderProc));
    EXPECT_TRUE(FrameHasClass(list, UiCtlBorderProc));
    // The summary has the inset look, the list the plain one.
    EXPECT_EQ(FrameGetClientInsets(summary).top, 10.0f);
    EXPECT_EQ(FrameGetClientInsets(list).top, 4.0f);
    FrameDestroy(page);
}

TEST_F(VnUnlockItemTest, AShortPageHidesTheSummaryThenTheDetailBeforeTheList) {
    Comp(21, 500, 2, 11);
    s_itCredits[1] = 1;
    // Shrink the page step by step and watch what gives way first.
    bool sawSummaryGoFirst = false, detailWentLast = false;
    bool summaryShown = true, detailShown = true;
    // Builds a new page for each height from 600 down to 70. The expected (summary, detail)
    // sequence is (1,1), (0,1), (0,0).
    for (float h = 600; h > 60; h -= 10) {
        const uint32_t page = Page(h);
        List({21});
        Pick(page, 0, 21);
        FrameLayoutRun();
        const bool s = Shown(page, VN_UNLOCK_ITEM_CHILD_SUMMARY);
        const bool d = Shown(page, VN_UNLOCK_ITEM_CHILD_DETAIL);
        EXPECT_FALSE(s && !d) << h; // the summary never outlives the detail
        // Needs a height where the summary has gone and the detail remains. If both vanished in
        // the same step, this would stay false and the test would fail.
        if (!s && d && summaryShown)
            sawSummaryGoFirst = true;
        if (!d && detailShown)
            detailWentLast = !s;
        summaryShown = s;
        detailShown = d;
        Coord2f pos{}, size{}, parent{};
        FrameGetRect(FrameGetChild(page, VN_UNLOCK_ITEM_CHILD_LIST), &pos, &size, &parent, nullptr);
        // The 60 minimum holds only while the summary or the detail still takes up room; with both
        // hidden the list may be smaller.
        if (s || d) {
            EXPECT_GE(size.y, 60.0f) << h;
        }
        // Without this, the next List broadcast would also reach the pages of earlier heights.
        FrameDestroy(page);
    }
    EXPECT_TRUE(sawSummaryGoFirst);
    EXPECT_TRUE(detailWentLast);
}
