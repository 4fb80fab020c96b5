/*
 * Tests the checkout rules without any window, from raw subtotal bytes to a finished request
 * record. Small builders supply a valid subtotal, card or address, and each test changes only the
 * part it is about. Table tests run their rows under SCOPED_TRACE, so a failure names the row. The
 * record is value-initialised before each write, which lets a test see the fields a kind leaves
 * untouched. Only the last test needs a StoreWorld, because it fills a real cart.
 */
#include "ui/store/storecheckout.h"

#include "base/rtl/str.h"
#include "ui/store/storecart.h"
#include "ui/store/storerequest.h"
#include "ui/store/store_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using storetest::StoreWorld;

std::vector<uint8_t> SubtotalBytes(uint32_t error, uint32_t currency,
                                   std::vector<StoreCardOption> options) {
    // The bytes start as zeros, so parts of the record that a test does not set read as 0.
    std::vector<uint8_t> b(STORE_SUBTOTAL_BYTES, 0);
    // Copies in host byte order, which matches the little-endian reader only on a little-endian
    // host.
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    put(0, error);
    put(8, currency);
    const float amount = 12.5f;
    std::memcpy(b.data() + 16, &amount, 4);
    // The count sits right after the 36 bytes of the purchase part. It is the true size of the
    // list, even where the loop below stops at the 16 slots.
    put(36, uint32_t(options.size()));
    for (uint32_t i = 0; i < options.size() && i < STORE_SUBTOTAL_SLOTS; ++i) {
        put(40 + 4 * i, options[i].cardType);
        // The values start at 104, which is 40 plus 16 kinds of 4 bytes.
        put(104 + 4 * i, uint32_t(options[i].value));
    }
    return b;
}

StoreSubtotal Subtotal(std::vector<StoreCardOption> options) {
    StoreSubtotal s;
    const auto b = SubtotalBytes(0, 1, options);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(StoreSubtotalRead(b.data(), uint32_t(b.size()), &s));
    return s;
}

// Comparing two char16_t pointers would compare addresses; a string object makes the checks
// compare contents.
std::u16string Str(const char16_t* s) {
    return s;
}

TEST(StoreCheckout, SubtotalReadTakesTheOptionsAndRefusesWhatIsOutOfLimits) {
    StoreSubtotal s;
    // Error 34 in the totals does not make the read fail. Reading judges only the form of the
    // bytes, and the page acts on the error.
    auto good = SubtotalBytes(34, 3, {{1, -1}, {8, 42}});
    ASSERT_TRUE(StoreSubtotalRead(good.data(), uint32_t(good.size()), &s));
    EXPECT_EQ(s.totals.error, 34u);
    EXPECT_EQ(s.totals.currency, 3u);
    EXPECT_EQ(s.totals.amount1, 12.5f);
    EXPECT_EQ(s.optionCount, 2u);
    EXPECT_EQ(s.cardKinds[1], 8u);
    EXPECT_EQ(s.optionValues[0], -1);
    EXPECT_EQ(s.optionValues[1], 42);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The count is patched in afterwards, so it alone is out of range while every slot stays zero.
    auto options14 = SubtotalBytes(0, 0, {});
    const uint32_t fourteen = NET_SHOP_CARDS;
    std::memcpy(options14.data() + 36, &fourteen, 4);
    auto huge = options14;
    // The largest count checks that the limit is compared unsigned; as a signed number it would be
    // -1 and pass.
    const uint32_t big = 0xFFFFFFFFu;
    std::memcpy(huge.data() + 36, &big, 4);
    // Each row breaks one limit. The first drops a single byte from a subtotal that was just read
    // with success, so only the length can be at fault.
    const Case cases[] = {
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"currency 4", SubtotalBytes(0, NET_SHOP_CURS, {})},
        {"14 options", options14},
        {"a huge option count", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(StoreSubtotalRead(c.bytes.data(), uint32_t(c.bytes.size()), &s));
    }
    // A full length does not help when there is no data pointer.
    EXPECT_FALSE(StoreSubtotalRead(nullptr, STORE_SUBTOTAL_BYTES, &s));
}

TEST(StoreCheckout, KindListSelectsTheMarkedOptionElseTheFirstAndFillsOnce) {
    StoreCardKinds k;
    StoreCardKindsReset(&k);
    // Both values are -1, so nothing is marked and the first entry is taken.
    ASSERT_TRUE(StoreCardKindsFill(&k, Subtotal({{1, -1}, {2, -1}})));
    EXPECT_EQ(k.entries, 2u);
    EXPECT_EQ(k.selected, 0);

    StoreCardKindsReset(&k);
    // The value 250 differs from -1 and marks the middle option, which makes entry 1 win over the
    // first.
    ASSERT_TRUE(StoreCardKindsFill(&k, Subtotal({{1, -1}, {13, 250}, {7, -1}})));
    EXPECT_EQ(k.selected, 1);
    ASSERT_NE(StoreCardKindsSelected(k), nullptr);
    EXPECT_EQ(StoreCardKindsSelected(k)->cardType, 13u);
    EXPECT_EQ(StoreCardKindsSelected(k)->value, 250);

    // A second subtotal leaves the list alone.
    EXPECT_FALSE(StoreCardKindsFill(&k, Subtotal({{2, -1}})));
    // Entries, data and selection are all checked, since a refused fill must not even reset the
    // list.
    EXPECT_EQ(k.entries, 3u);
    EXPECT_EQ(k.data[0].cardType, 1u);
    EXPECT_EQ(k.selected, 1);
}

TEST(StoreCheckout, UnlistedKindsKeepEachEntryOnItsOwnOption) {
    StoreCardKinds k;
    StoreCardKindsReset(&k);
    // Kinds 3 and 5 are not listed, nor kinds the server must not send.
    ASSERT_TRUE(StoreCardKindsFill(&k, Subtotal({{3, -1}, {0, 5}, {1, -1}, {99, 7}, {5, -1},
                                                 {7, -1}})));
    // Options 2 and 5 are the listed ones, so entryOption is {2, 5}. Kinds 0 and 99 carry marks,
    // but they are skipped before their marks count.
    ASSERT_EQ(k.entries, 2u);
    EXPECT_EQ(k.selected, 0);
    // Entry 1 must lead to option 5, kind 7. Using the entry directly as an option index would
    // give kind 0.
    k.selected = 1;
    ASSERT_NE(StoreCardKindsSelected(k), nullptr);
    EXPECT_EQ(StoreCardKindsSelected(k)->cardType, 7u);

    StoreCardKindsReset(&k);
    // A fill that lists nothing still succeeds; the selection stays at -1 and the lookup gives
    // null.
    ASSERT_TRUE(StoreCardKindsFill(&k, Subtotal({{3, -1}, {0, -1}})));
    EXPECT_EQ(k.entries, 0u);
    EXPECT_EQ(StoreCardKindsSelected(k), nullptr);
}

TEST(StoreCheckout, FieldsFollowTheKind) {
    EXPECT_EQ(StoreCardFields(1) & STORE_CARD_FIELD_EXPIRY, STORE_CARD_FIELD_EXPIRY);
    EXPECT_EQ(StoreCardFields(8) & STORE_CARD_FIELD_NO_START_BOX, STORE_CARD_FIELD_NO_START_BOX);
    EXPECT_EQ(StoreCardFields(9) & STORE_CARD_FIELD_NO_START_BOX, 0u);
    EXPECT_EQ(StoreCardFields(9) & STORE_CARD_FIELD_START, STORE_CARD_FIELD_START);
    // Both bits are masked in and one is expected back, so this proves the bank fields are present
    // and the expiry is absent.
    EXPECT_EQ(StoreCardFields(12) & (STORE_CARD_FIELD_EXPIRY | STORE_CARD_FIELD_BANK),
              STORE_CARD_FIELD_BANK);
    EXPECT_EQ(StoreCardFields(13), STORE_CARD_FIELD_NOTE);
    EXPECT_EQ(StoreCardFields(0), 0u);
    // 14 is the first kind past the last known one.
    EXPECT_EQ(StoreCardFields(14), 0u);
}

// Months are list positions, so this card runs from 04/2021 to 05/2021, one month inside the start
// date rule. The three-digit code suits all kinds but 4 and 5, and the bank fields are empty, so
// kind 12 is incomplete as built.
StoreCardInput Card(uint32_t kind) {
    StoreCardInput in{};
    in.kind = kind;
    in.name = u"A Holder";
    in.number = u"4111111111111111";
    in.code = u"123";
    in.bankA = in.bankB = in.bankC = in.issue = u"";
    in.expiryMonth = 4;
    in.expiryYear = 2021;
    in.startMonth = 3;
    in.startYear = 2021;
    return in;
}

TEST(StoreCheckout, CardCompleteness) {
    struct Case {
        const char* what;
        StoreCardInput in;
        bool complete;
    };
    // Takes the input by value, so a row changes its own copy and no row affects another.
    auto with = [](StoreCardInput in, auto change) {
        change(in);
        return in;
    };
    const Case cases[] = {
        {"no kind", Card(0), false},
        {"kind 13 needs nothing", with(Card(13), [](auto& c) { c.name = u""; }), true},
        {"kind 1, three digits", Card(1), true},
        {"kind 4, three digits", Card(4), false},
        {"kind 4, four digits", with(Card(4), [](auto& c) { c.code = u"1234"; }), true},
        {"no name", with(Card(1), [](auto& c) { c.name = u""; }), false},
        {"no number", with(Card(1), [](auto& c) { c.number = u""; }), false},
        {"start 04/2021 before 05/2021", Card(9), true},
        {"start 05/2021 is not before 05/2021", with(Card(9), [](auto& c) { c.startMonth = 4; }),
         false},
        {"start year after expiry", with(Card(8), [](auto& c) { c.startYear = 2022; }), false},
        {"box left checked skips the dates for kind 9",
         with(Card(9), [](auto& c) { c.startMonth = 4, c.noStartDate = true; }), true},
        {"kind 12 without bank fields", Card(12), false},
        {"kind 12 with bank fields",
         with(Card(12), [](auto& c) { c.bankA = u"a", c.bankB = u"b", c.bankC = u"1"; }), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StoreCardComplete(c.in), c.complete);
    }
}

TEST(StoreCheckout, CardWriteFillsTheKindsFields) {
    StoreCheckoutRequest r{};
    StoreCardInput in = Card(1);
    // Position 2 is March, which the record shows as "03".
    in.expiryMonth = 2;
    in.expiryYear = 2031;
    StoreCardWrite(in, &r);
    EXPECT_EQ(r.cardKind, 1u);
    EXPECT_EQ(Str(r.expiry), u"03/2031");
    EXPECT_EQ(Str(r.cardNumber), u"4111111111111111");
    EXPECT_EQ(Str(r.securityCode), u"123");
    EXPECT_EQ(Str(r.nameOnCard), u"A Holder");
    // Kind 1 has no issue number, so the zero from the initialisation must survive.
    EXPECT_EQ(r.issueNumber, 0u);

    r = StoreCheckoutRequest{};
    in = Card(8);
    in.issue = u"7";
    // For kind 8 the box wins over the start date that Card put in.
    in.noStartDate = true;
    StoreCardWrite(in, &r);
    EXPECT_EQ(r.issueNumber, 7u);
    EXPECT_EQ(r.startMonth, 0u);
    EXPECT_EQ(r.startYear, 0u);

    r = StoreCheckoutRequest{};
    in = Card(9);
    // Far beyond 32 bits, so the value must stop at the maximum instead of wrapping.
    in.issue = u"99999999999999999999999999999999"; // 32 digits
    in.noStartDate = true; // only kind 8 shows the box
    StoreCardWrite(in, &r);
    EXPECT_EQ(r.issueNumber, UINT32_MAX);
    // The checked box is ignored here: position 3 becomes month 4, and 2021 becomes 21.
    EXPECT_EQ(r.startMonth, 4u);
    EXPECT_EQ(r.startYear, 21u);

    r = StoreCheckoutRequest{};
    in = Card(12);
    in.bankA = u"bank a";
    in.bankB = u"bank b";
    in.bankC = u"1234567890123"; // longer than its field
    StoreCardWrite(in, &r);
    // The card still carries an expiry, but a bank kind must not write it.
    EXPECT_EQ(Str(r.expiry), u"");
    EXPECT_EQ(Str(r.bankA), u"bank a");
    // Nine characters remain of thirteen, because the field keeps one place for its terminator.
    EXPECT_EQ(Str(r.bankC), u"123456789");
    EXPECT_EQ(r.startMonth, 0u);
}

TEST(StoreCheckout, DecimalValue) {
    EXPECT_EQ(StoreDecimalValue(u""), 0u);
    EXPECT_EQ(StoreDecimalValue(u"042"), 42u);
    // The largest 32-bit value itself and the next one give the same result, the first by value
    // and the second by the limit.
    EXPECT_EQ(StoreDecimalValue(u"4294967295"), UINT32_MAX);
    EXPECT_EQ(StoreDecimalValue(u"4294967296"), UINT32_MAX);
    EXPECT_EQ(StoreDecimalValue(nullptr), 0u);
}

TEST(StoreCheckout, AddressListOrder) {
    // Leading entries have names out of alphabetical order, such as Spain before Britain, so only
    // the code can explain their place. The lower-case "argentina" must still come before
    // "Belgium".
    const char16_t* order[][2] = {
        {u"__", u"Choose"},  {u"CA", u"Canada"}, {u"FR", u"France"},
        {u"DE", u"Germany"}, {u"IT", u"Italy"},  {u"ES", u"Spain"},
        {u"GB", u"Britain"}, {u"US", u"States"}, {u"AR", u"argentina"},
        {u"BE", u"Belgium"}, {u"ZA", u"south africa"},
    };
    const uint32_t n = sizeof order / sizeof order[0];
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) {
            SCOPED_TRACE(testing::Message() << i << " " << j);
            // Every pair is tried both ways, and each entry against itself, which must give false
            // as sorting needs a strict order.
            EXPECT_EQ(StoreAddressBefore(order[i][0], order[i][1], order[j][0], order[j][1]) != 0,
                      i < j);
        }
}

StoreAddressInput Address(const char16_t* country, const char16_t* state) {
    return {u"1 Road", u"", u"Town", u"", u"", u"12345", country, state};
}

TEST(StoreCheckout, AddressCompleteness) {
    struct Case {
        const char* what;
        StoreAddressInput in;
        bool complete;
    };
    auto with = [](StoreAddressInput in, auto change) {
        change(in);
        return in;
    };
    // The prompt row fills in the other country and still fails, because "__" is not a choice. The
    // "DE" row shows that a leftover "Ot" state asks for nothing outside the US.
    const Case cases[] = {
        {"no country chosen", Address(nullptr, nullptr), false},
        {"the prompt entry", with(Address(u"__", u"CA"), [](auto& a) { a.otherCountry = u"x"; }),
         false},
        {"a country", Address(u"FR", u"CA"), true},
        {"no postal code", with(Address(u"FR", nullptr), [](auto& a) { a.postal = u""; }), false},
        {"no city", with(Address(u"FR", nullptr), [](auto& a) { a.city = u""; }), false},
        {"no line 1", with(Address(u"FR", nullptr), [](auto& a) { a.line1 = u""; }), false},
        {"other country empty", Address(u"Ot", nullptr), false},
        {"other country filled",
         with(Address(u"Ot", nullptr), [](auto& a) { a.otherCountry = u"Elsewhere"; }), true},
        {"US other state empty", Address(u"US", u"Ot"), false},
        {"US other state filled",
         with(Address(u"US", u"Ot"), [](auto& a) { a.otherState = u"Somewhere"; }), true},
        {"other state not shown outside the US", Address(u"DE", u"Ot"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StoreAddressComplete(c.in), c.complete);
    }
}

TEST(StoreCheckout, AddressWrite) {
    StoreCheckoutRequest r{};
    StoreAddressInput in = Address(u"US", u"CA");
    // These strings must stay alive until the write, as the input holds only pointers into them.
    const std::u16string line1(32, u'a'), line2(32, u'b');
    in.line1 = line1.c_str();
    in.line2 = line2.c_str();
    in.otherState = u"hidden";
    StoreAddressWrite(in, &r);
    EXPECT_EQ(Str(r.address), line1 + u"\n" + std::u16string(30, u'b'));
    EXPECT_EQ(Str(r.countryCode), u"US");
    EXPECT_EQ(Str(r.stateCode), u"CA");
    // The state is "CA", so the text typed into the other state edit is hidden and must not be
    // sent.
    EXPECT_EQ(Str(r.otherState), u"");
    EXPECT_EQ(Str(r.city), u"Town");
    EXPECT_EQ(Str(r.postalCode), u"12345");

    r = StoreCheckoutRequest{};
    in = Address(u"FR", u"CA");
    StoreAddressWrite(in, &r);
    EXPECT_EQ(Str(r.address), u"1 Road");
    // The state list still holds "CA", but outside the US the record gets "Ot".
    EXPECT_EQ(Str(r.stateCode), u"Ot");
    EXPECT_EQ(Str(r.countryCode), u"FR");

    r = StoreCheckoutRequest{};
    in = Address(u"Ot", nullptr);
    in.otherCountry = u"Elsewhere";
    StoreAddressWrite(in, &r);
    EXPECT_EQ(Str(r.otherCountry), u"Elsewhere");
    EXPECT_EQ(Str(r.stateCode), u"Ot");

    r = StoreCheckoutRequest{};
    in = Address(u"US", u"Ot");
    in.otherState = u"Somewhere";
    StoreAddressWrite(in, &r);
    EXPECT_EQ(Str(r.stateCode), u"Ot");
    EXPECT_EQ(Str(r.otherState), u"Somewhere");
}

TEST(StoreCheckout, CollectSkipsZeroQuantitiesOnlyForTheSubtotal) {
    StoreWorld world;
    world.SetAllMax(5);
    StoreCart cart;
    ASSERT_TRUE(cart.Add(0));
    ASSERT_TRUE(cart.Add(7));
    ASSERT_TRUE(cart.Add(7));
    ASSERT_TRUE(cart.Add(19));
    // Setting the count to 0 leaves the entry in the cart, which the second collection below
    // confirms.
    ASSERT_TRUE(cart.SetCount(7, 0));
    StoreCheckoutItems items;
    ASSERT_TRUE(StoreCheckoutCollect(cart, true, &items));
    EXPECT_FALSE(items.allCounted);
    // Product 7 drops out and 19 moves up to place 1; ids and quantities must move together.
    ASSERT_EQ(items.count, 2u);
    EXPECT_EQ(items.productIds[0], StoreProductId(0));
    EXPECT_EQ(items.productIds[1], StoreProductId(19));
    EXPECT_EQ(items.quantities[1], 1u);

    // Without skipping, the zero entry keeps its place between the others.
    ASSERT_TRUE(StoreCheckoutCollect(cart, false, &items));
    ASSERT_EQ(items.count, 3u);
    EXPECT_EQ(items.productIds[1], StoreProductId(7));
    EXPECT_EQ(items.quantities[1], 0u);

    ASSERT_TRUE(cart.SetCount(7, 1));
    // With every quantity above 0, skipping removes nothing and allCounted turns true.
    ASSERT_TRUE(StoreCheckoutCollect(cart, true, &items));
    EXPECT_TRUE(items.allCounted);
    EXPECT_EQ(items.count, 3u);
}

} // namespace
