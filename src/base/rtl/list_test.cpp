/*
 * Checks the intrusive lists by comparing their contents with plain vectors of node values. Small
 * tests cover the empty ring, placement, unlinking, destruction and range moves with fixed data. A
 * long random test applies the same operation to real lists and to vector models and compares them
 * after each step. The last test runs misuse in child processes and matches the assertion text.
 * Nodes live on the stack, and the lists hold pointers to them without owning them.
 */
#include "base/rtl/list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Two links let one node sit in two lists at once, provided that each list is built with the
// offset of a different link.
struct Node {
    int value = 0;
    CLink link;
    CLink other;
};

constexpr size_t NODE_LINK = LINK_OFFSET(Node, link);

// Follows the next words, while Backward follows the previous links. Comparing both against the
// same values shows that the two directions of the ring agree.
std::vector<int> Forward(const CList<Node>& list) {
    std::vector<int> out;
    for (Node* n = list.Head(); n; n = list.Next(n))
        out.push_back(n->value);
    return out;
}

// Walks from the tail and inserts at the front, so the result reads in list order and can be
// compared directly with Forward.
std::vector<int> Backward(const CList<Node>& list) {
    std::vector<int> out;
    for (Node* n = list.Tail(); n; n = list.Prev(n))
        out.insert(out.begin(), n->value);
    return out;
}

// The state that a link has after construction or unlinking: it is its own predecessor, and its
// next word is its own address with bit 0 set.
bool SelfLinked(const CLink& link) {
    return link.PrevLink() == &link &&
           link.NextNodeWord() == (reinterpret_cast<uintptr_t>(&link) | 1);
}

} // namespace

TEST(ListTest, EmptyListTerminatorMarksItsOwnEnd) {
    CList<Node> list(NODE_LINK);
    const CLink* term = list.Terminator();
    EXPECT_EQ(term->PrevLink(), term);
    // The terminator's mark is the address of the node it would sit in, hence the offset is taken
    // off. A lone link, checked below, marks its own address without that step.
    EXPECT_EQ(term->NextNodeWord(), (reinterpret_cast<uintptr_t>(term) - NODE_LINK) | 1);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    Node n;
    EXPECT_TRUE(SelfLinked(n.link));
    EXPECT_FALSE(n.link.IsLinked());
}

TEST(ListTest, LinkPositionsNodesAroundExistingOnes) {
    CList<Node> list(NODE_LINK);
    Node a, b, c, d;
    a.value = 1, b.value = 2, c.value = 3, d.value = 4;
    list.Link(&a, LIST_LINK_AFTER, nullptr);
    list.Link(&b, LIST_LINK_AFTER, nullptr); // after null: the new head
    EXPECT_EQ(Forward(list), (std::vector<int>{2, 1}));
    list.Link(&c, LIST_LINK_BEFORE, nullptr); // before null: the new tail
    EXPECT_EQ(Forward(list), (std::vector<int>{2, 1, 3}));
    list.Link(&d, LIST_LINK_AFTER, &b);
    EXPECT_EQ(Forward(list), (std::vector<int>{2, 4, 1, 3}));
    list.Link(&c, LIST_LINK_BEFORE, &b); // relinking moves the node
    EXPECT_EQ(Forward(list), (std::vector<int>{3, 2, 4, 1}));
    EXPECT_EQ(Backward(list), (std::vector<int>{3, 2, 4, 1}));
    // The head's predecessor is the terminator, so Prev reads the tail's next word, finds the mark
    // and answers null.
    EXPECT_EQ(list.Prev(list.Head()), nullptr);
    EXPECT_EQ(list.Next(list.Tail()), nullptr);

    // The same link moves to another list; a second link keeps a second membership.
    CList<Node> other(NODE_LINK);
    CList<Node> second(LINK_OFFSET(Node, other));
    // Node d leaves the first list here, because both lists use the same link. The next line uses
    // the other link and so disturbs neither.
    other.LinkTail(&d);
    second.LinkTail(&d);
    EXPECT_EQ(Forward(list), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(Forward(other), (std::vector<int>{4}));
    EXPECT_EQ(second.Head(), &d);

    list.Unlink(&b);
    EXPECT_TRUE(SelfLinked(b.link));
    // The link works out its node offset from its predecessor's next word, which is how it finds
    // its successor with no list at hand.
    a.link.Unlink(); // without the list
    EXPECT_TRUE(SelfLinked(a.link));
    EXPECT_EQ(Forward(list), (std::vector<int>{3}));
    EXPECT_EQ(Backward(list), (std::vector<int>{3}));
}

TEST(ListTest, UnlinkAllAndDestructionLeaveLinksSelfLinked) {
    Node n[3];
    {
        CList<Node> list(NODE_LINK);
        for (Node& x : n)
            list.LinkTail(&x);
        list.UnlinkAll();
        EXPECT_EQ(list.Head(), nullptr);
        for (Node& x : n)
            EXPECT_TRUE(SelfLinked(x.link));
        for (Node& x : n)
            list.LinkTail(&x);
    } // the list's end unlinks its nodes
    for (Node& x : n)
        EXPECT_TRUE(SelfLinked(x.link));

    CList<Node> list(NODE_LINK);
    list.LinkTail(&n[0]);
    {
        Node temp;
        list.LinkTail(&temp);
        // The order is now n[0], temp, n[1], so the destructor of temp has to join the two outer
        // nodes.
        list.LinkTail(&n[1]);
    } // a destroyed node leaves its list
    EXPECT_EQ(list.Next(&n[0]), &n[1]);
    EXPECT_EQ(list.Prev(&n[1]), &n[0]);
}

TEST(ListTest, MoveRangeSplicesRuns) {
    Node n[8];
    for (int i = 0; i < 8; ++i)
        n[i].value = i;
    CList<Node> source(NODE_LINK), dest(NODE_LINK);
    for (int i = 0; i < 5; ++i)
        source.LinkTail(&n[i]);
    for (int i = 5; i < 8; ++i)
        dest.LinkTail(&n[i]);
    // Both bounds are exclusive, and null stands for the terminator. The cases build on each
    // other: the first moves 1 and 2 from between 0 and 3 to behind 5, and the second starts from
    // the 0, 3, 4 that this leaves.
    struct Case {
        Node* after;
        Node* before;
        unsigned type;
        Node* existing;
        std::vector<int> source, dest;
    } cases[] = {
        {&n[0], &n[3], LIST_LINK_AFTER, &n[5], {0, 3, 4}, {5, 1, 2, 6, 7}},
        {nullptr, &n[4], LIST_LINK_AFTER, nullptr, {4}, {0, 3, 5, 1, 2, 6, 7}},
        {&n[4], nullptr, LIST_LINK_BEFORE, nullptr, {4}, {0, 3, 5, 1, 2, 6, 7}}, // empty run
        {nullptr, nullptr, LIST_LINK_BEFORE, &n[0], {}, {4, 0, 3, 5, 1, 2, 6, 7}},
    };
    for (const Case& c : cases) {
        dest.MoveRange(&source, c.after, c.before, c.type, c.existing);
        EXPECT_EQ(Forward(source), c.source);
        EXPECT_EQ(Backward(source), c.source);
        EXPECT_EQ(Forward(dest), c.dest);
        EXPECT_EQ(Backward(dest), c.dest);
    }
    // With all nodes null and "before", the whole source is appended.
    source.MoveRange(&dest, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    EXPECT_EQ(Forward(source), (std::vector<int>{4, 0, 3, 5, 1, 2, 6, 7}));
    EXPECT_EQ(dest.Head(), nullptr);
    EXPECT_EQ(dest.Tail(), nullptr);
}

TEST(ListTest, RandomOperationsMatchVectors) {
    // The fixed seed gives the same sequence on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(1104);
    constexpr int N = 40;
    Node nodes[N];
    for (int i = 0; i < N; ++i)
        nodes[i].value = i;
    CList<Node> lists[2] = {CList<Node>(NODE_LINK), CList<Node>(NODE_LINK)};
    std::vector<int> want[2];
    // A node uses one link for both lists, so its value is in at most one vector. The list index
    // is written only when the value is found.
    auto find = [&](int value, int* which) {
        for (int w = 0; w < 2; ++w) {
            auto it = std::find(want[w].begin(), want[w].end(), value);
            if (it != want[w].end()) {
                *which = w;
                return int(it - want[w].begin());
            }
        }
        return -1;
    };
    for (int step = 0; step < 20000; ++step) {
        const int w = int(rng() % 2);
        const int value = int(rng() % N);
        int where = 0;
        switch (rng() % 5) {
        case 0:
        case 1: { // link next to a random existing node (or the terminator)
            const unsigned type = rng() % 2 ? LIST_LINK_AFTER : LIST_LINK_BEFORE;
            int existing = -1;
            // About one time in three, and whenever the list is empty, existing stays -1, which
            // stands for a null node.
            if (!want[w].empty() && rng() % 3)
                existing = want[w][rng() % want[w].size()];
            // Linking a node next to itself asserts, so the step changes nothing.
            if (existing == value)
                break;
            // The model drops the value before it works out the position, as Link does. Moving 1
            // behind 3 in {1, 2, 3} leaves {2, 3}, gives position 2 and ends as {2, 3, 1}.
            const int at = find(value, &where);
            if (at >= 0)
                want[where].erase(want[where].begin() + at);
            auto& v = want[w];
            size_t pos;
            if (existing < 0)
                pos = type == LIST_LINK_AFTER ? 0 : v.size();
            else
                pos = size_t(std::find(v.begin(), v.end(), existing) - v.begin()) +
                      (type == LIST_LINK_AFTER ? 1 : 0);
            v.insert(v.begin() + long(pos), value);
            lists[w].Link(&nodes[value], type, existing < 0 ? nullptr : &nodes[existing]);
            break;
        }
        case 2: {
            const int at = find(value, &where);
            if (at >= 0)
                want[where].erase(want[where].begin() + at);
            // The node may be in no list. Unlinking a self-linked link just writes its own values
            // back.
            nodes[value].link.Unlink();
            break;
        }
        case 3: { // move a run from the other list
            auto& src = want[1 - w];
            // The extra 1 makes the end a possible bound, so runs can be empty or cover the whole
            // list. With four nodes, first 1 and last 3, the bounds are src[0] and src[3] and two
            // nodes move.
            const size_t a = rng() % (src.size() + 1), b = rng() % (src.size() + 1);
            const size_t first = std::min(a, b), last = std::max(a, b); // run [first, last)
            Node* after = first ? &nodes[src[first - 1]] : nullptr;
            Node* before = last < src.size() ? &nodes[src[last]] : nullptr;
            const unsigned type = rng() % 2 ? LIST_LINK_AFTER : LIST_LINK_BEFORE;
            auto& dst = want[w];
            int existing = -1;
            if (!dst.empty() && rng() % 3)
                existing = dst[rng() % dst.size()];
            std::vector<int> run(src.begin() + long(first), src.begin() + long(last));
            src.erase(src.begin() + long(first), src.begin() + long(last));
            size_t pos;
            if (existing < 0)
                pos = type == LIST_LINK_AFTER ? 0 : dst.size();
            else
                pos = size_t(std::find(dst.begin(), dst.end(), existing) - dst.begin()) +
                      (type == LIST_LINK_AFTER ? 1 : 0);
            dst.insert(dst.begin() + long(pos), run.begin(), run.end());
            lists[w].MoveRange(&lists[1 - w], after, before, type,
                               existing < 0 ? nullptr : &nodes[existing]);
            break;
        }
        case 4:
            // Clearing comes up about once in 250 steps, which gives the lists time to grow in
            // between.
            if (rng() % 50 == 0) {
                lists[w].UnlinkAll();
                want[w].clear();
            }
            break;
        }
        // Both lists are checked, since linking or moving a run can take nodes from the one that
        // was not picked.
        for (int x = 0; x < 2; ++x) {
            ASSERT_EQ(Forward(lists[x]), want[x]) << "step " << step;
            ASSERT_EQ(Backward(lists[x]), want[x]) << "step " << step;
            ASSERT_EQ(ListCountNodes(lists[x]), want[x].size()) << "step " << step;
        }
    }
    for (Node& n : nodes)
        n.link.Unlink();
}

// EXPECT_EXIT runs each case in a child process, which must exit with code 1 and print text that
// matches. The texts are regular expressions, hence the escaped brackets.
TEST(ListDeathTest, MisuseAsserts) {
    struct Case {
        void (*run)();
        const char* text;
    } cases[] = {
        {[] {
             CList<Node> l(NODE_LINK);
             l.Next(nullptr);
         },
         "node"},
        {[] {
             CList<Node> l(NODE_LINK);
             l.Prev(nullptr);
         },
         "node"},
        {[] {
             CList<Node> l(NODE_LINK);
             Node a;
             l.Link(&a, LIST_LINK_AFTER, &a);
         },
         "node != existingNode"},
        {[] {
             // No offset is given, so the first attempt to find a link in a node asserts.
             CList<Node> l;
             Node a;
             l.LinkTail(&a);
         },
         "m_linkOffset != LINK_OFFSET_UNINIT"},
        {[] {
             CList<Node> l(NODE_LINK);
             Node a;
             l.Link(&a, 3, nullptr);
         },
         "\\(linkType == LIST_LINK_AFTER\\) \\|\\| \\(linkType == LIST_LINK_BEFORE\\)"},
        {[] {
             // A node of another list given as the existing node: the ring disagrees.
             CList<Node> l(NODE_LINK);
             CList<Node> o(LINK_OFFSET(Node, other));
             Node a, b;
             o.LinkTail(&a);
             // The shifted pointer makes l land on a's second link, which is really in a ring.
             // That ring records the offset of other, not of link, and the check sees the
             // difference.
             l.Link(&b, LIST_LINK_AFTER,
                    reinterpret_cast<Node*>(reinterpret_cast<char*>(&a) + sizeof(CLink)));
         },
         "linkOffset == CalcLinkOffset\\(\\)"},
        {[] {
             CList<Node> l(NODE_LINK);
             Node a;
             l.LinkTail(&a);
             l.SetLinkOffset(0);
         },
         "!Head\\(\\)"},
        {[] {
             CList<Node> l(NODE_LINK);
             CList<Node> o(LINK_OFFSET(Node, other));
             l.MoveRange(&o, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
         },
         "m_linkOffset == list->m_linkOffset"},
        {[] {
             CList<Node> l(NODE_LINK);
             l.MoveRange(&l, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
         },
         "sourceTerminator != &m_terminator"},
        {[] {
             CList<Node> l(NODE_LINK), o(NODE_LINK);
             // The link type is checked before the run is looked at, so even an empty source
             // asserts.
             o.MoveRange(&l, nullptr, nullptr, 7, nullptr);
         },
         "No valid case for switch variable 'linkType'"},
        {[] {
             // A run that starts after the tail and ends before the head crosses the end.
             CList<Node> l(NODE_LINK), o(NODE_LINK);
             Node a, b;
             l.LinkTail(&a);
             l.LinkTail(&b);
             // b is the tail, so the word after it carries the terminator's mark and cannot be the
             // first node of a run.
             o.MoveRange(&l, &b, &a, LIST_LINK_AFTER, nullptr);
         },
         "firstNode"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), c.text);
}
