// What the store's forms share: labelled edits with the store's input filter, drop lists,
// texts, rows stacked from the upper edge, field texts that are wiped after use, and the
// country and state lists in the store's order.
#pragma once

#include "base/rtl/math.h"

#include <cstddef>
#include <cstdint>

namespace storeform {

constexpr uint32_t NONE = UINT32_MAX;
constexpr float DROP_HEIGHT = 160;
constexpr uint32_t TEXT_PROMPT = 79;
constexpr uint32_t COUNTRIES = 196, STATES = 61;
// Data of the prompt entry of a country list; a country's data is its table index.
constexpr uint32_t PROMPT = 0xFFFFFFFFu;

void* Word(uintptr_t v);
uintptr_t WordOf(const void* p);
float HalfLine(uint32_t frame);
uint32_t Child(uint32_t frame, uint32_t code);
bool Shown(uint32_t frame, uint32_t code);
void Show(uint32_t frame, uint32_t code, bool show);

// An edit's text, wiped when it goes out of scope: what the player types may be a secret.
// At most chars - 1 characters are read (chars up to FIELD_TEXT_MAX).
constexpr uint32_t FIELD_TEXT_MAX = 257;
class CFieldText {
  public:
    CFieldText(uint32_t frame, uint32_t code, uint32_t chars = 65);
    ~CFieldText();
    CFieldText(const CFieldText&) = delete;
    CFieldText& operator=(const CFieldText&) = delete;
    const char16_t* Get() const { return m_text; }

  private:
    char16_t m_text[FIELD_TEXT_MAX] = {};
};

struct EditRow {
    uint32_t code, styles, chars, label;
    bool shown;
};
// An edit's limit in characters: at most what its record field holds with the terminator, so
// a full field reaches the record whole.
template <class Record, size_t N>
constexpr uint32_t Fit(uint32_t chars, char16_t (Record::*)[N]) {
    return chars < N - 1 ? chars : uint32_t(N - 1);
}
// A labelled edit with the store's input filter; the limit keeps room for the terminator.
uint32_t MakeEdit(uint32_t parent, const EditRow& row, uint32_t frameStyles = 0);
uint32_t MakeList(uint32_t parent, uint32_t styles, uint32_t code);
uint32_t MakeText(uint32_t parent, uint32_t styles, uint32_t code, uint32_t text);
int32_t Selection(uint32_t frame, uint32_t code);
uint32_t SelectedData(uint32_t frame, uint32_t code, uint32_t fallback);
void Select(uint32_t frame, uint32_t code, int32_t index);
void Clear(uint32_t frame, uint32_t code);
void SetEdit(uint32_t frame, uint32_t code, const char16_t* text);

// Consumes room: counted when measuring, only taken when placing.
void Take(float amount, uint32_t edge, Rect2f* m, Coord2f* measured);
// Rows stacked from the upper edge with gaps of h/2; a row of several children puts them
// side by side. Hidden children take no room.
void StackRows(uint32_t frame, const uint32_t (*rows)[3], uint32_t count, Rect2f* m,
               Coord2f* measured);

// The country and state lists: the prompt ("__") and the countries, the states; both kept in
// the store's order.
const char16_t* CountryCode(uint32_t data);
void MakeCountryList(uint32_t parent, uint32_t styles, uint32_t code);
void MakeStateList(uint32_t parent, uint32_t styles, uint32_t code);
void FillCountries(uint32_t list);
void FillStates(uint32_t list);
// Refills a list in the new language and selects the chosen entry again; the second entry
// when none was chosen or the choice has no entry (the prompt).
void Rebuild(uint32_t list, bool chosen, uint32_t data, void (*fill)(uint32_t));

} // namespace storeform
