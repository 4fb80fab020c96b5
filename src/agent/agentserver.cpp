// The server's agent messages. Every id, position and value a message carries is checked: a
// message that names no agent, an id beyond the arrays' bound, a position outside the world or
// an unusable speed is dropped with one log line instead of being trusted.
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "agent/agent_local.h"
#include "agent/agentmsg.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Returns true so that a handler can end with return Drop(...). The handlers here give the same
// result for a dropped message as for one they applied, so the log line is what tells them apart.
bool Drop(uint32_t msgId, uint32_t agentId, const char* why) {
    LogMsg(LOG_ERROR, "Agent message 0x%x dropped: %s (agent %u)", msgId, why, agentId);
    return true;
}

// Both copies of an agent, or false (logged) when either is missing.
bool Both(AgentContext* c, uint32_t msgId, uint32_t agentId, CAgent** sync, CAgent** predicted) {
    *sync = AgentLookup(c, WORLD_SYNC, agentId);
    *predicted = AgentLookup(c, WORLD_PREDICTED, agentId);
    // Tests the flag on the sync copy alone, which is enough as Destroy starts both copies
    // together. Until DeliverPass deletes the pair, later messages for the id are dropped as if
    // the agent were gone.
    if (*sync && *predicted && !((*sync)->m_flags & INTERNAL_FLAG_DESTROYING))
        return true;
    Drop(msgId, agentId, "no such agent");
    return false;
}

// Finiteness is tested first, so AgentInsideWorld gets no NaN or infinity to compare.
bool PointOk(AgentContext* c, float x, float y) {
    return std::isfinite(x) && std::isfinite(y) && AgentInsideWorld(c, x, y);
}

// Ten minutes in milliseconds, far below the 2^31 at which AgentTimerQueue::Advance would assert
// on a negative step.
constexpr uint32_t AGENT_MAX_TIME_ADVANCE_MS = 600000;

// Moves the sync clock by the server's step, then compares it with the predicted clock, which
// normally runs on its own between these messages. A small difference is only recorded in
// syncLeadMs.
bool TimeAdvance(const void* record, uintptr_t) {
    const AgentMsgTime* m = static_cast<const AgentMsgTime*>(record);
    AgentContext* c = AgentGetContext();
    if (int32_t(m->time) < 0)
        return Drop(m->id, 0, "negative elapsed time");
    // Every timer catches up period by period: an advance of days would keep the client busy
    // for minutes. Servers advance the clock in ticks; a longer step is taken as the most the
    // event clock takes at once.
    uint32_t elapsed = m->time;
    if (elapsed > AGENT_MAX_TIME_ADVANCE_MS) {
        LogMsg(LOG_ERROR, "Agent message 0x%x: an advance of %u ms taken as %u ms", unsigned(m->id),
               unsigned(elapsed), unsigned(AGENT_MAX_TIME_ADVANCE_MS));
        elapsed = AGENT_MAX_TIME_ADVANCE_MS;
    }
    c->world[WORLD_SYNC].timerQueue.Advance(elapsed);
    c->sinceServerTimeMs = 0;
    // The unsigned difference is read as signed, so it stays right when either clock wraps past
    // 2^32. A positive lead means the sync clock is ahead.
    const int32_t lead =
        int32_t(c->world[WORLD_SYNC].timerQueue.time - c->world[WORLD_PREDICTED].timerQueue.time);
    c->syncLeadMs = lead;
    if (lead < -10000) {
        c->world[WORLD_PREDICTED].timerQueue.Advance(0x7FFFFFFF);
        c->syncLeadMs = 0;
    } else if (lead > 1000) {
        // A predicted clock over a second behind catches up in one go. With sync at 5000 and
        // predicted at 3500 the lead is 1500, so predicted runs its timers up to 5000 and the lead
        // becomes 0. At a lead of 400 it would stay put.
        c->world[WORLD_PREDICTED].timerQueue.Advance(uint32_t(lead));
        c->syncLeadMs = 0;
    }
    NotifyDeliver(c);
    return true;
}

// Puts both clocks on the server's value without firing a timer. SetTime shifts the pending
// targets along, so each timer keeps its remaining delay. Any value is accepted because clock
// arithmetic wraps.
bool TimeSet(const void* record, uintptr_t) {
    const AgentMsgTime* m = static_cast<const AgentMsgTime*>(record);
    AgentContext* c = AgentGetContext();
    // Notifications posted under the old time go out before the clocks jump.
    if (!NotifyIsEmpty(c))
        NotifyDeliver(c);
    c->syncLeadMs = 0;
    c->sinceServerTimeMs = 0;
    c->world[WORLD_PREDICTED].timerQueue.SetTime(m->time);
    c->world[WORLD_SYNC].timerQueue.SetTime(m->time);
    return true;
}

// Checks the whole record before building anything, then creates the sync copy and the predicted
// copy from one argument block. Only the two end times differ between them.
bool Create(const void* record, uintptr_t) {
    const AgentMsgCreate* m = static_cast<const AgentMsgCreate*>(record);
    AgentContext* c = AgentGetContext();
    if (!m->agentId || m->agentId >= AGENT_MAX_ID)
        return Drop(m->id, m->agentId, "agent id out of range");
    if (AgentLookup(c, WORLD_SYNC, m->agentId) || AgentLookup(c, WORLD_PREDICTED, m->agentId))
        return Drop(m->id, m->agentId, "agent exists");
    // The bound on def comes before the table lookup, which would otherwise read past c->def.
    if (!m->def || m->def >= AGENT_MAX_DEF_COUNT || !c->def[m->def].classFactoryFunc)
        return Drop(m->id, m->agentId, "unknown definition");
    if (!PointOk(c, m->position[0], m->position[1]))
        return Drop(m->id, m->agentId, "position outside the world");
    // An end time of 0 means the agent stands still. Target, segment end and velocity are then
    // copied without being checked, so they have a meaning only when this is true.
    const bool moving = m->moveEndTime != 0;
    if (moving && (!PointOk(c, m->target[0], m->target[1]) ||
                   !PointOk(c, m->segmentEnd[0], m->segmentEnd[1]) ||
                   !std::isfinite(m->velocity[0]) || !std::isfinite(m->velocity[1])))
        return Drop(m->id, m->agentId, "movement outside the world");
    // Written as !(x >= 0) because a NaN fails every comparison and is rejected that way; x < 0
    // would let it pass. An infinite teamRadius needs no test of its own, as it exceeds the finite
    // radius.
    if (!(m->maxSpeed >= 0) || !std::isfinite(m->maxSpeed) ||
        !(m->moveSpeed >= AGENT_MIN_MOVE_SPEED && m->moveSpeed <= AGENT_MAX_MOVE_SPEED) ||
        !(m->radius >= 0) || !std::isfinite(m->radius) || !(m->teamRadius >= 0) ||
        m->teamRadius > m->radius || !std::isfinite(m->direction[0]) ||
        !std::isfinite(m->direction[1]))
        return Drop(m->id, m->agentId, "invalid values");

    AgentCreateArgs a{};
    a.id = m->agentId;
    a.param = m->serverData;
    a.def = m->def;
    a.flags = m->flags;
    a.position = AgentPoint{m->position[0], m->position[1], m->plane, 0};
    a.direction[0] = m->direction[0];
    a.direction[1] = m->direction[1];
    a.facing = m->facing;
    a.maxSpeed = m->maxSpeed;
    a.moveSpeed = m->moveSpeed;
    a.radius = m->radius;
    a.team = m->team;
    a.teamRadius = m->teamRadius;
    a.stopMovement = m->moveEndTime;
    a.stopRotation = m->rotateEndTime;
    a.time = m->time;
    a.avoidCount = m->detourCount;
    a.velocity[0] = m->velocity[0];
    a.velocity[1] = m->velocity[1];
    a.target = AgentPoint{m->target[0], m->target[1], m->targetPlane, 0};
    a.targetAgent = m->targetAgentId;
    a.segment = AgentPoint{m->segmentEnd[0], m->segmentEnd[1], m->segmentEndPlane, 0};
    // The sync copy goes first, so a failure leaves no predicted copy without its partner, which
    // Both would refuse from then on.
    if (!AgentCreate(c, WORLD_SYNC, a))
        return Drop(m->id, m->agentId, "unknown definition");
    // How far the predicted clock is ahead of the sync clock, modulo 2^32. A clock that is behind
    // gives a large value that still adds up correctly.
    const uint32_t offset =
        c->world[WORLD_PREDICTED].timerQueue.time - c->world[WORLD_SYNC].timerQueue.time;
    // Moves a server time onto the predicted clock. With sync at 10000 and predicted at 10400, an
    // end at 12000 becomes 12400, 2000 ms away on both clocks. 0 stays 0 as it means no end time,
    // and a sum that wraps to 0 becomes 1 for the same reason.
    auto shift = [offset](uint32_t t) { return t ? (t + offset ? t + offset : 1) : 0; };
    a.stopMovement = shift(a.stopMovement);
    a.stopRotation = shift(a.stopRotation);
    AgentCreate(c, WORLD_PREDICTED, a);
    NotifyDeliver(c);
    return true;
}

// Only starts the removal. The objects are deleted in DeliverPass, after the agent's callback has
// seen AGENT_NOTIFY_DESTROYED.
bool Destroy(const void* record, uintptr_t) {
    const AgentMsgAgent* m = static_cast<const AgentMsgAgent*>(record);
    AgentContext* c = AgentGetContext();
    CAgent *sync, *predicted;
    if (!Both(c, m->id, m->agentId, &sync, &predicted))
        return true;
    sync->BeginDestroy();
    predicted->BeginDestroy();
    // May delete both copies, so sync and predicted must not be used after this call.
    NotifyDeliver(c);
    return true;
}

// Passes a server value to the agent's callback as AGENT_NOTIFY_MESSAGE. Agent id 0 names no agent
// but asks for the whole context to be cleared.
bool Notify(const void* record, uintptr_t) {
    const AgentMsgValue* m = static_cast<const AgentMsgValue*>(record);
    AgentContext* c = AgentGetContext();
    if (!m->agentId) {
        AgentClearContext(false);
        return true;
    }
    CAgent* sync = AgentLookup(c, WORLD_SYNC, m->agentId);
    // NotifyPost asserts that the sync copy exists, so an unknown id has to be stopped here. It is
    // passed over without a log line.
    if (sync) {
        NotifyPost(c, AGENT_NOTIFY_MESSAGE, m->agentId, 0, m->value);
        NotifyDeliver(c);
    }
    return true;
}

// The float's bit pattern, copied with memcpy since reading it through a uint32_t pointer would
// break the aliasing rules.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Compares the sync copy with a checksum from the server and at most logs a mismatch; no agent is
// corrected. The predicted copy plays no part, so it is not looked up.
bool PositionCheck(const void* record, uintptr_t) {
    const AgentMsgValue* m = static_cast<const AgentMsgValue*>(record);
    AgentContext* c = AgentGetContext();
    CAgent* sync = AgentLookup(c, WORLD_SYNC, m->agentId);
    if (!sync)
        return Drop(m->id, m->agentId, "no such agent");
    // The comparison is exact to the bit, so even a last-digit rounding difference, or -0.0
    // against 0.0, counts as a mismatch. At x 1.0, y 2.0, plane 0 and no velocity the value is
    // 0x3F800000 ^ 0x40000000 = 0x7F800000.
    const uint32_t check = Bits(sync->m_point.x) ^ Bits(sync->m_point.y) ^ sync->m_point.plane ^
                           Bits(sync->velocity[0]) ^ Bits(sync->velocity[1]);
    if (check != m->value && !c->suppressSyncWarnings)
        LogMsg(LOG_ERROR, "Agent %u position out of sync with server", m->agentId);
    return true;
}

bool SetParam(const void* record, uintptr_t) {
    const AgentMsgValue* m = static_cast<const AgentMsgValue*>(record);
    AgentContext* c = AgentGetContext();
    CAgent *sync, *predicted;
    if (Both(c, m->id, m->agentId, &sync, &predicted)) {
        sync->param = predicted->param = m->value;
        NotifyDeliver(c);
    }
    return true;
}

// Sets the facing at once, without a timed turn as in RotateTo.
bool SetDirection(const void* record, uintptr_t) {
    const AgentMsgSetDirection* m = static_cast<const AgentMsgSetDirection*>(record);
    AgentContext* c = AgentGetContext();
    CAgent *sync, *predicted;
    if (!Both(c, m->id, m->agentId, &sync, &predicted))
        return true;
    if (!std::isfinite(m->direction[0]) || !std::isfinite(m->direction[1]))
        return Drop(m->id, m->agentId, "invalid direction");
    sync->SetFacing(m->direction, m->facing & AGENT_FACING_MASK);
    // An agent under local control keeps its predicted facing, so the server's older view does not
    // turn it back. StopRotating and RotateTo make the same exception.
    if (!TrackIsControlled(c, m->agentId))
        predicted->SetFacing(m->direction, m->facing & AGENT_FACING_MASK);
    NotifyDeliver(c);
    return true;
}

bool SetFlags(const void* record, uintptr_t) {
    const AgentMsgValue* m = static_cast<const AgentMsgValue*>(record);
    AgentContext* c = AgentGetContext();
    CAgent *sync, *predicted;
    if (!Both(c, m->id, m->agentId, &sync, &predicted))
        return true;
    // Both copies must be in the world, so the flags never change on just one of them.
    if (!sync->InWorld() || !predicted->InWorld())
        return Drop(m->id, m->agentId, "agent not in the world");
    sync->SetFlags(m->value);
    predicted->SetFlags(m->value);
    NotifyDeliver(c);
    return true;
}

bool SetMaxSpeed(const void* record, uintptr_t) {
    const AgentMsgSetMaxSpeed* m = static_cast<const AgentMsgSetMaxSpeed*>(record);
    AgentContext* c = AgentGetContext();
    CAgent *sync, *predicted;
    if (!Both(c, m->id, m->agentId, &sync, &predicted))
        return true;
    // Zero is a valid maximum speed; NaN, negative and infinite values are not.
    if (!(m->maxSpeed >= 0) || !std::isfinite(m->maxSpeed))
        return Drop(m->id, m->agentId, "invalid speed");
    sync->SetMaxSpeed(m->maxSpeed);
    predicted->SetMaxSpeed(m->maxSpeed);
    NotifyDeliver(c);
    return true;
}

// Halts both copies, with no exception for a locally controlled agent.
bool StopMoving(const void* record, uintptr_t) {
    const AgentMsgAgent* m = static_cast<const AgentMsgAgent*>(record);
    AgentContext* c = AgentGetContext();
    CAgent *sync, *predicted;
    if (!Both(c, m->id, m->agentId, &sync, &predicted))
        return true;
    sync->Stop();
    predicted->Stop();
    NotifyDeliver(c);
    return true;
}

// Serves both AGENT_MSG_MOVE_TO and AGENT_MSG_MOVE_TO_EX, and moves the sync copy alone. The
// predicted copy gets no order from here.
bool MoveTo(const void* record, uintptr_t) {
    const AgentMsgMoveTo* m = static_cast<const AgentMsgMoveTo*>(record);
    AgentContext* c = AgentGetContext();
    CAgent *sync, *predicted;
    if (!Both(c, m->id, m->agentId, &sync, &predicted))
        return true;
    if (!PointOk(c, m->target[0], m->target[1]))
        return Drop(m->id, m->agentId, "target outside the world");
    if (!sync->InWorld())
        return Drop(m->id, m->agentId, "agent not in the world");
    // The target agent is read only from the extended message; for the plain one it is 0, no
    // target.
    const uint32_t targetAgent = m->id == AGENT_MSG_MOVE_TO_EX ? m->targetAgentId : 0;
    sync->Move(AgentPoint{m->target[0], m->target[1], m->targetPlane, 0}, targetAgent, m->plane);
    NotifyDeliver(c);
    return true;
}

bool SetMoveSpeed(const void* record, uintptr_t) {
    const AgentMsgSetMoveSpeed* m = static_cast<const AgentMsgSetMoveSpeed*>(record);
    AgentContext* c = AgentGetContext();
    CAgent *sync, *predicted;
    if (!Both(c, m->id, m->agentId, &sync, &predicted))
        return true;
    if (!(m->moveSpeed >= AGENT_MIN_MOVE_SPEED && m->moveSpeed <= AGENT_MAX_MOVE_SPEED))
        return Drop(m->id, m->agentId, "invalid speed");
    // As in MoveTo, only the sync copy is told. The range test above also rejects NaN.
    sync->SetMoveSpeed(m->moveSpeed, m->facing);
    NotifyDeliver(c);
    return true;
}

// Places both copies at the same point, locally controlled or not. The agent need not be in the
// world beforehand, unlike for MoveTo or RotateTo.
bool Teleport(const void* record, uintptr_t) {
    const AgentMsgTeleport* m = static_cast<const AgentMsgTeleport*>(record);
    AgentContext* c = AgentGetContext();
    CAgent *sync, *predicted;
    if (!Both(c, m->id, m->agentId, &sync, &predicted))
        return true;
    if (!PointOk(c, m->position[0], m->position[1]))
        return Drop(m->id, m->agentId, "position outside the world");
    const AgentPoint point{m->position[0], m->position[1], m->plane, 0};
    // The track is let go before the jump, so the agent is no longer held to a path recorded from
    // its old place.
    AgentTrackRelease(m->agentId);
    for (CAgent* agent : {sync, predicted}) {
        // The flags change before the Teleport call, so that it already runs on an agent that is
        // in the world and not stale.
        agent->m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
        agent->m_flags |= INTERNAL_FLAG_IN_WORLD;
        agent->Teleport(point);
    }
    NotifyDeliver(c);
    return true;
}

bool StopRotating(const void* record, uintptr_t) {
    const AgentMsgAgent* m = static_cast<const AgentMsgAgent*>(record);
    AgentContext* c = AgentGetContext();
    CAgent *sync, *predicted;
    if (!Both(c, m->id, m->agentId, &sync, &predicted))
        return true;
    // Each copy is tested by itself and skipped quietly when out of the world, where RotateTo
    // drops the whole message.
    if (sync->InWorld())
        sync->StopRotating();
    if (predicted->InWorld() && !TrackIsControlled(c, m->agentId))
        predicted->StopRotating();
    NotifyDeliver(c);
    return true;
}

// Starts a timed turn towards an angle in radians, at a rate brought into a fixed range.
bool RotateTo(const void* record, uintptr_t) {
    const AgentMsgRotateTo* m = static_cast<const AgentMsgRotateTo*>(record);
    AgentContext* c = AgentGetContext();
    CAgent *sync, *predicted;
    if (!Both(c, m->id, m->agentId, &sync, &predicted))
        return true;
    const float a = m->targetAngle;
    // A finite angle must lie within -pi to pi. Infinite angles are let through on purpose and
    // reach CAgent::RotateTo unchanged, so this must not be narrowed to isfinite.
    if (!(m->rotationRate > 0) || std::isnan(a) ||
        (!std::isinf(a) && (a < -3.1415927f || a > 3.1415927f)))
        return Drop(m->id, m->agentId, "invalid rotation");
    if (!sync->InWorld() || !predicted->InWorld())
        return Drop(m->id, m->agentId, "agent not in the world");
    // A rate outside the range is adjusted, not dropped: 0.001 becomes 0.03141593, and an infinite
    // rate, which passes the test above, becomes 62.831856.
    const float rate = m->rotationRate < 0.03141593f  ? 0.03141593f
                       : m->rotationRate > 62.831856f ? 62.831856f
                                                      : m->rotationRate;
    sync->RotateTo(a, rate);
    if (!TrackIsControlled(c, m->agentId))
        predicted->RotateTo(a, rate);
    NotifyDeliver(c);
    return true;
}

bool SetTeam(const void* record, uintptr_t) {
    const AgentMsgValue* m = static_cast<const AgentMsgValue*>(record);
    AgentContext* c = AgentGetContext();
    CAgent *sync, *predicted;
    if (!Both(c, m->id, m->agentId, &sync, &predicted))
        return true;
    sync->SetTeam(m->value);
    predicted->SetTeam(m->value);
    NotifyDeliver(c);
    return true;
}

struct Handler {
    uint32_t id;
    MsgDispatchProc proc;
};

// One row for each message id the client receives; two ids share MoveTo. A new message needs its
// row here.
const Handler HANDLERS[] = {
    {AGENT_MSG_TIME_ADVANCE, TimeAdvance},
    {AGENT_MSG_TIME_SET, TimeSet},
    {AGENT_MSG_CREATE, Create},
    {AGENT_MSG_DESTROY, Destroy},
    {AGENT_MSG_NOTIFY, Notify},
    {AGENT_MSG_POSITION_CHECK, PositionCheck},
    {AGENT_MSG_SET_PARAM, SetParam},
    {AGENT_MSG_SET_DIRECTION, SetDirection},
    {AGENT_MSG_SET_FLAGS, SetFlags},
    {AGENT_MSG_SET_MAX_SPEED, SetMaxSpeed},
    {AGENT_MSG_STOP_MOVING, StopMoving},
    {AGENT_MSG_MOVE_TO, MoveTo},
    {AGENT_MSG_MOVE_TO_EX, MoveTo},
    {AGENT_MSG_SET_MOVE_SPEED, SetMoveSpeed},
    {AGENT_MSG_TELEPORT, Teleport},
    {AGENT_MSG_STOP_ROTATING, StopRotating},
    {AGENT_MSG_ROTATE_TO, RotateTo},
    {AGENT_MSG_SET_TEAM, SetTeam},
};
// Catches a missing or surplus row when the receive count changes. It compares only the number of
// rows, so a repeated id would not be noticed.
static_assert(sizeof(HANDLERS) / sizeof(HANDLERS[0]) == AGENT_MSG_RECV_COUNT);

} // namespace

// Installs the handlers, or with false sets the same ids back to null.
void AgentInstallMessageHandlers(bool install) {
    for (const Handler& h : HANDLERS)
        AgentMsgSetHandler(h.id, install ? h.proc : nullptr);
}
