/*
 * Lets the player pick hair style, hair colour, face and skin colour, with the creation context as
 * the one place where a choice is stored. A click or an arrow key only writes to that context; the
 * change comes back to the pickers as a notice, which moves the selection or renews the words the
 * thumbnails show. A collapsed picker just marks its words as stale and renews them when it
 * expands. The group picks the expanded picker from the hovered frame and places all of them by
 * their measured sizes.
 */
#include "ui/char/create/crappearance.h"

#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "spatial/spring.h"
#include "text/coded.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlsmall.h"
#include "ui/char/create/crcontext.h"
#include "ui/game/items/gmdoll.h"
#include "ui/root/uiutil.h"

#include <string>

namespace {
namespace crappearance {

constexpr const char16_t* GROUP_FORM = u"CharCreate-AppearanceGroup";
constexpr const char16_t* PICKER_FORM = u"CharCreate-AppearancePick";
constexpr uint32_t PICKER_STYLES = 256;
constexpr uint32_t THUMB_STYLES = 0x18200;
// A thumbnail shows the head: every part but the first four is hidden.
constexpr uint32_t THUMB_HIDDEN_PARTS = uint32_t(-16);
constexpr uint32_t LABEL_TEXT_STYLE = 8;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t LABEL_EFFECTS = 16;
constexpr uint32_t SOUND_CLICK = 175330;
constexpr uint32_t PICK_KEY_DOWN_ROW = 28, PICK_KEY_LEFT = 29, PICK_KEY_RIGHT = 30,
                   PICK_KEY_UP_ROW = 31;
constexpr uint32_t HOTKEY_FLAGS = 4;
constexpr uint32_t COLUMNS = 4;
// These numbers depend on each other: four cells of 73 plus 8 on both sides make the width of 308,
// and the extra 27 is CELL_TOP plus the y of 4 at which the last row then lies.
constexpr float CELL = 73, CELL_X = 8, CELL_TOP = 23, PICKER_WIDTH = 308, PICKER_EXTRA = 27;
constexpr float SELECTION_SIZE = 85.1f, SELECTION_DX = 8.1f, SELECTION_DY = 7.1f;
constexpr float FADE = 0.5f, DIM = 0.1f;
constexpr float GROUP_MARGIN = 20, GROUP_BOTTOM = 36, GROUP_GAP = 40;
// The label names its grid from the gap above it (the group leaves GROUP_GAP between pickers).
constexpr float LABEL_HEIGHT = 24;
constexpr uint32_t HEIGHT_FIELD_ALL = 0xF;
// A thumbnail grows and lifts when hovered or selected.
constexpr float THUMB_SMOOTH = 0.075f;
// The lift is half the growth, (78.2 - 68) / 2 = 5.1, so a raised thumbnail grows around its
// centre and not away from one corner.
constexpr float THUMB_SIZE = 68, THUMB_SIZE_UP = 78.2f, THUMB_LIFT = 5.1f;
constexpr int32_t THUMB_LAYER = 1, THUMB_LAYER_UP = 2;

struct PickerRow {
    const char16_t* name;
    uint32_t property, preset, label;
};
// The index here is also the picker's child code in the group, so the order decides the place on
// the page: 0 and 1 form the left column, 2 and 3 the right, and 0 starts expanded.
constexpr PickerRow PICKERS[CR_PICKERS] = {
    {u"HairStyle", CHAR_APPEARANCE_HAIR_STYLE, 5, 415},
    {u"HairColor", CHAR_APPEARANCE_HAIR_COLOR, 5, 416},
    {u"FaceType", CHAR_APPEARANCE_FACE, 4, 419},
    {u"SkinColor", CHAR_APPEARANCE_SKIN_COLOR, 3, 417},
};

std::u16string ThumbName(uint32_t number) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), char16_t(u'0' + number % 10));
        number /= 10;
    } while (number);
    return u"Face" + digits;
}
// Message parameters are pointers, so numbers and flags travel as pointer values. A zero arrives
// as null, which the receivers of flags test for.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// The word a thumbnail shows: the current look with its property at the choice's value and
// the tallest height.
uint32_t ThumbWord(const CCharCreateContext& context, uint32_t property, uint32_t choice) {
    const CrContextSvcProcs& svc = CrContextSvc();
    uint32_t word = context.GetAppearance();
    // Making the property with all bits set yields the mask of its field, so the old value is
    // cleared before the new one is merged.
    word &= ~svc.AppearanceMake(property, ~0u);
    word |= svc.AppearanceMake(property, context.ChoiceToValue(property, choice));
    // No clearing is needed here, because every bit of the field gets set. It also makes the word
    // independent of the chosen height.
    word |= svc.AppearanceMake(CHAR_APPEARANCE_HEIGHT, HEIGHT_FIELD_ALL);
    return word;
}

// One choice of a picker. Raise only sets the targets of the two springs, for size and lift, and
// OnUpdate moves the frame towards them step by step. The character itself is drawn by the base
// class that CrThumbProc names.
class CThumb : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        // The record is a local of the picker's creation loop, so its fields are copied and the
        // pointer is not kept.
        if (const auto* create = static_cast<const CrThumbCreate*>(record[0]))
            m_create = *create;
        if (m_create.context)
            m_word = ThumbWord(*m_create.context, m_create.property, m_create.index);
        m_size.smoothTime = m_lift.smoothTime = THUMB_SMOOTH;
        m_size.value[0] = m_size.target[0] = THUMB_SIZE;
        FrameRegisterMsg(FrameId(), FRAME_MSG_UPDATE);
    }
    // Only the context learns of the click. The selected state follows through
    // CR_THUMB_MSG_SELECTED once the picker gets the notice, so clicks and keys share one path.
    void OnMouseDown(const FrameMsgMouse*) override {
        if (!m_create.context)
            return;
        m_create.context->SetProperty(m_create.property, m_create.index);
        UiPlaySoundFile(SOUND_CLICK);
    }
    // Without this test, the pointer leaving the current choice would lower it although it is
    // still selected.
    void OnMouseOver(bool over) override {
        if (!m_selected)
            Raise(over);
    }
    void OnUpdate(const FrameMsgUpdate* u) override {
        const float elapsed = u ? u->elapsed : 0;
        m_size.Update(elapsed);
        m_lift.Update(elapsed);
        const uint32_t frame = FrameId();
        Coord2f pos, size, parentSize;
        FrameGetRect(FrameGetParent(frame), &pos, &size, &parentSize, nullptr);
        const Coord2f cell = CrPickerCell(m_create.index, size.y);
        const float lift = m_lift.value[0], side = m_size.value[0];
        FrameSetRect(frame, Coord2f{cell.x - lift, cell.y - lift}, Coord2f{side, side});
    }
    void SetWord(uint32_t word) { m_word = word; }
    void SetSelected(bool selected) {
        m_selected = selected;
        Raise(selected);
    }
    uint32_t ShownWord() const { return m_word; }
    bool Selected() const { return m_selected; }
    float Size() const { return m_size.value[0]; }

  private:
    // At full size a thumbnail reaches from 5.1 before its cell's origin to 73.1 after it. The
    // next cell starts at 73 and a resting thumbnail in the previous one ends at -5, so it
    // overlaps both by 0.1; the layer settles which lies on top.
    void Raise(bool up) {
        m_size.target[0] = up ? THUMB_SIZE_UP : THUMB_SIZE;
        m_lift.target[0] = up ? THUMB_LIFT : 0;
        FrameSetLayer(FrameId(), up ? THUMB_LAYER_UP : THUMB_LAYER);
    }

    CrThumbCreate m_create{};
    uint32_t m_word = 0;
    bool m_selected = false;
    SpringDamper1 m_size, m_lift;
};

// The grid for one property. All sixteen thumbnails are made once and then shown or hidden by
// choice count. m_reload and m_layoutDirty remember, while the picker is collapsed, that the words
// are out of date.
class CPicker : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        if (const auto* create = static_cast<const CrPickerCreate*>(record[0]))
            m_create = *create;
        if (!m_create.context)
            LogMsg(LOG_ERROR, "UI: an appearance picker made without its context");
        const uint32_t frame = FrameId();
        const PickerRow* row = Row();
        if (const uint32_t label =
                FrameCreate(frame, 0, CR_PICKER_CHILD_LABEL, CtlTextProc,
                            const_cast<char16_t*>(TextEncodeId(row ? row->label : 0)), nullptr)) {
            FrameSetTextStyle(label, LABEL_TEXT_STYLE);
            CtlTextSetColor(label, &LABEL_COLOR);
            CtlTextSetEffects(label, LABEL_EFFECTS);
        }
        for (uint32_t i = 0; i < CR_PICKER_THUMBS; ++i) {
            CrThumbCreate thumb{m_create.context, m_create.property, i};
            const std::u16string name = ThumbName(i + 1);
            if (const uint32_t id =
                    FrameCreate(frame, THUMB_STYLES, CR_PICKER_CHILD_THUMB_FIRST + i, CrThumbProc,
                                &thumb, name.c_str())) {
                FrameSetLayer(id, 1);
                const GmDollFramingParam framing{row ? row->preset : DOLL_FRAMING_NONE, 1};
                FrameSendMsg(id, DOLL_MSG_SET_FRAMING, const_cast<GmDollFramingParam*>(&framing),
                             nullptr);
                FrameSendMsg(id, DOLL_MSG_SET_HIDDEN_PARTS, Word(THUMB_HIDDEN_PARTS), nullptr);
                const GmDollControlParam control{0, 0, framing.kind};
                FrameSendMsg(id, DOLL_MSG_SET_CONTROL, const_cast<GmDollControlParam*>(&control),
                             nullptr);
                FrameShow(id, false);
            }
        }
        if (const uint32_t background = FrameCreate(frame, 0, CR_PICKER_CHILD_BACKGROUND, PlainProc,
                                                    nullptr, u"Background"))
            FrameSetOpacity(background, DIM);
        if (const uint32_t selection = FrameCreate(frame, 0, CR_PICKER_CHILD_SELECTION,
                                                   UiCtlAnimSelectionProc, nullptr, u"Selection")) {
            FrameSetOpacity(selection, 0);
            FrameSetLayer(selection, 4);
        }
        for (uint32_t msg : {CR_MSG_APPEARANCE, CR_MSG_SEX, CR_MSG_PROFESSION, CR_MSG_STATE})
            FrameRegisterMsg(frame, msg);
        FrameApplyForm(frame, PICKER_FORM);
        if (const uint32_t first = Thumb(0))
            FrameSendMsg(first, CR_THUMB_MSG_SELECTED, Word(1), nullptr);
        // Relies on the four key codes being consecutive, 28 to 31.
        for (uint32_t key = PICK_KEY_DOWN_ROW; key <= PICK_KEY_UP_ROW; ++key)
            FrameRegisterHotkey(frame, key, HOTKEY_FLAGS);
        // A state notice sent before this picker registered is missed, so the state is read
        // directly. Left at CREATE_STATE_NONE, it would make the group's first expand message
        // return before showing a thumbnail.
        if (m_create.context)
            m_state = m_create.context->GetState();
    }
    void OnKeyDown(const FrameMsgKey* k) override {
        if (!k || !m_expanded || !m_create.context)
            return;
        uint32_t next = 0;
        if (CrPickerKeyStep(k->key, Current(), Count(), &next))
            m_create.context->SetProperty(m_create.property, next);
    }
    // The label gets a negative y, outside the client area, in the gap the group leaves. The
    // selection is placed from the current choice, which is why MoveSelection only has to
    // invalidate the layout to move it.
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (const uint32_t label = FrameGetChild(FrameId(), CR_PICKER_CHILD_LABEL))
            FrameSetRect(label, Coord2f{CELL_X, -LABEL_HEIGHT},
                         Coord2f{PICKER_WIDTH - 2 * CELL_X, LABEL_HEIGHT});
        if (const uint32_t selection = FrameGetChild(FrameId(), CR_PICKER_CHILD_SELECTION)) {
            const Coord2f cell = CrPickerCell(Current(), r->clientSize.y);
            FrameSetRect(selection, Coord2f{cell.x - SELECTION_DX, cell.y - SELECTION_DY},
                         Coord2f{SELECTION_SIZE, SELECTION_SIZE});
        }
        for (uint32_t i = 0; i < CR_PICKER_THUMBS; ++i)
            if (const uint32_t thumb = Thumb(i))
                FrameSetRect(thumb, CrPickerCell(i, r->clientSize.y),
                             Coord2f{THUMB_SIZE, THUMB_SIZE});
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        const Coord2f size = CrPickerSize(Count());
        if (const uint32_t background = FrameGetChild(FrameId(), CR_PICKER_CHILD_BACKGROUND))
            FrameSetRect(background, Coord2f{0, 0}, size);
        *m->result = size;
    }
    // The flag is stored even when the page is in another state, so that a later CR_MSG_STATE can
    // replay it. Thumbnails within the count stay shown in both directions and only change
    // opacity; those past it are hidden.
    void Expand(bool expand) {
        m_expanded = expand;
        if (m_state != CREATE_STATE_APPEARANCE)
            return;
        const uint32_t n = Count();
        for (uint32_t i = 0; i < CR_PICKER_THUMBS; ++i) {
            const uint32_t thumb = Thumb(i);
            if (!thumb)
                continue;
            if (i >= n) {
                FrameShow(thumb, false);
                continue;
            }
            FrameShow(thumb, true);
            FrameFadeOpacity(thumb, expand ? 0 : 1, expand ? 1 : 0, FADE, 0);
        }
        const uint32_t frame = FrameId();
        if (expand && (m_reload || m_layoutDirty)) {
            RefreshThumbs();
            m_reload = m_layoutDirty = false;
        }
        if (const uint32_t background = FrameGetChild(frame, CR_PICKER_CHILD_BACKGROUND))
            FrameFadeOpacity(background, expand ? DIM : 1, expand ? 1 : DIM, FADE, 0);
        if (const uint32_t selection = FrameGetChild(frame, CR_PICKER_CHILD_SELECTION))
            FrameFadeOpacity(selection, expand ? 0 : 1, expand ? 1 : 0, FADE, 0);
        // Only an expanding picker takes the focus. The group messages its pickers in index order,
        // so a collapse may come after the expand and must not take the focus away.
        if (expand)
            FrameSetFocus(frame);
    }
    void OnNotice(uint32_t msg, uintptr_t param) {
        switch (msg) {
        case CR_MSG_APPEARANCE:
            // A picker's own property cannot make its words stale, because ThumbWord replaces that
            // field with each thumbnail's choice.
            if (param == m_create.property) {
                MoveSelection();
            } else if (param != CHAR_APPEARANCE_PROFESSION && param != CHAR_APPEARANCE_HEIGHT) {
                // Height is left out because ThumbWord overrides it, and profession because
                // CR_MSG_PROFESSION brings its own refresh. While collapsed, the mark waits for
                // Expand; otherwise RefreshThumbs clears it at once.
                m_reload = true;
                if (m_expanded)
                    RefreshThumbs();
            }
            break;
        case CR_MSG_SEX:
        case CR_MSG_PROFESSION:
            // The choice count may differ now, and with it the number of rows, so the picker must
            // be measured again.
            m_layoutDirty = true;
            FrameInvalidateLayout(FrameId());
            if (m_expanded)
                RefreshThumbs();
            break;
        case CR_MSG_STATE:
            if (m_create.context)
                m_state = m_create.context->GetState();
            if (m_state == CREATE_STATE_APPEARANCE) {
                Expand(m_expanded);
                MoveSelection();
            }
            break;
        default:
            break;
        }
    }
    bool Expanded() const { return m_expanded; }
    bool ReloadNeeded() const { return m_reload; }

  private:
    static int PlainProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
        return FrameCallBaseProc(hdr, p1, p2);
    }
    const PickerRow* Row() const {
        for (const PickerRow& row : PICKERS)
            if (row.property == m_create.property)
                return &row;
        return nullptr;
    }
    uint32_t Thumb(uint32_t i) const {
        return FrameGetChild(FrameId(), CR_PICKER_CHILD_THUMB_FIRST + i);
    }
    // Capped at the thumbnails that exist, so a key step cannot reach a choice without one. With
    // no context it is 0, and Expand then hides every thumbnail.
    uint32_t Count() const {
        if (!m_create.context)
            return 0;
        const uint32_t n = m_create.context->ChoiceCount(m_create.property);
        return n < CR_PICKER_THUMBS ? n : CR_PICKER_THUMBS;
    }
    uint32_t Current() const {
        if (!m_create.context)
            return 0;
        return m_create.context->ValueToChoice(m_create.property,
                                               m_create.context->GetProperty(m_create.property));
    }
    // One pass lowers the former choice and raises the new one, since each thumbnail within the
    // count is sent its flag, set or not.
    void MoveSelection() {
        const uint32_t n = Count(), current = Current();
        for (uint32_t i = 0; i < CR_PICKER_THUMBS; ++i)
            if (const uint32_t thumb = Thumb(i)) {
                if (i < n)
                    FrameSendMsg(thumb, CR_THUMB_MSG_SELECTED, Word(i == current), nullptr);
                else
                    FrameShow(thumb, false);
            }
        FrameInvalidateLayout(FrameId());
    }
    // Every thumbnail gets the word of its choice under the current look.
    void RefreshThumbs() {
        if (!m_create.context)
            return;
        for (uint32_t i = 0; i < CR_PICKER_THUMBS; ++i)
            if (const uint32_t thumb = Thumb(i))
                FrameSendMsg(thumb, CR_THUMB_MSG_SET_WORD,
                             Word(ThumbWord(*m_create.context, m_create.property, i)), nullptr);
        m_reload = false;
    }

    CrPickerCreate m_create{};
    bool m_expanded = false, m_reload = false, m_layoutDirty = false;
    uint32_t m_state = CREATE_STATE_NONE;
};

class CGroup : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        auto* context = static_cast<CCharCreateContext*>(record[0]);
        if (!context)
            LogMsg(LOG_ERROR, "UI: the appearance group made without its context");
        const uint32_t frame = FrameId();
        for (uint32_t i = 0; i < CR_PICKERS; ++i) {
            CrPickerCreate create{context, PICKERS[i].property, PICKERS[i].preset};
            FrameCreate(frame, PICKER_STYLES, i, CrPickerProc, &create, PICKERS[i].name);
        }
        FrameApplyForm(frame, GROUP_FORM);
        for (uint32_t msg :
             {uint32_t(CR_MSG_SEX), uint32_t(CR_MSG_PROFESSION), uint32_t(FRAME_MSG_HOVER_FRAME)})
            FrameRegisterMsg(frame, msg);
        for (uint32_t i = 0; i < CR_PICKERS; ++i)
            if (const uint32_t picker = FrameGetChild(frame, i))
                FrameInvalidateLayout(picker);
        if (const uint32_t first = FrameGetChild(frame, 0))
            FrameSendMsg(first, CR_PICKER_MSG_EXPAND, Word(1), nullptr);
    }
    // With a hovered id of 0, or a frame outside the pickers, owner keeps the impossible index
    // CR_PICKERS. The expanded picker then stays open, so it does not collapse when the pointer
    // leaves the grids.
    void Hovered(uint32_t hovered) {
        const uint32_t frame = FrameId();
        uint32_t owner = CR_PICKERS;
        for (uint32_t i = 0; i < CR_PICKERS && hovered; ++i)
            if (FrameIsDescendant(FrameGetChild(frame, i), hovered))
                owner = i;
        if (owner == CR_PICKERS)
            return;
        for (uint32_t i = 0; i < CR_PICKERS; ++i)
            if (const uint32_t picker = FrameGetChild(frame, i))
                FrameSendMsg(picker, CR_PICKER_MSG_EXPAND, Word(i == owner), nullptr);
    }
    // Columns are stacked from the bottom edge. On an 800 by 600 page with pickers of 308 by 246,
    // the lower ones get y = 600 - 246 - 36 = 318, the upper ones 318 - 246 - 40 = 32, and the
    // right column x = 472. A missing picker counts as size zero and the other is still placed.
    void OnLayout(const FrameMsgRectChanged* r) override {
        const uint32_t frame = FrameId();
        const Coord2f area = r->clientSize;
        for (uint32_t column = 0; column < 2; ++column) {
            const uint32_t lower = FrameGetChild(frame, column * 2);
            const uint32_t upper = FrameGetChild(frame, column * 2 + 1);
            Coord2f lowSize{}, highSize{};
            if (lower)
                lowSize = FrameMeasure(lower, area);
            if (upper)
                highSize = FrameMeasure(upper, area);
            const float x0 = column == 0 ? GROUP_MARGIN : area.x - lowSize.x - GROUP_MARGIN;
            const float y0 = area.y - lowSize.y - GROUP_BOTTOM;
            if (lower)
                FrameSetRect(lower, Coord2f{x0, y0}, lowSize);
            const float x1 = column == 0 ? GROUP_MARGIN : area.x - highSize.x - GROUP_MARGIN;
            if (upper)
                FrameSetRect(upper, Coord2f{x1, y0 - highSize.y - GROUP_GAP}, highSize);
        }
    }
};

} // namespace crappearance
} // namespace

// Signed copies are used because stepping back from a low index goes below zero. Left and right
// run through the grid as one sequence, crossing rows, while the row keys keep the column. *next
// is written only when the result is true.
bool CrPickerKeyStep(uint32_t key, uint32_t current, uint32_t count, uint32_t* next) {
    using namespace crappearance;
    if (!count || current >= count)
        return false;
    const int32_t n = int32_t(count), c = int32_t(current);
    int32_t v;
    switch (key) {
    case PICK_KEY_DOWN_ROW:
        // Past the end it returns to the first row of the same column: 9 of 10 gives 13, then 9 %
        // 4 = 1. From 7 it gives 11 and then 3, passing over the short last row.
        v = c + 4;
        if (v >= n)
            v = c % 4;
        break;
    case PICK_KEY_LEFT:
        v = c - 1;
        if (v < 0)
            v = n - 1;
        break;
    case PICK_KEY_RIGHT:
        v = c + 1;
        if (v >= n)
            v = 0;
        break;
    case PICK_KEY_UP_ROW:
        v = c - 4;
        if (v < 0) {
            // Adds the count rounded up to full rows, which lands in the last row; if that row is
            // too short for the column, one row is taken off. With 10 choices, 1 gives -3 + 12 =
            // 9, but 2 gives 10, which does not exist, and then 6.
            v += (n + 3) & ~3;
            if (v >= n)
                v -= 4;
        }
        break;
    default:
        return false;
    }
    if (v < 0 || v >= n)
        return false;
    *next = uint32_t(v);
    return true;
}

// Rows are counted back from the picker's height, so later rows get a smaller y. At height 246,
// cell 0 lies at (8, 150) and cell 9 at (81, 4). The picker's layout and the thumbnails' OnUpdate
// both use this, so they agree.
Coord2f CrPickerCell(uint32_t index, float pickerHeight) {
    using namespace crappearance;
    return Coord2f{float(index % COLUMNS) * CELL + CELL_X,
                   pickerHeight - float(index / COLUMNS + 1) * CELL - CELL_TOP};
}

Coord2f CrPickerSize(uint32_t count) {
    using namespace crappearance;
    const uint32_t rows = (count + COLUMNS - 1) / COLUMNS;
    return Coord2f{PICKER_WIDTH, float(rows) * CELL + PICKER_EXTRA};
}

int CrAppearanceProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using crappearance::CGroup;
    switch (hdr->msgId) {
    case FRAME_MSG_HOVER_FRAME:
        if (hdr->param && *hdr->param)
            static_cast<CGroup*>(CUiCtl::GetInstance(hdr))
                ->Hovered(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 0;
    case CR_MSG_SEX:
    case CR_MSG_PROFESSION:
        // The measured picker sizes feed the column positions, so a new choice count has to move
        // the pickers, not just resize them.
        FrameInvalidateLayout(hdr->frameId);
        return 0;
    default:
        return UiCtlProc<CGroup>(hdr, p1, p2);
    }
}

// The instance slot can be empty, which leaves picker null; the class messages and notices are
// then answered without doing anything.
int CrPickerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using crappearance::CPicker;
    auto* picker =
        hdr->param && *hdr->param ? static_cast<CPicker*>(CUiCtl::GetInstance(hdr)) : nullptr;
    switch (hdr->msgId) {
    case CR_PICKER_MSG_EXPAND:
        if (picker)
            picker->Expand(p1 != nullptr);
        return 1;
    case CR_MSG_APPEARANCE:
    case CR_MSG_SEX:
    case CR_MSG_PROFESSION:
    case CR_MSG_STATE:
        if (picker)
            picker->OnNotice(hdr->msgId, reinterpret_cast<uintptr_t>(p1));
        return 0;
    default:
        return UiCtlProc<CPicker>(hdr, p1, p2);
    }
}

int CrThumbProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using crappearance::CThumb;
    auto* thumb =
        hdr->param && *hdr->param ? static_cast<CThumb*>(CUiCtl::GetInstance(hdr)) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        // The character view itself is the doll view below this class.
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = GmDollProc;
        return 0;
    case CR_THUMB_MSG_SET_WORD:
        if (thumb)
            thumb->SetWord(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        // Passes the word on to the doll view, which shows it; the copy stored above answers
        // CR_THUMB_MSG_GET_WORD.
        FrameCallBaseProc(hdr, p1, p2);
        return 1;
    case CR_THUMB_MSG_SELECTED:
        if (thumb)
            thumb->SetSelected(p1 != nullptr);
        return 1;
    case CR_THUMB_MSG_GET_WORD:
        if (thumb && p2)
            *static_cast<uint32_t*>(p2) = thumb->ShownWord();
        return 1;
    case CR_THUMB_MSG_GET_SELECTED:
        if (thumb && p2)
            *static_cast<uint32_t*>(p2) = thumb->Selected() ? 1 : 0;
        return 1;
    case CR_THUMB_MSG_GET_SIZE:
        if (thumb && p2)
            *static_cast<float*>(p2) = thumb->Size();
        return 1;
    default:
        return UiCtlProc<CThumb>(hdr, p1, p2);
    }
}
