/*
 * Runs a roster entry that holds an agent plate and a commander button, the button being hidden
 * while the agent has no commander number. Creation reads the agent from the create value, builds
 * both children and registers for the pet messages. TeamAgentEntryProcImpl then sends those
 * messages to OnUiMsg and the size messages to Arrange and Measure, and leaves the rest to
 * UiCtlProc. The button and the pet's window are tied together only by messages: a click
 * broadcasts a request, and the opened and closed notices set the check mark.
 */
#include "ui/game/party/ptteamagent.h"

#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/agents/gmpetcommander.h"
#include "ui/game/party/ptagentcommanderbtn.h"
#include "ui/game/party/ptentrysvc.h"
#include "ui/game/party/ptroster.h"
#include "ui/game/party/ptutil.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>

namespace ptteamagent {

constexpr uint32_t CHILD_STYLES = 0x300;

// Create registers this list and OnDestroy unregisters it, which keeps the two in step. A message
// added here also needs a case in TeamAgentEntryProcImpl, or it never reaches OnUiMsg.
constexpr uint32_t UI_MESSAGES[] = {UI_MSG_PET_DATA_CHANGED, UI_MSG_PET_COMMANDER_NUMBER,
                                    UI_MSG_PET_COMMANDER_CLOSED, UI_MSG_PET_COMMANDER_OPENED};

// The state of one entry. The agent is set once at creation, and 0 makes the entry ignore all pet
// notices. The number is a cached copy that RefreshPet renews.
struct TeamAgent : CUiCtl {
    uint32_t agent = 0;
    uint32_t number = 0; // commander number; 0 until known as a pet

    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnEnable(bool on) override;
    void OnNotify(const FrameNotify* n) override;
};

// Follows two pointers: the first word of the record is the create value, and the message it
// points to holds a pointer to the id. A null at any step is logged and gives 0.
uint32_t AgentOf(void* const* createValue) {
    const auto* m = createValue ? static_cast<const UiMsgPartyAllyAdded*>(*createValue) : nullptr;
    const uint32_t* agent = m ? m->agent : nullptr;
    if (!agent) {
        LogMsg(LOG_ERROR, "Team agent entry: no agent in the create value");
        return 0;
    }
    return *agent;
}

// Reads the nth pointer-sized word and cuts it to 32 bits. Only null is checked, so the caller
// must know that the record is long enough.
uint32_t Word(const void* p, uint32_t n) {
    return p ? uint32_t(static_cast<const uintptr_t*>(p)[n]) : 0;
}

// Shows the commander button exactly for a pet, with its number and the window's state.
void RefreshPet(uint32_t frame, TeamAgent* t) {
    const uint32_t button = FrameGetChild(frame, TEAM_AGENT_CHILD_COMMANDER);
    t->number = PtPetCommanderNumber(t->agent);
    if (button) {
        FrameShow(button, t->number != 0);
        if (t->number) {
            PtCommanderButtonSetNumber(button, t->number);
            // The window may already be open when the entry is made or turns into a pet, so the
            // state is asked for here and not assumed to be closed.
            PtCommanderButtonSetChecked(
                button, PtBroadcastQuery(UI_MSG_PET_COMMANDER_QUERY, t->agent) != 0);
        }
    }
    // Showing or hiding the button changes the room left for the plate.
    FrameInvalidateLayout(frame);
}

void Create(uint32_t frame, uint32_t styles, TeamAgent* t) {
    const uint32_t plate =
        FrameCreate(frame, PtPlateStyles(styles) | CHILD_STYLES, TEAM_AGENT_CHILD_PLATE,
                    PtAgentPlateProc, reinterpret_cast<void*>(uintptr_t(t->agent)), nullptr);
    // The plate starts with the entry's current enabled state; later changes reach it through
    // OnEnable.
    if (plate)
        FrameEnable(plate, FrameIsEnabled(frame));
    const uint32_t button = PtCommanderButtonCreate(frame, CHILD_STYLES, TEAM_AGENT_CHILD_COMMANDER);
    if (button)
        FrameShow(button, false);
    // Must follow the creation of the button, which RefreshPet looks up by its child id.
    RefreshPet(frame, t);
    for (uint32_t msg : UI_MESSAGES)
        FrameRegisterMsg(frame, msg);
}

// A shown button sits at the left edge, centred vertically, and the plate takes the remaining
// width. The limits at 0 keep an entry smaller than the button from getting a negative offset or
// width.
void Arrange(uint32_t frame, Coord2f size) {
    float left = 0;
    const uint32_t button = FrameGetChild(frame, TEAM_AGENT_CHILD_COMMANDER);
    if (button && FrameIsShown(button)) {
        const float y = std::max(0.0f, (size.y - PT_COMMANDER_BUTTON_SIZE) * 0.5f);
        FrameSetRect(button, Coord2f{0, y},
                     Coord2f{PT_COMMANDER_BUTTON_SIZE, PT_COMMANDER_BUTTON_SIZE});
        left = PT_COMMANDER_BUTTON_SIZE;
    }
    if (const uint32_t plate = FrameGetChild(frame, TEAM_AGENT_CHILD_PLATE))
        FrameSetRect(plate, Coord2f{left, 0}, Coord2f{std::max(0.0f, size.x - left), size.y});
}

// Reserves the same button width as Arrange. If the two differed, the plate would be measured for
// a width it does not get.
Coord2f Measure(uint32_t frame, float w) {
    float left = 0;
    const uint32_t button = FrameGetChild(frame, TEAM_AGENT_CHILD_COMMANDER);
    if (button && FrameIsShown(button))
        left = PT_COMMANDER_BUTTON_SIZE;
    Coord2f size{w, 0};
    if (const uint32_t plate = FrameGetChild(frame, TEAM_AGENT_CHILD_PLATE))
        size.y = FrameMeasure(plate, Coord2f{std::max(0.0f, w - left), 0}).y;
    if (left)
        size.y = std::max(size.y, PT_COMMANDER_BUTTON_SIZE);
    return size;
}

// Allies and pets are no selectable members: only the commander button answers.
void OnNotify(const TeamAgent& t, const FrameNotify& n) {
    if (n.code != TEAM_AGENT_CHILD_COMMANDER)
        return;
    UiMsgPetCommander commander = {.pet = t.agent};
    // The button's new state picks the request: checked asks for the window to open, unchecked for
    // it to close.
    if (n.notifyId == CTLBTN_NOTIFY_CHECKED)
        FrameBroadcastMsg(UI_MSG_PET_COMMANDER_OPEN, &commander, nullptr);
    else if (n.notifyId == CTLBTN_NOTIFY_UNCHECKED)
        FrameBroadcastMsg(UI_MSG_PET_COMMANDER_CLOSE, &commander, nullptr);
}

// The agent a notice is about, each read through its own record.
uint32_t NoticeAgent(uint32_t msg, const void* p1) {
    switch (msg) {
    case UI_MSG_PET_COMMANDER_NUMBER:
        return uint32_t(static_cast<const GmCommanderQuery*>(p1)->agentId);
    case UI_MSG_PET_COMMANDER_CLOSED:
    case UI_MSG_PET_COMMANDER_OPENED:
        return uint32_t(static_cast<const UiMsgPetCommanderShown*>(p1)->pet);
    case UI_MSG_PET_DATA_CHANGED:
        return uint32_t(static_cast<const UiMsgPetAdd*>(p1)->agent);
    default:
        return Word(p1, 0);
    }
}

int OnUiMsg(uint32_t frame, TeamAgent* t, uint32_t msg, void* p1) {
    // The null check has to come first because NoticeAgent reads through p1. Without the agent
    // check, an entry with agent 0 would match a notice that also carries 0.
    if (!p1 || !t->agent || NoticeAgent(msg, p1) != t->agent)
        return 0;
    const uint32_t button = FrameGetChild(frame, TEAM_AGENT_CHILD_COMMANDER);
    switch (msg) {
    case UI_MSG_PET_DATA_CHANGED:
        // The refresh runs first, so the number and button are current when the parent hears of
        // the pet. The parent is told on every such message for this agent, even if it already was
        // a pet.
        RefreshPet(frame, t);
        FrameNotifyParent(frame, ROSTER_ENTRY_NOTIFY_BECAME_PET,
                          reinterpret_cast<void*>(uintptr_t(t->agent)), nullptr);
        break;
    case UI_MSG_PET_COMMANDER_NUMBER:
        // Only the entry of the pet in question gets this far, so the asker's variable stays
        // untouched when no entry matches.
        if (uint32_t* answer = static_cast<const GmCommanderQuery*>(p1)->answer)
            *answer = t->number;
        break;
    case UI_MSG_PET_COMMANDER_CLOSED:
        PtCommanderButtonSetChecked(button, false);
        break;
    case UI_MSG_PET_COMMANDER_OPENED:
        PtCommanderButtonSetChecked(button, true);
        break;
    default:
        break;
    }
    return 0;
}


uint32_t PetCommanderNumberImpl(uint32_t agent) {
    const PtEntryProcs& svc = PtEntrySvc();
    // An agent that is no pet is an ordinary case and gives 0 without a log line. A pet that is
    // missing from the numbered pets means the two sources disagree, which is logged below.
    if (!agent || !PtSvc().isPet(agent))
        return 0;
    const uint32_t place = svc.petNumber(agent);
    if (!place) {
        LogMsg(LOG_ERROR, "Team agent entry: pet %u is not among the pets, no number", agent);
        return 0;
    }
    // Places start at 1 and follow the active heroes: the third pet behind 2 heroes gets 3 + 2 =
    // 5.
    return place + svc.activeHeroCount();
}

void TeamAgent::OnCreate(void* const* record) {
    // The agent must be stored before Create runs, which passes it to the plate and looks up its
    // number.
    agent = AgentOf(record);
    Create(FrameId(), FrameTestStyles(FrameId(), ~0u), this);
}
void TeamAgent::OnDestroy() {
    for (uint32_t msg : UI_MESSAGES)
        FrameUnregisterMsg(FrameId(), msg);
}
void TeamAgent::OnEnable(bool on) {
    PtEntryEnable(FrameId(), on, TEAM_AGENT_CHILD_PLATE);
}
// The qualified call is needed because the plain name would find this member function and not the
// free one.
void TeamAgent::OnNotify(const FrameNotify* n) {
    if (n)
        ptteamagent::OnNotify(*this, *n);
}

int TeamAgentEntryProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Until the frame has its TeamAgent, messages go straight to UiCtlProc, so the cases below can
    // rely on t.
    TeamAgent* t = GmCtlFind<TeamAgent>(hdr);
    if (!t)
        return UiCtlProc<TeamAgent>(hdr, p1, p2);
    switch (hdr->msgId) {
    case UI_MSG_PET_DATA_CHANGED:
    case UI_MSG_PET_COMMANDER_NUMBER:
    case UI_MSG_PET_COMMANDER_CLOSED:
    case UI_MSG_PET_COMMANDER_OPENED:
        return OnUiMsg(hdr->frameId, t, hdr->msgId, p1);
    case FRAME_MSG_RECT_CHANGED:
    case FRAME_MSG_MEASURE:
        if (PtLayoutMsg(hdr, p1, Arrange, Measure))
            return 1;
        break;
    default:
        break;
    }
    return UiCtlProc<TeamAgent>(hdr, p1, p2);
}

} // namespace ptteamagent

uint32_t PtPetCommanderNumber(uint32_t agent) {
    return ptteamagent::PetCommanderNumberImpl(agent);
}

int PtTeamAgentEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptteamagent::TeamAgentEntryProcImpl(hdr, p1, p2);
}
