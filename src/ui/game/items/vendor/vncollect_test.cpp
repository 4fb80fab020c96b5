/*
 * Tests the collector page through its two counting helpers and through a real page frame driven
 * by broadcast item notices. The fixture replaces the page's services with ones backed by two maps
 * and the shared test world, so a test fills items and bags first, then builds the page, then
 * checks which children are shown or enabled. A press on Collect ends as a recorded transaction or
 * as a notice box, and that record is what the tests compare.
 */
#include "ui/game/items/vendor/vncollect.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "event/frame/frameapi.h"
#include "game/char/chclinote.h"
#include "game/item/itinv.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnpage_test_util.h"

#include <map>
#include <vector>

namespace {
namespace vncollecttest {

using vnpagetest::s_world;
using vnpagetest::Transaction;

// Item id to definition, filled by each test. An id without an entry makes the lookup below return
// false and leave its output untouched.
std::map<uint32_t, uint32_t> s_collectDef, s_collectLootDef;

const VnCollectProcs s_collectProcs = {
    .itemDef =
        [](uint32_t id, uint32_t* def) {
            if (!s_collectDef.count(id))
                return false;
            *def = s_collectDef[id];
            return true;
        },
    .itemDefAlt =
        [](uint32_t id, uint32_t* def) {
            if (!s_collectLootDef.count(id))
                return false;
            *def = s_collectLootDef[id];
            return true;
        },
    .playerInventory = [] { return vnpagetest::VN_TEST_INVENTORY; },
    .listItems =
        [](uint32_t, uint32_t max, uint32_t* ids, uint32_t* count) {
            // The inventory id is ignored and bags 0 to 4 alone are listed, so a stack put in bag
            // 12 never reaches the page this way. The count written cannot exceed max.
            uint32_t n = 0;
            for (uint32_t bag = 0; bag < 5; ++bag)
                for (uint32_t id : s_world.bagItems[bag])
                    if (n < max)
                        ids[n++] = id;
            *count = n;
        },
};

class VnCollectTest : public vnpagetest::VnPageTest {
  protected:
    void SetUp() override {
        VnPageTest::SetUp();
        s_collectDef.clear();
        s_collectLootDef.clear();
        VnCollectInstall(&s_collectProcs);
    }
    // The defaults go back before the base fixture is torn down, so no later test runs on these
    // maps.
    void TearDown() override {
        VnCollectInstall(nullptr);
        VnPageTest::TearDown();
    }
    // The descriptor and the rewards live in members because the descriptor holds a bare pointer
    // into the reward vector; locals would be gone once this returns.
    uint32_t CollectPage(uint32_t trophy, const std::vector<uint32_t>& rewards) {
        m_rewards = rewards;
        m_desc = CharTransactionNotice(CHAR_TRANSACTION_COLLECT, 44, 0, 1);
        m_desc.goods = {0, m_rewards.size(), m_rewards.data(), nullptr, trophy};
        m_desc.fields = CHAR_TRANSACTION_FIELDS_GOODS;
        return Ctl(VnCollectPageProc, 0, 0, 0, 600, 400, &m_desc, 7);
    }
    // A carried stack of a definition in a bag.
    static void Stack(uint32_t id, uint32_t def, uint32_t quantity, uint32_t bag = 0) {
        vnpagetest::AddItem(id, 1, 0, 1, quantity);
        s_collectDef[id] = def;
        s_world.bagItems[bag].push_back(id);
    }
    // Delivers the click notice straight to the page without passing through the button, so its
    // enabled state is not consulted. The tests therefore assert that state before pressing.
    static void Press(uint32_t page) {
        FrameNotify n{FrameGetChild(page, VN_COLLECT_CHILD_COLLECT), VN_COLLECT_CHILD_COLLECT,
                      CTLBTN_NOTIFY_CLICK, nullptr, nullptr};
        Deliver(page, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    VendorServiceDesc m_desc{};
    std::vector<uint32_t> m_rewards;
};

} // namespace vncollecttest
} // namespace

using namespace vncollecttest;

TEST_F(VnCollectTest, HandOverTakesFromTheSmallestStacksFirst) {
    vnpagetest::AddItem(1, 1, 0, 1, 4);
    vnpagetest::AddItem(2, 1, 0, 1, 3);
    vnpagetest::AddItem(3, 1, 0, 1, 0);
    EXPECT_EQ(VnCollectMissing(5, {4, 3}), 0u);
    // 4 + 3 = 7 are held, so 9 wanted leaves 2 missing.
    EXPECT_EQ(VnCollectMissing(9, {4, 3}), 2u);
    EXPECT_EQ(VnCollectMissing(0, {}), 0u);
    std::vector<VnCollectTake> take;
    ASSERT_TRUE(VnCollectHandOver(5, {1, 2, 3}, &take));
    // Stack 2 gives all its 3, then stack 1 gives the remaining 2 of its 4. The empty stack 3 gets
    // no entry.
    ASSERT_EQ(take.size(), 2u);
    EXPECT_EQ(take[0].itemId, 2u);
    EXPECT_EQ(take[0].quantity, 3u);
    EXPECT_EQ(take[1].itemId, 1u);
    EXPECT_EQ(take[1].quantity, 2u);
    take.clear();
    // 8 are wanted and the two stacks hold 7.
    EXPECT_FALSE(VnCollectHandOver(8, {1, 2}, &take));
}

TEST_F(VnCollectTest, TrophiesFollowTheCarriedBagsAndPayForTheReward) {
    vnpagetest::AddItem(50, 1, 0, 1, 5); // the trophy: five wanted
    s_collectDef[50] = 77;
    for (uint32_t r : {60u, 61u})
        vnpagetest::AddItem(r, 1);
    Stack(11, 77, 4);
    Stack(12, 88, 9); // another kind
    Stack(13, 77, 9, 12); // in the storage: not carried
    const uint32_t page = CollectPage(50, {60, 61});
    EXPECT_TRUE(Shown(page, VN_COLLECT_CHILD_MISSING));
    EXPECT_FALSE(Enabled(page, VN_COLLECT_CHILD_COLLECT)) << "one still missing";

    // Picking up a matching stack completes the count; dropping one reopens it.
    Stack(14, 77, 3, 2);
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 14, 2, 0});
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 14, 2, 0});
    EXPECT_FALSE(Shown(page, VN_COLLECT_CHILD_MISSING));
    ASSERT_TRUE(Enabled(page, VN_COLLECT_CHILD_COLLECT)) << "the first reward is chosen";
    // Stack 14 leaves 3 of 5. Had the repeated notice counted it twice, 6 would remain and the
    // button would stay enabled.
    Broadcast(UI_MSG_ITEM_REMOVED_FROM_BAG,
              UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 11, 0, 0});
    EXPECT_FALSE(Enabled(page, VN_COLLECT_CHILD_COLLECT));
    // The stack returns in another carried bag, which makes 3 + 4 = 7 again.
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 11, 1, 0});
    EXPECT_TRUE(Enabled(page, VN_COLLECT_CHILD_COLLECT));

    // No reward chosen, no collecting.
    const uint32_t list = VnViewContent(FrameGetChild(page, VN_COLLECT_CHILD_LIST));
    CtlFrameListClearSelection(list);
    EXPECT_FALSE(Enabled(page, VN_COLLECT_CHILD_COLLECT));
    CtlFrameListSetSelection(list, 61);
    ASSERT_TRUE(Enabled(page, VN_COLLECT_CHILD_COLLECT));
    Press(page);
    ASSERT_EQ(s_world.transactions.size(), 1u);
    // Stack 14 is the smaller and goes whole with 3; stack 11 adds 2 to make 5.
    EXPECT_EQ(s_world.transactions[0],
              (Transaction{CHAR_TRANSACTION_COLLECT, 0, {14, 11}, {3, 2}, 0, {61}, {}}));
}

TEST_F(VnCollectTest, WithoutATrophyTheRewardIsGiven) {
    vnpagetest::AddItem(60, 1);
    const uint32_t page = CollectPage(0, {60});
    EXPECT_EQ(FrameGetChild(page, VN_COLLECT_CHILD_MISSING), 0u);
    ASSERT_TRUE(Enabled(page, VN_COLLECT_CHILD_COLLECT));
    Press(page);
    ASSERT_EQ(s_world.transactions.size(), 1u);
    // The trophy lists stay empty and only the reward is named.
    EXPECT_EQ(s_world.transactions[0],
              (Transaction{CHAR_TRANSACTION_COLLECT, 0, {}, {}, 0, {60}, {}}));
}

TEST_F(VnCollectTest, TooManyStacksOpenANoticeInsteadOfATransaction) {
    vnpagetest::AddItem(50, 1, 0, 1, 17);
    s_collectDef[50] = 77;
    vnpagetest::AddItem(60, 1);
    // Seventeen stacks of one, spread over bags 0 to 4 so that all are carried; the 17 wanted need
    // every one of them.
    for (uint32_t i = 0; i < 17; ++i)
        Stack(100 + i, 77, 1, i % 5);
    const uint32_t page = CollectPage(50, {60});
    // The count itself is met, so the button is enabled and the refusal comes only on the press.
    ASSERT_TRUE(Enabled(page, VN_COLLECT_CHILD_COLLECT));
    Press(page);
    EXPECT_TRUE(s_world.transactions.empty());
    EXPECT_NE(FrameGetChild(page, VN_COLLECT_CHILD_BOX), 0u);
}
