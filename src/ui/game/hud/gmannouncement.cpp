/*
 * Builds the announcement dialog on top of the default dialog procedure. On creation it checks the
 * coded text passed to it and places a single scrolling view over it. A text that fails the check
 * is replaced by null, so the view still exists but stays empty.
 */
#include "ui/game/hud/gmannouncement.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "controls/ctldef.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlview.h"
#include "game/char/chclinote.h"
#include "text/coded.h"
#include "ui/controls/uictlscroll.h"

namespace gmannouncement {

constexpr uint32_t STYLES_VIEW = 0x20080;

} // namespace gmannouncement

using namespace gmannouncement;

int GmAnnouncementProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefDlgProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // p1 points to the slot that holds the create parameter, hence the extra dereference. A
        // missing parameter asserts, whereas a malformed text is merely logged.
        void* createParam = p1 ? *static_cast<void**>(p1) : nullptr;
        ASSERTMSG(createParam, "msg.createParam");
        // The text is the server's: a text that is not a whole coded string shows nothing.
        auto* text = static_cast<UiMsgCharAccountNotice*>(createParam);
        if (!TextValidateCoded(text)) {
            LogMsg(LOG_ERROR, "Announcement: the text is not a valid coded text; none shown");
            text = nullptr;
        }
        CtlViewContent content{0, CtlTextMlProc, text};
        FrameCreate(hdr->frameId, STYLES_VIEW, GM_ANNOUNCEMENT_CHILD_VIEW, UiCtlViewProc,
                    &content, nullptr);
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
