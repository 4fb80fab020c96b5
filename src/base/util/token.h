// Fixed words mapped to numbers, looked up ignoring ASCII case. Only the first m_hashLength
// characters (the length of the shortest word) are hashed, so Parse can hash a text without
// knowing where a token in it ends; words sharing that prefix lie along one probe path in list
// order, which lets a list put "<brx" before "<br" before "<b" to prefer the longest match.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

// Given by the owner and kept by reference: the names must outlive the table.
struct TokenEntry {
    const char16_t* name;
    uint32_t value;
};

constexpr uint32_t TOKEN_NOT_FOUND = 0xFFFFFFFFu;

class CTokenTable {
  public:
    CTokenTable() = default;
    CTokenTable(const CTokenTable&) = delete;
    CTokenTable& operator=(const CTokenTable&) = delete;

    // Builds the table from `count` entries (at least one, none with an empty name).
    void Init(unsigned count, const TokenEntry* entries);

    // True when an entry's name is a case-insensitive prefix of *text: *text moves past the
    // name and *value receives the entry's value. Otherwise *value is TOKEN_NOT_FOUND and
    // *text is unchanged.
    bool Parse(const char16_t** text, uint32_t* value) const;
    // True when the whole text equals an entry's name, ignoring ASCII case.
    bool Find(const char16_t* text, uint32_t* value) const;
    // The name of the first entry in list order with this value, or null.
    const char16_t* NameOf(uint32_t value) const;

    unsigned HashLength() const { return m_hashLength; }
    unsigned SlotCount() const { return m_nameSlots.Count(); }

  private:
    struct NameSlot {
        const char16_t* name; // null: empty
        uint32_t value;
        uint32_t hash;
        uint32_t length;
    };
    struct ValueSlot {
        const char16_t* name; // null: empty
        uint32_t value;
    };

    const NameSlot* Lookup(const char16_t* text, bool wholeText) const;

    CArray<NameSlot> m_nameSlots;
    uint32_t m_hashLength = 0;
    uint32_t m_mask = 0;
    CArray<ValueSlot> m_valueSlots;
};
