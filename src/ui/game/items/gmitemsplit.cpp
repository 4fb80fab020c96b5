/*
 * Runs the dialog that asks how many items of a stack to move. GmItemSplitOpenMove creates it and
 * stores the target place in it; typing, the spinner and the Max button all change the count
 * through SetCount, which keeps the edit and the OK button in step. An item change message
 * re-reads the stack size, and the item's removal from its bag closes the dialog. On OK the parent
 * is notified while the dialog still exists, because GmItemSplitMoveNotify reads the place back
 * from it before it calls GmItemMove.
 */
#include "ui/game/items/gmitemsplit.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctledit.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlspin.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/screen/gmctlbase.h"

namespace gmitemsplit {

constexpr uint32_t EDIT_STYLES = CTL_EDIT_STYLE_NUMERIC;
constexpr uint32_t EDIT_CHARS = 7;
constexpr uint32_t SPIN_MSG_SETTING = 79;
constexpr uint32_t OK_STYLES = 0x224000;
constexpr uint32_t MAX_STYLES = 0x220000;
constexpr uint32_t CANCEL_STYLES = 0x222000;
constexpr uint32_t BUTTON_CLASS_FLAGS = UI_BTN_FLAT;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t TEXT_MAX_COUNT = 962;
// maxCount starts at this value, so the first RefreshMaximum sees a change even for a stack of 0
// and sets the Max button's text.
constexpr uint32_t COUNT_UNREAD = 0xFFFFFFFFu;
constexpr uint32_t TEXT_MOVE_ACCEPT = 32942, TEXT_MOVE_PROMPT = 32945;

// The state of one dialog. After Build, count stays within 0 to maxCount, and 0 stands for an
// empty edit with OK disabled.
struct Split : CUiCtl {
    void OnCreate(void* const* record) override;

    uint32_t frameId = 0;
    uint32_t itemId = 0;
    uint32_t count = 1;
    uint32_t maxCount = COUNT_UNREAD;
    uint32_t bag = 0;
    uint32_t cell = 0;
    bool showing = false; // the edit is being set by the dialog itself
};

// Read when Build creates the spinner, so a change leaves open dialogs as they are.
FrameProc s_spinProc = UiCtlSpinProc;

uint32_t Child(const Split* s, uint32_t code) {
    return FrameGetChild(s->frameId, code);
}

void SetCount(Split* s, uint32_t n) {
    s->count = n;
    // 15 characters are enough for the longest text %d gives, 11 characters, and its terminator.
    char16_t text[EDIT_CHARS + 8] = {};
    if (n)
        StrPrintf(text, EDIT_CHARS + 8, u"%d", int(n));
    if (const uint32_t edit = Child(s, GM_ITEM_SPLIT_CHILD_EDIT)) {
        // Typed returns at once while showing is set; otherwise a change notice from this very
        // write would lead back into SetCount.
        s->showing = true;
        CtlEditSetText(edit, text);
        s->showing = false;
    }
    if (const uint32_t ok = Child(s, GM_ITEM_SPLIT_CHILD_OK))
        FrameEnable(ok, n != 0);
}

void RefreshMaximum(Split* s) {
    const uint32_t q = GmItem().quantity(s->itemId);
    if (q == s->maxCount)
        return;
    s->maxCount = q;
    if (const uint32_t max = Child(s, GM_ITEM_SPLIT_CHILD_MAX))
        CtlBtnSetCodedText(max, TextEncode(TEXT_MAX_COUNT, TEXT_PARAM_NUM1, q, 0));
    // A shrinking stack pulls the count down with it: 4 of 5 becomes 3 when 3 are left, and 0 when
    // the stack is empty. A growing stack leaves the count alone.
    if (q < s->count)
        SetCount(s, q);
}

uint32_t CreateButton(uint32_t frameId, uint32_t styles, uint32_t code, const char16_t* text,
                      const char16_t* name) {
    const uint32_t id =
        FrameCreate(frameId, styles, code, UiCtlBtnProc, const_cast<char16_t*>(text), name);
    if (id)
        FrameSetClassFlags(id, UiCtlBtnProc, BUTTON_CLASS_FLAGS, 0);
    return id;
}

void Build(Split* s, const GmItemSplitCreate* create) {
    s->itemId = create ? create->itemId : 0;
    if (!s->itemId)
        LogMsg(LOG_ERROR, "Item split: no item; the dialog splits nothing");
    const uint32_t frame = s->frameId;
    if (const uint32_t prompt =
            FrameCreate(frame, 0, GM_ITEM_SPLIT_CHILD_PROMPT, CtlTextProc, nullptr, u"TxtPrompt"))
        if (create && create->promptText)
            CtlTextSetCodedText(prompt, create->promptText);
    if (const uint32_t edit = FrameCreate(frame, EDIT_STYLES, GM_ITEM_SPLIT_CHILD_EDIT,
                                          UiCtlEditProc, nullptr, u"EditValue"))
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS,
                     reinterpret_cast<void*>(uintptr_t(EDIT_CHARS)), nullptr);
    if (const uint32_t spin =
            FrameCreate(frame, 0, GM_ITEM_SPLIT_CHILD_SPINNER, s_spinProc, nullptr, u"Spinner")) {
        uint32_t setting[2] = {0, 1};
        FrameSendMsg(spin, SPIN_MSG_SETTING, setting, nullptr);
    }
    CreateButton(frame, OK_STYLES, GM_ITEM_SPLIT_CHILD_OK, create ? create->acceptText : nullptr,
                 u"BtnOk");
    CreateButton(frame, MAX_STYLES, GM_ITEM_SPLIT_CHILD_MAX, nullptr, u"BtnMax");
    CreateButton(frame, CANCEL_STYLES, GM_ITEM_SPLIT_CHILD_CANCEL, TextEncodeId(TEXT_CANCEL),
                 u"BtnCancel");
    FrameApplyForm(frame, u"GmItemSplit");
    FrameRegisterMsg(frame, UI_MSG_ITEM_CHANGED);
    FrameRegisterMsg(frame, UI_MSG_ITEM_REMOVED_FROM_BAG);
    // Needs the Max button in place, since a later call with the same quantity returns early and
    // wouldn't set its text.
    RefreshMaximum(s);
    // A stack of one is never offered for splitting; one from a stale state still works.
    if (s->maxCount <= 1)
        LogMsg(LOG_ERROR, "Item split: item %u has a stack of %u", s->itemId, s->maxCount);
    SetCount(s, s->maxCount ? 1 : 0);
    if (const uint32_t edit = Child(s, GM_ITEM_SPLIT_CHILD_EDIT))
        FrameSetFocus(edit);
}

void Typed(Split* s, uint32_t edit) {
    if (s->showing)
        return;
    char16_t text[EDIT_CHARS + 8] = {};
    CtlEditGetText(edit, EDIT_CHARS + 8, text);
    const uint64_t typed = GmItemSplitParse(text);
    // A number above the stack is undone by writing the old count back: with 3 chosen of 5, typing
    // 12 shows 3 again. An empty edit parses as 0 and disables OK.
    SetCount(s, typed > s->maxCount ? s->count : uint32_t(typed));
}

void Spin(Split* s, bool up) {
    // The 64-bit sum can't wrap at UINT32_MAX. The difference does wrap for a count of 0, but the
    // function then returns before it is used.
    const uint64_t next = up ? uint64_t(s->count) + 1 : uint64_t(s->count) - 1;
    if (s->count == 0 && !up)
        return;
    // Stepping down ends at 1, since a next of 0 is dropped here, while stepping up from an empty
    // edit gives 1.
    if (next && next <= s->maxCount)
        SetCount(s, uint32_t(next));
}

// True when the dialog went away.
bool OnNotify(Split* s, const FrameNotify* n) {
    if (!n)
        return false;
    switch (n->code) {
    case GM_ITEM_SPLIT_CHILD_EDIT:
        if (n->notifyId == CTL_EDIT_NOTIFY_CHANGE)
            Typed(s, n->frameId);
        return false;
    case GM_ITEM_SPLIT_CHILD_SPINNER:
        if (n->notifyId == GM_ITEM_SPLIT_SPIN_UP || n->notifyId == GM_ITEM_SPLIT_SPIN_DOWN)
            Spin(s, n->notifyId == GM_ITEM_SPLIT_SPIN_UP);
        return false;
    case GM_ITEM_SPLIT_CHILD_OK:
        if (n->notifyId != CTLBTN_NOTIFY_CLICK || !s->count || !s->itemId)
            return false;
        {
            // The result lives on this stack frame, so the parent has to read it during the
            // notification.
            GmItemSplitResult result = {s->itemId, s->count};
            // Copied first, so that FrameDestroy needs nothing from s once the parent has run.
            const uint32_t frame = s->frameId;
            FrameNotifyParent(frame, GM_ITEM_SPLIT_NOTIFY_ACCEPT, &result, nullptr);
            FrameDestroy(frame);
        }
        // True tells GmItemSplitProc to stop, as the Split may be gone with its frame.
        return true;
    case GM_ITEM_SPLIT_CHILD_MAX:
        if (n->notifyId == CTLBTN_NOTIFY_CLICK) {
            SetCount(s, s->maxCount);
            if (const uint32_t edit = Child(s, GM_ITEM_SPLIT_CHILD_EDIT))
                FrameSetFocus(edit);
        }
        return false;
    case GM_ITEM_SPLIT_CHILD_CANCEL:
        if (n->notifyId != CTLBTN_NOTIFY_CLICK)
            return false;
        FrameDestroy(s->frameId);
        return true;
    default:
        return false;
    }
}

void Split::OnCreate(void* const* record) {
    // Must be set before Build, which creates the children under this frame and finds them again
    // through Child.
    frameId = FrameId();
    Build(this, record ? static_cast<const GmItemSplitCreate*>(record[0]) : nullptr);
}

} // namespace gmitemsplit

using namespace gmitemsplit;

// Reads a number in C notation: 0x1F gives 31, 010 gives 8 and 12ab gives 12, as the first
// character that is no digit of the base ends it. Null, empty text and a leading sign give 0; a
// value above UINT32_MAX gives UINT64_MAX, which Typed finds larger than any maxCount.
uint64_t GmItemSplitParse(const char16_t* text) {
    if (!text)
        return 0;
    const char16_t* c = text;
    while (*c == u' ' || *c == u'\t')
        ++c;
    uint32_t base = 10;
    if (c[0] == u'0' && (c[1] == u'x' || c[1] == u'X')) {
        base = 16;
        c += 2;
    } else if (c[0] == u'0') {
        base = 8;
    }
    uint64_t n = 0;
    for (;; ++c) {
        uint32_t digit;
        if (*c >= u'0' && *c <= u'9')
            digit = uint32_t(*c - u'0');
        else if (*c >= u'a' && *c <= u'f')
            digit = uint32_t(*c - u'a') + 10;
        else if (*c >= u'A' && *c <= u'F')
            digit = uint32_t(*c - u'A') + 10;
        else
            break;
        if (digit >= base)
            break;
        // n is at most UINT32_MAX before this step, so even times 16 plus 15 it fits in 64 bits.
        n = n * base + digit;
        if (n > UINT32_MAX)
            return UINT64_MAX;
    }
    return n;
}

int GmSplitDialogBaseClass(void* query) {
    auto* q = static_cast<FrameBaseQuery*>(query);
    if (!q)
        return 0;
    q->baseProc = CtlDefDlgProc;
    if (q->styles)
        *q->styles |= GM_ITEM_SPLIT_DIALOG_STYLES;
    return 0;
}

bool GmItemSplitOpenMove(uint32_t parent, uint32_t itemId, uint32_t bag, uint32_t cell) {
    // The place is checked before the dialog opens, and GmItemMove checks item and place again on
    // accept, because the item can change in between.
    if (!itemId || !GmItem().validate(itemId) || bag >= ITEM_BAG_SLOTS || cell > INV_CELL_ANY) {
        LogMsg(LOG_ERROR, "Item split: move of item %u to bag %u cell %u refused", itemId, bag,
               cell);
        return false;
    }
    // A second request replaces the first: the accept must read the place it was opened with.
    if (const uint32_t open = FrameGetChild(parent, GM_ITEM_SPLIT_CODE_MOVE))
        FrameDestroy(open);
    GmItemSplitCreate create = {itemId, TextEncodeId(TEXT_MOVE_ACCEPT),
                                TextEncodeId(TEXT_MOVE_PROMPT)};
    const uint32_t dialog =
        FrameCreate(parent, 0, GM_ITEM_SPLIT_CODE_MOVE, GmItemSplitProc, &create, nullptr);
    if (!dialog)
        return false;
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    // The create record carries just the item and the texts, so the place follows by message. The
    // handler copies it, so a local is enough.
    const GmItemSplitPlace place = {bag, cell};
    FrameSendMsg(dialog, GM_ITEM_SPLIT_MSG_SET_PLACE, const_cast<GmItemSplitPlace*>(&place),
                 nullptr);
    return true;
}

bool GmItemSplitMoveNotify(uint32_t parent, uint32_t notifyId, const void* param1) {
    const auto* result = static_cast<const GmItemSplitResult*>(param1);
    const uint32_t dialog = FrameGetChild(parent, GM_ITEM_SPLIT_CODE_MOVE);
    if (notifyId != GM_ITEM_SPLIT_NOTIFY_ACCEPT || !result || !dialog)
        return false;
    // If the dialog leaves the place unanswered, ITEM_BAG_SLOTS is no valid bag and GmItemMove
    // refuses the move.
    GmItemSplitPlace place = {ITEM_BAG_SLOTS, 0};
    FrameSendMsg(dialog, GM_ITEM_SPLIT_MSG_GET_PLACE, nullptr, &place);
    return GmItemMove(result->itemId, result->count, place.bag, place.cell);
}

void GmItemSplitSetSpinProc(FrameProc proc) {
    s_spinProc = proc ? proc : UiCtlSpinProc;
}

int GmItemSplitProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Answered before the lookup, as it needs no Split.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS)
        return GmSplitDialogBaseClass(p1);
    Split* s = GmCtlFind<Split>(hdr);
    if (!s)
        return UiCtlProc<Split>(hdr, p1, p2);
    switch (hdr->msgId) {
    case GM_ITEM_SPLIT_MSG_GET_PLACE:
        if (p2)
            *static_cast<GmItemSplitPlace*>(p2) = GmItemSplitPlace{s->bag, s->cell};
        return 0;
    case GM_ITEM_SPLIT_MSG_SET_PLACE:
        if (p1) {
            const auto* place = static_cast<const GmItemSplitPlace*>(p1);
            s->bag = place->bag;
            s->cell = place->cell;
        }
        return 0;
    case UI_MSG_ITEM_CHANGED:
        // p1 carries the item id itself here, while the removal message below points to a record.
        if (uint32_t(reinterpret_cast<uintptr_t>(p1)) == s->itemId)
            RefreshMaximum(s);
        return 0;
    case UI_MSG_ITEM_REMOVED_FROM_BAG: {
        const auto* n = static_cast<const UiMsgItemInBag*>(p1);
        if (n && n->item == s->itemId)
            FrameDestroy(hdr->frameId);
        return 0;
    }
    case FRAME_MSG_NOTIFY:
        // A notification that ends the dialog reaches nothing below.
        if (OnNotify(s, static_cast<const FrameNotify*>(p1)))
            return 0;
        break;
    default:
        break;
    }
    return UiCtlProc<Split>(hdr, p1, p2);
}
