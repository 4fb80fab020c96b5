/*
 * Runs the store as one frame whose pages, buttons and bars are child frames, shown or hidden
 * according to the current state of a small state machine. Notifications from the children and
 * broadcast store messages change that state or its links to a next and a previous state, and
 * Apply then walks the child table and makes the frames match. A state change alone shows nothing
 * until Apply has run. The exchange reaches the live store by frame id through the free functions
 * at the end. Page classes and outside services sit in two tables that can be replaced without
 * touching the flow.
 */
#include "ui/store/storebase.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/util/file.h"
#include "controls/ctltext.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecache.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "text/lang/langtable.h"
#include "ui/account/msgdlgbtn.h"
#include "net/cli/gcrequest.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/dialog/dlgnetcancel.h"
#include "ui/store/storeaccount.h"
#include "ui/store/storebackdrop.h"
#include "ui/store/storecart.h"
#include "ui/store/storecategory.h"
#include "ui/store/storecheckoutpage.h"
#include "ui/store/storectl.h"
#include "ui/store/storeexchange.h"
#include "ui/store/storefile.h"
#include "ui/store/storenav.h"
#include "ui/store/storephone.h"
#include "ui/store/storestart.h"
#include "ui/root/uierror.h"
#include "ui/root/uigame.h"
#include "ui/root/uiinterfacestate.h"
#include "ui/root/uilang.h"
#include "ui/root/uistate.h"
#include "ui/root/uiutil.h"

#include <cstdint>

namespace storebase {

constexpr float FADE_SECONDS = 0.25f;
constexpr uint32_t STYLE_STORE_DEFAULT = 0x80;
constexpr uint32_t WAIT_TEXT = 41250;
constexpr uint32_t WAIT_STYLES_PURCHASE = 0x30;
// This value is also the template argument that makes StoreBoxProc label a single OK button. Other
// style values get Yes and No labels, so the two box style constants have to stay different.
constexpr uint32_t PURCHASE_DONE_STYLES = 0x88030;
constexpr uint32_t PURCHASE_DONE_TEXT = 41252;
constexpr uint32_t EXIT_CONFIRM_STYLES = 0x254030;
constexpr uint32_t EXIT_CONFIRM_TEXT = 38537;
constexpr uint32_t BOX_TEXT_OK = 23, BOX_TEXT_YES = 25, BOX_TEXT_NO = 26;
constexpr uint32_t LANGUAGE_REFUSED_TEXT = 40930;
// Stands in for the language name in the refusal message when the name lookup returns 0.
constexpr uint32_t NO_TEXT = 100298;
// Store buttons and bars of the UI layer.
constexpr uint32_t LOGO_TEXT = 33141, LOGO_ART = 134737, TOP_BAR_ART = 200563;
constexpr Coord2u LOGO_ART_DIMS = {512, 128}, TOP_BAR_ART_DIMS = {256, 8};
constexpr unsigned LOGO_LAYER = 1, TOP_BAR_LAYER = 0;
constexpr uint32_t STORE_ART_OP = 7, STORE_ART_FLAGS = 18;
constexpr uint32_t LOGO_TEXT_STYLES = 0x4300, LOGO_TEXT_STYLE = 7, LOGO_TEXT_COLOR = 0xFFFFFFFF,
                   LOGO_TEXT_EFFECTS = 64, LOGO_TEXT_PLACEMENT = 3;
constexpr uint32_t WARNING_TEXT = 40542;
// What these ids mean depends on the child that sends them. Id 7 from the Confirm page empties the
// cart and restarts shopping, while from the net-cancel box it closes the store.
constexpr uint32_t STORE_NOTIFY_CLICK = 6, STORE_NOTIFY_7 = 7;

enum : uint8_t {
    ROW_FOCUS = 0x1,  // takes the focus when shown
    ROW_NEXT = 0x2,   // enabled only while a next state is set
    ROW_PANEL = 0x4,  // gets the store panel class
    ROW_BUTTON = 0x8, // a page button
    ROW_OWN = 0x10,   // one of the store's bars (logo, top bar, warning)
};
// One row per child code: the row's index is the code passed to FrameCreate and FrameGetChild. Bit
// n of states means that the child is shown in state n. A null proc means that the class is looked
// up in s_pages when the child is first needed.
struct ChildRow {
    const char16_t* name;
    uint32_t states;
    int32_t layer;
    uint8_t flags;
    FrameProc proc; // the page buttons' and bars' classes
};
// The order must follow the child codes, because Apply and CreateChild index this table by code.
// To read a mask, split it into bits: 0x680 is 0x400 + 0x200 + 0x80, so Categories shows in states
// 10, 9 and 7. The Logo mask 0xfffffeff has each bit except 8 set, which hides the logo in state 8
// alone.
constexpr ChildRow ROWS[STORE_CHILDREN] = {
    {u"BtnCancel", 0x30, 1, ROW_BUTTON, PageBtnCancelProc},
    {u"BtnNext", 0x18, 1, ROW_BUTTON | ROW_NEXT, PageBtnNextProc},
    {u"BtnPrev", 0x4d, 1, ROW_BUTTON, PageBtnPrevProc},
    {u"BtnShopPrev", 0x600, 1, ROW_BUTTON, PageBtnPrevProc},
    {u"Categories", 0x680, 2, 0, nullptr},
    {u"Checkout", 0x1, 0, ROW_FOCUS | ROW_PANEL, nullptr},
    {u"CheckoutNext", 0x1, 0, ROW_BUTTON | ROW_NEXT, StoreBtnCheckoutNextProc},
    {u"Confirm", 0x2, 0, ROW_FOCUS | ROW_PANEL, nullptr},
    {u"CreateLogin", 0x4, 0, ROW_FOCUS | ROW_PANEL, nullptr},
    {u"CreateNew", 0x8, 0, ROW_FOCUS | ROW_PANEL, nullptr},
    {u"NewNext", 0x4, 0, ROW_BUTTON | ROW_NEXT, PageBtnNextProc},
    {u"LinkExisting", 0x30, -1, ROW_FOCUS | ROW_PANEL, nullptr},
    {u"LoginNext", 0x20, 1, ROW_BUTTON | ROW_NEXT, PageBtnNextProc},
    {u"Logo", 0xfffffeff, 5, ROW_OWN, StoreLogoProc},
    {u"PhonePayment", 0x40, 1, ROW_FOCUS, nullptr},
    {u"Promo", 0x80, 2, ROW_FOCUS, nullptr},
    {u"NavBar", 0x780, 4, 0, nullptr},
    {u"StartPage", 0x100, 1, ROW_FOCUS, nullptr},
    {u"Store", 0x600, 0, 0, nullptr},
    {u"TopBar", 0x780, -1, ROW_OWN, StoreTopBarProc},
    {u"Warning", 0x641, 0, ROW_OWN, StoreWarningProc},
};

// Forms applied after "Store-Base", by state.
constexpr const char16_t* FORMS[STORE_STATES] = {
    u"Store-Checkout",
    nullptr,
    u"Store-CreateNew",
    u"Store-CreateNew",
    u"Store-Link",
    u"Store-Link",
    u"Store-PhonePay",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// ---------------------------------------------------------------------------------------------
// Services

uint32_t DefLanguageGet(uint32_t use) {
    return UiLanguageGet(use);
}
// Asks about the text language only; the audio preference is saved and restored but takes no part
// in the decision.
bool DefLanguageIsSelectable(uint32_t language, uint32_t* reason) {
    return UiLanguageIsSelectable(language, UI_LANGUAGE_TEXT, reason);
}
// The null last argument drops the reason for a refusal, since the caller restores what it can and
// reports nothing.
bool DefLanguageTrySet(uint32_t language, uint32_t use) {
    return UiLanguageTrySet(language, use, nullptr);
}
uint32_t LiveStoreFrame();
// The box is the store's own child: under the root, child code 0 is the options window's, which
// the box would stand in for.
void DefMessageBox(const char16_t* coded) {
    FrameCreate(LiveStoreFrame(), 0, STORE_CHILD_LANGUAGE_BOX, UiMsgDlgOkProc,
                const_cast<char16_t*>(coded), nullptr);
}
constexpr StoreBaseProcs DEFAULTS{
    .PlaySound = UiPlaySoundFile,
    .RequestClose = GcStoreRequestBalance,
    .LanguageGet = DefLanguageGet,
    .LanguageIsSelectable = DefLanguageIsSelectable,
    .LanguageReset = UiLanguageApplyDefault,
    .LanguageTrySet = DefLanguageTrySet,
    .LanguageNameText = LangGetNameTextId,
    .MessageBox = DefMessageBox,
};
StoreBaseProcs s_procs = DEFAULTS;

// The table starts out zeroed, so codes not listed here stay null. The buttons and bars need no
// entry, because their rows in ROWS carry their own class.
constexpr StorePageProcs PagesBuilt() {
    StorePageProcs pages{};
    pages.page[STORE_CHILD_START_PAGE] = StoreStartPageProc;
    pages.page[STORE_CHILD_CATEGORIES] = StoreCategoryTabsProc;
    pages.page[STORE_CHILD_NAV_BAR] = StoreNavBarProc;
    pages.page[STORE_CHILD_CHECKOUT] = StoreCheckoutProc;
    pages.page[STORE_CHILD_CONFIRM] = StoreConfirmProc;
    pages.page[STORE_CHILD_LINK_EXISTING] = StoreLinkExistingProc;
    pages.page[STORE_CHILD_CREATE_NEW] = StoreCreateNewProc;
    pages.page[STORE_CHILD_CREATE_LOGIN] = StoreCreateLoginProc;
    pages.page[STORE_CHILD_PHONE_PAYMENT] = StorePhonePayProc;
    pages.page[STORE_CHILD_PROMO] = StorePromoProc;
    pages.page[STORE_CHILD_STORE] = StoreCategoryPageProc;
    return pages;
}
constexpr StorePageProcs PAGES_BUILT = PagesBuilt();
// Read when a child is created. A replacement table therefore affects pages not yet created and
// leaves existing ones with the class they have.
StorePageProcs s_pages = PAGES_BUILT;
uint32_t s_missingLogged; // a bit per child code

void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uintptr_t WordOf(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}
void* Coded(const char16_t* coded) {
    return const_cast<char16_t*>(coded);
}

// ---------------------------------------------------------------------------------------------
// The store's bars: the logo, the top bar and the warning text.

void ShowStoreArt(uint32_t frame, const Rect2f& rect, uint32_t fileId, Coord2u dims,
                  unsigned layer) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    FrameSetLayerArt(frame, rect, path, dims, Coord2u{0, 0}, dims, STORE_ART_OP, STORE_ART_FLAGS,
                     layer, nullptr);
}

} // namespace storebase

// The logo is a text child, code 0, over a picture drawn as layer art. The messages handled here
// are still passed on to the base class at the end.
int StoreLogoProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storebase;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        if (const uint32_t text = FrameCreate(frame, LOGO_TEXT_STYLES, 0, CtlTextProc,
                                              Coded(TextEncodeId(LOGO_TEXT)), nullptr)) {
            FrameSetTextStyle(text, LOGO_TEXT_STYLE);
            const uint32_t white = LOGO_TEXT_COLOR;
            CtlTextSetColor(text, &white);
            CtlTextSetEffects(text, LOGO_TEXT_EFFECTS);
        }
        break;
    case FRAME_MSG_UPDATE_CONTENT:
        if (const auto* c = static_cast<const FrameUpdateContentParams*>(p1)) {
            StoreCart* cart = nullptr;
            FrameBroadcastMsg(STORE_MSG_GET_CART, nullptr, &cart);
            ShowStoreArt(frame, c->clientRect, LOGO_ART, LOGO_ART_DIMS, LOGO_LAYER);
        }
        break;
    case FRAME_MSG_MOUSE_DOWN:
        // Only button 0 counts as a click. The logo plays the sound itself, and the store's
        // handler for logo clicks plays none, so adding one there would sound it twice.
        if (const auto* m = static_cast<const FrameMsgMouse*>(p1); m && m->button == 0) {
            FrameNotifyParent(frame, STORE_NOTIFY_CLICK, nullptr, nullptr);
            s_procs.PlaySound(STORE_SOUND_FILE_ID);
        }
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (const auto* r = static_cast<const FrameMsgRectChanged*>(p1)) {
            // The margins start at the origin and end at the client size, so the text is laid out
            // against the whole logo. An invalid rectangle is skipped and the text keeps its
            // earlier layout.
            Rect2f margins = {0, 0, r->clientSize.x, r->clientSize.y};
            if (const uint32_t text = FrameGetChild(frame, 0); text && MathRectIsValid(margins))
                FrameLayoutInMargins(text, LOGO_TEXT_PLACEMENT, &margins, nullptr);
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int StoreTopBarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storebase;
    if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT && p1) {
        const auto* c = static_cast<const FrameUpdateContentParams*>(p1);
        ShowStoreArt(hdr->frameId, c->clientRect, TOP_BAR_ART, TOP_BAR_ART_DIMS, TOP_BAR_LAYER);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Becomes a text control by answering the base class query: the query hands back both the
// control's procedure and the coded warning text as its creation parameter. The other messages go
// on to that base.
int StoreWarningProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storebase;
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS && p1) {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        q->baseCreateParam = Coded(TextEncodeId(WARNING_TEXT));
        q->baseProc = CtlTextProc;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

namespace storebase {

// A message box under the store: the game's message dialog, the given button labels, the
// dialog class.
template <uint32_t Styles> int StoreBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS && p1) {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        q->baseProc = DlgMsgButtonProc;
        *q->styles |= Styles;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The labels have to match the buttons that the styles ask for: the purchase-done box gets
        // OK, the other gets Yes and No. OnNotify waits for the corresponding DLG_MSG_NOTIFY ids.
        if (Styles == PURCHASE_DONE_STYLES) {
            UiSetDialogText(hdr->frameId, DLG_MSG_SET_OK_TEXT, BOX_TEXT_OK);
        } else {
            UiSetDialogText(hdr->frameId, DLG_MSG_SET_YES_TEXT, BOX_TEXT_YES);
            UiSetDialogText(hdr->frameId, DLG_MSG_SET_NO_TEXT, BOX_TEXT_NO);
        }
        FrameAddClass(hdr->frameId, UiCtlDlgProc, 1);
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// ---------------------------------------------------------------------------------------------
// The store object

class CStoreBase;
CStoreBase* s_live; // the one store frame that exists, if any

// Owns the cart, the backdrop, the exchange record and the page state. In m_state the names run
// against the store's use of them: the back link holds the next page and the forward link holds
// the previous one. Navigate, SetNext and SetForward only change m_state; the variants ending in
// Apply also refresh the children, and only when something changed.
class CStoreBase : public CUiCtl {
  public:
    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnUpdate(const FrameMsgUpdate* msg) override {
        if (msg)
            m_backdrop.Update(msg->elapsed);
    }
    void OnDrawBegin(const float*) override { StoreOnDrawBegin(m_state.GetState()); }
    void OnUpdateContent(const FrameUpdateContentParams* c) override {
        // Only a request that includes layer 0 rebuilds the backdrop, so refreshing other layers
        // doesn't repeat that work.
        if (c && (c->layerMask & 0x1))
            m_backdrop.Build(m_state.GetState(), c->size);
    }
    void OnRender(const FrameMsgRender* msg) override {
        if (!msg)
            return;
        Coord2f pos, size, parent;
        FrameGetRect(FrameId(), &pos, &size, &parent, nullptr);
        m_backdrop.Render(FrameId(), msg->viewport, size, msg->renderElapsed);
    }
    void OnLanguage(const FrameMsgLanguage*) override { m_cart.RemapEditions(); }
    void OnAppMsg(const FrameMsgAppMsg* msg) override { StoreOnAppMessage(&m_ex, msg); }
    void OnNotify(const FrameNotify* n) override;
    // Not a virtual of the base control: StoreBaseProc calls it directly for the messages that
    // IsBroadcast accepts.
    void OnBroadcast(uint32_t msg, void* p1, void* p2);

    // What the exchange asks of the frame.
    uint32_t State() const { return m_state.GetState(); }
    // The back link is the store's next page, or UI_PAGE_NONE when there is none.
    uint32_t Next() const { return m_state.GetBack(); }
    bool Navigate(uint32_t state);
    void Apply();
    void SetForward(uint32_t state, uint32_t to);
    bool SetNext(uint32_t next);
    void ShowNetCancel();
    void ShowWait(uint32_t child, uint32_t styles);
    bool SendToPage(uint32_t child, uint32_t msg, void* p1, void* p2) const;
    void UpdateCheckout();
    void Close();

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    uint32_t CreateChild(uint32_t code);
    bool GoPrevious();
    void GoPreviousThenCheckout();
    void GoNext();
    void NavigateApply(uint32_t state) {
        if (Navigate(state))
            Apply();
    }
    void SetNextApply(uint32_t next) {
        if (SetNext(next))
            Apply();
    }
    // Does nothing when no next state is set, so repeated calls cost no refresh. Clearing it makes
    // Apply disable the shown children that carry ROW_NEXT.
    void ClearNextApply() {
        if (m_state.GetBack() != UI_PAGE_NONE) {
            m_state.SetBack(UI_PAGE_NONE);
            Apply();
        }
    }
    void Sound() const { s_procs.PlaySound(STORE_SOUND_FILE_ID); }
    void CheckLanguage();
    void NavBarCheckout();
    void NavBarLeave();
    void CartRect(void* out) const;
    void PayByPhone();
    void OpenCategory(uintptr_t category);
    // Clears the flag and tells the Link page as well, because the page outlives a visit to it. If
    // the page has not been created yet, the message is simply not sent.
    void ResetLinkForm() {
        m_ex.linkFormValid = 0;
        SendToPage(STORE_CHILD_LINK_EXISTING, STORE_PAGE_MSG_70, nullptr, nullptr);
    }

    StoreBackdrop m_backdrop;
    StoreCart m_cart;
    // Holds a pointer to m_cart. Being declared after the cart, it is destroyed before it, so the
    // pointer doesn't outlive its target.
    StoreExchange m_ex;
    UiInterfaceState m_state;
    // Set once by Close. From then on notifications are ignored, and so are broadcasts other than
    // the request for the cart, while the frame fades out.
    bool m_closing = false;
    bool m_languagesReset = false;
    // Indexed by language use. The entries are meaningful only while m_languagesReset is true.
    uint32_t m_languages[LANGUAGE_USES] = {};
};

void CStoreBase::OnCreate(void* const* record) {
    const uint32_t frame = FrameId();
    // The store starts in the link state, but nothing is shown here: the first children appear
    // when Apply is called.
    m_state.Init(STORE_STATES, STORE_STATE_LINK);
    const auto* create = record ? static_cast<const StoreCreateRecord*>(record[0]) : nullptr;
    if (!create)
        LogMsg(LOG_ERROR, "Store: opened without its create record");
    // A missing record is logged and replaced by zeros, so the store still opens. The record is
    // filled in before StoreStartExchange, which receives it and calls back by the frame id stored
    // here.
    m_ex.frame = frame;
    m_ex.cart = &m_cart;
    m_ex.offerValue = create ? create->offerValue : 0;
    m_ex.showPromotion = create ? create->showPromotion : 0;
    m_cart.SetPromoFlags(create ? create->promoFlags : 0);
    // Has to come before StoreStartExchange and CheckLanguage. The StoreFrame functions find the
    // store through this pointer, and the default message box takes its parent from it.
    s_live = this;
    m_backdrop.CreateModels();
    const uint32_t msgs[] = {
        FRAME_MSG_UPDATE,        FRAME_MSG_LANGUAGE,      FRAME_MSG_APP_MSG,
        FRAME_MSG_DRAW_BEGIN,    STORE_UI_MSG_CLOSE,      STORE_MSG_ITEM_ADDED,
        STORE_MSG_OPEN_CATEGORY, STORE_MSG_GET_CART,      STORE_MSG_SHOW_ITEM,
        STORE_MSG_PAY_BY_PHONE,  STORE_MSG_PURCHASE_WAIT, STORE_MSG_ITEM_REMOVED,
        STORE_MSG_SHOW_PROMO,    STORE_MSG_ITEM_COUNT};
    for (uint32_t msg : msgs)
        FrameRegisterMsg(frame, msg);
    StoreStartExchange(&m_ex);
    CheckLanguage();
}

// Acts only when the current text language is refused for the store's own reason; a refusal for
// another reason leaves the languages alone. Both preferences are read before LanguageReset, and
// the name shown in the box is that of the refused language, not of the one now in force.
void CStoreBase::CheckLanguage() {
    const uint32_t language = s_procs.LanguageGet(UI_LANGUAGE_TEXT);
    uint32_t reason = UI_LANGUAGE_OK;
    if (s_procs.LanguageIsSelectable(language, &reason) || reason != UI_LANGUAGE_REFUSED_STORE)
        return;
    // Kept to be applied again when the store closes: the reset overwrites the preferences.
    m_languages[UI_LANGUAGE_TEXT] = language;
    m_languages[UI_LANGUAGE_AUDIO] = s_procs.LanguageGet(UI_LANGUAGE_AUDIO);
    m_languagesReset = true;
    s_procs.LanguageReset();
    const uint32_t name = s_procs.LanguageNameText(language);
    s_procs.MessageBox(TextEncode(LANGUAGE_REFUSED_TEXT, TEXT_PARAM_CODED1,
                                  TextEncodeId(name ? name : NO_TEXT), 0));
}

void CStoreBase::OnDestroy() {
    // The player's languages come back as far as the state after the store allows.
    if (m_languagesReset)
        for (uint32_t use : {UI_LANGUAGE_TEXT, UI_LANGUAGE_AUDIO})
            s_procs.LanguageTrySet(m_languages[use], use);
    m_backdrop.Release();
    StoreFileDiscardAll();
    s_procs.RequestClose();
    // The pointer is cleared only if it still refers to this object, so a store created later
    // stays reachable when an older one is destroyed after it.
    if (s_live == this)
        s_live = nullptr;
}

// Picks the class from the row first and from s_pages second, then sets the layer and starts a
// fade in from zero. Returns 0 when there is no class or the frame can't be created, and Apply
// then goes on to the next child.
uint32_t CStoreBase::CreateChild(uint32_t code) {
    const ChildRow& row = ROWS[code];
    const uint32_t frame = FrameId();
    uint32_t child = 0;
    if (row.proc) {
        child = FrameCreate(frame, 0, code, row.proc, nullptr, row.name);
    } else if (const FrameProc proc = s_pages.page[code]) {
        child = FrameCreate(frame, 0, code, proc, nullptr, row.name);
    } else {
        // Apply retries a missing page whenever its state is shown, so the bit limits the log to
        // one entry per code until StorePagesInstall clears it. One 32-bit word holds the bits, so
        // codes must stay below 32.
        if (!(s_missingLogged & (1u << code)))
            LogMissingService("Store: page %u is not built; the store goes on without it",
                              unsigned(code));
        s_missingLogged |= 1u << code;
        return 0;
    }
    if (!child)
        return 0;
    FrameSetLayer(child, row.layer);
    FrameFadeOpacity(child, 0, 1, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    if (row.flags & ROW_PANEL)
        FrameAddClass(child, StorePanelProc, 0);
    return child;
}

// Brings the children into line with the current state, creating those that are needed for the
// first time. Children outside the state are faded out and disabled, not destroyed, so a page is
// the same frame when the player comes back to it. Calling this again without a state change is
// allowed and is how a new next link reaches the buttons.
void CStoreBase::Apply() {
    const uint32_t state = m_state.GetState();
    // The state is used below both as a shift count and as an index into FORMS, so it has to be a
    // real state.
    ASSERTMSG(m_state.ValidateState(state), "m_state.ValidateState(state)");
    m_backdrop.Aim(state);
    const uint32_t bit = 1u << state;
    const bool hasNext = m_state.GetBack() != UI_PAGE_NONE;
    for (uint32_t code = 0; code < STORE_CHILDREN; ++code) {
        const ChildRow& row = ROWS[code];
        uint32_t child = Child(code);
        if (!(row.states & bit)) {
            if (child) {
                FrameFadeOpacity(child, 1, 0, FADE_SECONDS, 0);
                FrameEnable(child, false);
            }
            continue;
        }
        if (child)
            FrameFadeOpacity(child, 0, 1, FADE_SECONDS, 0);
        else if (!(child = CreateChild(code)))
            continue;
        // Focus moves only if it isn't already inside the page. Apply also runs when a form merely
        // enables its Next button, and taking the focus then would pull the player out of the
        // field being edited.
        if ((row.flags & ROW_FOCUS) && !FrameIsDescendant(child, FrameGetFocus()))
            FrameSetFocus(child);
        // ROW_NEXT children stay visible without a next state but can't be used. Others are
        // enabled again here, since leaving an earlier state may have disabled them.
        FrameEnable(child, (row.flags & ROW_NEXT) ? hasNext : true);
    }
    // Sent after the loop, so a Link page created in this same pass already exists when the
    // message goes out.
    if (state == STORE_STATE_LINK || state == STORE_STATE_LINK_LOGIN)
        FrameBroadcastMsg(STORE_MSG_ACCOUNT_PAGE, nullptr, nullptr);
    FrameApplyForm(FrameId(), u"Store-Base");
    if (FORMS[state])
        FrameApplyForm(FrameId(), FORMS[state]);
    FrameInvalidateContent(FrameId());
}

// Returns false for an invalid state and otherwise passes on the result of the state object. No
// frame changes until Apply runs.
bool CStoreBase::Navigate(uint32_t state) {
    if (!m_state.ValidateState(state))
        return false;
    return m_state.Navigate(state);
}

// Sets the page that the Previous and Cancel buttons return to. Linking a state to itself is
// dropped without a message, since going back would then stay on the same page. The target isn't
// checked here; GoPrevious checks it when it is used.
void CStoreBase::SetForward(uint32_t state, uint32_t to) {
    if (m_state.ValidateState(state) && state != to)
        m_state.SetForward(state, to);
}

// True means that the link changed and the children need a refresh. The marker STORE_NEXT_MARKER
// is accepted: it enables the Next buttons of a finished form although GoNext won't enter it, and
// the click goes to one of the StoreSubmit functions instead.
bool CStoreBase::SetNext(uint32_t next) {
    if (m_state.GetBack() == next)
        return false;
    // A state is never its own next: the Next button would lead nowhere.
    if (next == m_state.GetState()) {
        LogMsg(LOG_ERROR, "Store: state %u as its own next state", unsigned(next));
        return false;
    }
    m_state.SetBack(next);
    return true;
}

// The previous page is the forward link; false when there is none to go to.
bool CStoreBase::GoPrevious() {
    if (!m_state.ValidateState(m_state.GetForward()))
        return false;
    m_state.GoForward();
    Apply();
    return true;
}

// Returning to a category page has to work out the next link again, because the cart or the
// account may have changed since that page was left.
void CStoreBase::GoPreviousThenCheckout() {
    if (!GoPrevious())
        return;
    const uint32_t state = m_state.GetState();
    if (state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST)
        UpdateCheckout();
}

// The next page is the back link; the marker past the last state is no page to enter.
void CStoreBase::GoNext() {
    if (!m_state.ValidateState(m_state.GetBack()))
        return;
    m_state.GoBack();
    Apply();
}

// Replaces a box that is still open, so there is one at a time. ShowWait does the same for the
// child code it is given.
void CStoreBase::ShowNetCancel() {
    if (const uint32_t old = Child(STORE_CHILD_NET_CANCEL))
        FrameDestroy(old);
    FrameCreate(FrameId(), 0, STORE_CHILD_NET_CANCEL, DlgNetCancelProc, nullptr, nullptr);
}

void CStoreBase::ShowWait(uint32_t child, uint32_t styles) {
    if (const uint32_t old = Child(child))
        FrameDestroy(old);
    const uint32_t wait =
        FrameCreate(FrameId(), styles, child, CtlTextProc, Coded(TextEncodeId(WAIT_TEXT)), nullptr);
    if (wait)
        FrameAddClass(wait, UiCtlDlgProc, 1);
}

// The result tells only whether the page exists; whatever the page answers to the message is not
// passed back.
bool CStoreBase::SendToPage(uint32_t child, uint32_t msg, void* p1, void* p2) const {
    const uint32_t page = Child(child);
    if (!page)
        return false;
    FrameSendMsg(page, msg, p1, p2);
    return true;
}

// Recomputes whether checkout is possible after the cart or the state has changed. The cart needs
// at least one entry and no entry with a count of zero: counts 1 and 3 can be bought, counts 2 and
// 0 cannot. The nav bar is told 1 or 0, and while shopping the next link becomes the checkout page
// for a linked account, or the Link page otherwise.
void CStoreBase::UpdateCheckout() {
    bool purchasable = m_cart.EntryCount() > 0;
    for (uint32_t i = 0; i < m_cart.EntryCount() && purchasable; ++i)
        purchasable = m_cart.EntryAt(i).count > 0;
    const uint32_t state = m_state.GetState();
    const bool shopping = state >= STORE_STATE_START && state <= STORE_STATE_STORE_LAST;
    if (!purchasable) {
        // An empty cart leaves the checkout page. A cart that still has a zero-count entry stays
        // there with its Next button disabled, so the count can be raised again. Going back may
        // call this method once more from a category page, which ends because the state is no
        // longer checkout.
        if (state == STORE_STATE_CHECKOUT) {
            if (!m_cart.EntryCount())
                GoPreviousThenCheckout();
            SendToPage(STORE_CHILD_CHECKOUT, STORE_PAGE_MSG_71, nullptr, nullptr);
        }
        // Read again because going back just above may have changed the state.
        const uint32_t now = m_state.GetState();
        if (now == STORE_STATE_CHECKOUT ||
            (now >= STORE_STATE_START && now <= STORE_STATE_STORE_LAST)) {
            ClearNextApply();
            SendToPage(STORE_CHILD_NAV_BAR, STORE_PAGE_MSG_73, Word(0), nullptr);
        }
        return;
    }
    if (state == STORE_STATE_CHECKOUT)
        SendToPage(STORE_CHILD_CHECKOUT, STORE_PAGE_MSG_71, nullptr, nullptr);
    // Outside the shopping states the next link belongs to the page being shown, such as a form's
    // own marker, and must not be overwritten from here.
    if (!shopping)
        return;
    SendToPage(STORE_CHILD_NAV_BAR, STORE_PAGE_MSG_73, Word(1), nullptr);
    uint32_t next = STORE_STATE_CHECKOUT;
    if (m_ex.accountMode != STORE_ACCOUNT_LINKED) {
        ResetLinkForm();
        next = STORE_STATE_LINK;
    }
    SetNextApply(next);
}

void CStoreBase::Close() {
    if (m_closing)
        return;
    // Set before the calls below, so a notification they cause can't start a second close. The
    // fade flag destroys the frame when the fade ends; until then the object still exists and can
    // hand out its cart.
    m_closing = true;
    const uint32_t frame = FrameId();
    FrameEnable(frame, false);
    FrameFadeOpacity(frame, 1, 0, FADE_SECONDS, FRAME_FADE_DESTROY);
    FrameNotifyParent(frame, STORE_NOTIFY_CLOSED, nullptr, nullptr);
}

void CStoreBase::NavBarCheckout() {
    // Choosing checkout from the nav bar cancels an earlier choice to pay by phone.
    m_ex.phoneMode = 0;
    if (m_ex.accountMode == STORE_ACCOUNT_LINKED) {
        SetNextApply(STORE_STATE_CHECKOUT);
        GoNext();
        // The message comes after GoNext, because on a first visit it is that call's Apply that
        // creates the checkout page.
        SendToPage(STORE_CHILD_CHECKOUT, STORE_PAGE_MSG_71, nullptr, nullptr);
    } else {
        m_ex.linkFormValid = 0;
        SetNextApply(STORE_STATE_LINK);
        GoNext();
    }
}

// An empty cart closes the store at once. Otherwise the player is asked first, and a box that is
// already open is left alone instead of being doubled.
void CStoreBase::NavBarLeave() {
    if (!m_cart.EntryCount()) {
        Close();
        return;
    }
    if (Child(STORE_CHILD_EXIT_CONFIRM))
        return;
    FrameCreate(FrameId(), EXIT_CONFIRM_STYLES, STORE_CHILD_EXIT_CONFIRM,
                StoreBoxProc<EXIT_CONFIRM_STYLES>, Coded(TextEncodeId(EXIT_CONFIRM_TEXT)), nullptr);
}

// A fly-to-cart control asks where the cart is, in the Store page's coordinates.
void CStoreBase::CartRect(void* out) const {
    const uint32_t navBar = Child(STORE_CHILD_NAV_BAR), store = Child(STORE_CHILD_STORE);
    if (!out || !navBar || !store)
        return;
    Rect2f rect{};
    FrameSendMsg(navBar, STORE_PAGE_MSG_71, nullptr, &rect);
    const Coord2f corner = FrameConvertPoint(navBar, Coord2f{rect.x0, rect.y0}, store);
    *static_cast<Rect2f*>(out) =
        Rect2f{corner.x, corner.y, corner.x + (rect.x1 - rect.x0), corner.y + (rect.y1 - rect.y0)};
}

// Sends each child's notification to its action by child code. Several pages are also checked
// against the current state, because a page that has been left still exists and could notify late,
// changing the next link of another page.
void CStoreBase::OnNotify(const FrameNotify* n) {
    if (!n || m_closing)
        return;
    const uint32_t state = m_state.GetState();
    const uint32_t id = n->notifyId;
    switch (n->code) {
    case STORE_CHILD_BTN_CANCEL:
    case STORE_CHILD_BTN_PREV:
        if (id == STORE_NOTIFY_CLICK) {
            GoPreviousThenCheckout();
            Sound();
        }
        break;
    case STORE_CHILD_BTN_NEXT:
        if (id == STORE_NOTIFY_CLICK) {
            GoNext();
            Sound();
        }
        break;
    case STORE_CHILD_BTN_SHOP_PREV:
        if (id == STORE_NOTIFY_CLICK) {
            NavigateApply(STORE_STATE_START);
            Sound();
        }
        break;
    case STORE_CHILD_CHECKOUT:
        if (state != STORE_STATE_CHECKOUT)
            break;
        if (id == STORE_NOTIFY_CLICK) {
            // The parameter says whether the form is complete. The marker then enables the Next
            // button, whose click arrives as a separate child code and submits the purchase.
            if (n->param1)
                SetNextApply(STORE_NEXT_MARKER);
            else
                ClearNextApply();
        } else if (id == STORE_NOTIFY_7) {
            // The page that finished is faded out behind the box. Pressing OK in the box closes
            // the store.
            FrameFadeOpacity(n->frameId, 1, 0, FADE_SECONDS, 0);
            if (!Child(STORE_CHILD_PURCHASE_DONE))
                FrameCreate(FrameId(), PURCHASE_DONE_STYLES, STORE_CHILD_PURCHASE_DONE,
                            StoreBoxProc<PURCHASE_DONE_STYLES>,
                            Coded(TextEncodeId(PURCHASE_DONE_TEXT)), nullptr);
        }
        break;
    case STORE_CHILD_CHECKOUT_NEXT:
        if (id == STORE_NOTIFY_CLICK) {
            StoreSubmitCardPurchase(&m_ex);
            Sound();
        }
        break;
    case STORE_CHILD_CONFIRM:
        if (id == STORE_NOTIFY_CLICK) {
            Close();
        } else if (id == STORE_NOTIFY_7) {
            // Starts a new round of shopping: the cart and any next link left on the start state
            // are cleared before Apply, so the page doesn't open with an enabled way to checkout.
            m_cart.Empty();
            m_state.SetState(STORE_STATE_START);
            if (m_state.GetBack() != UI_PAGE_NONE)
                m_state.SetBack(UI_PAGE_NONE);
            Apply();
            SendToPage(STORE_CHILD_STORE, STORE_PAGE_MSG_70, nullptr, nullptr);
        }
        break;
    case STORE_CHILD_CREATE_LOGIN:
        if (state == STORE_STATE_CREATE_LOGIN && id == STORE_NOTIFY_CLICK) {
            if (n->param1)
                SetNextApply(STORE_NEXT_MARKER);
            else
                ClearNextApply();
        }
        break;
    case STORE_CHILD_CREATE_NEW:
        if (state == STORE_STATE_CREATE_NEW && id == STORE_NOTIFY_CLICK) {
            if (n->param1)
                SetNextApply(STORE_STATE_CREATE_LOGIN);
            else
                ClearNextApply();
        }
        break;
    case STORE_CHILD_NEW_NEXT:
        if (id == STORE_NOTIFY_CLICK) {
            StoreSubmitNewAccount(&m_ex);
            Sound();
        }
        break;
    case STORE_CHILD_LINK_EXISTING:
        // Id 7 without a parameter selects making a new account, with Next leading to that page.
        // The other notifications select logging in to an existing one. Navigation comes first
        // because SetNext compares its target with the state then current.
        if (id == STORE_NOTIFY_7 && !n->param1) {
            NavigateApply(STORE_STATE_LINK);
            SetNextApply(STORE_STATE_CREATE_NEW);
        } else if (id == STORE_NOTIFY_7 || id == STORE_NOTIFY_CLICK) {
            // Only a click reports whether the form is complete. Id 7 with a parameter relies on
            // the value remembered from before.
            if (id == STORE_NOTIFY_CLICK)
                m_ex.linkFormValid = n->param1 ? 1 : 0;
            NavigateApply(STORE_STATE_LINK_LOGIN);
            if (m_ex.linkFormValid)
                SetNextApply(STORE_NEXT_MARKER);
            else
                ClearNextApply();
        }
        break;
    case STORE_CHILD_LOGIN_NEXT:
        if (id == STORE_NOTIFY_CLICK) {
            StoreSubmitLinkAccount(&m_ex);
            Sound();
        }
        break;
    case STORE_CHILD_LOGO:
    case STORE_CHILD_PROMO:
        if (id != STORE_NOTIFY_CLICK)
            break;
        if (state == STORE_STATE_PROMO)
            GoPreviousThenCheckout();
        else if (state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST)
            NavigateApply(STORE_STATE_START);
        break;
    case STORE_CHILD_PHONE_PAYMENT:
        if (id == STORE_NOTIFY_CLICK) {
            // The phone page is left first, so the error box appears over the page that the player
            // came from.
            GoPrevious();
            UiScreens().ErrorShow(FrameId(), STORE_CHILD_ERROR_PHONE, STORE_APP_PHONE_OFFER,
                                  n->param1);
        }
        break;
    case STORE_CHILD_NAV_BAR:
        // The nav bar notifies with STORE_PAGE_MSG numbers, not STORE_NOTIFY ones. The same number
        // has another use as a message to a page: 71 sent to the nav bar asks for the cart's
        // rectangle, while 71 from it asks to leave.
        if (id == STORE_PAGE_MSG_70)
            NavBarCheckout();
        else if (id == STORE_PAGE_MSG_71)
            NavBarLeave();
        break;
    case STORE_CHILD_STORE:
        if (id == STORE_NOTIFY_CLICK)
            CartRect(n->param2);
        break;
    case STORE_CHILD_EXIT_CONFIRM:
        if (id == DLG_MSG_NOTIFY_YES) {
            // Yes does not close the store itself. With the cart empty, the nav bar's next request
            // to leave passes the check in NavBarLeave and closes without asking.
            m_cart.Empty();
            SendToPage(STORE_CHILD_NAV_BAR, STORE_PAGE_MSG_72, nullptr, nullptr);
        }
        break;
    case STORE_CHILD_NET_CANCEL:
        if (id == STORE_NOTIFY_7)
            Close();
        break;
    case STORE_CHILD_PURCHASE_DONE:
        if (id == DLG_MSG_NOTIFY_OK)
            Close();
        break;
    case STORE_CHILD_ERROR_ACCOUNT:
    case STORE_CHILD_ERROR_CATALOG:
    case STORE_CHILD_ERROR_PURCHASE:
    case STORE_CHILD_ERROR_REFUSED:
        StoreOnErrorNotify(&m_ex, n->code, id);
        break;
    default:
        break;
    }
}

// Notes the choice in phoneMode and goes to the phone page, by way of the Link page when no
// account is linked yet. GoNext follows the link just set.
void CStoreBase::PayByPhone() {
    m_ex.phoneMode = 1;
    uint32_t target = STORE_STATE_PHONE_PAY;
    if (m_ex.accountMode != STORE_ACCOUNT_LINKED) {
        ResetLinkForm();
        target = STORE_STATE_LINK;
    }
    SetNextApply(target);
    GoNext();
}

void CStoreBase::OpenCategory(uintptr_t category) {
    // There are two categories: 0 opens STORE_STATE_STORE_START and 1 the state after it. Checking
    // here keeps a larger value from a broadcast from being turned into a state number.
    if (category > 1) {
        LogMsg(LOG_ERROR, "Store: no category %zu to open", size_t(category));
        return;
    }
    // Steps back out of the promo page first, so the category is entered from the page before it.
    // No Apply is needed in between, since NavigateApply follows.
    if (m_state.GetState() == STORE_STATE_PROMO && m_state.ValidateState(m_state.GetForward()))
        m_state.GoForward();
    NavigateApply(STORE_STATE_STORE_START + uint32_t(category));
    UpdateCheckout();
    FrameBroadcastMsg(STORE_MSG_CATEGORY_SHOWN, Word(category), nullptr);
}

void CStoreBase::OnBroadcast(uint32_t msg, void* p1, void* p2) {
    // The cart request is still answered during the closing fade, because the child frames that
    // ask for it exist until the store is destroyed.
    if (m_closing && msg != STORE_MSG_GET_CART)
        return;
    switch (msg) {
    case STORE_UI_MSG_CLOSE:
        Close();
        break;
    case STORE_MSG_ITEM_ADDED:
    case STORE_MSG_ITEM_REMOVED:
    case STORE_MSG_ITEM_COUNT:
        UpdateCheckout();
        break;
    case STORE_MSG_GET_CART:
        // Hands out the store's own cart, not a copy, so the pointer is good only as long as the
        // store exists.
        if (p2)
            *static_cast<StoreCart**>(p2) = &m_cart;
        break;
    case STORE_MSG_SHOW_ITEM:
        m_backdrop.SetShownItem(uint32_t(WordOf(p1)));
        m_backdrop.Aim(m_state.GetState());
        break;
    case STORE_MSG_PAY_BY_PHONE:
        PayByPhone();
        break;
    case STORE_MSG_PURCHASE_WAIT:
        // Blocks the whole store while the purchase is under way. Nothing in this class enables it
        // again; that is done from outside through StoreFrameEnable.
        FrameEnable(FrameId(), false);
        ShowWait(STORE_CHILD_PURCHASE_WAIT, WAIT_STYLES_PURCHASE);
        break;
    case STORE_MSG_OPEN_CATEGORY:
        OpenCategory(WordOf(p1));
        break;
    case STORE_MSG_SHOW_PROMO:
        // The start page becomes the previous page, so clicking the promo or the logo leads there.
        m_state.SetState(STORE_STATE_PROMO);
        m_state.SetForward(STORE_STATE_PROMO, STORE_STATE_START);
        Apply();
        break;
    default:
        break;
    }
}

// The store messages are tested as one range of numbers. A message added outside it would go to
// UiCtlProc and never reach OnBroadcast, and a new one also has to be registered in OnCreate.
bool IsBroadcast(uint32_t msg) {
    return msg == STORE_UI_MSG_CLOSE ||
           (msg >= STORE_MSG_ITEM_ADDED && msg <= STORE_MSG_ACCOUNT_PAGE);
}

// Matches on the frame id, so a caller that still holds the id of a destroyed store gets null
// instead of the store that replaced it.
CStoreBase* Find(uint32_t frame) {
    return s_live && frame && s_live->FrameId() == frame ? s_live : nullptr;
}

uint32_t LiveStoreFrame() {
    return s_live ? s_live->FrameId() : 0;
}

} // namespace storebase

// ---------------------------------------------------------------------------------------------
// What the exchange calls

uint32_t StoreFrameGetState(uint32_t frame) {
    const storebase::CStoreBase* s = storebase::Find(frame);
    return s ? s->State() : STORE_STATE_LINK;
}
// Changes the state only. The caller follows with StoreFrameApply, which lets it set the links
// first and refresh the children once.
bool StoreFrameNavigate(uint32_t frame, uint32_t state) {
    storebase::CStoreBase* s = storebase::Find(frame);
    return s && s->Navigate(state);
}
void StoreFrameApply(uint32_t frame) {
    if (storebase::CStoreBase* s = storebase::Find(frame))
        s->Apply();
}
void StoreFrameSetForward(uint32_t frame, uint32_t state, uint32_t to) {
    if (storebase::CStoreBase* s = storebase::Find(frame))
        s->SetForward(state, to);
}
bool StoreFrameSetNext(uint32_t frame, uint32_t next) {
    storebase::CStoreBase* s = storebase::Find(frame);
    return s && s->SetNext(next);
}
// Unlike its neighbours, this works on the frame directly and checks only that the id isn't 0.
void StoreFrameEnable(uint32_t frame, bool enable) {
    if (frame)
        FrameEnable(frame, enable);
}
void StoreFrameShowNetCancel(uint32_t frame) {
    if (storebase::CStoreBase* s = storebase::Find(frame))
        s->ShowNetCancel();
}
void StoreFrameShowWait(uint32_t frame, uint32_t child, uint32_t styles) {
    if (storebase::CStoreBase* s = storebase::Find(frame))
        s->ShowWait(child, styles);
}
// The record travels as the second message parameter and the first is null. False means that there
// is no such store or that the page hasn't been created.
bool StoreFrameSendToPage(uint32_t frame, uint32_t child, uint32_t msg, void* record) {
    const storebase::CStoreBase* s = storebase::Find(frame);
    return s && s->SendToPage(child, msg, nullptr, record);
}
void StoreFrameUpdateCheckout(uint32_t frame) {
    if (storebase::CStoreBase* s = storebase::Find(frame))
        s->UpdateCheckout();
}
void StoreFrameClose(uint32_t frame) {
    if (storebase::CStoreBase* s = storebase::Find(frame))
        s->Close();
}

// The table is copied, so the caller's need not outlive the call; null brings back the built-in
// pages. Entries may be null, and forgetting what was logged lets the new table's gaps be reported
// afresh.
void StorePagesInstall(const StorePageProcs* procs) {
    storebase::s_pages = procs ? *procs : storebase::PAGES_BUILT;
    storebase::s_missingLogged = 0;
}

// Replaces the whole table, and the services are called without a null check, so each member must
// be set. Null restores the defaults.
void StoreBaseInstall(const StoreBaseProcs* procs) {
    storebase::s_procs = procs ? *procs : storebase::DEFAULTS;
}

const StoreBaseProcs& StoreBaseGetProcs() {
    return storebase::s_procs;
}

uint32_t StoreBaseGetState(uint32_t frame) {
    const storebase::CStoreBase* s = storebase::Find(frame);
    return s ? s->State() : STORE_STATES;
}
uint32_t StoreBaseGetNext(uint32_t frame) {
    const storebase::CStoreBase* s = storebase::Find(frame);
    return s ? s->Next() : UI_PAGE_NONE;
}

// Entry point for the frame's messages. Store broadcasts are split off to OnBroadcast and the rest
// goes through UiCtlProc to the virtual handlers.
int StoreBaseProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using storebase::CStoreBase;
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        if (p1)
            *static_cast<FrameBaseQuery*>(p1)->styles |= storebase::STYLE_STORE_DEFAULT;
        return 0;
    }
    if (storebase::IsBroadcast(hdr->msgId)) {
        // A broadcast can arrive while the frame has no object attached; it is then dropped, as
        // there is no store to act on it.
        if (hdr->param && *hdr->param)
            static_cast<CStoreBase*>(CUiCtl::GetInstance(hdr))->OnBroadcast(hdr->msgId, p1, p2);
        return 0;
    }
    return UiCtlProc<CStoreBase>(hdr, p1, p2);
}
