/*
 * Implements two frame controls driven by messages: a vendor item entry and a quantity editor. An
 * entry builds its children, registers for two broadcasts and then takes its item; SetItem stores
 * the id, passes it to the image, sets the tooltip and calls Refresh, which looks up the texts.
 * Later messages reach OnItemMsg before the general control procedure. In the editor, every change
 * of the value after creation goes through Propose, which clamps it, and the parent hears only of
 * changes made by typing or arrows. Both controls reach the game through the one table behind
 * s_vnProcs.
 */
#include "ui/game/items/vendor/vnitem.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "controls/ctledit.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/item/itcli.h"
#include "game/item/itname.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlspin.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmtipitem.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/skills/uiicon.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace {
namespace vnitem {

constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t DESC_STYLES = 0x20000;
constexpr uint32_t DESC_VIEW_STYLES = 0x40000;
constexpr uint32_t IMAGE_STYLE = 2;
constexpr uint32_t IMAGE_STYLE_MARKED = 66;
constexpr uint32_t NAME_MARKUP_SETTING = 16;
constexpr uint32_t NAME_MSG_MARKUP = 80;
constexpr uint32_t DETAIL_TEXT_STYLE = 7;
constexpr uint32_t TEXT_EMPTY = 1;
// The slot number that stands for "not equipped"; VnItemImageStyle takes every other answer as
// equipped.
constexpr uint32_t EQUIP_NONE = 9;
constexpr int32_t LAYER_BOTTOM = -1;
constexpr uint32_t TIP_PLACE_LEFT_FLAGS = 5, TIP_PLACE_LEFT_VALUE = 10;
constexpr uint32_t TIP_PLACE_RIGHT_FLAGS = 3, TIP_PLACE_RIGHT_VALUE = 12;

constexpr uint32_t LABEL_STYLES = 0x28000;
constexpr uint32_t EDIT_STYLES = 0x800000; // digits only
constexpr uint32_t TEXT_QUANTITY = 1044;
constexpr uint32_t SPIN_MSG_SETTING = 79;

// Shared by all editors and handed to UpcallFirstMiss, whose answer decides whether the missing
// spinner is logged.
std::atomic<bool> s_missSpin;

const VnItemProcs s_vnDefaults = {
    .ItemTestFlag4 = ItemCliTestFlag4,
    .ItemGetEquipSlot = ItemCliGetEquipSlot,
    .ItemGetMark = VnItemIsMarked,
    .GetTooltipTextSimple = ItemCliGetTooltipTextSimple,
    .spinProc = UiCtlSpinProc,
};
// Read anew at each use, so a table installed later also serves existing entries from their next
// lookup on. An editor reads spinProc only while it is created, so its arrows do not change
// afterwards.
const VnItemProcs* s_vnProcs = &s_vnDefaults;

// Message parameters are pointers, so a plain number travels in the pointer's own bits. Such a
// parameter must be read back with QuantityWordOf and never dereferenced.
void* QuantityWord(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}
uint32_t QuantityWordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// A null or empty text is replaced by an encoded empty one, so the text of the previous item does
// not stay on screen. A missing child is skipped.
void SetMl(uint32_t frameId, uint32_t code, const char16_t* coded) {
    if (const uint32_t child = FrameGetChild(frameId, code))
        CtlTextMlSetCodedText(child, coded && coded[0] ? coded : TextEncodeId(TEXT_EMPTY));
}

// ---- Quantity editor ----

struct Quantity final : CUiCtl {
    void OnCreate(void* const* record) override;

    uint32_t frameId = 0;
    // A step of 0 is stored as given; VnQuantityClamp is what counts it as 1.
    uint32_t step = 1;
    uint32_t maximum = 1;
    uint32_t value = 1;
    bool writing = false; // the editor itself is rewriting the text
};

void ShowValue(Quantity* q) {
    const uint32_t edit = FrameGetChild(q->frameId, VN_QUANTITY_CHILD_EDIT);
    if (!edit)
        return;
    // The largest value, 4294967295, has ten digits, which with the terminator fills this buffer
    // exactly.
    char16_t text[VN_QUANTITY_MAX_CHARS + 1];
    StrPrintf(text, VN_QUANTITY_MAX_CHARS + 1, u"%u", q->value);
    // A change notification that arrives while the text is being set must not be taken for typing.
    // OnQuantityNotify drops it as long as this flag is up, so the flag has to enclose the call.
    q->writing = true;
    CtlEditSetText(edit, text);
    q->writing = false;
}

// Sets the clamped value; true when it changed. The text is rewritten unless the user typed.
bool Propose(Quantity* q, uint32_t proposed, bool typed) {
    const uint32_t value = VnQuantityClamp(q->step, q->maximum, proposed);
    // Compared after clamping, so a proposal that ends at the present value counts as no change.
    // With step 5, maximum 12 and value 12, a proposed 17 becomes 12 again and the caller sends no
    // notification.
    if (value == q->value)
        return false;
    q->value = value;
    // Rewriting the box during typing would spoil unfinished input. With step 5 and maximum 100,
    // the "1" on the way to "15" already sets the value to 5, but the box must go on showing "1".
    if (!typed)
        ShowValue(q);
    return true;
}

// A typed number: an empty or non-numeric text is 0, one too large for a value the largest.
uint32_t ParseTyped(const char16_t* text) {
    // Wider than the result: n is at most UINT32_MAX before each digit, so n * 10 + 9 cannot
    // overflow 64 bits. The loop ends at the first character that is not a digit, so "12x" gives
    // 12.
    uint64_t n = 0;
    for (const char16_t* c = text; *c >= u'0' && *c <= u'9'; ++c) {
        n = n * 10 + uint64_t(*c - u'0');
        if (n > UINT32_MAX)
            return UINT32_MAX;
    }
    return uint32_t(n);
}

void Quantity::OnCreate(void* const* record) {
    // Without a record, or with a null first word, the field defaults stay and the editor starts
    // at 1.
    const auto* c = record ? static_cast<const VnQuantityCreate*>(record[0]) : nullptr;
    Quantity* q = this;
    q->frameId = FrameId();
    const uint32_t frame = q->frameId;
    CArray<char16_t> label(16);
    TextBufferEncodeId(&label, TEXT_QUANTITY);
    FrameCreate(frame, LABEL_STYLES, VN_QUANTITY_CHILD_LABEL, CtlTextProc, label.Ptr(),
                u"TxtLabel");
    if (const uint32_t edit =
            FrameCreate(frame, EDIT_STYLES, VN_QUANTITY_CHILD_EDIT, UiCtlEditProc, nullptr, u"Edit"))
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, QuantityWord(VN_QUANTITY_MAX_CHARS), nullptr);
    if (s_vnProcs->spinProc) {
        if (const uint32_t spin = FrameCreate(frame, 0, VN_QUANTITY_CHILD_SPINNER,
                                              s_vnProcs->spinProc, nullptr, u"Spinner")) {
            // The spinner is not told the editor's step or maximum. It only reports up or down,
            // and OnQuantityNotify works out the new value.
            uint32_t range[2] = {0, 1};
            FrameSendMsg(spin, SPIN_MSG_SETTING, range, nullptr);
        }
    } else if (UpcallFirstMiss(&s_missSpin)) {
        LogMissingService("Vendor quantity: no up/down control; the arrows are left out");
    }
    FrameApplyForm(frame, u"VnQuantity");
    // Assigned directly and not through Propose, since the box has to be filled below even if the
    // clamped value equals the default. The parent is not notified of the starting value.
    if (c) {
        q->step = c->step;
        q->maximum = c->maximum;
        q->value = VnQuantityClamp(c->step, c->maximum, c->value);
    }
    ShowValue(q);
}

// code names the child that reports and notifyId the event. Only this function notifies the
// parent, which is why the set messages in VnQuantityProc stay silent.
void OnQuantityNotify(Quantity* q, const FrameNotify* n) {
    if (!n)
        return;
    if (n->code == VN_QUANTITY_CHILD_SPINNER) {
        uint32_t proposed;
        if (n->notifyId == VN_QUANTITY_SPIN_DOWN)
            proposed = VnQuantityStepDown(q->step, q->value);
        else if (n->notifyId == VN_QUANTITY_SPIN_UP)
            proposed = VnQuantityStepUp(q->step, q->maximum, q->value);
        else
            return;
        // The proposal may lie outside the range or off the multiples; Propose corrects it. With
        // step 10 and maximum 25, up from 20 proposes 30 and gives 25, and down from 25 proposes
        // 15 and gives 10.
        if (Propose(q, proposed, false))
            FrameNotifyParent(q->frameId, VN_QUANTITY_NOTIFY_VALUE, QuantityWord(q->value), nullptr);
        return;
    }
    if (n->code != VN_QUANTITY_CHILD_EDIT)
        return;
    switch (n->notifyId) {
    case CTL_EDIT_NOTIFY_CHANGE: {
        if (q->writing)
            return;
        char16_t text[VN_QUANTITY_MAX_CHARS + 1];
        CtlEditGetText(n->frameId, VN_QUANTITY_MAX_CHARS + 1, text);
        if (Propose(q, ParseTyped(text), true))
            FrameNotifyParent(q->frameId, VN_QUANTITY_NOTIFY_VALUE, QuantityWord(q->value), nullptr);
        return;
    }
    // Typing leaves the text as entered, so the accepted value is written back once the user
    // leaves the box: "007" becomes "7", and an empty box shows the value it was clamped to.
    case CTL_EDIT_NOTIFY_BLUR:
        ShowValue(q);
        return;
    // Each change of the text has already been accepted, so these keys have nothing left to commit
    // and only drop the focus. Escape does not bring back an earlier value.
    case CTL_EDIT_NOTIFY_ENTER:
    case CTL_EDIT_NOTIFY_ESCAPE:
    case CTL_EDIT_NOTIFY_TAB:
        FrameSetFocus(0);
        return;
    default:
        return;
    }
}

} // namespace vnitem
} // namespace

// ---- Entry ----

bool CVnItem::IsDetail() const {
    return FrameTestStyles(FrameId(), VN_ITEM_STYLE_DETAIL) != 0;
}

// The children come first because SetItem and Refresh find them by child code and skip those that
// do not exist. Without a record or with item 0, SetItem is not called, so no texts or tooltip are
// set.
void CVnItem::OnCreate(void* const* record) {
    using namespace vnitem;
    const uint32_t frame = FrameId();
    const bool detail = IsDetail();
    const GmCtlItemImageCreate image = {IMAGE_STYLE, 0, 0, 0};
    FrameCreate(frame, CHILD_STYLES, VN_ITEM_CHILD_IMAGE, GmCtlItemImageProc,
                const_cast<GmCtlItemImageCreate*>(&image), u"ImgItem");
    if (const uint32_t sel = FrameCreate(frame, CHILD_STYLES, VN_ITEM_CHILD_SELECTION,
                                         SelectionHighlightProc, nullptr, u"Selection"))
        FrameSetLayer(sel, LAYER_BOTTOM);
    if (detail) {
        CtlViewContent view = {DESC_VIEW_STYLES, CtlTextMlProc, nullptr};
        FrameCreate(frame, DESC_STYLES, VN_ITEM_CHILD_DESC, UiCtlViewProc, &view, u"TxtDesc");
    }
    if (const uint32_t name =
            FrameCreate(frame, CHILD_STYLES, VN_ITEM_CHILD_NAME, CtlTextMlProc, nullptr, u"TxtName")) {
        FrameSetMouseFlags(name, 0, ~0u);
        FrameSendMsg(name, NAME_MSG_MARKUP, QuantityWord(NAME_MARKUP_SETTING), nullptr);
        if (detail)
            FrameSetTextStyle(name, DETAIL_TEXT_STYLE);
    }
    if (FrameTestStyles(frame, VN_ITEM_STYLE_OWN_LAYOUT))
        FrameApplyForm(frame, detail ? u"VnItem-Detail" : u"VnItem");
    // Both messages are broadcast with an item id, and OnItemMsg acts only on those that name this
    // entry's item.
    FrameRegisterMsg(frame, UI_MSG_ICON_RELEASED);
    FrameRegisterMsg(frame, UI_MSG_ITEM_CHANGED);
    const auto* create = record ? static_cast<const uint32_t*>(record[0]) : nullptr;
    if (create && create[0])
        SetItem(create[0]);
}

// The id is stored first because SetTooltip and Refresh, which a page may override, read it from
// the member. The displayed quantity is kept from the previous item. Item 0 is allowed: it clears
// the tooltip and shows empty texts.
void CVnItem::SetItem(uint32_t itemId) {
    m_itemId = itemId;
    if (const uint32_t image = FrameGetChild(FrameId(), VN_ITEM_CHILD_IMAGE)) {
        GmCtlItemImageItem item = {0, itemId, GM_CTL_ITEM_TYPE_ITEM};
        FrameSendMsg(image, GM_CTL_ITEM_MSG_SET_ITEM, &item, nullptr);
    }
    if (!IsDetail())
        SetTooltip();
    Refresh(true);
}

// The narrow update for a released icon: the style is sent again and the image content
// invalidated, without a new lookup of the texts.
void CVnItem::RefreshImage() {
    if (const uint32_t image = FrameGetChild(FrameId(), VN_ITEM_CHILD_IMAGE)) {
        FrameSendMsg(image, GM_CTL_ITEM_MSG_SET_STYLE,
                     vnitem::QuantityWord(VnItemImageStyle(m_itemId)), nullptr);
        FrameInvalidateContent(image);
    }
}

void CVnItem::Refresh(bool) {
    using namespace vnitem;
    if (const uint32_t image = FrameGetChild(FrameId(), VN_ITEM_CHILD_IMAGE))
        FrameSendMsg(image, GM_CTL_ITEM_MSG_SET_STYLE, QuantityWord(VnItemImageStyle(m_itemId)), nullptr);
    const uint32_t base = m_displayQuantity ? VN_ITEM_NAME_FLAGS_QUANTITY : VN_ITEM_NAME_FLAGS;
    // An override may return other flags, for example 0x4D | 0x100 = 0x14D. The name then uses
    // 0x14D and the description needs a second lookup with 0x4D; when the flags are equal, one
    // lookup serves both.
    const uint32_t shown = GetShowFlags(base);
    const char16_t* name = nullptr;
    const char16_t* desc = nullptr;
    if (!m_itemId ||
        !s_vnProcs->GetTooltipTextSimple(m_itemId, shown, m_displayQuantity, &name, &desc))
        name = desc = nullptr;
    // The name has to be handed over before the second lookup, which stores into the same pointer.
    SetMl(FrameId(), VN_ITEM_CHILD_NAME, name);
    if (!IsDetail())
        return;
    // The description always reads with the flags the page did not adjust.
    if (shown != base && m_itemId &&
        !s_vnProcs->GetTooltipTextSimple(m_itemId, base, m_displayQuantity, &name, &desc))
        desc = nullptr;
    SetMl(FrameId(), VN_ITEM_CHILD_DESC, desc);
}

// An entry without an item must drop its tooltip, or the one of the previous item would remain.
void CVnItem::SetTooltip() {
    if (!m_itemId) {
        FrameClearTooltip(FrameId());
        return;
    }
    const GmTipItemCreate tip = {m_itemId, GM_TIP_ITEM_ALL_PARTS};
    FrameSetTooltip(FrameId(), 0, GmTipItemProc, &tip, sizeof(tip));
}

// A press sends exactly one notification: a double click is reported instead of a click, not in
// addition to it.
void CVnItem::OnMouseDown(const FrameMsgMouse* m) {
    if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT || !m->over)
        return;
    FrameNotifyParent(FrameId(),
                      (m->doubleClick & 1) ? VN_ITEM_NOTIFY_DOUBLE_CLICK : VN_ITEM_NOTIFY_CLICK,
                      nullptr, nullptr);
}

// The centre of the entry decides the side, and a centre exactly in the middle counts as left. On
// a screen 1000 wide, an entry from 400 to 600 has its centre at 500 and still gets the left
// placement.
void CVnItem::OnMoved(const FrameMsgMoved*) {
    using namespace vnitem;
    const Rect2f r = FrameGetOuterRect(FrameId());
    const float centre = (r.x0 + r.x1) * 0.5f;
    if (centre <= FrameGetScreenSize().x * 0.5f)
        FrameSetTooltipPlacement(FrameId(), TIP_PLACE_LEFT_FLAGS, TIP_PLACE_LEFT_VALUE, {0, 0});
    else
        FrameSetTooltipPlacement(FrameId(), TIP_PLACE_RIGHT_FLAGS, TIP_PLACE_RIGHT_VALUE, {0, 0});
}

// Returning true ends the message in VnItemProcOf; false lets UiCtlProc handle it as well. That is
// why the mouse-over case returns false even after it has passed the hover on to the highlight.
bool CVnItem::OnItemMsg(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnitem;
    const uint32_t frame = FrameId();
    switch (hdr->msgId) {
    case VN_ITEM_MSG_UNSELECTED:
    case VN_ITEM_MSG_SELECTED:
        if (const uint32_t sel = FrameGetChild(frame, VN_ITEM_CHILD_SELECTION))
            FrameSendMsg(sel, GM_SELECTION_MSG_SET_SELECTED,
                         QuantityWord(hdr->msgId == VN_ITEM_MSG_SELECTED), nullptr);
        return true;
    // Only the id is cleared; the image, texts and tooltip stay as they are. With id 0 the two
    // item broadcasts no longer match this entry.
    case VN_ITEM_MSG_FORGET:
        m_itemId = 0;
        return true;
    case VN_ITEM_MSG_GET_ITEM_INFO:
    case VN_ITEM_MSG_GET_ITEM_ID:
        ASSERTMSG(p2, "out");
        *static_cast<uint32_t*>(p2) = m_itemId;
        return true;
    case VN_ITEM_MSG_SET_ITEM:
        if (p1)
            SetItem(*static_cast<const uint32_t*>(p1));
        return true;
    case VN_ITEM_MSG_SET_QUANTITY:
        // An unchanged quantity costs no new lookup. Going from 0 to another number also switches
        // the base flags in Refresh.
        if (QuantityWordOf(p1) != m_displayQuantity) {
            m_displayQuantity = QuantityWordOf(p1);
            Refresh(false);
        }
        return true;
    case FRAME_MSG_MOUSE_OVER:
        if (!IsDetail())
            if (const uint32_t sel = FrameGetChild(frame, VN_ITEM_CHILD_SELECTION))
                FrameSendMsg(sel, GM_SELECTION_MSG_SET_HIGHLIGHTED, p1, nullptr);
        return false;
    case UI_MSG_ITEM_CHANGED:
        // The id is tested first, so a broadcast carrying 0 does not match an empty entry.
        if (m_itemId && QuantityWordOf(p1) == m_itemId)
            Refresh(false);
        return true;
    case UI_MSG_ICON_RELEASED:
        if (m_itemId && QuantityWordOf(p1) == m_itemId)
            RefreshImage();
        return true;
    default:
        return false;
    }
}

int VnItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return VnItemProcOf<CVnItem>(hdr, p1, p2);
}

uint32_t VnItemImageStyle(uint32_t itemId) {
    using namespace vnitem;
    // Flag 4 is tested first: without it, neither being equipped nor the mark has an effect.
    if (!itemId || !s_vnProcs->ItemTestFlag4(itemId))
        return IMAGE_STYLE;
    const bool equipped = s_vnProcs->ItemGetEquipSlot(itemId) != EQUIP_NONE;
    return equipped || s_vnProcs->ItemGetMark(itemId) ? IMAGE_STYLE_MARKED : IMAGE_STYLE;
}

// ---- Quantity editor ----

uint32_t VnQuantityClamp(uint32_t step, uint32_t maximum, uint32_t value) {
    // Also keeps the remainder below from dividing by zero.
    const uint32_t s = step ? step : 1;
    uint32_t v;
    if (value > maximum)
        v = maximum;
    else if (value < s)
        v = s;
    else
        v = value - value % s;
    // Needed when the step exceeds the maximum: step 5, maximum 3 and value 1 give 5 above and 3
    // here. With maximum 0 the result is always 0.
    return v < maximum ? v : maximum;
}

uint32_t VnQuantityStepDown(uint32_t step, uint32_t value) {
    // Subtracting below zero would wrap to a huge number, which the clamp would turn into the
    // maximum: a press on "down" would jump to the top.
    return value >= step ? value - step : step;
}

uint32_t VnQuantityStepUp(uint32_t step, uint32_t maximum, uint32_t value) {
    // Compared this way round so that the test itself cannot overflow. A wrapped sum would be a
    // small number, and the value would fall instead of rising.
    return value <= UINT32_MAX - step ? value + step : maximum;
}

int VnQuantityProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnitem;
    Quantity* q = GmCtlFind<Quantity>(hdr);
    // Until the frame has its Quantity instance, messages, creation among them, go to the general
    // control procedure.
    if (!q)
        return UiCtlProc<Quantity>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        OnQuantityNotify(q, static_cast<const FrameNotify*>(p1));
        return 0;
    case VN_QUANTITY_MSG_GET_VALUE:
        if (p2)
            *static_cast<uint32_t*>(p2) = q->value;
        return 0;
    case VN_QUANTITY_MSG_SET_STEP:
        // The present value is not clamped again here; the new step takes effect with the next
        // proposal.
        q->step = QuantityWordOf(p1);
        return 0;
    case VN_QUANTITY_MSG_SET_MAXIMUM:
        q->maximum = QuantityWordOf(p1);
        // Proposing the present value again pulls it under a lowered maximum and rewrites the box.
        Propose(q, q->value, false);
        return 0;
    case VN_QUANTITY_MSG_SET_VALUE:
        Propose(q, QuantityWordOf(p1), false);
        return 0;
    default:
        return UiCtlProc<Quantity>(hdr, p1, p2);
    }
}

// ---- Wrappers ----

int CtlSendMsg72NoData(uint32_t frameId) {
    // The number means different things to the two controls: 72 makes an entry forget its item,
    // but sets an editor's maximum, here to 0.
    return FrameSendMsg(frameId, 72, nullptr, nullptr);
}
int CtlSendMsg72(uint32_t frameId, uint32_t value) {
    return FrameSendMsg(frameId, 72, vnitem::QuantityWord(value), nullptr);
}
// An editor takes 73 as its new value. An entry answers 73 through an out pointer, which this
// wrapper leaves null, so it must not be sent to one.
int CtlSendMsg73(uint32_t frameId, uint32_t value) {
    return FrameSendMsg(frameId, 73, vnitem::QuantityWord(value), nullptr);
}
// An entry reads the data of message 76 as a number held in the pointer, not as an address.
int CtlSendMsg76(uint32_t frameId, void* data) {
    return FrameSendMsg(frameId, 76, data, nullptr);
}
int VnItemGetItemInfo(uint32_t frameId, uint32_t* out) {
    return FrameSendMsg(frameId, VN_ITEM_MSG_GET_ITEM_INFO, nullptr, out);
}
uint32_t VnItemGetItemId(uint32_t frameId) {
    // Stays 0, meaning no item, if the frame does not answer the message.
    uint32_t id = 0;
    FrameSendMsg(frameId, VN_ITEM_MSG_GET_ITEM_ID, nullptr, &id);
    return id;
}
uint32_t VnQuantityGetValue(uint32_t frameId) {
    uint32_t value = 0;
    FrameSendMsg(frameId, VN_QUANTITY_MSG_GET_VALUE, nullptr, &value);
    return value;
}

bool VnItemIsMarked(uint32_t itemId) {
    return ItemCliGetItemByte78(itemId) != 0;
}

// Only the pointer is kept, so the table must live until another one is installed.
void VnItemSetProcs(const VnItemProcs* procs) {
    vnitem::s_vnProcs = procs ? procs : &vnitem::s_vnDefaults;
}
