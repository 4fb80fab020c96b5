/*
 * Runs the vendor page on which a player picks one of the account's character names as the account
 * name. The page fills a sorted list of rows, opens a dialog in which the chosen name must be
 * typed again, and then sends the request. Two bits in m_flags carry the order of steps:
 * confirming while the dialog is up, issued from the send until the reply. Rows and dialog keep
 * their own copies of the name and report to the page by notifications. Game data and the send go
 * through the s_procs table, which can be replaced.
 */
#include "ui/game/items/vendor/vnacctnameset.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/chat/chat.h"
#include "game/comm/commcli.h"
#include "game/mission/mscliapi.h"
#include "net/cli/gcaccount.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vninventory.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {
namespace vnacctnameset {

// Bits of the page's m_flags. Either one keeps the choose button disabled and makes Choose return
// early, so one request is handled at a time.
constexpr uint32_t FLAG_TRANSACTION_CONFIRMING = 0x1, FLAG_TRANSACTION_ISSUED = 0x2;
constexpr uint32_t NAME_KIND = 0;
constexpr uint32_t CHAT_CHANNEL = 10;

constexpr uint32_t HELP_STYLES = 0x100, BUTTON_STYLES = 0x20100;
constexpr uint32_t VIEW_STYLES = 0x20000, LIST_STYLES = 0x18000, CONFIRM_STYLES = 0x30;
constexpr uint32_t ROW_TEXT_STYLES = 0x20300, ROW_TEXT_EFFECTS = 64, CURRENT_TEXT_STYLE = 2;
constexpr uint32_t DLG_TEXT_STYLES = 0x300, DLG_EDIT_STYLES = 0x92E300;
constexpr uint32_t DLG_OK_STYLES = 0x24300, DLG_CANCEL_STYLES = 0x22300;
constexpr uint32_t COLOR_NAME = 0xFFF0F0F0, COLOR_NAME_SELECTED = 0xFFFFEAB8;

constexpr uint32_t TEXT_HELP = 58767, TEXT_CHOOSE = 58766, TEXT_EXIT = 967;
constexpr uint32_t TEXT_CURRENT = 63278, TEXT_CONFIRM = 58768, TEXT_CANCEL = 24;
constexpr uint32_t TEXT_DONE = 58769;

constexpr float PAGE_BUTTON_MIN_WIDTH = 100, DLG_BUTTON_MIN_WIDTH = 120, DLG_WIDTH = 300;
constexpr float ROW_HEIGHT = 32, ROW_HIGHLIGHT_INSET = 2, ROW_CONTENT_INSET_Y = 2;
constexpr float ROW_CONTENT_INSET_X = 4, ROW_CURRENT_GAP = 2;

// A name as the page keeps it: at most 20 characters, always terminated.
using NameBuf = char16_t[VN_ACCT_NAME_CHARS + 1];

// A null source clears dest. At most 20 characters are read, so the source may lack a terminator,
// but it must not be dest itself, because dest is zeroed before the copy.
void CopyName(NameBuf& dest, const char16_t* source) {
    std::fill(std::begin(dest), std::end(dest), char16_t(0));
    for (uint32_t i = 0; source && i < VN_ACCT_NAME_CHARS && source[i]; ++i)
        dest[i] = source[i];
}
// Equal over the first 20 characters.
bool SameName(const char16_t* a, const char16_t* b) {
    // Stops at a shared terminator or after 20 characters, so unterminated fields can be compared.
    // The match is exact, including case, and neither pointer may be null.
    for (uint32_t i = 0; i < VN_ACCT_NAME_CHARS; ++i) {
        if (a[i] != b[i])
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

const char16_t* OwnName() {
    return CharCliPlayerGetCharName(MissionCliGetPlayerId());
}
const VnAcctNameProcs s_defaults = {
    .character = GcGetCharacter,
    .ownName = OwnName,
    .accountName = CharCliGetAcctNameData,
    .sendNameSet = CharCliAccountSendNameSet,
    .displayCoded = CommCliDisplayCoded,
};
// Shared by every page; calls go through this pointer without checking the entries, so an
// installed table must fill in all of them.
const VnAcctNameProcs* s_procs = &s_defaults;

// The current account name; false when there is none.
bool CurrentName(NameBuf& out) {
    // On a false return out is left untouched, so callers must test the result before they read
    // the buffer.
    const CharCliAccountName* data = s_procs->accountName();
    if (!data || !data->name || !data->name[0])
        return false;
    CopyName(out, data->name);
    return true;
}

void LayoutButtons(uint32_t frame, std::initializer_list<uint32_t> codes, float minWidth,
                   Rect2f* margins) {
    // The buttons are placed in a copy of the margins, so setting them side by side does not
    // narrow the caller's area. The caller loses just one strip at the bottom, as high as the
    // tallest button.
    Rect2f row = *margins;
    float tallest = 0;
    for (uint32_t code : codes) {
        const uint32_t button = FrameGetChild(frame, code);
        // A button that failed to be created is skipped, and the others are still laid out. With
        // none at all, tallest stays 0 and the margins keep their height.
        if (!button)
            continue;
        FrameMarginsParams params = {};
        params.inputMask = 0x4; // at least the minimum width
        params.inputDims = Coord2f{minWidth, 0};
        FrameLayoutInMargins(button, 0x89, &row, &params);
        tallest = MathMax(tallest, params.outDims.y);
    }
    FrameMarginsShrink(tallest, FRAME_MARGINS_BOTTOM, margins);
}

// ---- Row ----

class CAcctNameRow : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* p = record ? static_cast<const AcctNameRowParam*>(record[0]) : nullptr;
        // The record points at locals of the page's Fill, which are gone after the add call, so
        // the row must keep its own copy. Without a record the name is empty.
        CopyName(m_name, p ? p->name : nullptr);
        const uint32_t frame = FrameId();
        if (const uint32_t h = FrameCreate(frame, 0, VN_ACCT_NAME_ROW_CHILD_HIGHLIGHT,
                                           SelectionHighlightProc, nullptr, nullptr))
            FrameSetLayer(h, -1);
        if (const uint32_t t = FrameCreate(frame, ROW_TEXT_STYLES, VN_ACCT_NAME_ROW_CHILD_NAME,
                                           CtlTextProc, nullptr, nullptr)) {
            CtlTextSetText(t, m_name);
            CtlTextSetEffects(t, ROW_TEXT_EFFECTS);
            SetColor(COLOR_NAME);
        }
        // The mark exists just on the row of the current account name. Layout looks it up by id,
        // so its absence is what tells the two kinds of row apart.
        if (p && p->isCurrent)
            if (const uint32_t t = FrameCreate(frame, ROW_TEXT_STYLES,
                                               VN_ACCT_NAME_ROW_CHILD_CURRENT, CtlTextProc,
                                               nullptr, nullptr)) {
                CtlTextSetCodedText(t, TextEncodeId(TEXT_CURRENT));
                CtlTextSetEffects(t, ROW_TEXT_EFFECTS);
                FrameSetTextStyle(t, CURRENT_TEXT_STYLE);
            }
    }

    // Driven by the list's select and deselect messages in AcctNameRowProc. Text color and
    // highlight state change together here, so the two cannot drift apart.
    void Select(bool on) {
        SetColor(on ? COLOR_NAME_SELECTED : COLOR_NAME);
        if (const uint32_t h = FrameGetChild(FrameId(), VN_ACCT_NAME_ROW_CHILD_HIGHLIGHT))
            FrameSendMsg(h, GM_SELECTION_MSG_SET_SELECTED, reinterpret_cast<void*>(uintptr_t(on)),
                         nullptr);
    }
    const char16_t* Name() const { return m_name; }

    void OnMouseDown(const FrameMsgMouse* m) override {
        // The over test drops presses that reach this frame while the pointer is not on it.
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT || !m->over)
            return;
        // The row does not select itself or press anything. It reports the click upward, and the
        // page receives a double click wrapped in the list's item notification.
        FrameNotifyParent(FrameId(),
                          (m->doubleClick & 1) ? VN_ACCT_NAME_ROW_NOTIFY_DOUBLE_CLICK
                                               : VN_ACCT_NAME_ROW_NOTIFY_CLICK,
                          nullptr, nullptr);
    }
    void OnMouseOver(bool over) override {
        if (const uint32_t h = FrameGetChild(FrameId(), VN_ACCT_NAME_ROW_CHILD_HIGHLIGHT))
            FrameSendMsg(h, GM_SELECTION_MSG_SET_HIGHLIGHTED,
                         reinterpret_cast<void*>(uintptr_t(over)), nullptr);
    }

    void OnMeasure(const FrameMsgMeasure* m) override {
        // The row takes whatever width is offered and asks for a fixed height.
        if (m && m->result)
            *m->result = Coord2f{m->w, ROW_HEIGHT};
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t frame = FrameId();
        Rect2f r{0, 0, m->clientSize.x, m->clientSize.y};
        // With a row 32 high, the highlight spans 2 to 30 vertically. The content insets then
        // apply on top of that, leaving 4 to 28 for the texts and 4 units free at either side.
        FrameMarginsShrink(ROW_HIGHLIGHT_INSET, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, &r);
        if (!MathRectIsValid(r))
            return;
        if (const uint32_t h = FrameGetChild(frame, VN_ACCT_NAME_ROW_CHILD_HIGHLIGHT))
            FrameSetRect(h, Coord2f{r.x0, r.y0}, Coord2f{r.x1 - r.x0, r.y1 - r.y0});
        FrameMarginsShrink(ROW_CONTENT_INSET_Y, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, &r);
        FrameMarginsShrink(ROW_CONTENT_INSET_X, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &r);
        if (!MathRectIsValid(r))
            return;
        // The mark is placed before the name so that the name gets the room that remains, with a
        // gap of 2 between them. In the other order a long name could run under the mark.
        if (const uint32_t mark = FrameGetChild(frame, VN_ACCT_NAME_ROW_CHILD_CURRENT)) {
            FrameLayoutInMargins(mark, 0xC8, &r, nullptr);
            FrameMarginsShrink(ROW_CURRENT_GAP, FRAME_MARGINS_RIGHT, &r);
        }
        if (const uint32_t name = FrameGetChild(frame, VN_ACCT_NAME_ROW_CHILD_NAME))
            if (MathRectIsValid(r))
                FrameLayoutInMargins(name, 0x60, &r, nullptr);
    }

  private:
    void SetColor(uint32_t color) {
        if (const uint32_t t = FrameGetChild(FrameId(), VN_ACCT_NAME_ROW_CHILD_NAME))
            CtlTextSetColor(t, &color);
    }
    NameBuf m_name = {};
};

// The name of a row, empty for a frame that is not one.
bool RowName(uint32_t row, NameBuf& out) {
    // Cleared first, so a null row or a frame that does not answer the message leaves an empty
    // string rather than stale characters.
    std::fill(std::begin(out), std::end(out), char16_t(0));
    return row && FrameSendMsg(row, VN_ACCT_NAME_ROW_MSG_GET_NAME, nullptr, out) != 0;
}

// Ascending by name over the shorter length; nonzero puts b first.
int SortByName(uint32_t a, uint32_t b) {
    NameBuf na, nb;
    RowName(a, na);
    RowName(b, nb);
    // Compares raw character values, so capitals sort ahead of small letters: for a = "bo" and b =
    // "Cy", 98 > 67 returns 1 and "Cy" comes first.
    for (uint32_t i = 0; i < VN_ACCT_NAME_CHARS && na[i] && nb[i]; ++i)
        if (na[i] != nb[i])
            return na[i] > nb[i];
    return 0;
}

// ---- Confirmation dialog ----

class CAcctNameConfirm : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        // The page passes a buffer from its own stack, so the name is copied while the create call
        // is still running.
        CopyName(m_name, record ? static_cast<const char16_t*>(record[0]) : nullptr);
        const uint32_t frame = FrameId();
        if (const uint32_t t = FrameCreate(frame, DLG_TEXT_STYLES, VN_ACCT_CONFIRM_CHILD_TEXT,
                                           CtlTextMlProc, nullptr, nullptr))
            CtlTextMlSetCodedText(t, TextEncode(TEXT_CONFIRM, TEXT_PARAM_LITERAL1, m_name, 0));
        if (const uint32_t e = FrameCreate(frame, DLG_EDIT_STYLES, VN_ACCT_CONFIRM_CHILD_EDIT,
                                           UiCtlEditProc, nullptr, nullptr)) {
            // The edit's count holds the terminator; a name may use all 20 characters.
            FrameSendMsg(e, CTL_EDIT_MSG_SET_MAX_CHARS,
                         reinterpret_cast<void*>(uintptr_t(VN_ACCT_NAME_CHARS + 1)), nullptr);
            // Gives the edit the keyboard at once, since typing the name is the one way to enable
            // the OK button.
            FrameSetFocus(e);
        }
        VnPageCreateButton(frame, DLG_OK_STYLES, VN_ACCT_CONFIRM_CHILD_OK, TEXT_CHOOSE, nullptr);
        // The edit starts empty and sends no change until something is typed, so the disabled
        // state has to be set here by hand.
        VnPageEnable(frame, VN_ACCT_CONFIRM_CHILD_OK, false);
        VnPageCreateButton(frame, DLG_CANCEL_STYLES, VN_ACCT_CONFIRM_CHILD_CANCEL, TEXT_CANCEL,
                           nullptr);
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t frame = FrameId();
        if (n->code == VN_ACCT_CONFIRM_CHILD_EDIT && n->notifyId == CTL_EDIT_NOTIFY_CHANGE) {
            // Zeroed so that a missing edit reads as an empty name. The page opens the dialog with
            // a non-empty name, so empty text does not match and OK stays disabled.
            NameBuf typed = {};
            if (const uint32_t e = FrameGetChild(frame, VN_ACCT_CONFIRM_CHILD_EDIT))
                CtlEditGetText(e, VN_ACCT_NAME_CHARS + 1, typed);
            typed[VN_ACCT_NAME_CHARS] = 0;
            // Checked again on each change, so OK is disabled as soon as a further edit breaks the
            // match. The comparison is exact: "anna" does not confirm "Anna".
            VnPageEnable(frame, VN_ACCT_CONFIRM_CHILD_OK, SameName(typed, m_name));
        } else if (n->code == VN_ACCT_CONFIRM_CHILD_OK && n->notifyId == CTLBTN_NOTIFY_CLICK) {
            // The dialog does not close itself. The page answers by destroying it, so nothing here
            // may touch the dialog after this notification.
            FrameNotifyParent(frame, VN_ACCT_CONFIRM_NOTIFY_OK, nullptr, nullptr);
        } else if (n->code == VN_ACCT_CONFIRM_CHILD_CANCEL &&
                   n->notifyId == CTLBTN_NOTIFY_CLICK) {
            FrameNotifyParent(frame, VN_ACCT_CONFIRM_NOTIFY_CANCEL, nullptr, nullptr);
        }
    }

    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        Coord2f used{0, 0};
        // The width is fixed and the height comes from a dry run of the same arrangement that
        // OnLayout uses, so the two cannot disagree about the children.
        Arrange(Coord2f{DLG_WIDTH, m->h}, &used);
        *m->result = Coord2f{DLG_WIDTH, used.y};
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m && m->clientSize.x > 0 && m->clientSize.y > 0)
            Arrange(m->clientSize, nullptr);
    }

  private:
    // Serves both measuring and layout. With used set, no child is moved and the space taken is
    // added up in it; with used null, the children are placed. A change to one branch needs the
    // same change in the other.
    void Arrange(Coord2f size, Coord2f* used) {
        const uint32_t frame = FrameId();
        Rect2f r{0, 0, size.x, size.y};
        const float line = FrameGetTextHeight(frame);
        for (uint32_t code : {VN_ACCT_CONFIRM_CHILD_TEXT, VN_ACCT_CONFIRM_CHILD_EDIT}) {
            if (const uint32_t c = FrameGetChild(frame, code)) {
                if (used)
                    FrameMeasureInMargins(c, 0x130, &r, used, nullptr);
                else
                    FrameLayoutInMargins(c, 0x130, &r, nullptr);
            }
            // One text line of space follows both the text and the edit. For a text of 40, a line
            // of 16, an edit of 24 and buttons of 28, the height is 40 + 16 + 24 + 16 + 28 = 124.
            if (used)
                FrameMarginsConsume(line, FRAME_MARGINS_TOP, &r, used);
            else
                FrameMarginsShrink(line, FRAME_MARGINS_TOP, &r);
        }
        if (!used) {
            LayoutButtons(frame, {VN_ACCT_CONFIRM_CHILD_CANCEL, VN_ACCT_CONFIRM_CHILD_OK},
                          DLG_BUTTON_MIN_WIDTH, &r);
            return;
        }
        // The buttons share one row, so the tallest counts once instead of the sum of both.
        float tallest = 0;
        for (uint32_t code : {VN_ACCT_CONFIRM_CHILD_CANCEL, VN_ACCT_CONFIRM_CHILD_OK})
            if (const uint32_t c = FrameGetChild(frame, code))
                tallest = MathMax(tallest, FrameMeasure(c, Coord2f{size.x, size.y}).y);
        used->y += tallest;
    }

    NameBuf m_name = {};
};

// ---- Page ----

class CAcctNamePage : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        VnPageCreateText(frame, HELP_STYLES, VN_ACCT_NAME_CHILD_HELP, TEXT_HELP, nullptr);
        VnPageCreateButton(frame, BUTTON_STYLES, VN_ACCT_NAME_CHILD_CHOOSE, TEXT_CHOOSE, nullptr);
        VnPageCreateButton(frame, BUTTON_STYLES, VN_ACCT_NAME_CHILD_EXIT, TEXT_EXIT, nullptr);
        CtlViewContent view = {LIST_STYLES, CtlFrameListSelectProc, nullptr};
        if (const uint32_t listView = FrameCreate(frame, VIEW_STYLES, VN_ACCT_NAME_CHILD_LIST,
                                                  UiCtlViewProc, &view, nullptr))
            FrameAddClass(listView, UiCtlBorderProc, 0);
        // The list view must exist before Fill, and the button state is worked out afterwards
        // because it depends on the selection that Fill makes.
        Fill();
        UpdateButton();
        VnPageRegisterResults(frame);
    }

    void OnNotify(const FrameNotify* n) override {
        if (!n)
            return;
        const uint32_t frame = FrameId();
        switch (n->code) {
        case VN_ACCT_NAME_CHILD_LIST:
            // Selection changes re-evaluate the button, since the current account name can be
            // selected but not chosen.
            if (n->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
                UpdateButton();
            } else if (n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n->param1 &&
                       static_cast<const FrameNotify*>(n->param1)->notifyId ==
                           VN_ACCT_NAME_ROW_NOTIFY_DOUBLE_CLICK) {
                // A double click on a row presses the choose button.
                if (const uint32_t b = FrameGetChild(frame, VN_ACCT_NAME_CHILD_CHOOSE))
                    FrameSendMsg(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
            }
            return;
        case VN_ACCT_NAME_CHILD_EXIT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(frame, VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
            return;
        case VN_ACCT_NAME_CHILD_CHOOSE:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Choose();
            return;
        case VN_ACCT_NAME_CHILD_CONFIRM:
            if (n->notifyId == VN_ACCT_CONFIRM_NOTIFY_OK)
                Confirmed();
            else if (n->notifyId == VN_ACCT_CONFIRM_NOTIFY_CANCEL) {
                EndConfirming();
                UpdateButton();
            }
            return;
        default:
            return;
        }
    }

    // Reached from AcctNamePageProc with the reply to a request. A notice reports a failure and
    // keeps the page open; a value message completes the change and leaves the page.
    void OnResult(uint32_t msg, const void* payload) {
        if (msg == UI_MSG_CHAR_VENDOR_NOTICE) {
            if (VnPageOnTransactionFailed(FrameId(), CHAR_TRANSACTION_ACCT_NAME_SET,
                                          VN_ACCT_NAME_CHILD_MSGBOX, &m_flags,
                                          FLAG_TRANSACTION_ISSUED, payload)) {
                // The name is dropped because no request is pending any more, and the button is
                // worked out again so the player can retry.
                CopyName(m_sent, nullptr);
                UpdateButton();
            }
            return;
        }
        // Value messages for other transactions arrive here too, as may one this page did not ask
        // for. Both are ignored unless the type matches and a request is pending.
        const auto* m = static_cast<const UiMsgVendorValue*>(payload);
        if (!m || m->transaction != CHAR_TRANSACTION_ACCT_NAME_SET ||
            !(m_flags & FLAG_TRANSACTION_ISSUED))
            return;
        // Cleared before anything else, so a second value message is ignored by the test above
        // instead of being announced again.
        m_flags &= ~FLAG_TRANSACTION_ISSUED;
        s_procs->displayCoded(CHAT_CHANNEL, TextEncode(TEXT_DONE, TEXT_PARAM_LITERAL1, m_sent, 0));
        // Comes last because the parent may remove the page in response. The chat line above uses
        // m_sent, not the list, since the selection can change while the request is pending.
        FrameNotifyParent(FrameId(), VENDOR_PAGE_NOTIFY_EXIT, nullptr, nullptr);
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        const uint32_t frame = FrameId();
        Rect2f r{0, 0, m->clientSize.x, m->clientSize.y};
        if (const uint32_t help = FrameGetChild(frame, VN_ACCT_NAME_CHILD_HELP)) {
            FrameLayoutInMargins(help, 0x130, &r, nullptr);
            FrameMarginsShrink(FrameGetTextHeight(frame), FRAME_MARGINS_TOP, &r);
        }
        if (!MathRectIsValid(r))
            return;
        // The help text takes the top and the buttons the bottom, so the list, laid out last,
        // fills what is left between them.
        LayoutButtons(frame, {VN_ACCT_NAME_CHILD_EXIT, VN_ACCT_NAME_CHILD_CHOOSE},
                      PAGE_BUTTON_MIN_WIDTH, &r);
        if (const uint32_t list = FrameGetChild(frame, VN_ACCT_NAME_CHILD_LIST))
            if (MathRectIsValid(r))
                FrameLayoutInMargins(list, 0x60, &r, nullptr);
    }

  private:
    uint32_t List() const {
        return VnViewContent(FrameGetChild(FrameId(), VN_ACCT_NAME_CHILD_LIST));
    }

    // Lists the names of the account's characters, adds the played character if it was not among
    // them, and selects the first row. It adds without clearing, so it is meant to run once, at
    // creation.
    void Fill() {
        const uint32_t list = List();
        if (!list)
            return;
        NameBuf current = {};
        const bool hasCurrent = CurrentName(current);
        NameBuf own = {};
        const char16_t* ownSource = s_procs->ownName();
        if (ownSource)
            ChatCopyName(own, ownSource, VN_ACCT_NAME_CHARS + 1);
        bool ownListed = false;
        uint32_t code = 0;
        for (uint32_t i = 0;; ++i) {
            GcCharacter entry = {};
            if (!s_procs->character(i, &entry))
                break;
            // Counted before the status test, so skipped entries use up a code too. After entries
            // 0, 1 and 2, code is 3, which no listed row has, and the player's own row can take
            // it.
            code = i + 1;
            if (entry.status != 0)
                continue;
            // The name field may fill all its characters without a terminator.
            NameBuf name;
            CopyName(name, entry.name);
            // Both the record and the name it points at last for one pass of the loop, so the row
            // must copy the name during the add call.
            const AcctNameRowParam row = {hasCurrent && SameName(current, name), name};
            CtlFrameListAddItem(list, 0, i, AcctNameRowProc, const_cast<AcctNameRowParam*>(&row));
            // Tracks whether the played character was listed. If its entry was skipped or absent,
            // a row is added for it after the loop.
            ownListed = ownListed || (ownSource && SameName(name, own));
        }
        if (!ownSource)
            LogMsg(LOG_ERROR, "Vendor account name page: the own character has no name");
        else if (!ownListed) {
            const AcctNameRowParam row = {hasCurrent && SameName(current, own), own};
            CtlFrameListAddItem(list, 0, code, AcctNameRowProc,
                                const_cast<AcctNameRowParam*>(&row));
        }
        CtlFrameListSetSortHandler(list, SortByName);
        uint32_t first = 0, firstCode = 0;
        // The first item is looked up once the sort handler is set. Code 0 would not do, since
        // that entry may have been skipped or sorted further down. An empty list leaves first at 0
        // and nothing is selected.
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &firstCode);
        if (first)
            CtlFrameListSetSelection(list, firstCode);
    }

    // Reads the name from the selected row itself. It returns false without a list or a selection,
    // or when the name is empty, and out may then be uninitialized.
    bool Selected(NameBuf& out) const {
        const uint32_t list = List();
        uint32_t code = 0;
        if (!list || !CtlFrameListGetSelection(list, &code))
            return false;
        return RowName(CtlFrameListGetItemFrameId(list, code), out) && out[0];
    }

    void UpdateButton() {
        // Both buffers start uninitialized; each is read only after the call that fills it has
        // returned true.
        NameBuf selected, current;
        bool on = !(m_flags & (FLAG_TRANSACTION_CONFIRMING | FLAG_TRANSACTION_ISSUED)) &&
                  Selected(selected);
        // The current account name cannot be chosen again. When the account has no name yet, any
        // selected row will do.
        if (on && CurrentName(current))
            on = !SameName(selected, current);
        VnPageEnable(FrameId(), VN_ACCT_NAME_CHILD_CHOOSE, on);
    }

    void Choose() {
        NameBuf selected;
        // A click may reach a button whose state is stale.
        if ((m_flags & (FLAG_TRANSACTION_CONFIRMING | FLAG_TRANSACTION_ISSUED)) ||
            !Selected(selected))
            return;
        // Set before the dialog is created, so a second click or double click during the
        // confirmation cannot open another one.
        m_flags |= FLAG_TRANSACTION_CONFIRMING;
        if (const uint32_t dlg = FrameCreate(FrameId(), CONFIRM_STYLES, VN_ACCT_NAME_CHILD_CONFIRM,
                                             AcctNameConfirmProc, selected, nullptr))
            FrameAddClass(dlg, UiCtlDlgProc, 0);
        UpdateButton();
    }

    // Clears the bit even if there is no dialog. It leaves the button as it is, so each caller has
    // to call UpdateButton afterwards.
    void EndConfirming() {
        if (const uint32_t dlg = FrameGetChild(FrameId(), VN_ACCT_NAME_CHILD_CONFIRM))
            FrameDestroy(dlg);
        m_flags &= ~FLAG_TRANSACTION_CONFIRMING;
    }

    void Confirmed() {
        EndConfirming();
        NameBuf selected;
        // With a request still pending or nothing selected, no request is sent. The confirming bit
        // is already clear, so the button has to be refreshed before leaving.
        if ((m_flags & FLAG_TRANSACTION_ISSUED) || !Selected(selected)) {
            UpdateButton();
            return;
        }
        CopyName(m_sent, selected);
        // Set before the send, so a reply delivered during that call would already find the
        // request marked as pending.
        m_flags |= FLAG_TRANSACTION_ISSUED;
        UpdateButton();
        s_procs->sendNameSet(NAME_KIND, m_sent);
    }

    uint32_t m_flags = 0;
    // The name of the pending request, kept for the chat line that reports success and emptied
    // after a failure.
    NameBuf m_sent = {};
};

} // namespace vnacctnameset
} // namespace

// The pointer is stored, not the table, so procs must stay valid for as long as it is installed.
// Null restores the defaults.
void VnAcctNameInstall(const VnAcctNameProcs* procs) {
    vnacctnameset::s_procs = procs ? procs : &vnacctnameset::s_defaults;
}

int AcctNamePageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnacctnameset;
    // Results are taken out before UiCtlProc and return 0 even when there is no instance to
    // receive them.
    if (hdr->msgId == UI_MSG_CHAR_VENDOR_NOTICE || hdr->msgId == UI_MSG_CHAR_VENDOR_VALUE) {
        if (hdr->param && *hdr->param)
            static_cast<CAcctNamePage*>(CUiCtl::GetInstance(hdr))->OnResult(hdr->msgId, p1);
        return 0;
    }
    return UiCtlProc<CAcctNamePage>(hdr, p1, p2);
}

int AcctNameRowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace vnacctnameset;
    // The handlers below use the row object, so creation and messages without an instance skip
    // them.
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        auto* row = static_cast<CAcctNameRow*>(CUiCtl::GetInstance(hdr));
        switch (hdr->msgId) {
        case CTL_FRAMELIST_ITEM_MSG_DESELECT:
            row->Select(false);
            return 0;
        case CTL_FRAMELIST_ITEM_MSG_SELECT:
            row->Select(true);
            return 0;
        case VN_ACCT_NAME_ROW_MSG_GET_NAME:
            if (!p2)
                return 0;
            // Copies all 21 characters, terminator included, so p2 must point at a buffer of full
            // NameBuf size. The return of 1 is what RowName takes as success.
            std::copy_n(row->Name(), VN_ACCT_NAME_CHARS + 1, static_cast<char16_t*>(p2));
            return 1;
        default:
            break;
        }
    }
    return UiCtlProc<CAcctNameRow>(hdr, p1, p2);
}

// The dialog has no messages of its own: the name comes in with the create record, and the outcome
// goes out as a notification to the page.
int AcctNameConfirmProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<vnacctnameset::CAcctNameConfirm>(hdr, p1, p2);
}
