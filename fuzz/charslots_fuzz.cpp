// The character-select screen's slot list from hostile character-list entries and a hostile
// saved card order: every slot ends with a distinct order index below the slot count, and
// what is saved again reads back without complaint.
#include "fuzz_input.h"
#include "ui/char/uicharselectslots.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t capacity = in.U8();
    const uint32_t mode = in.U8();
    const uint32_t count = in.U8() % 17;
    std::vector<GcCharacter> entries(count);
    for (GcCharacter& e : entries) {
        size_t got = 0;
        const uint8_t* bytes = in.Take(sizeof e, &got);
        std::memset(&e, 0, sizeof e);
        std::memcpy(&e, bytes, got);
    }
    size_t prefBytes = 0;
    const uint8_t* rest = in.Rest(&prefBytes);
    std::vector<char16_t> pref(prefBytes / 2 + 1, 0);
    std::memcpy(pref.data(), rest, prefBytes / 2 * 2);
    const std::vector<uint8_t> saved = UiChSavedOrderFromPref(pref.data(), uint32_t(pref.size()));

    std::vector<UiChSlot> slots;
    UiChSlotsFetch(entries.data(), count, capacity, &slots);
    std::vector<UiChSlot> ordered = slots;
    if (!UiChSlotsApplySaved(saved.data(), uint32_t(saved.size()), &ordered)) {
        // What is saved again must read back consistently.
        const std::vector<uint8_t> again = UiChSlotsSavedBytes(ordered);
        std::vector<UiChSlot> check = slots;
        if (ordered.size() <= 255 &&
            !UiChSlotsApplySaved(again.data(), uint32_t(again.size()), &check))
            std::abort();
    }
    std::vector<bool> seen(ordered.size(), false);
    for (const UiChSlot& s : ordered) {
        if (s.order < 0 || size_t(s.order) >= ordered.size() || seen[size_t(s.order)])
            std::abort();
        seen[size_t(s.order)] = true;
        if (s.entry.name[GC_CHAR_NAME_CHARS - 1] != 0)
            std::abort();
    }
    std::vector<uint8_t> resave;
    UiChSlotsSort(mode % 4, saved.data(), uint32_t(saved.size()), UiChSummaryFactsOf, &slots,
                  &resave);
    const std::vector<char16_t> text = UiChSavedOrderToPref(resave);
    if (UiChSavedOrderFromPref(text.data(), uint32_t(text.size())) != resave)
        std::abort();
    if (!slots.empty())
        UiChSlotsSavedAfterDelete(slots[0].entry.name, saved.data(), uint32_t(saved.size()), slots);
    return 0;
}
