/*
 * Shows a line of text and an accept button whose state depends on whether PtSvc().leads() holds.
 * Creation builds both children, and Refresh then sets text and visibility, again at each
 * PT_MSG_LEADER_CHANGED. A click on the button goes straight to the service's acceptRedirect, and
 * nothing about the leader is stored here.
 */
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictltip.h"
#include "ui/game/party/ptframe.h"
#include "ui/game/party/ptutil.h"

namespace ptredirect {

constexpr uint32_t REDIRECT_BUTTON_STYLES = 0x220000;
constexpr uint32_t REDIRECT_TEXT_STYLES = 0x24000;
constexpr uint32_t TEXT_REDIRECT_ACCEPT = 1226;
constexpr uint32_t TEXT_REDIRECT_LEADER = 1224;
constexpr uint32_t TEXT_REDIRECT_MEMBER = 1225;
constexpr uint32_t REDIRECT_NOTIFY_CLICK = 6;

// Asks the service afresh each time, so it can be repeated at will. Either child may be missing
// and is then skipped; the frame itself is shown in both cases, only the button depends on
// leading.
void Refresh(uint32_t frame) {
    const bool leads = PtSvc().leads();
    if (const uint32_t text = FrameGetChild(frame, PT_REDIRECT_CHILD_TEXT))
        CtlTextSetCodedText(text,
                            TextEncodeId(leads ? TEXT_REDIRECT_LEADER : TEXT_REDIRECT_MEMBER));
    if (const uint32_t button = FrameGetChild(frame, PT_REDIRECT_CHILD_BUTTON))
        FrameShow(button, leads);
    FrameShow(frame, true);
}

} // namespace ptredirect
using namespace ptredirect;

int PtRedirectProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        FrameAddClass(frame, UiCtlTipProc, 0);
        FrameCreate(frame, REDIRECT_BUTTON_STYLES, PT_REDIRECT_CHILD_BUTTON, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_REDIRECT_ACCEPT)), u"BtnRedirect");
        FrameCreate(frame, REDIRECT_TEXT_STYLES, PT_REDIRECT_CHILD_TEXT, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_REDIRECT_LEADER)), u"TxtRedirect");
        // Must follow both FrameCreate calls, since it finds the children by code. It also
        // replaces the leader text the line was created with when the player does not lead.
        Refresh(frame);
        FrameRegisterMsg(frame, PT_MSG_LEADER_CHANGED);
        FrameApplyForm(frame, u"PtRedirect");
        return result;
    }
    case FRAME_MSG_DESTROY:
        FrameUnregisterMsg(frame, PT_MSG_LEADER_CHANGED);
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (n && n->code == PT_REDIRECT_CHILD_BUTTON && n->notifyId == REDIRECT_NOTIFY_CLICK) {
            PtSvc().acceptRedirect();
            return 0;
        }
        break;
    }
    case PT_MSG_LEADER_CHANGED:
        Refresh(frame);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
