// Licence-agreement files as the dialog reads them: any bytes, with or without the byte-order
// mark, of any length (an odd last byte included); the shown text must lie inside them.
#include "ui/account/actdlgeula.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 20)
        return 0;
    std::vector<char16_t> units(size / 2 + 1);
    memcpy(units.data(), data, size);
    uint32_t chars = 0;
    const char16_t* shown = ActEulaShownText(units.data(), uint32_t(size), &chars);
    if (!shown ? chars != 0
               : shown < units.data() || shown + chars > units.data() + size / 2 || !chars)
        abort();
    return 0;
}
