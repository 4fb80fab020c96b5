#include "ui/game/hud/gmnotifytext.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/hud/gmqueueitem.h"

#include <algorithm>

namespace gmnotifytext {

constexpr uint32_t NOTIFY_TEXT_STYLES = 0x24300;
constexpr uint32_t NOTIFY_TEXT_STYLE = 8;
constexpr uint32_t NOTIFY_TEXT_OUTLINE = 8;
constexpr uint32_t NOTIFY_TEXT_COLOR = 0xFFF0F0F0;
constexpr float NOTIFY_MIN_SECONDS = 4;
constexpr float NOTIFY_FADE_SECONDS = 1;

struct NotifyText {
    GmQueueItem queue;
};

void NotifyShow(uint32_t frameId, NotifyText* n) {
    n->queue.shown = true;
    FrameFadeOpacity(frameId, 0, 1, NOTIFY_FADE_SECONDS, 0);
    n->queue.seconds = std::max(n->queue.seconds + 1, NOTIFY_MIN_SECONDS);
    FrameKillTimer(frameId, GM_NOTIFY_TEXT_TIMER);
    FrameSetTimer(frameId, GM_NOTIFY_TEXT_TIMER, n->queue.seconds);
}

void NotifyCreate(uint32_t frameId, const GmNotifyTextRecord* record) {
    // The text is the server's: an empty or broken one never shows.
    const char16_t* text = record ? record->codedText : nullptr;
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
    FrameSetOpacity(frameId, 0);
}

void NotifyShowItem(uint32_t frameId, void* item) {
    NotifyShow(frameId, static_cast<NotifyText*>(item));
}
constexpr GmQueueItemClass s_notifyClass = {GM_NOTIFY_TEXT_CHILD, CTLTEXT_NOTIFY_DECODED, false,
                                            0, GM_NOTIFY_TEXT_TIMER, NotifyShowItem};

} // namespace gmnotifytext

using namespace gmnotifytext;

int GmNotifyTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    auto* n = hdr->param ? reinterpret_cast<NotifyText*>(*hdr->param) : nullptr;
    if (n && GmQueueItemDispatch(hdr, p1, p2, &n->queue, n, s_notifyClass))
        return 1;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = reinterpret_cast<uintptr_t>(new NotifyText);
        NotifyCreate(frameId, p1 ? *static_cast<const GmNotifyTextRecord* const*>(p1) : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        delete n;
        *hdr->param = 0;
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            if (const uint32_t child = FrameGetChild(frameId, GM_NOTIFY_TEXT_CHILD))
                FrameSetRect(child, Coord2f{0, 0},
                             static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        if (p1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            if (const uint32_t child = FrameGetChild(frameId, GM_NOTIFY_TEXT_CHILD))
                if (m.result)
                    *m.result = FrameMeasure(child, Coord2f{m.w, 0});
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
