// The item name composer: turns an item's base name, type, quantity, data flags, value, price
// and code words into three coded texts: its name with the quantity, its name for a single
// piece, and its description (lines in three groups). Interactive thread only; one composer
// per item-client record, its buffers reused by every composition.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// The caller's name flags.
enum : uint32_t {
    ITEM_NAME_FLAG_COLORIZE = 0x1,
    ITEM_NAME_FLAG_WITH_QUANTITY = 0x2,
    ITEM_NAME_FLAG_CUSTOM_TEXT = 0x4,
    ITEM_NAME_FLAG_PRICE = 0x8,
    ITEM_NAME_FLAG_EXTRA_LINE = 0x10,
    ITEM_NAME_FLAG_USAGE = 0x20,
    ITEM_NAME_FLAG_TYPE_LABEL = 0x40,
    ITEM_NAME_FLAG_TOTAL_VALUE = 0x80,
    ITEM_NAME_FLAG_NO_ATTRIBUTES = 0x100,
    ITEM_NAME_FLAG_REQUIREMENT_COLOR = 0x200,
    ITEM_NAME_FLAG_FORCE_QUANTITY = 0x400,
    ITEM_NAME_FLAGS_CACHED = 0xFF, // the names kept with an item
};

struct ItemNameArgs {
    const char16_t* baseName; // coded text
    uint32_t quantity;
    uint32_t type;
    uint32_t value; // interpolation value 0..20 of code 573
    uint32_t nameFlags;
    uint32_t dataFlags;
    uint32_t unitValue;
    uint32_t price;
    uint32_t codeCount; // counts the terminator
    const uint32_t* code;
};

// The composed texts; a text is null when it is absent. They stay valid until the next
// composition with the same composer.
struct ItemNameTexts {
    const char16_t* name;
    const char16_t* single;
    const char16_t* description;
};

struct ItemNameComposer {
  public:
    ItemNameComposer();
    ItemNameComposer(const ItemNameComposer&) = delete;
    ItemNameComposer& operator=(const ItemNameComposer&) = delete;

    // False (logged, every text null) without a valid base name.
    bool Compose(const ItemNameArgs& args, ItemNameTexts* out);

  private:
    void Reset(const ItemNameArgs& args);
    void Preamble(uint32_t nameFlags);
    void Trailer(uint32_t quantity, uint32_t unitValue, uint32_t price);
    void Run(uint32_t start, uint32_t end);
    void Word(uint32_t index, uint32_t start);
    void Attribute(uint32_t word);
    void SkillLine(uint32_t skill, uint32_t grade);
    void Tiered(uint32_t group, uint32_t color, uint32_t text, const char16_t* subject, uint32_t n);
    void Damage(uint32_t n1, uint32_t n2, uint32_t attribText);
    void Signed(uint32_t group, uint32_t color, uint32_t positive, uint32_t negative,
                const char16_t* subject, int32_t n);
    void Line(uint32_t group, uint32_t color, const char16_t* text);
    void Cond(const char16_t* text);
    void Req();
    void Prefix(const char16_t* text);
    void Suffix(const char16_t* text);
    void Flush();
    bool LaterHas(uint32_t index, uint32_t id, uint32_t* found = nullptr) const;
    const char16_t* FinalName(CArray<char16_t>* out, uint32_t n);
    const char16_t* Description();

    const uint32_t* m_code = nullptr;
    uint32_t m_codeCount = 0;
    const char16_t* m_baseName = nullptr;
    uint32_t m_type = 0;
    uint32_t m_dataFlags = 0;
    uint32_t m_value = 0;
    uint32_t m_reqValue = 0;
    uint32_t m_attribRestrict = 0;
    uint32_t m_colorCurr = 0;
    uint32_t m_damage = 0;
    uint32_t m_upgradeName = 0;
    uint32_t m_lineGroup = 0;
    uint32_t m_memoValue = 0;
    uint32_t m_memoAttrib = 0;
    uint32_t m_flags = 0;
    uint32_t m_nameFlags = 0;
    uint32_t m_prev = 0;
    CArray<char16_t> m_line{32};
    CArray<char16_t> m_cond{32};
    CArray<char16_t> m_groups[3];
    CArray<char16_t> m_prefix{32};
    CArray<char16_t> m_suffix{32};
    CArray<char16_t> m_outName{32};
    CArray<char16_t> m_outSingle{32};
    CArray<char16_t> m_outDescription{32};
};

bool ItemNameComposeWith(ItemNameComposer* composer, const ItemNameArgs& args, ItemNameTexts* out);

// platinum = amount / 1000, gold = amount % 1000, as one coded text.
const char16_t* ItemNameFormatGold(uint32_t amount, uint32_t flag);

// ---- The item client's names (Interactive thread; the item must have its detail) ----

// Composes with the item client's composer of this thread.
bool ItemNameCompose(const ItemNameArgs& args, ItemNameTexts* out);
const char16_t* ItemCliFormatGold(uint32_t amount, uint32_t flag);
// Coded texts, null when absent or on failure; valid until the next composition or the text
// system's next release of its scratch buffers.
const char16_t* ItemCliGetName(uint32_t itemId, uint32_t nameFlags, uint32_t quantity);
const char16_t* ItemCliGetDescription(uint32_t itemId, uint32_t nameFlags, uint32_t value);
bool ItemCliGetTooltipText(uint32_t itemId, uint32_t nameFlags, uint32_t quantity, uint32_t value,
                           const char16_t** name, const char16_t** description);
bool ItemCliGetTooltipTextSimple(uint32_t itemId, uint32_t nameFlags, uint32_t quantity,
                                 const char16_t** name, const char16_t** description);
bool ItemCliGetPvpItemName(uint32_t pvpItemIndex, uint32_t nameFlags, const char16_t** name,
                           const char16_t** description);
bool ItemCliGetPvpUnlockName(uint32_t unlockIndex, uint32_t nameFlags, uint32_t codeCount,
                             const uint32_t* code, const char16_t** name,
                             const char16_t** description);
// The attribute and value of the PvP item's requirement (defaults 51 and 0); false when it
// has no requirement word of kind 633.
bool ItemCliGetPvpItemLimits(uint32_t pvpItemIndex, uint32_t* attribute, uint32_t* value);
