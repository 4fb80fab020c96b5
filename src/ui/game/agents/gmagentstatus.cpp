/*
 * Drives an agent's status control: health and energy bars under a name label, with an optional
 * dot, action menu and party marker. Styles decide at creation which children exist, and later
 * code looks each one up and skips those missing. GmAgentStatusProc turns owner messages, notices
 * and mouse input into changes of the frame's Status, and the refresh functions push that state to
 * the children. Bar values are polled on every update message, with SendFill dropping fills that
 * repeat the last one sent. Services are reached through a replaceable table of functions.
 */
#include "ui/game/agents/gmagentstatus.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctlprogress.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/avapi.h"
#include "agentview/avchardata.h"
#include "agentview/avselect.h"
#include "agentview/avview.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"
#include "ui/controls/uictlprogress.h"
#include "ui/game/agents/gmagentnameprof.h"
#include "ui/game/agents/gmagentstatusdot.h"
#include "ui/game/chat/gmchatchannel.h"
#include "ui/game/screen/gmcoreaction.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/screen/gminput.h"

#include <atomic>
#include <cmath>

namespace gmagentstatus {

// The same bit is tested in an agent's state flags and in the status word of a bar.
constexpr uint32_t DEAD = 0x10;
constexpr uint32_t TEXT_NUMBER = 4;
constexpr uint32_t COLOR_NONE = 8;
constexpr uint32_t TEAM_COLOR_NO_VIEW = 7;
constexpr uint32_t SKIN_RESET = 9;
constexpr uint32_t SKIN_INACTIVE = 2;
constexpr uint32_t SKIN_UNKNOWN = 8;
constexpr uint32_t SKIN_ENERGY = 3;
constexpr uint32_t SKIN_HEALTH = 5;
constexpr uint32_t MOUSE_CLICKABLE = 17;
constexpr uint32_t LABEL_STYLE = 0x100;
// These values must match the message numbers in gmagentnameprof.h, whose procedure is the default
// label class. Any other class installed as nameLabelProc receives the same numbers.
constexpr uint32_t LABEL_MSG_AGENT = 70, LABEL_MSG_COLOR = 71, LABEL_MSG_ACTIVE = 72,
                   LABEL_MSG_OPTION = 73, LABEL_MSG_PLAYER = 74, LABEL_MSG_NAME = 75,
                   LABEL_MSG_PROFESSION = 76;
constexpr uint32_t BAR_TEXT_STYLE = 0x8100, BAR_TEXT_STYLE_THIN = 0x18100;
constexpr uint32_t FILE_MARKER = 157616;
constexpr float THIN_RATIO = 0.08f, THIN_MIN = 4, HEIGHT = 22, ENERGY_HEIGHT = 12;
constexpr float MARKER_SIZE = 24;
constexpr uint32_t NOTIFY_CLICKED = 6;
constexpr uint32_t CALL_DEAD = 0, CALL_ENERGY = 1, CALL_HEALTH = 5;

HANDLE s_markerImages = nullptr;

// ---- Defaults ----

bool DefInGameMap() {
    return MissionCliGetMap() != MISSION_MAP_OUTPOST;
}
bool DefObserving() {
    return MissionCliIsObserver() != 0;
}
uint32_t DefViewType(uint32_t agent) {
    return agent ? AvGetViewType(agent) : 0;
}
uint32_t DefAgentState(uint32_t agent) {
    return agent ? AvGetAgentFlags(agent) : 0;
}
// Any bar other than health is read from the alternate status.
void DefGetBar(uint32_t agent, uint32_t bar, AvCharBarStatus* out) {
    if (bar == AV_CHAR_STAT_HEALTH)
        AvGetStatus(agent, out);
    else
        AvGetStatusAlt(agent, out);
}
uint32_t DefTeamColor(uint32_t agent) {
    return AvGetCharByte5(agent);
}
// Party 0 is the one asked for here and in DefPartyFlagSet, and the party flag notice is likewise
// accepted only for party 0.
bool DefInOwnParty(uint32_t player) {
    return PartyCliFindPlayerEntry(0, player) != nullptr;
}
bool DefPartyFlagSet(uint32_t player) {
    return PartyCliTestMember(0, player) != 0;
}
void DefBroadcast(uint32_t msg, void* data) {
    FrameBroadcastMsg(msg, data, nullptr);
}

// Create copes with a null nameLabelProc by leaving the label out; the other entries are called
// unchecked, so an installed table must fill them.
constexpr GmAgentStatusProcs s_defaults = {
    .known = AvIsAgentKnown,
    .validView = AvValidate,
    .viewType = DefViewType,
    .agentState = DefAgentState,
    .getBar = DefGetBar,
    .teamColor = DefTeamColor,
    .manualTarget = GmCoreActionManualTarget,
    .inGameMap = DefInGameMap,
    .observing = DefObserving,
    .controlledAgent = AvGetControlledAgent,
    .playerAgent = CharCliPlayerGetAgent,
    .inOwnParty = DefInOwnParty,
    .partyFlagSet = DefPartyFlagSet,
    .announceKeyDown = GmChatIsAnnounceKeyDown,
    .sendAgentCall = CharCliSendAgentCall,
    .broadcast = DefBroadcast,
    .nameLabelProc = GmAgentNameProfProc,
};
constinit CUpcall<GmAgentStatusProcs> s_procs(&s_defaults);

const GmAgentStatusProcs& P() {
    return s_procs.Get();
}

// What a bar was last given. Every update hands the bars their fill again, mostly the same:
// sending only what changed spares the bar's six messages and the redraw that a cleared
// caption costs. Only this control sends these messages to its bars.
struct BarSent {
    // The bar's id is part of the comparison, so a bar created anew under another id is sent its
    // whole fill again.
    uint32_t bar = 0; // 0: nothing sent yet
    uint32_t value = 0, cap = 0, colorId = 0, skin = 0;
    int32_t arrows = 0;
    bool hasText = false;
    uint32_t number = 0; // the caption's number; the caption is made from it alone
};

// ApplyAgent rebuilds state from zero whenever an agent or player is set. With a player set, agent
// is the one that was found for that player at that moment.
struct Status final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;

    uint32_t agent = 0;
    uint32_t player = 0;
    uint32_t state = 0;
    BarSent sent[2];       // health, energy
    uint32_t bars[2] = {}; // the bars found last, health and energy
};

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t Word(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

bool HasBar(uint32_t frame) {
    return FrameGetChild(frame, AGENT_STATUS_CHILD_HEALTH) ||
           FrameGetChild(frame, AGENT_STATUS_CHILD_ENERGY);
}

// A fill whose caption, when it has one, is still its number: the caption is encoded only
// when it is sent.
struct BarFill {
    AgentStatusBarFill f; // text null
    bool numbered;
    uint32_t number;
};

// If any field differs, all six messages go out, and the record is then brought up to date so that
// the next identical fill is dropped. The number is compared only when there is a caption, since
// it means nothing otherwise.
void SendFill(uint32_t bar, const BarFill& b, BarSent* sent) {
    const AgentStatusBarFill& f = b.f;
    if (sent->bar == bar && sent->value == f.value && sent->cap == f.cap &&
        sent->arrows == f.arrows && sent->colorId == f.colorId && sent->skin == f.skin &&
        sent->hasText == b.numbered && (!b.numbered || sent->number == b.number))
        return;
    const char16_t* text =
        b.numbered ? TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, b.number, 0) : nullptr;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURR, W(f.value), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CAPTION, const_cast<char16_t*>(text), nullptr);
    FrameSendMsg(bar, UI_PROGRESS_STAT_MSG_SET_SECOND, W(f.cap), nullptr);
    // Passing through uint32_t keeps a negative count to 32 bits: -3 travels as 0xFFFFFFFD and is
    // not sign-extended to pointer width.
    FrameSendMsg(bar, UI_PROGRESS_STAT_MSG_SET_RATE, W(uint32_t(f.arrows)), nullptr);
    FrameSendMsg(bar, UI_PROGRESS_STAT_MSG_SET_TEAM_COLOR, W(f.colorId), nullptr);
    FrameSendMsg(bar, UI_PROGRESS_STAT_MSG_SET_SKIN, W(f.skin), nullptr);
    sent->bar = bar;
    sent->value = f.value;
    sent->cap = f.cap;
    sent->arrows = f.arrows;
    sent->colorId = f.colorId;
    sent->skin = f.skin;
    sent->hasText = b.numbered;
    sent->number = b.numbered ? b.number : 0;
}

BarFill FillOf(uint32_t bar, const AvCharBarStatus& status, uint32_t styles, uint32_t teamColor);

// Gives an empty bar with a full cap, no arrows, no team colour and no caption, so the skin alone
// tells why it is empty. Going through SendFill keeps the sent record true.
void ResetBar(uint32_t bar, uint32_t skin, BarSent* sent) {
    SendFill(bar, BarFill{{0, nullptr, AGENT_STATUS_BAR_SCALE, 0, COLOR_NONE, skin}, false, 0},
             sent);
}

// Slot 0 is health and slot 1 is anything else, the same split that BarOf uses for its kept ids.
BarSent* SentOf(Status* s, uint32_t code) {
    return &s->sent[code == AGENT_STATUS_CHILD_HEALTH ? 0 : 1];
}

// Every update refreshes the bars: the ids found last are kept and trusted while they still
// name this control's child of that code (a bar made again, or its id given to another frame,
// is looked up anew).
uint32_t BarOf(uint32_t frame, Status* s, uint32_t code) {
    // Held by reference so that the lookup below replaces the kept id. A missing bar stores 0,
    // which makes the next call look again.
    uint32_t& kept = s->bars[code == AGENT_STATUS_CHILD_HEALTH ? 0 : 1];
    if (kept && FrameIsValid(kept) && FrameGetParent(kept) == frame && FrameGetCode(kept) == code)
        return kept;
    kept = FrameGetChild(frame, code);
    return kept;
}

// Inactive comes first and wins even over a known agent, then an agent that is missing or unknown,
// and only then are live values read.
void RefreshBar(uint32_t frame, uint32_t styles, Status* ps, uint32_t code) {
    const uint32_t bar = BarOf(frame, ps, code);
    if (!bar)
        return;
    const Status& s = *ps;
    BarSent* sent = SentOf(ps, code);
    const bool health = code == AGENT_STATUS_CHILD_HEALTH;
    if (s.state & AGENT_STATUS_STATE_INACTIVE) {
        ResetBar(bar, SKIN_INACTIVE, sent);
        return;
    }
    if (!s.agent || !P().known(s.agent)) {
        // With the placeholder style a missing agent shows a full health bar instead of an empty
        // one. The team colour style is masked out because there is no agent to ask for a team;
        // energy still falls to the unknown skin.
        if (health && (styles & AGENT_STATUS_STYLE_PLACEHOLDER)) {
            const AvCharBarStatus full = {1, 1, 0, 1, 0};
            BarFill f =
                FillOf(AV_CHAR_STAT_HEALTH, full, styles & ~AGENT_STATUS_STYLE_TEAM_COLOR, 0);
            f.f.skin = SKIN_HEALTH;
            SendFill(bar, f, sent);
        } else {
            ResetBar(bar, SKIN_UNKNOWN, sent);
        }
        return;
    }
    AvCharBarStatus status{};
    P().getBar(s.agent, health ? AV_CHAR_STAT_HEALTH : AV_CHAR_STAT_ENERGY, &status);
    // This value stays when the agent has no valid view. FillOf reads it only for a health bar
    // with the team colour style.
    uint32_t team = TEAM_COLOR_NO_VIEW;
    if (health && (styles & AGENT_STATUS_STYLE_TEAM_COLOR) && P().validView(s.agent))
        team = P().teamColor(s.agent);
    SendFill(bar, FillOf(health ? AV_CHAR_STAT_HEALTH : AV_CHAR_STAT_ENERGY, status, styles, team),
             sent);
}

void RefreshBars(uint32_t frame, uint32_t styles, Status* s) {
    RefreshBar(frame, styles, s, AGENT_STATUS_CHILD_HEALTH);
    RefreshBar(frame, styles, s, AGENT_STATUS_CHILD_ENERGY);
}

// Updates highlight, mark and name colour without touching the fills, so hover and selection
// changes cost no bar values. Bars react only with the highlight style; the label gets its colour
// in either case.
void RefreshLook(uint32_t frame, uint32_t styles, const Status& s) {
    if (styles & AGENT_STATUS_STYLE_HIGHLIGHT) {
        for (uint32_t code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY}) {
            if (const uint32_t bar = FrameGetChild(frame, code)) {
                FrameSendMsg(bar, UI_PROGRESS_STAT_MSG_SET_HIGHLIGHT,
                             W((s.state & AGENT_STATUS_STATE_MOUSE_OVER) != 0), nullptr);
                FrameSendMsg(bar, UI_PROGRESS_STAT_MSG_SET_MARK,
                             W((s.state & AGENT_STATUS_STATE_SELECTED) != 0), nullptr);
            }
        }
    }
    // The label takes a pointer to its colours and shows the name in the third.
    if (const uint32_t label = FrameGetChild(frame, AGENT_STATUS_CHILD_NAME)) {
        const uint32_t color = GmAgentStatusNameColor(s.state, styles);
        // All three entries carry the same colour. The array lives only as long as this block, so
        // the label has to use it during the send.
        uint32_t colors[3] = {color, color, color};
        FrameSendMsg(label, LABEL_MSG_COLOR, colors, nullptr);
    }
}

// The agent became (or stopped being) the manual target.
void TargetChanged(uint32_t frame, uint32_t styles, Status* s, uint32_t target) {
    // On a game map the selected bit follows the target both ways. In an outpost a notice can only
    // set it; it is cleared there by AGENT_STATUS_MSG_SET_SELECTED or when ApplyAgent rebuilds the
    // state.
    const bool inGame = P().inGameMap();
    const bool wasSelected = (s->state & AGENT_STATUS_STATE_SELECTED) != 0;
    if (s->agent && s->agent == target) {
        s->state |= AGENT_STATUS_STATE_SELECTED;
        // The parent hears only of the change from unselected to selected, so a repeated notice
        // for the same target does not notify it again.
        if (!inGame && !wasSelected)
            FrameNotifyParent(frame, NOTIFY_CLICKED, W(1), nullptr);
    } else if (inGame) {
        s->state &= ~AGENT_STATUS_STATE_SELECTED;
    }
    RefreshLook(frame, styles, *s);
}

void UpdateMarker(uint32_t frame, const Status& s) {
    if (const uint32_t marker = FrameGetChild(frame, AGENT_STATUS_CHILD_MARKER))
        FrameShow(marker, P().partyFlagSet(s.player));
}

// Assigns an agent, with the player it stands for or 0, and brings every child into line. Because
// state restarts from zero, an inactive control becomes active again, which is why the dot is
// shown and the mouse flags are restored further down.
void ApplyAgent(uint32_t frame, uint32_t styles, Status* s, uint32_t agent, uint32_t player) {
    const GmAgentStatusProcs& p = P();
    // The comparison needs the old agent, so it comes before the assignment. Setting the same
    // agent again skips the reset, and the bars keep their fill until RefreshBars.
    if (agent != s->agent) {
        for (uint32_t code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY})
            if (const uint32_t bar = FrameGetChild(frame, code))
                ResetBar(bar, SKIN_RESET, SentOf(s, code));
    }
    s->agent = agent;
    s->player = player;
    s->state = 0;
    if (agent && p.known(agent) && (p.agentState(agent) & DEAD))
        s->state |= AGENT_STATUS_STATE_DEAD;
    // Set before TargetChanged is called below, so an agent that already is the target does not
    // count as newly selected and the parent is not notified.
    if (agent && agent == p.manualTarget())
        s->state |= AGENT_STATUS_STATE_SELECTED;
    if (FrameIsMouseOver(frame))
        s->state |= AGENT_STATUS_STATE_MOUSE_OVER;
    if ((styles & AGENT_STATUS_STYLE_TRACK_VIEW) && !p.validView(agent))
        s->state |= AGENT_STATUS_STATE_VIEW_GONE;
    RefreshLook(frame, styles, *s);
    // The menu gets the agent only while its view is valid, otherwise 0.
    if (const uint32_t menu = FrameGetChild(frame, AGENT_STATUS_CHILD_MENU))
        FrameSendMsg(menu, GM_CORE_MENU_MSG_SET_AGENT,
                     W(agent && p.validView(agent) ? agent : 0), nullptr);
    if (const uint32_t label = FrameGetChild(frame, AGENT_STATUS_CHILD_NAME)) {
        // The player number takes precedence so that the label can name a player whose agent is 0.
        if (player)
            FrameSendMsg(label, LABEL_MSG_PLAYER, W(player), nullptr);
        else
            FrameSendMsg(label, LABEL_MSG_AGENT, W(agent), nullptr);
    }
    if (const uint32_t dot = FrameGetChild(frame, AGENT_STATUS_CHILD_DOT)) {
        FrameSendMsg(dot, GM_STATUS_DOT_MSG_SET_AGENT, W(agent), nullptr);
        FrameShow(dot, true);
    }
    FrameSetMouseFlags(frame, MOUSE_CLICKABLE, 0);
    TargetChanged(frame, styles, s, p.manualTarget());
    RefreshBars(frame, styles, s);
    FrameInvalidateLayout(frame);
}

// ApplyAgent goes first because it stores the player number that UpdateMarker reads. The marker is
// then destroyed and, if still wanted, made anew, since the right to one depends on the player,
// the party and the map.
void ApplyPlayer(uint32_t frame, uint32_t styles, Status* s, uint32_t player) {
    const GmAgentStatusProcs& p = P();
    ApplyAgent(frame, styles, s, player ? p.playerAgent(player) : 0, player);
    if (const uint32_t marker = FrameGetChild(frame, AGENT_STATUS_CHILD_MARKER))
        FrameDestroy(marker);
    // A marker is for another player of the own party, in an outpost and not while observing.
    // Comparing with the controlled agent leaves out the user's own entry.
    const bool wanted = player && p.inOwnParty(player) &&
                        p.playerAgent(player) != p.controlledAgent() && !p.inGameMap() &&
                        !p.observing();
    if (!wanted) {
        FrameUnregisterMsg(frame, UI_MSG_PARTY_PLAYER_FLAG);
        return;
    }
    // Without the image list the marker is still created, only with no image to show.
    CtlImageListImage image = {s_markerImages, 1};
    if (FrameCreate(frame, 0, AGENT_STATUS_CHILD_MARKER, CtlImageListProc,
                    s_markerImages ? &image : nullptr, nullptr))
        UpdateMarker(frame, *s);
    FrameRegisterMsg(frame, UI_MSG_PARTY_PLAYER_FLAG);
    FrameInvalidateLayout(frame);
}

// Works on the inactive bit alone and keeps agent and player, so activating again restores live
// values through RefreshBars. The default label stops refreshing while inactive and keeps its last
// text.
void SetActive(uint32_t frame, uint32_t styles, Status* s, bool active) {
    if (active)
        s->state &= ~AGENT_STATUS_STATE_INACTIVE;
    else
        s->state |= AGENT_STATUS_STATE_INACTIVE;
    if (const uint32_t dot = FrameGetChild(frame, AGENT_STATUS_CHILD_DOT))
        FrameShow(dot, active);
    if (const uint32_t label = FrameGetChild(frame, AGENT_STATUS_CHILD_NAME))
        FrameSendMsg(label, LABEL_MSG_ACTIVE, W(active), nullptr);
    // An inactive control stays clickable in an outpost; only on a game map does it give up the
    // mouse.
    if (active || !P().inGameMap())
        FrameSetMouseFlags(frame, MOUSE_CLICKABLE, 0);
    else
        FrameSetMouseFlags(frame, 0, ~0u);
    RefreshBars(frame, styles, s);
    RefreshLook(frame, styles, *s);
}

// With the announce key held, a bars-only control also sends calls about a known agent: one call
// if it is dead, otherwise one for each bar present. The selection is broadcast whether or not a
// call was made.
void Click(uint32_t frame, uint32_t styles, const Status& s, bool dbl) {
    using S = UiMsgGameSelect;
    const GmAgentStatusProcs& p = P();
    uint32_t flags;
    if (styles & AGENT_STATUS_STYLE_BARS_ONLY) {
        // A bars-only control keeps FLAG_NO_INTERACT even on a double click. The other kind drops
        // it then, so only there does a double click ask for interaction.
        flags = S::FLAG_DUE_TO_CLICK | S::FLAG_NO_INTERACT | (dbl ? uint32_t(S::FLAG_DBL_CLICK) : 0u);
        if (HasBar(frame) && p.announceKeyDown() && s.agent && p.known(s.agent)) {
            if (p.agentState(s.agent) & DEAD) {
                p.sendAgentCall(CALL_DEAD, s.agent);
            } else {
                if (FrameGetChild(frame, AGENT_STATUS_CHILD_HEALTH))
                    p.sendAgentCall(CALL_HEALTH, s.agent);
                if (FrameGetChild(frame, AGENT_STATUS_CHILD_ENERGY))
                    p.sendAgentCall(CALL_ENERGY, s.agent);
            }
        }
    } else {
        flags = dbl ? uint32_t(S::FLAG_DBL_CLICK | S::FLAG_DUE_TO_CLICK)
                    : uint32_t(S::FLAG_DUE_TO_CLICK | S::FLAG_NO_INTERACT);
    }
    // The id in the record and the message must agree: a player number goes out with the player
    // message, an agent id with the agent message.
    UiMsgGameSelect select = {flags, s.player ? s.player : s.agent};
    p.broadcast(s.player ? UI_MSG_GAME_SELECT_PLAYER : UI_MSG_GAME_SELECT_AGENT, &select);
    if (!p.inGameMap())
        FrameNotifyParent(frame, NOTIFY_CLICKED, W(1), nullptr);
}

void CreateBar(uint32_t frame, uint32_t styles, uint32_t code) {
    const uint32_t barStyles = (styles & AGENT_STATUS_STYLE_FLAT) ? uint32_t(UI_PROGRESS_STAT_STYLE_DIMMED) : 0u;
    const uint32_t bar = FrameCreate(frame, barStyles, code, UiCtlProgressStatProc, nullptr,
                                     nullptr);
    if (!bar)
        return;
    FrameSetTextStyle(bar, (styles & AGENT_STATUS_STYLE_THIN) ? BAR_TEXT_STYLE_THIN
                                                              : BAR_TEXT_STYLE);
    // Layer -1 puts the bar beneath its siblings, so the name, dot and marker laid over it stay
    // visible.
    FrameSetLayer(bar, -1);
    // The maximum is sent once, here; FillOf and ResetBar express every value and cap in this
    // scale.
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, W(AGENT_STATUS_BAR_SCALE), nullptr);
}

void Create(uint32_t frame, uint32_t styles) {
    if (styles & AGENT_STATUS_STYLE_ACTION_MENU)
        FrameCreate(frame, 0, AGENT_STATUS_CHILD_MENU, GmCoreActionMenuProc, nullptr, nullptr);
    if (styles & AGENT_STATUS_STYLE_SHOW_ENERGY)
        CreateBar(frame, styles, AGENT_STATUS_CHILD_ENERGY);
    if (styles & AGENT_STATUS_STYLE_SHOW_HEALTH)
        CreateBar(frame, styles, AGENT_STATUS_CHILD_HEALTH);
    const bool barsOnly = (styles & AGENT_STATUS_STYLE_BARS_ONLY) != 0;
    if (!barsOnly && !(styles & AGENT_STATUS_STYLE_NO_DOT))
        FrameCreate(frame, 0, AGENT_STATUS_CHILD_DOT, GmAgentStatusDotProc, nullptr, nullptr);
    if (barsOnly)
        return;
    // Static, so all status controls share one flag and a missing label class is not logged again
    // for each control created.
    static std::atomic<bool> s_missLabel;
    const FrameProc labelProc = P().nameLabelProc;
    if (!labelProc) {
        if (UpcallFirstMiss(&s_missLabel))
            LogMissingService("Agent status: no name label class; names are not shown");
        return;
    }
    // The bits added below are styles of the name label: 0x1000 leaves out the level, 0x4000 dims
    // it and 0x8000 treats every agent as a character.
    uint32_t labelStyles = LABEL_STYLE;
    if (styles & AGENT_STATUS_STYLE_NO_DOT)
        labelStyles |= 0x1000;
    if (styles & AGENT_STATUS_STYLE_FLAT)
        labelStyles |= 0x4000;
    if (styles & AGENT_STATUS_STYLE_PLACEHOLDER)
        labelStyles |= 0x8000;
    if (const uint32_t label =
            FrameCreate(frame, labelStyles, AGENT_STATUS_CHILD_NAME, labelProc, nullptr, nullptr))
        FrameSendMsg(label, LABEL_MSG_OPTION, W(0x10), nullptr);
}

// A thin bar takes 0.08 of its longer side as thickness, at least 4: 200 by 40 gives 200 by 16,
// and 30 by 200 gives 16 by 200. Otherwise the height is 22 whatever was offered. Having both bars
// adds 12, so the usual control with energy is 34 high.
Coord2f Measure(uint32_t frame, uint32_t styles, float w, float h) {
    Coord2f size{w, HEIGHT};
    if (styles & AGENT_STATUS_STYLE_THIN) {
        if (w >= h)
            size = Coord2f{w, std::fmax(THIN_MIN, std::fmin(h, w * THIN_RATIO))};
        else
            size = Coord2f{std::fmax(THIN_MIN, std::fmin(w, h * THIN_RATIO)), h};
    }
    if (FrameGetChild(frame, AGENT_STATUS_CHILD_HEALTH) &&
        FrameGetChild(frame, AGENT_STATUS_CHILD_ENERGY))
        size.y += ENERGY_HEIGHT;
    return size;
}

// Accepts a missing child and turns reversed edges into a zero size, so callers need not check
// either.
void Place(uint32_t child, float x0, float y0, float x1, float y1) {
    if (child)
        FrameSetRect(child, Coord2f{x0, y0}, Coord2f{std::fmax(0.0f, x1 - x0),
                                                     std::fmax(0.0f, y1 - y0)});
}

// The rectangle x0, y0, x1, y1 is the room still free, and each part takes its share before the
// next is placed. The order therefore matters: menu on the left, bars, marker, dot on the right,
// and the name in what remains.
void Layout(uint32_t frame, uint32_t styles, const Status& s, Coord2f size) {
    if (size.x <= 0 || size.y <= 0)
        return;
    float x0 = 0, y0 = 0, x1 = size.x, y1 = size.y;
    if (const uint32_t menu = FrameGetChild(frame, AGENT_STATUS_CHILD_MENU)) {
        const Coord2f m = FrameMeasure(menu, Coord2f{0, size.y});
        // A menu taller than the control is cut to its height; a shorter one is centred
        // vertically.
        const float mh = std::fmin(m.y, size.y);
        Place(menu, x0, (size.y - mh) * 0.5f, x0 + m.x, (size.y + mh) * 0.5f);
        x0 = std::fmin(x1, x0 + m.x + 3);
    }
    const uint32_t health = FrameGetChild(frame, AGENT_STATUS_CHILD_HEALTH);
    const uint32_t energy = FrameGetChild(frame, AGENT_STATUS_CHILD_ENERGY);
    // With both bars present energy takes the top 12 units: at height 34 it spans 0 to 12 and
    // health 12 to 34. Moving y0 down also puts the marker, dot and name over the health bar.
    if (health && energy) {
        const float top = std::fmin(y1, y0 + ENERGY_HEIGHT);
        Place(energy, x0, y0, x1, top);
        y0 = top;
        Place(health, x0, y0, x1, y1);
    } else {
        Place(health ? health : energy, x0, y0, x1, y1);
    }
    x0 = std::fmin(x1, x0 + 3);
    x1 = std::fmax(x0, x1 - 4);
    if (const uint32_t marker = FrameGetChild(frame, AGENT_STATUS_CHILD_MARKER)) {
        // The marker keeps its full 24 units around the middle of the bar, so on a bar from 0 to
        // 22 it spans -1 to 23.
        const float cy = (y0 + y1) * 0.5f;
        Place(marker, x0, cy - MARKER_SIZE * 0.5f, x0 + MARKER_SIZE, cy + MARKER_SIZE * 0.5f);
        x0 = std::fmin(x1, x0 + MARKER_SIZE);
    }
    const uint32_t dot = FrameGetChild(frame, AGENT_STATUS_CHILD_DOT);
    // A hidden dot, as on an inactive control, leaves its room to the name.
    if (dot && FrameIsShown(dot)) {
        const Coord2f d = FrameMeasure(dot, Coord2f{0, y1 - y0});
        Place(dot, std::fmax(x0, x1 - d.x), y0, x1, y1);
        x1 = std::fmax(x0, x1 - d.x - 4);
    }
    if (const uint32_t label = FrameGetChild(frame, AGENT_STATUS_CHILD_NAME)) {
        // Characters and placeholders have the name at the left; others have it centred. Between 3
        // and 196, a label 93 wide is placed from 53 to 146. The width is capped by the free room,
        // so a long name cannot reach over the dot.
        const bool left = (styles & AGENT_STATUS_STYLE_PLACEHOLDER) ||
                          P().viewType(s.agent) == IAgentView::AV_VIEW_TYPE_CHAR;
        if (left) {
            Place(label, std::fmin(x1, x0 + 2), y0, x1, y1);
        } else {
            const float w = std::fmin(x1 - x0, FrameMeasure(label, Coord2f{x1 - x0, y1 - y0}).x);
            const float cx = (x0 + x1) * 0.5f;
            Place(label, cx - w * 0.5f, y0, cx + w * 0.5f, y1);
        }
    }
}

// Messages each control listens to for its whole life. The update message and the party flag
// notice are registered separately because they depend on having bars and on wanting a marker.
constexpr uint32_t s_messages[] = {UI_MSG_AGENT_CHAR_CREATED, UI_MSG_AGENT_DESTROYED,
                                   UI_MSG_AGENT_STATE_FLAGS, UI_MSG_AGENT_TARGET_CHANGED};

// The entry points, kept in the namespace so that batched builds see no clash.

void GmAgentStatusInstall(const GmAgentStatusProcs* procs) {
    s_procs.Install(procs);
}

// The first match wins, so a dead agent that is also selected keeps the dead colour. Selection
// affects the name only together with the highlight style.
uint32_t GmAgentStatusNameColor(uint32_t state, uint32_t styles) {
    if (state & AGENT_STATUS_STATE_INACTIVE)
        return AGENT_STATUS_COLOR_INACTIVE;
    if (state & AGENT_STATUS_STATE_DEAD)
        return AGENT_STATUS_COLOR_DEAD;
    if (state & AGENT_STATUS_STATE_VIEW_GONE)
        return AGENT_STATUS_COLOR_VIEW_GONE;
    if ((state & AGENT_STATUS_STATE_SELECTED) && (styles & AGENT_STATUS_STYLE_HIGHLIGHT))
        return AGENT_STATUS_COLOR_SELECTED;
    return AGENT_STATUS_COLOR_NORMAL;
}

BarFill FillOf(uint32_t bar, const AvCharBarStatus& status, uint32_t styles, uint32_t teamColor) {
    BarFill b{{}, false, 0};
    AgentStatusBarFill& f = b.f;
    // These start as the energy values; the health branch overrides them. arrowUnit is how many
    // points of rate make one arrow.
    float arrowUnit = 0.33f, minimum = 0, scale = 0;
    const bool dead = (status.status & DEAD) != 0;
    if (bar == AV_CHAR_STAT_HEALTH) {
        const uint32_t flags = status.status;
        if (styles & AGENT_STATUS_STYLE_TEAM_COLOR) {
            f.skin = SKIN_HEALTH;
            // The team colour byte comes from the server: ids past the last colour show it.
            f.colorId = teamColor > TEAM_COLOR_NO_VIEW ? TEAM_COLOR_NO_VIEW : teamColor;
        } else {
            f.colorId = COLOR_NONE;
            // Flags are tested in this order and the first one set decides: a word with both 0x1
            // and 0x400 gives skin 0.
            f.skin = (flags & 0x40) ? 7 : (flags & 0x1) ? 0 : (flags & 0x400) ? 1 : SKIN_HEALTH;
        }
        // With this flag the bar is drawn against 0.8 of the scale: a fraction of 0.5 fills 0.4 of
        // it, and the cap sits at 0.8 instead of at the status's own cap.
        if (flags & 0x20)
            scale = 0.8f;
        arrowUnit = 2;
        // A living agent's health never reads 0: 0.001 of 480 is 0.48, which is raised to 1.
        // Energy keeps a minimum of 0.
        minimum = 1;
    } else {
        f.skin = SKIN_ENERGY;
        f.colorId = COLOR_NONE;
    }
    // Values from the server are held to their ranges: a fraction or cap outside 0..1 (or not
    // a number) would draw past the bar.
    auto unit = [](float v) { return std::isfinite(v) ? std::fmin(1.0f, std::fmax(0.0f, v)) : 0; };
    // For the dead the status's own cap is ignored and taken as full. Otherwise the cap also
    // limits the fraction, so 0.9 under a cap of 0.6 counts as 0.6.
    const float cap = dead ? 1 : unit(status.value1);
    const float fraction = std::fmin(unit(status.fraction), cap);
    if (scale > 0) {
        f.value = uint32_t(std::lround(fraction * scale * AGENT_STATUS_BAR_SCALE));
        f.cap = uint32_t(std::lround(scale * AGENT_STATUS_BAR_SCALE));
    } else {
        f.value = uint32_t(std::lround(fraction * AGENT_STATUS_BAR_SCALE));
        f.cap = uint32_t(std::lround(cap * AGENT_STATUS_BAR_SCALE));
        if (f.cap < f.value)
            f.cap = f.value;
    }
    if (styles & AGENT_STATUS_STYLE_BARS_ONLY) {
        const float rate = std::isfinite(status.rate2) ? status.rate2 : 0;
        const double arrows = std::round(double(rate) * status.max / arrowUnit);
        // The clamp to 64 either way must come before the cast, because converting a floating
        // value that does not fit an int32_t is undefined.
        f.arrows = int32_t(std::fmax(-64.0, std::fmin(64.0, arrows)));
        // The 0.001 makes up for rounding error before the floor: a product of 239.9995 shows as
        // 240, not 239. The dead show 0 whatever the fraction.
        const uint32_t number =
            dead ? 0
                 : uint32_t(std::floor(std::fmax(minimum, fraction * float(status.max)) + 0.001f));
        b.numbered = true;
        b.number = number;
    }
    return b;
}

// Encodes the caption right away for callers that want a complete fill, whereas SendFill waits
// until it knows the bar needs it. Without a number the text stays null.
AgentStatusBarFill GmAgentStatusBarFill(uint32_t bar, const AvCharBarStatus& status,
                                        uint32_t styles, uint32_t teamColor) {
    const BarFill b = FillOf(bar, status, styles, teamColor);
    AgentStatusBarFill f = b.f;
    if (b.numbered)
        f.text = TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, b.number, 0);
    return f;
}

// The children have to be created before ApplyAgent, which finds them by code to fill them in.
void Status::OnCreate(void* const* record) {
    const uint32_t frame = FrameId();
    const uint32_t styles = FrameTestStyles(frame, ~0u);
    Create(frame, styles);
    // The first word of the creation record is the agent id itself; no record means no agent.
    ApplyAgent(frame, styles, this, Word(record ? record[0] : nullptr), 0);
    // Only the bars need polling, so a control without them does not ask for update messages.
    if (HasBar(frame))
        FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
    for (uint32_t msg : s_messages)
        FrameRegisterMsg(frame, msg);
}

void Status::OnDestroy() {
    const uint32_t frame = FrameId();
    FrameUnregisterMsg(frame, FRAME_MSG_UPDATE);
    FrameUnregisterMsg(frame, UI_MSG_PARTY_PLAYER_FLAG);
    for (uint32_t msg : s_messages)
        FrameUnregisterMsg(frame, msg);
}

// Class messages are handled first because the image list is shared by all controls and needs no
// Status. They then go on through the lookup to UiCtlProc like any message not answered here.
int GmAgentStatusProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    const uint32_t styles = hdr->styles;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // Repeated class initialisation keeps the list already held instead of overwriting its
        // handle.
        if (!s_markerImages) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(FILE_MARKER, path);
            s_markerImages =
                FrameImageListCreate(0, 0, 0, Coord2u{32, 32}, Coord2u{128, 32}, path, 4);
        }
        break;
    case FRAME_MSG_CLASS_TERM:
        s_markerImages = HandleCloseSafe(s_markerImages);
        break;
    default:
        break;
    }
    Status* s = GmCtlFind<Status>(hdr);
    if (!s)
        return UiCtlProc<Status>(hdr, p1, p2);
    switch (hdr->msgId) {
    case AGENT_STATUS_MSG_SET_AGENT:
        ApplyAgent(frame, styles, s, Word(p1), 0);
        return 0;
    case AGENT_STATUS_MSG_SET_ACTIVE:
        SetActive(frame, styles, s, p1 != nullptr);
        return 0;
    case AGENT_STATUS_MSG_SET_PLAYER:
        ApplyPlayer(frame, styles, s, Word(p1));
        return 0;
    case AGENT_STATUS_MSG_SET_SELECTED:
        // Changes the bit directly rather than through TargetChanged, so the owner who sent this
        // is not notified in return.
        if (p1)
            s->state |= AGENT_STATUS_STATE_SELECTED;
        else
            s->state &= ~AGENT_STATUS_STATE_SELECTED;
        RefreshLook(frame, styles, *s);
        return 0;
    case AGENT_STATUS_MSG_SET_NAME:
        if (const uint32_t label = FrameGetChild(frame, AGENT_STATUS_CHILD_NAME))
            FrameSendMsg(label, LABEL_MSG_NAME, p1, nullptr);
        return 0;
    case AGENT_STATUS_MSG_SET_PROFESSION:
        if (const uint32_t label = FrameGetChild(frame, AGENT_STATUS_CHILD_NAME))
            FrameSendMsg(label, LABEL_MSG_PROFESSION, p1, nullptr);
        return 0;
    case FRAME_MSG_UPDATE:
        RefreshBars(frame, styles, s);
        break;
    case UI_MSG_AGENT_TARGET_CHANGED:
        // The selection's notice: {shown, changed, automatic, changed, manual, changed}.
        TargetChanged(frame, styles, s,
                      p1 ? uint32_t(static_cast<const UiMsgAgentTargetChanged*>(p1)->manual) : 0);
        return 0;
    case UI_MSG_AGENT_CHAR_CREATED:
    case UI_MSG_AGENT_DESTROYED:
        // Creation posts the agent id itself, removal a record whose first word is the id.
        if (hdr->msgId == UI_MSG_AGENT_DESTROYED && !p1)
            return 0;
        // Without the track-view style these notices are ignored and the view-gone state is not
        // set. Agent 0 is excluded so that a control without an agent cannot match.
        if ((styles & AGENT_STATUS_STYLE_TRACK_VIEW) && s->agent &&
            (hdr->msgId == UI_MSG_AGENT_DESTROYED
                 ? static_cast<const UiMsgAgentDestroyed*>(p1)->agent
                 : reinterpret_cast<uintptr_t>(p1)) == s->agent) {
            if (hdr->msgId == UI_MSG_AGENT_DESTROYED)
                s->state |= AGENT_STATUS_STATE_VIEW_GONE;
            else
                s->state &= ~AGENT_STATUS_STATE_VIEW_GONE;
            RefreshLook(frame, styles, *s);
            RefreshBars(frame, styles, s);
        }
        return 0;
    case UI_MSG_AGENT_STATE_FLAGS: {
        const auto* m = static_cast<const UiMsgAgentStateFlags*>(p1);
        // The changed mask is checked so that a notice about other flags costs no refresh.
        if (m && s->agent && m->agent == s->agent && (m->changed & DEAD)) {
            if (m->flags & DEAD)
                s->state |= AGENT_STATUS_STATE_DEAD;
            else
                s->state &= ~AGENT_STATUS_STATE_DEAD;
            RefreshLook(frame, styles, *s);
            RefreshBars(frame, styles, s);
        }
        return 0;
    }
    case UI_MSG_PARTY_PLAYER_FLAG: {
        const auto* m = static_cast<const UiMsgPartyPlayer*>(p1);
        if (m && m->party == 0 && m->player && s->player && m->player->playerId == s->player)
            UpdateMarker(frame, *s);
        return 0;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        // Only the left button selects; the message then goes on to the base procedure in any
        // case.
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT)
            Click(frame, styles, *s, m->doubleClick != 0);
        break;
    }
    case FRAME_MSG_MOUSE_OVER:
        if (p1)
            s->state |= AGENT_STATUS_STATE_MOUSE_OVER;
        else
            s->state &= ~AGENT_STATUS_STATE_MOUSE_OVER;
        RefreshLook(frame, styles, *s);
        break;
    case FRAME_MSG_ENABLE:
        // Enabling and disabling touch only the mouse flags, so bars and name keep their look,
        // unlike SetActive.
        if (p1)
            FrameSetMouseFlags(frame, MOUSE_CLICKABLE, 0);
        else
            FrameSetMouseFlags(frame, 0, ~0u);
        break;
    case FRAME_MSG_MEASURE: {
        const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
        *m.result = Measure(frame, styles, m.w, m.h);
        return 1;
    }
    case FRAME_MSG_RECT_CHANGED:
        Layout(frame, styles, *s, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    default:
        break;
    }
    return UiCtlProc<Status>(hdr, p1, p2);
}

} // namespace gmagentstatus

void GmAgentStatusInstall(const GmAgentStatusProcs* procs) {
    gmagentstatus::GmAgentStatusInstall(procs);
}

uint32_t GmAgentStatusNameColor(uint32_t state, uint32_t styles) {
    return gmagentstatus::GmAgentStatusNameColor(state, styles);
}

AgentStatusBarFill GmAgentStatusBarFill(uint32_t bar, const AvCharBarStatus& status, uint32_t styles,
                                        uint32_t teamColor) {
    return gmagentstatus::GmAgentStatusBarFill(bar, status, styles, teamColor);
}

int GmAgentStatusProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmagentstatus::GmAgentStatusProc(hdr, p1, p2);
}
