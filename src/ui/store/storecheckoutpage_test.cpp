/*
 * Drives the checkout page from outside and checks what comes back. Each test opens a page under a
 * holder frame, then types and chooses in its entries, delivers subtotals as app messages and
 * advances the frame timers. The results are read from the holder's notices, the child frames and
 * the request record the page fills. The page's calls to outside services go to functions that
 * note them in static lists. Order matters: the service table is installed before the page opens,
 * and the card kinds are listed only once a ready subtotal has arrived.
 */
#include "ui/store/storecheckoutpage.h"

#include "base/rtl/str.h"
#include "controls/ctldropdown.h"
#include "controls/ctledit.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/store/store_test_util.h"
#include "ui/store/storecart.h"
#include "ui/store/storecheckout.h"
#include "ui/store/storerequest.h"
#include "ui/root/uistate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace storecheckoutpagetest {

using storetest::StoreWorld;

// The members are static because StoreCheckoutProcs holds plain function pointers: a lambda with
// captures would not convert to one. They therefore outlive a test, and SetUp has to clear them.
struct Seen {
    static inline std::vector<std::vector<uint32_t>> requests; // product ids, then counts
    static inline std::vector<uint32_t> errors;                // child codes of error boxes
};

// Holds the cart, its host and the holder frame that a page is opened in. Every test starts with
// an empty call log and the recording services installed.
class StoreCheckoutPageTest : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        Seen::requests.clear();
        Seen::errors.clear();
        // Static storage keeps the table alive after SetUp returns, while the page still calls
        // through it. The fixed year makes the expiry text in the record independent of the clock.
        static constexpr StoreCheckoutProcs PROCS{
            .RequestSubtotal =
                [](uint32_t count, const uint32_t* ids, const uint32_t* counts) {
                    // One request becomes one flat row: ids a and b with counts 1 and 3 are stored
                    // as {a, b, 1, 3}.
                    std::vector<uint32_t> r(ids, ids + count);
                    r.insert(r.end(), counts, counts + count);
                    Seen::requests.push_back(r);
                },
            .ErrorShow =
                [](uint32_t, uint32_t child, uint32_t, const void*) {
                    Seen::errors.push_back(child);
                    return 0u;
                },
            .CurrentYear = [] { return 2026u; },
        };
        StoreCheckoutInstall(&PROCS);
        m_world.SetAllMax(5);
        m_host.Open(&m_cart, {});
        m_holder.Open(m_parent);
    }
    void TearDown() override {
        // Closes in the reverse order of SetUp. The default services go back only after holder and
        // host are closed, so nothing done while closing reaches the real ones.
        m_holder.Close();
        m_host.Close();
        StoreCheckoutInstall(nullptr);
        DlgTest::TearDown();
    }
    static std::vector<storetest::PageHolder::Notice>& Notices() {
        return storetest::PageHolder::s_notices;
    }
    // Creates the page as child 5 of the holder, which collects its notices. Cart contents are
    // added before this call in the tests that need them.
    uint32_t Open() {
        m_page = FrameCreate(m_holder.frame, 0, 5, StoreCheckoutProc, nullptr, nullptr);
        FrameSetRect(m_page, {0, 0}, {800, 600});
        return m_page;
    }
    // Builds a subtotal reply byte by byte and delivers it as the server message would arrive. The
    // error is at byte 0, the option count at 36, the card types from 40 and the values from 104,
    // four bytes each. The third option thus has its type at 48 and its value at 112. The gap
    // between the two arrays is 64 bytes, so a test may pass at most 16 options.
    void Subtotal(uint32_t error, std::vector<StoreCardOption> options) {
        std::vector<uint8_t> b(STORE_SUBTOTAL_BYTES, 0);
        auto put = [&](uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
        put(0, error);
        put(36, uint32_t(options.size()));
        for (uint32_t i = 0; i < options.size(); ++i) {
            put(40 + 4 * i, options[i].cardType);
            put(104 + 4 * i, uint32_t(options[i].value));
        }
        // The message only points at the local buffer, so the bytes are valid just for the length
        // of the Deliver call.
        FrameMsgAppMsg msg{STORE_APP_SUBTOTAL, 0, uint32_t(b.size()), b.data()};
        Deliver(m_page, FRAME_MSG_APP_MSG, &msg, nullptr);
    }
    // The entry has to be named as well as the child, because the two entries number their
    // children from 0 independently: STORE_CARD_NAME and STORE_ADDRESS_LINE1 are the same code.
    uint32_t Part(uint32_t entry, uint32_t code) const {
        return FrameGetChild(FrameGetChild(m_page, entry), code);
    }
    // Types into an edit of an entry, as the player does.
    void Type(uint32_t entry, uint32_t code, const char16_t* text) {
        const uint32_t edit = Part(entry, code);
        ASSERT_NE(edit, 0u) << code;
        CtlEditSetText(edit, text);
        // The text was set from code, so the edit's notice 6 is sent by hand to make the entry
        // look at its fields again.
        FrameNotifyParent(edit, 6, nullptr, nullptr);
    }
    // Selects by item data and not by position, so the tests keep working when the list order
    // changes. As in Type, the selection is set first and the notice follows, since the entry
    // reads the list when it is told. A missing entry fails the test.
    void Choose(uint32_t entry, uint32_t code, uint32_t data) {
        const uint32_t list = Part(entry, code);
        ASSERT_NE(list, 0u) << code;
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemData(list, int32_t(i)) == data) {
                CtlDropListSetSelection(list, int32_t(i));
                FrameNotifyParent(list, 6, reinterpret_cast<void*>(uintptr_t(i)), nullptr);
                return;
            }
        FAIL() << "no entry " << data << " in " << code;
    }
    // The last ready notice of the page; -1 without one.
    static int LastReady() { return int(storetest::PageHolder::Last(STORE_CHECKOUT_NOTIFY_READY)); }
    // Walks the country table up to its null end. The index returned is also the item data of that
    // country in the list, which is what Choose looks for. An unknown code gives the prompt's
    // data, which is no table index.
    static uint32_t Country(const char16_t* code) {
        for (uint32_t i = 0; ConstCountryGetCode(i); ++i)
            if (StrCmp(ConstCountryGetCode(i), code) == 0)
                return i;
        return STORE_ADDRESS_PROMPT;
    }
    // Enters what the page needs to be ready, apart from the card kind, which comes from a
    // subtotal. The second address line, the states and the dates are left as they opened.
    void FillEverything() {
        Type(STORE_CHECKOUT_CHILD_CARD, STORE_CARD_NAME, u"A Holder");
        Type(STORE_CHECKOUT_CHILD_CARD, STORE_CARD_NUMBER, u"4111111111111111");
        Type(STORE_CHECKOUT_CHILD_CARD, STORE_CARD_CODE, u"123");
        Type(STORE_CHECKOUT_CHILD_ADDRESS, STORE_ADDRESS_LINE1, u"1 Road");
        Type(STORE_CHECKOUT_CHILD_ADDRESS, STORE_ADDRESS_CITY, u"Town");
        Type(STORE_CHECKOUT_CHILD_ADDRESS, STORE_ADDRESS_POSTAL, u"12345");
        Choose(STORE_CHECKOUT_CHILD_ADDRESS, STORE_ADDRESS_COUNTRIES, Country(u"FR"));
    }

    StoreWorld m_world;
    StoreCart m_cart;
    storetest::CartHost m_host;
    storetest::PageHolder m_holder;
    // Set by Open; stays 0 in the confirmation test, which keeps its page in a local variable.
    uint32_t m_page = 0;
};

// Follows the subtotal from the first request through a not-ready reply, a good one, an error and
// a reply that is too short.
TEST_F(StoreCheckoutPageTest, SubtotalIsAskedForUntilReadyAndLeavesOutZeroQuantities) {
    ASSERT_TRUE(m_cart.Add(0));
    ASSERT_TRUE(m_cart.Add(19));
    // The item gets quantity 0 after it was added, so the request must hold one id and one count,
    // not two of each.
    ASSERT_TRUE(m_cart.SetCount(19, 0));
    ASSERT_NE(Open(), 0u);
    EXPECT_TRUE(Seen::requests.empty()) << "the first request waits for the timer";
    FrameTimerAdvance(0.01f);
    ASSERT_EQ(Seen::requests.size(), 1u);
    EXPECT_EQ(Seen::requests[0], (std::vector<uint32_t>{StoreProductId(0), 1}));

    // The reply carries an option on purpose: it must be ignored as long as the error says not
    // ready.
    Subtotal(STORE_SUBTOTAL_NOT_READY, {{1, -1}});
    EXPECT_EQ(CtlDropListGetCount(Part(STORE_CHECKOUT_CHILD_CARD, STORE_CARD_KINDS)), 0u)
        << "kinds are listed only from a subtotal that is ready";
    // Half a second is short of STORE_CHECKOUT_RETRY_SECONDS; with the next step 1.1 seconds have
    // passed, and the second request is due.
    FrameTimerAdvance(0.5f);
    EXPECT_EQ(Seen::requests.size(), 1u);
    FrameTimerAdvance(0.6f);
    EXPECT_EQ(Seen::requests.size(), 2u) << "asked again after a second";

    // Three options go in and two kinds are listed, with the first one selected without any choice
    // by the player.
    Subtotal(0, {{3, -1}, {1, -1}, {7, -1}});
    const uint32_t kinds = Part(STORE_CHECKOUT_CHILD_CARD, STORE_CARD_KINDS);
    EXPECT_EQ(CtlDropListGetCount(kinds), 2u);
    EXPECT_EQ(CtlDropListGetSelection(kinds), 0);

    // Unlike the not-ready code, this error brings up the error child instead of waiting for
    // another try.
    Subtotal(11, {});
    EXPECT_EQ(Seen::errors, (std::vector<uint32_t>{STORE_CHECKOUT_CHILD_ERROR}));
    // 20 bytes end before the option count at byte 36, so the reply cannot be read as a subtotal.
    std::vector<uint8_t> shortReply(20, 0);
    FrameMsgAppMsg msg{STORE_APP_SUBTOTAL, 0, uint32_t(shortReply.size()), shortReply.data()};
    Deliver(m_page, FRAME_MSG_APP_MSG, &msg, nullptr);
    EXPECT_EQ(Seen::errors.size(), 2u) << "an unreadable subtotal is shown as failed";
}

TEST_F(StoreCheckoutPageTest, ClosingTheRealErrorBoxAsksAgain) {
    // Requests are still recorded, but the error box is the real one, so that its button and its
    // closing can be tested.
    static constexpr StoreCheckoutProcs REAL_BOX{
        .RequestSubtotal =
            [](uint32_t count, const uint32_t* ids, const uint32_t* counts) {
                std::vector<uint32_t> r(ids, ids + count);
                r.insert(r.end(), counts, counts + count);
                Seen::requests.push_back(r);
            },
        .ErrorShow =
            [](uint32_t frame, uint32_t child, uint32_t appMsg, const void* record) {
                return UiScreens().ErrorShow(frame, child, appMsg, record);
            },
        .CurrentYear = [] { return 2026u; },
    };
    // Replaces the table from SetUp, and does so before Open, so the page never runs with the
    // recording ErrorShow.
    StoreCheckoutInstall(&REAL_BOX);
    ASSERT_TRUE(m_cart.Add(0));
    ASSERT_NE(Open(), 0u);
    FrameTimerAdvance(0.01f);
    ASSERT_EQ(Seen::requests.size(), 1u);

    Subtotal(11, {});
    const uint32_t box = FrameGetChild(m_page, STORE_CHECKOUT_CHILD_ERROR);
    ASSERT_NE(box, 0u);
    const uint32_t dialog = FrameGetChild(box, 0);
    ASSERT_NE(dialog, 0u);
    // The dialog is child 0 of the box; its OK notice stands in for a press of the button.
    FrameNotifyParent(dialog, DLG_MSG_NOTIFY_OK, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(box)) << "the box closes on its button";
    // No timer is advanced between the notice and this check, so the second request comes from the
    // closing itself and not from a retry.
    EXPECT_EQ(Seen::requests.size(), 2u) << "closing the box asks for the subtotal again";
}

// Checks the ready notice against the fields, then the record, then the state of the page after a
// purchase.
TEST_F(StoreCheckoutPageTest, ReadyOnlyWithEverythingAndTheRecordCarriesIt) {
    ASSERT_TRUE(m_cart.Add(0));
    ASSERT_TRUE(m_cart.Add(19));
    ASSERT_NE(Open(), 0u);
    FrameTimerAdvance(0.01f);
    // Has to come before the ready check: without it no card kinds are listed and there is none to
    // send.
    Subtotal(0, {{3, -1}, {1, -1}, {7, -1}});
    FillEverything();
    EXPECT_EQ(LastReady(), 1);

    // The second listed kind is option 2: kind 7.
    Choose(STORE_CHECKOUT_CHILD_CARD, STORE_CARD_KINDS, 1);
    EXPECT_EQ(LastReady(), 1);
    // Two digits are too few for this kind, so the notice drops to 0; three digits bring it back
    // to 1.
    Type(STORE_CHECKOUT_CHILD_CARD, STORE_CARD_CODE, u"12");
    EXPECT_EQ(LastReady(), 0);
    Type(STORE_CHECKOUT_CHILD_CARD, STORE_CARD_CODE, u"321");
    EXPECT_EQ(LastReady(), 1);

    // Starts zeroed, so fields the page leaves alone read as empty. It receives the card number
    // and the code, which is why it is wiped before it is deleted.
    auto* r = new StoreCheckoutRequest{};
    FrameSendMsg(m_page, STORE_CHECKOUT_MSG_FILL, nullptr, r);
    EXPECT_EQ(r->itemCount, 2u);
    EXPECT_EQ(r->productIds[1], StoreProductId(19));
    EXPECT_EQ(r->cardKind, 7u);
    EXPECT_EQ(std::u16string(r->cardNumber), u"4111111111111111");
    EXPECT_EQ(std::u16string(r->securityCode), u"321");
    // No date was chosen: this is what the lists show on opening, with the year taken from
    // CurrentYear.
    EXPECT_EQ(std::u16string(r->expiry), u"01/2026");
    EXPECT_EQ(std::u16string(r->address), u"1 Road");
    EXPECT_EQ(std::u16string(r->countryCode), u"FR");
    // No state was chosen either, yet the record still carries a code for a country other than the
    // US.
    EXPECT_EQ(std::u16string(r->stateCode), u"Ot");
    StoreWipe(r, sizeof *r);
    delete r;
    const uint32_t cart = FrameGetChild(m_page, STORE_CHECKOUT_CHILD_CART);
    EXPECT_FALSE(FrameIsEnabled(cart)) << "the cart is held while paying";

    // A purchase gives the cart back and starts the card afresh; the address stays.
    FrameBroadcastMsg(STORE_MSG_PURCHASE_RESULT, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_TRUE(FrameIsEnabled(cart));
    EXPECT_EQ(LastReady(), 0);
    EXPECT_EQ(CtlDropListGetCount(Part(STORE_CHECKOUT_CHILD_CARD, STORE_CARD_KINDS)), 0u);
    EXPECT_EQ(CtlEditGetTextLength(Part(STORE_CHECKOUT_CHILD_CARD, STORE_CARD_NUMBER)), 0u);
    // The number is emptied but the name stays: 8 is the length of the name typed by
    // FillEverything, and 6 below is that of the address line.
    EXPECT_EQ(CtlEditGetTextLength(Part(STORE_CHECKOUT_CHILD_CARD, STORE_CARD_NAME)), 8u);
    EXPECT_EQ(CtlEditGetTextLength(Part(STORE_CHECKOUT_CHILD_ADDRESS, STORE_ADDRESS_LINE1)), 6u);
}

// Compares what an overfilled edit keeps with what the record gets. If an array in the record were
// shorter than its edit's limit, the text would arrive cut and the comparison would fail.
TEST_F(StoreCheckoutPageTest, AFullFieldReachesTheRecordWhole) {
    ASSERT_TRUE(m_cart.Add(0));
    ASSERT_NE(Open(), 0u);
    FillEverything();
    using Field = const char16_t* (*)(const StoreCheckoutRequest&);
    // The lambdas capture nothing and so convert to Field, which lets one loop read three
    // different arrays of the record.
    const struct {
        uint32_t entry, code;
        Field field;
    } cases[] = {
        {STORE_CHECKOUT_CHILD_CARD, STORE_CARD_NAME, [](auto& r) { return +r.nameOnCard; }},
        {STORE_CHECKOUT_CHILD_ADDRESS, STORE_ADDRESS_CITY, [](auto& r) { return +r.city; }},
        {STORE_CHECKOUT_CHILD_ADDRESS, STORE_ADDRESS_POSTAL, [](auto& r) { return +r.postalCode; }},
    };
    // Longer than each of these fields accepts but shorter than the 256 characters of the read
    // buffer, so the length found is the edit's own limit.
    const std::u16string longText(200, u'7');
    for (const auto& c : cases) {
        Type(c.entry, c.code, longText.c_str());
        char16_t held[256] = {};
        CtlEditGetText(Part(c.entry, c.code), 256, held);
        ASSERT_GT(StrLen(held), 0u) << c.code;
        ASSERT_LT(StrLen(held), 200u) << c.code << ": the field has a limit";
        auto* r = new StoreCheckoutRequest{};
        FrameSendMsg(m_page, STORE_CHECKOUT_MSG_FILL, nullptr, r);
        EXPECT_EQ(std::u16string(c.field(*r)), std::u16string(held))
            << "field " << c.code << " holds " << StrLen(held) << " characters";
        StoreWipe(r, sizeof *r);
        delete r;
    }
}

// The state list is hidden until the US is chosen, and then opens with its entry 1 selected. The
// record takes the state code through that entry's data.
TEST_F(StoreCheckoutPageTest, UsStateListAndIdleTimeout) {
    ASSERT_TRUE(m_cart.Add(0));
    ASSERT_NE(Open(), 0u);
    const uint32_t states = Part(STORE_CHECKOUT_CHILD_ADDRESS, STORE_ADDRESS_STATES);
    EXPECT_FALSE(FrameIsShown(states));
    FillEverything();
    Choose(STORE_CHECKOUT_CHILD_ADDRESS, STORE_ADDRESS_COUNTRIES, Country(u"US"));
    EXPECT_TRUE(FrameIsShown(states));
    EXPECT_EQ(CtlDropListGetSelection(states), 1);

    auto* r = new StoreCheckoutRequest{};
    FrameSendMsg(m_page, STORE_CHECKOUT_MSG_FILL, nullptr, r);
    EXPECT_EQ(std::u16string(r->countryCode), u"US");
    EXPECT_EQ(std::u16string(r->stateCode),
              std::u16string(ConstStateGetCode(CtlDropListGetItemData(states, 1))));
    StoreWipe(r, sizeof *r);
    delete r;

    // Drops the ready notices of the filling, so that only what the passing time causes is looked
    // at.
    Notices().clear();
    // 599 seconds must not bring the idle notice; the 2 seconds that follow make 601 and pass the
    // limit of 600.
    FrameTimerAdvance(STORE_CHECKOUT_IDLE_SECONDS - 1);
    EXPECT_TRUE(Notices().empty() || Notices().back().id != STORE_CHECKOUT_NOTIFY_IDLE);
    FrameTimerAdvance(2);
    ASSERT_FALSE(Notices().empty());
    EXPECT_EQ(Notices().back().id, STORE_CHECKOUT_NOTIFY_IDLE);
}

TEST_F(StoreCheckoutPageTest, ConfirmationShowsTheOrderAndItsButtonsAnswer) {
    const uint32_t page = FrameCreate(m_holder.frame, 0, 5, StoreConfirmProc, nullptr, nullptr);
    ASSERT_NE(page, 0u);
    // 4711 is the number expected in the order text; the amounts go to the totals table.
    StorePurchaseResult r{0, 0, 1, 4711, 9.99f, 0, 0, 0, 0};
    FrameSendMsg(page, STORE_CONFIRM_MSG_SHOW, nullptr, &r);
    EXPECT_EQ(storetest::CodedTextOf(FrameGetChild(page, STORE_CONFIRM_TEXT)),
              std::u16string(TextEncode(34894, TEXT_PARAM_LITERAL1, u"4711", 0)));
    Notices().clear();
    // Both buttons send the same notice 6. The page tells them apart by child and turns them into
    // 7 for going on and 6 for done.
    FrameNotifyParent(FrameGetChild(page, STORE_CONFIRM_CONTINUE), 6, nullptr, nullptr);
    FrameNotifyParent(FrameGetChild(page, STORE_CONFIRM_DONE), 6, nullptr, nullptr);
    ASSERT_EQ(Notices().size(), 2u);
    EXPECT_EQ(Notices()[0].id, STORE_CONFIRM_NOTIFY_CONTINUE);
    EXPECT_EQ(Notices()[1].id, STORE_CONFIRM_NOTIFY_DONE);
    FrameDestroy(page);
}

TEST_F(StoreCheckoutPageTest, EmptyCartAsksNothingAndLanguageChangeKeepsTheCountry) {
    ASSERT_NE(Open(), 0u);
    FrameTimerAdvance(0.01f);
    EXPECT_TRUE(Seen::requests.empty()) << "an empty cart has no subtotal to ask for";

    const uint32_t address = FrameGetChild(m_page, STORE_CHECKOUT_CHILD_ADDRESS);
    const uint32_t countries = Part(STORE_CHECKOUT_CHILD_ADDRESS, STORE_ADDRESS_COUNTRIES);
    const uint32_t count = CtlDropListGetCount(countries);
    ASSERT_GT(count, 2u);
    FrameMsgLanguage language{};
    // With the prompt still chosen the list stays, and its second entry is selected.
    Deliver(address, FRAME_MSG_LANGUAGE, &language, nullptr);
    EXPECT_EQ(CtlDropListGetCount(countries), count);
    EXPECT_EQ(CtlDropListGetSelection(countries), 1);

    // With a real country chosen, the language change rebuilds the list. Positions shift because
    // the prompt is gone, so the selection is checked through its item data.
    Choose(STORE_CHECKOUT_CHILD_ADDRESS, STORE_ADDRESS_COUNTRIES, Country(u"DE"));
    Deliver(address, FRAME_MSG_LANGUAGE, &language, nullptr);
    EXPECT_EQ(CtlDropListGetCount(countries), count - 1) << "rebuilt without the prompt";
    EXPECT_EQ(CtlDropListGetItemData(countries, CtlDropListGetSelection(countries)),
              Country(u"DE"));
}

} // namespace storecheckoutpagetest
} // namespace
