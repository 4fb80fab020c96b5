/*
 * Splices the byte for a new card into the stored card order, at the index where the new name
 * sorts among the existing ones.
 */
#include "ui/char/create/crslotorder.h"

#include "base/rtl/str.h"

#include <algorithm>

std::string CrSlotOrderInsert(std::string_view oldOrder, const std::vector<std::u16string>& names,
                              const char16_t* newName, uint32_t slot) {
    // Keeps this value if no name is greater, which appends.
    size_t at = names.size();
    for (size_t i = 0; i < names.size(); ++i)
        if (StrCmp(names[i].c_str(), newName ? newName : u"") > 0) {
            // The search stops at a strictly greater name, so an equal name stays in front.
            at = i;
            break;
        }
    // Never read past the stored order, whatever the number of characters.
    const size_t end = std::min(names.size(), oldOrder.size());
    const size_t head = std::min(at, end);
    std::string order(oldOrder.substr(0, head));
    order.push_back(char(uint8_t(slot + 1)));
    if (end > head)
        order.append(oldOrder.substr(head, end - head));
    if (order.size() > CR_SLOT_ORDER_CHARS - 1)
        order.resize(CR_SLOT_ORDER_CHARS - 1);
    return order;
}
