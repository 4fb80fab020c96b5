/*
 * Checks the phone payment page and its helpers with recorded calls in place of the real payment
 * services. The plain tests call the address builder and the offer reader directly. The fixture
 * tests open the page for a cart item, deliver an offer as raw message bytes, then look at the
 * frames and at what the page asked for. The recorder is static and so outlives a single test,
 * which is why SetUp clears it before a page opens. An offer has to be delivered before the code
 * panel is used, since the page stays disabled until one arrives.
 */
#include "ui/store/storephone.h"

#include "base/rtl/str.h"
#include "controls/ctledit.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/store/store_test_util.h"
#include "ui/store/storecart.h"
#include "ui/store/storeexchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace storephonetest {

using storetest::StoreWorld;

TEST(StorePhoneRules, ProviderPagesByKindRowAndItem) {
    ASSERT_TRUE(StorePhoneSetHost("https://pay.example"));
    struct Case {
        uint32_t page, row, item;
        const char* url; // null: no page
    };
    // Beside the good entries stand the refusals: a phone item with no page in that row, an item
    // outside the phone items, a row past 2 and a page kind past 2. The row alone can change the
    // page: item 19 has terms page 911 in row 1 and 941 in row 2.
    const Case cases[] = {
        {STORE_PHONE_PAGE_TERMS, 1, 19, "https://pay.example/terms.aspx?PageID=911"},
        {STORE_PHONE_PAGE_TERMS, 0, 37, "https://pay.example/terms.aspx?PageID=922"},
        {STORE_PHONE_PAGE_PRIVACY, 0, 42, "https://pay.example/privacy.aspx?PageID=922"},
        {STORE_PHONE_PAGE_SUPPORT, 1, 53, "https://pay.example/support.aspx?PageID=2130"},
        {STORE_PHONE_PAGE_TERMS, 2, 19, "https://pay.example/terms.aspx?PageID=941&langID=2"},
        {STORE_PHONE_PAGE_PRIVACY, 2, 55, "https://pay.example/privacy.aspx?PageID=2105&langID=2"},
        {STORE_PHONE_PAGE_TERMS, 0, 55, nullptr}, // an empty entry of row 0
        {STORE_PHONE_PAGE_TERMS, 1, 18, nullptr}, // not a phone item
        {STORE_PHONE_PAGE_TERMS, 3, 19, nullptr},
        {3, 1, 19, nullptr},
    };
    for (const Case& c : cases) {
        // The buffer starts with a known word, so a refused lookup that still wrote something
        // would show.
        char url[128] = "untouched";
        EXPECT_EQ(StorePhonePageUrl(c.page, c.row, c.item, url, sizeof url), c.url != nullptr)
            << c.page << " " << c.row << " " << c.item;
        EXPECT_STREQ(url, c.url ? c.url : "untouched");
    }
    // The address has 41 characters and needs a terminator, so 16 bytes cannot hold it. A
    // shortened link would lead elsewhere, hence the refusal.
    char small[16] = "untouched";
    EXPECT_FALSE(StorePhonePageUrl(STORE_PHONE_PAGE_TERMS, 1, 19, small, sizeof small))
        << "an address that does not fit is not cut";
    EXPECT_STREQ(small, "untouched");

    for (const char* bad : {"http://pay.example", "https://pay.example/path", "https://a b",
                            "https://pay.example?x=1", "javascript:alert(1)", ""})
        EXPECT_FALSE(StorePhoneSetHost(bad)) << bad;
    // The host set at the top must have survived the refusals above.
    char url[128];
    ASSERT_TRUE(StorePhonePageUrl(STORE_PHONE_PAGE_TERMS, 1, 19, url, sizeof url));
    EXPECT_STREQ(url, "https://pay.example/terms.aspx?PageID=911")
        << "a refused host keeps the old";
}

// Lays out an offer as it travels: error at byte 0, currency at 4, the value at 8 left zero, then
// three text fields of fixed room. Room that a text does not fill stays zero.
std::vector<uint8_t> OfferBytes(uint32_t error, uint32_t currency, const char16_t* country,
                                const char16_t* text1, const char16_t* text0) {
    std::vector<uint8_t> b(STORE_PHONE_OFFER_BYTES, 0);
    std::memcpy(b.data(), &error, 4);
    std::memcpy(b.data() + 4, &currency, 4);
    uint32_t at = 12;
    // The order is that of the message: country starts at byte 12, text1 at 12 + 8 = 20, text0 at
    // 20 + 40 = 60, and the end is 92, which is STORE_PHONE_OFFER_BYTES.
    for (auto [text, chars] :
         {std::pair{country, STORE_PHONE_COUNTRY_CHARS}, std::pair{text1, STORE_PHONE_TEXT1_CHARS},
          std::pair{text0, STORE_PHONE_TEXT0_CHARS}}) {
        // A text that fills its field gets no terminator, and a longer one is cut at the field's
        // end.
        for (uint32_t i = 0; i < chars && text[i]; ++i)
            std::memcpy(b.data() + at + 2 * i, &text[i], 2);
        at += 2 * chars;
    }
    return b;
}

TEST(StorePhoneRules, OfferReaderChecksLengthAndCurrency) {
    StorePhoneOffer o{};
    // The middle text has exactly 20 characters, so its field carries no terminator and the reader
    // has to supply one from the extra element of the struct.
    auto bytes = OfferBytes(0, 3, u"DE", u"12345678901234567890", u"SEND");
    ASSERT_TRUE(StorePhoneOfferRead(bytes.data(), uint32_t(bytes.size()), &o));
    EXPECT_EQ(o.currency, 3u);
    EXPECT_EQ(std::u16string(o.country), u"DE");
    EXPECT_EQ(std::u16string(o.text1), u"12345678901234567890") << "a full field stays whole";
    EXPECT_EQ(std::u16string(o.text0), u"SEND");
    // One byte short, 91 instead of 92, is the nearest length that must fail.
    EXPECT_FALSE(StorePhoneOfferRead(bytes.data(), uint32_t(bytes.size() - 1), &o));
    EXPECT_FALSE(StorePhoneOfferRead(nullptr, 0, &o));
    // NET_SHOP_CURS is the first value past the valid currencies, so this checks the boundary
    // itself.
    bytes = OfferBytes(0, NET_SHOP_CURS, u"GB", u"", u"");
    EXPECT_FALSE(StorePhoneOfferRead(bytes.data(), uint32_t(bytes.size()), &o));
}

// The members are static because the recording lambdas must convert to plain function pointers and
// so cannot capture a test object.
struct Calls {
    static inline std::vector<std::pair<uint32_t, uint32_t>> offers;
    static inline std::vector<std::pair<uint32_t, std::u16string>> codes;
    static inline std::vector<std::string> urls;
    static inline std::vector<uint32_t> broadcasts;
};

class StorePhoneTest : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        Calls::offers.clear();
        Calls::codes.clear();
        Calls::urls.clear();
        Calls::broadcasts.clear();
        // Static storage keeps the table valid after SetUp returns, whether or not the page's code
        // holds on to the pointer.
        static constexpr StorePhoneProcs PROCS{
            .RequestOffer = [](uint32_t product,
                               uint32_t flag) { Calls::offers.emplace_back(product, flag); },
            .PayByPhone =
                [](uint32_t product, uint32_t flag, uint32_t value, const char16_t* code) {
                    // The flag and the value are the same for each payment these tests make, so
                    // they are checked here and not recorded.
                    EXPECT_EQ(flag, 0u);
                    EXPECT_EQ(value, 1u);
                    Calls::codes.emplace_back(product, code);
                },
            .OpenUrl =
                [](const char* url) {
                    Calls::urls.emplace_back(url);
                    return true;
                },
            .Broadcast = [](uint32_t msg, void*) { Calls::broadcasts.push_back(msg); },
        };
        StorePhoneInstall(&PROCS);
        ASSERT_TRUE(StorePhoneSetHost("https://pay.example"));
        m_host.Open(&m_cart, {});
        m_holder.Open(m_parent, true);
    }
    void TearDown() override {
        // The page goes before the cart host, the reverse of SetUp, and the real services come
        // back only once the page that could call them is closed.
        m_holder.Close();
        m_host.Close();
        StorePhoneInstall(nullptr);
        DlgTest::TearDown();
    }
    uint32_t Open(uint32_t item) {
        // The item has to be in the cart first, because the page asks for its offer while it is
        // being created.
        m_cart.SetPhoneItem(item);
        return m_page = m_holder.Page(StorePhonePayProc, 14);
    }
    void Offer(uint32_t error, uint32_t currency, const char16_t* country) {
        auto b = OfferBytes(error, currency, country, u"TEXT 8000", u"CODE");
        // The message only points at the bytes, so the vector must live until Deliver returns.
        FrameMsgAppMsg msg{STORE_APP_PHONE_OFFER, 0, uint32_t(b.size()), b.data()};
        Deliver(m_page, FRAME_MSG_APP_MSG, &msg, nullptr);
    }
    // Looks in the panel of method 1, the one these tests expect an offer to show.
    uint32_t Panel(uint32_t code) const {
        return FrameGetChild(FrameGetChild(m_page, STORE_PHONE_PANEL1), code);
    }
    // Acts as a click on a link by sending the parent the notification that the markup control
    // would send.
    void Link(uint32_t code) {
        FrameNotifyParent(Panel(code), CTL_TEXTML_NOTIFY_ANCHOR_CLICK, nullptr, nullptr);
    }

    StoreWorld m_world;
    StoreCart m_cart;
    storetest::CartHost m_host;
    storetest::PageHolder m_holder;
    uint32_t m_page = 0;
};

TEST_F(StorePhoneTest, OpeningAsksForTheSecondMethodAndTheOfferShowsItsPanel) {
    ASSERT_NE(Open(19), 0u);
    ASSERT_EQ(Calls::offers.size(), 1u) << "asked at once";
    // The product id comes from the item through StoreProductId, and the method flag for method 1
    // is 0.
    EXPECT_EQ(Calls::offers[0], (std::pair<uint32_t, uint32_t>{StoreProductId(19), 0}));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_page, STORE_PHONE_TILE0))) << "no choice shown";
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_page, STORE_PHONE_TILE1)));
    EXPECT_FALSE(FrameIsEnabled(m_page)) << "waiting for the offer";
    EXPECT_NE(FrameGetChild(m_page, STORE_PHONE_WAIT), 0u);

    // The offer ends the wait: the page is enabled again, the wait frame is destroyed and the
    // panel of method 1 appears.
    Offer(0, 1, u"GB");
    EXPECT_TRUE(FrameIsEnabled(m_page));
    EXPECT_FALSE(Alive(FrameGetChild(m_page, STORE_PHONE_WAIT)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(m_page, STORE_PHONE_PANEL1)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_page, STORE_PHONE_PANEL0)));
    EXPECT_FALSE(FrameIsShown(Panel(STORE_PHONE_STEPS_LINK))) << "no step pictures for method 1";
    Link(STORE_PHONE_TERMS);
    Link(STORE_PHONE_SUPPORT);
    EXPECT_EQ(Calls::urls,
              (std::vector<std::string>{"https://pay.example/terms.aspx?PageID=911",
                                        "https://pay.example/support.aspx?PageID=911"}));

    // An offer for "DE" moves every link to the German pages.
    Offer(0, 1, u"DE");
    // The country of the latest offer picks the row: "GB" left the links on row 1 with page 911,
    // "DE" moves them to row 2 with page 941 and its language argument.
    Link(STORE_PHONE_PRIVACY);
    EXPECT_EQ(Calls::urls.back(), "https://pay.example/privacy.aspx?PageID=941&langID=2");
}

TEST_F(StorePhoneTest, ACodeIsSentOnceTypedAndThePanelResetsOnTheResult) {
    ASSERT_NE(Open(19), 0u);
    Offer(0, 0, u"GB");
    const uint32_t submit = Panel(STORE_PHONE_SUBMIT), code = Panel(STORE_PHONE_CODE);
    ASSERT_NE(submit, 0u);
    EXPECT_FALSE(FrameIsEnabled(submit)) << "nothing typed";
    // The text is set by code, so the test sends the field's notification itself to make the panel
    // look at the text again.
    CtlEditSetText(code, u"4");
    FrameNotifyParent(code, 6, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(submit)) << "the first character enables it";
    CtlEditSetText(code, u"");
    FrameNotifyParent(code, 6, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(submit));
    CtlEditSetText(code, u"48151623");
    FrameNotifyParent(code, 6, nullptr, nullptr);

    // One press must do three things: broadcast the wait message, send the code once, and lock
    // both field and button so that the same code cannot be sent twice.
    FrameNotifyParent(submit, 6, nullptr, nullptr);
    EXPECT_EQ(Calls::broadcasts, (std::vector<uint32_t>{STORE_MSG_PURCHASE_WAIT}));
    ASSERT_EQ(Calls::codes.size(), 1u);
    EXPECT_EQ(Calls::codes[0].first, StoreProductId(19));
    EXPECT_EQ(Calls::codes[0].second, u"48151623");
    EXPECT_FALSE(FrameIsEnabled(submit));
    EXPECT_FALSE(FrameIsEnabled(code));

    // This goes out through the frame system, not through the recorder, so the open panel receives
    // it.
    FrameBroadcastMsg(STORE_MSG_PURCHASE_RESULT, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(code));
    // Starting with a letter proves that the empty text was really read from the field.
    char16_t text[8] = u"x";
    CtlEditGetText(code, 8, text);
    EXPECT_EQ(text[0], 0) << "the code is emptied";
    EXPECT_FALSE(FrameIsEnabled(submit));
}

TEST_F(StorePhoneTest, FailedAndUnreadableOffersGoToTheStoreAndANewItemAsksAgain) {
    ASSERT_NE(Open(19), 0u);
    auto& notices = storetest::PageHolder::s_notices;
    Offer(5, 0, u"GB");
    ASSERT_EQ(notices.size(), 1u);
    // The notice carries the child code 14 that Open gave the page, the failure code 6 and the
    // offer's error 5.
    EXPECT_EQ(notices[0], (storetest::PageHolder::Notice{14, 6, 5}));
    EXPECT_TRUE(FrameIsEnabled(m_page));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_page, STORE_PHONE_PANEL1)));

    // The error sent here is 0, yet the notice must carry a nonzero one, so that the store does
    // not take the unusable offer for a success.
    Offer(0, NET_SHOP_CURS, u"GB");
    ASSERT_EQ(notices.size(), 2u) << "an offer in no known currency is not used";
    EXPECT_NE(notices[1].p1, 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_page, STORE_PHONE_PANEL1)));

    // The cart changes before the broadcast, as both must name the same item. The second request
    // joins the one made on opening, hence the count of two.
    m_cart.SetPhoneItem(55);
    FrameBroadcastMsg(STORE_MSG_PAY_BY_PHONE, reinterpret_cast<void*>(55), nullptr);
    ASSERT_EQ(Calls::offers.size(), 2u);
    EXPECT_EQ(Calls::offers[1].first, StoreProductId(55));
}

} // namespace storephonetest
} // namespace
