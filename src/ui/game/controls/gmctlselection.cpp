/*
 * Draws the selection art of a frame from two state bits, and wraps the game's edit box so that
 * the end of an entry drops the keyboard focus. The bits live in a per-frame object: a setter
 * message changes one bit and invalidates the content, and the next content update turns both bits
 * into one look. The edit box procedure keeps no state and passes what it sees on to its base.
 */
#include "ui/game/controls/gmctlselection.h"

#include "controls/ctledit.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictledit.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiart.h"

namespace {
namespace gmctlselection {

constexpr uint32_t STATE_HIGHLIGHTED = 0x1;
constexpr uint32_t STATE_SELECTED = 0x2;
constexpr unsigned SELECTION_LAYER = 0;

struct Highlight : CUiCtl {
    uint32_t frameId = 0;
    uint32_t state = 0;

    void OnCreate(void* const*) override {
        frameId = FrameId();
        // Sets no flag and clears all of them through the full mask.
        FrameSetMouseFlags(frameId, 0, ~0u);
    }
};

// Setting a bit that is already set, or clearing a clear one, leaves the state equal and costs no
// redraw.
void SetBit(Highlight* h, uint32_t bit, bool on) {
    const uint32_t state = on ? (h->state | bit) : (h->state & ~bit);
    if (state == h->state)
        return;
    h->state = state;
    FrameInvalidateContent(h->frameId);
}

} // namespace gmctlselection
} // namespace

int SelectionHighlightProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmctlselection;
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT: {
        // The frame draws nothing else: the lower classes are not asked.
        const Highlight* h = GmCtlFind<Highlight>(hdr);
        const auto* p = static_cast<const FrameUpdateContentParams*>(p1);
        // With neither bit set nothing is drawn, so a cleared frame becomes blank at its next
        // content update.
        if (h && p && (p->layerMask & (1u << SELECTION_LAYER)) && h->state)
            UiArtSetSelectionFrame(hdr->frameId, p->clientRect, SELECTION_LAYER,
                                   (h->state & STATE_SELECTED) != 0,
                                   (h->state & STATE_HIGHLIGHTED) != 0, nullptr);
        return 0;
    }
    case GM_SELECTION_MSG_SET_HIGHLIGHTED:
    case GM_SELECTION_MSG_SET_SELECTED:
        if (Highlight* h = GmCtlFind<Highlight>(hdr))
            SetBit(h,
                   hdr->msgId == GM_SELECTION_MSG_SET_SELECTED ? STATE_SELECTED
                                                               : STATE_HIGHLIGHTED,
                   p1 != nullptr);
        return 0;
    default:
        return UiCtlProc<Highlight>(hdr, p1, p2);
    }
}

int UiCtlFocusEditBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlEditProc;
        return 0;
    case FRAME_MSG_NOTIFY_SELF:
        if (const auto* n = static_cast<const FrameNotify*>(p1)) {
            if (n->notifyId == CTL_EDIT_NOTIFY_ENTER || n->notifyId == CTL_EDIT_NOTIFY_ESCAPE ||
                n->notifyId == CTL_EDIT_NOTIFY_TAB)
                FrameSetFocus(0);
        }
        // The base class still receives the notification, after the focus has been cleared.
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
