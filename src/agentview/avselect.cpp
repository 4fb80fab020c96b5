/*
 * Keeps the current manual, automatic and hovered agents in one record, s_sel, and keeps the marks
 * on their views in step with it. Target changes go through AvSelectSetTargets, which checks the
 * ids, moves the marks, stores the new pair and posts one notice; the per-frame update, the
 * cycling steps, view removal and suspension all end up there. The automatic target comes from a
 * scored search, with a plain nearest search as fallback. Marks and targets change just while the
 * manager is active, so AvSelectSuspend(true) has to run before the manager goes inactive and
 * AvSelectSuspend(false) after it is active again. AvSelectInit must come before rings are made,
 * because it loads their textures.
 */
#include "agentview/avselect.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "gr/texturefile.h"
#include "mapdraw/mapoverlay.h"
#include "map/mapquery.h"
#include "agentview/avapi.h"
#include "agentview/avcharview.h"
#include "agentview/avghost.h"
#include "agentview/avmgr.h"
#include "agentview/avpick.h"
#include "agentview/avview.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "game/svc/svc.h"

#include <atomic>
#include <cmath>
#include <numbers>

using IAgentView::CAgentView;

namespace avselect {

// The ghosts' end callbacks take a ghost, the selection's a plain pointer; one cursor at a time.
void (*s_cursorEnd)(void* ghost) = nullptr;
// Passes the typed ghost on to the untyped callback. s_cursorEnd is shared by the ghosts of this
// record, so the receiver has to compare the pointer to learn which one ended.
void CursorEnded(CGhost* ghost) {
    if (s_cursorEnd)
        s_cursorEnd(ghost);
}
// The casts below hold just for ghosts made by this same record, so a cursor has to be gone or
// forgotten before another record is installed.
constexpr AvSelectGhostProcs NULL_GHOSTS = {
    .createAtPoint = [](uint32_t file, const Coord3f& position, uint32_t flags) -> void* {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(file, path);
        return AvGhostCreateAtPoint(path, 0, 0, position, flags);
    },
    .setEndCallback =
        [](void* ghost, void (*onEnd)(void*)) {
            s_cursorEnd = onEnd;
            static_cast<CGhost*>(ghost)->endCallback = CursorEnded;
        },
    .destroy = [](void* ghost) { AvGhostDestroy(static_cast<CGhost*>(ghost)); },
};
constinit CUpcall<AvSelectGhostProcs> s_ghosts(&NULL_GHOSTS);

constexpr uint32_t TEXTURE_FLAGS = 32;
constexpr uint32_t CURSOR_GHOST_FLAGS = 0x2; // made without waiting for the file's preload
constexpr uint32_t ALLEGIANCE_ENEMY = 3;
constexpr uint32_t CLASS_FLAG_NO_RETARGET = 0x10000;
// In ticks. The countdown goes 0 (evaluate, set to 2), 1 (skip), 0 (evaluate, set to 2).
constexpr int32_t EVALUATE_EVERY = 2;
// Both ranges are squared so that distances can be compared without a square root.
constexpr float NEAREST_RANGE_SQ = 200.0f * 200.0f;
constexpr float SCORED_RANGE_SQ = 1250.0f * 1250.0f;
constexpr float SCORE_NEAR = 168.0f;
constexpr float SCORE_FAR = 12499.997f;
constexpr uint32_t MAP_KIND_NONE = MISSION_MAPS;

// Agent ids are 0 for none. Outside AvSelectInit, automatic and manual are written in
// AvSelectSetTargets alone, since the marks on the views must match them.
struct Selection {
    uint32_t automatic = 0;
    uint32_t manual = 0;
    // A manual target whose view went away; any non-zero manual target accepted later clears it.
    uint32_t pending = 0;
    uint32_t hover = 0;
    uint32_t scoredMode = 0;
    uint32_t nearestMode = 0;
    int32_t countdown = 0;
    // Seconds left in which the automatic target keeps its scoring bonus.
    float holdTime = 0;
    void* targetCursor = nullptr;
    HANDLE texSelect = nullptr;
    HANDLE texSelectDashed = nullptr;
    // The saved pair has a meaning just between the two AvSelectSuspend calls.
    uint32_t savedManual = 0;
    uint32_t savedHover = 0;
    uint32_t mapKind = MAP_KIND_NONE;
};
Selection s_sel;

bool Active() {
    return ManagerIsActive();
}

// A marked agent always has a view; one that lost it without telling is logged, not touched.
CAgentView* ViewFor(uint32_t agent, const char* what) {
    CAgentView* view = ManagerFindAgent(agent);
    if (!view)
        LogMsg(LOG_ERROR, "Selection: %s: agent %u has no view", what, unsigned(agent));
    return view;
}

// Agent 0 is accepted and ignored, so callers can pass an old and a new agent without testing for
// none.
void Mark(uint32_t agent, uint32_t mark, bool on) {
    if (!agent)
        return;
    CAgentView* view = ViewFor(agent, "mark");
    if (!view)
        return;
    switch (mark) {
    case IAgentView::AV_VIEW_SELECTED:
        view->SetSelected(on);
        break;
    case IAgentView::AV_VIEW_HOVERED:
        view->SetHovered(on);
        break;
    default:
        view->SetAutoTarget(on);
        break;
    }
}

// An agent without a character view, such as a gadget, counts as not an enemy.
bool IsEnemyChar(uint32_t agent) {
    const CAgentView* view = ManagerFindCharAgent(agent);
    return view && static_cast<const IAgentView::CCharView*>(view)->m_allegiance == ALLEGIANCE_ENEMY;
}

// The automatic target shown beside a friendly manual target.
uint32_t Secondary(uint32_t manual, uint32_t automatic) {
    // The allegiance looked at is the automatic agent's: with manual 4, a friendly automatic 2
    // gives 2, an enemy 3 gives 0. Without a manual target the automatic one already carries the
    // selected mark, so this gives 0.
    return manual && automatic != manual && !IsEnemyChar(automatic) ? automatic : 0;
}

// A character the server keeps from being taken back as a target.
bool NoRetarget(uint32_t agent) {
    if (!ManagerFindCharAgent(agent))
        return false;
    const CharCliClassRecord* data = CharCliAgentGetCharacterData(agent);
    return data && (data->flags & CLASS_FLAG_NO_RETARGET);
}

// Checking for a view first spares the setters from logging an error for an agent that did not
// return.
bool MayRestore(uint32_t agent) {
    return agent && s_sel.mapKind != MISSION_MAP_OUTPOST && ManagerFindAgent(agent) &&
           !NoRetarget(agent);
}

void ClearHover() {
    if (s_sel.hover && Active()) {
        Mark(s_sel.hover, IAgentView::AV_VIEW_HOVERED, false);
        s_sel.hover = 0;
    }
}

uint32_t FindNearest() {
    const Coord3f* ref = ManagerGetReferencePoint();
    CArray<uint32_t> agents;
    ManagerEnumAgents(AV_SELECT_QUERY_NEAREST, &agents);
    uint32_t best = 0;
    // bestDist starts at the limit itself, so an agent exactly 200 away (40000 < 40000 is false)
    // gets in through the found flag. Later agents must be strictly nearer, and ties keep the
    // earlier one.
    float bestDist = NEAREST_RANGE_SQ;
    bool found = false;
    for (uint32_t i = 0; i < agents.Count(); ++i) {
        const CAgentView* view = ViewFor(agents[i], "candidate");
        if (!view)
            continue;
        const float dx = view->m_position.x - ref->x, dy = view->m_position.y - ref->y,
                    dz = view->m_position.z - ref->z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d <= NEAREST_RANGE_SQ && (!found || d < bestDist)) {
            best = agents[i];
            bestDist = d;
            found = true;
        }
    }
    return best;
}

HMapOverlay CreateRing(float size, HANDLE texture, const char* name, uint32_t layers,
                       const uint32_t* words, uint32_t paramCount, const MapOverlayParam* params) {
    if (!texture) {
        LogMsg(LOG_ERROR, "Selection: %s is not loaded; no ring", name);
        return nullptr;
    }
    // Two entries because a ring here has at most two layers; both layers draw the same texture.
    const uintptr_t textures[2] = {uintptr_t(texture), uintptr_t(texture)};
    HMapOverlay overlay = MapOverlayCreate(size, layers, textures, words);
    if (overlay && paramCount)
        MapOverlaySetParams(overlay, paramCount, params);
    return overlay;
}

HANDLE LoadTexture(uint32_t file) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    return GrTextureCreateFromFile(path, TEXTURE_FLAGS);
}

} // namespace avselect
using avselect::s_sel;

void AvSelectGhostInstall(const AvSelectGhostProcs* procs) {
    avselect::s_ghosts.Install(procs);
}

void AvSelectInit() {
    // The old textures must be closed first: the reset of s_sel below would lose their handles.
    AvSelectFreeArt();
    const uint32_t mapKind = MissionCliGetMap();
    s_sel = {};
    s_sel.mapKind = mapKind;
    s_sel.texSelect = avselect::LoadTexture(AV_SELECT_RING_FILE);
    s_sel.texSelectDashed = avselect::LoadTexture(AV_SELECT_DASHED_FILE);
}

void AvSelectFreeArt() {
    s_sel.texSelect = HandleCloseSafe(s_sel.texSelect);
    s_sel.texSelectDashed = HandleCloseSafe(s_sel.texSelectDashed);
    // The ghost is forgotten, not destroyed. When it ends later, its pointer no longer matches and
    // AvSelectOnTargetCursorEnd ignores it.
    s_sel.targetCursor = nullptr;
    s_sel.mapKind = avselect::MAP_KIND_NONE;
}

void AvSelectUpdate(float dt) {
    // Runs on skipped ticks too, so the hold time follows real time. It stops at 0 and does not go
    // negative.
    s_sel.holdTime = dt < s_sel.holdTime ? s_sel.holdTime - dt : 0;
    if (s_sel.countdown != 0 && --s_sel.countdown != 0)
        return;
    AvSelectUpdateAutoTarget();
    s_sel.countdown = avselect::EVALUATE_EVERY;
}

void AvSelectUpdateAutoTarget() {
    uint32_t candidate = 0;
    if (avselect::Active()) {
        if (s_sel.scoredMode)
            candidate = AvSelectFindBestTarget();
        // The nearest search is a fallback, used when scoring is off or found nobody.
        if (!candidate && s_sel.nearestMode)
            candidate = avselect::FindNearest();
    }
    // Returning here also leaves the hold time alone: staying the target does not renew the bonus,
    // a change of target starts it.
    if (candidate == s_sel.automatic)
        return;
    s_sel.holdTime = AV_SELECT_HOLD_TIME;
    AvSelectSetTargets(s_sel.manual, candidate);
}

uint32_t AvSelectFindBestTarget() {
    using namespace avselect;
    if (!Active())
        return 0;
    // The bonus fades from 1.1 right after a change through 1.05 at half the hold time to 1.
    const float bonus = s_sel.holdTime > 0 ? 1.0f + 0.1f * (s_sel.holdTime / AV_SELECT_HOLD_TIME)
                                           : 1.0f;
    const Coord3f* ref = ManagerGetReferencePoint();
    const Coord2f* facing = AvGetCameraDirection2d();
    CArray<uint32_t> agents;
    ManagerEnumAgents(AV_SELECT_QUERY_SCORED, &agents);
    uint32_t bestAgent = 0;
    float bestScore = 0;
    for (uint32_t i = 0; i < agents.Count(); ++i) {
        const CAgentView* view = ViewFor(agents[i], "candidate");
        if (!view)
            continue;
        // Distance is taken in the ground plane here, while FindNearest also counts height.
        const float dx = view->m_position.x - ref->x, dy = view->m_position.y - ref->y;
        const float d2 = dx * dx + dy * dy;
        // Not a number compares false here too: such a position is never scored.
        if (!(d2 <= SCORED_RANGE_SQ))
            continue;
        const float dist = std::sqrt(d2);
        // Without a direction there is no facing: an agent at the point itself is not scored.
        if (!(dist > 0))
            continue;
        // nearF falls from 1 at the point itself to 0 at 168 units. farF falls far more slowly and
        // is still about 0.9 at the 1250 range.
        const float nearF = std::fmax(0.0f, (SCORE_NEAR - dist) / SCORE_NEAR);
        const float farF = std::fmax(0.0f, (SCORE_FAR - dist) / SCORE_FAR);
        const float c = dx / dist * facing->x + dy / dist * facing->y;
        float faced = 0;
        // c is the cosine of the angle to the camera direction, so facing counts within 60 degrees
        // of it. The cube favours the centre: c = 0.75 gives t = 0.5 and faced = 0.125.
        if (c > 0.5f) {
            const float t = 2.0f * (c - 0.5f);
            faced = t * t * t;
        }
        const float inner = 1.0f - nearF;
        // Facing moves the score from nearF towards farF, and dividing by 1.2 keeps it within 1.
        // Straight ahead at 500: (0 + 0.96) / 1.2 = 0.8. Directly behind at 100: nearF is 0.405,
        // giving (0.129 + 0.405) / 1.2 = 0.445. Behind at 300 it is 0.
        const float score = (0.2f * (1.0f - inner * inner) + nearF + (farF - nearF) * faced) / 1.2f;
        // The bonus works whichever agent is listed first. With the current target at 0.793 and a
        // rival at 0.795, the rival needs more than 0.793 * 1.1 = 0.873 if it comes second; if it
        // comes first, the current target needs more than 0.795 / 1.1 = 0.722.
        float threshold = bestScore;
        if (agents[i] == s_sel.automatic)
            threshold = bestScore / bonus;
        else if (bestAgent && bestAgent == s_sel.automatic)
            threshold = bestScore * bonus;
        // Strict, with bestScore starting at 0, so an agent that scores 0 is not chosen.
        if (threshold < score) {
            bestScore = score;
            bestAgent = agents[i];
        }
    }
    return bestAgent;
}

void AvSelectSetTargets(uint32_t manualAgentId, uint32_t autoAgentId) {
    using namespace avselect;
    // Ids reach here from the windows and the server: one without a view changes nothing.
    if (manualAgentId && !ManagerFindAgent(manualAgentId)) {
        LogMsg(LOG_ERROR, "Selection: manual target %u has no view", unsigned(manualAgentId));
        return;
    }
    if (autoAgentId && !ManagerFindAgent(autoAgentId)) {
        LogMsg(LOG_ERROR, "Selection: automatic target %u has no view", unsigned(autoAgentId));
        return;
    }
    // Done before the activity test, so a choice made while suspended still cancels the target
    // waiting to return.
    if (manualAgentId)
        s_sel.pending = 0;
    if (!Active())
        return;
    // Stops a repeated call from posting a notice. AvSelectRefreshAgent has to clear and set again
    // because of this.
    if (manualAgentId == s_sel.manual && autoAgentId == s_sel.automatic)
        return;
    const uint32_t oldShown = s_sel.manual ? s_sel.manual : s_sel.automatic;
    const uint32_t newShown = manualAgentId ? manualAgentId : autoAgentId;
    if (oldShown != newShown) {
        Mark(oldShown, IAgentView::AV_VIEW_SELECTED, false);
        Mark(newShown, IAgentView::AV_VIEW_SELECTED, true);
    }
    // Both the old and new values are worked out before s_sel is overwritten below; the changed
    // flags depend on that order too.
    const uint32_t oldSecondary = Secondary(s_sel.manual, s_sel.automatic);
    const uint32_t newSecondary = Secondary(manualAgentId, autoAgentId);
    if (oldSecondary != newSecondary) {
        Mark(oldSecondary, IAgentView::AV_VIEW_AUTO_TARGET, false);
        Mark(newSecondary, IAgentView::AV_VIEW_AUTO_TARGET, true);
    }
    const bool autoChanged = autoAgentId != s_sel.automatic;
    const bool manualChanged = manualAgentId != s_sel.manual;
    // Stored before the notice is posted, so a window that asks for the target while handling it
    // gets the new one.
    s_sel.automatic = autoAgentId;
    s_sel.manual = manualAgentId;
    const UiMsgAgentTargetChanged notice = {newShown,    oldShown != newShown, autoAgentId,
                                            autoChanged, manualAgentId,        manualChanged};
    SvcPostUiRecord(UI_MSG_AGENT_TARGET_CHANGED, notice);
}

void AvSelectSetTarget(uint32_t agent) {
    AvSelectSetTargets(agent, s_sel.automatic);
}

void AvSelectSetHover(uint32_t agent) {
    if (agent && !ManagerFindAgent(agent)) {
        LogMsg(LOG_ERROR, "Selection: hover %u has no view", unsigned(agent));
        return;
    }
    if (!avselect::Active() || agent == s_sel.hover)
        return;
    avselect::Mark(s_sel.hover, IAgentView::AV_VIEW_HOVERED, false);
    avselect::Mark(agent, IAgentView::AV_VIEW_HOVERED, true);
    s_sel.hover = agent;
}

void AvSelectRemoveAgent(uint32_t agent, bool keepPending) {
    if (!agent)
        return;
    if (agent == s_sel.automatic || agent == s_sel.manual) {
        const bool wasManual = agent == s_sel.manual;
        // Clears just the slots that hold this agent. If it was the manual target, the automatic
        // one becomes the shown target.
        AvSelectSetTargets(wasManual ? 0 : s_sel.manual,
                           agent == s_sel.automatic ? 0 : s_sel.automatic);
        if (wasManual && keepPending)
            s_sel.pending = agent;
    }
    if (agent == s_sel.hover)
        avselect::ClearHover();
}

void AvSelectOnViewCreated(uint32_t agent) {
    if (!agent) {
        LogMsg(LOG_ERROR, "Selection: a view was announced without an agent");
        return;
    }
    // Setting the target clears pending. If MayRestore refuses, pending stays for a later view of
    // the agent.
    if (agent == s_sel.pending && avselect::MayRestore(agent))
        AvSelectSetTargets(agent, s_sel.automatic);
}

void AvSelectRefreshAgent(uint32_t agent) {
    if (!agent)
        return;
    // Clearing and setting again gets past the no-change test and puts the marks on the current
    // view, at the price of two notices. Hover goes the same way but posts none.
    if (agent == s_sel.automatic) {
        AvSelectSetTargets(s_sel.manual, 0);
        AvSelectSetTargets(s_sel.manual, agent);
    }
    if (agent == s_sel.manual) {
        AvSelectSetTargets(0, s_sel.automatic);
        AvSelectSetTargets(agent, s_sel.automatic);
    }
    if (agent == s_sel.hover) {
        avselect::ClearHover();
        AvSelectSetHover(agent);
    }
}

void AvSelectSuspend(bool suspend) {
    if (suspend) {
        // Saved before the clearing below wipes them. The automatic target is not saved; after
        // resuming, the next evaluation chooses one.
        s_sel.savedManual = s_sel.manual;
        s_sel.savedHover = s_sel.hover;
        AvSelectSetTargets(0, 0);
        avselect::ClearHover();
        return;
    }
    if (avselect::MayRestore(s_sel.savedManual))
        AvSelectSetTargets(s_sel.savedManual, 0);
    if (avselect::MayRestore(s_sel.savedHover))
        AvSelectSetHover(s_sel.savedHover);
    s_sel.savedManual = 0;
    s_sel.savedHover = 0;
}

HMapOverlay AvSelectArtCreate(float size, uint32_t art) {
    using namespace avselect;
    static constexpr uint32_t DASHED_WORDS[] = {18};
    static constexpr MapOverlayParam DASHED_PARAMS[] = {
        {0, MAP_OVERLAY_SPIN_RATE, std::numbers::pi_v<float> / 4}};
    static constexpr uint32_t DOUBLE_WORDS[] = {6, 6};
    // Both layers change size with the same depth and frequency; the phase on layer 1 alone sets
    // them out of step. The counts 2 and 5 passed below must match these arrays.
    static constexpr MapOverlayParam DOUBLE_PARAMS[] = {
        {0, MAP_OVERLAY_SIZE_DEPTH, 0.25f},     {0, MAP_OVERLAY_SIZE_FREQUENCY, 1.0f / 3},
        {1, MAP_OVERLAY_SIZE_DEPTH, 0.25f},     {1, MAP_OVERLAY_SIZE_FREQUENCY, 1.0f / 3},
        {1, MAP_OVERLAY_SIZE_PHASE, 1.5f},
    };
    static constexpr uint32_t SINGLE_WORDS[] = {2};
    switch (art) {
    case SELECT_ART_DASHED:
        return CreateRing(size, s_sel.texSelectDashed, "s_texSelectDashed", 1, DASHED_WORDS, 1,
                          DASHED_PARAMS);
    case SELECT_ART_DOUBLE:
        return CreateRing(size, s_sel.texSelect, "s_texSelect", 2, DOUBLE_WORDS, 5, DOUBLE_PARAMS);
    case SELECT_ART_SINGLE:
        return CreateRing(size, s_sel.texSelect, "s_texSelect", 1, SINGLE_WORDS, 0, nullptr);
    default:
        LogMsg(LOG_ERROR, "Selection: ring kind %u does not exist", unsigned(art));
        return nullptr;
    }
}

void AvSelectShowTargetCursor(const AgentPoint& point) {
    const AvSelectGhostProcs& ghosts = avselect::s_ghosts.Get();
    if (s_sel.targetCursor) {
        void* old = s_sel.targetCursor;
        // Cleared before the destroy, because destruction runs the end callback, which then finds
        // no match and leaves the record alone. This comes before the activity test, so an old
        // cursor goes away even while suspended.
        s_sel.targetCursor = nullptr;
        ghosts.destroy(old);
    }
    if (!avselect::Active())
        return;
    const Coord3f at = {point.x, point.y, MapGetAltitude(point, 0)};
    void* ghost =
        ghosts.createAtPoint(AV_SELECT_CURSOR_FILE, at, avselect::CURSOR_GHOST_FLAGS);
    if (!ghost) {
        LogMsg(LOG_ERROR, "Selection: the target cursor could not be made");
        return;
    }
    // Stored before the callback is attached, so an end reported from then on finds its ghost
    // here.
    s_sel.targetCursor = ghost;
    ghosts.setEndCallback(ghost, AvSelectOnTargetCursorEnd);
}

void AvSelectOnTargetCursorEnd(void* ghost) {
    // A ghost that is not the cursor any more (replaced before it ended) leaves it alone.
    if (ghost == s_sel.targetCursor)
        s_sel.targetCursor = nullptr;
}

void* AvSelectGetTargetCursor() {
    return s_sel.targetCursor;
}

// ---- Entry points ----

void AvSelectSetScoredMode(uint32_t enabled) {
    // Compares on and off, not the numbers: going from 1 to 2 changes nothing.
    if ((enabled != 0) == (s_sel.scoredMode != 0))
        return;
    s_sel.scoredMode = enabled;
    // Evaluates at once without waiting for the countdown; switching off can hand over to the
    // other mode or leave no target.
    AvSelectUpdateAutoTarget();
}

void AvSelectSetNearestMode(uint32_t enabled) {
    if ((enabled != 0) == (s_sel.nearestMode != 0))
        return;
    s_sel.nearestMode = enabled;
    AvSelectUpdateAutoTarget();
}

uint32_t AvSelectGetTarget() {
    return s_sel.manual ? s_sel.manual : s_sel.automatic;
}
uint32_t AvSelectGetAutoTarget() {
    return s_sel.automatic;
}
uint32_t AvSelectGetManualTarget() {
    return s_sel.manual;
}
uint32_t AvSelectGetHover() {
    return s_sel.hover;
}

void AvSetTarget(uint32_t agent) {
    AvSelectSetTarget(agent);
}

void AvSetHover(uint32_t agent) {
    AvSelectSetHover(agent);
}

void AvSelectClearAll() {
    ManagerCycleReset();
    // The automatic target stays, so it may become the shown target here.
    AvSelectSetTarget(0);
    AvSelectSetHover(0);
}

namespace avselect {
// A step that finds nobody gives 0 and so clears the manual target. The returned id is what the
// cycle found, even when the manager is inactive and the target did not change.
uint32_t Chosen(const CAgentView* view) {
    const uint32_t agent = view ? view->AgentId() : 0;
    AvSetTarget(agent);
    return agent;
}
} // namespace avselect

uint32_t AvSelectCycleFirst(uint32_t query) {
    return avselect::Chosen(ManagerCycleFirst(query));
}
uint32_t AvSelectCycleNext(uint32_t query) {
    return avselect::Chosen(ManagerCycleNext(query));
}
uint32_t AvSelectCyclePrev(uint32_t query) {
    return avselect::Chosen(ManagerCyclePrev(query));
}
uint32_t AvSelectCycleRight(uint32_t query) {
    return avselect::Chosen(ManagerCycleScreen(query, 1));
}
uint32_t AvSelectCycleLeft(uint32_t query) {
    return avselect::Chosen(ManagerCycleScreen(query, -1));
}
