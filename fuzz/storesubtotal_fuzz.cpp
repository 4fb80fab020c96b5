// The checkout's subtotal replies with any bytes and any length: the reader, then the card
// kind list filled from what it accepted, twice, with every entry's option looked up.
#include "ui/store/storecheckout.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StoreSubtotal s;
    if (!StoreSubtotalRead(data, uint32_t(size), &s))
        return 0;
    if (s.totals.currency >= NET_SHOP_CURS || s.optionCount >= NET_SHOP_CARDS)
        std::abort();
    StoreCardKinds k;
    StoreCardKindsReset(&k);
    StoreCardKindsFill(&k, s);
    StoreCardKindsFill(&k, s);
    if (k.entries >= NET_SHOP_CARDS || (k.entries && k.selected < 0))
        std::abort();
    for (uint32_t e = 0; e < k.entries; ++e) {
        k.selected = int32_t(e);
        const StoreCardOption* o = StoreCardKindsSelected(k);
        if (!o || o->cardType == NET_SHOP_CARD_INVALID || o->cardType > STORE_CARD_KIND_LAST ||
            !StoreCardFields(o->cardType))
            std::abort();
    }
    return 0;
}
