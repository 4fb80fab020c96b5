/*
 * Checks the id set's results, its slot counts and its probing. Small cases with known slots come
 * first, then a random run compares the set with std::unordered_set after each step. The slot
 * counts follow from the growth rule in AddMany, so changing that rule means changing these
 * numbers.
 */
#include "base/util/idcache.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

TEST(IntHashSetTest, AddReportsWhetherTheIdWasNew) {
    CIntHashSet set;
    EXPECT_FALSE(set.Find(5));
    EXPECT_TRUE(set.Add(5));
    EXPECT_FALSE(set.Add(5));
    EXPECT_EQ(set.Count(), 1u);
    EXPECT_TRUE(set.Find(5));
    // 0 marks an empty slot: it is never held.
    EXPECT_FALSE(set.Add(0));
    EXPECT_EQ(set.Count(), 1u);
    EXPECT_FALSE(set.Find(0));
}

TEST(IntHashSetTest, AddManyGrowsBeforeTwoThirdsFull) {
    struct Case {
        unsigned reserve, n, wantSlots;
    } cases[] = {
        {8, 10, 16}, // 30 < 32: in place
        {8, 11, 32}, // 33 >= 32: rebuilt at 2 x 11 rounded up
        {0, 1, 2},   // no slots yet
        {3, 2, 8},   {100, 0, 256},
    };
    // Reserve(3) rounds 6 up to 8 slots, and two ids then fit in place (6 < 16). Reserve(100)
    // gives 256 slots, and adding nothing keeps them.
    for (const Case& c : cases) {
        CIntHashSet set;
        set.Reserve(c.reserve);
        std::vector<uint32_t> ids;
        // The ids are distinct and start at 1000, so 999 is surely absent.
        for (unsigned i = 0; i < c.n; ++i)
            ids.push_back(1000 + 17 * i);
        set.AddMany(c.n, ids.data());
        EXPECT_EQ(set.SlotCount(), c.wantSlots) << c.reserve << " " << c.n;
        EXPECT_EQ(set.Count(), c.n);
        for (uint32_t id : ids)
            EXPECT_TRUE(set.Find(id)) << id;
        EXPECT_FALSE(set.Find(999));
    }
}

TEST(IntHashSetTest, ProbesWrapAroundTheEnd) {
    CIntHashSet set;
    set.Reserve(4); // 8 slots: 7, 15 and 23 all start at the last slot
    const uint32_t ids[] = {7, 15, 23};
    // The ids land in slots 7, 0 and 1. Looking for 31 passes all three and stops at the empty
    // slot 2.
    set.AddMany(3, ids);
    ASSERT_EQ(set.SlotCount(), 8u);
    for (uint32_t id : ids)
        EXPECT_TRUE(set.Find(id)) << id;
    EXPECT_FALSE(set.Find(31));
    EXPECT_FALSE(set.Find(8)); // starts at slot 0, which holds 15
}

TEST(IntHashSetTest, ReserveAndClear) {
    CIntHashSet set;
    set.Reserve(10);
    EXPECT_EQ(set.SlotCount(), 32u);
    set.Add(3);
    set.Reserve(1000); // holds an id: nothing changes
    EXPECT_EQ(set.SlotCount(), 32u);
    EXPECT_TRUE(set.Find(3));
    set.Clear();
    EXPECT_EQ(set.Count(), 0u);
    EXPECT_EQ(set.SlotCount(), 32u);
    EXPECT_FALSE(set.Find(3));
    set.Reserve(2); // empty again: resized
    EXPECT_EQ(set.SlotCount(), 4u);
    // Clear and Find must both cope with a set that has no slots.
    CIntHashSet never;
    never.Clear();
    EXPECT_FALSE(never.Find(1));
}

TEST(IntHashSetTest, AgreesWithStdSet) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(77);
    CIntHashSet set;
    std::unordered_set<uint32_t> oracle;
    for (int step = 0; step < 3000; ++step) {
        const unsigned op = rng() % 100;
        if (op < 2) {
            set.Clear();
            oracle.clear();
        } else if (op < 40) {
            const uint32_t id = rng() % 500; // 0 and repeats included
            // The test of id keeps 0 out of the oracle and expects Add to return false for it.
            EXPECT_EQ(set.Add(id), id && oracle.insert(id).second) << id;
        } else if (op < 60) {
            std::vector<uint32_t> ids(rng() % 40);
            for (uint32_t& id : ids)
                id = rng() % 2 ? rng() % 500 : rng(); // repeats within the batch too
            set.AddMany(unsigned(ids.size()), ids.data());
            for (uint32_t id : ids)
                if (id)
                    oracle.insert(id);
        } else {
            const uint32_t id = rng() % 600;
            EXPECT_EQ(set.Find(id), oracle.count(id) != 0) << id;
        }
        ASSERT_EQ(set.Count(), oracle.size());
        // An empty set may have no slots, and 0 < 0 would fail.
        if (set.Count()) {
            ASSERT_LT(uint64_t(set.Count()) * 3, uint64_t(set.SlotCount()) * 2);
        }
    }
    for (uint32_t id : oracle)
        EXPECT_TRUE(set.Find(id));
}
