// The password-reset result as the transaction layer posts it, of any length: the reader takes
// the error only when it is whole and an address that always ends inside its field, made of
// nothing but what was delivered.
#include "ui/account/acteditlists.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the delivered bytes, so a read past them is seen.
    std::vector<uint8_t> bytes(data, data + size);
    const uint32_t claimed = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
    ActEditResetResult out;
    const bool read = ActEditReadResetResult(bytes.data(), claimed, &out);
    if (read != (size >= 4))
        std::abort();
    size_t chars = 0;
    while (chars < ACT_EDIT_ADDRESS_CHARS && out.address[chars])
        ++chars;
    if (chars >= ACT_EDIT_ADDRESS_CHARS || (!read && (chars || out.error)))
        std::abort();
    if (read) {
        uint32_t error;
        std::memcpy(&error, bytes.data(), sizeof error);
        if (error != out.error || 4 + 2 * chars > size ||
            std::memcmp(out.address, bytes.data() + 4, 2 * chars) != 0)
            std::abort();
    }
    return 0;
}
