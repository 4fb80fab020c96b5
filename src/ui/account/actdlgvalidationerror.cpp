/*
 * Shows the player that the account's validation mail was rejected or returned, and offers to
 * change the address, have the mail sent again, continue or log out. Change, continue and log-out
 * are passed straight to the parent as notifications. Sending again runs a request: the dialog is
 * disabled, a wait box opens, and the answer comes back as an application message that ends in a
 * notification, an error box or the dialog being enabled again. An error box can start the same
 * request once more.
 */
#include "ui/account/actdlgvalidationerror.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "controls/ctldef.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcrequest.h"
#include "ui/account/actdlglogin.h"
#include "ui/account/actservices.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"
#include "ui/dialog/dlgnetcancel.h"
#include "ui/root/uistate.h"

#include <cstring>

namespace {
namespace actdlgvalidationerror {

constexpr uint32_t TEXT_TITLE = 334;
constexpr uint32_t TEXT_CHANGE = 335;
constexpr uint32_t TEXT_RESEND = 336;
constexpr uint32_t TEXT_CONTINUE = 337;
constexpr uint32_t TEXT_LOGOUT = 24;
constexpr uint32_t TITLE_STYLES = 0x20300;
constexpr uint32_t TEXT_STYLES = 0x300;
constexpr uint32_t BUTTON_STYLES = 0x222300;
constexpr uint32_t COLOR_TEXT = 0xFFF0F0F0;
constexpr uint32_t COLOR_LINK = 0xFFFFEAB8;
constexpr uint32_t COLOR_LINK_HOVER = 0xFFFFF5DF;
constexpr uint32_t CANCEL_VALIDATION = 4;
constexpr uint32_t NOTIFY_OK = 6;
// The second choice of a box: in the error box it repeats the request, in the wait box it cancels
// it.
constexpr uint32_t NOTIFY_OTHER = 7;
constexpr uint32_t RESULT_CANCELLED = 1;

// Keeps no data of its own. A running request shows only in the wait child, the disabled frame and
// the registration for application messages, so these three have to be changed together.
class CValidationError : public CUiCtl {
  public:
    // The create parameter must point to an ActLoginAccepted with one of the two failed mail
    // states. It is read only here and no pointer to it is kept. With a null result the title is
    // built with an empty name.
    void OnCreate(void* const* record) override {
        ASSERTMSG(record[0], "msg.createParam");
        const auto& accepted = *static_cast<const ActLoginAccepted*>(record[0]);
        ASSERTMSG(accepted.emailStatus == GC_MAIL_VALIDATION_REJECTED ||
                      accepted.emailStatus == GC_MAIL_VALIDATION_RETURNED,
                  "status == NET_MAIL_VALIDATION_REJECTED || status == "
                  "NET_MAIL_VALIDATION_RETURNED");
        const uint32_t frame = FrameId();
        // The result's name fills its field without a terminator when it has the full length.
        char16_t account[GC_ACCOUNT_NAME_CHARS + 1] = {};
        if (accepted.result)
            memcpy(account, accepted.result->accountName, sizeof accepted.result->accountName);
        FrameCreate(frame, TITLE_STYLES, ACT_VALID_CHILD_TITLE, CtlTextProc,
                    const_cast<char16_t*>(TextEncode(TEXT_TITLE, TEXT_PARAM_LITERAL1, account, 0u)),
                    nullptr);
        const uint32_t texts[] = {TEXT_CHANGE, TEXT_RESEND, TEXT_CONTINUE};
        // The child codes are counted up from ACT_VALID_CHILD_CHANGE, so change, resend and
        // continue must keep consecutive codes in the order of the texts array.
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t text =
                FrameCreate(frame, TEXT_STYLES, ACT_VALID_CHILD_CHANGE + i, CtlTextMlProc,
                            const_cast<char16_t*>(TextEncodeId(texts[i])), nullptr);
            if (!text)
                continue;
            uint32_t color = COLOR_TEXT, link = COLOR_LINK, hover = COLOR_LINK_HOVER;
            FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, &color, nullptr);
            FrameSendMsg(text, CTL_TEXTML_MSG_SET_ANCHOR_COLOR, &link, nullptr);
            FrameSendMsg(text, CTL_TEXTML_MSG_SET_ANCHOR_HOVER_COLOR, &hover, nullptr);
        }
        FrameCreate(frame, BUTTON_STYLES, ACT_VALID_CHILD_LOGOUT, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_LOGOUT)), nullptr);
    }
    void OnNotify(const FrameNotify* n) override {
        switch (n->code) {
        case ACT_VALID_CHILD_CHANGE:
            // The change is the text's link, as the other two are.
            if (n->notifyId == NOTIFY_OK || n->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
                Raise(ACT_VALID_NOTIFY_CHANGE);
            break;
        case ACT_VALID_CHILD_RESEND:
            if (n->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
                Request();
            break;
        case ACT_VALID_CHILD_CONTINUE:
            if (n->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
                Raise(ACT_VALID_NOTIFY_CONTINUE);
            break;
        case ACT_VALID_CHILD_LOGOUT:
            if (n->notifyId == CTLBTN_NOTIFY_CLICK)
                Raise(ACT_VALID_NOTIFY_LOGOUT);
            break;
        case ACT_VALID_CHILD_ERROR:
            // The dialog has been disabled since Request. A retry keeps it so, while an
            // acknowledgement has to enable it again or the player would be stuck.
            if (n->notifyId == NOTIFY_OTHER)
                Request();
            else if (n->notifyId == NOTIFY_OK)
                FrameEnable(FrameId(), true);
            break;
        case ACT_VALID_CHILD_WAIT:
            if (n->notifyId == NOTIFY_OTHER) {
                FrameEnable(n->frameId, false);
                // This only asks for the cancellation. The wait box is removed in OnAppMsg when
                // the result arrives, and RESULT_CANCELLED then enables the dialog.
                ActServices().GcCancelRequests(CANCEL_VALIDATION);
            }
            break;
        default:
            break;
        }
    }
    void OnAppMsg(const FrameMsgAppMsg* msg) override {
        if (msg->code != GC_APP_MSG_VALIDATION_RESENT)
            return;
        const uint32_t frame = FrameId();
        // One answer ends the request, so the registration goes before the outcome is handled;
        // Request registers again for the next try.
        FrameUnregisterMsg(frame, FRAME_MSG_APP_MSG);
        if (const uint32_t wait = FrameGetChild(frame, ACT_VALID_CHILD_WAIT))
            FrameDestroy(wait);
        uint32_t error = 0;
        // A result without its word is no answer: the dialog comes back.
        if (!msg->data || msg->bytes < sizeof error) {
            LogMsg(LOG_ERROR, "UI: validation mail result of %u bytes ignored", msg->bytes);
            FrameEnable(frame, true);
            return;
        }
        memcpy(&error, msg->data, sizeof error);
        // Success leaves the dialog disabled and hands over to the parent. For other errors the
        // box opens over the disabled dialog and its notifications return to OnNotify.
        if (!error)
            Raise(ACT_VALID_NOTIFY_MAIL_SENT);
        else if (error == RESULT_CANCELLED)
            FrameEnable(frame, true);
        else
            UiScreens().ErrorShow(frame, ACT_VALID_CHILD_ERROR, GC_APP_MSG_VALIDATION_RESENT,
                                  &error);
    }
    void OnLayout(const FrameMsgRectChanged* msg) override {
        if (!msg)
            return;
        static constexpr ActStackPart PARTS[] = {
            {ACT_VALID_CHILD_TITLE, 1, true},
            {ACT_VALID_CHILD_CHANGE, 1, true},
            {ACT_VALID_CHILD_RESEND, 1, true},
            {ACT_VALID_CHILD_CONTINUE, 1, true},
        };
        ActStackDown(FrameId(), msg->clientSize, PARTS, sizeof PARTS / sizeof PARTS[0]);
        const float width = msg->clientSize.x;
        if (const uint32_t button = FrameGetChild(FrameId(), ACT_VALID_CHILD_LOGOUT)) {
            // Measured first so that the button can be set against the right edge: with a width of
            // 400 and a button 100 wide, it starts at x = 300.
            const Coord2f size = FrameMeasure(button, Coord2f{width, 0});
            FrameSetRect(button, Coord2f{width - size.x, 0}, size);
        }
    }
    void OnMeasure(const FrameMsgMeasure* msg) override {
        if (!msg || !msg->result)
            return;
        const float line = FrameGetTextHeight(FrameId());
        float height = 0;
        // Each existing child adds its height at the offered width plus one text line as a gap:
        // five children of height 20 with a line of 10 need 5 * 30 = 150. Children that were not
        // created add nothing.
        for (uint32_t code = ACT_VALID_CHILD_TITLE; code <= ACT_VALID_CHILD_LOGOUT; ++code)
            if (const uint32_t child = FrameGetChild(FrameId(), code))
                height += FrameMeasure(child, Coord2f{msg->w, 0}).y + line;
        *msg->result = Coord2f{msg->w, height};
    }

  private:
    void Raise(uint32_t notify) { FrameNotifyParent(FrameId(), notify, nullptr, nullptr); }
    // Also reached from the error box, so a wait box left over is destroyed before its child code
    // is used again. Registering comes before the service call, so that the answer finds the
    // dialog listening.
    void Request() {
        const uint32_t frame = FrameId();
        FrameEnable(frame, false);
        if (const uint32_t old = FrameGetChild(frame, ACT_VALID_CHILD_WAIT))
            FrameDestroy(old);
        FrameCreate(frame, 0, ACT_VALID_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        FrameRegisterMsg(frame, FRAME_MSG_APP_MSG);
        ActServices().GcResendValidation();
    }
};

} // namespace actdlgvalidationerror
} // namespace

int ActDlgValidationErrorProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Names the default dialog procedure as the base class; all other messages go to the control
    // class.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    }
    return UiCtlProc<actdlgvalidationerror::CValidationError>(hdr, p1, p2);
}
