/*
 * Decides when a queued notice may show and when it gives up its place. Two events must both
 * happen, in either order: the queue activates the item, and its text is decoded, which yields the
 * display time. Whichever comes second triggers the class's show callback. The shown flag is only
 * read here, so that callback has to set it to prevent a second showing.
 */
#include "ui/game/hud/gmqueueitem.h"

#include "base/rtl/array.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "ui/game/screen/gmapi.h"
#include "ui/root/uiframequeue.h"

#include <algorithm>

namespace gmqueueitem {

constexpr float QUEUE_FADE_SECONDS = 1;

} // namespace gmqueueitem

using namespace gmqueueitem;

// Stores the time first, so that a later activation can show the item. The query starts at 0, so
// an unanswered one counts as inactive.
bool GmQueueItemReady(uint32_t frameId, GmQueueItem* item, float seconds) {
    item->seconds = seconds;
    int active = 0;
    FrameNotifyParent(frameId, FRAMEQUEUE_NOTIFY_IS_ACTIVE, nullptr, &active);
    return (active || item->activated) && !item->shown;
}

bool GmQueueItemQueueMsg(const FrameMsgHdr* hdr, void* p2, GmQueueItem* item, bool* show) {
    *show = false;
    switch (hdr->msgId) {
    case FRAMEQUEUE_CHILD_MSG_ACTIVATED:
        // Shown before its text is known, an item would show for no time: it waits for it.
        item->activated = true;
        *show = item->seconds > 0 && !item->shown;
        return true;
    case FRAMEQUEUE_CHILD_MSG_DEQUEUED:
        FrameSetOpacity(hdr->frameId, 0);
        if (p2)
            *static_cast<int*>(p2) = 0;
        return true;
    default:
        return false;
    }
}

void GmQueueItemFadeOut(uint32_t frameId, uint32_t timer) {
    // Stopped first, so the timer cannot start a second fade or leave the queue twice.
    FrameKillTimer(frameId, timer);
    FrameFadeOpacity(frameId, 1, 0, QUEUE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    // Sent as the fade starts, not after it, so the queue can move on during that second.
    FrameNotifyParent(frameId, FRAMEQUEUE_NOTIFY_LEAVE, nullptr, nullptr);
}

void GmQueueItemStayOut(uint32_t frameId) {
    FrameSetUserData(frameId, UI_FRAME_QUEUE_NOT_WAITING);
}

// Timer and notification messages return false even when acted on, so the caller can still handle
// them itself.
bool GmQueueItemDispatch(const FrameMsgHdr* hdr, void* p1, void* p2, GmQueueItem* queue,
                         void* item, const GmQueueItemClass& c) {
    const uint32_t frameId = hdr->frameId;
    bool show = false;
    if (GmQueueItemQueueMsg(hdr, p2, queue, &show)) {
        if (show)
            c.show(frameId, item);
        return true;
    }
    if (hdr->msgId == FRAME_MSG_TIMER) {
        if (p1 && static_cast<const FrameMsgTimer*>(p1)->code == c.timer)
            GmQueueItemFadeOut(frameId, c.timer);
        return false;
    }
    const auto* note = hdr->msgId == FRAME_MSG_NOTIFY ? static_cast<const FrameNotify*>(p1)
                                                       : nullptr;
    // A nonzero time means the text was already timed, so later decodes are ignored.
    if (!note || note->code != c.textCode || note->notifyId != c.decodedNotify ||
        queue->seconds != 0)
        return false;
    CArray<char16_t> text(64);
    const uint32_t child = FrameGetChild(frameId, c.textCode);
    if (c.markup)
        CtlTextMlGetDecodedText(child, &text);
    else
        CtlTextGetDecodedText(child, &text);
    // The minimum wins for short texts: 2 seconds of reading with a minimum of 5 gives 5.
    const float seconds =
        std::max(GmTextDisplaySeconds(text.Count() ? text.Ptr() : u""), c.minSeconds);
    if (GmQueueItemReady(frameId, queue, seconds))
        c.show(frameId, item);
    return false;
}
