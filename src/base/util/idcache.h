// The id cache: a set of nonzero 32-bit ids with constant-time insertion and lookup, open
// addressing with linear probing. Slot value 0 marks an empty slot, so id 0 is never held.
// The set grows before it passes two thirds full, so probes stay short and always end.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

class CIntHashSet {
  public:
    CIntHashSet() = default;
    CIntHashSet(const CIntHashSet&) = delete;
    CIntHashSet& operator=(const CIntHashSet&) = delete;

    // For an empty set only: sizes the slots to the power of two at or above 2n and zeroes
    // them. Does nothing when the set holds ids.
    void Reserve(unsigned n);
    // True when id was added, false when it was present. Id 0 cannot be held: false, nothing
    // added.
    bool Add(uint32_t id);
    // Adds n ids, growing first when needed.
    void AddMany(unsigned n, const uint32_t* ids);
    bool Find(uint32_t id) const;
    // Holds nothing afterwards; the slots are kept.
    void Clear();

    unsigned Count() const { return m_count; }
    unsigned SlotCount() const { return m_slots.Count(); }

  private:
    bool Insert(uint32_t id);
    void SetSlots(uint64_t slotCount);

    uint32_t m_count = 0;
    uint32_t m_mask = 0;
    CArray<uint32_t> m_slots;
};
