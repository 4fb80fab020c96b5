/*
 * Runs the character selection screen of the log-in interface: it builds the buttons, lists and
 * cards, keeps the chosen character, and turns presses into requests or notices to its parent
 * frame. Child notifications enter through OnNotify and the answers to network requests through
 * OnAppMsg; both end in the same few helpers that rebuild the list, select a name or refresh the
 * buttons. The chosen name, the slot counts and the restriction flags are the shared state, and
 * UpdateButtons has to run after they change. Outside functions are reached through a replaceable
 * table of procedures. Telling the parent can destroy the screen, so code that goes on afterwards
 * tests the frame first.
 */
#include "ui/char/uicharselect.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/const.h"
#include "const/consttext.h"
#include "net/cli/gcrequest.h"
#include "game/mission/mscliaccess.h"
#include "pref/pref.h"
#include "ui/account/acctoffer.h"
#include "ui/char/chardelete.h"
#include "ui/char/charrename.h"
#include "ui/char/uicharselectslots.h"
#include "ui/char/uichinfo.h"
#include "ui/char/uichmodel.h"
#include "ui/char/uichselector.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllist.h"
#include "ui/controls/uictlsmall.h"
#include "ui/root/uiroot.h"
#include "ui/dialog/dlgnetcancel.h"
#include "ui/root/uipregame.h"
#include "ui/root/uipregamescreens.h"
#include "ui/root/uistate.h"
#include "ui/root/uiutil.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {
namespace uicharselect {

constexpr uint32_t TEXT_TITLE = 452;
constexpr uint32_t TEXT_LOGOUT = 450;
constexpr uint32_t TEXT_PLAY = 451;
constexpr uint32_t TEXT_CREATE = 447;
constexpr uint32_t TEXT_DELETE = 448;
constexpr uint32_t TEXT_EDIT_ACCOUNT = 449;
constexpr uint32_t TEXT_RENAME = 87533;
constexpr uint32_t TEXT_SLOT_COUNT = 41843;
constexpr uint32_t TEXT_SORT_LABEL = 36213;
// The position in this table is the sort mode itself: it is the list index, the value stored in
// the preference and the mode handed to BuildList. Reordering the entries would change the meaning
// of stored preferences.
constexpr uint32_t SORT_TEXTS[] = {33901, 33903, 34767};

// One entry of the status list. The data word, not the entry's position, is what a play request
// carries.
struct StatusItem {
    uint32_t text;
    uint32_t data;
};
// The first entry is the one selected at creation, so an untouched list yields data 1. Picking the
// second entry yields 3, not 1, because the display order differs from the numeric order.
constexpr StatusItem STATUS_ITEMS[] = {{71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};

constexpr uint32_t STYLES_TITLE = 0x24000;
// The info panel's background: the panel art, reaching 36 units above the panel.
constexpr uint32_t INFO_BACKGROUND_ART = 164437;
constexpr float INFO_BACKGROUND_RAISE = 36;
constexpr unsigned INFO_BACKGROUND_LAYER = 1;
constexpr uint32_t STYLES_LOGOUT = 0x222000;
constexpr uint32_t STYLES_PLAY = 0x620000;
constexpr uint32_t STYLES_PLAY_NO_CHAR = 0x220000;
constexpr uint32_t STYLES_CREATE = 0x220000;
constexpr uint32_t STYLES_CREATE_NO_CHAR = 0x620000;
constexpr uint32_t STYLES_EDIT = 0x220002;
constexpr uint32_t STYLES_EDIT_ACCOUNT = 0x220000;
constexpr uint32_t STYLES_SLOT_COUNT = 0x4000;
constexpr uint32_t STYLES_SORT = 0x300;
constexpr uint32_t STYLES_SORT_LABEL = 0x8300;
constexpr uint32_t STYLES_DIALOG = 48;
constexpr uint32_t SLOT_COUNT_EFFECTS = 8;
constexpr uint32_t SORT_LABEL_TEXT_STYLE = 8;
constexpr uint32_t HINT_CLASS_FLAGS = UI_HINT_WARNING;

// Bits of m_flags. The account bit also feeds the button rules and suppresses the per-character
// restriction box.
constexpr uint32_t FLAG_ACCOUNT_RESTRICTED = 0x1;
constexpr uint32_t FLAG_CHAR_RESTRICTED = 0x2;

constexpr uint32_t ACCOUNT_VALUE_SLOTS = 1;
constexpr uint32_t ACCOUNT_VALUE_68 = 68;
constexpr uint32_t ACCOUNT_VALUE_70 = 70;
// Added to the account's own slot value by Capacity: an account value of 2 gives 4 slots.
constexpr uint32_t EXTRA_SLOTS = 2;
constexpr uint32_t STATUS_RENAME_REQUIRED = 107;
// The error boxes' generic message, for a chosen character the list no longer holds.
constexpr uint32_t UICH_TEXT_CHARACTER_GONE = 1262;
constexpr uint32_t LAST_STORE_TERRITORY = 3;
constexpr uint32_t URL_PURCHASE = 48;
constexpr uint32_t CANCEL_DELETE = 12;
constexpr uint32_t CANCEL_CHOICE = 17;
constexpr uint32_t SAVED_ORDER_MAX_CHARS = 1024;

constexpr uint32_t UI_MSG_ACCOUNT_STATE = 0x10000006;
constexpr uint32_t UI_MSG_PURCHASE_VALUE = 0x1000017F;

constexpr uint32_t APP_MSG_ACCOUNT_A = 20;
constexpr uint32_t APP_MSG_ACCOUNT_B = 26;
constexpr uint32_t APP_MSG_DELETED = 33;
constexpr uint32_t APP_MSG_CHOICE = 35;
constexpr uint32_t APP_MSG_LIST = 36;
constexpr uint32_t APP_MSG_PURCHASE = 193;

// Any child's notification 6 (a press) clicks.
constexpr uint32_t NOTIFY_ACTIVATE = 6;

constexpr uint32_t RESULT_DONE = 0;
constexpr uint32_t RESULT_CANCELLED = 1;

// Children of the sort control.
constexpr uint32_t SORT_CHILD_LIST = 0;
constexpr uint32_t SORT_CHILD_LABEL = 1;
// Label and list side by side from the left, each centred in the row's height.
constexpr uint32_t SORT_ROW_PLACEMENT = FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER;

constexpr float FADE_SECONDS = 0.25f;
constexpr float CHILD_FADE_SECONDS = 0.5f;
constexpr uint32_t FADE_CHILD_A = 3;
constexpr uint32_t FADE_CHILD_B = 4;

constexpr const char16_t* FORM = u"UiCharSelect";

// Sits outside the class, so all instances of the screen share it and a missing purchase panel is
// not reported anew by each one.
std::atomic<bool> s_purchaseMiss{false};

// The log-in and character screens' interface click.
constexpr uint32_t SOUND_CLICK = 175328;
void PlayClick() {
    UiPlaySoundFile(SOUND_CLICK);
}

// The table used until another is installed. The procedure members at its end may be null in a
// replacement table, and their users test for that before creating a frame; the function members
// are called without a test, apart from being listed here.
constexpr UiCharSelectProcs DEFAULTS = {
    .GcGetCharacter = GcGetCharacter,
    .GcFindCharacter = GcFindCharacter,
    .GcGetCurrentCharacterName = GcGetCurrentCharacterName,
    .GcCharacterNameRequest = GcCharacterNameRequest,
    .GcDeleteCharacter = GcDeleteCharacter,
    .GcCancelRequests = GcCancelRequests,
    .GcStoreRequest25 = GcStoreRequest25,
    .GcGetAccountValue = GcGetAccountValue,
    .GcGetAccountCount = GcGetAccountCount,
    .GcGetAccountInfoWord = GcGetAccountInfoWord,
    .GcGetAccountAccessA = GcGetAccountAccessA,
    .GcGetHomeTerritory = GcGetHomeTerritory,
    .MissionCliGetChapterAccess = MissionCliGetChapterAccess,
    .MissionCliGetPvpChapterAccess = MissionCliGetPvpChapterAccess,
    .PrefGetEnum = PrefGetEnum,
    .PrefSetEnum = PrefSetEnum,
    .PrefGetString = PrefGetString,
    .PrefSetString = PrefSetString,
    .CharModelCreate = UiCharModelCreate,
    .CharModelRelease = UiCharModelRelease,
    .PlayClick = PlayClick,
    .UiLaunchUrl = UiLaunchUrl,
    .deleteProc = UiChDeleteProc,
    .renameProc = UiChRenameProc,
    .paidRenameProc = UiChPaidRenameProc,
    .purchaseProc = AcctOfferProc,
    .selectorProc = UiCharSelectorProc,
    .infoProc = UiCharInfoProc,
};
// Borrowed, never freed here. Svc reads it afresh at each use, so a newly installed table takes
// effect on the next call.
const UiCharSelectProcs* s_procs = &DEFAULTS;

const UiCharSelectProcs& Svc() {
    return *s_procs;
}

// Drops const only to fit the untyped create parameter of FrameCreate; the text is neither copied
// nor changed here.
void* Coded(const char16_t* coded) {
    return const_cast<char16_t*>(coded);
}
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
// Used after a parent notification or a card is sent, since the handler may destroy this screen.
// Callers keep the frame id in a local beforehand, because asking the object for it would already
// touch memory that may be gone.
bool Alive(uint32_t frame) {
    return frame && FrameIsValid(frame) && !FrameIsDestroying(frame);
}

// The message's words; false (and logged) when it is too short to hold them.
bool Words(const FrameMsgAppMsg* msg, uint32_t* words, uint32_t count) {
    // Clearing first means a short message leaves zeros instead of stack contents. With count 2
    // the message needs at least 8 bytes; longer ones are accepted and the rest is ignored.
    std::memset(words, 0, count * sizeof *words);
    if (!msg->data || msg->bytes < count * sizeof *words) {
        LogMsg(LOG_ERROR, "UI: application message %u of %u bytes is too short", msg->code,
               msg->bytes);
        return false;
    }
    std::memcpy(words, msg->data, count * sizeof *words);
    return true;
}

// The sort control: a drop list of the three orders and its label; the list's choices are
// told to the screen as the control's own.
int InfoBackgroundProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT && p1) {
        const auto* p = static_cast<const FrameUpdateContentParams*>(p1);
        // Content updates name the layers to redraw as bits, so layer 1 is the bit 1 << 1 = 2.
        // Updates for other layers alone draw nothing here.
        if (p->layerMask & (1u << INFO_BACKGROUND_LAYER)) {
            Rect2f at = p->outerRect;
            // Only the local copy of the rectangle grows: a top edge of 400 becomes 436, while the
            // panel's own size and layout stay as they were.
            at.y1 += INFO_BACKGROUND_RAISE; // frame coordinates grow upward
            UiCtlArtGrid(hdr->frameId, at, INFO_BACKGROUND_ART, Coord2u{128, 128}, UI_ART_TEX,
                         INFO_BACKGROUND_LAYER);
        }
    }
    // The base procedure runs for each message, drawn or not, so the panel this is layered on
    // keeps its normal behaviour.
    return FrameCallBaseProc(hdr, p1, p2);
}

// Wraps the drop list and its label in one frame, so that the screen deals with a single child. It
// stores no state: the mode comes from the preference at creation and leaves as a notification,
// while saving and sorting are done by the screen.
class CSortCtl : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        if (const uint32_t list = FrameCreate(frame, STYLES_SORT, SORT_CHILD_LIST,
                                              UiCtlDropListProc, nullptr, nullptr)) {
            for (const uint32_t text : SORT_TEXTS)
                CtlDropListAddItem(list, TextEncodeId(text), 0);
            const int32_t mode = Svc().PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER);
            // A stored value past the list shows the first order.
            const uint32_t count = sizeof SORT_TEXTS / sizeof SORT_TEXTS[0];
            // The cast comes after the sign test, so -1 is not mistaken for a large index. Stored
            // values 0 to 2 are shown as they are; 3 or -1 shows entry 0.
            CtlDropListSetSelection(list, mode >= 0 && uint32_t(mode) < count ? mode : 0);
        }
        if (const uint32_t label =
                FrameCreate(frame, STYLES_SORT_LABEL, SORT_CHILD_LABEL, CtlTextProc,
                            Coded(TextEncodeId(TEXT_SORT_LABEL)), nullptr))
            FrameSetTextStyle(label, SORT_LABEL_TEXT_STYLE);
    }
    void OnNotify(const FrameNotify* n) override {
        // The label's notifications and the list's ids below FRAME_NOTIFY_EX stop here. The others
        // go up with id and parameters unchanged, and the screen receives them under the sort
        // control's own child code.
        if (n->code == SORT_CHILD_LIST && n->notifyId >= FRAME_NOTIFY_EX)
            FrameNotifyParent(FrameId(), n->notifyId, n->param1, n->param2);
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        const uint32_t frame = FrameId();
        Rect2f rect{0, 0, r->clientSize.x, r->clientSize.y};
        FrameMarginsParams params{};
        // The label is placed first because its measured width decides where the list may begin. A
        // label 80 wide with a text height of 16 takes 80 + 8 = 88 off the left of the rectangle.
        // Without a label the list gets the whole row.
        if (const uint32_t label = FrameGetChild(frame, SORT_CHILD_LABEL)) {
            FrameLayoutInMargins(label, SORT_ROW_PLACEMENT, &rect, &params);
            FrameMarginsShrink(params.outDims.x + FrameGetTextHeight(frame) * 0.5f,
                               FRAME_MARGINS_LEFT, &rect);
        }
        if (const uint32_t list = FrameGetChild(frame, SORT_CHILD_LIST)) {
            FrameMarginsParams listParams{};
            FrameLayoutInMargins(list, SORT_ROW_PLACEMENT, &rect, &listParams);
        }
    }
};

int SortProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return UiCtlProc<CSortCtl>(hdr, p1, p2);
}

// The screen itself. A selection is held by name, not by index, because rebuilding or sorting the
// list moves characters between positions. Waiting and dialogs are expressed by disabling the
// whole frame, which in turn recomputes the buttons through OnEnable.
class CCharSelect : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const UiCharSelectProcs& svc = Svc();
        const uint32_t frame = FrameId();
        // Points at the buffer inside this object, not at a copy, so a dialog opened later finds
        // whatever name is selected by then. The object must therefore stay at its address for as
        // long as a dialog can read the record.
        m_dialogRecord = m_selectedChar;
        FrameSetMouseFlags(frame, 0, UINT32_MAX);
        // Access to either kind of chapter is enough for a normal title. The restriction flag has
        // to be settled before BuildList, whose button update reads it.
        if (svc.MissionCliGetChapterAccess() || svc.MissionCliGetPvpChapterAccess()) {
            CreateTitle();
        } else {
            m_flags |= FLAG_ACCOUNT_RESTRICTED;
            CreateAccountRestriction();
        }
        Button(UICH_SELECT_CHILD_LOGOUT, STYLES_LOGOUT, TEXT_LOGOUT, u"Logout");
        Button(UICH_SELECT_CHILD_PLAY, STYLES_PLAY, TEXT_PLAY, u"Play");
        Button(UICH_SELECT_CHILD_PLAY_NO_CHAR, STYLES_PLAY_NO_CHAR, TEXT_PLAY, u"PlayNoChar");
        Button(UICH_SELECT_CHILD_CREATE, STYLES_CREATE, TEXT_CREATE, u"CharCreate");
        Button(UICH_SELECT_CHILD_CREATE_NO_CHAR, STYLES_CREATE_NO_CHAR, TEXT_CREATE,
               u"CharCreateNoChar");
        Button(UICH_SELECT_CHILD_DELETE, STYLES_EDIT, TEXT_DELETE, u"CharDelete");
        Button(UICH_SELECT_CHILD_EDIT_ACCOUNT, STYLES_EDIT_ACCOUNT, TEXT_EDIT_ACCOUNT, u"EditAcct");
        Button(UICH_SELECT_CHILD_RENAME, STYLES_EDIT, TEXT_RENAME, u"CharRename");
        if (const uint32_t status = FrameCreate(frame, 0, UICH_SELECT_CHILD_STATUS,
                                                UiCtlDropListProc, nullptr, u"StatusOverride")) {
            // Each status travels as item data next to its text, so Start can read it back without
            // knowing the display order.
            for (const StatusItem& item : STATUS_ITEMS)
                CtlDropListAddItem(status, TextEncodeId(item.text), item.data);
            CtlDropListSetSelection(status, 0);
        }
        // A territory value of 3 still sends this request and 4 does not.
        if (svc.GcGetHomeTerritory() <= LAST_STORE_TERRITORY)
            svc.GcStoreRequest25();
        if (svc.selectorProc) {
            if (const uint32_t row = FrameCreate(frame, 0, UICH_SELECT_CHILD_SELECTOR,
                                                 svc.selectorProc, nullptr, u"Selector"))
                FrameSetLayer(row, -1);
        }
        if (const uint32_t sort =
                FrameCreate(frame, STYLES_SORT, UICH_SELECT_CHILD_SORT, SortProc, nullptr, u"Sort"))
            FrameSetLayer(sort, 2);
        if (const uint32_t count =
                FrameCreate(frame, STYLES_SLOT_COUNT, UICH_SELECT_CHILD_SLOT_COUNT, CtlTextProc,
                            nullptr, u"SlotCount"))
            CtlTextSetEffects(count, SLOT_COUNT_EFFECTS);
        if (svc.GcGetAccountValue(UICH_ACCOUNT_VALUE_RENAMES) == svc.GcGetAccountCount())
            SetRenameUsable(false);
        // With no name chosen, the first BuildList falls back to the character the client
        // currently has, if there is one.
        m_selectedChar[0] = 0;
        BuildList(uint32_t(svc.PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER)));
        if (!Alive(frame))
            return;
        FrameFadeOpacity(frame, 0, 1, FADE_SECONDS, 0);
        // An unrestricted account with no characters goes straight to creation, by way of the
        // Create button's own notification. The parent may replace this screen in response, hence
        // the second test before anything more is set up.
        if (!m_charCount && !(m_flags & FLAG_ACCOUNT_RESTRICTED))
            PressCreate();
        if (!Alive(frame))
            return;
        FrameApplyForm(frame, FORM);
        // Registration comes last, after the children and the list exist, and is skipped when the
        // screen has already been destroyed.
        FrameRegisterMsg(frame, UI_MSG_ACCOUNT_STATE);
        FrameRegisterMsg(frame, UI_MSG_PURCHASE_VALUE);
        FrameRegisterMsg(frame, FRAME_MSG_APP_MSG);
    }

    // Answers messages sent directly to this screen; 1 means handled and 0 unknown. Output
    // pointers may be null, in which case nothing is written.
    int ClassMsg(uint32_t msgId, void* p1, void* p2) {
        switch (msgId) {
        case UICH_SELECT_MSG_GET_SLOT:
            if (p2)
                *static_cast<int32_t*>(p2) = m_selectedSlot;
            return 1;
        // The sender already knows the name, so the parent is not notified. A null or empty name
        // clears the selection, and the test then keeps Play from running into its assertion.
        case UICH_SELECT_MSG_SELECT_AND_PLAY:
            Select(static_cast<const char16_t*>(p1), false);
            if (m_selectedChar[0])
                Play();
            return 1;
        case UICH_SELECT_MSG_SELECT:
            Select(static_cast<const char16_t*>(p1), false);
            return 1;
        case UI_MSG_ACCOUNT_STATE:
            RefreshAccount();
            return 1;
        case UI_MSG_PURCHASE_VALUE:
            // The receiver must provide room for three words. Only the middle one carries the
            // value; the outer two are set to 0.
            if (p2) {
                auto* out = static_cast<uint32_t*>(p2);
                out[0] = 0;
                out[1] = m_purchaseValue;
                out[2] = 0;
            }
            return 1;
        default:
            return 0;
        }
    }

    // The frame's own enabled state is an input of the button rules, so opening or closing a
    // dialog or a wait has to recompute them.
    void OnEnable(bool) override { UpdateButtons(); }
    void OnShow(bool shown) override {
        if (const uint32_t row = Child(UICH_SELECT_CHILD_SELECTOR))
            FrameShow(row, shown);
    }

    void OnAppMsg(const FrameMsgAppMsg* msg) override {
        switch (msg->code) {
        case APP_MSG_ACCOUNT_A:
        case APP_MSG_ACCOUNT_B:
            RefreshAccount();
            break;
        case APP_MSG_DELETED:
            OnDeleteResult(msg);
            break;
        // The answer to the request made in Play. The wait dialog goes and the screen is enabled
        // before the message is decoded, so a message too short to read cannot leave the screen
        // locked.
        case APP_MSG_CHOICE: {
            DestroyChild(UICH_SELECT_CHILD_CHOICE_WAIT);
            FrameEnable(FrameId(), true);
            uint32_t error = 0;
            if (!Words(msg, &error, 1))
                break;
            // The selection is tested again because it may have been cleared while the answer was
            // on its way. A cancelled request ends quietly; other non-zero results are shown.
            if (error == RESULT_DONE) {
                if (m_selectedChar[0])
                    Start();
            } else if (error != RESULT_CANCELLED) {
                // The box reads the whole result, the server's address too.
                const GcCharacterNameResult named = GcCharacterNameResultOf(msg->data, msg->bytes);
                UiScreens().ErrorShow(FrameId(), UICH_SELECT_CHILD_ERROR, APP_MSG_CHOICE, &named);
            }
            break;
        }
        case APP_MSG_LIST:
            // Reuses the mode of the last build, so a new list from the server keeps the order the
            // player is looking at.
            BuildList(m_sortMode);
            break;
        case APP_MSG_PURCHASE: {
            // At least 8 bytes are required, though only the second word is used. The panel is
            // created on the first such message; later ones reuse it and just send the new value.
            uint32_t words[2];
            if (!Words(msg, words, 2))
                break;
            m_purchaseShown = 1;
            m_purchaseValue = words[1];
            if (!Child(UICH_SELECT_CHILD_PURCHASE)) {
                const FrameProc proc = Svc().purchaseProc;
                if (!proc) {
                    if (UpcallFirstMiss(&s_purchaseMiss))
                        LogMissingService("UI: no purchase panel; the offer is not shown");
                    break;
                }
                FrameCreate(FrameId(), 0, UICH_SELECT_CHILD_PURCHASE, proc, nullptr, u"Purchase");
            }
            if (const uint32_t panel = Child(UICH_SELECT_CHILD_PURCHASE))
                FrameSendMsg(panel, ACCT_OFFER_MSG_SET_FLAGS, Word(m_purchaseValue), nullptr);
            FrameApplyForm(FrameId(), FORM);
            break;
        }
        default:
            break;
        }
    }

    void OnNotify(const FrameNotify* n) override {
        const uint32_t frame = FrameId();
        if (n->notifyId == NOTIFY_ACTIVATE && n->code != 0)
            Svc().PlayClick();
        switch (n->code) {
        // These two children fade in turn, and m_fadeCount says how many rounds remain. With a
        // count of 2, the first notification 8 from the other child that has a parameter leaves 1
        // and fades this one back in; the second leaves 0 and fades it out. The starting value of
        // -1 counts as non-zero.
        case FADE_CHILD_A:
            if (n->notifyId == 6) {
                Fade(FADE_CHILD_B, 0, 1);
                Fade(FADE_CHILD_A, 1, 0);
            } else if (n->notifyId == 7) {
                m_fadeCount = int32_t(reinterpret_cast<uintptr_t>(n->param1));
                if (m_fadeCount)
                    Fade(FADE_CHILD_A, 0, 1);
            }
            break;
        case FADE_CHILD_B:
            if (n->notifyId == 8) {
                if (n->param1)
                    --m_fadeCount;
                if (m_fadeCount)
                    Fade(FADE_CHILD_A, 0, 1);
                else
                    Fade(FADE_CHILD_A, 1, 0);
                Fade(FADE_CHILD_B, 1, 0);
            }
            break;
        case UICH_SELECT_CHILD_ACCT_RESTRICT:
            if (n->notifyId == 11)
                FrameNotifyParent(frame, UICH_SELECT_NOTIFY_LOGOUT, nullptr, nullptr);
            break;
        case UICH_SELECT_CHILD_LOGOUT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(frame, UICH_SELECT_NOTIFY_LOGOUT, nullptr, nullptr);
            break;
        case UICH_SELECT_CHILD_PLAY:
        case UICH_SELECT_CHILD_PLAY_NO_CHAR:
            // Both Play buttons lead here, of which one is shown at a time. The name test matters
            // because Play asserts that a character is selected.
            if (n->notifyId == CTLBTN_NOTIFY_CLICK && m_selectedChar[0])
                Play();
            break;
        case UICH_SELECT_CHILD_PURCHASE:
            if (n->notifyId == ACCT_OFFER_NOTIFY_CLICK)
                Svc().UiLaunchUrl(URL_PURCHASE);
            break;
        case UICH_SELECT_CHILD_CREATE:
        case UICH_SELECT_CHILD_CREATE_NO_CHAR:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Create();
            break;
        case UICH_SELECT_CHILD_DELETE:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK && m_selectedChar[0])
                OpenDialog(UICH_SELECT_CHILD_DELETE_DLG, Svc().deleteProc);
            break;
        case UICH_SELECT_CHILD_EDIT_ACCOUNT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(frame, UICH_SELECT_NOTIFY_EDIT_ACCOUNT, nullptr, nullptr);
            break;
        case UICH_SELECT_CHILD_RENAME:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK && m_selectedChar[0])
                OpenDialog(UICH_SELECT_CHILD_PAID_RENAME_DLG, Svc().paidRenameProc);
            break;
        case UICH_SELECT_CHILD_DELETE_DLG:
            // The shared handling comes first so that the screen's enabled state follows the
            // dialog; the name delivered on completion is then used to start the deletion.
            OnDialogNotify(n);
            if (n->notifyId == UICH_DLG_NOTIFY_DONE)
                StartDeletion(static_cast<const char16_t*>(n->param1));
            break;
        case UICH_SELECT_CHILD_PAID_RENAME_DLG:
        // The rename demanded by Play and the one opened from the button differ only in their
        // dialogs. Both finish with the same record and the same update.
        case UICH_SELECT_CHILD_RENAME_DLG:
            OnDialogNotify(n);
            if (n->notifyId == UICH_DLG_NOTIFY_DONE)
                Renamed(static_cast<const UiChRenamed*>(n->param1));
            break;
        case UICH_SELECT_CHILD_SELECTOR:
            if (n->notifyId == UI_CHAR_SELECTOR_NOTIFY_PICK && n->param1)
                Picked(*static_cast<const UiCharSelectorPick*>(n->param1));
            break;
        case UICH_SELECT_CHILD_SORT:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                const int32_t mode = CtlDropListSelectionOf(n->param1);
                // Stored at once, so the order survives the screen. BuildList takes the mode as an
                // argument and does not read the preference back.
                Svc().PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, mode);
                BuildList(uint32_t(mode));
            }
            break;
        // Cancelling only asks for the request to be dropped. The result message is what removes
        // the wait dialog and enables the screen, in OnDeleteResult here and under APP_MSG_CHOICE
        // for the next case.
        case UICH_SELECT_CHILD_DELETE_WAIT:
            if (n->notifyId == 7)
                Svc().GcCancelRequests(CANCEL_DELETE);
            break;
        case UICH_SELECT_CHILD_CHOICE_WAIT:
            if (n->notifyId == 7)
                Svc().GcCancelRequests(CANCEL_CHOICE);
            break;
        default:
            break;
        }
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    void DestroyChild(uint32_t code) {
        if (const uint32_t child = Child(code))
            FrameDestroy(child);
    }
    void Fade(uint32_t code, float from, float to) {
        if (const uint32_t child = Child(code))
            FrameFadeOpacity(child, from, to, CHILD_FADE_SECONDS, 0);
    }
    void Button(uint32_t code, uint32_t styles, uint32_t text, const char16_t* name) {
        FrameCreate(FrameId(), styles, code, UiCtlBtnProc, Coded(TextEncodeId(text)), name);
    }
    void CreateTitle() {
        FrameCreate(FrameId(), STYLES_TITLE, UICH_SELECT_CHILD_TITLE, UiCtlBannerTextProc,
                    Coded(TextEncodeId(TEXT_TITLE)), u"Title");
    }
    void CreateAccountRestriction() {
        const UiCharSelectProcs& svc = Svc();
        // The reason is picked from three account values, read anew each time the box is created,
        // so RefreshAccount destroys the old box rather than editing it.
        const uint32_t text = UiChAccountRestrictionText(svc.GcGetAccountInfoWord(),
                                                         svc.GcGetAccountValue(ACCOUNT_VALUE_68),
                                                         svc.GcGetAccountValue(ACCOUNT_VALUE_70));
        if (const uint32_t box =
                FrameCreate(FrameId(), 0, UICH_SELECT_CHILD_ACCT_RESTRICT, CtlTextProc,
                            Coded(TextEncodeId(text)), u"TxtAcctRestrict")) {
            FrameAddClass(box, UiCtlHintProc, HINT_CLASS_FLAGS);
            FrameSetLayer(box, 3);
        }
    }
    void SetRenameUsable(bool usable) {
        if (const uint32_t rename = Child(UICH_SELECT_CHILD_RENAME)) {
            FrameEnable(rename, usable);
            FrameSetOpacity(rename, usable ? 1.0f : 0.0f);
        }
    }
    void SetSlotCountText() {
        // The first number is the capacity and the second the used slots, so callers must have
        // both members up to date before calling.
        if (const uint32_t text = Child(UICH_SELECT_CHILD_SLOT_COUNT))
            CtlTextSetCodedText(text, TextEncode(TEXT_SLOT_COUNT, TEXT_PARAM_NUM1, m_slotCapacity,
                                                 TEXT_PARAM_NUM1 + 1, m_charCount, 0));
    }
    uint32_t Capacity() const {
        return uint32_t(Svc().GcGetAccountValue(ACCOUNT_VALUE_SLOTS)) + EXTRA_SLOTS;
    }

    // Reads the whole character list by index until the first index that yields nothing, then lets
    // UiChSlotsFetch arrange it into slots. It also renews the capacity, the character count and
    // the count text. The count covers used slots alone, since the result can contain empty ones.
    void Fetch(std::vector<UiChSlot>* slots) {
        std::vector<GcCharacter> entries;
        GcCharacter entry{};
        for (uint32_t i = 0; Svc().GcGetCharacter(i, &entry); ++i)
            entries.push_back(entry);
        m_slotCapacity = Capacity();
        UiChSlotsFetch(entries.data(), uint32_t(entries.size()), m_slotCapacity, slots);
        m_charCount = 0;
        for (const UiChSlot& slot : *slots)
            m_charCount += UiChSlotUsed(slot) ? 1 : 0;
        SetSlotCountText();
    }
    std::vector<uint8_t> SavedOrder() const {
        // The length limit bounds how much of the stored text is read.
        return UiChSavedOrderFromPref(Svc().PrefGetString(PREF_STRING_SLOT_ORDER),
                                      SAVED_ORDER_MAX_CHARS);
    }
    static void SaveOrder(const std::vector<uint8_t>& bytes) {
        const std::vector<char16_t> text = UiChSavedOrderToPref(bytes);
        // No length is passed along, so the converted text has to carry its own terminator.
        Svc().PrefSetString(PREF_STRING_SLOT_ORDER, text.data());
    }

    // Tells the parent and the selector row about one slot, in that order, so both hold cards in
    // the same sequence. A null entry stands for an empty slot. The records live on the stack and
    // are valid just for the duration of the calls.
    void AddCard(const GcCharacter* entry, UiCharModel* preview) {
        PregameCharAdded added{entry, preview};
        FrameNotifyParent(FrameId(), UICH_SELECT_NOTIFY_CARD_ADDED, &added, nullptr);
        if (const uint32_t row = Child(UICH_SELECT_CHILD_SELECTOR)) {
            UiCharSelectorAdd add{entry, preview};
            FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_ADD, &add, nullptr);
        }
    }

    // Rebuilds all cards from the client's current list: fetch, sort, tell the parent to start
    // over, clear the row, add the slots one by one, then restore the selection. The parent is
    // notified repeatedly on the way, and the build stops as soon as that has destroyed the
    // screen.
    void BuildList(uint32_t mode) {
        const uint32_t frame = FrameId();
        m_sortMode = mode;
        std::vector<UiChSlot> slots;
        Fetch(&slots);
        const std::vector<uint8_t> saved = SavedOrder();
        std::vector<uint8_t> resave;
        // A false result means the saved order no longer fits the list; the corrected order in
        // resave is then written back.
        if (!UiChSlotsSort(mode, saved.data(), uint32_t(saved.size()), UiChSummaryFactsOf, &slots,
                           &resave))
            SaveOrder(resave);
        FrameNotifyParent(frame, UICH_SELECT_NOTIFY_REBUILT, nullptr, nullptr);
        if (!Alive(frame))
            return;
        if (const uint32_t row = Child(UICH_SELECT_CHILD_SELECTOR))
            FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_CLEAR, nullptr, nullptr);
        for (const UiChSlot& slot : slots) {
            if (UiChSlotUsed(slot)) {
                // The model is created here, lent to both receivers through AddCard and released
                // right after. The entry pointer refers to the local slot vector, so it does not
                // outlive this function.
                UiCharModel* preview = Svc().CharModelCreate();
                AddCard(&slot.entry, preview);
                if (preview)
                    Svc().CharModelRelease(preview);
            } else {
                AddCard(nullptr, nullptr);
            }
            if (!Alive(frame))
                return;
        }
        if (m_selectedChar[0]) {
            // Select copies its argument into m_selectedChar. Handing it that same buffer would
            // make source and destination overlap, hence the temporary copy.
            char16_t name[GC_CHAR_NAME_CHARS];
            StrCopy(name, m_selectedChar, GC_CHAR_NAME_CHARS);
            Select(name, true);
        } else {
            const char16_t* current = Svc().GcGetCurrentCharacterName();
            if (current && current[0]) {
                // No earlier choice exists, so the current character becomes the selection. This
                // branch repeats the steps of Select with the notification included, and tells the
                // parent null when there is no current character either.
                StrCopy(m_selectedChar, current, GC_CHAR_NAME_CHARS);
                ShowInfo(m_selectedChar);
            } else {
                m_selectedChar[0] = 0;
            }
            UpdateButtons();
            FrameNotifyParent(frame, UICH_SELECT_NOTIFY_SELECTED,
                              m_selectedChar[0] ? m_selectedChar : nullptr, nullptr);
            if (!Alive(frame))
                return;
            SendSelectToRow();
        }
        if (!Alive(frame))
            return;
        // The row decides which slot is selected. If there is no row, or it reports a negative
        // slot, slot 0 is remembered.
        int32_t slot = -1;
        if (const uint32_t row = Child(UICH_SELECT_CHILD_SELECTOR))
            FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_GET_SELECTED, nullptr, &slot);
        m_selectedSlot = slot < 0 ? 0 : slot;
    }

    void SendSelectToRow() {
        if (const uint32_t row = Child(UICH_SELECT_CHILD_SELECTOR))
            FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_SELECT,
                         m_selectedChar[0] ? m_selectedChar : nullptr, nullptr);
    }

    // Makes a name the selection, or clears it for null. The member is written first because the
    // button update and the row message both read it. The row is told last, after the test that
    // the parent's reaction left the screen standing.
    void Select(const char16_t* name, bool notify) {
        const uint32_t frame = FrameId();
        if (name)
            StrCopy(m_selectedChar, name, GC_CHAR_NAME_CHARS);
        else
            m_selectedChar[0] = 0;
        if (m_selectedChar[0]) {
            ShowInfo(m_selectedChar);
        } else {
            HideInfo();
        }
        UpdateButtons();
        if (notify) {
            FrameNotifyParent(frame, UICH_SELECT_NOTIFY_SELECTED,
                              m_selectedChar[0] ? m_selectedChar : nullptr, nullptr);
            if (!Alive(frame))
                return;
        }
        SendSelectToRow();
    }

    void HideInfo() {
        // Both children are faded rather than destroyed, so ShowInfo can reuse them. Starting from
        // the present opacity keeps a second call, as Deleted may make, from flashing an already
        // hidden panel.
        for (const uint32_t code : {UICH_SELECT_CHILD_INFO, UICH_SELECT_CHILD_CHAR_RESTRICT})
            if (const uint32_t child = Child(code))
                FrameFadeOpacity(child, FrameGetOpacity(child), 0, FADE_SECONDS, 0);
        m_flags &= ~FLAG_CHAR_RESTRICTED;
    }

    // Shows the panel for a name, creating it on first use and sending it the new name afterwards.
    // The form is applied again after creation so that the new child is included. If the table has
    // no info procedure, the screen works without a panel.
    void ShowInfo(const char16_t* name) {
        uint32_t info = Child(UICH_SELECT_CHILD_INFO);
        if (info) {
            FrameSendMsg(info, UI_CHAR_INFO_MSG_SHOW, const_cast<char16_t*>(name), nullptr);
        } else if (Svc().infoProc) {
            info = FrameCreate(FrameId(), 0, UICH_SELECT_CHILD_INFO, Svc().infoProc,
                               const_cast<char16_t*>(name), u"Info");
            FrameApplyForm(FrameId(), FORM);
            if (info) {
                FrameAddClass(info, InfoBackgroundProc, 0);
                FrameSetLayer(info, 1);
            }
        }
        if (info)
            FrameFadeOpacity(info, 0, 1, FADE_SECONDS, 0);
        // Must follow the panel's update, because the restriction is worked out from what the
        // panel answers about the character it now shows.
        UpdateCharRestriction();
    }

    // Asks the info panel for the shown character's kind, chapter and profession and turns them
    // into a restriction text, 0 meaning none. Without a panel, or while it has no valid summary,
    // no restriction is found.
    void UpdateCharRestriction() {
        const UiCharSelectProcs& svc = Svc();
        uint32_t text = 0;
        uint32_t named = 0;
        if (const uint32_t info = Child(UICH_SELECT_CHILD_INFO)) {
            int32_t valid = 0;
            FrameSendMsg(info, UI_CHAR_INFO_MSG_SUMMARY_VALID, nullptr, &valid);
            if (valid) {
                int32_t pvp = 0, chapter = 0, profession = int32_t(UICH_PROFESSION_NONE);
                FrameSendMsg(info, UI_CHAR_INFO_MSG_IS_PVP, nullptr, &pvp);
                FrameSendMsg(info, UI_CHAR_INFO_MSG_CHAPTER, nullptr, &chapter);
                FrameSendMsg(info, UI_CHAR_INFO_MSG_PROF_PRIMARY, nullptr, &profession);
                UiChRestrictionInput in{};
                in.chapter = uint32_t(chapter);
                in.pvp = uint32_t(pvp);
                in.profession = uint32_t(profession);
                // Access is looked up for the character's own kind alone, and the profession's
                // chapter matters just for PvP characters. Fields left at zero are passed on that
                // way.
                if (in.profession != UICH_PROFESSION_NONE) {
                    if (pvp) {
                        in.pvpAccess = svc.MissionCliGetPvpChapterAccess();
                        in.professionChapter = ConstCharGetProfessionChapter(in.profession);
                    } else {
                        in.pveAccess = svc.MissionCliGetChapterAccess();
                    }
                }
                text = UiChCharacterRestrictionText(in, &named);
            }
        }
        if (text)
            m_flags |= FLAG_CHAR_RESTRICTED;
        else
            m_flags &= ~FLAG_CHAR_RESTRICTED;
        // An account-wide restriction already has its own box, so no second one is shown for the
        // character. The flag above is still kept current.
        if (m_flags & FLAG_ACCOUNT_RESTRICTED)
            return;
        uint32_t box = Child(UICH_SELECT_CHILD_CHAR_RESTRICT);
        if (!text) {
            if (box)
                FrameFadeOpacity(box, 1, 0, FADE_SECONDS, 0);
            return;
        }
        // When the rule names a chapter, its label is inserted into the text; otherwise the text
        // stands alone.
        const char16_t* coded = named ? TextEncode(text, TEXT_PARAM_CODED1,
                                                   TextEncodeId(ConstChapterGetLabel(named)), 0)
                                      : TextEncodeId(text);
        if (!box) {
            box = FrameCreate(FrameId(), 0, UICH_SELECT_CHILD_CHAR_RESTRICT, CtlTextProc,
                              Coded(coded), u"TxtCharRestrict");
            if (box) {
                FrameAddClass(box, UiCtlHintProc, HINT_CLASS_FLAGS);
                FrameSetLayer(box, 1);
            }
            FrameApplyForm(FrameId(), FORM);
        } else {
            CtlTextSetCodedText(box, coded);
        }
        if (box)
            FrameFadeOpacity(box, 0, 1, FADE_SECONDS, 0);
    }

    // Gathers the state into one input and lets UiChButtons decide, so the rules live in a single
    // place. It needs the flags, selection, count and capacity to be current, and missing children
    // are skipped.
    void UpdateButtons() {
        UiChButtonInput in{};
        in.enabled = FrameIsEnabled(FrameId());
        in.restrictedAccount = (m_flags & FLAG_ACCOUNT_RESTRICTED) != 0;
        in.selected = m_selectedChar[0] != 0;
        in.charCount = m_charCount;
        in.slotCapacity = m_slotCapacity;
        const UiChButtonState s = UiChButtons(in);
        // Used for the two pairs of Play and Create buttons. One pair is visible at a time: when
        // playShown is true the normal pair shows and the NoChar pair hides. Both members of a
        // kind get the same enabled state whether visible or not.
        auto set = [this](uint32_t code, bool shown, bool enabled) {
            if (const uint32_t child = Child(code)) {
                FrameShow(child, shown);
                FrameEnable(child, enabled);
            }
        };
        set(UICH_SELECT_CHILD_PLAY, s.playShown, s.playEnabled);
        set(UICH_SELECT_CHILD_CREATE, s.playShown, s.createEnabled);
        set(UICH_SELECT_CHILD_PLAY_NO_CHAR, !s.playShown, s.playEnabled);
        set(UICH_SELECT_CHILD_CREATE_NO_CHAR, !s.playShown, s.createEnabled);
        auto enable = [this](uint32_t code, bool enabled) {
            if (const uint32_t child = Child(code))
                FrameEnable(child, enabled);
        };
        enable(UICH_SELECT_CHILD_DELETE, s.editEnabled);
        enable(UICH_SELECT_CHILD_RENAME, s.editEnabled);
        enable(UICH_SELECT_CHILD_EDIT_ACCOUNT, s.accountEnabled);
        enable(UICH_SELECT_CHILD_LOGOUT, s.accountEnabled);
        enable(UICH_SELECT_CHILD_STATUS, s.playEnabled);
    }

    void PressCreate() {
        // Sent in the button's name, so it arrives in OnNotify like a real click and takes the
        // same path to Create.
        if (const uint32_t create = Child(UICH_SELECT_CHILD_CREATE))
            FrameNotifyParent(create, CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    }

    void Create() {
        // Stays -1 when there is no selector row, which leads to the same fallback as a row with
        // nothing selected.
        int32_t slot = -1;
        if (const uint32_t row = Child(UICH_SELECT_CHILD_SELECTOR))
            FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_GET_SELECTED, nullptr, &slot);
        // A row without a selection creates in the slot chosen last.
        if (slot == -1)
            slot = m_selectedSlot;
        const uint32_t frame = FrameId();
        FrameNotifyParent(frame, UICH_SELECT_NOTIFY_CREATE, Word(uintptr_t(uint32_t(slot))),
                          nullptr);
        // The parent hears the slot first. Forgetting the name afterwards makes the next BuildList
        // start from the current character instead of the old pick.
        if (Alive(frame))
            m_selectedChar[0] = 0;
    }

    void OpenDialog(uint32_t code, FrameProc proc) {
        // An open dialog with the same code is left alone, so repeated presses do not stack
        // dialogs.
        if (!proc || Child(code))
            return;
        if (const uint32_t dlg =
                FrameCreate(FrameId(), STYLES_DIALOG, code, proc, &m_dialogRecord, nullptr))
            FrameAddClass(dlg, UiCtlDlgProc, 0);
    }

    void OnDialogNotify(const FrameNotify* n) {
        // Gives the dialogs their modal behaviour: the screen is disabled from a dialog's creation
        // until its destruction, however it ends.
        if (n->notifyId == FRAME_NOTIFY_CREATED)
            FrameEnable(FrameId(), false);
        else if (n->notifyId == FRAME_NOTIFY_DESTROYING)
            FrameEnable(FrameId(), true);
    }

    void Play() {
        ASSERTMSG(m_selectedChar[0], "m_selectedChar[0]");
        // The entry starts zeroed, so if the lookup fills in nothing the name stays empty and
        // cannot match the non-empty selection. The last character is forced to zero to bound the
        // comparison.
        GcCharacter entry{};
        Svc().GcFindCharacter(m_selectedChar, &entry);
        entry.name[GC_CHAR_NAME_CHARS - 1] = 0;
        // The list may have changed since the pick: a character it no longer has is not asked
        // for, and the player is told instead of waiting on nothing.
        if (StrCmp(entry.name, m_selectedChar, GC_CHAR_NAME_CHARS)) {
            LogMsg(LOG_ERROR, "UI: play with a character the account no longer lists");
            UiScreens().ErrorShowMessageBox(FrameId(), UICH_SELECT_CHILD_ERROR,
                                            UICH_TEXT_CHARACTER_GONE);
            return;
        }
        // This status is checked before the general error: 107 opens the rename dialog, other
        // non-zero values show an error box, and 0 lets play go on.
        if (entry.listValue == STATUS_RENAME_REQUIRED) {
            OpenDialog(UICH_SELECT_CHILD_RENAME_DLG, Svc().renameProc);
            return;
        }
        if (entry.listValue) {
            UiScreens().ErrorShow(FrameId(), UICH_SELECT_CHILD_ERROR, 0, &entry.listValue);
            return;
        }
        // The character is already the current one, so no request is needed and play starts at
        // once.
        const char16_t* current = Svc().GcGetCurrentCharacterName();
        if (current && !StrCmp(current, m_selectedChar, GC_CHAR_NAME_CHARS)) {
            Start();
            return;
        }
        // The screen is locked and the wait dialog put up before the request is sent. Play then
        // continues in OnAppMsg, which undoes both when the result arrives.
        FrameEnable(FrameId(), false);
        FrameCreate(FrameId(), 0, UICH_SELECT_CHILD_CHOICE_WAIT, DlgNetCancelProc, nullptr,
                    nullptr);
        UiMsgPlayState idle = {.w0 = 0, .w1 = 0};
        FrameBroadcastMsg(UI_MSG_PLAY_STATE, &idle, nullptr);
        Svc().GcCharacterNameRequest(m_selectedChar);
    }

    // Hands the chosen character to the parent. It is reached directly from Play or after the
    // server's answer, so it looks the character up again rather than trusting an earlier entry.
    void Start() {
        GcCharacter entry{};
        Svc().GcFindCharacter(m_selectedChar, &entry);
        entry.name[GC_CHAR_NAME_CHARS - 1] = 0;
        // The list may have changed under the choice: never play a character it no longer has.
        if (StrCmp(entry.name, m_selectedChar, GC_CHAR_NAME_CHARS)) {
            LogMsg(LOG_ERROR, "UI: the chosen character is no longer on the account");
            return;
        }
        uint32_t status = 0;
        if (const uint32_t list = Child(UICH_SELECT_CHILD_STATUS)) {
            // A missing list or an index below 0 leaves status 0. Otherwise index 0 gives data 1
            // and index 3 gives data 0, as laid out in STATUS_ITEMS; new items there must stay
            // below the limit asserted next.
            const int32_t index = CtlDropListGetSelection(list);
            if (index >= 0)
                status = CtlDropListGetItemData(list, index);
        }
        ASSERTMSG(status < UICH_FRIEND_STATUSES, "status < FRIEND_STATUSES");
        // The request points at the local entry, so the receiver can use it only during the
        // notification.
        UiPlayRequest play{&entry, MISSIONS, status, 0, 0};
        FrameNotifyParent(FrameId(), UICH_SELECT_NOTIFY_PLAY, &play, nullptr);
    }

    // Handles a pick in the selector row. Selecting comes first, so that the buttons reflect the
    // new choice before an activating pick tests whether they are enabled.
    void Picked(const UiCharSelectorPick& pick) {
        const uint32_t frame = FrameId();
        Select(pick.name, true);
        if (!Alive(frame))
            return;
        m_selectedSlot = int32_t(pick.index) < 0 ? 0 : int32_t(pick.index);
        if (!pick.activate)
            return;
        // An activated card acts like the matching button: a named one presses Play, an empty slot
        // presses Create. Testing the normal buttons is enough, even when the NoChar pair is the
        // visible one, since both pairs share their enabled state.
        if (pick.name && pick.name[0]) {
            if (const uint32_t play = Child(UICH_SELECT_CHILD_PLAY); play && FrameIsEnabled(play))
                FrameNotifyParent(play, CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
        } else if (const uint32_t create = Child(UICH_SELECT_CHILD_CREATE);
                   create && FrameIsEnabled(create)) {
            FrameNotifyParent(create, CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
        }
    }

    void StartDeletion(const char16_t* name) {
        if (!name || !name[0])
            return;
        // The name belongs to the dialog that sent it. The copy keeps the request independent of
        // that memory while frames are being changed.
        char16_t copy[GC_CHAR_NAME_CHARS];
        StrCopy(copy, name, GC_CHAR_NAME_CHARS);
        FrameEnable(FrameId(), false);
        FrameCreate(FrameId(), 0, UICH_SELECT_CHILD_DELETE_WAIT, DlgNetCancelProc, nullptr,
                    nullptr);
        Svc().GcDeleteCharacter(copy);
    }

    void OnDeleteResult(const FrameMsgAppMsg* msg) {
        // As with the choice result, the wait is ended before decoding, so cancelled, failed and
        // unreadable results all return the player to a usable screen.
        DestroyChild(UICH_SELECT_CHILD_DELETE_WAIT);
        FrameEnable(FrameId(), true);
        uint32_t error = 0;
        if (!Words(msg, &error, 1))
            return;
        if (error == RESULT_CANCELLED)
            return;
        if (error != RESULT_DONE) {
            UiScreens().ErrorShow(FrameId(), UICH_SELECT_CHILD_ERROR, APP_MSG_DELETED, &error);
            return;
        }
        char16_t name[GC_CHAR_NAME_CHARS] = {};
        // The name follows the 4-byte result, and Words has already made sure that those 4 bytes
        // exist, so the subtraction cannot wrap. A 24-byte message leaves 20 bytes, or 10
        // characters. Longer names are cut to the buffer and a missing one stays empty.
        const size_t nameBytes = msg->bytes - sizeof error;
        std::memcpy(name, static_cast<const uint8_t*>(msg->data) + sizeof error,
                    nameBytes < sizeof name ? nameBytes : sizeof name);
        name[GC_CHAR_NAME_CHARS - 1] = 0;
        Deleted(name);
    }

    // Brings everything in line after a confirmed deletion: the parent and the row drop the card,
    // the selection is cleared, the saved order is adjusted, and the list is rebuilt at the end.
    void Deleted(const char16_t* name) {
        const uint32_t frame = FrameId();
        // The count here is still the one from before the deletion. Zero means the screen's view
        // disagrees with the report, so it is rebuilt from the client's list instead of being
        // adjusted.
        if (!m_charCount) {
            LogMsg(LOG_ERROR, "UI: a deletion reported with no character listed");
            BuildList(m_sortMode);
            return;
        }
        FrameNotifyParent(frame, UICH_SELECT_NOTIFY_DELETED, const_cast<char16_t*>(name), nullptr);
        if (!Alive(frame))
            return;
        if (const uint32_t row = Child(UICH_SELECT_CHILD_SELECTOR))
            FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_DELETED, const_cast<char16_t*>(name), nullptr);
        if (!Alive(frame))
            return;
        m_selectedChar[0] = 0;
        UpdateButtons();
        HideInfo();
        std::vector<UiChSlot> slots;
        // Fetched after the deletion, so the saved order is worked out from the remaining slots
        // together with the deleted name. It has to be stored before BuildList reads it again.
        Fetch(&slots);
        const std::vector<uint8_t> saved = SavedOrder();
        SaveOrder(UiChSlotsSavedAfterDelete(name, saved.data(), uint32_t(saved.size()), slots));
        // Fetch counted the list after the deletion already.
        if (!m_charCount) {
            m_selectedChar[0] = 0;
            HideInfo();
            UpdateButtons();
            if (const uint32_t row = Child(UICH_SELECT_CHILD_SELECTOR))
                FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_SELECT, nullptr, nullptr);
            // With the last character gone the parent is sent to creation in slot 0. It may close
            // this screen for that; if not, the rebuild below shows the empty list.
            FrameNotifyParent(frame, UICH_SELECT_NOTIFY_CREATE, Word(0), nullptr);
            if (!Alive(frame))
                return;
        }
        BuildList(m_sortMode);
    }

    void Renamed(const UiChRenamed* r) {
        if (!r)
            return;
        // The record belongs to the dialog, so it is copied and both names are terminated before
        // any frame is touched. The pointers sent out below refer to this copy.
        UiChRenamed names = *r;
        names.oldName[GC_CHAR_NAME_CHARS - 1] = 0;
        names.newName[GC_CHAR_NAME_CHARS - 1] = 0;
        const uint32_t frame = FrameId();
        HideInfo();
        ShowInfo(names.newName);
        // Stored before the parent is told, so a query or rebuild set off by the notification
        // already finds the new name selected.
        StrCopy(m_selectedChar, names.newName, GC_CHAR_NAME_CHARS);
        PregameCharRename told{names.oldName, names.newName};
        FrameNotifyParent(frame, UICH_SELECT_NOTIFY_RENAMED, &told, nullptr);
        if (!Alive(frame))
            return;
        if (const uint32_t row = Child(UICH_SELECT_CHILD_SELECTOR)) {
            UiCharSelectorRename rename{names.oldName, names.newName};
            FrameSendMsg(row, UI_CHAR_SELECTOR_MSG_RENAMED, &rename, nullptr);
        }
    }

    // Applies changed account values without rebuilding the character cards. The title and the
    // restriction box exclude each other, so both are removed and the fitting one is created,
    // followed by the form.
    void RefreshAccount() {
        const UiCharSelectProcs& svc = Svc();
        const uint32_t frame = FrameId();
        DestroyChild(UICH_SELECT_CHILD_TITLE);
        DestroyChild(UICH_SELECT_CHILD_ACCT_RESTRICT);
        if (svc.GcGetAccountAccessA(0)) {
            m_flags &= ~FLAG_ACCOUNT_RESTRICTED;
            CreateTitle();
        } else {
            m_flags |= FLAG_ACCOUNT_RESTRICTED;
            CreateAccountRestriction();
        }
        FrameApplyForm(frame, FORM);
        const uint32_t capacity = Capacity();
        // Adds empty cards just for the slots gained: going from 4 to 6 runs for 4 and 5. An equal
        // or smaller capacity adds none. The member is updated after the loop, because the loop
        // starts from its old value.
        for (uint32_t i = m_slotCapacity; i < capacity; ++i) {
            AddCard(nullptr, nullptr);
            if (!Alive(frame))
                return;
        }
        SetRenameUsable(svc.GcGetAccountValue(UICH_ACCOUNT_VALUE_RENAMES) !=
                        svc.GcGetAccountCount());
        m_slotCapacity = capacity;
        SetSlotCountText();
        // Last, because it reads both the restriction flag and the capacity set above.
        UpdateButtons();
    }

    // Used slots as of the last Fetch, not the number of cards, which includes empty slots.
    uint32_t m_charCount = 0;
    // Rounds left for the two fading children; -1 until one of them reports a count.
    int32_t m_fadeCount = -1;
    uint32_t m_flags = 0;
    uint32_t m_purchaseValue = 0;
    uint32_t m_purchaseShown = 0;
    // Empty means no selection. Names are copied in with the limit GC_CHAR_NAME_CHARS, which must
    // therefore not exceed this size.
    char16_t m_selectedChar[64] = {};
    // Kept at 0 or above by both places that write it, so it can serve as the fallback slot for
    // creation.
    int32_t m_selectedSlot = 0;
    uint32_t m_slotCapacity = 0;
    // Mode of the latest build, for rebuilds that do not come from the sort control.
    uint32_t m_sortMode = 0;
    // The dialogs' create parameter: its first word points to the selected name.
    const char16_t* m_dialogRecord = nullptr;
};

} // namespace uicharselect
} // namespace

// Frame procedure of the screen. The five messages listed go straight to ClassMsg, and the rest
// pass through UiCtlProc, which handles them for the control class.
int UiCharSelectProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uicharselect;
    switch (hdr->msgId) {
    case UICH_SELECT_MSG_GET_SLOT:
    case UICH_SELECT_MSG_SELECT_AND_PLAY:
    case UICH_SELECT_MSG_SELECT:
    case UI_MSG_ACCOUNT_STATE:
    case UI_MSG_PURCHASE_VALUE:
        // Without an instance behind the frame there is nothing to ask, so the message is reported
        // as not handled.
        if (!hdr->param || !*hdr->param)
            return 0;
        return static_cast<CCharSelect*>(CUiCtl::GetInstance(hdr))->ClassMsg(hdr->msgId, p1, p2);
    default:
        return UiCtlProc<CCharSelect>(hdr, p1, p2);
    }
}

// Stores the pointer without copying the table, so the caller must keep it alive while it is
// installed. Null brings back the built-in table.
void UiCharSelectInstall(const UiCharSelectProcs* procs) {
    uicharselect::s_procs = procs ? procs : &uicharselect::DEFAULTS;
}

// Returns the built-in table even while another is installed, so a caller can copy it and replace
// single entries.
const UiCharSelectProcs& UiCharSelectDefaults() {
    return uicharselect::DEFAULTS;
}
