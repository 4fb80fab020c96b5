/*
 * Checks the cart's edits and messages first, then the allowance rules that limit what may still
 * be added. A StoreWorld supplies the account masks a and b, the account values and the store
 * records, and collects each broadcast in sent. Tests with a cart create the world first, set its
 * fields, act on the cart and compare the entries, results or collected messages. Table-driven
 * tests build a new world and cart for each row, so nothing carries over between rows.
 */
#include "ui/store/storecart.h"

#include "ui/store/store_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {
namespace storecarttest {

using storetest::StoreWorld;
using Sent = StoreWorld::Sent;

// Bits of the account mask held in world.a, to be combined with OR; the third campaign is bit
// value 4, not 3.
constexpr uint32_t CAMPAIGN_1 = 0x1, CAMPAIGN_2 = 0x2, CAMPAIGN_3 = 0x4;

// Keeps the order of the entries, so comparisons also notice which entry a removal moved.
std::vector<uint32_t> Items(const StoreCart& cart) {
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < cart.EntryCount(); ++i)
        items.push_back(cart.EntryAt(i).item);
    return items;
}

TEST(StoreCart, AddingAnItemAgainRaisesItsCountWithoutAnyCheck) {
    StoreWorld world;
    StoreCart cart;
    ASSERT_TRUE(cart.Add(20)); // no rule: never allowed, yet Add does not ask
    ASSERT_TRUE(cart.Add(20));
    EXPECT_EQ(cart.Count(20), 2u);
    // After the message, a Sent holds the item and a second number: 0 for a message that carries
    // only an item, the new count for STORE_MSG_ITEM_COUNT.
    EXPECT_EQ(world.sent,
              (std::vector<Sent>{{STORE_MSG_ITEM_ADDED, 20, 0}, {STORE_MSG_ITEM_COUNT, 20, 2}}));
    // 100 is the first number past the table, whose items run from 0 to 99.
    EXPECT_FALSE(cart.Add(STORE_ITEMS));
    EXPECT_EQ(cart.EntryCount(), 1u);
}

TEST(StoreCart, FeaturedItemFollowsTheDiscountGroupOrder) {
    StoreWorld world;
    StoreCart cart;
    cart.Add(31);
    EXPECT_EQ(cart.Featured(), 31u); // the first discount item is featured
    cart.Add(7);
    EXPECT_EQ(cart.Featured(), 7u); // 7 comes before 31
    cart.Add(14);
    EXPECT_EQ(cart.Featured(), 14u);
    cart.Add(19); // outside the group
    EXPECT_EQ(cart.Featured(), 14u);
    // The choice is made anew from the group order 14, 7, 8 and so on, so 7 wins over 31.
    cart.Remove(14);
    EXPECT_EQ(cart.Featured(), 7u);
    cart.Remove(7);
    EXPECT_EQ(cart.Featured(), 31u);
    // No group item is left to take over, and 19 cannot, since it is outside the group.
    cart.Remove(31);
    EXPECT_EQ(cart.Featured(), STORE_ITEM_NONE);
}

TEST(StoreCart, RemovalTakesDependentItemsAlongInSeveralSteps) {
    StoreWorld world;
    world.SetAllMax(5);
    StoreCart cart;
    // 17 needs a campaign of groups 2, 4 or 8; 19 needs any campaign, and 17 is one (group 10).
    for (uint32_t item : {7u, 17u, 19u})
        ASSERT_TRUE(cart.Add(item));
    // The dependents are tested with 19 ahead of 17. At first 19 still has 17 to rely on and
    // stays; then 17 fails for want of 7, and the nested removal of 17 tests 19 again and drops
    // it.
    ASSERT_TRUE(cart.Remove(7));
    EXPECT_TRUE(Items(cart).empty());
    std::vector<uint32_t> removed;
    for (const Sent& s : world.sent)
        if (s.msg == STORE_MSG_ITEM_REMOVED)
            removed.push_back(s.p1);
    // The order of the messages shows the chain: each removal is announced before the removals it
    // causes.
    EXPECT_EQ(removed, (std::vector<uint32_t>{7, 17, 19}));

    // With the first campaign owned the dependents stay.
    world.a = CAMPAIGN_1;
    // The cart is empty by now, so these adds build the same three entries again.
    for (uint32_t item : {7u, 17u, 19u})
        cart.Add(item);
    cart.Remove(7);
    // Removing 7 from the front moves the last entry, 19, into its place, hence 19 before 17.
    EXPECT_EQ(Items(cart), (std::vector<uint32_t>{19, 17}));
}

TEST(StoreCart, RemovalFromAFullCartKeepsDependentsWhosePrerequisitesRemain) {
    StoreWorld world;
    world.a = CAMPAIGN_1; // 19 and 87 need some campaign: the account owns one
    world.SetMax(16, 200);
    StoreCart cart;
    for (uint32_t item : {16u, 19u, 87u, 3u})
        ASSERT_TRUE(cart.Add(item));
    // Together with one unit each of 19, 87 and 3 this makes 203 units, well over the limit of
    // 128.
    ASSERT_TRUE(cart.SetCount(16, 200)); // more units than an add would allow
    // Shows that the full check would refuse 19 here. Remove must therefore use the check without
    // the unit limit, or 19 and 87 would be dropped below.
    ASSERT_EQ(cart.CanAdd(19), STORE_ADD_CART_FULL);
    world.sent.clear();
    ASSERT_TRUE(cart.Remove(3));
    EXPECT_EQ(Items(cart), (std::vector<uint32_t>{16, 19, 87}));
    // One message only: no dependent went along, although 202 units remain.
    EXPECT_EQ(world.sent, (std::vector<Sent>{{STORE_MSG_ITEM_REMOVED, 3, 0}}));

    // A dependent whose prerequisite goes is still removed from a full cart.
    world.a = 0;
    // With no campaign owned, 7 is the one that 19 and 87 rely on. Item 16 survives because it is
    // not among the dependents.
    cart.Add(7);
    ASSERT_TRUE(cart.Remove(7));
    EXPECT_EQ(Items(cart), (std::vector<uint32_t>{16}));
}

TEST(StoreCart, MissingItemsAreRefusedNotFatal) {
    StoreWorld world;
    StoreCart cart;
    EXPECT_FALSE(cart.Remove(3));
    EXPECT_FALSE(cart.SetCount(3, 1));
    // Refusals must stay silent, as receivers would otherwise follow a change that never happened.
    EXPECT_TRUE(world.sent.empty());
}

TEST(StoreCart, SetCountIsCappedByTheAllowanceWithoutTheCart) {
    StoreWorld world;
    world.SetMax(16, 4);
    StoreCart cart;
    cart.Add(16);
    // The smaller of 9 and the maximum of 4 is stored.
    ASSERT_TRUE(cart.SetCount(16, 9));
    EXPECT_EQ(cart.Count(16), 4u);
    ASSERT_TRUE(cart.SetCount(16, 2));
    EXPECT_EQ(cart.Count(16), 2u);
    // The message carries the count as stored, not a difference from the former 4.
    EXPECT_EQ(world.sent.back(), (Sent{STORE_MSG_ITEM_COUNT, 16, 2}));
}

TEST(StoreCart, EmptyingSetsTheDiscountStateOnlyForAnUnseenFeaturedOffer) {
    struct Case {
        uint32_t item;
        float discount; // of an earlier purchase result
        uint32_t state;
    };
    // Starting from state 1, only a featured item with no discount noted leads to 2. An amount of
    // 1.5 counts as seen, -1.5 does not, and 19 is never featured because it is outside the
    // discount group.
    const Case cases[] = {{7, 0.0f, 2}, {7, 1.5f, 1}, {19, 0.0f, 1}, {7, -1.5f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        StoreWorld world;
        StoreCart cart;
        cart.SetDiscountState(1);
        cart.NoteDiscount(c.discount);
        cart.Add(c.item);
        // A second entry outside the group, so that the messages cover more than the featured
        // item.
        cart.Add(3);
        // Drops the messages of the two adds, leaving those of Empty to compare.
        world.sent.clear();
        cart.Empty();
        EXPECT_EQ(cart.EntryCount(), 0u);
        EXPECT_EQ(cart.Featured(), STORE_ITEM_NONE);
        EXPECT_EQ(cart.DiscountState(), c.state);
        // One message for each entry in cart order, then the closing one with UINT32_MAX.
        EXPECT_EQ(world.sent, (std::vector<Sent>{{STORE_MSG_ITEM_REMOVED, c.item, 0},
                                                 {STORE_MSG_ITEM_REMOVED, 3, 0},
                                                 {STORE_MSG_ITEM_REMOVED, UINT32_MAX, 0}}));
    }
}

TEST(StoreCart, DiscountRule) {
    struct Case {
        const char* label;
        uint32_t promo, state;
        // The array behind this list lives as long as the table because each row is initialized in
        // place; a list assigned later from a temporary would dangle.
        std::initializer_list<uint32_t> cart;
        uint32_t item;
        bool withCart, discounted;
    };
    // With flag 0x4 the outcome depends on state and cart. For 7 and 8 held, 7 is featured: state
    // 2 discounts 7, state 1 discounts 8. With 7 alone in state 1, item 9 counts as the next one
    // and is discounted; with nothing featured it is not.
    const Case cases[] = {
        {"0x10 always", 0x10, 0, {}, 9, true, true},
        {"no promotion", 0, 0, {}, 9, false, false},
        {"0x4 without cart", 0x4, 0, {}, 9, false, true},
        {"state 2, featured", 0x4, 2, {7, 8}, 7, true, true},
        {"state 2, not featured", 0x4, 2, {7, 8}, 8, true, false},
        {"state 2, nothing featured", 0x4, 2, {}, 8, true, true},
        {"featured itself", 0x4, 1, {7, 8}, 7, true, false},
        {"next in group", 0x4, 1, {7, 8, 9}, 8, true, true},
        {"later in group", 0x4, 1, {7, 8, 9}, 9, true, false},
        {"only featured in cart", 0x4, 1, {7}, 9, true, true},
        {"nothing featured", 0x4, 1, {}, 9, true, false},
        {"17 on 0x10", 0x10, 0, {}, 17, false, true},
        {"19 on 0x2000", 0x2000, 0, {}, 19, false, true},
        {"61 on 0x8", 0x8, 0, {}, 61, false, true},
        {"87 on 0x800", 0x800, 0, {}, 87, false, true},
        {"98 on 0x1000", 0x1000, 0, {}, 98, true, true},
        {"70 without 0x1000", 0x800, 0, {}, 70, false, false},
        {"others never", 0xFFFFFFFF, 0, {}, 0, false, false},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, as the expectation itself shows only two truth values.
        SCOPED_TRACE(c.label);
        StoreWorld world;
        StoreCart cart;
        cart.SetPromoFlags(c.promo);
        for (uint32_t item : c.cart)
            cart.Add(item);
        // Adding does not touch the state, so setting it after the adds gives the same result as
        // before them.
        cart.SetDiscountState(c.state);
        EXPECT_EQ(cart.IsDiscounted(c.item, c.withCart), c.discounted);
    }
}

TEST(StoreCart, LanguageChangeSwapsItemsForTheEditionOfTheLanguage) {
    StoreWorld world;
    world.territory = 2;
    world.language = 2;          // edition 3
    world.records[9].value0 = 3; // the same product as 7
    // Edition 0 is accepted for any wanted edition, so 0 may be swapped for 3 although 3 is not
    // marked with edition 3.
    world.records[3].value0 = 0; // every edition, the product of 0
    StoreCart cart;
    cart.Add(7);
    cart.Add(0);
    cart.Add(13); // no record of its product in edition 3
    world.sent.clear();
    // The first entry, 7, is not of edition 3, so the whole cart is walked. Item 13 finds no match
    // and stays as it is, without a message of its own.
    cart.RemapEditions();
    EXPECT_EQ(Items(cart), (std::vector<uint32_t>{9, 3, 13}));
    // The featured item follows the swap; otherwise it would name 7, which is no longer in the
    // cart.
    EXPECT_EQ(cart.Featured(), 9u);
    EXPECT_EQ(world.sent, (std::vector<Sent>{{STORE_MSG_ITEM_REPLACED, 7, 9},
                                             {STORE_MSG_ITEM_REPLACED, 0, 3},
                                             {STORE_MSG_ITEMS_REPLACED, 0, 0}}));
    // The first entry now has the wanted edition: nothing more happens.
    world.sent.clear();
    cart.RemapEditions();
    EXPECT_TRUE(world.sent.empty());
}

TEST(StoreCart, LanguageChangeNeverPutsAnItemInTheCartTwice) {
    StoreWorld world;
    world.territory = 2;
    world.language = 3; // edition 5
    world.records[8].value0 = 5;
    StoreCart cart;
    cart.Add(7);
    cart.Add(8);
    // The edition 5 match for 7 is 8, which is already held. The search stops there and 7 stays,
    // since swapping would give two entries for 8.
    cart.RemapEditions();
    EXPECT_EQ(Items(cart), (std::vector<uint32_t>{7, 8}));
    // The closing message is sent even though the entries are the same as before.
    EXPECT_EQ(world.sent.back(), (Sent{STORE_MSG_ITEMS_REPLACED, 0, 0}));
}

TEST(StoreCart, EditionOfTerritoryAndLanguage) {
    // Each row is territory, language and expected edition. Territories 0 and 7 give 1 whatever
    // the language; in territory 2 the editions do not follow the language numbers, as 3 gives 5
    // and 4 gives 4.
    const uint32_t cases[][3] = {{0, 2, 1}, {2, 2, 3}, {2, 3, 5}, {2, 4, 4},
                                 {2, 5, 6}, {2, 0, 2}, {7, 5, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(StoreEditionOf(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST(StoreCart, CategoryRunIsCutToTheStoreTable) {
    StoreWorld world;
    // Static, because a lambda must capture nothing to become a plain function pointer, and it can
    // use static locals without capturing them.
    static uint32_t s_first, s_end;
    static bool s_known;
    // Starts from the current table so that only the category lookup is replaced.
    StoreCartProcs procs = StoreCartSvc();
    procs.ConstStoreGetCategory = [](uint32_t, uint32_t* first, uint32_t* end) {
        *first = s_first;
        *end = s_end;
        return s_known;
    };
    StoreCartInstall(&procs);
    struct Case {
        uint32_t first, end;
        bool known, walked;
        uint32_t gotFirst, gotEnd;
    };
    // From 0xFFFFFF00 the run has 255 positions and is cut to 100, ending at 0xFFFFFF64 without
    // wrapping. Equal ends still count as a walkable, empty run.
    const Case cases[] = {
        {2, 4, true, true, 2, 4},
        {5, 5, true, true, 5, 5},
        {0, 0xFFFFFFFF, true, true, 0, STORE_ITEMS},
        {0xFFFFFF00, 0xFFFFFFFF, true, true, 0xFFFFFF00, 0xFFFFFF00 + STORE_ITEMS},
        {10, 5, true, false, 0, 0}, // reversed
        {3, 9, false, false, 0, 0}, // no such category
    };
    for (const Case& c : cases) {
        s_first = c.first;
        s_end = c.end;
        s_known = c.known;
        // 77 appears in no expected result, so a failure that left the outputs unwritten would
        // show. In the last row the lookup fills in 3 and 9 yet fails, and both outputs must still
        // be 0.
        uint32_t first = 77, end = 77;
        EXPECT_EQ(StoreCategoryRun(0, &first, &end), c.walked) << c.first << " " << c.end;
        EXPECT_EQ(first, c.gotFirst) << c.first << " " << c.end;
        EXPECT_EQ(end, c.gotEnd) << c.first << " " << c.end;
    }
}

// ---------------------------------------------------------------------------------------------
// Allowance

TEST(StoreAllowance, OwnedFirstCampaignBarsItsItems) {
    StoreWorld world;
    world.a = CAMPAIGN_1;
    StoreCart cart;
    // None of these is in the cart, so the 0 comes from the owned campaign alone.
    for (uint32_t item : {0u, 3u, 6u, 18u, 31u, 36u, 43u, 48u, 64u}) {
        EXPECT_EQ(cart.Allowance(item, true), 0u) << item;
        EXPECT_EQ(cart.CanAdd(item), STORE_ADD_NOTHING_MORE) << item;
    }
    // Items of the other campaigns stay open.
    EXPECT_EQ(cart.Allowance(7, true), 1u);
    // 37 even needs the first campaign, so owning it opens this item rather than barring it.
    EXPECT_EQ(cart.Allowance(37, true), 1u);
}

TEST(StoreAllowance, CampaignInTheCartExcludesItsAlternatives) {
    StoreWorld world;
    StoreCart cart;
    // Nothing is owned here; the entry in the cart is what excludes the others.
    cart.Add(8); // group 4
    for (uint32_t item : {9u, 63u, 67u, 65u})
        EXPECT_EQ(cart.Allowance(item, true), 0u) << item;
    // 0 and 14 belong to other campaigns than 8 and can be bought beside it.
    EXPECT_EQ(cart.Allowance(0, true), 1u);
    EXPECT_EQ(cart.Allowance(14, true), 1u);
}

TEST(StoreAllowance, ItemsWithoutARuleAreNeverAllowed) {
    StoreWorld world;
    // A generous maximum and a mask with six campaign bits rule out the other causes of a 0. The
    // last two numbers in the list lie outside the store table.
    world.SetAllMax(9);
    world.a = 0x3F;
    StoreCart cart;
    for (uint32_t item : {20u, 23u, 26u, 30u, 84u, 85u, 86u, 100u, 0xFFFFFFFFu})
        EXPECT_EQ(cart.Allowance(item, false), 0u) << item;
}

TEST(StoreAllowance, EachContentItemIsOwnedThroughItsOwnAccountValue) {
    // Store item and the account value that marks its content as owned.
    const uint32_t rows[][2] = {
        {27, 15},  {28, 17},  {29, 18},  {49, 28},  {50, 29},  {51, 30},  {52, 31},  {53, 32},
        {54, 88},  {55, 33},  {57, 87},  {58, 91},  {59, 92},  {60, 89},  {61, 90},  {62, 93},
        {68, 98},  {69, 99},  {70, 101}, {71, 102}, {72, 103}, {73, 104}, {74, 105}, {75, 106},
        {76, 107}, {77, 108}, {78, 109}, {79, 110}, {80, 112}, {81, 114}, {82, 115}, {83, 117},
        {87, 118}, {89, 120}, {90, 121}, {91, 122}, {92, 123}, {93, 124}, {94, 125}, {95, 126},
        {96, 129}, {97, 130}, {98, 131}, {99, 132}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        StoreWorld world;
        // Meets the campaign needs of all rows at once, so that the account value is the only
        // thing left to decide.
        world.a = 0x3F;
        // Item 53 needs this bit of mask B; with B at 0 and no campaign it is refused for a
        // missing prerequisite.
        world.b = uint64_t(1) << 32;
        StoreCart cart;
        // Must be 1 first, or the 0 after setting the value would prove nothing.
        EXPECT_EQ(cart.Allowance(row[0], true), 1u);
        world.values[uint16_t(row[1])] = 1;
        EXPECT_EQ(cart.Allowance(row[0], true), 0u);
    }
}

TEST(StoreAllowance, EachCampaignItemIsOwnedThroughItsAccessBits) {
    struct Row {
        uint32_t item;
        uint64_t a, b;           // an account that may buy the item
        uint64_t ownedA, ownedB; // added: the account owns it
    };
    constexpr uint64_t HIGH = uint64_t(1) << 32;
    // Item 18 has two rows because either mask can mark it as owned. Some bits serve two items:
    // 0x20000 marks both 17 and 18, and 0x80 both 42 and 43.
    const Row rows[] = {
        {0, 0, 0, CAMPAIGN_1, 0},       {6, 0, 0, CAMPAIGN_1, 0},         {7, 0, 0, CAMPAIGN_2, 0},
        {13, 0, 0, CAMPAIGN_2, 0},      {14, 0, 0, CAMPAIGN_3, 0},        {15, 0, 0, CAMPAIGN_3, 0},
        {16, 0, 0, 0, 0x10000},         {17, CAMPAIGN_1, 0, 0, 0x20000},  {18, 0, 0, 0, 0x20000},
        {18, 0, 0, CAMPAIGN_1, 0},      {31, 0, 0, CAMPAIGN_1, 0},        {36, 0, 0, CAMPAIGN_1, 0},
        {37, CAMPAIGN_1, 0, 0, 0x2000}, {42, CAMPAIGN_1, 0, 0, 0x80},     {43, 0, 0, 0, 0x80},
        {48, 0, 0, CAMPAIGN_1, 0},      {56, CAMPAIGN_1, 0, 0, 2 * HIGH}, {64, 0, 0, CAMPAIGN_1, 0},
        {65, 0, 0, CAMPAIGN_2, 0},      {66, 0, 0, CAMPAIGN_3, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        StoreWorld world;
        world.a = row.a;
        world.b = row.b;
        StoreCart cart;
        EXPECT_EQ(cart.Allowance(row.item, true), 1u);
        // Added with OR so that the starting bits stay. Item 17, for example, still has the
        // campaign it needs, and its 0 can only come from ownership.
        world.a |= row.ownedA;
        world.b |= row.ownedB;
        EXPECT_EQ(cart.Allowance(row.item, true), 0u);
    }
}

TEST(StoreAllowance, BonusOfOwnedCampaignsCountsAgainstBoughtUnits) {
    StoreWorld world;
    world.SetMax(19, 5);
    world.a = CAMPAIGN_1 | CAMPAIGN_2; // bonus 2
    world.values[1] = 2;
    StoreCart cart;
    // Bought units count only beyond the bonus: 5 - (2 - 2) = 5. With 4 bought it is 5 - (4 - 2) =
    // 3, and a bonus of 4 brings it back to 5 - (4 - 4) = 5.
    EXPECT_EQ(cart.Allowance(19, true), 5u);
    world.values[1] = 4;
    EXPECT_EQ(cart.Allowance(19, true), 3u);
    world.b = 0x20000; // a third counted content: bonus 4
    EXPECT_EQ(cart.Allowance(19, true), 5u);
    // With no campaign left the answer is 0 for another reason, and CanAdd must name the missing
    // campaign instead of a used-up limit.
    world.a = 0;
    world.b = 0;
    EXPECT_EQ(cart.Allowance(19, true), 0u); // needs some campaign
    EXPECT_EQ(cart.CanAdd(19), STORE_ADD_NEEDS_CAMPAIGN);
}

TEST(StoreAllowance, CountOfAnItemInTheCartIsNotBarredByItsOwnEntry) {
    struct Case {
        const char* label;
        uint32_t item, a, max, count;
        std::initializer_list<uint32_t> others;
        uint32_t set, expected;
    };
    // The weighted row shows the point: with 3 of at most 8 units held, a count of 8 is allowed,
    // not cut to 5. In the last two rows a different entry bars the item, and the count drops to
    // 0.
    const Case cases[] = {
        {"campaign of group 4", 7, 0, 1, 1, {}, 1, 1},
        {"discount campaign of group 2", 31, 0, 1, 1, {}, 1, 1},
        {"bundle", 63, 0, 1, 1, {}, 1, 1},
        {"weighted content", 87, CAMPAIGN_1, 8, 3, {}, 8, 8},
        {"all-or-nothing content", 89, CAMPAIGN_1, 1, 1, {}, 1, 1},
        // Other entries still count.
        {"beside another campaign of its group", 7, 0, 1, 1, {8}, 1, 0},
        {"beside a part it excludes", 89, CAMPAIGN_1, 1, 1, {87}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StoreWorld world;
        world.a = c.a;
        world.SetMax(c.item, c.max);
        StoreCart cart;
        cart.Add(c.item);
        // Starts at 1 because the first add made the entry; these raise its count unchecked.
        for (uint32_t i = 1; i < c.count; ++i)
            cart.Add(c.item);
        for (uint32_t other : c.others)
            cart.Add(other);
        // True even when the allowance cuts the count to 0, as the entry itself stays in the cart.
        ASSERT_TRUE(cart.SetCount(c.item, c.set));
        EXPECT_EQ(cart.Count(c.item), c.expected);
        // With the cart counted, the entry itself leaves nothing more to add.
        EXPECT_EQ(cart.Allowance(c.item, true), 0u);
    }
}

TEST(StoreAllowance, CartOf128UnitsRefusesEveryAdd) {
    StoreWorld world;
    world.SetMax(16, 200);
    StoreCart cart;
    cart.Add(16);
    // One unit below the limit, so the check still passes and the next add reaches exactly 128.
    ASSERT_TRUE(cart.SetCount(16, 127));
    EXPECT_EQ(cart.CanAdd(16), STORE_ADD_OK);
    cart.Add(16);
    EXPECT_EQ(cart.CanAdd(16), STORE_ADD_CART_FULL);
    // The limit covers the cart as a whole, so an item not yet held is refused as well.
    EXPECT_EQ(cart.CanAdd(0), STORE_ADD_CART_FULL);
    // Allowance knows nothing of the unit limit and still reports 72; only CanAdd applies it.
    EXPECT_EQ(cart.Allowance(16, true), 200u - 128u);
}

TEST(StoreAllowance, MoreUnitsInTheCartThanTheMaximumLeaveNothingNotAWrappedCount) {
    StoreWorld world;
    world.SetMax(16, 2);
    world.SetMax(87, 2);
    world.a = CAMPAIGN_1;
    StoreCart cart;
    // Add checks no maximum, which is how 3 units of an item limited to 2 get in.
    for (int i = 0; i < 3; ++i) {
        cart.Add(16);
        cart.Add(87);
    }
    // An unsigned 2 - 3 would give 4294967295, so the rule has to stop at 0.
    EXPECT_EQ(cart.Allowance(16, true), 0u);
    EXPECT_EQ(cart.Allowance(16, false), 2u);
    // Here the excess comes from the account instead of the cart, so leaving out the item's own
    // entry does not help.
    world.values[118] = 9; // a weight above the maximum
    EXPECT_EQ(cart.Allowance(87, false), 0u);
}

TEST(StoreAllowance, RuleTypes) {
    struct Case {
        const char* label;
        uint32_t item;
        uint32_t a;
        std::map<uint16_t, uint16_t> values;
        std::initializer_list<uint32_t> cart;
        uint32_t allowance;
        uint32_t reason;
    };
    // Many rows come in pairs that differ in one input, such as 55 alone and 55 with 54 in the
    // cart. A bare 1 as the reason is STORE_ADD_NOTHING_MORE. In the counting rows, 60 has 3 of 5
    // and leaves 2, while 87 leaves 3 of 8, so its two account values together weigh 5.
    const Case cases[] = {
        {"27 one-time", 27, 0, {}, {}, 1, STORE_ADD_OK},
        {"27 owned", 27, 0, {{15, 1}}, {}, 0, STORE_ADD_NOTHING_MORE},
        {"54 all contents held", 54, 0, {{29, 1}, {30, 1}, {31, 1}, {32, 1}}, {}, 0, 1},
        {"55 needs a campaign or 54", 55, 0, {}, {}, 0, STORE_ADD_NEEDS_PREREQUISITE},
        {"55 with 54 in the cart", 55, 0, {}, {54}, 1, STORE_ADD_OK},
        {"49 barred by 15", 49, CAMPAIGN_1, {{15, 1}}, {}, 0, 1},
        {"50 on its content bit", 50, 0x8, {}, {}, 1, STORE_ADD_OK},
        {"50 with its campaign in the cart", 50, 0, {}, {31}, 1, STORE_ADD_OK},
        {"51 with the wrong campaign", 51, 0, {}, {31}, 0, STORE_ADD_NEEDS_PREREQUISITE},
        {"53 on B high 1", 53, 0, {}, {}, 0, STORE_ADD_NEEDS_PREREQUISITE},
        {"57 needs a campaign", 57, 0, {}, {}, 0, STORE_ADD_NEEDS_CAMPAIGN},
        {"57 with one", 57, CAMPAIGN_2, {}, {}, 1, STORE_ADD_OK},
        {"37 needs the first", 37, CAMPAIGN_2, {}, {}, 0, STORE_ADD_NEEDS_FIRST_CAMPAIGN},
        {"60 counts owned", 60, CAMPAIGN_1, {{89, 3}}, {}, 2, STORE_ADD_OK},
        {"87 weights", 87, CAMPAIGN_1, {{118, 2}, {119, 1}}, {}, 3, STORE_ADD_OK},
        {"88 small weight", 88, CAMPAIGN_1, {{118, 2}}, {}, 2, STORE_ADD_OK},
        {"88 middle weight", 88, CAMPAIGN_1, {{119, 1}}, {}, 1, STORE_ADD_OK},
        {"88 large weight", 88, CAMPAIGN_1, {{119, 2}}, {}, 0, 1},
        {"89 nothing held", 89, CAMPAIGN_1, {}, {}, 1, STORE_ADD_OK},
        {"89 part held", 89, CAMPAIGN_1, {}, {87}, 0, 1},
        {"83 one pair", 83, CAMPAIGN_1, {{112, 1}}, {}, 1, STORE_ADD_OK},
        {"83 two pairs", 83, CAMPAIGN_1, {{112, 1}}, {81}, 0, 1},
        {"70 barred by 99", 70, CAMPAIGN_1, {}, {99}, 0, 1},
        {"70 second way", 70, CAMPAIGN_1, {{99, 1}}, {}, 1, STORE_ADD_OK},
        {"70 both ways held", 70, CAMPAIGN_1, {{99, 1}}, {68}, 0, 1},
        {"99 five parts",
         99,
         CAMPAIGN_1,
         {{98, 1}, {108, 1}, {109, 1}, {99, 1}, {129, 1}},
         {},
         1,
         STORE_ADD_OK},
        {"99 six parts",
         99,
         CAMPAIGN_1,
         {{98, 1}, {108, 1}, {109, 1}, {99, 1}, {101, 1}},
         {},
         0,
         1},
        {"99 part in cart", 99, CAMPAIGN_1, {}, {96}, 0, 1},
        {"93 with a campaign in the cart", 93, 0, {}, {31}, 1, STORE_ADD_OK},
        {"93 without", 93, 0, {}, {}, 0, STORE_ADD_NEEDS_CAMPAIGN},
        {"17 with a campaign", 17, CAMPAIGN_3, {}, {}, 1, STORE_ADD_OK},
        {"17 beside a bundle", 17, CAMPAIGN_3, {}, {64}, 0, 1},
        {"56 needs a campaign", 56, 0, {}, {}, 0, STORE_ADD_NEEDS_CAMPAIGN},
        {"63 two campaigns owned", 63, CAMPAIGN_1 | CAMPAIGN_3, {}, {}, 0, 1},
        {"63 one owned", 63, CAMPAIGN_1, {}, {}, 1, STORE_ADD_OK},
        {"66 barred by 17", 66, 0, {}, {17}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StoreWorld world;
        world.SetMax(60, 5);
        world.SetMax(87, 8);
        world.a = c.a;
        // Replaces all the values, so the account holds exactly what the row lists.
        world.values = c.values;
        StoreCart cart;
        for (uint32_t item : c.cart)
            cart.Add(item);
        // Both are checked because an allowance of 0 does not tell a used-up item from one with an
        // unmet need; the reason does.
        EXPECT_EQ(cart.Allowance(c.item, true), c.allowance);
        EXPECT_EQ(cart.CanAdd(c.item), c.reason);
    }
}

} // namespace storecarttest
} // namespace
