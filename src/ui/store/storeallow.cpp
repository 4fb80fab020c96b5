// How many more units of a store item the account may buy, from what it owns (the log-in
// reply's access masks and account values) and what the cart already holds.
#include "const/consttext.h"
#include "ui/store/storecart.h"

#include <bit>
#include <cstdint>
#include <initializer_list>

namespace storeallow {

struct Rule {
    // Tested by Allowance against both the account's campaigns and the campaign groups in the
    // cart, so a wrong bit here opens or bars the item in both places.
    uint32_t grants; // campaign bits 0x1, 0x2, 0x4 the item contains
    uint32_t bMask;  // tested against the low word of access mask B
    uint32_t bHigh;  // tested against its high word
    uint32_t type;   // also the id of the item's account value
    bool present;
};

constexpr Rule R(uint32_t grants, uint32_t bMask = 0, uint32_t bHigh = 0, uint32_t type = 0) {
    return Rule{grants, bMask, bHigh, type, true};
}
constexpr Rule T(uint32_t type) {
    return R(0, 0, 0, type);
}
constexpr Rule NONE{0, 0, 0, 0, false};

// One row per store item; items without a row may never be bought.
// clang-format off
constexpr Rule RULES[STORE_ITEMS] = {
    R(1), R(1), R(1), R(1), R(1), R(1), R(1),                            // 0-6
    R(2), R(2), R(2), R(2), R(2), R(2), R(2),                            // 7-13
    R(4), R(4),                                                          // 14-15
    R(0, 0x10000), R(0, 0x20000), R(1, 0x20000),                         // 16-18
    T(1), NONE, NONE, NONE, NONE, NONE, NONE, NONE,                      // 19-26
    T(15), T(17), T(18), NONE,                                           // 27-30
    R(1, 0x3F80), R(1, 0x3F80), R(1, 0x3F80), R(1, 0x3F80), R(1, 0x3F80), R(1, 0x3F80), // 31-36
    R(0, 0x3F80), R(0, 0x3F80), R(0, 0x3F80), R(0, 0x3F80), R(0, 0x3F80), R(0, 0x3F80), // 37-42
    R(1, 0x3F80), R(1, 0x3F80), R(1, 0x3F80), R(1, 0x3F80), R(1, 0x3F80), R(1, 0x3F80), // 43-48
    T(28), T(29), T(30), T(31), T(32), T(88), T(33),                     // 49-55
    R(0, 0, 0x2),                                                        // 56
    T(87), T(91), T(92), T(89), T(90), T(93),                            // 57-62
    R(7), R(1, 0x20000), R(2, 0x20000), R(4, 0x20000), R(7, 0x20000),   // 63-67
    T(98), T(99), T(101), T(102), T(103), T(104), T(105), T(106),        // 68-75
    T(107), T(108), T(109), T(110), T(112), T(114), T(115), T(117),      // 76-83
    NONE, NONE, NONE,                                                    // 84-86
    T(118), T(119), T(120), T(121), T(122), T(123), T(124), T(125),      // 87-94
    T(126), T(129), T(130), T(131), T(132),                              // 95-99
};
// clang-format on

struct GroupItems {
    uint32_t group;
    uint32_t items[10];
    // Slots past the count are zero, and 0 is a real item id, so a loop must stop at the count
    // instead of looking for an empty slot.
    uint32_t count;
};
// An item that brings several campaigns stands in each of their groups: 63 is in three rows and 67
// in all four. Adding an item means raising the count beside it, which the compiler does not
// check.
constexpr GroupItems GROUPS[] = {
    {STORE_GROUP_2, {31, 32, 33, 34, 35, 36, 63, 18, 64, 67}, 10},
    {STORE_GROUP_4, {7, 8, 9, 10, 11, 12, 63, 65, 67}, 9},
    {STORE_GROUP_8, {14, 63, 66, 67}, 4},
    {STORE_GROUP_10, {17, 18, 64, 65, 66, 67}, 6},
};
constexpr uint32_t GROUPS_2_4_8 = STORE_GROUP_2 | STORE_GROUP_4 | STORE_GROUP_8;

// Walks the requested groups until an item other than except has units in the cart. Group bits may
// be combined, and STORE_ITEMS as except leaves nothing out, as no row holds that id.
bool HasCampaign(const StoreCart& cart, uint32_t groups, uint32_t except) {
    for (const GroupItems& g : GROUPS) {
        if (!(g.group & groups))
            continue;
        for (uint32_t i = 0; i < g.count; ++i)
            if (g.items[i] != except && cart.Count(g.items[i]))
                return true;
    }
    return false;
}

// What one call reads: nothing is cached between calls.
struct Inputs {
    const StoreCart& cart;
    uint32_t a, bLo, bHi;
    uint32_t k; // the cart's units of the item, when counted
    uint32_t max;
    // The item whose own entry is left out of the cart (STORE_ITEMS: none), so that the count
    // of an item in the cart is never barred by that entry.
    uint32_t self;

    uint32_t V(uint32_t id) const { return StoreCartSvc().GcGetAccountValue(uint16_t(id)); }
    uint32_t C(uint32_t item) const { return item == self ? 0 : cart.Count(item); }
    bool Group(uint32_t groups) const { return HasCampaign(cart, groups, self); }
    bool SomeCampaign() const { return a != 0 || Group(STORE_GROUP_ANY); }
    // max - n, never below 0.
    uint32_t Left(uint64_t n) const { return n < max ? uint32_t(max - n) : 0; }
    // Does not look at max: any nonzero account value, or one unit already in the cart, uses the
    // offer up.
    uint32_t OneTime(uint32_t type) const { return V(type) == 0 && k == 0 ? 1 : 0; }
};

// With the cart, k is the item's count and nothing is hidden, so the answer is what may still be
// added. Without it, k is 0 and the item's own entry is hidden, so the answer is what the cart may
// hold in total. With a maximum of 5 and 2 units in the cart, a plain item gives 3 and 5.
Inputs Read(const StoreCart& cart, uint32_t item, bool withCart) {
    const StoreCartProcs& svc = StoreCartSvc();
    const uint64_t b = svc.GcGetAccountAccessB(0);
    const ConstStoreItem* record = svc.ConstStoreGet(item);
    return Inputs{cart,
                  uint32_t(svc.GcGetAccountAccessA(0)) & 0x3F,
                  uint32_t(b) & 0x33F80,
                  uint32_t(b >> 32) & 3,
                  withCart ? cart.Count(item) : 0,
                  record ? StoreItemMaxCount(*record) : 0,
                  withCart ? STORE_ITEMS : item};
}

// Applies the rule picked by the row's account value id. A pair such as v(101) and c(70) asks
// about one content twice: already on the account, or waiting in the cart. The item numbers must
// match the rows of RULES, so moving a row means changing them here too.
uint32_t ByType(const Inputs& in, uint32_t type) {
    auto v = [&in](uint32_t id) { return in.V(id) != 0; };
    auto c = [&in](uint32_t item) { return in.C(item) != 0; };
    // The one-time rules of the paired contents that also need some campaign.
    auto once = [&in, type]() { return in.OneTime(type) && in.SomeCampaign(); };
    switch (type) {
    case 1: {
        if (!in.SomeCampaign())
            return 0;
        // Each campaign past the first takes two units off the account value. With the three low
        // bits of a and 0x20000 set, owned is 3 and bonus 6, so a value of 8 counts as 2 bought.
        const int64_t owned = std::popcount(in.a & 7) + std::popcount(in.bLo & 0x20000) - 1;
        const int64_t bonus = 2 * (owned > 0 ? owned : 0);
        // Signed and 64 bits wide, so that a value below the bonus goes negative and is clamped to
        // 0 instead of wrapping to a huge count.
        const int64_t bought64 = int64_t(in.V(1)) - bonus;
        const uint64_t bought = bought64 > 0 ? uint64_t(bought64) : 0;
        return in.k + bought < in.max ? in.Left(bought) : 0;
    }
    case 15:
    case 17:
    case 18:
        return in.OneTime(type);
    case 27:
    case 88:
        // Refused once each of the three pairs has a side owned and 32 is owned too; a single gap,
        // such as neither 18 nor 31, leaves the answer to OneTime.
        if ((v(15) || v(29)) && (v(17) || v(30)) && (v(18) || v(31)) && v(32))
            return 0;
        return in.OneTime(type);
    case 28:
        if (v(15) || v(17) || v(18))
            return 0;
        [[fallthrough]];
    case 33:
        return in.a != 0 || in.Group(STORE_GROUP_ANY) || c(54) ? in.OneTime(type) : 0;
    case 29:
    case 30:
    case 31: {
        // n lines up three things: the blocking value 15, 17 or 18, the account bit 0x8, 0x10 or
        // 0x20, and the cart group 0x2, 0x4 or 0x8. Type 30 gives n = 1, so 17, 0x10 and 0x4.
        const uint32_t n = type - 29; // 0, 1, 2
        if (v(n == 0 ? 15 : n == 1 ? 17 : 18))
            return 0;
        if (in.a & (0x8u << n))
            return in.OneTime(type);
        return in.Group(0x2u << n) || c(54) ? in.OneTime(type) : 0;
    }
    case 32:
        if (in.bHi & 1)
            return in.OneTime(type);
        return in.Group(STORE_GROUP_10) || c(54) ? in.OneTime(type) : 0;
    case 89:
    case 90:
    case 91:
    case 92:
    case 93:
        if (!in.SomeCampaign())
            return 0;
        return uint64_t(in.k) + in.V(type) < in.max ? in.Left(in.V(type)) : 0;
    case 98:
    case 99:
        if (!once() || v(132) || c(99))
            return 0;
        return !v(101) && !c(70);
    case 101:
        if (!once() || v(132) || c(99))
            return 0;
        // The pair stays on offer while at least one half is missing from both account and cart,
        // so owning 98 alone does not bar it but owning 98 and 99 does.
        return (!v(99) && !c(69)) || (!v(98) && !c(68));
    case 102:
    case 103:
        return once() && !v(104) && !c(73);
    case 104:
        // Stricter than type 101: either half, on the account or in the cart, bars the pair.
        if (!once() || v(102) || c(71))
            return 0;
        return !v(103) && !c(72);
    case 105:
    case 106:
        return once() && !v(107) && !c(76);
    case 107:
        if (!once() || v(105) || c(74))
            return 0;
        return !v(106) && !c(75);
    case 108:
    case 109:
        if (!once() || v(132) || c(99))
            return 0;
        return !v(110) && !c(79);
    case 110:
        if (!once() || v(132) || c(99))
            return 0;
        return (!v(108) && !c(77)) || (!v(109) && !c(78));
    case 112:
    case 114:
    case 115:
        return once() && !v(117) && !c(83);
    case 117: {
        if (!once())
            return 0;
        // Each bracket is 0 or 1 however the content is held, so one of the three still leaves the
        // set on offer and two do not.
        const int pairs = (v(112) || c(80)) + (v(114) || c(81)) + (v(115) || c(82));
        return pairs < 2;
    }
    case 118:
    case 119: {
        if (!in.SomeCampaign() || v(120) || c(89))
            return 0;
        // Types 118 and 119 draw on one allowance in which a 119 weighs three. One 118 on the
        // account and one item 88 in the cart make w = 4, which leaves one more 119.
        const uint64_t w =
            uint64_t(in.V(118)) + in.C(87) + 3 * uint64_t(in.V(119)) + 3 * uint64_t(in.C(88));
        if (type == 118)
            return w <= 8 ? in.Left(w) : 0;
        return w < 6 ? (w > 2 ? 1 : 2) : 0;
    }
    case 120:
        if (!in.SomeCampaign())
            return 0;
        return !v(118) && !c(87) && !v(119) && !c(88) && !v(120) && !c(89);
    case 121:
    case 122:
        return once() && !v(123) && !c(92);
    case 123:
        if (!once() || v(122) || c(91))
            return 0;
        return !v(121) && !c(90);
    case 124:
    case 125:
        return once() && !v(126) && !c(95);
    case 126:
        if (!once() || v(124) || c(93))
            return 0;
        return !v(125) && !c(94);
    case 129:
    case 130:
        if (!once() || v(132) || c(99))
            return 0;
        return !v(131) && !c(98);
    case 131:
        if (!once() || v(132) || c(99))
            return 0;
        return (!v(129) && !c(96)) || (!v(130) && !c(97));
    case 132: {
        if (!once() || c(69) || c(68) || c(77) || c(78))
            return 0;
        // Counts the six single contents owned, a pair being worth two. Owning 101, 110 and 129
        // gives 2 + 2 + 1 = 5, so 132 is still on offer; 130 as well makes 6 and bars it.
        const int n = v(98) + v(108) + v(109) + v(99) + v(129) + v(130) + 2 * v(131) + 2 * v(110) +
                      2 * v(101);
        return !c(96) && !c(97) && !c(98) && !c(79) && !c(70) && n <= 5;
    }
    default:
        return in.Left(in.k);
    }
}

} // namespace storeallow
using namespace storeallow;

bool StoreCart::HasCampaign(uint32_t groups) const {
    return storeallow::HasCampaign(*this, groups, STORE_ITEMS);
}

// Special items are settled before the general rules, and that order matters: the later mask tests
// would refuse some of them.
uint32_t StoreCart::Allowance(uint32_t item, bool withCart) const {
    if (item >= STORE_ITEMS || !RULES[item].present)
        return 0;
    const Rule& rule = RULES[item];
    const Inputs in = Read(*this, item, withCart);
    // Both grant all three campaigns, so the general test against a further down would refuse an
    // account that owns just one. Here one owned campaign (a & 7 = 1) is allowed and two (a & 7 =
    // 3) are not.
    if (item == 63 || item == 67) {
        if (std::popcount(in.a & 7) >= 2 || in.Group(GROUPS_2_4_8))
            return 0;
        return in.Left(in.k);
    }
    if (((rule.grants & 1) && in.Group(STORE_GROUP_2)) ||
        ((rule.grants & 2) && in.Group(STORE_GROUP_4)) ||
        ((rule.grants & 4) && in.Group(STORE_GROUP_8)))
        return 0;
    if (rule.grants & in.a)
        return 0;
    // Must return before the B tests: these rows carry 0x3F80 like 43 to 48, but the account's
    // bits there do not bar them.
    if (item >= 31 && item <= 36)
        return in.Left(in.k);
    if (item == 57) {
        if (in.a == 0 || in.Group(GROUPS_2_4_8 | STORE_GROUP_10))
            return 0;
        return in.V(rule.type) == 0 ? in.Left(in.k) : 0;
    }
    if (item >= 64 && item <= 66) {
        if (in.C(17) || in.Group(STORE_GROUP_2 << (item - 64)))
            return 0;
        return in.V(rule.type) == 0 ? in.Left(in.k) : 0;
    }
    if ((rule.bMask & in.bLo) || (rule.bHigh & in.bHi))
        return 0;
    // Only items 17 and 18 get this far with 0x20000 in their row, as 64 to 67 returned above. 18
    // is barred by 17 in the cart; 17 is barred by the bundles and needs a campaign owned or in
    // the cart.
    if (rule.bMask & 0x20000) {
        if (rule.grants) {
            const uint32_t bit = rule.grants & 1 ? 0 : rule.grants & 2 ? 1 : 2;
            if (in.C(17) || in.Group(STORE_GROUP_2 << bit))
                return 0;
        } else {
            for (uint32_t bundle : {18u, 64u, 65u, 66u, 67u})
                if (in.C(bundle))
                    return 0;
            if (!(in.a & 7) && !in.Group(GROUPS_2_4_8))
                return 0;
        }
    } else if (rule.bHigh & 0x2) {
        if (!(in.a & 7) && !in.Group(GROUPS_2_4_8))
            return 0;
    }
    // With grants these are items 43 to 48, barred by 18 in the cart. Without, they are 37 to 42,
    // which need the first campaign on the account itself; one waiting in the cart does not count.
    if (rule.bMask & 0x3F80) {
        if (rule.grants)
            return in.C(18) ? 0 : in.Left(in.k);
        return in.a & 1 ? in.Left(in.k) : 0;
    }
    return ByType(in, rule.type);
}

uint32_t StoreCart::CanAdd(uint32_t item) const {
    if (TotalUnits() >= STORE_CART_MAX_UNITS)
        return STORE_ADD_CART_FULL;
    return ItemReason(item);
}

// Once Allowance gives 0, names the missing prerequisite, or STORE_ADD_NOTHING_MORE when that is
// met and something else bars the item. The conditions repeat ones from Allowance and ByType, so a
// change there has to be carried over here.
uint32_t StoreCart::ItemReason(uint32_t item) const {
    if (Allowance(item, true) > 0)
        return STORE_ADD_OK;
    const StoreCartProcs& svc = StoreCartSvc();
    const uint32_t a = uint32_t(svc.GcGetAccountAccessA(0)) & 0x3F;
    const uint32_t bHi = uint32_t(svc.GcGetAccountAccessB(0) >> 32) & 3;
    auto orNeed = [](bool have, uint32_t reason) { return have ? STORE_ADD_NOTHING_MORE : reason; };
    const bool item54 = Count(54) != 0;
    if (item == 17 || item == 56)
        return orNeed((a & 7) || HasCampaign(GROUPS_2_4_8), STORE_ADD_NEEDS_CAMPAIGN);
    if (item == 19 || (item >= 58 && item <= 62) || (item >= 68 && item <= 83) || item == 87 ||
        (item >= 90 && item <= 99))
        return orNeed(a || HasCampaign(STORE_GROUP_ANY), STORE_ADD_NEEDS_CAMPAIGN);
    if (item >= 37 && item <= 42)
        return orNeed(a & 1, STORE_ADD_NEEDS_FIRST_CAMPAIGN);
    if (item == 49 || item == 55)
        return orNeed(a || HasCampaign(STORE_GROUP_ANY) || item54, STORE_ADD_NEEDS_PREREQUISITE);
    if (item >= 50 && item <= 52) {
        const uint32_t n = item - 50;
        return orNeed((a & (0x8u << n)) || HasCampaign(0x2u << n) || item54,
                      STORE_ADD_NEEDS_PREREQUISITE);
    }
    if (item == 53)
        return orNeed((bHi & 1) || HasCampaign(STORE_GROUP_10) || item54,
                      STORE_ADD_NEEDS_PREREQUISITE);
    if (item == 57)
        return orNeed((a & 7) || HasCampaign(GROUPS_2_4_8 | STORE_GROUP_10),
                      STORE_ADD_NEEDS_CAMPAIGN);
    return STORE_ADD_NOTHING_MORE;
}
