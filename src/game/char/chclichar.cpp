// The per-agent character objects: the agent layer's factory and notify function for
// character agents, and the client side of the controlled character's walking and turning.
#include <cmath>
#include <new>

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/mem.h"
#include "map/map.h"
#include "map/mapquery.h"
#include "text/decode.h"
#include "game/char/chcli_local.h"
#include "game/char/chcliview.h"
#include "game/svc/svcgc.h"

namespace {

constexpr float CHAR_TURN_RATE = 2.0943952f; // 2 pi / 3 radians per second at full input
constexpr float CHAR_PI = 3.14159265f;
constexpr uint32_t CHAR_GOAL_REPORT_MS = 250;
constexpr uint32_t CHAR_MOTION_SAMPLE_MS = 100;
constexpr uint32_t CHAR_MOTION_WINDOW_MS = 2000;
constexpr uint32_t CHAR_PATH_QUERY_POINTS = 9;

// An absent point has both coordinates infinite. The free tail of m_path, a target point not yet
// set and a cleared pendingGoalPoint carry this marker.
AgentPoint InvalidPoint() {
    return AgentPoint{INFINITY, INFINITY, 0, 0};
}

// One finite coordinate is enough to count as valid; only the doubly infinite marker of
// InvalidPoint fails.
bool PointValid(const AgentPoint& p) {
    return !(std::isinf(p.x) && std::isinf(p.y));
}

// v scaled by MathRecipSqrt of its squared length.
void UnitVector(float out[2], float x, float y) {
    const float r = MathRecipSqrt(x * x + y * y);
    out[0] = x * r;
    out[1] = y * r;
}

float Clamp(float v, float lo, float hi) {
    if (v > hi)
        v = hi;
    return v < lo ? lo : v;
}

// Move kinds by forward/back and sideways key axes, with their speed factors.
float SpeedFactorOfKind(uint32_t kind) {
    // Kinds outside 4 to 8, including the kind 1 that WalkToPoint sets, go at full speed.
    if (kind >= 4 && kind <= 6)
        return 0.66f;
    if (kind == 7 || kind == 8)
        return 0.75f;
    return 1.0f;
}

// agentData is the object pointer that CharFactory handed back as ownerData, so the cast holds
// only for agents made by that factory.
void CharNotify(const AgentNotify* notify) {
    CharClient::CChar* character = reinterpret_cast<CharClient::CChar*>(notify->agentData);
    if (!character) {
        LogMsg(LOG_ERROR, "Character notify %u without a character object", unsigned(notify->code));
        return;
    }
    character->OnNotify(*notify);
}

void CharFactory(uint32_t agentId, uint32_t classId, uint32_t, AgentNotifyFunc* notifyFunc,
                 uintptr_t* ownerData, float[3], uint32_t[3]) {
    // The object is built in place in a MemAlloc block, so it has to be released through
    // CharCliCharDelete, which runs the destructor and then MemFree. A plain delete would not
    // match this allocation.
    void* block = MemAlloc(sizeof(CharClient::CChar), 0, MEM_HERE);
    CharClient::CChar* character = new (block) CharClient::CChar(agentId, classId);
    *notifyFunc = CharNotify;
    *ownerData = reinterpret_cast<uintptr_t>(character);
}

} // namespace

void CharCliCharDelete(CharClient::CChar* character) {
    character->~CChar();
    MemFree(character);
}

void CharCliRegisterAgentDef() {
    AgentRegisterDef(QV_AGENTDEF_CHAR, CharFactory);
}

// Finds the first point worth walking to: more than 1 unit from start, or on another plane however
// near it is. With start (10, 10), the point (10.5, 10.5) has squared distance 0.5 and is skipped,
// while (12, 10) has 4 and is taken. On false, *first equals the clipped *count and must not be
// used as an index.
bool CharCliPathFirst(const AgentPoint& start, const AgentPoint* points, uint32_t* count,
                      uint32_t* first) {
    // A query may answer more points than asked; the first 9 are used.
    if (*count > CHAR_PATH_QUERY_POINTS)
        *count = CHAR_PATH_QUERY_POINTS;
    for (*first = 0; *first < *count; ++*first) {
        const AgentPoint& p = points[*first];
        const float dx = p.x - start.x;
        const float dy = p.y - start.y;
        if (dx * dx + dy * dy > 1.0f || p.plane != start.plane)
            return true;
    }
    return false;
}

// One AgentTimer serves several deadlines: bit i of mask says that dueTimes[i] is pending, and the
// timer is queued at the earliest of them. An empty mask takes the timer out of the queue.
void CharCliTimerReschedule(AgentTimer* timer, uint32_t mask, uint32_t count,
                            const uint32_t* dueTimes) {
    if (!mask) {
        AgentTimerUnschedule(timer);
        return;
    }
    bool found = false;
    uint32_t due = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!(mask & (1u << i)))
            continue;
        // The signed difference orders times correctly across the wrap of the 32-bit clock. For
        // 0xFFFFFFF0 and 0x10 it is +0x20, so the first stays the earlier one, where a plain
        // compare would pick 0x10. It needs due times less than half the clock range apart.
        if (!found || int32_t(dueTimes[i] - due) < 0)
            due = dueTimes[i];
        found = true;
    }
    AgentTimerSchedule(timer, due);
}

void CharCliFaceAgent(CharClient::CChar* character, uint32_t agent) {
    if (!AgentIsValid(agent) || (character->m_flags & CharClient::CChar::FLAG_NEVER_TURN))
        return;
    float x0, y0, x1, y1;
    AgentGetPositionXy(&x0, &y0, character->m_agent);
    AgentGetPositionXy(&x1, &y1, agent);
    // Two agents on the same spot give no direction; atan2(0, 0) would yield 0 and turn the
    // character along the x axis.
    if (x0 == x1 && y0 == y1)
        return;
    AgentRotateTo(character->m_agent, std::atan2(y1 - y0, x1 - x0), CHAR_TURN_RATE, 0);
}

namespace CharClient {

CChar::CChar(uint32_t agent, uint32_t classId) : m_agent(agent), m_classId(classId) {
    ResetPath();
    m_targetPoint = InvalidPoint();
    // NaN differs from every value, itself included, so the first rotation compared in
    // SetTurnInput always counts as new and is sent.
    m_lastRotation[0] = m_lastRotation[1] = NAN;
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    // Status flags already recorded for this agent id are taken over, so the object does not start
    // with an empty status when the pool knows better.
    if (agent < context->poolRecords.Count())
        m_status = context->poolRecords[agent].flags;
    context->chars.Add(this);
}

CChar::~CChar() {
    // The timer queue refers to this object, so it has to leave the queue before its memory goes.
    AgentTimerUnschedule(this);
    CharCliContext* context = CharCliCtx();
    if (!context)
        return;
    // The list is unordered, so removal may put another entry at index i; the loop stops at once
    // and never reads on from there.
    for (unsigned i = 0; i < context->chars.Count(); ++i) {
        if (context->chars[i] == this) {
            context->chars.RemoveAtUnordered(i);
            break;
        }
    }
    if (context->playerControlledChar == this)
        context->playerControlledChar = nullptr;
}

// Stores what comes after points[first], because the caller has already ordered the move to that
// one. With count 4 and first 0, m_path receives points 1, 2 and 3, and the remaining slots are
// marked invalid.
void CChar::SetPathAfter(const AgentPoint* points, uint32_t count, uint32_t first) {
    for (uint32_t i = 0; i < PATH_POINTS; ++i) {
        const uint32_t src = first + 1 + i;
        m_path[i] = src < count ? points[src] : InvalidPoint();
    }
}

// Sequence 0 goes with an empty path. Move orders increment the number before using it, so the
// next order after a reset carries 1.
void CChar::ResetPath() {
    for (AgentPoint& p : m_path)
        p = InvalidPoint();
    m_pathSequence = 0;
}

void CChar::OnNotify(const AgentNotify& notify) {
    // A notify for another agent is refused, since acting on it would change or even delete the
    // wrong character. Creation is exempt from the check.
    if (notify.code != AGENT_NOTIFY_CREATED && notify.agentId != m_agent) {
        LogMsg(LOG_ERROR, "Character notify %u for agent %u reached agent %u",
               unsigned(notify.code), unsigned(notify.agentId), unsigned(m_agent));
        return;
    }
    CharCliContext* context = CharCliCtx();
    switch (notify.code) {
    case AGENT_NOTIFY_CREATED: {
        AgentGetDirection(m_goal, m_agent);
        if (!context)
            break;
        // The class id carries the character type in its base bits and an index in the rest: the
        // player id for players, the npcClasses index for NPCs.
        const uint32_t base = m_classId & CHAR_CLASS_BASE_MASK;
        const uint32_t index = m_classId & ~CHAR_CLASS_BASE_MASK;
        if (base == CHAR_CLASS_PLAYER_BASE) {
            const uint32_t own = CharCliOwnPlayerId();
            // An own id of 0 means that it is not known yet, so player index 0 is never taken for
            // the controlled character.
            if (own && index == own) {
                m_flags |= FLAG_CONTROLLED;
                context->playerControlledChar = this;
                if (context->playerTeamToken != AgentGetTeamToken(m_agent))
                    LogMsg(LOG_ERROR, "Controlled agent %u: team token differs from the own team's",
                           unsigned(m_agent));
            }
            CharCliViews().createPlayerView(m_agent, m_classId, index);
        } else if (base == CHAR_CLASS_MONSTER_BASE) {
            // An unknown class is rejected before the table is read below; such an agent keeps its
            // object but gets no view.
            if (index >= context->npcClasses.Count()) {
                LogMsg(LOG_ERROR, "Character agent %u: NPC class %u unknown", unsigned(m_agent),
                       unsigned(index));
                break;
            }
            CharCliViews().createNpcView(m_agent, m_classId);
            const uint32_t flags = context->npcClasses[index].cls.flags;
            if (flags & 0x10)
                m_flags |= FLAG_NPC_SIDE_A;
            if (flags & 0x20)
                m_flags |= FLAG_NPC_SIDE_B;
            if (flags & 0x1000)
                m_flags |= FLAG_NEVER_TURN;
            if (CharCliInGameMap()) {
                for (uint32_t a : context->gameMapAgents)
                    if (a == m_agent)
                        m_flags |= FLAG_GAME_LISTED;
            }
        } else {
            LogMsg(LOG_ERROR, "Character agent %u: class %#x is neither NPC nor player",
                   unsigned(m_agent), unsigned(m_classId));
        }
        break;
    }
    case AGENT_NOTIFY_DESTROYED: {
        // Destruction runs in a fixed order: shared context data first, then the view, and this
        // object last, since both earlier steps still need its members or its agent id.
        const uint32_t agent = m_agent;
        if (context) {
            if (context->playerControlledChar == this) {
                context->playerControlledChar = nullptr;
                context->pendingGoalPoint = InvalidPoint();
            }
            if (!IsPlayer()) {
                // The agent entry outlives some NPCs: those of side A while CharCliMissionMap() is
                // 0, and those listed for the game map. For other NPCs the name is freed before
                // the entry is blanked, or its pointer would be lost.
                const bool keep = ((m_flags & FLAG_NPC_SIDE_A) && CharCliMissionMap() == 0) ||
                                  (m_flags & FLAG_GAME_LISTED);
                CharCliAgentEntry* entry = CharCliAgentEntryFind(context, agent);
                if (!keep && entry) {
                    CharCliTextFree(&entry->name);
                    *entry = CharCliAgentEntry{};
                }
            } else if (AgentGetTeamToken(agent) != context->playerTeamToken) {
                CharCliViews().resetCharData(agent);
            }
        }
        CharCliViews().destroyAgent(agent);
        CharCliCharDelete(this);
        // The object no longer exists here, so the function returns at once and touches no member.
        return;
    }
    case AGENT_NOTIFY_MESSAGE:
        if (!context)
            break;
        // Two bits of param act independently: 2 resets the per-map state and 1 hands control to
        // this character. The reset comes first, and the UI messages follow only after both have
        // updated the context, so their receivers find the new state.
        if (notify.param & 2) {
            CharCliObjectivesClear(&context->notes);
            context->pendingGoalPoint = InvalidPoint();
            if (IsPlayer()) {
                const uint32_t player = m_classId & ~CHAR_CLASS_BASE_MASK;
                if (player < context->players.Count()) {
                    const uint32_t appearance = context->players[player].cls.appearance;
                    TextSetGender(CharCliAppearanceGet(6, appearance));
                }
            }
        }
        if (notify.param & 1) {
            if (!IsPlayer()) {
                // The player's own character never came (its create was refused): the map
                // would wait for it for ever, so the game is left.
                LogMsg(LOG_ERROR,
                       "Agent %u: only a player character can take control; the game is left",
                       unsigned(m_agent));
                SvcGc().endGame(SVC_GAME_ERROR_NOT_JOINED);
                break;
            }
            m_flags |= FLAG_CONTROLLED;
            context->playerControlledChar = this;
            // Must be set before UI_MSG_CHAR_CONTROLLED_PLAYER is posted below, as that message
            // carries it.
            context->ownPlayerId = m_classId - CHAR_CLASS_PLAYER_BASE;
        }
        if (notify.param & 2)
            CharCliPostValue(UI_MSG_CHAR_MAP_RESET, 0);
        if (notify.param & 1)
            CharCliPostValue(UI_MSG_CHAR_CONTROLLED_PLAYER, context->ownPlayerId);
        CharCliViews().setControlledAgent(m_agent);
        break;
    case AGENT_NOTIFY_TEAM_CHANGED:
        CharCliViews().queueEffect(8, m_agent, CharCliAgentUpdateView(m_agent), 0);
        break;
    case AGENT_NOTIFY_MOVE_ARRIVED:
        // param is the sequence number of the order that ended. Only the arrival of the latest
        // order, with a point still waiting, continues the path. An older number or an empty path
        // falls through to the stop case, which drops the remaining points.
        if (notify.param == m_pathSequence && PointValid(m_path[0])) {
            float speed = m_speedFactor;
            // A zero walk direction, as WalkToPoint leaves it, means full speed on each leg.
            // Otherwise the leg is slowed by the cosine between it and the facing: a leg 60
            // degrees off runs at 0.5 of the speed, and one at 90 degrees or more at the floor of
            // 0.33.
            if (m_walkDir[0] != 0.0f || m_walkDir[1] != 0.0f) {
                float x, y, u[2];
                AgentGetPositionXy(&x, &y, m_agent);
                UnitVector(u, m_path[0].x - x, m_path[0].y - y);
                speed *= Clamp(u[0] * m_walkDir[0] + u[1] * m_walkDir[1], 0.33f, 1.0f);
            }
            ++m_pathSequence;
            AgentMoveTo(m_agent, m_path[0], speed, m_moveMode, m_pathSequence);
            // The queue moves down one slot and its end is marked invalid, so m_path[0] is again
            // the next point to order.
            for (uint32_t i = 0; i + 1 < PATH_POINTS; ++i)
                m_path[i] = m_path[i + 1];
            m_path[PATH_POINTS - 1] = InvalidPoint();
            break;
        }
        [[fallthrough]];
    case AGENT_NOTIFY_MOVE_STOPPED:
        ResetPath();
        ScheduleGoalReport();
        break;
    default:
        break;
    }
}

// Orders a walk by displacement from start while the character faces direction. False is returned
// only when the map query gives no usable point; a dead, held or released character has its track
// released and counts as handled.
bool CChar::WalkInDirection(const AgentPoint& start, const float direction[2],
                            const float displacement[2], uint32_t kind) {
    if ((m_status & (CHAR_STATUS_TRACK_RELEASED | CHAR_STATUS_DEAD)) || (m_flags & FLAG_HELD)) {
        AgentTrackRelease(m_agent);
        return true;
    }
    AgentPoint points[CHAR_PATH_QUERY_POINTS];
    uint32_t count = 0;
    MapQueryPathDir(start, Coord2f{displacement[0], displacement[1]}, false, CHAR_PATH_QUERY_POINTS,
                    &count, points);
    uint32_t first = 0;
    if (!CharCliPathFirst(start, points, &count, &first))
        return false;
    const float ddx = direction[0] - m_walkDir[0];
    const float ddy = direction[1] - m_walkDir[1];
    // For unit vectors 0.0003 is a turn of about 0.017 radians, or one degree. Smaller changes
    // keep the stored facing and spare a call; as m_walkDir is not updated then, slow drift adds
    // up until it passes the limit.
    if (ddx * ddx + ddy * ddy >= 0.0003f || kind != m_moveKind) {
        m_walkDir[0] = direction[0];
        m_walkDir[1] = direction[1];
        m_moveKind = kind;
        AgentSetFacing(m_agent, direction, kind & AGENT_FACING_MASK);
    }
    // Keeps the factor of the kind alone, without the angle slowdown, because OnNotify applies
    // that slowdown afresh to each later leg.
    m_speedFactor = SpeedFactorOfKind(kind);
    float u[2];
    UnitVector(u, points[first].x - start.x, points[first].y - start.y);
    // The extra 0.01 lets a leg within about 8 degrees of the facing run at full speed: cos 8
    // degrees is 0.990, and the sum is clamped to 1. A leg straight to the side gives 0.01 and is
    // raised to 0.33.
    const float s = Clamp(u[0] * m_walkDir[0] + u[1] * m_walkDir[1] + 0.01f, 0.33f, 1.0f);
    ++m_pathSequence;
    // Mode 0 keeps OnTimer from copying the walking velocity into m_goal, which it does only for
    // mode 1.
    m_moveMode = 0;
    AgentMoveTo(m_agent, points[first], m_speedFactor * s, 0, m_pathSequence);
    SetPathAfter(points, count, first);
    if (CharCliContext* context = CharCliCtx())
        context->pendingGoalPoint = InvalidPoint();
    return true;
}

// Makes the direction to the point the new goal, then orders the walk unless the point is within 1
// unit. False means that no usable path was found; pendingGoalPoint is then left as it was, while
// every other way out clears it.
bool CChar::WalkToPoint(const AgentPoint& point) {
    AgentPoint position;
    AgentGetPosition(&position, m_agent);
    // The guard keeps a zero-length vector out of UnitVector; standing exactly on the point leaves
    // the old goal in place.
    if (point.x != position.x || point.y != position.y) {
        UnitVector(m_goal, point.x - position.x, point.y - position.y);
        ScheduleGoalReport();
    }
    NoteMotion();
    if ((m_status & CHAR_STATUS_TRACK_RELEASED) || (m_flags & FLAG_HELD)) {
        AgentTrackRelease(m_agent);
    } else {
        const float dx = point.x - position.x;
        const float dy = point.y - position.y;
        if (dx * dx + dy * dy > 1.0f) {
            AgentPoint points[CHAR_PATH_QUERY_POINTS];
            uint32_t count = 0;
            MapQueryPath(position, point, 10000.0f, CHAR_PATH_QUERY_POINTS, &count, points);
            uint32_t first = 0;
            if (!CharCliPathFirst(position, points, &count, &first))
                return false;
            ++m_pathSequence;
            // A zero direction switches off the angle slowdown in OnNotify, so later legs run at
            // full speed as well.
            m_walkDir[0] = m_walkDir[1] = 0.0f;
            m_speedFactor = 1.0f;
            m_moveKind = 1;
            m_moveMode = 1;
            AgentMoveTo(m_agent, points[first], 1.0f, 1, m_pathSequence);
            SetPathAfter(points, count, first);
        }
    }
    if (CharCliContext* context = CharCliCtx())
        context->pendingGoalPoint = InvalidPoint();
    return true;
}

// The sign of x gives the direction of an endless turn and its size the speed: -0.5 turns towards
// minus infinity at half of CHAR_TURN_RATE, about 1.05 radians per second. Zero stops the turn and
// takes the current facing as the angle.
void CChar::SetTurnInput(float x) {
    if (IsDead() || (m_flags & FLAG_HELD) || !(m_flags & FLAG_CONTROLLED)) {
        m_turnInput = 0.0f;
        return;
    }
    if (m_flags & FLAG_NEVER_TURN)
        return;
    m_turnInput = x;
    float angle, factor;
    if (x == 0.0f) {
        float dir[2];
        AgentGetDirection(dir, m_agent);
        angle = std::atan2(dir[1], dir[0]);
        factor = 1.0f;
        AgentStopRotating(m_agent, 0);
    } else {
        angle = x > 0.0f ? INFINITY : -INFINITY;
        factor = std::fabs(x);
        AgentRotateTo(m_agent, angle, factor * CHAR_TURN_RATE, 0);
    }
    float velocity[2];
    AgentGetVelocity(velocity, m_agent);
    // A rotation is sent only while the character stands still and only if it differs from the
    // last one sent, so repeated input costs no messages. The stored pair changes only together
    // with a send.
    if (velocity[0] == 0.0f && velocity[1] == 0.0f &&
        (angle != m_lastRotation[0] || factor != m_lastRotation[1])) {
        CharCliSend({0x47, CharCliFloatWord(angle), CharCliFloatWord(factor)});
        m_lastRotation[0] = angle;
        m_lastRotation[1] = factor;
    }
}

// The goal is not sent at once. Further calls while a report is pending just replace it, and the
// report uses the newest one.
void CChar::SetGoalDirection(float x, float y) {
    m_goal[0] = x;
    m_goal[1] = y;
    ScheduleGoalReport();
}

// ReportGoalDirection does nothing without this flag, so switching it on asks for a report of the
// goal that has been kept meanwhile.
void CChar::SetCameraTurn(bool on) {
    if (on) {
        m_flags |= FLAG_CAMERA_TURN;
        if (!CharCliViews().testDebugFlags(~0u))
            ScheduleGoalReport();
    } else {
        m_flags &= ~FLAG_CAMERA_TURN;
    }
}

void CChar::SetEquipment(uint32_t slot, uint32_t item) {
    if (slot >= CHAR_EQUIP_SLOTS)
        return;
    m_equipment[slot] = item;
    // Only slot 0 decides the weapon kind. An empty slot or an item whose type can't be looked up
    // gives CHAR_WEAPON_KIND_NONE.
    if (slot == 0) {
        uint32_t type = CHAR_WEAPON_KIND_NONE;
        if (item && !CharCliItemType(item, &type))
            type = CHAR_WEAPON_KIND_NONE;
        m_weaponKind = item ? type : CHAR_WEAPON_KIND_NONE;
    }
}

void CChar::SetStatus(uint32_t status) {
    const uint32_t changed = status ^ m_status;
    if (changed & CHAR_STATUS_DEAD) {
        if (status & CHAR_STATUS_DEAD) {
            AgentTrackRelease(m_agent);
            m_turnInput = 0.0f;
        } else {
            // The new status is stored early here because ScheduleGoalReport refuses dead
            // characters and would still see the old status.
            m_status = status;
            ScheduleGoalReport();
        }
    }
    // Only bits that have just become set count, so a repeated status does not release the track
    // again.
    if ((changed & status) & CHAR_STATUS_TRACK_RELEASED)
        AgentTrackRelease(m_agent);
    m_status = status;
}

void CChar::OnAgentValue(uint32_t kind, uint32_t sourceAgent, uint32_t value) {
    switch (kind) {
    case 4:
    case 50:
        if (sourceAgent && AgentIsValid(sourceAgent)) {
            AgentGetPosition(&m_targetPoint, sourceAgent);
            const uint32_t now = AgentGetTime();
            // A clock reading of 0 is stored as 1, so the time of a known target is never 0.
            m_targetTime = now ? now : 1;
        }
        m_targetValue = 0.0f;
        break;
    case 60:
        m_targetValue = 0.0f;
        break;
    case 8:
        if (value) {
            // The flag is set before the call, so SetTurnInput takes its early exit: it clears the
            // input and sends nothing. On release the flag is likewise cleared first, or
            // ScheduleGoalReport would refuse.
            m_flags |= FLAG_HELD;
            SetTurnInput(0.0f);
        } else {
            m_flags &= ~FLAG_HELD;
            ScheduleGoalReport();
        }
        break;
    case 13:
        m_hiddenPartMask = value;
        break;
    default:
        break;
    }
}

void CChar::OnAgentFloatValue(uint32_t kind, float value) {
    if (kind == 5 || kind == 51 || kind == 61)
        m_targetValue = value;
}

// Ends the walk and drops the queued points, unlike ReleaseTrack, which leaves m_path alone. The
// UI hears of it only for the controlled character.
void CChar::StopWalking() {
    AgentTrackRelease(m_agent);
    ResetPath();
    NoteMotion();
    CharCliContext* context = CharCliCtx();
    if (context && context->playerControlledChar == this)
        CharCliPostValue(UI_MSG_CHAR_WALK_STOPPED, 0);
}

void CChar::ReleaseTrack() {
    AgentTrackRelease(m_agent);
}

// Opens a window of CHAR_MOTION_WINDOW_MS in which OnTimer samples the velocity.
void CChar::NoteMotion() {
    m_lastMotion = AgentGetTime();
    ScheduleMotionSample();
}

// Starts the goal timer only for a living, free, controlled character. A report already pending
// keeps its due time, so a stream of new goals cannot push it back for ever.
void CChar::ScheduleGoalReport() {
    if (IsDead() || (m_flags & FLAG_HELD) || !(m_flags & FLAG_CONTROLLED) ||
        (m_timerFlags & TIMER_GOAL))
        return;
    m_timerFlags |= TIMER_GOAL;
    m_goalDue = AgentGetTime() + CHAR_GOAL_REPORT_MS;
    const uint32_t due[2] = {m_goalDue, m_sampleDue};
    CharCliTimerReschedule(this, m_timerFlags, 2, due);
}

void CChar::ScheduleMotionSample() {
    if (IsDead() || !(m_flags & FLAG_CONTROLLED) || (m_timerFlags & TIMER_SAMPLE))
        return;
    m_timerFlags |= TIMER_SAMPLE;
    m_sampleDue = AgentGetTime() + CHAR_MOTION_SAMPLE_MS;
    const uint32_t due[2] = {m_goalDue, m_sampleDue};
    CharCliTimerReschedule(this, m_timerFlags, 2, due);
}

void CChar::OnTimer() {
    const uint32_t now = Target();
    // The timer was queued at the earliest pending due time. A server time-set shifts the queued
    // target but not these due times; shifting them by the same amount keeps them in step, so
    // none is requeued in the past (or left far in the future).
    if (m_timerFlags) {
        uint32_t earliest = (m_timerFlags & TIMER_GOAL) ? m_goalDue : m_sampleDue;
        if ((m_timerFlags & TIMER_GOAL) && (m_timerFlags & TIMER_SAMPLE) &&
            int32_t(m_sampleDue - earliest) < 0)
            earliest = m_sampleDue;
        const uint32_t shift = now - earliest;
        m_goalDue += shift;
        m_sampleDue += shift;
    }
    if ((m_timerFlags & TIMER_GOAL) && m_goalDue == now) {
        // The bit is cleared before the report, because ReportGoalDirection may schedule the next
        // one and that is refused while the bit is set.
        m_timerFlags &= ~TIMER_GOAL;
        ReportGoalDirection();
    }
    if ((m_timerFlags & TIMER_SAMPLE) && m_sampleDue == now) {
        m_timerFlags &= ~TIMER_SAMPLE;
        if (m_flags & FLAG_CONTROLLED) {
            float velocity[2];
            AgentGetVelocity(velocity, m_agent);
            // While the character walks to a point, its goal follows the actual velocity and the
            // window is renewed, so sampling goes on for the whole walk.
            if (!IsDead() && m_moveMode == 1 && (velocity[0] != 0.0f || velocity[1] != 0.0f)) {
                m_goal[0] = velocity[0];
                m_goal[1] = velocity[1];
                ScheduleGoalReport();
                m_lastMotion = now;
            }
            // With the last motion at 1000, a sample at 2900 schedules another and one at 3000
            // does not, since 2000 is no longer below the window.
            if (now - m_lastMotion < CHAR_MOTION_WINDOW_MS)
                ScheduleMotionSample();
        }
    }
    // Both deadlines share one queue entry, so whatever is still pending is queued again here;
    // with no bit left the timer is taken out.
    const uint32_t due[2] = {m_goalDue, m_sampleDue};
    CharCliTimerReschedule(this, m_timerFlags, 2, due);
}

// Turns a standing character towards m_goal and sends that rotation. While it moves or is being
// turned by input, the report is put off by another period; without a goal or camera turning it is
// dropped.
void CChar::ReportGoalDirection() {
    if (!(m_flags & FLAG_CONTROLLED))
        return;
    if ((m_flags & FLAG_NEVER_TURN) || (m_goal[0] == 0.0f && m_goal[1] == 0.0f) ||
        !(m_flags & FLAG_CAMERA_TURN))
        return;
    float velocity[2];
    AgentGetVelocity(velocity, m_agent);
    if (!IsDead() && !(m_flags & FLAG_HELD) && m_turnInput == 0.0f && velocity[0] == 0.0f &&
        velocity[1] == 0.0f) {
        const float g = std::atan2(m_goal[1], m_goal[0]);
        float dir[2];
        AgentGetDirection(dir, m_agent);
        const float c = std::atan2(dir[1], dir[0]);
        float d = g - c;
        // Brings the difference into the half circle either way, so the shorter turn is measured:
        // goal 3.0 and facing -3.0 give 6.0, which becomes about -0.28.
        if (d > CHAR_PI)
            d -= 2.0f * CHAR_PI;
        else if (d < -CHAR_PI)
            d += 2.0f * CHAR_PI;
        // f is first the seconds the turn takes at full rate. From half a second up it turns at
        // full rate, below that in proportion: 0.5 radians takes 0.24 s and gives 0.48. A turn of
        // 0.1 radians gives 0.095, which is under 0.1 and not worth a message.
        float f = std::fabs(d) / CHAR_TURN_RATE;
        f = f >= 0.5f ? 1.0f : 2.0f * f;
        if (f < 0.1f)
            return;
        AgentRotateTo(m_agent, g, CHAR_TURN_RATE * f, 0);
        CharCliSend({0x47, CharCliFloatWord(g), CharCliFloatWord(f)});
        m_lastRotation[0] = g;
        m_lastRotation[1] = f;
        return;
    }
    ScheduleGoalReport();
}

} // namespace CharClient
