/*
 * Shows a row of portraits for the controlled agent and the local player's own heroes, filled up
 * with placeholders to a minimum count. Child codes tell the two kinds apart and carry the agent
 * id, so a click or a party notice can be matched to its portrait without a separate list. Each
 * roster keeps its own selection, while a shared record holds the common one; a change in one
 * roster updates the record and broadcasts, and the others follow. Adding or removing portraits is
 * followed by padding, which also requests a new layout.
 */
#include "ui/game/agents/gmposseroster.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"
#include "ui/game/agents/gmagentdoll.h"
#include "ui/game/items/gmdoll.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>

namespace gmposseroster {

constexpr uint32_t AGENT_STYLES = 0x7300, PLACEHOLDER_STYLES = 0x3300;
constexpr uint32_t COLOR_AGENT = 0xFF100060, COLOR_SELECTED = 0xFFF0D050,
                   COLOR_PLACEHOLDER = 0xFF000000;
// A portrait at full width is 45 by 67.5.
constexpr float PORTRAIT_MAX_WIDTH = 45, PORTRAIT_ASPECT = 1.5f;
constexpr uint32_t OWN_PARTY = 0;
constexpr uint32_t UI_MSG_HERO_JOINED = UI_MSG_PARTY_HENCHMAN_ADDED; // UiMsgPartyHenchmanAdded
constexpr uint32_t UI_MSG_HERO_LEFT = UI_MSG_PARTY_HENCHMAN_REMOVED; // UiMsgPartyHenchmanRemoved

struct PosseRoster : CUiCtl {
    // This roster's marked agent, 0 for none. It can trail the shared selection until the
    // broadcast arrives.
    uint32_t selected = 0;

    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

// One selection for every roster open at a time.
struct PosseShared {
    // Open rosters: the first one seeds the selection and the last one clears it.
    uint32_t rosters = 0;
    uint32_t selected = 0;
};
PosseShared s_posseShared;

uint32_t PosseOwnHeroCount() {
    return PartyCliGetHenchmanCount(OWN_PARTY);
}
const PartyHenchman* PosseOwnHero(uint32_t n) {
    return PartyCliGetHenchman(OWN_PARTY, n);
}
constexpr GmPosseRosterProcs s_posseDefaults = {
    .ControlledAgent = CharCliAgentGetControlled,
    .LocalPlayer = MissionCliGetPlayerId,
    .HeroCount = PosseOwnHeroCount,
    .Hero = PosseOwnHero,
    .Portrait = GmAgentDollProc,
};
// Constant initialisation makes the default table usable before any dynamic initialiser runs.
constinit CUpcall<GmPosseRosterProcs> s_posseProcs(&s_posseDefaults);
const GmPosseRosterProcs& PosseSvc() {
    return s_posseProcs.Get();
}

void* PosseWord(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t(value));
}

// Placeholders use the codes from 0 up to the minimum count, so CHILD_DOLL_AGENT_FIRST has to lie
// at or above that count.
bool PosseIsAgentCode(uint32_t code) {
    return code >= CHILD_DOLL_AGENT_FIRST;
}
// Returns 0 for agent 0 and for ids too large to have a portrait, so callers can pass an empty
// selection directly.
uint32_t PossePortrait(uint32_t frameId, uint32_t agent) {
    return agent && agent < CHILD_DOLL_AGENT_FIRST
               ? FrameGetChild(frameId, CHILD_DOLL_AGENT_FIRST + agent)
               : 0;
}

// Callers pass flag 1 with a portrait's first colour and 0 when a selection changes it later.
void PosseSetBackground(uint32_t portrait, uint32_t color, uint32_t flag) {
    const GmDollColorParam p{color, flag};
    FrameSendMsg(portrait, AGENT_DOLL_MSG_SET_BACKGROUND_COLOR, const_cast<GmDollColorParam*>(&p),
                 nullptr);
}
void PosseMarkSelected(uint32_t portrait) {
    PosseSetBackground(portrait, COLOR_SELECTED, 0);
    FrameSendMsg(portrait, AGENT_DOLL_MSG_SET_SELECTED, PosseWord(1), nullptr);
}

uint32_t PosseMakePortrait(uint32_t frameId, uint32_t styles, uint32_t code) {
    const uint32_t portrait = FrameCreate(frameId, styles, code, PosseSvc().Portrait, nullptr, nullptr);
    if (portrait) {
        const GmDollControlParam control{0, 0, DOLL_FRAMING_NONE};
        FrameSendMsg(portrait, AGENT_DOLL_MSG_SET_CONTROL, const_cast<GmDollControlParam*>(&control),
                     nullptr);
    }
    return portrait;
}

void PosseAddPortrait(uint32_t frameId, const PosseRoster& r, uint32_t agent) {
    // PossePortrait uses the same bounds; an id outside them could be created but never found
    // again.
    if (!agent || agent >= CHILD_DOLL_AGENT_FIRST) {
        LogMsg(LOG_ERROR, "Posse roster: agent id %u cannot have a portrait", agent);
        return;
    }
    // A repeated add does nothing, so a joined notice for a hero already shown by a rebuild is
    // harmless.
    if (PossePortrait(frameId, agent))
        return;
    const uint32_t portrait = PosseMakePortrait(frameId, AGENT_STYLES, CHILD_DOLL_AGENT_FIRST + agent);
    if (!portrait)
        return;
    FrameSendMsg(portrait, AGENT_DOLL_MSG_SET_AGENT, PosseWord(agent), nullptr);
    const GmDollFramingParam framing{DOLL_FRAMING_PORTRAIT, 1};
    FrameSendMsg(portrait, AGENT_DOLL_MSG_SET_FRAMING, const_cast<GmDollFramingParam*>(&framing),
                 nullptr);
    // The plain colour goes first because the selected colour set below has to replace it.
    PosseSetBackground(portrait, COLOR_AGENT, 1);
    if (agent == r.selected)
        PosseMarkSelected(portrait);
}

// Brings the number of placeholders in line with the agents now shown. With a minimum of M and two
// agents, codes 0 to M - 3 are kept or created and the last two are destroyed.
void PossePad(uint32_t frameId) {
    uint32_t agents = 0;
    for (uint32_t c = FrameGetRelative(frameId, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(frameId, FRAME_REL_NEXT_CHILD, c))
        agents += PosseIsAgentCode(FrameGetCode(c)) ? 1 : 0;
    // Compared before subtracting, since the unsigned difference would wrap once the agents exceed
    // the minimum.
    const uint32_t wanted =
        agents < POSSE_ROSTER_MIN_PORTRAITS ? POSSE_ROSTER_MIN_PORTRAITS - agents : 0;
    for (uint32_t code = 0; code < POSSE_ROSTER_MIN_PORTRAITS; ++code) {
        uint32_t placeholder = FrameGetChild(frameId, code);
        if (code >= wanted) {
            if (placeholder)
                FrameDestroy(placeholder);
            continue;
        }
        if (!placeholder) {
            placeholder = PosseMakePortrait(frameId, PLACEHOLDER_STYLES, code);
            if (!placeholder)
                continue;
            PosseSetBackground(placeholder, COLOR_PLACEHOLDER, 1);
        }
        // OnLayout places children in child order, so existing placeholders are reordered too, not
        // just new ones.
        FrameReorder(placeholder, 1, 0);
    }
    // The share of width per portrait depends on the number of children, which may have changed.
    FrameInvalidateLayout(frameId);
}

void PosseSelect(uint32_t frameId, PosseRoster* r, uint32_t agent);

// Every roster follows the shared selection.
void PosseFollowShared(uint32_t frameId, PosseRoster* r) {
    // The agent already equals the shared selection here, so PosseSelect does not broadcast again
    // and the exchange ends.
    PosseSelect(frameId, r, s_posseShared.selected);
}

void PosseSelect(uint32_t frameId, PosseRoster* r, uint32_t agent) {
    if (agent == r->selected)
        return;
    const uint32_t old = r->selected;
    // Stored before the notification and the broadcast: when this roster receives its own
    // broadcast, it finds nothing left to change.
    r->selected = agent;
    // A first selection, made from 0, is not reported to the parent; later changes are, with the
    // new agent.
    if (old) {
        FrameNotifyParent(frameId, POSSE_ROSTER_NOTIFY_AGENT, PosseWord(agent), nullptr);
        if (const uint32_t portrait = PossePortrait(frameId, old)) {
            PosseSetBackground(portrait, COLOR_AGENT, 0);
            FrameSendMsg(portrait, AGENT_DOLL_MSG_SET_SELECTED, PosseWord(0), nullptr);
        }
    }
    if (const uint32_t portrait = PossePortrait(frameId, agent))
        PosseMarkSelected(portrait);
    if (agent != s_posseShared.selected) {
        // Written before broadcasting, because the message carries no payload and receivers read
        // the agent from here.
        s_posseShared.selected = agent;
        FrameBroadcastMsg(UI_MSG_POSSE_SELECTION, nullptr, nullptr);
    }
}

void PosseRebuild(uint32_t frameId, PosseRoster* r) {
    for (uint32_t c = FrameGetRelative(frameId, FRAME_REL_FIRST_CHILD, 0); c;) {
        // Fetched before the child may be destroyed, after which it could not lead to its sibling.
        const uint32_t next = FrameGetRelative(frameId, FRAME_REL_NEXT_CHILD, c);
        if (PosseIsAgentCode(FrameGetCode(c)))
            FrameDestroy(c);
        c = next;
    }
    const GmPosseRosterProcs& p = PosseSvc();
    const uint32_t own = p.ControlledAgent();
    // Added ahead of the heroes, so the controlled agent comes before them in the row.
    if (own)
        PosseAddPortrait(frameId, *r, own);
    const uint32_t player = p.LocalPlayer();
    const uint32_t count = p.HeroCount();
    for (uint32_t n = 0; n < count; ++n) {
        const PartyHenchman* hero = p.Hero(n);
        if (!hero) {
            LogMsg(LOG_ERROR, "Posse roster: the party has no hero %u of %u", n, count);
            continue;
        }
        // Other players' heroes in the same party are left out.
        if (hero->owner == player)
            PosseAddPortrait(frameId, *r, hero->agent);
    }
    // If the selected agent has gone, the selection falls back to the controlled agent. When both
    // are 0, PosseSelect returns at once.
    if (!PossePortrait(frameId, r->selected))
        PosseSelect(frameId, r, own);
    // Comes last, when the number of agent portraits is final.
    PossePad(frameId);
}

void PosseHeroJoined(uint32_t frameId, const PosseRoster& r, const UiMsgPartyHenchmanAdded& m) {
    const PartyHenchman* hero = m.henchman;
    // Ignores other parties, empty notices and heroes that belong to other players.
    if (m.party != OWN_PARTY || !hero || hero->owner != PosseSvc().LocalPlayer())
        return;
    PosseAddPortrait(frameId, r, hero->agent);
    PossePad(frameId);
}

void PosseHeroLeft(uint32_t frameId, PosseRoster* r, const UiMsgPartyHenchmanRemoved& m) {
    const auto agent = uint32_t(m.agent);
    if (m.party != OWN_PARTY || uint32_t(m.owner) != PosseSvc().LocalPlayer())
        return;
    const uint32_t portrait = PossePortrait(frameId, agent);
    // With no portrait removed, the placeholders still fit and are left as they are.
    if (!portrait) {
        LogMsg(LOG_ERROR, "Posse roster: hero agent %u left but has no portrait", agent);
        return;
    }
    // The selection moves while the old portrait still exists, so PosseSelect can unmark it before
    // it is destroyed.
    if (agent == r->selected)
        PosseSelect(frameId, r, PosseSvc().ControlledAgent());
    FrameDestroy(portrait);
    PossePad(frameId);
}

void PosseCreate(uint32_t frameId, PosseRoster* r) {
    // Only the first open roster chooses the starting agent; later ones take over whatever is
    // selected by then.
    if (s_posseShared.rosters++ == 0) {
        s_posseShared.selected = PosseSvc().ControlledAgent();
        if (!s_posseShared.selected)
            LogMsg(LOG_ERROR, "Posse roster: no controlled agent to select");
    }
    // Set before the rebuild so that the matching portrait is marked as it is added.
    r->selected = s_posseShared.selected;
    PosseRebuild(frameId, r);
    for (uint32_t msg : {uint32_t(UI_MSG_PARTY_STATE), UI_MSG_HERO_JOINED, UI_MSG_HERO_LEFT,
                         uint32_t(UI_MSG_POSSE_SELECTION)})
        FrameRegisterMsg(frameId, msg);
}

void PosseDestroy() {
    // The count check keeps an unsigned 0 from wrapping, which matters after
    // GmPosseRosterResetForTest has cleared the count under an open roster.
    if (s_posseShared.rosters && --s_posseShared.rosters == 0)
        s_posseShared.selected = 0;
}

// The portraits in child order.
template <typename F>
void PosseForEachPortrait(uint32_t frameId, F f) {
    // Placeholders are visited as well. The callback must not destroy its child, because the next
    // one is looked up from it afterwards.
    for (uint32_t c = FrameGetRelative(frameId, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(frameId, FRAME_REL_NEXT_CHILD, c))
        f(c);
}
uint32_t PossePortraitCount(uint32_t frameId) {
    uint32_t n = 0;
    PosseForEachPortrait(frameId, [&n](uint32_t) { ++n; });
    return n;
}
float PossePortraitWidth(uint32_t frameId, float width) {
    const uint32_t n = PossePortraitCount(frameId);
    // Guards the division and gives an empty row a width of 0.
    if (!n || width <= 0)
        return 0;
    // Five portraits in 200 get 40 each; three would get about 66.7 and are capped at 45.
    return std::min(PORTRAIT_MAX_WIDTH, width / float(n));
}

void PosseOnNotify(uint32_t frameId, PosseRoster* r, const FrameNotify& n) {
    // Clicks and hovers on placeholders end here.
    if (!PosseIsAgentCode(n.code))
        return;
    const uint32_t agent = n.code - CHILD_DOLL_AGENT_FIRST;
    if (n.notifyId == AGENT_DOLL_NOTIFY_MOUSE_DOWN) {
        const auto* m = static_cast<const FrameMsgMouse*>(n.param1);
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT)
            PosseSelect(frameId, r, agent);
    } else if (n.notifyId == AGENT_DOLL_NOTIFY_MOUSE_OVER) {
        // Hover goes back to the portrait that reported it, with its state passed on unchanged.
        FrameSendMsg(n.frameId, AGENT_DOLL_MSG_SET_HOVER, n.param1, nullptr);
    }
}

void PosseRoster::OnCreate(void* const*) {
    PosseCreate(FrameId(), this);
}
void PosseRoster::OnDestroy() {
    PosseDestroy();
}
void PosseRoster::OnLayout(const FrameMsgRectChanged* m) {
    if (!m)
        return;
    const uint32_t frameId = FrameId();
    const Coord2f size = m->clientSize;
    // Uses the same width rule as the measure, so the row fits the size it asked for.
    const float d = PossePortraitWidth(frameId, size.x);
    float x = 0;
    PosseForEachPortrait(frameId, [&](uint32_t c) {
        // The row touches the high-y edge: with width 45 in a client height of 100, y is 100 -
        // 67.5 = 32.5.
        FrameSetRect(c, Coord2f{x, size.y - PORTRAIT_ASPECT * d}, Coord2f{d, PORTRAIT_ASPECT * d});
        x += d;
    });
}

} // namespace gmposseroster

using namespace gmposseroster;

void GmPosseRosterInstall(const GmPosseRosterProcs* procs) {
    s_posseProcs.Install(procs);
}

void GmPosseRosterResetForTest() {
    s_posseShared = PosseShared{};
}

int GmPosseRosterProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    // Null until the roster object exists, so the cases that need it check first.
    PosseRoster* r = GmCtlFind<PosseRoster>(hdr);
    // The roster's messages, the party's notices, notifications and the measure end here.
    switch (hdr->msgId) {
    // Returns 1 even when nothing is written, so the caller should preset its variable.
    case POSSE_ROSTER_MSG_GET_AGENT:
        if (p1 && r)
            *static_cast<uint32_t*>(p1) = r->selected;
        return 1;
    case POSSE_ROSTER_MSG_SELECT:
        if (r)
            PosseSelect(frameId, r, uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 1;
    case UI_MSG_PARTY_STATE:
        if (r)
            PosseRebuild(frameId, r);
        return 0;
    case UI_MSG_HERO_JOINED:
        if (r && p1)
            PosseHeroJoined(frameId, *r, *static_cast<const UiMsgPartyHenchmanAdded*>(p1));
        return 0;
    case UI_MSG_HERO_LEFT:
        if (r && p1)
            PosseHeroLeft(frameId, r, *static_cast<const UiMsgPartyHenchmanRemoved*>(p1));
        return 0;
    // Also reaches the roster that made the change, where it has no effect.
    case UI_MSG_POSSE_SELECTION:
        if (r)
            PosseFollowShared(frameId, r);
        return 0;
    case FRAME_MSG_NOTIFY:
        if (r && p1)
            PosseOnNotify(frameId, r, *static_cast<const FrameNotify*>(p1));
        return 0;
    // Needs only the frame's children, not the roster object. Three portraits offered a width of
    // 200 ask for 135 by 67.5.
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result) {
            const float d = PossePortraitWidth(frameId, m->w);
            *m->result = Coord2f{float(PossePortraitCount(frameId)) * d, PORTRAIT_ASPECT * d};
            return 0;
        }
        break;
    default:
        break;
    }
    return UiCtlProc<PosseRoster>(hdr, p1, p2);
}
