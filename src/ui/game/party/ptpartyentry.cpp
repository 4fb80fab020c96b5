/*
 * Shows one invited party as a roster row: its leader's name, its size when it has two or more
 * members, and a tooltip that lists them. Party messages about the same party refresh the row. A
 * click or a change of target only asks the parent to select the entry; the highlight and text
 * colours change when the parent's select message comes back. Layout also picks the tooltip's side
 * from the row's place on the screen. The member list is built by a function that other windows
 * can call too.
 */
#include "ui/game/party/ptpartyentry.h"

#include "base/rtl/log.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avselect.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/party/ptentrysvc.h"
#include "ui/game/party/ptroster.h"
#include "ui/game/party/ptutil.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uitip.h"

#include <algorithm>

namespace ptpartyentry {

constexpr uint32_t NAME_STYLES = CTLTEXT_STYLE_SINGLE_LINE;
constexpr uint32_t COUNT_STYLES = CTLTEXT_STYLE_SINGLE_LINE | CTLTEXT_STYLE_RIGHT;
constexpr uint32_t TEXT_COUNT = 1221;
constexpr uint32_t TEXT_MEMBER = 1222;
constexpr uint32_t TEXT_HERO = 50540;
constexpr uint32_t TEXT_NO_NAME = 704;
constexpr uint32_t TEXT_EMPTY = 100298;
constexpr uint32_t TEXT_TIP_START = 1;
constexpr uint32_t TEXT_TIP_SEPARATOR = 2;
constexpr uint32_t TIP_PLACE_RIGHT = 10;
constexpr uint32_t TIP_PLACE_LEFT = 12;
// Most the count may take from the right end of the row; the name gets the rest.
constexpr float COUNT_WIDTH = 32.0f;

struct PartyEntry : CUiCtl {
    // 0 when the creation record held no party; party messages and targets are then ignored.
    uint32_t party = 0;
    // True from two members on. Refresh sets it, and the layout and the tooltip placement rely on
    // it.
    bool hasCount = false;
    // True while the row's centre is in the left half of the screen, where the free space is to
    // the right.
    bool tipRight = true;

    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

// The style given at creation tells the two kinds of invite apart. The type goes into each
// selection sent and is checked on each one received.
uint32_t OwnType(uint32_t frame) {
    return FrameTestStyles(frame, PARTY_ENTRY_STYLE_INCOMING) ? MEMBER_TYPE_INVITE_IN
                                                              : MEMBER_TYPE_INVITE_OUT;
}

// Takes the party's first player as its leader; 0 when the party has no players. The count is
// checked first so that player 0 is not asked of an empty party.
uint32_t Leader(uint32_t party) {
    const PartyPlayer* first = PtSvc().playerCount(party) ? PtSvc().player(party, 0) : nullptr;
    return first ? first->playerId : 0;
}

// A name as a text parameter: text 704 when the service has none.
const char16_t* NameOrNone(const char16_t* name) {
    // The name goes into a larger coded text, so a malformed one is replaced as well as a missing
    // one.
    return name && *name && TextValidateCoded(name) ? name : TextEncodeId(TEXT_NO_NAME);
}
// An agent of 0 is not looked up. It gets the fallback text, as does a profession text that is
// missing or malformed.
const char16_t* ProfessionOf(uint32_t agent) {
    const char16_t* text = agent ? PtEntrySvc().professionText(agent) : nullptr;
    return text && *text && TextValidateCoded(text) ? text : TextEncodeId(TEXT_EMPTY);
}

// Puts the separator before each member except the first, so the list neither starts nor ends with
// one. The profession becomes the first parameter of the text and the name the second; the final 0
// ends the parameter list.
void AppendMember(CArray<char16_t>* text, bool* first, uint32_t id, uint32_t agent,
                  const char16_t* name) {
    if (!*first)
        TextBufferAppendId(text, TEXT_TIP_SEPARATOR);
    *first = false;
    CArray<char16_t> profession(32), shown(32);
    TextBufferAppendCoded(&profession, ProfessionOf(agent));
    TextBufferAppendCoded(&shown, NameOrNone(name));
    TextBufferAppend(text, id, TEXT_PARAM_CODED1, profession.Ptr(), TEXT_PARAM_CODED1 + 1,
                     shown.Ptr(), 0);
}

void SetColor(uint32_t frame, uint32_t code, uint32_t color) {
    if (const uint32_t child = FrameGetChild(frame, code))
        CtlTextSetColor(child, &color);
}

void ShowLeader(uint32_t frame, const PartyEntry& e) {
    const uint32_t label = FrameGetChild(frame, PARTY_ENTRY_CHILD_NAME);
    if (!label)
        return;
    const uint32_t leader = Leader(e.party);
    CtlTextSetCodedText(label, NameOrNone(leader ? PtEntrySvc().playerName(leader) : nullptr));
}

// Brings the count and the tooltip in line with the party's present size. It leaves the name
// alone, which is the task of ShowLeader.
void Refresh(uint32_t frame, PartyEntry* e) {
    const uint32_t count = PtPartySize(e->party);
    const uint32_t text = FrameGetChild(frame, PARTY_ENTRY_CHILD_COUNT);
    // A lone player needs neither a number nor a member list, so both go away below two.
    e->hasCount = count >= 2;
    if (!e->hasCount) {
        FrameClearTooltip(frame);
        if (text)
            FrameShow(text, false);
    } else {
        CArray<char16_t> tip(64);
        if (PtPartyMembersText(e->party, &tip))
            FrameSetTooltip(frame, 0, UiTipTextProc, tip.Ptr(),
                            tip.Count() * uint32_t(sizeof(char16_t)));
        FrameSetTooltipPlacement(frame, e->tipRight ? TIP_PLACE_RIGHT : TIP_PLACE_LEFT, 0,
                                 Coord2f{0, 0});
        if (text) {
            CtlTextSetCodedText(text, TextEncode(TEXT_COUNT, TEXT_PARAM_NUM1, count, 0));
            FrameShow(text, true);
        }
    }
    // The name's width depends on whether the count shows, so the row must be laid out again.
    FrameInvalidateLayout(frame);
}

// Only tells the parent. The row's look changes in Select, which keeps the choice of the selected
// entry in one place.
void SelectSelf(uint32_t frame, const PartyEntry& e) {
    PtSelection s = {OwnType(frame), 1, e.party};
    FrameNotifyParent(frame, ROSTER_ENTRY_NOTIFY_SELECT, &s, nullptr);
}

// Targeting a player of this party selects the entry.
void OnTarget(uint32_t frame, const PartyEntry& e, uint32_t agent) {
    // An agent that belongs to no player gives 0 and selects nothing.
    const uint32_t player = agent ? PtSvc().agentPlayer(agent) : 0;
    if (player && e.party && PtEntrySvc().partyHasPlayer(e.party, player))
        SelectSelf(frame, e);
}

void Select(uint32_t frame, const PartyEntry& e, const PtSelection& s) {
    // Both id and type must match, since an incoming and an outgoing invite may name the same
    // party.
    if (s.id != e.party || s.memberType != OwnType(frame))
        return;
    // A matching message with no selection set takes the highlight off again, so one path serves
    // both directions.
    if (const uint32_t highlight = FrameGetChild(frame, PARTY_ENTRY_CHILD_SELECTION))
        FrameSendMsg(highlight, GM_SELECTION_MSG_SET_SELECTED,
                     reinterpret_cast<void*>(uintptr_t(s.hasSelection != 0)), nullptr);
    const uint32_t color = s.hasSelection ? PT_PARTY_ENTRY_COLOR_SELECTED : PT_PARTY_ENTRY_COLOR;
    SetColor(frame, PARTY_ENTRY_CHILD_NAME, color);
    SetColor(frame, PARTY_ENTRY_CHILD_COUNT, color);
}

// A single click targets the leader without interacting; a double click leaves out that
// restriction.
void Click(uint32_t frame, const PartyEntry& e, bool doubleClick) {
    UiMsgGameSelect msg = {doubleClick ? UiMsgGameSelect::FLAG_DBL_CLICK |
                                             UiMsgGameSelect::FLAG_DUE_TO_CLICK
                                       : UiMsgGameSelect::FLAG_DUE_TO_CLICK |
                                             UiMsgGameSelect::FLAG_NO_INTERACT,
                           Leader(e.party)};
    // Without a leader there is no player to target, but the entry is still selected.
    if (msg.id)
        FrameBroadcastMsg(UI_MSG_GAME_SELECT_PLAYER, &msg, nullptr);
    SelectSelf(frame, e);
}

uint32_t CreateText(uint32_t frame, uint32_t styles, uint32_t code) {
    const uint32_t text = FrameCreate(frame, styles, code, CtlTextProc, nullptr, nullptr);
    if (text) {
        FrameSetMouseFlags(text, 0, ~0u); // clicks belong to the entry
        CtlTextSetColor(text, &PT_PARTY_ENTRY_COLOR);
    }
    return text;
}

void Create(uint32_t frame, PartyEntry* e) {
    if (const uint32_t highlight = FrameCreate(frame, 0, PARTY_ENTRY_CHILD_SELECTION,
                                               SelectionHighlightProc, nullptr, nullptr))
        FrameSetLayer(highlight, -1);
    CreateText(frame, NAME_STYLES, PARTY_ENTRY_CHILD_NAME);
    if (const uint32_t count = CreateText(frame, COUNT_STYLES, PARTY_ENTRY_CHILD_COUNT))
        FrameShow(count, false);
    // The child texts must exist by now, because Refresh and ShowLeader fill them by child code.
    Refresh(frame, e);
    ShowLeader(frame, *e);
    // If a member is already the target, no change message will follow, so the current target is
    // checked once here.
    OnTarget(frame, *e, PtEntrySvc().currentTarget());
    PtRegisterPartyMessages(frame);
    FrameRegisterMsg(frame, UI_MSG_TARGET_CHANGED);
}

void Arrange(uint32_t frame, const PartyEntry& e, Coord2f size) {
    const uint32_t count = FrameGetChild(frame, PARTY_ENTRY_CHILD_COUNT);
    // A row of 200 with a count gives the name 168 and the count the last 32. A row narrower than
    // 32 goes wholly to the count.
    const float countWidth = e.hasCount && count ? std::min(COUNT_WIDTH, size.x) : 0.0f;
    if (const uint32_t highlight = FrameGetChild(frame, PARTY_ENTRY_CHILD_SELECTION))
        FrameSetRect(highlight, Coord2f{0, 0}, size);
    if (const uint32_t name = FrameGetChild(frame, PARTY_ENTRY_CHILD_NAME))
        FrameSetRect(name, Coord2f{0, 0}, Coord2f{size.x - countWidth, size.y});
    if (count && countWidth)
        FrameSetRect(count, Coord2f{size.x - countWidth, 0}, Coord2f{countWidth, size.y});
}

Coord2f Measure(uint32_t frame, float w) {
    float height = 0;
    // Hidden children are left out, so the count affects the height only while it shows.
    for (uint32_t code : {PARTY_ENTRY_CHILD_NAME, PARTY_ENTRY_CHILD_COUNT})
        if (const uint32_t child = FrameGetChild(frame, code); child && FrameIsShown(child))
            height = std::max(height, FrameMeasure(child, Coord2f{w, 0}).y);
    return Coord2f{w, height};
}

// The tooltip opens towards the middle of the screen: a row centred at x 300 on a screen of 1000
// opens it to the right.
void Moved(uint32_t frame, PartyEntry* e) {
    const Rect2f outer = FrameGetOuterRect(frame);
    const bool right = (outer.x0 + outer.x1) * 0.5f < FrameGetScreenSize().x * 0.5f;
    if (right == e->tipRight)
        return;
    e->tipRight = right;
    // Without a tooltip only the side is remembered; Refresh uses it when one appears.
    if (e->hasCount)
        FrameSetTooltipPlacement(frame, right ? TIP_PLACE_RIGHT : TIP_PLACE_LEFT, 0,
                                 Coord2f{0, 0});
}


// Lists each player followed by the heroes that player owns, and the henchmen last. The buffer is
// cleared before the size check, so a false result leaves it empty.
bool PartyMembersTextImpl(uint32_t party, CArray<char16_t>* text) {
    text->Clear();
    if (PtPartySize(party) < 2)
        return false;
    const PtSvcProcs& svc = PtSvc();
    const PtEntryProcs& entries = PtEntrySvc();
    TextBufferEncodeId(text, TEXT_TIP_START);
    bool first = true;
    const uint32_t players = svc.playerCount(party);
    const uint32_t heroes = entries.partyHeroCount(party);
    for (uint32_t n = 0; n < players; ++n) {
        const PartyPlayer* player = svc.player(party, n);
        if (!player) {
            LogMsg(LOG_ERROR, "Party entry: party %u has no player %u of %u", party, n, players);
            // Ends the players early but keeps what was gathered; the henchmen are still added and
            // the result is still true.
            break;
        }
        AppendMember(text, &first, TEXT_MEMBER, entries.playerAgent(player->playerId),
                     entries.playerName(player->playerId));
        for (uint32_t h = 0; h < heroes; ++h) {
            const PartyHenchman* hero = entries.partyHero(party, h);
            // The service lists the heroes of the whole party, so each player's pass picks out its
            // own. A hero whose owner is not among the players does not appear.
            if (hero && hero->owner == player->playerId)
                AppendMember(text, &first, TEXT_HERO, hero->agent, entries.agentName(hero->agent));
        }
    }
    const uint32_t henchmen = svc.henchmanCount(party);
    for (uint32_t n = 0; n < henchmen; ++n) {
        const uint32_t* agent = svc.henchmanAgent(party, n);
        if (!agent) {
            LogMsg(LOG_ERROR, "Party entry: party %u has no henchman %u of %u", party, n,
                   henchmen);
            break;
        }
        AppendMember(text, &first, TEXT_MEMBER, *agent, entries.agentName(*agent));
    }
    return true;
}

void PartyEntry::OnCreate(void* const* record) {
    party = PtInviteParty(record);
    // The row is still created, with the fallback name and no count unless the services know a
    // party 0.
    if (!party)
        LogMsg(LOG_ERROR, "Party entry: no party id");
    Create(FrameId(), this);
}
void PartyEntry::OnDestroy() {
    PtUnregisterPartyMessages(FrameId());
    FrameUnregisterMsg(FrameId(), UI_MSG_TARGET_CHANGED);
}
void PartyEntry::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        Arrange(FrameId(), *this, m->clientSize);
    // Runs even without a rect, since it reads the row's place on the screen for itself.
    Moved(FrameId(), this);
}

int PartyEntryProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    PartyEntry* e = GmCtlFind<PartyEntry>(hdr);
    // With no entry record for the frame there is nothing to refresh or select, so the common
    // handler takes the message.
    if (!e)
        return UiCtlProc<PartyEntry>(hdr, p1, p2);
    const uint32_t frame = hdr->frameId;
    if (PtIsPartyMessage(hdr->msgId)) {
        uint32_t party = 0;
        // Each row gets the messages of all parties and acts only on its own. The zero check keeps
        // a row without a party from matching a message whose party is 0.
        if (PtPartyOfMessage(hdr->msgId, p1, &party) && e->party && party == e->party) {
            Refresh(frame, e);
            // A removed player may have been the first one, which makes another the leader, so the
            // name is read again.
            if (hdr->msgId == PT_MSG_PLAYER_REMOVED)
                ShowLeader(frame, *e);
        }
        // Party messages end here whether or not they concerned this row.
        return 0;
    }
    switch (hdr->msgId) {
    case UI_MSG_TARGET_CHANGED:
        if (p1)
            OnTarget(frame, *e, uint32_t(static_cast<const UiMsgAgentTargetChanged*>(p1)->shown));
        return 0;
    case ROSTER_ENTRY_MSG_SELECT:
        if (p1)
            Select(frame, *e, *static_cast<const PtSelection*>(p1));
        return 1;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT)
            Click(frame, *e, m->doubleClick != 0);
        return 0;
    }
    case FRAME_MSG_MEASURE:
        if (p1) {
            // The parent's width is returned unchanged; only the height is worked out.
            const auto* m = static_cast<const FrameMsgMeasure*>(p1);
            *m->result = Measure(frame, m->w);
            return 1;
        }
        break;
    default:
        break;
    }
    return UiCtlProc<PartyEntry>(hdr, p1, p2);
}

} // namespace ptpartyentry

bool PtPartyMembersText(uint32_t party, CArray<char16_t>* text) {
    return ptpartyentry::PartyMembersTextImpl(party, text);
}

int PtPartyEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ptpartyentry::PartyEntryProcImpl(hdr, p1, p2);
}
