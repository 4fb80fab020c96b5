/*
 * Tests the material cache against a small made-up item service: maps and sets in this file hold
 * the items, their flag 4 and the carried list, and the procs read from them. A test changes those
 * containers, calls the cache and compares the walk order and the totals. As the cache does not
 * watch the containers, a changed quantity counts only after an update call.
 */
#include "ui/game/items/vendor/vnelementcache.h"

#include "game/item/itcli.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {
namespace vnelementcachetest {

struct EcStack {
    ItemData data;
    uint32_t quantity;
    uint32_t element;
};
std::map<uint32_t, EcStack> s_ecItems;
std::set<uint32_t> s_ecFlag4;
std::vector<uint32_t> s_ecCarried;

const VnElementCacheProcs s_ecProcs = {
    .itemData = [](uint32_t id) -> const ItemData* {
        // The returned pointer leads into the map; std::map does not move its elements, so it
        // holds while other items are added.
        auto it = s_ecItems.find(id);
        return it == s_ecItems.end() ? nullptr : &it->second.data;
    },
    .itemQuantity = [](uint32_t id) { return s_ecItems.count(id) ? s_ecItems[id].quantity : 0u; },
    .itemElement =
        [](uint32_t id) { return s_ecItems.count(id) ? s_ecItems[id].element : VN_ELEMENTS; },
    .itemFlag4 = [](uint32_t id) { return s_ecFlag4.count(id) != 0; },
    .playerInventory = [] { return 3u; },
    .listItems =
        [](uint32_t inventory, uint32_t max, uint32_t* ids, uint32_t* count) {
            // Only inventory 3, the id that playerInventory gives, holds anything, so a fill from
            // another inventory would come out empty.
            uint32_t n = 0;
            for (uint32_t id : s_ecCarried)
                if (inventory == 3 && n < max)
                    ids[n++] = id;
            *count = n;
        },
};

// Sets flag 4 as well, so updates are followed unless a test erases the flag. Using an id again
// replaces the stack.
void EcMaterial(uint32_t id, uint32_t element, uint32_t quantity, uint32_t type = 11) {
    s_ecItems[id] = EcStack{ItemData{1, uint8_t(type), 0, 0, 0, 0}, quantity, element};
    s_ecFlag4.insert(id);
}

// Needs a cache and an element below VN_ELEMENTS: otherwise the cursor stays 0 and the check after
// the loop fails. An empty list does set the end value.
std::vector<uint32_t> EcWalk(uint32_t element) {
    std::vector<uint32_t> ids;
    int32_t cursor = 0;
    while (uint32_t id = VnElementCacheEnumItems(element, &cursor))
        ids.push_back(id);
    EXPECT_EQ(cursor, VN_ELEMENT_CURSOR_END);
    return ids;
}

class VnElementCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        s_ecItems.clear();
        s_ecFlag4.clear();
        s_ecCarried.clear();
        VnElementCacheInstall(&s_ecProcs);
    }
    void TearDown() override {
        // The cache is a single global one, so one left over would make the next test's create
        // fail.
        VnElementCacheDestroy();
        VnElementCacheInstall(nullptr);
    }
};

} // namespace vnelementcachetest
} // namespace

using namespace vnelementcachetest;

TEST_F(VnElementCacheTest, FillsFromCarriedMaterialsInAscendingStacks) {
    EcMaterial(1, 5, 5);
    EcMaterial(2, 5, 2);
    EcMaterial(3, 5, 5);
    EcMaterial(4, 12, 7);
    EcMaterial(5, 5, 9, 10);           // not a material
    EcMaterial(6, VN_ELEMENTS + 3, 4); // an element no table has
    s_ecCarried = {1, 2, 3, 4, 5, 6, 99};
    ASSERT_TRUE(VnElementCacheCreate());
    EXPECT_FALSE(VnElementCacheCreate()) << "one cache at a time";
    // Stack 2 is the smallest; 1 and 3 are both 5 and keep the order in which they were carried.
    // The total is 2 + 5 + 5 = 12.
    EXPECT_EQ(EcWalk(5), (std::vector<uint32_t>{2, 1, 3}));
    EXPECT_EQ(VnElementCacheGetTotal(5), 12u);
    EXPECT_EQ(EcWalk(12), (std::vector<uint32_t>{4}));
    EXPECT_EQ(EcWalk(0), std::vector<uint32_t>{});
    EXPECT_EQ(VnElementCacheGetTotal(0), 0u);
    EXPECT_EQ(VnElementCacheGetTotal(VN_ELEMENTS), 0u);
    // The end value must not start the walk over, although element 5 has stacks.
    int32_t cursor = VN_ELEMENT_CURSOR_END;
    EXPECT_EQ(VnElementCacheEnumItems(5, &cursor), 0u);
}

TEST_F(VnElementCacheTest, UpdateMovesAStackAndAdjustsTheTotal) {
    EcMaterial(1, 5, 5);
    EcMaterial(2, 5, 2);
    EcMaterial(3, 5, 5);
    s_ecCarried = {1, 2, 3};
    ASSERT_TRUE(VnElementCacheCreate());
    s_ecItems[2].quantity = 7;
    EXPECT_TRUE(VnElementCacheUpdateItem(2));
    // The stack grown from 2 to 7 moves behind both fives, and the total goes from 12 to 17.
    EXPECT_EQ(EcWalk(5), (std::vector<uint32_t>{1, 3, 2}));
    EXPECT_EQ(VnElementCacheGetTotal(5), 17u);
    EXPECT_FALSE(VnElementCacheUpdateItem(2)) << "unchanged stack";
    s_ecItems[3].quantity = 1;
    s_ecFlag4.erase(3);
    EXPECT_FALSE(VnElementCacheUpdateItem(3)) << "items without flag 4 are not followed";
    // Stack 3 is now 1, but the cache still counts the 5 it stored.
    EXPECT_EQ(VnElementCacheGetTotal(5), 17u);
}

TEST_F(VnElementCacheTest, RemovedNodesAreReusedAndOthersIgnored) {
    ASSERT_TRUE(VnElementCacheCreate());
    EcMaterial(1, 5, 3);
    EcMaterial(2, 5, 4);
    EcMaterial(3, 5, 6);
    EcMaterial(4, 8, 1, 4);
    for (uint32_t id : {1u, 2u})
        EXPECT_TRUE(VnElementCacheAddItem(id));
    EXPECT_FALSE(VnElementCacheAddItem(1)) << "a stack is held once";
    EXPECT_FALSE(VnElementCacheAddItem(4));
    EXPECT_FALSE(VnElementCacheRemoveItem(4));
    EXPECT_FALSE(VnElementCacheUpdateItem(4));
    EXPECT_FALSE(VnElementCacheRemoveItem(3)) << "not held";

    int32_t cursor = 0;
    EXPECT_EQ(VnElementCacheEnumItems(5, &cursor), 1u);
    // After the first stack the cursor stands on the node of item 2. Removing 2 frees that node,
    // and adding 3 takes it from the free list, so the same cursor now finds 3.
    const int32_t nodeOf2 = cursor;
    EXPECT_TRUE(VnElementCacheRemoveItem(2));
    EXPECT_TRUE(VnElementCacheAddItem(3));
    cursor = nodeOf2;
    EXPECT_EQ(VnElementCacheEnumItems(5, &cursor), 3u) << "the freed node holds the new stack";
    EXPECT_EQ(EcWalk(5), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(VnElementCacheGetTotal(5), 9u);
}

TEST_F(VnElementCacheTest, HugeStacksSaturateTheTotal) {
    ASSERT_TRUE(VnElementCacheCreate());
    EcMaterial(1, 2, 0xF0000000u);
    EcMaterial(2, 2, 0xF0000000u);
    EXPECT_TRUE(VnElementCacheAddItem(1));
    EXPECT_TRUE(VnElementCacheAddItem(2));
    EXPECT_EQ(VnElementCacheGetTotal(2), UINT32_MAX);
    EXPECT_TRUE(VnElementCacheRemoveItem(1));
    // Back to the exact size of the remaining stack, which shows that only the reading is capped
    // and not the sum behind it.
    EXPECT_EQ(VnElementCacheGetTotal(2), 0xF0000000u);
}

TEST_F(VnElementCacheTest, CallsWithoutACacheDoNothing) {
    // A valid material, so that the missing cache alone can be the reason for the refusals.
    EcMaterial(1, 5, 3);
    EXPECT_FALSE(VnElementCacheAddItem(1));
    EXPECT_FALSE(VnElementCacheUpdateItem(1));
    EXPECT_FALSE(VnElementCacheRemoveItem(1));
    EXPECT_EQ(VnElementCacheGetTotal(5), 0u);
    int32_t cursor = 0;
    EXPECT_EQ(VnElementCacheEnumItems(5, &cursor), 0u);
    EXPECT_FALSE(VnElementCacheExists());
}
