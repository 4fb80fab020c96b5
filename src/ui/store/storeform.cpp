/*
 * Builds the child controls of the store's forms and reaches them later by parent frame and child
 * code. The accessors tolerate a child that does not exist: setters do nothing, and getters give
 * -1, a fallback or empty text. Take and StackRows run the same walk for measuring and for
 * placing. The country and state lists carry table indices as item data, which is how Rebuild
 * finds the chosen entry again after the texts change.
 */
#include "ui/store/storeform.h"

#include "controls/ctldropdown.h"
#include "controls/ctledit.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictllist.h"
#include "ui/store/storecheckout.h"
#include "ui/store/storectl.h"

#include <algorithm>
#include <cstdint>
#include <string.h>

namespace storeform {

void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uintptr_t WordOf(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}
float HalfLine(uint32_t frame) {
    return FrameGetTextHeight(frame) / 2;
}
uint32_t Child(uint32_t frame, uint32_t code) {
    return FrameGetChild(frame, code);
}
bool Shown(uint32_t frame, uint32_t code) {
    const uint32_t c = Child(frame, code);
    return c && FrameIsShown(c);
}
void Show(uint32_t frame, uint32_t code, bool show) {
    if (const uint32_t c = Child(frame, code))
        FrameShow(c, show);
}

CFieldText::CFieldText(uint32_t frame, uint32_t code, uint32_t chars) {
    // Keeps chars between 1 and 257 so that the terminator written at chars - 1 lies inside
    // m_text; a request for 0 becomes 1 and yields empty text.
    chars = std::clamp(chars, 1u, FIELD_TEXT_MAX);
    if (const uint32_t c = Child(frame, code))
        CtlEditGetText(c, chars, m_text);
    m_text[chars - 1] = 0;
}
CFieldText::~CFieldText() {
    // explicit_bzero rather than memset, which the compiler may drop for a buffer that is about to
    // die.
    explicit_bzero(m_text, sizeof m_text);
}

uint32_t MakeEdit(uint32_t parent, const EditRow& row, uint32_t frameStyles) {
    UiCtlLabelEditCreate create{row.styles, TextEncodeId(row.label)};
    const uint32_t f =
        FrameCreate(parent, frameStyles, row.code, UiCtlLabelEditProc, &create, nullptr);
    if (!f)
        return 0;
    // The control's limit counts the terminator, so a row of 64 characters sets 65.
    FrameSendMsg(f, CTL_EDIT_MSG_SET_MAX_CHARS, Word(row.chars + 1), nullptr);
    if (const uint32_t inner = FrameGetChild(f, UI_LABELEDIT_CHILD_EDIT))
        FrameAddClass(inner, StoreInputFilterProc, 0);
    FrameShow(f, row.shown);
    return f;
}
uint32_t MakeList(uint32_t parent, uint32_t styles, uint32_t code) {
    const uint32_t f = FrameCreate(parent, styles, code, UiCtlDropListProc, nullptr, nullptr);
    if (f) {
        const float height = DROP_HEIGHT;
        CtlDropListSetMaxHeight(f, &height);
    }
    return f;
}
uint32_t MakeText(uint32_t parent, uint32_t styles, uint32_t code, uint32_t text) {
    return FrameCreate(parent, styles, code, CtlTextProc, const_cast<char16_t*>(TextEncodeId(text)),
                       nullptr);
}
int32_t Selection(uint32_t frame, uint32_t code) {
    const uint32_t c = Child(frame, code);
    return c ? CtlDropListGetSelection(c) : -1;
}
uint32_t SelectedData(uint32_t frame, uint32_t code, uint32_t fallback) {
    const uint32_t c = Child(frame, code);
    const int32_t at = c ? CtlDropListGetSelection(c) : -1;
    // The index is checked on both sides, so a list with no selection (-1) or an index past the
    // entries gives the fallback instead of reading item data.
    return at >= 0 && uint32_t(at) < CtlDropListGetCount(c) ? CtlDropListGetItemData(c, at)
                                                            : fallback;
}
void Select(uint32_t frame, uint32_t code, int32_t index) {
    if (const uint32_t c = Child(frame, code))
        CtlDropListSetSelection(c, index);
}
void Clear(uint32_t frame, uint32_t code) {
    if (const uint32_t c = Child(frame, code))
        FrameSendMsg(c, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
}
void SetEdit(uint32_t frame, uint32_t code, const char16_t* text) {
    if (const uint32_t c = Child(frame, code))
        CtlEditSetText(c, text);
}

// measured picks the mode: with it the amount is also counted into the wanted size, without it the
// margins only shrink.
void Take(float amount, uint32_t edge, Rect2f* m, Coord2f* measured) {
    if (measured)
        FrameMarginsConsume(amount, edge, m, measured);
    else
        FrameMarginsShrink(amount, edge, m);
}

void StackRows(uint32_t frame, const uint32_t (*rows)[3], uint32_t count, Rect2f* m,
               Coord2f* measured) {
    const float t = HalfLine(frame);
    for (uint32_t r = 0; r < count; ++r) {
        // Each row works on a copy of the margins, so side-by-side children narrow only their own
        // row; m itself moves down once the row's height is known.
        Rect2f row = *m;
        float height = 0;
        // NONE ends a row early; a missing or hidden child is only skipped, so the ones after it
        // move left.
        for (uint32_t i = 0; i < 3 && rows[r][i] != NONE; ++i) {
            const uint32_t c = Child(frame, rows[r][i]);
            if (!c || !FrameIsShown(c))
                continue;
            const Coord2f size = FrameMeasure(c, Coord2f{row.x1 - row.x0, 0});
            height = std::max(height, size.y);
            if (!measured)
                FrameLayoutInMargins(
                    c, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH, &row,
                    nullptr);
            else
                measured->x = std::max(measured->x, size.x);
            FrameMarginsShrink(t, FRAME_MARGINS_LEFT, &row);
        }
        // A row with nothing shown takes neither height nor gap. With a text height of 16, a row
        // 20 high takes 28.
        if (height > 0)
            Take(height + t, FRAME_MARGINS_TOP, m, measured);
    }
}

const char16_t* CountryCode(uint32_t data) {
    return data == PROMPT ? u"__" : ConstCountryGetCode(data);
}
int CountryBefore(const char16_t* a, uint32_t dataA, const char16_t* b, uint32_t dataB) {
    return StoreAddressBefore(CountryCode(dataA), a, CountryCode(dataB), b);
}
int StateBefore(const char16_t* a, uint32_t dataA, const char16_t* b, uint32_t dataB) {
    return StoreAddressBefore(ConstStateGetCode(dataA), a, ConstStateGetCode(dataB), b);
}

void FillCountries(uint32_t list) {
    for (uint32_t i = 0; i < COUNTRIES; ++i)
        if (ConstCountryGetCode(i))
            CtlDropListAddItem(list, TextEncodeId(ConstCountryGetName(i)), i);
}
void FillStates(uint32_t list) {
    for (uint32_t i = 0; i < STATES; ++i)
        if (ConstStateGetCode(i))
            CtlDropListAddItem(list, TextEncodeId(ConstStateGetName(i)), i);
}
void MakeCountryList(uint32_t parent, uint32_t styles, uint32_t code) {
    if (const uint32_t list = MakeList(parent, styles, code)) {
        CtlDropListSetSortFunc(list, CountryBefore);
        CtlDropListAddItem(list, TextEncodeId(TEXT_PROMPT), PROMPT);
        FillCountries(list);
        CtlDropListSetSelection(list, 0);
    }
}
void MakeStateList(uint32_t parent, uint32_t styles, uint32_t code) {
    if (const uint32_t list = MakeList(parent, styles, code)) {
        CtlDropListSetSortFunc(list, StateBefore);
        FillStates(list);
        if (CtlDropListGetCount(list) > 1)
            CtlDropListSetSelection(list, 1);
    }
}
void Rebuild(uint32_t list, bool chosen, uint32_t data, void (*fill)(uint32_t)) {
    if (!list)
        return;
    if (chosen) {
        // After the clear the list holds only what fill adds. FillCountries adds no prompt, so a
        // choice of PROMPT matches nothing and falls to the default below.
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        fill(list);
        const uint32_t entries = CtlDropListGetCount(list);
        // The choice is found by its data, not its index, because the order may change with the
        // names.
        for (uint32_t e = 0; e < entries; ++e)
            if (CtlDropListGetItemData(list, int32_t(e)) == data) {
                CtlDropListSetSelection(list, int32_t(e));
                return;
            }
    }
    // Index 1 when there are two entries or more, 0 for a single one; an empty list gets no
    // selection.
    const uint32_t entries = CtlDropListGetCount(list);
    if (entries)
        CtlDropListSetSelection(list, entries > 1 ? 1 : 0);
}

} // namespace storeform
