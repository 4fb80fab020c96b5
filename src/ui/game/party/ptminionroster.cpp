/*
 * Builds a window whose scrolling view holds a roster of a party's team agents, sorted by display
 * flags into two lists under group headers. The roster fills itself from the party service when
 * created and then follows the added and removed messages. Adding, removing and folding a group
 * all go through Changed, which sets a flag; when the view reports a content size, the window
 * takes that flag and resizes only if it was set. Layout and measuring share one walk, Stack, so
 * placement and total height agree. Selection records rise from the entries to the roster, which
 * keeps one and passes it to its parent.
 */
#include "ui/game/party/ptminionroster.h"

#include "base/rtl/log.h"
#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictlscroll.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/party/ptframe.h"
#include "ui/game/party/ptroster.h"
#include "ui/game/party/ptutil.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>

namespace ptminionroster {

constexpr uint32_t CHILD_STYLES = 0x2300;
constexpr uint32_t VIEW_STYLES = 0x20380;
constexpr uint32_t ITEM_STYLE_MASK = 0x7FFF;
constexpr uint32_t MOUSE_ENABLED = 17;
constexpr uint32_t TEXT_GROUP1 = 88052;
constexpr uint32_t TEXT_GROUP2 = 94075;
// Added to each child's y in OnLayout but not to the measured height: the whole stack sits 5 units
// higher without growing.
constexpr float PLACE_RAISE = 5.0f;
constexpr uint32_t PART_TEAM_AGENT = 3;

// The stacking order, top first.
constexpr uint32_t STACK[] = {MINION_ROSTER_CHILD_HEADER1, MINION_ROSTER_CHILD_GROUP1,
                              MINION_ROSTER_CHILD_HEADER2, MINION_ROSTER_CHILD_GROUP2};

void* MinionPtr(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// The second-group bit wins: 0x4100 carries both bits and lands in group 2, 0x100 lands in group
// 1. Flags with neither bit also map to group 1, so Add has to filter those out beforehand.
uint32_t GroupOf(uint32_t display) {
    return (display & MINION_DISPLAY_SECOND) ? MINION_ROSTER_CHILD_GROUP2
                                             : MINION_ROSTER_CHILD_GROUP1;
}
uint32_t HeaderOf(uint32_t group) {
    return group == MINION_ROSTER_CHILD_GROUP2 ? MINION_ROSTER_CHILD_HEADER2
                                               : MINION_ROSTER_CHILD_HEADER1;
}

class MinionRoster final : public CUiCtl {
  public:
    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnEnable(bool enabled) override { Enable(enabled); }
    void OnNotify(const FrameNotify* n) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
    // After the lower classes: the roster's own height replaces theirs.
    void OnMeasured(const FrameMsgMeasure* m);
    int OnClassMsg(uint32_t msgId, void* p1);

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    void CreateGroup(uint32_t group, uint32_t text);
    void Add(const UiMsgPartyAllyAdded* m);
    void Remove(uint32_t agent);
    void ShowHeaderOf(uint32_t group);
    void Changed();
    void Select(const PtSelection& record);
    void Enable(bool enabled);
    template <class F> float Stack(float w, F&& place) const;

    uint32_t m_party = 0;
    // Set to 1 by Changed. Reading it through ROSTER_MSG_TAKE_CHANGED also puts it back to 0.
    uint32_t m_changed = 0;
    // The last accepted selection; a blank record means that nothing is selected.
    PtSelection m_selection = {};
    // Kept so that an entry added later starts in the same state as those already listed.
    bool m_enabled = true;
};

// The list takes the group's own code and the header the code HeaderOf derives from it; later
// lookups find both by these codes. The header starts open but hidden, as its list is still empty,
// and ShowHeaderOf reveals it once an entry is in.
void MinionRoster::CreateGroup(uint32_t group, uint32_t text) {
    FrameCreate(FrameId(), CHILD_STYLES, group, CtlFrameListProc, nullptr, nullptr);
    const uint32_t header =
        FrameCreate(FrameId(), CHILD_STYLES, HeaderOf(group), UiCtlGroupHeaderProc,
                    const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    if (!header)
        return;
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, MinionPtr(1), nullptr);
    FrameShow(header, false);
}

void MinionRoster::OnCreate(void* const* record) {
    // The create value is the party index packed into a pointer, so a missing record and index 0
    // both give party 0.
    m_party = uint32_t(reinterpret_cast<uintptr_t>(record ? record[0] : nullptr));
    // With this style no lists are made, so Add finds no place for an agent and the roster stays
    // empty.
    if (!FrameTestStyles(FrameId(), ROSTER_STYLE_INCOMING_INVITES_ONLY)) {
        CreateGroup(MINION_ROSTER_CHILD_GROUP1, TEXT_GROUP1);
        CreateGroup(MINION_ROSTER_CHILD_GROUP2, TEXT_GROUP2);
    }
    // A null from teamAgent ends the sequence. Each agent goes through Add as if its message had
    // arrived, so the same filters apply. The groups must exist by now, since Add drops an agent
    // that has no list.
    for (uint32_t n = 0;; ++n) {
        const uint32_t* agent = PtSvc().teamAgent(m_party, n);
        if (!agent)
            break;
        const UiMsgPartyAllyAdded listed = {m_party, agent};
        Add(&listed);
    }
    FrameRegisterMsg(FrameId(), PT_MSG_TEAM_AGENT_ADDED);
    FrameRegisterMsg(FrameId(), PT_MSG_TEAM_AGENT_REMOVED);
}

void MinionRoster::OnDestroy() {
    FrameUnregisterMsg(FrameId(), PT_MSG_TEAM_AGENT_ADDED);
    FrameUnregisterMsg(FrameId(), PT_MSG_TEAM_AGENT_REMOVED);
}

void MinionRoster::Changed() {
    m_changed = 1;
    FrameInvalidateLayout(FrameId());
}

// A header is shown just while its list has entries, and an absent list counts as empty. The
// list's own visibility is not touched, so a folded group keeps its header and can be opened
// again.
void MinionRoster::ShowHeaderOf(uint32_t group) {
    const uint32_t list = Child(group);
    if (const uint32_t header = Child(HeaderOf(group)))
        FrameShow(header, list && !CtlFrameListIsEmpty(list));
}

// The entry is made with the notice itself.
void MinionRoster::Add(const UiMsgPartyAllyAdded* m) {
    // Both the pointer and the id behind it are checked: id 0 is no agent.
    if (!m->agent || !*m->agent)
        return;
    const uint32_t agent = *m->agent;
    const uint32_t display = PtSvc().displayFlags(agent);
    if (!(display & (MINION_DISPLAY_MINION | MINION_DISPLAY_SECOND)))
        return;
    // Under this style an agent also needs MINION_DISPLAY_KEPT: flags 0x100 are dropped, 0x500 are
    // listed in group 1.
    if (FrameTestStyles(FrameId(), ROSTER_STYLE_NO_DOT) && !(display & MINION_DISPLAY_KEPT))
        return;
    const uint32_t group = GroupOf(display);
    const uint32_t list = Child(group);
    if (!list)
        return;
    // The agent id is the item's key in the list. A repeated message for a listed agent stops
    // here, so the list keeps a single entry for it.
    if (CtlFrameListGetItemFrameId(list, agent)) {
        LogMsg(LOG_ERROR, "Minion roster: agent %u is listed already, not added", agent);
        return;
    }
    const FrameProc entry = PtParts().teamAgentEntry;
    if (!entry) {
        PtLogMissingPart(PART_TEAM_AGENT, "team agent entry");
        return;
    }
    // The roster's style bits within ITEM_STYLE_MASK are handed on to the entry.
    const uint32_t item = CtlFrameListAddItem(list, FrameTestStyles(FrameId(), ITEM_STYLE_MASK),
                                              agent, entry, const_cast<UiMsgPartyAllyAdded*>(m));
    if (!item)
        return;
    FrameEnable(item, m_enabled);
    // The header depends on whether the list is empty, so this has to follow the insertion.
    ShowHeaderOf(group);
    Changed();
}

void MinionRoster::Remove(uint32_t agent) {
    const uint32_t group = GroupOf(PtSvc().displayFlags(agent));
    const uint32_t list = Child(group);
    if (!list || !agent)
        return;
    if (CtlFrameListGetItemFrameId(list, agent))
        FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, MinionPtr(agent), nullptr);
    ShowHeaderOf(group);
    Changed();
}

// A record with hasSelection set replaces the current one. One without it is a release and counts
// only if member type and id match the current selection: with 60 selected, a release from 61 is
// ignored and one from 60 clears. A late release from the previous entry therefore cannot wipe a
// newer selection.
void MinionRoster::Select(const PtSelection& record) {
    if (!record.hasSelection &&
        (record.memberType != m_selection.memberType || record.id != m_selection.id))
        return;
    // A release stores a blank record instead of the received one, so a later query gives id 0 as
    // well.
    m_selection = record.hasSelection ? record : PtSelection{};
    FrameNotifyParent(FrameId(), ROSTER_NOTIFY_SELECTION, &m_selection, nullptr);
}

void MinionRoster::Enable(bool enabled) {
    m_enabled = enabled;
    FrameSetMouseFlags(FrameId(), enabled ? MOUSE_ENABLED : 0, enabled ? 0 : MOUSE_ENABLED);
    for (uint32_t code : {MINION_ROSTER_CHILD_GROUP1, MINION_ROSTER_CHILD_GROUP2})
        PtRosterEnableItems(Child(code), enabled);
}

// Walks the shown children from the top with their heights at the width w; the total height.
template <class F> float MinionRoster::Stack(float w, F&& place) const {
    float top = 0;
    for (uint32_t code : STACK) {
        // A hidden child takes no room, so what follows moves up. Shown heights of 20, 60 and 20
        // give tops of 0, 20 and 80 and a total of 100.
        const uint32_t child = Child(code);
        if (!child || !FrameIsShown(child))
            continue;
        const float height = FrameMeasure(child, Coord2f{w, 0}).y;
        place(child, top, height);
        top += height;
    }
    return top;
}

void MinionRoster::OnNotify(const FrameNotify* notify) {
    if (!notify)
        return;
    const auto& n = *notify;
    if ((n.code == MINION_ROSTER_CHILD_HEADER1 || n.code == MINION_ROSTER_CHILD_HEADER2) &&
        n.notifyId == UI_GROUP_HEADER_NOTIFY_OPEN) {
        // Only the list is shown or hidden, by whether param1 is null; the header stays, as it is
        // the way to open the group again.
        const uint32_t group = n.code == MINION_ROSTER_CHILD_HEADER1 ? MINION_ROSTER_CHILD_GROUP1
                                                                     : MINION_ROSTER_CHILD_GROUP2;
        if (const uint32_t list = Child(group))
            FrameShow(list, n.param1 != nullptr);
        Changed();
    } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.param1) {
        // The entry's notice arrives wrapped: the list's param1 is the entry's own FrameNotify,
        // whose param1 in turn is the selection record.
        const auto& item = *static_cast<const FrameNotify*>(n.param1);
        if (item.notifyId == ROSTER_ENTRY_NOTIFY_SELECT && item.param1)
            Select(*static_cast<const PtSelection*>(item.param1));
    }
}

void MinionRoster::OnLayout(const FrameMsgRectChanged* m) {
    if (!m)
        return;
    const Coord2f size = m->clientSize;
    // Stack counts down from the top while y grows upwards. In a client height of 400, a child
    // with top 20 and height 60 goes to y = 400 - 20 - 60 + 5 = 325.
    Stack(size.x, [&](uint32_t child, float top, float height) {
        FrameSetRect(child, Coord2f{0, size.y - top - height + PLACE_RAISE},
                     Coord2f{size.x, height});
    });
}

void MinionRoster::OnMeasured(const FrameMsgMeasure* m) {
    // The same walk with a placement that does nothing, so measuring moves no child. The width is
    // returned as it was asked.
    if (m && m->result)
        *m->result = Coord2f{m->w, Stack(m->w, [](uint32_t, float, float) {})};
}

int MinionRoster::OnClassMsg(uint32_t msgId, void* p1) {
    // The changed flag goes by address because taking it also resets it.
    if (PtRosterAnswerQuery(msgId, p1, m_selection, &m_changed))
        return 1;
    switch (msgId) {
    case PT_MSG_TEAM_AGENT_ADDED:
        // The messages are broadcast, so the roster has to pick out those of its own party.
        if (const auto* m = static_cast<const UiMsgPartyAllyAdded*>(p1); m && m->party == m_party)
            Add(m);
        return 0;
    case PT_MSG_TEAM_AGENT_REMOVED:
        if (const auto* m = static_cast<const UiMsgPartyMemberLeft*>(p1); m && m->party == m_party)
            Remove(uint32_t(m->member));
        return 0;
    default:
        return 0;
    }
}

// The messages that PtMinionRosterProc routes to the object. One newly handled in OnClassMsg must
// be added here too, or it goes to UiCtlProc instead.
bool IsClassMsg(uint32_t msgId) {
    return msgId == ROSTER_MSG_GET_SELECTION || msgId == ROSTER_MSG_TAKE_CHANGED ||
           msgId == PT_MSG_TEAM_AGENT_ADDED || msgId == PT_MSG_TEAM_AGENT_REMOVED;
}

uint32_t WindowContent(uint32_t frame) {
    for (uint32_t code : {0u, 1u, 2u})
        if (const uint32_t child = FrameGetChild(frame, code))
            return child;
    return 0;
}

} // namespace ptminionroster

int PtMinionRosterProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using ptminionroster::MinionRoster;
    if (ptminionroster::IsClassMsg(hdr->msgId))
        if (MinionRoster* r = GmCtlFind<MinionRoster>(hdr))
            return r->OnClassMsg(hdr->msgId, p1);
    if (hdr->msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<MinionRoster>(hdr, p1, p2);
    return UiCtlProc<MinionRoster>(hdr, p1, p2);
}

int PtMinionWindowProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        // The roster's create value is 0, so the window shows the party with index 0.
        CtlViewContent content = {0, PtMinionRosterProc, ptminionroster::MinionPtr(0)};
        FrameCreate(frame, ptminionroster::VIEW_STYLES, MINION_WINDOW_CHILD_VIEW, UiCtlViewProc,
                    &content, nullptr);
        // Lets party messages reach this proc, where the default case answers them with a resize.
        // FRAME_MSG_DESTROY undoes it.
        PtRegisterPartyMessages(frame);
        return result;
    }
    case FRAME_MSG_DESTROY:
        PtUnregisterPartyMessages(frame);
        break;
    case FRAME_MSG_CLOSE:
        // p2 points at the cancel flag; the owner may keep the window.
        FrameNotifyParent(frame, PARTY_WINDOW_NOTIFY_CANCEL, p2, nullptr);
        return 0;
    case FRAME_MSG_NOTIFY:
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->code == MINION_WINDOW_CHILD_VIEW &&
            n->notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE) {
            // Stays 0 if the view has no page. Taking the flag clears it, so a size notice caused
            // by the resize itself finds 0 and does not start another one.
            uint32_t changed = 0;
            if (const uint32_t roster = CtlViewGetPage(n->frameId))
                FrameSendMsg(roster, ROSTER_MSG_TAKE_CHANGED, &changed, nullptr);
            if (changed)
                PtWindowResize(frame);
        }
        return 0;
    case FRAME_MSG_MEASURE: {
        const auto* m = static_cast<const FrameMsgMeasure*>(p1);
        const uint32_t content = ptminionroster::WindowContent(frame);
        if (m && content)
            *m->result = FrameMeasure(content, Coord2f{m->w, m->h});
        return 1;
    }
    default:
        // Any party message resizes the window, not just those about team agents.
        if (PtIsPartyMessage(hdr->msgId)) {
            PtWindowResize(frame);
            return 0;
        }
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
