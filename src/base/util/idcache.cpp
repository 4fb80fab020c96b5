/*
 * Does the probing and growing for the id set. Additions go through AddMany, which inserts in
 * place or collects the old and new ids, resizes with SetSlots and inserts them all again. Insert
 * counts on that for a free slot. Insert and Find mask an id to get its first slot, so the slot
 * count must be a power of two.
 */
#include "base/util/idcache.h"

#include "base/rtl/err.h"
#include "base/rtl/mem.h"

#include <bit>

void CIntHashSet::SetSlots(uint64_t slotCount) {
    ASSERTMSG(slotCount * sizeof(uint32_t) < MAX_ALLOC, "slotCount * sizeof(uint32_t) < MAX_ALLOC");
    m_slots.Reallocate(unsigned(slotCount), unsigned(slotCount));
    MemZero(m_slots.Ptr(), m_slots.Bytes());
    m_mask = uint32_t(slotCount - 1);
    m_count = 0;
}

void CIntHashSet::Reserve(unsigned n) {
    if (m_count)
        return;
    SetSlots(std::bit_ceil(2 * uint64_t(n)));
}

bool CIntHashSet::Insert(uint32_t id) {
    if (!id)
        return false;
    uint32_t* slots = m_slots.Ptr();
    const uint32_t start = id & m_mask;
    uint32_t index = start;
    for (;;) {
        if (!slots[index]) {
            slots[index] = id;
            ++m_count;
            return true;
        }
        if (slots[index] == id)
            return false;
        index = (index + 1) & m_mask;
        ASSERTMSG(index != start, "index != start");
    }
}

bool CIntHashSet::Add(uint32_t id) {
    const uint32_t before = m_count;
    AddMany(1, &id);
    return m_count != before;
}

void CIntHashSet::AddMany(unsigned n, const uint32_t* ids) {
    // Repeats and zeros in the batch count too. With 8 slots, 5 ids fit (15 < 16); a sixth gives
    // 18, and the set is rebuilt with 16. Without slots the test fails, which forces the first
    // allocation.
    if ((uint64_t(m_count) + n) * 3 < uint64_t(m_slots.Count()) * 2) {
        for (unsigned i = 0; i < n; ++i)
            Insert(ids[i]);
        return;
    }
    // Rebuild at twice the number of ids, held and new, rounded up to a power of two.
    CArray<uint32_t> all;
    for (uint32_t id : m_slots)
        if (id)
            all.Add(id);
    all.AddArray(ids, n);
    SetSlots(std::bit_ceil(2 * uint64_t(all.Count())));
    for (uint32_t id : all)
        Insert(id);
}

bool CIntHashSet::Find(uint32_t id) const {
    // The count is tested before the slots are touched, as a new set has none.
    if (!m_count || !id)
        return false;
    const uint32_t* slots = m_slots.Ptr();
    const uint32_t start = id & m_mask;
    uint32_t index = start;
    do {
        if (!slots[index])
            return false;
        if (slots[index] == id)
            return true;
        index = (index + 1) & m_mask;
    } while (index != start);
    return false;
}

void CIntHashSet::Clear() {
    m_count = 0;
    MemZero(m_slots.Ptr(), m_slots.Bytes());
}
