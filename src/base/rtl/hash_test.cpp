/*
 * Checks the keyed hashes against fixed values and the intrusive hash table against its own
 * structure and a standard map. Tests own their nodes and the table merely links them, so a node
 * must keep its address while linked, and either side may be destroyed first. Most table checks
 * walk both the full list and the slot lists, since a node belongs to one of each and a resize
 * rebuilds the slots from the full list. Name lookups run with the local hash and comparison and
 * again with the string module's pair, and death tests cover the assertions.
 */
#include "base/rtl/hash.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The key must stay the first member: Find copies the node's first 32-bit word and compares that.
struct KeyNode {
    uint32_t key = 0;
    CHashLink hashLink;
};

// FindByName reads the name pointer at offset sizeof(uintptr_t). The 32-bit id in front, with its
// padding on a 64-bit build, puts the pointer exactly there, so the order of these members
// matters.
struct NameNode {
    uint32_t id = 0;
    const char16_t* name = nullptr;
    CHashLink hashLink;
};

// Folds ASCII letters alone: 'A' (65) becomes 'a' (97), and other characters pass through.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Folds before mixing, so names that TestCmpI calls equal also hash equal, which the lookup
// depends on. "A" and "a" both give 7 * 31 + 97 = 314.
uint32_t TestHashI(const char16_t* s) {
    uint32_t h = 7;
    for (; *s; ++s)
        h = h * 31 + Lower(*s);
    return h;
}

// The loop leaves at the first difference, and a terminator met in both strings means equal. A
// prefix sorts first: "ab" against "abc" compares 0 with 'c' and gives -1.
int TestCmpI(const char16_t* a, const char16_t* b) {
    for (; Lower(*a) == Lower(*b); ++a, ++b)
        if (!*a)
            return 0;
    return Lower(*a) < Lower(*b) ? -1 : 1;
}

// Counts the whole list of the selected slot, including nodes whose full hash differs from the one
// passed in.
unsigned SlotLength(const CHashTable<KeyNode>& table, uint32_t hash) {
    unsigned n = 0;
    const CList<KeyNode>* slot = table.SlotOf(hash);
    for (KeyNode* node = slot->Head(); node; node = slot->Next(node))
        ++n;
    return n;
}

} // namespace

TEST(HashTest, KeyedHashesArePinned) {
    // Pinned values (cross-checked with a separate script over the same table): the hash
    // reaches nothing stored, but a change of table or loop must be deliberate.
    const uint32_t zero = 0;
    const uint8_t bytes12[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint32_t h32 = HashKey32(&zero);
    HashRecord record{};
    // The fixed-size functions must agree with the general one over the same bytes, so a key may
    // be hashed through either.
    EXPECT_EQ(HashBytes(&record, &zero, 4), h32);
    EXPECT_EQ(record.hash, h32);
    EXPECT_EQ(HashKey64(bytes12), HashBytes(&record, bytes12, 8));
    EXPECT_EQ(HashKey96(bytes12), HashBytes(&record, bytes12, 12));
    EXPECT_EQ(HashBytes(&record, bytes12, 0), 0x325D1EAEu); // the seed
    EXPECT_EQ(h32, 0xD5E187E8u);
    EXPECT_EQ(HashKey64(bytes12), 0xEE7376DDu);
    EXPECT_EQ(HashKey96(bytes12), 0xBD5FB5D3u);
    // Every byte of the key counts.
    for (int i = 0; i < 12; ++i) {
        uint8_t changed[12];
        std::memcpy(changed, bytes12, 12);
        // Flips a single bit, for example byte 0 from 0x01 to 0x41.
        changed[i] ^= 0x40;
        EXPECT_NE(HashKey96(changed), HashKey96(bytes12)) << i;
    }
}

// With 16 slots the mask is 15, so hashes 0, 16 and 32 stay in slot 0 while 8 and 24 move to slot
// 8, leaving a chain of 3. With a maximum of 8 the table may not double, and all five stay
// together.
TEST(HashTest, SlotsDoubleWhenASlotReceivesItsFifthNode) {
    struct Case {
        unsigned maxSlots, wantSlots, wantChain;
    } cases[] = {{1024, 16, 3}, {8, 8, 5}};
    for (const Case& c : cases) {
        CHashTable<KeyNode> table;
        table.Initialize(LINK_OFFSET(KeyNode, hashLink));
        table.SetMaxSlots(c.maxSlots);
        EXPECT_EQ(table.SlotCount(), 8u);
        KeyNode nodes[5];
        // Hashes 0, 8, 16, 24 share slot 0 of 8; 32 is the fifth.
        for (uint32_t i = 0; i < 5; ++i) {
            table.Add(&nodes[i], i * 8);
            // Add counts the nodes already in the slot before linking the new one: the fourth
            // finds three and leaves the table alone, the fifth finds four and doubles it.
            EXPECT_EQ(table.SlotCount(), i < 4 ? 8u : c.wantSlots);
        }
        EXPECT_EQ(SlotLength(table, 0), c.wantChain);
        // The full list keeps insertion order through the resize.
        KeyNode* n = table.Head();
        for (KeyNode& want : nodes) {
            EXPECT_EQ(n, &want);
            n = table.Next(n);
        }
    }
}

// 10,000 keys: the default maximum holds the table at 1,024 slots; an owner's larger maximum
// lets it grow past that, up to the maximum. Either way every node sits in slot hash AND mask,
// each slot and the full list in insertion order, and every key is found; the table unlinks
// every node when it goes.
TEST(HashTest, LargeTablesGrowUpToTheOwnersMaximum) {
    // In the first case the two bounds are equal, so the table must end at exactly 1,024 slots;
    // the second must pass that and stay within 16,384.
    struct Case {
        unsigned maxSlots, minSlots;
    } cases[] = {{HASH_DEFAULT_MAX_SLOTS, HASH_DEFAULT_MAX_SLOTS}, {1u << 14, 4096}};
    constexpr uint32_t KEYS = 10000;
    for (const Case& c : cases) {
        // Sized once, before any node is linked, because growing the vector would move nodes that
        // the lists point to. The inner scope ends the table first, so the nodes can be inspected
        // after its destructor.
        std::vector<KeyNode> nodes(KEYS);
        {
            CHashTable<KeyNode> table;
            table.Initialize(LINK_OFFSET(KeyNode, hashLink));
            table.SetMaxSlots(c.maxSlots);
            for (uint32_t i = 0; i < KEYS; ++i) {
                // Multiplying by an odd number modulo 2^32 maps different indexes to different
                // keys, so no two nodes share a key.
                nodes[i].key = i * 2654435761u;
                table.Add(&nodes[i], HashKey32(&nodes[i].key));
            }
            EXPECT_GE(table.SlotCount(), c.minSlots);
            EXPECT_LE(table.SlotCount(), c.maxSlots);
            const uint32_t mask = table.SlotCount() - 1;
            size_t inSlots = 0;
            for (uint32_t slot = 0; slot < table.SlotCount(); ++slot) {
                const CList<KeyNode>* list = table.SlotOf(slot);
                const KeyNode* last = nullptr;
                for (KeyNode* n = list->Head(); n; n = list->Next(n), ++inSlots) {
                    // Hashes the key afresh instead of reading the stored hash, so a wrong stored
                    // value would show up as well.
                    ASSERT_EQ(HashKey32(&n->key) & mask, slot);
                    // Nodes were added in array order, so rising addresses within a slot mean
                    // insertion order, also after the slots were rebuilt.
                    ASSERT_TRUE(!last || last < n); // insertion order
                    last = n;
                }
            }
            // Together with the slot check above, the total shows that no node was lost from the
            // slots or linked twice.
            EXPECT_EQ(inSlots, KEYS);
            uint32_t i = 0;
            for (KeyNode* n = table.Head(); n; n = table.Next(n), ++i)
                ASSERT_EQ(n, &nodes[i]);
            EXPECT_EQ(i, KEYS);
            for (const KeyNode& n : nodes)
                ASSERT_EQ(table.Find(n.key), &n);
            EXPECT_EQ(table.Find(1), nullptr);
        }
        for (const KeyNode& n : nodes) {
            ASSERT_FALSE(n.hashLink.m_linkToFull.IsLinked());
            ASSERT_FALSE(n.hashLink.m_linkToSlot.IsLinked());
        }
    }
}

// Doubling starts at 8, so 20 passes 8 and 16 and stops at 32. The last case exceeds the default
// maximum of 1,024: that limit holds back growth in Add, not the count asked for here.
TEST(HashTest, InitializeRoundsTheSlotCountUp) {
    const unsigned cases[][2] = {{0, 8}, {3, 8}, {8, 8}, {9, 16}, {20, 32}, {2048, 2048}};
    for (auto& c : cases) {
        CHashTable<KeyNode> table;
        table.Initialize(LINK_OFFSET(KeyNode, hashLink), c[0]);
        EXPECT_EQ(table.SlotCount(), c[1]) << c[0];
    }
}

TEST(HashTest, RandomOperationsMatchUnorderedMap) {
    // A fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    std::mt19937 rng(1105);
    CHashTable<KeyNode> table;
    table.Initialize(LINK_OFFSET(KeyNode, hashLink));
    std::unordered_map<uint32_t, std::unique_ptr<KeyNode>> oracle;
    for (int step = 0; step < 30000; ++step) {
        // A range far smaller than the number of steps makes keys come back, so nodes are added,
        // found and removed again many times.
        const uint32_t key = rng() % 3000;
        auto it = oracle.find(key);
        switch (rng() % 3) {
        case 0:
            // The table does not refuse a second node with the same key, so the map decides
            // whether to add one.
            if (it == oracle.end()) {
                auto node = std::make_unique<KeyNode>();
                node->key = key;
                table.Add(node.get(), HashKey32(&key));
                // Moving the unique_ptr leaves the node where it is, so the links made just before
                // stay valid.
                oracle.emplace(key, std::move(node));
            }
            break;
        case 1:
            if (it != oracle.end()) {
                // About half of the removals go through Remove and the rest rely on the node's own
                // links, so both ways out of the table are exercised.
                if (rng() % 2)
                    table.Remove(it->second.get());
                oracle.erase(it); // otherwise the node's destruction unlinks it
            }
            break;
        case 2:
            ASSERT_EQ(table.Find(key), it == oracle.end() ? nullptr : it->second.get()) << key;
            break;
        }
    }
    // The default maximum; removals never shrink the table, so it keeps the largest size it
    // reached.
    EXPECT_EQ(table.SlotCount(), 1024u);
    // Every node sits in the slot its hash selects, and every slot node is in the full list.
    size_t inFull = 0;
    for (KeyNode* n = table.Head(); n; n = table.Next(n)) {
        ++inFull;
        const CList<KeyNode>* slot = table.SlotOf(n->hashLink.m_hash);
        bool found = false;
        for (KeyNode* s = slot->Head(); s && !found; s = slot->Next(s))
            found = s == n;
        ASSERT_TRUE(found);
    }
    EXPECT_EQ(inFull, oracle.size());
    // Clear must release both links of the remaining nodes, which still belong to the map and
    // outlive the call.
    table.Clear();
    for (auto& [key, node] : oracle) {
        EXPECT_FALSE(node->hashLink.m_linkToFull.IsLinked());
        EXPECT_FALSE(node->hashLink.m_linkToSlot.IsLinked());
    }
    // A cleared table takes nodes again.
    KeyNode again;
    again.key = 77;
    // Clear dropped the slots but kept the link offset, so Add gives the table its default slots
    // again without another Initialize.
    table.Add(&again, HashKey32(&again.key));
    EXPECT_EQ(table.Find(77), &again);
    EXPECT_EQ(table.Find(78), nullptr);
}

// Names are stored in mixed case and looked up in another, so a match needs both the folding hash
// to reach the slot and the folding comparison to accept the node.
TEST(HashTest, FindByNameUsesTheCallersHashAndComparison) {
    CHashTable<NameNode> table;
    table.Initialize(LINK_OFFSET(NameNode, hashLink), 2);
    NameNode nodes[3];
    const char16_t* names[] = {u"Alpha", u"beta", u"GAMMA"};
    for (int i = 0; i < 3; ++i) {
        nodes[i].name = names[i];
        table.Add(&nodes[i], TestHashI(names[i]));
    }
    EXPECT_EQ(table.FindByName(u"alpha", TestHashI, TestCmpI), &nodes[0]);
    EXPECT_EQ(table.FindByName(u"BETA", TestHashI, TestCmpI), &nodes[1]);
    EXPECT_EQ(table.FindByName(u"Gamma", TestHashI, TestCmpI), &nodes[2]);
    EXPECT_EQ(table.FindByName(u"delta", TestHashI, TestCmpI), nullptr);
}

TEST(HashTest, FindByNameDefaultsToTheStringHashAndComparison) {
    // Enough names to double the slots a few times, each added under StrHashI of its name.
    CHashTable<NameNode> table;
    table.Initialize(LINK_OFFSET(NameNode, hashLink));
    // Filled completely before any c_str() is taken: a growing vector moves its strings, and a
    // short string may keep its characters inside the object, which would leave the nodes'
    // pointers dangling.
    std::vector<std::u16string> names;
    for (int i = 0; i < 60; ++i)
        names.push_back(u"Item" + std::u16string(1, char16_t(u'A' + i % 26)) +
                        std::u16string(1, char16_t(u'a' + i / 26)));
    names.push_back(u"\u00C4rger");
    std::vector<NameNode> nodes(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        nodes[i].id = uint32_t(i);
        nodes[i].name = names[i].c_str();
        table.Add(&nodes[i], StrHashI(names[i].c_str()));
    }
    // Certain whatever the hash does: 8 slots of at most 4 nodes take 32 names without growing,
    // and there are 61.
    EXPECT_GT(table.SlotCount(), 8u);
    // The index is the first letter plus 26 times the second: "itemHb" is 7 + 26 = 33 and "itemhc"
    // is 7 + 52 = 59, the last one generated, so "ItemIc" would be 60 and is absent. Index 60 is
    // the name with the umlaut, where the ASCII letters fold but the umlaut itself does not, so
    // its lowercase form finds nothing.
    struct Case {
        const char16_t* name;
        int want; // node index, -1 for none
    } cases[] = {
        {u"ItemAa", 0},      {u"itemaa", 0},      {u"ITEMBA", 1}, {u"itemHb", 33},
        {u"itemhc", 59},     {u"ItemIc", -1},     {u"Item", -1},  {u"ItemAa ", -1},
        {u"\u00C4RGER", 60}, {u"\u00E4rger", -1}, {u"", -1},
    };
    for (const Case& c : cases) {
        NameNode* want = c.want < 0 ? nullptr : &nodes[size_t(c.want)];
        EXPECT_EQ(table.FindByName(c.name), want) << c.want;
    }
    // The node sits in the slot its name's StrHashI selects.
    NameNode* found = table.FindByName(u"itemhb");
    ASSERT_NE(found, nullptr);
    bool inSlot = false;
    // Spelled in a different case from the lookup above, so the slot is reached only if StrHashI
    // ignores case.
    const CList<NameNode>* slot = table.SlotOf(StrHashI(u"ITEMHB"));
    for (NameNode* n = slot->Head(); n; n = slot->Next(n))
        inSlot = inSlot || n == found;
    EXPECT_TRUE(inSlot);
}

TEST(HashDeathTest, MisuseAsserts) {
    // 12 & 11 is 8, not zero, so a count that is no power of two is stopped.
    EXPECT_EXIT(
        {
            CHashTable<KeyNode> t;
            t.Initialize(LINK_OFFSET(KeyNode, hashLink));
            t.SetSlotCount(12);
        },
        testing::ExitedWithCode(1), "!\\(count & \\(count - 1\\)\\)");
    // 1 & 0 is zero, so 1 passes the power-of-two check and needs the separate minimum.
    EXPECT_EXIT(
        {
            CHashTable<KeyNode> t;
            t.Initialize(LINK_OFFSET(KeyNode, hashLink));
            t.SetSlotCount(1);
        },
        testing::ExitedWithCode(1), "count >= 2");
    // The table is empty, so the check for linked nodes passes; the slots from the first call are
    // what stops the second.
    EXPECT_EXIT(
        {
            CHashTable<KeyNode> t;
            t.Initialize(LINK_OFFSET(KeyNode, hashLink));
            t.Initialize(LINK_OFFSET(KeyNode, hashLink));
        },
        testing::ExitedWithCode(1), "!m_slotListArray.Count\\(\\)");
    // Without Initialize the offset of the node's links is unknown, so Add must stop before it
    // writes the hash into the node.
    EXPECT_EXIT(
        {
            CHashTable<KeyNode> t;
            KeyNode n;
            t.Add(&n, 1);
        },
        testing::ExitedWithCode(1), "m_hashLinkOffset != LINK_OFFSET_UNINIT");
}
