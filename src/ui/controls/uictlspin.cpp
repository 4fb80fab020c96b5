#include "ui/controls/uictlspin.h"

#include "controls/ctlscroll.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictlscroll.h"

static_assert(uint32_t(UI_CTL_SPIN_MSG_SET_RANGE) == uint32_t(CTL_SCROLL_MSG_SET_RANGE));
// A vertical bar's lower arrow steps toward larger positions.
static_assert(uint32_t(UI_CTL_SPIN_NOTIFY_DOWN) == uint32_t(CTL_SCROLL_NOTIFY_LINE_INC));
static_assert(uint32_t(UI_CTL_SPIN_NOTIFY_UP) == uint32_t(CTL_SCROLL_NOTIFY_LINE_DEC));

int UiCtlSpinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        auto* q = static_cast<FrameBaseQuery*>(p1);
        q->baseProc = UiCtlScrollProc;
        // Only the arrows: a track and thumb would show a position nobody keeps.
        if (q->styles)
            *q->styles |= CTL_SCROLL_STYLE_ARROWS_ONLY;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
