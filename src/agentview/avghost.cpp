/*
 * Runs short-lived effect models that play a sequence at a point or on an agent and then get
 * recycled. Creation puts a record on the active list and sets a trigger for its end; the trigger
 * callback either destroys the ghost or first lets its particles run out. AvGhostUpdateAll places
 * and draws the active ghosts each frame, following or facing other agents by id, so an agent
 * without a view is tolerated. A destroyed record waits on its own list until the next update
 * before GhostBuild may reuse it. All of this shares one global state with no locking.
 */
#include "agentview/avghost.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "gr/texjob.h"
#include "map/map.h"
#include "model/mdlpreload.h"
#include "model/mdlsubmodels.h"
#include "agentview/avcharaction.h"
#include "agentview/avmgr.h"
#include "agentview/avseq.h"
#include "agentview/avview.h"
#include "const/constchar.h"

#include <cmath>

using IAgentView::CAgentView;
using IAgentView::CTrigger;

namespace avghost {

constexpr uint32_t GhostCREATE_FLAGS = 2;
constexpr uint32_t GhostCREATE_FLAGS_SHARED = 10;
constexpr uint32_t GhostRENDER_MODE = 2;
constexpr uint32_t GhostPLAY_OWN_LENGTH = 6;
constexpr uint32_t GhostPLAY_FOR_LIFETIME = 2;
constexpr float GhostWATER_DEPTH = 0.5f;

// Non-owning link from an agent to its water ghost. The entry has to go before the record is
// recycled, which GhostRelease and AvGhostFadeOut see to.
struct GhostWaterEntry {
    uint32_t agent;
    CGhost* ghost;
};

// The three lists thread through the same link member, so a ghost can be on only one at a time and
// must be unlinked before it moves to another.
struct GhostGhostState {
    CList<CGhost> active{LINK_OFFSET(CGhost, link)};
    CList<CGhost> destroyed{LINK_OFFSET(CGhost, link)};
    CList<CGhost> free{LINK_OFFSET(CGhost, link)};
    CArray<GhostWaterEntry> water;
};
GhostGhostState s_ghostState;

CAgentView* GhostViewOf(uint32_t agent) {
    return agent ? ManagerFindAgent(agent) : nullptr;
}

// Walks backwards so that removing an entry does not make the loop skip one.
void GhostWaterRemove(const CGhost* ghost) {
    for (unsigned i = s_ghostState.water.Count(); i-- > 0;)
        if (s_ghostState.water[i].ghost == ghost)
            s_ghostState.water.RemoveAt(i);
}

void GhostOnTrigger(CTrigger* trigger);

// Passes the ghost as the trigger's data for GhostOnTrigger and links the trigger to the ghost,
// which lets GhostRelease cancel it if the ghost goes first.
void AddTrigger(CGhost* ghost, uint32_t type, float delay) {
    CTrigger* t = AvTriggerCreateCallback(type, delay, reinterpret_cast<uintptr_t>(ghost), nullptr,
                                          GhostOnTrigger);
    if (t)
        ghost->triggers.LinkTail(t);
}

// Gives up what the ghost holds but leaves it on its list, so that AvGhostShutdown can call this
// while walking the active list. Pending triggers must be cancelled here, as their data points at
// a record that will be reused or deleted.
void GhostRelease(CGhost* ghost) {
    ghost->model = HandleCloseSafe(ghost->model);
    while (CTrigger* t = ghost->triggers.Head()) {
        while (IAgentView::ActionChar* a = t->m_actions.Head())
            AvCharActionFree(a);
        ghost->triggers.Unlink(t);
        AvTriggerCancel(t);
    }
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        GhostWaterRemove(ghost);
}

// Takes over the model handle, which GhostRelease later closes; callers that only borrow a model
// pass a duplicate. Lifetime 0 means the sequence's own length: with a 1.5 second sequence the end
// trigger is due after 1.5 seconds, while a lifetime of 3 gives 3 and -1 gives 0.
CGhost* GhostBuild(HModel model, uint32_t sequence, float lifetime, const Coord3f& position,
              uint32_t flags) {
    CGhost* ghost = s_ghostState.free.Head();
    if (ghost)
        s_ghostState.free.Unlink(ghost);
    else
        ghost = new CGhost;
    // A recycled record still holds its previous values, so they are reset here. The trigger list
    // needs no reset because GhostRelease emptied it.
    ghost->followed = 0;
    ghost->attachKey = 0;
    ghost->endCallback = nullptr;
    ghost->direction[0] = 1;
    ghost->direction[1] = 0;
    ghost->flags = flags;
    ghost->model = model;
    ghost->target = 0;
    ghost->position = position;
    s_ghostState.active.LinkTail(ghost);

    ASSERTMSG(!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT),
              "!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT)");
    // An unknown sequence falls back to index 0, which then also supplies the duration when the
    // lifetime is 0.
    int index = AvSeqFind(model, sequence, 1);
    if (index < 0)
        index = 0;
    if (lifetime == 0) {
        lifetime = AvSeqDuration(model, index);
        ModelPlaySequenceIndex(model, unsigned(index), GhostPLAY_OWN_LENGTH);
    } else {
        ModelPlaySequenceIndex(model, unsigned(index), GhostPLAY_FOR_LIFETIME);
    }
    // An endless ghost (or one given no usable time) lives until destroyed or faded out.
    if (std::isfinite(lifetime))
        AddTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, lifetime < 0 ? 0 : lifetime);
    return ghost;
}

void GhostStartDestruction(CGhost* ghost, CTrigger* trigger) {
    // Unlinked before the callback, so that a destroy from inside it does not cancel the trigger
    // now being handled.
    ghost->triggers.Unlink(trigger);
    if (ghost->endCallback)
        ghost->endCallback(ghost);
    // The record can still be compared here because a destroyed ghost is not put on the free list
    // until the next update. Were it freed at once, a callback that destroyed this ghost and
    // created another could get the same record back and look active.
    if (!AvGhostIsActive(ghost))
        return; // the callback destroyed it
    const float particles = ModelGetParticleDuration(ghost->model, true);
    if (particles > 0) {
        AddTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_FINAL, particles);
        ghost->flags |= GHOST_FLAG_FINISHING;
    } else {
        AvGhostDestroy(ghost);
    }
}

void GhostChangeSequence(CGhost* ghost, CTrigger* trigger) {
    while (IAgentView::ActionChar* a = trigger->m_actions.Head()) {
        if (a->code == AV_GHOST_ACTION_CHANGE_SEQUENCE)
            ModelPlaySequence(ghost->model, uint32_t(a->w[0]), 0);
        else
            LogMsg(LOG_ERROR, "Ghost: a sequence change carries an action of code %u",
                   unsigned(a->code));
        // Freed whatever its code, since the loop takes the head each time and ends only when the
        // list is empty.
        AvCharActionFree(a);
    }
    ghost->triggers.Unlink(trigger);
}

// Expects the trigger's data to be the ghost and the trigger to be on that ghost's list, because
// each handled kind unlinks it.
void GhostOnTrigger(CTrigger* trigger) {
    CGhost* ghost = reinterpret_cast<CGhost*>(trigger->m_data);
    switch (trigger->m_type) {
    case TRIGGER_TYPE_GHOST_DESTROY_START:
        GhostStartDestruction(ghost, trigger);
        break;
    case TRIGGER_TYPE_GHOST_DESTROY_FINAL:
        ghost->triggers.Unlink(trigger);
        AvGhostDestroy(ghost);
        break;
    case TRIGGER_TYPE_SEQUENCE_CHANGE:
        GhostChangeSequence(ghost, trigger);
        break;
    default:
        ASSERTMSG(false, "trigger->GetType() == TRIGGER_TYPE_GHOST_DESTROY_START || "
                         "trigger->GetType() == TRIGGER_TYPE_GHOST_DESTROY_FINAL || "
                         "trigger->GetType() == TRIGGER_TYPE_SEQUENCE_CHANGE");
    }
}

// The position of a view's end of a beam: the action point of the key, else the body's middle.
Coord3f GhostBeamEnd(const CAgentView* view, uint32_t key) {
    Coord3f p;
    if (AvGetActionPoint(view->m_model, key, &p))
        return p;
    // Height is subtracted because up is negative z: a body at z -100 with height 80 has its
    // middle at -140.
    return {view->m_position.x, view->m_position.y, view->m_position.z - 0.5f * view->Height()};
}

bool GhostAnimated(const CAgentView* view) {
    return view && view->m_model && (view->m_viewFlags & IAgentView::AV_VIEW_PREPARED);
}

// Tries the beam first, then the action point, then the agent's own position. A beam whose second
// agent is missing or not prepared thus sits at the first agent's action point. When the followed
// agent has no view, the ghost stays where it was last put.
void GhostFollow(CGhost* ghost) {
    ASSERTMSG(ghost->flags & GHOST_FLAG_FOLLOW_AGENT, "m_flags & GHOST_FLAG_FOLLOW_AGENT");
    const CAgentView* view = GhostViewOf(ghost->followed);
    if (!view)
        return;
    ghost->flags |= GHOST_FLAG_MOVED;
    bool placed = false;
    if (ghost->attachKey && GhostAnimated(view)) {
        const CAgentView* target =
            (ghost->flags & GHOST_FLAG_BEAM) ? GhostViewOf(ghost->target) : nullptr;
        Coord3f point;
        if (GhostAnimated(target)) {
            const Coord3f a = GhostBeamEnd(view, ghost->attachKey);
            const Coord3f b = GhostBeamEnd(target, ghost->attachKey);
            const float source[4] = {a.x, a.y, a.z, 0};
            const float end[4] = {b.x, b.y, b.z, 0};
            // The beam's ends reach the model as material parameters 1 and 2, so the ghost's own
            // position only needs to be that of the followed agent.
            ModelSetMaterialParam(ghost->model, 1, source);
            ModelSetMaterialParam(ghost->model, 2, end);
            ghost->position = view->m_position;
            placed = true;
        } else if (AvGetActionPoint(view->m_model, ghost->attachKey, &point)) {
            ghost->position = point;
            placed = true;
        }
    }
    if (!placed) {
        ghost->position = view->m_position;
        if (ghost->flags & GHOST_FLAG_CENTER_ON_BODY)
            ghost->position.z -= 0.5f * view->Height();
    }
    // Applied last, because it replaces the height chosen above and keeps only x and y from the
    // agent. At a water altitude of 0 the ghost sits at z -0.5.
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        ghost->position.z = MapGetWaterAltitude() - GhostWATER_DEPTH;
}

// Facing a target wins over copying the followed agent's direction. It must run after GhostFollow,
// as it measures from the ghost's new position. An offset of (3, 4) has length 5 and gives (0.6,
// 0.8).
void GhostFace(CGhost* ghost) {
    if (ghost->flags & GHOST_FLAG_FACE_TARGET) {
        if (const CAgentView* target = GhostViewOf(ghost->target)) {
            const float dx = target->m_position.x - ghost->position.x;
            const float dy = target->m_position.y - ghost->position.y;
            const float len = std::sqrt(dx * dx + dy * dy);
            ghost->direction[0] = len > 0 ? dx / len : 0;
            ghost->direction[1] = len > 0 ? dy / len : 0;
            ghost->flags |= GHOST_FLAG_MOVED;
        }
    } else if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT) {
        if (const CAgentView* view = GhostViewOf(ghost->followed)) {
            ghost->direction[0] = view->m_direction[0];
            ghost->direction[1] = view->m_direction[1];
            ghost->flags |= GHOST_FLAG_MOVED;
        }
    }
    // A target straight above or below leaves a zero vector, so the ghost falls back to the x axis
    // to keep a usable direction.
    if (ghost->direction[0] == 0 && ghost->direction[1] == 0)
        ghost->direction[0] = 1;
}

void GhostFreeList(CList<CGhost>* list) {
    while (CGhost* g = list->Head()) {
        list->Unlink(g);
        delete g;
    }
}

} // namespace avghost

using namespace avghost;

CGhost* AvGhostCreateAtPoint(const char16_t* fileName, uint32_t sequence, float lifetime,
                             const Coord3f& position, uint32_t flags) {
    // With the no-wait flag set, ModelPreload is not even called and creation goes ahead.
    if (!fileName || (!(flags & GHOST_FLAG_NO_PRELOAD_WAIT) && !ModelPreload(fileName)))
        return nullptr;
    HModel model = ModelCreate(fileName, position,
                               (flags & GHOST_FLAG_CREATE_SHARED) ? GhostCREATE_FLAGS_SHARED
                                                                  : GhostCREATE_FLAGS,
                               nullptr);
    if (!model)
        return nullptr;
    ModelSetRenderMode(model, GhostRENDER_MODE);
    return GhostBuild(model, sequence, lifetime, position, flags);
}

CGhost* AvGhostCreateFromModel(HModel model, uint32_t sequence, float lifetime,
                               const Coord3f& position, uint32_t flags) {
    if (!model)
        return nullptr;
    return GhostBuild(HandleDuplicate(model), sequence, lifetime, position, flags);
}

// Uses the agent only for the starting position; AvGhostAttach is needed to make the ghost follow
// it. Without a view the ghost is still made, with the origin as its position.
CGhost* AvGhostCreateOnAgent(HModel model, uint32_t sequence, float lifetime, uint32_t agent,
                             uint32_t flags) {
    if (!model)
        return nullptr;
    Coord3f position = {0, 0, 0};
    if (const CAgentView* view = GhostViewOf(agent)) {
        position = view->m_position;
        if (flags & GHOST_FLAG_CENTER_ON_BODY)
            position.z -= 0.5f * view->Height();
        ModelSetPositionOnly(model, position);
    }
    return GhostBuild(HandleDuplicate(model), sequence, lifetime, position, flags);
}

// The water flag must already be set at creation, since it is read here to enter the ghost in the
// water table.
void AvGhostAttach(CGhost* ghost, uint32_t agent) {
    ghost->followed = agent;
    ghost->attachKey = ModelGetLinkId(ghost->model);
    ghost->flags |= GHOST_FLAG_FOLLOW_AGENT | GHOST_FLAG_MOVED;
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        s_ghostState.water.Add({agent, ghost});
}

// Takes effect only on an attached ghost with a nonzero attach key, as GhostFollow is what draws
// the beam. The target field is shared with AvGhostFaceAgent, so the later call decides the agent.
void AvGhostLinkTo(CGhost* ghost, uint32_t agent) {
    ghost->target = agent;
    ghost->flags |= GHOST_FLAG_BEAM | GHOST_FLAG_MOVED;
}

void AvGhostFaceAgent(CGhost* ghost, uint32_t agent) {
    ghost->target = agent;
    ghost->flags |= GHOST_FLAG_FACE_TARGET | GHOST_FLAG_MOVED;
}

// Ends any facing of a target. On a ghost that follows an agent with a view, the next update
// overwrites this direction with the agent's.
void AvGhostSetDirection(CGhost* ghost, const float direction[2]) {
    ghost->direction[0] = direction[0];
    ghost->direction[1] = direction[1];
    ghost->flags = (ghost->flags & ~GHOST_FLAG_FACE_TARGET) | GHOST_FLAG_MOVED;
}

void AvGhostPlaySequence(CGhost* ghost, uint32_t sequence) {
    ModelPlaySequence(ghost->model, sequence, 0);
}

void AvGhostSetScale(CGhost* ghost, float scale) {
    if (scale != 0)
        ModelSetScale(ghost->model, scale);
}

void AvGhostSetTeamColour(CGhost* ghost, uint32_t team) {
    HGrTexture texture = nullptr;
    HGrTexture paired = nullptr;
    ModelGetTexture(ghost->model, 0, &texture, &paired);
    if (texture) {
        const ColorAdjust a = ConstColorGetTeamRecord(team);
        GrTextureAdjustColor(texture, a.offset, a.scale, a.hue, a.saturation, a.lightness);
    }
    HandleCloseSafe(texture);
    HandleCloseSafe(paired);
}

// Adds a trigger beside the lifetime's own and does not replace it: with 2 seconds left, a delay
// of 5 still lets destruction start after 2.
void AvGhostFadeOut(CGhost* ghost, float delay) {
    GhostWaterRemove(ghost);
    AddTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, delay);
}

// The ghost must be on the active list. The end callback is not called on this path.
void AvGhostDestroy(CGhost* ghost) {
    GhostRelease(ghost);
    s_ghostState.active.Unlink(ghost);
    s_ghostState.destroyed.LinkTail(ghost);
}

CGhost* AvGhostFindWater(uint32_t agent) {
    for (const GhostWaterEntry& e : s_ghostState.water)
        if (e.agent == agent)
            return e.ghost;
    return nullptr;
}

bool AvGhostUpdateAll(float dt, CArray<HGrModel>* renderList) {
    // Done before anything else, so records destroyed since the last update become reusable only
    // now.
    while (CGhost* g = s_ghostState.destroyed.Head()) {
        s_ghostState.destroyed.Unlink(g);
        s_ghostState.free.LinkTail(g);
    }
    const unsigned before = renderList->Count();
    for (CGhost* g = s_ghostState.active.Head(); g; g = s_ghostState.active.Next(g)) {
        if (g->flags & GHOST_FLAG_FOLLOW_AGENT)
            GhostFollow(g);
        GhostFace(g);
        if (g->flags & GHOST_FLAG_MOVED)
            ModelSetPosition(g->model, g->position, {g->direction[0], g->direction[1], 0});
        ModelPrepareRender(g->model, dt, renderList, g->flags & GHOST_FLAG_FINISHING);
        // Cleared after drawing, so a ghost that neither follows nor faces anyone is not
        // repositioned again until a setter marks it.
        g->flags &= ~GHOST_FLAG_MOVED;
    }
    return renderList->Count() > before;
}

// Only active ghosts need releasing, because those on the other two lists went through
// GhostRelease when they were destroyed.
void AvGhostShutdown() {
    for (CGhost* g = s_ghostState.active.Head(); g; g = s_ghostState.active.Next(g))
        GhostRelease(g);
    GhostFreeList(&s_ghostState.active);
    GhostFreeList(&s_ghostState.destroyed);
    GhostFreeList(&s_ghostState.free);
    s_ghostState.water.Reallocate(0, 0);
}

unsigned AvGhostCount() {
    return ListCountNodes(s_ghostState.active);
}

// Compares addresses without reading through the argument.
bool AvGhostIsActive(const CGhost* ghost) {
    for (const CGhost* g = s_ghostState.active.Head(); g; g = s_ghostState.active.Next(g))
        if (g == ghost)
            return true;
    return false;
}
