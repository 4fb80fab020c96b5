/*
 * Checks how the store decodes catalogue and purchase records, fills its price tables, words its
 * prices and steers its pages. The record tests build byte buffers by hand and pass them to the
 * reader or wrap them as a message for StoreOnAppMessage. For the exchange tests a recorder
 * replaces the frame and network procedures, so a whole step can be compared as an ordered list of
 * texts. That recorder is reached through one static pointer and the price tables outlive a test,
 * so recorders must not overlap and tests that load prices reset them.
 */
#include "ui/store/storeexchange.h"

#include "base/rtl/prop.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/store/store_test_util.h"
#include "ui/store/storecart.h"
#include "ui/store/storerequest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace storeexchangetest {

using storetest::StoreWorld;

// A catalogue record as the transaction layer posts it.
struct CatalogWriter {
    // Zero-filled, so word 0, the error code, means success until a test writes it with Word.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(STORE_CATALOG_BYTES);

    // Stores the low byte first: 0x1234 at index 1 puts 0x34 in byte 4 and 0x12 in byte 5. The
    // index counts words and is not checked, so it must lie inside the record.
    void Word(uint32_t index, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[4 * index + i] = uint8_t(value >> (8 * i));
    }
    void Float(uint32_t index, float value) {
        uint32_t bits;
        // Copies the bit pattern instead of converting it, so NaN and infinity reach the reader
        // unchanged.
        std::memcpy(&bits, &value, sizeof bits);
        Word(index, bits);
    }
    CatalogWriter(uint32_t currency, uint32_t discount, uint32_t count) {
        Word(1, currency);
        Word(2, discount);
        Word(3, count);
    }
    // Entry i: the product and, per currency, the card price and the two phone prices.
    void Entry(uint32_t i, uint32_t product, const float card[4], float phone1, float phone2) {
        // Products take 128 words from word 4, and each price table follows as four runs of 128,
        // one per currency. The card price of entry 77 in currency 3 is word 4 + 128 + 3 * 128 +
        // 77 = 593.
        Word(4 + i, product);
        for (uint32_t c = 0; c < 4; ++c) {
            Float(4 + 128 + c * 128 + i, card[c]);
            // Adding the currency number makes a mixed-up currency visible: a phone1 of 5.0 is
            // read back as 6.0 in currency 1.
            Float(4 + 128 + 512 + c * 128 + i, phone1 + float(c));
            Float(4 + 128 + 1024 + c * 128 + i, phone2 + float(c));
        }
    }
    // The message points into bytes, so the writer must outlive it.
    FrameMsgAppMsg Msg() const {
        return FrameMsgAppMsg{STORE_APP_CATALOG, 0, uint32_t(bytes.size()), bytes.data()};
    }
};

// Builds an answer of four words and five floats, 16 + 20 = 36 bytes. The discount is the third
// float, at byte 24.
std::vector<uint8_t> Purchase(uint32_t error, uint32_t currency, float discount,
                              float amount = 9.99f) {
    std::vector<uint8_t> bytes(STORE_PURCHASE_BYTES);
    const uint32_t words[4] = {error, 7, currency, 1234};
    std::memcpy(bytes.data(), words, sizeof words);
    const float amounts[5] = {amount, amount, discount, 0.0f, 0.0f};
    std::memcpy(bytes.data() + 16, amounts, sizeof amounts);
    return bytes;
}

TEST(StoreCatalog, ReadsTheRecordAndRefusesOneOutsideTheLimits) {
    const float card[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    {
        // 78 is the largest count accepted, since 79 is refused below, so entry 77 is the last
        // usable slot.
        CatalogWriter w(3, 2, 78);
        w.Entry(77, 40, card, 5.0f, 6.0f);
        StoreCatalog catalog;
        ASSERT_TRUE(StoreCatalogRead(w.bytes.data(), uint32_t(w.bytes.size()), &catalog));
        EXPECT_EQ(catalog.currency, 3u);
        EXPECT_EQ(catalog.discount, 2u);
        EXPECT_EQ(catalog.productIds[77], 40u);
        EXPECT_EQ(catalog.card[3][77], 4.0f);
        EXPECT_EQ(catalog.phone1[1][77], 6.0f);
        EXPECT_EQ(catalog.phone2[2][77], 8.0f);
    }
    struct Case {
        const char* label;
        uint32_t currency, discount, count;
        float price;
        uint32_t cut; // bytes short of the record
    };
    // Each case breaks one thing in a record that would otherwise be read. The count near 2^32
    // catches a check that adds to the count in 32 bits: 0xFFFFFFFF + 4 wraps to 3 and would look
    // small.
    const Case cases[] = {
        {"currency 4", 4, 0, 1, 1.0f, 0},
        {"discount state 4", 0, 4, 1, 1.0f, 0},
        {"79 entries", 0, 0, 79, 1.0f, 0},
        {"entry count near 2^32", 0, 0, 0xFFFFFFFF, 1.0f, 0},
        {"negative price", 0, 0, 1, -1.0f, 0},
        {"not a number", 0, 0, 1, NAN, 0},
        {"infinite price", 0, 0, 1, INFINITY, 0},
        {"short record", 0, 0, 1, 1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CatalogWriter w(c.currency, c.discount, c.count);
        const float prices[4] = {c.price, 0.0f, 0.0f, 0.0f};
        w.Entry(0, 1, prices, 0.0f, 0.0f);
        StoreCatalog catalog;
        EXPECT_FALSE(StoreCatalogRead(w.bytes.data(), uint32_t(w.bytes.size()) - c.cut, &catalog));
    }
    // A price past the entry count is never read, so it is not checked.
    CatalogWriter w(0, 0, 1);
    const float bad[4] = {NAN, NAN, NAN, NAN};
    w.Entry(1, 1, bad, 0.0f, 0.0f);
    StoreCatalog catalog;
    EXPECT_TRUE(StoreCatalogRead(w.bytes.data(), uint32_t(w.bytes.size()), &catalog));
}

TEST(StoreCatalog, ProductIdsOfStoreItems) {
    // Pairs of item and expected product. Items may share a product, as 0 and 5 do, and even
    // 0xFFFFFFFF gets an answer, the same 31 as item 100.
    const uint32_t cases[][2] = {
        {0, 1},   {5, 1},   {6, 15},  {7, 2},   {12, 2},  {13, 16},  {19, 3},
        {28, 12}, {30, 22}, {36, 18}, {42, 19}, {48, 20}, {49, 24},  {55, 30},
        {63, 40}, {64, 42}, {70, 48}, {71, 50}, {73, 51}, {79, 57},  {86, 63},
        {87, 65}, {95, 73}, {96, 75}, {97, 74}, {99, 77}, {100, 31}, {0xFFFFFFFF, 31},
        {14, 13}, {15, 17}, {16, 23}, {17, 21}, {18, 32}, {29, 14},  {56, 33},
        {57, 35}, {58, 38}, {59, 39}, {60, 36}, {61, 37}, {62, 41},  {72, 49},
        {80, 59}, {81, 61}, {82, 62}, {83, 64}, {84, 58}, {85, 60},  {98, 76}};
    for (const auto& c : cases)
        EXPECT_EQ(StoreProductId(c[0]), c[1]) << c[0];
}

TEST(StoreCatalog, LoadingFillsEveryItemOfAProductAndKeepsOlderPhonePrices) {
    StoreWorld world;
    // Prices live outside the cart, so whatever an earlier test loaded has to go first.
    StorePricesReset();
    StoreCart cart;
    const float card[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    CatalogWriter first(1, 3, 2);
    first.Entry(0, 1, card, 10.0f, 20.0f);  // items 0 to 5
    first.Entry(1, 16, card, 30.0f, 40.0f); // item 13
    StoreCatalog catalog;
    ASSERT_TRUE(StoreCatalogRead(first.bytes.data(), uint32_t(first.bytes.size()), &catalog));
    StoreCatalogLoad(catalog, &cart);
    EXPECT_EQ(cart.Currency(), 1u);
    EXPECT_EQ(cart.DiscountState(), 3u);
    float out[4];
    for (uint32_t item : {0u, 5u}) {
        StoreCardPrice(item, out);
        EXPECT_EQ(out[3], 4.5f) << item;
    }
    // Half of 1.5. Item 6 below belongs to product 15, which this catalogue lacks, so its price is
    // zero.
    StoreHalfCardPrice(13, out);
    EXPECT_EQ(out[0], 0.75f);
    StoreCardPrice(6, out);
    EXPECT_EQ(out[0], 0.0f);

    // A catalogue without entries still counts as a load: card prices fall back to zero, but phone
    // prices survive. Product 16 was loaded with 30.0 and 40.0, so its first price in currency 2
    // is 30 + 2 = 32 and its second in currency 0 is 40.
    CatalogWriter empty(0, 0, 0);
    ASSERT_TRUE(StoreCatalogRead(empty.bytes.data(), uint32_t(empty.bytes.size()), &catalog));
    StoreCatalogLoad(catalog, &cart);
    StoreCardPrice(0, out);
    EXPECT_EQ(out[3], 0.0f);
    cart.SetPhoneItem(13);
    StorePhonePrice1(cart, out);
    EXPECT_EQ(out[2], 32.0f);
    StorePhonePrice2(cart, out);
    EXPECT_EQ(out[0], 40.0f);
    EXPECT_EQ(cart.PhoneProduct(), 16u);
    StorePricesReset();
}

TEST(StorePriceText, RegularPricesNeedAnExactSalePrice) {
    struct Case {
        float sale;
        uint32_t currency;
        float regular;
    };
    // The currency takes part in the match: 4.49 gives 8.99 in currency 2 but 5.99 in currency 3,
    // and 4.95 has no match in currency 2. A sale price one cent off, such as 4.96, gives 0.0.
    const Case cases[] = {{4.95f, 0, 9.95f}, {4.95f, 1, 9.95f}, {4.99f, 1, 9.99f},
                          {7.49f, 0, 9.99f}, {4.49f, 2, 8.99f}, {6.74f, 2, 8.99f},
                          {4.49f, 3, 5.99f}, {2.99f, 3, 5.99f}, {4.95f, 2, 0.0f},
                          {4.96f, 0, 0.0f},  {4.49f, 4, 0.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(StoreRegularPrice(c.sale, c.currency), c.regular) << c.sale << " " << c.currency;
}

// Coded texts need the text slot of an interactive context.
class StorePriceTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TextRegister();
        m_saved = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        // Buffers are released while the test's context is still current. The saved context is
        // then put back before this one is destroyed, so the current context is not left dangling.
        TextReleaseBuffers();
        PropContextSet(m_saved);
        PropContextDestroy(m_context);
    }
    PropContext* m_saved = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(StorePriceTextTest, AmountsAndPrices) {
    char16_t digits[16];
    // Currency 2 takes a decimal comma and currency 3 a point. Both show two decimals, and
    // thousands are not grouped.
    ASSERT_TRUE(StoreAmountDigits(2, 1234.5f, digits, 16));
    EXPECT_EQ(std::u16string(digits), u"1234,50");
    ASSERT_TRUE(StoreAmountDigits(3, 4.49f, digits, 16));
    EXPECT_EQ(std::u16string(digits), u"4.49");
    // A refusal must also empty the buffer, which still holds 4.49 from the call before. 1e30 is
    // refused too: it needs 31 digits, more than the 16 characters given.
    EXPECT_FALSE(StoreAmountDigits(0, NAN, digits, 16));
    EXPECT_EQ(digits[0], 0);
    EXPECT_FALSE(StoreAmountDigits(0, 1e30f, digits, 16));
    EXPECT_EQ(digits[0], 0);

    const std::u16string euro = TextEncode(34889, TEXT_PARAM_LITERAL1, u"8,99", 0);
    EXPECT_EQ(std::u16string(StoreAmountText(2, 8.99f)), euro);
    EXPECT_EQ(std::u16string(StoreAmountText(1, 8.99f)),
              std::u16string(TextEncode(33142, TEXT_PARAM_LITERAL1, u"8.99", 0)));

    // Currency 0 shows currencies 2 and 3 side by side.
    const StorePrice both{{0.0f, 0.0f, 8.99f, 5.99f}, 0, 0.0f};
    const std::u16string left = TextEncodeAppendId(euro.c_str(), 2);
    const std::u16string right = TextEncode(34891, TEXT_PARAM_LITERAL1, u"5.99", 0);
    EXPECT_EQ(std::u16string(StorePriceText(both)),
              std::u16string(TextConcatCoded(left.c_str(), right.c_str())));

    // With a regular price set, the text becomes a pair: 8.99 goes in as the first coded parameter
    // and the sale price 4.49 as the second.
    const StorePrice sale{{0.0f, 0.0f, 4.49f, 0.0f}, 2, 8.99f};
    const std::u16string saleText = TextEncode(34889, TEXT_PARAM_LITERAL1, u"4,49", 0);
    EXPECT_EQ(std::u16string(StorePriceText(sale)),
              std::u16string(TextEncode(78936, TEXT_PARAM_CODED1, euro.c_str(),
                                        TEXT_PARAM_CODED1 + 1, saleText.c_str(), 0)));
}

// ---------------------------------------------------------------------------------------------
// The conversation

struct Recorder {
    std::vector<std::string> calls;
    uint32_t state = STORE_STATE_LINK;
    // When false, SendToPage still logs the request but reports that no page took it.
    bool pagesExist = true;
    uint32_t fillItems = 2;
    std::u16string linkName, linkPassword;

    // The procedure tables hold plain function pointers, whose lambdas cannot capture, so they
    // find the recorder here. A second live recorder would take over the pointer, and its
    // destructor would leave it null for the first.
    static Recorder*& Current() {
        static Recorder* s_recorder;
        return s_recorder;
    }
    static void Add(const std::string& call) { Current()->calls.push_back(call); }
    static std::string N(uint32_t v) { return std::to_string(v); }

    Recorder() {
        Current() = this;
        // Static, so the pointers given to the install calls stay valid after the constructor
        // returns.
        static constexpr StoreFrameProcs FRAME{
            .GetState = [](uint32_t) { return Current()->state; },
            .Navigate =
                [](uint32_t, uint32_t s) {
                    Add("navigate " + N(s));
                    const bool changed = Current()->state != s;
                    Current()->state = s;
                    return changed;
                },
            .ApplyState = [](uint32_t) { Add("apply"); },
            .SetForward = [](uint32_t, uint32_t s,
                             uint32_t to) { Add("forward " + N(s) + " " + N(to)); },
            .SetNext =
                [](uint32_t, uint32_t next) {
                    Add("next " + N(next));
                    return true;
                },
            .Enable = [](uint32_t, bool enable) { Add(enable ? "enable" : "disable"); },
            .ShowNetCancel = [](uint32_t) { Add("net cancel"); },
            .ShowWait = [](uint32_t, uint32_t child,
                           uint32_t styles) { Add("wait " + N(child) + " " + N(styles)); },
            .SendToPage =
                [](uint32_t, uint32_t child, uint32_t msg, void* record) {
                    Add("page " + N(child) + " " + N(msg));
                    if (!Current()->pagesExist)
                        return false;
                    if (child == STORE_CHILD_LINK_EXISTING) {
                        auto* link = static_cast<StoreLinkRecord*>(record);
                        // A page that fills every character leaves no terminator.
                        for (char16_t& c : link->name)
                            c = u'n';
                        // sizeof counts the terminator too, so the password is properly ended,
                        // unlike the name.
                        std::memcpy(link->password, u"secret", sizeof(u"secret"));
                    }
                    // Filled to the last character like the link name, so the code under test has
                    // to end the text itself.
                    if (child == STORE_CHILD_CREATE_LOGIN) {
                        auto* r = static_cast<StoreAccountRequest*>(record);
                        for (char16_t& c : r->loginName)
                            c = u'x';
                    }
                    if (child == STORE_CHILD_CHECKOUT) {
                        auto* r = static_cast<StoreCheckoutRequest*>(record);
                        r->itemCount = Current()->fillItems;
                    }
                    return true;
                },
            .UpdateCheckout = [](uint32_t) { Add("checkout"); },
            .Close = [](uint32_t) { Add("close"); },
        };
        static constexpr StoreNetProcs NET{
            .RequestOffer = [](uint32_t offer) { Add("offer " + N(offer)); },
            .RequestCatalog =
                [](bool linked) { Add(linked ? "catalog linked" : "catalog unlinked"); },
            .LinkAccount =
                [](const char16_t* name, const char16_t* password) {
                    // Copied up to the terminator, so the texts can still be checked after the
                    // submission has returned.
                    Current()->linkName = name;
                    Current()->linkPassword = password;
                    Add("link");
                },
            .CreateAccount =
                [](const uint32_t*, const char16_t* const* texts) {
                    Current()->linkName = texts[0];
                    Add("create");
                },
            .PayByCard = [](uint32_t count, const uint32_t*, const uint32_t*, const uint32_t*,
                            const void*) { Add("pay " + N(count)); },
            .ResetChapterAccess = [] { Add("chapters"); },
            .Broadcast =
                [](uint32_t msg, void* p1) {
                    // Message numbers are logged relative to 0x20000000 and the pointer as a
                    // number: "broadcast 2 1" is message 0x20000002 with value 1.
                    Add("broadcast " + N(msg - 0x20000000) + " " +
                        N(uint32_t(reinterpret_cast<uintptr_t>(p1))));
                },
            .DestroyChild = [](uint32_t, uint32_t child) { Add("destroy " + N(child)); },
            .ErrorShow =
                [](uint32_t, uint32_t child, uint32_t appMsg, const void* record) {
                    // Only the first word of the record is logged, the error code: "error 30 55
                    // 11" is child 30 for message 55 with code 11. The record must hold at least
                    // four bytes.
                    Add("error " + N(child) + " " + N(appMsg) + " " +
                        N(*static_cast<const uint32_t*>(record)));
                    return 1u;
                },
        };
        StoreFrameInstall(&FRAME);
        StoreNetInstall(&NET);
    }
    ~Recorder() {
        // The tables are replaced before the pointer is cleared, so no recording lambda stays
        // installed without a recorder.
        StoreFrameInstall(nullptr);
        StoreNetInstall(nullptr);
        Current() = nullptr;
    }
};

using Calls = std::vector<std::string>;

// A store with its cart in a recorded world.
struct Session {
    // Members are destroyed in reverse order, so the exchange goes before the cart it points to,
    // and the recorder outlives both.
    StoreWorld world;
    Recorder rec;
    StoreCart cart;
    StoreExchange ex;
    // The pointer refers to a sibling member, so a copied Session would still use the original's
    // cart.
    Session() { ex.cart = &cart; }
};

// The message borrows the words, so the array must outlive it. A smaller byte count imitates a
// cut-off record.
FrameMsgAppMsg Account(const uint32_t (&words)[2], uint32_t bytes = 8) {
    return FrameMsgAppMsg{STORE_APP_ACCOUNT, 0, bytes, words};
}

TEST(StoreExchange, AccountResultChoosesTheCatalogueOrAnErrorBox) {
    struct Case {
        uint32_t error, bytes, modeBefore, modeAfter;
        Calls tail;
    };
    // For a success the first word is enough: 4 bytes pass, while 3 are reported as code 1. Code
    // 176 opens no box; it drops the account mode to none and goes on with the unlinked catalogue.
    // Code 11 opens box 30, whereas 5 opens box 27.
    const Case cases[] = {
        {0, 8, STORE_ACCOUNT_NONE, STORE_ACCOUNT_LINKED, {"catalog linked"}},
        {0, 4, STORE_ACCOUNT_LINKING, STORE_ACCOUNT_LINKING, {"catalog linked"}},
        {176, 8, STORE_ACCOUNT_LINKED, STORE_ACCOUNT_NONE, {"catalog unlinked"}},
        {11, 8, STORE_ACCOUNT_NONE, STORE_ACCOUNT_NONE, {"error 30 55 11"}},
        {5, 8, STORE_ACCOUNT_LINKING, STORE_ACCOUNT_LINKING, {"error 27 55 5"}},
        {0, 3, STORE_ACCOUNT_NONE, STORE_ACCOUNT_NONE, {"error 27 55 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Recorder rec;
        StoreExchange ex;
        ex.accountMode = c.modeBefore;
        const uint32_t words[2] = {c.error, 1001};
        const FrameMsgAppMsg msg = Account(words, c.bytes);
        StoreOnAppMessage(&ex, &msg);
        // Child 24 is the wait overlay that the link and new account submissions put up; it goes
        // whatever the result.
        Calls expected{"destroy 25", "destroy 24"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(rec.calls, expected);
        EXPECT_EQ(ex.accountMode, c.modeAfter);
    }
}

TEST(StoreExchange, CatalogueLeadsToTheStartPageOrBackToThePurchase) {
    struct Case {
        const char* label;
        uint32_t mode, phone, promotion;
        Calls calls;
    };
    // An account that was just linked returns to the purchase, state 0, or state 6 when phoneMode
    // is set, with 8 as its forward target. The others go straight to 8.
    const Case cases[] = {
        {"unlinked", STORE_ACCOUNT_NONE, 0, 0, {"navigate 8", "apply", "enable", "checkout"}},
        {"with the promotion",
         STORE_ACCOUNT_LINKED,
         0,
         1,
         {"navigate 8", "apply", "broadcast 13 0", "enable", "checkout"}},
        {"just linked",
         STORE_ACCOUNT_LINKING,
         0,
         0,
         {"navigate 0", "apply", "forward 0 8", "enable", "checkout"}},
        {"just linked for a phone purchase",
         STORE_ACCOUNT_LINKING,
         1,
         0,
         {"navigate 6", "apply", "forward 6 8", "enable", "checkout"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Session s;
        StoreExchange& ex = s.ex;
        Recorder& rec = s.rec;
        StoreCart& cart = s.cart;
        ex.accountMode = c.mode;
        ex.phoneMode = c.phone;
        ex.showPromotion = c.promotion;
        const CatalogWriter w(2, 1, 0);
        const FrameMsgAppMsg msg = w.Msg();
        StoreOnAppMessage(&ex, &msg);
        EXPECT_EQ(rec.calls, c.calls);
        // The promotion flag is cleared once used. An account that was linking ends in mode 2,
        // just like one already linked.
        EXPECT_EQ(ex.showPromotion, 0u);
        EXPECT_EQ(ex.accountMode, c.mode == STORE_ACCOUNT_NONE ? 0u : 2u);
        EXPECT_EQ(cart.Currency(), 2u);
    }
}

TEST(StoreExchange, RefusedOrMalformedCatalogueLoadsNothingAndOpensItsErrorBox) {
    StoreWorld world;
    StorePricesReset();
    StoreCart cart;
    const float card[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CatalogWriter good(0, 0, 1);
    good.Entry(0, 1, card, 0.0f, 0.0f);
    StoreCatalog catalog;
    ASSERT_TRUE(StoreCatalogRead(good.bytes.data(), uint32_t(good.bytes.size()), &catalog));
    // Loaded first so that a wrong load would show: the bad records carry currency 3 and no price
    // for item 0, while 1.0 and currency 0 must remain.
    StoreCatalogLoad(catalog, &cart);

    struct Case {
        uint32_t error, count;
        std::string box;
    };
    // The server's code 9 is passed on to the box. The record with 79 entries itself reports
    // success, so the box gets code 1 instead.
    const Case cases[] = {{9, 1, "error 28 56 9"}, {0, 79, "error 28 56 1"}};
    for (const Case& c : cases) {
        Recorder rec;
        StoreExchange ex;
        ex.cart = &cart;
        CatalogWriter w(3, 0, c.count);
        w.Word(0, c.error);
        const FrameMsgAppMsg msg = w.Msg();
        StoreOnAppMessage(&ex, &msg);
        EXPECT_EQ(rec.calls, Calls{c.box});
        float out[4];
        StoreCardPrice(0, out);
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_EQ(cart.Currency(), 0u);
    }
    StorePricesReset();
}

TEST(StoreExchange, PurchaseResultConfirmsOrFails) {
    struct Case {
        const char* label;
        uint32_t code;
        std::vector<uint8_t> bytes;
        Calls calls;
        uint32_t discountSeen;
    };
    // Card and phone purchases share this sequence. The overlay goes first, and the last broadcast
    // carries 1 for success, or 0 in the failed list below.
    const Calls confirmed{"destroy 23", "navigate 1", "apply",  "next 11",      "apply",
                          "page 7 70",  "chapters",   "enable", "broadcast 2 1"};
    auto failed = [](const char* box) { return Calls{"destroy 23", box, "broadcast 2 0"}; };
    // The discount counts as seen only after a confirmed purchase with a non-zero third amount:
    // 2.5 gives 1, but the same 2.5 in the refused answer gives 0. The short record is one byte
    // under 36.
    const Case cases[] = {
        {"card purchase", STORE_APP_CARD_PURCHASE, Purchase(0, 1, 2.5f), confirmed, 1},
        {"phone purchase, no discount", STORE_APP_PHONE_PURCHASE, Purchase(0, 3, 0.0f), confirmed,
         0},
        {"refused", STORE_APP_CARD_PURCHASE, Purchase(40, 1, 2.5f), failed("error 29 59 40"), 0},
        {"currency 4", STORE_APP_PHONE_PURCHASE, Purchase(0, 4, 0.0f), failed("error 29 59 1"), 0},
        // The server took the payment: odd amounts are shown as they are, never turned into a
        // failure whose retry would pay again.
        {"amount not a number", STORE_APP_CARD_PURCHASE, Purchase(0, 0, 0.0f, NAN), confirmed, 0},
        {"negative amount", STORE_APP_CARD_PURCHASE, Purchase(0, 0, 0.0f, -5.0f), confirmed, 0},
        {"huge amount", STORE_APP_PHONE_PURCHASE, Purchase(0, 2, 0.0f, 3e38f), confirmed, 0},
        {"infinite discount", STORE_APP_CARD_PURCHASE, Purchase(0, 1, INFINITY), confirmed, 1},
        {"short", STORE_APP_CARD_PURCHASE, std::vector<uint8_t>(35), failed("error 29 59 1"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Session s;
        StoreExchange& ex = s.ex;
        Recorder& rec = s.rec;
        StoreCart& cart = s.cart;
        const FrameMsgAppMsg msg{c.code, 0, uint32_t(c.bytes.size()), c.bytes.data()};
        StoreOnAppMessage(&ex, &msg);
        EXPECT_EQ(rec.calls, c.calls);
        EXPECT_EQ(cart.DiscountSeen(), c.discountSeen);
    }
}

TEST(StoreExchange, RetryOfAnUnreadablePurchaseResultNeverPaysAgain) {
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        Calls retry;
    };
    const Calls pays{"page 5 70", "disable", "wait 23 48", "pay 2"};
    // The error word decides, not whether the whole record is readable. Code 40 with currency 4
    // still says the purchase was refused, so the retry pays. Code 0 with currency 4, or 3 bytes
    // that cannot hold the error word, leave a payment possible, so the retry only enables the
    // page.
    const Case cases[] = {
        {"refused by the server", Purchase(40, 1, 0.0f), pays},
        {"accepted, currency out of range", Purchase(0, 4, 0.0f), {"enable"}},
        {"too short to tell", std::vector<uint8_t>(3), {"enable"}},
        {"refused, currency out of range", Purchase(40, 4, 0.0f), pays},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Session s;
        s.rec.state = STORE_STATE_CHECKOUT;
        const FrameMsgAppMsg msg{STORE_APP_CARD_PURCHASE, 0, uint32_t(c.bytes.size()),
                                 c.bytes.data()};
        StoreOnAppMessage(&s.ex, &msg);
        // Drops the calls made for the answer itself, so the list holds the retry alone.
        s.rec.calls.clear();
        StoreOnErrorNotify(&s.ex, STORE_CHILD_ERROR_PURCHASE, 7);
        EXPECT_EQ(s.rec.calls, c.retry);
        // A readable answer to the next request makes the retry pay again.
        const std::vector<uint8_t> refused = Purchase(40, 1, 0.0f);
        const FrameMsgAppMsg next{STORE_APP_CARD_PURCHASE, 0, uint32_t(refused.size()),
                                  refused.data()};
        StoreOnAppMessage(&s.ex, &next);
        s.rec.calls.clear();
        StoreOnErrorNotify(&s.ex, STORE_CHILD_ERROR_PURCHASE, 7);
        EXPECT_EQ(s.rec.calls, pays);
    }
}

TEST(StoreExchange, ErrorBoxesRetryCloseOrReenable) {
    struct Case {
        const char* label;
        uint32_t child, notify, state, mode;
        Calls calls;
    };
    // Notify 6 dismisses a box and 7 retries. Box 27 serves several requests, so the state tells
    // them apart: dismissing it closes the store in the link states but only enables the page in
    // STORE_STATE_CREATE_LOGIN. Retrying it sends the stored offer again or collects the new
    // account from its pages once more.
    const Case cases[] = {
        {"failed offer dismissed", 27, 6, STORE_STATE_LINK, 0, {"close"}},
        {"failed offer retried", 27, 7, STORE_STATE_LINK, 0, {"net cancel", "offer 77"}},
        {"failed link dismissed", 27, 6, STORE_STATE_LINK_LOGIN, 1, {"close"}},
        {"failed new account dismissed", 27, 6, STORE_STATE_CREATE_LOGIN, 1, {"enable"}},
        {"failed new account retried",
         27,
         7,
         STORE_STATE_CREATE_LOGIN,
         1,
         {"page 9 70", "page 8 70", "disable", "wait 24 32816", "create"}},
        {"failed catalogue dismissed", 28, 6, STORE_STATE_LINK, 0, {"close"}},
        {"failed catalogue retried, linked", 28, 7, STORE_STATE_LINK, 2, {"catalog linked"}},
        {"failed catalogue retried, unlinked", 28, 7, STORE_STATE_LINK, 1, {"catalog unlinked"}},
        {"failed purchase dismissed", 29, 6, STORE_STATE_CHECKOUT, 2, {"enable"}},
        {"refusal dismissed", 30, 6, STORE_STATE_LINK_LOGIN, 1, {"enable"}},
        {"refusal has no retry", 30, 7, STORE_STATE_LINK_LOGIN, 1, {}},
        {"phone box", 31, 6, STORE_STATE_PHONE_PAY, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Recorder rec;
        rec.state = c.state;
        StoreExchange ex;
        ex.offerValue = 77;
        ex.accountMode = c.mode;
        StoreOnErrorNotify(&ex, c.child, c.notify);
        EXPECT_EQ(rec.calls, c.calls);
    }
}

TEST(StoreExchange, SubmissionsSendOnlyWhatThePagesFilled) {
    {
        Recorder rec;
        StoreExchange ex;
        StoreSubmitLinkAccount(&ex);
        EXPECT_EQ(rec.calls, (Calls{"page 11 71", "disable", "wait 24 48", "link"}));
        // The page filled every character, so the last one is given up for the terminator.
        EXPECT_EQ(rec.linkName, std::u16string(STORE_LINK_NAME_CHARS - 1, u'n'));
        EXPECT_EQ(rec.linkPassword, u"secret");
        EXPECT_EQ(ex.accountMode, STORE_ACCOUNT_LINKING);
    }
    {
        Recorder rec;
        // Each submission must stop at the first page that does not answer: nothing is disabled or
        // sent, no overlay appears, and the account mode stays none.
        rec.pagesExist = false;
        StoreExchange ex;
        StoreSubmitLinkAccount(&ex);
        StoreSubmitNewAccount(&ex);
        StoreSubmitCardPurchase(&ex);
        EXPECT_EQ(rec.calls, (Calls{"page 11 71", "page 9 70", "page 5 70"}));
        EXPECT_EQ(ex.accountMode, STORE_ACCOUNT_NONE);
    }
    {
        Recorder rec;
        StoreExchange ex;
        StoreSubmitNewAccount(&ex);
        EXPECT_EQ(rec.calls,
                  (Calls{"page 9 70", "page 8 70", "disable", "wait 24 32816", "create"}));
        EXPECT_EQ(rec.linkName, std::u16string(35, u'x')); // cut at the field's last character
        EXPECT_EQ(ex.accountMode, STORE_ACCOUNT_LINKING);
    }
    // A purchase may carry at most 100 items. With 101 the submission ends once the page has
    // answered, before anything is disabled or the overlay is shown.
    for (uint32_t items : {100u, 101u}) {
        Recorder rec;
        rec.fillItems = items;
        StoreExchange ex;
        StoreSubmitCardPurchase(&ex);
        if (items == 100)
            EXPECT_EQ(rec.calls, (Calls{"page 5 70", "disable", "wait 23 48", "pay 100"}));
        else
            EXPECT_EQ(rec.calls, (Calls{"page 5 70"}));
    }
}

TEST(StoreExchange, StartSendsTheOfferUnderTheOverlay) {
    Recorder rec;
    StoreExchange ex;
    ex.offerValue = 5;
    StoreStartExchange(&ex);
    const uint32_t other[2] = {0, 0};
    // The two zero words would pass as a successful account answer, so only the message number 62
    // keeps this from adding calls.
    const FrameMsgAppMsg ignored{62, 0, 8, other};
    StoreOnAppMessage(&ex, &ignored);
    EXPECT_EQ(rec.calls, (Calls{"net cancel", "offer 5"}));
}

} // namespace storeexchangetest
} // namespace
