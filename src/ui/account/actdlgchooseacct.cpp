/*
 * Implements two account dialogs: one lists the player's game accounts and reports the chosen name
 * to its parent, the other sends a second-factor code and ends when a log-in result arrives. Both
 * reach the portal through one replaceable table of procedures, which must be installed before a
 * dialog uses it. In the chooser, names live in the list's item frames; sorting, comparing and
 * choosing all read them back through an item message. A choice is final for that dialog, since
 * the flag it sets is not cleared. The second dialog sends its answer on confirm and notifies its
 * parent both on cancel and on any log-in result.
 */
#include "ui/account/actdlgchooseacct.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/url.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcportal.h"
#include "ui/account/actservices.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/controls/gmctlselection.h"

#include <cstring>
#include <strings.h>

namespace {
namespace actdlgchooseacct {

constexpr uint32_t TEXT_CHOOSE = 88097;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t TEXT_LOGIN = 173;
constexpr uint32_t TEXT_AUTH_KIND4 = 99707;
constexpr uint32_t TEXT_AUTH = 88922;
constexpr uint32_t TEXT_AUTH_LINK = 100278;
constexpr uint32_t TEXT_AUTH_LABEL = 100276;
constexpr uint32_t TEXT_AUTH_REMEMBER = 100277;
constexpr uint32_t AUTH_KIND_4 = 4;
constexpr uint32_t URL_ACCOUNT = 10;
// Sizes both the UTF-8 buffer the address is built in and the UTF-16 buffer it is converted to.
constexpr uint32_t URL_CHARS = 256;
constexpr uint32_t TEXT_STYLES = 256;
constexpr uint32_t VIEW_STYLES = 0x20000;
constexpr uint32_t LIST_STYLES = 0x18000;
constexpr uint32_t BUTTON_STYLES = 0x20100;
constexpr uint32_t NAME_STYLES = 0x20300;
constexpr uint32_t NAME_EFFECT_SOFT_SHADOW = 64;
constexpr uint32_t CODE_STYLES = CTL_EDIT_STYLE_NUMERIC | CTL_EDIT_STYLE_NO_WHITESPACE | 0x100;
constexpr uint32_t REMEMBER_STYLES = 0x8000;
constexpr uint32_t CONFIRM_STYLES = 0x24100;
constexpr uint32_t AUTH_CANCEL_STYLES = 0x22100;
constexpr uint32_t COLOR_PLAIN = 0xFFF0F0F0;
constexpr uint32_t COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t FLAG_TRANSACTION_ISSUED = 1;
constexpr uint32_t MARKUP_NOTIFY_LINK = 7;
constexpr uint32_t ITEM_NOTIFY_SELECT = CTL_FRAMELIST_ITEM_NOTIFY_SELECT;
constexpr uint32_t ITEM_NOTIFY_ACTIVATE = 8; // a double click
constexpr uint32_t CODE_READ_CHARS = 16;
constexpr float ITEM_HEIGHT = 32.0f;
constexpr float MIN_BUTTON_WIDTH = 100.0f;
constexpr Coord2f AUTH_SIZE{400, 200};
// Log-in results that end the second factor without a further word from the dialog.
constexpr uint32_t AUTH_END_ERRORS[] = {42, 49, 241, 244};

void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
// A zero frame yields zero, so lookups can be chained without checking each step, as List does
// when the view was not created.
uint32_t Child(uint32_t frame, uint32_t code) {
    return frame ? FrameGetChild(frame, code) : 0;
}

void LibraryAccounts(const char16_t* const** list, uint32_t* count) {
    GcPortalGetGameAccounts(list, count);
}
void LibrarySecondaryAuth(const char16_t* answer, uint32_t remember) {
    GcPortalLoginSecondaryAuth(answer, remember);
}
constexpr ActPortalProcs LIBRARY = {
    .GetGameAccounts = LibraryAccounts,
    .LoginSecondaryAuth = LibrarySecondaryAuth,
};
// Shared by all dialogs of this file and held by value, so an installed table need not outlive the
// install call, though its functions must.
ActPortalProcs s_portal = LIBRARY;

// ---- a list item: one account name

class CAccountItem : public CUiCtl {
  public:
    // The first creation parameter is the name itself, given when the chooser adds the item; a
    // null one is shown as empty text.
    void OnCreate(void* const* record) override {
        const uint32_t frame = FrameId();
        // Highlight and name are laid out over the same area, so the layer of -1 is what keeps the
        // highlight behind the text.
        if (const uint32_t h = FrameCreate(frame, 0, ACT_ACCOUNT_ITEM_CHILD_HIGHLIGHT,
                                           SelectionHighlightProc, nullptr, nullptr))
            FrameSetLayer(h, -1);
        if (const uint32_t name = FrameCreate(frame, NAME_STYLES, ACT_ACCOUNT_ITEM_CHILD_NAME,
                                              CtlTextProc, nullptr, nullptr)) {
            const auto* text = static_cast<const char16_t*>(record[0]);
            CtlTextSetText(name, text ? text : u"");
            CtlTextSetEffects(name, NAME_EFFECT_SOFT_SHADOW);
            CtlTextSetColor(name, &COLOR_PLAIN);
        }
    }
    void OnMouseDown(const FrameMsgMouse* m) override {
        // A double click sends activate in place of select. The chooser does not change the
        // selection on activate, so it relies on the first press having selected this item.
        if (m && m->over && m->button == FRAME_MOUSE_BUTTON_LEFT)
            FrameNotifyParent(FrameId(), (m->doubleClick & 1) ? ITEM_NOTIFY_ACTIVATE : ITEM_NOTIFY_SELECT,
                              nullptr, nullptr);
    }
    void OnMouseOver(bool over) override {
        // Hover and selection are separate states of the same highlight child; this one leaves the
        // selection as it is.
        if (const uint32_t h = Child(FrameId(), ACT_ACCOUNT_ITEM_CHILD_HIGHLIGHT))
            FrameSendMsg(h, GM_SELECTION_MSG_SET_HIGHLIGHTED, Word(over), nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* msg) override {
        if (!msg)
            return;
        for (const uint32_t code : {ACT_ACCOUNT_ITEM_CHILD_HIGHLIGHT, ACT_ACCOUNT_ITEM_CHILD_NAME})
            if (const uint32_t c = Child(FrameId(), code))
                FrameSetRect(c, Coord2f{0, 0}, msg->clientSize);
    }
    void OnMeasure(const FrameMsgMeasure* msg) override {
        // Takes the full width offered and a fixed height, so the length of a name does not affect
        // the row.
        if (msg && msg->result)
            *msg->result = Coord2f{msg->w, ITEM_HEIGHT};
    }
    // Selection shows in two places, the text colour and the highlight, and both must change
    // together.
    void Select(bool selected) {
        if (const uint32_t name = Child(FrameId(), ACT_ACCOUNT_ITEM_CHILD_NAME))
            CtlTextSetColor(name, selected ? &COLOR_SELECTED : &COLOR_PLAIN);
        if (const uint32_t h = Child(FrameId(), ACT_ACCOUNT_ITEM_CHILD_HIGHLIGHT))
            FrameSendMsg(h, GM_SELECTION_MSG_SET_SELECTED, Word(selected), nullptr);
    }
    // The item keeps no copy of the name; it is read back from the text frame in decoded form. The
    // output is cleared first, so an array can be reused.
    void CopyName(CArray<char16_t>* out) {
        ASSERTMSG(out, "name");
        out->Clear();
        const uint32_t name = Child(FrameId(), ACT_ACCOUNT_ITEM_CHILD_NAME);
        ASSERTMSG(name, "nameFrame");
        CtlTextGetDecodedText(name, out);
    }
};

int AccountItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The range test needs the item messages to be consecutive, from deselect to get-name. Without
    // an instance behind the header the message falls through to the common procedure.
    if (hdr->msgId >= ACT_ACCOUNT_ITEM_MSG_DESELECT && hdr->msgId <= ACT_ACCOUNT_ITEM_MSG_GET_NAME &&
        hdr->param && *hdr->param) {
        auto* item = static_cast<CAccountItem*>(CUiCtl::GetInstance(hdr));
        if (hdr->msgId == ACT_ACCOUNT_ITEM_MSG_GET_NAME)
            item->CopyName(static_cast<CArray<char16_t>*>(p2));
        else
            item->Select(hdr->msgId == ACT_ACCOUNT_ITEM_MSG_SELECT);
        return 1;
    }
    return UiCtlProc<CAccountItem>(hdr, p1, p2);
}

// The names as the items show them.
void ItemName(uint32_t item, CArray<char16_t>* out) {
    FrameSendMsg(item, ACT_ACCOUNT_ITEM_MSG_GET_NAME, nullptr, out);
    // Adds a terminator if the text came without one. An empty result becomes a single zero, so
    // callers can treat the pointer as a string in every case.
    if (!out->Count() || (*out)[out->Count() - 1] != 0)
        out->Add(0);
}
// Item a after item b when the names differ over the shorter length in b's favour.
int SortByName(uint32_t a, uint32_t b) {
    // Comparing "Bob" with "Bobby" covers three characters and gives 0 in both directions, so
    // neither is placed after the other; "Cat" against "Bob" gives 1.
    CArray<char16_t> na, nb;
    ItemName(a, &na);
    ItemName(b, &nb);
    const uint32_t la = StrLen(na.Ptr()), lb = StrLen(nb.Ptr());
    const uint32_t shorter = la < lb ? la : lb;
    return StrCmp(na.Ptr(), nb.Ptr(), shorter) > 0;
}

// ---- the chooser

class CChooseAccount : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        FrameCreate(frame, TEXT_STYLES, ACT_CHOOSE_CHILD_TEXT, CtlTextMlProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CHOOSE)), nullptr);
        // The view hosts the list as its page, which is why List asks the view for its page and
        // does not look for a direct child.
        CtlViewContent content{LIST_STYLES, CtlFrameListSelectProc, nullptr};
        if (const uint32_t view = FrameCreate(frame, VIEW_STYLES, ACT_CHOOSE_CHILD_LIST,
                                              UiCtlViewProc, &content, nullptr))
            FrameAddClass(view, UiCtlBorderProc, 0);
        FrameCreate(frame, BUTTON_STYLES, ACT_CHOOSE_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
        FrameCreate(frame, BUTTON_STYLES, ACT_CHOOSE_CHILD_LOGIN, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_LOGIN)), nullptr);
        const uint32_t list = List();
        const char16_t* const* names = nullptr;
        uint32_t count = 0;
        s_portal.GetGameAccounts(&names, &count);
        // Without an array the count means nothing, so it is forced to zero and the loop is
        // skipped.
        if (!names)
            count = 0;
        // The item code is the index in the portal's array. Skipped names leave gaps, and sorting
        // changes the order but not the codes, so a code says nothing about a row's position.
        for (uint32_t i = 0; list && i < count; ++i) {
            if (!names[i])
                continue;
            // The chosen name becomes the account's name: one that does not fit would be cut
            // into another account's name.
            if (StrLen(names[i]) >= GC_ACCOUNT_NAME_CHARS) {
                LogMsg(LOG_ERROR, "UI: game account %u has a name too long for an account", i);
                continue;
            }
            CtlFrameListAddItem(list, 0, i, AccountItemProc, const_cast<char16_t*>(names[i]));
        }
        if (list) {
            // Sorting waits until the items exist, because the handler reads the names out of the
            // item frames.
            CtlFrameListSetSortHandler(list, SortByName);
            CtlFrameListSort(list);
        }
        // Asks the list for its first item after sorting. Code 0 cannot be assumed, as that entry
        // may have been skipped or moved down.
        uint32_t first = 0, firstCode = 0;
        if (list)
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &firstCode);
        if (first) {
            CtlFrameListSetSelection(list, firstCode);
            UpdateLogin();
        } else if (const uint32_t login = Child(frame, ACT_CHOOSE_CHILD_LOGIN)) {
            // With no item to select, log-in stays disabled, because choosing requires a selected
            // item.
            FrameEnable(login, false);
        }
    }
    void OnNotify(const FrameNotify* n) override {
        switch (n->code) {
        case ACT_CHOOSE_CHILD_TEXT:
            if (n->notifyId == MARKUP_NOTIFY_LINK && n->param1 == Word(1))
                ActServices().UiLaunchUrl(URL_ACCOUNT);
            break;
        case ACT_CHOOSE_CHILD_LIST:
            // An item's notification arrives wrapped in the list's own, so the inner one in param1
            // is checked for the activate id.
            if (n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n->param1 &&
                static_cast<const FrameNotify*>(n->param1)->notifyId == ITEM_NOTIFY_ACTIVATE) {
                // A double click is sent through the button, so it takes the same path to Choose
                // as a press.
                if (const uint32_t login = Child(FrameId(), ACT_CHOOSE_CHILD_LOGIN))
                    FrameSendMsg(login, CTLBTN_MSG_CLICK, nullptr, nullptr);
            } else if (n->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
                // Whether log-in is allowed depends on the selected name, so it is worked out
                // again at each change.
                UpdateLogin();
            }
            break;
        case ACT_CHOOSE_CHILD_CANCEL:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(FrameId(), ACT_CHOOSE_NOTIFY_CANCEL, nullptr, nullptr);
            break;
        case ACT_CHOOSE_CHILD_LOGIN:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Choose();
            break;
        default:
            break;
        }
    }
    // The y axis points up: the text hangs from the top, the buttons stand at 0 and the list gets
    // what is left. With a height of 400, a text of 60, a line of 20 and buttons of 30, the list
    // starts at 30 and is 290 high.
    void OnLayout(const FrameMsgRectChanged* msg) override {
        if (!msg)
            return;
        const uint32_t frame = FrameId();
        const Coord2f size = msg->clientSize;
        float top = size.y;
        if (const uint32_t text = Child(frame, ACT_CHOOSE_CHILD_TEXT)) {
            const float h = FrameMeasure(text, Coord2f{size.x, 0}).y;
            FrameSetRect(text, Coord2f{0, top - h}, Coord2f{size.x, h});
            top -= h + FrameGetTextHeight(frame);
        }
        float bottom = 0;
        // Each button gets half the width but at least 100: a width of 300 gives 150, a width of
        // 150 gives 100.
        const float half = size.x / 2 > MIN_BUTTON_WIDTH ? size.x / 2 : MIN_BUTTON_WIDTH;
        for (const uint32_t code : {ACT_CHOOSE_CHILD_CANCEL, ACT_CHOOSE_CHILD_LOGIN})
            if (const uint32_t b = Child(frame, code)) {
                const float h = FrameMeasure(b, Coord2f{half, 0}).y;
                FrameSetRect(b, Coord2f{code == ACT_CHOOSE_CHILD_CANCEL ? 0 : size.x - half, 0},
                             Coord2f{half, h});
                // The taller button decides where the list begins.
                bottom = h > bottom ? h : bottom;
            }
        if (const uint32_t view = Child(frame, ACT_CHOOSE_CHILD_LIST))
            FrameSetRect(view, Coord2f{0, bottom},
                         Coord2f{size.x, top > bottom ? top - bottom : 0});
    }

  private:
    uint32_t List() const { return CtlViewGetPage(Child(FrameId(), ACT_CHOOSE_CHILD_LIST)); }
    // Returns the frame id of the selected item, not its code, since the name is fetched by a
    // message to that frame. Zero means nothing is selected.
    uint32_t Selected() const {
        const uint32_t list = List();
        uint32_t code = 0;
        return list && CtlFrameListGetSelection(list, &code)
                   ? CtlFrameListGetItemFrameId(list, code)
                   : 0;
    }
    void UpdateLogin() {
        const uint32_t login = Child(FrameId(), ACT_CHOOSE_CHILD_LOGIN);
        if (!login)
            return;
        // Once a choice has been issued the button stays disabled whatever is selected, because
        // nothing in the class clears the flag.
        bool enable = !(m_flags & FLAG_TRANSACTION_ISSUED);
        if (enable) {
            // The account already in use cannot be chosen again.
            char16_t current[GC_ACCOUNT_NAME_CHARS] = {};
            ActServices().GcGetAccountName(current, GC_ACCOUNT_NAME_CHARS);
            // An empty current name means there is nothing to compare with, so every account may
            // be chosen.
            if (current[0]) {
                CArray<char16_t> name;
                if (const uint32_t item = Selected()) {
                    ItemName(item, &name);
                    enable = StrCmp(current, name.Ptr()) != 0;
                }
            }
        }
        FrameEnable(login, enable);
    }
    void Choose() {
        // The log-in button is disabled once the choice is made; a second press is a fault.
        ASSERTMSG(!(m_flags & FLAG_TRANSACTION_ISSUED), "!(m_flags & FLAG_TRANSACTION_ISSUED)");
        const uint32_t item = Selected();
        ASSERTMSG(item, "selected");
        // The name is copied into a member before the parent is told, because the notification
        // passes a pointer to it. That pointer is good while this dialog lives and m_chosen is
        // unchanged.
        ItemName(item, &m_chosen);
        // Must be set before UpdateLogin, which reads it to disable the button.
        m_flags |= FLAG_TRANSACTION_ISSUED;
        UpdateLogin();
        FrameNotifyParent(FrameId(), ACT_CHOOSE_NOTIFY_CHOSEN, m_chosen.Ptr(), nullptr);
    }

    uint32_t m_flags = 0;
    CArray<char16_t> m_chosen{128};
};

// ---- the secondary authentication

class CSecondaryAuth : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t frame = FrameId();
        // The first creation parameter is a number carried in the pointer, not an address. It only
        // picks the opening text: 4 has its own and other values share one.
        const uint32_t kind = uint32_t(reinterpret_cast<uintptr_t>(record[0]));
        FrameCreate(frame, 0, ACT_AUTH2_CHILD_TEXT, CtlTextMlProc,
                    const_cast<char16_t*>(
                        TextEncodeId(kind == AUTH_KIND_4 ? TEXT_AUTH_KIND4 : TEXT_AUTH)),
                    nullptr);
        // The address is built in UTF-8 and then widened, because the text encoder takes it as a
        // UTF-16 literal; the trailing 0u ends the parameter list.
        char url8[URL_CHARS] = {};
        UrlBuild(URL_ACCOUNT, "", URL_CHARS, url8);
        char16_t url[URL_CHARS] = {};
        StrFromUtf8(url, url8, URL_CHARS);
        FrameCreate(frame, 0, ACT_AUTH2_CHILD_LINK, CtlTextMlProc,
                    const_cast<char16_t*>(TextEncode(TEXT_AUTH_LINK, TEXT_PARAM_LITERAL1, url, 0u)),
                    nullptr);
        FrameCreate(frame, 0, ACT_AUTH2_CHILD_LABEL, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_AUTH_LABEL)), nullptr);
        if (const uint32_t code =
                FrameCreate(frame, CODE_STYLES, ACT_AUTH2_CHILD_CODE, UiCtlEditProc, nullptr, nullptr))
            // The field's limit counts the terminator.
            FrameSendMsg(code, CTL_EDIT_MSG_SET_MAX_CHARS, Word(ACT_AUTH2_CODE_CHARS + 1), nullptr);
        if (const uint32_t remember = FrameCreate(
                frame, REMEMBER_STYLES, ACT_AUTH2_CHILD_REMEMBER, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_AUTH_REMEMBER)), nullptr))
            FrameSendMsg(remember, CTLBTN_MSG_SET_CHECKED, Word(1), nullptr);
        FrameCreate(frame, CONFIRM_STYLES, ACT_AUTH2_CHILD_CONFIRM, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_LOGIN)), nullptr);
        FrameCreate(frame, AUTH_CANCEL_STYLES, ACT_AUTH2_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), nullptr);
        // Without this registration the log-in result would not reach OnAppMsg and the dialog
        // would wait on.
        FrameRegisterMsg(frame, FRAME_MSG_APP_MSG);
    }
    void OnNotify(const FrameNotify* n) override {
        const uint32_t frame = FrameId();
        switch (n->code) {
        case ACT_AUTH2_CHILD_CONFIRM:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Confirm();
            break;
        case ACT_AUTH2_CHILD_CANCEL:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK) {
                // Disabled before the parent is told, so a second press cannot report the end
                // twice.
                FrameEnable(n->frameId, false);
                FrameNotifyParent(frame, ACT_AUTH2_NOTIFY_DONE, nullptr, nullptr);
            }
            break;
        case ACT_AUTH2_CHILD_LINK:
            if (n->notifyId == MARKUP_NOTIFY_LINK && n->param1 == Word(1))
                ActServices().UiLaunchUrl(URL_ACCOUNT);
            break;
        default:
            break;
        }
    }
    void OnAppMsg(const FrameMsgAppMsg* msg) override {
        if (!msg || msg->code != GC_APP_MSG_LOGIN)
            return;
        // Stays 0 when the message has no data or too little of it, and 0 is handled like any
        // other result outside the list.
        uint32_t error = 0;
        if (msg->data && msg->bytes >= sizeof error)
            memcpy(&error, msg->data, sizeof error);
        bool known = false;
        for (const uint32_t e : AUTH_END_ERRORS)
            known |= e == error;
        // Cancel is disabled for results outside the list: 42 leaves it as it was, 0 disables it.
        // The parent is notified either way, after the button has its final state.
        if (!known)
            if (const uint32_t cancel = Child(FrameId(), ACT_AUTH2_CHILD_CANCEL))
                FrameEnable(cancel, false);
        FrameNotifyParent(FrameId(), ACT_AUTH2_NOTIFY_DONE, nullptr, nullptr);
    }
    void OnMeasure(const FrameMsgMeasure* msg) override {
        if (msg && msg->result)
            *msg->result = AUTH_SIZE;
    }
    void OnLayout(const FrameMsgRectChanged* msg) override {
        if (!msg)
            return;
        const uint32_t frame = FrameId();
        const Coord2f size = msg->clientSize;
        const float line = FrameGetTextHeight(frame);
        float top = size.y;
        // Places a child under the current top and moves the top down by its height plus a gap.
        // With the top at 200, a height of 30 and a gap of 10, the child sits at 170 and the next
        // starts from 160. An absent child takes no room.
        const auto place = [&](uint32_t code, float x, float w, float after) {
            const uint32_t c = Child(frame, code);
            if (!c)
                return;
            const float h = FrameMeasure(c, Coord2f{w, 0}).y;
            FrameSetRect(c, Coord2f{x, top - h}, Coord2f{w, h});
            top -= h + after;
        };
        place(ACT_AUTH2_CHILD_TEXT, 0, size.x, 2 * line);
        place(ACT_AUTH2_CHILD_LABEL, 0, size.x, 1);
        place(ACT_AUTH2_CHILD_CODE, 0, size.x > MIN_BUTTON_WIDTH ? size.x : MIN_BUTTON_WIDTH,
              line / 2);
        place(ACT_AUTH2_CHILD_REMEMBER, 0, size.x, line / 2);
        const float half = size.x / 2 > MIN_BUTTON_WIDTH ? size.x / 2 : MIN_BUTTON_WIDTH;
        place(ACT_AUTH2_CHILD_CANCEL, 0, half, 0);
        // Gives back the height that placing cancel took, so confirm lands on the same row: from
        // 60, a cancel of 25 leaves 35, and adding 25 returns to 60. The measuring width must
        // match the one used for placing.
        top += FrameMeasure(Child(frame, ACT_AUTH2_CHILD_CANCEL), Coord2f{half, 0}).y;
        place(ACT_AUTH2_CHILD_CONFIRM, size.x - half, half, line / 2);
        // The link stands on the bottom edge, independent of the column above it.
        if (const uint32_t link = Child(frame, ACT_AUTH2_CHILD_LINK)) {
            const float h = FrameMeasure(link, Coord2f{size.x, 0}).y;
            FrameSetRect(link, Coord2f{0, 0}, Coord2f{size.x, h});
        }
    }

  private:
    void Confirm() {
        const uint32_t frame = FrameId();
        // Disabled before the code is sent, so one press makes one attempt; nothing in this class
        // enables it again.
        if (const uint32_t confirm = Child(frame, ACT_AUTH2_CHILD_CONFIRM))
            FrameEnable(confirm, false);
        // One place more than the characters read holds the terminator, and the zero fill makes a
        // missing field send an empty code.
        char16_t code[CODE_READ_CHARS + 1] = {};
        if (const uint32_t field = Child(frame, ACT_AUTH2_CHILD_CODE))
            FrameSendMsg(field, CTL_EDIT_MSG_GET_TEXT, Word(CODE_READ_CHARS + 1), code);
        uint32_t remember = 0;
        if (const uint32_t box = Child(frame, ACT_AUTH2_CHILD_REMEMBER))
            FrameSendMsg(box, CTLBTN_MSG_GET_CHECKED, nullptr, &remember);
        s_portal.LoginSecondaryAuth(code, remember ? 1 : 0);
        // The portal procedure has to be finished with the pointer when it returns, since the code
        // is erased here. A plain memset on a buffer about to go out of scope could be optimised
        // away.
        explicit_bzero(code, sizeof code);
    }
};

} // namespace actdlgchooseacct
} // namespace

// Null puts the library's own procedures back. The chooser asks for the accounts once, while it is
// being created, so a table installed later does not change a list already shown.
void ActPortalInstall(const ActPortalProcs* procs) {
    using namespace actdlgchooseacct;
    s_portal = procs ? *procs : LIBRARY;
}

int ActDlgChooseAcctProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<actdlgchooseacct::CChooseAccount>(hdr, p1, p2);
}

// The creation parameter must be the kind number itself, as the dialog reads it as an integer.
int ActDlgSecondaryAuthProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<actdlgchooseacct::CSecondaryAuth>(hdr, p1, p2);
}
