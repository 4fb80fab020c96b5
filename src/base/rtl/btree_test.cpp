/*
 * Tests the tree through its public calls and by reading its nodes. CheckNode checks the
 * structural rules from the root down, Walk collects the keys in either direction, and the tests
 * combine them with fixed cases, a random run compared with std::multiset, and two functions that
 * must end their process. The tree must not change under an attached iterator, so Walk runs to the
 * end and checks that it is detached.
 */
#include "base/rtl/btree.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

// CompareKeys sees only key; serial tells equal keys apart, so a test can check the order in which
// they went in.
struct Element {
    uint32_t key;
    uint32_t serial;
};

int CompareKeys(const void* a, const void* b, void*) {
    const uint32_t x = static_cast<const Element*>(a)->key;
    const uint32_t y = static_cast<const Element*>(b)->key;
    // Comparisons are used because an unsigned difference wraps: 0 minus 3000000000 is 1294967296,
    // which would read as "after".
    return x < y ? -1 : x > y;
}

// Checks counts, key order and equal leaf depth; returns the depth.
int CheckNode(const CBTreeNode* node, bool isRoot, const Element* low, const Element* high) {
    EXPECT_LE(node->count, BTREE_MAX_KEYS);
    EXPECT_GE(node->count, isRoot ? 1u : BTREE_MIN_KEYS);
    for (unsigned i = 1; i <= node->count; ++i) {
        const auto* e = static_cast<const Element*>(node->key[i]);
        // A null bound leaves that side open. Equal keys may lie on both sides of a separating
        // key, so equality passes.
        if (low) {
            EXPECT_LE(low->key, e->key);
        }
        if (high) {
            EXPECT_LE(e->key, high->key);
        }
        if (i > 1) {
            EXPECT_LE(static_cast<const Element*>(node->key[i - 1])->key, e->key);
        }
    }
    if (!node->child[0]) {
        for (unsigned i = 0; i <= node->count; ++i)
            EXPECT_EQ(node->child[i], nullptr);
        return 1;
    }
    int depth = -1;
    for (unsigned i = 0; i <= node->count; ++i) {
        EXPECT_NE(node->child[i], nullptr);
        // Child i holds what lies between key i and key i + 1. With two keys, child 0 gets low and
        // key 1, child 1 gets keys 1 and 2, and child 2 gets key 2 and high.
        const auto* lo = i ? static_cast<const Element*>(node->key[i]) : low;
        const auto* hi = i < node->count ? static_cast<const Element*>(node->key[i + 1]) : high;
        const int d = CheckNode(node->child[i], false, lo, hi);
        if (depth < 0)
            depth = d;
        EXPECT_EQ(d, depth);
    }
    return depth + 1;
}

std::vector<uint32_t> Walk(CBTree* tree, bool forward) {
    std::vector<uint32_t> out;
    CBTreeIterator it;
    for (void* e = forward ? it.First(tree) : it.Last(tree); e; e = it.Next())
        out.push_back(static_cast<Element*>(e)->key);
    EXPECT_FALSE(it.IsAttached());
    return out;
}

} // namespace

TEST(BTreeTest, SeventeenInsertsSplitTheRootOnce) {
    CBTree tree;
    tree.Init(CompareKeys, sizeof(Element));
    for (uint32_t i = 0; i < 16; ++i) {
        const Element e{i * 10, i};
        tree.Insert(&e);
    }
    ASSERT_EQ(tree.Root()->count, 16u);
    EXPECT_EQ(tree.Root()->child[0], nullptr);
    // The seventeenth key overflows the full root: 8 keys go to each side and the middle one, here
    // 70, is left for the new root.
    Element e{55, 99};
    tree.Insert(&e);
    const CBTreeNode* root = tree.Root();
    ASSERT_EQ(root->count, 1u);
    ASSERT_NE(root->child[0], nullptr);
    EXPECT_EQ(root->child[0]->count, 8u);
    EXPECT_EQ(root->child[1]->count, 8u);
    CheckNode(root, true, nullptr, nullptr);
}

TEST(BTreeTest, EqualKeysKeepInsertionOrder) {
    CBTree tree;
    tree.Init(CompareKeys, sizeof(Element));
    std::mt19937 rng(17);
    // Serials start at 1, so the first element of every key passes the strict comparison with 0.
    std::vector<uint32_t> lastSerial(8, 0);
    for (uint32_t serial = 1; serial <= 500; ++serial) {
        const Element e{uint32_t(rng() % 8), serial};
        tree.Insert(&e);
    }
    CBTreeIterator it;
    for (void* p = it.First(&tree); p; p = it.Next()) {
        const auto* e = static_cast<Element*>(p);
        EXPECT_GT(e->serial, lastSerial[e->key]);
        lastSerial[e->key] = e->serial;
    }
}

TEST(BTreeTest, RandomOperationsMatchMultiset) {
    std::mt19937 rng(1119);
    CBTree tree;
    tree.Init(CompareKeys, sizeof(Element));
    std::multiset<uint32_t> oracle;
    for (int step = 0; step < 40000; ++step) {
        // Phases of growth and shrinkage exercise splits, rotations and merges.
        const bool grow = (step / 5000) % 2 == 0;
        const Element e{uint32_t(rng() % 3000), uint32_t(step)};
        // Steps 0 to 4999 insert about 70 percent of the time, steps 5000 to 9999 about 30
        // percent, and so on through eight phases.
        if (rng() % 10 < (grow ? 7u : 3u)) {
            Element* copy = static_cast<Element*>(tree.Insert(&e));
            ASSERT_EQ(copy->key, e.key);
            ASSERT_NE(copy, &e);
            oracle.insert(e.key);
        } else {
            const bool present = oracle.count(e.key) != 0;
            ASSERT_EQ(tree.Remove(&e), present) << e.key;
            // Erasing through find drops one copy, as Remove does; erasing by key would drop every
            // equal one.
            if (present)
                oracle.erase(oracle.find(e.key));
        }
        const Element probe{uint32_t(rng() % 3000), 0};
        auto* found = static_cast<Element*>(tree.Find(&probe, CompareKeys, nullptr));
        ASSERT_EQ(found != nullptr, oracle.count(probe.key) != 0);
        if (found) {
            ASSERT_EQ(found->key, probe.key);
        }
        if (step % 1000 == 0 && tree.Root())
            CheckNode(tree.Root(), true, nullptr, nullptr);
    }
    const std::vector<uint32_t> ascending(oracle.begin(), oracle.end());
    EXPECT_EQ(Walk(&tree, true), ascending);
    EXPECT_EQ(Walk(&tree, false), std::vector<uint32_t>(ascending.rbegin(), ascending.rend()));
    // Emptying the tree by removal leaves no root.
    for (uint32_t key : ascending) {
        const Element e{key, 0};
        ASSERT_TRUE(tree.Remove(&e));
    }
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_TRUE(Walk(&tree, false).empty());
}

TEST(BTreeTest, ClearFreesEverythingAndTheTreeIsReusable) {
    CBTree tree;
    tree.Init(CompareKeys, sizeof(Element));
    for (uint32_t i = 0; i < 1000; ++i) {
        const Element e{i, i};
        tree.Insert(&e);
    }
    // Init is not called again, so Clear has to leave the comparison and the element size in
    // place.
    tree.Clear();
    EXPECT_TRUE(tree.IsEmpty());
    const Element e{5, 5};
    tree.Insert(&e);
    EXPECT_EQ(Walk(&tree, true), std::vector<uint32_t>{5});
}

namespace {

void InsertWhileAttached() {
    CBTree tree;
    tree.Init(CompareKeys, sizeof(Element));
    const Element e{1, 1};
    tree.Insert(&e);
    CBTreeIterator it;
    it.Last(&tree);
    tree.Insert(&e);
}

void RemoveWhileAttached() {
    CBTree tree;
    tree.Init(CompareKeys, sizeof(Element));
    const Element e{1, 1};
    tree.Insert(&e);
    CBTreeIterator it;
    it.First(&tree);
    tree.Remove(&e);
}

} // namespace

TEST(BTreeDeathTest, ChangesWhileAnIteratorIsAttachedAssert) {
    // Each function runs in a child process, so the failed assertion ends that process with code 1
    // and not the test run.
    EXPECT_EXIT(InsertWhileAttached(), testing::ExitedWithCode(1), "!m_iterators");
    EXPECT_EXIT(RemoveWhileAttached(), testing::ExitedWithCode(1), "!m_iterators");
}
