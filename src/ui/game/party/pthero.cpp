/*
 * Shows one hero of a party: an agent plate and, for the own player's heroes, a button that opens
 * and closes the hero's commander window. Creation reads agent, owner and hero id from the record,
 * and the owner then decides whether there is a button and whether commander notices are
 * registered. Selections are matched and reported by a key made of owner and agent. The commander
 * window is requested by hero id, while its notices come back by agent id and set the button.
 */
#include "ui/game/party/pthero.h"

#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "const/const.h"
#include "ui/game/agents/gmagentcommander.h"
#include "ui/game/agents/gmagentstatus.h"
#include "ui/game/agents/gmherocommander.h"
#include "ui/game/party/ptagentcommanderbtn.h"
#include "ui/game/party/ptentrysvc.h"
#include "ui/game/party/ptroster.h"
#include "ui/game/party/ptutil.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>

namespace pthero {

constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t PLATE_NOTIFY_CLICKED = 6;
// Kept free to the left of the plate when no button is shown; with GAP the plate then starts at 20
// + 2 = 22.
constexpr float LEFT_MARGIN = 20.0f;
constexpr float GAP = 2.0f;

constexpr uint32_t UI_MESSAGES[] = {UI_MSG_AGENT_COMMANDER_CLOSED, UI_MSG_AGENT_COMMANDER_OPENED};

struct Hero : CUiCtl {
    uint32_t agent = 0;
    uint32_t hero = HEROES; // none
    // Counted from 0; negative means no slot has been given.
    int32_t slot = -1;
    // 0 means no owner, and such an entry gets no button.
    uint32_t owner = 0;

    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnEnable(bool on) override;
    void OnNotify(const FrameNotify* n) override;
};

void ReadCreateValue(void* const* createValue, Hero* h) {
    const auto* m =
        createValue ? static_cast<const UiMsgPartyHenchmanAdded*>(*createValue) : nullptr;
    const PartyHenchman* record = m ? m->henchman : nullptr;
    if (!record) {
        LogMsg(LOG_ERROR, "Hero entry: no hero record in the create value");
        // Returning here leaves the defaults: agent and owner 0, and no hero id. The entry still
        // exists, with a plate for agent 0.
        return;
    }
    h->agent = record->agent;
    h->owner = record->owner;
    // Valid ids run from 1 to HEROES - 1. Both 0 and anything from HEROES up are stored as HEROES,
    // so one comparison later detects a hero without an id.
    h->hero = record->a && record->a < HEROES ? record->a : HEROES;
}

void Create(uint32_t frame, uint32_t styles, const Hero& h) {
    uint32_t plateStyles = PtPlateStyles(styles) | CHILD_STYLES;
    if (PtSvc().mapKind() == PT_MAP_OUTPOST)
        plateStyles &= ~AGENT_STATUS_STYLE_TRACK_VIEW;
    const uint32_t plate = FrameCreate(frame, plateStyles, HERO_ENTRY_CHILD_PLATE, PtAgentPlateProc,
                                       reinterpret_cast<void*>(uintptr_t(h.agent)), nullptr);
    if (plate)
        FrameEnable(plate, FrameIsEnabled(frame));
    // Owner 0 is tested by itself, because it would otherwise count as the own player whenever
    // ownPlayerId is 0 as well.
    if (!h.owner || h.owner != PtSvc().ownPlayerId())
        return;
    const uint32_t button = PtCommanderButtonCreate(frame, CHILD_STYLES, HERO_ENTRY_CHILD_COMMANDER);
    // The window may be open before this entry exists, so its state is asked for once here. From
    // then on the opened and closed notices registered below keep the button right.
    PtCommanderButtonSetChecked(button,
                                PtBroadcastQuery(UI_MSG_AGENT_COMMANDER_QUERY, h.agent) != 0);
    for (uint32_t msg : UI_MESSAGES)
        FrameRegisterMsg(frame, msg);
}

void Select(uint32_t frame, const Hero& h, const PtSelection& s) {
    if (s.memberType != MEMBER_TYPE_HERO)
        return;
    uint32_t player = 0, agent = 0;
    // The id of a hero selection is a key holding two numbers: (77 << 16) | 300 stands for agent
    // 300 of player 77. Both must match.
    PtHeroKeyUnpack(s.id, &player, &agent);
    if (player != h.owner || agent != h.agent)
        return;
    if (const uint32_t plate = FrameGetChild(frame, HERO_ENTRY_CHILD_PLATE))
        FrameSendMsg(plate, AGENT_STATUS_MSG_SET_SELECTED,
                     reinterpret_cast<void*>(uintptr_t(s.hasSelection != 0)), nullptr);
}

void OnNotify(uint32_t frame, const Hero& h, const FrameNotify& n) {
    if (n.code == HERO_ENTRY_CHILD_PLATE && n.notifyId == PLATE_NOTIFY_CLICKED) {
        PtSelection s = {MEMBER_TYPE_HERO, uint32_t(reinterpret_cast<uintptr_t>(n.param1)), 0};
        // Packing fails when a number does not fit its 16 bits, such as agent 0x10000. Nothing is
        // reported then, since a cut key could name another hero.
        if (!PtHeroKeyPack(h.owner, h.agent, &s.id)) {
            LogMsg(LOG_ERROR, "Hero entry: player %u or hero agent %u too large to select",
                   h.owner, h.agent);
            return;
        }
        FrameNotifyParent(frame, ROSTER_ENTRY_NOTIFY_SELECT, &s, nullptr);
        return;
    }
    if (n.code != HERO_ENTRY_CHILD_COMMANDER)
        return;
    // The open and close requests carry only the hero id, so without one there is nothing to ask
    // for.
    if (h.hero >= HEROES) {
        LogMsg(LOG_ERROR, "Hero entry: hero agent %u has no hero id, no commander", h.agent);
        return;
    }
    UiMsgHeroCommander commander = {.hero = h.hero};
    if (n.notifyId == CTLBTN_NOTIFY_CHECKED)
        FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_OPEN, &commander, nullptr);
    else if (n.notifyId == CTLBTN_NOTIFY_UNCHECKED)
        FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_CLOSE, &commander, nullptr);
}

// Arrange and Measure both take the left edge from here, so the plate is measured for the same
// width it is later given.
float PlateLeft(uint32_t frame) {
    const uint32_t button = FrameGetChild(frame, HERO_ENTRY_CHILD_COMMANDER);
    return (button && FrameIsShown(button) ? PT_COMMANDER_BUTTON_SIZE : LEFT_MARGIN) + GAP;
}

void Arrange(uint32_t frame, Coord2f size) {
    const float left = PlateLeft(frame);
    if (const uint32_t button = FrameGetChild(frame, HERO_ENTRY_CHILD_COMMANDER)) {
        // Centres the button vertically; in a row lower than the button it starts at 0 rather than
        // above the row.
        const float y = std::max(0.0f, (size.y - PT_COMMANDER_BUTTON_SIZE) * 0.5f);
        FrameSetRect(button, Coord2f{0, y},
                     Coord2f{PT_COMMANDER_BUTTON_SIZE, PT_COMMANDER_BUTTON_SIZE});
    }
    if (const uint32_t plate = FrameGetChild(frame, HERO_ENTRY_CHILD_PLATE))
        FrameSetRect(plate, Coord2f{left, 0}, Coord2f{std::max(0.0f, size.x - left), size.y});
}

Coord2f Measure(uint32_t frame, float w) {
    const float left = PlateLeft(frame);
    Coord2f size{w, 0};
    if (const uint32_t plate = FrameGetChild(frame, HERO_ENTRY_CHILD_PLATE))
        size.y = FrameMeasure(plate, Coord2f{std::max(0.0f, w - left), 0}).y;
    // The plate may measure less than the button's height, so the button sets the lower limit.
    if (FrameGetChild(frame, HERO_ENTRY_CHILD_COMMANDER))
        size.y = std::max(size.y, PT_COMMANDER_BUTTON_SIZE);
    return size;
}


void Hero::OnCreate(void* const* record) {
    // Has to come first: Create uses the agent for the plate and the owner for the button.
    ReadCreateValue(record, this);
    Create(FrameId(), FrameTestStyles(FrameId(), ~0u), *this);
}
void Hero::OnDestroy() {
    // Also runs for entries without a button, which never registered these messages.
    for (uint32_t msg : UI_MESSAGES)
        FrameUnregisterMsg(FrameId(), msg);
}
void Hero::OnEnable(bool on) {
    PtEntryEnable(FrameId(), on, HERO_ENTRY_CHILD_PLATE);
}
void Hero::OnNotify(const FrameNotify* n) {
    if (n)
        pthero::OnNotify(FrameId(), *this, *n);
}

int HeroEntryProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Hero* h = GmCtlFind<Hero>(hdr);
    if (!h)
        return UiCtlProc<Hero>(hdr, p1, p2);
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case ROSTER_ENTRY_MSG_SELECT:
        if (p1)
            Select(frame, *h, *static_cast<const PtSelection*>(p1));
        return 1;
    case HERO_ENTRY_MSG_SET_SLOT:
        h->slot = int32_t(reinterpret_cast<intptr_t>(p1));
        // Slots count from 0 and the button from 1, so slot 2 shows 3. A negative slot is stored
        // but leaves the number on the button as it was.
        if (h->slot >= 0)
            PtCommanderButtonSetNumber(FrameGetChild(frame, HERO_ENTRY_CHILD_COMMANDER),
                                       uint32_t(h->slot) + 1);
        return 1;
    case UI_MSG_AGENT_COMMANDER_CLOSED:
    case UI_MSG_AGENT_COMMANDER_OPENED: {
        const auto* m = static_cast<const UiMsgAgentCommanderShown*>(p1);
        // The notice reaches every registered hero entry, so each picks out its own agent. The
        // test for 0 keeps an entry without an agent from following a notice for agent 0.
        if (m && h->agent && m->agent == h->agent)
            PtCommanderButtonSetChecked(FrameGetChild(frame, HERO_ENTRY_CHILD_COMMANDER),
                                        hdr->msgId == UI_MSG_AGENT_COMMANDER_OPENED);
        return 0;
    }
    case FRAME_MSG_RECT_CHANGED:
    case FRAME_MSG_MEASURE:
        // Arrange and Measure are handed over as callbacks; a message they did not settle goes on
        // to the generic procedure.
        if (PtLayoutMsg(hdr, p1, Arrange, Measure))
            return 1;
        break;
    default:
        break;
    }
    return UiCtlProc<Hero>(hdr, p1, p2);
}

} // namespace pthero

int PtHeroEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return pthero::HeroEntryProcImpl(hdr, p1, p2);
}
