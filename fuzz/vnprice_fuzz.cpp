// A merchant's prices from hostile values: any item value, price factor bits, carried gold,
// item flags and quantity, as the server sends them.
#include "fuzz_input.h"
#include "ui/game/items/vendor/vnmerchant.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    while (in.Left()) {
        const uint32_t value = in.U32();
        const uint32_t bits = in.U32();
        float factor;
        std::memcpy(&factor, &bits, sizeof(factor));
        const uint32_t gold = in.U32();
        const uint32_t flags = in.U32();
        const uint32_t quantity = in.U8();
        uint32_t unit = 0;
        if (VnMerchantBuyUnitPrice(value, factor, &unit)) {
            if (unit > VN_MERCHANT_MAX_UNIT_PRICE)
                std::abort();
            const uint32_t limit = VnMerchantBuyQuantityLimit(gold, unit, flags);
            if (limit < 1 || limit > VN_MERCHANT_MAX_QUANTITY_STACK)
                std::abort();
            // What the limit allows is paid for, unless one unit alone is beyond the gold.
            if (limit > 1 && uint64_t(unit) * limit > gold)
                std::abort();
        }
        if (VnMerchantSellUnitPrice(value, &unit) &&
            (unit != value || uint64_t(unit) * quantity > uint64_t(UINT32_MAX) * 255))
            std::abort();
    }
    return 0;
}
