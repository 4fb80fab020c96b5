#include "ui/account/msgdlgbtn.h"

#include "controls/dialog/dlgmsg.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlscroll.h"

int DlgMsgButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = DlgMsgProc;
        return 0;
    case DLG_MSG_GET_CLASSES:
        if (auto* classes = static_cast<DlgMsgClasses*>(p2)) {
            classes->buttonClass = UiCtlBtnProc;
            classes->messageClass = UiCtlViewProc;
        }
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
