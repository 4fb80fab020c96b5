/*
 * Builds the dialog's fields and buttons, keeps the submit button disabled until all three fields
 * hold something, and checks the input before it sends the change. Submit disables the whole
 * frame, shows a wait child and registers for the answer; OnAppMsg undoes the wait and the
 * registration and sorts the result into success, cancelled or error. A refused input or an error
 * puts up the message child, whose notifications come back to OnNotify and lead to another try or
 * back to the fields. The frame's enabled state thus spans several methods.
 */
#include "ui/account/actctlchangeemail.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctledit.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "net/gamelib/gmname.h"
#include "net/cli/gcrequest.h"
#include "ui/account/actfrlogin.h"
#include "ui/account/actservices.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlinstance.h"
#include "ui/dialog/dlgnetcancel.h"
#include "ui/root/uistate.h"

#include <cstring>
#include <string.h>

namespace {
namespace actctlchangeemail {

constexpr uint32_t TEXT_TITLE = 310;
constexpr uint32_t TEXT_ADDRESS = 312;
constexpr uint32_t TEXT_CONFIRM = 313;
constexpr uint32_t TEXT_PASSWORD = 172;
constexpr uint32_t TEXT_SUBMIT = 33;
constexpr uint32_t TEXT_CANCEL = 24;
constexpr uint32_t TEXT_BAD_ADDRESS = 1276;
constexpr uint32_t TEXT_SAME_ADDRESS = 317;
constexpr uint32_t TEXT_MISMATCH = 316;
constexpr uint32_t TITLE_STYLES = 0x40000;
constexpr uint32_t SUBMIT_STYLES = 0x224002;
constexpr uint32_t CANCEL_STYLES = 0x222000;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t EMAIL_RULES = 0;
constexpr uint32_t CANCEL_CHANGE = 2;
// The message child and the wait child share these ids with different effects: 7 from the wait
// child cancels the request, 7 from the message child submits again.
constexpr uint32_t NOTIFY_OK = 6;
constexpr uint32_t NOTIFY_OTHER = 7;
constexpr uint32_t RESULT_CANCELLED = 1;

// Carries a plain number in a pointer-sized message parameter; the result does not point to
// anything.
void* Word(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// Has no data members of its own: each step looks up its children by code and reads the fields
// afresh.
class CChangeEmail : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        char16_t account[ACT_EMAIL_ADDRESS_CHARS] = {};
        ActServices().GcGetAccountName(account, ACT_EMAIL_ADDRESS_CHARS);
        // Together with the zeroed buffer this ends the name inside the array, however much the
        // service wrote.
        account[ACT_EMAIL_ADDRESS_CHARS - 1] = 0;
        FrameCreate(frame, TITLE_STYLES, ACT_EMAIL_CHILD_TITLE, CtlTextProc,
                    const_cast<char16_t*>(TextEncode(TEXT_TITLE, TEXT_PARAM_LITERAL1, account, 0u)),
                    u"TxtTitle");
        Label(ACT_EMAIL_CHILD_LABEL1, TEXT_ADDRESS, u"TxtEmail1");
        Edit(ACT_EMAIL_CHILD_EDIT1, 0, ACT_EMAIL_ADDRESS_CHARS, u"EditEmail1");
        Label(ACT_EMAIL_CHILD_LABEL2, TEXT_CONFIRM, u"TxtEmail2");
        Edit(ACT_EMAIL_CHILD_EDIT2, 0, ACT_EMAIL_ADDRESS_CHARS, u"EditEmail2");
        Label(ACT_EMAIL_CHILD_LABEL_PASSWORD, TEXT_PASSWORD, u"TxtPass");
        Edit(ACT_EMAIL_CHILD_PASSWORD, CTL_EDIT_STYLE_PASSWORD, ACT_EMAIL_PASSWORD_CHARS,
             u"EditPass");
        FrameCreate(frame, SUBMIT_STYLES, ACT_EMAIL_CHILD_SUBMIT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_SUBMIT)), u"BtnSubmit");
        FrameCreate(frame, CANCEL_STYLES, ACT_EMAIL_CHILD_CANCEL, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
        // Runs after the fields and the button exist. The fields start empty, so the button starts
        // disabled.
        UpdateSubmit();
        FrameApplyForm(frame, u"ActCtlChangeEmail");
    }
    void OnNotify(const FrameNotify* n) override {
        switch (n->code) {
        case ACT_EMAIL_CHILD_EDIT1:
        case ACT_EMAIL_CHILD_EDIT2:
        case ACT_EMAIL_CHILD_PASSWORD:
            if (n->notifyId == CTL_EDIT_NOTIFY_CHANGE)
                UpdateSubmit();
            break;
        case ACT_EMAIL_CHILD_SUBMIT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Submit();
            break;
        case ACT_EMAIL_CHILD_CANCEL:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                FrameNotifyParent(FrameId(), ACT_EMAIL_NOTIFY_CANCEL, nullptr, nullptr);
            break;
        case ACT_EMAIL_CHILD_WAIT:
            // Disabling the wait child prevents a second cancel. It is not destroyed here:
            // OnAppMsg removes it when the answer arrives, and a result of cancelled then enables
            // the dialog again.
            if (n->notifyId == NOTIFY_OTHER) {
                FrameEnable(n->frameId, false);
                ActServices().GcCancelRequests(CANCEL_CHANGE);
            }
            break;
        case ACT_EMAIL_CHILD_MESSAGE:
            if (n->notifyId == NOTIFY_OTHER) {
                // Tries again with what the fields hold. The password is still there, since only
                // the other answer to the message clears it.
                Submit();
            } else if (n->notifyId == NOTIFY_OK) {
                // Going back to the fields keeps both addresses and clears the password, so just
                // the password has to be typed again; the focus is put there below.
                if (const uint32_t password = Child(ACT_EMAIL_CHILD_PASSWORD))
                    FrameSendMsg(password, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(u""),
                                 nullptr);
                FrameDestroy(n->frameId);
                FrameEnable(FrameId(), true);
                if (const uint32_t password = Child(ACT_EMAIL_CHILD_PASSWORD))
                    FrameSetFocus(password);
            }
            break;
        default:
            break;
        }
    }
    void OnAppMsg(const FrameMsgAppMsg* msg) override {
        // Other application messages can arrive while the registration lasts, so the wait child is
        // touched only for this one.
        if (msg->code != GC_APP_MSG_EMAIL_CHANGED)
            return;
        const uint32_t frame = FrameId();
        if (const uint32_t wait = Child(ACT_EMAIL_CHILD_WAIT))
            FrameDestroy(wait);
        // One registration serves one request; Submit registers again for the next.
        FrameUnregisterMsg(frame, FRAME_MSG_APP_MSG);
        // The server's record is copied whole or not at all; the addresses end inside it.
        ActAddressChange change{};
        // A record that is too short is dropped whole, while extra bytes at the end of a longer
        // one are ignored. The dialog is enabled again in the short case, or the user would be
        // left with a dead form.
        if (!msg->data || msg->bytes < sizeof change) {
            LogMsg(LOG_ERROR, "UI: address change result of %u bytes ignored", msg->bytes);
            FrameEnable(frame, true);
            return;
        }
        // Works on a local copy, so ending the addresses does not write into the sender's data.
        memcpy(&change, msg->data, sizeof change);
        change.oldAddress[ACT_EMAIL_ADDRESS_CHARS - 1] = 0;
        change.newAddress[ACT_EMAIL_ADDRESS_CHARS - 1] = 0;
        // Error 0 is success: the parent gets a pointer to this local record and must copy what it
        // wants to keep. The frame stays disabled then. A cancelled request only enables the form
        // again, without a message.
        if (!change.error)
            FrameNotifyParent(frame, ACT_EMAIL_NOTIFY_CHANGED, &change, nullptr);
        else if (change.error == RESULT_CANCELLED)
            FrameEnable(frame, true);
        else
            UiScreens().ErrorShow(frame, ACT_EMAIL_CHILD_MESSAGE, GC_APP_MSG_EMAIL_CHANGED,
                                  &change);
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    void Label(uint32_t code, uint32_t text, const char16_t* name) {
        if (const uint32_t label = FrameCreate(FrameId(), 0, code, CtlTextProc,
                                               const_cast<char16_t*>(TextEncodeId(text)), name)) {
            const uint32_t color = LABEL_COLOR;
            CtlTextSetColor(label, &color);
        }
    }
    void Edit(uint32_t code, uint32_t styles, uint32_t chars, const char16_t* name) {
        // The field's limit counts the terminator, as the request's fields do: what the field
        // holds is sent whole.
        if (const uint32_t edit =
                FrameCreate(FrameId(), styles, code, UiCtlEditProc, nullptr, name))
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, Word(chars), nullptr);
    }
    // Starts from 0, so a field that does not exist counts as empty.
    uint32_t Length(uint32_t code) const {
        uint32_t length = 0;
        if (const uint32_t edit = Child(code))
            FrameSendMsg(edit, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
        return length;
    }
    // The count includes the terminator and must be at least 1. The first unit is cleared in case
    // the field is missing, the last in case the text fills the buffer.
    void Read(uint32_t code, char16_t* text, uint32_t chars) const {
        text[0] = 0;
        if (const uint32_t edit = Child(code))
            FrameSendMsg(edit, CTL_EDIT_MSG_GET_TEXT, Word(chars), text);
        text[chars - 1] = 0;
    }
    // Asks just whether the fields are filled; what they contain is judged in Submit, where a
    // message can explain the refusal.
    void UpdateSubmit() {
        const bool filled = Length(ACT_EMAIL_CHILD_EDIT1) && Length(ACT_EMAIL_CHILD_EDIT2) &&
                            Length(ACT_EMAIL_CHILD_PASSWORD);
        if (const uint32_t submit = Child(ACT_EMAIL_CHILD_SUBMIT))
            FrameEnable(submit, filled);
    }
    // The form stays disabled behind the message until OnNotify closes it and enables the form
    // again.
    void Refuse(uint32_t text, const char16_t* address) {
        FrameEnable(FrameId(), false);
        ActShowMessage(FrameId(), ACT_EMAIL_CHILD_MESSAGE, text, address, nullptr, false);
    }
    // The checks run in a fixed order and the first failure ends the attempt: the form of the
    // address, then whether it is the present one, then the confirmation. Nothing is sent before
    // all three pass.
    void Submit() {
        char16_t address[ACT_EMAIL_ADDRESS_CHARS];
        Read(ACT_EMAIL_CHILD_EDIT1, address, ACT_EMAIL_ADDRESS_CHARS);
        char16_t checked[ACT_EMAIL_ADDRESS_CHARS] = {};
        // A nonzero result refuses the address. What goes on to the request is the address as
        // typed.
        if (GmNameCheckEmail(checked, address, ACT_EMAIL_ADDRESS_CHARS, EMAIL_RULES)) {
            Refuse(TEXT_BAD_ADDRESS, address);
            return;
        }
        // Asked for again on each attempt, so the comparison uses the account's present name and
        // not the one in the title.
        char16_t current[ACT_EMAIL_ADDRESS_CHARS] = {};
        ActServices().GcGetAccountName(current, ACT_EMAIL_ADDRESS_CHARS);
        current[ACT_EMAIL_ADDRESS_CHARS - 1] = 0;
        // Addresses differ in case only where their owner types them so.
        if (StrCmpI(address, current) == 0) {
            Refuse(TEXT_SAME_ADDRESS, address);
            return;
        }
        char16_t confirm[ACT_EMAIL_PASSWORD_CHARS];
        Read(ACT_EMAIL_CHILD_EDIT2, confirm, ACT_EMAIL_PASSWORD_CHARS);
        // Letter case counts here, unlike in the comparison with the present address: the two
        // entries must match exactly.
        if (StrCmp(confirm, address) != 0) {
            Refuse(TEXT_MISMATCH, address);
            return;
        }
        // Read after the address checks, so the early returns above leave no copy of the password
        // to wipe.
        char16_t password[ACT_EMAIL_PASSWORD_CHARS];
        Read(ACT_EMAIL_CHILD_PASSWORD, password, ACT_EMAIL_PASSWORD_CHARS);
        const uint32_t frame = FrameId();
        // Keeps the fields and the submit button from being used while the request is under way.
        FrameEnable(frame, false);
        // Makes sure that a single child carries this code, since OnAppMsg finds the wait child by
        // it and destroys one.
        if (const uint32_t old = Child(ACT_EMAIL_CHILD_WAIT))
            FrameDestroy(old);
        FrameCreate(frame, 0, ACT_EMAIL_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        // Registered before the request goes out, so even an immediate answer is received.
        FrameRegisterMsg(frame, FRAME_MSG_APP_MSG);
        ActServices().GcAccountChangeEmail(address, password);
        // A plain store to a buffer that is not read again may be left out by the compiler.
        explicit_bzero(password, sizeof password);
    }
};

} // namespace actctlchangeemail
} // namespace

int ActCtlChangeEmailProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Names the default dialog proc as the base class, and answers this query before any
    // CChangeEmail is involved.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    }
    return UiCtlProc<actctlchangeemail::CChangeEmail>(hdr, p1, p2);
}
