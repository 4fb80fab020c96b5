/*
 * Shows one henchman of a party as an agent plate that fills the whole entry, and links the plate
 * to the roster's selection. The agent id is read once from the create value and then decides
 * which selections concern this entry. Selections come down from the roster and reach the plate as
 * a plain flag; clicks go up from the plate and leave as a PtSelection for the parent. Size and
 * enabled state are handed straight through to the plate.
 */
#include "ui/game/party/pthenchman.h"

#include "base/rtl/log.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/party/ptentrysvc.h"
#include "ui/game/party/ptroster.h"
#include "ui/game/party/ptutil.h"
#include "ui/game/screen/gmctlbase.h"

namespace pthenchman {

constexpr uint32_t PLATE_STYLES = 0x300;
constexpr uint32_t PLATE_NOTIFY_CLICKED = 6;

struct Henchman : CUiCtl {
    // Compared with the id of incoming selections; stays 0 when the create value had no record.
    uint32_t agent = 0;

    void OnCreate(void* const* record) override;
    void OnEnable(bool on) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

// The agent id behind the create value, the roster's notice; 0 when the notice or its entry is
// missing.
uint32_t AgentOf(void* const* createValue) {
    // The create value is itself a pointer to the notice, so one dereference gives the pair of
    // party index and record pointer.
    const auto* m = createValue ? static_cast<const UiMsgPartyHeroJoined*>(*createValue) : nullptr;
    if (!m) {
        LogMsg(LOG_ERROR, "Henchman entry: no create value, no agent");
        return 0;
    }
    if (!m->hero) {
        LogMsg(LOG_ERROR, "Henchman entry: no henchman record, no agent");
        return 0;
    }
    return m->hero->agent;
}

void Create(uint32_t frame, uint32_t styles, Henchman* h) {
    const uint32_t plate =
        FrameCreate(frame, PtPlateStyles(styles) | PLATE_STYLES, HENCHMAN_ENTRY_CHILD_PLATE,
                    PtAgentPlateProc, reinterpret_cast<void*>(uintptr_t(h->agent)), nullptr);
    // The plate starts with the entry's present state, since OnEnable only runs for a change.
    if (plate)
        FrameEnable(plate, FrameIsEnabled(frame));
}

void Select(uint32_t frame, const Henchman& h, const PtSelection& s) {
    // An id is only meaningful together with its member type: a player or hero selection with the
    // same number must not light this plate.
    if (s.memberType != MEMBER_TYPE_HENCHMAN || s.id != h.agent)
        return;
    if (const uint32_t plate = FrameGetChild(frame, HENCHMAN_ENTRY_CHILD_PLATE))
        FrameSendMsg(plate, AGENT_STATUS_MSG_SET_SELECTED,
                     reinterpret_cast<void*>(uintptr_t(s.hasSelection != 0)), nullptr);
}

void Henchman::OnCreate(void* const* record) {
    // The agent has to be read before Create, which passes it to the plate.
    agent = AgentOf(record);
    // Testing against all bits returns the frame's complete styles.
    Create(FrameId(), FrameTestStyles(FrameId(), ~0u), this);
}
void Henchman::OnEnable(bool on) {
    PtEntryEnable(FrameId(), on, HENCHMAN_ENTRY_CHILD_PLATE);
}
void Henchman::OnLayout(const FrameMsgRectChanged* m) {
    if (const uint32_t plate = FrameGetChild(FrameId(), HENCHMAN_ENTRY_CHILD_PLATE); plate && m)
        FrameSetRect(plate, Coord2f{0, 0}, m->clientSize);
}

} // namespace pthenchman
using namespace pthenchman;

int PtHenchmanEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const Henchman* h = GmCtlFind<Henchman>(hdr);
    // Without a Henchman object for the frame, as on its creation, the generic control procedure
    // takes the message.
    if (!h)
        return UiCtlProc<Henchman>(hdr, p1, p2);
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case ROSTER_ENTRY_MSG_SELECT:
        if (p1)
            Select(frame, *h, *static_cast<const PtSelection*>(p1));
        return 1;
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (n && n->code == HENCHMAN_ENTRY_CHILD_PLATE && n->notifyId == PLATE_NOTIFY_CLICKED) {
            PtSelection s = {MEMBER_TYPE_HENCHMAN, uint32_t(reinterpret_cast<uintptr_t>(n->param1)),
                             h->agent};
            // The selection lives on this stack frame, so a receiver that wants to keep it must
            // copy it during the call.
            FrameNotifyParent(frame, ROSTER_ENTRY_NOTIFY_SELECT, &s, nullptr);
            return 1;
        }
        break;
    }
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
    return UiCtlProc<Henchman>(hdr, p1, p2);
}
