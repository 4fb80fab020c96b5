/*
 * Runs the log-in dialog and the smaller dialog that asks a player to authenticate again. Both
 * take the credentials from a child control, open a wait box, register for application messages
 * and start the request; the answer returns as a message that closes the box and leads to a
 * notification to the parent, an error box or renewed input. The wait box doubles as the mark that
 * a log-in is running, so it has to exist from the request until the answer. The message
 * procedures at the end route frame messages to the two classes.
 */
#include "ui/account/actdlglogin.h"

#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctldropdown.h"
#include "controls/ctltext.h"
#include "controls/ctltextbtn.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "net/gamelib/gmname.h"
#include "net/cli/gcaccount.h"
#include "os/param/param.h"
#include "pref/pref.h"
#include "ui/account/actctllogin.h"
#include "ui/account/actservices.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllink.h"
#include "ui/controls/uictllist.h"
#include "ui/dialog/dlgnetcancel.h"
#include "ui/root/uistate.h"

#include <cstring>
#include <strings.h>

namespace {
namespace actdlglogin {

constexpr uint32_t PREF_FLAG_REMEMBER_ACCOUNT = 45;
constexpr uint32_t LANGUAGE_CHINESE_SIMPLIFIED = 7;
// A territory, not a language, despite the equal number above: ActLoginTerritory returns it when
// neither the language nor the account's territory decides.
constexpr uint32_t TERRITORY_OTHER = 7;
constexpr uint32_t TERRITORY_CHINA_A = 5;
constexpr uint32_t TERRITORY_CHINA_B = 6;

// Values of the log-in result's error field that get a path of their own. Other nonzero values end
// in a general error box.
constexpr uint32_t ERROR_CANCELLED = 1;
constexpr uint32_t ERROR_LOGGED_IN = 8;
constexpr uint32_t ERROR_AUTH_RETRY = 11;
constexpr uint32_t ERROR_SESSION = 3039;
// Put in place of ERROR_SESSION before the result is handed to the error box.
constexpr uint32_t ERROR_SESSION_SHOWN = 247;
constexpr uint32_t APP_MSG_SECONDARY_AUTH = 205;
constexpr uint32_t CANCEL_LOGIN = 1;
constexpr uint32_t DLG_NOTIFY_CANCEL = 7;
constexpr uint32_t BOX_NOTIFY_OK = 6;

constexpr uint32_t TEXT_LOGIN = 173;
constexpr uint32_t TEXT_TERRITORY = 47364;
// In the order of ACT_LOGIN_TERRITORY_ITEMS: UpdateTerritory finds a position in that table and
// selects the list item at the same position.
constexpr uint32_t TEXT_TERRITORY_ITEMS[3] = {47369, 47368, 47759};
constexpr uint32_t TEXT_FORGOT = 177;
constexpr uint32_t TEXT_NET_DIAG = 82770;
constexpr uint32_t TEXT_BAD_ACCOUNT = 1276;
constexpr uint32_t TEXT_AUTH_TITLE = 343;
constexpr uint32_t TEXT_AUTH_LOGIN = 344;
constexpr uint32_t TEXT_AUTH_CANCEL = 345;
constexpr uint32_t URL_FORGOT = 11;
constexpr uint32_t URL_PAGE_SUPPORT = 13;
constexpr uint32_t BTN_LOGIN_STYLES = 0x224002;
constexpr uint32_t BTN_CANCEL_STYLES = 0x222000;
constexpr uint32_t AUTH_HOST_STYLES = 0x5000;
// The plain styles plus bit 0x2000, used when the player's own character name is known.
constexpr uint32_t AUTH_HOST_STYLES_AGENT = 0x7000;
constexpr uint32_t AUTH_DLG_STYLES = 0x30;
constexpr uint32_t CAPTION_TEXT_STYLE = 1;
constexpr uint32_t TEXT_BTN_COLOR = 0xFFFFEAB8;
constexpr uint32_t TEXT_BTN_HOVER_COLOR = 0xFFFFF5DF;
constexpr float BAD_ACCOUNT_BOX_SIZE = 500.0f;
// Account names are e-mail addresses or domain accounts; the domain needs no dot.
constexpr uint32_t ACCOUNT_RULES = NAME_EMAIL_FLAG_NO_DOMAIN_DOT | NAME_EMAIL_FLAG_BACKSLASH;

// Carries a plain number through a message parameter. The result is not an address and must not be
// dereferenced.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
// Reads no further than the destination holds: the log-in result's names fill their fields
// without a terminator.
void Copy(char16_t* dst, uint32_t chars, const char16_t* src) {
    // The room is tested before the character is read, which is what bounds the reading. With
    // chars 4 and "abcdef" the loop stops at i = 3, leaving "abc" and the terminator. A null
    // source gives an empty text; chars must be at least 1, because the terminator is written
    // regardless.
    uint32_t i = 0;
    for (; src && i + 1 < chars && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = 0;
}
// An account name from outside (a preference, the command line, the log-in result) goes
// into the field and the preferences whole or not at all: one cut short names another
// account. Reads at most the log-in result's field.
static_assert(ACT_ACCOUNT_CHARS == GC_ACCOUNT_NAME_CHARS);
void TakeAccount(char16_t (&account)[ACT_ACCOUNT_CHARS], const char16_t* name, const char* source) {
    uint32_t length = 0;
    // Reaching ACT_ACCOUNT_CHARS means no terminator was found within the field, so the name is
    // too long. A name of ACT_ACCOUNT_CHARS - 1 characters still fits.
    while (name && length < ACT_ACCOUNT_CHARS && name[length])
        ++length;
    // Emptied before the length is judged: a command line name that is refused also removes the
    // remembered name already in the array.
    account[0] = 0;
    if (length < ACT_ACCOUNT_CHARS)
        Copy(account, ACT_ACCOUNT_CHARS, name);
    else
        LogMsg(LOG_ERROR, "UI: the %s account name is longer than %u characters; not used", source,
               ACT_ACCOUNT_CHARS - 1);
}
bool Empty(const char16_t* text) {
    return !text || !text[0];
}
// Gives 0 when there is no host, and also when the host leaves the reply untouched.
int HostValid(uint32_t host) {
    int valid = 0;
    if (host)
        FrameSendMsg(host, ACTLOGIN_MSG_GET_VALID, nullptr, &valid);
    return valid;
}
// A log-in result of the size the service sends. A shorter one is refused: read as zeros it
// would log in with empty names and erase the remembered ones.
bool ReadResult(const FrameMsgAppMsg* msg, GcLoginResult* result) {
    // Zeroed first, so the caller's record has defined contents even when the message is refused.
    memset(result, 0, sizeof *result);
    // A longer message is accepted and its extra bytes are ignored.
    if (!msg->data || msg->bytes < sizeof *result) {
        LogMsg(LOG_ERROR, "UI: log-in result of %u bytes ignored", msg->bytes);
        return false;
    }
    memcpy(result, msg->data, sizeof *result);
    return true;
}
// Returns 0 both for a real 0 and for a message too short to hold a word; a caller that must tell
// them apart checks the size itself, as the e-mail status does.
uint32_t FirstWord(const FrameMsgAppMsg* msg) {
    uint32_t word = 0;
    if (msg->data && msg->bytes >= sizeof word)
        memcpy(&word, msg->data, sizeof word);
    return word;
}
// `code` is the child code for the box and so decides which OnNotify case answers its OK button;
// the error to be shown travels inside `result`.
void ShowError(uint32_t frame, uint32_t code, const GcLoginResult& result) {
    UiScreens().ErrorShow(frame, code, GC_APP_MSG_LOGIN, &result);
}
// Accepts the 0 of a failed FrameCreate, so the creation call can be passed in directly. The
// messages take the address of a color, which is why the constants are cast.
void StyleTextButton(uint32_t button) {
    if (!button)
        return;
    FrameSendMsg(button, CTL_TEXTBTN_MSG_SET_COLOR, const_cast<uint32_t*>(&TEXT_BTN_COLOR),
                 nullptr);
    FrameSendMsg(button, CTL_TEXTBTN_MSG_SET_HOVER_COLOR,
                 const_cast<uint32_t*>(&TEXT_BTN_HOVER_COLOR), nullptr);
}

// ---- the log-in dialog

class CLoginDlg : public CUiCtl {
  public:
    // Builds the children and then sets the territory. UpdateTerritory has to come after the host
    // and the list, since it selects in one and sends the choice to the other.
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        const ActProcs& act = ActServices();
        // The remembered names, replaced by the command line's when it gives them.
        char16_t account[ACT_ACCOUNT_CHARS] = {};
        // Unlike the account, this name may be cut to fit: Copy is used here, not TakeAccount.
        char16_t security[GC_CHAR_NAME_CHARS + 1] = {};
        if (act.PrefGetFlag(PREF_FLAG_REMEMBER_ACCOUNT)) {
            TakeAccount(account, act.PrefGetString(PREF_STRING_EMAIL), "remembered");
            Copy(security, GC_CHAR_NAME_CHARS + 1,
                 act.PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME));
        }
        if (const char16_t* option = act.ParamGetString(PARAM_STRING_EMAIL); !Empty(option))
            TakeAccount(account, option, "command line's");
        if (const char16_t* option = act.ParamGetString(PARAM_STRING_CHARACTER); !Empty(option))
            Copy(security, GC_CHAR_NAME_CHARS + 1, option);
        // Empty names become null pointers. The arrays are locals, so these pointers hold only
        // until OnCreate returns.
        ActLoginNames names{account[0] ? account : nullptr, security[0] ? security : nullptr};

        if (const uint32_t host =
                FrameCreate(frame, 0, ACTDLG_CHILD_LOGIN, ActCtlLoginHostProc, &names, u"Login"))
            FrameSetLayer(host, -1);
        if (const uint32_t button =
                FrameCreate(frame, BTN_LOGIN_STYLES, ACTDLG_CHILD_BTN_LOGIN, UiCtlBtnProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_LOGIN)), u"BtnLogin"))
            FrameSetTextStyle(button, CAPTION_TEXT_STYLE);
        if (const uint32_t label =
                FrameCreate(frame, 0, ACTDLG_CHILD_TERRITORY_LABEL, CtlTextProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_TERRITORY)), u"TxtTerritory"))
            FrameSetLayer(label, 1);
        if (const uint32_t list = FrameCreate(frame, 0, ACTDLG_CHILD_TERRITORY, UiCtlDropListProc,
                                              nullptr, u"DrpTerritory")) {
            // The index is stored as the item's data. Both a selection by the player and
            // UpdateTerritory read it back and send it to the host as the territory setting.
            for (uint32_t i = 0; i < 3; ++i)
                CtlDropListAddItem(list, TextEncodeId(TEXT_TERRITORY_ITEMS[i]), i);
            FrameSetLayer(list, 1);
        }
        StyleTextButton(FrameCreate(frame, 0, ACTDLG_CHILD_FORGOT, CtlTextBtnProc,
                                    const_cast<char16_t*>(TextEncodeId(TEXT_FORGOT)),
                                    u"BtnForgot"));
        StyleTextButton(FrameCreate(frame, 0, ACTDLG_CHILD_NET_DIAG, CtlTextBtnProc,
                                    const_cast<char16_t*>(TextEncodeId(TEXT_NET_DIAG)),
                                    u"BtnNetDiag"));
        FrameCreate(frame, 0, ACTDLG_CHILD_SUPPORT, UiCtlUrlProc, Word(URL_PAGE_SUPPORT),
                    u"UrlSupport");
        UpdateTerritory(act.TextGetLanguage());
        FrameApplyForm(frame, u"ActDlgLogin");
        // Only the language message is registered for the dialog's whole life. Application
        // messages are registered by Submit and dropped again by OnResult.
        FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
    }
    // Works from the services' current language, as OnCreate does, so the message's own contents
    // are not needed.
    void OnLanguage(const FrameMsgLanguage*) override {
        UpdateTerritory(ActServices().TextGetLanguage());
    }
    // Serves the messages of a running log-in. The e-mail status and the secondary authentication
    // have to arrive before the log-in result, because handling the result ends the registration.
    void OnAppMsg(const FrameMsgAppMsg* msg) override {
        switch (msg->code) {
        case GC_APP_MSG_LOGIN:
            OnResult(msg);
            break;
        case GC_APP_MSG_EMAIL_STATUS:
            // A status without its word keeps the one known: an empty message must not
            // pass an address that needs validation.
            if (msg->data && msg->bytes >= sizeof(uint32_t))
                m_emailStatus = FirstWord(msg);
            else
                LogMsg(LOG_ERROR, "UI: e-mail status of %u bytes ignored", msg->bytes);
            break;
        // Passed to the parent with its first word, or 0 if that is missing. The wait box stays,
        // since the log-in has not been answered yet.
        case APP_MSG_SECONDARY_AUTH:
            FrameNotifyParent(FrameId(), ACTDLG_NOTIFY_SECONDARY_AUTH, Word(FirstWord(msg)),
                              nullptr);
            break;
        default:
            break;
        }
    }
    void OnNotify(const FrameNotify* n) override {
        switch (n->code) {
        // The host reports whether its fields are complete; any non-null parameter enables the
        // button.
        case ACTDLG_CHILD_LOGIN:
            if (n->notifyId == ACTLOGIN_NOTIFY_VALID)
                EnableLogin(n->param1 != nullptr);
            break;
        case ACTDLG_CHILD_BTN_LOGIN:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                SubmitTyped(nullptr);
            break;
        case ACTDLG_CHILD_TERRITORY:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                const uint32_t list = Child(ACTDLG_CHILD_TERRITORY);
                const uint32_t data =
                    CtlDropListGetItemData(list, CtlDropListSelectionOf(n->param1));
                // Data outside the territory range is dropped, so the host is not given an index
                // it has no setting for.
                if (data < LOGIN_TERRITORIES)
                    ToHost(ACTLOGIN_MSG_SET_TERRITORY, Word(data));
            }
            break;
        case ACTDLG_CHILD_FORGOT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                ActServices().UiLaunchUrl(URL_FORGOT);
            break;
        case ACTDLG_CHILD_NET_DIAG:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                ActServices().NetDiagRun(FrameId());
            break;
        case ACTDLG_CHILD_WAIT:
            // Cancelling just asks for an end. The box is disabled against a second click but kept
            // until the result arrives, so its presence goes on blocking a new log-in; OnResult
            // then removes it.
            if (n->notifyId == DLG_NOTIFY_CANCEL) {
                ActServices().GcCancelRequests(CANCEL_LOGIN);
                FrameEnable(n->frameId, false);
            }
            break;
        case ACTDLG_CHILD_MESSAGE:
            // Submit left the dialog disabled while the message stood, so acknowledging it is what
            // makes input possible again.
            if (n->notifyId == BOX_NOTIFY_OK) {
                FrameDestroy(n->frameId);
                Reenable();
            }
            break;
        default:
            break;
        }
    }

    // Focus or shown: a hidden or unfocused dialog keeps no password, but not while a log-in
    // runs.
    void OnFocusOrShown(bool on) {
        // The wait box takes the focus while a log-in runs; reacting to that would clear the
        // password under a running request.
        if (Child(ACTDLG_CHILD_WAIT))
            return;
        if (!on) {
            ToHost(ACTLOGIN_MSG_CLEAR_PASSWORD, nullptr);
            return;
        }
        ToHost(ACTLOGIN_MSG_FOCUS_FIRST_EMPTY, nullptr);
        // Set again from the host's own answer, since the fields may have changed while the dialog
        // was away.
        EnableLogin(HostValid(Child(ACTDLG_CHILD_LOGIN)) != 0);
    }
    // The meaning of p1 depends on the message: a password for the log-in, where null means the
    // typed one, and the record to fill for the credentials. The two clearing messages ignore it.
    void Command(uint32_t msg, void* p1) {
        switch (msg) {
        case ACTDLG_MSG_LOGIN_WITH_PASSWORD:
            SubmitTyped(static_cast<const char16_t*>(p1));
            break;
        case ACTDLG_MSG_CLEAR_ALL:
            ToHost(ACTLOGIN_MSG_CLEAR_ALL, nullptr);
            break;
        case ACTDLG_MSG_CLEAR_PASSWORD:
            ToHost(ACTLOGIN_MSG_CLEAR_PASSWORD, nullptr);
            break;
        case ACTDLG_MSG_GET_CREDENTIALS:
            ToHost(ACTLOGIN_MSG_GET_CREDENTIALS, p1);
            break;
        default:
            break;
        }
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // Does nothing without a host and passes no reply pointer, so a message that answers through
    // its second parameter has to be sent another way, as HostValid does.
    void ToHost(uint32_t msg, void* p1) {
        if (const uint32_t host = Child(ACTDLG_CHILD_LOGIN))
            FrameSendMsg(host, msg, p1, nullptr);
    }
    void EnableLogin(bool valid) {
        if (const uint32_t button = Child(ACTDLG_CHILD_BTN_LOGIN))
            FrameEnable(button, valid);
    }

    // Brings the list, the host's setting and the visibility of the list in line with the language
    // and the territories. Runs at creation and on each language change.
    void UpdateTerritory(uint32_t language) {
        const uint32_t list = Child(ACTDLG_CHILD_TERRITORY);
        const ActProcs& act = ActServices();
        const uint32_t territory = ActLoginTerritory(language, act.AuthGetTerritory());
        if (list) {
            // Stays -1 when no item stands for the territory. The list then shows its first item,
            // but the host is told nothing and keeps the setting it had.
            int32_t item = -1;
            for (uint32_t i = 0; i < 3; ++i)
                if (ACT_LOGIN_TERRITORY_ITEMS[i] == territory)
                    item = int32_t(i);
            CtlDropListSetSelection(list, item < 0 ? 0 : item);
            if (item >= 0)
                ToHost(ACTLOGIN_MSG_SET_TERRITORY, Word(CtlDropListGetItemData(list, item)));
        }
        // The choice is shown for an installation in territory 5 or 6, or for language 7 whatever
        // the installation. Hiding it does not undo the setting already sent to the host.
        const int32_t installed = act.InstallGetTerritory();
        const bool show = installed == int32_t(TERRITORY_CHINA_A) ||
                          installed == int32_t(TERRITORY_CHINA_B) ||
                          language == LANGUAGE_CHINESE_SIMPLIFIED;
        // The label follows the list, so neither is left standing alone.
        for (const uint32_t code : {ACTDLG_CHILD_TERRITORY, ACTDLG_CHILD_TERRITORY_LABEL})
            if (const uint32_t child = Child(code))
                FrameShow(child, show);
    }

    // The credentials in the control, the password replaced when one is given.
    void SubmitTyped(const char16_t* password) {
        // The button is not the only way in: the parent can ask for a log-in by message while one
        // is running.
        if (Child(ACTDLG_CHILD_WAIT)) {
            LogMsg(LOG_ERROR, "UI: a log-in is already running; the second one is dropped");
            return;
        }
        ActCredentials credentials;
        // Gives the record defined, empty contents, because ToHost leaves it untouched if the host
        // is missing.
        ActCredentialsWipe(&credentials);
        ToHost(ACTLOGIN_MSG_GET_CREDENTIALS, &credentials);
        if (password) {
            // The whole field is erased before the new password goes in. Copying "xy" over
            // "abcdef" would otherwise leave "def" behind the terminator.
            explicit_bzero(credentials.password, sizeof credentials.password);
            Copy(credentials.password, ACT_PASSWORD_CHARS, password);
        }
        Submit(credentials);
        // Reached on both ways out of Submit, whether the account was refused or the request was
        // sent, so no copy of the password stays on the stack.
        ActCredentialsWipe(&credentials);
    }
    // Disables the dialog and its host, checks the account name and starts the request. From here
    // input returns through Reenable: after the player's OK or after the answer.
    void Submit(const ActCredentials& credentials) {
        const uint32_t frame = FrameId();
        FrameEnable(frame, false);
        if (const uint32_t host = Child(ACTDLG_CHILD_LOGIN))
            FrameEnable(host, false);
        char16_t checked[ACT_ACCOUNT_CHARS] = {};
        // A nonzero return means the name is refused. `checked` is what the message then shows,
        // hence the forced terminator.
        if (GmNameCheckEmail(checked, credentials.account, ACT_ACCOUNT_CHARS, ACCOUNT_RULES)) {
            checked[ACT_ACCOUNT_CHARS - 1] = 0;
            // The dialog stays disabled until the player acknowledges the box.
            if (const uint32_t box = ActShowMessage(frame, ACTDLG_CHILD_MESSAGE, TEXT_BAD_ACCOUNT,
                                                    checked, nullptr, true))
                FrameSetSize(box, Coord2f{BAD_ACCOUNT_BOX_SIZE, BAD_ACCOUNT_BOX_SIZE});
            return;
        }
        if (const uint32_t old = Child(ACTDLG_CHILD_WAIT))
            FrameDestroy(old);
        FrameCreate(frame, 0, ACTDLG_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        // The box and the registration come before the request, so that an answer finds both in
        // place however soon it arrives.
        FrameRegisterMsg(frame, FRAME_MSG_APP_MSG);
        const ActProcs& act = ActServices();
        act.FriendClear();
        // The character name is taken from the command line option again; the remembered name
        // reaches the host control but not this call.
        act.GcLogin(credentials.account, credentials.password,
                    act.ParamGetString(PARAM_STRING_CHARACTER), u"");
    }
    // Returns the dialog to input after an attempt that did not succeed. It undoes both disabling
    // steps of Submit, and the password has to be typed again.
    void Reenable() {
        FrameEnable(FrameId(), true);
        const uint32_t host = Child(ACTDLG_CHILD_LOGIN);
        if (!host)
            return;
        FrameEnable(host, true);
        EnableLogin(HostValid(host) != 0);
        FrameSendMsg(host, ACTLOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
        // Sent after the clearing, so that the emptied password field counts when the host looks
        // for the first empty one.
        FrameSendMsg(host, ACTLOGIN_MSG_FOCUS_FIRST_EMPTY, nullptr, nullptr);
    }
    // Ends the attempt before judging it: the wait box goes and the registration is dropped, so
    // each branch below starts with no log-in running.
    void OnResult(const FrameMsgAppMsg* msg) {
        const uint32_t frame = FrameId();
        if (const uint32_t wait = Child(ACTDLG_CHILD_WAIT))
            FrameDestroy(wait);
        FrameUnregisterMsg(frame, FRAME_MSG_APP_MSG);
        GcLoginResult result;
        if (!ReadResult(msg, &result)) {
            // A malformed result is treated like a cancelled log-in: input returns and no box is
            // shown.
            Reenable();
            return;
        }
        if (result.error)
            LogMsg(0, "OnAccountLogin err=%u", result.error);
        const ActProcs& act = ActServices();
        switch (result.error) {
        case 0: {
            const bool remember = act.PrefGetFlag(PREF_FLAG_REMEMBER_ACCOUNT) != 0;
            char16_t account[ACT_ACCOUNT_CHARS] = {};
            char16_t security[GC_CHAR_NAME_CHARS + 1] = {};
            // With remembering switched off both names stay empty, and writing them below erases
            // what was stored earlier. An accepted name that is too long is stored as empty too.
            if (remember) {
                TakeAccount(account, result.accountName, "accepted");
                Copy(security, GC_CHAR_NAME_CHARS + 1, result.secondName);
            }
            act.PrefSetString(PREF_STRING_EMAIL, account);
            act.PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, security);
            act.MissionCliResetChapterAccess();
            // The server took the password: the field keeps it no longer.
            ToHost(ACTLOGIN_MSG_CLEAR_PASSWORD, nullptr);
            // The record lives for this notification only: the parent copies it.
            ActLoginAccepted accepted{&result, m_emailStatus};
            // The last step on success. The dialog is left disabled here; what happens next is up
            // to the parent.
            FrameNotifyParent(frame, ACTDLG_NOTIFY_ACCEPTED, &accepted, nullptr);
            break;
        }
        // The player ended this one, so there is nothing to report and input simply returns.
        case ERROR_CANCELLED:
            Reenable();
            break;
        // Input returns at once here, under a box code of its own, while the cases below wait for
        // the player's OK on the message box.
        case ERROR_SESSION:
            result.error = ERROR_SESSION_SHOWN;
            ShowError(frame, ACTDLG_CHILD_ERROR, result);
            Reenable();
            break;
        case ERROR_LOGGED_IN:
            // Logs out before the box appears, so the player is back at a logged-out state when
            // trying again.
            act.GcLogout();
            ShowError(frame, ACTDLG_CHILD_MESSAGE, result);
            break;
        // The dialog stays disabled: the box's OK arrives in OnNotify, which calls Reenable.
        default:
            ShowError(frame, ACTDLG_CHILD_MESSAGE, result);
            break;
        }
    }

    // Last e-mail status received, 0 until one arrives. OnResult hands it to the parent with the
    // accepted result.
    uint32_t m_emailStatus = 0;
};

// ---- the re-authentication dialog

class CAuthDlg : public CUiCtl {
  public:
    // Fills the names from the running session rather than from the command line: the account in
    // use, and the player's own character or, failing that, the remembered one.
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        const ActProcs& act = ActServices();
        char16_t account[ACT_ACCOUNT_CHARS] = {};
        act.GcGetAccountName(account, ACT_ACCOUNT_CHARS);
        account[ACT_ACCOUNT_CHARS - 1] = 0;
        char16_t name[GC_CHAR_NAME_CHARS + 1] = {};
        // `own` also decides the host's styles below, so the control is set up differently for a
        // known character than for a remembered name.
        const bool own = act.PlayerGetOwnName(name, GC_CHAR_NAME_CHARS + 1);
        if (!own)
            Copy(name, GC_CHAR_NAME_CHARS + 1,
                 act.PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME));
        // Ends the name whichever source filled it. The array has one unit more than the longest
        // name, so nothing is lost.
        name[GC_CHAR_NAME_CHARS] = 0;
        if (const uint32_t title =
                FrameCreate(frame, 0, ACTAUTH_CHILD_TITLE, CtlTextProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_AUTH_TITLE)), u"TxtTitle"))
            FrameSetTextStyle(title, CAPTION_TEXT_STYLE);
        // Empty names go in as empty texts here, whereas the log-in dialog turns them into null
        // pointers.
        ActLoginNames names{account, name};
        FrameCreate(frame, own ? AUTH_HOST_STYLES_AGENT : AUTH_HOST_STYLES, ACTAUTH_CHILD_LOGIN,
                    ActCtlLoginHostProc, &names, u"CtlLogin");
        FrameCreate(frame, BTN_LOGIN_STYLES, ACTAUTH_CHILD_BTN_LOGIN, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_AUTH_LOGIN)), u"BtnLogin");
        FrameCreate(frame, BTN_CANCEL_STYLES, ACTAUTH_CHILD_BTN_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_AUTH_CANCEL)), u"BtnCancel");
        FrameApplyForm(frame, u"ActDlgAuth");
    }
    void OnNotify(const FrameNotify* n) override {
        switch (n->code) {
        case ACTAUTH_CHILD_LOGIN:
            if (n->notifyId == ACTLOGIN_NOTIFY_VALID)
                if (const uint32_t button = Child(ACTAUTH_CHILD_BTN_LOGIN))
                    FrameEnable(button, n->param1 != nullptr);
            break;
        case ACTAUTH_CHILD_BTN_LOGIN:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Submit();
            break;
        case ACTAUTH_CHILD_BTN_CANCEL:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(FrameId(), ACTDLG_NOTIFY_CANCEL, nullptr, nullptr);
            break;
        case ACTAUTH_CHILD_WAIT:
            // As in the log-in dialog, the disabled box stays until the result arrives and keeps
            // Submit from starting a second request.
            if (n->notifyId == DLG_NOTIFY_CANCEL) {
                ActServices().GcCancelRequests(CANCEL_LOGIN);
                FrameEnable(n->frameId, false);
            }
            break;
        // The three boxes close alike and differ in where the player continues:
        // ACTAUTH_CHILD_ERROR leads to the account field, the other two to the first empty field.
        case ACTAUTH_CHILD_ERROR_RETRY:
        case ACTAUTH_CHILD_ERROR_SESSION:
        case ACTAUTH_CHILD_ERROR:
            if (n->notifyId == BOX_NOTIFY_OK) {
                FrameDestroy(n->frameId);
                FrameEnable(FrameId(), true);
                if (const uint32_t host = Child(ACTAUTH_CHILD_LOGIN))
                    FrameSendMsg(host,
                                 n->code == ACTAUTH_CHILD_ERROR ? ACTLOGIN_MSG_FOCUS_ACCOUNT
                                                                : ACTLOGIN_MSG_FOCUS_FIRST_EMPTY,
                                 nullptr, nullptr);
            }
            break;
        default:
            break;
        }
    }
    // Handles nothing but the log-in result; the registration made in Submit ends with it.
    void OnAppMsg(const FrameMsgAppMsg* msg) override {
        if (msg->code != GC_APP_MSG_LOGIN)
            return;
        const uint32_t frame = FrameId();
        if (const uint32_t wait = Child(ACTAUTH_CHILD_WAIT))
            FrameDestroy(wait);
        FrameUnregisterMsg(frame, FRAME_MSG_APP_MSG);
        GcLoginResult result;
        if (!ReadResult(msg, &result)) {
            // Only the frame needs enabling, because this class's Submit does not disable the host
            // separately.
            FrameEnable(frame, true);
            return;
        }
        switch (result.error) {
        case 0:
            ActServices().MissionCliResetChapterAccess();
            // The server took the password: the field keeps it no longer.
            if (const uint32_t host = Child(ACTAUTH_CHILD_LOGIN))
                FrameSendMsg(host, ACTLOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
            // Carries no record, unlike the log-in dialog's notification: the parent gets a null
            // parameter. The stored names are not changed either.
            FrameNotifyParent(frame, ACTDLG_NOTIFY_ACCEPTED, nullptr, nullptr);
            break;
        case ERROR_CANCELLED:
            FrameEnable(frame, true);
            break;
        // A box code of its own, so that its OK leads to the first empty field and not back to the
        // account.
        case ERROR_AUTH_RETRY:
            ShowError(frame, ACTAUTH_CHILD_ERROR_RETRY, result);
            break;
        // The error number is replaced as in the log-in dialog, but here the frame stays disabled
        // until the box is acknowledged.
        case ERROR_SESSION:
            result.error = ERROR_SESSION_SHOWN;
            ShowError(frame, ACTAUTH_CHILD_ERROR_SESSION, result);
            break;
        case ERROR_LOGGED_IN:
            // The session is closed before the error is shown, and OK then leads back to the
            // account field.
            ActServices().GcLogout();
            ShowError(frame, ACTAUTH_CHILD_ERROR, result);
            break;
        default:
            ShowError(frame, ACTAUTH_CHILD_ERROR, result);
            break;
        }
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // Takes the credentials, refuses an account name that is not whole, and otherwise starts the
    // request. Each way out past the first check wipes the credentials.
    void Submit() {
        const uint32_t frame = FrameId();
        const uint32_t host = Child(ACTAUTH_CHILD_LOGIN);
        if (!host || Child(ACTAUTH_CHILD_WAIT))
            return; // one log-in at a time
        ActCredentials credentials;
        ActCredentialsWipe(&credentials);
        FrameSendMsg(host, ACTLOGIN_MSG_GET_CREDENTIALS, &credentials, nullptr);
        if (!ActCredentialsAccountWhole(credentials)) {
            // The message needs the name after the credentials are wiped, so it is copied out
            // first. The password is not copied.
            char16_t shown[ACT_ACCOUNT_CHARS];
            Copy(shown, ACT_ACCOUNT_CHARS, credentials.account);
            ActCredentialsWipe(&credentials);
            FrameEnable(frame, false);
            // Uses the ACTAUTH_CHILD_ERROR code, so OK enables the frame again and puts the player
            // in the account field.
            ActShowMessage(frame, ACTAUTH_CHILD_ERROR, TEXT_BAD_ACCOUNT, shown, nullptr, true);
            return;
        }
        FrameCreate(frame, 0, ACTAUTH_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        // Registered before the request is made, so the answer cannot come too early to be seen.
        FrameRegisterMsg(frame, FRAME_MSG_APP_MSG);
        FrameEnable(frame, false);
        ActServices().GcLogin(credentials.account, credentials.password, nullptr, u"");
        ActCredentialsWipe(&credentials);
    }
};

// Null while the frame has no instance. The procedure below handles some messages ahead of
// UiCtlProc, so it has to allow for one that comes before the object exists or after it is gone.
CLoginDlg* LoginDlg(const FrameMsgHdr* hdr) {
    if (!hdr->param || !*hdr->param)
        return nullptr;
    return static_cast<CLoginDlg*>(CUiCtl::GetInstance(hdr));
}

} // namespace actdlglogin
} // namespace

// The language outranks the account's territory. Language 7 with territory 6 gives 5; another
// language with territory 6 gives 6; another language with territory 2, or a negative value, gives
// 7.
uint32_t ActLoginTerritory(uint32_t language, int32_t authTerritory) {
    using namespace actdlglogin;
    if (language == LANGUAGE_CHINESE_SIMPLIFIED)
        return TERRITORY_CHINA_A;
    if (authTerritory == int32_t(TERRITORY_CHINA_A) || authTerritory == int32_t(TERRITORY_CHINA_B))
        return uint32_t(authTerritory);
    return TERRITORY_OTHER;
}

// Handles what the class interface has no method for, and leaves the rest to UiCtlProc.
int ActDlgLoginProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace actdlglogin;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    // Both messages carry their on or off state in p1. They are passed on to UiCtlProc afterwards,
    // so the usual handling still takes place.
    case FRAME_MSG_FOCUS:
    case FRAME_MSG_SHOW:
        if (CLoginDlg* dlg = LoginDlg(hdr))
            dlg->OnFocusOrShown(p1 != nullptr);
        break;
    case ACTDLG_MSG_LOGIN_WITH_PASSWORD:
    case ACTDLG_MSG_CLEAR_ALL:
    case ACTDLG_MSG_CLEAR_PASSWORD:
    case ACTDLG_MSG_GET_CREDENTIALS:
        if (CLoginDlg* dlg = LoginDlg(hdr))
            dlg->Command(hdr->msgId, p1);
        // The dialog's own commands end here, with or without an instance. Without one a request
        // for credentials leaves the caller's record as it was, so the caller should prepare it
        // first.
        return 1;
    default:
        break;
    }
    return UiCtlProc<CLoginDlg>(hdr, p1, p2);
}

int ActDlgAuthProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace actdlglogin;
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        // The style bits are added to those the creator gave, not put in their place. This message
        // is answered here and does not reach UiCtlProc.
        auto* q = static_cast<FrameBaseQuery*>(p1);
        *q->styles |= AUTH_DLG_STYLES;
        q->baseProc = CtlDefDlgProc;
        return 0;
    }
    return UiCtlProc<actdlglogin::CAuthDlg>(hdr, p1, p2);
}
