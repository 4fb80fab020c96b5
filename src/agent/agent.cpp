/*
 * Keeps agents in two parallel worlds, one synchronised and one predicted, inside a context held
 * in a property slot. Each world stores its agents in an array indexed by id, next to a timer
 * queue whose time is that world's clock. Creation fills either world, but only the synchronised
 * one runs the class factory and posts notifications. The movement calls and most getters work on
 * the predicted agent, and the update advances the predicted clock. Class definitions must be
 * registered before synchronised agents that use them are created.
 */
#include "agent/agent.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "agent/agent_local.h"
#include "agent/agentmsg.h"
#include "agent/path/pathfront.h"

#include <cmath>

namespace {

uintptr_t ContextCreate() {
    return reinterpret_cast<uintptr_t>(new AgentContext);
}

// Frees both worlds' agents, then the context that holds their arrays and queues.
void ContextDestroy(uintptr_t value) {
    AgentContext* context = reinterpret_cast<AgentContext*>(value);
    // Agents still alive at the end go without their notifications.
    for (uint32_t w = 0; w < AGENT_WORLDS; ++w)
        for (CAgent*& agent : context->world[w].agentArray)
            if (agent) {
                // A queued agent is taken out of its own world's queue first, or the queue would
                // keep a pointer to freed memory.
                if (agent->IsQueued())
                    context->world[w].timerQueue.Remove(agent);
                // The flags change before the delete, so that code reached from the destructor
                // sees an agent that is going away and no longer in the world.
                agent->m_flags =
                    (agent->m_flags | INTERNAL_FLAG_DESTROYING) & ~INTERNAL_FLAG_IN_WORLD;
                delete agent;
            }
    delete context;
}

// Limits a turning rate to between pi/100 and 20 pi: 0.001 becomes 0.0314 and 100 becomes 62.83,
// while 3 passes unchanged.
float ClampRate(float rate) {
    return rate < 0.03141593f ? 0.03141593f : rate > 62.831856f ? 62.831856f : rate;
}

constexpr AgentMsgContextProcs AGENT_CONTEXT_PROCS = {
    .create = ContextCreate,
    .destroy = ContextDestroy,
};

} // namespace

void AgentInit() {
    AgentMsgContextInstall(&AGENT_CONTEXT_PROCS);
    AgentInstallMessageHandlers(true);
    PathRegisterMapChunks();
}

// Undoes AgentInit in reverse order, so the context procedures outlast the handlers and chunk
// procedures installed after them.
void AgentShutdown() {
    PathUnregisterMapChunks();
    AgentInstallMessageHandlers(false);
    AgentMsgContextInstall(nullptr);
}

AgentContext* AgentGetContext() {
    return reinterpret_cast<AgentContext*>(PropContextGetSlot(PROP_SLOT_AGENT));
}

// Null for id 0, which names no agent, for an id past the end of the array and for an empty slot.
// The world index is not checked.
CAgent* AgentLookup(AgentContext* context, uint32_t world, uint32_t id) {
    const CArray<CAgent*>& array = context->world[world].agentArray;
    return id && id < array.Count() ? array[id] : nullptr;
}

// For callers that need the agent to exist: they use the result without a test of their own. An
// agent being destroyed is still found while its slot holds it.
CAgent* AgentFind(AgentContext* context, uint32_t world, uint32_t id) {
    CAgent* agent = AgentLookup(context, world, id);
    ASSERTMSG(agent, "agent");
    return agent;
}

// Returns false only when a synchronised agent's definition has no factory, and by then nothing
// has been changed. The id must be free in that world.
bool AgentCreate(AgentContext* context, uint32_t world, const AgentCreateArgs& a) {
    ASSERT(a.id && a.id < AGENT_MAX_ID);
    ASSERT(a.teamRadius <= a.radius);
    AgentNotifyFunc func = nullptr;
    uintptr_t data = 0;
    if (world == WORLD_SYNC) {
        ASSERT(a.def && a.def < AGENT_MAX_DEF_COUNT);
        AgentClassFactoryFunc factory = context->def[a.def].classFactoryFunc;
        if (!factory)
            return false;
        // Of what the factory fills in, only the callback and the owner data are kept; the first
        // and third radii must stay zero.
        float radii[3] = {};
        uint32_t masks[3] = {};
        factory(a.id, a.param, 0, &func, &data, radii, masks);
        ASSERT(func && radii[0] == 0.0f && radii[2] == 0.0f);
    }
    CArray<CAgent*>& array = context->world[world].agentArray;
    // Grows the array just far enough to hold the id and clears the new slots, since null marks a
    // free one. With 4 entries and id 10, the count becomes 11 and slots 4 to 10 are nulled.
    if (array.Count() <= a.id) {
        const unsigned old = array.Count();
        array.SetCount(a.id + 1);
        for (unsigned i = old; i < array.Count(); ++i)
            array[i] = nullptr;
    }
    ASSERT(!array[a.id]);
    CAgent* agent = new CAgent(context, world, a.id);
    array[a.id] = agent;
    agent->param = a.param;
    agent->agentDef = a.def;
    // Only the low 16 bits come from the caller; the internal state bits above them are set by the
    // agent code itself.
    agent->m_flags = a.flags & AGENT_FLAGS_PUBLIC;
    agent->direction[0] = a.direction[0];
    agent->direction[1] = a.direction[1];
    agent->facing = a.facing & AGENT_FACING_MASK;
    agent->maxSpeed = a.maxSpeed;
    agent->moveSpeed = a.moveSpeed;
    agent->m_boundingRadius = a.radius;
    agent->teamToken = a.team;
    agent->m_teamRadius = a.teamRadius;
    if (world == WORLD_SYNC) {
        // Registered before the post, so that the created notice finds this id's callback and
        // owner data in place.
        NotifyRegister(context, a.id, func, data);
        NotifyPost(context, AGENT_NOTIFY_CREATED, a.id, 0, 0);
    }
    // An agent with an invalid position still exists and the call succeeds, but it stays out of
    // the world, without a place or motion.
    if (AgentPointValid(a.position)) {
        agent->m_flags |= INTERNAL_FLAG_IN_WORLD;
        agent->lastPathablePoint = agent->m_point = a.position;
        agent->m_time = a.time;
        // A stop time of zero means the agent is standing. Otherwise it joins a movement already
        // under way, and a segment end that differs from the target in x, y or plane marks a
        // detour by way of that point.
        if (a.stopMovement) {
            agent->avoidCount = a.avoidCount;
            agent->velocity[0] = a.velocity[0];
            agent->velocity[1] = a.velocity[1];
            agent->m_segmentPoint = a.segment;
            agent->m_targetPoint = a.target;
            agent->targetAgent = a.targetAgent;
            agent->m_timeStopMovement = a.stopMovement;
            if (a.segment.x != a.target.x || a.segment.y != a.target.y ||
                a.segment.plane != a.target.plane)
                agent->m_flags |= INTERNAL_FLAG_DETOUR_SEGMENT;
        }
        if (a.stopRotation)
            agent->m_timeStopRotation = a.stopRotation;
        // Comes last, when the position, clock and motion are all filled in.
        agent->PlaceInWorld();
    }
    return true;
}

// Definition 0 is refused, as it is in AgentCreate. Registering a definition again replaces its
// factory for agents created later.
void AgentRegisterDef(uint32_t agentDef, AgentClassFactoryFunc factory) {
    ASSERT(agentDef >= 1 && agentDef < AGENT_MAX_DEF_COUNT);
    AgentContext* context = AgentGetContext();
    context->def[agentDef] = AgentDef{factory, 56.0f};
}

// The elapsed time is first turned into a step for the predicted clock, and the tracks are
// reconciled before that clock moves. The synchronised queue is not advanced here.
int AgentUpdate(uint32_t elapsedMs) {
    AgentContext* context = AgentGetContext();
    ASSERT(int32_t(elapsedMs) >= 0);
    const uint32_t step = TrackRateStep(context, elapsedMs);
    TrackReconcile(context);
    context->world[WORLD_PREDICTED].timerQueue.Advance(step);
    return -1;
}

// Begins the destruction of every agent in both worlds. With runUpdate, a zero-length update runs
// before it and another after it, the latter while the clearing count is still raised.
void AgentClearContext(bool runUpdate) {
    AgentContext* context = AgentGetContext();
    if (runUpdate)
        AgentUpdate(0);
    ++context->apiClearing;
    for (uint32_t w = 0; w < AGENT_WORLDS; ++w) {
        CArray<CAgent*>& array = context->world[w].agentArray;
        // Walks down from the highest id and stops at 1: a count of 5 visits 4, 3, 2 and 1, and an
        // empty array visits nothing.
        for (uint32_t id = array.Count(); id-- > 1;)
            if (array[id])
                array[id]->BeginDestroy();
    }
    if (runUpdate)
        AgentUpdate(0);
    ASSERT(context->apiClearing > 0);
    --context->apiClearing;
}

// Widens the map rectangle by 1024 on each side and sizes both worlds' cell maps from the result.
void AgentSetWorldRect(const AgentRect& rect) {
    AgentContext* context = AgentGetContext();
    const AgentRect grown{rect.x0 - 1024.0f, rect.y0 - 1024.0f, rect.x1 + 1024.0f,
                          rect.y1 + 1024.0f};
    context->worldDims = grown;
    // Cell coordinates are signed bytes.
    auto cell = [](float v, int32_t add) {
        // Clamped while still a float, so a far coordinate cannot overflow the conversion to an
        // integer.
        const float c = std::floor(v / AGENT_CELL_SIZE) + float(add);
        return int32_t(c < -128 ? -128 : c > 127 ? 127 : c);
    };
    // The upper edges take one cell more than the one they fall in: an edge in cell 5 gives 6.
    const AgentCellRect dims{cell(grown.x0, 0), cell(grown.y0, 0), cell(grown.x1, 1),
                             cell(grown.y1, 1)};
    // The cell rectangles agents hold belong to the old dimensions, so they are emptied along with
    // the change.
    for (AgentWorld& world : context->world) {
        world.map.SetDims(dims);
        for (CAgent* agent : world.agentArray)
            if (agent)
                agent->bodyRect = agent->reachRect = AgentCellRect{0, 0, 0, 0};
    }
}

void AgentSuppressSyncWarnings() {
    AgentGetContext()->suppressSyncWarnings = true;
}

// False as soon as destruction has begun, even while the agent still occupies its slot.
bool AgentIsValid(uint32_t agentId) {
    CAgent* agent = AgentLookup(AgentGetContext(), WORLD_PREDICTED, agentId);
    return agent && !(agent->m_flags & INTERNAL_FLAG_DESTROYING);
}

// Reads the synchronised world, unlike the position getters. The notify table is a separate array
// that may be shorter than the agents', so its bound is checked too; on failure both outputs are
// zero.
bool AgentGetDefAndData(uint32_t agentId, uint32_t* agentDef, uintptr_t* agentData) {
    AgentContext* context = AgentGetContext();
    CAgent* agent = AgentLookup(context, WORLD_SYNC, agentId);
    const CArray<AgentNotifyEntry>& table = context->notifyQueue.table;
    if (!agent || agentId >= table.Count()) {
        *agentDef = 0;
        *agentData = 0;
        return false;
    }
    *agentDef = agent->agentDef;
    *agentData = table[agentId].data;
    return true;
}

// Worked out for the agent's current time, since the stored point is only where its motion was
// last set.
void AgentGetPosition(AgentPoint* out, uint32_t agentId) {
    CAgent* agent = AgentFind(AgentGetContext(), WORLD_PREDICTED, agentId);
    *out = agent->PointAt(agent->Now());
}

void AgentGetPositionXy(float* x, float* y, uint32_t agentId) {
    AgentPoint p;
    AgentGetPosition(&p, agentId);
    *x = p.x;
    *y = p.y;
}

void AgentGetDirection(float out[2], uint32_t agentId) {
    CAgent* agent = AgentFind(AgentGetContext(), WORLD_PREDICTED, agentId);
    agent->DirectionAt(agent->Now(), out);
}

// The stored velocity, with no evaluation against the clock.
void AgentGetVelocity(float out[2], uint32_t agentId) {
    CAgent* agent = AgentFind(AgentGetContext(), WORLD_PREDICTED, agentId);
    out[0] = agent->velocity[0];
    out[1] = agent->velocity[1];
}

uint32_t AgentGetTeamToken(uint32_t agentId) {
    return AgentFind(AgentGetContext(), WORLD_PREDICTED, agentId)->teamToken;
}

uint32_t AgentGetTime() {
    return AgentGetContext()->world[WORLD_SYNC].timerQueue.time;
}

uint32_t AgentGetPredictedTime() {
    return AgentGetContext()->world[WORLD_PREDICTED].timerQueue.time;
}

// The target must be valid and inside the world, and the agent must exist in the predicted world.
void AgentMoveTo(uint32_t agentId, const AgentPoint& target, float moveSpeed, uint32_t facing,
                 uint32_t notifyParam) {
    AgentContext* context = AgentGetContext();
    CAgent* agent = AgentFind(context, WORLD_PREDICTED, agentId);
    ASSERT(AgentPointValid(target) && AgentInsideWorld(context, target.x, target.y));
    ASSERT(moveSpeed >= AGENT_MIN_MOVE_SPEED && moveSpeed <= AGENT_MAX_MOVE_SPEED);
    TrackMarkControlled(context, agentId);
    // Speed and facing are set only when one of them differs; facing is compared by its low four
    // bits, so 0x13 matches a stored 3.
    if (moveSpeed != agent->moveSpeed || (facing & AGENT_FACING_MASK) != agent->facing)
        agent->SetMoveSpeed(moveSpeed, facing);
    // Stored before the move starts, so a notice raised during the call already finds the new
    // parameter.
    agent->moveNotifyParam = notifyParam;
    agent->Move(target, 0, -1);
}

void AgentSetFacing(uint32_t agentId, const float direction[2], uint32_t facingMode) {
    ASSERT(facingMode <= AGENT_FACING_MASK);
    AgentContext* context = AgentGetContext();
    CAgent* agent = AgentFind(context, WORLD_PREDICTED, agentId);
    TrackMarkControlled(context, agentId);
    agent->SetFacing(direction, facingMode);
}

// The target is an angle from -pi to pi, or an infinity, which the check lets through. The rate
// must be positive and is then clamped.
void AgentRotateTo(uint32_t agentId, float targetAngle, float rotationRate, uint32_t notifyParam) {
    CAgent* agent = AgentFind(AgentGetContext(), WORLD_PREDICTED, agentId);
    ASSERT(rotationRate > 0);
    ASSERT(std::isinf(targetAngle) || (targetAngle >= -3.1415927f && targetAngle <= 3.1415927f));
    agent->rotateNotifyParam = notifyParam;
    agent->RotateTo(targetAngle, ClampRate(rotationRate));
}

void AgentStopMoving(uint32_t agentId, uint32_t notifyParam) {
    CAgent* agent = AgentFind(AgentGetContext(), WORLD_PREDICTED, agentId);
    agent->moveNotifyParam = notifyParam;
    agent->Stop();
}

// The parameter is replaced even for an agent outside the world, whose rotation is then left
// alone.
void AgentStopRotating(uint32_t agentId, uint32_t notifyParam) {
    CAgent* agent = AgentFind(AgentGetContext(), WORLD_PREDICTED, agentId);
    agent->rotateNotifyParam = notifyParam;
    if (agent->InWorld())
        agent->StopRotating();
}
