#include "ui/game/party/pthenchman.h"

#include "base/rtl/log.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/party/ptentrysvc.h"
#include "ui/game/party/ptroster.h"
#include "ui/game/party/ptutil.h"

namespace pthenchman {

constexpr uint32_t PLATE_STYLES = 0x300;
constexpr uint32_t PLATE_NOTIFY_CLICKED = 6;

struct Henchman {
    uint32_t agent = 0;
};

// The agent id behind the create value; 0 when the record or its entry is missing.
uint32_t AgentOf(void* const* createValue) {
    const auto* words = createValue ? static_cast<const uintptr_t*>(*createValue) : nullptr;
    if (!words) {
        LogMsg(LOG_ERROR, "Henchman entry: no create value, no agent");
        return 0;
    }
    const auto* entry = reinterpret_cast<const uint32_t*>(words[1]);
    if (!entry) {
        LogMsg(LOG_ERROR, "Henchman entry: no henchman record, no agent");
        return 0;
    }
    return *entry;
}

void Create(uint32_t frame, uint32_t styles, Henchman* h) {
    const uint32_t plate =
        FrameCreate(frame, PtPlateStyles(styles) | PLATE_STYLES, HENCHMAN_ENTRY_CHILD_PLATE,
                    PtAgentPlateProc, reinterpret_cast<void*>(uintptr_t(h->agent)), nullptr);
    if (plate)
        FrameEnable(plate, FrameIsEnabled(frame));
}

void Select(uint32_t frame, const Henchman& h, const PtSelection& s) {
    if (s.memberType != MEMBER_TYPE_HENCHMAN || s.id != h.agent)
        return;
    if (const uint32_t plate = FrameGetChild(frame, HENCHMAN_ENTRY_CHILD_PLATE))
        FrameSendMsg(plate, AGENT_STATUS_MSG_SET_SELECTED,
                     reinterpret_cast<void*>(uintptr_t(s.hasSelection != 0)), nullptr);
}

} // namespace pthenchman
using namespace pthenchman;

int PtHenchmanEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    auto* h = hdr->param ? reinterpret_cast<Henchman*>(*hdr->param) : nullptr;
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        h = new Henchman;
        *hdr->param = reinterpret_cast<uintptr_t>(h);
        h->agent = AgentOf(static_cast<void* const*>(p1));
        const int result = FrameCallBaseProc(hdr, p1, p2);
        Create(frame, hdr->styles, h);
        return result;
    }
    case FRAME_MSG_DESTROY:
        delete h;
        *hdr->param = 0;
        return FrameCallBaseProc(hdr, p1, p2);
    default:
        break;
    }
    if (!h)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_ENABLE:
        PtEntryEnable(frame, p1 != nullptr, HENCHMAN_ENTRY_CHILD_PLATE);
        break;
    case ROSTER_ENTRY_MSG_SELECT:
        if (p1)
            Select(frame, *h, *static_cast<const PtSelection*>(p1));
        return 1;
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (n && n->code == HENCHMAN_ENTRY_CHILD_PLATE && n->notifyId == PLATE_NOTIFY_CLICKED) {
            PtSelection s = {MEMBER_TYPE_HENCHMAN, uint32_t(reinterpret_cast<uintptr_t>(n->param1)),
                             h->agent};
            FrameNotifyParent(frame, ROSTER_ENTRY_NOTIFY_SELECT, &s, nullptr);
            return 1;
        }
        break;
    }
    case FRAME_MSG_RECT_CHANGED:
        if (const uint32_t plate = FrameGetChild(frame, HENCHMAN_ENTRY_CHILD_PLATE); plate && p1)
            FrameSetRect(plate, Coord2f{0, 0},
                         static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        if (const uint32_t plate = FrameGetChild(frame, HENCHMAN_ENTRY_CHILD_PLATE); plate && p1) {
            const auto* m = static_cast<const FrameMsgMeasure*>(p1);
            *m->result = FrameMeasure(plate, Coord2f{m->w, 0});
            return 1;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
