/*
 * Builds and orders the list of character slots, and picks restriction texts and button states,
 * purely from the values passed in; nothing is kept between calls. UiChSlotsFetch has to come
 * first, because the saved bytes are matched to slots by position in its name order, and
 * UiChSlotsSort expects the list still in that order. A saved order comes in through
 * UiChSavedOrderFromPref, is applied by the sort, and goes back out through UiChSlotsSavedBytes
 * and UiChSavedOrderToPref. The restriction and button functions do not touch the list.
 */
#include "ui/char/uicharselectslots.h"

#include "base/rtl/str.h"
#include "ui/char/uichsummary.h"

#include <algorithm>
#include <cstring>

namespace {
namespace uicharselectslots {

constexpr uint32_t TEXT_ACCOUNT_SUSPENDED = 59770;
constexpr uint32_t TEXT_ACCOUNT_VALUE68 = 82857;
constexpr uint32_t TEXT_ACCOUNT_VALUE70 = 91381;
constexpr uint32_t TEXT_ACCOUNT_NO_ACCESS = 123;
constexpr uint32_t TEXT_CHAPTER_UNKNOWN = 1260;
constexpr uint32_t TEXT_CHAPTER_NONE = 85984;
constexpr uint32_t TEXT_CHAPTER_NAMED = 459;
// Chapters 1 to 5 get the text that names the chapter; 0 and numbers above 5 have texts of their
// own.
constexpr uint32_t LAST_NAMED_CHAPTER = 5;
constexpr uint32_t INFO_WORD_SUSPENDED_A = 10;
constexpr uint32_t INFO_WORD_SUSPENDED_B = 12;

bool NameLess(const UiChSlot& a, const UiChSlot& b) {
    return StrCmp(a.entry.name, b.entry.name) < 0;
}

} // namespace uicharselectslots
} // namespace

UiChSummaryFacts UiChSummaryFactsOf(const GcCharacter& entry) {
    UiCharSummary summary;
    uint32_t upgraded = 0;
    // The stored length comes from the server: never past the record's own bytes.
    const bool decoded = entry.dataBytes <= sizeof entry.data &&
                         UiCharSummaryDecode(&summary, entry.dataBytes, entry.data, &upgraded);
    // The summary is uninitialised until a decode succeeds, so it is read only behind decoded. An
    // upgraded record is not current but still reports its PvP flag, which lets the sort order
    // stale characters among themselves.
    return {decoded && !upgraded, decoded && summary.isPvp != 0};
}

bool UiChSlotUsed(const UiChSlot& slot) {
    return slot.entry.name[0] != 0;
}

void UiChSlotsFetch(const GcCharacter* entries, uint32_t count, uint32_t capacity,
                    std::vector<UiChSlot>* slots) {
    slots->clear();
    for (uint32_t i = 0; entries && i < count; ++i) {
        if (entries[i].status != 0)
            continue;
        UiChSlot slot{-1, entries[i]};
        slot.entry.name[GC_CHAR_NAME_CHARS - 1] = 0;
        // A nameless entry would read as an empty slot: it cannot be shown or played.
        if (!UiChSlotUsed(slot))
            continue;
        slots->push_back(slot);
    }
    // Stable, so equal names keep the order of the incoming records. Sorting before the padding
    // keeps the empty slots behind every name.
    std::stable_sort(slots->begin(), slots->end(), uicharselectslots::NameLess);
    // This only pads: three characters with a capacity of 1 stay three slots.
    while (slots->size() < capacity) {
        UiChSlot empty{};
        empty.order = -1;
        slots->push_back(empty);
    }
}

// Works in two passes: valid saved bytes claim their indexes first, then the remaining slots take
// what is free. The orders therefore always form a permutation of 0 to count - 1, even from bad
// bytes: {2, 2, 1} on three slots gives 1, 2, 0, since the repeated 2 is refused and index 2 is
// left over.
bool UiChSlotsApplySaved(const uint8_t* saved, uint32_t savedBytes, std::vector<UiChSlot>* slots) {
    const uint32_t count = uint32_t(slots->size());
    std::vector<bool> used(count, false);
    bool consistent = true;
    for (UiChSlot& slot : *slots)
        slot.order = -1;
    for (uint32_t k = 0; saved && k < savedBytes && k < count && saved[k]; ++k) {
        // The loop condition has already stopped at a zero byte, so this cannot wrap around.
        const uint32_t index = saved[k] - 1u;
        if (index < count && !used[index]) {
            (*slots)[k].order = int32_t(index);
            used[index] = true;
        } else {
            consistent = false;
        }
    }
    uint32_t next = 0;
    for (UiChSlot& slot : *slots) {
        if (slot.order >= 0)
            continue;
        // Each slot still without an order leaves exactly one index unused, so the search ends
        // below count and used[next] stays in range.
        while (next < count && used[next])
            ++next;
        slot.order = int32_t(next);
        used[next] = true;
    }
    return consistent;
}

// A byte's position names its slot, so an unusable slot ends the string; skipping it would shift
// every later byte onto the wrong slot.
std::vector<uint8_t> UiChSlotsSavedBytes(const std::vector<UiChSlot>& slots) {
    std::vector<uint8_t> bytes;
    for (const UiChSlot& slot : slots) {
        // Indexes past 254 cannot be kept in a byte (and a zero byte would end the string).
        if (!UiChSlotUsed(slot) || slot.order < 0 || slot.order > 254)
            break;
        bytes.push_back(uint8_t(slot.order + 1));
    }
    return bytes;
}

bool UiChSlotsSort(uint32_t mode, const uint8_t* saved, uint32_t savedBytes,
                   UiChSummaryFactsProc facts, std::vector<UiChSlot>* slots,
                   std::vector<uint8_t>* resave) {
    using namespace uicharselectslots;
    resave->clear();
    switch (mode) {
    // Nothing to do, provided the list is still as UiChSlotsFetch sorted it.
    case UICH_SORT_NAME:
        return true;
    case UICH_SORT_PVP_FIRST: {
        // Facts are taken once per slot: a comparison must not decode summaries again.
        struct Keyed {
            bool empty;
            bool stale;
            bool notPvp;
            UiChSlot slot;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(slots->size());
        for (const UiChSlot& slot : *slots) {
            // Without a facts callback every character counts as current and not PvP, which leaves
            // plain name order before the empty slots.
            Keyed k{!UiChSlotUsed(slot), false, true, slot};
            if (!k.empty && facts) {
                const UiChSummaryFacts f = facts(slot.entry);
                k.stale = !f.current;
                k.notPvp = !f.pvp;
            }
            keyed.push_back(k);
        }
        // The keys weigh in the order empty, stale, notPvp, name. Where a flag differs, returning
        // b's flag puts the slot whose flag is false first.
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            if (a.empty != b.empty)
                return b.empty;
            if (a.stale != b.stale)
                return b.stale;
            if (a.notPvp != b.notPvp)
                return b.notPvp;
            return NameLess(a.slot, b.slot);
        });
        for (size_t i = 0; i < keyed.size(); ++i)
            (*slots)[i] = keyed[i].slot;
        return true;
    }
    default: {
        // Both this call and the rewritten bytes need the list in name order, so they precede the
        // sort. Afterwards an empty slot may stand between characters and would cut the bytes
        // short.
        const bool consistent = UiChSlotsApplySaved(saved, savedBytes, slots);
        if (!consistent)
            *resave = UiChSlotsSavedBytes(*slots);
        std::stable_sort(slots->begin(), slots->end(),
                         [](const UiChSlot& a, const UiChSlot& b) { return a.order < b.order; });
        return consistent;
    }
    }
}

std::vector<uint8_t> UiChSlotsSavedAfterDelete(const char16_t* deleted, const uint8_t* saved,
                                               uint32_t savedBytes,
                                               const std::vector<UiChSlot>& slots) {
    std::vector<UiChSlot> list;
    list.reserve(slots.size() + 1);
    UiChSlot gone{};
    gone.order = -1;
    if (deleted)
        StrCopy(gone.entry.name, deleted, GC_CHAR_NAME_CHARS);
    list.push_back(gone);
    list.insert(list.end(), slots.begin(), slots.end());
    UiChSlotsApplySaved(saved, savedBytes, &list);
    // With a null or empty name the nameless entry stays at the front, so UiChSlotsSavedBytes
    // stops at once and the result is empty.
    if (deleted && deleted[0]) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (!StrCmp(it->entry.name, deleted, GC_CHAR_NAME_CHARS)) {
                list.erase(it);
                break;
            }
        }
    }
    return UiChSlotsSavedBytes(list);
}

std::vector<uint8_t> UiChSavedOrderFromPref(const char16_t* pref, uint32_t maxChars) {
    std::vector<uint8_t> bytes;
    if (!pref)
        return bytes;
    for (uint32_t i = 0; i < maxChars && pref[i]; ++i) {
        // The low half holds the earlier byte. A zero in either half ends the order, so 0x0002
        // yields just the byte 2.
        const uint8_t low = uint8_t(pref[i] & 0xff);
        const uint8_t high = uint8_t(pref[i] >> 8);
        if (!low)
            return bytes;
        bytes.push_back(low);
        if (!high)
            return bytes;
        bytes.push_back(high);
    }
    return bytes;
}

std::vector<char16_t> UiChSavedOrderToPref(const std::vector<uint8_t>& bytes) {
    // One zero ends the bytes, another evens the length if needed, and the last two form a
    // terminating zero character. {3, 1, 2} grows to six bytes and gives 0x0103, 0x0002, 0.
    std::vector<uint8_t> padded(bytes);
    padded.push_back(0);
    if (padded.size() % 2)
        padded.push_back(0);
    padded.push_back(0);
    padded.push_back(0);
    std::vector<char16_t> text(padded.size() / 2);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(padded[2 * i] | padded[2 * i + 1] << 8);
    return text;
}

uint32_t UiChAccountRestrictionText(uint32_t infoWord, uint16_t value68, uint16_t value70) {
    using namespace uicharselectslots;
    // The first match wins, so a suspension hides both values, and value 68 hides value 70.
    if (infoWord == INFO_WORD_SUSPENDED_A || infoWord == INFO_WORD_SUSPENDED_B)
        return TEXT_ACCOUNT_SUSPENDED;
    if (value68)
        return TEXT_ACCOUNT_VALUE68;
    if (value70)
        return TEXT_ACCOUNT_VALUE70;
    return TEXT_ACCOUNT_NO_ACCESS;
}

uint32_t UiChCharacterRestrictionText(const UiChRestrictionInput& in, uint32_t* namedChapter) {
    using namespace uicharselectslots;
    *namedChapter = 0;
    if (in.profession == UICH_PROFESSION_NONE)
        return 0;
    const uint32_t chapter = in.pvp ? in.professionChapter : in.chapter;
    const uint32_t access = in.pvp ? in.pvpAccess : in.pveAccess;
    // The range test must come first, since shifting a 32-bit value by 32 or more is undefined. A
    // set access bit lifts the restriction for any chapter below 32, including 0 and those above
    // 5.
    if (chapter < 32 && (access >> chapter & 1u))
        return 0;
    if (chapter > LAST_NAMED_CHAPTER)
        return TEXT_CHAPTER_UNKNOWN;
    if (chapter == 0)
        return TEXT_CHAPTER_NONE;
    *namedChapter = chapter;
    return TEXT_CHAPTER_NAMED;
}

UiChButtonState UiChButtons(const UiChButtonInput& in) {
    UiChButtonState s{};
    s.playShown = in.selected;
    s.createEnabled = in.enabled && !in.restrictedAccount && in.charCount < in.slotCapacity;
    // A restricted account blocks creating and playing, but not deleting or renaming.
    s.editEnabled = in.enabled && in.charCount > 0 && in.selected;
    s.accountEnabled = in.enabled;
    s.playEnabled = in.enabled && !in.restrictedAccount && in.selected;
    return s;
}
