/*
 * Builds two open-addressed hash tables from one word list, one keyed by word and one by number,
 * and probes both linearly. Init must run before a lookup, because it sets the mask and prefix
 * length they depend on. Parse and Find share Lookup and differ only in whether more text may
 * follow the word.
 */
#include "base/util/token.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"

#include <bit>

void CTokenTable::Init(unsigned count, const TokenEntry* entries) {
    ASSERTMSG(count, "count");
    // At most half full, so every probe meets an empty slot.
    const uint64_t slots = std::bit_ceil(2 * uint64_t(count));
    // Worked out in 64 bits and checked before the narrowing below, so a huge count cannot wrap to
    // a small mask. Three entries ask for 6 slots and get 8, giving mask 7.
    ASSERTMSG(slots * sizeof(NameSlot) < MAX_ALLOC, "slots * sizeof(NameSlot) < MAX_ALLOC");
    m_mask = uint32_t(slots - 1);

    m_hashLength = STR_NO_LIMIT;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned length = StrLen(entries[i].name);
        if (length < m_hashLength)
            m_hashLength = length;
    }
    ASSERTMSG(m_hashLength, "m_hashLength");

    m_nameSlots.Reallocate(unsigned(slots), unsigned(slots));
    MemZero(m_nameSlots.Ptr(), m_nameSlots.Bytes());
    for (unsigned i = 0; i < count; ++i) {
        const TokenEntry& entry = entries[i];
        const uint32_t hash = StrHashI(entry.name, m_hashLength);
        uint32_t index = hash & m_mask;
        while (m_nameSlots[index].name)
            index = (index + 1) & m_mask;
        m_nameSlots[index] = {entry.name, entry.value, hash, StrLen(entry.name)};
    }

    m_valueSlots.Reallocate(unsigned(slots), unsigned(slots));
    MemZero(m_valueSlots.Ptr(), m_valueSlots.Bytes());
    for (unsigned i = 0; i < count; ++i) {
        const TokenEntry& entry = entries[i];
        uint32_t index = entry.value & m_mask;
        // With mask 7, values 7 and 15 both start at slot 7, so the second one wraps round to slot
        // 0.
        while (m_valueSlots[index].name)
            index = (index + 1) & m_mask;
        m_valueSlots[index] = {entry.name, entry.value};
    }
}

const CTokenTable::NameSlot* CTokenTable::Lookup(const char16_t* text, bool wholeText) const {
    ASSERTMSG(m_hashLength, "m_hashLength"); // Init not called
    const uint32_t hash = StrHashI(text, m_hashLength);
    for (uint32_t index = hash & m_mask;; index = (index + 1) & m_mask) {
        const NameSlot& slot = m_nameSlots[index];
        if (!slot.name)
            return nullptr;
        // The stored hash only skips mismatches cheaply. Different words can share a hash, so the
        // comparison below decides.
        if (slot.hash != hash)
            continue;
        if (StrCmpI(text, slot.name, wholeText ? STR_NO_LIMIT : slot.length) == 0)
            return &slot;
    }
}

bool CTokenTable::Parse(const char16_t** text, uint32_t* value) const {
    const NameSlot* slot = Lookup(*text, false);
    if (!slot) {
        *value = TOKEN_NOT_FOUND;
        return false;
    }
    *text += slot->length;
    *value = slot->value;
    return true;
}

bool CTokenTable::Find(const char16_t* text, uint32_t* value) const {
    const NameSlot* slot = Lookup(text, true);
    *value = slot ? slot->value : TOKEN_NOT_FOUND;
    return slot != nullptr;
}

const char16_t* CTokenTable::NameOf(uint32_t value) const {
    ASSERTMSG(m_hashLength, "m_hashLength");
    for (uint32_t index = value & m_mask;; index = (index + 1) & m_mask) {
        const ValueSlot& slot = m_valueSlots[index];
        if (!slot.name)
            return nullptr;
        if (slot.value == value)
            return slot.name;
    }
}
