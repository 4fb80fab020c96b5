#include "ui/game/items/gmitemhelpers.h"

#include "ui/game/items/gmitem_test_util.h"

#include <gtest/gtest.h>

namespace {
namespace gmitemhelperstest {

using gmitemtest::GmItemWorld;
using gmitemtest::Item;
using Sent = std::vector<std::string>;

class GmItemHelpersTest : public ::testing::Test {
  protected:
    GmItemWorld m_world;
};

} // namespace gmitemhelperstest
} // namespace

using namespace gmitemhelperstest;

TEST(GmEquipMask, ArmorAndWeaponBits) {
    struct Case {
        uint32_t mask;
        bool armor, weapon;
    } cases[] = {
        {0, false, false},     {0x1, false, true},    {0x2, false, true},
        {0x4, true, false},    {0x100, true, false},  {0x1FF, true, true},
        {0x200, false, false}, {0x203, false, false}, // bits outside the mask are refused
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmEquipMaskHasArmor(c.mask), c.armor) << c.mask;
        EXPECT_EQ(GmEquipMaskHasWeapon(c.mask), c.weapon) << c.mask;
    }
}

TEST_F(GmItemHelpersTest, InventoryAndAgentFollowPlayerAndHeroes) {
    EXPECT_EQ(GmInventoryGetAgent(1), 50u);
    EXPECT_EQ(GmInventoryGetAgent(2), 60u);
    EXPECT_EQ(GmInventoryGetAgent(3), 0u); // no hero holds it
    EXPECT_EQ(GmInventoryGetAgent(0), 0u);
    EXPECT_EQ(GmAgentGetInventory(50), 1u);
    EXPECT_EQ(GmAgentGetInventory(60), 2u);
    EXPECT_EQ(GmAgentGetInventory(70), 0u);
    EXPECT_EQ(GmAgentGetInventory(0), 0u);
}

TEST_F(GmItemHelpersTest, MoveChoosesTheRequest) {
    Item(10, 2).quantity = 5;            // a stack in a bag
    Item(11, 2).quantity = 1;            // a single item
    Item(13, ITEM_TYPE_BAG).bagSlot = 2; // an empty bag in use
    gmitemtest::FakeItem& full = Item(14, ITEM_TYPE_BAG);
    full.bagSlot = 3;
    full.held = 4;
    gmitemtest::FakeItem& worn = Item(15, 24);
    worn.equipSlot = 2;
    worn.inventory = 1;
    gmitemtest::FakeItem& heroWorn = Item(16, 24);
    heroWorn.equipSlot = 4;
    heroWorn.inventory = 2;
    gmitemtest::FakeItem& orphan = Item(17, 24);
    orphan.equipSlot = 4;
    orphan.inventory = 9; // nobody's
    struct Case {
        uint32_t item, quantity, bag, cell;
        bool sent;
        Sent requests;
    } cases[] = {
        {10, 5, 0, 3, true, {"79 10 0 3"}}, // the whole stack
        {10, 2, 1, 255, true, {"7C 10 2 1 255"}},
        {11, 1, 4, 0, true, {"79 11 4 0"}}, // the last item is a whole stack
        {13, 1, 0, 7, true, {"84 13 0 7"}}, // an empty bag leaves its place
        {14, 1, 0, 7, false, {}},           // a bag that holds items stays
        {15, 1, 0, 2, true, {"sound 1", "56 2 1000 2"}},
        {16, 1, 1, 255, true, {"sound 1", "57 60 4 1001 255"}},
        {15, 2, 0, 2, false, {}}, // part of an equipped item
        {17, 1, 0, 2, false, {}}, // equipped by nobody known
        {99, 1, 0, 0, false, {}}, // unknown item
        {0, 1, 0, 0, false, {}},
        {10, 0, 0, 0, false, {}},   // no quantity
        {10, 5, 21, 0, false, {}},  // no such bag slot
        {10, 5, 0, 256, false, {}}, // no such cell
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmItemMove(c.item, c.quantity, c.bag, c.cell), c.sent) << c.item;
        EXPECT_EQ(GmItemWorld::TakeSent(), c.requests) << c.item << " x" << c.quantity;
    }
}

TEST_F(GmItemHelpersTest, UseAndUnequipGoToThePlayerOrAHero) {
    EXPECT_TRUE(GmItemUseOnAgent(10, 50));
    EXPECT_TRUE(GmItemUseOnAgent(10, 60));
    EXPECT_FALSE(GmItemUseOnAgent(10, 70)); // neither the player nor a hero
    EXPECT_FALSE(GmItemUseOnAgent(0, 50));
    EXPECT_EQ(GmItemWorld::TakeSent(), (Sent{"sound 0", "37 10", "sound 0", "38 60 10"}));
    EXPECT_FALSE(GmItemUnequipTo(50, 9, 0, 0)); // no such equip slot
    EXPECT_FALSE(GmItemUnequipTo(70, 1, 0, 0));
    EXPECT_FALSE(GmItemUnequipTo(0, 1, 0, 0));
    EXPECT_TRUE(GmItemWorld::TakeSent().empty());
}

TEST_F(GmItemHelpersTest, DyeNeedsADyeableItemOfTheControlledCharacter) {
    Item(10, 24).inventory = 1;
    Item(11, 24, GM_ITEM_FLAG_NO_DYE).inventory = 1;
    Item(12, GM_ITEM_TYPE_DYE).inventory = 1;
    Item(13, 24).inventory = 2; // a hero's
    Item(14, 24).inventory = 0; // on the ground
    EXPECT_TRUE(GmDyeCanDye(10));
    for (uint32_t id : {0u, 11u, 12u, 13u, 14u, 99u})
        EXPECT_FALSE(GmDyeCanDye(id)) << id;
}
