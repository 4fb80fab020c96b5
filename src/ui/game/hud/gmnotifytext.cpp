/*
 * Shows a server notice as a text that waits in a queue, fades in when its turn comes and stays
 * long enough to be read. Creation checks the coded text and builds an invisible text child; the
 * shared queue-item code then handles messages first and calls back into NotifyShow when the item
 * is due. Both sides share the GmQueueItem inside CNotifyText, whose seconds hold the display
 * time. A notice that cannot be shown takes itself out of the queue so that those behind it still
 * appear.
 */
#include "ui/game/hud/gmnotifytext.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/hud/gmqueueitem.h"

#include <algorithm>

namespace gmnotifytext {

constexpr uint32_t NOTIFY_TEXT_STYLES = 0x24300;
constexpr uint32_t NOTIFY_TEXT_STYLE = 8;
constexpr uint32_t NOTIFY_TEXT_OUTLINE = 8;
constexpr uint32_t NOTIFY_TEXT_COLOR = 0xFFF0F0F0;
constexpr float NOTIFY_MIN_SECONDS = 4;
constexpr float NOTIFY_FADE_SECONDS = 1;

class CNotifyText : public CUiCtl {
  public:
    GmQueueItem queue;

    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
    void OnMeasure(const FrameMsgMeasure* m) override;
};

void NotifyShow(uint32_t frameId, CNotifyText* n) {
    n->queue.shown = true;
    FrameFadeOpacity(frameId, 0, 1, NOTIFY_FADE_SECONDS, 0);
    // One second is added and the sum is raised to at least four: 2 becomes 4, while 6.5 becomes
    // 7.5. The fade-in runs within this time. The sum is stored back, so a second call for the
    // same item would lengthen it again.
    n->queue.seconds = std::max(n->queue.seconds + 1, NOTIFY_MIN_SECONDS);
    FrameKillTimer(frameId, GM_NOTIFY_TEXT_TIMER);
    FrameSetTimer(frameId, GM_NOTIFY_TEXT_TIMER, n->queue.seconds);
}

void NotifyCreate(uint32_t frameId, const UiMsgMissionNoticeText* record) {
    // The text is the server's: an empty or broken one never shows.
    const char16_t* text = record ? record->codedText : nullptr;
    // Covers a missing record, a null or empty text and one that is not valid coded text, in that
    // order, so validation never sees null.
    if (!text || !text[0] || !TextValidateCoded(text)) {
        LogMsg(LOG_ERROR, "Notify text: an empty or invalid text is not shown");
        GmQueueItemStayOut(frameId);
        return;
    }
    const uint32_t child = FrameCreate(frameId, NOTIFY_TEXT_STYLES, GM_NOTIFY_TEXT_CHILD,
                                       CtlTextProc, const_cast<char16_t*>(text), nullptr);
    if (child) {
        FrameSetTextStyle(child, NOTIFY_TEXT_STYLE);
        CtlTextSetEffects(child, NOTIFY_TEXT_OUTLINE);
        const uint32_t color = NOTIFY_TEXT_COLOR;
        CtlTextSetColor(child, &color);
    }
    FrameSetMouseFlags(frameId, 0, ~0u);
    // Stays invisible until NotifyShow fades it in from 0.
    FrameSetOpacity(frameId, 0);
}

void NotifyShowItem(uint32_t frameId, void* item) {
    NotifyShow(frameId, static_cast<CNotifyText*>(item));
}
// Tells the shared queue code which child, notification and timer belong to this item, and what to
// call when it is to be shown.
constexpr GmQueueItemClass s_notifyClass = {GM_NOTIFY_TEXT_CHILD, CTLTEXT_NOTIFY_DECODED, false,
                                            0, GM_NOTIFY_TEXT_TIMER, NotifyShowItem};

void CNotifyText::OnCreate(void* const* record) {
    NotifyCreate(FrameId(),
                 record ? static_cast<const UiMsgMissionNoticeText*>(record[0]) : nullptr);
}

void CNotifyText::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        if (const uint32_t child = FrameGetChild(FrameId(), GM_NOTIFY_TEXT_CHILD))
            FrameSetRect(child, Coord2f{0, 0}, m->clientSize);
}

void CNotifyText::OnMeasure(const FrameMsgMeasure* m) {
    if (m)
        if (const uint32_t child = FrameGetChild(FrameId(), GM_NOTIFY_TEXT_CHILD))
            if (m->result)
                *m->result = FrameMeasure(child, Coord2f{m->w, 0});
}

} // namespace gmnotifytext

using namespace gmnotifytext;

int GmNotifyTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The queue code gets the first chance at a message and a nonzero answer ends it there. With
    // no object found, the message goes straight to UiCtlProc.
    if (CNotifyText* n = GmCtlFind<CNotifyText>(hdr);
        n && GmQueueItemDispatch(hdr, p1, p2, &n->queue, n, s_notifyClass))
        return 1;
    return UiCtlProc<CNotifyText>(hdr, p1, p2);
}
