/*
 * Drives one live store frame through its navigation and checks the page state, the children that
 * exist or are enabled, and the outside calls made. Three kinds of input reach the store: notices
 * sent as if from a child, broadcast store messages, and server results delivered as app messages.
 * The fixture installs hooks that write to the static Log, and a recorder procedure for the hosted
 * pages; some tests put the real pages back. A store has to be opened, then given an account
 * result and then a catalogue, before it leaves its first state. The hooks stay installed until
 * the store is destroyed, because closing calls them too.
 */
#include "ui/store/storebase.h"

#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn_test_util.h"
#include "ui/dialog/dlg_test_util.h"
#include "ui/store/store_test_util.h"
#include "ui/store/storeaccount.h"
#include "ui/store/storebackdrop.h"
#include "ui/store/storecart.h"
#include "ui/store/storeexchange.h"
#include "ui/store/storefile.h"
#include "ui/store/storenav.h"
#include "ui/store/storestart.h"
#include "ui/store/storectl.h"
#include "ui/store/storerequest.h"
#include "ui/root/uierror.h"
#include "ui/root/uiinterfacestate.h"
#include "ui/root/uilang.h"
#include "ui/root/uistate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace storebasetest {

using storetest::FadeSpy;
using storetest::StoreWorld;

// Message parameters are pointer-sized, so small numbers such as a category or a flag travel in
// the pointer value itself. The result is a number in disguise and must not be dereferenced.
void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// What the store sent and called, in order, as short names.
struct Log {
    // The members are static because the installed hooks are plain function pointers with no
    // context argument. What one test leaves here would be seen by the next, so SetUp calls Reset.
    static inline std::vector<std::string> calls;
    static inline std::vector<std::pair<uint32_t, uint32_t>> errorBoxes; // child, app message
    static inline std::vector<std::pair<uint32_t, uint32_t>> broadcasts; // msg, p1
    // Messages the pages got: child code, message, p1.
    struct PageMsg {
        uint32_t code, msg;
        // The raw parameter value. When a message passes a pointer, only the address is kept, not
        // what it points to.
        uintptr_t p1;
        bool operator==(const PageMsg&) const = default;
    };
    static inline std::vector<PageMsg> pages;
    // Counts the plays of one sound file only, the one the PlaySound hook filters for.
    static inline uint32_t sounds = 0;
    // The answer of the language check, together with the reason below. The store asks while it is
    // being created, so a test sets both before Open.
    static inline bool selectable = true;
    static inline uint32_t reason = UI_LANGUAGE_OK;
    static inline std::vector<std::u16string> boxes;
    // Value first, then key, in the argument order of the backdrop's sound hook.
    static inline std::vector<std::pair<int32_t, uint32_t>> soundStates;

    static void Reset() {
        calls.clear();
        errorBoxes.clear();
        broadcasts.clear();
        pages.clear();
        sounds = 0;
        selectable = true;
        reason = UI_LANGUAGE_OK;
        boxes.clear();
        soundStates.clear();
    }
    // Compares whole names, so "catalog" does not match an entry "catalog linked".
    static bool Called(const std::string& name) {
        for (const std::string& c : calls)
            if (c == name)
                return true;
        return false;
    }
    // Finds the message anywhere in the log, whatever came before or after it. A test that needs
    // to know that one step caused it clears the pages list before that step.
    static bool PageGot(uint32_t code, uint32_t msg, uintptr_t p1) {
        for (const PageMsg& m : pages)
            if (m.code == code && m.msg == msg && m.p1 == p1)
                return true;
        return false;
    }
};

// Every page: records the store's messages and fills what the store asks of it.
int Page(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Only the range that holds the store's own page messages is recorded and answered here. Frame
    // system messages lie below it, and broadcasts such as the close request 0x1000009B lie above
    // it; both go on to the base procedure.
    if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000) {
        const uint32_t code = FrameGetCode(hdr->frameId);
        Log::pages.push_back({code, hdr->msgId, reinterpret_cast<uintptr_t>(p1)});
        // Answers the cart rectangle query with a fixed rectangle 50 wide (60 - 10) and 30 high
        // (50 - 20). The coordinates test counts on these numbers.
        if (code == STORE_CHILD_NAV_BAR && hdr->msgId == 71 && p2)
            *static_cast<Rect2f*>(p2) = Rect2f{10, 20, 60, 50};
        // Answers the request for the login details with a fixed name and password. The sizes
        // include the terminating zero, so both strings are complete in the record.
        if (code == STORE_CHILD_LINK_EXISTING && hdr->msgId == STORE_PAGE_MSG_FILL_LINK && p2) {
            auto* link = static_cast<StoreLinkRecord*>(p2);
            std::memcpy(link->name, u"me", sizeof u"me");
            std::memcpy(link->password, u"pw", sizeof u"pw");
        }
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Fixture that runs the real store frame with its surroundings replaced by recorders. Server
// requests are only noted and never answered by themselves: a test plays the server's part with
// Account, Catalog or App, in the order it wants.
class StoreBaseTest : public DlgTest {
  protected:
    void SetUp() override {
        DlgTest::SetUp();
        Log::Reset();
        StorePricesReset();
        // Starts from the current cart procedures and changes only the broadcast. The copy is
        // static because the install call takes its address and the cart goes on being used after
        // SetUp returns.
        static StoreCartProcs s_cart;
        s_cart = StoreCartSvc();
        // Sends through the real frame system, so a cart change reaches the store frame before the
        // cart call returns. The tests read Next directly after Add or SetCount and depend on
        // this.
        s_cart.Broadcast = [](uint32_t msg, void* p1) { FrameBroadcastMsg(msg, p1, nullptr); };
        StoreCartInstall(&s_cart);

        // The request hooks leave a short name in the log and do nothing else. Broadcast and
        // DestroyChild really act, since the tests look at their effect on live frames.
        static constexpr StoreNetProcs NET{
            .RequestOffer =
                [](uint32_t offer) { Log::calls.push_back("offer " + std::to_string(offer)); },
            .RequestCatalog =
                [](bool linked) { Log::calls.push_back(linked ? "catalog linked" : "catalog"); },
            .LinkAccount = [](const char16_t*, const char16_t*) { Log::calls.push_back("link"); },
            .CreateAccount = [](const uint32_t*,
                                const char16_t* const*) { Log::calls.push_back("create"); },
            .PayByCard = [](uint32_t, const uint32_t*, const uint32_t*, const uint32_t*,
                            const void*) { Log::calls.push_back("pay"); },
            .ResetChapterAccess = [] { Log::calls.push_back("reset chapters"); },
            .Broadcast = [](uint32_t msg, void* p1) { FrameBroadcastMsg(msg, p1, nullptr); },
            .DestroyChild =
                [](uint32_t frame, uint32_t child) {
                    // Wait texts and the cancel overlay are real children here, so they have to go
                    // for the tests to see them removed. A child that does not exist is passed
                    // over.
                    if (const uint32_t id = FrameGetChild(frame, child))
                        FrameDestroy(id);
                },
            .ErrorShow =
                [](uint32_t, uint32_t child, uint32_t appMsg, const void*) {
                    // Notes which box was asked for and with which message, but makes no frame, so
                    // a failure reported this way leaves no child behind to look for.
                    Log::errorBoxes.push_back({child, appMsg});
                    return 0u;
                },
        };
        StoreNetInstall(&NET);

        // The language hooks report language 6 for text and 1 for any other use, and a language's
        // name is text 5000 plus its number. Text language 6 is therefore named by text 5006,
        // which the language test expects in its message.
        static constexpr StoreBaseProcs BASE{
            .PlaySound =
                [](uint32_t fileId) {
                    if (fileId == 175330)
                        ++Log::sounds;
                },
            .RequestClose = [] { Log::calls.push_back("close"); },
            .LanguageGet = [](uint32_t use) { return use == UI_LANGUAGE_TEXT ? 6u : 1u; },
            .LanguageIsSelectable =
                [](uint32_t, uint32_t* reason) {
                    *reason = Log::reason;
                    return Log::selectable;
                },
            .LanguageReset = [] { Log::calls.push_back("language reset"); },
            .LanguageTrySet =
                [](uint32_t language, uint32_t use) {
                    Log::calls.push_back("language " + std::to_string(language) + " for " +
                                         std::to_string(use));
                    return true;
                },
            .LanguageNameText = [](uint32_t language) { return 5000 + language; },
            .MessageBox = [](const char16_t* coded) { Log::boxes.emplace_back(coded); },
        };
        StoreBaseInstall(&BASE);

        // Handles are made from plain numbers and drawing does nothing, so no graphics device is
        // needed. Only the sound state is recorded, because the tests check which music the store
        // leaves playing.
        static constexpr StoreBackdropProcs BACKDROP{
            .ModelCreate =
                [](uint32_t fileId) { return reinterpret_cast<HANDLE>(uintptr_t(fileId)); },
            .ModelPrepare = [](HANDLE, float, CArray<HANDLE>*) {},
            .ModelSetAlpha = [](HANDLE, uint8_t) {},
            .BeginScene = [](uint32_t, const Rect2f&, uint32_t) {},
            .RenderModels = [](uint32_t, const HANDLE*) {},
            .QuadCreate = [](Coord2f, float) { return reinterpret_cast<HANDLE>(uintptr_t(1)); },
            .QuadRender = [](HANDLE, Coord2f) {},
            .HandleClose = [](HANDLE) {},
            .SndSetStateVariables =
                [](int32_t value, int32_t key) {
                    Log::soundStates.push_back({value, uint32_t(key)});
                },
        };
        StoreBackdropInstall(&BACKDROP);

        StorePageProcs pages{};
        // With the recorder on every page, no page reacts to input by itself. What a real page
        // would tell the store has to be sent by the test with Notify.
        for (uint32_t code = 0; code < STORE_CHILDREN; ++code)
            pages.page[code] = Page;
        StorePagesInstall(&pages);
    }
    void TearDown() override {
        // The store goes first, while the hooks are still installed: destroying it ends the
        // exchange and sets a sound state, and both should land in the log and not in the real
        // services. The check covers a store that is already gone.
        if (m_store && FrameIsValid(m_store))
            FrameDestroy(m_store);
        StorePagesInstall(nullptr);
        StoreBackdropInstall(nullptr);
        StoreBaseInstall(nullptr);
        StoreNetInstall(nullptr);
        DlgTest::TearDown();
    }

    uint32_t Open(uint32_t showPromotion = 0) {
        // The record is a member because its address is handed to the new frame. The offer value
        // 77 comes back in the log as "offer 77".
        m_record = StoreCreateRecord{77, 0, showPromotion};
        m_store = FrameCreate(m_parent, 0x40, UI_GAME_CHILD_STORE, StoreBaseProc, &m_record,
                              u"Store-Base");
        return m_store;
    }
    // Delivers a server result straight to the store frame. The message and its data belong to the
    // caller and last only for this call.
    void App(uint32_t code, const void* data, uint32_t bytes) {
        FrameMsgAppMsg msg{code, 0, bytes, data};
        Deliver(m_store, FRAME_MSG_APP_MSG, &msg, nullptr);
    }
    // The account result is two words, of which the first is the error. STORE_ERROR_NONE means
    // linked and STORE_ERROR_NO_ACCOUNT means shopping without an account; another value such as
    // 99 brings up an error box.
    void Account(uint32_t error) {
        const uint32_t words[2] = {error, 0};
        App(STORE_APP_ACCOUNT, words, sizeof words);
    }
    // A record of the full catalogue size with every byte zero. The store accepts it and moves on
    // from its waiting state.
    void Catalog() {
        std::vector<uint8_t> bytes(STORE_CATALOG_BYTES);
        App(STORE_APP_CATALOG, bytes.data(), uint32_t(bytes.size()));
    }
    // Opens the store and brings it to the start page: linked or not.
    void OpenAtStart(bool linked, uint32_t showPromotion = 0) {
        // A failed ASSERT returns only from this helper and the calling test runs on, so tests
        // that depend on the state check it again themselves.
        ASSERT_NE(Open(showPromotion), 0u);
        Account(linked ? STORE_ERROR_NONE : STORE_ERROR_NO_ACCOUNT);
        // The catalogue comes second: it is what brings up the first page. With showPromotion set,
        // the store goes on from the start page and ends on the promotion.
        Catalog();
    }
    // Asks for the cart by broadcast, the way the pages do, with the answer written through the
    // second parameter. The result stays null when no store is there to answer.
    StoreCart* Cart() {
        StoreCart* cart = nullptr;
        FrameBroadcastMsg(STORE_MSG_GET_CART, nullptr, &cart);
        return cart;
    }
    // Gives 0 for a child that no state has shown yet, because children are made on their first
    // showing. A child that was shown and then hidden still has an id.
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_store, code); }
    // Sends a notice as the given child would. The child has to exist: otherwise the test is
    // marked as failed and nothing is sent.
    void Notify(uint32_t code, uint32_t id, uintptr_t p1 = 0, void* p2 = nullptr) {
        const uint32_t child = Child(code);
        ASSERT_NE(child, 0u) << "child " << code;
        FrameNotifyParent(child, id, W(p1), p2);
    }
    uint32_t State() const { return StoreBaseGetState(m_store); }
    uint32_t Next() const { return StoreBaseGetNext(m_store); }
    // False for a missing child as well as for a disabled or hidden one. Where the difference
    // matters, a test also checks Child.
    bool Enabled(uint32_t code) const {
        const uint32_t child = Child(code);
        return child && FrameIsEnabled(child);
    }
    // Counts the closing notices the parent received instead of answering yes or no, so that a
    // store reporting its closing twice is noticed. Notices pile up until s_notices is cleared.
    size_t Closed() const {
        size_t n = 0;
        for (const Notice& notice : s_notices)
            n += notice.code == UI_GAME_CHILD_STORE && notice.notifyId == STORE_NOTIFY_CLOSED;
        return n;
    }

    StoreWorld m_world;
    StoreCreateRecord m_record{};
    // Zero while there is no store. A test that destroys the store itself sets it back to zero so
    // that TearDown does not touch the old id.
    uint32_t m_store = 0;
};

TEST_F(StoreBaseTest, OpensOnTheBackdropAloneAndShowsTheStartPageWhenTheCatalogueArrives) {
    ASSERT_NE(Open(), 0u);
    EXPECT_TRUE(FrameTestStyles(m_store, 0x80)); // fills its parent
    EXPECT_EQ(UiScreens().store, StoreBaseProc);
    // Comparing the whole list also proves that nothing but the offer is requested on opening; no
    // catalogue request goes out before the account result.
    EXPECT_EQ(Log::calls, (std::vector<std::string>{"offer 77"}));
    EXPECT_NE(Child(STORE_CHILD_NET_CANCEL), 0u);
    // The state is already the account page's, yet none of its children exists, because no state
    // has been shown. Only the cancel overlay is there, and its code lies past the table that the
    // loop below walks.
    EXPECT_EQ(State(), STORE_STATE_LINK);
    for (uint32_t code = 0; code < STORE_CHILDREN; ++code)
        EXPECT_EQ(Child(code), 0u) << code;

    Account(STORE_ERROR_NO_ACCOUNT);
    EXPECT_EQ(Child(STORE_CHILD_NET_CANCEL), 0u);
    Catalog();
    EXPECT_EQ(State(), STORE_STATE_START);
    // The start page shows its page, the navigation and the top bar, but no logo.
    for (uint32_t code : {STORE_CHILD_START_PAGE, STORE_CHILD_NAV_BAR, STORE_CHILD_TOP_BAR})
        EXPECT_TRUE(Enabled(code)) << code;
    EXPECT_EQ(Child(STORE_CHILD_LOGO), 0u);
    EXPECT_EQ(Child(STORE_CHILD_BTN_NEXT), 0u);
    EXPECT_TRUE(FrameIsEnabled(m_store));
    // Empty cart: the navigation bar offers no checkout.
    EXPECT_TRUE(Log::PageGot(STORE_CHILD_NAV_BAR, 73, 0));
}

TEST_F(StoreBaseTest, PromotionOpensAfterTheStartPageAndLeavesBackToIt) {
    OpenAtStart(false, 1);
    EXPECT_EQ(State(), STORE_STATE_PROMO);
    EXPECT_NE(Child(STORE_CHILD_PROMO), 0u);
    EXPECT_NE(Child(STORE_CHILD_LOGO), 0u);
    // A click on the logo sounds and leaves the promotion; its notice alone makes no sound.
    const size_t sounds = Log::sounds;
    // The two mouse records differ only in their first field, the button: 1 here for the right
    // one, 0 below for the left. Only the left button may leave the promotion.
    FrameMsgMouse right{1, 0, 5, 5, 1, 0, 0};
    Deliver(Child(STORE_CHILD_LOGO), FRAME_MSG_MOUSE_DOWN, &right, nullptr);
    EXPECT_EQ(State(), STORE_STATE_PROMO);
    FrameMsgMouse left{0, 0, 5, 5, 1, 0, 0};
    Deliver(Child(STORE_CHILD_LOGO), FRAME_MSG_MOUSE_DOWN, &left, nullptr);
    EXPECT_EQ(State(), STORE_STATE_START);
    EXPECT_EQ(Log::sounds, sounds + 1);
    EXPECT_FALSE(Enabled(STORE_CHILD_PROMO)); // hidden, not destroyed
    EXPECT_NE(Child(STORE_CHILD_PROMO), 0u);

    // Opening a category from the promotion passes through the start page: the category
    // page's way back leads there.
    FrameBroadcastMsg(STORE_MSG_SHOW_PROMO, nullptr, nullptr);
    EXPECT_EQ(State(), STORE_STATE_PROMO);
    Log::broadcasts.clear();
    // Category 0 opens the state STORE_STATE_STORE_START and category 1 opens
    // STORE_STATE_STORE_LAST.
    FrameBroadcastMsg(STORE_MSG_OPEN_CATEGORY, W(1), nullptr);
    EXPECT_EQ(State(), STORE_STATE_STORE_LAST);
    Notify(STORE_CHILD_BTN_SHOP_PREV, 6);
    EXPECT_EQ(State(), STORE_STATE_START);
}

// The logo asks the store for its cart each time it is drawn, as the pages do.
int s_cartAsks = 0;
// Counts only queries that bring a place for the answer. It leaves that place alone and passes the
// message on, so the store remains the one that answers.
int CartListener(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == STORE_MSG_GET_CART && p2)
        ++s_cartAsks;
    return FrameCallBaseProc(hdr, p1, p2);
}

TEST_F(StoreBaseTest, TheLogoAsksForTheCartWhenDrawn) {
    OpenAtStart(false, 1);
    const uint32_t logo = Child(STORE_CHILD_LOGO);
    ASSERT_NE(logo, 0u);
    EXPECT_NE(FrameGetChild(logo, 0), 0u) << "the logo's text";
    // Code 90 is clear of the store's own child codes, so the store does not take the listener for
    // a page. It must register for the query to hear the broadcast.
    const uint32_t listener = FrameCreate(m_store, 0, 90, CartListener, nullptr, nullptr);
    FrameRegisterMsg(listener, STORE_MSG_GET_CART);
    // Reset after the setup, so that only the one draw below counts.
    s_cartAsks = 0;
    FrameUpdateContentParams content = {0x3, {200, 50}, {0, 0, 200, 50}, {0, 0, 200, 50}};
    Deliver(logo, FRAME_MSG_UPDATE_CONTENT, &content, nullptr);
    EXPECT_EQ(s_cartAsks, 1);
    FrameDestroy(listener);
}

TEST_F(StoreBaseTest, CategoryRequestsOutsideTheTwoCategoriesAreIgnored) {
    OpenAtStart(false);
    // The first value is just past the last category. The others are all ones in 32 bits and in
    // the full pointer width: read as signed they would be -1 and slip under an upper limit of 2,
    // and on a 64-bit build cutting the wide one down would hide its upper half.
    for (uintptr_t category : {uintptr_t(2), uintptr_t(0xFFFFFFFF), ~uintptr_t(0)}) {
        FrameBroadcastMsg(STORE_MSG_OPEN_CATEGORY, W(category), nullptr);
        EXPECT_EQ(State(), STORE_STATE_START) << category;
    }
    FrameBroadcastMsg(STORE_MSG_OPEN_CATEGORY, W(0), nullptr);
    EXPECT_EQ(State(), STORE_STATE_STORE_START);
    // Logo leaves a category page for the start page.
    Notify(STORE_CHILD_LOGO, 6);
    EXPECT_EQ(State(), STORE_STATE_START);
}

TEST_F(StoreBaseTest, CheckoutNeedsAnAccountFirstAndEveryEntryCounted) {
    OpenAtStart(false);
    FrameBroadcastMsg(STORE_MSG_OPEN_CATEGORY, W(0), nullptr);
    StoreCart* cart = Cart();
    ASSERT_NE(cart, nullptr);
    Log::pages.clear();
    cart->Add(3);
    // Without an account the next page is the account page; its form starts again.
    EXPECT_EQ(Next(), uint32_t(STORE_STATE_LINK));
    EXPECT_TRUE(Log::PageGot(STORE_CHILD_NAV_BAR, 73, 1));
    // An entry counted 0 takes checkout away while the cart is not empty.
    Log::pages.clear();
    // Setting the count to 0 keeps the entry, so an entry count above zero is not enough to allow
    // checkout. The store has to look at each entry's count.
    cart->SetCount(3, 0);
    ASSERT_EQ(cart->EntryCount(), 1u);
    EXPECT_EQ(Next(), UI_PAGE_NONE);
    EXPECT_TRUE(Log::PageGot(STORE_CHILD_NAV_BAR, 73, 0));
    cart->SetCount(3, 1);
    EXPECT_EQ(Next(), uint32_t(STORE_STATE_LINK));

    // Notice 70 of the navigation bar asks for checkout, and the store goes to the state that Next
    // has just shown.
    Notify(STORE_CHILD_NAV_BAR, 70);
    EXPECT_EQ(State(), STORE_STATE_LINK);
    EXPECT_NE(Child(STORE_CHILD_LINK_EXISTING), 0u);
    EXPECT_FALSE(Enabled(STORE_CHILD_BTN_NEXT)); // no next state yet
    EXPECT_TRUE(Enabled(STORE_CHILD_BTN_CANCEL));
    // "Create a new account": next is the personal details page.
    Notify(STORE_CHILD_LINK_EXISTING, 7, 0);
    EXPECT_TRUE(Enabled(STORE_CHILD_BTN_NEXT));
    Notify(STORE_CHILD_BTN_NEXT, 6);
    EXPECT_EQ(State(), STORE_STATE_CREATE_NEW);
    EXPECT_FALSE(Enabled(STORE_CHILD_BTN_NEXT));
    // On this page notice 6 carries whether the form is complete. The Next button has to follow it
    // both ways, since the player can spoil a complete form again.
    Notify(STORE_CHILD_CREATE_NEW, 6, 1);
    EXPECT_TRUE(Enabled(STORE_CHILD_BTN_NEXT));
    Notify(STORE_CHILD_CREATE_NEW, 6, 0);
    EXPECT_FALSE(Enabled(STORE_CHILD_BTN_NEXT));
    // Back leads to the account page, then to the category page.
    Notify(STORE_CHILD_BTN_PREV, 6);
    EXPECT_EQ(State(), STORE_STATE_LINK);
    Notify(STORE_CHILD_BTN_CANCEL, 6);
    EXPECT_EQ(State(), STORE_STATE_STORE_START);
    // Coming back works the next state out afresh from the cart, which still holds the item.
    EXPECT_EQ(Next(), uint32_t(STORE_STATE_LINK));
}

TEST_F(StoreBaseTest, LinkingAnAccountEndsOnTheCardCheckoutWithTheStartPageBehindIt) {
    OpenAtStart(false);
    Cart()->Add(3);
    Notify(STORE_CHILD_NAV_BAR, 70);
    // Notice 6 carries the form's validity and notice 7 the choice between linking (1) and
    // creating (0). A valid login form is enough to move to the login state, without a notice 7
    // before it.
    Notify(STORE_CHILD_LINK_EXISTING, 6, 1); // an existing account, form valid
    EXPECT_EQ(State(), STORE_STATE_LINK_LOGIN);
    EXPECT_TRUE(Enabled(STORE_CHILD_LOGIN_NEXT));
    Notify(STORE_CHILD_LINK_EXISTING, 6, 0);
    EXPECT_FALSE(Enabled(STORE_CHILD_LOGIN_NEXT));
    Notify(STORE_CHILD_LINK_EXISTING, 7, 1);
    EXPECT_FALSE(Enabled(STORE_CHILD_LOGIN_NEXT)); // the form is still invalid
    Notify(STORE_CHILD_LINK_EXISTING, 6, 1);
    // Cleared so that the exact comparison below shows the link request as the only call, with no
    // account creation beside it.
    Log::calls.clear();
    Notify(STORE_CHILD_LOGIN_NEXT, 6);
    EXPECT_EQ(Log::calls, (std::vector<std::string>{"link"}));
    EXPECT_FALSE(FrameIsEnabled(m_store));
    EXPECT_NE(Child(STORE_CHILD_ACCOUNT_WAIT), 0u);
    // The account result removes the wait text, but the page changes only when the catalogue
    // follows. The store then goes to the checkout, because that is where it was heading when it
    // needed an account.
    Account(STORE_ERROR_NONE);
    EXPECT_EQ(Child(STORE_CHILD_ACCOUNT_WAIT), 0u);
    Catalog();
    EXPECT_EQ(State(), STORE_STATE_CHECKOUT);
    EXPECT_TRUE(FrameIsEnabled(m_store));
    EXPECT_NE(Child(STORE_CHILD_CHECKOUT), 0u);
    EXPECT_TRUE(Log::PageGot(STORE_CHILD_CHECKOUT, 71, 0));
    // The card details complete the checkout step; an emptied cart leaves for the start page.
    EXPECT_FALSE(Enabled(STORE_CHILD_CHECKOUT_NEXT));
    Notify(STORE_CHILD_CHECKOUT, 6, 1);
    EXPECT_TRUE(Enabled(STORE_CHILD_CHECKOUT_NEXT));
    Cart()->Empty();
    EXPECT_EQ(State(), STORE_STATE_START);
}

TEST_F(StoreBaseTest, PayingByPhoneAsksForAnAccountAndThenShowsThePhonePage) {
    OpenAtStart(false);
    // The cart stays empty in this test: paying by phone does not pass through it. The store
    // remembers the phone page as its goal while the account is being linked.
    FrameBroadcastMsg(STORE_MSG_PAY_BY_PHONE, W(7), nullptr);
    EXPECT_EQ(State(), STORE_STATE_LINK);
    Notify(STORE_CHILD_LINK_EXISTING, 6, 1);
    Notify(STORE_CHILD_LOGIN_NEXT, 6);
    Account(STORE_ERROR_NONE);
    Catalog();
    EXPECT_EQ(State(), STORE_STATE_PHONE_PAY);
    // The phone page's way back is the start page; its failure shows error box 31.
    const uint32_t failure[2] = {5, 0};
    // This notice carries the address of a result record whose first word is the error, where
    // other pages send a flag. A plain 0 or 1 here would be read as an address.
    Notify(STORE_CHILD_PHONE_PAYMENT, 6, reinterpret_cast<uintptr_t>(failure));
    EXPECT_EQ(State(), STORE_STATE_START);
    EXPECT_NE(Child(STORE_CHILD_ERROR_PHONE), 0u);
}

TEST_F(StoreBaseTest, WithAnAccountCheckoutAndPhoneGoStraightToTheirPages) {
    OpenAtStart(true);
    Cart()->Add(3);
    EXPECT_EQ(Next(), uint32_t(STORE_STATE_CHECKOUT));
    Notify(STORE_CHILD_NAV_BAR, 70);
    EXPECT_EQ(State(), STORE_STATE_CHECKOUT);
    Notify(STORE_CHILD_BTN_PREV, 6);
    EXPECT_EQ(State(), STORE_STATE_START);
    FrameBroadcastMsg(STORE_MSG_PAY_BY_PHONE, W(7), nullptr);
    EXPECT_EQ(State(), STORE_STATE_PHONE_PAY);
}

// Notice 71 of the navigation bar asks to leave. With items in the cart the store only opens a
// question; with an empty cart it closes at once.
TEST_F(StoreBaseTest, LeavingAsksFirstOnlyWithItemsInTheCart) {
    OpenAtStart(false);
    Cart()->Add(3);
    Notify(STORE_CHILD_NAV_BAR, 71);
    EXPECT_EQ(Closed(), 0u);
    ASSERT_NE(Child(STORE_CHILD_EXIT_CONFIRM), 0u);
    EXPECT_TRUE(IsGameQuestion(Child(STORE_CHILD_EXIT_CONFIRM)));
    Log::pages.clear();
    // Yes empties the cart and tells the navigation bar with message 72, but does not close the
    // store by itself.
    Notify(STORE_CHILD_EXIT_CONFIRM, DLG_MSG_NOTIFY_YES);
    EXPECT_EQ(Cart()->EntryCount(), 0u);
    EXPECT_TRUE(Log::PageGot(STORE_CHILD_NAV_BAR, 72, 0));
    // The navigation bar leaves again; the cart is empty now.
    FadeSpy fades;
    // The recorder page does not react to message 72, so the test sends the second leave request
    // in its place. The fade spy is already set up at this point to catch the store's own fade.
    Notify(STORE_CHILD_NAV_BAR, 71);
    EXPECT_EQ(Closed(), 1u);
    EXPECT_FALSE(FrameIsEnabled(m_store));
    const FadeSpy::Fade* fade = fades.Last(m_store);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->target, 0.0f);
    EXPECT_EQ(fade->flags & 0x1, 0x1u); // destroyed when the fade ends
}

// Each case closes the store in its own way and then asks for closing once more. The parent must
// hear of it exactly once, because a store that is fading out still exists and still receives
// broadcasts.
TEST_F(StoreBaseTest, ClosesOnceWhateverAsksForIt) {
    const char* const cases[] = {"the general close request", "the network-cancel overlay",
                                 "the confirmation's done button"};
    for (const char* what : cases) {
        SCOPED_TRACE(what);
        s_notices.clear();
        Log::calls.clear();
        ASSERT_NE(Open(), 0u);
        // Compares addresses, not text. That works because the loop variable is a copy of the
        // array's own pointer.
        if (what == cases[0]) {
            FrameBroadcastMsg(STORE_UI_MSG_CLOSE, nullptr, nullptr);
        } else if (what == cases[1]) {
            // The overlay exists only until the account result arrives, so this case closes the
            // store right after opening it.
            Notify(STORE_CHILD_NET_CANCEL, 7);
        } else {
            Account(STORE_ERROR_NONE);
            Catalog();
            // A purchase record of all zeros counts as success and leads to the confirmation page.
            std::vector<uint8_t> result(STORE_PURCHASE_BYTES);
            App(STORE_APP_CARD_PURCHASE, result.data(), uint32_t(result.size()));
            ASSERT_EQ(State(), STORE_STATE_CONFIRM);
            Notify(STORE_CHILD_CONFIRM, 6);
        }
        FrameBroadcastMsg(STORE_UI_MSG_CLOSE, nullptr, nullptr);
        EXPECT_EQ(Closed(), 1u);
        FrameDestroy(m_store);
        // Destroying ends the exchange and leaves the closed store's music.
        EXPECT_TRUE(Log::Called("close"));
        ASSERT_FALSE(Log::soundStates.empty());
        EXPECT_EQ(Log::soundStates.back(), (std::pair<int32_t, uint32_t>{4, 0xF1145736}));
        m_store = 0;
    }
    // The pages' queries find no store once it is gone.
    EXPECT_EQ(Cart(), nullptr);
}

// Notice 7 of the confirmation page goes back to shopping, where its notice 6 closes the store. By
// then the cart is empty, so there is no next state, and the store page is told to start afresh.
TEST_F(StoreBaseTest, ConfirmationContinuesShoppingWithAnEmptyCart) {
    OpenAtStart(true);
    FrameBroadcastMsg(STORE_MSG_OPEN_CATEGORY, W(0), nullptr);
    Cart()->Add(3);
    Notify(STORE_CHILD_NAV_BAR, 70);
    std::vector<uint8_t> result(STORE_PURCHASE_BYTES);
    App(STORE_APP_CARD_PURCHASE, result.data(), uint32_t(result.size()));
    EXPECT_EQ(State(), STORE_STATE_CONFIRM);
    EXPECT_TRUE(Log::Called("reset chapters"));
    Log::pages.clear();
    Notify(STORE_CHILD_CONFIRM, 7);
    EXPECT_EQ(State(), STORE_STATE_START);
    EXPECT_EQ(Next(), UI_PAGE_NONE);
    EXPECT_EQ(Cart()->EntryCount(), 0u);
    EXPECT_TRUE(Log::PageGot(STORE_CHILD_STORE, 70, 0));
}

TEST_F(StoreBaseTest, PurchaseDoneDialogClosesTheStore) {
    OpenAtStart(true);
    Cart()->Add(3);
    Notify(STORE_CHILD_NAV_BAR, 70);
    // Notice 7 of the checkout page only opens the dialog. The store stays open behind it until
    // the dialog's OK arrives.
    Notify(STORE_CHILD_CHECKOUT, 7);
    ASSERT_NE(Child(STORE_CHILD_PURCHASE_DONE), 0u);
    EXPECT_EQ(Closed(), 0u);
    Notify(STORE_CHILD_PURCHASE_DONE, DLG_MSG_NOTIFY_OK);
    EXPECT_EQ(Closed(), 1u);
}

TEST_F(StoreBaseTest, NextIsNeverFollowedToTheMarkerOrANonexistentPage) {
    OpenAtStart(true);
    Cart()->Add(3);
    Notify(STORE_CHILD_NAV_BAR, 70);
    Notify(STORE_CHILD_CHECKOUT, 6, 1); // next = the marker past the last state
    // A stray Next click (the button is not shown here) changes nothing.
    const uint32_t next = FrameCreate(m_store, 0, STORE_CHILD_BTN_NEXT, Page, nullptr, nullptr);
    ASSERT_NE(next, 0u);
    FrameNotifyParent(next, 6, nullptr, nullptr);
    EXPECT_EQ(State(), STORE_STATE_CHECKOUT);
    // A page's notice in the wrong state is ignored.
    Notify(STORE_CHILD_CHECKOUT, 6, 0);
    EXPECT_EQ(Next(), UI_PAGE_NONE);
    FrameNotifyParent(next, 6, nullptr, nullptr);
    EXPECT_EQ(State(), STORE_STATE_CHECKOUT);
}

TEST_F(StoreBaseTest, AnyNoticeFromAnyChildInAnyOrderLeavesAValidState) {
    // Every child notifies every id it could send, with and without a flag, from the start
    // page on: the store moves where it may and never leaves its states. A store that closes
    // is opened again.
    OpenAtStart(false);
    Cart()->Add(3);
    // The fixed seed makes the walk the same on every run, so a failure can be repeated. In
    // visited, bit n stands for state n.
    uint32_t seed = 12345, reopened = 0, visited = 0;
    for (int i = 0; i < 4000; ++i) {
        // A closing store only fades and would go on receiving notices, so it is destroyed by
        // hand. Without clearing the notices, Closed would stay true and every later round would
        // open a new store.
        if (Closed()) {
            FrameDestroy(m_store);
            s_notices.clear();
            ++reopened;
            OpenAtStart((seed >> 3) & 1, (seed >> 5) & 1);
            Cart()->Add(3);
        }
        // A linear congruential step; the unsigned product wraps at 32 bits by definition. From
        // 12345 the first result is 3554416254, which gives code 22, the exit question, with id 6
        // and flag 1. Its top four bits are 13, so none of the extra events below happens in that
        // round.
        seed = seed * 1103515245 + 12345;
        // Codes run from 0 to 31 and ids from 6 to 12. That takes in the error boxes 27 to 31 but
        // not the language box, whose code is 32.
        const uint32_t code = (seed >> 8) % 32, id = 6 + (seed >> 16) % 7;
        static const uint32_t s_failure[2] = {5, 0};
        // The phone page's notice carries its result record.
        const uintptr_t p1 = code == STORE_CHILD_PHONE_PAYMENT
                                 ? reinterpret_cast<uintptr_t>(s_failure)
                                 : (seed >> 24) & 1;
        uint32_t child = Child(code);
        // A child that no state has shown is made on the spot, so notices also come from pages
        // that do not belong to the current state.
        if (!child)
            child = FrameCreate(m_store, 0, code, Page, nullptr, nullptr);
        // Some notices expect an answer through the second parameter, such as the store page's
        // question for the cart rectangle, so there is always a real rectangle to write to.
        Rect2f rect{};
        FrameNotifyParent(child, id, W(p1), &rect);
        // The top four bits choose the extra event: values 0 to 5 each cause one and 6 to 15 cause
        // none. The category is 0, 1 or the invalid 2.
        if ((seed >> 28) == 0)
            FrameBroadcastMsg(STORE_MSG_OPEN_CATEGORY, W((seed >> 4) % 3), nullptr);
        if ((seed >> 28) == 1)
            FrameBroadcastMsg(STORE_MSG_PAY_BY_PHONE, W(7), nullptr);
        if ((seed >> 28) == 2)
            FrameBroadcastMsg(STORE_MSG_SHOW_PROMO, nullptr, nullptr);
        // Fills the cart again after it was emptied, since checkout cannot be reached without an
        // item.
        if ((seed >> 28) == 3 && Cart()->EntryCount() == 0)
            Cart()->Add(3);
        if ((seed >> 28) == 4) {
            std::vector<uint8_t> result(STORE_PURCHASE_BYTES);
            App(STORE_APP_CARD_PURCHASE, result.data(), uint32_t(result.size()));
        }
        if ((seed >> 28) == 5) {
            Account((seed >> 2) & 1 ? STORE_ERROR_NONE : STORE_ERROR_NO_ACCOUNT);
            Catalog();
        }
        // Checked after every step, so the reported index names the step that broke the rule. This
        // check also keeps the shift by the state further down within the known states.
        ASSERT_LT(State(), uint32_t(STORE_STATES)) << i;
        const uint32_t next = Next();
        ASSERT_TRUE(next == UI_PAGE_NONE || next <= STORE_NEXT_MARKER) << i;
        // A next state equal to the current one would make the Next button lead nowhere.
        ASSERT_NE(next, State()) << i;
        visited |= 1u << State();
    }
    // The walk reaches the checkout, the confirmation and the account pages too.
    for (uint32_t state :
         {STORE_STATE_CHECKOUT, STORE_STATE_CONFIRM, STORE_STATE_CREATE_NEW, STORE_STATE_LINK_LOGIN,
          STORE_STATE_PHONE_PAY, STORE_STATE_PROMO, STORE_STATE_STORE_LAST})
        EXPECT_TRUE(visited & (1u << state)) << state;
    // The limits guard the walk itself. It must close the store often enough to test reopening,
    // but with 1000 closings in 4000 steps a store would live about four steps, too few to get
    // deep into the pages.
    EXPECT_GT(reopened, 10u);
    EXPECT_LT(reopened, 1000u);
}

// Runs the real pages in place of the recorder, so presses travel from a page's own control
// through the page to the store and back to the other pages.
TEST_F(StoreBaseTest, BuiltPagesAreTheStoresOwnByDefault) {
    StorePagesInstall(nullptr);
    m_world.SetMax(16, 2);
    OpenAtStart(false);
    const uint32_t start = Child(STORE_CHILD_START_PAGE);
    ASSERT_NE(start, 0u);
    EXPECT_NE(FrameGetChild(start, STORE_START_BANNER), 0u);
    const uint32_t nav = Child(STORE_CHILD_NAV_BAR);
    ASSERT_NE(nav, 0u);
    const uint32_t navCheckout = FrameGetChild(nav, STORE_NAV_CHECKOUT);
    ASSERT_NE(navCheckout, 0u);
    EXPECT_FALSE(FrameIsEnabled(navCheckout));

    // A tab opens its category page through the store.
    FrameBroadcastMsg(STORE_MSG_OPEN_CATEGORY, W(0), nullptr);
    EXPECT_EQ(State(), STORE_STATE_STORE_START);
    const uint32_t tabs = Child(STORE_CHILD_CATEGORIES);
    ASSERT_NE(tabs, 0u);
    // A tab's child code is not its category number: the tab with code 0 opens the page that
    // category 1 opens.
    FrameSendMsg(FrameGetChild(tabs, 0), STORE_BUTTON_MSG_PRESS, nullptr, nullptr);
    EXPECT_EQ(State(), STORE_STATE_STORE_LAST);

    // The cart's first item enables the bar's checkout, which leads to the account pages.
    Cart()->Add(16);
    // The navigation bar was made while the cart was empty, so this shows that a cart change
    // reaches a page that is already on screen.
    EXPECT_TRUE(FrameIsEnabled(navCheckout));
    FrameSendMsg(navCheckout, STORE_BUTTON_MSG_PRESS, nullptr, nullptr);
    EXPECT_EQ(State(), STORE_STATE_LINK);
    // Leaving with a full cart asks first.
    FrameSendMsg(FrameGetChild(nav, STORE_NAV_LEAVE), STORE_BUTTON_MSG_PRESS, nullptr, nullptr);
    EXPECT_NE(Child(STORE_CHILD_EXIT_CONFIRM), 0u);
    EXPECT_EQ(Closed(), 0u);
}

TEST_F(StoreBaseTest, TheAccountPagesDriveTheNextButtons) {
    StorePagesInstall(nullptr);
    OpenAtStart(false);
    Cart()->Add(3);
    Notify(STORE_CHILD_NAV_BAR, 70);
    ASSERT_EQ(State(), STORE_STATE_LINK);
    const uint32_t link = Child(STORE_CHILD_LINK_EXISTING);
    ASSERT_NE(link, 0u);

    // Choosing a new account leads to the personal details, whose Next waits for the form.
    FrameSendMsg(FrameGetChild(link, STORE_LINK_RADIO_CREATE), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Next(), uint32_t(STORE_STATE_CREATE_NEW));
    Notify(STORE_CHILD_BTN_NEXT, 6);
    EXPECT_EQ(State(), STORE_STATE_CREATE_NEW);
    EXPECT_NE(Child(STORE_CHILD_CREATE_NEW), 0u);
    EXPECT_FALSE(Enabled(STORE_CHILD_BTN_NEXT));
    Notify(STORE_CHILD_BTN_PREV, 6);
    EXPECT_EQ(State(), STORE_STATE_LINK);

    // Linking an existing account: the login details enable LoginNext.
    FrameSendMsg(FrameGetChild(link, STORE_LINK_RADIO_LINK), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(State(), STORE_STATE_LINK_LOGIN);
    EXPECT_FALSE(Enabled(STORE_CHILD_LOGIN_NEXT));
    for (auto [code, text] :
         {std::pair{STORE_LINK_NAME, u"player"}, std::pair{STORE_LINK_PASSWORD, u"secret1"}}) {
        CtlEditSetText(FrameGetChild(link, code), text);
        // Each field's notice is sent by hand after its text is set, as if the player had just
        // edited it. LoginNext is expected only after both fields have been filled.
        FrameNotifyParent(FrameGetChild(link, code), 6, nullptr, nullptr);
    }
    EXPECT_TRUE(Enabled(STORE_CHILD_LOGIN_NEXT));
    Log::calls.clear();
    Notify(STORE_CHILD_LOGIN_NEXT, 6);
    EXPECT_EQ(Log::calls, (std::vector<std::string>{"link"}));
}

TEST_F(StoreBaseTest, DrawnFramesFetchTheShownPicturesUntilTheStoreIsDestroyed) {
    // An archive that has every picture: opened files are readable at once.
    static std::vector<uint32_t> s_downloads;
    // The number of picture handles open at the moment: raised by the open hook and lowered by the
    // close hook. It is static because the hooks cannot capture anything.
    static uint32_t s_open;
    s_downloads.clear();
    s_open = 0;
    static constexpr StoreFileProcs FILES{
        .RequestDownload = [](uint32_t id, uint32_t) { s_downloads.push_back(id); },
        .Open = [](uint32_t id) -> HANDLE {
            ++s_open;
            return reinterpret_cast<HANDLE>(uintptr_t(id));
        },
        .IsReadDone = [](HANDLE) { return true; },
        .Close = [](HANDLE) { --s_open; },
        .Broadcast = [](uint32_t, void*) {},
    };
    StoreFileInstall(&FILES);
    // Two records get one picture each, in different slots, and these are the two files the store
    // has to fetch.
    m_world.records[2].file[0] = 600;
    m_world.records[5].file[3] = 601;
    float dt = 0.016f;
    // The second round shows that nothing outlives the first store: the pictures are asked for
    // again instead of being taken as already present.
    for (int reopen = 0; reopen < 2; ++reopen) {
        OpenAtStart(true);
        EXPECT_EQ(State(), STORE_STATE_START); // no early return: the procedures go back below
        Deliver(m_store, FRAME_MSG_DRAW_BEGIN, &dt, nullptr);
        // Two frames are drawn before the count. By then both pictures must be open, and the list
        // of downloads at the end shows that neither was asked for twice within one opening.
        Deliver(m_store, FRAME_MSG_DRAW_BEGIN, &dt, nullptr);
        EXPECT_EQ(StoreFileCount(), 2u) << reopen;
        EXPECT_EQ(s_open, 2u) << "the prefetched pictures stay open while the store is shown";
        FrameDestroy(m_store);
        m_store = 0;
        EXPECT_EQ(s_open, 0u) << "closed with the store";
        EXPECT_EQ(StoreFileCount(), 0u);
    }
    EXPECT_EQ(s_downloads, (std::vector<uint32_t>{600, 601, 600, 601})) << "asked again";
    StoreFileInstall(nullptr);
}

TEST_F(StoreBaseTest, MissingPagesAreLeftOutAndTheStoreGoesOn) {
    // Every entry is null, so only the children that the store makes itself can appear.
    StorePageProcs none{};
    StorePagesInstall(&none);
    OpenAtStart(false);
    EXPECT_EQ(State(), STORE_STATE_START);
    EXPECT_EQ(Child(STORE_CHILD_START_PAGE), 0u);
    EXPECT_NE(Child(STORE_CHILD_TOP_BAR), 0u);
    // The account page is missing, but its buttons still lead back.
    FrameBroadcastMsg(STORE_MSG_PAY_BY_PHONE, W(7), nullptr);
    EXPECT_EQ(State(), STORE_STATE_LINK);
    EXPECT_EQ(Child(STORE_CHILD_LINK_EXISTING), 0u);
    Notify(STORE_CHILD_BTN_CANCEL, 6);
    EXPECT_EQ(State(), STORE_STATE_START);
}

TEST_F(StoreBaseTest, PagesGetTheCartAndTheCartRectInTheStorePagesCoordinates) {
    OpenAtStart(false);
    FrameBroadcastMsg(STORE_MSG_OPEN_CATEGORY, W(0), nullptr);
    const uint32_t store = Child(STORE_CHILD_STORE), navBar = Child(STORE_CHILD_NAV_BAR);
    ASSERT_NE(store, 0u);
    ASSERT_NE(navBar, 0u);
    FrameSetRect(store, Coord2f{0, 0}, Coord2f{800, 500});
    FrameSetRect(navBar, Coord2f{100, 500}, Coord2f{700, 100});
    // The rectangles set above have to be laid out before points can be converted between the two
    // frames.
    FrameLayoutRun();
    Rect2f rect{};
    Notify(STORE_CHILD_STORE, 6, 0, &rect);
    // The expected corner comes from the frame system, not from fixed numbers, so the test holds
    // for whatever way the two pages are placed. Width and height must come through unchanged, as
    // 50 and 30.
    const Coord2f corner = FrameConvertPoint(navBar, Coord2f{10, 20}, store);
    EXPECT_EQ(rect.x0, corner.x);
    EXPECT_EQ(rect.y0, corner.y);
    EXPECT_EQ(rect.x1 - rect.x0, 50);
    EXPECT_EQ(rect.y1 - rect.y0, 30);
}

TEST_F(StoreBaseTest, ShowingAnItemPlaysItsCampaignMusic) {
    OpenAtStart(false);
    FrameBroadcastMsg(STORE_MSG_OPEN_CATEGORY, W(0), nullptr);
    // Opening the store and the category may set sound states of their own, so the list starts
    // again here.
    Log::soundStates.clear();
    FrameBroadcastMsg(STORE_MSG_SHOW_ITEM, W(7), nullptr);
    EXPECT_EQ(Log::soundStates, (std::vector<std::pair<int32_t, uint32_t>>{{4, 0x41BDBC26}}));
    // Item 19 sets no further sound state, so the single entry from item 7 remains.
    FrameBroadcastMsg(STORE_MSG_SHOW_ITEM, W(19), nullptr);
    EXPECT_EQ(Log::soundStates.size(), 1u);
}

TEST_F(StoreBaseTest, AStoreLanguageIsReplacedByTheDefaultWithAMessage) {
    struct Case {
        bool selectable;
        uint32_t reason;
        bool replaced;
    };
    // Only a refusal by the store leads to the default language. A language refused for its region
    // is left as it is, although it is not selectable either.
    const Case cases[] = {
        {true, UI_LANGUAGE_OK, false},
        {false, UI_LANGUAGE_REFUSED_STORE, true},
        {false, UI_LANGUAGE_REFUSED_REGION, false},
    };
    for (const Case& c : cases) {
        Log::Reset();
        Log::selectable = c.selectable;
        Log::reason = c.reason;
        ASSERT_NE(Open(), 0u);
        EXPECT_EQ(Log::Called("language reset"), c.replaced) << c.reason;
        ASSERT_EQ(Log::boxes.size(), c.replaced ? 1u : 0u) << c.reason;
        if (c.replaced) {
            // The message names the language that was replaced: text 5006 is the name of language
            // 6, put into text 40930 as its parameter.
            const std::u16string expected(
                TextEncode(40930, TEXT_PARAM_CODED1, TextEncodeId(5006), 0));
            EXPECT_EQ(Log::boxes[0], expected);
        }
        FrameDestroy(m_store);
        m_store = 0;
        // Once the store is gone the player's own languages are tried again.
        EXPECT_EQ(Log::Called("language 6 for 0"), c.replaced) << c.reason;
        EXPECT_EQ(Log::Called("language 1 for 1"), c.replaced) << c.reason;
    }
}

// The language box belongs to the store: under the root, child code 0 is the options window's.
TEST_F(StoreBaseTest, TheLanguageMessageIsTheStoresOwnChild) {
    // A copy of the recorders is taken first. Installing null then brings the defaults back just
    // long enough to pick out the real message box, and the mixed set is installed for the test.
    StoreBaseProcs procs = StoreBaseGetProcs();
    StoreBaseInstall(nullptr);
    procs.MessageBox = StoreBaseGetProcs().MessageBox;
    StoreBaseInstall(&procs);
    Log::selectable = false;
    Log::reason = UI_LANGUAGE_REFUSED_STORE;
    ASSERT_NE(Open(), 0u);
    EXPECT_NE(Child(STORE_CHILD_LANGUAGE_BOX), 0u);
}

// The language box is none of the store's error boxes: its notices are never taken for an error
// box's choice, and the error box of a failed first request does not take its place.
TEST_F(StoreBaseTest, TheLanguageMessageIsApartFromTheErrorBoxes) {
    StoreBaseProcs procs = StoreBaseGetProcs();
    StoreBaseInstall(nullptr);
    procs.MessageBox = StoreBaseGetProcs().MessageBox;
    StoreBaseInstall(&procs);
    Log::selectable = false;
    Log::reason = UI_LANGUAGE_REFUSED_STORE;
    ASSERT_NE(Open(), 0u);
    ASSERT_EQ(State(), STORE_STATE_LINK);
    const uint32_t box = Child(STORE_CHILD_LANGUAGE_BOX);
    ASSERT_NE(box, 0u);
    // A link in its text, a cancel, its OK: on the first page an account error box's choices
    // would ask for the offer again or close the store.
    for (uint32_t id : {DLG_MSG_NOTIFY_CANCEL, DLG_MSG_NOTIFY_LINK, DLG_MSG_NOTIFY_OK})
        FrameNotifyParent(box, id, nullptr, nullptr);
    EXPECT_EQ(Closed(), 0u);
    EXPECT_TRUE(FrameIsEnabled(m_store));
    // One offer request in total means that the box's notices did not start the opening again.
    EXPECT_EQ(std::count(Log::calls.begin(), Log::calls.end(), "offer 77"), 1);

    // The offer fails: its error box is made the way every error box is, at its own code.
    Account(99);
    ASSERT_EQ(Log::errorBoxes.size(), 1u);
    // The error hook only noted the box's code, so the box is made here for real at that code. If
    // it shared the language box's code, the language box would be replaced.
    ASSERT_NE(UiErrorShowMessageBox(m_store, Log::errorBoxes[0].first, 1, false, false), 0u);
    EXPECT_TRUE(FrameIsValid(box) && !FrameIsDestroying(box));
    EXPECT_EQ(Child(STORE_CHILD_LANGUAGE_BOX), box);
}

TEST_F(StoreBaseTest, PurchaseWaitDisablesTheStoreUnderAWaitText) {
    OpenAtStart(true);
    FrameBroadcastMsg(STORE_MSG_PURCHASE_WAIT, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(m_store));
    EXPECT_NE(Child(STORE_CHILD_PURCHASE_WAIT), 0u);
    std::vector<uint8_t> result(STORE_PURCHASE_BYTES);
    result[0] = 5; // an error
    App(STORE_APP_PHONE_PURCHASE, result.data(), uint32_t(result.size()));
    EXPECT_EQ(Child(STORE_CHILD_PURCHASE_WAIT), 0u);
    // A failed phone purchase is reported under the card purchase's message, so both kinds of
    // purchase lead to the same error box and message.
    EXPECT_EQ(Log::errorBoxes.back(),
              (std::pair<uint32_t, uint32_t>{STORE_CHILD_ERROR_PURCHASE, STORE_APP_CARD_PURCHASE}));
}

} // namespace storebasetest
} // namespace
