/*
 * Makes a message box that waits behind a timer before it appears. The base class query sets its
 * styles and the message box procedure beneath it, creation sends the two texts and starts the
 * timer, and the timer message shows the frame and gives it the focus. It keeps no state of its
 * own; messages it does not handle go on to the base procedure.
 */
#include "ui/dialog/dlgnetcancel.h"

#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "os/param/param.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/controls/uictldlg.h"

namespace {
namespace dlgnetcancel {

enum : uint32_t {
    TEXT_NET_CANCEL_BUTTON = 24,
    TEXT_NET_CANCEL_MESSAGE = 342,
    // Shows the overlay on the next frame instead of after the delay.
    PARAM_FLAG_NET_CANCEL_AT_ONCE = 7,
    NET_CANCEL_TIMER = 0,
};

} // namespace dlgnetcancel
} // namespace

int DlgNetCancelProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    using namespace dlgnetcancel;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* q = static_cast<FrameBaseQuery*>(param1);
        // Hidden, one cancel button, and open after the button is pressed.
        *q->styles |= uint32_t(FRAME_STYLE_HIDDEN) | uint32_t(DLG_MSG_STYLE_BTN_CANCEL) |
                      uint32_t(DLG_MSG_STYLE_KEEP_OPEN);
        q->baseProc = DlgMsgButtonProc; // the game's message box
        return 0;
    }
    case FRAME_MSG_CREATE: {
        const uint32_t frame = hdr->frameId;
        FrameSendMsg(frame, DLG_MSG_SET_CANCEL_TEXT,
                     const_cast<char16_t*>(TextEncodeId(TEXT_NET_CANCEL_BUTTON)), nullptr);
        FrameSendMsg(frame, DLG_MSG_SET_TEXT,
                     const_cast<char16_t*>(TextEncodeId(TEXT_NET_CANCEL_MESSAGE)), nullptr);
        const bool atOnce = ParamGetFlag(PARAM_FLAG_NET_CANCEL_AT_ONCE) != 0;
        // A delay of 0 still goes through the timer, so the frame stays hidden during creation and
        // both cases are shown by the same code.
        FrameSetTimer(frame, NET_CANCEL_TIMER, atOnce ? 0.0f : DLG_NET_CANCEL_DELAY);
        FrameAddClass(frame, UiCtlDlgProc, 0);
        return 0;
    }
    case FRAME_MSG_TIMER:
        // Timers with other codes go to the base procedure without showing the frame.
        if (static_cast<const FrameMsgTimer*>(param1)->code == NET_CANCEL_TIMER) {
            FrameShow(hdr->frameId, true);
            FrameSetFocus(hdr->frameId);
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, param1, param2);
}
