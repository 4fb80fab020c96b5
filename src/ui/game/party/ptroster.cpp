/*
 * Keeps one party's members and invitations as entries in a set of frame lists, with a single
 * selection across them. Creation makes the lists, fills them from the party service and registers
 * for changes; later messages run through the same add and remove functions as the first fill.
 * Players, henchmen and invitations are counted, and the parent is told when the total leaves or
 * reaches zero. Selections come up from the entries as notices, are stored here, and are sent down
 * again to the entries concerned. Pets and allies are listed but neither counted nor selectable.
 */
#include "ui/game/party/ptroster.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/party/ptutil.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace ptroster {

constexpr uint32_t CHILD_STYLES = 0x2300;
// Selects the roster's own low 15 style bits, which are handed on to member entries. Bit 0x8000
// lies outside the mask and is set on incoming invitations instead.
constexpr uint32_t ITEM_STYLE_MASK = 0x7FFF;
constexpr uint32_t INVITE_IN_ITEM_STYLES = 0x8000;
constexpr uint32_t INVITE_OUT_ITEM_STYLES = 0;
constexpr uint32_t TEXT_PETS = 51862;
constexpr uint32_t TEXT_ALLIES = 56559;
constexpr uint32_t DISPLAY_KEPT_ALLY = 0x400;
// Two bits, either of which is enough to keep an ally out: a display value of 0x100 or of 0x4000
// both match.
constexpr uint32_t DISPLAY_HIDDEN_ALLY = 0x4100;
constexpr uint32_t MOUSE_ENABLED = 17;
constexpr float NAME_OPACITY = 0.7f;
constexpr float NAME_INSET = 8.0f;
constexpr float NAME_GAP = 2.0f;
// Size of the stack buffer in FillInvites, and so the most invitations listed when the roster is
// created.
constexpr uint32_t INVITES_MAX = 256;

enum : uint32_t { PART_PLAYER, PART_HENCHMAN, PART_INVITE, PART_TEAM_AGENT };

// The stacking order of the children, top first.
constexpr uint32_t STACK[] = {
    ROSTER_CHILD_NAME,          ROSTER_CHILD_PLAYERS,     ROSTER_CHILD_HENCHMEN,
    ROSTER_CHILD_INVITES_IN,    ROSTER_CHILD_PETS_HEADER, ROSTER_CHILD_PETS,
    ROSTER_CHILD_ALLIES_HEADER, ROSTER_CHILD_ALLIES,      ROSTER_CHILD_INVITES_OUT,
};
// The lists that are enabled with the roster.
constexpr uint32_t LISTS[] = {ROSTER_CHILD_PLAYERS,    ROSTER_CHILD_HENCHMEN,
                              ROSTER_CHILD_INVITES_IN, ROSTER_CHILD_PETS,
                              ROSTER_CHILD_ALLIES,     ROSTER_CHILD_INVITES_OUT};

// Used to register, to unregister and by IsClassMsg, so the three stay in step. A message added
// here also needs its case in Roster::OnClassMsg.
constexpr uint32_t MEMBER_MESSAGES[] = {
    PT_MSG_HENCHMAN_ADDED, PT_MSG_HENCHMAN_REMOVED, PT_MSG_HENCHMEN_CLEARED,   PT_MSG_PLAYER_ADDED,
    PT_MSG_PLAYER_REMOVED, PT_MSG_TEAM_AGENT_ADDED, PT_MSG_TEAM_AGENT_REMOVED,
};

uint32_t RosterWord(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}
void* RosterPtr(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Holds three rules: m_totalCount is the sum of m_count, a stored selection named a listed entry
// when it was made, and an entry's selection is released before the entry goes. Adding or removing
// counted entries elsewhere than in AddCounted, RemoveCounted and ClearHenchmen would break them.
class Roster final : public CUiCtl {
  public:
    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnEnable(bool enabled) override { Enable(enabled); }
    void OnNotify(const FrameNotify* n) override;
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize);
    }
    // After the lower classes: the roster's own height replaces theirs.
    void OnMeasured(const FrameMsgMeasure* m) {
        if (m && m->result)
            Measure(*m);
    }
    int OnClassMsg(uint32_t msgId, void* p1);

    uint32_t Count(uint32_t type) const { return type < MEMBER_TYPES ? m_count[type] : 0; }
    uint32_t Total() const { return m_totalCount; }

  private:
    bool InvitesOnly() const {
        return FrameTestStyles(FrameId(), ROSTER_STYLE_INCOMING_INVITES_ONLY);
    }
    uint32_t List(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    uint32_t ItemStyles() const { return FrameTestStyles(FrameId(), ITEM_STYLE_MASK); }

    void CreateList(uint32_t code, bool shown);
    void CreateHeader(uint32_t code, uint32_t text);
    void FillInvites(bool incoming);
    void FillMembers();

    bool AddCounted(uint32_t listCode, uint32_t type, uint32_t styles, uint32_t code,
                    FrameProc proc, uint32_t part, const char* what, void* value);
    void RemoveCounted(uint32_t listCode, uint32_t type, uint32_t code);
    void DropCount(uint32_t type, uint32_t count);
    void AddHenchman(const UiMsgPartyHeroJoined* m);
    void AddPlayer(const UiMsgPartyPlayer* m);
    void AddTeamAgent(const UiMsgPartyAllyAdded* m);
    // Lists a team agent in the pets or the allies with the roster's enabled state.
    bool ListTeamAgent(uint32_t listCode, uint32_t agent, const UiMsgPartyAllyAdded* m);
    void RemoveTeamAgent(uint32_t agent);
    void ClearHenchmen();
    void AddInvite(bool incoming, uint32_t party);
    void RemoveInvite(uint32_t party, uint32_t kind);
    void ShowHeaderOf(uint32_t listCode);

    uint32_t SelectionItem(const PtSelection& s) const;
    void Select(const PtSelection& record);
    void ReleaseSelection(uint32_t type, uint32_t id, uint32_t listCode);
    void Changed();
    void OnItemNotify(uint32_t listCode, const FrameNotify& item);
    void Enable(bool enabled);
    void Arrange(Coord2f size);
    void Measure(const FrameMsgMeasure& msg);

    uint32_t m_party = 0;
    // Set by Changed and reset when ROSTER_MSG_TAKE_CHANGED reads it, so several changes between
    // two reads show as one.
    uint32_t m_changed = 0;
    // For a hero the id holds the owner's player id in the upper 16 bits and the agent in the
    // lower; for the other types it is the entry's code in its list.
    PtSelection m_selection = {};
    uint32_t m_count[MEMBER_TYPES] = {};
    uint32_t m_totalCount = 0;
    // Remembered because entries added later must start in the state the roster has by then.
    bool m_enabled = true;
};

void Roster::CreateList(uint32_t code, bool shown) {
    const uint32_t list =
        FrameCreate(FrameId(), CHILD_STYLES, code, CtlFrameListProc, nullptr, nullptr);
    if (list && !shown)
        FrameShow(list, false);
}

void Roster::CreateHeader(uint32_t code, uint32_t text) {
    const uint32_t header = FrameCreate(FrameId(), CHILD_STYLES, code, UiCtlGroupHeaderProc,
                                        const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    if (!header)
        return;
    // The header starts open but hidden. ShowHeaderOf brings it up once its list has an entry, so
    // an empty group shows no title.
    FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, RosterPtr(1), nullptr);
    FrameShow(header, false);
}

// The lists must exist before the fill calls, because an add whose list is missing is dropped
// without a message. For the same reason a roster of incoming invitations only, which makes no
// member lists, returns before FillMembers.
void Roster::OnCreate(void* const* record) {
    m_party = RosterWord(record ? record[0] : nullptr);
    const uint32_t frame = FrameId();
    if (!InvitesOnly()) {
        CreateList(ROSTER_CHILD_PLAYERS, true);
        CreateList(ROSTER_CHILD_HENCHMEN, true);
        CreateList(ROSTER_CHILD_PETS, true);
        CreateHeader(ROSTER_CHILD_PETS_HEADER, TEXT_PETS);
        CreateList(ROSTER_CHILD_ALLIES, true);
        CreateHeader(ROSTER_CHILD_ALLIES_HEADER, TEXT_ALLIES);
    }
    if (FrameTestStyles(frame, ROSTER_STYLE_NAME)) {
        CArray<char16_t> name;
        PtPartyDisplayName(m_party, &name);
        const uint32_t line =
            FrameCreate(frame, CHILD_STYLES, ROSTER_CHILD_NAME, CtlTextMlProc, nullptr, nullptr);
        if (line) {
            if (name.Count())
                CtlTextMlSetCodedText(line, name.Ptr());
            if (FrameTestStyles(frame, ROSTER_STYLE_FLAT))
                FrameSetOwnOpacity(line, NAME_OPACITY);
        }
    }
    // Invitation lists exist only in an outpost. One roster shows either the incoming or the
    // outgoing ones, and registers only for the matching added message.
    if (PtSvc().mapKind() == PT_MAP_OUTPOST) {
        const bool incoming = InvitesOnly();
        CreateList(incoming ? ROSTER_CHILD_INVITES_IN : ROSTER_CHILD_INVITES_OUT, true);
        FillInvites(incoming);
        FrameRegisterMsg(frame, incoming ? PT_MSG_INVITE_IN_ADDED : PT_MSG_INVITE_OUT_ADDED);
        FrameRegisterMsg(frame, PT_MSG_INVITE_REMOVED);
    }
    if (InvitesOnly())
        return;
    FillMembers();
    for (uint32_t msg : MEMBER_MESSAGES)
        FrameRegisterMsg(frame, msg);
}

// Goes through the whole set of messages, whichever of them the styles and the map made OnCreate
// register.
void Roster::OnDestroy() {
    for (uint32_t msg : MEMBER_MESSAGES)
        FrameUnregisterMsg(FrameId(), msg);
    FrameUnregisterMsg(FrameId(), PT_MSG_INVITE_IN_ADDED);
    FrameUnregisterMsg(FrameId(), PT_MSG_INVITE_OUT_ADDED);
    FrameUnregisterMsg(FrameId(), PT_MSG_INVITE_REMOVED);
}

void Roster::FillInvites(bool incoming) {
    uint32_t ids[INVITES_MAX];
    // The count is capped because the service's answer may exceed the buffer: an answer of 300
    // reads 256 ids.
    const uint32_t count = std::min(PtSvc().invites(incoming, ids, INVITES_MAX), INVITES_MAX);
    for (uint32_t i = 0; i < count; ++i)
        AddInvite(incoming, ids[i]);
}

// Wraps each member in the notice a later message would bring, so both take the same path. The
// notices live on the stack, so an entry may use its create value only while it is being created.
void Roster::FillMembers() {
    const PtSvcProcs& svc = PtSvc();
    const uint32_t players = svc.playerCount(m_party);
    for (uint32_t n = 0; n < players; ++n) {
        const PartyPlayer* player = svc.player(m_party, n);
        if (!player)
            break; // the service's count and list disagree: list what there is
        const UiMsgPartyPlayer listed = {m_party, player};
        AddPlayer(&listed);
    }
    const uint32_t henchmen = svc.henchmanCount(m_party);
    for (uint32_t n = 0; n < henchmen; ++n) {
        const uint32_t* agent = svc.henchmanAgent(m_party, n);
        if (!agent)
            break;
        // The agent word is the first of the service's hero record.
        const UiMsgPartyHeroJoined listed = {m_party, reinterpret_cast<const PartyHero*>(agent)};
        AddHenchman(&listed);
    }
    // Team agents have no count to ask for; the first null ends the list.
    for (uint32_t n = 0;; ++n) {
        const uint32_t* agent = svc.teamAgent(m_party, n);
        if (!agent)
            break;
        const UiMsgPartyAllyAdded listed = {m_party, agent};
        AddTeamAgent(&listed);
    }
}

void Roster::Changed() {
    m_changed = 1;
    FrameInvalidateLayout(FrameId());
}

// Refuses a zero code and a code already listed, so a repeated message cannot count a member
// twice. Nothing is counted until the item really exists. True means the entry was added.
bool Roster::AddCounted(uint32_t listCode, uint32_t type, uint32_t styles, uint32_t code,
                        FrameProc proc, uint32_t part, const char* what, void* value) {
    const uint32_t list = List(listCode);
    if (!list)
        return false;
    if (!code || CtlFrameListGetItemFrameId(list, code)) {
        LogMsg(LOG_ERROR, "Party roster: %s %u is listed already or has no id, not added", what,
               code);
        return false;
    }
    if (!proc) {
        PtLogMissingPart(part, what);
        return false;
    }
    const uint32_t item = CtlFrameListAddItem(list, styles, code, proc, value);
    if (!item)
        return false;
    FrameEnable(item, m_enabled);
    ++m_count[type];
    // Only the step from 0 to 1 tells the parent. Both counts are already raised at that point, so
    // a parent that asks for them during the notice gets the new values.
    if (m_totalCount++ == 0)
        FrameNotifyParent(FrameId(), ROSTER_NOTIFY_FILLED, RosterPtr(1), nullptr);
    Changed();
    return true;
}

// All or nothing: the counts are unsigned, and taking 2 from 1 would wrap to a huge number, so
// such a call is logged and changes neither.
void Roster::DropCount(uint32_t type, uint32_t count) {
    if (type >= MEMBER_TYPES || m_count[type] < count || m_totalCount < count) {
        LogMsg(LOG_ERROR, "Party roster: count of type %u below %u, not changed", type, count);
        return;
    }
    m_count[type] -= count;
    m_totalCount -= count;
    // Dropping zero entries, as when an empty henchman list is cleared, must not report the roster
    // as emptied once more.
    if (count && m_totalCount == 0)
        FrameNotifyParent(FrameId(), ROSTER_NOTIFY_FILLED, RosterPtr(0), nullptr);
    Changed();
}

void Roster::RemoveCounted(uint32_t listCode, uint32_t type, uint32_t code) {
    const uint32_t list = List(listCode);
    if (!list || !CtlFrameListGetItemFrameId(list, code))
        return; // never listed (its entry could not be made): nothing to remove
    // Comes before the removal because the search for a neighbouring invitation starts from this
    // entry's place in the list.
    ReleaseSelection(type, code, listCode);
    FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, RosterPtr(code), nullptr);
    DropCount(type, 1);
}

// The entries are made with the notice itself.
void Roster::AddHenchman(const UiMsgPartyHeroJoined* m) {
    if (!m->hero)
        return;
    AddCounted(ROSTER_CHILD_HENCHMEN, MEMBER_TYPE_HENCHMAN, ItemStyles(), m->hero->agent,
               PtParts().henchmanEntry, PART_HENCHMAN, "henchman entry",
               const_cast<UiMsgPartyHeroJoined*>(m));
}

// The player id becomes the item code. SelectionItem relies on this to find a hero's owner.
void Roster::AddPlayer(const UiMsgPartyPlayer* m) {
    if (!m->player)
        return;
    AddCounted(ROSTER_CHILD_PLAYERS, MEMBER_TYPE_PLAYER, ItemStyles(), m->player->playerId,
               PtParts().playerEntry, PART_PLAYER, "player entry",
               const_cast<UiMsgPartyPlayer*>(m));
}

void Roster::ShowHeaderOf(uint32_t listCode) {
    const uint32_t headerCode =
        listCode == ROSTER_CHILD_PETS ? ROSTER_CHILD_PETS_HEADER : ROSTER_CHILD_ALLIES_HEADER;
    const uint32_t list = List(listCode);
    if (const uint32_t header = FrameGetChild(FrameId(), headerCode))
        FrameShow(header, list && !CtlFrameListIsEmpty(list));
}

// With ROSTER_STYLE_NO_DOT, an agent without bit 0x400 is left out, pet or not. The hidden bits
// count only for allies: with 0x100 set an ally is skipped, while a pet is still listed.
void Roster::AddTeamAgent(const UiMsgPartyAllyAdded* m) {
    if (!m->agent || !*m->agent)
        return;
    const uint32_t agent = *m->agent;
    const PtSvcProcs& svc = PtSvc();
    const uint32_t display = svc.displayFlags(agent);
    if (FrameTestStyles(FrameId(), ROSTER_STYLE_NO_DOT) && !(display & DISPLAY_KEPT_ALLY))
        return;
    uint32_t listCode = ROSTER_CHILD_PETS;
    if (!svc.isPet(agent)) {
        if (display & DISPLAY_HIDDEN_ALLY)
            return;
        listCode = ROSTER_CHILD_ALLIES;
    }
    if (ListTeamAgent(listCode, agent, m))
        Changed();
}

// False means that nothing was added: no list, agent already there, no entry proc or no item.
// AddTeamAgent then leaves the layout alone.
bool Roster::ListTeamAgent(uint32_t listCode, uint32_t agent, const UiMsgPartyAllyAdded* m) {
    const uint32_t list = List(listCode);
    if (!list || CtlFrameListGetItemFrameId(list, agent))
        return false;
    if (!PtParts().teamAgentEntry) {
        PtLogMissingPart(PART_TEAM_AGENT, "team agent entry");
        return false;
    }
    const uint32_t item = CtlFrameListAddItem(list, ItemStyles(), agent, PtParts().teamAgentEntry,
                                              const_cast<UiMsgPartyAllyAdded*>(m));
    if (!item)
        return false;
    FrameEnable(item, m_enabled);
    ShowHeaderOf(listCode);
    return true;
}

// The message does not say which list holds the agent, and the agent may have moved to the pets
// since it was added, so both lists are searched.
void Roster::RemoveTeamAgent(uint32_t agent) {
    for (uint32_t listCode : {ROSTER_CHILD_ALLIES, ROSTER_CHILD_PETS}) {
        const uint32_t list = List(listCode);
        if (list && agent && CtlFrameListGetItemFrameId(list, agent)) {
            FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, RosterPtr(agent), nullptr);
            ShowHeaderOf(listCode);
            Changed();
            return;
        }
    }
}

void Roster::ClearHenchmen() {
    const uint32_t list = List(ROSTER_CHILD_HENCHMEN);
    if (!list)
        return;
    // Resets the selection directly instead of through Select, since telling an entry it lost the
    // selection is pointless when all of them go next. The parent still has to hear of it.
    if (m_selection.hasSelection && m_selection.memberType == MEMBER_TYPE_HENCHMAN) {
        m_selection = {};
        FrameNotifyParent(FrameId(), ROSTER_NOTIFY_SELECTION, &m_selection, nullptr);
    }
    FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    DropCount(MEMBER_TYPE_HENCHMAN, m_count[MEMBER_TYPE_HENCHMAN]);
}

void Roster::AddInvite(bool incoming, uint32_t party) {
    const uint32_t type = incoming ? MEMBER_TYPE_INVITE_IN : MEMBER_TYPE_INVITE_OUT;
    const bool added =
        AddCounted(incoming ? ROSTER_CHILD_INVITES_IN : ROSTER_CHILD_INVITES_OUT, type,
                   incoming ? INVITE_IN_ITEM_STYLES : INVITE_OUT_ITEM_STYLES, party,
                   PtParts().inviteEntry, PART_INVITE, "party entry", PtInviteCreateValue(party));
    // The first incoming invitation selects itself, and so does the first one after the list ran
    // empty. Further ones leave the selection where it is.
    if (added && incoming && m_count[type] == 1)
        Select({MEMBER_TYPE_INVITE_IN, 1, party});
}

void Roster::RemoveInvite(uint32_t party, uint32_t kind) {
    // Kinds 1 and 3 remove an outgoing invitation, 0 and 2 an incoming one; other kinds are
    // ignored.
    const bool outgoing = kind == 1 || kind == 3;
    if (!outgoing && kind != 0 && kind != 2)
        return;
    RemoveCounted(outgoing ? ROSTER_CHILD_INVITES_OUT : ROSTER_CHILD_INVITES_IN,
                  outgoing ? MEMBER_TYPE_INVITE_OUT : MEMBER_TYPE_INVITE_IN, party);
}

// A hero has no item of its own in the roster's lists. Its id leads to the owner's player entry,
// for example 1179948 >> 16 = 18, and that entry passes the selection on to the hero. Returns 0 if
// the member is not listed.
uint32_t Roster::SelectionItem(const PtSelection& s) const {
    uint32_t listCode = 0, code = s.id;
    switch (s.memberType) {
    case MEMBER_TYPE_HENCHMAN:
        listCode = ROSTER_CHILD_HENCHMEN;
        break;
    case MEMBER_TYPE_HERO:
        listCode = ROSTER_CHILD_PLAYERS;
        code = s.id >> 16;
        break;
    case MEMBER_TYPE_INVITE_IN:
        listCode = ROSTER_CHILD_INVITES_IN;
        break;
    case MEMBER_TYPE_INVITE_OUT:
        listCode = ROSTER_CHILD_INVITES_OUT;
        break;
    case MEMBER_TYPE_PLAYER:
        listCode = ROSTER_CHILD_PLAYERS;
        break;
    default:
        return 0;
    }
    const uint32_t list = List(listCode);
    return list && code ? CtlFrameListGetItemFrameId(list, code) : 0;
}

// The record must not refer to m_selection, which is emptied here before the record is read again.
// Once past the first check the parent is notified in every case, even when the new selection
// names no entry.
void Roster::Select(const PtSelection& record) {
    if (!record.hasSelection) {
        // A request to clear counts only for the member selected now. A late one from an entry
        // that has already lost the selection cannot clear its successor.
        if (!m_selection.hasSelection || record.memberType != m_selection.memberType ||
            record.id != m_selection.id)
            return;
    }
    if (m_selection.hasSelection) {
        // The old entry gets its own type and id with hasSelection 0, so that a player entry can
        // tell whether it or one of its heroes is meant.
        PtSelection old = m_selection;
        old.hasSelection = 0;
        if (const uint32_t item = SelectionItem(m_selection))
            FrameSendMsg(item, ROSTER_ENTRY_MSG_SELECT, &old, nullptr);
    }
    m_selection = {};
    if (record.hasSelection) {
        const uint32_t item = SelectionItem(record);
        if (!item) {
            // A selection must name a listed member; anything else selects nothing.
            LogMsg(LOG_ERROR, "Party roster: selection of type %u id %u names no entry",
                   record.memberType, record.id);
        } else {
            m_selection = record;
            FrameSendMsg(item, ROSTER_ENTRY_MSG_SELECT, &m_selection, nullptr);
        }
    }
    FrameNotifyParent(FrameId(), ROSTER_NOTIFY_SELECTION, &m_selection, nullptr);
}

// The member (type, id) leaves: a selection on it moves to a neighbouring incoming invitation
// when there is one, else it is cleared.
void Roster::ReleaseSelection(uint32_t type, uint32_t id, uint32_t listCode) {
    const bool onIt =
        m_selection.hasSelection && m_selection.memberType == type &&
        (m_selection.id == id || (type == MEMBER_TYPE_HERO && (m_selection.id >> 16) == id));
    // Heroes leave with their player: removing player 18 also releases a selection with id (18 <<
    // 16) | 300.
    const bool onHeroOfPlayer = m_selection.hasSelection && type == MEMBER_TYPE_PLAYER &&
                                m_selection.memberType == MEMBER_TYPE_HERO &&
                                (m_selection.id >> 16) == id;
    if (!onIt && !onHeroOfPlayer)
        return;
    if (type == MEMBER_TYPE_INVITE_IN && InvitesOnly()) {
        const uint32_t list = List(listCode);
        uint32_t next = 0;
        // The next entry is tried first, then the previous one, so the selection is lost only when
        // the last invitation goes.
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, id, nullptr, &next);
        if (!next)
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_PREV, id, nullptr, &next);
        if (next) {
            // The entry that is leaving still exists here, so Select can unmark it in the normal
            // way before it marks the neighbour.
            Select({MEMBER_TYPE_INVITE_IN, 1, next});
            return;
        }
    }
    m_selection = {};
    FrameNotifyParent(FrameId(), ROSTER_NOTIFY_SELECTION, &m_selection, nullptr);
}

void Roster::OnItemNotify(uint32_t listCode, const FrameNotify& item) {
    if (item.notifyId == ROSTER_ENTRY_NOTIFY_SELECT && item.param1) {
        Select(*static_cast<const PtSelection*>(item.param1));
        return;
    }
    // An ally that turned into a pet gets a new entry in the other list. If the pets list is
    // missing or has the agent already, the ally entry stays as it is. The counts are untouched,
    // as team agents are not counted.
    if (item.notifyId == ROSTER_ENTRY_NOTIFY_BECAME_PET && listCode == ROSTER_CHILD_ALLIES) {
        // A local copy, because the notice comes from the entry removed below and the new notice
        // needs an address to point to.
        const uint32_t agent = item.code;
        const uint32_t pets = List(ROSTER_CHILD_PETS);
        if (!pets || CtlFrameListGetItemFrameId(pets, agent))
            return;
        FrameSendMsg(List(ROSTER_CHILD_ALLIES), CTL_FRAMELIST_MSG_REMOVE_ITEM, RosterPtr(agent),
                     nullptr);
        ShowHeaderOf(ROSTER_CHILD_ALLIES);
        const UiMsgPartyAllyAdded moved = {m_party, &agent};
        ListTeamAgent(ROSTER_CHILD_PETS, agent, &moved);
        Changed();
    }
}

// The entries are enabled one by one, not the lists. The state is stored as well, for entries
// added later.
void Roster::Enable(bool enabled) {
    m_enabled = enabled;
    FrameSetMouseFlags(FrameId(), enabled ? MOUSE_ENABLED : 0, enabled ? 0 : MOUSE_ENABLED);
    for (uint32_t code : LISTS)
        PtRosterEnableItems(List(code), enabled);
    if (const uint32_t name = List(ROSTER_CHILD_NAME))
        FrameEnable(name, enabled);
}

// Walks the shown children from the top, each with its width and height at the width w;
// the total height taken.
template <class F> float StackChildren(uint32_t frame, float w, F&& place) {
    // Distance from the upper edge, growing downwards. Hidden and missing children take no space,
    // so closing a group pulls up whatever is below it.
    float top = 0;
    for (uint32_t code : STACK) {
        const uint32_t child = FrameGetChild(frame, code);
        if (!child || !FrameIsShown(child))
            continue;
        // The name line is narrower by the inset, 192 at a width of 200, and never below 0.
        const float width = code == ROSTER_CHILD_NAME ? std::max(w - NAME_INSET, 0.0f) : w;
        const float height = FrameMeasure(child, Coord2f{width, 0}).y;
        place(child, top, width, height);
        top += height + (code == ROSTER_CHILD_NAME ? NAME_GAP : 0.0f);
    }
    return top;
}

void Roster::Arrange(Coord2f size) {
    StackChildren(FrameId(), size.x, [&](uint32_t child, float top, float width, float height) {
        // Rectangles are placed from the lower edge, so the distance from the top is turned round.
        // With a height of 100, a child 60 high at top 16 gets y = 24, and its upper edge is at
        // 84.
        FrameSetRect(child, Coord2f{0, size.y - top - height}, Coord2f{width, height});
    });
}

void Roster::Measure(const FrameMsgMeasure& msg) {
    // Uses the same walk as Arrange with nothing to place, so the height asked for is the height
    // the children will fill.
    const float height = StackChildren(FrameId(), msg.w, [](uint32_t, float, float, float) {});
    *msg.result = Coord2f{msg.w, height};
}

void Roster::OnNotify(const FrameNotify* notify) {
    if (!notify)
        return;
    const auto& n = *notify;
    if ((n.code == ROSTER_CHILD_PETS_HEADER || n.code == ROSTER_CHILD_ALLIES_HEADER) &&
        n.notifyId == UI_GROUP_HEADER_NOTIFY_OPEN) {
        const uint32_t list =
            List(n.code == ROSTER_CHILD_PETS_HEADER ? ROSTER_CHILD_PETS : ROSTER_CHILD_ALLIES);
        if (list)
            FrameShow(list, n.param1 != nullptr);
        Changed();
    } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n.param1) {
        // The list wraps its entry's notice in its own: the outer code names the list, the inner
        // one the entry.
        OnItemNotify(n.code, *static_cast<const FrameNotify*>(n.param1));
    }
}

// Queries and invitations are handled before the party check. The first word of an invitation
// message is the party entered in the list, not this roster's party, so the check below would
// discard it.
int Roster::OnClassMsg(uint32_t msgId, void* p1) {
    const auto* words = static_cast<const uintptr_t*>(p1);
    if (PtRosterAnswerQuery(msgId, p1, m_selection, &m_changed))
        return 1;
    switch (msgId) {
    case PT_MSG_INVITE_IN_ADDED:
    case PT_MSG_INVITE_OUT_ADDED:
        if (words)
            AddInvite(msgId == PT_MSG_INVITE_IN_ADDED, uint32_t(words[0]));
        return 0;
    case PT_MSG_INVITE_REMOVED:
        if (words)
            RemoveInvite(uint32_t(words[0]), uint32_t(words[1]));
        return 0;
    default:
        break;
    }
    // Only this roster's party counts.
    uint32_t party = 0;
    // Every member message passes this check, so those about other parties end here, as do those
    // for which no party can be found.
    if (!PtPartyOfMessage(msgId, p1, &party) || party != m_party)
        return 0;
    switch (msgId) {
    case PT_MSG_HENCHMAN_ADDED:
        AddHenchman(static_cast<const UiMsgPartyHeroJoined*>(p1));
        break;
    case PT_MSG_HENCHMAN_REMOVED:
        RemoveCounted(ROSTER_CHILD_HENCHMEN, MEMBER_TYPE_HENCHMAN,
                      uint32_t(static_cast<const UiMsgPartyMemberLeft*>(p1)->member));
        break;
    case PT_MSG_HENCHMEN_CLEARED:
        ClearHenchmen();
        break;
    case PT_MSG_PLAYER_ADDED:
        AddPlayer(static_cast<const UiMsgPartyPlayer*>(p1));
        break;
    case PT_MSG_PLAYER_REMOVED:
        RemoveCounted(ROSTER_CHILD_PLAYERS, MEMBER_TYPE_PLAYER,
                      uint32_t(static_cast<const UiMsgPartyMemberLeft*>(p1)->member));
        break;
    case PT_MSG_TEAM_AGENT_ADDED:
        AddTeamAgent(static_cast<const UiMsgPartyAllyAdded*>(p1));
        break;
    case PT_MSG_TEAM_AGENT_REMOVED:
        RemoveTeamAgent(uint32_t(static_cast<const UiMsgPartyMemberLeft*>(p1)->member));
        break;
    default:
        break;
    }
    return 0;
}

// Decides what PtRosterProc hands to OnClassMsg. A message handled there but not named here would
// go to the general control code instead.
bool IsClassMsg(uint32_t msgId) {
    if (msgId == ROSTER_MSG_GET_SELECTION || msgId == ROSTER_MSG_TAKE_CHANGED ||
        msgId == PT_MSG_INVITE_IN_ADDED || msgId == PT_MSG_INVITE_OUT_ADDED ||
        msgId == PT_MSG_INVITE_REMOVED)
        return true;
    return std::find(std::begin(MEMBER_MESSAGES), std::end(MEMBER_MESSAGES), msgId) !=
           std::end(MEMBER_MESSAGES);
}

// The class check comes first because the message that fetches the object is a private number,
// which a frame of another class could take for something else. The pointer stays null if nobody
// answers.
Roster* RosterOf(uint32_t rosterId) {
    if (!rosterId || !FrameHasClass(rosterId, PtRosterProc))
        return nullptr;
    Roster* found = nullptr;
    FrameSendMsg(rosterId, FRAME_MSG_EX + 100, &found, nullptr);
    return found;
}

} // namespace ptroster
using namespace ptroster;

// Takes the selection and the changed word as arguments, so it does not depend on Roster. Taking
// the changed word also resets it; with a null p1 it is only reset.
bool PtRosterAnswerQuery(uint32_t msgId, void* p1, const PtSelection& selection,
                         uint32_t* changed) {
    switch (msgId) {
    case ROSTER_MSG_GET_SELECTION:
        ASSERTMSG(p1, "selection");
        *static_cast<PtSelection*>(p1) = selection;
        return true;
    case ROSTER_MSG_TAKE_CHANGED:
        if (p1)
            *static_cast<uint32_t*>(p1) = *changed;
        *changed = 0;
        return true;
    default:
        return false;
    }
}

void PtRosterEnableItems(uint32_t listId, bool enabled) {
    if (!listId)
        return;
    for (uint32_t item = FrameGetRelative(listId, FRAME_REL_FIRST_CHILD, 0); item;
         item = FrameGetRelative(listId, FRAME_REL_NEXT_CHILD, item))
        FrameEnable(item, enabled);
}

uint32_t PtRosterGetCount(uint32_t rosterId, uint32_t memberType) {
    const Roster* r = RosterOf(rosterId);
    return r ? r->Count(memberType) : 0;
}
uint32_t PtRosterGetTotalCount(uint32_t rosterId) {
    const Roster* r = RosterOf(rosterId);
    return r ? r->Total() : 0;
}

// Roster messages go directly to the object; if there is none for the frame they fall through to
// the general handling. Measuring is separate, because the base must run first for OnMeasured to
// replace its height.
int PtRosterProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_EX + 100 || IsClassMsg(hdr->msgId))
        if (Roster* r = GmCtlFind<Roster>(hdr)) {
            if (hdr->msgId != FRAME_MSG_EX + 100)
                return r->OnClassMsg(hdr->msgId, p1);
            if (p1)
                *static_cast<Roster**>(p1) = r;
            return 1;
        }
    if (hdr->msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<Roster>(hdr, p1, p2);
    return UiCtlProc<Roster>(hdr, p1, p2);
}
