// The store's server replies: account results, catalogues and purchase results with any
// bytes and any length, run through the store's conversation with a cart, and the price texts
// of whatever the tables then hold. Byte 0 picks the form: raw (the rest is the reply as
// posted, byte 1 its kind) or a catalogue built from a header and entries at chosen slots.
#include "fuzz_input.h"
#include "const/consttext.h"
#include "ui/store/storecart.h"
#include "ui/store/storeexchange.h"

#include "event/frame/frameapi.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Nothing here writes to these records, so the item table is the same on every run and only the
// replies vary.
ConstStoreItem s_storeFuzzRecords[STORE_ITEMS];

// Serves both Navigate and SetNext, which share this signature; each page change is reported as
// refused.
bool StoreFuzzFalse(uint32_t, uint32_t) {
    return false;
}
// GetState answers STORE_STATE_LINK for any frame, so each reply arrives as if the link page were
// showing.
constexpr StoreFrameProcs STORE_FUZZ_FRAME{
    .GetState = [](uint32_t) { return uint32_t(STORE_STATE_LINK); },
    .Navigate = StoreFuzzFalse,
    .ApplyState = [](uint32_t) {},
    .SetForward = [](uint32_t, uint32_t, uint32_t) {},
    .SetNext = StoreFuzzFalse,
    .Enable = [](uint32_t, bool) {},
    .ShowNetCancel = [](uint32_t) {},
    .ShowWait = [](uint32_t, uint32_t, uint32_t) {},
    .SendToPage = [](uint32_t, uint32_t, uint32_t, void*) { return false; },
    .UpdateCheckout = [](uint32_t) {},
    .Close = [](uint32_t) {},
};
// Requests are dropped, so the one reply an exchange gets is the message posted by the entry
// point.
constexpr StoreNetProcs STORE_FUZZ_NET{
    .RequestOffer = [](uint32_t) {},
    .RequestCatalog = [](bool) {},
    .LinkAccount = [](const char16_t*, const char16_t*) {},
    .CreateAccount = [](const uint32_t*, const char16_t* const*) {},
    .PayByCard = [](uint32_t, const uint32_t*, const uint32_t*, const uint32_t*, const void*) {},
    .ResetChapterAccess = [] {},
    .Broadcast = [](uint32_t, void*) {},
    .DestroyChild = [](uint32_t, uint32_t) {},
    .ErrorShow = [](uint32_t, uint32_t, uint32_t, const void*) { return 0u; },
};
// The account holds only access bit 0 of the first word, and there are no categories or sorted
// items.
constexpr StoreCartProcs STORE_FUZZ_CART{
    .Broadcast = [](uint32_t, void*) {},
    .GcGetAccountAccessA = [](uint32_t) { return uint64_t(1); },
    .GcGetAccountAccessB = [](uint32_t) { return uint64_t(0); },
    .GcGetAccountValue = [](uint16_t) { return uint16_t(0); },
    .ConstStoreGet = [](uint32_t i) -> const ConstStoreItem* {
        return i < STORE_ITEMS ? &s_storeFuzzRecords[i] : nullptr;
    },
    .ConstStoreGetCategory =
        [](uint32_t, uint32_t* first, uint32_t* end) {
            *first = *end = 0;
            // Both ends are set to 0 before failing, so a caller that ignores the result still
            // sees an empty range.
            return false;
        },
    .ConstStoreGetSorted = [](uint32_t) -> const ConstStoreItem* { return nullptr; },
    .GcGetHomeTerritory = [] { return 0u; },
    .TextGetLanguage = [] { return 0u; },
};

// Runs after the message was handled, whether or not the reply was accepted: a refused reply must
// leave the tables valid too.
void CheckTables(const StoreCart& cart) {
    if (cart.Currency() >= NET_SHOP_CURS || cart.DiscountState() >= NET_SHOP_DISCOUNTS)
        std::abort();
    for (uint32_t item = 0; item < STORE_ITEMS; ++item) {
        // Left unset, so StoreCardPrice has to fill an entry for every currency, even for an item
        // without a price.
        float card[NET_SHOP_CURS];
        StoreCardPrice(item, card);
        // The finite test is needed beside the range tests: a NaN compares false with both bounds
        // and would pass them.
        for (float price : card)
            if (!std::isfinite(price) || price < 0.0f || price > STORE_PRICE_MAX)
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The tables are installed once per process; they have static storage, so the installed
    // pointers stay good for later runs.
    static const bool s_ready = [] {
        StoreFrameInstall(&STORE_FUZZ_FRAME);
        StoreNetInstall(&STORE_FUZZ_NET);
        StoreCartInstall(&STORE_FUZZ_CART);
        return true;
    }();
    (void)s_ready;
    // Card prices are read without a cart, so they outlive one. Resetting them keeps a result
    // dependent on its own input alone.
    StorePricesReset();
    qvfuzz::Input in(data, size);
    // Declared before the exchange that points to it, so it is destroyed after it.
    StoreCart cart;
    StoreExchange ex;
    ex.cart = &cart;
    ex.accountMode = in.U8() % 3;
    ex.showPromotion = 1;
    // The second byte drawn, after the account mode. Only its low bit counts: odd takes the raw
    // form, even the built catalogue.
    const uint32_t form = in.U8();
    std::vector<uint8_t> reply;
    uint32_t code = STORE_APP_CATALOG;
    if (form & 1) {
        static constexpr uint32_t CODES[] = {STORE_APP_ACCOUNT, STORE_APP_CATALOG,
                                             STORE_APP_CARD_PURCHASE, STORE_APP_PHONE_PURCHASE};
        // A byte of 6 gives 6 % 4 = 2, the card purchase.
        code = CODES[in.U8() % 4];
        size_t got = 0;
        const uint8_t* rest = in.Rest(&got);
        reply.assign(rest, rest + got);
    } else {
        // Slots that no entry names stay zero.
        reply.assign(STORE_CATALOG_BYTES, 0);
        for (uint32_t w = 0; w < 4; ++w) {
            const uint32_t v = in.U32();
            std::memcpy(reply.data() + 4 * w, &v, 4);
        }
        // Entries: a slot, a product and twelve prices.
        while (in.Left() >= 53) {
            // An entry takes 1 + 4 + 12 * 4 = 53 bytes, the amount the loop asks for, so none is
            // cut short. A repeated slot overwrites the earlier entry.
            const uint32_t slot = in.U8() % STORE_CATALOG_SLOTS;
            const uint32_t product = in.U32();
            std::memcpy(reply.data() + 16 + 4 * slot, &product, 4);
            for (uint32_t k = 0; k < 12; ++k) {
                const uint32_t bits = in.U32();
                // Prices lie in twelve runs, one value per slot in each, after the 16 header bytes
                // and 512 bytes of products. Price 2 of slot 5 goes to 528 + 4 * (2 *
                // STORE_CATALOG_SLOTS + 5). The bits are copied unconverted, so any pattern can
                // occur.
                std::memcpy(reply.data() + 16 + 512 + 4 * (k * STORE_CATALOG_SLOTS + slot), &bits,
                            4);
            }
        }
        // An odd byte drops the last four bytes, an even one keeps the full size, so both lengths
        // are tried.
        reply.resize(reply.size() - in.U8() % 2 * 4);
    }
    // The message borrows the reply's storage, so the vector must not change until the last reader
    // below is done.
    const FrameMsgAppMsg msg{code, 0, uint32_t(reply.size()),
                             reply.empty() ? nullptr : reply.data()};
    StoreOnAppMessage(&ex, &msg);
    CheckTables(cart);

    // Both readers also get the bytes directly, whatever the message code was, so each meets
    // replies meant for the other. Their output is checked only when they accept.
    StoreCatalog catalog;
    if (StoreCatalogRead(msg.data, msg.bytes, &catalog) &&
        (catalog.count > NET_SHOP_ITEMS || catalog.currency >= NET_SHOP_CURS))
        std::abort();
    StorePurchaseResult result;
    if (StorePurchaseRead(msg.data, msg.bytes, &result) && result.currency >= NET_SHOP_CURS)
        std::abort();
    for (uint32_t item = 0; item < STORE_ITEMS; ++item)
        if (cart.Allowance(item, true) > 255)
            std::abort();
    return 0;
}
