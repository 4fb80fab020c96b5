// The phone page's offer replies with any bytes and any length: the reader, then the provider
// page addresses for every page kind and row the offer could lead to.
#include "ui/store/storeexchange.h"
#include "ui/store/storephone.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StorePhoneOffer o;
    if (!StorePhoneOfferRead(data, uint32_t(size), &o))
        return 0;
    if (o.currency >= NET_SHOP_CURS || o.country[STORE_PHONE_COUNTRY_CHARS] ||
        o.text1[STORE_PHONE_TEXT1_CHARS] || o.text0[STORE_PHONE_TEXT0_CHARS])
        std::abort();
    const uint32_t item = size ? data[0] : 0;
    for (uint32_t page = 0; page < 4; ++page)
        for (uint32_t row = 0; row < 4; ++row) {
            char url[64];
            std::memset(url, 1, sizeof url);
            const uint32_t chars = size > 1 ? data[1] % sizeof url : 0;
            if (StorePhonePageUrl(page, row, item, url, chars) && std::strlen(url) >= chars)
                std::abort();
        }
    return 0;
}
