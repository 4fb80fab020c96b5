/*
 * Runs the log-in screen as one frame that builds its children on creation and then reacts to
 * their notices and to application messages. OnNotify sorts notices by child code and turns codes
 * 10 to 16 back into dialog numbers for OnDialog. Accepted credentials are copied into
 * m_loginResult, which later steps read: e-mail validation first, then AgreementStep,
 * SecurityCardStep and Complete, which notifies the parent. Each step either opens a dialog, and
 * the chain resumes from that dialog's notice, or falls through to the next. Dialogs that are
 * refused or cannot be opened lead back to ShowLogin, after a logout or a cancelled request.
 */
#include "ui/account/actfrlogin.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "net/cli/gcaccount.h"
#include "ui/account/actdlglogin.h"
#include "ui/account/actservices.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlsmall.h"
#include "ui/root/uiart.h"
#include "ui/root/uistate.h"

#include <cstring>

namespace {
namespace actfrlogin {

constexpr uint32_t PREF_FLAG_HIDE_UI = 20;
constexpr uint32_t NO_TEXT = 100298;
constexpr int32_t REGION_KOREA = 1;
constexpr uint32_t TERRITORY_UNKNOWN = 0xFFFFFFFF;
constexpr uint32_t LANGUAGE_CHINESE_TRADITIONAL = 6;
constexpr uint32_t LANGUAGE_CHINESE_SIMPLIFIED = 7;
constexpr uint32_t CANCEL_LOGIN = 1;

constexpr uint32_t APP_MSG_TERRITORY = 10;
constexpr uint32_t APP_MSG_MOTD = 51;
constexpr uint32_t APP_MSG_CARD_RESULT = 191;
constexpr uint32_t UI_MSG_OPTIONS = 0x1000016D;

constexpr uint32_t TEXT_OPTIONS = 1345;
constexpr uint32_t TEXT_RATING = 73187;
constexpr uint32_t TEXT_ADDRESS_CHANGED = 315;
constexpr uint32_t TEXT_MAIL_SENT = 338;
constexpr uint32_t OPTIONS_STYLES = 0x20000;
constexpr uint32_t RATING_TEXT_STYLES = 0x4000;
constexpr uint32_t RATING_TEXT_STYLE = 7;
constexpr uint32_t RATING_TEXT_EFFECTS = 8;
constexpr uint32_t HIDE_UI_BORDER_FLAGS = 4;
// One past the last dialog number, so the panel cannot be mistaken for a dialog when its owner is
// reported missing.
constexpr uint32_t MOTD_ROW = DIALOGS; // the panel's row in the missing-owner log
// The logos: 512 x 256 for the Chinese languages, 512 x 128 for the others.
constexpr uint32_t LOGO_TALL_ART = 106034;
constexpr uint32_t LOGO_WIDE_ART = 106035;
constexpr float LOGO_WIDTH = 512;
constexpr unsigned LOGO_LAYER = 5;
constexpr unsigned BOTTOM_BAR_LAYER = 1;
// The rating art (256 x 128) is cut into four 64 x 128 images; the icon is the third.
constexpr uint32_t RATING_ART = 106033;
constexpr Coord2u RATING_ART_DIMS = {256, 128};
constexpr uint32_t RATING_IMAGES = 4;
constexpr uint32_t RATING_ICON_IMAGE = 2;
constexpr uint32_t RATING_BORDER_ART = 106036; // 128 x 128, drawn as a grid
constexpr unsigned RATING_BORDER_LAYER = 0;    // under the picture's layer
constexpr FrameInsets RATING_REASON_INSETS = {.left = 9, .bottom = 3, .right = 9, .top = 10};

// The values overlap, so a notice means something only together with its sender: 8 is "continue"
// from the validation dialog but "passed" from the log-in dialog, and 9 is "mail sent" from the
// one and "choose an account" from the other.
enum : uint32_t {
    NOTIFY_OK = 6,
    NOTIFY_OTHER = 7,
    NOTIFY_CONTINUE = 8,
    NOTIFY_MAIL_SENT = 9,
    LOGIN_NOTIFY_PASSED = 8,
    LOGIN_NOTIFY_CHOOSE_ACCOUNT = 9,
};

// What ActFrOpenDialog needs to build a dialog besides its procedure: the child's name, the text
// id of its title and the flags given to the dialog class.
struct DialogRow {
    const char16_t* name;
    uint32_t title;
    uint32_t classFlags;
};
// Indexed by the DLG_ number, so the rows must stay in the order of that enum:
// DLG_VALIDATION_ERROR is 4 and finds the fifth row. The last row, for DLG_SECONDARY_AUTH, has no
// name.
constexpr DialogRow DIALOG_ROWS[DIALOGS] = {
    {u"Eula", 292, 0},   {u"Login", 173, 0},           {u"MatrixCard", 58760, 0},
    {u"Rename", 311, 0}, {u"ValidationError", 333, 0}, {u"ChooseAccount", 1, 0},
    {nullptr, 1, 0},
};
static_assert(sizeof DIALOG_ROWS / sizeof DIALOG_ROWS[0] == DIALOGS);

// Apart from the log-in dialog's, the procedures come from the installed services and may be null,
// which ActFrOpenDialog checks. The default case serves DLG_SECONDARY_AUTH; numbers outside the
// table are caught by the caller's assertion.
FrameProc DialogProc(uint32_t dialog) {
    const ActProcs& act = ActServices();
    switch (dialog) {
    case DLG_EULA:
        return act.eulaProc;
    case DLG_LOGIN:
        return ActDlgLoginProc;
    case DLG_MATRIX_CARD:
        return act.matrixCardProc;
    case DLG_RENAME:
        return act.renameProc;
    case DLG_VALIDATION_ERROR:
        return act.validationErrorProc;
    case DLG_CHOOSE_ACCOUNT:
        return act.chooseAccountProc;
    default:
        return act.secondaryAuthProc;
    }
}

// Packs a plain number into a pointer-sized message parameter. The receiver must read it back as a
// number and not follow it.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
// Dialogs 0 to 6 become child codes 10 to 16, clear of the fixed children, which use 0 to 9.
uint32_t Code(uint32_t dialog) {
    return dialog + ACTFR_DIALOG_CODE_FIRST;
}
// The message's first word; false (and logged) when the message is too short to hold it.
bool FirstWord(const FrameMsgAppMsg* msg, uint32_t* word) {
    *word = 0;
    if (!msg->data || msg->bytes < sizeof *word) {
        LogMsg(LOG_ERROR, "UI: application message %u of %u bytes has no word", msg->code,
               msg->bytes);
        return false;
    }
    // Copied bytewise, so the message data need not be aligned for a 32-bit read.
    memcpy(word, msg->data, sizeof *word);
    return true;
}
// dst may be src: a record terminated in place.
void Terminated(char16_t* dst, const char16_t* src, uint32_t chars) {
    // Copying a buffer onto itself with memcpy is undefined, so the in-place case only writes the
    // terminator.
    if (dst != src)
        memcpy(dst, src, chars * sizeof(char16_t));
    // The last place is overwritten even when it held text: 64 chars keep at most 63. chars must
    // be at least 1, and src must have that many chars to read.
    dst[chars - 1] = 0;
}

// The bottom bar: the bar art behind everything, taking no mouse hits.
int BottomBarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->frameId) {
        if (hdr->msgId == FRAME_MSG_CREATE) {
            FrameSetMouseFlags(hdr->frameId, 0, UINT32_MAX);
        } else if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT) {
            const auto* p = static_cast<const FrameUpdateContentParams*>(p1);
            // The mask has one bit per layer being redrawn; layer 1 is the bit with value 2. Other
            // layers are left to the base procedure.
            if (p && (p->layerMask & (1u << BOTTOM_BAR_LAYER)))
                UiArtSetLoadingBar(hdr->frameId, p->size, BOTTOM_BAR_LAYER);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The rating reasons' border: a grid around the picture, reaching further up than down.
int RatingReasonBorderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT && p1) {
        const auto* p = static_cast<const FrameUpdateContentParams*>(p1);
        if (p->layerMask & (1u << RATING_BORDER_LAYER)) {
            // Frame coordinates grow upward, so y1 is the upper edge. An outer rectangle of {-9,
            // -3, 109, 60} gives a grid of {-12, -8, 112, 72}: 5 further down and 12 further up.
            const Rect2f& r = p->outerRect;
            UiCtlArtGrid(hdr->frameId, Rect2f{r.x0 - 3, r.y0 - 5, r.x1 + 3, r.y1 + 12},
                         RATING_BORDER_ART, Coord2u{128, 128}, UI_ART_TEX, RATING_BORDER_LAYER);
        }
    } else if (hdr->msgId == FRAME_MSG_GET_INSETS && p2) {
        *static_cast<FrameInsets*>(p2) = RATING_REASON_INSETS;
        // Returns without calling the base procedure, which could otherwise replace the insets
        // just written.
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The state behind one log-in frame. Children are looked up by code whenever they are needed
// instead of being remembered, so a dialog that has been destroyed leaves no stale id here.
class CLoginFrame : public CUiCtl {
  public:
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (!p || !(p->layerMask & (1u << LOGO_LAYER)))
            return;
        const ActProcs& act = ActServices();
        // Asked again at every redraw, so a language change needs no more than an invalidation to
        // bring up the right logo.
        const ActLogo logo = ActFrLogoFor(act.TextGetLanguage(), act.OsGetUserLanguage());
        // Frame coordinates grow upward: the logo hangs from the top edge, raised by the offset.
        const float left = (p->size.x - LOGO_WIDTH) / 2;
        // In a frame 1024 x 768 the wide logo has offset -18 and height 128: its top is at 750,
        // its bottom at 622, and it spans 256 to 768 across. A positive offset pushes the top edge
        // out of the frame.
        const float top = p->size.y + logo.offset;
        const Rect2f at{left, top - logo.height, left + LOGO_WIDTH, top};
        const uint32_t art = logo.height > 128 ? LOGO_TALL_ART : LOGO_WIDE_ART;
        UiCtlArtPlain(FrameId(), at, art, Coord2u{uint32_t(LOGO_WIDTH), uint32_t(logo.height)},
                      UI_ART_TEX, LOGO_LAYER);
    }
    // The log-in dialog must exist before ShowLogin can show and focus it, and the region must be
    // read before UpdateRating decides on the rating notice.
    void OnCreate(void* const* record) override {
        const uint32_t frame = FrameId();
        const ActProcs& act = ActServices();
        if (const uint32_t hide =
                FrameCreate(frame, 0, ACTFR_CHILD_HIDE_UI, UiCtlHideUiProc, nullptr, u"HideUi")) {
            FrameAddClass(hide, UiCtlHoverFadeProc, 0);
            FrameAddClass(hide, UiCtlBorderProc, HIDE_UI_BORDER_FLAGS);
            // The toggle starts unpressed unless told otherwise, so the saved preference is
            // pressed into it here; OnNotify writes later changes back.
            if (act.PrefGetFlag(PREF_FLAG_HIDE_UI))
                FrameSendMsg(hide, CTLBTN_MSG_SET_CHECKED, Word(1), nullptr);
        }
        // The first word of the record is this frame's own create parameter, which goes to the
        // log-in dialog as it is.
        ActFrOpenDialog(frame, DLG_LOGIN, 0, record[0]);
        FrameCreate(frame, OPTIONS_STYLES, ACTFR_CHILD_OPTIONS, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_OPTIONS)), u"OptionsBtn");
        if (const uint32_t bar = FrameCreate(frame, 0, ACTFR_CHILD_BOTTOM_BAR, BottomBarProc,
                                             nullptr, u"BottomBar"))
            FrameSetLayer(bar, -1);
        // -1 means the system gave no country group. It becomes 0, which selects no rating notice.
        const int32_t group = act.OsGetCountryGroup();
        m_countryGroup = group == -1 ? 0 : group;
        FrameRegisterMsg(frame, FRAME_MSG_APP_MSG);
        const int32_t region = act.AuthGetTerritory();
        // When the territory is not known yet, m_region stays -1 and UpdateRating falls back on
        // the country group until a territory message arrives.
        if (region != -1)
            m_region = region;
        UpdateRating();
        m_emailStatus = 0;
        ShowLogin();
        // The same check guards the message handler, so whichever comes first makes the panel and
        // there is never a second one under this code.
        if (!Child(ACTFR_CHILD_MOTD))
            CreateMotd();
        // Applied once the children above exist. The methods here that add children later apply
        // the form again themselves.
        FrameApplyForm(frame, u"ActFrLogin");
        FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
    }
    // The redraw makes OnUpdateContent choose the logo again for the new language.
    void OnLanguage(const FrameMsgLanguage*) override { FrameInvalidateContent(FrameId()); }
    // Showing the frame also brings back the log-in dialog and gives it the focus; hiding it
    // changes nothing in the children.
    void OnShow(bool shown) override {
        if (shown)
            ShowLogin();
    }
    void OnAppMsg(const FrameMsgAppMsg* msg) override {
        switch (msg->code) {
        case APP_MSG_TERRITORY: {
            uint32_t region = 0;
            // A message without its word leaves the region and the rating notice as they were.
            if (!FirstWord(msg, &region))
                break;
            m_region = int32_t(region);
            UpdateRating();
            break;
        }
        case APP_MSG_MOTD:
            if (!Child(ACTFR_CHILD_MOTD))
                CreateMotd();
            break;
        case APP_MSG_CARD_RESULT: {
            // Only the answer of an open security card can finish a log-in.
            const uint32_t card = Child(Code(DLG_MATRIX_CARD));
            if (!card) {
                LogMsg(LOG_ERROR, "UI: security-card result without a security card ignored");
                break;
            }
            // The card was disabled when its answer was sent. It is enabled before the word is
            // read, so that a message too short to hold one still leaves the card usable.
            FrameEnable(card, true);
            // A result without its error word is no answer: the card is asked again.
            uint32_t error = 0;
            if (!FirstWord(msg, &error))
                break;
            if (error) {
                // The card stays open under the error. Acknowledging the error arrives as a notice
                // from ACTFR_CHILD_ERROR_ABANDON, which closes both and logs out.
                UiScreens().ErrorShow(FrameId(), ACTFR_CHILD_ERROR_ABANDON, APP_MSG_CARD_RESULT,
                                      &error);
                break;
            }
            FrameDestroy(card);
            Complete();
            break;
        }
        default:
            break;
        }
    }
    void OnNotify(const FrameNotify* n) override {
        if (n->notifyId < FRAME_NOTIFY_EX)
            return; // the frame system's own notices about the children
        const ActProcs& act = ActServices();
        switch (n->code) {
        case ACTFR_CHILD_HIDE_UI:
            if (n->notifyId == CTLBTN_NOTIFY_CHECKED || n->notifyId == CTLBTN_NOTIFY_UNCHECKED)
                act.PrefSetFlag(PREF_FLAG_HIDE_UI, n->notifyId == CTLBTN_NOTIFY_CHECKED ? 1 : 0);
            break;
        case ACTFR_CHILD_OPTIONS:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                act.UiBroadcast(UI_MSG_OPTIONS);
            break;
        case ACTFR_CHILD_ERROR_CONTINUE:
            // This child is the "mail sent" message of OnValidation; its acknowledgement takes up
            // the log-in at the step after validation.
            if (n->notifyId == NOTIFY_OK)
                AgreementStep();
            break;
        case ACTFR_CHILD_ERROR_ABANDON:
            if (n->notifyId == NOTIFY_OK) {
                DestroyChild(ACTFR_CHILD_ERROR_ABANDON);
                DestroyChild(Code(DLG_MATRIX_CARD));
                act.GcLogout();
                ShowLogin();
            }
            break;
        default:
            // Maps the child code back to a dialog number, 14 to DLG_VALIDATION_ERROR for example.
            // Codes from 17 up belong to no dialog and are dropped.
            if (n->code >= ACTFR_DIALOG_CODE_FIRST && n->code < Code(DIALOGS))
                OnDialog(n->code - ACTFR_DIALOG_CODE_FIRST, n);
            break;
        }
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // Does nothing when there is no such child, so callers can close a dialog without asking first
    // whether it is open.
    void DestroyChild(uint32_t code) {
        if (const uint32_t child = Child(code))
            FrameDestroy(child);
    }
    uint32_t Open(uint32_t dialog, void* param) {
        return ActFrOpenDialog(FrameId(), dialog, 0, param);
    }
    // Hides the log-in dialog without destroying it, so ShowLogin can bring the same one back.
    // With motd false the panel is left as it is, which the validation and rename dialogs use.
    void HideLogin(bool motd) {
        if (const uint32_t login = Child(Code(DLG_LOGIN)))
            FrameShow(login, false);
        if (const uint32_t panel = Child(ACTFR_CHILD_MOTD); panel && motd)
            FrameShow(panel, false);
    }
    // The common way back from the follow-up dialogs. It undoes both effects of HideLogin and also
    // enables the dialog and gives it the focus.
    void ShowLogin() {
        if (const uint32_t login = Child(Code(DLG_LOGIN))) {
            FrameShow(login, true);
            FrameEnable(login, true);
            FrameSetFocus(login);
        }
        if (const uint32_t panel = Child(ACTFR_CHILD_MOTD))
            FrameShow(panel, true);
    }
    // For leaving after the credentials were accepted: the session must be ended before another
    // log-in is offered. Requests still under way are cancelled with GcCancelRequests instead.
    void LogoutAndShowLogin() {
        ActServices().GcLogout();
        ShowLogin();
    }
    void CreateMotd() {
        const FrameProc proc = ActServices().motdProc;
        if (!proc) {
            ActServicesMissingDialog(MOTD_ROW);
            return;
        }
        const uint32_t panel = FrameCreate(FrameId(), 0, ACTFR_CHILD_MOTD, proc, nullptr, u"Motd");
        FrameApplyForm(FrameId(), u"ActFrLogin");
        // The secondary authentication dialog is opened with the panel hidden, so a panel that
        // arrives meanwhile must start hidden too. ShowLogin shows it later.
        if (panel && Child(Code(DLG_SECONDARY_AUTH)))
            FrameShow(panel, false);
    }
    // Brings the three rating children in line with the effective region: the reported territory,
    // or the country group while that is -1. A territory of 0 counts as reported and overrides a
    // country group of 1.
    void UpdateRating() {
        const int32_t region = m_region == -1 ? m_countryGroup : m_region;
        const uint32_t rating = Child(ACTFR_CHILD_RATING);
        // The icon carries the region it was built for. If that has not changed, the notice stays
        // as it is, for instance when country group 1 is followed by a report of territory 1.
        if (rating && int32_t(FrameGetUserData(rating)) == region)
            return;
        for (const uint32_t code :
             {ACTFR_CHILD_RATING, ACTFR_CHILD_RATING_REASON, ACTFR_CHILD_RATING_TEXT})
            DestroyChild(code);
        if (region == REGION_KOREA) {
            const uint32_t frame = FrameId();
            if (const uint32_t reason = FrameCreate(frame, 0, ACTFR_CHILD_RATING_REASON, CtlImgProc,
                                                    nullptr, u"RatingKoreaReason")) {
                FrameAddClass(reason, RatingReasonBorderProc, 0);
                if (HANDLE material =
                        UiArtPictureMaterial(RATING_ART, 0, false, UI_ART_TEX.op, 0, 0)) {
                    const float natural[2] = {float(RATING_ART_DIMS.x), float(RATING_ART_DIMS.y)};
                    const float uvSize[2] = {1, 1}, uvPos[2] = {0, 0};
                    // A UV size of 1 x 1 from position 0 shows the whole 256 x 128 picture, unlike
                    // the icon below, which is one slice of it.
                    CtlImgSetImage(reason, material, natural, uvSize, uvPos);
                    HandleClose(material);
                }
            }
            if (const uint32_t icon = FrameCreate(frame, 0, ACTFR_CHILD_RATING, CtlImageListProc,
                                                  nullptr, u"RatingKorea")) {
                // Read back by the check at the top of this method to tell whether the notice is
                // still right.
                FrameSetUserData(icon, uintptr_t(REGION_KOREA));
                // 256 / 4 gives images 64 wide and 128 high; index 2 is the one spanning 128 to
                // 192.
                const Coord2u image = {RATING_ART_DIMS.x / RATING_IMAGES, RATING_ART_DIMS.y};
                if (HANDLE list = UiCtlArtImageList(0, UI_ART_TEX.op, 0, image, RATING_ART_DIMS,
                                                    RATING_ART, RATING_IMAGES)) {
                    CtlImageListSetImage(icon, list, RATING_ICON_IMAGE);
                    HandleClose(list);
                }
            }
            if (const uint32_t text = FrameCreate(
                    frame, RATING_TEXT_STYLES, ACTFR_CHILD_RATING_TEXT, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_RATING)), u"RatingKoreaTxt")) {
                CtlTextSetEffects(text, RATING_TEXT_EFFECTS);
                FrameSetTextStyle(text, RATING_TEXT_STYLE);
            }
        }
        // Also needed when children were only removed or none were built, since the set of
        // children may have changed.
        FrameApplyForm(FrameId(), u"ActFrLogin");
    }
    // Disables the frame before telling the parent, so the screen takes no more input once the
    // log-in is done. The parent gets a pointer to a local word, good only during the call; the
    // record whose address it holds lives as long as this frame.
    void Complete() {
        FrameEnable(FrameId(), false);
        uintptr_t address = reinterpret_cast<uintptr_t>(&m_loginResult);
        FrameNotifyParent(FrameId(), ACTFR_NOTIFY_LOGGED_IN, &address, nullptr);
    }
    // Asks for the agreement only if the home territory is known, has a non-zero version and that
    // version differs from the accepted one. Otherwise it goes straight on to the security card.
    void AgreementStep() {
        const ActProcs& act = ActServices();
        const uint32_t home = act.GcGetHomeTerritory();
        if (home != TERRITORY_UNKNOWN) {
            const uint32_t version = act.EulaGetVersion(home);
            // Only the low byte holds the accepted version: 0x105 counts as 5 and matches a
            // current version of 5.
            if (version && version != (m_loginResult.byteValue & 0xFF)) {
                HideLogin(true);
                if (Open(DLG_EULA, Word(home)))
                    return;
                // Without the agreement the account cannot go on.
                LogoutAndShowLogin();
                return;
            }
        }
        SecurityCardStep();
    }
    void SecurityCardStep() {
        if (m_loginResult.has34) {
            HideLogin(true);
            // The dialog is given a pointer into m_loginResult, not a copy; the frame owns that
            // memory and outlives its child.
            if (!Open(DLG_MATRIX_CARD, m_loginResult.bytes34))
                LogoutAndShowLogin();
            return;
        }
        Complete();
    }
    // n->code is the child code of the dialog that sent the notice, so DestroyChild(n->code)
    // closes the sender. What a dialog's param1 points to has to be read before that.
    void OnDialog(uint32_t dialog, const FrameNotify* n) {
        const ActProcs& act = ActServices();
        switch (dialog) {
        case DLG_LOGIN:
            OnLoginDialog(n);
            break;
        case DLG_EULA:
            if (n->notifyId == NOTIFY_OK) {
                DestroyChild(n->code);
                // Here param1 is the number itself and not an address, so it can be read after the
                // dialog is gone. Only the low byte is sent: 0x107 becomes 7.
                act.GcAuthCommand38(uint32_t(reinterpret_cast<uintptr_t>(n->param1)) & 0xFF);
                SecurityCardStep();
            } else if (n->notifyId == NOTIFY_OTHER) {
                DestroyChild(n->code);
                LogoutAndShowLogin();
            }
            break;
        // The codes are not those of the agreement: NOTIFY_OTHER brings an answer to send, while
        // NOTIFY_OK gives up and logs out. A sent answer disables the card until
        // APP_MSG_CARD_RESULT arrives.
        case DLG_MATRIX_CARD:
            if (n->notifyId == NOTIFY_OTHER) {
                // An answer that could not be sent gets no result: the card stays open for
                // another try.
                if (act.GcFriendLogin(static_cast<const char16_t*>(n->param1)))
                    FrameEnable(n->frameId, false);
            } else if (n->notifyId == NOTIFY_OK) {
                DestroyChild(n->code);
                LogoutAndShowLogin();
            }
            break;
        case DLG_RENAME:
            if (n->notifyId == NOTIFY_OK) {
                // Copied before the dialog is destroyed, as the record may belong to it. Without a
                // record both addresses stay empty.
                ActAddressChange change{};
                if (n->param1)
                    memcpy(&change, n->param1, sizeof change);
                Terminated(change.oldAddress, change.oldAddress, 64);
                Terminated(change.newAddress, change.newAddress, 64);
                DestroyChild(n->code);
                act.GcLogout();
                // The fields are cleared before the dialog is shown again, since the log-in has to
                // start afresh after the address change.
                if (const uint32_t login = Child(Code(DLG_LOGIN)))
                    FrameSendMsg(login, ACTDLG_MSG_CLEAR_ALL, nullptr, nullptr);
                ShowLogin();
                ActShowMessage(FrameId(), ACTFR_CHILD_MESSAGE, TEXT_ADDRESS_CHANGED,
                               change.oldAddress, change.newAddress, false);
            } else if (n->notifyId == NOTIFY_OTHER) {
                DestroyChild(n->code);
                LogoutAndShowLogin();
            }
            break;
        case DLG_VALIDATION_ERROR:
            OnValidation(n);
            break;
        case DLG_CHOOSE_ACCOUNT:
            if (n->notifyId == NOTIFY_OK) {
                char16_t name[GC_ACCOUNT_NAME_CHARS] = {};
                if (n->param1)
                    Terminated(name, static_cast<const char16_t*>(n->param1),
                               GC_ACCOUNT_NAME_CHARS);
                // The name was copied and cut to fit its buffer, so it is still good after the
                // dialog closes; a missing one is passed on as an empty string.
                act.GcSetAccountEmail(name);
                DestroyChild(n->code);
                ShowLogin();
            } else if (n->notifyId == NOTIFY_OTHER) {
                DestroyChild(n->code);
                act.GcCancelRequests(CANCEL_LOGIN);
                ShowLogin();
            }
            break;
        // The one notice handled here abandons the request. Success does not come from this
        // dialog: the log-in dialog reports accepted credentials, and OnLoginDialog then closes
        // this one.
        case DLG_SECONDARY_AUTH:
            if (n->notifyId == NOTIFY_OK) {
                DestroyChild(n->code);
                act.GcCancelRequests(CANCEL_LOGIN);
                ShowLogin();
            }
            break;
        default:
            break;
        }
    }
    void OnLoginDialog(const FrameNotify* n) {
        switch (n->notifyId) {
        case ACTDLG_NOTIFY_ACCEPTED: {
            const auto* accepted = static_cast<const ActLoginAccepted*>(n->param1);
            if (!accepted || !accepted->result)
                return;
            // A copy, because the reported record belongs to the sender, while later steps read it
            // after this notice has returned.
            m_loginResult = *accepted->result;
            m_emailStatus = accepted->emailStatus;
            // Done before the next step is chosen, so the dialog is closed whichever way the
            // log-in goes on.
            DestroyChild(Code(DLG_SECONDARY_AUTH));
            if (m_emailStatus == GC_MAIL_VALIDATION_REJECTED ||
                m_emailStatus == GC_MAIL_VALIDATION_RETURNED) {
                HideLogin(false);
                // Passes on the whole accepted record, result and e-mail status together, as the
                // create parameter.
                if (!Open(DLG_VALIDATION_ERROR, n->param1))
                    LogoutAndShowLogin();
                return;
            }
            AgreementStep();
            break;
        }
        case LOGIN_NOTIFY_PASSED:
            FrameNotifyParent(FrameId(), ACTFR_NOTIFY_PASSED, nullptr, nullptr);
            break;
        case LOGIN_NOTIFY_CHOOSE_ACCOUNT:
            HideLogin(true);
            DestroyChild(Code(DLG_SECONDARY_AUTH));
            if (!Open(DLG_CHOOSE_ACCOUNT, nullptr)) {
                // No credentials have been accepted at this point, so the pending request is
                // cancelled rather than a session logged out.
                ActServices().GcCancelRequests(CANCEL_LOGIN);
                ShowLogin();
            }
            break;
        case ACTDLG_NOTIFY_SECONDARY_AUTH:
            HideLogin(true);
            if (!Open(DLG_SECONDARY_AUTH, n->param1)) {
                ActServices().GcCancelRequests(CANCEL_LOGIN);
                ShowLogin();
            }
            break;
        default:
            break;
        }
    }
    // Every handled choice closes the validation dialog first. From there it leads to the rename
    // dialog, back to the log-in, on to the agreement, or to a message whose acknowledgement goes
    // on to the agreement.
    void OnValidation(const FrameNotify* n) {
        switch (n->notifyId) {
        case NOTIFY_OK:
            DestroyChild(n->code);
            HideLogin(false);
            if (!Open(DLG_RENAME, nullptr))
                LogoutAndShowLogin();
            break;
        case NOTIFY_OTHER:
            DestroyChild(n->code);
            LogoutAndShowLogin();
            break;
        case NOTIFY_CONTINUE:
            DestroyChild(n->code);
            AgreementStep();
            break;
        case NOTIFY_MAIL_SENT: {
            DestroyChild(n->code);
            ShowLogin();
            // The result's name fills its field: a name of the full length keeps its last char.
            char16_t account[GC_ACCOUNT_NAME_CHARS + 1] = {};
            memcpy(account, m_loginResult.accountName, sizeof m_loginResult.accountName);
            ActShowMessage(FrameId(), ACTFR_CHILD_ERROR_CONTINUE, TEXT_MAIL_SENT, account, nullptr,
                           false);
            break;
        }
        default:
            break;
        }
    }

    // The territory reported by the service or by a message; -1 until one is known.
    int32_t m_region = -1;
    int32_t m_countryGroup = 0;
    // Must stay in place while the frame lives: the security card and the parent are handed
    // addresses into it. Each accepted log-in overwrites it.
    GcLoginResult m_loginResult{};
    uint32_t m_emailStatus = 0;
};

} // namespace actfrlogin
} // namespace

// A match in either language is enough, and Traditional is tested first, so text 7 with user 6
// gives the Traditional logo. A user language of -1 matches neither.
ActLogo ActFrLogoFor(uint32_t textLanguage, int32_t userLanguage) {
    using namespace actfrlogin;
    const auto either = [&](uint32_t language) {
        return textLanguage == language || userLanguage == int32_t(language);
    };
    if (either(LANGUAGE_CHINESE_TRADITIONAL))
        return ActLogo{256, 0};
    if (either(LANGUAGE_CHINESE_SIMPLIFIED))
        return ActLogo{256, 26};
    return ActLogo{128, -18};
}

uint32_t ActFrOpenDialog(uint32_t frame, uint32_t dialog, uint32_t styles, void* createParam) {
    using namespace actfrlogin;
    // The number indexes DIALOG_ROWS below, so it must be in range.
    ASSERTMSG(dialog < DIALOGS, "dialog < DIALOGS");
    const uint32_t code = Code(dialog);
    // A dialog reached again through a server's message replaces the one still open.
    if (const uint32_t old = FrameGetChild(frame, code)) {
        LogMsg(LOG_ERROR, "UI: log-in dialog %u opened twice; the first one goes", dialog);
        FrameDestroy(old);
    }
    // Looked up only after the old dialog is gone: if the procedure is missing, no dialog is left
    // under this code and the caller gets 0.
    const FrameProc proc = DialogProc(dialog);
    if (!proc) {
        ActServicesMissingDialog(dialog);
        return 0;
    }
    const DialogRow& row = DIALOG_ROWS[dialog];
    const uint32_t child = FrameCreate(frame, styles, code, proc, createParam, row.name);
    if (!child)
        return 0;
    FrameAddClass(child, UiCtlDlgProc, row.classFlags);
    // A row opts out of a title by holding an id of NO_TEXT or higher.
    if (row.title < NO_TEXT)
        FrameSetTitle(child, TextEncodeId(row.title));
    FrameApplyForm(frame, u"ActFrLogin");
    return child;
}

// Does nothing when the frame has no log-in dialog. The text is only lent for the call; the cast
// is needed because message parameters are not const.
void ActFrLoginAutoFill(uint32_t loginFrame, const char16_t* password) {
    if (const uint32_t login = FrameGetChild(loginFrame, actfrlogin::Code(DLG_LOGIN)))
        FrameSendMsg(login, ACTDLG_MSG_LOGIN_WITH_PASSWORD, const_cast<char16_t*>(password),
                     nullptr);
}

int ActFrLoginProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Answered before the control class is involved: the query only asks which procedure lies
    // underneath. Everything else goes to the CLoginFrame methods.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    }
    return UiCtlProc<actfrlogin::CLoginFrame>(hdr, p1, p2);
}
