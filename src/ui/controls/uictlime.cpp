/*
 * Puts the game's look on the input method's windows with thin frame procedures: each names the
 * class below it, answers or adjusts a few messages and leaves the rest to FrameCallBaseProc. The
 * candidate window is asked for the classes and spacing of its parts and names the two page
 * buttons among them. Those buttons share one procedure and differ only in their caption.
 */
#include "ui/controls/uictlime.h"

#include "controls/ctlbutton.h"
#include "controls/ctlime.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlseltext.h"

namespace {
namespace uictlime {

// Shared body of both page buttons; the caption is the only thing the callers choose.
int PageButton(const FrameMsgHdr* hdr, void* p1, void* p2, const char16_t* caption) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlBtnGlyphProc;
        return 0;
    case FRAME_MSG_GET_INSETS: {
        // Stays 0 if the query is not answered, which gives the insets of a button at rest.
        uint32_t pushed = 0;
        FrameSendMsg(frameId, CTLBTN_MSG_GET_PUSHED, nullptr, &pushed);
        *static_cast<FrameInsets*>(p2) = pushed ? FrameInsets{6, 2, 2, 6} : FrameInsets{4, 4, 4, 4};
        return 0;
    }
    default:
        break;
    }
    const int result = FrameCallBaseProc(hdr, p1, p2);
    // The caption is set once the lower classes have handled the message. The frame is checked
    // again because it may have been destroyed during that call.
    if (hdr->msgId == FRAME_MSG_CREATED && FrameIsValid(frameId))
        CtlBtnSetText(frameId, caption);
    return result;
}

} // namespace uictlime
} // namespace

int UiCtlImeCandProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlImeCandProc;
        return 0;
    case FRAME_MSG_CREATE:
        FrameAddClass(hdr->frameId, UiCtlBorderProc, UI_BORDER_ART_3);
        break;
    case FRAME_MSG_UPDATE_CONTENT:
        return 0; // the border is the whole background
    case CTL_IMECAND_MSG_GET_CLASSES:
        // A query without a record is still answered with 1, but nothing is written.
        if (p2)
            *static_cast<CtlImeCandClasses*>(p2) = CtlImeCandClasses{.nextProc = UiCtlImeNextProc,
                                                                     .prevProc = UiCtlImePrevProc,
                                                                     .itemProc = UiCtlImeItemProc,
                                                                     .scrollProc = UiCtlScrollProc,
                                                                     .counterProc = UiCtlTextFxProc,
                                                                     .prevGap = 2,
                                                                     .scrollGap = 3,
                                                                     .counterGap = 6,
                                                                     .numberWidth = 16,
                                                                     .minWidth = 60,
                                                                     .lineNumberWidth = 24};
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlImeReadingProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlImeReadingProc;
        return 0;
    case FRAME_MSG_CREATE:
        FrameAddClass(hdr->frameId, UiCtlBorderProc, UI_BORDER_ART_3);
        break;
    // Here the background is refused by element: 0 is reported as built although nothing was made,
    // while the other elements still reach the engine's class.
    case FRAME_MSG_BUILD_ELEMENT:
        if (static_cast<const FrameMsgBuildElement*>(p1)->element == 0)
            return 1; // the border is the whole background
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int UiCtlImeNextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uictlime::PageButton(hdr, p1, p2, u">");
}

int UiCtlImePrevProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uictlime::PageButton(hdr, p1, p2, u"<");
}
