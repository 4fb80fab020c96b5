/*
 * Tests the intrusive heap through nodes that embed their own link. Small fixed cases pin down the
 * orders, ties and removal at the end, while two long random runs compare the queue with a
 * standard container after each step. The queue stores only pointers, so the tests own the nodes,
 * and a node destroyed while queued removes itself. The generators have fixed seeds, so a failing
 * run can be repeated.
 */
#include "base/rtl/priqueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <queue>
#include <random>
#include <set>
#include <vector>

namespace {

// The link sits after another member, so its offset is not zero and the queue must apply
// LINK_OFFSET to get from node to link.
template <class P> struct PqNode {
    int id = 0;
    CPriLink<P> link;
};
using IntNode = PqNode<int32_t>;
using IntQueue = PriQueue<IntNode>;

// Checks both halves of the invariant: each link knows its true index, and no node comes before
// its parent at (i - 1) / 2. Equal priorities pass, because Before is then false both ways. An
// ASSERT here returns from this helper only; the calling test goes on.
template <class T, class P, class O> void CheckHeap(const PriQueue<T, P, O>& q) {
    for (unsigned i = 0; i < q.Count(); ++i) {
        auto* link = q.GetLink(q.At(i));
        ASSERT_TRUE(link->IsLinked());
        ASSERT_EQ(link->Index(), i);
        if (i) {
            ASSERT_FALSE(O::Before(link->Priority(), q.GetLink(q.At((i - 1) / 2))->Priority()));
        }
    }
}

} // namespace

TEST(PriQueueTest, WrappingPrioritiesOrderByDifference) {
    for (bool reversed : {false, true}) {
        IntQueue q(64, LINK_OFFSET(IntNode, link));
        IntNode a, b;
        // The two values are 32 apart across the sign change: a minus b is -32, so a comes first.
        // A plain signed comparison would put b first, since its value is negative. Running both
        // insertion orders shows that the result does not come from arrival order.
        a.link.SetPriority(0x7FFFFFF0);
        b.link.SetPriority(int32_t(0x80000010u));
        q.Insert(reversed ? &b : &a);
        q.Insert(reversed ? &a : &b);
        EXPECT_EQ(q.Dequeue(), &a);
        EXPECT_EQ(q.Dequeue(), &b);
        EXPECT_EQ(q.Dequeue(), nullptr);
    }
}

TEST(PriQueueTest, OrdersArePerQueue) {
    // unsigned, largest first
    {
        using N = PqNode<uint32_t>;
        PriQueue<N, uint32_t, PriOrderGreater<uint32_t>> q(64, LINK_OFFSET(N, link));
        N n[3];
        const uint32_t p[] = {5, 0xFFFFFFFFu, 7};
        for (int i = 0; i < 3; ++i) {
            n[i].link.SetPriority(p[i]);
            q.Insert(&n[i]);
        }
        // The node with priority 5 stays queued; its destructor unlinks it at the end of the
        // scope, before the queue is destroyed.
        EXPECT_EQ(q.Dequeue(), &n[1]);
        EXPECT_EQ(q.Dequeue(), &n[2]);
    }
    // float, smallest and largest first
    {
        using N = PqNode<float>;
        PriQueue<N, float, PriOrderLess<float>> low(64, LINK_OFFSET(N, link));
        PriQueue<N, float, PriOrderGreater<float>> high(64, LINK_OFFSET(N, link));
        N a[3], b[3];
        const float p[] = {1.5f, -2.0f, 0.25f};
        for (int i = 0; i < 3; ++i) {
            a[i].link.SetPriority(p[i]);
            b[i].link.SetPriority(p[i]);
            low.Insert(&a[i]);
            high.Insert(&b[i]);
        }
        EXPECT_EQ(low.Head(), &a[1]);
        EXPECT_EQ(high.Head(), &b[0]);
    }
    // {due, sequence}: ties on due time go by sequence, wrapping or plain
    {
        using N = PqNode<PriDueSeq>;
        PriQueue<N, PriDueSeq, PriOrderDueSeqWrap> wrap(64, LINK_OFFSET(N, link));
        PriQueue<N, PriDueSeq, PriOrderDueSeqUnsigned> plain(64, LINK_OFFSET(N, link));
        N a[3], b[3];
        // With wrapping sequences, 0xFFFFFFFF minus 1 is -2 as a signed number, so the second
        // entry precedes the first; as plain unsigned numbers the first precedes. The third has
        // the lowest sequence but a later due time, so it is last in both queues.
        const PriDueSeq p[] = {{100, 1}, {100, 0xFFFFFFFFu}, {101, 0}};
        for (int i = 0; i < 3; ++i) {
            a[i].link.SetPriority(p[i]);
            b[i].link.SetPriority(p[i]);
            wrap.Insert(&a[i]);
            plain.Insert(&b[i]);
        }
        EXPECT_EQ(wrap.Dequeue(), &a[1]); // 0xFFFFFFFF is just before 1
        EXPECT_EQ(wrap.Dequeue(), &a[0]);
        EXPECT_EQ(wrap.Dequeue(), &a[2]);
        EXPECT_EQ(plain.Dequeue(), &b[0]);
        EXPECT_EQ(plain.Dequeue(), &b[1]);
        EXPECT_EQ(plain.Dequeue(), &b[2]);
    }
}

TEST(PriQueueTest, EqualPrioritiesKeepTheEarlierNodeOnTop) {
    IntQueue q(64, LINK_OFFSET(IntNode, link));
    IntNode n[4];
    for (IntNode& x : n) {
        x.link.SetPriority(9);
        q.Insert(&x);
    }
    EXPECT_EQ(q.Head(), &n[0]);
    // This holds for insertion only. Dequeue moves the last entry to the top and sifts it down, so
    // these four would come out as 0, 1, 3, 2: equal priorities are not first in, first out.
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(q.At(i), &n[i]); // nothing climbed past an equal parent
}

TEST(PriQueueTest, RemovingTheLastIndexOnlyShortens) {
    IntQueue q(64, LINK_OFFSET(IntNode, link));
    IntNode n[6];
    for (int i = 0; i < 6; ++i) {
        // Rising priorities mean no insertion climbs, so node i sits at index i.
        n[i].link.SetPriority(i * 10);
        q.Insert(&n[i]);
    }
    std::vector<IntNode*> before;
    for (unsigned i = 0; i < 5; ++i)
        before.push_back(q.At(i));
    IntNode* last = q.At(5);
    // Popping the last entry already removes the node, so Remove must return before sifting;
    // otherwise it would write the popped entry back past the end.
    q.Remove(5);
    EXPECT_FALSE(last->link.IsLinked());
    ASSERT_EQ(q.Count(), 5u);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(q.At(i), before[i]);
}

TEST(PriQueueTest, RandomOperationsMatchStdPriorityQueue) {
    std::mt19937 rng(1051);
    IntQueue q(64, LINK_OFFSET(IntNode, link));
    // std::greater turns the standard max-heap into a min-heap. Priorities run from -1000 to 999,
    // far less than 2^31 apart, so wrapping and plain order agree.
    std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> oracle;
    // Keeps dequeued nodes alive as well, so that every link can be inspected after Clear.
    std::vector<std::unique_ptr<IntNode>> owned;
    for (int step = 0; step < 20000; ++step) {
        // Three draws in five insert, so the queue tends to grow; an empty one forces an
        // insertion.
        if (rng() % 5 < 3 || oracle.empty()) {
            auto node = std::make_unique<IntNode>();
            const int32_t p = int32_t(rng() % 2000) - 1000;
            node->link.SetPriority(p);
            q.Insert(node.get());
            oracle.push(p);
            owned.push_back(std::move(node));
        } else {
            IntNode* head = q.Dequeue();
            ASSERT_NE(head, nullptr);
            // Only priorities are compared, since which of several equal nodes comes out first is
            // not fixed.
            ASSERT_EQ(head->link.Priority(), oracle.top());
            ASSERT_FALSE(head->link.IsLinked());
            oracle.pop();
        }
        ASSERT_EQ(q.Count(), oracle.size());
        if (step % 97 == 0)
            CheckHeap(q);
    }
    CheckHeap(q);
    q.Clear();
    for (auto& node : owned)
        EXPECT_FALSE(node->link.IsLinked());
}

TEST(PriQueueTest, RemovalAnywhereMatchesMultiset) {
    // Timer-style priorities close to the wrap point, removed at random positions, by index
    // and by destroying the node.
    std::mt19937 rng(2104);
    IntQueue q(64, LINK_OFFSET(IntNode, link));
    std::multiset<int64_t> oracle; // unwrapped times
    std::vector<std::unique_ptr<IntNode>> nodes;
    // Times run from 0x7FFFF000 to 0x80000FFF, so the stored 32-bit priority changes sign partway
    // through the range.
    const int64_t base = 0x7FFFF000;
    for (int step = 0; step < 20000; ++step) {
        const unsigned op = rng() % 4;
        if (op < 2 || nodes.empty()) {
            const int64_t t = base + int64_t(rng() % 0x2000);
            auto node = std::make_unique<IntNode>();
            node->link.SetPriority(int32_t(uint32_t(t)));
            q.Insert(node.get());
            oracle.insert(t);
            nodes.push_back(std::move(node));
        } else {
            const size_t pick = rng() % nodes.size();
            // Recovers the unwrapped time from the stored bits: priority -2147483632 is 0x80000010
            // again when read as unsigned. It must be read before the node is destroyed below.
            const int64_t t =
                int64_t(uint32_t(nodes[pick]->link.Priority()) < 0x40000000u
                            ? int64_t(uint32_t(nodes[pick]->link.Priority())) + (int64_t(1) << 32)
                            : int64_t(uint32_t(nodes[pick]->link.Priority())));
            // Operation 2 removes by index first, so the destructor then finds the link clear;
            // operation 3 leaves the removal to the destructor.
            if (op == 2)
                q.Remove(nodes[pick]->link.Index());
            // Erasing through an iterator drops one entry; erasing by value would drop all nodes'
            // equal times.
            oracle.erase(oracle.find(t));
            nodes.erase(nodes.begin() + long(pick)); // destroying a queued node dequeues it
        }
        ASSERT_EQ(q.Count(), oracle.size());
        if (!oracle.empty()) {
            ASSERT_EQ(q.Head()->link.Priority(), int32_t(uint32_t(*oracle.begin())));
        }
        if (step % 97 == 0)
            CheckHeap(q);
    }
}

TEST(PriQueueDeathTest, MisuseAsserts) {
    // The second insertion finds the link already set by the first.
    EXPECT_EXIT(
        {
            IntQueue q(64, LINK_OFFSET(IntNode, link));
            IntNode n;
            q.Insert(&n);
            q.Insert(&n);
        },
        testing::ExitedWithCode(1), "!priority->IsLinked\\(\\)");
    // The constructor has already set the offset, and it may be set only once.
    EXPECT_EXIT(
        {
            IntQueue q(64, LINK_OFFSET(IntNode, link));
            q.SetLinkOffset(0);
        },
        testing::ExitedWithCode(1), "m_linkOffset == LINK_OFFSET_UNINIT");
    // On an empty queue even index 0 is out of range.
    EXPECT_EXIT(
        {
            IntQueue q(64, LINK_OFFSET(IntNode, link));
            q.Remove(0);
        },
        testing::ExitedWithCode(1), "index < this->m_count");
}
