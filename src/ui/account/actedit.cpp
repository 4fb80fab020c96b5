/*
 * Runs the account panel as a set of numbered states. CActEdit picks a first state from its styles
 * and the account kind, and Update then shows, creates or hides the controls listed in ROWS and
 * applies the title and form from LOOKS. Notifications from the controls arrive in OnNotify, which
 * changes the state or its next page and calls Update again. A password reset runs from
 * RequestReset to OnAppMsg, with the controls disabled and a wait box up in between. Calls to the
 * account services go through the replaceable record s_procs.
 */
#include "ui/account/actedit.h"

#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/consttext.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcrequest.h"
#include "ui/account/acteditlists.h"
#include "ui/account/actservices.h"
#include "ui/char/uicharselectslots.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/dialog/dlgnetcancel.h"
#include "ui/root/uiart.h"
#include "ui/root/uiinterfacestate.h"
#include "ui/root/uistate.h"
#include "ui/root/uiutil.h"

#include <string.h>

namespace {
namespace actedit {

constexpr float FADE_SECONDS = 0.25f;
constexpr uint32_t STYLE_PANEL = 0x80;
constexpr uint32_t TEXT_RESET = 31;
constexpr uint32_t TEXT_TYPE_EXPLAIN = 136, TEXT_ACCOUNT_NAME = 137, TEXT_PASSWORD = 140,
                   TEXT_ADDRESS = 138, TEXT_PLAY_EXPLAIN = 41047, TEXT_RESET_SENT = 341;
constexpr uint32_t TEXT_WEB_TITLE = 97913;
constexpr uint32_t TEXT_MAJOR = 126, TEXT_MINOR = 127, TEXT_STORE = 53716, TEXT_BILLING = 59769;
constexpr uint32_t STYLE_RESET = 0x4000 | 0x20000, STYLE_TYPE_BUTTON = 0x40000;
constexpr uint32_t STYLE_TITLE = 0x24000, STYLE_LIST = 0x20000;
constexpr uint32_t TEXT_STYLE_PAGE = 8;
constexpr uint32_t BORDER_FLAGS_LIST = 4;
constexpr uint32_t BANNER_WEB = 9, BANNER_EXPLAIN = 8, BANNER_CONTENT = 1;
constexpr uint32_t URL_ACCOUNT = 17, URL_BILLING = 31;
constexpr uint32_t ERROR_GO_TO_WEB = 84, RESULT_CANCELLED = 1;
constexpr uint32_t NEXT_ON_WEB_RESET = 10;
constexpr uint32_t WAIT_FIRST = 30; // waits from this code up cancel requests of kind code - 30
constexpr uint32_t LINK_NOTIFY = 7;
constexpr uint32_t ITEM_INSET = 3;
constexpr uint32_t KIND_BILLED_A = 10, KIND_BILLED_B = 12;
constexpr uint32_t ACCESS_CURRENT = 1;

// Used by the content page when the installed record has no GcGetAccountValue, so the account's
// value function can be called without a null check.
uint16_t NoValue(uint16_t) {
    return 0;
}

constexpr ActEditProcs DEFAULTS = {
    .GcGetAccountInfoWord = GcGetAccountInfoWord,
    .GcGetHomeTerritory = GcGetHomeTerritory,
    .GcGetAccountAccessA = GcGetAccountAccessA,
    .GcGetAccountAccessB = GcGetAccountAccessB,
    .GcGetAccountValue = GcGetAccountValue,
    .GcGetAccountName = GcGetAccountName,
    .GcRequestPasswordReset = GcRequestPasswordReset,
    .GcCancelRequests = GcCancelRequests,
    .UiLaunchUrl = UiLaunchUrl,
};
// ActEditServicesInstall replaces the whole record. ActEditServices hands out a reference to it,
// so a reference kept across an install reads the new functions.
ActEditProcs s_procs = DEFAULTS;

void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
void* Coded(const char16_t* coded) {
    return const_cast<char16_t*>(coded);
}

// Both ends are included: States(13, 14) gives bits 13 and 14, or 0x6000. States must stay below
// 32 to fit the mask.
constexpr uint32_t States(uint32_t first, uint32_t last) {
    uint32_t mask = 0;
    for (uint32_t s = first; s <= last; ++s)
        mask |= 1u << s;
    return mask;
}
constexpr uint32_t State(uint32_t s) {
    return 1u << s;
}

enum : uint8_t {
    ROW_FOCUS = 0x1,     // takes the focus when shown
    ROW_HAS_PREV = 0x2,  // shown only while the state has a previous page
    ROW_NEEDS_NEXT = 0x4 // enabled only while the state has a next page
};
// One control of the panel. The states field has one bit per state in which the control is shown,
// a layer of 0 leaves the frame's layer alone, and background adds the panel art class when the
// control is created.
struct Row {
    uint32_t code;
    const char16_t* name;
    uint32_t states;
    int32_t layer;
    uint8_t flags;
    bool background;
};
constexpr uint32_t ALL = States(ACT_EDIT_STATE_RESET, ACT_EDIT_STATE_CONTENT);
// Bits 15 and 17 to 21, or 0x3E8000. State 16 is left out because it shows the content page in
// place of the type buttons.
constexpr uint32_t OVERVIEWS = State(15) | States(17, 21);
// Update walks this table in order, so controls first needed by the same state are created in this
// order. In state 13, for instance, the bar, cancel, reset, title and web note show; in state 14
// the next button takes the place of reset. Each code here needs a case in CActEdit::Create, or
// its control is never made.
constexpr Row ROWS[] = {
    {ACT_EDIT_CHILD_BOTTOM_BAR, u"BottomBar", ALL, -1, 0, false},
    {ACT_EDIT_CHILD_CANCEL, u"BtnCancel", States(13, 21) | State(23), 1, 0, false},
    {ACT_EDIT_CHILD_NEXT, u"BtnNext", States(14, 15) | States(17, 21), 1, ROW_NEEDS_NEXT, false},
    {ACT_EDIT_CHILD_PREV, u"BtnPrev", State(22), 1, ROW_HAS_PREV, false},
    {ACT_EDIT_CHILD_RESET, u"BtnReset", State(13), 1, ROW_NEEDS_NEXT, false},
    {ACT_EDIT_CHILD_TITLE, u"TopBarText", ALL, 1, 0, false},
    {ACT_EDIT_CHILD_WEB_NOTE, u"PasswordReset", States(13, 14), 0, ROW_FOCUS, true},
    {ACT_EDIT_CHILD_TYPE_EXPLAIN, u"TypeExplainText", OVERVIEWS, -1, 0, true},
    {ACT_EDIT_CHILD_ACCOUNT_NAME, u"TypeAccountNameBtn", State(15) | State(17), 0, 0, false},
    {ACT_EDIT_CHILD_PASSWORD, u"TypePasswordBtn", OVERVIEWS, 0, 0, false},
    {ACT_EDIT_CHILD_ADDRESS, u"TypeAddressBtn", OVERVIEWS, 0, 0, false},
    {ACT_EDIT_CHILD_BORDER, u"Border", States(15, 21), 0, 0, false},
    {ACT_EDIT_CHILD_PLAY_EXPLAIN, u"PlayTarnExplain", OVERVIEWS, 1, 0, false},
    {ACT_EDIT_CHILD_CONTENT, u"Content", State(16) | States(22, 23), 0, 0, true},
};

// The form applied for a state and the text id of its title.
struct StateLook {
    const char16_t* form;
    uint32_t title;
};
constexpr const char16_t* FORM_BASE = u"ActEdit-Base";
constexpr const char16_t* FORM_DEFAULT = u"ActEdit-TypeDefault";
constexpr const char16_t* FORM_COIN = u"ActEdit-TypeTarnCoin";
// Indexed by the state less ACT_EDIT_STATE_RESET, so the order must follow the state numbers. The
// assertion below stops the build when a state is added without its entry.
constexpr StateLook LOOKS[] = {
    {FORM_BASE, 339},    {FORM_BASE, 339},    {FORM_DEFAULT, 149}, {FORM_BASE, 47370},
    {FORM_DEFAULT, 149}, {FORM_COIN, 151},    {FORM_COIN, 150},    {FORM_COIN, 152},
    {u"ActEdit-TypePlayTarn", 153}, {FORM_BASE, 154}, {FORM_BASE, 154},
};
static_assert(sizeof(LOOKS) / sizeof(LOOKS[0]) == ACT_EDIT_STATES - ACT_EDIT_STATE_RESET);

// Codes in this range are pages of the web site. They can stand as the next page, but the panel
// never enters them: Next opens the browser instead.
bool IsWebPage(uint32_t state) {
    return state >= ACT_EDIT_WEB_FIRST && state <= ACT_EDIT_WEB_LAST;
}

// ---- The banner class ----

constexpr uint32_t BANNER_ART[2] = {164426, 164437};
constexpr Coord2u BANNER_ART_DIMS{256, 64};
// Tints by class flag bits 0, 2 and 3.
constexpr uint32_t BANNER_TINTS[8] = {0xFFFFFFFF, 0xFFC8D8FF, 0xFFFFE0B0, 0xFFD0FFD0,
                                      0xFFE0E0E0, 0xFFB0C8FF, 0xFFFFD8A0, 0xFFC0F0C0};
constexpr float BANNER_DEPTH = 380;
constexpr float BANNER_RIGHT_GAP = 8;
constexpr unsigned BANNER_LAYER = 2;

// ---- The list items: texts with room around them ----

int ItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Behaves as a CtlTextProc text except for its insets, which put three units of room on each
    // side.
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_GET_INSETS:
        if (p2)
            *static_cast<FrameInsets*>(p2) =
                FrameInsets{ITEM_INSET, ITEM_INSET, ITEM_INSET, ITEM_INSET};
        return 0;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

// The bottom bar: the bar art under the buttons; it takes no mouse input.
int BarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameSetMouseFlags(hdr->frameId, 0, UINT32_MAX);
    else if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT && p1) {
        // The art is set anew only when bit 1 of the layer mask asks for it, at the width the
        // message gives.
        const auto& c = *static_cast<const FrameUpdateContentParams*>(p1);
        if (c.layerMask & 0x2)
            UiArtSetBanner(hdr->frameId, c.size.x, 1);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// A counted line wins over a chapter: it encodes the number and the name of the thing counted. A
// line with a chapter puts the chapter's title into its text, and one with neither is the plain
// text.
const char16_t* LineText(const ActEditLine& line) {
    if (line.counted)
        return TextEncode(line.text, TEXT_PARAM_NUM1, line.count, TEXT_PARAM_CODED1,
                          TextEncodeId(line.countedText), 0u);
    if (line.chapter != ACT_EDIT_NO_CHAPTER)
        return TextEncode(line.text, TEXT_PARAM_CODED1,
                          TextEncodeId(ConstChapterGetTitle(line.chapter)), 0u);
    return TextEncodeId(line.text);
}

// ---- The content page ----

class CContent : public CUiCtl {
  public:
    // Reads the account once and fills the lists from that reading. The panel afterwards hides and
    // shows this page without creating it again, so a change to the account does not reach the
    // lists while the page lives.
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        FrameAddClass(frame, ActEditBannerProc, BANNER_CONTENT);
        const ActEditProcs& svc = ActEditServices();
        const uint32_t kind = svc.GcGetAccountInfoWord();
        PageText(ACT_EDIT_CONTENT_TEXT_MAJOR, TEXT_MAJOR, u"TextMajor");
        const uint32_t major = List(ACT_EDIT_CONTENT_LIST_MAJOR, u"ListMajor");
        PageText(ACT_EDIT_CONTENT_TEXT_MINOR, TEXT_MINOR, u"TextMinor");
        const uint32_t minor = List(ACT_EDIT_CONTENT_LIST_MINOR, u"ListMinor");
        // Account kinds 10 and 12 get the billing link and the others the store link, never both.
        // OnNotify tells the two apart by child code.
        if (kind == KIND_BILLED_A || kind == KIND_BILLED_B)
            FrameCreate(frame, 0, ACT_EDIT_CONTENT_BILLING, CtlTextMlProc,
                        Coded(TextEncodeId(TEXT_BILLING)), u"ChinaBilling");
        else
            FrameCreate(frame, 0, ACT_EDIT_CONTENT_STORE, CtlTextMlProc,
                        Coded(TextEncodeId(TEXT_STORE)), u"TextStore");
        const ActEditAccount account{svc.GcGetHomeTerritory(), kind,
                                     svc.GcGetAccountAccessA(ACCESS_CURRENT),
                                     svc.GcGetAccountAccessB(ACCESS_CURRENT),
                                     svc.GcGetAccountValue ? svc.GcGetAccountValue : NoValue};
        const uint32_t restriction = UiChAccountRestrictionText(
            kind, account.value(68), account.value(70));
        const ActEditLists lists = ActEditBuildLists(account, restriction);
        Fill(major, lists.major);
        Fill(minor, lists.minor);
        FrameApplyForm(frame, u"ActEdContent");
    }
    // The store link is passed up as a click, which the panel turns into ACT_EDIT_NOTIFY_STORE for
    // its own parent. The billing link opens its page straight from here.
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->notifyId != LINK_NOTIFY)
            return;
        if (n->code == ACT_EDIT_CONTENT_STORE)
            FrameNotifyParent(FrameId(), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
        else if (n->code == ACT_EDIT_CONTENT_BILLING)
            ActEditServices().UiLaunchUrl(URL_BILLING);
    }

  private:
    void PageText(uint32_t code, uint32_t text, const char16_t* name) {
        if (const uint32_t t = FrameCreate(FrameId(), 0, code, CtlTextProc,
                                           Coded(TextEncodeId(text)), name))
            FrameSetTextStyle(t, TEXT_STYLE_PAGE);
    }
    // A bordered scrolling view with a frame list as its content. It returns 0 when the view could
    // not be made, which Fill accepts.
    uint32_t List(uint32_t code, const char16_t* name) {
        CtlViewContent content{0, CtlFrameListProc, nullptr};
        const uint32_t view = FrameCreate(FrameId(), STYLE_LIST, code, UiCtlViewProc, &content, name);
        if (view)
            FrameAddClass(view, UiCtlBorderProc, BORDER_FLAGS_LIST);
        return view;
    }
    // Each line's index serves as its item code, so items keep the order ActEditBuildLists gave
    // them.
    static void Fill(uint32_t view, const std::vector<ActEditLine>& lines) {
        if (!view)
            return;
        for (uint32_t i = 0; i < lines.size(); ++i)
            CtlFrameListAddItem(view, 0, i, ItemProc, Coded(LineText(lines[i])));
    }
};

// ---- The web page note ----

class CWebNote : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        if (const uint32_t title = FrameCreate(frame, STYLE_TITLE, 1, CtlTextProc,
                                               Coded(TextEncodeId(TEXT_WEB_TITLE)), u"Title"))
            FrameSetTextStyle(title, TEXT_STYLE_PAGE);
        FrameAddClass(frame, ActEditBannerProc, BANNER_WEB);
        FrameApplyForm(frame, u"ActEditWeb");
        FrameNotifyParent(frame, ACT_EDIT_WEB_NOTIFY_SHOWN, nullptr, nullptr);
    }
    // Repeats the notice sent at creation each time the note comes back into view; hiding it sends
    // nothing.
    void OnShow(bool show) override {
        if (show)
            FrameNotifyParent(FrameId(), ACT_EDIT_WEB_NOTIFY_SHOWN, nullptr, nullptr);
    }
    void OnNotify(const FrameNotify* n) override {
        if (n && n->code == 0 && n->notifyId == CTLBTN_NOTIFY_CLICK)
            FrameNotifyParent(FrameId(), ACT_EDIT_WEB_NOTIFY_RESET, nullptr, nullptr);
    }
};

// ---- The panel ----

class CActEdit : public CUiCtl {
  public:
    // The styles and the account information word together decide the first page. The state must
    // be set before Update, which reads it to choose the rows and the look.
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        const uint32_t styles =
            FrameTestStyles(frame, ACT_EDIT_STYLE_RESET | ACT_EDIT_STYLE_CONTENT);
        m_state.Init(ACT_EDIT_STATES,
                     ActEditInitialState(styles, ActEditServices().GcGetAccountInfoWord()));
        Update();
    }
    // The panel is registered for application messages only while a reset is pending, so there is
    // nothing to undo otherwise.
    void OnDestroy() override {
        if (m_pending)
            FrameUnregisterMsg(FrameId(), FRAME_MSG_APP_MSG);
    }
    void OnNotify(const FrameNotify* n) override;
    void OnAppMsg(const FrameMsgAppMsg* msg) override;

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // The page machine's names run the other way round: its back slot holds the panel's next page
    // and its forward slot the previous one. Next therefore calls GoBack, and Previous calls
    // GoForward.
    bool HasNext() const { return m_state.GetBack() != UI_PAGE_NONE; }
    bool HasPrevious() const { return m_state.GetForward() != UI_PAGE_NONE; }
    uint32_t Create(const Row& row);
    void Update();
    void EnableControls(bool enable);
    void Next();
    void Previous();
    // A page is never made its own next page. When asked for the current state, this leaves the
    // slot as it was.
    void SetNext(uint32_t next) {
        if (next != m_state.GetState())
            m_state.SetBack(next);
    }
    void OnWebNote(uint32_t notifyId);
    void RequestReset();
    void Close();

    UiInterfaceState m_state;
    // Remembers the last EnableControls call, so that an Update during a request does not turn the
    // controls back on.
    bool m_enabled = true;
    // True from RequestReset until the result arrives, the same span in which the panel is
    // registered for application messages.
    bool m_pending = false;
    // Set by Close and never cleared, since the fade ends in the frame's destruction.
    bool m_closing = false;
};

// Makes the control for one row, then applies the row's layer and background in one place at the
// end. It returns 0 for a code without a case and when creation fails; Update then skips the row
// and tries again next time.
uint32_t CActEdit::Create(const Row& row) {
    const uint32_t frame = FrameId();
    uint32_t child = 0;
    auto Button = [&](uint32_t styles, uint32_t text) {
        return FrameCreate(frame, styles, row.code, UiCtlBtnProc, Coded(TextEncodeId(text)),
                           row.name);
    };
    switch (row.code) {
    case ACT_EDIT_CHILD_BOTTOM_BAR:
        child = FrameCreate(frame, 0, row.code, BarProc, nullptr, row.name);
        break;
    case ACT_EDIT_CHILD_CANCEL:
        child = FrameCreate(frame, 0, row.code, PageBtnCancelProc, nullptr, row.name);
        break;
    case ACT_EDIT_CHILD_NEXT:
        child = FrameCreate(frame, 0, row.code, PageBtnNextProc, nullptr, row.name);
        break;
    case ACT_EDIT_CHILD_PREV:
        child = FrameCreate(frame, 0, row.code, PageBtnPrevProc, nullptr, row.name);
        break;
    case ACT_EDIT_CHILD_RESET:
        child = Button(STYLE_RESET, TEXT_RESET);
        break;
    case ACT_EDIT_CHILD_TITLE:
        child = FrameCreate(frame, STYLE_TITLE, row.code, UiCtlBannerTextProc, nullptr, row.name);
        break;
    case ACT_EDIT_CHILD_WEB_NOTE:
        child = FrameCreate(frame, 0, row.code, ActEditWebNoteProc, nullptr, row.name);
        break;
    case ACT_EDIT_CHILD_TYPE_EXPLAIN:
        child = FrameCreate(frame, 0, row.code, CtlTextProc,
                            Coded(TextEncodeId(TEXT_TYPE_EXPLAIN)), row.name);
        if (child) {
            FrameSetTextStyle(child, TEXT_STYLE_PAGE);
            // The banner is added as a class on top of the text, so the text still draws through
            // the base call in ActEditBannerProc.
            FrameAddClass(child, ActEditBannerProc, BANNER_EXPLAIN);
        }
        break;
    case ACT_EDIT_CHILD_ACCOUNT_NAME:
        child = Button(STYLE_TYPE_BUTTON, TEXT_ACCOUNT_NAME);
        break;
    case ACT_EDIT_CHILD_PASSWORD:
        child = Button(STYLE_TYPE_BUTTON, TEXT_PASSWORD);
        break;
    case ACT_EDIT_CHILD_ADDRESS:
        child = Button(STYLE_TYPE_BUTTON, TEXT_ADDRESS);
        break;
    case ACT_EDIT_CHILD_BORDER:
        child = FrameCreate(frame, 0, row.code, UiCtlBorderProc, nullptr, row.name);
        // The same mouse flags as the bottom bar has, so the border takes no mouse input from the
        // controls it frames.
        if (child)
            FrameSetMouseFlags(child, 0, UINT32_MAX);
        break;
    case ACT_EDIT_CHILD_PLAY_EXPLAIN:
        child = FrameCreate(frame, 0, row.code, CtlTextMlProc,
                            Coded(TextEncodeId(TEXT_PLAY_EXPLAIN)), row.name);
        break;
    case ACT_EDIT_CHILD_CONTENT:
        child = FrameCreate(frame, 0, row.code, ActEditContentProc, nullptr, row.name);
        break;
    default:
        break;
    }
    if (!child)
        return 0;
    if (row.layer)
        FrameSetLayer(child, row.layer);
    if (row.background)
        FrameAddClass(child, UiArtPanelProc, 0);
    return child;
}

// Brings the controls in line with the current state and can be called at any time. Controls are
// created when a state first needs them and hidden later, so they keep what they hold between
// pages.
void CActEdit::Update() {
    const uint32_t state = m_state.GetState();
    const uint32_t bit = 1u << state;
    for (const Row& row : ROWS) {
        uint32_t child = Child(row.code);
        // A row with ROW_HAS_PREV needs both its state bit and a previous page: in state 22 the
        // previous button stays hidden when there is nowhere to return to.
        const bool shown = (row.states & bit) && (!(row.flags & ROW_HAS_PREV) || HasPrevious());
        if (!shown) {
            if (child)
                FrameShow(child, false);
            continue;
        }
        if (child)
            FrameShow(child, true);
        else if (!(child = Create(row)))
            continue;
        // Focus already somewhere inside the control is left there, so a repeated Update does not
        // pull it away from an inner frame.
        if ((row.flags & ROW_FOCUS) && !FrameIsDescendant(child, FrameGetFocus()))
            FrameSetFocus(child);
        FrameEnable(child, m_enabled && (!(row.flags & ROW_NEEDS_NEXT) || HasNext()));
    }
    const StateLook& look = LOOKS[state - ACT_EDIT_STATE_RESET];
    // The title row covers all the panel's states, so the loop above has already made or shown the
    // title by now.
    if (const uint32_t title = Child(ACT_EDIT_CHILD_TITLE))
        CtlTextSetCodedText(title, TextEncodeId(look.title));
    // Applied after the loop, when the children this state needs exist.
    FrameApplyForm(FrameId(), look.form);
}

// Reaches the controls in ROWS, hidden ones included. The wait box, the error box and the sent
// message are not rows, so they stay usable while the panel behind them is disabled.
void CActEdit::EnableControls(bool enable) {
    m_enabled = enable;
    for (const Row& row : ROWS)
        if (const uint32_t child = Child(row.code))
            FrameEnable(child, enable && (!(row.flags & ROW_NEEDS_NEXT) || HasNext()));
}

void CActEdit::Next() {
    const uint32_t next = m_state.GetBack();
    // Opening the web site leaves the state and the next page as they are, so the button can be
    // pressed again.
    if (IsWebPage(next)) {
        ActEditServices().UiLaunchUrl(URL_ACCOUNT);
        return;
    }
    if (!m_state.ValidateState(next))
        return;
    m_state.GoBack();
    Update();
}

void CActEdit::Previous() {
    if (!m_state.ValidateState(m_state.GetForward()))
        return;
    m_state.GoForward();
    Update();
}

void CActEdit::OnWebNote(uint32_t notifyId) {
    // Other notifications are dropped here, among them the note's own 71, sent when it is shown.
    if (notifyId < FRAME_NOTIFY_EX || notifyId > 11)
        return;
    // Each accepted notification first goes to the reset page; the cases that need the web variant
    // move on from there.
    m_state.Navigate(ACT_EDIT_STATE_RESET);
    switch (notifyId) {
    case 6:
        m_state.Navigate(ACT_EDIT_STATE_RESET_WEB);
        SetNext(4);
        break;
    case 7:
        // Without a next page, Update disables the controls marked ROW_NEEDS_NEXT.
        m_state.SetBack(UI_PAGE_NONE);
        break;
    case 8:
        // The state has already changed, so the panel is brought in line with it before it fades.
        Update();
        Close();
        return;
    default: // 9, 10 and 11
        m_state.Navigate(ACT_EDIT_STATE_RESET_WEB);
        // 9, 10 and 11 become pages 6, 7 and 8.
        SetNext(notifyId - 3);
        break;
    }
    Update();
}

// Asks the note for the address, locks the panel and sends the request. One reset runs at a time:
// a second click while one is pending does nothing.
void CActEdit::RequestReset() {
    if (m_pending)
        return;
    const uint32_t note = Child(ACT_EDIT_CHILD_WEB_NOTE);
    if (!note) {
        LogMsg(LOG_ERROR, "UI: password reset without its page; nothing is sent");
        return;
    }
    char16_t address[ACT_EDIT_ADDRESS_CHARS] = {};
    FrameSendMsg(note, ACT_EDIT_WEB_MSG_GET_ADDRESS, Word(ACT_EDIT_ADDRESS_CHARS), address);
    // Ends the string whatever the note wrote, since the request takes it without a length.
    address[ACT_EDIT_ADDRESS_CHARS - 1] = 0;
    const uint32_t frame = FrameId();
    EnableControls(false);
    // Registration and the pending flag come before the request, because OnAppMsg drops a result
    // that finds the flag unset.
    FrameRegisterMsg(frame, FRAME_MSG_APP_MSG);
    m_pending = true;
    // A wait box left from before would hold the same child code as the new one.
    if (const uint32_t old = Child(ACT_EDIT_CHILD_WAIT))
        FrameDestroy(old);
    FrameCreate(frame, 0, ACT_EDIT_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
    ActEditServices().GcRequestPasswordReset(address);
    explicit_bzero(address, sizeof address);
}

// Takes only the password-reset result, and only while one is pending. The wait box, the
// registration and the flag are cleared before the result is read, so even an unreadable one ends
// the request.
void CActEdit::OnAppMsg(const FrameMsgAppMsg* msg) {
    if (!msg || msg->code != GC_APP_MSG_PASSWORD_RESET || !m_pending)
        return;
    const uint32_t frame = FrameId();
    if (const uint32_t wait = Child(ACT_EDIT_CHILD_WAIT))
        FrameDestroy(wait);
    FrameUnregisterMsg(frame, FRAME_MSG_APP_MSG);
    m_pending = false;
    ActEditResetResult result;
    const bool read = ActEditReadResetResult(msg->data, msg->bytes, &result);
    // With an error box open the controls are left as they are; dismissing the box turns them on
    // again.
    if (!Child(ACT_EDIT_CHILD_ERROR))
        EnableControls(true);
    if (!read) {
        LogMsg(LOG_ERROR, "UI: password reset result of %u bytes ignored", msg->bytes);
        return;
    }
    switch (result.error) {
    // The message names the address from the result. A click on it comes back as
    // ACT_EDIT_CHILD_RESET_DONE and closes the panel.
    case 0:
        ActShowMessage(frame, ACT_EDIT_CHILD_RESET_DONE, TEXT_RESET_SENT, result.address, nullptr,
                       false);
        break;
    // The reset has to be done on the web site: the panel moves to the web variant, sets page 10
    // as the next one and follows it at once.
    case ERROR_GO_TO_WEB:
        m_state.Navigate(ACT_EDIT_STATE_RESET_WEB);
        SetNext(NEXT_ON_WEB_RESET);
        Update();
        Next();
        break;
    // The player cancelled the request, so there is nothing to report.
    case RESULT_CANCELLED:
        break;
    default:
        UiScreens().ErrorShow(frame, ACT_EDIT_CHILD_ERROR, GC_APP_MSG_PASSWORD_RESET, &result);
        break;
    }
    explicit_bzero(&result, sizeof result);
}

void CActEdit::OnNotify(const FrameNotify* n) {
    if (!n)
        return;
    const uint32_t id = n->notifyId;
    switch (n->code) {
    case ACT_EDIT_CHILD_CANCEL:
    case ACT_EDIT_CHILD_RESET_DONE:
        if (id == CTLBTN_NOTIFY_CLICK)
            Close();
        break;
    case ACT_EDIT_CHILD_NEXT:
        if (id == CTLBTN_NOTIFY_CLICK)
            Next();
        break;
    case ACT_EDIT_CHILD_PREV:
        if (id == CTLBTN_NOTIFY_CLICK)
            Previous();
        break;
    case ACT_EDIT_CHILD_RESET:
        if (id == CTLBTN_NOTIFY_CLICK)
            RequestReset();
        break;
    case ACT_EDIT_CHILD_ACCOUNT_NAME:
    case ACT_EDIT_CHILD_PASSWORD:
    case ACT_EDIT_CHILD_ADDRESS:
        // A type button only chooses the next page; Update then enables the next button, which
        // does the moving. ACT_EDIT_NO_STATE means the button leads nowhere from this state.
        if (id == CTLBTN_NOTIFY_CLICK) {
            const uint32_t next = ActEditOverviewNext(n->code, m_state.GetState());
            if (next != ACT_EDIT_NO_STATE) {
                SetNext(next);
                Update();
            }
        }
        break;
    case ACT_EDIT_CHILD_WEB_NOTE:
        OnWebNote(id);
        break;
    case ACT_EDIT_CHILD_CONTENT:
        if (id == CTLBTN_NOTIFY_CLICK)
            FrameNotifyParent(FrameId(), ACT_EDIT_NOTIFY_STORE, nullptr, nullptr);
        break;
    case ACT_EDIT_CHILD_ERROR:
        // Both answers of the error box dismiss it. The controls stay off if a request is pending.
        if (id == 6 || id == 7) {
            FrameDestroy(n->frameId);
            EnableControls(!m_pending);
        }
        break;
    default:
        // The child code carries the request kind: the reset's wait box is child 34, so it cancels
        // kind 4. The box is only disabled here, which prevents a second cancel, and OnAppMsg
        // destroys it when the result comes.
        if (n->code >= WAIT_FIRST && id == LINK_NOTIFY) {
            FrameEnable(n->frameId, false);
            ActEditServices().GcCancelRequests(n->code - WAIT_FIRST);
        }
        break;
    }
}

void CActEdit::Close() {
    // Cancel and the sent message can both lead here; the flag keeps the fade and the parent's
    // notification to one.
    if (m_closing)
        return;
    m_closing = true;
    const uint32_t frame = FrameId();
    // Gone once faded: a panel left behind would keep the state machine in this state and
    // stand in the way of the next one at its code.
    FrameEnable(frame, false);
    FrameFadeOpacity(frame, 1, 0, FADE_SECONDS, FRAME_FADE_DESTROY);
    // The parent hears this as the fade starts, while the frame still exists.
    FrameNotifyParent(frame, ACT_EDIT_NOTIFY_CLOSE, nullptr, nullptr);
}

} // namespace actedit
} // namespace

const ActEditProcs& ActEditServices() {
    return actedit::s_procs;
}

void ActEditServicesInstall(const ActEditProcs* procs) {
    // The record is copied, so the caller's need not outlive the call.
    actedit::s_procs = procs ? *procs : actedit::DEFAULTS;
}

int ActEditProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Adds the panel style where the query offers a place for it. This answer stops here and does
    // not reach CActEdit.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS && p1) {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        if (q->styles)
            *q->styles |= actedit::STYLE_PANEL;
        return 0;
    }
    return UiCtlProc<actedit::CActEdit>(hdr, p1, p2);
}

int ActEditWebNoteProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == ACT_EDIT_WEB_MSG_GET_ADDRESS) {
        // The reset is asked for the account of the log-in.
        const uint32_t count = uint32_t(reinterpret_cast<uintptr_t>(p1));
        auto* buffer = static_cast<char16_t*>(p2);
        // Returns 0 when there is nowhere to write and 1 once the name is in the buffer.
        if (!buffer || !count)
            return 0;
        // Ending the buffer at both ends gives an empty string if the service writes nothing and a
        // cut one if it fills the buffer. With a count of 1 the result is always empty.
        buffer[0] = 0;
        ActEditServices().GcGetAccountName(buffer, count);
        buffer[count - 1] = 0;
        return 1;
    }
    return UiCtlProc<actedit::CWebNote>(hdr, p1, p2);
}

int ActEditContentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<actedit::CContent>(hdr, p1, p2);
}

int ActEditBannerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace actedit;
    // The base goes first and its result is what the caller gets, so the banner changes nothing
    // but the drawing.
    const int result = FrameCallBaseProc(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT && p1) {
        const auto& c = *static_cast<const FrameUpdateContentParams*>(p1);
        if (c.layerMask & (1u << BANNER_LAYER)) {
            const uint32_t flags = hdr->flags;
            // Bit 0 stays in place and bits 2 and 3 move down to 1 and 2, skipping bit 1. The
            // explain text's flags 8 give tint 4, the web note's 9 give 5 and the content page's 1
            // gives 1. Bit 0 alone also picks the art.
            const uint32_t tint = (flags & 1) | ((flags >> 1) & 0x6);
            const float top = c.size.y;
            // The banner hangs from the top edge, at most 380 deep: a page 600 high gets 220 to
            // 600, one 300 high is covered from 0.
            const float bottom = top > BANNER_DEPTH ? top - BANNER_DEPTH : 0;
            // Stops 8 short of the right edge, so a width of 500 draws to 492, and never falls
            // below zero on a very narrow page.
            const float right = c.size.x > BANNER_RIGHT_GAP ? c.size.x - BANNER_RIGHT_GAP : 0;
            UiCtlArtGridTinted(hdr->frameId, Rect2f{0, bottom, right, top},
                               BANNER_ART[flags & 1], BANNER_ART_DIMS, UI_ART_TEX, BANNER_LAYER,
                               BANNER_TINTS[tint]);
        }
    }
    return result;
}
