/*
 * Layers the game's look over the engine's message dialog. The class procedure names DlgMsgProc as
 * its base, supplies the button and view classes when asked, and passes everything else down; the
 * two creators build a box of that class, and the question form adds its answers and captions.
 */
#include "ui/account/msgdlgbtn.h"

#include "controls/dialog/dlgmsg.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlscroll.h"

int DlgMsgButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = DlgMsgProc;
        return 0;
    case DLG_MSG_GET_CLASSES:
        // The record may be null; the query still counts as answered.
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

uint32_t DlgMsgButtonCreate(uint32_t parent, uint32_t styles, uint32_t code,
                            const char16_t* message) {
    if (const uint32_t old = FrameGetChild(parent, code))
        FrameDestroy(old);
    const uint32_t box = FrameCreate(parent, styles, code, DlgMsgButtonProc,
                                     const_cast<char16_t*>(message), nullptr);
    // The window look goes on as an extra class once the frame exists.
    if (box)
        FrameAddClass(box, UiCtlDlgProc, 0);
    return box;
}

uint32_t DlgMsgButtonAsk(uint32_t parent, uint32_t styles, uint32_t code, const char16_t* message,
                         uint32_t yesText, uint32_t noText) {
    const uint32_t box = DlgMsgButtonCreate(
        parent, styles | DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO, code, message);
    if (!box)
        return 0;
    // The captions are sent to the finished box, since its creation parameter carries only the
    // message.
    FrameSendMsg(box, DLG_MSG_SET_YES_TEXT, const_cast<char16_t*>(TextEncodeId(yesText)), nullptr);
    FrameSendMsg(box, DLG_MSG_SET_NO_TEXT, const_cast<char16_t*>(TextEncodeId(noText)), nullptr);
    return box;
}
