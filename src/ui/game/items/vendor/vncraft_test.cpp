/*
 * Checks the crafter's page and its helper functions against a made-up world of items, stacks,
 * formulas and skill points. Plain containers hold that world and two tables of callbacks read
 * them, so a test changes the data and then sends the notice the game would send. Stacks must
 * exist before the element cache or the page that creates it, or be announced afterwards. Results
 * are read from return values, the craft button's state, child frames, the recorded transactions
 * and the cache's existence.
 */
#include "ui/game/items/vendor/vncraft.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "event/frame/frameapi.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "game/item/itinv.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnelementcache.h"
#include "ui/game/items/vendor/vnpage_test_util.h"

#include <map>
#include <vector>

namespace {
namespace vncrafttest {

using vnpagetest::s_world;
using vnpagetest::Transaction;

// An item without an entry answers VN_ELEMENTS, so the crafted goods added with AddItem alone
// belong to no element.
std::map<uint32_t, uint32_t> s_craftElement; // material item -> element
std::map<uint32_t, std::pair<uint32_t, uint32_t>> s_craftFormulaOf; // item -> {formula, arg}
// The position in this vector is the formula id. Adding a formula can move the elements, so a
// pointer to one must be taken after the last addition it has to survive.
std::vector<ConstItemFormula> s_craftFormulas;
uint32_t s_craftPoints;
std::vector<uint32_t> s_craftIcons;

const VnElementCacheProcs s_craftCacheProcs = {
    .itemData = vnpagetest::s_merchantProcs.itemData,
    .itemQuantity = vnpagetest::s_merchantProcs.itemQuantity,
    .itemElement =
        [](uint32_t id) { return s_craftElement.count(id) ? s_craftElement[id] : VN_ELEMENTS; },
    .itemFlag4 = [](uint32_t) { return true; },
    .playerInventory = [] { return vnpagetest::VN_TEST_INVENTORY; },
    .listItems =
        [](uint32_t, uint32_t max, uint32_t* ids, uint32_t* count) {
            // Walks bags 0 to 4, the carried ones here, and stops writing at max. An item placed
            // in a higher bag is not listed.
            uint32_t n = 0;
            for (uint32_t bag = 0; bag < 5; ++bag)
                for (uint32_t id : s_world.bagItems[bag])
                    if (n < max)
                        ids[n++] = id;
            *count = n;
        },
};

const VnCraftProcs s_craftProcs = {
    .formula = [](uint32_t f) -> const ConstItemFormula* {
        return f < s_craftFormulas.size() ? &s_craftFormulas[f] : nullptr;
    },
    .itemFormula = [](uint32_t id) { return s_craftFormulaOf.count(id) ? s_craftFormulaOf[id].first : ITEM_FORMULAS; },
    .itemFormulaArg = [](uint32_t id) { return s_craftFormulaOf.count(id) ? s_craftFormulaOf[id].second : 0u; },
    .skillPoints = [] { return s_craftPoints; },
    .elementName = [](uint32_t) -> const char16_t* { return nullptr; },
    .playerInventory = [] { return vnpagetest::VN_TEST_INVENTORY; },
    .iconMaterial = [](uint32_t fileId) -> HANDLE {
        s_craftIcons.push_back(fileId);
        return nullptr;
    },
};

ConstItemIngredient Need(uint32_t element, uint32_t count) {
    return ConstItemIngredient{element, count, 0, 0};
}

class VnCraftTest : public vnpagetest::VnPageTest {
  protected:
    // The containers are static and outlive a test, so leftovers are dropped before the callbacks
    // that read them are installed.
    void SetUp() override {
        VnPageTest::SetUp();
        s_craftElement.clear();
        s_craftFormulaOf.clear();
        s_craftFormulas.clear();
        s_craftPoints = 0;
        s_craftIcons.clear();
        VnElementCacheInstall(&s_craftCacheProcs);
        VnCraftInstall(&s_craftProcs);
    }
    // The cache goes first, while the callbacks it was made with are still installed. This also
    // covers tests that create the cache by hand and never destroy it themselves.
    void TearDown() override {
        VnElementCacheDestroy();
        VnCraftInstall(nullptr);
        VnElementCacheInstall(nullptr);
        VnPageTest::TearDown();
    }
    // Returns the new formula's id, its position in s_craftFormulas, which is what the fake
    // formula callback looks up. The formula points at the ingredient array kept in m_needs;
    // without ingredients the count is 0 and the pointer null.
    uint32_t Formula(uint32_t gold, uint32_t points, std::vector<ConstItemIngredient> needs) {
        m_needs.push_back(std::move(needs));
        const auto& n = m_needs.back();
        s_craftFormulas.push_back(
            ConstItemFormula{0, gold, points, uint32_t(n.size()), 0, n.empty() ? nullptr : n.data()});
        return uint32_t(s_craftFormulas.size() - 1);
    }
    // Changes the fake world and sends nothing. A cache that already exists learns of the stack
    // through VnElementCacheAddItem or an added-to-bag notice, which the test has to issue.
    static void Stack(uint32_t id, uint32_t element, uint32_t quantity, uint32_t bag = 0) {
        vnpagetest::AddItem(id, 1, 0, VN_ITEM_TYPE_MATERIAL, quantity);
        s_craftElement[id] = element;
        s_world.bagItems[bag].push_back(id);
    }
    uint32_t CraftPage(const std::vector<uint32_t>& items, uint32_t code = 6) {
        m_items = items;
        VendorServiceDesc desc = CharTransactionNotice(CHAR_TRANSACTION_CRAFT, 44, 0, 1);
        desc.goods = {0, m_items.size(), m_items.data(), nullptr, 0};
        desc.fields = CHAR_TRANSACTION_FIELDS_GOODS;
        return Ctl(VnCraftPageProc, 0, 0, 0, 600, 400, &desc, code);
    }
    static uint32_t List(uint32_t page) {
        return VnViewContent(FrameGetChild(page, VN_CRAFT_CHILD_LIST));
    }
    // Delivers the button's click notice straight to the page without asking whether the button is
    // enabled, so tests assert that first.
    static void Press(uint32_t page, uint32_t code) {
        FrameNotify n{FrameGetChild(page, code), code, CTLBTN_NOTIFY_CLICK, nullptr, nullptr};
        Deliver(page, FRAME_MSG_NOTIFY, &n, nullptr);
    }

    // Owns the ingredient arrays the formulas point into, so an entry has to stay unchanged while
    // its formula is in use.
    std::vector<std::vector<ConstItemIngredient>> m_needs;
    std::vector<uint32_t> m_items;
};

} // namespace vncrafttest
} // namespace

using namespace vncrafttest;

TEST_F(VnCraftTest, LimitIsWhatGoldPointsAndMaterialsPayFor) {
    m_needs.reserve(8);
    Stack(1, 5, 60);
    Stack(2, 12, 20);
    ASSERT_TRUE(VnElementCacheCreate());
    const uint32_t f = Formula(100, 0, {Need(5, 25), Need(12, 4)});
    const uint32_t free = Formula(0, 0, {});
    const uint32_t points = Formula(0, 3, {});
    // With argument 2 the first formula needs 50 and 8 per craft, so 60 / 50 leaves one. Divisions
    // round down: 150 gold at 100 pays for 1, 99 for none, and 8 points at 3 pay for 2.
    struct Case {
        uint32_t formula, argument, gold, points, flags, limit;
    } cases[] = {
        {f, 1, 1000, 0, 0, 2},       // min(10, 60 / 25, 20 / 4)
        {f, 2, 1000, 0, 0, 1},       // the argument multiplies the materials only
        {f, 1, 150, 0, 0, 1},
        {f, 1, 99, 0, 0, 0},
        {f, 0, 1000, 0, 0, 10},      // materials needed in no amount limit nothing
        {f, 1, 0, 0, 0x2, 1},        // made one at a time, whatever it costs
        {free, 1, 0, 0, 0, 10},
        {free, 1, 0, 0, 0x80000, 250},
        {points, 1, 0, 8, 0, 2},
        {points, 1, 0, 2, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnCraftLimit(&s_craftFormulas[c.formula], c.argument, c.gold, c.points, c.flags),
                  c.limit)
            << c.formula << " " << c.argument << " " << c.gold << " " << c.points;
    // The icon index equals the element except that 38 and 40 trade places.
    for (uint32_t e : {0u, 37u, 39u})
        EXPECT_EQ(VnCraftElementImage(e), e);
    EXPECT_EQ(VnCraftElementImage(38), 40u);
    EXPECT_EQ(VnCraftElementImage(40), 38u);
    EXPECT_EQ(VnCraftElementImage(41), VN_CRAFT_NO_ICON);
}

TEST_F(VnCraftTest, SmallestStacksAreHandedOverUpToSixteen) {
    m_needs.reserve(4);
    Stack(1, 7, 40);
    Stack(2, 7, 3);
    Stack(3, 7, 10);
    ASSERT_TRUE(VnElementCacheCreate());
    std::vector<uint32_t> give;
    // Stacks of 3 and 10 make 13 and cover 12, so the stack of 40 stays with the player. The ids
    // come back smallest stack first.
    EXPECT_TRUE(VnCraftChooseStacks(&s_craftFormulas[Formula(0, 0, {Need(7, 12)})], 1, 1, &give));
    EXPECT_EQ(give, (std::vector<uint32_t>{2, 3}));

    for (uint32_t i = 0; i < 17; ++i) {
        Stack(100 + i, 9, 1, 1);
        VnElementCacheAddItem(100 + i);
    }
    give.clear();
    // Seventeen stacks of 1 are needed for 17, one above the sixteen a transaction carries. Below,
    // argument 2 turns 8 into 16, which just fits.
    EXPECT_FALSE(VnCraftChooseStacks(&s_craftFormulas[Formula(0, 0, {Need(9, 17)})], 1, 1, &give));
    give.clear();
    EXPECT_TRUE(VnCraftChooseStacks(&s_craftFormulas[Formula(0, 0, {Need(9, 8)})], 2, 1, &give));
    EXPECT_EQ(give.size(), 16u);
}

TEST_F(VnCraftTest, CraftingPaysTheOrderAndFollowsTheMaterials) {
    m_needs.reserve(4);
    Stack(1, 5, 3);
    Stack(2, 5, 10);
    Stack(3, 5, 40, 2);
    s_world.gold = 1000;
    const uint32_t f = Formula(100, 0, {Need(5, 12)});
    vnpagetest::AddItem(900, 1);
    s_craftFormulaOf[900] = {f, 1};
    const uint32_t page = CraftPage({900, 0});
    EXPECT_TRUE(VnElementCacheExists());
    ASSERT_TRUE(Shown(page, VN_CRAFT_CHILD_DETAIL)) << "the list selects its first entry";
    ASSERT_TRUE(Enabled(page, VN_CRAFT_CHILD_CRAFT));
    Press(page, VN_CRAFT_CHILD_CRAFT);
    ASSERT_EQ(s_world.transactions.size(), 1u);
    // 3 + 10 covers the 12 needed, so stacks 1 and 2 go along with the 100 gold and stack 3 is
    // kept.
    EXPECT_EQ(s_world.transactions[0],
              (Transaction{CHAR_TRANSACTION_CRAFT, 100, {1, 2}, {}, 0, {900}, {1}}));

    // The big stack leaves the carried bags: 13 of element 5 pay for one craft, not more.
    Broadcast(UI_MSG_ITEM_REMOVED_FROM_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 3, 2, 0});
    EXPECT_TRUE(Enabled(page, VN_CRAFT_CHILD_CRAFT));
    // The notices alone must move the totals: bagItems still lists stack 3, so listing the bags
    // again would count its 40 and keep the button enabled.
    s_world.quantity[2] = 5;
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(2)), nullptr);
    EXPECT_FALSE(Enabled(page, VN_CRAFT_CHILD_CRAFT)) << "8 of 12";
    // Stacks in the storage do not count.
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 3, 9, 0});
    EXPECT_FALSE(Enabled(page, VN_CRAFT_CHILD_CRAFT));
    // Bag 1 is carried, so 8 + 40 covers the 12 again.
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 3, 1, 0});
    EXPECT_TRUE(Enabled(page, VN_CRAFT_CHILD_CRAFT));
    // Purse and notice change together, so the page may take the amount from either.
    s_world.gold = 99;
    Broadcast(UI_MSG_ITEM_GOLD, {vnpagetest::VN_TEST_INVENTORY, 99});
    EXPECT_FALSE(Enabled(page, VN_CRAFT_CHILD_CRAFT));

    FrameDestroy(page);
    EXPECT_FALSE(VnElementCacheExists());
}

TEST_F(VnCraftTest, TooManyStacksOpenANoticeInsteadOfATransaction) {
    m_needs.reserve(2);
    for (uint32_t i = 0; i < 17; ++i)
        Stack(100 + i, 9, 1, i % 5);
    s_world.gold = 10;
    vnpagetest::AddItem(900, 1);
    s_craftFormulaOf[900] = {Formula(0, 0, {Need(9, 17)}), 1};
    const uint32_t page = CraftPage({900});
    // The limit counts material, not stacks: 17 of 17 pays for one craft, so the button is enabled
    // and the number of stacks matters only on pressing.
    ASSERT_TRUE(Enabled(page, VN_CRAFT_CHILD_CRAFT));
    Press(page, VN_CRAFT_CHILD_CRAFT);
    EXPECT_TRUE(s_world.transactions.empty());
    EXPECT_NE(FrameGetChild(page, VN_CRAFT_CHILD_BOX), 0u);
}

TEST_F(VnCraftTest, SkillPointsReachEveryEntryAndSingleItemsAlwaysCraft) {
    m_needs.reserve(2);
    const uint32_t f = Formula(0, 2, {});
    vnpagetest::AddItem(900, 1);
    vnpagetest::AddItem(901, 1, 0x2); // made one at a time
    s_craftFormulaOf[900] = {f, 1};
    s_craftFormulaOf[901] = {Formula(500, 0, {}), 1};
    const uint32_t page = CraftPage({900, 901});
    EXPECT_FALSE(Enabled(page, VN_CRAFT_CHILD_CRAFT)) << "no skill points";
    s_craftPoints = 2;
    // The points are already 2 here, but the page must not act on them until a notice names the
    // skill point statistic.
    FrameBroadcastMsg(UI_MSG_CHAR_STAT_CHANGED, reinterpret_cast<void*>(uintptr_t(12)), nullptr);
    EXPECT_FALSE(Enabled(page, VN_CRAFT_CHILD_CRAFT)) << "another statistic";
    FrameBroadcastMsg(UI_MSG_CHAR_STAT_CHANGED,
                      reinterpret_cast<void*>(uintptr_t(VN_CRAFT_SKILL_POINT_STAT)), nullptr);
    EXPECT_TRUE(Enabled(page, VN_CRAFT_CHILD_CRAFT));

    CtlFrameListSetSelection(List(page), 901);
    EXPECT_TRUE(Enabled(page, VN_CRAFT_CHILD_CRAFT)) << "0 gold against 500";
}

TEST_F(VnCraftTest, TheSkillPointCostShowsItsIconBesideTheNumber) {
    m_needs.reserve(1);
    vnpagetest::AddItem(900, 1);
    s_craftFormulaOf[900] = {Formula(0, 3, {}), 1};
    const uint32_t page = CraftPage({900});
    const uint32_t entry = CtlFrameListGetItemFrameId(List(page), 900);
    ASSERT_NE(entry, 0u);
    const uint32_t cost = FrameGetChild(entry, VN_CRAFT_ENTRY_CHILD_SKILL_POINT);
    ASSERT_NE(cost, 0u);
    EXPECT_NE(FrameGetChild(cost, VN_CRAFT_POINT_CHILD_TEXT), 0u);
    // The icon frame must exist even though the fake loader returned no material for it.
    EXPECT_NE(FrameGetChild(cost, VN_CRAFT_POINT_CHILD_ICON), 0u);
    ASSERT_FALSE(s_craftIcons.empty());
    for (uint32_t file : s_craftIcons)
        EXPECT_EQ(file, VN_CRAFT_SKILL_POINT_ICON);
}

TEST_F(VnCraftTest, EveryOpenCrafterPageFollowsTheSharedMaterials) {
    m_needs.reserve(2);
    s_world.gold = 10;
    vnpagetest::AddItem(900, 1);
    s_craftFormulaOf[900] = {Formula(0, 0, {Need(5, 10)}), 1};
    const uint32_t first = CraftPage({900}, 6);
    const uint32_t second = CraftPage({900}, 7);
    ASSERT_FALSE(Enabled(first, VN_CRAFT_CHILD_CRAFT));
    ASSERT_FALSE(Enabled(second, VN_CRAFT_CHILD_CRAFT));

    // Each notice reaches both pages; whichever applies it, both pages' entries must learn.
    Stack(1, 5, 10);
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 1, 0, 0});
    EXPECT_TRUE(Enabled(first, VN_CRAFT_CHILD_CRAFT));
    EXPECT_TRUE(Enabled(second, VN_CRAFT_CHILD_CRAFT));
    s_world.quantity[1] = 4;
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_FALSE(Enabled(first, VN_CRAFT_CHILD_CRAFT));
    EXPECT_FALSE(Enabled(second, VN_CRAFT_CHILD_CRAFT));
    // Restored to 10 so that the removal below, not the short stack, is what disables both
    // buttons.
    s_world.quantity[1] = 10;
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    ASSERT_TRUE(Enabled(second, VN_CRAFT_CHILD_CRAFT));
    Broadcast(UI_MSG_ITEM_REMOVED_FROM_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 1, 0, 0});
    EXPECT_FALSE(Enabled(first, VN_CRAFT_CHILD_CRAFT));
    EXPECT_FALSE(Enabled(second, VN_CRAFT_CHILD_CRAFT));

    // The cache lives while either page does.
    FrameDestroy(first);
    EXPECT_TRUE(VnElementCacheExists());
    // The remaining page must still apply notices to the shared totals by itself.
    Broadcast(UI_MSG_ITEM_ADDED_TO_BAG, UiMsgItemInBag{vnpagetest::VN_TEST_INVENTORY, 1, 0, 0});
    EXPECT_TRUE(Enabled(second, VN_CRAFT_CHILD_CRAFT));
    FrameDestroy(second);
    EXPECT_FALSE(VnElementCacheExists());
}
