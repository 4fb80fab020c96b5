/*
 * Carries the store through its server conversation: a submit or start function sends a request,
 * StoreOnAppMessage hands the answer to one of three handlers, and StoreOnErrorNotify decides what
 * an error box's buttons do. A handler decodes the raw bytes with a reader before acting, and a
 * loaded catalogue ends up in one program-wide price table that the price functions copy from.
 * Frame and network calls go through two replaceable procedure tables. The account mode links the
 * steps: a submit sets it to linking, and the catalogue answer that follows uses it to pick the
 * next page. Submits disable the store, so the paths that end a request enable it again.
 */
#include "ui/store/storeexchange.h"

#include "base/rtl/bytes.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "net/cli/gcrequest.h"
#include "ui/store/storebase.h"
#include "ui/store/storecart.h"
#include "ui/store/storerequest.h"
#include "ui/root/uiservices.h"
#include "ui/root/uistate.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string.h>

namespace storeexchange {

// ---------------------------------------------------------------------------------------------
// Price tables

struct Prices {
    // Indexed item first, then currency, the reverse of the catalogue record's planes, so one row
    // holds what CopyPrices hands out for an item.
    float card[STORE_ITEMS][NET_SHOP_CURS];
    float phone1[STORE_ITEMS][NET_SHOP_CURS];
    float phone2[STORE_ITEMS][NET_SHOP_CURS];
};
// Static storage starts at zero, so before the first catalogue the price getters yield 0 in each
// currency.
Prices s_prices;

// NaN and infinities fail here as well as negative prices. Both ends are included, so a free item
// at 0 passes.
bool PriceValid(float price) {
    return std::isfinite(price) && price >= 0.0f && price <= STORE_PRICE_MAX;
}

// An item outside the table gives four zeros instead of a read past its end, so callers may pass
// an item number they have not checked.
void CopyPrices(const float (*table)[NET_SHOP_CURS], uint32_t item, float out[NET_SHOP_CURS]) {
    for (uint32_t c = 0; c < NET_SHOP_CURS; ++c)
        out[c] = item < STORE_ITEMS ? table[item][c] : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Readers

uint32_t Word(const uint8_t* p, uint32_t index) {
    // The index counts 32-bit words, not bytes: index 3 loads bytes 12 to 15. There is no length
    // check, so a reader must compare the byte count first.
    return ByteLoadLe32(p + 4 * index);
}
float Float(const uint8_t* p, uint32_t index) {
    const uint32_t bits = Word(p, index);
    float f;
    // Copying the bits avoids the aliasing and alignment trouble of reading a float through a cast
    // byte pointer.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// ---------------------------------------------------------------------------------------------
// Services

constexpr StoreFrameProcs DEFAULT_FRAME{
    .GetState = StoreFrameGetState,
    .Navigate = StoreFrameNavigate,
    .ApplyState = StoreFrameApply,
    .SetForward = StoreFrameSetForward,
    .SetNext = StoreFrameSetNext,
    .Enable = StoreFrameEnable,
    .ShowNetCancel = StoreFrameShowNetCancel,
    .ShowWait = StoreFrameShowWait,
    .SendToPage = StoreFrameSendToPage,
    .UpdateCheckout = StoreFrameUpdateCheckout,
    .Close = StoreFrameClose,
};
// The working copy that the conversation calls through. No entry is tested for null before a call,
// so a table installed in its place must fill each entry the exercised path uses.
StoreFrameProcs s_frame = DEFAULT_FRAME;

void DefRequestCatalog(bool linked) {
    if (linked)
        GcStoreRequestCatalog();
    else
        GcStoreRequestCatalogAlt();
}
void DefLinkAccount(const char16_t* name, const char16_t* password) {
    GcStoreRequestCard(name, password);
}
void DefCreateAccount(const uint32_t values[5], const char16_t* const texts[16]) {
    GcStorePurchase(values, texts);
}
void DefPayByCard(uint32_t count, const uint32_t* products, const uint32_t* counts,
                  const uint32_t values[5], const void* card) {
    // The procedure table carries the card texts as an untyped pointer, so this cast relies on the
    // caller passing a GcStoreCardText, as StoreSubmitCardPurchase does.
    GcStoreCardPurchase(count, products, counts, values,
                        *static_cast<const GcStoreCardText*>(card));
}
void DefBroadcast(uint32_t msg, void* p1) {
    FrameBroadcastMsg(msg, p1, nullptr);
}
void DefDestroyChild(uint32_t frame, uint32_t child) {
    // A zero frame or a child that does not exist makes this a no-op, which lets result handlers
    // remove overlays without knowing which of them is up.
    if (const uint32_t id = frame ? FrameGetChild(frame, child) : 0)
        FrameDestroy(id);
}
void DefResetChapterAccess() {
    UiPeer().MissionCliResetChapterAccess();
}
uint32_t DefErrorShow(uint32_t frame, uint32_t child, uint32_t appMsg, const void* record) {
    return UiScreens().ErrorShow(frame, child, appMsg, record);
}
constexpr StoreNetProcs DEFAULT_NET{
    .RequestOffer = GcStoreRequestOffer,
    .RequestCatalog = DefRequestCatalog,
    .LinkAccount = DefLinkAccount,
    .CreateAccount = DefCreateAccount,
    .PayByCard = DefPayByCard,
    .ResetChapterAccess = DefResetChapterAccess,
    .Broadcast = DefBroadcast,
    .DestroyChild = DefDestroyChild,
    .ErrorShow = DefErrorShow,
};
StoreNetProcs s_net = DEFAULT_NET;

void* Param(uint32_t value) {
    // The pointer carries a plain number through a message parameter; it is not an address and
    // must not be dereferenced.
    return reinterpret_cast<void*>(uintptr_t(value));
}

// The state is applied only if Navigate reports a change, so asking for the page already shown
// does not apply it a second time.
void NavigateApply(uint32_t frame, uint32_t state) {
    if (s_frame.Navigate(frame, state))
        s_frame.ApplyState(frame);
}
void SetNextApply(uint32_t frame, uint32_t next) {
    if (s_frame.SetNext(frame, next))
        s_frame.ApplyState(frame);
}

// ---------------------------------------------------------------------------------------------
// Results

void OnAccount(StoreExchange* ex, const FrameMsgAppMsg& msg) {
    // The answer may belong to the opening offer request, which puts up the cancel overlay, or to
    // a link or create request, which puts up the wait text. Both are removed, whichever was
    // shown.
    s_net.DestroyChild(ex->frame, STORE_CHILD_NET_CANCEL);
    s_net.DestroyChild(ex->frame, STORE_CHILD_ACCOUNT_WAIT);
    StoreAccountResult result;
    if (!StoreAccountRead(msg.data, msg.bytes, &result)) {
        // An unreadable answer is an error of the request, with the generic error text.
        const StoreAccountResult failed{1, 0};
        s_net.ErrorShow(ex->frame, STORE_CHILD_ERROR_ACCOUNT, STORE_APP_ACCOUNT, &failed);
        return;
    }
    switch (result.error) {
    case STORE_ERROR_NONE:
        // The account answer alone does not finish the step: the store stays as it is until the
        // catalogue requested here arrives in OnCatalog.
        s_net.RequestCatalog(true);
        // Linking is kept while the catalogue is on its way, because OnCatalog needs it to tell a
        // fresh link, which goes on to payment, from an ordinary start. OnCatalog then makes it
        // linked.
        if (ex->accountMode != STORE_ACCOUNT_LINKING)
            ex->accountMode = STORE_ACCOUNT_LINKED;
        break;
    case STORE_ERROR_NO_ACCOUNT:
        s_net.RequestCatalog(false);
        ex->accountMode = STORE_ACCOUNT_NONE;
        break;
    case STORE_ERROR_REFUSED:
        s_net.ErrorShow(ex->frame, STORE_CHILD_ERROR_REFUSED, STORE_APP_ACCOUNT, &result);
        break;
    default:
        s_net.ErrorShow(ex->frame, STORE_CHILD_ERROR_ACCOUNT, STORE_APP_ACCOUNT, &result);
        break;
    }
}

void OnCatalog(StoreExchange* ex, const FrameMsgAppMsg& msg) {
    // The record takes 6,672 bytes, so it is held on the heap. Each way out below has to delete
    // it.
    StoreCatalog* catalog = new StoreCatalog;
    const bool read = StoreCatalogRead(msg.data, msg.bytes, catalog);
    // Success needs both a readable record and a zero error word. An unreadable one is shown as
    // error 1, since whatever its error field holds cannot be relied on.
    if (!read || catalog->error) {
        // A catalogue that breaks the limits is not loaded; it fails like a refused one.
        uint32_t error[2] = {read ? catalog->error : 1, 0};
        s_net.ErrorShow(ex->frame, STORE_CHILD_ERROR_CATALOG, STORE_APP_CATALOG, error);
        delete catalog;
        return;
    }
    // The tables are filled before any navigation, so page code run by ApplyState already finds
    // the new prices. Without a cart, the old prices stay.
    if (ex->cart)
        StoreCatalogLoad(*catalog, ex->cart);
    delete catalog;
    const uint32_t frame = ex->frame;
    if (ex->accountMode == STORE_ACCOUNT_LINKING) {
        // A customer who has just linked or created an account goes straight to the payment page,
        // by phone or by card, instead of back to the start page.
        const uint32_t target = ex->phoneMode ? STORE_STATE_PHONE_PAY : STORE_STATE_CHECKOUT;
        NavigateApply(frame, target);
        s_frame.SetForward(frame, target, STORE_STATE_START);
        ex->accountMode = STORE_ACCOUNT_LINKED;
    } else {
        NavigateApply(frame, STORE_STATE_START);
    }
    // The request to show the promotion works once: clearing it keeps a later catalogue from
    // broadcasting it again.
    if (ex->showPromotion == 1) {
        s_net.Broadcast(STORE_MSG_SHOW_PROMO, nullptr);
        ex->showPromotion = 0;
    }
    // Undoes the disabling done when an account form was submitted. It is reached only on success;
    // the failure path above leaves the store to its error box.
    s_frame.Enable(frame, true);
    s_frame.UpdateCheckout(frame);
}

void OnPurchase(StoreExchange* ex, const FrameMsgAppMsg& msg) {
    const uint32_t frame = ex->frame;
    s_net.DestroyChild(frame, STORE_CHILD_PURCHASE_WAIT);
    StorePurchaseResult result;
    uint32_t success = 0;
    // A false here covers two cases that matter for paying twice. A 4-byte answer holding 5 is
    // unreadable but carries a refusal, so a retry may pay again. A 36-byte answer with error 0
    // and currency 9 is also unreadable, but its zero error word means the payment may have gone
    // through, so purchaseUnsure becomes true.
    const bool read = StorePurchaseRead(msg.data, msg.bytes, &result);
    // Without a readable refusal the payment may have been taken.
    ex->purchaseUnsure =
        !read && !(msg.data && msg.bytes >= 4 && Word(static_cast<const uint8_t*>(msg.data), 0));
    if (!read) {
        const StorePurchaseResult failed{1, 0, 0, 0, 0, 0, 0, 0, 0};
        s_net.ErrorShow(frame, STORE_CHILD_ERROR_PURCHASE, STORE_APP_CARD_PURCHASE, &failed);
    } else if (result.error) {
        s_net.ErrorShow(frame, STORE_CHILD_ERROR_PURCHASE, STORE_APP_CARD_PURCHASE, &result);
    } else {
        // The order matters: SetNext works on the current state, so the confirm page must be
        // current first, and the page is sent the result only after navigation has had the chance
        // to create it.
        NavigateApply(frame, STORE_STATE_CONFIRM);
        SetNextApply(frame, STORE_NEXT_MARKER);
        s_frame.SendToPage(frame, STORE_CHILD_CONFIRM, STORE_PAGE_MSG_FILL, &result);
        if (ex->cart)
            ex->cart->NoteDiscount(result.discount);
        s_net.ResetChapterAccess();
        s_frame.Enable(frame, true);
        success = 1;
    }
    // Sent for failures too, with 0, so listeners hear of each purchase answer. On success it
    // comes last, after the confirm page has been sent its figures.
    s_net.Broadcast(STORE_MSG_PURCHASE_RESULT, Param(success));
}

// ---------------------------------------------------------------------------------------------
// Price texts

struct RegularRow {
    // Both ends are included: 0 to 1 makes a row serve two currencies, 2 to 2 just one.
    uint32_t firstCurrency, lastCurrency;
    float sale;
    float regular;
};
constexpr RegularRow REGULAR[] = {
    {0, 1, 4.95f, 9.95f}, {0, 1, 4.99f, 9.99f}, {0, 1, 7.49f, 9.99f}, {2, 2, 4.49f, 8.99f},
    {2, 2, 6.74f, 8.99f}, {3, 3, 2.99f, 5.99f}, {3, 3, 4.49f, 5.99f},
};

// The longest finite float in this format has a sign, 39 digits, a point and two decimals, 43
// characters, so 64 leaves room to spare.
constexpr uint32_t AMOUNT_CHARS = 64;

} // namespace storeexchange
using namespace storeexchange;

// ---------------------------------------------------------------------------------------------
// Readers

bool StoreAccountRead(const void* data, uint32_t bytes, StoreAccountResult* out) {
    *out = StoreAccountResult{};
    // One word is enough for a result. With 4 to 7 bytes the detail is reported as 0, and from 8
    // bytes on it is read.
    if (!data || bytes < 4) {
        LogMsg(LOG_ERROR, "Store: an account result of %u bytes", unsigned(bytes));
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    out->error = Word(p, 0);
    out->detail = bytes >= 8 ? Word(p, 1) : 0;
    return true;
}

bool StoreCatalogRead(const void* data, uint32_t bytes, StoreCatalog* out) {
    std::memset(out, 0, sizeof *out);
    // A longer record is accepted and its tail ignored; a shorter one is refused whole, because
    // the loops below read all 1,668 words without checking again.
    if (!data || bytes < STORE_CATALOG_BYTES) {
        LogMsg(LOG_ERROR, "Store: a catalogue of %u bytes", unsigned(bytes));
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    out->error = Word(p, 0);
    out->currency = Word(p, 1);
    out->discount = Word(p, 2);
    out->count = Word(p, 3);
    // These limits hold even when the record reports an error. They also bound the price check
    // below, which runs up to count over arrays of 128 slots.
    if (out->currency >= NET_SHOP_CURS || out->discount >= NET_SHOP_DISCOUNTS ||
        out->count > NET_SHOP_ITEMS) {
        LogMsg(LOG_ERROR, "Store: a catalogue of currency %u, discount state %u, %u entries",
               unsigned(out->currency), unsigned(out->discount), unsigned(out->count));
        return false;
    }
    // The words follow in a fixed order: 4 header words, 128 product ids, then the card, phone1
    // and phone2 planes, each with 4 currencies of 128 slots. So phone1[2][5] is word 4 + 128 +
    // 512 + 256 + 5 = 905. Swapping the loops would shuffle prices between products and
    // currencies.
    uint32_t w = 4;
    for (uint32_t i = 0; i < STORE_CATALOG_SLOTS; ++i)
        out->productIds[i] = Word(p, w++);
    float(*planes[3])[STORE_CATALOG_SLOTS] = {out->card, out->phone1, out->phone2};
    for (auto* plane : planes)
        for (uint32_t c = 0; c < NET_SHOP_CURS; ++c)
            for (uint32_t i = 0; i < STORE_CATALOG_SLOTS; ++i)
                plane[c][i] = Float(p, w++);
    // Only the entries in use are checked: the rest of the slots are never read.
    for (uint32_t i = 0; i < out->count && !out->error; ++i) {
        for (auto* plane : planes) {
            for (uint32_t c = 0; c < NET_SHOP_CURS; ++c) {
                if (!PriceValid(plane[c][i])) {
                    LogMsg(LOG_ERROR, "Store: catalogue entry %u has a price of %g", unsigned(i),
                           double(plane[c][i]));
                    return false;
                }
            }
        }
    }
    return true;
}

bool StorePurchaseRead(const void* data, uint32_t bytes, StorePurchaseResult* out) {
    *out = StorePurchaseResult{};
    if (!data || bytes < STORE_PURCHASE_BYTES) {
        LogMsg(LOG_ERROR, "Store: a purchase result of %u bytes", unsigned(bytes));
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    out->error = Word(p, 0);
    out->value = Word(p, 1);
    out->currency = Word(p, 2);
    out->order = Word(p, 3);
    out->amount1 = Float(p, 4);
    out->amount2 = Float(p, 5);
    out->discount = Float(p, 6);
    out->amount4 = Float(p, 7);
    out->amount5 = Float(p, 8);
    // This also turns down a refusal whose currency is out of range, which is why OnPurchase looks
    // at the first word of the bytes itself after a failed read.
    if (out->currency >= NET_SHOP_CURS) {
        LogMsg(LOG_ERROR, "Store: a purchase result in currency %u", unsigned(out->currency));
        return false;
    }
    // The amounts are only shown (the amount text refuses what it cannot print); a result the
    // server accepted is never refused over them, since its retry would pay a second time.
    return true;
}

// ---------------------------------------------------------------------------------------------
// Products and prices

uint32_t StoreProductId(uint32_t item) {
    struct Run {
        uint32_t first, last, product;
        bool counts; // the product counts up along the run; else the run shares one product
    };
    static constexpr Run RUNS[] = {
        {0, 5, 1, false},    {6, 6, 15, false},   {7, 12, 2, false},   {13, 13, 16, false},
        {14, 14, 13, false}, {15, 15, 17, false}, {16, 16, 23, false}, {17, 17, 21, false},
        {18, 18, 32, false}, {19, 28, 3, true},   {29, 29, 14, false}, {30, 30, 22, false},
        {31, 36, 18, false}, {37, 42, 19, false}, {43, 48, 20, false}, {49, 55, 24, true},
        {56, 56, 33, false}, {57, 57, 35, false}, {58, 58, 38, false}, {59, 59, 39, false},
        {60, 60, 36, false}, {61, 61, 37, false}, {62, 62, 41, false}, {63, 63, 40, false},
        {64, 70, 42, true},  {71, 71, 50, false}, {72, 72, 49, false}, {73, 79, 51, true},
        {80, 80, 59, false}, {81, 81, 61, false}, {82, 82, 62, false}, {83, 83, 64, false},
        {84, 84, 58, false}, {85, 85, 60, false}, {86, 86, 63, false}, {87, 95, 65, true},
        {96, 96, 75, false}, {97, 97, 74, false}, {98, 98, 76, false}, {99, 99, 77, false},
    };
    for (const Run& r : RUNS)
        if (item >= r.first && item <= r.last)
            return r.counts ? r.product + (item - r.first) : r.product;
    return 31;
}

void StoreCatalogLoad(const StoreCatalog& catalog, StoreCart* cart) {
    cart->SetCurrency(catalog.currency);
    // Card prices are cleared first, so an item the new catalogue leaves out costs 0 by card
    // rather than keeping an outdated price.
    std::memset(s_prices.card, 0, sizeof s_prices.card);
    // StoreCatalogRead already enforces this limit; the clamp covers a catalogue that was filled
    // in some other way.
    const uint32_t count = catalog.count < NET_SHOP_ITEMS ? catalog.count : NET_SHOP_ITEMS;
    for (uint32_t i = 0; i < count; ++i) {
        // The whole item range is searched for each entry because items share products: an entry
        // for product 1 prices items 0 to 5. If a product is listed twice, the later entry wins.
        for (uint32_t j = 0; j < STORE_ITEMS; ++j) {
            if (StoreProductId(j) != catalog.productIds[i])
                continue;
            for (uint32_t c = 0; c < NET_SHOP_CURS; ++c) {
                // The indices swap here from currency and entry to item and currency.
                s_prices.card[j][c] = catalog.card[c][i];
                s_prices.phone1[j][c] = catalog.phone1[c][i];
                s_prices.phone2[j][c] = catalog.phone2[c][i];
            }
        }
    }
    cart->SetDiscountState(catalog.discount);
}

void StoreCardPrice(uint32_t item, float out[NET_SHOP_CURS]) {
    CopyPrices(s_prices.card, item, out);
}
void StoreHalfCardPrice(uint32_t item, float out[NET_SHOP_CURS]) {
    CopyPrices(s_prices.card, item, out);
    // Halves the caller's copy, not the table, so repeated calls give the same result. Nothing is
    // rounded: 9.99 becomes about 4.995, and only printing cuts it to two decimals.
    for (uint32_t c = 0; c < NET_SHOP_CURS; ++c)
        out[c] *= 0.5f;
}
// The item comes from the cart; if it lies outside the table, CopyPrices fills the output with
// zeros.
void StorePhonePrice1(const StoreCart& cart, float out[NET_SHOP_CURS]) {
    CopyPrices(s_prices.phone1, cart.PhoneItem(), out);
}
void StorePhonePrice2(const StoreCart& cart, float out[NET_SHOP_CURS]) {
    CopyPrices(s_prices.phone2, cart.PhoneItem(), out);
}
void StorePricesReset() {
    std::memset(&s_prices, 0, sizeof s_prices);
}

float StoreRegularPrice(float price, uint32_t currency) {
    // The exact comparison works only for a price that is bit for bit the same float as the row's
    // literal; a computed or rounded price can miss. The currency decides between equal sale
    // prices: 4.49 gives 8.99 in currency 2 but 5.99 in currency 3.
    for (const RegularRow& r : REGULAR)
        if (currency >= r.firstCurrency && currency <= r.lastCurrency && price == r.sale)
            return r.regular;
    return 0.0f;
}

bool StoreAmountDigits(uint32_t currency, float amount, char16_t* out, uint32_t chars) {
    // With no room at all nothing is written, not even a terminator. In the other failure cases
    // the output is left as an empty string.
    if (!chars)
        return false;
    out[0] = 0;
    if (!std::isfinite(amount))
        return false;
    // Any finite float fits here; a cut text would come back as AMOUNT_CHARS - 1.
    char16_t text[AMOUNT_CHARS];
    const int n = StrPrintf(text, AMOUNT_CHARS, u"%.2f", double(amount));
    // The last test keeps room for the terminator: "4.95" has 4 characters and needs a buffer of
    // at least 5.
    if (n < 0 || uint32_t(n) >= AMOUNT_CHARS - 1 || uint32_t(n) >= chars)
        return false;
    std::memcpy(out, text, (size_t(n) + 1) * sizeof(char16_t));
    // The comma is swapped in after printing and takes the place of one character, so the length
    // check still holds: "4.95" becomes "4,95".
    if (currency == 2)
        for (char16_t* c = out; *c; ++c)
            if (*c == u'.')
                *c = u',';
    return true;
}

const char16_t* StoreAmountText(uint32_t currency, float amount) {
    char16_t digits[AMOUNT_CHARS];
    // An amount that cannot be printed yields the coded text with empty digits instead of a null
    // pointer, so callers can nest the result directly.
    if (!StoreAmountDigits(currency, amount, digits, AMOUNT_CHARS))
        digits[0] = 0;
    const uint32_t id = currency == 2 ? 34889 : currency == 3 ? 34891 : 33142;
    return TextEncode(id, TEXT_PARAM_LITERAL1, digits, 0);
}

const char16_t* StorePriceText(const StorePrice& price) {
    // Currency 0 is shown as two prices joined together, the one of currency 2 with a comma and
    // the one of currency 3 with a point. price[0] and the regular price are not used here.
    if (price.currency == 0) {
        char16_t digits[AMOUNT_CHARS];
        if (!StoreAmountDigits(3, price.price[3], digits, AMOUNT_CHARS))
            digits[0] = 0;
        const char16_t* text = TextEncodeAppendId(StoreAmountText(2, price.price[2]), 2);
        return TextConcatCoded(text, TextEncode(34891, TEXT_PARAM_LITERAL1, digits, 0));
    }
    // An unknown currency falls back to price[0] so that the array is not overrun.
    const uint32_t c = price.currency < NET_SHOP_CURS ? price.currency : 0;
    const char16_t* sale = StoreAmountText(price.currency, price.price[c]);
    // Written as a negation so that a NaN regular price also counts as having none.
    if (!(price.regular > 0.0f))
        return sale;
    return TextEncode(78936, TEXT_PARAM_CODED1, StoreAmountText(price.currency, price.regular),
                      TEXT_PARAM_CODED1 + 1, sale, 0);
}

// ---------------------------------------------------------------------------------------------
// The conversation

void StoreFrameInstall(const StoreFrameProcs* procs) {
    // The table is copied, so the caller's need not outlive this call; later changes to it have no
    // effect.
    s_frame = procs ? *procs : DEFAULT_FRAME;
}
void StoreNetInstall(const StoreNetProcs* procs) {
    s_net = procs ? *procs : DEFAULT_NET;
}

void StoreStartExchange(StoreExchange* ex) {
    // The overlay goes up before the request leaves, and OnAccount takes it down when the answer
    // comes.
    s_frame.ShowNetCancel(ex->frame);
    s_net.RequestOffer(ex->offerValue);
}

void StoreRetryOffer(StoreExchange* ex) {
    StoreStartExchange(ex);
}

void StoreSubmitLinkAccount(StoreExchange* ex) {
    const uint32_t frame = ex->frame;
    StoreLinkRecord link{};
    // The page is asked before anything is disabled or shown, so a missing page leaves the store
    // usable and nothing is sent.
    if (!s_frame.SendToPage(frame, STORE_CHILD_LINK_EXISTING, STORE_PAGE_MSG_FILL_LINK, &link)) {
        LogMsg(LOG_ERROR, "Store: no login details to link an account with");
        return;
    }
    s_frame.Enable(frame, false);
    // The page fills the record from outside, so both texts are ended here whatever it wrote; a
    // name keeps at most 35 characters.
    link.name[STORE_LINK_NAME_CHARS - 1] = 0;
    link.password[STORE_LINK_PASSWORD_CHARS - 1] = 0;
    s_frame.ShowWait(frame, STORE_CHILD_ACCOUNT_WAIT, 0x30);
    s_net.LinkAccount(link.name, link.password);
    // LinkAccount was given pointers into this stack record, so it can use them only during the
    // call. The wipe keeps the password from lingering on the stack.
    StoreWipe(&link, sizeof link);
    ex->accountMode = STORE_ACCOUNT_LINKING;
}

void StoreSubmitNewAccount(StoreExchange* ex) {
    const uint32_t frame = ex->frame;
    auto* r = new StoreAccountRequest{};
    // Two pages each add to the same record, so both must answer. A missing first page skips the
    // second, and what was already filled is wiped before the record is freed.
    if (!s_frame.SendToPage(frame, STORE_CHILD_CREATE_NEW, STORE_PAGE_MSG_FILL, r) ||
        !s_frame.SendToPage(frame, STORE_CHILD_CREATE_LOGIN, STORE_PAGE_MSG_FILL, r)) {
        LogMsg(LOG_ERROR, "Store: no account details to create an account with");
        StoreWipe(r, sizeof *r);
        delete r;
        return;
    }
    s_frame.Enable(frame, false);
    StoreTerminate(r);
    s_frame.ShowWait(frame, STORE_CHILD_ACCOUNT_WAIT, 0x8030);
    const uint32_t values[5] = {r->birthYear, r->birthMonth, r->birthDay, r->firstChoice,
                                r->loginChecked};
    // The callee knows these texts only by position, so the order must match what CreateAccount
    // expects; swapping two would compile without complaint.
    const char16_t* const texts[16] = {
        r->loginName,    r->password,   r->question, r->answer,    r->firstName,  r->lastName,
        r->address1,     r->address2,   r->city,     r->stateCode, r->otherState, r->countryCode,
        r->otherCountry, r->postalCode, r->phone,    r->email};
    s_net.CreateAccount(values, texts);
    // Freeing memory does not clear it, so the login and personal details are wiped first. This
    // must follow CreateAccount, whose texts point into the record.
    StoreWipe(r, sizeof *r);
    delete r;
    ex->accountMode = STORE_ACCOUNT_LINKING;
}

void StoreSubmitCardPurchase(StoreExchange* ex) {
    const uint32_t frame = ex->frame;
    auto* r = new StoreCheckoutRequest{};
    const bool filled = s_frame.SendToPage(frame, STORE_CHILD_CHECKOUT, STORE_PAGE_MSG_FILL, r);
    // The count comes from the page and tells PayByCard how many products and quantities to read,
    // so one above the limit stops the purchase before anything is sent.
    if (!filled || r->itemCount > STORE_CHECKOUT_ITEMS) {
        LogMsg(LOG_ERROR, "Store: no purchase to submit (%u items)", unsigned(r->itemCount));
        StoreWipe(r, sizeof *r);
        delete r;
        return;
    }
    s_frame.Enable(frame, false);
    StoreTerminate(r);
    s_frame.ShowWait(frame, STORE_CHILD_PURCHASE_WAIT, 0x30);
    const uint32_t values[5] = {0, r->cardKind, r->issueNumber, r->startMonth, r->startYear};
    GcStoreCardText card{};
    // The card record holds pointers into r, not copies, so r has to live until PayByCard returns
    // and can be wiped only after that.
    card.s1 = r->nameOnCard;
    card.s2 = r->address;
    card.s3 = r->city;
    card.s4 = r->stateCode;
    card.s5 = r->countryCode;
    card.paymentA = r->cardNumber;
    card.s6 = r->postalCode;
    card.date = r->expiry;
    card.s7 = r->otherState;
    card.s8 = r->otherCountry;
    card.s9 = r->bankA;
    card.s10 = r->bankB;
    card.s11 = r->bankC;
    card.paymentB = r->securityCode;
    s_net.PayByCard(r->itemCount, r->productIds, r->quantities, values, &card);
    StoreWipe(r, sizeof *r);
    delete r;
}

void StoreOnAppMessage(StoreExchange* ex, const FrameMsgAppMsg* msg) {
    if (!ex || !msg)
        return;
    switch (msg->code) {
    case STORE_APP_ACCOUNT:
        OnAccount(ex, *msg);
        break;
    case STORE_APP_CATALOG:
        OnCatalog(ex, *msg);
        break;
    case STORE_APP_CARD_PURCHASE:
    // Phone purchases share the card handler, so their answers must have the same 36-byte layout,
    // and their failures appear in the same error box.
    case STORE_APP_PHONE_PURCHASE:
        OnPurchase(ex, *msg);
        break;
    default:
        break;
    }
}

void StoreOnErrorNotify(StoreExchange* ex, uint32_t child, uint32_t notify) {
    const uint32_t frame = ex->frame;
    const uint32_t state = s_frame.GetState(frame);
    // Only two notifications count: 6 dismisses the box and 7 retries. Others leave the store and
    // purchaseUnsure untouched.
    const bool dismissed = notify == 6, retry = notify == 7;
    if (!dismissed && !retry)
        return;
    switch (child) {
    case STORE_CHILD_ERROR_ACCOUNT:
        if (dismissed) {
            // In the two link states dismissing the error closes the store; elsewhere it is
            // enabled again so that the form can be corrected.
            if (state == STORE_STATE_LINK || state == STORE_STATE_LINK_LOGIN)
                s_frame.Close(frame);
            else
                s_frame.Enable(frame, true);
        } else if (state == STORE_STATE_CREATE_LOGIN) {
            // A retry collects the details from the pages again, because the earlier submit wiped
            // its record.
            StoreSubmitNewAccount(ex);
        } else if (state == STORE_STATE_LINK) {
            StoreRetryOffer(ex);
        } else if (state == STORE_STATE_LINK_LOGIN) {
            StoreSubmitLinkAccount(ex);
        }
        break;
    case STORE_CHILD_ERROR_CATALOG:
        if (dismissed)
            s_frame.Close(frame);
        else
            s_net.RequestCatalog(ex->accountMode == STORE_ACCOUNT_LINKED);
        break;
    case STORE_CHILD_ERROR_PURCHASE:
        // An unsure payment is not sent again, even when retry is pressed, since that could charge
        // twice. The customer just gets the store back.
        if (dismissed || ex->purchaseUnsure)
            s_frame.Enable(frame, true);
        else
            StoreSubmitCardPurchase(ex);
        // The flag speaks for one error box only and is cleared once that box has been answered.
        ex->purchaseUnsure = false;
        break;
    case STORE_CHILD_ERROR_REFUSED:
        if (dismissed)
            s_frame.Enable(frame, true);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Request records

namespace storeexchange {
// The array reference lets the compiler supply each field's own length; a plain pointer would not
// compile, so a wrong size cannot slip in. A field of 16 keeps at most 15 characters.
template <size_t N> void Cut(char16_t (&field)[N]) {
    field[N - 1] = 0;
}
} // namespace storeexchange

// A text field added to the record needs a Cut here as well, or a page that fills it completely
// leaves it without an end.
void StoreTerminate(StoreAccountRequest* r) {
    Cut(r->loginName), Cut(r->password), Cut(r->question), Cut(r->answer);
    Cut(r->firstName), Cut(r->lastName), Cut(r->address1), Cut(r->address2), Cut(r->city);
    Cut(r->stateCode), Cut(r->otherState), Cut(r->countryCode), Cut(r->otherCountry);
    Cut(r->postalCode), Cut(r->phone), Cut(r->email);
}

void StoreTerminate(StoreCheckoutRequest* r) {
    Cut(r->securityCode), Cut(r->nameOnCard), Cut(r->address), Cut(r->city), Cut(r->stateCode);
    Cut(r->otherState), Cut(r->countryCode), Cut(r->otherCountry), Cut(r->cardNumber);
    Cut(r->postalCode), Cut(r->expiry), Cut(r->bankA), Cut(r->bankB), Cut(r->bankC);
}

void StoreWipe(void* record, uint32_t bytes) {
    // An ordinary memset just before a delete or return may be dropped as a dead store;
    // explicit_bzero is not.
    explicit_bzero(record, bytes);
}
