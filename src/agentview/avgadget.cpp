/*
 * Shows gadgets in the world: a view per gadget agent that plays its sequences, launches
 * projectiles, wears a team colour or guild tabard, and releases the items it holds back. Entry
 * points look the view up by agent number and forward to it. Timed work goes through triggers: a
 * play or launch call creates one with a delay read from the animation, queued actions are parked
 * on it, and OnAgentEvent carries them out when it fires. Firing a launch schedules the matching
 * impact trigger. Items waiting for a gadget sit in one array shared by all gadgets, not in the
 * views.
 */
#include "agentview/avgadget.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "gr/texjob.h"
#include "map/mapquery.h"
#include "model/mdlmodel.h"
#include "agentview/avchardata.h"
#include "agentview/avchartrigger.h"
#include "agentview/avcharview.h"
#include "agentview/aveffect.h"
#include "agentview/avmgr.h"
#include "agentview/avproj.h"
#include "agentview/avselect.h"
#include "agentview/avseq.h"
#include "agentview/avviews.h"
#include "composite/comptabard.h"
#include "const/constchar.h"
#include "const/consttext.h"
#include "game/gadget/gdcliapi.h"
#include "game/mission/msnteam.h"

#include <cmath>
#include <cstring>

using IAgentView::ActionChar;
using IAgentView::CGadgetView;
using IAgentView::CTrigger;

namespace avgadget {

constexpr uint32_t MODEL_CREATE_FLAGS = 2;
constexpr uint32_t MODEL_RENDER_MODE = 3;
constexpr uint32_t IDLE_PLAY_FLAGS = 7;
constexpr uint32_t LAUNCH_PLAY_FLAGS = 4;
constexpr uint32_t SEQ_MARKER_EXECUTE = 1;
constexpr uint32_t SEQ_CHOICE_ANY = 0;
constexpr unsigned TEAM_TEXTURE = 2;
constexpr unsigned BASE_TEXTURE = 1;
constexpr uint32_t COLOUR_SELECTED = 0xFF00FF00;
constexpr uint32_t COLOUR_UNSELECTED = 0x6000FF00;
constexpr uint32_t PLATE_COLOUR = 0xFFFFFF00;
// Keeps the low three bytes of the plate colour and puts 192 (0xC0) in the top byte, which gives
// 0xC0FFFF00.
constexpr uint32_t PLATE_NEAR_COLOUR = (PLATE_COLOUR & 0x00FFFFFF) | (192u << 24);
constexpr float ALTITUDE_SEARCH_LEVEL = 5.0f;

// An item agent held back until a gadget agent opens. Both are plain agent numbers, so a pair
// keeps no view alive and is resolved only when the item is released.
struct Pair {
    uint32_t item;
    uint32_t gadget;
};
// Holds at most one pair per item, while one gadget may appear in several pairs. The order carries
// no meaning, since ReleaseItems moves the last pair into a freed slot.
CArray<Pair> s_pairs{8};

// A marker time that is not there (+infinity) or not a number counts as at once.
float MarkerDelay(HModel model, int index) {
    // The finite test has to stay beside the sign test: +infinity is greater than 0 and would
    // otherwise pass through as a delay that never runs out. A marker at 0.4 gives 0.4; one at -1
    // gives 0.
    const float t = AvSeqMarkerTime(model, index, SEQ_MARKER_EXECUTE);
    return std::isfinite(t) && t > 0 ? t : 0;
}

// The model's team texture, else its base texture; null when it has neither.
HGrTexture TeamTexture(HModel model, unsigned* blit) {
    // The order of the list is the preference: the base texture is tried only when the team
    // texture is absent.
    for (unsigned id : {TEAM_TEXTURE, BASE_TEXTURE}) {
        HGrTexture current = nullptr, paired = nullptr;
        ModelGetTexture(model, id, &current, &paired);
        // The lookup can hand out two handles. The paired one is not used here, so it is released
        // on each pass, whether or not the first was found.
        HandleCloseSafe(paired);
        if (current) {
            *blit = id;
            // The caller owns this handle and must close it. The blit number is written only on
            // this path, so it means nothing after a null result.
            return current;
        }
    }
    return nullptr;
}

void Tint(HGrTexture texture, uint32_t colour) {
    const ColorAdjust a = ConstColorGetTeamRecord(colour);
    GrTextureAdjustColor(texture, a.offset, a.scale, a.hue, a.saturation, a.lightness);
}

// The guild tabard of the party on the texture; false, nothing painted, when it has none.
bool PaintPartyTabard(HGrTexture texture, uint32_t party, uint32_t colour) {
    const uint32_t* guild = MissionCliGetPartyGuild(party);
    if (!guild)
        return false;
    CompositeTabard tabard;
    // The guild record arrives as bare 32-bit words, so it is copied bytewise into a typed tabard
    // rather than read through a cast pointer. The record must therefore span at least
    // sizeof(CompositeTabard) bytes.
    std::memcpy(&tabard, guild, sizeof(tabard));
    CompositeApplyTabard(texture, 0, &tabard, colour);
    return true;
}

// Lookup for the entry points that treat a missing view as an error; `what` names the caller in
// the log. Agent 0 is never looked up and counts as missing. The downcast relies on
// ManagerFindGadgetAgent returning gadget views only.
CGadgetView* Gadget(uint32_t agent, const char* what) {
    auto* view = static_cast<CGadgetView*>(agent ? ManagerFindGadgetAgent(agent) : nullptr);
    if (!view)
        LogMsg(LOG_ERROR, "%s: agent %u has no gadget view", what, unsigned(agent));
    return view;
}

} // namespace avgadget

namespace IAgentView {

CGadgetView::CGadgetView(uint32_t agent, uint32_t gadgetIndex)
    : CAgentView(agent, AV_VIEW_TYPE_GADGET), m_gadgetIndex(gadgetIndex) {
    using namespace avgadget;
    m_viewFlags &= ~(AV_GADGET_BUSY | AV_GADGET_FLAG_10000);
    const GadgetKindRecord* record = GadgetCliGetRecord(gadgetIndex);
    if (!record)
        return; // the creator refuses such an index; nothing to show
    // A copy taken at creation, which MatchFlags tests later. AvGadgetGetData reads the record
    // afresh instead.
    m_gadgetData = record->flags;
    // The server may describe a gadget without a model: it is shown as nothing.
    if (record->modelFile) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(record->modelFile, path);
        if (HModel model = ModelCreate(path, m_position, MODEL_CREATE_FLAGS, nullptr)) {
            SetModel(model);
            // Gives up the reference ModelCreate returned. The view goes on using m_model
            // afterwards, so SetModel has to hold a reference of its own.
            HandleClose(model);
            ModelSetRenderMode(m_model, MODEL_RENDER_MODE);
        }
    } else {
        LogMsg(LOG_ERROR, "Gadget %u: kind %u has no model", unsigned(agent),
               unsigned(gadgetIndex));
    }
    // The record's scale is in percent: 150 becomes 1.5, and 100 needs no call.
    if (record->scale != 100)
        SetScale(float(record->scale) * 0.01f, true);
    if (m_model)
        ModelPlaySequence(m_model, AV_GADGET_SEQ_IDLE, IDLE_PLAY_FLAGS);
}

CGadgetView::~CGadgetView() {
    // Parked actions and owned triggers go with the view.
    while (CTrigger* t = m_triggerList.Head())
        AvTriggerCancel(t);
    while (ActionChar* a = m_actionList.Head())
        AvCharActionFree(a);
}

uint32_t CGadgetView::GetNameStyle(bool selected, NameStyle* out) {
    out->colour = selected ? avgadget::COLOUR_SELECTED : avgadget::COLOUR_UNSELECTED;
    out->artKind = SELECT_ART_DOUBLE;
    return out->colour;
}

// Only the first word of `extra` is cleared; its other words keep whatever the caller had in them.
void CGadgetView::GetPlateInfo(PlateInfo* plate, PlateInfo* extra) {
    *plate = {{uintptr_t(GadgetCliGetName(m_agentId)), 0, avgadget::PLATE_COLOUR,
               avgadget::PLATE_NEAR_COLOUR, 0}};
    if (extra)
        extra->words[0] = 0;
}

// Brings the gadget up to date at once instead of waiting for its delays. Pending triggers are
// fired or cancelled in list order, then leftover actions are freed, and last the triggers that
// firing itself added are cancelled.
void CGadgetView::ProcessQueues() {
    // Everything up to the trigger that is last now: what fires on a flush fires, the rest goes.
    CTrigger* last = m_triggerList.Tail();
    // Firing a launch appends an impact trigger to this same list, so the walk stops at the
    // trigger that was last on entry. With launches A and B queued, A and B fire, and their two
    // impacts are left for the cancelling loop below. The loop advances only because firing and
    // cancelling both take the head off the list.
    while (CTrigger* t = m_triggerList.Head()) {
        const bool end = t == last;
        if (AvCharTriggerFiresOnFlush(t->m_type) || t->m_actions.Head())
            AvTriggerFire(t);
        else
            AvTriggerCancel(t);
        if (end)
            break;
    }
    while (ActionChar* a = m_actionList.Head())
        AvCharActionFree(a);
    while (CTrigger* t = m_triggerList.Head())
        AvTriggerCancel(t);
}

bool CGadgetView::Animate(bool cull, float dt, CArray<HANDLE>* models) {
    // A culled gadget leaves before its opacity is updated, so this call does not advance a fade
    // while the gadget is out of view.
    if (cull)
        return false;
    UpdateOpacity();
    if (m_opacity == 0 || !m_model)
        return false;
    ModelPrepareRender(m_model, dt, models, 0);
    m_viewFlags |= AV_VIEW_PREPARED;
    return true;
}

// A gadget matches only if the query asks for gadgets, its kind is marked targetable and
// SetUnselectable has not switched it off. The weight is 0 in either case.
bool CGadgetView::MatchFlags(uint32_t query, float* weight) {
    *weight = 0;
    return (query & AV_VIEW_TYPE_GADGET) != 0 && (m_gadgetData & AV_GADGET_DATA_TARGETABLE) != 0 &&
           !(m_viewFlags & AV_GADGET_UNSELECTABLE);
}

void CGadgetView::OnAgentEvent(CTrigger* trigger) {
    switch (trigger->m_type) {
    case AV_GADGET_TRIGGER_OPEN:
        // PlayOpen stores the sequence id as the trigger's data, and only that value releases the
        // items.
        if (trigger->m_data == AV_GADGET_SEQ_OPEN)
            ReleaseItems();
        break;
    case AV_GADGET_TRIGGER_LAUNCH:
        FireLaunch(trigger);
        break;
    case AV_GADGET_TRIGGER_IMPACT:
        FireImpact(trigger);
        break;
    default:
        break;
    }
}

void CGadgetView::ReleaseItems() {
    for (uint32_t i = 0; i < avgadget::s_pairs.Count();) {
        // Taken by value because the slot is overwritten before the item number is used.
        const avgadget::Pair pair = avgadget::s_pairs[i];
        if (pair.gadget != m_agentId) {
            ++i;
            continue;
        }
        // The last pair takes the place of the one taken out.
        avgadget::s_pairs[i] = avgadget::s_pairs[avgadget::s_pairs.Count() - 1];
        // The index stays where it is, because the slot now holds a pair that has not been looked
        // at. With pairs A, B, C and a match on A, the array becomes C, B and slot 0 is tested
        // again. The pair is gone before itemAppear runs, so that call sees an array without it.
        avgadget::s_pairs.SetCount(avgadget::s_pairs.Count() - 1);
        if (CAgentView* item = ManagerFindItemAgent(pair.item))
            AvViews().itemAppear(item);
    }
}

// Starts the opening sequence and schedules the release of the items at its execute marker.
// Without a model or an opening sequence the trigger is still created, with no delay, so the items
// appear anyway. The gadget stays marked busy until PlayIdle.
void CGadgetView::PlayOpen(uint32_t a) {
    float delay = 0;
    const int index = m_model ? AvSeqFind(m_model, AV_GADGET_SEQ_OPEN, avgadget::SEQ_CHOICE_ANY) : -1;
    if (index >= 0) {
        // Bits set in `a` take play flags away: 0 gives 7, 0x2 gives 4, 0x8 gives 3 and 0xA gives
        // 0. PlayIdle does the same but tests 0x4 where this tests 0x2.
        const uint32_t flags = ((a & 0x8) ? 0 : 4) | ((a & 0x2) ? 0 : 3);
        ModelPlaySequenceIndex(m_model, unsigned(index), flags);
        delay = avgadget::MarkerDelay(m_model, index);
    }
    AvTriggerCreate(AV_GADGET_TRIGGER_OPEN, delay, AV_GADGET_SEQ_OPEN, nullptr, m_agentId);
    m_viewFlags |= AV_GADGET_BUSY;
}

void CGadgetView::PlayIdle(uint32_t a) {
    int index = m_model ? AvSeqFind(m_model, AV_GADGET_SEQ_IDLE, avgadget::SEQ_CHOICE_ANY) : -1;
    // A model without an idle sequence falls back to its sequence 0. If it lacks that too, nothing
    // is played, but the busy flag is still cleared.
    if (index < 0 && m_model && AvSeqHasIndex(m_model, 0))
        index = 0;
    if (index >= 0) {
        const uint32_t flags = ((a & 0x8) ? 0 : 4) | ((a & 0x4) ? 0 : 3);
        ModelPlaySequenceIndex(m_model, unsigned(index), flags);
    }
    m_viewFlags &= ~AV_GADGET_BUSY;
}

// Finds the trigger a queued action should wait for: the first unfired one of this kind on the
// view's list. Launch and FireLaunch link theirs there, so an action queued after them waits for
// the animation or the flight.
CTrigger* CGadgetView::PendingTrigger(uint32_t kind) {
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
        if (t->m_type == kind && !t->m_fired)
            return t;
    // Due at once and not owned: the launch or impact it carries fires at the next tick.
    return AvTriggerCreate(kind, 0, 0, nullptr, m_agentId);
}

// Puts a new action on two lists at once: the view's, so that it is freed with the view, and the
// trigger's, so that it is found when the trigger fires. Freeing an action must unlink it from
// both, since the loops over either list end only when the head is gone.
ActionChar* CGadgetView::Park(CTrigger* trigger, uint32_t code) {
    ActionChar* action = AvCharActionQueue(&m_actionList, code, m_agentId);
    // The list must know which link member to use before its first entry goes in. It is set only
    // while the list is empty, because changing it later would lose the entries already linked.
    if (!trigger->m_actions.Head())
        trigger->m_actions.SetLinkOffset(LINK_OFFSET(ActionChar, triggerLink));
    trigger->m_actions.LinkTail(action);
    return action;
}

void CGadgetView::QueueLaunch(const AgentPoint& target, float flightTime, uint32_t effect,
                              uint32_t projectile) {
    ActionChar* a = Park(PendingTrigger(AV_GADGET_TRIGGER_LAUNCH), AV_CHAR_ACTION_LAUNCH_PROJECTILE);
    // The order of these words is a contract with FireLaunch, which reads flight time from 1,
    // effect from 2, x and y from 3 and 4, and plane from 5. Floats are stored as their bit
    // patterns, not converted to integers, so fractions survive.
    const uintptr_t words[6] = {projectile,
                                AvEffectBits(flightTime),
                                effect,
                                AvEffectBits(target.x),
                                AvEffectBits(target.y),
                                target.plane};
    std::memcpy(a->w, words, sizeof(words));
}

// If a launch is in flight, the action is parked on its impact trigger and completes when the
// flight time has run out. Otherwise it completes at the next tick.
void CGadgetView::QueueImpact(uint32_t projectile, uint32_t value) {
    ActionChar* a = Park(PendingTrigger(AV_GADGET_TRIGGER_IMPACT), AV_CHAR_ACTION_PROJECTILE_IMPACT);
    a->w[0] = projectile;
    a->w[1] = value;
    AvCharQueueImpact(projectile, value);
}

void CGadgetView::Launch() {
    int index = m_model ? AvSeqFind(m_model, AV_GADGET_SEQ_LAUNCH, avgadget::SEQ_CHOICE_ANY) : -1;
    if (index < 0) {
        LogMsg(LOG_ERROR, "Gadget lacks launch animation");
        // Sequence 0 stands in for a missing launch sequence, so the projectile still goes off and
        // only the log tells the difference.
        index = 0;
    }
    float delay = 0;
    if (m_model) {
        ModelPlaySequenceIndex(m_model, unsigned(index), avgadget::LAUNCH_PLAY_FLAGS);
        // Read directly rather than through MarkerDelay, so that a missing marker can be logged.
        // The delay stays 0 in that case, and the launch fires without waiting.
        const float t = AvSeqMarkerTime(m_model, index, avgadget::SEQ_MARKER_EXECUTE);
        if (std::isinf(t) || std::isnan(t))
            LogMsg(LOG_ERROR, "Gadget launch animation lacks execute trigger");
        else if (t > 0)
            delay = t;
    }
    // Linked to the view's list so that PendingTrigger finds it: launch actions queued before it
    // fires leave with it.
    if (CTrigger* t = AvTriggerCreate(AV_GADGET_TRIGGER_LAUNCH, delay, 0, nullptr, m_agentId))
        m_triggerList.LinkTail(t);
}

// Empties the trigger's actions. A launch action draws a projectile from the gadget's launch point
// to the ground at the target, then schedules an impact after the flight time. Actions with
// another code are only freed.
void CGadgetView::FireLaunch(CTrigger* trigger) {
    while (ActionChar* a = trigger->m_actions.Head()) {
        if (a->code == AV_CHAR_ACTION_LAUNCH_PROJECTILE) {
            const float flight = AvEffectFloat(uint32_t(a->w[1]));
            const ConstEffectData* effect = ConstEffectGet(uint32_t(a->w[2]));
            Coord3f start;
            GetActionPoint(AV_GADGET_LAUNCH_POINT, &start);
            const AgentPoint at = {AvEffectFloat(uint32_t(a->w[3])), AvEffectFloat(uint32_t(a->w[4])),
                                   uint32_t(a->w[5]), 0};
            const Coord3f end = {at.x, at.y, MapGetAltitude(at, avgadget::ALTITUDE_SEARCH_LEVEL)};
            if (effect && effect->file) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(effect->file, path);
                AvProjectileCreate(path, start, end, flight);
            } else {
                LogMsg(LOG_ERROR, "Gadget %u: effect %u has no model", unsigned(m_agentId),
                       unsigned(a->w[2]));
            }
            // A flight time that is not a number arrives at once rather than never.
            const float due = std::isfinite(flight) && flight > 0 ? flight : 0;
            // Scheduled even when the effect had no model to show, so an impact queued later still
            // has a trigger to wait for.
            if (CTrigger* impact =
                    AvTriggerCreate(AV_GADGET_TRIGGER_IMPACT, due, 0, nullptr, m_agentId))
                m_triggerList.LinkTail(impact);
        }
        AvCharActionFree(a);
    }
}

void CGadgetView::FireImpact(CTrigger* trigger) {
    while (ActionChar* a = trigger->m_actions.Head()) {
        if (a->code == AV_CHAR_ACTION_PROJECTILE_IMPACT)
            AvCharCompleteImpact(uint32_t(a->w[0]));
        AvCharActionFree(a);
    }
}

void CGadgetView::SetTeamColor(uint32_t colour) {
    if (!m_model)
        return;
    unsigned blit = 0;
    HGrTexture texture = avgadget::TeamTexture(m_model, &blit);
    if (!texture)
        return;
    // Comes before the tint so that the new colour is not laid over the previous one. Colour 0
    // stops after this step and leaves the texture untinted.
    ModelRestoreBlitTexture(m_model, blit);
    if (colour)
        avgadget::Tint(texture, colour);
    HandleClose(texture);
}

// Prefers the party's guild tabard and falls back to its colour. The tabard goes only on the team
// texture; a model without one is handed to SetTeamColor, which can still tint the base texture.
void CGadgetView::SetParty(uint32_t team) {
    // The team comes from the server: one without a party is logged, not fatal.
    const uint32_t party = MissionCliGetTeamParty(team, 0);
    if (!party) {
        LogMsg(LOG_ERROR, "Gadget %u: team %u has no party", unsigned(m_agentId), unsigned(team));
        return;
    }
    const uint32_t colour = MissionCliGetPartyColor(party);
    if (!m_model)
        return;
    HGrTexture texture = nullptr, paired = nullptr;
    ModelGetTexture(m_model, avgadget::TEAM_TEXTURE, &texture, &paired);
    HandleCloseSafe(paired);
    if (!texture) {
        SetTeamColor(colour);
        return;
    }
    ModelRestoreBlitTexture(m_model, avgadget::TEAM_TEXTURE);
    if (!avgadget::PaintPartyTabard(texture, party, colour) && colour)
        avgadget::Tint(texture, colour);
    HandleClose(texture);
}

// Switching a gadget off also drops it as selection and automatic target. Switching it back on
// clears the flag only and restores neither.
void CGadgetView::SetUnselectable(bool on) {
    if (on) {
        m_viewFlags |= AV_GADGET_UNSELECTABLE;
        SetSelected(false);
        SetAutoTarget(false);
    } else {
        m_viewFlags &= ~AV_GADGET_UNSELECTABLE;
    }
}

} // namespace IAgentView

// ---- Entry points ----

bool AvCreateGadgetView(uint32_t agent, uint32_t gadgetIndex) {
    if (!ManagerIsCreated()) {
        LogMsg(LOG_ERROR, "AvCreateGadgetView: the agent views are not started, agent %u dropped",
               unsigned(agent));
        return false;
    }
    // Agent 0 is refused because lookups treat it as no agent, and a number already in use is
    // refused whatever kind of view holds it.
    if (agent == 0 || agent >= AV_CHAR_DATA_MAX_AGENT || ManagerFindAgent(agent)) {
        LogMsg(LOG_ERROR, "AvCreateGadgetView: agent %u is taken or out of range",
               unsigned(agent));
        return false;
    }
    if (!GadgetCliGetRecord(gadgetIndex)) {
        LogMsg(LOG_ERROR, "AvCreateGadgetView: agent %u names gadget %u, which does not exist",
               unsigned(agent), unsigned(gadgetIndex));
        return false;
    }
    // The view is deleted here only if the manager refuses it. Once added, it is removed through
    // ManagerRemoveAgent.
    auto* view = new CGadgetView(agent, gadgetIndex);
    if (!ManagerAddAgent(view)) {
        delete view;
        return false;
    }
    return true;
}

void AvDestroyGadget(uint32_t agent) {
    if (CGadgetView* view = avgadget::Gadget(agent, "AvDestroyGadget"))
        ManagerRemoveAgent(view);
}

void AvGadgetPlaySeqA(uint32_t agent, uint32_t flags) {
    if (CGadgetView* view = avgadget::Gadget(agent, "AvGadgetPlaySeqA"))
        view->PlayOpen(flags);
}

void AvGadgetPlaySeqB(uint32_t agent, uint32_t flags) {
    if (CGadgetView* view = avgadget::Gadget(agent, "AvGadgetPlaySeqB"))
        view->PlayIdle(flags);
}

uint32_t AvGadgetGetData(uint32_t agent) {
    const CGadgetView* view = avgadget::Gadget(agent, "AvGadgetGetData");
    if (!view)
        return 0;
    const GadgetKindRecord* record = GadgetCliGetRecord(view->m_gadgetIndex);
    return record ? record->flags : 0;
}

// Unlike the entry points that go through Gadget, this one, AvGadgetTrigger14 and AvGadgetLaunch
// ignore an agent without a gadget view and log nothing.
void AvGadgetTrigger15(uint32_t agent, const AgentPoint& target, float flightTime, uint32_t effect,
                       uint32_t projectile) {
    if (auto* view = static_cast<CGadgetView*>(ManagerFindGadgetAgent(agent)))
        view->QueueLaunch(target, flightTime, effect, projectile);
}

void AvGadgetTrigger14(uint32_t agent, uint32_t projectile, uint32_t value) {
    if (auto* view = static_cast<CGadgetView*>(ManagerFindGadgetAgent(agent)))
        view->QueueImpact(projectile, value);
}

void AvGadgetLaunch(uint32_t agent) {
    if (auto* view = static_cast<CGadgetView*>(ManagerFindGadgetAgent(agent)))
        view->Launch();
}

void AvGadgetSetTexture(uint32_t agent, uint32_t colour) {
    if (CGadgetView* view = avgadget::Gadget(agent, "AvGadgetSetTexture"))
        view->SetTeamColor(colour);
}

void AvGadgetSetParty(uint32_t agent, uint32_t team) {
    if (CGadgetView* view = avgadget::Gadget(agent, "AvGadgetSetParty"))
        view->SetParty(team);
}

// The flag runs opposite to the function's name: true makes the gadget unselectable.
void AvGadgetSetSelectable(uint32_t agent, bool unselectable) {
    if (CGadgetView* view = avgadget::Gadget(agent, "AvGadgetSetSelectable"))
        view->SetUnselectable(unselectable);
}

// No view is looked up, so a pair can be recorded before either agent has one; ReleaseItems
// compares agent numbers alone.
void AvGadgetExpectItem(uint32_t itemAgent, uint32_t gadgetAgent) {
    // An item comes out of one gadget: a repeated expectation replaces the earlier one, so the
    // array holds at most one pair per item agent however often the server repeats itself.
    for (uint32_t i = 0; i < avgadget::s_pairs.Count(); ++i)
        if (avgadget::s_pairs[i].item == itemAgent) {
            avgadget::s_pairs[i].gadget = gadgetAgent;
            return;
        }
    avgadget::s_pairs.Add({itemAgent, gadgetAgent});
}

unsigned AvGadgetPendingItemCount() {
    return avgadget::s_pairs.Count();
}

void AvGadgetShutdown() {
    avgadget::s_pairs.SetCount(0);
}

void AvGadgetPaintPropTexture(uintptr_t texture, uintptr_t team, uint32_t secondary) {
    // The team comes from the server: one the map does not have paints nothing.
    if (team > UINT32_MAX || !MissionCliValidateTeam(uint32_t(team))) {
        LogMsg(LOG_ERROR, "Gadget prop painter: no team %llu in this map",
               static_cast<unsigned long long>(team));
        return;
    }
    const uint32_t party = MissionCliGetTeamParty(uint32_t(team), 0);
    if (!party)
        return; // logged by the mission client
    const uint32_t colour = MissionCliGetPartyColor(party);
    const HGrTexture target = reinterpret_cast<HGrTexture>(texture);
    // The tabard goes on the second blit texture; the first takes the team colour, if any.
    if (secondary && avgadget::PaintPartyTabard(target, party, colour))
        return;
    if (colour)
        avgadget::Tint(target, colour);
}

const GadgetCliWorldProcs& AvGadgetCliViews() {
    // Built once, on the first call, and kept for the life of the process, so the returned
    // reference stays valid. It starts as a copy of the null record, so entries not set below keep
    // that record's behaviour.
    static const GadgetCliWorldProcs s_views = [] {
        GadgetCliWorldProcs p = *GadgetCliWorldNull();
        p.createView = [](uint32_t agent, uint32_t kind) { AvCreateGadgetView(agent, kind); };
        p.destroyView = AvDestroyGadget;
        p.launch = AvGadgetLaunch;
        p.setTexture = AvGadgetSetTexture;
        p.setParty = AvGadgetSetParty;
        p.playSeqA = AvGadgetPlaySeqA;
        p.playSeqB = AvGadgetPlaySeqB;
        p.setSelectable = [](uint32_t agent, uint32_t on) { AvGadgetSetSelectable(agent, on != 0); };
        return p;
    }();
    return s_views;
}
