/*
 * Builds the account and password entry from nested frames: a host with a page control, the page
 * with its edits, and an account edit that owns a suffix label. Requests travel inward as
 * messages: the host forwards them to its current page, which asks the account field for the name
 * with its suffix. Changes travel outward as notifications: a changed edit makes the page work out
 * validity anew, and the host passes the result to its parent. The suffix follows from the typed
 * text, the chosen territory, the text language and the authentication territory, so the label is
 * refreshed when the text, the language or the chosen territory changes.
 */
#include "ui/account/actctllogin.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlpage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "net/gamelib/gmname.h"
#include "pref/pref.h"
#include "ui/account/actservices.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlpage.h"

#include <strings.h>

namespace {
namespace actctllogin {

constexpr uint32_t PREF_FLAG_REMEMBER_ACCOUNT = 45;
constexpr uint32_t LANGUAGE_KOREAN = 1;
constexpr uint32_t LANGUAGE_CHINESE_TRADITIONAL = 6;
constexpr uint32_t LANGUAGE_JAPANESE = 8;

constexpr uint32_t TEXT_ACCOUNT = 171;
constexpr uint32_t TEXT_PASSWORD = 172;
constexpr uint32_t TEXT_REMEMBER = 175;
constexpr uint32_t TEXT_PAGE_CAPTION = 89218;
constexpr uint32_t TEXT_SUFFIX = 8;
constexpr uint32_t LABEL_STYLES = 0x20000;
constexpr uint32_t LABEL_TEXT_STYLE = 8;
constexpr uint32_t REMEMBER_STYLES = 0x8000;
constexpr uint32_t PAGES_STYLES = 0x22300;
constexpr uint32_t SUFFIX_STYLES = 0x20100;
constexpr uint32_t SUFFIX_COLOR = 0x60FFFFFF;
constexpr float SUFFIX_GAP = 4.0f;
// Names may hold a backslash (a domain account): the name rules of e-mail addresses with it.
constexpr uint32_t ACCOUNT_CHAR_RULES = NAME_EMAIL_FLAG_BACKSLASH;

struct SuffixRow {
    uint32_t code;
    const char16_t* suffix;
};
// Each code that ActAccountSuffixCode can return, other than ACT_SUFFIX_NONE, needs a row here; a
// code without one, such as 2, shows no label.
constexpr SuffixRow SUFFIXES[] = {
    {1, u"@kr.account.example"},  {3, u"@tw.account.example"},  {4, u"@jp.account.example"},
    {5, u"@cn1.account.example"}, {6, u"@cn2.account.example"},
};

// Messages carry small integers in their pointer parameters. Word packs one and Value unpacks it;
// such a pointer is never dereferenced.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
uintptr_t Value(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}
bool HasChar(const char16_t* text, char16_t ch) {
    for (; *text; ++text)
        if (*text == ch)
            return true;
    return false;
}
char16_t LowerAscii(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch - u'A' + u'a') : ch;
}

// ---- the account field

class CAccountField : public CUiCtl {
  public:
    // Needs a created frame, since it sends messages to it and may add a child; ActCtlAccountProc
    // therefore calls it after the create message has been handled.
    void Setup() {
        // The edit's count holds the terminator: 63 characters, as every later holder of the
        // name keeps.
        FrameSendMsg(FrameId(), CTL_EDIT_MSG_SET_MAX_CHARS, Word(ACT_ACCOUNT_CHARS), nullptr);
        UpdateSuffix(false);
        // The suffix code depends on the text language, so OnLanguage has to hear of a change.
        FrameRegisterMsg(FrameId(), FRAME_MSG_LANGUAGE);
    }
    void OnLanguage(const FrameMsgLanguage*) override { UpdateSuffix(false); }
    void OnOwnNotify(const FrameNotify* n, int*) override {
        if (n->notifyId != CTL_EDIT_NOTIFY_CHANGE)
            return;
        MarkRejected();
        UpdateSuffix(false);
        // The label starts where the text ends, so an edit moves it even when the suffix stays the
        // same.
        FrameInvalidateLayout(FrameId());
    }
    // Places the label right after the typed text and gives it the rest of the field. Text 50 wide
    // in a field 200 wide puts it at 54 with a width of 146; an empty field puts it at 4.
    void OnLayout(const FrameMsgRectChanged* r) override {
        const uint32_t suffix = FrameGetChild(FrameId(), ACTACCOUNT_CHILD_SUFFIX);
        if (!suffix)
            return;
        char16_t text[ACT_ACCOUNT_CHARS + 1] = {};
        CtlEditGetText(FrameId(), ACT_ACCOUNT_CHARS + 1, text);
        // Far wider than a field, so that the field's own width does not limit the measurement.
        const Rect2f all{0, 0, 1.0e6f, r->clientSize.y};
        const float x = (text[0] ? FrameMeasureText(FrameId(), text, all, 0).x : 0.0f) + SUFFIX_GAP;
        // Text that reaches the right edge leaves a width of zero, not a negative one.
        const float w = r->clientSize.x > x ? r->clientSize.x - x : 0.0f;
        FrameSetRect(suffix, Coord2f{x, 0}, Coord2f{w, r->clientSize.y});
    }

    // Takes 0 to 2. LOGIN_TERRITORY_NONE is 3, so it serves only as the starting value and is not
    // meant to be set again.
    void SetTerritory(uint32_t territory) {
        ASSERTMSG(territory < LOGIN_TERRITORIES, "territory < LOGIN_TERRITORIES");
        m_territory = territory;
        UpdateSuffix(true);
    }
    // Called once the edit has handled a text set by message, so that UpdateSuffix reads the new
    // text and not the old one.
    void AfterSetText() {
        UpdateSuffix(false);
        FrameInvalidateLayout(FrameId());
    }
    // The typed name and the suffix shown after it, cut to chars - 1 characters.
    void FullName(uint32_t chars, char16_t* buffer) const {
        if (!buffer || !chars)
            return;
        CtlEditGetText(FrameId(), chars, buffer);
        // Ensures a terminator within the buffer, which the length loop below relies on to stop.
        buffer[chars - 1] = 0;
        // The code comes from the label, not from a new calculation, so the name handed out is the
        // one on screen.
        const uint32_t suffix = FrameGetChild(FrameId(), ACTACCOUNT_CHILD_SUFFIX);
        const char16_t* tail =
            suffix ? ActAccountSuffix(uint32_t(FrameGetUserData(suffix))) : nullptr;
        if (!tail)
            return;
        uint32_t length = 0;
        while (buffer[length])
            ++length;
        for (; *tail && length + 1 < chars; ++tail)
            buffer[length++] = *tail;
        buffer[length] = 0;
    }

  private:
    // Brings the label in line with the current text and territory by creating, rewriting or
    // destroying it. With force the text is written even if the code has not changed.
    void UpdateSuffix(bool force) {
        const uint32_t frameId = FrameId();
        char16_t text[ACT_ACCOUNT_CHARS + 1] = {};
        CtlEditGetText(frameId, ACT_ACCOUNT_CHARS + 1, text);
        uint32_t suffix = FrameGetChild(frameId, ACTACCOUNT_CHILD_SUFFIX);
        // A typed '@' means the user gives the whole address, so nothing may be appended to it.
        const uint32_t code =
            HasChar(text, u'@') ? ACT_SUFFIX_NONE
                                : ActAccountSuffixCode(m_territory, ActServices().TextGetLanguage(),
                                                       ActServices().AuthGetTerritory());
        if (code == ACT_SUFFIX_NONE || !ActAccountSuffix(code)) {
            if (suffix)
                FrameDestroy(suffix);
            return;
        }
        if (!suffix) {
            suffix = FrameCreate(frameId, SUFFIX_STYLES, ACTACCOUNT_CHILD_SUFFIX, CtlTextProc,
                                 nullptr, nullptr);
            if (!suffix)
                return;
            CtlTextSetColor(suffix, &SUFFIX_COLOR);
            // A new label has no text yet, so the comparison of codes below must not skip writing
            // it.
            force = true;
        }
        // Most keystrokes leave the code as it was, and then the label is not encoded again.
        if (force || FrameGetUserData(suffix) != code) {
            CtlTextSetCodedText(
                suffix, TextEncode(TEXT_SUFFIX, TEXT_PARAM_LITERAL1, ActAccountSuffix(code), 0));
            // FullName and the comparison above read this code back, so it has to change together
            // with the text.
            FrameSetUserData(suffix, code);
        }
    }
    // Sends the edit one mark per typed character, nonzero where the name rules reject it.
    // Capitals are judged as their small letters, so 'A' gets the mark of 'a'.
    void MarkRejected() {
        char16_t text[ACT_ACCOUNT_CHARS + 1] = {};
        CtlEditGetText(FrameId(), ACT_ACCOUNT_CHARS + 1, text);
        uint32_t marks[ACT_ACCOUNT_CHARS] = {};
        uint32_t count = 0;
        for (; count < ACT_ACCOUNT_CHARS && text[count]; ++count)
            marks[count] = !GmEmailCharIsValid(LowerAscii(text[count]), ACCOUNT_CHAR_RULES);
        // Points at the local array, so the marks are valid only while the message is being sent.
        CtlEditHighlights h{count, marks};
        FrameSendMsg(FrameId(), CTL_EDIT_MSG_SET_HIGHLIGHTS, &h, nullptr);
    }

    // With this starting value, as with territory 0, ActAccountSuffixCode goes on to the language
    // and then to the authentication territory.
    uint32_t m_territory = LOGIN_TERRITORY_NONE;
};

// ---- the page

class CLoginPage : public CUiCtl {
  public:
    // Gets the host's create parameter through CtlPageAddPage; both the record and the name in it
    // may be null.
    void OnCreate(void* const* record) override {
        const auto* names = static_cast<const ActLoginNames*>(record[0]);
        const uint32_t frameId = FrameId();
        m_fixedAccount = FrameTestStyles(frameId, ACTLOGIN_STYLE_ACCOUNT_FIXED) != 0;
        Label(ACTLOGIN_CHILD_ACCOUNT_LABEL, TEXT_ACCOUNT, u"TxtAccount");
        const uint32_t account = FrameCreate(frameId, 0, ACTLOGIN_CHILD_ACCOUNT, ActCtlAccountProc,
                                             nullptr, u"EditAccount");
        const bool named = names && names->account && names->account[0];
        if (account) {
            if (named)
                FrameSendMsg(account, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(names->account),
                             nullptr);
            // A fixed account is disabled but still holds the name, so GetCredentials and IsValid
            // read it like a typed one.
            FrameEnable(account, !m_fixedAccount);
        }
        if (!FrameTestStyles(frameId, ACTLOGIN_STYLE_NO_REMEMBER)) {
            const uint32_t remember =
                FrameCreate(frameId, REMEMBER_STYLES, ACTLOGIN_CHILD_REMEMBER, UiCtlBtnProc,
                            const_cast<char16_t*>(TextEncodeId(TEXT_REMEMBER)), u"BtnRemember");
            if (remember)
                FrameSendMsg(remember, CTLBTN_MSG_SET_CHECKED,
                             Word(ActServices().PrefGetFlag(PREF_FLAG_REMEMBER_ACCOUNT) ? 1 : 0),
                             nullptr);
        }
        Label(ACTLOGIN_CHILD_PASSWORD_LABEL, TEXT_PASSWORD, u"TxtPassword");
        // As in the account field, the count includes the terminator: 101 allows 100 characters,
        // which is what the credentials record can hold.
        if (const uint32_t password =
                FrameCreate(frameId, CTL_EDIT_STYLE_PASSWORD, ACTLOGIN_CHILD_PASSWORD,
                            UiCtlEditProc, nullptr, u"EditPassword"))
            FrameSendMsg(password, CTL_EDIT_MSG_SET_MAX_CHARS, Word(ACT_PASSWORD_CHARS), nullptr);
        FrameSetMouseFlags(frameId, 0, UINT32_MAX);
        FrameApplyForm(frameId, u"ActCtlLogin");
        // With a name already filled in, only the password is left to type.
        Focus(named ? ACTLOGIN_CHILD_PASSWORD : ACTLOGIN_CHILD_ACCOUNT);
    }
    // Passes the state on to both edits, except that a fixed account stays disabled even when the
    // page is enabled. The focus then goes to the password if there is a name, otherwise to the
    // account if it can take input. While disabling, neither condition holds and the focus is left
    // alone.
    void OnEnable(bool enabled) override {
        const uint32_t account = Child(ACTLOGIN_CHILD_ACCOUNT);
        if (account)
            FrameEnable(account, enabled && !m_fixedAccount);
        if (const uint32_t password = Child(ACTLOGIN_CHILD_PASSWORD))
            FrameEnable(password, enabled);
        if (enabled && account && CtlEditGetTextLength(account))
            Focus(ACTLOGIN_CHILD_PASSWORD);
        else if (account && FrameIsEnabled(account))
            Focus(ACTLOGIN_CHILD_ACCOUNT);
    }
    void OnNotify(const FrameNotify* n) override {
        switch (n->code) {
        case ACTLOGIN_CHILD_ACCOUNT:
        case ACTLOGIN_CHILD_PASSWORD:
            // Either edit can change the result, so validity is worked out from both fields and
            // raised on each change.
            if (n->notifyId == CTL_EDIT_NOTIFY_CHANGE)
                RaiseValid();
            else if (n->notifyId == CTL_EDIT_NOTIFY_TAB)
                Focus(n->code == ACTLOGIN_CHILD_ACCOUNT ? ACTLOGIN_CHILD_PASSWORD
                                                        : ACTLOGIN_CHILD_ACCOUNT);
            break;
        case ACTLOGIN_CHILD_REMEMBER:
            // The preference is stored as soon as the box is clicked and does not wait for a
            // log-in.
            if (n->notifyId == CTLBTN_NOTIFY_CHECKED || n->notifyId == CTLBTN_NOTIFY_UNCHECKED)
                ActServices().PrefSetFlag(PREF_FLAG_REMEMBER_ACCOUNT,
                                          n->notifyId == CTLBTN_NOTIFY_CHECKED ? 1 : 0);
            break;
        default:
            break;
        }
    }

    // Handles the message range that ActCtlLoginProc filters out. Children are looked up for each
    // message, and a missing one makes its step do nothing.
    void Command(uint32_t msg, void* p1, void* p2) {
        switch (msg) {
        case ACTLOGIN_MSG_GET_CREDENTIALS:
            GetCredentials(static_cast<ActCredentials*>(p1));
            break;
        case ACTLOGIN_MSG_CLEAR_ALL:
            ClearPassword();
            RaiseValid();
            if (const uint32_t account = Child(ACTLOGIN_CHILD_ACCOUNT))
                FrameSendMsg(account, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(u""), nullptr);
            Focus(ACTLOGIN_CHILD_ACCOUNT);
            // Raised again now that the name is gone too. The call above may still have reported
            // valid input, for a name with a backslash needs no password; this one reports 0.
            RaiseValid();
            break;
        case ACTLOGIN_MSG_CLEAR_PASSWORD:
            ClearPassword();
            RaiseValid();
            break;
        case ACTLOGIN_MSG_GET_VALID:
            if (p2)
                *static_cast<int*>(p2) = IsValid() ? 1 : 0;
            break;
        case ACTLOGIN_MSG_FOCUS_ACCOUNT:
            Focus(ACTLOGIN_CHILD_ACCOUNT);
            break;
        // Chooses the account only if it is empty and enabled. A fixed account without a name, or
        // two filled fields, leads to the password.
        case ACTLOGIN_MSG_FOCUS_FIRST_EMPTY: {
            const uint32_t account = Child(ACTLOGIN_CHILD_ACCOUNT);
            const bool empty = account && !CtlEditGetTextLength(account);
            Focus(empty && FrameIsEnabled(account) ? ACTLOGIN_CHILD_ACCOUNT
                                                   : ACTLOGIN_CHILD_PASSWORD);
            break;
        }
        case ACTLOGIN_MSG_SET_TERRITORY:
            // The index stays packed in p1 and is unpacked by the account field's procedure.
            if (const uint32_t account = Child(ACTLOGIN_CHILD_ACCOUNT))
                FrameSendMsg(account, ACTACCOUNT_MSG_SET_TERRITORY, p1, nullptr);
            break;
        default:
            break;
        }
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    void Label(uint32_t code, uint32_t text, const char16_t* name) {
        const uint32_t label = FrameCreate(FrameId(), LABEL_STYLES, code, CtlTextProc,
                                           const_cast<char16_t*>(TextEncodeId(text)), name);
        if (label)
            FrameSetTextStyle(label, LABEL_TEXT_STYLE);
    }
    void Focus(uint32_t code) {
        if (const uint32_t child = Child(code))
            FrameSetFocus(child);
    }
    void ClearPassword() {
        if (const uint32_t password = Child(ACTLOGIN_CHILD_PASSWORD))
            FrameSendMsg(password, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(u""), nullptr);
    }
    // The full name within chars - 1 characters: a name of that length or more has been cut.
    void FullAccount(char16_t* name, uint32_t chars) const {
        // The field leaves the buffer untouched if it has no instance, and there may be no field
        // at all; the name then reads as empty.
        name[0] = 0;
        if (const uint32_t account = Child(ACTLOGIN_CHILD_ACCOUNT))
            FrameSendMsg(account, ACTACCOUNT_MSG_GET_FULL_NAME, Word(chars), name);
    }
    bool IsValid() const {
        char16_t name[ACT_ACCOUNT_CHARS];
        // The cut at 63 characters can cost only part of the suffix, because the edit itself takes
        // no more than 63. A typed backslash is therefore still found.
        FullAccount(name, ACT_ACCOUNT_CHARS);
        const uint32_t password = Child(ACTLOGIN_CHILD_PASSWORD);
        return ActLoginIsValid(name, password ? CtlEditGetTextLength(password) : 0);
    }
    void RaiseValid() {
        FrameNotifyParent(FrameId(), ACTLOGIN_NOTIFY_VALID, Word(IsValid() ? 1 : 0), nullptr);
    }
    // Fills the caller's record with the full name and the password. The caller owns that copy and
    // has to wipe it after use.
    void GetCredentials(ActCredentials* out) const {
        if (!out)
            return;
        // The zeros left by the wipe also terminate a name shorter than the record, since the loop
        // below copies no terminator.
        ActCredentialsWipe(out);
        // A typed name and its suffix too long for the record fill all of it, with no
        // terminator: the receivers refuse that name instead of sending it cut.
        char16_t name[ACT_ACCOUNT_CHARS + 1];
        // One unit more than the record, so that a name of 64 characters or more can be told from
        // one that fits. Typing 50 characters before "@kr.account.example" makes 69: 64 are
        // copied, no zero is left, and ActCredentialsAccountWhole returns false. Typing 40 makes
        // 59, and zeros follow.
        FullAccount(name, ACT_ACCOUNT_CHARS + 1);
        for (uint32_t i = 0; i < ACT_ACCOUNT_CHARS && name[i]; ++i)
            out->account[i] = name[i];
        if (const uint32_t password = Child(ACTLOGIN_CHILD_PASSWORD))
            CtlEditGetText(password, ACT_PASSWORD_CHARS, out->password);
        out->password[ACT_PASSWORD_CHARS - 1] = 0;
    }

    // Read from the frame style once, in OnCreate, and applied again whenever the page is enabled.
    bool m_fixedAccount = false;
};

// hdr->param is the address of the frame's instance slot. Null is returned while that slot is
// empty, and ActCtlLoginProc then drops the command.
CLoginPage* Page(const FrameMsgHdr* hdr) {
    if (!hdr->param || !*hdr->param)
        return nullptr;
    return static_cast<CLoginPage*>(CUiCtl::GetInstance(hdr));
}

// ---- the host

class CLoginHost : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t frameId = FrameId();
        const uint32_t pages = FrameCreate(frameId, PAGES_STYLES, ACTLOGIN_HOST_CHILD_PAGES,
                                           UiCtlPageProc, nullptr, nullptr);
        if (!pages)
            return;
        // Only the styles within the mask reach the page, among them the two it tests in OnCreate.
        // The names record is passed on as it came.
        CtlPageAddPage(pages, TextEncodeId(TEXT_PAGE_CAPTION),
                       FrameTestStyles(frameId, ACTLOGIN_PAGE_STYLE_MASK), ACTLOGIN_PAGE_CODE,
                       ActCtlLoginProc, record[0]);
    }
    // The page follows the host: disabling a dialog disables the fields.
    void OnEnable(bool enabled) override {
        if (const uint32_t page = CurrentPage())
            FrameEnable(page, enabled);
    }
    // Reacts to two notifications of the page control: a page was selected, or a page raised a
    // notification of its own, which arrives wrapped in a CtlPageNotify.
    void OnNotify(const FrameNotify* n) override {
        if (n->code != ACTLOGIN_HOST_CHILD_PAGES)
            return;
        if (n->notifyId == CTL_PAGE_NOTIFY_SELECTED) {
            const uint32_t page = PageFrame(int32_t(Value(n->param1)));
            if (!page)
                return;
            // Cleared before validity is asked for, so the value passed to the parent already
            // counts the password as empty.
            FrameSendMsg(page, ACTLOGIN_MSG_CLEAR_PASSWORD, nullptr, nullptr);
            int valid = 0;
            FrameSendMsg(page, ACTLOGIN_MSG_GET_VALID, nullptr, &valid);
            FrameNotifyParent(FrameId(), ACTLOGIN_NOTIFY_VALID, Word(uintptr_t(valid)), nullptr);
        } else if (n->notifyId == CTL_PAGE_NOTIFY_PAGE && n->param1) {
            const auto* inner = static_cast<const CtlPageNotify*>(n->param1);
            // Ids below ACTLOGIN_NOTIFY_VALID stay inside the control. The others go up with their
            // first parameter, and the parent sees them as coming from the host.
            if (inner->notifyId >= ACTLOGIN_NOTIFY_VALID)
                FrameNotifyParent(FrameId(), inner->notifyId, inner->param1, nullptr);
        }
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        if (const uint32_t pages = FrameGetChild(FrameId(), ACTLOGIN_HOST_CHILD_PAGES))
            FrameSetRect(pages, Coord2f{0, 0}, r->clientSize);
    }
    // Takes the size of the page control; without one, the result is left as the caller set it.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (const uint32_t pages = FrameGetChild(FrameId(), ACTLOGIN_HOST_CHILD_PAGES))
            *m->result = FrameMeasure(pages, Coord2f{m->w, m->h});
    }
    uint32_t CurrentPage() const {
        const uint32_t pages = FrameGetChild(FrameId(), ACTLOGIN_HOST_CHILD_PAGES);
        if (!pages)
            return 0;
        // Stays negative if the page control names no current page, and the function then returns
        // 0.
        int32_t current = -1;
        FrameSendMsg(pages, CTL_PAGE_MSG_GET_CURRENT, nullptr, &current);
        return current < 0 ? 0 : CtlPageGetPageFrame(pages, current);
    }

  private:
    uint32_t PageFrame(int32_t code) const {
        const uint32_t pages = FrameGetChild(FrameId(), ACTLOGIN_HOST_CHILD_PAGES);
        // A negative code names no page and is answered with 0 without asking the page control.
        return pages && code >= 0 ? CtlPageGetPageFrame(pages, code) : 0;
    }
};

} // namespace actctllogin
} // namespace

// Searches within the array bounds, because a name that is too long has no terminator and a string
// function would read on into the password.
bool ActCredentialsAccountWhole(const ActCredentials& credentials) {
    for (const char16_t ch : credentials.account)
        if (!ch)
            return true;
    return false;
}

void ActCredentialsWipe(ActCredentials* credentials) {
    // explicit_bzero is used because a plain memset of a record that is not read again may be
    // optimised away, leaving the password in memory.
    if (credentials)
        explicit_bzero(credentials, sizeof *credentials);
}

// The first match wins. Territory 2 gives code 6 even with Korean text; territory 0 or
// LOGIN_TERRITORY_NONE with Japanese text gives 4; with another language, an authentication
// territory of 3 gives 3.
uint32_t ActAccountSuffixCode(uint32_t territoryIndex, uint32_t language, int32_t authTerritory) {
    using namespace actctllogin;
    if (territoryIndex == 2)
        return 6;
    if (territoryIndex == 1)
        return 5;
    if (language == LANGUAGE_KOREAN)
        return 1;
    if (language == LANGUAGE_CHINESE_TRADITIONAL)
        return 3;
    if (language == LANGUAGE_JAPANESE)
        return 4;
    // Only values that have a suffix row pass, so -1 for an unknown territory never reaches the
    // cast.
    if (authTerritory == 1 || authTerritory == 3 || authTerritory == 4)
        return uint32_t(authTerritory);
    return ACT_SUFFIX_NONE;
}

const char16_t* ActAccountSuffix(uint32_t code) {
    for (const auto& row : actctllogin::SUFFIXES)
        if (row.code == code)
            return row.suffix;
    return nullptr;
}

bool ActLoginIsValid(const char16_t* fullAccount, uint32_t passwordChars) {
    if (!fullAccount || !fullAccount[0])
        return false;
    return passwordChars > 0 || actctllogin::HasChar(fullAccount, u'\\');
}

// Procedure of the account edit, built on UiCtlEditProc. It adds steps after create and set-text,
// answers the field's own two messages, and leaves the rest to the instance.
int ActCtlAccountProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace actctllogin;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        // The style is added to those already there, and the base procedure named here supplies
        // the editing itself.
        auto* q = static_cast<FrameBaseQuery*>(p1);
        *q->styles |= CTL_EDIT_STYLE_NO_WHITESPACE;
        q->baseProc = UiCtlEditProc;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        const int result = UiCtlProc<CAccountField>(hdr, p1, p2);
        // The slot is still empty if no instance was made, and the setup is then skipped.
        if (hdr->param && *hdr->param)
            static_cast<CAccountField*>(CUiCtl::GetInstance(hdr))->Setup();
        return result;
    }
    case CTL_EDIT_MSG_SET_TEXT: {
        const int result = UiCtlProc<CAccountField>(hdr, p1, p2);
        if (hdr->param && *hdr->param)
            static_cast<CAccountField*>(CUiCtl::GetInstance(hdr))->AfterSetText();
        return result;
    }
    case ACTACCOUNT_MSG_GET_FULL_NAME:
        if (hdr->param && *hdr->param)
            static_cast<CAccountField*>(CUiCtl::GetInstance(hdr))
                ->FullName(uint32_t(Value(p1)), static_cast<char16_t*>(p2));
        // Returned even without an instance, when the buffer has not been written; the caller must
        // therefore prepare it, as FullAccount does.
        return 1;
    case ACTACCOUNT_MSG_SET_TERRITORY:
        if (hdr->param && *hdr->param)
            static_cast<CAccountField*>(CUiCtl::GetInstance(hdr))
                ->SetTerritory(uint32_t(Value(p1)));
        return 1;
    default:
        break;
    }
    return UiCtlProc<CAccountField>(hdr, p1, p2);
}

int ActCtlLoginProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace actctllogin;
    // Relies on the page's messages having consecutive numbers. A message added after the last one
    // needs a wider range here and in the host's procedure, or it would go to UiCtlProc instead of
    // Command.
    if (hdr->msgId >= ACTLOGIN_MSG_GET_CREDENTIALS && hdr->msgId <= ACTLOGIN_MSG_SET_TERRITORY) {
        if (CLoginPage* page = Page(hdr))
            page->Command(hdr->msgId, p1, p2);
        return 1;
    }
    return UiCtlProc<CLoginPage>(hdr, p1, p2);
}

int ActCtlLoginHostProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace actctllogin;
    if (hdr->msgId >= ACTLOGIN_MSG_GET_CREDENTIALS && hdr->msgId <= ACTLOGIN_MSG_SET_TERRITORY) {
        if (hdr->param && *hdr->param) {
            const auto* host = static_cast<const CLoginHost*>(CUiCtl::GetInstance(hdr));
            // Parameters and result pass through unchanged, so a dialog can talk to the host as if
            // it were the page.
            if (const uint32_t page = host->CurrentPage())
                return FrameSendMsg(page, hdr->msgId, p1, p2);
        }
        // With no page, p1 and p2 are left as they came, so a caller that reads a result should
        // set it beforehand, as the host does with valid.
        return 1;
    }
    return UiCtlProc<CLoginHost>(hdr, p1, p2);
}
